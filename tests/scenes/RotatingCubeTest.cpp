// The scene registration and the rotating block: its choice of block, its clocks, and
// the block drawn for real in the middle of the window under Xvfb.
#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "assets/KVS3_Image.h"
#include "foundation/CommonOID.h"
#include "platform/Random.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"
#include "scene/KVS3_Renderer.h"
#include "scene/KVS3_Window.h"
#include "scenes/KVS3_RotatingCube.h"
#include "scenes/KVS3_ScreensaverModes.h"
#include "support/CubeModel.h"
#include "support/GLTestWindow.h"
#include "support/ScratchHome.h"
#include "support/TestSupport.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Timer.h"
#include "z8/Z8_Window.h"

namespace fs = std::filesystem;

namespace {

// Brings up the object registry, then the renderer and its scenes, then an empty block list, and
// takes them down in reverse. Tests add the blocks they need themselves, so a test that adds none
// sees a scene with nothing to show.
class Registered : public ::testing::Test {
protected:
    void SetUp() override
    {
        Init_CommonOID();
        Init_KVS3_Renderer();
        Init_KVS3_Blocks();
    }
    void TearDown() override
    {
        Done_KVS3_Blocks();
        Done_KVS3_Renderer();
        Done_CommonOID();
    }
    // As a member it exists before SetUp runs and is destroyed only after TearDown, so it covers
    // the whole life of the renderer, including the save and reload of settings.
    testsupport::ScratchHome FHome;
};

// The position in this list is the number given to SetMode, so a scene whose name sorts earlier
// shifts the others. The tests that call SetMode(3) count on Rotating Cube being fourth.
TEST_F(Registered, FiveScenesInTheOrderOfTheirNames)
{
    struct Expected {
        const char* Class;
        const char* Name;
        int32_t Background;
        int32_t Page;
    };
    const Expected e[] = {
        {"TKVS3_SM_BlockField", "Blockfield", 1, 1},
        {"TKVS3_SM_FallingBlocks", "Falling Blocks", 2, 2},
        {"TKVS3_SM_KelvaroLogo", "Kelvaro Logo", 0, -1},
        {"TKVS3_SM_RotatingCube", "Rotating Cube", 0, -1},
        {"TKVS3_SM_TitleScreen", "Title Screen", -1, 0},
    };
    ASSERT_EQ(Renderer->ModeCount(), 5);
    for (int i = 0; i < 5; ++i) {
        const TKVS3_BasicRenderer* m = Renderer->Modes[static_cast<size_t>(i)];
        EXPECT_STREQ(m->ClassName(), e[i].Class);
        EXPECT_EQ(m->Name, e[i].Name);
        EXPECT_EQ(m->FBackgroundID, e[i].Background) << e[i].Class;
        EXPECT_EQ(m->FSettingsPage, e[i].Page) << e[i].Class;
    }
    // The two pointers have different static types, so their plain addresses are compared: the
    // global and the list entry must be the same object, not two scenes of one class.
    EXPECT_EQ(static_cast<const void*>(Renderer->Modes[3]), static_cast<const void*>(RotatingCubeMode));
    EXPECT_EQ(static_cast<const void*>(Renderer->Modes[0]), static_cast<const void*>(BlockFieldMode));
}

// Construction order differs from the name order of Modes: Rotating Cube comes first here but
// fourth there. The renderer's own three keys precede those of the scenes.
TEST_F(Registered, SettingKeysFollowTheOrderOfConstruction)
{
    // Only index 1 of fangle has a key; index 0, the running spin, has none. The lists are
    // compared whole, so a setting that is added, dropped or moved fails the test.
    const std::vector<std::string> expected = {
        "fcurrentmodestr",
        "frandom",
        "frandomtime",
        "tkvs3_sm_rotatingcube_fbackgroundid",
        "tkvs3_sm_rotatingcube_frandom",
        "tkvs3_sm_rotatingcube_frandomtime",
        "tkvs3_sm_rotatingcube_fangle[1]",
        "tkvs3_sm_rotatingcube_fstartblockids[0]",
        "tkvs3_sm_rotatingcube_fstartblockids[1]",
        "tkvs3_sm_titlescreen_fbackgroundid",
        "tkvs3_sm_titlescreen_fsplashchangetime",
        "tkvs3_sm_titlescreen_fblur",
        "tkvs3_sm_titlescreen_fleftright",
        "tkvs3_sm_kelvarologo_fbackgroundid",
        "tkvs3_sm_kelvarologo_fsplashchangetime",
        "tkvs3_sm_fallingblocks_fbackgroundid",
        "tkvs3_sm_fallingblocks_fwakerate",
        "tkvs3_sm_blockfield_fbackgroundid",
        "tkvs3_sm_blockfield_fwakerate",
    };
    std::vector<std::string> keys;
    for (int i = 0; i < Renderer->Settings->Count(); ++i) {
        TOIDEntry entry;
        Renderer->Settings->GetEntry(i, entry);
        keys.push_back(entry.Name);
    }
    EXPECT_EQ(keys, expected);
}

TEST_F(Registered, TheCubesStoredSettingsComeBackAndTheSpinIsNotStored)
{
    RotatingCubeMode->FRandom = 0;
    RotatingCubeMode->FRandomTime = 3;
    // This value must be lost: after the reload the angle is expected at 0, while its neighbour
    // keeps 15.5.
    RotatingCubeMode->FAngle[0] = 123.0f;
    RotatingCubeMode->FAngle[1] = 15.5f;
    RotatingCubeMode->FStartBlockIDs[0] = 4;
    RotatingCubeMode->FStartBlockIDs[1] = 2;
    RotatingCubeMode->FBackgroundID = 1;
    Renderer->SetMode(3);
    Renderer->SaveSettings();

    // Building the renderer anew means the values checked below can come only from LoadSettings.
    // The scene is reached through its global again, because a pointer kept from before would
    // refer to the old one.
    Done_KVS3_Renderer();
    Init_KVS3_Renderer();
    Renderer->LoadSettings();
    EXPECT_EQ(RotatingCubeMode->FRandom, 0);
    EXPECT_EQ(RotatingCubeMode->FRandomTime, 3);
    EXPECT_FLOAT_EQ(RotatingCubeMode->FAngle[0], 0.0f);
    EXPECT_FLOAT_EQ(RotatingCubeMode->FAngle[1], 15.5f);
    EXPECT_EQ(RotatingCubeMode->FStartBlockIDs[0], 4);
    EXPECT_EQ(RotatingCubeMode->FStartBlockIDs[1], 2);
    EXPECT_EQ(RotatingCubeMode->FBackgroundID, 1);
    EXPECT_EQ(Renderer->FRandom, 0);
    EXPECT_EQ(Renderer->CurrentMode, 3);
}

// With the interval left at its default, nine one-second steps keep the block and the tenth
// replaces it and brings Time back to 0. The replacement must always differ from the block before
// it.
TEST_F(Registered, RandomBlocksChangeEveryIntervalOfTheScenesOwnTime)
{
    for (uint16_t id = 1; id <= 4; ++id)
        Blocks->AddBlock("b" + std::to_string(id), id, 0);
    SetRandSeed(8);
    TKVS3_SM_RotatingCube& cube = *RotatingCubeMode;
    cube.Reset();
    ASSERT_NE(cube.CurrentBlock, nullptr);
    std::set<TKVS_Block*> shown{cube.CurrentBlock};
    for (int change = 0; change < 30; ++change) {
        TKVS_Block* before = cube.CurrentBlock;
        for (int frame = 0; frame < 9; ++frame) {
            cube.Advance(1.0);
            ASSERT_EQ(cube.CurrentBlock, before);
        }
        cube.Advance(1.0);  // the tenth second
        ASSERT_NE(cube.CurrentBlock, before);
        ASSERT_NE(cube.CurrentBlock, nullptr);
        EXPECT_NEAR(cube.Time, 0.0, 1e-9);
        shown.insert(cube.CurrentBlock);
    }
    // Thirty changes among four blocks should show each one, which rules out a choice that merely
    // swaps between two. The fixed seed keeps the outcome repeatable.
    EXPECT_EQ(shown.size(), 4u);

    cube.FRandomTime = 0;  // a change on every frame
    for (int frame = 0; frame < 5; ++frame) {
        TKVS_Block* before = cube.CurrentBlock;
        cube.Advance(0.01);
        EXPECT_NE(cube.CurrentBlock, before);
    }
}

// Both ids must match: 5 and 3 find the block added with them, while 5 and 4 match nothing and
// fall back to the first block in the list.
TEST_F(Registered, AFixedStartBlockOrTheFirstBlockWhenItsIdsMatchNone)
{
    Blocks->AddBlock("first", 1, 0);
    TKVS_Block* wanted = Blocks->AddBlock("wanted", 5, 3);
    TKVS3_SM_RotatingCube& cube = *RotatingCubeMode;
    cube.FRandom = 0;
    cube.FStartBlockIDs[0] = 5;
    cube.FStartBlockIDs[1] = 3;
    cube.Reset();
    EXPECT_EQ(cube.CurrentBlock, wanted);
    // A hundred seconds would span ten of the default random intervals, so an unchanged block
    // shows that FRandom = 0 turns the changes off.
    for (int frame = 0; frame < 100; ++frame)
        cube.Advance(1.0);
    EXPECT_EQ(cube.CurrentBlock, wanted);

    cube.FStartBlockIDs[1] = 4;
    cube.Reset();
    EXPECT_EQ(cube.CurrentBlock, Blocks->GetBlock(0));
    EXPECT_EQ(cube.StartBlock, Blocks->GetBlock(0));
}

// The angle grows by 30 times the frame time, and 360 is taken off only once it exceeds 359. So
// 350 + 9 stays at 359, 359 + 0.5 becomes -0.5, and 340 + 30 becomes 10. Slightly negative angles
// are therefore normal.
TEST_F(Registered, TheSpinTurnsThirtyDegreesASecondAndWrapsJustPast359)
{
    struct SpinCase {
        float Before;
        double FrameTime;
        float After;
    };
    const SpinCase cases[] = {
        {0.0f, 1.0, 30.0f},     {350.0f, 0.3, 359.0f}, {359.0f, 0.5 / 30, -0.5f},
        {340.0f, 1.0, 10.0f},  {10.0f, 0.0, 10.0f},
    };
    Blocks->AddBlock("b", 1, 0);
    TKVS3_SM_RotatingCube& cube = *RotatingCubeMode;
    cube.FRandom = 0;
    for (const SpinCase& c : cases) {
        cube.FAngle[0] = c.Before;
        cube.Advance(c.FrameTime);
        EXPECT_NEAR(cube.FAngle[0], c.After, 1e-4) << c.Before << " + " << c.FrameTime;
    }
}

TEST_F(Registered, WithoutBlocksTheCubeHasNothingToShowAndDrawsNothing)
{
    TKVS3_SM_RotatingCube& cube = *RotatingCubeMode;
    cube.Draw();  // initialises; no block, so no GL call is made
    EXPECT_TRUE(cube.Initialized);
    EXPECT_EQ(cube.CurrentBlock, nullptr);
    EXPECT_DOUBLE_EQ(cube.Time, 0.0);
}

// ---------------------------------------------------------------------------
// Drawn for real.

constexpr int W = 160;
constexpr int H = 120;

// Adds a real GL window, shared by the whole suite, to the fixture above. Each test gets its own
// atlas, cube model and scene state, and reads back the pixels the renderer leaves.
class CubeDrawing : public Registered {
protected:
    static void SetUpTestSuite()
    {
        Window = testsupport::OpenGLTestWindow(W, H, 30, 30);
        ASSERT_NE(Window, nullptr);
    }
    static void TearDownTestSuite() { testsupport::CloseGLTestWindow(Window); }
    void SetUp() override
    {
        // The context has to be current before the atlas texture and the model buffers are created
        // below.
        ASSERT_TRUE(testsupport::MakeGLTestCurrent(W, H));
        Registered::SetUp();
        Init_KVS3_Models();
        // A one-colour atlas of 2 x 2 tiles: every face green.
        std::vector<uint8_t> atlas(40 * 40 * 4);
        // The bytes are in BGRA order to match the GL_BGRA upload. With every texel alike, the
        // result doesn't depend on which tile or texture coordinate a face uses.
        for (size_t i = 0; i < atlas.size(); i += 4) {
            atlas[i + 0] = 0;    // blue
            atlas[i + 1] = 255;  // green
            atlas[i + 2] = 0;    // red
            atlas[i + 3] = 255;
        }
        BlockAtlas = std::make_unique<TKVS_Image>(atlas.data(), 40, 40, 32, GL_RGBA, GL_BGRA,
                                                  GL_UNSIGNED_BYTE, GL_REPEAT, GL_REPEAT,
                                                  GL_NEAREST, GL_NEAREST, false);
        PackedImage = std::make_unique<TKVS_PackedImage>();
        // Two tiles across 40 pixels gives 20 pixels a tile; these figures have to agree with the
        // atlas made above.
        PackedImage->TilesPerRow = 2;
        PackedImage->SizePx = 40;

        testsupport::AddCubeModel("cube");
        // Build comes after the cube model is added, so that the model is among those it builds.
        Models->Build();
        Renderer->SetMode(3);
        RotatingCubeMode->FBackgroundID = 1;  // "Black"
    }
    void TearDown() override
    {
        // GL resources are released while the renderer and models still exist; the base TearDown
        // then removes the renderer itself.
        Renderer->Unload();
        Models->FreeVBO();
        Done_KVS3_Models();
        BlockAtlas.reset();
        PackedImage.reset();
        Registered::TearDown();
        // The context outlives the test, so state switched on while drawing would carry over into
        // the next one.
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
    }
    // Reads one pixel, with y counted from the bottom of the window. Red is handed back on
    // request, because a white pixel would also have high green.
    static uint8_t GreenAt(int x, int y, uint8_t* red = nullptr)
    {
        uint8_t p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        if (red)
            *red = p[0];
        return p[1];
    }

    static inline TOGL_Window* Window = nullptr;
};

// The block is added before the first Draw, which initialises the scene. Bright green with little
// red in the centre means the block is there, and dark corners mean it doesn't fill the window.
TEST_F(CubeDrawing, TheBlockSpinsInTheMiddleOverItsBackground)
{
    TKVS_Block* block = Blocks->AddBlock("green", 1, 0);
    for (int slot = 0; slot < 6; ++slot)
        block->FTexIDs[slot] = 0;

    std::vector<uint8_t> frames;
    for (int frame = 0; frame < 3; ++frame) {
        OGL->Clear();
        Renderer->Draw();
        uint8_t red = 255;
        EXPECT_GT(GreenAt(W / 2, H / 2, &red), 200) << "frame " << frame;
        EXPECT_LT(red, 30);
        // The corners show the black background, not the block.
        EXPECT_LT(GreenAt(2, 2), 30);
        EXPECT_LT(GreenAt(W - 3, H - 3), 30);
        EXPECT_LT(GreenAt(2, H - 3), 30);
        frames.push_back(GreenAt(W / 2, H / 2));
    }
    EXPECT_EQ(RotatingCubeMode->CurrentBlock, block);
    // GL keeps an error flag until it is read, so this also catches errors raised earlier, during
    // setup.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

}

// The counterpart of the test above: the same atlas and model with an empty block list must leave
// the centre dark, so the green seen there comes from the block.
TEST_F(CubeDrawing, WithoutABlockOnlyTheBackgroundIsDrawn)
{
    OGL->Clear();
    Renderer->Draw();
    EXPECT_EQ(RotatingCubeMode->CurrentBlock, nullptr);
    EXPECT_LT(GreenAt(W / 2, H / 2), 30);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
