// Small pieces the picture readers share: little-endian fields, bit-field
// channels, and the rule that a file must justify the pixels it claims.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vxd3dx::codec {

inline uint32_t Le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t Le32(const uint8_t* p) {
    return Le16(p) | Le16(p + 2) << 16;
}

// A colour channel stored under a bit mask, scaled to eight bits by rounding
// (v * 255 / max), which is exact for 8-bit channels and bit replication's
// equal within one for narrower ones.
struct Channel {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint64_t max = 0;  // largest stored value; 0 for an absent channel

    // False for a mask whose bits are not one contiguous run.
    bool Set(uint32_t m) {
        mask = m;
        shift = m ? uint32_t(std::countr_zero(m)) : 0;
        max = m >> shift;
        return (max & (max + 1)) == 0;
    }
    uint32_t Scale(uint32_t pixel, uint32_t absent) const {
        if (!max) return absent;
        return uint32_t((uint64_t((pixel & mask) >> shift) * 255 + max / 2) / max);
    }
};

// Five bits to eight by replication (the way 5-bit colour is widened on
// hardware), used for 15/16-bit TGA pixels and colour maps.
inline uint32_t Widen5(uint32_t v) {
    return (v << 3) | (v >> 2);
}

// Compressed files can claim far more pixels than they hold. Each reader
// knows the most pixels one stored byte can yield in a real file; a claim
// beyond that is refused before anything of its size is allocated.
inline bool FileJustifies(uint64_t pixels, uint64_t bytes, uint64_t pixelsPerByte) {
    return pixels <= (bytes + 1) * pixelsPerByte;
}

}  // namespace vxd3dx::codec
