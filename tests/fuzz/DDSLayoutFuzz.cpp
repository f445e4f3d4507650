// The engine's own DDS layout check as the Direct3D 9 pipe uses it: a file
// whose layout passes must hold every byte the level copy reads.
#include "D3DXImage.h"
#include "DDSLayout.h"
#include "PixelFormatSizes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

// The pipe's mapping of the formats a DDS file can hold, as far as the level
// copy depends on it.
PixelFormatCode CodeOf(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_DXT1: return PFC_DXT1;
        case D3DFMT_DXT2: return PFC_DXT2;
        case D3DFMT_DXT3: return PFC_DXT3;
        case D3DFMT_DXT4: return PFC_DXT4;
        case D3DFMT_DXT5: return PFC_DXT5;
        case D3DFMT_A8R8G8B8: return PFC_A8R8G8B8;
        case D3DFMT_X8R8G8B8: return PFC_X8R8G8B8;
        case D3DFMT_R8G8B8: return PFC_R8G8B8;
        case D3DFMT_R5G6B5: return PFC_R5G6B5;
        case D3DFMT_A1R5G5B5: return PFC_A1R5G5B5;
        case D3DFMT_A4R4G4B4: return PFC_A4R4G4B4;
        default: return PFC_NONE;
    }
}

volatile uint8_t gSink;

// Reads what the level copy reads, so that the sanitizer sees any byte
// outside the file.
void TouchLevels(const uint8_t* data, const DDSLayout& layout) {
    for (uint32_t face = 0; face < layout.faces; ++face) {
        for (uint32_t level = 0; level < layout.levels; ++level) {
            const uint64_t w = layout.LevelWidth(level), h = layout.LevelHeight(level);
            const uint64_t rows = layout.blockBytes ? (h + 3) / 4 : h;
            const uint64_t row = layout.blockBytes ? (w + 3) / 4 * layout.blockBytes : w * layout.pixelBytes;
            const uint8_t* at = data + layout.LevelOffset(face, level);
            if (rows * row) {
                gSink = at[0];
                gSink = at[rows * row - 1];
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DDSLayout layout;
    if (!ReadDDSLayout(data, size, &layout)) return 0;
    D3DXIMAGE_INFO info{};
    if (FAILED(D3DXGetImageInfoFromFileInMemory(data, UINT(size), &info)) || info.ImageFileFormat != D3DXIFF_DDS)
        return 0;
    const PixelFormatCode code = CodeOf(info.Format);
    for (bool headerBytes : {false, true}) {
        DDSLayout l = layout;
        if (!SetDDSFormat(&l, code, headerBytes ? 0 : PixelFormatBytes(code),
                          info.ResourceType == D3DRTYPE_CUBETEXTURE) ||
            l.FileBytes() != size)
            continue;
        TouchLevels(data, l);
    }
    return 0;
}
