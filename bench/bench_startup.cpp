// Start-up time: from exec to the first frame of the rotating block on the screen, warm
// (caches made by an earlier run), against a bare Qt program that opens a window of the
// same size and swaps once. Both are run with first_swap.so preloaded, which notes the
// time of the swap that shows the frame and ends the program there.
//
// Run under Xvfb (xvfb-run -a -s "-screen 0 1920x1080x24"), from the build: it uses
// ../sskvs3, ../tools/kvgamegen and, beside itself, bare_qt_frame and first_swap.so.
// HOME is pointed at a scratch folder, so no user file is read or written.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CommonOID.h"
#include "foundation/KVS3_Dirs.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/SystemInfo.h"
#include "scene/KVS3_Renderer.h"
#include "scenes/KVS3_ScreensaverModes.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

int64_t MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Runs Program with Args, the swap catcher preloaded to stop it at swap number Swap;
// the milliseconds from the exec to that swap, or a negative number when it did not
// get there within 30 s. PeakMB: the peak resident memory until then.
double TimeToSwap(const fs::path& Program, const std::vector<std::string>& Args, int Swap,
                  const fs::path& Catcher, const fs::path& Note, double* PeakMB = nullptr)
{
    std::error_code ec;
    fs::remove(Note, ec);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("LD_PRELOAD=" + Catcher.string());
    env.push_back("FIRST_SWAP_COUNT=" + std::to_string(Swap));
    env.push_back("FIRST_SWAP_FILE=" + Note.string());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore = {Program.string()};
    argStore.insert(argStore.end(), Args.begin(), Args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int64_t start = MonotonicNs();
    if (posix_spawn(&pid, Program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1.0;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1.0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::ifstream in(Note);
    long long swapped = 0;
    long peakKB = 0;
    if (!(in >> swapped >> peakKB))
        return -1.0;
    if (PeakMB)
        *PeakMB = static_cast<double>(peakKB) / 1024.0;
    return static_cast<double>(swapped - start) / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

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
    const fs::path work = fs::temp_directory_path() / ("bench_startup_" + std::to_string(::getpid()));
    const fs::path home = work / "home";
    const fs::path bin = work / "bin";
    fs::create_directories(home);
    fs::create_directories(bin);
    setenv("HOME", home.c_str(), 1);

    // A copy of the program with its run-time files, so its settings land in the scratch
    // folder; a generated game in the scratch home.
    fs::copy_file(argc > 2 ? fs::path(argv[2]) : build / "sskvs3", bin / "sskvs3");
    for (const char* folder : {"shaders", "textures"})
        if (fs::exists(build / folder))
            fs::copy(build / folder, bin / folder, fs::copy_options::recursive);
    const std::string gen = "\"" + (build / "tools" / "kvgamegen").string() + "\" --out \"" +
                            (home / ".kelvaro").string() + "\" --seed 1 --packs 0 > /dev/null";
    if (std::system(gen.c_str()) != 0) {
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
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
