// Figures for decoding the largest pictures the gate lets through, one of each format
// and the worst cases it bounds (a standard progressive JPEG, a GIF whose data runs on
// far past its frame, a picture of one column and the most rows): milliseconds to
// decode and normalise each, as the atlas and the textures do. The goal: each linear in
// its pixels, whatever its data asks for; the bomb no slower than the plain GIF.
#include <FreeImagePlus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "assets/ImageTestPictures.h"
#include "assets/KVS3_Image.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encoded(int width, int height, int bpp, FREE_IMAGE_FORMAT format, int flags)
{
    fipImage bitmap(FIT_BITMAP, static_cast<unsigned>(width), static_cast<unsigned>(height),
                    static_cast<unsigned>(bpp));
    const unsigned bytes = static_cast<unsigned>(bpp) / 8;
    for (int y = 0; y < height; ++y) {
        BYTE* line = bitmap.getScanLine(static_cast<unsigned>(y));
        for (unsigned x = 0; x < static_cast<unsigned>(width) * bytes; ++x)
            line[x] = static_cast<BYTE>((x / 64) * 3 + (static_cast<unsigned>(y) / 64) * 5);
    }
    fipMemoryIO memory;
    if (!bitmap.saveToMemory(format, memory, flags))
        return {};
    BYTE* data = nullptr;
    DWORD size = 0;
    memory.acquire(&data, &size);
    return Bytes(data, data + size);
}

// A 1-bit BMP of one column: rows of four bytes.
Bytes OneColumnBmp(uint32_t height)
{
    Bytes b = {'B', 'M'};
    for (uint32_t v : {0u, 0u, 14u + 40 + 8, 40u, 1u, height})
        imagetest::Put32(b, v);
    imagetest::Put16(b, 1);
    imagetest::Put16(b, 1);
    for (int i = 0; i < 6; ++i)
        imagetest::Put32(b, 0);  // compression and the rest of the header
    imagetest::Put32(b, 0x00000000);  // the palette
    imagetest::Put32(b, 0x00FFFFFF);
    b.resize(b.size() + static_cast<size_t>(height) * 4, 0xAA);
    return b;
}

double DecodeMs(const Bytes& bytes, bool& decoded)
{
    const auto start = std::chrono::steady_clock::now();
    fipImage picture;
    decoded = DecodePicture(bytes.data(), bytes.size(), picture);
    if (decoded) {
        NormalizeBitmap(picture);
        decoded = !BitmapPixels(picture).Pixels.empty();
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main()
{
    struct Case {
        const char* Name;
        std::function<Bytes()> Make;
    };
    const int side = 8192;  // 64 megapixels, the largest picture
    const std::vector<Case> cases = {
        {"PNG 8192 x 8192 RGBA", [] { return Encoded(side, side, 32, FIF_PNG, PNG_Z_BEST_SPEED); }},
        {"BMP 8192 x 8192 RGB", [] { return Encoded(side, side, 24, FIF_BMP, 0); }},
        {"BMP 1 x 4194304 (most rows)", [] { return OneColumnBmp(4194304); }},
        {"JPEG 8192 x 8192 baseline", [] { return Encoded(side, side, 24, FIF_JPEG, JPEG_QUALITYNORMAL); }},
        {"JPEG 8192 x 8192 progressive", [] { return Encoded(side, side, 24, FIF_JPEG, JPEG_PROGRESSIVE); }},
        {"GIF 8192 x 8192", [] {
             return imagetest::MakeGif(side, side, 8, {imagetest::GifFrame{0, 0, side, side, imagetest::Pattern(side, side, 256)}});
         }},
        {"GIF 8192 x 8192, data for 64 Gi pixels", [] { return imagetest::GifLzwBomb(side, side, 64ull << 30); }},
    };
    std::printf("%-40s %12s %10s\n", "picture", "file bytes", "ms");
    for (const Case& c : cases) {
        const Bytes bytes = c.Make();
        bool decoded = false;
        double best = 1e30;
        for (int run = 0; run < 3; ++run)
            best = std::min(best, DecodeMs(bytes, decoded));
        std::printf("%-40s %12zu %10.1f%s\n", c.Name, bytes.size(), best, decoded ? "" : "  (not decoded)");
    }
    return 0;
}
