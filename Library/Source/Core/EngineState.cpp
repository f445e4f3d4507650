/*
 * Defines the core's engine-wide variables and the accessors that read them. EngineOpts carries
 * the core's construction priority, so objects of higher layers can use it while being
 * constructed.
 */
#include "EngineState.h"

#include "EngineObject.h"

EngineOptions EngineOpts VX_STATE_ORDER_CORE;
uint32_t LoadVisGroups = 0xFFFFFFFFu;
uint32_t DrawVisGroups = 0xFFFFFFFFu;
SysInfo* TheSysInfo = nullptr;

void EngineObject::GetWindowHandles(HWND* renderWindow, HWND* focusWindow, HINSTANCE* instance) {
    if (renderWindow) *renderWindow = EngineOpts.renderWindow;
    if (focusWindow) *focusWindow = EngineOpts.focusWindow;
    if (instance) *instance = EngineOpts.instance;
}

SysInfo* EngineObject::GetSysInfo() {
    return TheSysInfo;
}
