// The HLSL compiler's middle: a graph of vector operations (1 to 4
// components each) that the lowering builds and the code generators turn
// into instructions.
//
// Every node is made through Graph, which folds it when its operands are
// constants, simplifies (x + 0, x * 1, swizzles of swizzles, a construct of
// one node's components in order, x * 2 - 1 kept whole for ps_1_x's _bx2,
// an add of a multiply becomes a mad) and returns an existing node when an
// equal one was made before, so common subexpressions are shared. Nodes
// refer only to nodes made before them: the node order is a valid order to
// compute them in.
//
// The operations a profile lacks are built from those it has as they are
// made (the Build* functions below choose by profile): floor from frc,
// comparisons from slt/sge (vertex) or cmp (ps_2_0), selects from lrp
// (vs_2_0), mad (vs_1_1) or cmp (ps_2_0), sine and cosine from sincos after
// reducing the angle to [-pi, pi] (2.0) or from a polynomial (vs_1_1).
// Those that cannot be built at all throw a CompileError at the position
// the lowering set (SetPos).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "HlslParser.h"

namespace vxd3dx::hlsl {

enum class Profile : uint8_t { VS11, VS20, PS11, PS12, PS13, PS20 };

inline bool IsPixel(Profile p) {
    return p >= Profile::PS11;
}
inline bool IsPs1x(Profile p) {
    return p == Profile::PS11 || p == Profile::PS12 || p == Profile::PS13;
}
const char* ProfileName(Profile p);

enum class Op : uint8_t {
    // Leaves.
    Const,       // value[0..width)
    Input,       // aux: input slot
    Uniform,     // aux: uniform, aux2: register within it; 4 components
    UniformRel,  // as Uniform, indexed: arg[0] the index (whole registers), or aux3 = loop (aL); 4 components
    Phi,         // aux: loop-carried value; its register holds the value across the loop
    // Shape.
    Swizzle,    // arg[0], components comp[0..width)
    Construct,  // component k is component comp[k] of arg[k]
    // Component-wise.
    Neg,
    Abs,
    Sat,
    Add,
    Mul,
    Mad,
    Min,
    Max,
    Frc,
    Slt,
    Sge,
    Cmp,  // arg[0] >= 0 ? arg[1] : arg[2]
    Cnd,  // arg[0] > 0.5 ? arg[1] : arg[2], arg[0] one component (ps_1_1: in r0.a)
    Lrp,  // arg[0] * arg[1] + (1 - arg[0]) * arg[2]
    // One component in, one out.
    Rcp,
    Rsq,
    Exp2,
    Log2,
    Pow,
    // Others.
    SinCos,  // 2 components: cos, sin of arg[0] (in [-pi, pi])
    Dot,     // imm: operand width 3 or 4; 1 component
    Dp2Add,  // arg[0].xy . arg[1].xy + arg[2]; 1 component
    Nrm,     // 3 components
    Crs,     // 3 components
    Lit,     // 4 components
    Tex,     // imm: TexKind; arg[0] coordinate; aux: sampler slot; 4 components
    // Side effects (no value).
    Kill,  // discard the pixel where a component of arg[0] is below 0
    // A copy into a temporary register, made only by the code generators
    // (an operand a profile cannot read where it is).
    Mov,
};

enum TexKind : uint8_t { TexPlain, TexProj, TexBias };

constexpr int kNoNode = -1;

struct Node {
    Op op = Op::Const;
    uint8_t width = 1;
    uint8_t imm = 0;
    uint8_t comp[4] = {0, 0, 0, 0};
    int32_t arg[4] = {kNoNode, kNoNode, kNoNode, kNoNode};
    float value[4] = {0, 0, 0, 0};
    int32_t aux = 0, aux2 = 0, aux3 = -1;
    int32_t region = 0;  // 0, or the loop (1-based) whose body computes the node
};

// A loop kept as a loop (vs_2_0 "loop aL, i#", or "rep i#" when aL
// addresses nothing): its count comes from an integer register, a
// uniform's or one defined with the count known when compiling; the values
// it carries from one pass to the next are Phi nodes, whose registers are
// set before the loop (init) and at the end of each pass (back). The
// counter's value, when the body reads it, is one of them.
struct LoopInfo {
    int intRegister = 0;  // the uniform counting it, or -1: count, start, step
    int count = 0, start = 0, step = 1;
    bool addresses = false;  // aL indexes a uniform array in the body
    int counterPhi = kNoNode;
    std::vector<int> phis, inits, backs;
    int firstNode = 0;  // nodes from here up to lastNode may belong to the loop
    int lastNode = 0;
};

struct Component {
    int32_t node;
    uint8_t comp;
};

class Graph {
public:
    explicit Graph(Profile p) : mProfile(p) {}
    Profile profile() const { return mProfile; }
    const Node& operator[](int id) const { return mNodes[size_t(id)]; }
    int Count() const { return int(mNodes.size()); }
    void SetPos(SourcePos pos) { mPos = pos; }
    SourcePos Pos() const { return mPos; }
    [[noreturn]] void Fail(const std::string& message) const { Throw(mPos, message); }
    [[noreturn]] void Unavailable(const char* what) const;

    // Leaves.
    int Const(const float* v, int width);
    int Scalar(float v) { return Const(&v, 1); }
    int Input(int slot, int width);
    int Uniform(int var, int reg);
    int UniformRel(int var, int reg, int index, int loop);
    int Phi(int phi, int width, int loop);

    // Shape.
    int Swizzle(int x, const uint8_t* comps, int width);
    int Comp(int x, int c) {
        const uint8_t k = uint8_t(c);
        return Swizzle(x, &k, 1);
    }
    int Splat(int x, int width);  // a scalar repeated
    int Construct(const std::vector<Component>& parts);
    int Resize(int x, int width);  // first components, or the scalar repeated

    // Arithmetic (operands of equal width, scalars splatted by the caller).
    int Neg(int x);
    int Abs(int x);
    int Sat(int x);
    int Add(int a, int b);
    int Sub(int a, int b) { return Add(a, Neg(b)); }
    int Mul(int a, int b);
    int Mad(int a, int b, int c);
    int Min(int a, int b);
    int Max(int a, int b);
    int Frac(int x);
    int Floor(int x);
    int Ceil(int x);
    int Rcp(int x);
    int Rsq(int x);
    int Sqrt(int x);
    int Exp2(int x);
    int Log2(int x);
    int Pow(int a, int b);
    int Div(int a, int b) { return Mul(a, Rcp(b)); }
    int Sin(int x);
    int Cos(int x);
    int Dot(int a, int b);  // widths equal, 1 to 4; one component
    int Cross(int a, int b);
    int Normalize(int x);
    int Lerp(int a, int b, int t);  // a + (b - a) t
    int LitOp(int x);               // x = (n.l, n.h, unused, power)

    // Comparisons and logic: 0 or 1 per component.
    int Lt(int a, int b);
    int Ge(int a, int b);
    int Eq(int a, int b);
    int Ne(int a, int b);
    int Not(int x);
    int And(int a, int b) { return Mul(a, b); }
    int Or(int a, int b);
    int Select(int cond, int a, int b);  // cond 0 or 1 per component
    int Cmp(int c, int a, int b);        // c >= 0 ? a : b (built from what the profile has)
    int Cnd(int c, int a, int b);        // c > 0.5 ? a : b, c one component (ps_1_1)

    int Tex(TexKind kind, int sampler, int coord);
    int Kill(int x);
    int Copy(int x);

    // Constants.
    bool IsConst(int id) const { return id >= 0 && mNodes[size_t(id)].op == Op::Const; }
    // True when every component of the constant node is v.
    bool IsConstValue(int id, float v) const;

    // Roots: outputs and kills; loops.
    std::vector<int> kills;
    std::vector<LoopInfo> loops;
    int NewLoop(int intRegister);
    int currentLoop = 0;  // 1-based while the lowering builds a loop body

private:
    int Make(const Node& n);
    int MakeChecked(Node n);
    int Fold(const Node& n);
    int Simplify(Node& n, bool& done);
    int ComponentWise(Op op, int a, int b = kNoNode, int c = kNoNode);
    int PerComponent(Op op, int x);
    int MakeOp(Op op, int width, int a, int b = kNoNode, int c = kNoNode, uint8_t imm = 0);
    int SinCosRaw(int x);
    int Polynomial(int x, const float* coefficients, int count);
    int Reduce(int x);
    int OneCondition(int c) const;
    int LessCondition(int a, int b);

    struct KeyHash {
        size_t operator()(const Node& n) const;
    };
    struct KeyEq {
        bool operator()(const Node& a, const Node& b) const;
    };
    Profile mProfile;
    std::vector<Node> mNodes;
    std::unordered_map<Node, int, KeyHash, KeyEq> mLookup;
    std::unordered_map<int, std::vector<int>> mConstructsOf;  // part -> constructs reading it
    SourcePos mPos = 0;
};

// Evaluates one component-wise operation on constants the way the device
// does (used by folding and by the tests' reference).
float FoldComponent(Op op, float a, float b, float c);

}  // namespace vxd3dx::hlsl
