// Preloaded into a program the start-up benchmarks run: it notes the monotonic clock
// (nanoseconds) at each frame the program puts on the screen, and at the
// FIRST_SWAP_COUNT-th it writes one line per frame to FIRST_SWAP_FILE, the last with the
// peak resident memory so far (kB), and ends the program at once, so the times from exec
// to each frame on the screen can be read from the one process.
//
// A frame is a buffer swap of GL. With FIRST_SWAP_WIDGETS=1 (a window of widgets, which
// swaps nothing) the frames are the first mapping of a window and then the first picture
// put on the screen after it: the window shown, and its first frame.
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int MaxFrames = 64;
long long Times[MaxFrames];
int Frames = 0;

bool WidgetMode()
{
    static const bool widgets = [] {
        const char* mode = std::getenv("FIRST_SWAP_WIDGETS");
        return mode && std::strcmp(mode, "1") == 0;
    }();
    return widgets;
}

// Notes one frame; at the last one asked for, writes the notes and ends the program.
void NoteFrame()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (Frames < MaxFrames)
        Times[Frames] = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    const char* count = std::getenv("FIRST_SWAP_COUNT");
    if (++Frames < (count ? std::atoi(count) : 1))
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
            const int noted = Frames < MaxFrames ? Frames : MaxFrames;
            for (int i = 0; i < noted; ++i)
                std::fprintf(out, "%lld %ld\n", Times[i], i + 1 == noted ? peak : 0L);
            std::fclose(out);
        }
    }
    _exit(0);
}

bool Mapped = false;
bool Painted = false;

// A picture reached a window: the first one after the first mapping is a frame.
void NotePicture(xcb_connection_t* C)
{
    if (WidgetMode() && Mapped && !Painted) {
        Painted = true;
        xcb_flush(C);  // on its way to the server when it is noted
        NoteFrame();
    }
}

// The function this one stands in front of. A library that a plugin brought in (such
// as libxcb-shm) is not in the global scope the next-object lookup searches, so it is
// asked by name.
template <typename Fn>
Fn Real(const char* Name, const char* Library = nullptr)
{
    void* fn = dlsym(RTLD_NEXT, Name);
    if (!fn && Library)
        if (void* handle = dlopen(Library, RTLD_LAZY | RTLD_NOLOAD))
            fn = dlsym(handle, Name);
    return reinterpret_cast<Fn>(fn);
}

}  // namespace

extern "C" void glXSwapBuffers(void* Display, unsigned long Drawable)
{
    using SwapFn = void (*)(void*, unsigned long);
    static SwapFn real = Real<SwapFn>("glXSwapBuffers");
    if (real)
        real(Display, Drawable);
    if (!WidgetMode())
        NoteFrame();
}

extern "C" xcb_void_cookie_t xcb_map_window(xcb_connection_t* C, xcb_window_t Window)
{
    using MapFn = xcb_void_cookie_t (*)(xcb_connection_t*, xcb_window_t);
    static MapFn real = Real<MapFn>("xcb_map_window");
    const xcb_void_cookie_t cookie = real(C, Window);
    if (WidgetMode() && !Mapped) {
        Mapped = true;
        xcb_flush(C);  // the mapping is on its way to the server when it is noted
        NoteFrame();
    }
    return cookie;
}

// The ways a window of widgets puts its pictures on the screen: through shared memory,
// as an image in the request, or copied from a pixmap.
extern "C" xcb_void_cookie_t xcb_shm_put_image(xcb_connection_t* C, xcb_drawable_t Drawable,
                                               xcb_gcontext_t Gc, uint16_t TotalWidth, uint16_t TotalHeight,
                                               uint16_t SrcX, uint16_t SrcY, uint16_t SrcWidth,
                                               uint16_t SrcHeight, int16_t DstX, int16_t DstY, uint8_t Depth,
                                               uint8_t Format, uint8_t SendEvent, uint32_t Segment,
                                               uint32_t Offset)
{
    using PutFn = xcb_void_cookie_t (*)(xcb_connection_t*, xcb_drawable_t, xcb_gcontext_t, uint16_t, uint16_t,
                                        uint16_t, uint16_t, uint16_t, uint16_t, int16_t, int16_t, uint8_t,
                                        uint8_t, uint8_t, uint32_t, uint32_t);
    static PutFn real = Real<PutFn>("xcb_shm_put_image", "libxcb-shm.so.0");
    const xcb_void_cookie_t cookie = real(C, Drawable, Gc, TotalWidth, TotalHeight, SrcX, SrcY, SrcWidth,
                                          SrcHeight, DstX, DstY, Depth, Format, SendEvent, Segment, Offset);
    NotePicture(C);
    return cookie;
}

extern "C" xcb_void_cookie_t xcb_put_image(xcb_connection_t* C, uint8_t Format, xcb_drawable_t Drawable,
                                           xcb_gcontext_t Gc, uint16_t Width, uint16_t Height, int16_t DstX,
                                           int16_t DstY, uint8_t LeftPad, uint8_t Depth, uint32_t DataLen,
                                           const uint8_t* Data)
{
    using PutFn = xcb_void_cookie_t (*)(xcb_connection_t*, uint8_t, xcb_drawable_t, xcb_gcontext_t, uint16_t,
                                        uint16_t, int16_t, int16_t, uint8_t, uint8_t, uint32_t,
                                        const uint8_t*);
    static PutFn real = Real<PutFn>("xcb_put_image");
    const xcb_void_cookie_t cookie =
        real(C, Format, Drawable, Gc, Width, Height, DstX, DstY, LeftPad, Depth, DataLen, Data);
    NotePicture(C);
    return cookie;
}

extern "C" xcb_void_cookie_t xcb_copy_area(xcb_connection_t* C, xcb_drawable_t Src, xcb_drawable_t Dst,
                                           xcb_gcontext_t Gc, int16_t SrcX, int16_t SrcY, int16_t DstX,
                                           int16_t DstY, uint16_t Width, uint16_t Height)
{
    using CopyFn = xcb_void_cookie_t (*)(xcb_connection_t*, xcb_drawable_t, xcb_drawable_t, xcb_gcontext_t,
                                         int16_t, int16_t, int16_t, int16_t, uint16_t, uint16_t);
    static CopyFn real = Real<CopyFn>("xcb_copy_area");
    const xcb_void_cookie_t cookie = real(C, Src, Dst, Gc, SrcX, SrcY, DstX, DstY, Width, Height);
    NotePicture(C);
    return cookie;
}
