// The viewer program: its entry reads "SETUP2.INI", starts the engine and
// runs setup cycles until the setup dialog's Exit. Each cycle opens a render
// window, sets the video mode, loads the chosen scene with a progress bar
// and runs a ViewerApp until Esc or the close box; then everything the cycle
// made is taken down and the dialog comes back.
//
// Departures, each for a fault: a render window that cannot be made counts
// as a refused video mode; a failed load unregisters the progress bar.
#pragma once

#include <cstdint>
#include <functional>

#include "WinWindow.h"

namespace viewer {

class SetupDialogQt;
class ViewerApp;

// What a scripted run (tests, the program's script) adds to the program:
// the setup dialog's answer, a look at each frame before it runs and,
// above 0, the seconds each frame advances the scene instead of the time
// it took.
struct StartupHooks {
    std::function<void(SetupDialogQt&)> dialog;
    std::function<void(ViewerApp&, int64_t frame)> beforeFrame;
    float frameTime = 0.0f;
};
extern StartupHooks TheStartupHooks;

// 0 after Exit, -1 when the engine cannot be started.
int32_t ViewerMain(HINSTANCE instance);
// The setup dialog with its file lists: 0 after OK, -1 after Exit.
int32_t RunSetupDialog(HINSTANCE instance, HWND parent);
// The engine's error callback while a scene runs: a "Vornex 2 Error" box.
void ShowErrorBox(int32_t code, const char* text);

}  // namespace viewer
