// The implicit swap chain: back buffers, presenting to the render window and
// the front-buffer copy that GetFrontBufferData reads.
#include <algorithm>
#include <cstring>

#include "D3D9CallLog.h"
#include "D3D9Device.h"
#include "D3D9Formats.h"
#include "D3D9Pixels.h"
#include "D3D9Window.h"

namespace vxd3d9 {

SwapChain::SwapChain(Device* device)
    : ComObject<IDirect3DSwapChain9>(ObjectKind::SwapChain, "IDirect3DSwapChain9"), mDevice(device) {
    mDevice->Hold();
    SetParent(mDevice);
}

SwapChain::~SwapChain() {
    ReleaseBuffers();
    mDevice->Unhold();
}

void* SwapChain::FindInterface(REFIID riid) {
    return IsEqualIID(riid, IID_IDirect3DSwapChain9) ? static_cast<IDirect3DSwapChain9*>(this) : nullptr;
}

void SwapChain::Configure(const D3DPRESENT_PARAMETERS& pp) {
    ReleaseBuffers();
    mParams = pp;
    for (UINT i = 0; i < pp.BackBufferCount; ++i) {
        SurfaceParams sp;
        sp.format = pp.BackBufferFormat;
        sp.usage = D3DUSAGE_RENDERTARGET;
        sp.width = pp.BackBufferWidth;
        sp.height = pp.BackBufferHeight;
        sp.multiSample = pp.MultiSampleType;
        sp.multiSampleQuality = pp.MultiSampleQuality;
        sp.lockable = (pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
        sp.role = SurfaceRole::BackBuffer;
        sp.implicit = true;
        Surface* s = new Surface(mDevice, sp);
        s->SetOwner(static_cast<IDirect3DSwapChain9*>(this), nullptr);
        s->Hold();
        mBackBuffers.push_back(s);
    }
}

void SwapChain::ReleaseBuffers() {
    std::vector<Surface*> buffers;
    buffers.swap(mBackBuffers);
    for (Surface* s : buffers) {
        // A buffer the caller still holds outlives the chain: cut its link.
        s->SetOwner(nullptr, nullptr);
        s->Unhold();
    }
}

bool SwapChain::BuffersReferenced() {
    for (Surface* s : mBackBuffers)
        if (s->PublicCount() > 0) return true;
    return false;
}

HRESULT SwapChain::GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBufferSurface) {
    if (!backBufferSurface) return D3DERR_INVALIDCALL;
    *backBufferSurface = nullptr;
    if (type != D3DBACKBUFFER_TYPE_MONO || backBuffer >= mBackBuffers.size()) return D3DERR_INVALIDCALL;
    mBackBuffers[backBuffer]->AddRef();
    *backBufferSurface = mBackBuffers[backBuffer];
    return D3D_OK;
}

HRESULT SwapChain::GetRasterStatus(D3DRASTER_STATUS* rasterStatus) {
    if (!rasterStatus) return D3DERR_INVALIDCALL;
    *rasterStatus = D3DRASTER_STATUS{TRUE, 0};
    return D3D_OK;
}

HRESULT SwapChain::GetDisplayMode(D3DDISPLAYMODE* mode) {
    if (!mode) return D3DERR_INVALIDCALL;
    const AdapterProfile& a = mDevice->Adapter();
    if (mParams.Windowed) {
        *mode = a.desktop;
        return D3D_OK;
    }
    D3DFORMAT display = mParams.BackBufferFormat == D3DFMT_A8R8G8B8   ? D3DFMT_X8R8G8B8
                        : mParams.BackBufferFormat == D3DFMT_A1R5G5B5 ? D3DFMT_X1R5G5B5
                                                                      : mParams.BackBufferFormat;
    UINT refresh = mParams.FullScreen_RefreshRateInHz;
    if (refresh == 0) {
        for (const D3DDISPLAYMODE& m : a.modes)
            if (m.Format == display && m.Width == mParams.BackBufferWidth && m.Height == mParams.BackBufferHeight) {
                refresh = m.RefreshRate;
                break;
            }
    }
    *mode = D3DDISPLAYMODE{mParams.BackBufferWidth, mParams.BackBufferHeight, refresh, display};
    return D3D_OK;
}

HRESULT SwapChain::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    mDevice->AddRef();
    *device = mDevice;
    return D3D_OK;
}

HRESULT SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* presentationParameters) {
    if (!presentationParameters) return D3DERR_INVALIDCALL;
    *presentationParameters = mParams;
    return D3D_OK;
}

HRESULT SwapChain::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                           const RGNDATA* dirtyRegion, DWORD flags) {
    VX_D3D9_CALL("IDirect3DSwapChain9::Present", sourceRect, destRect, destWindowOverride, dirtyRegion, flags);
    if (mDevice->IsLost()) return c.Return(D3DERR_DEVICELOST);
    if (mDevice->InScene()) return c.Return(D3DERR_INVALIDCALL);
    return c.Return(PresentFrame(sourceRect, destRect, destWindowOverride));
}

HRESULT SwapChain::PresentFrame(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride) {
    mDevice->FinishDraws();
    // Partial presents need a copying swap chain, as in Direct3D 9.
    if ((sourceRect || destRect) && (mParams.SwapEffect != D3DSWAPEFFECT_COPY || !mParams.Windowed))
        return D3DERR_INVALIDCALL;
    if (mBackBuffers.empty()) return D3DERR_INVALIDCALL;
    const Surface& back = *mBackBuffers[0];
    if (sourceRect && !SurfaceRectFits(*sourceRect, back)) return D3DERR_INVALIDCALL;

    const UINT w = back.Width(), h = back.Height();
    const UINT bytes = BytesPerPixel(back.Format());
    const bool gamma = !mParams.Windowed;
    const D3DGAMMARAMP& ramp = mDevice->Gamma();
    mFront.width = w;
    mFront.height = h;
    mFront.pixels.resize(size_t(w) * h);  // every pixel is written below
    // The usual 32-bit back buffers are copied a row at a time; the pixel
    // reader's per-pixel format look-up would cost a quarter of a frame.
    const bool plain32 = back.Format() == D3DFMT_X8R8G8B8 || back.Format() == D3DFMT_A8R8G8B8;
    mDevice->ShareRows(0, LONG(h), w, [&](LONG top, LONG bottom) {
        for (UINT y = UINT(top); y < UINT(bottom); ++y) {
            const BYTE* row = back.Bits() + size_t(y) * back.Pitch();
            D3DCOLOR* out = mFront.pixels.data() + size_t(y) * w;
            if (plain32 && !gamma) {
                std::memcpy(out, row, size_t(w) * 4);
                for (UINT x = 0; x < w; ++x) out[x] |= 0xFF000000u;
                continue;
            }
            for (UINT x = 0; x < w; ++x) {
                D3DCOLOR colour;
                if (plain32)
                    std::memcpy(&colour, row + size_t(x) * 4, 4);
                else
                    colour = ReadPixel(back.Format(), row + size_t(x) * bytes);
                colour |= 0xFF000000u;
                if (gamma)
                    colour = D3DCOLOR_ARGB(0xFF, ramp.red[(colour >> 16) & 0xFF] >> 8,
                                           ramp.green[(colour >> 8) & 0xFF] >> 8, ramp.blue[colour & 0xFF] >> 8);
                out[x] = colour;
            }
        }
    });
    HWND window = destWindowOverride      ? destWindowOverride
                  : mParams.hDeviceWindow ? mParams.hDeviceWindow
                                          : mDevice->FocusWindow();
    mFront.window = window;
    ++mFront.presentCount;
    // The window's copy in bands on the rasterizer's threads, as the front
    // buffer's above.
    const auto bands = [&](int top, int bottom, const std::function<void(int, int)>& copy) {
        mDevice->ShareRows(LONG(top), LONG(bottom), w, [&](LONG from, LONG to) { copy(int(from), int(to)); });
    };
    if (WindowExists(window))
        ShowOnWindow(window, mFront.pixels.data(), int(w), int(h), int(w * 4), sourceRect, destRect, bands);
    return D3D_OK;
}

HRESULT SwapChain::GetFrontBufferData(IDirect3DSurface9* destSurface) {
    VX_D3D9_CALL("IDirect3DSwapChain9::GetFrontBufferData", destSurface);
    if (mDevice->IsLost()) return c.Return(D3DERR_DEVICELOST);
    return c.Return(CopyFrontBuffer(destSurface));
}

HRESULT SwapChain::CopyFrontBuffer(IDirect3DSurface9* destSurface) {
    mDevice->FinishDraws();
    Surface* dst = AsSurface(destSurface);
    D3DDISPLAYMODE mode{};
    GetDisplayMode(&mode);
    if (!dst || dst->OwnerDevice() != mDevice || dst->Desc().Pool != D3DPOOL_SYSTEMMEM ||
        dst->Format() != D3DFMT_A8R8G8B8 || dst->Width() != mode.Width || dst->Height() != mode.Height ||
        dst->IsLocked())
        return D3DERR_INVALIDCALL;

    // The screen: black, with the last picture where it was shown (the
    // window's client area when windowed, scaled to it).
    LONG left = 0, top = 0;
    UINT shownW = mFront.width, shownH = mFront.height;
    if (mParams.Windowed && mFront.window) {
        POINT origin{0, 0};
        if (WindowClientOrigin(mFront.window, origin)) {
            left = origin.x;
            top = origin.y;
        }
        UINT cw = 0, ch = 0;
        if (WindowClientSize(mFront.window, cw, ch) && cw && ch) {
            shownW = cw;
            shownH = ch;
        }
    }
    for (UINT y = 0; y < dst->Height(); ++y) {
        BYTE* row = dst->Bits() + size_t(y) * dst->Pitch();
        for (UINT x = 0; x < dst->Width(); ++x) {
            DWORD colour = 0xFF000000u;
            LONG fx = LONG(x) - left, fy = LONG(y) - top;
            if (fx >= 0 && fy >= 0 && UINT(fx) < shownW && UINT(fy) < shownH && !mFront.pixels.empty()) {
                UINT sx = UINT(uint64_t(fx) * mFront.width / shownW);
                UINT sy = UINT(uint64_t(fy) * mFront.height / shownH);
                colour = mFront.pixels[size_t(sy) * mFront.width + sx];
            }
            std::memcpy(row + size_t(x) * 4, &colour, 4);
        }
    }
    return D3D_OK;
}

}  // namespace vxd3d9
