#pragma once
// A plain RGBA picture held top row first, and its encoding into picture files.
#include <cstdint>
#include <string>
#include <vector>

struct Rgba {
    uint8_t R = 0, G = 0, B = 0, A = 255;
};

class Pixmap {
public:
    Pixmap() = default;
    Pixmap(int width, int height, Rgba fill = {0, 0, 0, 0});

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // y counts from the top row; writes outside the picture are ignored.
    void Set(int x, int y, Rgba c);
    Rgba Get(int x, int y) const;
    void FillRect(int x, int y, int w, int h, Rgba c);
    // Draws `src` with its top-left corner at (x, y), alpha-blended over this picture.
    void Blend(const Pixmap& src, int x, int y);
    // Nearest-pixel scaling, so pixel art keeps its hard edges.
    Pixmap Scaled(int width, int height) const;

private:
    int FWidth = 0;
    int FHeight = 0;
    std::vector<Rgba> FPixels;
};

enum class PictureFormat { Png, Jpeg, Bmp };

// Picks the format from a file name's extension (.png, .jpg/.jpeg, .bmp; PNG otherwise).
PictureFormat FormatForName(const std::string& name);

// Encodes through FreeImage; JPEG and BMP are written with 24 bits (alpha dropped).
// Throws std::runtime_error when the library fails.
std::vector<uint8_t> EncodePicture(const Pixmap& picture, PictureFormat format);

// Colour helpers for the procedural artwork.
Rgba Shade(Rgba c, double factor);           // multiplies R, G and B, clamped
Rgba Mix(Rgba a, Rgba b, double t);          // t = 0 gives a, 1 gives b
