// Internal: what the device needs of the render window, over the window
// layer when it is part of the build. Without it any non-null handle counts
// as a window of unknown size and presenting only keeps the front buffer.
#pragma once

#include <functional>

#include "WinTypes.h"

namespace vxd3d9 {

bool WindowExists(HWND window);
// Client size; false when unknown.
bool WindowClientSize(HWND window, UINT& width, UINT& height);
// Screen position of the client area's top-left corner; false when unknown.
bool WindowClientOrigin(HWND window, POINT& origin);
// Shows a picture of 32-bit X8R8G8B8 rows on the window; the window's rows
// [top, bottom) are copied through bands(top, bottom, copy), which runs
// copy(from, to) over runs of them covering each once.
using RowBands = std::function<void(int top, int bottom, const std::function<void(int, int)>& copy)>;
bool ShowOnWindow(HWND window, const void* pixels, int width, int height, int pitchBytes, const RECT* sourceRect,
                  const RECT* destRect, const RowBands& bands);

}  // namespace vxd3d9
