#include "platform/Messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>

#include "platform/PlatformWindow.h"

namespace {

std::map<std::string, WNDCLASS>& Classes()
{
    static std::map<std::string, WNDCLASS> classes;
    return classes;
}

std::deque<MSG> gQueue;
bool gQuitPosted = false;
int gQuitCode = 0;
int gPeekDepth = 0;  // inside PeekMessage: the Qt loop must not drain the queue

bool TakeMessage(MSG& Msg, HWND Wnd, UINT Remove)
{
    for (auto it = gQueue.begin(); it != gQueue.end(); ++it) {
        if (Wnd != 0 && it->hwnd != Wnd)
            continue;
        Msg = *it;
        if (Remove & PM_REMOVE)
            gQueue.erase(it);
        return true;
    }
    if (gQuitPosted && Wnd == 0) {
        Msg = MSG{0, WM_QUIT, static_cast<WPARAM>(gQuitCode), 0};
        if (Remove & PM_REMOVE)
            gQuitPosted = false;
        return true;
    }
    return false;
}

// Drains the queue from the Qt event loop when no PeekMessage loop is running (the
// class library's message loop does the same for every window).
class QueuePump : public QObject {
public:
    bool Pending = false;

protected:
    void customEvent(QEvent*) override
    {
        Pending = false;
        if (gPeekDepth > 0)
            return;
        MSG msg;
        while (TakeMessage(msg, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                QCoreApplication::exit(static_cast<int>(msg.wParam));
                return;
            }
            TranslateMessage(msg);
            DispatchMessage(msg);
        }
    }
};

QueuePump* Pump()
{
    static QueuePump* pump = nullptr;
    if (!pump && QCoreApplication::instance()) {
        pump = new QueuePump;
        // The pump dies with the application; a later application gets a new one.
        QObject::connect(QCoreApplication::instance(), &QObject::destroyed,
                         [] { pump = nullptr; });
        pump->setParent(QCoreApplication::instance());
    }
    return pump;
}

void WakePump()
{
    if (QueuePump* pump = Pump(); pump && !pump->Pending) {
        pump->Pending = true;
        QCoreApplication::postEvent(pump, new QEvent(QEvent::User));
    }
}

}  // namespace

bool RegisterClass(const WNDCLASS& WndClass)
{
    if (WndClass.lpszClassName.empty())
        return false;
    return Classes().emplace(WndClass.lpszClassName, WndClass).second;
}

bool UnregisterClass(const std::string& ClassName)
{
    return Classes().erase(ClassName) > 0;
}

const WNDCLASS* FindWindowClass(const std::string& ClassName)
{
    auto it = Classes().find(ClassName);
    return it == Classes().end() ? nullptr : &it->second;
}

LRESULT DefWindowProc(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    (void)lParam;
    switch (Msg) {
    case WM_CLOSE:
        DestroyWindow(Wnd);
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4)
            SendMessage(Wnd, WM_CLOSE, 0, 0);
        return 0;
    default:
        return 0;
    }
}

LRESULT SendMessage(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    PlatformWindow* w = PlatformWindowFromHandle(Wnd);
    if (!w)
        return 0;
    WNDPROC proc = w->WndProc() ? w->WndProc() : DefWindowProc;
    return proc(Wnd, Msg, wParam, lParam);
}

bool PostMessage(HWND Wnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (Wnd != 0 && !IsOwnWindow(Wnd))
        return false;
    gQueue.push_back(MSG{Wnd, Msg, wParam, lParam});
    WakePump();
    return true;
}

void PostQuitMessage(int ExitCode)
{
    gQuitPosted = true;
    gQuitCode = ExitCode;
    WakePump();
}

bool PeekMessage(MSG& Msg, HWND Wnd, UINT Remove)
{
    if (QCoreApplication::instance()) {
        ++gPeekDepth;
        // An event handler that throws must not leave the depth raised.
        struct Guard {
            ~Guard() { --gPeekDepth; }
        } guard;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return TakeMessage(Msg, Wnd, Remove);
}

bool TranslateMessage(const MSG& Msg)
{
    return Msg.message >= WM_KEYDOWN && Msg.message <= 0x0108;
}

LRESULT DispatchMessage(const MSG& Msg)
{
    if (Msg.hwnd == 0)
        return 0;
    return SendMessage(Msg.hwnd, Msg.message, Msg.wParam, Msg.lParam);
}

size_t QueuedMessageCount()
{
    return gQueue.size() + (gQuitPosted ? 1 : 0);
}

std::vector<MSG> QueuedMessages()
{
    return {gQueue.begin(), gQueue.end()};
}

void ClearMessageQueue()
{
    gQueue.clear();
    gQuitPosted = false;
    gQuitCode = 0;
}

namespace {

bool IsKeyMessage(UINT Message) { return Message >= WM_KEYDOWN && Message <= WM_SYSKEYUP; }
bool IsMouseMessage(UINT Message) { return Message >= WM_MOUSEMOVE && Message <= WM_MOUSEWHEEL; }

// The window's latest queued message of the kind Of selects, or nullptr.
template <typename Kind>
MSG* LatestQueued(HWND Wnd, Kind Of)
{
    for (auto it = gQueue.rbegin(); it != gQueue.rend(); ++it)
        if (it->hwnd == Wnd && Of(it->message))
            return &*it;
    return nullptr;
}

// Folds a window's message into one already queued that says the same thing sooner
// (see Messages.h); false when it must be appended.
bool MergeQueued(const MSG& Msg)
{
    switch (Msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        constexpr LPARAM PreviouslyDown = LPARAM(1) << 30;
        constexpr LPARAM ScanCode = 0x01FF0000;  // scan code and extended bit
        if (!(Msg.lParam & PreviouslyDown))
            return false;
        MSG* last = LatestQueued(Msg.hwnd, IsKeyMessage);
        if (!last || last->message != Msg.message || last->wParam != Msg.wParam ||
            ((last->lParam ^ Msg.lParam) & ScanCode))
            return false;
        const LPARAM count =
            std::min<LPARAM>(0xFFFF, (last->lParam & 0xFFFF) + (Msg.lParam & 0xFFFF));
        last->lParam = (last->lParam & ~LPARAM(0xFFFF)) | count;
        return true;
    }
    case WM_MOUSEMOVE: {
        MSG* last = LatestQueued(Msg.hwnd, IsMouseMessage);
        if (!last || last->message != WM_MOUSEMOVE)
            return false;
        *last = Msg;
        return true;
    }
    case WM_MOUSEWHEEL: {
        MSG* last = LatestQueued(Msg.hwnd, IsMouseMessage);
        if (!last || last->message != WM_MOUSEWHEEL || LOWORD(last->wParam) != LOWORD(Msg.wParam))
            return false;
        const int delta =
            static_cast<int16_t>(HIWORD(last->wParam)) + static_cast<int16_t>(HIWORD(Msg.wParam));
        if (delta < INT16_MIN || delta > INT16_MAX)
            return false;
        *last = Msg;
        last->wParam = LOWORD(Msg.wParam) | (WPARAM(static_cast<uint16_t>(delta)) << 16);
        return true;
    }
    case WM_SIZE:
    case WM_ACTIVATE:
    case WM_CLOSE:
    case WM_PAINT: {
        MSG* queued = LatestQueued(Msg.hwnd, [&Msg](UINT m) { return m == Msg.message; });
        if (!queued)
            return false;
        *queued = Msg;
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

// Used by our windows: queue without the ownership check, and forget a window.
void QueueWindowMessage(const MSG& Msg)
{
    if (!MergeQueued(Msg))
        gQueue.push_back(Msg);
    WakePump();
}

void DropWindowMessages(HWND Wnd)
{
    std::erase_if(gQueue, [Wnd](const MSG& m) { return m.hwnd == Wnd; });
}

// Makes the Qt event loop look at the queue soon (the application's Run calls it, since
// messages may be left over from a PeekMessage loop).
void WakeMessagePump()
{
    WakePump();
}
