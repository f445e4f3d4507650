// The engine surface's bodies. Index (banners below): device objects,
// description, image files, pixels.
#include "Surface.h"

#include <cstring>

#include "D3D9.h"
#include "EngineState.h"
#include "PipeState.h"
#include "GraphicsPipe.h"
#include "MemFile.h"
#include "StatsLog.h"

namespace {

// The last maxLen characters of text (all of it when shorter).
const char* Tail(const char* text, size_t maxLen) {
    // The end of a path tells files apart better than its start. With 70 characters and maxLen 63
    // the result begins at index 7; it points into text and lives only as long as text does.
    const size_t n = std::strlen(text);
    return n > maxLen ? text + (n - maxLen) : text;
}

int64_t Clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return v;
}

// One axis of ClipRect, in 64 bits so that extreme values cannot wrap.
void ClipAxis(int32_t* pos, int32_t* size, int32_t limit) {
    // Position -10 with size 50 and limit 100 becomes 0 and 40; position 80 with size 50 keeps 80
    // and gets size 20. A range wholly outside ends with a size of zero or less (150 and 10 give
    // -50), so callers must test for a size above 0 before using the result.
    int64_t p = *pos, s = *size;
    if (p < 0) {
        s += p;
        p = 0;
    }
    if (p + s > limit) s = int64_t(limit) - p;
    if (s > limit) s = limit;
    *pos = int32_t(Clamp32(p));
    *size = int32_t(Clamp32(s));
}

// Follows the same steps as ClipAxis in floating point, where no widening or clamping to 32 bits
// is needed. The size can likewise come out negative.
void ClipAxisF(float* pos, float* size, float limit) {
    if (*pos < 0.0f) {
        *size += *pos;
        *pos = 0.0f;
    }
    if (*pos + *size > limit) *size = limit - *pos;
    if (*size > limit) *size = limit;
}

}  // namespace

// ---- Device objects ----

IDirect3DSurface9* Surface::GetDeviceSurface(SurfaceType kind) const {
    kind = KindOf(kind);
    if (kind & SYSTEMSURFACE) return mSystemSurface;
    if (kind & VIDEOSURFACE) return mVideoSurface;
    return nullptr;
}

IDirect3DBaseTexture9* Surface::GetDeviceBaseTexture(SurfaceType kind) const {
    kind = KindOf(kind);
    if (kind & SYSTEMTEXTURE) return mSystemTexture;
    if (kind & VIDEOTEXTURE) return mVideoTexture;
    return nullptr;
}

IDirect3DTexture9* Surface::GetDeviceTexture(SurfaceType kind) const {
    // The slots hold base pointers, so the flag word is the only record of the real type. The
    // flags must rule out the other types before the downcast is valid.
    if (mFlags & (SURF_CUBE | SURF_VOLUME)) return nullptr;
    return static_cast<IDirect3DTexture9*>(GetDeviceBaseTexture(kind));
}

IDirect3DCubeTexture9* Surface::GetDeviceCubeTexture(SurfaceType kind) const {
    // A surface with both bits set counts as a volume, which matches the order of the tests in
    // MarkSystemTextureDirty.
    if (!(mFlags & SURF_CUBE) || (mFlags & SURF_VOLUME)) return nullptr;
    return static_cast<IDirect3DCubeTexture9*>(GetDeviceBaseTexture(kind));
}

IDirect3DVolumeTexture9* Surface::GetDeviceVolumeTexture(SurfaceType) const {
    return nullptr;
}
IDirect3DVolume9* Surface::GetDeviceVolume(SurfaceType) const {
    return nullptr;
}

void Surface::MarkSystemTextureDirty() const {
    if (!mSystemTexture) return;
    if (mFlags & SURF_VOLUME) {
        static_cast<IDirect3DVolumeTexture9*>(mSystemTexture)->AddDirtyBox(nullptr);
    } else if (mFlags & SURF_CUBE) {
        // A cube texture takes dirty regions one face at a time, so all six are marked in turn;
        // the null rectangle stands for the whole face.
        for (DWORD face = 0; face < 6; ++face)
            static_cast<IDirect3DCubeTexture9*>(mSystemTexture)->AddDirtyRect(D3DCUBEMAP_FACES(face), nullptr);
    } else {
        static_cast<IDirect3DTexture9*>(mSystemTexture)->AddDirtyRect(nullptr);
    }
}

// A plain pointer store: no reference is added to the new object or released from the old one, so
// the caller answers for both. Unlike the getters, kind 0 does not fall back to the flag word and
// stores nothing, and a kind that names both slots fills only the system one.
void Surface::SetDeviceSurface(IDirect3DSurface9* surface, SurfaceType kind) {
    if (kind & SYSTEMSURFACE)
        mSystemSurface = surface;
    else if (kind & VIDEOSURFACE)
        mVideoSurface = surface;
}

void Surface::SetDeviceTexture(IDirect3DBaseTexture9* texture, SurfaceType kind) {
    if (kind & SYSTEMTEXTURE)
        mSystemTexture = texture;
    else if (kind & VIDEOTEXTURE)
        mVideoTexture = texture;
}

// The pointer is kept as its base type and SURF_CUBE is not set here. GetDeviceCubeTexture hands
// it out again only if the flag word carries that bit.
void Surface::SetDeviceCubeTexture(IDirect3DCubeTexture9* texture, SurfaceType kind) {
    SetDeviceTexture(texture, kind);
}

void Surface::SetDeviceVolumeTexture(IDirect3DVolumeTexture9* texture, SurfaceType kind) {
    SetDeviceTexture(texture, kind);
}

void Surface::CreateDepthSurface() {
    // Deleting a surface frees no device objects, so an earlier depth surface must have been
    // through ReleaseHW before this call. The new one is empty until it gets its own Init.
    delete mDepthSurface;
    mDepthSurface = new Surface;
}

void Surface::DeleteDepthSurface() {
    delete mDepthSurface;
    mDepthSurface = nullptr;
}

// ---- Description ----

int32_t Surface::SetPixelFormat(PixelFormatCode format, uint32_t flags) {
    // Format 0 is replaced by the screen's format unless SURF_FORMATUNSET is given. When no screen
    // format can be had, the call fails before the stored format and bit count are touched.
    if (format == 0 && !(flags & SURF_FORMATUNSET)) {
        format = CurrentPipe ? CurrentPipe->GetScreenFormat() : PFC_NONE;
        if (format == PFC_NONE) {
            ReportError(VX_FAIL, "Unable to set pixel format for surface");
            return VX_FAIL;
        }
    }
    switch (format) {
        case 1:
        case PFC_DXT1:
        case PFC_DXT2:
        case PFC_DXT3:
        case PFC_DXT4:
        case PFC_DXT5: mBitsPerPixel = 1; break;
        case 2: mBitsPerPixel = 2; break;
        case PFC_A4R4G4B4:
        case PFC_A1R5G5B5:
        case PFC_R5G6B5: mBitsPerPixel = 16; break;
        case PFC_P8: mBitsPerPixel = 8; break;
        case PFC_R8G8B8:
            // R8G8B8 surfaces are kept as A8R8G8B8.
            mBitsPerPixel = 32;
            format = PFC_A8R8G8B8;
            break;
        case PFC_A8R8G8B8:
        case PFC_X8R8G8B8: mBitsPerPixel = 32; break;
        // An unlisted code is not an error: the surface ends with PFC_NONE and 0 bits and the call
        // still returns VX_OK, so a caller that needs a real format has to look at mFormat.
        default:
            mBitsPerPixel = 0;
            format = PFC_NONE;
            break;
    }
    mFormat = format;
    return VX_OK;
}

int32_t Surface::Init(int32_t width, int32_t height, PixelFormatCode format, int32_t, uint32_t flags) {
    if (SetPixelFormat(format, flags) != VX_OK) return VX_FAIL;
    // A size below 1 keeps the one already stored. The image loaders rely on this: they set mWidth
    // and mHeight themselves and then pass 0, 0.
    if (width >= 1 && height >= 1) {
        mWidth = width;
        mHeight = height;
    }
    // The flag word is replaced, not merged, so a bit such as SURF_REFRESHED survives only if the
    // caller passes it again.
    mFlags = flags;
    // Without a kind bit only the description is set up, and no renderer is needed for that.
    if (flags & SURF_KINDS) {
        if (!CurrentPipe) {
            ReportError(VX_FAIL, "No renderer for surface");
            return VX_FAIL;
        }
        if (CurrentPipe->CreateSurfaceHW(this, mMipLevels) != VX_OK) return VX_FAIL;
    }
    // The size is taken after the device objects exist and is kept, so that ReleaseHW can report
    // the same amount as freed.
    mMemorySize = ComputeMemorySize();
    LogSurfaceStats(int32_t(mMemorySize), 0, mName);
    return VX_OK;
}

uint32_t Surface::ComputeMemorySize() {
    return CurrentPipe ? CurrentPipe->GetTextureMemorySize(this) : 0;
}

// Drops the device pointers without releasing them, so the renderer must have released the objects
// first, as ReleaseHW arranges. The name, reference count, sampler and depth surface are left as
// they are.
void Surface::ResetToEmpty() {
    mFlags = 0;
    mWidth = mHeight = mBitsPerPixel = mPitch = 0;
    mMipLevels = 1;
    mFormat = PFC_NONE;
    mColorKey = 0;
    mSystemSurface = mVideoSurface = nullptr;
    mSystemTexture = mVideoTexture = nullptr;
}

int32_t Surface::ReleaseHW() {
    if (mMemorySize > 0) LogSurfaceStats(0, int32_t(mMemorySize), mName);
    // If the renderer reports a failure, the description and pointers stay in place. Without a
    // renderer no release call is made and the surface is simply emptied.
    if (CurrentPipe && CurrentPipe->ReleaseSurfaceHW(this) != VX_OK) {
        ReportError(VX_FAIL, "Error during surface HW cleanup");
        return VX_FAIL;
    }
    ResetToEmpty();
    return VX_OK;
}

// ---- Image files ----

int32_t Surface::LoadImage(const char* fileName, int32_t width, int32_t height, PixelFormatCode format, uint32_t flags,
                           int32_t skipLevels) {
    // With no kind bit there is no device object to fill, which counts as success.
    if (!(flags & SURF_KINDS)) return VX_OK;
    if (!fileName) fileName = "";
    // The name is recorded before the SURF_LOADNOTHING test, so a surface that loads nothing still
    // shows up under its file name in the statistics.
    if (StatsLogging()) CopyString(mName, Tail(fileName, kNameSize - 1), kNameSize - 1);
    if (flags & SURF_LOADNOTHING) return VX_OK;

    MemFile* file = OpenMemFile(fileName);
    if (!file) {
        ReportError(VX_FAIL, "Error getting stats for surface %s", fileName);
        return VX_FAIL;
    }
    // From here on every return must close the file. The last one leaves that to LoadConverted,
    // which takes the file over.
    if (!CurrentPipe) {
        CloseMemFile(file);
        ReportError(VX_FAIL, "Could not get info for image file %s", fileName);
        return VX_FAIL;
    }
    if (skipLevels < 0) skipLevels = 0;

    int32_t fileWidth = 0, fileHeight = 0, fileLevels = 0;
    PixelFormatCode fileFormat = PFC_NONE;
    uint32_t resourceFlags = 0;
    if (CurrentPipe->GetImageInfo(file->mData, file->mSize, &fileWidth, &fileHeight, &fileFormat, &fileLevels,
                                  &resourceFlags) != VX_OK ||
        fileWidth < 1 || fileHeight < 1) {
        CloseMemFile(file);
        ReportError(VX_FAIL, "Could not get info for image file %s", fileName);
        return VX_FAIL;
    }
    const bool fileIsCube = (resourceFlags & SURF_CUBE) != 0;

    if (CurrentPipe->IsDDSImage(file->mData, file->mSize)) {
        // A DDS file in a format the engine has no code for cannot be held.
        if (fileFormat == PFC_NONE) {
            CloseMemFile(file);
            ReportError(VX_FAIL, "Could not get info for image file %s", fileName);
            return VX_FAIL;
        }
        // SetPixelFormat would turn R8G8B8 into A8R8G8B8; choosing X8R8G8B8 first keeps the
        // surface in a format without alpha.
        if (fileFormat == PFC_R8G8B8) fileFormat = PFC_X8R8G8B8;
        // The stored levels are copied as they are only when the level that
        // becomes level 0 exists in the file and has the size asked for;
        // otherwise the file is converted like any other image, so that a
        // texture reduced past its stored levels, or asked at another size,
        // still gets its pixels.
        const int32_t keptWidth = skipLevels < 31 ? fileWidth >> skipLevels : 0;
        // Shifting a 32-bit value by 32 or more is undefined, hence the guard. A 256 by 64 file
        // with 7 levels skipped gives 2 and 0, and the 0 is read as 1 below, since a MIP level is
        // never smaller than one pixel.
        const int32_t keptHeight = skipLevels < 31 ? fileHeight >> skipLevels : 0;
        // Levels count from 0, so a file with 3 levels has 0 to 2, and skipping 3 leaves no stored
        // level to start from.
        const bool levelStored = skipLevels < fileLevels;
        const bool sizeMatches = (width == 0 || width == (keptWidth ? keptWidth : 1)) &&
                                 (height == 0 || height == (keptHeight ? keptHeight : 1));
        if (levelStored && sizeMatches) {
            mFormat = fileFormat;
            // A file with 9 levels and 2 skipped keeps 7. The count and the size are stored before
            // Init because Init is given 0, 0 for the size and takes the level count from
            // mMipLevels.
            mMipLevels = fileLevels - skipLevels;
            mWidth = width ? width : (keptWidth ? keptWidth : 1);
            mHeight = height ? height : (keptHeight ? keptHeight : 1);
            if (Init(0, 0, fileFormat, mMipLevels, flags) != VX_OK) {
                CloseMemFile(file);
                ReportError(VX_FAIL, "Error initializing image surface %s", fileName);
                return VX_FAIL;
            }
            if (LoadBitmap(fileName, file, skipLevels, 0) != VX_OK) {
                CloseMemFile(file);
                ReportError(VX_FAIL, "Error loading src temp surface %s", fileName);
                return VX_FAIL;
            }
            CloseMemFile(file);
            return VX_OK;
        }
        // The size left after skipping is filled in here, so a reduced DDS file stays reduced
        // through the conversion. For other image files skipLevels has no effect.
        if (width == 0) width = keptWidth ? keptWidth : 1;
        if (height == 0) height = keptHeight ? keptHeight : 1;
        // The DDS file keeps its own format and a single level, as when its
        // levels are copied.
        format = fileFormat;
        mMipLevels = 1;
    }
    return LoadConverted(fileName, file, width, height, format, flags, fileIsCube);
}

int32_t Surface::LoadConverted(const char* fileName, MemFile* file, int32_t width, int32_t height,
                               PixelFormatCode format, uint32_t flags, bool fileIsCube) {
    Surface* temp = new Surface;
    // Common exit for every failure below. A null message adds no new report, so the error already
    // on record is the one kept.
    auto fail = [&](const char* message) {
        if (message) ReportError(VX_FAIL, message, fileName);
        // The code and text must be read before ReleaseHW, which can report an error of its own
        // and replace them.
        const int32_t code = ErrorReporter::LastErrorCode();
        char text[kTextSize];
        GetLastError(nullptr, text);
        temp->ReleaseHW();
        delete temp;
        if (file) CloseMemFile(file);
        // The clean-up must not hide the reason for the failure.
        ReportError(code, "%s", text);
        return VX_FAIL;
    };

    // The prefix takes 4 characters and the tail at most 59, which makes 63, the same limit that
    // LoadImage uses.
    if (StatsLogging()) {
        std::strcpy(temp->mName, "Tmp_");
        CopyString(temp->mName + 4, Tail(fileName, kNameSize - 5), kNameSize - 5);
    }
    // The temporary surface needs the key before its Init and LoadBitmap calls, because it is the
    // one that receives the file's pixels.
    if (flags & SURF_COLORKEY) temp->mColorKey = mColorKey;

    int32_t tw = 0, th = 0, tLevels = 0;
    PixelFormatCode tFormat = PFC_NONE;
    if (CurrentPipe->GetImageInfo(file->mData, file->mSize, &tw, &th, &tFormat, &tLevels, nullptr) != VX_OK)
        return fail("Could not get info for image file %s");
    if (tFormat == PFC_R8G8B8) tFormat = PFC_X8R8G8B8;
    // The temporary surface only decodes: palette images and formats without
    // a code are decoded into A8R8G8B8, which every device holds.
    if (tFormat == PFC_P8 || tFormat == PFC_NONE) tFormat = PFC_A8R8G8B8;
    // Stored directly because Init is called with 0, 0 and then keeps these values.
    temp->mWidth = tw;
    temp->mHeight = th;
    temp->mMipLevels = tLevels > 0 ? tLevels : 1;
    // It holds only the system kinds that the conversion reads from.
    uint32_t tempFlags = flags & SURF_COLORKEY;
    // A request for VIDEOTEXTURE alone, for example, gives the temporary surface SYSTEMTEXTURE
    // alone. The copy loop at the end picks its source kind by the same rule.
    if (flags & (SYSTEMSURFACE | VIDEOSURFACE)) tempFlags |= SYSTEMSURFACE;
    if (flags & (SYSTEMTEXTURE | VIDEOTEXTURE)) tempFlags |= SYSTEMTEXTURE;
    // The cube bit comes from the file and not from the requested flags, since this surface has to
    // match what the file holds.
    if (fileIsCube) tempFlags |= SURF_CUBE;
    if (temp->Init(0, 0, tFormat, temp->mMipLevels, tempFlags) != VX_OK)
        return fail("Error initializing image surface %s");
    if (temp->LoadBitmap(fileName, file, 0, 0) != VX_OK) return fail("Error loading src temp surface %s");
    CloseMemFile(file);
    // Null tells the fail helper that the file is already closed, so a later failure does not
    // close it twice.
    file = nullptr;

    // The temporary surface has taken the key over, so from here this surface carries key 0.
    if (flags & SURF_COLORKEY) mColorKey = 0;
    // Run ahead of Init so that mFormat is settled when it is passed on: format 0 takes the
    // decoded format, and R8G8B8 has already become A8R8G8B8.
    if (SetPixelFormat(format ? format : temp->mFormat, flags) != VX_OK) return fail(nullptr);
    const bool fileSize = width == 0 && height == 0;
    if (Init(fileSize ? temp->mWidth : width, fileSize ? temp->mHeight : height, mFormat, mMipLevels, flags) != VX_OK)
        return fail("Error initializing dst surface %s");
    static const SurfaceType kKinds[] = {SYSTEMSURFACE, VIDEOSURFACE, SYSTEMTEXTURE, VIDEOTEXTURE};
    // Each kind held is filled by its own copy from the temporary surface, so the first copy that
    // fails ends the load with earlier kinds already filled.
    for (SurfaceType kind : kKinds) {
        if (!(mFlags & kind)) continue;
        const SurfaceType tempKind = (kind & (SYSTEMSURFACE | VIDEOSURFACE)) ? SYSTEMSURFACE : SYSTEMTEXTURE;
        if (CurrentPipe->LoadSurfaceFromSurface(temp, tempKind, this, kind, 0) != VX_OK) return fail(nullptr);
    }
    // The destructor releases no device objects, so this has to come before the delete.
    temp->ReleaseHW();
    delete temp;
    return VX_OK;
}

int32_t Surface::LoadBitmap(const char* fileName, MemFile* image, int32_t skipLevels, SurfaceType kind) {
    // With the image file search switched off the call succeeds without loading pixels, even when
    // the caller passes a file already read.
    if (!fileName || !EngineOpts.imageFileSearch) return VX_OK;
    kind = kind ? kind : (mFlags & SURF_KINDS);
    MemFile* file = image;
    if (!file) {
        file = OpenMemFile(fileName);
        if (!file) {
            ReportError(VX_FAIL, "Error locating bitmap file %s", fileName);
            return VX_FAIL;
        }
    }
    // A missing renderer is treated as a failed load, but only after the file is open, so the
    // closing step below still runs.
    const int32_t result =
        CurrentPipe ? CurrentPipe->LoadImageFromMemory(file->mData, file->mSize, this, kind, skipLevels) : VX_FAIL;
    // Only a file opened here is closed here. LoadImage and LoadConverted pass their own file and
    // close it themselves.
    if (!image) CloseMemFile(file);
    if (result != VX_OK) {
        ReportError(VX_FAIL, "Error loading bitmap file %s", fileName);
        return VX_FAIL;
    }
    return VX_OK;
}

// When the file is not found or there is no renderer, the outputs are not written, so callers
// should give them starting values.
int32_t Surface::GetImageFileInfo(const char* fileName, int32_t* width, int32_t* height, PixelFormatCode* format,
                                  int32_t* levels, int32_t) {
    MemFile* file = OpenMemFile(fileName);
    if (!file) {
        ReportError(VX_FAIL, "Error getting stats for surface %s", fileName ? fileName : "");
        return VX_FAIL;
    }
    // A file that is found but is no image still gives 0: its outputs keep
    // what the renderer wrote.
    if (CurrentPipe) CurrentPipe->GetImageInfo(file->mData, file->mSize, width, height, format, levels, nullptr);
    CloseMemFile(file);
    return VX_OK;
}

// ---- Pixels ----

void* Surface::Lock(SurfaceType kind, int32_t level, int32_t face) {
    // Null means that no lock is held. The renderer takes the level before the kind, the reverse
    // of this method's order.
    return CurrentPipe ? CurrentPipe->LockSurface(this, level, kind, face) : nullptr;
}

void Surface::Unlock(SurfaceType kind, int32_t level, int32_t face) {
    if (CurrentPipe) CurrentPipe->UnlockSurface(this, level, kind, face);
}

// The two axes are clipped independently, so one size can be positive while the other is not;
// callers must test both.
void Surface::ClipRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const {
    ClipAxis(x, width, mWidth);
    ClipAxis(y, height, mHeight);
}

void Surface::ClipRectF(float* x, float* y, float* width, float* height) const {
    ClipAxisF(x, width, float(mWidth));
    ClipAxisF(y, height, float(mHeight));
}

void Surface::Fill(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t color) {
    ClipRect(&x, &y, &width, &height);
    if (width > 0 && height > 0 && CurrentPipe) CurrentPipe->FillSurface(this, x, y, width, height, color);
}

void Surface::FillNormalized(float x, float y, float width, float height, uint32_t color) {
    // The conversion truncates toward zero: 0.3 of a width of 256 is 76.8 and becomes 76.
    int32_t ix = int32_t(mWidth * x), iy = int32_t(mHeight * y);
    int32_t iw = int32_t(mWidth * width), ih = int32_t(mHeight * height);
    ClipRect(&ix, &iy, &iw, &ih);
    if (iw > 0 && ih > 0) {
        if (CurrentPipe) CurrentPipe->FillSurface(this, ix, iy, iw, ih, color);
        // The pixels have changed, so the bit is dropped until Refresh sets it again.
        ClearFlags(SURF_REFRESHED);
    }
}

// Each overhang shortens the copy once: a destination offset left of or
// above the destination skips that much of the source, and what still does
// not fit either surface is cut off. The copy is never scaled, so the
// destination size arguments play no part.
void Surface::Blit(int32_t sourceX, int32_t sourceY, Surface* destination, int32_t destX, int32_t destY, int32_t width,
                   int32_t height, uint32_t colorKey, int32_t destWidth, int32_t destHeight) {
    if (!destination) return;
    // With destX -10, sourceX 0 and width 50, the copy starts at source column 10, is 40 wide and
    // lands at column 0. The sums are made in 64 bits so that extreme offsets are clamped instead
    // of wrapping.
    if (destX < 0) {
        sourceX = int32_t(Clamp32(int64_t(sourceX) - destX));
        width = int32_t(Clamp32(int64_t(width) + destX));
        destX = 0;
    }
    if (destY < 0) {
        sourceY = int32_t(Clamp32(int64_t(sourceY) - destY));
        height = int32_t(Clamp32(int64_t(height) + destY));
        destY = 0;
    }
    // Only the destination moves here; the width is left for ClipRect to shorten, or it would be
    // cut twice. With sourceX -5, destX 0 and width 50, destX becomes 5, then clipping gives
    // sourceX 0 and width 45.
    if (sourceX < 0) { destX = int32_t(Clamp32(int64_t(destX) - sourceX)); }
    if (sourceY < 0) { destY = int32_t(Clamp32(int64_t(destY) - sourceY)); }
    // Both calls work on the same width and height, so the result fits both surfaces. The
    // destination offsets can no longer be negative, so the second call only shortens the copy and
    // the source offsets stay right.
    ClipRect(&sourceX, &sourceY, &width, &height);
    destination->ClipRect(&destX, &destY, &width, &height);
    if (width > 0 && height > 0) {
        if (CurrentPipe)
            CurrentPipe->BlitSurface(this, sourceX, sourceY, destination, destX, destY, width, height, colorKey,
                                     destWidth, destHeight);
        destination->ClearFlags(SURF_REFRESHED);
    }
}

void Surface::BlitNormalized(float sourceX, float sourceY, Surface* destination, float destX, float destY, float width,
                             float height, uint32_t colorKey, float destWidth, float destHeight) {
    if (!destination) return;
    // The source offset and the copied size scale with this surface, the destination offset with
    // the other one. A width of 0.5 on a 256 pixel source copies 128 pixels, however wide the
    // destination is.
    Blit(int32_t(mWidth * sourceX), int32_t(mHeight * sourceY), destination, int32_t(destination->mWidth * destX),
         int32_t(destination->mHeight * destY), int32_t(mWidth * width), int32_t(mHeight * height), colorKey,
         int32_t(destination->mWidth * destWidth), int32_t(destination->mHeight * destHeight));
}

int32_t Surface::Refresh(SurfaceType sourceKind, SurfaceType destinationKind) {
    if (!CurrentPipe || !CurrentPipe->GetD3DDevice()) {
        ReportError(VX_FAIL, "No HW device available for refresh.");
        return VX_FAIL;
    }
    // The kinds are compared for equality, so 0 or a combination of bits ends in the error branch;
    // only system to video within the same sort of object is accepted.
    if (sourceKind == SYSTEMSURFACE && destinationKind == VIDEOSURFACE) {
        if (CurrentPipe->UpdateSurface(this, SYSTEMSURFACE, VIDEOSURFACE) != VX_OK) {
            ReportError(VX_FAIL, "HW error during surface refresh.");
            return VX_FAIL;
        }
    } else if (sourceKind == SYSTEMTEXTURE && destinationKind == VIDEOTEXTURE) {
        if (CurrentPipe->UpdateTexture(this, SYSTEMTEXTURE, VIDEOTEXTURE) != VX_OK) {
            ReportError(VX_FAIL, "HW error during texture refresh.");
            return VX_FAIL;
        }
    } else {
        ReportError(VX_FAIL, "Invalid src and/or dest surface flags for refresh.");
        return VX_FAIL;
    }
    // Reached only after a successful update, so a failed one leaves the bit as it was.
    SetFlags(SURF_REFRESHED);
    return VX_OK;
}

int32_t Surface::GrabScreen(int32_t x, int32_t y, int32_t width, int32_t height, const char* fileName) {
    // Without a renderer the result is still VX_OK, although no screenshot is taken.
    return CurrentPipe ? CurrentPipe->SaveScreenShot(this, x, y, width, height, fileName) : VX_OK;
}
