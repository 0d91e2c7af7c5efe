// Cache files from the disk: any bytes must give a clean hit or miss, never a crash,
// a hang or an allocation the data merely claims.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "assets/KVS3_Cache.h"

namespace {

void WriteFile(const std::string& file, const uint8_t* data, size_t size)
{
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

}  // namespace

// Input modes, chosen by the first byte:
//  odd:  bytes 1-2 pick a place, byte 3 a damage; the rest is a payload that is saved as a
//        good cache file, damaged there and loaded: a hit must give back the payload.
//  even: the bytes after the first are the cache file itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string file = "/tmp/sskvs3-fuzz-cache-" + std::to_string(getpid());
    if (size == 0)
        return 0;
    struct RemoveAtEnd {
        ~RemoveAtEnd() { std::remove(file.c_str()); }
    } removeAtEnd;
    if ((data[0] & 1) && size >= 4) {
        const TCacheStamp stamp{0x01020304, 0x0A0B0C0D0E0FLL};
        TMemoryStream payload;
        payload.WriteBuffer(data + 4, size - 4);
        SaveCacheFile(file, stamp, payload);
        std::vector<uint8_t> bytes;
        if (FILE* f = std::fopen(file.c_str(), "rb")) {
            uint8_t buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                bytes.insert(bytes.end(), buf, buf + n);
            std::fclose(f);
        }
        const size_t at = (static_cast<size_t>(data[1]) << 8 | data[2]) % bytes.size();
        if (data[3] & 0x80)
            bytes.resize(at);  // cut short
        else
            bytes[at] ^= static_cast<uint8_t>(data[3] | 1);
        WriteFile(file, bytes.data(), bytes.size());
        std::unique_ptr<TMemoryStream> loaded;
        if (LoadCacheFile(file, stamp, loaded, 1 << 20) && (!loaded || loaded->Data() != payload.Data()))
            __builtin_trap();
        return 0;
    }

    ++data;
    --size;
    WriteFile(file, data, size);
    // The stamp is taken from the input itself so that most inputs pass the header and
    // reach the gzip reader.
    TCacheStamp stamp;
    if (size >= 20) {
        stamp.FileAge = static_cast<int32_t>(data[8] | data[9] << 8 | data[10] << 16 | uint32_t(data[11]) << 24);
        uint64_t s = 0;
        for (int i = 19; i >= 12; --i)
            s = (s << 8) | data[i];
        stamp.FileSize = static_cast<int64_t>(s);
    }
    std::unique_ptr<TMemoryStream> payload;
    if (LoadCacheFile(file, stamp, payload, 1 << 20) && !payload)
        __builtin_trap();

    // The bare member reader, as the picture cache uses it.
    std::unique_ptr<TStream> source = std::make_unique<TMemoryStream>();
    source->WriteBuffer(data, size);
    source->SetPosition(0);
    try {
        std::unique_ptr<TMemoryStream> out = UnpackStream(source, 1 << 20);
        // What decodes must pack and decode again to the same bytes.
        TMemoryStream packed;
        out->SetPosition(0);
        PackStream(*out, packed);
        packed.SetPosition(0);
        std::unique_ptr<TStream> again = std::make_unique<TMemoryStream>();
        again->CopyFrom(packed, 0);
        again->SetPosition(0);
        if (UnpackStream(again, 1 << 20)->Data() != out->Data())
            __builtin_trap();
    } catch (const Exception&) {
    }
    return 0;
}
