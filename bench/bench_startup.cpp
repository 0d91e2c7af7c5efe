// Start-up time: from exec to the first frame of the rotating block on the screen, warm
// (caches made by an earlier run), against a bare Qt program that opens a window of the
// same size and swaps once. Both are run with first_swap.so preloaded, which notes the
// time of the swap that shows the frame and ends the program there.
//
// Run under Xvfb (xvfb-run -a -s "-screen 0 1920x1080x24"), from the build: it uses
// ../sskvs3, ../tools/kvgamegen and, beside itself, bare_qt_frame and first_swap.so.
// HOME is pointed at a scratch folder, so no user file is read or written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "StartupRun.h"
#include "foundation/CommonOID.h"
#include "foundation/KVS3_Dirs.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/SystemInfo.h"
#include "scene/KVS3_Renderer.h"
#include "scenes/KVS3_ScreensaverModes.h"

using namespace startuprun;

int main(int argc, char** argv)
{
    // bench_startup [RUNS [PROGRAM]]: PROGRAM times another build of the screensaver
    // (with this build's run-time files).
    int runs = 7;
    if (argc > 1)
        runs = std::max(1, std::min(100, std::atoi(argv[1])));
    setenv("SSKVS3_UNATTENDED", "1", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);

    const fs::path exeDir = ExecutableDir();
    const fs::path build = exeDir / "..";
    const ScratchRun run("bench_startup", argc > 2 ? fs::path(argv[2]) : build / "sskvs3", build);
    const fs::path& work = run.Work;
    const fs::path& bin = run.Bin;
    if (!run.Generate(build, "--seed 1 --packs 0")) {
        std::fprintf(stderr, "bench_startup: kvgamegen failed\n");
        return 1;
    }

    // The rotating block, not switching: the scene settings the program reads.
    Init_CommonOID();
    Init_KVS3_GlobalVars();
    Init_KVS3_Dirs();
    Init_KVS3_Renderer();
    for (int i = 0; i < Renderer->ModeCount(); ++i)
        if (std::string(Renderer->Modes[static_cast<size_t>(i)]->ClassName()) ==
            "TKVS3_SM_RotatingCube")
            Renderer->SetMode(i);
    Renderer->SaveSettings();
    Done_KVS3_Renderer();

    const fs::path catcher = exeDir / "first_swap.so";
    const fs::path note = work / "swap.txt";
    // The screensaver swaps a cleared frame when its context is made and another when its
    // graphics are started; the third swap shows the first frame of the scene.
    const int firstFrame = 3;
    const double cold = TimeToSwap(bin / "sskvs3", {"/s"}, firstFrame, catcher, note);
    std::vector<double> saver, bare;
    double peak = 0.0;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(TimeToSwap(exeDir / "bare_qt_frame", {}, 1, catcher, note));
        saver.push_back(TimeToSwap(bin / "sskvs3", {"/s"}, firstFrame, catcher, note, &peak));
    }
    if (cold < 0 || *std::min_element(saver.begin(), saver.end()) < 0 ||
        *std::min_element(bare.begin(), bare.end()) < 0) {
        std::fprintf(stderr, "bench_startup: a run did not reach its frame\n");
        return 1;
    }
    const double gap = Median(saver) - Median(bare);
    std::printf("start-up, exec to the first frame on a full-screen window, median of %d runs\n",
                runs);
    std::printf("  screensaver, first run (caches made): %8.1f ms\n", cold);
    std::printf("  screensaver, warm (rotating block):   %8.1f ms\n", Median(saver));
    std::printf("  bare Qt program (clear and swap):     %8.1f ms\n", Median(bare));
    std::printf("  difference:                           %8.1f ms (goal: within 150 ms, %s)\n",
                gap, gap <= 150.0 ? "met" : "not met");
    std::printf("  screensaver's peak memory at that frame: %.0f MB\n", peak);
    return 0;
}
