// The frame and the scene manager's drawing on a real GL context under Xvfb: the render
// states a scene sees, and backgrounds read back pixel by pixel.
#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <zip.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QOpenGLContext>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/KVS3_FileSystem.h"
#include "foundation/CommonOID.h"
#include "foundation/KVS3_GlobalVars.h"
#include "scene/KVS3_Font.h"
#include "scene/KVS3_Renderer.h"
#include "support/GLTestWindow.h"
#include "support/TestSupport.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Timer.h"
#include "z8/Z8_Window.h"

namespace fs = std::filesystem;

namespace {

// Draws scenes and backgrounds into a 160 by 120 GL window and checks the render states and the
// pixels that come out. One window serves the whole suite, while each test builds a new manager
// with a probe scene selected by class name and afterwards puts back the globals it changed. The
// state tests render whole frames and compare what the probe recorded while drawing with what GL
// reports afterwards. The background tests give the probe a background index, draw without
// presenting and sample pixels, mostly against a four-colour picture that shows up a wrong
// orientation, stretch or tile size.
constexpr int W = 160;
constexpr int H = 120;

using testsupport::Near;
using testsupport::PixelAt;
using testsupport::RGB;
using testsupport::Str;

// A picture in four quadrants: bottom-left red, bottom-right green, top-left blue,
// top-right white, as PNG bytes.
QByteArray QuadrantPng(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Window coordinates in the pixel checks count from the bottom, so the upper half here
            // must turn up at large y. With size 16, image pixel (0, 15) is red and lands at
            // window (0, 0).
            const bool top = y < size / 2;  // QImage rows run top down
            const bool right = x >= size / 2;
            const QRgb c = top ? (right ? qRgb(255, 255, 255) : qRgb(0, 0, 255))
                               : (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0));
            image.setPixel(x, y, c);
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The fatal assertions need a function that returns void, and they leave only this function: the
// calling test runs on after a failure here.
void WriteZip(const fs::path& file, const std::string& name, const QByteArray& data)
{
    int error = 0;
    zip_t* zip = zip_open(file.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    // The last argument 0 leaves the bytes with the caller. libzip reads them at zip_close, so
    // data has to stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(zip, data.constData(), data.size(), 0);
    ASSERT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(zip), 0);
}

// Records the render states in force while it draws.
class StateProbe : public TKVS3_BasicRenderer {
public:
    explicit StateProbe(const char* AClassName) : TKVS3_BasicRenderer(AClassName) {}
    void Init() override
    {
        ++Inits;
        TKVS3_BasicRenderer::Init();
    }
    void Draw() override
    {
        // The base call comes first because it initialises the scene on its first draw; the states
        // below are then the ones a scene would really draw with.
        TKVS3_BasicRenderer::Draw();
        AlphaTest = glIsEnabled(GL_ALPHA_TEST);
        Blend = glIsEnabled(GL_BLEND);
        Coverage = glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE);
        Multisample = glIsEnabled(GL_MULTISAMPLE);
        Cull = glIsEnabled(GL_CULL_FACE);
        glGetIntegerv(GL_ALPHA_TEST_FUNC, &AlphaFunc);
        glGetFloatv(GL_ALPHA_TEST_REF, &AlphaRef);
        ++Draws;
    }
    // The states are those of the latest draw, overwritten each time, while the two counters add
    // up over the probe's life.
    bool AlphaTest = false, Blend = false, Coverage = false, Multisample = false, Cull = false;
    GLint AlphaFunc = 0;
    GLfloat AlphaRef = 0;
    int Inits = 0;
    int Draws = 0;
};

class ManagerDrawing : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Window = testsupport::OpenGLTestWindow(W, H, 20, 20);
        ASSERT_NE(Window, nullptr);
    }

    static void TearDownTestSuite() { testsupport::CloseGLTestWindow(Window); }

    void SetUp() override
    {
        ASSERT_TRUE(testsupport::MakeGLTestCurrent(W, H));
        // Turned off here so that the first test starts from the same state as later ones, which
        // follow a TearDown that disables it.
        glDisable(GL_MULTISAMPLE);  // on by default in GL
        FOldCacheDir = ProgramCacheDir;
        ProgramCacheDir = (FScratch / "cache").string() + "/";
        FOldMultisample = OGL->Multisample;
        FOldSemi = GFX_SEMITRANSPARENT;
        Init_CommonOID();
        Renderer = std::make_unique<TKVS3_Renderer>();
        // Created after the manager, because a scene built while there is none registers no
        // settings. The fixture never deletes it: AddMode hands it over and Probe is only used to
        // look at its fields.
        Probe = new StateProbe("TStateProbe");
        Renderer->AddMode(Probe);
        // With random switching off, the probe stays the selected scene. The name must be set
        // before FindCurrentMode, which selects the scene by it.
        Renderer->FRandom = 0;
        Renderer->FCurrentModeStr = "TStateProbe";
        Renderer->FindCurrentMode();
    }

    void TearDown() override
    {
        // The graphics are released while the manager still exists and the context is still open;
        // only then may the manager go, and the common OID data after it.
        Renderer->Unload();
        Renderer.reset();
        Done_CommonOID();
        FileSystem.reset();
        OGL->Multisample = FOldMultisample;
        GFX_SEMITRANSPARENT = FOldSemi;
        ProgramCacheDir = FOldCacheDir;
        // The context outlives the test, so whatever a frame leaves enabled, such as face culling,
        // would otherwise reach the next test.
        for (GLenum cap : {GL_ALPHA_TEST, GL_BLEND, GL_SAMPLE_ALPHA_TO_COVERAGE, GL_MULTISAMPLE,
                           GL_CULL_FACE, GL_DEPTH_TEST})
            glDisable(cap);
    }

    // One frame of the manager without presenting it, so the back buffer can be read.
    RGB DrawAndRead(int x, int y)
    {
        // Draw is called directly, so the clearing is done here; pixels that no background covers
        // then read as the clear colour.
        OGL->Clear();
        Renderer->Draw();
        // Only one point is returned, but the buffer stays as drawn and callers go on sampling it
        // with PixelAt.
        return PixelAt(x, y);
    }

    static inline TOGL_Window* Window = nullptr;
    testsupport::ScratchDir FScratch;
    StateProbe* Probe = nullptr;
    std::string FOldCacheDir;
    bool FOldMultisample = false;
    bool FOldSemi = true;
};

struct StateCase {
    bool Multisample;
    bool SemiTransparent;
    bool Preview;
};

class FrameStates : public ManagerDrawing, public ::testing::WithParamInterface<StateCase> {};

TEST_P(FrameStates, ScenesSeeCoverageBlendingOrTheAlphaTestAndTheFrameUndoesIt)
{
    const StateCase c = GetParam();
    OGL->Multisample = c.Multisample;  // the flag the frame tests; GL accepts either way
    GFX_SEMITRANSPARENT = c.SemiTransparent;
    // The probe is scene 0 and the only one, so a preview draws the same scene by the other way of
    // choosing it, and the expected states stay the same.
    if (c.Preview)
        Renderer->PreviewMode = 0;
    // Both flags are needed. Multisampling without semitransparency still uses the alpha test with
    // blending off; with both on, coverage and blending replace the alpha test.
    const bool coverage = c.Multisample && c.SemiTransparent;

    // The second frame starts from what the first one left behind, so a state set only during
    // initialisation would show up here.
    for (int frame = 0; frame < 2; ++frame) {
        RenderFrame();
        EXPECT_EQ(Probe->AlphaTest, !coverage);
        EXPECT_EQ(Probe->Blend, coverage);
        EXPECT_EQ(Probe->Coverage, coverage);
        EXPECT_EQ(Probe->Multisample, c.Multisample);
        EXPECT_TRUE(Probe->Cull);
        // Function and reference value are kept apart from the enable flag in GL, so they are
        // expected even in the coverage cases, where the test itself is off.
        EXPECT_EQ(Probe->AlphaFunc, GL_GREATER);
        EXPECT_FLOAT_EQ(Probe->AlphaRef, 0.5f);

        // After the frame only face culling stays on.
        EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE));
        EXPECT_FALSE(glIsEnabled(GL_MULTISAMPLE));
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        // An error flag stays set until it is read, so one call at the end covers the whole frame.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // The manager and the scene were initialised once, on the first frame.
    EXPECT_TRUE(Renderer->Initialized);
    EXPECT_NE(Font, nullptr);
    EXPECT_NE(Renderer->CubeShader, nullptr);
    EXPECT_EQ(Probe->Inits, 1);
    EXPECT_EQ(Probe->Draws, 2);
}

INSTANTIATE_TEST_SUITE_P(Combinations, FrameStates,
                         ::testing::Values(StateCase{false, false, false},
                                           StateCase{false, true, false},
                                           StateCase{true, false, false},
                                           StateCase{true, true, false},
                                           StateCase{true, true, true},
                                           StateCase{false, true, true}));

TEST_F(ManagerDrawing, UnloadFreesTheGraphicsAndTheNextDrawInitialisesAgain)
{
    RenderFrame();
    ASSERT_EQ(Probe->Inits, 1);
    Renderer->Unload();
    EXPECT_FALSE(Renderer->Initialized);
    // The flag must fall on the scene as well as on the manager, or the next draw would skip the
    // scene's Init and its count would stay at 1.
    EXPECT_FALSE(Probe->Initialized);
    EXPECT_EQ(Renderer->CubeShader, nullptr);
    EXPECT_EQ(Font, nullptr);
    RenderFrame();
    EXPECT_TRUE(Renderer->Initialized);
    EXPECT_EQ(Probe->Inits, 2);
    EXPECT_NE(Renderer->CubeShader, nullptr);
    // GL answers -1 for a name the program does not have, so 0 or more means a usable location
    // after the second initialisation.
    EXPECT_GE(Renderer->IDLocation, 0);
    EXPECT_GE(Renderer->RowSizeLocation, 0);
    EXPECT_GE(Renderer->ColLocation, 0);
}

TEST_F(ManagerDrawing, TheBuiltInDirtIsTiledIn64PixelRepetitionsWithItsTint)
{
    const fs::path zip = FScratch / "game.jar";
    WriteZip(zip, "assets/kelvaro/textures/blocks/dirt.png", QuadrantPng(16));
    FileSystem = std::make_unique<TKVS3_Filesystem>();
    FileSystem->AddArchive(zip.string());
    ASSERT_EQ(FileSystem->ArchiveCount(), 1);
    Probe->FBackgroundID = 0;

    // 0.4 of red, green, blue and white; each quadrant of a tile is 32 pixels.
    const RGB red{102, 0, 0}, green{0, 102, 0}, blue{0, 0, 102}, white{102, 102, 102};
    struct Spot {
        int x, y;
        RGB c;
    };
    // The third tile starts at x 128, so x 144 is 16 pixels into it and red at y 16. The last
    // corner (159, 119) is 31 across and 55 up within its tile: left half, upper half, blue.
    const Spot spots[] = {
        {16, 16, red},  {48, 16, green},  {16, 48, blue},  {48, 48, white},
        {80, 16, red},  {112, 16, green}, {144, 16, red},  {80, 80, red},
        {112, 112, white}, {0, 0, red},   {159, 119, blue},
    };
    DrawAndRead(0, 0);
    for (const Spot& p : spots) {
        const RGB got = PixelAt(p.x, p.y);
        EXPECT_TRUE(Near(got, p.c)) << p.x << "," << p.y << " " << Str(got);
    }
    TKVS3_Background& dirt = Renderer->GetBackground(0);
    ASSERT_NE(dirt.Image, nullptr);
    EXPECT_EQ(dirt.TexID, static_cast<int32_t>(dirt.Image->TexName));

    // Freed textures load again on the next frame.
    Renderer->FreeBackgroundTextures();
    // -1 marks a background with no texture loaded; the record itself stays in the list, so the
    // reference is still good.
    EXPECT_EQ(dirt.TexID, -1);
    EXPECT_TRUE(Near(DrawAndRead(48, 16), green));
}

struct FillCase {
    const char* What;
    // The table uses 0 for a colour, 1 for a picture file, 2 for a block texture and 7 for an
    // unknown kind, which must act like 0.
    uint8_t Kind;
    bool Tiled;
    float R, G, B;
    bool UsePicture;  // the quadrant picture file as Path; otherwise a missing one
    // Probes at the four quadrant centres: bottom-left, bottom-right, top-left, top-right.
    RGB Expected[4];
};

class BackgroundFills : public ManagerDrawing, public ::testing::WithParamInterface<FillCase> {};

TEST_P(BackgroundFills, DrawnOverTheWholeWindow)
{
    const FillCase c = GetParam();
    const fs::path picture = FScratch / "picture.png";
    const QByteArray png = QuadrantPng(4);
    // Written for every case, even those that do not draw it: the unknown kind gets a valid path
    // and must still ignore it.
    testsupport::WriteBytes(picture, std::vector<uint8_t>(png.begin(), png.end()));

    TKVS3_Background& rec = Renderer->AddBackground();
    rec.Kind = c.Kind;
    rec.Tiled = c.Tiled;
    rec.R = c.R;
    rec.G = c.G;
    rec.B = c.B;
    rec.Path = c.UsePicture ? picture.string() : (FScratch / "missing.png").string();
    // The three built-ins take indices 0 to 2, so the record just added is number 3.
    Probe->FBackgroundID = 3;

    // The probes are (40, 30), (120, 30), (40, 90) and (120, 90), in the order of Expected. Each
    // falls between two picture pixels of the same colour, so filtering does not mix quadrants.
    const int xs[4] = {W / 4, 3 * W / 4, W / 4, 3 * W / 4};
    const int ys[4] = {H / 4, H / 4, 3 * H / 4, 3 * H / 4};
    DrawAndRead(0, 0);
    for (int i = 0; i < 4; ++i) {
        const RGB got = PixelAt(xs[i], ys[i]);
        EXPECT_TRUE(Near(got, c.Expected[i])) << c.What << " probe " << i << " " << Str(got);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

const RGB kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};
const RGB kGrey{128, 128, 128};

// The tint multiplies the picture channel by channel: under (0, 1, 0) red and blue turn black
// while green and white both come out green. With no picture the tint alone fills the window.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BackgroundFills,
    ::testing::Values(
        FillCase{"stretched picture", 1, false, 1, 1, 1, true, {kRed, kGreen, kBlue, kWhite}},
        FillCase{"tinted picture", 1, false, 0, 1, 0, true, {{0, 0, 0}, kGreen, {0, 0, 0}, kGreen}},
        FillCase{"missing picture: tint only, never tiled", 1, true, 0, 0, 1, false,
                 {kBlue, kBlue, kBlue, kBlue}},
        FillCase{"missing block texture", 2, true, 1, 0, 0, false, {kRed, kRed, kRed, kRed}},
        FillCase{"colour", 0, false, 0.5f, 0.5f, 0.5f, false, {kGrey, kGrey, kGrey, kGrey}},
        FillCase{"unknown kind is a colour fill", 7, true, 0, 1, 0, true,
                 {kGreen, kGreen, kGreen, kGreen}}));

TEST_F(ManagerDrawing, ABackgroundPastTheListIsSkippedAndTheSceneStillDraws)
{
    // Nothing else would survive: a fault here ends the program through the error log.
    Probe->FBackgroundID = 3;  // only the three built-ins exist
    GLfloat clear[4] = {};
    // The colour is asked from GL rather than assumed, then rounded to bytes: 0.5 becomes 127.5 +
    // 0.5, that is 128.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    const RGB cleared{int(clear[0] * 255 + 0.5f), int(clear[1] * 255 + 0.5f),
                      int(clear[2] * 255 + 0.5f)};
    EXPECT_TRUE(Near(DrawAndRead(W / 2, H / 2), cleared));
    EXPECT_EQ(Probe->Draws, 1);
    // Drawing must leave the stored index alone and not turn it into -1 or a built-in.
    EXPECT_EQ(Probe->FBackgroundID, 3);
}

TEST_F(ManagerDrawing, TheCaptureBackgroundWithoutACaptureIsItsTint)
{
    Probe->FBackgroundID = 2;  // "Screen Capture", tint white; no capture in this run
    EXPECT_TRUE(Near(DrawAndRead(W / 2, H / 2), kWhite));
}

}  // namespace
