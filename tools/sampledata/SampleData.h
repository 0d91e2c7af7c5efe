#pragma once
// The sample model and blocks that the scene pictures and the demo play on: a model of a
// whole block and one block per block texture. (Without "models.dat" and "blocks.dat"
// the screensaver starts with one flat side and one block, which shows next to nothing.)
// bench_scenes builds them in memory, kvgamegen --data writes them as files, and tests
// use the model.
#include <string>
#include <vector>

#include "scene/KVS3_Models.h"

namespace sampledata {

// The screensaver's units that hold the models, the blocks and the scene list (and the
// record store's handlers, unless they exist already), made in the program's order for
// as long as the object lives and freed in reverse. The main settings' unit is left
// out: its end would write "mainsettings.dat" beside the running program.
class SceneUnits {
public:
    SceneUnits();
    ~SceneUnits();
    SceneUnits(const SceneUnits&) = delete;
    SceneUnits& operator=(const SceneUnits&) = delete;

private:
    bool FOwnOID = false;
};

// A model of a whole block: the six side templates, each showing the whole texture and
// moved out to its face of the block. Appended to Models; with SlotPerSide each side
// takes its own texture slot (0 to 5), otherwise all take slot 0.
TKVS_Model* AddCubeModel(const std::string& Name, bool SlotPerSide = false);

// Appends the sample to Models and Blocks: the model "Cube" (a slot per side) and, for
// each block texture in the order given (archive names, as the block texture list holds
// them), a block named after the file with ID 1, 2, ... and that texture on every side.
// Without textures, one block "Block" of ID 0.
void AddSampleModelAndBlocks(const std::vector<std::string>& BlockTextures);

}  // namespace sampledata
