// Numbered screen grabs of the presented picture.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "D3DXImage.h"
#include "DX9Pipe.h"
#include "FileState.h"
#include "Surface.h"
#include "WinPath.h"

namespace {

// Numbers tried for automatic grab names, for the whole run.
int32_t gGrabCounter = 0;

// The next automatic grab name that names no existing file; false when a
// name does not fit.
bool NextGrabName(char* name, size_t size) {
    const char* folder = ScreenshotPath.Path();
    for (;;) {
        // The counter moves on even when the name turns out to be taken, so a later call resumes
        // after the last number tried. With GRAB_000.JPG and GRAB_001.JPG on disk, the first call
        // returns GRAB_002.JPG and the next one starts at 3.
        const int32_t number = gGrabCounter++;
        const int n = folder[0] ? std::snprintf(name, size, "%s\\GRAB_%.3d.JPG", folder, number)
                                : std::snprintf(name, size, "GRAB_%.3d.JPG", number);
        if (n < 0 || size_t(n) >= size) return false;
        // Opening for reading is the existence test: a name that cannot be opened counts as free,
        // and nothing is created here.
        FILE* existing = vxfs::Open(name, "r");
        if (!existing) return true;
        std::fclose(existing);
    }
}

// A signed remainder that is 0 when negative, at most limit.
LONG Wrap(LONG value, LONG limit) {
    // Guards the division below. With a limit of 1920, 2020 becomes 100, 1920 becomes 0 and -8
    // becomes 0.
    if (limit <= 0) return 0;
    LONG r = value % limit;
    if (r < 0) r = 0;
    return r > limit ? limit : r;
}

}  // namespace

int32_t DX9Pipe::SaveScreenShot(Surface* surface, int32_t x, int32_t y, int32_t width, int32_t height,
                                const char* fileName) {
    char automatic[SearchPath::kMaxPath + 32];
    if (!fileName) {
        if (!NextGrabName(automatic, sizeof automatic)) {
            ReportError(VX_FAIL, "Error saving surface to file %s", automatic);
            return VX_FAIL;
        }
        fileName = automatic;
    }
    if (!surface || !mDevice) {
        ReportError(VX_FAIL, "Error creating screen save surface");
        return VX_FAIL;
    }
    if (strcasecmp(fileName, "shadowmap.dds") == 0) {
        // A shadow map is a render-target texture: its top level is saved.
        IDirect3DSurface9* shadow = surface->GetDeviceSurface(VIDEOSURFACE);
        // Remembers that the surface came from GetBestSurface, because only then must it go back
        // through ReleaseBestSurface; one from GetDeviceSurface is not released here.
        const bool level = !shadow && GetBestSurface(surface, &shadow, 0, VIDEOTEXTURE, 0) == VX_OK;
        // Having no surface is turned into a failed result, so it takes the same error path as a
        // failed save.
        mLastResult =
            shadow ? D3DXSaveSurfaceToFileA(fileName, D3DXIFF_DDS, shadow, nullptr, nullptr) : D3DERR_INVALIDCALL;
        if (level) ReleaseBestSurface(surface, shadow, VIDEOTEXTURE);
        if (FAILED(mLastResult)) {
            ReportError(VX_FAIL, "Error saving surface to file %s", fileName);
            return VX_FAIL;
        }
        return VX_OK;
    }

    LONG grabWidth = surface->GetWidth(), grabHeight = surface->GetHeight();
    // In windowed mode GetFrontBufferData delivers the whole display, not just the window, so the
    // copy must have the display's size. If the mode cannot be read, the surface's own size stays
    // in use.
    if (IsWindowed()) {
        D3DDISPLAYMODE mode = {};
        if (SUCCEEDED(mDevice->GetDisplayMode(0, &mode))) {
            grabWidth = LONG(mode.Width);
            grabHeight = LONG(mode.Height);
        }
    }
    IDirect3DSurface9* copy = nullptr;
    // GetFrontBufferData accepts only a system-memory surface in this format.
    mLastResult = mDevice->CreateOffscreenPlainSurface(UINT(grabWidth), UINT(grabHeight), D3DFMT_A8R8G8B8,
                                                       D3DPOOL_SYSTEMMEM, &copy, nullptr);
    if (FAILED(mLastResult) || !copy) {
        ReportError(VX_FAIL, "Error creating screen save surface");
        return VX_FAIL;
    }
    mLastResult = mDevice->GetFrontBufferData(0, copy);
    if (FAILED(mLastResult)) {
        copy->Release();
        ReportError(VX_FAIL, "Error getting front buffer data to surface");
        return VX_FAIL;
    }

    const bool whole = x == 0 && y == 0 && width == 0 && height == 0;
    // Four zeros ask for the whole picture. In full screen that means no source rectangle at all,
    // and other values are used as they stand; in windowed mode the rectangle is worked out again
    // below.
    RECT area = {x, y, x + width, y + height};
    const RECT* source = whole ? nullptr : &area;
    if (IsWindowed()) {
        HWND focus = nullptr;
        GetWindowHandles(nullptr, &focus, nullptr);
        RECT frame = {};
        POINT origin = {0, 0};
        GetWindowRect(focus, &frame);
        ClientToScreen(focus, &origin);
        if (!whole) {
            // The caller's area is relative to the client area, while the copy holds the display.
            // With the client origin at (100, 50), x = 10 and width = 200 give left 110 and right
            // 310.
            area.left = origin.x + x;
            area.right = area.left + width;
            area.top = origin.y + y;
            area.bottom = area.top + height;
        } else {
            area.left = Wrap(origin.x, grabWidth);
            area.top = Wrap(origin.y, grabHeight);
            // Left and top come from the client origin, but right and bottom come from the outer
            // frame, less 3 pixels. On a 1920-wide display a frame ending at 1923 wraps to 0,
            // which the test below catches as an empty rectangle.
            area.right = Wrap(frame.right - 3, grabWidth);
            area.bottom = Wrap(frame.bottom - 3, grabHeight);
            // A window reaching past the display's edge would wrap into an
            // empty rectangle: its client area is cut at the edge instead.
            if (area.right <= area.left || area.bottom <= area.top) {
                RECT client = {};
                GetClientRect(focus, &client);
                // Each edge is clamped to the display instead of wrapped: an origin of 1800 with a
                // client width of 300 gives 1800 to 1920 on a 1920-wide display.
                area.left = origin.x < 0 ? 0 : (origin.x > grabWidth ? grabWidth : origin.x);
                area.top = origin.y < 0 ? 0 : (origin.y > grabHeight ? grabHeight : origin.y);
                const LONG right = origin.x + client.right, bottom = origin.y + client.bottom;
                area.right = right < 0 ? 0 : (right > grabWidth ? grabWidth : right);
                area.bottom = bottom < 0 ? 0 : (bottom > grabHeight ? grabHeight : bottom);
            }
        }
        source = &area;
    }
    mLastResult = D3DXSaveSurfaceToFileA(fileName, D3DXIFF_JPG, copy, nullptr, source);
    if (FAILED(mLastResult)) {
        copy->Release();
        ReportError(VX_FAIL, "Error saving surface to file %s", fileName);
        return VX_FAIL;
    }
    // Release returns the references that remain, so anything but 0 means the copy is still held.
    // The file has already been written when this failure is reported.
    if (copy->Release() != 0) {
        ReportError(VX_FAIL, "Error releasing screen save surface");
        return VX_FAIL;
    }
    return VX_OK;
}
