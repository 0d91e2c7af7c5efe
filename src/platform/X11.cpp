#include "platform/X11.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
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

std::optional<X11Geometry> X11WindowGeometry(uint32_t Window)
{
    xcb_connection_t* c = Connection();
    if (!c || Window == 0)
        return std::nullopt;
    xcb_generic_error_t* err = nullptr;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, Window), &err);
    std::free(err);
    if (!g)
        return std::nullopt;
    X11Geometry result;
    result.Width = g->width;
    result.Height = g->height;
    std::free(g);
    // A pixmap id also answers a geometry query; the coordinate translation below fails
    // for anything that is not a window.
    err = nullptr;
    xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, Window, gRoot, 0, 0), &err);
    std::free(err);
    if (!t)
        return std::nullopt;
    result.X = t->dst_x;
    result.Y = t->dst_y;
    std::free(t);
    return result;
}

bool X11IsViewable(uint32_t Window)
{
    xcb_connection_t* c = Connection();
    if (!c || Window == 0)
        return false;
    xcb_generic_error_t* err = nullptr;
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, Window), &err);
    std::free(err);
    if (!a)
        return false;
    const bool viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return viewable;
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

namespace {

xcb_connection_t* ApplicationConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

bool X11HoldServerIfViewable(uint32_t Window)
{
    xcb_connection_t* c = ApplicationConnection();
    if (!c || Window == 0)
        return false;
    xcb_grab_server(c);
    xcb_generic_error_t* err = nullptr;
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, Window), &err);
    std::free(err);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    if (!viewable)
        X11ReleaseServer();
    return viewable;
}

void X11ReleaseServer()
{
    if (xcb_connection_t* c = ApplicationConnection()) {
        xcb_ungrab_server(c);
        xcb_flush(c);
    }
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
