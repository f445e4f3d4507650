// Sizes in memory of the engine's pixel formats.
#pragma once

#include <algorithm>
#include <cstdint>

#include "PixelFormat.h"

inline bool IsDXTFormat(PixelFormatCode code) {
    return code >= PFC_DXT1 && code <= PFC_DXT5;
}

// Bytes of one 4x4 block of a DXT code; 0 for every other code.
inline uint32_t DXTBlockBytes(PixelFormatCode code) {
    if (code == PFC_DXT1) return 8;
    return IsDXTFormat(code) ? 16 : 0;
}

// Bytes a pixel takes in memory for the uncompressed codes; 0 for the block
// codes and for codes outside the table.
inline uint32_t PixelFormatBytes(PixelFormatCode code) {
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

// Bytes a texture of this format, size and MIP level count takes, as the
// statistics and texture-memory accounting estimate it: each level halves
// the size with no lower limit, DXT levels count at least one block.
inline uint32_t TextureMemoryBytes(PixelFormatCode format, int32_t width, int32_t height, int32_t levels) {
    uint32_t w = uint32_t(width > 0 ? width : 0), h = uint32_t(height > 0 ? height : 0);
    uint32_t bytes = 0;
    for (int32_t level = 0; level < levels; ++level) {
        if (IsDXTFormat(format))
            bytes += std::max(1u, w >> 2) * std::max(1u, h >> 2) * DXTBlockBytes(format);
        else
            bytes += w * h * PixelFormatBytes(format);
        w >>= 1;
        h >>= 1;
    }
    return bytes;
}
