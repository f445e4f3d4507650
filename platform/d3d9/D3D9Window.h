// Internal: what the device needs of the render window, over the window
// layer when it is part of the build. Without it any non-null handle counts
// as a window of unknown size and presenting only keeps the front buffer.
#pragma once

#include "WinTypes.h"

namespace vxd3d9 {

bool WindowExists(HWND window);
// Client size; false when unknown.
bool WindowClientSize(HWND window, UINT& width, UINT& height);
// Screen position of the client area's top-left corner; false when unknown.
bool WindowClientOrigin(HWND window, POINT& origin);
// Shows a picture of 32-bit X8R8G8B8 rows on the window.
bool ShowOnWindow(HWND window, const void* pixels, int width, int height, int pitchBytes, const RECT* sourceRect,
                  const RECT* destRect);

}  // namespace vxd3d9
