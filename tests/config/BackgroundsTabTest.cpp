// The Backgrounds page driven by clicks and keys: which fields each kind of entry
// enables, what Add, Delete and the kind changes do to the records, and the colour,
// texture and picture choices.
#include "config/PagesFixture.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QToolButton>

#include "config/BGEdit.h"
#include "config/BackgroundsTab.h"
#include "config/GradientButton.h"
#include "config/ModesTab.h"
#include "scenes/KVS3_FallingBlocks.h"
#include "scenes/KVS3_RotatingCube.h"

namespace {

using pagestest::PagesTest;

// Works the Backgrounds page through simulated clicks and keystrokes, then compares its widgets
// with the renderer's record for the list's current row. Each test opens page 2 and, except for
// the built-in case, adds an entry, which becomes the selected one that later steps change. Checks
// also reach past the page: the background ids kept by the scenes, the copy of the list on the
// Modes page and, in the last test, the drawn preview. Dialog answers come from fixture variables,
// which must be set before the click that asks.
class BackgroundsPage : public PagesTest {
protected:
    TBackgroundsTab* Page() const { return FrmConfig->Tab_Backgrounds; }

    void Add()
    {
        QTest::mouseClick(Page()->GradientButton3, Qt::LeftButton);
        // Runs whatever the click left queued, so callers can check the new state straight away.
        QApplication::processEvents();
    }
    void Delete()
    {
        QTest::mouseClick(Page()->BG_Delete, Qt::LeftButton);
        QApplication::processEvents();
    }
    // The list row doubles as the renderer's index, so this needs a selected row and gives a
    // different record once the selection moves.
    TKVS3_Background& Selected() { return Renderer->GetBackground(Page()->BGList->currentIndex()); }
    static std::string FirstTextureName()
    {
        // The combo item carries an index into SourceList; going through it avoids assuming that
        // row 0 is source 0.
        return (*PackedImage->SourceList)[FrmConfig->Tab_Backgrounds->BG_Block->ItemObject(0).toInt()].Name;
    }
};

// What is enabled: Delete, Name, Type, Colour, Block, Image, Browse, Tile.
struct Enabled {
    bool Delete, Name, Type, Colour, Block, Image, Browse, Tile;
    // Lets one EXPECT_EQ compare all eight flags.
    bool operator==(const Enabled&) const = default;
};

// Googletest prints a mismatch through this, so a failure names each flag.
std::ostream& operator<<(std::ostream& Out, const Enabled& E)
{
    return Out << "Delete " << E.Delete << " Name " << E.Name << " Type " << E.Type << " Colour "
               << E.Colour << " Block " << E.Block << " Image " << E.Image << " Browse " << E.Browse
               << " Tile " << E.Tile;
}

// Takes a snapshot of the page and checks the five labels on the way. Those checks are non-fatal,
// so the snapshot is returned even when one fails.
Enabled EnabledFields(const TBackgroundsTab* P)
{
    // The values must stand in the order Enabled declares them: all are bool, so a swapped pair
    // would still compile.
    const Enabled E{P->BG_Delete->isEnabled(), P->BG_Name->isEnabled(),  P->BG_Type->isEnabled(),
                    P->BG_Colour->isEnabled(), P->BG_Block->isEnabled(), P->BG_Image->isEnabled(),
                    P->BG_Image_Browse->isEnabled(), P->BG_Tile->isEnabled()};
    // Each label follows its field.
    EXPECT_EQ(P->BG_Name_Label->isEnabled(), E.Name);
    EXPECT_EQ(P->BG_Type_Label->isEnabled(), E.Type);
    EXPECT_EQ(P->BG_Colour_Label->isEnabled(), E.Colour);
    EXPECT_EQ(P->BG_Block_Label->isEnabled(), E.Block);
    EXPECT_EQ(P->BG_Image_Label->isEnabled(), E.Image);
    return E;
}

struct KindCase {
    const char* Label;
    int Kind;  // -1: the built-in entry "Dirt"
    Enabled Fields;
};

void PrintTo(const KindCase& C, std::ostream* Out)
{
    *Out << C.Label;
}

// The page fixture is already a test class, so the parameter is mixed in through
// WithParamInterface alone.
class BackgroundKind : public BackgroundsPage, public ::testing::WithParamInterface<KindCase> {};

TEST_P(BackgroundKind, EnablesExactlyItsFields)
{
    const KindCase& C = GetParam();
    OpenPage(2);
    if (C.Kind < 0) {
        ChooseItem(Page()->BGList, 0);
        EXPECT_EQ(Page()->BG_Name->text(), "Dirt");
    } else {
        Add();
        // The kind constant is used as the row to choose, so the type list must keep the order of
        // the constants; the next check would catch a difference.
        ChooseItem(Page()->BG_Type, C.Kind);
        EXPECT_EQ(Selected().Kind, C.Kind);
        EXPECT_EQ(Selected().TexID, -1);
    }
    EXPECT_EQ(EnabledFields(Page()), C.Fields);
}

// The flags follow the order in Enabled, so the Image row reads as everything but Block. Label
// becomes part of the test's name and must therefore be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BackgroundKind,
    ::testing::Values(KindCase{"BuiltIn", -1, {false, false, false, false, false, false, false, false}},
                      KindCase{"Color", bkColor, {true, true, true, true, false, false, false, false}},
                      KindCase{"Image", bkImage, {true, true, true, true, false, true, true, true}},
                      KindCase{"Block", bkBlock, {true, true, true, true, true, false, false, false}},
                      KindCase{"Capture", bkCapture, {true, true, true, false, false, false, false, false}}),
    [](const ::testing::TestParamInfo<KindCase>& Info) { return Info.param.Label; });

TEST_F(BackgroundsPage, AddMakesAWhiteColourEntryAndKindChangesSetTileAndPath)
{
    OpenPage(2);
    // Three entries exist beforehand, so the new one lands on row 3 and is named "Untitled 3".
    ASSERT_EQ(Renderer->BackgroundCount(), 3);
    Add();
    ASSERT_EQ(Page()->BGList->currentIndex(), 3);
    EXPECT_EQ(Page()->BGList->currentText(), "Untitled 3");
    EXPECT_EQ(Page()->BG_Type->currentText(), "Color");
    EXPECT_EQ(Page()->BG_Colour->palette().color(QPalette::Window), QColor(255, 255, 255));
    EXPECT_FALSE(Page()->BG_Tile->isChecked());
    EXPECT_EQ(FrmConfig->Tab_Modes->Mode_BGList->count(), 4) << "the Modes page lists it too";

    // Switching to a block turns tiling on and fills in the first texture, with no choice made in
    // the texture list.
    ChooseItem(Page()->BG_Type, bkBlock);
    EXPECT_TRUE(Selected().Tiled);
    EXPECT_TRUE(Page()->BG_Tile->isChecked());
    EXPECT_EQ(Selected().Path, FirstTextureName());
    EXPECT_EQ(Page()->BG_Image->text().toStdString(), FirstTextureName());
    EXPECT_EQ(Page()->BG_Block->currentIndex(), 0);

    ChooseItem(Page()->BG_Block, 3);
    const std::string Third =
        (*PackedImage->SourceList)[Page()->BG_Block->ItemObject(3).toInt()].Name;
    EXPECT_EQ(Selected().Path, Third);
    EXPECT_EQ(Page()->BG_Image->text().toStdString(), Third);

    // Leaving the block kind must drop the texture name and the tiling, or the image entry would
    // start with a path that is no picture file.
    ChooseItem(Page()->BG_Type, bkImage);
    EXPECT_EQ(Selected().Path, "");
    EXPECT_FALSE(Selected().Tiled);
    QTest::mouseClick(Page()->BG_Tile, Qt::LeftButton);
    EXPECT_TRUE(Selected().Tiled);
    Page()->BG_Image->setFocus();
    // The path is typed key by key into the emptied field and the record follows; a file that does
    // not exist leaves TexID at -1.
    QTest::keyClicks(Page()->BG_Image, "/no/such/picture.png");
    EXPECT_EQ(Selected().Path, "/no/such/picture.png");
    EXPECT_EQ(Selected().TexID, -1);
}

TEST_F(BackgroundsPage, DeleteReindexesTheScenesAndSelectsByTheRules)
{
    OpenPage(2);
    Add();
    Add();
    ASSERT_EQ(Renderer->BackgroundCount(), 5);
    // Rows 0 to 2 are built in, 3 and 4 are the added ones. Deleting row 3 must lower the id 4 to
    // 3, while the id 1, below the deleted row, stays.
    FallingBlocksMode->FBackgroundID = 4;
    RotatingCubeMode->FBackgroundID = 1;
    ChooseItem(Page()->BGList, 3);
    Delete();
    EXPECT_EQ(Renderer->BackgroundCount(), 4);
    EXPECT_EQ(FallingBlocksMode->FBackgroundID, 3);
    EXPECT_EQ(RotatingCubeMode->FBackgroundID, 1);
    EXPECT_EQ(Page()->BGList->currentIndex(), 3) << "the entry that moved into place";
    // The name was given when the entry was added and does not follow its new row.
    EXPECT_EQ(Page()->BGList->currentText(), "Untitled 4");
    EXPECT_EQ(FrmConfig->Tab_Modes->Mode_BGList->count(), 4);

    // Row 3 is now the last, so nothing moves into its place and the selection falls back to row
    // 2.
    Delete();
    EXPECT_EQ(Renderer->BackgroundCount(), 3);
    EXPECT_EQ(Page()->BGList->currentIndex(), 2) << "a built-in entry after the last user entry";
    EXPECT_FALSE(Page()->BG_Delete->isEnabled());
    Delete();
    EXPECT_EQ(Renderer->BackgroundCount(), 3) << "built-in entries cannot be deleted";
}

TEST_F(BackgroundsPage, RenamingShowsAtOnceHereAndOnTheModesPageAfterTheNextRefill)
{
    OpenPage(2);
    Add();
    Page()->BG_Name->setFocus();
    Page()->BG_Name->selectAll();
    QTest::keyClicks(Page()->BG_Name, "Sky");
    EXPECT_EQ(Selected().Name, "Sky");
    EXPECT_EQ(Page()->BGList->itemText(3), "Sky");
    // The Modes page holds its own item texts, which renaming does not touch; the next Add refills
    // them.
    EXPECT_EQ(FrmConfig->Tab_Modes->Mode_BGList->itemText(3), "Untitled 3");
    Add();
    EXPECT_EQ(FrmConfig->Tab_Modes->Mode_BGList->itemText(3), "Sky");
}

TEST_F(BackgroundsPage, ColourComesFromTheColourDialogUnlessCancelled)
{
    OpenPage(2);
    Add();
    TKVS3_Background& Rec = Selected();
    // 0.5 * 255 is 127.5, which the dialog receives cut down to 127; the untouched green and blue
    // arrive as 255.
    Rec.R = 0.5f;
    QTest::mouseClick(Page()->BG_Colour, Qt::LeftButton);
    EXPECT_EQ(ColourQuestions, 1);
    EXPECT_EQ(ColourDialogStart, QColor(127, 255, 255));
    EXPECT_FLOAT_EQ(Rec.R, 0.5f) << "cancelled";

    // Once an answer is set, the same click is a confirmed choice, stored as channel / 255.
    AnswerColour = QColor(10, 20, 255);
    QTest::mouseClick(Page()->BG_Colour, Qt::LeftButton);
    EXPECT_FLOAT_EQ(Rec.R, 10.0f / 255.0f);
    EXPECT_FLOAT_EQ(Rec.G, 20.0f / 255.0f);
    EXPECT_FLOAT_EQ(Rec.B, 1.0f);
    EXPECT_EQ(Page()->BG_Colour->palette().color(QPalette::Window), AnswerColour);

    ChooseItem(Page()->BG_Type, bkCapture);
    QTest::mouseClick(Page()->BG_Colour, Qt::LeftButton);
    EXPECT_EQ(ColourQuestions, 2) << "a capture has no tint to choose";
}

TEST_F(BackgroundsPage, BrowseStartsOnTheEntrysFileAndTakesAnUndecodablePictureAsChosen)
{
    OpenPage(2);
    Add();
    ChooseItem(Page()->BG_Type, bkImage);
    const std::string Picture = (Home->Path() / "not a picture.png").string();
    // The file exists but holds no image data, so the path must be kept although no texture comes
    // of it.
    testsupport::WriteText(Picture, "this is text");
    AnswerPicture = Picture;
    QTest::mouseClick(Page()->BG_Image_Browse, Qt::LeftButton);
    EXPECT_EQ(PictureDialogStart, "");
    EXPECT_TRUE(PictureDialogFilter.startsWith("All (*.gif *.png *.jpg *.jpeg *.bmp);;GIF Image (*.gif);;"))
        << PictureDialogFilter.toStdString();
    EXPECT_EQ(Selected().Path, Picture);
    EXPECT_EQ(Selected().TexID, -1);
    EXPECT_EQ(Page()->BG_Image->text().toStdString(), Picture);

    // An empty answer stands for a cancelled dialog.
    AnswerPicture.clear();
    QTest::mouseClick(Page()->BG_Image_Browse, Qt::LeftButton);
    EXPECT_EQ(PictureDialogStart, Picture) << "the entry's own file";
    EXPECT_EQ(Selected().Path, Picture) << "cancelled";
}

}  // namespace

namespace {

TEST_F(BackgroundsPage, OpenPreviewDrawsAnUndecodablePictureAsItsTintAlone)
{
    OpenPage(2);
    Add();
    ChooseItem(Page()->BG_Type, bkImage);
    AnswerColour = QColor(10, 200, 30);
    QTest::mouseClick(Page()->BG_Colour, Qt::LeftButton);
    const std::string Picture = (Home->Path() / "broken.png").string();
    // The \x escape ends at P, which is no hex digit, so the file starts with the byte 0x89 and
    // the letters PNG and then breaks off.
    testsupport::WriteText(Picture, "\x89PNG but nothing more");
    AnswerPicture = Picture;
    QTest::mouseClick(Page()->BG_Image_Browse, Qt::LeftButton);
    ASSERT_EQ(Selected().Path, Picture);

    FallingBlocksMode->FWakeRate = 0;  // the background alone
    // The scene refers to its background by list row, so it must be set while the new entry is
    // still selected.
    FallingBlocksMode->FBackgroundID = Page()->BGList->currentIndex();
    OpenPage(1);
    ClickRow(FrmConfig->Tab_Modes->ModeList, SceneRow(FallingBlocksMode));
    OpenPreview();
    // Samples halfway across but only a third of the way down.
    const auto Centre = [](const QImage& Shown) { return Shown.pixel(Shown.width() / 2, Shown.height() / 3); };
    // Waits for a frame whose sample lies within 3 of the tint in each channel, which leaves room
    // for rounding while drawing.
    const QImage Shown = WaitForPreview([&](const QImage& Shot) {
        const QRgb P = Centre(Shot);
        return std::abs(qRed(P) - 10) <= 3 && std::abs(qGreen(P) - 200) <= 3 && std::abs(qBlue(P) - 30) <= 3;
    });
    // Checked again channel by channel, so that a failure tells which one is off.
    const QRgb P = Centre(Shown);
    EXPECT_NEAR(qRed(P), 10, 3);
    EXPECT_NEAR(qGreen(P), 200, 3);
    EXPECT_NEAR(qBlue(P), 30, 3);
    EXPECT_TRUE(FrmPreview->isVisible());
}

}  // namespace
