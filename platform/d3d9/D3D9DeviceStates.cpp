// Render, sampler and texture-stage states, transforms, viewport, lights,
// material, clip planes, palettes, and the bindings of textures, streams,
// indices, declarations and shaders.
#include <cstring>

#include "D3D9CallLog.h"
#include "D3D9Device.h"

namespace vxd3d9 {

namespace {

// Lookup table built from the same list that supplies the defaults, so a render state is accepted
// exactly when that list has an entry for it. Adding a state there makes it settable here; its
// number must be below kRenderStateCount.
struct ValidRenderStates {
    bool valid[kRenderStateCount] = {};
    ValidRenderStates() {
        for (const StateDefault& d : RenderStateDefaults()) valid[d.state] = true;
    }
};

// The table is built once, on the first call. The bound is tested before the table is read, so any
// number an application passes can be asked about.
bool IsRenderState(DWORD state) {
    static const ValidRenderStates table;
    return state < kRenderStateCount && table.valid[state];
}

// The stage state numbers have gaps, hence the separate ranges: 1 to 11, 22 to 24, 26 to 28, and
// 32 alone. A number in a gap, such as 25, is refused although the array may have room for it.
bool IsStageState(DWORD type) {
    return (type >= D3DTSS_COLOROP && type <= D3DTSS_TEXCOORDINDEX) ||
           (type >= D3DTSS_BUMPENVLSCALE && type <= D3DTSS_TEXTURETRANSFORMFLAGS) ||
           (type >= D3DTSS_COLORARG0 && type <= D3DTSS_RESULTARG) || type == D3DTSS_CONSTANT;
}

// Sampler states run without gaps from 1 to 13, so one range is enough; 0 is not a state.
bool IsSamplerState(DWORD type) {
    return type >= D3DSAMP_ADDRESSU && type <= D3DSAMP_DMAPOFFSET;
}

// The matrix a transform number names, or null.
D3DMATRIX* TransformSlot(DeviceState& s, DWORD state) {
    if (state == D3DTS_VIEW) return &s.view;
    if (state == D3DTS_PROJECTION) return &s.projection;
    if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) return &s.textureTransforms[state - D3DTS_TEXTURE0];
    // World matrices are numbered from 256, which is D3DTS_WORLD: 256 gives world[0], 259 gives
    // world[3], and 511 is the last.
    if (state >= 256 && state < 256 + kWorldMatrices) return &s.world[state - 256];
    return nullptr;
}

// Row-by-column product a * b. It is built in a local and returned by value, so the caller may
// store the result over one of the operands, as MultiplyTransform does.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

// The light LightEnable creates for an index that was never set: white, directional, shining along
// +z. All fields not named here are zero, ambient and specular included.
D3DLIGHT9 DefaultLight() {
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 0.0f};
    l.Direction = D3DVECTOR{0.0f, 0.0f, 1.0f};
    return l;
}

// Shared by the float and integer constants of both shader kinds. start and count are in registers
// of M values, so count 2 reads 8 values from data. The range is checked before the first write,
// so a refused call changes nothing: with 256 registers, start 254 takes count 2 but not 3.
template <class T, size_t N, size_t M>
HRESULT SetConstants(std::array<std::array<T, M>, N>& table, UINT start, const T* data, UINT count) {
    if (!data || size_t(start) + count > N) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; ++i)
        for (size_t j = 0; j < M; ++j) table[start + i][j] = data[i * M + j];
    return D3D_OK;
}

// Mirror of SetConstants with the same range rule. The caller's array must have room for count * M
// values.
template <class T, size_t N, size_t M>
HRESULT GetConstants(const std::array<std::array<T, M>, N>& table, UINT start, T* data, UINT count) {
    if (!data || size_t(start) + count > N) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; ++i)
        for (size_t j = 0; j < M; ++j) data[i * M + j] = table[start + i][j];
    return D3D_OK;
}

// Here one register is one BOOL, so count is also the number of values read. Any nonzero value is
// stored as TRUE, which means a 5 reads back as 1.
template <size_t N>
HRESULT SetBools(std::array<BOOL, N>& table, UINT start, const BOOL* data, UINT count) {
    if (!data || size_t(start) + count > N) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; ++i) table[start + i] = data[i] ? TRUE : FALSE;
    return D3D_OK;
}

// Values come out as SetBools or the defaults stored them, so they are always TRUE or FALSE.
template <size_t N>
HRESULT GetBools(const std::array<BOOL, N>& table, UINT start, BOOL* data, UINT count) {
    if (!data || size_t(start) + count > N) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; ++i) data[i] = table[start + i];
    return D3D_OK;
}

}  // namespace

int SamplerSlot(DWORD sampler) {
    if (sampler < kPixelSamplers) return int(sampler);
    // The displacement map sampler (256) and the four vertex samplers (257 to 260) are consecutive
    // numbers and follow the 16 pixel samplers: 256 becomes slot 16, 257 slot 17 and 260 slot 20.
    // Numbers 16 to 255 and those above 260 give -1, which callers must test before indexing.
    if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3)
        return int(kPixelSamplers + (sampler - D3DDMAPSAMPLER));
    return -1;
}

// Touches neither viewport nor scissor, since their defaults depend on the render target;
// Device::SetDefaultState sets them through ResetViewportTo. The vertex processing mode is left
// alone too.
void SetDefaultStateValues(DeviceState& s, bool autoDepth) {
    FillDefaultRenderStates(s.renderStates.data(), autoDepth);
    for (auto& sampler : s.samplerStates) FillDefaultSamplerStates(sampler.data());
    // Unlike samplers, stages are filled by number, because Direct3D 9 gives stage 0 other
    // defaults than the later ones and a texture coordinate index equal to the stage.
    for (DWORD stage = 0; stage < kTextureStages; ++stage) FillDefaultStageStates(stage, s.stageStates[stage].data());

    s.view = s.projection = IdentityMatrix();
    s.textureTransforms.fill(IdentityMatrix());
    s.world.fill(IdentityMatrix());
    for (auto& plane : s.clipPlanes) plane.fill(0.0f);
    s.clipStatus = D3DCLIPSTATUS9{};
    s.material = D3DMATERIAL9{};
    // Drops the definitions along with the enable flags, so GetLight and GetLightEnable fail for
    // every index until SetLight or LightEnable creates it again.
    s.lights.clear();
    for (auto& c : s.vsConstantsF) c.fill(0.0f);
    for (auto& c : s.vsConstantsI) c.fill(0);
    s.vsConstantsB.fill(FALSE);
    for (auto& c : s.psConstantsF) c.fill(0.0f);
    for (auto& c : s.psConstantsI) c.fill(0);
    s.psConstantsB.fill(FALSE);
    s.fvf = 0;
    s.currentTexturePalette = 0;
}

// Brings the device to its initial state: values first, then bindings. The back buffer and the
// automatic depth surface are bound after UnbindAll, and the viewport comes last because it takes
// its size from that back buffer.
void Device::SetDefaultState() {
    DeviceState& s = mState;
    SetDefaultStateValues(s, mAutoDepthStencil != nullptr);
    UnbindAll();
    // Without a swap chain there is no first target, and ResetViewportTo then leaves an empty
    // viewport and scissor.
    Surface* back = mSwapChain ? mSwapChain->BackBuffer(0) : nullptr;
    Rebind(s.renderTargets[0], back);
    Rebind(s.depthStencil, mAutoDepthStencil);
    ResetViewportTo(back);
}

// Covers the whole target with the full depth range: a 640 by 480 surface gives viewport 0, 0,
// 640, 480 with depth 0 to 1, and scissor 0, 0, 640, 480. It writes mState directly, so the empty
// size for a null target gets past the checks SetViewport makes.
void Device::ResetViewportTo(Surface* target) {
    UINT w = target ? target->Width() : 0;
    UINT h = target ? target->Height() : 0;
    mState.viewport = D3DVIEWPORT9{0, 0, w, h, 0.0f, 1.0f};
    mState.scissor = RECT{0, 0, LONG(w), LONG(h)};
}

// ---- Render, sampler and stage states ---------------------------------------------------

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    VX_D3D9_CALL("IDirect3DDevice9::SetRenderState", state, value);
    if (!IsRenderState(state)) return c.Return(D3DERR_INVALIDCALL);
    mState.renderStates[state] = value;
    return c.Return(D3D_OK);
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    VX_D3D9_CALL("IDirect3DDevice9::GetRenderState", state, value);
    // The number is checked before the array is indexed, and on failure the caller's value is left
    // as it was.
    if (!IsRenderState(state) || !value) return c.Return(D3DERR_INVALIDCALL);
    *value = mState.renderStates[state];
    return c.Return(D3D_OK);
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    VX_D3D9_CALL("IDirect3DDevice9::GetTextureStageState", stage, type, value);
    if (stage >= kTextureStages || !IsStageState(type) || !value) return c.Return(D3DERR_INVALIDCALL);
    *value = mState.stageStates[stage][type];
    return c.Return(D3D_OK);
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    VX_D3D9_CALL("IDirect3DDevice9::SetTextureStageState", stage, type, value);
    // Both checks guard an array index, the stage the outer one and the type the inner one.
    if (stage >= kTextureStages || !IsStageState(type)) return c.Return(D3DERR_INVALIDCALL);
    mState.stageStates[stage][type] = value;
    return c.Return(D3D_OK);
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    VX_D3D9_CALL("IDirect3DDevice9::GetSamplerState", sampler, type, value);
    int slot = SamplerSlot(sampler);
    // slot is -1 for a number that is no sampler, and is converted to an index only after this
    // test.
    if (slot < 0 || !IsSamplerState(type) || !value) return c.Return(D3DERR_INVALIDCALL);
    *value = mState.samplerStates[size_t(slot)][type];
    return c.Return(D3D_OK);
}

// States are kept by slot, not by the application's number: a state set for vertex sampler 257
// lands in samplerStates[17].
HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    VX_D3D9_CALL("IDirect3DDevice9::SetSamplerState", sampler, type, value);
    int slot = SamplerSlot(sampler);
    if (slot < 0 || !IsSamplerState(type)) return c.Return(D3DERR_INVALIDCALL);
    mState.samplerStates[size_t(slot)][type] = value;
    return c.Return(D3D_OK);
}

// Reports one pass for whatever state is set; the stages and textures are not examined.
HRESULT Device::ValidateDevice(DWORD* numPasses) {
    VX_D3D9_CALL("IDirect3DDevice9::ValidateDevice", numPasses);
    if (!numPasses) return c.Return(D3DERR_INVALIDCALL);
    *numPasses = 1;
    return c.Return(D3D_OK);
}

// ---- Transforms, viewport, clipping ----------------------------------------------------------

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    VX_D3D9_CALL("IDirect3DDevice9::SetTransform", state, matrix);
    // TransformSlot returns a pointer into mState, so the assignment below writes the device's own
    // matrix and no reference to the caller's is kept.
    D3DMATRIX* slot = TransformSlot(mState, state);
    if (!slot || !matrix) return c.Return(D3DERR_INVALIDCALL);
    *slot = *matrix;
    return c.Return(D3D_OK);
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    VX_D3D9_CALL("IDirect3DDevice9::GetTransform", state, matrix);
    // The same lookup as SetTransform, read the other way. An unknown transform number leaves the
    // caller's matrix untouched.
    D3DMATRIX* slot = TransformSlot(mState, state);
    if (!slot || !matrix) return c.Return(D3DERR_INVALIDCALL);
    *matrix = *slot;
    return c.Return(D3D_OK);
}

// The given matrix goes on the left of the current one. Direct3D multiplies row vectors from the
// left, so the given transform is applied first: a scale multiplied onto a stored translation
// scales the model before moving it.
HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    VX_D3D9_CALL("IDirect3DDevice9::MultiplyTransform", state, matrix);
    D3DMATRIX* slot = TransformSlot(mState, state);
    if (!slot || !matrix) return c.Return(D3DERR_INVALIDCALL);
    *slot = Multiply(*matrix, *slot);
    return c.Return(D3D_OK);
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
    VX_D3D9_CALL("IDirect3DDevice9::SetViewport", viewport);
    // The viewport is checked against the first render target, so one must be bound.
    // SetRenderTarget resets the viewport when it changes target 0, hence an application sets the
    // target first and its own viewport afterwards.
    Surface* target = mState.renderTargets[0];
    if (!viewport || !target || viewport->Width == 0 || viewport->Height == 0) return c.Return(D3DERR_INVALIDCALL);
    // Added in 64 bits so that a huge X or Y cannot wrap. On a target 640 wide, X 600 with Width
    // 40 just fits and Width 41 is refused.
    if (uint64_t(viewport->X) + viewport->Width > target->Width() ||
        uint64_t(viewport->Y) + viewport->Height > target->Height())
        return c.Return(D3DERR_INVALIDCALL);
    // Written as the negation of what is allowed, so a NaN depth, for which every comparison is
    // false, is refused too. MinZ equal to MaxZ is allowed.
    if (!(viewport->MinZ >= 0.0f && viewport->MaxZ <= 1.0f && viewport->MinZ <= viewport->MaxZ))
        return c.Return(D3DERR_INVALIDCALL);
    mState.viewport = *viewport;
    return c.Return(D3D_OK);
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
    VX_D3D9_CALL("IDirect3DDevice9::GetViewport", viewport);
    if (!viewport) return c.Return(D3DERR_INVALIDCALL);
    *viewport = mState.viewport;
    return c.Return(D3D_OK);
}

HRESULT Device::SetScissorRect(const RECT* rect) {
    VX_D3D9_CALL("IDirect3DDevice9::SetScissorRect", rect);
    // Only an inverted rectangle is refused; an empty one, with left equal to right, is accepted.
    // Unlike a viewport, the rectangle is not compared with the render target and can be set while
    // none is bound.
    if (!rect || rect->left > rect->right || rect->top > rect->bottom) return c.Return(D3DERR_INVALIDCALL);
    mState.scissor = *rect;
    return c.Return(D3D_OK);
}

HRESULT Device::GetScissorRect(RECT* rect) {
    VX_D3D9_CALL("IDirect3DDevice9::GetScissorRect", rect);
    if (!rect) return c.Return(D3DERR_INVALIDCALL);
    *rect = mState.scissor;
    return c.Return(D3D_OK);
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane) {
    VX_D3D9_CALL("IDirect3DDevice9::SetClipPlane", index, plane);
    // Two limits apply and the smaller one counts: kMaxClipPlanes bounds the array, the adapter's
    // caps bound what the device offers.
    if (index >= kMaxClipPlanes || index >= mAdapter.caps.MaxUserClipPlanes || !plane)
        return c.Return(D3DERR_INVALIDCALL);
    // The four coefficients are stored as given, without normalising the plane.
    for (int i = 0; i < 4; ++i) mState.clipPlanes[index][size_t(i)] = plane[i];
    return c.Return(D3D_OK);
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
    VX_D3D9_CALL("IDirect3DDevice9::GetClipPlane", index, plane);
    // The same limits as SetClipPlane. A plane that was never set reads as four zeros.
    if (index >= kMaxClipPlanes || index >= mAdapter.caps.MaxUserClipPlanes || !plane)
        return c.Return(D3DERR_INVALIDCALL);
    for (int i = 0; i < 4; ++i) plane[i] = mState.clipPlanes[index][size_t(i)];
    return c.Return(D3D_OK);
}

// The status is only kept for GetClipStatus to return; no draw in this class updates it.
HRESULT Device::SetClipStatus(const D3DCLIPSTATUS9* clipStatus) {
    VX_D3D9_CALL("IDirect3DDevice9::SetClipStatus", clipStatus);
    if (!clipStatus) return c.Return(D3DERR_INVALIDCALL);
    mState.clipStatus = *clipStatus;
    return c.Return(D3D_OK);
}

HRESULT Device::GetClipStatus(D3DCLIPSTATUS9* clipStatus) {
    VX_D3D9_CALL("IDirect3DDevice9::GetClipStatus", clipStatus);
    if (!clipStatus) return c.Return(D3DERR_INVALIDCALL);
    *clipStatus = mState.clipStatus;
    return c.Return(D3D_OK);
}

// ---- Material and lights ----------------------------------------------------------------------

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
    VX_D3D9_CALL("IDirect3DDevice9::SetMaterial", material);
    // The material is copied, so the caller's structure may change or go away afterwards.
    if (!material) return c.Return(D3DERR_INVALIDCALL);
    mState.material = *material;
    return c.Return(D3D_OK);
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
    VX_D3D9_CALL("IDirect3DDevice9::GetMaterial", material);
    if (!material) return c.Return(D3DERR_INVALIDCALL);
    *material = mState.material;
    return c.Return(D3D_OK);
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
    VX_D3D9_CALL("IDirect3DDevice9::SetLight", index, light);
    // Only the light's type is checked, against the range point, spot, directional.
    if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return c.Return(D3DERR_INVALIDCALL);
    // Creates the slot when the index is new, switched off. For an existing light only the
    // definition is replaced and its enabled flag stays. The lights are a map, so any index is
    // valid and a large one costs a single entry.
    mState.lights[index].light = *light;
    return c.Return(D3D_OK);
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
    VX_D3D9_CALL("IDirect3DDevice9::GetLight", index, light);
    auto it = mState.lights.find(index);
    // A light exists once SetLight or LightEnable has named its index; asking for any other is an
    // error rather than a default light.
    if (!light || it == mState.lights.end()) return c.Return(D3DERR_INVALIDCALL);
    *light = it->second.light;
    return c.Return(D3D_OK);
}

// Switches a light on or off, creating it first if need be. Even switching off an undefined light
// defines it, after which GetLight succeeds for that index.
HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    VX_D3D9_CALL("IDirect3DDevice9::LightEnable", index, enable);
    auto it = mState.lights.find(index);
    if (it == mState.lights.end())
        it = mState.lights.emplace(index, LightSlot{DefaultLight(), false}).first;  // as Direct3D 9 does
    if (enable) {
        size_t active = 0;
        // Counts the other enabled lights only, so switching on a light that is already on cannot
        // fail. With a limit of 8 and 8 lights on, enabling one of them again counts 7 and passes,
        // while a ninth counts 8 and is refused.
        for (const auto& entry : mState.lights) active += entry.second.enabled && entry.first != index;
        if (active >= mAdapter.caps.MaxActiveLights) return c.Return(D3DERR_INVALIDCALL);
    }
    // Any nonzero BOOL counts as on; GetLightEnable gives it back as TRUE.
    it->second.enabled = enable != FALSE;
    return c.Return(D3D_OK);
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
    VX_D3D9_CALL("IDirect3DDevice9::GetLightEnable", index, enable);
    auto it = mState.lights.find(index);
    if (!enable || it == mState.lights.end()) return c.Return(D3DERR_INVALIDCALL);
    *enable = it->second.enabled ? TRUE : FALSE;
    return c.Return(D3D_OK);
}

// ---- Palettes and vertex processing -------------------------------------------------------------

HRESULT Device::SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) {
    VX_D3D9_CALL("IDirect3DDevice9::SetPaletteEntries", paletteNumber, entries);
    if (!entries || paletteNumber >= 0x10000) return c.Return(D3DERR_INVALIDCALL);
    // Palettes are stored by number and the list grows on demand. Setting number 5 first makes six
    // entries, of which 0 to 4 stay empty, meaning not set. The limit above bounds the growth to
    // 65536 palettes.
    if (mPalettes.size() <= paletteNumber) mPalettes.resize(size_t(paletteNumber) + 1);
    // A palette is always replaced as a whole, so the caller must supply 256 entries.
    mPalettes[paletteNumber].assign(entries, entries + 256);
    return c.Return(D3D_OK);
}

HRESULT Device::GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) {
    VX_D3D9_CALL("IDirect3DDevice9::GetPaletteEntries", paletteNumber, entries);
    const std::vector<PALETTEENTRY>& p = Palette(paletteNumber);
    // An empty palette is one that was never set. One that is set holds exactly 256 entries,
    // because SetPaletteEntries stores nothing else, and the copy below relies on that.
    if (!entries || p.empty()) return c.Return(D3DERR_INVALIDCALL);
    std::memcpy(entries, p.data(), 256 * sizeof(PALETTEENTRY));
    return c.Return(D3D_OK);
}

HRESULT Device::SetCurrentTexturePalette(UINT paletteNumber) {
    VX_D3D9_CALL("IDirect3DDevice9::SetCurrentTexturePalette", paletteNumber);
    // A palette must be filled before it can be made current. Its number is what is stored, so
    // later changes to its entries need no new call here.
    if (Palette(paletteNumber).empty()) return c.Return(D3DERR_INVALIDCALL);
    mState.currentTexturePalette = paletteNumber;
    return c.Return(D3D_OK);
}

HRESULT Device::GetCurrentTexturePalette(UINT* paletteNumber) {
    VX_D3D9_CALL("IDirect3DDevice9::GetCurrentTexturePalette", paletteNumber);
    if (!paletteNumber) return c.Return(D3DERR_INVALIDCALL);
    *paletteNumber = mState.currentTexturePalette;
    return c.Return(D3D_OK);
}

HRESULT Device::SetSoftwareVertexProcessing(BOOL software) {
    VX_D3D9_CALL("IDirect3DDevice9::SetSoftwareVertexProcessing", software);
    // Only a mixed device switches; the others keep their one kind.
    DWORD flags = mCreation.BehaviorFlags;
    // A software device accepts TRUE and a hardware device FALSE, as each just confirms its mode;
    // the opposite request fails. A mixed device accepts both.
    bool allowed = (flags & D3DCREATE_MIXED_VERTEXPROCESSING) ||
                   (software && (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING)) ||
                   (!software && (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING));
    if (!allowed) return c.Return(D3DERR_INVALIDCALL);
    mState.softwareVertexProcessing = software ? TRUE : FALSE;
    return c.Return(D3D_OK);
}

BOOL Device::GetSoftwareVertexProcessing() {
    // Makes the log entry directly, as the result is a BOOL and not an HRESULT to pass through
    // Return.
    Call c("IDirect3DDevice9::GetSoftwareVertexProcessing");
    return mState.softwareVertexProcessing;
}

// ---- Render targets --------------------------------------------------------------------------

HRESULT Device::SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) {
    VX_D3D9_CALL("IDirect3DDevice9::SetRenderTarget", renderTargetIndex, renderTarget);
    Surface* s = AsSurface(renderTarget);
    // Bounded by the array size and by what the adapter's caps report.
    if (renderTargetIndex >= kMaxRenderTargets || renderTargetIndex >= mAdapter.caps.NumSimultaneousRTs)
        return c.Return(D3DERR_INVALIDCALL);
    // AsSurface yields null for a pointer it does not recognise, so a non-null argument with a
    // null s is a foreign object. The surface must also belong to this device and be usable as a
    // render target.
    if (renderTarget && (!s || s->OwnerDevice() != this || !s->IsRenderTarget())) return c.Return(D3DERR_INVALIDCALL);
    // Target 0 can never be unbound by the application; the others can, by passing null. This also
    // means ResetViewportTo below has a surface to take its size from.
    if (renderTargetIndex == 0 && !s) return c.Return(D3DERR_INVALIDCALL);
    Rebind(mState.renderTargets[renderTargetIndex], s);
    // A new first target brings a viewport and scissor covering it.
    if (renderTargetIndex == 0) ResetViewportTo(s);
    return c.Return(D3D_OK);
}

HRESULT Device::GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) {
    // Cleared before any check, so the caller holds null and not an old pointer on every failure
    // path.
    if (renderTarget) *renderTarget = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::GetRenderTarget", renderTargetIndex, renderTarget);
    if (!renderTarget || renderTargetIndex >= kMaxRenderTargets) return c.Return(D3DERR_INVALIDCALL);
    Surface* s = mState.renderTargets[renderTargetIndex];
    // An empty slot is D3DERR_NOTFOUND here, whereas GetTexture and GetIndices report success with
    // null for nothing bound.
    if (!s) return c.Return(D3DERR_NOTFOUND);
    // The caller receives a reference of its own and must release it, apart from the one the
    // device holds.
    s->AddRef();
    *renderTarget = s;
    return c.Return(D3D_OK);
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* newZStencil) {
    VX_D3D9_CALL("IDirect3DDevice9::SetDepthStencilSurface", newZStencil);
    Surface* s = AsSurface(newZStencil);
    // Null is accepted and unbinds the depth surface. Anything else must be a depth-stencil
    // surface of this device.
    if (newZStencil && (!s || s->OwnerDevice() != this || !s->IsDepthStencil())) return c.Return(D3DERR_INVALIDCALL);
    Rebind(mState.depthStencil, s);
    return c.Return(D3D_OK);
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) {
    if (zStencilSurface) *zStencilSurface = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::GetDepthStencilSurface", zStencilSurface);
    if (!zStencilSurface) return c.Return(D3DERR_INVALIDCALL);
    // Having no depth surface is a normal state, told apart from a bad argument by its own error
    // code.
    if (!mState.depthStencil) return c.Return(D3DERR_NOTFOUND);
    mState.depthStencil->AddRef();
    *zStencilSurface = mState.depthStencil;
    return c.Return(D3D_OK);
}

// ---- Textures, streams, indices ---------------------------------------------------------------------

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
    if (texture) *texture = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::GetTexture", stage, texture);
    int slot = SamplerSlot(stage);
    if (slot < 0 || !texture) return c.Return(D3DERR_INVALIDCALL);
    TextureBase* t = mState.textures[size_t(slot)];
    // An empty slot is not an error: the caller gets D3D_OK and null.
    if (t) {
        t->BaseInterface()->AddRef();
        *texture = t->BaseInterface();
    }
    return c.Return(D3D_OK);
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    VX_D3D9_CALL("IDirect3DDevice9::SetTexture", stage, texture);
    int slot = SamplerSlot(stage);
    TextureBase* t = AsTexture(texture);
    // Null unbinds. A texture must come from this device, and one in the scratch pool is refused,
    // since Direct3D 9 lets such resources be created and locked but not bound.
    if (slot < 0 || (texture && (!t || t->TextureDevice() != this || t->Params().pool == D3DPOOL_SCRATCH)))
        return c.Return(D3DERR_INVALIDCALL);
    Rebind<TextureBase>(mState.textures[size_t(slot)], t);
    return c.Return(D3D_OK);
}

HRESULT Device::SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                                UINT stride) {
    VX_D3D9_CALL("IDirect3DDevice9::SetStreamSource", streamNumber, streamData, offsetInBytes, stride);
    VertexBuffer* vb = streamData ? dynamic_cast<VertexBuffer*>(streamData) : nullptr;
    if (streamNumber >= kMaxStreams || streamNumber >= mAdapter.caps.MaxStreams) return c.Return(D3DERR_INVALIDCALL);
    // The cast gives null for an object that is not one of this library's vertex buffers. All
    // checks come before Rebind, so a refused call leaves the old binding whole.
    if (streamData && (!vb || vb->OwnerDevice() != this)) return c.Return(D3DERR_INVALIDCALL);
    // Offsets must be multiples of 4: 8 is accepted, 6 is not. Whether the buffer is long enough
    // is left to ValidateStreams, which knows the layout and the vertex count at draw time.
    if (offsetInBytes % 4 != 0 || stride > mAdapter.caps.MaxStreamStride) return c.Return(D3DERR_INVALIDCALL);
    StreamBinding& s = mState.streams[streamNumber];
    Rebind(s.buffer, vb);
    // Unbinding keeps the offset and stride that GetStreamSource reports,
    // as drivers do.
    if (vb) {
        s.offset = offsetInBytes;
        s.stride = stride;
    }
    return c.Return(D3D_OK);
}

HRESULT Device::GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes,
                                UINT* stride) {
    if (streamData) *streamData = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::GetStreamSource", streamNumber, streamData, offsetInBytes, stride);
    if (streamNumber >= kMaxStreams || !streamData || !offsetInBytes || !stride) return c.Return(D3DERR_INVALIDCALL);
    const StreamBinding& s = mState.streams[streamNumber];
    // An unbound stream succeeds with a null buffer, and offset and stride are still written.
    if (s.buffer) {
        s.buffer->AddRef();
        *streamData = s.buffer;
    }
    *offsetInBytes = s.offset;
    *stride = s.stride;
    return c.Return(D3D_OK);
}

HRESULT Device::SetStreamSourceFreq(UINT streamNumber, UINT setting) {
    VX_D3D9_CALL("IDirect3DDevice9::SetStreamSourceFreq", streamNumber, setting);
    const UINT kinds = D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA;
    // The setting is a count in the low bits plus at most one of two flags. A count of 0 is
    // refused, and so are both flags together. INDEXEDDATA with 100 asks for 100 instances;
    // INSTANCEDATA with 1 advances a stream once per instance, which stream 0 may not do.
    if (streamNumber >= kMaxStreams || (setting & ~kinds) == 0 || (setting & kinds) == kinds ||
        (streamNumber == 0 && (setting & D3DSTREAMSOURCE_INSTANCEDATA)))
        return c.Return(D3DERR_INVALIDCALL);
    mState.streams[streamNumber].frequency = setting;
    return c.Return(D3D_OK);
}

HRESULT Device::GetStreamSourceFreq(UINT streamNumber, UINT* setting) {
    VX_D3D9_CALL("IDirect3DDevice9::GetStreamSourceFreq", streamNumber, setting);
    // A stream that was never set reports 1, the initial frequency in StreamBinding.
    if (streamNumber >= kMaxStreams || !setting) return c.Return(D3DERR_INVALIDCALL);
    *setting = mState.streams[streamNumber].frequency;
    return c.Return(D3D_OK);
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indexData) {
    VX_D3D9_CALL("IDirect3DDevice9::SetIndices", indexData);
    IndexBuffer* ib = indexData ? dynamic_cast<IndexBuffer*>(indexData) : nullptr;
    // The same ownership rule as for vertex buffers. Null unbinds, after which
    // DrawIndexedPrimitive fails for a draw that has primitives.
    if (indexData && (!ib || ib->OwnerDevice() != this)) return c.Return(D3DERR_INVALIDCALL);
    Rebind(mState.indices, ib);
    return c.Return(D3D_OK);
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indexData) {
    if (indexData) *indexData = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::GetIndices", indexData);
    if (!indexData) return c.Return(D3DERR_INVALIDCALL);
    // Nothing bound is reported as success with null.
    if (mState.indices) {
        mState.indices->AddRef();
        *indexData = mState.indices;
    }
    return c.Return(D3D_OK);
}

// ---- Declarations and shaders ------------------------------------------------------------------------

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* decl) {
    VX_D3D9_CALL("IDirect3DDevice9::SetVertexDeclaration", decl);
    VertexDeclaration* d = decl ? dynamic_cast<VertexDeclaration*>(decl) : nullptr;
    if (decl && (!d || d->OwnerDevice() != this)) return c.Return(D3DERR_INVALIDCALL);
    Rebind(mState.declaration, d);
    // Keeps the declaration and the FVF from being in force together. It holds for null as well:
    // SetVertexDeclaration(null) leaves no layout at all, and CheckDraw then refuses draws until
    // one is set.
    mState.fvf = 0;
    return c.Return(D3D_OK);
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** decl) {
    if (decl) *decl = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::GetVertexDeclaration", decl);
    if (!decl) return c.Return(D3DERR_INVALIDCALL);
    // Null with D3D_OK while an FVF describes the vertices, or while no layout is set.
    if (mState.declaration) {
        mState.declaration->AddRef();
        *decl = mState.declaration;
    }
    return c.Return(D3D_OK);
}

HRESULT Device::SetFVF(DWORD fvf) {
    VX_D3D9_CALL("IDirect3DDevice9::SetFVF", fvf);
    // An FVF replaces the declaration, as the declaration replaces the FVF.
    if (fvf != 0) Rebind(mState.declaration, static_cast<VertexDeclaration*>(nullptr));
    mState.fvf = fvf;
    return c.Return(D3D_OK);
}

HRESULT Device::GetFVF(DWORD* fvf) {
    VX_D3D9_CALL("IDirect3DDevice9::GetFVF", fvf);
    if (!fvf) return c.Return(D3DERR_INVALIDCALL);
    *fvf = mState.fvf;
    return c.Return(D3D_OK);
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
    VX_D3D9_CALL("IDirect3DDevice9::SetVertexShader", shader);
    VertexShader* s = shader ? dynamic_cast<VertexShader*>(shader) : nullptr;
    // Null is valid and selects the fixed-function vertex pipeline. The constants are held apart
    // from the shader, so they survive a change of shader.
    if (shader && (!s || s->OwnerDevice() != this)) return c.Return(D3DERR_INVALIDCALL);
    Rebind(mState.vertexShader, s);
    return c.Return(D3D_OK);
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader) {
    if (shader) *shader = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::GetVertexShader", shader);
    if (!shader) return c.Return(D3DERR_INVALIDCALL);
    // With no shader bound the caller gets null and D3D_OK.
    if (mState.vertexShader) {
        mState.vertexShader->AddRef();
        *shader = mState.vertexShader;
    }
    return c.Return(D3D_OK);
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
    VX_D3D9_CALL("IDirect3DDevice9::SetPixelShader", shader);
    PixelShader* s = shader ? dynamic_cast<PixelShader*>(shader) : nullptr;
    // Follows SetVertexShader: null selects the fixed-function texture stages, and a shader of
    // another device is refused.
    if (shader && (!s || s->OwnerDevice() != this)) return c.Return(D3DERR_INVALIDCALL);
    Rebind(mState.pixelShader, s);
    return c.Return(D3D_OK);
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) {
    if (shader) *shader = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::GetPixelShader", shader);
    if (!shader) return c.Return(D3DERR_INVALIDCALL);
    // As with the vertex shader, null with success means none is bound.
    if (mState.pixelShader) {
        mState.pixelShader->AddRef();
        *shader = mState.pixelShader;
    }
    return c.Return(D3D_OK);
}

// Registers 0 to 255, four floats each. The range check and the copy are in SetConstants, and its
// result is what the application gets.
HRESULT Device::SetVertexShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) {
    VX_D3D9_CALL("IDirect3DDevice9::SetVertexShaderConstantF", startRegister, constantData, vector4fCount);
    return c.Return(SetConstants(mState.vsConstantsF, startRegister, constantData, vector4fCount));
}

HRESULT Device::GetVertexShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) {
    VX_D3D9_CALL("IDirect3DDevice9::GetVertexShaderConstantF", startRegister, constantData, vector4fCount);
    return c.Return(GetConstants(mState.vsConstantsF, startRegister, constantData, vector4fCount));
}

// Only 16 integer registers exist: start 14 with count 2 reaches the last one, and count 3 is
// refused.
HRESULT Device::SetVertexShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) {
    VX_D3D9_CALL("IDirect3DDevice9::SetVertexShaderConstantI", startRegister, constantData, vector4iCount);
    return c.Return(SetConstants(mState.vsConstantsI, startRegister, constantData, vector4iCount));
}

HRESULT Device::GetVertexShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) {
    VX_D3D9_CALL("IDirect3DDevice9::GetVertexShaderConstantI", startRegister, constantData, vector4iCount);
    return c.Return(GetConstants(mState.vsConstantsI, startRegister, constantData, vector4iCount));
}

// Counts single BOOLs, not groups of four as the float and integer calls do.
HRESULT Device::SetVertexShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) {
    VX_D3D9_CALL("IDirect3DDevice9::SetVertexShaderConstantB", startRegister, constantData, boolCount);
    return c.Return(SetBools(mState.vsConstantsB, startRegister, constantData, boolCount));
}

HRESULT Device::GetVertexShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) {
    VX_D3D9_CALL("IDirect3DDevice9::GetVertexShaderConstantB", startRegister, constantData, boolCount);
    return c.Return(GetBools(mState.vsConstantsB, startRegister, constantData, boolCount));
}

// Pixel shaders have 224 float registers against 256 for vertex shaders, so register 223 is the
// last here. The two tables are separate, and setting one leaves the other alone.
HRESULT Device::SetPixelShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) {
    VX_D3D9_CALL("IDirect3DDevice9::SetPixelShaderConstantF", startRegister, constantData, vector4fCount);
    return c.Return(SetConstants(mState.psConstantsF, startRegister, constantData, vector4fCount));
}

HRESULT Device::GetPixelShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) {
    VX_D3D9_CALL("IDirect3DDevice9::GetPixelShaderConstantF", startRegister, constantData, vector4fCount);
    return c.Return(GetConstants(mState.psConstantsF, startRegister, constantData, vector4fCount));
}

// Uses its own table of 16 registers, under the same rules as the vertex shader's integers.
HRESULT Device::SetPixelShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) {
    VX_D3D9_CALL("IDirect3DDevice9::SetPixelShaderConstantI", startRegister, constantData, vector4iCount);
    return c.Return(SetConstants(mState.psConstantsI, startRegister, constantData, vector4iCount));
}

HRESULT Device::GetPixelShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) {
    VX_D3D9_CALL("IDirect3DDevice9::GetPixelShaderConstantI", startRegister, constantData, vector4iCount);
    return c.Return(GetConstants(mState.psConstantsI, startRegister, constantData, vector4iCount));
}

// Values are normalised to TRUE or FALSE by SetBools, as for vertex shaders.
HRESULT Device::SetPixelShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) {
    VX_D3D9_CALL("IDirect3DDevice9::SetPixelShaderConstantB", startRegister, constantData, boolCount);
    return c.Return(SetBools(mState.psConstantsB, startRegister, constantData, boolCount));
}

// Reads back up to 16 values; a range running past the last register fails without writing any.
HRESULT Device::GetPixelShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) {
    VX_D3D9_CALL("IDirect3DDevice9::GetPixelShaderConstantB", startRegister, constantData, boolCount);
    return c.Return(GetBools(mState.psConstantsB, startRegister, constantData, boolCount));
}

}  // namespace vxd3d9
