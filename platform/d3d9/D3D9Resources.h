// Internal: the resource objects of the device (surfaces, volumes, textures,
// buffers) with their memory. The rasterizer reads and writes pixels through
// Surface::Bits and the buffers' Data.
//
// Surfaces, volumes and buffers count changes of their contents
// (ContentVersion) so that what is derived from them (a decoded copy of a
// block-compressed texture, the index ranges of draws) can be kept until
// they change. The writable Bits() or Data() is the one way to write the
// memory besides a lock, and taking it counts as a change; readers take the
// const one.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "D3D9Object.h"

namespace vxd3d9 {

class Device;
class SwapChain;

// Resources count on their device and answer the IDirect3DResource9 calls.
template <class Interface>
class ResourceImpl : public ComObject<Interface> {
public:
    ResourceImpl(Device* device, ObjectKind kind, const char* interfaceName);
    ~ResourceImpl() override;

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    DWORD SetPriority(DWORD priority) override {
        DWORD old = mPriority;
        mPriority = priority;
        return old;
    }
    DWORD GetPriority() override { return mPriority; }
    void PreLoad() override {}

    Device* OwnerDevice() const { return mDevice; }

protected:
    Device* mDevice;
    DWORD mPriority = 0;
};

// What a surface is; decides lockability and which copies accept it.
enum class SurfaceRole { Plain, RenderTarget, DepthStencil, TextureLevel, CubeFace, BackBuffer };

struct SurfaceParams {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    DWORD usage = 0;
    UINT width = 0;
    UINT height = 0;
    D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
    DWORD multiSampleQuality = 0;
    bool lockable = false;
    SurfaceRole role = SurfaceRole::Plain;
    bool implicit = false;  // the swap chain's buffers and the automatic depth buffer
};

// Pixel memory starts on a cache line: rows of a 32-bit target whose pitch
// is a multiple of 64 bytes then split into lines at tile edges, so threads
// drawing neighbouring tiles never write the same line.
template <class T>
struct CacheLineAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlign{64};
    CacheLineAllocator() = default;
    template <class U>
    CacheLineAllocator(const CacheLineAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlign)); }
    void deallocate(T* p, size_t) { ::operator delete(p, kAlign); }
    template <class U>
    bool operator==(const CacheLineAllocator<U>&) const {
        return true;
    }
};
using PixelMemory = std::vector<BYTE, CacheLineAllocator<BYTE>>;

class Surface final : public ResourceImpl<IDirect3DSurface9> {
public:
    Surface(Device* device, const SurfaceParams& params);
    ~Surface() override;

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetContainer(REFIID riid, void** container) override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    // Levels and faces count on their texture; back buffers belong to a
    // swap chain without counting on it.
    void SetOwner(IUnknown* owner, ObjectCore* counting) { mOwner = owner, SetContainer(counting); }
    IUnknown* Owner() const { return mOwner; }

    HRESULT Lock(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags);
    HRESULT Unlock();
    bool IsLocked() const { return mLocked; }

    const D3DSURFACE_DESC& Desc() const { return mDesc; }
    SurfaceRole Role() const { return mRole; }
    bool IsRenderTarget() const { return (mDesc.Usage & D3DUSAGE_RENDERTARGET) != 0; }
    bool IsDepthStencil() const { return (mDesc.Usage & D3DUSAGE_DEPTHSTENCIL) != 0; }
    BYTE* Bits() {
        ++mVersion;
        return mMemory.data();
    }
    const BYTE* Bits() const { return mMemory.data(); }
    // Changes whenever the pixels may have: a lock for writing (at the lock
    // and at the unlock), a copy, fill or draw into the surface.
    uint64_t ContentVersion() const { return mVersion; }
    UINT Pitch() const { return mPitch; }
    size_t Bytes() const { return mMemory.size(); }
    UINT Width() const { return mDesc.Width; }
    UINT Height() const { return mDesc.Height; }
    D3DFORMAT Format() const { return mDesc.Format; }

protected:
    void* FindInterface(REFIID riid) override;

private:
    D3DSURFACE_DESC mDesc{};
    SurfaceRole mRole;
    bool mLockable;
    bool mLocked = false;
    bool mLockWrites = false;
    uint64_t mVersion = 0;
    UINT mPitch;
    PixelMemory mMemory;
    IUnknown* mOwner = nullptr;
    bool mCountsInPool;
};

// A lock or copy rectangle must be non-empty and inside the surface; for
// block formats its edges must lie on block boundaries or the surface edge.
bool SurfaceRectFits(const RECT& rect, const Surface& surface);

class Volume final : public ComObject<IDirect3DVolume9> {
public:
    Volume(Device* device, D3DFORMAT format, D3DPOOL pool, DWORD usage, UINT width, UINT height, UINT depth,
           IUnknown* owner, ObjectCore* counting);
    ~Volume() override;

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetContainer(REFIID riid, void** container) override;
    HRESULT GetDesc(D3DVOLUME_DESC* desc) override;
    HRESULT LockBox(D3DLOCKED_BOX* lockedVolume, const D3DBOX* box, DWORD flags) override;
    HRESULT UnlockBox() override;

    HRESULT Lock(D3DLOCKED_BOX* lockedVolume, const D3DBOX* box, DWORD flags);
    HRESULT Unlock();
    const D3DVOLUME_DESC& Desc() const { return mDesc; }
    BYTE* Bits() {
        ++mVersion;
        return mMemory.data();
    }
    const BYTE* Bits() const { return mMemory.data(); }
    uint64_t ContentVersion() const { return mVersion; }
    UINT RowPitch() const { return mRowPitch; }
    UINT SlicePitch() const { return mSlicePitch; }

protected:
    void* FindInterface(REFIID riid) override;

private:
    Device* mDevice;
    IUnknown* mOwner;
    D3DVOLUME_DESC mDesc{};
    UINT mRowPitch;
    UINT mSlicePitch;
    bool mLocked = false;
    bool mLockWrites = false;
    uint64_t mVersion = 0;
    PixelMemory mMemory;
};

// What the three texture kinds share.
struct TextureParams {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    DWORD usage = 0;
    UINT width = 0;
    UINT height = 0;
    UINT depth = 1;
    UINT levels = 1;
};

// Internal view of any texture, for binding and copies.
class TextureBase {
public:
    virtual ~TextureBase() = default;
    const TextureParams& Params() const { return mParams; }
    D3DRESOURCETYPE TextureType() const { return mType; }
    UINT Levels() const { return mParams.levels; }
    UINT Faces() const { return mType == D3DRTYPE_CUBETEXTURE ? 6 : 1; }
    // The level surface of a 2-D texture or cube face (null for volumes).
    virtual Surface* LevelSurface(UINT face, UINT level) = 0;
    virtual Volume* LevelVolume(UINT level) = 0;
    virtual ObjectCore& Core() = 0;
    virtual IDirect3DBaseTexture9* BaseInterface() = 0;
    virtual Device* TextureDevice() const = 0;
    size_t Bytes() const { return mBytes; }

    // The sum of its levels' content versions, which only grow: it changes
    // whenever any level or face may have been written.
    uint64_t ContentVersion();

    // What a rasterizer back end keeps of the texture's contents (a decoded
    // copy); it checks ContentVersion itself. Freed with the texture.
    struct Derived {
        virtual ~Derived() = default;
    };
    std::unique_ptr<Derived>& DerivedData() { return mDerived; }

protected:
    TextureParams mParams;
    D3DRESOURCETYPE mType = D3DRTYPE_TEXTURE;
    size_t mBytes = 0;
    std::unique_ptr<Derived> mDerived;
};

// The texture from an interface pointer our device made, or null.
TextureBase* AsTexture(IDirect3DBaseTexture9* texture);
Surface* AsSurface(IDirect3DSurface9* surface);

template <class Interface>
class TextureImpl : public ResourceImpl<Interface>, public TextureBase {
public:
    TextureImpl(Device* device, ObjectKind kind, const char* interfaceName, D3DRESOURCETYPE type,
                const TextureParams& params);
    ~TextureImpl() override;

    D3DRESOURCETYPE GetType() override { return mType; }
    DWORD SetLOD(DWORD lodNew) override;
    DWORD GetLOD() override { return mLod; }
    DWORD GetLevelCount() override;
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filterType) override;
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return mAutoGenFilter; }
    void GenerateMipSubLevels() override {}

    ObjectCore& Core() override { return *this; }
    IDirect3DBaseTexture9* BaseInterface() override { return this; }
    Device* TextureDevice() const override { return this->mDevice; }
    Surface* LevelSurface(UINT face, UINT level) override;
    Volume* LevelVolume(UINT level) override;

protected:
    void* FindInterface(REFIID riid) override;
    bool CountsInPool() const { return mParams.pool == D3DPOOL_DEFAULT; }

    std::vector<Surface*> mSurfaces;  // face-major, each face's levels largest first
    std::vector<Volume*> mVolumes;
    DWORD mLod = 0;
    D3DTEXTUREFILTERTYPE mAutoGenFilter = D3DTEXF_LINEAR;
};

class Texture final : public TextureImpl<IDirect3DTexture9> {
public:
    Texture(Device* device, const TextureParams& params);
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surfaceLevel) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT AddDirtyRect(const RECT* dirtyRect) override;
};

class CubeTexture final : public TextureImpl<IDirect3DCubeTexture9> {
public:
    CubeTexture(Device* device, const TextureParams& params);
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES faceType, UINT level, IDirect3DSurface9** cubeMapSurface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES faceType, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES faceType, UINT level) override;
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES faceType, const RECT* dirtyRect) override;
};

class VolumeTexture final : public TextureImpl<IDirect3DVolumeTexture9> {
public:
    VolumeTexture(Device* device, const TextureParams& params);
    HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
    HRESULT GetVolumeLevel(UINT level, IDirect3DVolume9** volumeLevel) override;
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* lockedVolume, const D3DBOX* box, DWORD flags) override;
    HRESULT UnlockBox(UINT level) override;
    HRESULT AddDirtyBox(const D3DBOX* dirtyBox) override;
};

// Vertex and index buffers: plain memory with counted, nestable locks.
template <class Interface>
class BufferImpl : public ResourceImpl<Interface> {
public:
    BufferImpl(Device* device, ObjectKind kind, const char* interfaceName, UINT length, DWORD usage, D3DPOOL pool);
    ~BufferImpl() override;

    HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) override;
    HRESULT Unlock() override;

    BYTE* Data() {
        ++mVersion;
        return mMemory.data();
    }
    const BYTE* Data() const { return mMemory.data(); }
    UINT Length() const { return UINT(mMemory.size()); }
    D3DPOOL Pool() const { return mPool; }
    DWORD Usage() const { return mUsage; }
    UINT LockCount() const { return mLockCount; }
    // Changes whenever the contents may have: at every lock, read-only ones
    // too (their pointer can be written through all the same), at every
    // unlock, and when the writable Data() is taken.
    uint64_t ContentVersion() const { return mVersion; }

protected:
    const char* mLockName;
    const char* mUnlockName;
    std::vector<BYTE> mMemory;
    DWORD mUsage;
    D3DPOOL mPool;
    UINT mLockCount = 0;
    uint64_t mVersion = 0;
};

class VertexBuffer final : public BufferImpl<IDirect3DVertexBuffer9> {
public:
    VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
    DWORD Fvf() const { return mFvf; }

protected:
    void* FindInterface(REFIID riid) override;

private:
    DWORD mFvf;
};

class IndexBuffer final : public BufferImpl<IDirect3DIndexBuffer9> {
public:
    IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    D3DFORMAT Format() const { return mFormat; }
    UINT IndexSize() const { return mFormat == D3DFMT_INDEX32 ? 4 : 2; }
    // The lowest and highest of the `count` indices from index `start`
    // (which the caller has checked lie in the buffer). A frame draws the
    // same ranges of a buffer again and again, so each range's answer is
    // kept until the contents change; never while the buffer is locked,
    // when the caller may write it between two draws.
    void IndexRange(UINT start, UINT count, DWORD& lowest, DWORD& highest);

protected:
    void* FindInterface(REFIID riid) override;

private:
    D3DFORMAT mFormat;
    // Kept answers by start << 32 | count, and the ContentVersion they hold for.
    std::unordered_map<uint64_t, std::pair<DWORD, DWORD>> mRanges;
    uint64_t mRangesVersion = 0;
};

// The lowest and highest of `count` indices of `indexSize` bytes (2 or 4).
void ScanIndexRange(const BYTE* indices, UINT indexSize, UINT count, DWORD& lowest, DWORD& highest);

}  // namespace vxd3d9
