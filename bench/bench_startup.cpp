// Start-up time: from exec to the first frame of the rotating block on the screen, warm
// (caches made by an earlier run), against a bare Qt program that opens a window of the
// same size and swaps once, and against other builds of the screensaver named on the
// command line, all timed in turn in the same rounds. Every program is run with
// first_swap.so preloaded, which notes the time of the swap that shows the frame and
// ends the program there.
//
// Run under Xvfb (xvfb-run -a -s "-screen 0 1920x1080x24"), from the build: it uses
// ../sskvs3, ../tools/kvgamegen and, beside itself, bare_qt_frame and first_swap.so.
// HOME is pointed at a scratch folder, so no user file is read or written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "StartupRun.h"
#include "foundation/CommonOID.h"
#include "foundation/KVS3_Dirs.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/SystemInfo.h"
#include "scene/KVS3_Renderer.h"
#include "scenes/KVS3_ScreensaverModes.h"

using namespace startuprun;

namespace {

struct Timed {
    Timed(std::string AName, fs::path AProgram, int ASwap)
        : Name(std::move(AName)), Program(std::move(AProgram)), Swap(ASwap)
    {
    }
    std::string Name;
    fs::path Program;
    int Swap = 1;
    double Cold = 0.0;
    std::vector<double> Warm;
    double PeakMB = 0.0;
};

void PrintTimes(const Timed& T, double Bare)
{
    const auto [low, high] = std::minmax_element(T.Warm.begin(), T.Warm.end());
    std::printf("  %-34s %8.1f %8.1f (%.1f-%.1f)", T.Name.c_str(), T.Cold, Median(T.Warm), *low,
                *high);
    if (Bare > 0.0)
        std::printf(" %+8.1f %6.0f", Median(T.Warm) - Bare, T.PeakMB);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    // bench_startup [RUNS [OTHER_PROGRAM ...]]: each OTHER_PROGRAM is another build of the
    // screensaver, run with this build's run-time files.
    int runs = 7;
    if (argc > 1)
        runs = std::max(1, std::min(100, std::atoi(argv[1])));
    setenv("SSKVS3_UNATTENDED", "1", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);

    const fs::path exeDir = ExecutableDir();
    const fs::path build = exeDir / "..";
    const ScratchRun run("bench_startup", build / "sskvs3", build);
    const fs::path& work = run.Work;
    if (!run.Generate(build, "--seed 1 --packs 0")) {
        std::fprintf(stderr, "bench_startup: kvgamegen failed\n");
        return 1;
    }

    // The rotating block, not switching: the scene settings the programs read.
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
    std::vector<Timed> programs = {Timed("screensaver, this build", run.Bin / "sskvs3", firstFrame)};
    for (int i = 2; i < argc; ++i)
        programs.emplace_back(argv[i], run.AddProgram(argv[i], build, "other" + std::to_string(i)),
                              firstFrame);
    Timed bare("bare Qt program (clear and swap)", exeDir / "bare_qt_frame", 1);
    // The first run of each screensaver makes its caches.
    for (Timed& t : programs)
        t.Cold = TimeToSwap(t.Program, {"/s"}, t.Swap, catcher, note);
    for (int i = 0; i < runs; ++i) {
        bare.Warm.push_back(TimeToSwap(bare.Program, {}, bare.Swap, catcher, note));
        for (Timed& t : programs)
            t.Warm.push_back(TimeToSwap(t.Program, {"/s"}, t.Swap, catcher, note, &t.PeakMB));
    }
    for (const Timed& t : programs)
        if (t.Cold < 0 || *std::min_element(t.Warm.begin(), t.Warm.end()) < 0) {
            std::fprintf(stderr, "bench_startup: %s did not reach its frame\n", t.Name.c_str());
            return 1;
        }
    if (*std::min_element(bare.Warm.begin(), bare.Warm.end()) < 0) {
        std::fprintf(stderr, "bench_startup: the bare Qt program did not reach its frame\n");
        return 1;
    }
    const double bareMedian = Median(bare.Warm);
    std::printf("start-up, exec to the first frame on a full-screen window, %d runs each, in "
                "turn (ms)\n", runs);
    std::printf("  %-34s %8s %8s %-13s %8s %6s\n", "", "1st run", "warm", "(range)", "-bare Qt",
                "peakMB");
    for (const Timed& t : programs)
        PrintTimes(t, bareMedian);
    std::printf("  %-34s %8s %8.1f (%.1f-%.1f)\n", bare.Name.c_str(), "",
                bareMedian, *std::min_element(bare.Warm.begin(), bare.Warm.end()),
                *std::max_element(bare.Warm.begin(), bare.Warm.end()));
    const double gap = Median(programs.front().Warm) - bareMedian;
    std::printf("  goal: this build within 150 ms of the bare Qt program: %s (%.1f ms)\n",
                gap <= 150.0 ? "met" : "not met", gap);
    return 0;
}
