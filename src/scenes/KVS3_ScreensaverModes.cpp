/*
 * Builds the scene manager together with its five scenes and takes them down again.
 * Init_KVS3_Renderer makes the manager first, because the scenes register with it through the
 * global Renderer; Done_KVS3_Renderer destroys it and then clears the scene pointers.
 */
#include "scenes/KVS3_ScreensaverModes.h"

#include <memory>

#include "scene/KVS3_Renderer.h"
#include "scenes/KVS3_BlockField.h"
#include "scenes/KVS3_FallingBlocks.h"
#include "scenes/KVS3_KelvaroLogo.h"
#include "scenes/KVS3_RotatingCube.h"
#include "scenes/KVS3_TitleScreen.h"

TKVS3_SM_RotatingCube* RotatingCubeMode = nullptr;
TKVS3_SM_TitleScreen* TitleScreenMode = nullptr;
TKVS3_SM_KelvaroLogo* KelvaroLogoMode = nullptr;
TKVS3_SM_FallingBlocks* FallingBlocksMode = nullptr;
TKVS3_SM_BlockField* BlockFieldMode = nullptr;

void CreateScreensaverModes()
{
    // Constructed in this order, so their keys reach "ss.dat" in this order...
    RotatingCubeMode = new TKVS3_SM_RotatingCube();
    TitleScreenMode = new TKVS3_SM_TitleScreen();
    KelvaroLogoMode = new TKVS3_SM_KelvaroLogo();
    // Construction order and list order are independent: moving a constructor changes the order of
    // the stored keys, moving an AddMode call changes the order of the list.
    FallingBlocksMode = new TKVS3_SM_FallingBlocks();
    BlockFieldMode = new TKVS3_SM_BlockField();
    // ...and listed in the order of their display names.
    Renderer->AddMode(BlockFieldMode);
    Renderer->AddMode(FallingBlocksMode);
    Renderer->AddMode(KelvaroLogoMode);
    Renderer->AddMode(RotatingCubeMode);
    Renderer->AddMode(TitleScreenMode);
}

void Init_KVS3_Renderer()
{
    Renderer = std::make_unique<TKVS3_Renderer>();
    CreateScreensaverModes();
}

void Done_KVS3_Renderer()
{
    Renderer.reset();
    // The pointers do not own the scenes, so after the reset they would dangle if they kept their
    // values.
    RotatingCubeMode = nullptr;
    TitleScreenMode = nullptr;
    KelvaroLogoMode = nullptr;
    FallingBlocksMode = nullptr;
    BlockFieldMode = nullptr;
}
