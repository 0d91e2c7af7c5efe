#pragma once
// Hand-made "OID1" data for the record-store tests, independent of the writer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oidbytes {

using Bytes = std::vector<uint8_t>;

inline Bytes Header(uint16_t count, uint8_t version = 1, uint8_t byte8 = 0)
{
    return {4, 'O', 'I', 'D', '1', version, static_cast<uint8_t>(count & 0xFF),
            static_cast<uint8_t>(count >> 8), byte8, 0};
}

inline void Append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// A plain length-prefixed string.
inline Bytes Plain(const std::string& s)
{
    Bytes b = {static_cast<uint8_t>(s.size()), static_cast<uint8_t>(s.size() >> 8)};
    if (!s.empty()) {
        b.push_back(0);
        b.insert(b.end(), s.begin(), s.end());
    }
    return b;
}

inline Bytes Int64(int64_t v)
{
    Bytes b;
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
    return b;
}

// One present entry; the stored size is the payload's own unless given.
inline Bytes Entry(const std::string& name, const std::string& handler, const Bytes& payload,
                   std::optional<int64_t> storedSize = std::nullopt)
{
    Bytes b = {1};
    Append(b, Plain(name));
    Append(b, Plain(handler));
    Append(b, Int64(storedSize ? *storedSize : static_cast<int64_t>(payload.size())));
    Append(b, payload);
    return b;
}

}  // namespace oidbytes
