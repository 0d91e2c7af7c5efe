// Window functions on foreign X11 windows (made here with a connection of our own, as
// another program would) and on ids that are no window at all.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <QGuiApplication>

#include "platform/PlatformWindow.h"
#include "platform/WindowTestSupport.h"
#include "platform/X11.h"

using namespace wintest;

namespace {

// A child window of a class with the default procedure, as the preview makes one.
HWND MakeChild(HWND Parent, int W, int H)
{
    // Each call registers the same class name again, so the result is ignored and only the handle
    // from CreateWindowEx counts.
    RegisterClass(WNDCLASS{0, nullptr, "X11QueryTestChild"});
    return CreateWindowEx(0, "X11QueryTestChild", "", WS_CHILD | WS_VISIBLE, 0, 0, W, H, Parent);
}

// Holds a second connection to the X server beside the toolkit's, so that Win belongs to another
// client as far as the tested functions can tell. Each test starts with Win unmapped, 400 x 300 at
// (30, 40) below the root.
class ForeignWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (testsupport::PrivateDisplay::Get().Name().empty() ||
            !testsupport::PrivateDisplay::Get().App())
            GTEST_SKIP() << "no private X server";
        // Null arguments make xcb take the display from DISPLAY and use its default screen.
        C = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(C));
        Root = xcb_setup_roots_iterator(xcb_get_setup(C)).data->root;
        Win = MakeWindow(Root, 30, 40, 400, 300);
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, where C is still null.
        if (C) {
            // The property lives on the root window and outlasts this connection, so it is removed
            // while C is still open; otherwise the next test would inherit it.
            SetActive(XCB_NONE, false);
            xcb_disconnect(C);
        }
    }

    xcb_window_t MakeWindow(xcb_window_t parent, int x, int y, int w, int h)
    {
        const xcb_window_t id = xcb_generate_id(C);
        // X creates windows unmapped. The position is relative to the parent, and the border is 0,
        // so the given size is the whole window.
        xcb_create_window(C, XCB_COPY_FROM_PARENT, id, parent, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), static_cast<uint16_t>(w),
                          static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // The request is only buffered until now; the toolkit's connection could not find the new
        // id before the server has processed it.
        xcb_aux_sync();
        return id;
    }
    // The server handles one connection's requests in order, so once this reply arrives all
    // earlier requests on C are done. The focus itself is of no interest. The reply is allocated
    // by xcb and must be freed.
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr)); }

    xcb_atom_t AtomOf(const char* name)
    {
        // The 0 is only_if_exists: a missing atom is created, so the property can be set even if
        // no window manager ever named it. A failed request gives atom 0.
        auto* r = xcb_intern_atom_reply(
            C, xcb_intern_atom(C, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        free(r);
        return a;
    }
    // Sets (or with Present false deletes) the root's _NET_ACTIVE_WINDOW, as a window
    // manager would.
    void SetActive(xcb_window_t w, bool Present = true)
    {
        const xcb_atom_t atom = AtomOf("_NET_ACTIVE_WINDOW");
        // Present with XCB_NONE stores a property whose value is 0, which is a different state
        // from no property at all; the foreground test needs both.
        if (Present)
            xcb_change_property(C, XCB_PROP_MODE_REPLACE, Root, atom, XCB_ATOM_WINDOW, 32, 1, &w);
        else
            xcb_delete_property(C, Root, atom);
        xcb_aux_sync();
    }

    xcb_connection_t* C = nullptr;
    xcb_window_t Root = 0;
    xcb_window_t Win = 0;
};

TEST_F(ForeignWindow, VisibilityFollowsTheMapStateAndShowWindowMapsIt)
{
    EXPECT_FALSE(IsWindowVisible(Win));
    // ShowWindow returns the visibility before the call, not its success, hence false here and
    // true for the hide below.
    EXPECT_FALSE(ShowWindow(Win, SW_SHOW));  // it was not visible before
    EXPECT_TRUE(IsWindowVisible(Win));
    EXPECT_TRUE(ShowWindow(Win, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(Win));
}

TEST_F(ForeignWindow, ClientAndWindowRectangles)
{
    RECT r;
    ASSERT_TRUE(GetClientRect(Win, r));
    EXPECT_EQ((std::vector<int>{r.Left, r.Top, r.Right, r.Bottom}), (std::vector<int>{0, 0, 400, 300}));
    const xcb_window_t inner = MakeWindow(Win, 5, 7, 50, 60);
    ASSERT_TRUE(GetWindowRect(inner, r));
    // Screen position is the sum along the parents: 30 + 5 = 35 and 40 + 7 = 47; adding the size
    // 50 x 60 gives 85 and 107.
    EXPECT_EQ((std::vector<int>{r.Left, r.Top, r.Right, r.Bottom}), (std::vector<int>{35, 47, 85, 107}));
}

TEST_F(ForeignWindow, ForegroundWindowComesFromTheActiveWindowProperty)
{
    // First no property, then one holding 0; both must read as no foreground window.
    SetActive(XCB_NONE, false);
    EXPECT_EQ(GetForegroundWindow(), 0u);
    SetActive(XCB_NONE);
    EXPECT_EQ(GetForegroundWindow(), 0u);
    SetActive(Win);
    EXPECT_EQ(GetForegroundWindow(), HWND(Win));
    RECT r;
    ASSERT_TRUE(GetWindowRect(GetForegroundWindow(), r));
    EXPECT_EQ(r.Right - r.Left, 400);
    EXPECT_EQ(r.Bottom - r.Top, 300);
}

TEST_F(ForeignWindow, ScreenMetricsArePrimaryScreenPixels)
{
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), testsupport::PrivateDisplay::Get().Width());
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), testsupport::PrivateDisplay::Get().Height());
}

// The toolkit's screens are the server's monitors: a monitor is found by its name, and
// a name no monitor has (or none) gives the primary one, in device pixels as the server
// has them.
TEST_F(ForeignWindow, MonitorsAreFoundByNameOrElseThePrimaryOne)
{
    // Two monitors split 1280 pixels unevenly, so a mix-up shows in the width as well as in the
    // offset. The star marks RIGHT as primary and is not part of its name; the numbers after the
    // slashes are millimetres. The primary one is not at the origin, so a fallback to (0, 0) would
    // be noticed.
    XClient("xrandr", "--setmonitor LEFT 641/169x800/211+0+0 none");
    XClient("xrandr", "--setmonitor *RIGHT 639/169x800/211+641+0 none");
    const auto place = [](const std::string& Name) {
        const auto g = X11MonitorGeometry(Name);
        // No geometry becomes an empty list, which fails the comparison instead of being
        // dereferenced.
        return g ? std::vector<int>{g->X, g->Y, g->Width, g->Height} : std::vector<int>{};
    };
    EXPECT_EQ(place("LEFT"), (std::vector<int>{0, 0, 641, 800}));
    EXPECT_EQ(place("RIGHT"), (std::vector<int>{641, 0, 639, 800}));
    EXPECT_EQ(place("no such monitor"), (std::vector<int>{641, 0, 639, 800}));
    EXPECT_EQ(place(""), (std::vector<int>{641, 0, 639, 800}));
    // Monitors belong to the server, so they would outlive this test and its connection.
    XClient("xrandr", "--delmonitor RIGHT");
    XClient("xrandr", "--delmonitor LEFT");
}

TEST_F(ForeignWindow, ChildWindowFillsTheParentAndIsVisibleOnlyWithIt)
{
    const HWND child = MakeChild(Win, 400, 300);
    ASSERT_NE(child, 0u);
    PlatformWindow* w = PlatformWindowFromHandle(child);
    ASSERT_NE(w, nullptr);
    xcb_aux_sync();
    // The server is asked for the parent by the X id from winId(), so the answer does not rest on
    // what the toolkit believes.
    auto* tree = xcb_query_tree_reply(C, xcb_query_tree(C, static_cast<xcb_window_t>(w->winId())),
                                      nullptr);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->parent, Win);
    free(tree);
    RECT r;
    ASSERT_TRUE(GetClientRect(child, r));
    EXPECT_EQ(r.Right, 400);
    EXPECT_EQ(r.Bottom, 300);
    // The child was made with WS_VISIBLE, but X shows a window only when all its ancestors are
    // mapped too.
    EXPECT_FALSE(IsWindowVisible(child));
    ShowWindow(Win, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_TRUE(DestroyWindow(child));
}

// Another client destroys the parent, and our child window with it: neither is a
// window any more, mapped or not.
TEST_F(ForeignWindow, OurChildGoesWithItsForeignParent)
{
    const HWND child = MakeChild(Win, 400, 300);
    ASSERT_NE(child, 0u);
    EXPECT_TRUE(IsWindow(Win));
    EXPECT_TRUE(IsWindow(child));  // not viewable: the parent is not mapped
    EXPECT_FALSE(IsWindowVisible(child));
    ShowWindow(Win, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(child));

    // X destroys all windows inside a destroyed one, so this single request also takes the child,
    // without any call to our side.
    xcb_destroy_window(C, Win);
    xcb_aux_sync();
    EXPECT_FALSE(IsWindow(Win));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindowVisible(child));
    // The handle can still be destroyed after its X window is gone.
    EXPECT_TRUE(DestroyWindow(child));
    EXPECT_FALSE(IsWindow(child));
}

TEST_F(ForeignWindow, NothingBehindTheIdIsNeverAWindow)
{
    const xcb_window_t gone = MakeWindow(Root, 0, 0, 10, 10);
    xcb_destroy_window(C, gone);
    const xcb_pixmap_t pixmap = xcb_generate_id(C);
    // Pixmaps and windows share one id space, so this id exists on the server but names the wrong
    // kind of thing.
    xcb_create_pixmap(C, 24, pixmap, Root, 8, 8);
    xcb_aux_sync();
    const HWND deadOwn = []() {
        WNDCLASS cls{0, nullptr, "X11QueryTestDead"};
        RegisterClass(cls);
        const HWND h = CreateWindowEx(0, "X11QueryTestDead", "", WS_POPUP, 0, 0, 10, 10, 0);
        DestroyWindow(h);
        return h;
    }();
    // The list mixes zero, ids nobody made, a destroyed foreign window, the pixmap and a destroyed
    // window of our own. X ids have 32 bits, so one past 0xFFFFFFFF would turn into 0 if narrowed.
    const HWND ids[] = {0, 1, 0x7FFFFFFF, 0xFFFFFFFF, HWND(0xFFFFFFFF) + 1, gone, pixmap, deadOwn};
    for (HWND id : ids) {
        SCOPED_TRACE(id);
        // Nonzero start values show that a failed GetClientRect clears the rectangle rather than
        // leaving it alone.
        RECT r{1, 2, 3, 4};
        EXPECT_FALSE(IsWindowVisible(id));
        EXPECT_FALSE(IsWindow(id));
        EXPECT_FALSE(GetClientRect(id, r));
        EXPECT_EQ(r.Right, 0);
        EXPECT_FALSE(GetWindowRect(id, r));
        EXPECT_FALSE(ShowWindow(id, SW_SHOW));
        EXPECT_FALSE(IsWindowVisible(id));
        EXPECT_EQ(MakeChild(id, 100, 100), 0u);
    }
    // The failed requests above must leave the connection usable.
    EXPECT_TRUE(X11Available());
}

// Only the toolkit's X platform needs the server; without one, any other platform the
// toolkit may try is left to start.
TEST(X11StartProblem, AsksForTheServerOnlyWhenTheToolkitCanOnlyUseX)
{
    struct Case {
        const char* Platforms;  // QT_QPA_PLATFORM; nullptr: not set
        bool NeedsServer;
    };
    // Entries are separated by semicolons, and what follows a colon is an option, not a platform:
    // "xcb:nograb" is still X and "minimal:x" is not. An empty entry adds no choice, so "xcb;"
    // needs the server. One other platform, before or after xcb, is enough to drop the need.
    const Case cases[] = {{nullptr, true},       {"", true},
                          {"xcb", true},         {"xcb:nograb", true},
                          {"xcb;", true},        {"offscreen", false},
                          {"wayland;xcb", false}, {"xcb;offscreen", false},
                          {"minimal:x", false}};
    // Copies are kept because setenv and unsetenv may invalidate what getenv returned.
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    const char* platforms = std::getenv("QT_QPA_PLATFORM");
    const std::string saved = platforms ? platforms : "";
    // With DISPLAY gone, a platform list that needs X must give the error text, and any other the
    // empty string.
    unsetenv("DISPLAY");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Platforms ? c.Platforms : "(not set)");
        if (c.Platforms)
            setenv("QT_QPA_PLATFORM", c.Platforms, 1);
        else
            unsetenv("QT_QPA_PLATFORM");
        EXPECT_EQ(X11StartProblem(),
                  c.NeedsServer ? "cannot open the X display: DISPLAY is not set" : "");
    }
    // The old pointer is only tested for null here, which tells a variable that was not set from
    // one set to an empty text.
    if (platforms)
        setenv("QT_QPA_PLATFORM", saved.c_str(), 1);
    else
        unsetenv("QT_QPA_PLATFORM");
    if (!display.empty()) {
        setenv("DISPLAY", display.c_str(), 1);
        // With the server there, nothing is in the way, and the queries work again.
        EXPECT_EQ(X11StartProblem(), "");
        EXPECT_TRUE(X11Available());
    }
}

}  // namespace
