#pragma once
// Changes a person makes in the real dialog, each to one of the program's files, with
// real clicks and keys; and where those files stand.
#include <QListWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "config/BGComboBox.h"
#include "config/BackgroundsTab.h"
#include "config/BlockEditor.h"
#include "config/GradientButton.h"
#include "config/ModelEditor.h"
#include "config/ResourcePacksTab.h"
#include "e2e/DialogPlaces.h"
#include "e2e/E2ESupport.h"
#include "platform/Stream.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"

namespace e2e {

enum class Change {
    None,
    Scene,           // the next entry of the scene selector on the dialog's frame ("ss.dat")
    SceneAfterNext,  // the entry after that
    Pack,            // the second pack on Res. Packs ("mainsettings.dat")
    VSync,           // the VSync option
    VSyncAndBack,    // the VSync option, then back as it was: no change
    AddBackground,   // Add on Backgrounds ("bgs.dat")
    AddModel,        // Developer Mode, Add on Models ("models.dat")
    AddBlock,        // Developer Mode, Add on Blocks ("blocks.dat")
};

inline const std::vector<std::string> AllFiles = {"mainsettings.dat", "ss.dat", "bgs.dat", "models.dat",
                                                  "blocks.dat"};

// Where a file of the program's stands: the main settings beside the program, the others
// in the data folder.
inline fs::path Place(const ProgramRun& Run, const std::string& File)
{
    return File == "mainsettings.dat" ? Run.Settings() : Run.Home() / "sskvs3" / File;
}

// What a user's file of the data folder holds before a test: the Blockfield without
// random switching (the scene selector's first scene), no backgrounds of the user's, one
// model of one side, one block.
inline std::vector<uint8_t> UserFile(const std::string& File)
{
    if (File == "ss.dat")
        return SceneSettings("TKVS3_SM_BlockField", false, 60);
    if (File == "bgs.dat")
        return {0, 0, 0, 0};
    TMemoryStream stream;
    if (File == "models.dat") {
        TKVS_ModelManager models;
        models.Add("Model 0")->AddSide();
        models.SaveToStream(stream);
    } else {
        TKVS_Blocks blocks;
        blocks.AddBlock("Block", 0, 0);
        blocks.SaveToStream(stream);
    }
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

inline void Make(Dialog& D, Places& P, Change Made)
{
    TFrmConfig& form = P.Form();
    switch (Made) {
    case Change::None:
        break;
    case Change::Scene:
    case Change::SceneAfterNext:
        D.ComboDown(P.Centre(form.SSMode), Made == Change::Scene ? 1 : 2);
        break;
    case Change::Pack:
        D.Click(P.Tab(3));
        D.Click(P.At(form.Tab_ResourcePacks->TexturePackListView, 200, 2 * 64 + 32));
        break;
    case Change::VSync:
    case Change::VSyncAndBack:
        D.Click(P.Tab(0));
        D.Click(P.Centre(form.Check_GFX_VSYNC));
        if (Made == Change::VSyncAndBack)
            D.Click(P.Centre(form.Check_GFX_VSYNC));
        break;
    case Change::AddBackground:
        D.Click(P.Tab(2));
        D.Click(P.Centre(form.Tab_Backgrounds->GradientButton3));
        break;
    case Change::AddModel:
        D.Click(P.Centre(form.DevMode));
        D.Click(P.Tab(4));
        D.Click(P.Centre(form.ModelsTab->ModelAdd));
        break;
    case Change::AddBlock:
        D.Click(P.Centre(form.DevMode));
        D.Click(P.Tab(5));
        D.Click(P.Centre(form.BlocksTab->BlockAddButton));
        break;
    }
}

}  // namespace e2e
