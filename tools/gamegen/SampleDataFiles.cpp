/*
 * Brings the screensaver's units to life for the length of one call and lets them list their
 * scenes or save themselves as files. Renderer, Models and Blocks are globals shared by both
 * public functions, so a local SceneUnits has to exist before any of them is touched. Models and
 * blocks are saved first; the settings follow when a scene is named.
 */
#include "SampleDataFiles.h"

#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "foundation/CommonOID.h"
#include "sampledata/SampleData.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"
#include "scene/KVS3_Renderer.h"

namespace fs = std::filesystem;

namespace {

// The index of the scene of that name in the scene manager's list, or -1.
int SceneIndex(const std::string& Name)
{
    for (int i = 0; i < Renderer->ModeCount(); ++i)
        if (Renderer->Modes[static_cast<size_t>(i)]->Name == Name)
            return i;
    return -1;
}

void Written(const GameOptions& options, const fs::path& file)
{
    StampFile(options, file);
    if (options.Verbose)
        std::cout << file.string() << "\n";
}

}  // namespace

std::vector<std::string> SceneNames()
{
    // The names are gathered as separate strings, so the list outlives the units, which end with
    // this function.
    const sampledata::SceneUnits units;
    std::vector<std::string> names;
    for (const TKVS3_BasicRenderer* mode : Renderer->Modes)
        names.push_back(mode->Name);
    return names;
}

void WriteSampleData(const GameOptions& options)
{
    const sampledata::SceneUnits units;
    fs::create_directories(options.Data);
    sampledata::AddSampleModelAndBlocks(ScreensaverBlockTextures(options));
    const fs::path models = options.Data / "models.dat";
    const fs::path blocks = options.Data / "blocks.dat";
    Models->SaveToFile(models.string());
    Written(options, models);
    Blocks->SaveToFile(blocks.string());
    Written(options, blocks);
    if (options.Scene.empty())
        return;

    // Every scene's settings as the dialog saves them, with that scene chosen for good.
    const int scene = SceneIndex(options.Scene);
    // By now both other files are written; a wrong name stops just "ss.dat".
    if (scene < 0)
        throw std::runtime_error("the screensaver has no scene \"" + options.Scene + "\"");
    // The mode must be set before Settings is saved, or the file would hold the earlier choice.
    Renderer->SetMode(scene);
    const fs::path file = options.Data / "ss.dat";
    Renderer->Settings->SaveToFile(file.string());
    Written(options, file);
}
