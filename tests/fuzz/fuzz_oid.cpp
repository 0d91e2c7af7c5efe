// Feeds arbitrary bytes to the record-store reader. Loading must never fail, and what
// was loaded must survive a save and a second load unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/CommonOID.h"

namespace {

// Declares a set of variables to a record store, loads the fuzzer's bytes into them, saves the
// store and loads that result into a second, freshly declared set. The two sets are then compared,
// and a difference aborts the process, which the fuzzer takes as a finding. The store is handed
// pointers to the members, so a Vars has to stay in place while its TOID is in use.
struct Vars {
    std::string s = "s";
    std::string safe = "safe";
    std::u16string wide = u"wide";
    std::u16string safeWide = u"safewide";
    bool flag = true;
    uint8_t byte = 3;
    int32_t num = -7;
    double real = 0.5;

    void Declare(TOID& oid)
    {
        oid.Add("currtexturepack", SL_String, &s, 0);
        oid.Add("safe", SL_SafeString, &safe, 0);
        oid.Add("wide", SL_WideString, &wide, 0);
        oid.Add("safewide", SL_SafeWideString, &safeWide, 0);
        oid.Add("gfx_vsync", SL_Binary, &flag, 1);
        oid.Add("gfx_multisample", SL_Binary, &byte, 1);
        oid.Add("num", SL_Binary, &num, 4);
        oid.Add("real", SL_Binary, &real, 8);
    }
    bool SameAs(const Vars& o) const
    {
        // A byte copy, because a loaded flag may hold something other than 0 or 1, and reading
        // that as a bool is undefined.
        uint8_t a = 0, b = 0;
        std::memcpy(&a, &flag, 1);
        std::memcpy(&b, &o.flag, 1);
        // memcmp lets a loaded NaN match itself, which == would not.
        return s == o.s && safe == o.safe && wide == o.wide && safeWide == o.safeWide && a == b &&
               byte == o.byte && num == o.num && std::memcmp(&real, &o.real, 8) == 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        Init_CommonOID();
        return true;
    }();
    (void)ready;

    Vars first;
    TOID store;
    first.Declare(store);
    TMemoryStream input;
    input.Write(data, size);
    input.SetPosition(0);
    OIDManager->LoadFromStream(input, store);

    TMemoryStream saved;
    OIDManager->SaveToStream(saved, store);
    Vars second;
    TOID again;
    second.Declare(again);
    saved.SetPosition(0);
    OIDManager->LoadFromStream(saved, again);
    if (!first.SameAs(second))
        std::abort();
    return 0;
}
