/*
 * Holds an RGBA picture in memory, offers simple drawing on it and encodes it with FreeImage.
 * Drawing goes through Get and Set, which check the bounds, so shapes may reach over the edges.
 * Shade and Mix do the colour arithmetic, and FormatForName picks the format that EncodePicture
 * writes.
 */
#include "Pixmap.h"

#include <FreeImage.h>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

Pixmap::Pixmap(int width, int height, Rgba fill)
    : FWidth(width), FHeight(height), FPixels(static_cast<size_t>(width) * height, fill)
{
}

// Pixels outside the picture are dropped, which clips FillRect and Blend without checks of their
// own.
void Pixmap::Set(int x, int y, Rgba c)
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return;
    FPixels[static_cast<size_t>(y) * FWidth + x] = c;
}

Rgba Pixmap::Get(int x, int y) const
{
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
        return {0, 0, 0, 0};
    return FPixels[static_cast<size_t>(y) * FWidth + x];
}

void Pixmap::FillRect(int x, int y, int w, int h, Rgba c)
{
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i)
            Set(i, j, c);
}

void Pixmap::Blend(const Pixmap& src, int x, int y)
{
    for (int j = 0; j < src.Height(); ++j)
        for (int i = 0; i < src.Width(); ++i) {
            const Rgba s = src.Get(i, j);
            if (s.A == 0)
                continue;
            const Rgba d = Get(x + i, y + j);
            const double a = s.A / 255.0;
            Rgba out = Mix(d, s, a);
            // Mix would also average the alpha and thin an opaque target: 128 over 255 would give
            // 191. Here the coverage adds up instead, to about 255.
            out.A = static_cast<uint8_t>(std::min(255.0, s.A + d.A * (1.0 - a)));
            Set(x + i, y + j, out);
        }
}

// Takes the nearest source pixel without smoothing: from 16 to 32 pixels wide, column 5 reads
// column 2.
Pixmap Pixmap::Scaled(int width, int height) const
{
    Pixmap out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.Set(x, y, Get(x * FWidth / width, y * FHeight / height));
    return out;
}

// Ignores case, and a name with any other ending counts as PNG.
PictureFormat FormatForName(const std::string& name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto endsWith = [&](const char* ext) {
        const size_t n = std::strlen(ext);
        return lower.size() >= n && lower.compare(lower.size() - n, n, ext) == 0;
    };
    if (endsWith(".jpg") || endsWith(".jpeg"))
        return PictureFormat::Jpeg;
    if (endsWith(".bmp"))
        return PictureFormat::Bmp;
    return PictureFormat::Png;
}

std::vector<uint8_t> EncodePicture(const Pixmap& picture, PictureFormat format)
{
    FIBITMAP* dib = FreeImage_Allocate(picture.Width(), picture.Height(), 32, FI_RGBA_RED_MASK,
                                       FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    if (!dib)
        throw std::runtime_error("FreeImage could not allocate a picture");
    // FreeImage keeps the bottom row first.
    for (int y = 0; y < picture.Height(); ++y) {
        BYTE* line = FreeImage_GetScanLine(dib, picture.Height() - 1 - y);
        for (int x = 0; x < picture.Width(); ++x) {
            const Rgba c = picture.Get(x, y);
            line[x * 4 + FI_RGBA_RED] = c.R;
            line[x * 4 + FI_RGBA_GREEN] = c.G;
            line[x * 4 + FI_RGBA_BLUE] = c.B;
            line[x * 4 + FI_RGBA_ALPHA] = c.A;
        }
    }
    FIBITMAP* toSave = dib;
    FREE_IMAGE_FORMAT fif = FIF_PNG;
    int flags = PNG_DEFAULT;
    if (format != PictureFormat::Png) {
        // JPEG and BMP are saved with 24 bits, which drops the alpha channel. The conversion makes
        // a second bitmap that has to be freed separately.
        toSave = FreeImage_ConvertTo24Bits(dib);
        fif = format == PictureFormat::Jpeg ? FIF_JPEG : FIF_BMP;
        flags = format == PictureFormat::Jpeg ? JPEG_QUALITYSUPERB : BMP_DEFAULT;
    }
    FIMEMORY* mem = FreeImage_OpenMemory();
    const bool ok = toSave && mem && FreeImage_SaveToMemory(fif, toSave, mem, flags);
    std::vector<uint8_t> bytes;
    if (ok) {
        BYTE* data = nullptr;
        DWORD size = 0;
        FreeImage_AcquireMemory(mem, &data, &size);
        // The data belongs to the memory stream, so it is copied before the stream is closed.
        bytes.assign(data, data + size);
    }
    if (mem)
        FreeImage_CloseMemory(mem);
    if (toSave && toSave != dib)
        FreeImage_Unload(toSave);
    FreeImage_Unload(dib);
    // Thrown only after the stream and bitmaps are released, so a failure leaks nothing.
    if (!ok)
        throw std::runtime_error("FreeImage could not encode a picture");
    return bytes;
}

Rgba Shade(Rgba c, double factor)
{
    auto ch = [&](uint8_t v) {
        // Adding 0.5 rounds to nearest, and clamping comes before the cast so that bright values
        // saturate: 200 * 1.3 ends at 255. Alpha is kept as it is.
        return static_cast<uint8_t>(std::clamp(v * factor + 0.5, 0.0, 255.0));
    };
    return {ch(c.R), ch(c.G), ch(c.B), c.A};
}

// t = 0 gives a and t = 1 gives b, with alpha mixed like the colours.
Rgba Mix(Rgba a, Rgba b, double t)
{
    auto ch = [&](uint8_t x, uint8_t y) {
        return static_cast<uint8_t>(std::clamp(x + (y - x) * t + 0.5, 0.0, 255.0));
    };
    return {ch(a.R, b.R), ch(a.G, b.G), ch(a.B, b.B), ch(a.A, b.A)};
}
