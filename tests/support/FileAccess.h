#pragma once
// Unlucky machines for file tests: permission bits that bind even though the tests run
// as root, a file nobody may change, and a disk that is full (a file-size limit, or a
// small real disk). Header only.
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// While it lives, the calling thread obeys permission bits as every other user does:
// root's overrides of read, write and search permission are out of its effective set.
// Ok() is false when that could not be arranged (then the test should skip).
class PermissionBitsBind {
public:
    PermissionBitsBind()
    {
        if (::geteuid() != 0) {
            FOk = true;  // an ordinary user is bound already
            return;
        }
        if (!Get(FSaved))
            return;
        Caps reduced = FSaved;
        const unsigned mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
        reduced.Data[0].effective &= ~mask;
        FOk = Set(reduced);
        FRestore = FOk;
    }
    ~PermissionBitsBind()
    {
        if (FRestore)
            Set(FSaved);
    }
    bool Ok() const { return FOk; }

private:
    struct Caps {
        __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct Data[_LINUX_CAPABILITY_U32S_3]{};
    };
    // The raw calls act on the calling thread alone.
    static bool Get(Caps& c) { return ::syscall(SYS_capget, &c.Header, c.Data) == 0; }
    static bool Set(Caps& c) { return ::syscall(SYS_capset, &c.Header, c.Data) == 0; }

    Caps FSaved;
    bool FOk = false;
    bool FRestore = false;
};

// The command-line prefix that starts a program with the same binding permission bits
// (setpriv takes root's overrides out of the program's bounding set).
inline std::vector<std::string> PermissionBitsBindLauncher()
{
    return {"setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"};
}

// While it lives, File cannot be written, renamed over or removed, not even by root (the
// immutable attribute), as an administrator may fix a user's file. Ok() is false when
// the filesystem or the process cannot set it (then the test should skip).
class Immutable {
public:
    explicit Immutable(std::string File) : FFile(std::move(File)) { FOk = Set(true); }
    ~Immutable()
    {
        if (FOk)
            Set(false);
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool Ok() const { return FOk; }

private:
    bool Set(bool On) const
    {
        const int fd = ::open(FFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = On ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return ok;
    }

    std::string FFile;
    bool FOk = false;
};

// While it lives, no file of this process grows past Bytes bytes: writes beyond fail as
// on a full disk (the signal that would end the process is ignored meanwhile).
class DiskFullAfter {
public:
    explicit DiskFullAfter(rlim_t Bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &FSaved);
        FHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FSaved;
        limit.rlim_cur = Bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~DiskFullAfter()
    {
        ::setrlimit(RLIMIT_FSIZE, &FSaved);
        ::signal(SIGXFSZ, FHandler);
    }

private:
    rlimit FSaved{};
    sighandler_t FHandler = SIG_DFL;
};

// Runs Body in a child process on a real disk of Bytes bytes (a tmpfs mounted over
// Folder in a mount namespace of the child's own, so the mount goes with the child and
// nobody else sees it). Body's result comes back: 0 for success, another number for the
// failure it names; -1 when no such disk can be made here (the test should skip).
inline int OnSmallDisk(const std::string& Folder, size_t Bytes, const std::function<int()>& Body)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        const std::string options = "size=" + std::to_string(Bytes);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", Folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            ::_exit(255);
        const int result = Body();
        std::fflush(nullptr);
        ::_exit(result);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return 254;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// Fills the disk that holds Folder with a file there until no byte more fits.
inline void FillDisk(const std::string& Folder)
{
    const std::string filler = Folder + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    static const char block[4096] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    while (::write(fd, block, 1) > 0) {
    }
    ::close(fd);
}

}  // namespace testsupport
