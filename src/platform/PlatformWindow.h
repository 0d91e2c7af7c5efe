#pragma once
// Our native window: a QWindow with an OpenGL surface that turns Qt events into
// Windows-style messages (platform/Messages.h), plus the Windows window functions that
// work on window handles - our own windows and foreign X11 windows alike.
//
// Event translation (all queued, in arrival order, and merged as Messages.h says):
//   key press                -> WM_KEYDOWN, or WM_SYSKEYDOWN with Alt held / for Alt itself;
//                               a press of a key already down is a repeat (bit 30 set)
//   key release, not repeat  -> WM_KEYUP, or WM_SYSKEYUP with Alt held / for Alt itself
//   mouse buttons            -> WM_[LRM]BUTTONDOWN / UP; a double click adds
//                               WM_[LRM]BUTTONDBLCLK when the class has CS_DBLCLKS
//   mouse motion             -> WM_MOUSEMOVE;  wheel -> WM_MOUSEWHEEL
//   close request            -> WM_CLOSE (the window stays until it is destroyed)
//   resize                   -> WM_SIZE (device pixels, the native window's own size)
//   focus in / out           -> WM_ACTIVATE WA_ACTIVE / WA_INACTIVE (top-level windows)
//   minimise / restore       -> WM_ACTIVATE with the minimized flag in the high word (1 when
//                               minimised, 0 when restored) and WM_SIZE
//   expose                   -> WM_PAINT
#include <QSurfaceFormat>
#include <QWindow>
#include <memory>
#include <set>
#include <string>

#include "platform/Messages.h"

// Window styles and show commands (the Windows values; only these have an effect).
constexpr uint32_t WS_POPUP = 0x80000000u;         // no frame, no caption bar
constexpr uint32_t WS_CHILD = 0x40000000u;         // needs a parent; placed in its client area
constexpr uint32_t WS_VISIBLE = 0x10000000u;       // shown at creation
constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000u;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000u;
constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000u;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008u;    // stays on top
constexpr uint32_t WS_EX_APPWINDOW = 0x00040000u;

constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_MAXIMIZE = 3,
              SW_SHOW = 5, SW_MINIMIZE = 6, SW_RESTORE = 9;

constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1;

class PlatformWindow : public QWindow {
public:
    // Made by CreateWindowEx only.
    PlatformWindow(HWND Handle, const WNDCLASS& WndClass, uint32_t Style, uint32_t ExStyle,
                   QWindow* Parent);
    ~PlatformWindow() override;

    HWND Handle() const { return FHandle; }
    WNDPROC WndProc() const { return FWndProc; }
    UINT ClassStyle() const { return FClassStyle; }
    const std::string& ClassName() const { return FClassName; }

    // Sets the GL surface format. X11 fixes a window's visual when it is made, so a
    // window that already exists natively is made again with the new format (same
    // handle, same geometry and visibility; its X11 id changes).
    void SetSurfaceFormat(const QSurfaceFormat& Format);

    // Places the window: Logical is the toolkit's geometry, which comes as near as whole
    // logical pixels can; Device the native window's place exactly (device pixels, from
    // the parent window's corner, or the root window's for a top-level window), given
    // to it now and whenever it is made again.
    void Place(const QRect& Logical, const QRect& Device);
    // Makes the native window, at the place given; false when it could not be made.
    bool CreateNative();

    // A window made visible (WS_VISIBLE) is shown once its graphics have chosen its
    // format, or at the next turn of the event loop, whichever comes first: shown at
    // once, it would be made again a moment later under another id, and the screen would
    // show what is below in between. Until then it counts as visible.
    enum class PendingShow { None, Normal, FullScreen };
    void ShowLater(PendingShow How);
    void ShowIfPending();
    bool ShowPending() const { return FPendingShow != PendingShow::None; }
    void DropPendingShow() { FPendingShow = PendingShow::None; }

    // The wrapper of a foreign parent window this window owns, or nullptr.
    QWindow* ForeignParent() const { return FForeignParent; }
    void SetForeignParent(QWindow* Foreign) { FForeignParent = Foreign; }

protected:
    bool event(QEvent* Event) override;

private:
    void Queue(UINT Msg, WPARAM wParam, LPARAM lParam);
    void ApplyDevicePlace();
    // WM_SIZE's size: the native window's.
    LPARAM SizeParam() const;

    HWND FHandle;
    WNDPROC FWndProc;
    UINT FClassStyle;
    std::string FClassName;
    QWindow* FForeignParent = nullptr;
    QRect FDevicePlace;  // empty until placed
    PendingShow FPendingShow = PendingShow::None;
    bool FWasMinimized = false;
    std::set<int> FKeysDown;  // X key codes (Qt keys, negated, for events without one)
};

// The toolkit places windows in logical pixels; the message layer, the windows' contexts
// and their mouse messages count device pixels (twice as many each way at 200 %). Both
// ways round, not cut. Whole logical pixels cannot say every device size (at 1.75 no
// logical width gives 1280 pixels), so our windows get their device size on the native
// window itself, and sizes are read back from it.
int DevicePixels(qreal Logical, qreal Ratio);
int LogicalPixels(qreal Device, qreal Ratio);

// A window of this process (a form's, or ours) in device pixels: its size as the X
// server has it (before it is made, its logical size times the ratio), and a size given
// to it exactly, its place kept. The size holds until the toolkit sizes the window again.
QSize WindowDeviceSize(const QWindow& Window);
void SetWindowDeviceSize(QWindow& Window, const QSize& Size);

// Our window behind a handle, or nullptr (foreign, destroyed or 0).
PlatformWindow* PlatformWindowFromHandle(HWND Wnd);
// True for a handle of a live window made by CreateWindowEx.
bool IsOwnWindow(HWND Wnd);

// Makes a window of a registered class. Parent is 0 (top level), one of our handles, or
// an X11 window id (another client's window, or a window of this process such as a
// QWidget's winId()). Returns 0, without raising, when the class is not registered, when
// WS_CHILD is given without a usable parent, or when the parent id is not a window.
// WS_POPUP gives a frameless window; a WS_POPUP window at the primary screen's origin and
// size is shown full screen on the primary screen. An empty caption is an empty title.
// X, Y, Width and Height are in device pixels; a top-level window's X and Y count, as
// on Windows, from the primary screen's top-left corner, wherever that screen stands.
HWND CreateWindowEx(uint32_t ExStyle, const std::string& ClassName, const std::string& Caption,
                    uint32_t Style, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                    HWND Parent);
// Sends WM_DESTROY to the window's procedure, then frees it (and its child windows) and
// drops its queued messages. False for a handle that is not one of our live windows.
bool DestroyWindow(HWND Wnd);

// Our windows: their own visibility (and their parents'). Foreign windows: the X11 map
// state is viewable. False for 0 and for ids that are no window.
bool IsWindowVisible(HWND Wnd);
// The window exists on the X server: one of ours (which goes with a foreign parent
// that goes), or a foreign id. False for 0 and for ids that are no window.
bool IsWindow(HWND Wnd);
// Our windows: the show command. Foreign windows: SW_HIDE unmaps, every other command
// asks the X server to map it. Returns whether the window was visible before.
bool ShowWindow(HWND Wnd, int CmdShow);
// (0, 0, width, height) of the client area; false (Rect zeroed) when Wnd is no window.
bool GetClientRect(HWND Wnd, RECT& Rect);
// The window's rectangle in screen coordinates (from the primary screen's top-left
// corner); false (Rect zeroed) when Wnd is no window.
bool GetWindowRect(HWND Wnd, RECT& Rect);
// Moves and sizes one of our windows (child windows: in the parent's client pixels;
// top-level windows: in screen coordinates as CreateWindowEx takes them).
bool MoveWindow(HWND Wnd, int32_t X, int32_t Y, int32_t Width, int32_t Height);

// The foreground window: the root window's _NET_ACTIVE_WINDOW (an X11 id), 0 when the
// property is missing or empty.
HWND GetForegroundWindow();
// SM_CXSCREEN / SM_CYSCREEN: the primary screen's size in device pixels; 0 otherwise.
int GetSystemMetrics(int Index);

// Windows' display counter: false decrements, true increments; below 0 every window of
// ours (also those made later) shows a blank cursor. Returns the new count.
int ShowCursor(bool Show);
