#pragma once
// The folder scheme: where the game, the program's data and its data cache live.
// Every folder text ends with "/".
#include <string>

// The shell's number for the user's application-data folder; here it is the home
// folder ($HOME, else the user database's, platform/HomeFolder.h).
constexpr int CSIDL_APPDATA = 26;

// The game folder ("~/.kelvaro/") when it holds a "versions/" sub-folder, nullptr
// otherwise. A heap copy made by Init_KVS3_Dirs (read it with PCharToStr).
extern char* GameDir;

// The path of a special folder without a trailing "/": the home folder for
// CSIDL_APPDATA; the empty text when the folder is unknown or the user has none.
std::string GetSpecialFolder(int Folder);
std::string GetAppDataDir();  // GetSpecialFolder(CSIDL_APPDATA) with a trailing "/" ("" when none)
std::string GetGameDir();     // GetAppDataDir() + ".kelvaro/"
std::string GetDataDir();     // GetAppDataDir() + "sskvs3/"
std::string GetCacheDir();    // GetDataDir() + "cache/"
// True when Dir (GameDir's text when Dir is empty) holds a "versions/" folder.
bool IsGameDir(const std::string& Dir);

// Sets GameDir and creates GetCacheDir() (and so the data folder) with its parents.
// Never fails: a folder that cannot be made is left alone, and the saves into it give
// why (MakeFolders).
void Init_KVS3_Dirs();
// Releases GameDir.
void Done_KVS3_Dirs();
