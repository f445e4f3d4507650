/*
 * Exercises Timer on its own, then the engine's arrays of application and engine timers reached by
 * index. A timer adds up its runs between Start and Stop, while the time since reset and the
 * deltas are measured separately from the same counter. Time stamp mode also depends on the global
 * TheSysInfo for the clock rate, so tests that set it to a local object put it back to null before
 * that object goes away. Real time passes during the tests, so most checks are bounds rather than
 * exact values.
 */
#include <gtest/gtest.h>

#include "EngineState.h"
#include "SysInfo.h"
#include "Timer.h"

namespace {

// Busy-waits (never sleeps) until the timer has run for at least seconds.
void SpinFor(Timer& t, double seconds) {
    // Uses the time since reset because that goes on while the timer is stopped, which lets a test
    // spend time in a pause. On a timer without a working counter this time would not advance and
    // the loop would not end.
    const double start = t.GetTimeSinceReset();
    while (t.GetTimeSinceReset() - start < seconds) {}
}

TEST(Timer, CreatedTimerRunsAtOnce) {
    Timer* t = CreateTimer(TIMER_PERFCOUNTER);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->IsRunning());
    const double first = t->GetTime();
    EXPECT_GE(first, 0.0);
    SpinFor(*t, 0.001);
    const double second = t->GetTime();
    EXPECT_GT(second, first);
    EXPECT_LT(second, 5.0);
    DestroyTimer(t);
    DestroyTimer(nullptr);
}

TEST(Timer, StoppedTimeStaysPutAndRunsAddUp) {
    Timer t;
    t.Init(TIMER_PERFCOUNTER);
    SpinFor(t, 0.001);
    t.Stop();
    const double afterFirst = t.GetTime();
    EXPECT_GE(afterFirst, 0.001);
    SpinFor(t, 0.001);
    EXPECT_EQ(t.GetTime(), afterFirst);  // constant between runs
    t.Start();
    SpinFor(t, 0.001);
    t.Stop();
    const double afterSecond = t.GetTime();
    EXPECT_GE(afterSecond, afterFirst + 0.001);
    // Of the three waits of at least 1 ms, GetTime holds the first and the third;
    // GetTimeSinceReset holds the middle one too.
    EXPECT_LT(afterSecond, t.GetTimeSinceReset());  // the pause is not counted
}

TEST(Timer, ResetStopsOrRestartsFromZero) {
    Timer t;
    t.Init(TIMER_PERFCOUNTER);
    t.SetOffset(5.0f);
    SpinFor(t, 0.001);
    t.Reset(false);
    EXPECT_FALSE(t.IsRunning());
    // Exactly 0.0 although an offset of 5 seconds was set: Reset drops the offset along with the
    // run time.
    EXPECT_EQ(t.GetTime(), 0.0);
    t.Reset(true);
    EXPECT_TRUE(t.IsRunning());
    EXPECT_LT(t.GetTime(), 1.0);
    EXPECT_GE(t.GetTime(), 0.0);
}

TEST(Timer, OffsetAddsToTheTime) {
    Timer t;
    t.Init(TIMER_PERFCOUNTER);
    // Stopped first, so that the two readings differ by the offset alone.
    t.Stop();
    const double base = t.GetTime();
    t.SetOffset(2.5f);
    EXPECT_DOUBLE_EQ(t.GetTime(), base + 2.5);
}

TEST(Timer, DeltasAreSmallAndLeaveTheResetBaseAlone) {
    Timer t;
    t.Init(TIMER_PERFCOUNTER);
    SpinFor(t, 0.002);
    const double first = t.GetDelta();
    // A delta runs from the previous GetDelta call, so this one covers just the moment since the
    // first, not the 2 ms wait again.
    const double second = t.GetDelta();
    EXPECT_GE(first, 0.002);
    EXPECT_GE(second, 0.0);
    EXPECT_LT(second, first);
    EXPECT_GE(t.GetTimeSinceReset(), first);
}

TEST(Timer, RestartClearsTheRunTime) {
    Timer t;
    t.Init(TIMER_PERFCOUNTER);
    SpinFor(t, 0.002);
    t.Stop();
    t.Restart();
    EXPECT_TRUE(t.IsRunning());
    // The first run lasted at least 2 ms, so a smaller value shows that Restart threw it away,
    // where Start would have added to it.
    EXPECT_LT(t.GetTime(), 0.002);
}

TEST(Timer, PerformanceCounterTicksTenMillionTimesASecond) {
    Timer t;
    t.Init(TIMER_PERFCOUNTER);
    EXPECT_EQ(t.TicksPerSecond(), 10000000);
    uint32_t h1, l1, h2, l2;
    t.ReadCounter(&h1, &l1);
    t.ReadCounter(&h2, &l2);
    // The counter comes in two 32-bit halves and must be joined before comparing: at 10,000,000
    // ticks a second the low half wraps about every 429 seconds.
    const uint64_t a = (uint64_t(h1) << 32) | l1, b = (uint64_t(h2) << 32) | l2;
    EXPECT_GE(b, a);
    EXPECT_NE(a, 0u);
}

TEST(Timer, CounterGoingBackwardsGivesNoNegativeDelta) {
    Timer t;
    t.Init(TIMER_PERFCOUNTER);
    // As if the last reading had been a second ahead of the counter.
    t.mLastCounter += 10000000;
    // GetDelta now finds the counter about 10,000,000 ticks behind its last reading, which taken
    // at face value would be minus one second.
    t.mPrevDelta = t.mLastCounter;
    const double delta = t.GetDelta();
    EXPECT_GE(delta, 0.0);
    EXPECT_LT(delta, 1.0);

    SysInfo info;  // a clock of 0: no conversion either
    TheSysInfo = &info;
    t.mLastCounter += 10000000;
    t.mPrevDelta = t.mLastCounter;
    EXPECT_EQ(t.GetDelta(), 0.0);
    TheSysInfo = nullptr;
}

TEST(Timer, TimeStampModeNeedsAMeasuredClock) {
    Timer inert;
    // The clock rate is looked up during Init, so TheSysInfo has to be set before it. Without one
    // the timer stays inert: its calls are accepted, but times and deltas read 0.
    inert.Init(TIMER_TIMESTAMP);  // no system information
    EXPECT_EQ(inert.SecondsPerTick(), 0.0);
    EXPECT_EQ(inert.TicksPerSecond(), 0);
    inert.Stop();
    inert.Start();
    inert.Reset(true);
    EXPECT_EQ(inert.GetTime(), 0.0);
    EXPECT_EQ(inert.GetDelta(), 0.0);

    SysInfo info;
    info.mClock = 0;
    TheSysInfo = &info;
    Timer stillInert;
    stillInert.Init(TIMER_TIMESTAMP);
    EXPECT_EQ(stillInert.SecondsPerTick(), 0.0);

    info.mClock = 2000;
    Timer t;
    t.Init(TIMER_TIMESTAMP);
    // mClock is in MHz, so 2000 means 2e9 ticks a second and half a nanosecond per tick.
    EXPECT_DOUBLE_EQ(t.SecondsPerTick(), 1.0 / 2e9);
    EXPECT_NEAR(static_cast<double>(t.TicksPerSecond()), 2e9, 1.0);
    EXPECT_GE(t.GetTime(), 0.0);
    TheSysInfo = nullptr;
}

TEST(Timer, UnknownModeKeepsNoCounter) {
    Timer t;
    t.Init(7);
    EXPECT_EQ(t.SecondsPerTick(), 0.0);
    EXPECT_EQ(t.GetTime(), 0.0);
}

TEST(EngineTimers, ArraysHoldThreeTimersEach) {
    InitTimers();
    EXPECT_EQ(NumAppTimers(), 3);
    EXPECT_EQ(NumEngineTimers(), 3);
    ASSERT_NE(GetAppTimer(2), nullptr);
    // Valid indexes are 0 to 2; one past the end or a negative one gives null.
    EXPECT_EQ(GetAppTimer(3), nullptr);
    EXPECT_EQ(GetEngineTimer(-1), nullptr);
    EXPECT_EQ(EngineObject::GetAppTimerTicksPerSecond(0), 10000000);
    EXPECT_EQ(EngineObject::GetEngineTimerTicksPerSecond(2), 10000000);

    EngineObject::StopAppTimer(1);
    const double stopped = EngineObject::GetAppTimerTime(1);
    EXPECT_EQ(EngineObject::GetAppTimerTime(1), stopped);
    EngineObject::StartAppTimer(1);
    EngineObject::ResetEngineTimer(0);
    EXPECT_GE(EngineObject::GetEngineTimerDelta(0), 0.0);
    EXPECT_GE(EngineObject::GetEngineTimerTimeSinceReset(0), 0.0);
    EngineObject::RestartAppTimer(0);
    EXPECT_GE(EngineObject::GetAppTimerDelta(0), 0.0);
    EngineObject::StopEngineTimer(1);
    EngineObject::StartEngineTimer(1);
    EngineObject::RestartEngineTimer(1);
    EngineObject::ResetAppTimer(2);
    EXPECT_GE(EngineObject::GetEngineTimerTime(1), 0.0);
    EXPECT_GE(EngineObject::GetAppTimerTimeSinceReset(2), 0.0);
    InitTimers();  // again: the old arrays are released first
    ReleaseTimers();
    EXPECT_EQ(NumAppTimers(), 0);
    EXPECT_EQ(NumEngineTimers(), 0);
}

TEST(EngineTimers, IndexesOutsideTheArraysReadZero) {
    InitTimers();
    // Just below the range, just above it, and far outside. Actions on such an index do nothing
    // and queries return 0.
    for (int32_t bad : {-1, 3, 1000}) {
        EngineObject::StartAppTimer(bad);
        EngineObject::StopEngineTimer(bad);
        EngineObject::ResetAppTimer(bad);
        EngineObject::RestartEngineTimer(bad);
        EXPECT_EQ(EngineObject::GetAppTimerDelta(bad), 0.0);
        EXPECT_EQ(EngineObject::GetEngineTimerTime(bad), 0.0);
        EXPECT_EQ(EngineObject::GetAppTimerTimeSinceReset(bad), 0.0);
        EXPECT_EQ(EngineObject::GetEngineTimerTicksPerSecond(bad), 0);
    }
    ReleaseTimers();
    // After ReleaseTimers even index 0 is out of range and reads as zero.
    EXPECT_EQ(EngineObject::GetAppTimerTime(0), 0.0);  // no arrays at all
    EXPECT_EQ(EngineObject::GetEngineTimerDelta(0), 0.0);
}

TEST(Timer, ReadTimeStampNeedsBothOutputs) {
    uint32_t high = 7, low = 7;
    ReadTimeStamp(&high, nullptr);
    // With one output null nothing is written, so high keeps its 7.
    EXPECT_EQ(high, 7u);
    ReadTimeStamp(&high, &low);
    uint32_t high2, low2;
    ReadTimeStamp(&high2, &low2);
    EXPECT_GE((uint64_t(high2) << 32) | low2, (uint64_t(high) << 32) | low);
}

}  // namespace
