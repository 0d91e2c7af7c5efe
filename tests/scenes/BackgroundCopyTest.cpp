// A background is drawn once and then put back from a copy of what it drew. Whatever the
// background is drawn from may change between frames (the dialog edits it while the
// preview plays): the copy must never show what was there before.
#include "scenes/GeneratedGameScene.h"

#include "scenes/KVS3_RotatingCube.h"

namespace {

using scenetest::Rgb;

class BackgroundCopy : public scenetest::GeneratedGameScene {
protected:
    void SetUp() override
    {
        // No block: the frame is the background alone.
        SavedBlocks = std::move(Blocks);
        Blocks = std::make_unique<TKVS_Blocks>();
        for (int i = 0; i < Renderer->ModeCount(); ++i)
            if (Renderer->Modes[size_t(i)] == RotatingCubeMode)
                Renderer->SetMode(i);
        RotatingCubeMode->FBackgroundID = 1;
        RotatingCubeMode->CurrentBlock = nullptr;
    }
    void TearDown() override
    {
        RotatingCubeMode->CurrentBlock = nullptr;
        Blocks = std::move(SavedBlocks);
        TKVS3_Renderer::RedrawBackgrounds = false;
        OGL->Resize(W, H);
        Renderer->Unload();
        Renderer->LoadBackgrounds();
    }

    // A frame drawn the fast way after one drawn the same way, so that the second puts
    // back the first one's copy, against a frame drawn anew.
    static void ExpectTheCopyShowsWhatADrawingShows(const std::string& Step)
    {
        DrawFrame(1.0 / 60);
        DrawFrame(1.0 / 60);
        const scenetest::Frame Fast = ReadFrame();
        TKVS3_Renderer::RedrawBackgrounds = true;
        DrawFrame(1.0 / 60);
        TKVS3_Renderer::RedrawBackgrounds = false;
        const scenetest::Frame Drawn = ReadFrame();
        const Rgb A = Fast.At(3, 3), B = Drawn.At(3, 3);
        EXPECT_TRUE(Fast.Px == Drawn.Px)
            << Step << ": the copy shows (" << A.R << ", " << A.G << ", " << A.B
            << ") in the corner, a drawing (" << B.R << ", " << B.G << ", " << B.B << ")";
    }

    std::unique_ptr<TKVS_Blocks> SavedBlocks;
};

TEST_F(BackgroundCopy, NeverShowsABackgroundAsItWasBeforeAChange)
{
    TKVS3_Background& Rec = Renderer->GetBackground(1);
    ExpectTheCopyShowsWhatADrawingShows("black");
    struct Step {
        const char* Name;
        void (*Change)(TKVS3_Background&);
        Rgb Expected;
    };
    const Step Steps[] = {
        {"red", [](TKVS3_Background& B) { B.R = 1.0f; }, {255, 0, 0}},
        {"yellow", [](TKVS3_Background& B) { B.G = 1.0f; }, {255, 255, 0}},
        {"screen capture in yellow", [](TKVS3_Background& B) { B.Kind = bkCapture; },
         {200, 40, 0}},
        {"capture in red",
         [](TKVS3_Background& B) {
             B.G = 0.0f;
             B.B = 0.0f;
         },
         {200, 0, 0}},
        {"capture loaded again, white",
         [](TKVS3_Background& B) {
             Renderer->FreeBackgroundTextures();
             B.G = B.B = 1.0f;
         },
         CaptureColour},
        {"colour again", [](TKVS3_Background& B) { B.Kind = bkColor; }, {255, 255, 255}},
    };
    for (const Step& S : Steps) {
        S.Change(Rec);
        ExpectTheCopyShowsWhatADrawingShows(S.Name);
        EXPECT_EQ(ReadFrame().At(3, 3), S.Expected) << S.Name;
    }
    // Another background of the scene, and the same again.
    RotatingCubeMode->FBackgroundID = 2;
    ExpectTheCopyShowsWhatADrawingShows("the scene's other background");
    RotatingCubeMode->FBackgroundID = 1;
    ExpectTheCopyShowsWhatADrawingShows("the first background again");
}

TEST_F(BackgroundCopy, ANewWindowSizeIsDrawnAnew)
{
    Renderer->GetBackground(1).R = 1.0f;
    ExpectTheCopyShowsWhatADrawingShows("full size");
    // The frames are still drawn into the whole window, so the background covers more
    // than the new size: a copy of that size would leave the rest cleared.
    OGL->Resize(W / 2, H / 2);
    ExpectTheCopyShowsWhatADrawingShows("half size");
    OGL->Resize(W, H);
    ExpectTheCopyShowsWhatADrawingShows("full size again");
}

}  // namespace
