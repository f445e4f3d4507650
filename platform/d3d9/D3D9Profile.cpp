/*
 * Builds the description of a default adapter and owns the single profile in force.
 * DefaultAdapterProfile fills in identity, display modes and format lists and takes its
 * capabilities from DefaultCaps; DefaultProfile wraps the result as the one adapter of a profile.
 * Active keeps the current profile in a function-local static that starts as the default, and the
 * setters assign over that same object. A reference from ActiveProfile therefore shows later
 * replacements, but pointers into its lists may not outlive one. No lock guards the object, so
 * replacing it must not overlap with reading it on another thread.
 */
#include "D3D9Profile.h"

#include <cstring>

namespace vxd3d9 {

namespace {

D3DCAPS9 DefaultCaps() {
    // Value-initialising clears the structure, so a capability not assigned below reports as zero,
    // meaning unsupported. Adding a feature to the device needs its flag added here before callers
    // will see it.
    D3DCAPS9 c{};
    c.DeviceType = D3DDEVTYPE_HAL;
    c.Caps2 = D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANMANAGERESOURCE | D3DCAPS2_DYNAMICTEXTURES;
    c.Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD | D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    c.CursorCaps = D3DCURSORCAPS_COLOR;
    c.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 |
                D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_CANBLTSYSTONONLOCAL |
                D3DDEVCAPS_HWRASTERIZATION;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                          D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_TSSARGTEMP |
                          D3DPMISCCAPS_BLENDOP;
    c.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                   D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_ANISOTROPY |
                   D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
    c.ZCmpCaps = 0xFF;
    c.AlphaCmpCaps = 0xFF;
    c.SrcBlendCaps = 0x1FFF | D3DPBLENDCAPS_BLENDFACTOR;
    c.DestBlendCaps = 0x1FFF | D3DPBLENDCAPS_BLENDFACTOR;
    c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND |
                  D3DPSHADECAPS_FOGGOURAUD;
    // The power-of-two and square-only flags are restrictions in Direct3D 9. Leaving them out
    // tells callers that textures of other sizes and shapes are accepted.
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                    D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP |
                    D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    // The filters common to all three texture kinds. Only 2-D textures add the anisotropic ones,
    // which go together with the anisotropy raster flag above and MaxAnisotropy below.
    DWORD pointLinear = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                        D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c.TextureFilterCaps = pointLinear | D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    c.CubeTextureFilterCaps = pointLinear;
    c.VolumeTextureFilterCaps = pointLinear;
    DWORD address = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER |
                    D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    c.TextureAddressCaps = address;
    c.VolumeTextureAddressCaps = address;
    c.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
    c.MaxTextureWidth = 4096;
    c.MaxTextureHeight = 4096;
    c.MaxVolumeExtent = 256;
    c.MaxTextureRepeat = 8192;
    // Equal to the largest width and height, so even a 4096x1 texture stays within the ratio.
    c.MaxTextureAspectRatio = 4096;
    c.MaxAnisotropy = 16;
    c.MaxVertexW = 1e10f;
    c.GuardBandLeft = -8192.0f;
    c.GuardBandTop = -8192.0f;
    c.GuardBandRight = 8192.0f;
    c.GuardBandBottom = 8192.0f;
    c.StencilCaps = 0x1FF;
    c.FVFCaps = 8 | D3DFVFCAPS_DONOTSTRIPELEMENTS;
    c.TextureOpCaps = 0x03FFFFFF;  // every operation from DISABLE to LERP
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 8;
    c.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                             D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    c.MaxActiveLights = 8;
    c.MaxUserClipPlanes = 6;
    c.MaxVertexBlendMatrices = 4;
    c.MaxPointSize = 64.0f;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFFFF;
    c.MaxStreams = 16;
    c.MaxStreamStride = 255;
    // The shader versions, the VS20Caps and PS20Caps structures and the executed-instruction
    // limits describe the same shader model. Raising a version means revisiting all of them.
    c.VertexShaderVersion = D3DVS_VERSION(2, 0);
    c.MaxVertexShaderConst = 256;
    c.PixelShaderVersion = D3DPS_VERSION(2, 0);
    c.PixelShader1xMaxValue = 8.0f;
    c.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
    c.NumberOfAdaptersInGroup = 1;
    c.DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N | D3DDTCAPS_USHORT2N |
                  D3DDTCAPS_USHORT4N | D3DDTCAPS_UDEC3 | D3DDTCAPS_DEC3N;
    // A single render target at a time, so callers learn that drawing to several at once is not
    // offered.
    c.NumSimultaneousRTs = 1;
    c.StretchRectFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    // These initialisers are positional, in the order of the SDK structures: flags, dynamic flow
    // depth, temporaries, static flow depth and, for pixel shaders only, instruction slots. Both
    // shader kinds thus report 12 temporaries and no optional 2.x flags.
    c.VS20Caps = D3DVSHADERCAPS2_0{0, 0, 12, 1};
    c.PS20Caps = D3DPSHADERCAPS2_0{0, 0, 12, 0, 96};
    c.MaxVShaderInstructionsExecuted = 65535;
    // Repeats the 96 instruction slots of PS20Caps: without loops or dynamic flow a pixel shader
    // can't execute more than it holds.
    c.MaxPShaderInstructionsExecuted = 96;
    return c;
}

// strncpy leaves no terminator when src fills the space, so the last byte is set by hand: with
// size 4, "DISPLAY" becomes "DIS". size must be at least 1, or size - 1 wraps round.
void CopyText(char* dst, size_t size, const char* src) {
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = '\0';
}

Profile& Active() {
    // Built on the first call, so it is ready even if another file's static initialiser asks for
    // it. C++ guarantees that this happens once, even with several threads arriving together.
    static Profile profile = DefaultProfile();
    return profile;
}

}  // namespace

AdapterProfile DefaultAdapterProfile() {
    AdapterProfile a{};
    CopyText(a.identifier.Driver, sizeof(a.identifier.Driver), "vxd3d9.drv");
    CopyText(a.identifier.Description, sizeof(a.identifier.Description), "Software Reference Rasterizer");
    CopyText(a.identifier.DeviceName, sizeof(a.identifier.DeviceName), "\\\\.\\DISPLAY1");
    // Four 16-bit parts from the top down, here 9.0.1.1. The casts to LONGLONG must come before
    // the shifts, since shifting a 32-bit value by 48 is undefined.
    a.identifier.DriverVersion.QuadPart = (LONGLONG(9) << 48) | (LONGLONG(0) << 32) | (LONGLONG(1) << 16) | 1;
    a.identifier.VendorId = 0x5658;
    a.identifier.DeviceId = 0x0009;
    a.identifier.DeviceIdentifier = GUID{0x56584433, 0x0009, 0x0001, {0x8A, 0x2B, 0x4C, 0x1D, 0x0E, 0x5F, 0x60, 0x71}};
    a.identifier.WHQLLevel = 1;

    // This mode also appears in the list built below. Keep the two in step when changing either,
    // so that the desktop remains a mode the adapter enumerates.
    a.desktop = D3DDISPLAYMODE{1920, 1080, 60, D3DFMT_X8R8G8B8};
    const UINT sizes[][2] = {{640, 480},   {800, 600},   {1024, 768}, {1280, 720},
                             {1280, 1024}, {1600, 1200}, {1920, 1080}};
    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}) {
        for (const auto& s : sizes) {
            a.modes.push_back(D3DDISPLAYMODE{s[0], s[1], 60, f});
            // Sizes up to and including 1280x1024 (1310720 pixels) also get 75 Hz; 1600x1200 and
            // 1920x1080 stay at 60 only. Each format thus gets 7 + 5 = 12 modes, 36 in all,
            // grouped by format with 60 Hz ahead of 75 for each size.
            if (s[0] * s[1] <= 1280u * 1024u) a.modes.push_back(D3DDISPLAYMODE{s[0], s[1], 75, f});
        }
    }
    // Display format first, back buffer second. The formats with alpha occur only as back buffers,
    // each beside the display format with the same colour layout, and none of them has display
    // modes above.
    a.fullscreenPairs = {{D3DFMT_R5G6B5, D3DFMT_R5G6B5},
                         {D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5},
                         {D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5},
                         {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},
                         {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}};
    a.renderTargetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5};
    // Assigning a vector copies it, so a profile can later narrow one list without touching the
    // other. The source list has to be filled before this line; the cube and volume lists below
    // depend on textureFormats in the same way.
    a.renderTargetTextureFormats = a.renderTargetFormats;
    a.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                        D3DFMT_A4R4G4B4, D3DFMT_A8,       D3DFMT_L8,     D3DFMT_A8L8,     D3DFMT_DXT1,
                        D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,   D3DFMT_DXT5};
    a.cubeTextureFormats = a.textureFormats;
    a.volumeTextureFormats = a.textureFormats;
    a.depthFormats = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D32};
    // multiSampleTypes is left empty, so this count applies to nothing until a type is added to
    // that list.
    a.multiSampleQualityLevels = 1;
    a.caps = DefaultCaps();
    // 256 << 20 is 268435456 bytes. Widening before the shift leaves room for budgets of 4 GiB and
    // more.
    a.textureMemoryBytes = uint64_t(256) << 20;
    return a;
}

Profile DefaultProfile() {
    Profile p;
    p.adapters.push_back(DefaultAdapterProfile());
    return p;
}

const Profile& ActiveProfile() {
    return Active();
}

// Copies the whole profile, lists included, so the caller's object may be changed or destroyed
// afterwards.
void SetActiveProfile(const Profile& profile) {
    Active() = profile;
}

// Builds the default afresh instead of restoring a saved copy, so nothing set earlier can linger.
void ResetActiveProfile() {
    Active() = DefaultProfile();
}

}  // namespace vxd3d9
