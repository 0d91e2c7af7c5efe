// The Res. Packs page: one row per mounted archive with its icon and description, the
// head, and a pack change that rebuilds the dialog's textures while an open preview goes
// on drawing with the new pack's.
#include "config/PagesFixture.h"

#include <QBuffer>
#include <QLabel>
#include <QPixmap>
#include <zip.h>

#include "config/BackgroundsTab.h"
#include "config/ModesTab.h"
#include "config/ResourcePacksTab.h"
#include "config/UserText.h"
#include "foundation/CommonStrings.h"
#include "scenes/KVS3_FallingBlocks.h"

namespace {

namespace fs = std::filesystem;
using pagestest::PagesTest;

const QString GameDescription = "The default look of Kelvaro";
const QString PackDescription = "Bright & sunny blocks for the day";

class PacksPage : public PagesTest {
protected:
    TResourcePacksTab* Page() const { return FrmConfig->Tab_ResourcePacks; }
    static QImage Background() { return FrmConfig->BackgroundImage->pixmap().toImage(); }
};

TEST_F(PacksPage, ListsEveryArchiveWithItsIconAndDescription)
{
    QListWidget* List = Page()->TexturePackListView;
    ASSERT_EQ(List->count(), 2);
    const QString Jar = TextToDisplay(ArchiveFileName(0));
    EXPECT_TRUE(Jar.endsWith(".jar")) << Jar.toStdString();
    EXPECT_EQ(List->item(0)->text(), Jar + " - " + GameDescription);
    EXPECT_EQ(List->item(1)->text(), "BrightBlocks.zip - " + PackDescription);
    EXPECT_TRUE(List->item(0)->isSelected());
    EXPECT_FALSE(List->item(1)->isSelected());
    EXPECT_EQ(PackDescriptions, (QStringList{GameDescription, PackDescription}));
    ASSERT_EQ(Page()->TP_ImgList.size(), 2);
    for (const QPixmap& Icon : Page()->TP_ImgList)
        EXPECT_EQ(Icon.size(), QSize(64, 64));
    EXPECT_NE(Page()->TP_ImgList[0].toImage(), Page()->TP_ImgList[1].toImage());
    EXPECT_EQ(Page()->Image_ResourcePack->pixmap().toImage(), Page()->TP_ImgList[0].toImage());
    EXPECT_EQ(Page()->Label_ResourcePack1->text(), Jar);
    EXPECT_EQ(Page()->Label_ResourcePack2->text(), GameDescription);
}

TEST_F(PacksPage, PackChangeRebuildsTheDialogAndTheOpenPreviewDrawsTheNewTextures)
{
    // The preview shows the falling blocks without blocks, the built-in dirt alone, also
    // off the Modes page: they are the chosen scene.
    FallingBlocksMode->FWakeRate = 0;
    FallingBlocksMode->FBackgroundID = 0;
    ChooseItem(FrmConfig->SSMode, SceneRow(FallingBlocksMode) + 1);
    OpenPreview();
    const QRect Sky(20, 60, FrmPreview->width() - 40, 200);
    const QImage PreviewBefore =
        WaitForPreview([&](const QImage& Shown) { return MeanLevel(Shown, Sky) > 10; });
    const double DirtBefore = MeanLevel(PreviewBefore, Sky);
    ASSERT_GT(DirtBefore, 10) << "the preview draws the dirt";

    const QImage BackgroundBefore = Background();
    const QImage AtlasBefore = FrmConfig->FAtlasPicture;
    const int TexturesBefore = FrmConfig->Tab_Backgrounds->BG_Block->count();
    const QImage ThumbBefore = FrmConfig->Tab_Backgrounds->BG_Block->grab().toImage();

    OpenPage(3);
    ClickRow(Page()->TexturePackListView, 1);

    TArchiveRec Pack;
    FileSystem->GetArchiveRec(1, Pack);
    EXPECT_EQ(CurrTexturePackIndex, 1);
    EXPECT_EQ(CurrTexturePack, LowerCase(Pack.Zip->FileName()));
    EXPECT_TRUE(fs::exists(CacheDir() / "BrightBlocks.zip" / "GlobalPacked"));
    EXPECT_TRUE(fs::exists(CacheDir() / "BrightBlocks.zip" / "configbg"));
    EXPECT_NE(Background(), BackgroundBefore);
    EXPECT_NE(FrmConfig->FAtlasPicture, AtlasBefore);
    EXPECT_EQ(FrmConfig->Tab_Backgrounds->BG_Block->count(), TexturesBefore + 1) << "the pack's own texture";
    EXPECT_NE(FrmConfig->Tab_Backgrounds->BG_Block->grab().toImage(), ThumbBefore);
    EXPECT_EQ(Page()->Image_ResourcePack->pixmap().toImage(), Page()->TP_ImgList[1].toImage());
    EXPECT_EQ(Page()->Label_ResourcePack1->text(), "BrightBlocks.zip");
    EXPECT_EQ(Page()->Label_ResourcePack2->text(), PackDescription);
    EXPECT_EQ(PackedImage->SourceList, BlockFSL.get());
    EXPECT_EQ(Renderer->Splashes, (std::vector<std::string>{"Brighter than the sun!", "Shiny blocks!"}));

    ASSERT_TRUE(FrmPreview->isVisible());
    const QImage PreviewAfter =
        WaitForPreview([&](const QImage& Shown) { return MeanLevel(Shown, Sky) > DirtBefore + 4; });
    EXPECT_GT(MeanLevel(PreviewAfter, Sky), DirtBefore + 4) << "the pack's brighter dirt";

    // Back to the game archive: the setting is empty again, the old look returns.
    ClickRow(Page()->TexturePackListView, 0);
    EXPECT_EQ(CurrTexturePackIndex, 0);
    EXPECT_EQ(CurrTexturePack, "");
    EXPECT_EQ(Background(), BackgroundBefore);
    const QImage PreviewAgain = WaitForPreview(
        [&](const QImage& Shown) { return std::abs(MeanLevel(Shown, Sky) - DirtBefore) < 2.0; });
    EXPECT_NEAR(MeanLevel(PreviewAgain, Sky), DirtBefore, 2.0);
}

TEST_F(PacksPage, SelectingTheCurrentRowChangesNothing)
{
    OpenPage(3);
    const qint64 Shown = FrmConfig->BackgroundImage->pixmap().cacheKey();
    const TKVS3_FSL* List = BlockFSL.get();
    Page()->TexturePackListView->clearSelection();
    ClickRow(Page()->TexturePackListView, 0);
    EXPECT_EQ(CurrTexturePackIndex, 0);
    EXPECT_EQ(FrmConfig->BackgroundImage->pixmap().cacheKey(), Shown);
    EXPECT_EQ(BlockFSL.get(), List);
}

// A pack beside the generated ones, written with libzip.
void WriteZip(const fs::path& File, const std::vector<std::pair<std::string, QByteArray>>& Items)
{
    int Error = 0;
    zip_t* Zip = zip_open(File.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &Error);
    ASSERT_NE(Zip, nullptr);
    for (const auto& [Name, Bytes] : Items) {
        void* Copy = malloc(static_cast<size_t>(Bytes.size()));
        memcpy(Copy, Bytes.constData(), static_cast<size_t>(Bytes.size()));
        zip_source_t* Source = zip_source_buffer(Zip, Copy, static_cast<zip_uint64_t>(Bytes.size()), 1);
        ASSERT_GE(zip_file_add(Zip, Name.c_str(), Source, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(Zip), 0);
}

QByteArray RedPng()
{
    QImage Red(16, 16, QImage::Format_ARGB32);
    Red.fill(QColor(255, 0, 0));
    QByteArray Bytes;
    QBuffer Buffer(&Bytes);
    Buffer.open(QIODevice::WriteOnly);
    Red.save(&Buffer, "PNG");
    return Bytes;
}

// The leftmost column of row Row of the list that holds a dark (text) pixel, counted
// from the row's left edge; -1 when there is none.
int TextLeft(QListWidget* List, int Row)
{
    const QImage Shot = List->viewport()->grab().toImage();
    const QRect R = List->visualItemRect(List->item(Row));
    for (int X = R.left(); X <= R.right(); ++X)
        for (int Y = R.top(); Y <= R.bottom(); ++Y) {
            const QRgb P = Shot.pixel(X, Y);
            if (qRed(P) < 100 && qGreen(P) < 100 && qBlue(P) < 100)
                return X - R.left();
        }
    return -1;
}

// Two more packs: one whose icon does not decode (described in UTF-8), one with an icon
// and no description.
class PackIcons : public PacksPage {
protected:
    static void SetUpTestSuite()
    {
        PacksPage::SetUpTestSuite();
        const fs::path Folder = Home->Path() / "extra";
        fs::create_directories(Folder);
        WriteZip(Folder / "Undecodable.zip",
                 {{"pack.png", QByteArray("not a picture")},
                  {"pack.kvmeta", QByteArray("{\n \"pack\": {\n  \"description\": \"Caf\xC3\xA9\"\n }\n}\n")}});
        WriteZip(Folder / "Red.zip", {{"pack.png", RedPng()}});
        FileSystem->AddArchive((Folder / "Undecodable.zip").string());
        FileSystem->AddArchive((Folder / "Red.zip").string());
    }
};

TEST_F(PackIcons, IconsStayWithTheirRowsAndMissingDescriptionsComeFromTheGame)
{
    ASSERT_EQ(FileSystem->ArchiveCount(), 4);
    QListWidget* List = Page()->TexturePackListView;
    ASSERT_EQ(List->count(), 4);
    ASSERT_EQ(Page()->TP_ImgList.size(), 4);
    EXPECT_TRUE(Page()->TP_ImgList[2].isNull()) << "an icon that does not decode";
    EXPECT_EQ(List->item(2)->text(), QString::fromUtf8("Undecodable.zip - Caf\xC3\xA9"));
    const QImage Red = Page()->TP_ImgList[3].toImage();
    ASSERT_EQ(Red.size(), QSize(64, 64));
    EXPECT_EQ(QColor(Red.pixel(32, 32)), QColor(255, 0, 0));
    EXPECT_EQ(List->item(3)->text(), "Red.zip - " + GameDescription);

    OpenPage(3);
    // The row without an icon keeps the icon's place: its text starts where the text of
    // a row with an icon does.
    const int WithIcon = TextLeft(List, 3);
    ASSERT_GT(WithIcon, 64);
    EXPECT_NEAR(TextLeft(List, 2), WithIcon, 2);

    ClickRow(List, 2);
    EXPECT_TRUE(Page()->Image_ResourcePack->pixmap().isNull());
    EXPECT_EQ(Page()->Label_ResourcePack2->text(), QString::fromUtf8("Caf\xC3\xA9"));
    ClickRow(List, 3);
    EXPECT_EQ(Page()->Image_ResourcePack->pixmap().toImage(), Red);
    EXPECT_EQ(Page()->Label_ResourcePack1->text(), "Red.zip");
}

// A pack whose description is 4 MB of one letter on one line: the page reads only the
// file's start, and the row, the head and the description list keep its first 1,024
// bytes.
class LongDescription : public PacksPage {
protected:
    static void SetUpTestSuite()
    {
        PacksPage::SetUpTestSuite();
        const fs::path Folder = Home->Path() / "long";
        fs::create_directories(Folder);
        const QByteArray Meta = "{\n \"pack\": {\n  \"description\": \"" + QByteArray(4 << 20, 'M') + "\"\n }\n}\n";
        WriteZip(Folder / "Long.zip", {{"pack.kvmeta", Meta}});
        FileSystem->AddArchive((Folder / "Long.zip").string());
    }
};

TEST_F(LongDescription, KeepsTheDescriptionsStart)
{
    ASSERT_EQ(FileSystem->ArchiveCount(), 3);
    const QString Kept(static_cast<qsizetype>(PackDescriptionMaxBytes), 'M');
    EXPECT_EQ(PackDescriptions.value(2), Kept);
    EXPECT_EQ(Page()->TexturePackListView->item(2)->text(), "Long.zip - " + Kept);
    OpenPage(3);
    ClickRow(Page()->TexturePackListView, 2);
    EXPECT_EQ(Page()->Label_ResourcePack2->text(), Kept);
}

}  // namespace
