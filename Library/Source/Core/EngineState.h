// The engine-wide state. Every engine-wide list and object is defined in
// EngineState.cpp, one translation unit, so that their construction and
// destruction order is fixed.
#pragma once

#include <cstdint>

#include "SearchPath.h"
#include "WinTypes.h"
#include "tsList.h"

class Scene;
class View;
class KAVFile;
class Actor;
class Response;
class GraphicsMath;
class SysInfo;
class GraphicsPipe;
class DX9Pipe;
class DisplayDriver;
class Surface;
class Timer;
class GraphicsTexture;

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

// Visibility-group masks: scene loading tests the first, drawing the second.
extern uint32_t LoadVisGroups;
extern uint32_t DrawVisGroups;

extern SearchPath RootPath;        // base of relative search paths
extern SearchPath ScreenshotPath;  // where screen grabs go
extern tsList<SearchPath> GlobalSearchPaths;
extern tsList<SearchPath> SceneSearchPaths;
extern tsList<KAVFile> GlobalArchives;
extern tsList<KAVFile> SceneArchives;

extern tsList<Scene> SceneList;
extern tsList<View> GlobalViews;  // views created without view flag 0x8000
extern tsList<View> SceneViews;   // views created with it
extern tsList<Actor> ActorList;
extern tsList<Response> ResponseList;
extern tsList<Surface> SurfaceList;          // owns its surfaces
extern tsList<GraphicsTexture> TextureList;  // heads of texture arrays, not owned
// Drawing over the screen with no view of its own uses this one.
extern View GlobalView;
// Paces the load-progress callback.
extern Timer LoadProgressTimer;

// Singletons that EngineCore::Init creates; null until then and after
// shutdown, and null for as long as their modules are not part of the engine.
extern GraphicsMath* TheGraphicsMath;
extern SysInfo* TheSysInfo;
extern GraphicsPipe* CurrentPipe;
extern DX9Pipe* CurrentDX9Pipe;  // the same object when it is the Direct3D 9 renderer
// The display driver of the last video mode set; null before one is set.
extern DisplayDriver* CurrentDisplayDriver;
extern Surface* ScreenSurface;
extern Surface* SecondScreenSurface;
