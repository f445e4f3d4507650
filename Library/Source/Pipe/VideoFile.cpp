// Index
//   Names and surface types
//   Opening and closing
//   Frame stepping and copies (DecodeNextFrame, DecodeToTexture, DecodeFrameAt)
//   The shared video list (EngineObject operations)
#include "VideoFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

#include "BinkVideo.h"
#include "D3D9.h"
#include "EngineState.h"
#include "PipeState.h"
#include "GraphicsTexture.h"
#include "MemFile.h"

// ---------------------------------------------------------------------------
// Names and surface types
// ---------------------------------------------------------------------------
namespace {

// The library's surface type for a texture's pixel format; 0 for formats
// that cannot take a video.
uint32_t LibrarySurfaceType(PixelFormatCode format) {
    switch (format) {
        case PFC_A1R5G5B5: return BINKSURFACE555;
        case PFC_R5G6B5: return BINKSURFACE565;
        case PFC_R8G8B8: return BINKSURFACE24R;
        case PFC_A8R8G8B8: return BINKSURFACE32A;
        case PFC_X8R8G8B8: return BINKSURFACE32;
        default: return 0;
    }
}

// Library open flags for the doubling and interlace bits (16, 8, 4).
uint32_t LibraryScaleFlags(uint32_t openFlags) {
    static const uint32_t kTable[8] = {0,          0x30000000, 0x10000000, 0x40000000,
                                       0x60000000, 0x70000000, 0x20000000, 0x50000000};
    // Interlace counts 4, double height 2 and double width 1. Double width alone gives index 1 and
    // 0x30000000, both doublings give 3 and 0x40000000, and interlace with double height gives 6
    // and 0x20000000. The table is in this index order, so its entries cannot be sorted.
    const uint32_t index = ((openFlags & VIDEO_INTERLACED) ? 4 : 0) | ((openFlags & VIDEO_DOUBLEHEIGHT) ? 2 : 0) |
                           ((openFlags & VIDEO_DOUBLEWIDTH) ? 1 : 0);
    return kTable[index];
}

// Copies the picture into a locked image with its top-left pixel at (x, y);
// offsets left of or above the image skip that much of the picture.
void CopyIntoLocked(BINK* video, void* bits, int32_t pitch, int32_t height, int32_t x, int32_t y, uint32_t lib) {
    if (!bits || pitch <= 0 || height <= 0) return;
    // An x of -10 becomes source column 10 and target column 0. The negation is done in 64 bits
    // because the lowest 32-bit value has no positive counterpart.
    const uint32_t sx = x < 0 ? uint32_t(-int64_t(x)) : 0, sy = y < 0 ? uint32_t(-int64_t(y)) : 0;
    BinkCopyToBufferRect(video, bits, pitch, uint32_t(height), x < 0 ? 0 : uint32_t(x), y < 0 ? 0 : uint32_t(y), sx, sy,
                         video->Width, video->Height, lib);
}

// The whole picture through the engine's lock of one image kind.
void CopyWhole(BINK* video, Surface* surface, SurfaceType kind, int32_t x, int32_t y, uint32_t lib) {
    void* bits = surface->Lock(kind, 0, 2);
    if (!bits) return;
    CopyIntoLocked(video, bits, surface->GetPitch(), surface->GetHeight(), x, y, lib);
    surface->Unlock(kind, 0, 2);
}

// The changed rectangles into level 0 of a device texture or into a device
// surface, each locked on its own and clipped to the image first. A failed
// lock skips the rectangle, or ends the copy with -1 when stopOnFailure.
int32_t CopyRects(BINK* video, IDirect3DTexture9* texture, IDirect3DSurface9* plain, int32_t width, int32_t height,
                  int32_t x, int32_t y, uint32_t lib, bool stopOnFailure) {
    if (!texture && !plain) return 0;
    // The library's count is held to the size of its rectangle array, so the loop stays inside it.
    const int32_t count = std::min<int32_t>(BinkGetRects(video, 0), int32_t(std::size(video->FrameRects)));
    for (int32_t i = 0; i < count; ++i) {
        const BINKRECT& r = video->FrameRects[i];
        int64_t left = int64_t(x) + r.Left, top = int64_t(y) + r.Top;
        int64_t sx = r.Left, sy = r.Top;
        // Right and bottom are taken before left and top are clipped, or the rectangle would grow.
        // With x = -10 and a rectangle at column 4, 20 wide, on a 64-wide image, left is -6 and
        // right is 14; clipping then sets the source column to 10 and left to 0, so 14 columns are
        // copied.
        const int64_t right = std::min<int64_t>(left + r.Width, width);
        const int64_t bottom = std::min<int64_t>(top + r.Height, height);
        if (left < 0) sx -= left, left = 0;
        if (top < 0) sy -= top, top = 0;
        // A rectangle wholly outside the image ends up empty here. Negative source positions are
        // dropped as well, since the cast to unsigned below would turn them into huge ones.
        if (right <= left || bottom <= top || sx < 0 || sy < 0) continue;
        const RECT rect = {LONG(left), LONG(top), LONG(right), LONG(bottom)};
        D3DLOCKED_RECT locked = {};
        const HRESULT hr = texture ? texture->LockRect(0, &locked, &rect, 0) : plain->LockRect(&locked, &rect, 0);
        if (FAILED(hr) || !locked.pBits) {
            if (stopOnFailure) return VX_FAIL;
            continue;
        }
        // The locked pointer addresses the rectangle: it lands at (0, 0)
        // of what was locked, which is as high as the rectangle.
        BinkCopyToBufferRect(video, locked.pBits, locked.Pitch, uint32_t(bottom - top), 0, 0, uint32_t(sx),
                             uint32_t(sy), uint32_t(right - left), uint32_t(bottom - top), lib);
        if (texture)
            texture->UnlockRect(0);
        else
            plain->UnlockRect();
    }
    return VX_OK;
}

}  // namespace

// Turns a name into the form that is opened and compared: intro becomes INTRO.BIK, and a name
// already containing .BIK only changes case. On failure out is still a terminated string, empty
// for a null or overlong name, which lets Open print it.
bool VideoFile::StoredName(const char* name, char (&out)[kNameSize]) {
    out[0] = '\0';
    if (!name) return false;
    const size_t length = std::strlen(name);
    if (length >= size_t(kNameSize)) return false;
    for (size_t i = 0; i <= length; ++i) out[i] = char(std::toupper(static_cast<unsigned char>(name[i])));
    if (std::strstr(out, ".BIK")) return true;
    // Four characters and the terminator must fit: with length + 4 equal to the size, the
    // terminator would fall one past the end.
    if (length + 4 >= size_t(kNameSize)) return false;
    std::memcpy(out + length, ".BIK", 5);
    return true;
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------
VideoFile::~VideoFile() {
    Close();
}

// Closes the old video first, so one object can be opened repeatedly. The sound system is chosen
// before BinkOpen, which is when the library takes it up. The file itself is tried first, then a
// memory image of it. A failure at any step returns with no handle held, and the size getters then
// give 0.
int32_t VideoFile::Open(const char* name, uint32_t openFlags, void* soundHandle) {
    Close();
    char working[kNameSize];
    if (!StoredName(name, working)) {
        // A name that cannot take its extension would stand for another file.
        ReportError(VX_FAIL, "Error locating BINK file %s", working);
        return VX_FAIL;
    }

    uint32_t lib = 0;
    const uintptr_t sound = reinterpret_cast<uintptr_t>(soundHandle);
    if ((openFlags & VIDEO_MILES) && soundHandle) {
        if (BinkSetSoundSystem(BinkOpenMiles, sound) == 0) {
            ReportError(VX_FAIL, "Error: %s while setting Miles sound", BinkGetError());
            return VX_FAIL;
        }
    } else if ((openFlags & VIDEO_DIRECTSOUND) && soundHandle) {
        if (BinkSetSoundSystem(BinkOpenDirectSound, sound) == 0) {
            ReportError(VX_FAIL, "Error: %s while setting DirectSound", BinkGetError());
            return VX_FAIL;
        }
    } else {
        // Without a sound handle zero tracks are selected, so the video opens silent even if a
        // sound flag is set.
        BinkSetSoundTrack(0, nullptr);
        lib |= BINKSNDTRACK;
    }
    lib |= LibraryScaleFlags(openFlags);

    BINK* video = BinkOpen(working, lib);
    if (!video) {
        MemFile* image = OpenMemFile(working);
        if (!image) {
            ReportError(VX_FAIL, "Error locating BINK file %s", working);
            return VX_FAIL;
        }
        video = BinkOpenMemory(image->mData, image->mSize, lib | BINKFROMMEMORY);
        if (!video) {
            // The image is not yet stored in mImage, so Close would never find it and it has to be
            // closed here.
            CloseMemFile(image);
            ReportError(VX_FAIL, "Error opening BINK file %s", working);
            return VX_FAIL;
        }
        mImage = image;  // the library plays from it until Close
    }
    BINKSUMMARY summary;
    BinkGetSummary(video, &summary);
    mVideo = video;
    mFrame = 0;
    std::memcpy(mName, working, sizeof mName);
    return VX_OK;
}

void VideoFile::Close() {
    // The handle goes first: it reads from the memory image to the end.
    if (mVideo) BinkClose(mVideo);
    mVideo = nullptr;
    if (mImage) CloseMemFile(mImage);
    mImage = nullptr;
}

int32_t VideoFile::GetWidth() const {
    return mVideo ? int32_t(mVideo->Width) : 0;
}
int32_t VideoFile::GetHeight() const {
    return mVideo ? int32_t(mVideo->Height) : 0;
}
int32_t VideoFile::GetFrameCount() const {
    return mVideo ? int32_t(mVideo->Frames) : 0;
}

void VideoFile::GotoFrame(int32_t frame) {
    if (!mVideo || frame < 0 || frame >= GetFrameCount()) return;
    // Callers count frames from 0 and the library from 1, so frame 0 goes over as 1. This only
    // moves the position; a picture is decoded by the next step.
    BinkGoto(mVideo, uint32_t(frame) + 1, 0);
    mFrame = frame;
}

void VideoFile::SetVolume(float volume) {
    // The range test is written as a negation so that NaN, which fails both comparisons, is
    // refused too. A volume of 0.5 reaches the library as 16384.
    if (volume == mVolume || !(volume >= 0.0f && volume <= 1.0f)) return;
    mVolume = volume;
    if (mVideo) BinkSetVolume(mVideo, 0, int32_t(volume * 32768.0f));
}

// ---------------------------------------------------------------------------
// Frame stepping and copies
// ---------------------------------------------------------------------------
bool VideoFile::StepFrame(uint32_t copyFlags) {
    if (!mVideo) return false;
    const int32_t frames = GetFrameCount();
    if (frames >= 1 && BinkWait(mVideo) == 0) {
        BinkDoFrame(mVideo);
        BinkNextFrame(mVideo);
        // The counter wraps with the looping video: of 100 frames, 99 is followed by 0. The test
        // for at least one frame above also keeps this from dividing by zero.
        mFrame = (mFrame + 1) % frames;
        return true;
    }
    return !(copyFlags & VIDEOCOPY_ONLYWHENDUE);
}

void VideoFile::DecodeNextFrame(GraphicsTexture* texture, int32_t x, int32_t y, uint32_t copyFlags) {
    if (!texture || !StepFrame(copyFlags)) return;
    const uint32_t type = LibrarySurfaceType(texture->GetPixelFormat());
    if (!type) return;
    const uint32_t lib = type | ((copyFlags & VIDEOCOPY_ALLPIXELS) ? BINKCOPYALL : 0) |
                         ((copyFlags & VIDEOCOPY_INTERLACED) ? BINKCOPY2XHI : 0);
    if (copyFlags & VIDEOCOPY_WHOLEFRAME) {
        CopyWhole(mVideo, texture, SYSTEMTEXTURE, x, y, lib);
        texture->ClearFlags(SURF_REFRESHED);
        return;
    }
    IDirect3DTexture9* system = texture->GetDeviceTexture(SYSTEMTEXTURE);
    if (!system) return;
    CopyRects(mVideo, system, nullptr, texture->GetWidth(), texture->GetHeight(), x, y, lib, false);
    texture->ClearFlags(SURF_REFRESHED);
}

// Returns 1 when the frame counter is at 0, -1 when a rectangle's lock failed, and 0 otherwise.
// The counter is at 0 after the last frame has wrapped it, but also before the first step, so a 1
// can repeat until another frame falls due.
int32_t VideoFile::DecodeToTexture(Surface* surface, int32_t x, int32_t y, uint32_t copyFlags) {
    if (!surface) return 0;
    if (!StepFrame(copyFlags)) return mFrame == 0 ? 1 : 0;
    const uint32_t type = LibrarySurfaceType(surface->GetPixelFormat());
    const uint32_t kinds = surface->Flags();
    if (type) {
        const uint32_t lib = type | ((copyFlags & VIDEOCOPY_ALLPIXELS) ? BINKCOPYALL : 0);
        const int32_t w = surface->GetWidth(), h = surface->GetHeight();
        int32_t result = VX_OK;
        // Plain surfaces get all pixels whatever the copy flags say, with the system one
        // preferred. A texture with both copies gets only the changed rectangles in its system
        // copy, and one with a system copy alone gets the whole picture.
        if (kinds & (SYSTEMSURFACE | VIDEOSURFACE)) {
            IDirect3DSurface9* plain =
                surface->GetDeviceSurface((kinds & SYSTEMSURFACE) ? SYSTEMSURFACE : VIDEOSURFACE);
            result = CopyRects(mVideo, nullptr, plain, w, h, x, y, type | BINKCOPYALL, true);
        } else if ((kinds & SYSTEMTEXTURE) && (kinds & VIDEOTEXTURE)) {
            result = CopyRects(mVideo, surface->GetDeviceTexture(SYSTEMTEXTURE), nullptr, w, h, x, y, lib, true);
        } else if (kinds & SYSTEMTEXTURE) {
            CopyWhole(mVideo, surface, SYSTEMTEXTURE, x, y, lib | BINKCOPYALL);
        }
        if (result != VX_OK) return VX_FAIL;
        surface->ClearFlags(SURF_REFRESHED);
    }
    return mFrame == 0 ? 1 : 0;
}

void VideoFile::DecodeFrameAt(Surface* surface, int32_t frame, int32_t x, int32_t y, uint32_t copyFlags) {
    if (!mVideo || frame < 0 || frame >= GetFrameCount()) return;
    // Library frames count from 1, as GotoFrame passes them.
    BinkGoto(mVideo, uint32_t(frame) + 1, 0);
    if (!surface) return;
    // The copy takes the last decoded picture, so the frame has to be decoded after the seek.
    // BinkWait is not asked: the frame is wanted now, due or not.
    BinkDoFrame(mVideo);
    mFrame = frame;
    const uint32_t type = LibrarySurfaceType(surface->GetPixelFormat());
    if (!type) return;
    const uint32_t lib = type | ((copyFlags & VIDEOCOPY_ALLPIXELS) ? BINKCOPYALL : 0) |
                         ((copyFlags & VIDEOCOPY_INTERLACED) ? BINKCOPY2XHI : 0);
    const uint32_t kinds = surface->Flags();
    if (copyFlags & VIDEOCOPY_WHOLEFRAME) {
        if (kinds & SYSTEMTEXTURE) CopyWhole(mVideo, surface, SYSTEMTEXTURE, x, y, lib);
    } else {
        IDirect3DTexture9* target = surface->GetDeviceTexture(SYSTEMTEXTURE);
        if (!target) target = surface->GetDeviceTexture(VIDEOTEXTURE);
        CopyRects(mVideo, target, nullptr, surface->GetWidth(), surface->GetHeight(), x, y, lib, false);
    }
    surface->ClearFlags(SURF_REFRESHED);
}

// ---------------------------------------------------------------------------
// The shared video list
// ---------------------------------------------------------------------------
VideoFile* EngineObject::FindVideoFile(const char* name) {
    if (!name) {
        ReportError(VX_FAIL, "Invalid video file name");
        return nullptr;
    }
    char stored[VideoFile::kNameSize];
    // The name goes through the same conversion as in Open, so intro and Intro.bik find one entry.
    // A name too long to store returns null without a report.
    if (!VideoFile::StoredName(name, stored)) return nullptr;
    for (int32_t i = 0; i < g_VideoFileList.Num(); ++i) {
        VideoFile* video = g_VideoFileList.GetAtOrNull(i);
        if (video && std::strcmp(video->GetName(), stored) == 0) return video;
    }
    return nullptr;
}

// Hands out one shared video per stored name and takes a reference for the caller, to be given
// back through DestroyVideoFile. When the name is already listed, openFlags and soundHandle have
// no effect. On failure out is not written.
int32_t EngineObject::CreateVideoFile(VideoFile** out, const char* name, uint32_t openFlags, void* soundHandle) {
    VideoFile* video = FindVideoFile(name);
    if (!video) {
        video = new VideoFile;
        if (video->Open(name, openFlags, soundHandle) != VX_OK) {
            delete video;
            return VX_FAIL;
        }
        g_VideoFileList.Add(video, true);
    }
    video->IncRefCount();
    if (out) *out = video;
    return VX_OK;
}

void EngineObject::DestroyVideoFile(VideoFile* video) {
    if (!video) return;
    if (video->DecRefCount() > 0) return;
    // Close comes before the list removal, because the object may be deleted by it.
    video->Close();
    // A video never listed (a stage's own) is the caller's to delete.
    g_VideoFileList.Remove(video, true);
}

void EngineObject::DestroyVideoFileByName(const char* name) {
    if (VideoFile* video = FindVideoFile(name)) DestroyVideoFile(video);
}

int32_t EngineObject::UpdateVideoTexture(VideoFile* video, Surface* surface, int32_t x, int32_t y, uint32_t copyFlags) {
    return video ? video->DecodeToTexture(surface, x, y, copyFlags) : 0;
}

void EngineObject::EnableVideoTextures(bool on) {
    EngineOpts.videoTextures = on;
}
