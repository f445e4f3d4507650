// Pixel formats, capabilities and small device utilities of the Direct3D 9
// renderer.
#include <algorithm>
#include <cstring>

#include "DX9Pipe.h"
#include "PipeState.h"
#include "GraphicsMath.h"
#include "GraphicsTexture.h"
#include "PixelFormatSizes.h"
#include "Projector.h"
#include "View.h"

namespace {

// One pairing of an engine format code with a Direct3D format. The same rows serve both
// directions: RowOfCode searches by code for writing, RowOfD3D by format for reading.
struct FormatRow {
    PixelFormatCode code;
    D3DFORMAT written;  // what the code is written as
    // The DXT rows hold 1 here, which is not their real storage cost, so don't compute sizes from
    // it. PixelFormatToD3D leaves those codes out of its depth check for the same reason.
    int32_t bits;       // bits per pixel reported
};

// Each code and each written format appears in one row only, so the first match is the only match
// in either direction. Keep that true when adding a row.
constexpr FormatRow kFormats[] = {
    {PFC_A4R4G4B4, D3DFMT_A4R4G4B4, 16}, {PFC_P8, D3DFMT_P8, 8},          {PFC_A1R5G5B5, D3DFMT_A1R5G5B5, 16},
    {PFC_R5G6B5, D3DFMT_R5G6B5, 16},     {PFC_R8G8B8, D3DFMT_R8G8B8, 24}, {PFC_A8R8G8B8, D3DFMT_A8R8G8B8, 32},
    {PFC_DXT1, D3DFMT_DXT1, 1},          {PFC_DXT2, D3DFMT_DXT2, 1},      {PFC_DXT3, D3DFMT_DXT3, 1},
    {PFC_DXT4, D3DFMT_DXT4, 1},          {PFC_DXT5, D3DFMT_DXT5, 1},      {PFC_X8R8G8B8, D3DFMT_X8R8G8B8, 32},
};

const FormatRow* RowOfCode(PixelFormatCode code) {
    for (const FormatRow& row : kFormats)
        if (row.code == code) return &row;
    return nullptr;
}

// Reading is many to one. D3DFMT_X1R5G5B5 reads as PFC_A1R5G5B5, and writing that code back gives
// D3DFMT_A1R5G5B5, so a round trip need not return the format it began with.
const FormatRow* RowOfD3D(D3DFORMAT format) {
    // Formats read as a code they are not written as.
    if (format == D3DFMT_A8P8) format = D3DFMT_P8;
    if (format == D3DFMT_X1R5G5B5) format = D3DFMT_A1R5G5B5;
    for (const FormatRow& row : kFormats)
        if (row.written == format) return &row;
    return nullptr;
}

PixelFormatCode CodeOf(D3DFORMAT format) {
    const FormatRow* row = RowOfD3D(format);
    return row ? row->code : PFC_NONE;
}

}  // namespace

// Leaves *out untouched when the code has no row or the depth disagrees, so the caller must set a
// default first, as PlanCache does with D3DFMT_UNKNOWN.
void DX9Pipe::PixelFormatToD3D(D3DFORMAT* out, PixelFormatCode format, int32_t bits) {
    const FormatRow* row = RowOfCode(format);
    if (!out || !row) return;
    // A depth of 0 means "don't check". PFC_R5G6B5 with 16 or 0 writes D3DFMT_R5G6B5; with 32 it
    // writes nothing.
    if (bits != 0 && !IsDXTFormat(format) && row->bits != bits) return;
    *out = row->written;
}

// Unlike PixelFormatToD3D, this writes every output it is given: an unknown format yields 0 bits
// and PFC_NONE. Either pointer may be null.
void DX9Pipe::D3DToPixelFormat(D3DFORMAT format, int32_t* bits, PixelFormatCode* out) {
    const FormatRow* row = RowOfD3D(format);
    if (bits) *bits = row ? row->bits : 0;
    if (out) *out = row ? row->code : PFC_NONE;
}

// The alpha choice matters at 32 bits only; at 16 bits both answers come from the same member.
// Other depths give PFC_NONE.
PixelFormatCode DX9Pipe::GetTextureFormat(int32_t bits, bool alpha) {
    if (bits == 16) return CodeOf(mTextureFormat16Alpha);
    if (bits == 32) return CodeOf(alpha ? mTextureFormat32Alpha : mTextureFormat32);
    return PFC_NONE;
}

PixelFormatCode DX9Pipe::GetAlternateTextureFormat(int32_t bits, bool alpha) {
    return GetTextureFormat(bits, alpha);
}
PixelFormatCode DX9Pipe::GetTexture16Format() {
    return CodeOf(mTargetFormat16);
}
PixelFormatCode DX9Pipe::GetTexture32Format() {
    return CodeOf(mTargetFormat32);
}

PixelFormatCode DX9Pipe::GetTextureFormatForDepth(int32_t kind) {
    switch (kind) {
        case 1: {
            // Kind 1 follows the depth of the screen format. A 24-bit or DXT screen code, or one
            // without a row, ends in PFC_NONE.
            const FormatRow* screen = RowOfCode(mScreenFormat);
            const int32_t bits = screen ? screen->bits : 0;
            return bits == 32 ? GetTexture32Format() : bits == 16 ? GetTexture16Format() : PFC_NONE;
        }
        case 2: return GetTexture16Format();
        case 3: return GetTexture32Format();
        default: return PFC_NONE;
    }
}

int32_t DX9Pipe::GetDesktopMode(int32_t* width, int32_t* height, PixelFormatCode* format) {
    D3DDISPLAYMODE mode = {};
    if (mD3D) mLastResult = mD3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
    // mD3D is tested again because without it mLastResult still holds the outcome of some earlier
    // call. On failure none of the outputs is written.
    if (!mD3D || FAILED(mLastResult)) {
        ReportError(VX_FAIL, "Could not acquire desktop didplay mode");
        return VX_FAIL;
    }
    if (width) *width = int32_t(mode.Width);
    if (height) *height = int32_t(mode.Height);
    // An X8R8G8B8 desktop reads as A8R8G8B8.
    if (format) *format = CodeOf(mode.Format == D3DFMT_X8R8G8B8 ? D3DFMT_A8R8G8B8 : mode.Format);
    return VX_OK;
}

// Without a device this is 0, which reads as "no memory left": FlushTextureCaches with a byte goal
// then never stops early.
uint32_t DX9Pipe::GetAvailableTextureMemory() {
    return mDevice ? mDevice->GetAvailableTextureMem() : 0;
}

// Returns the masked flag bits themselves, so test the result for nonzero rather than comparing it
// with 1.
uint32_t DX9Pipe::SupportsCompressedTextures() {
    return Flags() & PIPEF_DXTANY;
}
bool DX9Pipe::SupportsCubeMaps() {
    return TestFlags(Flags(), PIPEF_CUBEMAP) != 0;
}
bool DX9Pipe::SupportsAnisotropicFiltering() {
    return TestFlags(Flags(), PIPEF_ANISOMIN | PIPEF_ANISOMAG) != 0;
}
int32_t DX9Pipe::GetMaxAnisotropy() {
    return mMaxAnisotropy;
}

void DX9Pipe::SetMipmapLodBias(float bias) {
    // Without a device the bias is dropped, not remembered for later.
    if (!mDevice) return;
    mMipLodBias = bias;
    // Each sampler's cache tells the device only a bias it does not hold.
    for (int32_t s = 0; s < mTextureStageCount && s < kNumSamplers; ++s) mSamplers[s].SetLodBias(bias);
}

int32_t DX9Pipe::SetTextureFilter(int32_t level, int32_t sampler) {
    D3DTEXTUREFILTERTYPE filter = D3DTEXF_LINEAR;
    int32_t anisotropy = 0;
    // Level 0 turns the samplers' MIP filtering to point, a higher level on
    // a device with linear MIP filtering to linear; each sampler applies its
    // switch at its next MIP filter setting.
    if (level == 0) {
        anisotropy = 1;
        for (ShaderSampler& s : mSamplers) s.SetLinearMip(false);
    } else if (TestFlags(Flags(), PIPEF_LINEARMIP)) {
        if (level == 1) {
            anisotropy = 1;
        } else {
            filter = D3DTEXF_ANISOTROPIC;
            // Levels from 2 up are the anisotropy itself, capped by the device: with a maximum of
            // 8, level 4 gives 4 and level 16 gives 8.
            anisotropy = level < mMaxAnisotropy ? level : mMaxAnisotropy;
        }
        for (ShaderSampler& s : mSamplers) s.SetLinearMip(true);
    }
    if (mDevice) {
        // A negative sampler means every texture stage. Naming one narrows only these device
        // states; the MIP switch above has already gone to all of mSamplers.
        const int32_t first = sampler >= 0 ? sampler : 0;
        const int32_t end = sampler >= 0 ? sampler + 1 : mTextureStageCount;
        for (int32_t s = first; s < end; ++s) {
            if (TestFlags(Flags(), PIPEF_ANISOMIN))
                mLastResult = mDevice->SetSamplerState(DWORD(s), D3DSAMP_MINFILTER, filter);
            if (TestFlags(Flags(), PIPEF_ANISOMAG))
                mLastResult = mDevice->SetSamplerState(DWORD(s), D3DSAMP_MAGFILTER, filter);
            mLastResult = mDevice->SetSamplerState(DWORD(s), D3DSAMP_MAXANISOTROPY, DWORD(anisotropy));
        }
    }
    mAnisotropy = anisotropy;
    return VX_OK;
}

void DX9Pipe::SetCullMode(uint32_t mode) {
    // mCullMode mirrors the device state. Code that changes D3DRS_CULLMODE elsewhere must update
    // it too, as SetViewport does, or a needed change would be skipped here.
    if (int32_t(mode) == mCullMode) return;
    mCullMode = int32_t(mode);
    if (mDevice) mLastResult = mDevice->SetRenderState(D3DRS_CULLMODE, mode);
}

void DX9Pipe::SetTransform(uint32_t kind, const Matrix* matrix) {
    D3DTRANSFORMSTATETYPE state;
    switch (kind) {
        case 1: state = D3DTS_WORLD; break;
        case 2: state = D3DTS_VIEW; break;
        case 4: state = D3DTS_PROJECTION; break;
        default: return;
    }
    if (!mDevice || !matrix) return;
    D3DMATRIX m;
    // Copies sixteen floats as they lie, without transposing, so Floats() must already be in
    // D3DMATRIX order.
    std::memcpy(&m, matrix->Floats(), sizeof m);
    mLastResult = mDevice->SetTransform(state, &m);
}

void DX9Pipe::SetColorWriteMask(uint32_t mask) {
    mColorWriteMask = mask;
    // Translates the mask bit by bit: 7 writes red, green and blue and leaves the target's alpha
    // alone. Higher bits stay in mColorWriteMask but never reach the device.
    uint32_t value = 0;
    if (mask & 1) value |= D3DCOLORWRITEENABLE_RED;
    if (mask & 2) value |= D3DCOLORWRITEENABLE_GREEN;
    if (mask & 4) value |= D3DCOLORWRITEENABLE_BLUE;
    if (mask & 8) value |= D3DCOLORWRITEENABLE_ALPHA;
    SetRenderState(D3DRS_COLORWRITEENABLE, value);
}

// The view must not be null and must have a nonzero size. The depth range is always 0 to 1.
void DX9Pipe::SetViewport(View* view) {
    const View& pView = *view;
    VX_ASSERT((pView.Width() != 0) && (pView.Height() != 0));
    if (mDevice) {
        D3DVIEWPORT9 viewport = {
            DWORD(pView.X()), DWORD(pView.Y()), DWORD(pView.Width()), DWORD(pView.Height()), 0.0f, 1.0f};
        mLastResult = mDevice->SetViewport(&viewport);
    }
    // Mirroring reverses the winding of triangles on the screen, so the opposite winding has to be
    // culled to keep front faces visible.
    const int32_t cull = TestFlags(pView.Flags(), VIEWF_MIRRORED) ? D3DCULL_CCW : D3DCULL_CW;
    if (cull != mCullMode) {
        mCullMode = cull;
        SetRenderState(D3DRS_CULLMODE, uint32_t(cull));
        // The next material's render flags are applied again.
        mRenderFlags &= ~4u;
    }
}

void DX9Pipe::ClearTarget(Projector* projector) {
    View* view = projector ? projector->GetView() : nullptr;
    if (!mDevice || !view) return;
    // With no rectangles, Clear fills the device's current viewport, not the projector's view;
    // target and viewport must be set beforehand. Depth and stencil are left as they are.
    mLastResult = mDevice->Clear(0, nullptr, D3DCLEAR_TARGET, view->GetClearColorPacked(), 0.0f, 0);
}

void DX9Pipe::EnableClipping() {
    if (mClipping) return;
    mClipping = true;
    if (mDevice) mLastResult = mDevice->SetRenderState(D3DRS_CLIPPING, TRUE);
}

void DX9Pipe::DisableClipping() {
    if (!mClipping) return;
    mClipping = false;
    if (mDevice) mLastResult = mDevice->SetRenderState(D3DRS_CLIPPING, FALSE);
}

void DX9Pipe::ResetWorldTransform() {
    const Matrix identity;
    // The local matrix need only live through this call, since SetTransform copies the floats
    // before handing them on.
    SetTransform(1, TheGraphicsMath ? static_cast<const Matrix*>(TheGraphicsMath) : &identity);
}

// Switches colour target and depth surface together. A null surface means the screen. The early
// returns leave the current target in place, and a texture must already have its device copy, as
// none is made here.
void DX9Pipe::SetRenderTarget(Surface* surface, View* view) {
    if (!mDevice) return;
    Surface* screen = GetScreenSurface();
    Surface* wanted = surface ? surface : screen;
    // A cube target is as many targets as it has faces.
    const int32_t wantedFace = (surface && (surface->Flags() & SURF_CUBE) && view) ? view->GetCubeFace() : -1;
    // The same target again changes nothing on the device.
    if (wanted == mRenderTarget && wantedFace == mRenderTargetFace) return;

    IDirect3DSurface9* colour = nullptr;
    IDirect3DSurface9* depth = nullptr;
    IDirect3DSurface9* level = nullptr;  // a texture level, released at the end
    if (!surface || !(surface->Flags() & SURF_RENDERTARGET)) {
        colour = screen ? screen->GetDeviceSurface(VIDEOSURFACE) : nullptr;
        depth = SecondScreenSurface ? SecondScreenSurface->GetDeviceSurface(VIDEOSURFACE) : nullptr;
    } else {
        colour = surface->GetDeviceSurface(VIDEOSURFACE);
        if (!colour) {
            // A render-target texture: its first level, or the view's face.
            const int32_t face = ((surface->Flags() & SURF_CUBE) && view) ? view->GetCubeFace() : 2;
            // The level obtained here is held until ReleaseBestSurface at the end. Failing at this
            // point is harmless to the current target, since nothing has been switched yet.
            if (GetBestSurface(surface, &level, 0, VIDEOTEXTURE, face) != VX_OK || !level) return;
            colour = level;
            // A texture cannot be sampled while it is drawn into.
            const int32_t sampler = surface->GetSampler();
            // The recorded sampler may since have been given another texture, so it is emptied
            // only if it still holds this one.
            if (sampler >= 0 && sampler < kNumSamplers &&
                static_cast<Surface*>(mSamplers[sampler].GetTexture()) == surface)
                mSamplers[sampler].SetTexture(nullptr);
        }
        // With SURF_NODEPTH depth stays null, which detaches the depth buffer. Otherwise the
        // target's own depth surface is preferred and the screen's is the fallback; Direct3D 9
        // needs it at least as large as the target.
        if (!(surface->Flags() & SURF_NODEPTH)) {
            Surface* own = surface->GetDepthSurface();
            depth = own ? own->GetDeviceSurface(VIDEOSURFACE) : nullptr;
            if (!depth && SecondScreenSurface) depth = SecondScreenSurface->GetDeviceSurface(VIDEOSURFACE);
        }
    }
    // Without a colour surface (no back buffer yet) there is nothing to
    // switch to, and the current target stays.
    if (colour) {
        // Direct3D 9 resets the viewport to the whole new target here, so SetViewport belongs
        // after this call.
        const HRESULT hrRetVal = mDevice->SetRenderTarget(0, colour);
        VX_ASSERT(hrRetVal == D3D_OK);
        mLastResult = mDevice->SetDepthStencilSurface(depth);
        mRenderTarget = wanted;
        mRenderTargetFace = wantedFace;
    }
    // The device keeps its own reference to the bound target, so this one can go once the switch
    // is made.
    if (level) ReleaseBestSurface(surface, level, VIDEOTEXTURE);
}

// Returns level 0 of one face, numbered 0 to 5 as in D3DCUBEMAP_FACES, or null. The surface comes
// with a reference that the caller must release.
IDirect3DSurface9* DX9Pipe::GetCubeFaceSurface(Surface* surface, int32_t face) {
    if (!surface || !(surface->Flags() & SURF_CUBE) || face < 0 || face > 5) return nullptr;
    IDirect3DCubeTexture9* cube = surface->GetDeviceCubeTexture();
    if (!cube) return nullptr;
    IDirect3DSurface9* out = nullptr;
    mLastResult = cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &out);
    return SUCCEEDED(mLastResult) ? out : nullptr;
}
