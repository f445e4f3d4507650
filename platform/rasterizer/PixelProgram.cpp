// Index
//   Prepare     operands to slots, constants, samplers, bump matrices
//   Registers   reading sources (swizzle, modifiers), writing results (shift, clamp, mask)
//   Arithmetic  one quad's result of an arithmetic instruction
//   Textures    sampling with quad derivatives; texld, texkill and the 1.x address ops
//   Run         the walk over the operations (or the compiled steps, PixelProgramSteps.cpp)
#include "PixelProgram.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vxr {

namespace {

using Q = PixelQuad;

// Fills the first kQuadLanes lanes of each component and leaves the wider lanes alone. The result
// is stored as it goes, so f may read d itself only at the element being written, as Read's
// modifiers do; a function that mixes components needs a separate destination.
template <class F>
inline void Each(QuadReg& d, F f) {
    for (int c = 0; c < 4; ++c)
        for (int l = 0; l < kQuadLanes; ++l) d.v[c][l] = f(c, l);
}

// Every lane, so that a pair's second quad reads the constants too.
inline void SplatInto(QuadReg& d, const float* value) {
    for (int c = 0; c < 4; ++c)
        for (int l = 0; l < kRegLanes; ++l) d.v[c][l] = value[c];
}

// Folds register file and index into one slot number, so that operands need no file test later.
// With constBase 64, r3 becomes 3, t2 becomes 16 and c5 becomes 69; Read tells constants from quad
// registers by that gap. The index is not range-checked here, so it must already fit its file.
uint8_t SlotOf(uint8_t file, uint16_t index, uint8_t constBase) {
    switch (file) {
        case kFileTemp: return uint8_t(Q::kSlotTemp + index);
        case kFileInput: return uint8_t(Q::kSlotColor + index);
        case kFileAddrOrTexture: return uint8_t(Q::kSlotTexture + index);
        // Only oC0 reaches the target; the other colour outputs land in a
        // slot nothing reads.
        case kFileColorOut: return index == 0 ? uint8_t(Q::kSlotOut) : uint8_t(Q::kSlotScratch + 1);
        case kFileDepthOut: return uint8_t(Q::kSlotOut + 1);
        case kFileConst: return uint8_t(constBase + index);
        default: return uint8_t(Q::kSlotScratch + 1);
    }
}

// Relies on the numeric order of the opcodes: a new one placed inside either range counts as a
// texture instruction. The answer decides pairing and stage lookup in Prepare, the 1.x clamp in
// Write and the dispatch in RunGeneral.
bool IsTextureOp(uint16_t op) {
    return op == kOpTex || op == kOpTexCoord || op == kOpTexKill || (op >= kOpTexBem && op <= kOpTexM3x3VSpec) ||
           (op >= kOpTexReg2Rgb && op <= kOpTexM3x3);
}

}  // namespace

// ---- Prepare -------------------------------------------------------------------------------------------

uint32_t PixelProgramRunner::TextureSetCount() const {
    // The highest set read plus one, not the number of bits: a mask of 0b101 gives 3, since sets
    // are addressed by position and the unread set 1 still takes its place. An empty mask gives 0.
    uint32_t n = 0;
    for (uint32_t i = 0; i < 8; ++i)
        if (textureMask_ & (1u << i)) n = i + 1;
    return n;
}

// Call this after Prepare, which puts every divisor back to -1. A null pointer also means no
// projection. Compiled steps must be told separately, as Run does not go through TextureOp for
// them.
void PixelProgramRunner::SetProjection(const int* divisors) {
    for (uint32_t s = 0; s < kMaxStages; ++s) projectDivisor_[s] = divisors ? divisors[s] : -1;
    if (compiled_) ProjectSteps();
}

// Rejects a program of the wrong kind before touching any member, so an earlier preparation
// survives. Otherwise it rebuilds the operation list, samplers and bump values on each call, and
// keeps the compiled steps and splatted constants when what they were made from has not changed.
DrawResult PixelProgramRunner::Prepare(const ShaderProgram& program, const PipelineState& state, bool fastSampling) {
    if (!program.pixel) return DrawResult::InvalidCall;
    ps1_ = program.major == 1;
    // An infinite, NaN or smaller limit falls back to 1, so the 1.x result range is at least [-1,
    // 1].
    const float max1x = state.pixelShader1xMax;
    max1x_ = std::isfinite(max1x) && max1x > 1.0f ? max1x : 1.0f;

    // Version 1.x constants, the program's own included, hold [-1, 1]
    // (their documented range) and are read so.
    const uint32_t constCount = ps1_ ? 8 : 32;
    float values[32][4];
    // The state's constants go in first so that the program's own definitions replace them. A
    // definition at or past constCount is dropped, which keeps the copy inside the array.
    std::memcpy(values, state.psConstantsF, sizeof(float) * 4 * constCount);
    for (const ShaderFloatDef& d : program.floatDefs)
        if (d.index < constCount) std::memcpy(values[d.index], d.value, sizeof values[0]);
    // The inner fmax picks the number over a NaN, so a NaN constant is read as -1; 1.5 is read as
    // 1.
    if (ps1_)
        for (uint32_t i = 0; i < constCount; ++i)
            for (float& v : values[i]) v = std::fmin(1.0f, std::fmax(-1.0f, v));
    // Splat only where they changed (any, and the steps are compiled anew).
    const bool sameConstants = from_.valid && from_.ps1 == ps1_ && from_.constantCount == constCount &&
                               std::memcmp(from_.constants, values, sizeof(float) * 4 * constCount) == 0;
    // Invalidate before overwriting constants_: the reuse test further down does not compare
    // constants itself and depends on this flag to force a new compilation. The comparison is by
    // bits, so 0 and -0 count as a change, which costs work but not correctness.
    if (!sameConstants) {
        from_.valid = false;
        for (uint32_t i = 0; i < constCount; ++i) SplatInto(constants_[i], values[i]);
    }

    ops_.clear();
    ops_.reserve(program.code.size());
    textureMask_ = 0;
    readsSpecular_ = kills_ = writesDepth_ = false;
    uint32_t stagesRead = 0;
    for (const ShaderInstruction& in : program.code) {
        Op o;
        o.op = in.op;
        o.controls = in.controls;
        o.mask = in.dst.mask;
        o.saturate = in.dst.saturate;
        // The shift is a power of two: 1 gives a factor of 2, -1 gives 0.5, and 0 gives the 1.0
        // that lets Write take its plain copy.
        o.scale = std::ldexp(1.0f, in.dst.shift);
        o.dst = SlotOf(in.dst.file, in.dst.index, kSlotConst);
        // Op holds three sources, so a higher count is cut to stay inside src.
        o.sourceCount = uint8_t(in.sourceCount < 3 ? in.sourceCount : 3);
        for (uint32_t i = 0; i < o.sourceCount; ++i) {
            const ShaderSource& s = in.src[i];
            o.src[i] = {SlotOf(s.file, s.index, kSlotConst), s.swizzle, s.modifier};
            if (s.file == kFileInput && s.index == 1) readsSpecular_ = true;
            // In 2.0 a t# source is an interpolated coordinate set. In 1.x it is the result of an
            // earlier texture instruction, so there the sets are collected from the destinations
            // below.
            if (!ps1_ && s.file == kFileAddrOrTexture) textureMask_ |= 1u << s.index;
        }
        // Co-issue pairs two arithmetic instructions.
        if (in.coissue && !ops_.empty() && !IsTextureOp(in.op) && !IsTextureOp(ops_.back().op))
            ops_.back().pairedWithNext = true;
        if (ps1_ && IsTextureOp(in.op)) {
            // 1.x texture instructions name their stage (and coordinate set) by
            // the t# they write.
            o.stage = uint8_t(in.dst.index);
            textureMask_ |= 1u << in.dst.index;
            stagesRead |= 1u << in.dst.index;
        } else if (in.op == kOpTex) {
            // A 2.0 texld names its sampler as the second source; the coordinate is the first.
            o.stage = uint8_t(in.src[1].index);
            stagesRead |= 1u << in.src[1].index;
        }
        if (in.op == kOpTexKill) {
            kills_ = true;
            if (!ps1_ && in.dst.file == kFileAddrOrTexture) textureMask_ |= 1u << in.dst.index;
            // texkill's register is read, not written.
            o.dst = SlotOf(in.dst.file, in.dst.index, kSlotConst);
            // In 1.x the t# slots hold texture results and start at zero, so the test must look at
            // the interpolated coordinates instead: t2 is read from slot 26, not 16.
            if (ps1_) o.dst = uint8_t(Q::kSlotCoord + in.dst.index);
        }
        // The depth form of the 3x2 matrix names a t# as its destination, yet TextureOp stores
        // into the depth slot, so it has to be recognised by opcode.
        if (in.dst.file == kFileDepthOut || in.op == kOpTexM3x2Depth) writesDepth_ = true;
        ops_.push_back(o);
    }
    // Temporaries the program never names are never read: only those up to
    // the highest one named (a matrix source reaches three rows further)
    // are cleared per quad; 1.x's colour is r0, read even when unwritten.
    uint32_t temps = ps1_ ? 1 : 0;
    // Slots outside the temporaries are ignored. The count is one past the register, plus any
    // further rows, held to 12: a matrix starting at r9 asks for 9 + 1 + 3 = 13 and gets 12.
    auto touch = [&](uint8_t slot, uint32_t extra) {
        if (slot < Q::kSlotTemp + 12) temps = std::max(temps, std::min<uint32_t>(slot - Q::kSlotTemp + 1 + extra, 12));
    };
    for (const Op& o : ops_) {
        touch(o.dst, 0);
        const bool matrix = o.op >= kOpM4x4 && o.op <= kOpM3x2;
        for (uint32_t i = 0; i < o.sourceCount; ++i) touch(o.src[i].slot, matrix && i == 1 ? 3 : 0);
    }
    tempCount_ = temps;
    // A co-issue mark on the first instruction pairs it with nothing.
    if (!ops_.empty()) ops_.back().pairedWithNext = false;

    for (uint32_t s = 0; s < kMaxSamplers; ++s) {
        // Only stages an instruction names are prepared. If PrepareSampler declines, Sample
        // returns opaque black for that stage instead of reading an unprepared sampler.
        hasTexture_[s] = (stagesRead & (1u << s)) && PrepareSampler(state, s, samplers_[s]);
        // Decided per sampler: a texture the fast form cannot take goes through the general
        // sampler while the others stay fast.
        fastTexture_[s] = fastSampling && hasTexture_[s] && MakeFastTexture(samplers_[s], fast_[s]);
    }
    for (uint32_t s = 0; s < kMaxStages; ++s) {
        // Stored in the order 00, 01, 10, 11. TextureOp takes du from entries 0 and 2 and dv from
        // 1 and 3, so the two must change together.
        const uint32_t* ts = state.stageStates[s];
        bumpMatrix_[s][0] = StateFloat(ts[D3DTSS_BUMPENVMAT00]);
        bumpMatrix_[s][1] = StateFloat(ts[D3DTSS_BUMPENVMAT01]);
        bumpMatrix_[s][2] = StateFloat(ts[D3DTSS_BUMPENVMAT10]);
        bumpMatrix_[s][3] = StateFloat(ts[D3DTSS_BUMPENVMAT11]);
        bumpScale_[s] = StateFloat(ts[D3DTSS_BUMPENVLSCALE]);
        bumpOffset_[s] = StateFloat(ts[D3DTSS_BUMPENVLOFFSET]);
        projectDivisor_[s] = -1;
    }
    // Which samplers are fast shapes the compiled steps, so the set is part of what is compared:
    // the same program with a texture that loses its fast form has to be compiled again.
    uint32_t fastTextures = 0;
    for (uint32_t s = 0; s < kMaxSamplers; ++s) fastTextures |= uint32_t(fastTexture_[s]) << s;
    if (fastSampling && from_.valid && from_.ps1 == ps1_ && from_.ops == ops_ && from_.max1x == max1x_ &&
        from_.tempCount == tempCount_ && from_.fastTextures == fastTextures && from_.kills == kills_ &&
        from_.writesDepth == writesDepth_) {
        // Compiled from the same: as Compile left them, but for the
        // projection, which starts at none as there.
        ProjectSteps();
        return DrawResult::Ok;
    }
    // Cleared before anything is rebuilt, so leaving early, whether for general sampling or
    // because Compile throws, cannot leave a key that vouches for steps that were not finished.
    from_.valid = false;
    compiled_ = pairs_ = false;
    // Start from all four components of each input being needed, which is what the general path
    // requires, as it reads whole registers.
    std::memset(inputRead_, 0xF, sizeof inputRead_);
    // With compiled_ false Run takes RunGeneral, and with pairs_ false RunsPairs and RunsFours
    // refuse the wider entry points.
    if (!fastSampling) return DrawResult::Ok;
    Compile();
    // Record the inputs only once Compile has returned, and set valid last. Anything new that
    // Compile comes to depend on must be added here and to the test above, or a later draw would
    // reuse stale steps.
    from_.ops = ops_;
    std::memcpy(from_.constants, values, sizeof(float) * 4 * constCount);
    from_.constantCount = constCount;
    from_.max1x = max1x_;
    from_.tempCount = tempCount_;
    from_.fastTextures = fastTextures;
    from_.ps1 = ps1_;
    from_.kills = kills_;
    from_.writesDepth = writesDepth_;
    from_.valid = true;
    return DrawResult::Ok;
}

// ---- Registers -----------------------------------------------------------------------------------------

const QuadReg& PixelProgramRunner::Read(const PixelQuad& q, const Operand& o, QuadReg& scratch) const {
    // Slots from 64 up index the draw's constants, so 69 is constants_[5]; lower ones are
    // registers of this quad.
    const QuadReg& raw = o.slot >= kSlotConst ? constants_[o.slot - kSlotConst] : q.reg[o.slot];
    // 0xE4 is the identity swizzle (two bits each: 0, 1, 2, 3). The register itself is returned
    // here, not a copy, so the caller must not write to it while still reading the result.
    if (o.swizzle == 0xE4 && o.modifier == kModNone) return raw;
    for (int c = 0; c < 4; ++c) {
        // Two bits per result component, lowest first: 0xFF reads component 3 four times. The
        // swizzle is applied before the modifier, and into scratch, so that no component is
        // overwritten before another has read it.
        const int from = (o.swizzle >> (2 * c)) & 3;
        for (int l = 0; l < kQuadLanes; ++l) scratch.v[c][l] = raw.v[from][l];
    }
    auto apply = [&](auto f) { Each(scratch, [&](int c, int l) { return f(scratch.v[c][l]); }); };
    switch (o.modifier) {
        case kModNeg: apply([](float x) { return -x; }); break;
        case kModBias: apply([](float x) { return x - 0.5f; }); break;
        case kModBiasNeg: apply([](float x) { return 0.5f - x; }); break;
        // Expands [0, 1] to [-1, 1]: 0.75 becomes 0.5 and 0.25 becomes -0.5.
        case kModSign: apply([](float x) { return 2.0f * (x - 0.5f); }); break;
        case kModSignNeg: apply([](float x) { return -2.0f * (x - 0.5f); }); break;
        case kModComp: apply([](float x) { return 1.0f - x; }); break;
        case kModX2: apply([](float x) { return 2.0f * x; }); break;
        case kModX2Neg: apply([](float x) { return -2.0f * x; }); break;
        case kModAbs: apply([](float x) { return std::fabs(x); }); break;
        case kModAbsNeg: apply([](float x) { return -std::fabs(x); }); break;
        default: break;
    }
    return scratch;
}

// Stores a finished result under the write mask; components outside the mask keep their old
// values. The value must not be the target register itself, as the short path uses memcpy.
void PixelProgramRunner::Write(PixelQuad& q, const Op& op, const QuadReg& value, uint8_t slot) const {
    QuadReg& target = q.reg[slot];
    // Arithmetic results: shift, then 1.x's range or _sat. NaN clamps to
    // the low end, as Saturate does.
    const bool arithmetic = !IsTextureOp(op.op);
    // Texture results in 1.x are not held to the arithmetic range; they are clamped only when the
    // instruction saturates. Saturation takes precedence over the 1.x limits.
    const float lo = op.saturate ? 0.0f : (ps1_ && arithmetic ? -max1x_ : -HUGE_VALF);
    const float hi = op.saturate ? 1.0f : (ps1_ && arithmetic ? max1x_ : HUGE_VALF);
    const bool clamp = op.saturate || (ps1_ && arithmetic);
    if (!clamp && op.scale == 1.0f) {
        // Nothing to shift or clamp: the written components as they are.
        for (int c = 0; c < 4; ++c)
            if (op.mask & (1u << c)) std::memcpy(target.v[c], value.v[c], kQuadLanes * sizeof(float));
        return;
    }
    for (int c = 0; c < 4; ++c) {
        if (!(op.mask & (1u << c))) continue;
        for (int l = 0; l < kQuadLanes; ++l) {
            // Scale before clamping: 0.75 doubled is 1.5 and saturates to 1, while the reverse
            // order would store 1.5.
            float x = value.v[c][l] * op.scale;
            if (clamp) x = x > lo ? (x < hi ? x : hi) : lo;
            target.v[c][l] = x;
        }
    }
}

// ---- Arithmetic ----------------------------------------------------------------------------------------

void PixelProgramRunner::Compute(const PixelQuad& q, const Op& op, QuadReg& d) const {
    // Backing store for sources that need a swizzle or modifier; s points either here or straight
    // at a register. The result goes to d, which must be neither, since dot and cross products
    // read several components after the first is written.
    QuadReg scratch[3];
    const QuadReg* s[3] = {};
    const bool matrix = op.op >= kOpM4x4 && op.op <= kOpM3x2;
    // For a matrix only the vector is fetched up front. Its second source names the first of
    // several rows, which are fetched one at a time below.
    const uint32_t plain = matrix ? 1 : op.sourceCount;
    for (uint32_t i = 0; i < plain; ++i) s[i] = &Read(q, op.src[i], scratch[i]);
    auto a = [&](int c, int l) { return s[0]->v[c][l]; };
    auto b = [&](int c, int l) { return s[1]->v[c][l]; };
    auto e = [&](int c, int l) { return s[2]->v[c][l]; };
    // Keep the order of these additions: float sums depend on it, and the compiled steps are meant
    // to match this code bit for bit.
    auto dot3 = [&](int l) { return a(0, l) * b(0, l) + a(1, l) * b(1, l) + a(2, l) * b(2, l); };
    // Scalar instructions read the last component of their replicated source.
    switch (op.op) {
        case kOpMov: Each(d, a); break;
        case kOpAdd: Each(d, [&](int c, int l) { return a(c, l) + b(c, l); }); break;
        case kOpSub: Each(d, [&](int c, int l) { return a(c, l) - b(c, l); }); break;
        case kOpMul: Each(d, [&](int c, int l) { return a(c, l) * b(c, l); }); break;
        case kOpMad: Each(d, [&](int c, int l) { return a(c, l) * b(c, l) + e(c, l); }); break;
        case kOpLrp: Each(d, [&](int c, int l) { return a(c, l) * (b(c, l) - e(c, l)) + e(c, l); }); break;
        // With a NaN on either side the comparison fails and b is the result, here and in max.
        // Swapping the operands would change which value survives.
        case kOpMin: Each(d, [&](int c, int l) { return a(c, l) < b(c, l) ? a(c, l) : b(c, l); }); break;
        case kOpMax: Each(d, [&](int c, int l) { return a(c, l) >= b(c, l) ? a(c, l) : b(c, l); }); break;
        // Zero of either sign selects b; a NaN selects e.
        case kOpCmp: Each(d, [&](int c, int l) { return a(c, l) >= 0.0f ? b(c, l) : e(c, l); }); break;
        // Strictly greater: exactly 0.5 selects e.
        case kOpCnd: Each(d, [&](int c, int l) { return a(c, l) > 0.5f ? b(c, l) : e(c, l); }); break;
        // Taking the floor rather than truncating keeps negative input positive: -0.25 gives 0.75.
        case kOpFrc: Each(d, [&](int c, int l) { return a(c, l) - std::floor(a(c, l)); }); break;
        case kOpAbs: Each(d, [&](int c, int l) { return std::fabs(a(c, l)); }); break;
        // Dot products put the same value in all four components, and the write mask then picks
        // where it lands.
        case kOpDp3: Each(d, [&](int, int l) { return dot3(l); }); break;
        case kOpDp4: Each(d, [&](int, int l) { return dot3(l) + a(3, l) * b(3, l); }); break;
        case kOpDp2Add: Each(d, [&](int, int l) { return a(0, l) * b(0, l) + a(1, l) * b(1, l) + e(3, l); }); break;
        // Zero gives an infinity with the sign of the zero; the 1.x or saturating clamp in Write
        // brings it back into range where one applies.
        case kOpRcp: Each(d, [&](int, int l) { return a(3, l) == 1.0f ? 1.0f : 1.0f / a(3, l); }); break;
        case kOpRsq:
            Each(d, [&](int, int l) {
                // The sign is dropped first, so -4 gives 0.5 like 4 does, and zero gives positive
                // infinity.
                const float x = std::fabs(a(3, l));
                return x == 1.0f ? 1.0f : 1.0f / std::sqrt(x);
            });
            break;
        case kOpExp: Each(d, [&](int, int l) { return std::exp2(a(3, l)); }); break;
        case kOpLog:
            Each(d, [&](int, int l) {
                const float x = std::fabs(a(3, l));
                return x == 0.0f ? -HUGE_VALF : std::log2(x);
            });
            break;
        // The base loses its sign, so a negative base with a fractional exponent does not give
        // NaN. Zero to the power of zero is 1, as std::pow defines it.
        case kOpPow: Each(d, [&](int, int l) { return std::pow(std::fabs(a(3, l)), b(3, l)); }); break;
        case kOpSinCos:
            Each(d, [&](int c, int l) { return c == 0 ? std::cos(a(3, l)) : c == 1 ? std::sin(a(3, l)) : 0.0f; });
            break;
        case kOpCrs:
            // The indices rotate through x, y, z: for c = 0 they are 1 and 2, giving a.y * b.z -
            // a.z * b.y. The fourth component has no partner and is set to zero.
            Each(d, [&](int c, int l) {
                const int i = (c + 1) % 3, j = (c + 2) % 3;
                return c == 3 ? 0.0f : a(i, l) * b(j, l) - a(j, l) * b(i, l);
            });
            break;
        case kOpNrm:
            for (int l = 0; l < kQuadLanes; ++l) {
                // The length comes from three components, but the factor scales all four: (3, 0,
                // 4, 10) has length 5 and becomes (0.6, 0, 0.8, 2). A zero length gives zeros
                // instead of a division by zero.
                const float len2 = a(0, l) * a(0, l) + a(1, l) * a(1, l) + a(2, l) * a(2, l);
                const float k = len2 > 0.0f ? 1.0f / std::sqrt(len2) : 0.0f;
                for (int c = 0; c < 4; ++c) d.v[c][l] = a(c, l) * k;
            }
            break;
        case kOpM4x4:
        case kOpM4x3:
        case kOpM3x4:
        case kOpM3x3:
        case kOpM3x2: {
            const int rows = op.op == kOpM4x4 || op.op == kOpM3x4 ? 4 : op.op == kOpM3x2 ? 2 : 3;
            // The first digit of the opcode's name is the width of each dot product, the second
            // the number of rows: m3x4 makes four three-component products.
            const bool four = op.op == kOpM4x4 || op.op == kOpM4x3;
            // Components without a row, such as z and w of m3x2, and rows skipped below stay zero.
            std::memset(&d, 0, sizeof d);
            for (int row = 0; row < rows; ++row) {
                // Consecutive registers of the same file; past its end reads zero.
                Operand r = op.src[1];
                // Computed as int and checked before narrowing. A four-row matrix at c30 uses c30
                // and c31; the next slots, 96 and 97, would lie past constants_ and are skipped.
                const int slot = r.slot + row;
                const bool inFile = r.slot >= kSlotConst ? slot < kSlotConst + 32 : slot < Q::kSlotTemp + 12;
                if (!inFile) continue;
                r.slot = uint8_t(slot);
                QuadReg rowScratch;
                // Each row goes through Read, so the matrix operand's swizzle and modifier apply
                // to every row.
                const QuadReg& m = Read(q, r, rowScratch);
                for (int l = 0; l < kQuadLanes; ++l) {
                    float sum = a(0, l) * m.v[0][l] + a(1, l) * m.v[1][l] + a(2, l) * m.v[2][l];
                    if (four) sum += a(3, l) * m.v[3][l];
                    d.v[row][l] = sum;
                }
            }
            break;
        }
        default: std::memset(&d, 0, sizeof d); break;
    }
}

// ---- Textures ------------------------------------------------------------------------------------------

void PixelProgramRunner::Sample(uint32_t stage, const QuadReg& coord, const float* bias, QuadReg& d) const {
    // An unbound or unprepared stage reads as opaque black, not transparent, so alpha is 1.
    if (stage >= kMaxSamplers || !hasTexture_[stage]) {
        const float black[4] = {0, 0, 0, 1};
        SplatInto(d, black);
        return;
    }
    // One footprint for the quad, from its coordinate differences.
    Footprint fp;
    // Taken from the final coordinates, after any division or bump offset, so dependent reads get
    // a matching level of detail. Lane 0 is the reference; with u at 0.50 there and 0.51 in lane
    // 1, dudx is 0.01. Lanes 1 and 2 must hold real values even when their pixels are not drawn.
    fp.dudx = coord.v[0][1] - coord.v[0][0];
    fp.dvdx = coord.v[1][1] - coord.v[1][0];
    fp.dwdx = coord.v[2][1] - coord.v[2][0];
    fp.dudy = coord.v[0][2] - coord.v[0][0];
    fp.dvdy = coord.v[1][2] - coord.v[1][0];
    fp.dwdy = coord.v[2][2] - coord.v[2][0];
#if defined(VX_FAST_SAMPLER)
    // A bias may differ from lane to lane, which the single level choice here cannot express, so
    // biased reads go on to the general sampler.
    if (!bias && fastTexture_[stage]) {
        // One footprint, so one choice of levels for the whole quad.
        const FastTexture& t = fast_[stage];
        const FastLevels levels = LevelsForLod(t, FastLod(t, fp.dudx, fp.dvdx, fp.dwdx, fp.dudy, fp.dvdy, fp.dwdy));
        __m128 bgra[4];
        FastSample4(t, levels, _mm_loadu_ps(coord.v[0]), _mm_loadu_ps(coord.v[1]), bgra);
        // The fast sampler returns blue first, while registers hold red first, so entries 0 and 2
        // change places.
        _mm_storeu_ps(d.v[0], bgra[2]);
        _mm_storeu_ps(d.v[1], bgra[1]);
        _mm_storeu_ps(d.v[2], bgra[0]);
        _mm_storeu_ps(d.v[3], bgra[3]);
        return;
    }
#endif
    const Sampler& base = samplers_[stage];
    for (int l = 0; l < kQuadLanes; ++l) {
        Vec4 t;
        if (bias) {
            // A fresh copy per lane, so one lane's bias adds to the sampler state's own and does
            // not accumulate into the next: a state bias of 0.5 and a lane bias of 1.25 give 1.75.
            Sampler biased = base;
            biased.lodBias += bias[l];
            t = SampleTexture(biased, coord.v[0][l], coord.v[1][l], coord.v[2][l], fp);
        } else {
            t = SampleTexture(base, coord.v[0][l], coord.v[1][l], coord.v[2][l], fp);
        }
        d.v[0][l] = t.x;
        d.v[1][l] = t.y;
        d.v[2][l] = t.z;
        d.v[3][l] = t.w;
    }
}

// Computes one texture instruction into d, which RunGeneral then hands to Write. Matrix
// instructions work in sequence: the earlier rows leave their dot products in the preceding t
// registers, and the closing one collects them, so those writes must already have happened.
void PixelProgramRunner::TextureOp(PixelQuad& q, const Op& op, QuadReg& d) const {
    QuadReg scratch, coord;
    const uint32_t m = op.stage;
    const QuadReg& rows = q.reg[Q::kSlotCoord + (m & 3)];  // 1.x: the coordinates of t(m)
    auto dotRow = [&](const QuadReg& row, const QuadReg& n, int l) {
        return row.v[0][l] * n.v[0][l] + row.v[1][l] * n.v[1][l] + row.v[2][l] * n.v[2][l];
    };
    // Reads x of the t register `back` places before this one. When t3 closes a 3x3 matrix, back 2
    // is t1 (row 0) and back 1 is t2 (row 1).
    auto padValue = [&](uint32_t back, int l) { return q.reg[Q::kSlotTexture + ((m - back) & 7)].v[0][l]; };
    switch (op.op) {
        case kOpTex: {
            if (!ps1_) {
                const QuadReg& src = Read(q, op.src[0], scratch);
                // A copy, because Read may have returned the register itself and the division
                // below must not alter it.
                coord = src;
                float bias[kQuadLanes];
                if (op.controls == 1) {
                    // texldp: divided by w first.
                    for (int l = 0; l < kQuadLanes; ++l) {
                        const float w = coord.v[3][l];
                        // A zero w leaves the coordinate undivided, avoiding infinities; otherwise
                        // (2, 4, 0, 2) becomes (1, 2, 0).
                        if (w != 0.0f)
                            for (int c = 0; c < 3; ++c) coord.v[c][l] /= w;
                    }
                } else if (op.controls == 2) {
                    for (int l = 0; l < kQuadLanes; ++l) bias[l] = coord.v[3][l];
                }
                Sample(m, coord, op.controls == 2 ? bias : nullptr, d);
                return;
            }
            coord = rows;
            // The divisor is the index of the component to divide by, and the components before it
            // are divided: 2 divides u and v by the third, 3 divides three components by the
            // fourth.
            const int divisor = m < kMaxStages ? projectDivisor_[m] : -1;
            if (divisor > 0) {
                for (int l = 0; l < kQuadLanes; ++l) {
                    const float w = coord.v[divisor][l];
                    if (w != 0.0f)
                        for (int c = 0; c < divisor; ++c) coord.v[c][l] /= w;
                }
            }
            Sample(m, coord, nullptr, d);
            return;
        }
        // The fourth component is set to 1 whatever the coordinate held: (1.5, -0.25, 0.5, 7)
        // becomes (1, 0, 0.5, 1).
        case kOpTexCoord: Each(d, [&](int c, int l) { return c == 3 ? 1.0f : Saturate(rows.v[c][l]); }); return;
        default: break;
    }
    // The 1.x address instructions read t(n), modifiers applied.
    const QuadReg& n = Read(q, op.src[0], scratch);
    switch (op.op) {
        case kOpTexBem:
        case kOpTexBemL: {
            // The offset is the matrix applied to the first two components of n. With 00 = 0.1, 11
            // = 0.2 and the others zero, n = (0.5, -0.5) moves the coordinate by (0.05, -0.1).
            const float* bm = bumpMatrix_[m & 7];
            for (int l = 0; l < kQuadLanes; ++l) {
                const float du = bm[0] * n.v[0][l] + bm[2] * n.v[1][l];
                const float dv = bm[1] * n.v[0][l] + bm[3] * n.v[1][l];
                coord.v[0][l] = rows.v[0][l] + du;
                coord.v[1][l] = rows.v[1][l] + dv;
                coord.v[2][l] = rows.v[2][l];
                coord.v[3][l] = rows.v[3][l];
            }
            Sample(m, coord, nullptr, d);
            if (op.op == kOpTexBemL) {
                for (int l = 0; l < kQuadLanes; ++l) {
                    // The luminance factor comes from the third component of the bump value: 0.5
                    // with scale 1 and offset 0.25 gives 0.75. It darkens colour after sampling
                    // and leaves alpha as sampled.
                    const float k = Saturate(n.v[2][l] * bumpScale_[m & 7] + bumpOffset_[m & 7]);
                    for (int c = 0; c < 3; ++c) d.v[c][l] *= k;
                }
            }
            return;
        }
        case kOpTexReg2Ar:
        case kOpTexReg2Gb:
        case kOpTexReg2Rgb: {
            // Which components of the earlier result become u and v: alpha and red, green and
            // blue, or red and green, the last form also passing blue as the third coordinate.
            const int cu = op.op == kOpTexReg2Ar ? 3 : op.op == kOpTexReg2Gb ? 1 : 0;
            const int cv = op.op == kOpTexReg2Ar ? 0 : op.op == kOpTexReg2Gb ? 2 : 1;
            Each(coord, [&](int c, int l) {
                return c == 0                               ? n.v[cu][l]
                       : c == 1                             ? n.v[cv][l]
                       : (c == 2 && op.op == kOpTexReg2Rgb) ? n.v[2][l]
                                                            : 0.0f;
            });
            Sample(m, coord, nullptr, d);
            return;
        }
        case kOpTexM3x2Pad:
        case kOpTexM3x3Pad:
        case kOpTexDp3:
            // A row's dot product, kept in t(m) for the instruction closing the matrix.
            Each(d, [&](int, int l) { return dotRow(rows, n, l); });
            return;
        case kOpTexDp3Tex:
            Each(coord, [&](int c, int l) { return c == 0 ? dotRow(rows, n, l) : 0.0f; });
            Sample(m, coord, nullptr, d);
            return;
        case kOpTexM3x2Tex:
            // The earlier row's product is u and this instruction's own row is v.
            Each(coord, [&](int c, int l) { return c == 0 ? padValue(1, l) : c == 1 ? dotRow(rows, n, l) : 0.0f; });
            Sample(m, coord, nullptr, d);
            return;
        case kOpTexM3x2Depth:
            // Depth u / v; a zero v gives the far plane.
            for (int l = 0; l < kQuadLanes; ++l) {
                const float v = dotRow(rows, n, l);
                const float z = v != 0.0f ? padValue(1, l) / v : 1.0f;
                // Goes straight to the depth slot, because d is what Write puts into t(m). For
                // example u = 3 and v = 4 give a depth of 0.75.
                q.reg[Q::kSlotOut + 1].v[0][l] = z;
            }
            // Write still copies d to the destination register, so it must not be left
            // uninitialised.
            std::memset(&d, 0, sizeof d);
            return;
        default: break;
    }
    // texm3x3 family: N = (row 0, row 1, row 2) . t(n).
    Each(coord, [&](int c, int l) {
        // This instruction supplies the last row itself; the first two come from the registers the
        // pads wrote.
        return c == 0 ? padValue(2, l) : c == 1 ? padValue(1, l) : c == 2 ? dotRow(rows, n, l) : 1.0f;
    });
    // This form returns the transformed vector itself, with w = 1, and samples nothing.
    if (op.op == kOpTexM3x3) {
        d = coord;
        return;
    }
    if (op.op == kOpTexM3x3Spec || op.op == kOpTexM3x3VSpec) {
        // Reflection of the eye ray E about N: R = 2 (N.E / N.N) N - E. The
        // eye ray is a constant, or (vspec) the rows' fourth coordinates.
        QuadReg eyeScratch;
        const QuadReg* eye = nullptr;
        QuadReg eyeFromRows;
        if (op.op == kOpTexM3x3Spec) {
            eye = &Read(q, op.src[1], eyeScratch);
        } else {
            // The eye vector is spread over the fourth components of the three rows' coordinate
            // sets, x in the first row's and z in this one's.
            for (int l = 0; l < kQuadLanes; ++l) {
                eyeFromRows.v[0][l] = q.reg[Q::kSlotCoord + ((m - 2) & 3)].v[3][l];
                eyeFromRows.v[1][l] = q.reg[Q::kSlotCoord + ((m - 1) & 3)].v[3][l];
                eyeFromRows.v[2][l] = rows.v[3][l];
            }
            eye = &eyeFromRows;
        }
        for (int l = 0; l < kQuadLanes; ++l) {
            const float nx = coord.v[0][l], ny = coord.v[1][l], nz = coord.v[2][l];
            const float ex = eye->v[0][l], ey = eye->v[1][l], ez = eye->v[2][l];
            const float nn = nx * nx + ny * ny + nz * nz;
            // Dividing by N.N means N need not have unit length: N = (0, 0, 2) and E = (1, 0, 1)
            // give k = 1 and R = (-1, 0, 1). For a zero N the factor is 0 and R is simply -E.
            const float k = nn != 0.0f ? 2.0f * (nx * ex + ny * ey + nz * ez) / nn : 0.0f;
            coord.v[0][l] = k * nx - ex;
            coord.v[1][l] = k * ny - ey;
            coord.v[2][l] = k * nz - ez;
        }
    }
    Sample(m, coord, nullptr, d);
}

// ---- Run -----------------------------------------------------------------------------------------------

void PixelProgramRunner::RunGeneral(PixelQuad& q) const {
    // Temporaries, outputs and (1.x) texture registers start at zero, and
    // no compiled program's constants stay in the quad.
    q.poolStamp = 0;
    // Temporaries past tempCount_ keep whatever the previous quad left, which is harmless as long
    // as Prepare counts each one an operation can read.
    std::memset(&q.reg[Q::kSlotTemp], 0, sizeof(QuadReg) * tempCount_);
    std::memset(&q.reg[Q::kSlotOut], 0, sizeof(QuadReg) * 2);
    // Only in 1.x: there the inputs sit in the coordinate slots. In 2.0 the texture slots are the
    // inputs the rasterizer has just filled, and clearing them would lose the coordinates.
    if (ps1_) std::memset(&q.reg[Q::kSlotTexture], 0, sizeof(QuadReg) * 4);
    q.killed = 0;
    const size_t count = ops_.size();
    for (size_t i = 0; i < count; ++i) {
        const Op& op = ops_[i];
        // Must be skipped, not passed on: Compute answers an opcode it does not know with zeros,
        // and Write would store them.
        if (op.op == kOpNop) continue;
        if (op.op == kOpTexKill) {
            const QuadReg& r = q.reg[op.dst];
            // 1.x tests the coordinates' first three components; 2.0 the
            // components its mask names.
            const uint8_t mask = ps1_ ? 0x7 : op.mask;
            for (int c = 0; c < 4; ++c) {
                if (!(mask & (1u << c))) continue;
                // One negative component is enough to kill a lane; -0 and NaN do not. The killed
                // lane keeps running, since its coordinates still feed the quad's differences for
                // later texture reads.
                for (int l = 0; l < kQuadLanes; ++l)
                    if (r.v[c][l] < 0.0f) q.killed |= uint8_t(1u << l);
            }
            continue;
        }
        if (op.pairedWithNext) {
            // Both halves of a co-issued pair read the registers as they were.
            QuadReg first;
            Compute(q, op, first);
            q.reg[Q::kSlotScratch] = first;
            QuadReg second;
            // The next operation exists, because Prepare takes the pairing mark off the last one.
            Compute(q, ops_[i + 1], second);
            // Both results are complete before the first store. Should the two masks overlap on
            // one register, the second half wins.
            Write(q, op, q.reg[Q::kSlotScratch], op.dst);
            Write(q, ops_[i + 1], second, ops_[i + 1].dst);
            ++i;
            continue;
        }
        // A separate result register lets an instruction name its destination as a source too, as
        // in a cross product written back to one of its operands.
        QuadReg d;
        if (IsTextureOp(op.op))
            TextureOp(q, op, d);
        else
            Compute(q, op, d);
        Write(q, op, d, op.dst);
    }
}

}  // namespace vxr
