// Choosing or confirming in the dialog what it already shows writes nothing: the item a
// list shows picked again in its open list (a click, or Return), OK in the colour and
// picture dialogs on what they opened with, and the "All" buttons where every face
// already shows slot 0's texture or colour. "ss.dat", "bgs.dat", "models.dat" and
// "blocks.dat" come back byte for byte, the scene stays, and no background is loaded
// again. Choosing something else still does what it did.
#include "config/EditorFixture.h"  // first: GL before any Qt header

#include <QFrame>
#include <QListWidget>
#include <QToolButton>

#include "config/BackgroundsTab.h"
#include "config/DataFileBytes.h"
#include "config/GradientButton.h"
#include "config/ModesTab.h"
#include "platform/Random.h"
#include "scenes/KVS3_FallingBlocks.h"
#include "scenes/KVS3_ScreensaverModes.h"
#include "scenes/KVS3_TitleScreen.h"
#include "support/TestSupport.h"

namespace {

using namespace datafiles;
namespace fs = std::filesystem;

// The stone texture as a user's file may spell it, and as the atlas's list does.
const std::string UserStone = "Assets\\Kelvaro\\Textures\\Blocks\\Stone.png";
const std::string AtlasStone = "assets/kelvaro/textures/blocks/stone.png";
const Tint Mauve = {0.7f, 0.3f, 0.5f};
// Shows as the same colour bytes as Mauve.
const Tint NearlyMauve = {0.7001f, 0.3001f, 0.5001f};
// What a drawing of a background leaves in its texture field.
constexpr int32_t LoadedTexture = 7;

fs::path DataFile(const std::string& Name) { return fs::path(GetDataDir()) / Name; }

// The user's backgrounds 3 and 4: a picture and the stone block, both mauve.
Bytes Backgrounds(const std::string& Picture)
{
    Bytes b;
    Put32(b, 2);
    PutBackground(b, "Sky", bkImage, Picture, false, Mauve);
    PutBackground(b, "Stone", bkBlock, UserStone, true, Mauve);
    return b;
}

Bytes ModelsFile()
{
    Bytes b;
    Put32(b, 1);
    PutModel(b, "Cube");  // its side is the front, in texture slot 0
    return b;
}

// One block of model 0: stone in every slot, spelt in several ways; slot 0 mauve, the
// others of floats that show as mauve too.
Bytes BlocksFile()
{
    Bytes b;
    Put32(b, 1);
    PutBlockRecord(b, "Stone", 1,
                   {UserStone, AtlasStone, "ASSETS/KELVARO/TEXTURES/BLOCKS/STONE.PNG", UserStone,
                    "assets\\kelvaro\\textures\\blocks\\Stone.png", UserStone},
                   {Mauve, NearlyMauve, NearlyMauve, NearlyMauve, NearlyMauve, NearlyMauve}, 0);
    return b;
}

using Target = QWidget* (*)(TFrmConfig*);

enum class Input {
    PickShown,    // a click in the open list on the item the list shows
    ReturnShown,  // Return in the open list, which opens on that item
    Click,        // a click on a button or colour panel; its dialog confirms what it opened with
};

struct ShownCase {
    const char* Label;
    int Page;        // the form's page the control is on
    int Background;  // the entry selected in the Backgrounds list; -1: as the dialog opens
    int Scene;       // the row selected in the Modes list; -1: as the dialog opens
    Target Control;
    Input Action;
    int Questions;   // how often a dialog asks
};
void PrintTo(const ShownCase& C, std::ostream* Out) { *Out << C.Label; }

class ShownChoiceTest : public editortest::EditorForm {
protected:
    // "ss.dat" as a start finds it: random switching, the falling blocks as the scene
    // shown last, and a title screen turning right by a stored 2.
    void BeforeForms() override
    {
        EditorForm::BeforeForms();
        Init_KVS3_Renderer();
        Renderer->SetMode(SceneRow(FallingBlocksMode));
        Renderer->FRandom = 1;
        TitleScreenMode->FLeftRight = 2;
        Renderer->SaveSettings();
        Done_KVS3_Renderer();
        Picture = (Home->Path() / "sky.png").string();
        testsupport::WriteBytes(Picture, Bytes{0x89, 'P', 'N', 'G'});
        testsupport::WriteBytes(DataFile("bgs.dat"), Backgrounds(Picture));
        Scenes = testsupport::ReadBytes(DataFile("ss.dat"));
    }

    void SetUp() override
    {
        EditorForm::SetUp();
        ASSERT_EQ(Renderer->BackgroundCount(), 5);
        ASSERT_EQ(Renderer->CurrentMode, SceneRow(FallingBlocksMode));
        testsupport::WriteBytes(DataFile("models.dat"), ModelsFile());
        testsupport::WriteBytes(DataFile("blocks.dat"), BlocksFile());
        Models->LoadFromFile(DataFile("models.dat").string());
        Blocks->LoadFromFile(DataFile("blocks.dat").string());
        // Random switching picks its scenes from the seeded generator.
        SetRandSeed(20240601);
        Form->AskColour = [this](QColor&) {
            ++Questions;
            return true;
        };
        Form->AskPictureFile = [this](std::string&, const QString&) {
            ++Questions;
            return true;
        };
    }

    static int SceneRow(const TKVS3_BasicRenderer* Scene)
    {
        for (int i = 0; i < Renderer->ModeCount(); ++i)
            if (Renderer->Modes[static_cast<size_t>(i)] == Scene)
                return i;
        return -1;
    }

    // The page shown, with the background and the scene selected there.
    void Show(int Page, int Background, int Scene)
    {
        FillForm(Page);
        Form->Tab_Backgrounds->BuildBGList(Background < 0 ? 0 : Background);
        if (Scene >= 0)
            Form->Tab_Modes->ModeList->setCurrentRow(Scene);
        for (int i = 0; i < Renderer->BackgroundCount(); ++i)
            Renderer->GetBackground(i).TexID = LoadedTexture;
        QApplication::processEvents();
    }

    void ExpectFilesAsLoaded()
    {
        Form->FormCloseQuery();
        const std::vector<std::pair<std::string, Bytes>> files = {
            {"ss.dat", Scenes}, {"bgs.dat", Backgrounds(Picture)},
            {"models.dat", ModelsFile()}, {"blocks.dat", BlocksFile()}};
        for (const auto& [name, bytes] : files)
            EXPECT_EQ(testsupport::ReadBytes(DataFile(name)), bytes) << name;
    }

    std::string Picture;
    Bytes Scenes;  // "ss.dat" as the program wrote it
    int Questions = 0;
};

class ShownChoice : public ShownChoiceTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(ShownChoice, ChangesNothing)
{
    const ShownCase& c = GetParam();
    Show(c.Page, c.Background, c.Scene);
    QWidget* control = c.Control(Form);
    ASSERT_TRUE(control->isVisible() && control->isEnabled()) << "the control to use";
    auto* combo = qobject_cast<QComboBox*>(control);
    switch (c.Action) {
    case Input::PickShown:
        ASSERT_NE(combo, nullptr);
        ASSERT_GE(combo->currentIndex(), 0);
        comboinput::PickInOpenList(combo, combo->currentIndex());
        break;
    case Input::ReturnShown:
        ASSERT_NE(combo, nullptr);
        ASSERT_GE(combo->currentIndex(), 0);
        comboinput::ReturnInOpenList(combo);
        break;
    case Input::Click:
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
        break;
    }
    QApplication::processEvents();
    EXPECT_EQ(Questions, c.Questions);
    EXPECT_EQ(Renderer->FRandom, 1);
    EXPECT_EQ(Renderer->CurrentMode, SceneRow(FallingBlocksMode)) << "the preview's scene";
    for (int i = Renderer->BuiltInCount; i < Renderer->BackgroundCount(); ++i)
        EXPECT_EQ(Renderer->GetBackground(i).TexID, LoadedTexture) << "background " << i << " loaded again";
    ExpectFilesAsLoaded();
}

QWidget* SceneSelector(TFrmConfig* F) { return F->SSMode; }
QWidget* TypeList(TFrmConfig* F) { return F->Tab_Backgrounds->BG_Type; }
QWidget* BlockList(TFrmConfig* F) { return F->Tab_Backgrounds->BG_Block; }
QWidget* ColourPanel(TFrmConfig* F) { return F->Tab_Backgrounds->BG_Colour; }
QWidget* Browse(TFrmConfig* F) { return F->Tab_Backgrounds->BG_Image_Browse; }
QWidget* RotationList(TFrmConfig* F) { return F->Tab_Modes->Combo_TS_RotationDir; }
QWidget* SideList(TFrmConfig* F) { return F->ModelsTab->SideCombo; }
QWidget* FaceTextureList(TFrmConfig* F) { return F->BlocksTab->BlockTexCombo0; }
QWidget* FacePanel(TFrmConfig* F) { return F->BlocksTab->BlockPanel0; }
QWidget* TexturesAll(TFrmConfig* F) { return F->BlocksTab->PngSpeedButton2; }
QWidget* ColoursAll(TFrmConfig* F) { return F->BlocksTab->PngSpeedButton3; }

INSTANTIATE_TEST_SUITE_P(
    Controls, ShownChoice,
    ::testing::Values(ShownCase{"RandomPicked", 0, -1, -1, SceneSelector, Input::PickShown, 0},
                      ShownCase{"RandomReturned", 0, -1, -1, SceneSelector, Input::ReturnShown, 0},
                      ShownCase{"TypeImagePicked", 2, 3, -1, TypeList, Input::PickShown, 0},
                      ShownCase{"TypeImageReturned", 2, 3, -1, TypeList, Input::ReturnShown, 0},
                      ShownCase{"TypeBlockPicked", 2, 4, -1, TypeList, Input::PickShown, 0},
                      ShownCase{"BlockTexturePicked", 2, 4, -1, BlockList, Input::PickShown, 0},
                      ShownCase{"BlockTextureReturned", 2, 4, -1, BlockList, Input::ReturnShown, 0},
                      ShownCase{"BackgroundColourConfirmed", 2, 3, -1, ColourPanel, Input::Click, 1},
                      ShownCase{"PictureConfirmed", 2, 3, -1, Browse, Input::Click, 1},
                      ShownCase{"RotationRightPicked", 1, -1, 4, RotationList, Input::PickShown, 0},
                      ShownCase{"SidePicked", 4, -1, -1, SideList, Input::PickShown, 0},
                      ShownCase{"SideReturned", 4, -1, -1, SideList, Input::ReturnShown, 0},
                      ShownCase{"FaceTexturePicked", 5, -1, -1, FaceTextureList, Input::PickShown, 0},
                      ShownCase{"FaceTextureReturned", 5, -1, -1, FaceTextureList, Input::ReturnShown, 0},
                      ShownCase{"FaceTintConfirmed", 5, -1, -1, FacePanel, Input::Click, 1},
                      ShownCase{"TexturesAllWhereEveryFaceShowsIt", 5, -1, -1, TexturesAll, Input::Click, 0},
                      ShownCase{"ColoursAllWhereEveryFaceShowsIt", 5, -1, -1, ColoursAll, Input::Click, 0}),
    [](const ::testing::TestParamInfo<ShownCase>& Info) { return std::string(Info.param.Label); });

// Another item picked in the open list, and another colour confirmed, still do what they
// did.
TEST_F(ShownChoiceTest, ChoosingSomethingElseStillWritesIt)
{
    Show(2, 3, -1);
    TBackgroundsTab* page = Form->Tab_Backgrounds;
    comboinput::PickInOpenList(page->BG_Type, bkColor);
    EXPECT_EQ(Renderer->GetBackground(3).Kind, bkColor);
    EXPECT_EQ(Renderer->GetBackground(3).TexID, -1);
    Form->AskColour = [](QColor& Colour) {
        Colour = QColor(51, 102, 204);
        return true;
    };
    QTest::mouseClick(page->BG_Colour, Qt::LeftButton, {}, page->BG_Colour->rect().center());
    EXPECT_EQ(Renderer->GetBackground(3).R, 51.0f / 255.0f);
    EXPECT_EQ(Renderer->GetBackground(3).B, 204.0f / 255.0f);

    comboinput::PickInOpenList(Form->SSMode, SceneRow(TitleScreenMode) + 1);
    EXPECT_EQ(Renderer->FRandom, 0);
    EXPECT_EQ(Renderer->CurrentMode, SceneRow(TitleScreenMode));
    comboinput::PickInOpenList(Form->SSMode, 0);
    EXPECT_EQ(Renderer->FRandom, 1);

    FillForm(4);
    comboinput::PickInOpenList(M->SideCombo, 3);  // "3 - Right"
    EXPECT_EQ(Models->GetModel(0)->GetSide(0)->Side, 3);
    EXPECT_EQ(Models->GetModel(0)->GetSide(0)->TextureSlot, 3);

    FillForm(5);
    const int dirt = TextureComboIndex(BlockFSL->IndexOf("assets/kelvaro/textures/blocks/dirt.png"));
    ASSERT_GE(dirt, 0);
    comboinput::PickInOpenList(B->BlockTexCombo0, dirt);
    EXPECT_EQ(Blocks->GetBlock(0)->GetTexture(0), "assets/kelvaro/textures/blocks/dirt.png");
    QTest::mouseClick(B->PngSpeedButton2, Qt::LeftButton);
    for (int k = 1; k < 6; ++k)
        EXPECT_EQ(Blocks->GetBlock(0)->GetTexture(k), "assets/kelvaro/textures/blocks/dirt.png") << k;
}

}  // namespace
