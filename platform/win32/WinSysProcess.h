// Process, thread, processor and memory queries of the Windows interface.
#pragma once

#include "WinTypes.h"

// Priority classes and thread priorities (their documented values).
#define IDLE_PRIORITY_CLASS 0x00000040
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000
#define NORMAL_PRIORITY_CLASS 0x00000020
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000
#define HIGH_PRIORITY_CLASS 0x00000080
#define REALTIME_PRIORITY_CLASS 0x00000100

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15

// Pseudo handles, as the Windows calls return them.
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();

// The class last set successfully (initially NORMAL_PRIORITY_CLASS: the
// process's priority when it started, whatever its nice value was).
DWORD GetPriorityClass(HANDLE process);
// Moves the process's nice value relative to where it started. Raising
// priority needs privileges on Linux: without them the call fails (FALSE) and
// nothing changes. Going back to a lower class always works.
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);
int GetThreadPriority(HANDLE thread);
BOOL SetThreadPriority(HANDLE thread, int priority);

#define PROCESSOR_INTEL_386 386
#define PROCESSOR_INTEL_486 486
#define PROCESSOR_INTEL_PENTIUM 586
#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    ULONG_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};

// What a 32-bit program sees: an x86 processor reports PROCESSOR_INTEL_PENTIUM;
// any other machine reports type 0 and an unknown architecture.
void GetSystemInfo(SYSTEM_INFO* info);

// Sizes in bytes, each limited to 0xFFFFFFFF as for a 32-bit program.
struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORD dwTotalPhys;
    DWORD dwAvailPhys;
    DWORD dwTotalPageFile;
    DWORD dwAvailPageFile;
    DWORD dwTotalVirtual;
    DWORD dwAvailVirtual;
};

// Physical memory from the kernel's figures; the page file is memory plus
// swap; the virtual figures are those of a 2 GiB 32-bit address space.
void GlobalMemoryStatus(MEMORYSTATUS* status);

// The conversion GlobalMemoryStatus applies to the kernel's figures (in
// bytes), exposed for testing.
struct KernelMemoryFigures {
    uint64_t memTotal, memAvailable, swapTotal, swapFree;
};
void FillMemoryStatus(const KernelMemoryFigures& figures, uint64_t processVirtualBytes, MEMORYSTATUS* status);
// Parses the text of the kernel's meminfo file; false when MemTotal is absent.
bool ParseMemInfo(const char* text, KernelMemoryFigures* figures);
