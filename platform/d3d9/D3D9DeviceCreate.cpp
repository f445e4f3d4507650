// Creation of resources, declarations, shaders and queries, with the checks
// Direct3D 9 makes and the default-pool budget.
#include "D3D9CallLog.h"
#include "D3D9Device.h"
#include "D3D9Formats.h"

namespace vxd3d9 {

namespace {

// The pools are numbered from D3DPOOL_DEFAULT at 0 to D3DPOOL_SCRATCH at 3, so one upper bound
// covers them.
bool ValidPool(D3DPOOL pool) {
    return pool <= D3DPOOL_SCRATCH;
}

// Formats a scratch or system-memory resource may have without the device
// being able to use them: anything with pixels.
bool HasPixels(D3DFORMAT format) {
    // A format missing from the table has no entry and counts as having no pixels.
    const FormatInfo* info = FindFormat(format);
    return info && info->kind != FormatKind::Depth && info->kind != FormatKind::Index &&
           info->kind != FormatKind::Other;
}

// Adds up the memory of a whole mip chain for the budget check. A 4 by 4 texture at 4 bytes a
// pixel with 3 levels takes 64 + 16 + 4 = 84 bytes, and six cube faces take 504. Depth shrinks
// with the level as well, so flat textures pass a depth of 1.
size_t ChainBytes(D3DFORMAT format, UINT width, UINT height, UINT depth, UINT levels, UINT faces) {
    size_t bytes = 0;
    for (UINT level = 0; level < levels; ++level)
        bytes += SurfaceBytes(format, LevelSize(width, level), LevelSize(height, level)) * LevelSize(depth, level);
    return bytes * faces;
}

// Checks usage, pool and levels shared by the three texture kinds; fills the
// final level count.
HRESULT CheckTextureRequest(DWORD usage, D3DPOOL pool, UINT largestLevels, UINT& levels) {
    const DWORD known = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP |
                        D3DUSAGE_SOFTWAREPROCESSING;
    // Any usage bit outside the known set fails the call instead of being ignored.
    if (!ValidPool(pool) || (usage & ~known)) return D3DERR_INVALIDCALL;
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    // Dynamic textures can be neither managed nor render targets.
    if ((usage & D3DUSAGE_DYNAMIC) && (pool == D3DPOOL_MANAGED || (usage & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    if (usage & D3DUSAGE_AUTOGENMIPMAP) {
        // The chain is never generated here: such textures have one level.
        if (levels > 1 || pool == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
        // The caller may ask for 0 or 1 levels here, and both become 1. Returning early keeps 0
        // from being expanded to the full chain below.
        levels = 1;
        return D3D_OK;
    }
    // Zero asks for the full chain. The count is written back through the reference, so the
    // caller's budget check and texture parameters use the final number.
    if (levels == 0) levels = largestLevels;
    if (levels > largestLevels) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// T is named at each call so that the new object converts to its interface pointer before it is
// stored. No reference is added here: the caller of the Create method receives the one the object
// starts with.
template <class T>
void HandOut(T* object, T** out) {
    *out = object;
}

}  // namespace

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE* sharedHandle) {
    // The out pointer is cleared before any check, so each failing path below leaves the caller
    // with null rather than a stale pointer. The other Create methods do the same.
    if (texture) *texture = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::CreateTexture", width, height, levels, usage, format, pool, texture, sharedHandle);
    if (!texture || sharedHandle || width == 0 || height == 0 || width > Caps().MaxTextureWidth ||
        height > Caps().MaxTextureHeight)
        return c.Return(D3DERR_INVALIDCALL);
    // This may change levels, so it has to run before ChainBytes and TextureParams read it.
    HRESULT hr = CheckTextureRequest(usage, pool, FullChainLevels(width, height), levels);
    if (FAILED(hr)) return c.Return(hr);
    // Scratch textures are never used by the device, so any format with pixels will do. Other
    // pools need a format from the adapter's texture list, and a render target must be in the
    // render target texture list too. Depth-stencil textures are refused whatever their format.
    bool formatOk =
        pool == D3DPOOL_SCRATCH ? HasPixels(format)
        : (usage & D3DUSAGE_DEPTHSTENCIL)
            ? false
            : ProfileHasFormat(mAdapter.textureFormats, format) &&
                  (!(usage & D3DUSAGE_RENDERTARGET) || ProfileHasFormat(mAdapter.renderTargetTextureFormats, format));
    if (!formatOk) return c.Return(D3DERR_INVALIDCALL);
    // Only default-pool resources count against the video memory budget; the other pools skip this
    // check. It runs before the object is built, so a refusal leaves nothing to release.
    if (pool == D3DPOOL_DEFAULT && !FitsBudget(ChainBytes(format, width, height, 1, levels, 1)))
        return c.Return(D3DERR_OUTOFVIDEOMEMORY);
    TextureParams p{format, pool, usage, width, height, 1, levels};
    HandOut<IDirect3DTexture9>(new Texture(this, p), texture);
    // D3DOK_NOAUTOGEN is a success code: the texture exists and is usable, but its mip levels will
    // not be generated. Callers must test with SUCCEEDED or FAILED rather than compare with
    // D3D_OK.
    return c.Return((usage & D3DUSAGE_AUTOGENMIPMAP) ? D3DOK_NOAUTOGEN : D3D_OK);
}

HRESULT Device::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** cubeTexture, HANDLE* sharedHandle) {
    if (cubeTexture) *cubeTexture = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::CreateCubeTexture", edgeLength, levels, usage, format, pool, cubeTexture,
                 sharedHandle);
    // A cube has a single edge length, checked against the texture width limit alone, and the
    // adapter must report cube map support.
    if (!cubeTexture || sharedHandle || edgeLength == 0 || edgeLength > Caps().MaxTextureWidth ||
        !(Caps().TextureCaps & D3DPTEXTURECAPS_CUBEMAP))
        return c.Return(D3DERR_INVALIDCALL);
    HRESULT hr = CheckTextureRequest(usage, pool, FullChainLevels(edgeLength, edgeLength), levels);
    if (FAILED(hr)) return c.Return(hr);
    // Same rule as for flat textures, with the adapter's cube list in place of the texture list.
    // Render targets are still looked up in the shared render target texture list.
    bool formatOk =
        pool == D3DPOOL_SCRATCH ? HasPixels(format)
        : (usage & D3DUSAGE_DEPTHSTENCIL)
            ? false
            : ProfileHasFormat(mAdapter.cubeTextureFormats, format) &&
                  (!(usage & D3DUSAGE_RENDERTARGET) || ProfileHasFormat(mAdapter.renderTargetTextureFormats, format));
    if (!formatOk) return c.Return(D3DERR_INVALIDCALL);
    // The last argument counts the six faces, each of which has its own full set of levels.
    if (pool == D3DPOOL_DEFAULT && !FitsBudget(ChainBytes(format, edgeLength, edgeLength, 1, levels, 6)))
        return c.Return(D3DERR_OUTOFVIDEOMEMORY);
    TextureParams p{format, pool, usage, edgeLength, edgeLength, 1, levels};
    HandOut<IDirect3DCubeTexture9>(new CubeTexture(this, p), cubeTexture);
    return c.Return((usage & D3DUSAGE_AUTOGENMIPMAP) ? D3DOK_NOAUTOGEN : D3D_OK);
}

HRESULT Device::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                    D3DPOOL pool, IDirect3DVolumeTexture9** volumeTexture, HANDLE* sharedHandle) {
    if (volumeTexture) *volumeTexture = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::CreateVolumeTexture", width, height, depth, levels, usage, format, pool,
                 volumeTexture, sharedHandle);
    const UINT extent = Caps().MaxVolumeExtent;
    if (!volumeTexture || sharedHandle || width == 0 || height == 0 || depth == 0 || width > extent ||
        height > extent || depth > extent || !(Caps().TextureCaps & D3DPTEXTURECAPS_VOLUMEMAP))
        return c.Return(D3DERR_INVALIDCALL);
    // CheckTextureRequest would let these usages through in the default pool, so they are refused
    // here first. With no automatic mipmaps possible, success is plain D3D_OK.
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_AUTOGENMIPMAP))
        return c.Return(D3DERR_INVALIDCALL);
    // Depth counts towards the longest possible chain, so a volume deeper than it is wide can have
    // more levels than its width and height alone would give.
    HRESULT hr = CheckTextureRequest(usage, pool, FullChainLevels(width, height, depth), levels);
    if (FAILED(hr)) return c.Return(hr);
    bool formatOk =
        pool == D3DPOOL_SCRATCH ? HasPixels(format) : ProfileHasFormat(mAdapter.volumeTextureFormats, format);
    if (!formatOk) return c.Return(D3DERR_INVALIDCALL);
    // Each level's slices are counted: a 4 by 4 by 4 volume at 4 bytes a pixel with 3 levels takes
    // 256 + 32 + 4 = 292 bytes.
    if (pool == D3DPOOL_DEFAULT && !FitsBudget(ChainBytes(format, width, height, depth, levels, 1)))
        return c.Return(D3DERR_OUTOFVIDEOMEMORY);
    TextureParams p{format, pool, usage, width, height, depth, levels};
    HandOut<IDirect3DVolumeTexture9>(new VolumeTexture(this, p), volumeTexture);
    return c.Return(D3D_OK);
}

namespace {

// Holds the rules that vertex and index buffers share. Unlike textures, buffers cannot live in the
// scratch pool, and an empty buffer is refused. Dynamic buffers cannot be managed.
HRESULT CheckBufferRequest(UINT length, DWORD usage, D3DPOOL pool) {
    const DWORD known = D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_DONOTCLIP | D3DUSAGE_POINTS |
                        D3DUSAGE_RTPATCHES | D3DUSAGE_NPATCHES | D3DUSAGE_DYNAMIC;
    if (length == 0 || (usage & ~known) || !ValidPool(pool) || pool == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

}  // namespace

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** vertexBuffer, HANDLE* sharedHandle) {
    if (vertexBuffer) *vertexBuffer = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::CreateVertexBuffer", length, usage, fvf, pool, vertexBuffer, sharedHandle);
    if (!vertexBuffer || sharedHandle) return c.Return(D3DERR_INVALIDCALL);
    HRESULT hr = CheckBufferRequest(length, usage, pool);
    // A buffer with an FVF must hold at least one such vertex.
    if (SUCCEEDED(hr) && fvf != 0 && length < FvfVertexSize(fvf)) hr = D3DERR_INVALIDCALL;
    if (FAILED(hr)) return c.Return(hr);
    if (pool == D3DPOOL_DEFAULT && !FitsBudget(length)) return c.Return(D3DERR_OUTOFVIDEOMEMORY);
    HandOut<IDirect3DVertexBuffer9>(new VertexBuffer(this, length, usage, fvf, pool), vertexBuffer);
    return c.Return(D3D_OK);
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) {
    if (indexBuffer) *indexBuffer = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::CreateIndexBuffer", length, usage, format, pool, indexBuffer, sharedHandle);
    if (!indexBuffer || sharedHandle) return c.Return(D3DERR_INVALIDCALL);
    HRESULT hr = CheckBufferRequest(length, usage, pool);
    // 16-bit indices are accepted on every adapter. 32-bit ones need an adapter whose highest
    // vertex index is above 65535, the most a 16-bit index can reach.
    if (SUCCEEDED(hr) && format != D3DFMT_INDEX16 && !(format == D3DFMT_INDEX32 && Caps().MaxVertexIndex > 0xFFFF))
        hr = D3DERR_INVALIDCALL;
    if (FAILED(hr)) return c.Return(hr);
    if (pool == D3DPOOL_DEFAULT && !FitsBudget(length)) return c.Return(D3DERR_OUTOFVIDEOMEMORY);
    HandOut<IDirect3DIndexBuffer9>(new IndexBuffer(this, length, usage, format, pool), indexBuffer);
    return c.Return(D3D_OK);
}

// Last step for the three standalone surface kinds, which check format and usage themselves first.
// It returns a bare HRESULT, and the public method passes that through its own call log entry.
HRESULT Device::CreateSurfaceCommon(const SurfaceParams& params, IDirect3DSurface9** surface) {
    if (params.width == 0 || params.height == 0) return D3DERR_INVALIDCALL;
    size_t bytes = SurfaceBytes(params.format, params.width, params.height);
    // The size check above comes first, so a zero width or height reports an invalid call and
    // never reaches the budget.
    if (params.pool == D3DPOOL_DEFAULT && !FitsBudget(bytes)) return D3DERR_OUTOFVIDEOMEMORY;
    HandOut<IDirect3DSurface9>(new Surface(this, params), surface);
    return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                   DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                                   HANDLE* sharedHandle) {
    if (surface) *surface = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::CreateRenderTarget", width, height, format, multiSample, multisampleQuality,
                 lockable, surface, sharedHandle);
    if (!surface || sharedHandle || !ProfileHasFormat(mAdapter.renderTargetFormats, format))
        return c.Return(D3DERR_INVALIDCALL);
    DWORD levels = 0;
    // CheckMultiSample fills levels before the quality is compared, so the order of these tests
    // matters. Qualities run from 0 to levels - 1: with one level only 0 is valid. A multisampled
    // target cannot be lockable.
    if (FAILED(CheckMultiSample(mAdapter, format, multiSample, &levels)) || multisampleQuality >= levels ||
        (lockable && multiSample != D3DMULTISAMPLE_NONE))
        return c.Return(D3DERR_INVALIDCALL);
    // The pool is not set here, so it keeps the default that SurfaceParams gives it.
    SurfaceParams p;
    p.format = format;
    p.usage = D3DUSAGE_RENDERTARGET;
    p.width = width;
    p.height = height;
    p.multiSample = multiSample;
    p.multiSampleQuality = multisampleQuality;
    // BOOL is an integer, so any non-zero value counts as true.
    p.lockable = lockable != FALSE;
    p.role = SurfaceRole::RenderTarget;
    return c.Return(CreateSurfaceCommon(p, surface));
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                          HANDLE* sharedHandle) {
    if (surface) *surface = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::CreateDepthStencilSurface", width, height, format, multiSample, multisampleQuality,
                 discard, surface, sharedHandle);
    if (!surface || sharedHandle || !ProfileHasFormat(mAdapter.depthFormats, format))
        return c.Return(D3DERR_INVALIDCALL);
    DWORD levels = 0;
    // The same quality range applies as for render targets, and the format must come from the
    // adapter's depth list.
    if (FAILED(CheckMultiSample(mAdapter, format, multiSample, &levels)) || multisampleQuality >= levels)
        return c.Return(D3DERR_INVALIDCALL);
    SurfaceParams p;
    p.format = format;
    p.usage = D3DUSAGE_DEPTHSTENCIL;
    p.width = width;
    p.height = height;
    p.multiSample = multiSample;
    p.multiSampleQuality = multisampleQuality;
    p.role = SurfaceRole::DepthStencil;
    return c.Return(CreateSurfaceCommon(p, surface));
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* sharedHandle) {
    if (surface) *surface = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::CreateOffscreenPlainSurface", width, height, format, pool, surface, sharedHandle);
    // Plain surfaces may be in any pool but the managed one, and their format must have pixels,
    // which rules out depth and index formats.
    if (!surface || sharedHandle || !ValidPool(pool) || pool == D3DPOOL_MANAGED || !HasPixels(format))
        return c.Return(D3DERR_INVALIDCALL);
    // In the default pool the format must also be one the adapter can texture from or render to.
    // System memory and scratch surfaces need only the check above.
    if (pool == D3DPOOL_DEFAULT && !ProfileHasFormat(mAdapter.textureFormats, format) &&
        !ProfileHasFormat(mAdapter.renderTargetFormats, format))
        return c.Return(D3DERR_INVALIDCALL);
    SurfaceParams p;
    p.format = format;
    p.pool = pool;
    p.width = width;
    p.height = height;
    p.role = SurfaceRole::Plain;
    return c.Return(CreateSurfaceCommon(p, surface));
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* vertexElements, IDirect3DVertexDeclaration9** decl) {
    if (decl) *decl = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::CreateVertexDeclaration", vertexElements, decl);
    std::vector<D3DVERTEXELEMENT9> elements;
    // The out pointer is tested first, so nothing is parsed when there is nowhere to put the
    // result. The parsed elements are then moved into the declaration, which keeps its own list.
    if (!decl || !ParseDeclaration(vertexElements, elements)) return c.Return(D3DERR_INVALIDCALL);
    HandOut<IDirect3DVertexDeclaration9>(new VertexDeclaration(this, std::move(elements)), decl);
    return c.Return(D3D_OK);
}

namespace {

// Token streams are read up to their end token; none is longer than this.
constexpr size_t kMaxShaderTokens = size_t(1) << 20;

// Compares major.minor of two version tokens of the same kind.
bool VersionAtMost(DWORD version, DWORD limit) {
    // The low 16 bits hold the major version above the minor one, so a plain comparison orders
    // them: 2.0 is 0x0200 and 3.0 is 0x0300. The high half tells vertex from pixel shaders and is
    // ignored here, so callers must check it themselves.
    return (version & 0xFFFF) <= (limit & 0xFFFF);
}

}  // namespace

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
    if (shader) *shader = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::CreateVertexShader", function, shader);
    size_t count = ShaderTokenCount(function, kMaxShaderTokens);
    // The count is tested before function[0] is read, because a count of 0 means there is no
    // usable stream. The high half of the first token must be 0xFFFE, the mark of a vertex shader.
    if (!shader || count == 0 || (function[0] >> 16) != 0xFFFE) return c.Return(D3DERR_INVALIDCALL);
    // Software vertex processing runs every vertex shader model up to 3.0.
    bool software =
        (mCreation.BehaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) != 0;
    // Mixed processing counts as software, since it can switch to it. Only a pure hardware device
    // is held to the version in its caps.
    DWORD limit = software ? D3DVS_VERSION(3, 0) : Caps().VertexShaderVersion;
    if (!VersionAtMost(function[0], limit)) return c.Return(D3DERR_INVALIDCALL);
    // The tokens are copied into a vector, so the application may free or reuse its array once the
    // call returns.
    HandOut<IDirect3DVertexShader9>(new VertexShader(this, std::vector<DWORD>(function, function + count)), shader);
    return c.Return(D3D_OK);
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
    if (shader) *shader = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::CreatePixelShader", function, shader);
    size_t count = ShaderTokenCount(function, kMaxShaderTokens);
    if (!shader || count == 0 || (function[0] >> 16) != 0xFFFF) return c.Return(D3DERR_INVALIDCALL);
    // A caps version of 0.0 means the adapter has no pixel shaders, so everything is refused.
    // Pixel shaders have no software fallback here, whatever the device's creation flags.
    if ((Caps().PixelShaderVersion & 0xFFFF) == 0 || !VersionAtMost(function[0], Caps().PixelShaderVersion))
        return c.Return(D3DERR_INVALIDCALL);
    HandOut<IDirect3DPixelShader9>(new PixelShader(this, std::vector<DWORD>(function, function + count)), shader);
    return c.Return(D3D_OK);
}

HRESULT Device::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) {
    if (query) *query = nullptr;
    VX_D3D9_CALL("IDirect3DDevice9::CreateQuery", type, query);
    // A data size of 0 marks a type that is not offered. This is tested before the out pointer, so
    // a probe with a null pointer gets the same answer as a real request.
    if (QueryDataSize(type) == 0) return c.Return(D3DERR_NOTAVAILABLE);
    // Without an out pointer the call only asks whether the type exists.
    if (query) HandOut<IDirect3DQuery9>(new Query(this, type), query);
    return c.Return(D3D_OK);
}

}  // namespace vxd3d9
