/*
 * Checks how processor and memory facts become the text, clock, speed class and feature bits held
 * by SysInfo. Most tests hand made-up MachineFacts to ApplyFacts, or call its static helpers
 * directly, so the results do not depend on the machine. The last two run the real detection and
 * CPU identification, where only loose bounds can be expected and the outcome differs between x86
 * and other processors.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SysInfo.h"
#include "WinSysProcess.h"

namespace {

// Builds facts for an Intel processor. The five clock samples are equal, so combining them gives
// back clock unchanged. The brand is left as MachineFacts sets it up, which makes the processor
// text come from the model tables unless a test fills it in.
SysInfo::MachineFacts IntelFacts(uint32_t signature, int32_t clock) {
    SysInfo::MachineFacts f;
    f.processorType = PROCESSOR_INTEL_PENTIUM;
    f.signature = signature;
    std::strcpy(f.vendor, "GenuineIntel");
    for (int32_t& s : f.samples) s = clock;
    f.totalPhys = 1000;
    f.availPhys = 500;
    f.totalPageFile = 3000;
    f.availPageFile = 2000;
    return f;
}

// type << 12 | family << 8 | model << 4 | stepping
constexpr uint32_t Sig(uint32_t type, uint32_t family, uint32_t model) {
    // The stepping is fixed at 3, so Sig(2, 6, 8) is 0x2000 + 0x600 + 0x80 + 3 = 0x2683.
    return (type << 12) | (family << 8) | (model << 4) | 3;
}

TEST(SysInfo, ConstructedAllZero) {
    SysInfo s;
    EXPECT_EQ(s.mClass, 0);
    EXPECT_EQ(s.mClock, 0);
    EXPECT_EQ(s.mProcessorText[0], 0);
    EXPECT_EQ(s.mTotalPhys, 0u);
    EXPECT_EQ(s.mFeatures, 0u);
}

TEST(SysInfo, UnknownProcessorTypeStillReadsMemory) {
    SysInfo s;
    SysInfo::MachineFacts f = IntelFacts(Sig(0, 6, 8), 2000);
    // A processor type of 0 makes ApplyFacts ignore the signature, the clock samples and the
    // brand, though all three are filled in here. The memory figures are still copied.
    f.processorType = 0;
    std::strcpy(f.brand, "Some Brand");
    s.ApplyFacts(f);
    EXPECT_EQ(s.mClass, 0);
    EXPECT_EQ(s.mClock, 0);
    EXPECT_EQ(s.mSignature, 0u);
    EXPECT_STREQ(s.mProcessorText, "Unknown @ 0 MHz");
    EXPECT_EQ(s.mTotalPhys, 1000u);
    EXPECT_EQ(s.mTotalPhys2, 1000u);
    EXPECT_EQ(s.mAvailPhys2, 500u);
    EXPECT_EQ(s.mAvailPageFile, 2000u);
}

TEST(SysInfo, NoIdentificationInstruction) {
    SysInfo s;
    // A signature of 0 stands for a processor that cannot identify itself; the 2000 MHz samples
    // are then dropped as well, and the text shows 0 MHz.
    s.ApplyFacts(IntelFacts(0, 2000));
    EXPECT_STREQ(s.mProcessorText, "Non-compatible CPU @ 0 MHz");
    EXPECT_EQ(s.mClass, 0);
}

TEST(SysInfo, SamplesOutsideFivePercentAreIgnored) {
    const int32_t samples[5] = {2400, 2410, 2600, 2395, 2405};
    // 2600 is left out as too far from the rest. The other four average 9610 / 4 = 2402.5, which
    // is cut to 2402.
    EXPECT_EQ(SysInfo::CombineSamples(samples), 2402);
    SysInfo s;
    SysInfo::MachineFacts f = IntelFacts(Sig(0, 15, 2), 0);
    std::memcpy(f.samples, samples, sizeof samples);
    std::strcpy(f.brand, "   Intel(R) Xeon(R) CPU");
    s.ApplyFacts(f);
    EXPECT_EQ(s.mClock, 2402);
    EXPECT_STREQ(s.mProcessorText, "Intel(R) Xeon(R) CPU @ 2.40 GHz");
    // A failed reading of 0 among equal samples gives 0, not 100.
    const int32_t zeros[5] = {0, 100, 100, 100, 100};
    EXPECT_EQ(SysInfo::CombineSamples(zeros), 0);
}

TEST(SysInfo, ClockText) {
    struct Case {
        int32_t clock;
        const char* text;
    };
    // From 1000 MHz up the clock is shown in GHz, rounded to a tenth but printed with two
    // decimals: 1049 becomes 1.00 and 1050 becomes 1.10. Below that the MHz value is printed as it
    // is.
    const Case cases[] = {{999, "P @ 999 MHz"},   {1000, "P @ 1.00 GHz"}, {1049, "P @ 1.00 GHz"},
                          {1050, "P @ 1.10 GHz"}, {2402, "P @ 2.40 GHz"}, {0, "P @ 0 MHz"}};
    for (const Case& c : cases) {
        char out[SysInfo::kTextSize];
        SysInfo::FormatProcessorText("P", c.clock, out);
        EXPECT_STREQ(out, c.text) << c.clock;
    }
    char self[SysInfo::kTextSize] = "Self";  // name and output the same buffer
    SysInfo::FormatProcessorText(self, 500, self);
    EXPECT_STREQ(self, "Self @ 500 MHz");
}

struct ClassCase {
    const char* vendor;
    uint32_t signature;
    int32_t clock;
    const char* name;
    int32_t speedClass;
    uint32_t features;
};

// The rows sit on the edges of the speed classes: an Intel Pentium III is class 1 at 400 MHz and 2
// at 401, an Athlon class 2 at 1200 and 3 at 1201. Limits depend on the processor, as 2000 MHz
// gives class 4 for the unlisted Intel model but 5 for the Athlon64. The vendor is matched without
// regard to case. An unknown vendor keeps its own string as the name and is still classed by
// clock, while processor types 1 and 3 get class 0.
const ClassCase kClassCases[] = {
    {"GenuineIntel", Sig(0, 6, 8), 400, "Intel Pentium III", 1, 3},
    {"GenuineIntel", Sig(0, 6, 8), 401, "Intel Pentium III", 2, 3},
    {"GenuineIntel", Sig(0, 6, 8), 1600, "Intel Pentium III", 4, 3},
    {"GenuineIntel", Sig(0, 6, 9), 1400, "Intel Pentium M", 3, 3},
    {"GenuineIntel", Sig(0, 15, 3), 3200, "Intel Pentium 4", 5, 3},
    {"GenuineIntel", Sig(0, 5, 4), 200, "Intel Pentium MMX", 0, 1},
    {"GenuineIntel", Sig(0, 6, 5), 300, "Intel Pentium II", 1, 1},
    {"GenuineIntel", Sig(0, 6, 14), 2000, "", 4, 0},  // not in the tables
    {"GenuineIntel", Sig(2, 6, 8), 733, "Dual Intel Pentium III", 2, 3},
    {"GenuineIntel", Sig(1, 6, 8), 733, "GenuineIntel", 0, 0},  // upgrade processor
    {"GenuineIntel", Sig(3, 6, 8), 733, "GenuineIntel", 0, 0},
    {"genuineintel", Sig(0, 6, 6), 500, "Intel Celeron", 1, 1},
    {"AuthenticAMD", Sig(0, 6, 6), 1200, "AMD Athlon (tm) Processor", 2, 3},
    {"AuthenticAMD", Sig(0, 6, 6), 1201, "AMD Athlon (tm) Processor", 3, 3},
    {"AuthenticAMD", Sig(0, 6, 10), 1800, "AMD Athlon (tm) Processor", 4, 3},
    {"AuthenticAMD", Sig(0, 6, 8), 1400, "AMD Athlon (tm) Processor", 3, 3},
    {"AuthenticAMD", Sig(0, 6, 7), 900, "AMD Duron (tm) Processor", 2, 3},
    {"AuthenticAMD", Sig(0, 15, 4), 2000, "AMD Athlon64 (tm) Processor", 5, 3},
    {"AuthenticAMD", Sig(0, 5, 9), 400, "AMD K6 3D+ Processor", 1, 1},
    {"CyrixInstead", Sig(0, 5, 2), 150, "Cyrix 6x86", 0, 0},
    {"CyrixInstead", Sig(0, 5, 4), 150, "Cyrix MediaGX MMX", 0, 1},
    {"CyrixInstead", Sig(0, 4, 4), 100, "Cyrix MediaGX", 0, 0},
    {"CyrixInstead", Sig(0, 6, 0), 200, "Cyrix 6x86MX", 0, 0},
    {"OtherVendor1", Sig(0, 6, 8), 3100, "OtherVendor1", 5, 0},
};

TEST(SysInfo, ModelTables) {
    for (const ClassCase& c : kClassCases) {
        char text[SysInfo::kTextSize];
        // Start values that no row expects, so an output Classify fails to write shows up as a
        // mismatch.
        int32_t speedClass = -1;
        uint32_t features = 99;
        SysInfo::Classify(c.vendor, c.signature, c.clock, text, &speedClass, &features);
        EXPECT_STREQ(text, c.name) << c.vendor << " " << std::hex << c.signature;
        EXPECT_EQ(speedClass, c.speedClass) << c.vendor << " " << std::hex << c.signature;
        EXPECT_EQ(features, c.features) << c.vendor << " " << std::hex << c.signature;
    }
}

TEST(SysInfo, EmptyBrandFallsBackToTheBuiltName) {
    SysInfo s;
    s.ApplyFacts(IntelFacts(Sig(2, 6, 8), 733));
    EXPECT_STREQ(s.mProcessorText, "Dual Intel Pentium III @ 733 MHz");
    EXPECT_EQ(s.mSignature, Sig(2, 6, 8));

    SysInfo::MachineFacts blanks = IntelFacts(Sig(0, 6, 8), 733);
    // A brand of blanks is not an empty brand: it is used, loses its leading blanks and leaves
    // nothing before the clock. Only a brand with no characters falls back to the built name.
    std::strcpy(blanks.brand, "    ");
    s.ApplyFacts(blanks);
    EXPECT_STREQ(s.mProcessorText, " @ 733 MHz");
}

TEST(SysInfo, DisplayDriverTextIsCutToFit) {
    SysInfo s;
    const std::string longName(600, 'd');
    s.SetDisplayDriverInfo(longName.c_str(), 64, 32);
    // 255 characters plus the terminating zero remain of the 600. A null name empties the text
    // left by the earlier call.
    EXPECT_EQ(std::strlen(s.mDisplayDriverText), 255u);
    EXPECT_EQ(s.mDisplayDriverValues[1], 32u);
    s.SetDisplayDriverInfo(nullptr, 1, 2);
    EXPECT_EQ(s.mDisplayDriverText[0], 0);
}

struct FakeDriver {
    void GetInfo(char* name, uint32_t* video, uint32_t* texture) const {
        std::strcpy(name, "Fake Display");
        *video = 128;
        *texture = 64;
    }
};
struct FakeCore {
    FakeDriver driver;
    int32_t count = 1;
    int32_t GetDisplayDriverCount() const { return count; }
    const FakeDriver* GetDisplayDriver(int32_t i) const { return i == 0 ? &driver : nullptr; }
};

TEST(SysInfo, DetectsThisMachine) {
    FakeCore core;
    SysInfo s;
    s.Detect<FakeCore>(&core);  // about half a second of clock measurement
    EXPECT_STREQ(s.mDisplayDriverText, "Fake Display");
    EXPECT_EQ(s.mDisplayDriverValues[0], 128u);
    EXPECT_GT(s.mTotalPhys, 0u);
    EXPECT_LE(s.mAvailPhys, s.mTotalPhys);
    EXPECT_NE(std::strstr(s.mProcessorText, " @ "), nullptr);
    // Detection must leave the process at normal priority, whatever it ran at while measuring the
    // clock.
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
#if defined(__i386__) || defined(__x86_64__)
    EXPECT_GT(s.mClock, 0);
    EXPECT_NE(s.mSignature, 0u);
#else
    EXPECT_EQ(s.mClock, 0);
#endif
}

TEST(SysInfo, IdentifiesThroughCpuid) {
    // Room for 12 vendor and 48 brand characters, each with a terminating zero.
    char vendor[13] = "", brand[49] = "";
    uint32_t high = 0, low = 0;
    const uint32_t signature = CpuIdentify(&high, &low, vendor, brand);
#if defined(__i386__) || defined(__x86_64__)
    EXPECT_NE(signature, 0u);
    EXPECT_EQ(std::strlen(vendor), 12u);
    EXPECT_TRUE(high != 0 || low != 0);  // the counter since 0
    EXPECT_LE(std::strlen(brand), 48u);
#else
    EXPECT_EQ(signature, 0u);
#endif
    // Each output may be null; the signature returned stays the same.
    EXPECT_EQ(CpuIdentify(nullptr, nullptr, nullptr, nullptr), signature);
    EXPECT_TRUE(HasFpu());
}

}  // namespace
