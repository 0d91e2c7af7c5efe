// Version descriptions: any bytes read line by line without a crash; the release time
// parser takes any text.
#include <cstdint>
#include <string>

#include "assets/KVS3_Versions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream m;
    m.WriteBuffer(data, size);
    m.SetPosition(0);
    TVersionRec rec;
    TKVS3_Versions::ReadVersionFile(m, rec);
    if (rec.ReleaseTime != rec.ReleaseTime)  // NaN would break every comparison
        __builtin_trap();

    const std::string text(reinterpret_cast<const char*>(data), size);
    const double t = ParseReleaseTime(text);
    if (t != t || t < -693600.0 || t > 2958466.0)  // within 0001..9999
        __builtin_trap();
    (void)KeyLineValue(text);
    (void)IsKeyLine(text, "releasetime");
    return 0;
}
