// A graphics adapter as the engine core offers it, with the video modes it
// can show within the renderer's mode limits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "PixelFormat.h"
#include "tsList.h"

// Mode flags: the mode can be used in a window.
enum DisplayModeFlags : uint32_t {
    DMF_WINDOWED = 0x1,
};

class DisplayMode : public FlagWord {
public:
    DisplayMode() = default;

    int32_t Set(int32_t index, int32_t width, int32_t height, int32_t depth, PixelFormatCode format, int32_t refresh);
    int32_t Release() { return VX_OK; }
    PixelFormatCode GetFormat() const { return mFormat; }

    int32_t mIndex = -1;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mDepth = 0;
    PixelFormatCode mFormat = PFC_NONE;
    int32_t mRefresh = 0;
};

// Driver capability bits besides the six format-pair bits (VideoDriver.h).
enum DisplayDriverCaps : uint32_t {
    DDC_WINDOWED = 0x1,  // tested by CanRunWindowed; nothing sets it
    DDC_HWRASTERIZATION = 0x2,
    DDC_INTERVALONE = 0x8,
    DDC_HWTRANSFORM = 0x00800000,
    DDC_PUREDEVICE = 0x01000000,
};

// Multisample choices of a driver and of a mode request. 0x4 is 3 samples
// and 0x2 is 4 samples, wherever the word is read or written.
enum FsaaFlags : uint32_t {
    FSAA_2 = 0x1,
    FSAA_4 = 0x2,
    FSAA_3 = 0x4,
    FSAA_6 = 0x10,
    FSAA_16 = 0x4000,
    FSAA_MASKABLE = 0x7FFF,
    FSAA_QUALITY0 = 0x10000,  // non-maskable at quality q: 0x10000 << q
    FSAA_NONMASKABLE = 0xFF0000,
};

class DisplayDriver : public EngineObject, public FlagWord {
public:
    static constexpr int kMaxName = 255;
    static constexpr int kMaxRefreshRates = 32;
    // GetModeCount and GetModeInfo with this filter count each width,
    // height and format once, whatever its refresh rates.
    static constexpr int32_t kDistinctModes = 32;

    explicit DisplayDriver(int32_t adapter);
    ~DisplayDriver() = default;
    DisplayDriver(const DisplayDriver&) = delete;
    DisplayDriver& operator=(const DisplayDriver&) = delete;

    int32_t Reset();
    int32_t Release() { return VX_OK; }
    void EnumerateModes();
    int32_t AddMode(int32_t width, int32_t height, PixelFormatCode format, int32_t refresh);
    int32_t SetMode(int32_t width, int32_t height, PixelFormatCode format, uint32_t windowMode, uint32_t fsaaFlags,
                    int32_t refresh);
    int32_t GetModeCount(int32_t filter);
    DisplayMode* GetMode(int32_t index);
    // 0, or -1 (nothing written) when there is no such mode.
    int32_t GetModeInfo(int32_t index, int32_t* width, int32_t* height, int32_t* depth, PixelFormatCode* format,
                        uint32_t* flags, int32_t filter);
    int32_t RemoveMode(int32_t width, int32_t height, PixelFormatCode format);
    DisplayMode* FindMode(int32_t width, int32_t height, PixelFormatCode format, int32_t refresh);
    // The list position of that mode, for callers that keep a mode number
    // (the viewer's settings); 0 when none matches.
    int32_t FindModeNumber(int32_t width, int32_t height, PixelFormatCode format, int32_t refresh);
    // rates must hold kMaxRefreshRates entries.
    int32_t GetRefreshRates(int32_t width, int32_t height, PixelFormatCode format, int32_t* rates);
    int32_t GetCurrentModeIndex();
    DisplayMode* GetCurrentMode() const { return mCurrentMode; }
    // name holds kMaxName + 1 bytes.
    void GetInfo(char* name, uint32_t* videoMemory, uint32_t* textureMemory) const;
    // text holds size bytes.
    void GetDriverVersion(char* text, size_t size);
    int32_t Present(uint32_t unused);

    const char* GetName() const { return mName; }
    void SetName(const char* name);
    // buffer holds kMaxName + 1 bytes.
    void CopyName(char* buffer) const;
    int32_t GetVideoMemory() const { return mVideoMemory; }
    void SetVideoMemory(int32_t bytes) { mVideoMemory = bytes; }
    int32_t GetTextureMemory() const { return mTextureMemory; }
    void SetTextureMemory(int32_t bytes) { mTextureMemory = bytes; }
    uint32_t GetFSAAModes() const { return mFsaaModes; }
    void SetFSAAModes(uint32_t bits) { mFsaaModes |= bits; }
    void ClearFSAAModes(uint32_t bits) { mFsaaModes &= ~bits; }
    uint32_t GetCaps() const { return mCaps; }
    void SetCapsFlags(uint32_t bits) { mCaps |= bits; }
    void ClearCapsFlags(uint32_t bits) { mCaps &= ~bits; }
    bool CanRunWindowed() const { return (mCaps & DDC_WINDOWED) != 0; }
    void SetOptionBits(bool first, bool second);
    bool HasFlags(uint32_t mask) const { return (Flags() & mask) != 0; }
    int32_t GetAdapter() const { return mAdapter; }
    void SetAdapter(int32_t adapter) { mAdapter = adapter; }
    int32_t GetVersionRecord() const { return mVersionRecord; }
    void SetVersionRecord(int32_t record) { mVersionRecord = record; }
    void SetReserved(int32_t value) { mReserved = value; }

private:
    // The n-th mode counted as the filter asks, or null.
    DisplayMode* ModeAt(int32_t index, int32_t filter);

    char mName[kMaxName + 1] = {};
    uint32_t mCaps = 0;
    uint32_t mFsaaModes = 0;
    int32_t mAdapter;
    int32_t mVersionRecord;
    int32_t mReserved = 0;
    int32_t mVideoMemory = 0;
    int32_t mTextureMemory = 0;
    tsList<DisplayMode> mModes;
    // The current mode is held here, never as the list's cursor: walking
    // the list for a query must not lose it.
    DisplayMode* mCurrentMode = nullptr;
};
