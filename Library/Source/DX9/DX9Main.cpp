// Device creation, display modes and reset of the Direct3D 9 renderer.
//
//   Screen surfaces   the back buffer and depth buffer the engine's screen surface carries
//   Display modes     multisample probes, mode enumeration
//   Device choices    formats, multisampling, capabilities
//   Device            mode set, device set-up, release
#include <cstring>
#include <initializer_list>

#include "DX9Pipe.h"
#include "DisplayDriver.h"
#include "PipeState.h"
#include "Surface.h"

namespace {

constexpr DWORD kSlowVendor = 0x104A;  // its adapters list no mode above 1024 x 768
// Compared with the whole adapter description in SetDisplayMode, so it has to match exactly,
// including case.
constexpr const char* kPerfHud = "NVIDIA NVPerfHUD";

// The formats the multisample probes try, in order.
constexpr D3DFORMAT kProbeFormats[] = {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};

// The FsaaFlags bit of n samples: 0x1 for 2, 0x4 for 3, 0x2 for 4, then
// 1 << (n - 2).
uint32_t FsaaBitOfSamples(int32_t n) {
    // Three and four are listed by hand because the shift would swap their bits: 1 << 1 is 0x2 and
    // 1 << 2 is 0x4. From five on the shift holds, so 5 gives 0x8 and 16 gives 0x4000. Below 2 the
    // shift count would be negative, so callers must start at 2.
    switch (n) {
        case 2: return FSAA_2;
        case 3: return FSAA_3;
        case 4: return FSAA_4;
        default: return 1u << (n - 2);
    }
}

// ---- Screen surfaces ----
// The screen surface carries the back buffer and the screen depth surface
// the depth buffer attached to it: attaching records the device surfaces
// (without a reference of their own), detaching clears them so that nothing
// points at a released device.
void AttachBackBuffer(IDirect3DSurface9* backBuffer, UINT width, UINT height, PixelFormatCode format) {
    if (!ScreenSurface) return;
    ScreenSurface->SetDeviceSurface(backBuffer, VIDEOSURFACE);
    ScreenSurface->SetSize(int32_t(width), int32_t(height));
    // VIDEOSURFACE marks that a device surface is present, so it is set along with the pointer.
    // DetachScreenSurfaces takes back both.
    ScreenSurface->SetFlags(VIDEOSURFACE | SURF_RENDERTARGET | SURF_BACKBUFFER);
    ScreenSurface->SetFormatCode(format);
}
// The screen surface's depth buffer, recorded in the screen depth surface.
IDirect3DSurface9* ScreenDepthBuffer() {
    // This reads what CreateZBuffer attached to the screen surface, so it must run after it. With
    // no depth surface the result is null, and that null is recorded in the second screen surface
    // as well.
    Surface* depth = ScreenSurface ? ScreenSurface->GetDepthSurface() : nullptr;
    IDirect3DSurface9* buffer = depth ? depth->GetDeviceSurface(VIDEOSURFACE) : nullptr;
    if (SecondScreenSurface) SecondScreenSurface->SetDeviceSurface(buffer, VIDEOSURFACE);
    return buffer;
}
void DetachScreenSurfaces() {
    // The kind bit goes with the pointer: a surface that claims a device
    // surface it no longer has would send later fills and blits to nothing.
    for (Surface* screen : {ScreenSurface, SecondScreenSurface}) {
        if (!screen) continue;
        screen->SetDeviceSurface(nullptr, VIDEOSURFACE);
        screen->ClearFlags(VIDEOSURFACE);
    }
}

}  // namespace

// ---- Display modes ----
void DX9Pipe::ProbeMultisample(uint32_t adapter, DisplayDriver* driver, int32_t samples, uint32_t fsaaBit,
                               int32_t* maskableModes) {
    // The count is raised first and taken back only when no format accepts the sample count. The
    // net effect is one more for each supported count, however many formats would have passed.
    ++*maskableModes;
    for (D3DFORMAT format : kProbeFormats) {
        mLastResult = mD3D->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, format, FALSE,
                                                       D3DMULTISAMPLE_TYPE(samples), nullptr);
        if (SUCCEEDED(mLastResult)) {
            // One accepted format is enough to offer the mode. ChooseMultisample asks again with
            // the real back buffer format before it uses it.
            driver->SetFSAAModes(fsaaBit);
            return;
        }
    }
    --*maskableModes;
}

int32_t DX9Pipe::EnumerateDisplayModes(DisplayDriver* driver, uint32_t) {
    if (!mD3D || !driver) return VX_FAIL;
    const uint32_t adapter = uint32_t(driver->GetAdapter());

    D3DADAPTER_IDENTIFIER9 id = {};
    mLastResult = mD3D->GetAdapterIdentifier(adapter, 0, &id);
    // The limits have to be in place before the mode loop below, which drops modes outside them.
    if (SUCCEEDED(mLastResult) && id.VendorId == kSlowVendor) SetModeLimits(-1, -1, 1024, 768);

    // These format bits are what ChooseFormats later reads from the driver to pick a back buffer.
    driver->SetCapsFlags(CheckFormatPairs(adapter));

    D3DCAPS9 caps = {};
    mLastResult = mD3D->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps);
    if (FAILED(mLastResult)) return VX_FAIL;
    const struct {
        bool on;
        uint32_t bit;
    } capBits[] = {
        {(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0, DDC_HWTRANSFORM},
        {(caps.DevCaps & D3DDEVCAPS_PUREDEVICE) != 0, DDC_PUREDEVICE},
        {(caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION) != 0, DDC_HWRASTERIZATION},
        {(caps.PresentationIntervals & D3DPRESENT_INTERVAL_ONE) != 0, DDC_INTERVALONE},
    };
    // Bits are cleared as well as set, so enumerating the same driver again leaves no stale
    // capability behind.
    for (const auto& c : capBits) {
        if (c.on)
            driver->SetCapsFlags(c.bit);
        else
            driver->ClearCapsFlags(c.bit);
    }

    // Non-maskable multisampling: one bit per quality level, up to 8.
    mModeCounter = 0;
    bool haveQualities = false;
    for (D3DFORMAT format : kProbeFormats) {
        DWORD levels = 0;
        mLastResult = mD3D->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, format, FALSE,
                                                       D3DMULTISAMPLE_NONMASKABLE, &levels);
        if (SUCCEEDED(mLastResult)) {
            // The first format that supports quality levels decides their number; later formats
            // are not asked.
            mModeCounter = int32_t(levels);
            haveQualities = true;
            break;
        }
    }
    // Level q sets the bit FSAA_QUALITY0 << q, so 3 levels set the bits for qualities 0, 1 and 2.
    if (haveQualities && mModeCounter >= 1 && mModeCounter <= 8)
        for (int32_t q = 0; q < mModeCounter; ++q) driver->SetFSAAModes(FSAA_QUALITY0 << q);

    // Maskable multisampling: 2 to 16 samples.
    int32_t maskableModes = 0;
    // Seventeen would be past the last sample count Direct3D 9 defines, so the loop stops at 16.
    for (int32_t n = 2; n <= 16; ++n) ProbeMultisample(adapter, driver, n, FsaaBitOfSamples(n), &maskableModes);

    // A driver offers one kind of multisampling only.
    if (mModeCounter > maskableModes)
        driver->ClearFSAAModes(FSAA_MASKABLE);
    else
        driver->ClearFSAAModes(FSAA_NONMASKABLE);

    driver->SetVideoMemory(0);
    // The texture memory can only be asked of a live device, so it stays 0 until SetupHWDevice
    // fills it in.
    driver->SetTextureMemory(0);

    D3DDISPLAYMODE desktop = {};
    mLastResult = mD3D->GetAdapterDisplayMode(adapter, &desktop);
    if (FAILED(mLastResult)) {
        ReportError(VX_FAIL, "Could not get desktop display mode");
        return VX_FAIL;
    }

    static const D3DFORMAT kModeFormats[] = {D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
    for (D3DFORMAT format : kModeFormats) {
        const UINT count = mD3D->GetAdapterModeCount(adapter, format);
        for (UINT i = 0; i < count; ++i) {
            D3DDISPLAYMODE mode = {};
            mLastResult = mD3D->EnumAdapterModes(adapter, format, i, &mode);
            if (FAILED(mLastResult)) continue;
            // A mode can serve in a window only if the device can render its format while the
            // desktop stays in its own, so the test pairs the two formats.
            const bool windowed =
                SUCCEEDED(mD3D->CheckDeviceType(adapter, D3DDEVTYPE_HAL, desktop.Format, mode.Format, TRUE));
            // 32-bit modes of either format carry the code of A8R8G8B8.
            int32_t bits = 0;
            // The defaults cover a format the conversion does not know: bits left at 0 make the
            // mode drop out at the test below.
            PixelFormatCode code = PFC_NONE;
            D3DToPixelFormat(mode.Format == D3DFMT_X8R8G8B8 ? D3DFMT_A8R8G8B8 : mode.Format, &bits, &code);
            if (bits < 16) continue;
            if (mode.Width < uint32_t(mMinWidth) || mode.Width > uint32_t(mMaxWidth) ||
                mode.Height < uint32_t(mMinHeight) || mode.Height > uint32_t(mMaxHeight))
                continue;
            if (driver->AddMode(int32_t(mode.Width), int32_t(mode.Height), code, int32_t(mode.RefreshRate)) == VX_OK &&
                windowed)
                driver->GetCurrentMode()->SetFlags(DMF_WINDOWED);
        }
    }

    if (driver->GetModeCount(0) == 0) {
        ReportError(VX_FAIL, "No video modes found for this driver");
        return VX_FAIL;
    }
    return VX_OK;
}

// ---- Device choices ----
void DX9Pipe::ChooseFormats(uint32_t adapter, const DisplayDriver* driver, int32_t bits) {
    const uint32_t caps = driver->GetCaps();
    D3DFORMAT& backBuffer = mPresentParams.BackBufferFormat;
    // In both depths a back buffer with alpha is preferred to one without. If the driver offers
    // none of the listed formats, the format converted from the caller's request stays in place.
    if (bits == 16) {
        mAdapterFormat = D3DFMT_R5G6B5;
        if (caps & FSF_X1R5G5B5_A)
            backBuffer = D3DFMT_A1R5G5B5;
        else if (caps & FSF_X1R5G5B5)
            backBuffer = D3DFMT_X1R5G5B5;
        else if (caps & FSF_R5G6B5)
            backBuffer = D3DFMT_R5G6B5;
    } else if (bits == 24 || bits == 32) {
        mAdapterFormat = D3DFMT_X8R8G8B8;
        if (caps & FSF_X8R8G8B8_A)
            backBuffer = D3DFMT_A8R8G8B8;
        else if (caps & FSF_X8R8G8B8)
            backBuffer = D3DFMT_X8R8G8B8;
        else if (caps & FSF_R8G8B8)
            backBuffer = D3DFMT_R8G8B8;
    }

    // The test is made against mAdapterFormat, so the depth branch above has to choose that first.
    auto accepts = [&](DWORD usage, D3DFORMAT format) {
        mLastResult = mD3D->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, mAdapterFormat, usage, D3DRTYPE_TEXTURE, format);
        return SUCCEEDED(mLastResult);
    };
    // The first accepted format of a list, else the fallback.
    auto first = [&](DWORD usage, std::initializer_list<D3DFORMAT> formats, D3DFORMAT fallback) {
        for (D3DFORMAT format : formats)
            if (accepts(usage, format)) return format;
        return fallback;
    };
    // List order is order of preference. A 16-bit target falls to a 32-bit format before it gives
    // up alpha, and R5G6B5 is used even if no format was accepted.
    mTargetFormat16 =
        first(D3DUSAGE_RENDERTARGET, {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5}, D3DFMT_R5G6B5);
    mTargetFormat32 = first(D3DUSAGE_RENDERTARGET, {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}, D3DFMT_A8R8G8B8);
    // The fallback for these three is the member itself, so a refusal leaves the earlier format
    // unchanged.
    mTextureFormat16Alpha = first(0, {D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5}, mTextureFormat16Alpha);
    mTextureFormat32Alpha = first(0, {D3DFMT_A8R8G8B8}, mTextureFormat32Alpha);
    mTextureFormat32 = first(0, {D3DFMT_X8R8G8B8}, mTextureFormat32);
}

void DX9Pipe::ChooseMultisample(uint32_t adapter, const DisplayDriver* driver, uint32_t requested) {
    // Starting from no multisampling means that each early return below leaves a valid choice.
    mPresentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
    mPresentParams.MultiSampleQuality = 0;
    // A kind is used only if it is both requested and offered. Since enumeration clears one kind
    // from the driver, a request for the other ends with no multisampling.
    const uint32_t offered = driver->GetFSAAModes();
    if ((requested & FSAA_NONMASKABLE) && (offered & FSAA_NONMASKABLE)) {
        DWORD levels = 0;
        // The question is about the back buffer's format, so ChooseFormats has to run before this
        // method.
        mLastResult = mD3D->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, mPresentParams.BackBufferFormat, FALSE,
                                                       D3DMULTISAMPLE_NONMASKABLE, &levels);
        if (FAILED(mLastResult)) return;
        // Quality levels above 4 are not honoured.
        for (uint32_t k = 0; k <= 4; ++k) {
            // The lowest requested level the device has is taken. With levels 1 and 3 requested
            // and 3 levels available, k = 1 is chosen; with only level 3 requested, 3 < 3 fails
            // and multisampling stays off.
            if ((requested & (FSAA_QUALITY0 << k)) && k < levels) {
                mPresentParams.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
                mPresentParams.MultiSampleQuality = k;
                return;
            }
        }
        return;
    }
    if ((requested & FSAA_MASKABLE) && (offered & FSAA_MASKABLE)) {
        static const struct {
            uint32_t bit;
            int32_t samples;
        } kHonoured[] = {{FSAA_2, 2}, {FSAA_3, 3}, {FSAA_4, 4}, {FSAA_6, 6}, {FSAA_16, 16}};
        // The lowest requested count in the table is the only one tried. A request for 4 and 6
        // samples tests 4, and if that is refused the result is no multisampling, not 6.
        for (const auto& choice : kHonoured) {
            if (!(requested & choice.bit)) continue;
            mLastResult = mD3D->CheckDeviceMultiSampleType(adapter, D3DDEVTYPE_HAL, mPresentParams.BackBufferFormat,
                                                           FALSE, D3DMULTISAMPLE_TYPE(choice.samples), nullptr);
            if (SUCCEEDED(mLastResult)) mPresentParams.MultiSampleType = D3DMULTISAMPLE_TYPE(choice.samples);
            return;  // no other count is tried
        }
    }
}

void DX9Pipe::TakeDeviceCaps(uint32_t adapter, const D3DCAPS9& caps) {
    const DWORD filter = caps.TextureFilterCaps;
    // The flags are only ever added here, so a capability the device lacks simply leaves its flag
    // as it was.
    if (filter & D3DPTFILTERCAPS_MIPFLINEAR) {
        SetFlags(PIPEF_LINEARMIP);
        mAnisotropy = 1;
    }
    if (filter & D3DPTFILTERCAPS_MINFANISOTROPIC) {
        SetFlags(PIPEF_ANISOMIN);
        mMaxAnisotropy = int32_t(caps.MaxAnisotropy);
    }
    if (filter & D3DPTFILTERCAPS_MAGFANISOTROPIC) {
        SetFlags(PIPEF_ANISOMAG);
        mMaxAnisotropy = int32_t(caps.MaxAnisotropy);
    }
    if (caps.RasterCaps & D3DPRASTERCAPS_DEPTHBIAS) SetFlags(PIPEF_DEPTHBIAS);
    if (caps.RasterCaps & D3DPRASTERCAPS_FOGTABLE) SetFlags(PIPEF_FOGTABLE);
    if (caps.RasterCaps & D3DPRASTERCAPS_FOGVERTEX) SetFlags(PIPEF_FOGVERTEX);
    if (caps.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3) SetFlags(PIPEF_DOT3);
    // Any one of the three operations is enough for this flag, while the cube map flag below needs
    // both of its capabilities.
    if (caps.TextureOpCaps & (D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 | D3DTEXOPCAPS_MODULATE2X))
        SetFlags(PIPEF_TEXOPS);
    if (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) SetFlags(PIPEF_MIPMAP);
    if (caps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP) SetFlags(PIPEF_MIPCUBEMAP);
    if (caps.TextureCaps & D3DPTEXTURECAPS_MIPVOLUMEMAP) SetFlags(PIPEF_MIPVOLUMEMAP);
    if ((caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP) && (caps.TextureCaps & D3DPTEXTURECAPS_PROJECTED))
        SetFlags(PIPEF_CUBEMAP);
    static const struct {
        D3DFORMAT format;
        uint32_t bit;
    } kCompressed[] = {{D3DFMT_DXT1, PIPEF_DXT1},
                       {D3DFMT_DXT2, PIPEF_DXT2},
                       {D3DFMT_DXT3, PIPEF_DXT3},
                       {D3DFMT_DXT4, PIPEF_DXT4},
                       {D3DFMT_DXT5, PIPEF_DXT5}};
    // Compressed formats are checked against mAdapterFormat, so this depends on ChooseFormats
    // having run for the same mode.
    for (const auto& c : kCompressed)
        if (SUCCEEDED(mD3D->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, mAdapterFormat, 0, D3DRTYPE_TEXTURE, c.format)))
            SetFlags(c.bit);
    // The per-stage state arrays hold eight stages; a device claiming more
    // must not index past them.
    mTextureStageCount = int32_t(caps.MaxSimultaneousTextures);
    if (mTextureStageCount > kNumSamplers) mTextureStageCount = kNumSamplers;
    mZEnable = D3DZB_TRUE;
    mStreamCount = 1;
}

// ---- Device ----
int32_t DX9Pipe::SetDisplayMode(DisplayDriver* driver, HWND window, int32_t width, int32_t height,
                                PixelFormatCode format, uint32_t windowMode, uint32_t fsaaFlags, int32_t refresh) {
    // The old device goes first, because everything below builds a new one and mDevice is
    // overwritten by CreateDevice.
    ReleaseDevice(window);
    if (!mD3D || !driver) return VX_FAIL;
    EnumerateVideoDrivers(windowMode);

    // Clearing the structure keeps nothing from the previous mode; fields not set below stay zero.
    mPresentParams = {};
    PixelFormatToD3D(&mPresentParams.BackBufferFormat, format, 0);
    int32_t bits = 0;
    // The bit depth is read back from the converted format, and it alone decides which branch
    // ChooseFormats takes.
    D3DToPixelFormat(mPresentParams.BackBufferFormat, &bits, nullptr);
    uint32_t adapter = uint32_t(driver->GetAdapter());
    ChooseFormats(adapter, driver, bits);
    ChooseMultisample(adapter, driver, fsaaFlags);

    mPresentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // Waiting for vertical sync applies to full screen only, and only if the driver reported the
    // interval during enumeration. Otherwise frames are presented at once.
    if (windowMode & WMF_FULLSCREEN) {
        mPresentParams.Windowed = FALSE;
        mPresentParams.PresentationInterval = (windowMode & WMF_VSYNC) && (driver->GetCaps() & DDC_INTERVALONE)
                                                  ? D3DPRESENT_INTERVAL_ONE
                                                  : D3DPRESENT_INTERVAL_IMMEDIATE;
        mPresentParams.FullScreen_RefreshRateInHz = UINT(refresh);
    } else {
        mPresentParams.Windowed = TRUE;
        mPresentParams.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        // Direct3D requires a refresh rate of 0 for a windowed device.
        mPresentParams.FullScreen_RefreshRateInHz = 0;
    }
    mPresentParams.BackBufferWidth = UINT(width);
    mPresentParams.BackBufferHeight = UINT(height);
    mPresentParams.BackBufferCount = 1;
    mPresentParams.hDeviceWindow = window;
    // Direct3D makes no depth buffer of its own here; SetupHWDevice creates and attaches one
    // through CreateZBuffer.
    mPresentParams.EnableAutoDepthStencil = FALSE;
    mPresentParams.AutoDepthStencilFormat = D3DFMT_D16;
    mPresentParams.Flags = 0;

    D3DCAPS9 caps = {};
    mLastResult = mD3D->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps);
    if (FAILED(mLastResult)) {
        ReportError(VX_FAIL, "Error getting object-level device caps");
        return VX_FAIL;
    }
    // The shader level has to be settled before the device is created, since mVertexShaderCode
    // decides the kind of vertex processing asked for just below.
    if (DecideShaderLevel(adapter, caps.VertexShaderVersion, caps.PixelShaderVersion) != VX_OK) return VX_FAIL;

    DWORD behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    // Vertex programs in software (code 4) need a device that can switch to
    // software processing: a hardware-only device could never run them.
    if (driver->GetCaps() & DDC_HWTRANSFORM)
        behaviour = mVertexShaderCode == SLC_VS_NONE || mVertexShaderCode == SLC_VS_20_SOFTWARE
                        ? D3DCREATE_MIXED_VERTEXPROCESSING
                        : D3DCREATE_HARDWARE_VERTEXPROCESSING;
    // Without this flag Direct3D 9 switches the calling thread's floating-point unit to single
    // precision, which would affect double arithmetic in the rest of the program.
    behaviour |= D3DCREATE_FPU_PRESERVE;
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    // The profiler shows up as an adapter of its own and is used through the reference device
    // type. If no adapter has its name, the driver's own adapter and the hardware type stay in
    // use.
    if (windowMode & WMF_PERFHUD) {
        const UINT count = mD3D->GetAdapterCount();
        for (UINT a = 0; a < count; ++a) {
            D3DADAPTER_IDENTIFIER9 id = {};
            if (FAILED(mD3D->GetAdapterIdentifier(a, 0, &id))) continue;
            // The description is a fixed-size array, so it is terminated by hand before strcmp
            // reads it.
            id.Description[sizeof id.Description - 1] = '\0';
            if (strcmp(id.Description, kPerfHud) == 0) {
                adapter = a;
                deviceType = D3DDEVTYPE_REF;
                behaviour &= ~DWORD(D3DCREATE_PUREDEVICE);
                break;
            }
        }
    }

    mLastResult = mD3D->CreateDevice(adapter, deviceType, window, behaviour, &mPresentParams, &mDevice);
    if (FAILED(mLastResult) || !mDevice) {
        // A failed creation leaves mDevice null, the state the other methods test for.
        mDevice = nullptr;
        ReportError(VX_FAIL, "Error creating Direct3D device");
        return VX_FAIL;
    }
    mDeviceLost = false;
    mDeviceWasReset = false;
    // SetupHWDevice takes its driver from this global, so it has to be set before the call.
    CurrentDisplayDriver = driver;
    if (SetupHWDevice() != VX_OK) return VX_FAIL;

    D3DCAPS9 deviceCaps = {};
    // The created device is asked again, because it may sit on a different adapter or be of a
    // different type from the one examined above.
    mLastResult = mDevice->GetDeviceCaps(&deviceCaps);
    if (SUCCEEDED(mLastResult)) TakeDeviceCaps(adapter, deviceCaps);

    // From here on a failure releases the device, so that no half-prepared renderer is left.
    // Shaders come before the default states.
    if (InitShaders() != VX_OK) {
        ReleaseDevice(window);
        return VX_FAIL;
    }
    if (SetDefaultStates() != VX_OK) {
        ReleaseDevice(window);
        return VX_FAIL;
    }
    // TakeDeviceCaps may have changed mAnisotropy, so the filter is set only after it.
    SetTextureFilter(mAnisotropy, -1);
    LayoutTextureMemoryBar();
    return VX_OK;
}

int32_t DX9Pipe::SetupHWDevice() {
    DisplayDriver* driver = CurrentDisplayDriver;
    if (!driver || !mDevice) {
        ReportError(VX_FAIL, "Invalid video driver specified to SetupHWDevice");
        return VX_FAIL;
    }
    // The switch has an effect only on a device created for mixed vertex processing.
    mLastResult = mDevice->SetSoftwareVertexProcessing(TestFlags(Flags(), PIPEF_SOFTWAREVP) ? TRUE : FALSE);

    IDirect3DSurface9* backBuffer = nullptr;
    mLastResult = mDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (FAILED(mLastResult) || !backBuffer) return VX_FAIL;
    // Every way out from here lets go of the reference GetBackBuffer added:
    // a device holding one cannot be reset.
    auto fail = [&](const char* message) {
        backBuffer->Release();
        if (message) ReportError(VX_FAIL, "%s", message);
        return VX_FAIL;
    };

    mRenderTarget = ScreenSurface;
    mRenderTargetFace = -1;
    int32_t bits = 0;
    PixelFormatCode code = PFC_NONE;
    D3DToPixelFormat(mPresentParams.BackBufferFormat, &bits, &code);
    SetScreenBitsPerPixel(bits);
    // The screen surface records the back buffer without a reference. The pointer stays good after
    // the release below because the device keeps its back buffer alive, and ReleaseDevice clears
    // it before the device goes.
    AttachBackBuffer(backBuffer, mPresentParams.BackBufferWidth, mPresentParams.BackBufferHeight, code);

    mLastResult = mDevice->SetRenderTarget(0, backBuffer);
    if (FAILED(mLastResult)) return fail("Error setting back buffer as render target");
    mLastResult = mDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS,
                                          mPresentParams.MultiSampleType != D3DMULTISAMPLE_NONE ? TRUE : FALSE);
    // Direct3D 9 needs the depth buffer to have the same multisample type and quality as the
    // render target, so both come from the present parameters.
    if (CreateZBuffer(driver, ScreenSurface, mPresentParams.MultiSampleType, mPresentParams.MultiSampleQuality) !=
        VX_OK)
        return fail(nullptr);
    mLastResult = mDevice->SetDepthStencilSurface(ScreenDepthBuffer());
    if (FAILED(mLastResult)) return fail("Error attaching Z buffer to back buffer");

    backBuffer->Release();
    driver->SetTextureMemory(int32_t(mDevice->GetAvailableTextureMem()));
    return VX_OK;
}

// Whatever was created from the device is released before the device itself, as each such object
// can hold a reference to it. With no device the method still clears the recorded state, so it can
// be called at any time before a mode set.
void DX9Pipe::ReleaseDevice(HWND) {
    ReleaseBufferPools(true, true);
    ReleaseDefaultBuffers();
    ReleaseShaders();
    // The depth buffer is released while the screen surface still records it; detaching first
    // would lose the pointer.
    if (ScreenSurface) ReleaseZBuffer(ScreenSurface);
    DetachScreenSurfaces();
    if (mDevice) {
        // Release returns the number of references left, not a result code, so a nonzero value
        // here means something still holds the device.
        mLastResult = HRESULT(mDevice->Release());
        mDevice = nullptr;
    }
    mDeviceLost = false;
    mDeviceWasReset = false;
}
