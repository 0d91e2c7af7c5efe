/*
 * Mounts ZIP archives read-only through libzip and turns item names into bytes in memory. Setup
 * walks from the newest known version to older ones until a jar holds a block texture, mounts that
 * jar as archive 0 and can append the resource packs behind it; lookups, listings and cache stamps
 * then address archives by that position. Item names are compared in the form NormaliseArchiveName
 * gives. The readers share one list of open libzip handles, so opening one archive can close
 * another's handle, and Extract fetches its handle anew through Handle. Init_KVS3_FileSystem has
 * to run before ArchiveCacheDir or ArchiveStamp, which throw while FileSystem is null.
 */
#include "assets/KVS3_FileSystem.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <list>
#include <dirent.h>
#include <sys/stat.h>
#include <zip.h>

#include "assets/KVS3_Versions.h"
#include "foundation/CommonStrings.h"
#include "foundation/KVS3_Dirs.h"
#include "foundation/KVS3_Error.h"
#include "foundation/KVS3_GlobalVars.h"

std::unique_ptr<TKVS3_Filesystem> FileSystem;
std::unique_ptr<TKVS3_FSL> BlockFSL;

namespace {

const char* const NoValidJarText =
    "Unable to find a valid Kelvaro jar. Make sure you have ran Kelvaro 1.6 or higher.";

// Everything up to and including the last separator of a normalised name.
std::string FolderPart(const std::string& normalisedName)
{
    // "assets/a/b.png" gives "assets/a/". A name without a separator gives "", which lies only in
    // the empty folder.
    const size_t slash = normalisedName.rfind('/');
    return slash == std::string::npos ? std::string() : normalisedName.substr(0, slash + 1);
}

// A folder text as the folder tests compare it: lower case with "/" separators.
std::string NormaliseFolder(const std::string& folder)
{
    return NormaliseArchiveName(folder);
}

// A prefix test on the folder part, so sub-folders count, and so does a directory's own entry such
// as "assets/x/". The folder needs its closing "/": "assets/x" would also take in
// "assets/xy/b.png". An empty folder matches every name.
bool InFolder(const std::string& normalisedName, const std::string& normalisedFolder)
{
    const std::string part = FolderPart(normalisedName);
    return part.compare(0, normalisedFolder.size(), normalisedFolder) == 0;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void CheckIndex(const std::vector<TArchiveRec>& archives, int index)
{
    if (index < 0 || static_cast<size_t>(index) >= archives.size())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

std::string NormaliseArchiveName(const std::string& name)
{
    std::string r = name;
    for (char& c : r)
        c = c == '\\' ? '/' : LowerCaseChar(c);
    return r;
}

bool ExtensionInFilter(const std::string& name, const std::string& filter)
{
    // A dot before the last separator belongs to a folder: "a.b/c" has no extension and fails.
    const size_t dot = name.rfind('.');
    const size_t sep = name.find_last_of("/\\");
    if (dot == std::string::npos || (sep != std::string::npos && sep > dot))
        return false;
    // The ":" and ";" around the extension force a whole match: "x.PNG" becomes ":.png;" and is
    // found in ":.png;:.jpg;", while "x.pn" becomes ":.pn;" and is not.
    const std::string wrapped = ":" + LowerCase(name.substr(dot)) + ";";
    return LowerCase(filter).find(wrapped) != std::string::npos;
}

int32_t FileAgeDos(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    std::tm t {};
    const time_t mtime = st.st_mtime;
    if (!::localtime_r(&mtime, &t))
        return -1;
    // The year is stored as an offset in seven bits, 0 to 127, which is where the bounds 1980 and
    // 2107 come from.
    const int year = t.tm_year + 1900;
    if (year < 1980 || year > 2107)
        return -1;
    // Date in the high half, time in the low half. 2020-03-05 10:20:30 gives the date 40 * 512 + 3
    // * 32 + 5 = 20581 and the time 10 * 2048 + 20 * 32 + 15 = 21135, together 1348817551.
    const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (static_cast<uint32_t>(t.tm_mon + 1) << 5) |
                          static_cast<uint32_t>(t.tm_mday);
    // Seconds are kept in steps of two, so writes at 30 and 31 seconds give the same age. A leap
    // second of 60 is held at 59, so the field stays within 0 to 29.
    const uint32_t time = (static_cast<uint32_t>(t.tm_hour) << 11) | (static_cast<uint32_t>(t.tm_min) << 5) |
                          static_cast<uint32_t>(std::min(t.tm_sec, 59) / 2);
    // From 2044 on the top bit is set and the result is negative, so callers may test for -1 but
    // not for "less than 0". No real date packs to -1, because the month field never reaches 15.
    return static_cast<int32_t>((date << 16) | time);
}

// ---- TKVS3_ZipReader ----

namespace {

// Reader is just the key an entry is found by and is not dereferenced through this list. Zip
// belongs to the entry: whoever removes the entry discards the handle.
struct OpenArchive {
    const TKVS3_ZipReader* Reader;
    zip_t* Zip;
};

// The archives whose files are open, the one used last first. Never freed, so readers
// that outlive static destruction still find it.
std::list<OpenArchive>& OpenArchives()
{
    static auto* open = new std::list<OpenArchive>();
    return *open;
}

// Takes over the handle. The new entry goes to the front before the trimming starts at the back,
// so with a limit of 8 the ninth archive closes the one used longest ago and not itself.
// zip_discard fits because nothing is ever written to an archive.
void KeepOpen(const TKVS3_ZipReader* reader, zip_t* z)
{
    std::list<OpenArchive>& open = OpenArchives();
    open.push_front({reader, z});
    while (open.size() > static_cast<size_t>(OpenArchiveLimit)) {
        zip_discard(open.back().Zip);
        open.pop_back();
    }
}

// Finding no entry is normal, since the handle may already have been closed to make room. One
// entry per reader is enough to look for: Handle opens a new one only when none is listed.
void CloseArchive(const TKVS3_ZipReader* reader)
{
    std::list<OpenArchive>& open = OpenArchives();
    for (auto it = open.begin(); it != open.end(); ++it) {
        if (it->Reader == reader) {
            zip_discard(it->Zip);
            open.erase(it);
            return;
        }
    }
}

// 22 bytes is the smallest ZIP (an empty directory); libzip would take an empty file
// for an empty archive, and a FIFO or device would block or never end.
zip_t* OpenZipFile(const std::string& fileName)
{
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 22)
        return nullptr;
    int error = 0;
    return zip_open(fileName.c_str(), ZIP_RDONLY, &error);
}

}  // namespace

std::unique_ptr<TKVS3_ZipReader> TKVS3_ZipReader::Open(const std::string& fileName)
{
    zip_t* z = OpenZipFile(fileName);
    if (!z)
        return nullptr;
    const zip_int64_t count = zip_get_num_entries(z, 0);
    // Item positions are kept as int, so an archive with more entries than an int can count is
    // refused.
    if (count < 0 || count > std::numeric_limits<int>::max()) {
        zip_discard(z);
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not reach.
    std::unique_ptr<TKVS3_ZipReader> reader(new TKVS3_ZipReader());
    reader->FFileName = fileName;
    reader->FNames.reserve(static_cast<size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
        // A name libzip cannot give is stored as "", so that positions in FNames stay equal to
        // libzip's indexes.
        reader->FNames.emplace_back(name ? name : "");
        // emplace keeps an existing entry: if item 3 is "A.png" and item 7 is "a.PNG", the lookup
        // answers 3.
        reader->FLookup.emplace(NormaliseArchiveName(reader->FNames.back()), static_cast<int>(i));
    }
    KeepOpen(reader.get(), z);
    return reader;
}

TKVS3_ZipReader::~TKVS3_ZipReader()
{
    // The entry must go with the reader. A later reader could be created at the same address and
    // would then find this archive's handle.
    CloseArchive(this);
}

// The pointer is borrowed and lasts until enough other archives have been opened to push this one
// out, so fetch it for each use instead of storing it.
zip* TKVS3_ZipReader::Handle() const
{
    std::list<OpenArchive>& open = OpenArchives();
    for (auto it = open.begin(); it != open.end(); ++it) {
        if (it->Reader == this) {
            // splice moves the node to the front without copying it, marking the archive as the
            // one used last.
            open.splice(open.begin(), open, it);
            return it->Zip;
        }
    }
    zip_t* z = OpenZipFile(FFileName);
    if (!z)
        return nullptr;
    // The positions the lists hold must still name the same items.
    bool same = zip_get_num_entries(z, 0) == static_cast<zip_int64_t>(FNames.size());
    for (size_t i = 0; same && i < FNames.size(); ++i) {
        const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
        // Compared exactly as stored, case included, with a missing name again read as "". The
        // first difference ends the loop.
        same = FNames[i] == (name ? name : "");
    }
    if (!same) {
        zip_discard(z);
        return nullptr;
    }
    KeepOpen(this, z);
    return z;
}

const std::string& TKVS3_ZipReader::ItemName(int index) const
{
    // The function returns a reference, so the empty answer needs an object that outlives the
    // call.
    static const std::string none;
    if (index < 0 || index >= Count())
        return none;
    return FNames[static_cast<size_t>(index)];
}

int TKVS3_ZipReader::FindItem(const std::string& name) const
{
    const auto it = FLookup.find(NormaliseArchiveName(name));
    return it == FLookup.end() ? -1 : it->second;
}

// Inflates into a local buffer and writes to dest in one step after the checks have passed. The
// size in the directory sets how much is asked for, and the count really read must agree with it.
bool TKVS3_ZipReader::Extract(int index, TStream& dest, int64_t readLimit) const
{
    if (index < 0 || index >= Count())
        return false;
    zip_t* z = Handle();
    if (!z)
        return false;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return false;
    // With readLimit 100, an item of 40 bytes is read whole and checked, while one of 5000 bytes
    // is cut at 100. A cut read needs no size ceiling, as readLimit itself bounds it.
    const bool whole = readLimit < 0 || st.size <= static_cast<uint64_t>(readLimit);
    if (whole && st.size > static_cast<uint64_t>(MaxArchiveItemSize))
        return false;
    const uint64_t wanted = whole ? st.size : static_cast<uint64_t>(readLimit);
    // Reading a whole item asks for one byte past its stored size: an item that
    // inflates to more than it claims is damaged, and no more than that is inflated.
    const uint64_t asked = whole ? wanted + 1 : wanted;
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0);
    if (!f)
        return false;
    // Collected first, so a damaged item leaves dest untouched; grows with what really
    // decodes, not with the size the directory claims.
    std::vector<uint8_t> bytes;
    // At most 1 MiB is reserved on the strength of the claimed size; beyond that the vector grows
    // as data arrives.
    bytes.reserve(static_cast<size_t>(std::min<uint64_t>(wanted, 1 << 20)));
    uint8_t buf[65536];
    bool ok = true;
    // For a sound item of 1000 bytes, asked is 1001: the loop collects 1000, then gets 0 and
    // stops. Reading on to the end is also what makes libzip compare the CRC, so a cut read goes
    // without that check.
    while (bytes.size() < asked) {
        const uint64_t room = asked - bytes.size();
        const zip_int64_t n = zip_fread(f, buf, static_cast<zip_uint64_t>(std::min<uint64_t>(sizeof buf, room)));
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    if (zip_fclose(f) != 0)
        ok = false;
    // Catches both directions: an item that ends early and one that delivered the extra byte.
    if (!ok || bytes.size() != wanted)
        return false;
    dest.WriteBuffer(bytes.data(), bytes.size());
    return true;
}

// ---- TKVS3_FSL ----

TKVS3_FSL::TKVS3_FSL(const std::string& filter) : FFilter(filter) {}

TKVS3_FSL::~TKVS3_FSL()
{
    Clear();
}

// A rejected item leaves no gap, so positions in the list are dense and differ from itemIndex, the
// position in the archive.
void TKVS3_FSL::Add(int32_t archiveIndex, int32_t itemIndex, const std::string& name)
{
    if (!FFilter.empty() && !ExtensionInFilter(name, FFilter))
        return;
    FItems.push_back(TFSLItem{archiveIndex, itemIndex, NormaliseArchiveName(name)});
    FFirstByName.emplace(FItems.back().Name, Count() - 1);  // an earlier equal name stays first
}

void TKVS3_FSL::GetItem(int index, TFSLItem& item) const
{
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    item = FItems[static_cast<size_t>(index)];
}

int TKVS3_FSL::IndexOf(const std::string& name) const
{
    const auto it = FFirstByName.find(NormaliseArchiveName(name));
    return it == FFirstByName.end() ? -1 : it->second;
}

void TKVS3_FSL::Clear()
{
    // The name table has to be emptied together with the items, or IndexOf would return positions
    // that no longer exist. The filter stays in force for the next filling.
    FItems.clear();
    FItems.shrink_to_fit();
    FFirstByName.clear();
}

// ---- TKVS3_Filesystem ----

TKVS3_Filesystem::~TKVS3_Filesystem()
{
    CloseAll();
}

void TKVS3_Filesystem::CloseAll()
{
    // Drops the file system's own references. A TArchiveRec copied out by GetArchiveRec shares its
    // reader, which then lives until that copy is gone.
    FArchives.clear();
}

bool ArchiveHasFile(const std::string& archivePath, const std::string& folder, const std::string& filter)
{
    try {
        // A temporary reader, separate from the mounted ones; its handle is closed when it goes
        // out of scope.
        const std::unique_ptr<TKVS3_ZipReader> zip = TKVS3_ZipReader::Open(archivePath);
        if (!zip)
            return false;
        const std::string f = NormaliseFolder(folder);
        for (int i = 0; i < zip->Count(); ++i) {
            const std::string& name = zip->ItemName(i);
            if (InFolder(NormaliseArchiveName(name), f) && ExtensionInFilter(name, filter))
                return true;
        }
    } catch (...) {
    }
    return false;
}

std::string FindPackFile(const std::string& gameFolder, const std::string& storedPath)
{
    const auto IsFile = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    };
    if (storedPath.empty())
        return std::string();
    if (IsFile(storedPath))
        return storedPath;
    if (gameFolder.empty())
        return std::string();
    const std::string packs = WithTrailingBackslash(gameFolder) + "resourcepacks/";
    // Full paths are compared, so a stored "/games/k/resourcepacks/my.zip" finds "My.zip" on disk.
    // The answer carries the spelling on disk, which a case-sensitive file system needs.
    const std::string wanted = LowerCase(storedPath);
    for (const std::string& name : SortedFolderEntries(packs))
        if (LowerCase(packs + name) == wanted && IsFile(packs + name))
            return packs + name;
    return std::string();
}

void TKVS3_Filesystem::Setup(const std::string& gameFolder, bool mountAllPacks)
{
    // Closing comes first, so a return or exception further down leaves no archives of the
    // previous folder mounted.
    CloseAll();
    FGameFolder = WithTrailingBackslash(gameFolder);
    if (FGameFolder.empty() || !IsGameDir(FGameFolder))
        return;

    TVersionRec version;
    const bool haveVersions = Versions && Versions->Count() > 0;
    if (haveVersions)
        Versions->GetNewestVersion(version);
    for (;;) {
        if (haveVersions) {
            const std::string jar = FGameFolder + "versions/" + version.Folder + "/" + version.Folder + ".jar";
            if (ArchiveHasFile(jar, BlockTextureFolder, BlockTextureFilter)) {
                CurrentVersionFolder = version.Folder;
                AddArchive(jar);
                break;
            }
            // A fresh record for each step back: if the call finds nothing older and leaves it
            // empty, the test below ends the loop.
            TVersionRec older;
            Versions->GetNewestVersionBefore(version, older);
            version = older;
        }
        if (!haveVersions || (version.Id.empty() && version.Folder.empty() && version.ReleaseTimeText.empty())) {
            LogError(NoValidJarText, false);
            // Only reached without an error log: stop here rather than go on unmounted.
            throw EKVS3_NoValidJar(NoValidJarText);
        }
    }

    if (!mountAllPacks)
        return;
    const std::string packs = FGameFolder + "resourcepacks/";
    for (const std::string& name : SortedFolderEntries(packs)) {
        // The length test guards the subtraction: for a shorter name, size() - 4 would wrap and
        // substr would throw.
        if (name.size() < 4 || LowerCase(name.substr(name.size() - 4)) != ".zip")
            continue;
        struct stat st {};
        if (::stat((packs + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        AddArchive(packs + name);
    }
}

void TKVS3_Filesystem::AddArchive(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return;  // unreadable pack: left out like one that is not a ZIP
    TArchiveRec rec;
    // The stamp is taken at mounting and kept in the record, so ArchiveStamp answers with this
    // state even if the file changes later.
    rec.FileAge = FileAgeDos(path);
    rec.FileSize = static_cast<int64_t>(st.st_size);
    std::unique_ptr<TKVS3_ZipReader> zip = TKVS3_ZipReader::Open(path);
    if (!zip)
        return;
    rec.Zip = std::move(zip);
    FArchives.push_back(std::move(rec));
}

bool TKVS3_Filesystem::ExtractFile(const std::string& name, int archiveIndex, std::unique_ptr<TMemoryStream>& stream,
                                   int64_t readLimit)
{
    if (archiveIndex < 0 || archiveIndex >= ArchiveCount())
        return false;
    const TKVS3_ZipReader& zip = *FArchives[static_cast<size_t>(archiveIndex)].Zip;
    const int item = zip.FindItem(name);
    if (item < 0)
        return false;
    // Extracted into a new stream that is handed over on success, so a failed try leaves the
    // caller's stream as it was for the next archive.
    auto result = std::make_unique<TMemoryStream>();
    if (!zip.Extract(item, *result, readLimit))
        return false;  // a damaged item counts as missing, so the game archive can stand in
    result->SetPosition(0);
    stream = std::move(result);
    return true;
}

bool TKVS3_Filesystem::GetFile(const std::string& name, uint16_t packIndex, std::unique_ptr<TMemoryStream>& stream,
                               bool fallBack, int64_t readLimit)
{
    if (FArchives.empty())
        return false;
    // A packIndex beyond the mounted archives is no error: the lookup goes on to archive 0 if
    // fallBack allows it.
    if (packIndex < ArchiveCount() && ExtractFile(name, packIndex, stream, readLimit))
        return true;
    return fallBack && ExtractFile(name, 0, stream, readLimit);
}

bool TKVS3_Filesystem::ExtractItem(int archiveIndex, int itemIndex, std::unique_ptr<TMemoryStream>& stream)
{
    if (archiveIndex < 0 || archiveIndex >= ArchiveCount())
        return false;
    const TKVS3_ZipReader& zip = *FArchives[static_cast<size_t>(archiveIndex)].Zip;
    // Collected aside first, so a failed extraction neither creates the caller's stream nor
    // changes it.
    TMemoryStream bytes;
    if (!zip.Extract(itemIndex, bytes))
        return false;
    if (!stream)
        stream = std::make_unique<TMemoryStream>();
    stream->WriteBuffer(bytes.Memory(), static_cast<size_t>(bytes.Size()));
    stream->SetPosition(0);
    return true;
}

// Expects a folder already normalised and a mounted index; neither is checked here.
void TKVS3_Filesystem::ListArchiveFolder(const std::string& folder, int archiveIndex, TKVS3_FSL& list)
{
    const TKVS3_ZipReader& zip = *FArchives[static_cast<size_t>(archiveIndex)].Zip;
    for (int i = 0; i < zip.Count(); ++i) {
        const std::string& name = zip.ItemName(i);
        // The IndexOf test is what lets a pack hide the game archive. If the pack has stone.png as
        // item 5 and archive 0 has stone.png as 40 and dirt.png as 41, the list holds the pack's 5
        // and then archive 0's 41.
        if (InFolder(NormaliseArchiveName(name), folder) && list.IndexOf(name) < 0)
            list.Add(archiveIndex, i, name);
    }
}

void TKVS3_Filesystem::ListFolder(const std::string& folder, int32_t packIndex, std::unique_ptr<TKVS3_FSL>& list,
                                  bool includeGameArchive)
{
    if (!list)
        list = std::make_unique<TKVS3_FSL>("");
    list->Clear();
    if (FArchives.empty())
        return;
    const std::string f = NormaliseFolder(folder);
    if (packIndex >= 0 && packIndex < ArchiveCount())
        ListArchiveFolder(f, packIndex, *list);
    // Has to come after the pack, since the first archive to list a name keeps it. With packIndex
    // 0 this second pass adds nothing.
    if (includeGameArchive)
        ListArchiveFolder(f, 0, *list);
}

void TKVS3_Filesystem::GetArchiveRec(int index, TArchiveRec& rec) const
{
    CheckIndex(FArchives, index);
    rec = FArchives[static_cast<size_t>(index)];
}

std::string ArchiveCacheDir(int archiveIndex)
{
    TArchiveRec rec;
    if (!FileSystem)
        throw EListError("List index out of bounds (" + std::to_string(archiveIndex) + ")");
    FileSystem->GetArchiveRec(archiveIndex, rec);
    // ".../versions/1.6/1.6.jar" gives a folder "1.6.jar/" under the cache. Archives with equal
    // file names in different places share that folder, and the stamp in each cache file tells
    // them apart.
    return WithTrailingBackslash(ProgramCacheDir) + BaseName(rec.Zip->FileName()) + "/";
}

void ArchiveStamp(int archiveIndex, TCacheStamp& stamp)
{
    TArchiveRec rec;
    if (!FileSystem)
        throw EListError("List index out of bounds (" + std::to_string(archiveIndex) + ")");
    FileSystem->GetArchiveRec(archiveIndex, rec);
    stamp.FileAge = rec.FileAge;
    stamp.FileSize = rec.FileSize;
}

void Init_KVS3_FileSystem()
{
    FileSystem = std::make_unique<TKVS3_Filesystem>();
}

void Done_KVS3_FileSystem()
{
    FileSystem.reset();
}
