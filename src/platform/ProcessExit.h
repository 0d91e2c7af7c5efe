#pragma once
// The one way the program's process ends: the status goes straight to the system, no
// destructor or atexit handler runs (the units have been finalized by then, or an
// error report has been written and nothing more may run). Nothing is flushed here:
// a fault's handler ends the process this way too.

// Ends the process with Status. In a build with the address sanitizer the leak check
// runs first, since skipping the exit handlers skips the sanitizer's own check too; a
// leak is reported and ends the process with status 23 instead.
[[noreturn]] void ExitProcess(int Status);
// The same without the leak check: for an end in the middle of a library's own start
// (the toolkit connecting to a display that went), whose half-made objects nothing
// points to yet and which nothing can free.
[[noreturn]] void ExitProcessUnchecked(int Status);

// In a build with the address sanitizer, keeps every library loaded now mapped until
// the process ends; elsewhere nothing. Closing the X display unloads the GL driver,
// and what the driver's globals held would then pass for leaked.
void KeepLibrariesForLeakCheck();
