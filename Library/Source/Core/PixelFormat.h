// The engine's own small numbers for image formats. Conversions to and from
// Direct3D formats live in one place (the renderer's format operations).
#pragma once

#include <cstdint>

typedef int32_t PixelFormatCode;

enum : PixelFormatCode {
    PFC_A4R4G4B4 = 3,
    PFC_P8 = 4,
    PFC_A1R5G5B5 = 5,  // also what X1R5G5B5 reads as
    PFC_R5G6B5 = 6,
    PFC_R8G8B8 = 7,
    PFC_A8R8G8B8 = 8,
    PFC_DXT1 = 9,
    PFC_DXT2 = 10,
    PFC_DXT3 = 11,
    PFC_DXT4 = 12,
    PFC_DXT5 = 13,
    PFC_X8R8G8B8 = 14,
    PFC_NONE = 255,  // a format outside the table, or none
};

// The kinds of device object a surface can hold, as a mask.
typedef uint32_t SurfaceType;
inline constexpr SurfaceType SYSTEMSURFACE = 0x1;
inline constexpr SurfaceType VIDEOSURFACE = 0x2;
inline constexpr SurfaceType SYSTEMTEXTURE = 0x4;
inline constexpr SurfaceType VIDEOTEXTURE = 0x8;

// The device streams of an engine vertex buffer, as a mask.
typedef uint32_t StreamKind;

