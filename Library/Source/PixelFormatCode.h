// The engine's own names for image formats. The renderer converts them to and
// from Direct3D formats in one place.
#pragma once

#include <cstdint>

enum PixelFormatCode : int32_t {
    PFC_NONE = 0,
    PFC_1BIT = 1,
    PFC_2BIT = 2,
    PFC_A4R4G4B4 = 3,
    PFC_P8 = 4,
    PFC_A1R5G5B5 = 5,
    PFC_R5G6B5 = 6,
    PFC_R8G8B8 = 7,
    PFC_A8R8G8B8 = 8,
    PFC_DXT1 = 9,
    PFC_DXT2 = 10,
    PFC_DXT3 = 11,
    PFC_DXT4 = 12,
    PFC_DXT5 = 13,
    PFC_X8R8G8B8 = 14,
    PFC_UNSET = 255,
};

inline bool IsDXTFormat(int32_t code) { return code >= PFC_DXT1 && code <= PFC_DXT5; }

// Bytes of one 4x4 block of a DXT code; 0 for every other code.
inline uint32_t DXTBlockBytes(int32_t code) {
    if (code == PFC_DXT1) return 8;
    return IsDXTFormat(code) ? 16 : 0;
}

// Bytes a pixel takes in memory for the uncompressed codes; 0 for the block
// codes and for codes outside the table.
inline uint32_t PixelFormatBytes(int32_t code) {
    switch (code) {
        case PFC_A4R4G4B4:
        case PFC_A1R5G5B5:
        case PFC_R5G6B5: return 2;
        case PFC_P8: return 1;
        case PFC_R8G8B8: return 3;
        case PFC_A8R8G8B8:
        case PFC_X8R8G8B8: return 4;
        default: return 0;
    }
}
