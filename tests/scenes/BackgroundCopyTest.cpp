// A background is drawn once and then put back from a copy of what it drew. Whatever the
// background is drawn from may change between frames (the dialog edits it while the
// preview plays): the copy must never show what was there before.
#include "scenes/GeneratedGameScene.h"

#include "foundation/KVS3_Capture.h"
#include "sampledata/SampleData.h"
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
        // Only the desktop capture is copied where it pays off; every kind must come back
        // exactly.
        TKVS3_Renderer::CopyEveryBackground = true;
    }
    void TearDown() override
    {
        RotatingCubeMode->CurrentBlock = nullptr;
        Blocks = std::move(SavedBlocks);
        TKVS3_Renderer::RedrawBackgrounds = false;
        TKVS3_Renderer::CopyEveryBackground = false;
        if (W != 640 || H != 480)
            UseWindowOf(640, 480);
        OGL->Resize(W, H);
        Renderer->Unload();
        Renderer->LoadBackgrounds();
    }

    // The frames of a background the fast way: the first drawn to the window, the second
    // drawn into the copy and put back, the third put back; each against a frame drawn
    // anew.
    static void ExpectTheCopyShowsWhatADrawingShows(const std::string& Step)
    {
        for (const char* Frame : {"first", "second", "third"}) {
            DrawFrame(1.0 / 60);
            const scenetest::Frame Fast = ReadFrame();
            TKVS3_Renderer::RedrawBackgrounds = true;
            DrawFrame(1.0 / 60);
            TKVS3_Renderer::RedrawBackgrounds = false;
            const scenetest::Frame Drawn = ReadFrame();
            const Rgb A = Fast.At(3, 3), B = Drawn.At(3, 3);
            EXPECT_TRUE(Fast.Px == Drawn.Px)
                << Step << ", " << Frame << " frame: the fast way shows (" << A.R << ", " << A.G
                << ", " << A.B << ") in the corner, a drawing (" << B.R << ", " << B.G << ", "
                << B.B << ")";
        }
    }

    // The graphics started again on a window of Width x Height.
    static void UseWindowOf(int Width, int Height)
    {
        StopGraphics();
        W = Width;
        H = Height;
        StartGraphics();
        ASSERT_TRUE(OGLReady());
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

// The copy is drawn apart from the window: it must be rasterised exactly as the window
// is, whatever the size. Where the quad's diagonal runs through pixel centres (a square,
// or sides of odd ratio), which of its two triangles a centre belongs to decides its
// colour; a desktop of noise stretched and filtered over the window shows any sample that
// lands elsewhere.
TEST_F(BackgroundCopy, TheCopyIsWhatTheWindowShowsAtEverySize)
{
    StoreDesktopImage(sampledata::NoisePicture(97, 61, 12345));
    struct Size {
        int W, H;
    };
    for (const Size S : {Size{300, 300}, Size{500, 300}, Size{97, 61}, Size{640, 480}}) {
        UseWindowOf(S.W, S.H);
        for (int i = 0; i < Renderer->ModeCount(); ++i)
            if (Renderer->Modes[size_t(i)] == RotatingCubeMode)
                Renderer->SetMode(i);
        const std::string At = std::to_string(S.W) + " x " + std::to_string(S.H);
        TKVS3_Background& Rec = Renderer->GetBackground(1);
        Rec.Kind = bkCapture;
        Rec.R = 0.9f;
        Rec.TexID = -1;
        ExpectTheCopyShowsWhatADrawingShows("the desktop at " + At);
        Rec.Kind = bkBlock;
        Rec.Path = Renderer->GetBackground(0).Path;
        Rec.Tiled = true;
        Rec.TexID = -1;
        ExpectTheCopyShowsWhatADrawingShows("a tiled block texture at " + At);
    }
    QImage Desktop(320, 200, QImage::Format_RGB32);
    Desktop.fill(QColor(CaptureColour.R, CaptureColour.G, CaptureColour.B));
    StoreDesktopImage(Desktop);
}

}  // namespace
