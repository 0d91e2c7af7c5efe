#pragma once
// Cache files: a 20-byte header (marker 2, marker 0, the source archive's file age as
// int32 and size as int64, little-endian) followed by one gzip member holding the
// payload. A file is valid only while the source archive's stamp is unchanged.
#include <cstdint>
#include <memory>
#include <string>

#include "assets/KVS3_FileSystem.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

SSKVS3_EXCEPTION(EZCompressionError, Exception);
SSKVS3_EXCEPTION(EZDecompressionError, Exception);

inline constexpr int CacheHeaderSize = 20;

// Writes a cache file, creating its missing folders and replacing an old file. The whole
// payload is written (its position is set to 0 first and left at its end). Throws
// EFCreateError (or another Exception) when the folder or file cannot be made.
void SaveCacheFile(const std::string& fileName, const TCacheStamp& stamp, TStream& payload);
void SaveCacheFile(const std::string& fileName, int32_t fileAge, int64_t fileSize, TStream& payload);
// The same file for a cache the program can live without: written through a temporary
// file (an interrupted write leaves the old cache or none), and a folder or file that
// cannot be written costs one line on stderr instead of an exception.
void SaveCacheFileOrWarn(const std::string& fileName, const TCacheStamp& stamp, TStream& payload);

// True when the file exists, its header matches the stamp and its gzip member decodes
// with a matching trailer to at most maxPayload bytes (the most its reader can use):
// `stream` then holds the payload at position 0. Anything else (missing, short, other
// stamp, damaged data, a larger payload) is a cache miss: false and `stream` null. No
// more than maxPayload + 1 bytes are ever inflated. Never throws for a damaged file.
bool LoadCacheFile(const std::string& fileName, const TCacheStamp& stamp,
                   std::unique_ptr<TMemoryStream>& stream, int64_t maxPayload);
bool LoadCacheFile(const std::string& fileName, int32_t fileAge, int64_t fileSize,
                   std::unique_ptr<TMemoryStream>& stream, int64_t maxPayload);

// Appends to `target`, at its position, one gzip member (header 1F 8B 08 00 00 00 00 00
// 00 00, deflate at the default level with 15 window bits and memory level 9, trailer
// CRC-32 and length) made from the bytes of `source` from its position to its end.
void PackStream(TStream& source, TStream& target);

// Decodes the gzip member that starts at the source's position into a new memory stream
// at position 0 and frees the source. Throws EZDecompressionError when the data does not
// decode, its CRC-32 or length disagrees with the trailer, or it decodes to more than
// maxBytes (inflating stops there); the source is freed either way. Memory grows only
// with what actually decodes, never with what the data claims.
std::unique_ptr<TMemoryStream> UnpackStream(std::unique_ptr<TStream>& source, int64_t maxBytes);
