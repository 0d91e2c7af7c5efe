/*
 * Decodes pictures with FreeImage or Qt behind a check of their headers, brings them to tightly
 * packed BGR or BGRA rows, bottom row first, and uploads them as OpenGL textures or copies them
 * into the block texture atlas. A picture passes through DecodePicture, NormalizeBitmap and
 * BitmapPixels in that order, since the last one accepts just the depths the second produces. Two
 * disk caches shorten the way: prepared picture files are kept under their size and CRC-32, the
 * atlas under its archive's stamp. Functions that create, bind or free a TKVS_Image need a current
 * OpenGL context; decoding, caching and packing work on memory alone.
 */
#include <epoxy/gl.h>

#include "assets/KVS3_Image.h"

#include <FreeImagePlus.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "assets/KVS3_Cache.h"
#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_ImgHelper.h"
#include "assets/PictureFormats.h"
#include "assets/QtPictureReader.h"
#include "foundation/CRC.h"
#include "foundation/CommonMaths.h"
#include "foundation/KVS3_Error.h"
#include "foundation/KVS3_GlobalVars.h"
#include "foundation/KVS3_Helpers.h"
#include "platform/Stream.h"
#include "z8/Z8_OpenGL.h"

std::unique_ptr<TKVS_PackedImage> PackedImage;

namespace {

// Counts attempts to decode, refused ones included. A picture served from the cache leaves it
// unchanged, which shows whether the cache was used.
uint64_t DecodeCount = 0;

// What a cache payload may inflate to: a picture entry holds at most the largest
// picture, the atlas no more than its most tiles (sizes, then pixels).
constexpr int64_t MaxCachedPicturePayload = 12 + static_cast<int64_t>(MaxPicturePixels) * 4;
// 128 x 128 gives the 16,384 tiles of MaxAtlasTiles, and the static_assert stops the build if one
// changes without the other. With cells of 20 pixels the largest atlas is 2560 pixels wide, so its
// payload is 8 + 2560 * 2560 * 4 = 26,214,408 bytes.
constexpr int64_t MaxAtlasTilesPerRow = 128;
static_assert(MaxAtlasTilesPerRow * MaxAtlasTilesPerRow == MaxAtlasTiles);
constexpr int64_t MaxAtlasSizePx = MaxAtlasTilesPerRow * TKVS_PackedImage::CellSize;
constexpr int64_t MaxAtlasPayload = 8 + MaxAtlasSizePx * MaxAtlasSizePx * 4;

// Payloads claim their own sizes; nothing is allocated before those claims are checked
// against the bytes that are really there.
bool ReadU32(TMemoryStream& stream, uint32_t& value)
{
    return stream.Read(&value, 4) == 4;
}

bool ReadI32(TMemoryStream& stream, int32_t& value)
{
    return stream.Read(&value, 4) == 4;
}

int64_t Remaining(TMemoryStream& stream)
{
    return stream.Size() - stream.Position();
}

// One picture cache entry: a gzip member of width, height, bytes per pixel and pixels.
void WriteCachedPicture(const std::string& entry, const uint8_t* pixels, int32_t width,
                        int32_t height, int32_t bytesPerPixel)
{
    // A cache entry that cannot be made is skipped, never an error of its own.
    try {
        // Three 4-byte values and the pixels without row padding: a 64 x 32 picture with 4 bytes
        // per pixel makes 12 + 8192 = 8204 bytes. ReadCachedPicture expects exactly this layout.
        TMemoryStream payload;
        payload.WriteValue<uint32_t>(static_cast<uint32_t>(width));
        payload.WriteValue<uint32_t>(static_cast<uint32_t>(height));
        payload.WriteValue<uint32_t>(static_cast<uint32_t>(bytesPerPixel));
        // The cast comes first so that the whole product is computed in size_t and not in 32 bits.
        payload.WriteBuffer(pixels, static_cast<size_t>(width) * height * bytesPerPixel);
        // PackStream starts at the current position, which writing has left at the end; without
        // the rewind it would pack nothing.
        payload.SetPosition(0);
        TMemoryStream packed;
        PackStream(payload, packed);
        if (MakeFoldersForOrWarn(entry))
            WriteFileOrWarn(entry, packed.Memory(), static_cast<size_t>(packed.Size()));
    } catch (const std::exception& e) {
        WarnNotWritten(entry, e.what());
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// TKVS_Image

TKVS_Image::TKVS_Image(const void* pixels, int32_t width, int32_t height, int32_t bpp,
                       int32_t internalFormat, uint32_t pixelFormat, uint32_t dataType,
                       int32_t wrapS, int32_t wrapT, int32_t minFilter, int32_t magFilter,
                       bool generateMipmap)
    : Width(width), Height(height), Bpp(bpp)
{
    // The new texture stays bound to GL_TEXTURE_2D afterwards, replacing whatever was bound there.
    glGenTextures(1, &TexName);
    glBindTexture(GL_TEXTURE_2D, TexName);
    // Parameters first, so the mipmap flag applies to this upload.
    SetTexParams(GL_TEXTURE_2D, wrapS, wrapT, minFilter, magFilter, generateMipmap ? 1 : 0);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, pixelFormat, dataType,
                 pixels);
}

TKVS_Image::~TKVS_Image()
{
    if (TexName != 0)
        glDeleteTextures(1, &TexName);
}

void TKVS_Image::Bind() const
{
    glBindTexture(GL_TEXTURE_2D, TexName);
}

// ---------------------------------------------------------------------------
// Decoding and normalising

namespace {

// The decoders are handed only what the header gate let through, and always with the
// format it recognised: FreeImage never guesses a format of its own. GIF and JPEG go
// through Qt's reader: FreeImage's own LZW decoder and its JPEG metadata readers are
// not safe on damaged data.
bool DecodeWithFreeImage(const uint8_t* data, size_t size, FREE_IMAGE_FORMAT format,
                         fipImage& picture)
{
    // FreeImage's memory class takes a non-const pointer, though loading just reads from it.
    // DecodePicture has already refused sizes that do not fit a DWORD.
    fipMemoryIO memory(const_cast<BYTE*>(data), static_cast<DWORD>(size));
    return picture.loadFromMemory(format, memory) != FALSE;
}

// Decoding costs per row as well as per pixel: a row counts as at least this many
// pixels, so that 1 x 16,777,216 takes no longer than the largest square picture.
constexpr uint64_t MinRowPixels = 16;

// Within the picture limits, and the decoders' work with them.
bool HeaderAllowed(const TPictureHeader& header)
{
    // With a limit of 16,777,216 pixels, a picture 1 wide and 2,000,000 high is refused: its rows
    // count as 16 pixels each, 32,000,000 in all. At that width the tallest picture allowed is
    // 1,048,576 rows.
    return PictureSizeAllowed(header.Width, header.Height, header.BitsPerPixel) &&
           std::max<uint64_t>(header.Width, MinRowPixels) * header.Height <= MaxPicturePixels;
}

bool DecodePngWithFreeImage(const uint8_t* data, size_t size, fipImage& picture)
{
    std::vector<uint8_t> withoutText;
    // There are three outcomes: the PNG is refused, it can be decoded from the bytes as they are
    // (the copy stays empty), or a changed copy was made and is decoded in place of the original.
    if (!PngForDecoding(data, size, withoutText))
        return false;
    if (withoutText.empty())
        return DecodeWithFreeImage(data, size, FIF_PNG, picture);
    return DecodeWithFreeImage(withoutText.data(), withoutText.size(), FIF_PNG, picture);
}

// A picture file's bytes, read through a window so that walking a header of many small
// blocks costs a few reads.
class FileWindow {
public:
    explicit FileWindow(const std::string& fileName) : FFile(fileName, std::ios::binary) {}
    bool IsOpen() const { return FFile.is_open(); }
    // Serves the request from the window if it lies fully inside, and otherwise refills the window
    // starting at offset. After a read at 0 the window covers bytes 0 to 65535; a request for 8
    // bytes at 65530 crosses its end and loads a new window from 65530. A request larger than the
    // window is refused.
    bool Read(uint64_t offset, uint8_t* out, size_t n)
    {
        if (n > WindowBytes)
            return false;
        if (offset < FStart || offset + n > FStart + FWindow.size()) {
            FStart = offset;
            FWindow.resize(WindowBytes);
            // An earlier refill that met the end of the file left the stream's failure flags set,
            // and seekg would then do nothing.
            FFile.clear();
            FFile.seekg(static_cast<std::streamoff>(offset));
            FFile.read(reinterpret_cast<char*>(FWindow.data()), WindowBytes);
            // Near the end of the file the read comes back short with eof set, which is fine: the
            // window shrinks to what arrived. After a real read error it becomes empty, so the
            // request fails.
            FWindow.resize(FFile.good() || FFile.eof() ? static_cast<size_t>(FFile.gcount()) : 0);
            if (offset + n > FStart + FWindow.size())
                return false;
        }
        std::memcpy(out, FWindow.data() + (offset - FStart), n);
        return true;
    }

private:
    static constexpr size_t WindowBytes = 64 * 1024;
    std::ifstream FFile;
    uint64_t FStart = 0;
    std::vector<uint8_t> FWindow;
};

// The header of a picture file, and whether the file is one to checksum and decode:
// one of the four formats, within the picture limits, and no larger than a picture of
// that header can need. Nothing but the header is read.
bool PictureFileHeader(const std::string& fileName, TPictureHeader& header, uint64_t& fileSize)
{
    // The error_code forms are used so that a missing or unreadable file gives false instead of an
    // exception.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        return false;
    fileSize = std::filesystem::file_size(fileName, ec);
    if (ec)
        return false;
    FileWindow file(fileName);
    if (!file.IsOpen())
        return false;
    const TPictureReadAt read = [&file](uint64_t offset, uint8_t* out, size_t n) {
        return file.Read(offset, out, n);
    };
    // The order matters: the later tests use fields that are filled only after ReadPictureHeader
    // succeeds.
    return ReadPictureHeader(read, header) && HeaderAllowed(header) &&
           fileSize <= PictureFileBytesNeeded(header);
}

// A picture file's whole content, when its header passes the gate above.
bool ReadPictureFile(const std::string& fileName, std::vector<uint8_t>& bytes)
{
    TPictureHeader header;
    uint64_t fileSize = 0;
    if (!PictureFileHeader(fileName, header, fileSize) || fileSize == 0)
        return false;
    std::ifstream file(fileName, std::ios::binary);
    if (!file)
        return false;
    // The file may have grown since: never more than the gate allowed.
    bytes.resize(static_cast<size_t>(fileSize));
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // If the file has shrunk since the check, the buffer is cut to the bytes that arrived, so no
    // zero filling reaches the decoder.
    bytes.resize(static_cast<size_t>(file.gcount()));
    return !bytes.empty();
}

}  // namespace

bool PictureSizeAllowed(uint64_t width, uint64_t height, uint64_t bitsPerPixel)
{
    // Each side is held to the limit before the two are multiplied, so the 64-bit product cannot
    // wrap even for absurd claims.
    return width > 0 && height > 0 && width <= MaxPicturePixels && height <= MaxPicturePixels &&
           width * height <= MaxPicturePixels && bitsPerPixel <= MaxPictureBitsPerPixel;
}

bool PictureHeaderSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height,
                       uint32_t& bitsPerPixel)
{
    // The outputs are zero whenever the answer is false. No size limit is applied here: true says
    // the header was readable, not that the picture will be decoded.
    width = height = bitsPerPixel = 0;
    TPictureHeader header;
    if (!ReadPictureHeader(MemoryPictureReader(data, size), header))
        return false;
    width = header.Width;
    height = header.Height;
    bitsPerPixel = header.BitsPerPixel;
    return true;
}

// Runs the cheap checks before the costly work: header, fixed limits, the caller's limits, the
// budget, then the number of JPEG scans, and only after these a decoder. On failure the picture is
// left empty.
bool DecodePicture(const uint8_t* data, size_t size, fipImage& picture,
                   const TPictureLimits& limits, TPictureBudget* budget)
{
    ++DecodeCount;
    picture.clear();
    if (data == nullptr || size == 0 || size > std::numeric_limits<DWORD>::max())
        return false;
    TPictureHeader header;
    // The budget is asked last, so a picture refused by an earlier test costs nothing of it. Once
    // taken, the cost stays taken even if decoding then fails, because the work has been done.
    if (!ReadPictureHeader(MemoryPictureReader(data, size), header) || !HeaderAllowed(header) ||
        !PictureFitsLimits(header.Width, header.Height, header.BitsPerPixel, limits) ||
        (budget &&
         !budget->TakePixels(PictureCost(header.Width, header.Height, header.BitsPerPixel))))
        return false;
    const uint64_t pixels = static_cast<uint64_t>(header.Width) * header.Height;
    // A progressive JPEG may repeat passes over the whole picture, so its size alone does not
    // bound the decoding time; the number of scans allowed depends on the pixel count.
    if (header.Format == TPictureFormat::Jpeg && JpegScanCount(data, size) > MaxJpegScans(pixels))
        return false;
    bool decoded = false;
    switch (header.Format) {
    case TPictureFormat::Png: decoded = DecodePngWithFreeImage(data, size, picture); break;
    case TPictureFormat::Bmp: decoded = DecodeWithFreeImage(data, size, FIF_BMP, picture); break;
    case TPictureFormat::Jpeg: decoded = DecodeJpegThroughQt(data, size, header, picture); break;
    case TPictureFormat::Gif: decoded = DecodeGifThroughQt(data, size, picture); break;
    case TPictureFormat::None: break;
    }
    if (!decoded) {
        picture.clear();
        return false;
    }
    // Whatever the decoder made must be what the gate measured (a GIF's frame may be
    // smaller than its screen).
    if (!picture.isValid() || picture.getWidth() == 0 || picture.getHeight() == 0 ||
        picture.getWidth() > header.Width || picture.getHeight() > header.Height) {
        picture.clear();
        return false;
    }
    return true;
}

bool DecodePictureStream(TMemoryStream& stream, fipImage& picture, const TPictureLimits& limits,
                         TPictureBudget* budget)
{
    // Uses the stream's whole content from its first byte, wherever its position stands.
    return DecodePicture(stream.Memory(), static_cast<size_t>(stream.Size()), picture, limits, budget);
}

uint64_t ImageDecodeCount()
{
    return DecodeCount;
}

bool DecodePictureFile(const std::string& fileName, fipImage& picture,
                       const TPictureLimits& limits)
{
    std::vector<uint8_t> bytes;
    if (!ReadPictureFile(fileName, bytes)) {
        // Counted here because DecodePicture, which counts otherwise, is not reached for a file
        // refused at this point.
        ++DecodeCount;
        picture.clear();
        return false;
    }
    return DecodePicture(bytes.data(), bytes.size(), picture, limits);
}

namespace {

// Only a table value of exactly 0 counts as transparent. With the table 255, 128, 0, index 2 is
// the single one that is not opaque; indexes past the table's end are opaque too.
bool IsOpaqueIndex(fipImage& picture, unsigned index)
{
    const unsigned count = picture.getTransparencyCount();
    const BYTE* table = picture.getTransparencyTable();
    return table == nullptr || index >= count || table[index] != 0;
}

}  // namespace

// Brings a picture to 24 or 32 bits in place. Transparent pictures of 1, 4 or 8 bits end with 32,
// opaque ones with 24. If a conversion fails the picture keeps its old depth, and callers notice
// because BitmapPixels then returns no pixels.
void NormalizeBitmap(fipImage& picture)
{
    if (!picture.isValid())
        return;
    // 16-bit channels, floats and the like first become a standard bitmap.
    if (picture.getImageType() != FIT_BITMAP && !picture.convertToType(FIT_BITMAP))
        return;

    // Read after the type conversion, which changes the depth.
    const unsigned bpp = picture.getBitsPerPixel();
    const bool transparent = picture.isTransparent() != FALSE;
    const unsigned width = picture.getWidth();
    const unsigned height = picture.getHeight();

    // Already in a form BitmapPixels takes; a 32-bit picture keeps its alpha as it is.
    if (bpp == 24 || bpp == 32)
        return;

    // Bit 0 becomes transparent and bit 1 opaque. The bits are saved first because convertTo32Bits
    // replaces the rows they are read from.
    if (bpp == 1 && transparent) {
        // Alpha straight from each pixel's bit, whatever the table says.
        std::vector<uint8_t> bits(static_cast<size_t>(width) * height);
        for (unsigned y = 0; y < height; ++y) {
            const BYTE* line = picture.getScanLine(y);
            // The leftmost pixel sits in the highest bit: x = 10 is in byte 1, shifted right by 7
            // - 2 = 5.
            for (unsigned x = 0; x < width; ++x)
                bits[static_cast<size_t>(y) * width + x] = (line[x >> 3] >> (7 - (x & 7))) & 1;
        }
        if (!picture.convertTo32Bits())
            return;
        for (unsigned y = 0; y < height; ++y) {
            BYTE* line = picture.getScanLine(y);
            for (unsigned x = 0; x < width; ++x)
                line[x * 4 + 3] = bits[static_cast<size_t>(y) * width + x] ? 255 : 0;
        }
        return;
    }

    if (bpp == 8 && transparent) {
        // The first fully transparent palette entry is a colour key: every pixel of
        // that colour becomes transparent, every other one opaque.
        bool haveKey = false;
        // A copy, not a pointer into the palette, since the palette is gone once the picture has
        // 32 bits.
        RGBQUAD key{};
        const RGBQUAD* palette = picture.getPalette();
        const unsigned paletteSize = picture.getColorsUsed();
        for (unsigned i = 0; palette != nullptr && i < paletteSize; ++i) {
            if (!IsOpaqueIndex(picture, i)) {
                key = palette[i];
                haveKey = true;
                break;
            }
        }
        if (!picture.convertTo32Bits())
            return;
        // The table holds no value of 0, so partly transparent entries keep their partial alpha.
        if (!haveKey)
            return;  // keep the alpha the conversion gives
        for (unsigned y = 0; y < height; ++y) {
            BYTE* line = picture.getScanLine(y);
            for (unsigned x = 0; x < width; ++x) {
                BYTE* p = line + x * 4;
                // Compares colours, not indexes: if entry 5 is a transparent black and entry 9 an
                // opaque black, pixels of both become transparent. Partial alpha of other entries
                // is raised to 255 in the same step.
                const bool isKey = p[FI_RGBA_BLUE] == key.rgbBlue &&
                                   p[FI_RGBA_GREEN] == key.rgbGreen &&
                                   p[FI_RGBA_RED] == key.rgbRed;
                p[FI_RGBA_ALPHA] = isKey ? 0 : 255;
            }
        }
        return;
    }

    // Transparent pictures of 1 and 8 bits have returned above, so those depths are opaque here.
    // Other depths, such as 4 bits, keep their transparency by going to 32.
    if (bpp == 1 || bpp == 8 || !transparent)
        picture.convertTo24Bits();
    else
        picture.convertTo32Bits();
}

TRawPicture BitmapPixels(fipImage& picture)
{
    TRawPicture raw;
    if (!picture.isValid())
        return raw;
    const unsigned bpp = picture.getBitsPerPixel();
    // An empty result is the sign of failure the callers test for, by way of Pixels.empty().
    if (bpp != 24 && bpp != 32)
        return raw;
    raw.Width = static_cast<int32_t>(picture.getWidth());
    raw.Height = static_cast<int32_t>(picture.getHeight());
    raw.BytesPerPixel = static_cast<int32_t>(bpp / 8);
    // FreeImage pads its rows to a multiple of 4 bytes and the copy drops that padding: a 24-bit
    // row of 5 pixels takes 15 bytes here and 16 there. Row 0 is the bottom row in both.
    const size_t rowBytes = static_cast<size_t>(raw.Width) * raw.BytesPerPixel;
    raw.Pixels.resize(rowBytes * raw.Height);
    for (int32_t y = 0; y < raw.Height; ++y)
        std::memcpy(raw.Pixels.data() + rowBytes * y, picture.getScanLine(y), rowBytes);
    return raw;
}

void FitToBox(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight,
              int32_t& outWidth, int32_t& outHeight)
{
    outWidth = width;
    outHeight = height;
    // Pictures are not enlarged: one that already fits keeps its size.
    if (width <= 0 || height <= 0 || (width <= boxWidth && height <= boxHeight))
        return;
    // The longer side takes the box's length and the other follows in proportion: 400 x 100 in a
    // box of 128 x 128 becomes 128 wide and 100 * 128 / 400 = 32 high. The products are formed in
    // 64 bits, as two 32-bit sides could overflow.
    if (width > height) {
        outWidth = boxWidth;
        outHeight = static_cast<int32_t>(static_cast<int64_t>(height) * boxWidth / width);
    } else {
        outWidth = static_cast<int32_t>(static_cast<int64_t>(width) * boxHeight / height);
        outHeight = boxHeight;
    }
    // A very thin picture must not shrink to nothing.
    outWidth = std::max(outWidth, 1);
    // 1000 x 2 in the same box would otherwise get the height 2 * 128 / 1000 = 0.
    outHeight = std::max(outHeight, 1);
}

// ---------------------------------------------------------------------------
// Uploads

namespace {

std::unique_ptr<TKVS_Image> UploadRaw(const TRawPicture& raw, int32_t minFilter,
                                      int32_t magFilter, bool generateMipmap, int32_t wrapS,
                                      int32_t wrapT)
{
    // The pixels lie in memory as blue, green, red, so the source format is GL_BGR or GL_BGRA
    // while the texture itself is stored as RGB or RGBA.
    const bool rgb = raw.BytesPerPixel == 3;
    return std::make_unique<TKVS_Image>(raw.Pixels.data(), raw.Width, raw.Height,
                                        raw.BytesPerPixel * 8, rgb ? GL_RGB : GL_RGBA,
                                        rgb ? GL_BGR : GL_BGRA, GL_UNSIGNED_BYTE, wrapS, wrapT,
                                        minFilter, magFilter, generateMipmap);
}

}  // namespace

// Changes the caller's picture, which is normalised in place. A picture that yields no pixels
// gives an image without an upload, not null.
std::unique_ptr<TKVS_Image> ImageFromBitmap(fipImage& picture, int32_t minFilter,
                                            int32_t magFilter, bool generateMipmap,
                                            int32_t wrapS, int32_t wrapT)
{
    NormalizeBitmap(picture);
    const TRawPicture raw = BitmapPixels(picture);
    if (raw.Pixels.empty())
        return std::make_unique<TKVS_Image>();
    return UploadRaw(raw, minFilter, magFilter, generateMipmap, wrapS, wrapT);
}

std::unique_ptr<TKVS_Image> LoadArchiveImage(const std::string& name, int32_t minFilter,
                                             int32_t magFilter, bool generateMipmap,
                                             int32_t wrapS, int32_t wrapT,
                                             const TPictureLimits& limits)
{
    std::unique_ptr<TMemoryStream> stream;
    // The answers differ on purpose: null means the item is missing, while an image without pixels
    // means it is there but was refused or did not decode.
    const TArchivePictureRead read = ReadArchivePicture(name, CurrTexturePackIndex, limits, nullptr, stream);
    if (read == TArchivePictureRead::Missing)
        return nullptr;
    fipImage picture;
    if (read == TArchivePictureRead::Refused || !DecodePictureStream(*stream, picture, limits))
        return std::make_unique<TKVS_Image>();
    // The packed bytes are no longer needed and are freed before the pixel copies are made, which
    // lowers the peak memory.
    stream.reset();
    return ImageFromBitmap(picture, minFilter, magFilter, generateMipmap, wrapS, wrapT);
}

std::unique_ptr<TKVS_Image> LoadImageFile(const std::string& fileName, int32_t maxWidth,
                                          int32_t maxHeight, int32_t minFilter,
                                          int32_t magFilter, bool generateMipmap,
                                          int32_t wrapS, int32_t wrapT)
{
    TRawPicture raw;
    if (!PreparePictureFile(fileName, maxWidth, maxHeight, raw))
        return nullptr;
    return UploadRaw(raw, minFilter, magFilter, generateMipmap, wrapS, wrapT);
}

bool DecodePictureFileInBox(const std::string& fileName, int32_t maxWidth, int32_t maxHeight,
                            TRawPicture& out)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        return false;
    fipImage picture;
    if (!DecodePictureFile(fileName, picture))
        return false;
    // Comes before scaling because a colour key is matched by exact colour, and the bicubic filter
    // would already have mixed key pixels with their neighbours.
    NormalizeBitmap(picture);
    int32_t width = 0;
    int32_t height = 0;
    FitToBox(static_cast<int32_t>(picture.getWidth()), static_cast<int32_t>(picture.getHeight()),
             maxWidth, maxHeight, width, height);
    // A picture whose size does not change skips the filter, so its pixels stay exact.
    if ((width != static_cast<int32_t>(picture.getWidth()) ||
         height != static_cast<int32_t>(picture.getHeight())) &&
        !picture.rescale(width, height, FILTER_BICUBIC))
        return false;
    out = BitmapPixels(picture);
    return !out.Pixels.empty();
}

bool PreparePictureFile(const std::string& fileName, int32_t maxWidth, int32_t maxHeight,
                        TRawPicture& out)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        return false;

    // Building the name reads the file's header and checksums its content. An empty name turns
    // both the cache lookup and the saving off.
    const std::string entry = PictureCacheEntry(fileName);
    if (!entry.empty() && ReadCachedPicture(entry, out))
        return true;

    if (!DecodePictureFileInBox(fileName, maxWidth, maxHeight, out))
        return false;
    // Reached only after a successful decode, so a picture that fails leaves no entry and is tried
    // again on the next call.
    if (!entry.empty())
        WriteCachedPicture(entry, out.Pixels.data(), out.Width, out.Height, out.BytesPerPixel);
    return true;
}

// ---------------------------------------------------------------------------
// Picture cache

std::string PictureCacheDir()
{
    return ProgramCacheDir + "images/";
}

std::string PictureCacheName(int64_t fileSize, uint32_t crc)
{
    // The checksum is printed as a signed number: size 100 with CRC FFFFFFFF gives "100_-1".
    // Printing it unsigned would orphan existing entries whose top bit is set.
    return std::to_string(fileSize) + "_" + std::to_string(static_cast<int32_t>(crc));
}

std::string PictureCacheEntry(const std::string& fileName)
{
    // The header and size first: a file that is no picture, or far larger than its
    // picture can need, is never checksummed.
    TPictureHeader header;
    uint64_t size = 0;
    if (!PictureFileHeader(fileName, header, size))
        return {};
    uint32_t crc = 0;
    if (!FileCRC32(fileName, crc))
        return {};
    // The name follows the content, so an edited file looks for a different entry and the entries
    // need no stamp of their own.
    return PictureCacheDir() + PictureCacheName(static_cast<int64_t>(size), crc);
}

bool ReadCachedPicture(const std::string& fileName, TRawPicture& out)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        return false;
    std::unique_ptr<TMemoryStream> payload;
    try {
        auto packed = std::make_unique<TMemoryStream>();
        packed->LoadFromFile(fileName);
        // UnpackStream takes a reference to a pointer to the base class, so the stream has to move
        // into a variable of that type. It is freed there, also when decoding throws.
        std::unique_ptr<TStream> source = std::move(packed);
        payload = UnpackStream(source, MaxCachedPicturePayload);
    } catch (const std::exception&) {
        return false;  // does not decode or its trailer does not match: a miss
    }
    if (!payload)
        return false;
    payload->SetPosition(0);
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerPixel = 0;
    if (!ReadU32(*payload, width) || !ReadU32(*payload, height) ||
        !ReadU32(*payload, bytesPerPixel))
        return false;
    // Limits the claimed sides before anything is allocated and ensures that the casts to int32
    // below lose nothing.
    if ((bytesPerPixel != 3 && bytesPerPixel != 4) ||
        !PictureSizeAllowed(width, height, 8 * bytesPerPixel))
        return false;
    // 32-bit values cannot overflow 64 bits when multiplied by at most 4.
    const uint64_t pixelBytes = static_cast<uint64_t>(width) * height;
    // The payload must end exactly where the pixels do. For 2 x 2 with 3 bytes per pixel, 12
    // remaining bytes are accepted and 13 are a miss.
    if (pixelBytes > static_cast<uint64_t>(Remaining(*payload)) / bytesPerPixel ||
        pixelBytes * bytesPerPixel != static_cast<uint64_t>(Remaining(*payload)))
        return false;
    // The output is first touched here, after the last check, so a miss leaves the caller's
    // picture as it was.
    out.Width = static_cast<int32_t>(width);
    out.Height = static_cast<int32_t>(height);
    out.BytesPerPixel = static_cast<int32_t>(bytesPerPixel);
    out.Pixels.resize(static_cast<size_t>(pixelBytes * bytesPerPixel));
    payload->ReadBuffer(out.Pixels.data(), out.Pixels.size());
    return true;
}

std::unique_ptr<TKVS_Image> LoadCachedImage(const std::string& fileName, int32_t minFilter,
                                            int32_t magFilter, bool generateMipmap,
                                            int32_t wrapS, int32_t wrapT)
{
    const std::string entry = PictureCacheEntry(fileName);
    TRawPicture raw;
    // Does not decode the original: null means there is no usable entry, and the caller has to get
    // the picture another way.
    if (entry.empty() || !ReadCachedPicture(entry, raw))
        return nullptr;
    return UploadRaw(raw, minFilter, magFilter, generateMipmap, wrapS, wrapT);
}

void SaveCachedImage(const std::string& fileName, const uint8_t* pixels, int32_t width,
                     int32_t height, int32_t bytesPerPixel)
{
    // fileName names the source picture and must still be readable, since the entry's name comes
    // from its content. The pixels are whatever the caller prepared from it, in rows without
    // padding.
    const std::string entry = PictureCacheEntry(fileName);
    if (!entry.empty())
        WriteCachedPicture(entry, pixels, width, height, bytesPerPixel);
}

// ---------------------------------------------------------------------------
// The atlas

int32_t AtlasTilesPerRow(int32_t count)
{
    if (count <= 0)
        return 0;
    // Takes the area of all cells at 20 x 20 pixels, then its side, then whole cells. For 5 tiles,
    // the root of 2000 rounds up to 45, and 45 / 20 rounds up to 3, so the grid has 9 cells. For 4
    // tiles it is 40 / 20 = 2 exactly.
    return RoundUp(RoundUp(std::sqrt(static_cast<long double>(count) * 400.0L)) / 20.0L);
}

bool AtlasScaleSize(int32_t width, int32_t height, int32_t& outWidth, int32_t& outHeight)
{
    outWidth = width;
    outHeight = height;
    if (width <= 0 || height <= 0)
        return false;
    // The shorter side is brought to 16 and the longer one follows. 64 x 32 gives r1 = 8, so the
    // width becomes 32 and the height 16; 32 x 64 gives r1 = 32 and becomes 16 x 32.
    const int32_t r1 = RoundUp(static_cast<long double>(height) / width * 16.0L);
    if (r1 < 16) {
        const int32_t r2 = RoundUp(static_cast<long double>(width) / height * 16.0L);
        outWidth = r2 >= 16 ? r2 : 16;
        outHeight = 16;
        return true;
    }
    // A picture 16 wide and at least as high, such as an animation strip of 16 x 512, is used as
    // it is, and false tells the caller to skip scaling.
    if (width != 16) {
        outWidth = 16;
        outHeight = r1;
        return true;
    }
    return false;
}

// A null png switches off the extra copy that PackItems and LoadCache otherwise make.
TKVS_PackedImage::TKVS_PackedImage(QImage* png) : Png(png) {}

TKVS_PackedImage::~TKVS_PackedImage() = default;

void TKVS_PackedImage::Pack(TKVS3_FSL* list)
{
    const int32_t count = list ? list->Count() : 0;
    // One allowance for the whole list, handed to both the archive reads and the decoding in
    // PackItems, so that many moderate pictures cannot add up to unlimited work.
    TPictureBudget budget(AtlasAllowance);
    PackItems(
        count,
        [list, &budget](int32_t i, TMemoryStream& stream) {
            TFSLItem item;
            list->GetItem(i, item);
            std::unique_ptr<TMemoryStream> extracted;
            // Refused, missing and empty items are treated alike: the tile's cell stays blank.
            if (ReadArchiveItemPicture(item.ArchiveIndex, item.ItemIndex, BlockTextureLimits, &budget,
                                       extracted) != TArchivePictureRead::Read ||
                extracted->Size() == 0)
                return false;
            // Swapping the buffers hands over the extracted bytes without copying them.
            stream.Data().swap(extracted->Data());
            stream.SetPosition(0);
            return true;
        },
        &budget);
    SourceList = list;
}

namespace {

// Scaled pictures of up to 256 frames are scaled whole.
constexpr uint64_t MaxScaledTilePixels = 16 * 16 * 256;

// Only the bottom-left 16 x 16 of the scaled picture becomes the tile. A long strip
// would scale to far more than that (1 x 1,000,000 to 16 x 16,000,000), so it is cut to
// the source rows and columns its first frames come from, with a margin for the
// filter, and the scaled size follows. False when the cut fails.
bool CutToFirstFrames(fipImage& picture, int32_t& width, int32_t& height)
{
    if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <= MaxScaledTilePixels)
        return true;
    const uint64_t sourceW = picture.getWidth();
    const uint64_t sourceH = picture.getHeight();
    const uint64_t used = 2 * TKVS_PackedImage::TileSize;
    // For 1 x 1,000,000 scaled to 16 x 16,000,000, keepH is 47,999,999 / 16,000,000 = 2 plus a
    // margin of 2, so 4 source rows. keepW would be 4 as well but is held to the single column
    // there is.
    const uint64_t keepW = std::min(sourceW, (used * sourceW + width - 1) / width + 2);
    const uint64_t keepH = std::min(sourceH, (used * sourceH + height - 1) / height + 2);
    // FreeImage cuts in top-down coordinates; the tile comes from the bottom rows.
    if (!picture.crop(0, static_cast<int>(sourceH - keepH), static_cast<int>(keepW),
                      static_cast<int>(sourceH)))
        return false;
    // Keeps the scale of the uncut picture, rounded up and at least one tile. In the example 4 of
    // 1,000,000 rows give 4 * 16 = 64, so the strip is scaled to 16 x 64.
    const auto scaled = [](uint64_t kept, uint64_t target, uint64_t source) {
        return static_cast<int32_t>(std::max<uint64_t>(TKVS_PackedImage::TileSize,
                                                        (kept * target + source - 1) / source));
    };
    width = scaled(keepW, static_cast<uint64_t>(width), sourceW);
    height = scaled(keepH, static_cast<uint64_t>(height), sourceH);
    return true;
}

}  // namespace

// Rebuilds the atlas from nothing: for every item it gets the bytes, decodes, normalises, scales
// and places the tile. An item that fails at any of these steps is passed over.
void TKVS_PackedImage::PackItems(int32_t count,
                                 const std::function<bool(int32_t, TMemoryStream&)>& extract,
                                 TPictureBudget* budget)
{
    TPictureBudget ownBudget(AtlasAllowance);
    TPictureBudget& pixels = budget ? *budget : ownBudget;
    // Items beyond the largest atlas get no tile.
    const int32_t tiles = std::min(count, MaxAtlasTiles);
    TilesPerRow = AtlasTilesPerRow(tiles);
    // Five items give 3 cells per row, 60 pixels a side and 60 * 60 * 4 = 14,400 bytes.
    SizePx = TilesPerRow * CellSize;
    // Cells without a texture stay transparent black.
    Pixels.assign(static_cast<size_t>(SizePx) * SizePx * 4, 0);

    // The cell number is the item's number in the list. A skipped item therefore leaves its own
    // cell blank, and later tiles do not move up.
    for (int32_t i = 0; i < tiles; ++i) {
        TMemoryStream stream;
        fipImage picture;
        try {
            if (!extract(i, stream) || stream.Size() == 0)
                continue;
            if (!DecodePictureStream(stream, picture, BlockTextureLimits, &pixels))
                continue;
        } catch (const std::exception&) {
            continue;  // a damaged item costs its tile, not the atlas
        }
        NormalizeBitmap(picture);
        // A 32-bit picture is not copied to be converted to what it is.
        if (picture.getBitsPerPixel() != 32 && !picture.convertTo32Bits())
            continue;
        int32_t width = 0;
        int32_t height = 0;
        if (AtlasScaleSize(static_cast<int32_t>(picture.getWidth()),
                           static_cast<int32_t>(picture.getHeight()), width, height) &&
            (!CutToFirstFrames(picture, width, height) ||
             !picture.rescale(width, height, FILTER_BILINEAR)))
            continue;
        PutTile(i, picture);
    }

    // Failing to make the copy is logged and no more: the atlas pixels are complete at this point.
    if (Png && !MakePngCopy())
        LogError("TKVS_PackedImage.Pack - PNG ERROR - FS=" + std::to_string(SizePx));
}

// Copies the bottom-left 16 x 16 pixels into the cell and repeats the edge pixels in a border of
// two around them, so that filtered sampling just past a tile's edge meets the tile's own colour
// and not its neighbour's.
void TKVS_PackedImage::PutTile(int32_t index, fipImage& picture)
{
    if (TilesPerRow <= 0 || index < 0 || index >= TilesPerRow * TilesPerRow ||
        picture.getBitsPerPixel() != 32)
        return;
    // With 3 tiles per row, index 5 is column 2 of row 1, so the cell starts at x = 40, y = 20.
    // Rows count upwards from the bottom, as in the picture's scan lines.
    const int32_t x0 = CellSize * (index % TilesPerRow);
    const int32_t y0 = CellSize * (index / TilesPerRow);
    const int32_t width = static_cast<int32_t>(picture.getWidth());
    const int32_t height = static_cast<int32_t>(picture.getHeight());
    if (width <= 0 || height <= 0)
        return;
    const size_t rowBytes = static_cast<size_t>(SizePx) * 4;
    auto cellRow = [&](int32_t y) { return Pixels.data() + rowBytes * y + static_cast<size_t>(x0) * 4; };

    for (int32_t k = 0; k < TileSize; ++k) {
        // A picture with fewer than 16 rows repeats its top row for the rest; the column loop
        // below does the same for narrow ones.
        const BYTE* source = picture.getScanLine(std::min(k, height - 1));
        uint8_t* target = cellRow(y0 + Border + k);
        const uint8_t* first = source;
        // The last pixel that is part of the tile, not of the picture: for a picture 32 wide it is
        // pixel 15.
        const uint8_t* last = source + static_cast<size_t>(std::min(TileSize, width) - 1) * 4;
        std::memcpy(target, first, 4);
        std::memcpy(target + 4, first, 4);
        if (width >= TileSize) {
            std::memcpy(target + Border * 4, source, TileSize * 4);
        } else {
            for (int32_t x = 0; x < TileSize; ++x)
                std::memcpy(target + (Border + x) * 4, source + std::min(x, width - 1) * 4, 4);
        }
        std::memcpy(target + (Border + TileSize) * 4, last, 4);
        std::memcpy(target + (Border + TileSize + 1) * 4, last, 4);
    }
    const size_t cellBytes = static_cast<size_t>(CellSize) * 4;
    // Must follow the loop: these copies take whole cell rows with their side borders already
    // filled, which also fills the corners. Rows 0 and 1 repeat row 2, rows 18 and 19 repeat row
    // 17.
    std::memcpy(cellRow(y0), cellRow(y0 + Border), cellBytes);
    std::memcpy(cellRow(y0 + 1), cellRow(y0 + Border), cellBytes);
    std::memcpy(cellRow(y0 + Border + TileSize), cellRow(y0 + Border + TileSize - 1), cellBytes);
    std::memcpy(cellRow(y0 + Border + TileSize + 1), cellRow(y0 + Border + TileSize - 1),
                cellBytes);
}

void TKVS_PackedImage::WritePayload(TMemoryStream& stream) const
{
    // The order and the 4-byte sizes have to match ReadPayload, and the 8 bytes before the pixels
    // are counted in MaxAtlasPayload. The 60-pixel atlas above makes 14,408 bytes.
    stream.WriteValue<int32_t>(TilesPerRow);
    stream.WriteValue<int32_t>(SizePx);
    stream.WriteBuffer(Pixels.data(), Pixels.size());
}

bool TKVS_PackedImage::ReadPayload(TMemoryStream& stream)
{
    // Read into locals, as are the pixels further down, so a payload that fails a check leaves the
    // present atlas unchanged. The bound on tilesPerRow is tested before it is multiplied by
    // CellSize, which could overflow otherwise.
    int32_t tilesPerRow = 0;
    int32_t sizePx = 0;
    if (!ReadI32(stream, tilesPerRow) || !ReadI32(stream, sizePx))
        return false;
    // Sizes must agree with each other and with the bytes really present.
    if (tilesPerRow < 0 || tilesPerRow > std::numeric_limits<int32_t>::max() / CellSize ||
        sizePx != tilesPerRow * CellSize)
        return false;
    // An atlas without tiles is valid: both sizes are 0 and no bytes follow.
    const uint64_t pixelBytes = static_cast<uint64_t>(sizePx) * static_cast<uint64_t>(sizePx) * 4;
    if (pixelBytes != static_cast<uint64_t>(Remaining(stream)))
        return false;
    std::vector<uint8_t> pixels(static_cast<size_t>(pixelBytes));
    stream.ReadBuffer(pixels.data(), pixels.size());
    TilesPerRow = tilesPerRow;
    SizePx = sizePx;
    Pixels = std::move(pixels);
    return true;
}

bool TKVS_PackedImage::MakePngCopy()
{
    if (!Png)
        return false;
    // FreeImage cannot make a bitmap without pixels, so an empty atlas becomes a null QImage and
    // counts as success.
    if (SizePx == 0) {
        *Png = QImage();
        return true;
    }
    fipImage bitmap(FIT_BITMAP, static_cast<unsigned>(SizePx), static_cast<unsigned>(SizePx), 32);
    if (!bitmap.isValid())
        return false;
    const size_t rowBytes = static_cast<size_t>(SizePx) * 4;
    // Both sides keep the bottom row first, so rows are copied without flipping. On a failure
    // below, the earlier image in Png stays.
    for (int32_t y = 0; y < SizePx; ++y)
        std::memcpy(bitmap.getScanLine(y), Pixels.data() + rowBytes * y, rowBytes);
    std::unique_ptr<QImage> copy = FreeBitmapToPNG(bitmap);
    if (!copy)
        return false;
    *Png = std::move(*copy);
    return true;
}

void TKVS_PackedImage::SaveCache(const std::string& fileName, const TCacheStamp& stamp)
{
    TMemoryStream payload;
    // The payload's position is left at its end; the saving function rewinds it.
    WritePayload(payload);
    SaveCacheFileOrWarn(fileName, stamp, payload);
}

bool TKVS_PackedImage::LoadCache(const std::string& fileName, const TCacheStamp& stamp,
                                 TKVS3_FSL* list)
{
    std::unique_ptr<TMemoryStream> payload;
    if (!LoadCacheFile(fileName, stamp, payload, MaxAtlasPayload) || !payload)
        return false;
    payload->SetPosition(0);
    if (!ReadPayload(*payload))
        return false;
    SourceList = list;
    // By now the cached pixels have replaced the old ones. False makes BuildGlobalPacked pack
    // again, which overwrites them and tries the copy once more.
    if (Png && !MakePngCopy())
        return false;
    return true;
}

void BuildGlobalPacked(TKVS3_FSL* list)
{
    // An existing object is refilled instead of replaced, so pointers to it stay valid.
    if (!PackedImage)
        PackedImage = std::make_unique<TKVS_PackedImage>();
    // CurrTexturePackIndex must name a mounted archive; otherwise this call throws before the
    // atlas is touched.
    const std::string fileName = ArchiveCacheDir(CurrTexturePackIndex) + "GlobalPacked";
    TCacheStamp stamp{};
    ArchiveStamp(CurrTexturePackIndex, stamp);
    // On a hit no picture is extracted or decoded. On a miss for whatever reason the atlas is
    // packed afresh and saved under the same name and stamp; if the saving fails, the atlas in
    // memory is still good for this run.
    if (PackedImage->LoadCache(fileName, stamp, list))
        return;
    PackedImage->Pack(list);
    PackedImage->SaveCache(fileName, stamp);
}
