// Pictures whose headers claim more than any texture, font page or background needs:
// their size is read before anything is decoded, so a few bytes cannot take gigabytes.
#include <FreeImagePlus.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>

#include "assets/ImageTestPictures.h"
#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "assets/KVS3_PictureLimits.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/Stream.h"
#include "support/ArchiveGlobals.h"
#include "support/TestSupport.h"

using imagetest::Bgra;
using imagetest::EncodePicture;
using imagetest::Solid;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Channels run blue, green, red, alpha, so red is the third byte. The pixel readers below build
// their values in the same order.
const Bgra kRed{0, 0, 255, 255};
const Bgra kGreen{0, 255, 0, 255};

// The most memory this test process has ever held, in MiB.
long PeakMiB()
{
    // ru_maxrss counts KiB on Linux and is a high-water mark: freeing memory does not lower it.
    // What an earlier test in the same process used therefore counts towards a later test's bound.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The classic 1 x 1 GIF, with the logical screen and the frame claiming other sizes.
Bytes GifClaiming(uint16_t screenW, uint16_t screenH, uint16_t frameW, uint16_t frameH)
{
    // The offsets patched below belong to this exact byte sequence: the logical screen size starts
    // at 6, and the image descriptor (0x2C) stands at 27 with four bytes of position after it,
    // which puts the frame size at 32. A byte added or removed in front of them shifts the
    // offsets.
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                 0x21, 0xF9, 4, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B};
    // GIF numbers are little-endian: 65535 is stored as FF FF, and 1 as 01 00.
    const auto put = [&gif](size_t at, uint16_t v) {
        gif[at] = static_cast<uint8_t>(v);
        gif[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put(6, screenW);
    put(8, screenH);
    put(32, frameW);
    put(34, frameH);
    return gif;
}

// Width and Height are what the header reader must report, even for a picture that is refused;
// Decodes tells whether DecodePicture may go on to the pixels.
struct HeaderCase {
    const char* Name;
    Bytes Picture;
    uint32_t Width, Height;
    bool Decodes;
};
// googletest finds this by argument lookup and prints the name in place of a dump of the picture's
// bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.Name; }

class PictureHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(PictureHeader, SizeIsReadFirstAndBoundsTheDecode)
{
    const HeaderCase& c = GetParam();
    uint32_t w = 0, h = 0, bpp = 0;
    // Reading the header succeeds for the oversized pictures too: the refusal is DecodePicture's
    // decision, not the header reader's.
    ASSERT_TRUE(PictureHeaderSize(c.Picture.data(), c.Picture.size(), w, h, bpp));
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.Width, c.Height));
    fipImage picture;
    EXPECT_EQ(DecodePicture(c.Picture.data(), c.Picture.size(), picture), c.Decodes);
    // A refused picture must also leave the output image empty, not allocated at the claimed size.
    if (!c.Decodes) {
        EXPECT_FALSE(picture.isValid());
    }
    // 30000 x 30000 pixels at 4 bytes each would be about 3433 MiB, so a decode that allocates the
    // claimed size breaks this bound.
    EXPECT_LT(PeakMiB(), 1024);
}

// The 1,000,000 x 100 picture has a short side but 100 million pixels, so the product decides. The
// two huge GIFs put the claim in one place each, the screen or the frame; both must report 65535,
// so neither field may be trusted alone.
INSTANTIATE_TEST_SUITE_P(
    Claims, PictureHeader,
    testing::Values(HeaderCase{"SmallPng", EncodePicture(3, 2, Solid(kRed)), 3, 2, true},
                    HeaderCase{"Png30000Square", imagetest::PngClaiming(30000, 30000), 30000, 30000, false},
                    HeaderCase{"Png65535Square", imagetest::PngClaiming(65535, 65535), 65535, 65535, false},
                    HeaderCase{"Png100Megapixels", imagetest::PngClaiming(1000000, 100), 1000000, 100, false},
                    HeaderCase{"SmallGif", GifClaiming(1, 1, 1, 1), 1, 1, true},
                    HeaderCase{"GifHugeScreen", GifClaiming(65535, 65535, 1, 1), 65535, 65535, false},
                    HeaderCase{"GifHugeFrame", GifClaiming(1, 1, 65535, 65535), 65535, 65535, false}),
    [](const auto& p) { return std::string(p.param.Name); });

// A plain TEST can share the name because the parameterized suite is registered as
// Claims/PictureHeader.
TEST(PictureHeader, OverTheLimitMeansMoreThan64Megapixels)
{
    // 8192 x 8192 is 67,108,864 pixels, exactly 64 << 20: the limit itself is still allowed, and
    // one more row is not.
    EXPECT_TRUE(PictureSizeAllowed(8192, 8192, 32));
    // One pixel wide and 67,108,864 high: the length of a side is not limited by itself.
    EXPECT_TRUE(PictureSizeAllowed(1, 64u << 20, 32));
    EXPECT_TRUE(PictureSizeAllowed(16384, 4096, 64));
    EXPECT_FALSE(PictureSizeAllowed(8192, 8193, 32));
    // This has a quarter of the pixels and half the bytes of the accepted 64-bit picture above,
    // yet is refused, so the depth counts on its own.
    EXPECT_FALSE(PictureSizeAllowed(4096, 4096, 128));
    EXPECT_FALSE(PictureSizeAllowed(0, 16, 32));
    // The product is 2 to the power 64, which wraps to 0 in 64 bits; comparing a bare product with
    // the limit would miss it.
    EXPECT_FALSE(PictureSizeAllowed(uint64_t{1} << 32, uint64_t{1} << 32, 8));
}

// The claiming picture as a block texture and as a picture background on disk (the
// archive pictures: PictureGL.ArchivePictureClaimingTooMuchIsAnEmptyTexture).
TEST(PictureHeader, ClaimingPictureCostsNothingAsTextureOrBackground)
{
    const Bytes bomb = imagetest::PngClaiming(30000, 30000);

    TKVS_PackedImage atlas;
    const std::vector<Bytes> items = {bomb, EncodePicture(16, 16, Solid(kGreen))};
    // The callback fills the stream with item i and rewinds it, so that the packer starts at the
    // picture's first byte. Returning true says that there is a picture, even for the one that
    // will be refused.
    atlas.PackItems(2, [&items](int32_t i, TMemoryStream& s) {
        s.WriteBuffer(items[static_cast<size_t>(i)].data(), items[static_cast<size_t>(i)].size());
        s.SetPosition(0);
        return true;
    });
    // Two tiles stand side by side, each 20 pixels wide: a 16-pixel frame with a border of 2 on
    // each side.
    ASSERT_EQ(atlas.SizePx, 40);
    const auto pixel = [&atlas](int x, int y) {
        const size_t at = (static_cast<size_t>(y) * 40 + x) * 4;
        return Bgra{atlas.Pixels[at], atlas.Pixels[at + 1], atlas.Pixels[at + 2], atlas.Pixels[at + 3]};
    };
    // x = 10 lies in tile 0 (0 to 19) and x = 30 in tile 1 (20 to 39). A refused picture keeps its
    // place, so later tile numbers do not move.
    EXPECT_EQ(pixel(10, 10), (Bgra{0, 0, 0, 0}));  // its tile stays clear
    EXPECT_EQ(pixel(30, 10), kGreen);              // the next one is packed

    testsupport::ScratchDir dir;
    // The cache folder is a global that other tests use too, so it is put back below. The check in
    // between is an EXPECT, which does not leave the test before that happens.
    const std::string saved = ProgramCacheDir;
    ProgramCacheDir = dir.Str() + "/cache/";
    testsupport::WriteBytes(dir / "background.png", bomb);
    TRawPicture raw;
    EXPECT_FALSE(PreparePictureFile((dir / "background.png").string(), 1024, 1024, raw));
    ProgramCacheDir = saved;
    EXPECT_LT(PeakMiB(), 1024);
}

// A texture far longer than wide gives the first 16 x 16 frame of its scaled picture
// without scaling the rest (1 x 1,000,000 would become 16 x 16,000,000: a gigabyte).
struct StripCase {
    // W and H are the source size; one side is 1, so the scale factor to a 16-pixel frame is 16.
    const char* Name;
    int W, H;
};
void PrintTo(const StripCase& c, std::ostream* os) { *os << c.Name; }

class AtlasLongStrip : public testing::TestWithParam<StripCase> {};

TEST_P(AtlasLongStrip, GivesItsFirstFrame)
{
    const StripCase& c = GetParam();
    // Red near the bottom-left corner, where the first frame comes from; green beyond.
    const Bytes strip = EncodePicture(c.W, c.H, [](int x, int y) { return x < 64 && y < 64 ? kRed : kGreen; });
    TKVS_PackedImage atlas;
    atlas.PackItems(1, [&strip](int32_t, TMemoryStream& s) {
        s.WriteBuffer(strip.data(), strip.size());
        s.SetPosition(0);
        return true;
    });
    ASSERT_EQ(atlas.SizePx, 20);
    // The whole 20 x 20 tile is checked, so the 2-pixel border around the frame must be red too.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const size_t at = (static_cast<size_t>(y) * 20 + x) * 4;
            ASSERT_EQ((Bgra{atlas.Pixels[at], atlas.Pixels[at + 1], atlas.Pixels[at + 2], atlas.Pixels[at + 3]}), kRed)
                << c.Name << " at " << x << "," << y;
        }
    // Scaling the whole strip would take 16 x 16,000,000 x 4 bytes, about 977 MiB, which would
    // pass under the 1024 used elsewhere; hence the lower bound here.
    EXPECT_LT(PeakMiB(), 512);
}

INSTANTIATE_TEST_SUITE_P(Strips, AtlasLongStrip,
                         testing::Values(StripCase{"Tall", 1, 1000000}, StripCase{"Wide", 1000000, 1}),
                         [](const auto& p) { return std::string(p.param.Name); });

// Cutting a strip to its first frames before scaling gives the very tile that scaling
// it whole gives.
TEST(AtlasLongStrip, CutStripGivesTheTileOfTheWholeScaling)
{
    // Blue steps by 37 a row and wraps at 256, while green and red step by 11 and 5. Neighbouring
    // rows differ in each of them, so a frame shifted by a row is noticed.
    const auto shade = [](int x, int y) {
        return Bgra{static_cast<uint8_t>(y * 37 + x), static_cast<uint8_t>(y * 11), static_cast<uint8_t>(255 - y * 5), 255};
    };
    const Bytes strip = EncodePicture(2, 8192, shade);
    fipImage whole;
    ASSERT_TRUE(DecodePicture(strip.data(), strip.size(), whole));
    // The reference goes through normalisation first, then to 32 bits, since normalising can leave
    // 24 and the comparison below reads 4 bytes a pixel.
    NormalizeBitmap(whole);
    ASSERT_TRUE(whole.convertTo32Bits());
    int w = 0, h = 0;
    ASSERT_TRUE(AtlasScaleSize(2, 8192, w, h));
    // The width 2 grows to 16, a factor of 8, and 8192 x 8 is 65536. Checking the size makes sure
    // this strip is one that gets cut; at about 4 MiB it is still cheap to scale whole for the
    // reference.
    ASSERT_EQ(std::make_pair(w, h), std::make_pair(16, 65536));  // past what is scaled whole
    ASSERT_TRUE(whole.rescale(w, h, FILTER_BILINEAR));

    TKVS_PackedImage atlas;
    atlas.PackItems(1, [&strip](int32_t, TMemoryStream& s) {
        s.WriteBuffer(strip.data(), strip.size());
        s.SetPosition(0);
        return true;
    });
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The frame starts 2 pixels in from the tile's edges, in an atlas one tile (20 pixels)
            // wide.
            const size_t at = (static_cast<size_t>(y + 2) * 20 + x + 2) * 4;
            const BYTE* expected = whole.getScanLine(y) + x * 4;
            ASSERT_EQ((Bgra{atlas.Pixels[at], atlas.Pixels[at + 1], atlas.Pixels[at + 2], atlas.Pixels[at + 3]}),
                      (Bgra{expected[0], expected[1], expected[2], expected[3]}))
                << x << "," << y;
        }
}

// ---------------------------------------------------------------------------
// Limits fitted to each kind of picture, and the budget a run of pictures of one kind
// shares: a picture past its kind's limits, or past what the budget has left, is
// refused before it is inflated or decoded.

const Bgra kClear{0, 0, 0, 0};

// The sizes are 64 bits wide and go to PictureFitsLimits as they stand; no picture is built for
// these cases.
struct KindCase {
    const char* Name;
    TPictureLimits Limits;
    uint64_t Width, Height, BitsPerPixel;
    bool Fits;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.Name; }

class PictureKind : public testing::TestWithParam<KindCase> {};

TEST_P(PictureKind, FitsItsLimits)
{
    const KindCase& c = GetParam();
    EXPECT_EQ(PictureFitsLimits(c.Width, c.Height, c.BitsPerPixel, c.Limits), c.Fits);
}

// The pairs sit on either side of a limit. 2048 x 8192 is exactly 16 << 20 pixels, while 2049 x
// 2049 has only 4,198,401 and fails by its frame side; a strip 1 pixel thick passes because its
// short side is the frame. One-bit font pages are refused by pixels, however few bytes they hold.
// At 64 bits 4096 x 4096 counts twice, 33,554,432, just the picture file limit.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PictureKind,
    testing::Values(
        KindCase{"BlockStripOfEight2048Frames", BlockTextureLimits, 2048, 8192, 32, true},
        KindCase{"BlockFrameOver2048", BlockTextureLimits, 2049, 2049, 32, false},
        KindCase{"BlockStripPast16Megapixels", BlockTextureLimits, 2048, 8193, 32, false},
        KindCase{"BlockThinStrip", BlockTextureLimits, 1, 1000000, 32, true},
        KindCase{"BlockShownWhole", BlockPictureLimits, 512, 8192, 32, true},
        KindCase{"BlockShownWholePast4Megapixels", BlockPictureLimits, 512, 8193, 32, false},
        KindCase{"FontPage2048", FontPageLimits, 2048, 2048, 32, true},
        KindCase{"FontPage8192OfOneBit", FontPageLimits, 8192, 8192, 1, false},
        KindCase{"PanoramaFace2048", PanoramaLimits, 2048, 2048, 32, true},
        KindCase{"PanoramaFace4096", PanoramaLimits, 4096, 4096, 32, false},
        KindCase{"TitleLogo64Megapixels", TitleLogoLimits, 8192, 8192, 32, false},
        KindCase{"PackIcon1024", PackIconLimits, 1024, 1024, 32, true},
        KindCase{"PackIconPast1024", PackIconLimits, 1024, 1025, 32, false},
        KindCase{"PictureFile8KFrame", PictureFileLimits, 7680, 4320, 24, true},
        KindCase{"PictureFilePast32Megapixels", PictureFileLimits, 8192, 4097, 24, false},
        KindCase{"PictureFileOf16BitChannelsCountsTwice", PictureFileLimits, 4096, 4096, 64, true},
        KindCase{"PictureFileOf16BitChannelsPastIt", PictureFileLimits, 4096, 4097, 64, false},
        KindCase{"AnyPictureUpTo64Megapixels", AnyPictureLimits, 8192, 8192, 32, true}),
    [](const auto& p) { return std::string(p.param.Name); });

// Tiles are numbered along the rows: with 128 to a row, tile 130 starts at x 40, y 20. The tile
// number must be a valid one; a negative number would index outside the pixels.
Bgra AtlasPixel(const TKVS_PackedImage& atlas, int tile, int x, int y)
{
    const int x0 = 20 * (tile % atlas.TilesPerRow) + x;
    const int y0 = 20 * (tile / atlas.TilesPerRow) + y;
    const size_t at = (static_cast<size_t>(y0) * atlas.SizePx + x0) * 4;
    return {atlas.Pixels[at], atlas.Pixels[at + 1], atlas.Pixels[at + 2], atlas.Pixels[at + 3]};
}

// Once the budget's pixels are spent, the remaining textures get no tile.
TEST(AtlasBudget, TexturesAfterTheBudgetIsSpentGetNoTile)
{
    const Bytes texture = EncodePicture(16, 16, Solid(kGreen));
    // 3 x 16 x 16 is 768 pixels, enough for three of the five textures. The byte share keeps its
    // full allowance, so that pixels are what runs out.
    TPictureBudget budget({AtlasAllowance.FileBytes, 3 * 16 * 16});
    TKVS_PackedImage atlas;
    atlas.PackItems(
        5,
        [&texture](int32_t, TMemoryStream& s) {
            s.WriteBuffer(texture.data(), texture.size());
            s.SetPosition(0);
            return true;
        },
        &budget);
    for (int tile = 0; tile < 5; ++tile)
        EXPECT_EQ(AtlasPixel(atlas, tile, 10, 10), tile < 3 ? kGreen : kClear) << "tile " << tile;
    // Exactly 0 means that the refused textures took nothing and that the unsigned count did not
    // wrap below zero.
    EXPECT_EQ(budget.Left().Pixels, 0u);
}

// However long the list, the atlas stays within its most tiles.
TEST(AtlasBudget, AtMostItsMostTiles)
{
    int32_t asked = 0;
    TKVS_PackedImage atlas;
    // Answering false supplies no picture, so this costs no decoding and simply counts how many
    // tiles the packer asks for.
    atlas.PackItems(MaxAtlasTiles + 1000, [&asked](int32_t, TMemoryStream&) {
        ++asked;
        return false;
    });
    EXPECT_EQ(atlas.TilesPerRow, 128);
    // 128 tiles of 20 pixels make 2560.
    EXPECT_EQ(atlas.SizePx, 2560);
    EXPECT_EQ(asked, MaxAtlasTiles);
}

// Archive pictures are looked at by the size the archive's directory states before
// they are inflated: one over its kind's size is refused (and hides the game archive's,
// as any file of the pack does); the budget's bytes are taken from the stored sizes.
class ArchivePictures : public testing::Test {
protected:
    void SetUp() override
    {
        const Bytes small = EncodePicture(16, 16, Solid(kRed));
        Bytes padded = EncodePicture(16, 16, Solid(kGreen));
        // The zeros come after the end of a complete PNG, so the picture itself stays good and its
        // file size, one byte over the limit, is the only ground for refusing it.
        padded.resize(static_cast<size_t>(BlockTextureLimits.MaxFileBytes) + 1, 0);
        imagetest::WriteZip(FDir / "game.jar", {{"assets/kelvaro/textures/blocks/a.png", small},
                                                {"assets/kelvaro/textures/blocks/b.png", small},
                                                {"only_in_game.png", small}});
        imagetest::WriteZip(FDir / "pack.zip", {{"assets/kelvaro/textures/blocks/a.png", small},
                                                {"assets/kelvaro/textures/blocks/b.png", padded}});
        // The game archive is mounted first and the pack second, which makes the pack index 1 in
        // the tests below.
        ASSERT_TRUE(testsupport::ArchiveGlobals::Mount({FDir / "game.jar", FDir / "pack.zip"}));
    }

    // FGlobals is built from FDir, so FDir must be declared first; it is also destroyed last,
    // after the globals that use its folder.
    testsupport::ScratchDir FDir;
    testsupport::ArchiveGlobals FGlobals{FDir / "cache"};
};

TEST_F(ArchivePictures, StoredSizeIsLookedAtFirst)
{
    std::unique_ptr<TMemoryStream> stream;
    // The game archive holds a small b.png under the same name, yet the answer is Refused, not a
    // read of that one.
    EXPECT_EQ(ReadArchivePicture("assets/kelvaro/textures/blocks/b.png", 1, BlockTextureLimits, nullptr, stream),
              TArchivePictureRead::Refused);
    EXPECT_EQ(stream, nullptr);
    // A name the pack does not have falls through to the game archive.
    EXPECT_EQ(ReadArchivePicture("only_in_game.png", 1, BlockTextureLimits, nullptr, stream),
              TArchivePictureRead::Read);
    ASSERT_NE(stream, nullptr);
    // The stream read before must survive a Missing answer, since its size is taken next.
    EXPECT_EQ(ReadArchivePicture("none.png", 1, BlockTextureLimits, nullptr, stream), TArchivePictureRead::Missing);

    const int64_t size = stream->Size();
    // Room for exactly two files of this size; the pixel share is left at its full allowance.
    TPictureBudget budget({2 * size, AtlasAllowance.Pixels});
    std::unique_ptr<TMemoryStream> start;
    // Reading only the start takes the whole file from the budget.
    EXPECT_EQ(ReadArchivePicture("only_in_game.png", 1, BlockTextureLimits, &budget, start, 8),
              TArchivePictureRead::Read);
    EXPECT_EQ(start->Size(), 8);
    EXPECT_EQ(budget.Left().FileBytes, size);
    // a.png holds the same bytes as the first file, so it uses up the rest of the budget. The next
    // read is refused although the same file was read above without a budget.
    EXPECT_EQ(ReadArchivePicture("assets/kelvaro/textures/blocks/a.png", 1, BlockTextureLimits, &budget, stream),
              TArchivePictureRead::Read);
    EXPECT_EQ(ReadArchivePicture("only_in_game.png", 1, BlockTextureLimits, &budget, stream),
              TArchivePictureRead::Refused);
}

TEST_F(ArchivePictures, AtlasLeavesTheOversizedTextureOut)
{
    auto list = std::make_unique<TKVS3_FSL>(BlockTextureFilter);
    // Pack is handed no pack index, so the current one is set to the pack beforehand.
    CurrTexturePackIndex = 1;
    FileSystem->ListFolder(BlockTextureFolder, 1, list, true);
    // Both archives hold a.png and b.png; each name is listed once.
    ASSERT_EQ(list->Count(), 2);
    TKVS_PackedImage atlas;
    atlas.Pack(list.get());
    // A texture's place in the list is its tile number, so it is looked up instead of assuming an
    // order.
    EXPECT_EQ(AtlasPixel(atlas, list->IndexOf("assets/kelvaro/textures/blocks/a.png"), 10, 10), kRed);
    // Clear, not red: the game archive's small b.png must not step in for the refused one.
    EXPECT_EQ(AtlasPixel(atlas, list->IndexOf("assets/kelvaro/textures/blocks/b.png"), 10, 10), kClear);
}

}  // namespace
