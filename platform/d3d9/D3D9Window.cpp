#include "D3D9Window.h"

#if defined(VX_D3D9_WINDOW_LAYER)
#include "WinWindow.h"
#endif

namespace vxd3d9 {

#if defined(VX_D3D9_WINDOW_LAYER)

bool WindowExists(HWND window) {
    return window && IsWindow(window);
}

bool WindowClientSize(HWND window, UINT& width, UINT& height) {
    RECT r{};
    // On failure width and height keep the caller's values.
    if (!WindowExists(window) || !GetClientRect(window, &r)) return false;
    width = UINT(r.right - r.left);
    height = UINT(r.bottom - r.top);
    return true;
}

bool WindowClientOrigin(HWND window, POINT& origin) {
    origin = POINT{0, 0};
    if (!WindowExists(window)) return false;
    return ClientToScreen(window, &origin) != FALSE;
}

bool ShowOnWindow(HWND window, const void* pixels, int width, int height, int pitchBytes, const RECT* sourceRect,
                  const RECT* destRect, const RowBands& bands) {
    return vxwin::PresentToWindow(window, pixels, width, height, pitchBytes, sourceRect, destRect, bands);
}

#else

bool WindowExists(HWND window) {
    return window != nullptr;
}

bool WindowClientSize(HWND, UINT&, UINT&) {
    return false;
}

bool WindowClientOrigin(HWND, POINT& origin) {
    // Zeroed even though the call fails, as in the windowed variant.
    origin = POINT{0, 0};
    return false;
}

bool ShowOnWindow(HWND window, const void*, int, int, int, const RECT*, const RECT*, const RowBands&) {
    // Reports success without drawing anything.
    return window != nullptr;
}

#endif

}  // namespace vxd3d9
