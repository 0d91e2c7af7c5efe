#pragma once
// The raw 16-bit string of "blocks.dat" and the guarded file writer of the caches.
#include <functional>
#include <string>

#include "platform/Stream.h"

// A little-endian 16-bit length L, then L 8-bit characters; no flag, never inverted.
// At most 65,535 characters are written.
void WriteRawStr16(const std::string& S, TStream& Stream);
// Throws EReadError when the stream ends inside the string (S is then unchanged).
void ReadRawStr16(TStream& Stream, std::string& S);

// Writes a file that the program can live without (settings written at the end,
// caches): Write fills a memory stream, which then replaces FileName through a
// temporary file beside it, so a failed write never leaves a half-written file.
// When the file cannot be written (read-only folder, disk full, ...) one line goes to
// standard error and false comes back; exceptions thrown by Write itself pass through.
bool WriteFileOrWarn(const std::string& FileName, const std::function<void(TStream&)>& Write);
bool WriteFileOrWarn(const std::string& FileName, const void* Data, size_t Count);
