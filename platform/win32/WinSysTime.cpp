/*
 * Serves the performance counter and the millisecond ticks from one nanosecond source, so they
 * agree with each other. SetTestClock swaps that source for a fixed value until UseSystemClock;
 * Sleep ignores the swap and waits in real time.
 */
#include "WinSysTime.h"

#include <cerrno>
#include <sched.h>
#include <time.h>

namespace {
bool gTestClock = false;
uint64_t gTestNanoseconds = 0;
}  // namespace

void vxwin::SetTestClock(double seconds) {
    gTestClock = true;
    // Rounds to the nearest nanosecond; zero and negative times become 0.
    gTestNanoseconds = seconds > 0.0 ? static_cast<uint64_t>(seconds * 1e9 + 0.5) : 0;
}

void vxwin::UseSystemClock() {
    gTestClock = false;
}

static uint64_t MonotonicNanoseconds() {
    if (gTestClock) return gTestNanoseconds;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return FALSE;
    // 250 ns gives 2 + 1 = 3.
    count->QuadPart = static_cast<LONGLONG>(MonotonicNanoseconds() / 100 + 1);
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    frequency->QuadPart = 10000000;
    return TRUE;
}

DWORD GetTickCount() {
    return static_cast<DWORD>(MonotonicNanoseconds() / 1000000);
}

DWORD timeGetTime() {
    return GetTickCount();
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // An interrupted nanosleep writes the remaining time back into ts, so the loop finishes the
    // wait instead of restarting it.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}
