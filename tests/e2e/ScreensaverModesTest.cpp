// The screensaver ("S") and the system's preview ("P") run for real: the executable
// against a generated game, on an X server of the test's own, with real input from
// xdotool, real foreign parent windows and screenshots of the root window.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/E2ESupport.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using namespace e2e;

// OpenAL Soft's log line for a device it opened.
bool OpenedAudioDevice(const std::string& log)
{
    return log.find("alcOpenDevice: Created device") != std::string::npos;
}

// The rotating block over the tiled dirt, for good: its frames cover the window with
// neither black nor white. (The black field of blocks, and the falling blocks over the
// capture of the bare desktop, are black almost everywhere, so a test that waits for
// the window to be covered would see it only while the start-up's cleared frames are
// up, if a screenshot happens to fall in them.)
const std::map<std::string, std::vector<uint8_t>> DirtScene = {
    {"sskvs3/ss.dat", SceneSettings("TKVS3_SM_RotatingCube", false, 60)}};

// --- Screensaver -------------------------------------------------------------------------

const std::vector<std::string> ScreensaverSearch = {"--name", "^Quillon Screensaver$"};

// The scene covers the screen of W x H to its last row and column (the bare server's
// black shows where the window does not, the cleared frame's colour where the scene's
// drawing does not), and the screensaver's window, once its frames are up, stands
// exactly over the whole screen. Answers that window (the window is made again for the
// context's pixel format, so the one found first may be gone).
std::string ExpectCoversTheScreen(int W = ScreenW, int H = ScreenH)
{
    EXPECT_EQ(WaitForDrawing(0, 0, W, H, {RootBlack, ClearedFrame}, true), "");
    const std::string window = VisibleWindow(ScreensaverSearch);
    EXPECT_EQ(PlaceOf(window), (WindowPlace{0, 0, 0, 0, W, H}));
    return window;
}

TEST(ScreensaverModeTest, CoversTheScreenDrawsAndOpensTheAudioDevice)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    ProgramRun run({"/s"}, "null", true, {}, DirtScene);
    ASSERT_FALSE(run.WaitForWindow(ScreensaverSearch).empty());
    const std::string window = ExpectCoversTheScreen();

    X("xdotool", {"windowfocus", window});
    X("xdotool", {"key", "space"});
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_FALSE(run.HasReports());
    const std::string log = run.Stderr();
    EXPECT_TRUE(OpenedAudioDevice(log)) << log;
    EXPECT_NE(log.find("FreeDevice"), std::string::npos) << "the device is closed at the end";
}

// Started with standard output and error closed, as xautolock starts the program
// it runs: the lines it writes (here, for a folder in place of "ss.dat") go nowhere, and
// never into a file it opened since, such as its connection to the X server.
TEST(ScreensaverModeTest, RunsWithItsStandardStreamsClosed)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    RunExtras extras;
    extras.Launcher = {"sh", "-c", "exec \"$0\" \"$@\" >&- 2>&-"};
    extras.Prepare = [](const ProgramRun& run) { fs::create_directories(run.Home() / "sskvs3" / "ss.dat"); };
    ProgramRun run({"/s"}, "null", false, {}, {}, extras);
    const std::string window = run.WaitForWindow({"--name", "^Quillon Screensaver$"});
    ASSERT_FALSE(window.empty());
    X("xdotool", {"windowfocus", window});
    X("xdotool", {"key", "space"});
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_FALSE(run.HasReports());
    EXPECT_TRUE(fs::is_empty(run.Home() / "sskvs3" / "ss.dat"));
}

// Without a switch the program reads the game, builds the atlas cache, opens the
// configuration dialog and ends in order when the dialog is closed.
TEST(ConfigurationModeTest, OpensItsWindowAndEndsWhenItIsClosed)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    ProgramRun run({});
    // The configuration form's caption is a single blank.
    const std::string window = run.WaitForWindow({"--name", "^ $"});
    ASSERT_FALSE(window.empty());
    bool atlasCached = false;
    for (const auto& entry : fs::recursive_directory_iterator(run.Exe().parent_path() / "cache"))
        atlasCached = atlasCached || entry.path().filename() == "GlobalPacked";
    EXPECT_TRUE(atlasCached);
    run.Close(window);
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_TRUE(fs::exists(run.Settings()));
    EXPECT_FALSE(run.HasReports());
}

struct EndingCase {
    const char* Name;
    std::vector<std::string> Harmless;  // xdotool commands that must not end it
    std::vector<std::string> Ending;    // xdotool command that ends it; empty: close request
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.Name; }

class ScreensaverEndingTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(ScreensaverEndingTest, EndsOnlyOnTheEndingInput)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const EndingCase& c = GetParam();
    ProgramRun run({"/s"});
    const std::string window = run.WaitForWindow({"--name", "^Quillon Screensaver$"});
    ASSERT_FALSE(window.empty());
    X("xdotool", {"windowfocus", window});
    if (!c.Harmless.empty()) {
        X("xdotool", c.Harmless);
        EXPECT_TRUE(run.StillRunning(1.0)) << c.Name << " ended the screensaver";
    }
    if (c.Ending.empty())
        SendCloseRequest(window);
    else
        X("xdotool", c.Ending);
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_FALSE(run.HasReports());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ScreensaverEndingTest,
    ::testing::Values(
        // Keys released with Alt held arrive as system keys and do not end it.
        EndingCase{"alt_key", {"keydown", "alt", "key", "a", "keyup", "alt"}, {"key", "b"}},
        // Held down long enough for the server to auto-repeat it.
        EndingCase{"held_key", {"keydown", "x", "sleep", "0.7"}, {"keyup", "x"}},
        EndingCase{"wheel_and_middle", {"click", "4", "click", "5", "click", "2"}, {"click", "3"}},
        EndingCase{"alt_f4", {}, {"key", "alt+F4"}},
        EndingCase{"close_request", {}, {}}),
    [](const auto& p) { return std::string(p.param.Name); });

// A key held far longer than slow frames take to drain its repeats one a frame: the
// software driver on one thread and one processor draws the title screen, and the
// server repeats the key at 100 a second.
struct HeldKeyCase {
    const char* Name;
    std::vector<std::string> Ending;  // what follows the hold
};
void PrintTo(const HeldKeyCase& c, std::ostream* os) { *os << c.Name; }

class ScreensaverHeldKeyTest : public ::testing::TestWithParam<HeldKeyCase> {};

TEST_P(ScreensaverHeldKeyTest, EndsPromptlyAfterTheHold)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    ASSERT_EQ(X("xset", {"r", "rate", "50", "100"}).ExitCode, 0);
    ProgramRun run({"/s"}, "null", true, {{"LP_NUM_THREADS", "0"}},
                   {{"sskvs3/ss.dat", SceneSettings("TKVS3_SM_TitleScreen", false, 60)}},
                   RunExtras{nullptr, {"taskset", "-c", "0"}});
    const std::string window = run.WaitForWindow({"--name", "^Quillon Screensaver$"});
    ASSERT_FALSE(window.empty());
    X("xdotool", {"windowfocus", window});
    X("xdotool", {"keydown", "x", "sleep", "4"});
    EXPECT_LT(EndWithAKeyRelease(run, window, GetParam().Ending), PromptEndCpuSeconds)
        << "processor seconds after the hold";
    X("xdotool", {"keyup", "x"});
    X("xset", {"r", "rate"});
}

INSTANTIATE_TEST_SUITE_P(Endings, ScreensaverHeldKeyTest,
                         ::testing::Values(HeldKeyCase{"its_release", {"keyup", "x"}},
                                           HeldKeyCase{"another_key", {"key", "space"}}),
                         [](const auto& p) { return std::string(p.param.Name); });

struct AudioCase {
    const char* Name;
    const char* Driver;
    bool Music;
    bool Opens;
};
void PrintTo(const AudioCase& c, std::ostream* os) { *os << c.Name; }

class ScreensaverAudioTest : public ::testing::TestWithParam<AudioCase> {};

// Without a usable device the screensaver runs on, silent, and ends normally.
TEST_P(ScreensaverAudioTest, RunsWithOrWithoutADevice)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const AudioCase& c = GetParam();
    ProgramRun run({"/s"}, c.Driver, c.Music, {}, DirtScene);
    const std::string window = run.WaitForWindow({"--name", "^Quillon Screensaver$"});
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(WaitForDrawing(0, 0, ScreenW, ScreenH, {RootBlack}), "");
    X("xdotool", {"windowfocus", window});
    X("xdotool", {"key", "space"});
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_FALSE(run.HasReports());
    EXPECT_EQ(OpenedAudioDevice(run.Stderr()), c.Opens) << run.Stderr();
    EXPECT_EQ(run.Stderr().find("An Error Occured"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Devices, ScreensaverAudioTest,
                         ::testing::Values(AudioCase{"no_device", "no-such-driver", true, false},
                                           AudioCase{"music_off", "null", false, false}),
                         [](const auto& p) { return std::string(p.param.Name); });

// --- The system's preview -----------------------------------------------------------------

struct PreviewEnd {
    const char* Name;
    bool Destroy;  // destroy the parent instead of hiding it
};
void PrintTo(const PreviewEnd& c, std::ostream* os) { *os << c.Name; }

class PreviewModeTest : public ::testing::TestWithParam<PreviewEnd> {};

TEST_P(PreviewModeTest, DrawsOverTheParentWhileItIsShown)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    Parent parent(200, 150, 240, 180);
    ASSERT_FALSE(parent.Id().empty());
    ProgramRun run({"/p", parent.Id()}, "null", true, {}, DirtScene);
    ASSERT_FALSE(run.WaitForWindow({"--pid", std::to_string(run.Pid())}).empty());
    // The child covers the parent's whole client area, and nothing beyond it.
    const Parent::Area a = parent.ClientArea();
    ASSERT_EQ(a.W, 240);
    ASSERT_EQ(a.H, 180);
    EXPECT_EQ(WaitForDrawing(a.X, a.Y, a.W, a.H, {RootBlack, White}), "");
    Screenshot shot;
    ASSERT_TRUE(shot.Ok());
    for (const auto& [x, y] : {std::pair{a.X - 1, a.Y - 1}, {a.X + a.W, a.Y + a.H}, {100, 100},
                               {1000, 600}})
        EXPECT_EQ(shot.At(x, y), RootBlack) << x << "," << y;
    EXPECT_TRUE(run.StillRunning(0.5));

    if (GetParam().Destroy)
        parent.Kill();
    else
        X("xdotool", {"windowunmap", parent.Id()});
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_FALSE(run.HasReports());
    // The system's preview never opens the audio device.
    EXPECT_FALSE(OpenedAudioDevice(run.Stderr())) << run.Stderr();
    EXPECT_EQ(testsupport::ReadBytes(run.Settings()), MainSettings(true));
}

INSTANTIATE_TEST_SUITE_P(Endings, PreviewModeTest,
                         ::testing::Values(PreviewEnd{"parent_hidden", false},
                                           PreviewEnd{"parent_destroyed", true}),
                         [](const auto& p) { return std::string(p.param.Name); });

// A parent that cannot become visible (its own parent is never mapped): the warm-up
// gives up after 5 seconds of frame time and the program ends normally.
TEST(PreviewModeTest, GivesUpWhenTheParentNeverShows)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    xcb_connection_t* c = xcb_connect(DisplayName().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t outer = xcb_generate_id(c);
    const xcb_window_t inner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, outer, screen->root, 0, 0, 200, 150, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, inner, outer, 0, 0, 200, 150, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_flush(c);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    ProgramRun run({"/p", std::to_string(inner)});
    EXPECT_TRUE(run.StillRunning(3.0)) << "ended before the warm-up was over: " << run.Stderr();
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_FALSE(run.HasReports());
    // Nothing was drawn on screen.
    Screenshot shot;
    ASSERT_TRUE(shot.Ok());
    EXPECT_EQ(shot.At(100, 75), RootBlack);
    xcb_disconnect(c);
}

// A settings tool makes its preview pane's window again for each entry of its list, and
// the parent goes at any moment of our start-up: also while our window and its context
// are made in it, and during the warm-up. Each run ends as a parent destroyed later ends
// it: in order, and as soon as it is seen. The parameter is the moment in milliseconds
// after the start.
class PreviewParentGoneTest : public ::testing::TestWithParam<int> {};

TEST_P(PreviewParentGoneTest, EndsInOrderAtOnce)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    // Without a parent nothing is drawn, but the caches are made, as a settings tool's
    // runs find them.
    ProgramRun installed({"/p", "0"});
    ASSERT_EQ(installed.Wait(), 0) << installed.Stderr();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        Parent parent(200, 150, 240, 180);
        ASSERT_FALSE(parent.Id().empty());
        ProgramRun run(installed, {"/p", parent.Id()});
        std::this_thread::sleep_for(std::chrono::milliseconds(GetParam()));
        parent.Kill();
        const auto gone = std::chrono::steady_clock::now();
        const int status = run.Wait();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - gone).count();
        const std::string err = run.Stderr();
        EXPECT_LT(status, 128) << "ended by signal " << status - 128 << ": " << err;
        EXPECT_EQ(status, 0) << err;
        // A hang guard: the warm-up would wait 5 seconds for a parent that is gone.
        EXPECT_LT(seconds, 3.0) << "seconds from the parent's end to ours";
        for (const char* heap : {"free(", "corrupted", "malloc", "AddressSanitizer", "runtime error"})
            EXPECT_EQ(err.find(heap), std::string::npos) << err;
    }
    EXPECT_FALSE(installed.HasReports());
}

INSTANTIATE_TEST_SUITE_P(Moments, PreviewParentGoneTest,
                         ::testing::Values(20, 40, 60, 80, 100, 120, 150, 200, 300),
                         [](const auto& p) { return std::to_string(p.param) + "ms"; });

// --- A scaled screen -----------------------------------------------------------------------

// The screensaver on a screen, or the system's preview in a parent, of sizes in device
// pixels that the scale cannot give in whole logical pixels (at 1.75, 1280 is 731.43
// logical pixels, and 731 make 1279): the window drawn into has exactly the screen's or
// the parent's size, and the scene covers it to its last row and column.
struct ScaledCase {
    std::string Name;
    std::map<std::string, std::string> Env;  // what the session sets
    std::string Resources;                   // the server's resources (xrdb)
    bool Preview;
    int W, H;  // the screen ("/s") or the parent's client area ("/p")
};
void PrintTo(const ScaledCase& c, std::ostream* os) { *os << c.Name; }

class ScaledScreenTest : public ::testing::TestWithParam<ScaledCase> {};

TEST_P(ScaledScreenTest, DrawsOverTheWholeScreenOrParent)
{
    const ScaledCase& c = GetParam();
    ScreenOfItsOwn screen(c.Preview ? ScreenW : c.W, c.Preview ? ScreenH : c.H);
    if (!screen.Ok()) GTEST_SKIP() << "no X server of our own";
    if (!c.Resources.empty()) {
        testsupport::ScratchDir scratch;
        testsupport::WriteText(scratch / "resources", c.Resources);
        ASSERT_EQ(X("xrdb", {"-merge", (scratch / "resources").string()}).ExitCode, 0);
    }
    if (!c.Preview) {
        ProgramRun run({"/s"}, "null", true, c.Env, DirtScene);
        ASSERT_FALSE(run.WaitForWindow(ScreensaverSearch).empty());
        EndWithAKeyRelease(run, ExpectCoversTheScreen(c.W, c.H));
        return;
    }
    Parent parent(200, 150, c.W, c.H);
    ASSERT_FALSE(parent.Id().empty());
    ProgramRun run({"/p", parent.Id()}, "null", true, c.Env, DirtScene);
    const std::vector<std::string> search = {"--pid", std::to_string(run.Pid())};
    ASSERT_FALSE(run.WaitForWindow(search).empty());
    const Parent::Area a = parent.ClientArea();
    ASSERT_EQ(a.W, c.W);
    ASSERT_EQ(a.H, c.H);
    // The parent is white with a black logo.
    EXPECT_EQ(WaitForDrawing(a.X, a.Y, a.W, a.H, {RootBlack, White, ClearedFrame}, true), "");
    EXPECT_EQ(PlaceOf(VisibleWindow(search)), (WindowPlace{a.X, a.Y, 0, 0, c.W, c.H}));
    X("xdotool", {"windowunmap", parent.Id()});
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_FALSE(run.HasReports());
}

std::vector<ScaledCase> ScaledCases()
{
    const auto factor = [](const std::string& f) { return std::map<std::string, std::string>{{"QT_SCALE_FACTOR", f}}; };
    // 800 high and 241 x 181 at 1.15 and 2.
    std::vector<ScaledCase> cases = {{"screensaver_at_1_15", factor("1.15"), "", false, ScreenW, ScreenH},
                                     {"screensaver_at_2", factor("2"), "", false, ScreenW, ScreenH},
                                     {"preview_at_1_15", factor("1.15"), "", true, 241, 181},
                                     {"preview_at_2", factor("2"), "", true, 241, 181}};
    for (const std::string f : {"1", "1.15", "1.25", "1.5", "1.75", "2"}) {
        std::string at = f;
        std::replace(at.begin(), at.end(), '.', '_');
        for (const auto& [w, h] : {std::pair{1280, 720}, {1366, 768}})
            cases.push_back({"screensaver_" + std::to_string(w) + "x" + std::to_string(h) + "_at_" + at, factor(f), "",
                             false, w, h});
        for (const auto& [w, h] : {std::pair{303, 303}, {301, 217}})
            cases.push_back({"preview_" + std::to_string(w) + "x" + std::to_string(h) + "_at_" + at, factor(f), "",
                             true, w, h});
    }
    // The other ways a session scales, and a parent of one pixel.
    const std::map<std::string, std::string> screenFactors = {{"QT_SCREEN_SCALE_FACTORS", "1.75"}};
    const std::string dpi = "Xft.dpi: 168\n";
    cases.push_back({"screensaver_1280x720_screen_factors_1_75", screenFactors, "", false, 1280, 720});
    cases.push_back({"screensaver_1280x720_xft_dpi_168", {}, dpi, false, 1280, 720});
    cases.push_back({"preview_300x200_screen_factors_1_75", screenFactors, "", true, 300, 200});
    cases.push_back({"preview_300x200_xft_dpi_168", {}, dpi, true, 300, 200});
    cases.push_back({"preview_1x1_at_2", factor("2"), "", true, 1, 1});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Factors, ScaledScreenTest, ::testing::ValuesIn(ScaledCases()),
                         [](const auto& p) { return p.param.Name; });

// --- A driver below OpenGL 3.0 (Mesa reporting 2.1) ---------------------------------------

struct OldGLCase {
    const char* Name;
    bool Preview;
    const char* Message;  // what the program shows; "" for nothing
};
void PrintTo(const OldGLCase& c, std::ostream* os) { *os << c.Name; }

class OldOpenGLTest : public ::testing::TestWithParam<OldGLCase> {};

TEST_P(OldOpenGLTest, RefusesAndEndsNormally)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const OldGLCase& c = GetParam();
    Parent parent(200, 150, 240, 180);
    ASSERT_FALSE(parent.Id().empty());
    const std::vector<std::string> args =
        c.Preview ? std::vector<std::string>{"/p", parent.Id()} : std::vector<std::string>{"/s"};
    ProgramRun run(args, "null", true, {{"MESA_GL_VERSION_OVERRIDE", "2.1"}});
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    const std::string err = run.Stderr();
    if (*c.Message) {
        // A line of its own: the whole text, nothing before or after it.
        const size_t at = err.find(c.Message);
        ASSERT_NE(at, std::string::npos) << err;
        const size_t end = at + std::strlen(c.Message);
        EXPECT_TRUE(at == 0 || err[at - 1] == '\n') << err;
        EXPECT_TRUE(end == err.size() || err[end] == '\n') << err;
    }
    EXPECT_EQ(err.find("OpenGL 3.0 or Higher Required") != std::string::npos, *c.Message != 0)
        << err;
    EXPECT_FALSE(run.HasReports());
    // Nothing was prepared past the refusal, the audio device included.
    EXPECT_FALSE(OpenedAudioDevice(err)) << err;
    EXPECT_EQ(testsupport::ReadBytes(run.Settings()), MainSettings(true));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, OldOpenGLTest,
    ::testing::Values(OldGLCase{"screensaver", false,
                                "Error: OpenGL 3.0 or Higher Required. 2.1.0 Detected."},
                      OldGLCase{"preview", true, ""}),
    [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
