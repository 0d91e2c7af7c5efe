/*
 * Sets up the screensaver's units and fills their global lists with a cube and textured blocks. A
 * SceneUnits must be alive before the two Add functions run, as they append to Models and Blocks.
 */
#include "sampledata/SampleData.h"

#include <filesystem>

#include "foundation/CommonOID.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Renderer.h"
#include "scenes/KVS3_ScreensaverModes.h"

namespace sampledata {

SceneUnits::SceneUnits()
{
    // An existing manager belongs to someone else, so the destructor leaves it alone.
    FOwnOID = !OIDManager;
    if (FOwnOID)
        Init_CommonOID();
    Init_KVS3_Models();
    Init_KVS3_Renderer();
    Init_KVS3_Blocks();
}

SceneUnits::~SceneUnits()
{
    Done_KVS3_Blocks();
    Done_KVS3_Renderer();
    Done_KVS3_Models();
    if (FOwnOID)
        Done_CommonOID();
}

TKVS_Model* AddCubeModel(const std::string& Name, bool SlotPerSide)
{
    TKVS_Model* cube = Models->Add(Name);
    for (uint8_t side = 0; side < 6; ++side) {
        TKVS_ModelSide* s = cube->AddSide();
        s->Side = side;
        s->U2 = 15;
        s->V2 = 15;
        // Sides 0, 2 and 4 get -8, sides 1, 3 and 5 get 8.
        s->Depth = side % 2 == 0 ? -8 : 8;
        if (SlotPerSide)
            s->TextureSlot = side;
    }
    return cube;
}

void AddSampleModelAndBlocks(const std::vector<std::string>& BlockTextures)
{
    AddCubeModel("Cube", true);
    for (size_t i = 0; i < BlockTextures.size(); ++i) {
        const std::string& texture = BlockTextures[i];
        // "stone.png" as the first texture gives block "stone" with ID 1.
        TKVS_Block* block = Blocks->AddBlock(std::filesystem::path(texture).stem().string(),
                                             static_cast<uint16_t>(i + 1), 0);
        for (int slot = 0; slot < KVS_SlotCount; ++slot)
            block->SetTexture(slot, texture);
    }
    if (BlockTextures.empty())
        Blocks->AddBlock("Block", 0, 0);
}

}  // namespace sampledata
