// Figures for the asset caches: packing the block atlas of a 700-texture game cold and
// loading it from its cache, and loading a 2000 x 1000 picture file through the picture
// cache cold and warm. Prints milliseconds; the atlas goal is a warm load at least ten
// times faster than a cold pack.
#include <FreeImagePlus.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "foundation/KVS3_GlobalVars.h"

namespace fs = std::filesystem;

namespace {

// Paints a 32-bit bitmap from the pixel position and the seed, then encodes it in memory. Two
// textures of one size thus still differ in content, because the seed shifts every colour channel.
std::vector<uint8_t> EncodeTexture(int width, int height, int seed, FREE_IMAGE_FORMAT format)
{
    fipImage bitmap(FIT_BITMAP, static_cast<unsigned>(width), static_cast<unsigned>(height), 32);
    for (int y = 0; y < height; ++y) {
        BYTE* line = bitmap.getScanLine(static_cast<unsigned>(y));
        for (int x = 0; x < width; ++x) {
            // The cast keeps only the low byte, so the ramps wrap: x = 20 with seed 0 gives 260,
            // stored as 4.
            line[x * 4 + 0] = static_cast<BYTE>(x * 13 + seed);
            line[x * 4 + 1] = static_cast<BYTE>(y * 7 + seed * 3);
            line[x * 4 + 2] = static_cast<BYTE>((x ^ y) + seed * 5);
            // Seeds divisible by three give a fully opaque picture. The others get an alpha
            // between 128 and 255 that repeats every 128 columns, so column 130 has 128 + 2 = 130.
            line[x * 4 + 3] = static_cast<BYTE>(seed % 3 == 0 ? 255 : 128 + (x & 127));
        }
    }
    // FreeImage's JPEG writer does not accept 32-bit bitmaps, so the alpha is dropped for every
    // format but PNG before saving.
    if (format != FIF_PNG)
        bitmap.convertTo24Bits();
    fipMemoryIO memory;
    bitmap.saveToMemory(format, memory);
    BYTE* data = nullptr;
    DWORD size = 0;
    // The pointer leads into the buffer that memory owns and is valid only as long as memory
    // lives, hence the copy into the vector.
    memory.acquire(&data, &size);
    return std::vector<uint8_t>(data, data + size);
}

// A game archive with `count` block textures of mixed sizes and formats.
void WriteGameArchive(const fs::path& file, int count)
{
    struct Kind {
        int W, H;
        FREE_IMAGE_FORMAT Format;
    };
    // Texture i takes entry i % 10, so 700 textures hold 70 of each kind; block_7 and block_17 are
    // both 16 x 16 JPEG files.
    const Kind kinds[] = {{16, 16, FIF_PNG},  {32, 32, FIF_PNG},  {16, 256, FIF_PNG}, {64, 64, FIF_PNG},
                          {32, 512, FIF_PNG}, {16, 16, FIF_BMP},  {24, 24, FIF_PNG},  {16, 16, FIF_JPEG},
                          {128, 128, FIF_PNG}, {16, 32, FIF_PNG}};
    fs::create_directories(file.parent_path());
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (int i = 0; i < count; ++i) {
        const Kind& k = kinds[i % (sizeof(kinds) / sizeof(kinds[0]))];
        std::vector<uint8_t> bytes = EncodeTexture(k.W, k.H, i, k.Format);
        const char* ext = k.Format == FIF_PNG ? ".png" : k.Format == FIF_BMP ? ".bmp" : ".jpg";
        const std::string name = "assets/kelvaro/textures/blocks/block_" + std::to_string(i) + ext;
        // libzip reads a source's data only in zip_close, when bytes is long gone, so each entry
        // gets a heap copy of its own. The final 1 passed to zip_source_buffer hands that copy to
        // libzip, which releases it with free; it must therefore come from malloc, not new.
        void* copy = std::malloc(bytes.size());
        std::memcpy(copy, bytes.data(), bytes.size());
        zip_source_t* source = zip_source_buffer(archive, copy, bytes.size(), 1);
        zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    // The entries are only queued until now; this call reads the buffers and writes the archive.
    zip_close(archive);
}

// Uses the steady clock, which a change of the system time does not move.
double Milliseconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The best of `runs` timings, each after `prepare`.
double Best(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        // Runs outside the timed part, so deleting a cache or making a new object is not counted.
        prepare();
        best = std::min(best, Milliseconds(work));
    }
    return best;
}

}  // namespace

int main()
{
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/sskvs3-bench-assets-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    ProgramCacheDir = (dir / "cache").string() + "/";
    CurrTexturePackIndex = 0;

    constexpr int textures = 700;
    const fs::path jar = dir / "versions" / "1.6.4" / "1.6.4.jar";
    WriteGameArchive(jar, textures);
    FileSystem = std::make_unique<TKVS3_Filesystem>();
    FileSystem->AddArchive(jar.string());
    BlockFSL = std::make_unique<TKVS3_FSL>(BlockTextureFilter);
    FileSystem->ListFolder(BlockTextureFolder, 0, BlockFSL, true);
    // Asked for after AddArchive, since the path belongs to archive 0.
    const std::string atlasCache = ArchiveCacheDir(0) + "GlobalPacked";

    // A cold run needs both steps: no cache file and an empty atlas object. Removing a file that
    // does not exist is no error, so the first run passes too.
    auto dropAtlasCache = [&] {
        fs::remove(atlasCache);
        PackedImage = std::make_unique<TKVS_PackedImage>();
    };
    // Leaves the cache file in place, so the next build can load from it.
    auto freshAtlas = [&] { PackedImage = std::make_unique<TKVS_PackedImage>(); };
    auto build = [&] { BuildGlobalPacked(BlockFSL.get()); };

    // Must come before the warm runs: the last cold build leaves behind the cache file they load,
    // and file_size below throws if it is absent.
    const double cold = Best(3, dropAtlasCache, build);
    // Compared again after the warm runs; a changed count means that textures were decoded in
    // spite of the cache, and the warm line then says so.
    const uint64_t decodesBefore = ImageDecodeCount();
    const double warm = Best(5, freshAtlas, build);
    const bool warmDecodedNothing = ImageDecodeCount() == decodesBefore;

    std::printf("atlas: %d textures listed, %d tiles per row, %d x %d pixels, cache file %lld bytes\n",
                BlockFSL->Count(), PackedImage->TilesPerRow, PackedImage->SizePx, PackedImage->SizePx,
                static_cast<long long>(fs::file_size(atlasCache)));
    std::printf("atlas cold pack (decode, scale, pack, write cache): %9.2f ms\n", cold);
    std::printf("atlas warm load (read cache):                       %9.2f ms%s\n", warm,
                warmDecodedNothing ? "" : "  (decoded textures!)");
    std::printf("atlas cold / warm:                                  %9.1f x  (goal >= 10 x: %s)\n",
                cold / warm, cold >= 10 * warm ? "met" : "NOT met");

    // A 2000 x 1000 picture through the picture cache and its 1024 box.
    const std::string picture = (dir / "background.png").string();
    {
        // Seed 42 is divisible by three, so this picture is opaque throughout.
        std::vector<uint8_t> bytes = EncodeTexture(2000, 1000, 42, FIF_PNG);
        FILE* f = std::fopen(picture.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    TRawPicture raw;
    auto dropPictureCache = [&] { fs::remove_all(PictureCacheDir()); };
    auto loadPicture = [&] { PreparePictureFile(picture, 1024, 1024, raw); };
    // As with the atlas, the last cold load leaves the entry that the warm loads read, so these
    // two lines cannot be swapped.
    const double pictureCold = Best(3, dropPictureCache, loadPicture);
    const double pictureWarm = Best(5, [] {}, loadPicture);
    std::printf("picture 2000 x 1000 -> %d x %d, %d bytes per pixel\n", raw.Width, raw.Height,
                raw.BytesPerPixel);
    std::printf("picture cold (decode, scale, write entry):          %9.2f ms\n", pictureCold);
    std::printf("picture warm (read entry):                          %9.2f ms\n", pictureWarm);
    std::printf("picture cold / warm:                                %9.1f x\n", pictureCold / pictureWarm);

    // The globals are released here, while the archive they were filled from still exists, and not
    // during static destruction after the folder is gone.
    PackedImage.reset();
    BlockFSL.reset();
    FileSystem.reset();
    fs::remove_all(dir);
    return 0;
}
