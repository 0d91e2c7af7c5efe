// The picture gate: only PNG, JPEG, BMP and GIF, recognised from their contents, reach
// a decoder; formats whose FreeImage loader has memory faults never do, whatever their
// name. Formats decoded through Qt give FreeImage's own bitmap for well-formed files.
#include <FreeImagePlus.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>

#include "assets/ImageTestPictures.h"
#include "assets/KVS3_Image.h"
#include "assets/PictureFormats.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/Stream.h"
#include "support/FileAccess.h"
#include "support/TestSupport.h"

using imagetest::Bgra;
using imagetest::ColourTable;
using imagetest::EncodePicture;
using imagetest::GifFrame;
using imagetest::GifLzwBomb;
using imagetest::MakeGif;
using imagetest::Pattern;
using imagetest::Put16;
using imagetest::Put32;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Well-formed pictures of the formats that go through Qt, or reach FreeImage with their
// text left out, compared with FreeImage's own loader on the whole file: the same
// bitmap, and the same bytes after normalising and after the 32-bit conversion the
// dialog's pictures get.

struct SameCase {
    const char* Name;
    std::function<Bytes()> Make;
    FREE_IMAGE_FORMAT Format;
};
void PrintTo(const SameCase& c, std::ostream* os) { *os << c.Name; }

fipImage FreeImageOwn(const Bytes& bytes, FREE_IMAGE_FORMAT format)
{
    fipMemoryIO memory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    fipImage picture;
    EXPECT_TRUE(picture.loadFromMemory(format, memory));
    return picture;
}

void ExpectSameBitmap(fipImage& a, fipImage& b, const char* stage)
{
    ASSERT_EQ(a.getWidth(), b.getWidth()) << stage;
    ASSERT_EQ(a.getHeight(), b.getHeight()) << stage;
    ASSERT_EQ(a.getBitsPerPixel(), b.getBitsPerPixel()) << stage;
    ASSERT_EQ(a.isTransparent(), b.isTransparent()) << stage;
    const unsigned bpp = a.getBitsPerPixel();
    if (bpp <= 8) {
        const unsigned colours = 1u << bpp;
        for (unsigned i = 0; i < colours; ++i) {
            const RGBQUAD pa = a.getPalette()[i];
            const RGBQUAD pb = b.getPalette()[i];
            EXPECT_EQ(std::make_tuple(pa.rgbRed, pa.rgbGreen, pa.rgbBlue), std::make_tuple(pb.rgbRed, pb.rgbGreen, pb.rgbBlue))
                << stage << " palette entry " << i;
        }
        ASSERT_EQ(a.getTransparencyCount(), b.getTransparencyCount()) << stage;
        for (unsigned i = 0; i < a.getTransparencyCount(); ++i)
            EXPECT_EQ(a.getTransparencyTable()[i], b.getTransparencyTable()[i]) << stage << " transparency " << i;
    }
    const size_t rowBits = static_cast<size_t>(a.getWidth()) * bpp;
    for (unsigned y = 0; y < a.getHeight(); ++y) {
        const BYTE* ra = a.getScanLine(y);
        const BYTE* rb = b.getScanLine(y);
        ASSERT_EQ(0, std::memcmp(ra, rb, rowBits / 8)) << stage << " row " << y;
        if (rowBits % 8) {
            const BYTE mask = static_cast<BYTE>(0xFF << (8 - rowBits % 8));
            ASSERT_EQ(ra[rowBits / 8] & mask, rb[rowBits / 8] & mask) << stage << " row " << y;
        }
    }
}

class GatedPicture : public testing::TestWithParam<SameCase> {};

TEST_P(GatedPicture, IsFreeImagesOwnBitmap)
{
    const Bytes bytes = GetParam().Make();
    ASSERT_FALSE(bytes.empty());
    fipImage own = FreeImageOwn(bytes, GetParam().Format);
    fipImage gated;
    ASSERT_TRUE(DecodePicture(bytes.data(), bytes.size(), gated));
    ExpectSameBitmap(own, gated, "decoded");

    fipImage own32(own), gated32(gated);
    ASSERT_TRUE(own32.convertTo32Bits());
    ASSERT_TRUE(gated32.convertTo32Bits());
    ExpectSameBitmap(own32, gated32, "32 bits");

    NormalizeBitmap(own);
    NormalizeBitmap(gated);
    ExpectSameBitmap(own, gated, "normalised");
}

Bytes FreeImageEncoded(int width, int height, int bpp, FREE_IMAGE_FORMAT format, int flags)
{
    fipImage bitmap = imagetest::MakeBitmap(width, height, [](int x, int y) {
        return Bgra{static_cast<uint8_t>(x * 17 + y), static_cast<uint8_t>(y * 23), static_cast<uint8_t>(x * y * 5), 255};
    }, 24);
    if (bpp == 8)
        bitmap.convertToGrayscale();
    return imagetest::Encode(bitmap, format, flags);
}

// A four-component (CMYK) JPEG, which both readers turn into RGB.
Bytes CmykJpeg()
{
    fipImage bitmap = imagetest::MakeBitmap(13, 9, [](int x, int y) {
        return Bgra{static_cast<uint8_t>(x * 19), static_cast<uint8_t>(y * 31), static_cast<uint8_t>(x * y), static_cast<uint8_t>(200 - x * 5)};
    });
    FreeImage_GetICCProfile(bitmap)->flags |= FIICC_COLOR_IS_CMYK;
    return imagetest::Encode(bitmap, FIF_JPEG, JPEG_CMYK);
}

// The same JPEG with Exif, colour profile and comment segments after its start.
Bytes WithMetadata(Bytes jpeg)
{
    const auto segment = [](uint8_t marker, const Bytes& body) {
        Bytes s = {0xFF, marker, static_cast<uint8_t>((body.size() + 2) >> 8), static_cast<uint8_t>(body.size() + 2)};
        s.insert(s.end(), body.begin(), body.end());
        return s;
    };
    Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    Bytes icc = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    icc.resize(icc.size() + 128);
    Bytes all = segment(0xE1, exif);
    const Bytes more[] = {segment(0xE2, icc), segment(0xFE, {'h', 'i'})};
    for (const Bytes& m : more)
        all.insert(all.end(), m.begin(), m.end());
    jpeg.insert(jpeg.begin() + 2, all.begin(), all.end());
    return jpeg;
}

Bytes PngChunk(const char* type, const Bytes& body)
{
    Bytes c;
    for (int shift = 24; shift >= 0; shift -= 8)
        c.push_back(static_cast<uint8_t>(body.size() >> shift));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), body.begin(), body.end());
    const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, reinterpret_cast<const Bytef*>(type), 4),
                                                     body.data(), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8)
        c.push_back(static_cast<uint8_t>(crc >> shift));
    return c;
}

// The PNG with the chunks inserted right after its header chunk.
Bytes PngWith(Bytes png, const std::vector<Bytes>& chunks)
{
    Bytes all;
    for (const Bytes& c : chunks)
        all.insert(all.end(), c.begin(), c.end());
    png.insert(png.begin() + 33, all.begin(), all.end());
    return png;
}

Bytes Compressed(const Bytes& raw)
{
    uLongf length = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(length);
    compress2(out.data(), &length, raw.data(), static_cast<uLong>(raw.size()), 9);
    out.resize(length);
    return out;
}

Bytes TextChunks()
{
    Bytes z = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const Bytes packed = Compressed(Bytes(1000, 'x'));
    z.insert(z.end(), packed.begin(), packed.end());
    return PngWith(EncodePicture(9, 5, [](int x, int y) {
        return Bgra{static_cast<uint8_t>(x * 20), static_cast<uint8_t>(y * 50), 90, static_cast<uint8_t>(x * 25)};
    }), {PngChunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'a'}), PngChunk("zTXt", z),
         PngChunk("iTXt", {'X', 'M', 'L', 0, 0, 0, 0, 0, '<', 'x', '/', '>'}),
         PngChunk("gAMA", {0, 0, 0xB1, 0x8F})});
}

INSTANTIATE_TEST_SUITE_P(
    Formats, GatedPicture,
    testing::Values(
        SameCase{"JpegColour", [] { return FreeImageEncoded(37, 21, 24, FIF_JPEG, JPEG_QUALITYGOOD); }, FIF_JPEG},
        SameCase{"JpegGrey", [] { return FreeImageEncoded(16, 16, 8, FIF_JPEG, 0); }, FIF_JPEG},
        SameCase{"JpegProgressive420", [] { return FreeImageEncoded(40, 24, 24, FIF_JPEG, JPEG_PROGRESSIVE | JPEG_SUBSAMPLING_420); }, FIF_JPEG},
        SameCase{"Jpeg411", [] { return FreeImageEncoded(33, 17, 24, FIF_JPEG, JPEG_SUBSAMPLING_411); }, FIF_JPEG},
        SameCase{"Jpeg444Optimised", [] { return FreeImageEncoded(16, 9, 24, FIF_JPEG, JPEG_SUBSAMPLING_444 | JPEG_OPTIMIZE); }, FIF_JPEG},
        SameCase{"JpegCmyk", CmykJpeg, FIF_JPEG},
        SameCase{"JpegWithMetadata", [] { return WithMetadata(FreeImageEncoded(16, 16, 24, FIF_JPEG, 0)); }, FIF_JPEG},
        SameCase{"Gif8Bit", [] { return MakeGif(19, 11, 8, {GifFrame{0, 0, 19, 11, Pattern(19, 11, 200)}}); }, FIF_GIF},
        SameCase{"Gif4BitInterlaced", [] {
                     GifFrame f{0, 0, 13, 19, Pattern(13, 19, 16)};
                     f.Interlaced = true;
                     return MakeGif(13, 19, 4, {f});
                 }, FIF_GIF},
        SameCase{"Gif1BitTransparentOne", [] {
                     GifFrame f{0, 0, 16, 4, Pattern(16, 4, 2)};
                     f.Transparent = 1;
                     return MakeGif(16, 4, 1, {f});
                 }, FIF_GIF},
        SameCase{"GifKeyColourTwiceInTable", [] {
                     // Entries 2 and 5 share a colour; 2 is the transparent one.
                     Bytes table = ColourTable(3, 0);
                     std::copy(table.begin() + 6, table.begin() + 9, table.begin() + 15);
                     GifFrame f{0, 0, 8, 8, Pattern(8, 8, 8)};
                     f.Transparent = 2;
                     return MakeGif(8, 8, 3, {f}, table);
                 }, FIF_GIF},
        SameCase{"GifOffsetFrameLocalTable", [] {
                     GifFrame f{3, 2, 10, 7, Pattern(10, 7, 32)};
                     f.LocalTableBits = 5;
                     f.Transparent = 4;
                     return MakeGif(16, 16, 2, {f, GifFrame{0, 0, 16, 16, Pattern(16, 16, 4)}});
                 }, FIF_GIF},
        SameCase{"GifWithoutColourTable", [] { return MakeGif(9, 9, 0, {GifFrame{0, 0, 9, 9, Pattern(9, 9, 256)}}); }, FIF_GIF},
        SameCase{"PngWithTextAndGamma", TextChunks, FIF_PNG}),
    [](const auto& p) { return std::string(p.param.Name); });

// ---------------------------------------------------------------------------
// Formats that are not decoded at all, whatever the file is called: each of these
// reached a FreeImage loader with a memory fault before.

// Inputs that faulted FreeImage's own loaders, found by fuzzing them: kept beside the
// picture fuzzer's corpus, which runs them as a regression test too.
Bytes KeptBadPicture(const std::string& name)
{
    return testsupport::ReadBytes(testsupport::SourceDir() / "tests/fuzz/corpus/pictures" / name);
}

Bytes SunRaster(uint32_t width, uint32_t height, uint32_t type, size_t size)
{
    Bytes b;
    for (uint32_t v : {0x59A66A95u, width, height, 8u, width * height, type, 1u, 768u})
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(static_cast<uint8_t>(v >> shift));
    b.resize(size, 0x80);
    return b;
}

struct RefusedCase {
    const char* Name;
    std::function<Bytes()> Make;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.Name; }

class RefusedPicture : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPicture, NeverReachesADecoder)
{
    const Bytes bytes = GetParam().Make();
    uint32_t w = 0, h = 0, bpp = 0;
    EXPECT_FALSE(PictureHeaderSize(bytes.data(), bytes.size(), w, h, bpp));
    fipImage picture;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(DecodePicture(bytes.data(), bytes.size(), picture));
    EXPECT_FALSE(picture.isValid());
    // The 1 x 16,777,223 raster took more than a minute in its decoder.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));

    // As a block texture named like a PNG: its tile stays clear, the next one packs.
    TKVS_PackedImage atlas;
    const std::vector<Bytes> items = {bytes, EncodePicture(16, 16, imagetest::Solid({0, 255, 0, 255}))};
    atlas.PackItems(2, [&items](int32_t i, TMemoryStream& s) {
        s.WriteBuffer(items[static_cast<size_t>(i)].data(), items[static_cast<size_t>(i)].size());
        s.SetPosition(0);
        return true;
    });
    ASSERT_EQ(atlas.SizePx, 40);
    EXPECT_EQ(atlas.Pixels[(10 * 40 + 10) * 4 + 3], 0);
    EXPECT_EQ(atlas.Pixels[(10 * 40 + 30) * 4 + 1], 255);

    // As a picture background "picture.png": nothing, and no cache entry.
    testsupport::ScratchDir dir;
    const std::string saved = ProgramCacheDir;
    ProgramCacheDir = dir.Str() + "/cache/";
    testsupport::WriteBytes(dir / "picture.png", bytes);
    TRawPicture raw;
    EXPECT_FALSE(PreparePictureFile((dir / "picture.png").string(), 1024, 1024, raw));
    EXPECT_EQ(PictureCacheEntry((dir / "picture.png").string()), "");
    EXPECT_FALSE(fs::exists(dir / "cache" / "images"));
    ProgramCacheDir = saved;
}

INSTANTIATE_TEST_SUITE_P(
    KnownBad, RefusedPicture,
    testing::Values(RefusedCase{"IcoTaking6GiB", [] { return KeptBadPicture("known_bad_ico_6gib"); }},
                    RefusedCase{"TgaRleHanging", [] { return KeptBadPicture("known_bad_tga_hang"); }},
                    RefusedCase{"TgaOverflowingItsHeap", [] { return KeptBadPicture("known_bad_tga_overflow"); }},
                    RefusedCase{"PsdSegfaulting", [] { return KeptBadPicture("known_bad_psd_segfault"); }},
                    RefusedCase{"SunRaster", [] { return SunRaster(64, 64, 2, 283); }},
                    RefusedCase{"SunRasterOneByMillions", [] { return SunRaster(1, 16777223, 1, 32); }},
                    RefusedCase{"KoalaByName", [] { Bytes b(10003, 7); b[0] = 0x00; b[1] = 0x60; return b; }},
                    RefusedCase{"PcxLike", [] { Bytes b(200, 0); b[0] = 10; b[1] = 5; b[2] = 1; b[3] = 8; return b; }},
                    RefusedCase{"Empty", [] { return Bytes{}; }},
                    RefusedCase{"PngSignatureAlone", [] { return Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }}),
    [](const auto& p) { return std::string(p.param.Name); });

// Headers of the four formats that are damaged or ask for what the decoders are not
// given are refused before decoding, too.
TEST(PictureGate, RefusesHeadersTheDecodersAreNotGiven)
{
    const Bytes jpeg = FreeImageEncoded(16, 16, 24, FIF_JPEG, 0);
    uint32_t w = 0, h = 0, bpp = 0;
    ASSERT_TRUE(PictureHeaderSize(jpeg.data(), jpeg.size(), w, h, bpp));
    EXPECT_EQ(std::make_tuple(w, h, bpp), std::make_tuple(16u, 16u, 24u));
    // Find the frame header and make it 12-bit, then of 10 components.
    size_t sof = 2;
    while (sof + 4 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0))
        sof += 2 + (jpeg[sof + 2] << 8 | jpeg[sof + 3]);
    ASSERT_LT(sof + 9, jpeg.size());
    Bytes twelveBit = jpeg;
    twelveBit[sof + 4] = 12;
    Bytes tenComponents = jpeg;
    tenComponents[sof + 9] = 10;
    Bytes lossless = jpeg;
    lossless[sof + 1] = 0xC3;
    for (const Bytes* bad : {&twelveBit, &tenComponents, &lossless}) {
        fipImage picture;
        EXPECT_FALSE(PictureHeaderSize(bad->data(), bad->size(), w, h, bpp));
        EXPECT_FALSE(DecodePicture(bad->data(), bad->size(), picture));
    }
    // A BMP with an embedded PNG.
    Bytes bmp = EncodePicture(4, 4, imagetest::Solid({1, 2, 3, 255}), FIF_BMP, 24);
    bmp[30] = 5;
    EXPECT_FALSE(PictureHeaderSize(bmp.data(), bmp.size(), w, h, bpp));
    // A 16-bit BMP of bit fields that ends inside its masks: FreeImage took the missing
    // ones from whatever its stack held (valgrind saw it).
    Bytes fields = {'B', 'M'};
    for (uint32_t v : {0u, 0u, 14u + 40 + 12, 40u, 8u, 4u})
        Put32(fields, v);
    Put16(fields, 1);
    Put16(fields, 16);
    for (uint32_t v : {3u, 64u, 0u, 0u, 0u, 0u, 0xF800u})
        Put32(fields, v);
    Put16(fields, 0x07E0);
    EXPECT_FALSE(PictureHeaderSize(fields.data(), fields.size(), w, h, bpp));
    fipImage cut;
    EXPECT_FALSE(DecodePicture(fields.data(), fields.size(), cut));
    fields.resize(fields.size() - 2);
    Put32(fields, 0x07E0);
    Put32(fields, 0x001F);
    fields.resize(fields.size() + 64, 0x5A);
    EXPECT_TRUE(DecodePicture(fields.data(), fields.size(), cut));
}

// A progressive JPEG passes over the whole picture once per scan: a few kilobytes of
// empty scans would make a large picture decode for minutes.
TEST(PictureGate, JpegScansAreBounded)
{
    const Bytes jpeg = FreeImageEncoded(64, 64, 24, FIF_JPEG, JPEG_PROGRESSIVE);
    EXPECT_GE(JpegScanCount(jpeg.data(), jpeg.size()), 6u);
    EXPECT_LE(JpegScanCount(jpeg.data(), jpeg.size()), MaxJpegScans(64 * 64));
    fipImage picture;
    EXPECT_TRUE(DecodePicture(jpeg.data(), jpeg.size(), picture));

    // The last scan repeated until there are far more scans than any encoder writes.
    size_t last = jpeg.size() - 2;
    while (last > 2 && !(jpeg[last] == 0xFF && jpeg[last + 1] == 0xDA))
        --last;
    Bytes many(jpeg.begin(), jpeg.end() - 2);
    const Bytes scan(jpeg.begin() + static_cast<long>(last), jpeg.end() - 2);
    while (JpegScanCount(many.data(), many.size()) <= MaxJpegScans(64 * 64))
        many.insert(many.end(), scan.begin(), scan.end());
    many.push_back(0xFF);
    many.push_back(0xD9);
    EXPECT_FALSE(DecodePicture(many.data(), many.size(), picture));

    EXPECT_EQ(MaxJpegScans(1024 * 1024), 64u);
    EXPECT_EQ(MaxJpegScans(64ull * 1024 * 1024), 16u);
    EXPECT_GE(MaxJpegScans(64ull * 1024 * 1024), 10u);  // a standard progressive JPEG
}

// The decoders' work is bounded by the picture's size, whatever the data asks for.
TEST(PictureGate, GifLzwBombDecodesOnlyItsFrame)
{
    const Bytes bomb = GifLzwBomb(1024, 1024, 16ull << 30);  // 16 Gi pixels in 9 MB
    fipImage picture;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(DecodePicture(bomb.data(), bomb.size(), picture));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ASSERT_EQ(std::make_pair(picture.getWidth(), picture.getHeight()), std::make_pair(1024u, 1024u));
    for (unsigned y = 0; y < 1024; y += 97)
        for (unsigned x = 0; x < 1024; x += 89) {
            BYTE index = 1;
            ASSERT_TRUE(picture.getPixelIndex(x, y, &index));
            ASSERT_EQ(index, 0) << x << "," << y;
        }
}

TEST(PictureGate, GifOfManyFramesDecodesItsFirst)
{
    // One 16 x 16 frame, then 200,000 frames of one pixel before the trailer.
    Bytes gif = MakeGif(16, 16, 2, {GifFrame{0, 0, 16, 16, Pattern(16, 16, 4)}});
    gif.pop_back();
    Bytes tiny = {0x21, 0xF9, 4, 0, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0};
    const Bytes data = imagetest::LzwLiterals({3}, 2);
    tiny.insert(tiny.end(), data.begin(), data.end());
    gif.reserve(gif.size() + tiny.size() * 200000 + 1);
    for (int i = 0; i < 200000; ++i)
        gif.insert(gif.end(), tiny.begin(), tiny.end());
    gif.push_back(0x3B);
    fipImage picture;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(DecodePicture(gif.data(), gif.size(), picture));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(std::make_pair(picture.getWidth(), picture.getHeight()), std::make_pair(16u, 16u));
}

// A picture of one column and sixteen million rows costs its decoder per row: it is
// held to the work of the largest square picture and refused, while a strip of a
// million rows still decodes.
TEST(PictureGate, RowsCountTowardsTheWork)
{
    const auto bmp = [](uint32_t height, uint32_t rows) {
        Bytes b = {'B', 'M'};
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, 14 + 40 + 8);
        Put32(b, 40);
        Put32(b, 1);
        Put32(b, height);
        Put16(b, 1);
        Put16(b, 1);
        Put32(b, 0);
        for (int i = 0; i < 5; ++i)
            Put32(b, 0);
        Put32(b, 0x00000000);
        Put32(b, 0x00FFFFFF);
        b.resize(b.size() + static_cast<size_t>(rows) * 4, 0x80);
        return b;
    };
    fipImage picture;
    const Bytes tall = bmp(16777216, 16);  // its rows would read as zeros past the data
    EXPECT_FALSE(DecodePicture(tall.data(), tall.size(), picture));
    const Bytes strip = bmp(1000000, 1000000);
    EXPECT_TRUE(DecodePicture(strip.data(), strip.size(), picture));
}

// A 600-byte PNG with a text chunk claiming 2 GB made libpng take that much memory
// before finding the data was not there.
TEST(PictureGate, PngChunkLongerThanTheDataIsRefused)
{
    Bytes body(64, 'a');
    Bytes png = PngWith(EncodePicture(4, 4, imagetest::Solid({1, 2, 3, 255})), {PngChunk("iTXt", body)});
    png[33] = 0x7E;  // the length's high byte
    fipImage picture;
    EXPECT_FALSE(DecodePicture(png.data(), png.size(), picture));
}

// Compressed text never changes a pixel but libpng inflates every chunk of it, 8 MB
// each: hundreds of them were gigabytes.
TEST(PictureGate, PngTextIsNeverInflated)
{
    Bytes z = {'C', 0, 0};
    const Bytes packed = Compressed(Bytes(7 << 20, 0));
    z.insert(z.end(), packed.begin(), packed.end());
    const std::vector<Bytes> chunks(400, PngChunk("zTXt", z));
    const Bytes png = PngWith(EncodePicture(16, 16, imagetest::Solid({0, 0, 255, 255})), chunks);
    fipImage picture;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(DecodePicture(png.data(), png.size(), picture));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(picture.getWidth(), 16u);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss / 1024, 1024);
}

// ---------------------------------------------------------------------------
// Picture files: the header and size come first, the checksum only after them.

class PictureFile : public testing::Test {
protected:
    void SetUp() override
    {
        FSaved = ProgramCacheDir;
        ProgramCacheDir = FDir.Str() + "/cache/";
    }
    void TearDown() override { ProgramCacheDir = FSaved; }
    testsupport::ScratchDir FDir;
    std::string FSaved;
};

// A 16 x 16 PNG followed by zeros to 20 GiB (sparse, nothing on disk): it was
// checksummed whole, 13 s, before its header was looked at.
TEST_F(PictureFile, FarLargerThanItsHeaderNeedsIsNeverRead)
{
    const fs::path file = FDir / "padded.png";
    testsupport::WriteBytes(file, EncodePicture(16, 16, imagetest::Solid({0, 0, 255, 255})));
    fs::resize_file(file, 20ull << 30);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PictureCacheEntry(file.string()), "");
    TRawPicture raw;
    EXPECT_FALSE(PreparePictureFile(file.string(), 1024, 1024, raw));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(fs::exists(FDir / "cache" / "images"));

    // Padding within what a picture may carry (metadata, thumbnails) still decodes.
    fs::resize_file(file, 4ull << 20);
    EXPECT_NE(PictureCacheEntry(file.string()), "");
    EXPECT_TRUE(PreparePictureFile(file.string(), 1024, 1024, raw));
    EXPECT_EQ(std::make_pair(raw.Width, raw.Height), std::make_pair(16, 16));
}

// The file bound is generous: the worst encodings a writer makes, noise at the best
// JPEG quality without subsampling, noise in PNG, and RLE that never finds a run, stay
// within it even without the room it leaves for metadata.
TEST(PictureFileBound, WorstEncodingsFitWithinIt)
{
    uint32_t seed = 1;
    const auto noise = [&seed](int, int) {
        seed = seed * 1103515245u + 12345u;
        return Bgra{static_cast<uint8_t>(seed >> 24), static_cast<uint8_t>(seed >> 16), static_cast<uint8_t>(seed >> 8), 255};
    };
    const auto alternating = [](int x, int y) {
        const uint8_t v = static_cast<uint8_t>((x + y) % 2 ? 255 : 0);
        return Bgra{v, v, v, 255};
    };
    const std::vector<std::pair<const char*, Bytes>> files = {
        {"jpeg", EncodePicture(256, 256, noise, FIF_JPEG, 24)},
        {"png", EncodePicture(256, 256, noise, FIF_PNG, 32)},
        {"bmp", EncodePicture(257, 3, noise, FIF_BMP, 24)},
    };
    fipImage grey = imagetest::MakeBitmap(256, 256, alternating, 24);
    grey.convertToGrayscale();
    const Bytes rle = imagetest::Encode(grey, FIF_BMP, BMP_SAVE_RLE);
    ASSERT_FALSE(rle.empty());
    std::vector<std::pair<const char*, Bytes>> all = files;
    all.emplace_back("rle", rle);
    // The best quality: FreeImage writes JPEG at 75 unless told otherwise.
    fipImage colour = imagetest::MakeBitmap(256, 256, noise, 24);
    const Bytes jpeg = imagetest::Encode(colour, FIF_JPEG, 100 | JPEG_SUBSAMPLING_444);
    ASSERT_FALSE(jpeg.empty());
    all.emplace_back("jpeg100", jpeg);
    for (const auto& [name, bytes] : all) {
        TPictureHeader header;
        ASSERT_TRUE(ReadPictureHeader(MemoryPictureReader(bytes.data(), bytes.size()), header)) << name;
        EXPECT_LE(bytes.size(), PictureFileBytesNeeded(header) - (16u << 20)) << name;
    }
}

// A picture the user may only read is cached like any other: the second preparation
// reads the entry and decodes nothing.
TEST_F(PictureFile, ReadOnlyPictureIsCached)
{
    const fs::path file = FDir / "readonly.png";
    testsupport::WriteBytes(file, EncodePicture(8, 8, imagetest::Solid({0, 255, 0, 255})));
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const testsupport::PermissionBitsBind bind;
    if (!bind.Ok())
        GTEST_SKIP() << "permission bits cannot be made to bind";
    const std::string entry = PictureCacheEntry(file.string());
    ASSERT_NE(entry, "");
    TRawPicture raw;
    ASSERT_TRUE(PreparePictureFile(file.string(), 1024, 1024, raw));
    EXPECT_TRUE(fs::exists(entry));
    const uint64_t before = ImageDecodeCount();
    ASSERT_TRUE(PreparePictureFile(file.string(), 1024, 1024, raw));
    EXPECT_EQ(ImageDecodeCount(), before);
}

// The content decides, not the name: a PNG called .bmp and a GIF called .jpg decode.
TEST_F(PictureFile, RecognisedByContentNotName)
{
    testsupport::WriteBytes(FDir / "really_png.bmp", EncodePicture(5, 3, imagetest::Solid({9, 8, 7, 255})));
    testsupport::WriteBytes(FDir / "really_gif.jpg", MakeGif(4, 6, 2, {GifFrame{0, 0, 4, 6, Pattern(4, 6, 4)}}));
    TRawPicture raw;
    ASSERT_TRUE(PreparePictureFile((FDir / "really_png.bmp").string(), 1024, 1024, raw));
    EXPECT_EQ(std::make_pair(raw.Width, raw.Height), std::make_pair(5, 3));
    ASSERT_TRUE(PreparePictureFile((FDir / "really_gif.jpg").string(), 1024, 1024, raw));
    EXPECT_EQ(std::make_pair(raw.Width, raw.Height), std::make_pair(4, 6));
}

}  // namespace
