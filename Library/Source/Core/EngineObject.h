// The common base of engine classes. It holds no data: its operations act on
// the engine-wide state, so a program reaches them through the EngineCore it
// holds and engine objects reach them through themselves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ErrorReporter.h"
#include "PixelFormat.h"
#include "WinTypes.h"

class MemFile;
class SearchPath;
class KAVFile;
class View;
class Scene;
class SysInfo;
class Surface;
class GraphicsTexture;
class VideoFile;
class MaterialLib;
class Font;
class Polygon;

class EngineObject : public ErrorReporter {
public:
    EngineObject() = default;
    ~EngineObject() = default;

    // ---- Whole-file reads (the engine's one way of reading a file) ----
    // Searches the name itself, the global search paths, the scene search
    // paths, the global archives, then the scene archives. The second
    // argument is not used.
    static MemFile* OpenMemFile(const char* name, int32_t unused = 0);
    static void CloseMemFile(MemFile* file);
    // whence 0: from the start; 2: back from the end; other: from the
    // position. The position stays within 0..size.
    static void SeekMemFile(MemFile* file, int32_t offset, int32_t whence);
    static uint32_t TellMemFile(const MemFile* file);
    // Copies up to count bytes, fewer when the file ends first; returns the
    // number copied and advances the position by it.
    static uint32_t ReadMemFile(void* destination, MemFile* file, uint32_t count);

    // ---- Search paths ----
    static int32_t ValidateDirectory(const char* path, SearchPath* holder);
    static int32_t AddSearchPath(const char* path, bool sceneList);
    static int32_t RemoveSearchPath(const char* path, bool sceneList);
    static SearchPath* GetSearchPath(int32_t index, bool sceneList);
    static int32_t NumSearchPaths(bool sceneList);
    static void SetGlobalSearch(bool on);

    // ---- File names ----
    // Copies at most maxLen characters and terminates; destination holds
    // maxLen + 1 bytes.
    static void CopyString(char* destination, const char* source, int32_t maxLen);
    // out gets ".BMP", or the name's text from its last '.', upper-cased and
    // cut to fit outSize bytes. With cut, the name is ended at that dot.
    static bool GetFileExtension(char* name, char* out, size_t outSize, bool cut);
    template <size_t N>
    static bool GetFileExtension(char* name, char (&out)[N], bool cut) {
        return GetFileExtension(name, out, N, cut);
    }
    static bool HasFileExtension(const char* name);
    static void CutAtFirstDot(char* name);
    static void StripFileExtension(char* name);

    // ---- KAV archives ----
    static int32_t OpenKAVFile(KAVFile** out, const char* name, bool sceneList);
    static int32_t CloseKAVFile(KAVFile* archive, bool sceneList);
    // Only the output buffer is read; it gets the current VXR tag.
    static int32_t GetVxrVersionTag(const void* unused1, char* out, int32_t unused3 = 0, int32_t unused4 = 0,
                                    int32_t unused5 = 0);

    // ---- Engine-wide views ----
    static int32_t CreateGlobalView(View** out, const char* name, uint32_t flags);
    static int32_t DestroyGlobalView(View* view);
    // Children before parents; names compared without regard to case.
    static View* FindGlobalView(const char* name, View* parent);

    // ---- Scenes (engine-wide scene list; built in the scene layer) ----
    // On failure *out is null: the half-loaded scene is cleared and deleted.
    static int32_t CreateScene(Scene** out, const char* fileName, uint32_t loadFlags);
    static int32_t CreateEmptyScene(Scene** out);
    static int32_t DestroyScene(Scene* scene);
    // One frame of every listed scene, in list order (Scene::Render with
    // present: the previous frame is shown first); 0.
    static int32_t RenderScenes(bool present);
    // The MESHFILE lines of a scene file (included files not followed), or -1.
    static int32_t CountSceneMeshFiles(const char* fileName);

    // ---- Engine and application timers ----
    // Act on timer index of their array (0 to 2); any other index, or no
    // arrays, does nothing and reads 0. Reset restarts from 0, running.
    static void StartAppTimer(int32_t index);
    static void StopAppTimer(int32_t index);
    static void ResetAppTimer(int32_t index);
    static void RestartAppTimer(int32_t index);
    static double GetAppTimerDelta(int32_t index);
    static double GetAppTimerTime(int32_t index);
    static double GetAppTimerTimeSinceReset(int32_t index);
    static int64_t GetAppTimerTicksPerSecond(int32_t index);
    static void StartEngineTimer(int32_t index);
    static void StopEngineTimer(int32_t index);
    static void ResetEngineTimer(int32_t index);
    static void RestartEngineTimer(int32_t index);
    static double GetEngineTimerDelta(int32_t index);
    static double GetEngineTimerTime(int32_t index);
    static double GetEngineTimerTimeSinceReset(int32_t index);
    static int64_t GetEngineTimerTicksPerSecond(int32_t index);

    // ---- Statistics logs and load progress ----
    // While statistics logging is on, one line per allocation event.
    static void LogSurfaceStats(int32_t allocated, int32_t freed, const char* name);
    static void LogMeshStats(int32_t allocated, int32_t freed, const char* instanceName, const char* meshName);
    // One step of a scene load's progress.
    static void StepLoadProgress(bool force);

    // ---- Surfaces and textures ----
    // Surfaces made here are system-memory surfaces on the engine's surface
    // list with one reference; *out is null after a failure.
    static int32_t CreateSurface(Surface** out, int32_t width, int32_t height, PixelFormatCode format, int32_t levels);
    static int32_t LoadSurface(Surface** out, const char* fileName, PixelFormatCode format, uint32_t flags);
    // Drops a reference; the last one releases and deletes the surface.
    static int32_t DeleteSurface(Surface* surface);
    // Reads the file along the search paths and asks the renderer for its
    // size, format and levels: -1 ("Error getting stats for surface %s")
    // when it cannot be read, else 0; bytes that are no image leave the
    // outputs as the renderer left them.
    static int32_t GetImageFileInfo(const char* fileName, int32_t* width, int32_t* height, PixelFormatCode* format,
                                    int32_t* levels, int32_t unused = 0);
    // The same, as the archive utility measures loose images.
    static int32_t GetImageFileStats(const char* path, int32_t* width, int32_t* height, PixelFormatCode* format,
                                     int32_t* levels);
    // 0, or -2 (reported and dispatched) when the file is nowhere to be found.
    static int32_t FindFile(const char* fileName);
    // A texture of that name already loaded is shared with one more reference.
    static int32_t CreateTexture(GraphicsTexture** out, const char* name, int32_t width, int32_t height,
                                 PixelFormatCode format, int32_t levels, uint32_t surfaceFlags, uint32_t flags);
    static int32_t LoadTexture(GraphicsTexture** out, const char* fileName, int32_t width, int32_t height,
                               PixelFormatCode format, int32_t levels, uint32_t colorKey, uint32_t surfaceFlags,
                               uint32_t textureFlags);
    static int32_t ReleaseTexture(GraphicsTexture* texture);
    // Halves width and height (and lowers the level count) to the adapter's
    // largest texture, else detail times (-1: the engine's texture detail),
    // never below 16; returns the halvings made.
    static int32_t FitTextureSize(int32_t* width, int32_t* height, int32_t* levels, int32_t detail);

    // ---- Shared videos (g_VideoFileList) ----
    // A video already open under the name is shared; otherwise it is opened
    // and listed. Either way it gains one use. -1 when it cannot be opened
    // (out is then not written).
    static int32_t CreateVideoFile(VideoFile** out, const char* name, uint32_t openFlags, void* soundHandle);
    // By the stored name (upper case, ".BIK" added when absent); null for no
    // name, for a name too long to store, or when none is open.
    static VideoFile* FindVideoFile(const char* name);
    // Drops one use; the last closes the video and deletes it.
    static void DestroyVideoFile(VideoFile* video);
    static void DestroyVideoFileByName(const char* name);
    static int32_t UpdateVideoTexture(VideoFile* video, Surface* surface, int32_t x, int32_t y, uint32_t copyFlags);
    // Whether texture stages decode video frames at all.
    static void EnableVideoTextures(bool on);

    // ---- Fonts (g_FontList; built in the shading layer) ----
    // A font of the same base name is shared with one more reference.
    static int32_t CreateFont(const char* fileName, int32_t pointSize, int32_t weight, uint32_t color,
                              uint32_t backColor, uint32_t flags, Font** out);
    static int32_t CreateFontSimple(const char* fileName, uint32_t flags, Font** out);
    static Font* FindFont(const char* name);
    // Drops a reference; the last one frees and deletes the font.
    static void ReleaseFont(Font* font);
    static void ReleaseFontByName(const char* name);
    static int32_t DrawTextByName(const char* name, const char* text, int32_t x, int32_t y, Surface* target);
    // fx and fy are fractions of the screen.
    static int32_t DrawTextNdcByName(const char* name, const char* text, float fx, float fy, Surface* target);
    static void SetFontScaleByName(const char* name, float sx, float sy);
    static void SetFontDrawStateByName(const char* name, uint32_t unused, uint32_t drawFlags, uint32_t textureDrawFlags,
                                       uint32_t blendPair, int32_t alphaLevel);
    static void GetTextExtentByName(const char* name, const char* text, int32_t* width, int32_t* height);

    // ---- Polygons (g_PolygonList; built in the shading layer) ----
    static int32_t CreatePolygon(Polygon** out, int32_t vertexType, GraphicsTexture* texture, uint32_t drawFlagOne,
                                 uint32_t drawFlagTwo);
    static int32_t DestroyPolygon(Polygon* polygon);

    // ---- Materials ----
    static MaterialLib* GetMaterialLib();

    // ---- Engine-wide objects and options ----
    static void GetWindowHandles(HWND* renderWindow, HWND* focusWindow, HINSTANCE* instance);
    // Null when the engine was started without system information.
    static SysInfo* GetSysInfo();
    static Surface* GetScreenSurface();
    // The second of the two screen surfaces the engine core makes: the
    // screen's depth buffer.
    static Surface* GetScreenDepthSurface();
};
