// Moving A8R8G8B8 images in and out of device surfaces, and whole files in
// and out of memory: the pieces every D3DX image function shares.
#pragma once

#include "ArgbImage.h"
#include "D3D9.h"
#include "PixelConversion.h"

#include <cstdint>
#include <vector>

namespace vxd3dx {

// Holds one reference to a device object and drops it at the end of scope.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p_) p_->Release();
    }
    T** Out() { return &p_; }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

HRESULT ToHResult(Status status);

// The rectangle, or the whole surface for null; false when it is empty or
// reaches outside.
bool ResolveRect(const RECT* rect, UINT width, UINT height, RECT& out);

// The surface's description and the rectangle (null: all of it);
// D3DERR_INVALIDCALL for a bad rectangle or a format without colour.
HRESULT DescribeRect(IDirect3DSurface9* surface, const RECT* rect, D3DSURFACE_DESC& desc, RECT& out);

// Reads a rectangle of a surface (null: all of it). Surfaces that cannot be
// locked (render targets in video memory) are read through a system-memory
// copy.
HRESULT ReadSurface(IDirect3DSurface9* surface, const PALETTEENTRY* palette, const RECT* rect, ArgbImage& out);

// Writes the image into a rectangle of the surface of exactly its size (null:
// all of it). Parts of DXT blocks outside the rectangle keep their pixels.
// Surfaces that cannot be locked are written through a system-memory copy.
HRESULT WriteSurface(IDirect3DSurface9* surface, const PALETTEENTRY* palette, const RECT* rect, const ArgbImage& image);

// Copies pixels stored in the surface's own format and size into it as they
// are (no conversion, so DXT blocks stay bit for bit).
HRESULT CopyStoredPixels(IDirect3DSurface9* surface, const ConstPixelRect& src);

// The common tail of the surface loads: cut the source rectangle, key, size
// to the destination rectangle with the filter and write.
HRESULT LoadImageIntoSurface(IDirect3DSurface9* dest, const PALETTEENTRY* destPalette, const RECT* destRect,
                             const ArgbImage& src, const RECT* srcRect, DWORD filter, D3DCOLOR colorKey);

// Faces (1, or 6 for a cube texture) and levels of a 2-D or cube texture;
// false for any other resource.
bool TextureShape(IDirect3DBaseTexture9* texture, UINT& faces, UINT& levels);
// One level of one face (faces in Direct3D order) with a reference.
HRESULT GetLevelSurface(IDirect3DBaseTexture9* texture, UINT face, UINT level, ComRef<IDirect3DSurface9>& out);

// Whole files by engine-style names. ReadWholeFile: D3DERR_NOTFOUND when the
// file is missing, D3DXERR_INVALIDDATA when it is empty or too large to be an
// image.
HRESULT ReadWholeFile(const char* name, std::vector<uint8_t>& out);
HRESULT WriteWholeFile(const char* name, const std::vector<uint8_t>& bytes);

}  // namespace vxd3dx
