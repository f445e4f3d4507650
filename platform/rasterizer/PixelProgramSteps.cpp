// PixelProgramRunner's compiled form: the operations Prepare resolved,
// turned once per draw into steps that run the four lanes of a quad as SSE2
// vectors (one vector per component), or a pair's eight as AVX2 vectors
// where every step has an inline form. Every step computes what the
// general code (PixelProgram.cpp) computes, with the same operations in
// the same order, so the two give the same bits; an operation without a
// step of its own runs through the general code. The arithmetic
// (PixelProgramArith.inc) and the walk (PixelProgramRun.inc) are written
// once for every width. The eight lanes' code is in PixelProgramSteps8.cpp,
// the sixteen lanes' in PixelProgramSteps16.cpp, what they share in
// PixelProgramSteps.h: apart, the three compile side by side.
//
// Index
//   Compile     steps from the operations; constants folded; the input components read; whether pairs run
//   Operands    loading a modified source (the rest in PixelProgramSteps.h)
//   Evaluate    one step's result; texture read groups (SampleGroup; SampleGroupAvx2 in PixelProgramSteps8.cpp)
//   Run         the walk over the steps: the common ones inline, the rest through SlowStep
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "PixelProgramSteps.h"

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

[[gnu::noinline]] void PixelProgramRunner::GeneralStep(PixelQuad& q, const Step& s, Lanes& d) const {
    QuadReg r;
    if (s.kind == kStepGeneralTexture)
        TextureOp(q, ops_[s.op], r);
    else
        Compute(q, ops_[s.op], r);
    for (int c = 0; c < 4; ++c) d.c[c] = _mm_load_ps(r.v[c]);
}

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
