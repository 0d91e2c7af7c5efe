#pragma once
// The end of a desktop session as it reaches the program: its X server going away (a
// logout ends it; a killed server and a closed connection look the same from here), and
// SIGTERM or SIGHUP (a logout or a shutdown; a closed terminal).
#include <functional>

// From now on, to the end of the run, a display that goes away ends the process: one line
// naming the display goes to standard error, OnLost runs, and the process ends with
// status 1. Call it before the application object is made, once the display is known to
// answer (X11StartProblem). Until the toolkit has connected (WatchDisplayConnection) the
// line is X11StartProblem's "no X server answers there", from then on "lost the
// connection to the X display". Wherever the toolkit,
// Xlib or the GL driver meets the dead display, with a message, an exit, an abort or a
// fault, it ends so: a fault raised while the display is gone is the lost display, not a
// failure to report. OnLost must not talk to X or GL; it may end the process itself (the
// error report does, with status 1). Neither the toolkit's nor Xlib's own end runs: both
// exit() through destructors that crash without their display.
void WatchDisplay(std::function<void()> OnLost);
// Adds the application's own X connection to what is watched: the toolkit has connected
// (call once the application object exists).
void WatchDisplayConnection();
// True once the display has gone (the application's connection broke, or the one the
// platform layer keeps for its queries): nothing may show a window, draw or ask the
// desktop for anything any more.
bool DisplayLost();
// Ends the process as above when the display has gone by now, or is going: a mode can
// end by itself on a dead connection, its window seemingly gone, so this asks the server
// for an answer (one that ends answers nobody any more). Otherwise returns, as it does
// once that end is under way.
void EndIfDisplayLost();

// From now on SIGTERM and SIGHUP no longer end the process: each waits until the event
// loop takes it (TakeTerminationSignals). Without this they keep their default action.
void HoldTerminationSignals();
// Runs OnSignal from the event loop for the signals held, those that came before this
// call included, in any loop that runs (a message box's too); never from the signal's
// handler. Needs the application object.
void TakeTerminationSignals(std::function<void()> OnSignal);
