// Runs a decoded pixel program (ps_1_1 to ps_1_3, ps_2_0) on a 2x2 quad of
// pixels at once.
//
// Design: the program was decoded and checked when it was created
// (ShaderCode.h); Prepare turns it, once per draw, into a flat list of
// operations whose operands are resolved to slots of one register file, and
// takes the draw's constants and samplers. Run then steps the four lanes of a
// quad through that list together, every register holding four values per
// component (component-major, lane-minor), so each operation is a short loop
// the compiler can vectorise and a texture read sees its coordinate in all
// four pixels: the level of detail comes from the quad's differences
// (lane 1 - lane 0 across, lane 2 - lane 0 down), exactly as a dependent read
// needs it. Lanes outside the primitive run as helpers for those
// differences; their results are never written. Nothing is parsed or
// allocated per quad.
//
// With fast sampling on, Prepare also compiles the operations into steps
// (PixelProgramSteps.cpp) that Run takes instead: operands pre-classified
// (a plain register read straight, a constant with its swizzle and modifier
// folded in once per draw), every common instruction as SSE2 code on all
// four lanes, texture reads through the fast sampler directly. Anything
// else runs through the general code below, operation by operation, so the
// results are the general code's, bit for bit.
//
// Where every step has a compiled form and the processor has AVX2, two
// quads can also run at once (RunPair): a register's components hold
// sixteen lanes, the first quad in lanes 0-3 and the second in 4-7, each
// operation one AVX2 instruction for both, each texture read's halves
// picking their levels apart. With AVX-512, four quads (RunFour: lanes
// 0-15) take one instruction per operation, and the steps' fixed costs
// are paid once for sixteen lanes. The narrower code uses the first lanes
// of the same layout, so its byte offsets serve all three.
//
// Version 1.x rules: constants read within [-1, 1]; arithmetic results are clamped to
// [-PixelShader1xMaxValue, +PixelShader1xMaxValue] after the result shift
// (to [0, 1] with _sat); texcoord clamps to [0, 1]; co-issued pairs read
// their sources before either writes; the colour is r0. Version 2.0 writes
// oC0 (and oDepth, which then replaces the interpolated depth).
#pragma once

#include <cstdint>
#include <vector>

#include "FastSampler.h"
#include "RasterMath.h"
#include "RasterState.h"
#include "ShaderCode.h"
#include "TextureSampler.h"

namespace vxr {

inline constexpr int kQuadLanes = 4;
// Lanes a register holds: a quad's, a pair of quads' (RunPair) or four
// quads' (RunFour).
inline constexpr int kRegLanes = 4 * kQuadLanes;

// One register of a quad (or of two or four): value[component][lane].
struct alignas(64) QuadReg {
    float v[4][kRegLanes];
};

// The register file of one quad. The rasterizer fills the inputs (colours
// and the texture coordinate slots the runner names) and reads the result.
struct PixelQuad {
    enum Slot : uint8_t {
        kSlotTemp = 0,      // r0..r11
        kSlotColor = 12,    // v0, v1
        kSlotTexture = 14,  // t0..t7
        kSlotOut = 22,      // oC0, oDepth
        kSlotCoord = 24,    // 1.x: the interpolated coordinates behind t0..t3
        kSlotScratch = 28,  // co-issue holds the first result here
        kSlotCount = 30,
    };
    static constexpr int kPoolSlots = 40;
    QuadReg reg[kSlotCount];
    // The compiled steps' constants, copied here once per draw (poolStamp
    // names the compiled program they came from) so that every operand
    // is a fixed offset from the quad; a constant result the program
    // always writes alike goes into its register then too.
    QuadReg pool[kPoolSlots];
    uint64_t poolStamp = 0;
    uint8_t killed = 0;  // bit per lane: texkill threw the pixel away
    // Per result register, the level count its last texture read of a pair
    // took: the next read's proposal (checked, so any value draws alike).
    uint8_t readHint[kSlotCount] = {};
};

class PixelProgramRunner {
public:
    // InvalidCall for a program that is not a pixel program.
    // fastSampling off: every texture read takes the general sampler (the
    // reference the fast one is tested against).
    DrawResult Prepare(const ShaderProgram& program, const PipelineState& state, bool fastSampling = true);
    // Per stage, the coordinate 1.x's tex divides by (projected textures), or -1.
    void SetProjection(const int* divisors);

    // Runs the quad whose colour and TextureSlot() inputs are filled.
    void Run(PixelQuad& q) const {
        if (compiled_)
            RunSteps(&q);
        else
            RunGeneral(q);
    }
    // Whether RunPair may be called: every step compiled inline or a fast
    // texture read, no texkill, AVX2 there.
    bool RunsPairs() const { return pairs_ && FastAvx2(); }
    // Runs the two quads of q (lanes 0-3 and 4-7 of its registers) at once,
    // each with the results Run gives it.
    void RunPair(PixelQuad& q) const;
    // The same for four quads (lanes 0-15), with AVX-512: RunsPairs() and
    // FastAvx512() there.
    bool RunsFours() const { return RunsPairs() && FastAvx512(); }
    void RunFour(PixelQuad& q) const;
    // Components of an input slot (kSlotColor.., TextureSlot()) the program
    // may read (bit per component); the others need not be filled.
    uint8_t InputComponents(uint32_t slot) const { return slot < PixelQuad::kSlotCount ? inputRead_[slot] : 0; }

    // Texture coordinate sets the program reads (bit per set), where set i
    // goes, and how many sets the vertices must carry.
    uint32_t TextureMask() const { return textureMask_; }
    uint32_t TextureSetCount() const;
    uint8_t TextureSlot(uint32_t set) const {
        return uint8_t((ps1_ ? PixelQuad::kSlotCoord : PixelQuad::kSlotTexture) + set);
    }
    bool ReadsSpecular() const { return readsSpecular_; }
    // The program decides the pixel's fate itself: no early depth test.
    bool Kills() const { return kills_; }
    bool WritesDepth() const { return writesDepth_; }
    // The colour: r0 in 1.x, oC0 in 2.0.
    const QuadReg& Color(const PixelQuad& q) const { return q.reg[ps1_ ? PixelQuad::kSlotTemp : PixelQuad::kSlotOut]; }
    const QuadReg& Depth(const PixelQuad& q) const { return q.reg[PixelQuad::kSlotOut + 1]; }

private:
    static constexpr uint8_t kSlotConst = 64;  // c0..c31 from here on, in constants_

    struct Operand {
        uint8_t slot = 0;
        uint8_t swizzle = 0xE4;
        uint8_t modifier = kModNone;
        bool operator==(const Operand&) const = default;
    };
    struct Op {
        uint16_t op = kOpNop;
        uint8_t controls = 0;
        uint8_t mask = 0xF;
        uint8_t dst = 0;
        uint8_t stage = 0;  // texture instructions: the sampler or stage read
        uint8_t sourceCount = 0;
        bool saturate = false;
        bool pairedWithNext = false;  // 1.x co-issue: the next op reads the same inputs
        float scale = 1.0f;
        Operand src[3];
        bool operator==(const Op&) const = default;
    };

    // The compiled form (PixelProgramSteps.cpp).
    enum StepKind : uint16_t {
        kStepNop,
        kStepGeneralArith,    // Compute on the general operation
        kStepGeneralTexture,  // TextureOp on the general operation
        kStepKill,
        kStepTexFast,  // 2.0 texld (or 1.x tex) through the fast sampler
        kStepMov,
        kStepAdd,
        kStepSub,
        kStepMul,
        kStepMad,
        kStepLrp,
        kStepMin,
        kStepMax,
        kStepCmp,
        kStepCnd,
        kStepAbs,
        kStepDp3,
        kStepDp4,
        kStepDp2Add,
        kStepRcp,
        kStepRsq,
        kStepNrm,
        kStepClamp,  // max then min of its result: min(max(a, b), e)
        kStepSlow,  // RunSteps: an arithmetic step with a modified source, or a pair
        kStepEnd,   // RunSteps: the last step, after the program's own
        kStepKinds,
        // RunSteps: the arithmetic kinds again, storing only the components
        // of a mask (nothing shifted or clamped), or through Store, or with
        // swizzled sources (and through Store), or computing and storing
        // only the first one, two or three components from `to` (Step::count);
        // then the plain and the shorter forms once more, storing nothing:
        // only the next step reads the result, from the registers
        // (Step::forward).
        kStepMasked = kStepKinds,
        kStepStored = 2 * kStepKinds,
        kStepSwizzled = 3 * kStepKinds,
        kStepFirst1 = 4 * kStepKinds,
        kStepKept = 7 * kStepKinds,
        kStepKept1 = 8 * kStepKinds,
        kStepRuns = 11 * kStepKinds,
    };
    enum StepFile : uint8_t { kFileQuad, kFileConstants, kFileFolded };
    struct StepSource {
        uint8_t file = kFileQuad;
        uint16_t index = 0;  // register in its file
        uint8_t swizzle = 0xE4;
        uint8_t modifier = kModNone;
        bool plain = true;  // read as it is
    };
    struct Step {
        uint8_t kind = kStepGeneralArith;
        // What RunSteps runs (through go): the kind, or kStepSlow where the
        // inline form (plain sources, no pair) does not fit.
        uint16_t run = kStepGeneralArith;
        uint8_t dst = 0;
        // The components written. Of version 2.0 (no co-issue): only those
        // a later step or the target reads, so a texture read's others
        // need not be produced.
        uint8_t mask = 0xF;
        bool direct = true;  // every component written as computed
        bool clamp = false;
        bool pairedWithNext = false;
        uint8_t stage = 0;
        uint8_t group = 1;  // fast texture reads: this and the next group - 1 share one level-of-detail pass
        uint16_t skip = 0;  // the first of a group: group steps' bytes, to the step after it
        float scale = 1.0f, lo = 0.0f, hi = 0.0f;
        uint32_t op = 0;  // the general operation behind it
        StepSource src[3];
        // Inline steps: byte offsets from the quad of the sources (the
        // constants in its pool) and of the result.
        uint16_t at[3] = {};
        uint16_t to = 0;
        uint16_t component[3][4] = {};  // swizzled sources: the offset of each component read
        // at, to and component hold; of a fast texture read, at[0] alone
        // (its coordinate is a plain register of the quad).
        bool placed = false;
        bool asIs = false;  // stored as computed: no shift, no clamp
        // Placed steps whose mask is a run of 1-3 components: how many, with
        // `to` (and the sources of a step computing component by component)
        // moved to the run's first; else 0.
        uint8_t count = 0;
        // Bit k: source k is the step before's result, every component read
        // of it one that step's inline code computed and stored as is: it
        // is taken from the registers that code left it in, without waiting
        // for the round trip through the quad.
        uint8_t forward = 0;
        // The code of `run` in RunSteps, RunSteps8 and RunSteps16: each
        // step jumps straight to the next one's.
        const void* go[3] = {};
    };
    // Kinds whose every result component comes from the same component
    // of each source alone.
    static constexpr bool ByComponent(int kind) {
        return (kind >= kStepMov && kind <= kStepAbs) || kind == kStepClamp;
    }
    static constexpr bool IsArith(int kind) { return kind >= kStepMov && kind <= kStepClamp; }
    // The components an inline step of `kind` computing `count` reads of
    // source k, counted from where it reads it (bit per component).
    static constexpr uint8_t ReadComponents(int kind, int count, int k) {
        const uint8_t first = uint8_t((1u << count) - 1);
        if (ByComponent(kind)) return first;
        switch (kind) {
            case kStepDp3: return 0x7;
            case kStepDp2Add: return k < 2 ? 0x3 : 0x8;
            case kStepRcp:
            case kStepRsq: return 0x8;
            case kStepNrm: return uint8_t(0x7 | first);
            default: return 0xF;
        }
    }
    struct Lanes;
    template <int kKind>
    struct Arith;
    void Compile();
    void NarrowSteps();
    uint8_t ReadOf(const Step& s, uint32_t slot) const;
    bool MergeIntoCopy(size_t copy);
    void FuseClamps();
    void HoistConstants();
    bool DeadAfter(size_t step, uint32_t slot, uint8_t components) const;
    void ProjectSteps();
    void RouteSteps();
    // With `labels`: only where the walk's code for each value of
    // Step::run lies (Step::go), nothing run.
    void RunSteps(PixelQuad* quad, const void* const** labels = nullptr) const;
#if defined(VX_FAST_AVX2)
    VX_AVX2 void RunSteps8(PixelQuad* quad, const void* const** labels = nullptr) const;
#endif
#if defined(VX_FAST_AVX512)
    VX_AVX512 void RunSteps16(PixelQuad* quad, const void* const** labels = nullptr) const;
#endif
    void FillPool(PixelQuad& q) const;
    void PlaceOperands();
    void RunGeneral(PixelQuad& q) const;
    size_t SlowStep(PixelQuad& q, const Step* s, const QuadReg* const* files) const;
    void Evaluate(PixelQuad& q, const Step& s, const QuadReg* const* files, Lanes& d) const;
    void SampleGroup(PixelQuad& q, const Step* first, const QuadReg* const* files) const;
#if defined(VX_FAST_AVX2)
    // kPair: each read's eight lanes are two quads (from lane kBase: 0, or
    // 8 for four quads' second pair); else its four are one.
    template <bool kPair, int kBase = 0>
    VX_AVX2 void SampleGroupAvx2(PixelQuad& q, const Step* first, const QuadReg* const* files) const;
#endif
#if defined(VX_FAST_AVX512)
    // A pair's group of two reads, with AVX-512 (else SampleGroupAvx2<true>).
    [[gnu::noinline]] VX_AVX512 void SampleTwo16(PixelQuad& q, const Step* first, const QuadReg* const* files) const;
    // A group of reads of four quads (RunSteps16).
    [[gnu::noinline]] VX_AVX512 void SampleFour(PixelQuad& q, const Step* first, const QuadReg* const* files) const;
#endif
    void GroupTextureReads();
    void GeneralStep(PixelQuad& q, const Step& s, Lanes& d) const;
    // `lane`: the first of the four lanes taken (0, or 4 for a pair's second quad).
    void Store(PixelQuad& q, const Step& s, const Lanes& value, int lane = 0) const;
    void Store(PixelQuad& q, const Step& s, const __m128* value) const;
#if defined(VX_FAST_AVX2)
    VX_AVX2 void Store(PixelQuad& q, const Step& s, const __m256* value) const;  // a pair's eight lanes
#endif
#if defined(VX_FAST_AVX512)
    VX_AVX512 void Store(PixelQuad& q, const Step& s, const __m512* value) const;  // four quads' sixteen
#endif
    static Lanes Load(const QuadReg* const* files, const StepSource& o, int lane = 0);
    static Lanes LoadModified(const QuadReg* const* files, const StepSource& o, int lane);

    const QuadReg& Read(const PixelQuad& q, const Operand& o, QuadReg& scratch) const;
    void Write(PixelQuad& q, const Op& op, const QuadReg& value, uint8_t slot) const;
    void Compute(const PixelQuad& q, const Op& op, QuadReg& d) const;
    void TextureOp(PixelQuad& q, const Op& op, QuadReg& d) const;
    void Sample(uint32_t stage, const QuadReg& coord, const float* bias, QuadReg& d) const;

    bool ps1_ = false;
    float max1x_ = 1.0f;
    std::vector<Op> ops_;
    QuadReg constants_[32];
    Sampler samplers_[kMaxSamplers];
    bool hasTexture_[kMaxSamplers] = {};
    FastTexture fast_[kMaxSamplers];
    bool fastTexture_[kMaxSamplers] = {};
    float bumpMatrix_[kMaxStages][4] = {};
    float bumpScale_[kMaxStages] = {}, bumpOffset_[kMaxStages] = {};
    int projectDivisor_[kMaxStages] = {};
    uint32_t tempCount_ = 12;  // temporaries cleared per quad: r0 up to the last one named
    uint32_t textureMask_ = 0;
    std::vector<Step> steps_;
    std::vector<QuadReg> folded_;  // constant sources with their swizzle and modifier applied
    std::vector<QuadReg> pool_;    // what RunSteps copies into a quad's pool
    std::vector<Step> presets_;    // constants written with the pool, not every run (HoistConstants)
    // What the compiled steps (and constants_) were made from; Compile
    // reads nothing else, so a draw preparing the same again keeps them,
    // and the quads keep their pools (stamp_). Most draws run the program
    // the draw before ran, with the same constants and textures.
    struct CompiledFrom {
        std::vector<Op> ops;
        float constants[32][4] = {};  // as read (1.x's held in [-1, 1]); the first constantCount
        uint32_t constantCount = 0;
        float max1x = 1.0f;
        uint32_t tempCount = 0;
        uint32_t fastTextures = 0;  // bit per sampler: fastTexture_
        bool ps1 = false, kills = false, writesDepth = false;
        bool valid = false;  // steps compiled from these
    } from_;
    uint64_t stamp_ = 0;           // this compilation, among all of every runner
    bool compiled_ = false;
    bool pairs_ = false;  // RunPair can run the steps
    uint32_t clearSlots_ = 0;  // bit per slot the steps start at zero
    uint8_t inputRead_[PixelQuad::kSlotCount] = {};
    bool readsSpecular_ = false;
    bool kills_ = false;
    bool writesDepth_ = false;
};

}  // namespace vxr
