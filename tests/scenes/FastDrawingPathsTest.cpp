// The fast drawing paths must not change a single pixel: every scene is played twice
// from the same start, once the plain way (blocks face by face, a draw call per glyph,
// the frame handed to the driver at once) and once the fast way (blocks batched into one
// list of triangles, the glyphs of a text instanced, the background handed over before
// the scene), and the frames are compared byte for byte. Both runs happen in this
// process, so the reference is whatever this driver rasterises.
#include "scenes/GeneratedGameScene.h"

#include "platform/Random.h"
#include "scene/KVS3_Font.h"

namespace {

using scenetest::Frame;

struct PathCase {
    const char* Name;
    uint8_t Multisample;  // index into the sample-count levels
    bool SemiTransparent;
};

class FastDrawingPaths : public scenetest::GeneratedGameScene,
                          public ::testing::WithParamInterface<PathCase> {
protected:
    void SetUp() override
    {
        const PathCase& C = GetParam();
        GFX_SEMITRANSPARENT = C.SemiTransparent;
        if (C.Multisample != GFX_MULTISAMPLE) {
            // The sample count belongs to the context: start the graphics again on a
            // new window, as the benchmark does between its sizes.
            StopGraphics();
            GFX_MULTISAMPLE = C.Multisample;
            StartGraphics();
            ASSERT_TRUE(OGLReady());
        }
        ASSERT_NE(Renderer->BlockBatch, nullptr);
        if (!Renderer->BlockBatch->Batched())
            GTEST_SKIP() << "the batched program cannot be made here";
        if (C.Multisample != 0 && !OGL->Multisample)
            GTEST_SKIP() << "no multisample format";
        // Faces of different tiles and tints, one of them missing from the atlas, so a
        // face that took another face's values would show.
        const int Tiles = BlockFSL->Count();
        for (int b = 0; b < Blocks->Count(); ++b) {
            TKVS_Block* Block = Blocks->GetBlock(b);
            for (int Slot = 0; Slot < KVS_SlotCount; ++Slot) {
                Block->FTexIDs[Slot] = Slot == 5 && b == 0 ? -1 : (b + Slot) % Tiles;
                const TKVS_Colour Tint{1.0f - 0.1f * float(Slot), 0.5f + 0.1f * float(b),
                                       0.3f + 0.12f * float(Slot)};
                Block->FColourIndexes[Slot] = Blocks->ColourIndex(Tint);
            }
        }
    }

    void TearDown() override
    {
        TKVS_BlockBatch::ForcePerFace = false;
        TOGL::SingleQuads = false;
        TKVS3_Renderer::FlushBackgrounds = true;
    }

    static void DrawFrameOf(double FrameTime)
    {
        Counter += static_cast<int64_t>(FrameTime * Frequency + 0.5);
        OGL->RC->makeCurrent(OGL->DC);
        glViewport(0, 0, W, H);
        DrawFrameUnswapped();
        glFinish();
    }

    // The scene played from a fresh start: a new scene manager with new scenes, the same
    // random numbers, the same frame times. Returns the frames after each count in At.
    static std::vector<Frame> Play(int Mode, bool Plain, const std::vector<int>& At)
    {
        TKVS_BlockBatch::ForcePerFace = Plain;
        TOGL::SingleQuads = Plain;
        TKVS3_Renderer::FlushBackgrounds = !Plain;
        OGL->RC->makeCurrent(OGL->DC);
        SetRandSeed(2024);
        SplashScale = 1.0f;  // the splash pulse outlives the scenes
        SplashShrinking = false;
        Renderer->Unload();
        Done_KVS3_Renderer();
        Init_KVS3_Renderer();
        Renderer->Init();
        Renderer->SetMode(Mode);
        std::vector<Frame> Frames;
        int Drawn = 0;
        for (int Count : At) {
            while (Drawn < Count) {
                DrawFrameOf(1.0 / 30);
                ++Drawn;
            }
            Frames.push_back(ReadFrame());
        }
        return Frames;
    }
};

bool Uniform(const Frame& F)
{
    for (size_t i = 4; i < F.Px.size(); i += 4)
        if (std::memcmp(&F.Px[i], &F.Px[0], 3) != 0)
            return false;
    return true;
}

// How many pixels differ, and where the first one is.
std::string Difference(const Frame& A, const Frame& B)
{
    int N = 0, First = -1;
    for (size_t i = 0; i < A.Px.size(); i += 4)
        if (std::memcmp(&A.Px[i], &B.Px[i], 4) != 0) {
            if (First < 0)
                First = static_cast<int>(i / 4);
            ++N;
        }
    if (N == 0)
        return "identical";
    return std::to_string(N) + " pixels differ, the first at (" + std::to_string(First % A.W) +
           ", " + std::to_string(First / A.W) + ")";
}

TEST_P(FastDrawingPaths, EveryScenePaintsTheSamePixelsEitherWay)
{
    // Early frames while the scenes fill up, a late one with every falling block awake.
    const std::vector<int> At = {3, 40, 150};
    for (int Mode = 0; Mode < Renderer->ModeCount(); ++Mode) {
        const std::string Name = Renderer->Modes[size_t(Mode)]->Name;
        const std::vector<Frame> Reference = Play(Mode, true, At);
        const std::vector<Frame> Fast = Play(Mode, false, At);
        for (size_t k = 0; k < At.size(); ++k) {
            EXPECT_TRUE(Reference[k].Px == Fast[k].Px)
                << Name << " at frame " << At[k] << ": "
                << Difference(Reference[k], Fast[k]);
        }
        EXPECT_FALSE(Uniform(Reference.back())) << Name << " shows nothing";
        EXPECT_FALSE(Reference.front().Px == Reference.back().Px) << Name << " does not move";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FastDrawingPaths,
    ::testing::Values(PathCase{"Plain", 0, false}, PathCase{"Multisample", 2, false},
                      PathCase{"MultisampleSemiTransparent", 2, true}),
    [](const ::testing::TestParamInfo<PathCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
