#pragma once
// Writes a whole game installation (version descriptions and archives, resource packs
// and the broken cases tests ask for) into a game folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Artwork.h"

struct VersionSpec {
    std::string Id;           // also the folder and file names
    std::string ReleaseTime;  // written as is; no line when empty
    std::string Type;         // "release", "snapshot", ...; no line when empty
};

struct GameOptions {
    std::filesystem::path Out;
    uint32_t Seed = 1;
    std::vector<VersionSpec> Versions{{"1.6.4", "2013-09-19T15:52:37+00:00", "release"},
                                      {"1.6.2", "2013-07-05T13:09:02+00:00", "release"}};
    int Textures = 23;
    std::vector<std::string> TextureNames;  // further 16x16 block textures of these file names
    std::vector<int> FontPages;  // filled with 0..255 by default
    int FontSize = 256;
    int LogoSize = 256;
    int Packs = 2;
    bool Panorama = true;
    bool Logo = true;
    bool Splashes = true;
    bool BrokenNewest = false;   // the newest version's archive holds no block texture
    bool BrokenAll = false;      // no version's archive holds a block texture
    bool BrokenPack = false;     // resourcepacks/Broken.zip is not a ZIP file
    bool DamagedPack = false;    // resourcepacks/Damaged.zip is a cut-off ZIP file
    bool ZipFolder = false;      // resourcepacks/Folder.zip/ is a folder
    bool BadPictures = false;    // undecodable and empty block textures in the game archive
    std::vector<std::string> Hostile;  // what resourcepacks/Hostile.zip holds, none: no pack
    int HugeIconPacks = 0;       // resourcepacks/HugeIcon1.zip, ... with a huge pack.png
    uint32_t HugeWidth = 8192;   // size of the huge pictures
    uint32_t HugeHeight = 8192;
    std::optional<int64_t> MTime;  // last-write time of every file written, Unix seconds
    bool Verbose = false;
    std::filesystem::path Data;  // the screensaver's data folder for the sample data; none when empty
    std::string Scene;           // with Data: the one scene "ss.dat" starts with; none when empty
};

// Index of the version with the latest release time, read as the screensaver reads it
// (a fixed-layout time whose zone offset is always subtracted; 1 January 1960 when it
// does not parse, earliest of all when missing). Ties go to the first.
int NewestVersionIndex(const std::vector<VersionSpec>& versions);

// The block textures the screensaver lists from the game archive it mounts (the newest
// version that has any), in its order: archive names. Empty when no version has any.
std::vector<std::string> ScreensaverBlockTextures(const GameOptions& options);

// Every block texture a version archive holds, in archive order: the first
// options.Textures, then one of each further name.
std::vector<TextureSpec> GameBlockTextures(const GameOptions& options);

// Sets the file's last-write time to options.MTime when one is given.
void StampFile(const GameOptions& options, const std::filesystem::path& path);

// Throws std::runtime_error when something cannot be written.
void WriteGame(const GameOptions& options);
