// The block texture atlas: tile layout, clamped borders, scaling of odd-sized textures,
// its cache file (cold pack, warm load, damaged files) and the PNG copy.
#include <FreeImagePlus.h>

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "assets/KVS3_Cache.h"
#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "assets/ImageTestPictures.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/Stream.h"
#include "support/ArchiveGlobals.h"
#include "support/GameFixture.h"
#include "support/TestSupport.h"

using imagetest::Bgra;
using imagetest::EncodePicture;
using imagetest::PixelFn;
using imagetest::Solid;
namespace fs = std::filesystem;

namespace {

Bgra AtlasPixel(const TKVS_PackedImage& atlas, int x, int y)
{
    // Rows follow each other without padding, four bytes a pixel: (3, 2) in an atlas 60 wide
    // starts at byte (2 * 60 + 3) * 4 = 492.
    const size_t at = (static_cast<size_t>(y) * atlas.SizePx + x) * 4;
    return {atlas.Pixels[at], atlas.Pixels[at + 1], atlas.Pixels[at + 2], atlas.Pixels[at + 3]};
}

// Compares every pixel of a tile's 20 x 20 cell with cell(cx, cy).
void ExpectCell(const TKVS_PackedImage& atlas, int tile,
                const std::function<Bgra(int cx, int cy)>& cell, const std::string& what)
{
    // Tiles fill the atlas row by row: tile 4 with three tiles per row has its cell at (20, 20).
    const int x0 = 20 * (tile % atlas.TilesPerRow);
    const int y0 = 20 * (tile / atlas.TilesPerRow);
    int wrong = 0;
    // The && raises wrong only for a pixel that differs, so a bad cell reports its first three
    // pixels and not all 400.
    for (int cy = 0; cy < 20; ++cy)
        for (int cx = 0; cx < 20; ++cx)
            if (AtlasPixel(atlas, x0 + cx, y0 + cy) != cell(cx, cy) && wrong++ < 3)
                ADD_FAILURE() << what << ": tile " << tile << " cell pixel (" << cx << ", " << cy
                              << ")";
}

// A texture's cell: its 16 x 16 pixels with each edge pixel repeated twice more.
std::function<Bgra(int, int)> ClampedCell(const PixelFn& texture)
{
    // The texture starts at cell pixel (2, 2): cx 0 to 2 give column 0 and cx 17 to 19 give column
    // 15. The lambda holds its own copy of texture because it outlives the call.
    return [texture](int cx, int cy) {
        return texture(std::clamp(cx - 2, 0, 15), std::clamp(cy - 2, 0, 15));
    };
}

std::function<Bgra(int, int)> SolidCell(Bgra colour)
{
    return [colour](int, int) { return colour; };
}

const Bgra kClear{0, 0, 0, 0};

// Blue follows x and green follows y, so a shifted, mirrored or transposed tile shows up. Within
// 16 x 16 the largest values are 228 and 232; in taller pictures the cast wraps them, as 39 * 15 +
// 7 = 592 becomes 80.
PixelFn Gradient(uint8_t red, uint8_t alpha)
{
    return [red, alpha](int x, int y) {
        return Bgra{static_cast<uint8_t>(x * 15 + 3), static_cast<uint8_t>(y * 15 + 7), red, alpha};
    };
}

using Items = std::vector<std::vector<uint8_t>>;

// Extraction from a table of item bytes; an empty entry has no data.
std::function<bool(int32_t, TMemoryStream&)> FromItems(const Items& items)
{
    // Holds the table by reference, so the table must outlive the returned function; a temporary
    // passed here would dangle.
    return [&items](int32_t i, TMemoryStream& stream) {
        if (items[static_cast<size_t>(i)].empty())
            return false;
        stream.WriteBuffer(items[static_cast<size_t>(i)].data(), items[static_cast<size_t>(i)].size());
        // Writing leaves the position at the end; the rewind lets the reader start at the first
        // byte.
        stream.SetPosition(0);
        return true;
    };
}

}  // namespace

TEST(AtlasGeometry, TilesPerRowAndScaledSizes)
{
    // The expected value is the side of the smallest square grid that holds the count: 400 fits 20
    // x 20 exactly, 401 needs 21, and 700 lies between 26 * 26 = 676 and 27 * 27 = 729.
    const std::vector<std::pair<int, int>> rows = {{0, 0},   {1, 1},   {2, 2},    {4, 2},   {5, 3},
                                                   {9, 3},   {10, 4},  {400, 20}, {401, 21}, {700, 27}};
    for (const auto& [count, expected] : rows)
        EXPECT_EQ(AtlasTilesPerRow(count), expected) << count << " textures";

    struct Scale {
        int W, H;
        bool Scaled;
        int OutW, OutH;
    };
    // Both rows of width 16 stay unscaled, also at height 256. 48x16 counts as scaled although its
    // size does not change, and 8x16 is enlarged to 16x32. The output size is compared only where
    // Scaled is true.
    const std::vector<Scale> scales = {
        {16, 16, false, 16, 16},  {32, 32, true, 16, 16},   {64, 32, true, 32, 16},
        {16, 256, false, 16, 256}, {32, 512, true, 16, 256}, {17, 16, true, 16, 16},
        {1, 1, true, 16, 16},      {8, 16, true, 16, 32},    {48, 16, true, 48, 16},
    };
    for (const Scale& s : scales) {
        int w = 0, h = 0;
        EXPECT_EQ(AtlasScaleSize(s.W, s.H, w, h), s.Scaled) << s.W << "x" << s.H;
        if (s.Scaled) {
            EXPECT_EQ(std::make_pair(w, h), std::make_pair(s.OutW, s.OutH)) << s.W << "x" << s.H;
        }
    }
}

// Five items: two patterned textures, one without data, one that is not a picture and
// one to be scaled. 3 x 3 cells; the missing ones and those past the last tile stay clear.
TEST(AtlasPack, TilesBordersAndMissingTextures)
{
    const PixelFn tex0 = Gradient(200, 255);
    const PixelFn tex4 = Gradient(90, 128);
    const Bgra solid{10, 20, 30, 255};
    // The position in this list is the tile number, so the two items without a picture leave gaps
    // at tiles 1 and 2 and do not move the later ones. The last item checks a second file format
    // and a partial alpha.
    const Items items = {EncodePicture(16, 16, tex0), {}, {'n', 'o', 't', ' ', 'p', 'n', 'g'},
                         EncodePicture(32, 32, Solid(solid)), EncodePicture(16, 16, tex4, FIF_BMP)};

    TKVS_PackedImage atlas;
    atlas.PackItems(5, FromItems(items));
    ASSERT_EQ(atlas.TilesPerRow, 3);
    ASSERT_EQ(atlas.SizePx, 60);
    ASSERT_EQ(atlas.Pixels.size(), 60u * 60u * 4u);

    // The corner pixels fill 3 x 3 blocks, the edges two more rows and columns.
    EXPECT_EQ(AtlasPixel(atlas, 0, 0), tex0(0, 0));
    // Cell pixel (2, 2) is the first one of the texture itself, so it equals the border copies
    // before it; likewise (17, 17) is the last one and equals (19, 19).
    EXPECT_EQ(AtlasPixel(atlas, 2, 2), tex0(0, 0));
    EXPECT_EQ(AtlasPixel(atlas, 19, 19), tex0(15, 15));
    EXPECT_EQ(AtlasPixel(atlas, 17, 17), tex0(15, 15));
    EXPECT_EQ(AtlasPixel(atlas, 3, 3), tex0(1, 1));
    ExpectCell(atlas, 0, ClampedCell(tex0), "16x16 PNG");
    ExpectCell(atlas, 4, ClampedCell(tex4), "16x16 BMP at column 1, row 1");
    ExpectCell(atlas, 3, SolidCell(solid), "32x32 scaled");
    // Tiles 1 and 2 have items that give no picture; 5 to 8 have no item at all.
    for (int tile : {1, 2, 5, 6, 7, 8})
        ExpectCell(atlas, tile, SolidCell(kClear), "unwritten");
}

// Odd-sized textures: only the bottom 16 rows and left 16 columns of the (scaled)
// picture reach the tile.
struct ScaledCase {
    const char* Name;
    int W, H;
    // In picture coordinates, y = 0 being the bottom row.
    PixelFn Texture;
    int Rows, Columns;       // tile rows and columns that must be exactly `Expected`
    PixelFn Expected;        // in tile coordinates
};

// Runs one test body over the table of picture sizes below.
class AtlasScaled : public testing::TestWithParam<ScaledCase> {};

TEST_P(AtlasScaled, UsesBottomLeftOfScaledPicture)
{
    const ScaledCase& c = GetParam();
    const Items items = {EncodePicture(c.W, c.H, c.Texture)};
    TKVS_PackedImage atlas;
    atlas.PackItems(1, FromItems(items));
    // One item makes a single cell, so the tile's own pixels start at (2, 2), past the border.
    ASSERT_EQ(atlas.SizePx, 20);
    for (int y = 0; y < c.Rows; ++y)
        for (int x = 0; x < c.Columns; ++x)
            ASSERT_EQ(AtlasPixel(atlas, x + 2, y + 2), c.Expected(x, y)) << c.Name << " at " << x << "," << y;
}

// The bytes run blue, green, red, alpha, so kBlue has its 255 first and kRed third.
const Bgra kGreen{0, 255, 0, 255};
const Bgra kBlue{255, 0, 0, 255};
const Bgra kRed{0, 0, 255, 255};

// Where two colours meet, scaling mixes them near the seam, so those cases compare 13 columns or
// rows instead of 16. In the 64x32 case the seam at source column 32 lands at column 16 of the
// scaled picture, just past the tile, and columns 13 to 15 are left unchecked.
INSTANTIATE_TEST_SUITE_P(
    Strips, AtlasScaled,
    testing::Values(
        // An animation strip keeps its size and gives its bottom frame, unblended.
        ScaledCase{"16x256", 16, 256,
                   [](int x, int y) { return y < 16 ? Gradient(40, 255)(x, y) : kRed; }, 16, 16,
                   Gradient(40, 255)},
        // Scaled to 32 x 16: the left half (green) only. Columns near the middle blend.
        ScaledCase{"64x32", 64, 32, [](int x, int) { return x < 32 ? kGreen : kBlue; }, 16, 13,
                   Solid(kGreen)},
        // Scaled to 16 x 256 first: the bottom 32 rows (green) become the tile.
        ScaledCase{"32x512", 32, 512, [](int, int y) { return y < 32 ? kGreen : kRed; }, 13, 16,
                   Solid(kGreen)},
        ScaledCase{"17x16", 17, 16, Solid(kBlue), 16, 16, Solid(kBlue)}),
    [](const testing::TestParamInfo<ScaledCase>& p) {
        // GoogleTest needs a distinct name of letters, digits and underscores for each case; the
        // sizes differ from case to case, so they serve.
        return "w" + std::to_string(p.param.W) + "h" + std::to_string(p.param.H);
    });

// Three items give a 2 x 2 grid in which cell 1 has no data and cell 3 no item. Packing writes no
// picture into either, so the filler survives there unless the whole buffer is cleared first. The
// 24x40 item also shows that scaling gives the same bytes twice.
TEST(AtlasPack, RepackClearsStalePixelsAndIsRepeatable)
{
    const Items items = {EncodePicture(16, 16, Gradient(1, 255)), {}, EncodePicture(24, 40, Gradient(2, 200))};
    TKVS_PackedImage atlas;
    atlas.PackItems(3, FromItems(items));
    const std::vector<uint8_t> first = atlas.Pixels;
    std::fill(atlas.Pixels.begin(), atlas.Pixels.end(), 0xAB);
    atlas.PackItems(3, FromItems(items));
    EXPECT_EQ(atlas.Pixels, first);
}

// The atlas keeps its bottom row first while QImage counts rows from the top, so atlas row 0 must
// be image row 39. Two items need two tiles per row, hence 40 x 40 pixels.
TEST(AtlasPack, PngCopyHasTileZeroBottomLeft)
{
    const PixelFn tex0 = Gradient(200, 255);
    const Items items = {EncodePicture(16, 16, tex0), EncodePicture(16, 16, Solid(kBlue))};
    QImage png;
    TKVS_PackedImage atlas(&png);
    atlas.PackItems(2, FromItems(items));
    ASSERT_EQ(png.width(), 40);
    ASSERT_EQ(png.height(), 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const Bgra p = AtlasPixel(atlas, x, y);
            // qRgba takes red, green, blue, alpha, hence the order 2, 1, 0, 3.
            ASSERT_EQ(png.pixel(x, 39 - y), qRgba(p[2], p[1], p[0], p[3])) << x << "," << y;
        }
}

// ---------------------------------------------------------------------------
// The cache file

namespace {

// Compresses with PackStream, so a case built from it carries intact gzip data and can fail only
// on what the payload says.
std::vector<uint8_t> GzipOf(const std::vector<uint8_t>& payload)
{
    TMemoryStream source;
    source.WriteBuffer(payload.data(), payload.size());
    source.SetPosition(0);
    TMemoryStream target;
    PackStream(source, target);
    return target.Data();
}

// Builds a cache file by hand: 4 + 4 + 4 + 8 = 20 header bytes, the stamp being the last 12 of
// them, then the gzip data up to the end of the file.
std::vector<uint8_t> Container(const TCacheStamp& stamp, const std::vector<uint8_t>& gzip)
{
    TMemoryStream file;
    file.WriteValue<uint32_t>(2);
    file.WriteValue<uint32_t>(0);
    file.WriteValue<int32_t>(stamp.FileAge);
    file.WriteValue<int64_t>(stamp.FileSize);
    file.WriteBuffer(gzip.data(), gzip.size());
    return file.Data();
}

// The two sizes and the number of pixel bytes are independent arguments, so that a payload can
// contradict itself.
std::vector<uint8_t> Payload(int32_t tilesPerRow, int32_t sizePx, size_t pixelBytes)
{
    TMemoryStream payload;
    payload.WriteValue<int32_t>(tilesPerRow);
    payload.WriteValue<int32_t>(sizePx);
    std::vector<uint8_t> pixels(pixelBytes, 0x5A);
    payload.WriteBuffer(pixels.data(), pixels.size());
    return payload.Data();
}

struct DamagedCache {
    const char* Name;
    // Gets the stamp and the bytes of an intact file and returns the damaged file. Lambdas that
    // edit the bytes take them by value, so the caller's copy stays intact for the next case.
    std::function<std::vector<uint8_t>(const TCacheStamp&, const std::vector<uint8_t>& good)> Make;
};

// Each case built by Container carries the stamp passed in, so that the damage and not a stale
// stamp has to cause the miss. Among the size cases, 2 tiles per row call for 2 * 20 = 40 pixels,
// not 41, though the pixel bytes match 41; 40 * 40 * 4 - 1 = 6399 bytes are one too few, and 20 *
// 20 * 4 + 4 = 1604 are four too many.
const std::vector<DamagedCache>& DamagedCaches()
{
    static const std::vector<DamagedCache> cases = {
        {"gzip data that does not decode",
         [](const TCacheStamp& s, const std::vector<uint8_t>&) {
             return Container(s, {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x00, 1, 2, 3, 4, 5, 6, 7, 8});
         }},
        {"trailer CRC off by one",
         [](const TCacheStamp&, std::vector<uint8_t> good) {
             // A gzip stream ends with a 4-byte CRC and a 4-byte length, and here it also ends the
             // file: byte size - 8 is the first of the CRC.
             good[good.size() - 8] ^= 1;
             return good;
         }},
        {"trailer length wrong",
         [](const TCacheStamp&, std::vector<uint8_t> good) {
             // The first, lowest byte of the length, so the recorded length is off by one.
             good[good.size() - 4] ^= 1;
             return good;
         }},
        {"cut in the middle",
         [](const TCacheStamp&, std::vector<uint8_t> good) {
             good.resize(good.size() / 2);
             return good;
         }},
        {"shorter than the header",
         [](const TCacheStamp&, std::vector<uint8_t> good) {
             // Twelve bytes end inside the 20-byte header, before the file size is complete.
             good.resize(12);
             return good;
         }},
        {"SizePx not TilesPerRow x 20",
         [](const TCacheStamp& s, const std::vector<uint8_t>&) { return Container(s, GzipOf(Payload(2, 41, 41 * 41 * 4))); }},
        {"fewer pixel bytes than SizePx squared x 4",
         [](const TCacheStamp& s, const std::vector<uint8_t>&) { return Container(s, GzipOf(Payload(2, 40, 40 * 40 * 4 - 1))); }},
        {"more pixel bytes than SizePx squared x 4",
         [](const TCacheStamp& s, const std::vector<uint8_t>&) { return Container(s, GzipOf(Payload(1, 20, 20 * 20 * 4 + 4))); }},
        {"huge claimed size",
         [](const TCacheStamp& s, const std::vector<uint8_t>&) { return Container(s, GzipOf(Payload(100000000, 2000000000, 64))); }},
        {"negative sizes",
         [](const TCacheStamp& s, const std::vector<uint8_t>&) { return Container(s, GzipOf(Payload(-3, -60, 16))); }},
        {"payload too short for its sizes",
         [](const TCacheStamp& s, const std::vector<uint8_t>&) { return Container(s, GzipOf({1, 0, 0})); }},
    };
    return cases;
}

}  // namespace

TEST(AtlasCache, DamagedFilesAreMissesAndLeaveTheAtlasAlone)
{
    testsupport::ScratchDir dir;
    const TCacheStamp stamp{0x5A2B1C3D, 123456};
    const Items items = {EncodePicture(16, 16, Gradient(3, 255)), EncodePicture(16, 16, Solid(kRed))};
    TKVS_PackedImage built;
    built.PackItems(2, FromItems(items));
    // The folders "deep" and "er" are not made here, so saving has to create them.
    const std::string file = (dir / "deep" / "er" / "GlobalPacked").string();
    built.SaveCache(file, stamp);
    const std::vector<uint8_t> good = testsupport::ReadBytes(file);

    TKVS_PackedImage loaded;
    ASSERT_TRUE(loaded.LoadCache(file, stamp, nullptr));
    EXPECT_EQ(loaded.TilesPerRow, 2);
    EXPECT_EQ(loaded.Pixels, built.Pixels);
    TKVS_PackedImage other;
    // The file is intact, and one step in the file age alone must turn the hit into a miss.
    EXPECT_FALSE(other.LoadCache(file, TCacheStamp{stamp.FileAge + 1, stamp.FileSize}, nullptr));

    for (const DamagedCache& c : DamagedCaches()) {
        testsupport::WriteBytes(file, c.Make(stamp, good));
        TKVS_PackedImage atlas;
        // One item gives 1 tile per row and 20 pixels, whereas the good file holds 2 and 40. A
        // load that stored its sizes or pixels before finding the damage would therefore be seen
        // in the checks below.
        atlas.PackItems(1, FromItems(items));
        const std::vector<uint8_t> before = atlas.Pixels;
        EXPECT_FALSE(atlas.LoadCache(file, stamp, nullptr)) << c.Name;
        EXPECT_EQ(atlas.TilesPerRow, 1) << c.Name;
        EXPECT_EQ(atlas.SizePx, 20) << c.Name;
        EXPECT_EQ(atlas.Pixels, before) << c.Name;
    }
}

// ---------------------------------------------------------------------------
// BuildGlobalPacked against mounted archives

namespace {

std::string BlockName(const std::string& file)
{
    return std::string("assets/kelvaro/textures/blocks/") + file;
}

// Sets up one game archive and drives BuildGlobalPacked through the global list and atlas. A test
// first sets the pack index or cache folder if it needs to, then calls Mount, then Start as often
// as it wants to imitate a program start.
class AtlasBuild : public testing::Test {
protected:
    void SetUp() override
    {
        FGame = FDir / "game" / "1.6.4.jar";
        // Five entries lie in the block texture folder, one of them undecodable; the title picture
        // lies outside it and must not be listed.
        imagetest::WriteZip(FGame, {
            {BlockName("stone.png"), EncodePicture(16, 16, Gradient(11, 255))},
            {BlockName("dirt.png"), EncodePicture(32, 32, Solid(kRed))},
            {BlockName("broken.png"), {1, 2, 3, 4}},
            {"assets/kelvaro/textures/gui/title/kelvaro.png", EncodePicture(8, 8, Solid(kBlue))},
            {BlockName("water.png"), EncodePicture(16, 512, Gradient(22, 180))},
            {BlockName("plants/fern.bmp"), EncodePicture(16, 16, Gradient(33, 255), FIF_BMP)},
        });
    }
    // The atlas goes before the list its SourceList points to. Both go before the fixture's
    // members, since GoogleTest calls TearDown ahead of the destructor.
    void TearDown() override
    {
        PackedImage.reset();
        BlockFSL.reset();
    }

    void Mount(const std::vector<fs::path>& archives)
    {
        // A failed ASSERT leaves only Mount, not the test that called it.
        ASSERT_TRUE(testsupport::ArchiveGlobals::Mount(archives));
        BlockFSL = std::make_unique<TKVS3_FSL>(BlockTextureFilter);
        FileSystem->ListFolder(BlockTextureFolder, CurrTexturePackIndex, BlockFSL, true);
    }

    // One start: a fresh atlas object loads or packs; answers the pictures decoded.
    uint64_t Start(QImage* png = nullptr)
    {
        PackedImage = std::make_unique<TKVS_PackedImage>(png);
        // The counter runs on across starts, so only the difference belongs to this one.
        const uint64_t before = ImageDecodeCount();
        BuildGlobalPacked(BlockFSL.get());
        return ImageDecodeCount() - before;
    }

    std::string CacheFile() const { return ArchiveCacheDir(CurrTexturePackIndex) + "GlobalPacked"; }

    testsupport::ScratchDir FDir;
    // Declared after FDir, whose path it uses: members are built in this order and destroyed in
    // reverse, so the scratch folder outlasts the globals.
    testsupport::ArchiveGlobals FGlobals{FDir / "cache"};
    fs::path FGame;
};

}  // namespace

TEST_F(AtlasBuild, ColdPacksWarmLoadsDamagedRebuilds)
{
    Mount({FGame});
    ASSERT_EQ(BlockFSL->Count(), 5);
    // Tile numbers are list positions, looked up by name so that the test does not depend on the
    // listing order.
    const int stone = BlockFSL->IndexOf(BlockName("stone.png"));
    const int broken = BlockFSL->IndexOf(BlockName("broken.png"));

    QImage coldPng;
    EXPECT_EQ(Start(&coldPng), 5u);  // every texture decoded once (the broken one fails)
    ASSERT_TRUE(fs::exists(CacheFile()));
    EXPECT_EQ(CacheFile(), ProgramCacheDir + "1.6.4.jar/GlobalPacked");
    const std::vector<uint8_t> cold = PackedImage->Pixels;
    ExpectCell(*PackedImage, stone, ClampedCell(Gradient(11, 255)), "stone");
    ExpectCell(*PackedImage, broken, SolidCell(kClear), "broken");
    EXPECT_EQ(PackedImage->SourceList, BlockFSL.get());

    // The warm start gets an empty image, so equality with coldPng shows that a load from the
    // cache fills the PNG copy too.
    QImage warmPng;
    EXPECT_EQ(Start(&warmPng), 0u);  // from the cache: nothing decoded
    EXPECT_EQ(PackedImage->Pixels, cold);
    EXPECT_EQ(PackedImage->TilesPerRow, 3);
    EXPECT_EQ(warmPng, coldPng);
    EXPECT_EQ(PackedImage->SourceList, BlockFSL.get());

    // The archive's real stamp goes into the damaged files; with a wrong one they would be
    // rejected before their damage mattered.
    TCacheStamp stamp;
    ArchiveStamp(0, stamp);
    const std::vector<uint8_t> good = testsupport::ReadBytes(CacheFile());
    for (const DamagedCache& c : DamagedCaches()) {
        testsupport::WriteBytes(CacheFile(), c.Make(stamp, good));
        // Each damaged file costs a full rebuild of five decodes with the same pixels as before;
        // the next start then proves the file was replaced by decoding nothing.
        EXPECT_EQ(Start(), 5u) << c.Name;
        EXPECT_EQ(PackedImage->Pixels, cold) << c.Name;
        EXPECT_EQ(Start(), 0u) << c.Name << ": the rewritten cache is sound";
    }
}

// The key is the selected pack's archive: a new game archive alone keeps the atlas,
// a changed pack file rebuilds it.
TEST_F(AtlasBuild, KeyedByTheSelectedPack)
{
    const fs::path pack = FDir / "game" / "resourcepacks" / "pack.zip";
    imagetest::WriteZip(pack, {{BlockName("stone.png"), EncodePicture(16, 16, Solid(kGreen))}});
    // Must precede Mount, which passes the index to ListFolder.
    CurrTexturePackIndex = 1;
    Mount({FGame, pack});
    // The pack's stone takes the place of the game's and the other four textures still come from
    // the game archive, so the count stays five.
    EXPECT_EQ(Start(), 5u);
    EXPECT_EQ(CacheFile(), ProgramCacheDir + "pack.zip/GlobalPacked");
    ExpectCell(*PackedImage, BlockFSL->IndexOf(BlockName("stone.png")), SolidCell(kGreen), "pack's stone");

    // Only the file time moves, not the content, so a rebuild here could come only from the game
    // archive's stamp.
    fs::last_write_time(FGame, fs::last_write_time(FGame) + std::chrono::seconds(10));
    Mount({FGame, pack});
    EXPECT_EQ(Start(), 0u);

    fs::last_write_time(pack, fs::last_write_time(pack) + std::chrono::seconds(10));
    Mount({FGame, pack});
    EXPECT_EQ(Start(), 5u);
}

TEST_F(AtlasBuild, UnwritableCacheFolderIsSkippedWithOneLine)
{
    // A regular file where the cache folder should be: no folder can be made under it,
    // whoever runs the test.
    testsupport::WriteText(FDir / "cache-is-a-file", "x");
    // Must be set before Start, which takes the cache path from it.
    ProgramCacheDir = (FDir / "cache-is-a-file").string() + "/";
    Mount({FGame});
    // Capturing starts after Mount, so the line count covers the atlas build alone.
    testing::internal::CaptureStderr();
    const uint64_t decoded = Start();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(decoded, 5u);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("GlobalPacked"), std::string::npos) << err;
    // The failed save costs only the cache: the atlas is still packed, 3 tiles of 20 pixels wide.
    EXPECT_EQ(PackedImage->SizePx, 60);
}

// A generated installation: PNG, JPEG and BMP textures of every size the game uses, a
// selected pack over the game archive, and two items that are no pictures.
TEST_F(AtlasBuild, GeneratedGameWithSelectedPack)
{
    const fs::path game = FDir / "kelvaro";
    testsupport::MakeGame(game, {"--bad-pictures"});
    CurrTexturePackIndex = 1;
    Mount({game / "versions" / "1.6.4" / "1.6.4.jar", game / "resourcepacks" / "BrightBlocks.zip"});
    const int count = BlockFSL->Count();
    // Stops a nearly empty list from passing the loop below without checking much.
    ASSERT_GT(count, 20);

    // Every item is decoded once, except the empty one, which has nothing to decode.
    EXPECT_EQ(Start(), static_cast<uint64_t>(count - 1));
    EXPECT_TRUE(fs::exists(ProgramCacheDir + "BrightBlocks.zip/GlobalPacked"));
    EXPECT_EQ(PackedImage->TilesPerRow, AtlasTilesPerRow(count));

    int checkedUnscaled = 0;
    // Decodes each item again with FreeImage, apart from the atlas code, and compares the result
    // with the item's cell.
    for (int i = 0; i < count; ++i) {
        const TFSLItem& item = (*BlockFSL)[i];
        std::unique_ptr<TMemoryStream> bytes;
        ASSERT_TRUE(FileSystem->ExtractItem(item.ArchiveIndex, item.ItemIndex, bytes)) << item.Name;
        fipImage picture;
        fipMemoryIO memory(bytes->Memory(), static_cast<DWORD>(bytes->Size()));
        // The size is tested first, so an empty item never reaches the decoder; it and an
        // undecodable one must both leave a clear cell.
        if (bytes->Size() == 0 || !picture.loadFromMemory(memory)) {
            ExpectCell(*PackedImage, i, SolidCell(kClear), item.Name);
            continue;
        }
        // Makes each pixel four bytes, which the x * 4 step in the lambda below relies on.
        picture.convertTo32Bits();
        // Scaled pixels depend on the filter, so such a tile is only probed at cell pixel (9, 9),
        // which is texture pixel (7, 7).
        if (picture.getWidth() != 16) {
            // Scaled: at least written, and opaque where the texture is.
            EXPECT_NE(AtlasPixel(*PackedImage, 20 * (i % PackedImage->TilesPerRow) + 9,
                                 20 * (i / PackedImage->TilesPerRow) + 9),
                      kClear)
                << item.Name;
            continue;
        }
        ++checkedUnscaled;
        ExpectCell(*PackedImage, i, ClampedCell([&picture](int x, int y) {
                       const BYTE* p = picture.getScanLine(static_cast<unsigned>(y)) + x * 4;
                       return Bgra{p[0], p[1], p[2], p[3]};
                   }),
                   item.Name);
    }
    // Makes sure the exact comparison ran on enough textures and was not skipped for nearly all of
    // them.
    EXPECT_GT(checkedUnscaled, 10);
    const std::vector<uint8_t> cold = PackedImage->Pixels;
    EXPECT_EQ(Start(), 0u);
    EXPECT_EQ(PackedImage->Pixels, cold);
}
