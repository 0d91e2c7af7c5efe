#pragma once
// The game's logo built out of blocks: every black pixel of a mask picture beside the
// executable is one block that drops from a fixed height onto its place; the logo
// starts again with another block every 10 seconds, under a pulsing splash text.
//
// The CPU half (mask reading, waking, falling, the cycle) is kept in plain functions
// and in methods that do not touch GL, so it can be tested without a GPU.
// This header pulls in no GL header.
#include <cstdint>
#include <string>
#include <vector>

#include "scene/KVS3_Renderer.h"

class TKVS_Block;

struct TKVS3_LogoBlock {
    uint8_t State = 0;      // 0 waiting (not drawn), 1 falling, 2 landed
    float X = 0.0f;         // the pixel's column, 0 at the left
    float Height = 28.0f;   // above the block's place; 28 while waiting, falls to 0
    float Z = 0.0f;         // mask height minus the row counted from the bottom row
};

enum : uint8_t {
    lbWaiting = 0,
    lbFalling = 1,
    lbLanded = 2,
};

constexpr float KVS3_LogoStartHeight = 28.0f;
constexpr double KVS3_LogoCycleTime = 10.0;
constexpr double KVS3_LogoWakeTick = 1.0 / 60.0;

// One record per black pixel (blue, green and red all 0; alpha ignored) of a 32-bit
// picture stored bottom row first, rows Pitch bytes apart, each pixel B, G, R, A.
// Walks the rows from the bottom one up, each from the left.
std::vector<TKVS3_LogoBlock> ReadLogoMask(const uint8_t* Bits, int32_t Width, int32_t Height,
                                          int32_t Pitch);

// Reads the mask file through FreeImage. A missing or unreadable file gives no records
// and a size of 0 x 0; never throws.
std::vector<TKVS3_LogoBlock> LoadLogoMaskFile(const std::string& FileName, int32_t& Width,
                                              int32_t& Height);

// "textures/kelvaro_logo.png" in the executable's folder.
std::string LogoMaskFileName();

// Every record waiting at the start height; X and Z stay.
void ResetLogoBlockList(std::vector<TKVS3_LogoBlock>& List);

// One wake tick. 0: the gate held this tick back (Random(WakeGate) > 1); 1: a waiting
// record was woken, or records are still falling; 2: every record has landed (or there
// are none).
uint8_t TryWakeLogoBlockIn(std::vector<TKVS3_LogoBlock>& List, uint16_t WakeGate,
                           uint16_t WakeScan);

// Lets a falling record drop for FrameTime seconds at FallSpeed sixteenths of a unit per
// second; it lands at exactly 0. Other states are left alone.
void FallLogoBlock(TKVS3_LogoBlock& Rec, double FrameTime, uint16_t FallSpeed);

// Wake ticks for one frame: WakeClock += FrameTime, then one tick per 1/60 second it
// holds, stopping for the frame (keeping the rest) when a tick reports 2.
void RunLogoWakeTicks(float& WakeClock, double FrameTime, std::vector<TKVS3_LogoBlock>& List,
                      uint16_t WakeGate, uint16_t WakeScan);

// Where the splash is drawn over a W x H window (its centre) and its size factor
// before the fit scale.
void LogoSplashPlace(int32_t W, int32_t H, int32_t& X, int32_t& Y);
float LogoSplashSize(float FitScale, int32_t H);

class TKVS3_SM_KelvaroLogo : public TKVS3_BasicRenderer {
public:
    TKVS3_SM_KelvaroLogo();

    void Init() override;
    void Reset() override;
    void Draw() override;
    // New splash only; the mask is not read again.
    void Reload() override;

    void LoadLogoMask();
    void ResetLogoBlocks();
    uint8_t TryWakeLogoBlock();
    // The splash's fit: the title screen's rule.
    float SplashFitScale(const std::string& Text) const;

    // The CPU half of Draw, in its order: the 10-second cycle before the blocks are
    // drawn, the fall of the falling ones (drawn at their height before it), then the
    // splash clock and the wake ticks.
    void AdvanceCycle(double FrameTime);
    void FallLogoBlocks(double FrameTime);
    void AdvanceClocks(double FrameTime);
    // All three for a frame that draws nothing.
    void AdvanceFrame(double FrameTime);
    // Another random block for the logo (the list may be empty: then none).
    void PickBlock();
    // A new splash from the manager, when there is one.
    void NextSplash();

    float WakeClock = 0.0f;
    float SplashClock = 0.0f;
    float FSplashChangeTime = 10.0f;
    int32_t SplashIndex = -1;
    std::string SplashText;
    TKVS_Block* CurrentBlock = nullptr;  // not owned
    std::vector<TKVS3_LogoBlock> LogoBlocks;
    int32_t MaskWidth = 0;
    int32_t MaskHeight = 0;
    uint16_t WakeGate = 5;
    uint16_t FallSpeed = 700;
    uint16_t WakeScan = 100;
};
