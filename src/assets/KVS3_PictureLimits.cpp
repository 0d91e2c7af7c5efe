/*
 * Decides whether a picture may be read and decoded, and counts what a run of pictures uses up. A
 * read finds the item in an archive, compares the size stated in the directory with the limits,
 * charges the budget and only then extracts into a memory stream. The pixel checks and TakePixels
 * are separate calls, for a caller that knows the picture's dimensions. A refusal ends the search,
 * whereas a damaged item lets the next archive be tried.
 */
#include "assets/KVS3_PictureLimits.h"

#include <zip.h>

#include <algorithm>
#include <limits>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "platform/Stream.h"

uint64_t PictureCost(uint64_t width, uint64_t height, uint64_t bitsPerPixel)
{
    // Sides are checked before they are multiplied, so this does not overflow.
    const uint64_t pixels = width * height;
    // A 1024 x 1024 picture costs 1,048,576 at 32 bits a pixel and 2,097,152 at 64.
    return bitsPerPixel > 32 ? 2 * pixels : pixels;
}

bool PictureFitsLimits(uint64_t width, uint64_t height, uint64_t bitsPerPixel,
                       const TPictureLimits& limits)
{
    // PictureSizeAllowed comes first and short-circuits, which keeps PictureCost away from sides
    // it has rejected. Bounding only the shorter side lets strips through: 2048 x 8192 at 32 bits
    // has a short side of 2048 and costs 16 Mi, exactly what BlockTextureLimits allows.
    return PictureSizeAllowed(width, height, bitsPerPixel) &&
           std::min(width, height) <= limits.MaxShortSide &&
           PictureCost(width, height, bitsPerPixel) <= limits.MaxPixels;
}

bool TPictureBudget::TakeFile(int64_t bytes)
{
    // A negative count has to be refused, since subtracting it would enlarge the budget.
    if (bytes < 0 || bytes > FLeft.FileBytes)
        return false;
    FLeft.FileBytes -= bytes;
    return true;
}

bool TPictureBudget::TakePixels(uint64_t pixels)
{
    if (pixels > FLeft.Pixels)
        return false;
    FLeft.Pixels -= pixels;
    return true;
}

namespace {

// The item's size as the archive's directory states it; -1 when it cannot be had.
int64_t StoredSize(const TKVS3_ZipReader& zip, int item)
{
    zip_t* z = zip.Handle();
    if (!z)
        return -1;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, static_cast<zip_uint64_t>(item), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE) ||
        st.size > static_cast<zip_uint64_t>(std::numeric_limits<int64_t>::max()))
        return -1;
    return static_cast<int64_t>(st.size);
}

// One item of one archive. Damaged (an item the file system would not extract) lets
// the caller try the game archive, as TKVS3_Filesystem::GetFile does.
TArchivePictureRead ReadItem(const TKVS3_ZipReader& zip, int item, const TPictureLimits& limits,
                             TPictureBudget* budget, std::unique_ptr<TMemoryStream>& stream,
                             int64_t readLimit, bool& damaged)
{
    damaged = false;
    const int64_t size = StoredSize(zip, item);
    if (size < 0 || size > MaxArchiveItemSize) {
        damaged = true;
        return TArchivePictureRead::Missing;
    }
    if (size > limits.MaxFileBytes)
        return TArchivePictureRead::Refused;
    if (budget && !budget->TakeFile(size))
        return TArchivePictureRead::Refused;
    auto bytes = std::make_unique<TMemoryStream>();
    if (!zip.Extract(item, *bytes, readLimit)) {
        damaged = true;
        return TArchivePictureRead::Missing;
    }
    bytes->SetPosition(0);
    stream = std::move(bytes);
    return TArchivePictureRead::Read;
}

const TKVS3_ZipReader* Archive(int32_t index)
{
    if (!FileSystem || index < 0 || index >= FileSystem->ArchiveCount())
        return nullptr;
    return FileSystem->Archives()[static_cast<size_t>(index)].Zip.get();
}

}  // namespace

TArchivePictureRead ReadArchivePicture(const std::string& name, int32_t packIndex,
                                       const TPictureLimits& limits, TPictureBudget* budget,
                                       std::unique_ptr<TMemoryStream>& stream, int64_t readLimit)
{
    // Index 0 is the game archive; when packIndex already names it, one pass is enough.
    const int32_t order[] = {packIndex, 0};
    for (size_t k = 0; k < (packIndex == 0 ? 1u : 2u); ++k) {
        const TKVS3_ZipReader* zip = Archive(order[k]);
        if (!zip)
            continue;
        const int item = zip->FindItem(name);
        if (item < 0)
            continue;
        bool damaged = false;
        const TArchivePictureRead result = ReadItem(*zip, item, limits, budget, stream, readLimit, damaged);
        if (!damaged)
            return result;
    }
    return TArchivePictureRead::Missing;
}

TArchivePictureRead ReadArchiveItemPicture(int32_t archiveIndex, int32_t itemIndex,
                                           const TPictureLimits& limits, TPictureBudget* budget,
                                           std::unique_ptr<TMemoryStream>& stream)
{
    const TKVS3_ZipReader* zip = Archive(archiveIndex);
    if (!zip || itemIndex < 0 || itemIndex >= zip->Count())
        return TArchivePictureRead::Missing;
    // ReadItem needs the flag, but with no second archive to try a damaged item simply comes back
    // as Missing.
    bool damaged = false;
    return ReadItem(*zip, itemIndex, limits, budget, stream, -1, damaged);
}
