// The graphics start-up and the screensaver window's loop, on a private X server with
// real GL (Mesa) and a real silent audio device (ALSOFT_DRIVERS=null).
#include <epoxy/gl.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <array>
#include <regex>
#include <ostream>
#include <string>
#include <vector>

#include "assets/KVS3_Image.h"
#include "audio/KVS3_SoundChannel.h"
#include "audio/KVS3_SoundSystem.h"
#include "foundation/KVS3_GlobalVars.h"
#include "platform/Messages.h"
#include "platform/PlatformWindow.h"
#include "scene/KVS3_Renderer.h"
#include "scene/KVS3_Window.h"
#include "support/PrivateDisplay.h"
#include "z8/Z8_OpenGL.h"
#include "z8/Z8_Timer.h"

static ::testing::Environment* const gDisplayEnv =
    ::testing::AddGlobalTestEnvironment(new testsupport::PrivateDisplayEnvironment);

namespace {

// --- The pieces without a GPU. -----------------------------------------------------------

struct VersionCase {
    const char* DriverText;  // what GL_VERSION says
    const char* Joined;      // GLVersionText
    const char* Refusal;     // the message below 3.0, "" when the version is enough
};
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.DriverText; }

class VersionTextTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTextTest, JoinsAllFourAndRefusesWithThree)
{
    const VersionCase& c = GetParam();
    const std::array<uint8_t, 4> v = ParseVersionText(KeepVersionChars(c.DriverText));
    EXPECT_EQ(JoinGLVersion(v), c.Joined);
    const bool tooOld = v[0] < 3;
    EXPECT_EQ(tooOld, std::string(c.Refusal) != "");
    if (tooOld) {
        EXPECT_EQ(GLTooOldMessage(v), c.Refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    DriverTexts, VersionTextTest,
    ::testing::Values(
        VersionCase{"2.1.2.8802", "2.1.2.98", "OpenGL 3.0 or Higher Required. 2.1.2 Detected."},
        VersionCase{"2.1 Mesa 7.0", "2.1.0.0", "OpenGL 3.0 or Higher Required. 2.1.0 Detected."},
        VersionCase{"1.4.0 - Build 4.14.10.4543", "1.4.0.0",
                    "OpenGL 3.0 or Higher Required. 1.4.0 Detected."},
        VersionCase{"", "0.0.0.0", "OpenGL 3.0 or Higher Required. 0.0.0 Detected."},
        VersionCase{"3.0 Mesa 10.1", "3.0.0.0", ""},
        VersionCase{"4.5 (Compatibility Profile) Mesa 23.2.1", "4.5.0.0", ""},
        VersionCase{"  4.6.0 NVIDIA 535.54.03", "4.6.0.0", ""}));

TEST(GLTooOldMessageTest, LeavesTheBuildNumberOut)
{
    // The fourth part (a build number such as 8802) is never shown.
    EXPECT_EQ(GLTooOldMessage({2, 1, 2, 0x62}), "OpenGL 3.0 or Higher Required. 2.1.2 Detected.");
}

TEST(MultisampleSamplesTest, FollowsTheTableAndAsksForNoneBeyondIt)
{
    const std::vector<std::pair<int, int>> cases = {{0, 0}, {1, 2},   {2, 4},  {3, 8},
                                                    {4, 16}, {5, 0}, {255, 0}};
    for (const auto& [index, samples] : cases)
        EXPECT_EQ(MultisampleSamples(static_cast<uint8_t>(index)), samples) << "index " << index;
}

TEST(ShadingLanguageVersionTest, FallsBackOnlyWhenTheQueryFails)
{
    struct Case {
        const char* Text;
        bool Failed;
        bool HasARB;
        const char* Expected;
    };
    const Case cases[] = {
        {"4.50", false, false, "4.50"}, {"1.30", false, true, "1.30"},
        {nullptr, false, true, ""},     {"4.50", true, true, "1.00"},
        {nullptr, true, true, "1.00"},  {nullptr, true, false, "0.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShadingLanguageVersionFrom(c.Text, c.Failed, c.HasARB), c.Expected)
            << (c.Text ? c.Text : "nil") << " failed " << c.Failed << " arb " << c.HasARB;
}

// --- The real start-up. ----------------------------------------------------------------

// An application object on a server of the test's own, so the full-screen window
// cannot disturb tests beside it; when the run already has one (all tests in one
// process), that one.
bool HavePrivateApp()
{
    if (QCoreApplication::instance())
        return true;
    return !testsupport::PrivateDisplay::Get().Name().empty() &&
           testsupport::PrivateDisplay::Get().App() != nullptr;
}

// A 2 x 2 tile atlas whose every texel has a distinct, known BGRA value.
void MakeAtlas()
{
    PackedImage = std::make_unique<TKVS_PackedImage>();
    PackedImage->TilesPerRow = 2;
    PackedImage->SizePx = 40;
    PackedImage->Pixels.resize(40 * 40 * 4);
    for (size_t i = 0; i < PackedImage->Pixels.size(); ++i)
        PackedImage->Pixels[i] = static_cast<uint8_t>(i * 7 + i / 160);
}

std::vector<uint8_t> AtlasTextureAsBGRA()
{
    std::vector<uint8_t> texels(40 * 40 * 4);
    glBindTexture(GL_TEXTURE_2D, BlockAtlas->TexName);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

class GraphicsStartUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HavePrivateApp())
            GTEST_SKIP() << "no private X server";
        if (!Z8Timer)
            Init_Z8_Timer();
        MakeAtlas();
        FSaved = {IsPreview, SET_MUSIC, GFX_MULTISAMPLE, GFX_VSYNC};
        GLTooOld = false;
        GLInitialized = false;
        GLVersionText = GLVendor = GLRenderer = GLSLVersion = "Unknown";
        // The first registration of the window class keeps its procedure.
        UnregisterClass("Z8_OGL");
        FWindow = std::make_unique<TOGL_Window>(0, 160, 120, nullptr, "", 0, WS_POPUP | WS_VISIBLE,
                                                20, 20);
        ASSERT_TRUE(FWindow->Created);
    }
    void TearDown() override
    {
        SoundSystem.reset();
        BlockAtlas.reset();
        FreeOGL();
        FWindow.reset();
        PackedImage.reset();
        IsPreview = FSaved.IsPreview;
        SET_MUSIC = FSaved.Music;
        GFX_MULTISAMPLE = FSaved.Multisample;
        GFX_VSYNC = FSaved.VSync;
    }

    struct Saved {
        bool IsPreview, Music;
        uint8_t Multisample;
        bool VSync;
    } FSaved{};
    std::unique_ptr<TOGL_Window> FWindow;
};

TEST_F(GraphicsStartUp, RecordsTheDriverAndPreparesAFrame)
{
    IsPreview = false;
    SET_MUSIC = true;
    InitGLScene(FWindow->Handle, 160, 120);

    ASSERT_TRUE(OGLReady());
    EXPECT_TRUE(GLInitialized);
    EXPECT_FALSE(GLTooOld);  // Mesa gives a compatibility context of 3.0 or more
    EXPECT_EQ(GLVersionText, JoinGLVersion(OGL->GLVersion));
    EXPECT_TRUE(std::regex_match(GLVersionText, std::regex("[3-9]\\.[0-9]+\\.[0-9]+\\.[0-9]+")))
        << GLVersionText;
    EXPECT_EQ(GLVendor, reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    EXPECT_EQ(GLRenderer, reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    EXPECT_EQ(GLSLVersion, reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
    EXPECT_EQ(GetShadingLanguageVersion(), GLSLVersion);

    // The atlas texture holds the atlas as it is, nearest-filtered and repeating.
    ASSERT_TRUE(BlockAtlas);
    EXPECT_EQ(BlockAtlas->Width, 40);
    EXPECT_EQ(BlockAtlas->Height, 40);
    EXPECT_EQ(AtlasTextureAsBGRA(), PackedImage->Pixels);
    GLint filter = 0, wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(filter, GL_NEAREST);
    EXPECT_EQ(wrap, GL_REPEAT);
    EXPECT_NE(OGL->QuadProgram, nullptr);

    // Music on, not the system's preview: one channel on a real (silent) device.
    ASSERT_TRUE(SoundSystem);
    EXPECT_TRUE(SoundSystem->HasDevice());
    ASSERT_EQ(SoundSystem->Channels.size(), 1u);
    EXPECT_TRUE(SoundSystem->Channels[0]->Valid);
    EXPECT_TRUE(SoundSystem->Sounds.empty());

    // The frame the callers draw first: the context's clear colour over the window.
    RenderFrame();
    OGL->Clear();
    uint8_t p[4] = {};
    glReadPixels(80, 60, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{155, 147, 206}));

    // A second start-up replaces the context and the atlas; the new context's own
    // textures survive the old atlas being freed.
    PackedImage->Pixels[0] ^= 0xFF;
    InitGLScene(FWindow->Handle, 160, 120);
    ASSERT_TRUE(BlockAtlas);
    EXPECT_EQ(AtlasTextureAsBGRA(), PackedImage->Pixels);
    EXPECT_TRUE(glIsTexture(OGL->WhiteTexture));
    ASSERT_TRUE(SoundSystem);
    EXPECT_EQ(SoundSystem->Channels.size(), 1u);
}

struct MusicCase {
    const char* Name;
    bool Preview;
    bool Music;
};
void PrintTo(const MusicCase& c, std::ostream* os) { *os << c.Name; }

class MusicChoiceTest : public GraphicsStartUp, public ::testing::WithParamInterface<MusicCase> {};

TEST_P(MusicChoiceTest, OpensNoDevice)
{
    IsPreview = GetParam().Preview;
    SET_MUSIC = GetParam().Music;
    InitGLScene(FWindow->Handle, 160, 120);
    EXPECT_FALSE(SoundSystem);
    EXPECT_TRUE(BlockAtlas);  // the rest of the start-up still ran
}

INSTANTIATE_TEST_SUITE_P(Cases, MusicChoiceTest,
                         ::testing::Values(MusicCase{"SystemPreview", true, true},
                                           MusicCase{"MusicOff", false, false},
                                           MusicCase{"PreviewMusicOff", true, false}),
                         [](const auto& p) { return std::string(p.param.Name); });

// --- The window procedure. ---------------------------------------------------------------

struct ProcCase {
    const char* Name;
    UINT Msg;
    WPARAM wParam;
    bool Terminated;  // after the message
    bool Active;      // after the message, starting from false for WM_ACTIVATE cases
    bool Quit;        // WM_QUIT waits in the queue
};
void PrintTo(const ProcCase& c, std::ostream* os) { *os << c.Name; }

class ScreensaverProcTest : public ::testing::TestWithParam<ProcCase> {};

TEST_P(ScreensaverProcTest, HandlesTheMessage)
{
    if (!HavePrivateApp())
        GTEST_SKIP() << "no private X server";
    const ProcCase& c = GetParam();
    UnregisterClass("Z8_OGL");
    TKVS_Window window;
    ASSERT_TRUE(window.Created);
    ScreensaverWindow = &window;
    ClearMessageQueue();
    window.Active = c.Msg == WM_ACTIVATE ? !c.Active : true;
    EXPECT_EQ(ScreensaverWndProc(window.Handle, c.Msg, c.wParam, 0), 0);
    EXPECT_EQ(window.Terminated, c.Terminated);
    EXPECT_EQ(window.Active, c.Msg == WM_ACTIVATE ? c.Active : true);
    bool quit = false;
    MSG msg;
    while (PeekMessage(msg, 0, PM_REMOVE))
        quit = quit || msg.message == WM_QUIT;
    EXPECT_EQ(quit, c.Quit);
    ScreensaverWindow = nullptr;
}

// WM_ACTIVATE: the low word is the activation, the high word the minimised flag.
INSTANTIATE_TEST_SUITE_P(
    Messages, ScreensaverProcTest,
    ::testing::Values(ProcCase{"KeyUp", WM_KEYUP, 'A', true, true, false},
                      ProcCase{"LeftButtonUp", WM_LBUTTONUP, 0, true, true, false},
                      ProcCase{"RightButtonUp", WM_RBUTTONUP, 0, true, true, false},
                      ProcCase{"Close", WM_CLOSE, 0, false, true, true},
                      ProcCase{"KeyDown", WM_KEYDOWN, 'A', false, true, false},
                      ProcCase{"AltKeyUp", WM_SYSKEYUP, 'A', false, true, false},
                      ProcCase{"MiddleButtonUp", WM_MBUTTONUP, 0, false, true, false},
                      ProcCase{"LeftButtonDown", WM_LBUTTONDOWN, 0, false, true, false},
                      ProcCase{"MouseMove", WM_MOUSEMOVE, 0, false, true, false},
                      ProcCase{"Minimised", WM_ACTIVATE, WA_INACTIVE | (1u << 16), false, false,
                               false},
                      ProcCase{"Restored", WM_ACTIVATE, WA_ACTIVE, false, true, false},
                      ProcCase{"FocusLost", WM_ACTIVATE, WA_INACTIVE, false, true, false}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST(ScreensaverProcNoWindowTest, IgnoresTheFieldsWhileThereIsNoWindowObject)
{
    ScreensaverWindow = nullptr;
    ClearMessageQueue();
    for (UINT m : {WM_KEYUP, WM_LBUTTONUP, WM_RBUTTONUP, WM_ACTIVATE})
        EXPECT_EQ(ScreensaverWndProc(0, m, 1u << 16, 0), 0);
    EXPECT_EQ(QueuedMessageCount(), 0u);
}

// --- The main loop. -------------------------------------------------------------------------

// The loop drives a frame procedure that, after a few frames, empties the queue and posts
// a scripted series of messages, then counts the frames drawn until the loop ends.
struct LoopScript {
    std::vector<MSG> Messages;
    int WarmUpFrames = 5;
    int Frames = 0;
    int FramesAfterPosting = -1;  // -1: not posted yet
};
LoopScript* gScript = nullptr;

void ScriptedFrame()
{
    RenderFrame();
    LoopScript& s = *gScript;
    ++s.Frames;
    if (s.FramesAfterPosting >= 0) {
        ++s.FramesAfterPosting;
        if (s.FramesAfterPosting > 200)
            ScreensaverWindow->Terminated = true;  // a guard, so a fault fails instead of hanging
        return;
    }
    if (s.Frames < s.WarmUpFrames)
        return;
    // The window's own events are dropped so that the script's messages come next.
    ClearMessageQueue();
    for (MSG m : s.Messages) {
        if (m.hwnd == 1)
            m.hwnd = ScreensaverWindow->Handle;
        PostMessage(m.hwnd, m.message, m.wParam, m.lParam);
    }
    s.FramesAfterPosting = 0;
}

struct LoopCase {
    const char* Name;
    std::vector<std::pair<UINT, WPARAM>> Messages;
    int FramesAfterPosting;  // -2: at least one
};
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.Name; }

class ScreensaverLoopTest : public ::testing::TestWithParam<LoopCase> {};

TEST_P(ScreensaverLoopTest, TakesOneMessageAndDrawsOneFramePerPass)
{
    if (!HavePrivateApp())
        GTEST_SKIP() << "no private X server";
    if (!Z8Timer)
        Init_Z8_Timer();
    const LoopCase& c = GetParam();
    LoopScript script;
    for (const auto& [m, w] : c.Messages)
        script.Messages.push_back(MSG{1, m, w, 0});
    gScript = &script;
    const bool music = SET_MUSIC;
    SET_MUSIC = false;
    GLTooOld = false;
    {
        UnregisterClass("Z8_OGL");
        TKVS_Window window;
        ASSERT_TRUE(window.Created);
        ScreensaverWindow = &window;
        window.FrameProc = &ScriptedFrame;
        window.Execute();
        EXPECT_TRUE(window.Terminated);
        // The window covers the primary screen.
        RECT r;
        ASSERT_TRUE(GetClientRect(window.Handle, r));
        EXPECT_EQ(r.Right, GetSystemMetrics(SM_CXSCREEN));
        EXPECT_EQ(r.Bottom, GetSystemMetrics(SM_CYSCREEN));
        EXPECT_EQ(OGL->Width, GetSystemMetrics(SM_CXSCREEN));
        BlockAtlas.reset();
        FreeOGL();
        ScreensaverWindow = nullptr;
    }
    // The cursor was hidden once and stays hidden.
    EXPECT_EQ(ShowCursor(true), 0);
    SET_MUSIC = music;
    gScript = nullptr;
    if (c.FramesAfterPosting == -2)
        EXPECT_GE(script.FramesAfterPosting, 1);
    else
        EXPECT_EQ(script.FramesAfterPosting, c.FramesAfterPosting);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScreensaverLoopTest,
    ::testing::Values(
        // The pass that ends the loop still draws its frame.
        LoopCase{"KeyUp", {{WM_KEYUP, 'A'}}, 1},
        LoopCase{"LeftButtonUp", {{WM_LBUTTONUP, 0}}, 1},
        LoopCase{"RightButtonUp", {{WM_RBUTTONUP, 0}}, 1},
        // Harmless messages take a pass (and a frame) each.
        LoopCase{"HarmlessFirst",
                 {{WM_MOUSEMOVE, 0}, {WM_KEYDOWN, 'A'}, {WM_SYSKEYUP, 'A'}, {WM_MBUTTONUP, 0},
                  {WM_LBUTTONDOWN, 0}, {WM_KEYUP, 'A'}},
                 6},
        // Minimised: no frame until restored.
        LoopCase{"MinimisedThenRestored",
                 {{WM_ACTIVATE, WA_INACTIVE | (1u << 16)}, {WM_ACTIVATE, WA_ACTIVE}, {WM_KEYUP, 'A'}},
                 2},
        LoopCase{"FocusLostKeepsDrawing", {{WM_ACTIVATE, WA_INACTIVE}, {WM_KEYUP, 'A'}}, 2},
        // A close ends the loop through WM_QUIT, taken in a later pass without a frame.
        LoopCase{"Close", {{WM_CLOSE, 0}}, -2}),
    [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
