#pragma once
// The picture formats the program decodes: PNG, JPEG, BMP and GIF, recognised from the
// contents alone. Their headers are read here, without any decoder, so that nothing
// else (an ICO, TGA, Sun raster or PSD named "dirt.png") and nothing a decoder cannot
// take safely ever reaches one.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

enum class TPictureFormat { None, Png, Jpeg, Bmp, Gif };

// Reads n bytes at an offset of the picture's bytes; false past their end.
using TPictureReadAt = std::function<bool(uint64_t offset, uint8_t* out, size_t n)>;
TPictureReadAt MemoryPictureReader(const uint8_t* data, size_t size);

// The format from the first bytes; None for anything but the four.
TPictureFormat PictureFormatOf(const uint8_t* data, size_t size);

struct TPictureHeader {
    TPictureFormat Format = TPictureFormat::None;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t BitsPerPixel = 0;
};

// The header of one of the four formats. False when the bytes are none of them, the
// header is damaged or cut, or it states something the decoders are not given (a JPEG
// of 12-bit samples or of 10 components, a BMP with an embedded JPEG, ...). Only the
// first MaxPictureHeaderBytes are looked at.
inline constexpr uint64_t MaxPictureHeaderBytes = 16ull << 20;
bool ReadPictureHeader(const TPictureReadAt& read, TPictureHeader& header);

// What a GIF's first frame is made of: the frame decoded, its colour table (the local
// one, else the global one; its offset is 0 when there is none), the transparent
// index of the graphic control before it, and its LZW minimum code size.
struct TGifFirstFrame {
    uint32_t ScreenWidth = 0, ScreenHeight = 0;
    uint32_t Left = 0, Top = 0, Width = 0, Height = 0;
    uint64_t TableOffset = 0;
    uint32_t TableSize = 0;
    bool LocalTable = false;
    bool HasTransparency = false;
    uint32_t TransparentIndex = 0;
    uint32_t CodeSize = 0;
    uint64_t GlobalTableEnd = 0;    // the first block after the screen's header
    uint64_t DescriptorOffset = 0;  // the frame's image descriptor
    uint64_t DataOffset = 0;        // its first data sub-block
};
bool ReadGifFirstFrame(const TPictureReadAt& read, TGifFirstFrame& frame);

// The GIF up to its first frame, whose data is cut right after the code that gives its
// last pixel, and then ended: a reader never decodes more than the frame's pixels, nor
// walks the frames after it, however much data there is. Only the lengths of the
// LZW strings are followed. The frame's colours are the given table of 256 entries,
// as the global one, so that no index of the data lies beyond it. False when the
// frame's data cannot start.
bool GifWithFirstFrameOnly(const uint8_t* data, size_t size, const TGifFirstFrame& frame,
                           const uint8_t (&table)[3 * 256], std::vector<uint8_t>& out);

// The most bytes a picture file of this header can sensibly need: twice its pixel rows
// (at least a byte a pixel, rows padded as BMP pads them), plus room for metadata such
// as colour profiles and thumbnails. Worst-case PNG, JPEG, GIF and RLE encodings stay
// within it; a file beyond it is not a picture that decodes.
uint64_t PictureFileBytesNeeded(const TPictureHeader& header);

// The scans of a JPEG (its start-of-scan markers), walking its segments and entropy
// data once. Each progressive scan passes over the whole picture, so their number
// bounds the decoding time.
uint32_t JpegScanCount(const uint8_t* data, size_t size);
// The most scans a JPEG of this many pixels may have: 64, and for pictures above 16
// megapixels as many as keep the work within 16 passes over the largest picture (a
// standard progressive JPEG has at most 10 scans; at least that many are allowed).
uint32_t MaxJpegScans(uint64_t pixels);

// A PNG as its decoder gets it: false when a chunk claims to run past the end of the
// data (libpng would take memory for it first); text chunks, which may hold many
// compressed megabytes each and never change a pixel, are left out of the copy (empty
// when there were none).
bool PngForDecoding(const uint8_t* data, size_t size, std::vector<uint8_t>& copy);
