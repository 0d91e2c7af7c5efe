#pragma once
// What each kind of picture may be, and what the pictures of one kind may take together.
//
// No picture of a real game or pack comes near its kind's limits; one past them counts as
// a picture that does not decode. Its stored size is looked at before anything is
// inflated and its header before anything is decoded, so no file decides how much memory
// a picture takes. A budget bounds what a run of pictures of one kind (the block
// textures of an atlas, the font pages, the pack icons) takes in all: once it is spent,
// the kind's remaining pictures are refused, so no data decides how long a start takes.
//
// Together they keep a whole start within one budget of memory (well under 1 GiB,
// textures included, which Mesa's software renderer keeps in process memory) and of
// time (a key released waits for the frame in hand):
//   the atlas       at most 16,384 tiles: 25 MiB, twice (pixels and texture); its
//                   textures at most 256 Mi pixels, decoded one at a time once per pack
//   font pages      32 Mi pixels measured one at a time in the first frame (once per
//                   pack), 16 Mi pixels of them drawn and held as textures: 64 MiB
//   title screen    6 faces of 4 Mi pixels with their mipmaps and a logo of 4 Mi: 144 MiB
//   backgrounds     a block texture of 4 Mi pixels (16 MiB) or a picture file fitted to
//                   1024 x 1024 (4 MiB), one per scene
//   pack icons      32 Mi pixels decoded one at a time, kept at 64 x 64
//   one decode      at most 32 Mi pixels (a picture file) with the copies its
//                   conversion and scaling make
#include <cstdint>
#include <memory>
#include <string>

class TMemoryStream;

struct TPictureLimits {
    int64_t MaxFileBytes;   // the stored file, for pictures in the archives
    uint32_t MaxShortSide;  // the shorter side: the picture, or one frame of a strip
    uint64_t MaxPixels;     // pixels of up to 32 bits; a wider pixel counts as two
};

inline constexpr int64_t MiB = 1024 * 1024;
inline constexpr uint64_t MiPixels = 1024 * 1024;

// What the decoder takes at most, whatever the kind (the files' own limit).
inline constexpr TPictureLimits AnyPictureLimits{64 * MiB, 64 * 1024 * 1024, 64 * MiPixels};
// A block texture packed into the atlas: frames up to 2048 a side, strips of frames.
inline constexpr TPictureLimits BlockTextureLimits{32 * MiB, 2048, 16 * MiPixels};
// A block texture shown whole: a scene's tiled background, the dialog's pictures.
inline constexpr TPictureLimits BlockPictureLimits{16 * MiB, 2048, 4 * MiPixels};
// A font page of 16 x 16 characters.
inline constexpr TPictureLimits FontPageLimits{4 * MiB, 2048, 4 * MiPixels};
// One face of the title screen's panorama, and the title logo.
inline constexpr TPictureLimits PanoramaLimits{16 * MiB, 2048, 4 * MiPixels};
inline constexpr TPictureLimits TitleLogoLimits{16 * MiB, 2048, 4 * MiPixels};
// A pack's icon, shown at 64 x 64.
inline constexpr TPictureLimits PackIconLimits{4 * MiB, 1024, 1 * MiPixels};
// A picture file on disk (a picture background, the dialog's picture preview), fitted
// into a box once decoded: an 8K frame (7680 x 4320) still fits. Its sides are bounded
// by its pixels alone, and its file size by whoever reads the file.
inline constexpr TPictureLimits PictureFileLimits{64 * MiB, 32 * 1024 * 1024, 32 * MiPixels};

// The pixels a picture counts against its limits: width x height, twice that for
// pixels of more than 32 bits (16-bit channels).
uint64_t PictureCost(uint64_t width, uint64_t height, uint64_t bitsPerPixel);
// True when the header's size fits the kind (and the decoder's own limit).
bool PictureFitsLimits(uint64_t width, uint64_t height, uint64_t bitsPerPixel,
                       const TPictureLimits& limits);

// What a run of pictures of one kind may take together.
struct TPictureAllowance {
    int64_t FileBytes;  // stored bytes inflated
    uint64_t Pixels;    // as PictureCost counts them
};

// The block textures of one atlas build: a first start packs a pack of 512 x 512
// textures whole.
inline constexpr TPictureAllowance AtlasAllowance{512 * MiB, 256 * MiPixels};
// The most tiles an atlas holds; the textures after them in the list get none.
inline constexpr int32_t MaxAtlasTiles = 16384;
// The font pages found and measured by one font (every page of a standard font twice
// over, or 32 pages of 1024 x 1024: measuring them is part of the first frame), and
// those of them drawn, which are held as textures (every page of a standard font).
inline constexpr TPictureAllowance FontPagesAllowance{256 * MiB, 32 * MiPixels};
inline constexpr TPictureAllowance DrawnFontPagesAllowance{256 * MiB, 16 * MiPixels};
// The icons of the dialog's pack list.
inline constexpr TPictureAllowance PackIconsAllowance{256 * MiB, 32 * MiPixels};

class TPictureBudget {
public:
    explicit TPictureBudget(const TPictureAllowance& allowance) : FLeft(allowance) {}

    // Takes what a picture needs; false, with nothing taken, when that is more than is
    // left (the picture is then refused).
    bool TakeFile(int64_t bytes);
    bool TakePixels(uint64_t pixels);
    const TPictureAllowance& Left() const { return FLeft; }

private:
    TPictureAllowance FLeft;
};

enum class TArchivePictureRead {
    Missing,  // in neither archive (or damaged in both)
    Refused,  // there, but over its kind's stored size or the budget's bytes
    Read,
};

// The archive picture `name` as TKVS3_Filesystem::GetFile takes it (the pack's, else the
// game archive's; a damaged item lets the game archive's stand in), read only when its
// stored size fits the kind and the budget (when given), which it is taken from. With
// readLimit 0 or more only its first readLimit bytes are read; the budget is charged
// the whole stored size all the same, so reading the start of pictures refuses the very
// pictures that reading them whole does.
TArchivePictureRead ReadArchivePicture(const std::string& name, int32_t packIndex,
                                       const TPictureLimits& limits, TPictureBudget* budget,
                                       std::unique_ptr<TMemoryStream>& stream,
                                       int64_t readLimit = -1);
// The same for one item by position (as a file list records it), without a stand-in.
TArchivePictureRead ReadArchiveItemPicture(int32_t archiveIndex, int32_t itemIndex,
                                           const TPictureLimits& limits, TPictureBudget* budget,
                                           std::unique_ptr<TMemoryStream>& stream);
