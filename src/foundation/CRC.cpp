/*
 * Runs zlib's crc32 as a raw register that can be carried from block to block, and builds a whole
 * file's checksum on it by inverting once before the first block and once after the last.
 */
#include "foundation/CRC.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "platform/Stream.h"

uint32_t CRC32Update(uint32_t CRC, const void* Buffer, uint32_t Count)
{
    // zlib answers a null buffer with 0, its starting value, which would throw away the running
    // CRC.
    if (Count == 0)
        return CRC;
    // zlib inverts on entry and exit; undo both so the value runs on unchanged.
    const uLong result =
        crc32(static_cast<uLong>(CRC ^ 0xFFFFFFFFu), static_cast<const Bytef*>(Buffer), Count);
    return static_cast<uint32_t>(result) ^ 0xFFFFFFFFu;
}

bool FileCRC32(const std::string& FileName, uint32_t& CRC)
{
    try {
        TFileStream file(FileName, fmOpenRead);
        const int64_t size = file.Size();
        if (size < 0)
            return false;
        if (size == 0) {
            CRC = 0;
            return true;
        }
        uint32_t value = 0xFFFFFFFFu;
        // At most 1 MiB is held at a time: a file of 2.5 MiB passes through in blocks of 1, 1 and
        // 0.5 MiB.
        std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(size, 1 << 20)));
        int64_t left = size;
        file.SetPosition(0);
        while (left > 0) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
            file.ReadBuffer(block.data(), n);
            value = CRC32Update(value, block.data(), static_cast<uint32_t>(n));
            left -= static_cast<int64_t>(n);
        }
        CRC = value ^ 0xFFFFFFFFu;
        return true;
    } catch (...) {
        return false;
    }
}
