/*
 * Finds out what processor and memory the machine has and turns that into a display text, a clock
 * rate, feature bits and a speed class. DetectMachine gathers raw facts through CpuIdentify, the
 * clock samples and the Windows calls, then hands them to ApplyFacts. ApplyFacts does the
 * interpreting without querying the machine, using CombineSamples, Classify and
 * FormatProcessorText in that order, because the class depends on the combined clock.
 */
#include "SysInfo.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "AsciiCase.h"
#include "EngineState.h"
#include "Timer.h"
#include "WinSysCpu.h"
#include "WinSysProcess.h"
#include "WinSysTime.h"

// Optional hook, skipped while null. It is called with 2 after each clock sample and with 1 once
// all samples are taken.
void (*SysInfoFpuPrecision)(int32_t mode) = nullptr;

namespace {

void CopyText(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

// One row of the model tables: family, an inclusive model range (-1: any),
// the name, the feature bits and the class; with a clock limit, processors
// at or below it get the lower class instead.
struct ModelRow {
    const char* vendor;
    int family, modelFirst, modelLast;
    const char* name;
    uint32_t features;
    int32_t speedClass;
    // 0 means no limit. With a limit of 400, a clock of 400 gets the lower class and 401 the
    // normal one.
    int32_t clockLimit;
    int32_t classAtOrBelowLimit;
};

constexpr uint32_t kMmx = SYSINFO_FEATURE_MMX;
constexpr uint32_t kBoth = SYSINFO_FEATURE_MMX | SYSINFO_FEATURE_SSE;

// The first matching row wins, so a row for particular models must stand before an any-model row
// of the same vendor and family, as with CyrixInstead family 5.
const ModelRow kModels[] = {
    {"GenuineIntel", 5, 1, 2, "Intel Pentium", 0, 0, 0, 0},
    {"GenuineIntel", 5, 4, 4, "Intel Pentium MMX", kMmx, 0, 0, 0},
    {"GenuineIntel", 6, 1, 1, "Intel Pentium Pro", 0, 0, 0, 0},
    {"GenuineIntel", 6, 3, 3, "Intel Pentium II", kMmx, 1, 0, 0},
    {"GenuineIntel", 6, 5, 5, "Intel Pentium II", kMmx, 1, 0, 0},
    {"GenuineIntel", 6, 6, 6, "Intel Celeron", kMmx, 1, 0, 0},
    {"GenuineIntel", 6, 7, 8, "Intel Pentium III", kBoth, 2, 400, 1},
    {"GenuineIntel", 6, 9, 9, "Intel Pentium M", kBoth, 3, 0, 0},
    {"GenuineIntel", 15, -1, -1, "Intel Pentium 4", kBoth, 3, 0, 0},
    {"AuthenticAMD", 5, 0, 3, "AMD K5 (tm) Processor", 0, 0, 0, 0},
    {"AuthenticAMD", 5, 6, 7, "AMD K6 MMX", kMmx, 0, 0, 0},
    {"AuthenticAMD", 5, 8, 8, "AMD K6 3D Processor", kMmx, 0, 0, 0},
    {"AuthenticAMD", 5, 9, 9, "AMD K6 3D+ Processor", kMmx, 1, 0, 0},
    {"AuthenticAMD", 6, 1, 2, "AMD Athlon (tm) Processor", kBoth, 2, 0, 0},
    {"AuthenticAMD", 6, 4, 4, "AMD Athlon (tm) Processor", kBoth, 2, 0, 0},
    {"AuthenticAMD", 6, 3, 3, "AMD Duron (tm) Processor", kBoth, 2, 0, 0},
    {"AuthenticAMD", 6, 7, 7, "AMD Duron (tm) Processor", kBoth, 2, 0, 0},
    {"AuthenticAMD", 6, 6, 6, "AMD Athlon (tm) Processor", kBoth, 3, 1200, 2},
    {"AuthenticAMD", 6, 8, 8, "AMD Athlon (tm) Processor", kBoth, 4, 1800, 3},
    {"AuthenticAMD", 6, 10, 10, "AMD Athlon (tm) Processor", kBoth, 4, 1800, 3},
    {"AuthenticAMD", 15, -1, -1, "AMD Athlon64 (tm) Processor", kBoth, 5, 0, 0},
    {"CyrixInstead", 4, 4, 4, "Cyrix MediaGX", 0, 0, 0, 0},
    {"CyrixInstead", 5, 2, 2, "Cyrix 6x86", 0, 0, 0, 0},
    {"CyrixInstead", 5, -1, -1, "Cyrix MediaGX MMX", kMmx, 0, 0, 0},
    {"CyrixInstead", 6, -1, -1, "Cyrix 6x86MX", 0, 0, 0, 0},
};

const char* const kVendors[] = {"GenuineIntel", "AuthenticAMD", "CyrixInstead"};

// One clock sample: time-stamp ticks over a busy-waited tenth of a second.
int32_t MeasureClockSample() {
    const HANDLE process = GetCurrentProcess();
    const DWORD priority = GetPriorityClass(process);
    // A higher priority lets other processes interrupt the busy wait less often; the saved class
    // is put back after the measurement.
    SetPriorityClass(process, HIGH_PRIORITY_CLASS);
    Timer* timer = CreateTimer(TIMER_PERFCOUNTER);
    uint64_t ticks = 0;
    // Without a working timer the ticks stay 0 and the sample reads 0 MHz.
    if (timer && timer->SecondsPerTick() > 0) {
        timer->Reset(true);
        const uint64_t start = ReadTimeStampCounter();
        while (timer->GetTimeSinceReset() < 0.1) {}
        ticks = ReadTimeStampCounter() - start;
    }
    SetPriorityClass(process, priority);
    DestroyTimer(timer);
    if (SysInfoFpuPrecision) SysInfoFpuPrecision(2);
    const uint32_t high = static_cast<uint32_t>(ticks >> 32), low = static_cast<uint32_t>(ticks);
    // Ticks in millions divided by the 0.1 seconds waited give MHz: 240,000,000 ticks make 2400.
    const double mhz = (high * 4294967296.0 / 1000000.0 + low / 1000000.0) / 0.1;
    // Converting a double beyond the int32_t range is undefined, so such values are capped.
    return mhz < static_cast<double>(INT32_MAX) ? static_cast<int32_t>(mhz) : INT32_MAX;
}

}  // namespace

SysInfo::SysInfo()
    : mClass(0),
      mSignature(0),
      mClock(0),
      mSecondValues{0, 0},
      mReserved{0, 0},
      mTotalPhys(0),
      mAvailPhys(0),
      mTotalPageFile(0),
      mAvailPageFile(0),
      mTotalPhys2(0),
      mAvailPhys2(0),
      mDisplayDriverValues{0, 0},
      mFeatures(0) {
    std::memset(mProcessorText, 0, sizeof mProcessorText);
    std::memset(mSecondText, 0, sizeof mSecondText);
    std::memset(mDisplayDriverText, 0, sizeof mDisplayDriverText);
}

// Starts from the first sample and averages in each later one that lies within 5% of the running
// value. From 2000, a sample of 2040 gives 2020; a following 3000 is 980 away, over the limit of
// 101, and is ignored. A first sample of 0 admits no others, so the result stays 0.
int32_t SysInfo::CombineSamples(const int32_t samples[kSamples]) {
    int64_t clock = samples[0];
    for (int i = 1; i < kSamples; ++i) {
        const int64_t diff = clock - samples[i];
        if (static_cast<double>(diff < 0 ? -diff : diff) < static_cast<double>(clock) * 0.05)
            clock = (clock + samples[i]) / 2;
    }
    return static_cast<int32_t>(clock);
}

void SysInfo::Classify(const char* vendor, uint32_t signature, int32_t clock, char text[kTextSize], int32_t* speedClass,
                       uint32_t* features) {
    *speedClass = 0;
    *features = 0;
    // The vendor string is the fallback text: it remains for vendors outside kVendors and for the
    // processor types excluded below.
    CopyText(text, kTextSize, vendor);
    // Signature 0x683 splits into type 0, family 6 and model 8, which for GenuineIntel selects the
    // Pentium III row.
    const int type = (signature >> 12) & 0x3, family = (signature >> 8) & 0xF, model = (signature >> 4) & 0xF;

    bool known = false;
    for (const char* v : kVendors) known = known || vxfs::EqualsNoCase(vendor, v);
    const bool upgrade = type == 1 && (family == 5 || family == 6);
    if (known && !upgrade && type != 3) {
        const ModelRow* row = nullptr;
        for (const ModelRow& r : kModels) {
            if (!vxfs::EqualsNoCase(vendor, r.vendor) || r.family != family) continue;
            if (r.modelFirst >= 0 && (model < r.modelFirst || model > r.modelLast)) continue;
            row = &r;
            break;
        }
        // A known vendor without a matching row gets an empty name, or just "Dual " for type 2.
        std::snprintf(text, kTextSize, "%s%s", type == 2 ? "Dual " : "", row ? row->name : "");
        if (row) {
            *features = row->features;
            *speedClass = (row->clockLimit && clock <= row->clockLimit) ? row->classAtOrBelowLimit : row->speedClass;
        }
    }
    // A fast clock can raise the class, also for unknown processors: 1500 MHz gives 4 and 3000
    // gives 5. The outer test keeps a class 5 from the table from dropping to 4 at, say, 2000 MHz.
    if (*speedClass < 5) {
        if (clock >= 3000)
            *speedClass = 5;
        else if (clock >= 1500)
            *speedClass = 4;
    }
}

void SysInfo::FormatProcessorText(const char* name, int32_t clock, char out[kTextSize]) {
    // Into a copy first: name may be out itself. The GHz figure is built
    // from integers so no locale can change its decimal point.
    char text[kTextSize];
    if (clock >= 1000) {
        // Rounds to the nearest tenth of a GHz: 2660 becomes 27 tenths and prints as "2.70 GHz",
        // the last 0 being fixed text. The 64-bit sum keeps the added 50 from overflowing near
        // INT32_MAX.
        const int32_t tenths = static_cast<int32_t>((static_cast<int64_t>(clock) + 50) / 100);
        std::snprintf(text, sizeof text, "%s @ %d.%d0 GHz", name, tenths / 10, tenths % 10);
    } else {
        std::snprintf(text, sizeof text, "%s @ %d MHz", name, clock);
    }
    // Copies the full kTextSize bytes whatever the text's length, so out must be that large.
    std::memcpy(out, text, sizeof text);
}

// Resets the processor fields first, so that a repeated call keeps nothing of an earlier result.
// The display driver fields are left alone.
void SysInfo::ApplyFacts(const MachineFacts& facts) {
    mClass = 0;
    mFeatures = 0;
    mSignature = 0;
    mClock = 0;
    CopyText(mProcessorText, kTextSize, "Unknown");
    const char* brand = "";
    // Must accept the same types as DetectMachine, which fills in the processor facts for these
    // two alone. Any other type ends up as "Unknown @ 0 MHz".
    if (facts.processorType == PROCESSOR_INTEL_486 || facts.processorType == PROCESSOR_INTEL_PENTIUM) {
        if (facts.signature == 0) {
            CopyText(mProcessorText, kTextSize, "Non-compatible CPU");
        } else {
            brand = facts.brand;
            mClock = CombineSamples(facts.samples);
            mSignature = facts.signature;
            Classify(facts.vendor, facts.signature, mClock, mProcessorText, &mClass, &mFeatures);
        }
    }
    mTotalPhys = mTotalPhys2 = facts.totalPhys;
    mAvailPhys = mAvailPhys2 = facts.availPhys;
    mTotalPageFile = facts.totalPageFile;
    mAvailPageFile = facts.availPageFile;

    // A brand of blanks only gives an empty name; no brand at all, the name
    // built from the tables.
    const char* name = mProcessorText;
    if (brand[0]) {
        name = brand;
        while (*name == ' ') ++name;
    }
    FormatProcessorText(name, mClock, mProcessorText);
}

void SysInfo::DetectMachine() {
    MachineFacts facts;
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    facts.processorType = system.dwProcessorType;
    if (facts.processorType == PROCESSOR_INTEL_486 || facts.processorType == PROCESSOR_INTEL_PENTIUM) {
        uint32_t high = 0, low = 0;
        // A signature of 0 means the processor could not be identified; sampling is then skipped
        // and ApplyFacts is left to name it.
        if (CpuIdentify(&high, &low, facts.vendor, facts.brand) != 0) {
            // Gives up the rest of the time slice, so that sampling is less likely to be cut short
            // by its end.
            Sleep(0);
            // Each sample busy-waits a tenth of a second, so the caller is blocked for the whole
            // series.
            for (int32_t& sample : facts.samples) sample = MeasureClockSample();
            if (SysInfoFpuPrecision) SysInfoFpuPrecision(1);
            // The null brand leaves the text from the first call in place.
            facts.signature = CpuIdentify(&high, &low, facts.vendor, nullptr);
        }
    }
    MEMORYSTATUS memory{};
    GlobalMemoryStatus(&memory);
    facts.totalPhys = memory.dwTotalPhys;
    facts.availPhys = memory.dwAvailPhys;
    facts.totalPageFile = memory.dwTotalPageFile;
    facts.availPageFile = memory.dwAvailPageFile;
    ApplyFacts(facts);
}

void SysInfo::SetDisplayDriverInfo(const char* description, uint32_t first, uint32_t second) {
    CopyText(mDisplayDriverText, kTextSize, description);
    mDisplayDriverValues[0] = first;
    mDisplayDriverValues[1] = second;
}

// Returns the processor signature, or 0 when it is unavailable. The two time-stamp words go in as
// an earlier counter value and come back as the ticks since then, so zeros yield the counter
// itself. A vendor buffer needs 13 bytes and a brand buffer 49; either may be null.
uint32_t CpuIdentify(uint32_t* timeStampHigh, uint32_t* timeStampLow, char* vendor, char* brand) {
    if (!ProcessorIdAvailable()) return 0;
    uint32_t r[4];
    ProcessorId(0, r);
    const uint32_t maxLeaf = r[0];
    if (vendor) {
        // The processor returns the vendor text in the order EBX, EDX, ECX, so r[3] is copied
        // before r[2]: "Genu", "ineI", "ntel".
        std::memcpy(vendor, &r[1], 4);
        std::memcpy(vendor + 4, &r[3], 4);
        std::memcpy(vendor + 8, &r[2], 4);
        vendor[12] = 0;
    }
    uint32_t signature = 0;
    if (maxLeaf >= 1) {
        ProcessorId(1, r);
        signature = r[0];
        // Bit 4 of EDX reports that the time-stamp counter exists; without it both words stay
        // unchanged.
        if ((r[3] & 0x10) && timeStampHigh && timeStampLow) {
            const uint64_t previous = (static_cast<uint64_t>(*timeStampHigh) << 32) | *timeStampLow;
            const uint64_t diff = ReadTimeStampCounter() - previous;
            *timeStampHigh = static_cast<uint32_t>(diff >> 32);
            *timeStampLow = static_cast<uint32_t>(diff);
        }
    }
    if (brand) {
        ProcessorId(0x80000000u, r);
        // The brand text takes three extended leaves of 16 bytes, 48 in all. If the processor
        // lacks them, the buffer is not written, not even a terminator, so callers must initialise
        // it.
        if (r[0] >= 0x80000004u) {
            for (uint32_t leaf = 0; leaf < 3; ++leaf) {
                ProcessorId(0x80000002u + leaf, r);
                std::memcpy(brand + 16 * leaf, r, 16);
            }
            brand[48] = 0;
        }
    }
    return signature;
}

bool HasFpu() {
    return true;
}
