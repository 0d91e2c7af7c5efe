#pragma once
// While the screensaver plays, the screen and the input are its own, as X11's screen
// savers and lockers keep theirs: its window stays above every other window, and it
// holds the keyboard and the pointer, so that a key or a button reaches it whoever has
// the focus.
#include "platform/Messages.h"

// Called once a pass of the main loop with the screensaver's window (one of ours).
// Takes the keyboard and the pointer where they are not held yet: while another program
// holds them (an open menu) each call tries again, and meanwhile the focus decides
// where keys go, as without a hold. Once a second it takes them again (a window that was
// hidden lost them) and looks at the stacking order. When another window covers this
// one it is raised, at most once a second: two screensavers at once then take turns
// instead of raising each other without end.
void HoldScreenAndInput(HWND Wnd);
// Lets go of the keyboard and the pointer, and the window is raised no more, until the
// next HoldScreenAndInput. Message boxes and the shell's open call it before they show
// anything; nothing happens when nothing is held.
void ReleaseScreenAndInput();
