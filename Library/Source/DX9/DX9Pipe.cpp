/*
 * Keeps the renderer's Direct3D object, its list of adapters, its shader level and a few recorded
 * settings. Init makes the Direct3D object, which EnumerateVideoDrivers needs to probe each
 * adapter and keep a record of the usable ones. DecideShaderLevel turns the device's shader
 * versions, cut down by the limit flags from SetShaderLevelLimit, into three codes that
 * GetShaderLevelCodes hands out. Shutdown, a repeated Init and the destructor all let the device
 * go before the Direct3D object. The small setters near the end only store values and make no
 * device call.
 */
#include "DX9Pipe.h"

#include <cstdio>
#include <cstring>

#include "PipeState.h"
#include "Timer.h"

namespace {

// A value that is never a device object, so that the first shader set
// always reaches the device.
template <class T>
T* NeverBound() {
    // Null would not do as the marker, because null is itself a real binding in Direct3D 9 (no
    // shader, fixed function). The pointer is only for comparing and must never be dereferenced or
    // released.
    return reinterpret_cast<T*>(uintptr_t(0x7FFFFFFF));
}

// Direct3D version words: the high half tells vertex (FFFE) from pixel (FFFF) shaders, the low
// half holds major and minor, so 0x0101 is 1.1. Within one kind a plain unsigned comparison
// therefore orders the versions.
constexpr DWORD kVS11 = 0xFFFE0101u;
constexpr DWORD kVS20 = 0xFFFE0200u;
constexpr DWORD kPS11 = 0xFFFF0101u;
constexpr DWORD kPS20 = 0xFFFF0200u;

}  // namespace

DX9Pipe* CurrentDX9Pipe = nullptr;

DX9Pipe::DX9Pipe() {
    mBoundVertexShader = NeverBound<IDirect3DVertexShader9>();
    mBoundPixelShader = NeverBound<IDirect3DPixelShader9>();
    mPools[POOL_DYNAMIC_VERTEX].defaultSize = 2048;
    mTextureMemoryThreshold = 0x418000;
    mTextureFactor = 0xFFFFFFFFu;
    mClipping = true;
    mCullMode = D3DCULL_CCW;
    mAnisotropy = 0;
    mTexturesMadeResident = 0;
    mStripsCopied = 0;
    mBarPosition[0] = 0.004f;
    mBarPosition[1] = 0.005f;
    // The view belongs to the scene layer above: made through its hook.
    if (TheSceneHooks.createGlobalView) TheSceneHooks.createGlobalView(&mShadowAmbientView, "SHADOWAMBIENT", 0);
    if (!mGammaTimer) mGammaTimer = CreateTimer(TIMER_PERFCOUNTER);
}

DX9Pipe::~DX9Pipe() {
    DestroyTimer(mGammaTimer);
    mGammaTimer = nullptr;
    // A pipe deleted without Shutdown still lets go of its device objects.
    if (mDevice) ReleaseDevice(nullptr);
    // Shutdown leaves this pointer null, so a pipe that was shut down first does not release the
    // object twice.
    if (mD3D) {
        mD3D->Release();
        mD3D = nullptr;
    }
    // Engine shutdown may already have emptied the view lists and deleted
    // the view; the service then leaves the old pointer alone.
    if (TheSceneHooks.destroyGlobalView && mShadowAmbientView) TheSceneHooks.destroyGlobalView(mShadowAmbientView);
    mShadowAmbientView = nullptr;
}

// Takes over the record: one the list refuses is deleted here, so a caller must not use its
// pointer after the call without knowing that it was kept.
void DX9Pipe::AddVideoDriver(VideoDriver* record) {
    if (record && !mVideoDrivers.Add(record, true)) delete record;
}

void DX9Pipe::RemoveVideoDriver(VideoDriver* record) {
    mVideoDrivers.Remove(record, true);
}

// May be called again on a live pipe: the old device and Direct3D object are released first, then
// a new object is made. No device exists afterwards until a display mode is set.
int32_t DX9Pipe::Init() {
    if (mD3D) {
        // The device goes with what it made for the engine (the screen's
        // depth buffer, the default buffers), which would keep it alive.
        if (mDevice) {
            ReleaseDevice(nullptr);
            mPresentParams = {};
        }
        mD3D->Release();
        mD3D = nullptr;
    }
    mD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!mD3D) {
        ReportError(VX_FAIL, "Error creating the Direct3D9 object");
        return VX_FAIL;
    }
    mFogEnabled = 0;
    // Unknown means not chosen yet; formats picked for an earlier device must not carry over to
    // the next.
    mTargetFormat16 = mTargetFormat32 = D3DFMT_UNKNOWN;
    mTextureFormat32 = mTextureFormat32Alpha = mTextureFormat16Alpha = D3DFMT_UNKNOWN;
    return VX_OK;
}

int32_t DX9Pipe::Shutdown() {
    DeleteDebugFont();
    // A device still running (no release of all resources, or a mode set
    // that failed after creating it) goes before the object that made it.
    if (mDevice) ReleaseDevice(nullptr);
    if (mD3D) {
        // Release returns the count of references left, not a status, so the last result here is 0
        // when nothing else holds the object.
        mLastResult = HRESULT(mD3D->Release());
        mD3D = nullptr;
    }
    return VX_OK;
}

void DX9Pipe::DisableFog() {
    mFogEnabled = 0;
}

// Needs a live mD3D. FALSE asks about full-screen use, and an adapter that accepts no pair yields
// 0, which makes the enumeration pass over it.
uint32_t DX9Pipe::CheckFormatPairs(uint32_t adapter) {
    static const struct {
        uint32_t bit;
        D3DFORMAT adapterFormat, backBufferFormat;
    } kPairs[] = {
        {FSF_R5G6B5, D3DFMT_R5G6B5, D3DFMT_R5G6B5},       {FSF_X1R5G5B5_A, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5},
        {FSF_X1R5G5B5, D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5}, {FSF_R8G8B8, D3DFMT_R8G8B8, D3DFMT_R8G8B8},
        {FSF_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8}, {FSF_X8R8G8B8_A, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
    };
    uint32_t bits = 0;
    for (const auto& pair : kPairs) {
        mLastResult = mD3D->CheckDeviceType(adapter, D3DDEVTYPE_HAL, pair.adapterFormat, pair.backBufferFormat, FALSE);
        if (SUCCEEDED(mLastResult)) bits |= pair.bit;
    }
    return bits;
}

void DX9Pipe::EnumerateVideoDrivers(uint32_t) {
    if (!mD3D) return;
    // One record per adapter, however often the adapters are listed.
    while (VideoDriver* old = mVideoDrivers.First()) mVideoDrivers.Remove(old, true);
    const UINT count = mD3D->GetAdapterCount();
    for (UINT adapter = 0; adapter < count; ++adapter) {
        const uint32_t formats = CheckFormatPairs(adapter);
        // A skipped adapter leaves no gap in the list, so a list index is not an adapter number.
        // If adapter 0 is refused and adapter 1 accepted, adapter 1 sits at index 0, and
        // record->adapter keeps the 1 that Direct3D calls need.
        if (!formats) continue;
        VideoDriver* record = new (std::nothrow) VideoDriver;
        if (!record) return;
        D3DCAPS9 caps = {};
        mLastResult = mD3D->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps);
        if (SUCCEEDED(mLastResult)) {
            record->maxTextureWidth = int32_t(caps.MaxTextureWidth);
            record->maxTextureHeight = int32_t(caps.MaxTextureHeight);
            // Both sides must exceed 512: a limit of 2048 by 512 drops the adapter. When the caps
            // query itself fails, this test is skipped and the record stays.
            if (caps.MaxTextureWidth <= 512 || caps.MaxTextureHeight <= 512) {
                delete record;
                continue;
            }
        }
        D3DADAPTER_IDENTIFIER9 id = {};
        mLastResult = mD3D->GetAdapterIdentifier(adapter, 0, &id);
        record->formatFlags = formats;
        record->adapter = adapter;
        if (SUCCEEDED(mLastResult)) {
            record->deviceIdentifier = id.DeviceIdentifier;
            record->driverVersion = id.DriverVersion;
            // Ends the text inside its array whatever the driver wrote, before it is copied as a
            // string.
            id.Description[sizeof id.Description - 1] = '\0';
            CopyString(record->description, id.Description, VideoDriver::kMaxDescription);
        }
        record->reserved = 0;
        AddVideoDriver(record);
    }
}

// A negative argument leaves that limit as it was; zero is stored like any other value.
void DX9Pipe::SetModeLimits(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight) {
    if (minWidth >= 0) mMinWidth = minWidth;
    if (minHeight >= 0) mMinHeight = minHeight;
    if (maxWidth >= 0) mMaxWidth = maxWidth;
    if (maxHeight >= 0) mMaxHeight = maxHeight;
}

// Each version is first graded alone, then lowered by the limit flags, and the pair must match a
// known level. Versions 1.1 and 1.1 give SLC_LEVEL1; vertex 2.0 with pixel 1.1 matches nothing and
// fails, unless PIPEF_LIMIT_L1 lowers the vertex side to 1.1 as well.
int32_t DX9Pipe::DecideShaderLevel(uint32_t, uint32_t vs, uint32_t ps) {
    int32_t vertex = vs >= kVS20 ? SLC_VS_20 : vs >= kVS11 ? SLC_VS_11 : SLC_VS_NONE;
    int32_t pixel = SLC_PS_NONE;
    if (ps >= kPS20) {
        pixel = SLC_PS_20;
        if (vertex == SLC_VS_NONE) {
            // Pixel shader 2.0 hardware without vertex shaders runs them in
            // software.
            vertex = SLC_VS_20_SOFTWARE;
            SetFlags(PIPEF_SOFTWAREVP);
        }
    } else if (ps >= kPS11) {
        pixel = SLC_PS_1X;
    }

    // Only one limit applies, the strictest flag being tested first. The lowering compares codes,
    // so it relies on the SLC values rising with capability.
    if (TestFlags(Flags(), PIPEF_LIMIT_FIXED)) {
        vertex = SLC_VS_NONE;
        pixel = SLC_PS_NONE;
    } else if (TestFlags(Flags(), PIPEF_LIMIT_L1)) {
        if (vertex > SLC_VS_11) vertex = SLC_VS_11;
        if (pixel > SLC_PS_1X) pixel = SLC_PS_1X;
    } else if (TestFlags(Flags(), PIPEF_LIMIT_L2)) {
        if (vertex > SLC_VS_20) vertex = SLC_VS_20;
        if (pixel > SLC_PS_20) pixel = SLC_PS_20;
    }

    // Zero stands for "no match" below, so no SLC_LEVEL code may be zero.
    int32_t combined = 0;
    if (vertex == SLC_VS_NONE && pixel == SLC_PS_NONE)
        combined = SLC_LEVEL0;
    else if (vertex == SLC_VS_11 && pixel == SLC_PS_1X)
        combined = SLC_LEVEL1;
    else if (vertex == SLC_VS_20 && pixel == SLC_PS_20)
        combined = SLC_LEVEL2;
    else if (vertex == SLC_VS_20_SOFTWARE && pixel == SLC_PS_20)
        combined = SLC_LEVEL2_SOFTWARE;
    else if (vertex == SLC_VS_20 && pixel == SLC_PS_NONE) {
        // Vertex shaders 2.0 without pixel shaders are given up and the card is run as fixed
        // function.
        vertex = SLC_VS_NONE;
        combined = SLC_LEVEL0;
    }
    // Stored before the failure test, so these two codes change even when the call fails.
    mVertexShaderCode = vertex;
    mPixelShaderCode = pixel;
    if (!combined) {
        // The combined code stays as it was.
        ReportError(VX_FAIL, "Programmable shader support at some whack level I can't handle.");
        return VX_FAIL;
    }
    mShaderCode = combined;
    // Tests the version the device reported, not the limited code: a 2.0 card held to fixed
    // function does not get the software flag here.
    if (combined == SLC_LEVEL0 && vs < kVS11) SetFlags(PIPEF_SOFTWAREVP);
    return VX_OK;
}

// Hands out the pipe's own record, so writing through the pointer changes it directly.
GraphicsPipe::ViewportRect* DX9Pipe::GetViewportRect() {
    return &mViewportRect;
}

void DX9Pipe::SetViewportRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height, float minZ, float maxZ) {
    mViewportRect = {x, y, width, height, minZ, maxZ};
}

Surface* DX9Pipe::GetRenderTarget() {
    return mRenderTarget;
}
void DX9Pipe::SetRenderTargetSurface(Surface* surface) {
    mRenderTarget = surface;
    // Clears the face left by an earlier cube target, so it is not taken to belong to this
    // surface.
    mRenderTargetFace = -1;
}
IDirect3DDevice9* DX9Pipe::GetD3DDevice() {
    return mDevice;
}
void DX9Pipe::SetTextureMemoryThreshold(uint32_t bytes) {
    mTextureMemoryThreshold = int32_t(bytes);
}

void DX9Pipe::SetTextureMemoryDisplay(bool show, bool asBar) {
    mShowTextureMemory = show;
    mTextureMemoryAsBar = asBar;
}

int32_t DX9Pipe::GetVideoDriverCount() {
    return mVideoDrivers.Num();
}

// The first record is the current one; nothing ever chooses another.
int32_t DX9Pipe::GetCurrentVideoDriverIndex() {
    return mVideoDrivers.Num() > 0 ? 0 : -1;
}

VideoDriver* DX9Pipe::GetVideoDriver(int32_t index) {
    return mVideoDrivers.GetAtOrNull(index);
}

// Writes 36 characters without braces, so the buffer needs 37 bytes for the full text; a smaller
// one gets a cut but terminated string. A null GUID gives an empty string.
void DX9Pipe::FormatGUID(const GUID* guid, char* text, size_t size) {
    if (!text || size == 0) return;
    if (!guid) {
        text[0] = '\0';
        return;
    }
    snprintf(text, size, "%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X", unsigned(guid->Data1),
             unsigned(guid->Data2), unsigned(guid->Data3), guid->Data4[0], guid->Data4[1], guid->Data4[2],
             guid->Data4[3], guid->Data4[4], guid->Data4[5], guid->Data4[6], guid->Data4[7]);
}

uint32_t DX9Pipe::GetColorWriteMask() {
    return mColorWriteMask;
}

void DX9Pipe::GetShaderLevelCodes(int32_t* vertexCode, int32_t* pixelCode, int32_t* combinedCode) {
    if (vertexCode) *vertexCode = mVertexShaderCode;
    if (pixelCode) *pixelCode = mPixelShaderCode;
    if (combinedCode) *combinedCode = mShaderCode;
}

// The new limit replaces the old one, and 0 lifts it. Bits outside PIPEF_LIMITS are masked off so
// they cannot switch other pipe flags. The stored shader codes change only at the next
// DecideShaderLevel.
void DX9Pipe::SetShaderLevelLimit(uint32_t limit) {
    ClearFlags(PIPEF_LIMITS);
    SetFlags(limit & PIPEF_LIMITS);
}
