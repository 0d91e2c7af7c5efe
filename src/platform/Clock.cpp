/*
 * Reads time from steady_clock, so a counter difference divided by the frequency gives seconds.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

int64_t QueryPerformanceCounter()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

int64_t QueryPerformanceFrequency()
{
    using period = std::chrono::steady_clock::period;
    // With a period of 1/1000000000 second this gives 1000000000.
    return period::den / period::num;
}

void Sleep(uint32_t Milliseconds)
{
    if (Milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}
