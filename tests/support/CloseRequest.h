#pragma once
// The close request a window manager sends when the user clicks a window's close button:
// WM_DELETE_WINDOW in a WM_PROTOCOLS client message, sent from a connection of its own.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace testsupport {

// Sends the request to Window on Display and returns once the X server has delivered
// it. The server drops the unread requests of a client that has hung up, so a sender
// that disconnects straight after flushing loses its request whenever the server is
// slow to read (a busy machine); a round trip before disconnecting makes sure it was
// read and sent on. False when the server cannot be reached.
inline bool SendCloseRequest(const std::string& Display, uint32_t Window)
{
    xcb_connection_t* c = xcb_connect(Display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    };
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = Window;
    ev.type = atom("WM_PROTOCOLS");
    ev.data.data32[0] = atom("WM_DELETE_WINDOW");
    ev.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, Window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    // Requests are handled in order: the reply means the event has gone out.
    xcb_generic_error_t* error = nullptr;
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), &error));
    const bool sent = error == nullptr && !xcb_connection_has_error(c);
    std::free(error);
    xcb_disconnect(c);
    return sent;
}

}  // namespace testsupport
