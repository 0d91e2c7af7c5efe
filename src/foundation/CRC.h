#pragma once
// CRC-32 of the zlib and PNG standards (reflected, polynomial EDB88320).
#include <cstdint>
#include <string>

// Continues a CRC over Count bytes from the given value; inverts neither at the start
// nor at the end (the standard CRC of a buffer is ~CRC32Update(0xFFFFFFFF, ...)).
uint32_t CRC32Update(uint32_t CRC, const void* Buffer, uint32_t Count);
// The standard CRC-32 of the whole file, opened for reading only (a picture the user
// may only read is still cached by it). False (CRC unchanged) when it cannot be opened
// or read; an empty file gives true and 0.
bool FileCRC32(const std::string& FileName, uint32_t& CRC);
