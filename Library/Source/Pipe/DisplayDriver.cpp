/*
 * Keeps one adapter's list of video modes and passes mode changes and presents on to CurrentPipe.
 * Modes enter through AddMode, the lookups walk the list from its start, and SetMode picks an
 * entry, makes it current and hands the request to the renderer. The walks share the list's own
 * cursor, so one must not be started inside another.
 */
#include "DisplayDriver.h"

#include <cstdio>

#include "PipeState.h"
#include "GraphicsPipe.h"

namespace {

// Bits a pixel takes in memory, unused bits included, so X8R8G8B8 counts as 32. A format not named
// here gives 0.
int32_t DepthOfFormat(PixelFormatCode format) {
    switch (format) {
        case PFC_R5G6B5:
        case PFC_A1R5G5B5: return 16;
        case PFC_R8G8B8: return 24;
        case PFC_X8R8G8B8:
        case PFC_A8R8G8B8: return 32;
        default: return 0;
    }
}

bool SameMode(const DisplayMode* m, int32_t width, int32_t height, PixelFormatCode format) {
    return m->mWidth == width && m->mHeight == height && m->mFormat == format;
}

}  // namespace

int32_t DisplayMode::Set(int32_t index, int32_t width, int32_t height, int32_t depth, PixelFormatCode format,
                         int32_t refresh) {
    mIndex = index;
    mWidth = width;
    mHeight = height;
    mDepth = depth;
    mFormat = format;
    mRefresh = refresh;
    return VX_OK;
}

DisplayDriver::DisplayDriver(int32_t adapter) : mAdapter(adapter), mVersionRecord(adapter) {}

int32_t DisplayDriver::Reset() {
    // The current mode points into the list, so it is dropped before the entries go. The adapter
    // and version record numbers are kept through a reset.
    mCurrentMode = nullptr;
    // First is asked anew each time because the entry it returned has just been removed.
    while (DisplayMode* mode = mModes.First()) {
        mode->Release();
        mModes.Remove(mode, true);
    }
    Assign(0);
    mCaps = 0;
    mFsaaModes = 0;
    mName[0] = '\0';
    mReserved = 0;
    mVideoMemory = 0;
    mTextureMemory = 0;
    return VX_OK;
}

void DisplayDriver::EnumerateModes() {
    if (CurrentPipe) CurrentPipe->EnumerateDisplayModes(this, 0);
}

// The refresh rate is part of what makes a mode a duplicate here: 800x600 at 60 and at 75 become
// two entries, while a second one at 60 returns VX_EXISTS.
int32_t DisplayDriver::AddMode(int32_t width, int32_t height, PixelFormatCode format, int32_t refresh) {
    for (DisplayMode* m = mModes.First(); m; m = mModes.Next())
        if (SameMode(m, width, height, format) && m->mRefresh == refresh) return VX_EXISTS;
    DisplayMode* mode = new (std::nothrow) DisplayMode;
    if (!mode) return VX_FAIL;
    // Taken before the insertion, so the first mode gets 0. RemoveMode does not renumber the modes
    // that remain.
    const int32_t index = mModes.Num();
    if (!mModes.Add(mode, true)) {
        // The list did not take the mode, so it is still owned here.
        delete mode;
        return VX_FAIL;
    }
    mCurrentMode = mode;
    return mode->Set(index, width, height, DepthOfFormat(format), format, refresh);
}

int32_t DisplayDriver::SetMode(int32_t width, int32_t height, PixelFormatCode format, uint32_t windowMode,
                               uint32_t fsaaFlags, int32_t refresh) {
    // Full screen needs a listed mode with this rate, or any rate when refresh is 0. A windowed
    // request that finds none gets an entry of its own: 801x600 in a window is added with rate 0
    // and then found again.
    DisplayMode* found = FindMode(width, height, format, refresh);
    if (!found) {
        // A window may have any size, but not none: a size of zero or less
        // would be listed for good and asked of the device.
        if (!(windowMode & WMF_WINDOWED) || width <= 0 || height <= 0) return VX_FAIL;
        const int32_t added = AddMode(width, height, format, 0);
        if (added != VX_OK && added != VX_EXISTS) return VX_FAIL;
        // Rate 0 matches any rate, so this may return an earlier entry of the same size and
        // format.
        found = FindMode(width, height, format, 0);
        if (!found) return VX_FAIL;
    }
    mCurrentMode = found;
    if (!CurrentPipe) {
        ReportError(VX_FAIL, "Error setting %d x %d x %d video mode", width, height, format);
        return VX_FAIL;
    }
    CurrentPipe->SetWidth(width);
    CurrentPipe->SetHeight(height);
    CurrentPipe->SetScreenFormat(format);
    CurrentPipe->SetWindowed(windowMode & WMF_WINDOWED ? 1 : 0);
    HWND window = nullptr;
    GetWindowHandles(&window, nullptr, nullptr);
    if (CurrentPipe->SetDisplayMode(this, window, width, height, format, windowMode, fsaaFlags, refresh) != VX_OK) {
        ReportError(VX_FAIL, "Error setting %d x %d x %d video mode", width, height, format);
        return VX_FAIL;
    }
    return VX_OK;
}

DisplayMode* DisplayDriver::ModeAt(int32_t index, int32_t filter) {
    if (index < 0) return nullptr;
    if (filter != kDistinctModes) return mModes.GetAtOrNull(index);
    int32_t width = 0, height = 0, count = 0;
    PixelFormatCode format = 0;
    for (DisplayMode* m = mModes.First(); m; m = mModes.Next()) {
        // Compares with the last counted mode only, so modes that differ just in refresh rate must
        // stand together in the list to count once. With 640x480 at 60 and 75 followed by 800x600
        // at 60, index 0 is the first entry and index 1 the third.
        if (SameMode(m, width, height, format)) continue;
        width = m->mWidth;
        height = m->mHeight;
        format = m->mFormat;
        if (count++ == index) return m;
    }
    return nullptr;
}

int32_t DisplayDriver::GetModeCount(int32_t filter) {
    if (filter != kDistinctModes) return mModes.Num();
    // Asks for one index after another until none is left, so the count cannot disagree with what
    // GetModeInfo accepts.
    int32_t count = 0;
    while (ModeAt(count, filter)) ++count;
    return count;
}

DisplayMode* DisplayDriver::GetMode(int32_t index) {
    return mModes.GetAtOrNull(index);
}

int32_t DisplayDriver::GetModeInfo(int32_t index, int32_t* width, int32_t* height, int32_t* depth,
                                   PixelFormatCode* format, uint32_t* flags, int32_t filter) {
    const DisplayMode* m = ModeAt(index, filter);
    if (!m) return VX_FAIL;
    if (width) *width = m->mWidth;
    if (height) *height = m->mHeight;
    if (depth) *depth = m->mDepth;
    if (format) *format = m->mFormat;
    if (flags) *flags = m->Flags();
    return VX_OK;
}

int32_t DisplayDriver::RemoveMode(int32_t width, int32_t height, PixelFormatCode format) {
    // Rate 0 takes the first entry of this size and format; others with different rates stay
    // listed. A mode that is not there counts as removed.
    DisplayMode* mode = FindMode(width, height, format, 0);
    if (!mode) return VX_OK;
    // Cleared before the removal, so that GetCurrentMode does not return an entry that has left
    // the list.
    if (mode == mCurrentMode) mCurrentMode = nullptr;
    mode->Release();
    mModes.Remove(mode, true);
    return VX_OK;
}

DisplayMode* DisplayDriver::FindMode(int32_t width, int32_t height, PixelFormatCode format, int32_t refresh) {
    for (DisplayMode* m = mModes.First(); m; m = mModes.Next())
        if (SameMode(m, width, height, format) && (refresh == 0 || m->mRefresh == refresh)) return m;
    return nullptr;
}

// The result 0 stands both for the first mode and for no match; FindMode tells the two apart by
// returning null.
int32_t DisplayDriver::FindModeNumber(int32_t width, int32_t height, PixelFormatCode format, int32_t refresh) {
    int32_t number = 0;
    for (DisplayMode* m = mModes.First(); m; m = mModes.Next(), ++number)
        if (SameMode(m, width, height, format) && (refresh == 0 || m->mRefresh == refresh)) return number;
    return 0;
}

int32_t DisplayDriver::GetRefreshRates(int32_t width, int32_t height, PixelFormatCode format, int32_t* rates) {
    if (!rates) {
        ReportError(VX_FAIL, "Invalid parameter - refresh rate buffer is NULL");
        return VX_FAIL;
    }
    int32_t count = 0;
    // Stops at kMaxRefreshRates, the size the caller's array must have; further rates are left
    // out.
    for (DisplayMode* m = mModes.First(); m && count < kMaxRefreshRates; m = mModes.Next())
        if (SameMode(m, width, height, format)) rates[count++] = m->mRefresh;
    if (count == 0) {
        ReportError(VX_FAIL, "Invalid parameter - refresh rate buffer is NULL");
        return VX_FAIL;
    }
    return count;
}

// Counts the position afresh instead of using mIndex, which no longer fits once an earlier mode is
// removed.
int32_t DisplayDriver::GetCurrentModeIndex() {
    if (!mCurrentMode) return -1;
    int32_t number = 0;
    for (DisplayMode* m = mModes.First(); m; m = mModes.Next(), ++number)
        if (m == mCurrentMode) return number;
    return -1;
}

void DisplayDriver::GetInfo(char* name, uint32_t* videoMemory, uint32_t* textureMemory) const {
    if (name) CopyName(name);
    if (videoMemory) *videoMemory = uint32_t(mVideoMemory);
    if (textureMemory) *textureMemory = uint32_t(mTextureMemory);
}

void DisplayDriver::GetDriverVersion(char* text, size_t size) {
    if (!text || size == 0) {
        ReportError(VX_FAIL, "Invalid string ptr for driver version.");
        return;
    }
    const VideoDriver* record = CurrentPipe ? CurrentPipe->GetVideoDriver(mVersionRecord) : nullptr;
    if (!record) {
        text[0] = '\0';
        return;
    }
    // Each half holds two 16-bit numbers: high 0x00060014 and low 0x000A0001 print as
    // 6.20.0010.0001.
    const uint32_t high = uint32_t(record->driverVersion.u.HighPart);
    const uint32_t low = record->driverVersion.u.LowPart;
    snprintf(text, size, "%d.%d.%.4d.%.4d", int(high >> 16), int(high & 0xFFFF), int(low >> 16), int(low & 0xFFFF));
}

int32_t DisplayDriver::Present(uint32_t) {
    return CurrentPipe ? CurrentPipe->Present() : VX_FAIL;
}

void DisplayDriver::SetName(const char* name) {
    CopyString(mName, name ? name : "", kMaxName);
}

void DisplayDriver::CopyName(char* buffer) const {
    CopyString(buffer, mName, kMaxName);
}

// Each argument decides its own bit, so a call sets or clears both and cannot leave one as it was.
void DisplayDriver::SetOptionBits(bool first, bool second) {
    if (first)
        SetFlags(0x10000000);
    else
        ClearFlags(0x10000000);
    if (second)
        SetFlags(0x20000000);
    else
        ClearFlags(0x20000000);
}
