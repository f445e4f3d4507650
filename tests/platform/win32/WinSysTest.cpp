/*
 * Checks the Windows clock, processor, priority and memory calls against the machine the tests run
 * on, and the memory-figure parser against fixed text. The live checks mainly assert relations and
 * ranges, while the parser checks have exact numbers because their input is given. Parsing fills a
 * KernelMemoryFigures, which FillMemoryStatus then turns into the 32-bit fields of a MEMORYSTATUS.
 * The tests that change the control word or a priority put it back before they end.
 */
#include <gtest/gtest.h>

#include "WinSysCpu.h"
#include "WinSysProcess.h"
#include "WinSysTime.h"

namespace {

TEST(WinSysTime, PerformanceCounterIsMonotonicAndNeverZero) {
    LARGE_INTEGER f{}, a{}, b{};
    EXPECT_TRUE(QueryPerformanceFrequency(&f));
    // A fixed rate of 10 MHz makes one tick 100 ns, so 10000 ticks are one millisecond; the
    // tick-count test divides by that number.
    EXPECT_EQ(f.QuadPart, 10000000);
    EXPECT_TRUE(QueryPerformanceCounter(&a));
    EXPECT_TRUE(QueryPerformanceCounter(&b));
    EXPECT_GT(a.QuadPart, 0);
    EXPECT_GE(b.QuadPart, a.QuadPart);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
}

TEST(WinSysTime, TickCountsFollowTheSameClock) {
    const DWORD t1 = GetTickCount();
    LARGE_INTEGER c{};
    QueryPerformanceCounter(&c);
    const DWORD t2 = timeGetTime();
    // Unsigned subtraction gives the right distance even when the counter wraps between the two
    // readings.
    EXPECT_LT(t2 - t1, 1000u);
    // The quotient is cut to 32 bits so that it wraps at the same point as GetTickCount.
    EXPECT_NEAR(static_cast<double>(static_cast<DWORD>(c.QuadPart / 10000)), static_cast<double>(t1), 1000.0);
    Sleep(0);
    Sleep(1);
    EXPECT_GE(GetTickCount() - t2, 1u);
}

TEST(WinSysCpu, TimeStampCounterAdvances) {
    const uint64_t a = ReadTimeStampCounter();
    const uint64_t b = ReadTimeStampCounter();
    EXPECT_GE(b, a);
}

TEST(WinSysCpu, IdentificationMatchesTheMachine) {
    // The registers start at 1 so that the zero expected in the unsupported branch shows that the
    // call cleared them.
    uint32_t regs[4] = {1, 1, 1, 1};
#if defined(__i386__) || defined(__x86_64__)
    EXPECT_TRUE(ProcessorIdAvailable());
    EXPECT_TRUE(ProcessorId(0, regs));
    EXPECT_GE(regs[0], 1u);
#else
    EXPECT_FALSE(ProcessorIdAvailable());
    EXPECT_FALSE(ProcessorId(0, regs));
    EXPECT_EQ(regs[0], 0u);
#endif
}

TEST(WinSysCpu, ControlWordRoundTrips) {
    const uint16_t before = ReadFpuControlWord();
    // Bits 0x300 select the x87 precision and 0x200 means double; the other bits are carried over
    // from the saved word.
    WriteFpuControlWord(static_cast<uint16_t>((before & ~0x300) | 0x200));
    EXPECT_EQ(ReadFpuControlWord() & 0x300, 0x200);
    WriteFpuControlWord(before);
    EXPECT_EQ(ReadFpuControlWord(), before);
}

TEST(WinSysProcess, PriorityClassesChangeOnlyWhenAllowed) {
    const HANDLE self = GetCurrentProcess();
    EXPECT_EQ(GetPriorityClass(self), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
    EXPECT_FALSE(SetPriorityClass(self, 0x1234));
    // The host may refuse the raise, so both outcomes pass as long as the reported class agrees
    // with the return value.
    if (SetPriorityClass(self, HIGH_PRIORITY_CLASS))
        EXPECT_EQ(GetPriorityClass(self), static_cast<DWORD>(HIGH_PRIORITY_CLASS));
    else
        EXPECT_EQ(GetPriorityClass(self), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
    EXPECT_TRUE(SetPriorityClass(self, NORMAL_PRIORITY_CLASS));
    EXPECT_EQ(GetPriorityClass(self), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));

    const HANDLE thread = GetCurrentThread();
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);
    EXPECT_FALSE(SetThreadPriority(thread, 77));
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_BELOW_NORMAL);
    SetThreadPriority(thread, THREAD_PRIORITY_NORMAL);
}

TEST(WinSysProcess, SystemInfoReportsAPentiumOnX86) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    EXPECT_GT(info.dwPageSize, 0u);
#if defined(__i386__) || defined(__x86_64__)
    EXPECT_EQ(info.dwProcessorType, static_cast<DWORD>(PROCESSOR_INTEL_PENTIUM));
#else
    EXPECT_EQ(info.dwProcessorType, 0u);
#endif
    GetSystemInfo(nullptr);
}

TEST(WinSysProcess, MemInfoParsing) {
    const char text[] =
        "MemTotal:       16384000 kB\n"
        "MemFree:         1000000 kB\n"
        "MemAvailable:    8000000 kB\n"
        "Buffers:          100 kB\n"
        "SwapTotal:       2000000 kB\n"
        "SwapFree:        1500000 kB\n";
    KernelMemoryFigures f{};
    ASSERT_TRUE(ParseMemInfo(text, &f));
    EXPECT_EQ(f.memTotal, 16384000ull * 1024);
    EXPECT_EQ(f.memAvailable, 8000000ull * 1024);
    EXPECT_EQ(f.swapFree, 1500000ull * 1024);

    MEMORYSTATUS s{};
    FillMemoryStatus(f, 100u << 20, &s);
    EXPECT_EQ(s.dwLength, sizeof(MEMORYSTATUS));
    EXPECT_EQ(s.dwTotalPhys, 0xFFFFFFFFu);  // 16 GB does not fit 32 bits
    EXPECT_EQ(s.dwAvailPhys, 0xFFFFFFFFu);
    EXPECT_EQ(s.dwTotalPageFile, 0xFFFFFFFFu);
    // In integer division 800000000 / 16384000 is 48, so the load is 100 - 48 = 52 percent.
    EXPECT_EQ(s.dwMemoryLoad, 100u - (8000000u * 100u) / 16384000u);
    // The second argument of FillMemoryStatus, here 100 MiB, is taken off a fixed address-space
    // size.
    EXPECT_EQ(s.dwAvailVirtual, 0x7FFE0000u - (100u << 20));

    const char older[] = "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 20 kB\nCached: 30 kB\n";
    ASSERT_TRUE(ParseMemInfo(older, &f));
    // Without a MemAvailable line the figure is built from free, buffers and cached: 100 + 20 + 30
    // = 150 kB.
    EXPECT_EQ(f.memAvailable, 150ull * 1024);
    FillMemoryStatus(f, 0, &s);
    EXPECT_EQ(s.dwTotalPhys, 1024000u);
    // f still held the swap total of the first text before this parse, and none of it may show up
    // in the result.
    EXPECT_EQ(s.dwTotalPageFile, 1024000u);
    EXPECT_FALSE(ParseMemInfo("garbage\n\n:::\n", &f));
    EXPECT_FALSE(ParseMemInfo("", &f));
}

TEST(WinSysProcess, GlobalMemoryStatusReadsThisMachine) {
    MEMORYSTATUS s{};
    GlobalMemoryStatus(&s);
    EXPECT_GT(s.dwTotalPhys, 0u);
    EXPECT_LE(s.dwAvailPhys, s.dwTotalPhys);
    EXPECT_GE(s.dwTotalPageFile, s.dwTotalPhys);
    EXPECT_LE(s.dwMemoryLoad, 100u);
    GlobalMemoryStatus(nullptr);
}

}  // namespace
