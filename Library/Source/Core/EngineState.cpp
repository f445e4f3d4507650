#include "EngineState.h"

#include "Actor.h"
#include "GraphicsTexture.h"
#include "KAVFile.h"
#include "MaterialLib.h"
#include "Scene.h"
#include "Timer.h"
#include "VideoFile.h"
#include "View.h"

// Definition order is construction order; destruction runs the other way,
// so the lists that scenes and archives refer to are destroyed after them.
EngineOptions EngineOpts;
uint32_t LoadVisGroups = 0xFFFFFFFFu;
uint32_t DrawVisGroups = 0xFFFFFFFFu;

GraphicsMath* TheGraphicsMath = nullptr;
SysInfo* TheSysInfo = nullptr;
GraphicsPipe* CurrentPipe = nullptr;
DX9Pipe* CurrentDX9Pipe = nullptr;
DisplayDriver* CurrentDisplayDriver = nullptr;
Surface* ScreenSurface = nullptr;
Surface* SecondScreenSurface = nullptr;

SearchPath RootPath;
SearchPath ScreenshotPath;
tsList<SearchPath> GlobalSearchPaths;
tsList<SearchPath> SceneSearchPaths;

tsList<Surface> SurfaceList;
tsList<GraphicsTexture> TextureList;
tsList<VideoFile> g_VideoFileList;
// After the texture list, so that it goes first: its materials' stages
// refer to listed textures.
MaterialLib g_MaterialLib;
tsList<Actor> ActorList;
tsList<Response> ResponseList;
View GlobalView;
Timer LoadProgressTimer;
tsList<View> GlobalViews;
tsList<View> SceneViews;
tsList<Scene> SceneList;

tsList<KAVFile> GlobalArchives;
tsList<KAVFile> SceneArchives;
