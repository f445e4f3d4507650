// The render window's procedure and the viewer's two message loops: the
// frame's drain, which never waits, and the setup dialog's loop.
//
// The close box ends the running scene, not the window: WM_CLOSE posts a
// quit, the frame's next drain takes it and ends the scene, and the start-up
// destroys the window in its tear-down.
#pragma once

#include <cstdint>

#include "WinWindow.h"

namespace viewer {

// Handed to GraphicsPipe::CreateAppWindow.
LRESULT CALLBACK RenderWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// 0 once the queue is drained, -1 when a quit was taken from it. Never waits.
int32_t PumpMessages();
// Clears the focus-lost flag before each setup dialog; the result of the
// common-controls set-up (always true here).
BOOL InitControls();
// Window operations offered to applications; the viewer does not call them.
void SizeRenderWindow(int32_t width, int32_t height, HWND frame, HWND client);
void ShowRenderWindow(HWND window);

}  // namespace viewer
