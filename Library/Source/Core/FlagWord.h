// The 32-bit option and state word at the head of most engine objects.
#pragma once

#include <cstdint>

// SetFlags and ClearFlags touch just the bits in the mask: 0x1 with 0x4 set becomes 0x5. Assign
// replaces the whole word.
class FlagWord {
public:
    FlagWord() = default;
    uint32_t Flags() const { return mFlags; }
    void SetFlags(uint32_t mask) { mFlags |= mask; }
    void ClearFlags(uint32_t mask) { mFlags &= ~mask; }
    void Assign(uint32_t value) { mFlags = value; }

protected:
    uint32_t mFlags = 0;
};

// The result is the masked bits, not 0 or 1: testing 0x30 against 0x10 gives 0x10.
inline uint32_t TestFlags(uint32_t value, uint32_t mask) {
    return value & mask;
}
inline uint32_t CombineFlags(uint32_t a, uint32_t b) {
    return a | b;
}
inline uint32_t InvertFlags(uint32_t value) {
    return ~value;
}
inline uint32_t SetBits(uint32_t& word, uint32_t mask) {
    return word |= mask;
}
inline uint32_t MaskBits(uint32_t& word, uint32_t mask) {
    return word &= mask;
}
