#pragma once
// A shower of 800 random blocks falling down the screen while they spin, the nearer ones
// larger and faster. The block field (KVS3_BlockField) reuses the same particles flying
// toward the viewer. Particles wait until woken at FWakeRate ticks a second and wait
// again once respawned after leaving their range.
//
// Spawning, waking and moving are plain functions on the particle array, testable
// without a GPU with a seeded generator. This header pulls in no GL header.
#include <cstdint>
#include <vector>

#include "scene/KVS3_Renderer.h"

class TKVS_Block;

struct TKVS3_FallingBlock {
    uint8_t Active = 0;  // 0 waiting (not drawn, not moved), 1 active
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
    TKVS_Block* Block = nullptr;  // not owned
    float Scale = 0.0f;
    float SpinX = 0.0f;  // degrees per 1/60 second
    float SpinY = 0.0f;
    float SpinZ = 0.0f;
    float AngleX = 0.0f;  // degrees
    float AngleY = 0.0f;
    float AngleZ = 0.0f;
};

constexpr int KVS3_ParticleCount = 800;

// The depth added to a falling block's spawn for a draw R of Random(220).
int32_t FallingDepthBias(int R);
// True when the point lies outside the central square of half-side 32 (its edge counts
// as inside).
bool IsOutsideCentre(float X, float Y);
// A multiple of 16, rounded toward zero.
float SnapTo16(float Value);

// Spawns P anew with Block, waiting, drawing from the global generator. The angles stay.
void SpawnParticle(TKVS3_FallingBlock& P, bool IsField, TKVS_Block* Block);
// Wakes exactly one waiting particle when there is one (lower indexes slightly
// favoured); returns whether it woke one.
bool WakeOneParticle(std::vector<TKVS3_FallingBlock>& Particles);
// Spin and movement of one active particle for FrameTime seconds; true when it left
// its range and must be spawned again.
bool MoveParticle(TKVS3_FallingBlock& P, double FrameTime, bool IsField);
// The block field's scale for a depth: 0 at -350, 0.25 at 100.
float FieldScale(float Z);
// Wake ticks for one frame: Time += FrameTime (at most 1 s held), then two wakes per
// 1 / WakeRate seconds held. A rate of 0 wakes nothing. Returns the number woken.
int RunParticleWakeTicks(double& Time, double FrameTime, uint8_t WakeRate,
                         std::vector<TKVS3_FallingBlock>& Particles);

class TKVS3_SM_FallingBlocks : public TKVS3_BasicRenderer {
public:
    explicit TKVS3_SM_FallingBlocks(const char* AClassName = "TKVS3_SM_FallingBlocks");

    void Init() override;
    void Reset() override;
    void Draw() override;

    void SpawnFallingBlock(int i);
    void RespawnAllBlocks();
    void WakeOneBlock();
    static bool IsOutsideCentre(float X, float Y) { return ::IsOutsideCentre(X, Y); }

    // The CPU half of Draw for one frame: moves the active particles (respawning those
    // that left) and runs the wake ticks. Draw does the same around its drawing.
    void Advance(double FrameTime);

    std::vector<TKVS3_FallingBlock> Particles;  // 800 once initialised
    uint8_t FWakeRate = 60;
    uint8_t IsField = 0;
};
