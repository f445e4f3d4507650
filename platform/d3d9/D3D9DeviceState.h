// Internal: everything a device holds between calls, and the record of a
// draw handed to the rasterizer. A rasterizer reads the state from here and
// the pixels through the resource objects of D3D9Resources.h.
#pragma once

#include <array>
#include <functional>
#include <map>

#include "D3D9Types.h"
#include "StateDefaults.h"
#include "VertexSizes.h"

namespace vxd3d9 {

class Surface;
class TextureBase;
class VertexBuffer;
class IndexBuffer;
class VertexDeclaration;
class VertexShader;
class PixelShader;
class Device;

constexpr DWORD kPixelSamplers = 16;
constexpr DWORD kSamplerSlots = kPixelSamplers + 5;  // + displacement map + 4 vertex samplers
constexpr DWORD kTextureStages = 8;
constexpr DWORD kMaxStreams = 16;
constexpr DWORD kMaxRenderTargets = 4;
constexpr DWORD kMaxClipPlanes = 6;
constexpr DWORD kVertexShaderConstantsF = 256;
constexpr DWORD kPixelShaderConstantsF = 224;
constexpr DWORD kShaderConstantsI = 16;
constexpr DWORD kShaderConstantsB = 16;
constexpr DWORD kWorldMatrices = 256;

// Slot of a sampler number (0..15, D3DDMAPSAMPLER, D3DVERTEXTEXTURESAMPLER0..3),
// or -1 when the number is not a sampler.
int SamplerSlot(DWORD sampler);

struct StreamBinding {
    VertexBuffer* buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
    UINT frequency = 1;
};

struct LightSlot {
    D3DLIGHT9 light;
    bool enabled = false;
};

struct DeviceState {
    std::array<DWORD, kRenderStateCount> renderStates{};
    std::array<std::array<DWORD, kSamplerStateCount>, kSamplerSlots> samplerStates{};
    std::array<std::array<DWORD, kStageStateCount>, kTextureStages> stageStates{};

    D3DMATRIX view{};
    D3DMATRIX projection{};
    std::array<D3DMATRIX, kTextureStages> textureTransforms{};
    std::array<D3DMATRIX, kWorldMatrices> world{};

    D3DVIEWPORT9 viewport{};
    RECT scissor{};
    std::array<std::array<float, 4>, kMaxClipPlanes> clipPlanes{};
    D3DCLIPSTATUS9 clipStatus{};
    D3DMATERIAL9 material{};
    std::map<DWORD, LightSlot> lights;

    // Bindings. The device holds each bound object until it is unbound.
    std::array<TextureBase*, kSamplerSlots> textures{};
    std::array<StreamBinding, kMaxStreams> streams{};
    IndexBuffer* indices = nullptr;
    VertexDeclaration* declaration = nullptr;
    DWORD fvf = 0;
    VertexShader* vertexShader = nullptr;
    PixelShader* pixelShader = nullptr;
    std::array<Surface*, kMaxRenderTargets> renderTargets{};
    Surface* depthStencil = nullptr;

    std::array<std::array<float, 4>, kVertexShaderConstantsF> vsConstantsF{};
    std::array<std::array<int, 4>, kShaderConstantsI> vsConstantsI{};
    std::array<BOOL, kShaderConstantsB> vsConstantsB{};
    std::array<std::array<float, 4>, kPixelShaderConstantsF> psConstantsF{};
    std::array<std::array<int, 4>, kShaderConstantsI> psConstantsI{};
    std::array<BOOL, kShaderConstantsB> psConstantsB{};

    UINT currentTexturePalette = 0;
    BOOL softwareVertexProcessing = FALSE;
};

// Direct3D 9's documented initial values of every state (render, sampler,
// stage, transforms, material, lights, constants); bindings untouched.
void SetDefaultStateValues(DeviceState& state, bool autoDepthStencil);

// One validated draw. Buffer draws read through the bound streams and
// indices of DeviceState; user-pointer draws carry their memory here, valid
// only during the rasterizer's call.
struct DrawCall {
    enum class Kind { Primitive, IndexedPrimitive, PrimitiveUP, IndexedPrimitiveUP };
    Kind kind = Kind::Primitive;
    D3DPRIMITIVETYPE primitiveType = D3DPT_TRIANGLELIST;
    UINT primitiveCount = 0;
    UINT vertexCount = 0;     // vertices (or indices) the primitives consume
    UINT startVertex = 0;     // DrawPrimitive
    INT baseVertexIndex = 0;  // DrawIndexedPrimitive
    UINT minVertexIndex = 0;
    UINT numVertices = 0;
    UINT startIndex = 0;
    // Indexed draws from buffers: the least and greatest vertex number
    // (index plus baseVertexIndex) the draw reads, as validation found them.
    DWORD lowestVertex = 0, highestVertex = 0;
    const void* userVertices = nullptr;
    UINT userStride = 0;
    const void* userIndices = nullptr;
    D3DFORMAT userIndexFormat = D3DFMT_UNKNOWN;
};

// The part that turns draws into pixels. The device calls Draw for every
// draw that passed validation, inside BeginScene/EndScene, with the device
// not lost; the draw call returns its result.
class RasterBackend {
public:
    virtual ~RasterBackend() = default;
    virtual HRESULT Draw(Device& device, const DrawCall& call) = 0;
    // Calls fill(top, bottom) over bands of the rows [top, bottom) that
    // together cover them once, on the back end's threads where it has
    // them; rows must be independent. Clears and presents, whose rows are
    // rowPixels wide, share out their work this way.
    virtual void ShareRows(LONG top, LONG bottom, UINT rowPixels, const std::function<void(LONG, LONG)>& fill) {
        (void)rowPixels;
        if (top < bottom) fill(top, bottom);
    }
    // A back end may hold draws back to draw many at once; Finish draws
    // them. The device calls it before anything that reads or writes
    // pixels or buffers outside a draw (locks, copies, clears, presents,
    // queries) and before objects the draws hold could be counted or freed.
    virtual void Finish() {}
    // A clear the back end may hold back with the draws: fill(part) fills
    // the part `part` of `region`, over parts covering it once, in any order
    // and on any thread, after the draws before it and before those after.
    // `surfaces` are what it writes. False: not held; the device finishes
    // and fills itself.
    virtual bool Fill(Device& device, const RECT& region, const std::vector<Surface*>& surfaces,
                      std::function<void(const RECT&)> fill) {
        (void)device, (void)region, (void)surfaces, (void)fill;
        return false;
    }
};

// The back end new devices get. The device names none itself: null (draws
// are only recorded) until a program installs one, as linking
// vx_raster_device does with the software rasterizer. The object must
// outlive the devices that use it.
void SetDefaultRasterizer(RasterBackend* rasterizer);
RasterBackend* DefaultRasterizer();

}  // namespace vxd3d9
