#pragma once
// The game's files as one file system: archive 0 is the game version's archive, the
// resource packs follow it, and a pack's file hides the game archive's file of the same
// name. Names are compared without regard to ASCII case, "\" standing for "/".
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Exception.h"
#include "platform/Stream.h"

struct zip;

// Raised by Setup after "Unable to find a valid Kelvaro jar. ..." went to LogError and
// LogError returned (there was no error log): the caller ends the program in order.
SSKVS3_EXCEPTION(EKVS3_NoValidJar, Exception);

// The block textures: the folder the atlas is built from and the extensions it takes.
inline constexpr const char* BlockTextureFolder = "assets/kelvaro/textures/blocks/";
inline constexpr const char* BlockTextureFilter = ":.png;:.jpg;:.bmp;";

// The key under which caches built from an archive are stored.
struct TCacheStamp {
    int32_t FileAge = -1;  // last-write time as a 32-bit MS-DOS date-time, -1 unknown
    int64_t FileSize = 0;  // size in bytes
};

// The largest archive item that is extracted whole: far above any picture or text a
// game or pack holds. An item whose stored size is larger counts as damaged, so no
// archive decides how much is inflated.
inline constexpr int64_t MaxArchiveItemSize = 64 * 1024 * 1024;
// How many archives keep their file open at once. The others are opened again when an
// item is extracted, so any number of packs can be mounted under the usual limit on
// open files.
inline constexpr int OpenArchiveLimit = 8;

// One ZIP archive, read-only. Its directory is read once; the file itself is held open
// only while it is among the few archives used last. Item positions are libzip's
// directory order and stay fixed: an archive file that changed under the program so
// that a position names another item answers that item as missing.
class TKVS3_ZipReader {
public:
    // nullptr when the file cannot be opened as a ZIP archive.
    static std::unique_ptr<TKVS3_ZipReader> Open(const std::string& fileName);
    ~TKVS3_ZipReader();
    TKVS3_ZipReader(const TKVS3_ZipReader&) = delete;
    TKVS3_ZipReader& operator=(const TKVS3_ZipReader&) = delete;

    // The full path the archive was opened from.
    const std::string& FileName() const { return FFileName; }
    int Count() const { return static_cast<int>(FNames.size()); }
    // The item's stored name as the archive holds it ("" for an index out of range).
    const std::string& ItemName(int index) const;
    // First item whose stored name equals `name` (ASCII case ignored, "\" read as "/");
    // -1 when there is none.
    int FindItem(const std::string& name) const;
    // Appends the item's bytes to dest at its position. False (dest untouched) when the
    // item is missing, encrypted or damaged (bad data, CRC or size, or a stored size
    // above MaxArchiveItemSize). With readLimit 0 or more, only the item's first
    // readLimit bytes are read (all of a smaller item, checked as above).
    bool Extract(int index, TStream& dest, int64_t readLimit = -1) const;
    // The libzip handle of the archive, opening the file again when it was closed to
    // make room; null when it cannot be opened any more or its directory changed.
    zip* Handle() const;

private:
    TKVS3_ZipReader() = default;
    std::string FFileName;
    std::vector<std::string> FNames;
    std::unordered_map<std::string, int> FLookup;  // normalised name -> first item
};

struct TArchiveRec {
    std::shared_ptr<TKVS3_ZipReader> Zip;  // owned by the file system while mounted
    int32_t FileAge = -1;
    int64_t FileSize = 0;
};

struct TFSLItem {
    int32_t ArchiveIndex = 0;  // archive that holds the item
    int32_t ItemIndex = 0;     // the item's position in that archive's directory
    std::string Name;          // stored name in lower case, "\" turned into "/"
};

// A filtered list of archive items. The filter lists extensions as ":.ext;" (for example
// ":.png;:.jpg;:.bmp;"); an empty filter accepts everything.
class TKVS3_FSL {
public:
    explicit TKVS3_FSL(const std::string& filter = "");
    ~TKVS3_FSL();

    // Appends an item when its extension passes the filter.
    void Add(int32_t archiveIndex, int32_t itemIndex, const std::string& name);
    // Copy of item `index`; throws EListError when out of range.
    void GetItem(int index, TFSLItem& item) const;
    const TFSLItem& operator[](int index) const { return FItems[static_cast<size_t>(index)]; }
    // Position of the first item with that name (normalised as Add does), -1 when
    // absent. Looked up by name, so listing or resolving many names stays linear.
    int IndexOf(const std::string& name) const;
    void Clear();

    int Count() const { return static_cast<int>(FItems.size()); }
    // Counted in steps of 10 as items are added; the storage itself grows as a vector's
    // does (reserving each step exactly would move every item again every 10 items).
    int Capacity() const { return (Count() + 9) / 10 * 10; }
    const std::string& Filter() const { return FFilter; }

private:
    std::vector<TFSLItem> FItems;
    std::unordered_map<std::string, int> FFirstByName;  // normalised name -> first position
    std::string FFilter;
};

class TKVS3_Filesystem {
public:
    TKVS3_Filesystem() = default;
    ~TKVS3_Filesystem();
    TKVS3_Filesystem(const TKVS3_Filesystem&) = delete;
    TKVS3_Filesystem& operator=(const TKVS3_Filesystem&) = delete;

    // Closes everything, then mounts the newest version's archive that holds a block
    // texture (stepping back to older versions; none at all goes to the error log with
    // "Unable to find a valid Kelvaro jar. ...") and, when asked, every "*.zip" file of
    // the game's "resourcepacks/" folder. A folder that is not a game folder mounts
    // nothing, silently. Reads the global `Versions`.
    void Setup(const std::string& gameFolder, bool mountAllPacks);
    // Mounts one more archive after the others. A file that cannot be read or is not a
    // ZIP archive is left out silently, so the indexes stay dense.
    void AddArchive(const std::string& path);
    // True when found: `stream` then holds a new memory stream with the whole file at
    // position 0. Looks in archive `packIndex` (when mounted) and, when not found there
    // and `fallBack` is set, in archive 0. Not found: false, `stream` unchanged. With
    // readLimit 0 or more the stream holds at most the file's first readLimit bytes.
    bool GetFile(const std::string& name, uint16_t packIndex, std::unique_ptr<TMemoryStream>& stream,
                 bool fallBack, int64_t readLimit = -1);
    // Fills `list` (made with an empty filter when null; cleared first) with the items under
    // `folder` (sub-folders included): the pack's items first in its directory order, then,
    // when `includeGameArchive` is set, the game archive's items the pack does not have.
    void ListFolder(const std::string& folder, int32_t packIndex, std::unique_ptr<TKVS3_FSL>& list,
                    bool includeGameArchive);
    // Extracts one item by position (as a list item records it). Creates the stream when
    // null, writes the bytes at its position and rewinds it to 0. False, with the stream
    // left as it was, when the item does not exist or cannot be extracted.
    bool ExtractItem(int archiveIndex, int itemIndex, std::unique_ptr<TMemoryStream>& stream);
    // Throws EListError for an index that is not mounted.
    void GetArchiveRec(int index, TArchiveRec& rec) const;
    int ArchiveCount() const { return static_cast<int>(FArchives.size()); }
    void CloseAll();

    // The folder passed to the last Setup, with a trailing separator.
    const std::string& GameFolder() const { return FGameFolder; }
    const std::vector<TArchiveRec>& Archives() const { return FArchives; }

private:
    bool ExtractFile(const std::string& name, int archiveIndex, std::unique_ptr<TMemoryStream>& stream,
                     int64_t readLimit);
    void ListArchiveFolder(const std::string& folder, int archiveIndex, TKVS3_FSL& list);

    std::vector<TArchiveRec> FArchives;
    std::string FGameFolder;
};

// ProgramCacheDir + the archive's file name (extension kept) + "/".
// Throws EListError for an index that is not mounted.
std::string ArchiveCacheDir(int archiveIndex);
// The archive's file age and size. Throws EListError for an index that is not mounted.
void ArchiveStamp(int archiveIndex, TCacheStamp& stamp);

// The resource pack file a stored path names: the path itself when it is a file, else
// the file of the game folder's "resourcepacks/" whose full path equals it without
// regard to ASCII case (the setting is kept in lower case, names on disk keep theirs);
// "" when there is none or no game folder is given.
std::string FindPackFile(const std::string& gameFolder, const std::string& storedPath);
// True when an item under `folder` passes `filter`; any error (missing file, not a ZIP,
// damaged directory) answers false.
bool ArchiveHasFile(const std::string& archivePath, const std::string& folder, const std::string& filter);
// The name's extension (from its last dot) as ":.ext;" occurs in the filter (both in
// lower case). A name without an extension fails.
bool ExtensionInFilter(const std::string& name, const std::string& filter);
// Lower case with "\" turned into "/": how archive names are compared and listed.
std::string NormaliseArchiveName(const std::string& name);
// The file's last-write time in local time as a 32-bit MS-DOS date-time; -1 when it
// cannot be had or lies outside 1980..2107.
int32_t FileAgeDos(const std::string& path);

// Setup records the mounted version's folder name in CurrentVersionFolder (program globals).
extern std::unique_ptr<TKVS3_Filesystem> FileSystem;
// The block texture list; its order is the order of the atlas tiles. Made by the entry.
extern std::unique_ptr<TKVS3_FSL> BlockFSL;

void Init_KVS3_FileSystem();  // creates the empty FileSystem
void Done_KVS3_FileSystem();  // closes and frees it
