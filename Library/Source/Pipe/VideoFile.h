// A video played into textures: texture stages of the video kind decode the
// next frame into their texture whenever it is due. The video library (our
// layer over FFmpeg in platform/video) decodes; this class opens a video from
// a loose file or, when the name is not on disk, from the engine's file
// search including KAV archives, paces frames, and copies them into locked
// textures and surfaces. g_VideoFileList shares one open video among all
// users of a name.
//
// Safety: every copy is clipped to the destination's size, a video without
// frames decodes nothing, and a closed video holds no handle, so its
// accessors read 0 and a second Close does nothing.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "tsList.h"

struct BINK;
class MemFile;
class Surface;
class GraphicsTexture;

// Open flags.
enum VideoOpenFlags : uint32_t {
    VIDEO_MILES = 0x1,        // sound through Miles, when a sound handle is given
    VIDEO_DIRECTSOUND = 0x2,  // sound through DirectSound, when a handle is given and bit 1 is clear
    VIDEO_DOUBLEWIDTH = 0x4,
    VIDEO_DOUBLEHEIGHT = 0x8,
    VIDEO_INTERLACED = 0x10,
};

// Copy flags of the decode operations.
enum VideoCopyFlags : uint32_t {
    VIDEOCOPY_INTERLACED = 0x10,
    VIDEOCOPY_ALLPIXELS = 0x20,
    VIDEOCOPY_ONLYWHENDUE = 0x40,  // no new frame due: copy nothing
    VIDEOCOPY_WHOLEFRAME = 0x80,   // the whole frame instead of its changed rectangles
};

class VideoFile : public EngineObject, public FlagWord {
public:
    static constexpr int kNameSize = 256;

    VideoFile() = default;
    // Closes what is still open: the handle and the memory image go together.
    ~VideoFile();
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    // 0, or -1 with the error reported. A video already open is closed first.
    int32_t Open(const char* name, uint32_t openFlags, void* soundHandle);
    void Close();
    bool IsOpen() const { return mVideo != nullptr; }

    int32_t GetWidth() const;
    int32_t GetHeight() const;
    int32_t GetFrameCount() const;
    // The frame last decoded, counting from 0.
    int32_t GetFrame() const { return mFrame; }
    const char* GetName() const { return mName; }
    // The library's handle; null while closed.
    BINK* GetHandle() const { return mVideo; }

    void GotoFrame(int32_t frame);
    // 0.0 .. 1.0; other values, and the value already set, are ignored.
    void SetVolume(float volume);
    float GetVolume() const { return mVolume; }

    // The texture stages' operation: the next frame when due into the
    // texture's system-memory image.
    void DecodeNextFrame(GraphicsTexture* texture, int32_t x, int32_t y, uint32_t copyFlags);
    // 1 when the current frame is frame 0 after the call, else 0; -1 when a
    // rectangle lock fails.
    int32_t DecodeToTexture(Surface* surface, int32_t x, int32_t y, uint32_t copyFlags);
    void DecodeFrameAt(Surface* surface, int32_t frame, int32_t x, int32_t y, uint32_t copyFlags);

    int32_t IncRefCount() { return ++mUseCount; }
    int32_t DecRefCount() { return --mUseCount; }
    int32_t GetRefCount() const { return mUseCount; }

    // The stored form of a name: upper case, ending in ".BIK" unless it holds
    // ".BIK" already. False when the result does not fit kNameSize bytes.
    static bool StoredName(const char* name, char (&out)[kNameSize]);

private:
    // Steps to the next frame when it is due; false when the caller is to
    // copy nothing.
    bool StepFrame(uint32_t copyFlags);

    BINK* mVideo = nullptr;
    int32_t mFrame = 0;
    int32_t mUseCount = 0;
    float mVolume = -1.0f;  // outside 0..1, so that the first valid SetVolume applies
    char mName[kNameSize] = {};
    MemFile* mImage = nullptr;  // the file the library plays from, when not opened from disk
};

// The engine-wide shared videos, owned.
extern tsList<VideoFile> g_VideoFileList;
