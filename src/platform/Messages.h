#pragma once
// A small Windows-style message layer over Qt.
//
// Window handles (HWND): 0 is "no window". A window made by CreateWindowEx
// (platform/PlatformWindow.h) has a handle with bit 62 set and a serial number below it;
// the serial is never reused, so a handle of a destroyed window stays harmlessly invalid.
// Every other non-zero value is taken as an X11 window id (they fit in 32 bits), such as
// the preview's parent from the command line or a QWidget's winId().
//
// Queued messages: our windows turn Qt events into messages and append them to one
// process-wide queue. PeekMessage lets Qt deliver pending events without waiting and then
// takes at most one message. When no PeekMessage loop runs (inside QApplication::exec),
// the queue is drained by the Qt event loop itself: each message is translated and
// dispatched, and WM_QUIT quits the loop.
//
// A loop that takes one message a frame falls behind whenever input comes faster than
// frames, so what our windows queue is merged, as Windows does, into a message of the
// same window that is still waiting (PostMessage's messages are never merged):
//   - an auto-repeated WM_KEYDOWN / WM_SYSKEYDOWN (bit 30 set) adds its repeat count
//     (lParam bits 0-15, at most 0xFFFF) to the same key's press when that press is the
//     window's latest queued key message;
//   - WM_MOUSEMOVE replaces a move that is the window's latest queued mouse message;
//     WM_MOUSEWHEEL likewise adds its delta to a wheel message with the same keys
//     (while the sum fits), and takes the newest position;
//   - WM_SIZE, WM_ACTIVATE, WM_CLOSE and WM_PAINT give a queued message of the same
//     number their newest values and stay where it is.
// Key messages thus keep their order among themselves, and mouse messages theirs: a
// release never comes before the press it follows. Only a mouse move or a wheel turn
// may be taken before a key message queued after it, and the newest state before
// input that came with an older one.
//
// Everything here belongs to the user-interface thread.
#include <cstdint>
#include <string>
#include <vector>

using HWND = uintptr_t;
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// A window procedure: (window, message, wParam, lParam) -> result.
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct RECT {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct MSG {
    HWND hwnd = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Message numbers (the Windows values).
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;           // wParam SIZE_*, lParam width | height << 16
constexpr UINT WM_ACTIVATE = 0x0006;       // low word WA_*, high word non-zero when minimized
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;          // the window manager's close request
constexpr UINT WM_QUIT = 0x0012;           // wParam the exit code; never dispatched
constexpr UINT WM_KEYDOWN = 0x0100;        // wParam virtual key, lParam Windows key flags
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;     // key pressed with Alt held (or Alt itself)
constexpr UINT WM_SYSKEYUP = 0x0105;       // key released with Alt held (or Alt itself)
constexpr UINT WM_MOUSEMOVE = 0x0200;      // wParam MK_*, lParam x | y << 16 (client pixels)
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;  // only for classes with CS_DBLCLKS
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;     // high word of wParam: signed delta, 120 a notch
constexpr UINT WM_USER = 0x0400;

constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
constexpr WPARAM WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
constexpr WPARAM MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08,
                 MK_MBUTTON = 0x10;

// Virtual key codes used by the key messages (letters and digits are their ASCII
// capitals, 'A'..'Z' and '0'..'9').
constexpr WPARAM VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10,
                 VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
                 VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22,
                 VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
                 VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70,
                 VK_F4 = 0x73, VK_F10 = 0x79, VK_F12 = 0x7B;

constexpr uint16_t LOWORD(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
constexpr uint16_t HIWORD(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(uint32_t lo, uint32_t hi)
{
    return static_cast<LPARAM>(static_cast<int32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008,
               CS_OWNDC = 0x0020;

// A window class. Members Windows has beyond these (icon, cursor, brush, menu,
// instance, extra bytes) have no meaning here and are left out.
struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;  // nullptr: DefWindowProc
    std::string lpszClassName;
};

// Registers a class process-wide. Returns false, and changes nothing, when a class of
// that name is already registered: the first registration wins.
bool RegisterClass(const WNDCLASS& WndClass);
// Removes a class; false when it was not registered. Windows already made keep working.
bool UnregisterClass(const std::string& ClassName);
// The registered class of that name, or nullptr.
const WNDCLASS* FindWindowClass(const std::string& ClassName);

// The default handling: WM_CLOSE destroys the window; Alt+F4 (WM_SYSKEYDOWN with VK_F4)
// sends WM_CLOSE to the window's procedure; everything else returns 0.
LRESULT DefWindowProc(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// Calls the window's procedure at once (0 when Wnd is not one of our windows).
LRESULT SendMessage(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Appends a message to the queue; false when Wnd is neither 0 nor one of our windows.
bool PostMessage(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Makes the next PeekMessage that finds no other message return WM_QUIT (as Windows'
// quit flag does: WM_QUIT comes after the messages already queued).
void PostQuitMessage(int ExitCode);

constexpr UINT PM_NOREMOVE = 0, PM_REMOVE = 1;
// Lets Qt deliver its pending events without waiting, then looks for one message for Wnd
// (0: any window, and thread messages such as WM_QUIT). False when there is none.
// With PM_REMOVE the message is taken off the queue.
bool PeekMessage(MSG& Msg, HWND Wnd = 0, UINT Remove = PM_REMOVE);
// Nothing to translate here (no WM_CHAR is made); true for key messages, as Windows.
bool TranslateMessage(const MSG& Msg);
// Calls the procedure of the message's window with it and returns the result; 0 for
// messages without a window or for windows that no longer exist.
LRESULT DispatchMessage(const MSG& Msg);

// Messages waiting in the queue (for tests and diagnostics).
size_t QueuedMessageCount();
// A copy of the waiting messages, the first to be taken first (WM_QUIT left out).
std::vector<MSG> QueuedMessages();
// Empties the queue and the quit flag (for tests).
void ClearMessageQueue();
