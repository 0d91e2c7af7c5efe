#pragma once
// Standard input, output and error as the process found them. A launcher may start it
// with them closed (xautolock does, for the programs it runs); the next file the
// process opens would then take their numbers, and the first line written to standard
// error would go into that file: into the connection to the X server, say, which then
// never answers again.

// Opens /dev/null on each of the three standard descriptors that is not open, before
// anything else opens a file.
void OpenClosedStandardStreams();
