// The D3DX9 image and texture functions the engine and its tools call, over
// our Direct3D 9 device. File names are resolved the Windows way (WinPath.h).
//
// Behaviour worth knowing:
// - Image information and formats: ImageFile.h has the table of the format
//   each kind of file reports. Files: BMP, TGA, PNG, JPG, DDS.
// - Corrupt or truncated files give D3DXERR_INVALIDDATA; bad arguments
//   D3DERR_INVALIDCALL; a missing file D3DERR_NOTFOUND.
// - Filters: ImageResample.h. D3DX_DEFAULT is D3DX_FILTER_TRIANGLE for loads
//   and D3DX_FILTER_BOX for MIP levels.
// - A colour key is compared with each source pixel in A8R8G8B8 form (opaque
//   when the source has no alpha); matches become transparent black before
//   any filtering. Key 0 keys nothing.
// - DXT destinations are compressed with the encoder of DxtCodec.h.
// - Palette formats need a palette: loads into a P8 or A8P8 surface without
//   pDestPalette, and reads from one without pSrcPalette, are
//   D3DERR_INVALIDCALL. Textures created from files never use a palette
//   format (the files' palettes are not kept): P8 and A8P8 requests become
//   A8R8G8B8, or X8R8G8B8 when every pixel is opaque.
// - Saving: BMP, TGA, PNG and JPG from any surface format (JPG without alpha);
//   DDS in the layout of DdsFile.h, palette formats written as A8R8G8B8.
#pragma once

#include <cstdint>
#include <vector>

#include "D3D9.h"
#include "D3DXImageValues.h"
#include "D3DXMath.h"

// D3DFORMAT's "take the format of the file".
#define D3DFMT_FROM_FILE ((D3DFORMAT)0xFFFFFFFD)

struct D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

// Fill callbacks: the texel centre and size in texture coordinates (for cube
// maps the direction of the texel centre); the result's x, y, z, w become red,
// green, blue and alpha, clamped to 0..1.
typedef void (*LPD3DXFILL2D)(D3DXVECTOR4* out, const D3DXVECTOR2* texCoord, const D3DXVECTOR2* texelSize, void* data);
typedef void (*LPD3DXFILL3D)(D3DXVECTOR4* out, const D3DXVECTOR3* texCoord, const D3DXVECTOR3* texelSize, void* data);

HRESULT D3DXGetImageInfoFromFileA(const char* srcFile, D3DXIMAGE_INFO* srcInfo);
HRESULT D3DXGetImageInfoFromFileInMemory(const void* srcData, UINT srcDataSize, D3DXIMAGE_INFO* srcInfo);

HRESULT D3DXLoadSurfaceFromFileA(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                                 const char* srcFile, const RECT* srcRect, DWORD filter, D3DCOLOR colorKey,
                                 D3DXIMAGE_INFO* srcInfo);
HRESULT D3DXLoadSurfaceFromFileInMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
                                        const RECT* destRect, const void* srcData, UINT srcDataSize,
                                        const RECT* srcRect, DWORD filter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo);
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
                                   const RECT* destRect, IDirect3DSurface9* srcSurface, const PALETTEENTRY* srcPalette,
                                   const RECT* srcRect, DWORD filter, D3DCOLOR colorKey);
HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette, const RECT* destRect,
                                  const void* srcMemory, D3DFORMAT srcFormat, UINT srcPitch,
                                  const PALETTEENTRY* srcPalette, const RECT* srcRect, DWORD filter, D3DCOLOR colorKey);

HRESULT D3DXSaveSurfaceToFileA(const char* destFile, D3DXIMAGE_FILEFORMAT destFormat, IDirect3DSurface9* srcSurface,
                               const PALETTEENTRY* srcPalette, const RECT* srcRect);
HRESULT D3DXSaveTextureToFileA(const char* destFile, D3DXIMAGE_FILEFORMAT destFormat, IDirect3DBaseTexture9* srcTexture,
                               const PALETTEENTRY* srcPalette);

namespace vxd3dx {

// The bytes the DDS saves above would write to the file, into out.
HRESULT SaveSurfaceAsDds(IDirect3DSurface9* surface, const PALETTEENTRY* palette, const RECT* rect,
                         std::vector<uint8_t>& out);
HRESULT SaveTextureAsDds(IDirect3DBaseTexture9* texture, const PALETTEENTRY* palette, std::vector<uint8_t>& out);

}  // namespace vxd3dx

// Levels 0 or D3DX_DEFAULT make the whole chain; a width, height or size of 0
// or D3DX_DEFAULT is 256. Formats the device does not offer for the use are
// replaced by the nearest it does (A8R8G8B8 or X8R8G8B8 by alpha).
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture);
HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT size, UINT mipLevels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** cubeTexture);
HRESULT D3DXCreateVolumeTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT depth, UINT mipLevels,
                                DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** volumeTexture);

// Width and height D3DX_DEFAULT, 0, D3DX_DEFAULT_NONPOW2 or D3DX_FROM_FILE
// take the file's; levels D3DX_FROM_FILE the file's, 0 or D3DX_DEFAULT the
// whole chain; format D3DFMT_UNKNOWN or D3DFMT_FROM_FILE the file's. Level 0
// is loaded with filter; a DDS file's stored levels fill the texture levels
// of the same size, the others are made from the level above with mipFilter
// (D3DX_FILTER_NONE leaves them as created).
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* srcFile, IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* srcFile, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                     IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* srcData, UINT srcDataSize, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                            PALETTEENTRY* palette, IDirect3DTexture9** texture);

HRESULT D3DXFillTexture(IDirect3DTexture9* texture, LPD3DXFILL2D function, void* data);
HRESULT D3DXFillCubeTexture(IDirect3DCubeTexture9* texture, LPD3DXFILL3D function, void* data);

// Remakes every level below srcLevel (D3DX_DEFAULT: 0) from the one above it.
HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* texture, const PALETTEENTRY* palette, UINT srcLevel, DWORD filter);
