// The font built for real from generated game archives under Xvfb: pages loaded as
// textures and read back, the "FontTable" cache written, reused, distrusted when stale or
// damaged, and a text drawn with pixels read back.
#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <cmath>
#include <malloc.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets/ImageTestPictures.h"
#include "assets/KVS3_Cache.h"
#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/Stream.h"
#include "scene/KVS3_Font.h"
#include "support/GameFixture.h"
#include "support/GLTestWindow.h"
#include "support/TestSupport.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Timer.h"
#include "z8/Z8_Window.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = 160;
constexpr int H = 120;

using testsupport::Near;
using testsupport::PixelAt;
using testsupport::RGB;

fs::path Jar(const fs::path& game) { return game / "versions" / "1.6.4" / "1.6.4.jar"; }

class FontBuild : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Window = testsupport::OpenGLTestWindow(W, H, 10, 10);
        ASSERT_NE(Window, nullptr);

        Games = new testsupport::ScratchDir;
        const std::vector<std::string> lean{"--no-panorama", "--no-logo", "--no-splashes",
                                            "--textures", "5", "--packs", "1"};
        auto make = [&](const char* name, const char* pages, const char* size) {
            std::vector<std::string> args = lean;
            args.insert(args.end(), {"--font-pages", pages, "--font-size", size});
            testsupport::MakeGame(Games->Path() / name, args);
        };
        make("g256", "00,01,03", "256");
        make("g512", "00,01,03", "512");
        make("g256b", "00,03", "256");  // page 01 gone: indexes shift
    }

    static void TearDownTestSuite()
    {
        testsupport::CloseGLTestWindow(Window);
        delete Games;
        Games = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(testsupport::MakeGLTestCurrent());
        FSaveCacheDir = ProgramCacheDir;
        FSavePack = CurrTexturePackIndex;
        ProgramCacheDir = FDir.Str() + "/cache/";
        CurrTexturePackIndex = 0;
        FileSystem = std::make_unique<TKVS3_Filesystem>();
    }

    void TearDown() override
    {
        Font.reset();
        FileSystem.reset();
        ProgramCacheDir = FSaveCacheDir;
        CurrTexturePackIndex = FSavePack;
    }

    void Mount(const std::vector<fs::path>& archives, int selected)
    {
        FileSystem->CloseAll();
        for (const fs::path& a : archives)
            FileSystem->AddArchive(a.string());
        ASSERT_EQ(FileSystem->ArchiveCount(), static_cast<int>(archives.size()));
        CurrTexturePackIndex = selected;
    }

    std::string CacheFile() const { return ArchiveCacheDir(CurrTexturePackIndex) + "FontTable"; }

    static fs::path Game(const char* name) { return Games->Path() / name; }

    static inline TOGL_Window* Window = nullptr;
    static inline testsupport::ScratchDir* Games = nullptr;
    testsupport::ScratchDir FDir;
    std::string FSaveCacheDir;
    int32_t FSavePack = 0;
};

// The generator draws printable ASCII on page 00 with a 5-column font, each font pixel
// being (size / 128) page pixels, one font pixel in from the cell's left edge.
struct PageCase {
    const char* game;
    int size;
};

class FontPages : public FontBuild, public ::testing::WithParamInterface<PageCase> {};

TEST_P(FontPages, MeasuredColdThenLoadedWarm)
{
    const PageCase& c = GetParam();
    Mount({Jar(Game(c.game))}, 0);
    Font = std::make_unique<TKVS_Font_Glyph>();
    ASSERT_EQ(Font->FPages.size(), 3u);
    EXPECT_EQ(Font->FPageNumbers, (std::vector<int32_t>{0, 1, 3}));
    EXPECT_FALSE(Font->FFromCache);
    EXPECT_EQ(Font->FMeasuredPages, 3);
    EXPECT_EQ(Font->FDecodedPages, 3);
    EXPECT_FLOAT_EQ(Font->FScale, 256.0f / c.size);
    const float px = c.size / 128.0f;  // page pixels of one font pixel
    const float pw = c.size / 256.0f;

    struct GlyphCase {
        char16_t code;
        int page, cellX, cellY;
        float width, left;
    } glyphs[] = {
        {u'|', 0, 12, 8, px, 3 * px},        // one column, the middle one
        {u'#', 0, 3, 13, 5 * px, px},        // all five columns
        {u'\'', 0, 7, 13, 2 * px, 2 * px},   // columns 1 and 2
        {u'~', 0, 14, 8, 5 * px, px},
        {u'\u0141', 1, 1, 11, 4 * pw, 0},    // an empty page: every cell empty
        {u'\u0341', 2, 1, 11, 4 * pw, 0},    // page 03 is the third page found
        {u'\u0241', -1, -1, -1, 4.0f, 0},    // page 02 missing
        {u' ', 0, -1, -1, 4 * pw, 0},        // the space has no cell
    };
    for (const GlyphCase& g : glyphs) {
        const TKVS_Glyph& got = Font->Glyph(g.code);
        SCOPED_TRACE(static_cast<int>(g.code));
        EXPECT_EQ(got.Page, g.page);
        EXPECT_EQ(got.CellX, g.cellX);
        EXPECT_EQ(got.CellY, g.cellY);
        EXPECT_FLOAT_EQ(got.Width, g.width);
        EXPECT_EQ(got.Left, static_cast<uint16_t>(g.left));
    }
    // The same pen advance at size 1 whatever the page size.
    EXPECT_FLOAT_EQ(Font->TextWidth(u"#", 1.0f), (5 * px + 3 * Font->FScale) * Font->FScale);
    EXPECT_FLOAT_EQ(Font->LineHeight(1.0f), 16.0f);

    ASSERT_TRUE(fs::exists(CacheFile()));
    EXPECT_EQ(CacheFile(), ProgramCacheDir + "1.6.4.jar/FontTable");
    const std::vector<TKVS_Glyph> measured = Font->FGlyphs;

    Font = std::make_unique<TKVS_Font_Glyph>();
    EXPECT_TRUE(Font->FFromCache);
    EXPECT_EQ(Font->FMeasuredPages, 0);
    EXPECT_EQ(Font->FGlyphs, measured);
    // Warm, the pages are sizes only until a glyph of theirs is drawn.
    ASSERT_EQ(Font->FPages.size(), 3u);
    EXPECT_EQ(Font->FDecodedPages, 0);
    for (const auto& page : Font->FPages) {
        EXPECT_EQ(page->TexName, 0u);
        EXPECT_EQ(page->Width, c.size);
        EXPECT_EQ(page->Height, c.size);
    }
    OGL->Begin2D(0, 0);
    Font->DrawTextShadow(u"#|\u0341", false, 10, 10, 1.0f);
    OGL->End2D();
    EXPECT_EQ(Font->FDecodedPages, 2);
    EXPECT_NE(Font->FPages[0]->TexName, 0u);
    EXPECT_EQ(Font->FPages[1]->TexName, 0u) << "page 01 was not drawn";
    EXPECT_NE(Font->FPages[2]->TexName, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FontPages,
                         ::testing::Values(PageCase{"g256", 256}, PageCase{"g512", 512}),
                         [](const ::testing::TestParamInfo<PageCase>& p) {
                             return std::to_string(p.param.size);
                         });

TEST_F(FontBuild, NoPagesAtAll)
{
    // A pack without font pages over an archive without font pages.
    testsupport::ScratchDir dir;
    testsupport::MakeGame(dir.Path(), {"--font-pages", "none", "--no-panorama", "--no-logo",
                                       "--textures", "5", "--packs", "1"});
    Mount({Jar(dir.Path()), dir.Path() / "resourcepacks" / "BrightBlocks.zip"}, 1);
    Font = std::make_unique<TKVS_Font_Glyph>();
    EXPECT_TRUE(Font->FPages.empty());
    EXPECT_FLOAT_EQ(Font->FScale, 1.0f);
    EXPECT_FLOAT_EQ(Font->TextWidth(u"ab", 1.0f), 14.0f);
    EXPECT_TRUE(fs::exists(ProgramCacheDir + "BrightBlocks.zip/FontTable"));
    Font = std::make_unique<TKVS_Font_Glyph>();
    EXPECT_TRUE(Font->FFromCache);
}

// Pages that are no pictures count as missing: a zero-sized first page would make the
// scale infinite and every texture coordinate a division by zero.
TEST_F(FontBuild, UndecodablePagesAreSkipped)
{
    const fs::path pack = FDir / "BadFont.zip";
    imagetest::WriteZip(pack, {
        {FontPageFileName(0), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}},
        {FontPageFileName(2), {}},
    });
    Mount({Jar(Game("g512")), pack}, 1);
    Font = std::make_unique<TKVS_Font_Glyph>();
    // The pack's page 00 hides the game's; the game's 01 and 03 remain.
    EXPECT_EQ(Font->FPageNumbers, (std::vector<int32_t>{1, 3}));
    EXPECT_FLOAT_EQ(Font->FScale, 0.5f);
    EXPECT_EQ(Font->Glyph(u'#').Page, -1);
    EXPECT_FLOAT_EQ(Font->TextWidth(u"#", 1.0f), (4.0f + 1.5f) * 0.5f);
    std::vector<TKVS_GlyphQuad> quads;
    Font->LayoutTextShadow(u"#\u0141", true, 10, 10, 1, true, false, quads);
    for (const TKVS_GlyphQuad& q : quads) {
        EXPECT_TRUE(std::isfinite(q.X) && std::isfinite(q.W) && q.TexW > 0);
        EXPECT_EQ(q.Page, 0);
    }
    EXPECT_EQ(quads.size(), 4u);
}

// A page whose header reads well but whose pixels do not decode is found by its header
// when the widths come from the cache, and then draws nothing, as a missing page does;
// the other pages still draw.
TEST_F(FontBuild, PageThatFailsToDecodeWhenFirstDrawnDrawsNothing)
{
    const std::vector<uint8_t> page = imagetest::EncodePicture(256, 256, imagetest::Solid({255, 255, 255, 255}));
    std::vector<uint8_t> cut(page.begin(), page.begin() + static_cast<long>(page.size() / 2));
    const fs::path good = FDir / "good" / "game.jar";
    const fs::path damaged = FDir / "damaged" / "game.jar";
    imagetest::WriteZip(good, {{FontPageFileName(0), page}, {FontPageFileName(1), page}});
    imagetest::WriteZip(damaged, {{FontPageFileName(0), cut}, {FontPageFileName(1), page}});
    // The cache is the selected pack's, so it outlives a change of the game archive.
    const fs::path pack = FDir / "Pack.zip";
    imagetest::WriteZip(pack, {{"pack.txt", {'x'}}});
    Mount({good, pack}, 1);
    Font = std::make_unique<TKVS_Font_Glyph>();
    ASSERT_EQ(Font->FMeasuredPages, 2);

    Mount({damaged, pack}, 1);
    Font = std::make_unique<TKVS_Font_Glyph>();
    ASSERT_TRUE(Font->FFromCache);
    ASSERT_EQ(Font->FPages.size(), 2u);
    glViewport(0, 0, W, H);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    OGL->ResetModelMatrix();
    OGL->Begin2D(0, 0);
    Font->DrawText(u"A", false, 20, 40, 2.0f);       // page 00: cut short
    Font->DrawText(u"\u0141", false, 100, 40, 2.0f);  // page 01: sound
    OGL->End2D();
    glFinish();
    EXPECT_EQ(Font->FPages[0]->TexName, 0u);
    EXPECT_TRUE(Near(PixelAt(30, 50), RGB{0, 0, 255})) << "the damaged page drew";
    EXPECT_TRUE(Near(PixelAt(110, 50), RGB{255, 255, 255})) << "the sound page did not draw";
    // A second text of the damaged page does not try again.
    const int32_t decoded = Font->FDecodedPages;
    OGL->Begin2D(0, 0);
    Font->DrawText(u"B", false, 20, 40, 2.0f);
    OGL->End2D();
    EXPECT_EQ(Font->FDecodedPages, decoded);
}

// The cache belongs to the selected pack; a different game archive behind it can hold
// other pages, so a table whose page indexes no longer fit is measured again.
TEST_F(FontBuild, StaleTableAfterTheGameArchiveChanged)
{
    const fs::path pack = Game("g256") / "resourcepacks" / "BrightBlocks.zip";
    Mount({Jar(Game("g256")), pack}, 1);
    Font = std::make_unique<TKVS_Font_Glyph>();
    EXPECT_EQ(Font->FMeasuredPages, 3);
    EXPECT_EQ(Font->Glyph(u'\u0341').Page, 2);

    Mount({Jar(Game("g256b")), pack}, 1);
    Font = std::make_unique<TKVS_Font_Glyph>();
    EXPECT_FALSE(Font->FFromCache);
    EXPECT_EQ(Font->FMeasuredPages, 2);
    EXPECT_EQ(Font->Glyph(u'\u0341').Page, 1);
    EXPECT_EQ(Font->Glyph(u'\u0141').Page, -1);
    EXPECT_FLOAT_EQ(Font->Glyph(u'#').Width, 10.0f);

    // The table written now fits, and is used.
    Font = std::make_unique<TKVS_Font_Glyph>();
    EXPECT_TRUE(Font->FFromCache);
    EXPECT_EQ(Font->Glyph(u'\u0341').Page, 1);
}

// Any damage is a miss: measured again, and the cache made sound again.
TEST_F(FontBuild, DamagedCacheIsRebuilt)
{
    Mount({Jar(Game("g256"))}, 0);
    Font = std::make_unique<TKVS_Font_Glyph>();
    const std::vector<TKVS_Glyph> measured = Font->FGlyphs;
    const std::vector<uint8_t> sound = testsupport::ReadBytes(CacheFile());
    ASSERT_GT(sound.size(), 40u);
    TCacheStamp stamp;
    ArchiveStamp(0, stamp);

    // A sound container around a payload of the given size.
    auto withPayload = [&](size_t size) {
        TMemoryStream payload;
        std::vector<uint8_t> bytes(size, 0x11);
        payload.WriteBuffer(bytes.data(), bytes.size());
        SaveCacheFile(CacheFile(), stamp, payload);
    };
    struct Damage {
        const char* what;
        std::function<void()> apply;
    } damages[] = {
        {"deflate data flipped", [&] { auto b = sound; b[30] ^= 0xFF; b[31] ^= 0x5A; testsupport::WriteBytes(CacheFile(), b); }},
        {"trailer CRC wrong", [&] { auto b = sound; b[b.size() - 6] ^= 1; testsupport::WriteBytes(CacheFile(), b); }},
        {"trailer claims 4 GiB", [&] { auto b = sound; b[b.size() - 1] = 0xFF; b[b.size() - 2] = 0xFF; testsupport::WriteBytes(CacheFile(), b); }},
        {"cut short", [&] { auto b = sound; b.resize(b.size() / 2); testsupport::WriteBytes(CacheFile(), b); }},
        {"header only", [&] { auto b = sound; b.resize(20); testsupport::WriteBytes(CacheFile(), b); }},
        {"payload one record short", [&] { withPayload(FontTableSize - 20); }},
        {"payload one byte long", [&] { withPayload(FontTableSize + 1); }},
        {"payload empty", [&] { withPayload(0); }},
        {"payload of garbage records", [&] { withPayload(FontTableSize); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        d.apply();
        Font = std::make_unique<TKVS_Font_Glyph>();
        EXPECT_FALSE(Font->FFromCache);
        EXPECT_EQ(Font->FMeasuredPages, 3);
        EXPECT_EQ(Font->FGlyphs, measured);
        EXPECT_EQ(testsupport::ReadBytes(CacheFile()), sound);
    }
}

// ---------------------------------------------------------------------------
// Drawing

class FontDrawing : public FontBuild {
protected:
    void SetUp() override
    {
        FontBuild::SetUp();
        Mount({Jar(Game("g256"))}, 0);
        // Made twice, so the pages drawn are those decoded on first use.
        Font = std::make_unique<TKVS_Font_Glyph>();
        Font = std::make_unique<TKVS_Font_Glyph>();
        ASSERT_EQ(Font->FDecodedPages, 0);
        glViewport(0, 0, W, H);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    void TearDown() override
    {
        glDisable(GL_BLEND);
        FontBuild::TearDown();
    }
    void Frame()
    {
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        OGL->ResetModelMatrix();
        OGL->Begin2D(0, 0);
    }
};

// "|" at 256 pixels: one 2-pixel column (Left 6, Width 2) over the cell's top 14 rows.
// At size 2 each copy is 4 pixels wide and the second sits 1 pixel right, so the text
// covers x in [X, X + 5) and y in [Y + 4, Y + 32); the shadow is the same moved by (2, -2).
TEST_F(FontDrawing, TextAndShadowPixels)
{
    const int X = 40, Y = 30;
    const RGB yellow{255, 255, 0}, shadow{63, 63, 0}, blue{0, 0, 255};
    Frame();
    Font->DrawTextShadow(u"\u00A7a|", false, X, Y, 2.0f);
    glFinish();
    struct Probe {
        int x, y;
        RGB want;
    } probes[] = {
        {X + 1, Y + 20, yellow}, {X + 4, Y + 20, yellow}, {X + 1, Y + 31, yellow},
        {X + 1, Y + 4, yellow},
        {X + 6, Y + 20, shadow}, {X + 3, Y + 3, shadow}, {X + 6, Y + 2, shadow},
        {X - 1, Y + 20, blue},   {X + 7, Y + 20, blue},  {X + 1, Y + 33, blue},
        {X + 6, Y + 1, blue},    {X + 12, Y + 20, blue},  // the "§a" left nothing behind
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(Near(PixelAt(p.x, p.y), p.want)) << "at " << p.x - X << ", " << p.y - Y;

    // The shadow takes the text's alpha: at one half, the shadow's outer column (one
    // copy only) is half shadow, half blue.
    Frame();
    Font->SetTextColour(1, 0, 0, 0.5f);
    Font->DrawTextShadowRight(u"|", X + 5, Y, 2.0f);
    glFinish();
    const float w = Font->TextWidth(u"|", 2.0f);
    const int x0 = static_cast<int>(X + 5 - w);
    EXPECT_TRUE(Near(PixelAt(x0 + 6, Y + 20), RGB{31, 31, 128}));
    // The text: one copy at its left edge, both copies overlapping further in.
    EXPECT_TRUE(Near(PixelAt(x0, Y + 20), RGB{128, 0, 128}));
    EXPECT_TRUE(Near(PixelAt(x0 + 1, Y + 20), RGB{191, 0, 64}));
    Font->ResetColours();
}

TEST_F(FontDrawing, SplashStartsAtItsSizeAndCentres)
{
    SplashScale = 1.0f;
    SplashShrinking = false;
    Z8Timer->FrameTime = 0.1L;
    Frame();
    Font->DrawSplash(u"|", 80, 60, 2.0f);
    glFinish();
    EXPECT_FLOAT_EQ(SplashScale, 1.025f);
    // Drawn at exactly size 2, centred: the text spans x from 80 - w / 2 and y from 44.
    const float w = Font->TextWidth(u"|", 2.0f);
    const int x0 = static_cast<int>(80 - w / 2);
    EXPECT_TRUE(Near(PixelAt(x0 + 1, 44 + 20), RGB{255, 255, 0}));
    EXPECT_TRUE(Near(PixelAt(x0 + 1, 44 + 33), RGB{0, 0, 255}));
    Z8Timer->FrameTime = 0;
    SplashScale = 1.0f;
    SplashShrinking = false;
}

// ---------------------------------------------------------------------------
// Limits and budgets

// Bytes the process holds from malloc, mapped blocks included.
size_t AllocatedBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A pack's pages over their limits count as missing and hide the game's, cold and warm:
// one whose header claims 2049 x 2049, one whose file is over 4 MiB.
TEST_F(FontBuild, PagesOverTheirLimitsAreMissing)
{
    const std::vector<uint8_t> page = imagetest::EncodePicture(256, 256, imagetest::Solid({255, 255, 255, 255}));
    std::vector<uint8_t> padded = page;
    padded.resize(static_cast<size_t>(FontPageLimits.MaxFileBytes) + 1, 0);
    const fs::path pack = FDir / "Limits.zip";
    imagetest::WriteZip(pack, {{FontPageFileName(0), imagetest::PngClaiming(2049, 2049)},
                               {FontPageFileName(1), padded},
                               {FontPageFileName(2), page}});
    Mount({Jar(Game("g256")), pack}, 1);
    Font = std::make_unique<TKVS_Font_Glyph>();
    EXPECT_FALSE(Font->FFromCache);
    EXPECT_EQ(Font->FPageNumbers, (std::vector<int32_t>{2, 3}));
    Font = std::make_unique<TKVS_Font_Glyph>();
    EXPECT_TRUE(Font->FFromCache);
    EXPECT_EQ(Font->FPageNumbers, (std::vector<int32_t>{2, 3}));
}

// 24 pages of 2048 x 2048: the font's pages take at most 32 megapixels, so the first 8
// are found and the rest are not, cold and warm alike; of those drawn, 16 megapixels
// (four of these pages) become textures, and the others draw nothing.
TEST_F(FontBuild, PagesPastTheFontsBudgetsAreLeftOut)
{
    testsupport::ScratchDir dir;
    testsupport::MakeGame(dir.Path(), {"--font-pages", "none", "--no-panorama", "--no-logo", "--no-splashes",
                                       "--textures", "5", "--packs", "0", "--hostile-pack", "huge-font-pages",
                                       "--huge-size", "2048x2048"});
    Mount({Jar(dir.Path()), dir.Path() / "resourcepacks" / "Hostile.zip"}, 1);
    std::vector<int32_t> first8;
    for (int32_t p = 0; p < 8; ++p)
        first8.push_back(p);
    Font = std::make_unique<TKVS_Font_Glyph>();
    EXPECT_FALSE(Font->FFromCache);
    EXPECT_EQ(Font->FPageNumbers, first8);
    EXPECT_EQ(Font->FMeasuredPages, 8);
    Font = std::make_unique<TKVS_Font_Glyph>();
    EXPECT_TRUE(Font->FFromCache);
    EXPECT_EQ(Font->FPageNumbers, first8);

    std::u16string text;
    for (int32_t p = 0; p < 6; ++p)
        text += static_cast<char16_t>(p * 256 + 'A');
    OGL->Begin2D(0, 0);
    Font->DrawText(text, false, 10, 10, 1.0f);
    OGL->End2D();
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(Font->FPages[i]->TexName != 0, i < 4) << "page " << i;
    EXPECT_EQ(Font->FDecodedPages, 4);
}

// A warm font finds its pages from the start of their files and keeps nothing of them
// until a page is drawn: 40 pages padded to 2 MiB each held 80 MiB when every undrawn
// page kept its file.
TEST_F(FontBuild, WarmFontKeepsNoPageFiles)
{
    std::vector<uint8_t> page = imagetest::EncodePicture(256, 256, imagetest::Solid({255, 255, 255, 255}));
    page.resize(2u << 20, 0);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> items;
    for (int32_t p = 0; p < 40; ++p)
        items.push_back({FontPageFileName(p), page});
    const fs::path pack = FDir / "Padded.zip";
    imagetest::WriteZip(pack, items);
    Mount({Jar(Game("g256")), pack}, 1);
    Font = std::make_unique<TKVS_Font_Glyph>();
    ASSERT_EQ(Font->FMeasuredPages, 40);
    const size_t before = AllocatedBytes();
    Font = std::make_unique<TKVS_Font_Glyph>();
    ASSERT_TRUE(Font->FFromCache);
    ASSERT_EQ(Font->FPages.size(), 40u);
    EXPECT_LT(AllocatedBytes() - before, size_t{16} << 20);
}

}  // namespace
