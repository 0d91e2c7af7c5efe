// The end of a desktop session reaching the real executable: its X connection closed
// (`xdotool windowkill`, as the server does to a killed client) or its X server ended (as
// a logout ends it), and SIGTERM or SIGHUP (a logout, a shutdown, a closed terminal).
// The dialog then saves what its Close saves; "/s" and "/p" end as at any other end.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/BGComboBox.h"
#include "config/FormConfig.h"
#include "config/GradientButton.h"
#include "e2e/DialogPlaces.h"
#include "e2e/E2ESupport.h"
#include "support/PrivateDisplay.h"
#include "support/TestSupport.h"

namespace {

using namespace e2e;
using testsupport::LinesNaming;

// The scene the user starts with, and the one the next entry of the selector names.
const char* const StartScene = "TKVS3_SM_KelvaroLogo";
const char* const NextScene = "TKVS3_SM_RotatingCube";
const std::vector<uint8_t> StartScenes = SceneSettings(StartScene, false, 60);

const std::vector<std::string> DataFiles = {"ss.dat", "bgs.dat", "models.dat", "blocks.dat"};

// The line of the program's own for a lost display.
std::string LostLine(const std::string& Display)
{
    return "sskvs3: lost the connection to the X display \"" + Display + "\"";
}

// A run's files that a write left behind: "<name>.<pid>.tmp".
std::vector<std::string> TemporaryFiles(const ProgramRun& Run)
{
    std::vector<std::string> left;
    for (const fs::path& top : {Run.Home(), Run.Exe().parent_path()})
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(top))
            if (e.path().extension() == ".tmp") left.push_back(e.path().string());
    return left;
}

// "ss.dat" names this scene as the one to play.
bool ScenesName(const ProgramRun& Run, const std::string& Scene)
{
    const std::vector<uint8_t> record = OIDRecord({"fcurrentmodestr", "String", Str16(Scene)});
    const std::vector<uint8_t> saved = testsupport::ReadBytes(Run.Home() / "sskvs3" / "ss.dat");
    return std::search(saved.begin(), saved.end(), record.begin(), record.end()) != saved.end();
}

// What the dialog's user does before the session ends.
enum class Before {
    Nothing,
    AnotherScene,              // the next entry of the scene selector
    AnotherSceneAndPreview,    // then the Preview opened (the GL preview runs)
    AnotherSceneAndAbout,      // then the About box opened (a loop of its own runs)
};

void Do(Dialog& D, Places& P, ProgramRun& Run, Before What)
{
    if (What == Before::Nothing) return;
    D.ComboDown(P.Centre(P.Form().SSMode), 1);
    if (What == Before::AnotherScene) return;
    // The Preview or the About button; either shows a second window.
    D.Click(P.Centre(What == Before::AnotherSceneAndPreview ? P.Form().GradientButton1
                                                            : P.Form().GradientButton2));
    ASSERT_TRUE(WaitForDialogWindows(Run, 2)) << Run.Stderr();
}

// "ss.dat" a folder: a change of scene cannot be kept.
void MakeScenesAFolder(const ProgramRun& Run)
{
    fs::create_directories(Run.Home() / "sskvs3" / "ss.dat" / "inside");
}

// The mode a session's end meets.
enum class Mode { Dialog, Screensaver, Preview };

// The preview's parent window, for that mode.
std::unique_ptr<Parent> ParentFor(Mode M)
{
    if (M != Mode::Preview) return nullptr;
    auto parent = std::make_unique<Parent>(200, 150, 240, 180);
    EXPECT_FALSE(parent->Id().empty());
    return parent;
}

std::vector<std::string> Args(Mode M, const Parent* P)
{
    if (M == Mode::Dialog) return {};
    if (M == Mode::Screensaver) return {"/s"};
    return {"/p", P->Id()};
}

// Waits for the mode's window on Display; "" when none appeared.
std::string WindowOf(ProgramRun& Run, Mode M, const std::string& Display)
{
    if (Display == DisplayName()) {
        if (M == Mode::Dialog) return WaitForDialog(Run);
        if (M == Mode::Screensaver) return Run.WaitForWindow({"--name", "^Quillon Screensaver$"});
        return Run.WaitForWindow({"--pid", std::to_string(Run.Pid())});
    }
    const std::string name = M == Mode::Dialog ? "^ $" : "^Quillon Screensaver$";
    for (int i = 0; i < 300 && Run.StillRunning(0.05); ++i) {
        const std::string id = FirstLine(
            testsupport::RunProgram("xdotool", {"search", "--onlyvisible", "--name", name},
                                    {{"DISPLAY", Display}}, 20.0)
                .Stdout);
        if (!id.empty()) return id;
    }
    return "";
}

// What every lost display ends with: the one line, status 1, no abort, no toolkit or
// Xlib text, no file left half written, and the main settings written as at any end.
void ExpectTheLostDisplaysEnd(ProgramRun& Run, const std::string& Display)
{
    const int status = Run.Wait();
    const std::string err = Run.Stderr();
    EXPECT_EQ(status, 1) << err;
    EXPECT_EQ(LinesNaming(err, LostLine(Display)), 1) << err;
    for (const char* text : {"terminate called", "X11 connection", "XIO", "what()", "Aborted"})
        EXPECT_EQ(err.find(text), std::string::npos) << text << " in:\n" << err;
    EXPECT_EQ(TemporaryFiles(Run), std::vector<std::string>{});
    EXPECT_EQ(testsupport::ReadBytes(Run.Settings()), MainSettings(true)) << err;
}

// --- The X connection lost ------------------------------------------------------------

struct LostCase {
    const char* Label;
    Mode In;
    Before Done;
    bool ServerEnds;  // the X server ends; otherwise the connection is closed
};
void PrintTo(const LostCase& c, std::ostream* os) { *os << c.Label; }

class LostDisplayTest : public ::testing::TestWithParam<LostCase> {};

TEST_P(LostDisplayTest, EndsWithOneLineAndTheModesSaves)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const LostCase& c = GetParam();
    // A logout ends the server itself: this one is the run's alone.
    pid_t server = 0;
    const std::string display = c.ServerEnds ? testsupport::StartXvfb("1280x800x24", server) : DisplayName();
    ASSERT_FALSE(display.empty());
    const std::unique_ptr<Parent> parent = ParentFor(c.In);
    RunExtras extras;
    if (c.ServerEnds) extras.Launcher = {"env", "DISPLAY=" + display};
    Places places;
    ProgramRun run(Args(c.In, parent.get()), "null", true, {}, {{"sskvs3/ss.dat", StartScenes}}, extras);
    const std::string window = WindowOf(run, c.In, display);
    ASSERT_FALSE(window.empty()) << run.Stderr();
    Dialog d(window);
    Do(d, places, run, c.Done);

    if (c.ServerEnds) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    } else {
        X("xdotool", {"windowkill", window});
    }
    ExpectTheLostDisplaysEnd(run, display);
    EXPECT_FALSE(run.HasReports()) << run.Stderr();
    if (c.In == Mode::Dialog) {
        // What the Close saves.
        for (const std::string& name : DataFiles)
            EXPECT_TRUE(fs::is_regular_file(run.Home() / "sskvs3" / name)) << name;
        EXPECT_TRUE(ScenesName(run, c.Done == Before::Nothing ? StartScene : NextScene)) << run.Stderr();
    } else {
        // The screensaver and the preview write no data file.
        EXPECT_EQ(testsupport::ReadBytes(run.Home() / "sskvs3" / "ss.dat"), StartScenes);
        for (const char* name : {"bgs.dat", "models.dat", "blocks.dat"})
            EXPECT_FALSE(fs::exists(run.Home() / "sskvs3" / name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LostDisplayTest,
    ::testing::Values(LostCase{"Dialog", Mode::Dialog, Before::Nothing, false},
                      LostCase{"DialogWithAnotherScene", Mode::Dialog, Before::AnotherScene, false},
                      LostCase{"DialogWithAnotherSceneAndThePreview", Mode::Dialog,
                               Before::AnotherSceneAndPreview, false},
                      LostCase{"DialogWithAnotherSceneAndTheAboutBox", Mode::Dialog,
                               Before::AnotherSceneAndAbout, false},
                      LostCase{"Screensaver", Mode::Screensaver, Before::Nothing, false},
                      LostCase{"Preview", Mode::Preview, Before::Nothing, false},
                      LostCase{"DialogWhenTheServerEnds", Mode::Dialog, Before::Nothing, true},
                      LostCase{"ScreensaverWhenTheServerEnds", Mode::Screensaver, Before::Nothing, true}),
    [](const auto& p) { return std::string(p.param.Label); });

// A change the dialog cannot keep ("ss.dat" a folder) with the display gone: its line and
// its report, as at the Close, and no message box (none can be shown): the run ends by
// itself, with the fatal text on standard error, outside an unattended run too.
TEST(LostDisplayTest, AFailedSaveIsALineAndAReportAndNoMessageBox)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    RunExtras extras;
    extras.Launcher = {"env", "SSKVS3_UNATTENDED=0"};
    extras.Prepare = MakeScenesAFolder;
    Places places;
    ProgramRun run({}, "null", true, {}, {}, extras);
    const std::string window = WaitForDialog(run);
    ASSERT_FALSE(window.empty()) << run.Stderr();
    Dialog d(window);
    Do(d, places, run, Before::AnotherScene);
    X("xdotool", {"windowkill", window});
    ExpectTheLostDisplaysEnd(run, DisplayName());
    const std::string err = run.Stderr();
    const fs::path scenes = run.Home() / "sskvs3" / "ss.dat";
    EXPECT_EQ(LinesNaming(err, "Cannot save the change to \"" + scenes.string() + "\""), 1) << err;
    EXPECT_EQ(LinesNaming(err, "An Error Occured. Please send the error log to Quillon."), 1) << err;
    EXPECT_TRUE(fs::is_directory(scenes / "inside"));
    for (const char* name : {"bgs.dat", "models.dat", "blocks.dat"})
        EXPECT_TRUE(fs::is_regular_file(run.Home() / "sskvs3" / name)) << name;
    const std::vector<std::string> reports = run.Reports();
    ASSERT_EQ(reports.size(), 1u) << err;
    EXPECT_NE(reports[0].find("Exception: Cannot save the change to \"" + scenes.string() + "\""),
              std::string::npos)
        << reports[0];
}

// --- The X server gone while a run starts ------------------------------------------------

// The line for a display that does not answer, before the program has connected to it.
std::string NoServerLine(const std::string& Display)
{
    return "sskvs3: cannot open the X display \"" + Display + "\": no X server answers there";
}

// A core file the run left in its folder (the program runs there, with cores allowed).
std::vector<std::string> CoreFiles(const ProgramRun& Run)
{
    std::vector<std::string> cores;
    for (const fs::directory_entry& e : fs::directory_iterator(Run.Bin()))
        if (e.path().filename().string().rfind("core", 0) == 0) cores.push_back(e.path().string());
    return cores;
}

struct StartCase {
    Mode In;
    int Signal;     // what ends the X server: SIGKILL, or SIGTERM as a logout does
    int Moment;     // milliseconds after the program's start
};

std::string StartCaseName(const StartCase& c)
{
    const char* mode = c.In == Mode::Dialog ? "Dialog" : c.In == Mode::Screensaver ? "Screensaver" : "Preview";
    return std::string(mode) + (c.Signal == SIGKILL ? "SIGKILL" : "SIGTERM") + "After" +
           std::to_string(c.Moment) + "ms";
}
void PrintTo(const StartCase& c, std::ostream* os) { *os << StartCaseName(c); }

class ServerGoneAtTheStartTest : public ::testing::TestWithParam<StartCase> {};

// Whenever the server goes, the toolkit's connecting included, the run ends with one line
// naming the display and status 1: no signal, core, error report or toolkit's text.
TEST_P(ServerGoneAtTheStartTest, EndsWithOneLineNamingTheDisplay)
{
    const StartCase& c = GetParam();
    // The moment hits another step of the start in each run.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        ScreenOfItsOwn screen(ScreenW, ScreenH, true);
        ASSERT_TRUE(screen.Ok());
        const std::unique_ptr<Parent> parent = ParentFor(c.In);
        RunExtras extras;
        // In its own folder, where a core would be left.
        extras.Launcher = {"sh", "-c", "ulimit -c unlimited 2>/dev/null; cd \"${0%/*}\" && exec \"$0\" \"$@\""};
        ProgramRun run(Args(c.In, parent.get()), "null", true, {}, {{"sskvs3/ss.dat", StartScenes}}, extras);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.Moment));
        screen.End(c.Signal);

        const int status = run.Wait();
        const std::string err = run.Stderr();
        EXPECT_EQ(status, 1) << err;
        EXPECT_EQ(LinesNaming(err, NoServerLine(screen.Name())) + LinesNaming(err, LostLine(screen.Name())), 1)
            << err;
        for (const char* text : {"X11 connection", "XIO", "qt.qpa", "platform plugin", "Aborted", "terminate called",
                                 "Exception", "An Error Occured"})
            EXPECT_EQ(err.find(text), std::string::npos) << text << " in:\n" << err;
        for (const std::string& report : run.Reports())
            ADD_FAILURE() << "an error report:\n" << report;
        EXPECT_EQ(CoreFiles(run), std::vector<std::string>{}) << err;
        EXPECT_EQ(TemporaryFiles(run), std::vector<std::string>{});
        // Written whole as at any end, unless the run ended before it had read them.
        if (fs::exists(run.Settings())) {
            EXPECT_EQ(testsupport::ReadBytes(run.Settings()), MainSettings(true)) << err;
        }
        // The dialog's Close, once its form runs, writes the scenes as they were; the other
        // modes write none.
        const bool scenesAsTheyWere = testsupport::ReadBytes(run.Home() / "sskvs3" / "ss.dat") == StartScenes;
        if (c.In == Mode::Dialog) {
            EXPECT_TRUE(scenesAsTheyWere || ScenesName(run, StartScene)) << err;
        } else {
            EXPECT_TRUE(scenesAsTheyWere) << err;
        }
    }
}

std::vector<StartCase> StartCases()
{
    std::vector<StartCase> cases;
    for (const Mode m : {Mode::Screensaver, Mode::Preview, Mode::Dialog})
        for (const int signal : {SIGKILL, SIGTERM})
            for (const int moment : {10, 20, 30, 40, 60, 80, 100, 150, 200, 300})
                cases.push_back({m, signal, moment});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Moments, ServerGoneAtTheStartTest, ::testing::ValuesIn(StartCases()),
                         [](const auto& p) { return StartCaseName(p.param); });

// --- SIGTERM and SIGHUP -----------------------------------------------------------------

struct SignalCase {
    const char* Label;
    Mode In;
    int Signal;
    Before Done;
    bool ScenesAFolder;  // "ss.dat" is a folder: a change of scene cannot be kept
    int Status;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.Label; }

class TerminationSignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TerminationSignalTest, EndsTheDialogAsItsCloseAndTheScreensaverAtOnce)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const SignalCase& c = GetParam();
    const std::unique_ptr<Parent> parent = ParentFor(c.In);
    RunExtras extras;
    if (c.ScenesAFolder) extras.Prepare = MakeScenesAFolder;
    std::map<std::string, std::vector<uint8_t>> files;
    if (!c.ScenesAFolder) files["sskvs3/ss.dat"] = StartScenes;
    Places places;
    ProgramRun run(Args(c.In, parent.get()), "null", true, {}, files, extras);
    const std::string window = WindowOf(run, c.In, DisplayName());
    ASSERT_FALSE(window.empty()) << run.Stderr();
    Dialog d(window);
    Do(d, places, run, c.Done);

    kill(run.Pid(), c.Signal);
    const int status = run.Wait();
    const std::string err = run.Stderr();
    EXPECT_EQ(status, c.Status) << err;
    EXPECT_EQ(TemporaryFiles(run), std::vector<std::string>{});
    const fs::path data = run.Home() / "sskvs3";
    if (c.In != Mode::Dialog) {
        // Ended at once, by the signal: nothing written.
        EXPECT_FALSE(fs::exists(run.Settings())) << err;
        EXPECT_EQ(testsupport::ReadBytes(data / "ss.dat"), StartScenes);
        return;
    }
    EXPECT_EQ(testsupport::ReadBytes(run.Settings()), MainSettings(true)) << err;
    for (const char* name : {"bgs.dat", "models.dat", "blocks.dat"})
        EXPECT_TRUE(fs::is_regular_file(data / name)) << name;
    ASSERT_EQ(run.HasReports(), c.ScenesAFolder) << err;
    if (c.ScenesAFolder) {
        EXPECT_TRUE(fs::is_directory(data / "ss.dat" / "inside"));
        EXPECT_EQ(LinesNaming(err, "Cannot save the change to \"" + (data / "ss.dat").string() + "\""), 1) << err;
    } else {
        EXPECT_TRUE(ScenesName(run, c.Done == Before::Nothing ? StartScene : NextScene)) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TerminationSignalTest,
    ::testing::Values(
        SignalCase{"DialogUnchangedSIGTERM", Mode::Dialog, SIGTERM, Before::Nothing, false, 0},
        SignalCase{"DialogWithAnotherSceneSIGTERM", Mode::Dialog, SIGTERM, Before::AnotherScene, false, 0},
        SignalCase{"DialogUnchangedSIGHUP", Mode::Dialog, SIGHUP, Before::Nothing, false, 0},
        SignalCase{"DialogWithAnotherSceneSIGHUP", Mode::Dialog, SIGHUP, Before::AnotherScene, false, 0},
        SignalCase{"DialogWithAnotherSceneAndTheAboutBoxSIGTERM", Mode::Dialog, SIGTERM,
                   Before::AnotherSceneAndAbout, false, 0},
        SignalCase{"DialogWithAnotherSceneAndThePreviewSIGHUP", Mode::Dialog, SIGHUP,
                   Before::AnotherSceneAndPreview, false, 0},
        SignalCase{"DialogWithAChangeItCannotKeepSIGTERM", Mode::Dialog, SIGTERM, Before::AnotherScene,
                   true, 1},
        // The daemon ends its hack so each time the screen is given back.
        SignalCase{"ScreensaverSIGTERM", Mode::Screensaver, SIGTERM, Before::Nothing, false, 128 + SIGTERM},
        SignalCase{"PreviewSIGTERM", Mode::Preview, SIGTERM, Before::Nothing, false, 128 + SIGTERM}),
    [](const auto& p) { return std::string(p.param.Label); });

// Before the form exists, a message box that really shows (no game version, not an
// unattended run) ends the run on SIGTERM or SIGHUP as its OK does.
struct FirstBoxCase {
    const char* Label;
    int Signal;  // 0: the box's OK is pressed instead
};
void PrintTo(const FirstBoxCase& c, std::ostream* os) { *os << c.Label; }

class SignalDuringTheFirstBoxTest : public ::testing::TestWithParam<FirstBoxCase> {};

TEST_P(SignalDuringTheFirstBoxTest, EndsTheRunAsTheBoxsOK)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const FirstBoxCase& c = GetParam();
    RunExtras extras;
    extras.Launcher = {"env", "SSKVS3_UNATTENDED=0"};
    extras.Prepare = [](const ProgramRun& Run) { fs::remove_all(Run.Home() / ".kelvaro" / "versions"); };
    ProgramRun run({}, "null", true, {}, {{"sskvs3/ss.dat", StartScenes}}, extras);
    const std::string box = run.WaitForWindow({"--name", "^Error$"});
    ASSERT_FALSE(box.empty()) << run.Stderr();
    if (c.Signal != 0) {
        kill(run.Pid(), c.Signal);
    } else {
        X("xdotool", {"windowfocus", "--sync", box});
        X("xdotool", {"key", "Return"});
    }
    // A guard against the box staying up, not a speed limit.
    EXPECT_FALSE(run.StillRunning(5.0)) << "still running: " << run.Stderr();
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_FALSE(run.HasReports()) << run.Stderr();
    EXPECT_EQ(testsupport::ReadBytes(run.Settings()), MainSettings(true)) << run.Stderr();
    EXPECT_EQ(testsupport::ReadBytes(run.Home() / "sskvs3" / "ss.dat"), StartScenes);
}

INSTANTIATE_TEST_SUITE_P(Endings, SignalDuringTheFirstBoxTest,
                         ::testing::Values(FirstBoxCase{"SIGTERM", SIGTERM}, FirstBoxCase{"SIGHUP", SIGHUP},
                                           FirstBoxCase{"TheOKButton", 0}),
                         [](const auto& p) { return std::string(p.param.Label); });

// --- Byte for byte ----------------------------------------------------------------------

// After the same change, a lost connection and SIGTERM leave each of the five files as
// the Close writes it.
TEST(SessionEndTest, LeavesTheFilesTheCloseWrites)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    enum class End { Close, ConnectionClosed, Sigterm };
    std::map<End, std::vector<std::vector<uint8_t>>> files;
    Places places;
    for (const End end : {End::Close, End::ConnectionClosed, End::Sigterm}) {
        ProgramRun run({}, "null", true, {}, {{"sskvs3/ss.dat", StartScenes}});
        const std::string window = WaitForDialog(run);
        ASSERT_FALSE(window.empty()) << run.Stderr();
        Dialog d(window);
        Do(d, places, run, Before::AnotherScene);
        if (end == End::Close)
            d.Click(places.Centre(places.Form().CloseButton));
        else if (end == End::ConnectionClosed)
            X("xdotool", {"windowkill", window});
        else
            kill(run.Pid(), SIGTERM);
        EXPECT_EQ(run.Wait(), end == End::ConnectionClosed ? 1 : 0) << run.Stderr();
        files[end].push_back(testsupport::ReadBytes(run.Settings()));
        for (const std::string& name : DataFiles)
            files[end].push_back(testsupport::ReadBytes(run.Home() / "sskvs3" / name));
    }
    EXPECT_TRUE(files[End::ConnectionClosed] == files[End::Close]);
    EXPECT_TRUE(files[End::Sigterm] == files[End::Close]);
}

}  // namespace
