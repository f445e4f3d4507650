// The renderer as the rest of the engine sees it: one object behind one
// engine-wide pointer, whose virtual operations are the only road to the
// graphics device. The class is concrete: its own bodies make a renderer
// that accepts every call, keeps its state and draws nothing (the null
// renderer). DX9Pipe derives from it and fills the slots with Direct3D 9.
//
// The order of the virtual operations is fixed (slot numbers in the
// comments); later modules fill slots, they never move them.
//
// Index (banners below):
//   Slots 0..24      adapters, surfaces, state and drawing
//   Slots 25..60     life, adapters, modes and small queries
//   Slots 61..91     surfaces, targets and images
//   Slots 92..123    texture cache, buffers, meshes and queries
//   Slots 124..158   frames, lines, capabilities and device state
//   Slots 159..175   shaders and vertex declarations
//   Plain operations, Fields
#pragma once

#include <cstdint>

#include "D3D9.h"
#include "DeviceQuery.h"
#include "EngineObject.h"
#include "FlagWord.h"
#include "PixelFormat.h"
#include "Shader.h"
#include "ShaderManager.h"
#include "ShaderSampler.h"
#include "StageBlendState.h"
#include "VantIndexBuffer.h"
#include "VantVertexBuffer.h"
#include "VideoDriver.h"
#include "WinWindow.h"
#include "tsList.h"

// For a type that this header uses only through pointers or references, the bare name is enough. A
// source file that looks inside one of them must include its header itself.
class DisplayDriver;
class Surface;
class GraphicsTexture;
class VantVertexBuffer;
class VantIndexBuffer;
class GraphicsVBuf;
class Shader;
class Material;
class MeshStrip;
class Mesh;
class Scene;
class View;
class Projector;
class ParticleSystem;
class DeviceQuery;
class KeywordFile;
class Matrix;
class Font;
class Timer;
class BucketEntry;
struct ShaderDefineList;
struct LineRecord;

// Bits of the pipe's flag word.
enum PipeFlags : uint32_t {
    // Each named setting is one bit of the flag word, so several can be on at once. The masks
    // PIPEF_LIMITS and PIPEF_DXTANY are unions of bits. The values leave gaps (0x200 to 0x800, for
    // instance), so give a new flag a free bit rather than the next number in sequence.
    PIPEF_LINEARMIP = 0x1,    // linear MIP filtering
    PIPEF_ANISOMIN = 0x2,     // anisotropic minification
    PIPEF_LIMIT_FIXED = 0x4,  // shader-level limit: fixed function only
    PIPEF_LIMIT_L1 = 0x8,     // at most vertex and pixel shader 1.x
    PIPEF_LIMIT_L2 = 0x10,    // at most shader 2.0
    // Mask of the three limit bits: 0x4 + 0x8 + 0x10 = 0x1C. Clear the whole mask before setting
    // one limit, or an older limit stays on beside the new one. A further limit bit has to be
    // added here too.
    PIPEF_LIMITS = 0x1C,
    PIPEF_DOT3 = 0x20,
    PIPEF_TEXOPS = 0x40,      // SELECTARG1, SELECTARG2 or MODULATE2X
    PIPEF_SOFTWAREVP = 0x80,  // software vertex processing
    PIPEF_DEPTHBIAS = 0x100,
    PIPEF_FOGTABLE = 0x1000,
    PIPEF_FOGVERTEX = 0x2000,
    PIPEF_ANISOMAG = 0x4000,  // anisotropic magnification
    PIPEF_DXT1 = 0x8000,
    PIPEF_DXT2 = 0x10000,
    PIPEF_DXT3 = 0x20000,
    PIPEF_DXT4 = 0x40000,
    PIPEF_DXT5 = 0x80000,
    // The five DXT bits together: 0x8000 + 0x10000 + 0x20000 + 0x40000 + 0x80000 = 0xF8000. A
    // nonzero AND with this mask means at least one of the formats is there, not all five.
    PIPEF_DXTANY = 0xF8000,
    PIPEF_CUBEMAP = 0x100000,  // cube maps and projected textures
    PIPEF_MIPMAP = 0x200000,
    PIPEF_MIPCUBEMAP = 0x400000,
    PIPEF_MIPVOLUMEMAP = 0x800000,
    PIPEF_NULLRENDERER = 0x40000000,
};

// The shader capability codes: vertex, pixel and their combination.
enum ShaderLevelCode : int32_t {
    // Vertex codes occupy the low byte and pixel codes the next one, one bit per code, so a vertex
    // and a pixel code can be ORed together and taken apart again with the masks 0xFF and 0xFF00.
    SLC_VS_NONE = 1,
    SLC_VS_11 = 2,
    SLC_VS_20_SOFTWARE = 4,
    SLC_VS_20 = 8,
    SLC_PS_NONE = 0x100,
    SLC_PS_1X = 0x200,
    SLC_PS_20 = 0x400,
    // The combined codes are a vertex code ORed with a pixel code: 0x1 | 0x100 = 0x101, 0x2 |
    // 0x200 = 0x202, 0x4 | 0x400 = 0x404 and 0x8 | 0x400 = 0x408. The two level 2 codes share the
    // pixel half and differ only in whether vertex shader 2.0 runs in software. A pair such as 0x2
    // | 0x400 has no name here.
    SLC_LEVEL0 = 0x101,
    SLC_LEVEL1 = 0x202,
    SLC_LEVEL2_SOFTWARE = 0x404,
    SLC_LEVEL2 = 0x408,
};

// Mode-request flags of SetDisplayMode.
enum WindowModeFlags : uint32_t {
    // Windowed and full screen are two separate bits, not one switch, so a request can carry
    // neither or both. Code that tests only one of them must not take its absence as proof of the
    // other.
    WMF_WINDOWED = 0x1,
    WMF_FULLSCREEN = 0x2,
    WMF_VSYNC = 0x40,
    WMF_PERFHUD = 0x80,  // look for the "NVIDIA NVPerfHUD" adapter
};

// The class has two kinds of operation: virtual slots, which a derived renderer replaces, and
// plain operations, which work on the fields below whichever renderer is running. The fields are
// public and have starting values in place, so much of the state can be read before any device
// exists. A virtual added between existing slots would shift every later one, and a module built
// against the earlier layout would then call the wrong operation.
class GraphicsPipe : public EngineObject, public FlagWord {
public:
    // Sizes the three parallel bucket arrays and is the bound that ValidBucket tests, so changing
    // it here keeps them in step.
    static constexpr int kNumBuckets = 5;
    // Sizes both mStageStates and mSamplers; valid indices are 0 to 7.
    static constexpr int kNumSamplers = 8;
    // Longest text without its terminator. The arrays are declared with kMaxText + 1 = 256 bytes,
    // so a full text of 255 characters still ends in a zero.
    static constexpr int kMaxText = 255;

    // The same six members in the same order and of the same sizes as Direct3D's D3DVIEWPORT9.
    // Depth runs from minZ to maxZ, which Direct3D expects within 0 to 1.
    struct ViewportRect {
        uint32_t x, y, width, height;
        float minZ, maxZ;
    };
    // A pool's buffers, not owned: a vertex pool keeps them in the first
    // list, an index pool in the second.
    struct BufferPool {
        // Must stay the first member: the initializers of mPools, such as {8192, {}, {}}, are
        // matched to the members by position.
        int32_t defaultSize;
        tsList<VantVertexBuffer> vertexBuffers;
        tsList<VantIndexBuffer> indexBuffers;
    };

    GraphicsPipe();
    // A copy would hold the same raw pointers as the original, the bucket arrays and line buffers
    // among them, and two objects would then believe they hold the same memory. Deleting the copy
    // operations turns that into a compile error.
    GraphicsPipe(const GraphicsPipe&) = delete;
    GraphicsPipe& operator=(const GraphicsPipe&) = delete;

    // ---- Slots 0..24: adapters, surfaces, state and drawing ----
    virtual void AddVideoDriver(VideoDriver* record);     // 0
    virtual void RemoveVideoDriver(VideoDriver* record);  // 1
    virtual int32_t GetBestSurface(Surface* surface, IDirect3DSurface9** out, int32_t level,
                                   SurfaceType kind);  // 2
    // This overload adds the face and has a slot of its own. A derived class that declares only
    // one of the two hides the other from calls made through the derived type, so override both or
    // bring the name in with a using declaration.
    virtual int32_t GetBestSurface(Surface* surface, IDirect3DSurface9** out, int32_t level, SurfaceType kind,
                                   int32_t face);                                                           // 3
    virtual void ReleaseBestSurface(Surface* surface, IDirect3DSurface9* deviceSurface, SurfaceType kind);  // 4
    virtual int32_t SetupHWDevice();                                                                        // 5
    virtual void SetRenderFlags(uint32_t renderFlags, uint32_t blendPair, uint32_t alphaRef);               // 6
    virtual void SetStripShader(MeshStrip* strip, View* view, VantVertexBuffer* buffer, Shader* shader,
                                uint32_t unused);                                          // 7
    virtual void SetVertexStreams(VantVertexBuffer* buffer);                               // 8
    virtual void SetStreamSource(GraphicsVBuf* stream);                                    // 9
    virtual void SetIndices(VantIndexBuffer* buffer);                                      // 10
    virtual void SetShader(Shader* shader, int32_t pass, int32_t variant);                 // 11
    virtual void SetRenderState(D3DRENDERSTATETYPE state, uint32_t value);                 // 12
    virtual void SetMaterialStages(Material* material, MeshStrip* strip);                  // 13
    // The reserved operations hold their places in the table. Removing one would move every later
    // slot down by one, even if nobody calls it.
    virtual void Reserved14(uint32_t, uint32_t);                                           // 14
    virtual void Reserved15(uint32_t, uint32_t);                                           // 15
    virtual void DrawShadows(Scene* scene, View* view);                                    // 16
    virtual void DrawProjectors(tsList<Projector>* projectors, View* view, Scene* scene);  // 17
    virtual void Reserved18(uint32_t, uint32_t);                                           // 18
    virtual void DrawBucket(Scene* scene, View* view, int32_t bucket, int32_t blendLaterPasses,
                            uint8_t emptyQueues);  // 19
    virtual void SetZWrite(bool on);               // 20
    // Each side has its own pitch, the distance in bytes from one row to the next. It can be
    // larger than width times pixel size, since locked device surfaces may pad their rows, so rows
    // must be stepped by pitch and not by width.
    virtual void CopyPixels(const void* source, int32_t sourcePitch, void* destination, int32_t destinationPitch,
                            int32_t width, int32_t height, uint32_t colorKey, PixelFormatCode format);  // 21
    virtual void FillPixels(void* destination, int32_t pitch, int32_t width, int32_t height, uint32_t color,
                            PixelFormatCode format);                                         // 22
    virtual void DrawBoundingBox(Scene* scene, View* unused, Mesh* mesh, MeshStrip* strip);  // 23
    virtual void LayoutTextureMemoryBar();                                                   // 24

    // ---- Slots 25..60: life, adapters, modes and small queries ----
    virtual int32_t Init();                                                         // 25
    virtual int32_t Shutdown();                                                     // 26
    virtual void DisableFog();                                                      // 27
    virtual void Reserved28(uint32_t);                                              // 28
    virtual int32_t Reserved29();                                                   // 29
    virtual void EnumerateVideoDrivers(uint32_t configFlags);                       // 30
    virtual int32_t EnumerateDisplayModes(DisplayDriver* driver, uint32_t unused);  // 31
    virtual int32_t SetDisplayMode(DisplayDriver* driver, HWND window, int32_t width, int32_t height,
                                   PixelFormatCode format, uint32_t windowMode, uint32_t fsaaFlags,
                                   int32_t refresh);                                                       // 32
    virtual int32_t GetDesktopMode(int32_t* width, int32_t* height, PixelFormatCode* format);              // 33
    virtual void ReleaseDevice(HWND window);                                                               // 34
    virtual void SetModeLimits(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight);  // 35
    virtual int32_t DecideShaderLevel(uint32_t adapter, uint32_t vertexShaderVersion,
                                      uint32_t pixelShaderVersion);  // 36
    // Direct3D 9 tells two windows apart: the focus window, whose activation it watches for
    // full-screen devices, and the device window, into which pictures are presented. Both handles
    // come back to the caller, and DestroyAppWindow wants both again.
    virtual int32_t CreateAppWindow(HINSTANCE instance, WNDPROC proc, int32_t width, int32_t height,
                                    uint32_t windowMode, HWND* focusWindow, HWND* deviceWindow, bool show);  // 37
    virtual void DestroyAppWindow(HINSTANCE instance, HWND focusWindow, HWND deviceWindow);                  // 38
    virtual ViewportRect* GetViewportRect();                                                                 // 39
    virtual void SetViewportRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height, float minZ,
                                 float maxZ);                                              // 40
    virtual Surface* GetRenderTarget();                                                    // 41
    virtual void SetRenderTargetSurface(Surface* surface);                                 // 42
    // This class has no field for a device, and the null renderer draws without one, so code that
    // goes straight to Direct3D through this pointer has to be ready for a renderer that has none.
    virtual IDirect3DDevice9* GetD3DDevice();                                              // 43
    // The two converters are not mirror images in their parameters: here the result comes first
    // and the bit depth is an input, while D3DToPixelFormat takes the Direct3D format first and
    // gives back depth and code as two results.
    virtual void PixelFormatToD3D(D3DFORMAT* out, PixelFormatCode format, int32_t bits);   // 44
    virtual void D3DToPixelFormat(D3DFORMAT format, int32_t* bits, PixelFormatCode* out);  // 45
    virtual PixelFormatCode GetTextureFormat(int32_t bits, bool alpha);                    // 46
    virtual PixelFormatCode GetAlternateTextureFormat(int32_t bits, bool alpha);           // 47
    virtual uint32_t GetAvailableTextureMemory();                                          // 48
    virtual int32_t GetTextureMemoryThreshold();                                           // 49
    virtual void SetTextureMemoryThreshold(uint32_t bytes);                                // 50
    virtual void SetTextureMemoryDisplay(bool show, bool asBar);                           // 51
    virtual void SetTextureMemoryBarPosition(float horizontal, float vertical);            // 52
    virtual void CheckTextureMemory();                                                     // 53
    virtual int32_t GetVideoDriverCount();                                                 // 54
    virtual int32_t GetCurrentVideoDriverIndex();                                          // 55
    virtual VideoDriver* GetVideoDriver(int32_t index);                                    // 56
    // text holds size bytes; the form needs 37.
    virtual void FormatGUID(const GUID* guid, char* text, size_t size);  // 57
    virtual void Reserved58(uint32_t, uint32_t);                         // 58
    virtual void SetColorWriteMask(uint32_t mask);                       // 59
    virtual uint32_t GetColorWriteMask();                                // 60

    // ---- Slots 61..91: surfaces, targets and images ----
    virtual int32_t CreateSurfaceHW(Surface* surface, int32_t levels);   // 61
    virtual int32_t ReleaseSurfaceHW(Surface* surface);                  // 62
    virtual int32_t GetSurfaceDesc(Surface* surface, SurfaceType kind);  // 63
    virtual int32_t CreateRenderTarget(Surface* surface, int32_t levels, uint32_t usage, D3DFORMAT format,
                                       D3DPOOL pool);  // 64
    virtual int32_t SaveScreenShot(Surface* surface, int32_t x, int32_t y, int32_t width, int32_t height,
                                   const char* fileName);                                             // 65
    virtual int32_t SetDefaultStates();                                                               // 66
    virtual void ReleaseDefaultBuffers();                                                             // 67
    // Direct3D 9 refuses to reset a device while resources of the default pool are still alive, so
    // render targets and default-pool buffers have to go before a reset. The three switches name
    // the groups separately; RestoreDeviceObjects is the other half of the pair.
    virtual int32_t ReleaseDeviceObjects(bool renderTargets, bool defaultBuffers, bool screenDepth);  // 68
    virtual int32_t RestoreDeviceObjects(uint32_t unused);                                            // 69
    // In Direct3D 9 a depth buffer must have the same multisample type and quality as the render
    // target it is used with, and be at least as large. That is why the sampling values are passed
    // along with the target.
    virtual int32_t CreateZBuffer(DisplayDriver* driver, Surface* target, D3DMULTISAMPLE_TYPE multiSample,
                                  uint32_t quality);                               // 70
    virtual int32_t CreateMultisampleZBuffer(Surface* target, uint32_t fsaaFlag);  // 71
    virtual int32_t ReleaseZBuffer(Surface* surface);                              // 72
    virtual int32_t LoadSurfaceFromSurface(Surface* source, SurfaceType sourceKind, Surface* destination,
                                           SurfaceType destinationKind, uint32_t flags);  // 73
    virtual int32_t CopySurface(Surface* source, Surface* destination, int32_t level);    // 74
    virtual int32_t LoadImageFromMemory(const void* data, uint32_t size, Surface* surface, SurfaceType kind,
                                        int32_t skipLevels);                       // 75
    virtual int32_t Reserved76(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);  // 76
    virtual int32_t GetImageInfo(const void* nameOrData, uint32_t size, int32_t* width, int32_t* height,
                                 PixelFormatCode* format, int32_t* mipLevels, uint32_t* kindFlags);  // 77
    virtual bool IsDDSImage(const void* nameOrData, uint32_t size);                                  // 78
    virtual IDirect3DSurface9* GetCubeFaceSurface(Surface* surface, int32_t face);                   // 79
    virtual int32_t* RoundUpToPowerOfTwo(int32_t* value);                                            // 80
    virtual PixelFormatCode GetTexture16Format();                                                    // 81
    virtual PixelFormatCode GetTexture32Format();                                                    // 82
    virtual PixelFormatCode GetTextureFormatForDepth(int32_t kind);                                  // 83
    virtual uint32_t GetMeshBufferSize(Mesh* mesh);                                                  // 84
    virtual uint32_t GetTextureMemorySize(Surface* surface);                                         // 85
    virtual int32_t BlitSurface(Surface* source, int32_t sourceX, int32_t sourceY, Surface* destination,
                                int32_t destinationX, int32_t destinationY, int32_t width, int32_t height,
                                uint32_t colorKey, int32_t unusedWidth, int32_t unusedHeight);  // 86
    virtual int32_t FillSurface(Surface* surface, int32_t x, int32_t y, int32_t width, int32_t height,
                                uint32_t color);                                                           // 87
    // Returns only the address, without the row pitch, so a caller that walks over rows must get
    // the pitch elsewhere. UnlockSurface needs the same level, kind and face that were given here,
    // since nothing in the returned pointer names them.
    virtual void* LockSurface(Surface* surface, int32_t level, SurfaceType kind, int32_t face);            // 88
    virtual void UnlockSurface(Surface* surface, int32_t level, SurfaceType kind, int32_t face);           // 89
    virtual int32_t UpdateSurface(Surface* surface, SurfaceType sourceKind, SurfaceType destinationKind);  // 90
    virtual int32_t UpdateTexture(Surface* surface, SurfaceType sourceKind, SurfaceType destinationKind);  // 91

    // ---- Slots 92..123: texture cache, buffers, meshes and queries ----
    virtual bool MakeTextureResident(GraphicsTexture* texture);                            // 92
    virtual int32_t CreateTextureCache(GraphicsTexture* texture);                          // 93
    virtual int32_t ReleaseTextureCache(GraphicsTexture* texture, uint8_t renderTargets);  // 94
    virtual void FlushTextureCaches(bool renderTargets, uint32_t bytesWanted);             // 95
    virtual void ReleasePolygonBuffers();                                                  // 96
    virtual int32_t Reserved97(uint32_t);                                                  // 97
    virtual int32_t DestroyBufferPools();                                                  // 98
    // Direct3D cannot draw from a vertex or index buffer that is still locked, so a locked pool
    // has to be unlocked before anything in it is drawn. The unlocking call can be limited to the
    // static pools; the locking call has no such choice.
    virtual void LockBufferPools();                                                        // 99
    virtual void UnlockBufferPools(bool staticOnly);                                       // 100
    virtual void ReleaseBufferPools(bool vertex, bool index);                              // 101
    virtual int32_t GetDynamicVertexBuffer(tsList<VantVertexBuffer>* pool, int32_t defaultSize, int32_t vertexCount,
                                           StreamKind streams, VantVertexBuffer** out, int32_t* startVertex,
                                           uint32_t flag);  // 102
    virtual int32_t GetDynamicIndexBuffer(tsList<VantIndexBuffer>* pool, int32_t defaultSize, int32_t indexCount,
                                          VantIndexBuffer** out, int32_t* startIndex,
                                          uint32_t unused);  // 103
    // A request gets a range inside a shared buffer, not a buffer of its own: out names the buffer
    // and start the place in it. Drawing with the buffer but without the start would show another
    // user's vertices. The group key is an intptr_t, wide enough to hold an object's address.
    virtual int32_t GetPooledVertexBuffer(tsList<VantVertexBuffer>* pool, int32_t requestedSize, int32_t vertexCount,
                                          StreamKind streams, VantVertexBuffer** out, int32_t* start, intptr_t groupKey,
                                          uint32_t groupFlag);  // 104
    virtual int32_t GetPooledIndexBuffer(tsList<VantIndexBuffer>* pool, int32_t requestedSize, int32_t indexCount,
                                         VantIndexBuffer** out, int32_t* start, intptr_t groupKey,
                                         uint32_t groupFlag);                           // 105
    virtual void CopyStripData(MeshStrip* strip, bool rebase, bool useRecordedStarts);  // 106
    virtual bool UploadDynamicStrip(MeshStrip* strip, bool force);                      // 107
    virtual bool UploadMesh(Mesh* mesh);                                                // 108
    virtual void ReleaseMesh(Mesh* mesh);                                               // 109
    // The stream kind goes through creation, locking, unlocking and destruction alike, so the
    // calls for one buffer have to agree on it: a stream left out when unlocking, for example,
    // would stay locked.
    virtual int32_t CreateVertexBuffer(VantVertexBuffer** buffer, int32_t vertexCount, StreamKind streams,
                                       uint32_t flags);                              // 110
    virtual void DestroyVertexBuffer(VantVertexBuffer* buffer, StreamKind streams);  // 111
    // Returns nothing, so the memory to be written is reached through the buffer object and not
    // through a result of this call.
    virtual void LockVertexBuffer(VantVertexBuffer* buffer, int32_t startVertex, int32_t vertexCount,
                                  StreamKind streams);                              // 112
    virtual void UnlockVertexBuffer(VantVertexBuffer* buffer, StreamKind streams);  // 113
    virtual void DrawVertexBuffer(VantVertexBuffer* buffer, int32_t startVertex, int32_t vertexCount, Shader* shader,
                                  GraphicsTexture* texture, uint32_t materialFlags, uint32_t textureFlags,
                                  uint32_t alphaRef, int32_t fanTriangles);                           // 114
    virtual void DrawParticles(View* view, ParticleSystem* system);                                   // 115
    virtual int32_t CreateQuery(const char* name, D3DQUERYTYPE type, DeviceQuery** out);              // 116
    // The pipe owns its queries, so destroying one by name or by pointer leaves every pointer kept
    // from CreateQuery or FindQuery dangling. Code that keeps such a pointer must drop it at the
    // same time.
    virtual void DestroyQueryByName(const char* name);                                                // 117
    virtual void DestroyQuery(DeviceQuery* query);                                                    // 118
    virtual DeviceQuery* FindQuery(const char* name);                                                 // 119
    virtual int32_t CreateIndexBuffer(VantIndexBuffer** buffer, int32_t indexCount, uint32_t flags);  // 120
    virtual void DestroyIndexBuffer(VantIndexBuffer* buffer);                                         // 121
    virtual void LockIndexBuffer(VantIndexBuffer* buffer, int32_t startIndex, int32_t indexCount);    // 122
    virtual void UnlockIndexBuffer(VantIndexBuffer* buffer);                                          // 123

    // ---- Slots 124..158: frames, lines, capabilities and device state ----
    virtual void BeginScene(bool force);                                                                     // 124
    virtual void EndScene(bool force);                                                                       // 125
    virtual int32_t Present();                                                                               // 126
    virtual void Clear(View* view, uint32_t flags);                                                          // 127
    virtual void DrawView(Scene* scene, View* view, uint8_t emptyQueues);                                    // 128
    virtual void SetGammaRamp(const D3DGAMMARAMP* ramp);                                                     // 129
    virtual void FadeGammaRamp(const D3DGAMMARAMP* from, const D3DGAMMARAMP* to, float seconds, bool wait);  // 130
    virtual void DrawScreenLines(uint32_t unused, const LineRecord* lines, uint32_t color, int32_t count);   // 131
    virtual void DrawScreenLine(uint32_t unused, const float* start, const float* end, uint32_t color);      // 132
    virtual void DrawWorldLines(View* view, uint32_t unused, const LineRecord* lines, uint32_t color,
                                int32_t count);  // 133
    virtual void DrawWorldLine(View* view, uint32_t unused, const float* start, const float* end,
                               uint32_t color);                                                           // 134
    // The parameter is really a pointer to rows of three floats, and the compiler does not check
    // the 8. The caller must supply all eight corners, 24 floats in a row.
    virtual void DrawBox(uint32_t unused, const float corners[8][3], uint32_t color);                     // 135
    virtual HRESULT FillSpecularPowerTexture(GraphicsTexture* texture, float power);                      // 136
    virtual HRESULT FillNormalizerCubeMap(GraphicsTexture* cubeTexture);                                  // 137
    virtual void ClearTarget(Projector* projector);                                                       // 138
    virtual void DrawShadowCaster(Projector* projector, Mesh* caster, Shader* shader, uint8_t textured);  // 139
    virtual void SetShadowIntensity(uint32_t value);                                                      // 140
    virtual uint32_t GetShadowIntensity();                                                                // 141
    virtual int32_t Reserved142();                                                                        // 142
    virtual uint32_t SupportsCompressedTextures();                                                        // 143
    virtual int32_t Reserved144();                                                                        // 144
    virtual bool SupportsCubeMaps();                                                                      // 145
    virtual bool SupportsAnisotropicFiltering();                                                          // 146
    virtual int32_t GetMaxAnisotropy();                                                                   // 147
    virtual void Reserved148(uint32_t);                                                                   // 148
    virtual void SetTextureReduction(int32_t shift);                                                      // 149
    virtual void SetMipmapLodBias(float bias);                                                            // 150
    virtual int32_t SetTextureFilter(int32_t level, int32_t sampler);                                     // 151
    virtual void SetCullMode(uint32_t mode);                                                              // 152
    virtual void SetTransform(uint32_t kind, const Matrix* matrix);                                       // 153
    virtual void SetViewport(View* view);                                                                 // 154
    // Direct3D 9 sets the viewport back to the whole surface when the main render target changes.
    // A viewport set before the target is therefore lost: set the target first, then the viewport.
    virtual void SetRenderTarget(Surface* surface, View* view);                                           // 155
    virtual int32_t SetFog(Scene* scene);                                                                 // 156
    virtual int32_t InitShaders();                                                                        // 157
    virtual int32_t ReleaseShaders();                                                                     // 158

    // ---- Slots 159..175: shaders and vertex declarations ----
    virtual int32_t AssembleShader(const char* source, uint32_t length, ShaderDefineList* defines,
                                   const char* entryPoint, const char* profile, uint32_t flags, DWORD** program,
                                   bool fromFile, bool assembly);  // 159
    virtual int32_t LoadShaderFile(KeywordFile* file);             // 160
    virtual int32_t SelectMaterialShader(MeshStrip* strip);        // 161
    virtual Shader* CreateShader(const char* name, int32_t level, const char* description, const char* vertexShader,
                                 const char* pixelShader, const char* longDescription,
                                 bool isPublic);  // 162
    virtual int32_t SetShaderPass(Shader* shader, int32_t pass, const char* vertexShader,
                                  const char* pixelShader);                                                // 163
    virtual int32_t GetShaderCount();                                                                      // 164
    virtual Shader* GetShader(int32_t index);                                                              // 165
    // A shader is looked up by name and level together, as CreateShader takes both, so one name
    // can stand for a separate shader at each level.
    virtual Shader* FindShader(const char* name, int32_t level);                                           // 166
    // Gives the vertex, pixel and combined codes of ShaderLevelCode in one call, in the order of
    // the three code fields below.
    virtual void GetShaderLevelCodes(int32_t* vertexCode, int32_t* pixelCode, int32_t* combinedCode);      // 167
    virtual void SetShaderLevelLimit(uint32_t limit);                                                      // 168
    virtual const D3DVERTEXELEMENT9* GetShadeDecl(const char* name);                                       // 169
    virtual int32_t FindShadeDecl(const char* name, const D3DVERTEXELEMENT9** out);                        // 170
    // No length is passed with the elements. A Direct3D vertex element array is ended by the
    // D3DDECL_END entry, and an array without it would be read past its end.
    virtual IDirect3DVertexDeclaration9* GetVertexDecl(const D3DVERTEXELEMENT9* elements);                 // 171
    virtual int32_t FindVertexDecl(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out);  // 172
    virtual void BeginFrame();                                                                             // 173
    virtual void Reserved174(uint32_t);                                                                    // 174
    virtual void Reserved175(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                             uint32_t);  // 175

    // After the slots, so that it takes none of their places: whichever
    // renderer the core made is deleted through this one pointer type.
    virtual ~GraphicsPipe();

    // ---- Plain operations ----
    // The pool list that holds a vertex (index) buffer, or null.
    tsList<VantVertexBuffer>* VertexPoolHolding(const VantVertexBuffer* buffer);
    tsList<VantIndexBuffer>* IndexPoolHolding(const VantIndexBuffer* buffer);
    // Deletes every buffer the pools still hold (the renderer's end).
    void FreeBufferPools();
    // Lets go of every query's device query (before a device reset).
    void ReleaseDeviceQueries();

    // Zero until a size has been stored, so a caller that divides by width or height, for an
    // aspect ratio say, must test for that first.
    int32_t GetWidth() const { return mScreenWidth; }
    int32_t GetHeight() const { return mScreenHeight; }
    int32_t IsWindowed() const { return mWindowed; }
    // The screen setters only record a value. They do not touch the window or the device; a real
    // change of mode goes through SetDisplayMode.
    void SetWidth(int32_t width) { mScreenWidth = width; }
    void SetHeight(int32_t height) { mScreenHeight = height; }
    void SetScreenFormat(PixelFormatCode format) { mScreenFormat = format; }
    void SetWindowed(int32_t windowed) { mWindowed = windowed; }
    PixelFormatCode GetScreenFormat() const { return mScreenFormat; }
    // Depth and format are stored separately and neither setter adjusts the other, so code that
    // changes one has to change both to keep them consistent.
    void SetScreenBitsPerPixel(int32_t bits) { mScreenBits = bits; }
    int32_t GetScreenBitsPerPixel() const { return mScreenBits; }

    void SetCoreShaderArchive(const char* name);
    // Only the value 1 counts as true.
    void SetBuiltInShadersOnly(uint8_t on);
    void SetShaderPath(const char* folder);
    // Both text getters return a pointer into the pipe's own array. It is never null, is an empty
    // text before the first setting, shows new content after a later setting and dies with the
    // pipe.
    const char* GetCoreShaderArchive() const { return mCoreShaderArchive; }
    const char* GetShaderPath() const { return mShaderFolder; }
    bool GetBuiltInShadersOnly() const { return mBuiltInShadersOnly; }
    void SetSpanCount(int32_t count) { mSpanCount = count; }
    void SetSpanScale(float scale) { mSpanScale = scale; }
    void SetSpanOffset(float offset) { mSpanOffset = offset; }

    // Keeps the bare pointer and takes no share in the view's life. Whoever destroys the current
    // view must set another one, or null, first, or GetCurrentView hands out a dangling pointer.
    void SetCurrentView(View* view) { mCurrentView = view; }
    View* GetCurrentView() const { return mCurrentView; }
    // The pool accessors return the address of the list inside mPools, not a copy, so a change
    // made through it changes the pool. The matching size getter supplies the default size that
    // the buffer requests take beside the list, so pass the two of the same pool together.
    tsList<VantVertexBuffer>* StaticVertexPool() { return &mPools[POOL_STATIC_VERTEX].vertexBuffers; }
    tsList<VantIndexBuffer>* StaticIndexPool() { return &mPools[POOL_STATIC_INDEX].indexBuffers; }
    // Holds only the dynamic buffers that strips keep. Ring-filled buffers are in
    // mRingVertexBuffers and will not be found by walking this list.
    tsList<VantVertexBuffer>* DynamicVertexPool() { return &mPools[POOL_DYNAMIC_VERTEX].vertexBuffers; }
    tsList<VantIndexBuffer>* DynamicIndexPool() { return &mPools[POOL_DYNAMIC_INDEX].indexBuffers; }
    int32_t DynamicVertexPoolSize() const { return mPools[POOL_DYNAMIC_VERTEX].defaultSize; }
    int32_t DynamicIndexPoolSize() const { return mPools[POOL_DYNAMIC_INDEX].defaultSize; }
    int32_t StaticVertexPoolSize() const { return mPools[POOL_STATIC_VERTEX].defaultSize; }
    int32_t StaticIndexPoolSize() const { return mPools[POOL_STATIC_INDEX].defaultSize; }
    int32_t GetStreamCount() const { return mStreamCount; }
    // Drops the strip's references on its pooled buffers and forgets where
    // it was placed (ReleaseMesh does this for every strip of a mesh).
    void ReleaseStripBuffers(MeshStrip* strip);
    bool IsDynamicUploadPerFrame() const { return mDynamicPerFrame; }
    // Reports the recorded flag without asking the device, so a loss shows here only after some
    // operation has noticed it and set the flag.
    bool IsDeviceLost() const { return mDeviceLost; }
    // 0, 1 or 2, from the combined shader code.
    int32_t GetShaderLevel() const;
    int32_t GetTextureReduction() const { return mTextureReduction; }
    // A later device call replaces this value, so read it straight after the operation it is meant
    // to explain.
    HRESULT GetLastDeviceResult() const { return mLastResult; }

    // Render buckets: bucket 0..4 (outside: none, 0, nothing). Resizing
    // drops the entries and makes capacity empty ones; clearing ends the
    // frame of every used entry (Shading/ShaderMaterials.cpp).
    void ResizeBucket(int32_t bucket, int32_t capacity);
    void ClearBuckets();
    // Null has two causes: a bucket number outside 0..4, or a bucket that has never been given a
    // capacity, since the array pointers start as null. The pointer must be fetched again after
    // ResizeBucket, which drops the old entries.
    BucketEntry* GetBucketEntries(int32_t bucket) const {
        return ValidBucket(bucket) ? mBucketEntries[bucket] : nullptr;
    }
    // Capacity is how many entries exist and the entry count how many of them are in use, so a
    // loop over a frame's work must stop at the count. Both give 0 for a bad bucket number, which
    // makes such a loop run zero times.
    int32_t GetBucketCapacity(int32_t bucket) const { return ValidBucket(bucket) ? mBucketCapacity[bucket] : 0; }
    int32_t GetBucketEntryCount(int32_t bucket) const { return ValidBucket(bucket) ? mBucketCount[bucket] : 0; }
    // Kept within 0..capacity.
    void SetBucketEntryCount(int32_t bucket, int32_t count) {
        // With a capacity of 100, a count of -3 becomes 0, 250 becomes 100 and 40 stays 40; a
        // bucket without capacity stays at 0. Only the number changes: raising it marks entries as
        // used without filling them, and lowering it does not clean up the ones left out, which is
        // the work of ClearBuckets.
        if (ValidBucket(bucket))
            mBucketCount[bucket] = count < 0 ? 0 : count > mBucketCapacity[bucket] ? mBucketCapacity[bucket] : count;
    }
    // The number is signed, so both ends need a test: -1 fails the first and 5 the second. Every
    // inline bucket operation above asks this before it indexes an array.
    static bool ValidBucket(int32_t bucket) { return bucket >= 0 && bucket < kNumBuckets; }
    // The next unused entry of the bucket, counted as used; null (error
    // reported) when the bucket is full.
    BucketEntry* TakeBucketEntry(int32_t bucket);
    // Points at a member of the pipe, so it is never null, must not be deleted and is good only as
    // long as the pipe itself.
    ShaderManager* GetShaderManager() { return &mShaderManager; }

    // These are indices into mPools, and their order must match the order of its initializers.
    // Swapping the first two names, for example, would give the static vertex pool the default
    // size 8192 in place of 32768.
    enum {
        POOL_STATIC_VERTEX,
        POOL_DYNAMIC_VERTEX,
        POOL_STATIC_INDEX,
        POOL_DYNAMIC_INDEX,
        POOL_FIFTH_VERTEX,
        // Stays last: counting from 0, it equals the number of pools before it, 5, and so sizes
        // mPools. A pool added ahead of it also needs an initializer there, or its default size is
        // 0.
        POOL_COUNT
    };

    // ---- Fields ----
    HRESULT mLastResult = 0;        // result of the latest device call
    // Starts all zero. Windows requires cbSize to hold the structure's size before the class can
    // be registered, so the record has to be filled in first.
    WNDCLASSEXA mWindowClass = {};  // the render window's class record
    // The three codes start at the highest hardware level and agree with each other: 0x8 | 0x400 =
    // 0x408. Code that changes the vertex or pixel code must also renew the combined one, from
    // which GetShaderLevel takes its answer. Until a device has been examined they say nothing
    // about the hardware.
    int32_t mVertexShaderCode = SLC_VS_20;
    int32_t mPixelShaderCode = SLC_PS_20;
    int32_t mShaderCode = SLC_LEVEL2;
    bool mBuiltInShadersOnly = true;
    char mCoreShaderArchive[kMaxText + 1] = {};
    char mShaderFolder[kMaxText + 1] = {};
    tsList<VideoDriver> mVideoDrivers;  // one record per usable adapter, owned
    // This and the next two pointers start as null, so line and box drawing must make sure that
    // its buffer exists before using it.
    VantVertexBuffer* mWorldLineBuffer = nullptr;
    VantVertexBuffer* mScreenLineBuffer = nullptr;
    VantIndexBuffer* mBoxIndexBuffer = nullptr;
    // One initializer for each pool, in the order of the pool enum: static vertex 32768, dynamic
    // vertex 8192, static index, dynamic index and fifth vertex 32768 each. Both lists start empty
    // in every pool.
    BufferPool mPools[POOL_COUNT] = {
        {32768, {}, {}}, {8192, {}, {}}, {32768, {}, {}}, {32768, {}, {}}, {32768, {}, {}}};
    // The ring-filled buffers of dynamic vertex requests, apart from the
    // dynamic vertex pool's list, which holds buffers that strips keep
    // (grouped by instance, or one per dynamic strip): a ring request never
    // discards, overwrites or destroys those.
    tsList<VantVertexBuffer> mRingVertexBuffers;
    uint32_t mRenderFlags = 0;
    // Indexed by stage number, as mSamplers is by sampler number. An index of 8 or more would
    // write over the neighbouring fields, so callers must keep to 0..7.
    StageBlendState mStageStates[kNumSamplers];  // the device's texture stages 0..7
    ShaderSampler mSamplers[kNumSamplers];       // the device's samplers 0..7
    bool mZWrite = true;
    // D3DCULL_CCW is also the cull mode of a newly created Direct3D 9 device, so field and device
    // agree from the start.
    int32_t mCullMode = D3DCULL_CCW;
    // Direct3D 9 scenes do not nest: BeginScene inside an open scene fails, and so does EndScene
    // without one. Drawing has to happen between the two, so this flag must follow the device's
    // real state.
    bool mInScene = false;
    // A lost Direct3D 9 device accepts many calls without drawing anything, and goes on that way
    // until it has been reset, so the loss has to be remembered here between calls.
    bool mDeviceLost = false;
    // Kept apart from the loss itself: after a successful reset the device works again, but its
    // states are back at their defaults and its default-pool resources are gone, so they must be
    // set and made anew.
    bool mDeviceWasReset = false;
    bool mDynamicPerFrame = false;  // no operation sets it
    int32_t mStreamCount = 1;
    int32_t mTextureStageCount = 1;
    // A number and not a bool because the Direct3D state has more than two values: 0 is off, 1 the
    // z-buffer and 2 the w-buffer.
    int32_t mZEnable = 1;
    // The blend pair and the alpha reference are passed together with the render flags in one call
    // of SetRenderFlags, so the three describe one setting and belong together.
    uint32_t mBlendPair = 0;
    uint32_t mAlphaRef = 0;
    bool mClipping = false;
    // An ARGB colour as Direct3D packs it: alpha 0xFF in the top byte and zero for red, green and
    // blue, so opaque black.
    uint32_t mTextureFactor = 0xFF000000u;
    // In bytes: 0x800000 is 8388608, or 8 MB. The field is signed, so the largest threshold it can
    // hold is 2147483647 although the setter takes an unsigned number.
    int32_t mTextureMemoryThreshold = 0x800000;
    int32_t mTextureReduction = 0;
    int32_t mObjectsCreated = 0;  // the three activity counters
    int32_t mTexturesMadeResident = 0;
    int32_t mStripsCopied = 0;
    // Direct3D takes this bias as a DWORD that carries the float's bit pattern. A bias of 1.0 must
    // arrive as 0x3F800000; an ordinary conversion to an integer would pass 1, which is a nearly
    // zero float.
    float mMipLodBias = 0.0f;
    // Direct3D reports how many quality levels exist, and the valid levels count from 0. With 4
    // levels the highest quality that may be asked for is 3.
    int32_t mModeCounter = 0;  // quality levels of the last multisample check
    int32_t mAnisotropy = 0;
    int32_t mMaxAnisotropy = 0;
    // Has room for every Direct3D 9 render state number, the highest being 209, so a state can
    // serve directly as the index. The entries start at zero, which is not the device's default
    // for every state: cull mode, for one, starts at 3.
    uint32_t mRenderStates[256] = {};
    // The fade's timer, length and two ramps are kept here so that a fade can go on over several
    // frames. The ramps are whole records, 3 channels of 256 words or 1536 bytes each, and not
    // pointers, so a running fade does not depend on the caller's own ramps.
    Timer* mGammaTimer = nullptr;
    float mGammaFadeTime = 0.0f;
    D3DGAMMARAMP mGammaStart = {};
    D3DGAMMARAMP mGammaEnd = {};
    int32_t mSpanCount = 1;
    float mSpanOffset = 0.0f;
    float mSpanScale = 1.0f;
    View* mCurrentView = nullptr;
    // In Direct3D the linear fog mode uses start and end, while the two exponential modes use only
    // the density. Mode 0 is D3DFOG_NONE. Density, start and end are passed to the device as float
    // bit patterns, like the MIP bias.
    int32_t mFogEnabled = 0;
    uint32_t mFogColor = 0;
    float mFogDensity = 0.0f;
    float mFogStart = 0.0f;
    float mFogEnd = 0.0f;
    int32_t mFogMode = 0;
    // Limits on the width and height of a mode: 800 to 16000 across and 600 to 12000 down. A mode
    // of 640 by 480 falls below both lower limits. SetModeLimits takes all four at once.
    int32_t mMinWidth = 800, mMinHeight = 600, mMaxWidth = 16000, mMaxHeight = 12000;
    // Element i of these three arrays describes bucket i, and 0 <= count <= capacity must hold for
    // each. Code that replaces an entry array has to renew all three, or the count could reach
    // past the new array.
    int32_t mBucketCapacity[kNumBuckets] = {};
    int32_t mBucketCount[kNumBuckets] = {};
    BucketEntry* mBucketEntries[kNumBuckets] = {};
    // Has no element type, so code that frees memory obtained with new[] must cast back to the
    // real type first; deleting through a void pointer is undefined. The capacity beside it must
    // change whenever the array is replaced.
    void* mProjectorSort = nullptr;  // scratch array of the projector drawing
    int32_t mProjectorSortCapacity = 0;
    // Held by value and declared before the shader and query lists. Members are destroyed in
    // reverse order, so the manager is still alive while those lists are torn down.
    ShaderManager mShaderManager;
    tsList<Shader> mShaders;       // in creation order; not owned by the nodes: ReleaseShaders deletes them
    // ReleaseDeviceQueries lets go only of the device's side of each query; the named records stay
    // in this list, so a name can still be found after a reset.
    tsList<DeviceQuery> mQueries;  // named device queries, owned
    int32_t mScreenWidth = 0;
    int32_t mScreenHeight = 0;
    int32_t mScreenBits = 0;
    PixelFormatCode mScreenFormat = PFC_NONE;  // none until a mode is set
    int32_t mWindowed = 0;
    // The four low bits are Direct3D's red (1), green (2), blue (4) and alpha (8), so 0xF writes
    // every channel. A mask of 7 would leave the target's alpha untouched.
    uint32_t mColorWriteMask = 0xF;
    uint32_t mShadowIntensity = 0x80000000u;
    View* mShadowAmbientView = nullptr;
    Font* mDebugFont = nullptr;
    // The two switches are independent: the display starts off, and once turned on without another
    // choice it takes the form of a bar.
    bool mShowTextureMemory = false;
    bool mTextureMemoryAsBar = true;
    // All 24 numbers start at zero, so the six rectangles are empty until the bar has been laid
    // out.
    int32_t mBarRects[6][4] = {};
    float mBarPosition[2] = {0.0f, 0.0f};
};
