#pragma once
// Pictures made on the fly for the texture, atlas and picture-cache tests.
#include <FreeImagePlus.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <zip.h>
#include <zlib.h>

#include "support/TestSupport.h"

namespace imagetest {

using Bgra = std::array<uint8_t, 4>;  // blue, green, red, alpha
// y counts from the bottom row, as FreeImage stores it.
using PixelFn = std::function<Bgra(int x, int y)>;

inline fipImage MakeBitmap(int width, int height, const PixelFn& pixel, int bpp = 32)
{
    fipImage bitmap(FIT_BITMAP, static_cast<unsigned>(width), static_cast<unsigned>(height),
                    static_cast<unsigned>(bpp));
    const int bytes = bpp / 8;
    for (int y = 0; y < height; ++y) {
        BYTE* line = bitmap.getScanLine(static_cast<unsigned>(y));
        for (int x = 0; x < width; ++x) {
            const Bgra p = pixel(x, y);
            std::memcpy(line + x * bytes, p.data(), static_cast<size_t>(bytes));
        }
    }
    return bitmap;
}

inline std::vector<uint8_t> Encode(fipImage& bitmap, FREE_IMAGE_FORMAT format = FIF_PNG,
                                   int flags = 0)
{
    fipMemoryIO memory;
    if (!bitmap.saveToMemory(format, memory, flags))
        return {};
    BYTE* data = nullptr;
    DWORD size = 0;
    memory.acquire(&data, &size);
    return std::vector<uint8_t>(data, data + size);
}

inline std::vector<uint8_t> EncodePicture(int width, int height, const PixelFn& pixel,
                                          FREE_IMAGE_FORMAT format = FIF_PNG, int bpp = 32)
{
    fipImage bitmap = MakeBitmap(width, height, pixel, bpp);
    return Encode(bitmap, format);
}

inline PixelFn Solid(Bgra colour)
{
    return [colour](int, int) { return colour; };
}

// A real 1 x 1 PNG whose header then claims width x height (its CRC made to match).
inline std::vector<uint8_t> PngClaiming(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> png = EncodePicture(1, 1, Solid({0, 0, 255, 255}));
    const auto put = [&png](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    // Signature (8), IHDR length (4) and type (4), then width and height.
    put(16, width);
    put(20, height);
    put(29, static_cast<uint32_t>(crc32(0, png.data() + 12, 17)));
    return png;
}

// A ZIP archive with the given items (name, bytes), stored uncompressed.
inline void WriteZip(const std::filesystem::path& file,
                     const std::vector<std::pair<std::string, std::vector<uint8_t>>>& items)
{
    std::filesystem::create_directories(file.parent_path());
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot create " + file.string());
    for (const auto& [name, bytes] : items) {
        // libzip reads the data at close time, so it gets its own copy (an empty item
        // needs none: libzip would not free a zero-length buffer).
        void* copy = bytes.empty() ? nullptr : std::malloc(bytes.size());
        if (copy)
            std::memcpy(copy, bytes.data(), bytes.size());
        zip_source_t* source = zip_source_buffer(archive, copy, bytes.size(), copy ? 1 : 0);
        zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    zip_close(archive);
}

// ---------------------------------------------------------------------------
// GIF writing, for the picture gate's tests and the decoding figures.

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void Put32(Bytes& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// ---------------------------------------------------------------------------
// A GIF writer: LZW data of literal codes only, with a clear code before the table
// would grow a bit, which every decoder reads.

struct GifFrame {
    uint16_t Left = 0, Top = 0, Width = 0, Height = 0;
    std::vector<uint8_t> Indexes;  // rows from the top
    int LocalTableBits = 0;        // 0: none, else 2^bits entries
    int Transparent = -1;
    bool Interlaced = false;
};

inline Bytes LzwLiterals(const std::vector<uint8_t>& indexes, int minCodeSize)
{
    const uint32_t clear = 1u << minCodeSize;
    const uint32_t codeSize = minCodeSize + 1;
    const uint32_t perClear = (1u << codeSize) - (clear + 2) - 1;
    Bytes out;
    uint32_t bits = 0, count = 0;
    const auto put = [&](uint32_t code) {
        bits |= code << count;
        count += codeSize;
        while (count >= 8) {
            out.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    for (size_t i = 0; i < indexes.size(); ++i) {
        if (i % std::max(perClear, 1u) == 0)
            put(clear);
        put(indexes[i]);
    }
    put(clear + 1);
    if (count)
        out.push_back(static_cast<uint8_t>(bits));
    Bytes blocks{static_cast<uint8_t>(minCodeSize)};
    for (size_t i = 0; i < out.size(); i += 255) {
        const size_t n = std::min<size_t>(255, out.size() - i);
        blocks.push_back(static_cast<uint8_t>(n));
        blocks.insert(blocks.end(), out.begin() + static_cast<long>(i), out.begin() + static_cast<long>(i + n));
    }
    blocks.push_back(0);
    return blocks;
}

inline Bytes ColourTable(int bits, int shift)
{
    Bytes t;
    for (int i = 0; i < (1 << bits); ++i) {
        t.push_back(static_cast<uint8_t>(i * 40 + shift));
        t.push_back(static_cast<uint8_t>(255 - i * 9));
        t.push_back(static_cast<uint8_t>(i * 3 + shift));
    }
    return t;
}

inline Bytes MakeGif(uint16_t screenW, uint16_t screenH, int globalBits, const std::vector<GifFrame>& frames,
              const Bytes& globalTable = {})
{
    Bytes g = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(g, screenW);
    Put16(g, screenH);
    g.push_back(static_cast<uint8_t>(globalBits ? 0x80 | (globalBits - 1) : 0));
    g.push_back(0);
    g.push_back(0);
    if (globalBits) {
        const Bytes table = globalTable.empty() ? ColourTable(globalBits, 0) : globalTable;
        g.insert(g.end(), table.begin(), table.end());
    }
    const uint8_t comment[] = {0x21, 0xFE, 3, 'a', 'b', 'c', 0};
    g.insert(g.end(), comment, comment + sizeof comment);
    for (const GifFrame& f : frames) {
        const uint8_t control[] = {0x21, 0xF9, 4, static_cast<uint8_t>(f.Transparent >= 0 ? 1 : 0), 0, 0,
                                   static_cast<uint8_t>(std::max(f.Transparent, 0)), 0};
        g.insert(g.end(), control, control + sizeof control);
        g.push_back(0x2C);
        Put16(g, f.Left);
        Put16(g, f.Top);
        Put16(g, f.Width);
        Put16(g, f.Height);
        g.push_back(static_cast<uint8_t>((f.LocalTableBits ? 0x80 | (f.LocalTableBits - 1) : 0) |
                                         (f.Interlaced ? 0x40 : 0)));
        if (f.LocalTableBits) {
            const Bytes table = ColourTable(f.LocalTableBits, 7);
            g.insert(g.end(), table.begin(), table.end());
        }
        std::vector<uint8_t> rows;
        std::vector<int> order;
        if (f.Interlaced) {
            for (int start : {0, 4, 2, 1})
                for (int r = start; r < f.Height; r += (start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2))
                    order.push_back(r);
        } else {
            for (int r = 0; r < f.Height; ++r)
                order.push_back(r);
        }
        for (int r : order)
            rows.insert(rows.end(), f.Indexes.begin() + r * f.Width, f.Indexes.begin() + (r + 1) * f.Width);
        const int bits = std::max(2, f.LocalTableBits ? f.LocalTableBits : globalBits ? globalBits : 8);
        const Bytes lzw = LzwLiterals(rows, bits);
        g.insert(g.end(), lzw.begin(), lzw.end());
    }
    g.push_back(0x3B);
    return g;
}

// A GIF of one colour whose LZW data goes on far past its frame: each code stands for a
// run one longer than the last, so a kilobyte of codes is megabytes of pixels.
inline Bytes GifLzwBomb(uint16_t width, uint16_t height, uint64_t pixelsInData)
{
    Bytes g = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(g, width);
    Put16(g, height);
    g.insert(g.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // two colours
    g.push_back(0x2C);
    Put16(g, 0);
    Put16(g, 0);
    Put16(g, width);
    Put16(g, height);
    g.push_back(0);
    const uint32_t minCodeSize = 2, clear = 4;
    Bytes data;
    uint32_t bits = 0, count = 0, codeSize = minCodeSize + 1;
    const auto put = [&](uint32_t code) {
        bits |= code << count;
        count += codeSize;
        while (count >= 8) {
            data.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            count -= 8;
        }
    };
    uint64_t produced = 0;
    while (produced < pixelsInData) {
        codeSize = minCodeSize + 1;
        put(clear);
        put(0);
        produced += 1;
        // The decoder's next code after each one it reads; code n is a run of n - 4.
        for (uint32_t next = clear + 2; next < 4096 && produced < pixelsInData; ++next) {
            put(next);
            produced += next - clear;
            if (next + 1 == (1u << codeSize) && codeSize < 12)
                ++codeSize;
        }
    }
    put(clear + 1);
    if (count)
        data.push_back(static_cast<uint8_t>(bits));
    g.push_back(static_cast<uint8_t>(minCodeSize));
    for (size_t i = 0; i < data.size(); i += 255) {
        const size_t n = std::min<size_t>(255, data.size() - i);
        g.push_back(static_cast<uint8_t>(n));
        g.insert(g.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
    }
    g.push_back(0);
    g.push_back(0x3B);
    return g;
}

inline std::vector<uint8_t> Pattern(int w, int h, int colours)
{
    std::vector<uint8_t> p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x * 3 + y * 5 + x * y) % colours);
    return p;
}

}  // namespace imagetest
