// The state the software rasterizer draws with: Direct3D 9's render, texture
// stage and sampler states kept as plain DWORD arrays indexed by their
// Direct3D numbers, so the device side can hand its own state over by
// copying. This is the whole hand-over: the rasterizer sees no device object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "D3D9Types.h"

namespace vxr {

struct ShaderProgram;

// One mip level or cube face of a resource, or a render target or depth
// buffer: memory owned by the device, described here.
struct SurfaceView {
    uint8_t* bits = nullptr;
    int64_t pitch = 0;       // bytes per row (per row of 4x4 blocks for DXT)
    int64_t slicePitch = 0;  // volume levels only
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t format = 0;  // D3DFORMAT number
};

enum class TextureKind : uint8_t { Plain, Cube, Volume };

inline constexpr uint32_t kMaxLevels = 16;

// A texture bound to a sampler: its levels, face-major for cube maps.
struct TextureView {
    TextureKind kind = TextureKind::Plain;
    uint32_t format = 0;
    uint32_t levelCount = 0;
    SurfaceView levels[6][kMaxLevels];  // [face][level]; face 0 for plain and volume textures
};

inline constexpr uint32_t kMaxVertexElements = 64;
inline constexpr uint32_t kMaxStreams = 16;
inline constexpr uint32_t kMaxStages = 8;
inline constexpr uint32_t kMaxSamplers = 16;
inline constexpr uint32_t kMaxActiveLights = 8;
inline constexpr uint32_t kMaxClipPlanes = 6;
inline constexpr uint32_t kStageStateCount = 33;
inline constexpr uint32_t kSamplerStateCount = 14;

// Memory a stream or index buffer reads from; size bounds every read.
struct StreamSource {
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint32_t offset = 0;
    uint32_t stride = 0;
};

struct IndexSource {
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint32_t format = D3DFMT_INDEX16;
};

struct PipelineState {
    uint32_t renderStates[256];
    uint32_t stageStates[kMaxStages][kStageStateCount];
    uint32_t samplerStates[kMaxSamplers][kSamplerStateCount];

    // World matrices 0..3 serve vertex blending; world[0] is D3DTS_WORLD.
    D3DMATRIX world[4];
    D3DMATRIX view;
    D3DMATRIX projection;
    D3DMATRIX texture[kMaxStages];

    D3DMATERIAL9 material;
    D3DLIGHT9 lights[kMaxActiveLights];  // the enabled lights, in index order
    uint32_t lightCount = 0;
    float clipPlanes[kMaxClipPlanes][4];

    D3DVIEWPORT9 viewport;
    RECT scissor;

    const TextureView* textures[kMaxSamplers];
    SurfaceView renderTarget;
    SurfaceView depthStencil;  // bits null when none is bound

    // Vertex input: a declaration when declCount > 0, else the FVF code.
    D3DVERTEXELEMENT9 declaration[kMaxVertexElements];
    uint32_t declCount = 0;
    uint32_t fvf = 0;
    StreamSource streams[kMaxStreams];
    IndexSource indices;

    bool vertexShaderBound = false;
    bool pixelShaderBound = false;
    // The bound vertex program (decoded by the device, alive for the draw)
    // and the device's vertex constants.
    const ShaderProgram* vertexProgram = nullptr;
    float vsConstantsF[256][4];
    int32_t vsConstantsI[16][4];
    int32_t vsConstantsB[16];
    // The bound pixel program and the pixel constants it can name (c0..c31),
    // and the range of version 1.x arithmetic (PixelShader1xMaxValue).
    const ShaderProgram* pixelProgram = nullptr;
    float psConstantsF[32][4];
    float pixelShader1xMax = 1.0f;
};

// Direct3D 9's documented initial values of every state, no bindings.
void ResetToDefaults(PipelineState& state);

// Float render states (fog start, point size, ...) carry the bits of a float.
float StateFloat(uint32_t bits);
uint32_t FloatBits(float value);

// A draw as Direct3D 9 describes it.
struct DrawCall {
    uint32_t primitiveType = D3DPT_TRIANGLELIST;
    bool indexed = false;
    uint32_t startVertex = 0;     // non-indexed
    int32_t baseVertexIndex = 0;  // indexed
    uint32_t minIndex = 0;
    uint32_t numVertices = 0;
    uint32_t startIndex = 0;
    uint32_t primitiveCount = 0;
    // Indexed draws whose caller has read the indices: the least and the
    // greatest vertex number (index plus base) they name. A queued draw then
    // leaves its own pass over the indices to the workers; every vertex is
    // still read with its checks.
    bool vertexRangeKnown = false;
    uint32_t lowestVertex = 0, highestVertex = 0;
};

enum class DrawResult : uint8_t {
    Ok,
    InvalidCall,   // a binding is missing or a read would leave its buffer
    NotSupported,  // a shader bound without its decoded program, and the few fixed-function paths not built
};

struct DrawStats {
    uint64_t primitivesIn = 0;
    uint64_t trianglesRasterized = 0;
    uint64_t samplesPassed = 0;  // passed depth and stencil: occlusion queries count these
    uint64_t pixelsWritten = 0;
};

}  // namespace vxr
