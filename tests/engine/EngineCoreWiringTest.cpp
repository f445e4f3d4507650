/*
 * Checks which helper objects the engine core creates at start and removes at shutdown: the
 * graphics math, the system information and the timers. They are reached through globals, so both
 * tests pair creating the core with destroying it, and use the null renderer.
 */
#include <gtest/gtest.h>

#include "EngineCore.h"
#include "EngineState.h"
#include "GraphicsMath.h"
#include "StatsLog.h"
#include "SysInfo.h"
#include "Timer.h"

namespace {

TEST(EngineCoreWiring, StartCreatesMathSystemInformationAndTimers) {
    EngineConfig config;
    config.SetFlags(ENGCF_NULLPIPE);
    EngineCore* core = nullptr;
    ASSERT_EQ(CreateEngineCore(&core, config), VX_OK);
    ASSERT_NE(TheGraphicsMath, nullptr);
    EXPECT_TRUE(TheGraphicsMath->CheckIdentity());
    ASSERT_NE(core->GetSysInfo(), nullptr);
    EXPECT_EQ(core->GetSysInfo(), TheSysInfo);
    EXPECT_GT(TheSysInfo->mTotalPhys, 0u);
    EXPECT_EQ(TheSysInfo->mDisplayDriverText[0], 0);  // no drivers at start
    EXPECT_EQ(NumAppTimers(), 3);
    EXPECT_EQ(NumEngineTimers(), 3);
    EXPECT_GE(core->GetAppTimerTime(0), 0.0);
    EXPECT_EQ(core->GetAppTimerTicksPerSecond(0), 10000000);

    EXPECT_EQ(DestroyEngineCore(&core), VX_OK);
    // The globals must be null again, not left pointing at deleted objects.
    EXPECT_EQ(TheGraphicsMath, nullptr);
    EXPECT_EQ(TheSysInfo, nullptr);
    EXPECT_EQ(NumAppTimers(), 0);
    // Asking for a timer that no longer exists gives 0 instead of reading the emptied list.
    EXPECT_EQ(EngineObject::GetAppTimerDelta(0), 0.0);
}

TEST(EngineCoreWiring, FlagsLeaveOutTimersAndSystemInformation) {
    // Turned on first, so that finding it off below is the start's doing.
    SetStatsLogging(true);
    EngineConfig config;
    config.SetFlags(ENGCF_NULLPIPE | ENGCF_NOTIMERS | ENGCF_NOSYSINFO);
    EngineCore* core = nullptr;
    ASSERT_EQ(CreateEngineCore(&core, config), VX_OK);
    EXPECT_NE(TheGraphicsMath, nullptr);
    EXPECT_EQ(EngineObject::GetSysInfo(), nullptr);
    EXPECT_EQ(NumAppTimers(), 0);
    EXPECT_EQ(NumEngineTimers(), 0);
    EXPECT_FALSE(StatsLogging()) << "start turns the statistics logs off";

    // A timer on the time-stamp counter needs the measured clock.
    Timer* t = CreateTimer(TIMER_TIMESTAMP);
    ASSERT_NE(t, nullptr);
    // The start skipped the system information and the timers, so no clock rate was measured and
    // the timer reports 0 ticks per second.
    EXPECT_EQ(t->TicksPerSecond(), 0);
    DestroyTimer(t);
    EXPECT_EQ(DestroyEngineCore(&core), VX_OK);
}

}  // namespace
