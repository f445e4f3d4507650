/*
 * Answers an application's questions about the emulated adapters and creates devices, working from
 * profile tables instead of real hardware. Direct3DCreate9 hands the active profile to a Direct3D9
 * object, and its methods look an adapter up by index, then match formats, modes and caps against
 * that adapter's lists. CreateDevice runs the behaviour flags and ValidatePresentParameters before
 * a Device is built, so Initialize sees only parameters that passed. As a rule, malformed
 * arguments give D3DERR_INVALIDCALL and well-formed requests that the profile lacks give
 * D3DERR_NOTAVAILABLE.
 */
#include <algorithm>

#include "D3D9CallLog.h"
#include "D3D9Device.h"
#include "D3D9Formats.h"
#include "D3D9Pixels.h"
#include "D3D9Window.h"

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    using namespace vxd3d9;
    Call c("Direct3DCreate9", sdkVersion);
    // The version must match exactly. A pointer return cannot carry an HRESULT, so the failure
    // code goes to the call object and the application just gets null.
    if (c.Failed() || sdkVersion != D3D_SDK_VERSION) {
        c.Return(E_FAIL);
        return nullptr;
    }
    return new Direct3D9(ActiveProfile());
}

namespace vxd3d9 {

// These are the formats accepted as an adapter format. None has an alpha channel apart from the
// two-bit one of A2R10G10B10, so A8R8G8B8 is refused here although it may be a back buffer format.
bool IsDisplayFormat(D3DFORMAT format) {
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 ||
           format == D3DFMT_A2R10G10B10;
}

bool ProfileHasFormat(const std::vector<D3DFORMAT>& formats, D3DFORMAT format) {
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// Shared by the public query and by present parameter validation, so both give the same answer.
// qualityLevels may be null; otherwise it is zeroed once the type is in range, and so reads 0
// after D3DERR_NOTAVAILABLE but is left untouched when the type is out of range.
HRESULT CheckMultiSample(const AdapterProfile& adapter, D3DFORMAT format, D3DMULTISAMPLE_TYPE type,
                         DWORD* qualityLevels) {
    if (DWORD(type) > D3DMULTISAMPLE_16_SAMPLES) return D3DERR_INVALIDCALL;
    if (qualityLevels) *qualityLevels = 0;
    // No multisampling succeeds with one level for whatever format is passed, since the format
    // lists are consulted only further down.
    if (type == D3DMULTISAMPLE_NONE) {
        if (qualityLevels) *qualityLevels = 1;
        return D3D_OK;
    }
    bool surfaceFormat =
        ProfileHasFormat(adapter.renderTargetFormats, format) || ProfileHasFormat(adapter.depthFormats, format);
    if (!surfaceFormat || std::find(adapter.multiSampleTypes.begin(), adapter.multiSampleTypes.end(), type) ==
                              adapter.multiSampleTypes.end())
        return D3DERR_NOTAVAILABLE;
    // A profile that leaves the level count at 0 still reports 1, because callers treat quality as
    // valid only below this number and a supported type must accept quality 0.
    if (qualityLevels) *qualityLevels = adapter.multiSampleQualityLevels ? adapter.multiSampleQualityLevels : 1;
    return D3D_OK;
}

namespace {

// The display format a full-screen back buffer is shown in.
D3DFORMAT DisplayFormatFor(D3DFORMAT backBuffer) {
    // The display has no use for alpha, so A8R8G8B8 is shown as X8R8G8B8 and A1R5G5B5 as X1R5G5B5.
    // Other formats are displayed as themselves, and HasPair then decides whether the adapter
    // offers that.
    switch (backBuffer) {
        case D3DFMT_A8R8G8B8: return D3DFMT_X8R8G8B8;
        case D3DFMT_A1R5G5B5: return D3DFMT_X1R5G5B5;
        default: return backBuffer;
    }
}

bool HasPair(const AdapterProfile& a, D3DFORMAT adapterFormat, D3DFORMAT backBuffer) {
    for (const FormatPair& p : a.fullscreenPairs)
        if (p.adapterFormat == adapterFormat && p.backBufferFormat == backBuffer) return true;
    return false;
}

// Clearing the lowest set bit leaves zero only when there was just one: 4 & 3 is 0, while 6 & 5 is
// 4. Zero is refused separately, as it would pass that test.
bool SingleBit(DWORD v) {
    return v && !(v & (v - 1));
}

}  // namespace

// Checks pp and fills in its defaults in place, so the caller should pass a copy if its own
// structure must survive a failure. The order matters: size and format defaults are settled before
// the multisample check reads the format.
HRESULT ValidatePresentParameters(const AdapterProfile& adapter, HWND focusWindow, D3DPRESENT_PARAMETERS& pp) {
    // The device window takes precedence, and the focus window stands in only when none is given.
    HWND window = pp.hDeviceWindow ? pp.hDeviceWindow : focusWindow;
    if (!WindowExists(window)) return D3DERR_INVALIDCALL;
    if (pp.BackBufferCount == 0) pp.BackBufferCount = 1;
    if (pp.BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX) {
        // The count is lowered to the limit even though the call fails, so that CreateDevice can
        // report the usable maximum back to the application.
        pp.BackBufferCount = D3DPRESENT_BACK_BUFFERS_MAX;
        return D3DERR_INVALIDCALL;
    }
    // The range test relies on the swap effects being consecutive values from DISCARD to COPY. A
    // zero-filled structure therefore fails here.
    if (pp.SwapEffect < D3DSWAPEFFECT_DISCARD || pp.SwapEffect > D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
    if (pp.SwapEffect == D3DSWAPEFFECT_COPY && pp.BackBufferCount > 1) return D3DERR_INVALIDCALL;

    if (pp.Windowed) {
        // Each missing dimension is taken from the client area on its own: 0 x 480 in an 800 x 600
        // window becomes 800 x 480. A client area with an empty side is refused even if only the
        // other side was needed.
        if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0) {
            UINT w = 0, h = 0;
            if (!WindowClientSize(window, w, h) || w == 0 || h == 0) return D3DERR_INVALIDCALL;
            if (pp.BackBufferWidth == 0) pp.BackBufferWidth = w;
            if (pp.BackBufferHeight == 0) pp.BackBufferHeight = h;
        }
        if (pp.BackBufferFormat == D3DFMT_UNKNOWN) pp.BackBufferFormat = adapter.desktop.Format;
        // A window shares the desktop's refresh rate, so asking for a particular one is an error.
        if (pp.FullScreen_RefreshRateInHz != 0) return D3DERR_INVALIDCALL;
        if (!ProfileHasFormat(adapter.renderTargetFormats, pp.BackBufferFormat)) return D3DERR_NOTAVAILABLE;
        UINT interval = pp.PresentationInterval;
        if (interval != D3DPRESENT_INTERVAL_DEFAULT && interval != D3DPRESENT_INTERVAL_ONE &&
            interval != D3DPRESENT_INTERVAL_IMMEDIATE)
            return D3DERR_INVALIDCALL;
    } else {
        // Full screen has no window or desktop to take defaults from, so size and format must be
        // explicit.
        if (pp.BackBufferFormat == D3DFMT_UNKNOWN || pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0)
            return D3DERR_INVALIDCALL;
        D3DFORMAT display = DisplayFormatFor(pp.BackBufferFormat);
        if (!HasPair(adapter, display, pp.BackBufferFormat)) return D3DERR_NOTAVAILABLE;
        bool listed = false;
        // The mode is searched in the display format, not the back buffer format: an 800 x 600
        // A8R8G8B8 buffer needs an 800 x 600 X8R8G8B8 mode. A refresh rate of 0 accepts any rate
        // listed for that size.
        for (const D3DDISPLAYMODE& m : adapter.modes)
            if (m.Format == display && m.Width == pp.BackBufferWidth && m.Height == pp.BackBufferHeight &&
                (pp.FullScreen_RefreshRateInHz == 0 || m.RefreshRate == pp.FullScreen_RefreshRateInHz))
                listed = true;
        if (!listed) return D3DERR_INVALIDCALL;
        UINT interval = pp.PresentationInterval;
        // DEFAULT is zero and would fail SingleBit, so it is let through first. Anything else must
        // be exactly one interval flag that the adapter's caps include.
        if (interval != D3DPRESENT_INTERVAL_DEFAULT &&
            (!SingleBit(interval) || !(interval & adapter.caps.PresentationIntervals)))
            return D3DERR_INVALIDCALL;
    }

    if (pp.MultiSampleType != D3DMULTISAMPLE_NONE) {
        DWORD levels = 0;
        HRESULT hr = CheckMultiSample(adapter, pp.BackBufferFormat, pp.MultiSampleType, &levels);
        if (FAILED(hr)) return hr;
        // Quality is an index below the level count, so 4 levels allow 0 to 3. Multisampled back
        // buffers also require the DISCARD effect and cannot be lockable.
        if (pp.MultiSampleQuality >= levels || pp.SwapEffect != D3DSWAPEFFECT_DISCARD ||
            (pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER))
            return D3DERR_INVALIDCALL;
    } else if (pp.MultiSampleQuality != 0) {
        return D3DERR_INVALIDCALL;
    }
    // The depth format is looked at only when the automatic surface is requested; otherwise its
    // value is ignored.
    if (pp.EnableAutoDepthStencil && !ProfileHasFormat(adapter.depthFormats, pp.AutoDepthStencilFormat))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// ---- Direct3D9 ------------------------------------------------------------------

Direct3D9::Direct3D9(const Profile& profile)
    : ComObject<IDirect3D9>(ObjectKind::Factory, "IDirect3D9"), mProfile(profile) {
    // Ordinals are written into the factory's own profile so that they always equal the index
    // passed to Adapter. Each adapter is its own master, which means no adapter groups.
    for (size_t i = 0; i < mProfile.adapters.size(); ++i) {
        mProfile.adapters[i].caps.AdapterOrdinal = UINT(i);
        mProfile.adapters[i].caps.MasterAdapterOrdinal = UINT(i);
    }
    // Gives the creator its first public reference, once the object is fully set up.
    StartPublic();
}

void* Direct3D9::FindInterface(REFIID riid) {
    return IsEqualIID(riid, IID_IDirect3D9) ? static_cast<IDirect3D9*>(this) : nullptr;
}

// The common bounds check: an index past the end yields null, which callers must test before using
// the result.
const AdapterProfile* Direct3D9::Adapter(UINT adapter) const {
    return adapter < mProfile.adapters.size() ? &mProfile.adapters[adapter] : nullptr;
}

UINT Direct3D9::GetAdapterCount() {
    Call c("IDirect3D9::GetAdapterCount");
    return UINT(mProfile.adapters.size());
}

HRESULT Direct3D9::GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) {
    VX_D3D9_CALL("IDirect3D9::GetAdapterIdentifier", adapter, flags, identifier);
    const AdapterProfile* a = Adapter(adapter);
    if (!a || !identifier) return c.Return(D3DERR_INVALIDCALL);
    *identifier = a->identifier;
    return c.Return(D3D_OK);
}

UINT Direct3D9::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    Call c("IDirect3D9::GetAdapterModeCount", adapter, format);
    const AdapterProfile* a = Adapter(adapter);
    if (!a) return 0;
    return UINT(std::count_if(a->modes.begin(), a->modes.end(),
                              [format](const D3DDISPLAYMODE& m) { return m.Format == format; }));
}

// The mode index counts only modes of the requested format. With X8R8G8B8, R5G6B5, X8R8G8B8 in the
// list, index 1 for X8R8G8B8 is the third entry. Valid indexes run from 0 to GetAdapterModeCount -
// 1 for the same format.
HRESULT Direct3D9::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) {
    VX_D3D9_CALL("IDirect3D9::EnumAdapterModes", adapter, format, mode, displayMode);
    const AdapterProfile* a = Adapter(adapter);
    if (!a || !displayMode) return c.Return(D3DERR_INVALIDCALL);
    UINT n = 0;
    for (const D3DDISPLAYMODE& m : a->modes) {
        if (m.Format != format) continue;
        if (n++ == mode) {
            *displayMode = m;
            return c.Return(D3D_OK);
        }
    }
    return c.Return(D3DERR_INVALIDCALL);
}

HRESULT Direct3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
    VX_D3D9_CALL("IDirect3D9::GetAdapterDisplayMode", adapter, mode);
    const AdapterProfile* a = Adapter(adapter);
    if (!a || !mode) return c.Return(D3DERR_INVALIDCALL);
    *mode = a->desktop;
    return c.Return(D3D_OK);
}

namespace {

bool KnownDeviceType(D3DDEVTYPE type) {
    return type == D3DDEVTYPE_HAL || type == D3DDEVTYPE_REF;
}

}  // namespace

HRESULT Direct3D9::CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                   D3DFORMAT backBufferFormat, BOOL windowed) {
    VX_D3D9_CALL("IDirect3D9::CheckDeviceType", adapter, deviceType, adapterFormat, backBufferFormat, windowed);
    const AdapterProfile* a = Adapter(adapter);
    if (!a) return c.Return(D3DERR_INVALIDCALL);
    if (!KnownDeviceType(deviceType)) return c.Return(D3DERR_NOTAVAILABLE);
    if (windowed) {
        // Windowed back buffers are converted for the desktop on present.
        if (!IsDisplayFormat(adapterFormat)) return c.Return(D3DERR_NOTAVAILABLE);
        // An unknown back buffer format means the desktop's own format, so there is nothing to
        // look up.
        if (backBufferFormat != D3DFMT_UNKNOWN && !ProfileHasFormat(a->renderTargetFormats, backBufferFormat))
            return c.Return(D3DERR_NOTAVAILABLE);
        return c.Return(D3D_OK);
    }
    return c.Return(HasPair(*a, adapterFormat, backBufferFormat) ? D3D_OK : D3DERR_NOTAVAILABLE);
}

HRESULT Direct3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage,
                                     D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) {
    VX_D3D9_CALL("IDirect3D9::CheckDeviceFormat", adapter, deviceType, adapterFormat, usage, resourceType, checkFormat);
    const AdapterProfile* a = Adapter(adapter);
    if (!a || !IsDisplayFormat(adapterFormat)) return c.Return(D3DERR_INVALIDCALL);
    if (!KnownDeviceType(deviceType)) return c.Return(D3DERR_NOTAVAILABLE);
    const DWORD unsupported = D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_DMAP | D3DUSAGE_QUERY_LEGACYBUMPMAP |
                              D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_SRGBWRITE | D3DUSAGE_QUERY_VERTEXTEXTURE;
    // These usages are refused before the resource type is considered, so they give
    // D3DERR_NOTAVAILABLE whatever the type.
    if (usage & unsupported) return c.Return(D3DERR_NOTAVAILABLE);
    bool rt = (usage & D3DUSAGE_RENDERTARGET) != 0;
    bool ds = (usage & D3DUSAGE_DEPTHSTENCIL) != 0;
    bool ok = false;
    switch (resourceType) {
        case D3DRTYPE_SURFACE:
            // Render target usage is tested first and decides alone if depth usage is set too. A
            // surface with neither may use a texture or a render target format.
            ok = rt   ? ProfileHasFormat(a->renderTargetFormats, checkFormat)
                 : ds ? ProfileHasFormat(a->depthFormats, checkFormat)
                      : ProfileHasFormat(a->textureFormats, checkFormat) ||
                            ProfileHasFormat(a->renderTargetFormats, checkFormat);
            break;
        case D3DRTYPE_TEXTURE:
        case D3DRTYPE_CUBETEXTURE: {
            const auto& formats = resourceType == D3DRTYPE_TEXTURE ? a->textureFormats : a->cubeTextureFormats;
            // A render target texture needs its format in two lists: the one for its texture type
            // and the one for renderable textures.
            ok = !ds && ProfileHasFormat(formats, checkFormat) &&
                 (!rt || ProfileHasFormat(a->renderTargetTextureFormats, checkFormat));
            break;
        }
        case D3DRTYPE_VOLUMETEXTURE: ok = !rt && !ds && ProfileHasFormat(a->volumeTextureFormats, checkFormat); break;
        case D3DRTYPE_VERTEXBUFFER: ok = checkFormat == D3DFMT_VERTEXDATA; break;
        case D3DRTYPE_INDEXBUFFER: ok = checkFormat == D3DFMT_INDEX16 || checkFormat == D3DFMT_INDEX32; break;
        default: return c.Return(D3DERR_INVALIDCALL);
    }
    // The blending query can only narrow a positive answer, by also requiring a render target
    // format.
    if (ok && (usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING))
        ok = ProfileHasFormat(a->renderTargetFormats, checkFormat);
    return c.Return(ok ? D3D_OK : D3DERR_NOTAVAILABLE);
}

HRESULT Direct3D9::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat,
                                              BOOL windowed, D3DMULTISAMPLE_TYPE multiSampleType,
                                              DWORD* qualityLevels) {
    VX_D3D9_CALL("IDirect3D9::CheckDeviceMultiSampleType", adapter, deviceType, surfaceFormat, windowed,
                 multiSampleType, qualityLevels);
    const AdapterProfile* a = Adapter(adapter);
    if (!a) return c.Return(D3DERR_INVALIDCALL);
    if (!KnownDeviceType(deviceType)) return c.Return(D3DERR_NOTAVAILABLE);
    return c.Return(CheckMultiSample(*a, surfaceFormat, multiSampleType, qualityLevels));
}

HRESULT Direct3D9::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                          D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) {
    VX_D3D9_CALL("IDirect3D9::CheckDepthStencilMatch", adapter, deviceType, adapterFormat, renderTargetFormat,
                 depthStencilFormat);
    const AdapterProfile* a = Adapter(adapter);
    if (!a || !IsDisplayFormat(adapterFormat)) return c.Return(D3DERR_INVALIDCALL);
    // Colour and depth formats are checked separately, so any listed render target format matches
    // any listed depth format.
    bool ok = KnownDeviceType(deviceType) && ProfileHasFormat(a->renderTargetFormats, renderTargetFormat) &&
              ProfileHasFormat(a->depthFormats, depthStencilFormat);
    return c.Return(ok ? D3D_OK : D3DERR_NOTAVAILABLE);
}

HRESULT Direct3D9::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT sourceFormat,
                                               D3DFORMAT targetFormat) {
    VX_D3D9_CALL("IDirect3D9::CheckDeviceFormatConversion", adapter, deviceType, sourceFormat, targetFormat);
    const AdapterProfile* a = Adapter(adapter);
    if (!a) return c.Return(D3DERR_INVALIDCALL);
    // The source only has to be readable by the pixel converter, while the target must be a render
    // target format of the adapter.
    bool ok = KnownDeviceType(deviceType) && CanConvertPixels(sourceFormat) &&
              ProfileHasFormat(a->renderTargetFormats, targetFormat);
    return c.Return(ok ? D3D_OK : D3DERR_NOTAVAILABLE);
}

HRESULT Direct3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) {
    VX_D3D9_CALL("IDirect3D9::GetDeviceCaps", adapter, deviceType, caps);
    const AdapterProfile* a = Adapter(adapter);
    if (!a || !caps) return c.Return(D3DERR_INVALIDCALL);
    if (!KnownDeviceType(deviceType)) return c.Return(D3DERR_NOTAVAILABLE);
    *caps = a->caps;
    // HAL and REF share one set of caps, so the type asked for is patched into the caller's copy,
    // after the copy would have overwritten it.
    caps->DeviceType = deviceType;
    return c.Return(D3D_OK);
}

// The handle is the index plus one, so adapter 0 gives 1 and stays distinct from the null returned
// for an unknown adapter.
HMONITOR Direct3D9::GetAdapterMonitor(UINT adapter) {
    Call c("IDirect3D9::GetAdapterMonitor", adapter);
    // Monitors are only compared, never dereferenced.
    return Adapter(adapter) ? reinterpret_cast<HMONITOR>(uintptr_t(adapter) + 1) : nullptr;
}

HRESULT Direct3D9::CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                                D3DPRESENT_PARAMETERS* presentationParameters,
                                IDirect3DDevice9** returnedDeviceInterface) {
    // Cleared before anything can fail, so a failed call leaves a null pointer rather than a stale
    // one.
    if (returnedDeviceInterface) *returnedDeviceInterface = nullptr;
    VX_D3D9_CALL("IDirect3D9::CreateDevice", adapter, deviceType, focusWindow, behaviorFlags, presentationParameters,
                 returnedDeviceInterface);
    const AdapterProfile* a = Adapter(adapter);
    if (!a || !presentationParameters || !returnedDeviceInterface) return c.Return(D3DERR_INVALIDCALL);
    if (!KnownDeviceType(deviceType)) return c.Return(D3DERR_NOTAVAILABLE);

    const DWORD processing = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                              D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one vertex processing mode must be chosen; none or a combination fails.
    if (!SingleBit(processing)) return c.Return(D3DERR_INVALIDCALL);
    bool hardwareTnL = (a->caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
    // Mixed processing needs hardware transform and lighting just as the hardware mode does.
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && !hardwareTnL) return c.Return(D3DERR_INVALIDCALL);
    if ((behaviorFlags & D3DCREATE_PUREDEVICE) &&
        (processing != D3DCREATE_HARDWARE_VERTEXPROCESSING || !(a->caps.DevCaps & D3DDEVCAPS_PUREDEVICE)))
        return c.Return(D3DERR_INVALIDCALL);
    if (!focusWindow && !presentationParameters->hDeviceWindow) return c.Return(D3DERR_INVALIDCALL);

    // Validation edits a copy. On failure the application gets back only the back buffer count,
    // corrected to 1 or to the maximum; the other filled-in values are copied out after the device
    // has initialized.
    D3DPRESENT_PARAMETERS pp = *presentationParameters;
    HRESULT hr = ValidatePresentParameters(*a, focusWindow, pp);
    presentationParameters->BackBufferCount = pp.BackBufferCount;
    if (FAILED(hr)) return c.Return(hr);

    Device* device = new Device(this, adapter, deviceType, focusWindow, behaviorFlags);
    hr = device->Initialize(pp);
    // A half-built device is given up through its reference count, and the caller's pointer stays
    // null.
    if (FAILED(hr)) {
        device->Release();
        return c.Return(hr);
    }
    *presentationParameters = pp;
    *returnedDeviceInterface = device;
    return c.Return(D3D_OK);
}

}  // namespace vxd3d9
