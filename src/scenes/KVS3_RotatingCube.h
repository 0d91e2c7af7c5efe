#pragma once
// The rotating block: one block of the block list spinning in the middle of the screen,
// replaced by another random block every FRandomTime seconds of the scene's own time.
#include <cstdint>

#include "scene/KVS3_Renderer.h"

class TKVS_Block;

class TKVS3_SM_RotatingCube : public TKVS3_BasicRenderer {
public:
    TKVS3_SM_RotatingCube();

    void Init() override;
    // Chooses the block: a random one, or the stored start block (the first block of the
    // list when the IDs match none).
    void Reset() override;
    // Advances the clocks, then draws the block; nothing is drawn without a block.
    void Draw() override;

    // The CPU half of Draw: the random change and the spin for one frame.
    void Advance(double FrameTime);

    float FAngle[2] = {0.0f, 60.0f};  // [0] spin (not stored), [1] tilt about x
    TKVS_Block* CurrentBlock = nullptr;  // not owned
    uint16_t FStartBlockIDs[2] = {0, 0};  // game block ID and data value
    TKVS_Block* StartBlock = nullptr;     // not owned
    uint8_t FRandom = 1;
    int32_t FRandomTime = 10;
};
