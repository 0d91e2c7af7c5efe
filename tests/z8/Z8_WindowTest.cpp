// The framework's window wrapper on the test display.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "platform/Messages.h"
#include "platform/PlatformWindow.h"
#include "support/TestSupport.h"
#include "z8/Z8_Window.h"

namespace {

// A window procedure is a plain function pointer and cannot capture a counter, so the count lives
// here. The test zeroes it just before sending, so messages handled during creation do not count.
int gFirstCalls = 0;
LRESULT FirstProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    ++gFirstCalls;
    return DefWindowProc(w, m, wp, lp);
}
LRESULT SecondProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

class GLWindow : public ::testing::Test {
protected:
    // The application object must exist before a window is made. Dropping the class stops a
    // procedure registered by one test from serving the next test's windows.
    void SetUp() override
    {
        testsupport::EnsureApplication();
        UnregisterClass("Z8_OGL");  // each test starts with the class unregistered
    }
};

TEST_F(GLWindow, TheFirstRegistrationsProcedureServesEveryWindow)
{
    TOGL_Window first(0, 64, 48, FirstProc, "first", 0, WS_POPUP, 0, 0);
    // SecondProc is passed in but has no effect, because the class is already registered with
    // FirstProc. The counter then proves that messages go there, beyond the pointer comparison.
    TOGL_Window second(0, 64, 48, SecondProc, "", 0, WS_POPUP, 0, 0);
    ASSERT_TRUE(first.Created);
    ASSERT_TRUE(second.Created);
    EXPECT_EQ(PlatformWindowFromHandle(second.Handle)->WndProc(), &FirstProc);
    gFirstCalls = 0;
    SendMessage(second.Handle, WM_USER, 0, 0);
    EXPECT_EQ(gFirstCalls, 1);
    EXPECT_EQ(PlatformWindowFromHandle(second.Handle)->title(), "");
    EXPECT_EQ(PlatformWindowFromHandle(first.Handle)->title(), "first");
}

TEST_F(GLWindow, WithoutAProcedureTheDefaultOneClosesTheWindow)
{
    TOGL_Window w(0, 64, 48, nullptr, "", 0, WS_POPUP, 0, 0);
    ASSERT_TRUE(w.Created);
    EXPECT_EQ(PlatformWindowFromHandle(w.Handle)->WndProc(), &DefaultGLWindowProc);
    // The handle disappears only if the procedure acts on the close message, so this checks
    // behaviour as well as the pointer.
    SendMessage(w.Handle, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsOwnWindow(w.Handle));
    // The destructor's DestroyWindow on the gone window is harmless.
}

TEST_F(GLWindow, FailedCreationLeavesNoHandle)
{
    // A child window needs a real parent. Here none is given, and below the handle belongs to no
    // window; both must leave Created false and Handle 0.
    TOGL_Window noParent(0, 64, 48, nullptr, "", 0, WS_CHILD | WS_VISIBLE, 0, 0);
    EXPECT_FALSE(noParent.Created);
    EXPECT_EQ(noParent.Handle, 0u);
    TOGL_Window badParent(0x7FFFFFFE, 64, 48, nullptr, "", 0, WS_CHILD | WS_VISIBLE, 0, 0);
    EXPECT_FALSE(badParent.Created);
    EXPECT_EQ(badParent.Handle, 0u);
}

TEST_F(GLWindow, ScreenSizedPopupCoversThePrimaryScreen)
{
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_GT(w, 0);
    TOGL_Window win(0, w, h, nullptr, "Quillon Screensaver", WS_EX_APPWINDOW,
                    0x96000000u, 0, 0);
    ASSERT_TRUE(win.Created);
    PlatformWindow* pw = PlatformWindowFromHandle(win.Handle);
    // Visible from the start, and shown at the next turn of the event loop.
    EXPECT_TRUE(IsWindowVisible(win.Handle));
    QCoreApplication::processEvents();
    EXPECT_TRUE(pw->isVisible());
    EXPECT_TRUE(pw->windowStates() & Qt::WindowFullScreen);
    EXPECT_EQ(pw->screen(), QGuiApplication::primaryScreen());
    EXPECT_TRUE(IsWindowVisible(win.Handle));
}

}  // namespace
