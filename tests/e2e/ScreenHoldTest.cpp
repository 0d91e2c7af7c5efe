// While the screensaver ("/s") plays, the screen and the input are its own: a window
// mapped or raised over it goes below it again, a key released while another window has
// the focus ends it and reaches no other window, another program's grab at the start
// only delays the hold, a message box gets the input while it shows, and two
// screensavers at once take turns instead of raising each other without end. Each runs
// on the test's own X server, bare and (where openbox is installed) with a window
// manager.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <atomic>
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

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

const std::map<std::string, std::vector<uint8_t>> DirtScene = {
    {"sskvs3/ss.dat", SceneSettings("TKVS3_SM_RotatingCube", false, 60)}};

// Waits (a guard against a hang, not a speed limit) until Done holds; the seconds it
// took, or -1 when it never did.
template <typename F>
double SecondsUntil(F Done, double Limit = 10.0)
{
    const Clock::time_point start = Clock::now();
    for (;;) {
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (Done()) return seconds;
        if (seconds > Limit) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A client of the test's own on the display.
class Client {
public:
    Client() : FC(xcb_connect(DisplayName().c_str(), nullptr))
    {
        if (Ok()) FRoot = xcb_setup_roots_iterator(xcb_get_setup(FC)).data->root;
    }
    ~Client() { xcb_disconnect(FC); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    bool Ok() const { return xcb_connection_has_error(FC) == 0; }
    xcb_connection_t* C() const { return FC; }
    xcb_window_t Root() const { return FRoot; }

    // The position of the window's top-level window (itself, or the window manager's
    // frame around it) among the root window's children, bottom to top; -1 when it is
    // no window.
    int StackingIndex(xcb_window_t Window) const
    {
        xcb_window_t top = Window;
        for (;;) {
            xcb_query_tree_reply_t* t = xcb_query_tree_reply(FC, xcb_query_tree(FC, top), nullptr);
            if (!t) return -1;
            const xcb_window_t parent = t->parent;
            std::free(t);
            if (parent == FRoot || parent == XCB_NONE) break;
            top = parent;
        }
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(FC, xcb_query_tree(FC, FRoot), nullptr);
        if (!t) return -1;
        const xcb_window_t* children = xcb_query_tree_children(t);
        int index = -1;
        for (int i = 0; i < xcb_query_tree_children_length(t); ++i)
            if (children[i] == top) index = i;
        std::free(t);
        return index;
    }

    // True when another client holds the keyboard (the pointer): a grab of ours is
    // refused. A grab that is given is let go at once.
    bool KeyboardHeldElsewhere() const
    {
        xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(
            FC, xcb_grab_keyboard(FC, 0, FRoot, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        const bool refused = r && r->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
        if (r && r->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_keyboard(FC, XCB_CURRENT_TIME);
        std::free(r);
        Sync();
        return refused;
    }
    bool PointerHeldElsewhere() const
    {
        xcb_grab_pointer_reply_t* r = xcb_grab_pointer_reply(
            FC,
            xcb_grab_pointer(FC, 0, FRoot, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                             XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        const bool refused = r && r->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
        if (r && r->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_pointer(FC, XCB_CURRENT_TIME);
        std::free(r);
        Sync();
        return refused;
    }

    bool WaitUntilViewable(xcb_window_t Window, double Limit = 10.0) const
    {
        return SecondsUntil(
                   [&] {
                       xcb_get_window_attributes_reply_t* a =
                           xcb_get_window_attributes_reply(FC, xcb_get_window_attributes(FC, Window), nullptr);
                       const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
                       std::free(a);
                       return viewable;
                   },
                   Limit) >= 0;
    }

    // A round trip: everything sent before has been handled.
    void Sync() const { std::free(xcb_get_input_focus_reply(FC, xcb_get_input_focus(FC), nullptr)); }

private:
    xcb_connection_t* FC;
    xcb_window_t FRoot = 0;
};

// A window of the test's own that counts the key and button events it is sent, as a
// program whose window has the focus would get them. It can hold the keyboard and the
// pointer as an open menu does.
class Recorder : public Client {
public:
    // OverrideRedirect: a window no window manager handles, as a menu or a tooltip.
    Recorder(int X, int Y, int W, int H, bool OverrideRedirect = false)
    {
        if (!Ok()) return;
        FWindow = xcb_generate_id(C());
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(C())).data;
        const uint32_t values[] = {screen->white_pixel, OverrideRedirect ? 1u : 0u,
                                   XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                       XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
        xcb_create_window(C(), XCB_COPY_FROM_PARENT, FWindow, Root(), static_cast<int16_t>(X),
                          static_cast<int16_t>(Y), static_cast<uint16_t>(W), static_cast<uint16_t>(H), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(C(), FWindow);
        // A window manager maps it in its own time; only a viewable window can be grabbed
        // for.
        WaitUntilViewable(FWindow);
    }
    std::string Id() const { return std::to_string(FWindow); }
    xcb_window_t Window() const { return FWindow; }

    // The key and button events that came since the last call.
    int TakeInputEvents()
    {
        Sync();
        int count = 0;
        while (xcb_generic_event_t* e = xcb_poll_for_event(C())) {
            switch (e->response_type & 0x7F) {
            case XCB_KEY_PRESS:
            case XCB_KEY_RELEASE:
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE: ++count; break;
            default: break;
            }
            std::free(e);
        }
        return count;
    }

    bool HoldInput()
    {
        xcb_grab_keyboard_reply_t* k = xcb_grab_keyboard_reply(
            C(), xcb_grab_keyboard(C(), 0, FWindow, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        xcb_grab_pointer_reply_t* p = xcb_grab_pointer_reply(
            C(),
            xcb_grab_pointer(C(), 0, FWindow, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        const bool held = k && k->status == XCB_GRAB_STATUS_SUCCESS && p && p->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(k);
        std::free(p);
        return held;
    }
    void LetGo()
    {
        xcb_ungrab_keyboard(C(), XCB_CURRENT_TIME);
        xcb_ungrab_pointer(C(), XCB_CURRENT_TIME);
        Sync();
    }

private:
    xcb_window_t FWindow = 0;
};

// openbox on the display while the object lives; Ok() false where it is not installed.
class WindowManager {
public:
    WindowManager()
    {
        if (!fs::exists("/usr/bin/openbox")) return;
        FPid = testsupport::StartProgram("/usr/bin/openbox", {"--sm-disable"},
                                         {{"DISPLAY", DisplayName()}, {"HOME", FHome.Str()}}, "/dev/null",
                                         "/dev/null");
        // It is there once it names itself on the root window, and manages windows once
        // it has mapped a first one.
        Client client;
        const auto atom = [&client](const char* name) {
            xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
                client.C(), xcb_intern_atom(client.C(), 0, static_cast<uint16_t>(std::strlen(name)), name),
                nullptr);
            const xcb_atom_t a = r ? r->atom : 0;
            std::free(r);
            return a;
        };
        const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
        const bool named = client.Ok() && SecondsUntil([&] {
                     xcb_get_property_reply_t* r = xcb_get_property_reply(
                         client.C(), xcb_get_property(client.C(), 0, client.Root(), check, XCB_ATOM_WINDOW, 0, 1),
                         nullptr);
                     const bool there = r && xcb_get_property_value_length(r) == 4;
                     std::free(r);
                     return there;
                 }) >= 0;
        if (!named) return;
        const xcb_window_t first = xcb_generate_id(client.C());
        xcb_create_window(client.C(), XCB_COPY_FROM_PARENT, first, client.Root(), 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        // A request it had before it finished starting goes unanswered: it is asked again.
        for (int i = 0; i < 60 && !FReady; ++i) {
            xcb_map_window(client.C(), first);
            FReady = client.WaitUntilViewable(first, 0.5);
        }
        xcb_destroy_window(client.C(), first);
        client.Sync();
    }
    ~WindowManager() { testsupport::KillProgram(FPid); }
    bool Ok() const { return FReady; }

private:
    testsupport::ScratchDir FHome;
    int FPid = 0;
    bool FReady = false;
};

// Bare server or with a window manager, for the tests that run on both.
enum class Desktop { Bare, WindowManager };
std::string DesktopName(Desktop D) { return D == Desktop::Bare ? "bare" : "window_manager"; }

// Starts the window manager when asked for; false (the test skips) when it is missing.
bool Prepare(Desktop D, std::unique_ptr<WindowManager>& Manager)
{
    if (D == Desktop::Bare) return true;
    Manager = std::make_unique<WindowManager>();
    return Manager->Ok();
}

uint32_t IdOf(const std::string& Window) { return static_cast<uint32_t>(std::stoul(Window)); }

const std::vector<std::string> SaverSearch = {"--name", "^Quillon Screensaver$"};

// The screensaver's window once it plays: it holds the input a moment after it shows.
std::string PlayingWindow(ProgramRun& Run, const Client& Probe)
{
    if (Run.WaitForWindow(SaverSearch).empty()) return "";
    if (SecondsUntil([&] { return Probe.KeyboardHeldElsewhere(); }) < 0) return "";
    return VisibleWindow(SaverSearch);
}

// --- A window over the screensaver goes below it --------------------------------------------

class CoveringWindowTest : public ::testing::TestWithParam<Desktop> {};

TEST_P(CoveringWindowTest, GoesBelowTheScreensaver)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    std::unique_ptr<WindowManager> manager;
    if (!Prepare(GetParam(), manager)) GTEST_SKIP() << "openbox is not installed";
    ProgramRun run({"/s"}, "null", false, {}, DirtScene);
    Client client;
    ASSERT_TRUE(client.Ok());
    const std::string window = PlayingWindow(run, client);
    ASSERT_FALSE(window.empty()) << run.Stderr();
    const auto above = [&](const std::string& other) {
        const int saver = client.StackingIndex(IdOf(window));
        return saver >= 0 && saver > client.StackingIndex(IdOf(other));
    };

    // Mapped over it, as a notification or another program's dialog is.
    Parent other(100, 100, 300, 200);
    ASSERT_FALSE(other.Id().empty());
    const double mapped = SecondsUntil([&] { return above(other.Id()); });
    EXPECT_GE(mapped, 0) << "the mapped window stays over the screensaver";
    // Raised over it later, as a window that raises itself is.
    X("xdotool", {"windowraise", other.Id()});
    const double raised = SecondsUntil([&] { return above(other.Id()); });
    EXPECT_GE(raised, 0) << "the raised window stays over the screensaver";
    std::printf("below the screensaver after %.2f s (mapped), %.2f s (raised)\n", mapped, raised);
    EndWithAKeyRelease(run, window);
}

INSTANTIATE_TEST_SUITE_P(Desktops, CoveringWindowTest,
                         ::testing::Values(Desktop::Bare, Desktop::WindowManager),
                         [](const auto& p) { return DesktopName(p.param); });

// --- One window from the start ---------------------------------------------------------------

// The windows mapped straight inside Window since the last call (a client that asked for
// its substructure's events).
std::vector<xcb_window_t> TakeMappedInside(const Client& Watcher, xcb_window_t Window)
{
    Watcher.Sync();
    std::vector<xcb_window_t> mapped;
    while (xcb_generic_event_t* e = xcb_poll_for_event(Watcher.C())) {
        if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY) {
            const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
            if (m->event == Window) mapped.push_back(m->window);
        }
        std::free(e);
    }
    return mapped;
}

void WatchInside(const Client& Watcher, xcb_window_t Window)
{
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(Watcher.C(), Window, XCB_CW_EVENT_MASK, &mask);
    Watcher.Sync();
}

// The screensaver and the preview show one window, the one that plays: a window shown
// and made again for the graphics' format would let the desktop (the parent) show
// between the two.
TEST(OneWindowTest, TheScreensaverMapsOnlyTheWindowThatPlays)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    Client watcher;
    ASSERT_TRUE(watcher.Ok());
    WatchInside(watcher, watcher.Root());
    ProgramRun run({"/s"}, "null", false, {}, DirtScene);
    const std::string window = PlayingWindow(run, watcher);
    ASSERT_FALSE(window.empty()) << run.Stderr();
    EXPECT_EQ(TakeMappedInside(watcher, watcher.Root()), std::vector<xcb_window_t>{IdOf(window)});
    EndWithAKeyRelease(run, window);
}

TEST(OneWindowTest, ThePreviewMapsOnlyTheWindowThatPlays)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    Parent parent(50, 50, 240, 180);
    ASSERT_FALSE(parent.Id().empty());
    Client watcher;
    ASSERT_TRUE(watcher.Ok());
    WatchInside(watcher, IdOf(parent.Id()));
    ProgramRun run({"/p", parent.Id()}, "null", false, {}, DirtScene);
    const std::string window = run.WaitForWindow({"--pid", std::to_string(run.Pid())});
    ASSERT_FALSE(window.empty()) << run.Stderr();
    // Drawn for a while: a window made again would have come by now.
    EXPECT_TRUE(run.StillRunning(1.5)) << run.Stderr();
    EXPECT_EQ(TakeMappedInside(watcher, IdOf(parent.Id())), std::vector<xcb_window_t>{IdOf(window)});
    parent.Kill();
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
}

// --- Keys and buttons are its own, whoever has the focus ------------------------------------

struct FocusCase {
    const char* Name;
    Desktop Where;
    bool HeldAtTheStart;  // another program holds the keyboard and the pointer at the start
};
void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.Name; }

class OtherWindowFocusTest : public ::testing::TestWithParam<FocusCase> {};

// Another window has the focus when a key is released: the key ends the screensaver and
// never reaches that window. A grab another program holds at the start (an open menu)
// is waited out: the screensaver holds the input once it is let go.
TEST_P(OtherWindowFocusTest, TheKeyEndsTheScreensaverAndReachesNoOtherWindow)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    const FocusCase& c = GetParam();
    std::unique_ptr<WindowManager> manager;
    if (!Prepare(c.Where, manager)) GTEST_SKIP() << "openbox is not installed";
    Recorder other(50, 50, 200, 150);
    ASSERT_TRUE(other.Ok());
    if (c.HeldAtTheStart) {
        ASSERT_TRUE(other.HoldInput());
    }
    ProgramRun run({"/s"}, "null", false, {}, DirtScene);
    const std::string window = run.WaitForWindow(SaverSearch);
    ASSERT_FALSE(window.empty());
    if (c.HeldAtTheStart) {
        // It plays on meanwhile, trying each frame.
        EXPECT_TRUE(run.StillRunning(1.5)) << run.Stderr();
        other.LetGo();
    }
    Client probe;
    ASSERT_TRUE(probe.Ok());
    EXPECT_GE(SecondsUntil([&] { return probe.KeyboardHeldElsewhere() && probe.PointerHeldElsewhere(); }), 0)
        << "the screensaver does not hold the keyboard and the pointer";

    X("xdotool", {"windowfocus", other.Id()});
    other.TakeInputEvents();
    X("xdotool", {"key", "space"});
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    EXPECT_FALSE(run.HasReports()) << run.Stderr();
    EXPECT_EQ(other.TakeInputEvents(), 0) << "the window with the focus got the key";
    // Let go at the end.
    EXPECT_FALSE(probe.KeyboardHeldElsewhere());
    EXPECT_FALSE(probe.PointerHeldElsewhere());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OtherWindowFocusTest,
    ::testing::Values(FocusCase{"bare", Desktop::Bare, false},
                      FocusCase{"bare_held_at_the_start", Desktop::Bare, true},
                      FocusCase{"window_manager", Desktop::WindowManager, false},
                      FocusCase{"window_manager_held_at_the_start", Desktop::WindowManager, true}),
    [](const auto& p) { return std::string(p.param.Name); });

// A window that puts itself over part of the screen a hundred times a second, faster
// than the screensaver raises itself: a button released over it ends the screensaver and
// never reaches it.
TEST(WindowThatStaysOnTopTest, AButtonReleasedOverItEndsTheScreensaver)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    ProgramRun run({"/s"}, "null", false, {}, DirtScene);
    Client probe;
    const std::string window = PlayingWindow(run, probe);
    ASSERT_FALSE(window.empty()) << run.Stderr();
    Recorder other(100, 100, 400, 300, true);
    ASSERT_TRUE(other.Ok());
    std::atomic<bool> raising{true};
    std::thread raiser([&] {
        Client client;
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        while (raising) {
            xcb_configure_window(client.C(), other.Window(), XCB_CONFIG_WINDOW_STACK_MODE, &above);
            client.Sync();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    EXPECT_GE(SecondsUntil([&] { return probe.PointerHeldElsewhere(); }), 0);
    X("xdotool", {"mousemove", "300", "250"});
    EXPECT_GE(SecondsUntil([&] { return probe.StackingIndex(other.Window()) > probe.StackingIndex(IdOf(window)); }), 0)
        << "the window does not come over the screensaver";
    other.TakeInputEvents();
    X("xdotool", {"click", "1"});
    EXPECT_EQ(run.Wait(), 0) << run.Stderr();
    raising = false;
    raiser.join();
    EXPECT_FALSE(run.HasReports()) << run.Stderr();
    EXPECT_EQ(other.TakeInputEvents(), 0) << "the window under the pointer got the button";
}

// --- A message box while it plays -------------------------------------------------------------

// A shader that does not compile shows its box while a frame is drawn (the title screen
// loads its programs on first use). While the box shows, the keyboard and the pointer are
// free and the box stands over the screensaver; once it is closed the screensaver holds
// them again.
TEST(MessageBoxWhilePlayingTest, LetsGoOfTheInputWhileItShows)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    RunExtras extras;
    extras.Launcher = {"env", "-u", "SSKVS3_UNATTENDED"};  // a real box
    extras.Prepare = [](const ProgramRun& run) {
        testsupport::WriteText(run.Bin() / "shaders" / "blur.fglsl", "this is no shader\n");
    };
    ProgramRun run({"/s"}, "null", false, {}, {{"sskvs3/ss.dat", SceneSettings("TKVS3_SM_TitleScreen", false, 60)}},
                   extras);
    ASSERT_FALSE(run.WaitForWindow(SaverSearch).empty());
    const std::string box = run.WaitForWindow({"--name", "^Shader Error$"});
    ASSERT_FALSE(box.empty());
    // The box comes with the first frame, once the window has been made for its graphics.
    const std::string window = VisibleWindow(SaverSearch);
    ASSERT_FALSE(window.empty());
    Client probe;
    ASSERT_TRUE(probe.Ok());
    EXPECT_FALSE(probe.KeyboardHeldElsewhere());
    EXPECT_FALSE(probe.PointerHeldElsewhere());
    EXPECT_GT(probe.StackingIndex(IdOf(box)), probe.StackingIndex(IdOf(window)));

    // Closed without a key, whose release would end the screensaver.
    SendCloseRequest(box);
    EXPECT_GE(SecondsUntil([&] { return probe.KeyboardHeldElsewhere() && probe.PointerHeldElsewhere(); }), 0)
        << "the screensaver does not hold the input again";
    EXPECT_TRUE(run.StillRunning(0.1)) << run.Stderr();
    EndWithAKeyRelease(run, window);
}

// --- Two screensavers at once -------------------------------------------------------------------

class TwoScreensaversTest : public ::testing::TestWithParam<Desktop> {};

// Each raises itself over the other at most once a second, and a key ends the one that
// holds the input, the next key the other.
TEST_P(TwoScreensaversTest, TakeTurnsAndEndOnAKeyEach)
{
    if (!HavePrivateDisplay()) GTEST_SKIP() << "no X server of our own";
    std::unique_ptr<WindowManager> manager;
    if (!Prepare(GetParam(), manager)) GTEST_SKIP() << "openbox is not installed";
    ProgramRun first({"/s"}, "null", false, {}, DirtScene);
    const std::string firstWindow = first.WaitForWindow(SaverSearch);
    ASSERT_FALSE(firstWindow.empty());
    // Another window has the focus. With a window manager it is made the active one too:
    // were the first screensaver active, the second would end at once (a full-screen
    // window is active).
    Recorder other(100, 100, 300, 200);
    ASSERT_TRUE(other.Ok());
    if (GetParam() == Desktop::WindowManager) {
        ASSERT_GE(SecondsUntil([&] {
                      X("xdotool", {"windowactivate", other.Id()});
                      return FirstLine(X("xdotool", {"getactivewindow"}).Stdout) == other.Id();
                  }),
                  0);
    } else {
        X("xdotool", {"windowfocus", other.Id()});
    }
    ProgramRun second(first, {"/s"});
    const std::string secondWindow = second.WaitForWindow({"--pid", std::to_string(second.Pid()), "--name", "^Quillon Screensaver$"});
    ASSERT_FALSE(secondWindow.empty());

    // Every restacking of a window on the root comes as a configure notification.
    Client watch;
    ASSERT_TRUE(watch.Ok());
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(watch.C(), watch.Root(), XCB_CW_EVENT_MASK, &mask);
    watch.Sync();
    const double cpuBefore[] = {first.CpuSeconds(), second.CpuSeconds()};
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu[] = {first.CpuSeconds() - cpuBefore[0], second.CpuSeconds() - cpuBefore[1]};
    watch.Sync();
    int restacks = 0;
    while (xcb_generic_event_t* e = xcb_poll_for_event(watch.C())) {
        if ((e->response_type & 0x7F) == XCB_CONFIGURE_NOTIFY) ++restacks;
        std::free(e);
    }
    std::printf("%d restackings in %.2f s; processor %.2f s and %.2f s\n", restacks, seconds, cpu[0], cpu[1]);
    // One raise a second each at most (the window manager may restack more than the one
    // window for a raise).
    const int factor = GetParam() == Desktop::Bare ? 1 : 4;
    EXPECT_LE(restacks, factor * 2 * (static_cast<int>(seconds) + 2)) << "they raise each other without end";

    // The first key ends one, the next the other; the window with the focus gets neither.
    X("xdotool", {"windowfocus", other.Id()});
    other.TakeInputEvents();
    X("xdotool", {"key", "space"});
    bool firstEnded = false, secondEnded = false;
    EXPECT_GE(SecondsUntil([&] {
                  firstEnded = !first.StillRunning(0);
                  secondEnded = !second.StillRunning(0);
                  return firstEnded || secondEnded;
              }, 30.0),
              0)
        << "neither ended on the key";
    EXPECT_FALSE(firstEnded && secondEnded) << "one key ended both";
    ProgramRun& rest = firstEnded ? second : first;
    Client probe;
    SecondsUntil([&] { return probe.KeyboardHeldElsewhere(); });
    X("xdotool", {"windowfocus", other.Id()});
    X("xdotool", {"key", "space"});
    EXPECT_EQ(rest.Wait(), 0) << rest.Stderr();
    EXPECT_EQ((firstEnded ? first : second).Wait(), 0);
    EXPECT_FALSE(first.HasReports());
    EXPECT_EQ(other.TakeInputEvents(), 0) << "the window with the focus got a key";
}

INSTANTIATE_TEST_SUITE_P(Desktops, TwoScreensaversTest,
                         ::testing::Values(Desktop::Bare, Desktop::WindowManager),
                         [](const auto& p) { return DesktopName(p.param); });

}  // namespace
