#pragma once
// Pictures made on the fly for the texture, atlas and picture-cache tests.
#include <FreeImagePlus.h>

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

inline std::vector<uint8_t> Encode(fipImage& bitmap, FREE_IMAGE_FORMAT format = FIF_PNG)
{
    fipMemoryIO memory;
    if (!bitmap.saveToMemory(format, memory))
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

}  // namespace imagetest
