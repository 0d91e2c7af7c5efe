// Figures for the font: creating it from a game archive with all 256 font pages, cold
// (every page read back and measured, "FontTable" written) and warm (the table loaded
// from "FontTable"). Pages are loaded as textures either way. Prints milliseconds.
// Needs a display (run it under xvfb-run) and the generator tools/kvgamegen of the build.
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "assets/KVS3_FileSystem.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/Application.h"
#include "platform/SystemInfo.h"
#include "scene/KVS3_Font.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Timer.h"
#include "z8/Z8_Window.h"

namespace fs = std::filesystem;

namespace {

// Sorts its own copy, so the caller's order stays. Needs at least one value; of five timings it
// returns index 2, the third smallest.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// From the second call on, the assignment also destroys the previous font, after the new one is
// built, so that time is included.
double TimeCreation()
{
    const auto start = std::chrono::steady_clock::now();
    Font = std::make_unique<TKVS_Font_Glyph>();
    // Waits until the GL has carried out the queued commands; without it, texture work still
    // pending would be missing from the figure.
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    TApplication app(argc, argv);  // the program's own, figures printed with a point
    const fs::path exeDir = ExecutableDir();
    const fs::path work = fs::temp_directory_path() / ("bench_font_" + std::to_string(::getpid()));
    fs::create_directories(work);

    const fs::path gamegen = exeDir / ".." / "tools" / "kvgamegen";
    const fs::path game = work / "kelvaro";
    // The quotes keep paths that contain spaces in one piece for the shell.
    const std::string command = "\"" + gamegen.string() + "\" --out \"" + game.string() +
                                "\" --font-pages all --textures 5 --packs 0 --no-panorama --no-logo"
                                " --no-splashes > /dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "bench_font: %s failed\n", gamegen.c_str());
        return 1;
    }

    Init_Z8_Timer();
    // The order is fixed: OGL->Init needs both the window's handle and the object made by
    // CreateOGL, and fonts can be created only once the context is ready.
    TOGL_Window window(0, 64, 64, nullptr, "", 0, WS_POPUP | WS_VISIBLE, 0, 0);
    CreateOGL(0.1, 1000, 45);
    TPixelFormatDescriptor pfd;
    FillPixelFormatDescriptor(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER, 32, 24, 0,
                              pfd);
    OGL->Init(window.Handle, pfd, 64, 64, 0);
    if (!OGLReady()) {
        std::fprintf(stderr, "bench_font: no GL context\n");
        return 1;
    }

    ProgramCacheDir = (work / "cache").string() + "/";
    CurrTexturePackIndex = 0;
    Init_KVS3_FileSystem();
    FileSystem->AddArchive((game / "versions" / "1.6.4" / "1.6.4.jar").string());
    // Taken after the cache folder is set and the archive added, as the path depends on both.
    const std::string cacheFile = ArchiveCacheDir(0) + "FontTable";

    const int runs = 5;
    std::vector<double> cold, warm;
    size_t pages = 0;
    // Each round removes the table, so its first creation measures the pages and writes the file,
    // which the second creation then loads. Alternating the two spreads a drift in machine speed
    // over both.
    for (int i = 0; i < runs; ++i) {
        fs::remove(cacheFile);
        cold.push_back(TimeCreation());
        pages = Font->FPages.size();
        // These checks only report on the error stream; the timing stays in the figures.
        if (Font->FFromCache || Font->FMeasuredPages != static_cast<int32_t>(pages))
            std::fprintf(stderr, "bench_font: the cold creation did not measure\n");
        warm.push_back(TimeCreation());
        if (!Font->FFromCache || Font->FMeasuredPages != 0)
            std::fprintf(stderr, "bench_font: the warm creation did not use the cache\n");
    }
    // Freed while the GL context still exists, since the font's textures belong to it.
    Font.reset();

    std::printf("font creation, %zu pages of 256 x 256, median of %d runs\n", pages, runs);
    std::printf("  cold (measured, cache written): %8.1f ms\n", Median(cold));
    std::printf("  warm (from FontTable):          %8.1f ms\n", Median(warm));
    // Loading the pages as textures is part of both medians, so the difference leaves roughly what
    // measuring and writing the table add.
    std::printf("  measuring and caching cost:     %8.1f ms\n", Median(cold) - Median(warm));
    // A warm median of zero gives ratio 0, reported as not met, instead of a division by zero.
    // With 300 ms cold and 25 ms warm it is 12.0, which meets the goal.
    const double ratio = Median(warm) > 0.0 ? Median(cold) / Median(warm) : 0.0;
    std::printf("  cold / warm:                    %8.1fx (goal: at least 10x, %s)\n", ratio,
                ratio >= 10.0 ? "met" : "not met");

    Done_KVS3_FileSystem();
    FreeOGL();
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
