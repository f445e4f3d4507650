// The processor, its measured clock and speed class, and the machine's memory,
// detected once at engine start.
#pragma once

#include <cstdint>
#include <type_traits>

#include "EngineObject.h"

class EngineCore;

enum : uint32_t {
    SYSINFO_FEATURE_MMX = 0x1,  // feature bit 1 of the model tables
    SYSINFO_FEATURE_SSE = 0x2,  // feature bit 2
};

class SysInfo : public EngineObject {
public:
    static constexpr int kTextSize = 256;
    static constexpr int kSamples = 5;

    // All zero.
    SysInfo();

    // Identifies and measures the processor (about half a second of busy
    // waiting) and reads the memory figures; then, when the engine core
    // already lists display drivers, the first one's description and values
    // (at engine start it has none).
    template <class CoreT = EngineCore>
    void Detect(std::type_identity_t<CoreT*> core);
    void DetectMachine();

    // What detection finds out about the machine; DetectMachine gathers it,
    // ApplyFacts turns it into the fields.
    struct MachineFacts {
        uint32_t processorType = 0;  // 486 and 586 are identified further
        uint32_t signature = 0;      // 0: no identification instruction
        char vendor[13] = "";
        char brand[49] = "";
        int32_t samples[kSamples] = {};  // clock samples in MHz
        uint32_t totalPhys = 0, availPhys = 0, totalPageFile = 0, availPageFile = 0;
    };
    void ApplyFacts(const MachineFacts& facts);

    // The driver step: its description (cut to fit) and two values.
    void SetDisplayDriverInfo(const char* description, uint32_t first, uint32_t second);

    // The clock from five samples: each later sample within 5 % of the
    // running value is averaged in, others are ignored.
    static int32_t CombineSamples(const int32_t samples[kSamples]);
    // Name, class and features from the vendor and signature (model tables
    // and clock classes); text receives the name.
    static void Classify(const char* vendor, uint32_t signature, int32_t clock, char text[kTextSize],
                         int32_t* speedClass, uint32_t* features);
    // "name @ x.xx GHz" or "name @ n MHz".
    static void FormatProcessorText(const char* name, int32_t clock, char out[kTextSize]);

    int32_t mClass;
    char mProcessorText[kTextSize];
    uint32_t mSignature;
    int32_t mClock;  // MHz
    char mSecondText[kTextSize];
    int32_t mSecondValues[2];
    char mDisplayDriverText[kTextSize];
    uint32_t mReserved[2];
    uint32_t mTotalPhys, mAvailPhys;
    uint32_t mTotalPageFile, mAvailPageFile;
    uint32_t mTotalPhys2, mAvailPhys2;
    uint32_t mDisplayDriverValues[2];
    uint32_t mFeatures;
};

// Identification through CPUID. Returns the signature (EAX of leaf 1), or 0
// without the instruction. When the processor has a time-stamp counter the
// in-out pair becomes the counter minus its previous value. vendor receives
// 12 characters and a terminator, brand 48 and a terminator; either may be
// null.
uint32_t CpuIdentify(uint32_t* timeStampHigh, uint32_t* timeStampLow, char* vendor, char* brand);
// Every machine the engine runs on has one.
bool HasFpu();

// Clock measurement sets the FPU to double precision (mode 2) and puts the
// saved precision back after (mode 1). The math helper that does it sits in
// a layer above, so the engine core installs it here; null leaves the
// precision alone.
extern void (*SysInfoFpuPrecision)(int32_t mode);

template <class CoreT>
void SysInfo::Detect(std::type_identity_t<CoreT*> core) {
    DetectMachine();
    if constexpr (requires(CoreT * c) { c->GetDisplayDriver(c->GetDisplayDriverCount()); }) {
        if (!core || core->GetDisplayDriverCount() < 1) return;
        auto* driver = core->GetDisplayDriver(0);
        if (!driver) return;
        char description[kTextSize] = "";
        uint32_t first = 0, second = 0;
        driver->GetInfo(description, &first, &second);
        SetDisplayDriverInfo(description, first, second);
    }
}
