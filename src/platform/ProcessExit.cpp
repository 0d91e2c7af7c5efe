#include "platform/ProcessExit.h"

#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SSKVS3_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SSKVS3_LEAK_CHECK 1
#endif

#ifdef SSKVS3_LEAK_CHECK
#include <dlfcn.h>
#include <link.h>
#include <sanitizer/lsan_interface.h>

#include <string>
#include <vector>
#endif

namespace {

#ifdef SSKVS3_LEAK_CHECK
// A status of its own: the sanitizer's usual 1 is also the status of the fatal exit, and a
// leak must not pass for an expected end.
constexpr int LeakStatus = 23;
#endif

}  // namespace

void ExitProcess(int Status)
{
#ifdef SSKVS3_LEAK_CHECK
    if (__lsan_do_recoverable_leak_check() != 0)
        _exit(LeakStatus);
#endif
    _exit(Status);
}

void ExitProcessUnchecked(int Status)
{
    _exit(Status);
}

void KeepLibrariesForLeakCheck()
{
#ifdef SSKVS3_LEAK_CHECK
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* Info, size_t, void* Names) {
            if (Info->dlpi_name && *Info->dlpi_name)
                static_cast<std::vector<std::string>*>(Names)->emplace_back(Info->dlpi_name);
            return 0;
        },
        &names);
    // Opened again outside the walk, which holds the loader's lock. The handles stay
    // open, and a library marked so is never unloaded.
    for (const std::string& name : names)
        dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}
