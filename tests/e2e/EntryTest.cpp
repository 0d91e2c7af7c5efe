// The real executable, started the ways the system starts a screensaver, against a
// scratch HOME (with or without a generated game installation).
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <xcb/xcb.h>

#include "e2e/E2ESupport.h"
#include "support/GameFixture.h"
#include "support/PrivateDisplay.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::RunProgram;
using testsupport::ScratchDir;

namespace {

const char* const NoVersionText =
    "Error: Unable to find a Kelvro Version. Please run Kelvaro at least 1 time before using "
    "this screensaver.";

// "mainsettings.dat" with the defaults: no pack, vsync on, no multisampling,
// semi-transparency on, music on.
std::vector<uint8_t> DefaultMainSettings() { return e2e::MainSettings(true); }

// A scratch installation: a copy of the program with its run-time files (so its
// "mainsettings.dat" is its own) and a HOME of its own.
class Installation {
public:
    Installation()
    {
        fs::create_directories(Bin());
        fs::create_directories(Home());
        const fs::path build = testsupport::BuildDir();
        fs::copy_file(build / "sskvs3", Exe());
        for (const char* folder : {"shaders", "textures"})
            if (fs::exists(build / folder))
                fs::copy(build / folder, Bin() / folder, fs::copy_options::recursive);
    }
    fs::path Bin() const { return FDir / "bin"; }
    fs::path Home() const { return FDir / "home"; }
    fs::path Exe() const { return Bin() / "sskvs3"; }
    fs::path Settings() const { return Bin() / "mainsettings.dat"; }
    fs::path Logs() const { return Home() / "sskvs3" / "logs"; }
    void AddGame() const { testsupport::MakeGameInHome(Home()); }
    std::map<std::string, std::string> Env(const std::string& fault = "",
                                           const std::string& display = "") const
    {
        std::map<std::string, std::string> env = {{"HOME", Home().string()},
                                                  {"SSKVS3_UNATTENDED", "1"},
                                                  {"ALSOFT_DRIVERS", "null"},
                                                  {"SSKVS3_TEST_FAULT", fault}};
        if (!display.empty()) env["DISPLAY"] = display;
        return env;
    }
    testsupport::RunResult Run(const std::vector<std::string>& args, const std::string& fault = "",
                               double timeout = 60.0) const
    {
        return RunProgram(Exe().string(), args, Env(fault), timeout);
    }
    std::vector<fs::path> Reports() const
    {
        std::vector<fs::path> files;
        std::error_code ec;
        if (fs::exists(Logs(), ec))
            for (const auto& e : fs::directory_iterator(Logs())) files.push_back(e.path());
        return files;
    }

private:
    ScratchDir FDir;
};

// An X server of the test's own, so that input sent to one program, a window made
// active or a parent hidden never reaches a test running beside it.
class PrivateDisplay {
public:
    explicit PrivateDisplay(const std::vector<std::string>& extra = {})
    {
        FName = testsupport::StartXvfb("1280x720x24", FPid, extra);
    }
    ~PrivateDisplay() { testsupport::KillProgram(FPid); }
    bool Ok() const { return FPid != 0; }
    const std::string& Name() const { return FName; }
    // Runs an X client (xdotool, xlogo, ...) on this display.
    testsupport::RunResult Run(const std::string& program, const std::vector<std::string>& args) const
    {
        return RunProgram(program, args, {{"DISPLAY", FName}}, 10.0);
    }

private:
    pid_t FPid = 0;
    std::string FName;
};

bool HaveDisplay() { return std::getenv("DISPLAY") != nullptr; }

const std::vector<std::vector<std::string>> EveryModeArgs = {{}, {"/s"}, {"/p", "123"}};

std::string ModeName(const std::vector<std::string>& args)
{
    return args.empty() ? "dialog" : args[0] == "/s" ? "screensaver" : "preview";
}

// --- No game installation: the message box in every mode, then an orderly end. ------

// On the X server, or on a platform of the toolkit's that needs none (with no DISPLAY
// at all, so a check for the server must leave that platform alone).
enum class NoGamePlatform { X11, OffscreenWithoutDisplay };

class NoGameTest
    : public ::testing::TestWithParam<std::tuple<std::vector<std::string>, NoGamePlatform>> {};

TEST_P(NoGameTest, ShowsTheMessageAndStillWritesTheSettings)
{
    if (!HaveDisplay()) GTEST_SKIP() << "needs a display";
    const auto& [args, platform] = GetParam();
    Installation inst;
    auto env = inst.Env();
    if (platform == NoGamePlatform::OffscreenWithoutDisplay) {
        env["QT_QPA_PLATFORM"] = "offscreen";
        env["DISPLAY"] = "";
    }
    const auto r = RunProgram(inst.Exe().string(), args, env, 60.0);
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_NE(r.Stderr.find(NoVersionText), std::string::npos) << r.Stderr;
    ASSERT_TRUE(fs::exists(inst.Settings()));
    EXPECT_EQ(testsupport::ReadBytes(inst.Settings()), DefaultMainSettings());
    EXPECT_TRUE(inst.Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(
    EveryMode, NoGameTest,
    ::testing::Combine(::testing::ValuesIn(EveryModeArgs),
                       ::testing::Values(NoGamePlatform::X11,
                                         NoGamePlatform::OffscreenWithoutDisplay)),
    [](const auto& p) {
        return ModeName(std::get<0>(p.param)) +
               (std::get<1>(p.param) == NoGamePlatform::X11 ? "" : "_offscreen_without_display");
    });

// --- No X server to open: one line of the program's own, a failing status, nothing
// written (nothing ran). --------------------------------------------------------------

enum class MissingServer { DisplayUnset, NoServerThere, ServerRefuses };

// A display that no server of this machine holds: neither its lock file nor its socket
// is there.
std::string UnusedDisplay()
{
    for (int n = 4000;; ++n) {
        const std::string number = std::to_string(n);
        if (!fs::exists("/tmp/.X" + number + "-lock") && !fs::exists("/tmp/.X11-unix/X" + number))
            return ":" + number;
    }
}

class NoServerTest
    : public ::testing::TestWithParam<std::tuple<std::vector<std::string>, MissingServer>> {};

TEST_P(NoServerTest, EndsWithOneLineNamingTheDisplayAndWritesNothing)
{
    const auto& [args, missing] = GetParam();
    Installation inst;
    auto env = inst.Env();
    env["QT_QPA_PLATFORM"] = "";  // the toolkit's own choice, X11
    ScratchDir auth;  // the server reads its cookies when the first client comes
    std::unique_ptr<PrivateDisplay> refusing;
    std::string named;
    switch (missing) {
    case MissingServer::DisplayUnset:
        env["DISPLAY"] = "";
        named = ": DISPLAY is not set";
        break;
    case MissingServer::NoServerThere:
        env["DISPLAY"] = UnusedDisplay();
        named = " \"" + env["DISPLAY"] + "\": no X server answers there";
        break;
    case MissingServer::ServerRefuses: {
        // A server that admits only the holders of its cookie, and a client without one.
        const std::string cookies = (auth / "cookies").string();
        ASSERT_EQ(RunProgram("xauth", {"-f", cookies, "add", ":0", ".",
                                       "00112233445566778899aabbccddeeff"}).ExitCode, 0);
        refusing = std::make_unique<PrivateDisplay>(std::vector<std::string>{"-auth", cookies});
        if (!refusing->Ok()) GTEST_SKIP() << "no X server of our own";
        env["DISPLAY"] = refusing->Name();
        env["XAUTHORITY"] = (auth / "none").string();
        named = " \"" + refusing->Name() + "\": the server refused the connection (";
        break;
    }
    }
    const auto r = RunProgram(inst.Exe().string(), args, env, 30.0);
    EXPECT_FALSE(r.TimedOut);
    // Its own failing status, not the toolkit's abort (128 + SIGABRT).
    EXPECT_EQ(r.ExitCode, 1) << r.Stderr;
    EXPECT_EQ(std::count(r.Stderr.begin(), r.Stderr.end(), '\n'), 1) << r.Stderr;
    EXPECT_EQ(r.Stderr.rfind("sskvs3: cannot open the X display" + named, 0), 0u) << r.Stderr;
    EXPECT_TRUE(!r.Stderr.empty() && r.Stderr.back() == '\n') << r.Stderr;
    EXPECT_TRUE(fs::is_empty(inst.Home()));
    EXPECT_FALSE(fs::exists(inst.Settings()));
}

INSTANTIATE_TEST_SUITE_P(
    EveryMode, NoServerTest,
    ::testing::Combine(::testing::ValuesIn(EveryModeArgs),
                       ::testing::Values(MissingServer::DisplayUnset, MissingServer::NoServerThere,
                                         MissingServer::ServerRefuses)),
    [](const auto& p) {
        const MissingServer missing = std::get<1>(p.param);
        return ModeName(std::get<0>(p.param)) +
               (missing == MissingServer::DisplayUnset    ? "_display_unset"
                : missing == MissingServer::NoServerThere ? "_no_server_there"
                                                          : "_server_refuses");
    });

// --- Preview without a usable parent: nothing drawn, a normal end. ---------------------

class PreviewWithoutParentTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(PreviewWithoutParentTest, EndsNormally)
{
    if (!HaveDisplay()) GTEST_SKIP() << "needs a display";
    Installation inst;
    inst.AddGame();
    const auto r = inst.Run(GetParam(), "", 30.0);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_EQ(r.Stderr.find("Error"), std::string::npos) << r.Stderr;
    EXPECT_TRUE(inst.Reports().empty());
    // An orderly end: the settings are written back.
    EXPECT_EQ(testsupport::ReadBytes(inst.Settings()), DefaultMainSettings());
}

INSTANTIATE_TEST_SUITE_P(Arguments, PreviewWithoutParentTest,
                         ::testing::Values(std::vector<std::string>{"/p", "abc"},
                                           std::vector<std::string>{"/p"},
                                           std::vector<std::string>{"/p", "1234", "5"},
                                           std::vector<std::string>{"-P", "0x7ffffff0"}));

// The X11 id of a viewable window of the process on the display, or "" when it has
// none (yet).
std::string FindWindowOf(const PrivateDisplay& display, int pid)
{
    const auto r = display.Run("xdotool", {"search", "--onlyvisible", "--pid", std::to_string(pid)});
    std::istringstream lines(r.Stdout);
    std::string id;
    std::getline(lines, id);
    return id;
}

// Waits until the running program shows a window; "" when it never does.
std::string WaitForWindowOf(const PrivateDisplay& display, int pid, const fs::path& err)
{
    for (int i = 0; i < 200; ++i) {
        if (testsupport::WaitProgram(pid, 0.1) != -1) {
            ADD_FAILURE() << "ended before showing a window: " << testsupport::ReadText(err);
            return "";
        }
        const std::string window = FindWindowOf(display, pid);
        if (!window.empty()) return window;
    }
    ADD_FAILURE() << "no window appeared";
    return "";
}

// xwininfo's description of the running program's window. The program makes its window
// again once it knows the GL format it needs (X11 fixes a window's visual when the
// window is made), so the first one found can be gone before it is described; then the
// window found next is described.
testsupport::RunResult DescribeWindowOf(const PrivateDisplay& display, int pid, const fs::path& err)
{
    testsupport::RunResult info;
    for (int i = 0; i < 20; ++i) {
        const std::string window = WaitForWindowOf(display, pid, err);
        if (window.empty())
            break;
        info = display.Run("xwininfo", {"-id", window});
        if (info.ExitCode == 0)
            break;
    }
    return info;
}

// A plain X client window (xlogo) at a place and size; Id() is its X11 id.
class ClientWindow {
public:
    ClientWindow(const PrivateDisplay& display, const std::string& geometry)
    {
        FPid = testsupport::StartProgram("xlogo", {"-geometry", geometry},
                                         {{"DISPLAY", display.Name()}});
        for (int i = 0; i < 100 && FId.empty() && FPid > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // xlogo does not name its process on its window; it is the only one here.
            const auto r = display.Run("xdotool", {"search", "--onlyvisible", "--class", "xlogo"});
            std::istringstream lines(r.Stdout);
            std::getline(lines, FId);
        }
    }
    ~ClientWindow() { testsupport::KillProgram(FPid); }
    const std::string& Id() const { return FId; }

private:
    int FPid = 0;
    std::string FId;
};

// Sets (or, with 0, removes) the root window's _NET_ACTIVE_WINDOW as a window manager
// would; the test servers run without one.
void SetActiveWindowProperty(const PrivateDisplay& display, uint32_t window)
{
    xcb_connection_t* c = xcb_connect(display.Name().c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char* name = "_NET_ACTIVE_WINDOW";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (atom) {
        if (window != 0)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_WINDOW, 32, 1,
                                &window);
        else
            xcb_delete_property(c, root, atom->atom);
        std::free(atom);
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // a round trip
    xcb_disconnect(c);
}

// A real parent: the preview runs inside it, at its size, while it is visible and ends
// when it is hidden.
TEST(PreviewTest, RunsInsideTheParentUntilItIsHidden)
{
    PrivateDisplay display;
    if (!display.Ok()) GTEST_SKIP() << "no X server of our own";
    Installation inst;
    inst.AddGame();
    ClientWindow parent(display, "152x112+100+100");
    ASSERT_FALSE(parent.Id().empty());
    const fs::path err = inst.Bin() / "stderr.txt";
    const int pid = testsupport::StartProgram(inst.Exe().string(), {"/p", parent.Id()},
                                              inst.Env("", display.Name()), "", err.string());
    ASSERT_GT(pid, 0);
    const auto info = DescribeWindowOf(display, pid, err);
    ASSERT_EQ(info.ExitCode, 0) << info.Stderr;
    EXPECT_NE(info.Stdout.find("Width: 152"), std::string::npos) << info.Stdout;
    EXPECT_NE(info.Stdout.find("Height: 112"), std::string::npos) << info.Stdout;
    EXPECT_EQ(testsupport::WaitProgram(pid, 1.0), -1) << "the preview ended while its parent was shown";

    display.Run("xdotool", {"windowunmap", parent.Id()});
    const int status = testsupport::WaitProgram(pid, 30.0);
    if (status == -1) testsupport::KillProgram(pid);
    EXPECT_EQ(status, 0) << testsupport::ReadText(err);
    EXPECT_TRUE(inst.Reports().empty());
    EXPECT_EQ(testsupport::ReadBytes(inst.Settings()), DefaultMainSettings());
}

// --- The screensaver and the foreground window. ------------------------------------------

TEST(ScreensaverTest, FullScreenForegroundWindowEndsAtOnce)
{
    PrivateDisplay display;
    if (!display.Ok()) GTEST_SKIP() << "no X server of our own";
    Installation inst;
    inst.AddGame();
    // Only the size counts, not the position.
    ClientWindow foreground(display, "1280x720+40+30");
    ASSERT_FALSE(foreground.Id().empty());
    SetActiveWindowProperty(display, static_cast<uint32_t>(std::stoul(foreground.Id())));
    const auto r = RunProgram(inst.Exe().string(), {"/s"}, inst.Env("", display.Name()), 30.0);
    EXPECT_FALSE(r.TimedOut) << "the screensaver did not end by itself";
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_TRUE(inst.Reports().empty());
    EXPECT_TRUE(fs::exists(inst.Settings()));
}

struct InputCase {
    const char* Name;
    std::vector<std::string> Harmless;  // xdotool commands that must not end it
    std::vector<std::string> Ending;    // the command that ends it
};

class ScreensaverInputTest : public ::testing::TestWithParam<InputCase> {};

TEST_P(ScreensaverInputTest, EndsOnReleaseOnly)
{
    const InputCase& c = GetParam();
    PrivateDisplay display;
    if (!display.Ok()) GTEST_SKIP() << "no X server of our own";
    Installation inst;
    inst.AddGame();
    // A window of another size in the foreground does not stop the screensaver.
    ClientWindow other(display, "300x200+10+10");
    ASSERT_FALSE(other.Id().empty());
    SetActiveWindowProperty(display, static_cast<uint32_t>(std::stoul(other.Id())));
    const fs::path err = inst.Bin() / "stderr.txt";
    const int pid = testsupport::StartProgram(inst.Exe().string(), {"/s"},
                                              inst.Env("", display.Name()), "", err.string());
    ASSERT_GT(pid, 0);
    const std::string window = WaitForWindowOf(display, pid, err);
    ASSERT_FALSE(window.empty());
    display.Run("xdotool", {"windowfocus", window});
    display.Run("xdotool", {"mousemove", "5", "5"});

    display.Run("xdotool", c.Harmless);
    EXPECT_EQ(testsupport::WaitProgram(pid, 1.5), -1) << c.Name << " ended the screensaver";
    display.Run("xdotool", c.Ending);
    const int status = testsupport::WaitProgram(pid, 30.0);
    if (status == -1) testsupport::KillProgram(pid);
    EXPECT_EQ(status, 0) << testsupport::ReadText(err);
    EXPECT_TRUE(inst.Reports().empty());
    EXPECT_EQ(testsupport::ReadBytes(inst.Settings()), DefaultMainSettings());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ScreensaverInputTest,
    ::testing::Values(
        InputCase{"key", {"keydown", "a"}, {"keyup", "a"}},
        InputCase{"mouse", {"mousemove", "200", "150", "mousemove", "400", "300"}, {"key", "space"}},
        InputCase{"left button", {"mousedown", "1"}, {"mouseup", "1"}},
        InputCase{"right button", {"mousedown", "3"}, {"mouseup", "3"}},
        InputCase{"middle button", {"click", "2"}, {"click", "1"}}),
    [](const ::testing::TestParamInfo<InputCase>& p) {
        std::string name = p.param.Name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// --- The error report. -----------------------------------------------------------------

std::string Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%y_%m_%d", &local);
    return buffer;
}

std::vector<std::string> SplitCrLf(const std::string& text, bool& allCrLf)
{
    std::vector<std::string> lines;
    allCrLf = true;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            allCrLf = false;
            lines.push_back(text.substr(start));
            break;
        }
        std::string line = text.substr(start, end - start);
        if (line.empty() || line.back() != '\r')
            allCrLf = false;
        else
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

struct FaultCase {
    const char* Kind;
    std::vector<std::string> Args;
    std::vector<std::string> Entry;  // regular expressions, one per line
};

class InjectedFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InjectedFaultTest, WritesTheReportAndNoSettings)
{
    if (!HaveDisplay()) GTEST_SKIP() << "needs a display";
    const FaultCase& c = GetParam();
    Installation inst;
    const std::string dayBefore = Today();
    const auto r = inst.Run(c.Args, c.Kind);
    const std::string dayAfter = Today();
    EXPECT_EQ(r.ExitCode, 1) << r.Stderr;
    EXPECT_NE(r.Stderr.find("An Error Occured. Please send the error log to Quillon."),
              std::string::npos)
        << r.Stderr;
    EXPECT_FALSE(fs::exists(inst.Settings()));

    const auto reports = inst.Reports();
    ASSERT_EQ(reports.size(), 1u);
    const std::string name = reports[0].filename().string();
    EXPECT_TRUE(name == dayBefore + "_ErrorLog_0000.txt" || name == dayAfter + "_ErrorLog_0000.txt")
        << name;

    bool allCrLf = false;
    const auto lines = SplitCrLf(testsupport::ReadText(reports[0]), allCrLf);
    EXPECT_TRUE(allCrLf);
    std::string parameters = "Parameters:";
    for (const std::string& a : c.Args) parameters += " " + a;
    if (c.Args.empty()) parameters += " ";
    std::vector<std::string> expected = {
        "== General Info ==", "Application: Quillon Screensaver v3",
        std::string("Version: ") + SSKVS3_VERSION_TEXT, "Filename: sskvs3", "", parameters,
        "== Error Info =="};
    const std::vector<std::string> rest = {
        "== OS ==", "Product Name: .*", "Current Version: .*", "CSDVersion: .+", "",
        "== CPU ==", "Processor Name: .*", "Speed: [0-9]* Mhz", "Vendor Identifier: .*", "",
        "== GPU ==", "OpenGL was never Initalized", ""};
    ASSERT_EQ(lines.size(), expected.size() + c.Entry.size() + rest.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << "line " << i;
    size_t at = expected.size();
    for (const std::string& pattern : c.Entry) {
        EXPECT_TRUE(std::regex_match(lines[at], std::regex(pattern)))
            << "line " << at << ": " << lines[at] << " !~ " << pattern;
        ++at;
    }
    for (const std::string& pattern : rest) {
        EXPECT_TRUE(std::regex_match(lines[at], std::regex(pattern)))
            << "line " << at << ": " << lines[at] << " !~ " << pattern;
        ++at;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, InjectedFaultTest,
    ::testing::Values(
        FaultCase{"exception", {"/s"}, {"Error: Unknown", "Exception: Injected fault", ""}},
        FaultCase{"exception", {}, {"Error: Unknown", "Exception: Injected fault", ""}},
        FaultCase{"segv",
                  {"/s"},
                  {"Error: Unknown", "Exception: Access violation.*", "EAddress: [0-9A-F]{8,}",
                   "ECode: 3221225477", "EFlags: 0", "EInfo \\(0\\): 1", "EInfo \\(1\\): 16", ""}}),
    [](const ::testing::TestParamInfo<FaultCase>& p) {
        return std::string(p.param.Kind) + (p.param.Args.empty() ? "_configuration" : "_screensaver");
    });

// The system's preview drops its errors: no report, an orderly end.
TEST(InjectedFaultTest, PreviewDropsTheFault)
{
    if (!HaveDisplay()) GTEST_SKIP() << "needs a display";
    for (const char* kind : {"exception", "segv"}) {
        SCOPED_TRACE(kind);
        Installation inst;
        const auto r = inst.Run({"/p", "1234"}, kind);
        EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
        EXPECT_TRUE(inst.Reports().empty());
        EXPECT_EQ(r.Stderr.find("An Error Occured"), std::string::npos) << r.Stderr;
    }
}

}  // namespace
