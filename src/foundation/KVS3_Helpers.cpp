#include "foundation/KVS3_Helpers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <zlib.h>

#include "foundation/KVS3_Error.h"

void WriteRawStr16(const std::string& S, TStream& Stream)
{
    const size_t length = std::min<size_t>(S.size(), 0xFFFF);
    const uint8_t bytes[2] = {static_cast<uint8_t>(length & 0xFF),
                              static_cast<uint8_t>(length >> 8)};
    Stream.WriteBuffer(bytes, 2);
    Stream.WriteBuffer(S.data(), length);
}

void ReadRawStr16(TStream& Stream, std::string& S)
{
    uint8_t bytes[2];
    Stream.ReadBuffer(bytes, 2);
    const size_t length = static_cast<size_t>(bytes[0]) | (static_cast<size_t>(bytes[1]) << 8);
    std::string result(length, '\0');
    Stream.ReadBuffer(result.data(), length);
    S = std::move(result);
}

namespace {

namespace fs = std::filesystem;

// Where a write of FileName lands: through every symbolic link to the final target (a
// link relative to its own folder). A loop gives up after as many hops as the system
// allows; the write then fails with the system's reason and the links stay as they are.
fs::path WriteTarget(const std::string& FileName)
{
    fs::path path = FileName;
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec)))
            break;
        const fs::path link = fs::read_symlink(path, ec);
        if (ec)
            break;
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return path;
}

// The temporary file of this process's write of Target: "<name>.<pid>.tmp" beside it,
// per process so that two running copies never write into the same one.
std::string TemporaryName(const fs::path& Target, pid_t Pid)
{
    return Target.string() + "." + std::to_string(Pid) + ".tmp";
}

// Removes the temporary files of Target that no running process is writing: those of
// processes that ended (killed before their rename) and an old one under our own id.
void RemoveLeftoverTemporaries(const fs::path& Target)
{
    const std::string prefix = Target.filename().string() + ".";
    const std::string suffix = ".tmp";
    const fs::path folder = Target.has_parent_path() ? Target.parent_path() : fs::path(".");
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string digits =
            name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (pid == ::getpid() || (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH))
            leftovers.push_back(it->path());
    }
    for (const fs::path& leftover : leftovers)
        ::unlink(leftover.c_str());
}

// Writes all Count bytes to Fd at Offset; false with errno set otherwise.
bool WriteAllAt(int Fd, const void* Data, size_t Count, off_t Offset)
{
    const auto* bytes = static_cast<const uint8_t*>(Data);
    while (Count > 0) {
        const ssize_t n = ::pwrite(Fd, bytes, Count, Offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes += n;
        Count -= static_cast<size_t>(n);
        Offset += n;
    }
    return true;
}

enum class TReplace { Done, NoTemporary, Failed };

// The temporary file, then the rename. NoTemporary: the temporary file could not be
// made, or not renamed over Target; Failed: writing it failed (nothing was changed).
TReplace ReplaceThroughTemporary(const fs::path& Target, const struct stat* Existing,
                                 const void* Data, size_t Count, std::string& Reason)
{
    const std::string temp = TemporaryName(Target, ::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        Reason = std::strerror(errno);
        return TReplace::NoTemporary;
    }
    if (Existing) {
        ::fchmod(fd, Existing->st_mode & 07777);
        if (Existing->st_uid != ::geteuid() || Existing->st_gid != ::getegid()) {
            // Only a privileged writer may give the file back to its owner; then the mode
            // again, since a change of owner clears the set-id bits.
            if (::fchown(fd, Existing->st_uid, Existing->st_gid) == 0)
                ::fchmod(fd, Existing->st_mode & 07777);
        }
    }
    const bool written = WriteAllAt(fd, Data, Count, 0);
    if (!written)
        Reason = std::strerror(errno);
    const bool closed = ::close(fd) == 0;
    if (written && !closed)
        Reason = std::strerror(errno);
    if (!written || !closed) {
        ::unlink(temp.c_str());
        return TReplace::Failed;
    }
    if (std::rename(temp.c_str(), Target.c_str()) != 0) {
        Reason = std::strerror(errno);
        ::unlink(temp.c_str());
        return TReplace::NoTemporary;
    }
    return TReplace::Done;
}

bool NoRoom(int Error)
{
    return Error == ENOSPC || Error == EFBIG || Error == EDQUOT;
}

// Makes room for Count bytes in the open file of OldSize bytes before any of them is
// written: false (errno set, the file as it was) when they cannot all be had.
// - More than the process may write to a file never fits, wherever it would go.
// - The blocks are reserved where the filesystem can (posix_fallocate; its emulation
//   only writes zeros where the file holds zeros or nothing).
// - Then the part beyond the old end is written first, so the only bytes still to come
//   overwrite bytes the file already has. Where the filesystem cannot reserve, that is
//   what makes room; a filesystem that copies on write can still fail there.
bool MakeRoom(int Fd, const uint8_t* Data, size_t Count, off_t OldSize)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        Count > limit.rlim_cur) {
        errno = EFBIG;
        return false;
    }
    if (Count > 0) {
        const int reserved = ::posix_fallocate(Fd, 0, static_cast<off_t>(Count));
        if (reserved != 0 && NoRoom(reserved)) {
            ::ftruncate(Fd, OldSize);  // a reservation that failed half way may have grown it
            errno = reserved;
            return false;
        }
    }
    const size_t kept = static_cast<size_t>(std::min<off_t>(OldSize, static_cast<off_t>(Count)));
    if (!WriteAllAt(Fd, Data + kept, Count - kept, static_cast<off_t>(kept))) {
        const int error = errno;
        ::ftruncate(Fd, OldSize);
        errno = error;
        return false;
    }
    return true;
}

// Overwrites Target itself and cuts it to Count bytes. The new size is made room for
// first, so a disk without room for them leaves the old file whole.
bool WriteInPlace(const fs::path& Target, const void* Data, size_t Count, std::string& Reason)
{
    const int fd = OpenRegularFile(Target.string(), O_WRONLY, Reason);
    if (fd < 0)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(Data);
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && MakeRoom(fd, bytes, Count, st.st_size);
    if (ok) {
        const size_t kept = static_cast<size_t>(std::min<off_t>(st.st_size, static_cast<off_t>(Count)));
        ok = WriteAllAt(fd, bytes, kept, 0) && ::ftruncate(fd, static_cast<off_t>(Count)) == 0;
    }
    if (!ok)
        Reason = std::strerror(errno);
    if (::close(fd) != 0 && ok) {
        Reason = std::strerror(errno);
        ok = false;
    }
    return ok;
}

}  // namespace

namespace {

// Enough to tell one content of a file from another without keeping its bytes.
struct TDigest {
    uint64_t Size = 0;
    uint32_t CRC = 0;
    uint32_t Adler = 1;

    void Add(const void* Data, size_t Count)
    {
        const auto* bytes = static_cast<const Bytef*>(Data);
        CRC = static_cast<uint32_t>(::crc32_z(CRC, bytes, Count));
        Adler = static_cast<uint32_t>(::adler32_z(Adler, bytes, Count));
        Size += Count;
    }
    bool operator==(const TDigest&) const = default;
};

TDigest DigestOf(const void* Data, size_t Count)
{
    TDigest digest;
    digest.Add(Data, Count);
    return digest;
}

std::vector<uint8_t> BytesOf(const std::function<void(TStream&)>& Write)
{
    TMemoryStream memory;
    Write(memory);
    return std::move(memory.Data());
}

TDigest DigestOf(const std::function<void(TStream&)>& Write)
{
    const std::vector<uint8_t> bytes = BytesOf(Write);
    return DigestOf(bytes.data(), bytes.size());
}

// What stands at a file's place, as this run last saw it.
enum class TDisk {
    Unseen,      // the run never looked
    Absent,      // no file
    Held,        // a file of these bytes (TFileRecord::Bytes)
    Unread,      // a file the start could not read: left as it is for the whole run
    Unknown,     // a file whose bytes could not be taken
};

// What the run knows of one of its data or settings files.
struct TFileRecord {
    TDisk Disk = TDisk::Unseen;
    TDigest Bytes;
    std::function<void(TStream&)> Write;  // noted: gives the file's bytes as they stand
    TDigest Start;                        // what Write gave at the start
    bool Quiet = false;                   // no line when the file is left as it is
};

std::map<std::string, TFileRecord>& Records()
{
    static std::map<std::string, TFileRecord> records;
    return records;
}

std::string RecordKey(const std::string& FileName)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(FileName, ec);
    return (ec ? fs::path(FileName) : absolute).lexically_normal().string();
}

TFileRecord* FindRecord(const std::string& FileName)
{
    const auto found = Records().find(RecordKey(FileName));
    return found == Records().end() ? nullptr : &found->second;
}

// What stands at FileName now (through links); Bytes is set for Held. Reads the file
// once, a block at a time.
TDisk DiskNow(const std::string& FileName, TDigest& Bytes)
{
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? TDisk::Absent : TDisk::Unknown;
    std::string reason;
    const int fd = OpenRegularFile(FileName, O_RDONLY, reason);
    if (fd < 0)
        return TDisk::Unknown;
    Bytes = TDigest();
    std::vector<uint8_t> block(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return TDisk::Unknown;
        }
        if (n == 0)
            break;
        Bytes.Add(block.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    return TDisk::Held;
}

// True when the disk holds what the run last saw at the file's place: the same bytes,
// or still no file.
bool StillAsSeen(const TFileRecord& Record, const std::string& FileName)
{
    if (Record.Disk == TDisk::Unseen)
        return true;
    TDigest now;
    const TDisk disk = DiskNow(FileName, now);
    return disk == Record.Disk &&
           (disk == TDisk::Absent || (disk == TDisk::Held && now == Record.Bytes));
}

// True (after one line on standard error, unless the note asks for none) when FileName
// could not be read at the start and is therefore left alone.
bool LeftAsItWas(const std::string& FileName)
{
    const TFileRecord* record = FindRecord(FileName);
    if (!record || record->Disk != TDisk::Unread)
        return false;
    if (!record->Quiet)
        std::fprintf(stderr, "sskvs3: \"%s\" could not be read at the start; left as it is\n",
                     FileName.c_str());
    return true;
}

bool Changed(const TFileRecord& Record)
{
    return Record.Write && DigestOf(Record.Write) != Record.Start;
}

int InterimSaves = 0;

}  // namespace

void NoteStartContent(const std::string& FileName, const std::function<void(TStream&)>& Write,
                      TLeftFileLine Line)
{
    TFileRecord& record = Records()[RecordKey(FileName)];
    record.Write = Write;
    record.Start = DigestOf(Write);
    record.Quiet = Line == TLeftFileLine::None;
}

void RenoteStartContents()
{
    for (auto& [key, record] : Records())
        if (record.Write)
            record.Start = DigestOf(record.Write);
}

TInterimSaves::TInterimSaves() { ++InterimSaves; }
TInterimSaves::~TInterimSaves() { --InterimSaves; }

TFileLoad LoadFileOrWarn(const std::string& FileName,
                         const std::function<void(const std::string&)>& Load)
{
    TFileRecord& record = Records()[RecordKey(FileName)];
    struct stat st {};
    if (::stat(FileName.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        record.Disk = TDisk::Absent;
        return TFileLoad::Missing;
    }
    // Taken before the load: another run's save in between then only leaves the file
    // as it is, never writes what was loaded over it.
    record.Disk = DiskNow(FileName, record.Bytes);
    try {
        Load(FileName);
    } catch (const EStreamError& e) {
        std::fprintf(stderr, "sskvs3: %s; using the defaults\n", e.what());
        record.Disk = TDisk::Unread;
        return TFileLoad::Unreadable;
    }
    return TFileLoad::Loaded;
}

namespace {

// The folders MakeFolders could not make, each with its reason (keys without a trailing
// "/").
std::map<std::string, std::string> gUnmadeFolders;

std::string FolderKey(const fs::path& Folder)
{
    std::string key = Folder.lexically_normal().string();
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

// Why a file cannot go where it is: the reason a folder on its way could not be made,
// while that folder is still missing; "" otherwise.
std::string UnmadeFolderReason(const fs::path& Target)
{
    std::error_code ec;
    for (fs::path folder = Target.parent_path(); !folder.empty() && folder != folder.root_path();
         folder = folder.parent_path()) {
        if (fs::exists(fs::symlink_status(folder, ec)))
            break;
        if (const auto it = gUnmadeFolders.find(FolderKey(folder)); it != gUnmadeFolders.end())
            return it->second;
    }
    return std::string();
}

// The write rule; the reason it failed, or "" once the file holds the bytes.
std::string TryWriteDataFile(const std::string& FileName, const void* Data, size_t Count)
{
    const fs::path target = WriteTarget(FileName);
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return std::strerror(errno);  // a link loop, a file where a folder should be, ...
    if (exists && !S_ISREG(st.st_mode))
        return "Not a regular file";
    RemoveLeftoverTemporaries(target);
    std::string reason;
    const TReplace replaced =
        ReplaceThroughTemporary(target, exists ? &st : nullptr, Data, Count, reason);
    if (replaced == TReplace::Done)
        return "";
    if (replaced == TReplace::NoTemporary && exists && WriteInPlace(target, Data, Count, reason))
        return "";
    if (!exists)
        if (std::string unmade = UnmadeFolderReason(target); !unmade.empty())
            return unmade;
    return reason;
}

}  // namespace

void WriteDataFile(const std::string& FileName, const void* Data, size_t Count)
{
    TFileRecord* record = FindRecord(FileName);
    const bool noted = record && record->Write;
    const bool changed = noted && Changed(*record);
    // Unchanged: what would be written is what the start found (or its defaults), so
    // nothing is lost when it is not.
    const bool unchanged = noted && !changed;
    // The file is not written either way; at the last save a change the user made to
    // what the start used would go unseen, so it fails like any save that was not made.
    if (InterimSaves == 0 && changed && record->Disk == TDisk::Unread)
        throw EFCreateError("Cannot save the change to \"" + FileName +
                            "\": it could not be read at the start, so it is left as it is");
    if (LeftAsItWas(FileName))
        return;
    // Another run saved the file since this one read it; this one has nothing newer.
    if (unchanged && !StillAsSeen(*record, FileName))
        return;
    const std::string reason = TryWriteDataFile(FileName, Data, Count);
    if (reason.empty()) {
        if (record) {
            record->Disk = TDisk::Held;
            record->Bytes = DigestOf(Data, Count);
        }
        return;
    }
    if (unchanged) {
        WarnNotWritten(FileName, reason);
        return;
    }
    // A sentence of its own after the file's name.
    std::string sentence = reason;
    sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    throw EFCreateError("Cannot create file \"" + FileName + "\". " + sentence);
}

void WriteDataFile(const std::string& FileName, const std::function<void(TStream&)>& Write)
{
    const std::vector<uint8_t> bytes = BytesOf(Write);
    WriteDataFile(FileName, bytes.data(), bytes.size());
}

bool WriteFileOrWarn(const std::string& FileName, const void* Data, size_t Count)
{
    if (LeftAsItWas(FileName))
        return false;
    const std::string reason = TryWriteDataFile(FileName, Data, Count);
    if (reason.empty())
        return true;
    WarnNotWritten(FileName, reason);
    return false;
}

std::string FolderNotMade(const std::string& Folder, const std::error_code& Error)
{
    std::string folder = Folder;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return "could not make the folder \"" + folder + "\": " + Error.message();
}

std::string MakeFolders(const std::string& Folder, std::vector<std::string>* Made)
{
    // One at a time from the outermost missing one, so that the reason names the folder
    // that could not be made.
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path folder = fs::path(FolderKey(Folder)); !folder.empty() && folder != folder.root_path();
         folder = folder.parent_path()) {
        if (fs::exists(fs::symlink_status(folder, ec)))
            break;
        missing.push_back(folder);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (fs::create_directory(*it, ec)) {
            if (Made)
                Made->push_back(it->string());
        } else if (ec) {
            return gUnmadeFolders[FolderKey(*it)] = FolderNotMade(it->string(), ec);
        }
    }
    // What stood already must be a folder all the way (a file in the place of one).
    fs::create_directories(Folder, ec);
    if (ec)
        return gUnmadeFolders[FolderKey(Folder)] = FolderNotMade(Folder, ec);
    return std::string();
}

void RemoveFoldersMade(const std::vector<std::string>& Made)
{
    for (auto it = Made.rbegin(); it != Made.rend(); ++it)
        if (::rmdir(it->c_str()) != 0)
            break;  // something is in it now: it and the folders above stay
}

void WarnNotWritten(const std::string& FileName, const std::string& Reason)
{
    std::fprintf(stderr, "sskvs3: could not write \"%s\" (%s); skipped\n", FileName.c_str(),
                 Reason.c_str());
}

bool MakeFoldersForOrWarn(const std::string& FileName)
{
    const std::filesystem::path folder = std::filesystem::path(FileName).parent_path();
    if (folder.empty())
        return true;
    const std::string problem = MakeFolders(folder.string());
    if (problem.empty())
        return true;
    WarnNotWritten(FileName, problem);
    return false;
}

bool WriteFileOrWarn(const std::string& FileName, const std::function<void(TStream&)>& Write)
{
    const std::vector<uint8_t> bytes = BytesOf(Write);
    return WriteFileOrWarn(FileName, bytes.data(), bytes.size());
}

bool SaveOrReport(const std::string& Where, const std::function<void()>& Save)
{
    try {
        Save();
        return true;
    } catch (const EStreamError& e) {
        std::fprintf(stderr, "sskvs3: %s; not saved\n", e.what());
        LogError(Where, true);
        return false;
    }
}
