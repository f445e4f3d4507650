// Internal: the factory, the device and its swap chain.
#pragma once

#include <cstdint>
#include <vector>

#include "D3D9DeviceState.h"
#include "D3D9Object.h"
#include "D3D9Profile.h"
#include "D3D9Resources.h"
#include "D3D9Shaders.h"

namespace vxd3d9 {

// The factory that devices are created from. Each Device holds it from constructor to destructor,
// so it stays alive for its devices even after the caller has released it.
class Direct3D9 final : public ComObject<IDirect3D9> {
public:
    explicit Direct3D9(const Profile& profile);

    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                            BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT surfaceFormat, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE multiSampleType, DWORD* qualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override;
    HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT sourceFormat,
                                        D3DFORMAT targetFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) override;
    HMONITOR GetAdapterMonitor(UINT adapter) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* presentationParameters,
                         IDirect3DDevice9** returnedDeviceInterface) override;

    // The Device constructor dereferences the result unchecked and copies the profile, so the
    // index has to be checked before a device is constructed.
    const AdapterProfile* Adapter(UINT adapter) const;

protected:
    void* FindInterface(REFIID riid) override;

private:
    // Kept by value, so the factory does not depend on the lifetime of the profile passed to its
    // constructor.
    Profile mProfile;
};

// The checks shared by the factory's Check* calls and the device.
bool IsDisplayFormat(D3DFORMAT format);
bool ProfileHasFormat(const std::vector<D3DFORMAT>& formats, D3DFORMAT format);
HRESULT CheckMultiSample(const AdapterProfile& adapter, D3DFORMAT format, D3DMULTISAMPLE_TYPE type,
                         DWORD* qualityLevels);
// Validates present parameters as CreateDevice and Reset do, filling in the
// defaults (window size, desktop format, back-buffer count) in place.
HRESULT ValidatePresentParameters(const AdapterProfile& adapter, HWND focusWindow, D3DPRESENT_PARAMETERS& pp);

// The device's implicit swap chain. Device::Initialize creates one and holds it; Reset keeps the
// same object and only releases and reconfigures its buffers, so a chain pointer the caller got
// before a reset still names the device's chain afterwards.
class SwapChain final : public ComObject<IDirect3DSwapChain9> {
public:
    explicit SwapChain(Device* device);
    ~SwapChain() override;

    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const RGNDATA* dirtyRegion,
                    DWORD flags) override;
    HRESULT GetFrontBufferData(IDirect3DSurface9* destSurface) override;
    HRESULT GetBackBuffer(UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBufferSurface) override;
    HRESULT GetRasterStatus(D3DRASTER_STATUS* rasterStatus) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* presentationParameters) override;

    // (Re)creates the back buffers for validated parameters.
    void Configure(const D3DPRESENT_PARAMETERS& pp);
    // Reset calls this just before Configure, and only once BuffersReferenced has returned false.
    // Device teardown calls it without that test.
    void ReleaseBuffers();
    // The pointer is borrowed: no reference is added for the caller. With two buffers, indices 0
    // and 1 give a surface and 2 gives null.
    Surface* BackBuffer(UINT index) const { return index < mBackBuffers.size() ? mBackBuffers[index] : nullptr; }
    // Reset asks this after unbinding everything from the device, and fails with
    // D3DERR_INVALIDCALL if the answer is true.
    bool BuffersReferenced();
    const D3DPRESENT_PARAMETERS& Parameters() const { return mParams; }

    // Device::Present gets here only when the device is not lost and no scene is open. There is no
    // dirty-region parameter; the device logs the region it is given and does not pass it on.
    HRESULT PresentFrame(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride);
    HRESULT CopyFrontBuffer(IDirect3DSurface9* destSurface);
    // A reference into the chain, so copy the frame to keep it beyond the chain's life, as
    // LastPresentedFrame does.
    const PresentedFrame& Front() const { return mFront; }

protected:
    void* FindInterface(REFIID riid) override;

private:
    Device* mDevice;
    D3DPRESENT_PARAMETERS mParams{};
    std::vector<Surface*> mBackBuffers;
    PresentedFrame mFront;
};

// The device object. It can outlive the caller's last reference, because resources the caller
// still owns may keep it; in that phase mSwapChain is null, and the methods that need a chain test
// for it. Bound objects sit in mState, each with a hold taken by Rebind. Default-pool totals, loss
// state and the rasterizer pointer are shared by the creation, draw and reset paths.
class Device final : public ComObject<IDirect3DDevice9> {
public:
    // Leaves the device without a swap chain or default state; Initialize has to follow before it
    // is used.
    Device(Direct3D9* factory, UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags);
    ~Device() override;
    // Builds the swap chain and default state for validated parameters.
    HRESULT Initialize(const D3DPRESENT_PARAMETERS& pp);

    // ---- IDirect3DDevice9 ----
    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT EvictManagedResources() override;
    HRESULT GetDirect3D(IDirect3D9** d3d9) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
    HRESULT SetCursorProperties(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9* cursorBitmap) override;
    void SetCursorPosition(int x, int y, DWORD flags) override;
    BOOL ShowCursor(BOOL show) override;
    HRESULT GetSwapChain(UINT swapChain, IDirect3DSwapChain9** swapChainOut) override;
    UINT GetNumberOfSwapChains() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                    const RGNDATA* dirtyRegion) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** backBufferSurface) override;
    HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* rasterStatus) override;
    void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override;
    void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override;

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DVolumeTexture9** volumeTexture, HANDLE* sharedHandle) override;
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** cubeTexture, HANDLE* sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vertexBuffer,
                               HANDLE* sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                               HANDLE* sharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                      HANDLE* sharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* sharedHandle) override;

    HRESULT UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                          IDirect3DSurface9* destinationSurface, const POINT* destPoint) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override;
    HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* destSurface) override;
    HRESULT StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;

    HRESULT SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) override;
    HRESULT GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* newZStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetClipPlane(DWORD index, const float* plane) override;
    HRESULT GetClipPlane(DWORD index, float* plane) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetClipStatus(const D3DCLIPSTATUS9* clipStatus) override;
    HRESULT GetClipStatus(D3DCLIPSTATUS9* clipStatus) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT ValidateDevice(DWORD* numPasses) override;
    HRESULT SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) override;
    HRESULT GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) override;
    HRESULT SetCurrentTexturePalette(UINT paletteNumber) override;
    HRESULT GetCurrentTexturePalette(UINT* paletteNumber) override;
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT GetScissorRect(RECT* rect) override;
    HRESULT SetSoftwareVertexProcessing(BOOL software) override;
    BOOL GetSoftwareVertexProcessing() override;

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                                 UINT numVertices, UINT startIndex, UINT primCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* vertexStreamZeroData,
                            UINT vertexStreamZeroStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                   UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat,
                                   const void* vertexStreamZeroData, UINT vertexStreamZeroStride) override;

    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* vertexElements,
                                    IDirect3DVertexDeclaration9** decl) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
    HRESULT SetVertexShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) override;
    HRESULT GetVertexShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) override;
    HRESULT SetVertexShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) override;
    HRESULT GetVertexShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) override;
    HRESULT SetVertexShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) override;
    HRESULT GetVertexShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) override;
    HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                            UINT stride) override;
    HRESULT GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes,
                            UINT* stride) override;
    HRESULT SetStreamSourceFreq(UINT streamNumber, UINT setting) override;
    HRESULT GetStreamSourceFreq(UINT streamNumber, UINT* setting) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indexData) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** indexData) override;
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
    HRESULT SetPixelShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) override;
    HRESULT GetPixelShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) override;
    HRESULT SetPixelShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) override;
    HRESULT GetPixelShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) override;
    HRESULT SetPixelShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) override;
    HRESULT GetPixelShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) override;
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;

    // ---- For the resources, the rasterizer and the test hooks ----
    const DeviceState& State() const { return mState; }
    // Writes made here bypass the hold counting. An object pointer stored directly must carry its
    // own Hold, because UnbindAll calls Unhold on whatever pointer it finds in a slot.
    DeviceState& MutableState() { return mState; }
    // The device's own copy of the profile, in which caps.DeviceType is the type asked for at
    // creation.
    const AdapterProfile& Adapter() const { return mAdapter; }
    const D3DCAPS9& Caps() const { return mAdapter.caps; }
    // Dereferences without a check, so ask HasSwapChain first. The chain is missing before
    // Initialize and again once the last public reference has gone.
    SwapChain& ImplicitSwapChain() { return *mSwapChain; }
    bool HasSwapChain() const { return mSwapChain != nullptr; }
    // Null when the present parameters did not enable an automatic depth buffer. The pointer is
    // borrowed, and a successful Reset releases that surface, so do not keep it across one.
    Surface* AutoDepthStencil() const { return mAutoDepthStencil; }
    bool IsWindowed() const;
    // A number with no entry gives an empty vector, so test the size before indexing. The
    // reference points into mPalettes, which a successful Reset clears.
    const std::vector<PALETTEENTRY>& Palette(UINT number) const;
    const D3DGAMMARAMP& Gamma() const { return mGamma; }
    HWND FocusWindow() const { return mCreation.hFocusWindow; }
    // A Reset that gets past its first checks sets this to false, even if it then fails.
    bool InScene() const { return mInScene; }

    // Default-pool bookkeeping: every default-pool resource but the implicit
    // swap chain's counts against the texture-memory budget and blocks Reset.
    bool FitsBudget(size_t bytes) const;
    // Only counts; the budget test is a separate FitsBudget call. Each call needs a matching
    // RemoveDefaultPool with the same size, or the leftover object count makes later resets fail.
    void AddDefaultPool(size_t bytes);
    // Pass the size that was given to AddDefaultPool. Both the total and the count stop at zero.
    void RemoveDefaultPool(size_t bytes);
    // Read without finishing draws, so objects kept only by held-back draws still count.
    // GetAvailableTextureMem finishes them first.
    uint64_t DefaultPoolBytes() const { return mDefaultPoolBytes; }
    int DefaultPoolObjects() const { return mDefaultPoolObjects; }
    // Frees nothing. With a budget below what is in use, FitsBudget refuses further allocations
    // and GetAvailableTextureMem reports 0 until enough has been released.
    void SetBudget(uint64_t bytes) { mBudget = bytes; }

    // Puts the device into the lost state for the given number of polls, with negative values
    // taken as 0. No resource is released, so the caller still has to let go of default-pool
    // objects before Reset can succeed.
    void Lose(int lostPolls);
    // True in both Lost and NotReset; a successful Reset is what ends it.
    bool IsLost() const { return mLoss != Loss::None; }

    void SetRasterizer(RasterBackend* rasterizer) {
        // The old back end has to finish its held-back draws while the device still points to it,
        // since FinishDraws reaches only the current one. The new pointer may be null.
        FinishDraws();
        mRasterizer = rasterizer;
    }
    // Draws the back end still holds back (RasterBackend::Finish).
    void FinishDraws() const {
        // The method is const, yet finishing can free objects and so lower the default-pool
        // totals. Callers must read those totals after this call, not before.
        if (mRasterizer) mRasterizer->Finish();
    }
    // fill(top, bottom) over bands of the rows [top, bottom), on the
    // rasterizer's threads when it has them (RasterBackend::ShareRows).
    void ShareRows(LONG top, LONG bottom, UINT rowPixels, const std::function<void(LONG, LONG)>& fill) const;
    // The draws validated since the last Present (user pointers cleared).
    const std::vector<DrawCall>& FrameDraws() const { return mFrameDraws; }
    // Present and Reset empty the list of frame draws but leave this count alone.
    size_t DrawCount() const { return mDrawCount; }

    // Open occlusion queries, for the rasterizer's sample counts.
    void RegisterQuery(Query* query);
    // The list holds plain pointers that AddOcclusionSamples calls through, so a query must be
    // taken out before it is destroyed.
    void UnregisterQuery(Query* query);
    void AddOcclusionSamples(DWORD samples);
    // A counter and not a clock: the first call returns 1, the next 2, so later calls compare
    // greater.
    uint64_t NextTimestamp() { return ++mTimestampCounter; }

protected:
    void* FindInterface(REFIID riid) override;
    // Drops the device's holds on bound objects, the depth buffer and the swap chain. Without
    // this, those objects and the device could keep each other alive.
    void LastPublicReleased() override;

private:
    // Lose moves to Lost, TestCooperativeLevel moves on to NotReset once the polls are used up,
    // and a successful Reset returns to None. A Reset that fails validation goes to NotReset even
    // from None.
    enum class Loss { None, Lost, NotReset };

    // Runs at the end of Initialize and on both outcomes of Reset. The swap chain exists each
    // time; after a failed reset it is still the old one with its old buffers.
    void SetDefaultState();
    // Overwrites mAutoDepthStencil without dropping an earlier hold, so the field must be null on
    // entry. Reset calls ReleaseAutoDepthStencil first for that reason.
    void CreateAutoDepthStencil(const D3DPRESENT_PARAMETERS& pp);
    void ReleaseAutoDepthStencil();
    void UnbindStreamZero();
    void UnbindAll();
    void ResetViewportTo(Surface* target);
    HRESULT CheckDraw(D3DPRIMITIVETYPE type, UINT primitiveCount) const;
    HRESULT SubmitDraw(DrawCall& call);
    HRESULT ValidateStreams(UINT firstVertex, UINT vertexCount) const;
    HRESULT CreateSurfaceCommon(const SurfaceParams& params, IDirect3DSurface9** surface);
    template <class T>
    void Rebind(T*& slot, T* object);

    // Held from constructor to destructor, so the pointer stays valid for the device's whole life.
    Direct3D9* mFactory;
    UINT mAdapterIndex;
    AdapterProfile mAdapter;
    D3DDEVICE_CREATION_PARAMETERS mCreation{};
    // Null until Initialize and again after LastPublicReleased; otherwise it carries one hold.
    SwapChain* mSwapChain = nullptr;
    Surface* mAutoDepthStencil = nullptr;
    // The object pointers in here own a hold each. Change them through Rebind and drop them
    // through UnbindAll.
    DeviceState mState;
    D3DGAMMARAMP mGamma{};
    // Indexed by palette number. Read it through Palette, which copes with numbers past the end.
    std::vector<std::vector<PALETTEENTRY>> mPalettes;
    // Present is refused while this is true.
    bool mInScene = false;
    Loss mLoss = Loss::None;
    // Polls still to be answered with D3DERR_DEVICELOST; read only in the Lost state.
    int mLostPolls = 0;
    // Starts as the adapter's texture memory size and can be replaced by SetBudget.
    uint64_t mBudget = 0;
    uint64_t mDefaultPoolBytes = 0;
    // Kept beside the byte total because Reset is blocked by the number of objects, whatever their
    // size.
    int mDefaultPoolObjects = 0;
    // Not owned, and may be null. It is copied from the default at construction, so the back end
    // must outlive the device or be replaced first.
    RasterBackend* mRasterizer = nullptr;
    // Emptied by a successful Present or Reset, so it keeps growing for as long as neither
    // happens.
    std::vector<DrawCall> mFrameDraws;
    size_t mDrawCount = 0;
    // Not owned; queries add and remove themselves through RegisterQuery and UnregisterQuery.
    std::vector<Query*> mQueries;
    uint64_t mTimestampCounter = 0;
    BOOL mCursorShown = FALSE;
};

// Puts an object, or null, into a binding slot and moves the device's hold from the old object to
// the new one.
template <class T>
void Device::Rebind(T*& slot, T* object) {
    // The new object is held before the old one is let go. When both are the same, a count of 1
    // goes to 2 and back to 1; the other order would pass through 0 and could destroy the object
    // being bound.
    if (object) object->Hold();
    T* old = slot;
    slot = object;
    // Comes last because it may destroy the old object, and by then the slot no longer points to
    // it.
    if (old) old->Unhold();
}

// Textures keep their hold count in the object returned by Core(), so they need their own version
// with the same order of steps. It stays in the header so that it is declared before any use, and
// it needs inline because a full specialization in a header would otherwise be defined once per
// source file.
template <>
inline void Device::Rebind<TextureBase>(TextureBase*& slot, TextureBase* object) {
    if (object) object->Core().Hold();
    TextureBase* old = slot;
    slot = object;
    if (old) old->Core().Unhold();
}

// The device behind an interface pointer our factory made, or null.
Device* AsDevice(IDirect3DDevice9* device);

}  // namespace vxd3d9
