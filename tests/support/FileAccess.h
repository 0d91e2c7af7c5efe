#pragma once
// Unlucky machines for file tests: permission bits that bind even though the tests run
// as root, and a disk that is full. Header only.
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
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

}  // namespace testsupport
