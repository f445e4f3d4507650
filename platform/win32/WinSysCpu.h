// Processor instructions the engine uses for identification and timing:
// CPUID, the time-stamp counter and the x87 control word. Where the machine is
// not x86 each has a plain stand-in, described below.
#pragma once

#include <cstdint>

// True when the identification instruction exists (always on x86-64; tested
// by toggling the identification flag on 32-bit x86; false elsewhere).
bool ProcessorIdAvailable();

// Runs CPUID for the leaf (sub-leaf 0): regs = EAX, EBX, ECX, EDX. Returns
// false, with zeros, when the instruction is not available.
bool ProcessorId(uint32_t leaf, uint32_t regs[4]);

// The time-stamp counter. Without one (not x86) the monotonic clock in
// nanoseconds stands in: it counts like a 1 GHz processor.
uint64_t ReadTimeStampCounter();

// The x87 control word. Without an x87 unit a stored word stands in, starting
// at the power-on value 0x037F; writing it changes nothing else.
uint16_t ReadFpuControlWord();
void WriteFpuControlWord(uint16_t word);
