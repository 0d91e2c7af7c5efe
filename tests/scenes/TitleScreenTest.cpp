// The title screen: its layout numbers as plain functions, its stored settings, and the
// real scene drawn under Xvfb on a generated game with the pixels read back.
#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLContext>
#include <QScreen>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "assets/KVS3_FileSystem.h"
#include "assets/KVS3_Image.h"
#include "assets/KVS3_Versions.h"
#include "foundation/CommonOID.h"
#include "foundation/KVS3_Dirs.h"
#include "foundation/KVS3_GlobalVars.h"
#include "scene/KVS3_Font.h"
#include "scene/KVS3_Renderer.h"
#include "scenes/KVS3_TitleScreen.h"
#include "support/GameFixture.h"
#include "support/PrivateDisplay.h"
#include "support/GLTestWindow.h"
#include "support/TestSupport.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Timer.h"
#include "z8/Z8_Window.h"

namespace fs = std::filesystem;
using TS = TKVS3_SM_TitleScreen;

namespace {

// A font over bare page sizes: every glyph 4 page pixels wide (an advance of 7 on a
// 256-pixel page), with optional wider letters.
std::unique_ptr<TKVS_Font_Glyph> MakeFont(int PageSize, char16_t Wide = 0, float WideWidth = 0)
{
    std::vector<std::unique_ptr<TKVS_Image>> Pages;
    Pages.push_back(std::make_unique<TKVS_Image>());
    Pages[0]->Width = PageSize;
    Pages[0]->Height = PageSize;
    std::vector<TKVS_Glyph> Glyphs(FontGlyphCount);
    if (Wide)
        Glyphs[Wide].Width = WideWidth;
    return std::make_unique<TKVS_Font_Glyph>(std::move(Pages), std::move(Glyphs));
}

std::string Repeat(const std::string& S, int N)
{
    std::string R;
    for (int i = 0; i < N; ++i)
        R += S;
    return R;
}

}  // namespace

// ---------------------------------------------------------------------------
// Plain functions

TEST(TitleScreenFunctions, RoundUpToIntTruncatesThenStepsUp)
{
    const struct {
        float X;
        int32_t Expected;
    } Cases[] = {{0.0f, 0},   {1.0f, 1},   {1.5f, 2},   {348.75f, 349}, {99.0f, 99},
                 {0.001f, 1}, {-1.5f, 0},  {-2.0f, -2}, {-0.25f, 1},    {77.5f, 78}};
    for (const auto& C : Cases)
        EXPECT_EQ(TS::RoundUpToInt(C.X), C.Expected) << C.X;
}

TEST(TitleScreenFunctions, PanoramaPicturesGoToTheirFaces)
{
    const uint8_t Expected[8][2] = {{0, 1}, {1, 3}, {2, 0}, {3, 2}, {4, 4}, {5, 5}, {6, 0}, {255, 0}};
    for (const auto& E : Expected)
        EXPECT_EQ(TS::PanoramaFaceSlot(E[0]), E[1]) << int(E[0]);
}

TEST(TitleScreenFunctions, BlurSquareIsAtMost256AndFitsTheWindow)
{
    const struct {
        int32_t W, H;
        uint16_t Expected;
    } Cases[] = {{800, 600, 256}, {152, 112, 112}, {100, 300, 100}, {1920, 1080, 256},
                 {256, 256, 256}, {0, 1, 1}};
    for (const auto& C : Cases)
        EXPECT_EQ(TS::BlurSizeFor(C.W, C.H), C.Expected) << C.W << "x" << C.H;
}

TEST(TitleScreenFunctions, PanoramaSwaysAndTurnsWithItsClock)
{
    EXPECT_FLOAT_EQ(TS::PanoramaTilt(0), 20.0f);
    // sin reaches 1 at clock 400/30 x pi/2: 45 degrees; -1 gives -5.
    const double Quarter = 400.0 / 30.0 * 1.5707963267948966;
    EXPECT_NEAR(TS::PanoramaTilt(Quarter), 45.0f, 1e-4);
    EXPECT_NEAR(TS::PanoramaTilt(3 * Quarter), -5.0f, 1e-4);
    const struct {
        double Clock;
        int32_t LeftRight;
        float Expected;
    } Turns[] = {{0, -1, 0}, {10, -1, -30}, {10, 1, 30}, {10, 0, 0}, {2.5, 1, 7.5}};
    for (const auto& T : Turns)
        EXPECT_FLOAT_EQ(TS::PanoramaTurn(T.Clock, T.LeftRight), T.Expected);
}

struct LayoutCase {
    int32_t W, H;
    float K;
    int32_t LeftWidth, RightWidth, LogoHeight, LogoX, LogoY;
    float SplashX, SplashY, SplashBaseSize;
};

class TitleLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TitleLayout, LogoAndSplashFollowTheWindowHeight)
{
    const LayoutCase& C = GetParam();
    const TKVS3_TitleLayout L = TS::Layout(C.W, C.H);
    EXPECT_FLOAT_EQ(L.K, C.K);
    EXPECT_EQ(L.LeftWidth, C.LeftWidth);
    EXPECT_EQ(L.RightWidth, C.RightWidth);
    EXPECT_EQ(L.LogoHeight, C.LogoHeight);
    EXPECT_EQ(L.LogoX, C.LogoX);
    EXPECT_EQ(L.LogoY, C.LogoY);
    EXPECT_FLOAT_EQ(L.SplashX, C.SplashX);
    EXPECT_FLOAT_EQ(L.SplashY, C.SplashY);
    EXPECT_FLOAT_EQ(L.SplashBaseSize, C.SplashBaseSize);
}

INSTANTIATE_TEST_SUITE_P(
    Heights, TitleLayout,
    ::testing::Values(
        // The pieces at their reference size: 155 and 119 wide, 44 high, LogoY 396.
        LayoutCase{640, 480, 0.5f, 155, 119, 44, 183, 396, 407.0f, 418.0f, 1.0f},
        LayoutCase{1920, 1080, 1.125f, 349, 268, 99, 652, 891, 1156.5f, 941.0f, 2.25f},
        LayoutCase{320, 240, 0.25f, 78, 60, 22, 91, 198, 204.0f, 209.0f, 0.5f},
        // An odd total width: both halves truncate.
        LayoutCase{641, 480, 0.5f, 155, 119, 44, 183, 396, 407.0f, 418.0f, 1.0f},
        // The system dialog's small preview.
        LayoutCase{152, 112, 0.11666667f, 37, 28, 11, 44, 93, 97.333336f, 99.0f, 0.23333333f}));

TEST(TitleScreenFunctions, StretchKeepsTheProportions)
{
    const struct {
        int32_t W, H;
        float V0, VS;
    } Cases[] = {{640, 480, 0.1484375f, 0.703125f},
                 {1920, 1080, 0.23632812f, 0.52734375f},
                 {480, 640, -0.125f, 1.25f},  // portrait: beyond the edges, where it repeats
                 {500, 500, 0.03125f, 0.9375f}};
    for (const auto& C : Cases) {
        const TKVS3_StretchRect R = TS::StretchRect(C.W, C.H);
        EXPECT_FLOAT_EQ(R.U0, 0.03125f);
        EXPECT_FLOAT_EQ(R.US, 0.9375f);
        EXPECT_FLOAT_EQ(R.V0, C.V0) << C.W << "x" << C.H;
        EXPECT_FLOAT_EQ(R.VS, C.VS) << C.W << "x" << C.H;
    }
}

TEST(TitleScreenFunctions, SplashNeverWiderThanTheReferenceLine)
{
    const auto Plain = MakeFont(256);
    const auto WideW = MakeFont(256, u'W', 25.0f);  // advance 28: 9 of them = the reference
    const auto Large = MakeFont(512);               // another page size: same proportions
    const struct {
        const TKVS_Font_Glyph* Font;
        std::string Text;
        float Expected;
    } Cases[] = {
        {Plain.get(), "", 1.0f},
        {Plain.get(), "This is a very long line to test the", 1.0f},
        {Plain.get(), Repeat("x", 36), 1.0f},
        {Plain.get(), Repeat("x", 40), 0.9f},
        {Plain.get(), Repeat("x", 72), 0.5f},
        // Measured in characters, not bytes: "\xc3\xa9" is one character.
        {Plain.get(), Repeat("x", 30) + Repeat("\xc3\xa9", 6), 1.0f},
        {Plain.get(), Repeat("\xc3\xa9", 72), 0.5f},
        {WideW.get(), Repeat("W", 9), 1.0f},
        {WideW.get(), Repeat("W", 18), 0.5f},
        {Large.get(), Repeat("x", 72), 0.5f},
    };
    for (const auto& C : Cases)
        EXPECT_FLOAT_EQ(TS::SplashFitScale(*C.Font, C.Text), C.Expected) << C.Text;
}

TEST(TitleScreenFunctions, LabelsSnapAboveSizeOneAndSitInTheCorners)
{
    const auto Plain = MakeFont(256);  // line 16, alphabet 182 at size 1
    const auto Large = MakeFont(512);  // line 16, alphabet 71.5 at size 1
    const struct {
        const TKVS_Font_Glyph* Font;
        int32_t W, H;
        float Size;
        int32_t LeftX, LeftY, RightX, RightY;
    } Cases[] = {
        {Plain.get(), 640, 480, 1.0f, 5, 5, 635, 4},
        {Plain.get(), 320, 240, 0.5f, 3, 3, 317, 2},  // below 1: not snapped
        {Plain.get(), 960, 720, 1.5f, 8, 8, 952, 6},
        // 2.25: line 36; then the alphabet's 409.5 pixels become 409.
        {Plain.get(), 1920, 1080, 409.0f / 182.0f, 12, 12, 1908, 9},
        // 2.1875: line 35 is odd and becomes 36, so the same as 1080.
        {Plain.get(), 1400, 1050, 409.0f / 182.0f, 12, 12, 1388, 9},
        // 2.0833: line 33.3 rounds up to 34.
        {Plain.get(), 1333, 1000, 386.0f / 182.0f, 11, 11, 1322, 9},
        {Large.get(), 1920, 1080, 160.0f / 71.0f, 12, 12, 1908, 10},
        {Large.get(), 960, 720, 107.0f / 71.0f, 8, 8, 952, 7},
    };
    for (const auto& C : Cases) {
        const float S = TS::LabelSize(*C.Font, C.H);
        EXPECT_NEAR(S, C.Size, 1e-5) << C.H;
        const TKVS3_TitleLabels L = TS::Labels(S, C.W);
        EXPECT_EQ(L.LeftX, C.LeftX) << C.H;
        EXPECT_EQ(L.LeftY, C.LeftY) << C.H;
        EXPECT_EQ(L.RightX, C.RightX) << C.H;
        EXPECT_EQ(L.RightY, C.RightY) << C.H;
    }
}

TEST(TitleScreenFunctions, FontWithoutWidthsKeepsThePlainLabelSize)
{
    std::vector<TKVS_Glyph> Glyphs(FontGlyphCount);
    std::vector<std::unique_ptr<TKVS_Image>> Pages;
    Pages.push_back(std::make_unique<TKVS_Image>());  // a page of size 0
    TKVS_Font_Glyph Empty(std::move(Pages), std::move(Glyphs));
    for (auto& G : Empty.FGlyphs)
        G.Width = -3.0f;  // advances of 0
    const float S = TS::LabelSize(Empty, 1080);
    EXPECT_TRUE(std::isfinite(S));
    EXPECT_GT(S, 0.0f);
}

// ---------------------------------------------------------------------------
// Stored settings

class TitleScreenSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!OIDManager)
            Init_CommonOID();
        Renderer = std::make_unique<TKVS3_Renderer>();
    }
    void TearDown() override { Renderer.reset(); }
    testsupport::ScratchDir Dir;
};

TEST_F(TitleScreenSettings, DefaultsAndRoundTripThroughTheSettingsFile)
{
    auto* Scene = new TKVS3_SM_TitleScreen();
    Renderer->AddMode(Scene);
    EXPECT_EQ(std::string(Scene->ClassName()), "TKVS3_SM_TitleScreen");
    EXPECT_EQ(Scene->Name, "Title Screen");
    EXPECT_EQ(Scene->FBackgroundID, -1);
    EXPECT_EQ(Scene->FSettingsPage, 0);
    EXPECT_EQ(Scene->FBlur, 2);
    EXPECT_EQ(Scene->FLeftRight, -1);
    EXPECT_FLOAT_EQ(Scene->FSplashChangeTime, 10.0f);
    EXPECT_EQ(Scene->SplashIndex, -1);

    const struct {
        const char* Key;
        int32_t Size;
    } Keys[] = {{"TKVS3_SM_TitleScreen_FBackgroundID", 4},
                {"TKVS3_SM_TitleScreen_FSplashChangeTime", 4},
                {"TKVS3_SM_TitleScreen_FBlur", 4},
                {"TKVS3_SM_TitleScreen_FLeftRight", 4}};
    for (const auto& K : Keys) {
        TOIDEntry Entry;
        ASSERT_TRUE(Renderer->Settings->Find(K.Key, Entry)) << K.Key;
        EXPECT_EQ(Entry.Size, K.Size) << K.Key;
    }

    Scene->FBlur = 16;
    Scene->FLeftRight = 1;
    Scene->FSplashChangeTime = 3.5f;
    const std::string File = (Dir / "ss.dat").string();
    Renderer->Settings->SaveToFile(File);
    Scene->FBlur = 0;
    Scene->FLeftRight = 0;
    Scene->FSplashChangeTime = 0;
    Renderer->Settings->LoadFromFile(File);
    EXPECT_EQ(Scene->FBlur, 16);
    EXPECT_EQ(Scene->FLeftRight, 1);
    EXPECT_FLOAT_EQ(Scene->FSplashChangeTime, 3.5f);

    // Every Reset brings the change time back to 10 seconds.
    Scene->Reset();
    EXPECT_FLOAT_EQ(Scene->FSplashChangeTime, 10.0f);
    EXPECT_EQ(Scene->FBlur, 16);
}

// ---------------------------------------------------------------------------
// The scene drawn for real

namespace {

constexpr int WinW = 640;
constexpr int WinH = 480;

struct Pixel {
    int R, G, B;
};

class Frame {
public:
    // The window's contents as the X server shows them, bottom row first like GL.
    void Read()
    {
        QCoreApplication::processEvents();
        const QImage Shot =
            QGuiApplication::primaryScreen()->grabWindow(OGL->DC->winId()).toImage().convertToFormat(
                QImage::Format_RGBA8888);
        ASSERT_EQ(Shot.width(), WinW);
        ASSERT_EQ(Shot.height(), WinH);
        FPixels.assign(size_t(WinW) * WinH * 4, 0);
        for (int Y = 0; Y < WinH; ++Y)
            std::memcpy(&FPixels[size_t(Y) * WinW * 4], Shot.constScanLine(WinH - 1 - Y),
                        size_t(WinW) * 4);
    }
    Pixel At(int X, int Y) const
    {
        const uint8_t* P = &FPixels[(size_t(Y) * WinW + X) * 4];
        return {P[0], P[1], P[2]};
    }
    // Pixels of the rectangle [X0, X1) x [Y0, Y1) for which Test holds.
    template <class F>
    int Count(int X0, int Y0, int X1, int Y1, F Test) const
    {
        int N = 0;
        for (int Y = std::max(Y0, 0); Y < std::min(Y1, WinH); ++Y)
            for (int X = std::max(X0, 0); X < std::min(X1, WinW); ++X)
                N += Test(At(X, Y)) ? 1 : 0;
        return N;
    }
    int DistinctColours() const
    {
        std::set<uint32_t> Seen;
        for (int Y = 0; Y < WinH; Y += 2)
            for (int X = 0; X < WinW; X += 2) {
                const Pixel P = At(X, Y);
                Seen.insert(uint32_t(P.R) << 16 | uint32_t(P.G) << 8 | uint32_t(P.B));
            }
        return int(Seen.size());
    }

private:
    std::vector<uint8_t> FPixels;
};

// Under the gradient nothing of the panorama gets brighter than 0.73 of full white near
// the bottom, nor darker than about half near the top, so pure white there is label
// text, pure yellow is the splash and near-black at the top is the logo's shadow.
bool White(Pixel P) { return P.R >= 250 && P.G >= 250 && P.B >= 250; }
bool Yellow(Pixel P) { return P.R >= 240 && P.G >= 240 && P.B <= 40; }
bool Dark(Pixel P) { return P.R <= 60 && P.G <= 60 && P.B <= 60; }

struct GameCase {
    const char* Name;
    std::vector<std::string> Args;
    bool Logo;
};

void PrintTo(const GameCase& C, std::ostream* Out) { *Out << C.Name; }

class TitleScreenDrawing : public ::testing::TestWithParam<GameCase> {
protected:
    static void SetUpTestSuite()
    {
        // A display of our own: the checks grab the window from the screen, where a
        // window of a test running beside this one must not cover it.
        testsupport::PrivateDisplay::Get();
        if (!OIDManager)
            Init_CommonOID();
        Window = testsupport::OpenGLTestWindow(WinW, WinH, 0, 0);
        ASSERT_NE(Window, nullptr);
    }

    static void TearDownTestSuite() { testsupport::CloseGLTestWindow(Window); }

    void SetUp() override
    {
        ASSERT_TRUE(testsupport::MakeGLTestCurrent());
        if (const char* Home = std::getenv("HOME"))
            FOldHome = Home;
        setenv("HOME", FHome.Str().c_str(), 1);
        testsupport::MakeGameInHome(FHome.Path(), GetParam().Args);
        Init_KVS3_Dirs();
        FOldCacheDir = ProgramCacheDir;
        ProgramCacheDir = FHome.Str() + "/cache/";
        CurrTexturePackIndex = 0;
        Versions = std::make_unique<TKVS3_Versions>(GetGameDir() + "versions/");
        Init_KVS3_FileSystem();
        FileSystem->Setup(GetGameDir(), false);
        ASSERT_GE(FileSystem->ArchiveCount(), 1);

        Renderer = std::make_unique<TKVS3_Renderer>();
        Scene = new TKVS3_SM_TitleScreen();
        Renderer->AddMode(Scene);
        Renderer->FRandom = 0;
        Renderer->FCurrentModeStr = "TKVS3_SM_TitleScreen";
        Renderer->Init();
        ASSERT_TRUE(Font);
    }

    void TearDown() override
    {
        if (Renderer) {
            Renderer->Unload();
            Renderer.reset();
        }
        Done_KVS3_FileSystem();
        Versions.reset();
        Done_KVS3_Dirs();
        ProgramCacheDir = FOldCacheDir;
        if (FOldHome)
            setenv("HOME", FOldHome->c_str(), 1);
    }

    void DrawFrames(int N)
    {
        for (int i = 0; i < N; ++i) {
            RenderFrame();
            QCoreApplication::processEvents();
        }
        glFinish();
    }

    static inline TOGL_Window* Window = nullptr;
    testsupport::ScratchDir FHome;
    std::optional<std::string> FOldHome;
    std::string FOldCacheDir;
    TKVS3_SM_TitleScreen* Scene = nullptr;  // owned by Renderer
};

TEST_P(TitleScreenDrawing, ShowsPanoramaLogoSplashAndLabels)
{
    DrawFrames(4);
    ASSERT_TRUE(Scene->Initialized);
    EXPECT_EQ(Scene->BlurSize, 256);
    Frame F;
    F.Read();

    // Not a single colour: the blurred panorama under its gradient.
    EXPECT_GT(F.DistinctColours(), 40);

    // The labels in the bottom corners, nothing white between them. At 480 pixels high
    // they are drawn at size 1: "Kelvaro 1.6.4" from (5, 5), "Do not distribute" ending
    // at x 635.
    const int LeftText = F.Count(0, 0, 140, 24, White);
    const int RightText = F.Count(WinW - 160, 0, WinW, 24, White);
    EXPECT_GT(LeftText, 20) << "no version label in the bottom-left corner";
    EXPECT_GT(RightText, 20) << "no label in the bottom-right corner";
    EXPECT_EQ(F.Count(240, 0, 400, 24, White), 0);
    EXPECT_EQ(F.Count(0, 40, WinW, 300, White), 0);

    // The logo: its dark letter shadows inside the logo's place, none beside it.
    const TKVS3_TitleLayout L = TS::Layout(WinW, WinH);
    const int InLogo = F.Count(L.LogoX, L.LogoY, L.LogoX + L.LeftWidth + L.RightWidth,
                               L.LogoY + L.LogoHeight, Dark);
    if (GetParam().Logo)
        EXPECT_GT(InLogo, 50);
    else
        EXPECT_EQ(InLogo, 0);
    EXPECT_EQ(F.Count(0, L.LogoY, L.LogoX - 4, WinH, Dark), 0);

    // The splash: yellow around the point 100 x k left of the logo's right end, only
    // when there is a splash text at all.
    const int Sx = int(L.SplashX), Sy = int(L.SplashY);
    const int Splash = F.Count(Sx - 120, Sy - 60, Sx + 120, Sy + 60, Yellow);
    if (Scene->SplashIndex != -1)
        EXPECT_GT(Splash, 30) << Scene->SplashText;
    else
        EXPECT_EQ(Splash, 0);
    EXPECT_EQ(F.Count(0, 0, WinW, L.LogoY - 80, Yellow), 0);
}

TEST_P(TitleScreenDrawing, LeavesTheFrameStateAsItFoundIt)
{
    DrawFrames(1);
    const bool OldMulti = OGL->Multisample;
    const bool OldSemi = GFX_SEMITRANSPARENT;
    // The states the frame procedure sets for each kind of context; the flags are only
    // states, so a context without samples can hold them too.
    const struct {
        bool Multi, Semi, Coverage;
    } Cases[] = {{false, false, false}, {false, true, false}, {true, false, false},
                 {true, true, true}};
    for (const auto& C : Cases) {
        OGL->Multisample = C.Multi;
        GFX_SEMITRANSPARENT = C.Semi;
        OGL->Clear();
        glAlphaFunc(GL_GREATER, 0.5f);
        auto Set = [](GLenum Cap, bool On) { On ? glEnable(Cap) : glDisable(Cap); };
        Set(GL_MULTISAMPLE, C.Multi);
        Set(GL_BLEND, C.Coverage);
        Set(GL_SAMPLE_ALPHA_TO_COVERAGE, C.Coverage);
        Set(GL_ALPHA_TEST, !C.Coverage);
        glEnable(GL_CULL_FACE);
        Scene->Draw();

        const std::string Where = std::string("multisample ") + (C.Multi ? "on" : "off") +
                                  ", semi-transparency " + (C.Semi ? "on" : "off");
        EXPECT_EQ(bool(glIsEnabled(GL_MULTISAMPLE)), C.Multi) << Where;
        EXPECT_EQ(bool(glIsEnabled(GL_BLEND)), C.Coverage) << Where;
        EXPECT_EQ(bool(glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE)), C.Coverage) << Where;
        EXPECT_EQ(bool(glIsEnabled(GL_ALPHA_TEST)), !C.Coverage) << Where;
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << Where;  // back to the perspective
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE)) << Where;
        GLboolean DepthWrites = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &DepthWrites);
        EXPECT_TRUE(DepthWrites) << Where;
        GLint Viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, Viewport);
        EXPECT_EQ(Viewport[2], WinW) << Where;
        EXPECT_EQ(Viewport[3], WinH) << Where;
    }
    OGL->Multisample = OldMulti;
    GFX_SEMITRANSPARENT = OldSemi;
    for (GLenum Cap : {GL_MULTISAMPLE, GL_BLEND, GL_SAMPLE_ALPHA_TO_COVERAGE, GL_ALPHA_TEST,
                       GL_CULL_FACE})
        glDisable(Cap);
}

TEST_P(TitleScreenDrawing, UnloadFreesEverythingAndTheNextDrawStartsAgain)
{
    DrawFrames(3);
    Scene->PanoramaClock = 100;
    Scene->SplashClock = 5;
    Scene->Unload();
    EXPECT_FALSE(Scene->Initialized);
    EXPECT_FALSE(Scene->BlurTexture || Scene->CubeBuffer || Scene->QuadBuffer ||
                 Scene->GradientBuffer || Scene->PanoramaProgram || Scene->BlurProgram ||
                 Scene->GradientProgram || Scene->LogoTexture);
    for (const auto& Face : Scene->Faces)
        EXPECT_FALSE(Face);

    DrawFrames(1);
    EXPECT_TRUE(Scene->Initialized);
    EXPECT_TRUE(Scene->BlurTexture && Scene->CubeBuffer && Scene->PanoramaProgram);
    EXPECT_LT(Scene->PanoramaClock, 1.5);  // one frame's time at most (clamped to 1 s)
    EXPECT_LT(Scene->SplashClock, 1.5f);
    EXPECT_EQ(bool(Scene->LogoTexture), GetParam().Logo);
}

INSTANTIATE_TEST_SUITE_P(
    Games, TitleScreenDrawing,
    ::testing::Values(GameCase{"Default", {}, true},
                      GameCase{"LargePictures", {"--logo-size", "512", "--font-size", "512"}, true},
                      GameCase{"NothingOfTheTitle",
                               {"--no-panorama", "--no-logo", "--no-splashes"},
                               false}),
    [](const ::testing::TestParamInfo<GameCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
