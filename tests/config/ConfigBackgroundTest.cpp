// The configuration form's background: composed from the mounted archives' textures,
// checked pixel by pixel, and kept in the cache per archive and archive stamp.
#include <gtest/gtest.h>

#include <FreeImagePlus.h>

#include <QBuffer>
#include <QImage>
#include <chrono>
#include <filesystem>

#include "assets/KVS3_Cache.h"
#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "assets/ImageTestPictures.h"
#include "config/ConfigBackground.h"
#include "foundation/KVS3_GlobalVars.h"
#include "support/ArchiveGlobals.h"
#include "support/GameFixture.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using imagetest::Bgra;

namespace {

using Rgb = std::array<int, 3>;

Rgb At(const QImage& picture, int x, int y)
{
    const QRgb p = picture.pixel(x, y);
    return {qRed(p), qGreen(p), qBlue(p)};
}

std::string BlockName(const std::string& file)
{
    return std::string(BlockTextureFolder) + file;
}

// FreeImage keeps blue, green, red, alpha.
std::vector<uint8_t> SolidPng(int size, Rgb colour, int alpha = 255)
{
    return imagetest::EncodePicture(size, size,
                                    imagetest::Solid(Bgra{static_cast<uint8_t>(colour[2]),
                                                          static_cast<uint8_t>(colour[1]),
                                                          static_cast<uint8_t>(colour[0]),
                                                          static_cast<uint8_t>(alpha)}));
}

// Opaque in the left half, clear in the right one.
std::vector<uint8_t> HalfClearPng(int size, Rgb colour)
{
    return imagetest::EncodePicture(size, size, [=](int x, int) {
        return Bgra{static_cast<uint8_t>(colour[2]), static_cast<uint8_t>(colour[1]),
                    static_cast<uint8_t>(colour[0]), static_cast<uint8_t>(x < size / 2 ? 255 : 0)};
    });
}

const Rgb Stone{100, 120, 140}, Grass{200, 200, 200}, Dirt{200, 200, 200}, Log{90, 60, 30},
    Leaves{50, 160, 90};

// The ramp's row as the shading reads it.
QRgb RampRow(int row)
{
    return QImage(GradientPicture).convertToFormat(QImage::Format_RGB32).pixel(0, row);
}

class Background : public testing::Test {
protected:
    void SetUp() override
    {
        FGame = FDir / "game" / "1.6.4.jar";
        imagetest::WriteZip(FGame, {
            {BlockName("stone.png"), SolidPng(16, Stone)},
            {BlockName("grass_side.png"), SolidPng(16, Grass)},
            {BlockName("dirt.png"), SolidPng(16, Dirt)},
            {BlockName("log_oak.png"), SolidPng(16, Log)},
            {BlockName("leaves_oak.png"), HalfClearPng(16, Leaves)},
        });
    }
    void Mount(const std::vector<fs::path>& archives)
    {
        ASSERT_TRUE(testsupport::ArchiveGlobals::Mount(archives));
    }
    // One build; answers the pictures it decoded (none when read from the cache).
    uint64_t Build(QImage& picture)
    {
        const uint64_t before = ImageDecodeCount();
        picture = BuildConfigBackground();
        return ImageDecodeCount() - before;
    }
    std::string CacheFile(int index) const { return ArchiveCacheDir(index) + "configbg"; }

    testsupport::ScratchDir FDir;
    testsupport::ArchiveGlobals FGlobals{FDir / "cache"};
    fs::path FGame;
};

}  // namespace

TEST_F(Background, LayersCarryTheirExactColours)
{
    Mount({FGame});
    QImage picture;
    Build(picture);
    ASSERT_EQ(picture.size(), QSize(610, 599));

    // The sky, right of the title artwork: single-precision steps stay below the end.
    EXPECT_EQ(At(picture, 600, 0), (Rgb{70, 128, 188}));
    EXPECT_EQ(At(picture, 600, 1), (Rgb{71, 128, 188}));
    EXPECT_EQ(At(picture, 600, 94), (Rgb{165, 191, 219}));

    // Stone darkened by 52 percent down to the last, clipped row and column.
    for (QPoint p : {QPoint(0, 159), QPoint(300, 400), QPoint(609, 598), QPoint(5, 598)})
        EXPECT_EQ(At(picture, p.x(), p.y()), (Rgb{47, 57, 67})) << p.x() << "," << p.y();

    // Grass and dirt under the ramp: white rows leave it, the last row is * 97 / 255.
    EXPECT_EQ(At(picture, 600, 95), Grass);
    EXPECT_EQ(At(picture, 600, 108), Grass);
    const QRgb shaded = MultiplyColours(qRgb(200, 200, 200), RampRow(40));
    EXPECT_EQ(At(picture, 600, 135), (Rgb{qRed(shaded), qGreen(shaded), qBlue(shaded)}));
    EXPECT_EQ(At(picture, 600, 158), (Rgb{76, 76, 76}));

    // The trunk stands alone below the crown; the crown is tinted green where the
    // leaves are opaque and shows the trunk where they are clear.
    EXPECT_EQ(At(picture, 10, 80), Log);
    EXPECT_EQ(At(picture, 5, 5), (Rgb{0, 160, 0}));
    EXPECT_EQ(At(picture, 40, 40), (Rgb{0, 160, 0}));
    EXPECT_EQ(At(picture, 25, 5), Log);
    // A cell without a crown over it and outside the trunk: the sky (or the logo).
    EXPECT_EQ(At(picture, 600, 50), At(picture, 601, 50));
}

TEST_F(Background, StepsOfTheColourArithmetic)
{
    QImage tile(2, 1, QImage::Format_RGB32);
    tile.setPixel(0, 0, qRgb(100, 120, 140));
    tile.setPixel(1, 0, qRgb(25, 255, 0));
    DarkenBitmap(tile, 52);
    EXPECT_EQ(At(tile, 0, 0), (Rgb{47, 57, 67}));
    EXPECT_EQ(At(tile, 1, 0), (Rgb{11, 122, 0}));

    EXPECT_EQ(MultiplyColours(qRgb(200, 200, 200), qRgb(97, 97, 97)) & 0xFFFFFFu, 0x4C4C4Cu);
    EXPECT_EQ(MultiplyColours(qRgb(255, 10, 0), qRgb(255, 255, 255)) & 0xFFFFFFu, 0xFF0A00u);

    QImage png(1, 1, QImage::Format_ARGB32);
    png.setPixel(0, 0, qRgba(200, 100, 50, 77));
    TintPNG(png, qRgb(0, 255, 0));
    EXPECT_EQ(png.pixel(0, 0), qRgba(0, 100, 0, 77));

    QImage sky(3, 95, QImage::Format_RGB32);
    PaintSkyGradient(sky, 70, 128, 188, 166, 192, 220, 3, 95);
    EXPECT_EQ(At(sky, 2, 94), (Rgb{165, 191, 219}));
    QImage one(1, 1, QImage::Format_RGB32);
    PaintSkyGradient(one, 9, 8, 7, 200, 200, 200, 1, 1);
    EXPECT_EQ(At(one, 0, 0), (Rgb{9, 8, 7}));

    // Tiling clips at the target's edges and covers the whole area.
    QImage target(10, 7, QImage::Format_RGB32);
    target.fill(Qt::black);
    QImage piece(4, 4, QImage::Format_RGB32);
    piece.fill(Qt::white);
    piece.setPixel(0, 0, qRgb(255, 0, 0));
    TileGraphic(target, piece, 1, 2, 9, 5);
    EXPECT_EQ(At(target, 0, 2), (Rgb{0, 0, 0}));
    EXPECT_EQ(At(target, 1, 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(At(target, 1, 2), (Rgb{255, 0, 0}));
    EXPECT_EQ(At(target, 9, 2), (Rgb{255, 0, 0}));  // third column, clipped
    EXPECT_EQ(At(target, 5, 6), (Rgb{255, 0, 0}));  // second row, clipped
    EXPECT_EQ(At(target, 9, 6), (Rgb{255, 0, 0}));
}

TEST_F(Background, PackWithOnlyDirtTakesTheRestFromTheGame)
{
    const fs::path pack = FDir / "packs" / "dirtonly.zip";
    const Rgb packDirt{10, 200, 30};
    imagetest::WriteZip(pack, {{BlockName("dirt.png"), SolidPng(32, packDirt)}});
    Mount({FGame, pack});
    CurrTexturePackIndex = 1;
    QImage picture;
    EXPECT_GT(Build(picture), 0u);
    const QRgb shaded = MultiplyColours(qRgb(10, 200, 30), RampRow(127 - 95));
    EXPECT_EQ(At(picture, 600, 127), (Rgb{qRed(shaded), qGreen(shaded), qBlue(shaded)}));
    EXPECT_EQ(At(picture, 600, 100), Grass);
    EXPECT_EQ(At(picture, 300, 400), (Rgb{47, 57, 67}));
    EXPECT_EQ(At(picture, 10, 80), Log);

    EXPECT_EQ(CacheFile(1), ProgramCacheDir + "dirtonly.zip/configbg");
    EXPECT_TRUE(fs::exists(CacheFile(1)));
    EXPECT_FALSE(fs::exists(CacheFile(0)));
}

TEST_F(Background, CacheEntryPerPackIsReadBackUntilItsArchiveChanges)
{
    const fs::path pack = FDir / "packs" / "stone.zip";
    imagetest::WriteZip(pack, {{BlockName("stone.png"), SolidPng(16, {0, 0, 200})}});
    Mount({FGame, pack});
    QImage game, packed, again;
    EXPECT_GT(Build(game), 0u);
    CurrTexturePackIndex = 1;
    EXPECT_GT(Build(packed), 0u);
    EXPECT_EQ(At(packed, 300, 400), (Rgb{0, 0, 95}));  // 200 * 0.48f is just below 96
    EXPECT_TRUE(fs::exists(CacheFile(0)));
    EXPECT_TRUE(fs::exists(CacheFile(1)));

    // Back to the game and to the pack: both from their entries, nothing decoded.
    CurrTexturePackIndex = 0;
    EXPECT_EQ(Build(again), 0u);
    EXPECT_EQ(again, game);
    CurrTexturePackIndex = 1;
    EXPECT_EQ(Build(again), 0u);
    EXPECT_EQ(again, packed);

    // The payload is a BMP file of the picture.
    std::unique_ptr<TMemoryStream> payload;
    TCacheStamp stamp;
    ArchiveStamp(1, stamp);
    ASSERT_TRUE(LoadCacheFile(CacheFile(1), stamp, payload));
    ASSERT_GE(payload->Size(), 2);
    EXPECT_EQ(payload->Memory()[0], 'B');
    EXPECT_EQ(payload->Memory()[1], 'M');

    // A changed pack file makes its entry stale: composed again and stored anew.
    fs::last_write_time(pack, fs::last_write_time(pack) + std::chrono::seconds(10));
    Mount({FGame, pack});
    EXPECT_GT(Build(again), 0u);
    EXPECT_EQ(again, packed);
    EXPECT_EQ(Build(again), 0u);
}

TEST_F(Background, DamagedOrForeignEntriesAreComposedAgain)
{
    Mount({FGame});
    QImage first, again;
    Build(first);
    TCacheStamp stamp;
    ArchiveStamp(0, stamp);

    const std::vector<std::vector<uint8_t>> payloads = {
        {},                                    // empty
        {'B', 'M', 1, 2, 3},                   // cut short
        std::vector<uint8_t>(5000, 0x42),      // not a picture
    };
    for (const auto& bytes : payloads) {
        TMemoryStream stream;
        if (!bytes.empty())
            stream.WriteBuffer(bytes.data(), bytes.size());
        SaveCacheFile(CacheFile(0), stamp, stream);
        EXPECT_GT(Build(again), 0u);
        EXPECT_EQ(again, first);
    }
    // A sound BMP of another size is no entry of this background either.
    QImage small(20, 10, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray bmp;
    {
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(small.save(&buffer, "BMP"));
    }
    TMemoryStream stream;
    stream.WriteBuffer(bmp.constData(), static_cast<size_t>(bmp.size()));
    SaveCacheFile(CacheFile(0), stamp, stream);
    EXPECT_GT(Build(again), 0u);
    EXPECT_EQ(again, first);

    // Damaged bytes in the file itself are a miss too.
    testsupport::WriteBytes(CacheFile(0), {2, 0, 1, 2, 3});
    EXPECT_GT(Build(again), 0u);
    EXPECT_EQ(again, first);
}

TEST_F(Background, UnwritableCacheCostsOneLineAndTheMissingLayersStayOut)
{
    testsupport::WriteText(FDir / "cache-is-a-file", "x");
    ProgramCacheDir = (FDir / "cache-is-a-file").string() + "/";
    // A game archive with only the grass: the other layers are left out.
    const fs::path bare = FDir / "bare" / "1.6.2.jar";
    imagetest::WriteZip(bare, {{BlockName("grass_side.png"), SolidPng(16, Grass)},
                               {BlockName("leaves_oak.png"), {}}});
    Mount({bare});
    testing::internal::CaptureStderr();
    QImage picture;
    Build(picture);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("configbg"), std::string::npos) << err;
    EXPECT_EQ(At(picture, 600, 100), Grass);
    // No stone and no dirt: the picture's white ground, the dirt strip shaded.
    EXPECT_EQ(At(picture, 300, 400), (Rgb{255, 255, 255}));
    const QRgb shaded = MultiplyColours(qRgb(255, 255, 255), RampRow(63));
    EXPECT_EQ(At(picture, 600, 158), (Rgb{qRed(shaded), qGreen(shaded), qBlue(shaded)}));
    // No trunk and no crown: sky under the tree's place where the logo is clear.
    EXPECT_EQ(At(picture, 5, 90), At(picture, 600, 90));
}

TEST_F(Background, GeneratedGameGivesOneEntryPerPackFolder)
{
    const fs::path game = FDir / "kelvaro";
    testsupport::MakeGame(game, {"--packs", "2"});
    Mount({game / "versions" / "1.6.4" / "1.6.4.jar", game / "resourcepacks" / "BrightBlocks.zip",
           game / "resourcepacks" / "NightTones.zip"});
    QImage pictures[3];
    for (int i = 0; i < 3; ++i) {
        CurrTexturePackIndex = i;
        EXPECT_GT(Build(pictures[i]), 0u) << i;
        EXPECT_EQ(pictures[i].size(), QSize(610, 599));
    }
    EXPECT_TRUE(fs::exists(ProgramCacheDir + "1.6.4.jar/configbg"));
    EXPECT_TRUE(fs::exists(ProgramCacheDir + "BrightBlocks.zip/configbg"));
    EXPECT_TRUE(fs::exists(ProgramCacheDir + "NightTones.zip/configbg"));
    EXPECT_NE(pictures[0], pictures[1]);
    for (int i = 2; i >= 0; --i) {
        CurrTexturePackIndex = i;
        QImage again;
        EXPECT_EQ(Build(again), 0u) << i;
        EXPECT_EQ(again, pictures[i]) << i;
    }
}

TEST_F(Background, WithoutMountedArchivesItIsComposedAndNotStored)
{
    FileSystem->CloseAll();
    QImage picture;
    Build(picture);
    EXPECT_EQ(picture.size(), QSize(610, 599));
    EXPECT_EQ(At(picture, 600, 94), (Rgb{165, 191, 219}));
    EXPECT_FALSE(fs::exists(ProgramCacheDir));
}
