/*
 * Assembles PNG files directly from chunks and zlib output, so that a picture's dimensions can be
 * huge while memory holds one row and the compressed data. SolidPng writes the header, an optional
 * palette and the pixel data through Chunk, which adds length and checksum. PaddedTo works on any
 * finished bytes.
 */
#include "HostilePictures.h"

#include <stdexcept>
#include <string>
#include <zlib.h>

namespace {

void PutBE32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// The length counts the data alone, while the checksum covers type and data, hence the start mark
// after the length. The type must have four characters.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    PutBE32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    PutBE32(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::vector<uint8_t> SolidPng(uint32_t width, uint32_t height, bool oneBit)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBE32(header, width);
    PutBE32(header, height);
    header.insert(header.end(), {static_cast<uint8_t>(oneBit ? 1 : 8),
                                 static_cast<uint8_t>(oneBit ? 3 : 6), 0, 0, 0});
    Chunk(png, "IHDR", header);
    if (oneBit) {
        Chunk(png, "PLTE", {0, 0, 0, 255, 255, 255});
        Chunk(png, "tRNS", {0, 255});
    }

    // Each row is its filter byte and the pixels' bytes.
    const size_t rowBytes = oneBit ? (static_cast<size_t>(width) + 7) / 8 : static_cast<size_t>(width) * 4;
    // Zero bits select palette entry 0, and 0xFF bytes give opaque white. The leading byte is then
    // set to 0, the filter type for unfiltered rows.
    std::vector<uint8_t> row(1 + rowBytes, oneBit ? 0x00 : 0xFF);
    row[0] = 0;
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::vector<uint8_t> data;
    uint8_t buffer[1 << 16];
    // Runs once more than there are rows: the extra pass has no input and finishes the stream. The
    // inner loop repeats while the output buffer comes back full.
    for (uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = last ? nullptr : row.data();
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        int status = Z_OK;
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            data.insert(data.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
    }
    deflateEnd(&z);
    Chunk(png, "IDAT", data);
    Chunk(png, "IEND", {});
    return png;
}

std::vector<uint8_t> PaddedTo(std::vector<uint8_t> bytes, size_t size)
{
    if (bytes.size() < size)
        bytes.resize(size, 0);
    return bytes;
}
