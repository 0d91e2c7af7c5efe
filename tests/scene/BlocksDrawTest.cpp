// Blocks drawn for real through the cube program under Xvfb, pixels read back.
#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scene/KVS3_Blocks.h"
#include "scene/KVS3_Models.h"
#include "support/GLTestWindow.h"
#include "support/TestSupport.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Shader.h"
#include "z8/Z8_Timer.h"
#include "z8/Z8_Window.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = 200;
constexpr int H = 200;

using testsupport::Near;
using testsupport::PixelAt;
using testsupport::RGB;
using testsupport::Str;

const RGB kGreen{0, 255, 0};
const RGB kRed{255, 0, 0};

class BlockDrawing : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Window = testsupport::OpenGLTestWindow(W, H, 10, 10);
        ASSERT_NE(Window, nullptr);
    }

    static void TearDownTestSuite() { testsupport::CloseGLTestWindow(Window); }

    void SetUp() override
    {
        ASSERT_TRUE(OGLReady());
        Init_KVS3_Models();
        Init_KVS3_Blocks();

        // A 2 x 2 atlas: tile 0 green, tile 1 white, the others blue.
        const int size = 40;
        std::vector<uint8_t> atlas(size_t(size) * size * 4);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const int tile = (y / 20) * 2 + x / 20;
                uint8_t* p = &atlas[(size_t(y) * size + x) * 4];
                const RGB c = tile == 0 ? kGreen : tile == 1 ? RGB{255, 255, 255} : RGB{0, 0, 255};
                p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = 255;
            }
        glGenTextures(1, &FAtlas);
        glBindTexture(GL_TEXTURE_2D, FAtlas);
        SetTexParams(GL_TEXTURE_2D, GL_REPEAT, GL_REPEAT, GL_NEAREST, GL_NEAREST, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     atlas.data());

        FCube = std::make_unique<TGLSL_Program>(nullptr, nullptr);
        FCube->LoadFromFiles((testsupport::SourceDir() / "shaders" / "cube").string());
        ASSERT_EQ(FCube->ErrorText, "");
    }

    void TearDown() override
    {
        FCube.reset();
        glDeleteTextures(1, &FAtlas);
        Done_KVS3_Blocks();
        Done_KVS3_Models();
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
    }

    // The state BeginCubeDraw leaves: program, sampler, tiles per row, white tint, the
    // model buffer bound; then the block placed 3 units in front of the viewer.
    void BeginFrame()
    {
        OGL->RC->makeCurrent(OGL->DC);
        glViewport(0, 0, W, H);
        OGL->Clear();
        glEnable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glBindTexture(GL_TEXTURE_2D, FAtlas);
        FCube->UseWithTextures(vlV | vlT1);
        glUniform1i(glGetUniformLocation(FCube->ProgramID, "RowSize"), 2);
        glUniform3f(glGetUniformLocation(FCube->ProgramID, "col"), 1, 1, 1);
        Models->VBO()->Bind();
        OGL->ResetModelMatrix();
        OGL->Translate(0, 0, -3);
    }

    static inline TOGL_Window* Window = nullptr;
    GLuint FAtlas = 0;
    std::unique_ptr<TGLSL_Program> FCube;
};

TKVS_ModelSide Face(uint8_t side, int8_t depth, uint8_t slot)
{
    TKVS_ModelSide s;
    s.Side = side;
    s.U2 = 15;
    s.V2 = 15;
    s.Depth = depth;
    s.TextureSlot = slot;
    return s;
}

TEST_F(BlockDrawing, FacesShowTheirSlotsTileAndTint)
{
    // A cube whose front names slot 1, every other side slot 0.
    TKVS_Model* cube = Models->Add("cube");
    const uint8_t sides[] = {0, 1, 2, 3, 4, 5};
    for (uint8_t side : sides)
        *cube->AddSide() = Face(side, side % 2 == 0 ? -8 : 8, side == 1 ? 1 : 0);
    Models->Build();
    ASSERT_NE(Models->VBO(), nullptr);

    // Tile indexes set directly: no atlas list in this test.
    TKVS_Block* block = Blocks->AddBlock("b", 1, 0);
    block->SetColour(1, {1, 0, 0});
    block->FTexIDs[0] = 0;
    block->FTexIDs[1] = 1;

    BeginFrame();
    const RGB background = PixelAt(5, 5);
    block->Draw(*FCube);
    EXPECT_TRUE(Near(PixelAt(100, 100), kRed)) << Str(PixelAt(100, 100));
    EXPECT_TRUE(Near(PixelAt(5, 5), background));

    // Turned by 45 degrees the right face (slot 0, green) shows beside the front.
    BeginFrame();
    OGL->Rotate(0, 1, 0, -45);
    block->Draw(*FCube);
    EXPECT_TRUE(Near(PixelAt(85, 100), kRed)) << Str(PixelAt(85, 100));
    EXPECT_TRUE(Near(PixelAt(115, 100), kGreen)) << Str(PixelAt(115, 100));
}

TEST_F(BlockDrawing, DrawCentresTheModelAndDrawFacesDoesNot)
{
    // The right half of the front face only: its box is centred on x = 0.25.
    TKVS_ModelSide half = Face(1, 8, 0);
    half.U1 = 8;
    *Models->Add("half")->AddSide() = half;
    Models->Build();
    TKVS_Block* block = Blocks->AddBlock("b", 1, 0);
    block->FTexIDs[0] = 0;

    // A unit at distance 2.5 (the face's plane) spans about 97 pixels of 200.
    BeginFrame();
    const RGB background = PixelAt(5, 5);
    block->Draw(*FCube);
    EXPECT_TRUE(Near(PixelAt(88, 100), kGreen)) << Str(PixelAt(88, 100));
    EXPECT_TRUE(Near(PixelAt(135, 100), background)) << Str(PixelAt(135, 100));

    BeginFrame();
    FCube->UploadMatrices();
    block->DrawFaces(glGetUniformLocation(FCube->ProgramID, "ID"),
                     glGetUniformLocation(FCube->ProgramID, "col"));
    EXPECT_TRUE(Near(PixelAt(88, 100), background)) << Str(PixelAt(88, 100));
    EXPECT_TRUE(Near(PixelAt(135, 100), kGreen)) << Str(PixelAt(135, 100));
}

TEST_F(BlockDrawing, DamagedReferencesDrawNothing)
{
    *Models->Add("bad slot")->AddSide() = Face(1, 8, 6);
    *Models->Add("bad template")->AddSide() = Face(7, 8, 0);
    Models->Build();
    TKVS_Block* block = Blocks->AddBlock("b", 1, 0);
    const uint16_t models[] = {0, 1, 2, 500};
    for (uint16_t model : models) {
        block->SetModel(model);
        block->FTexIDs[0] = 0;
        BeginFrame();
        const RGB background = PixelAt(100, 100);
        block->Draw(*FCube);
        block->DrawFaces();
        EXPECT_TRUE(Near(PixelAt(100, 100), background)) << "model " << model;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// A models file read in place of the built list leaves the ranges of the last build; a
// block of a model the new list no longer has must not draw that model's old quads.
TEST_F(BlockDrawing, ModelGoneSinceTheBuildDrawsNothing)
{
    *Models->Add("kept")->AddSide() = Face(1, 8, 0);
    *Models->Add("dropped")->AddSide() = Face(1, 8, 0);
    Models->Build();
    TKVS_Block* block = Blocks->AddBlock("b", 1, 0);
    block->SetModel(1);
    block->FTexIDs[0] = 0;
    BeginFrame();
    block->Draw(*FCube);
    ASSERT_TRUE(Near(PixelAt(100, 100), kGreen)) << Str(PixelAt(100, 100));

    testsupport::ScratchDir dir;
    TKVS_ModelManager shorter;
    *shorter.Add("kept")->AddSide() = Face(1, 8, 0);
    shorter.SaveToFile((dir / "models.dat").string());
    Models->LoadFromFile((dir / "models.dat").string());
    ASSERT_EQ(Models->Count(), 1);

    BeginFrame();
    const RGB background = PixelAt(100, 100);
    block->Draw(*FCube);
    block->DrawFaces();
    EXPECT_TRUE(Near(PixelAt(100, 100), background)) << Str(PixelAt(100, 100));
    EXPECT_TRUE(BlockFaceDraws(*block).empty());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
