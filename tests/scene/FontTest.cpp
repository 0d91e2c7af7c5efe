// The font's measuring, table payload, layout and splash pulse, without a GPU.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "assets/KVS3_Image.h"
#include "platform/Stream.h"
#include "scene/KVS3_Font.h"

namespace {

// An RGBA page, bottom row first, all transparent.
struct Page {
    int32_t Size;
    std::vector<uint8_t> Pixels;
    explicit Page(int32_t size) : Size(size), Pixels(static_cast<size_t>(size) * size * 4, 0) {}
    // Opaque columns [first, last] of the cell of `cell`, on every row of the cell given
    // from the top of the cell (the picture's orientation).
    void Fill(int cell, int first, int last, int rowFromTop = -1)
    {
        const int cw = Size / 16;
        const int topRowOfCell = (cell / 16) * cw;  // counted from the picture's top
        for (int r = 0; r < cw; ++r) {
            if (rowFromTop >= 0 && r != rowFromTop)
                continue;
            const int texRow = Size - 1 - (topRowOfCell + r);
            for (int x = first; x <= last; ++x)
                Pixels[(static_cast<size_t>(texRow) * Size + (cell % 16) * cw + x) * 4 + 3] = 200;
        }
    }
};

std::unique_ptr<TKVS_Image> BareImage(int32_t w, int32_t h)
{
    auto image = std::make_unique<TKVS_Image>();
    image->Width = w;
    image->Height = h;
    return image;
}

// A font over one bare page of the given size, page 0 measured from `page`.
std::unique_ptr<TKVS_Font_Glyph> FontOver(const Page& page)
{
    std::vector<TKVS_Glyph> glyphs(FontGlyphCount);
    MeasureFontPage(page.Pixels.data(), page.Size, page.Size, 0, 0, glyphs);
    std::vector<std::unique_ptr<TKVS_Image>> pages;
    pages.push_back(BareImage(page.Size, page.Size));
    return std::make_unique<TKVS_Font_Glyph>(std::move(pages), std::move(glyphs));
}

}  // namespace

// ---------------------------------------------------------------------------

TEST(FontStripFormatting, Table)
{
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"", u""},
        {u"plain", u"plain"},
        {u"\u00A7aHello", u"Hello"},
        {u"A\u00A7", u"A"},
        {u"\u00A7", u""},
        {u"\u00A7\u00A7x", u"x"},          // the second mark is the first's character
        {u"a\u00A7b\u00A7cd", u"ad"},
        {u"\u00A7l\u00A7oBold", u"Bold"},
        {u"x\u00A7\u00A7\u00A7y", u"x"},   // mark, mark eaten, mark eats y
        {u"\u4E2D\u00A7r\u6587", u"\u4E2D\u6587"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StripFormatting(c.in), c.out) << std::string(c.in.begin(), c.in.end());
}

// A splash shows at most one character per pixel of the window's height.
TEST(FontSplashCharacters, OnePerPixelOfTheWindowsHeight)
{
    EXPECT_EQ(MaxSplashCharacters(800), 800u);
    EXPECT_EQ(MaxSplashCharacters(112), 112u);  // the system's small preview
    EXPECT_EQ(MaxSplashCharacters(0), 1u);      // never nothing
}

TEST(FontCutToCharacters, Table)
{
    const std::string e = "\xC3\xA9";              // U+00E9, two bytes
    const std::string clef = "\xF0\x9D\x84\x9E";   // U+1D11E, two UTF-16 units
    struct Case {
        std::string in;
        size_t count;
        std::string out;
    } cases[] = {
        {"", 3, ""},
        {"short", 5, "short"},
        {"longer", 3, "lon"},
        {e + e + e, 3, e + e + e},  // six bytes but three characters: unchanged
        {e + e + e + e, 2, e + e},
        {"a" + clef + "b", 3, "a" + clef},
        {std::string(1000000, 'x'), 800, std::string(800, 'x')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutToCharacters(c.in, c.count), c.out) << c.in.substr(0, 20) << " / " << c.count;
}

TEST(FontPageName, TwoLowerCaseHexDigits)
{
    EXPECT_EQ(FontPageFileName(0), "assets/kelvaro/textures/font/unicode_page_00.png");
    EXPECT_EQ(FontPageFileName(0xAB), "assets/kelvaro/textures/font/unicode_page_ab.png");
}

// ---------------------------------------------------------------------------
// Measuring

struct MeasureCase {
    int32_t size;
    int32_t cell;   // code on page 0
    int first, last;  // opaque columns in the cell, first > last for none
    int row;        // the one opaque row from the top of the cell, -1 for all
    float width;
    uint16_t left;
};

class FontMeasure : public testing::TestWithParam<MeasureCase> {};

TEST_P(FontMeasure, WidthAndLeftFromAlpha)
{
    const MeasureCase& c = GetParam();
    Page page(c.size);
    if (c.first <= c.last)
        page.Fill(c.cell, c.first, c.last, c.row);
    std::vector<TKVS_Glyph> glyphs(FontGlyphCount);
    MeasureFontPage(page.Pixels.data(), c.size, c.size, 0, 3, glyphs);
    const TKVS_Glyph& g = glyphs[static_cast<size_t>(c.cell)];
    EXPECT_EQ(g.Page, 3);
    EXPECT_EQ(g.CellX, c.cell % 16);
    EXPECT_EQ(g.CellY, 15 - c.cell / 16);
    EXPECT_FLOAT_EQ(g.Width, c.width);
    EXPECT_EQ(g.Left, c.left);
    // The neighbour cells see none of it.
    EXPECT_FLOAT_EQ(glyphs[static_cast<size_t>(c.cell + 1)].Width, 4.0f * c.size / 256.0f);
    EXPECT_FLOAT_EQ(glyphs[static_cast<size_t>(c.cell + 16)].Width, 4.0f * c.size / 256.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, FontMeasure, testing::Values(
    MeasureCase{256, 'A', 1, 5, -1, 5.0f, 1},
    MeasureCase{512, 'A', 2, 11, -1, 10.0f, 2},
    MeasureCase{256, 'q', 0, 15, -1, 16.0f, 0},    // whole cell
    MeasureCase{256, 'q', 7, 7, 15, 1.0f, 7},      // one pixel on the cell's bottom row
    MeasureCase{256, 0x10, 3, 3, 0, 1.0f, 3},      // top row of the second cell row
    MeasureCase{512, 0xEE, 30, 31, 31, 2.0f, 30},  // last row and columns of a low cell
    MeasureCase{256, 'B', 1, 0, -1, 4.0f, 0},      // empty: 4 x pw, left 0
    MeasureCase{512, 'B', 1, 0, -1, 8.0f, 0}));

TEST(FontMeasurePage, SpaceAndLastCode)
{
    Page page(256);
    page.Fill(32, 0, 15);  // even a drawn space cell stays undrawn
    std::vector<TKVS_Glyph> glyphs(FontGlyphCount);
    MeasureFontPage(page.Pixels.data(), 256, 256, 0, 0, glyphs);
    EXPECT_EQ(glyphs[32].Page, 0);
    EXPECT_EQ(glyphs[32].CellX, -1);
    EXPECT_EQ(glyphs[32].CellY, -1);
    EXPECT_FLOAT_EQ(glyphs[32].Width, 4.0f);

    // Page ff: its cell for U+FFFF has no record and must not be written past the table.
    Page last(512);
    last.Fill(255, 0, 31);
    MeasureFontPage(last.Pixels.data(), 512, 512, 255, 7, glyphs);
    ASSERT_EQ(glyphs.size(), static_cast<size_t>(FontGlyphCount));
    EXPECT_EQ(glyphs[0xFFFE].Page, 7);
    EXPECT_EQ(glyphs[0xFFFE].CellX, 14);
    EXPECT_EQ(glyphs[0xFFFE].CellY, 0);
    EXPECT_FLOAT_EQ(glyphs[0xFFFE].Width, 8.0f);
}

// ---------------------------------------------------------------------------
// Metrics and layout

struct MetricsCase {
    int32_t size;
    int first, last;  // columns of 'A'
    float width, scale, advanceAtSize1, lineHeightAtSize1;
};

class FontMetrics : public testing::TestWithParam<MetricsCase> {};

TEST_P(FontMetrics, AdvanceWidthLayout)
{
    const MetricsCase& c = GetParam();
    Page page(c.size);
    page.Fill('A', c.first, c.last);
    auto font = FontOver(page);
    EXPECT_FLOAT_EQ(font->FScale, c.scale);
    EXPECT_FLOAT_EQ(font->Glyph(u'A').Width, c.width);
    EXPECT_FLOAT_EQ(font->TextWidth(u"A", 1.0f), c.advanceAtSize1);
    EXPECT_FLOAT_EQ(font->TextWidth(u"AA", 2.0f), 4.0f * c.advanceAtSize1);
    EXPECT_FLOAT_EQ(font->LineHeight(1.0f), c.lineHeightAtSize1);
    // The space advances 4 x pw + 3 x Scale page pixels, scaled.
    EXPECT_FLOAT_EQ(font->TextWidth(u" ", 1.0f),
                    (4.0f * c.size / 256.0f + 3.0f * c.scale) * c.scale);
    // Formatting codes count in the width.
    EXPECT_FLOAT_EQ(font->TextWidth(u"\u00A7AA", 1.0f),
                    font->TextWidth(u"\u00A7", 1.0f) + 2.0f * c.advanceAtSize1);

    std::vector<TKVS_GlyphQuad> quads;
    const float end = font->LayoutText(u"A A", 10.0f, 20.0f, 1.0f, false, quads);
    EXPECT_FLOAT_EQ(end, 10.0f + 2.0f * c.advanceAtSize1 + font->TextWidth(u" ", 1.0f));
    ASSERT_EQ(quads.size(), 4u);  // two per letter, none for the space
    const float cellPx = c.size / 16.0f;
    for (int i = 0; i < 2; ++i) {
        const TKVS_GlyphQuad& q = quads[static_cast<size_t>(i)];
        EXPECT_FLOAT_EQ(q.X, 10.0f + static_cast<float>(i));  // second copy 1 unit right
        EXPECT_FLOAT_EQ(q.Y, 20.0f);
        EXPECT_FLOAT_EQ(q.W, c.width * c.scale);
        EXPECT_FLOAT_EQ(q.H, 16.0f);
        EXPECT_FLOAT_EQ(q.U, ('A' % 16) * cellPx + static_cast<float>(c.first));
        EXPECT_FLOAT_EQ(q.V, (15 - 'A' / 16) * cellPx);
        EXPECT_FLOAT_EQ(q.UW, c.width);
        EXPECT_FLOAT_EQ(q.VH, cellPx);
        EXPECT_FLOAT_EQ(q.TexW, static_cast<float>(c.size));
    }
    EXPECT_FLOAT_EQ(quads[2].X, 10.0f + font->TextWidth(u"A ", 1.0f));
}

INSTANTIATE_TEST_SUITE_P(Cases, FontMetrics, testing::Values(
    MetricsCase{256, 1, 5, 5.0f, 1.0f, 8.0f, 16.0f},
    MetricsCase{512, 2, 11, 10.0f, 0.5f, 5.75f, 16.0f},
    MetricsCase{128, 0, 3, 4.0f, 2.0f, 20.0f, 16.0f}));

TEST(FontMetricsNoPage, AdvancesSevenTimesSizeAndDrawsNothing)
{
    TKVS_Font_Glyph font({}, {});
    EXPECT_FLOAT_EQ(font.FScale, 1.0f);
    EXPECT_FLOAT_EQ(font.TextWidth(u"ab", 2.0f), 28.0f);
    EXPECT_FLOAT_EQ(font.LineHeight(3.0f), 48.0f);
    std::vector<TKVS_GlyphQuad> quads;
    font.LayoutTextShadow(u"abc", true, 0, 0, 1, true, false, quads);
    EXPECT_TRUE(quads.empty());
    // U+FFFF has no record: a character without a page.
    EXPECT_FLOAT_EQ(font.TextWidth(u"\uFFFF", 1.0f), 7.0f);
}

// Where each shadowed form puts the shadow and the text.
struct AlignCase {
    const char* name;
    bool vcenter, hcenter, right;
    float size;
};

class FontAlign : public testing::TestWithParam<AlignCase> {};

TEST_P(FontAlign, ShadowAndTextOrigins)
{
    const AlignCase& c = GetParam();
    Page page(512);
    page.Fill('A', 2, 11);
    page.Fill('B', 0, 13);
    auto font = FontOver(page);
    const std::u16string text = u"\u00A7cAB";
    const float x = 300.0f, y = 200.0f;
    const float w = font->TextWidth(u"AB", c.size);  // the codes are gone before drawing
    const float lh = font->LineHeight(c.size);
    const float ox = x - (c.hcenter ? w / 2.0f : 0.0f) - (c.right ? w : 0.0f);
    const float oy = y - (c.vcenter ? lh / 2.0f : 0.0f);

    std::vector<TKVS_GlyphQuad> quads;
    font->LayoutTextShadow(text, c.vcenter, x, y, c.size, c.hcenter, c.right, quads);
    ASSERT_EQ(quads.size(), 8u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(quads[i].Shadow);
    for (size_t i = 4; i < 8; ++i)
        EXPECT_FALSE(quads[i].Shadow);
    // Shadow: Size (not the scaled size) right and down.
    EXPECT_FLOAT_EQ(quads[0].X, ox + c.size);
    EXPECT_FLOAT_EQ(quads[0].Y, oy - c.size);
    EXPECT_FLOAT_EQ(quads[4].X, ox);
    EXPECT_FLOAT_EQ(quads[4].Y, oy);
    // 'B' follows 'A' by A's advance.
    EXPECT_FLOAT_EQ(quads[6].X, ox + font->TextWidth(u"A", c.size));
    EXPECT_FLOAT_EQ(quads[6].U, ('B' % 16) * 32.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, FontAlign, testing::Values(
    AlignCase{"Left", false, false, false, 1.0f},
    AlignCase{"CentredSize2", false, true, false, 2.0f},
    AlignCase{"BothCentred", true, true, false, 1.5f},
    AlignCase{"VCentred", true, false, false, 3.0f},
    AlignCase{"Right", false, false, true, 2.0f}),
    [](const testing::TestParamInfo<AlignCase>& p) { return p.param.name; });

TEST(FontColours, ResetAndSet)
{
    TKVS_Font_Glyph font({}, {});
    EXPECT_EQ(font.FTextColour, (std::array<float, 4>{1, 1, 0, 1}));
    EXPECT_EQ(font.FShadowColour, (std::array<float, 4>{63 / 255.0f, 63 / 255.0f, 0, 1}));
    font.SetTextColour(0.1f, 0.2f, 0.3f, 0.4f);
    font.SetShadowColour(0.5f, 0.6f, 0.7f);
    EXPECT_EQ(font.FTextColour, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(font.FShadowColour, (std::array<float, 4>{0.5f, 0.6f, 0.7f, 1}));
    font.ResetColours();
    EXPECT_EQ(font.FTextColour, (std::array<float, 4>{1, 1, 0, 1}));
}

// ---------------------------------------------------------------------------
// The "FontTable" payload

TEST(FontTablePayload, RoundTripAndLayout)
{
    std::vector<TKVS_Glyph> glyphs(FontGlyphCount);
    glyphs[0] = {1, 2, 3, 4.5f, 6};
    glyphs[65534] = {-1, 15, 0, 1e-3f, 65535};
    TMemoryStream s;
    WriteFontTable(glyphs, s);
    ASSERT_EQ(s.Size(), static_cast<int64_t>(FontTableSize));
    const uint8_t* b = static_cast<const uint8_t*>(s.Memory());
    const uint8_t first[20] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0x90, 0x40, 6, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b, first, 20), 0);
    // Record 1 holds the initial values: -1, -1, -1, 4.0, 0.
    const uint8_t initial[20] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0, 0, 0x80, 0x40, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b + 20, initial, 20), 0);

    s.SetPosition(0);
    std::vector<TKVS_Glyph> back;
    ASSERT_TRUE(ReadFontTable(s, back));
    EXPECT_EQ(back, glyphs);
}

TEST(FontTablePayload, WrongSizesAreRejected)
{
    std::vector<TKVS_Glyph> glyphs(FontGlyphCount);
    TMemoryStream whole;
    WriteFontTable(glyphs, whole);
    for (int64_t size : {int64_t{0}, int64_t{19}, int64_t{FontTableSize} - 20,
                         int64_t{FontTableSize} - 1, int64_t{FontTableSize} + 1,
                         int64_t{FontTableSize} + 20}) {
        TMemoryStream s;
        std::vector<uint8_t> bytes(static_cast<size_t>(size), 0);
        if (!bytes.empty())
            std::memcpy(bytes.data(), whole.Memory(), std::min<size_t>(bytes.size(), FontTableSize));
        s.WriteBuffer(bytes.data(), bytes.size());
        s.SetPosition(0);
        std::vector<TKVS_Glyph> out{TKVS_Glyph{5, 5, 5, 5, 5}};
        EXPECT_FALSE(ReadFontTable(s, out)) << size;
        EXPECT_EQ(out.size(), 1u) << "untouched on a miss";
    }
}

TEST(FontTableMatch, Table)
{
    // Pages 00 and 02 found (indexes 0 and 1), 256 pixels wide.
    std::array<int32_t, FontPageCount> index;
    index.fill(-1);
    index[0] = 0;
    index[2] = 1;
    const std::vector<int32_t> widths{256, 256};
    Page page(256);
    page.Fill('A', 1, 5);
    std::vector<TKVS_Glyph> good(FontGlyphCount);
    MeasureFontPage(page.Pixels.data(), 256, 256, 0, 0, good);
    MeasureFontPage(page.Pixels.data(), 256, 256, 2, 1, good);
    ASSERT_TRUE(FontTableMatchesPages(good, index, widths));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        int code;
        TKVS_Glyph glyph;
    } cases[] = {
        {"page index shifted", 0x241, {0, 1, 11, 5, 1}},
        {"index beyond the pages", 0x241, {2, 1, 11, 5, 1}},
        {"record for a page not found", 0x141, {0, 1, 11, 5, 1}},
        {"wrong cell", 'A', {0, 2, 11, 5, 1}},
        {"space with a cell", ' ', {0, 0, 13, 4, 0}},
        {"width not a number", 'A', {0, 1, 11, nan, 1}},
        {"negative width", 'A', {0, 1, 11, -1, 1}},
        {"past the cell", 'A', {0, 1, 11, 12, 5}},
    };
    for (const Case& c : cases) {
        std::vector<TKVS_Glyph> t = good;
        t[static_cast<size_t>(c.code)] = c.glyph;
        EXPECT_FALSE(FontTableMatchesPages(t, index, widths)) << c.what;
    }
    index[1] = 2;  // page 01 now found as well: its records are still initial
    EXPECT_FALSE(FontTableMatchesPages(good, index, {256, 256, 256}));
}

// ---------------------------------------------------------------------------
// Splash pulse

TEST(FontSplash, PulseSwellsTurnsAndShrinks)
{
    SplashScale = 1.0f;
    SplashShrinking = false;
    AdvanceSplashPulse(0.1);
    EXPECT_FLOAT_EQ(SplashScale, 1.025f);
    AdvanceSplashPulse(0.1);
    AdvanceSplashPulse(0.1);  // 1.075: held at 1.07, turns
    EXPECT_FLOAT_EQ(SplashScale, 1.07f);
    EXPECT_TRUE(SplashShrinking);
    AdvanceSplashPulse(0.2);
    EXPECT_NEAR(SplashScale, 1.02f, 1e-6);
    AdvanceSplashPulse(1.0);  // far below: held at 1.0, turns
    EXPECT_FLOAT_EQ(SplashScale, 1.0f);
    EXPECT_FALSE(SplashShrinking);
    // About 0.28 seconds from 1.0 to the top.
    for (int i = 0; i < 27; ++i)
        AdvanceSplashPulse(0.01);
    EXPECT_FALSE(SplashShrinking);
    AdvanceSplashPulse(0.011);
    EXPECT_TRUE(SplashShrinking);
    SplashScale = 1.0f;
    SplashShrinking = false;
}
