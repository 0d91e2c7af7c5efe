#include "foundation/KVS3_Helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

void WriteRawStr16(const std::string& S, TStream& Stream)
{
    const size_t length = std::min<size_t>(S.size(), 0xFFFF);
    const uint8_t bytes[2] = {static_cast<uint8_t>(length & 0xFF),
                              static_cast<uint8_t>(length >> 8)};
    Stream.WriteBuffer(bytes, 2);
    Stream.WriteBuffer(S.data(), length);
}

void ReadRawStr16(TStream& Stream, std::string& S)
{
    uint8_t bytes[2];
    Stream.ReadBuffer(bytes, 2);
    const size_t length = static_cast<size_t>(bytes[0]) | (static_cast<size_t>(bytes[1]) << 8);
    std::string result(length, '\0');
    Stream.ReadBuffer(result.data(), length);
    S = std::move(result);
}

namespace {

// Writes all bytes to a temporary file beside FileName and renames it over FileName;
// on failure returns the reason and leaves any old file as it was.
std::string ReplaceFile(const std::string& FileName, const void* Data, size_t Count)
{
    // Per process, so two running copies never write into the same temporary file.
    const std::string temp = FileName + "." + std::to_string(::getpid()) + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return std::strerror(errno);
    std::string reason;
    if (Count != 0 && std::fwrite(Data, 1, Count, f) != Count)
        reason = std::strerror(errno);
    if (std::fclose(f) != 0 && reason.empty())
        reason = std::strerror(errno);
    if (reason.empty() && std::rename(temp.c_str(), FileName.c_str()) != 0)
        reason = std::strerror(errno);
    if (!reason.empty())
        ::unlink(temp.c_str());
    return reason;
}

}  // namespace

bool WriteFileOrWarn(const std::string& FileName, const void* Data, size_t Count)
{
    const std::string reason = ReplaceFile(FileName, Data, Count);
    if (reason.empty())
        return true;
    std::fprintf(stderr, "sskvs3: could not write \"%s\" (%s); skipped\n", FileName.c_str(),
                 reason.c_str());
    return false;
}

bool WriteFileOrWarn(const std::string& FileName, const std::function<void(TStream&)>& Write)
{
    TMemoryStream memory;
    Write(memory);
    return WriteFileOrWarn(FileName, memory.Memory(), static_cast<size_t>(memory.Size()));
}
