// The Direct3D 9 renderer's texture cache: the default-pool copy of a
// texture that the device samples, made when the texture is first drawn,
// filled from the system copy, and given up again when device memory runs
// short.
#include <algorithm>

#include "D3DXImage.h"
#include "DX9Pipe.h"
#include "PipeState.h"
#include "GraphicsTexture.h"

namespace {

// The device copy a texture gets: the system copy's size reduced by the
// renderer's shift (never past the end of its level chain), and its format.
struct CachePlan {
    bool cube = false;
    UINT width = 0, height = 0;
    UINT levels = 0;      // as created; 0 asks for the whole chain
    UINT levelCount = 0;  // what the copy then holds
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
};

UINT ChainLength(UINT width, UINT height) {
    UINT n = 1;
    for (UINT edge = std::max(width, height); edge > 1; edge >>= 1) ++n;
    return n;
}

// Size, levels and format of an existing device copy.
bool DescribeCopy(const GraphicsTexture* texture, UINT* width, UINT* height, UINT* levels, D3DFORMAT* format) {
    IDirect3DBaseTexture9* copy = texture->GetDeviceBaseTexture(VIDEOTEXTURE);
    if (!copy) return false;
    D3DSURFACE_DESC desc = {};
    HRESULT hr = D3DERR_INVALIDCALL;
    if (IDirect3DCubeTexture9* cube = texture->GetDeviceCubeTexture(VIDEOTEXTURE))
        hr = cube->GetLevelDesc(0, &desc);
    else if (IDirect3DTexture9* flat = texture->GetDeviceTexture(VIDEOTEXTURE))
        hr = flat->GetLevelDesc(0, &desc);
    if (FAILED(hr)) return false;
    *width = desc.Width;
    *height = desc.Height;
    *format = desc.Format;
    *levels = copy->GetLevelCount();
    return true;
}

CachePlan PlanCache(DX9Pipe* pipe, const GraphicsTexture* texture) {
    CachePlan plan;
    const uint32_t flags = texture->Flags();
    plan.cube = (flags & SURF_CUBE) != 0;
    plan.usage = (flags & SURF_RENDERTARGET) ? D3DUSAGE_RENDERTARGET : 0;
    // The system copy's own format, so that the upload copies like to like;
    // without one, the texture's format code.
    D3DSURFACE_DESC desc = {};
    IDirect3DBaseTexture9* system = texture->GetDeviceBaseTexture(SYSTEMTEXTURE);
    if (system && plan.cube && SUCCEEDED(static_cast<IDirect3DCubeTexture9*>(system)->GetLevelDesc(0, &desc)))
        plan.format = desc.Format;
    else if (system && !(flags & (SURF_CUBE | SURF_VOLUME)) &&
             SUCCEEDED(static_cast<IDirect3DTexture9*>(system)->GetLevelDesc(0, &desc)))
        plan.format = desc.Format;
    else
        pipe->PixelFormatToD3D(&plan.format, texture->GetPixelFormat(), 0);

    const UINT width = UINT(std::max(texture->GetWidth(), 1));
    const UINT height = UINT(std::max(texture->GetHeight(), 1));
    const int32_t levels = texture->GetMipLevels();
    if (plan.cube) {
        // Cube maps are never reduced.
        plan.width = plan.height = std::max(width, height);
        plan.levels = levels >= 2 ? UINT(levels) : 1;
    } else {
        plan.width = width;
        plan.height = height;
        plan.levels = levels > 0 ? UINT(levels) : 0;
        int32_t shift = pipe->GetTextureReduction();
        if (shift > 0 && levels != 1) {
            // A reduction deeper than the chain would leave the copy smaller
            // than every level the upload could take it from.
            const int32_t chain = levels > 0 ? levels : int32_t(ChainLength(width, height));
            shift = std::min(shift, chain - 1);
            plan.width = std::max(width >> shift, 1u);
            plan.height = std::max(height >> shift, 1u);
            if (levels > 0) plan.levels = UINT(std::max(levels - shift, 1));
        }
    }
    plan.levelCount = plan.levels ? plan.levels : ChainLength(plan.width, plan.height);
    return plan;
}

}  // namespace

int32_t DX9Pipe::CreateTextureCache(GraphicsTexture* texture) {
    if (!texture) return VX_FAIL;
    if (texture->GetDeviceBaseTexture(VIDEOTEXTURE)) return VX_NOTFOUND;
    const CachePlan plan = PlanCache(this, texture);
    HRESULT hr = D3DERR_INVALIDCALL;
    if (plan.cube) {
        IDirect3DCubeTexture9* cube = nullptr;
        if (mDevice)
            hr = D3DXCreateCubeTexture(mDevice, plan.width, plan.levels, plan.usage, plan.format, D3DPOOL_DEFAULT,
                                       &cube);
        if (SUCCEEDED(hr)) texture->SetDeviceCubeTexture(cube, VIDEOTEXTURE);
    } else {
        IDirect3DTexture9* flat = nullptr;
        if (mDevice)
            hr = D3DXCreateTexture(mDevice, plan.width, plan.height, plan.levels, plan.usage, plan.format,
                                   D3DPOOL_DEFAULT, &flat);
        if (SUCCEEDED(hr)) texture->SetDeviceTexture(flat, VIDEOTEXTURE);
    }
    mLastResult = hr;
    if (FAILED(hr)) {
        ReportError(VX_FAIL, "Error creating texture cache surface");
        return VX_FAIL;
    }
    texture->MarkSystemTextureDirty();
    texture->SetFlags(VIDEOTEXTURE);
    const uint32_t flags = texture->Flags();
    if ((flags & SURF_RENDERTARGET) && !(flags & SURF_NODEPTH) && !texture->GetDepthSurface() &&
        CreateZBuffer(nullptr, texture, D3DMULTISAMPLE_NONE, 0) != VX_OK) {
        ReportError(VX_FAIL, "Error creating z buffer for texture cache surface");
        return VX_FAIL;
    }
    ++mObjectsCreated;
    return VX_OK;
}

int32_t DX9Pipe::ReleaseTextureCache(GraphicsTexture* texture, uint8_t renderTargets) {
    if (!texture) return VX_OK;
    const bool renderTarget = (texture->Flags() & SURF_RENDERTARGET) != 0;
    if (IDirect3DBaseTexture9* copy = texture->GetDeviceBaseTexture(VIDEOTEXTURE)) {
        // The pipe has eight samplers, whatever the device offers.
        for (int32_t s = 0; s < mTextureStageCount && s < kNumSamplers; ++s) {
            IDirect3DBaseTexture9* bound = nullptr;
            if (mDevice) mDevice->GetTexture(DWORD(s), &bound);
            if (bound == copy || mSamplers[s].GetTexture() == texture) {
                if (mSamplers[s].GetTexture())
                    mSamplers[s].ClearTexture();
                else if (mDevice)
                    mDevice->SetTexture(DWORD(s), nullptr);
            }
            if (bound) bound->Release();
        }
        if (renderTarget && renderTargets) {
            ReleaseZBuffer(texture);
            if (GetRenderTarget() == texture) SetRenderTarget(nullptr, nullptr);
        }
        if (!renderTarget || renderTargets) {
            // Another holder of the copy is an engine bug; it is told, not
            // fatal.
            if (copy->Release() != 0) ReportError(VX_FAIL, "DX9Pipe: hrRetVal == 0");
            texture->SetDeviceTexture(nullptr, VIDEOTEXTURE);
            texture->MarkSystemTextureDirty();
        }
    }
    texture->SetUseCount(0);
    texture->ClearFlags(SURF_REFRESHED);
    if (!renderTarget) texture->ClearFlags(VIDEOTEXTURE);
    return VX_OK;
}

bool DX9Pipe::MakeTextureResident(GraphicsTexture* texture) {
    if (!texture) return false;
    if (texture->Flags() & SURF_REFRESHED) {
        texture->SetUseCount(texture->GetUseCount() + 1);
        return true;
    }
    if (CreateTextureCache(texture) == VX_FAIL) {
        // A victim: a current copy that may be given up, of the same kind,
        // level count and format, the same size or larger, bound at least
        // once; the least used wins, the first on equal counts. Cube maps
        // and render targets only ever give their copies to their own kind.
        const CachePlan want = PlanCache(this, texture);
        const uint32_t kind = texture->Flags() & (SURF_CUBE | SURF_VOLUME);
        const int64_t area = int64_t(texture->GetWidth()) * texture->GetHeight();
        GraphicsTexture* victim = nullptr;
        bool sameSize = false;
        for (int32_t i = 0; i < TextureList.Num(); ++i) {
            GraphicsTexture* c = TextureList.GetAtOrNull(i);
            if (!c || c == texture) continue;
            const uint32_t flags = c->Flags();
            if (!(flags & SURF_REFRESHED) || (flags & (SURF_NEVERFLUSH | SURF_RENDERTARGET)) ||
                (flags & (SURF_CUBE | SURF_VOLUME)) != kind || c->GetMipLevels() != texture->GetMipLevels() ||
                c->GetPixelFormat() != texture->GetPixelFormat() || c->GetUseCount() <= 0)
                continue;
            UINT w = 0, h = 0, levels = 0;
            D3DFORMAT format = D3DFMT_UNKNOWN;
            if (!DescribeCopy(c, &w, &h, &levels, &format)) continue;
            // Same size: a copy exactly as the texture would get one now.
            const bool same = w == want.width && h == want.height && levels == want.levelCount && format == want.format;
            if (!same && int64_t(c->GetWidth()) * c->GetHeight() < area) continue;
            if (!victim || c->GetUseCount() < victim->GetUseCount()) {
                victim = c;
                sameSize = same;
            }
        }
        int32_t result = VX_FAIL;
        if (!victim) {
            FlushTextureCaches(false, 0);
            result = CreateTextureCache(texture);
        } else if (sameSize) {
            for (ShaderSampler& sampler : mSamplers)
                if (sampler.GetTexture() == victim) sampler.ClearTexture();
            texture->SetDeviceTexture(victim->GetDeviceBaseTexture(VIDEOTEXTURE), VIDEOTEXTURE);
            texture->SetFlags(VIDEOTEXTURE);
            texture->SetUseCount(0);
            texture->MarkSystemTextureDirty();
            victim->SetDeviceTexture(nullptr, VIDEOTEXTURE);
            victim->ClearFlags(uint32_t(SURF_REFRESHED) | VIDEOTEXTURE);
            victim->SetUseCount(0);
            victim->MarkSystemTextureDirty();
            result = VX_OK;
        } else {
            ReleaseTextureCache(victim, 0);
            result = CreateTextureCache(texture);
        }
        if (result != VX_OK) return false;
    }
    if (IDirect3DBaseTexture9* system = texture->GetDeviceBaseTexture(SYSTEMTEXTURE)) {
        mLastResult =
            mDevice ? mDevice->UpdateTexture(system, texture->GetDeviceBaseTexture(VIDEOTEXTURE)) : D3DERR_INVALIDCALL;
        if (FAILED(mLastResult)) {
            ReportError(VX_FAIL, "UpdateTexture failed.");
            return false;
        }
        texture->SetFlags(SURF_REFRESHED);
        ++mTexturesMadeResident;
    }
    texture->SetUseCount(texture->GetUseCount() + 1);
    return true;
}

void DX9Pipe::FlushTextureCaches(bool renderTargets, uint32_t bytesWanted) {
    for (int32_t i = 0; i < TextureList.Num(); ++i) {
        if (bytesWanted && GetAvailableTextureMemory() >= bytesWanted) return;
        GraphicsTexture* head = TextureList.GetAtOrNull(i);
        if (!head) continue;
        const uint32_t flags = head->Flags();
        if (!(flags & SURF_REFRESHED) || (flags & SURF_NEVERFLUSH) || ((flags & SURF_RENDERTARGET) && !renderTargets))
            continue;
        const int32_t frames = std::max(head->GetArrayCount(), 1);
        for (int32_t f = 0; f < frames; ++f) ReleaseTextureCache(&head[f], renderTargets ? 1 : 0);
    }
}

void DX9Pipe::SetTextureReduction(int32_t shift) {
    mTextureReduction = shift < 0 ? 0 : shift;
}
