#pragma once
// The program globals that tests of archive-built, cached pictures change: the cache
// folder moves into a scratch folder, the selected pack becomes the game archive and a
// fresh file system is made; all is put back when the object goes.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assets/KVS3_FileSystem.h"
#include "foundation/KVS3_GlobalVars.h"

namespace testsupport {

class ArchiveGlobals {
public:
    explicit ArchiveGlobals(const std::filesystem::path& cacheDir)
        : FSaveCacheDir(ProgramCacheDir), FSavePack(CurrTexturePackIndex)
    {
        ProgramCacheDir = cacheDir.string() + "/";
        CurrTexturePackIndex = 0;
        FileSystem = std::make_unique<TKVS3_Filesystem>();
    }
    ~ArchiveGlobals()
    {
        FileSystem.reset();
        ProgramCacheDir = FSaveCacheDir;
        CurrTexturePackIndex = FSavePack;
    }
    ArchiveGlobals(const ArchiveGlobals&) = delete;
    ArchiveGlobals& operator=(const ArchiveGlobals&) = delete;

    // Closes what is mounted and mounts the archives in their order; false when one of
    // them was left out.
    static bool Mount(const std::vector<std::filesystem::path>& archives)
    {
        FileSystem->CloseAll();
        for (const std::filesystem::path& a : archives)
            FileSystem->AddArchive(a.string());
        return FileSystem->ArchiveCount() == static_cast<int>(archives.size());
    }

private:
    std::string FSaveCacheDir;
    int32_t FSavePack;
};

}  // namespace testsupport
