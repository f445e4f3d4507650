/*
 * Answers priority, system and memory queries from Linux calls and the /proc files. The priority
 * calls share one lazily created record: setters turn a class and a thread priority into nice
 * offsets, apply their sum, and store the new setting only once the kernel accepts it.
 * GetSystemInfo combines sysconf figures with the CPUID signature. GlobalMemoryStatus collects
 * byte counts by parsing meminfo, or from sysinfo if that fails, and FillMemoryStatus converts
 * them to the 32-bit structure.
 */
#include "WinSysProcess.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "WinSysCpu.h"

HANDLE GetCurrentProcess() {
    // Going through intptr_t sign-extends the value, so all bits of the pointer are set at either
    // pointer width.
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

HANDLE GetCurrentThread() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}

namespace {

// Nice offsets, relative to the nice value the process started with.
int ClassOffset(DWORD priorityClass, bool* valid) {
    *valid = true;
    switch (priorityClass) {
        case IDLE_PRIORITY_CLASS: return 19;
        case BELOW_NORMAL_PRIORITY_CLASS: return 5;
        case NORMAL_PRIORITY_CLASS: return 0;
        case ABOVE_NORMAL_PRIORITY_CLASS: return -5;
        case HIGH_PRIORITY_CLASS: return -10;
        case REALTIME_PRIORITY_CLASS: return -20;
        default: *valid = false; return 0;
    }
}

// Nice values run opposite to Windows priorities, hence the reversed signs. The two extreme
// priorities use offsets as large as the nice range, so with the normal class and a starting nice
// of 0 they land on 19 and -20.
int ThreadOffset(int priority, bool* valid) {
    *valid = true;
    switch (priority) {
        case THREAD_PRIORITY_IDLE: return 19;
        case THREAD_PRIORITY_LOWEST: return 2;
        case THREAD_PRIORITY_BELOW_NORMAL: return 1;
        case THREAD_PRIORITY_NORMAL: return 0;
        case THREAD_PRIORITY_ABOVE_NORMAL: return -1;
        case THREAD_PRIORITY_HIGHEST: return -2;
        case THREAD_PRIORITY_TIME_CRITICAL: return -20;
        default: *valid = false; return 0;
    }
}

// baseNice stays fixed once captured. The other two fields hold the last settings that were
// applied successfully, and both are needed to compute the next nice value.
struct PriorityState {
    bool captured = false;
    int baseNice = 0;
    DWORD priorityClass = NORMAL_PRIORITY_CLASS;
    int threadPriority = THREAD_PRIORITY_NORMAL;
};

// The first call captures the starting nice value. ApplyNice and both setters come through here
// before setpriority runs, so the base is never a value this code has already shifted.
PriorityState& Priority() {
    static PriorityState state;
    if (!state.captured) {
        // getpriority can return -1 as a genuine nice value, so errno is cleared beforehand and is
        // what tells an error apart. On an error the base is 0.
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, 0);
        state.baseNice = (nice == -1 && errno != 0) ? 0 : nice;
        state.captured = true;
    }
    return state;
}

// Works from the captured base and not the current nice value, so repeated calls do not add up.
// With base 0, high class and highest thread priority give 0 - 10 - 2 = -12; base 5 with the idle
// class gives 24, limited to 19.
bool ApplyNice(int classOffset, int threadOffset) {
    int target = Priority().baseNice + classOffset + threadOffset;
    if (target < -20) target = -20;
    if (target > 19) target = 19;
    return setpriority(PRIO_PROCESS, 0, target) == 0;
}

uint32_t Saturate32(uint64_t v) {
    return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

}  // namespace

DWORD GetPriorityClass(HANDLE) {
    return Priority().priorityClass;
}

BOOL SetPriorityClass(HANDLE, DWORD priorityClass) {
    PriorityState& st = Priority();
    bool valid = false, threadValid = false;
    const int offset = ClassOffset(priorityClass, &valid);
    if (!valid) return FALSE;
    // The stored thread priority was validated when it was set, so threadValid needs no check.
    // Combining both offsets keeps the thread setting in force across a class change.
    if (!ApplyNice(offset, ThreadOffset(st.threadPriority, &threadValid))) return FALSE;
    st.priorityClass = priorityClass;
    return TRUE;
}

int GetThreadPriority(HANDLE) {
    return Priority().threadPriority;
}

BOOL SetThreadPriority(HANDLE, int priority) {
    PriorityState& st = Priority();
    bool valid = false, classValid = false;
    const int offset = ThreadOffset(priority, &valid);
    if (!valid) return FALSE;
    // Mirror of SetPriorityClass: the stored class supplies the other half of the sum.
    if (!ApplyNice(ClassOffset(st.priorityClass, &classValid), offset)) return FALSE;
    st.threadPriority = priority;
    return TRUE;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (!info) return;
    std::memset(info, 0, sizeof *info);
    const long page = sysconf(_SC_PAGESIZE);
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    info->dwAllocationGranularity = 65536;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000));
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x7FFEFFFF));
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    if (cpus < 1) cpus = 1;
    // The limit matches the 32 bits of the mask built below.
    if (cpus > 32) cpus = 32;
    info->dwNumberOfProcessors = static_cast<DWORD>(cpus);
    // Shifting a 32-bit value by 32 is undefined, so a full mask is a case of its own. Four
    // processors give (1 << 4) - 1 = 0xF.
    info->dwActiveProcessorMask = cpus >= 32 ? 0xFFFFFFFFu : ((1u << cpus) - 1);
    uint32_t regs[4];
    if (ProcessorId(1, regs)) {
        info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
        info->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
        // Family from bits 8-11 of EAX; the next line puts the model in the high byte and the
        // stepping in the low byte. A signature of 0x306A9 gives level 6 and revision 0x0A09. The
        // extended family and model bits are left out.
        info->wProcessorLevel = static_cast<WORD>((regs[0] >> 8) & 0xF);
        info->wProcessorRevision = static_cast<WORD>((((regs[0] >> 4) & 0xF) << 8) | (regs[0] & 0xF));
    } else {
        info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
        info->dwProcessorType = 0;
    }
}

// Null or empty text yields zeroed figures and false. Unknown keys are ignored, and if a key
// repeats, its last value wins.
bool ParseMemInfo(const char* text, KernelMemoryFigures* figures) {
    *figures = KernelMemoryFigures{};
    bool haveTotal = false, haveAvailable = false;
    uint64_t memFree = 0, buffers = 0, cached = 0;
    const char* line = text;
    while (line && *line) {
        char key[64];
        unsigned long long kib = 0;
        // The width 63 leaves room for the terminator in key. Whatever follows the number, such as
        // the unit, is not read.
        if (std::sscanf(line, "%63[^:]: %llu", key, &kib) == 2) {
            const uint64_t bytes = static_cast<uint64_t>(kib) * 1024;
            if (!std::strcmp(key, "MemTotal")) {
                figures->memTotal = bytes;
                haveTotal = true;
            } else if (!std::strcmp(key, "MemAvailable")) {
                figures->memAvailable = bytes;
                haveAvailable = true;
            } else if (!std::strcmp(key, "MemFree")) {
                memFree = bytes;
            } else if (!std::strcmp(key, "Buffers")) {
                buffers = bytes;
            } else if (!std::strcmp(key, "Cached")) {
                cached = bytes;
            } else if (!std::strcmp(key, "SwapTotal")) {
                figures->swapTotal = bytes;
            } else if (!std::strcmp(key, "SwapFree")) {
                figures->swapFree = bytes;
            }
        }
        line = std::strchr(line, '\n');
        if (line) ++line;
    }
    // Kernels before 3.14 have no MemAvailable.
    if (!haveAvailable) figures->memAvailable = memFree + buffers + cached;
    // FillMemoryStatus relies on this limit: an available figure above the total would make its
    // unsigned 100 - percentage wrap around.
    if (figures->memAvailable > figures->memTotal) figures->memAvailable = figures->memTotal;
    if (figures->swapFree > figures->swapTotal) figures->swapFree = figures->swapTotal;
    return haveTotal;
}

void FillMemoryStatus(const KernelMemoryFigures& f, uint64_t processVirtualBytes, MEMORYSTATUS* status) {
    status->dwLength = sizeof(MEMORYSTATUS);
    // The division rounds the available share down, so the load rounds up: 1000 of 3000 bytes
    // available is 33 percent, giving a load of 67. A zero total gives 0 instead of a division by
    // zero.
    status->dwMemoryLoad = f.memTotal ? static_cast<DWORD>(100 - (f.memAvailable * 100) / f.memTotal) : 0;
    status->dwTotalPhys = Saturate32(f.memTotal);
    status->dwAvailPhys = Saturate32(f.memAvailable);
    // Added in 64 bits and limited afterwards: 3 GiB of memory plus 2 GiB of swap reports
    // 0xFFFFFFFF, not a wrapped 1 GiB.
    status->dwTotalPageFile = Saturate32(f.memTotal + f.swapTotal);
    status->dwAvailPageFile = Saturate32(f.memAvailable + f.swapFree);
    // Equals the size of the address range GetSystemInfo reports, 0x10000 through 0x7FFEFFFF.
    const uint64_t totalVirtual = 0x7FFE0000ull;
    status->dwTotalVirtual = static_cast<DWORD>(totalVirtual);
    // A 64-bit process can map more than this total; it then reports 0 rather than a wrapped
    // difference.
    status->dwAvailVirtual =
        static_cast<DWORD>(processVirtualBytes >= totalVirtual ? 0 : totalVirtual - processVirtualBytes);
}

// The first number in statm is the program's total size in pages. A failure returns 0, which the
// caller then reports as a wholly free address space.
static uint64_t ProcessVirtualBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long pages = 0;
    const int got = std::fscanf(f, "%llu", &pages);
    std::fclose(f);
    const long page = sysconf(_SC_PAGESIZE);
    return got == 1 && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) : 0;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    if (!status) return;
    KernelMemoryFigures figures{};
    bool have = false;
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
        char text[8192];
        // One byte is held back for the terminator that ParseMemInfo needs.
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        text[n] = 0;
        have = ParseMemInfo(text, &figures);
    }
    if (!have) {
        struct sysinfo si {};
        if (sysinfo(&si) == 0) {
            // sysinfo counts in blocks of mem_unit bytes; a zero unit is taken as single bytes.
            const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
            figures.memTotal = si.totalram * unit;
            figures.memAvailable = (si.freeram + si.bufferram) * unit;
            figures.swapTotal = si.totalswap * unit;
            figures.swapFree = si.freeswap * unit;
        }
    }
    FillMemoryStatus(figures, ProcessVirtualBytes(), status);
}
