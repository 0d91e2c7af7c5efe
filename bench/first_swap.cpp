// Preloaded into a program the start-up benchmark runs: it notes the monotonic clock
// (nanoseconds) at each buffer swap, and at the FIRST_SWAP_COUNT-th it writes one line
// per swap to FIRST_SWAP_FILE, the last with the peak resident memory so far (kB), and
// ends the program at once, so the times from exec to each frame on the screen can be
// read from the one process.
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
    constexpr int MaxSwaps = 64;
    static long long times[MaxSwaps];
    static int swaps = 0;
    if (real)
        real(Display, Drawable);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (swaps < MaxSwaps)
        times[swaps] = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    const char* count = std::getenv("FIRST_SWAP_COUNT");
    if (++swaps < (count ? std::atoi(count) : 1))
        return;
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
            const int noted = swaps < MaxSwaps ? swaps : MaxSwaps;
            for (int i = 0; i < noted; ++i)
                std::fprintf(out, "%lld %ld\n", times[i], i + 1 == noted ? peak : 0L);
            std::fclose(out);
        }
    }
    _exit(0);
}
