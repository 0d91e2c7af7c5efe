#pragma once
// Small X11 queries through an xcb connection of their own (independent of Qt's). Every
// function is safe on any window id: an id that is not a window, or a missing X server,
// gives "not visible" / no geometry instead of an error.
#include <cstdint>
#include <optional>
#include <string>

struct xcb_connection_t;

struct X11Geometry {
    int32_t X = 0, Y = 0;           // position relative to the root window
    int32_t Width = 0, Height = 0;
};

// True when an X server can be reached ($DISPLAY).
bool X11Available();
// Why the toolkit could not start: one line naming the display that cannot be opened,
// or "" when it can be (the connection is kept for the queries here), or when
// QT_QPA_PLATFORM asks for a platform that needs no X server. Without its server the
// toolkit's X platform aborts the process instead, with advice that does not help.
std::string X11StartProblem();
// StartProblem's line for a display where no X server answers (any more).
std::string X11NoServerProblem();
// True once the connection kept here (the one X11StartProblem made) has broken or its
// server has hung up on it: the X server has gone away. Waits up to WaitMilliseconds for
// the hang-up, for a server that is closing its clients one after another. Safe in a
// signal handler.
bool X11ServerGone(int WaitMilliseconds = 0);
// Asks the server for a reply on the kept connection: false once it has gone. A server
// that is ending answers nobody while it closes its clients one after another, and shows
// it only as it reaches this connection. True without a kept connection that broke.
bool X11ServerAnswers();
// True when the connection has broken or its server has hung up on it (within
// WaitMilliseconds); safe in a signal handler.
bool X11ConnectionEnded(xcb_connection_t* Connection, int WaitMilliseconds = 0);
// The root window's _NET_ACTIVE_WINDOW; none when the property is missing or 0.
std::optional<uint32_t> X11ActiveWindow();
// The window's size and its position translated to root coordinates; none when the id
// is not a window.
std::optional<X11Geometry> X11WindowGeometry(uint32_t Window);
// The id is a window that exists, mapped or not.
bool X11WindowExists(uint32_t Window);
// The same for a window of this process, asked on the application's own connection: the
// answer then follows every request the toolkit (or X11PlaceWindow) made to place it.
std::optional<X11Geometry> X11OwnWindowGeometry(uint32_t Window);
// Moves and sizes a window of this process (X and Y relative to its parent), or only
// sizes it, on the application's own connection, in device pixels; false when the id is
// not a window.
bool X11PlaceWindow(uint32_t Window, const X11Geometry& Place);
bool X11SizeWindow(uint32_t Window, int32_t Width, int32_t Height);
// The monitor the toolkit calls Name (the RandR monitors are its screens), else the
// primary monitor, else the first one, else the root window; none without an X server.
std::optional<X11Geometry> X11MonitorGeometry(const std::string& Name);
// The map state is viewable (mapped, and every ancestor mapped).
bool X11IsViewable(uint32_t Window);
// Asks the X server to map (Show true) or unmap the window; false when the id is not a
// window.
bool X11MapWindow(uint32_t Window, bool Show = true);
// The size of the first screen's root window; none without an X server.
std::optional<X11Geometry> X11RootGeometry();
// Drops the connection (the next call makes a new one; also after the server went away),
// and forgets that it broke.
void X11Disconnect();

// Asks the X server to send no key release for an auto-repeated key on the
// application's own connection, so that only a real release reaches the windows (the
// toolkit's own guess, which peeks for the repeated press, fails when the two events
// arrive apart under load). Does nothing outside X11 or without the XKB extension.
void X11UseDetectableAutoRepeat();

// --- A window that keeps the screen and the input (the screensaver's) ------------------

// Takes the keyboard, or the pointer, for Window on the application's own connection, so
// that every key, or every button, reaches the toolkit's window whoever has the focus or
// whatever is under the pointer. False when it was not given: another client holds it
// (an open menu), or the window is not viewable. Taking it again while holding it keeps
// it.
bool X11GrabKeyboard(uint32_t Window);
bool X11GrabPointer(uint32_t Window);
// Lets go of both (nothing happens for what is not held) and sends the request at once.
void X11UngrabInput();
// Has the server report when Window becomes covered (a visibility change) on the
// connection of these queries. X11TakeCovered then answers what the latest report since
// the last call said (covered partly or fully, or not covered), none without a report.
void X11WatchVisibility(uint32_t Window);
std::optional<bool> X11TakeCovered(uint32_t Window);
// True when a viewable window stands above Window's top-level window (itself, or the
// window manager's frame around it) in the stacking order and overlaps it. The stacking
// is asked for, so this also sees what a compositing manager leaves unreported.
bool X11IsCovered(uint32_t Window);
// Asks for Window to be stacked above its siblings (a window manager decides for the
// windows it manages).
void X11RaiseWindow(uint32_t Window);
