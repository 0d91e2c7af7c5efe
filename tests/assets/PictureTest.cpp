// Picture loading: normalisation to 24/32 bits, the box fit, the picture cache (named by
// size and CRC-32, damaged entries rebuilt) and real texture uploads read back from GL.
#include <epoxy/gl.h>

#include <FreeImagePlus.h>

#include <QColor>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>

#include "assets/ImageTestPictures.h"
#include "assets/KVS3_Cache.h"
#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "assets/KVS3_ImgHelper.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

using imagetest::Bgra;
using imagetest::EncodePicture;
namespace fs = std::filesystem;

TEST(PictureBox, FitKeepsProportionsAndNeverEnlarges)
{
    struct Row {
        int W, H, OutW, OutH;
    };
    // The shorter side is cut down, not rounded: 1024 x 1024 / 1025 gives 1023, and 1999 x 1024 /
    // 3000 gives 682 from 682.3. For 5000 x 3 the result would be 0.6, and it must come out as 1
    // so that no side vanishes. Sizes inside the box, such as 300 x 200, stay as they are.
    const std::vector<Row> rows = {
        {2000, 1000, 1024, 512}, {1000, 2000, 512, 1024}, {1024, 1024, 1024, 1024},
        {300, 200, 300, 200},    {3000, 1999, 1024, 682}, {1025, 1025, 1024, 1024},
        {1024, 1025, 1023, 1024}, {5000, 3, 1024, 1},     {1, 1, 1, 1},
    };
    for (const Row& r : rows) {
        int w = 0, h = 0;
        FitToBox(r.W, r.H, 1024, 1024, w, h);
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(r.OutW, r.OutH)) << r.W << "x" << r.H;
    }
}

TEST(PictureCacheNames, SizeUnderscoreSignedCrc)
{
    // The CRC is printed as a signed 32-bit number, so 0xFFFFFFFF reads -1. The size is 64 bits
    // wide: 3000000000 must not turn negative.
    EXPECT_EQ(PictureCacheName(9, 0xFFFFFFFFu), "9_-1");
    EXPECT_EQ(PictureCacheName(9, 123), "9_123");
    EXPECT_EQ(PictureCacheName(3000000000LL, 0x80000000u), "3000000000_-2147483648");

    testsupport::ScratchDir dir;
    const std::string saved = ProgramCacheDir;
    ProgramCacheDir = dir.Str() + "/";
    // 0xCBF43926 is 3421780262, and less 2 to the power 32 that is -873187034.
    EXPECT_EQ(PictureCacheName(9, 0xCBF43926u), "9_-873187034");  // "123456789"
    const std::vector<uint8_t> png = EncodePicture(3, 3, [](int x, int y) {
        return Bgra{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 9, 255};
    });
    testsupport::WriteBytes(dir / "check.png", png);
    // The checksum runs over the file's encoded bytes, not its pixels, so an entry can be named
    // without decoding the picture. It is computed here with zlib directly, apart from the code
    // under test.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data(), static_cast<uInt>(png.size())));
    EXPECT_EQ(PictureCacheEntry((dir / "check.png").string()),
              dir.Str() + "/images/" + PictureCacheName(static_cast<int64_t>(png.size()), crc));
    EXPECT_EQ(PictureCacheEntry((dir / "missing.png").string()), "");
    // Only pictures are checksummed: the text file has no entry.
    testsupport::WriteText(dir / "check.txt", "123456789");
    // The file exists and its checksum is known from above, so the empty answer comes from its
    // kind and not from a failed read.
    EXPECT_EQ(PictureCacheEntry((dir / "check.txt").string()), "");
    ProgramCacheDir = saved;
}

// ---------------------------------------------------------------------------
// NormalizeBitmap

namespace {

// Builds a bitmap of 1, 4 or 8 bits from a function that gives each pixel's palette index, with y
// counting from the bottom row. An index must fit the depth: at 4 bits a larger one would spill
// into the neighbouring pixel.
fipImage Palettized(int bpp, int width, int height, const std::vector<RGBQUAD>& palette,
                    const std::vector<BYTE>& transparency, const std::function<int(int, int)>& index)
{
    // FreeImage hands out zeroed pixels, which the 4-bit and 1-bit branches rely on, as they OR
    // their bits in.
    fipImage bitmap(FIT_BITMAP, static_cast<unsigned>(width), static_cast<unsigned>(height),
                    static_cast<unsigned>(bpp));
    RGBQUAD* pal = bitmap.getPalette();
    // The given palette may be longer than the depth allows, such as 256 greys for a 4-bit bitmap,
    // so the copy stops at whichever ends first.
    for (size_t i = 0; i < std::min<size_t>(palette.size(), bitmap.getColorsUsed()); ++i)
        pal[i] = palette[i];
    for (int y = 0; y < height; ++y) {
        BYTE* line = bitmap.getScanLine(static_cast<unsigned>(y));
        for (int x = 0; x < width; ++x) {
            const int v = index(x, y);
            // Packed pixels start at the high end of the byte: at 4 bits x = 0 takes the upper
            // half and x = 1 the lower; at 1 bit x = 9 is byte 1, mask 0x40.
            if (bpp == 8)
                line[x] = static_cast<BYTE>(v);
            else if (bpp == 4)
                line[x / 2] |= static_cast<BYTE>(v << (x % 2 ? 0 : 4));
            else if (v)
                line[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
    }
    // Without a table the bitmap stays opaque, which is a case of its own for NormalizeBitmap. The
    // cast serves the library's signature; FreeImage copies the table.
    if (!transparency.empty())
        bitmap.setTransparencyTable(const_cast<BYTE*>(transparency.data()),
                                    static_cast<int>(transparency.size()));
    return bitmap;
}

// For bitmaps of 24 or 32 bits; a 24-bit pixel has no fourth byte and reads as opaque. y counts
// from the bottom row.
Bgra PixelAt(fipImage& bitmap, int x, int y)
{
    const int bytes = static_cast<int>(bitmap.getBitsPerPixel() / 8);
    const BYTE* p = bitmap.getScanLine(static_cast<unsigned>(y)) + x * bytes;
    return {p[0], p[1], p[2], static_cast<uint8_t>(bytes == 4 ? p[3] : 255)};
}

// Sends the bitmap through a real file format and back, so that the palette and the transparency
// are those the decoder delivers, not those set by hand.
fipImage Reloaded(fipImage& bitmap, FREE_IMAGE_FORMAT format)
{
    std::vector<uint8_t> bytes = imagetest::Encode(bitmap, format);
    fipImage back;
    EXPECT_TRUE(DecodePicture(bytes.data(), bytes.size(), back));
    return back;
}

}  // namespace

// Index 0 is the transparent key; index 1 has the same colour and must turn transparent
// too; index 3 is half transparent in the table, which the key rule drops.
TEST(PictureNormalize, EightBitKeyColourBecomesAlpha)
{
    const std::vector<RGBQUAD> palette = {{30, 20, 10, 0}, {30, 20, 10, 0}, {50, 100, 200, 0}, {1, 2, 3, 0}};
    // The index repeats every four pixels and shifts by one a row, so each palette entry appears
    // in each row.
    auto index = [](int x, int y) { return (x + y) % 4; };
    // The table has one entry more than the palette given: its first fully transparent entry is
    // number 4, which no pixel uses. So nothing turns transparent, and the 128 of entry 3 is lost
    // as well.
    fipImage inMemory = Palettized(8, 12, 5, palette, {255, 255, 255, 128, 0}, index);
    // A table whose first fully transparent entry is index 0, written and read as a GIF.
    fipImage forGif = Palettized(8, 12, 5, palette, {0, 255, 255, 255}, index);
    fipImage gif = Reloaded(forGif, FIF_GIF);
    // Decoding alone must keep the 8 bits and the table; otherwise NormalizeBitmap would not be
    // tested on a keyed picture at all.
    ASSERT_EQ(gif.getBitsPerPixel(), 8u);
    ASSERT_TRUE(gif.isTransparent());

    struct Case {
        const char* Name;
        fipImage* Bitmap;
        int KeyIndex;  // palette entry that is the key; -1 when none is fully transparent
    };
    // 128 is not fully transparent, so this table names no key and entry 1 must keep its half
    // alpha.
    fipImage noKey = Palettized(8, 12, 5, palette, {255, 128, 255, 255}, index);
    // The cases hold pointers because NormalizeBitmap changes the bitmap in place.
    for (Case c : {Case{"entry 4 is the key (unused)", &inMemory, 4}, Case{"GIF", &gif, 0},
                   Case{"no fully transparent entry", &noKey, -1}}) {
        NormalizeBitmap(*c.Bitmap);
        ASSERT_EQ(c.Bitmap->getBitsPerPixel(), 32u) << c.Name;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 12; ++x) {
                const int i = index(x, y);
                const Bgra p = PixelAt(*c.Bitmap, x, y);
                // Colours are compared with alpha set to 0 on both sides, as the alpha has its own
                // check below. Transparent pixels must keep their colour too.
                EXPECT_EQ((Bgra{p[0], p[1], p[2], 0}), (Bgra{palette[i].rgbBlue, palette[i].rgbGreen, palette[i].rgbRed, 0})) << c.Name;
                uint8_t alpha = 255;
                // In row 0 of the GIF case, x = 0 (index 0) and x = 1 (index 1, same colour)
                // become clear, while x = 2 stays opaque: the key works by colour, not by index.
                if (c.KeyIndex == 0 && (i == 0 || i == 1))
                    alpha = 0;
                if (c.KeyIndex == -1 && i == 1)
                    alpha = 128;  // no key: the conversion's alpha stays
                EXPECT_EQ(p[3], alpha) << c.Name << " at " << x << "," << y << " index " << i;
            }
    }
}

TEST(PictureNormalize, OneBitAlphaFromEachPixelsBit)
{
    const std::vector<RGBQUAD> palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    auto bit = [](int x, int y) { return (x * 3 + y) % 5 < 2 ? 1 : 0; };
    // The table marks index 1 transparent; the rule takes the bit itself as the alpha.
    fipImage png = Palettized(1, 16, 4, palette, {255, 0}, bit);
    ASSERT_EQ(png.getBitsPerPixel(), 1u);
    // The table has to be there for this rule to apply: a 1-bit bitmap without one ends at 24
    // bits, as the depths test shows.
    ASSERT_TRUE(png.isTransparent());
    NormalizeBitmap(png);
    ASSERT_EQ(png.getBitsPerPixel(), 32u);
    // At x = 0, y = 0 the bit is 1 and the alpha 255, although the table says that index 1 is
    // transparent; at x = 1 the bit is 0 and the alpha 0.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(PixelAt(png, x, y)[3], bit(x, y) ? 255 : 0) << x << "," << y;
}

TEST(PictureNormalize, DepthsWithoutTransparency)
{
    const std::vector<RGBQUAD> grey = [] {
        std::vector<RGBQUAD> g(256);
        for (int i = 0; i < 256; ++i)
            g[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
        return g;
    }();
    struct Case {
        const char* Name;
        fipImage Bitmap;
        unsigned Bpp;
    };
    // Palette depths without a table go to 24 bits, while 24 and 32 stay as they are. The 32-bit
    // case has alpha 4 to show that a low alpha is neither dropped nor made opaque. The 8-bit
    // indices reach 6 x 30 + 2 = 182, inside a byte.
    std::vector<Case> cases;
    cases.push_back({"8-bit grey", Palettized(8, 7, 3, grey, {}, [](int x, int y) { return x * 30 + y; }), 24});
    cases.push_back({"4-bit", Palettized(4, 7, 3, grey, {}, [](int x, int) { return x; }), 24});
    cases.push_back({"1-bit", Palettized(1, 7, 3, {{0, 0, 0, 0}, {9, 9, 9, 0}}, {}, [](int x, int) { return x & 1; }), 24});
    cases.push_back({"24-bit", imagetest::MakeBitmap(7, 3, imagetest::Solid({1, 2, 3, 255}), 24), 24});
    cases.push_back({"32-bit", imagetest::MakeBitmap(7, 3, imagetest::Solid({1, 2, 3, 4}), 32), 32});
    for (Case& c : cases) {
        // A copy is taken because the call overwrites its argument, and the expected pixels are
        // read from the original.
        fipImage before(c.Bitmap);
        NormalizeBitmap(c.Bitmap);
        ASSERT_EQ(c.Bitmap.getBitsPerPixel(), c.Bpp) << c.Name;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x) {
                Bgra expected;
                // PixelAt cannot read bitmaps of 8 bits or fewer, so their expected colour is
                // looked up through the palette, and is opaque.
                if (before.getBitsPerPixel() <= 8) {
                    const RGBQUAD* pal = before.getPalette();
                    BYTE idx = 0;
                    before.getPixelIndex(static_cast<unsigned>(x), static_cast<unsigned>(y), &idx);
                    expected = {pal[idx].rgbBlue, pal[idx].rgbGreen, pal[idx].rgbRed, 255};
                } else {
                    expected = PixelAt(before, x, y);
                }
                EXPECT_EQ(PixelAt(c.Bitmap, x, y), expected) << c.Name << " at " << x << "," << y;
            }
    }
}

TEST(PictureNormalize, TightRowsForOddWidths)
{
    // 1023 x 3 is 3069 bytes, which FreeImage pads to 3072 in memory; BitmapPixels must leave
    // those 3 bytes out.
    fipImage bitmap = imagetest::MakeBitmap(1023, 2, [](int x, int y) {
        return Bgra{static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y), 255};
    }, 24);
    const TRawPicture raw = BitmapPixels(bitmap);
    ASSERT_EQ(raw.BytesPerPixel, 3);
    ASSERT_EQ(raw.Pixels.size(), 1023u * 2u * 3u);
    EXPECT_EQ(raw.Pixels[1023 * 3 + 0], 0);  // row 1 starts right after row 0
    EXPECT_EQ(raw.Pixels[1023 * 3 + 2], 1);
    // The last pixel of row 0 has x = 1022, stored as 254 in blue and 3 in green, so a row cut
    // short or shifted shows up here.
    EXPECT_EQ(raw.Pixels[1022 * 3 + 0], 1022 & 255);
    EXPECT_EQ(raw.Pixels[1022 * 3 + 1], 1022 >> 8);
}

// ---------------------------------------------------------------------------
// The picture cache

namespace {

// A slow gradient with the tag in red. At 2000 x 1000 both x / 8 and y / 4 end at 249, so no value
// wraps.
imagetest::PixelFn Wide(uint8_t tag)
{
    return [tag](int x, int y) {
        return Bgra{static_cast<uint8_t>(x / 8), static_cast<uint8_t>(y / 4), tag, 255};
    };
}

// Points the global cache folder into a scratch folder for each test and puts it back in TearDown,
// which runs even after a failed ASSERT. The test picture is larger than the 1024 box, so
// preparing it includes scaling.
class PictureCache : public testing::Test {
protected:
    void SetUp() override
    {
        FSaved = ProgramCacheDir;
        ProgramCacheDir = (FDir / "cache").string() + "/";
        FPicture = (FDir / "wide.png").string();
        testsupport::WriteBytes(FPicture, EncodePicture(2000, 1000, Wide(7), FIF_PNG, 24));
    }
    void TearDown() override { ProgramCacheDir = FSaved; }

    // Answers the decodes the call needed.
    uint64_t Prepare(const std::string& file, TRawPicture& out, bool expect = true)
    {
        // The counter keeps running across tests, so the difference over this one call is what
        // counts: 1 for a decode, 0 when the cache answered.
        const uint64_t before = ImageDecodeCount();
        EXPECT_EQ(PreparePictureFile(file, 1024, 1024, out), expect) << file;
        return ImageDecodeCount() - before;
    }

    size_t Entries() const
    {
        const fs::path images = FDir / "cache" / "images";
        // The folder may not exist while nothing has been stored; that counts as no entries, where
        // the directory iterator would throw.
        if (!fs::exists(images))
            return 0;
        return static_cast<size_t>(std::distance(fs::directory_iterator(images), fs::directory_iterator()));
    }

    testsupport::ScratchDir FDir;
    std::string FSaved;
    std::string FPicture;
};

}  // namespace

TEST_F(PictureCache, ColdDecodesWarmReadsTheEntry)
{
    TRawPicture cold;
    // 2000 x 1000 fits the box at 1024 x 512 and stays at 3 bytes a pixel, as it has no alpha.
    EXPECT_EQ(Prepare(FPicture, cold), 1u);
    EXPECT_EQ(cold.Width, 1024);
    EXPECT_EQ(cold.Height, 512);
    EXPECT_EQ(cold.BytesPerPixel, 3);

    // The entry: one gzip member of width, height, bytes per pixel and the pixels.
    const std::string entry = PictureCacheEntry(FPicture);
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_EQ(fs::path(entry).parent_path(), FDir / "cache" / "images");
    // Held as a TStream pointer because UnpackStream takes it in that type; the cast below reaches
    // the file loading of the memory stream.
    std::unique_ptr<TStream> packed = std::make_unique<TMemoryStream>();
    static_cast<TMemoryStream&>(*packed).LoadFromFile(entry);
    std::unique_ptr<TMemoryStream> payload = UnpackStream(packed, 64 << 20);
    // Three 32-bit numbers make 12 bytes, and the pixels 1024 x 512 x 3 = 1,572,864, so the
    // payload is 1,572,876 bytes with no padding or trailer of its own.
    ASSERT_EQ(payload->Size(), static_cast<int64_t>(12 + cold.Pixels.size()));
    EXPECT_EQ(payload->ReadValue<uint32_t>(), 1024u);
    EXPECT_EQ(payload->ReadValue<uint32_t>(), 512u);
    EXPECT_EQ(payload->ReadValue<uint32_t>(), 3u);
    EXPECT_TRUE(std::equal(cold.Pixels.begin(), cold.Pixels.end(), payload->Memory() + 12));

    TRawPicture warm;
    EXPECT_EQ(Prepare(FPicture, warm), 0u);
    EXPECT_EQ(warm.Pixels, cold.Pixels);

    // Same content under another name shares the entry.
    const std::string copy = (FDir / "copy-of-wide.png").string();
    // The name is built from size and checksum alone, so the copy finds the first file's entry
    // without a decode.
    fs::copy_file(FPicture, copy);
    TRawPicture shared;
    EXPECT_EQ(Prepare(copy, shared), 0u);
    EXPECT_EQ(Entries(), 1u);

    // One changed pixel: another CRC-32, another entry.
    testsupport::WriteBytes(FPicture, EncodePicture(2000, 1000, [](int x, int y) {
        return x == 5 && y == 5 ? Bgra{1, 1, 1, 255} : Wide(7)(x, y);
    }, FIF_PNG, 24));
    TRawPicture changed;
    EXPECT_EQ(Prepare(FPicture, changed), 1u);
    // The entry of the old content stays beside the new one; storing a picture does not remove it.
    EXPECT_EQ(Entries(), 2u);
}

TEST_F(PictureCache, MissingOrUndecodableFilesGiveNothing)
{
    testsupport::WriteText(FDir / "notes.png", "this is not a picture");
    TRawPicture out;
    // Prepare checks that the call fails; the number of decodes it returns is left unchecked here.
    Prepare((FDir / "notes.png").string(), out, false);
    Prepare((FDir / "absent.png").string(), out, false);
    Prepare(FDir.Str(), out, false);  // a folder
    EXPECT_EQ(Entries(), 0u);
}

// The file dialog's preview: upright, fitted to the box both ways, and no entry that a
// background of the same file would later take for its own.
TEST_F(PictureCache, PreviewIsUprightFittedAndWritesNoEntry)
{
    // Red top half over a blue bottom half (y counts from the bottom row).
    const auto redOverBlue = [](int height) {
        // FreeImage counts rows from the bottom, so the rows from height / 2 up are the top half.
        return [height](int, int y) { return y >= height / 2 ? Bgra{0, 0, 255, 255} : Bgra{255, 0, 0, 255}; };
    };
    struct Row {
        int W, H, Bpp;
    };
    // One picture is scaled down and two are scaled up: 8 x 4 becomes 160 x 80. Unlike FitToBox,
    // the preview does enlarge.
    for (const Row r : {Row{2000, 1000, 24}, Row{8, 4, 32}, Row{4, 8, 24}}) {
        SCOPED_TRACE(testing::Message() << r.W << "x" << r.H << "x" << r.Bpp);
        const std::string file = (FDir / "preview.png").string();
        testsupport::WriteBytes(file, EncodePicture(r.W, r.H, redOverBlue(r.H), FIF_PNG, r.Bpp));
        const QImage preview = PicturePreview(file, 160, 160);
        ASSERT_FALSE(preview.isNull());
        EXPECT_EQ(preview.size(), r.W > r.H ? QSize(160, 80) : QSize(80, 160));
        const int x = preview.width() / 2;
        // QImage counts rows from the top, so y = 2 must be red. Both samples keep away from the
        // middle, where scaling blends the two colours.
        EXPECT_EQ(preview.pixelColor(x, 2), QColor(255, 0, 0));
        EXPECT_EQ(preview.pixelColor(x, preview.height() - 3), QColor(0, 0, 255));
    }
    // An entry's name says nothing about the box it was fitted to, so a stored preview of 160
    // pixels would be served to a later request for a 1024 background.
    EXPECT_EQ(Entries(), 0u);
}

TEST_F(PictureCache, PreviewOfABadFileIsEmptyAndCheap)
{
    // The header is well formed but claims 900 million pixels, so this is refused for its size,
    // while the text file fails as a picture and the third name does not exist.
    testsupport::WriteBytes(FDir / "claiming.png", imagetest::PngClaiming(30000, 30000));
    testsupport::WriteText(FDir / "notes.png", "this is not a picture");
    for (const char* name : {"claiming.png", "notes.png", "absent.png"})
        EXPECT_TRUE(PicturePreview((FDir / name).string(), 160, 160).isNull()) << name;
    EXPECT_TRUE(PicturePreview(FDir.Str(), 160, 160).isNull());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the peak of the whole process in KiB, so earlier tests count as well.
    EXPECT_LT(usage.ru_maxrss / 1024, 1024) << "MiB at the most";
}

TEST_F(PictureCache, DamagedEntriesAreRebuilt)
{
    // Packs a payload with a chosen header into a sound gzip member. The gzip checks then pass,
    // and it is left to the reader's own checks of the header to reject the entry.
    auto gzipOf = [](const std::vector<uint32_t>& header, size_t pixelBytes) {
        TMemoryStream payload;
        for (uint32_t v : header)
            payload.WriteValue<uint32_t>(v);
        std::vector<uint8_t> pixels(pixelBytes, 0x33);
        payload.WriteBuffer(pixels.data(), pixels.size());
        // Packing starts at the current position, so the payload is rewound first.
        payload.SetPosition(0);
        TMemoryStream packed;
        PackStream(payload, packed);
        return packed.Data();
    };
    struct Case {
        const char* Name;
        std::function<std::vector<uint8_t>(std::vector<uint8_t> good)> Damage;
    };
    // A gzip member ends with 4 bytes of CRC and 4 of length, so size - 6 hits the CRC and size -
    // 1 the length. Height 513 claims 3072 bytes more than are there; 2 x 2 x 3 claims 12 of
    // 1,572,864. Five bytes per pixel and zero width agree with their pixel bytes, 20 and 0, so
    // the values themselves must be refused. The huge claim multiplies past 64 bits, and the cut
    // header has 4 of its 12 bytes.
    const std::vector<Case> cases = {
        {"not gzip", [](std::vector<uint8_t>) { return std::vector<uint8_t>{'j', 'u', 'n', 'k'}; }},
        {"empty file", [](std::vector<uint8_t>) { return std::vector<uint8_t>{}; }},
        {"trailer CRC", [](std::vector<uint8_t> g) { g[g.size() - 6] ^= 0x40; return g; }},
        {"trailer length", [](std::vector<uint8_t> g) { g[g.size() - 1] ^= 0x01; return g; }},
        {"cut short", [](std::vector<uint8_t> g) { g.resize(g.size() - 100); return g; }},
        {"more pixels claimed", [&](std::vector<uint8_t>) { return gzipOf({1024, 513, 3}, 1024 * 512 * 3); }},
        {"fewer pixels claimed", [&](std::vector<uint8_t>) { return gzipOf({2, 2, 3}, 1024 * 512 * 3); }},
        {"five bytes per pixel", [&](std::vector<uint8_t>) { return gzipOf({2, 2, 5}, 20); }},
        {"zero width", [&](std::vector<uint8_t>) { return gzipOf({0, 2, 3}, 0); }},
        {"huge claim", [&](std::vector<uint8_t>) { return gzipOf({0xFFFFFFFFu, 0xFFFFFFFFu, 4}, 16); }},
        {"header cut", [&](std::vector<uint8_t>) { return gzipOf({7}, 0); }},
    };
    TRawPicture cold;
    // The first call writes the entry whose bytes the cases then damage, each starting from the
    // same good copy.
    Prepare(FPicture, cold);
    const std::string entry = PictureCacheEntry(FPicture);
    const std::vector<uint8_t> good = testsupport::ReadBytes(entry);
    for (const Case& c : cases) {
        testsupport::WriteBytes(entry, c.Damage(good));
        TRawPicture again;
        // One decode shows that the damage was noticed and the source picture used again; a count
        // of 0 would mean the bad entry was believed.
        EXPECT_EQ(Prepare(FPicture, again), 1u) << c.Name;
        EXPECT_EQ(again.Pixels, cold.Pixels) << c.Name;
        TRawPicture reread;
        // Reads the file itself, since the picture returned above could be right while the damaged
        // entry still lay on disk.
        EXPECT_TRUE(ReadCachedPicture(entry, reread)) << c.Name << ": entry written anew";
        EXPECT_EQ(reread.Pixels, cold.Pixels) << c.Name;
    }
}

TEST_F(PictureCache, UnwritableCacheFolderIsSkippedWithOneLine)
{
    // The cache path leads through a regular file, so no folder can be made under it. Unlike a
    // folder without write permission, this also fails for a root user.
    testsupport::WriteText(FDir / "blocked", "x");
    ProgramCacheDir = (FDir / "blocked").string() + "/";
    testing::internal::CaptureStderr();
    TRawPicture out;
    const uint64_t decoded = Prepare(FPicture, out);
    const std::string err = testing::internal::GetCapturedStderr();
    // Failing to store the result must not lose it: the picture is decoded and returned as usual.
    EXPECT_EQ(decoded, 1u);
    EXPECT_EQ(out.Width, 1024);
    // Exactly one line on stderr, neither silence nor one message for each step that failed.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// ---------------------------------------------------------------------------
// Real uploads, read back from the texture

namespace {

// Gives each test its own OpenGL context on an offscreen surface. If none can be made, the ASSERT
// in SetUp fails the test and its body does not run.
class PictureGL : public testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before a surface or context is created.
        testsupport::EnsureApplication();
        QSurfaceFormat format;
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        FSurface = std::make_unique<QOffscreenSurface>();
        FSurface->setFormat(format);
        FSurface->create();
        FContext = std::make_unique<QOpenGLContext>();
        FContext->setFormat(format);
        ASSERT_TRUE(FContext->create() && FContext->makeCurrent(FSurface.get())) << "no OpenGL context";
        // With the default alignment of 4, GL would take rows of 1023 x 3 = 3069 bytes as 3072 and
        // shift each following row. Unpack governs uploads and pack governs ReadBack, and both
        // sides use tight rows.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stopped early, before a context was made.
        if (FContext)
            FContext->doneCurrent();
    }

    std::vector<uint8_t> ReadBack(const TKVS_Image& image)
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(image.Width) * image.Height * (image.Bpp / 8));
        // glGetTexImage reads whichever texture is bound. The image stays bound afterwards, and
        // the wrap query in the upload test relies on that.
        image.Bind();
        glGetTexImage(GL_TEXTURE_2D, 0, image.Bpp == 24 ? GL_BGR : GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // Declared before the context so that it is destroyed after it: the context goes first, then
    // the surface it was current on.
    std::unique_ptr<QOffscreenSurface> FSurface;
    std::unique_ptr<QOpenGLContext> FContext;
};

}  // namespace

TEST_F(PictureGL, UploadsStandUprightWithoutSkew)
{
    // 1023 x 3 x 3 bytes: rows that are not a multiple of 4 bytes long.
    fipImage odd = imagetest::MakeBitmap(1023, 3, [](int x, int y) {
        return Bgra{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 50 + 1), static_cast<uint8_t>(x >> 2), 255};
    }, 24);
    const TRawPicture expected = BitmapPixels(odd);
    std::unique_ptr<TKVS_Image> image = ImageFromBitmap(odd, GL_NEAREST, GL_NEAREST, false, GL_REPEAT, GL_REPEAT);
    ASSERT_NE(image->TexName, 0u);
    EXPECT_EQ(image->Width, 1023);
    EXPECT_EQ(image->Height, 3);
    EXPECT_EQ(image->Bpp, 24);
    // GL and FreeImage both start with the bottom row, so equal bytes mean that the rows are
    // neither flipped nor skewed.
    EXPECT_EQ(ReadBack(*image), expected.Pixels);
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_REPEAT);

    // A keyed 8-bit picture arrives as 32 bits with its alpha.
    fipImage keyed = Palettized(8, 4, 2, {{9, 9, 9, 0}, {200, 0, 0, 0}}, {0, 255}, [](int x, int) { return x & 1; });
    std::unique_ptr<TKVS_Image> alpha = ImageFromBitmap(keyed, GL_LINEAR, GL_LINEAR, false, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    ASSERT_EQ(alpha->Bpp, 32);
    const std::vector<uint8_t> back = ReadBack(*alpha);
    // Pixel 0 uses index 0, transparent in the table, so its alpha (byte 3) is 0. Pixel 1 starts
    // at byte 4 with blue 200 and ends at byte 7 with alpha 255.
    EXPECT_EQ(back[3], 0);
    EXPECT_EQ(back[7], 255);
    EXPECT_EQ(back[4], 200);
}

TEST_F(PictureGL, LoadImageFileFitsAndCaches)
{
    testsupport::ScratchDir dir;
    const std::string saved = ProgramCacheDir;
    ProgramCacheDir = dir.Str() + "/cache/";
    const std::string file = (dir / "tall.bmp").string();
    testsupport::WriteBytes(file, EncodePicture(600, 1500, Wide(3), FIF_BMP, 24));

    std::unique_ptr<TKVS_Image> cold = LoadImageFile(file, 1024, 1024, GL_LINEAR, GL_LINEAR, false, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    ASSERT_TRUE(cold);
    // 600 x 1024 / 1500 is 409.6, cut down to 409.
    EXPECT_EQ(std::make_tuple(cold->Width, cold->Height, cold->Bpp), std::make_tuple(409, 1024, 24));
    const uint64_t before = ImageDecodeCount();
    // This call is given no box: it takes the picture as the first load stored it, so it depends
    // on that load having run with the same cache folder.
    std::unique_ptr<TKVS_Image> warm = LoadCachedImage(file, GL_LINEAR, GL_LINEAR, false, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    ASSERT_TRUE(warm);
    EXPECT_EQ(ImageDecodeCount(), before);
    EXPECT_EQ(ReadBack(*warm), ReadBack(*cold));
    // A missing file gives a null pointer here, where a refused archive picture gives an object
    // without a texture.
    EXPECT_FALSE(LoadImageFile((dir / "none.png").string(), 1024, 1024, GL_LINEAR, GL_LINEAR, false, GL_REPEAT, GL_REPEAT));
    ProgramCacheDir = saved;
}

TEST_F(PictureGL, ArchivePictureClaimingTooMuchIsAnEmptyTexture)
{
    testsupport::ScratchDir dir;
    const std::string page = "assets/kelvaro/textures/font/unicode_page_00.png";
    const std::string logo = "assets/kelvaro/textures/gui/title/kelvaro.png";
    imagetest::WriteZip(dir / "game.jar", {{page, imagetest::PngClaiming(30000, 30000)},
                                           {logo, EncodePicture(4, 4, Wide(1))}});
    // The loader works through the global file system and pack index, so both are set up for this
    // test. Index 0 is the one archive added.
    FileSystem = std::make_unique<TKVS3_Filesystem>();
    FileSystem->AddArchive((dir / "game.jar").string());
    const int32_t savedPack = CurrTexturePackIndex;
    CurrTexturePackIndex = 0;
    std::unique_ptr<TKVS_Image> claiming = LoadArchiveImage(page, GL_NEAREST, GL_NEAREST, false, GL_REPEAT, GL_REPEAT);
    ASSERT_NE(claiming, nullptr);
    // The result is an object with texture name 0 and no size, not a null pointer, so a caller can
    // hold it like any other image.
    EXPECT_EQ(claiming->TexName, 0u);
    EXPECT_EQ(claiming->Width, 0);
    // A refusal must not spoil the archive for the next picture read from it.
    std::unique_ptr<TKVS_Image> fine = LoadArchiveImage(logo, GL_NEAREST, GL_NEAREST, false, GL_REPEAT, GL_REPEAT);
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(fine->Width, 4);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss / 1024, 1024) << "MiB at the most";
    // Lets go of the archive before the scratch folder it lies in is removed at the end of the
    // test.
    FileSystem.reset();
    CurrTexturePackIndex = savedPack;
}
