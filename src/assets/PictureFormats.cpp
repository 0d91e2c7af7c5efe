/*
 * Recognises PNG, JPEG, BMP and GIF data by its leading bytes and takes sizes and bit depths
 * directly from the raw header fields. ReadPictureHeader picks the format with PictureFormatOf and
 * passes the caller's read function to one parser, which fills the result only after its checks
 * have passed. The later functions work on a whole picture in memory, either to bound the decoding
 * work or to build a reduced copy for a decoder. For a GIF the order matters:
 * GifWithFirstFrameOnly copies byte ranges by the offsets that ReadGifFirstFrame recorded for the
 * same data. No state is kept between calls.
 */
#include "assets/PictureFormats.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Bytes are widened to uint32_t before shifting, so LE32 can move a half up by 16 bits without
// signed overflow. The bytes 34 12 give 0x1234, whatever the host's byte order.
uint32_t LE16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t LE32(const uint8_t* p)
{
    return LE16(p) | LE16(p + 2) << 16;
}

uint32_t BE16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]);
}

uint32_t BE32(const uint8_t* p)
{
    return BE16(p) << 16 | BE16(p + 2);
}

// The 33 bytes are the signature (8), the chunk length (4), its type (4), 13 bytes of data and the
// checksum (4). The checksum has to be present but is not compared.
bool PngHeader(const TPictureReadAt& read, TPictureHeader& header)
{
    // The signature, then IHDR: always the first chunk, always 13 bytes.
    uint8_t head[33];
    if (!read(0, head, sizeof head) || BE32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return false;
    const uint32_t width = BE32(head + 16);
    const uint32_t height = BE32(head + 20);
    const uint32_t depth = head[24];
    const uint32_t colourType = head[25];
    // Samples per pixel; multiplied by the sample depth they give the bits per pixel, so RGBA at
    // depth 16 gives 64 and a palette picture at depth 4 gives 4.
    uint32_t channels = 0;
    switch (colourType) {
    case 0: channels = 1; break;  // grey
    case 2: channels = 3; break;  // RGB
    case 3: channels = 1; break;  // palette
    case 4: channels = 2; break;  // grey and alpha
    case 6: channels = 4; break;  // RGBA
    default: return false;
    }
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
        return false;
    // PNG limits both sizes to 31 bits, so larger values mean a damaged header.
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return false;
    header = {TPictureFormat::Png, width, height, depth * channels};
    return true;
}

bool BmpHeader(const TPictureReadAt& read, TPictureHeader& header)
{
    // File header (14 bytes), then the info header, whose size tells its kind.
    uint8_t head[14 + 40];
    // Only 18 bytes are asked for at first, just enough to include the info header's size. The
    // short header needs 26 bytes in all, so demanding 54 at once would refuse a tiny file that is
    // complete.
    if (!read(0, head, 18))
        return false;
    const uint32_t infoSize = LE32(head + 14);
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bpp = 0;
    uint32_t compression = 0;
    if (infoSize == 12) {  // OS/2 1.x: 16-bit sizes
        if (!read(0, head, 14 + 12))
            return false;
        width = LE16(head + 18);
        height = LE16(head + 20);
        bpp = LE16(head + 24);
    } else if (infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 64 ||
               infoSize == 108 || infoSize == 124) {
        if (!read(0, head, 14 + 40))
            return false;
        const int32_t w = static_cast<int32_t>(LE32(head + 18));
        const int32_t h = static_cast<int32_t>(LE32(head + 22));
        // INT32_MIN is refused before the negation below, because it has no positive counterpart
        // in 32 bits.
        if (w <= 0 || h == 0 || h == INT32_MIN)
            return false;
        width = static_cast<uint32_t>(w);
        height = static_cast<uint32_t>(h < 0 ? -h : h);  // negative: rows from the top
        bpp = LE16(head + 28);
        compression = LE32(head + 30);
        // Rows stored from the top are accepted only uncompressed or with bit fields, not with
        // either RLE kind.
        if (h < 0 && compression != 0 && compression != 3)
            return false;
    } else {
        return false;
    }
    // Uncompressed, RLE of its own depth or bit fields; no embedded JPEG or PNG.
    const bool known = (compression == 0 && (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 ||
                                             bpp == 24 || bpp == 32)) ||
                       (compression == 1 && bpp == 8) || (compression == 2 && bpp == 4) ||
                       (compression == 3 && (bpp == 16 || bpp == 32));
    if (!known || width == 0 || height == 0)
        return false;
    // The whole info header and the bit masks after a short one must be there: FreeImage
    // reads them into its own variables and would go on with whatever they held.
    const uint64_t headers = 14 + static_cast<uint64_t>(infoSize) + (compression == 3 && infoSize == 40 ? 12 : 0);
    uint8_t last = 0;
    if (!read(headers - 1, &last, 1))
        return false;
    header = {TPictureFormat::Bmp, width, height, bpp};
    return true;
}

bool GifHeader(const TPictureReadAt& read, TPictureHeader& header)
{
    TGifFirstFrame frame;
    if (!ReadGifFirstFrame(read, frame))
        return false;
    // The larger of screen and frame counts in each direction: a 10x10 screen with a 16x8 frame
    // gives 16x10. A screen size of zero is therefore tolerated, but an empty frame is not.
    const uint32_t width = std::max(frame.ScreenWidth, frame.Width);
    const uint32_t height = std::max(frame.ScreenHeight, frame.Height);
    if (width == 0 || height == 0 || frame.Width == 0 || frame.Height == 0)
        return false;
    header = {TPictureFormat::Gif, width, height, 8};
    return true;
}

// These markers carry no length field, so both JPEG walks must step over them without reading one.
bool IsStandaloneMarker(uint8_t marker)
{
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

// Segments up to the frame header. Only the frame kinds libjpeg decodes are taken:
// baseline, extended, progressive and their arithmetic-coded forms, 8-bit samples, one,
// three or four components with sampling factors of 1 to 4.
bool JpegHeader(const TPictureReadAt& read, TPictureHeader& header)
{
    // Starts behind the two-byte start-of-image marker, which PictureFormatOf has already matched.
    // Each pass moves forward by at least one byte, so the loop ends.
    uint64_t at = 2;
    while (at < MaxPictureHeaderBytes) {
        uint8_t marker[2];
        if (!read(at, marker, 2) || marker[0] != 0xFF)
            return false;
        if (marker[1] == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        at += 2;
        if (IsStandaloneMarker(marker[1]))
            continue;
        if (marker[1] == 0xD8 || marker[1] == 0xD9 || marker[1] == 0xDA || marker[1] == 0x00)
            return false;  // no frame before the image data
        uint8_t lengthBytes[2];
        if (!read(at, lengthBytes, 2))
            return false;
        // The length counts its own two bytes but not the marker. Adding it to the position
        // therefore lands on the next marker, and a value below 2 cannot be valid.
        const uint32_t length = BE16(lengthBytes);
        if (length < 2)
            return false;
        const uint8_t kind = marker[1];
        // 0xC4, 0xC8 and 0xCC lie within the range of the frame markers but do not start a frame,
        // so they are skipped by length like other segments.
        const bool frame = kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC;
        if (!frame) {
            at += length;
            continue;
        }
        if (kind != 0xC0 && kind != 0xC1 && kind != 0xC2 && kind != 0xC9 && kind != 0xCA)
            return false;
        // Room for the largest accepted frame header: 8 fixed bytes and 3 for each of up to four
        // components, 20 in all.
        uint8_t sof[2 + 6 + 3 * 4];
        if (length < 8 || !read(at, sof, 8))
            return false;
        const uint32_t precision = sof[2];
        const uint32_t height = BE16(sof + 3);
        const uint32_t width = BE16(sof + 5);
        const uint32_t components = sof[7];
        // The order of these tests protects the buffer: the component count is limited and the
        // length must match it exactly before that many bytes are read. Three components require a
        // length of 17.
        if (precision != 8 || width == 0 || height == 0 ||
            (components != 1 && components != 3 && components != 4) ||
            length != 8 + 3 * components || !read(at, sof, length))
            return false;
        for (uint32_t c = 0; c < components; ++c) {
            // One byte holds both sampling factors, horizontal in the high half: 0x21 means 2
            // across and 1 down.
            const uint32_t h = sof[8 + 3 * c + 1] >> 4;
            const uint32_t v = sof[8 + 3 * c + 1] & 15;
            if (h < 1 || h > 4 || v < 1 || v > 4)
                return false;
        }
        header = {TPictureFormat::Jpeg, width, height, 8 * components};
        return true;
    }
    return false;
}

}  // namespace

// The returned function holds the pointer, not a copy of the bytes, so the data must stay valid
// and in place as long as the reader is used.
TPictureReadAt MemoryPictureReader(const uint8_t* data, size_t size)
{
    return [data, size](uint64_t offset, uint8_t* out, size_t n) {
        // Comparing n with the remainder avoids a sum that could overflow, and testing the offset
        // first keeps the subtraction from wrapping. With size 10 and offset 8, two bytes can be
        // read but three cannot.
        if (data == nullptr || offset > size || n > size - offset)
            return false;
        std::memcpy(out, data + offset, n);
        return true;
    };
}

// Walks the blocks up to the first image descriptor and records offsets instead of copying data.
// The signature is not checked here, and after a failure the frame may be partly filled, so its
// fields count only when the result is true.
bool ReadGifFirstFrame(const TPictureReadAt& read, TGifFirstFrame& frame)
{
    frame = {};
    uint8_t head[13];
    if (!read(0, head, sizeof head))
        return false;
    frame.ScreenWidth = LE16(head + 6);
    frame.ScreenHeight = LE16(head + 8);
    uint64_t at = sizeof head;
    if (head[10] & 0x80) {  // the global colour table
        frame.TableOffset = at;
        // The low three bits give 2 to 256 entries of three bytes each: a value of 7 means 256
        // entries, or 768 bytes.
        frame.TableSize = 2u << (head[10] & 7);
        at += 3 * frame.TableSize;
    }
    frame.GlobalTableEnd = at;
    while (at < MaxPictureHeaderBytes) {
        uint8_t block[10];
        // One byte is read first because the block may be a trailer at the very end of the data,
        // where ten bytes would not be available.
        if (!read(at, block, 1))
            return false;
        if (block[0] == 0x2C) {
            if (!read(at, block, sizeof block))
                return false;
            frame.DescriptorOffset = at;
            frame.Left = LE16(block + 1);
            frame.Top = LE16(block + 3);
            frame.Width = LE16(block + 5);
            frame.Height = LE16(block + 7);
            if (block[9] & 0x80) {  // a local colour table replaces the global one
                frame.TableOffset = at + sizeof block;
                frame.TableSize = 2u << (block[9] & 7);
                frame.LocalTable = true;
                at += 3 * frame.TableSize;
            }
            at += sizeof block;
            uint8_t codeSize = 0;
            if (!read(at, &codeSize, 1))
                return false;
            // Stored as found; GifWithFirstFrameOnly is where its range is checked.
            frame.CodeSize = codeSize;
            frame.DataOffset = at + 1;
            return true;
        }
        if (block[0] != 0x21)
            return false;  // the trailer, or no GIF
        uint8_t label = 0;
        if (!read(at + 1, &label, 1))
            return false;
        at += 2;  // introducer and label, then sub-blocks up to an empty one
        if (label == 0xF9) {  // graphic control: the last one before the frame counts
            // The position is not advanced by this read: control[0] is the sub-block's own length
            // byte, and the loop below steps over it again. After it come the flags, two bytes of
            // delay and the transparent index.
            uint8_t control[5];
            if (!read(at, control, sizeof control))
                return false;
            frame.HasTransparency = control[0] >= 4 && (control[1] & 1) != 0;
            frame.TransparentIndex = control[4];
        }
        for (;;) {
            uint8_t length = 0;
            if (!read(at, &length, 1))
                return false;
            // The position moves past the length byte and its data before the test for zero, so on
            // leaving the loop it stands on the next block.
            at += 1 + static_cast<uint64_t>(length);
            if (length == 0)
                break;
        }
    }
    return false;
}

TPictureFormat PictureFormatOf(const uint8_t* data, size_t size)
{
    if (data == nullptr)
        return TPictureFormat::None;
    if (size >= 8 && std::memcmp(data, PngSignature, 8) == 0)
        return TPictureFormat::Png;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return TPictureFormat::Jpeg;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M')
        return TPictureFormat::Bmp;
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
        return TPictureFormat::Gif;
    return TPictureFormat::None;
}

bool ReadPictureHeader(const TPictureReadAt& read, TPictureHeader& header)
{
    header = {};
    uint8_t start[8];
    size_t have = 0;
    // Reading byte by byte lets a source of fewer than eight bytes still be matched against the
    // shorter signatures, with `have` telling how many bytes are valid.
    while (have < sizeof start && read(have, start + have, 1))
        ++have;
    switch (PictureFormatOf(start, have)) {
    case TPictureFormat::Png: return PngHeader(read, header);
    case TPictureFormat::Jpeg: return JpegHeader(read, header);
    case TPictureFormat::Bmp: return BmpHeader(read, header);
    case TPictureFormat::Gif: return GifHeader(read, header);
    case TPictureFormat::None: break;
    }
    return false;
}

uint64_t PictureFileBytesNeeded(const TPictureHeader& header)
{
    const uint64_t bits = std::max<uint64_t>(header.BitsPerPixel, 8);
    // Rounds each row up to whole groups of 32 bits: 5 pixels at 24 bits are 120 bits, which gives
    // 16 bytes.
    const uint64_t rowBytes = (static_cast<uint64_t>(header.Width) * bits + 31) / 32 * 4;
    return 2 * rowBytes * header.Height + (16ull << 20);
}

// Entropy-coded data has no length, so after a scan header the walk goes byte by byte until the
// next 0xFF. The same loop thus serves segments and image data.
uint32_t JpegScanCount(const uint8_t* data, size_t size)
{
    uint32_t scans = 0;
    size_t at = 2;
    while (at + 1 < size) {
        if (data[at] != 0xFF) {
            ++at;  // entropy-coded data
            continue;
        }
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x00 || IsStandaloneMarker(marker))
            continue;  // stuffed byte, restart marker
        if (marker == 0xD9)
            break;
        if (at + 1 >= size)
            break;
        const size_t length = BE16(data + at);
        if (marker == 0xDA)
            ++scans;
        // At least the length field itself is skipped, even when it claims less than 2. A length
        // past the end just ends the loop.
        at += std::max<size_t>(length, 2);
    }
    return scans;
}

uint32_t MaxJpegScans(uint64_t pixels)
{
    constexpr uint64_t MostScans = 64;
    constexpr uint64_t Budget = 16ull * 64 * 1024 * 1024;  // pixel passes in all
    // 2^24 pixels give 64 scans and 2^25 give 32; 2^27 would give 8 and is raised to 10. A pixel
    // count of zero is treated as one to avoid dividing by zero.
    return static_cast<uint32_t>(std::clamp<uint64_t>(Budget / std::max<uint64_t>(pixels, 1), 10, MostScans));
}

// The frame must come from a successful ReadGifFirstFrame on the same data, since its offsets are
// used for copying without further checks. Cut or damaged image data still gives true: the output
// then holds the codes up to that point and is closed properly.
bool GifWithFirstFrameOnly(const uint8_t* data, size_t size, const TGifFirstFrame& frame,
                           const uint8_t (&table)[3 * 256], std::vector<uint8_t>& out)
{
    if (frame.CodeSize < 1 || frame.CodeSize > 11 || frame.DataOffset == 0 || frame.DataOffset > size)
        return false;
    const uint64_t pixels = static_cast<uint64_t>(frame.Width) * frame.Height;
    // Codes below `clear` stand for single pixels, the next two are control codes, and table
    // entries start at end + 1. A code size of 2 gives clear 4, end 5 and a first entry of 6, read
    // with 3 bits.
    const uint32_t clear = 1u << frame.CodeSize;
    const uint32_t end = clear + 1;
    // Only the length of each code's string is followed, never the string itself.
    std::vector<uint32_t> length(4096, 1);
    uint32_t next = end + 1;
    uint32_t codeSize = frame.CodeSize + 1;
    uint32_t previous = 4096;  // none since the last clear code
    uint64_t produced = 0;
    // Codes are packed from the lowest bit up and may cross bytes and sub-blocks, so leftover bits
    // carry over. Fewer than 12 remain when a byte is added, which keeps the total well within 32
    // bits.
    uint32_t bits = 0;
    uint32_t bitCount = 0;

    // The header with a global table of 256 entries, the blocks before the frame, and
    // the frame's descriptor without a local table.
    out.assign(data, data + 13);
    // Keeps the colour resolution bits, clears the sort flag and announces a global table of 256
    // entries: 0xF1 becomes 0xF7.
    out[10] = static_cast<uint8_t>((out[10] & 0x70) | 0x87);
    out.insert(out.end(), table, table + sizeof table);
    // Starting at the end of the old global table leaves that table out, while extensions such as
    // the graphic control with its transparent index are carried over.
    out.insert(out.end(), data + frame.GlobalTableEnd, data + frame.DescriptorOffset);
    out.insert(out.end(), data + frame.DescriptorOffset, data + frame.DescriptorOffset + 10);
    out.back() &= 0x40;  // interlacing stays
    out.push_back(static_cast<uint8_t>(frame.CodeSize));
    std::vector<uint8_t> kept;
    bool done = false;
    size_t at = static_cast<size_t>(frame.DataOffset);
    while (!done && at < size && data[at] != 0) {
        const size_t blockLength = data[at];
        if (blockLength > size - at - 1)
            break;  // cut short: what there is goes to the reader
        for (size_t i = 0; i < blockLength && !done; ++i) {
            // The byte is kept before its codes are read, so the one that completes the last
            // needed code is in the output in full.
            kept.push_back(data[at + 1 + i]);
            bits |= static_cast<uint32_t>(data[at + 1 + i]) << bitCount;
            bitCount += 8;
            while (bitCount >= codeSize && !done) {
                const uint32_t code = bits & ((1u << codeSize) - 1);
                bits >>= codeSize;
                bitCount -= codeSize;
                if (code == clear) {
                    next = end + 1;
                    codeSize = frame.CodeSize + 1;
                    previous = 4096;
                    continue;
                }
                // A code may be at most one entry ahead of the table, and the first one after a
                // clear must be a single pixel because there is no previous string to extend.
                if (code == end || code > next || (previous == 4096 && code >= clear)) {
                    done = true;  // the end, or data no reader goes past
                    break;
                }
                uint32_t codeLength = 1;
                if (previous != 4096) {
                    // A code equal to `next` names the entry being made right now: the previous
                    // string plus one pixel. With a code size of 2, the codes 1, 6, 7 after a
                    // clear give lengths 1, 2 and 3, six pixels in all.
                    codeLength = code == next ? length[previous] + 1 : length[code];
                    if (next < 4096) {
                        length[next] = length[previous] + 1;
                        ++next;
                        // Codes grow by a bit once the next entry no longer fits: from 3 to 4 bits
                        // when `next` reaches 8. At 4096 entries the table stops growing and the
                        // width stays at 12 until a clear code.
                        if (next == (1u << codeSize) && codeSize < 12)
                            ++codeSize;
                    }
                }
                produced += codeLength;
                previous = code;
                done = produced >= pixels;  // every pixel of the frame has its index
            }
        }
        at += 1 + blockLength;
    }
    // Sub-blocks are cut anew because a length byte can state at most 255: 600 kept bytes become
    // blocks of 255, 255 and 90.
    for (size_t i = 0; i < kept.size(); i += 255) {
        const size_t n = std::min<size_t>(255, kept.size() - i);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), kept.begin() + static_cast<std::ptrdiff_t>(i),
                   kept.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    out.push_back(0);     // the frame's last sub-block
    out.push_back(0x3B);  // the trailer
    return true;
}

// With a true result and an empty copy, the original data is the one to decode. The signature is
// not checked here; the walk starts right behind its 8 bytes.
bool PngForDecoding(const uint8_t* data, size_t size, std::vector<uint8_t>& copy)
{
    copy.clear();
    std::vector<std::pair<size_t, size_t>> dropped;  // offset and length of text chunks
    size_t at = 8;
    while (at < size) {
        // A chunk has 12 bytes besides its data: length, type and checksum. Ensuring that they fit
        // also keeps the subtraction in the next test from wrapping.
        if (size - at < 12)
            return false;
        const uint64_t length = BE32(data + at);
        if (length > size - at - 12)
            return false;  // no chunk is longer than what follows it
        const uint8_t* type = data + at + 4;
        const size_t whole = static_cast<size_t>(length) + 12;
        // Chunks are dropped whole, checksum included. The checksums of the others cover only
        // their own type and data, so they stay valid without being recomputed.
        if (std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 ||
            std::memcmp(type, "iTXt", 4) == 0)
            dropped.emplace_back(at, whole);
        at += whole;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
    }
    if (dropped.empty())
        return true;
    copy.reserve(at);
    size_t from = 0;
    // Copies the stretches between dropped chunks, which are listed in file order. A text chunk at
    // 33 with 5 data bytes takes up 17, so bytes 0 to 32 are copied and copying resumes at 50.
    for (const auto& [offset, length] : dropped) {
        copy.insert(copy.end(), data + from, data + offset);
        from = offset + length;
    }
    // Ends where the walk stopped, so bytes after IEND do not get into the copy.
    copy.insert(copy.end(), data + from, data + at);
    return true;
}
