// DDS files built byte by byte for the surface tests: every layout the engine
// loads, with a recognisable pattern in each face and level, and the damaged
// forms the loaders must refuse.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace ddstest {

enum class Fmt { DXT1, DXT2, DXT3, DXT4, DXT5, A8R8G8B8, X8R8G8B8, R8G8B8, R5G6B5, A1R5G5B5, A4R4G4B4 };

// Writes the low byte first whatever the machine's own order, so 0x31545844 becomes the letters
// DXT1. It does not grow the vector: four bytes must already exist at the offset.
inline void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
}

// Zero means the format is not stored in blocks; LevelBytes and Build both use it as that test.
inline uint32_t BlockBytes(Fmt f) {
    switch (f) {
        case Fmt::DXT1: return 8;
        case Fmt::DXT2:
        case Fmt::DXT3:
        case Fmt::DXT4:
        case Fmt::DXT5: return 16;
        default: return 0;
    }
}

inline uint32_t PixelBytes(Fmt f) {
    switch (f) {
        case Fmt::A8R8G8B8:
        case Fmt::X8R8G8B8: return 4;
        case Fmt::R8G8B8: return 3;
        case Fmt::R5G6B5:
        case Fmt::A1R5G5B5:
        case Fmt::A4R4G4B4: return 2;
        default: return 0;
    }
}

// A side never shrinks below 1: 8 at level 3 is 1, and at level 4 the shift gives 0, which is
// raised to 1.
inline uint32_t Side(uint32_t s, uint32_t level) {
    return (s >> level) ? (s >> level) : 1;
}

inline uint64_t LevelBytes(Fmt f, uint32_t w, uint32_t h, uint32_t level) {
    const uint64_t lw = Side(w, level), lh = Side(h, level);
    // Blocks cover 4x4 texels and partly filled ones count whole. A 5x8 DXT1 level takes 2 * 2 * 8
    // = 32 bytes, and a 1x1 level still takes 8.
    if (BlockBytes(f)) return ((lw + 3) / 4) * ((lh + 3) / 4) * BlockBytes(f);
    return lw * lh * PixelBytes(f);
}

// The byte of a file level's data at index i: face and level are readable
// from the pattern.
inline uint8_t PatternByte(uint32_t face, uint32_t level, uint64_t i) {
    // The sum wraps at 256. Byte 3 of face 1, level 2 is 0x40 + 0x22 + 21 = 0x77.
    return uint8_t(0x40 * face + 0x11 * level + i * 7);
}

struct Options {
    Fmt format = Fmt::A8R8G8B8;
    uint32_t width = 8;
    uint32_t height = 8;
    uint32_t levels = 1;  // written as is into the header (0 allowed)
    bool cube = false;
};

// Fills a 128-byte header by offset, then appends the data. Sizes are not checked, so odd or zero
// sides are written as given.
inline std::vector<uint8_t> Build(const Options& o) {
    std::vector<uint8_t> f(128, 0);
    f[0] = 'D', f[1] = 'D', f[2] = 'S', f[3] = ' ';
    Put32(f, 4, 124);
    const bool block = BlockBytes(o.format) != 0;
    Put32(f, 8, 0x1007 | (block ? 0x80000 : 0x8) | (o.levels > 1 ? 0x20000 : 0));
    Put32(f, 12, o.height);
    Put32(f, 16, o.width);
    // Block formats store the size of the whole first level, the others the bytes of one row: 8x8
    // gives 64 for DXT5 and 16 for R5G6B5. The flags at offset 8 change with this choice.
    Put32(f, 20, uint32_t(block ? LevelBytes(o.format, o.width, o.height, 0) : o.width * PixelBytes(o.format)));
    Put32(f, 28, o.levels);
    Put32(f, 76, 32);
    uint32_t a = 0, r = 0, g = 0, b = 0, pfFlags = 0x40, fourCC = 0;
    switch (o.format) {
        case Fmt::DXT1: fourCC = 0x31545844; break;
        case Fmt::DXT2: fourCC = 0x32545844; break;
        case Fmt::DXT3: fourCC = 0x33545844; break;
        case Fmt::DXT4: fourCC = 0x34545844; break;
        case Fmt::DXT5: fourCC = 0x35545844; break;
        case Fmt::A8R8G8B8: a = 0xFF000000, r = 0xFF0000, g = 0xFF00, b = 0xFF; break;
        case Fmt::X8R8G8B8: r = 0xFF0000, g = 0xFF00, b = 0xFF; break;
        case Fmt::R8G8B8: r = 0xFF0000, g = 0xFF00, b = 0xFF; break;
        case Fmt::R5G6B5: r = 0xF800, g = 0x7E0, b = 0x1F; break;
        case Fmt::A1R5G5B5: a = 0x8000, r = 0x7C00, g = 0x3E0, b = 0x1F; break;
        case Fmt::A4R4G4B4: a = 0xF000, r = 0xF00, g = 0xF0, b = 0xF; break;
    }
    if (fourCC)
        pfFlags = 0x4;
    else if (a)
        pfFlags |= 0x1;
    // A four-character code replaces the plain colour flag, while an alpha mask only adds to it.
    // Block formats leave all masks at zero.
    Put32(f, 80, pfFlags);
    Put32(f, 84, fourCC);
    Put32(f, 88, block ? 0 : PixelBytes(o.format) * 8);
    Put32(f, 92, r);
    Put32(f, 96, g);
    Put32(f, 100, b);
    Put32(f, 104, a);
    Put32(f, 108, 0x1000 | (o.levels > 1 ? 0x400008 : 0) | (o.cube ? 0x8 : 0));
    Put32(f, 112, o.cube ? 0xFE00 : 0);
    const uint32_t faces = o.cube ? 6 : 1;
    // A level count of 0 stays 0 in the header, but one level of data is still written.
    const uint32_t levels = o.levels ? o.levels : 1;
    // Each face carries its full chain of levels before the next face begins; swapping the loops
    // would mix the faces' data.
    for (uint32_t face = 0; face < faces; ++face)
        for (uint32_t level = 0; level < levels; ++level) {
            const uint64_t n = LevelBytes(o.format, o.width, o.height, level);
            for (uint64_t i = 0; i < n; ++i) f.push_back(PatternByte(face, level, i));
        }
    return f;
}

}  // namespace ddstest
