#pragma once
// The game's bitmap font: up to 256 Unicode pages of 16 x 16 character cells, taken from
// the selected resource pack with the game archive behind it. Glyph widths are measured
// from the pages' alpha channel, or loaded from the "FontTable" cache of the selected
// archive. Texts are drawn as textured quads in the 2D space with a drop shadow.
//
// Positions are 2D pixels with the origin at the bottom-left. The Size argument is a
// multiplier: 1.0 draws the glyphs of a 256-pixel-wide page at their pixel size.
//
// Drawing needs the 2D state with the quad program bound (TOGL::Begin2D); the font binds
// its page textures and sets the quad colour itself. The model matrix the caller set is
// applied as it stands.
//
// Measuring, the cache payload and the layout of a text into quads are plain functions
// that need no GL context; only loading the pages, reading them back and drawing do.
//
// This header pulls in no GL header.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assets/KVS3_PictureLimits.h"

class TKVS_Image;
class TMemoryStream;
class TStream;

// One character's metrics. Its stored layout (20 bytes) is a record of "FontTable".
struct TKVS_Glyph {
    int32_t Page = -1;   // index into the font's pages, -1 = no page
    int32_t CellX = -1;  // column of the cell, 0..15; -1 = nothing to draw
    int32_t CellY = -1;  // row of the cell counted from the bottom, 0..15; -1 = nothing to draw
    float Width = 4.0f;  // visible width in page pixels
    uint16_t Left = 0;   // first visible column within the cell, in page pixels
};

inline bool operator==(const TKVS_Glyph& a, const TKVS_Glyph& b)
{
    return a.Page == b.Page && a.CellX == b.CellX && a.CellY == b.CellY && a.Width == b.Width &&
           a.Left == b.Left;
}

inline constexpr int32_t FontGlyphCount = 65535;  // codes 0..65534; U+FFFF has no record
inline constexpr int32_t FontPageCount = 256;
inline constexpr size_t FontGlyphRecordSize = 20;
inline constexpr size_t FontTableSize = FontGlyphCount * FontGlyphRecordSize;  // 1,310,700

// "assets/kelvaro/textures/font/unicode_page_" + two lower-case hex digits + ".png".
std::string FontPageFileName(int32_t PageNumber);

// The most characters a splash can show in a window of that height. A splash is drawn
// no wider than its reference line at its size, which spans well under the window's
// height; a character needs at least a pixel of that to show at all.
size_t MaxSplashCharacters(int32_t Height);
// The UTF-8 text cut after its first Count characters (UTF-16 units, as it is drawn);
// unchanged when it has no more.
std::string CutToCharacters(const std::string& Utf8, size_t Count);

// Removes every "§" (U+00A7) with the character after it; a "§" at the end goes alone.
std::u16string StripFormatting(const std::u16string& Text);

// Measures the 256 cells of page `PageNumber` (codes PageNumber * 256 + c) into Glyphs
// (FontGlyphCount records): RGBA is Width x Height x 4 bytes as read back from the
// texture, bottom row first; PageIndex is the page's index among the pages found. The
// space keeps no cell; an empty cell keeps width 4 x Width / 256 and left 0.
void MeasureFontPage(const uint8_t* RGBA, int32_t Width, int32_t Height, int32_t PageNumber,
                     int32_t PageIndex, std::vector<TKVS_Glyph>& Glyphs);

// The "FontTable" payload: FontGlyphCount records of 20 bytes, little-endian, two
// padding bytes written as 0.
void WriteFontTable(const std::vector<TKVS_Glyph>& Glyphs, TStream& Stream);
// Reads a payload from the stream's position. False, Glyphs untouched, when the stream
// does not hold exactly one whole table.
bool ReadFontTable(TStream& Stream, std::vector<TKVS_Glyph>& Glyphs);
// True when a loaded table fits the pages found: PageIndexOf[p] is the index of page
// number p among them (-1 when not found). Every record must name its own page's index
// (-1 and the initial record for a page not found), its own cell (or none, for the
// space) and a finite, non-negative width that stays inside the cell; PageWidths holds
// the width of each page found. A table that fails was made for other pages.
bool FontTableMatchesPages(const std::vector<TKVS_Glyph>& Glyphs,
                           const std::array<int32_t, FontPageCount>& PageIndexOf,
                           const std::vector<int32_t>& PageWidths);

// One textured quad of a text, in the arguments of TOGL::DrawQuadPx.
struct TKVS_GlyphQuad {
    bool Shadow = false;  // drawn in the shadow colour
    int32_t Page = 0;     // index into the font's pages
    float X = 0, Y = 0, W = 0, H = 0;            // bottom-left corner and size
    float U = 0, V = 0, UW = 0, VH = 0;          // texture window in page pixels
    float TexW = 0, TexH = 0;                    // the page's size
};

// The splash pulse, shared by every caller of DrawSplash; it survives re-creating the font.
extern float SplashScale;      // 1.0 at start, between 1.0 and 1.07
extern bool SplashShrinking;   // false at start
// One step of the pulse for a frame of FrameTime seconds (0.25 scale units a second).
void AdvanceSplashPulse(double FrameTime);

class TKVS_Font_Glyph {
public:
    // Resets the colours, sets every record to its initial value, then Build: finds the
    // pages of the selected pack (game archive behind it) and measures them or loads
    // the table from "FontTable". Needs a current GL context to draw.
    TKVS_Font_Glyph();
    // A font over pages given ready (textures or bare sizes without a GL name) and a
    // table; touches no file, cache or GL. For tools and tests.
    TKVS_Font_Glyph(std::vector<std::unique_ptr<TKVS_Image>> Pages,
                    std::vector<TKVS_Glyph> Glyphs);
    ~TKVS_Font_Glyph();
    TKVS_Font_Glyph(const TKVS_Font_Glyph&) = delete;
    TKVS_Font_Glyph& operator=(const TKVS_Font_Glyph&) = delete;

    // Sum of the advances at Size; formatting codes are measured like other characters.
    float TextWidth(const std::u16string& Text, float Size) const;
    // First page's height / 16 at Size; 16 x Size without pages.
    float LineHeight(float Size) const;

    void SetTextColour(float R, float G, float B, float A);
    void SetShadowColour(float R, float G, float B);  // its alpha becomes 1
    // Text (1, 1, 0, 1), shadow (63/255, 63/255, 0, 1).
    void ResetColours();

    // Formatting removed; the shadow at (X + Size, Y - Size) in the shadow colour with
    // the text's alpha, then the text at (X, Y). Center centres horizontally on X.
    void DrawTextShadow(const std::u16string& Text, bool Center, float X, float Y, float Size);
    // VCenter centres vertically on Y, HCenter horizontally on X.
    void DrawTextShadowAligned(const std::u16string& Text, bool VCenter, float X, float Y,
                               float Size, bool HCenter);
    // The text ends at X.
    void DrawTextShadowRight(const std::u16string& Text, float X, float Y, float Size);
    // Centred both ways on (X, Y) at Size x SplashScale, then one step of the pulse with
    // the frame timer's frame time.
    void DrawSplash(const std::u16string& Text, float X, float Y, float Size);

    // The plain forms: no shadow, no formatting removed, in the current quad colour.
    void DrawText(const std::u16string& Text, bool Center, float X, float Y, float Size);
    void DrawTextAligned(const std::u16string& Text, bool VCenter, float X, float Y, float Size,
                         bool HCenter);
    void DrawTextRight(const std::u16string& Text, float X, float Y, float Size);

    // Layout without GL. Appends the quads the plain form draws from (X, Y), not centred,
    // two per drawn glyph (the second one unit to the right); returns the pen's end.
    float LayoutText(const std::u16string& Text, float X, float Y, float Size, bool Shadow,
                     std::vector<TKVS_GlyphQuad>& Quads) const;
    // Appends every quad a shadowed form draws, in drawing order: the shadow's, then the
    // text's. Right ends the text at X (HCenter and Right are not both set by callers).
    void LayoutTextShadow(const std::u16string& Text, bool VCenter, float X, float Y,
                          float Size, bool HCenter, bool Right,
                          std::vector<TKVS_GlyphQuad>& Quads) const;

    // Width + 3 x Scale, in page pixels. U+FFFF, which has no record, counts as a
    // character without a page.
    float GlyphAdvance(char16_t Char) const;
    // Size x Scale with pages, else Size.
    float ScaledSize(float Size) const;
    const TKVS_Glyph& Glyph(char16_t Char) const;

    // Quad colour := shadow R, G, B with the text's A; := text colour.
    void UseShadowColour();
    void UseTextColour();

    // The pages found, in page order. Each stays a bare size (no GL name) until a glyph
    // of it is drawn first; only then is its file read again, decoded and uploaded.
    std::vector<std::unique_ptr<TKVS_Image>> FPages;
    // True for each page not decoded since it was found; false once decoded or failed.
    std::vector<bool> FPendingPages;
    std::vector<int32_t> FPageNumbers;  // the page number (0..255) of each page found
    std::vector<TKVS_Glyph> FGlyphs;    // FontGlyphCount records, one per code
    float FScale = 1.0f;                // 256 / width of the first page; 1.0 without pages
    std::array<float, 4> FTextColour{};
    std::array<float, 4> FShadowColour{};
    bool FFromCache = false;      // the table came from "FontTable"
    int32_t FMeasuredPages = 0;   // pages read back and measured by this creation
    int32_t FDecodedPages = 0;    // pages decoded and uploaded by this creation

    // Decodes and uploads page i if it is still pending; false when the page has no
    // texture (it did not decode, or the drawn pages' budget is spent), so its glyphs
    // draw nothing.
    bool EnsurePage(size_t i);

private:
    void Build();
    // Finds the pages within the font pages' limits and budget: from the start of their
    // files alone, or with Measure decoded one at a time and measured into FGlyphs.
    void FindPages(bool Measure, std::array<int32_t, FontPageCount>& PageIndexOf,
                   std::vector<int32_t>& PageWidths);
    // Reads "FontTable" of the selected archive into the table; false on a miss.
    bool LoadCache(std::vector<TKVS_Glyph>& Table) const;
    void SaveCache() const;
    void DrawQuads(const std::vector<TKVS_GlyphQuad>& Quads, size_t First, size_t Last);
    void DrawShadowed(const std::vector<TKVS_GlyphQuad>& Quads);

    int32_t FPackIndex = 0;  // the pack the pages were found in
    TPictureBudget FDrawnBudget{DrawnFontPagesAllowance};
};

// The font of the scenes; made by the scene manager's Init and Reload, freed by its
// Unload and Reload.
extern std::unique_ptr<TKVS_Font_Glyph> Font;
