#include <algorithm>

#include "D3D9CallLog.h"
#include "D3D9Device.h"
#include "D3D9Formats.h"

namespace vxd3d9 {

// ---- ResourceImpl -----------------------------------------------------------

template <class Interface>
ResourceImpl<Interface>::ResourceImpl(Device* device, ObjectKind kind, const char* interfaceName)
    : ComObject<Interface>(kind, interfaceName), mDevice(device) {
    mDevice->Hold();
    this->SetParent(mDevice);
}

template <class Interface>
ResourceImpl<Interface>::~ResourceImpl() {
    mDevice->Unhold();
}

template <class Interface>
HRESULT ResourceImpl<Interface>::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    mDevice->AddRef();
    *device = mDevice;
    return D3D_OK;
}

template class ResourceImpl<IDirect3DSurface9>;
template class ResourceImpl<IDirect3DTexture9>;
template class ResourceImpl<IDirect3DCubeTexture9>;
template class ResourceImpl<IDirect3DVolumeTexture9>;
template class ResourceImpl<IDirect3DVertexBuffer9>;
template class ResourceImpl<IDirect3DIndexBuffer9>;

// ---- Rectangle rules ----------------------------------------------------------

namespace {

// A lock or copy rectangle must be non-empty and inside the surface; for
// block formats its edges must fall on block boundaries (or the surface edge).
bool RectFits(const RECT& r, UINT width, UINT height, D3DFORMAT format) {
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom) return false;
    if (UINT(r.right) > width || UINT(r.bottom) > height) return false;
    if (IsCompressedFormat(format)) {
        if (r.left % 4 || r.top % 4) return false;
        if ((r.right % 4 && UINT(r.right) != width) || (r.bottom % 4 && UINT(r.bottom) != height)) return false;
    }
    return true;
}

}  // namespace

bool SurfaceRectFits(const RECT& r, const Surface& s) {
    return RectFits(r, s.Width(), s.Height(), s.Format());
}

// ---- Surface ----------------------------------------------------------------

Surface::Surface(Device* device, const SurfaceParams& p)
    : ResourceImpl<IDirect3DSurface9>(device, ObjectKind::Surface, "IDirect3DSurface9"),
      mRole(p.role),
      mPitch(RowPitch(p.format, p.width)) {
    mDesc.Format = p.format;
    mDesc.Type = D3DRTYPE_SURFACE;
    mDesc.Usage = p.usage;
    mDesc.Pool = p.pool;
    mDesc.MultiSampleType = p.multiSample;
    mDesc.MultiSampleQuality = p.multiSampleQuality;
    mDesc.Width = p.width;
    mDesc.Height = p.height;
    mMemory.assign(SurfaceBytes(p.format, p.width, p.height), 0);

    const FormatInfo* info = FindFormat(p.format);
    bool multisampled = p.multiSample != D3DMULTISAMPLE_NONE;
    switch (p.role) {
        case SurfaceRole::Plain: mLockable = true; break;
        case SurfaceRole::RenderTarget:
        case SurfaceRole::BackBuffer: mLockable = p.lockable && !multisampled; break;
        case SurfaceRole::DepthStencil: mLockable = info && info->lockableDepth && !multisampled; break;
        case SurfaceRole::TextureLevel:
        case SurfaceRole::CubeFace:
            if (p.usage & D3DUSAGE_DEPTHSTENCIL)
                mLockable = info && info->lockableDepth;
            else
                mLockable = p.pool != D3DPOOL_DEFAULT || (p.usage & D3DUSAGE_DYNAMIC);
            break;
    }
    bool standalone = p.role != SurfaceRole::TextureLevel && p.role != SurfaceRole::CubeFace;
    mCountsInPool = standalone && !p.implicit && p.pool == D3DPOOL_DEFAULT;
    if (mCountsInPool) mDevice->AddDefaultPool(mMemory.size());
    // Levels and faces count on their texture, implicit buffers are held by
    // their owner: only surfaces made for the caller start with a reference.
    if (standalone && !p.implicit) StartPublic();
}

Surface::~Surface() {
    if (mCountsInPool) mDevice->RemoveDefaultPool(mMemory.size());
}

void* Surface::FindInterface(REFIID riid) {
    if (IsEqualIID(riid, IID_IDirect3DSurface9)) return static_cast<IDirect3DSurface9*>(this);
    if (IsEqualIID(riid, IID_IDirect3DResource9)) return static_cast<IDirect3DResource9*>(this);
    return nullptr;
}

HRESULT Surface::GetContainer(REFIID riid, void** container) {
    VX_D3D9_CALL("IDirect3DSurface9::GetContainer", container);
    if (!container) return c.Return(D3DERR_INVALIDCALL);
    *container = nullptr;
    if (mOwner) return c.Return(mOwner->QueryInterface(riid, container));
    // A surface of its own answers with its device.
    return c.Return(mDevice->QueryInterface(riid, container));
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
    VX_D3D9_CALL("IDirect3DSurface9::GetDesc", desc);
    if (!desc) return c.Return(D3DERR_INVALIDCALL);
    *desc = mDesc;
    return c.Return(D3D_OK);
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
    VX_D3D9_CALL("IDirect3DSurface9::LockRect", lockedRect, rect, flags);
    return c.Return(Lock(lockedRect, rect, flags));
}

HRESULT Surface::UnlockRect() {
    VX_D3D9_CALL("IDirect3DSurface9::UnlockRect");
    return c.Return(Unlock());
}

HRESULT Surface::Lock(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
    if (!lockedRect || !mLockable || mLocked) return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, LONG(mDesc.Width), LONG(mDesc.Height)};
    if (!RectFits(r, mDesc.Width, mDesc.Height, mDesc.Format)) return D3DERR_INVALIDCALL;
    mDevice->FinishDraws();  // held-back draws may write the surface
    lockedRect->Pitch = INT(mPitch);
    lockedRect->pBits = mMemory.data() + PixelOffset(mDesc.Format, mPitch, UINT(r.left), UINT(r.top));
    mLocked = true;
    mLockWrites = !(flags & D3DLOCK_READONLY);
    if (mLockWrites) ++mVersion;
    return D3D_OK;
}

HRESULT Surface::Unlock() {
    if (!mLocked) return D3DERR_INVALIDCALL;
    mLocked = false;
    // Counted again: what was derived while the lock was open may predate the writes.
    if (mLockWrites) ++mVersion;
    return D3D_OK;
}

Surface* AsSurface(IDirect3DSurface9* surface) {
    return surface ? dynamic_cast<Surface*>(surface) : nullptr;
}

// ---- Volume -----------------------------------------------------------------

Volume::Volume(Device* device, D3DFORMAT format, D3DPOOL pool, DWORD usage, UINT width, UINT height, UINT depth,
               IUnknown* owner, ObjectCore* counting)
    : ComObject<IDirect3DVolume9>(ObjectKind::Volume, "IDirect3DVolume9"),
      mDevice(device),
      mOwner(owner),
      mRowPitch(vxd3d9::RowPitch(format, width)),
      mSlicePitch(UINT(SurfaceBytes(format, width, height))) {
    mDevice->Hold();
    this->SetParent(mDevice);
    SetContainer(counting);
    mDesc = D3DVOLUME_DESC{format, D3DRTYPE_VOLUME, usage, pool, width, height, depth};
    mMemory.assign(size_t(mSlicePitch) * depth, 0);
}

Volume::~Volume() {
    mDevice->Unhold();
}

void* Volume::FindInterface(REFIID riid) {
    return IsEqualIID(riid, IID_IDirect3DVolume9) ? static_cast<IDirect3DVolume9*>(this) : nullptr;
}

HRESULT Volume::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    mDevice->AddRef();
    *device = mDevice;
    return D3D_OK;
}

HRESULT Volume::GetContainer(REFIID riid, void** container) {
    if (!container) return D3DERR_INVALIDCALL;
    *container = nullptr;
    return mOwner->QueryInterface(riid, container);
}

HRESULT Volume::GetDesc(D3DVOLUME_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = mDesc;
    return D3D_OK;
}

HRESULT Volume::LockBox(D3DLOCKED_BOX* lockedVolume, const D3DBOX* box, DWORD flags) {
    VX_D3D9_CALL("IDirect3DVolume9::LockBox", lockedVolume, box, flags);
    return c.Return(Lock(lockedVolume, box, flags));
}

HRESULT Volume::UnlockBox() {
    VX_D3D9_CALL("IDirect3DVolume9::UnlockBox");
    return c.Return(Unlock());
}

HRESULT Volume::Lock(D3DLOCKED_BOX* lockedVolume, const D3DBOX* box, DWORD flags) {
    bool lockable = mDesc.Pool != D3DPOOL_DEFAULT || (mDesc.Usage & D3DUSAGE_DYNAMIC);
    if (!lockedVolume || !lockable || mLocked) return D3DERR_INVALIDCALL;
    D3DBOX b = box ? *box : D3DBOX{0, 0, mDesc.Width, mDesc.Height, 0, mDesc.Depth};
    RECT r{LONG(b.Left), LONG(b.Top), LONG(b.Right), LONG(b.Bottom)};
    if (b.Right > mDesc.Width || b.Bottom > mDesc.Height || !RectFits(r, mDesc.Width, mDesc.Height, mDesc.Format) ||
        b.Front >= b.Back || b.Back > mDesc.Depth)
        return D3DERR_INVALIDCALL;
    mDevice->FinishDraws();
    lockedVolume->RowPitch = INT(mRowPitch);
    lockedVolume->SlicePitch = INT(mSlicePitch);
    lockedVolume->pBits =
        mMemory.data() + size_t(b.Front) * mSlicePitch + PixelOffset(mDesc.Format, mRowPitch, b.Left, b.Top);
    mLocked = true;
    mLockWrites = !(flags & D3DLOCK_READONLY);
    if (mLockWrites) ++mVersion;
    return D3D_OK;
}

HRESULT Volume::Unlock() {
    if (!mLocked) return D3DERR_INVALIDCALL;
    mLocked = false;
    if (mLockWrites) ++mVersion;
    return D3D_OK;
}

}  // namespace vxd3d9
