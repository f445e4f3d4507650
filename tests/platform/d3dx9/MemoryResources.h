// Surfaces and textures in plain memory behind the Direct3D 9 interfaces, so
// that the D3DX functions can be tested without a device. They lock the way
// the device does: whole blocks for DXT, one lock at a time, rows a pitch
// apart that is wider than the pixels (to catch packed-row assumptions).
#pragma once

#include "ArgbImage.h"
#include "D3D9.h"
#include "D3D9Formats.h"
#include "PixelConversion.h"

#include <memory>
#include <vector>

namespace testimg {

// A surface's pixels as A8R8G8B8, read through a lock.
inline vxd3dx::ArgbImage ReadBack(IDirect3DSurface9* s, const PALETTEENTRY* palette = nullptr) {
    D3DSURFACE_DESC d;
    s->GetDesc(&d);
    D3DLOCKED_RECT lr;
    vxd3dx::ArgbImage out;
    // A refused lock gives an empty image, so a caller comparing pixels sees a mismatch in size.
    if (FAILED(s->LockRect(&lr, nullptr, D3DLOCK_READONLY))) return out;
    vxd3dx::ReadPixels(vxd3dx::ConstPixelRect{static_cast<uint8_t*>(lr.pBits), size_t(lr.Pitch), d.Width, d.Height,
                                              d.Format, palette},
                       out);
    // The surface allows one lock at a time, so without this the next lock on it would fail.
    s->UnlockRect();
    return out;
}

// One image in a byte vector, handed out through LockRect under the rules a caller must keep.
// References are counted but deletion stays with the owner, so a test can still read the memory,
// the lock count and the reference count after the tested code is done.
class MemSurface final : public IDirect3DSurface9 {
public:
    // The 12 extra bytes make the pitch wider than a row: four A8R8G8B8 pixels take 16 bytes, with
    // a pitch of 28. mem_ is sized from pitch_, so pitch_ must stay declared before it.
    MemSurface(UINT w, UINT h, D3DFORMAT f, DWORD usage = 0)
        : width_(w),
          height_(h),
          format_(f),
          usage_(usage),
          pitch_(vxd3d9::RowPitch(f, w) + 12),
          mem_(pitch_ * vxd3d9::RowCount(f, h), 0xEE) {}

    // Test controls.
    bool lockable = true;
    // Counts granted locks; a refused one leaves it as it was.
    int locks = 0;
    std::vector<uint8_t>& Memory() { return mem_; }
    UINT Pitch() const { return pitch_; }
    // The packed bytes of the pixels, without the row padding.
    std::vector<uint8_t> Packed() const {
        std::vector<uint8_t> out;
        const UINT row = vxd3d9::RowPitch(format_, width_);
        for (UINT y = 0; y < vxd3d9::RowCount(format_, height_); ++y)
            out.insert(out.end(), mem_.begin() + y * pitch_, mem_.begin() + y * pitch_ + row);
        return out;
    }
    // Compares the bytes after each row's pixels with the 0xEE the constructor filled in, so a
    // writer that runs past the row's end shows up.
    bool PaddingUntouched() const {
        const UINT row = vxd3d9::RowPitch(format_, width_);
        for (UINT y = 0; y < vxd3d9::RowCount(format_, height_); ++y) {
            for (UINT b = row; b < pitch_; ++b) {
                if (mem_[y * pitch_ + b] != 0xEE) return false;
            }
        }
        return true;
    }
    // Starts at 1 for the owner, so anything above 1 is a reference still held by the tested code.
    int Refs() const { return refs_; }

    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(++refs_); }
    ULONG Release() override { return ULONG(--refs_); }  // the owner deletes
    // No device stands behind the surface, so code that asks for one gets null and an error.
    HRESULT GetDevice(IDirect3DDevice9** device) override {
        *device = nullptr;
        return D3DERR_INVALIDCALL;
    }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetContainer(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetDesc(D3DSURFACE_DESC* d) override {
        *d = {format_, D3DRTYPE_SURFACE, usage_, D3DPOOL_SYSTEMMEM, D3DMULTISAMPLE_NONE, 0, width_, height_};
        return D3D_OK;
    }
    // All checks come before any change, so a refused lock leaves lr, the lock state and the
    // counter alone. The flags are ignored: a read-only lock hands out the same memory as a
    // writable one.
    HRESULT LockRect(D3DLOCKED_RECT* lr, const RECT* rect, DWORD) override {
        if (!lockable || locked_) return D3DERR_INVALIDCALL;
        RECT r = rect ? *rect : RECT{0, 0, LONG(width_), LONG(height_)};
        // Empty and inverted rectangles are refused. Left and top are tested for negatives first,
        // which makes right and bottom positive by the time they are cast to UINT.
        if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || UINT(r.right) > width_ ||
            UINT(r.bottom) > height_)
            return D3DERR_INVALIDCALL;
        // Left and top must lie on a 4-pixel block edge; right and bottom may also end at the
        // surface's own edge. On a 6x6 surface {4,4,6,6} passes, while {0,0,2,4} fails because 2
        // is neither a multiple of 4 nor the width.
        if (vxd3d9::IsCompressedFormat(format_) &&
            ((r.left | r.top) & 3 || ((r.right & 3) && UINT(r.right) != width_) ||
             ((r.bottom & 3) && UINT(r.bottom) != height_)))
            return D3DERR_INVALIDCALL;
        lr->Pitch = INT(pitch_);
        // pBits points at the rectangle's first pixel or block, but the pitch remains that of the
        // whole surface.
        lr->pBits = mem_.data() + vxd3d9::PixelOffset(format_, pitch_, UINT(r.left), UINT(r.top));
        locked_ = true;
        ++locks;
        return D3D_OK;
    }
    HRESULT UnlockRect() override {
        // An unlock without a lock is an error, so unbalanced calls can be noticed by their
        // result.
        if (!locked_) return D3DERR_INVALIDCALL;
        locked_ = false;
        return D3D_OK;
    }

private:
    UINT width_, height_;
    D3DFORMAT format_;
    DWORD usage_;
    UINT pitch_;
    std::vector<uint8_t> mem_;
    int refs_ = 1;
    bool locked_ = false;
};

// The parts of a 2-D or cube texture the D3DX functions use: levels as
// surfaces.
template <class Interface>
class MemTextureBase : public Interface {
public:
    // Surfaces are stored face by face, each face with all its levels from the largest down.
    // Level, Hand and GetLevelDesc rely on this order.
    MemTextureBase(UINT w, UINT h, UINT levels, D3DFORMAT f, UINT faces) : levels_(levels) {
        for (UINT face = 0; face < faces; ++face) {
            for (UINT i = 0; i < levels; ++i)
                surfaces_.push_back(std::make_unique<MemSurface>(vxd3d9::LevelSize(w, i), vxd3d9::LevelSize(h, i), f));
        }
    }
    // With 3 levels, face 2 level 1 is at 2 * 3 + 1 = 7. There is no range check here, so the
    // caller must pass a face and level that exist.
    MemSurface& Level(UINT level, UINT face = 0) { return *surfaces_[face * levels_ + level]; }
    // References handed out and not given back.
    int OutstandingRefs() const {
        // The owner's own reference is taken off each surface, so 0 means that every surface got
        // as many Release calls as AddRef calls.
        int n = 0;
        for (const auto& s : surfaces_) n += s->Refs() - 1;
        return n;
    }

    HRESULT QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The texture's own references are not counted: the results are fixed and its lifetime is that
    // of the test's object. OutstandingRefs covers the surfaces alone.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetDevice(IDirect3DDevice9** device) override {
        *device = nullptr;
        return D3DERR_INVALIDCALL;
    }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    DWORD SetLOD(DWORD) override { return 0; }
    DWORD GetLOD() override { return 0; }
    DWORD GetLevelCount() override { return levels_; }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return D3D_OK; }
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return D3DTEXF_LINEAR; }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* d) override {
        // Indexing by level alone finds face 0, which serves a cube as well because its faces have
        // equal sizes and format.
        return level < levels_ ? surfaces_[level]->GetDesc(d) : D3DERR_INVALIDCALL;
    }

protected:
    HRESULT Hand(UINT face, UINT level, IDirect3DSurface9** out) {
        // The level needs its own check: with 3 levels, face 0 level 4 would give index 4, which
        // in a cube is face 1 level 1. The second test catches a face that is out of range.
        if (level >= levels_ || face * levels_ + level >= surfaces_.size()) {
            *out = nullptr;
            return D3DERR_INVALIDCALL;
        }
        *out = surfaces_[face * levels_ + level].get();
        (*out)->AddRef();
        return D3D_OK;
    }

    // Levels per face, not the number of surfaces.
    UINT levels_;
    // Held by pointer so that a surface keeps its address while the vector grows; pointers handed
    // out stay valid until the texture is destroyed.
    std::vector<std::unique_ptr<MemSurface>> surfaces_;
};

class MemTexture final : public MemTextureBase<IDirect3DTexture9> {
public:
    MemTexture(UINT w, UINT h, UINT levels, D3DFORMAT f) : MemTextureBase(w, h, levels, f, 1) {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** out) override { return Hand(0, level, out); }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* lr, const RECT* r, DWORD flags) override {
        // The lock state lives in the surface, so a lock taken here also blocks one through
        // GetSurfaceLevel, and the other way round.
        return level < levels_ ? surfaces_[level]->LockRect(lr, r, flags) : D3DERR_INVALIDCALL;
    }
    HRESULT UnlockRect(UINT level) override {
        return level < levels_ ? surfaces_[level]->UnlockRect() : D3DERR_INVALIDCALL;
    }
    HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }
};

class MemCubeTexture final : public MemTextureBase<IDirect3DCubeTexture9> {
public:
    MemCubeTexture(UINT edge, UINT levels, D3DFORMAT f) : MemTextureBase(edge, edge, levels, f, 6) {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** out) override {
        // The D3DCUBEMAP_FACES values run from 0 to 5 and serve directly as the face index.
        return Hand(UINT(face), level, out);
    }
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lr, const RECT* r, DWORD flags) override {
        return level < levels_ ? Level(level, face).LockRect(lr, r, flags) : D3DERR_INVALIDCALL;
    }
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override {
        return level < levels_ ? Level(level, face).UnlockRect() : D3DERR_INVALIDCALL;
    }
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return D3D_OK; }
};

}  // namespace testimg
