#include "config/BlockEditor.h"

#include <cstdio>

#include "scene/KVS3_Blocks.h"

std::string BlockLabel(const TKVS_Block& Block)
{
    char numbers[16];
    std::snprintf(numbers, sizeof numbers, "%04u:%04u ", static_cast<unsigned>(Block.FID),
                  static_cast<unsigned>(Block.FData));
    return numbers + Block.GetName();
}

std::array<bool, 6> UsedTextureSlots(TKVS_Model* Model)
{
    std::array<bool, 6> used{};
    if (!Model)
        return used;
    for (int i = 0; i < Model->SideCount(); ++i) {
        const uint8_t slot = Model->GetSide(i)->TextureSlot;
        if (slot < used.size())
            used[slot] = true;
    }
    return used;
}
