// The rendering context on a real window under Xvfb: state after Init, 2D quads read
// back pixel by pixel, shader programs and their failures, vertex buffers and the five
// shader pairs beside the executable.
#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QCoreApplication>
#include <QOpenGLContext>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Dialogs.h"
#include "support/GLTestWindow.h"
#include "support/TestSupport.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Shader.h"
#include "z8/Z8_Timer.h"
#include "z8/Z8_Window.h"

namespace fs = std::filesystem;

namespace {

// The size of the shared test window. Frame reads, pixel indexing and the expected projections
// rely on it, so a test that resizes the context must put it back.
constexpr int W = 800;
constexpr int H = 600;

struct RGBA {
    int r, g, b, a;
};

// Needs a current context. Rows come bottom first, as GL stores them, so y in the tests counts
// upwards from the lower edge. No test here swaps buffers before reading.
std::vector<uint8_t> ReadFrame()
{
    std::vector<uint8_t> px(size_t(W) * H * 4);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

// Does no range check: x must be below W and y below H. Pixel (5, 5) starts at byte (5 * 800 + 5)
// * 4 = 16020.
RGBA PixelAt(const std::vector<uint8_t>& px, int x, int y)
{
    const uint8_t* p = &px[(size_t(y) * W + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Whole frames are held to a tighter tolerance than single probes elsewhere.
::testing::AssertionResult Near(RGBA a, RGBA b, int tol = 2)
{
    // Passes on to the shared helper; the wrapper exists to give this file its default tolerance
    // of 2 per channel.
    return testsupport::Near(a, b, tol);
}

using testsupport::Str;

// What OGL->Clear leaves in the frame. The blended colours expected further down are calculated
// from these numbers.
const RGBA ClearColour{155, 147, 206, 255};

// Counts the pixels of the frame whose colour differs from what `inside` says they should
// be; reports the first few.
int CountWrongPixels(const std::vector<uint8_t>& px, int x0, int y0, int x1, int y1, RGBA in,
                     RGBA out)
{
    // The return value counts all wrong pixels, though only the first three are reported, as a
    // shifted quad could otherwise print thousands of lines.
    int wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The rectangle is half open: x1 and y1 are the first column and row outside it. With
            // all four at 0 no pixel is inside.
            const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            const RGBA got = PixelAt(px, x, y);
            if (!Near(got, inside ? in : out)) {
                if (++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << Str(got) << ", want "
                                  << Str(inside ? in : out);
            }
        }
    return wrong;
}

// Creates the parent folders first, so tests can name files in subfolders that do not exist yet.
void WriteFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    testsupport::WriteText(p, text);
}

// The product is written for column vectors. A row-vector matrix stored row by row has the same
// memory layout as GLSL's column-major matrix, so the same floats give the same transform with the
// order of the factors turned round.
const char* const GoodVS =
    "#version 130\n"
    "uniform mat4 ModelMatrix;\nuniform mat4 ProjMatrix;\n"
    "in vec3 v;\n"
    "void main() { gl_Position = ProjMatrix * ModelMatrix * vec4(v, 1.0); }\n";
// Reads both samplers, because a linker may drop uniforms that do not contribute and their
// locations would then be -1.
const char* const GoodFS =
    "#version 130\n"
    "uniform sampler2D tex0;\nuniform sampler2D tex1;\n"
    "void main() { gl_FragColor = texture(tex0, vec2(0.5)) + texture(tex1, vec2(0.5)); }\n";

// All tests share one window and the global OGL object, since a context is costly to make. Each
// test therefore has to undo what it changes beyond the state that SetUp restores.
class RenderingContext : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {

        // Runs once before the first test; the window stays open until TearDownTestSuite closes
        // it.
        Window = testsupport::OpenGLTestWindow(W, H, 50, 50, 16, 40000);
        ASSERT_NE(Window, nullptr);
    }

    static void TearDownTestSuite() { testsupport::CloseGLTestWindow(Window); }

    void SetUp() override
    {
        // Done before every test because some of them leave another context current, or none at
        // all, and the GL calls below need this one.
        ASSERT_TRUE(testsupport::MakeGLTestCurrent(W, H));
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
        glEnable(GL_CULL_FACE);  // as every frame does: clockwise quads must survive it
        OGL->Clear();
    }

    // Culling is turned on for the length of a test only.
    void TearDown() override { glDisable(GL_CULL_FACE); }

    // Static because it belongs to the whole suite; gtest builds a new fixture object for each
    // test.
    static inline TOGL_Window* Window = nullptr;
};

TEST_F(RenderingContext, InitSetsTheInitialStateAndClearColour)
{
    EXPECT_TRUE(OGL->IsReady());
    EXPECT_FALSE(OGL->Multisample);
    EXPECT_EQ(OGL->Width, W);
    EXPECT_EQ(OGL->Height, H);
    EXPECT_GE(OGL->GLVersion[0], 3);
    // The parsed version text must agree with the numbers that GL reports as integers, a second
    // and independent source.
    EXPECT_EQ(OGL->GLVersion[0], GetGLInteger(GL_MAJOR_VERSION));
    EXPECT_EQ(OGL->GLVersion[1], GetGLInteger(GL_MINOR_VERSION));
    EXPECT_NE(OGL->WhiteTexture, 0u);
    EXPECT_EQ(OGL->RC->format().profile() == QSurfaceFormat::CoreProfile, false)
        << "the program needs a compatibility context";

    OGL->End2D();  // the fixture's frames may have left 2D mode
    glDisable(GL_CULL_FACE);
    struct State {
        GLenum Name;
        GLint Want;
    };
    // Reads the state back from GL instead of trusting members of OGL. With GL_CCW as front face
    // and GL_FRONT culled, the faces that remain visible are the clockwise ones.
    for (const State s : {State{GL_DEPTH_FUNC, GL_LESS}, State{GL_CULL_FACE_MODE, GL_FRONT},
                          State{GL_FRONT_FACE, GL_CCW}, State{GL_BLEND_SRC_RGB, GL_SRC_ALPHA},
                          State{GL_BLEND_DST_RGB, GL_ONE_MINUS_SRC_ALPHA},
                          State{GL_UNPACK_ALIGNMENT, 1}, State{GL_PACK_ALIGNMENT, 1}})
        EXPECT_EQ(GetGLInteger(s.Name), s.Want) << std::hex << s.Name;
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));

    OGL->Clear();
    const auto px = ReadFrame();
    // An empty rectangle and the same colour for inside and outside turn the helper into a check
    // of the whole frame.
    EXPECT_EQ(CountWrongPixels(px, 0, 0, 0, 0, ClearColour, ClearColour), 0);

    // Swap control is used when the driver has it and skipped otherwise.
    OGL->SetVSync(true);
    // Switches swap control off again, so that the following tests do not inherit it. The error
    // check after it covers both calls.
    OGL->SetVSync(false);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

struct QuadCase {
    float X, Y, W, H;
};

TEST_F(RenderingContext, WhiteQuadFillsExactlyItsRectangle)
{
    // Covers a quad inside the window, a single pixel, one that ends exactly in the top right
    // corner, one half outside and the full window. W and H may stand in float braces because they
    // are constants that convert exactly.
    for (const QuadCase q : {QuadCase{10, 20, 100, 50}, QuadCase{0, 0, 1, 1},
                             QuadCase{700, 550, 100, 50}, QuadCase{-50, -50, 100, 100},
                             QuadCase{0, 0, W, H}}) {
        SCOPED_TRACE(std::to_string(q.X) + "," + std::to_string(q.Y));
        OGL->Clear();
        // Passing 0 for both sizes makes one unit one window pixel, so the quad's numbers can be
        // used as pixel positions.
        OGL->Begin2D(0, 0);
        glBindTexture(GL_TEXTURE_2D, OGL->WhiteTexture);
        OGL->DrawQuad(q.X, q.Y, q.W, q.H, 0, 0, 1, 1);
        OGL->End2D();
        // The quad at -50 shows only the pixels from 0 to 49, so the lower bounds are clamped. The
        // upper bounds need no clamp, since the count visits just the pixels of the frame.
        const int x0 = std::max(0, int(q.X)), y0 = std::max(0, int(q.Y));
        EXPECT_EQ(CountWrongPixels(ReadFrame(), x0, y0, int(q.X + q.W), int(q.Y + q.H),
                                   {255, 255, 255, 255}, ClearColour),
                  0);
    }
}

TEST_F(RenderingContext, ColoursTintTheTexel)
{
    // Want is the colour expected inside the quad. With FourComponents false the A value is never
    // passed on.
    struct Case {
        bool Blend;
        float R, G, B, A;
        bool FourComponents;
        RGBA Want;
    };
    // Half white over the clear colour is 0.5 * 255 + 0.5 * 155 = 205 for red, and likewise 201
    // and 230.5, rounded to 231. With alpha 0 the background remains as it was.
    const Case cases[] = {
        {false, 1, 0, 0, 1, false, {255, 0, 0, 255}},
        {false, 0, 0.5f, 1, 1, false, {0, 128, 255, 255}},
        {true, 1, 1, 1, 0.5f, true, {205, 201, 231, 255}},  // half white over the clear colour
        {true, 0, 0, 0, 0, true, ClearColour},
        {true, 0, 0, 0, 0.25f, false, {0, 0, 0, 255}},  // SetColor is always opaque
    };
    for (const Case& c : cases) {
        OGL->Clear();
        OGL->Begin2D(0, 0);
        if (c.Blend)
            glEnable(GL_BLEND);
        // The white texel multiplied by the colour is the colour itself, so the frame shows the
        // tint alone.
        glBindTexture(GL_TEXTURE_2D, OGL->WhiteTexture);
        if (c.FourComponents)
            OGL->SetColor4(c.R, c.G, c.B, c.A);
        else
            OGL->SetColor(c.R, c.G, c.B);
        OGL->DrawQuad(100, 100, 200, 100, 0, 0, 1, 1);
        // Must be off again for the next round: the cases with Blend false do not switch it off
        // themselves.
        glDisable(GL_BLEND);
        OGL->End2D();
        const auto px = ReadFrame();
        EXPECT_TRUE(Near(PixelAt(px, 150, 150), c.Want))
            << Str(PixelAt(px, 150, 150)) << " want " << Str(c.Want);
        // A probe outside the quad, which must still show the clear colour.
        EXPECT_TRUE(Near(PixelAt(px, 50, 50), ClearColour));
    }
    // Begin2D starts again from opaque white.
    OGL->Clear();
    // Red is set between two calls of Begin2D. The quad must come out white, so the second call
    // has to reset the colour.
    OGL->Begin2D(0, 0);
    OGL->SetColor(1, 0, 0);
    OGL->Begin2D(0, 0);
    glBindTexture(GL_TEXTURE_2D, OGL->WhiteTexture);
    OGL->DrawQuad(0, 0, 10, 10, 0, 0, 1, 1);
    OGL->End2D();
    EXPECT_TRUE(Near(PixelAt(ReadFrame(), 5, 5), {255, 255, 255, 255}));
}

TEST_F(RenderingContext, TextureWindowsPickTexels)
{
    // A 4 x 2 texture, first row (texture v = 0) at the bottom: row 0 red, green, blue,
    // white; row 1 black, yellow, cyan, magenta.
    const uint8_t texels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255,
                              0, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 255};
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Nearest filtering keeps neighbouring texels from mixing, so exact colours can be expected.
    // Repeating is what the case past the edge depends on.
    SetTexParams(GL_TEXTURE_2D, GL_REPEAT, GL_REPEAT, GL_NEAREST, GL_NEAREST, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);

    struct Case {
        // The window into the texture in texels: its lower left corner followed by its width and
        // height.
        float U, V, UW, VH;
        RGBA BottomLeft, TopRight;
    };
    // The first case shows the whole texture, from red at the bottom left to magenta at the top
    // right. The last one starts in column 3 and is two texels wide, so its right half falls on
    // column 4, which repeats column 0 and is red.
    const Case cases[] = {
        {0, 0, 4, 2, {255, 0, 0, 255}, {255, 0, 255, 255}},
        {1, 0, 1, 1, {0, 255, 0, 255}, {0, 255, 0, 255}},
        {2, 1, 1, 1, {0, 255, 255, 255}, {0, 255, 255, 255}},
        {3, 0, 2, 1, {255, 255, 255, 255}, {255, 0, 0, 255}},  // repeats past the edge
    };
    for (const Case& c : cases) {
        OGL->Clear();
        OGL->Begin2D(0, 0);
        glBindTexture(GL_TEXTURE_2D, tex);
        // The last two arguments are the texture size, by which the texel window is divided. The
        // quad covers 64 x 64 pixels whatever the window is.
        OGL->DrawQuadPx(0, 0, 64, 64, c.U, c.V, c.UW, c.VH, 4, 2);
        OGL->End2D();
        const auto px = ReadFrame();
        // Probes lie one pixel inside the corners, away from the edges of the quad.
        EXPECT_TRUE(Near(PixelAt(px, 1, 1), c.BottomLeft)) << c.U << "," << c.V << " " << Str(PixelAt(px, 1, 1));
        EXPECT_TRUE(Near(PixelAt(px, 62, 62), c.TopRight)) << c.U << "," << c.V << " " << Str(PixelAt(px, 62, 62));
    }
    // The texel window reaches the program as texture coordinates.
    OGL->Begin2D(0, 0);
    // In a 256 texel texture 16 / 256 is 0.0625 and 32 / 256 is 0.125. All of these are exact in
    // binary, so rounding plays no part.
    OGL->DrawQuadPx(0, 0, 16, 16, 16, 32, 16, 16, 256, 256);
    OGL->End2D();
    float to[4] = {};
    // Reads the uniform back from the program, which shows what a shader would receive without
    // having to draw.
    glGetUniformfv(OGL->QuadProgram->ProgramID, OGL->LocTO, to);
    EXPECT_FLOAT_EQ(to[0], 0.0625f);
    EXPECT_FLOAT_EQ(to[1], 0.125f);
    EXPECT_FLOAT_EQ(to[2], 0.0625f);
    EXPECT_FLOAT_EQ(to[3], 0.0625f);
    glDeleteTextures(1, &tex);
}

TEST_F(RenderingContext, OrthoCoversTheWindowOrTheGivenUnits)
{
    struct Case {
        int OrthoW, OrthoH;
        int CoveredW, CoveredH;  // pixels covered by a 128 x 128 unit quad
    };
    // With 256 units across the window, 128 units cover half of it, 400 x 300 pixels. With 1600 x
    // 1200 units each covers half a pixel, which leaves 64. A size of 0 falls back to the window's
    // own.
    for (const Case c : {Case{0, 0, 128, 128}, Case{256, 256, W / 2, H / 2}, Case{W, 0, 128, 128},
                         Case{1600, 1200, 64, 64}}) {
        OGL->Clear();
        OGL->SetOrtho(c.OrthoW, c.OrthoH);
        // SetOrtho sets only the projection side, so the quad's program and buffer have to be
        // bound separately before DrawQuad.
        OGL->BindQuad();
        // In 2D the drawing order decides what is on top, so the depth test has to be off until
        // End2D.
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        glBindTexture(GL_TEXTURE_2D, OGL->WhiteTexture);
        OGL->DrawQuad(0, 0, 128, 128, 0, 0, 1, 1);
        OGL->End2D();
        EXPECT_EQ(CountWrongPixels(ReadFrame(), 0, 0, c.CoveredW, c.CoveredH, {255, 255, 255, 255},
                                   ClearColour),
                  0)
            << c.OrthoW << "x" << c.OrthoH;
    }
}

TEST_F(RenderingContext, End2DRestoresDepthTestAndIdentity)
{
    OGL->Begin2D(0, 0);
    // Spoils the model matrix on purpose, so that the identity below can only come from End2D.
    OGL->Translate(5, 5, 0);
    OGL->Rotate(0, 0, 1, 30);
    OGL->UploadQuadMatrices();
    OGL->End2D();
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(OGL->ModelMatrix, IdentityHmgMatrix);
    // Exact equality works because both sides run the same calculation on the same inputs.
    EXPECT_EQ(OGL->ProjMatrix, CreatePerspectiveMatrix(45, float(W) / H, 0.1f, 40000));
}

TEST_F(RenderingContext, ResizeKeepsAHeightOfAtLeastOne)
{
    OGL->Translate(1, 2, 3);
    // The height becomes 1, so the aspect ratio is 800 / 1. The translation set just before must
    // be gone as well.
    OGL->Resize(W, 0);
    EXPECT_EQ(OGL->Height, 1);
    EXPECT_EQ(OGL->ProjMatrix, CreatePerspectiveMatrix(45, float(W), 0.1f, 40000));
    EXPECT_EQ(OGL->ModelMatrix, IdentityHmgMatrix);
    GLint vp[4];
    // The viewport is given as x, y, width and height, so entries 2 and 3 are the size. It has to
    // follow the corrected height and not the 0 that was passed.
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], W);
    EXPECT_EQ(vp[3], 1);

    // A width of 0 would make the aspect ratio 0, and the projection divides by it; every element
    // must stay finite all the same.
    OGL->Resize(0, H);  // minimised: the frustum stays finite
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite((&OGL->ProjMatrix[0][0])[i]));

    // Puts the shared context back to the window's size, which the tests after this one count on.
    ResizeOGL(W, H);
    EXPECT_EQ(OGL->Width, W);
    EXPECT_EQ(OGL->Height, H);
}

TEST_F(RenderingContext, BrokenShaderShowsTheErrorAndTheProgramGoesOn)
{
    testsupport::ScratchDir dir;
    WriteFile(dir / "bad.vglsl", GoodVS);
    // The vertex shader compiles and only this one fails, through an undeclared name, so the
    // report must name one stage and not the other.
    WriteFile(dir / "bad.fglsl", "#version 130\nvoid main() { gl_FragColor = undefined_thing; }\n");

    // The error message goes to stderr. It is captured around the load alone, so output from
    // elsewhere does not disturb the comparison.
    testing::internal::CaptureStderr();
    auto program = std::make_unique<TGLSL_Program>(nullptr, nullptr);
    program->LoadFromFiles((dir / "bad").string());
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_NE(err.find("Shader Error: Program: "), std::string::npos) << err;
    // The shader parts are separated by lone carriage returns, in the form BuildLinkReport gives
    // them.
    EXPECT_NE(err.find("\rFS:\r"), std::string::npos) << err;
    EXPECT_EQ(err.find("VS:"), std::string::npos) << err;
    // A search from the back that may only start at position 0 is a test for a prefix.
    EXPECT_EQ(program->ErrorText.rfind("Program: ", 0), 0u);
    EXPECT_FALSE(program->FS->ErrorText.empty());
    EXPECT_TRUE(program->VS->ErrorText.empty());
    EXPECT_EQ(program->FS->FileName, (dir / "bad.fglsl").string());
    // -1 is GL's value for no such uniform, and GL ignores uploads to it. That is what makes
    // UploadMatrices on this program harmless.
    EXPECT_EQ(program->ModelMatrixLoc, -1);
    EXPECT_EQ(program->ProjMatrixLoc, -1);

    // Using it and uploading to it is harmless, and 2D drawing still works afterwards.
    program->Use();
    program->UploadMatrices();
    // Using a program that did not link raises a GL error. It is fetched here so that it is not
    // mistaken for one of a later call.
    glGetError();
    // Begin2D has to bring back the quad's own program after the failed one.
    OGL->Begin2D(0, 0);
    glBindTexture(GL_TEXTURE_2D, OGL->WhiteTexture);
    OGL->DrawQuad(10, 10, 20, 20, 0, 0, 1, 1);
    OGL->End2D();
    EXPECT_TRUE(Near(PixelAt(ReadFrame(), 15, 15), {255, 255, 255, 255}));
}

TEST_F(RenderingContext, MissingShaderFilesAreOneLineEach)
{
    testsupport::ScratchDir dir;
    WriteFile(dir / "only.vglsl", GoodVS);
    // A folder with the name of a shader file exists but cannot be read as one, so it needs a
    // different reason from a missing file.
    fs::create_directories(dir / "folder.fglsl");
    WriteFile(dir / "folder.vglsl", GoodVS);
    // Builds the exact line expected for one file. The whole captured text is compared with it, so
    // an extra compiler or linker message would fail the test too.
    const auto line = [&dir](const std::string& file, const std::string& reason) {
        return "sskvs3: could not load the shader \"" + (dir / file).string() + "\" (" + reason + ")\n";
    };
    // One missing stage gives one line and two give two, with the vertex shader first. Even when
    // one file is readable the program ends up with the same error text.
    const struct {
        const char* Base;
        std::string Lines;
    } cases[] = {
        {"only", line("only.fglsl", "No such file or directory")},
        {"none", line("none.vglsl", "No such file or directory") +
                     line("none.fglsl", "No such file or directory")},
        {"folder", line("folder.fglsl", "Is a directory")},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        TGLSL_Program program(nullptr, nullptr);
        program.LoadFromFiles((dir / c.Base).string());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.Lines) << c.Base;
        EXPECT_EQ(program.ErrorText, "Shaders do not exist") << c.Base;
        EXPECT_EQ(program.ModelMatrixLoc, -1);
    }
}

TEST_F(RenderingContext, ShaderBasesWithExtensionsAndDottedFolders)
{
    testsupport::ScratchDir dir;
    WriteFile(dir / "v1.2" / "prog.vglsl", GoodVS);
    WriteFile(dir / "v1.2" / "prog.fglsl", GoodFS);
    // The dot in v1.2 belongs to the folder and must survive, while .xyz and .vglsl are cut off
    // before the shader endings are added. All three bases therefore lead to the same pair of
    // files.
    for (const std::string base : {"v1.2/prog", "v1.2/prog.xyz", "v1.2/prog.vglsl"}) {
        TGLSL_Program program(nullptr, nullptr);
        program.LoadFromFiles((dir / base).string());
        EXPECT_EQ(program.ErrorText, "") << base;
        EXPECT_GT(program.ModelMatrixLoc, -1) << base;
        EXPECT_GT(program.ProjMatrixLoc, -1) << base;
        EXPECT_EQ(program.VS->FileName, (dir / "v1.2/prog.vglsl").string());
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        // The sampler test depends on this: it sets uniforms straight after loading, without
        // calling Use.
        EXPECT_EQ(current, program.ProgramID) << "a linked program is left current";
    }
}

TEST_F(RenderingContext, SamplersFollowTheTextureCoordinateBits)
{
    struct Case {
        const char* Samplers;  // sampler declarations of the fragment shader
        TVertexLayout Mask;
        GLint Tex0, Tex1;      // expected units: 7 untouched, -2 no such uniform
    };
    // Samplers are given units in order of the texture bits that are set, so vlT1 with vlT3 fills
    // units 0 and 1, and vlT4 alone feeds tex0. tex1 keeps unit 1 even when tex0 does not exist.
    // Bits above the low byte, such as 0x1E00, do not count.
    const Case cases[] = {
        {"uniform sampler2D tex0; uniform sampler2D tex1;", vlT1 | vlT3, 0, 1},
        {"uniform sampler2D tex1;", vlT1 | vlT3, -2, 1},
        {"uniform sampler2D tex0; uniform sampler2D tex1;", vlV | vlT4, 0, 7},
        {"uniform sampler2D tex0; uniform sampler2D tex1;", vlV | vlC4 | 0x1E00, 7, 7},
        {"uniform sampler2D tex0; uniform sampler2D tex1;", 0x1E, 0, 1},
    };
    for (const Case& c : cases) {
        testsupport::ScratchDir dir;
        // The shader body uses exactly the samplers it declares: naming a missing one would not
        // compile, and an unused one could be dropped by the linker.
        const std::string use = std::string(c.Samplers).find("tex0") != std::string::npos
                                    ? "texture(tex0, vec2(0.5)) + texture(tex1, vec2(0.5))"
                                    : "texture(tex1, vec2(0.5))";
        WriteFile(dir / "s.vglsl", GoodVS);
        WriteFile(dir / "s.fglsl", std::string("#version 130\n") + c.Samplers +
                                       "\nvoid main() { gl_FragColor = " + use + "; }\n");
        TGLSL_Program program(nullptr, nullptr);
        program.LoadFromFiles((dir / "s").string());
        ASSERT_EQ(program.ErrorText, "");
        // Start from values SetSamplers must overwrite.
        for (const char* name : {"tex0", "tex1"})
            if (GLint loc = glGetUniformLocation(program.ProgramID, name); loc > -1)
                glUniform1i(loc, 7);
        // The call under test: it must replace the 7 for the samplers that the mask covers and
        // leave the others alone.
        program.UseWithTextures(c.Mask);
        const GLint want[2] = {c.Tex0, c.Tex1};
        const char* names[2] = {"tex0", "tex1"};
        for (int i = 0; i < 2; ++i) {
            const GLint loc = glGetUniformLocation(program.ProgramID, names[i]);
            // -2 stands for a sampler the shader does not have. There is no value to read then, so
            // only the missing location is checked.
            if (want[i] == -2) {
                EXPECT_EQ(loc, -1);
                continue;
            }
            GLint value = -1;
            glGetUniformiv(program.ProgramID, loc, &value);
            EXPECT_EQ(value, want[i]) << c.Samplers << " mask " << c.Mask << " " << names[i];
        }
    }
}

TEST_F(RenderingContext, VertexBuffersDeclareTheLayoutToGL)
{
    const TVertexLayout masks[] = {3, 65, 0, 0xFF00, 0xFF, vlT2 | vlN};
    for (const TVertexLayout mask : masks) {
        // Room for four vertices, or four floats for masks without attributes, so the buffer is
        // never empty. Mask 3 gives 5 * 4 = 20 floats, or 80 bytes.
        std::vector<float> data(size_t(std::max(1, FloatsPerVertex(mask))) * 4, 0.0f);
        TOGL_VBO* vbo = CreateVBO(mask, int32_t(data.size() * 4), data.data(), GL_STATIC_DRAW);
        EXPECT_EQ(vbo->Format, mask);
        EXPECT_EQ(vbo->Size, int32_t(data.size() * 4));
        GLint bound = 0;
        // Creating the buffer leaves its vertex array and its buffer bound. The attribute queries
        // below rely on that, as they describe whichever vertex array is bound.
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
        EXPECT_EQ(GLuint(bound), vbo->VAO);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
        EXPECT_EQ(GLuint(bound), vbo->Buffer);
        GLint bufferSize = 0;
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bufferSize);
        EXPECT_EQ(bufferSize, vbo->Size);

        const auto attribs = VertexAttribs(mask);
        // Eight is the number of bits that can select an attribute. Indices beyond the layout's
        // own must be disabled, or drawing would read data that is not there.
        for (GLuint index = 0; index < 8; ++index) {
            GLint enabled = 0, size = 0, stride = 0, type = 0;
            void* pointer = nullptr;
            glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
            if (index >= attribs.size()) {
                EXPECT_EQ(enabled, 0) << "mask " << mask << " index " << index;
                continue;
            }
            glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
            glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
            glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
            glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
            EXPECT_EQ(enabled, 1);
            EXPECT_EQ(size, attribs[index].Floats);
            // The attributes are interleaved, so they share one stride, the size of a whole
            // vertex: 20 bytes for mask 3.
            EXPECT_EQ(stride, FloatsPerVertex(mask) * 4);
            EXPECT_EQ(type, GL_FLOAT);
            // With a buffer bound, GL treats the attribute pointer as a byte offset into it, hence
            // the comparison with a plain number.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer), uintptr_t(attribs[index].ByteOffset));
        }
        // CreateVBO hands over ownership, so the caller has to delete the object while the context
        // is current.
        delete vbo;
    }
}

TEST_F(RenderingContext, TheFiveShaderPairsLinkWithTheirUniforms)
{
    struct Case {
        const char* Base;
        std::vector<const char*> Uniforms;
        // The position in this list is the attribute index the shader must use. VertexAttribs
        // numbers attributes in the same way, so c4 takes index 1 in gradient just as t1 does in
        // the other programs.
        std::vector<const char*> Inputs;  // attribute names at indices 0, 1
    };
    const Case cases[] = {
        {"quad", {"QS", "TO", "col"}, {"v", "t1"}},
        {"cube", {"ID", "RowSize", "col", "tex0"}, {"v", "t1"}},
        {"panorama", {"alpha"}, {"v", "t1"}},
        {"blur", {"alpha", "TCIN"}, {"v", "t1"}},
        {"gradient", {"QS"}, {"v", "c4"}},
    };
    // Built from the folder of the executable, so the test does not depend on the directory it is
    // started in.
    const std::string folder = QCoreApplication::applicationDirPath().toStdString() + "/shaders/";
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        TGLSL_Program program(nullptr, nullptr);
        program.LoadFromFiles(folder + c.Base);
        // Nothing at all may be printed, which covers both missing files and compiler messages.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.Base;
        ASSERT_EQ(program.ErrorText, "") << c.Base;
        EXPECT_GT(program.ModelMatrixLoc, -1) << c.Base;
        EXPECT_GT(program.ProjMatrixLoc, -1) << c.Base;
        // A location above -1 means that the linked program really uses the uniform, not merely
        // that the source declares it.
        for (const char* u : c.Uniforms)
            EXPECT_GT(glGetUniformLocation(program.ProgramID, u), -1) << c.Base << " " << u;
        for (size_t i = 0; i < c.Inputs.size(); ++i)
            EXPECT_EQ(glGetAttribLocation(program.ProgramID, c.Inputs[i]), GLint(i))
                << c.Base << " " << c.Inputs[i];
    }
}

TEST_F(RenderingContext, CubeProgramDrawsTheAtlasTileTintedAndMarksMissingTiles)
{
    // A 2 x 2 atlas (40 x 40 pixels): each tile one solid colour, its border another.
    const int size = 40;
    const RGBA tiles[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    std::vector<uint8_t> atlas(size * size * 4, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Tiles are numbered along the rows from the first row in memory: texel (25, 5) is in
            // tile 0 * 2 + 1 = 1, and (5, 25) in tile 2.
            const int tile = (y / 20) * 2 + x / 20;
            // Each tile is 20 texels wide with a border of 2, so its picture takes the 16 texels
            // from 2 to 17.
            const bool inner = x % 20 >= 2 && x % 20 < 18 && y % 20 >= 2 && y % 20 < 18;
            uint8_t* p = &atlas[(y * size + x) * 4];
            const RGBA c = inner ? tiles[tile] : RGBA{40, 40, 40, 255};
            p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = uint8_t(c.a);
        }
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    SetTexParams(GL_TEXTURE_2D, GL_REPEAT, GL_REPEAT, GL_NEAREST, GL_NEAREST, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, atlas.data());

    TGLSL_Program cube(nullptr, nullptr);
    cube.LoadFromFiles(QCoreApplication::applicationDirPath().toStdString() + "/shaders/cube");
    ASSERT_EQ(cube.ErrorText, "");
    cube.UseWithTextures(vlV | vlT1);
    // The number of tiles in one row of the atlas, which the shader needs to turn an ID into a
    // position. It stays set in the program through all the cases.
    glUniform1i(glGetUniformLocation(cube.ProgramID, "RowSize"), 2);

    // One face in 2D covering 64 x 64 pixels, clockwise on screen.
    const float face[] = {0, 0, 0, 0, 0, 0, 64, 0, 0, 1, 64, 64, 0, 1, 1, 64, 0, 0, 1, 0};
    TOGL_VBO vbo(vlV | vlT1, sizeof face, face, GL_STATIC_DRAW);

    struct Case {
        int ID;
        float R, G, B;
        RGBA Centre, NearCorner;  // at (32, 32) and at (1, 1)
    };
    // The tint multiplies the texel: yellow times (1, 0, 1) is red, while halving red leaves green
    // as it is. The atlas holds tiles 0 to 3, so -1 and 4 lie just outside it on either side.
    const Case cases[] = {
        {0, 1, 1, 1, tiles[0], tiles[0]},
        {3, 1, 1, 1, tiles[3], tiles[3]},
        {1, 0.5f, 1, 1, {0, 255, 0, 255}, {0, 255, 0, 255}},
        {3, 1, 0, 1, {255, 0, 0, 255}, {255, 0, 0, 255}},
        {-1, 1, 1, 1, {0, 0, 0, 255}, {0, 0, 0, 255}},
        {4, 1, 1, 1, {0, 0, 0, 255}, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        OGL->Clear();
        OGL->SetOrtho(0, 0);
        glBindTexture(GL_TEXTURE_2D, tex);
        // Has to come before the uploads and glUniform calls, which act on the program that is
        // current.
        cube.Use();
        vbo.Bind();
        // Follows SetOrtho, because it sends the matrices as they are at this moment.
        cube.UploadMatrices();
        glUniform1i(glGetUniformLocation(cube.ProgramID, "ID"), c.ID);
        glUniform3f(glGetUniformLocation(cube.ProgramID, "col"), c.R, c.G, c.B);
        glDrawArrays(GL_POLYGON, 0, 4);
        // Leaves 2D mode again, so that the next round starts from the normal projection.
        OGL->RestorePerspective();
        const auto px = ReadFrame();
        // One pixel from the corner must already show the tile's own colour. If the face were
        // stretched over all 20 texels, this pixel would fall in the grey border.
        EXPECT_TRUE(Near(PixelAt(px, 1, 1), c.NearCorner)) << c.ID << " " << Str(PixelAt(px, 1, 1));
        EXPECT_TRUE(Near(PixelAt(px, 62, 62), c.Centre)) << c.ID << " " << Str(PixelAt(px, 62, 62));
        // A negative ID gives a pattern of black and magenta: the lower left and upper right
        // probes are black, and the two from the other quarters are magenta.
        if (c.ID < 0) {
            EXPECT_TRUE(Near(PixelAt(px, 10, 50), {255, 0, 255, 255})) << Str(PixelAt(px, 10, 50));
            EXPECT_TRUE(Near(PixelAt(px, 50, 10), {255, 0, 255, 255}));
        }
    }
    glDeleteTextures(1, &tex);
    // Binds the quad's program and buffer again before cube and vbo are destroyed at the end of
    // the test.
    OGL->BindQuad();
}

TEST_F(RenderingContext, GradientProgramSpansTheWindowWithVertexColours)
{
    TGLSL_Program gradient(nullptr, nullptr);
    gradient.LoadFromFiles(QCoreApplication::applicationDirPath().toStdString() + "/shaders/gradient");
    ASSERT_EQ(gradient.ErrorText, "");
    // Seven floats per vertex, a position and an RGBA colour. The two upper corners are white and
    // the two lower ones black, on a square of size 1.
    const float data[] = {0, 1, 0, 1, 1, 1, 1,   1, 1, 0, 1, 1, 1, 1,
                          1, 0, 0, 0, 0, 0, 1,   0, 0, 0, 0, 0, 0, 1};
    // There is no Bind call before the draw below: the new buffer is still bound from its
    // construction.
    TOGL_VBO vbo(vlV | vlC4, sizeof data, data, GL_STATIC_DRAW);
    OGL->Clear();
    OGL->SetOrtho(0, 0);
    gradient.Use();
    gradient.UploadMatrices();
    // Origin and size of the target rectangle: the shader stretches the unit square over the whole
    // window.
    glUniform4f(glGetUniformLocation(gradient.ProgramID, "QS"), 0, 0, W, H);
    glDrawArrays(GL_POLYGON, 0, 4);
    OGL->RestorePerspective();
    const auto px = ReadFrame();
    // The probes are the top row, the bottom row and the middle. At y = 300 the pixel centre gives
    // 300.5 / 600 * 255, which is close to 128.
    EXPECT_TRUE(Near(PixelAt(px, 400, H - 1), {255, 255, 255, 255}, 3)) << Str(PixelAt(px, 400, H - 1));
    EXPECT_TRUE(Near(PixelAt(px, 400, 0), {0, 0, 0, 255}, 3)) << Str(PixelAt(px, 400, 0));
    EXPECT_TRUE(Near(PixelAt(px, 10, H / 2), {128, 128, 128, 255}, 3)) << Str(PixelAt(px, 10, H / 2));
    OGL->BindQuad();
}

TEST_F(RenderingContext, MultisampleRequestFallsBackOrFindsAFormat)
{
    // Starting from 16, halving can only end at 16, 8, 4 or 2, or at -1. Which of them depends on
    // the driver, so all are accepted.
    const int found = FindMultisamplePixelFormat(16);
    EXPECT_TRUE(found == -1 || found == 16 || found == 8 || found == 4 || found == 2) << found;

    // A window of its own is needed, as the shared one already has a format without multisampling.
    TOGL_Window window(0, 64, 64, nullptr, "", 0, WS_POPUP | WS_VISIBLE, 0, 0);
    ASSERT_TRUE(window.Created);
    {
        // The inner block ends the context's life before that of its window, so the check after it
        // sees the state once the context is destroyed.
        TOGL ogl(0.1, 100, 45);
        TPixelFormatDescriptor pfd;
        FillPixelFormatDescriptor(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER, 32,
                                  16, 0, pfd);
        ogl.Init(window.Handle, pfd, 64, 64, 16);
        // The flag must agree with the separate search, so that a failed search leads to an
        // ordinary context and not to an error.
        EXPECT_EQ(ogl.Multisample, found > -1);
        if (ogl.Multisample) {
            // The context may have fewer samples than were asked for, but at least 2, or it would
            // not be multisampled at all.
            EXPECT_GE(GetGLInteger(GL_SAMPLES), 2);
            EXPECT_LE(GetGLInteger(GL_SAMPLES), found);
        }
        ogl.Clear();
        std::vector<uint8_t> px(4);
        glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        // Alpha is replaced by 255, so only the three colour channels are compared.
        EXPECT_TRUE(Near({px[0], px[1], px[2], 255}, ClearColour));
    }
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr) << "the context is released";
}

TEST_F(RenderingContext, InitOnAWindowThatDoesNotExistThrows)
{
    TOGL ogl(0.1, 100, 45);
    TPixelFormatDescriptor pfd;
    FillPixelFormatDescriptor(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER, 32, 16, 0,
                              pfd);
    // Handle 0 and an id that belongs to no window must both throw, and the object must still say
    // afterwards that it is not ready.
    EXPECT_THROW(ogl.Init(0, pfd, 10, 10, 0), Exception);
    EXPECT_THROW(ogl.Init(0x7FFFFFF0u, pfd, 10, 10, 0), Exception);
    EXPECT_FALSE(ogl.IsReady());
}

// Another client's window, as the system's preview gets its parent.
class ForeignParent {
public:
    // Opens a second connection to the display, which makes this a separate client in the eyes of
    // the X server although it is the same process.
    ForeignParent() : FC(xcb_connect(nullptr, nullptr))
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FC)).data;
        Id = xcb_generate_id(FC);
        xcb_create_window(FC, XCB_COPY_FROM_PARENT, Id, screen->root, 0, 0, 64, 48, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(FC, Id);
        // The window must exist on the server before its id is used over the other connection,
        // since requests on two connections have no fixed order.
        Sync();
    }
    // Closing the connection also makes the server destroy the window if it is still there, so
    // Destroy is optional.
    ~ForeignParent() { xcb_disconnect(FC); }
    ForeignParent(const ForeignParent&) = delete;
    ForeignParent& operator=(const ForeignParent&) = delete;
    // Destroyed by its owner, as when a settings tool moves on to the next entry.
    void Destroy()
    {
        // The server destroys all subwindows along with it, including those that other clients
        // created inside.
        xcb_destroy_window(FC, Id);
        Sync();
    }

    xcb_window_t Id = 0;

private:
    // Asks for a reply that nobody needs. The server handles the requests of one connection in
    // order, so once the answer is here, all earlier ones are done. The reply is allocated by xcb
    // and has to be freed.
    void Sync() { std::free(xcb_get_input_focus_reply(FC, xcb_get_input_focus(FC), nullptr)); }
    xcb_connection_t* FC;
};

// The parent goes, and our child window in it: the software driver would make buffers
// of no size for the child and draw past them, so a context is not made current on it,
// and TakeWindowSize tells that nothing may be drawn.
TEST_F(RenderingContext, AChildWindowGoneWithItsParentIsNeverDrawnInto)
{
    TPixelFormatDescriptor pfd;
    FillPixelFormatDescriptor(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER, 32, 16, 0,
                              pfd);
    {
        SCOPED_TRACE("gone after the start-up");
        ForeignParent parent;
        // Declared after the parent and before the context, so that destruction runs the other way
        // round: context, child, parent.
        TOGL_Window child(parent.Id, 64, 48, nullptr, "", 0, WS_CHILD | WS_VISIBLE, 0, 0);
        ASSERT_TRUE(child.Created);
        TOGL ogl(0.1, 100, 45);
        ogl.Init(child.Handle, pfd, 64, 48, 0);
        // True while the window lives. The same call must turn false after Destroy, so callers
        // have to ask before they draw.
        ASSERT_TRUE(ogl.TakeWindowSize());
        ogl.Clear();
        std::vector<uint8_t> px(4, 0);
        glReadPixels(32, 24, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        EXPECT_TRUE(Near({px[0], px[1], px[2], 255}, ClearColour));
        parent.Destroy();
        EXPECT_FALSE(ogl.TakeWindowSize());
    }
    {
        SCOPED_TRACE("gone before the context is made");
        ForeignParent parent;
        TOGL_Window child(parent.Id, 64, 48, nullptr, "", 0, WS_CHILD | WS_VISIBLE, 0, 0);
        ASSERT_TRUE(child.Created);
        parent.Destroy();
        TOGL ogl(0.1, 100, 45);
        // Here the handle was valid once but its window is gone already, so Init has to notice
        // that by itself and throw.
        EXPECT_THROW(ogl.Init(child.Handle, pfd, 64, 48, 0), Exception);
        EXPECT_FALSE(ogl.IsReady());
        EXPECT_NE(QOpenGLContext::currentContext(), ogl.RC);
    }
    // The blocks above leave the shared context not current, so it is taken back for whatever runs
    // next.
    OGL->RC->makeCurrent(OGL->DC);
}

}  // namespace

namespace {

// Freeing a second context, with its window alive or already gone, while the first one
// is current: the second deletes its own objects and never the first one's.
TEST_F(RenderingContext, FreeingAnotherContextLeavesThisOnesObjects)
{
    // Covers both orders of destruction, since a context whose window is gone may have nothing
    // left to be made current on.
    for (const bool windowFirst : {false, true}) {
        SCOPED_TRACE(windowFirst ? "window destroyed first" : "window alive");
        auto window = std::make_unique<TOGL_Window>(0, 32, 32, nullptr, "", 0, WS_POPUP, 0, 0);
        ASSERT_TRUE(window->Created);
        auto other = std::make_unique<TOGL>(0.1, 100, 45);
        TPixelFormatDescriptor pfd;
        FillPixelFormatDescriptor(PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER, 32,
                                  16, 0, pfd);
        other->Init(window->Handle, pfd, 32, 32, 0);
        // Gives the other context a program and a buffer too, so that there is more to free than
        // the white texture.
        other->InitQuad();
        ASSERT_EQ(other->QuadProgram->ErrorText, "");

        OGL->RC->makeCurrent(OGL->DC);
        // The names the other context used, made to exist here too.
        std::vector<GLuint> ours;
        // Each context numbers its objects separately, so equal numbers can mean different
        // textures. Generating names until they reach that of the other white texture makes sure
        // that a deletion in the wrong context would hit one of ours.
        while (ours.empty() || ours.back() < other->WhiteTexture) {
            GLuint t = 0;
            glGenTextures(1, &t);
            // A generated name becomes a texture only when it is first bound; without this
            // glIsTexture would be false from the start.
            glBindTexture(GL_TEXTURE_2D, t);
            ours.push_back(t);
        }
        const GLuint program = OGL->QuadProgram->ProgramID;
        if (windowFirst)
            window.reset();
        // Happens while the shared context is current, which is the situation under test.
        other.reset();
        // Does nothing when the window went first; otherwise the window goes now, after its
        // context.
        window.reset();

        // Freeing the other context may have changed which one is current, and the queries below
        // have to ask this one.
        OGL->RC->makeCurrent(OGL->DC);
        EXPECT_TRUE(glIsTexture(OGL->WhiteTexture));
        for (GLuint t : ours)
            EXPECT_TRUE(glIsTexture(t)) << t;
        EXPECT_TRUE(glIsProgram(program));
        glDeleteTextures(GLsizei(ours.size()), ours.data());
    }
    OGL->BindQuad();
}

}  // namespace

namespace {

TEST_F(RenderingContext, PanoramaAndBlurWeighTheTexelByAlphaAndBlurShiftsIt)
{
    // Two texels across: red on the left, green on the right.
    const uint8_t texels[] = {255, 0, 0, 0, 255, 0};
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    SetTexParams(GL_TEXTURE_2D, GL_REPEAT, GL_REPEAT, GL_NEAREST, GL_NEAREST, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    // A square of size 1 with the same layout and clockwise order as the cube face. The model
    // matrix brings it to its size in pixels.
    const float square[] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0};
    TOGL_VBO vbo(vlV | vlT1, sizeof square, square, GL_STATIC_DRAW);
    const std::string folder = QCoreApplication::applicationDirPath().toStdString() + "/shaders/";

    struct Case {
        const char* Base;
        // TCIN is a shift of the texture coordinate. A program without that uniform ignores the
        // value.
        float Alpha, TCIN;
        RGBA Left, Right;  // at x 16 and 48 of the 64-pixel square
    };
    // Half the texel plus half the clear colour: for red 127.5 + 77.5 = 205, 73.5 and 103, and for
    // green 77.5, 127.5 + 73.5 = 201 and 103.
    const RGBA halfRed{205, 74, 103, 255}, halfGreen{78, 201, 103, 255};
    // A shift of 0.5 is one of the two texels, so red and green change places. With repeating,
    // -0.5 has the same effect, which the last case combines with half alpha.
    const Case cases[] = {
        {"panorama", 1, 0, {255, 0, 0, 255}, {0, 255, 0, 255}},
        {"panorama", 0.5f, 0, halfRed, halfGreen},
        {"blur", 1, 0, {255, 0, 0, 255}, {0, 255, 0, 255}},
        {"blur", 1, 0.5f, {0, 255, 0, 255}, {255, 0, 0, 255}},
        {"blur", 0.5f, -0.5f, halfGreen, halfRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Base) + " " + std::to_string(c.Alpha) + " " + std::to_string(c.TCIN));
        TGLSL_Program program(nullptr, nullptr);
        program.LoadFromFiles(folder + c.Base);
        ASSERT_EQ(program.ErrorText, "");
        OGL->Clear();
        OGL->SetOrtho(0, 0);
        // Comes after SetOrtho and before UploadMatrices: it turns the unit square into 64 x 64
        // pixels, and a later change would not reach the shader.
        OGL->Scale(64, 64, 1);
        // The alpha a shader returns has no effect on the colour until blending is on.
        glEnable(GL_BLEND);
        glBindTexture(GL_TEXTURE_2D, tex);
        program.Use();
        vbo.Bind();
        program.UploadMatrices();
        glUniform1f(glGetUniformLocation(program.ProgramID, "alpha"), c.Alpha);
        // The panorama program has no such uniform, so the shift is set just where a location is
        // found.
        if (GLint loc = glGetUniformLocation(program.ProgramID, "TCIN"); loc > -1)
            glUniform1f(loc, c.TCIN);
        glDrawArrays(GL_POLYGON, 0, 4);
        glDisable(GL_BLEND);
        OGL->RestorePerspective();
        const auto px = ReadFrame();
        // x = 16 and x = 48 are the middles of the two texels, each of which is 32 pixels wide.
        EXPECT_TRUE(Near(PixelAt(px, 16, 32), c.Left, 3)) << Str(PixelAt(px, 16, 32));
        EXPECT_TRUE(Near(PixelAt(px, 48, 32), c.Right, 3)) << Str(PixelAt(px, 48, 32));
    }
    glDeleteTextures(1, &tex);
    // The vertex buffer dies at the end of the test, so the quad is bound in its place first.
    OGL->BindQuad();
}

}  // namespace
