/*
 * Turns clock ticks into the seconds since the previous frame and counts frames in 0.1-second
 * slots, whose history of ten gives the frame rate.
 */
#include "z8/Z8_Timer.h"

#include <cmath>

#include "platform/Clock.h"

std::unique_ptr<TZ8_Timer> Z8Timer;

namespace {
constexpr long double SlotLength = 0.1L;
constexpr long double ClampLimit = 1.0L;
}  // namespace

TZ8_Timer::TZ8_Timer() : TZ8_Timer(QueryPerformanceFrequency(), nullptr) {}

TZ8_Timer::TZ8_Timer(int64_t ClockFrequency, std::function<int64_t()> Counter)
    : FCounter(std::move(Counter))
{
    // A zero rate would make every frame time infinite or NaN.
    Frequency = ClockFrequency > 0 ? ClockFrequency : 1;
    LastCounter = ReadCounter();
    Reset();
}

int64_t TZ8_Timer::ReadCounter() const
{
    return FCounter ? FCounter() : QueryPerformanceCounter();
}

void TZ8_Timer::Update()
{
    const int64_t now = ReadCounter();
    FrameTime = static_cast<long double>(now - LastCounter) / static_cast<long double>(Frequency);
    LastCounter = now;
    // Clamping also bounds the loop below to about ten slots after a long pause.
    if (ClampFrameTime && FrameTime > ClampLimit)
        FrameTime = ClampLimit;

    ++SlotFrames;
    SlotTime += FrameTime;
    // A first frame of 0.25 s closes two slots, with counts 1 and 0, and carries 0.05 s over.
    while (SlotTime >= SlotLength) {
        SlotTime -= SlotLength;
        for (int i = 9; i > 0; --i)
            History[i] = History[i - 1];
        History[0] = SlotFrames;
        SlotFrames = 0;
    }
}

void TZ8_Timer::Reset()
{
    SlotTime = 0;
    SlotFrames = 0;
    for (uint32_t& h : History)
        h = 0;
}

int TZ8_Timer::GetFPS() const
{
    // Counts the slots that enter the average: six frames in each of ten slots give 60 / 1.0 = 60,
    // six in the newest alone 6 / 0.1 = 60.
    int n = 1;
    long double sum = 0;
    for (int i = 1; i <= 9; ++i) {
        sum += History[i];
        if (History[i] > 0)
            ++n;
    }
    sum += History[0];
    // nearbyint rounds halves to even under the default rounding mode.
    return static_cast<int>(std::nearbyintl(sum / (n / 10.0L)));
}

double CurrentFrameTime()
{
    return Z8Timer ? static_cast<double>(Z8Timer->GetFrameTime()) : 0.0;
}

void Init_Z8_Timer()
{
    Z8Timer = std::make_unique<TZ8_Timer>();
}

void Done_Z8_Timer()
{
    Z8Timer.reset();
}
