#include "WinWindow.h"

BOOL WINAPI IsWindow(HWND) { return FALSE; }
BOOL WINAPI GetClientRect(HWND, RECT*) { return FALSE; }
BOOL WINAPI GetWindowRect(HWND, RECT*) { return FALSE; }

namespace vxwin {
bool PresentToWindow(HWND, const void*, int, int, int, const RECT*, const RECT*) { return false; }
}  // namespace vxwin
