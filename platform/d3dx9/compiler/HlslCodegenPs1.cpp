// ps_1_1 to ps_1_3 code generation: the lowered program read for what the
// 1.x instruction set can say.
//
// What 1.x has, and how the program must be made of it:
// - Registers r0 and r1 (r0 ends as the colour), t0-t3 (texture results,
//   reusable as temporaries once read for the last time), v0-v1, c0-c7.
// - Texture reads come first: texture n is read at texture coordinate n
//   ("tex tn": tex2D(s, uv) with uv the TEXCOORDn input and s in s#n); a
//   coordinate read as a value is "texcoord tn" (clamped to 0..1).
// - A value is a four-vector (.rgba), its colour part (.rgb), or one value:
//   in alpha, or in every component (a dot product's). Sources are read
//   whole or with alpha repeated (.a); other swizzles are refused.
// - Source modifiers come from the program's arithmetic: x * 2 - 1 is
//   x_bx2, x - 0.5 x_bias, 1 - x 1-x, -x; results times 2, 4 or 0.5 and
//   saturate become _x2, _x4, _d2 and _sat.
// - A construct of a colour part and an alpha part takes the results
//   computed into its register; a colour part and an alpha part written one
//   after the other share a slot (co-issue).
// - A select on one value: ps_1_2 and ps_1_3 compare with cmp; ps_1_1 with
//   cnd, whose condition is r0.a > 0.5 (a < b is b - a + 0.5 > 0.5), so
//   the condition is computed into r0.a, or moved there right before.
// - At most 4 texture and 8 arithmetic slots; constants within [-1, 1].
//
// Index
//   1. Operands: modifiers and selectors
//   2. What must be computed, in order
//   3. Uniforms, constants and registers
//   4. Text
#include "HlslCodegen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "ShaderTokens.h"

namespace vxd3dx::hlsl {
namespace {

using namespace vxshader;

enum class Kind : uint8_t { Vec4, Vec3, Alpha, Replicated };

// A source as read: the register value (base), a modifier, alpha repeated.
struct Src {
    int base = kNoNode;
    uint32_t mod = SrcModNone;
    bool alpha = false;
};

struct Instr {
    std::string op;  // with its modifiers
    std::string dest;
    std::string sources;
    int mask = 0xF;
    bool texture = false;
    bool coIssue = false;
    std::vector<std::string> alphaReads;  // registers read with alpha repeated
    bool alone = false;                   // never co-issued (cnd and what sets its r0.a)
};

struct Unit {
    int start = 1 << 30, end = -1;
    bool rgb = false, alpha = false;
    int reg = -1;
};

class Ps1Generator {
public:
    explicit Ps1Generator(LoweredProgram& p) : P(p), g(p.graph), mProfile(g.profile()) {}
    void Run(std::string& out, CodeStats& stats);

private:
    LoweredProgram& P;
    Graph& g;
    Profile mProfile;
    const char* Name() const { return ProfileName(mProfile); }
    [[noreturn]] void Fail(SourcePos pos, const std::string& message) const { Throw(pos, message); }

    Src Decode(int operand, SourcePos pos) const;
    int Shift(int n, int& inner) const;
    bool IsLeaf(int n) const {
        const Op op = g[n].op;
        return op == Op::Const || op == Op::Uniform || op == Op::Input;
    }

    int mRoot = kNoNode;
    int mDepth = 0;
    SourcePos mPos = 0;
    std::vector<int> mOrder;    // what is computed, operands first (texture reads included)
    std::vector<char> mSeen;
    std::vector<int> mUses;     // readers of each value, through operand forms
    std::vector<int> mFolded;   // a saturate or shift -> the instruction it is folded into
    std::vector<std::array<int, 2>> mParts;  // construct -> colour source, alpha source
    std::vector<int> mTexStage;
    std::vector<int> mCoordStage;  // input slot -> texcoord stage, -1
    std::vector<uint8_t> mRead;    // components of each value something reads (bit per component)
    void CountUses(int root);
    void FindReads();
    void Need(int n);
    int Underlying(int n) const {
        while (mFolded[size_t(n)] >= 0) n = mFolded[size_t(n)];
        return n;
    }
    Kind KindOf(int n) const;
    void Operands(int n, std::vector<int>& out) const;
    void Coordinate(int tex);

    struct ConstReg {
        float v[4];
    };
    std::vector<ConstReg> mConsts;
    std::vector<int> mConstRegs;
    std::unordered_map<int, int> mConstAt;
    void Constants();
    std::vector<Unit> mUnits;
    std::vector<int> mUnitOf;
    void Allocate();
    std::string RegName(int r) const { return r < 2 ? "r" + std::to_string(r) : "t" + std::to_string(r - 2); }
    std::string SourceText(const Src& s) const;
    std::string RegisterText(int base) const;

    std::vector<Instr> mCode;
    void Emit(int n);
    // cnd reads its condition from r0.a: computed there, or moved there
    // right before.
    std::vector<char> mCondMoved;  // by node
};

// ---------------------------------------------------------------------------
// 1. Operands: modifiers and selectors
// ---------------------------------------------------------------------------

// n = inner * 2, * 4 or * 0.5: the shift (1, 2, -1), else 0.
int Ps1Generator::Shift(int n, int& inner) const {
    const Node& x = g[n];
    if (x.op != Op::Mul) return 0;
    for (int k = 0; k < 2; ++k) {
        const int c = x.arg[k];
        if (!g.IsConst(c)) continue;
        inner = x.arg[1 - k];
        if (g.IsConstValue(c, 2.0f)) return 1;
        if (g.IsConstValue(c, 4.0f)) return 2;
        if (g.IsConstValue(c, 0.5f)) return -1;
    }
    return 0;
}

Src Ps1Generator::Decode(int operand, SourcePos pos) const {
    Src s;
    bool neg = false;
    int n = operand;
    for (int guard = 0; guard < 64; ++guard) {
        const Node& x = g[n];
        if (x.op == Op::Neg) {
            neg = !neg;
            n = x.arg[0];
            continue;
        }
        if (x.op == Op::Swizzle) {
            // Whole (the first three or four components in order), alpha
            // alone or repeated, or one value repeated.
            const Node& a = g[x.arg[0]];
            bool prefix = x.width >= 3, alpha = true, same = true;
            for (int i = 0; i < x.width; ++i) {
                prefix = prefix && x.comp[i] == i;
                alpha = alpha && x.comp[i] == 3;
                same = same && x.comp[i] == x.comp[0];
            }
            if (alpha && a.width == 4) {
                s.alpha = true;
            } else if (same && (a.op == Op::Uniform || a.op == Op::Input)) {
                Fail(pos, std::string(Name()) + " cannot read one component of a uniform or input alone; use the "
                                                "w of a four-component one");
            } else if (!((a.width == 1 && same) || prefix)) {
                std::string letters;
                for (int i = 0; i < x.width; ++i) letters += "xyzw"[x.comp[i]];
                Fail(pos, std::string(Name()) + " cannot read components \"" + letters + "\" (only whole, .rgb or .a)");
            }
            n = x.arg[0];
            continue;
        }
        if (s.mod != SrcModNone) break;
        int found = kNoNode;
        uint32_t mod = SrcModNone;
        if (x.op == Op::Add)
            for (int k = 0; k < 2; ++k) {
                if (!neg && g.IsConstValue(x.arg[k], 1.0f) && g[x.arg[1 - k]].op == Op::Neg)
                    found = g[x.arg[1 - k]].arg[0], mod = SrcModComplement;  // 1 - x
                else if (g.IsConstValue(x.arg[k], -0.5f))
                    found = x.arg[1 - k], mod = SrcModBias;  // x - 0.5
            }
        if (x.op == Op::Mad && g.IsConstValue(x.arg[2], -1.0f))
            for (int k = 0; k < 2; ++k)
                if (g.IsConstValue(x.arg[k], 2.0f)) found = x.arg[1 - k], mod = SrcModSign;  // x * 2 - 1
        int inner = kNoNode;
        if (Shift(n, inner) == 1 && g[inner].op == Op::Add)  // (x - 0.5) * 2
            for (int k = 0; k < 2; ++k)
                if (g.IsConstValue(g[inner].arg[k], -0.5f)) found = g[inner].arg[1 - k], mod = SrcModSign;
        if (found == kNoNode) break;
        s.mod = mod;
        n = found;
    }
    if (neg) {
        switch (s.mod) {
            case SrcModNone: s.mod = SrcModNegate; break;
            case SrcModBias: s.mod = SrcModBiasNegate; break;
            case SrcModSign: s.mod = SrcModSignNegate; break;
            default: Fail(pos, std::string(Name()) + " cannot negate 1 - x");
        }
    }
    s.base = n;
    // One value: in alpha (a result of one component), or in every
    // component (a constant). A scalar uniform or input holds it in x,
    // which 1.x cannot read alone.
    const Node& b = g[n];
    if (b.width == 1) {
        if (b.op == Op::Uniform || b.op == Op::Input)
            Fail(pos, std::string(Name()) + " cannot read one component of a uniform or input alone; use the w of "
                                             "a four-component one");
        if (b.op != Op::Const && g[Underlying(n)].op != Op::Dot) s.alpha = true;
    }
    return s;
}

// ---------------------------------------------------------------------------
// 2. What must be computed, in order
// ---------------------------------------------------------------------------

void Ps1Generator::CountUses(int root) {
    std::vector<int> stack = {root};
    std::vector<char> done(size_t(g.Count()), 0);
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        if (done[size_t(n)]) continue;
        done[size_t(n)] = 1;
        const Node& x = g[n];
        const int args = x.op == Op::Construct ? x.width : 3;
        for (int k = 0; k < args; ++k) {
            if (x.arg[k] < 0 || (x.op == Op::Construct && k > 0 && x.arg[k] == x.arg[k - 1])) continue;
            int b = x.arg[k];
            while (g[b].op == Op::Neg || g[b].op == Op::Swizzle) b = g[b].arg[0];
            mUses[size_t(b)]++;
            stack.push_back(b);
        }
    }
}

// What each value is read for, consumers before their operands: an alpha
// instruction reads only alpha, a colour one only the colour, a dot
// product the components it multiplies.
void Ps1Generator::FindReads() {
    mRead.assign(size_t(g.Count()), 0);
    mRead[size_t(mRoot)] = 0xF;
    std::vector<int> ops;
    for (size_t i = mOrder.size(); i-- > 0;) {
        const int n = mOrder[i];
        if (g[n].op == Op::Tex) continue;
        const Kind kind = KindOf(n);
        const Node& under = g[Underlying(n)];
        Operands(n, ops);
        for (size_t k = 0; k < ops.size(); ++k) {
            // Components of the operand read, then through its swizzles.
            uint8_t comps[4] = {0, 1, 2, 3};
            int width = g[ops[k]].width;
            uint8_t wanted = 0;
            if (g[n].op == Op::Construct) {
                wanted = k == 0 && mParts[size_t(n)][0] == ops[k] ? 0x7 : 0x1;
            } else if (under.op == Op::Dot) {
                wanted = uint8_t((1u << under.imm) - 1);
            } else {
                wanted = kind == Kind::Alpha ? 0x8 : kind == Kind::Vec3 ? 0x7 : 0xF;
            }
            // A one-component operand is read whole, whatever part is made.
            if (width == 1) wanted = 0x1;
            int m = ops[k];
            for (int guard = 0; guard < 64; ++guard) {
                const Node& x = g[m];
                if (x.op == Op::Neg) {
                    m = x.arg[0];
                    continue;
                }
                if (x.op == Op::Swizzle) {
                    for (int c = 0; c < x.width && c < width; ++c) comps[c] = x.comp[comps[c]];
                    m = x.arg[0];
                    continue;
                }
                break;
            }
            uint8_t read = 0;
            for (int c = 0; c < 4 && c < width; ++c)
                if (wanted & (1u << c)) read |= uint8_t(1u << comps[c]);
            if (g[m].width == 1) read = 0xF;
            mRead[size_t(m)] |= read;
            // Modifier forms read their value the same way.
            const Src s = Decode(ops[k], mPos);
            if (s.base != m) mRead[size_t(s.base)] |= g[s.base].width == 4 ? read | (s.alpha ? 0x8 : 0) : 0xF;
        }
    }
}

Kind Ps1Generator::KindOf(int n) const {
    if (g[Underlying(n)].op == Op::Dot) return Kind::Replicated;
    const int w = g[n].width;
    if (w == 4 && n != mRoot && size_t(n) < mRead.size()) {
        // A four-component result of which only the colour or only the
        // alpha is read is computed for that part alone.
        const Op op = g[Underlying(n)].op;
        const bool componentWise = op == Op::Add || op == Op::Mul || op == Op::Mad || op == Op::Lrp ||
                                   op == Op::Cmp || op == Op::Cnd || op == Op::Sat || op == Op::Mov;
        if (componentWise && mRead[size_t(n)] == 0x8) return Kind::Alpha;
        if (componentWise && (mRead[size_t(n)] & 0x8) == 0 && mRead[size_t(n)]) return Kind::Vec3;
    }
    if (w == 4) return Kind::Vec4;
    if (w == 3) return Kind::Vec3;
    if (w == 1) return Kind::Alpha;
    Fail(mPos, std::string(Name()) + " works on four components, three (.rgb) or one (.a), not two");
}

void Ps1Generator::Operands(int n, std::vector<int>& out) const {
    out.clear();
    const Node& x = g[n];
    if (x.op == Op::Construct) {
        for (int p : mParts[size_t(n)])
            if (p >= 0) out.push_back(p);
        return;
    }
    if (x.op == Op::Mov) {
        out.push_back(x.arg[0]);
        return;
    }
    const int at = Underlying(n);
    int inner = kNoNode;
    if (at == n && x.op == Op::Sat) {
        out.push_back(x.arg[0]);
        return;
    }
    if (Shift(at, inner)) {  // x * 2 alone, or under a saturate: a move with the shift
        out.push_back(inner);
        return;
    }
    const Node& o = g[at];
    for (int k = 0; k < 3; ++k)
        if (o.arg[k] >= 0) out.push_back(o.arg[k]);
}

// tex tn: the coordinate is TEXCOORDn as it came in, the sampler s#n.
void Ps1Generator::Coordinate(int n) {
    const Node x = g[n];
    // A coordinate's first components in order (uv.xy of a float4 uv) are
    // the coordinate register as it is.
    int coord = x.arg[0];
    if (g[coord].op == Op::Swizzle && g[g[coord].arg[0]].op == Op::Input) {
        bool leading = true;
        for (int k = 0; k < g[coord].width; ++k) leading = leading && g[coord].comp[k] == k;
        if (leading) coord = g[coord].arg[0];
    }
    const Src c = Decode(coord, mPos);
    const Node& base = g[c.base];
    const bool plain = c.mod == SrcModNone && !c.alpha && base.op == Op::Input &&
                       P.inputs[size_t(base.aux)].name == "TEXCOORD" && P.inputs[size_t(base.aux)].index < 4;
    if (!plain || x.imm != TexPlain)
        Fail(mPos, std::string(Name()) +
                       " reads a texture only at its own texture coordinate, unchanged (tex2D(s, uv) with uv the "
                       "TEXCOORDn input, s in s#n)");
    const int stage = int(P.inputs[size_t(base.aux)].index);
    UniformInfo& u = P.uniforms[size_t(x.aux)];
    if (u.explicitRegister >= 0 && u.explicitRegister != stage)
        Fail(u.pos, "\"" + u.name + "\" is read at TEXCOORD" + std::to_string(stage) + " and so must be s" +
                        std::to_string(stage) + " in " + Name());
    u.explicitRegister = stage;
    for (size_t k = 0; k < mTexStage.size(); ++k)
        if (mTexStage[k] == stage && int(k) != n)
            Fail(mPos, "texture " + std::to_string(stage) + " is read twice; " + Name() + " reads each texture once");
    if (mCoordStage[size_t(base.aux)] >= 0)
        Fail(mPos, "TEXCOORD" + std::to_string(stage) + " is both read as a value and sampled");
    mTexStage[size_t(n)] = stage;
}

void Ps1Generator::Need(int n) {
    if (mSeen[size_t(n)]) return;
    mSeen[size_t(n)] = 1;
    // Far more than 8 instructions deep: over the limit however it is made.
    if (++mDepth > 64)
        Fail(P.entryPos, std::string("the program is far too long for the 8 arithmetic instruction slots of ") + Name());
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{mDepth};
    const Node x = g[n];
    if (x.op == Op::Tex) {
        Coordinate(n);
        mOrder.push_back(n);
        return;
    }
    if (x.op == Op::Construct) {
        // The colour part and the alpha part, each one source.
        std::vector<Component> rgb, alpha;
        for (int k = 0; k < x.width; ++k) (k < 3 ? rgb : alpha).push_back({x.arg[k], x.comp[k]});
        const bool oneSource = x.arg[0] == x.arg[1] && x.arg[1] == x.arg[2];
        if (!oneSource) Fail(mPos, std::string(Name()) + " cannot build a colour from components of different values");
        mParts[size_t(n)] = {g.Construct(rgb), alpha.empty() ? kNoNode : g.Construct(alpha)};
        mSeen.resize(size_t(g.Count()), 0);
        mFolded.resize(size_t(g.Count()), -1);
        mUses.resize(size_t(g.Count()), 0);
        mParts.resize(size_t(g.Count()), std::array<int, 2>{kNoNode, kNoNode});
        mTexStage.resize(size_t(g.Count()), -1);
    } else if (x.op == Op::Sat || x.op == Op::Mul) {
        // saturate(x), x * 2, x * 4, x * 0.5 of an instruction read only
        // here fold into it (a shift beneath a saturate too).
        int beneath = kNoNode, inner = kNoNode;
        if (x.op == Op::Sat) beneath = x.arg[0];
        else if (Shift(n, inner)) beneath = inner;
        if (beneath >= 0 && mUses[size_t(beneath)] == 1 && g[beneath].region == x.region) {
            const Op b = g[beneath].op;
            int under = kNoNode;
            const bool shiftBeneath = x.op == Op::Sat && Shift(beneath, under) && mUses[size_t(under)] == 1;
            if (b == Op::Add || b == Op::Mul || b == Op::Mad || b == Op::Lrp || b == Op::Dot || b == Op::Cmp ||
                b == Op::Cnd) {
                mFolded[size_t(n)] = beneath;
                mSeen[size_t(beneath)] = 1;
                if (shiftBeneath) {
                    const Op u = g[under].op;
                    if (u == Op::Add || u == Op::Mul || u == Op::Mad || u == Op::Lrp || u == Op::Dot || u == Op::Cmp ||
                        u == Op::Cnd) {
                        mFolded[size_t(beneath)] = under;
                        mSeen[size_t(under)] = 1;
                    }
                }
            }
        }
    } else if (x.op != Op::Add && x.op != Op::Mad && x.op != Op::Lrp && x.op != Op::Dot && x.op != Op::Cmp &&
               x.op != Op::Cnd &&
               x.op != Op::Mov) {
        Fail(mPos, std::string(Name()) + " has no instruction for a part of this program");
    }
    std::vector<int> ops;
    Operands(n, ops);
    for (int a : ops) {
        const Src s = Decode(a, mPos);
        const Node& b = g[s.base];
        if (b.op == Op::Input && P.inputs[size_t(b.aux)].name == "TEXCOORD") {
            const Varying& in = P.inputs[size_t(b.aux)];
            if (in.index >= 4) Fail(in.pos, std::string(Name()) + " has texture coordinates 0 to 3");
            for (int st : mTexStage)
                if (st == int(in.index))
                    Fail(mPos, "TEXCOORD" + std::to_string(in.index) + " is both read as a value and sampled");
            mCoordStage[size_t(b.aux)] = int(in.index);
        } else if (b.op == Op::Input && P.inputs[size_t(b.aux)].name != "COLOR") {
            Fail(P.inputs[size_t(b.aux)].pos,
                 "\"" + P.inputs[size_t(b.aux)].semantic + "\" is not a pixel shader input in " + Name());
        }
        if (!IsLeaf(s.base)) Need(s.base);
    }
    mOrder.push_back(n);
}

// ---------------------------------------------------------------------------
// 3. Uniforms, constants and registers
// ---------------------------------------------------------------------------

void Ps1Generator::Constants() {
    std::vector<char> used(P.uniforms.size(), 0);
    std::vector<int> constants, ops;
    for (int n : mOrder) {
        if (g[n].op == Op::Tex) {
            used[size_t(g[n].aux)] = 1;
            continue;
        }
        Operands(n, ops);
        for (int a : ops) {
            const int b = Decode(a, mPos).base;
            if (g[b].op == Op::Uniform) used[size_t(g[b].aux)] = 1;
            if (g[b].op == Op::Const) constants.push_back(b);
        }
    }
    AllocateUniforms(P, used);
    for (int c : constants) {
        if (mConstAt.count(c)) continue;
        const Node& k = g[c];
        float v[4];
        for (int i = 0; i < 4; ++i) v[i] = k.value[k.width == 1 ? 0 : std::min(i, int(k.width) - 1)];
        for (int i = 0; i < k.width; ++i)
            if (!(std::fabs(k.value[i]) <= 1.0f))
                Fail(P.entryPos, "the constant " + FormatFloat(k.value[i]) + " is outside the range [-1, 1] of " +
                                     Name() + " constants");
        int found = -1;
        for (size_t r = 0; r < mConsts.size() && found < 0; ++r)
            if (std::equal(v, v + 4, mConsts[r].v)) found = int(r);
        if (found < 0) {
            mConsts.push_back({{v[0], v[1], v[2], v[3]}});
            found = int(mConsts.size() - 1);
        }
        mConstAt[c] = found;
    }
    std::vector<char> taken(8, 0);
    for (const UniformInfo& u : P.uniforms)
        if (u.file == 'c' && u.assigned >= 0)
            for (uint32_t r = 0; r < u.registers && u.assigned + int(r) < 8; ++r) taken[size_t(u.assigned) + r] = 1;
    for (int r = 0; r < 8 && mConstRegs.size() < mConsts.size(); ++r)
        if (!taken[size_t(r)]) mConstRegs.push_back(r);
    if (mConstRegs.size() < mConsts.size())
        Fail(P.entryPos,
             std::string("the uniforms and the program's constants need more than the 8 constant registers of ") +
                 Name());
}

void Ps1Generator::Allocate() {
    const size_t count = size_t(g.Count());
    mUnitOf.assign(count, -1);
    std::vector<int> pos(count, -1), last(count, -1);
    std::vector<int> ops;
    // A value is written at 2i + 1 (2i for a construct, whose moves must
    // not overwrite what they read) and read at 2i.
    for (size_t i = 0; i < mOrder.size(); ++i) {
        pos[size_t(mOrder[i])] = 2 * int(i) + (g[mOrder[i]].op == Op::Construct ? 0 : 1);
        if (g[mOrder[i]].op == Op::Tex) continue;
        Operands(mOrder[i], ops);
        for (int a : ops) {
            const int b = Decode(a, mPos).base;
            last[size_t(b)] = std::max(last[size_t(b)], 2 * int(i));
        }
    }
    last[size_t(mRoot)] = 2 * int(mOrder.size());
    auto newUnit = [&](int n) {
        mUnits.push_back(Unit{});
        mUnitOf[size_t(n)] = int(mUnits.size() - 1);
        return int(mUnits.size() - 1);
    };
    // The colour's register is r0; a construct takes the parts computed
    // for it alone (a colour part of three, an alpha part of one).
    for (int n : mOrder) {
        if (g[n].op == Op::Tex || mUnitOf[size_t(n)] >= 0) continue;
        newUnit(n);
    }
    for (int n : mOrder) {
        if (g[n].op != Op::Construct) continue;
        for (int k = 0; k < 2; ++k) {
            const int part = mParts[size_t(n)][size_t(k)];
            if (part < 0) continue;
            const Src s = Decode(part, mPos);
            const int b = s.base;
            if (s.mod != SrcModNone || IsLeaf(b) || g[b].op == Op::Tex || g[b].op == Op::Construct ||
                mUses[size_t(b)] != 1 || b == mRoot || pos[size_t(b)] < 0)
                continue;
            const Kind kind = KindOf(b);
            if (s.alpha && kind != Kind::Alpha) continue;
            if ((k == 0 && kind != Kind::Vec3) || (k == 1 && kind != Kind::Alpha)) continue;
            mUnitOf[size_t(b)] = mUnitOf[size_t(n)];
        }
    }
    for (int n : mOrder) {
        const int u = mUnitOf[size_t(n)];
        if (u < 0) continue;
        Unit& unit = mUnits[size_t(u)];
        unit.start = std::min(unit.start, pos[size_t(n)]);
        unit.end = std::max({unit.end, last[size_t(n)], pos[size_t(n)]});
        const Kind kind = KindOf(n);
        unit.rgb = unit.rgb || kind != Kind::Alpha;
        unit.alpha = unit.alpha || kind != Kind::Vec3;
    }
    // cnd's condition is r0.a: a condition computed for it alone is
    // computed there; any other is moved there right before. Other values
    // keep out of r0's alpha meanwhile.
    std::vector<std::pair<int, int>> reserved;
    std::vector<char> condUnit(mUnits.size(), 0);
    mCondMoved.assign(count, 0);
    for (size_t i = 0; i < mOrder.size(); ++i) {
        const int n = mOrder[i];
        if (g[n].op == Op::Tex || g[Underlying(n)].op != Op::Cnd) continue;
        Operands(n, ops);
        const Src c = Decode(ops[0], mPos);
        const int u = IsLeaf(c.base) || g[c.base].op == Op::Tex ? -1 : mUnitOf[size_t(c.base)];
        if (c.mod == SrcModNone && u >= 0 && KindOf(c.base) == Kind::Alpha && !condUnit[size_t(u)]) {
            condUnit[size_t(u)] = 1;
            reserved.push_back({mUnits[size_t(u)].start, mUnits[size_t(u)].end});
        } else {
            mCondMoved[size_t(n)] = 1;
            reserved.push_back({2 * int(i), 2 * int(i)});
        }
    }
    auto overlapsReserved = [&](const Unit& u) {
        for (const auto& [from, to] : reserved)
            if (u.start <= to && u.end >= from) return true;
        return false;
    };
    // Registers 0-1 r0-r1, 2-5 t0-t3 (a texture's result, then free).
    int busy[6][2];
    for (auto& r : busy) r[0] = r[1] = 1 << 30;
    busy[0][0] = busy[0][1] = busy[1][0] = busy[1][1] = -1;
    for (size_t k = 0; k < mTexStage.size(); ++k)
        if (mTexStage[k] >= 0) busy[2 + mTexStage[k]][0] = busy[2 + mTexStage[k]][1] = std::max(last[k], pos[k]);
    for (size_t k = 0; k < mCoordStage.size(); ++k)
        if (mCoordStage[k] >= 0)
            busy[2 + mCoordStage[k]][0] = busy[2 + mCoordStage[k]][1] = std::max(last[size_t(P.inputs[k].node)], 0);
    const int rootUnit = mUnitOf[size_t(mRoot)];
    std::vector<int> order;
    for (size_t u = 0; u < mUnits.size(); ++u) order.push_back(int(u));
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return mUnits[size_t(a)].start < mUnits[size_t(b)].start; });
    const Unit root = mUnits[size_t(rootUnit)];
    for (int ui : order) {
        Unit& u = mUnits[size_t(ui)];
        int chosen = -1;
        if (ui == rootUnit) {
            if ((u.rgb && busy[0][0] >= u.start) || (u.alpha && busy[0][1] >= u.start))
                Fail(P.entryPos, "internal error: r0 is not free for the colour");
            if (u.alpha && overlapsReserved(u))
                Fail(P.entryPos, std::string(Name()) + " needs r0.a for a condition (cnd) while the colour is made there");
            chosen = 0;
        } else if (condUnit[size_t(ui)]) {
            if (busy[0][1] >= u.start || u.end >= root.start)
                Fail(P.entryPos, std::string(Name()) + " cannot keep r0.a for a condition (cnd)");
            chosen = 0;
        } else {
            // r0 becomes the colour: a value there must be read for the last
            // time before the colour is written.
            for (int r = 0; r < 6 && chosen < 0; ++r) {
                if (r == 0 && (u.end >= root.start || (u.alpha && overlapsReserved(u)))) continue;
                const bool free = (!u.rgb || busy[r][0] < u.start) && (!u.alpha || busy[r][1] < u.start);
                if (free) chosen = r;
            }
        }
        if (chosen < 0)
            Fail(P.entryPos, std::string("the program needs more than the 2 temporary registers of ") + Name());
        u.reg = chosen;
        if (u.rgb) busy[chosen][0] = std::max(busy[chosen][0] == (1 << 30) ? -1 : busy[chosen][0], u.end);
        if (u.alpha) busy[chosen][1] = std::max(busy[chosen][1] == (1 << 30) ? -1 : busy[chosen][1], u.end);
    }
}

std::string Ps1Generator::SourceText(const Src& s) const {
    const std::string reg = RegisterText(s.base);
    std::string out;
    if (s.mod == SrcModNegate || s.mod == SrcModBiasNegate || s.mod == SrcModSignNegate) out += "-";
    if (s.mod == SrcModComplement) out += "1-";
    out += reg;
    if (s.mod == SrcModBias || s.mod == SrcModBiasNegate) out += "_bias";
    if (s.mod == SrcModSign || s.mod == SrcModSignNegate) out += "_bx2";
    if (s.alpha) out += ".a";
    return out;
}

std::string Ps1Generator::RegisterText(int base) const {
    const Node& b = g[base];
    std::string reg;
    switch (b.op) {
        case Op::Const: reg = "c" + std::to_string(mConstRegs[size_t(mConstAt.at(base))]); break;
        case Op::Uniform: reg = "c" + std::to_string(P.uniforms[size_t(b.aux)].assigned + b.aux2); break;
        case Op::Input: {
            const Varying& in = P.inputs[size_t(b.aux)];
            reg = (in.name == "COLOR" ? "v" : "t") + std::to_string(in.index);
            break;
        }
        case Op::Tex: reg = "t" + std::to_string(mTexStage[size_t(base)]); break;
        default: reg = RegName(mUnits[size_t(mUnitOf[size_t(base)])].reg); break;
    }
    return reg;
}

// ---------------------------------------------------------------------------
// 4. Text
// ---------------------------------------------------------------------------

void Ps1Generator::Emit(int n) {
    const Node x = g[n];
    const Kind kind = KindOf(n);
    const int unit = mUnitOf[size_t(n)];
    const std::string reg = RegName(mUnits[size_t(unit)].reg);
    auto dest = [&](int m) { return reg + (m == 0x7 ? ".rgb" : m == 0x8 ? ".a" : ""); };
    if (x.op == Op::Construct) {
        for (int k = 0; k < 2; ++k) {
            const int part = mParts[size_t(n)][size_t(k)];
            if (part < 0) continue;
            const Src s = Decode(part, mPos);
            const bool inPlace = s.mod == SrcModNone && !IsLeaf(s.base) && g[s.base].op != Op::Tex &&
                                 mUnitOf[size_t(s.base)] == unit && (!s.alpha || KindOf(s.base) == Kind::Alpha);
            if (inPlace) continue;
            const int m = k == 0 ? 0x7 : 0x8;
            mCode.push_back({"mov", dest(m), SourceText(s), m, false, false, {}});
            if (s.alpha) mCode.back().alphaReads.push_back(RegisterText(s.base));
        }
        return;
    }
    const int mask = kind == Kind::Vec3 ? 0x7 : kind == Kind::Alpha ? 0x8 : 0xF;
    // The instruction with what is folded into it.
    int shift = 0;
    bool sat = false;
    int at = n;
    while (mFolded[size_t(at)] >= 0) {
        int inner = kNoNode;
        if (g[at].op == Op::Sat) sat = true;
        else shift = Shift(at, inner);
        at = mFolded[size_t(at)];
    }
    std::string name;
    int inner = kNoNode;
    if (x.op == Op::Mov || (at == n && x.op == Op::Sat)) {
        name = "mov";
        sat = sat || x.op == Op::Sat;
    } else if (Shift(at, inner)) {
        name = "mov";
        shift = Shift(at, inner);
    } else {
        switch (g[at].op) {
            case Op::Add: name = "add"; break;
            case Op::Mul: name = "mul"; break;
            case Op::Mad: name = "mad"; break;
            case Op::Lrp: name = "lrp"; break;
            case Op::Cmp: name = "cmp"; break;
            case Op::Cnd: name = "cnd"; break;
            case Op::Dot:
                if (g[at].imm == 4 && mProfile == Profile::PS11) Fail(mPos, "dp4 is not available in ps_1_1");
                name = g[at].imm == 4 ? "dp4" : "dp3";
                break;
            default: Fail(mPos, std::string(Name()) + " has no instruction for a part of this program");
        }
    }
    if (shift == 1) name += "_x2";
    if (shift == 2) name += "_x4";
    if (shift == -1) name += "_d2";
    if (sat) name += "_sat";
    std::vector<int> ops;
    Operands(n, ops);
    std::string sources;
    std::vector<std::string> alphaReads;
    const bool cnd = g[at].op == Op::Cnd;
    for (size_t k = 0; k < ops.size(); ++k) {
        const Src s = Decode(ops[k], mPos);
        if (cnd && k == 0) {
            if (mCondMoved[size_t(n)]) {
                mCode.push_back({"mov", "r0.a", SourceText(s), 0x8, false, false, {}, true});
                if (s.alpha) mCode.back().alphaReads.push_back(RegisterText(s.base));
            }
            sources = "r0.a";
            alphaReads.push_back("r0");
            continue;
        }
        sources += (sources.empty() ? "" : ", ") + SourceText(s);
        if (s.alpha) alphaReads.push_back(RegisterText(s.base));
    }
    mCode.push_back({name, dest(mask), sources, mask, false, false, alphaReads, cnd});
}

void Ps1Generator::Run(std::string& out, CodeStats& stats) {
    mPos = P.entryPos;
    const Varying* color = nullptr;
    for (const Varying& o : P.outputs) {
        if (!o.written) continue;
        if (o.name != "COLOR" || o.index != 0)
            Fail(o.pos, "\"" + o.semantic + "\" is not an output of " + Name() + " (COLOR0 is)");
        color = &o;
    }
    if (!color) Fail(P.entryPos, "a pixel shader must write COLOR0");
    if (!g.kills.empty()) Fail(P.entryPos, std::string("discard and clip are not compiled for ") + Name());
    mPos = color->pos;
    std::vector<Component> parts;
    for (int c = 0; c < 4; ++c)
        parts.push_back(c < color->width && color->value[size_t(c)].node != kNoNode
                            ? color->value[size_t(c)]
                            : Component{g.Scalar(c == 3 ? 1.0f : 0.0f), 0});
    int root = g.Construct(parts);
    mFolded.assign(size_t(g.Count()), -1);
    // The colour is computed into r0; a value read from elsewhere is moved there.
    const Src direct = Decode(root, mPos);
    const Node& base = g[direct.base];
    const bool dot = base.op == Op::Dot || (base.op == Op::Sat && g[base.arg[0]].op == Op::Dot);
    if (direct.mod == SrcModNone && !IsLeaf(direct.base) && base.op != Op::Tex && dot)
        root = direct.base;  // a dot product fills every component itself
    else if (IsLeaf(direct.base) || base.op == Op::Tex || direct.mod != SrcModNone || direct.alpha ||
             direct.base != root)
        root = g.Copy(root);
    mRoot = root;
    const size_t count = size_t(g.Count());
    mSeen.assign(count, 0);
    mUses.assign(count, 0);
    mFolded.assign(count, -1);
    mParts.assign(count, std::array<int, 2>{kNoNode, kNoNode});
    mTexStage.assign(count, -1);
    mCoordStage.assign(P.inputs.size(), -1);
    CountUses(root);
    Need(root);
    FindReads();
    Constants();
    Allocate();
    // Texture reads first, by stage.
    std::vector<std::pair<int, std::string>> textures;
    for (size_t k = 0; k < mTexStage.size(); ++k)
        if (mTexStage[k] >= 0) textures.push_back({mTexStage[k], "tex"});
    for (size_t k = 0; k < mCoordStage.size(); ++k)
        if (mCoordStage[k] >= 0) textures.push_back({mCoordStage[k], "texcoord"});
    std::sort(textures.begin(), textures.end());
    for (const auto& [stage, op] : textures) mCode.push_back({op, "t" + std::to_string(stage), "", 0xF, true, false, {}});
    for (int n : mOrder)
        if (g[n].op != Op::Tex) Emit(n);
    // Co-issue: a colour part and an alpha part next to each other share a
    // slot, the colour part first. Both read before either writes, so an
    // alpha part may move after a colour part that does not read it.
    auto pairable = [&](const Instr& rgb, const Instr& alpha) {
        return rgb.mask == 0x7 && alpha.mask == 0x8 && !rgb.coIssue && !rgb.texture && !alpha.texture &&
               !rgb.alone && !alpha.alone &&
               alpha.op.rfind("dp", 0) != 0 && rgb.op.rfind("dp4", 0) != 0 &&
               !(mProfile == Profile::PS11 && rgb.op.rfind("dp3", 0) == 0);
    };
    // cmp and dp4 take two slots in ps_1_2 and ps_1_3; a pair takes the
    // slots of its first and what the second takes beyond one.
    auto slots = [&](const Instr& in) {
        return mProfile != Profile::PS11 && (in.op.rfind("cmp", 0) == 0 || in.op.rfind("dp4", 0) == 0) ? 2 : 1;
    };
    int arithmetic = 0, texture = 0;
    for (size_t i = 0; i < mCode.size(); ++i) {
        Instr& in = mCode[i];
        if (in.texture) {
            ++texture;
            continue;
        }
        if (i > 0 && pairable(mCode[i - 1], in)) {
            in.coIssue = true;
            arithmetic += slots(in) - 1;
            continue;
        }
        if (i + 1 < mCode.size() && pairable(mCode[i + 1], in)) {
            const std::string written = in.dest.substr(0, in.dest.find('.'));
            const auto& reads = mCode[i + 1].alphaReads;
            if (std::find(reads.begin(), reads.end(), written) == reads.end()) {
                std::swap(mCode[i], mCode[i + 1]);
                mCode[i + 1].coIssue = true;
                arithmetic += slots(mCode[i]) + slots(mCode[i + 1]) - 1;
                ++i;
                continue;
            }
        }
        arithmetic += slots(in);
    }
    if (texture > 4)
        Fail(P.entryPos, "the program needs " + std::to_string(texture) + " texture instructions; " + Name() +
                             " allows 4");
    if (arithmetic > 8)
        Fail(P.entryPos, "the program needs " + std::to_string(arithmetic) + " arithmetic instruction slots; " +
                             Name() + " allows 8");
    out = std::string(Name()) + "\n";
    for (size_t k = 0; k < mConsts.size(); ++k) {
        out += "def c" + std::to_string(mConstRegs[k]);
        for (float f : mConsts[k].v) out += ", " + FormatFloat(f);
        out += "\n";
    }
    for (const Instr& in : mCode) {
        out += (in.coIssue ? "+" : "") + in.op + " " + in.dest;
        if (!in.sources.empty()) out += ", " + in.sources;
        out += "\n";
    }
    stats.arithmetic = arithmetic;
    stats.texture = texture;
    stats.temps = 0;
    for (const Unit& u : mUnits)
        if (u.reg >= 0 && u.reg < 2) stats.temps = std::max(stats.temps, u.reg + 1);
}

}  // namespace

void GeneratePs1x(LoweredProgram& program, std::string& assembly, CodeStats& stats) {
    Ps1Generator(program).Run(assembly, stats);
}

}  // namespace vxd3dx::hlsl
