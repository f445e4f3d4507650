// Filling textures from callbacks and remaking their MIP levels.
#include "D3DXImageShared.h"
#include "ImageResample.h"

#include <cmath>

using namespace vxd3dx;

namespace {

uint32_t ToByte(float v) {
    // Written as a negated comparison because every comparison with NaN is false; v <= 0 would let
    // NaN through to the integer conversion.
    if (!(v > 0))  // also NaN
        return 0;
    // Values from 1 up are cut to 255, and the rest are rounded to the nearest step: 0.5 gives
    // 128.
    return v >= 1 ? 255 : uint32_t(v * 255.0f + 0.5f);
}

uint32_t ToArgb(const D3DXVECTOR4& c) {
    // The callback's vector holds red, green, blue, alpha in x, y, z, w, while MakeArgb takes
    // alpha first.
    return MakeArgb(ToByte(c.w), ToByte(c.x), ToByte(c.y), ToByte(c.z));
}

// Direction of the point (s, t) in -1..1 of a cube face, Direct3D's layout.
D3DXVECTOR3 CubeDirection(UINT face, float s, float t) {
    // Faces run +X, -X, +Y, -Y, +Z, -Z. The result is not normalised: the face's own axis is
    // exactly 1 or -1 and the other two hold s and t.
    switch (face) {
        case 0: return {1, -t, -s};
        case 1: return {-1, -t, s};
        case 2: return {s, 1, t};
        case 3: return {s, -1, -t};
        case 4: return {s, -t, 1};
        default: return {-s, -t, -1};
    }
}

// Runs fill on each level of each face: (face, width, height, image to fill).
template <class Fill>
HRESULT FillLevels(IDirect3DBaseTexture9* texture, Fill fill) {
    UINT faces, levels;
    if (!TextureShape(texture, faces, levels)) return D3DERR_INVALIDCALL;
    for (UINT f = 0; f < faces; ++f) {
        for (UINT i = 0; i < levels; ++i) {
            ComRef<IDirect3DSurface9> surface;
            HRESULT hr = GetLevelSurface(texture, f, i, surface);
            if (FAILED(hr)) return hr;
            D3DSURFACE_DESC d;
            hr = surface->GetDesc(&d);
            if (FAILED(hr)) return hr;
            // A new image of the level's own size, so fill reads width and height from it and must
            // set every pixel.
            ArgbImage image(d.Width, d.Height);
            fill(f, image);
            // Levels are written one by one, so an error here leaves the earlier ones already
            // filled.
            hr = WriteSurface(surface.Get(), nullptr, nullptr, image);
            if (FAILED(hr)) return hr;
        }
    }
    return D3D_OK;
}

}  // namespace

HRESULT D3DXFillTexture(IDirect3DTexture9* texture, LPD3DXFILL2D function, void* data) {
    if (!texture || !function) return D3DERR_INVALIDCALL;
    return FillLevels(texture, [&](UINT, ArgbImage& image) {
        const D3DXVECTOR2 size(1.0f / float(image.width), 1.0f / float(image.height));
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                // The callback gets the texel's centre in 0..1: in a level 4 wide, x = 0 gives
                // 0.125 and x = 3 gives 0.875.
                const D3DXVECTOR2 at((float(x) + 0.5f) * size.x, (float(y) + 0.5f) * size.y);
                D3DXVECTOR4 out;
                function(&out, &at, &size, data);
                image.At(x, y) = ToArgb(out);
            }
        }
    });
}

HRESULT D3DXFillCubeTexture(IDirect3DCubeTexture9* texture, LPD3DXFILL3D function, void* data) {
    if (!texture || !function) return D3DERR_INVALIDCALL;
    return FillLevels(texture, [&](UINT face, ArgbImage& image) {
        const float du = 1.0f / float(image.width), dv = 1.0f / float(image.height);
        // A face spans -1..1, two units, so a texel is 2 / width wide. At width 4 the centres run
        // from -0.75 to 0.75.
        const D3DXVECTOR3 size(2 * du, 2 * dv, 0);
        for (uint32_t y = 0; y < image.height; ++y) {
            for (uint32_t x = 0; x < image.width; ++x) {
                const D3DXVECTOR3 dir =
                    CubeDirection(face, 2 * (float(x) + 0.5f) * du - 1, 2 * (float(y) + 0.5f) * dv - 1);
                D3DXVECTOR4 out;
                function(&out, &dir, &size, data);
                image.At(x, y) = ToArgb(out);
            }
        }
    });
}

// Remakes every level below srcLevel on each face and leaves srcLevel itself alone. If srcLevel is
// the last level, nothing is written and the call succeeds.
HRESULT D3DXFilterTexture(IDirect3DBaseTexture9* texture, const PALETTEENTRY* palette, UINT srcLevel, DWORD filter) {
    UINT faces, levels;
    if (!TextureShape(texture, faces, levels)) return D3DERR_INVALIDCALL;
    // D3DX_DEFAULT is the largest UINT, so it must become 0 before the range check below.
    if (srcLevel == D3DX_DEFAULT) srcLevel = 0;
    if (filter == D3DX_DEFAULT) filter = D3DX_FILTER_BOX;
    if (srcLevel >= levels || !IsValidFilter(filter)) return D3DERR_INVALIDCALL;
    for (UINT f = 0; f < faces; ++f) {
        ComRef<IDirect3DSurface9> source;
        HRESULT hr = GetLevelSurface(texture, f, srcLevel, source);
        ArgbImage image;
        // palette serves both ways: it decodes the source here and is passed on when the levels
        // are written.
        if (SUCCEEDED(hr)) hr = ReadSurface(source.Get(), palette, nullptr, image);
        if (FAILED(hr)) return hr;
        // Each level from the unquantised one above, so errors do not pile up.
        for (UINT i = srcLevel + 1; i < levels; ++i) {
            ComRef<IDirect3DSurface9> level;
            hr = GetLevelSurface(texture, f, i, level);
            D3DSURFACE_DESC d;
            if (SUCCEEDED(hr)) hr = level->GetDesc(&d);
            if (FAILED(hr)) return hr;
            // image is replaced by its smaller version, which then serves as the source of the
            // next level.
            image = Resample(image, d.Width, d.Height, filter);
            hr = WriteSurface(level.Get(), palette, nullptr, image);
            if (FAILED(hr)) return hr;
        }
    }
    return D3D_OK;
}
