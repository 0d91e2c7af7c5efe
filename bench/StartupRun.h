#pragma once
// What the start-up measurements share: a scratch copy of the program with its run-time
// files and a generated game in a scratch home, and runs of a program with first_swap.so
// preloaded, which notes the time of a given buffer swap and the peak memory so far and
// ends the program there.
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

extern char** environ;

namespace fs = std::filesystem;

namespace startuprun {

int64_t MonotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Runs Program with Args, the swap catcher preloaded to stop it at swap number Swap;
// the milliseconds from the exec to that swap, or a negative number when it did not
// get there within 30 s. PeakMB: the peak resident memory until then. EachSwap: the
// milliseconds from the exec to every swap up to that one, all of the same process.
// Widgets: the program shows a window of widgets, whose frames are its first mapping
// and its first picture on the screen (it swaps nothing).
double TimeToSwap(const fs::path& Program, const std::vector<std::string>& Args, int Swap,
                  const fs::path& Catcher, const fs::path& Note, double* PeakMB = nullptr,
                  std::vector<double>* EachSwap = nullptr, bool Widgets = false)
{
    std::error_code ec;
    fs::remove(Note, ec);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("LD_PRELOAD=" + Catcher.string());
    env.push_back("FIRST_SWAP_COUNT=" + std::to_string(Swap));
    env.push_back("FIRST_SWAP_FILE=" + Note.string());
    if (Widgets)
        env.push_back("FIRST_SWAP_WIDGETS=1");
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
    std::vector<double> swaps;
    long long swapped = 0;
    long peakKB = 0;
    while (in >> swapped >> peakKB)
        swaps.push_back(static_cast<double>(swapped - start) / 1e6);
    if (swaps.empty())
        return -1.0;
    if (PeakMB)
        *PeakMB = static_cast<double>(peakKB) / 1024.0;
    if (EachSwap)
        *EachSwap = swaps;
    return swaps.back();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// A scratch folder with bin/ (a copy of Program and the build's run-time files) and
// home/ (HOME points there from now on); removed by its destructor.
class ScratchRun {
public:
    ScratchRun(const std::string& Name, const fs::path& Program, const fs::path& Build)
        : Work(fs::temp_directory_path() / (Name + "_" + std::to_string(::getpid()))),
          Home(Work / "home"), Bin(Work / "bin")
    {
        fs::create_directories(Home);
        fs::create_directories(Bin);
        setenv("HOME", Home.c_str(), 1);
        fs::copy_file(Program, Bin / "sskvs3");
        for (const char* folder : {"shaders", "textures"})
            if (fs::exists(Build / folder))
                fs::copy(Build / folder, Bin / folder, fs::copy_options::recursive);
    }
    ~ScratchRun()
    {
        std::error_code ec;
        fs::remove_all(Work, ec);
    }
    ScratchRun(const ScratchRun&) = delete;
    ScratchRun& operator=(const ScratchRun&) = delete;

    // Another build's program in a folder of its own beside Bin, with this build's
    // run-time files (each program keeps its own caches beside it); the program's path.
    fs::path AddProgram(const fs::path& Program, const fs::path& Build, const std::string& Folder) const
    {
        const fs::path dir = Work / Folder;
        fs::create_directories(dir);
        fs::copy_file(Program, dir / "sskvs3", fs::copy_options::overwrite_existing);
        for (const char* folder : {"shaders", "textures"})
            if (fs::exists(Build / folder))
                fs::copy(Build / folder, dir / folder,
                         fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        return dir / "sskvs3";
    }

    // Writes the game with the generator's extra options; false when it failed.
    bool Generate(const fs::path& Build, const std::string& ExtraArgs) const
    {
        const std::string gen = "\"" + (Build / "tools" / "kvgamegen").string() + "\" --out \"" +
                                (Home / ".kelvaro").string() + "\" " + ExtraArgs + " > /dev/null";
        return std::system(gen.c_str()) == 0;
    }

    const fs::path Work, Home, Bin;
};

}  // namespace startuprun
