// A pack change beneath an open preview: the block texture list, the atlas, the blocks'
// texture indexes, the atlas texture, the font, the splash texts and the background
// textures all follow the new pack, and every scene goes on drawing.
#include "scenes/GeneratedGameScene.h"  // first: GL before any Qt header

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "config/ResourcePacksTab.h"
#include "foundation/KVS3_GlobalVars.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Font.h"
#include "scene/KVS3_Renderer.h"
#include "scenes/KVS3_FallingBlocks.h"
#include "scenes/KVS3_RotatingCube.h"
#include "scenes/KVS3_TitleScreen.h"
#include "scenes/KVS3_ScreensaverModes.h"

namespace fs = std::filesystem;

namespace {

// Mean of the three channels over a rectangle.
double MeanLevel(const scenetest::Frame& F, int X0, int Y0, int X1, int Y1)
{
    // X1 and Y1 are excluded. The rectangle must not be empty, because its area is the divisor.
    double Sum = 0;
    for (int Y = Y0; Y < Y1; ++Y)
        for (int X = X0; X < X1; ++X) {
            const scenetest::Rgb P = F.At(X, Y);
            Sum += P.R + P.G + P.B;
        }
    return Sum / (3.0 * (X1 - X0) * (Y1 - Y0));
}

class PackChange : public scenetest::GeneratedGameScene {
protected:
    // The arguments and the mount flag are set before the base class runs, because its set-up is
    // what uses them. This function hides the base's one of the same name, so it has to call it
    // itself.
    static void SetUpTestSuite()
    {
        GameArguments = {"--textures", "5"};  // the two packs of the generator
        MountAllPacks = true;
        GeneratedGameScene::SetUpTestSuite();
    }

    // Returns -1 for a scene that is not in the renderer's list; DrawScene relies on being given
    // one that is.
    static int ModeIndex(const TKVS3_BasicRenderer* Mode)
    {
        for (int i = 0; i < Renderer->ModeCount(); ++i)
            if (Renderer->Modes[static_cast<size_t>(i)] == Mode)
                return i;
        return -1;
    }

    static scenetest::Frame DrawScene(const TKVS3_BasicRenderer* Mode)
    {
        Renderer->PreviewMode = static_cast<uint16_t>(ModeIndex(Mode));
        // The second frame after the switch is the one read back.
        DrawFrame(0.05);
        DrawFrame(0.05);
        return ReadFrame();
    }
};

TEST_F(PackChange, OpenPreviewDrawsEverySceneFromTheNewPack)
{
    // The game archive and the two generated packs.
    ASSERT_EQ(FileSystem->ArchiveCount(), 3);
    // All blocks use one texture that exists both in the game and in the pack, so a change of its
    // index can be followed by its path.
    const std::string Stone = std::string(BlockTextureFolder) + "stone.png";
    for (int i = 0; i < Blocks->Count(); ++i)
        for (int Slot = 0; Slot < KVS_SlotCount; ++Slot)
            Blocks->GetBlock(i)->SetTexture(Slot, Stone);
    const int GameStone = BlockFSL->IndexOf(Stone);
    ASSERT_GE(GameStone, 0);
    ASSERT_EQ(Blocks->GetBlock(0)->GetTexID(0), GameStone);

    // The falling blocks without blocks show just their background: the built-in dirt.
    FallingBlocksMode->FWakeRate = 0;
    FallingBlocksMode->FBackgroundID = 0;
    const scenetest::Frame DirtBefore = DrawScene(FallingBlocksMode);
    const scenetest::Frame CubeBefore = DrawScene(RotatingCubeMode);
    DrawScene(TitleScreenMode);
    // A copy, because the reload replaces the renderer's list.
    const std::vector<std::string> GameSplashes = Renderer->Splashes;

    // The index chooses the pack for the reload, so it is set first; 0 stands for the game
    // archive.
    CurrTexturePackIndex = 1;  // BrightBlocks.zip
    ReloadPackTextures(true);

    EXPECT_EQ(PackedImage->SourceList, BlockFSL.get());
    EXPECT_GE(BlockFSL->IndexOf(std::string(BlockTextureFolder) + "pack_only_1.png"), 0);
    EXPECT_NE(BlockFSL->IndexOf(Stone), GameStone) << "the pack's textures come first";
    // The same path now has another index, so the blocks must have looked theirs up again. With
    // the old number they would show a different texture.
    EXPECT_EQ(Blocks->GetBlock(0)->GetTexID(0), BlockFSL->IndexOf(Stone));
    EXPECT_EQ(PackedImage->TilesPerRow, AtlasTilesPerRow(BlockFSL->Count()));
    EXPECT_TRUE(fs::exists(ProgramCacheDir + "BrightBlocks.zip/GlobalPacked"));
    // Checked before any scene is drawn again: -1 shows that the backgrounds of the old pack have
    // been let go.
    for (int i = 0; i < Renderer->BackgroundCount(); ++i)
        EXPECT_EQ(Renderer->GetBackground(i).TexID, -1) << i;
    EXPECT_EQ(Renderer->Splashes, (std::vector<std::string>{"Brighter than the sun!", "Shiny blocks!"}));
    EXPECT_NE(Renderer->Splashes, GameSplashes);
    ASSERT_NE(Font, nullptr);
    ASSERT_NE(BlockAtlas, nullptr);
    EXPECT_EQ(BlockAtlas->Width, PackedImage->SizePx);

    for (const TKVS3_BasicRenderer* Mode : Renderer->Modes)
        DrawScene(Mode);
    // OpenGL keeps an error until it is asked for, so one call at the end covers the drawing of
    // all the scenes.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const scenetest::Frame DirtAfter = DrawScene(FallingBlocksMode);
    // The same region is compared before and after, and the bright pack has to raise its mean by
    // more than 4 of 255 levels.
    EXPECT_GT(MeanLevel(DirtAfter, 0, 100, W, H), MeanLevel(DirtBefore, 0, 100, W, H) + 4)
        << "the bright pack's dirt";
    const scenetest::Frame CubeAfter = DrawScene(RotatingCubeMode);
    // A square of 40 x 40 pixels in the middle, where the cube is. Only a difference is asked for,
    // not a brighter or darker stone.
    EXPECT_NE(MeanLevel(CubeAfter, W / 2 - 20, H / 2 - 20, W / 2 + 20, H / 2 + 20),
              MeanLevel(CubeBefore, W / 2 - 20, H / 2 - 20, W / 2 + 20, H / 2 + 20))
        << "the pack's stone on the block";

    // And back to the game archive.
    CurrTexturePackIndex = 0;
    // The way back has to restore the index, the splash texts and the dirt, which shows that
    // nothing of the pack stays behind in them.
    ReloadPackTextures(true);
    EXPECT_EQ(Blocks->GetBlock(0)->GetTexID(0), GameStone);
    EXPECT_EQ(Renderer->Splashes, GameSplashes);
    const scenetest::Frame DirtAgain = DrawScene(FallingBlocksMode);
    EXPECT_NEAR(MeanLevel(DirtAgain, 0, 100, W, H), MeanLevel(DirtBefore, 0, 100, W, H), 1.0);
}

}  // namespace
