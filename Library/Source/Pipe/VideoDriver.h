// One usable Direct3D adapter as the renderer lists it. The display drivers
// the engine core offers are built from these records.
#pragma once

#include <cstdint>

#include "WinTypes.h"

// Full-screen format pairs (adapter format / back-buffer format) an adapter
// accepts. The same bits mean the same in a display driver's capabilities.
enum FormatSupportFlags : uint32_t {
    FSF_R5G6B5 = 0x04000000,      // R5G6B5 / R5G6B5
    FSF_X1R5G5B5_A = 0x08000000,  // X1R5G5B5 / A1R5G5B5
    FSF_X1R5G5B5 = 0x10000000,    // X1R5G5B5 / X1R5G5B5
    FSF_R8G8B8 = 0x20000000,      // R8G8B8 / R8G8B8
    FSF_X8R8G8B8_A = 0x40000000,  // X8R8G8B8 / A8R8G8B8
    FSF_X8R8G8B8 = 0x80000000,    // X8R8G8B8 / X8R8G8B8
    FSF_ALL = 0xFC000000,
};

struct VideoDriver {
    static constexpr int kMaxDescription = 255;

    uint32_t formatFlags = 0;
    uint32_t adapter = 0;  // Direct3D adapter ordinal
    GUID deviceIdentifier = {};
    LARGE_INTEGER driverVersion = {};
    char description[kMaxDescription + 1] = {};
    int32_t maxTextureWidth = 0;  // 0 when the capabilities could not be read
    int32_t maxTextureHeight = 0;
    uint32_t reserved = 0;
};
