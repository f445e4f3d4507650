// What happens to one pixel a primitive covers: the texture-stage cascade,
// specular add and fog, then alpha test, stencil and depth, blending and the
// colour write mask, as Direct3D 9's fixed-function pipeline orders them.
#pragma once

#include "FastSampler.h"
#include "PixelFormats.h"
#include "RasterMath.h"
#include "RasterState.h"
#include "TextureSampler.h"

namespace vxr {

// Interpolated inputs of one pixel.
struct Fragment {
    Vec4 diffuse, specular;
    float fog = 1.0f;       // vertex fog factor
    float eyeDepth = 0.0f;  // w, for table fog
    float z = 0.0f;         // device depth
    Vec4 tex[kMaxStages];
    Footprint footprint[kMaxStages];
};

// A Direct3D compare function (D3DCMP_*) applied to a and b.
template <typename T>
inline bool Compare(uint32_t func, T a, T b) {
    switch (func) {
        case D3DCMP_NEVER: return false;
        case D3DCMP_LESS: return a < b;
        case D3DCMP_EQUAL: return a == b;
        case D3DCMP_LESSEQUAL: return a <= b;
        case D3DCMP_GREATER: return a > b;
        case D3DCMP_NOTEQUAL: return a != b;
        case D3DCMP_GREATEREQUAL: return a >= b;
        case D3DCMP_ALWAYS:
        default: return true;
    }
}

// The draw's pixel work in the shape the fast walkers (RasterFast.cpp) take.
// The fixed-function walker: up to two stages, each result = first source
// times second source (a selection multiplies by one) for colour and for
// alpha, 32-bit textures wrapped with power-of-two sizes. The output part
// (FastOutput) serves it and the pixel programs' quads: a 32-bit target
// (the walker's also a 16-bit one) under any colour mask, any blend, the
// alpha test, vertex or table fog and depth and stencil, each with the same
// arithmetic as Shade, ApplyFog, AlphaTest, DepthStencil and Write, so the
// pictures are the same.
struct FastPixelPlan {
    enum Source : uint8_t { kDiffuse, kCurrent, kTexture, kFactor, kOne, kSourceCount };
    struct Stage {
        uint8_t color[2], alpha[2];
        bool texture = false;  // samples its texture
        FastTexture sampler;
    };
    // How depth is reached: not at all, 24 bits above 8 of stencil (stencil
    // off), 32 bits, or anything else through DepthStencil pixel by pixel.
    enum DepthKind : uint8_t { kNoDepth, kDepth24, kDepth32, kDepthGeneral };
    // Blending: off, source alpha over inverse source alpha added, or any
    // factors and operations.
    enum BlendKind : uint8_t { kOpaque, kSourceAlpha, kBlendGeneral };
    uint32_t stageCount = 0;
    Stage stages[2];
    Vec4 factor;
    bool blend = false;  // blending on (blendKind is not kOpaque)
    BlendKind blendKind = kOpaque;
    // Factors and operations with the BOTH factors resolved and the alpha
    // ones equal to the colour ones unless separate alpha is on.
    uint32_t srcBlend = D3DBLEND_ONE, dstBlend = D3DBLEND_ZERO, blendOp = D3DBLENDOP_ADD;
    uint32_t srcBlendAlpha = D3DBLEND_ONE, dstBlendAlpha = D3DBLEND_ZERO, blendOpAlpha = D3DBLENDOP_ADD;
    Vec4 blendFactor;
    uint32_t writeMask = 0xF;  // D3DCOLORWRITEENABLE bits: red 1, green 2, blue 4, alpha 8
    bool targetAlpha = false;  // A8R8G8B8, A1R5G5B5, A4R4G4B4; the others read alpha as one
    // A 16-bit target (R5G6B5, X1R5G5B5, A1R5G5B5, or A4R4G4B4, which
    // render-to-texture takes in 16-bit modes) with its channels; else a
    // 32-bit one.
    bool narrow = false;
    NarrowChannels channels;
    const SurfaceView* target = nullptr;
    DepthKind depthKind = kNoDepth;
    const SurfaceView* depth = nullptr;  // null: no depth or stencil test
    uint32_t depthFunc = D3DCMP_ALWAYS;
    bool depthWrite = false;
    bool alphaTest = false;
    uint32_t alphaFunc = D3DCMP_ALWAYS, alphaRef = 0;
    bool fog = false;       // the fog factor blends in fogColor
    bool tableFog = false;  // the factor comes from PixelPipeline::FogFactor, not the vertices
    Vec4 fogColor;
};

class PixelPipeline {
public:
    // Decodes the stage, fog and output states; NotSupported for a stage
    // operation not built (premodulate) and InvalidCall when the render target
    // cannot be written. With a pixel program the program replaces the
    // stages and the specular add; fog and everything after it stay.
    DrawResult Prepare(const PipelineState& state, bool pixelProgram = false);

    // Stages up to the first disabled one; their coordinates are interpolated.
    uint32_t StageCount() const { return stageCount_; }
    // True when stencil and depth can be decided before shading.
    bool EarlyDepthStencil() const { return !alphaTest_; }
    bool TableFog() const { return tableFogMode_ != D3DFOG_NONE; }
    bool NeedsStageCoordinates(uint32_t stage) const { return stages_[stage].readsTexture; }
    const Sampler& StageSampler(uint32_t stage) const { return stages_[stage].sampler; }
    bool StageHasTexture(uint32_t stage) const { return stages_[stage].hasTexture; }
    // Whether the pixels read the interpolated specular colour and fog factor.
    bool ReadsSpecular() const { return readsSpecular_; }
    bool ReadsVertexFog() const { return fog_ && tableFogMode_ == D3DFOG_NONE; }

    // Colour after the stages, specular and fog.
    Vec4 Shade(const Fragment& f) const;
    // Fog blended into a colour: the vertex fog factor, or table fog from
    // device depth z or eye depth.
    Vec4 ApplyFog(Vec4 color, float vertexFog, float z, float eyeDepth) const;
    // The factor ApplyFog blends by (saturated).
    float FogFactor(float vertexFog, float z, float eyeDepth) const;
    bool FogEnabled() const { return fog_; }
    bool AlphaTest(float alpha) const;
    // Stencil and depth test with their writes; true when the pixel survives.
    bool DepthStencil(int x, int y, float z, bool counterClockwise) const;
    // The depth buffer, its format and the depth compare when the depth
    // test is on and a pixel failing it leaves no trace (failing the
    // stencil or the depth test changes no stencil bit); false otherwise.
    bool DepthFailsInert(const SurfaceView*& depth, DepthFormat& format, uint32_t& func) const;
    // Blend with the target and write under the colour mask.
    void Write(int x, int y, Vec4 color) const;
    // False when the draw's states need the general per-pixel code.
    bool FastPlan(FastPixelPlan& plan) const;
    // The part of FastPlan after the colour is known (fog, alpha test,
    // depth and stencil, blending, target); false when the target is not a
    // 32-bit colour format or one of the four 16-bit ones. Fills those
    // fields of plan only.
    bool FastOutput(FastPixelPlan& plan) const;

private:
    struct Stage {
        uint32_t colorOp, colorArg0, colorArg1, colorArg2;
        uint32_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
        uint32_t resultArg;
        Vec4 constant;
        bool hasTexture = false;
        bool readsTexture = false;
        bool bump = false;
        float bumpMatrix[4] = {};  // 00, 01, 10, 11
        float bumpScale = 0, bumpOffset = 0;
        Sampler sampler;
    };
    struct Bump {
        float du = 0, dv = 0, luminance = 1;
    };
    struct StencilSide {
        uint32_t func, failOp, zFailOp, passOp;
    };

    Vec4 SampleStage(uint32_t s, const Fragment& f, const Bump& bump) const;
    void ApplyStencilOp(uint8_t* p, uint32_t op) const;

    Stage stages_[kMaxStages];
    uint32_t stageCount_ = 0;
    Vec4 textureFactor_;
    bool specularAdd_ = false;
    bool readsSpecular_ = false;
    bool fog_ = false;
    uint32_t tableFogMode_ = D3DFOG_NONE;
    bool wFog_ = false;  // table fog on eye depth (perspective projection)
    float fogStart_ = 0, fogEnd_ = 1, fogDensity_ = 1;
    Vec4 fogColor_;

    bool alphaTest_ = false;
    uint32_t alphaFunc_ = D3DCMP_ALWAYS;
    uint32_t alphaRef_ = 0;

    const SurfaceView* target_ = nullptr;
    TargetFormat targetFormat_;
    uint32_t writeMask_ = 0xF;
    bool blend_ = false;
    bool separateAlpha_ = false;
    // The BOTH source factors are resolved into a source and destination
    // factor; the alpha ones are the colour ones unless separate alpha is on.
    uint32_t srcBlend_ = D3DBLEND_ONE, dstBlend_ = D3DBLEND_ZERO, blendOp_ = D3DBLENDOP_ADD;
    uint32_t srcBlendAlpha_ = D3DBLEND_ONE, dstBlendAlpha_ = D3DBLEND_ZERO, blendOpAlpha_ = D3DBLENDOP_ADD;
    Vec4 blendFactor_;

    const SurfaceView* depth_ = nullptr;
    DepthFormat depthFormat_;
    bool depthTest_ = false;
    bool depthWrite_ = false;
    uint32_t depthFunc_ = D3DCMP_LESSEQUAL;
    bool stencil_ = false;
    StencilSide stencilCw_{}, stencilCcw_{};
    uint32_t stencilRef_ = 0, stencilMask_ = 0xFF, stencilWriteMask_ = 0xFF;
};

}  // namespace vxr
