// The block and model editors add blocks and models and rebuild the shared model buffer
// while the preview draws the scenes: the particles keep their blocks and the scene keeps
// drawing from the new buffer.
#include "scenes/GeneratedGameScene.h"  // first: GL before any Qt header

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/Random.h"
#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"
#include "scene/KVS3_Renderer.h"
#include "scenes/KVS3_FallingBlocks.h"

namespace {

class EditsWhileDrawing : public scenetest::GeneratedGameScene {};

TEST_F(EditsWhileDrawing, ParticlesKeepTheirBlocksAndTheSceneDrawsAfterEachRebuild)
{
    SetRandSeed(5);
    Renderer->SetMode(1);
    auto* Scene = static_cast<TKVS3_SM_FallingBlocks*>(Renderer->Modes[1]);
    ASSERT_EQ(Scene->IsField, 0);
    Scene->FWakeRate = 60;
    for (int i = 0; i < 120; ++i)
        DrawFrame(1.0 / 30);
    ASSERT_GT(CountOtherThan(ReadFrame(), CaptureColour), W * H / 500) << "blocks are seen";


    for (int Round = 0; Round < 3; ++Round) {
        // What the editors do: blocks added (ID 0, so the scenes never pick them), models
        // added with a side, and the shared buffer rebuilt, many times over so that the
        // lists grow past their capacity.
        for (int i = 0; i < 100; ++i)
            Blocks->AddBlock("Block " + std::to_string(Blocks->Count()), 0, 0);
        for (int i = 0; i < 20; ++i)
            Models->Add("Model " + std::to_string(Models->Count()))->AddSide();
        OGL->RC->makeCurrent(OGL->DC);
        Models->Build();
        for (int i = 0; i < 10; ++i)
            DrawFrame(1.0 / 30);

        // The particles' blocks are the list's own first three, as they stand now.
        const std::set<const TKVS_Block*> Stones = {Blocks->GetBlock(0), Blocks->GetBlock(1),
                                                    Blocks->GetBlock(2)};
        for (const auto& P : Scene->Particles) {
            ASSERT_TRUE(Stones.count(P.Block)) << "round " << Round;
            EXPECT_EQ(P.Block->GetName().rfind("Stone ", 0), 0u);
        }
        EXPECT_GT(CountOtherThan(ReadFrame(), CaptureColour), W * H / 500) << "round " << Round;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // The cube model keeps its quads at the front of the rebuilt buffer.
    TKVS_ModelRange Range;
    ASSERT_TRUE(Models->GetRange(0, Range));
    EXPECT_EQ(Range.First, 0);
    EXPECT_EQ(Range.Count, 6);
    EXPECT_EQ(Models->QuadCount(), 6 + 60);
}

}  // namespace
