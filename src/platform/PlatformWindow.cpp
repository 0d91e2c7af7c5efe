/*
 * Gives X11 windows a Windows-style interface: integer handles, window functions and queued
 * messages on top of Qt windows. CreateWindowEx tags a new handle, builds the window and registers
 * it in a map, through which the other functions turn a handle back into an object; a handle
 * without the tag is tried as an X11 id. Qt events enter through event(), which translates them
 * and queues messages for the window's procedure. Positions and sizes are kept twice, in logical
 * pixels for Qt and in device pixels for the X server, and the device place must be applied after
 * Qt's own.
 */
#include "platform/PlatformWindow.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <map>
#include <optional>

#include "platform/X11.h"

// The queue's entry points for our windows (Messages.cpp).
void QueueWindowMessage(const MSG& Msg);
void DropWindowMessages(HWND Wnd);

// Rounding to the nearest pixel loses sizes on the way back: at ratio 1.75, 1280 device pixels
// become 731 logical ones (731.43), and those give 1279 (1279.25). This is why exact device sizes
// are carried separately.
int DevicePixels(qreal Logical, qreal Ratio)
{
    return static_cast<int>(std::lround(Logical * Ratio));
}

int LogicalPixels(qreal Device, qreal Ratio)
{
    return static_cast<int>(std::lround(Device / Ratio));
}

QSize WindowDeviceSize(const QWindow& Window)
{
    // handle() is tested before winId(), because winId() would create the native window as a side
    // effect. The same guard stands before the other winId() calls on windows that may not be
    // native yet.
    if (Window.handle())
        if (const auto g = X11OwnWindowGeometry(static_cast<uint32_t>(Window.winId())))
            return {g->Width, g->Height};
    // Reached both before the native window exists and when the X server gives no geometry for it.
    const qreal ratio = Window.devicePixelRatio();
    return {DevicePixels(Window.width(), ratio), DevicePixels(Window.height(), ratio)};
}

void SetWindowDeviceSize(QWindow& Window, const QSize& Size)
{
    // Without a native window the size is dropped, not remembered for later.
    if (Window.handle())
        X11SizeWindow(static_cast<uint32_t>(Window.winId()), Size.width(), Size.height());
}

namespace {

// X11 ids fit in 32 bits, so bit 62 tells our handles from them. The first window gets
// 0x4000000000000001.
constexpr HWND OwnHandleTag = HWND(1) << 62;

// Live windows by handle. The pointers do not own: the constructor adds an entry and the
// destructor removes it, so a lookup finds nothing for a destroyed window.
std::map<HWND, PlatformWindow*>& Windows()
{
    static std::map<HWND, PlatformWindow*> windows;
    return windows;
}

// Only counts up, so the handle of a destroyed window is not given to a later one.
HWND gNextSerial = 1;
int gCursorCount = 0;

// A plain QCoreApplication, or no application at all, gives false; screens and windows need the
// GUI kind.
bool HasGuiApplication()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Letters and digits use their ASCII codes as Windows key codes, so Key_C gives 'C' (0x43);
// function keys count up from VK_F1, so F5 is VK_F1 + 4.
WPARAM VirtualKey(const QKeyEvent* e)
{
    const int key = e->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return WPARAM('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return WPARAM('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + WPARAM(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    // Qt reports Shift+Tab as Backtab, while Windows has one Tab code and leaves Shift to be read
    // separately.
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: case Qt::Key_AltGr: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;  // keys without a Windows code still produce their messages
    }
}

// Windows' key flags: repeat count 1, scan code, context (Alt), previous state and
// transition bits.
LPARAM KeyFlags(const QKeyEvent* e, bool alt, bool wasDown, bool release)
{
    uint32_t flags = 1;
    // X key codes lie 8 above the keyboard's scan codes: Escape arrives as 9 and becomes 1. An
    // event without a code (0) stays 0 instead of wrapping round.
    const uint32_t scan = e->nativeScanCode() >= 8 ? e->nativeScanCode() - 8 : 0;
    flags |= (scan & 0xFF) << 16;
    if (alt)
        flags |= 1u << 29;
    // A released key was down by definition, so a release sets bit 30 whatever wasDown says.
    if (release || wasDown)
        flags |= 1u << 30;
    if (release)
        flags |= 1u << 31;
    // Going through int32_t carries bit 31 into the sign, so a release gives a negative value.
    // Releasing scan code 1 without Alt gives 0xC0010001 in the low 32 bits.
    return static_cast<LPARAM>(static_cast<int32_t>(flags));
}

// Qt's button set is the state after the event: a press includes its own button and a release no
// longer does, as the Windows flags expect.
WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    WPARAM w = 0;
    if (buttons & Qt::LeftButton) w |= MK_LBUTTON;
    if (buttons & Qt::RightButton) w |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) w |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier) w |= MK_SHIFT;
    if (mods & Qt::ControlModifier) w |= MK_CONTROL;
    return w;
}

// A rectangle given in device pixels, in the window system's logical ones.
QRect LogicalRect(int32_t X, int32_t Y, int32_t Width, int32_t Height, qreal ratio)
{
    // A zero or negative size becomes 1, as does one that rounds to 0, so Qt is not handed an
    // empty rectangle.
    return QRect(LogicalPixels(X, ratio), LogicalPixels(Y, ratio), std::max(1, LogicalPixels(Width, ratio)),
                 std::max(1, LogicalPixels(Height, ratio)));
}

// Windows' screen coordinates start at the primary screen's top-left corner; X11's at
// the root window's, and the primary screen may stand anywhere among the monitors. This
// is the primary screen's corner in X11's logical pixels.
QPoint PrimaryOrigin()
{
    QScreen* primary = HasGuiApplication() ? QGuiApplication::primaryScreen() : nullptr;
    return primary ? primary->geometry().topLeft() : QPoint(0, 0);
}

// The primary screen in device pixels, from the root window's corner: its monitor as the
// X server has it (the toolkit's logical size, rounded, may be a pixel short or over).
QRect PrimaryDeviceRect()
{
    QScreen* primary = HasGuiApplication() ? QGuiApplication::primaryScreen() : nullptr;
    if (const auto g = X11MonitorGeometry(primary ? primary->name().toStdString() : ""))
        return QRect(g->X, g->Y, g->Width, g->Height);
    // The null rectangle has its corner at (0, 0) and size 0, so callers that subtract the corner
    // shift nothing, and GetSystemMetrics reports 0.
    if (!primary)
        return QRect();
    const QRect l = primary->geometry();
    const qreal ratio = primary->devicePixelRatio();
    return QRect(DevicePixels(l.x(), ratio), DevicePixels(l.y(), ratio), DevicePixels(l.width(), ratio),
                 DevicePixels(l.height(), ratio));
}

}  // namespace

// Only sets up the Qt object and registers it; the native window comes later from CreateNative(),
// once the place is known. Style and ExStyle are not stored, so they take effect here and in
// CreateWindowEx only.
PlatformWindow::PlatformWindow(HWND Handle, const WNDCLASS& WndClass, uint32_t Style,
                               uint32_t ExStyle, QWindow* Parent)
    : QWindow(Parent), FHandle(Handle), FWndProc(WndClass.lpfnWndProc),
      FClassStyle(WndClass.style), FClassName(WndClass.lpszClassName)
{
    setSurfaceType(QSurface::OpenGLSurface);
    Qt::WindowFlags flags = Parent ? Qt::WindowFlags() : Qt::WindowFlags(Qt::Window);
    if (!Parent && (Style & WS_POPUP))
        flags |= Qt::FramelessWindowHint;
    if (!Parent && (ExStyle & WS_EX_TOPMOST))
        flags |= Qt::WindowStaysOnTopHint;
    setFlags(flags);
    // ShowCursor reaches only windows already in the map, so one made while the cursor is hidden
    // has to pick up the blank cursor itself.
    if (gCursorCount < 0)
        setCursor(Qt::BlankCursor);
    Windows()[FHandle] = this;
}

// The handle stops resolving first, then its queued messages go, so none is left for a window that
// no longer exists. Child windows are deleted by the Qt base class and each runs this destructor
// too.
PlatformWindow::~PlatformWindow()
{
    Windows().erase(FHandle);
    DropWindowMessages(FHandle);
}

void PlatformWindow::SetSurfaceFormat(const QSurfaceFormat& Format)
{
    // Not native yet: the stored format is used when the window is first made.
    if (!handle()) {
        setFormat(Format);
        return;
    }
    // Read before destroy(), which hides the window and takes its native state away.
    const bool wasVisible = isVisible();
    const Qt::WindowStates states = windowStates();
    const QRect geom = geometry();
    destroy();
    setFormat(Format);
    setGeometry(geom);
    CreateNative();
    // A pending show is fulfilled here, as the format is now settled. Such a window is not visible
    // to Qt yet, so wasVisible alone would miss it.
    if (ShowPending()) {
        ShowIfPending();
    } else if (wasVisible) {
        if (states & Qt::WindowFullScreen)
            showFullScreen();
        else
            show();
    }
}

// The timer is bound to this window, so it does not fire after the window is deleted. If something
// else shows the window first, the timer finds None and does nothing.
void PlatformWindow::ShowLater(PendingShow How)
{
    FPendingShow = How;
    if (How != PendingShow::None)
        QTimer::singleShot(0, this, [this] { ShowIfPending(); });
}

void PlatformWindow::ShowIfPending()
{
    // The request is cleared before showing, so a call made from within the show, or the timer
    // afterwards, cannot show the window twice.
    const PendingShow how = FPendingShow;
    FPendingShow = PendingShow::None;
    if (how == PendingShow::FullScreen)
        showFullScreen();
    else if (how == PendingShow::Normal)
        show();
}

void PlatformWindow::Place(const QRect& Logical, const QRect& Device)
{
    // Qt's geometry goes first: applied last, its rounded size would overwrite the exact device
    // size.
    setGeometry(Logical);
    FDevicePlace = Device;
    ApplyDevicePlace();
}

bool PlatformWindow::CreateNative()
{
    // Creating the window uses the logical geometry, so the device place has to be given again
    // afterwards.
    create();
    ApplyDevicePlace();
    return handle() != nullptr;
}

void PlatformWindow::ApplyDevicePlace()
{
    // The toolkit has just placed the native window from the logical geometry.
    if (handle() && !FDevicePlace.isEmpty())
        X11PlaceWindow(static_cast<uint32_t>(winId()),
                       X11Geometry{FDevicePlace.x(), FDevicePlace.y(), FDevicePlace.width(),
                                   FDevicePlace.height()});
}

// Width in the low word and height in the high word, 16 bits each: 1280 x 720 gives 0x02D00500.
LPARAM PlatformWindow::SizeParam() const
{
    const QSize size = WindowDeviceSize(*this);
    return MAKELPARAM(static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height()));
}

// Only queues; the window procedure does not run inside the Qt event handler.
void PlatformWindow::Queue(UINT Msg, WPARAM wParam, LPARAM lParam)
{
    QueueWindowMessage(MSG{FHandle, Msg, wParam, lParam});
}

// Besides queueing messages, each event still goes on to QWindow, except the close request, which
// ends here.
bool PlatformWindow::event(QEvent* Event)
{
    const qreal ratio = devicePixelRatio();
    switch (Event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* e = static_cast<QKeyEvent*>(Event);
        const bool release = Event->type() == QEvent::KeyRelease;
        // Without detectable auto-repeat X11 repeats a key as release/press pairs, both
        // marked by Qt; Windows repeats only the press.
        if (release && e->isAutoRepeat())
            break;
        // With it X11 sends the repeated presses alone, and Qt takes them for plain ones:
        // a press of a key that is down already is a repeat.
        const int key =
            e->nativeScanCode() != 0 ? static_cast<int>(e->nativeScanCode()) : -e->key();
        // The set remembers keys by X key code, which stays the same when Shift changes the Qt key
        // between press and release. Pressing one key three times without a release inserts it
        // once; the second and third inserts fail and are flagged as repeats.
        bool wasDown = e->isAutoRepeat();
        if (release)
            FKeysDown.erase(key);
        else if (!FKeysDown.insert(key).second)
            wasDown = true;
        // Qt's modifiers describe the state after the event, so the release of Alt no longer
        // carries the Alt flag. Testing the key too keeps both its press and its release system
        // messages.
        const bool altKey = e->key() == Qt::Key_Alt;
        const bool alt = altKey || (e->modifiers() & Qt::AltModifier);
        UINT msg = release ? (alt ? WM_SYSKEYUP : WM_KEYUP) : (alt ? WM_SYSKEYDOWN : WM_KEYDOWN);
        Queue(msg, VirtualKey(e), KeyFlags(e, alt, wasDown, release));
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(Event);
        // Window-relative and scaled to device pixels. During a drag the pointer can leave the
        // window: -5 is stored as 0xFFFB and must be read back as a signed 16-bit value.
        const LPARAM pos = MAKELPARAM(static_cast<uint32_t>(DevicePixels(e->position().x(), ratio)),
                                      static_cast<uint32_t>(DevicePixels(e->position().y(), ratio)));
        const WPARAM keys = MouseKeys(e->buttons(), e->modifiers());
        if (Event->type() == QEvent::MouseMove) {
            Queue(WM_MOUSEMOVE, keys, pos);
            break;
        }
        // The down message serves as the base for the other two: for the left button, 0x201 is
        // down, 0x202 up and 0x203 double click. Qt sends a normal press before the double-click
        // event, so the double click comes on top of a DOWN.
        UINT down = 0;
        switch (e->button()) {
        case Qt::LeftButton: down = WM_LBUTTONDOWN; break;
        case Qt::RightButton: down = WM_RBUTTONDOWN; break;
        case Qt::MiddleButton: down = WM_MBUTTONDOWN; break;
        default: break;
        }
        // Other buttons have no message here, though QWindow still gets the event.
        if (down == 0)
            break;
        // DOWN, UP and DBLCLK follow each other in the Windows numbering.
        if (Event->type() == QEvent::MouseButtonPress)
            Queue(down, keys, pos);
        else if (Event->type() == QEvent::MouseButtonRelease)
            Queue(down + 1, keys, pos);
        else if (FClassStyle & CS_DBLCLKS)
            Queue(down + 2, keys, pos);
        break;
    }
    case QEvent::Wheel: {
        auto* e = static_cast<QWheelEvent*>(Event);
        // Unlike the other mouse messages, the wheel carries a screen position, not a
        // window-relative one.
        const QPointF global = e->globalPosition() * ratio;
        // Qt and Windows both count 120 per wheel notch, so the value needs no scaling. The casts
        // below keep it to 16 bits: -120 becomes 0xFF88 in the high word, with no sign bits
        // spilling above it.
        const int delta = e->angleDelta().y();
        const WPARAM w = MouseKeys(e->buttons(), e->modifiers()) |
                         (WPARAM(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16);
        Queue(WM_MOUSEWHEEL, w,
              MAKELPARAM(static_cast<uint32_t>(std::lround(global.x())),
                         static_cast<uint32_t>(std::lround(global.y()))));
        break;
    }
    case QEvent::Close:
        // The procedure decides (DefWindowProc destroys the window).
        Queue(WM_CLOSE, 0, 0);
        // An accepted close event would let Qt close the window before the procedure has seen
        // WM_CLOSE.
        Event->ignore();
        return true;
    case QEvent::Resize: {
        const WPARAM kind = (windowStates() & Qt::WindowMinimized)   ? SIZE_MINIMIZED
                            : (windowStates() & Qt::WindowMaximized) ? SIZE_MAXIMIZED
                                                                     : SIZE_RESTORED;
        // The size is asked of the native window, not taken from the event, whose logical size may
        // be a pixel off in device pixels.
        Queue(WM_SIZE, kind, SizeParam());
        break;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // Releases go to the window that has the focus: what is held now starts afresh.
        FKeysDown.clear();
        if (!parent()) {
            const bool minimized = (windowStates() & Qt::WindowMinimized) != 0;
            const WPARAM state = Event->type() == QEvent::FocusIn ? WA_ACTIVE : WA_INACTIVE;
            Queue(WM_ACTIVATE, state | (WPARAM(minimized ? 1 : 0) << 16), 0);
        }
        break;
    case QEvent::WindowStateChange: {
        const bool minimized = (windowStates() & Qt::WindowMinimized) != 0;
        // This event also comes for maximising and full screen; comparing with the last known flag
        // lets only a real minimise or restore through.
        if (minimized != FWasMinimized) {
            FWasMinimized = minimized;
            if (!parent())
                Queue(WM_ACTIVATE, minimized ? (WA_INACTIVE | (WPARAM(1) << 16)) : WA_ACTIVE, 0);
            Queue(WM_SIZE, minimized ? SIZE_MINIMIZED : SIZE_RESTORED, minimized ? 0 : SizeParam());
        }
        break;
    }
    // Qt sends this event also when the window becomes hidden, and then there is nothing to paint.
    case QEvent::Expose:
        if (isExposed())
            Queue(WM_PAINT, 0, 0);
        break;
    default:
        break;
    }
    return QWindow::event(Event);
}

PlatformWindow* PlatformWindowFromHandle(HWND Wnd)
{
    // An X11 id lacks the tag and is turned away without a search. A tagged handle still has to be
    // in the map, so a stale one gives nullptr.
    if (!(Wnd & OwnHandleTag))
        return nullptr;
    auto it = Windows().find(Wnd);
    return it == Windows().end() ? nullptr : it->second;
}

bool IsOwnWindow(HWND Wnd)
{
    return PlatformWindowFromHandle(Wnd) != nullptr;
}

namespace {

// An X11 id as a 32-bit window, or 0 when it cannot be one.
uint32_t ForeignId(HWND Wnd)
{
    // Our own handles lie above 32 bits and give 0 too, so a destroyed window's handle is not
    // mistaken for an X11 id.
    if (Wnd == 0 || Wnd > 0xFFFFFFFFu)
        return 0;
    return static_cast<uint32_t>(Wnd);
}

// The parent QWindow for CreateWindowEx; Foreign is set when a wrapper was made for it.
QWindow* ResolveParent(HWND Parent, QWindow*& Foreign)
{
    // Tries our windows first, then other Qt windows of this process, and only then wraps an
    // outside X11 window. Foreign stays null in the first two cases, because those parents are not
    // the new window's to delete.
    Foreign = nullptr;
    if (PlatformWindow* own = PlatformWindowFromHandle(Parent))
        return own;
    const uint32_t id = ForeignId(Parent);
    if (id == 0)
        return nullptr;
    // Existing wrappers are skipped: each belongs to the window it was made for and is deleted
    // with it, which would take a second child along.
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle() && w->winId() == id && w->type() != Qt::ForeignWindow)
            return w;
    if (!X11WindowGeometry(id))
        return nullptr;
    // Should no wrapper come back, the null result makes CreateWindowEx give up like for an
    // unknown id.
    Foreign = QWindow::fromWinId(id);
    return Foreign;
}

// Where a rectangle as CreateWindowEx and MoveWindow take it stands: for the toolkit, in
// its logical pixels, and for X11, in device pixels from the parent's corner (a top-level
// window's from the root window's).
struct TPlace {
    QRect Logical, Device;
};

TPlace PlaceFor(int32_t X, int32_t Y, int32_t Width, int32_t Height, bool TopLevel, qreal Ratio)
{
    // At ratio 2, X = 100 and Width = 801 give logical 50 and 401, but device 100 and 801. Logical
    // 401 alone would mean 802 pixels, so the device rectangle is what makes the size exact.
    TPlace place{LogicalRect(X, Y, Width, Height, Ratio), QRect(X, Y, std::max(1, Width), std::max(1, Height))};
    // Child positions already count from the parent's corner; only top-level ones need moving from
    // the primary screen's corner to the root window's.
    if (TopLevel) {
        place.Logical.translate(PrimaryOrigin());
        place.Device.translate(PrimaryDeviceRect().topLeft());
    }
    return place;
}

}  // namespace

HWND CreateWindowEx(uint32_t ExStyle, const std::string& ClassName, const std::string& Caption,
                    uint32_t Style, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                    HWND Parent)
{
    const WNDCLASS* cls = FindWindowClass(ClassName);
    if (!cls || !HasGuiApplication())
        return 0;
    QWindow* foreign = nullptr;
    QWindow* parent = nullptr;
    if (Parent != 0) {
        parent = ResolveParent(Parent, foreign);
        if (!parent)
            return 0;
    } else if (Style & WS_CHILD) {
        // WS_CHILD with parent 0 fails before anything has been allocated.
        return 0;
    }

    const HWND handle = OwnHandleTag | gNextSerial++;
    auto* w = new PlatformWindow(handle, *cls, Style, ExStyle, parent);
    // Recorded so that DestroyWindow can free the wrapper.
    w->SetForeignParent(foreign);
    w->setTitle(QString::fromStdString(Caption));

    QScreen* primary = QGuiApplication::primaryScreen();
    // A child is scaled by its parent's ratio, as the new window is not on a screen of its own
    // yet.
    const qreal ratio = parent ? parent->devicePixelRatio()
                               : (primary ? primary->devicePixelRatio() : 1.0);
    const TPlace place = PlaceFor(X, Y, Width, Height, !parent, ratio);
    bool fullScreen = false;
    if (!parent && primary) {
        w->setScreen(primary);
        // Compared in device pixels, after the shift to the root window's corner. A popup at (0,
        // 0) with the size from GetSystemMetrics therefore matches, wherever the primary screen
        // stands.
        fullScreen = (Style & WS_POPUP) && place.Device == PrimaryDeviceRect();
    }
    // Placed before it is made native, so that it is created at the right spot instead of moving
    // there.
    w->Place(place.Logical, place.Device);
    if (!w->CreateNative()) {
        // The child goes before its wrapper: the wrapper is its Qt parent and would delete it,
        // leaving w dangling.
        delete w;
        delete foreign;
        return 0;
    }
    if (Style & WS_VISIBLE)
        w->ShowLater(fullScreen ? PlatformWindow::PendingShow::FullScreen
                                : PlatformWindow::PendingShow::Normal);
    return handle;
}

bool DestroyWindow(HWND Wnd)
{
    PlatformWindow* w = PlatformWindowFromHandle(Wnd);
    if (!w)
        return false;
    // The procedure runs while the window is still registered and native, so it can use the handle
    // to release what hangs on it.
    SendMessage(Wnd, WM_DESTROY, 0, 0);
    // The procedure may have destroyed it already.
    w = PlatformWindowFromHandle(Wnd);
    // The handle is looked up again because the old pointer may dangle. If the window is gone, the
    // nested call has freed the wrapper too.
    if (!w)
        return true;
    // Read before the window is deleted. The window then goes first, since deleting the wrapper
    // would delete it as a child.
    QWindow* foreign = w->ForeignParent();
    delete w;
    delete foreign;
    return true;
}

bool IsWindowVisible(HWND Wnd)
{
    if (PlatformWindow* w = PlatformWindowFromHandle(Wnd)) {
        // Each ancestor must be visible as well. A foreign ancestor ends the walk, because Qt does
        // not track its state and the X server has to answer.
        for (QWindow* p = w; p; p = p->parent()) {
            if (p->type() == Qt::ForeignWindow)
                return X11IsViewable(static_cast<uint32_t>(p->winId()));
            const auto* own = dynamic_cast<PlatformWindow*>(p);
            if (!p->isVisible() && !(own && own->ShowPending()))
                return false;
        }
        return true;
    }
    const uint32_t id = ForeignId(Wnd);
    return id != 0 && X11IsViewable(id);
}

bool IsWindow(HWND Wnd)
{
    // The Qt object can outlive its native window, for example when a foreign parent is closed, so
    // the server is asked as well.
    if (PlatformWindow* w = PlatformWindowFromHandle(Wnd))
        return w->handle() && X11WindowExists(static_cast<uint32_t>(w->winId()));
    const uint32_t id = ForeignId(Wnd);
    return id != 0 && X11WindowExists(id);
}

bool ShowWindow(HWND Wnd, int CmdShow)
{
    if (PlatformWindow* w = PlatformWindowFromHandle(Wnd)) {
        // Taken before the command acts; a window still waiting to be shown counts as visible.
        const bool was = w->isVisible() || w->ShowPending();
        if (CmdShow == SW_SHOW || CmdShow == SW_SHOWNORMAL) {
            // Shown as it was made to show: full screen stays full screen.
            if (w->ShowPending())
                w->ShowIfPending();
            else
                w->show();
            return was;
        }
        // Without this, a window hidden before the event loop's next turn would be shown again by
        // the timer.
        w->DropPendingShow();
        switch (CmdShow) {
        case SW_HIDE: w->hide(); break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE: w->showMinimized(); break;
        case SW_MAXIMIZE: w->showMaximized(); break;
        case SW_RESTORE: w->showNormal(); break;
        default: w->show(); break;
        }
        return was;
    }
    const uint32_t id = ForeignId(Wnd);
    if (id == 0)
        return false;
    // Read before the map request, which would change the answer.
    const bool was = X11IsViewable(id);
    X11MapWindow(id, CmdShow != SW_HIDE);
    return was;
}

namespace {

// A window's geometry in device pixels, its position from the root window's corner: ours
// as the X server has it (before it is made, from its logical geometry); none when the
// handle is no window.
std::optional<X11Geometry> DeviceGeometry(HWND Wnd)
{
    if (PlatformWindow* w = PlatformWindowFromHandle(Wnd)) {
        if (w->handle())
            if (auto g = X11OwnWindowGeometry(static_cast<uint32_t>(w->winId())))
                return g;
        const qreal ratio = w->devicePixelRatio();
        // A child's position() counts from its parent, so it is mapped to global coordinates; a
        // top-level window's is global already.
        const QPoint corner = w->parent() ? w->mapToGlobal(QPoint(0, 0)) : w->position();
        const QSize size = WindowDeviceSize(*w);
        return X11Geometry{DevicePixels(corner.x(), ratio), DevicePixels(corner.y(), ratio),
                           size.width(), size.height()};
    }
    const uint32_t id = ForeignId(Wnd);
    if (id == 0)
        return std::nullopt;
    return X11WindowGeometry(id);
}

}  // namespace

bool GetClientRect(HWND Wnd, RECT& Rect)
{
    Rect = RECT{};
    const auto g = DeviceGeometry(Wnd);
    if (!g)
        return false;
    // Left and Top stay 0 from the reset above, so the right and bottom edges are the width and
    // height.
    Rect.Right = g->Width;
    Rect.Bottom = g->Height;
    return true;
}

bool GetWindowRect(HWND Wnd, RECT& Rect)
{
    Rect = RECT{};
    const auto g = DeviceGeometry(Wnd);
    if (!g)
        return false;
    // The reverse of the shift in PlaceFor: with the primary screen at device x 1920, a window at
    // root x 2020 has its left edge at 100.
    const QPoint origin = PrimaryDeviceRect().topLeft();
    const int x = g->X - origin.x();
    const int y = g->Y - origin.y();
    Rect = RECT{x, y, x + g->Width, y + g->Height};
    return true;
}

bool MoveWindow(HWND Wnd, int32_t X, int32_t Y, int32_t Width, int32_t Height)
{
    // Foreign windows are not moved; their ids give false.
    PlatformWindow* w = PlatformWindowFromHandle(Wnd);
    if (!w)
        return false;
    // Same conversion as at creation, so a rectangle means the same in both calls.
    const TPlace place = PlaceFor(X, Y, Width, Height, !w->parent(), w->devicePixelRatio());
    w->Place(place.Logical, place.Device);
    return true;
}

HWND GetForegroundWindow()
{
    // The result is an X11 id even when one of our windows is active, so it does not equal the
    // handle CreateWindowEx returned for it.
    const auto active = X11ActiveWindow();
    return active ? HWND(*active) : 0;
}

int GetSystemMetrics(int Index)
{
    if (Index != SM_CXSCREEN && Index != SM_CYSCREEN)
        return 0;
    const QRect primary = PrimaryDeviceRect();
    return Index == SM_CXSCREEN ? primary.width() : primary.height();
}

int ShowCursor(bool Show)
{
    // Cursors change only when the count crosses between 0 and -1. Hiding twice gives -1 and -2,
    // with only the first touching the windows; the cursor then returns at the second show, when
    // the count is back at 0.
    const bool wasHidden = gCursorCount < 0;
    gCursorCount += Show ? 1 : -1;
    const bool hidden = gCursorCount < 0;
    if (hidden != wasHidden) {
        for (auto& [handle, w] : Windows()) {
            if (hidden)
                w->setCursor(Qt::BlankCursor);
            else
                w->unsetCursor();
        }
    }
    return gCursorCount;
}
