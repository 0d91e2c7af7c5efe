// Figures for data that holds very many records, each the start-up or shut-down step it
// slows: a sparse version description of 3 GiB, a pack with 60,000 items in the block
// folder (listing them and resolving every block's textures against the list), a
// "blocks.dat" of 30,000 blocks of distinct tints, and the scene manager freeing 200,000
// backgrounds, each at two sizes. Prints milliseconds (and the memory the description
// took); each step grows with the count, not with its square.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Versions.h"
#include "foundation/CommonOID.h"
#include "platform/Stream.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Renderer.h"

namespace fs = std::filesystem;

namespace {

double Milliseconds(const std::function<void()>& Step)
{
    const auto start = std::chrono::steady_clock::now();
    Step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Linux reports ru_maxrss in KiB. It is a high-water mark that does not fall when memory is freed,
// so a difference of two readings shows only growth beyond the earlier peak.
long PeakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Writes the opening fields of a JSON object and stretches the file with a hole that reads as zero
// bytes, so the object is never closed and the file takes up hardly any disk space.
void VersionDescription(const fs::path& Dir)
{
    const fs::path folder = Dir / "versions" / "big";
    fs::create_directories(folder);
    const std::string head = "{\n  \"id\": \"big\",\n  \"releaseTime\": \"2013-09-19T15:52:37+00:00\",\n"
                             "  \"type\": \"release\"\n";
    const int fd = ::open((folder / "big.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The 64-bit operand matters: 3 << 30 is 3,221,225,472, more than a 32-bit int holds.
    if (fd < 0 || ::write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size()) ||
        ::ftruncate(fd, int64_t(3) << 30) != 0) {
        std::printf("version description: cannot make the sparse file\n");
        return;
    }
    ::close(fd);
    const long before = PeakKiB();
    int count = 0;
    // The temporary is built, counted and destroyed inside the timed step, so the figure includes
    // its destruction.
    const double ms = Milliseconds([&] { count = TKVS3_Versions((Dir / "versions").string()).Count(); });
    std::printf("version description of 3 GiB (sparse): %.1f ms, %d version, peak memory +%ld MiB\n", ms, count,
                (PeakKiB() - before) / 1024);
}

// Builds a pack with the given number of one-byte entries, then times listing it and finding each
// listed name again.
void PackOfManyItems(const fs::path& Dir, int Items)
{
    const fs::path pack = Dir / "many.zip";
    int error = 0;
    // Both sizes use the same file name; ZIP_TRUNCATE makes the second call start from an empty
    // archive instead of the first call's entries.
    zip_t* z = zip_open(pack.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // All entries share this byte. The sources are made with a free flag of 0, so libzip only
    // borrows the pointer, which must stay valid until zip_close has read it.
    static const char byte = 'x';
    for (int i = 0; i < Items; ++i) {
        const std::string name = std::string(BlockTextureFolder) + "t" + std::to_string(i) + ".png";
        zip_file_add(z, name.c_str(), zip_source_buffer(z, &byte, 1, 0), ZIP_FL_ENC_UTF_8);
    }
    zip_close(z);
    TKVS3_Filesystem files;
    files.AddArchive(pack.string());
    std::unique_ptr<TKVS3_FSL> list = std::make_unique<TKVS3_FSL>(BlockTextureFilter);
    const double listMs = Milliseconds([&] { files.ListFolder(BlockTextureFolder, 0, list, true); });
    int found = 0;
    // Looks the names up from last to first. A search that scanned the list from its start would
    // need about 1.8 billion comparisons for 60,000 names, so such a cost would show clearly here.
    const double lookUpMs = Milliseconds([&] {
        for (int i = 0; i < list->Count(); ++i)
            found += list->IndexOf((*list)[list->Count() - 1 - i].Name) >= 0 ? 1 : 0;
    });
    std::printf("pack of %d block textures: listing %.1f ms (%d listed), looking up every name %.1f ms (%d found)\n",
                Items, listMs, list->Count(), lookUpMs, found);
}

// Writes the records into memory and times only the loading. The explicit type of each WriteValue
// fixes the field's width, and the fields must keep this order for LoadFromStream to read them.
void BlocksOfDistinctTints(int Count)
{
    TMemoryStream file;
    file.WriteValue<int32_t>(Count);
    for (int i = 0; i < Count; ++i) {
        file.WriteValue<uint16_t>(1);
        file.WriteValue<uint8_t>('b');
        // Distinct only while Count is at most 65,536; the larger size used, 60,000, still fits 16
        // bits.
        file.WriteValue<uint16_t>(static_cast<uint16_t>(i));
        file.WriteValue<uint16_t>(0);
        for (int slot = 0; slot < 6; ++slot)
            file.WriteValue<uint16_t>(0);
        file.WriteValue<uint8_t>(0);
        for (int slot = 0; slot < 6; ++slot) {
            // The first component differs for each block and the second for each slot, so 30,000
            // blocks yield 180,000 different triples.
            file.WriteValue<float>(static_cast<float>(i) / static_cast<float>(Count));
            file.WriteValue<float>(static_cast<float>(slot) / 6.0f);
            file.WriteValue<float>(0.5f);
        }
        file.WriteValue<uint16_t>(0);
    }
    Init_KVS3_Blocks();
    // Writing left the position at the end, and loading has to begin at the count.
    file.SetPosition(0);
    const double ms = Milliseconds([&] { Blocks->LoadFromStream(file); });
    std::printf("blocks.dat of %d blocks of distinct tints: %.1f ms (%d tints)\n", Blocks->Count(), ms,
                Blocks->PaletteCount());
    Done_KVS3_Blocks();
}

// Fills the renderer's list from a stream in memory and times nothing but the renderer's
// destruction.
void FreeingManyBackgrounds(int Count)
{
    // Held by pointer so that the destructor can be run at a chosen moment, inside the timed step.
    auto renderer = std::make_unique<TKVS3_Renderer>();
    TMemoryStream file;
    file.WriteValue<int32_t>(Count);
    for (int i = 0; i < Count; ++i) {
        file.WriteValue<uint16_t>(0);
        file.WriteValue<uint8_t>(0);
        file.WriteValue<uint16_t>(0);
        for (int c = 0; c < 3; ++c)
            file.WriteValue<float>(1.0f);
        file.WriteValue<uint8_t>(0);
    }
    file.SetPosition(0);
    ReadBackgroundFile(file, renderer->Backgrounds);
    // Read now because the renderer no longer exists when the result is printed.
    const int held = renderer->BackgroundCount();
    const double ms = Milliseconds([&] { renderer.reset(); });
    std::printf("scene manager freeing %d backgrounds: %.1f ms\n", held, ms);
}

}  // namespace

int main()
{
    // The process id keeps runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("bench_datascale." + std::to_string(::getpid()));
    fs::create_directories(dir);
    Init_CommonOID();
    // Goes first, because the peak left by the larger steps below could hide the memory this one
    // takes.
    VersionDescription(dir);
    // Two sizes of each: the second twice the first, so that the step's growth shows.
    for (const int items : {60000, 120000})
        PackOfManyItems(dir, items);
    for (const int blocks : {30000, 60000})
        BlocksOfDistinctTints(blocks);
    for (const int backgrounds : {200000, 400000})
        FreeingManyBackgrounds(backgrounds);
    Done_CommonOID();
    // With an error code, a failed removal does not throw and the benchmark still returns 0.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
