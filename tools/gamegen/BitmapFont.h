#pragma once
// A small built-in 5 x 8 bitmap font for printable ASCII, used for the font pages and the
// title logo.
#include "Pixmap.h"

constexpr int kGlyphColumns = 5;
constexpr int kGlyphRows = 8;

// True when the glyph of `code` has its pixel at column x (0..4), row y (0..7, from the
// top). Codes outside 0x21..0x7E have no pixels.
bool GlyphPixel(int code, int x, int y);

// Draws a glyph with each font pixel as a scale x scale block, its top-left at (x, y).
void DrawGlyph(Pixmap& target, int code, int x, int y, int scale, Rgba colour);
