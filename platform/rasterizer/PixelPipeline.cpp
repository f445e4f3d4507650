#include "PixelPipeline.h"

#include <cmath>
#include <cstring>

namespace vxr {

namespace {

template <typename T>
inline bool Compare(uint32_t func, T a, T b) {
    switch (func) {
        case CMP_NEVER: return false;
        case CMP_LESS: return a < b;
        case CMP_EQUAL: return a == b;
        case CMP_LESSEQUAL: return a <= b;
        case CMP_GREATER: return a > b;
        case CMP_NOTEQUAL: return a != b;
        case CMP_GREATEREQUAL: return a >= b;
        case CMP_ALWAYS:
        default: return true;
    }
}

bool KnownOp(uint32_t op) { return op >= TOP_DISABLE && op <= TOP_LERP; }

bool UsesTexture(uint32_t arg) { return (arg & TA_SELECTMASK) == TA_TEXTURE; }

inline Vec4 Splat(float v) { return {v, v, v, v}; }

inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// One texture-stage operation on one channel group. `a0`..`a2` are the
// arguments; the blend ops read their own alphas (`blendAlpha`).
inline float Combine(uint32_t op, float a0, float a1, float a2, float blendAlpha, float a1Alpha) {
    switch (op) {
        case TOP_SELECTARG1: return a1;
        case TOP_SELECTARG2: return a2;
        case TOP_MODULATE: return a1 * a2;
        case TOP_MODULATE2X: return 2.0f * a1 * a2;
        case TOP_MODULATE4X: return 4.0f * a1 * a2;
        case TOP_ADD: return a1 + a2;
        case TOP_ADDSIGNED: return a1 + a2 - 0.5f;
        case TOP_ADDSIGNED2X: return 2.0f * (a1 + a2 - 0.5f);
        case TOP_SUBTRACT: return a1 - a2;
        case TOP_ADDSMOOTH: return a1 + a2 - a1 * a2;
        case TOP_BLENDDIFFUSEALPHA:
        case TOP_BLENDTEXTUREALPHA:
        case TOP_BLENDFACTORALPHA:
        case TOP_BLENDCURRENTALPHA: return a1 * blendAlpha + a2 * (1.0f - blendAlpha);
        case TOP_BLENDTEXTUREALPHAPM: return a1 + a2 * (1.0f - blendAlpha);
        case TOP_MODULATEALPHA_ADDCOLOR: return a1 + a1Alpha * a2;
        case TOP_MODULATECOLOR_ADDALPHA: return a1 * a2 + a1Alpha;
        case TOP_MODULATEINVALPHA_ADDCOLOR: return (1.0f - a1Alpha) * a2 + a1;
        case TOP_MODULATEINVCOLOR_ADDALPHA: return (1.0f - a1) * a2 + a1Alpha;
        case TOP_MULTIPLYADD: return a0 + a1 * a2;
        case TOP_LERP: return a0 * a1 + (1.0f - a0) * a2;
        default: return a1;
    }
}

}  // namespace

DrawResult PixelPipeline::Prepare(const PipelineState& state) {
    const uint32_t* rs = state.renderStates;

    stageCount_ = 0;
    for (uint32_t s = 0; s < kMaxStages; ++s) {
        const uint32_t* ts = state.stageStates[s];
        if (ts[TSS_COLOROP] == TOP_DISABLE) break;
        Stage& st = stages_[s];
        st.colorOp = ts[TSS_COLOROP];
        st.colorArg0 = ts[TSS_COLORARG0];
        st.colorArg1 = ts[TSS_COLORARG1];
        st.colorArg2 = ts[TSS_COLORARG2];
        st.alphaOp = ts[TSS_ALPHAOP];
        st.alphaArg0 = ts[TSS_ALPHAARG0];
        st.alphaArg1 = ts[TSS_ALPHAARG1];
        st.alphaArg2 = ts[TSS_ALPHAARG2];
        st.resultArg = ts[TSS_RESULTARG] & TA_SELECTMASK;
        st.constant = UnpackColor(ts[TSS_CONSTANT]);
        if (!KnownOp(st.colorOp) || !KnownOp(st.alphaOp)) return DrawResult::InvalidCall;
        // Bump mapping and premodulation reach into the neighbouring stage's
        // texture; they are not built in this pipeline.
        for (uint32_t op : {st.colorOp, st.alphaOp})
            if (op == TOP_BUMPENVMAP || op == TOP_BUMPENVMAPLUMINANCE || op == TOP_PREMODULATE)
                return DrawResult::NotSupported;
        st.hasTexture = PrepareSampler(state, s, st.sampler);
        const bool refs = UsesTexture(st.colorArg0) || UsesTexture(st.colorArg1) || UsesTexture(st.colorArg2) ||
                          UsesTexture(st.alphaArg0) || UsesTexture(st.alphaArg1) || UsesTexture(st.alphaArg2) ||
                          st.colorOp == TOP_BLENDTEXTUREALPHA || st.colorOp == TOP_BLENDTEXTUREALPHAPM ||
                          st.alphaOp == TOP_BLENDTEXTUREALPHA || st.alphaOp == TOP_BLENDTEXTUREALPHAPM;
        st.readsTexture = st.hasTexture && refs;
        ++stageCount_;
    }
    textureFactor_ = UnpackColor(rs[RS_TEXTUREFACTOR]);
    specularAdd_ = rs[RS_SPECULARENABLE] != 0;

    fog_ = rs[RS_FOGENABLE] != 0;
    tableFogMode_ = fog_ ? rs[RS_FOGTABLEMODE] : FOG_NONE;
    if (tableFogMode_ > FOG_LINEAR) tableFogMode_ = FOG_NONE;
    // Table fog runs on eye depth when the projection is perspective (its
    // fourth column is not 0, 0, 0, 1), else on device depth.
    const D3DMATRIX& p = state.projection;
    wFog_ = !(p._14 == 0.0f && p._24 == 0.0f && p._34 == 0.0f && p._44 == 1.0f);
    fogStart_ = StateFloat(rs[RS_FOGSTART]);
    fogEnd_ = StateFloat(rs[RS_FOGEND]);
    fogDensity_ = StateFloat(rs[RS_FOGDENSITY]);
    fogColor_ = UnpackColor(rs[RS_FOGCOLOR]);

    alphaTest_ = rs[RS_ALPHATESTENABLE] != 0;
    alphaFunc_ = rs[RS_ALPHAFUNC];
    alphaRef_ = rs[RS_ALPHAREF] & 0xFF;

    target_ = &state.renderTarget;
    if (!state.renderTarget.bits || !GetTargetFormat(state.renderTarget.format, targetFormat_))
        return DrawResult::InvalidCall;
    writeMask_ = rs[RS_COLORWRITEENABLE] & 0xF;
    blend_ = rs[RS_ALPHABLENDENABLE] != 0;
    separateAlpha_ = rs[RS_SEPARATEALPHABLENDENABLE] != 0;
    srcBlend_ = rs[RS_SRCBLEND];
    dstBlend_ = rs[RS_DESTBLEND];
    blendOp_ = rs[RS_BLENDOP];
    srcBlendAlpha_ = separateAlpha_ ? rs[RS_SRCBLENDALPHA] : srcBlend_;
    dstBlendAlpha_ = separateAlpha_ ? rs[RS_DESTBLENDALPHA] : dstBlend_;
    blendOpAlpha_ = separateAlpha_ ? rs[RS_BLENDOPALPHA] : blendOp_;
    blendFactor_ = UnpackColor(rs[RS_BLENDFACTOR]);

    depth_ = nullptr;
    depthTest_ = depthWrite_ = stencil_ = false;
    if (state.depthStencil.bits && GetDepthFormat(state.depthStencil.format, depthFormat_)) {
        depth_ = &state.depthStencil;
        depthTest_ = rs[RS_ZENABLE] != ZB_FALSE;
        depthWrite_ = depthTest_ && rs[RS_ZWRITEENABLE] != 0;
        depthFunc_ = rs[RS_ZFUNC];
        stencil_ = rs[RS_STENCILENABLE] != 0 && depthFormat_.stencilBits > 0;
        stencilCw_ = {rs[RS_STENCILFUNC], rs[RS_STENCILFAIL], rs[RS_STENCILZFAIL], rs[RS_STENCILPASS]};
        stencilCcw_ = rs[RS_TWOSIDEDSTENCILMODE]
                          ? StencilSide{rs[RS_CCW_STENCILFUNC], rs[RS_CCW_STENCILFAIL], rs[RS_CCW_STENCILZFAIL],
                                        rs[RS_CCW_STENCILPASS]}
                          : stencilCw_;
        const uint32_t stencilMax = (1u << depthFormat_.stencilBits) - 1;
        stencilRef_ = rs[RS_STENCILREF] & stencilMax;
        stencilMask_ = rs[RS_STENCILMASK] & stencilMax;
        stencilWriteMask_ = rs[RS_STENCILWRITEMASK] & stencilMax;
        if (!depthTest_ && !stencil_) depth_ = nullptr;
    }
    return DrawResult::Ok;
}

Vec4 PixelPipeline::SampleStage(uint32_t s, const Fragment& f) const {
    const Stage& st = stages_[s];
    if (!st.hasTexture) return {1, 1, 1, 1};
    const Vec4& t = f.tex[s];
    return SampleTexture(st.sampler, t.x, t.y, t.z, f.footprint[s]);
}

Vec4 PixelPipeline::Shade(const Fragment& f) const {
    Vec4 current = f.diffuse;
    Vec4 temp{0, 0, 0, 0};
    for (uint32_t s = 0; s < stageCount_; ++s) {
        const Stage& st = stages_[s];
        const Vec4 texel = st.readsTexture ? SampleStage(s, f) : Vec4{1, 1, 1, 1};
        auto arg = [&](uint32_t a) {
            Vec4 v;
            switch (a & TA_SELECTMASK) {
                case TA_DIFFUSE: v = f.diffuse; break;
                case TA_CURRENT: v = current; break;
                case TA_TEXTURE: v = texel; break;
                case TA_TFACTOR: v = textureFactor_; break;
                case TA_SPECULAR: v = f.specular; break;
                case TA_TEMP: v = temp; break;
                case TA_CONSTANT: v = st.constant; break;
                default: v = current; break;
            }
            if (a & TA_ALPHAREPLICATE) v = Splat(v.w);
            if (a & TA_COMPLEMENT) v = Vec4{1, 1, 1, 1} - v;
            return v;
        };
        auto blendAlpha = [&](uint32_t op) {
            switch (op) {
                case TOP_BLENDDIFFUSEALPHA: return f.diffuse.w;
                case TOP_BLENDTEXTUREALPHA:
                case TOP_BLENDTEXTUREALPHAPM: return texel.w;
                case TOP_BLENDFACTORALPHA: return textureFactor_.w;
                case TOP_BLENDCURRENTALPHA: return current.w;
                default: return 0.0f;
            }
        };

        const Vec4 c0 = arg(st.colorArg0), c1 = arg(st.colorArg1), c2 = arg(st.colorArg2);
        Vec4 result;
        if (st.colorOp == TOP_DOTPRODUCT3) {
            const float d = 4.0f * ((c1.x - 0.5f) * (c2.x - 0.5f) + (c1.y - 0.5f) * (c2.y - 0.5f) +
                                    (c1.z - 0.5f) * (c2.z - 0.5f));
            // The dot product goes to all four channels, alpha included.
            result = Splat(Saturate(d));
        } else {
            const float ba = blendAlpha(st.colorOp);
            result.x = Combine(st.colorOp, c0.x, c1.x, c2.x, ba, c1.w);
            result.y = Combine(st.colorOp, c0.y, c1.y, c2.y, ba, c1.w);
            result.z = Combine(st.colorOp, c0.z, c1.z, c2.z, ba, c1.w);
            if (st.alphaOp == TOP_DISABLE) {
                result.w = current.w;
            } else {
                const Vec4 a0 = arg(st.alphaArg0), a1 = arg(st.alphaArg1), a2 = arg(st.alphaArg2);
                if (st.alphaOp == TOP_DOTPRODUCT3) {
                    result.w = Saturate(4.0f * ((a1.x - 0.5f) * (a2.x - 0.5f) + (a1.y - 0.5f) * (a2.y - 0.5f) +
                                                (a1.z - 0.5f) * (a2.z - 0.5f)));
                } else {
                    result.w = Combine(st.alphaOp, a0.w, a1.w, a2.w, blendAlpha(st.alphaOp), a1.w);
                }
            }
        }
        result = Saturate(result);
        if (st.resultArg == TA_TEMP) temp = result;
        else current = result;
    }

    if (specularAdd_) {
        current.x = Saturate(current.x + f.specular.x);
        current.y = Saturate(current.y + f.specular.y);
        current.z = Saturate(current.z + f.specular.z);
    }
    if (fog_) {
        float k = f.fog;
        if (tableFogMode_ != FOG_NONE)
            k = ComputeFogFactor(tableFogMode_, wFog_ ? f.eyeDepth : f.z, fogStart_, fogEnd_, fogDensity_);
        k = Saturate(k);
        current.x = fogColor_.x + (current.x - fogColor_.x) * k;
        current.y = fogColor_.y + (current.y - fogColor_.y) * k;
        current.z = fogColor_.z + (current.z - fogColor_.z) * k;
    }
    return current;
}

bool PixelPipeline::AlphaTest(float alpha) const {
    if (!alphaTest_) return true;
    return Compare(alphaFunc_, ToUnorm(alpha, 255), alphaRef_);
}

void PixelPipeline::ApplyStencilOp(uint8_t* p, uint32_t op) const {
    if (op == STENCILOP_KEEP) return;
    uint32_t word = 0;
    std::memcpy(&word, p, depthFormat_.bytesPerPixel);
    const uint32_t maxValue = (1u << depthFormat_.stencilBits) - 1;
    const uint32_t cur = (word >> depthFormat_.stencilShift) & maxValue;
    uint32_t next = cur;
    switch (op) {
        case STENCILOP_ZERO: next = 0; break;
        case STENCILOP_REPLACE: next = stencilRef_; break;
        case STENCILOP_INCRSAT: next = cur < maxValue ? cur + 1 : maxValue; break;
        case STENCILOP_DECRSAT: next = cur > 0 ? cur - 1 : 0; break;
        case STENCILOP_INVERT: next = ~cur & maxValue; break;
        case STENCILOP_INCR: next = (cur + 1) & maxValue; break;
        case STENCILOP_DECR: next = (cur - 1) & maxValue; break;
        default: break;
    }
    next = (cur & ~stencilWriteMask_) | (next & stencilWriteMask_);
    word = (word & ~(maxValue << depthFormat_.stencilShift)) | (next << depthFormat_.stencilShift);
    std::memcpy(p, &word, depthFormat_.bytesPerPixel);
}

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
            const uint32_t value = uint32_t(double(z) * double(maxValue) + 0.5);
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

Vec4 BlendFactor(uint32_t factor, Vec4 src, Vec4 dst, Vec4 constant, bool forAlpha) {
    switch (factor) {
        case BLEND_ZERO: return {0, 0, 0, 0};
        case BLEND_ONE: return {1, 1, 1, 1};
        case BLEND_SRCCOLOR: return src;
        case BLEND_INVSRCCOLOR: return Vec4{1, 1, 1, 1} - src;
        case BLEND_SRCALPHA: return Splat(src.w);
        case BLEND_INVSRCALPHA: return Splat(1.0f - src.w);
        case BLEND_DESTALPHA: return Splat(dst.w);
        case BLEND_INVDESTALPHA: return Splat(1.0f - dst.w);
        case BLEND_DESTCOLOR: return dst;
        case BLEND_INVDESTCOLOR: return Vec4{1, 1, 1, 1} - dst;
        case BLEND_SRCALPHASAT: {
            const float f = std::fmin(src.w, 1.0f - dst.w);
            return forAlpha ? Vec4{1, 1, 1, 1} : Vec4{f, f, f, 1};
        }
        case BLEND_BLENDFACTOR: return constant;
        case BLEND_INVBLENDFACTOR: return Vec4{1, 1, 1, 1} - constant;
        default: return {1, 1, 1, 1};
    }
}

inline float BlendOp(uint32_t op, float s, float sf, float d, float df) {
    switch (op) {
        case BLENDOP_SUBTRACT: return s * sf - d * df;
        case BLENDOP_REVSUBTRACT: return d * df - s * sf;
        case BLENDOP_MIN: return std::fmin(s, d);
        case BLENDOP_MAX: return std::fmax(s, d);
        case BLENDOP_ADD:
        default: return s * sf + d * df;
    }
}

}  // namespace

void PixelPipeline::Write(int x, int y, Vec4 color) const {
    if (!writeMask_) return;
    uint8_t* p = target_->bits + int64_t(y) * target_->pitch + int64_t(x) * targetFormat_.bytesPerPixel;
    Vec4 out = Saturate(color);
    const bool needDst = blend_ || writeMask_ != 0xF;
    Vec4 dst{};
    if (needDst) dst = targetFormat_.read(p);
    if (blend_) {
        uint32_t src = srcBlend_, dstf = dstBlend_;
        // The BOTH factors set the destination factor too.
        if (src == BLEND_BOTHSRCALPHA) {
            src = BLEND_SRCALPHA;
            dstf = BLEND_INVSRCALPHA;
        } else if (src == BLEND_BOTHINVSRCALPHA) {
            src = BLEND_INVSRCALPHA;
            dstf = BLEND_SRCALPHA;
        }
        uint32_t srcA = srcBlendAlpha_, dstA = dstBlendAlpha_;
        if (!separateAlpha_) {
            srcA = src;
            dstA = dstf;
        }
        const Vec4 sf = BlendFactor(src, out, dst, blendFactor_, false);
        const Vec4 df = BlendFactor(dstf, out, dst, blendFactor_, false);
        const Vec4 sfa = BlendFactor(srcA, out, dst, blendFactor_, true);
        const Vec4 dfa = BlendFactor(dstA, out, dst, blendFactor_, true);
        Vec4 r;
        r.x = BlendOp(blendOp_, out.x, sf.x, dst.x, df.x);
        r.y = BlendOp(blendOp_, out.y, sf.y, dst.y, df.y);
        r.z = BlendOp(blendOp_, out.z, sf.z, dst.z, df.z);
        r.w = BlendOp(blendOpAlpha_, out.w, sfa.w, dst.w, dfa.w);
        out = Saturate(r);
    }
    if (writeMask_ != 0xF) {
        if (!(writeMask_ & 1)) out.x = dst.x;
        if (!(writeMask_ & 2)) out.y = dst.y;
        if (!(writeMask_ & 4)) out.z = dst.z;
        if (!(writeMask_ & 8)) out.w = dst.w;
    }
    targetFormat_.write(p, out);
}

}  // namespace vxr
