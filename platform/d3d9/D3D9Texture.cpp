/*
 * Builds 2-D, cube and volume textures as chains of Surface or Volume levels and hands those
 * levels out through the Direct3D 9 interfaces. The shared template creates the levels in its
 * constructor, adds up their sizes and charges them to the device's default pool where they count
 * there; the destructor undoes both. The concrete classes log the call, look a level up by index
 * and pass the work on to it. A lookup outside the texture yields null, which these methods turn
 * into D3DERR_INVALIDCALL.
 */
#include "D3D9CallLog.h"
#include "D3D9Device.h"
#include "D3D9Formats.h"

namespace vxd3d9 {

// Creates every level up front, so later lookups need only an index. Volume textures fill mVolumes
// and the others mSurfaces; the list not used stays empty, which makes LevelSurface or LevelVolume
// answer null for the wrong kind of texture.
template <class Interface>
TextureImpl<Interface>::TextureImpl(Device* device, ObjectKind kind, const char* interfaceName, D3DRESOURCETYPE type,
                                    const TextureParams& params)
    : ResourceImpl<Interface>(device, kind, interfaceName) {
    mParams = params;
    mType = type;
    // The cast through Interface fixes which base the IUnknown pointer comes from; the levels
    // receive it together with the implementation pointer.
    IUnknown* self = static_cast<Interface*>(this);
    if (type == D3DRTYPE_VOLUMETEXTURE) {
        for (UINT level = 0; level < params.levels; ++level) {
            Volume* v = new Volume(device, params.format, params.pool, params.usage, LevelSize(params.width, level),
                                   LevelSize(params.height, level), LevelSize(params.depth, level), self, this);
            mBytes += v->SlicePitch() * size_t(v->Desc().Depth);
            mVolumes.push_back(v);
        }
    } else {
        UINT faces = type == D3DRTYPE_CUBETEXTURE ? 6 : 1;
        // Faces are the outer loop: a cube with 3 levels keeps face 0 at indices 0 to 2, face 1 at
        // 3 to 5, and ends at 17. LevelSurface computes its index from this order, so the two must
        // change together.
        for (UINT face = 0; face < faces; ++face) {
            for (UINT level = 0; level < params.levels; ++level) {
                SurfaceParams sp;
                sp.format = params.format;
                sp.pool = params.pool;
                sp.usage = params.usage;
                sp.width = LevelSize(params.width, level);
                sp.height = LevelSize(params.height, level);
                sp.role = faces == 6 ? SurfaceRole::CubeFace : SurfaceRole::TextureLevel;
                Surface* s = new Surface(device, sp);
                s->SetOwner(self, this);
                mBytes += s->Bytes();
                mSurfaces.push_back(s);
            }
        }
    }
    // Charged after the loops because mBytes is complete only here. The destructor gives back the
    // same sum, so neither mBytes nor the answer of CountsInPool may change in between, or the
    // device's total would drift.
    if (CountsInPool()) this->mDevice->AddDefaultPool(mBytes);
    this->StartPublic();
}

// The texture owns its levels, so they are deleted here and not released.
template <class Interface>
TextureImpl<Interface>::~TextureImpl() {
    for (Surface* s : mSurfaces) delete s;
    for (Volume* v : mVolumes) delete v;
    if (CountsInPool()) this->mDevice->RemoveDefaultPool(mBytes);
}

// Answers for the two base interfaces and for the one interface that matches mType, so a cube
// texture does not pass as a 2-D one. Other identifiers give null, and no reference is added here.
template <class Interface>
void* TextureImpl<Interface>::FindInterface(REFIID riid) {
    if (IsEqualIID(riid, IID_IDirect3DResource9)) return static_cast<IDirect3DResource9*>(this);
    if (IsEqualIID(riid, IID_IDirect3DBaseTexture9)) return static_cast<IDirect3DBaseTexture9*>(this);
    const IID& own = mType == D3DRTYPE_TEXTURE       ? IID_IDirect3DTexture9
                     : mType == D3DRTYPE_CUBETEXTURE ? IID_IDirect3DCubeTexture9
                                                     : IID_IDirect3DVolumeTexture9;
    if (IsEqualIID(riid, own)) return static_cast<Interface*>(this);
    return nullptr;
}

template <class Interface>
DWORD TextureImpl<Interface>::SetLOD(DWORD lodNew) {
    // Only managed textures have a level of detail.
    if (mParams.pool != D3DPOOL_MANAGED) return 0;
    DWORD old = mLod;
    // Clamps to the smallest level: with 4 levels a request for 9 stores 3. This needs at least
    // one level, since levels - 1 is unsigned. The caller gets the previous value, not the clamped
    // one.
    mLod = lodNew < mParams.levels ? lodNew : mParams.levels - 1;
    return old;
}

template <class Interface>
DWORD TextureImpl<Interface>::GetLevelCount() {
    return mParams.levels;
}

template <class Interface>
HRESULT TextureImpl<Interface>::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filterType) {
    // A refused filter leaves the earlier setting in place.
    if (filterType == D3DTEXF_NONE || filterType > D3DTEXF_ANISOTROPIC) return D3DERR_INVALIDCALL;
    mAutoGenFilter = filterType;
    return D3D_OK;
}

// Returns a borrowed pointer; callers that pass it outside must add a reference, as HandOut does.
// Both indices are unsigned, so a negative face converted from an enum becomes huge and fails the
// range check.
template <class Interface>
Surface* TextureImpl<Interface>::LevelSurface(UINT face, UINT level) {
    if (mSurfaces.empty() || face >= Faces() || level >= mParams.levels) return nullptr;
    // With 4 levels, face 2 level 1 is found at 2 * 4 + 1 = 9.
    return mSurfaces[size_t(face) * mParams.levels + level];
}

// Also borrowed. The list's size is the only check needed, as volume textures have one entry a
// level and the others none.
template <class Interface>
Volume* TextureImpl<Interface>::LevelVolume(UINT level) {
    return level < mVolumes.size() ? mVolumes[level] : nullptr;
}

// The member definitions live in this source file, so other files can link only to the
// instantiations named here; a further interface type needs its own line.
template class TextureImpl<IDirect3DTexture9>;
template class TextureImpl<IDirect3DCubeTexture9>;
template class TextureImpl<IDirect3DVolumeTexture9>;

// Sums the versions of the levels, over all faces, into one number for the whole texture: levels
// at 3, 1 and 1 give 5, and a rise in one of them raises the sum.
uint64_t TextureBase::ContentVersion() {
    uint64_t sum = 0;
    for (UINT level = 0; level < Levels(); ++level) {
        if (mType == D3DRTYPE_VOLUMETEXTURE) {
            if (const Volume* v = LevelVolume(level)) sum += v->ContentVersion();
            continue;
        }
        for (UINT face = 0; face < Faces(); ++face)
            if (const Surface* s = LevelSurface(face, level)) sum += s->ContentVersion();
    }
    return sum;
}

// A cross-cast from the public interface to the implementation base, resolved at run time; it
// gives null for null and for an object that is not a TextureBase.
TextureBase* AsTexture(IDirect3DBaseTexture9* texture) {
    return texture ? dynamic_cast<TextureBase*>(texture) : nullptr;
}

namespace {

// A null surface here means that the lookup was out of range; desc is then left untouched.
HRESULT LevelDesc(Surface* s, D3DSURFACE_DESC* desc) {
    if (!s || !desc) return D3DERR_INVALIDCALL;
    *desc = s->Desc();
    return D3D_OK;
}

HRESULT HandOut(Surface* s, IDirect3DSurface9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The output is cleared before this check, so a caller who asks for a level that does not
    // exist holds null and not a stale pointer.
    if (!s) return D3DERR_INVALIDCALL;
    // This reference is the caller's, who must release it.
    s->AddRef();
    *out = s;
    return D3D_OK;
}

HRESULT LockLevel(Surface* s, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
    return s ? s->Lock(lockedRect, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT UnlockLevel(Surface* s) {
    return s ? s->Unlock() : D3DERR_INVALIDCALL;
}

}  // namespace

// ---- 2-D textures -------------------------------------------------------------

Texture::Texture(Device* device, const TextureParams& params)
    : TextureImpl<IDirect3DTexture9>(device, ObjectKind::Texture, "IDirect3DTexture9", D3DRTYPE_TEXTURE, params) {}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    VX_D3D9_CALL("IDirect3DTexture9::GetLevelDesc", level, desc);
    // A 2-D texture stores its levels as face 0, here and in the methods below.
    return c.Return(LevelDesc(LevelSurface(0, level), desc));
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surfaceLevel) {
    VX_D3D9_CALL("IDirect3DTexture9::GetSurfaceLevel", level, surfaceLevel);
    return c.Return(HandOut(LevelSurface(0, level), surfaceLevel));
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
    VX_D3D9_CALL("IDirect3DTexture9::LockRect", level, lockedRect, rect, flags);
    return c.Return(LockLevel(LevelSurface(0, level), lockedRect, rect, flags));
}

HRESULT Texture::UnlockRect(UINT level) {
    VX_D3D9_CALL("IDirect3DTexture9::UnlockRect", level);
    return c.Return(UnlockLevel(LevelSurface(0, level)));
}

HRESULT Texture::AddDirtyRect(const RECT* dirtyRect) {
    // Copies always take whole levels, so dirty regions need no record.
    VX_D3D9_CALL("IDirect3DTexture9::AddDirtyRect", dirtyRect);
    return c.Return(D3D_OK);
}

// ---- Cube textures --------------------------------------------------------------

CubeTexture::CubeTexture(Device* device, const TextureParams& params)
    : TextureImpl<IDirect3DCubeTexture9>(device, ObjectKind::CubeTexture, "IDirect3DCubeTexture9", D3DRTYPE_CUBETEXTURE,
                                         params) {}

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    VX_D3D9_CALL("IDirect3DCubeTexture9::GetLevelDesc", level, desc);
    // Face 0 can speak for all six, because the constructor gives each face the same format, pool,
    // usage and sizes.
    return c.Return(LevelDesc(LevelSurface(0, level), desc));
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES faceType, UINT level, IDirect3DSurface9** cubeMapSurface) {
    VX_D3D9_CALL("IDirect3DCubeTexture9::GetCubeMapSurface", faceType, level, cubeMapSurface);
    return c.Return(HandOut(LevelSurface(faceType, level), cubeMapSurface));
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES faceType, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                              DWORD flags) {
    VX_D3D9_CALL("IDirect3DCubeTexture9::LockRect", faceType, level, lockedRect, rect, flags);
    return c.Return(LockLevel(LevelSurface(faceType, level), lockedRect, rect, flags));
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES faceType, UINT level) {
    VX_D3D9_CALL("IDirect3DCubeTexture9::UnlockRect", faceType, level);
    return c.Return(UnlockLevel(LevelSurface(faceType, level)));
}

HRESULT CubeTexture::AddDirtyRect(D3DCUBEMAP_FACES faceType, const RECT* dirtyRect) {
    VX_D3D9_CALL("IDirect3DCubeTexture9::AddDirtyRect", faceType, dirtyRect);
    // The cast to unsigned lets one comparison reject negative faces as well as those above 5. The
    // rectangle is not recorded, as for 2-D textures.
    return c.Return(DWORD(faceType) < 6 ? D3D_OK : D3DERR_INVALIDCALL);
}

// ---- Volume textures --------------------------------------------------------------

VolumeTexture::VolumeTexture(Device* device, const TextureParams& params)
    : TextureImpl<IDirect3DVolumeTexture9>(device, ObjectKind::VolumeTexture, "IDirect3DVolumeTexture9",
                                           D3DRTYPE_VOLUMETEXTURE, params) {}

HRESULT VolumeTexture::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) {
    VX_D3D9_CALL("IDirect3DVolumeTexture9::GetLevelDesc", level, desc);
    Volume* v = LevelVolume(level);
    if (!v || !desc) return c.Return(D3DERR_INVALIDCALL);
    *desc = v->Desc();
    return c.Return(D3D_OK);
}

// The volume counterpart of HandOut, with the same order: clear the output, check the level, then
// add the caller's reference.
HRESULT VolumeTexture::GetVolumeLevel(UINT level, IDirect3DVolume9** volumeLevel) {
    VX_D3D9_CALL("IDirect3DVolumeTexture9::GetVolumeLevel", level, volumeLevel);
    if (!volumeLevel) return c.Return(D3DERR_INVALIDCALL);
    *volumeLevel = nullptr;
    Volume* v = LevelVolume(level);
    if (!v) return c.Return(D3DERR_INVALIDCALL);
    v->AddRef();
    *volumeLevel = v;
    return c.Return(D3D_OK);
}

HRESULT VolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* lockedVolume, const D3DBOX* box, DWORD flags) {
    VX_D3D9_CALL("IDirect3DVolumeTexture9::LockBox", level, lockedVolume, box, flags);
    Volume* v = LevelVolume(level);
    // Box and flags are checked by the volume, if at all; only the level index is settled here.
    return c.Return(v ? v->Lock(lockedVolume, box, flags) : D3DERR_INVALIDCALL);
}

HRESULT VolumeTexture::UnlockBox(UINT level) {
    VX_D3D9_CALL("IDirect3DVolumeTexture9::UnlockBox", level);
    Volume* v = LevelVolume(level);
    return c.Return(v ? v->Unlock() : D3DERR_INVALIDCALL);
}

HRESULT VolumeTexture::AddDirtyBox(const D3DBOX* dirtyBox) {
    VX_D3D9_CALL("IDirect3DVolumeTexture9::AddDirtyBox", dirtyBox);
    return c.Return(D3D_OK);
}

}  // namespace vxd3d9
