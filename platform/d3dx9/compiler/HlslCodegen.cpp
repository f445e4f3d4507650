// Index
//   1. Limits, uniforms and constants shared by the back ends
//   2. The generator's state: operands, roots, liveness
//   3. Registers of inputs, outputs, uniforms and literal constants
//   4. Operands the profile cannot read where they are
//   5. Order
//   6. Temporary registers
//   7. Text
//   8. Driver
#include "HlslCodegen.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "ShaderTokens.h"

namespace vxd3dx::hlsl {

// ---------------------------------------------------------------------------
// 1. Limits, uniforms and constants shared by the back ends
// ---------------------------------------------------------------------------

RegisterLimits LimitsOf(Profile p) {
    // Each row gives the sizes of the c#, s# and i# files, in that order. A size of 0 means the
    // profile has no such file, and AllocateUniforms throws for a used uniform that asks for one.
    // The default row covers the profiles not named above it.
    switch (p) {
        case Profile::VS11: return {256, 0, 0};
        case Profile::VS20: return {256, 0, 16};
        case Profile::PS20: return {32, 16, 0};
        default: return {8, 4, 0};
    }
}

// Nine significant digits are enough to write a 32-bit float in decimal and read back the same
// value, so a constant survives the trip through the assembly text.
std::string FormatFloat(float f) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", double(f));
    return buf;
}

// Gives registers to the uniforms marked in `used` and leaves `assigned` alone for the rest.
// Uniforms with an explicit register go first, so that automatic placement cannot take a register
// the source asked for. With a one-register uniform fixed at c1, an automatic one of four
// registers goes to c2 to c5, and a later single one still gets c0.
void AllocateUniforms(LoweredProgram& p, const std::vector<char>& used) {
    const RegisterLimits limits = LimitsOf(p.graph.profile());
    const char* profile = ProfileName(p.graph.profile());
    // One register file during allocation. `owner` holds, for each register, the index of the
    // uniform it belongs to, or -1 while it is free; the index lets a clash be reported with both
    // names.
    struct File {
        char name;
        int count;
        std::vector<int> owner;
    };
    File files[3] = {{'c', limits.constants, {}}, {'s', limits.samplers, {}}, {'i', limits.integers, {}}};
    for (File& f : files) f.owner.assign(size_t(f.count), -1);
    auto fileOf = [&](char c) -> File& { return c == 's' ? files[1] : c == 'i' ? files[2] : files[0]; };
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < p.uniforms.size(); ++k) {
            UniformInfo& u = p.uniforms[k];
            // Pass 0 takes uniforms with an explicit register (0 or above), pass 1 takes those
            // with a negative one, so a used uniform is handled in exactly one pass.
            if (!used[k] || (pass == 0) != (u.explicitRegister >= 0)) continue;
            File& f = fileOf(u.file);
            const int need = int(u.registers);
            const std::string fileName(1, u.file);
            if (f.count == 0)
                Throw(u.pos, std::string("\"") + u.name + "\" needs " + fileName + "# registers, which " + profile +
                                 " does not have");
            int at = u.explicitRegister;
            if (pass == 0) {
                // The whole range must fit, not just its first register: 8 registers from c250
                // would reach c257, past the 256 of a vertex profile, and so throw.
                if (at + need > f.count)
                    Throw(u.pos, "register " + fileName + std::to_string(at) + " of \"" + u.name +
                                     "\" is out of range for " + profile + " (" + fileName + "0 to " + fileName +
                                     std::to_string(f.count - 1) + ")");
                for (int r = at; r < at + need; ++r)
                    if (f.owner[size_t(r)] >= 0)
                        Throw(u.pos, "register " + fileName + std::to_string(r) + " is given to both \"" +
                                         p.uniforms[size_t(f.owner[size_t(r)])].name + "\" and \"" + u.name + "\"");
            } else {
                at = -1;
                // First fit: the lowest run of `need` free registers in a row. A large uniform
                // cannot be split over gaps, so this can fail while enough single registers are
                // still free.
                for (int r = 0; r + need <= f.count && at < 0; ++r) {
                    bool free = true;
                    for (int q = r; q < r + need && free; ++q) free = f.owner[size_t(q)] < 0;
                    if (free) at = r;
                }
                if (at < 0)
                    Throw(u.pos, "the uniforms need more " + fileName + "# registers than the " +
                                     std::to_string(f.count) + " of " + profile + " (\"" + u.name + "\")");
            }
            for (int r = at; r < at + need; ++r) f.owner[size_t(r)] = int(k);
            u.assigned = at;
        }
    }
}

namespace {

using namespace vxshader;

// ---------------------------------------------------------------------------
// 2. The generator's state: operands, roots, liveness
// ---------------------------------------------------------------------------

constexpr int kTemps = 12;

// The ps_2_0 source swizzles: identity, the three rotations and the four
// replications (2 bits a component, x lowest).
constexpr uint8_t kPs20Swizzles[] = {0xE4, 0xC9, 0xD2, 0x1B, 0x00, 0x55, 0xAA, 0xFF};

enum class Item : uint8_t { Compute, LoopBegin, LoopEnd, PhiInit, PhiBack, Output };

// Loop numbers in `aux` start at 1, because region 0 stands for code outside loops; g.loops is
// therefore indexed with the number minus one. For an Output item, `aux` is an index into
// mOutputs, not into the program's outputs.
struct SchedItem {
    Item kind;
    int node;  // Compute: the node; PhiInit/PhiBack: the phi; Output: the output's value
    int aux;   // loop; output index
};

// A piece of register that one or more nodes are computed into. A construct and the parts computed
// into their places share a unit, and so do a loop's carried value and the results written
// straight over it. Placement makes the units and says who shares them; Allocate then gives the
// non-output ones a temporary.
struct Unit {
    int width = 1;
    // The live range in half steps, two to a schedule item, as Allocate counts them. An end of -1
    // marks a unit that nothing has touched.
    int start = 0, end = -1;
    // An output unit is written directly as an output register. It never gets an r#, and
    // RegisterOf refuses to read it; `outIndex` is the index into the program's outputs that names
    // the register.
    bool output = false;
    int outIndex = -1;
    // Maps the unit's components to those of the physical register. A scalar unit packed into r2.w
    // has comp[0] = 3; wider temporaries start at x.
    uint8_t comp[4] = {0, 1, 2, 3};
    int reg = -1;
};

// The node holds the written components packed together, so its width equals the number of bits in
// `mask`. With mask 5 (x and z), the node has two components: component 0 goes to x and component
// 1 to z.
struct OutputRoot {
    int varying;
    int node;
    uint8_t mask;
};

// A source operand as the instruction reads it: a register name, the
// physical component of each of its logical components, negation.
struct Source {
    std::string reg;
    uint8_t map[4] = {0, 1, 2, 3};
    int width = 1;
    bool neg = false;
    int base = kNoNode;
};

// Turns the lowered graph into assembly text in the order Run sets: find the output roots, mark
// what they need, fix the registers of inputs, outputs, uniforms and constants, insert copies for
// operands the profile cannot read, order the instructions, assign temporaries, then print. Later
// steps rely on the tables of earlier ones. The state is never reset as a whole, so one Generator
// serves one Run.
class Generator {
public:
    explicit Generator(LoweredProgram& p) : P(p), g(p.graph), mProfile(g.profile()) {}
    void Run(std::string& out, CodeStats& stats);

private:
    LoweredProgram& P;
    Graph& g;
    Profile mProfile;
    bool Vertex() const { return !IsPixel(mProfile); }

    // Operands, with the copies section 4 put in place of some.
    std::unordered_map<int64_t, int> mOverride;
    int ArgCount(int n) const;
    // The operand after any replacement made by FixOperands. The graph node itself is not changed,
    // so code that needs the replacement must ask here rather than read `arg`. The key packs node
    // and operand index as n * 8 + k, which cannot collide because k stays below 4.
    int Arg(int n, int k) const {
        auto f = mOverride.find(int64_t(n) * 8 + k);
        return f != mOverride.end() ? f->second : g[n].arg[k];
    }
    // Strips negations and swizzles to reach the node that owns a register. Uses, readers and live
    // ranges are all counted on this node, so -v.xy and v.zw both count as reads of v.
    int Base(int n) const {
        while (g[n].op == Op::Neg || g[n].op == Op::Swizzle) n = g[n].arg[0];
        return n;
    }
    // These nodes need no instruction of their own: they are read as a register, perhaps with a
    // swizzle or sign. A Phi belongs here because its register is filled by the PhiInit and
    // PhiBack items instead of a computation.
    bool IsOperandForm(int n) const {
        const Op op = g[n].op;
        return op == Op::Const || op == Op::Input || op == Op::Uniform || op == Op::UniformRel || op == Op::Phi ||
               op == Op::Swizzle || op == Op::Neg;
    }
    // A producer folded into a saturate does not count as an instruction, since the saturate
    // prints it. For other than operand forms this indexes mFused, so Grow must have run after the
    // node was added.
    bool IsInstruction(int n) const { return !IsOperandForm(n) && mFused[size_t(n)] < 0; }
    // The nodes an instruction reads: its operands, or for a saturate
    // folded into its producer the producer's.
    void Reads(int n, std::vector<int>& out) const;

    std::vector<OutputRoot> mOutputs;
    std::vector<char> mLive;
    std::vector<int> mUses;   // instructions and roots reading a base node
    std::vector<int> mFused;  // producer -> the saturate it is folded into
    void Grow();
    void FindRoots();
    void MarkLive();
    // A phi's `aux` packs its loop number, counted from 1, and its position in that loop's lists
    // as loop * 4096 + index. An `aux` of 8195 gives loop 2 and index 3.
    void PhiOf(int phi, int& loop, int& index) const {
        loop = g[phi].aux / 4096;
        index = g[phi].aux % 4096;
    }

    // Registers.
    std::vector<int> mInputReg;  // by input slot
    std::vector<std::string> mOutputReg;
    void MapVaryings();
    void AllocateUniformRegisters();
    std::vector<int> mLoopRegister;  // the i# of each loop
    std::vector<char> mLoopEmitted;
    // One pooled constant register while it is being filled. Values are only ever appended at
    // `used`, so component maps handed out earlier stay right as more values move in.
    struct ConstReg {
        float v[4];
        int used = 0;
        bool exact = false;  // a vector laid out from x
    };
    std::vector<ConstReg> mConsts;
    // For each constant node, its register and where each of its components sits in it. The
    // register is an index into mConsts, not a c# number; mConstRegs turns it into one once the
    // whole pool is known.
    std::unordered_map<int, std::pair<int, std::array<uint8_t, 4>>> mConstAt;
    std::vector<int> mConstRegs;  // def register number of each pooled register
    int mSinCosConst[2] = {kNoNode, kNoNode};
    void PoolConstants();
    void PlaceConstants(const std::vector<int>& group);
    int ConstRegister(int n) const { return mConstAt.at(n).first; }
    std::string RegisterOf(int base) const;

    // Operand fixing.
    void FixOperands();
    bool SwizzleLegal(int operand, int positions, bool replicate) const;
    void Override(int n, int k, int with) { mOverride[int64_t(n) * 8 + k] = with; }

    // Order.
    std::vector<SchedItem> mSched;
    std::vector<char> mVisited;
    std::vector<int> mNeed;  // temporaries an operand's computation needs, roughly
    // Indexed by loop number from 1: 0 not yet ordered, 1 being ordered, 2 done. Meeting a 1 again
    // means the loop needs its own result before it starts.
    std::vector<int> mLoopState;
    void Schedule();
    void Visit(int n, std::vector<SchedItem>* body, int loop);
    void VisitLoop(int loop);

    // Temporaries.
    std::vector<Unit> mUnits;
    // Per node: the unit it is computed into (-1 for none), the first component it takes within
    // that unit, and the index of the schedule item that writes it.
    std::vector<int> mUnitOf, mOffset, mPos;
    void Placement();
    bool CanPlace(int part, bool intoOutput, int offset) const;
    void Allocate();
    int mTempsUsed = 0;

    // Text.
    std::string mText;
    int mArith = 0, mTexture = 0;
    int mA0 = kNoNode;  // the index a0.x holds
    Source Resolve(int operand) const;
    std::string Dest(int n, uint8_t* comps, int& count) const;
    std::string Swizzle(const Source& s, const uint8_t* dest, int count, bool positional) const;
    std::string SourceText(const Source& s, const std::string& swizzle) const;
    void EmitLoadA0(int operand);
    void EmitCompute(int n);
    void EmitGather(const std::string& op, const std::string& destReg, const uint8_t* destComps,
                    const std::vector<std::pair<int, int>>& parts);
    void EmitOutput(const SchedItem& item);
    void Line(const std::string& op, const std::string& rest, int slots);
    int Slots(Op op) const;
    std::string Header();
};

// A construct names one operand for each component, up to four; other operations have at most
// three, and the first negative `arg` ends their list.
int Generator::ArgCount(int n) const {
    const Node& x = g[n];
    if (x.op == Op::Construct) return x.width;
    int k = 0;
    while (k < 3 && x.arg[k] >= 0) ++k;
    return k;
}

// For a folded saturate this steps over the producer and reports the producer's operands, so that
// scheduling and live ranges see the single instruction that will be printed. The size test lets
// it be asked about a producer for which mFused has no entry yet.
void Generator::Reads(int n, std::vector<int>& out) const {
    out.clear();
    const Node& x = g[n];
    if (x.op == Op::Sat && mFused.size() > size_t(x.arg[0]) && mFused[size_t(x.arg[0])] == n) {
        const int p = x.arg[0];
        for (int k = 0; k < ArgCount(p); ++k) out.push_back(Arg(p, k));
        return;
    }
    for (int k = 0; k < ArgCount(n); ++k) out.push_back(Arg(n, k));
}

// Must follow any step that may add graph nodes, since these tables are indexed by node. Existing
// entries keep their values; new nodes start dead, unused and unfused until MarkLive or the caller
// says otherwise.
void Generator::Grow() {
    const size_t n = size_t(g.Count());
    mLive.resize(n, 0);
    mUses.resize(n, 0);
    mFused.resize(n, -1);
}

// Makes one root node for each written output by gathering its components into a construct. An
// output that is never written gets no root, so nothing is computed or checked for it later.
void Generator::FindRoots() {
    for (size_t k = 0; k < P.outputs.size(); ++k) {
        Varying& o = P.outputs[k];
        if (!o.written) continue;
        std::vector<Component> parts;
        uint8_t mask = o.written;
        if (mProfile == Profile::PS20 && o.name == "COLOR") {
            // oC# is written whole; what the program left out is 0 (alpha 1).
            for (int c = 0; c < o.width; ++c)
                parts.push_back(o.value[size_t(c)].node != kNoNode ? o.value[size_t(c)]
                                                                   : Component{g.Scalar(c == 3 ? 1.0f : 0.0f), 0});
            // A color declared with fewer than four components is filled up here. A float3 color
            // becomes its three values followed by 1, which makes the mask 15.
            for (int c = o.width; c < 4; ++c) parts.push_back({g.Scalar(c == 3 ? 1.0f : 0.0f), 0});
            mask = 0xF;
        } else {
            for (int c = 0; c < o.width; ++c)
                if (o.written & (1u << c)) parts.push_back(o.value[size_t(c)]);
        }
        mOutputs.push_back({int(k), g.Construct(parts), mask});
    }
}

// Walks back from the outputs and the kills, marks what they need and counts the readers of each
// base node. The counts start from zero on each call, so it can run again after FixOperands has
// changed operands. A count of 1 is what later allows a result to be folded into a saturate or
// computed straight into its reader's register.
void Generator::MarkLive() {
    Grow();
    std::fill(mLive.begin(), mLive.end(), 0);
    std::fill(mUses.begin(), mUses.end(), 0);
    std::vector<int> stack;
    auto use = [&](int n) {
        mUses[size_t(Base(n))]++;
        stack.push_back(n);
    };
    for (const OutputRoot& o : mOutputs) use(o.node);
    for (int k : g.kills) stack.push_back(k);
    std::vector<int> reads;
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        // A node's operands are counted on its first visit only, so a shared node does not add its
        // own reads once per reader.
        if (mLive[size_t(n)]) continue;
        mLive[size_t(n)] = 1;
        const Node& x = g[n];
        if (x.op == Op::Phi) {
            int loop, index;
            PhiOf(n, loop, index);
            const LoopInfo& l = g.loops[size_t(loop - 1)];
            // The start value and the value at the end of a pass are both needed when the carried
            // value is. The walk stays finite although the back value usually depends on the phi,
            // because the phi is already marked.
            use(l.inits[size_t(index)]);
            use(l.backs[size_t(index)]);
            continue;
        }
        if (x.op == Op::Swizzle || x.op == Op::Neg) {
            stack.push_back(x.arg[0]);
            continue;
        }
        if (x.op == Op::UniformRel) {
            if (x.arg[0] >= 0) use(x.arg[0]);
            continue;
        }
        if (IsOperandForm(n)) continue;
        Reads(n, reads);
        if (x.op == Op::Construct) {  // a part is one use however many components it gives
            // For a construct of (v.x, v.y, v.z, 1) the reads v, v, v, one shrink to v, one. That
            // leaves v with a count of 1, so it can still be computed into its place in the
            // construct.
            std::sort(reads.begin(), reads.end());
            reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
        }
        for (int r : reads) use(r);
        if (mFused[size_t(n)] >= 0) continue;
    }
    // Producers folded into a saturate are read through it.
    for (size_t n = 0; n < mFused.size(); ++n)
        if (mFused[n] >= 0 && mLive[size_t(mFused[n])]) mLive[n] = 1;
}

// ---------------------------------------------------------------------------
// 3. Registers of inputs, outputs, uniforms and literal constants
// ---------------------------------------------------------------------------

struct UsageName {
    const char* name;
    uint32_t usage;
};
const UsageName kUsages[] = {{"POSITION", UsagePosition}, {"BLENDWEIGHT", UsageBlendWeight},
                             {"BLENDINDICES", UsageBlendIndices}, {"NORMAL", UsageNormal},
                             {"PSIZE", UsagePSize},         {"TEXCOORD", UsageTexCoord},
                             {"TANGENT", UsageTangent},     {"BINORMAL", UsageBinormal},
                             {"TESSFACTOR", UsageTessFactor}, {"POSITIONT", UsagePositionT},
                             {"COLOR", UsageColor},         {"FOG", UsageFog},
                             {"DEPTH", UsageDepth},         {"SAMPLE", UsageSample}};

// Checks semantics against the profile and names the registers. Vertex inputs are numbered v0, v1
// and so on in the order of the live ones, and the declarations written by Header tie them to
// their semantics. Pixel inputs keep the number of their semantic; COLOR0 and TEXCOORD0 may both
// be 0 because they live in different files, v# and t#.
void Generator::MapVaryings() {
    const char* profile = ProfileName(mProfile);
    mInputReg.assign(P.inputs.size(), -1);
    int nextV = 0;
    for (size_t k = 0; k < P.inputs.size(); ++k) {
        const Varying& in = P.inputs[k];
        // An input the program declares but does not need keeps -1. It takes no register, gets no
        // dcl line, and its semantic is not checked.
        if (!mLive[size_t(in.node)]) continue;
        if (Vertex()) {
            bool known = false;
            for (const UsageName& u : kUsages) known = known || in.name == u.name;
            if (!known || in.index > 15)
                Throw(in.pos, "\"" + in.semantic + "\" is not a vertex input semantic");
            if (nextV >= 16) Throw(in.pos, "the program reads more than 16 vertex inputs");
            mInputReg[k] = nextV++;
        } else if (in.name == "COLOR" && in.index < 2) {
            mInputReg[k] = int(in.index);
        } else if (in.name == "TEXCOORD" && in.index < 8) {
            mInputReg[k] = int(in.index);
        } else {
            Throw(in.pos, "\"" + in.semantic + "\" is not a pixel shader input in " + profile +
                              " (COLOR0-1 and TEXCOORD0-7 are)");
        }
    }
    mOutputReg.assign(P.outputs.size(), "");
    bool position = false;
    for (const OutputRoot& r : mOutputs) {
        const Varying& o = P.outputs[size_t(r.varying)];
        std::string reg;
        if (Vertex()) {
            if (o.name == "POSITION" && o.index == 0) reg = "oPos", position = true;
            else if (o.name == "COLOR" && o.index < 2) reg = "oD" + std::to_string(o.index);
            else if (o.name == "TEXCOORD" && o.index < 8) reg = "oT" + std::to_string(o.index);
            else if (o.name == "FOG" && o.index == 0) reg = "oFog";
            else if (o.name == "PSIZE" && o.index == 0) reg = "oPts";
            else
                Throw(o.pos, "\"" + o.semantic + "\" is not a vertex shader output in " + profile +
                                 " (POSITION, COLOR0-1, TEXCOORD0-7, FOG and PSIZE are)");
            // oFog and oPts are single values, so a wider output is refused here rather than cut
            // down.
            if ((reg == "oFog" || reg == "oPts") && o.width != 1)
                Throw(o.pos, "\"" + o.semantic + "\" is a scalar output");
        } else {
            if (o.name == "COLOR" && o.index < 4) reg = "oC" + std::to_string(o.index);
            else if (o.name == "DEPTH" && o.index == 0) reg = "oDepth";
            else
                Throw(o.pos, "\"" + o.semantic + "\" is not a pixel shader output in " + profile +
                                 " (COLOR0-3 and DEPTH are)");
        }
        mOutputReg[size_t(r.varying)] = reg;
    }
    if (Vertex() && !position) {
        Throw(P.entryPos, "a vertex shader must write POSITION");
    }
    if (!Vertex() && mOutputs.empty()) Throw(P.entryPos, "a pixel shader must write COLOR0");
}

// Finds which uniforms live code reads, has AllocateUniforms place them, then gives integer
// registers to the loops. It needs mLive and must come before PoolConstants, which uses the
// constant registers the uniforms leave over.
void Generator::AllocateUniformRegisters() {
    std::vector<char> used(P.uniforms.size(), 0);
    for (int n = 0; n < g.Count(); ++n) {
        if (!mLive[size_t(n)]) continue;
        const Node& x = g[n];
        // For these three operations `aux` is an index into the uniform list; for a texture read
        // it names the sampler.
        if (x.op == Op::Uniform || x.op == Op::UniformRel || x.op == Op::Tex) used[size_t(x.aux)] = 1;
    }
    for (const LoopInfo& l : g.loops)
        for (int phi : l.phis)
            if (mLive[size_t(phi)] && l.intRegister >= 0) used[size_t(l.intRegister)] = 1;
    AllocateUniforms(P, used);
    // Loops of a known count: defi registers after the uniforms' integer
    // registers.
    const int integers = LimitsOf(mProfile).integers;
    // Marks the integer registers held by uniforms, so a loop's own count does not land on one.
    // With a uniform in i0, the first loop of known count gets i1 and the next gets i2.
    std::vector<char> taken(size_t(integers), 0);
    for (const UniformInfo& u : P.uniforms)
        if (u.file == 'i' && u.assigned >= 0 && u.assigned < integers) taken[size_t(u.assigned)] = 1;
    mLoopRegister.assign(g.loops.size(), -1);
    mLoopEmitted.assign(g.loops.size(), 0);
    for (size_t k = 0; k < g.loops.size(); ++k) {
        const LoopInfo& l = g.loops[k];
        // Here intRegister is an index into the uniforms, not a register number: the loop's count
        // comes from a uniform and its register was settled above.
        if (l.intRegister >= 0) {
            mLoopRegister[k] = P.uniforms[size_t(l.intRegister)].assigned;
            continue;
        }
        // Loops of known count each take a register of their own, even where two counts are equal.
        // With no integer registers in the profile, the first such loop leaves this search empty
        // and throws.
        for (int r = 0; r < integers && mLoopRegister[k] < 0; ++r)
            if (!taken[size_t(r)]) mLoopRegister[k] = r, taken[size_t(r)] = 1;
        if (mLoopRegister[k] < 0)
            Throw(P.entryPos, std::string("the loops need more than the ") + std::to_string(integers) +
                                  " integer registers of " + ProfileName(mProfile));
    }
}

// Literal constants go into def registers after the uniforms'. In vertex
// programs a constant is a set of values read through a swizzle, so the
// values an instruction reads together share a register where they fit
// (one constant register a vertex instruction); in ps_2_0 a vector is laid
// out from x (its swizzles are few) and single values fill free components.
void Generator::PlaceConstants(const std::vector<int>& group) {
    // Collects the distinct values of a constant, so a repeated one takes a single component: (1,
    // 0, 1) adds just 1 and 0.
    auto valuesOf = [&](int n, std::vector<float>& vals) {
        const Node& c = g[n];
        for (int k = 0; k < c.width; ++k)
            if (std::find(vals.begin(), vals.end(), c.value[k]) == vals.end()) vals.push_back(c.value[k]);
    };
    // Records where each component of the constant ended up. The constant (1, 0, 1) in a register
    // holding 0, 1 gets the map 1, 0, 1. All its values must be in the register already, because
    // one that is not found would silently map to x.
    auto mapInto = [&](int n, int r) {
        std::array<uint8_t, 4> map{};
        const Node& c = g[n];
        for (int k = 0; k < c.width; ++k)
            for (int q = 0; q < mConsts[size_t(r)].used; ++q)
                if (mConsts[size_t(r)].v[q] == c.value[k]) {
                    map[size_t(k)] = uint8_t(q);
                    break;
                }
        mConstAt[n] = {r, map};
    };
    // True for a scalar or a vector with all components equal. Such a constant is read through a
    // replicated component, a swizzle ps_2_0 has for all four, so its value may sit anywhere in a
    // register.
    auto splat = [&](int n) {
        const Node& c = g[n];
        for (int k = 1; k < c.width; ++k)
            if (c.value[k] != c.value[0]) return false;
        return true;
    };
    // Exact vectors (ps_2_0) first, each in a register of its own layout.
    std::vector<int> loose;
    for (int n : group) {
        if (mConstAt.count(n)) continue;
        // The two sincos constants are exact in every profile, because the instruction takes whole
        // registers and expects its values in a fixed order.
        const bool exact = (!Vertex() && !splat(n)) || n == mSinCosConst[0] || n == mSinCosConst[1];
        if (!exact) {
            loose.push_back(n);
            continue;
        }
        const Node& c = g[n];
        int found = -1;
        for (size_t r = 0; r < mConsts.size() && found < 0; ++r) {
            // A register laid out for a longer vector also serves a shorter one that matches its
            // start: (1, 2) can be read from (1, 2, 3, 4) with the identity map.
            if (!mConsts[r].exact || mConsts[r].used < c.width) continue;
            bool same = true;
            for (int k = 0; k < c.width; ++k) same = same && mConsts[r].v[k] == c.value[k];
            if (same) found = int(r);
        }
        if (found < 0) {
            ConstReg reg{};
            for (int k = 0; k < c.width; ++k) reg.v[k] = c.value[k];
            reg.used = c.width;
            reg.exact = true;
            mConsts.push_back(reg);
            found = int(mConsts.size() - 1);
        }
        std::array<uint8_t, 4> map = {0, 1, 2, 3};
        mConstAt[n] = {found, map};
    }
    if (loose.empty()) return;
    // The values of the group's other constants, together where they fit.
    std::vector<float> vals;
    for (int n : loose) valuesOf(n, vals);
    // Puts a set of values in the register that already holds most of them, among those with room
    // for the rest. With 0 and 1 in a register and 1, 2, 3 wanted, one value is shared and 2 + 3 -
    // 1 = 4 components are needed, so the register is filled up exactly. On a tie the first
    // register wins.
    auto place = [&](const std::vector<int>& nodes, const std::vector<float>& want) {
        int best = -1, bestShared = -1;
        for (size_t r = 0; r < mConsts.size(); ++r) {
            const ConstReg& c = mConsts[r];
            int shared = 0;
            for (float v : want)
                for (int q = 0; q < c.used; ++q)
                    if (c.v[q] == v) {
                        ++shared;
                        break;
                    }
            if (c.used + int(want.size()) - shared > 4) continue;
            if (shared > bestShared) {
                best = int(r);
                bestShared = shared;
            }
        }
        // No register has room, so a new one is opened. It is sure to be enough, because a call
        // never asks for more than four different values.
        if (best < 0) {
            mConsts.push_back(ConstReg{});
            best = int(mConsts.size() - 1);
        }
        ConstReg& c = mConsts[size_t(best)];
        for (float v : want) {
            bool have = false;
            for (int q = 0; q < c.used; ++q) have = have || c.v[q] == v;
            if (!have) c.v[c.used++] = v;
        }
        for (int n : nodes) mapInto(n, best);
    };
    // Up to four values go together, so the instruction reads one register. Otherwise the
    // constants are placed one by one, and FixOperands later copies those that exceed the read
    // limit.
    if (vals.size() <= 4) {
        place(loose, vals);
        return;
    }
    for (int n : loose) {
        std::vector<float> v;
        valuesOf(n, v);
        place({n}, v);
    }
}

// Visits live instructions in node order and places the constants each one reads as a group. After
// them come constants that go directly to an output or in and out of a loop, which no instruction
// reads. Register numbers are chosen last, when the size of the pool is known.
void Generator::PoolConstants() {
    std::vector<int> reads;
    for (int n = 0; n < g.Count(); ++n) {
        if (!mLive[size_t(n)] || IsOperandForm(n)) continue;
        Reads(n, reads);
        std::vector<int> group;
        for (int r : reads) {
            const int b = Base(r);
            if (g.IsConst(b)) group.push_back(b);
        }
        // In these profiles sincos reads two extra constant registers with fixed series
        // coefficients. They are not operands of the graph node, so they are added to the group by
        // hand, and EmitCompute names them when it prints the instruction.
        if (g[n].op == Op::SinCos && (mProfile == Profile::VS20 || mProfile == Profile::PS20)) {
            const float k1[4] = {-1.5500992e-006f, -2.1701389e-005f, 0.0026041667f, 0.00026041668f};
            const float k2[4] = {-0.020833334f, -0.125f, 1.0f, 0.5f};
            mSinCosConst[0] = g.Const(k1, 4);
            mSinCosConst[1] = g.Const(k2, 4);
            // The two constants may be new nodes, so the tables are extended before the loop goes
            // on. As operand forms they are passed over when the loop reaches them.
            Grow();
            group.push_back(mSinCosConst[0]);
            group.push_back(mSinCosConst[1]);
        }
        if (!group.empty()) PlaceConstants(group);
    }
    for (const OutputRoot& o : mOutputs) {
        const int b = Base(o.node);
        if (g.IsConst(b)) PlaceConstants({b});
    }
    for (const LoopInfo& l : g.loops)
        for (size_t k = 0; k < l.phis.size(); ++k) {
            if (!mLive[size_t(l.phis[k])]) continue;
            for (int v : {l.inits[k], l.backs[k]}) {
                const int b = Base(v);
                if (g.IsConst(b)) PlaceConstants({b});
            }
        }
    // The def registers: the lowest the uniforms leave free.
    const RegisterLimits limits = LimitsOf(mProfile);
    // Marks the registers of the uniforms so that the pool fills the gaps. With uniforms in c0 to
    // c3 and c5, the first two pooled registers become c4 and c6.
    std::vector<char> taken(size_t(limits.constants), 0);
    for (const UniformInfo& u : P.uniforms)
        if (u.file == 'c' && u.assigned >= 0)
            for (uint32_t r = 0; r < u.registers; ++r) taken[size_t(u.assigned) + r] = 1;
    std::vector<int> regs;
    for (int r = 0; r < limits.constants && regs.size() < mConsts.size(); ++r)
        if (!taken[size_t(r)]) regs.push_back(r);
    if (regs.size() < mConsts.size())
        Throw(P.entryPos, "the uniforms and the program's constants need more than the " + std::to_string(limits.constants) +
                     " constant registers of " + ProfileName(mProfile));
    mConstRegs = regs;
}

// ---------------------------------------------------------------------------
// 4. Operands the profile cannot read where they are
// ---------------------------------------------------------------------------

// Whether ps_2_0 can read the operand with the positions it needs: the
// first `positions` components in place (replicate: one component).
bool Generator::SwizzleLegal(int operand, int positions, bool replicate) const {
    // Vertex programs can read any swizzle, and a replicated single component exists in ps_2_0 for
    // all four letters, so just the remaining ps_2_0 reads need the search below.
    if (mProfile != Profile::PS20 || replicate) return true;
    // Follows nested swizzles from the outside in, so logical[i] ends as the component of the base
    // node that position i reads. For (v.zyx).xx the outer step gives 0, 0 and the inner one 2, 2.
    uint8_t logical[4] = {0, 1, 2, 3};
    int n = operand;
    while (g[n].op == Op::Neg || g[n].op == Op::Swizzle) {
        if (g[n].op == Op::Swizzle)
            for (int i = 0; i < positions; ++i) logical[i] = g[n].comp[logical[i]];
        n = g[n].arg[0];
    }
    // A scalar is read by repeating its one component, which is a legal swizzle wherever it is
    // stored.
    if (g[n].width == 1) return true;
    uint8_t phys[4];
    for (int i = 0; i < positions; ++i) {
        phys[i] = logical[i];
        // A pooled constant need not start at x, so the test must use the component the value
        // really sits in. Other bases are judged as if they start at x.
        if (g.IsConst(n)) phys[i] = mConstAt.at(n).second[logical[i]];
    }
    // Positions past the needed ones may hold anything. Reading y, z in the first two positions
    // matches 0xC9 (yzxw), while y, x matches none of the eight and calls for a copy.
    for (uint8_t sw : kPs20Swizzles) {
        bool ok = true;
        for (int i = 0; i < positions && ok; ++i) ok = ((sw >> (2 * i)) & 3) == phys[i];
        if (ok) return true;
    }
    return false;
}

// Rewrites operands the instruction set cannot read, by adding copies to temporaries and recording
// them as overrides. It needs the constant maps and uniform registers, so it follows
// PoolConstants. The node count is taken before anything is added, so the copies themselves are
// not examined. MarkLive must run again afterwards, because the new nodes are still dead and the
// use counts are out of date.
void Generator::FixOperands() {
    const int count = g.Count();
    // Puts the operand's negations and swizzles back on a new base, innermost first, so the copy
    // is read exactly as the original was.
    auto rewrap = [&](int operand, int newBase) {
        std::vector<int> chain;
        for (int n = operand; g[n].op == Op::Neg || g[n].op == Op::Swizzle; n = g[n].arg[0]) chain.push_back(n);
        int r = newBase;
        for (size_t k = chain.size(); k-- > 0;) {
            const Node& c = g[chain[k]];
            r = c.op == Op::Neg ? g.Neg(r) : g.Swizzle(r, c.comp, c.width);
        }
        return r;
    };
    // A copy of the register an operand reads, shared by every reader.
    auto copyOf = [&](int operand) {
        const int base = Base(operand);
        // For a constant the whole pooled register is copied, so that other constants in the same
        // register can be read from one copy. The new constant node is entered in mConstAt by hand
        // because pooling is over. Its padding zeros agree with Header, which writes 0 for unused
        // components. The old map becomes the swizzle that picks the values from the copy.
        if (g.IsConst(base)) {
            const auto& [reg, map] = mConstAt.at(base);
            float v[4] = {0, 0, 0, 0};
            for (int q = 0; q < mConsts[size_t(reg)].used; ++q) v[q] = mConsts[size_t(reg)].v[q];
            const int whole = g.Const(v, 4);
            mConstAt[whole] = {reg, {0, 1, 2, 3}};
            const int copy = g.Copy(whole);
            uint8_t comps[4];
            for (int k = 0; k < g[base].width; ++k) comps[k] = map[size_t(k)];
            return rewrap(operand, g.Swizzle(copy, comps, g[base].width));
        }
        return rewrap(operand, g.Copy(base));
    };
    struct Limit {
        char file;
        int count;
    };
    const std::vector<Limit> limits =
        Vertex() ? std::vector<Limit>{{'c', 1}, {'v', 1}} : std::vector<Limit>{{'c', 2}, {'v', 1}, {'t', 1}};
    // Gives reads of the same physical register the same key, so they count once against the
    // limit. Two constants in one pooled register share a key; uniform registers are moved up by
    // 100000 and relative reads by 200000 to keep the three kinds apart. A uniform at c4 read with
    // `aux2` of 2 gets 100006.
    auto keyOf = [&](int base, char& file) -> int {
        const Node& b = g[base];
        switch (b.op) {
            case Op::Const: file = 'c'; return mConstAt.at(base).first;
            case Op::Uniform: file = 'c'; return 100000 + P.uniforms[size_t(b.aux)].assigned + b.aux2;
            case Op::UniformRel: file = 'c'; return 200000 + base;
            case Op::Input:
                file = Vertex() ? 'v' : (P.inputs[size_t(b.aux)].name == "COLOR" ? 'v' : 't');
                return mInputReg[size_t(b.aux)];
            default: file = 'r'; return base;
        }
    };
    for (int n = 0; n < count; ++n) {
        if (!mLive[size_t(n)] || IsOperandForm(n)) continue;
        // Held by value, so it stays valid while the code below adds nodes to the graph.
        const Node x = g[n];
        // Copies and constructs are printed by EmitGather, which writes a separate mov for each
        // source register, so the limits on one instruction do not touch them.
        if (x.op == Op::Mov || x.op == Op::Construct) continue;
        const int args = ArgCount(n);
        // Texture coordinates: r# or t#, components in place.
        if (x.op == Op::Tex) {
            // EmitCompute prints a texture coordinate as a bare register name, with no swizzle or
            // sign. The coordinate must therefore sit in a temporary or a texture coordinate
            // input, unnegated and from x on. A coordinate read as uv.yx gives 1, 0 here and is
            // copied first.
            const int c = Arg(n, 0);
            const int base = Base(c);
            bool ok = g[c].op != Op::Neg;
            const Node& b = g[base];
            if (b.op == Op::Const || b.op == Op::Uniform || b.op == Op::UniformRel) ok = false;
            if (b.op == Op::Input && P.inputs[size_t(b.aux)].name != "TEXCOORD") ok = false;
            if (ok) {
                uint8_t logical[4] = {0, 1, 2, 3};
                for (int m = c; g[m].op == Op::Neg || g[m].op == Op::Swizzle; m = g[m].arg[0])
                    if (g[m].op == Op::Swizzle)
                        for (int i = 0; i < g[c].width; ++i) logical[i] = g[m].comp[logical[i]];
                for (int i = 0; i < g[c].width; ++i) ok = ok && logical[i] == i;
                // A scalar spread over several coordinates has just one component in its register,
                // so it needs a copy to fill the others.
                if (g[base].width == 1 && g[c].width > 1) ok = false;
            }
            if (!ok) Override(n, 0, g.Copy(c));
            continue;
        }
        if (x.op == Op::Kill) {
            // texkill tests whole register components and drops the pixel if one is below zero. A
            // narrower value is filled up with 0, which never kills: a scalar v becomes (v, 0, 0,
            // 0). Without the filling, leftovers in the other components could decide the result.
            int v = Arg(n, 0);
            if (g[v].width < 4) {
                std::vector<Component> parts;
                for (int k = 0; k < g[v].width; ++k) parts.push_back({v, uint8_t(k)});
                while (parts.size() < 4) parts.push_back({g.Scalar(0.0f), 0});
                v = g.Construct(parts);
            }
            const Node& b = g[v];
            // The instruction is printed with a register name alone, so a swizzle, a sign, a
            // constant or a color input has to go through a temporary.
            const bool plain = b.op != Op::Swizzle && b.op != Op::Neg && b.op != Op::Const && b.op != Op::Uniform &&
                               b.op != Op::UniformRel && !(b.op == Op::Input && P.inputs[size_t(b.aux)].name == "COLOR");
            if (!plain) v = g.Copy(v);
            Override(n, 0, v);
            continue;
        }
        // Swizzles ps_2_0 lacks.
        for (int k = 0; k < args; ++k) {
            const int a = Arg(n, k);
            bool replicate = false;
            // How many leading positions the instruction reads, and whether it reads one component
            // repeated. By default that is the width of the result, but a dot product yields one
            // value from `imm` components, and a cross product needs three whatever is kept of it.
            int positions = x.width;
            switch (x.op) {
                case Op::Rcp:
                case Op::Rsq:
                case Op::Exp2:
                case Op::Log2:
                case Op::Pow:
                case Op::SinCos: replicate = true; break;
                case Op::Dot: positions = x.imm; break;
                case Op::Dp2Add: positions = 2, replicate = k == 2; break;
                case Op::Nrm:
                case Op::Crs: positions = 3; break;
                case Op::Lit: positions = 4; break;
                default: replicate = x.width == 1; break;
            }
            if (!SwizzleLegal(a, positions, replicate)) Override(n, k, g.Copy(a));
        }
        // Read ports: one constant (vertex) or two (ps_2_0) registers, one v#, one t#.
        for (const Limit& limit : limits) {
            // The first registers up to the limit are read where they are, and further different
            // ones are copied. A ps_2_0 mad of three uniforms in c0, c1 and c2 keeps two and
            // copies c2; an add of c0 and c1 in a vertex program copies c1. Reading one register
            // twice costs nothing extra.
            std::vector<int> kept;
            for (int k = 0; k < args; ++k) {
                const int a = Arg(n, k);
                char file = 0;
                const int key = keyOf(Base(a), file);
                if (file != limit.file) continue;
                if (std::find(kept.begin(), kept.end(), key) != kept.end()) continue;
                if (int(kept.size()) < limit.count) {
                    kept.push_back(key);
                    continue;
                }
                Override(n, k, copyOf(a));
            }
        }
    }
    // ps_2_0 writes outputs with mov: their swizzles must be ones it has.
    for (OutputRoot& o : mOutputs)
        if (!SwizzleLegal(o.node, g[o.node].width, g[o.node].width == 1)) o.node = g.Copy(o.node);
    Grow();
}

// ---------------------------------------------------------------------------
// 5. Order
// ---------------------------------------------------------------------------

// Depth first from the roots, operands before users. A loop's body is
// gathered when something outside first needs the loop: the values it
// reads from outside go before the loop, its body between loop and
// endloop.
void Generator::Visit(int root, std::vector<SchedItem>* body, int loop) {
    // Iterative: chains of operations may be long.
    struct Entry {
        int node;
        bool expanded;
    };
    std::vector<Entry> stack = {{root, false}};
    std::vector<int> reads;
    while (!stack.empty()) {
        const Entry e = stack.back();
        stack.pop_back();
        const int n = e.node;
        const Node& x = g[n];
        if (e.expanded) {
            // A node outside loops goes to the main schedule even when a loop's body asks for it.
            // VisitLoop appends the body later, so such a value ends up before the loop and is
            // computed once.
            if (IsInstruction(n)) (x.region == 0 ? mSched : *body).push_back({Item::Compute, n, 0});
            continue;
        }
        if (mVisited[size_t(n)]) continue;
        // The node belongs to a loop not being gathered now, so that loop is placed as a whole.
        // The node is left unmarked here, because VisitLoop reaches it through the carried values.
        if (x.region != 0 && x.region != loop) {
            VisitLoop(x.region);
            continue;
        }
        mVisited[size_t(n)] = 1;
        if (x.op == Op::Phi) continue;
        reads.clear();
        if (x.op == Op::Swizzle || x.op == Op::Neg) {
            reads = {x.arg[0]};
        } else if (x.op == Op::UniformRel) {
            if (x.arg[0] >= 0) reads = {x.arg[0]};
        } else if (!IsOperandForm(n)) {
            Reads(n, reads);
        }
        stack.push_back({n, true});
        // The operand that needs the most temporaries first: its
        // temporaries are free again when the others are computed.
        if (reads.size() > 1)
            std::stable_sort(reads.begin(), reads.end(), [&](int a, int b) {
                // Operands already scheduled count as 0, since they ask for no more computation.
                // The stable sort keeps the source order on a tie.
                return (mVisited[size_t(a)] ? 0 : mNeed[size_t(a)]) > (mVisited[size_t(b)] ? 0 : mNeed[size_t(b)]);
            });
        // Pushed in reverse, so the operand sorted first is popped, and thus computed, first.
        for (size_t k = reads.size(); k-- > 0;)
            if (!mVisited[size_t(reads[k])]) stack.push_back({reads[k], false});
    }
}

// Places a loop once, in this order: start values, outside values the body reads, PhiInit items,
// LoopBegin, body, PhiBack items, LoopEnd. A second request for a finished loop does nothing.
void Generator::VisitLoop(int loop) {
    if (mLoopState[size_t(loop)]) {
        if (mLoopState[size_t(loop)] == 1) Throw(P.entryPos, "internal error: a loop depends on itself");
        return;
    }
    mLoopState[size_t(loop)] = 1;
    LoopInfo& l = g.loops[size_t(loop - 1)];
    // A value carried over from another carried value is copied inside
    // the body, before any of them is written back.
    for (size_t k = 0; k < l.phis.size(); ++k) {
        const int b = Base(l.backs[k]);
        // The PhiBack items run one after another, not at once. If p takes q and q takes p,
        // writing p first would make q read the new p; the copy saves the old value before either
        // is written. A value carried over unchanged needs no copy.
        if (b != l.phis[k] && g[b].op == Op::Phi && mLive[size_t(l.phis[k])]) {
            g.currentLoop = loop;
            l.backs[k] = g.Copy(l.backs[k]);
            g.currentLoop = 0;
            // MarkLive does not run again after this point, so the new copy's table entries are
            // set by hand: alive, read once, not yet visited, and with a need of 1.
            Grow();
            mVisited.resize(size_t(g.Count()), 0);
            mNeed.resize(size_t(g.Count()), 1);
            mLive[size_t(l.backs[k])] = 1;
            mUses[size_t(l.backs[k])] = 1;
        }
    }
    std::vector<size_t> live;
    for (size_t k = 0; k < l.phis.size(); ++k)
        if (mLive[size_t(l.phis[k])]) live.push_back(k);
    // Start values are computed outside the loop. They may come from another loop, which is then
    // placed whole before this one.
    for (size_t k : live) Visit(l.inits[k], nullptr, 0);
    std::vector<SchedItem> body;
    for (size_t k : live) {
        // The phi counts as computed before the body is gathered, because its register is filled
        // ahead of the loop.
        mVisited[size_t(l.phis[k])] = 1;
        const int back = l.backs[k];
        // A back value that does not change within the loop belongs to region 0 and is computed
        // before it; the PhiBack item still moves it over at the end of each pass.
        Visit(back, g[back].region == 0 ? nullptr : &body, g[back].region == 0 ? 0 : loop);
    }
    for (size_t k : live) mSched.push_back({Item::PhiInit, l.phis[k], loop});
    mSched.push_back({Item::LoopBegin, kNoNode, loop});
    mSched.insert(mSched.end(), body.begin(), body.end());
    for (size_t k : live) mSched.push_back({Item::PhiBack, l.phis[k], loop});
    mSched.push_back({Item::LoopEnd, kNoNode, loop});
    mLoopState[size_t(loop)] = 2;
}

void Generator::Schedule() {
    // Registers each value needs to be computed (Sethi and Ullman's count,
    // shared operands counted at each reader): operands come before their
    // readers in the graph.
    mNeed.assign(size_t(g.Count()), 0);
    std::vector<int> reads, needs;
    for (int n = 0; n < g.Count(); ++n) {
        const Node& x = g[n];
        if (!mLive[size_t(n)] && x.op != Op::Sat) continue;
        reads.clear();
        if (x.op == Op::Swizzle || x.op == Op::Neg || (x.op == Op::UniformRel && x.arg[0] >= 0)) {
            // Copies added by FixOperands can have higher numbers than their readers. Their need
            // is not known yet in this single pass and is taken as 1, which can affect the order
            // chosen but not the result.
            mNeed[size_t(n)] = x.arg[0] < n ? mNeed[size_t(x.arg[0])] : 1;
            continue;
        }
        if (IsOperandForm(n)) continue;
        Reads(n, reads);
        needs.clear();
        for (int r : reads) needs.push_back(r < n ? mNeed[size_t(r)] : 1);
        std::sort(needs.begin(), needs.end(), std::greater<int>());
        int need = 1;
        // With the largest need first, the operand at place k is computed while k earlier results
        // are held. Needs of 2 and 2 give max(2, 2 + 1) = 3, while 3 and 1 give max(3, 1 + 1) = 3.
        // Inputs and constants need 0, so an instruction reading just those needs 1.
        for (size_t k = 0; k < needs.size(); ++k) need = std::max(need, needs[k] + int(k));
        mNeed[size_t(n)] = need;
    }
    mVisited.assign(size_t(g.Count()), 0);
    mLoopState.assign(g.loops.size() + 1, 0);
    // Each output is written right after its value is ready, which frees the temporary early.
    // Kills come last and bring in whatever they need that is not yet computed.
    for (size_t k = 0; k < mOutputs.size(); ++k) {
        Visit(mOutputs[k].node, nullptr, 0);
        mSched.push_back({Item::Output, mOutputs[k].node, int(k)});
    }
    for (int k : g.kills) Visit(k, nullptr, 0);
}

// ---------------------------------------------------------------------------
// 6. Temporary registers
// ---------------------------------------------------------------------------

// Whether a result can be computed straight into part of another value's
// register (a construct, an output, a loop's carried value) at offset.
bool Generator::CanPlace(int part, bool intoOutput, int offset) const {
    const Node& x = g[part];
    if (!IsInstruction(part) && !(x.op == Op::Sat && mFused[size_t(x.arg[0])] == part)) {
        if (!IsInstruction(part)) return false;
    }
    // With a second reader the value would have to outlive its place in the other register, so a
    // single use is required.
    if (mUses[size_t(part)] != 1) return false;
    // Texture reads print no write mask and would overwrite the neighbouring parts. Lit, nrm, crs
    // and sincos put their results in fixed components, so they cannot be shifted. Construct and
    // Mov are made of gathered movs and get registers of their own.
    switch (x.op) {
        case Op::Tex:
        case Op::Kill:
        case Op::SinCos:
        case Op::Crs:
        case Op::Nrm:
        case Op::Lit:
        case Op::Construct:
        case Op::Mov: return false;
        default: break;
    }
    // Moving a vector to a later offset shifts its sources too, and the swizzle may not exist: a
    // two-component result placed in zw needs sources of the form __xy, which none of the eight
    // gives. A scalar can go anywhere, since its sources are replicated.
    if (mProfile == Profile::PS20 && (intoOutput || (offset > 0 && x.width > 1))) return false;
    if (intoOutput && (x.op == Op::Frc || x.op == Op::Exp2 || x.op == Op::Log2) && mProfile == Profile::VS11)
        return false;
    return true;
}

// Decides which nodes share a register, before any register is chosen. The order matters: outputs
// and carried values claim their nodes first, constructs then draw in their parts, and the rest
// get units of their own. Once a node has a unit, later steps leave it alone.
void Generator::Placement() {
    const size_t n = size_t(g.Count());
    mUnitOf.assign(n, -1);
    mOffset.assign(n, 0);
    mPos.assign(n, -1);
    for (size_t i = 0; i < mSched.size(); ++i)
        if (mSched[i].kind == Item::Compute || mSched[i].kind == Item::PhiInit) mPos[size_t(mSched[i].node)] = int(i);
    // Where each value is read: the items reading it, in order.
    std::vector<std::vector<int>> readers(n);
    {
        std::vector<int> reads;
        for (size_t i = 0; i < mSched.size(); ++i) {
            const SchedItem& s = mSched[i];
            reads.clear();
            if (s.kind == Item::Compute) {
                Reads(s.node, reads);
            } else if (s.kind == Item::Output) {
                reads = {s.node};
            } else if (s.kind == Item::PhiInit || s.kind == Item::PhiBack) {
                int loop, index;
                PhiOf(s.node, loop, index);
                const LoopInfo& l = g.loops[size_t(loop - 1)];
                reads = {s.kind == Item::PhiInit ? l.inits[size_t(index)] : l.backs[size_t(index)]};
            }
            for (int r : reads) {
                std::vector<int>& list = readers[size_t(Base(r))];
                // Items are visited in order, so comparing with the last entry is enough to list
                // an item once even when it reads the same value twice.
                if (list.empty() || list.back() != int(i)) list.push_back(int(i));
            }
        }
    }
    // The last read of a value within [from, to] by an item other than skip.
    auto lastRead = [&](int node, int skip, int from, int to) {
        int last = -1;
        for (int i : readers[size_t(node)])
            if (i != skip && i >= from && i <= to) last = std::max(last, i);
        return last;
    };
    std::vector<int> loopBegin(g.loops.size() + 1, 0), loopEnd(g.loops.size() + 1, 0);
    for (size_t i = 0; i < mSched.size(); ++i) {
        if (mSched[i].kind == Item::LoopBegin) loopBegin[size_t(mSched[i].aux)] = int(i);
        if (mSched[i].kind == Item::LoopEnd) loopEnd[size_t(mSched[i].aux)] = int(i);
    }
    auto newUnit = [&](int width) {
        mUnits.push_back(Unit{});
        mUnits.back().width = width;
        return int(mUnits.size() - 1);
    };
    // Outputs (vertex): the only use of a result written straight there.
    if (Vertex())
        for (const OutputRoot& o : mOutputs) {
            const int v = o.node;
            if (mUnitOf[size_t(v)] >= 0 || !(IsInstruction(v) && (g[v].op == Op::Construct || CanPlace(v, true, 0))))
                continue;
            // An output register cannot be read back, so the value must have no other reader. A
            // value from inside a loop is also kept out.
            if (mUses[size_t(v)] != 1 || g[v].region != 0) continue;
            const int u = newUnit(g[v].width);
            Unit& unit = mUnits[size_t(u)];
            unit.output = true;
            unit.outIndex = o.varying;
            int k = 0;
            // Maps the packed components of the value to those the output wants. For mask 9 (x and
            // w), comp starts 0, 3, and Dest prints the mask .xw.
            for (int c = 0; c < 4; ++c)
                if (o.mask & (1u << c)) unit.comp[k++] = uint8_t(c);
            mUnitOf[size_t(v)] = u;
        }
    // Loop-carried values: their own register; the value before the loop
    // and the value at the end of a pass are computed into it when that
    // is their only use and nothing reads the old value afterwards.
    for (size_t li = 0; li < g.loops.size(); ++li) {
        const LoopInfo& l = g.loops[li];
        for (size_t k = 0; k < l.phis.size(); ++k) {
            const int phi = l.phis[k];
            if (!mLive[size_t(phi)]) continue;
            const int u = newUnit(g[phi].width);
            mUnitOf[size_t(phi)] = u;
            const int init = l.inits[k];
            if (IsInstruction(init) && g[init].op != Op::Construct && CanPlace(init, false, 0) &&
                g[init].region == 0 && mUnitOf[size_t(init)] < 0)
                mUnitOf[size_t(init)] = u;
            const int back = l.backs[k];
            // A construct of the carried value's own components in place and
            // of results computed into their places (acc.rgb += x).
            int firstWrite = mPos[size_t(back)];
            bool inPlace = g[back].op == Op::Construct && mUses[size_t(back)] == 1 && mUnitOf[size_t(back)] < 0 &&
                           g[back].region == int(li + 1);
            if (inPlace) {
                // For acc.rgb += x the back value is (sum.x, sum.y, sum.z, acc.w). The sum, three
                // wide, fills places 0 to 2 and can be computed there; acc.w is already where it
                // belongs. One component that fits neither case ends the attempt.
                const Node c = g[back];
                for (int j = 0; j < c.width && inPlace; ++j) {
                    const int part = c.arg[j];
                    if (part == phi && c.comp[j] == j) continue;
                    const int w = g[part].width;
                    int appearances = 0;
                    // The part must appear exactly once for each of its components, so that the
                    // whole of it is wanted and nothing is duplicated elsewhere in the construct.
                    for (int i = 0; i < c.width; ++i) appearances += c.arg[i] == part;
                    inPlace = j + w <= c.width && appearances == w && g[part].region == c.region &&
                              CanPlace(part, false, j) && mUnitOf[size_t(part)] < 0;
                    for (int i = 0; i < w && inPlace; ++i) inPlace = c.arg[j + i] == part && c.comp[j + i] == i;
                    if (inPlace) firstWrite = std::min(firstWrite, mPos[size_t(part)]);
                    j += w - 1;
                }
            }
            if (!inPlace && (!IsInstruction(back) || g[back].op == Op::Construct || !CanPlace(back, false, 0) ||
                             mUnitOf[size_t(back)] >= 0 || g[back].region != int(li + 1)))
                continue;
            // The last read of the carried value inside the body must not
            // come after the back value is written (the back construct's own
            // parts from the carried value stay where they are).
            const int loop = int(li + 1);
            const int readLast =
                lastRead(phi, inPlace ? mPos[size_t(back)] : -1, loopBegin[size_t(loop)], loopEnd[size_t(loop)] - 1);
            // Equality is allowed because an instruction reads its sources before it writes its
            // result, as in add r0, r0, r1. If a later item still reads the old value, the back
            // value keeps a unit of its own and PhiBack prints a mov.
            if (readLast <= firstWrite) mUnitOf[size_t(back)] = u;
        }
    }
    // Constructs: parts computed into their place.
    for (const SchedItem& it : mSched) {
        if (it.kind != Item::Compute || g[it.node].op != Op::Construct) continue;
        const int c = it.node;
        // In place: a part whose components sit where the construct wants
        // them, read by nothing after it, lends the construct its register.
        int earliest = -1;
        if (mUnitOf[size_t(c)] < 0) {
            const Node x = g[c];
            for (int j = 0; j < x.width && earliest < 0; ++j) {
                const int p = x.arg[j];
                if (x.comp[j] != j || !IsInstruction(p) || mUnitOf[size_t(p)] >= 0 || g[p].width != x.width ||
                    g[p].region != x.region || g[p].op == Op::Kill)
                    continue;
                const int readLast = std::max(mPos[size_t(p)], lastRead(p, mPos[size_t(c)], 0, int(mSched.size())));
                if (readLast > mPos[size_t(c)]) continue;
                mUnitOf[size_t(c)] = newUnit(x.width);
                mUnitOf[size_t(p)] = mUnitOf[size_t(c)];
                // Other parts may be computed in place from the last remaining read of p onward.
                // Any sooner, they would overwrite components of p that are still wanted.
                earliest = readLast;
            }
        }
        if (mUnitOf[size_t(c)] < 0) mUnitOf[size_t(c)] = newUnit(g[c].width);
        const int u = mUnitOf[size_t(c)];
        const bool intoOutput = mUnits[size_t(u)].output;
        const int base = mOffset[size_t(c)];
        const Node x = g[c];
        // Looks for parts used whole and in order. For (a.x, a.y, b), with a two wide and b a
        // scalar, a gets offset 0 and b offset 2, and if both are accepted the construct itself
        // prints nothing. Parts that do not qualify are moved in by EmitCompute.
        for (int j = 0; j < x.width;) {
            const int part = x.arg[j];
            const int w = g[part].width;
            bool whole = j + w <= x.width;
            for (int i = 0; i < w && whole; ++i) whole = x.arg[j + i] == part && x.comp[j + i] == i;
            int appearances = 0;
            for (int i = 0; i < x.width; ++i) appearances += x.arg[i] == part;
            whole = whole && appearances == w;
            if (whole && mUnitOf[size_t(part)] < 0 && g[part].region == x.region &&
                CanPlace(part, intoOutput, base + j) && (!intoOutput || Vertex()) && mPos[size_t(part)] >= earliest) {
                mUnitOf[size_t(part)] = u;
                mOffset[size_t(part)] = base + j;
                j += w;
            } else {
                ++j;
            }
        }
    }
    // Everything else that makes a value: a register of its own.
    for (const SchedItem& it : mSched)
        if (it.kind == Item::Compute && g[it.node].op != Op::Kill && mUnitOf[size_t(it.node)] < 0)
            mUnitOf[size_t(it.node)] = newUnit(g[it.node].width);
}

// Works out when each unit is in use, then hands out registers in order of first write, reusing
// components whose last use has passed. Units that are outputs take no part.
void Generator::Allocate() {
    // Live ranges: a value is written at 2i + 1 (at 2i when the
    // instruction must not write over its sources) and read at 2i.
    std::vector<int> loopEnd(g.loops.size() + 1, -1), loopBegin(g.loops.size() + 1, -1);
    for (size_t i = 0; i < mSched.size(); ++i) {
        if (mSched[i].kind == Item::LoopBegin) loopBegin[size_t(mSched[i].aux)] = int(i);
        if (mSched[i].kind == Item::LoopEnd) loopEnd[size_t(mSched[i].aux)] = int(i);
    }
    for (Unit& u : mUnits) {
        u.start = 1 << 30;
        u.end = -1;
    }
    auto touchDef = [&](int node, int pos) {
        const int u = mUnitOf[size_t(node)];
        if (u < 0) return;
        mUnits[size_t(u)].start = std::min(mUnits[size_t(u)].start, pos);
        mUnits[size_t(u)].end = std::max(mUnits[size_t(u)].end, pos);
    };
    int currentLoop = 0;
    auto touchUse = [&](int operand, int i) {
        // A relative constant has no temporary, but the index loaded into a0.x has, so the index
        // is what must be kept alive.
        int node = Base(operand);
        if (g[node].op == Op::UniformRel && g[node].arg[0] >= 0) node = Base(g[node].arg[0]);
        const int u = mUnitOf[size_t(node)];
        if (u < 0) return;
        int pos = 2 * i;
        // Read inside a loop, made outside it: kept for the whole loop.
        if (currentLoop && g[node].region == 0) pos = std::max(pos, 2 * loopEnd[size_t(currentLoop)]);
        if (g[node].op == Op::Phi) {
            int loop, index;
            PhiOf(node, loop, index);
            pos = std::max(pos, 2 * loopEnd[size_t(loop)]);
        }
        mUnits[size_t(u)].end = std::max(mUnits[size_t(u)].end, pos);
    };
    std::vector<int> reads;
    for (size_t i = 0; i < mSched.size(); ++i) {
        const SchedItem& it = mSched[i];
        switch (it.kind) {
            case Item::LoopBegin: currentLoop = it.aux; break;
            case Item::LoopEnd: currentLoop = 0; break;
            case Item::PhiInit: {
                int loop, index;
                PhiOf(it.node, loop, index);
                const int init = g.loops[size_t(loop - 1)].inits[size_t(index)];
                touchUse(init, int(i));
                touchDef(it.node, 2 * int(i) + 1);
                // Keeps the carried value's register until the loop ends even if the body never
                // reads it, since PhiBack writes it there.
                touchUse(it.node, loopEnd[size_t(loop)]);
                break;
            }
            case Item::PhiBack: {
                int loop, index;
                PhiOf(it.node, loop, index);
                const int back = g.loops[size_t(loop - 1)].backs[size_t(index)];
                touchUse(back, int(i));
                break;
            }
            case Item::Output: touchUse(it.node, int(i)); break;
            case Item::Compute: {
                const int n = it.node;
                Reads(n, reads);
                for (int r : reads) touchUse(r, int(i));
                const Op op = g[n].op;
                // These are printed as several movs or expand to several steps, so an early write
                // could destroy a source still to be read. At item 5 the sources end at 10: an add
                // starts at 11 and may reuse their register, while a construct starts at 10 and
                // may not.
                const bool apart = op == Op::Construct || op == Op::Mov || op == Op::Nrm || op == Op::Crs ||
                                   op == Op::SinCos || op == Op::Lrp || op == Op::Pow || op == Op::Lit ||
                                   (mProfile == Profile::VS11 && (op == Op::Frc || op == Op::Exp2 || op == Op::Log2));
                touchDef(n, 2 * int(i) + (apart ? 0 : 1));
                break;
            }
            default: break;
        }
    }
    // A value nothing reads still needs its register while it is written.
    std::vector<int> order;
    for (size_t u = 0; u < mUnits.size(); ++u)
        if (!mUnits[u].output && mUnits[u].end >= 0) order.push_back(int(u));
    std::sort(order.begin(), order.end(), [&](int a, int b) { return mUnits[size_t(a)].start < mUnits[size_t(b)].start; });
    // For each component, the half step up to which it is taken. It is free for a unit that starts
    // strictly later; the -1 makes all of them free at first.
    int busy[kTemps][4];
    for (auto& r : busy)
        for (int& c : r) c = -1;
    for (int ui : order) {
        Unit& u = mUnits[size_t(ui)];
        int reg = -1;
        if (u.width > 1) {
            for (int r = 0; r < kTemps && reg < 0; ++r) {
                bool free = true;
                // Vectors must begin at x, so the leading components of one register have to be
                // free together.
                for (int c = 0; c < u.width && free; ++c) free = busy[r][c] < u.start;
                if (free) reg = r;
            }
            for (int c = 0; c < 4; ++c) u.comp[c] = uint8_t(c);
        } else {
            // A scalar goes to the register with the fewest free components, which keeps emptier
            // ones for vectors. If r0 has just w free and r1 is empty, it goes to r0.w. The
            // starting value of 5 lets an empty register, with 4 free, still be chosen.
            int bestFree = 5;
            for (int r = 0; r < kTemps; ++r) {
                int freeCount = 0, first = -1;
                for (int c = 0; c < 4; ++c)
                    if (busy[r][c] < u.start) {
                        ++freeCount;
                        if (first < 0) first = c;
                    }
                if (freeCount > 0 && freeCount < bestFree) {
                    bestFree = freeCount;
                    reg = r;
                    u.comp[0] = uint8_t(first);
                }
            }
        }
        if (reg < 0)
            Throw(P.entryPos, std::string("the program needs more than the ") + std::to_string(kTemps) +
                         " temporary registers of " + ProfileName(mProfile));
        u.reg = reg;
        for (int c = 0; c < u.width; ++c) busy[reg][u.comp[c]] = u.end;
        // The highest register used plus one, not the number of registers in use at one time.
        mTempsUsed = std::max(mTempsUsed, reg + 1);
    }
}

// ---------------------------------------------------------------------------
// 7. Text
// ---------------------------------------------------------------------------

const char kLetters[] = "xyzw";

// The name an instruction reads a base node by. Constants take two steps, from node to pooled
// register to c#. Relative reads print the fixed part of the address after the address register: a
// uniform at c8 with `aux2` of 2 gives c[a0.x + 10].
std::string Generator::RegisterOf(int base) const {
    const Node& b = g[base];
    switch (b.op) {
        case Op::Const: return "c" + std::to_string(mConstRegs[size_t(mConstAt.at(base).first)]);
        case Op::Uniform: return "c" + std::to_string(P.uniforms[size_t(b.aux)].assigned + b.aux2);
        case Op::UniformRel: {
            const int at = P.uniforms[size_t(b.aux)].assigned + b.aux2;
            return std::string("c[") + (b.aux3 >= 0 ? "aL" : "a0.x") + " + " + std::to_string(at) + "]";
        }
        case Op::Input: {
            const Varying& in = P.inputs[size_t(b.aux)];
            const bool texture = !Vertex() && in.name == "TEXCOORD";
            return std::string(texture ? "t" : "v") + std::to_string(mInputReg[size_t(b.aux)]);
        }
        default: {
            const int u = mUnitOf[size_t(base)];
            if (u < 0 || mUnits[size_t(u)].output || mUnits[size_t(u)].reg < 0)
                Throw(g.Pos(), "internal error: a value has no register");
            return "r" + std::to_string(mUnits[size_t(u)].reg);
        }
    }
}

// Follows negations and swizzles down to the base and works out the physical component behind each
// logical one. Two negations cancel. The result holds components without regard to where they will
// land; Swizzle arranges them for the destination.
Source Generator::Resolve(int operand) const {
    Source s;
    s.width = g[operand].width;
    uint8_t logical[4] = {0, 1, 2, 3};
    int n = operand;
    while (g[n].op == Op::Neg || g[n].op == Op::Swizzle) {
        if (g[n].op == Op::Neg) {
            s.neg = !s.neg;
        } else {
            for (int i = 0; i < s.width; ++i) logical[i] = g[n].comp[logical[i]];
        }
        n = g[n].arg[0];
    }
    s.base = n;
    s.reg = RegisterOf(n);
    const Node& b = g[n];
    for (int i = 0; i < s.width; ++i) {
        uint8_t phys = logical[i];
        if (b.op == Op::Const) {
            phys = mConstAt.at(n).second[logical[i]];
        } else if (b.op != Op::Uniform && b.op != Op::UniformRel && b.op != Op::Input) {
            const Unit& u = mUnits[size_t(mUnitOf[size_t(n)])];
            // A value may sit inside a larger unit. For the y component of a two-wide value at
            // offset 2 in r3, this reads comp[2 + 1], so the source is r3.w.
            phys = u.comp[mOffset[size_t(n)] + logical[i]];
        }
        s.map[i] = phys;
    }
    return s;
}

// The four swizzle letters of a source: dest lists the destination
// components the logical components land on (count of them); positional
// sources put logical component i at position i.
std::string Generator::Swizzle(const Source& s, const uint8_t* dest, int count, bool positional) const {
    // -1 marks positions the instruction does not use. Components 0, 1 written to y and z give -1,
    // 0, 1, -1. In ps_2_0 the first swizzle that agrees with the set positions is taken, here
    // zxyw.
    int swz[4] = {-1, -1, -1, -1};
    if (s.width == 1) {
        for (int& c : swz) c = s.map[0];
    } else if (positional) {
        for (int i = 0; i < s.width; ++i) swz[i] = s.map[i];
    } else {
        for (int i = 0; i < count; ++i) swz[dest[i]] = s.map[i];
    }
    if (mProfile == Profile::PS20) {
        int chosen = -1;
        for (uint8_t sw : kPs20Swizzles) {
            bool ok = true;
            for (int i = 0; i < 4 && ok; ++i) ok = swz[i] < 0 || ((sw >> (2 * i)) & 3) == swz[i];
            if (ok) {
                chosen = sw;
                break;
            }
        }
        // FixOperands, CanPlace and EmitGather are there to keep such swizzles from getting this
        // far, so arriving here means one of them and this function disagree.
        if (chosen < 0) Throw(g.Pos(), "internal error: a swizzle ps_2_0 lacks");
        for (int i = 0; i < 4; ++i) swz[i] = (chosen >> (2 * i)) & 3;
    } else {
        // Free positions repeat the letter before them, and leading ones take the first set
        // letter. The example -1, 0, 1, -1 becomes 0, 0, 1, 1 and is printed as .xxy, since the
        // last letter repeats by itself.
        int last = -1;
        for (int i = 0; i < 4; ++i)
            if (swz[i] >= 0) {
                last = swz[i];
                break;
            }
        for (int i = 0; i < 4; ++i) {
            if (swz[i] < 0) swz[i] = last;
            last = swz[i];
        }
    }
    if (swz[0] == 0 && swz[1] == 1 && swz[2] == 2 && swz[3] == 3) return "";
    std::string out = ".";
    // A short swizzle repeats its last letter.
    int letters = 4;
    while (letters > 1 && swz[letters - 1] == swz[letters - 2]) --letters;
    for (int i = 0; i < letters; ++i) out += kLetters[swz[i]];
    return out;
}

std::string Generator::SourceText(const Source& s, const std::string& swizzle) const {
    return (s.neg ? "-" : "") + s.reg + swizzle;
}

// The register and mask an instruction writes; comps gets the components
// in order.
std::string Generator::Dest(int n, uint8_t* comps, int& count) const {
    const int ui = mUnitOf[size_t(n)];
    if (ui < 0) Throw(g.Pos(), "internal error: no register for a result");
    const Unit& u = mUnits[size_t(ui)];
    count = g[n].width;
    // The same unit and offset lookup as in Resolve, so a result is later read from just the
    // components it was written to.
    for (int i = 0; i < count; ++i) comps[i] = u.comp[mOffset[size_t(n)] + i];
    const std::string reg = u.output ? mOutputReg[size_t(u.outIndex)] : "r" + std::to_string(u.reg);
    if (count == 4 && comps[0] == 0 && comps[1] == 1 && comps[2] == 2 && comps[3] == 3) return reg;
    std::string mask = ".";
    for (int i = 0; i < count; ++i) mask += kLetters[comps[i]];
    return reg + mask;
}

// What each instruction costs against the profile's limit, which is not one for those that expand
// into several. In vs_1_1, frc counts 3 and exp and log count 10.
int Generator::Slots(Op op) const {
    switch (op) {
        case Op::Crs:
        case Op::Lrp: return 2;
        case Op::Dp2Add: return 2;
        case Op::Nrm:
        case Op::Pow: return 3;
        case Op::Lit: return mProfile == Profile::VS11 ? 1 : 3;
        case Op::SinCos: return 8;
        case Op::Frc: return mProfile == Profile::VS11 ? 3 : 1;
        case Op::Exp2:
        case Op::Log2: return mProfile == Profile::VS11 ? 10 : 1;
        default: return 1;
    }
}

// All instructions pass through here, so this is where slots are counted. In pixel programs an
// instruction whose name begins with tex, texkill included, counts as a texture instruction; the
// rest, loops included, count as arithmetic.
void Generator::Line(const std::string& op, const std::string& rest, int slots) {
    mText += op;
    if (!rest.empty()) mText += " " + rest;
    mText += "\n";
    if (op.rfind("tex", 0) == 0 && !Vertex()) mTexture += slots;
    else mArith += slots;
}

// Loads the index of a relative constant before the instruction that reads it, and does nothing
// for other operands. mA0 remembers the last index node, so reads in a row with the same index
// need one load.
void Generator::EmitLoadA0(int operand) {
    const int base = Base(operand);
    const Node& b = g[base];
    if (b.op != Op::UniformRel || b.arg[0] < 0) return;
    const int index = b.arg[0];
    if (mA0 == index) return;
    const Source s = Resolve(index);
    const uint8_t x = 0;
    Line(mProfile == Profile::VS11 ? "mov" : "mova", "a0.x, " + SourceText(s, Swizzle(s, &x, 1, false)), 1);
    mA0 = index;
}

// Moves components into place: parts are (node, component) for each
// destination component listed in destComps; parts from the same register
// go in one mov where the swizzle allows.
void Generator::EmitGather(const std::string& op, const std::string& destReg, const uint8_t* destComps,
                           const std::vector<std::pair<int, int>>& parts) {
    struct Group {
        std::string reg;
        bool neg;
        int operand;
        std::vector<uint8_t> dest, phys;
    };
    std::vector<Group> groups;
    for (size_t k = 0; k < parts.size(); ++k) {
        // kNoNode marks a component that was computed in place, so there is nothing to move.
        if (parts[k].first == kNoNode) continue;
        const Source s = Resolve(parts[k].first);
        const uint8_t phys = s.map[s.width == 1 ? 0 : parts[k].second];
        if (!s.neg && s.reg == destReg && phys == destComps[k]) continue;  // already there
        Group* grp = nullptr;
        // Components from the same register with the same sign can share a mov, since a source has
        // one register and one sign.
        for (Group& gr : groups)
            if (gr.reg == s.reg && gr.neg == s.neg) grp = &gr;
        if (!grp) {
            groups.push_back({s.reg, s.neg, parts[k].first, {}, {}});
            grp = &groups.back();
        }
        grp->dest.push_back(destComps[k]);
        grp->phys.push_back(phys);
    }
    for (const Group& gr : groups) {
        EmitLoadA0(gr.operand);
        // One mov when the swizzle exists, else one per source component.
        std::vector<std::vector<size_t>> pieces;
        Source s;
        s.reg = gr.reg;
        s.neg = gr.neg;
        s.width = int(gr.dest.size());
        bool legal = true;
        if (mProfile == Profile::PS20) {
            int swz[4] = {-1, -1, -1, -1};
            for (size_t i = 0; i < gr.dest.size(); ++i) swz[gr.dest[i]] = gr.phys[i];
            // Tests the whole group against the ps_2_0 swizzles. Moving r1.yx to r0.xy fits none,
            // so it is split by source component into mov r0.y, r1.x and mov r0.x, r1.y.
            legal = false;
            for (uint8_t sw : kPs20Swizzles) {
                bool ok = true;
                for (int i = 0; i < 4 && ok; ++i) ok = swz[i] < 0 || ((sw >> (2 * i)) & 3) == swz[i];
                legal = legal || ok;
            }
        }
        if (legal) {
            pieces.emplace_back();
            for (size_t i = 0; i < gr.dest.size(); ++i) pieces.back().push_back(i);
        } else {
            // Each piece reads a single source component, perhaps into several destinations, and a
            // replicated swizzle can always do that.
            for (int c = 0; c < 4; ++c) {
                std::vector<size_t> piece;
                for (size_t i = 0; i < gr.dest.size(); ++i)
                    if (gr.phys[i] == c) piece.push_back(i);
                if (!piece.empty()) pieces.push_back(piece);
            }
        }
        for (const std::vector<size_t>& piece : pieces) {
            uint8_t dest[4];
            int count = 0;
            // Destination components in order for the mask.
            std::vector<size_t> sorted = piece;
            // A write mask lists its components in xyzw order, so the sources are sorted along
            // with their destinations.
            std::sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) { return gr.dest[a] < gr.dest[b]; });
            Source part = s;
            part.width = int(sorted.size());
            for (size_t i : sorted) {
                dest[count] = gr.dest[i];
                part.map[count] = gr.phys[i];
                ++count;
            }
            if (part.width == 1) part.width = 1;
            std::string mask;
            if (!(count == 4 && dest[0] == 0 && dest[1] == 1 && dest[2] == 2 && dest[3] == 3)) {
                mask = ".";
                for (int i = 0; i < count; ++i) mask += kLetters[dest[i]];
            }
            Source forSwizzle = part;
            if (count == 1) forSwizzle.width = 1;
            Line(op, destReg + mask + ", " + SourceText(part, Swizzle(forSwizzle, dest, count, false)), 1);
        }
    }
}

void Generator::EmitCompute(int n) {
    const Node x = g[n];
    uint8_t dest[4];
    int count = 0;
    // texkill writes nothing and has no unit, so it must be handled before Dest, which throws for
    // a node without one.
    if (x.op == Op::Kill) {
        const Source s = Resolve(Arg(n, 0));
        Line("texkill", s.reg, 1);
        return;
    }
    const std::string d = Dest(n, dest, count);
    const Unit& unit = mUnits[size_t(mUnitOf[size_t(n)])];
    const std::string destReg = unit.output ? mOutputReg[size_t(unit.outIndex)] : "r" + std::to_string(unit.reg);
    if (x.op == Op::Construct || x.op == Op::Mov) {
        std::vector<std::pair<int, int>> parts;
        for (int k = 0; k < x.width; ++k) {
            if (x.op == Op::Mov) {
                parts.push_back({Arg(n, 0), k});
                continue;
            }
            const int part = x.arg[k];
            // A part that shares the construct's unit is already in place and is skipped. If every
            // part is, the construct prints no line at all.
            const bool placed = mUnitOf[size_t(part)] == mUnitOf[size_t(n)] && part != n;
            parts.push_back({placed ? kNoNode : part, x.comp[k]});
        }
        EmitGather("mov", destReg, dest, parts);
        return;
    }
    // The instruction (a saturate folded into its producer takes the
    // producer's operation).
    int op = n;
    std::string suffix;
    if (x.op == Op::Sat) {
        const int p = x.arg[0];
        if (mFused[size_t(p)] == n) op = p;
        suffix = "_sat";
    }
    const Node o = g[op];
    std::vector<int> args;
    for (int k = 0; k < ArgCount(op); ++k) args.push_back(Arg(op, k));
    // Address loads are lines of their own, so they have to be printed before the instruction is
    // put together.
    for (int a : args) EmitLoadA0(a);
    // The mode must suit how the instruction reads: an add takes its sources in the positions it
    // writes, rcp takes one component, and a dot product always reads from x on, wherever its
    // result goes.
    auto src = [&](int k, int mode) {  // mode 0 dest-mapped, 1 replicate, 2 positional
        Source s = Resolve(args[size_t(k)]);
        if (mode == 1) s.width = 1;
        return SourceText(s, Swizzle(s, dest, count, mode == 2));
    };
    std::string name;
    int mode = 0;
    switch (o.op) {
        case Op::Sat: name = "mov"; break;
        case Op::Abs: name = "abs"; break;
        case Op::Add: name = "add"; break;
        case Op::Mul: name = "mul"; break;
        case Op::Mad: name = "mad"; break;
        case Op::Min: name = "min"; break;
        case Op::Max: name = "max"; break;
        case Op::Frc: name = "frc"; break;
        case Op::Slt: name = "slt"; break;
        case Op::Sge: name = "sge"; break;
        case Op::Cmp: name = "cmp"; break;
        case Op::Lrp: name = "lrp"; break;
        case Op::Rcp: name = "rcp", mode = 1; break;
        case Op::Rsq: name = "rsq", mode = 1; break;
        case Op::Exp2: name = "exp", mode = 1; break;
        case Op::Log2: name = "log", mode = 1; break;
        case Op::Pow: name = "pow", mode = 1; break;
        case Op::Dot: name = o.imm == 4 ? "dp4" : "dp3", mode = 2; break;
        case Op::Nrm: name = "nrm", mode = 2; break;
        case Op::Crs: name = "crs", mode = 2; break;
        case Op::Lit: name = "lit", mode = 2; break;
        case Op::Dp2Add: {
            // The two vectors are read by position but the third operand is a single component, so
            // this cannot use the common line at the end.
            Line("dp2add" + suffix, d + ", " + src(0, 2) + ", " + src(1, 2) + ", " + src(2, 1), Slots(Op::Dp2Add));
            return;
        }
        case Op::SinCos: {
            std::string rest = d + ", " + src(0, 1);
            if (mProfile != Profile::VS11)
                rest += ", c" + std::to_string(mConstRegs[size_t(mConstAt.at(mSinCosConst[0]).first)]) + ", c" +
                        std::to_string(mConstRegs[size_t(mConstAt.at(mSinCosConst[1]).first)]);
            Line("sincos" + suffix, rest, Slots(Op::SinCos));
            return;
        }
        case Op::Tex: {
            const Source c = Resolve(args[0]);
            // `imm` picks plain, projected or biased sampling. The destination has no mask and the
            // coordinate no swizzle, which is why CanPlace keeps texture reads out of shared
            // registers and FixOperands puts the coordinate in place.
            const char* names[] = {"texld", "texldp", "texldb"};
            const int sampler = P.uniforms[size_t(o.aux)].assigned;
            Line(names[o.imm], destReg + ", " + c.reg + ", s" + std::to_string(sampler), 1);
            return;
        }
        default: Throw(g.Pos(), "internal error: no instruction for an operation");
    }
    std::string rest = d;
    for (size_t k = 0; k < args.size(); ++k) rest += ", " + src(int(k), mode);
    Line(name + suffix, rest, Slots(o.op));
}

void Generator::EmitOutput(const SchedItem& item) {
    const OutputRoot& o = mOutputs[size_t(item.aux)];
    const int u = mUnitOf[size_t(o.node)];
    // The value was computed straight into the output register, so nothing is left to move.
    if (u >= 0 && mUnits[size_t(u)].output) return;
    uint8_t dest[4];
    int count = 0;
    for (int c = 0; c < 4; ++c)
        if (o.mask & (1u << c)) dest[count++] = uint8_t(c);
    std::string reg = mOutputReg[size_t(o.varying)];
    // The depth output is written without a mask, and its source is a single replicated component.
    if (reg == "oDepth") {
        const Source s = Resolve(o.node);
        Source one = s;
        one.width = 1;
        Line("mov", reg + ", " + SourceText(one, Swizzle(one, dest, 1, false)), 1);
        return;
    }
    std::vector<std::pair<int, int>> parts;
    for (int k = 0; k < count; ++k) parts.push_back({o.node, k});
    EmitGather("mov", reg, dest, parts);
}

// Written after the body, because it depends on what emission found out: a loop's count is defined
// just when the loop was printed. Inputs, samplers and constants without a register get no line.
std::string Generator::Header() {
    std::string h = std::string(ProfileName(mProfile)) + "\n";
    for (size_t k = 0; k < mConsts.size(); ++k) {
        const ConstReg& c = mConsts[k];
        h += "def c" + std::to_string(mConstRegs[k]);
        for (int q = 0; q < 4; ++q) h += ", " + FormatFloat(q < c.used ? c.v[q] : 0.0f);
        h += "\n";
    }
    for (size_t k = 0; k < g.loops.size(); ++k) {
        const LoopInfo& l = g.loops[k];
        if (l.intRegister < 0 && mLoopEmitted[k])
            h += "defi i" + std::to_string(mLoopRegister[k]) + ", " + std::to_string(l.count) + ", " +
                 std::to_string(l.start) + ", " + std::to_string(l.step) + ", 0\n";
    }
    for (size_t k = 0; k < P.inputs.size(); ++k) {
        const Varying& in = P.inputs[k];
        if (mInputReg[k] < 0) continue;
        if (Vertex()) {
            std::string usage;
            for (char c : in.name) usage += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            h += "dcl_" + usage + std::to_string(in.index) + " v" + std::to_string(mInputReg[k]) + "\n";
        } else {
            // Declares just the components the program's input has: a two-wide TEXCOORD3 gives dcl
            // t3.xy.
            const std::string mask = in.width >= 4 ? "" : std::string(".") + std::string("xyzw").substr(0, size_t(in.width));
            h += std::string("dcl ") + (in.name == "TEXCOORD" ? "t" : "v") + std::to_string(mInputReg[k]) + mask + "\n";
        }
    }
    if (!Vertex())
        for (const UniformInfo& u : P.uniforms) {
            if (u.file != 's' || u.assigned < 0) continue;
            const char* kind = u.samplerUse == SamplerKind::Cube ? "cube" : u.samplerUse == SamplerKind::Tex3D ? "volume"
                                                                                                               : "2d";
            h += std::string("dcl_") + kind + " s" + std::to_string(u.assigned) + "\n";
        }
    return h;
}

// ---------------------------------------------------------------------------
// 8. Driver
// ---------------------------------------------------------------------------

void Generator::Run(std::string& out, CodeStats& stats) {
    FindRoots();
    MarkLive();
    MapVaryings();
    AllocateUniformRegisters();
    PoolConstants();
    FixOperands();
    // Copies from FixOperands are new nodes, and the operands they replace have fewer readers now.
    // The folding below needs exact counts.
    MarkLive();
    // Saturates folded into the instruction that makes their operand.
    if (IsPixel(mProfile))
        for (int n = 0; n < g.Count(); ++n) {
            const Node& x = g[n];
            if (!mLive[size_t(n)] || x.op != Op::Sat) continue;
            const int p = x.arg[0];
            // Folding needs a producer read by the saturate alone, since another reader would want
            // the unclamped value, and both must be in the same loop, or the clamp would run a
            // different number of times.
            const Op po = g[p].op;
            if (IsOperandForm(p) || po == Op::Tex || po == Op::Construct || po == Op::Mov || po == Op::Sat ||
                po == Op::Kill || mUses[size_t(p)] != 1 || g[p].region != x.region)
                continue;
            mFused[size_t(p)] = n;
        }
    // Dependent reads: how many texture reads deep each one is.
    if (mProfile == Profile::PS20) {
        std::vector<int> depth(size_t(g.Count()), 0);
        std::vector<int> reads;
        for (int n = 0; n < g.Count(); ++n) {
            if (!mLive[size_t(n)]) continue;
            // A node is as deep as the deepest value it reads, and a texture read adds one: a read
            // whose coordinate comes from another read is at depth 2.
            int d = 0;
            const Node& x = g[n];
            if (x.op == Op::Swizzle || x.op == Op::Neg) {
                d = depth[size_t(x.arg[0])];
            } else if (!IsOperandForm(n)) {
                Reads(n, reads);
                for (int r : reads) d = std::max(d, depth[size_t(r)]);
            }
            if (x.op == Op::Tex) {
                d += 1;
                if (d > 4)
                    Throw(P.entryPos, "the program's texture reads depend on one another " + std::to_string(d) +
                                 " levels deep; ps_2_0 allows 4");
            }
            depth[size_t(n)] = d;
        }
    }
    // Scheduling comes after folding because it skips folded producers; units need the final
    // order, and registers need the units.
    Schedule();
    Placement();
    Allocate();
    for (const SchedItem& it : mSched) {
        switch (it.kind) {
            case Item::Compute: EmitCompute(it.node); break;
            case Item::Output: EmitOutput(it); break;
            case Item::LoopBegin: {
                const LoopInfo& l = g.loops[size_t(it.aux - 1)];
                const std::string reg = "i" + std::to_string(mLoopRegister[size_t(it.aux - 1)]);
                mLoopEmitted[size_t(it.aux - 1)] = 1;
                if (l.addresses) Line("loop", "aL, " + reg, 3);
                else Line("rep", reg, 3);
                // The body is entered again from its end, where a0.x may hold another index, so
                // nothing known before the loop holds inside it. The same goes for the code after
                // the loop.
                mA0 = kNoNode;
                break;
            }
            case Item::LoopEnd:
                Line(g.loops[size_t(it.aux - 1)].addresses ? "endloop" : "endrep", "", 2);
                mA0 = kNoNode;
                break;
            case Item::PhiInit:
            case Item::PhiBack: {
                int loop, index;
                PhiOf(it.node, loop, index);
                const LoopInfo& l = g.loops[size_t(loop - 1)];
                const int v = it.kind == Item::PhiInit ? l.inits[size_t(index)] : l.backs[size_t(index)];
                // The value is carried over as it is, so there is nothing to move. With a swizzle
                // or sign on it, it does need the mov.
                if (Base(v) == it.node && g[v].op != Op::Swizzle && g[v].op != Op::Neg) break;
                // Placement had the value computed straight into the carried register.
                if (mUnitOf[size_t(v)] == mUnitOf[size_t(it.node)] && mUnitOf[size_t(v)] >= 0) break;
                uint8_t dest[4];
                int count = 0;
                const std::string d = Dest(it.node, dest, count);
                const Unit& u = mUnits[size_t(mUnitOf[size_t(it.node)])];
                std::vector<std::pair<int, int>> parts;
                for (int k = 0; k < count; ++k) parts.push_back({v, k});
                EmitGather("mov", "r" + std::to_string(u.reg), dest, parts);
                break;
            }
        }
    }
    const char* profile = ProfileName(mProfile);
    if (mProfile == Profile::PS20) {
        if (mArith > 64)
            Throw(P.entryPos, "the program needs " + std::to_string(mArith) +
                         " arithmetic instruction slots; ps_2_0 allows 64");
        if (mTexture > 32)
            Throw(P.entryPos, "the program needs " + std::to_string(mTexture) + " texture instruction slots; ps_2_0 allows 32");
    } else {
        // Vertex programs have one limit for all instructions: Line counts everything as
        // arithmetic there.
        const int limit = mProfile == Profile::VS11 ? 128 : 256;
        if (mArith > limit)
            Throw(P.entryPos, "the program needs " + std::to_string(mArith) + " instruction slots; " + profile + " allows " +
                         std::to_string(limit));
    }
    out = Header() + mText;
    stats.arithmetic = mArith;
    stats.texture = mTexture;
    stats.temps = mTempsUsed;
}

}  // namespace

// The ps_1_x profiles have a back end of their own; the Generator above handles the rest. A new
// Generator is made for each program because its tables start empty.
void GenerateCode(LoweredProgram& program, std::string& assembly, CodeStats& stats) {
    if (IsPs1x(program.graph.profile())) {
        GeneratePs1x(program, assembly, stats);
        return;
    }
    Generator(program).Run(assembly, stats);
}

}  // namespace vxd3dx::hlsl
