// Interface identifiers of our own (nothing outside this build compares them).
#include "D3D9.h"

namespace {
// The number goes into both the first field and the last byte, so MakeIid(2) starts with
// 0x56580002 and ends in 2. Keep it within 0 to 255, as the last byte truncates.
constexpr IID MakeIid(DWORD n) {
    return IID{0x56580000u | n, 0xD3D9, 0x0009, {0x56, 0x4F, 0x52, 0x4E, 0x45, 0x58, 0x00, BYTE(n)}};
}
}  // namespace

// Each number may be used only once: interface lookup compares whole identifiers, and a duplicate
// would make two interfaces indistinguishable.
const IID IID_IUnknown = MakeIid(0);
const IID IID_IDirect3D9 = MakeIid(1);
const IID IID_IDirect3DDevice9 = MakeIid(2);
const IID IID_IDirect3DSwapChain9 = MakeIid(3);
const IID IID_IDirect3DResource9 = MakeIid(4);
const IID IID_IDirect3DBaseTexture9 = MakeIid(5);
const IID IID_IDirect3DTexture9 = MakeIid(6);
const IID IID_IDirect3DCubeTexture9 = MakeIid(7);
const IID IID_IDirect3DVolumeTexture9 = MakeIid(8);
const IID IID_IDirect3DSurface9 = MakeIid(9);
const IID IID_IDirect3DVolume9 = MakeIid(10);
const IID IID_IDirect3DVertexBuffer9 = MakeIid(11);
const IID IID_IDirect3DIndexBuffer9 = MakeIid(12);
const IID IID_IDirect3DVertexDeclaration9 = MakeIid(13);
const IID IID_IDirect3DVertexShader9 = MakeIid(14);
const IID IID_IDirect3DPixelShader9 = MakeIid(15);
const IID IID_IDirect3DQuery9 = MakeIid(16);
