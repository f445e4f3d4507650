// Values of the D3DX image functions that need no device types: filter words,
// the "use the default" sizes, image file kinds and the data error (their
// documented numbers).
#pragma once

#include "WinTypes.h"

#include <cstdint>

#define D3DXERR_INVALIDDATA ((HRESULT)0x88760B59L)

enum D3DXIMAGE_FILEFORMAT : uint32_t {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
    D3DXIFF_HDR = 7,
    D3DXIFF_PFM = 8,
    D3DXIFF_FORCE_DWORD = 0x7fffffff,
};

#define D3DX_DEFAULT ((uint32_t)-1)
#define D3DX_DEFAULT_NONPOW2 ((uint32_t)-2)
#define D3DX_FROM_FILE ((uint32_t)-3)

#define D3DX_FILTER_NONE (1u << 0)
#define D3DX_FILTER_POINT (2u << 0)
#define D3DX_FILTER_LINEAR (3u << 0)
#define D3DX_FILTER_TRIANGLE (4u << 0)
#define D3DX_FILTER_BOX (5u << 0)
#define D3DX_FILTER_MIRROR_U (1u << 16)
#define D3DX_FILTER_MIRROR_V (2u << 16)
#define D3DX_FILTER_MIRROR_W (4u << 16)
#define D3DX_FILTER_MIRROR (7u << 16)
#define D3DX_FILTER_DITHER (1u << 19)
#define D3DX_FILTER_DITHER_DIFFUSION (2u << 19)
#define D3DX_FILTER_SRGB_IN (1u << 21)
#define D3DX_FILTER_SRGB_OUT (2u << 21)
#define D3DX_FILTER_SRGB (3u << 21)
