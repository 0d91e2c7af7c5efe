// The start with pictures at their kinds' limits and past them. For each generated game
// with a hostile pack (kvgamegen --hostile-pack, --huge-icon-packs), cold (no caches)
// and warm: the time from exec to the window (the atlas is built before it), how long
// the scene's first frame takes (it loads the font and the scene's pictures; a key
// released meanwhile waits for it) and the peak memory at the end of that frame; for the
// configuration mode the time from exec to the mapping of the dialog's window and to its
// first picture on the screen, and the peak memory then, all taken inside the program.
// The budget: under 1 GiB, and a key release ends the screensaver within 2 s.
//
// Run under Xvfb (xvfb-run -a -s "-screen 0 1920x1080x24"), from the build: it uses
// ../sskvs3, ../tools/kvgamegen and, beside itself, first_swap.so.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "StartupRun.h"
#include "foundation/CommonOID.h"
#include "foundation/KVS3_Dirs.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/Stream.h"
#include "platform/SystemInfo.h"
#include "scene/KVS3_Renderer.h"
#include "scenes/KVS3_ScreensaverModes.h"

using namespace startuprun;

namespace {

struct BudgetCase {
    const char* Label;
    const char* Generator;  // kvgamegen's extra options
    const char* Scene;      // the scene of the screensaver; none: the configuration mode
    bool ChoosesPack;       // resourcepacks/Hostile.zip is the chosen pack
};

const BudgetCase Cases[] = {
    {"the generated game", "", "TKVS3_SM_RotatingCube", false},
    {"50 block textures of 2048 x 8192 (their limit)", "--hostile-pack huge-blocks --huge-size 2048x8192",
     "TKVS3_SM_RotatingCube", true},
    {"24 font pages of 2048 x 2048 in 1 bit (their limit)",
     "--hostile-pack huge-font-pages --huge-size 2048x2048", "TKVS3_SM_RotatingCube", true},
    {"title screen of the generated game", "", "TKVS3_SM_TitleScreen", false},
    {"title pictures of 2048 x 2048 (their limit)", "--hostile-pack huge-title --huge-size 2048x2048",
     "TKVS3_SM_TitleScreen", true},
    {"font pages and title pictures of 2048 x 2048 (their limits)",
     "--hostile-pack huge-font-pages,huge-title --huge-size 2048x2048", "TKVS3_SM_TitleScreen", true},
    {"font pages, title pictures and 50 block textures of 8192 x 8192",
     "--hostile-pack huge-font-pages,huge-title,huge-blocks", "TKVS3_SM_TitleScreen", true},
    {"40 font pages padded to 64 MiB", "--hostile-pack padded-font-pages", "TKVS3_SM_TitleScreen", true},
    {"configuration: the generated game", "", nullptr, false},
    {"configuration: 20 pack icons of 8192 x 8192", "--huge-icon-packs 20", nullptr, false},
    {"configuration: 40 pack icons of 1024 x 1024 (their limit)", "--huge-icon-packs 40 --huge-size 1024x1024",
     nullptr, false},
};

// The scene to start with and the chosen pack, in the files the program reads.
void WriteSettings(const ScratchRun& run, const BudgetCase& c)
{
    Init_KVS3_Dirs();
    Init_KVS3_Renderer();
    for (int i = 0; c.Scene && i < Renderer->ModeCount(); ++i)
        if (std::string(Renderer->Modes[static_cast<size_t>(i)]->ClassName()) == c.Scene)
            Renderer->SetMode(i);
    Renderer->SaveSettings();
    Done_KVS3_Renderer();
    Done_KVS3_Dirs();
    CurrTexturePack = c.ChoosesPack ? (run.Home / ".kelvaro/resourcepacks/Hostile.zip").string() : "";
    TFileStream out((run.Bin / "mainsettings.dat").string(), fmCreate);
    TOIDManager().SaveToStream(out, *MainSettings);
}

void ForgetCaches(const ScratchRun& run)
{
    std::error_code ec;
    fs::remove_all(run.Bin / "cache", ec);
}

void Measure(const fs::path& Build, const fs::path& Catcher, const BudgetCase& c)
{
    const ScratchRun run("bench_picture_budget", Build / "sskvs3", Build);
    if (!run.Generate(Build, std::string("--seed 1 --packs 0 ") + c.Generator)) {
        std::printf("%-64s kvgamegen failed\n", c.Label);
        return;
    }
    WriteSettings(run, c);
    const fs::path note = run.Work / "swap.txt";
    const fs::path program = run.Bin / "sskvs3";
    if (!c.Scene) {
        // Frame 1 maps the dialog's window, frame 2 is its first picture on the screen.
        const auto times = [&](bool cold, double& window, double& firstFrame, double& peak) {
            if (cold)
                ForgetCaches(run);
            std::vector<double> frames;
            window = firstFrame = -1.0;
            if (TimeToSwap(program, {}, 2, Catcher, note, &peak, &frames, true) < 0 || frames.size() != 2)
                return;
            window = frames[0];
            firstFrame = frames[1];
        };
        double coldWindow = 0, coldFrame = 0, coldPeak = 0, warmWindow = 0, warmFrame = 0, warmPeak = 0;
        times(true, coldWindow, coldFrame, coldPeak);
        times(false, warmWindow, warmFrame, warmPeak);
        std::printf("%-64s dialog window %7.0f ms, painted %7.0f ms, %5.0f MB | warm %7.0f ms, %7.0f ms, %5.0f MB\n",
                    c.Label, coldWindow, coldFrame, coldPeak, warmWindow, warmFrame, warmPeak);
        return;
    }
    // Swap 1 shows the window, swap 2 the started graphics, swap 3 the scene's first
    // frame, all three in the one process, whose atlas build varies by more than a frame.
    const auto times = [&](bool cold, double& window, double& firstFrame, double& peak) {
        if (cold)
            ForgetCaches(run);
        std::vector<double> swaps;
        window = firstFrame = -1.0;
        if (TimeToSwap(program, {"/s"}, 3, Catcher, note, &peak, &swaps) < 0 || swaps.size() != 3)
            return;
        window = swaps[0];
        firstFrame = swaps[2] - swaps[1];
    };
    double coldWindow = 0, coldFrame = 0, coldPeak = 0, warmWindow = 0, warmFrame = 0, warmPeak = 0;
    times(true, coldWindow, coldFrame, coldPeak);
    times(false, warmWindow, warmFrame, warmPeak);
    std::printf("%-64s window %7.0f ms, first frame %6.0f ms, %5.0f MB | warm %7.0f ms, %6.0f ms, %5.0f MB\n",
                c.Label, coldWindow, coldFrame, coldPeak, warmWindow, warmFrame, warmPeak);
}

}  // namespace

// Argument: only the cases whose label holds this text ("configuration", say).
int main(int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    setenv("SSKVS3_UNATTENDED", "1", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    const fs::path exeDir = ExecutableDir();
    Init_CommonOID();
    Init_KVS3_GlobalVars();
    std::printf("from exec to the window; the scene's first frame (how long it took) or the dialog painted "
                "(from exec); cold (no caches) | warm; peak memory\n");
    for (const BudgetCase& c : Cases)
        if (std::string(c.Label).find(only) != std::string::npos)
            Measure(exeDir / "..", exeDir / "first_swap.so", c);
    return 0;
}
