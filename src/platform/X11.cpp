#include "platform/X11.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include <xcb/randr.h>
#include <xcb/xcb.h>
// xkb.h names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <QGuiApplication>

namespace {

// Atomic: a fault's handler, in any thread, asks whether it broke.
std::atomic<xcb_connection_t*> gConnection{nullptr};
xcb_window_t gRoot = 0;
// The kept connection broke: its server went away (it owns no window another client
// could have the server kill it for).
std::atomic<bool> gBroken{false};

// Why a connection to $DISPLAY was not made.
enum class TConnectFailure { None, NoDisplay, BadName, NoServer, Refused, NoScreen, Other };

// Connects to $DISPLAY and keeps the connection; on failure answers why, with the
// server's own words for a refusal in Refusal (when given). xcb writes those words to
// standard error itself, so while it connects standard error goes to a memory file.
TConnectFailure Connect(std::string* Refusal = nullptr)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return TConnectFailure::NoDisplay;
    const int captured = Refusal ? memfd_create("xcb-refusal", MFD_CLOEXEC) : -1;
    const int saved = captured >= 0 ? dup(STDERR_FILENO) : -1;
    if (saved >= 0) {
        std::fflush(stderr);
        dup2(captured, STDERR_FILENO);
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
        char text[512];
        const ssize_t n = pread(captured, text, sizeof text, 0);
        Refusal->assign(text, n > 0 ? static_cast<size_t>(n) : 0);
    }
    if (captured >= 0)
        close(captured);
    if (const int error = xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        switch (error) {
        case XCB_CONN_CLOSED_PARSE_ERR: return TConnectFailure::BadName;
        case XCB_CONN_CLOSED_INVALID_SCREEN: return TConnectFailure::NoScreen;
        // A server that answered with a refusal has had its reason written.
        case XCB_CONN_ERROR:
            return Refusal && !Refusal->empty() ? TConnectFailure::Refused
                                                : TConnectFailure::NoServer;
        default: return TConnectFailure::Other;
        }
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return TConnectFailure::NoScreen;
    }
    gRoot = it.data->root;
    gConnection = c;
    return TConnectFailure::None;
}

// The connection, made on first use; nullptr without a usable X server. A connection
// that has failed (server gone) is dropped and made again.
xcb_connection_t* Connection()
{
    if (xcb_connection_t* c = gConnection; c && xcb_connection_has_error(c)) {
        gBroken = true;
        gConnection = nullptr;
        xcb_disconnect(c);
    }
    if (!gConnection)
        Connect();
    return gConnection;
}

// True when the toolkit will need an X server: no platform asked for (xcb is its default
// here) or only xcb, with or without options. Of a list it tries each in turn, and one
// that is not xcb may start without a server.
bool ToolkitNeedsX11()
{
    const char* platforms = std::getenv("QT_QPA_PLATFORM");
    std::string_view rest = platforms ? platforms : "";
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        const std::string_view entry = rest.substr(0, end);
        if (!entry.empty() && entry.substr(0, entry.find(':')) != "xcb")
            return false;
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return true;
}

// The server's reason on one line, without its line ends.
std::string OneLine(std::string Text)
{
    for (char& ch : Text)
        if (ch == '\n' || ch == '\r')
            ch = ' ';
    while (!Text.empty() && Text.back() == ' ')
        Text.pop_back();
    return Text;
}

xcb_screen_t* FirstScreen(xcb_connection_t* c)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (; it.rem; xcb_screen_next(&it))
        if (it.data->root == gRoot)
            return it.data;
    return nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!r)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = r->atom;
    std::free(r);
    return atom;
}

std::string AtomName(xcb_connection_t* c, xcb_atom_t Atom)
{
    xcb_get_atom_name_reply_t* r = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, Atom), nullptr);
    if (!r)
        return "";
    std::string name(xcb_get_atom_name_name(r), static_cast<size_t>(xcb_get_atom_name_name_length(r)));
    std::free(r);
    return name;
}

}  // namespace

bool X11Available()
{
    return Connection() != nullptr;
}

std::string X11StartProblem()
{
    if (!ToolkitNeedsX11())
        return "";
    X11Disconnect();
    std::string refusal;
    const TConnectFailure failure = Connect(&refusal);
    if (failure == TConnectFailure::None)
        return "";
    if (failure == TConnectFailure::NoDisplay)
        return "cannot open the X display: DISPLAY is not set";
    const std::string text =
        "cannot open the X display \"" + std::string(std::getenv("DISPLAY")) + "\": ";
    switch (failure) {
    case TConnectFailure::BadName: return text + "that is not a display name";
    case TConnectFailure::NoServer: return X11NoServerProblem();
    case TConnectFailure::Refused:
        return text + "the server refused the connection (" + OneLine(refusal) + ")";
    case TConnectFailure::NoScreen: return text + "the server has no such screen";
    default: return text + "the connection failed";
    }
}

std::string X11NoServerProblem()
{
    const char* display = std::getenv("DISPLAY");
    return "cannot open the X display \"" + std::string(display ? display : "") +
           "\": no X server answers there";
}

bool X11ConnectionEnded(xcb_connection_t* Connection, int WaitMilliseconds)
{
    if (!Connection)
        return false;
    if (xcb_connection_has_error(Connection))
        return true;
    // A server that has gone has closed its end; what it sent before may still wait unread.
    pollfd p{xcb_get_file_descriptor(Connection), POLLRDHUP, 0};
    int ready;
    do
        ready = poll(&p, 1, WaitMilliseconds);
    while (ready < 0 && errno == EINTR);
    return ready > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool X11ServerGone(int WaitMilliseconds)
{
    return gBroken || X11ConnectionEnded(gConnection, WaitMilliseconds);
}

bool X11ServerAnswers()
{
    xcb_connection_t* c = gConnection;
    if (!c)
        return !gBroken;
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return !X11ServerGone();
}

std::optional<uint32_t> X11ActiveWindow()
{
    xcb_connection_t* c = Connection();
    if (!c)
        return std::nullopt;
    const xcb_atom_t atom = Atom(c, "_NET_ACTIVE_WINDOW");
    if (atom == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_generic_error_t* err = nullptr;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, gRoot, atom, XCB_ATOM_WINDOW, 0, 1), &err);
    std::free(err);
    if (!r)
        return std::nullopt;
    std::optional<uint32_t> result;
    if (r->type == XCB_ATOM_WINDOW && r->format == 32 && xcb_get_property_value_length(r) >= 4) {
        uint32_t id = 0;
        std::memcpy(&id, xcb_get_property_value(r), 4);
        if (id != 0)
            result = id;
    }
    std::free(r);
    return result;
}

namespace {

// The window's size and its position in its root window's coordinates, asked on C.
std::optional<X11Geometry> WindowGeometryOn(xcb_connection_t* C, uint32_t Window)
{
    if (!C || Window == 0)
        return std::nullopt;
    xcb_generic_error_t* err = nullptr;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(C, xcb_get_geometry(C, Window), &err);
    std::free(err);
    if (!g)
        return std::nullopt;
    X11Geometry result;
    result.Width = g->width;
    result.Height = g->height;
    const xcb_window_t root = g->root;
    std::free(g);
    // A pixmap id also answers a geometry query; the coordinate translation below fails
    // for anything that is not a window.
    err = nullptr;
    xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
        C, xcb_translate_coordinates(C, Window, root, 0, 0), &err);
    std::free(err);
    if (!t)
        return std::nullopt;
    result.X = t->dst_x;
    result.Y = t->dst_y;
    std::free(t);
    return result;
}

xcb_connection_t* ApplicationConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

std::optional<X11Geometry> X11WindowGeometry(uint32_t Window)
{
    return WindowGeometryOn(Connection(), Window);
}

std::optional<X11Geometry> X11OwnWindowGeometry(uint32_t Window)
{
    return WindowGeometryOn(ApplicationConnection(), Window);
}

namespace {

// Configures the window with the values the mask names, in X11's order (x, y, width,
// height).
bool ConfigureWindow(uint32_t Window, uint16_t Mask, const uint32_t* Values)
{
    xcb_connection_t* c = ApplicationConnection();
    if (!c || Window == 0)
        return false;
    xcb_generic_error_t* err =
        xcb_request_check(c, xcb_configure_window_checked(c, Window, Mask, Values));
    if (err) {
        std::free(err);
        return false;
    }
    return true;
}

// X11 has no window of 0 pixels.
uint32_t Extent(int32_t Pixels) { return static_cast<uint32_t>(std::max(1, Pixels)); }

}  // namespace

bool X11PlaceWindow(uint32_t Window, const X11Geometry& Place)
{
    const uint32_t values[] = {static_cast<uint32_t>(Place.X), static_cast<uint32_t>(Place.Y),
                               Extent(Place.Width), Extent(Place.Height)};
    return ConfigureWindow(Window,
                           XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                               XCB_CONFIG_WINDOW_HEIGHT,
                           values);
}

bool X11SizeWindow(uint32_t Window, int32_t Width, int32_t Height)
{
    const uint32_t values[] = {Extent(Width), Extent(Height)};
    return ConfigureWindow(Window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
}

std::optional<X11Geometry> X11MonitorGeometry(const std::string& Name)
{
    xcb_connection_t* c = Connection();
    if (!c)
        return std::nullopt;
    std::optional<X11Geometry> named, primary, first;
    // xcb drops the connection for a request of an extension the server lacks. Monitors
    // came with RandR 1.5, and the server answers a client by the version it asked for.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    xcb_randr_query_version_reply_t* version =
        randr && randr->present
            ? xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr)
            : nullptr;
    const bool monitors =
        version && (version->major_version > 1 || version->minor_version >= 5);
    std::free(version);
    xcb_generic_error_t* err = nullptr;
    xcb_randr_get_monitors_reply_t* r =
        monitors ? xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, gRoot, 1), &err)
                 : nullptr;
    std::free(err);
    if (r) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(r); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* m = it.data;
            const X11Geometry g{m->x, m->y, m->width, m->height};
            if (!first)
                first = g;
            if (m->primary && !primary)
                primary = g;
            if (!named && !Name.empty() && AtomName(c, m->name) == Name)
                named = g;
        }
        std::free(r);
    }
    if (named)
        return named;
    if (primary)
        return primary;
    if (first)
        return first;
    return X11RootGeometry();
}


namespace {

// The window's map state; none when the id is not a window (a pixmap's too).
std::optional<uint8_t> MapState(uint32_t Window)
{
    xcb_connection_t* c = Connection();
    if (!c || Window == 0)
        return std::nullopt;
    xcb_generic_error_t* err = nullptr;
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, Window), &err);
    std::free(err);
    if (!a)
        return std::nullopt;
    const uint8_t state = a->map_state;
    std::free(a);
    return state;
}

}  // namespace

bool X11WindowExists(uint32_t Window)
{
    return MapState(Window).has_value();
}

bool X11IsViewable(uint32_t Window)
{
    return MapState(Window) == XCB_MAP_STATE_VIEWABLE;
}

bool X11MapWindow(uint32_t Window, bool Show)
{
    xcb_connection_t* c = Connection();
    if (!c || Window == 0)
        return false;
    const xcb_void_cookie_t cookie =
        Show ? xcb_map_window_checked(c, Window) : xcb_unmap_window_checked(c, Window);
    xcb_generic_error_t* err = xcb_request_check(c, cookie);
    if (err) {
        std::free(err);
        return false;
    }
    return true;
}

std::optional<X11Geometry> X11RootGeometry()
{
    xcb_connection_t* c = Connection();
    if (!c)
        return std::nullopt;
    xcb_screen_t* s = FirstScreen(c);
    if (!s)
        return std::nullopt;
    X11Geometry g;
    g.Width = s->width_in_pixels;
    g.Height = s->height_in_pixels;
    return g;
}

void X11Disconnect()
{
    if (xcb_connection_t* c = gConnection.exchange(nullptr))
        xcb_disconnect(c);
    gRoot = 0;
    gBroken = false;
}


void X11UseDetectableAutoRepeat()
{
    xcb_connection_t* c = ApplicationConnection();
    if (!c)
        return;
    xcb_xkb_use_extension_reply_t* use = xcb_xkb_use_extension_reply(
        c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    const bool supported = use && use->supported;
    free(use);
    if (!supported)
        return;
    const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    free(xcb_xkb_per_client_flags_reply(
        c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
}

bool X11GrabKeyboard(uint32_t Window)
{
    xcb_connection_t* c = ApplicationConnection();
    if (!c || Window == 0)
        return false;
    // Owner events: a key for a window of ours that has the focus goes to that window,
    // every other key to this one.
    xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(
        c,
        xcb_grab_keyboard(c, 1, Window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                          XCB_GRAB_MODE_ASYNC),
        nullptr);
    const bool held = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(r);
    return held;
}

bool X11GrabPointer(uint32_t Window)
{
    xcb_connection_t* c = ApplicationConnection();
    if (!c || Window == 0)
        return false;
    // Over our own windows the toolkit's own selection decides what it is sent; elsewhere
    // (a window that covers ours for a moment) these events come to this window.
    const uint16_t events = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                            XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                            XCB_EVENT_MASK_LEAVE_WINDOW;
    xcb_grab_pointer_reply_t* r = xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 1, Window, events, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                         XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    const bool held = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(r);
    return held;
}

void X11UngrabInput()
{
    if (xcb_connection_t* c = ApplicationConnection()) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
}

void X11WatchVisibility(uint32_t Window)
{
    xcb_connection_t* c = Connection();
    if (!c || Window == 0)
        return;
    // The mask is this connection's own: the toolkit's selection on the window stays.
    const uint32_t mask = XCB_EVENT_MASK_VISIBILITY_CHANGE;
    xcb_change_window_attributes(c, Window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
}

std::optional<bool> X11TakeCovered(uint32_t Window)
{
    xcb_connection_t* c = Connection();
    if (!c)
        return std::nullopt;
    std::optional<bool> covered;
    // Nothing else is selected here; errors of requests sent without a check come too.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
        if ((e->response_type & 0x7F) == XCB_VISIBILITY_NOTIFY) {
            const auto* v = reinterpret_cast<const xcb_visibility_notify_event_t*>(e);
            if (v->window == Window)
                covered = v->state != XCB_VISIBILITY_UNOBSCURED;
        }
        std::free(e);
    }
    return covered;
}

namespace {

// The window's ancestor that is a child of the root window (a window manager's frame,
// or the window itself); 0 when it is no window.
xcb_window_t TopLevelOf(xcb_connection_t* c, xcb_window_t Window)
{
    xcb_window_t w = Window;
    for (int depth = 0; depth < 32; ++depth) {
        xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!t)
            return 0;
        const bool top = t->parent == t->root || t->parent == XCB_NONE;
        const xcb_window_t parent = t->parent;
        std::free(t);
        if (top)
            return w;
        w = parent;
    }
    return 0;
}

// The area a window covers on its parent, border included.
struct TOuterRect {
    int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    bool Overlaps(const TOuterRect& o) const { return X0 < o.X1 && o.X0 < X1 && Y0 < o.Y1 && o.Y0 < Y1; }
};

}  // namespace

bool X11IsCovered(uint32_t Window)
{
    xcb_connection_t* c = Connection();
    if (!c || Window == 0)
        return false;
    const xcb_window_t top = TopLevelOf(c, Window);
    if (top == 0)
        return false;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, gRoot), nullptr);
    if (!tree)
        return false;
    // The root's children come bottom to top.
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    const int at = static_cast<int>(std::find(children, children + count, top) - children);
    std::vector<xcb_window_t> windows = {top};
    if (at < count)
        windows.insert(windows.end(), children + at + 1, children + count);
    std::free(tree);
    if (windows.size() == 1)
        return false;

    // Every question first, then the answers: one round trip for them all.
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> geometries;
    for (const xcb_window_t w : windows) {
        attributes.push_back(xcb_get_window_attributes(c, w));
        geometries.push_back(xcb_get_geometry(c, w));
    }
    std::optional<TOuterRect> own;
    bool covered = false;
    for (size_t i = 0; i < windows.size(); ++i) {
        xcb_generic_error_t* err = nullptr;
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, attributes[i], &err);
        std::free(err);
        err = nullptr;
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, geometries[i], &err);
        std::free(err);
        // Windows that show nothing (unmapped, or input only) cover nothing.
        if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE &&
            a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            const int border = 2 * g->border_width;
            const TOuterRect r{g->x, g->y, g->x + g->width + border, g->y + g->height + border};
            if (i == 0)
                own = r;
            else if (own && r.Overlaps(*own))
                covered = true;
        }
        std::free(a);
        std::free(g);
    }
    return covered;
}

void X11RaiseWindow(uint32_t Window)
{
    xcb_connection_t* c = Connection();
    if (!c || Window == 0)
        return;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, Window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(c);
}
