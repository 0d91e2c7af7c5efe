#include "platform/ScreenHold.h"

#include <chrono>
#include <cstdint>

#include "platform/PlatformWindow.h"
#include "platform/X11.h"

namespace {

using TClock = std::chrono::steady_clock;
constexpr std::chrono::seconds Interval(1);
// How often the server's reports are read: a raise waits for the interval anyway, and a
// read each frame would cost a system call each frame.
constexpr std::chrono::milliseconds ReportInterval(100);

struct THold {
    HWND Wnd = 0;     // 0: nothing held
    uint32_t Id = 0;  // its X11 window when the hold began (made again, it has another)
    bool Keyboard = false;
    bool Pointer = false;
    bool Covered = false;  // another window covers it, and it has not been raised since
    TClock::time_point LastLook{};
    TClock::time_point LastReports{};
    TClock::time_point LastRaise{};
};
THold gHold;

}  // namespace

void HoldScreenAndInput(HWND Wnd)
{
    PlatformWindow* window = PlatformWindowFromHandle(Wnd);
    if (!window || !window->handle())
        return;
    const auto id = static_cast<uint32_t>(window->winId());
    const TClock::time_point now = TClock::now();
    if (Wnd != gHold.Wnd || id != gHold.Id) {
        ReleaseScreenAndInput();
        gHold.Wnd = Wnd;
        gHold.Id = id;
        X11WatchVisibility(id);
        // The first look comes now, and a raise may follow at once.
        gHold.LastLook = now - Interval;
        gHold.LastRaise = now - Interval;
        gHold.LastReports = now;
    }
    // The server's reports come at once; the look at the stacking order, once a second,
    // has the last word (a compositing manager leaves the reports out).
    if (now - gHold.LastReports >= ReportInterval) {
        gHold.LastReports = now;
        if (const auto covered = X11TakeCovered(id))
            gHold.Covered = *covered;
    }
    if (now - gHold.LastLook >= Interval) {
        gHold.LastLook = now;
        gHold.Keyboard = gHold.Pointer = false;
        gHold.Covered = X11IsCovered(id);
    }
    if (!gHold.Keyboard)
        gHold.Keyboard = X11GrabKeyboard(id);
    if (!gHold.Pointer)
        gHold.Pointer = X11GrabPointer(id);
    if (gHold.Covered && now - gHold.LastRaise >= Interval) {
        X11RaiseWindow(id);
        gHold.LastRaise = now;
        gHold.Covered = false;
    }
}

void ReleaseScreenAndInput()
{
    if (gHold.Wnd == 0)
        return;
    X11UngrabInput();
    gHold = THold{};
}
