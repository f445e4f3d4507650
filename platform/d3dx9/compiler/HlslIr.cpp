// Index
//   1. Making nodes: keys, regions, folding, simplification
//   2. Shape: swizzles and constructs
//   3. Arithmetic
//   4. Functions built from others: sine, cosine, comparisons, selects
//   5. Textures and kills
#include "HlslIr.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace vxd3dx::hlsl {

// Builds the graph of vector operations that lowering produces and code generation reads. Callers
// ask for an operation such as Lerp or Select; it is expressed in what the profile offers, folded
// when its operands are constants, simplified, and then passed to Make, which returns the id of an
// equal node or appends a new one. Operands are therefore made before the nodes that use them, and
// equal ids mean equal values. The node list, the lookup table, the index of constructs and the
// current loop are shared state that these functions rely on.
const char* ProfileName(Profile p) {
    switch (p) {
        case Profile::VS11: return "vs_1_1";
        case Profile::VS20: return "vs_2_0";
        case Profile::PS11: return "ps_1_1";
        case Profile::PS12: return "ps_1_2";
        case Profile::PS13: return "ps_1_3";
        case Profile::PS20: return "ps_2_0";
    }
    return "?";
}

// Computes one component the way the device operation would, for operands known at compile time.
// Operands an operation does not use are passed as 0 and ignored. An operation without a case
// gives 0, so it must be kept away from folding.
float FoldComponent(Op op, float a, float b, float c) {
    switch (op) {
        case Op::Neg: return -a;
        case Op::Abs: return std::fabs(a);
        // The order of the tests sends a NaN to 0, since both comparisons fail for it.
        case Op::Sat: return a > 1.0f ? 1.0f : a >= 0.0f ? a : 0.0f;
        case Op::Add: return a + b;
        case Op::Mul: return a * b;
        case Op::Mad: return a * b + c;
        case Op::Min: return a < b ? a : b;
        case Op::Max: return a >= b ? a : b;
        case Op::Frc: return a - std::floor(a);
        case Op::Slt: return a < b ? 1.0f : 0.0f;
        case Op::Sge: return a >= b ? 1.0f : 0.0f;
        // Selects on the sign, with zero on the first side, while Cnd below selects on being
        // strictly above 0.5.
        case Op::Cmp: return a >= 0.0f ? b : c;
        case Op::Cnd: return a > 0.5f ? b : c;
        // The first operand is the weight of the second: 0.25, 8, 4 gives 0.25 * (8 - 4) + 4 = 5.
        case Op::Lrp: return a * (b - c) + c;
        case Op::Rcp: return a == 1.0f ? 1.0f : 1.0f / a;
        case Op::Rsq: {
            const float m = std::fabs(a);
            return m == 1.0f ? 1.0f : 1.0f / std::sqrt(m);
        }
        case Op::Exp2: return std::exp2(a);
        // The logarithm is of the magnitude, so -8 gives 3, and zero gives minus infinity.
        case Op::Log2: {
            const float m = std::fabs(a);
            return m == 0.0f ? -HUGE_VALF : std::log2(m);
        }
        case Op::Pow: return std::pow(std::fabs(a), b);
        default: return 0.0f;
    }
}

// ---------------------------------------------------------------------------
// 1. Making nodes: keys, regions, folding, simplification
// ---------------------------------------------------------------------------

size_t Graph::KeyHash::operator()(const Node& n) const {
    // Mixes in the fields KeyEq compares. A field added to one must be added to the other, or
    // equal nodes could land in different buckets and be made twice.
    uint64_t h = uint64_t(n.op) * 0x9E3779B97F4A7C15ull ^ uint64_t(n.width) << 8 ^ uint64_t(n.imm) << 16;
    auto mix = [&](uint64_t v) { h = (h ^ v) * 0x100000001B3ull + 0x7F4A7C15ull; };
    for (int k = 0; k < 4; ++k) {
        mix(uint64_t(uint32_t(n.arg[k])) | uint64_t(n.comp[k]) << 32);
        mix(std::bit_cast<uint32_t>(n.value[k]));
    }
    mix(uint64_t(uint32_t(n.aux)) | uint64_t(uint32_t(n.aux2)) << 32);
    mix(uint32_t(n.aux3));
    mix(uint32_t(n.region));
    return size_t(h);
}

bool Graph::KeyEq::operator()(const Node& a, const Node& b) const {
    if (a.op != b.op || a.width != b.width || a.imm != b.imm || a.aux != b.aux || a.aux2 != b.aux2 ||
        a.aux3 != b.aux3 || a.region != b.region)
        return false;
    // All four slots are compared whatever the width, so unused ones must keep their default
    // values. Floats are compared by their bits, which lets a NaN constant match itself.
    for (int k = 0; k < 4; ++k)
        if (a.arg[k] != b.arg[k] || a.comp[k] != b.comp[k] ||
            std::bit_cast<uint32_t>(a.value[k]) != std::bit_cast<uint32_t>(b.value[k]))
            return false;
    return true;
}

// Does not come back to the caller: Abs ends on this call without a return value.
void Graph::Unavailable(const char* what) const {
    Fail(std::string(what) + " is not available in " + ProfileName(mProfile));
}

// A node made while a loop body is built belongs to the loop when it
// depends on what changes from pass to pass (a Phi, an aL-indexed read);
// one made after the loop is outside it even when it reads a Phi (the
// value the loop left). The region is part of the key, so the two are
// never taken for each other.
int Graph::Make(const Node& in) {
    Node n = in;
    // The region is worked out here from the operands, whatever the caller put in the node.
    n.region = 0;
    if (currentLoop) {
        if (n.op == Op::Phi || (n.op == Op::UniformRel && n.aux3 >= 0)) n.region = currentLoop;
        const int args = n.op == Op::Construct ? n.width : 4;
        // Depending on a loop is passed on through operands: an addition that reads a Phi of loop
        // 2 gets region 2 while a loop is being built.
        for (int k = 0; k < args; ++k)
            if (n.arg[k] >= 0) n.region = std::max(n.region, mNodes[size_t(n.arg[k])].region);
    }
    auto found = mLookup.find(n);
    if (found != mLookup.end()) return found->second;
    // CompileHlsl looks for the words "too large to compile" to decide whether unrolling more is
    // worth trying. Nodes found in the lookup do not count against the limit.
    if (mNodes.size() >= 250000) Fail("the program is too large to compile (over 250000 operations)");
    mNodes.push_back(n);
    const int id = int(mNodes.size() - 1);
    mLookup.emplace(n, id);
    return id;
}

// True when every component equals v. A NaN component makes it false, and 0 matches constants
// stored from -0.
bool Graph::IsConstValue(int id, float v) const {
    if (!IsConst(id)) return false;
    const Node& n = mNodes[size_t(id)];
    for (int k = 0; k < n.width; ++k)
        if (n.value[k] != v) return false;
    return true;
}

// The width is part of the key, so a one-component 1 and a four-component 1 are different nodes.
int Graph::Const(const float* v, int width) {
    Node n;
    n.op = Op::Const;
    n.width = uint8_t(width);
    for (int k = 0; k < width; ++k) n.value[k] = v[k] == 0.0f ? 0.0f : v[k];  // -0 and 0 are one constant
    return Make(n);
}

int Graph::Input(int slot, int width) {
    Node n;
    n.op = Op::Input;
    n.width = uint8_t(width);
    n.aux = slot;
    return Make(n);
}

int Graph::Uniform(int var, int reg) {
    Node n;
    n.op = Op::Uniform;
    n.width = 4;
    n.aux = var;
    n.aux2 = reg;
    return Make(n);
}

// The index node is an ordinary operand, so its region is passed on. A loop of 0 or more also ties
// the read to the loop being built, even when the operand itself does not change from pass to
// pass.
int Graph::UniformRel(int var, int reg, int index, int loop) {
    Node n;
    n.op = Op::UniformRel;
    n.width = 4;
    n.aux = var;
    n.aux2 = reg;
    n.arg[0] = index;
    n.aux3 = loop;
    return Make(n);
}

// The phi number and the loop are both in the key, so two loop variables of the same width stay
// apart.
int Graph::Phi(int phi, int width, int loop) {
    Node n;
    n.op = Op::Phi;
    n.width = uint8_t(width);
    n.aux = phi;
    n.aux3 = loop;
    return Make(n);
}

// Loop ids count from 1, which leaves 0 to mean outside any loop; the entry for an id is loops[id
// - 1]. The node count at this moment marks where the loop's nodes can begin. Setting currentLoop
// is left to the caller.
int Graph::NewLoop(int intRegister) {
    LoopInfo l;
    l.intRegister = intRegister;
    l.firstNode = Count();
    loops.push_back(l);
    return int(loops.size());
}

// Folds a component-wise or one-component operation whose operands are all
// constants.
int Graph::Fold(const Node& n) {
    float v[4] = {0, 0, 0, 0};
    auto arg = [&](int k, int c) {
        const Node& a = mNodes[size_t(n.arg[k])];
        // A one-component constant serves for each component of a wider operation.
        return a.value[a.width == 1 ? 0 : c];
    };
    switch (n.op) {
        case Op::Dot:
            // imm holds how many components the dot product covers; the sum is a single value.
            for (int c = 0; c < n.imm; ++c) v[0] += arg(0, c) * arg(1, c);
            return Const(v, 1);
        case Op::Dp2Add: v[0] = arg(0, 0) * arg(1, 0) + arg(0, 1) * arg(1, 1) + arg(2, 0); return Const(v, 1);
        default: break;
    }
    for (int c = 0; c < n.width; ++c)
        v[c] = FoldComponent(n.op, arg(0, c), n.arg[1] >= 0 ? arg(1, c) : 0.0f, n.arg[2] >= 0 ? arg(2, c) : 0.0f);
    return Const(v, n.width);
}

// Widths are not checked here; ComponentWise does that before calling. imm matters for Dot, where
// it is the number of components summed.
int Graph::MakeOp(Op op, int width, int a, int b, int c, uint8_t imm) {
    Node n;
    n.op = op;
    n.width = uint8_t(width);
    n.arg[0] = a;
    n.arg[1] = b;
    n.arg[2] = c;
    n.imm = imm;
    return MakeChecked(n);
}

// Folds first, then simplifies, then makes the node. Folding first means the rules in Simplify do
// not meet an operation whose operands are all constants, apart from the excluded ones.
int Graph::MakeChecked(Node n) {
    bool allConst = true;
    for (int k = 0; k < 3; ++k)
        if (n.arg[k] >= 0 && !IsConst(n.arg[k])) allConst = false;
    // These either have no constant value or have no case in Fold, where they would come out as 0.
    // An operation added without a folding rule belongs in this list.
    const bool foldable = n.op != Op::Tex && n.op != Op::Kill && n.op != Op::Nrm && n.op != Op::Crs &&
                          n.op != Op::Lit && n.op != Op::SinCos && n.op != Op::Swizzle && n.op != Op::Construct;
    if (allConst && foldable && n.arg[0] >= 0) return Fold(n);
    bool done = false;
    // Simplify may reorder the operands of n even when it finds nothing, and Make then uses that
    // order as the key.
    const int r = Simplify(n, done);
    if (done) return r;
    return Make(n);
}

// Algebraic simplifications; done set when the result is an existing node.
int Graph::Simplify(Node& n, bool& done) {
    auto is = [&](int k, float v) { return IsConstValue(n.arg[k], v); };
    auto node = [&](int k) -> const Node& { return mNodes[size_t(n.arg[k])]; };
    // Set in advance so that each rule can simply return; leaving the switch by break clears it
    // again.
    done = true;
    switch (n.op) {
        case Op::Add:
            if (is(0, 0.0f)) return n.arg[1];
            if (is(1, 0.0f)) return n.arg[0];
            // Addition does not depend on order, so the lower id goes first and a + b and b + a
            // become one node. Mul, Mad and Dot do the same.
            if (n.arg[0] > n.arg[1]) std::swap(n.arg[0], n.arg[1]);
            // (x + k1) + k2 is x + (k1 + k2).
            for (int k = 0; k < 2; ++k) {
                // A copy, because the calls below can append to the node list while m is still in
                // use.
                const Node m = node(k);
                if (!IsConst(n.arg[1 - k]) || m.op != Op::Add) continue;
                for (int j = 0; j < 2; ++j)
                    if (IsConst(m.arg[j]) && mNodes[size_t(m.arg[j])].width == mNodes[size_t(n.arg[1 - k])].width)
                        return Add(m.arg[1 - j], Add(m.arg[j], n.arg[1 - k]));
            }
            // (a * b) + c and c + (a * b) become a mad; so does c - (a * b).
            for (int k = 0; k < 2; ++k) {
                const Node m = node(k);
                const int other = n.arg[1 - k];
                // The Mul node stays in the graph, as other nodes may use it. When both operands
                // are products the first in id order is fused and the other becomes the addend.
                if (m.op == Op::Mul) return Mad(m.arg[0], m.arg[1], other);
                if (m.op == Op::Neg && mNodes[size_t(m.arg[0])].op == Op::Mul) {
                    const Node mul = mNodes[size_t(m.arg[0])];
                    // The sign moves onto a factor: 1 - a * b becomes (-a) * b + 1.
                    const int negated = Neg(mul.arg[0]);
                    return Mad(negated, mul.arg[1], other);
                }
            }
            break;
        case Op::Mul:
            if (is(0, 1.0f)) return n.arg[1];
            if (is(1, 1.0f)) return n.arg[0];
            // The zero constant itself is returned; it has the width of the product because
            // ComponentWise made the widths agree. Whatever the other factor holds at run time is
            // ignored.
            if (is(0, 0.0f)) return n.arg[0];
            if (is(1, 0.0f)) return n.arg[1];
            if (is(0, -1.0f)) return Neg(n.arg[1]);
            if (is(1, -1.0f)) return Neg(n.arg[0]);
            if (n.arg[0] > n.arg[1]) std::swap(n.arg[0], n.arg[1]);
            break;
        case Op::Mad:
            if (is(0, 0.0f) || is(1, 0.0f)) return n.arg[2];
            // The way back from mad to a plain product or sum, so that values found to be 0 or 1
            // leave the cheaper operation.
            if (is(2, 0.0f)) return Mul(n.arg[0], n.arg[1]);
            if (is(0, 1.0f)) return Add(n.arg[1], n.arg[2]);
            if (is(1, 1.0f)) return Add(n.arg[0], n.arg[2]);
            // The product folds to a constant, so Add sees no Mul in it and cannot return here
            // with the same operands. If the addend is itself a product x * y, Add turns the whole
            // into x * y + k.
            if (IsConst(n.arg[0]) && IsConst(n.arg[1])) return Add(Mul(n.arg[0], n.arg[1]), n.arg[2]);
            if (n.arg[0] > n.arg[1]) std::swap(n.arg[0], n.arg[1]);
            break;
        case Op::Min:
        case Op::Max:
            if (n.arg[0] == n.arg[1]) return n.arg[0];
            break;
        case Op::Neg: {
            const Node a = node(0);
            if (a.op == Op::Neg) return a.arg[0];
            // Looks through a swizzle for a second negation, so -((-y).xx) is y.xx.
            if (a.op == Op::Swizzle && mNodes[size_t(a.arg[0])].op == Op::Neg)
                return Swizzle(mNodes[size_t(a.arg[0])].arg[0], a.comp, a.width);
            break;
        }
        case Op::Sat: {
            const Op a = node(0).op;
            // Slt and Sge give 0 or 1, and a saturated value is already in range, so clamping
            // changes nothing.
            if (a == Op::Sat || a == Op::Slt || a == Op::Sge) return n.arg[0];
            break;
        }
        case Op::Abs: {
            const Node& a = node(0);
            if (a.op == Op::Neg) return Abs(a.arg[0]);
            if (a.op == Op::Abs) return n.arg[0];
            break;
        }
        case Op::Cmp:
        case Op::Cnd:
        case Op::Lrp:
            // Both choices are the same node, so the condition cannot matter; for Lrp, a * (b - b)
            // + b is b.
            if (n.arg[1] == n.arg[2]) return n.arg[1];
            break;
        default: break;
    }
    done = false;
    return kNoNode;
}

// ---------------------------------------------------------------------------
// 2. Shape: swizzles and constructs
// ---------------------------------------------------------------------------

int Graph::Swizzle(int x, const uint8_t* wanted, int width) {
    uint8_t comps[4] = {0, 0, 0, 0};
    for (int k = 0; k < width && k < 4; ++k) comps[k] = wanted[k];
    const Node a = mNodes[size_t(x)];
    bool identity = width == a.width;
    for (int k = 0; k < width; ++k) {
        if (comps[k] >= a.width) Fail("internal error: component out of range");
        identity = identity && comps[k] == k;
    }
    if (identity) return x;
    if (a.op == Op::Const) {
        float v[4];
        for (int k = 0; k < width; ++k) v[k] = a.value[comps[k]];
        return Const(v, width);
    }
    if (a.op == Op::Swizzle) {
        // Two swizzles are composed by indexing one with the other: v.zyx read with .yz, indices 1
        // and 2, becomes v.yx.
        uint8_t c[4];
        for (int k = 0; k < width; ++k) c[k] = a.comp[comps[k]];
        return Swizzle(a.arg[0], c, width);
    }
    if (a.op == Op::Construct) {
        // Components of one node or constants are taken from them; others
        // are read from the construct.
        bool oneNode = true, allConst = true;
        for (int k = 0; k < width; ++k) {
            // Taking components that share one source from that source can leave the construct
            // unused: float4(v.xy, a, b).xy becomes v.xy.
            oneNode = oneNode && a.arg[comps[k]] == a.arg[comps[0]];
            allConst = allConst && IsConst(a.arg[comps[k]]);
        }
        if (oneNode || allConst) {
            std::vector<Component> parts;
            for (int k = 0; k < width; ++k) parts.push_back({a.arg[comps[k]], a.comp[comps[k]]});
            return Construct(parts);
        }
    }
    // Negation is kept outside the swizzle, where a second negation can cancel it.
    if (a.op == Op::Neg) return Neg(Swizzle(a.arg[0], comps, width));
    Node n;
    n.op = Op::Swizzle;
    n.width = uint8_t(width);
    n.arg[0] = x;
    for (int k = 0; k < width; ++k) n.comp[k] = comps[k];
    return Make(n);
}

// Repeats a one-component node. With a width of 1 the swizzle is the identity and x itself comes
// back.
int Graph::Splat(int x, int width) {
    const uint8_t zero[4] = {0, 0, 0, 0};
    if (mNodes[size_t(x)].width != 1) Fail("internal error: splat of a vector");
    return Swizzle(x, zero, width);
}

// Narrowing keeps the leading components, so 4 to 3 gives xyz, and a single value is repeated to
// any width. Widening a real vector is refused, as there is nothing to fill it with.
int Graph::Resize(int x, int width) {
    const int have = mNodes[size_t(x)].width;
    if (have == width) return x;
    if (have == 1) return Splat(x, width);
    const uint8_t first[4] = {0, 1, 2, 3};
    if (width > have) Fail("internal error: widening a vector");
    return Swizzle(x, first, width);
}

// Assembles one to four components, each named by a node and a component of it, into one vector.
// It first tries a constant, then a swizzle of a single source, then a swizzle of an existing
// construct, and makes a new node only when these fail.
int Graph::Construct(const std::vector<Component>& in) {
    if (in.empty() || in.size() > 4) Fail("internal error: construct of " + std::to_string(in.size()));
    // Parts that are swizzles or constructs themselves are looked through.
    std::vector<Component> parts = in;
    for (Component& p : parts) {
        // Repeats until the source is neither: component 0 of a swizzle v.zw is component 2 of v,
        // and if v is a construct, its third part is looked at next.
        for (;;) {
            const Node& n = mNodes[size_t(p.node)];
            if (n.op == Op::Swizzle) {
                p = {n.arg[0], n.comp[p.comp]};
            } else if (n.op == Op::Construct) {
                p = {n.arg[p.comp], n.comp[p.comp]};
            } else {
                break;
            }
        }
    }
    const int width = int(parts.size());
    bool allConst = true, oneNode = true;
    for (const Component& p : parts) {
        allConst = allConst && IsConst(p.node);
        oneNode = oneNode && p.node == parts[0].node;
    }
    if (allConst) {
        float v[4];
        for (int k = 0; k < width; ++k) v[k] = mNodes[size_t(parts[size_t(k)].node)].value[parts[size_t(k)].comp];
        return Const(v, width);
    }
    if (oneNode) {
        uint8_t c[4];
        for (int k = 0; k < width; ++k) c[k] = parts[size_t(k)].comp;
        // The parts were looked through, so this node is not a swizzle or construct and Swizzle
        // cannot call back into here endlessly.
        return Swizzle(parts[0].node, c, width);
    }
    // Components of a construct made already are read from it: v.xyz
    // after v = float4(...) makes no second construct.
    {
        // The same region Make would give the new construct, so that a value from a loop is not
        // mixed up with one made outside it.
        int region = 0;
        if (currentLoop)
            for (const Component& p : parts) region = std::max(region, mNodes[size_t(p.node)].region);
        auto found = mConstructsOf.find(parts[0].node);
        // Looks at no more than the 16 latest constructs that read the first part's node, which
        // bounds the search in programs that make many.
        if (found != mConstructsOf.end())
            for (size_t at = found->second.size() > 16 ? found->second.size() - 16 : 0; at < found->second.size(); ++at) {
                const int c = found->second[at];
                const Node& have = mNodes[size_t(c)];
                if (have.region != region) continue;
                uint8_t comps[4];
                bool all = true;
                for (int k = 0; k < width && all; ++k) {
                    // Cleared for each part and set again when it is found, so one missing part
                    // ends the search in this construct.
                    all = false;
                    for (int i = 0; i < have.width; ++i)
                        if (have.arg[i] == parts[size_t(k)].node && have.comp[i] == parts[size_t(k)].comp) {
                            comps[k] = uint8_t(i);
                            all = true;
                            break;
                        }
                }
                if (all) return Swizzle(c, comps, width);
            }
    }
    // Constant parts are gathered into one constant so that equal constructs
    // are equal nodes.
    Node n;
    n.op = Op::Construct;
    n.width = uint8_t(width);
    int constCount = 0;
    float cv[4];
    for (int k = 0; k < width; ++k)
        if (IsConst(parts[size_t(k)].node))
            cv[constCount++] = mNodes[size_t(parts[size_t(k)].node)].value[parts[size_t(k)].comp];
    // float4(x, 1, y, 0) keeps the constant (1, 0) once, and its second and fourth parts read
    // components 0 and 1 of it.
    const int constNode = constCount ? Const(cv, constCount) : kNoNode;
    constCount = 0;
    for (int k = 0; k < width; ++k) {
        if (IsConst(parts[size_t(k)].node)) {
            n.arg[k] = constNode;
            n.comp[k] = uint8_t(constCount++);
        } else {
            n.arg[k] = parts[size_t(k)].node;
            n.comp[k] = parts[size_t(k)].comp;
        }
    }
    const int id = Make(n);
    // True for a node that has just been appended. The node is listed under each source it reads,
    // and the test on the last entry keeps one that reads a source twice from being listed twice.
    if (id == Count() - 1)
        for (int k = 0; k < width; ++k) {
            std::vector<int>& list = mConstructsOf[n.arg[k]];
            if (list.empty() || list.back() != id) list.push_back(id);
        }
    return id;
}

// ---------------------------------------------------------------------------
// 3. Arithmetic
// ---------------------------------------------------------------------------

int Graph::ComponentWise(Op op, int a, int b, int c) {
    const int w = mNodes[size_t(a)].width;
    if ((b >= 0 && mNodes[size_t(b)].width != w) || (c >= 0 && mNodes[size_t(c)].width != w))
        Fail("internal error: operand widths differ");
    return MakeOp(op, w, a, b, c);
}

// A one-component operation applied to each component.
int Graph::PerComponent(Op op, int x) {
    const int w = mNodes[size_t(x)].width;
    if (w == 1) return MakeOp(op, 1, x);
    std::vector<Component> parts;
    // Each component gets its own node, so a component wanted elsewhere is shared, and equal
    // components are computed once.
    for (int k = 0; k < w; ++k) parts.push_back({MakeOp(op, 1, Comp(x, k)), 0});
    return Construct(parts);
}

int Graph::Neg(int x) {
    return ComponentWise(Op::Neg, x);
}

// vs_1_1 gets the larger of x and -x, and the ps_1_x profiles refuse, even for a constant.
int Graph::Abs(int x) {
    if (mProfile == Profile::VS20 || mProfile == Profile::PS20) return ComponentWise(Op::Abs, x);
    if (mProfile == Profile::VS11) return Max(x, Neg(x));
    Unavailable("abs");
}

int Graph::Sat(int x) {
    if (IsPixel(mProfile)) return ComponentWise(Op::Sat, x);
    const int w = mNodes[size_t(x)].width;
    // Vertex profiles clamp in two steps: 1.5 becomes 1, and -0.5 passes the first and becomes 0
    // in the second.
    return Max(Min(x, Splat(Scalar(1.0f), w)), Splat(Scalar(0.0f), w));
}

int Graph::Add(int a, int b) {
    return ComponentWise(Op::Add, a, b);
}

int Graph::Mul(int a, int b) {
    return ComponentWise(Op::Mul, a, b);
}

int Graph::Mad(int a, int b, int c) {
    return ComponentWise(Op::Mad, a, b, c);
}

int Graph::Min(int a, int b) {
    // Two constants are let through on ps_1_x because they fold and leave no instruction. Max,
    // Frac, Rcp and others make the same exception.
    if (IsPs1x(mProfile) && !(IsConst(a) && IsConst(b))) Unavailable("min");
    return ComponentWise(Op::Min, a, b);
}

int Graph::Max(int a, int b) {
    if (IsPs1x(mProfile) && !(IsConst(a) && IsConst(b))) Unavailable("max");
    return ComponentWise(Op::Max, a, b);
}

int Graph::Frac(int x) {
    if (IsPs1x(mProfile) && !IsConst(x)) Unavailable("frac");
    return ComponentWise(Op::Frc, x);
}

// Frac is measured from the integer below, so this holds for negatives: -1.25 has a fraction of
// 0.75 and gives -2.
int Graph::Floor(int x) {
    return Sub(x, Frac(x));
}

// Adds the distance to the next integer: for 1.25 the fraction of -1.25 is 0.75, giving 2. A whole
// number has a fraction of 0 and stays.
int Graph::Ceil(int x) {
    return Add(x, Frac(Neg(x)));
}

int Graph::Rcp(int x) {
    if (IsPs1x(mProfile) && !IsConst(x)) Unavailable("division and rcp");
    return PerComponent(Op::Rcp, x);
}

int Graph::Rsq(int x) {
    if (IsPs1x(mProfile) && !IsConst(x)) Unavailable("rsqrt");
    return PerComponent(Op::Rsq, x);
}

// The reciprocal of the reciprocal root. For a constant 0 the inner step folds to infinity and the
// outer one back to 0.
int Graph::Sqrt(int x) {
    return Rcp(Rsq(x));
}

int Graph::Exp2(int x) {
    if (IsPs1x(mProfile) && !IsConst(x)) Unavailable("exp");
    return PerComponent(Op::Exp2, x);
}

int Graph::Log2(int x) {
    if (IsPs1x(mProfile) && !IsConst(x)) Unavailable("log");
    return PerComponent(Op::Log2, x);
}

// Both operands must have the same width. Constants are folded before the profile is looked at, so
// constant powers work in ps_1_x too.
int Graph::Pow(int a, int b) {
    const int w = mNodes[size_t(a)].width;
    if (IsConst(a) && IsConst(b)) {
        float v[4];
        for (int k = 0; k < w; ++k)
            v[k] = FoldComponent(Op::Pow, mNodes[size_t(a)].value[k], mNodes[size_t(b)].value[k], 0);
        return Const(v, w);
    }
    if (IsConstValue(b, 1.0f)) return a;
    // Needs no pow, so squaring also works in ps_1_x.
    if (IsConstValue(b, 2.0f)) return Mul(a, a);
    // Built as 2 ^ (b * log2(a)): 8 to the power 2 is 2 ^ (2 * 3) = 64.
    if (mProfile == Profile::VS11) return Exp2(Mul(b, Log2(a)));
    if (IsPs1x(mProfile)) Unavailable("pow");
    if (w == 1) return MakeOp(Op::Pow, 1, a, b);
    std::vector<Component> parts;
    for (int k = 0; k < w; ++k) parts.push_back({MakeOp(Op::Pow, 1, Comp(a, k), Comp(b, k)), 0});
    return Construct(parts);
}

// The result has one component. The cases go from narrow to wide, and constants shorten the work
// before a Dot node is made.
int Graph::Dot(int a, int b) {
    const int w = mNodes[size_t(a)].width;
    if (mNodes[size_t(b)].width != w) Fail("internal error: dot of different widths");
    if (w == 1) return Mul(a, b);
    if (w == 2) {
        if (mProfile == Profile::PS20) return MakeOp(Op::Dp2Add, 1, a, b, Scalar(0.0f));
        if (IsPs1x(mProfile)) Unavailable("a dot product of two components");
        // Other profiles add the second product to the first with one mad.
        return Mad(Comp(a, 1), Comp(b, 1), Mul(Comp(a, 0), Comp(b, 0)));
    }
    if (w == 4 && mProfile == Profile::PS11) Unavailable("dp4");
    if (IsConst(a) && IsConst(b)) return MakeOp(Op::Dot, 1, a, b, kNoNode, uint8_t(w));
    // A constant with one component not zero picks a component.
    for (int k = 0; k < 2; ++k) {
        const int cst = k == 0 ? a : b, other = k == 0 ? b : a;
        if (!IsConst(cst)) continue;
        int nonZero = -1, count = 0;
        for (int i = 0; i < w; ++i)
            if (mNodes[size_t(cst)].value[i] != 0.0f) nonZero = i, ++count;
        if (count == 0) return Scalar(0.0f);
        // A dot with (0, 2, 0) is just the other operand's y times 2.
        if (count == 1) return Mul(Comp(other, nonZero), Scalar(mNodes[size_t(cst)].value[nonZero]));
    }
    // Dot products with zero components shrink: (x, y, z, 0) . v is dp3.
    if (w == 4) {
        for (int k = 0; k < 2; ++k) {
            const int cst = k == 0 ? a : b;
            // Goes through Dot again with three components, so the shorter constant gets another
            // chance at the rules above.
            if (IsConst(cst) && mNodes[size_t(cst)].value[3] == 0.0f)
                return Dot(Resize(a, 3), Resize(b, 3));
        }
    }
    int x = a, y = b;
    if (x > y) std::swap(x, y);
    return MakeOp(Op::Dot, 1, x, y, kNoNode, uint8_t(w));
}

int Graph::Cross(int a, int b) {
    if (mProfile == Profile::VS20 || mProfile == Profile::PS20) {
        // Crs is excluded from folding in MakeChecked, so constants are worked out here.
        if (IsConst(a) && IsConst(b)) {
            const Node& x = mNodes[size_t(a)];
            const Node& y = mNodes[size_t(b)];
            const float v[3] = {x.value[1] * y.value[2] - x.value[2] * y.value[1],
                                x.value[2] * y.value[0] - x.value[0] * y.value[2],
                                x.value[0] * y.value[1] - x.value[1] * y.value[0]};
            return Const(v, 3);
        }
        return MakeOp(Op::Crs, 3, a, b);
    }
    if (IsPs1x(mProfile)) Unavailable("cross");
    const uint8_t yzx[3] = {1, 2, 0}, zxy[3] = {2, 0, 1};
    // The two products of the usual formula, with the components rotated one way and then the
    // other: x is a.y * b.z - a.z * b.y.
    return Sub(Mul(Swizzle(a, yzx, 3), Swizzle(b, zxy, 3)), Mul(Swizzle(a, zxy, 3), Swizzle(b, yzx, 3)));
}

// Nrm is used for three components in the 2.0 profiles. Constants take the general route because
// Nrm does not fold, while dot, rsq and mul do. The general route multiplies x by one over its
// length.
int Graph::Normalize(int x) {
    const int w = mNodes[size_t(x)].width;
    if (w == 3 && (mProfile == Profile::VS20 || mProfile == Profile::PS20) && !IsConst(x))
        return MakeOp(Op::Nrm, 3, x);
    return Mul(x, Splat(Rsq(Dot(x, x)), w));
}

int Graph::Lerp(int a, int b, int t) {
    // The ends are returned as they are, which saves an instruction and keeps them exact.
    if (IsConstValue(t, 0.0f)) return a;
    if (IsConstValue(t, 1.0f)) return b;
    if (mProfile == Profile::VS11) return Mad(t, Sub(b, a), a);
    // The weight is the first operand and the value at weight 1 the second, hence t, b, a: t * (b
    // - a) + a.
    return ComponentWise(Op::Lrp, t, b, a);
}

int Graph::LitOp(int x) {
    // Vertex profiles have an instruction for this; pixel profiles build it from max, comparisons
    // and pow below.
    if (mProfile == Profile::VS11 || mProfile == Profile::VS20) return MakeOp(Op::Lit, 4, x);
    // (1, max(n.l, 0), n.l > 0 && n.h > 0 ? n.h ^ power : 0, 1)
    const int nl = Comp(x, 0), nh = Comp(x, 1), power = Comp(x, 3);
    const int zero = Scalar(0.0f), one = Scalar(1.0f);
    const int diffuse = Max(nl, zero);
    const int lit = And(Lt(zero, nl), Lt(zero, nh));
    // The base is clamped to 0 because Pow works on the magnitude and would treat a negative n.h
    // as positive.
    const int specular = Select(lit, Pow(Max(nh, zero), power), zero);
    return Construct({{one, 0}, {diffuse, 0}, {specular, 0}, {one, 0}});
}

// ---------------------------------------------------------------------------
// 4. Functions built from others: sine, cosine, comparisons, selects
// ---------------------------------------------------------------------------

// The angle brought into [-pi, pi]: x - 2 pi floor(x / 2 pi + 1/2).
int Graph::Reduce(int x) {
    const float kTwoPi = 6.28318530717958648f, kPi = 3.14159265358979324f;
    // For x = 7 the sum is about 1.614, its fraction 0.614, and the result about 0.717, which is 7
    // - 2 pi.
    const int t = Frac(Mad(x, Scalar(1.0f / kTwoPi), Scalar(0.5f)));
    return Mad(t, Scalar(kTwoPi), Scalar(-kPi));
}

// Component 0 is the cosine and component 1 the sine, as Sin and Cos read them. Both pass the same
// reduced angle for the same x, so the two functions share one node.
int Graph::SinCosRaw(int x) {
    return MakeOp(Op::SinCos, 2, x);
}

// c[0] + c[1] x + c[2] x^2 + ... by Horner's rule.
int Graph::Polynomial(int x, const float* c, int count) {
    // Starts at the highest coefficient and works down, one mad for each remaining one; count must
    // be at least 1. With three coefficients it is (c2 * x + c1) * x + c0.
    int p = Scalar(c[count - 1]);
    for (int k = count - 2; k >= 0; --k) p = Mad(p, x, Scalar(c[k]));
    return p;
}

// Vectors are split and handled one component at a time. A constant is folded before the profile
// check, so it is accepted in ps_1_x as well.
int Graph::Sin(int x) {
    const int w = mNodes[size_t(x)].width;
    if (w > 1) {
        std::vector<Component> parts;
        for (int k = 0; k < w; ++k) parts.push_back({Sin(Comp(x, k)), 0});
        return Construct(parts);
    }
    if (IsConst(x)) return Scalar(std::sin(mNodes[size_t(x)].value[0]));
    if (IsPs1x(mProfile)) Unavailable("sin");
    const int r = Reduce(x);
    if (mProfile == Profile::VS11) {
        // Taylor series of sin(r) / r in r^2 to the r^12 term: within 3e-5
        // on [-pi, pi].
        static const float kC[] = {1.0f, -1.0f / 6, 1.0f / 120, -1.0f / 5040, 1.0f / 362880, -1.0f / 39916800,
                                   1.0f / 6227020800.0f};
        // The series is that of sin(r) / r, so the factor r is put back at the end.
        return Mul(r, Polynomial(Mul(r, r), kC, 7));
    }
    return Comp(SinCosRaw(r), 1);
}

int Graph::Cos(int x) {
    const int w = mNodes[size_t(x)].width;
    if (w > 1) {
        std::vector<Component> parts;
        for (int k = 0; k < w; ++k) parts.push_back({Cos(Comp(x, k)), 0});
        return Construct(parts);
    }
    if (IsConst(x)) return Scalar(std::cos(mNodes[size_t(x)].value[0]));
    if (IsPs1x(mProfile)) Unavailable("cos");
    const int r = Reduce(x);
    if (mProfile == Profile::VS11) {
        static const float kC[] = {1.0f,          -1.0f / 2,       1.0f / 24,
                                   -1.0f / 720,   1.0f / 40320,    -1.0f / 3628800,
                                   1.0f / 479001600.0f, -1.0f / 87178291200.0f};
        // Cosine is even, so the polynomial in r * r is the whole result and no factor r follows.
        // Its eight terms reach r^14.
        return Polynomial(Mul(r, r), kC, 8);
    }
    return Comp(SinCosRaw(r), 0);
}

// ps_1_1 compares one value at a time with cnd, whose condition is r0.a
// > 0.5: a < b is (b - a + 0.5) > 0.5.
int Graph::Cnd(int c, int a, int b) {
    // The condition must be a single value, but a and b may be vectors of one width, and that
    // value then chooses for the whole vector.
    if (mNodes[size_t(c)].width != 1) Unavailable("a comparison of more than one component");
    if (IsConst(c)) return mNodes[size_t(c)].value[0] > 0.5f ? a : b;
    const int w = mNodes[size_t(a)].width;
    if (mNodes[size_t(b)].width != w) Fail("internal error: operand widths differ");
    return MakeOp(Op::Cnd, w, c, a, b);
}

// b - a + 0.5 for cnd; as 0.5 - (a - b) where the constants would leave
// [-1, 1] otherwise (a >= 0.6: 1.1 - a).
int Graph::LessCondition(int a, int b) {
    const int c = Add(Sub(b, a), Scalar(0.5f));
    const Node& n = mNodes[size_t(c)];
    // Looks at operands of the finished sum. For b = 0.6 the sum has folded to 1.1 - a, and 1.1 is
    // out of range, so 0.5 - (a - 0.6) is built instead. Checking component 0 is enough because Lt
    // and Ge refuse vectors before calling.
    for (int k = 0; k < 3; ++k)
        if (n.arg[k] >= 0 && IsConst(n.arg[k]) && std::fabs(mNodes[size_t(n.arg[k])].value[0]) > 1.0f)
            return Add(Neg(Sub(a, b)), Scalar(0.5f));
    return c;
}

// A condition of one value repeated: the value.
int Graph::OneCondition(int c) const {
    const Node& n = mNodes[size_t(c)];
    if (n.width == 1) return c;
    if (n.op != Op::Swizzle || mNodes[size_t(n.arg[0])].width != 1) return kNoNode;
    return n.arg[0];
}

// Gives 1 where a is below b and 0 elsewhere, for each component. Select recognises the shapes
// made here and uses their operands directly, so the constants 0 and 1 and their places matter.
int Graph::Lt(int a, int b) {
    if (IsConst(a) && IsConst(b)) return ComponentWise(Op::Slt, a, b);
    if (!IsPixel(mProfile)) return ComponentWise(Op::Slt, a, b);
    if (mProfile == Profile::PS11) {
        if (mNodes[size_t(a)].width != 1) Unavailable("a comparison of more than one component");
        return Cnd(LessCondition(a, b), Scalar(1.0f), Scalar(0.0f));
    }
    const int w = mNodes[size_t(a)].width;
    const int zero = Splat(Scalar(0.0f), w), one = Splat(Scalar(1.0f), w);
    // Cmp takes its first choice when a - b is 0 or more, which is when a is not below b, so zero
    // comes first.
    return Cmp(Sub(a, b), zero, one);
}

int Graph::Ge(int a, int b) {
    if (IsConst(a) && IsConst(b)) return ComponentWise(Op::Sge, a, b);
    if (!IsPixel(mProfile)) return ComponentWise(Op::Sge, a, b);
    if (mProfile == Profile::PS11) {
        if (mNodes[size_t(a)].width != 1) Unavailable("a comparison of more than one component");
        // The same test as Lt with the answers exchanged: equal values give 0.5, which is not
        // above 0.5, so the result is 1.
        return Cnd(LessCondition(a, b), Scalar(0.0f), Scalar(1.0f));
    }
    const int w = mNodes[size_t(a)].width;
    const int zero = Splat(Scalar(0.0f), w), one = Splat(Scalar(1.0f), w);
    return Cmp(Sub(a, b), one, zero);
}

int Graph::Eq(int a, int b) {
    if (a == b) return Splat(Scalar(1.0f), mNodes[size_t(a)].width);
    // Equal means neither is below the other, so the product of the two tests is 1 just then. For
    // 2 and 3 they are 0 and 1, giving 0.
    if (!IsPixel(mProfile) || (IsConst(a) && IsConst(b))) return Mul(Ge(a, b), Ge(b, a));
    const int w = mNodes[size_t(a)].width;
    const int zero = Splat(Scalar(0.0f), w), one = Splat(Scalar(1.0f), w);
    // -|a - b| reaches 0 only when the two are equal; any difference makes it negative and picks
    // zero.
    if (mProfile == Profile::PS20) return Cmp(Neg(Abs(Sub(a, b))), one, zero);
    return Mul(Ge(a, b), Ge(b, a));
}

int Graph::Ne(int a, int b) {
    return Not(Eq(a, b));
}

// Expects a condition of 0 or 1. A comparison is reversed at its source where possible, which
// costs no extra instruction and keeps a form Select can recognise.
int Graph::Not(int x) {
    const Node& n = mNodes[size_t(x)];
    if (n.op == Op::Slt) return ComponentWise(Op::Sge, n.arg[0], n.arg[1]);
    if (n.op == Op::Sge) return ComponentWise(Op::Slt, n.arg[0], n.arg[1]);
    // Exchanging the constants inverts a 0 or 1 result without a subtraction.
    if (n.op == Op::Cmp && IsConst(n.arg[1]) && IsConst(n.arg[2])) return Cmp(n.arg[0], n.arg[2], n.arg[1]);
    if (n.op == Op::Cnd && IsConst(n.arg[1]) && IsConst(n.arg[2])) return Cnd(n.arg[0], n.arg[2], n.arg[1]);
    const int w = n.width;
    return Sub(Splat(Scalar(1.0f), w), x);
}

// For conditions of 0 or 1. The first two lines return an operand when the other is false, when it
// is itself true, or when both are the same node.
int Graph::Or(int a, int b) {
    if (IsConstValue(a, 0.0f) || IsConstValue(b, 1.0f) || a == b) return b;
    if (IsConstValue(b, 0.0f) || IsConstValue(a, 1.0f)) return a;
    // Max is refused in ps_1_x, so this uses a + b - a * b: both true gives 1 + 1 - 1 = 1.
    if (IsPs1x(mProfile)) return Sub(Add(a, b), Mul(a, b));
    return Max(a, b);
}

// Picks a where c is 0 or more and b elsewhere, using cmp where the profile has it and building it
// from other operations where not.
int Graph::Cmp(int c, int a, int b) {
    if (IsConst(c)) {
        const Node& n = mNodes[size_t(c)];
        std::vector<Component> parts;
        // Each component of a constant condition is decided now, so (1, -1) gives the first
        // component of a and the second of b.
        for (int k = 0; k < n.width; ++k) parts.push_back({n.value[k] >= 0.0f ? a : b, uint8_t(k)});
        return Construct(parts);
    }
    if (mProfile == Profile::PS20 || mProfile == Profile::PS12 || mProfile == Profile::PS13)
        return ComponentWise(Op::Cmp, c, a, b);
    if (mProfile == Profile::PS11) {  // c >= 0: not (0.5 - c > 0.5)
        const int one = OneCondition(c);
        if (one == kNoNode) Unavailable("a comparison of more than one component");
        // The choices are exchanged because the test is reversed. For c = 0 the sum is 0.5, not
        // above 0.5, and a is taken; for c = -0.25 it is 0.75 and b is taken.
        return Cnd(Add(Neg(one), Scalar(0.5f)), b, a);
    }
    const int w = mNodes[size_t(c)].width;
    return Select(Ge(c, Splat(Scalar(0.0f), w)), a, b);
}

// Picks a where cond is not 0 and b where it is. A condition that is not constant is expected to
// be 0 or 1, and a and b to have its width.
int Graph::Select(int cond, int a, int b) {
    if (a == b) return a;
    const Node& c = mNodes[size_t(cond)];
    const int w = c.width;
    if (c.op == Op::Const) {
        std::vector<Component> parts;
        for (int k = 0; k < w; ++k) parts.push_back({c.value[k] != 0.0f ? a : b, uint8_t(k)});
        return Construct(parts);
    }
    // Choosing between 1 and 0 is the condition itself, so no node is made.
    if (IsConstValue(a, 1.0f) && IsConstValue(b, 0.0f)) return cond;
    if (IsConstValue(a, 0.0f) && IsConstValue(b, 1.0f)) return Not(cond);
    if (mProfile == Profile::PS20 || mProfile == Profile::PS12 || mProfile == Profile::PS13) {
        // A condition made by cmp from constants 0 and 1 (or one such
        // condition repeated) selects directly.
        Node m = c;
        bool repeated = false;
        if (m.op == Op::Swizzle && mNodes[size_t(m.arg[0])].width == 1) {
            m = mNodes[size_t(m.arg[0])];
            repeated = true;
        }
        if (m.op == Op::Cmp && IsConst(m.arg[1]) && IsConst(m.arg[2])) {
            // The value Cmp tested is taken instead of its 0 or 1 result, which drops one
            // comparison. It is widened again if the condition was one value repeated.
            const int d = repeated ? Splat(m.arg[0], w) : m.arg[0];
            const int k1 = m.arg[1], k0 = m.arg[2];
            if (IsConstValue(k1, 1.0f) && IsConstValue(k0, 0.0f)) return Cmp(d, a, b);
            if (IsConstValue(k1, 0.0f) && IsConstValue(k0, 1.0f)) return Cmp(d, b, a);
        }
        // Cmp tests for 0 or more, so the condition is negated: 1 becomes -1 and picks a, while 0
        // stays 0 and picks b, hence b first.
        return Cmp(Neg(cond), b, a);
    }
    if (mProfile == Profile::PS11) {
        // A condition made by cnd from constants 1 and 0 selects directly;
        // any other is 0 or 1, itself above 0.5 or not.
        const int one = OneCondition(cond);
        if (one == kNoNode) Unavailable("a comparison of more than one component");
        const Node& m = mNodes[size_t(one)];
        if (m.op == Op::Cnd && IsConstValue(m.arg[1], 1.0f) && IsConstValue(m.arg[2], 0.0f))
            return Cnd(m.arg[0], a, b);
        if (m.op == Op::Cnd && IsConstValue(m.arg[1], 0.0f) && IsConstValue(m.arg[2], 1.0f))
            return Cnd(m.arg[0], b, a);
        // A condition of 1 is above 0.5 and takes a; 0 takes b.
        return Cnd(one, a, b);
    }
    if (IsPs1x(mProfile)) Unavailable("a condition");
    // Vertex: cond * a + (1 - cond) * b, exact for a condition of 0 or 1.
    if (IsConstValue(b, 0.0f)) return Mul(cond, a);
    if (IsConstValue(a, 0.0f)) return Mul(Not(cond), b);
    // For a condition of 1 this is a + 0 * b, and for 0 it is 0 * a + b. The two shortcuts above
    // drop the half that would be multiplied by 0.
    return Mad(cond, a, Mul(Not(cond), b));
}

// ---------------------------------------------------------------------------
// 5. Textures and kills
// ---------------------------------------------------------------------------

int Graph::Tex(TexKind kind, int sampler, int coord) {
    if (!IsPixel(mProfile)) Fail(std::string("texture sampling is not available in ") + ProfileName(mProfile));
    Node n;
    n.op = Op::Tex;
    n.width = 4;
    n.imm = kind;
    n.arg[0] = coord;
    n.aux = sampler;
    return Make(n);
}

// Goes straight to Make, which keeps the copy a node of its own. Through MakeChecked a constant
// would be folded, and FoldComponent has no case for Mov and would give 0.
int Graph::Copy(int x) {
    Node n;
    n.op = Op::Mov;
    n.width = mNodes[size_t(x)].width;
    n.arg[0] = x;
    return Make(n);
}

// Nothing reads the result of a kill, so its id is also kept in kills, in the order first made.
int Graph::Kill(int x) {
    if (!IsPixel(mProfile)) Fail(std::string("discard and clip are not available in ") + ProfileName(mProfile));
    Node n;
    n.op = Op::Kill;
    n.width = mNodes[size_t(x)].width;
    n.arg[0] = x;
    const int id = Make(n);
    // Make returns the old id for an equal kill, and this keeps it from being listed twice.
    for (int k : kills)
        if (k == id) return id;
    kills.push_back(id);
    return id;
}

}  // namespace vxd3dx::hlsl
