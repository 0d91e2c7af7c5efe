/*
 * Runs a fixed set of particles that alternate between waiting and active, and draws the active
 * ones as spinning blocks. Init sizes the array and spawns every entry waiting; wake ticks fed by
 * Time then activate them, and one that leaves its range is spawned again in the same slot.
 * IsField chooses the spawn area, the direction of travel and the scale rule. Draw and Advance
 * both move the particles and Time, so a frame calls one or the other.
 */
#include <epoxy/gl.h>

#include "scenes/KVS3_FallingBlocks.h"

#include <cmath>

#include "foundation/CommonOID.h"
#include "platform/Random.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Window.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Shader.h"
#include "z8/Z8_Timer.h"

// ---------------------------------------------------------------------------
// The CPU half

int32_t FallingDepthBias(int R)
{
    // Of the 220 possible draws, 3 give 195, 20 give 120, 30 give 75 and the other 167, 3 to 10
    // among them, give 0, so near blocks are rare.
    if (R >= 0 && R <= 2)
        return 195;
    if (R >= 11 && R <= 30)
        return 120;
    if (R >= 31 && R <= 60)
        return 75;
    return 0;
}

bool IsOutsideCentre(float X, float Y)
{
    return X < -32.0f || X > 32.0f || Y < -32.0f || Y > 32.0f;
}

float SnapTo16(float Value)
{
    // Truncation moves negative values up: -350 / 16 is -21.875, which becomes -21 and gives -336.
    return std::trunc(Value / 16.0f) * 16.0f;
}

void SpawnParticle(TKVS3_FallingBlock& P, bool IsField, TKVS_Block* Block)
{
    P.Block = Block;
    // Drawn for both scenes so that they use the generator alike; only the falling
    // blocks add it.
    const int32_t Bias = FallingDepthBias(Random(220));
    if (IsField) {
        // Draws again until the point is off centre. The test precedes the snapping, so an X of 33
        // passes and ends up as 32.
        do {
            P.X = static_cast<float>(Random(401) - 200);
            P.Y = static_cast<float>(Random(401) - 200);
            P.Z = -350.0f;
        } while (!IsOutsideCentre(P.X, P.Y));
    } else {
        P.X = static_cast<float>(Random(801) - 400);
        P.Y = static_cast<float>(Random(801) + 200);
        P.Z = static_cast<float>(Random(76) + Bias - 350);
    }
    P.X = SnapTo16(P.X);
    P.Y = SnapTo16(P.Y);
    P.Z = SnapTo16(P.Z);
    // Taken from the snapped depth: -336 gives about 0.047 and -80, the nearest spawn, gives 0.9.
    // For falling blocks it also sets the speed in MoveParticle.
    P.Scale = (P.Z + 350.0f) / 300.0f;
    P.Active = 0;
    P.SpinX = 0.0f;
    P.SpinY = static_cast<float>(Random(21) - 10) / 10.0f;
    P.SpinZ = static_cast<float>(Random(21) - 10) / 10.0f;
}

bool WakeOneParticle(std::vector<TKVS3_FallingBlock>& Particles)
{
    for (;;) {
        bool MetWaiting = false;
        for (TKVS3_FallingBlock& P : Particles) {
            if (P.Active != 0)
                continue;
            MetWaiting = true;
            // Each waiting particle has a 1 in 100 chance per pass, and passes repeat until one
            // hits. MetWaiting ends the search when all are active, which would otherwise loop
            // forever.
            if (Random(100) == 0) {
                P.Active = 1;
                return true;
            }
        }
        if (!MetWaiting)
            return false;
    }
}

namespace {

void SpinParticle(TKVS3_FallingBlock& P, double FrameTime)
{
    P.AngleX = static_cast<float>(P.AngleX + FrameTime * P.SpinX * 60.0);
    P.AngleY = static_cast<float>(P.AngleY + FrameTime * P.SpinY * 60.0);
    P.AngleZ = static_cast<float>(P.AngleZ + FrameTime * P.SpinZ * 60.0);
}

}  // namespace

bool MoveParticle(TKVS3_FallingBlock& P, double FrameTime, bool IsField)
{
    if (IsField) {
        P.Z = static_cast<float>(P.Z + FrameTime * 60.0 * 4.0);
        return P.Z > 100.0f;
    }
    // Speed follows size: a Scale of 0.9 falls 108 units a second, 0.5 falls 60.
    P.Y = static_cast<float>(P.Y - FrameTime * 60.0 * (P.Scale * 2.0));
    return P.Y < -180.0f;
}

float FieldScale(float Z)
{
    return 0.25f - (100.0f - Z) * 0.25f / 450.0f;
}

int RunParticleWakeTicks(double& Time, double FrameTime, uint8_t WakeRate,
                         std::vector<TKVS3_FallingBlock>& Particles)
{
    Time += FrameTime;
    // Limits the catch-up after a long frame: at a rate of 60, one second held means about 120
    // wakes at most.
    if (Time > 1.0)
        Time = 1.0;
    // A rate of 0 is an endless interval: nothing is ever woken.
    if (WakeRate == 0)
        return 0;
    const double Interval = 1.0 / WakeRate;
    int Woken = 0;
    // Time below one interval is carried to the next frame. At a rate of 60, 0.04 s held runs two
    // ticks, up to four wakes, and leaves about 0.007 s.
    while (Time >= Interval) {
        Woken += WakeOneParticle(Particles) ? 1 : 0;
        Woken += WakeOneParticle(Particles) ? 1 : 0;
        Time -= Interval;
    }
    return Woken;
}

// ---------------------------------------------------------------------------
// The scene

TKVS3_SM_FallingBlocks::TKVS3_SM_FallingBlocks(const char* AClassName)
    : TKVS3_BasicRenderer(AClassName)
{
    Name = "Falling Blocks";
    IsField = 0;
    Time = 0;
    FWakeRate = 60;
    FBackgroundID = 2;
    FSettingsPage = 2;
    FlushAfterBackground = true;
    AddSetting("FWakeRate", SL_Binary, &FWakeRate, 1);
}

void TKVS3_SM_FallingBlocks::Init()
{
    Time = 0;
    // Must precede RespawnAllBlocks, which spawns only the entries that exist.
    Particles.resize(KVS3_ParticleCount);
    RespawnAllBlocks();
    TKVS3_BasicRenderer::Init();
}

void TKVS3_SM_FallingBlocks::Reset()
{
    TKVS3_BasicRenderer::Reset();
    Time = 0;
    RespawnAllBlocks();
}

void TKVS3_SM_FallingBlocks::SpawnFallingBlock(int i)
{
    if (i < 0 || i >= static_cast<int>(Particles.size()))
        return;
    TKVS_Block* Block = Blocks ? Blocks->RandomBlock(nullptr) : nullptr;
    SpawnParticle(Particles[static_cast<size_t>(i)], IsField != 0, Block);
}

void TKVS3_SM_FallingBlocks::RespawnAllBlocks()
{
    for (int i = 0; i < static_cast<int>(Particles.size()); ++i)
        SpawnFallingBlock(i);
}

void TKVS3_SM_FallingBlocks::WakeOneBlock()
{
    WakeOneParticle(Particles);
}

void TKVS3_SM_FallingBlocks::Advance(double FrameTime)
{
    for (size_t i = 0; i < Particles.size(); ++i) {
        TKVS3_FallingBlock& P = Particles[i];
        if (P.Active == 0)
            continue;
        SpinParticle(P, FrameTime);
        if (MoveParticle(P, FrameTime, IsField != 0))
            SpawnFallingBlock(static_cast<int>(i));
        // Comes after the possible respawn, so a particle sent back gets the scale of its new
        // depth instead of the one SpawnParticle set.
        if (IsField != 0)
            P.Scale = FieldScale(P.Z);
    }
    RunParticleWakeTicks(Time, FrameTime, FWakeRate, Particles);
}

void TKVS3_SM_FallingBlocks::Draw()
{
    TKVS3_BasicRenderer::Draw();
    const double FrameTime = CurrentFrameTime();
    TKVS3_Renderer* R = ::Renderer.get();
    TGLSL_Program* Program = R ? R->CubeShader : nullptr;

    OGL->ResetModelMatrix();
    OGL->Translate(0.0f, 0.0f, -100.0f);
    OGL->Scale(16.0f, 16.0f, 16.0f);
    if (BlockAtlas)
        BlockAtlas->Bind();
    if (R)
        R->BeginCubeDraw();

    for (size_t i = 0; i < Particles.size(); ++i) {
        TKVS3_FallingBlock& P = Particles[i];
        if (P.Active == 0)
            continue;
        OGL->PushMatrix();
        // Divided by 16 because the scale above multiplies by 16 again; with the earlier shift,
        // the block lands at depth P.Z - 150.
        OGL->Translate(P.X / 16.0f, P.Y / 16.0f, (P.Z - 50.0f) / 16.0f);
        SpinParticle(P, FrameTime);
        OGL->Rotate(1.0f, 0.0f, 0.0f, P.AngleX);
        OGL->Rotate(0.0f, 1.0f, 0.0f, P.AngleY);
        OGL->Rotate(0.0f, 0.0f, 1.0f, P.AngleZ);
        OGL->Scale(P.Scale, P.Scale, P.Scale);
        // Moved to the model's centre, as Draw does.
        if (Program && P.Block && R->BlockBatch)
            R->BlockBatch->AddCentred(*P.Block);
        OGL->PopMatrix();
        // Moved only after being queued, so the frame shows the position reached by the previous
        // one, though with this frame's spin.
        if (MoveParticle(P, FrameTime, IsField != 0))
            SpawnFallingBlock(static_cast<int>(i));
        if (IsField != 0)
            P.Scale = FieldScale(P.Z);
    }
    if (R && R->BlockBatch)
        R->BlockBatch->Flush();

    RunParticleWakeTicks(Time, FrameTime, FWakeRate, Particles);
}
