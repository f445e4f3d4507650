// The Direct3D 9 renderer. It keeps the Direct3D object and device and
// fills the renderer's slots: DX9Pipe.cpp holds the object, its adapters and
// shader level, DX9Main.cpp device creation, display modes and reset,
// DX9Util.cpp formats, capabilities and device utilities (render target
// switch and cube faces included), DX9Procedural.cpp the two lookup
// textures, DX9Present.cpp presenting and device loss, DX9DrawView.cpp the
// drawing of a view's render buckets and of particle batches,
// DX9Projectors.cpp projected textures, shadows and shadow casters.
//
// Rendering a frame of the loaded scenes: EngineObject::RenderScenes(false)
// (or Scene::Render for one scene: the scene layer walks every view, fills
// the buckets and calls DrawView here), then Present() (the engine core's
// Flip) shows it.
#pragma once

#include "GraphicsPipe.h"

class DX9Pipe;
struct MeshAidGeometry;
class VertexShader;
class PixelShader;
struct ShadowPassItem;
// The same object as CurrentPipe when that is the Direct3D 9 renderer.
extern DX9Pipe* CurrentDX9Pipe;

class DX9Pipe : public GraphicsPipe {
public:
    DX9Pipe();
    ~DX9Pipe() override;

    // Adapters and life.
    void AddVideoDriver(VideoDriver* record) override;
    void RemoveVideoDriver(VideoDriver* record) override;
    int32_t Init() override;
    int32_t Shutdown() override;
    void DisableFog() override;
    void EnumerateVideoDrivers(uint32_t configFlags) override;
    void SetModeLimits(int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight) override;
    int32_t DecideShaderLevel(uint32_t adapter, uint32_t vertexShaderVersion, uint32_t pixelShaderVersion) override;
    ViewportRect* GetViewportRect() override;
    void SetViewportRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height, float minZ, float maxZ) override;
    Surface* GetRenderTarget() override;
    void SetRenderTargetSurface(Surface* surface) override;
    IDirect3DDevice9* GetD3DDevice() override;
    void SetTextureMemoryThreshold(uint32_t bytes) override;
    void SetTextureMemoryDisplay(bool show, bool asBar) override;
    int32_t GetVideoDriverCount() override;
    int32_t GetCurrentVideoDriverIndex() override;
    VideoDriver* GetVideoDriver(int32_t index) override;
    void FormatGUID(const GUID* guid, char* text, size_t size) override;
    uint32_t GetColorWriteMask() override;
    void GetShaderLevelCodes(int32_t* vertexCode, int32_t* pixelCode, int32_t* combinedCode) override;
    void SetShaderLevelLimit(uint32_t limit) override;

    // Device creation, display modes and reset.
    int32_t EnumerateDisplayModes(DisplayDriver* driver, uint32_t unused) override;
    int32_t SetDisplayMode(DisplayDriver* driver, HWND window, int32_t width, int32_t height, PixelFormatCode format,
                           uint32_t windowMode, uint32_t fsaaFlags, int32_t refresh) override;
    int32_t SetupHWDevice() override;
    void ReleaseDevice(HWND window) override;

    // Formats, capabilities and device utilities.
    void PixelFormatToD3D(D3DFORMAT* out, PixelFormatCode format, int32_t bits) override;
    void D3DToPixelFormat(D3DFORMAT format, int32_t* bits, PixelFormatCode* out) override;
    PixelFormatCode GetTextureFormat(int32_t bits, bool alpha) override;
    PixelFormatCode GetAlternateTextureFormat(int32_t bits, bool alpha) override;
    PixelFormatCode GetTexture16Format() override;
    PixelFormatCode GetTexture32Format() override;
    PixelFormatCode GetTextureFormatForDepth(int32_t kind) override;
    int32_t GetDesktopMode(int32_t* width, int32_t* height, PixelFormatCode* format) override;
    uint32_t GetAvailableTextureMemory() override;
    uint32_t SupportsCompressedTextures() override;
    bool SupportsCubeMaps() override;
    bool SupportsAnisotropicFiltering() override;
    int32_t GetMaxAnisotropy() override;
    void SetMipmapLodBias(float bias) override;
    int32_t SetTextureFilter(int32_t level, int32_t sampler) override;
    void SetCullMode(uint32_t mode) override;
    void SetTransform(uint32_t kind, const Matrix* matrix) override;
    void SetColorWriteMask(uint32_t mask) override;
    void SetViewport(View* view) override;
    void ClearTarget(Projector* projector) override;
    void SetRenderTarget(Surface* surface, View* view) override;
    IDirect3DSurface9* GetCubeFaceSurface(Surface* surface, int32_t face) override;
    HRESULT FillSpecularPowerTexture(GraphicsTexture* texture, float power) override;
    HRESULT FillNormalizerCubeMap(GraphicsTexture* cubeTexture) override;

    // Default device states, render targets and depth buffers
    // (DX9States.cpp, DX9Targets.cpp).
    int32_t SetDefaultStates() override;
    void ReleaseDefaultBuffers() override;
    int32_t CreateRenderTarget(Surface* surface, int32_t levels, uint32_t usage, D3DFORMAT format,
                               D3DPOOL pool) override;
    int32_t CreateSurfaceHW(Surface* surface, int32_t levels) override;
    int32_t ReleaseSurfaceHW(Surface* surface) override;
    int32_t GetSurfaceDesc(Surface* surface, SurfaceType kind) override;
    int32_t CreateZBuffer(DisplayDriver* driver, Surface* target, D3DMULTISAMPLE_TYPE multiSample,
                          uint32_t quality) override;
    int32_t CreateMultisampleZBuffer(Surface* target, uint32_t fsaaFlag) override;
    int32_t ReleaseZBuffer(Surface* surface) override;

    // Device images (DX9Surface.cpp, DX9Image.cpp).
    int32_t GetBestSurface(Surface* surface, IDirect3DSurface9** out, int32_t level, SurfaceType kind) override;
    int32_t GetBestSurface(Surface* surface, IDirect3DSurface9** out, int32_t level, SurfaceType kind,
                           int32_t face) override;
    void ReleaseBestSurface(Surface* surface, IDirect3DSurface9* deviceSurface, SurfaceType kind) override;
    void CopyPixels(const void* source, int32_t sourcePitch, void* destination, int32_t destinationPitch, int32_t width,
                    int32_t height, uint32_t colorKey, PixelFormatCode format) override;
    void FillPixels(void* destination, int32_t pitch, int32_t width, int32_t height, uint32_t color,
                    PixelFormatCode format) override;
    int32_t LoadSurfaceFromSurface(Surface* source, SurfaceType sourceKind, Surface* destination,
                                   SurfaceType destinationKind, uint32_t flags) override;
    int32_t CopySurface(Surface* source, Surface* destination, int32_t level) override;
    int32_t LoadImageFromMemory(const void* data, uint32_t size, Surface* surface, SurfaceType kind,
                                int32_t skipLevels) override;
    int32_t GetImageInfo(const void* nameOrData, uint32_t size, int32_t* width, int32_t* height,
                         PixelFormatCode* format, int32_t* mipLevels, uint32_t* kindFlags) override;
    bool IsDDSImage(const void* nameOrData, uint32_t size) override;
    int32_t BlitSurface(Surface* source, int32_t sourceX, int32_t sourceY, Surface* destination, int32_t destinationX,
                        int32_t destinationY, int32_t width, int32_t height, uint32_t colorKey, int32_t unusedWidth,
                        int32_t unusedHeight) override;
    int32_t FillSurface(Surface* surface, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t color) override;
    void* LockSurface(Surface* surface, int32_t level, SurfaceType kind, int32_t face) override;
    void UnlockSurface(Surface* surface, int32_t level, SurfaceType kind, int32_t face) override;
    int32_t UpdateSurface(Surface* surface, SurfaceType sourceKind, SurfaceType destinationKind) override;
    int32_t UpdateTexture(Surface* surface, SurfaceType sourceKind, SurfaceType destinationKind) override;
    void BeginScene(bool force) override;
    void EndScene(bool force) override;
    // Copies one stored level of a DDS file into a level of the surface.
    int32_t LoadDDSImage(const void* data, uint32_t size, Surface* surface, SurfaceType kind, int32_t level,
                         int32_t destLevel);
    void CopyPixels32(const void* source, int32_t sourcePitch, void* destination, int32_t destinationPitch,
                      int32_t width, int32_t height, uint32_t colorKey);
    void CopyPixels16(const void* source, int32_t sourcePitch, void* destination, int32_t destinationPitch,
                      int32_t width, int32_t height, uint32_t colorKey);

    // Screen grabs (DX9ScreenShot.cpp).
    int32_t SaveScreenShot(Surface* surface, int32_t x, int32_t y, int32_t width, int32_t height,
                           const char* fileName) override;

    // Presenting and device loss.
    int32_t Present() override;
    int32_t ReleaseDeviceObjects(bool renderTargets, bool defaultBuffers, bool screenDepth) override;
    int32_t RestoreDeviceObjects(uint32_t unused) override;
    void ReleasePolygonBuffers() override;
    void SetGammaRamp(const D3DGAMMARAMP* ramp) override;
    void FadeGammaRamp(const D3DGAMMARAMP* from, const D3DGAMMARAMP* to, float seconds, bool wait) override;
    int32_t SetFog(Scene* scene) override;
    // One step of a running gamma fade; false once it has ended.
    bool StepGammaFade();

    // Vertex and index buffers (DX9Buffers.cpp).
    int32_t CreateVertexBuffer(VantVertexBuffer** buffer, int32_t vertexCount, StreamKind streams,
                               uint32_t flags) override;
    void DestroyVertexBuffer(VantVertexBuffer* buffer, StreamKind streams) override;
    void LockVertexBuffer(VantVertexBuffer* buffer, int32_t startVertex, int32_t vertexCount,
                          StreamKind streams) override;
    void UnlockVertexBuffer(VantVertexBuffer* buffer, StreamKind streams) override;
    int32_t CreateIndexBuffer(VantIndexBuffer** buffer, int32_t indexCount, uint32_t flags) override;
    void DestroyIndexBuffer(VantIndexBuffer* buffer) override;
    void LockIndexBuffer(VantIndexBuffer* buffer, int32_t startIndex, int32_t indexCount) override;
    void UnlockIndexBuffer(VantIndexBuffer* buffer) override;
    void DrawVertexBuffer(VantVertexBuffer* buffer, int32_t startVertex, int32_t vertexCount, Shader* shader,
                          GraphicsTexture* texture, uint32_t materialFlags, uint32_t textureFlags, uint32_t alphaRef,
                          int32_t fanTriangles) override;

    // Buffer pools (DX9BufferPools.cpp).
    int32_t DestroyBufferPools() override;
    void LockBufferPools() override;
    void UnlockBufferPools(bool staticOnly) override;
    void ReleaseBufferPools(bool vertex, bool index) override;
    int32_t GetDynamicVertexBuffer(tsList<VantVertexBuffer>* pool, int32_t defaultSize, int32_t vertexCount,
                                   StreamKind streams, VantVertexBuffer** out, int32_t* startVertex,
                                   uint32_t flag) override;
    int32_t GetDynamicIndexBuffer(tsList<VantIndexBuffer>* pool, int32_t defaultSize, int32_t indexCount,
                                  VantIndexBuffer** out, int32_t* startIndex, uint32_t unused) override;
    int32_t GetPooledVertexBuffer(tsList<VantVertexBuffer>* pool, int32_t requestedSize, int32_t vertexCount,
                                  StreamKind streams, VantVertexBuffer** out, int32_t* start, intptr_t groupKey,
                                  uint32_t groupFlag) override;
    int32_t GetPooledIndexBuffer(tsList<VantIndexBuffer>* pool, int32_t requestedSize, int32_t indexCount,
                                 VantIndexBuffer** out, int32_t* start, intptr_t groupKey, uint32_t groupFlag) override;

    // Device queries (DX9Query.cpp).
    int32_t CreateQuery(const char* name, D3DQUERYTYPE type, DeviceQuery** out) override;
    void DestroyQueryByName(const char* name) override;
    void DestroyQuery(DeviceQuery* query) override;
    DeviceQuery* FindQuery(const char* name) override;

    // Texture cache (DX9TextureCache.cpp).
    bool MakeTextureResident(GraphicsTexture* texture) override;
    int32_t CreateTextureCache(GraphicsTexture* texture) override;
    int32_t ReleaseTextureCache(GraphicsTexture* texture, uint8_t renderTargets) override;
    void FlushTextureCaches(bool renderTargets, uint32_t bytesWanted) override;
    void SetTextureReduction(int32_t shift) override;

    // Render-state cache and stream binding (DX9StateCache.cpp).
    void SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) override;
    void SetRenderFlags(uint32_t renderFlags, uint32_t blendPair, uint32_t alphaRef) override;
    void SetVertexStreams(VantVertexBuffer* buffer) override;
    void SetStreamSource(GraphicsVBuf* stream) override;
    void SetIndices(VantIndexBuffer* buffer) override;
    void SetZWrite(bool on) override;
    void Clear(View* view, uint32_t flags) override;
    // Binds a strip's single interleaved stream and its index buffer.
    void BindStripBuffers(MeshStrip* strip);

    // Mesh upload (DX9MeshUpload.cpp).
    void CopyStripData(MeshStrip* strip, bool rebase, bool useRecordedStarts) override;
    bool UploadDynamicStrip(MeshStrip* strip, bool force) override;
    bool UploadMesh(Mesh* mesh) override;

    // Shaders: declarations, compilation, the material's shader
    // (DX9Shaders.cpp).
    int32_t InitShaders() override;
    int32_t ReleaseShaders() override;
    int32_t AssembleShader(const char* source, uint32_t length, ShaderDefineList* defines, const char* entryPoint,
                           const char* profile, uint32_t flags, DWORD** program, bool fromFile, bool assembly) override;
    int32_t SelectMaterialShader(MeshStrip* strip) override;
    int32_t FindShadeDecl(const char* name, const D3DVERTEXELEMENT9** out) override;
    int32_t FindVertexDecl(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) override;
    // Records the device the shader-side classes call (null: none).
    static void SetStaticDevice(IDirect3DDevice9* device);
    // Binding for drawing (DX9ShaderDraw.cpp).
    void SetStripShader(MeshStrip* strip, View* view, VantVertexBuffer* buffer, Shader* shader,
                        uint32_t unused) override;
    void SetShader(Shader* shader, int32_t pass, int32_t variant) override;
    void SetMaterialStages(Material* material, MeshStrip* strip) override;
    // The fixed-function vertex format or the declaration of a vertex shader.
    void BindVertexInput(VertexShader* vertexShader);
    void BindShaderHandles(IDirect3DVertexShader9* vertexShader, IDirect3DPixelShader9* pixelShader);

    // Drawing a view's buckets and particle batches (DX9DrawView.cpp).
    void DrawView(Scene* scene, View* view, uint8_t emptyQueues) override;
    void DrawBucket(Scene* scene, View* view, int32_t bucket, int32_t blendLaterPasses, uint8_t emptyQueues) override;
    void DrawParticles(View* view, ParticleSystem* system) override;
    // One material's queued strips with the bound shader pass, then their
    // display-aid boxes.
    void DrawMaterialStrips(Scene* scene, View* view, Material* material, VertexShader* vertexShader,
                            PixelShader* pixelShader);
    // The strip draw: the strip's primitives from its bound buffers.
    HRESULT DrawStrip(MeshStrip* strip);
    // The strip again as a white wireframe, without pixel shader.
    void DrawOutline(MeshStrip* strip);

    // Projected textures and shadows after bucket 3, and casters into their
    // shadow maps (DX9Projectors.cpp). What is drawn comes from the scene
    // layer's hooks.
    void DrawShadows(Scene* scene, View* view) override;
    void DrawProjectors(tsList<Projector>* projectors, View* view, Scene* scene) override;
    void DrawShadowCaster(Projector* projector, Mesh* caster, Shader* shader, uint8_t textured) override;
    // One receiver strip of a texture projector.
    void DrawProjectedStrip(Projector* projector, View* view, MeshStrip* strip);
    // The two inner draws of the shadow pass: the receiver pieces that face
    // the projector, and the whole receiver strips.
    void DrawProjectedShadowStrips(Projector* projector, View* view, const ShadowPassItem& item);
    void DrawShadowReceiverStrips(Projector* projector, View* view, const ShadowPassItem& item);
    void SetShadowPassStages();
    // The prepared-texture layer of a shadow (false: it has none to draw).
    bool BeginAmbientPass(const ShadowPassItem& item, VertexShader* vertexShader);
    void EndAmbientPass(Projector* projector, VertexShader* vertexShader);
    // The fixed-function texture factor of the shadow pass for the pipe's
    // shadow-intensity word.
    static uint32_t ShadowPassFactor(uint32_t intensityWord);

    // Lines, boxes and the display aids of a strip (DX9Lines.cpp).
    void DrawBoundingBox(Scene* scene, View* unused, Mesh* mesh, MeshStrip* strip) override;
    void DrawScreenLines(uint32_t unused, const LineRecord* lines, uint32_t color, int32_t count) override;
    void DrawScreenLine(uint32_t unused, const float* start, const float* end, uint32_t color) override;
    void DrawWorldLines(View* view, uint32_t unused, const LineRecord* lines, uint32_t color, int32_t count) override;
    void DrawWorldLine(View* view, uint32_t unused, const float* start, const float* end, uint32_t color) override;
    void DrawBox(uint32_t unused, const float corners[8][3], uint32_t color) override;
    // The set-up every line draw shares; the two aids drawn as line lists
    // (false: the line buffer could not be locked).
    void BeginLineDraw(const char* shaderName, VantVertexBuffer* buffer, View* view);
    bool DrawVertexNormals(const MeshStrip* strip, float length);
    bool DrawFaceNormals(const Mesh* mesh, const MeshStrip* strip, const MeshAidGeometry& geometry, float length);

    // The texture-memory check and display (DX9TextureMemory.cpp).
    void LayoutTextureMemoryBar() override;
    void SetTextureMemoryBarPosition(float horizontal, float vertical) override;
    void CheckTextureMemory() override;
    void ClearBarRect(int32_t rect, uint32_t colour);
    void DeleteDebugFont();

    // Not renderer slots: the line drawing's switches.
    void EnableClipping();
    void DisableClipping();
    void ResetWorldTransform();

    // Multisample probe of the mode listing: counts n samples as supported
    // when one of the three probe formats accepts them.
    void ProbeMultisample(uint32_t adapter, DisplayDriver* driver, int32_t samples, uint32_t fsaaBit,
                          int32_t* maskableModes);

    IDirect3D9* mD3D = nullptr;
    IDirect3DDevice9* mDevice = nullptr;
    D3DPRESENT_PARAMETERS mPresentParams = {};
    IDirect3DVertexBuffer9* mBoundStreams[8] = {};
    IDirect3DIndexBuffer9* mBoundIndices = nullptr;
    IDirect3DVertexShader9* mBoundVertexShader = nullptr;
    IDirect3DPixelShader9* mBoundPixelShader = nullptr;
    IDirect3DVertexDeclaration9* mBoundDecl = nullptr;
    uint32_t mBoundFVF = 0;
    D3DFORMAT mAdapterFormat = D3DFMT_X8R8G8B8;
    D3DFORMAT mTargetFormat16 = D3DFMT_UNKNOWN;
    D3DFORMAT mTargetFormat32 = D3DFMT_UNKNOWN;
    D3DFORMAT mTextureFormat32 = D3DFMT_UNKNOWN;
    D3DFORMAT mTextureFormat32Alpha = D3DFMT_UNKNOWN;
    D3DFORMAT mTextureFormat16Alpha = D3DFMT_UNKNOWN;
    ViewportRect mViewportRect = {};
    Surface* mRenderTarget = nullptr;  // not owned
    int32_t mRenderTargetFace = -1;    // the face of a cube target; -1 for others
    int32_t mBucketDraw[kNumBuckets] = {1, 1, 1, 1, 1};
    // The shade declarations by number (ShadeDecl.h): the element tables in
    // use and their device declarations.
    const D3DVERTEXELEMENT9* mShadeDeclElements[12] = {};
    IDirect3DVertexDeclaration9* mShadeDecls[12] = {};

private:
    // The Direct3D adapter of the current video driver (0 without one).
    uint32_t CurrentAdapter();
    // The device texture of a render-target texture, in a format the
    // adapter accepts for render targets, with its depth buffer.
    int32_t CreateRenderTargetTexture(Surface* surface);

    // The format-pair bits an adapter accepts full screen (each result kept
    // as the last device result).
    uint32_t CheckFormatPairs(uint32_t adapter);
    // Device creation's format choices (display, back buffer, textures).
    void ChooseFormats(uint32_t adapter, const DisplayDriver* driver, int32_t bits);
    void ChooseMultisample(uint32_t adapter, const DisplayDriver* driver, uint32_t requested);
    // The pipe's bits and fields that follow from the device's caps.
    void TakeDeviceCaps(uint32_t adapter, const D3DCAPS9& caps);
};
