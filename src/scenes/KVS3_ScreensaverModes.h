#pragma once
// Registration of the five scenes with the scene manager, and the scene manager unit's
// initialization and finalization (they live here because the manager is made together
// with its scenes).

class TKVS3_SM_RotatingCube;
class TKVS3_SM_TitleScreen;
class TKVS3_SM_KelvaroLogo;
class TKVS3_SM_FallingBlocks;
class TKVS3_SM_BlockField;

// The scene objects, owned by the scene manager; null until CreateScreensaverModes.
extern TKVS3_SM_RotatingCube* RotatingCubeMode;
extern TKVS3_SM_TitleScreen* TitleScreenMode;
extern TKVS3_SM_KelvaroLogo* KelvaroLogoMode;
extern TKVS3_SM_FallingBlocks* FallingBlocksMode;
extern TKVS3_SM_BlockField* BlockFieldMode;

// Constructs the scenes (their settings go into the manager's store, so Renderer must
// exist) and adds them in the order of their display names: Blockfield, Falling Blocks,
// Kelvaro Logo, Rotating Cube, Title Screen.
void CreateScreensaverModes();

// Creates the global Renderer, then CreateScreensaverModes. Runs after the record store's
// and the models' initialization and before the blocks'.
void Init_KVS3_Renderer();
// Frees Renderer (and with it every scene) and clears the scene references.
void Done_KVS3_Renderer();
