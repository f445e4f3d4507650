// The one render window the device and engine tests draw into. Each opening
// starts from a clean window system and a clean device layer (hooks, profile,
// call log), so no test sees another's windows or device objects; closing
// puts both back.
#pragma once

#include "WinWindow.h"

namespace vxtest {

// The program instance the test windows (and the engine started on them)
// belong to.
extern const HINSTANCE kInstance;

// A window of the test class (default procedure) after the reset; null when
// it cannot be made.
HWND OpenTestWindow(const char* title, DWORD style, int x, int y, int width, int height);

// Destroys every window and resets the device layer.
void CloseTestWindows();

}  // namespace vxtest
