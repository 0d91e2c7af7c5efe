// Figures for the CPU half of the particle scenes and the logo of blocks: the time of
// one frame's movement, respawning and wake ticks with all 800 particles active, and of
// one frame of the logo's cycle, fall and wake ticks on the project's mask. No GPU.
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/Random.h"
#include "platform/SystemInfo.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"
#include "scenes/KVS3_BlockField.h"
#include "scenes/KVS3_FallingBlocks.h"
#include "scenes/KVS3_KelvaroLogo.h"

namespace {

template <typename F>
double MicrosecondsPerCall(int Calls, F&& Fn)
{
    const auto Start = std::chrono::steady_clock::now();
    for (int i = 0; i < Calls; ++i)
        Fn();
    const auto End = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(End - Start).count() / Calls;
}

void Particles(TKVS3_SM_FallingBlocks& Scene, const char* Label)
{
    Scene.Init();
    for (auto& P : Scene.Particles)
        P.Active = 1;
    const double Us = MicrosecondsPerCall(20000, [&] { Scene.Advance(1.0 / 60.0); });
    int Active = 0;
    for (const auto& P : Scene.Particles)
        Active += P.Active;
    std::printf("%-16s %8.2f us per frame (60 fps), %d of 800 active at the end\n", Label, Us,
                Active);
}

}  // namespace

int main(int argc, char** argv)
{
    SetRandSeed(1);
    Init_KVS3_Models();
    Init_KVS3_Blocks();
    for (uint16_t i = 1; i <= 16; ++i)
        Blocks->AddBlock("Block " + std::to_string(i), i, 0);

    TKVS3_SM_FallingBlocks Falling;
    Particles(Falling, "Falling Blocks");
    TKVS3_SM_BlockField Field;
    Particles(Field, "Blockfield");

    // The mask: the one beside this program, or the file named on the command line.
    const std::string Mask = argc > 1 ? argv[1] : ExecutableDir() + "../textures/kelvaro_logo.png";
    TKVS3_SM_KelvaroLogo Logo;
    Logo.Reset();
    Logo.LogoBlocks = LoadLogoMaskFile(Mask, Logo.MaskWidth, Logo.MaskHeight);
    std::printf("Kelvaro Logo     mask %s: %dx%d, %zu blocks\n", Mask.c_str(), Logo.MaskWidth,
                Logo.MaskHeight, Logo.LogoBlocks.size());
    const double Us = MicrosecondsPerCall(60000, [&] { Logo.AdvanceFrame(1.0 / 60.0); });
    std::printf("Kelvaro Logo     %8.2f us per frame (60 fps), over 100 cycles\n", Us);
    // How long a cycle takes to complete the logo at 60 frames a second.
    Logo.Reset();
    double T = 0;
    bool Done = false;
    while (!Done && T < 10.0) {
        Logo.AdvanceFrame(1.0 / 60.0);
        T += 1.0 / 60.0;
        Done = true;
        for (const auto& Rec : Logo.LogoBlocks)
            Done = Done && Rec.State == lbLanded;
    }
    std::printf("Kelvaro Logo     complete after %.2f s of the 10 s cycle%s\n", T,
                Done ? "" : " (not within the cycle)");

    Done_KVS3_Blocks();
    Done_KVS3_Models();
    return 0;
}
