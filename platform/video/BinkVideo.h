// The video library's calls the engine makes, over FFmpeg. The handle's public
// fields carry the vendor's documented names; everything that decodes lives
// behind the private pointer at its end.
//
// Design note. One handle owns one demuxer, one decoder and the picture it
// last decoded. Frames are decoded in order; a jump (a Goto, or the loop back
// to frame 1) seeks to the start and decodes forward, which is exact for any
// codec. Copies convert the held picture with swscale into the pixel layout the
// copy flags name and never write outside the destination the caller
// describes (pitch and height). There is no sound device: sound calls are
// accepted and play nothing. BinkWait reads a clock that tests can drive.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Open flags ----
inline constexpr uint32_t BINKSNDTRACK = 0x4000;           // open without a sound track
inline constexpr uint32_t BINKFROMMEMORY = 0x4000000;      // the file is a memory image
inline constexpr uint32_t BINKCOPYSCALEMASK = 0x70000000;  // doubling and interlace modes: copies stay 1:1

// ---- Copy flags: the surface type in the low four bits ----
inline constexpr uint32_t BINKSURFACE24R = 1;   // R8G8B8, 3 bytes a pixel
inline constexpr uint32_t BINKSURFACE32 = 3;    // X8R8G8B8
inline constexpr uint32_t BINKSURFACE32A = 5;   // A8R8G8B8
inline constexpr uint32_t BINKSURFACE555 = 9;   // X1R5G5B5
inline constexpr uint32_t BINKSURFACE565 = 10;  // R5G6B5
inline constexpr uint32_t BINKSURFACEMASK = 0xF;
inline constexpr uint32_t BINKCOPYALL = 0x80000000;   // every pixel, not only changed ones
inline constexpr uint32_t BINKCOPY2XHI = 0x60000000;  // interlaced: copies stay progressive

struct BINKRECT {
    int32_t Left;
    int32_t Top;
    int32_t Width;
    int32_t Height;
};

struct BinkDecoder;

struct BINK {
    uint32_t Width;
    uint32_t Height;
    uint32_t Frames;    // at least 1: a file without frames does not open
    uint32_t FrameNum;  // the library's current frame, counting from 1
    uint32_t FrameRate;
    uint32_t FrameRateDiv;
    int32_t NumRects;
    BINKRECT FrameRects[8];
    BinkDecoder* decoder;  // private
};
typedef BINK* HBINK;

struct BINKSUMMARY {
    uint32_t Width;
    uint32_t Height;
    uint32_t TotalFrames;
    uint32_t FrameRate;
    uint32_t FrameRateDiv;
};

// A sound system opener and its parameter; none is ever started here.
typedef void* (*BINKSNDSYSOPEN)(uintptr_t param);
void* BinkOpenMiles(uintptr_t param);
void* BinkOpenDirectSound(uintptr_t param);
// Non-zero when the sound system is accepted.
int32_t BinkSetSoundSystem(BINKSNDSYSOPEN open, uintptr_t param);
void BinkSetSoundTrack(uint32_t totalTracks, const uint32_t* tracks);
// The text of the last failure.
const char* BinkGetError();

// A file by its (Windows-style) name; null when it is missing or no video.
HBINK BinkOpen(const char* name, uint32_t flags);
// A memory image of size bytes, which must stay valid until BinkClose. (The
// vendor's call reads the size from its own header; other containers carry
// none, so it is passed here.)
HBINK BinkOpenMemory(const void* data, size_t size, uint32_t flags);
void BinkClose(HBINK bink);
void BinkGetSummary(HBINK bink, BINKSUMMARY* summary);

// 0 when the next frame is due by the video's frame rate, 1 while to wait.
int32_t BinkWait(HBINK bink);
// Decodes the current frame into the handle's picture; 0, or -1 when nothing
// could be decoded (the previous picture stays).
int32_t BinkDoFrame(HBINK bink);
// Moves to the next frame, back to 1 after the last.
void BinkNextFrame(HBINK bink);
// Moves to a frame (counting from 1) and decodes it; frames outside the
// video are refused.
void BinkGoto(HBINK bink, uint32_t frame, int32_t flags);
// The changed rectangles of the last decoded picture, into FrameRects; the
// count. A decoder does not say what changed, so once a picture is decoded
// it is one rectangle covering the frame.
int32_t BinkGetRects(HBINK bink, uint32_t flags);
// The picture with its top-left pixel at dest + y * pitch + x * bpp, clipped
// to pitch / bpp columns and destHeight rows. 0, or -1 for a surface type
// outside the table or a pitch that holds no pixel.
int32_t BinkCopyToBuffer(HBINK bink, void* dest, int32_t pitch, uint32_t destHeight, uint32_t x, uint32_t y,
                         uint32_t flags);
// The picture's rectangle (sx, sy, sw, sh), placed and clipped the same way.
int32_t BinkCopyToBufferRect(HBINK bink, void* dest, int32_t pitch, uint32_t destHeight, uint32_t x, uint32_t y,
                             uint32_t sx, uint32_t sy, uint32_t sw, uint32_t sh, uint32_t flags);
// volume 0 .. 32768 (full); recorded only.
void BinkSetVolume(HBINK bink, uint32_t track, int32_t volume);

// ---- Test hooks ----
namespace vxbink {
// From now on BinkWait reads this time (seconds) instead of the steady clock.
void SetTestClock(double seconds);
void UseSystemClock();
// Makes BinkSetSoundSystem refuse (with an error text) while on.
void SetSoundSystemFails(bool fails);
// The last volume set on a track, -1 when none.
int32_t GetVolume(HBINK bink, uint32_t track);
// Open handles, to find leaks.
int32_t OpenHandleCount();
}  // namespace vxbink
