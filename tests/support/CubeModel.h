#pragma once
// A model of a whole block for tests and benchmarks: the six side templates, each
// showing the whole texture and moved out to its face of the block.
#include <string>

#include "scene/KVS3_Models.h"

namespace testsupport {

// Appends the model to Models; with SlotPerSide each side takes its own texture slot
// (0 to 5), otherwise all take slot 0.
inline TKVS_Model* AddCubeModel(const std::string& Name, bool SlotPerSide = false)
{
    TKVS_Model* cube = Models->Add(Name);
    for (uint8_t side = 0; side < 6; ++side) {
        TKVS_ModelSide* s = cube->AddSide();
        s->Side = side;
        s->U2 = 15;
        s->V2 = 15;
        s->Depth = side % 2 == 0 ? -8 : 8;
        if (SlotPerSide)
            s->TextureSlot = side;
    }
    return cube;
}

}  // namespace testsupport
