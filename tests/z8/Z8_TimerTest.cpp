// The frame timer driven by a fake clock of 1,000 ticks a second.
#include <gtest/gtest.h>

#include <vector>

#include "z8/Z8_Timer.h"

namespace {

struct FakeClock {
    int64_t Now = 5000;
};

struct TimerCase {
    const char* Name;
    bool Clamp;
    std::vector<int64_t> FramesMs;  // the ticks between successive updates
    std::vector<uint32_t> History;  // expected, newest first
    int Fps;
    long double FrameTime;          // of the last frame
    long double SlotTime;
};

class FrameTimer : public ::testing::TestWithParam<TimerCase> {};

TEST_P(FrameTimer, HistoryAndFramesPerSecond)
{
    const TimerCase& c = GetParam();
    FakeClock clock;
    TZ8_Timer t(1000, [&] { return clock.Now; });
    t.ClampFrameTime = c.Clamp;
    for (int64_t ms : c.FramesMs) {
        clock.Now += ms;
        t.Update();
    }
    std::vector<uint32_t> history(t.History, t.History + 10);
    std::vector<uint32_t> expected = c.History;
    expected.resize(10, 0);
    EXPECT_EQ(history, expected);
    EXPECT_EQ(t.GetFPS(), c.Fps);
    EXPECT_NEAR(static_cast<double>(t.GetFrameTime()), static_cast<double>(c.FrameTime), 1e-12);
    EXPECT_NEAR(static_cast<double>(t.SlotTime), static_cast<double>(c.SlotTime), 1e-9);
}

// Frame ends are kept at least a millisecond away from every 0.1 s slot boundary, so the
// cases do not depend on how 0.1 rounds.
std::vector<int64_t> SixFramesASlot(int slots)
{
    std::vector<int64_t> v{50};  // puts the slot boundaries mid-pattern
    for (int s = 0; s < slots; ++s)
        for (int64_t ms : {16, 16, 16, 16, 16, 20})
            v.push_back(ms);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameTimer,
    ::testing::Values(
        TimerCase{"TenFullSlots", true, SixFramesASlot(11), {6, 6, 6, 6, 6, 6, 6, 6, 6, 6}, 60,
                  0.020L, 0.050L},
        TimerCase{"OneSlotCountsAlone", true, {16, 16, 16, 16, 16, 25}, {6}, 60, 0.025L, 0.005L},
        TimerCase{"AllEmpty", true, {}, {}, 0, 0, 0},
        // Three slots close: the open one with this frame, then two empty ones.
        TimerCase{"LongFrameClosesEmptySlots", true, {350}, {0, 0, 1}, 5, 0.35L, 0.05L},
        TimerCase{"StallIsClampedToOneSecond", true, {50, 5000}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 2},
                  10, 1.0L, 0.05L},
        TimerCase{"ExactlyOneSecondIsKept", true, {50, 1000}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 10,
                  1.0L, 0.05L},
        TimerCase{"StallUnclampedEmptiesHistory", false, {50, 5000}, {}, 0, 5.0L, 0.05L},
        // 4 frames in the newest slot, older 1 and 2 count, the two empty ones do not:
        // 7 frames / 0.3 s.
        TimerCase{"EmptyOlderSlotsLeftOut", true, {50, 60, 350, 12, 12, 12, 12},
                  {4, 0, 0, 1, 2}, 23, 0.012L, 0.008L}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.Name); });

TEST(FrameTimerReset, EmptiesTheSlotsButKeepsTheLastCounter)
{
    FakeClock clock;
    TZ8_Timer t(1000, [&] { return clock.Now; });
    clock.Now += 250;
    t.Update();
    ASSERT_GT(t.GetFPS(), 0);
    t.Reset();
    EXPECT_EQ(t.GetFPS(), 0);
    EXPECT_EQ(t.SlotTime, 0);
    EXPECT_EQ(t.SlotFrames, 0u);
    // The first update after Reset still measures from the previous update.
    clock.Now += 40;
    t.Update();
    EXPECT_NEAR(static_cast<double>(t.GetFrameTime()), 0.040, 1e-12);
}

TEST(FrameTimerGlobal, InitAndDoneMakeAndFreeIt)
{
    Init_Z8_Timer();
    ASSERT_NE(Z8Timer, nullptr);
    EXPECT_TRUE(Z8Timer->ClampFrameTime);
    EXPECT_GT(Z8Timer->Frequency, 0);
    Done_Z8_Timer();
    EXPECT_EQ(Z8Timer, nullptr);
}

}  // namespace
