/*
 * Defines the renderer layer's shared pointers, hook tables and lists, and answers EngineObject's
 * screen surface queries straight from those pointers, which are null until they are set
 * elsewhere.
 */
#include "PipeState.h"

#include "EngineObject.h"
#include "GraphicsTexture.h"
#include "Surface.h"
#include "VideoFile.h"

GraphicsPipe* CurrentPipe = nullptr;
DisplayDriver* CurrentDisplayDriver = nullptr;
Surface* ScreenSurface = nullptr;
Surface* SecondScreenSurface = nullptr;
SceneHooks TheSceneHooks;
ShadingHooks TheShadingHooks;

tsList<Surface> SurfaceList VX_STATE_ORDER_PIPE;
tsList<GraphicsTexture> TextureList VX_STATE_ORDER_PIPE;
tsList<VideoFile> g_VideoFileList VX_STATE_ORDER_PIPE;

Surface* EngineObject::GetScreenSurface() {
    return ScreenSurface;
}

// The depth surface is the one kept in SecondScreenSurface.
Surface* EngineObject::GetScreenDepthSurface() {
    return SecondScreenSurface;
}
