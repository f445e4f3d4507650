// The one test device: a factory and (on request) a device on the test
// window for each test, with the check that every object the test made is
// gone at its end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "D3D9.h"
#include "D3D9TestHooks.h"
#include "TestWindow.h"

namespace vxtest {

inline constexpr UINT kWidth = 320;
inline constexpr UINT kHeight = 240;

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = OpenTestWindow("Render", WS_POPUP, 40, 30, int(kWidth), int(kHeight));
        ASSERT_NE(window, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
    }

    void TearDown() override {
        if (device) { EXPECT_EQ(device->Release(), 0u); }
        device = nullptr;
        if (d3d) { EXPECT_EQ(d3d->Release(), 0u); }
        d3d = nullptr;
        EXPECT_EQ(vxd3d9::LiveObjectCount(), 0) << "an object of the test was not released";
        CloseTestWindows();
    }

    // Windowed parameters on the test window; zero sizes take its client size.
    D3DPRESENT_PARAMETERS Windowed(UINT width = 0, UINT height = 0, D3DFORMAT format = D3DFMT_UNKNOWN) {
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = format;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window;
        pp.Windowed = TRUE;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return pp;
    }

    D3DPRESENT_PARAMETERS FullScreen(UINT width, UINT height, D3DFORMAT format) {
        D3DPRESENT_PARAMETERS pp = Windowed(width, height, format);
        pp.Windowed = FALSE;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        return pp;
    }

    HRESULT MakeDevice(D3DPRESENT_PARAMETERS pp, DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING) {
        return d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, flags, &pp, &device);
    }

    void MakeWindowedDevice() {
        ASSERT_EQ(MakeDevice(Windowed()), D3D_OK);
        ASSERT_NE(device, nullptr);
    }

    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
};

// The interleaved 64-byte layout the engine's meshes use: position, normal,
// two colours, four texture coordinate pairs.
inline constexpr D3DVERTEXELEMENT9 kMeshElements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                                      {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                                      {0, 24, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                                      {0, 28, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1},
                                                      {0, 32, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                                      {0, 40, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 1},
                                                      {0, 48, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 2},
                                                      {0, 56, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 3},
                                                      D3DDECL_END()};

// One vertex of that layout.
struct MeshVertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD color0, color1;
    float uv[4][2];
};
static_assert(sizeof(MeshVertex) == 64);

// The 88-byte bump vertex (PSHADEBUMPDECL): tangent and binormal after the two colours.
struct BumpVertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD color0, color1;
    float tx, ty, tz;
    float bx, by, bz;
    float uv[4][2];
};
static_assert(sizeof(BumpVertex) == 88);

// Reads the A8R8G8B8 pixel (x, y) of a locked surface.
inline DWORD PixelAt(const D3DLOCKED_RECT& lr, int x, int y) {
    DWORD v;
    std::memcpy(&v, static_cast<const BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, 4);
    return v;
}

// The A8R8G8B8 back buffer's pixels (w x h, row by row), copied out
// through a system-memory surface; zeros where the copy fails.
inline std::vector<DWORD> BackBufferPixels(IDirect3DDevice9* device, int w, int h) {
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    std::vector<DWORD> pixels(size_t(w) * size_t(h), 0);
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    EXPECT_EQ(device->CreateOffscreenPlainSurface(UINT(w), UINT(h), D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    if (back && copy && device->GetRenderTargetData(back, copy) == D3D_OK) {
        D3DLOCKED_RECT lr{};
        if (copy->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) pixels[size_t(y) * size_t(w) + size_t(x)] = PixelAt(lr, x, y);
            copy->UnlockRect();
        }
    }
    if (copy) copy->Release();
    if (back) back->Release();
    return pixels;
}

inline void FillSurface32(IDirect3DSurface9* s, DWORD colour) {
    D3DSURFACE_DESC d{};
    s->GetDesc(&d);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < d.Height; ++y)
        for (UINT x = 0; x < d.Width; ++x) std::memcpy(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 4, &colour, 4);
    ASSERT_EQ(s->UnlockRect(), D3D_OK);
}

}  // namespace vxtest
