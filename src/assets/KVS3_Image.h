#pragma once
// Textures, the block texture atlas and picture loading.
//
// Pixels are kept as FreeImage keeps them: bottom row first, bytes blue, green, red
// (and alpha), rows back to back. The first row handed to OpenGL is t = 0, so textures
// stand upright and atlas tile 0 lies at the bottom-left.
//
// GL values are passed as plain integers so that this header does not pull in a GL
// header (callers include <epoxy/gl.h> themselves before any Qt header).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets/KVS3_PictureLimits.h"

class QImage;
class fipImage;
class TKVS3_FSL;
class TMemoryStream;
struct TCacheStamp;

// ---------------------------------------------------------------------------
// One OpenGL 2D texture.

class TKVS_Image {
public:
    // An empty texture object (no GL name); what an undecodable archive picture gives.
    TKVS_Image() = default;
    // Creates the texture and uploads the pixels (tightly packed rows); the texture is
    // left bound. Needs a current GL context.
    TKVS_Image(const void* pixels, int32_t width, int32_t height, int32_t bpp,
               int32_t internalFormat, uint32_t pixelFormat, uint32_t dataType,
               int32_t wrapS, int32_t wrapT, int32_t minFilter, int32_t magFilter,
               bool generateMipmap);
    ~TKVS_Image();  // deletes the GL texture
    TKVS_Image(const TKVS_Image&) = delete;
    TKVS_Image& operator=(const TKVS_Image&) = delete;

    void Bind() const;

    uint32_t TexName = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Bpp = 0;
};

// ---------------------------------------------------------------------------
// Pictures on the CPU side.

// A decoded picture with tightly packed rows, bottom row first, BGR or BGRA.
struct TRawPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BytesPerPixel = 0;  // 3 or 4
    std::vector<uint8_t> Pixels;
};

// The largest picture that is decoded: no block texture, font page or background needs
// more. A picture whose header states more pixels, or more bits a pixel, counts as one
// that does not decode, and no pixel memory is taken for it.
inline constexpr uint64_t MaxPicturePixels = 64ull * 1024 * 1024;
inline constexpr uint64_t MaxPictureBitsPerPixel = 64;
bool PictureSizeAllowed(uint64_t width, uint64_t height, uint64_t bitsPerPixel);
// The size the picture's header states, read without decoding its pixels. False when
// the bytes are no picture, or of a format whose size cannot be had before decoding.
bool PictureHeaderSize(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height,
                       uint32_t& bitsPerPixel);

// Decodes a PNG, JPEG, BMP or GIF picture, recognised from its bytes, whose size is
// read first. False when the bytes are not such a picture, or the picture is over the
// limit, its kind's limits or what is left of the budget (when given, its pixels are
// taken from it before decoding); the bitmap is then empty. Every decode of the program
// goes through here and is counted by ImageDecodeCount().
bool DecodePicture(const uint8_t* data, size_t size, fipImage& picture,
                   const TPictureLimits& limits = AnyPictureLimits,
                   TPictureBudget* budget = nullptr);
bool DecodePictureStream(TMemoryStream& stream, fipImage& picture,
                         const TPictureLimits& limits = AnyPictureLimits,
                         TPictureBudget* budget = nullptr);
// A picture file, recognised by its content alone, as archive pictures are: its header
// and size are looked at first, and a file far larger than its picture can need is not
// read.
bool DecodePictureFile(const std::string& fileName, fipImage& picture,
                       const TPictureLimits& limits = PictureFileLimits);
// Number of pictures decoded so far (lets tests see that a cache was used).
uint64_t ImageDecodeCount();

// Brings the picture to 24 or 32 bits per pixel; palette and 1-bit transparency become
// an alpha channel.
void NormalizeBitmap(fipImage& picture);
// Copies a 24- or 32-bit bitmap into tightly packed rows.
TRawPicture BitmapPixels(fipImage& picture);

// The size a picture gets in a box: scaled down, keeping its proportions, when it is
// wider or higher than the box; unchanged otherwise.
void FitToBox(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight,
              int32_t& outWidth, int32_t& outHeight);

// ---------------------------------------------------------------------------
// Texture loading.

// Normalises the picture and uploads it as a new texture; the picture stays the caller's.
std::unique_ptr<TKVS_Image> ImageFromBitmap(fipImage& picture, int32_t minFilter,
                                            int32_t magFilter, bool generateMipmap,
                                            int32_t wrapS, int32_t wrapT);
// A file of the mounted archives (current pack, then the game archive); null when not
// found, an empty texture object (size 0, no GL name) when it does not decode or is over
// its kind's limits.
std::unique_ptr<TKVS_Image> LoadArchiveImage(const std::string& name, int32_t minFilter,
                                             int32_t magFilter, bool generateMipmap,
                                             int32_t wrapS, int32_t wrapT,
                                             const TPictureLimits& limits = AnyPictureLimits);
// A picture file scaled into the box (bicubic), through the picture cache; null when
// the file is missing or does not decode.
std::unique_ptr<TKVS_Image> LoadImageFile(const std::string& fileName, int32_t maxWidth,
                                          int32_t maxHeight, int32_t minFilter,
                                          int32_t magFilter, bool generateMipmap,
                                          int32_t wrapS, int32_t wrapT);

// Decodes, normalises and fits a picture file into the box, leaving the picture cache
// alone (its entries hold pictures fitted to the background's box). False when the file
// is missing or does not decode.
bool DecodePictureFileInBox(const std::string& fileName, int32_t maxWidth, int32_t maxHeight,
                            TRawPicture& out);
// The CPU half of LoadImageFile: the picture cache entry when there is a sound one,
// else decode, normalise, fit to the box and write a new entry. False when the file is
// missing or does not decode.
bool PreparePictureFile(const std::string& fileName, int32_t maxWidth, int32_t maxHeight,
                        TRawPicture& out);

// ---------------------------------------------------------------------------
// Picture cache: ProgramCacheDir + "images/" + size + "_" + signed CRC-32, one gzip member
// holding width, height, bytes per pixel (unsigned 32-bit each) and the pixels.

std::string PictureCacheDir();
// "9_-1" for a 9-byte file whose CRC-32 is FFFFFFFF.
std::string PictureCacheName(int64_t fileSize, uint32_t crc);
// The entry's full path for a picture file; empty when the file's size or CRC-32
// cannot be had (then the picture cache is not used for it).
std::string PictureCacheEntry(const std::string& fileName);
// Reads a sound entry (its full path); false (and nothing allocated beyond what the entry holds) when
// it is missing, does not decode or its sizes disagree.
bool ReadCachedPicture(const std::string& fileName, TRawPicture& out);
std::unique_ptr<TKVS_Image> LoadCachedImage(const std::string& fileName, int32_t minFilter,
                                            int32_t magFilter, bool generateMipmap,
                                            int32_t wrapS, int32_t wrapT);
// Writes the entry for the picture file (named from its size and CRC-32; nothing when
// they cannot be had); a cache folder that cannot be written is skipped with a line on
// stderr.
void SaveCachedImage(const std::string& fileName, const uint8_t* pixels, int32_t width,
                     int32_t height, int32_t bytesPerPixel);

// ---------------------------------------------------------------------------
// The block texture atlas: one 20 x 20 cell per texture of the list, the texture's
// 16 x 16 tile in the middle with a 2-pixel border repeating its edge pixels.

class TKVS_PackedImage {
public:
    static constexpr int32_t CellSize = 20;
    static constexpr int32_t TileSize = 16;
    static constexpr int32_t Border = 2;

    // png receives a copy of every finished atlas (configuration mode); may be null.
    explicit TKVS_PackedImage(QImage* png = nullptr);
    ~TKVS_PackedImage();
    TKVS_PackedImage(const TKVS_PackedImage&) = delete;
    TKVS_PackedImage& operator=(const TKVS_PackedImage&) = delete;

    // Builds the atlas from the list's items, extracted from FileSystem within the
    // atlas budget (its stored bytes and pixels).
    void Pack(TKVS3_FSL* list);
    // Builds an atlas of `count` tiles (at most MaxAtlasTiles); extract(i, stream) fills
    // the stream with item i's bytes and answers false when it has none. Items that give
    // nothing, do not decode or are over the block textures' limits leave their tile
    // transparent black, and so do those after the budget's pixels are spent (a budget
    // of AtlasAllowance when none is given). A failed PNG copy goes to the error log as
    // in Pack.
    void PackItems(int32_t count, const std::function<bool(int32_t, TMemoryStream&)>& extract,
                   TPictureBudget* budget = nullptr);
    // Writes the "GlobalPacked" payload as a cache container; an unwritable folder is
    // skipped with a line on stderr.
    void SaveCache(const std::string& fileName, const TCacheStamp& stamp);
    // True when a sound cache file for the stamp was read (and, with a picture object,
    // the copy was made); the atlas is left unchanged otherwise.
    bool LoadCache(const std::string& fileName, const TCacheStamp& stamp, TKVS3_FSL* list);

    // Writes tile i from a 32-bit picture of at least 16 x 16 pixels: its bottom 16
    // rows and left 16 columns.
    void PutTile(int32_t index, fipImage& picture);
    // The "GlobalPacked" payload: TilesPerRow, SizePx, pixels.
    void WritePayload(TMemoryStream& stream) const;
    // Takes a payload; false (atlas unchanged) when its sizes disagree.
    bool ReadPayload(TMemoryStream& stream);
    // Copies the atlas into Png; false when that fails or there is no Png.
    bool MakePngCopy();

    int32_t TilesPerRow = 0;
    int32_t SizePx = 0;
    std::vector<uint8_t> Pixels;  // SizePx * SizePx * 4 bytes, BGRA, bottom row first
    QImage* Png = nullptr;        // not owned
    TKVS3_FSL* SourceList = nullptr;  // not owned
};

// The smallest whole number whose square is at least n (0 for an empty list).
int32_t AtlasTilesPerRow(int32_t count);
// The size a block texture is scaled to before it becomes a tile; false when it is
// used as it is.
bool AtlasScaleSize(int32_t width, int32_t height, int32_t& outWidth, int32_t& outHeight);

extern std::unique_ptr<TKVS_PackedImage> PackedImage;

// Loads PackedImage from the current pack's "GlobalPacked" cache, or packs the list
// and writes the cache.
void BuildGlobalPacked(TKVS3_FSL* list);
