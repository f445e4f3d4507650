// The one keyboard and mouse state of the process, shared by the devices
// (DInput.cpp) and the Qt event filter (DInputQt.cpp). Private to
// platform/dinput.
#pragma once

#include <vector>

#include "DInput.h"

namespace vxdi::detail {

struct InputState {
    BYTE keys[256] = {};  // 0x80: down
    LONG dx = 0, dy = 0;  // motion gathered since the last mouse read
    BYTE buttons[8] = {};
    bool havePointer = false;  // last pointer position known
    double pointerX = 0, pointerY = 0;
    DWORD sequence = 0;
    bool keyboardAttached = true;
    bool mouseAttached = true;
    bool refuseCreation = false;
    std::vector<IDirectInputDevice2A*> devices;  // live devices, not owned
};

InputState& GetInputState();
void FillInstance(int kind, DIDEVICEINSTANCEA* instance);
// Changes one key, telling the buffered keyboards.
void ChangeKey(uint8_t scanCode, bool down);
// Every key up.
void ReleaseKeys();
// Every key and button up.
void ReleaseAllKeys();
// Starts or stops feeding the state from a window's Qt events (counted per
// window).
void WatchWindow(HWND window, bool watch);

}  // namespace vxdi::detail
