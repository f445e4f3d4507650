/*
 * Reads the processor's identification, a running counter and the floating-point control word. x86
 * builds use the machine instructions; other builds report no identification, read the monotonic
 * clock and keep the control word in a variable. ProcessorId asks ProcessorIdAvailable before it
 * executes the instruction, while the counter and control word functions stand alone.
 */
#include "WinSysCpu.h"

#include <time.h>

#if defined(__i386__) || defined(__x86_64__)
#define VX_X86 1
#include <cpuid.h>
#include <fpu_control.h>
#include <x86intrin.h>
#endif

bool ProcessorIdAvailable() {
#if VX_X86
    // On 32-bit x86 this performs the identification-flag toggle test.
    return __get_cpuid_max(0, nullptr) != 0;
#else
    return false;
#endif
}

bool ProcessorId(uint32_t leaf, uint32_t regs[4]) {
    // Cleared first, so both failure paths leave defined output.
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
#if VX_X86
    if (!ProcessorIdAvailable()) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, 0, a, b, c, d);
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
    return true;
#else
    (void)leaf;
    return false;
#endif
}

uint64_t ReadTimeStampCounter() {
#if VX_X86
    return __rdtsc();
#else
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Computed in 64 bits: 2 s and 5 ns give 2000000005.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
#endif
}

#if VX_X86
uint16_t ReadFpuControlWord() {
    fpu_control_t cw = 0;
    _FPU_GETCW(cw);
    return static_cast<uint16_t>(cw);
}

void WriteFpuControlWord(uint16_t word) {
    fpu_control_t cw = word;
    _FPU_SETCW(cw);
}
#else
static uint16_t sControlWord = 0x037F;

uint16_t ReadFpuControlWord() {
    return sControlWord;
}

void WriteFpuControlWord(uint16_t word) {
    sControlWord = word;
}
#endif
