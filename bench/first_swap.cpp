// Preloaded into a program the start-up benchmark runs: at the FIRST_SWAP_COUNT-th
// buffer swap it writes the monotonic clock (nanoseconds) and the peak resident memory
// so far (kB) to FIRST_SWAP_FILE and ends the program at once, so the time from exec to
// a frame on the screen can be read.
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void glXSwapBuffers(void* Display, unsigned long Drawable)
{
    using SwapFn = void (*)(void*, unsigned long);
    static SwapFn real = reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
    static int swaps = 0;
    if (real)
        real(Display, Drawable);
    const char* count = std::getenv("FIRST_SWAP_COUNT");
    if (++swaps < (count ? std::atoi(count) : 1))
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long peak = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, "VmHWM:", 6) == 0)
                peak = std::atol(line + 6);
        std::fclose(status);
    }
    if (const char* file = std::getenv("FIRST_SWAP_FILE")) {
        if (FILE* out = std::fopen(file, "w")) {
            std::fprintf(out, "%lld %ld\n",
                         static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, peak);
            std::fclose(out);
        }
    }
    _exit(0);
}
