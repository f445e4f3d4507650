/*
 * Turns 64-bit tick readings from the performance counter or the time-stamp counter into elapsed
 * seconds. Init fixes the length of a tick and sets the marks that later readings are measured
 * from, and Seconds scales the differences. Time-stamp timers take their tick length from
 * TheSysInfo, so its clock must be measured before Init. InitTimers fills two file-wide arrays,
 * which the indexed operations of EngineObject reach through a bounds check.
 */
#include "Timer.h"

#include <new>

#include "EngineState.h"
#include "SysInfo.h"
#include "WinSysCpu.h"
#include "WinSysTime.h"

// The measured processor clock in ticks per second, or 0 when unknown.
static double ProcessorHz() {
    // mClock is in MHz, so 3000 gives 3.0e9 ticks per second. Callers test for 0 before dividing.
    const SysInfo* info = TheSysInfo;
    return (info && info->mClock > 0) ? static_cast<double>(info->mClock) * 1000000.0 : 0.0;
}

uint64_t Timer::Now(uint32_t mode) {
    if (!(mode & TIMER_PERFCOUNTER)) return ReadTimeStampCounter();

    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    uint64_t reading = static_cast<uint64_t>(count.QuadPart);
    if (reading < mLastCounter) {
        // A counter that went backwards: take the time-stamp counter in
        // performance-counter ticks where the clock is known, and never less
        // than the last reading, so deltas stay non-negative.
        const double hz = ProcessorHz();
        if (hz > 0 && mSecondsPerTick > 0) {
            // Ticks over the clock give seconds, and seconds over the tick length give counter
            // ticks: 6,000,000,000 ticks at 3 GHz are 2 s, or 20,000,000 ticks of a 10 MHz
            // counter.
            const double converted = static_cast<double>(ReadTimeStampCounter()) * (1.0 / hz) / mSecondsPerTick;
            // Casting a double of 2^64 or more to uint64_t is undefined, so values from 1.8e19, a
            // little below that, fall back to the last reading.
            reading = converted < 1.8e19 ? static_cast<uint64_t>(converted) : mLastCounter;
        }
        if (reading < mLastCounter) reading = mLastCounter;
    }
    // A converted reading is stored too, so later calls keep taking the substitute path until the
    // performance counter catches up with it.
    mLastCounter = reading;
    return reading;
}

double Timer::Seconds(uint64_t ticks) const {
    // Both halves fit a double exactly. At 10 MHz, 4,304,967,296 ticks split into high 1 and low
    // 10,000,000, giving 429.4967296 + 1 = 430.4967296 s.
    const uint32_t high = static_cast<uint32_t>(ticks >> 32);
    const uint32_t low = static_cast<uint32_t>(ticks);
    return high * mSecondsPerHighWord + low * mSecondsPerTick;
}

void Timer::Init(uint32_t mode) {
    mMode.Assign(mode);
    if (mode == TIMER_PERFCOUNTER) {
        LARGE_INTEGER frequency{};
        if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0)
            mSecondsPerTick = 1.0 / static_cast<double>(frequency.QuadPart);
    } else if (mode == TIMER_TIMESTAMP) {
        // Without a measured clock the timer stays unusable.
        const double hz = ProcessorHz();
        if (hz > 0) mSecondsPerTick = 1.0 / hz;
    }
    // Comes after the tick length is set, because Now needs it to convert a reading when the
    // counter has gone backwards.
    mBase = Now(mMode.Flags());
    mPrevDelta = mBase;
    mRunStart = mBase;
    mLastCounter = mBase;
    mAccumulated = 0;
    mSecondsPerHighWord = 4294967296.0 * mSecondsPerTick;
    mOffset = 0;
}

void Timer::ReadCounter(uint32_t* high, uint32_t* low, uint32_t modeOverride) {
    const uint64_t now = Now(modeOverride ? modeOverride : mMode.Flags());
    if (high) *high = static_cast<uint32_t>(now >> 32);
    if (low) *low = static_cast<uint32_t>(now);
}

void Timer::Start() {
    // A non-zero mRunStart marks a running timer, so a second Start keeps the earlier mark and
    // loses no time.
    if (mSecondsPerTick == 0 || mRunStart != 0) return;
    mRunStart = Now(mMode.Flags());
}

void Timer::Stop() {
    if (mSecondsPerTick == 0 || mRunStart == 0) return;
    mAccumulated += Now(mMode.Flags()) - mRunStart;
    mRunStart = 0;
}

void Timer::Reset(bool run) {
    if (mSecondsPerTick == 0) return;
    mBase = Now(mMode.Flags());
    mPrevDelta = mBase;
    mAccumulated = 0;
    mOffset = 0;
    mRunStart = run ? mBase : 0;
}

void Timer::Restart() {
    // Unlike Reset, this leaves mBase, mPrevDelta and mOffset alone, so GetTime starts over from
    // the offset while the other two measures run on.
    mAccumulated = 0;
    mRunStart = Now(mMode.Flags());
}

// Each call moves the mark, so two callers sharing a timer split the elapsed time between them.
// Stop does not pause it.
double Timer::GetDelta() {
    const uint64_t now = Now(mMode.Flags());
    const uint64_t ticks = now - mPrevDelta;
    mPrevDelta = now;
    return Seconds(ticks);
}

double Timer::GetTime() {
    uint64_t ticks = mAccumulated;
    // The open run is added without being stored: with 80 ticks accumulated, a start at 300 and a
    // reading of 320, the result covers 100 ticks.
    if (mRunStart != 0) ticks += Now(mMode.Flags()) - mRunStart;
    return Seconds(ticks) + mOffset;
}

double Timer::GetTimeSinceReset() {
    return Seconds(Now(mMode.Flags()) - mBase);
}

int64_t Timer::TicksPerSecond() const {
    if (mSecondsPerTick <= 0) return 0;
    return static_cast<int64_t>(1.0 / mSecondsPerTick);
}

Timer* CreateTimer(uint32_t mode) {
    Timer* timer = new (std::nothrow) Timer;
    if (timer) timer->Init(mode);
    return timer;
}

void DestroyTimer(Timer* timer) {
    delete timer;
}

namespace {

constexpr int32_t kTimersPerArray = 3;

struct TimerArray {
    Timer* timers = nullptr;
    int32_t count = 0;

    void Create() {
        // A second InitTimers frees the earlier array here, so timer pointers obtained before it
        // become invalid.
        Release();
        timers = new (std::nothrow) Timer[kTimersPerArray];
        // count is still 0 here, so after a failed allocation At returns null for every index.
        if (!timers) return;
        count = kTimersPerArray;
        for (int32_t i = 0; i < count; ++i) timers[i].Init(TIMER_PERFCOUNTER);
    }
    void Release() {
        delete[] timers;
        timers = nullptr;
        count = 0;
    }
    Timer* At(int32_t index) const { return (index >= 0 && index < count) ? &timers[index] : nullptr; }
};

TimerArray sAppTimers, sEngineTimers;

}  // namespace

void InitTimers() {
    sEngineTimers.Create();
    sAppTimers.Create();
}

void ReleaseTimers() {
    sEngineTimers.Release();
    sAppTimers.Release();
}

int32_t NumAppTimers() {
    return sAppTimers.count;
}

int32_t NumEngineTimers() {
    return sEngineTimers.count;
}

Timer* GetAppTimer(int32_t index) {
    return sAppTimers.At(index);
}

Timer* GetEngineTimer(int32_t index) {
    return sEngineTimers.At(index);
}

// The same eight operations on each array.
#define TIMER_INDEX_OPERATIONS(Kind)                                      \
    void EngineObject::Start##Kind##Timer(int32_t index) {                \
        if (Timer* t = Get##Kind##Timer(index)) t->Start();               \
    }                                                                     \
    void EngineObject::Stop##Kind##Timer(int32_t index) {                 \
        if (Timer* t = Get##Kind##Timer(index)) t->Stop();                \
    }                                                                     \
    void EngineObject::Reset##Kind##Timer(int32_t index) {                \
        if (Timer* t = Get##Kind##Timer(index)) t->Reset(true);           \
    }                                                                     \
    void EngineObject::Restart##Kind##Timer(int32_t index) {              \
        if (Timer* t = Get##Kind##Timer(index)) t->Restart();             \
    }                                                                     \
    double EngineObject::Get##Kind##TimerDelta(int32_t index) {           \
        Timer* t = Get##Kind##Timer(index);                               \
        return t ? t->GetDelta() : 0.0;                                   \
    }                                                                     \
    double EngineObject::Get##Kind##TimerTime(int32_t index) {            \
        Timer* t = Get##Kind##Timer(index);                               \
        return t ? t->GetTime() : 0.0;                                    \
    }                                                                     \
    double EngineObject::Get##Kind##TimerTimeSinceReset(int32_t index) {  \
        Timer* t = Get##Kind##Timer(index);                               \
        return t ? t->GetTimeSinceReset() : 0.0;                          \
    }                                                                     \
    int64_t EngineObject::Get##Kind##TimerTicksPerSecond(int32_t index) { \
        Timer* t = Get##Kind##Timer(index);                               \
        return t ? t->TicksPerSecond() : 0;                               \
    }

// Kind is pasted into the names, so App yields StartAppTimer, which looks its timer up with
// GetAppTimer.
TIMER_INDEX_OPERATIONS(App)
TIMER_INDEX_OPERATIONS(Engine)

#undef TIMER_INDEX_OPERATIONS

void ReadTimeStamp(uint32_t* high, uint32_t* low) {
    if (!high || !low) return;
    // Both halves come from one reading, so a carry into the high word cannot fall between them.
    const uint64_t now = ReadTimeStampCounter();
    *high = static_cast<uint32_t>(now >> 32);
    *low = static_cast<uint32_t>(now);
}
