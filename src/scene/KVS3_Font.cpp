/*
 * Turns font page pictures into a table of per-character metrics and draws strings from it as
 * textured quads. Construction runs Build, which tries the cached table, finds the pages, then
 * either accepts that table or measures the pixels and saves a new one. Drawing has two stages:
 * the layout methods append quads from the table and the page sizes alone, then DrawQuads batches
 * them by page and lets EnsurePage upload a page when it is first needed. A glyph's Page is an
 * index into FPages, so the table and the page list must change together. The splash pulse is kept
 * in globals outside the font object.
 */
#include <epoxy/gl.h>

#include "scene/KVS3_Font.h"

#include <FreeImagePlus.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <QString>

#include "assets/KVS3_Cache.h"
#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/Stream.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Timer.h"

std::unique_ptr<TKVS_Font_Glyph> Font;

float SplashScale = 1.0f;
bool SplashShrinking = false;

namespace {

constexpr char16_t FormatMark = u'\u00A7';
constexpr int32_t SpaceCode = 32;
const char* const FontTableName = "FontTable";

// Has static lifetime because Glyph returns a reference to it for codes without a record. It also
// stands for "no page" when tables are written and checked.
const TKVS_Glyph NoGlyph{};

void PutLE32(uint8_t* p, uint32_t v)
{
    // Lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLE32(const uint8_t* p)
{
    // Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The selected archive when it is mounted; -1 otherwise (then there is no cache).
int SelectedArchive()
{
    if (!FileSystem || CurrTexturePackIndex < 0 ||
        CurrTexturePackIndex >= FileSystem->ArchiveCount())
        return -1;
    return CurrTexturePackIndex;
}

// The page as 8-bit RGBA, first row the bottom of the picture.
std::vector<uint8_t> ReadPagePixels(const TKVS_Image& page)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(page.Width) * static_cast<size_t>(page.Height) * 4);
    page.Bind();
    // Rows must be packed without gaps. Under an alignment of 8, a page of odd width would get 4
    // extra bytes per row, which would overrun the buffer and shift the offsets MeasureFontPage
    // computes. The setting stays in force after the return.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The page picture's size from its header, without decoding the pixels; false when
// the bytes are no picture the picture gate takes.
bool PageHeaderSize(TMemoryStream& Stream, int32_t& Width, int32_t& Height)
{
    uint32_t w = 0;
    uint32_t h = 0;
    uint32_t bitsPerPixel = 0;
    if (!Stream.Memory() || Stream.Size() <= 0 ||
        !PictureHeaderSize(static_cast<const uint8_t*>(Stream.Memory()),
                           static_cast<size_t>(Stream.Size()), w, h, bitsPerPixel) ||
        w > 0x7FFFFFFFu || h > 0x7FFFFFFFu)
        return false;
    // The range test above makes these casts lossless. Both outputs are written only on success.
    Width = static_cast<int32_t>(w);
    Height = static_cast<int32_t>(h);
    return true;
}

std::unique_ptr<TKVS_Image> UploadPage(TMemoryStream& Stream)
{
    // A failed decode gives a default image instead of null, so callers can go straight to testing
    // TexName. Nearest filtering keeps texels of neighbouring cells from blending into a glyph's
    // edges.
    fipImage picture;
    if (!DecodePictureStream(Stream, picture))
        return std::make_unique<TKVS_Image>();
    return ImageFromBitmap(picture, GL_NEAREST, GL_NEAREST, false, GL_REPEAT, GL_REPEAT);
}

}  // namespace

// ---------------------------------------------------------------------------
// Plain functions

std::string FontPageFileName(int32_t PageNumber)
{
    char hex[3];
    // The mask keeps the result at two digits, which is all the buffer holds besides the
    // terminator: page 10 gives "0a", and 256 would wrap to "00".
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(PageNumber) & 0xFFu);
    return std::string("assets/kelvaro/textures/font/unicode_page_") + hex + ".png";
}

size_t MaxSplashCharacters(int32_t Height)
{
    // A height of zero or below counts as 1; a negative value cast to size_t would become a huge
    // limit.
    return static_cast<size_t>(std::max(Height, 1));
}

std::string CutToCharacters(const std::string& Utf8, size_t Count)
{
    if (Utf8.size() <= Count)
        return Utf8;  // never more characters than bytes
    // Only the conversion tells how many UTF-16 units there are. A two-byte "é" with Count 1 fails
    // the byte test above but is one unit, so it comes back unchanged.
    const QString Text = QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size()));
    if (static_cast<size_t>(Text.size()) <= Count)
        return Utf8;
    return Text.left(static_cast<qsizetype>(Count)).toStdString();
}

std::u16string StripFormatting(const std::u16string& Text)
{
    std::u16string result;
    result.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == FormatMark) {
            // The skipped character is not examined, so "§§a" leaves "a". For a mark at the end,
            // the index merely passes the end and the loop stops.
            ++i;  // the code's character goes with it
            continue;
        }
        result += Text[i];
    }
    return result;
}

void MeasureFontPage(const uint8_t* RGBA, int32_t Width, int32_t Height, int32_t PageNumber,
                     int32_t PageIndex, std::vector<TKVS_Glyph>& Glyphs)
{
    // The table only grows here. Build calls this once per page on the same table, so records of
    // other pages have to survive.
    if (Glyphs.size() < static_cast<size_t>(FontGlyphCount))
        Glyphs.resize(FontGlyphCount);
    const float pw = static_cast<float>(Width) / 256.0f;
    const int32_t cw = Width / 16;
    const int32_t ch = Height / 16;
    for (int32_t c = 0; c < 256; ++c) {
        // Page 255 with c = 255 gives 65535, which has no record and is skipped below.
        const int32_t code = PageNumber * 256 + c;
        if (code < 0 || code >= FontGlyphCount)
            continue;
        TKVS_Glyph& g = Glyphs[static_cast<size_t>(code)];
        // Page and a default width are set before the pixels are looked at, so the space and empty
        // cells keep them. A 512-pixel page gives 4 x 2 = 8.
        g.Page = PageIndex;
        g.Width = 4.0f * pw;
        if (code == SpaceCode)
            continue;  // never drawn, only advances
        g.CellX = c % 16;
        // Codes run from the top row of the picture down, while the pixel rows start at the
        // bottom. Code 65 is in column 1 and row 15 - 4 = 11.
        g.CellY = 15 - c / 16;
        // Starting values that lose to the first visible pixel: the left edge begins past the cell
        // and the right edge at column 0.
        int32_t smallest = cw;
        int32_t largest = 0;
        for (int32_t y = 0; y < ch; ++y) {
            const size_t row = static_cast<size_t>(g.CellY * ch + y);
            const uint8_t* line = RGBA + (row * static_cast<size_t>(Width) +
                                          static_cast<size_t>(g.CellX * cw)) * 4;
            for (int32_t x = 0; x < cw; ++x) {
                // Any alpha above 0 counts as visible, so faint edge pixels widen the glyph too.
                if (line[static_cast<size_t>(x) * 4 + 3] > 0) {
                    if (x < smallest)
                        smallest = x;
                    if (x > largest)
                        largest = x;
                }
            }
        }
        // Visible columns 2 to 9 give width 8 and left 2. An empty 16-pixel cell gives 0 - 16 + 1
        // = -15 and keeps the default width set above.
        if (largest - smallest + 1 > 0) {
            g.Width = static_cast<float>(largest - smallest + 1);
            g.Left = static_cast<uint16_t>(smallest);
        }
    }
}

void WriteFontTable(const std::vector<TKVS_Glyph>& Glyphs, TStream& Stream)
{
    // Zero filling supplies the two padding bytes of each record. A shorter glyph list is
    // completed with NoGlyph records, so the payload has the one length ReadFontTable accepts.
    std::vector<uint8_t> bytes(FontTableSize, 0);
    for (int32_t i = 0; i < FontGlyphCount; ++i) {
        const TKVS_Glyph& g = static_cast<size_t>(i) < Glyphs.size() ? Glyphs[static_cast<size_t>(i)]
                                                                      : NoGlyph;
        uint8_t* p = bytes.data() + static_cast<size_t>(i) * FontGlyphRecordSize;
        uint32_t widthBits;
        // Copies the float's bits rather than its value, so the width comes back exactly when
        // read.
        std::memcpy(&widthBits, &g.Width, 4);
        PutLE32(p, static_cast<uint32_t>(g.Page));
        PutLE32(p + 4, static_cast<uint32_t>(g.CellX));
        PutLE32(p + 8, static_cast<uint32_t>(g.CellY));
        PutLE32(p + 12, widthBits);
        p[16] = static_cast<uint8_t>(g.Left);
        p[17] = static_cast<uint8_t>(g.Left >> 8);
    }
    Stream.WriteBuffer(bytes.data(), bytes.size());
}

bool ReadFontTable(TStream& Stream, std::vector<TKVS_Glyph>& Glyphs)
{
    // A table of any other length is damaged; nothing is sized from what the data claims.
    if (Stream.Size() - Stream.Position() != static_cast<int64_t>(FontTableSize))
        return false;
    std::vector<uint8_t> bytes(FontTableSize);
    if (Stream.Read(bytes.data(), bytes.size()) != bytes.size())
        return false;
    // Decoded into a local table and moved out at the end, so a failed read leaves the caller's
    // table alone.
    std::vector<TKVS_Glyph> table(FontGlyphCount);
    for (int32_t i = 0; i < FontGlyphCount; ++i) {
        const uint8_t* p = bytes.data() + static_cast<size_t>(i) * FontGlyphRecordSize;
        TKVS_Glyph& g = table[static_cast<size_t>(i)];
        g.Page = static_cast<int32_t>(GetLE32(p));
        g.CellX = static_cast<int32_t>(GetLE32(p + 4));
        g.CellY = static_cast<int32_t>(GetLE32(p + 8));
        const uint32_t widthBits = GetLE32(p + 12);
        std::memcpy(&g.Width, &widthBits, 4);
        g.Left = static_cast<uint16_t>(p[16] | p[17] << 8);
    }
    Glyphs = std::move(table);
    return true;
}

bool FontTableMatchesPages(const std::vector<TKVS_Glyph>& Glyphs,
                           const std::array<int32_t, FontPageCount>& PageIndexOf,
                           const std::vector<int32_t>& PageWidths)
{
    if (Glyphs.size() != static_cast<size_t>(FontGlyphCount))
        return false;
    for (int32_t code = 0; code < FontGlyphCount; ++code) {
        const TKVS_Glyph& g = Glyphs[static_cast<size_t>(code)];
        const int32_t c = code % 256;
        const int32_t expected = PageIndexOf[static_cast<size_t>(code / 256)];
        if (expected < 0 || static_cast<size_t>(expected) >= PageWidths.size()) {
            // Build resets the table before measuring, so a code without a page must still hold
            // the initial record. Anything else means the page existed when the table was made.
            if (!(g == NoGlyph))
                return false;
            continue;
        }
        if (g.Page != expected || !std::isfinite(g.Width) || g.Width < 0.0f)
            return false;
        // Nothing a measurement gives reaches past its cell.
        const float cellWidth = std::max(1.0f, static_cast<float>(PageWidths[static_cast<size_t>(expected)] / 16));
        // On a 256-pixel page the cell is 16 wide, so left 3 with width 9 passes and left 10 with
        // width 9 fails. The floor of 1 admits pages narrower than 16 pixels, where a measured
        // glyph gets width 1 at left 0.
        if (static_cast<float>(g.Left) + g.Width > cellWidth)
            return false;
        if (code == SpaceCode) {
            if (g.CellX != -1 || g.CellY != -1)
                return false;
        } else if (g.CellX != c % 16 || g.CellY != 15 - c / 16) {
            return false;
        }
    }
    return true;
}

void AdvanceSplashPulse(double FrameTime)
{
    // A NaN added to the scale would stay there for good, since neither limit test below is true
    // for it.
    if (!std::isfinite(FrameTime))
        return;
    // At 0.25 units a second, the span of 0.07 takes 0.28 seconds each way. A frame of 0.016
    // seconds moves the scale by 0.004.
    const float d = static_cast<float>(FrameTime / 4.0);
    if (SplashShrinking)
        SplashScale -= d;
    else
        SplashScale += d;
    // The scale is set back to the limit before the direction flips. If it stayed beyond, a
    // shorter next step could leave it outside and flip the direction again, sticking the pulse at
    // its edge.
    if (SplashScale > 1.07f) {
        SplashScale = 1.07f;
        SplashShrinking = !SplashShrinking;
    } else if (SplashScale < 1.0f) {
        SplashScale = 1.0f;
        SplashShrinking = !SplashShrinking;
    }
}

// ---------------------------------------------------------------------------
// TKVS_Font_Glyph

TKVS_Font_Glyph::TKVS_Font_Glyph()
{
    ResetColours();
    FGlyphs.assign(FontGlyphCount, TKVS_Glyph{});
    Build();
}

TKVS_Font_Glyph::TKVS_Font_Glyph(std::vector<std::unique_ptr<TKVS_Image>> Pages,
                                 std::vector<TKVS_Glyph> Glyphs)
    : FPages(std::move(Pages)), FGlyphs(std::move(Glyphs))
{
    ResetColours();
    // A short table is filled up with initial records and a longer one is cut. The pages given are
    // taken to be numbers 0, 1, 2 and so on, and nothing is pending for them.
    FGlyphs.resize(FontGlyphCount);
    for (size_t i = 0; i < FPages.size(); ++i)
        FPageNumbers.push_back(static_cast<int32_t>(i));
    if (!FPages.empty() && FPages[0] && FPages[0]->Width > 0)
        FScale = 256.0f / static_cast<float>(FPages[0]->Width);
}

TKVS_Font_Glyph::~TKVS_Font_Glyph() = default;

void TKVS_Font_Glyph::FindPages(bool Lazy, std::array<int32_t, FontPageCount>& PageIndexOf,
                                std::vector<int32_t>& PageWidths)
{
    // Everything is cleared because Build may call this twice, and indices from the first pass
    // would not fit the second.
    FPages.clear();
    FPendingPages.clear();
    FPageNumbers.clear();
    PageIndexOf.fill(-1);
    PageWidths.clear();
    if (!FileSystem)
        return;
    for (int32_t p = 0; p < FontPageCount; ++p) {
        std::unique_ptr<TMemoryStream> stream;
        if (!FileSystem->GetFile(FontPageFileName(p), static_cast<uint16_t>(CurrTexturePackIndex),
                                 stream, true) ||
            !stream)
            continue;
        std::unique_ptr<TKVS_Image> page;
        int32_t width = 0;
        int32_t height = 0;
        // A lazy page gets only its size, which is all the layout needs, and its stream is kept
        // for EnsurePage. If the header cannot be read, the page is decoded at once even in lazy
        // mode.
        if (Lazy && PageHeaderSize(*stream, width, height)) {
            page = std::make_unique<TKVS_Image>();
            page->Width = width;
            page->Height = height;
        } else {
            page = UploadPage(*stream);
            // An empty stream in the pending list marks the page as already decoded.
            stream.reset();
            ++FDecodedPages;
            // A picture that does not decode has no pixels; it counts as missing, or its
            // zero size would end up as a divisor.
            if (page->TexName == 0 || page->Width <= 0 || page->Height <= 0)
                continue;
        }
        // The index is taken before the lists grow, and each list gets one entry so they stay
        // aligned. If only pages 0 and 4 are found, page 4 gets index 1 and FPageNumbers holds 0
        // and 4.
        PageIndexOf[static_cast<size_t>(p)] = static_cast<int32_t>(FPages.size());
        PageWidths.push_back(page->Width);
        FPages.push_back(std::move(page));
        FPendingPages.push_back(std::move(stream));
        FPageNumbers.push_back(p);
    }
}

void TKVS_Font_Glyph::Build()
{
    std::vector<TKVS_Glyph> cached;
    const bool haveCache = LoadCache(cached);

    std::array<int32_t, FontPageCount> pageIndexOf;
    std::vector<int32_t> pageWidths;
    // With the widths at hand only the drawn pages need their pixels.
    FindPages(haveCache, pageIndexOf, pageWidths);

    // The cache is keyed by the selected archive alone, so a changed game archive behind
    // it can leave a table made for other pages: such a table is measured anew.
    if (haveCache && FontTableMatchesPages(cached, pageIndexOf, pageWidths)) {
        FGlyphs = std::move(cached);
        FFromCache = true;
    } else {
        // The lazy pass left bare sizes without textures, and measuring reads pixels back from
        // textures, so the pages are found again and decoded.
        if (haveCache)
            FindPages(false, pageIndexOf, pageWidths);
        FFromCache = false;
        // Back to initial records first, so codes without a page pass FontTableMatchesPages when
        // the saved table is loaded later.
        FGlyphs.assign(FontGlyphCount, TKVS_Glyph{});
        for (size_t i = 0; i < FPages.size(); ++i) {
            const TKVS_Image& page = *FPages[i];
            const std::vector<uint8_t> pixels = ReadPagePixels(page);
            MeasureFontPage(pixels.data(), page.Width, page.Height, FPageNumbers[i],
                            static_cast<int32_t>(i), FGlyphs);
            ++FMeasuredPages;
        }
        SaveCache();
    }

    // The first page sets the scale for all pages. With a width of 512 it is 0.5, so a glyph 10
    // page pixels wide is drawn 5 wide at Size 1.
    FScale = FPages.empty() ? 1.0f : 256.0f / static_cast<float>(FPages[0]->Width);
}

bool TKVS_Font_Glyph::EnsurePage(size_t i)
{
    if (i >= FPages.size() || !FPages[i])
        return false;
    if (i < FPendingPages.size() && FPendingPages[i]) {
        // The slot is emptied before decoding, so a page that fails is tried once and not again on
        // every draw.
        std::unique_ptr<TMemoryStream> stream = std::move(FPendingPages[i]);
        std::unique_ptr<TKVS_Image> page = UploadPage(*stream);
        ++FDecodedPages;
        // The layout already used the header's size; a picture that decodes to another
        // one is treated as one that does not decode.
        if (page->TexName != 0 && page->Width == FPages[i]->Width &&
            page->Height == FPages[i]->Height)
            FPages[i] = std::move(page);
    }
    // A failed page keeps its bare size and no texture: its text still takes up room in the
    // layout, but nothing is drawn for it.
    return FPages[i]->TexName != 0;
}

bool TKVS_Font_Glyph::LoadCache(std::vector<TKVS_Glyph>& Table) const
{
    const int archive = SelectedArchive();
    if (archive < 0)
        return false;
    // The stamp and file name are built the same way as in SaveCache; if the two differed, a saved
    // table would not be found again.
    TCacheStamp stamp{};
    ArchiveStamp(archive, stamp);
    std::unique_ptr<TMemoryStream> payload;
    if (!LoadCacheFile(ArchiveCacheDir(archive) + FontTableName, stamp, payload,
                       static_cast<int64_t>(FontTableSize)) ||
        !payload)
        return false;
    return ReadFontTable(*payload, Table);
}

void TKVS_Font_Glyph::SaveCache() const
{
    const int archive = SelectedArchive();
    if (archive < 0)
        return;
    TCacheStamp stamp{};
    ArchiveStamp(archive, stamp);
    const std::string fileName = ArchiveCacheDir(archive) + FontTableName;
    TMemoryStream payload;
    WriteFontTable(FGlyphs, payload);
    SaveCacheFileOrWarn(fileName, stamp, payload);
}

const TKVS_Glyph& TKVS_Font_Glyph::Glyph(char16_t Char) const
{
    const size_t code = static_cast<size_t>(Char);
    return code < FGlyphs.size() ? FGlyphs[code] : NoGlyph;
}

float TKVS_Font_Glyph::GlyphAdvance(char16_t Char) const
{
    // The gap is scaled here and again by the callers' ScaledSize. With a 512-pixel first page, a
    // glyph of width 10 at Size 1 advances (10 + 1.5) x 0.5 = 5.75.
    return Glyph(Char).Width + 3.0f * FScale;
}

float TKVS_Font_Glyph::ScaledSize(float Size) const
{
    return FPages.empty() ? Size : Size * FScale;
}

float TKVS_Font_Glyph::TextWidth(const std::u16string& Text, float Size) const
{
    // Uses the same scale and advance as LayoutText, so centred and right-aligned text lands where
    // it was measured. The gap after the last character is included.
    const float s = ScaledSize(Size);
    float width = 0.0f;
    for (char16_t ch : Text)
        width += GlyphAdvance(ch) * s;
    return width;
}

float TKVS_Font_Glyph::LineHeight(float Size) const
{
    if (FPages.empty())
        return 16.0f * Size;
    // A 512-pixel-high cell row is 32 page pixels; with scale 0.5 and Size 2 that gives 32.
    return static_cast<float>(FPages[0]->Height) / 16.0f * ScaledSize(Size);
}

void TKVS_Font_Glyph::SetTextColour(float R, float G, float B, float A)
{
    FTextColour = {R, G, B, A};
}

void TKVS_Font_Glyph::SetShadowColour(float R, float G, float B)
{
    FShadowColour = {R, G, B, 1.0f};
}

void TKVS_Font_Glyph::ResetColours()
{
    SetTextColour(1.0f, 1.0f, 0.0f, 1.0f);
    SetShadowColour(63.0f / 255.0f, 63.0f / 255.0f, 0.0f);
}

void TKVS_Font_Glyph::UseShadowColour()
{
    // Taking the text's alpha makes the shadow fade together with the text.
    if (OGL)
        OGL->SetColor4(FShadowColour[0], FShadowColour[1], FShadowColour[2], FTextColour[3]);
}

void TKVS_Font_Glyph::UseTextColour()
{
    if (OGL)
        OGL->SetColor4(FTextColour[0], FTextColour[1], FTextColour[2], FTextColour[3]);
}

float TKVS_Font_Glyph::LayoutText(const std::u16string& Text, float X, float Y, float Size,
                                  bool Shadow, std::vector<TKVS_GlyphQuad>& Quads) const
{
    const float s = ScaledSize(Size);
    float x = X;
    for (char16_t ch : Text) {
        const TKVS_Glyph& g = Glyph(ch);
        // Spaces and characters without a page add no quad, but the pen still moves on below.
        if (g.CellX != -1 && g.Page >= 0 && static_cast<size_t>(g.Page) < FPages.size() &&
            FPages[static_cast<size_t>(g.Page)]) {
            const TKVS_Image& page = *FPages[static_cast<size_t>(g.Page)];
            const float texW = static_cast<float>(page.Width);
            const float texH = static_cast<float>(page.Height);
            const float cellW = texW / 16.0f;
            const float cellH = texH / 16.0f;
            TKVS_GlyphQuad q;
            q.Shadow = Shadow;
            q.Page = g.Page;
            q.X = x;
            q.Y = Y;
            q.W = g.Width * s;
            q.H = cellH * s;
            // The window starts at the first visible column, not at the cell's edge. For code 65
            // on a 256-pixel page with left 2, U is 16 + 2 = 18 and V is 11 x 16 = 176.
            q.U = static_cast<float>(g.CellX) * cellW + static_cast<float>(g.Left);
            q.V = static_cast<float>(g.CellY) * cellH;
            q.UW = g.Width;
            q.VH = cellH;
            q.TexW = texW;
            q.TexH = texH;
            Quads.push_back(q);
            // The copy one unit to the right, whatever the size, thickens the strokes.
            q.X = x + 1.0f;
            Quads.push_back(q);
        }
        x += GlyphAdvance(ch) * s;
    }
    return x;
}

void TKVS_Font_Glyph::LayoutTextShadow(const std::u16string& Text, bool VCenter, float X,
                                       float Y, float Size, bool HCenter, bool Right,
                                       std::vector<TKVS_GlyphQuad>& Quads) const
{
    // Stripped before measuring, so removed codes do not shift the centring.
    const std::u16string t = StripFormatting(Text);
    float dx = 0.0f;
    if (HCenter)
        dx -= TextWidth(t, Size) / 2.0f;
    if (Right)
        dx -= TextWidth(t, Size);
    const float dy = VCenter ? -LineHeight(Size) / 2.0f : 0.0f;
    // The shadow moves by Size itself, not by the scaled size.
    LayoutText(t, X + Size + dx, Y - Size + dy, Size, true, Quads);
    // The text comes after its shadow so that it covers it, and DrawShadowed relies on the shadow
    // quads being first.
    LayoutText(t, X + dx, Y + dy, Size, false, Quads);
}

void TKVS_Font_Glyph::DrawQuads(const std::vector<TKVS_GlyphQuad>& Quads, size_t First,
                                size_t Last)
{
    if (!OGL)
        return;
    // The glyphs of one page go together, in their order.
    static std::vector<TOGL::TQuadPx> run;
    size_t i = First;
    while (i < Last) {
        // Only neighbouring quads are joined, which keeps the drawing order: pages 0, 0, 4, 4, 0,
        // 0 make three batches.
        const int32_t page = Quads[i].Page;
        run.clear();
        for (; i < Last && Quads[i].Page == page; ++i) {
            const TKVS_GlyphQuad& q = Quads[i];
            run.push_back({q.X, q.Y, q.W, q.H, q.U, q.V, q.UW, q.VH, q.TexW, q.TexH});
        }
        // The index already stands past this run, so skipping a page without a texture cannot
        // repeat it.
        if (!EnsurePage(static_cast<size_t>(page)))
            continue;
        // Bound only after EnsurePage, which may have replaced the image in this slot.
        FPages[static_cast<size_t>(page)]->Bind();
        OGL->DrawQuadsPx(run);
    }
}

void TKVS_Font_Glyph::DrawShadowed(const std::vector<TKVS_GlyphQuad>& Quads)
{
    size_t split = 0;
    // Finds where the leading shadow quads end, since the two parts need different colours. The
    // text colour is still set afterwards.
    while (split < Quads.size() && Quads[split].Shadow)
        ++split;
    UseShadowColour();
    DrawQuads(Quads, 0, split);
    UseTextColour();
    DrawQuads(Quads, split, Quads.size());
}

void TKVS_Font_Glyph::DrawText(const std::u16string& Text, bool Center, float X, float Y,
                               float Size)
{
    std::vector<TKVS_GlyphQuad> quads;
    LayoutText(Text, Center ? X - TextWidth(Text, Size) / 2.0f : X, Y, Size, false, quads);
    DrawQuads(quads, 0, quads.size());
}

void TKVS_Font_Glyph::DrawTextAligned(const std::u16string& Text, bool VCenter, float X,
                                      float Y, float Size, bool HCenter)
{
    if (VCenter)
        Y -= LineHeight(Size) / 2.0f;
    if (HCenter)
        X -= TextWidth(Text, Size) / 2.0f;
    // X is already shifted, so centring is off here; otherwise the text would move left twice.
    DrawText(Text, false, X, Y, Size);
}

void TKVS_Font_Glyph::DrawTextRight(const std::u16string& Text, float X, float Y, float Size)
{
    DrawText(Text, false, X - TextWidth(Text, Size), Y, Size);
}

void TKVS_Font_Glyph::DrawTextShadow(const std::u16string& Text, bool Center, float X, float Y,
                                     float Size)
{
    std::vector<TKVS_GlyphQuad> quads;
    LayoutTextShadow(Text, false, X, Y, Size, Center, false, quads);
    DrawShadowed(quads);
}

void TKVS_Font_Glyph::DrawTextShadowAligned(const std::u16string& Text, bool VCenter, float X,
                                            float Y, float Size, bool HCenter)
{
    std::vector<TKVS_GlyphQuad> quads;
    LayoutTextShadow(Text, VCenter, X, Y, Size, HCenter, false, quads);
    DrawShadowed(quads);
}

void TKVS_Font_Glyph::DrawTextShadowRight(const std::u16string& Text, float X, float Y,
                                          float Size)
{
    std::vector<TKVS_GlyphQuad> quads;
    LayoutTextShadow(Text, false, X, Y, Size, false, true, quads);
    DrawShadowed(quads);
}

void TKVS_Font_Glyph::DrawSplash(const std::u16string& Text, float X, float Y, float Size)
{
    // Scaling Size itself makes the centring and the shadow's offset follow the pulse.
    DrawTextShadowAligned(Text, true, X, Y, Size * SplashScale, true);
    // Steps after drawing, so this frame uses the old scale. Each call advances the shared pulse,
    // so two splashes in one frame make it run twice as fast.
    AdvanceSplashPulse(CurrentFrameTime());
}
