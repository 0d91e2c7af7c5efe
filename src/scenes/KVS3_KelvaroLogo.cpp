/*
 * Builds a logo from blocks that drop onto the black pixels of a mask picture, with a tilted
 * splash text drawn over it. Init turns each black pixel into a record, which goes from waiting to
 * falling to landed: wake ticks start the falls, FallLogoBlock lowers the block, and AdvanceCycle
 * sets all records back to waiting once Time exceeds the cycle length. The records share one
 * CurrentBlock, picked anew each cycle. Draw takes the same steps as AdvanceFrame around its
 * drawing, so a frame calls one or the other.
 */
#include <epoxy/gl.h>

#include "scenes/KVS3_KelvaroLogo.h"

#include <FreeImagePlus.h>

#include <QString>
#include <cmath>

#include "assets/KVS3_Image.h"
#include "foundation/CommonOID.h"
#include "platform/Random.h"
#include "platform/SystemInfo.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Font.h"
#include "scene/KVS3_Window.h"
#include "scenes/KVS3_TitleScreen.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Shader.h"
#include "z8/Z8_Timer.h"

// ---------------------------------------------------------------------------
// The CPU half

std::vector<TKVS3_LogoBlock> ReadLogoMask(const uint8_t* Bits, int32_t Width, int32_t Height,
                                          int32_t Pitch)
{
    std::vector<TKVS3_LogoBlock> List;
    // Pitch counts bytes and must hold four per pixel, so a width of 10 needs at least 40. It may
    // be larger, which is why rows are stepped by Pitch and not by Width * 4.
    if (!Bits || Width <= 0 || Height <= 0 || Pitch < Width * 4)
        return List;
    List.reserve(static_cast<size_t>(Width) * static_cast<size_t>(Height));
    for (int32_t Row = 0; Row < Height; ++Row) {
        const uint8_t* Line = Bits + static_cast<size_t>(Row) * static_cast<size_t>(Pitch);
        for (int32_t Col = 0; Col < Width; ++Col) {
            const uint8_t* P = Line + static_cast<size_t>(Col) * 4;
            // Only pure black makes a block; a single channel at 1 is enough to skip the pixel.
            // The fourth byte is ignored, so alpha has no say.
            if (P[0] != 0 || P[1] != 0 || P[2] != 0)
                continue;
            TKVS3_LogoBlock Rec;
            Rec.State = lbWaiting;
            Rec.X = static_cast<float>(Col);
            Rec.Height = KVS3_LogoStartHeight;
            // FreeImage stores the bottom row first, so the picture's bottom edge gets the largest
            // Z: with 20 rows, Z runs from 20 down to 1.
            Rec.Z = static_cast<float>(Height - Row);
            List.push_back(Rec);
        }
    }
    List.shrink_to_fit();
    return List;
}

std::vector<TKVS3_LogoBlock> LoadLogoMaskFile(const std::string& FileName, int32_t& Width,
                                              int32_t& Height)
{
    // Cleared first, so a failed load returns an empty list together with a size of 0.
    Width = 0;
    Height = 0;
    // Unreadable, no picture, or no picture the gate takes: the scene shows no logo.
    fipImage Picture;
    if (!DecodePictureFile(FileName, Picture) || !Picture.convertTo32Bits())
        return {};
    const int32_t W = static_cast<int32_t>(Picture.getWidth());
    const int32_t H = static_cast<int32_t>(Picture.getHeight());
    const int32_t Pitch = static_cast<int32_t>(Picture.getScanWidth());
    std::vector<TKVS3_LogoBlock> List = ReadLogoMask(Picture.accessPixels(), W, H, Pitch);
    Width = W;
    Height = H;
    return List;
}

std::string LogoMaskFileName()
{
    return ExecutableDir() + "textures/kelvaro_logo.png";
}

void ResetLogoBlockList(std::vector<TKVS3_LogoBlock>& List)
{
    for (TKVS3_LogoBlock& Rec : List) {
        // X and Z stay, so a new cycle needs no second read of the picture.
        Rec.State = lbWaiting;
        Rec.Height = KVS3_LogoStartHeight;
    }
}

uint8_t TryWakeLogoBlockIn(std::vector<TKVS3_LogoBlock>& List, uint16_t WakeGate,
                           uint16_t WakeScan)
{
    // Lets draws of 0 and 1 through: with a WakeGate of 5, two ticks in five go on to wake a
    // block.
    if (Random(WakeGate) > 1)
        return 0;
    for (;;) {
        bool MetWaiting = false;
        bool MetFalling = false;
        for (TKVS3_LogoBlock& Rec : List) {
            if (Rec.State == lbWaiting) {
                MetWaiting = true;
                if (Random(WakeScan) == 0) {
                    Rec.State = lbFalling;
                    return 1;
                }
            } else if (Rec.State == lbFalling) {
                MetFalling = true;
            }
        }
        // Reached only after a full pass without a wake, so MetFalling covers the whole list. The
        // answer 2 means all have landed, or the list is empty; 1 means a block was woken or some
        // still fall.
        if (!MetWaiting)
            return MetFalling ? 1 : 2;
    }
}

void FallLogoBlock(TKVS3_LogoBlock& Rec, double FrameTime, uint16_t FallSpeed)
{
    if (Rec.State != lbFalling)
        return;
    // FallSpeed is divided by 16 to give block units: 700 is 43.75 units a second, so a 0.1 s
    // frame lowers the block by 4.375.
    Rec.Height = static_cast<float>(Rec.Height - FrameTime * FallSpeed / 16.0);
    // Clamps the overshoot of a long frame, so landed blocks all rest at exactly 0.
    if (Rec.Height <= 0.0f) {
        Rec.Height = 0.0f;
        Rec.State = lbLanded;
    }
}

void RunLogoWakeTicks(float& WakeClock, double FrameTime, std::vector<TKVS3_LogoBlock>& List,
                      uint16_t WakeGate, uint16_t WakeScan)
{
    WakeClock = static_cast<float>(WakeClock + FrameTime);
    while (static_cast<double>(WakeClock) >= KVS3_LogoWakeTick) {
        WakeClock = static_cast<float>(WakeClock - KVS3_LogoWakeTick);
        // With nothing left to wake, further ticks in this call would only rescan the list.
        if (TryWakeLogoBlockIn(List, WakeGate, WakeScan) == 2)
            break;
    }
}

void LogoSplashPlace(int32_t W, int32_t H, int32_t& X, int32_t& Y)
{
    // Scales the point (260, 120) of a 360 by 240 layout to the window: 1920 by 1080 gives 1386
    // and 540.
    X = static_cast<int32_t>(std::trunc(W / 360.0 * 260.0));
    Y = static_cast<int32_t>(std::trunc(H / 240.0 * 120.0));
}

float LogoSplashSize(float FitScale, int32_t H)
{
    return static_cast<float>(FitScale * (H / 240.0) * 0.5);
}

// ---------------------------------------------------------------------------
// The scene

TKVS3_SM_KelvaroLogo::TKVS3_SM_KelvaroLogo() : TKVS3_BasicRenderer("TKVS3_SM_KelvaroLogo")
{
    Name = "Kelvaro Logo";
    Time = 0;
    SplashClock = 0.0f;
    SplashIndex = -1;
    FSplashChangeTime = 10.0f;
    WakeGate = 5;
    FallSpeed = 700;
    WakeScan = 100;
    FBackgroundID = 0;
    AddSetting("FSplashChangeTime", SL_Binary, &FSplashChangeTime, 4);
}

void TKVS3_SM_KelvaroLogo::NextSplash()
{
    // Without a renderer SplashIndex stays as it was; after Init or Reset that is -1, and Draw
    // then shows no text.
    if (::Renderer)
        ::Renderer->GetSplash(SplashIndex, SplashText);
}

void TKVS3_SM_KelvaroLogo::PickBlock()
{
    CurrentBlock = Blocks ? Blocks->RandomBlock(CurrentBlock) : nullptr;
}

void TKVS3_SM_KelvaroLogo::Init()
{
    Time = 0;
    SplashClock = 0.0f;
    WakeClock = 0.0f;
    SplashIndex = -1;
    NextSplash();
    PickBlock();
    LoadLogoMask();
    TKVS3_BasicRenderer::Init();
}

void TKVS3_SM_KelvaroLogo::Reset()
{
    TKVS3_BasicRenderer::Reset();
    Time = 0;
    SplashClock = 0.0f;
    WakeClock = 0.0f;
    SplashIndex = -1;
    // Unlike Init, Reset also puts the interval back to 10 seconds, and it reuses the mask already
    // loaded.
    FSplashChangeTime = 10.0f;
    NextSplash();
    PickBlock();
    ResetLogoBlocks();
}

void TKVS3_SM_KelvaroLogo::Reload()
{
    NextSplash();
}

void TKVS3_SM_KelvaroLogo::LoadLogoMask()
{
    LogoBlocks = LoadLogoMaskFile(LogoMaskFileName(), MaskWidth, MaskHeight);
}

void TKVS3_SM_KelvaroLogo::ResetLogoBlocks()
{
    ResetLogoBlockList(LogoBlocks);
}

uint8_t TKVS3_SM_KelvaroLogo::TryWakeLogoBlock()
{
    return TryWakeLogoBlockIn(LogoBlocks, WakeGate, WakeScan);
}

float TKVS3_SM_KelvaroLogo::SplashFitScale(const std::string& Text) const
{
    return TKVS3_SM_TitleScreen::SplashFitScale(Text);
}

void TKVS3_SM_KelvaroLogo::AdvanceCycle(double FrameTime)
{
    // Tested before the time is added, so the restart comes on the frame after the limit is
    // passed. Subtracting the cycle length keeps the excess.
    if (Time > KVS3_LogoCycleTime) {
        Time -= KVS3_LogoCycleTime;
        PickBlock();
        ResetLogoBlocks();
    }
    Time += FrameTime;
}

void TKVS3_SM_KelvaroLogo::FallLogoBlocks(double FrameTime)
{
    for (TKVS3_LogoBlock& Rec : LogoBlocks)
        FallLogoBlock(Rec, FrameTime, FallSpeed);
}

void TKVS3_SM_KelvaroLogo::AdvanceFrame(double FrameTime)
{
    // The fall runs before the wake ticks, so a block woken in this frame starts to drop in the
    // next.
    AdvanceCycle(FrameTime);
    FallLogoBlocks(FrameTime);
    AdvanceClocks(FrameTime);
}

void TKVS3_SM_KelvaroLogo::AdvanceClocks(double FrameTime)
{
    SplashClock = static_cast<float>(SplashClock + FrameTime);
    if (SplashClock > FSplashChangeTime) {
        NextSplash();
        SplashClock = 0.0f;
    }
    RunLogoWakeTicks(WakeClock, FrameTime, LogoBlocks, WakeGate, WakeScan);
}

void TKVS3_SM_KelvaroLogo::Draw()
{
    TKVS3_BasicRenderer::Draw();
    const double FrameTime = CurrentFrameTime();
    AdvanceCycle(FrameTime);

    TKVS3_Renderer* R = ::Renderer.get();
    // Guards only the drawing: without a shader or a block, the falls, wakes and clocks below
    // still advance.
    const bool CanDraw = R && R->CubeShader && CurrentBlock;
    OGL->ResetModelMatrix();
    OGL->Translate(0.0f, 0.0f, -800.0f);
    OGL->Rotate(1.0f, 0.0f, 0.0f, 60.0f);
    OGL->Scale(16.0f, 16.0f, 16.0f);
    // Applied inside the scale of 16, so it counts in blocks: a mask 100 wide shifts left by 50 to
    // centre it.
    OGL->Translate(-MaskWidth / 2.0f, 4.0f, 0.0f);
    if (BlockAtlas)
        BlockAtlas->Bind();
    if (R)
        R->BeginCubeDraw();

    for (TKVS3_LogoBlock& Rec : LogoBlocks) {
        if (Rec.State == lbWaiting)
            continue;
        OGL->PushMatrix();
        OGL->Translate(Rec.X, Rec.Height, Rec.Z);
        if (CanDraw && R->BlockBatch)
            R->BlockBatch->Add(*CurrentBlock);
        OGL->PopMatrix();
    }
    if (CanDraw && R->BlockBatch)
        R->BlockBatch->Flush();
    // After the drawing, so every block is shown at its height before this frame's fall.
    FallLogoBlocks(FrameTime);

    if (OGL->Multisample)
        glDisable(GL_MULTISAMPLE);
    OGL->Begin2D(0, 0);
    // Picks again when the list has become too short for the index, as with index 5 and five
    // splashes. The signed cast keeps -1 from comparing as a huge number.
    if (R && static_cast<int64_t>(R->Splashes.size()) <= SplashIndex)
        NextSplash();
    if (SplashIndex != -1 && Font) {
        int32_t X = 0;
        int32_t Y = 0;
        LogoSplashPlace(OGL->Width, OGL->Height, X, Y);
        OGL->PushMatrix();
        OGL->Translate(static_cast<float>(X), static_cast<float>(Y), 0.0f);
        OGL->Rotate(0.0f, 0.0f, 1.0f, 20.0f);
        OGL->UploadQuadMatrices();
        Font->DrawSplash(
            QString::fromUtf8(SplashText.data(), static_cast<qsizetype>(SplashText.size()))
                .toStdU16String(),
            0.0f, 0.0f, LogoSplashSize(SplashFitScale(SplashText), OGL->Height));
        OGL->PopMatrix();
        // Uploaded again after the pop, so the text's shift and 20 degree turn do not remain in
        // the quad matrices.
        OGL->UploadQuadMatrices();
    }
    OGL->End2D();
    if (OGL->Multisample)
        glEnable(GL_MULTISAMPLE);

    AdvanceClocks(FrameTime);
}
