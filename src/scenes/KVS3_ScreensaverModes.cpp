#include "scenes/KVS3_ScreensaverModes.h"

#include <memory>

#include "scene/KVS3_Renderer.h"
#include "scenes/KVS3_RotatingCube.h"
#if __has_include("scenes/KVS3_TitleScreen.h")
#include "scenes/KVS3_TitleScreen.h"
#define SSKVS3_HAVE_TITLE 1
#endif
#if __has_include("scenes/KVS3_KelvaroLogo.h")
#include "scenes/KVS3_KelvaroLogo.h"
#define SSKVS3_HAVE_LOGO 1
#endif
#if __has_include("scenes/KVS3_FallingBlocks.h") && __has_include("scenes/KVS3_BlockField.h")
#include "scenes/KVS3_BlockField.h"
#include "scenes/KVS3_FallingBlocks.h"
#define SSKVS3_HAVE_FALLING 1
#endif

TKVS3_SM_RotatingCube* RotatingCubeMode = nullptr;
TKVS3_SM_TitleScreen* TitleScreenMode = nullptr;
TKVS3_SM_KelvaroLogo* KelvaroLogoMode = nullptr;
TKVS3_SM_FallingBlocks* FallingBlocksMode = nullptr;
TKVS3_SM_BlockField* BlockFieldMode = nullptr;

void CreateScreensaverModes()
{
    // Constructed in this order, so their keys reach "ss.dat" in this order...
    RotatingCubeMode = new TKVS3_SM_RotatingCube();
#ifdef SSKVS3_HAVE_TITLE
    TitleScreenMode = new TKVS3_SM_TitleScreen();
#endif
#ifdef SSKVS3_HAVE_LOGO
    KelvaroLogoMode = new TKVS3_SM_KelvaroLogo();
#endif
#ifdef SSKVS3_HAVE_FALLING
    FallingBlocksMode = new TKVS3_SM_FallingBlocks();
    BlockFieldMode = new TKVS3_SM_BlockField();
#endif
    // ...and listed in the order of their display names.
#ifdef SSKVS3_HAVE_FALLING
    Renderer->AddMode(BlockFieldMode);
    Renderer->AddMode(FallingBlocksMode);
#endif
#ifdef SSKVS3_HAVE_LOGO
    Renderer->AddMode(KelvaroLogoMode);
#endif
    Renderer->AddMode(RotatingCubeMode);
#ifdef SSKVS3_HAVE_TITLE
    Renderer->AddMode(TitleScreenMode);
#endif
}

void Init_KVS3_Renderer()
{
    Renderer = std::make_unique<TKVS3_Renderer>();
    CreateScreensaverModes();
}

void Done_KVS3_Renderer()
{
    Renderer.reset();
    RotatingCubeMode = nullptr;
    TitleScreenMode = nullptr;
    KelvaroLogoMode = nullptr;
    FallingBlocksMode = nullptr;
    BlockFieldMode = nullptr;
}
