/*
 * Implements the device's lifetime, its loss and reset cycle, memory accounting and swap-chain
 * calls, plus the hooks tests use to reach into a device. A device is constructed, then given its
 * swap chain and depth buffer by Initialize; when the caller's last reference goes,
 * LastPublicReleased strips it, and the destructor lets go of the factory. Reset repeats the
 * stripping and rebuilding on a live device. Draws may be held back by the rasterizer along with
 * the objects they use, so code that counts memory or tears down state calls FinishDraws first.
 * Most calls for a swap chain forward to the one implicit chain, index 0.
 */
#include "D3D9Device.h"

#include <algorithm>
#include <cstring>

#include "D3D9CallLog.h"
#include "D3D9Window.h"

namespace vxd3d9 {

namespace {

// A function-local static is set up on first use, so code running during static initialization in
// another source file can already call this.
RasterBackend*& DefaultRasterizerSlot() {
    static RasterBackend* rasterizer = nullptr;
    return rasterizer;
}

}  // namespace

// Affects devices constructed afterwards; an existing device keeps the pointer it copied in its
// constructor until SetRasterizer changes it.
void SetDefaultRasterizer(RasterBackend* rasterizer) {
    DefaultRasterizerSlot() = rasterizer;
}

RasterBackend* DefaultRasterizer() {
    return DefaultRasterizerSlot();
}

void Device::ShareRows(LONG top, LONG bottom, UINT rowPixels, const std::function<void(LONG, LONG)>& fill) const {
    // Without a rasterizer the whole range is filled in one call on the calling thread, and an
    // empty range such as [5, 5) makes no call. With one, the range is passed on as it is, empty
    // or not.
    if (mRasterizer)
        mRasterizer->ShareRows(top, bottom, rowPixels, fill);
    else if (top < bottom)
        fill(top, bottom);
}

// The dynamic_cast gives null for an interface pointer of another class, which lets the test hooks
// below ignore such devices.
Device* AsDevice(IDirect3DDevice9* device) {
    return device ? dynamic_cast<Device*>(device) : nullptr;
}

// The adapter index must be valid by now, because the profile pointer is dereferenced without a
// check. The profile is copied, so changing caps.DeviceType below stays private to this device.
Device::Device(Direct3D9* factory, UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags)
    : ComObject<IDirect3DDevice9>(ObjectKind::Device, "IDirect3DDevice9"),
      mFactory(factory),
      mAdapterIndex(adapter),
      mAdapter(*factory->Adapter(adapter)),
      mRasterizer(DefaultRasterizer()) {
    mFactory->Hold();
    SetParent(mFactory);
    mCreation = D3DDEVICE_CREATION_PARAMETERS{adapter, deviceType, focusWindow, behaviorFlags};
    mAdapter.caps.DeviceType = deviceType;
    mBudget = mAdapter.textureMemoryBytes;
    for (UINT i = 0; i < 256; ++i) {
        // Multiplying by 257 spreads 0..255 evenly over the full 16 bits: 1 gives 257, 128 gives
        // 32896 and 255 gives 65535.
        WORD v = WORD(i * 257);  // the identity ramp
        mGamma.red[i] = mGamma.green[i] = mGamma.blue[i] = v;
    }
    StartPublic();
}

Device::~Device() {
    mFactory->Unhold();
}

// The cast matters because the result travels as void*: it has to be the address of the interface
// part of the object.
void* Device::FindInterface(REFIID riid) {
    return IsEqualIID(riid, IID_IDirect3DDevice9) ? static_cast<IDirect3DDevice9*>(this) : nullptr;
}

HRESULT Device::Initialize(const D3DPRESENT_PARAMETERS& pp) {
    mSwapChain = new SwapChain(this);
    mSwapChain->Hold();
    mSwapChain->Configure(pp);
    CreateAutoDepthStencil(pp);
    // Software processing starts on only if the device was created with that flag; a mixed-mode
    // device starts with FALSE.
    mState.softwareVertexProcessing = (mCreation.BehaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;
    SetDefaultState();
    return D3D_OK;
}

void Device::CreateAutoDepthStencil(const D3DPRESENT_PARAMETERS& pp) {
    if (!pp.EnableAutoDepthStencil) return;
    SurfaceParams sp;
    // Size and multisampling follow the back buffer, since Direct3D 9 needs a depth buffer to be
    // compatible with the target it is used with.
    sp.format = pp.AutoDepthStencilFormat;
    sp.usage = D3DUSAGE_DEPTHSTENCIL;
    sp.width = pp.BackBufferWidth;
    sp.height = pp.BackBufferHeight;
    sp.multiSample = pp.MultiSampleType;
    sp.multiSampleQuality = pp.MultiSampleQuality;
    sp.role = SurfaceRole::DepthStencil;
    sp.implicit = true;
    mAutoDepthStencil = new Surface(this, sp);
    mAutoDepthStencil->Hold();
}

void Device::ReleaseAutoDepthStencil() {
    Surface* ds = mAutoDepthStencil;
    // The field is cleared before the hold is dropped, so nothing that runs during Unhold can find
    // the old surface through the device.
    mAutoDepthStencil = nullptr;
    if (ds) ds->Unhold();
}

void Device::LastPublicReleased() {
    // The caller is done with the device: drop everything it holds so that
    // objects the caller still owns are the only things keeping it.
    FinishDraws();
    UnbindAll();
    ReleaseAutoDepthStencil();
    if (mSwapChain) {
        SwapChain* chain = mSwapChain;
        mSwapChain = nullptr;
        // The buffers are released explicitly because the chain itself may live on after this
        // Unhold if something else still holds it.
        chain->ReleaseBuffers();
        chain->Unhold();
    }
}

void Device::UnbindAll() {
    // Textures name the template argument so that the TextureBase version is used. The other calls
    // cast nullptr instead, because T cannot be deduced from a bare nullptr.
    for (TextureBase*& t : mState.textures) Rebind<TextureBase>(t, nullptr);
    for (StreamBinding& s : mState.streams) {
        // The buffer has to be unheld before the binding is overwritten, or its pointer would be
        // lost with the hold still counted.
        Rebind(s.buffer, static_cast<VertexBuffer*>(nullptr));
        s = StreamBinding{};
    }
    Rebind(mState.indices, static_cast<IndexBuffer*>(nullptr));
    Rebind(mState.declaration, static_cast<VertexDeclaration*>(nullptr));
    Rebind(mState.vertexShader, static_cast<VertexShader*>(nullptr));
    Rebind(mState.pixelShader, static_cast<PixelShader*>(nullptr));
    for (Surface*& rt : mState.renderTargets) Rebind(rt, static_cast<Surface*>(nullptr));
    Rebind(mState.depthStencil, static_cast<Surface*>(nullptr));
}

bool Device::IsWindowed() const {
    return mSwapChain && mSwapChain->Parameters().Windowed;
}

// ---- Budget and loss ------------------------------------------------------------------

bool Device::FitsBudget(size_t bytes) const {
    if (mDefaultPoolBytes + bytes <= mBudget) return true;
    // Objects that only held-back draws keep go once those are drawn.
    FinishDraws();
    // The total is read again because finishing draws can lower it. With a budget of 100, 90 in
    // use and 20 wanted, the first test fails; if the draws free 30, 60 + 20 fits.
    return mDefaultPoolBytes + bytes <= mBudget;
}

void Device::AddDefaultPool(size_t bytes) {
    mDefaultPoolBytes += bytes;
    ++mDefaultPoolObjects;
}

void Device::RemoveDefaultPool(size_t bytes) {
    // The clamp keeps the unsigned total from wrapping: taking 50 from 30 leaves 0.
    mDefaultPoolBytes -= std::min<uint64_t>(bytes, mDefaultPoolBytes);
    if (mDefaultPoolObjects > 0) --mDefaultPoolObjects;
}

void Device::Lose(int lostPolls) {
    mLoss = Loss::Lost;
    mLostPolls = lostPolls < 0 ? 0 : lostPolls;
}

void Device::RegisterQuery(Query* query) {
    mQueries.push_back(query);
}

void Device::UnregisterQuery(Query* query) {
    // Removing a query that is not in the list does nothing.
    mQueries.erase(std::remove(mQueries.begin(), mQueries.end(), query), mQueries.end());
}

void Device::AddOcclusionSamples(DWORD samples) {
    // Each registered query gets the full number, so two overlapping queries both gain 100 from a
    // draw that passes 100 samples.
    for (Query* q : mQueries) q->AddSamples(samples);
}

// ---- Device-wide calls ------------------------------------------------------------------

HRESULT Device::TestCooperativeLevel() {
    VX_D3D9_CALL("IDirect3DDevice9::TestCooperativeLevel");
    switch (mLoss) {
        case Loss::None: return c.Return(D3D_OK);
        case Loss::Lost:
            // After Lose(2) the first two polls return D3DERR_DEVICELOST, and the third moves to
            // NotReset. After Lose(0) the first poll already reports D3DERR_DEVICENOTRESET.
            if (mLostPolls > 0) {
                --mLostPolls;
                return c.Return(D3DERR_DEVICELOST);
            }
            mLoss = Loss::NotReset;
            return c.Return(D3DERR_DEVICENOTRESET);
        case Loss::NotReset: break;
    }
    return c.Return(D3DERR_DEVICENOTRESET);
}

UINT Device::GetAvailableTextureMem() {
    Call c("IDirect3DDevice9::GetAvailableTextureMem");
    FinishDraws();
    // The comparison guards the subtraction, because SetBudget can put the budget below what is in
    // use. The result is then capped to 32 bits: 6 GiB free is reported as 4294967295.
    uint64_t left = mBudget > mDefaultPoolBytes ? mBudget - mDefaultPoolBytes : 0;
    return UINT(std::min<uint64_t>(left, 0xFFFFFFFFu));
}

HRESULT Device::EvictManagedResources() {
    // Managed resources live in system memory here: nothing to evict.
    VX_D3D9_CALL("IDirect3DDevice9::EvictManagedResources");
    return c.Return(D3D_OK);
}

HRESULT Device::GetDirect3D(IDirect3D9** d3d9) {
    VX_D3D9_CALL("IDirect3DDevice9::GetDirect3D", d3d9);
    if (!d3d9) return c.Return(D3DERR_INVALIDCALL);
    mFactory->AddRef();
    *d3d9 = mFactory;
    return c.Return(D3D_OK);
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
    VX_D3D9_CALL("IDirect3DDevice9::GetDeviceCaps", caps);
    if (!caps) return c.Return(D3DERR_INVALIDCALL);
    *caps = mAdapter.caps;
    return c.Return(D3D_OK);
}

HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
    VX_D3D9_CALL("IDirect3DDevice9::GetDisplayMode", swapChain, mode);
    if (swapChain != 0 || !mode || !mSwapChain) return c.Return(D3DERR_INVALIDCALL);
    return c.Return(mSwapChain->GetDisplayMode(mode));
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) {
    VX_D3D9_CALL("IDirect3DDevice9::GetCreationParameters", parameters);
    if (!parameters) return c.Return(D3DERR_INVALIDCALL);
    *parameters = mCreation;
    return c.Return(D3D_OK);
}

HRESULT Device::SetCursorProperties(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9* cursorBitmap) {
    VX_D3D9_CALL("IDirect3DDevice9::SetCursorProperties", xHotSpot, yHotSpot, cursorBitmap);
    // The bitmap and hot spot are only checked, not stored. The hot spot must lie inside the
    // bitmap, so 31 is the largest x for a width of 32.
    Surface* s = AsSurface(cursorBitmap);
    if (!s || s->Format() != D3DFMT_A8R8G8B8 || xHotSpot >= s->Width() || yHotSpot >= s->Height())
        return c.Return(D3DERR_INVALIDCALL);
    return c.Return(D3D_OK);
}

void Device::SetCursorPosition(int x, int y, DWORD flags) {
    Call c("IDirect3DDevice9::SetCursorPosition", x, y, flags);
}

BOOL Device::ShowCursor(BOOL show) {
    Call c("IDirect3DDevice9::ShowCursor", show);
    BOOL previous = mCursorShown;
    mCursorShown = show ? TRUE : FALSE;
    return previous;
}

HRESULT Device::GetSwapChain(UINT swapChain, IDirect3DSwapChain9** swapChainOut) {
    VX_D3D9_CALL("IDirect3DDevice9::GetSwapChain", swapChain, swapChainOut);
    if (!swapChainOut) return c.Return(D3DERR_INVALIDCALL);
    *swapChainOut = nullptr;
    if (swapChain != 0 || !mSwapChain) return c.Return(D3DERR_INVALIDCALL);
    mSwapChain->AddRef();
    *swapChainOut = mSwapChain;
    return c.Return(D3D_OK);
}

UINT Device::GetNumberOfSwapChains() {
    Call c("IDirect3DDevice9::GetNumberOfSwapChains");
    return mSwapChain ? 1 : 0;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* presentationParameters) {
    VX_D3D9_CALL("IDirect3DDevice9::Reset", presentationParameters);
    if (!presentationParameters || !mSwapChain) return c.Return(D3DERR_INVALIDCALL);
    // The application has to poll TestCooperativeLevel until the state reaches NotReset before a
    // reset is tried. This return comes before any state is touched, so bindings survive it.
    if (mLoss == Loss::Lost) return c.Return(D3DERR_DEVICELOST);
    // Held-back draws can keep default-pool objects alive, and those would be counted against the
    // reset below.
    FinishDraws();

    // Bindings go first: an object the caller released but left bound is
    // freed here and does not block the reset.
    mInScene = false;
    UnbindAll();
    D3DPRESENT_PARAMETERS pp = *presentationParameters;
    HRESULT hr = ValidatePresentParameters(mAdapter, mCreation.hFocusWindow, pp);
    // The back-buffer count is written back even when the reset fails; the other filled-in
    // parameters are copied back only on success.
    presentationParameters->BackBufferCount = pp.BackBufferCount;
    // Measured after UnbindAll, so the device's own bindings have already been dropped.
    bool implicitHeld = mSwapChain->BuffersReferenced() || (mAutoDepthStencil && mAutoDepthStencil->PublicCount());
    if (SUCCEEDED(hr) && (mDefaultPoolObjects > 0 || implicitHeld)) hr = D3DERR_INVALIDCALL;
    if (FAILED(hr)) {
        // A failed reset leaves the device waiting for a good one.
        mLoss = Loss::NotReset;
        SetDefaultState();
        return c.Return(hr);
    }

    ReleaseAutoDepthStencil();
    mSwapChain->ReleaseBuffers();
    mSwapChain->Configure(pp);
    CreateAutoDepthStencil(pp);
    mState.lights.clear();
    mPalettes.clear();
    SetDefaultState();
    mFrameDraws.clear();
    mLoss = Loss::None;
    *presentationParameters = pp;
    return c.Return(D3D_OK);
}

HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                        const RGNDATA* dirtyRegion) {
    VX_D3D9_CALL("IDirect3DDevice9::Present", sourceRect, destRect, destWindowOverride, dirtyRegion);
    // NotReset is reported as D3DERR_DEVICELOST here too; only TestCooperativeLevel tells the two
    // states apart.
    if (mLoss != Loss::None) return c.Return(D3DERR_DEVICELOST);
    if (mInScene || !mSwapChain) return c.Return(D3DERR_INVALIDCALL);
    HRESULT hr = mSwapChain->PresentFrame(sourceRect, destRect, destWindowOverride);
    // A failed present keeps the recorded draws, so they stay readable through FrameDraws.
    if (SUCCEEDED(hr)) mFrameDraws.clear();
    return c.Return(hr);
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                              IDirect3DSurface9** backBufferSurface) {
    // Cleared ahead of the checks, so the early return below leaves the caller with null and not a
    // stale pointer.
    if (backBufferSurface) *backBufferSurface = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::GetBackBuffer", swapChain, backBuffer, type, backBufferSurface);
    if (swapChain != 0 || !mSwapChain) return c.Return(D3DERR_INVALIDCALL);
    return c.Return(mSwapChain->GetBackBuffer(backBuffer, type, backBufferSurface));
}

HRESULT Device::GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* rasterStatus) {
    VX_D3D9_CALL("IDirect3DDevice9::GetRasterStatus", swapChain, rasterStatus);
    if (swapChain != 0 || !mSwapChain) return c.Return(D3DERR_INVALIDCALL);
    return c.Return(mSwapChain->GetRasterStatus(rasterStatus));
}

void Device::SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) {
    Call c("IDirect3DDevice9::SetGammaRamp", swapChain, flags, ramp);
    // Kept in windowed mode too, where the picture shown ignores it.
    if (swapChain == 0 && ramp) mGamma = *ramp;
}

void Device::GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) {
    Call c("IDirect3DDevice9::GetGammaRamp", swapChain, ramp);
    if (swapChain == 0 && ramp) *ramp = mGamma;
}

const std::vector<PALETTEENTRY>& Device::Palette(UINT number) const {
    // One shared empty vector stands in for a palette number past the end, so a reference can be
    // returned in that case as well.
    static const std::vector<PALETTEENTRY> none;
    return number < mPalettes.size() ? mPalettes[number] : none;
}

// ---- Test hooks reaching into a device -------------------------------------------------------

void LoseDevice(IDirect3DDevice9* device, int lostPolls) {
    if (Device* d = AsDevice(device)) d->Lose(lostPolls);
}

void SetTextureMemoryBudget(IDirect3DDevice9* device, uint64_t bytes) {
    if (Device* d = AsDevice(device)) d->SetBudget(bytes);
}

uint64_t DefaultPoolBytes(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    return d ? d->DefaultPoolBytes() : 0;
}

PresentedFrame LastPresentedFrame(IDirect3DDevice9* device) {
    Device* d = AsDevice(device);
    // HasSwapChain is tested first because ImplicitSwapChain dereferences the pointer. The frame
    // is returned by value, so it stays valid after later presents.
    return d && d->HasSwapChain() ? d->ImplicitSwapChain().Front() : PresentedFrame{};
}

// Undoes the hooks that take no device. Loss and budget belong to a single device and are not
// touched here.
void ResetTestHooks() {
    SetCallLogging(false);
    ClearCallLog();
    ClearInjectedFailures();
    SetQueryNotReadyPolls(0);
    ResetActiveProfile();
}

}  // namespace vxd3d9
