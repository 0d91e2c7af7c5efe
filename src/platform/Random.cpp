/*
 * Advances one shared 32-bit state with a multiply and an add that wrap modulo 2^32, and scales
 * that state to a range or a fraction.
 */
#include "platform/Random.h"

#include <chrono>

namespace {
uint32_t gRandSeed = 0;

uint32_t Next()
{
    gRandSeed = gRandSeed * 134775813u + 1u;
    return gRandSeed;
}
}  // namespace

void Randomize()
{
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count() ^
                       std::chrono::system_clock::now().time_since_epoch().count();
    gRandSeed = static_cast<uint32_t>(ticks ^ (ticks >> 32));
}

void SetRandSeed(uint32_t seed) { gRandSeed = seed; }

uint32_t GetRandSeed() { return gRandSeed; }

int Random(int range)
{
    // Returns before the state moves, so such a call does not shift the sequence.
    if (range <= 0)
        return 0;
    // Takes the high half of the 64-bit product: state 0x80000000 with range 10 gives 5.
    return static_cast<int>((static_cast<uint64_t>(Next()) * static_cast<uint32_t>(range)) >> 32);
}

double RandomFloat()
{
    return static_cast<double>(Next()) / 4294967296.0;
}
