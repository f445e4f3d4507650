// The engine's image: a rectangle of pixels in one PixelFormatCode, held in
// up to four Direct3D 9 objects at once (a system-memory surface, a video
// surface, a system-memory texture and a device texture), with optional MIP
// levels and cube faces. Everything that touches the device goes through the
// renderer (GraphicsPipe); the class keeps the description and the objects.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "PixelFormat.h"

struct IDirect3DSurface9;
struct IDirect3DBaseTexture9;
struct IDirect3DTexture9;
struct IDirect3DCubeTexture9;
struct IDirect3DVolumeTexture9;
struct IDirect3DVolume9;
class MemFile;

// Bits of a surface's flag word besides the four SurfaceType kinds.
inline constexpr uint32_t SURF_KINDS = 0xF;
inline constexpr uint32_t SURF_CUBE = 0x10;
inline constexpr uint32_t SURF_VOLUME = 0x20;
inline constexpr uint32_t SURF_RENDERTARGET = 0x40;
inline constexpr uint32_t SURF_NOALPHA = 0x80;     // device objects in the alpha-free form of the format
inline constexpr uint32_t SURF_REFRESHED = 0x100;  // the device copy holds the current pixels
inline constexpr uint32_t SURF_COLORKEY = 0x200;
inline constexpr uint32_t SURF_AUTOMIP = 0x400;
inline constexpr uint32_t SURF_EXPLICITMIP = 0x800;
inline constexpr uint32_t SURF_FORMATUNSET = 0x1000;  // format 0 stays unset instead of the screen's
inline constexpr uint32_t SURF_BACKBUFFER = 0x2000;
inline constexpr uint32_t SURF_LOADNOTHING = 0x8000;
inline constexpr uint32_t SURF_NEVERFLUSH = 0x10000;
inline constexpr uint32_t SURF_NODEPTH = 0x40000;  // a render target without a depth buffer of its own
inline constexpr uint32_t SURF_ALPHAWANTED = 0x80000;
inline constexpr uint32_t SURF_ANYSIZE = 0x100000;

class Surface : public EngineObject, public FlagWord {
public:
    static constexpr int kNameSize = 64;

    Surface() = default;
    // Releases nothing: callers release the device objects first (ReleaseHW).
    ~Surface() = default;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int32_t SetPixelFormat(PixelFormatCode format, uint32_t flags);
    // The level count argument is not used: the device objects get the count
    // already held (SetMipLevels).
    int32_t Init(int32_t width, int32_t height, PixelFormatCode format, int32_t levels, uint32_t flags);
    // Width, height and format 0 take the file's own.
    int32_t LoadImage(const char* fileName, int32_t width, int32_t height, PixelFormatCode format, uint32_t flags,
                      int32_t skipLevels);
    // Loads pixels into the device objects that exist. image may be a file
    // the caller has read; kind 0 means the surface's own kinds.
    int32_t LoadBitmap(const char* fileName, MemFile* image, int32_t skipLevels, SurfaceType kind);
    int32_t GetImageFileInfo(const char* fileName, int32_t* width, int32_t* height, PixelFormatCode* format,
                             int32_t* levels, int32_t unused = 0);
    uint32_t ComputeMemorySize();
    int32_t ReleaseHW();

    // Callers pass face 2 for surfaces that are not cube maps.
    void* Lock(SurfaceType kind, int32_t level, int32_t face);
    void Unlock(SurfaceType kind, int32_t level, int32_t face);

    void ClipRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const;
    void ClipRectF(float* x, float* y, float* width, float* height) const;
    void Fill(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t color);
    void FillNormalized(float x, float y, float width, float height, uint32_t color);
    // Called on the source. destWidth and destHeight are accepted but the
    // copy is never scaled.
    void Blit(int32_t sourceX, int32_t sourceY, Surface* destination, int32_t destX, int32_t destY, int32_t width,
              int32_t height, uint32_t colorKey, int32_t destWidth, int32_t destHeight);
    void BlitNormalized(float sourceX, float sourceY, Surface* destination, float destX, float destY, float width,
                        float height, uint32_t colorKey, float destWidth, float destHeight);
    int32_t Refresh(SurfaceType sourceKind, SurfaceType destinationKind);
    int32_t GrabScreen(int32_t x, int32_t y, int32_t width, int32_t height, const char* fileName);

    int32_t AddRef() { return ++mRefCount; }
    int32_t Release() { return --mRefCount; }
    int32_t GetRefCount() const { return mRefCount; }

    void SetColorKey(uint32_t argb) { mColorKey = argb; }
    uint32_t GetColorKey() const { return mColorKey; }
    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    void SetSize(int32_t width, int32_t height) {
        mWidth = width;
        mHeight = height;
    }
    int32_t GetBitsPerPixel() const { return mBitsPerPixel; }
    PixelFormatCode GetPixelFormat() const { return mFormat; }
    // A plain store, without the conversions of SetPixelFormat.
    void SetFormatCode(PixelFormatCode format) { mFormat = format; }
    int32_t GetMipLevels() const { return mMipLevels; }
    void SetMipLevels(int32_t levels) { mMipLevels = levels; }
    int32_t GetPitch() const { return mPitch; }
    void SetPitch(int32_t pitch) { mPitch = pitch; }
    int32_t GetUseCount() const { return mUseCount; }
    void SetUseCount(int32_t count) { mUseCount = count; }
    uint32_t GetMemorySize() const { return mMemorySize; }
    int32_t GetSampler() const { return mSampler; }
    void SetSampler(int32_t sampler) { mSampler = sampler; }
    const char* GetStatsName() const { return mName; }

    // Device objects. A kind of 0 means the surface's own flag word; system
    // kinds win when a kind names both.
    IDirect3DSurface9* GetDeviceSurface(SurfaceType kind = 0) const;
    // The texture slots typed by what the surface holds: GetDeviceTexture
    // gives null for a cube map or volume, GetDeviceCubeTexture for anything
    // but a cube map.
    IDirect3DBaseTexture9* GetDeviceBaseTexture(SurfaceType kind = 0) const;
    IDirect3DTexture9* GetDeviceTexture(SurfaceType kind = 0) const;
    IDirect3DCubeTexture9* GetDeviceCubeTexture(SurfaceType kind = 0) const;
    // Volumes are never handed out.
    IDirect3DVolumeTexture9* GetDeviceVolumeTexture(SurfaceType kind = 0) const;
    IDirect3DVolume9* GetDeviceVolume(SurfaceType kind = 0) const;
    void SetDeviceSurface(IDirect3DSurface9* surface, SurfaceType kind);
    void SetDeviceTexture(IDirect3DBaseTexture9* texture, SurfaceType kind);
    void SetDeviceCubeTexture(IDirect3DCubeTexture9* texture, SurfaceType kind);
    void SetDeviceVolumeTexture(IDirect3DVolumeTexture9* texture, SurfaceType kind);
    // Marks all of the system-memory texture (every face of a cube map) as
    // changed, so that the next device update copies the whole of it.
    void MarkSystemTextureDirty() const;

    // The depth buffer of a render target.
    Surface* GetDepthSurface() const { return mDepthSurface; }
    void CreateDepthSurface();
    void DeleteDepthSurface();

private:
    SurfaceType KindOf(SurfaceType kind) const { return kind ? kind : mFlags; }
    // The conversion load: the file decoded into a temporary surface that
    // the image library converts into this one.
    int32_t LoadConverted(const char* fileName, MemFile* file, int32_t width, int32_t height, PixelFormatCode format,
                          uint32_t flags, bool fileIsCube);
    void ResetToEmpty();

    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mBitsPerPixel = 0;
    int32_t mPitch = 0;
    int32_t mMipLevels = 1;
    PixelFormatCode mFormat = PFC_NONE;
    uint32_t mColorKey = 0;
    int32_t mUseCount = 0;
    uint32_t mMemorySize = 0;
    char mName[kNameSize + 1] = {};
    int32_t mRefCount = 0;
    int32_t mSampler = 0;
    Surface* mDepthSurface = nullptr;
    IDirect3DSurface9* mSystemSurface = nullptr;
    IDirect3DSurface9* mVideoSurface = nullptr;
    IDirect3DBaseTexture9* mSystemTexture = nullptr;
    IDirect3DBaseTexture9* mVideoTexture = nullptr;
};

// Engine shutdown: releases and deletes every surface of the surface list.
void ReleaseAllSurfaces();
