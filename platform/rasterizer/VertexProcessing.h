// Direct3D 9's fixed-function vertex processing: transforms and vertex
// blending, lighting with material colour sources, vertex fog, texture
// coordinate generation and transforms, user clip distances and point size.
#pragma once

#include <algorithm>
#include <cstdint>

#include "RasterMath.h"
#include "RasterState.h"
#include "VertexInput.h"
#include "VertexProgram.h"

namespace vxr {

// Varyings carried from vertices to pixels, as one flat float array.
inline constexpr int kVarDiffuse = 0;
inline constexpr int kVarSpecular = 4;
inline constexpr int kVarFog = 8;
inline constexpr int kVarTex = 9;  // 4 per texture stage
inline constexpr int kMaxVaryings = kVarTex + 4 * int(kMaxStages);

struct RasterVertex {
    // Clip-space position; for pre-transformed draws the screen position
    // (x, y, z) and rhw as given.
    Vec4 pos;
    float var[kMaxVaryings];
    float clipDist[kMaxClipPlanes];
    float pointSize;
};

class VertexProcessor {
public:
    // stageCount: texture stages whose coordinates the pixels read.
    DrawResult Prepare(const PipelineState& state, const InputLayout& layout, uint32_t stageCount, bool points);
    // Reads and processes one vertex; false when a read would leave a buffer.
    bool Run(uint32_t index, RasterVertex& out) const;
    // Whether Run4 serves this draw: fixed function with one world matrix,
    // directional lights without specular highlights, float coordinates
    // passed through, no fog, clip planes or points (and SSE2).
    bool Batched() const { return batch_; }
    // Four vertices at once, one per SIMD lane, with Run's operations in
    // Run's order, so each comes out as Run makes it. False when a vertex
    // lies outside a buffer (or the draw is not Batched): Run then decides
    // which fails, and nothing written here counts.
    bool Run4(const uint32_t index[4], RasterVertex* const out[4]) const;

    // Vertex numbers below this read inside their buffers for every
    // element of the layout, whichever Run reads: Run fails for none of them.
    uint64_t ReadLimit() const {
        uint64_t limit = ~uint64_t(0);
        for (uint32_t i = 0; i < layout_->count; ++i) limit = std::min(limit, sources_[i].count);
        return limit;
    }

    int VaryingCount() const { return kVarTex + 4 * int(stageCount_); }
    uint32_t ClipPlaneMask() const { return clipPlaneMask_; }
    // Per stage: the coordinate the others are divided by (projected
    // textures), or -1.
    int ProjectDivisor(uint32_t stage) const { return projectDivisor_[stage]; }
    bool Pretransformed() const { return layout_->pretransformed; }

private:
    struct EyeLight {
        uint32_t type;
        Vec4 diffuse, specular, ambient;
        Vec3 position, direction;  // direction: towards the light, for directional lights
        float range, falloff, att0, att1, att2, cosHalfTheta, cosHalfPhi;
    };

    // Where an element's values are, fixed per draw: the first vertex's
    // bytes, the stride, and how many vertices the buffer holds whole.
    struct ElementSource {
        const uint8_t* first = nullptr;
        uint64_t stride = 0;
        uint64_t count = 0;  // vertex numbers below this read inside the buffer
        uint64_t wide = 0;   // ... and below this, 16 bytes from the element's start too
        uint8_t type = 0;
    };
    bool Fetch(int element, uint32_t index, Vec4& out) const;
    bool RunProgram(uint32_t index, RasterVertex& out) const;
    void ComputeLighting(Vec3 p, Vec3 n, bool hasNormal, Vec4 color1, Vec4 color2, bool has1, bool has2, Vec4& diffuse,
                         Vec4& specular) const;

    const PipelineState* state_ = nullptr;
    const InputLayout* layout_ = nullptr;
    ElementSource sources_[kMaxVertexElements];
    // A bound vertex program replaces everything fixed-function up to the
    // clip-space position and the outputs; its inputs are the elements
    // whose usage matches each dcl (-1: none, reads 0, 0, 0, 1).
    bool program_ = false;
    VertexProgramRunner runner_;
    int programInput_[VertexProgramRunner::kInputs];
    uint32_t stageCount_ = 0;
    bool points_ = false;
    bool lighting_ = false;
    bool specularLighting_ = false;
    bool localViewer_ = false;
    bool normalize_ = false;
    bool colorVertex_ = false;
    uint32_t diffuseSource_ = 0, ambientSource_ = 0, specularSource_ = 0, emissiveSource_ = 0;
    Vec4 globalAmbient_;
    uint32_t vertexFogMode_ = D3DFOG_NONE;
    bool rangeFog_ = false;
    float fogStart_ = 0, fogEnd_ = 1, fogDensity_ = 1;
    uint32_t blendMatrices_ = 1;  // world matrices blended (1 = no blending)
    D3DMATRIX worldView_[4];
    D3DMATRIX normalMatrix_[4];
    D3DMATRIX world_[4];
    D3DMATRIX projection_;
    EyeLight lights_[kMaxActiveLights];
    uint32_t lightCount_ = 0;
    uint32_t clipPlaneMask_ = 0;
    uint32_t texSet_[kMaxStages] = {};
    uint32_t texGen_[kMaxStages] = {};
    bool texTransform_[kMaxStages] = {};
    int projectDivisor_[kMaxStages] = {};
    float pointSize_ = 1, pointMin_ = 1, pointMax_ = 64;
    bool pointScale_ = false;
    float pointA_ = 1, pointB_ = 0, pointC_ = 0, viewportHeight_ = 0;

    // Run4's draw: where each material colour comes from, the lights'
    // sums that do not depend on the vertex, and the first vertex number
    // some read would take outside its buffer.
    // The values a group of four reads are kept four times over (one per
    // lane), ready to load.
    enum ColorFrom : uint8_t { kFromMaterial, kFromColor1, kFromColor2 };
    void PrepareBatch(const InputLayout& layout);
    using Splat = float[4];
    bool batch_ = false;
    uint64_t batchLimit_ = 0;
    ColorFrom diffuseFrom_ = kFromMaterial, ambientFrom_ = kFromMaterial, specularFrom_ = kFromMaterial,
              emissiveFrom_ = kFromMaterial;
    alignas(16) Splat worldViewSplat_[4][4];   // [row][column]
    alignas(16) Splat projectionSplat_[4][4];
    alignas(16) Splat normalSplat_[3][3];
    alignas(16) Splat material_[4][4];           // diffuse, ambient, specular, emissive; r, g, b, a
    alignas(16) Splat lightAmbient_[4];          // the global ambient plus every light's
    alignas(16) Splat toLight_[kMaxActiveLights][3];
    alignas(16) Splat lightDiffuse_[kMaxActiveLights][4];
};

}  // namespace vxr
