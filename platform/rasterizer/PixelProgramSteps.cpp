// PixelProgramRunner's compiled form: the operations Prepare resolved,
// turned once per draw into steps that run the four lanes of a quad as SSE2
// vectors (one vector per component), or a pair's eight as AVX2 vectors
// where every step has an inline form. Every step computes what the
// general code (PixelProgram.cpp) computes, with the same operations in
// the same order, so the two give the same bits; an operation without a
// step of its own runs through the general code. The arithmetic
// (PixelProgramArith.inc) and the walk (PixelProgramRun.inc) are written
// once for both widths.
//
// Index
//   Compile     steps from the operations; constants folded; the input components read; whether pairs run
//   Operands    loading a source (swizzle, modifier), storing a result (shift, clamp, mask)
//   Evaluate    one step's result; texture read groups (SampleGroup, SampleGroupAvx2)
//   Run         the walk over the steps: the common ones inline, the rest through SlowStep; RunSteps8
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "PixelProgram.h"

namespace vxr {

namespace {

using Q = PixelQuad;

bool IsTextureInstruction(uint16_t op) {
    return op == kOpTex || op == kOpTexCoord || op == kOpTexKill || (op >= kOpTexBem && op <= kOpTexM3x3VSpec) ||
           (op >= kOpTexReg2Rgb && op <= kOpTexM3x3);
}

// Components of a source a swizzle selects for the result components in
// `used`.
uint8_t Selected(uint8_t swizzle, uint32_t used) {
    uint8_t bits = 0;
    for (int c = 0; c < 4; ++c)
        if (used & (1u << c)) bits |= uint8_t(1u << ((swizzle >> (2 * c)) & 3));
    return bits;
}

// Components of source `i` (before its swizzle) that an instruction reads
// to compute the result components in `result`: whatever it is, unless
// known to read fewer.
uint32_t ComponentsRead(uint16_t op, uint8_t controls, uint32_t i, uint32_t result) {
    switch (op) {
        case kOpMov:
        case kOpAdd:
        case kOpSub:
        case kOpMul:
        case kOpMad:
        case kOpLrp:
        case kOpMin:
        case kOpMax:
        case kOpCmp:
        case kOpCnd:
        case kOpAbs:
        case kOpFrc: return result;
        case kOpDp3:
        case kOpCrs: return 0x7;
        case kOpDp2Add: return i < 2 ? 0x3 : 0x8;
        case kOpRcp:
        case kOpRsq:
        case kOpExp:
        case kOpLog:
        case kOpPow:
        case kOpSinCos: return 0x8;
        case kOpNrm: return result | 0x7;
        // u, v and w (the footprint's), or all four (projected, biased).
        case kOpTex: return i == 0 ? (controls ? 0xF : 0x7) : 0;
        default: return 0xF;
    }
}

}  // namespace

// ---- Compile -------------------------------------------------------------------------------------------

void PixelProgramRunner::Compile() {
    compiled_ = pairs_ = false;
    steps_.clear();
    folded_.clear();
    // Which input components the program may read. Version 1.x's texture
    // instructions read their coordinates in ways of their own, and
    // co-issued pairs read before they write: all of them.
    std::memset(inputRead_, 0xF, sizeof inputRead_);
    if (!ps1_ && std::none_of(ops_.begin(), ops_.end(), [](const Op& o) { return o.pairedWithNext; })) {
        // Backwards from what the rasterizer reads: a component is live
        // where a later step reads it before anything writes it again, and a
        // step reads only what its live result components need.
        uint8_t live[Q::kSlotCount] = {};
        live[Q::kSlotOut] = 0xF;
        if (writesDepth_) live[Q::kSlotOut + 1] = 0xF;
        for (size_t n = ops_.size(); n-- > 0;) {
            const Op& o = ops_[n];
            if (o.op == kOpNop) continue;
            if (o.op == kOpTexKill) {
                if (o.dst < Q::kSlotCount) live[o.dst] |= o.mask;
                continue;
            }
            uint32_t result = o.mask;
            if (o.dst < Q::kSlotCount) {
                result &= live[o.dst];
                live[o.dst] &= uint8_t(~o.mask);
            }
            if (!result) continue;
            for (uint32_t i = 0; i < o.sourceCount; ++i) {
                const Operand& src = o.src[i];
                const uint32_t used = ComponentsRead(o.op, o.controls, i, result);
                // A matrix's second source names its first row only.
                if (o.op >= kOpM4x4 && o.op <= kOpM3x2 && i == 1) {
                    for (uint32_t row = 0; row < 4 && src.slot + row < Q::kSlotCount; ++row) live[src.slot + row] = 0xF;
                    continue;
                }
                if (src.slot < Q::kSlotCount) live[src.slot] |= Selected(src.swizzle, used);
            }
        }
        for (uint32_t slot = Q::kSlotColor; slot < Q::kSlotOut; ++slot) inputRead_[slot] = live[slot];
    }
#if defined(VX_FAST_SAMPLER)
    static const PixelQuad kNoQuad{};
    steps_.reserve(ops_.size());
    for (uint32_t i = 0; i < ops_.size(); ++i) {
        const Op& o = ops_[i];
        Step s;
        s.op = i;
        s.dst = o.dst;
        s.mask = o.mask;
        s.stage = o.stage;
        s.pairedWithNext = o.pairedWithNext;
        // Write's shift and clamp.
        const bool arithmetic = !IsTextureInstruction(o.op);
        s.clamp = o.saturate || (ps1_ && arithmetic);
        s.lo = o.saturate ? 0.0f : -max1x_;
        s.hi = o.saturate ? 1.0f : max1x_;
        s.scale = o.scale;
        s.direct = !s.clamp && o.scale == 1.0f && o.mask == 0xF;
        for (uint32_t k = 0; k < o.sourceCount; ++k) {
            const Operand& from = o.src[k];
            StepSource& to = s.src[k];
            to.swizzle = from.swizzle;
            to.modifier = from.modifier;
            to.plain = from.swizzle == 0xE4 && from.modifier == kModNone;
            if (from.slot < kSlotConst) {
                to.file = kFileQuad;
                to.index = from.slot;
            } else if (to.plain) {
                to.file = kFileConstants;
                to.index = uint16_t(from.slot - kSlotConst);
            } else {
                // A constant's swizzle and modifier are the same for every
                // quad: applied once, by the general code.
                QuadReg scratch;
                QuadReg folded = Read(kNoQuad, from, scratch);
                for (int c = 0; c < 4; ++c)  // the same in the other quads of a pair or four
                    for (int l = kQuadLanes; l < kRegLanes; l += kQuadLanes)
                        std::copy_n(folded.v[c], kQuadLanes, folded.v[c] + l);
                folded_.push_back(folded);
                to.file = kFileFolded;
                to.index = uint16_t(folded_.size() - 1);
                to.plain = true;
            }
        }
        // Instructions with a step of their own (and the sources it reads).
        struct Kind {
            uint16_t op;
            uint8_t step, sources;
        };
        static constexpr Kind kKinds[] = {
            {kOpMov, kStepMov, 1}, {kOpAdd, kStepAdd, 2},       {kOpSub, kStepSub, 2}, {kOpMul, kStepMul, 2},
            {kOpMad, kStepMad, 3}, {kOpLrp, kStepLrp, 3},       {kOpMin, kStepMin, 2}, {kOpMax, kStepMax, 2},
            {kOpCmp, kStepCmp, 3}, {kOpCnd, kStepCnd, 3},       {kOpAbs, kStepAbs, 1}, {kOpDp3, kStepDp3, 2},
            {kOpDp4, kStepDp4, 2}, {kOpDp2Add, kStepDp2Add, 3}, {kOpRcp, kStepRcp, 1}, {kOpRsq, kStepRsq, 1},
            {kOpNrm, kStepNrm, 1},
        };
        s.kind = arithmetic ? kStepGeneralArith : kStepGeneralTexture;
        if (o.op == kOpNop) s.kind = kStepNop;
        for (const Kind& k : kKinds)
            if (k.op == o.op && o.sourceCount >= k.sources) s.kind = k.step;
        if (o.op == kOpTexKill) s.kind = kStepKill;
        if (o.op == kOpTex && o.stage < kMaxSamplers && fastTexture_[o.stage]) {
            if (!ps1_ && o.controls == 0 && o.sourceCount >= 1) s.kind = kStepTexFast;
            if (ps1_) {
                // The coordinates behind t(m), unless projected (SetProjection).
                s.kind = kStepTexFast;
                s.src[0] = StepSource{};
                s.src[0].index = uint16_t(Q::kSlotCoord + (o.stage & 3));
            }
        }
        steps_.push_back(s);
    }
    // The general code starts the temporaries, the outputs and (1.x) the
    // texture registers at zero every quad. A version 2.0 register whose
    // every component a quad reads it writes first needs no clearing.
    clearSlots_ = 0;
    for (uint32_t t = 0; t < tempCount_; ++t) clearSlots_ |= 1u << (Q::kSlotTemp + t);
    clearSlots_ |= 3u << Q::kSlotOut;
    if (ps1_) clearSlots_ |= 0xFu << Q::kSlotTexture;
    const bool paired = std::any_of(ops_.begin(), ops_.end(), [](const Op& o) { return o.pairedWithNext; });
    if (!ps1_ && !paired) {
        NarrowSteps();
        uint8_t written[Q::kSlotCount] = {};
        uint32_t readEarly = 0;
        auto read = [&](uint32_t slot, uint8_t components) {
            if (slot < Q::kSlotCount && (components & ~written[slot])) readEarly |= 1u << slot;
        };
        for (const Step& s : steps_) {
            for (uint32_t slot = 0; slot < Q::kSlotCount; ++slot) read(slot, ReadOf(s, slot));
            if (s.kind != kStepKill && s.dst < Q::kSlotCount) written[s.dst] |= s.mask;
        }
        // What the rasterizer reads afterwards.
        read(Q::kSlotOut, 0xF);
        if (writesDepth_) read(Q::kSlotOut + 1, 0x1);
        clearSlots_ &= readEarly;
    }
    GroupTextureReads();
    PlaceOperands();
    presets_.clear();
    if (!ps1_ && !paired) HoistConstants();
    Step end;
    end.kind = kStepEnd;
    steps_.push_back(end);
    RouteSteps();
    compiled_ = true;
#endif
}

// Components of `slot` a version 2.0 step reads (a matrix's rows whole).
uint8_t PixelProgramRunner::ReadOf(const Step& s, uint32_t slot) const {
    if (s.kind == kStepNop) return 0;
    if (s.kind == kStepKill) return s.dst == slot ? s.mask : 0;
    const Op& o = ops_[s.op];
    // A clamp is the max it began as and the min's second source.
    const uint32_t count = s.kind == kStepClamp ? 3 : o.sourceCount;
    uint8_t bits = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const StepSource& src = s.src[k];
        if (src.file != kFileQuad || slot < src.index) continue;
        if (o.op >= kOpM4x4 && o.op <= kOpM3x2 && k == 1) {
            if (slot < src.index + 4u) bits = 0xF;
        } else if (slot == src.index) {
            bits |= Selected(src.swizzle, ComponentsRead(o.op, o.controls, k, s.mask));
        }
    }
    return bits;
}

// Version 2.0 without co-issue: every step cut to the result components a
// later step or the rasterizer reads (the others are never computed, and a
// step left with none goes), and a copy from one register into another
// (mov oC0, r2) merged into the steps computing what it copies, where
// nothing else reads their results. Every value the rasterizer takes is
// computed as before; only the dead ones and the copying go.
void PixelProgramRunner::NarrowSteps() {
    auto sweep = [&] {
        uint8_t live[Q::kSlotCount] = {};
        live[Q::kSlotOut] = 0xF;
        if (writesDepth_) live[Q::kSlotOut + 1] = 0xF;
        for (size_t n = steps_.size(); n-- > 0;) {
            Step& s = steps_[n];
            if (s.kind == kStepNop) continue;
            if (s.kind != kStepKill && s.dst < Q::kSlotCount) {
                const uint8_t need = s.mask & live[s.dst];
                live[s.dst] &= uint8_t(~s.mask);
                if (!need) {
                    s.kind = kStepNop;
                    continue;
                }
                s.mask = need;
                s.direct = !s.clamp && s.scale == 1.0f && s.mask == 0xF;
            }
            for (uint32_t slot = 0; slot < Q::kSlotCount; ++slot) live[slot] |= ReadOf(s, slot);
        }
    };
    sweep();
    bool merged = false;
    for (size_t j = 0; j < steps_.size(); ++j) merged = MergeIntoCopy(j) || merged;
    if (merged) sweep();
    steps_.erase(std::remove_if(steps_.begin(), steps_.end(), [](const Step& s) { return s.kind == kStepNop; }),
                 steps_.end());
    FuseClamps();
}

// Whether no step after `step` reads those components of `slot` before
// writing them.
bool PixelProgramRunner::DeadAfter(size_t step, uint32_t slot, uint8_t components) const {
    for (size_t k = step + 1; k < steps_.size() && components; ++k) {
        const Step& s = steps_[k];
        if (s.kind == kStepEnd) break;
        if (ReadOf(s, slot) & components) return false;
        if (s.kind != kStepNop && s.kind != kStepKill && s.dst == slot) components &= uint8_t(~s.mask);
    }
    return true;
}

// A max whose result only the min right after it reads, as its first
// source (max r2, r2, c1.w / min r2, r2, c0.w: a clamp), becomes one step
// computing both in a row: the max's result never goes through memory.
void PixelProgramRunner::FuseClamps() {
    for (size_t i = 0; i + 1 < steps_.size(); ++i) {
        Step& a = steps_[i];
        const Step& b = steps_[i + 1];
        const StepSource& x = b.src[0];
        if (a.kind != kStepMax || b.kind != kStepMin || a.clamp || a.scale != 1.0f || a.mask != b.mask ||
            x.file != kFileQuad || x.index != a.dst || !x.plain ||
            (b.src[1].file == kFileQuad && b.src[1].index == a.dst) || !DeadAfter(i + 1, a.dst, a.mask))
            continue;
        a.kind = kStepClamp;
        a.src[2] = b.src[1];
        a.dst = b.dst;
        a.clamp = b.clamp;
        a.scale = b.scale;
        a.lo = b.lo;
        a.hi = b.hi;
        a.direct = b.direct;
        steps_.erase(steps_.begin() + ptrdiff_t(i) + 1);
    }
}

// Copy step j (a plain mov from register r to d): each step writing
// components of r that j copies writes them into d instead, where that
// changes nothing anyone reads: no step between reads r or d or writes
// those components of d, and no later one reads them of r. Whether any
// step was moved over.
bool PixelProgramRunner::MergeIntoCopy(size_t j) {
    Step& copy = steps_[j];
    const StepSource& from = copy.src[0];
    if (copy.kind != kStepMov || copy.clamp || copy.scale != 1.0f || from.file != kFileQuad || !from.plain ||
        from.index == copy.dst || from.index >= Q::kSlotCount || copy.dst >= Q::kSlotCount)
        return false;
    const uint32_t r = from.index, d = copy.dst;
    auto writes = [&](const Step& s, uint32_t slot) {
        return s.kind != kStepNop && s.kind != kStepKill && s.dst == slot ? s.mask : 0;
    };
    bool merged = false;
    uint8_t open = copy.mask;  // components of r whose writer is still to be found
    for (size_t i = j; i-- > 0 && open;) {
        Step& w = steps_[i];
        const uint8_t mask = writes(w, r);
        if (!(mask & open)) continue;
        bool fits = IsArith(w.kind) && !(mask & ~open);
        for (size_t k = i + 1; k < j && fits; ++k)
            fits = !ReadOf(steps_[k], r) && !ReadOf(steps_[k], d) && !(writes(steps_[k], d) & mask);
        fits = fits && DeadAfter(j, r, mask);
        open &= uint8_t(~mask);
        if (!fits) continue;
        w.dst = uint8_t(d);
        copy.mask &= uint8_t(~mask);
        merged = true;
    }
    if (!copy.mask) copy.kind = kStepNop;
    copy.direct = !copy.clamp && copy.scale == 1.0f && copy.mask == 0xF;
    return merged;
}

// A constant copied into components nothing else writes, and nothing
// reads before (mov r2.w, c0.w): those keep the constant from one run to
// the next, so it is written once, with the pool, not every run.
void PixelProgramRunner::HoistConstants() {
    for (size_t i = 0; i < steps_.size();) {
        const Step& s = steps_[i];
        bool once = s.kind == kStepMov && s.src[0].file != kFileQuad && !s.clamp && s.scale == 1.0f &&
                    s.dst < Q::kSlotCount && !(clearSlots_ & (1u << s.dst));
        for (size_t k = 0; k < steps_.size() && once; ++k) {
            const Step& t = steps_[k];
            if (k == i) continue;
            once = !(k < i && (ReadOf(t, s.dst) & s.mask)) &&
                   !(t.kind != kStepNop && t.kind != kStepKill && t.dst == s.dst && (t.mask & s.mask));
        }
        if (!once) {
            ++i;
            continue;
        }
        presets_.push_back(s);
        steps_.erase(steps_.begin() + ptrdiff_t(i));
    }
}

// Where each inline step finds its sources and puts its result: offsets
// from the quad, the constants it reads gathered into the pool (a step
// whose constants do not fit keeps the general route).
void PixelProgramRunner::PlaceOperands() {
    static std::atomic<uint64_t> stamps{0};
    stamp_ = ++stamps;
    pool_.clear();
    std::vector<std::pair<uint8_t, uint16_t>> pooled;  // file and index of each pool slot
    auto slotOf = [](uint32_t slot) { return uint16_t(offsetof(PixelQuad, reg) + slot * sizeof(QuadReg)); };
    for (Step& s : steps_) {
        s.placed = false;
        const StepSource& coord = s.src[0];
        if (s.kind == kStepTexFast && coord.file == kFileQuad && coord.plain && coord.index < Q::kSlotCount) {
            s.at[0] = slotOf(coord.index);
            s.placed = true;
            continue;
        }
        if (!IsArith(s.kind) || s.dst >= Q::kSlotCount) continue;
        bool placed = true;
        for (uint32_t k = 0; k < 3 && placed; ++k) {
            const StepSource& o = s.src[k];
            if (o.file == kFileQuad) {
                placed = o.index < Q::kSlotCount;
                s.at[k] = slotOf(o.index);
                for (int c = 0; c < 4; ++c)
                    s.component[k][c] = uint16_t(s.at[k] + ((o.swizzle >> (2 * c)) & 3) * sizeof(QuadReg::v[0]));
                continue;
            }
            const auto key = std::make_pair(o.file, o.index);
            size_t i = std::find(pooled.begin(), pooled.end(), key) - pooled.begin();
            if (i == pooled.size()) {
                if (i == size_t(Q::kPoolSlots)) {
                    placed = false;
                    break;
                }
                pooled.push_back(key);
                pool_.push_back(o.file == kFileConstants ? constants_[o.index] : folded_[o.index]);
            }
            s.at[k] = uint16_t(offsetof(PixelQuad, pool) + i * sizeof(QuadReg));
            for (int c = 0; c < 4; ++c) s.component[k][c] = uint16_t(s.at[k] + c * sizeof(QuadReg::v[0]));
        }
        s.to = slotOf(s.dst);
        s.placed = placed;
        // A run of fewer than four components, plain sources, nothing
        // shifted or clamped: only those computed and stored. Sources move
        // with the result where a component comes from the same one of each
        // source; the others read what they read anyway.
        s.count = 0;
        const bool plain = std::all_of(std::begin(s.src), std::end(s.src), [](const StepSource& o) { return o.plain; });
        const int lo = __builtin_ctz(s.mask | 0x10), n = __builtin_popcount(s.mask);
        const bool run = s.mask != 0xF && s.mask && s.mask == ((1u << n) - 1) << lo;
        if (placed && plain && run && !s.clamp && s.scale == 1.0f && !s.pairedWithNext &&
            (s.kind != kStepNrm || lo == 0)) {
            s.count = uint8_t(n);
            const uint16_t shift = uint16_t(lo * sizeof(QuadReg::v[0]));
            s.to = uint16_t(s.to + shift);
            if (ByComponent(s.kind))
                for (uint16_t& at : s.at) at = uint16_t(at + shift);
        }
    }
}

// Moves each fast texture read of a version 2.0 program down to the next
// one when nothing in between needs its result or changes what it reads,
// then marks runs of up to four reads none of which reads an earlier one's
// result: a run reads all its coordinates, shares one level-of-detail pass
// and then writes its results, which is what the reads one after another
// would have done.
void PixelProgramRunner::GroupTextureReads() {
    if (ps1_ || std::any_of(ops_.begin(), ops_.end(), [](const Op& o) { return o.pairedWithNext; })) return;
    auto reads = [&](const Step& s, uint32_t slot) { return ReadOf(s, slot) != 0; };
    auto writes = [&](const Step& s, uint32_t slot) {
        return s.kind != kStepNop && s.kind != kStepKill && s.dst == slot;
    };
    auto movable = [](const Step& s) {
        return s.kind != kStepKill && s.kind != kStepGeneralTexture && s.kind != kStepTexFast;
    };
    for (size_t i = 0; i < steps_.size(); ++i) {
        if (steps_[i].kind != kStepTexFast) continue;
        const Step& t = steps_[i];
        const uint32_t source = ops_[t.op].src[0].slot;
        size_t j = i + 1;
        while (j < steps_.size() && movable(steps_[j]) && !reads(steps_[j], t.dst) && !writes(steps_[j], t.dst) &&
               !writes(steps_[j], source))
            ++j;
        if (j > i + 1 && j < steps_.size() && steps_[j].kind == kStepTexFast)
            std::rotate(steps_.begin() + ptrdiff_t(i), steps_.begin() + ptrdiff_t(i) + 1,
                        steps_.begin() + ptrdiff_t(j));
    }
    for (size_t i = 0; i < steps_.size();) {
        if (steps_[i].kind != kStepTexFast) {
            ++i;
            continue;
        }
        size_t n = 1;
        while (n < 4 && i + n < steps_.size() && steps_[i + n].kind == kStepTexFast) {
            bool dependent = false;
            for (size_t k = 0; k < n; ++k) dependent = dependent || reads(steps_[i + n], steps_[i + k].dst);
            if (dependent) break;
            ++n;
        }
        steps_[i].group = uint8_t(n);
        for (size_t k = 1; k < n; ++k) steps_[i + k].group = 0;
        i += n;
    }
}

void PixelProgramRunner::ProjectSteps() {
    // 1.x reads divided by a coordinate take the general code.
    if (!ps1_) return;
    for (Step& s : steps_) {
        if (s.kind == kStepEnd) continue;
        const Op& o = ops_[s.op];
        if (o.op != kOpTex || o.stage >= kMaxSamplers || !fastTexture_[o.stage]) continue;
        s.kind = o.stage < kMaxStages && projectDivisor_[o.stage] > 0 ? kStepGeneralTexture : kStepTexFast;
    }
    RouteSteps();
}

void PixelProgramRunner::RouteSteps() {
    // Inline: an arithmetic step whose sources are read as they are, not
    // half of a pair, with its operands placed; stored as computed or
    // through Store.
    for (Step& s : steps_) {
        s.run = s.kind;
        s.asIs = !s.clamp && s.scale == 1.0f;
        if (s.kind == kStepGeneralArith || s.kind == kStepGeneralTexture) s.run = kStepSlow;
        if (!IsArith(s.kind)) continue;
        bool plain = !s.pairedWithNext && s.placed, swizzled = plain;
        for (const StepSource& o : s.src) {
            plain = plain && o.plain;
            swizzled = swizzled && o.modifier == kModNone;
        }
        if (!plain)
            s.run = swizzled ? uint16_t(kStepSwizzled + s.kind) : uint16_t(kStepSlow);
        else if (s.count)
            s.run = uint16_t(kStepFirst1 + (s.count - 1) * kStepKinds + s.kind);
        else if (!s.clamp && s.scale == 1.0f && s.mask != 0xF)
            s.run = uint16_t(kStepMasked + s.kind);
        else if (!s.direct)
            s.run = uint16_t(kStepStored + s.kind);
    }
    // Sources taken from the step before (Step::forward): its run stores
    // as computed the first `stored` components from its `to`.
    for (size_t i = 0; i < steps_.size(); ++i) {
        Step& s = steps_[i];
        s.forward = 0;
        const int form = s.run / kStepKinds, kind = s.run % kStepKinds;
        if (i == 0 || !IsArith(kind) || form == kStepSwizzled / kStepKinds) continue;
        const Step& before = steps_[i - 1];
        const int beforeForm = before.run / kStepKinds;
        if (!IsArith(before.run % kStepKinds)) continue;
        const int stored = beforeForm == 0 ? 4 : beforeForm >= kStepFirst1 / kStepKinds ? int(before.count) : 0;
        if (!stored) continue;
        const int count = form >= kStepFirst1 / kStepKinds ? int(s.count) : 4;
        for (int k = 0; k < 3; ++k)
            if (s.at[k] == before.to && !(ReadComponents(kind, count, k) >> stored))
                s.forward |= uint8_t(1u << k);
    }
    // A temporary only the next step reads, every component it takes
    // forwarded, is never stored (version 2.0 without co-issue, whose
    // steps' reads ReadOf knows): the plain and the shorter forms become
    // the unstored ones.
    const bool paired = std::any_of(steps_.begin(), steps_.end(), [](const Step& s) { return s.pairedWithNext; });
    for (size_t i = 0; !ps1_ && !paired && i + 1 < steps_.size(); ++i) {
        Step& s = steps_[i];
        const Step& next = steps_[i + 1];
        const int form = s.run / kStepKinds;
        if (!IsArith(s.run % kStepKinds) || (form != 0 && form < kStepFirst1 / kStepKinds) ||
            form >= kStepKept / kStepKinds || s.dst >= Q::kSlotColor || !next.forward)
            continue;
        const uint32_t sources = next.kind == kStepClamp ? 3 : ops_[next.op].sourceCount;
        bool taken = true;
        for (uint32_t k = 0; k < sources && k < 3; ++k)
            if (next.src[k].file == kFileQuad && next.src[k].index == s.dst && !((next.forward >> k) & 1)) taken = false;
        if (taken && DeadAfter(i + 1, s.dst, s.mask))
            s.run = uint16_t(s.run + (form == 0 ? kStepKept : kStepKept1 - kStepFirst1));
    }
    // Pairs: every step inline, a fast texture read or nothing.
    pairs_ = !kills_ && std::all_of(steps_.begin(), steps_.end(), [](const Step& s) {
        return s.run == kStepNop || s.run == kStepTexFast || s.run == kStepEnd ||
               IsArith(s.run) || s.run >= kStepKinds;
    });
#if !defined(VX_FAST_AVX2)
    pairs_ = false;
#endif
    const void* const* four = nullptr;
    const void* const* eight = nullptr;
    const void* const* sixteen = nullptr;
    RunSteps(nullptr, &four);
#if defined(VX_FAST_AVX2)
    // The wider lanes' code only where the processor runs it at all.
    static const bool avx2 = DetectFastAvx2();
    if (avx2) RunSteps8(nullptr, &eight);
#endif
#if defined(VX_FAST_AVX512)
    static const bool avx512 = avx2 && DetectFastAvx512();
    if (avx512) RunSteps16(nullptr, &sixteen);
#endif
    for (Step& s : steps_) {
        s.skip = uint16_t(s.group * sizeof(Step));
        s.go[0] = four ? four[s.run] : nullptr;
        s.go[1] = eight ? eight[s.run] : nullptr;
        s.go[2] = sixteen ? sixteen[s.run] : nullptr;
    }
}

#if defined(VX_FAST_SAMPLER)

// ---- Operands ------------------------------------------------------------------------------------------

struct PixelProgramRunner::Lanes {
    __m128 c[4];
};

namespace {

using Lanes4 = __m128[4];

inline __m128 Splat(float f) {
    return _mm_set1_ps(f);
}

inline __m128 SignBit() {
    return _mm_castsi128_ps(_mm_set1_epi32(int32_t(0x80000000u)));
}

// a ? b : c, lane by lane.
inline __m128 Pick(__m128 mask, __m128 b, __m128 c) {
    return _mm_or_ps(_mm_and_ps(mask, b), _mm_andnot_ps(mask, c));
}

// The operations Arith computes with, on four lanes (SSE2) and on eight
// (AVX2): lane by lane the same results. Comparisons give all ones or
// zero, so a blend picks as the masks do.
struct ArithOps4 {
    using V = __m128;
    [[gnu::always_inline]] static V Load(const float* f) { return _mm_load_ps(f); }
    [[gnu::always_inline]] static void Store(float* f, V x) { _mm_store_ps(f, x); }
    [[gnu::always_inline]] static V Set(float f) { return _mm_set1_ps(f); }
    [[gnu::always_inline]] static V Add(V x, V y) { return _mm_add_ps(x, y); }
    [[gnu::always_inline]] static V Sub(V x, V y) { return _mm_sub_ps(x, y); }
    [[gnu::always_inline]] static V Mul(V x, V y) { return _mm_mul_ps(x, y); }
    [[gnu::always_inline]] static V Div(V x, V y) { return _mm_div_ps(x, y); }
    [[gnu::always_inline]] static V Min(V x, V y) { return _mm_min_ps(x, y); }
    [[gnu::always_inline]] static V Sqrt(V x) { return _mm_sqrt_ps(x); }
    [[gnu::always_inline]] static V Abs(V x) { return _mm_andnot_ps(SignBit(), x); }
    [[gnu::always_inline]] static V And(V x, V y) { return _mm_and_ps(x, y); }
    [[gnu::always_inline]] static V GreaterEqual(V x, V y) { return _mm_cmpge_ps(x, y); }
    [[gnu::always_inline]] static V Greater(V x, V y) { return _mm_cmpgt_ps(x, y); }
    [[gnu::always_inline]] static V Pick(V mask, V b, V c) { return vxr::Pick(mask, b, c); }
};

#if defined(VX_FAST_AVX2)
struct ArithOps8 {
    using V = __m256;
    [[gnu::always_inline]] VX_AVX2 static V Load(const float* f) { return _mm256_load_ps(f); }
    [[gnu::always_inline]] VX_AVX2 static void Store(float* f, V x) { _mm256_store_ps(f, x); }
    [[gnu::always_inline]] VX_AVX2 static V Set(float f) { return _mm256_set1_ps(f); }
    [[gnu::always_inline]] VX_AVX2 static V Add(V x, V y) { return _mm256_add_ps(x, y); }
    [[gnu::always_inline]] VX_AVX2 static V Sub(V x, V y) { return _mm256_sub_ps(x, y); }
    [[gnu::always_inline]] VX_AVX2 static V Mul(V x, V y) { return _mm256_mul_ps(x, y); }
    [[gnu::always_inline]] VX_AVX2 static V Div(V x, V y) { return _mm256_div_ps(x, y); }
    [[gnu::always_inline]] VX_AVX2 static V Min(V x, V y) { return _mm256_min_ps(x, y); }
    [[gnu::always_inline]] VX_AVX2 static V Sqrt(V x) { return _mm256_sqrt_ps(x); }
    [[gnu::always_inline]] VX_AVX2 static V Abs(V x) {
        return _mm256_andnot_ps(_mm256_castsi256_ps(_mm256_set1_epi32(int32_t(0x80000000u))), x);
    }
    [[gnu::always_inline]] VX_AVX2 static V And(V x, V y) { return _mm256_and_ps(x, y); }
    // _mm_cmpge_ps and _mm_cmpgt_ps: ordered, false where either is NaN.
    [[gnu::always_inline]] VX_AVX2 static V GreaterEqual(V x, V y) { return _mm256_cmp_ps(x, y, _CMP_GE_OS); }
    [[gnu::always_inline]] VX_AVX2 static V Greater(V x, V y) { return _mm256_cmp_ps(x, y, _CMP_GT_OS); }
    [[gnu::always_inline]] VX_AVX2 static V Pick(V mask, V b, V c) { return _mm256_blendv_ps(c, b, mask); }
};
#endif

#if defined(VX_FAST_AVX512)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // a GCC warning alone: clang warns of the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The same on sixteen lanes (AVX-512): comparisons as masks (picking and
// zeroing as the vectors of all ones or zero do), and no product fused with
// a sum (Mul16).
struct ArithOps16 {
    using V = __m512;
    [[gnu::always_inline]] VX_AVX512 static V Load(const float* f) { return _mm512_load_ps(f); }
    [[gnu::always_inline]] VX_AVX512 static void Store(float* f, V x) { _mm512_store_ps(f, x); }
    [[gnu::always_inline]] VX_AVX512 static V Set(float f) { return _mm512_set1_ps(f); }
    [[gnu::always_inline]] VX_AVX512 static V Add(V x, V y) { return _mm512_add_ps(x, y); }
    [[gnu::always_inline]] VX_AVX512 static V Sub(V x, V y) { return _mm512_sub_ps(x, y); }
    [[gnu::always_inline]] VX_AVX512 static V Mul(V x, V y) { return Mul16(x, y); }
    [[gnu::always_inline]] VX_AVX512 static V Div(V x, V y) { return _mm512_div_ps(x, y); }
    [[gnu::always_inline]] VX_AVX512 static V Min(V x, V y) { return _mm512_min_ps(x, y); }
    [[gnu::always_inline]] VX_AVX512 static V Sqrt(V x) { return _mm512_sqrt_ps(x); }
    [[gnu::always_inline]] VX_AVX512 static V Abs(V x) {
        return _mm512_andnot_ps(_mm512_castsi512_ps(_mm512_set1_epi32(int32_t(0x80000000u))), x);
    }
    [[gnu::always_inline]] VX_AVX512 static V And(__mmask16 m, V y) { return _mm512_maskz_mov_ps(m, y); }
    [[gnu::always_inline]] VX_AVX512 static __mmask16 GreaterEqual(V x, V y) {
        return _mm512_cmp_ps_mask(x, y, _CMP_GE_OS);
    }
    [[gnu::always_inline]] VX_AVX512 static __mmask16 Greater(V x, V y) { return _mm512_cmp_ps_mask(x, y, _CMP_GT_OS); }
    [[gnu::always_inline]] VX_AVX512 static V Pick(__mmask16 m, V b, V c) { return _mm512_mask_blend_ps(m, c, b); }
};
#pragma GCC diagnostic pop
#endif

}  // namespace

// Read's result as vectors: a plain source as it is, the others through
// LoadModified.
[[gnu::always_inline]] inline PixelProgramRunner::Lanes PixelProgramRunner::Load(const QuadReg* const* files,
                                                                                 const StepSource& o, int lane) {
    if (!o.plain) return LoadModified(files, o, lane);
    const QuadReg& r = files[o.file][o.index];
    Lanes v;
    for (int c = 0; c < 4; ++c) v.c[c] = _mm_load_ps(r.v[c] + lane);
    return v;
}

[[gnu::noinline]] PixelProgramRunner::Lanes PixelProgramRunner::LoadModified(const QuadReg* const* files,
                                                                             const StepSource& o, int lane) {
    const QuadReg& r = files[o.file][o.index];
    const uint8_t swizzle = o.swizzle;
    Lanes v;
    for (int c = 0; c < 4; ++c) v.c[c] = _mm_load_ps(r.v[(swizzle >> (2 * c)) & 3] + lane);
    auto apply = [&](auto f) {
        for (int c = 0; c < 4; ++c) v.c[c] = f(v.c[c]);
    };
    const __m128 half = Splat(0.5f);
    switch (o.modifier) {
        case kModNeg: apply([](__m128 x) { return _mm_xor_ps(x, SignBit()); }); break;
        case kModBias: apply([&](__m128 x) { return _mm_sub_ps(x, half); }); break;
        case kModBiasNeg: apply([&](__m128 x) { return _mm_sub_ps(half, x); }); break;
        case kModSign: apply([&](__m128 x) { return _mm_mul_ps(Splat(2.0f), _mm_sub_ps(x, half)); }); break;
        case kModSignNeg: apply([&](__m128 x) { return _mm_mul_ps(Splat(-2.0f), _mm_sub_ps(x, half)); }); break;
        case kModComp: apply([](__m128 x) { return _mm_sub_ps(Splat(1.0f), x); }); break;
        case kModX2: apply([](__m128 x) { return _mm_mul_ps(Splat(2.0f), x); }); break;
        case kModX2Neg: apply([](__m128 x) { return _mm_mul_ps(Splat(-2.0f), x); }); break;
        case kModAbs: apply([](__m128 x) { return _mm_andnot_ps(SignBit(), x); }); break;
        case kModAbsNeg: apply([](__m128 x) { return _mm_or_ps(x, SignBit()); }); break;
        default: break;
    }
    return v;
}

[[gnu::always_inline]] inline void PixelProgramRunner::Store(PixelQuad& q, const Step& s, const Lanes& value,
                                                             int lane) const {
    QuadReg& target = q.reg[s.dst];
    if (s.direct) {
        for (int c = 0; c < 4; ++c) _mm_store_ps(target.v[c] + lane, value.c[c]);
        return;
    }
    // Write's order: shift, then the clamp (a NaN goes to the low end:
    // max keeps its second operand when either is NaN).
    const __m128 scale = Splat(s.scale), lo = Splat(s.lo), hi = Splat(s.hi);
    for (int c = 0; c < 4; ++c) {
        if (!(s.mask & (1u << c))) continue;
        __m128 x = value.c[c];
        if (s.scale != 1.0f) x = _mm_mul_ps(x, scale);
        if (s.clamp) x = _mm_min_ps(_mm_max_ps(x, lo), hi);
        _mm_store_ps(target.v[c] + lane, x);
    }
}

[[gnu::always_inline]] inline void PixelProgramRunner::Store(PixelQuad& q, const Step& s,
                                                             const __m128* value) const {
    Store(q, s, Lanes{{value[0], value[1], value[2], value[3]}});
}

#if defined(VX_FAST_AVX2)
// Store on a pair's eight lanes.
[[gnu::always_inline]] inline VX_AVX2 void PixelProgramRunner::Store(PixelQuad& q, const Step& s,
                                                                     const __m256* value) const {
    QuadReg& target = q.reg[s.dst];
    const __m256 scale = _mm256_set1_ps(s.scale), lo = _mm256_set1_ps(s.lo), hi = _mm256_set1_ps(s.hi);
    for (int c = 0; c < 4; ++c) {
        if (!(s.mask & (1u << c))) continue;
        __m256 x = value[c];
        if (s.scale != 1.0f) x = _mm256_mul_ps(x, scale);
        if (s.clamp) x = _mm256_min_ps(_mm256_max_ps(x, lo), hi);
        _mm256_store_ps(target.v[c], x);
    }
}
#endif

#if defined(VX_FAST_AVX512)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // a GCC warning alone: clang warns of the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Store on four quads' sixteen lanes.
[[gnu::always_inline]] inline VX_AVX512 void PixelProgramRunner::Store(PixelQuad& q, const Step& s,
                                                                       const __m512* value) const {
    QuadReg& target = q.reg[s.dst];
    const __m512 scale = _mm512_set1_ps(s.scale), lo = _mm512_set1_ps(s.lo), hi = _mm512_set1_ps(s.hi);
    for (int c = 0; c < 4; ++c) {
        if (!(s.mask & (1u << c))) continue;
        __m512 x = value[c];
        if (s.scale != 1.0f) x = Mul16(x, scale);
        if (s.clamp) x = _mm512_min_ps(_mm512_max_ps(x, lo), hi);
        _mm512_store_ps(target.v[c], x);
    }
}
#pragma GCC diagnostic pop
#endif

// ---- Evaluate ------------------------------------------------------------------------------------------

// The steps that leave the vector code: kept out of line so that the
// common steps stay in registers.
// Sample's fast branch for a group of texture reads: each reads its
// coordinate (all before any result is written), one footprint per read
// for the quad (FastLod's arithmetic), four lanes through the fast
// sampler.
[[gnu::noinline]] void PixelProgramRunner::SampleGroup(PixelQuad& q, const Step* first,
                                                       const QuadReg* const* files) const {
#if defined(VX_FAST_AVX2)
    if (FastAvx2()) {
        SampleGroupAvx2<false>(q, first, files);
        return;
    }
#endif
    // The SSE2 code out of line, so that the AVX2 code is reached without
    // this one's frame.
    auto sse2 = [&]() __attribute__((noinline)) {
        const int n = first->group;
        Lanes coord[4], out[4];
        float rho2[4];
        for (int g = 0; g < n; ++g) {
            coord[g] = Load(files, first[g].src[0]);
            const FastTexture& t = fast_[first[g].stage];
            const __m128 u = coord[g].c[0], v = coord[g].c[1], w = coord[g].c[2];
            // (du/dx, du/dy, dv/dx, dv/dy): lane 1 and lane 2 less lane 0.
            const __m128 d = _mm_sub_ps(_mm_shuffle_ps(u, v, _MM_SHUFFLE(2, 1, 2, 1)),
                                        _mm_shuffle_ps(u, v, _MM_SHUFFLE(0, 0, 0, 0)));
            const __m128 scaled = _mm_mul_ps(d, _mm_setr_ps(t.baseW, t.baseW, t.baseH, t.baseH));
            const __m128 square = _mm_mul_ps(scaled, scaled);
            // w counts for nothing on a plain texture, but a non-finite one
            // spoils the footprint.
            const __m128 dw =
                _mm_mul_ps(_mm_sub_ps(_mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 1, 2, 1)), _mm_shuffle_ps(w, w, 0)),
                           _mm_setzero_ps());
            // lx, ly in the low lanes.
            const __m128 squares = _mm_add_ps(_mm_add_ps(square, _mm_movehl_ps(square, square)), _mm_mul_ps(dw, dw));
            rho2[g] = FastRho2(_mm_cvtss_f32(squares), _mm_cvtss_f32(_mm_shuffle_ps(squares, squares, 1)));
        }
        for (int g = 0; g < n; ++g) {
            __m128 bgra[4];
            FastSampleRho2(fast_[first[g].stage], rho2[g], coord[g].c[0], coord[g].c[1], bgra);
            out[g].c[0] = bgra[2];
            out[g].c[1] = bgra[1];
            out[g].c[2] = bgra[0];
            out[g].c[3] = bgra[3];
        }
        for (int g = 0; g < n; ++g) Store(q, first[g], out[g]);
    };
    sse2();
}

#if defined(VX_FAST_AVX512)

// GCC 12 takes the undefined upper halves of its widening casts for
// uninitialized values, and notes that functions passing 512-bit vectors
// differ from those built without AVX-512 (these are only ever inlined).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // a GCC warning alone: clang warns of the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wpsabi"

#endif

#if defined(VX_FAST_AVX2)

// SampleGroup's AVX2 code on eight lanes at once, two halves of four each
// with a footprint and a level pick of its own: two reads of one quad (the
// reads taken two by two, the first read's lanes in 0-3), or one read of a
// pair's two quads (kPair: each read's lanes as they lie). One footprint
// pass and, where both halves filter linearly, one filter serve both. One
// body per count of reads, its loops unrolled.
// A read's result over all eight lanes of a pair (rgba: red, green, blue,
// alpha), as Store would put it: the step's fields read before the first
// store (which might alias them), the common forms without a test per
// component.
template <class StepT>
VX_AVX2 __attribute__((always_inline)) inline void StorePairRead(const StepT& s, QuadReg& target,
                                                                 const __m256 (&rgba)[4], int base = 0) {
    const uint8_t mask = s.mask;
    if (s.asIs && mask == 0x7) {
        for (int k = 0; k < 3; ++k) _mm256_store_ps(target.v[k] + base, rgba[k]);
    } else if (s.asIs && mask == 0xF) {
        for (int k = 0; k < 4; ++k) _mm256_store_ps(target.v[k] + base, rgba[k]);
    } else {
        const float scale = s.scale, lo = s.lo, hi = s.hi;
        const bool clamp = s.clamp;
        for (int k = 0; k < 4; ++k) {
            if (!(mask & (1u << k))) continue;
            __m256 x = rgba[k];
            if (scale != 1.0f) x = _mm256_mul_ps(x, _mm256_set1_ps(scale));
            if (clamp) x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(lo)), _mm256_set1_ps(hi));
            _mm256_store_ps(target.v[k] + base, x);
        }
    }
}

template <bool kPair, int kBase>
[[gnu::noinline]] VX_AVX2 void PixelProgramRunner::SampleGroupAvx2(PixelQuad& q, const Step* first,
                                                                   const QuadReg* const* files) const {
    constexpr int base = kBase;
    // A result, as Store takes it (memory order to red, green, blue, alpha),
    // into the four lanes from `lane`.
    auto store = [&](const Step& s, __m128 b, __m128 g, __m128 r, __m128 alpha, int lane)
                     VX_AVX2 __attribute__((always_inline)) {
                         Lanes out;
                         out.c[0] = r;
                         out.c[1] = g;
                         out.c[2] = b;
                         out.c[3] = alpha;
                         Store(q, s, out, lane);
                     };
    // A read sampled on its own into the four lanes from `lane`, as the
    // SSE2 code samples it. Out of line (and needing no state of this
    // frame): pairs rarely take it.
    auto single = [](const PixelProgramRunner& self, PixelQuad& quad, const Step& s, __m128 u, __m128 v,
                     int32_t rho2, int lane) VX_AVX2 __attribute__((noinline)) {
        float r;
        std::memcpy(&r, &rho2, 4);
        __m128 c[4];
        FastSampleRho2(self.fast_[s.stage], r, u, v, c);
        Lanes out;
        out.c[0] = c[2];
        out.c[1] = c[1];
        out.c[2] = c[0];
        out.c[3] = c[3];
        self.Store(quad, s, out, lane);
    };
#if defined(VX_FAST_AVX512)
    // Two reads of a pair (sa's in lanes 0-7 at level la, sb's in 8-15 at
    // lb; coord: sa's u and v, then sb's) filtered at once and stored in
    // the reads' order, each as the eight-lane code stores it.
    auto sixteen = [](const PixelProgramRunner& self, PixelQuad& quad, const Step& sa, const Step& sb,
                      const FastTexture& t, const FastLevel& la, const FastLevel& lb, const __m256* coord, int base)
                       VX_AVX512 __attribute__((noinline)) {
        (void)self;
        __m512 c[4];
        FastFilter16(t, la, lb, _mm512_insertf32x8(_mm512_castps256_ps512(coord[0]), coord[2], 1),
                     _mm512_insertf32x8(_mm512_castps256_ps512(coord[1]), coord[3], 1), c);
        // Memory order to red, green, blue, alpha; sa's from the low half.
        const __m256 a[4] = {_mm512_castps512_ps256(c[2]), _mm512_castps512_ps256(c[1]),
                             _mm512_castps512_ps256(c[0]), _mm512_castps512_ps256(c[3])};
        const __m256 b[4] = {_mm512_extractf32x8_ps(c[2], 1), _mm512_extractf32x8_ps(c[1], 1),
                             _mm512_extractf32x8_ps(c[0], 1), _mm512_extractf32x8_ps(c[3], 1)};
        StorePairRead(sa, quad.reg[sa.dst], a, base);
        StorePairRead(sb, quad.reg[sb.dst], b, base);
    };
#endif
    auto group = [&](auto count) VX_AVX2 __attribute__((always_inline)) {
        constexpr int n = decltype(count)::value, pairs = kPair ? n : (n + 1) / 2;
        // The read of half h (0 or 1) of pair p.
        auto half = [&](int p, int h) VX_AVX2 __attribute__((always_inline)) -> const Step& {
            return kPair ? first[p] : first[std::min(2 * p + h, n - 1)];
        };
        __m256 u[pairs], v[pairs];
        __m256i rho2[pairs];  // rho2's bits: the lower half's in lane 0, the upper's in lane 4
        // kPair: each read's texture, found once (the steps are read again
        // after every store, which might alias them).
        const FastTexture* texture[pairs];
        auto footprint = [&](int p) VX_AVX2 __attribute__((always_inline)) {
            // A lone last read fills both halves.
            const Step& sa = half(p, 0);
            const Step& sb = half(p, 1);
            const FastTexture &ta = fast_[sa.stage], &tb = fast_[sb.stage];
            texture[p] = &ta;
            __m256 w;
            if (kPair && sa.src[0].plain) {
                // A pair's coordinate as it lies, both quads at once: where
                // it is a register of the quad, at its place there.
                const QuadReg& r = sa.placed
                                       ? *reinterpret_cast<const QuadReg*>(reinterpret_cast<const char*>(&q) + sa.at[0])
                                       : files[sa.src[0].file][sa.src[0].index];
                u[p] = _mm256_load_ps(r.v[0] + base);
                v[p] = _mm256_load_ps(r.v[1] + base);
                w = _mm256_load_ps(r.v[2] + base);
            } else {
                const Lanes a = Load(files, sa.src[0], base);
                const Lanes b = kPair           ? Load(files, sb.src[0], base + kQuadLanes)
                                : 2 * p + 1 < n ? Load(files, sb.src[0])
                                                : a;
                u[p] = _mm256_set_m128(b.c[0], a.c[0]);
                v[p] = _mm256_set_m128(b.c[1], a.c[1]);
                w = _mm256_set_m128(b.c[2], a.c[2]);
            }
            // SampleGroup's footprint in each half: (du/dx, du/dy, dv/dx, dv/dy),
            // scaled by (width, width, height, height) of the read's texture.
            auto size = [](const FastTexture& t) VX_AVX2 __attribute__((always_inline)) {
                return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.baseW)));
            };
            const __m256 d = _mm256_sub_ps(_mm256_shuffle_ps(u[p], v[p], _MM_SHUFFLE(2, 1, 2, 1)),
                                           _mm256_shuffle_ps(u[p], v[p], _MM_SHUFFLE(0, 0, 0, 0)));
            const __m256 scaled =
                _mm256_mul_ps(d, _mm256_permute_ps(_mm256_set_m128(size(tb), size(ta)), _MM_SHUFFLE(1, 1, 0, 0)));
            const __m256 square = _mm256_mul_ps(scaled, scaled);
            const __m256 dw = _mm256_mul_ps(_mm256_sub_ps(_mm256_shuffle_ps(w, w, _MM_SHUFFLE(2, 1, 2, 1)),
                                                          _mm256_shuffle_ps(w, w, 0)),
                                            _mm256_setzero_ps());
            // dw is +-0 or a NaN: its square adds what it adds itself (a sum
            // of squares is never -0, and a NaN squared is that NaN).
            const __m256 squares =
                _mm256_add_ps(_mm256_add_ps(square, _mm256_permute_ps(square, _MM_SHUFFLE(3, 2, 3, 2))), dw);
            // FastRho2 of lx (lane 0) and ly (lane 1).
            const __m256 ly = _mm256_permute_ps(squares, _MM_SHUFFLE(1, 1, 1, 1));
            rho2[p] = _mm256_castps_si256(_mm256_blendv_ps(
                ly, squares, _mm256_or_ps(_mm256_cmp_ps(ly, ly, _CMP_UNORD_Q), _mm256_cmp_ps(squares, ly, _CMP_GT_OQ))));
        };
        // kPair: the level both quads of read p take, as one count of the
        // texture's steps (else false: each is sampled on its own).
        auto pickPair = [&](int p, const FastLevel*& la, const FastLevel*& lb)
                            VX_AVX2 __attribute__((always_inline)) {
            // One texture for both quads: usually both take the count this
            // register's last read took.
            const FastTexture& t = *texture[p];
            uint8_t& hint = q.readHint[half(p, 0).dst];
            bool eight = StepLevelHinted(t, hint, _mm256_cvtsi256_si32(rho2[p]),
                                         _mm_cvtsi128_si32(_mm256_extracti128_si256(rho2[p], 1)), la);
            lb = la;
            if (!eight) {
                uint64_t counts[2];
                eight = StepLevels2(t, t, rho2[p], la, lb, counts);
                if (eight) hint = uint8_t(counts[0]);
            }
            return eight;
        };
        // Read p with its levels picked (`eight`: la and lb, filtered at once).
        auto samplePicked = [&](int p, bool eight, const FastLevel* la, const FastLevel* lb)
                                VX_AVX2 __attribute__((always_inline)) {
            const Step& sa = half(p, 0);
            if (eight) {
                const Step& sb = half(p, 1);
                __m256 c[4];
                FastFilter8Avx2(*texture[p], *la, *lb, u[p], v[p], c);
                if constexpr (kPair) {
                    (void)sb;
                    const __m256 rgba[4] = {c[2], c[1], c[0], c[3]};
                    StorePairRead(sa, q.reg[sa.dst], rgba, base);
                } else {
                    store(sa, _mm256_castps256_ps128(c[0]), _mm256_castps256_ps128(c[1]),
                          _mm256_castps256_ps128(c[2]), _mm256_castps256_ps128(c[3]), 0);
                    store(sb, _mm256_extractf128_ps(c[0], 1), _mm256_extractf128_ps(c[1], 1),
                          _mm256_extractf128_ps(c[2], 1), _mm256_extractf128_ps(c[3], 1), 0);
                }
                return;
            }
            // In the reads' order: a later read's result goes over an earlier one's.
            single(*this, q, sa, Half8(u[p], 0), Half8(v[p], 0), _mm256_cvtsi256_si32(rho2[p]), base);
            if (kPair || 2 * p + 1 < n)
                single(*this, q, half(p, 1), Half8(u[p], 1), Half8(v[p], 1),
                       _mm_cvtsi128_si32(_mm256_extracti128_si256(rho2[p], 1)), kPair ? base + kQuadLanes : 0);
        };
        auto sample = [&](int p) VX_AVX2 __attribute__((always_inline)) {
            const FastLevel *la = nullptr, *lb = nullptr;
            bool eight = false;
            if constexpr (kPair)
                eight = pickPair(p, la, lb);
            else if (2 * p + 1 < n)
                eight = StepLevels2(fast_[half(p, 0).stage], fast_[half(p, 1).stage], rho2[p], la, lb);
            samplePicked(p, eight, la, lb);
        };
        if constexpr (kPair) {
            // One read after another: fewer values live across the filter.
            // A group's reads never read what an earlier one of it writes.
            int p = 0;
#if defined(VX_FAST_AVX512)
            // With AVX-512, two reads whose quads each take one level of
            // textures addressed alike: both filtered at once, sixteen lanes.
            for (; n >= 2 && p + 1 < pairs && FastAvx512(); p += 2) {
                footprint(p);
                footprint(p + 1);
                const FastLevel *la[2], *lb[2];
                const bool eight[2] = {pickPair(p, la[0], lb[0]), pickPair(p + 1, la[1], lb[1])};
                if (eight[0] && eight[1] && la[0] == lb[0] && la[1] == lb[1] &&
                    texture[p]->sideBySide == texture[p + 1]->sideBySide) {
                    const __m256 coord[4] = {u[p], v[p], u[p + 1], v[p + 1]};
                    sixteen(*this, q, half(p, 0), half(p + 1, 0), *texture[p], *la[0], *la[1], coord, base);
                } else {
                    samplePicked(p, eight[0], la[0], lb[0]);
                    samplePicked(p + 1, eight[1], la[1], lb[1]);
                }
            }
#endif
            for (; p < pairs; ++p) {
                footprint(p);
                sample(p);
            }
        } else {
            for (int p = 0; p < pairs; ++p) footprint(p);
            for (int p = 0; p < pairs; ++p) sample(p);
        }
    };
    switch (first->group) {
        case 1: group(std::integral_constant<int, 1>{}); break;
        case 2: group(std::integral_constant<int, 2>{}); break;
        case 3: group(std::integral_constant<int, 3>{}); break;
        default: group(std::integral_constant<int, 4>{}); break;
    }
}

#if defined(VX_FAST_AVX512)

// Each quad's squared footprint (the longer axis's, the eight-lane code's
// operations per lane) of sixteen lanes' coordinates, in its first lane's
// word (as bits); `sizes` the texture's (width, width, height, height) in
// each quad's lanes.
[[gnu::always_inline]] inline VX_AVX512 __m512i Footprints16(__m512 u, __m512 v, __m512 w, __m512 sizes) {
    const __m512 d = _mm512_sub_ps(_mm512_shuffle_ps(u, v, _MM_SHUFFLE(2, 1, 2, 1)),
                                   _mm512_shuffle_ps(u, v, _MM_SHUFFLE(0, 0, 0, 0)));
    const __m512 scaled = Mul16(d, sizes);
    const __m512 square = Mul16(scaled, scaled);
    const __m512 dw = Mul16(_mm512_sub_ps(_mm512_shuffle_ps(w, w, _MM_SHUFFLE(2, 1, 2, 1)), _mm512_shuffle_ps(w, w, 0)),
                            _mm512_setzero_ps());
    const __m512 squares =
        _mm512_add_ps(_mm512_add_ps(square, _mm512_permute_ps(square, _MM_SHUFFLE(3, 2, 3, 2))), dw);
    const __m512 ly = _mm512_permute_ps(squares, _MM_SHUFFLE(1, 1, 1, 1));
    const __mmask16 longer = _mm512_cmp_ps_mask(ly, ly, _CMP_UNORD_Q) | _mm512_cmp_ps_mask(squares, ly, _CMP_GT_OQ);
    return _mm512_castps_si512(_mm512_mask_blend_ps(longer, ly, squares));
}

// StepLevelHinted for four quads' footprints at once (Footprints16's
// bits): whether each surely takes count `hint`, its level then in `l`.
[[gnu::always_inline]] inline VX_AVX512 bool StepLevelHinted16(const FastTexture& t, uint32_t hint, __m512i bits,
                                                               const FastLevel*& l) {
    if (!t.sideBySide) return false;
    const FastSteps& st = t.steps;
    const FastSteps::Eight e = st.eight[hint];
    constexpr __mmask16 kFirsts = 0x1111;
    const __mmask16 above = _mm512_mask_cmpgt_epi32_mask(kFirsts, bits, _mm512_set1_epi32(st.above[hint]));
    if (_mm512_mask_cmplt_epu32_mask(above, bits, _mm512_set1_epi32(int32_t(e.below))) != kFirsts) return false;
    l = reinterpret_cast<const FastLevel*>(reinterpret_cast<const char*>(t.level) + e.at);
    return true;
}

// SampleGroupAvx2<true>'s common case for a group of two reads, in one
// frame: both reads' footprints in one pass of sixteen lanes (the first
// read's quads in lanes 0-7, the second's in 8-15; per lane the eight-lane
// code's operations), both levels the hinted ones and both reads filtered
// at once (its sixteen-lane branch). Anything else (a modified coordinate,
// a level not as hinted, textures addressed apart) goes to
// SampleGroupAvx2<true>, which nothing here has changed.
VX_AVX512 void PixelProgramRunner::SampleTwo16(PixelQuad& q, const Step* first, const QuadReg* const* files) const {
    const Step& sa = first[0];
    const Step& sb = first[1];
    if (!sa.src[0].plain || !sb.src[0].plain) return SampleGroupAvx2<true>(q, first, files);
    auto coord = [&](const Step& s) VX_AVX512 __attribute__((always_inline)) -> const QuadReg& {
        return s.placed ? *reinterpret_cast<const QuadReg*>(reinterpret_cast<const char*>(&q) + s.at[0])
                        : files[s.src[0].file][s.src[0].index];
    };
    const QuadReg& ra = coord(sa);
    const QuadReg& rb = coord(sb);
    auto join = [](const float* a, const float* b) VX_AVX512 __attribute__((always_inline)) {
        return _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_load_ps(a)), _mm256_load_ps(b), 1);
    };
    const __m512 u = join(ra.v[0], rb.v[0]), v = join(ra.v[1], rb.v[1]), w = join(ra.v[2], rb.v[2]);
    const FastTexture &ta = fast_[sa.stage], &tb = fast_[sb.stage];
    // (width, width, height, height) of each read's texture in its lanes.
    auto size = [](const FastTexture& t) VX_AVX512 __attribute__((always_inline)) {
        const __m128 wh = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.baseW)));
        return _mm256_broadcast_ps(&wh);
    };
    const __m512 sizes = _mm512_permute_ps(_mm512_insertf32x8(_mm512_castps256_ps512(size(ta)), size(tb), 1),
                                           _MM_SHUFFLE(1, 1, 0, 0));
    alignas(64) int32_t rho2[16];
    _mm512_store_si512(rho2, Footprints16(u, v, w, sizes));
    const FastLevel *la, *lb;
    if (!StepLevelHinted(ta, q.readHint[sa.dst], rho2[0], rho2[4], la) ||
        !StepLevelHinted(tb, q.readHint[sb.dst], rho2[8], rho2[12], lb) || ta.sideBySide != tb.sideBySide)
        return SampleGroupAvx2<true>(q, first, files);
    __m512 c[4];
    FastFilter16(ta, *la, *lb, u, v, c);
    // Memory order to red, green, blue, alpha; sa's from the low half.
    const __m256 a[4] = {_mm512_castps512_ps256(c[2]), _mm512_castps512_ps256(c[1]), _mm512_castps512_ps256(c[0]),
                         _mm512_castps512_ps256(c[3])};
    const __m256 b[4] = {_mm512_extractf32x8_ps(c[2], 1), _mm512_extractf32x8_ps(c[1], 1),
                         _mm512_extractf32x8_ps(c[0], 1), _mm512_extractf32x8_ps(c[3], 1)};
    StorePairRead(sa, q.reg[sa.dst], a);
    StorePairRead(sb, q.reg[sb.dst], b);
}

// A group of reads of four quads: each read's footprints in one pass of
// sixteen lanes (SampleTwo16's operations per lane) and, where every quad
// of every read surely takes the level its register's last read took, each
// read filtered at once (FastFilter16 at that level in both halves) and
// stored in the reads' order. Else the group as SampleGroupAvx2<true>
// samples each pair of quads: the halves' lanes are apart, and no read of
// a group reads what another writes.
VX_AVX512 void PixelProgramRunner::SampleFour(PixelQuad& q, const Step* first, const QuadReg* const* files) const {
    const int n = first->group;
    __m512 u[4], v[4];
    const FastLevel* level[4];
    bool sure = true;
    for (int g = 0; g < n && sure; ++g) {
        const Step& s = first[g];
        if (!s.src[0].plain) {
            sure = false;
            break;
        }
        const QuadReg& r = s.placed ? *reinterpret_cast<const QuadReg*>(reinterpret_cast<const char*>(&q) + s.at[0])
                                    : files[s.src[0].file][s.src[0].index];
        u[g] = _mm512_load_ps(r.v[0]);
        v[g] = _mm512_load_ps(r.v[1]);
        const __m512 w = _mm512_load_ps(r.v[2]);
        const FastTexture& t = fast_[s.stage];
        const __m128 wh = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&t.baseW)));
        const __m512 sizes = _mm512_permute_ps(_mm512_broadcast_f32x4(wh), _MM_SHUFFLE(1, 1, 0, 0));
        sure = StepLevelHinted16(t, q.readHint[s.dst], Footprints16(u[g], v[g], w, sizes), level[g]);
    }
    if (!sure) {
        SampleGroupAvx2<true, 0>(q, first, files);
        SampleGroupAvx2<true, 2 * kQuadLanes>(q, first, files);
        return;
    }
    for (int g = 0; g < n; ++g) {
        const Step& s = first[g];
        __m512 c[4];
        if (s.asIs && !(s.mask & 0x8)) {
            // Alpha unread (texld r0 whose .w nothing takes): this copy of
            // the filter computes none, and the colour goes in as it is.
            const uint8_t mask = s.mask;
            QuadReg& target = q.reg[s.dst];
            FastFilter16(fast_[s.stage], *level[g], *level[g], u[g], v[g], c);
            // Memory order to red, green, blue.
            const __m512 rgb[3] = {c[2], c[1], c[0]};
            for (int k = 0; k < 3; ++k)
                if (mask & (1u << k)) _mm512_store_ps(target.v[k], rgb[k]);
            continue;
        }
        FastFilter16(fast_[s.stage], *level[g], *level[g], u[g], v[g], c);
        // Memory order to red, green, blue, alpha.
        const __m512 rgba[4] = {c[2], c[1], c[0], c[3]};
        Store(q, s, rgba);
    }
}

#pragma GCC diagnostic pop
#endif

#endif

[[gnu::noinline]] void PixelProgramRunner::GeneralStep(PixelQuad& q, const Step& s, Lanes& d) const {
    QuadReg r;
    if (s.kind == kStepGeneralTexture)
        TextureOp(q, ops_[s.op], r);
    else
        Compute(q, ops_[s.op], r);
    for (int c = 0; c < 4; ++c) d.c[c] = _mm_load_ps(r.v[c]);
}

// One arithmetic step's result from its loaded sources a, b, e (those
// beyond kSources are not read): the one copy of the arithmetic, behind
// both the inline steps and Evaluate.
template <int kKind>
struct PixelProgramRunner::Arith {
    static constexpr int kSources = kKind == kStepMov || kKind == kStepAbs || kKind == kStepRcp || kKind == kStepRsq ||
                                            kKind == kStepNrm
                                        ? 1
                                    : kKind == kStepMad || kKind == kStepLrp || kKind == kStepCmp || kKind == kStepCnd ||
                                            kKind == kStepDp2Add || kKind == kStepClamp
                                        ? 3
                                        : 2;
#define VX_ARITH_OPS ArithOps4
#define VX_ARITH_TARGET
#include "PixelProgramArith.inc"
#undef VX_ARITH_TARGET
#undef VX_ARITH_OPS
#if defined(VX_FAST_AVX2)
#define VX_ARITH_OPS ArithOps8
#define VX_ARITH_TARGET VX_AVX2
#include "PixelProgramArith.inc"
#undef VX_ARITH_TARGET
#undef VX_ARITH_OPS
#endif
#if defined(VX_FAST_AVX512)
#define VX_ARITH_OPS ArithOps16
#define VX_ARITH_TARGET VX_AVX512
#include "PixelProgramArith.inc"
#undef VX_ARITH_TARGET
#undef VX_ARITH_OPS
#endif
};

// X(kind) for every arithmetic step kind.
#define VX_ARITH_STEPS(X) \
    X(kStepMov)           \
    X(kStepAdd)           \
    X(kStepSub)           \
    X(kStepMul)           \
    X(kStepMad)           \
    X(kStepLrp)           \
    X(kStepMin)           \
    X(kStepMax)           \
    X(kStepCmp)           \
    X(kStepCnd)           \
    X(kStepAbs)           \
    X(kStepDp3)           \
    X(kStepDp4)           \
    X(kStepDp2Add)        \
    X(kStepRcp)           \
    X(kStepRsq)           \
    X(kStepNrm)           \
    X(kStepClamp)

[[gnu::always_inline]] inline void PixelProgramRunner::Evaluate(PixelQuad& q, const Step& s,
                                                                const QuadReg* const* files, Lanes& d) const {
    // Only the sources the step reads are loaded (the others may name
    // nothing).
    auto arith = [&](auto kind) __attribute__((always_inline)) {
        constexpr int kKind = decltype(kind)::value;
        constexpr int n = Arith<kKind>::kSources;
        Lanes in[3];
        for (int k = 0; k < n; ++k) in[k] = Load(files, s.src[k]);
        Arith<kKind>::Run(in[0].c, in[n > 1 ? 1 : 0].c, in[n > 2 ? 2 : 0].c, d.c);
    };
#define VX_EVALUATE(K) \
    case K: arith(std::integral_constant<int, K>{}); break;
    switch (s.kind) {
        VX_ARITH_STEPS(VX_EVALUATE)
        default: GeneralStep(q, s, d); break;
    }
#undef VX_EVALUATE
}

// ---- Run -----------------------------------------------------------------------------------------------

// Evaluate and Store, and the pair's second half with it: the number of
// steps done.
[[gnu::noinline]] size_t PixelProgramRunner::SlowStep(PixelQuad& q, const Step* s, const QuadReg* const* files) const {
    Lanes d;
    Evaluate(q, *s, files, d);
    if (s->pairedWithNext) {
        // Both halves of a co-issued pair read the registers as they were.
        Lanes second;
        Evaluate(q, s[1], files, second);
        Store(q, *s, d);
        Store(q, s[1], second);
        return 2;
    }
    Store(q, *s, d);
    return 1;
}

[[gnu::noinline]] void PixelProgramRunner::FillPool(PixelQuad& q) const {
    std::copy(pool_.begin(), pool_.end(), q.pool);
    for (const Step& s : presets_) {
        const QuadReg& from = (s.src[0].file == kFileConstants ? constants_ : folded_.data())[s.src[0].index];
        for (int c = 0; c < 4; ++c)
            if (s.mask & (1u << c)) std::copy_n(from.v[c], kRegLanes, q.reg[s.dst].v[c]);
    }
    q.poolStamp = stamp_;
}

static_assert(PixelQuad::kSlotCount * sizeof(QuadReg) + PixelQuad::kPoolSlots * sizeof(QuadReg) < 65536);

// Direct threading: each step jumps straight to the next one's code, and
// the program ends on kStepEnd, so no step pays a bounds test or a
// switch's range check.
void PixelProgramRunner::RunSteps(PixelQuad* quad, const void* const** labels) const {
#define VX_RUN_OPS ArithOps4
#define VX_RUN_PAIR 0
#define VX_RUN_LAMBDA __attribute__((always_inline))
#include "PixelProgramRun.inc"
#undef VX_RUN_LAMBDA
#undef VX_RUN_PAIR
#undef VX_RUN_OPS
}

#if defined(VX_FAST_AVX2)

// RunSteps on a pair's eight lanes: no step there leaves the inline code
// but the texture reads (pairs_).
VX_AVX2 void PixelProgramRunner::RunSteps8(PixelQuad* quad, const void* const** labels) const {
#define VX_RUN_OPS ArithOps8
#define VX_RUN_PAIR 1
#define VX_RUN_LAMBDA __attribute__((always_inline)) VX_AVX2
#include "PixelProgramRun.inc"
#undef VX_RUN_LAMBDA
#undef VX_RUN_PAIR
#undef VX_RUN_OPS
}

void PixelProgramRunner::RunPair(PixelQuad& q) const {
    RunSteps8(&q);
}

#endif

#if defined(VX_FAST_AVX512)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // a GCC warning alone: clang warns of the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// RunSteps8 on four quads' sixteen lanes.
VX_AVX512 void PixelProgramRunner::RunSteps16(PixelQuad* quad, const void* const** labels) const {
#define VX_RUN_OPS ArithOps16
#define VX_RUN_PAIR 2
#define VX_RUN_LAMBDA __attribute__((always_inline)) VX_AVX512
#include "PixelProgramRun.inc"
#undef VX_RUN_LAMBDA
#undef VX_RUN_PAIR
#undef VX_RUN_OPS
}
#pragma GCC diagnostic pop

void PixelProgramRunner::RunFour(PixelQuad& q) const {
    RunSteps16(&q);
}

#endif

#undef VX_ARITH_STEPS

#else

void PixelProgramRunner::RunSteps(PixelQuad* quad, const void* const** labels) const {
    (void)quad;
    (void)labels;
}

#endif

#if !defined(VX_FAST_AVX2)
// Never called: RunsPairs() is false without AVX2.
void PixelProgramRunner::RunPair(PixelQuad& q) const {
    (void)q;
}
#endif
#if !defined(VX_FAST_AVX512)
// Never called: RunsFours() is false without AVX-512.
void PixelProgramRunner::RunFour(PixelQuad& q) const {
    (void)q;
}
#endif

}  // namespace vxr
