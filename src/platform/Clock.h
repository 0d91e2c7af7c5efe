#pragma once
// The high-resolution clock and the sleep of the platform: steady_clock ticks stand in
// for the performance counter.
#include <cstdint>

// Ticks of the monotonic clock since an arbitrary start.
int64_t QueryPerformanceCounter();
// Ticks per second of QueryPerformanceCounter (constant for the run).
int64_t QueryPerformanceFrequency();
// Blocks the calling thread for about Milliseconds (0 only yields).
void Sleep(uint32_t Milliseconds);
