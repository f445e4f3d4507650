// High-resolution timers on the performance counter or the processor's
// time-stamp counter, and the engine's two arrays of three timers each.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"

enum : uint32_t {
    TIMER_PERFCOUNTER = 1,  // the performance counter
    TIMER_TIMESTAMP = 2,    // the time-stamp counter (needs the measured clock)
};

class Timer : public EngineObject {
public:
    Timer() = default;
    ~Timer() {}

    // Chooses the counter and starts the timer running from now. A timer
    // whose counter cannot be used stays at 0 seconds per tick: it ignores
    // Start, Stop and Reset and reads 0 seconds.
    void Init(uint32_t mode);
    // The current tick count in two halves; a non-zero override replaces the
    // timer's mode for this reading.
    void ReadCounter(uint32_t* high, uint32_t* low, uint32_t modeOverride = 0);

    void Start();
    void Stop();
    // From 0, running or stopped.
    void Reset(bool run);
    void Restart();

    // Seconds since the previous GetDelta (or Init or Reset).
    double GetDelta();
    // Seconds run, plus the offset.
    double GetTime();
    // Seconds since Init or Reset, stops ignored.
    double GetTimeSinceReset();
    void SetOffset(float seconds) { mOffset = seconds; }
    // 0 for a timer that could not be initialised.
    int64_t TicksPerSecond() const;

    bool IsRunning() const { return mRunStart != 0; }
    double SecondsPerTick() const { return mSecondsPerTick; }

    FlagWord mMode;
    double mSecondsPerTick = 0;
    double mSecondsPerHighWord = 0;
    double mOffset = 0;
    uint64_t mBase = 0;
    uint64_t mPrevDelta = 0;
    uint64_t mAccumulated = 0;
    uint64_t mRunStart = 0;  // 0: stopped
    uint64_t mLastCounter = 0;

private:
    uint64_t Now(uint32_t mode);
    double Seconds(uint64_t ticks) const;
};

Timer* CreateTimer(uint32_t mode);
void DestroyTimer(Timer* timer);

// The engine timers (the scene renderer) and application timers (programs),
// three each, all on the performance counter.
void InitTimers();
void ReleaseTimers();
int32_t NumAppTimers();
int32_t NumEngineTimers();
// Null outside 0 .. count - 1.
Timer* GetAppTimer(int32_t index);
Timer* GetEngineTimer(int32_t index);

// The index operations on the two arrays are EngineObject's: an index
// outside its array does nothing and reads 0.

// Reads the processor's time-stamp counter when both outputs are given.
void ReadTimeStamp(uint32_t* high, uint32_t* low);
