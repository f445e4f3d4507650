/*
 * Carries out Direct3D 9's fixed-function pixel work for one fragment at a time: texture stages,
 * specular, fog, alpha test, depth and stencil, and blending. Prepare must return Ok first; it
 * decodes the raw states into members, which the other methods only read. Shade yields a colour,
 * AlphaTest and DepthStencil decide whether the fragment survives, and Write blends it into the
 * target; the caller sequences them. target_ and depth_ point into the PipelineState given to
 * Prepare, so that state must outlive the draw. FastPlan restates the decoded state as a compact
 * plan, or declines.
 */
#include "PixelPipeline.h"

#include "Fog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vxr {

namespace {

bool KnownOp(uint32_t op) {
    return op >= D3DTOP_DISABLE && op <= D3DTOP_LERP;
}

bool UsesTexture(uint32_t arg) {
    return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
}
bool UsesSpecular(uint32_t arg) {
    return (arg & D3DTA_SELECTMASK) == D3DTA_SPECULAR;
}

inline Vec4 Splat(float v) {
    return {v, v, v, v};
}

// One texture-stage operation on the colour channels (x, y, z of the
// result; w is left alone). `a0`..`a2` are the arguments; the blend ops read
// their own alpha (`blendAlpha`), the modulate-add ops the first argument's.
inline Vec4 Combine(uint32_t op, const Vec4& a0, const Vec4& a1, const Vec4& a2, float blendAlpha) {
    const Vec4 one{1, 1, 1, 1};
    // The arithmetic runs on all four components, but Shade replaces w after a colour operation,
    // and for alpha it passes splatted arguments and takes w alone. Results may leave 0..1; Shade
    // saturates them.
    switch (op) {
        case D3DTOP_SELECTARG1: return a1;
        case D3DTOP_SELECTARG2: return a2;
        case D3DTOP_MODULATE: return a1 * a2;
        case D3DTOP_MODULATE2X: return a1 * a2 * 2.0f;
        case D3DTOP_MODULATE4X: return a1 * a2 * 4.0f;
        case D3DTOP_ADD: return a1 + a2;
        case D3DTOP_ADDSIGNED: return a1 + a2 - Splat(0.5f);
        case D3DTOP_ADDSIGNED2X: return (a1 + a2 - Splat(0.5f)) * 2.0f;
        case D3DTOP_SUBTRACT: return a1 - a2;
        case D3DTOP_ADDSMOOTH: return a1 + a2 - a1 * a2;
        case D3DTOP_BLENDDIFFUSEALPHA:
        case D3DTOP_BLENDTEXTUREALPHA:
        case D3DTOP_BLENDFACTORALPHA:
        case D3DTOP_BLENDCURRENTALPHA: return a1 * blendAlpha + a2 * (1.0f - blendAlpha);
        case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + a2 * (1.0f - blendAlpha);
        case D3DTOP_MODULATEALPHA_ADDCOLOR: return a1 + a2 * a1.w;
        case D3DTOP_MODULATECOLOR_ADDALPHA: return a1 * a2 + Splat(a1.w);
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return a2 * (1.0f - a1.w) + a1;
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return (one - a1) * a2 + Splat(a1.w);
        case D3DTOP_MULTIPLYADD: return a0 + a1 * a2;
        case D3DTOP_LERP: return a0 * a1 + (one - a0) * a2;
        // Shade handles DISABLE, DOTPRODUCT3 and the bump operations itself and Prepare rejects
        // PREMODULATE, so the cases above cover what arrives.
        default: return a1;
    }
}

// Which arguments an operation reads: bit 0 for arg 0, 1 for arg 1, 2 for arg 2.
inline uint32_t ArgumentsRead(uint32_t op) {
    // Lets Shade resolve just the arguments an operation uses and pass zero for the others.
    // DOTPRODUCT3, the blends and the plain two-argument operations share the default, 6.
    switch (op) {
        case D3DTOP_DISABLE: return 0;
        case D3DTOP_SELECTARG1: return 2;
        case D3DTOP_SELECTARG2: return 4;
        case D3DTOP_MULTIPLYADD:
        case D3DTOP_LERP: return 7;
        default: return 6;
    }
}

}  // namespace

// Decodes the state for one draw and can be called again for the next. An error returns at once
// with the members partly updated, so nothing may be drawn after it. With a pixel program the
// stages and the specular add are left out, while fog, alpha test, depth and blending are still
// set up.
DrawResult PixelPipeline::Prepare(const PipelineState& state, bool pixelProgram) {
    const uint32_t* rs = state.renderStates;

    stageCount_ = 0;
    // Specular is needed when it is added at the end or when an active stage names it. The stage
    // check below ignores whether the operation reads that argument, so the flag can be set for a
    // value that goes unused.
    readsSpecular_ = !pixelProgram && rs[D3DRS_SPECULARENABLE] != 0;
    for (uint32_t s = 0; s < kMaxStages && !pixelProgram; ++s) {
        const uint32_t* ts = state.stageStates[s];
        // The first disabled stage ends the cascade, whatever later ones hold. Entries of stages_
        // from stageCount_ on may be left from an earlier draw and must not be read.
        if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        Stage& st = stages_[s];
        st.colorOp = ts[D3DTSS_COLOROP];
        st.colorArg0 = ts[D3DTSS_COLORARG0];
        st.colorArg1 = ts[D3DTSS_COLORARG1];
        st.colorArg2 = ts[D3DTSS_COLORARG2];
        st.alphaOp = ts[D3DTSS_ALPHAOP];
        st.alphaArg0 = ts[D3DTSS_ALPHAARG0];
        st.alphaArg1 = ts[D3DTSS_ALPHAARG1];
        st.alphaArg2 = ts[D3DTSS_ALPHAARG2];
        st.resultArg = ts[D3DTSS_RESULTARG] & D3DTA_SELECTMASK;
        st.constant = UnpackColor(ts[D3DTSS_CONSTANT]);
        if (!KnownOp(st.colorOp) || !KnownOp(st.alphaOp)) return DrawResult::InvalidCall;
        // Premodulation is not built; bump mapping is a colour operation only.
        if (st.colorOp == D3DTOP_PREMODULATE || st.alphaOp == D3DTOP_PREMODULATE) return DrawResult::NotSupported;
        if (st.alphaOp == D3DTOP_BUMPENVMAP || st.alphaOp == D3DTOP_BUMPENVMAPLUMINANCE) return DrawResult::InvalidCall;
        st.bump = st.colorOp == D3DTOP_BUMPENVMAP || st.colorOp == D3DTOP_BUMPENVMAPLUMINANCE;
        // Float states arrive as raw bits in a DWORD. The order is 00, 01, 10, 11, and Shade
        // multiplies down the columns: du uses entries 0 and 2, dv entries 1 and 3.
        st.bumpMatrix[0] = StateFloat(ts[D3DTSS_BUMPENVMAT00]);
        st.bumpMatrix[1] = StateFloat(ts[D3DTSS_BUMPENVMAT01]);
        st.bumpMatrix[2] = StateFloat(ts[D3DTSS_BUMPENVMAT10]);
        st.bumpMatrix[3] = StateFloat(ts[D3DTSS_BUMPENVMAT11]);
        st.bumpScale = StateFloat(ts[D3DTSS_BUMPENVLSCALE]);
        st.bumpOffset = StateFloat(ts[D3DTSS_BUMPENVLOFFSET]);
        st.hasTexture = PrepareSampler(state, s, st.sampler);
        // The reference rasterizer's rule for a stage without a texture: with
        // the texture as first colour argument the cascade ends here;
        // elsewhere the missing texture reads opaque black.
        if (!st.hasTexture && (st.colorArg1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE) break;
        // Lets Shade skip sampling a bound texture that nothing in the stage names. The two
        // texture-alpha blends read it without naming it as an argument, and a bump stage reads it
        // for its offsets.
        const bool refs = UsesTexture(st.colorArg0) || UsesTexture(st.colorArg1) || UsesTexture(st.colorArg2) ||
                          UsesTexture(st.alphaArg0) || UsesTexture(st.alphaArg1) || UsesTexture(st.alphaArg2) ||
                          st.colorOp == D3DTOP_BLENDTEXTUREALPHA || st.colorOp == D3DTOP_BLENDTEXTUREALPHAPM ||
                          st.alphaOp == D3DTOP_BLENDTEXTUREALPHA || st.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM;
        st.readsTexture = st.hasTexture && (refs || st.bump);
        for (uint32_t a : {st.colorArg0, st.colorArg1, st.colorArg2, st.alphaArg0, st.alphaArg1, st.alphaArg2})
            readsSpecular_ = readsSpecular_ || UsesSpecular(a);
        ++stageCount_;
    }
    textureFactor_ = UnpackColor(rs[D3DRS_TEXTUREFACTOR]);
    specularAdd_ = !pixelProgram && rs[D3DRS_SPECULARENABLE] != 0;

    fog_ = rs[D3DRS_FOGENABLE] != 0;
    tableFogMode_ = fog_ ? rs[D3DRS_FOGTABLEMODE] : D3DFOG_NONE;
    // D3DFOG_LINEAR is the highest mode; a larger value counts as no table fog, which leaves the
    // per-vertex factor in use.
    if (tableFogMode_ > D3DFOG_LINEAR) tableFogMode_ = D3DFOG_NONE;
    // Table fog runs on eye depth when the projection is perspective (its
    // fourth column is not 0, 0, 0, 1), else on device depth.
    const D3DMATRIX& p = state.projection;
    wFog_ = !(p._14 == 0.0f && p._24 == 0.0f && p._34 == 0.0f && p._44 == 1.0f);
    fogStart_ = StateFloat(rs[D3DRS_FOGSTART]);
    fogEnd_ = StateFloat(rs[D3DRS_FOGEND]);
    fogDensity_ = StateFloat(rs[D3DRS_FOGDENSITY]);
    fogColor_ = UnpackColor(rs[D3DRS_FOGCOLOR]);

    alphaTest_ = rs[D3DRS_ALPHATESTENABLE] != 0;
    alphaFunc_ = rs[D3DRS_ALPHAFUNC];
    alphaRef_ = rs[D3DRS_ALPHAREF] & 0xFF;

    target_ = &state.renderTarget;
    // A target without memory, or in a format GetTargetFormat refuses, fails the draw, whereas an
    // unusable depth buffer further down merely turns depth and stencil off.
    if (!state.renderTarget.bits || !GetTargetFormat(state.renderTarget.format, targetFormat_))
        return DrawResult::InvalidCall;
    writeMask_ = rs[D3DRS_COLORWRITEENABLE] & 0xF;
    blend_ = rs[D3DRS_ALPHABLENDENABLE] != 0;
    separateAlpha_ = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    srcBlend_ = rs[D3DRS_SRCBLEND];
    dstBlend_ = rs[D3DRS_DESTBLEND];
    // The BOTH factors set the destination factor too.
    if (srcBlend_ == D3DBLEND_BOTHSRCALPHA) {
        srcBlend_ = D3DBLEND_SRCALPHA;
        dstBlend_ = D3DBLEND_INVSRCALPHA;
    } else if (srcBlend_ == D3DBLEND_BOTHINVSRCALPHA) {
        srcBlend_ = D3DBLEND_INVSRCALPHA;
        dstBlend_ = D3DBLEND_SRCALPHA;
    }
    blendOp_ = rs[D3DRS_BLENDOP];
    // Has to follow the expansion of the BOTH factors, so that without separate alpha the alpha
    // channel gets the expanded pair.
    srcBlendAlpha_ = separateAlpha_ ? rs[D3DRS_SRCBLENDALPHA] : srcBlend_;
    dstBlendAlpha_ = separateAlpha_ ? rs[D3DRS_DESTBLENDALPHA] : dstBlend_;
    blendOpAlpha_ = separateAlpha_ ? rs[D3DRS_BLENDOPALPHA] : blendOp_;
    blendFactor_ = UnpackColor(rs[D3DRS_BLENDFACTOR]);

    depth_ = nullptr;
    depthTest_ = depthWrite_ = stencil_ = false;
    if (state.depthStencil.bits && GetDepthFormat(state.depthStencil.format, depthFormat_)) {
        depth_ = &state.depthStencil;
        depthTest_ = rs[D3DRS_ZENABLE] != D3DZB_FALSE;
        // Direct3D 9 writes no depth while the depth test is off, whatever ZWRITEENABLE says.
        depthWrite_ = depthTest_ && rs[D3DRS_ZWRITEENABLE] != 0;
        depthFunc_ = rs[D3DRS_ZFUNC];
        stencil_ = rs[D3DRS_STENCILENABLE] != 0 && depthFormat_.stencilBits > 0;
        stencilCw_ = {rs[D3DRS_STENCILFUNC], rs[D3DRS_STENCILFAIL], rs[D3DRS_STENCILZFAIL], rs[D3DRS_STENCILPASS]};
        // Without two-sided mode both sides are equal, so DepthStencil can choose by winding
        // without knowing the mode.
        stencilCcw_ = rs[D3DRS_TWOSIDEDSTENCILMODE] ? StencilSide{rs[D3DRS_CCW_STENCILFUNC], rs[D3DRS_CCW_STENCILFAIL],
                                                                  rs[D3DRS_CCW_STENCILZFAIL], rs[D3DRS_CCW_STENCILPASS]}
                                                    : stencilCw_;
        // Reference and masks are cut to the bits the format has: with 8 stencil bits a reference
        // of 0x1FF becomes 0xFF.
        const uint32_t stencilMax = (1u << depthFormat_.stencilBits) - 1;
        stencilRef_ = rs[D3DRS_STENCILREF] & stencilMax;
        stencilMask_ = rs[D3DRS_STENCILMASK] & stencilMax;
        stencilWriteMask_ = rs[D3DRS_STENCILWRITEMASK] & stencilMax;
        // With neither test in use, a null depth_ lets DepthStencil pass each fragment at once.
        if (!depthTest_ && !stencil_) depth_ = nullptr;
    }
    return DrawResult::Ok;
}

// Applies what the preceding bump stage left: the offsets move the coordinates before sampling,
// and the luminance scales colour but not alpha. The third coordinate is not moved.
Vec4 PixelPipeline::SampleStage(uint32_t s, const Fragment& f, const Bump& bump) const {
    const Stage& st = stages_[s];
    if (!st.hasTexture) return {0, 0, 0, 1};
    const Vec4& t = f.tex[s];
    Vec4 texel = SampleTexture(st.sampler, t.x + bump.du, t.y + bump.dv, t.z, f.footprint[s]);
    if (bump.luminance != 1.0f) {
        texel.x = Saturate(texel.x * bump.luminance);
        texel.y = Saturate(texel.y * bump.luminance);
        texel.z = Saturate(texel.z * bump.luminance);
    }
    return texel;
}

// Walks the stages in order with two registers: `current`, which starts as the diffuse colour, and
// `temp`, which starts as zero. A stage's saturated result goes to the one resultArg names. With
// no stages, diffuse goes straight on to specular and fog.
Vec4 PixelPipeline::Shade(const Fragment& f) const {
    Vec4 current = f.diffuse;
    Vec4 temp{0, 0, 0, 0};
    Bump bump;  // set by a bump-mapping stage for the stage after it
    for (uint32_t s = 0; s < stageCount_; ++s) {
        const Stage& st = stages_[s];
        const Vec4 texel = st.readsTexture ? SampleStage(s, f, bump) : Vec4{0, 0, 0, 1};
        // Offsets last for one stage: the sampling above has used them, and they are cleared
        // before this stage can set its own. Moving this line up would lose them, and dropping it
        // would shift later stages too.
        bump = Bump{};
        if (st.bump) {
            // The bump map's (du, dv) through the stage's 2x2 matrix moves the
            // next stage's coordinates; the luminance form also scales its
            // colour. The stage itself passes the current colour on.
            bump.du = st.bumpMatrix[0] * texel.x + st.bumpMatrix[2] * texel.y;
            bump.dv = st.bumpMatrix[1] * texel.x + st.bumpMatrix[3] * texel.y;
            if (st.colorOp == D3DTOP_BUMPENVMAPLUMINANCE)
                bump.luminance = Saturate(texel.z * st.bumpScale + st.bumpOffset);
            // Skips the alpha operation and the result write as well, leaving both registers as
            // they were.
            continue;
        }
        auto arg = [&](uint32_t a) {
            Vec4 v;
            switch (a & D3DTA_SELECTMASK) {
                case D3DTA_DIFFUSE: v = f.diffuse; break;
                case D3DTA_CURRENT: v = current; break;
                case D3DTA_TEXTURE: v = texel; break;
                case D3DTA_TFACTOR: v = textureFactor_; break;
                case D3DTA_SPECULAR: v = f.specular; break;
                case D3DTA_TEMP: v = temp; break;
                case D3DTA_CONSTANT: v = st.constant; break;
                default: v = current; break;
            }
            // Replication comes before the complement, so an argument with both flags becomes 1 -
            // alpha in all channels: alpha 0.25 gives 0.75.
            if (a & D3DTA_ALPHAREPLICATE) v = Splat(v.w);
            if (a & D3DTA_COMPLEMENT) v = Vec4{1, 1, 1, 1} - v;
            return v;
        };
        auto blendAlpha = [&](uint32_t op) {
            switch (op) {
                case D3DTOP_BLENDDIFFUSEALPHA: return f.diffuse.w;
                case D3DTOP_BLENDTEXTUREALPHA:
                case D3DTOP_BLENDTEXTUREALPHAPM: return texel.w;
                case D3DTOP_BLENDFACTORALPHA: return textureFactor_.w;
                case D3DTOP_BLENDCURRENTALPHA: return current.w;
                default: return 0.0f;
            }
        };

        const Vec4 zero{};
        const uint32_t colorArgs = ArgumentsRead(st.colorOp);
        const Vec4 c0 = (colorArgs & 1) ? arg(st.colorArg0) : zero;
        const Vec4 c1 = (colorArgs & 2) ? arg(st.colorArg1) : zero;
        const Vec4 c2 = (colorArgs & 4) ? arg(st.colorArg2) : zero;
        Vec4 result;
        // Inputs in 0..1 stand for vectors in -1..1, and 4 * (a - 0.5) * (b - 0.5) equals (2a - 1)
        // * (2b - 1). The vector (0.5, 0.5, 1) with itself gives 4 * 0.25 = 1. As the result fills
        // alpha too, the stage's alpha operation is not looked at.
        if (st.colorOp == D3DTOP_DOTPRODUCT3) {
            const float d =
                4.0f * ((c1.x - 0.5f) * (c2.x - 0.5f) + (c1.y - 0.5f) * (c2.y - 0.5f) + (c1.z - 0.5f) * (c2.z - 0.5f));
            // The dot product goes to all four channels, alpha included.
            result = Splat(Saturate(d));
        } else {
            result = Combine(st.colorOp, c0, c1, c2, blendAlpha(st.colorOp));
            if (st.alphaOp == D3DTOP_DISABLE) {
                // A disabled alpha operation passes the register's alpha on, replacing whatever
                // Combine left in w.
                result.w = current.w;
            } else {
                const uint32_t alphaArgs = ArgumentsRead(st.alphaOp);
                const Vec4 a0 = (alphaArgs & 1) ? arg(st.alphaArg0) : zero;
                const Vec4 a1 = (alphaArgs & 2) ? arg(st.alphaArg1) : zero;
                const Vec4 a2 = (alphaArgs & 4) ? arg(st.alphaArg2) : zero;
                if (st.alphaOp == D3DTOP_DOTPRODUCT3) {
                    result.w = Saturate(4.0f * ((a1.x - 0.5f) * (a2.x - 0.5f) + (a1.y - 0.5f) * (a2.y - 0.5f) +
                                                (a1.z - 0.5f) * (a2.z - 0.5f)));
                } else {
                    // The alpha channel of the same arithmetic.
                    const Vec4 aa0 = Splat(a0.w), aa1 = Splat(a1.w), aa2 = Splat(a2.w);
                    result.w = Combine(st.alphaOp, aa0, aa1, aa2, blendAlpha(st.alphaOp)).w;
                }
            }
        }
        // Clamping happens per stage, so the next one sees at most 1: a MODULATE4X result of 2.5
        // is cut here, not carried on.
        result = Saturate(result);
        if (st.resultArg == D3DTA_TEMP)
            temp = result;
        else
            current = result;
    }

    // The sum leaves alpha alone and comes before fog, so that highlights are fogged as well.
    if (specularAdd_) {
        current.x = Saturate(current.x + f.specular.x);
        current.y = Saturate(current.y + f.specular.y);
        current.z = Saturate(current.z + f.specular.z);
    }
    return fog_ ? ApplyFog(current, f.fog, f.z, f.eyeDepth) : current;
}

// Table fog, when set, replaces the vertex factor altogether. The `vxr::` prefix is needed because
// inside the class the plain name finds this method, not the formula in Fog.h.
float PixelPipeline::FogFactor(float vertexFog, float z, float eyeDepth) const {
    float k = vertexFog;
    if (tableFogMode_ != D3DFOG_NONE)
        k = vxr::FogFactor(tableFogMode_, wFog_ ? eyeDepth : z, fogStart_, fogEnd_, fogDensity_);
    return Saturate(k);
}

Vec4 PixelPipeline::ApplyFog(Vec4 color, float vertexFog, float z, float eyeDepth) const {
    if (!fog_) return color;
    const float k = FogFactor(vertexFog, z, eyeDepth);
    color.x = fogColor_.x + (color.x - fogColor_.x) * k;
    color.y = fogColor_.y + (color.y - fogColor_.y) * k;
    color.z = fogColor_.z + (color.z - fogColor_.z) * k;
    return color;
}

// Compares integers in 0..255 instead of floats, so that alpha has the same scale as the reference
// and equality tests can match.
bool PixelPipeline::AlphaTest(float alpha) const {
    if (!alphaTest_) return true;
    return Compare(alphaFunc_, ToUnorm(alpha, 255), alphaRef_);
}

// Reads the element afresh, so that a depth value DepthStencil has just stored survives when the
// new stencil bits are merged in. For this reason DepthStencil calls it after its depth write.
void PixelPipeline::ApplyStencilOp(uint8_t* p, uint32_t op) const {
    if (op == D3DSTENCILOP_KEEP) return;
    uint32_t word = 0;
    std::memcpy(&word, p, depthFormat_.bytesPerPixel);
    const uint32_t maxValue = (1u << depthFormat_.stencilBits) - 1;
    const uint32_t cur = (word >> depthFormat_.stencilShift) & maxValue;
    uint32_t next = cur;
    switch (op) {
        case D3DSTENCILOP_ZERO: next = 0; break;
        case D3DSTENCILOP_REPLACE: next = stencilRef_; break;
        case D3DSTENCILOP_INCRSAT: next = cur < maxValue ? cur + 1 : maxValue; break;
        case D3DSTENCILOP_DECRSAT: next = cur > 0 ? cur - 1 : 0; break;
        case D3DSTENCILOP_INVERT: next = ~cur & maxValue; break;
        // These two wrap where the SAT forms stop: with 8 bits, 255 + 1 gives 0 and 0 - 1 gives
        // 255.
        case D3DSTENCILOP_INCR: next = (cur + 1) & maxValue; break;
        case D3DSTENCILOP_DECR: next = (cur - 1) & maxValue; break;
        default: break;
    }
    // Bits outside the write mask keep their stored value: stored 0xF0, next 0x0F and mask 0x3C
    // give 0xC0 | 0x0C = 0xCC.
    next = (cur & ~stencilWriteMask_) | (next & stencilWriteMask_);
    word = (word & ~(maxValue << depthFormat_.stencilShift)) | (next << depthFormat_.stencilShift);
    std::memcpy(p, &word, depthFormat_.bytesPerPixel);
}

// Tells whether a fragment that fails the depth test leaves the buffer unchanged, so that a caller
// may drop it early. A stencil that can write rules this out unless failOp and zFailOp are KEEP on
// both sides; passOp doesn't matter, as it runs only when depth passes. The outputs are set only
// on true.
bool PixelPipeline::DepthFailsInert(const SurfaceView*& depth, DepthFormat& format, uint32_t& func) const {
    if (!depth_ || !depthTest_) return false;
    if (stencil_ && stencilWriteMask_ != 0) {
        for (const StencilSide* side : {&stencilCw_, &stencilCcw_})
            if (side->failOp != D3DSTENCILOP_KEEP || side->zFailOp != D3DSTENCILOP_KEEP) return false;
    }
    depth = depth_;
    format = depthFormat_;
    func = depthFunc_;
    return true;
}

// Tests stencil first, then depth, and runs one stencil operation: failOp, zFailOp or passOp.
// Without a depth test, depth counts as passed. Since it also writes depth and stencil, it should
// run once per fragment, after any test that could still discard the fragment, such as AlphaTest.
bool PixelPipeline::DepthStencil(int x, int y, float z, bool counterClockwise) const {
    if (!depth_) return true;
    // A depth buffer smaller than the target tests only where it exists.
    if (uint32_t(x) >= depth_->width || uint32_t(y) >= depth_->height) return true;
    uint8_t* p = depth_->bits + int64_t(y) * depth_->pitch + int64_t(x) * depthFormat_.bytesPerPixel;
    uint32_t word = 0;
    std::memcpy(&word, p, depthFormat_.bytesPerPixel);

    const StencilSide& side = counterClockwise ? stencilCcw_ : stencilCw_;
    if (stencil_) {
        const uint32_t maxValue = (1u << depthFormat_.stencilBits) - 1;
        const uint32_t stored = (word >> depthFormat_.stencilShift) & maxValue;
        if (!Compare(side.func, stencilRef_ & stencilMask_, stored & stencilMask_)) {
            ApplyStencilOp(p, side.failOp);
            return false;
        }
    }

    bool depthPass = true;
    if (depthTest_) {
        z = Saturate(z);
        if (depthFormat_.floatDepth) {
            float stored;
            std::memcpy(&stored, p, 4);
            depthPass = Compare(depthFunc_, z, stored);
            if (depthPass && depthWrite_) std::memcpy(p, &z, 4);
        } else {
            const uint32_t bits = depthFormat_.depthBits;
            const uint32_t maxValue = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
            // Float keeps 24 bits exact; 32-bit depth needs double. At 24
            // bits, float rounds depth 1's half up to 2^24: clamped.
            const uint32_t value = bits > 24 ? uint32_t(double(z) * double(maxValue) + 0.5)
                                             : std::min(uint32_t(z * float(maxValue) + 0.5f), maxValue);
            // Both sides are compared as integers at the buffer's own precision, so geometry
            // redrawn at the same z can match under D3DCMP_EQUAL. In 16 bits, z = 0.5 becomes
            // 32767.5 + 0.5 = 32768.
            const uint32_t stored = (word >> depthFormat_.depthShift) & maxValue;
            depthPass = Compare(depthFunc_, value, stored);
            if (depthPass && depthWrite_) {
                word = (word & ~(maxValue << depthFormat_.depthShift)) | (value << depthFormat_.depthShift);
                std::memcpy(p, &word, depthFormat_.bytesPerPixel);
            }
        }
    }
    if (stencil_) ApplyStencilOp(p, depthPass ? side.passOp : side.zFailOp);
    return depthPass;
}

namespace {

// The colour channels of a blend factor. Every factor's alpha channel is
// AlphaFactor's; D3DBLEND_SRCALPHASAT is the only one whose colour and
// alpha forms differ.
inline Vec4 ColorFactor(uint32_t factor, const Vec4& src, const Vec4& dst, const Vec4& constant) {
    switch (factor) {
        case D3DBLEND_ZERO: return {0, 0, 0, 0};
        case D3DBLEND_SRCCOLOR: return src;
        case D3DBLEND_INVSRCCOLOR: return Vec4{1, 1, 1, 1} - src;
        case D3DBLEND_SRCALPHA: return Splat(src.w);
        case D3DBLEND_INVSRCALPHA: return Splat(1.0f - src.w);
        case D3DBLEND_DESTALPHA: return Splat(dst.w);
        case D3DBLEND_INVDESTALPHA: return Splat(1.0f - dst.w);
        case D3DBLEND_DESTCOLOR: return dst;
        case D3DBLEND_INVDESTCOLOR: return Vec4{1, 1, 1, 1} - dst;
        case D3DBLEND_SRCALPHASAT: return Splat(std::fmin(src.w, 1.0f - dst.w));
        case D3DBLEND_BLENDFACTOR: return constant;
        case D3DBLEND_INVBLENDFACTOR: return Vec4{1, 1, 1, 1} - constant;
        case D3DBLEND_ONE:
        default: return {1, 1, 1, 1};
    }
}

// For alpha, a colour factor means that colour's alpha component, so SRCCOLOR and SRCALPHA fall
// together. Factors not listed act as ONE, as in ColorFactor.
inline float AlphaFactor(uint32_t factor, const Vec4& src, const Vec4& dst, const Vec4& constant) {
    switch (factor) {
        case D3DBLEND_ZERO: return 0.0f;
        case D3DBLEND_SRCCOLOR:
        case D3DBLEND_SRCALPHA: return src.w;
        case D3DBLEND_INVSRCCOLOR:
        case D3DBLEND_INVSRCALPHA: return 1.0f - src.w;
        case D3DBLEND_DESTALPHA:
        case D3DBLEND_DESTCOLOR: return dst.w;
        case D3DBLEND_INVDESTALPHA:
        case D3DBLEND_INVDESTCOLOR: return 1.0f - dst.w;
        case D3DBLEND_BLENDFACTOR: return constant.w;
        case D3DBLEND_INVBLENDFACTOR: return 1.0f - constant.w;
        case D3DBLEND_ONE:
        case D3DBLEND_SRCALPHASAT:
        default: return 1.0f;
    }
}

// MIN and MAX ignore the factors and compare the plain values. Sums and differences may leave
// 0..1; Write saturates them.
inline float BlendOp(uint32_t op, float s, float sf, float d, float df) {
    switch (op) {
        case D3DBLENDOP_SUBTRACT: return s * sf - d * df;
        case D3DBLENDOP_REVSUBTRACT: return d * df - s * sf;
        case D3DBLENDOP_MIN: return std::fmin(s, d);
        case D3DBLENDOP_MAX: return std::fmax(s, d);
        case D3DBLENDOP_ADD:
        default: return s * sf + d * df;
    }
}

// BlendOp on the three colour channels, the operation chosen once.
inline void BlendColor(uint32_t op, Vec4& s, const Vec4& sf, const Vec4& d, const Vec4& df) {
    // A channel reads only its own old value, so s can be overwritten in place. s.w is left for
    // Write to fill in.
    switch (op) {
        case D3DBLENDOP_SUBTRACT:
            s.x = s.x * sf.x - d.x * df.x;
            s.y = s.y * sf.y - d.y * df.y;
            s.z = s.z * sf.z - d.z * df.z;
            return;
        case D3DBLENDOP_REVSUBTRACT:
            s.x = d.x * df.x - s.x * sf.x;
            s.y = d.y * df.y - s.y * sf.y;
            s.z = d.z * df.z - s.z * sf.z;
            return;
        case D3DBLENDOP_MIN:
            s.x = std::fmin(s.x, d.x);
            s.y = std::fmin(s.y, d.y);
            s.z = std::fmin(s.z, d.z);
            return;
        case D3DBLENDOP_MAX:
            s.x = std::fmax(s.x, d.x);
            s.y = std::fmax(s.y, d.y);
            s.z = std::fmax(s.z, d.z);
            return;
        case D3DBLENDOP_ADD:
        default:
            s.x = s.x * sf.x + d.x * df.x;
            s.y = s.y * sf.y + d.y * df.y;
            s.z = s.z * sf.z + d.z * df.z;
            return;
    }
}

}  // namespace

// Needs x and y inside the target, as no bounds are checked. A full mask without blending stores
// the colour without reading the pixel; blending or a partial mask has to read it first.
void PixelPipeline::Write(int x, int y, Vec4 color) const {
    if (!writeMask_) return;
    uint8_t* p = target_->bits + int64_t(y) * target_->pitch + int64_t(x) * targetFormat_.bytesPerPixel;
    Vec4 out = Saturate(color);
    if (!blend_ && writeMask_ == 0xF) {
        targetFormat_.write(p, out);
        return;
    }
    const Vec4 dst = targetFormat_.read(p);
    if (blend_) {
        // Both factors are computed before BlendColor overwrites `out`, since factors such as
        // SRCCOLOR are built from the unblended source.
        const Vec4 sf = ColorFactor(srcBlend_, out, dst, blendFactor_);
        const Vec4 df = ColorFactor(dstBlend_, out, dst, blendFactor_);
        const float alpha = BlendOp(blendOpAlpha_, out.w, AlphaFactor(srcBlendAlpha_, out, dst, blendFactor_), dst.w,
                                    AlphaFactor(dstBlendAlpha_, out, dst, blendFactor_));
        BlendColor(blendOp_, out, sf, dst, df);
        out.w = alpha;
        out = Saturate(out);
    }
    // Mask bits 1, 2, 4 and 8 are red, green, blue and alpha. A whole pixel is stored at once, so
    // a blocked channel is given back the value read from the target.
    if (writeMask_ != 0xF) {
        if (!(writeMask_ & 1)) out.x = dst.x;
        if (!(writeMask_ & 2)) out.y = dst.y;
        if (!(writeMask_ & 4)) out.z = dst.z;
        if (!(writeMask_ & 8)) out.w = dst.w;
    }
    targetFormat_.write(p, out);
}

// Restates the decoded state as at most two stages, each a product of two sources for colour and
// for alpha. False means the state does not fit that form; the plan may then be partly filled and
// must not be used, and the draw needs the general methods.
bool PixelPipeline::FastPlan(FastPixelPlan& plan) const {
    using P = FastPixelPlan;
    // Afresh but for the stages' level steps, which MakeFastTexture keeps
    // where it makes them from the same inputs again.
    const FastSteps kept[2] = {plan.stages[0].sampler.steps, plan.stages[1].sampler.steps};
    plan = FastPixelPlan{};
    for (int s = 0; s < 2; ++s) plan.stages[s].sampler.steps = kept[s];
    if (stageCount_ > 2 || specularAdd_ || !FastOutput(plan)) return false;
    if (stageCount_ == 0) {
        // No stage (the first disabled, or its texture missing where it is
        // the first argument): the diffuse colour as it is, as one stage
        // selecting it draws it.
        plan.stageCount = 1;
        plan.stages[0].color[0] = plan.stages[0].alpha[0] = P::kDiffuse;
        plan.stages[0].color[1] = plan.stages[0].alpha[1] = P::kOne;
        plan.factor = textureFactor_;
        return true;
    }
    // A source the walker has: no modifiers, no temp, specular or constant.
    auto source = [](uint32_t arg, uint8_t& out) {
        if (arg & ~D3DTA_SELECTMASK) return false;
        switch (arg) {
            case D3DTA_DIFFUSE: out = P::kDiffuse; return true;
            case D3DTA_CURRENT: out = P::kCurrent; return true;
            case D3DTA_TEXTURE: out = P::kTexture; return true;
            case D3DTA_TFACTOR: out = P::kFactor; return true;
            default: return false;
        }
    };
    // An operation as a product of two sources.
    auto product = [&](uint32_t op, uint32_t arg1, uint32_t arg2, uint8_t* out) {
        // A lone argument becomes a product with one: SELECTARG1 of the texture is kTexture times
        // kOne.
        switch (op) {
            case D3DTOP_SELECTARG1: out[1] = P::kOne; return source(arg1, out[0]);
            case D3DTOP_SELECTARG2: out[1] = P::kOne; return source(arg2, out[0]);
            case D3DTOP_MODULATE: return source(arg1, out[0]) && source(arg2, out[1]);
            default: return false;
        }
    };
    for (uint32_t s = 0; s < stageCount_; ++s) {
        const Stage& st = stages_[s];
        P::Stage& ps = plan.stages[s];
        if (st.bump || st.resultArg != D3DTA_CURRENT) return false;
        if (!product(st.colorOp, st.colorArg1, st.colorArg2, ps.color)) return false;
        if (st.alphaOp == D3DTOP_DISABLE) {
            ps.alpha[0] = P::kCurrent;
            ps.alpha[1] = P::kOne;
        } else if (!product(st.alphaOp, st.alphaArg1, st.alphaArg2, ps.alpha)) {
            return false;
        }
        const bool namesTexture = ps.color[0] == P::kTexture || ps.color[1] == P::kTexture ||
                                  ps.alpha[0] == P::kTexture || ps.alpha[1] == P::kTexture;
        // The two disagree when a named texture is missing, which Shade reads as opaque black, or
        // when only an ignored argument names it, such as argument 2 of SELECTARG1. Both cases are
        // left to the general path.
        if (namesTexture != st.readsTexture) return false;
        if (st.readsTexture) {
            if (!MakeFastTexture(st.sampler, ps.sampler)) return false;
            ps.texture = true;
        }
    }
    plan.stageCount = stageCount_;
    plan.factor = textureFactor_;
    return true;
}

// Fills the plan's target, fog, alpha test, blend and depth parts and refuses target formats
// outside the six listed. FastPlan must reset the plan first, because fields for blending or depth
// are not touched here when those are off.
bool PixelPipeline::FastOutput(FastPixelPlan& plan) const {
    using P = FastPixelPlan;
    const uint32_t format = target_->format;
    plan.narrow = format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5 ||
                  format == D3DFMT_A4R4G4B4;
    if (plan.narrow) {
        if (!GetNarrowChannels(format, plan.channels)) return false;
    } else if (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8) {
        return false;
    }
    plan.targetAlpha = targetFormat_.hasAlpha;
    plan.target = target_;
    plan.writeMask = writeMask_;
    plan.fog = fog_;
    plan.tableFog = fog_ && tableFogMode_ != D3DFOG_NONE;
    plan.fogColor = fogColor_;
    plan.alphaTest = alphaTest_;
    plan.alphaFunc = alphaFunc_;
    plan.alphaRef = alphaRef_;
    if (blend_) {
        plan.blend = true;
        plan.srcBlend = srcBlend_;
        plan.dstBlend = dstBlend_;
        plan.blendOp = blendOp_;
        plan.srcBlendAlpha = srcBlendAlpha_;
        plan.dstBlendAlpha = dstBlendAlpha_;
        plan.blendOpAlpha = blendOpAlpha_;
        plan.blendFactor = blendFactor_;
        // Picks out ordinary transparency, source * alpha + target * (1 - alpha), with the alpha
        // channel blended the same way. Separate alpha states that equal the colour ones qualify
        // too.
        const bool sourceAlpha = srcBlend_ == D3DBLEND_SRCALPHA && dstBlend_ == D3DBLEND_INVSRCALPHA &&
                                 srcBlendAlpha_ == srcBlend_ && dstBlendAlpha_ == dstBlend_;
        const bool add = blendOp_ == D3DBLENDOP_ADD && blendOpAlpha_ == D3DBLENDOP_ADD;
        plan.blendKind = sourceAlpha && add ? P::kSourceAlpha : P::kBlendGeneral;
    }
    if (depth_) {
        plan.depth = depth_;
        plan.depthFunc = depthFunc_;
        plan.depthWrite = depthWrite_;
        plan.depthKind = P::kDepthGeneral;
        // The word-wide forms need the buffer to cover the target; a smaller
        // one is tested only where it exists, by DepthStencil.
        const bool covers = depth_->width >= target_->width && depth_->height >= target_->height;
        // Only 32-bit fixed-point elements tested without stencil get a kind of their own. 24-bit
        // depth must sit in bits 8 to 31, where GetDepthFormat puts it for D24S8 and D24X8;
        // 16-bit, float and stencil-tested buffers stay general.
        if (depthTest_ && !stencil_ && covers && !depthFormat_.floatDepth && depthFormat_.bytesPerPixel == 4) {
            if (depthFormat_.depthBits == 24 && depthFormat_.depthShift == 8) plan.depthKind = P::kDepth24;
            if (depthFormat_.depthBits == 32) plan.depthKind = P::kDepth32;
        }
    }
    return true;
}

}  // namespace vxr
