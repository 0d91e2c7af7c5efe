/*
 * Builds the program's folder paths by appending to the home folder, and keeps the game folder in
 * GameDir once Init_KVS3_Dirs has found it usable.
 */
#include "foundation/KVS3_Dirs.h"

#include <filesystem>
#include <system_error>

#include "foundation/CommonStrings.h"
#include "foundation/KVS3_Helpers.h"
#include "platform/HomeFolder.h"

char* GameDir = nullptr;

std::string GetSpecialFolder(int Folder)
{
    if (Folder != CSIDL_APPDATA)
        return std::string();
    return UserHomeFolder();
}

std::string GetAppDataDir()
{
    return WithTrailingBackslash(GetSpecialFolder(CSIDL_APPDATA));
}

std::string GetGameDir()
{
    return GetAppDataDir() + ".kelvaro/";
}

std::string GetDataDir()
{
    return GetAppDataDir() + "sskvs3/";
}

std::string GetCacheDir()
{
    return GetDataDir() + "cache/";
}

bool IsGameDir(const std::string& Dir)
{
    const std::string dir = Dir.empty() ? PCharToStr(GameDir) : Dir;
    std::error_code ec;
    // The overload with an error code answers false for a folder that cannot be examined, where
    // the other would throw.
    return std::filesystem::is_directory(WithTrailingBackslash(dir) + "versions/", ec);
}

void Init_KVS3_Dirs()
{
    SetPCharStr(GameDir, GetGameDir(), false);
    // The empty text makes IsGameDir read GameDir, so it must be set before this test.
    if (!IsGameDir(std::string()))
        FreePChar(GameDir);
    // A folder that cannot be made is the reason each save into it gives.
    MakeFolders(GetCacheDir());
}

void Done_KVS3_Dirs()
{
    FreePChar(GameDir);
}
