#pragma once
// The frame timer: seconds between frames from the high-resolution clock, and frames per
// second from a history of ten 0.1-second slots.
#include <cstdint>
#include <functional>
#include <memory>

class TZ8_Timer {
public:
    // Reads the clock (platform/Clock.h).
    TZ8_Timer();
    // Reads Counter instead, which ticks Frequency times a second (tests drive it).
    TZ8_Timer(int64_t ClockFrequency, std::function<int64_t()> Counter);

    // Once per frame: measures the time since the previous Update (or construction),
    // clamps it to 1 second when ClampFrameTime is set, and closes every 0.1-second slot
    // it completes.
    void Update();
    // Empties the slots and the history; LastCounter and FrameTime stay, so the next
    // Update still measures from the previous one.
    void Reset();
    // Frames per second of the history: the newest slot always counts, older slots only
    // when they are not empty; rounded half to even.
    int GetFPS() const;
    long double GetFrameTime() const { return FrameTime; }

    int64_t Frequency = 1;
    int64_t LastCounter = 0;
    long double FrameTime = 0;
    long double SlotTime = 0;
    uint32_t SlotFrames = 0;
    uint32_t History[10] = {};  // [0] the newest finished slot, [9] the oldest
    bool ClampFrameTime = true;

private:
    std::function<int64_t()> FCounter;  // empty: QueryPerformanceCounter
    int64_t ReadCounter() const;
};

// The program's frame timer, made by Init_Z8_Timer and freed by Done_Z8_Timer.
extern std::unique_ptr<TZ8_Timer> Z8Timer;
// Its last frame time in seconds; 0 while there is no timer (scenes drawn in tests).
double CurrentFrameTime();
void Init_Z8_Timer();
void Done_Z8_Timer();
