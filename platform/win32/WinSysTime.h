// Clock calls of the Windows interface over the monotonic clock.
#pragma once

#include "WinTypes.h"

// Ticks of 100 ns on the monotonic clock, offset by one so a reading is never
// 0; it never goes backwards.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
// Always 10,000,000 ticks a second.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// Milliseconds on the monotonic clock, wrapping at 2^32 as the Windows calls do.
DWORD GetTickCount();
DWORD timeGetTime();
// Sleep(0) yields the rest of the time slice.
void Sleep(DWORD milliseconds);

namespace vxwin {
// Tests drive the performance counter: from now on it reads this many
// seconds (and the tick counts follow), until UseSystemClock.
void SetTestClock(double seconds);
void UseSystemClock();
}  // namespace vxwin
