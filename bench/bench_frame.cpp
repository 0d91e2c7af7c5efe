// Frames per second of the screensaver's main loop drawing only the cleared frame, next
// to a bare loop of clear and swap on the same context, measured in the same run.
//
// Run under a 1920 x 1080 server:
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench/bench_frame [blocks] [frames-per-block]
// The two loops alternate in blocks of frames on the one full-screen window and context,
// so drift of the machine's speed falls on both alike.
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "foundation/KVS3_GlobalVars.h"
#include "platform/Application.h"
#include "platform/PlatformWindow.h"
#include "scene/KVS3_Renderer.h"
#include "scene/KVS3_Window.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Timer.h"

namespace {

using Clock = std::chrono::steady_clock;

int gBlocks = 10;
int gFramesPerBlock = 300;

int gBlock = 0;        // blocks of the loop measured so far
int gFrameInBlock = 0;
Clock::time_point gBlockStart;
std::vector<double> gLoopFps;
std::vector<double> gBareFps;

// The bare loop: what any program must do per frame on this context.
double BareBlock()
{
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < gFramesPerBlock; ++i) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        OGL->SwapBuffers();
    }
    return gFramesPerBlock / std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs as the screensaver loop's frame: the real frame procedure, and between blocks of
// the loop a block of the bare loop.
void MeasuredFrame()
{
    if (gFrameInBlock == 0)
        gBlockStart = Clock::now();
    RenderFrame();
    if (++gFrameInBlock < gFramesPerBlock)
        return;
    gLoopFps.push_back(gFramesPerBlock /
                       std::chrono::duration<double>(Clock::now() - gBlockStart).count());
    gFrameInBlock = 0;
    gBareFps.push_back(BareBlock());
    if (++gBlock >= gBlocks)
        ScreensaverWindow->Terminated = true;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        gBlocks = std::max(1, std::atoi(argv[1]));
    if (argc > 2)
        gFramesPerBlock = std::max(10, std::atoi(argv[2]));
    TApplication app(argc, argv);
    Init_Z8_Timer();
    GFX_VSYNC = false;  // the swap interval would measure the display, not the code
    SET_MUSIC = false;

    TKVS_Window window;
    if (!window.Created) {
        std::fprintf(stderr, "bench_frame: no window\n");
        return 1;
    }
    ScreensaverWindow = &window;
    window.FrameProc = &MeasuredFrame;
    window.Execute();
    std::printf("screen %d x %d, renderer %s, %d blocks of %d frames\n",
                GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), GLRenderer.c_str(),
                gBlocks, gFramesPerBlock);
    const double loop = Median(gLoopFps);
    const double bare = Median(gBareFps);
    std::printf("bare clear and swap:   %8.1f frames/s (median of blocks)\n", bare);
    std::printf("screensaver loop:      %8.1f frames/s (median of blocks)\n", loop);
    if (bare > 0 && loop > 0)
        std::printf("framework cost:        %8.2f %% of the bare frame time (goal: under 5 %%)\n",
                    (bare / loop - 1.0) * 100.0);
    BlockAtlas.reset();
    FreeOGL();
    ScreensaverWindow = nullptr;
    return 0;
}
