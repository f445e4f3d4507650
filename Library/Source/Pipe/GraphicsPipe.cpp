// The renderer interface's own members, and the null renderer: the body of
// every slot when no device renderer runs, in slot order.
//
//   Set-up                 construction, core shader archive and folder, shader level
//   Drawing state          drivers, best surfaces, render flags, streams, shaders, buckets, pixels
//   Start and modes        init, shutdown, display modes, viewport, formats, texture memory
//   Surfaces               descriptions, targets, depth buffers, loads, copies, images
//   Caches and buffers     texture caches, buffer pools, meshes, vertex and index buffers, queries
//   Frames                 scenes, present, views, gamma, lines, generated textures, shadows
//   Capabilities           compression, cube maps, filtering, fog, transforms
//   Shaders                assembly, material shader choice, vertex declarations
#include "GraphicsPipe.h"

#include "BucketEntry.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Mesh.h"
#include "PipeState.h"
#include "VantIndexBuffer.h"
#include "VantVertexBuffer.h"

// ---- Set-up ----
GraphicsPipe::GraphicsPipe() {
    CopyString(mCoreShaderArchive, "CORESHADERS.KAV", kMaxText);
    // A folder longer than the buffer, or one that cannot be read, must not
    // leave an unterminated name behind.
    char folder[kMaxText + 1];
    if (getcwd(folder, sizeof folder))
        CopyString(mShaderFolder, folder, kMaxText);
    else
        CopyString(mShaderFolder, ".", kMaxText);
}

// The pool lists do not own their buffers; what is left in them goes with
// the renderer.
GraphicsPipe::~GraphicsPipe() {
    // The base body only: whatever a shutdown left of the shader set goes.
    GraphicsPipe::ReleaseShaders();
    FreeBufferPools();
    // ResizeBucket makes these arrays with new[], and this object owns them. The entries are freed
    // here without going through the hook that empties them.
    for (BucketEntry*& entries : mBucketEntries) {
        delete[] entries;
        entries = nullptr;
    }
}

// Replaces the bucket's array instead of growing it: queued entries are lost, the count returns to
// 0, and pointers handed out earlier by TakeBucketEntry are no longer valid. A capacity of 0 or
// less, such as -5, is stored as 0 and leaves the bucket without an array.
void GraphicsPipe::ResizeBucket(int32_t bucket, int32_t capacity) {
    if (!ValidBucket(bucket)) return;
    delete[] mBucketEntries[bucket];
    mBucketEntries[bucket] = nullptr;
    mBucketCapacity[bucket] = capacity > 0 ? capacity : 0;
    mBucketCount[bucket] = 0;
    if (capacity > 0) mBucketEntries[bucket] = new BucketEntry[size_t(capacity)];
}

// Hands out the next unused slot and counts it as used at once. With a capacity of 2, the first
// two calls return slots 0 and 1, and the third reports an error and returns null, which callers
// must expect. The slot is not cleared here, so it may hold what an earlier user left in it.
BucketEntry* GraphicsPipe::TakeBucketEntry(int32_t bucket) {
    if (!ValidBucket(bucket)) return nullptr;
    if (mBucketCount[bucket] >= mBucketCapacity[bucket] || !mBucketEntries[bucket]) {
        ErrorReporter::ReportError(VX_FAIL, "Render bucket %d is full (%d shaders)", bucket, mBucketCapacity[bucket]);
        return nullptr;
    }
    return &mBucketEntries[bucket][mBucketCount[bucket]++];
}

void GraphicsPipe::SetCoreShaderArchive(const char* name) {
    CopyString(mCoreShaderArchive, name ? name : "", kMaxText);
}
void GraphicsPipe::SetBuiltInShadersOnly(uint8_t on) {
    // Only the value 1 turns this on; other non-zero values count as off.
    mBuiltInShadersOnly = on == 1;
}
void GraphicsPipe::SetShaderPath(const char* folder) {
    CopyString(mShaderFolder, folder ? folder : "", kMaxText);
}

// Turns the stored level code into a plain number. Both level 2 codes give 2, so a caller cannot
// tell the software variant from this result, and a code not listed gives 0.
int32_t GraphicsPipe::GetShaderLevel() const {
    switch (mShaderCode) {
        case SLC_LEVEL1: return 1;
        case SLC_LEVEL2:
        case SLC_LEVEL2_SOFTWARE: return 2;
        default: return 0;
    }
}

// ---- Drawing state (the null bodies start here, in slot order) ----

void GraphicsPipe::AddVideoDriver(VideoDriver*) {}
void GraphicsPipe::RemoveVideoDriver(VideoDriver*) {}

// The out pointer is cleared, so that a caller trusting the 0 never reads
// an old value.
int32_t GraphicsPipe::GetBestSurface(Surface*, IDirect3DSurface9** out, int32_t, SurfaceType) {
    if (out) *out = nullptr;
    return VX_OK;
}
int32_t GraphicsPipe::GetBestSurface(Surface*, IDirect3DSurface9** out, int32_t, SurfaceType, int32_t) {
    if (out) *out = nullptr;
    return VX_OK;
}
void GraphicsPipe::ReleaseBestSurface(Surface*, IDirect3DSurface9*, SurfaceType) {}
// Success here does not mean that a device exists; GetD3DDevice shows that by returning null.
int32_t GraphicsPipe::SetupHWDevice() {
    return VX_OK;
}
void GraphicsPipe::SetRenderFlags(uint32_t, uint32_t, uint32_t) {}
void GraphicsPipe::SetStripShader(MeshStrip*, View*, VantVertexBuffer*, Shader*, uint32_t) {}
void GraphicsPipe::SetVertexStreams(VantVertexBuffer*) {}
void GraphicsPipe::SetStreamSource(GraphicsVBuf*) {}
void GraphicsPipe::SetIndices(VantIndexBuffer*) {}
void GraphicsPipe::SetShader(Shader*, int32_t, int32_t) {}
void GraphicsPipe::SetRenderState(D3DRENDERSTATETYPE, uint32_t) {}
void GraphicsPipe::SetMaterialStages(Material*, MeshStrip*) {}
void GraphicsPipe::Reserved14(uint32_t, uint32_t) {}
void GraphicsPipe::Reserved15(uint32_t, uint32_t) {}
void GraphicsPipe::DrawShadows(Scene*, View*) {}
void GraphicsPipe::DrawProjectors(tsList<Projector>*, View*, Scene*) {}
void GraphicsPipe::Reserved18(uint32_t, uint32_t) {}
// The walk of the Direct3D 9 renderer without its drawing: each queued
// shader's pass, each of its materials' render flags, and with emptyQueues
// the end of the entry's frame, so that the queues empty every frame.
void GraphicsPipe::DrawBucket(Scene* scene, View*, int32_t bucket, int32_t, uint8_t emptyQueues) {
    // A valid bucket has no array until ResizeBucket gives it a capacity, so both must be checked
    // before the walk.
    if (!ValidBucket(bucket) || !mBucketEntries[bucket]) return;
    const ShadingHooks& hooks = TheShadingHooks;
    // The smaller of the two numbers keeps the walk inside the array even if the count should
    // exceed the capacity.
    const int32_t used = std::min(mBucketCount[bucket], mBucketCapacity[bucket]);
    for (int32_t e = 0; e < used; ++e) {
        BucketEntry& entry = mBucketEntries[bucket][e];
        Shader* shader = entry.mShader;
        // An entry without a shader is skipped entirely, the emptying hook included.
        if (!shader) continue;
        // Starts at 0 so that SetShader gets a defined pass even if GetPassRange does not write
        // one. The end of the range is not needed, hence the null.
        int32_t pass = 0;
        shader->GetPassRange(scene, 0, &pass, nullptr);
        SetShader(shader, pass, 0);
        MaterialList* list = shader->GetBucketMaterials(bucket);
        // The list and the hook are tested in the loop condition, so when either is missing the
        // materials are passed over but the entry can still be emptied below.
        for (int32_t m = 0; list && hooks.materialRenderState && m < list->count; ++m) {
            // Reset for each material, so that a value the hook leaves unwritten does not carry
            // over from the material before.
            uint32_t flags = 0, blendPair = 0, alphaRef = 0;
            hooks.materialRenderState(list->materials[m], &flags, &blendPair, &alphaRef);
            SetRenderFlags(flags, blendPair, alphaRef);
        }
        // Comes after the material loop, which still reads the shader's list for this bucket.
        // Without emptyQueues the entry stays queued and can be walked again, for instance for a
        // second view.
        if (emptyQueues && hooks.emptyBucketEntry) hooks.emptyBucketEntry(&entry, bucket);
    }
}
void GraphicsPipe::SetZWrite(bool) {}
void GraphicsPipe::CopyPixels(const void*, int32_t, void*, int32_t, int32_t, int32_t, uint32_t, PixelFormatCode) {}
void GraphicsPipe::FillPixels(void*, int32_t, int32_t, int32_t, uint32_t, PixelFormatCode) {}
void GraphicsPipe::DrawBoundingBox(Scene*, View*, Mesh*, MeshStrip*) {}
void GraphicsPipe::LayoutTextureMemoryBar() {}

// ---- Start and modes ----
int32_t GraphicsPipe::Init() {
    mFogEnabled = 0;
    // Whatever error InitShaders returns, callers see VX_FAIL, so a test for that one value is
    // enough.
    return InitShaders() != VX_OK ? VX_FAIL : VX_OK;
}
// Nothing is released here: the shader set, the buffer pools and the bucket arrays stay until the
// destructor runs.
int32_t GraphicsPipe::Shutdown() {
    return VX_OK;
}
void GraphicsPipe::DisableFog() {
    mFogEnabled = 0;
}
void GraphicsPipe::Reserved28(uint32_t) {}
int32_t GraphicsPipe::Reserved29() {
    return VX_OK;
}
void GraphicsPipe::EnumerateVideoDrivers(uint32_t) {}
// Adds no modes, so after DisplayDriver::EnumerateModes the driver's list is as it was before.
int32_t GraphicsPipe::EnumerateDisplayModes(DisplayDriver*, uint32_t) {
    return VX_OK;
}
// Accepts every request, so under the null renderer DisplayDriver::SetMode succeeds as soon as it
// has found or added a mode.
int32_t GraphicsPipe::SetDisplayMode(DisplayDriver*, HWND, int32_t, int32_t, PixelFormatCode, uint32_t, uint32_t,
                                     int32_t) {
    return VX_OK;
}
// Each out pointer may be null. The size 0 by 0 with PFC_NONE says that no desktop mode is known,
// though the result is VX_OK.
int32_t GraphicsPipe::GetDesktopMode(int32_t* width, int32_t* height, PixelFormatCode* format) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (format) *format = PFC_NONE;
    return VX_OK;
}
void GraphicsPipe::ReleaseDevice(HWND) {}
void GraphicsPipe::SetModeLimits(int32_t, int32_t, int32_t, int32_t) {}
int32_t GraphicsPipe::DecideShaderLevel(uint32_t, uint32_t, uint32_t) {
    return VX_OK;
}
// Callers must test for null before reading the rectangle; there is no default one to fall back
// on.
GraphicsPipe::ViewportRect* GraphicsPipe::GetViewportRect() {
    return nullptr;
}
void GraphicsPipe::SetViewportRect(uint32_t, uint32_t, uint32_t, uint32_t, float, float) {}
Surface* GraphicsPipe::GetRenderTarget() {
    return nullptr;
}
void GraphicsPipe::SetRenderTargetSurface(Surface*) {}
IDirect3DDevice9* GraphicsPipe::GetD3DDevice() {
    return nullptr;
}
// Writes D3DFMT_UNKNOWN for every code, so the caller's variable holds a defined value that names
// no usable format.
void GraphicsPipe::PixelFormatToD3D(D3DFORMAT* out, PixelFormatCode, int32_t) {
    if (out) *out = D3DFMT_UNKNOWN;
}
void GraphicsPipe::D3DToPixelFormat(D3DFORMAT, int32_t* bits, PixelFormatCode* out) {
    if (bits) *bits = 0;
    if (out) *out = PFC_NONE;
}
PixelFormatCode GraphicsPipe::GetTextureFormat(int32_t, bool) {
    return PFC_NONE;
}
PixelFormatCode GraphicsPipe::GetAlternateTextureFormat(int32_t, bool) {
    return PFC_NONE;
}
uint32_t GraphicsPipe::GetAvailableTextureMemory() {
    return 0;
}
int32_t GraphicsPipe::GetTextureMemoryThreshold() {
    return mTextureMemoryThreshold;
}
void GraphicsPipe::SetTextureMemoryThreshold(uint32_t) {}
void GraphicsPipe::SetTextureMemoryDisplay(bool, bool) {}
void GraphicsPipe::SetTextureMemoryBarPosition(float, float) {}
void GraphicsPipe::CheckTextureMemory() {}
int32_t GraphicsPipe::GetVideoDriverCount() {
    return 0;
}
// The index 0 names no driver here, as the count is 0 too and GetVideoDriver returns null for it.
int32_t GraphicsPipe::GetCurrentVideoDriverIndex() {
    return 0;
}
// The null result leads DisplayDriver::GetDriverVersion to return an empty text.
VideoDriver* GraphicsPipe::GetVideoDriver(int32_t) {
    return nullptr;
}
void GraphicsPipe::FormatGUID(const GUID*, char* text, size_t size) {
    // The terminator needs one byte, so a size of 0 must leave the buffer untouched.
    if (text && size) text[0] = '\0';
}
void GraphicsPipe::Reserved58(uint32_t, uint32_t) {}
void GraphicsPipe::SetColorWriteMask(uint32_t) {}
uint32_t GraphicsPipe::GetColorWriteMask() {
    // The four Direct3D channel bits together, red 1, green 2, blue 4 and alpha 8, so writing
    // counts as enabled for all channels.
    return 0xF;
}

// ---- Surfaces ----
int32_t GraphicsPipe::GetSurfaceDesc(Surface*, SurfaceType) {
    return VX_OK;
}
int32_t GraphicsPipe::CreateRenderTarget(Surface*, int32_t, uint32_t, D3DFORMAT, D3DPOOL) {
    return VX_OK;
}
// Returns VX_OK without writing a file, so the result is no proof that the picture exists.
int32_t GraphicsPipe::SaveScreenShot(Surface*, int32_t, int32_t, int32_t, int32_t, const char*) {
    return VX_OK;
}
int32_t GraphicsPipe::SetDefaultStates() {
    return VX_OK;
}
void GraphicsPipe::ReleaseDefaultBuffers() {}
int32_t GraphicsPipe::ReleaseDeviceObjects(bool, bool, bool) {
    return VX_OK;
}
int32_t GraphicsPipe::RestoreDeviceObjects(uint32_t) {
    return VX_OK;
}
int32_t GraphicsPipe::CreateZBuffer(DisplayDriver*, Surface*, D3DMULTISAMPLE_TYPE, uint32_t) {
    return VX_OK;
}
int32_t GraphicsPipe::CreateMultisampleZBuffer(Surface*, uint32_t) {
    return VX_OK;
}
int32_t GraphicsPipe::ReleaseZBuffer(Surface*) {
    return VX_OK;
}
int32_t GraphicsPipe::LoadSurfaceFromSurface(Surface*, SurfaceType, Surface*, SurfaceType, uint32_t) {
    return VX_OK;
}
int32_t GraphicsPipe::CopySurface(Surface*, Surface*, int32_t) {
    return VX_OK;
}
int32_t GraphicsPipe::LoadImageFromMemory(const void*, uint32_t, Surface*, SurfaceType, int32_t) {
    return VX_OK;
}
int32_t GraphicsPipe::Reserved76(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return VX_OK;
}
// The zeros replace whatever the caller's variables held. Since the result is VX_OK even so, a
// caller has to look at the size to learn that no image was recognised.
int32_t GraphicsPipe::GetImageInfo(const void*, uint32_t, int32_t* width, int32_t* height, PixelFormatCode* format,
                                   int32_t* mipLevels, uint32_t* kindFlags) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (format) *format = PFC_NONE;
    if (mipLevels) *mipLevels = 0;
    if (kindFlags) *kindFlags = 0;
    return VX_OK;
}
bool GraphicsPipe::IsDDSImage(const void*, uint32_t) {
    return false;
}
IDirect3DSurface9* GraphicsPipe::GetCubeFaceSurface(Surface*, int32_t) {
    return nullptr;
}

// One body for both renderers, so that estimates agree with the null one.
int32_t* GraphicsPipe::RoundUpToPowerOfTwo(int32_t* value) {
    // The value is changed in place and the same pointer comes back, so the call can stand inside
    // an expression; null is passed through.
    if (!value) return value;
    // Doubling from 1 makes 100 become 128 and leaves 64 as it is. Zero and negative values become
    // 1, because the loop never runs for them.
    int32_t p = 1;
    // Values above 2^30 have no power of two in range; they get 2^30.
    while (p < *value && p < (1 << 30)) p <<= 1;
    *value = p;
    return value;
}
PixelFormatCode GraphicsPipe::GetTexture16Format() {
    return PFC_NONE;
}
PixelFormatCode GraphicsPipe::GetTexture32Format() {
    return PFC_NONE;
}
PixelFormatCode GraphicsPipe::GetTextureFormatForDepth(int32_t) {
    return PFC_NONE;
}

// Adds up what the strips' vertices and indices take, without looking at any buffer, so it works
// before an upload too. A null mesh counts as 0 and null strips are passed over. The sum is kept
// in 32 bits.
uint32_t GraphicsPipe::GetMeshBufferSize(Mesh* mesh) {
    if (!mesh) return 0;
    uint32_t bytes = 0;
    for (int32_t i = 0; i < mesh->GetNumStrips(); ++i) {
        const MeshStrip* strip = mesh->GetStrip(i);
        if (!strip) continue;
        const uint32_t vertexBytes = TestFlags(strip->Flags(), MSF_WORLDBUMP) ? 88 : 64;
        // An index takes 2 bytes. A strip of 100 vertices and 300 indices comes to 6400 + 600 =
        // 7000 bytes, or 8800 + 600 = 9400 with MSF_WORLDBUMP.
        bytes += uint32_t(strip->mNumVertices) * vertexBytes + uint32_t(strip->mNumIndices) * 2;
    }
    return bytes;
}
int32_t GraphicsPipe::BlitSurface(Surface*, int32_t, int32_t, Surface*, int32_t, int32_t, int32_t, int32_t, uint32_t,
                                  int32_t, int32_t) {
    return VX_OK;
}
int32_t GraphicsPipe::FillSurface(Surface*, int32_t, int32_t, int32_t, int32_t, uint32_t) {
    return VX_OK;
}
void GraphicsPipe::UnlockSurface(Surface*, int32_t, SurfaceType, int32_t) {}
int32_t GraphicsPipe::UpdateSurface(Surface*, SurfaceType, SurfaceType) {
    return VX_OK;
}
int32_t GraphicsPipe::UpdateTexture(Surface*, SurfaceType, SurfaceType) {
    return VX_OK;
}

// ---- Caches and buffers ----
bool GraphicsPipe::MakeTextureResident(GraphicsTexture*) {
    // Answers true for any texture, null included, since the argument is not looked at.
    return true;
}
int32_t GraphicsPipe::CreateTextureCache(GraphicsTexture*) {
    return VX_OK;
}
int32_t GraphicsPipe::ReleaseTextureCache(GraphicsTexture*, uint8_t) {
    return VX_OK;
}
void GraphicsPipe::FlushTextureCaches(bool, uint32_t) {}
void GraphicsPipe::ReleasePolygonBuffers() {}
int32_t GraphicsPipe::Reserved97(uint32_t) {
    return VX_OK;
}
int32_t GraphicsPipe::DestroyBufferPools() {
    return VX_OK;
}
void GraphicsPipe::LockBufferPools() {}
void GraphicsPipe::UnlockBufferPools(bool) {}
void GraphicsPipe::ReleaseBufferPools(bool, bool) {}
int32_t GraphicsPipe::GetDynamicVertexBuffer(tsList<VantVertexBuffer>*, int32_t, int32_t, StreamKind,
                                             VantVertexBuffer** out, int32_t* startVertex, uint32_t) {
    // VX_OK comes with a null buffer, so callers must test the pointer and not just the result
    // before they lock or fill it. The other three buffer requests below answer in the same way.
    if (out) *out = nullptr;
    if (startVertex) *startVertex = 0;
    return VX_OK;
}
int32_t GraphicsPipe::GetDynamicIndexBuffer(tsList<VantIndexBuffer>*, int32_t, int32_t, VantIndexBuffer** out,
                                            int32_t* startIndex, uint32_t) {
    if (out) *out = nullptr;
    if (startIndex) *startIndex = 0;
    return VX_OK;
}
int32_t GraphicsPipe::GetPooledVertexBuffer(tsList<VantVertexBuffer>*, int32_t, int32_t, StreamKind,
                                            VantVertexBuffer** out, int32_t* start, intptr_t, uint32_t) {
    if (out) *out = nullptr;
    if (start) *start = 0;
    return VX_OK;
}
int32_t GraphicsPipe::GetPooledIndexBuffer(tsList<VantIndexBuffer>*, int32_t, int32_t, VantIndexBuffer** out,
                                           int32_t* start, intptr_t, uint32_t) {
    if (out) *out = nullptr;
    if (start) *start = 0;
    return VX_OK;
}
void GraphicsPipe::CopyStripData(MeshStrip*, bool, bool) {}
// Reports success without giving the strip any buffers, so mVB and mIB may still be null
// afterwards.
bool GraphicsPipe::UploadDynamicStrip(MeshStrip*, bool) {
    return true;
}
// Reports success but sets none of the upload flags that ReleaseMesh clears, so the flags and this
// result can differ.
bool GraphicsPipe::UploadMesh(Mesh*) {
    return true;
}

// Gives up the strip's hold on its two buffers. The device side of a buffer goes only when the
// last holder lets go, as other strips may share it.
void GraphicsPipe::ReleaseStripBuffers(MeshStrip* strip) {
    if (!strip) return;
    // The buffers stay in their pools, which sweep those nobody holds.
    if (strip->mVB && strip->mVB->Release() == 0) strip->mVB->ReleaseStreams(0);
    // The buffer is used again right after its count reaches 0, so DecRefCount must not delete it.
    if (strip->mIB && strip->mIB->DecRefCount() == 0) strip->mIB->ReleaseDevice();
    // With the pointers cleared, a second call finds nothing to release and cannot lower the
    // counts twice.
    strip->mVB = nullptr;
    strip->mIB = nullptr;
    // The first vertex and index are positions inside the buffers just given up and mean nothing
    // without them.
    strip->mFirstVertex = 0;
    strip->mFirstIndex = 0;
}

void GraphicsPipe::ReleaseMesh(Mesh* mesh) {
    if (!mesh) return;
    // GetStrip may return null here; ReleaseStripBuffers ignores that.
    for (int32_t i = 0; i < mesh->GetNumStrips(); ++i) ReleaseStripBuffers(mesh->GetStrip(i));
    // Cleared once the strips have lost their buffers, so that the mesh no longer passes for
    // uploaded.
    mesh->ClearFlags(MESHF_UPLOADED_A | MESHF_UPLOADED | MESHF_UPLOADED_B);
}

// CreateVertexBuffer and DestroyVertexBuffer: PipeBuffers.cpp.
void GraphicsPipe::LockVertexBuffer(VantVertexBuffer*, int32_t, int32_t, StreamKind) {}
void GraphicsPipe::UnlockVertexBuffer(VantVertexBuffer*, StreamKind) {}
void GraphicsPipe::DrawVertexBuffer(VantVertexBuffer*, int32_t, int32_t, Shader*, GraphicsTexture*, uint32_t, uint32_t,
                                    uint32_t, int32_t) {}
void GraphicsPipe::DrawParticles(View*, ParticleSystem*) {}
int32_t GraphicsPipe::CreateQuery(const char*, D3DQUERYTYPE, DeviceQuery** out) {
    // No query object is made, so the caller must test the pointer before calling Begin on it,
    // whatever the result says.
    if (out) *out = nullptr;
    return VX_OK;
}
void GraphicsPipe::DestroyQueryByName(const char*) {}
void GraphicsPipe::DestroyQuery(DeviceQuery*) {}
DeviceQuery* GraphicsPipe::FindQuery(const char*) {
    return nullptr;
}
// CreateIndexBuffer and DestroyIndexBuffer: PipeBuffers.cpp.
void GraphicsPipe::LockIndexBuffer(VantIndexBuffer*, int32_t, int32_t) {}
void GraphicsPipe::UnlockIndexBuffer(VantIndexBuffer*) {}

// ---- Frames ----
void GraphicsPipe::BeginScene(bool) {
    // The flag is kept even without a device, so code that reads it sees the same pairing of
    // BeginScene and EndScene.
    mInScene = true;
}
void GraphicsPipe::EndScene(bool) {
    mInScene = false;
}
// Through this, DisplayDriver::Present also returns VX_OK although nothing is shown.
int32_t GraphicsPipe::Present() {
    return VX_OK;
}
void GraphicsPipe::Clear(View*, uint32_t) {}

// Walks the buckets in rising number order, which fixes the order in which they are drawn. The
// emptyQueues value goes unchanged to each bucket, so a view either empties all of them or none.
void GraphicsPipe::DrawView(Scene* scene, View* view, uint8_t emptyQueues) {
    // Buckets 0 and 2 blend their later passes.
    for (int32_t bucket = 0; bucket < kNumBuckets; ++bucket)
        DrawBucket(scene, view, bucket, bucket == 0 || bucket == 2 ? 1 : 0, emptyQueues);
}
void GraphicsPipe::SetGammaRamp(const D3DGAMMARAMP*) {}
void GraphicsPipe::FadeGammaRamp(const D3DGAMMARAMP*, const D3DGAMMARAMP*, float, bool) {}
void GraphicsPipe::DrawScreenLines(uint32_t, const LineRecord*, uint32_t, int32_t) {}
void GraphicsPipe::DrawScreenLine(uint32_t, const float*, const float*, uint32_t) {}
void GraphicsPipe::DrawWorldLines(View*, uint32_t, const LineRecord*, uint32_t, int32_t) {}
void GraphicsPipe::DrawWorldLine(View*, uint32_t, const float*, const float*, uint32_t) {}
void GraphicsPipe::DrawBox(uint32_t, const float[8][3], uint32_t) {}
// The null renderer has no texture memory to fill: it says so rather than
// pass an untouched texture off as filled.
HRESULT GraphicsPipe::FillSpecularPowerTexture(GraphicsTexture*, float) {
    return D3DERR_INVALIDCALL;
}
HRESULT GraphicsPipe::FillNormalizerCubeMap(GraphicsTexture*) {
    return D3DERR_INVALIDCALL;
}
void GraphicsPipe::ClearTarget(Projector*) {}
void GraphicsPipe::DrawShadowCaster(Projector*, Mesh*, Shader*, uint8_t) {}
void GraphicsPipe::SetShadowIntensity(uint32_t value) {
    // Stored even though no shadows are drawn here, so GetShadowIntensity returns what was last
    // set.
    mShadowIntensity = value;
}
uint32_t GraphicsPipe::GetShadowIntensity() {
    return mShadowIntensity;
}

// ---- Capabilities ----
int32_t GraphicsPipe::Reserved142() {
    return VX_OK;
}
uint32_t GraphicsPipe::SupportsCompressedTextures() {
    // This and the other capability questions below answer no, so callers that ask first keep to
    // plain textures.
    return 0;
}
int32_t GraphicsPipe::Reserved144() {
    return VX_OK;
}
bool GraphicsPipe::SupportsCubeMaps() {
    return false;
}
bool GraphicsPipe::SupportsAnisotropicFiltering() {
    return false;
}
int32_t GraphicsPipe::GetMaxAnisotropy() {
    // Matches the answer of SupportsAnisotropicFiltering: with no such filtering there is no
    // degree to offer.
    return 0;
}
void GraphicsPipe::Reserved148(uint32_t) {}
void GraphicsPipe::SetTextureReduction(int32_t) {}
void GraphicsPipe::SetMipmapLodBias(float) {}
int32_t GraphicsPipe::SetTextureFilter(int32_t, int32_t) {
    return VX_OK;
}
void GraphicsPipe::SetCullMode(uint32_t) {}
void GraphicsPipe::SetTransform(uint32_t, const Matrix*) {}
void GraphicsPipe::SetViewport(View*) {}
void GraphicsPipe::SetRenderTarget(Surface*, View*) {}
int32_t GraphicsPipe::SetFog(Scene*) {
    return VX_OK;
}

// ---- Shaders ----
// Shader loading, creation and lookup: PipeShaders.cpp; the description
// file parser: ShaderFile.cpp.
int32_t GraphicsPipe::AssembleShader(const char*, uint32_t, ShaderDefineList*, const char*, const char*, uint32_t,
                                     DWORD** program, bool, bool) {
    // A null program with VX_OK means that nothing was assembled, so the pointer must be tested
    // before it is used or freed.
    if (program) *program = nullptr;
    return VX_OK;
}
// Gives every strip the same shader, whatever its material, and replaces the one it had. A null
// strip is accepted and changes nothing.
int32_t GraphicsPipe::SelectMaterialShader(MeshStrip* strip) {
    if (!strip) return VX_OK;
    // The result is stored untested, so mShader is null if FindShader returns null for this name.
    strip->mShader = FindShader("L0NOLIGHTING", 0);
    // The material (the scene layer's) draws that shader's level.
    if (TheSceneHooks.setMaterialLevel) TheSceneHooks.setMaterialLevel(strip, 1);
    return VX_OK;
}
// Writes nothing, unlike the bodies that clear their out pointers, so callers must give the three
// variables a value beforehand.
void GraphicsPipe::GetShaderLevelCodes(int32_t*, int32_t*, int32_t*) {}
void GraphicsPipe::SetShaderLevelLimit(uint32_t) {}
const D3DVERTEXELEMENT9* GraphicsPipe::GetShadeDecl(const char* name) {
    // The short form of FindShadeDecl for callers that want just the pointer. Starting from null
    // makes a failed lookup return null, which is why the result code can be dropped.
    const D3DVERTEXELEMENT9* elements = nullptr;
    FindShadeDecl(name, &elements);
    return elements;
}
int32_t GraphicsPipe::FindShadeDecl(const char*, const D3DVERTEXELEMENT9** out) {
    if (out) *out = nullptr;
    return VX_OK;
}
IDirect3DVertexDeclaration9* GraphicsPipe::GetVertexDecl(const D3DVERTEXELEMENT9* elements) {
    // Works like GetShadeDecl: the lookup is left to FindVertexDecl, and null covers both a
    // failure and a declaration that does not exist.
    IDirect3DVertexDeclaration9* decl = nullptr;
    FindVertexDecl(elements, &decl);
    return decl;
}
int32_t GraphicsPipe::FindVertexDecl(const D3DVERTEXELEMENT9*, IDirect3DVertexDeclaration9** out) {
    // Clears the out pointer so that GetVertexDecl and direct callers see null and not an old
    // declaration.
    if (out) *out = nullptr;
    return VX_OK;
}
void GraphicsPipe::BeginFrame() {}
void GraphicsPipe::Reserved174(uint32_t) {}
void GraphicsPipe::Reserved175(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                               uint32_t) {}
