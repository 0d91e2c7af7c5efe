#pragma once
// The end of a desktop session as it reaches the program: its X server going away (a
// logout ends it; a killed server and a closed connection look the same from here), and
// SIGTERM or SIGHUP (a logout or a shutdown; a closed terminal).
#include <functional>

// From now on the application's X connection is watched (call once the application
// object exists). When it breaks, wherever the toolkit, Xlib or the GL driver meets it,
// one line naming the display goes to standard error, OnLost runs, and the process ends
// with status 1. OnLost must not talk to X or GL; it may end the process itself (the
// error report does, with status 1). Neither the toolkit's nor Xlib's own end runs:
// both exit() through destructors that crash without their display.
void WatchDisplayConnection(std::function<void()> OnLost);
// True once the application's X connection has broken: nothing may show a window, draw
// or ask the desktop for anything any more.
bool DisplayLost();
// Ends the process as above when the connection has broken by now (a mode can end by
// itself on a dead connection, its window seemingly gone); otherwise returns.
void EndIfDisplayLost();

// From now on SIGTERM and SIGHUP no longer end the process: each waits until the event
// loop takes it (TakeTerminationSignals). Without this they keep their default action.
void HoldTerminationSignals();
// Runs OnSignal from the event loop for the signals held, those that came before this
// call included; never from the signal's handler. Needs the application object.
void TakeTerminationSignals(std::function<void()> OnSignal);
