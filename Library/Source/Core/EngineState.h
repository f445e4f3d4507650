// The engine-wide state of the core, and the order in which every layer's
// engine-wide objects are made.
//
// Each layer defines its own lists and objects in one state file of its own
// (FileState.cpp, PipeState.cpp, SceneState.cpp, ...), tagged with its
// layer's VX_STATE_ORDER_* below. Objects are constructed layer by layer from
// the bottom up, in definition order within a layer, and destroyed the other
// way round: whatever a list's elements refer to from a lower layer is still
// there while they are destroyed.
#pragma once

#include <cstdint>

#include "WinTypes.h"
#include "tsList.h"

class SysInfo;

#define VX_STATE_ORDER(priority) __attribute__((init_priority(priority)))
#define VX_STATE_ORDER_CORE VX_STATE_ORDER(1000)
#define VX_STATE_ORDER_FILES VX_STATE_ORDER(1100)
#define VX_STATE_ORDER_MATH VX_STATE_ORDER(1200)
#define VX_STATE_ORDER_PIPE VX_STATE_ORDER(1300)
#define VX_STATE_ORDER_SHADING VX_STATE_ORDER(1400)
#define VX_STATE_ORDER_DX9 VX_STATE_ORDER(1500)
#define VX_STATE_ORDER_SCENE VX_STATE_ORDER(1600)
#define VX_STATE_ORDER_ENGINE VX_STATE_ORDER(1700)

// Empties a list the way the engine does: take the first element and remove
// it, deleting it when the list owns it, until none is left. Deleting one
// element may safely look at the list again.
template <class T>
void EmptyList(tsList<T>& list) {
    while (T* item = list.First()) list.Remove(item, true);
}

// Options that EngineCore::Init resets and the core's setters change.
struct EngineOptions {
    bool videoTextures = true;
    bool mipMapping = true;
    bool textureCompression = false;
    bool imageFileSearch = true;
    int32_t textureDetail = 0;
    int32_t textureColorDepth = 0;
    // Off while a scene file loads, so that only its own paths and archives count.
    bool globalSearch = true;
    HWND renderWindow = nullptr;
    HWND focusWindow = nullptr;
    HINSTANCE instance = nullptr;
};

extern EngineOptions EngineOpts;

// Whether the error callback has had the last error reported (a caller that
// passes a failure on need not hand it over again).
bool LastErrorDispatched();

// Visibility-group masks: scene loading tests the first, drawing the second.
extern uint32_t LoadVisGroups;
extern uint32_t DrawVisGroups;

// Made by EngineCore::Init unless the configuration says otherwise; null
// until then and after shutdown.
extern SysInfo* TheSysInfo;
