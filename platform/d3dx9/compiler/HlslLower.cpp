// Index
//   1. Values, variables and the lowering state
//   2. Conversions and component helpers
//   3. Uniforms and the entry point's inputs and outputs
//   4. Expressions
//   5. Assignments and lvalues
//   6. Calls: user functions (inlined) and intrinsics
//   7. Statements: blocks, branches, loops, control flags
//   8. Driver
#include "HlslLower.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <map>

namespace vxd3dx::hlsl {

void SplitSemantic(std::string_view semantic, std::string& name, uint32_t& index) {
    size_t end = semantic.size();
    while (end > 0 && semantic[end - 1] >= '0' && semantic[end - 1] <= '9') --end;
    name.clear();
    for (char c : semantic.substr(0, end)) name += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    index = 0;
    for (char c : semantic.substr(end)) index = std::min<uint32_t>(index * 10 + uint32_t(c - '0'), 1000);
    if (name == "SV_POSITION") name = "POSITION";
    if (name == "SV_TARGET") name = "COLOR";
    if (name == "SV_DEPTH") name = "DEPTH";
}

namespace {

// ---------------------------------------------------------------------------
// 1. Values, variables and the lowering state
// ---------------------------------------------------------------------------

constexpr int kMaxCallDepth = 64;
// Bounds on hostile input: statements run (unrolled loops multiply them)
// and regions run under a condition inside one another.
constexpr int kMaxStatements = 100000;
constexpr int kMaxConditionDepth = 256;
constexpr size_t kMaxComponents = 65536;
// Values moved between variables in all (declared, read, stored, saved and
// merged around branches): unrolled loops multiply them.
constexpr size_t kMaxWork = size_t(8) << 20;

struct Value {
    const Type* type = nullptr;
    std::vector<Component> c;  // node kNoNode: never given a value (reads as 0)
    int sampler = -1;          // samplers: the uniform
    // A uniform not read yet, from register reg on: members and constant
    // indices move reg; a computed index (relIndex, in registers, or the
    // kept loop's counter relLoop) applies to every register.
    bool lazy = false;
    int uniform = -1;
    uint32_t reg = 0;
    int relIndex = kNoNode;
    int relLoop = -1;
};

struct Variable {
    std::string_view name;
    const Type* type = nullptr;
    std::vector<Component> c;
    bool isConst = false;
    int uniform = -1;     // uniforms: read through Value::lazy
    int sampler = -1;     // sampler parameters: the uniform they stand for
    int loopCounter = 0;  // the counter of a kept loop
};

struct LValue {
    Variable* var = nullptr;
    std::vector<uint32_t> idx;
    const Type* type = nullptr;
};

struct Frame {
    const Function* fn = nullptr;
    size_t scopeBase = 0;
    Variable* ret = nullptr;
    Variable* returned = nullptr;
};

// A loop's flags, or a switch's: its break leaves the switch, its
// continue (null outside a loop) the loop around it.
struct LoopFlags {
    size_t frame;
    Variable* broken;
    Variable* continued;
};

// The switch being run: whether a section has been entered (and not left
// by a break), and each section's match of the selector.
struct SwitchState {
    Variable* entered;
    std::vector<std::pair<const Stmt*, int>> matches;
};

using Snapshot = std::vector<std::vector<Component>>;

class Lowering {
public:
    Lowering(const Program& p, TypeTable& t, LoweredProgram& out, KeepLoops keep)
        : mProgram(p), mTypes(t), mOut(out), g(out.graph), mProfile(out.graph.profile()), mKeep(keep) {}
    void Run(std::string_view entry);

private:
    // State.
    const Program& mProgram;
    TypeTable& mTypes;
    LoweredProgram& mOut;
    Graph& g;
    Profile mProfile;
    KeepLoops mKeep;
    std::deque<Variable> mVars;
    std::map<std::string_view, Variable*> mGlobals;
    std::vector<std::vector<Variable*>> mScopes;
    std::vector<Variable*> mLive;  // mutable variables in scope, oldest first
    std::vector<size_t> mLiveMarks;
    std::vector<Frame> mFrames;
    std::vector<LoopFlags> mLoops;
    std::vector<SwitchState> mSwitches;
    std::vector<int> mPath;  // conditions of the branches being run
    bool mInKeptLoop = false;
    int mStatements = 0;
    int mConditionDepth = 0;
    mutable size_t mWork = 0;
    void Work(size_t values) const {
        mWork += values;
        if (mWork > kMaxWork)
            Fail(g.Pos(), "the program is too large to compile: it moves more than " +
                              std::to_string(kMaxWork >> 20) + " million values once its loops are unrolled");
    }
    void CheckLocalSize(const VarDecl* d);
    struct Conditioned {
        Conditioned(Lowering& l, SourcePos pos) : lowering(l) {
            if (++lowering.mConditionDepth > kMaxConditionDepth)
                lowering.Fail(pos, "conditions nest too deeply (returns and breaks under conditions count too)");
        }
        ~Conditioned() { --lowering.mConditionDepth; }
        Lowering& lowering;
    };

    [[noreturn]] void Fail(SourcePos pos, const std::string& m) const { Throw(pos, m); }
    std::string Name(const Type* t) const { return TypeName(mTypes, t); }

    // Scopes and variables.
    void PushScope();
    void PopScope();
    Variable* Declare(std::string_view name, const Type* type, SourcePos pos, bool isConst);
    Variable* Hidden(const Type* type, int node);
    Variable* Lookup(std::string_view name);
    Snapshot Take() const;
    void Restore(const Snapshot& s);
    void Merge(int cond, const Snapshot& thenState, const Snapshot& elseState);
    int PathCondition();

    // Conversions and components.
    int Vec(const std::vector<Component>& c, size_t from, size_t count);
    int Vec(const Value& v) { return Vec(v.c, 0, v.c.size()); }
    Value FromNode(const Type* t, int node);
    Value Materialize(const Value& v, SourcePos pos);
    std::vector<BaseType> LeafBases(const Type* t);
    void ConvertBases(std::vector<Component>& c, const std::vector<BaseType>& from, const std::vector<BaseType>& to);
    int ConvertNode(int node, BaseType from, BaseType to);
    Value Convert(const Value& v, const Type* to, bool explicitCast, SourcePos pos);
    bool Convertible(const Type* from, const Type* to, bool explicitCast);
    int ConversionCost(const Type* from, const Type* to);
    const Type* Common(const Type* a, const Type* b, SourcePos pos);
    int BoolScalar(const Value& v, SourcePos pos);
    template <class F>
    Value Map(const Type* t, const std::vector<Value>& args, F f);
    Value Scalar(BaseType b, float v);

    // Uniforms and entry.
    void UniformLayout(const Type* t, uint32_t base, std::vector<std::pair<uint32_t, uint8_t>>& out);
    int AddUniform(const VarDecl* d, const Type* type);
    void DeclareGlobals();
    void BindInputs(const Type* t, const std::string& semantic, std::vector<Component>& c, SourcePos pos);
    void BindOutputs(const Type* t, const std::string& semantic, const std::vector<Component>& c, size_t offset,
                     SourcePos pos);
    void AddVarying(std::vector<Varying>& list, const std::string& semantic, int width, SourcePos pos, bool input,
                    int& index);

    // Expressions.
    Value Eval(const Expr* e);
    Value EvalValue(const Expr* e) { return Materialize(Eval(e), e->pos); }
    Value Literal(const Expr* e);
    Value EvalName(const Expr* e);
    Value EvalMember(const Expr* e);
    Value EvalIndex(const Expr* e);
    Value SelectElement(const Value& v, const Value& index, SourcePos pos);
    Value EvalConstructor(const Expr* e);
    Value EvalUnary(const Expr* e);
    Value EvalBinary(const Expr* e);
    Value Arith(std::string_view op, const Value& a, const Value& b, SourcePos pos);
    Value EvalConditional(const Expr* e);
    Value EvalInitializer(const Expr* init, const Type* type, SourcePos pos);
    const Type* SizedBy(const VarDecl* d, const Type* init);
    Value InitialValue(const VarDecl* d, const Type*& type);
    bool SwizzleOf(std::string_view s, const Type* t, std::vector<uint32_t>& idx);
    bool LoopIndex(const Expr* index, int& loop, int& offset);

    // Assignments.
    LValue EvalLValue(const Expr* e);
    Value Read(const LValue& lv);
    void Store(const LValue& lv, const Value& v, SourcePos pos);
    Value EvalAssign(const Expr* e);

    // Calls.
    Value EvalCall(const Expr* e);
    Value Inline(const Function* f, const Expr* call, std::vector<Value>& args);
    Value Intrinsic(const Expr* e, std::vector<Value>& args);
    Value Mul(const Value& a, const Value& b, SourcePos pos);
    Value VectorTimesMatrix(const std::vector<Component>& v, const Value& m, size_t k, SourcePos pos);
    Value Texture(const Expr* e, std::vector<Value>& args, TexKind kind, SamplerKind want, int width);
    int Determinant(const std::vector<Component>& m, int n);
    int Acos(int x);
    int Atan2(int y, int x);

    // Statements.
    void Exec(const Stmt* s);
    void ExecScoped(const Stmt* s) {
        PushScope();
        Exec(s);
        PopScope();
    }
    void ExecBlock(const std::vector<Stmt*>& body, size_t from);
    void ExecDecl(const Stmt* s);
    void ExecIf(int cond, const Stmt* then, const Stmt* otherwise);
    void ExecBranches(int cond, SourcePos pos, const std::function<void()>& then,
                      const std::function<void()>& otherwise);
    int StopCondition();
    void ClearStopFlags();
    void ExecLoop(const Stmt* s);
    void ExecSwitch(const Stmt* s);
    void ExecCase(const Stmt* s);
    void LoopPasses(const Stmt* s, int pass);
    bool TryKeptLoop(const Stmt* s);
    void CollectAssigned(const Stmt* s, std::vector<std::string_view>& names, int depth);
    void CollectAssigned(const Expr* e, std::vector<std::string_view>& names, int depth);
    void Return(const Stmt* s);
};

void Lowering::PushScope() {
    mScopes.emplace_back();
    mLiveMarks.push_back(mLive.size());
}

void Lowering::PopScope() {
    // The scope's variables are gone for good: their values need no memory
    // (a loop unrolled declares its body's variables again on every pass).
    for (Variable* v : mScopes.back()) std::vector<Component>().swap(v->c);
    mScopes.pop_back();
    mLive.resize(mLiveMarks.back());
    mLiveMarks.pop_back();
}

Variable* Lowering::Declare(std::string_view name, const Type* type, SourcePos pos, bool isConst) {
    if (type->components > kMaxComponents) Fail(pos, "variable too large");
    Work(type->components);
    auto& scope = mScopes.back();
    for (Variable* v : scope)
        if (v->name == name) Fail(pos, "redefinition of \"" + std::string(name) + "\"");
    mVars.push_back(Variable{});
    Variable* v = &mVars.back();
    v->name = name;
    v->type = type;
    v->isConst = isConst;
    v->c.assign(type->components, Component{kNoNode, 0});
    scope.push_back(v);
    mLive.push_back(v);
    return v;
}

// A variable of the lowering's own (return values and flags), live in the
// current scope.
Variable* Lowering::Hidden(const Type* type, int node) {
    Work(type->components);
    mVars.push_back(Variable{});
    Variable* v = &mVars.back();
    v->type = type;
    v->c.assign(type->components, Component{node, 0});
    mLive.push_back(v);
    return v;
}

Variable* Lowering::Lookup(std::string_view name) {
    const size_t base = mFrames.empty() ? 0 : mFrames.back().scopeBase;
    for (size_t k = mScopes.size(); k-- > base;)
        for (Variable* v : mScopes[k])
            if (v->name == name) return v;
    auto f = mGlobals.find(name);
    return f == mGlobals.end() ? nullptr : f->second;
}

Snapshot Lowering::Take() const {
    Snapshot s;
    s.reserve(mLive.size());
    for (const Variable* v : mLive) s.push_back(v->c);
    size_t values = 0;
    for (const auto& c : s) values += c.size() + 1;
    Work(values);
    return s;
}

void Lowering::Restore(const Snapshot& s) {
    for (size_t k = 0; k < s.size() && k < mLive.size(); ++k) {
        Work(s[k].size() + 1);
        mLive[k]->c = s[k];
    }
}

// After both sides of a branch: every component they left different
// becomes a select on the condition; one never given a value on one side
// takes the other's.
void Lowering::Merge(int cond, const Snapshot& a, const Snapshot& b) {
    for (size_t k = 0; k < a.size() && k < mLive.size(); ++k) {
        std::vector<Component>& out = mLive[k]->c;
        Work(out.size() + 1);
        const std::vector<Component>& x = a[k];
        const std::vector<Component>& y = b[k];
        std::vector<uint32_t> differ;
        for (size_t i = 0; i < out.size(); ++i) {
            const Component& p = x[i];
            const Component& q = y[i];
            if (p.node == kNoNode) {
                out[i] = q;
            } else if (q.node == kNoNode || (p.node == q.node && p.comp == q.comp)) {
                out[i] = p;
            } else {
                differ.push_back(uint32_t(i));
            }
        }
        for (size_t at = 0; at < differ.size(); at += 4) {
            const size_t n = std::min<size_t>(4, differ.size() - at);
            std::vector<Component> pa, pb;
            for (size_t i = 0; i < n; ++i) {
                pa.push_back(x[differ[at + i]]);
                pb.push_back(y[differ[at + i]]);
            }
            const int s = g.Select(g.Splat(cond, int(n)), g.Construct(pa), g.Construct(pb));
            for (size_t i = 0; i < n; ++i) out[differ[at + i]] = {s, uint8_t(i)};
        }
    }
}

int Lowering::PathCondition() {
    int c = g.Scalar(1.0f);
    for (int p : mPath) c = g.And(c, p);
    return c;
}

// ---------------------------------------------------------------------------
// 2. Conversions and component helpers
// ---------------------------------------------------------------------------

int Lowering::Vec(const std::vector<Component>& c, size_t from, size_t count) {
    std::vector<Component> parts;
    for (size_t k = 0; k < count; ++k) {
        Component p = c[from + k];
        if (p.node == kNoNode) p = {g.Scalar(0.0f), 0};
        parts.push_back(p);
    }
    return g.Construct(parts);
}

Value Lowering::FromNode(const Type* t, int node) {
    Value v;
    v.type = t;
    const int w = g[node].width;
    for (int k = 0; k < w; ++k) v.c.push_back({node, uint8_t(k)});
    return v;
}

Value Lowering::Scalar(BaseType b, float f) {
    return FromNode(mTypes.Scalar(b), g.Scalar(f));
}

std::vector<BaseType> Lowering::LeafBases(const Type* t) {
    std::vector<BaseType> out;
    std::function<void(const Type*)> walk = [&](const Type* x) {
        switch (x->kind) {
            case Type::Numeric: out.insert(out.end(), x->components, x->base); break;
            case Type::Array:
                for (uint32_t k = 0; k < x->length; ++k) walk(x->element);
                break;
            case Type::Struct:
                for (const StructMember& m : mTypes.Struct(x->structIndex).members) walk(m.type);
                break;
            default: break;
        }
    };
    walk(t);
    return out;
}

int Lowering::ConvertNode(int node, BaseType from, BaseType to) {
    if (from == to || from == BaseType::Bool) return node;
    const int w = g[node].width;
    const int zero = g.Splat(g.Scalar(0.0f), w);
    if (to == BaseType::Bool) return g.Ne(node, zero);
    if (to == BaseType::Int && from == BaseType::Float) {
        if (g.IsConst(node)) {
            float v[4];
            for (int k = 0; k < w; ++k) v[k] = std::trunc(g[node].value[k]);
            return g.Const(v, w);
        }
        // Toward zero: x - frac(|x|) with the sign of x.
        const int f = g.Frac(g.Abs(node));
        return g.Select(g.Ge(node, zero), g.Sub(node, f), g.Add(node, f));
    }
    return node;
}

void Lowering::ConvertBases(std::vector<Component>& c, const std::vector<BaseType>& from,
                            const std::vector<BaseType>& to) {
    size_t k = 0;
    while (k < c.size()) {
        if (from[k] == to[k] || from[k] == BaseType::Bool || (from[k] == BaseType::Int && to[k] == BaseType::Float)) {
            ++k;
            continue;
        }
        size_t n = 1;
        while (n < 4 && k + n < c.size() && from[k + n] == from[k] && to[k + n] == to[k]) ++n;
        const int node = ConvertNode(Vec(c, k, n), from[k], to[k]);
        for (size_t i = 0; i < n; ++i) c[k + i] = {node, uint8_t(i)};
        k += n;
    }
}

bool Lowering::Convertible(const Type* from, const Type* to, bool explicitCast) {
    if (from == to) return true;
    if (from->kind == Type::Sampler && to->kind == Type::Sampler)
        return from->sampler == to->sampler || from->sampler == SamplerKind::Any || to->sampler == SamplerKind::Any;
    if (from->kind != Type::Numeric || to->kind != Type::Numeric) {
        // Structs and arrays: their components in order. A cast takes the
        // first ones of any value at least as large (or repeats a scalar);
        // arrays of as many components convert by themselves.
        const auto aggregate = [&](const Type* t) {
            return t->kind == Type::Numeric || ((t->kind == Type::Struct || t->kind == Type::Array) &&
                                                t->components > 0 && !HasSampler(mTypes, t));
        };
        if (!aggregate(from) || !aggregate(to)) return false;
        if (explicitCast) return from->components >= to->components || from->IsScalar();
        return from->kind == Type::Array && to->kind == Type::Array && from->components == to->components;
    }
    if (from->components == 1) return true;
    if (to->components == 1) return true;
    if (from->isMatrix && to->isMatrix) return to->rows <= from->rows && to->cols <= from->cols;
    if (!from->isMatrix && !to->isMatrix) return to->cols <= from->cols;
    // A matrix of one row or column is a vector.
    const Type* matrix = from->isMatrix ? from : to;
    if (matrix->rows == 1 || matrix->cols == 1) return to->components <= from->components;
    return from->components == to->components;
}

// How far a type is from a parameter's (overload choice): 0 the same.
int Lowering::ConversionCost(const Type* from, const Type* to) {
    if (from == to) return 0;
    if (!Convertible(from, to, false)) return 1000;
    if (from->kind != Type::Numeric || to->kind != Type::Numeric) return 1;
    if (from->rows == to->rows && from->cols == to->cols && from->isMatrix == to->isMatrix) return 1;
    if (from->components == 1) return 2;
    return 3;
}

Value Lowering::Convert(const Value& in, const Type* to, bool explicitCast, SourcePos pos) {
    if (in.type == to) return Materialize(in, pos);
    if (!Convertible(in.type, to, explicitCast))
        Fail(pos, "cannot convert from \"" + Name(in.type) + "\" to \"" + Name(to) + "\"");
    if (in.type->kind == Type::Sampler) {
        Value v = in;
        v.type = to;
        return v;
    }
    const Value v = Materialize(in, pos);
    Value out;
    out.type = to;
    const Type* from = v.type;
    if (from->kind != Type::Numeric) {  // structs and arrays: their first components
        out.c.assign(v.c.begin(), v.c.begin() + long(to->components));
        std::vector<BaseType> fromBases = LeafBases(from);
        fromBases.resize(to->components);
        ConvertBases(out.c, fromBases, LeafBases(to));
        return out;
    }
    if (from->components == 1) {
        out.c.assign(to->components, v.c[0]);
    } else if (to->kind == Type::Numeric && to->components == 1) {
        out.c = {v.c[0]};
    } else if (from->isMatrix && to->isMatrix) {
        for (uint32_t r = 0; r < to->rows; ++r)
            for (uint32_t c = 0; c < to->cols; ++c) out.c.push_back(v.c[r * from->cols + c]);
    } else {
        out.c.assign(v.c.begin(), v.c.begin() + to->components);
    }
    std::vector<BaseType> fromBases(out.c.size(), from->base);
    ConvertBases(out.c, fromBases, LeafBases(to));
    return out;
}

// The type both operands of a binary operation take: the larger base type
// (bool < int < float), and the smaller shape (a scalar takes the other's).
const Type* Lowering::Common(const Type* a, const Type* b, SourcePos pos) {
    if (a->kind != Type::Numeric || b->kind != Type::Numeric)
        Fail(pos, "operation on \"" + Name(a) + "\" and \"" + Name(b) + "\" is not defined");
    const BaseType base = std::max(a->base, b->base);
    if (a->components == 1 && b->components == 1) return mTypes.WithBase(a->IsScalar() ? b : a, base);
    if (a->components == 1) return mTypes.WithBase(b, base);
    if (b->components == 1) return mTypes.WithBase(a, base);
    if (a->isMatrix && b->isMatrix)
        return mTypes.Matrix(base, std::min(a->rows, b->rows), std::min(a->cols, b->cols));
    if (!a->isMatrix && !b->isMatrix) return mTypes.Vector(base, std::min(a->cols, b->cols));
    if (a->components == b->components) return mTypes.WithBase(a->isMatrix ? b : a, base);
    // A vector and a matrix of one row or column: the shorter vector.
    const Type* m = a->isMatrix ? a : b;
    if (m->rows == 1 || m->cols == 1) return mTypes.Vector(base, std::min(a->components, b->components));
    Fail(pos, "types \"" + Name(a) + "\" and \"" + Name(b) + "\" do not match");
}

int Lowering::BoolScalar(const Value& in, SourcePos pos) {
    if (in.type->kind != Type::Numeric || in.type->components != 1)
        Fail(pos, "a condition must be a scalar, not \"" + Name(in.type) + "\"");
    const Value v = Convert(Materialize(in, pos), mTypes.Scalar(BaseType::Bool), false, pos);
    return Vec(v);
}

// Applies f to each group of components (a vector, a matrix row) of the
// arguments, all already of type t.
template <class F>
Value Lowering::Map(const Type* t, const std::vector<Value>& args, F f) {
    Value out;
    out.type = t;
    const size_t group = t->isMatrix ? t->cols : t->components;
    for (size_t at = 0; at < t->components; at += group) {
        std::vector<int> nodes;
        for (const Value& a : args) nodes.push_back(Vec(a.c, at, group));
        const int r = f(nodes);
        for (size_t k = 0; k < group; ++k) out.c.push_back({r, uint8_t(g[r].width == 1 ? 0 : k)});
    }
    return out;
}

// ---------------------------------------------------------------------------
// 3. Uniforms and the entry point's inputs and outputs
// ---------------------------------------------------------------------------

// Where each component of a uniform lives: one register a scalar, vector,
// matrix column (column-major) or row (row-major); arrays and structs
// start each part on a new register.
void Lowering::UniformLayout(const Type* t, uint32_t base, std::vector<std::pair<uint32_t, uint8_t>>& out) {
    switch (t->kind) {
        case Type::Numeric:
            for (uint32_t r = 0; r < t->rows; ++r)
                for (uint32_t c = 0; c < t->cols; ++c) {
                    if (!t->isMatrix) out.push_back({base, uint8_t(c)});
                    else if (t->rowMajor) out.push_back({base + r, uint8_t(c)});
                    else out.push_back({base + c, uint8_t(r)});
                }
            break;
        case Type::Array: {
            const uint32_t step = RegisterCount(mTypes, t->element);
            for (uint32_t k = 0; k < t->length; ++k) UniformLayout(t->element, base + k * step, out);
            break;
        }
        case Type::Struct: {
            uint32_t reg = base;
            for (const StructMember& m : mTypes.Struct(t->structIndex).members) {
                UniformLayout(m.type, reg, out);
                reg += RegisterCount(mTypes, m.type);
            }
            break;
        }
        default: break;
    }
}

Value Lowering::Materialize(const Value& v, SourcePos pos) {
    if (!v.lazy) return v;
    UniformInfo& u = mOut.uniforms[size_t(v.uniform)];
    if (u.file == 'i') Fail(pos, "\"" + u.name + "\" is a loop count in an integer register and has no other use");
    if (v.type->kind != Type::Numeric && v.type->components > kMaxComponents)
        Fail(pos, "uniform too large to read whole");
    std::vector<std::pair<uint32_t, uint8_t>> layout;
    UniformLayout(v.type, v.reg, layout);
    Work(layout.size());
    Value out;
    out.type = v.type;
    const bool relative = v.relIndex != kNoNode || v.relLoop >= 0;
    int last = -1;
    uint32_t lastReg = 0;
    for (const auto& [reg, comp] : layout) {
        if (last < 0 || reg != lastReg) {
            g.SetPos(pos);
            last = relative ? g.UniformRel(v.uniform, int(reg), v.relIndex, v.relLoop) : g.Uniform(v.uniform, int(reg));
            lastReg = reg;
        }
        out.c.push_back({last, comp});
    }
    return out;
}

int Lowering::AddUniform(const VarDecl* d, const Type* type) {
    UniformInfo u;
    u.name = std::string(d->name);
    u.type = type;
    u.pos = d->pos;
    u.registers = RegisterCount(mTypes, type);
    const bool sampler = type->kind == Type::Sampler;
    if (HasSampler(mTypes, type) && !sampler) Fail(d->pos, "arrays and structs of samplers are not supported");
    u.file = sampler ? 's' : 'c';
    if (sampler) u.samplerUse = type->sampler;
    if (d->registerFile) {
        if (d->registerFile == 'b') Fail(d->pos, "boolean registers (b#) are not supported");
        if (sampler != (d->registerFile == 's'))
            Fail(d->pos, sampler ? "a sampler takes a sampler register (s#)" : "a sampler register (s#) takes a sampler");
        if (d->registerFile == 'i') {
            if (!(type->IsScalar() && type->base == BaseType::Int))
                Fail(d->pos, "an integer register (i#) takes an int loop count");
            u.file = 'i';
        }
        u.explicitRegister = d->registerNumber;
    }
    mOut.uniforms.push_back(u);
    return int(mOut.uniforms.size() - 1);
}

void Lowering::DeclareGlobals() {
    for (const VarDecl* d : mProgram.globals) {
        if (mGlobals.count(d->name)) Fail(d->pos, "redefinition of \"" + std::string(d->name) + "\"");
        mVars.push_back(Variable{});
        Variable* v = &mVars.back();
        v->name = d->name;
        v->type = d->unsized && !d->isStatic ? SizedBy(d, Eval(d->init).type) : d->type;
        if (d->semantic.size()) {
            // A semantic on a global is a binding for effects; it means nothing here.
        }
        if (d->isStatic) {
            if (HasSampler(mTypes, d->type)) Fail(d->pos, "a sampler cannot be static");
            if (d->registerFile) Fail(d->pos, "register(...) is not available on static variables");
            v->isConst = d->isConst;
            if (d->init) {
                v->c = InitialValue(d, v->type).c;
            } else {
                v->c.assign(d->type->components, Component{g.Scalar(0.0f), 0});
            }
            mLive.push_back(v);
        } else {
            v->isConst = true;
            v->uniform = AddUniform(d, v->type);
        }
        mGlobals[d->name] = v;
    }
}

void Lowering::AddVarying(std::vector<Varying>& list, const std::string& semantic, int width, SourcePos pos,
                          bool input, int& index) {
    Varying var;
    var.semantic = semantic;
    SplitSemantic(semantic, var.name, var.index);
    var.width = width;
    var.pos = pos;
    for (const Varying& have : list)
        if (have.name == var.name && have.index == var.index)
            Fail(pos, std::string(input ? "input" : "output") + " semantic \"" + semantic + "\" is used twice");
    list.push_back(var);
    index = int(list.size() - 1);
}

void Lowering::BindInputs(const Type* t, const std::string& semantic, std::vector<Component>& c, SourcePos pos) {
    if (t->kind == Type::Struct) {
        for (const StructMember& m : mTypes.Struct(t->structIndex).members) {
            if (m.semantic.empty() && m.type->kind != Type::Struct)
                Fail(pos, "member \"" + m.name + "\" of struct \"" + mTypes.Struct(t->structIndex).name +
                              "\" needs a semantic");
            BindInputs(m.type, m.semantic, c, pos);
        }
        return;
    }
    if (t->kind != Type::Numeric || t->isMatrix)
        Fail(pos, "an input of the entry point must be a scalar, a vector or a struct of them");
    if (semantic.empty()) Fail(pos, "an input of the entry point needs a semantic");
    int index = 0;
    AddVarying(mOut.inputs, semantic, int(t->components), pos, true, index);
    const int node = g.Input(index, int(t->components));
    mOut.inputs[size_t(index)].node = node;
    for (uint32_t k = 0; k < t->components; ++k) c.push_back({node, uint8_t(k)});
}

void Lowering::BindOutputs(const Type* t, const std::string& semantic, const std::vector<Component>& c,
                           size_t offset, SourcePos pos) {
    if (t->kind == Type::Struct) {
        for (const StructMember& m : mTypes.Struct(t->structIndex).members) {
            if (m.semantic.empty() && m.type->kind != Type::Struct)
                Fail(pos, "member \"" + m.name + "\" of struct \"" + mTypes.Struct(t->structIndex).name +
                              "\" needs a semantic");
            BindOutputs(m.type, m.semantic, c, offset + m.offset, pos);
        }
        return;
    }
    if (t->kind != Type::Numeric || t->isMatrix)
        Fail(pos, "an output of the entry point must be a scalar, a vector or a struct of them");
    if (semantic.empty()) Fail(pos, "an output of the entry point needs a semantic");
    int index = 0;
    AddVarying(mOut.outputs, semantic, int(t->components), pos, false, index);
    Varying& out = mOut.outputs[size_t(index)];
    for (uint32_t k = 0; k < t->components; ++k) {
        const Component& p = c[offset + k];
        out.value.push_back(p);
        if (p.node != kNoNode) out.written |= uint8_t(1u << k);
    }
}

// ---------------------------------------------------------------------------
// 4. Expressions
// ---------------------------------------------------------------------------

Value Lowering::Literal(const Expr* e) {
    switch (e->kind) {
        case Expr::FloatLit: return Scalar(BaseType::Float, float(e->number));
        case Expr::IntLit: return Scalar(BaseType::Int, float(e->number));
        default: return Scalar(BaseType::Bool, float(e->number));
    }
}

Value Lowering::Eval(const Expr* e) {
    g.SetPos(e->pos);
    switch (e->kind) {
        case Expr::FloatLit:
        case Expr::IntLit:
        case Expr::BoolLit: return Literal(e);
        case Expr::Name: return EvalName(e);
        case Expr::Member: return EvalMember(e);
        case Expr::Index: return EvalIndex(e);
        case Expr::Call: return EvalCall(e);
        case Expr::Constructor: return EvalConstructor(e);
        case Expr::Cast: {
            const Value v = Eval(e->args[0]);
            g.SetPos(e->pos);
            return Convert(v, e->type, true, e->pos);
        }
        case Expr::Unary: return EvalUnary(e);
        case Expr::Binary: return EvalBinary(e);
        case Expr::Assign: return EvalAssign(e);
        case Expr::Conditional: return EvalConditional(e);
        case Expr::Comma:
            Eval(e->args[0]);
            return Eval(e->args[1]);
        case Expr::InitList: Fail(e->pos, "an initializer list can only initialize a variable");
    }
    Fail(e->pos, "internal error: unknown expression");
}

Value Lowering::EvalName(const Expr* e) {
    Variable* v = Lookup(e->name);
    if (!v) Fail(e->pos, "undeclared identifier \"" + std::string(e->name) + "\"");
    Value out;
    if (v->loopCounter) {
        // aL only addresses: the counter's value is carried beside it.
        const size_t loop = size_t(v->loopCounter);
        if (g.loops[loop - 1].counterPhi == kNoNode) {
            const int index = int(g.loops[loop - 1].phis.size());
            const int phi = g.Phi(int(loop) * 4096 + index, 1, int(loop));
            LoopInfo& l = g.loops[loop - 1];
            l.counterPhi = phi;
            l.phis.push_back(phi);
            l.inits.push_back(g.Scalar(float(l.start)));
        }
        out.type = v->type;
        out.c = {{g.loops[loop - 1].counterPhi, 0}};
        return out;
    }
    out.type = v->type;
    if (v->uniform >= 0) {
        if (v->type->kind == Type::Sampler) {
            out.sampler = v->uniform;
            return out;
        }
        out.lazy = true;
        out.uniform = v->uniform;
        return out;
    }
    if (v->sampler >= 0) {
        out.sampler = v->sampler;
        return out;
    }
    Work(v->c.size());
    out.c = v->c;
    return out;
}

// Swizzles: up to four of xyzw or of rgba; matrices take _m00 (from 0) or
// _11 (from 1) elements.
bool Lowering::SwizzleOf(std::string_view s, const Type* t, std::vector<uint32_t>& idx) {
    idx.clear();
    if (t->kind != Type::Numeric) return false;
    if (t->isMatrix) {
        while (!s.empty()) {
            if (s[0] != '_' || s.size() < 3) return false;
            uint32_t r, c;
            if (s[1] == 'm') {
                if (s.size() < 4) return false;
                r = uint32_t(s[2] - '0');
                c = uint32_t(s[3] - '0');
                s.remove_prefix(4);
            } else {
                r = uint32_t(s[1] - '1');
                c = uint32_t(s[2] - '1');
                s.remove_prefix(3);
            }
            if (r >= t->rows || c >= t->cols) return false;
            idx.push_back(r * t->cols + c);
            if (idx.size() > 4) return false;
        }
        return !idx.empty();
    }
    if (s.empty() || s.size() > 4) return false;
    const bool rgba = std::string_view("rgba").find(s[0]) != std::string_view::npos;
    const std::string_view set = rgba ? "rgba" : "xyzw";
    for (char c : s) {
        const size_t at = set.find(c);
        if (at == std::string_view::npos || at >= t->components) return false;
        idx.push_back(uint32_t(at));
    }
    return true;
}

Value Lowering::EvalMember(const Expr* e) {
    Value base = Eval(e->args[0]);
    g.SetPos(e->pos);
    const Type* t = base.type;
    if (t->kind == Type::Struct) {
        const StructDef& s = mTypes.Struct(t->structIndex);
        for (const StructMember& m : s.members) {
            if (m.name != e->name) continue;
            Value out;
            out.type = m.type;
            if (base.lazy) {
                out = base;
                out.type = m.type;
                for (const StructMember& before : s.members) {
                    if (&before == &m) break;
                    out.reg += RegisterCount(mTypes, before.type);
                }
                return out;
            }
            out.c.assign(base.c.begin() + m.offset, base.c.begin() + m.offset + m.type->components);
            return out;
        }
        Fail(e->pos, "\"" + s.name + "\" has no member \"" + std::string(e->name) + "\"");
    }
    std::vector<uint32_t> idx;
    if (!SwizzleOf(e->name, t, idx)) Fail(e->pos, "invalid swizzle or member \"" + std::string(e->name) + "\"");
    const Value v = Materialize(base, e->pos);
    Value out;
    out.type = mTypes.ScalarOrVector(t->base, uint32_t(idx.size()));
    for (uint32_t i : idx) out.c.push_back(v.c[i]);
    return out;
}

// "i" or "i + k" / "k + i" / "i - k" with i the counter of the kept loop.
bool Lowering::LoopIndex(const Expr* index, int& loop, int& offset) {
    offset = 0;
    if (index->kind == Expr::Name) {
        Variable* v = Lookup(index->name);
        if (!v || !v->loopCounter) return false;
        loop = v->loopCounter;
        return true;
    }
    if (index->kind != Expr::Binary || (index->name != "+" && index->name != "-")) return false;
    for (int side = 0; side < 2; ++side) {
        const Expr* counter = index->args[size_t(side)];
        const Expr* other = index->args[size_t(1 - side)];
        if (side == 1 && index->name == "-") break;
        if (counter->kind != Expr::Name) continue;
        Variable* v = Lookup(counter->name);
        if (!v || !v->loopCounter) continue;
        const Value k = EvalValue(other);
        if (k.type->kind != Type::Numeric || k.c.size() != 1 || !g.IsConst(k.c[0].node)) return false;
        const float f = g[k.c[0].node].value[k.c[0].comp];
        offset = int(std::lround(index->name == "-" ? -f : f));
        loop = v->loopCounter;
        return true;
    }
    return false;
}

Value Lowering::EvalIndex(const Expr* e) {
    Value base = Eval(e->args[0]);
    const Type* t = base.type;
    if (t->kind != Type::Array && !(t->kind == Type::Numeric && !t->IsScalar()))
        Fail(e->pos, "\"" + Name(t) + "\" cannot be indexed");
    int loop = -1, offset = 0;
    // A uniform array of one register an element is addressed by aL; other
    // reads take the counter's value as any computed index.
    if (base.lazy && t->kind == Type::Array && RegisterCount(mTypes, t->element) == 1 && base.relIndex == kNoNode &&
        base.relLoop < 0 && LoopIndex(e->args[1], loop, offset)) {
        g.loops[size_t(loop - 1)].addresses = true;
        if (offset < 0 || uint32_t(offset) >= t->length) Fail(e->pos, "array index out of range");
        Value out = base;
        out.type = t->element;
        out.reg += uint32_t(offset);
        out.relLoop = loop;
        return out;
    }
    const Value index = EvalValue(e->args[1]);
    g.SetPos(e->pos);
    if (index.type->kind != Type::Numeric || index.c.size() != 1) Fail(e->pos, "an index must be a scalar");
    const Component ic = index.c[0];
    const bool known = ic.node == kNoNode || g.IsConst(ic.node);
    const uint32_t length = t->kind == Type::Array ? t->length : t->isMatrix ? t->rows : t->cols;
    if (known) {
        const float f = ic.node == kNoNode ? 0.0f : g[ic.node].value[ic.comp];
        const int64_t i = int64_t(std::trunc(f));
        if (!(f >= 0) || i >= int64_t(length))
            Fail(e->pos, "index " + std::to_string(i) + " out of range (0 to " + std::to_string(length - 1) + ")");
        const uint32_t k = uint32_t(i);
        if (base.lazy && t->kind == Type::Array) {
            Value out = base;
            out.type = t->element;
            out.reg += k * RegisterCount(mTypes, t->element);
            return out;
        }
        const Value v = Materialize(base, e->pos);
        Value out;
        if (t->kind == Type::Array) {
            out.type = t->element;
            out.c.assign(v.c.begin() + k * t->element->components, v.c.begin() + (k + 1) * t->element->components);
        } else if (t->isMatrix) {
            out.type = mTypes.Vector(t->base, t->cols);
            out.c.assign(v.c.begin() + k * t->cols, v.c.begin() + (k + 1) * t->cols);
        } else {
            out.type = mTypes.Scalar(t->base);
            out.c = {v.c[k]};
        }
        return out;
    }
    // A computed index: uniform arrays in vertex shaders through a0, any
    // other value by comparing the index with each element's.
    if (!base.lazy || t->kind != Type::Array || IsPixel(mProfile) || base.relIndex != kNoNode || base.relLoop >= 0) {
        if (IsPs1x(mProfile))
            Fail(e->pos, std::string("an index computed at run time is not available in ") + ProfileName(mProfile));
        return SelectElement(Materialize(base, e->pos), index, e->pos);
    }
    const uint32_t step = RegisterCount(mTypes, t->element);
    int scaled = Vec(index);
    if (step != 1) scaled = g.Mul(scaled, g.Scalar(float(step)));
    Value out = base;
    out.type = t->element;
    out.relIndex = scaled;
    return out;
}

// Element i of an array, row i of a matrix or component i of a vector, i
// known only when run: element 0, replaced by element k wherever i >= k.
// An index past either end reads the element at that end.
Value Lowering::SelectElement(const Value& v, const Value& index, SourcePos pos) {
    const Type* t = v.type;
    const Type* element = t->kind == Type::Array ? t->element
                          : t->isMatrix          ? mTypes.Vector(t->base, t->cols)
                                                 : mTypes.Scalar(t->base);
    const uint32_t length = t->kind == Type::Array ? t->length : t->isMatrix ? t->rows : t->cols;
    const size_t n = element->components;
    if (element->kind == Type::Sampler || HasSampler(mTypes, element))
        Fail(pos, "an index computed at run time cannot choose a sampler");
    if (uint64_t(length) * n > 4096) Fail(pos, "an index computed at run time cannot choose among so many values");
    const int i = ConvertNode(Vec(index), index.type->base, BaseType::Int);
    Value out;
    out.type = element;
    out.c.assign(v.c.begin(), v.c.begin() + long(n));
    for (uint32_t k = 1; k < length; ++k) {
        const int past = g.Ge(i, g.Scalar(float(k)));
        for (size_t at = 0; at < n; at += 4) {
            const size_t w = std::min<size_t>(4, n - at);
            const int chosen = g.Select(g.Splat(past, int(w)), Vec(v.c, k * n + at, w), Vec(out.c, at, w));
            for (size_t c = 0; c < w; ++c) out.c[at + c] = {chosen, uint8_t(c)};
        }
    }
    return out;
}

Value Lowering::EvalConstructor(const Expr* e) {
    const Type* t = e->type;
    std::vector<Component> c;
    std::vector<BaseType> bases;
    for (const Expr* a : e->args) {
        const Value v = EvalValue(a);
        // Structs and arrays give their components in order.
        if (v.type->kind == Type::Sampler || v.type->kind == Type::Void || HasSampler(mTypes, v.type))
            Fail(a->pos, "\"" + Name(v.type) + "\" cannot be used to construct a value");
        const std::vector<BaseType> leaves = LeafBases(v.type);
        c.insert(c.end(), v.c.begin(), v.c.end());
        bases.insert(bases.end(), leaves.begin(), leaves.end());
        if (c.size() > 16) break;
    }
    g.SetPos(e->pos);
    if (c.size() == 1 && t->components > 1) {
        c.assign(t->components, c[0]);
        bases.assign(t->components, bases[0]);
    }
    if (c.size() != t->components)
        Fail(e->pos, "\"" + Name(t) + "\" takes " + std::to_string(t->components) + " values, not " +
                         std::to_string(c.size()));
    ConvertBases(c, bases, std::vector<BaseType>(c.size(), t->base));
    Value out;
    out.type = t;
    out.c = std::move(c);
    return out;
}

Value Lowering::EvalUnary(const Expr* e) {
    const std::string_view op = e->name;
    if (op == "pre++" || op == "pre--" || op == "post++" || op == "post--") {
        const LValue lv = EvalLValue(e->args[0]);
        const Value old = Read(lv);
        if (old.type->kind != Type::Numeric) Fail(e->pos, "++ and -- need a numeric variable");
        const Value one = Scalar(BaseType::Int, 1.0f);
        const Value updated = Arith(op[op.size() - 1] == '+' ? "+" : "-", old, one, e->pos);
        Store(lv, Convert(updated, lv.type, false, e->pos), e->pos);
        return op[1] == 'r' ? Read(lv) : old;
    }
    const Value v = EvalValue(e->args[0]);
    g.SetPos(e->pos);
    if (v.type->kind != Type::Numeric) Fail(e->pos, "unary " + std::string(op) + " needs a numeric operand");
    if (op == "+") return v;
    if (op == "~") Fail(e->pos, "bitwise operators are not available in shader model 2");
    if (op == "!") {
        const Value b = Convert(v, mTypes.WithBase(v.type, BaseType::Bool), false, e->pos);
        return Map(b.type, {b}, [&](const std::vector<int>& n) { return g.Not(n[0]); });
    }
    // "-": bools negate as ints.
    const Type* t = v.type->base == BaseType::Bool ? mTypes.WithBase(v.type, BaseType::Int) : v.type;
    return Map(t, {v}, [&](const std::vector<int>& n) { return g.Neg(n[0]); });
}

Value Lowering::Arith(std::string_view op, const Value& av, const Value& bv, SourcePos pos) {
    g.SetPos(pos);
    const Value a0 = Materialize(av, pos), b0 = Materialize(bv, pos);
    if (op == "&&" || op == "||") {
        const Type* t = Common(a0.type, b0.type, pos);
        const Type* bt = mTypes.WithBase(t, BaseType::Bool);
        const Value a = Convert(a0, bt, false, pos), b = Convert(b0, bt, false, pos);
        return Map(bt, {a, b}, [&](const std::vector<int>& n) { return op == "&&" ? g.And(n[0], n[1]) : g.Or(n[0], n[1]); });
    }
    if (op == "&" || op == "|" || op == "^" || op == "<<" || op == ">>")
        Fail(pos, "bitwise operators are not available in shader model 2");
    const Type* t = Common(a0.type, b0.type, pos);
    if ((op == "+" || op == "-" || op == "*" || op == "/" || op == "%") && t->base == BaseType::Bool)
        t = mTypes.WithBase(t, BaseType::Int);
    const Value a = Convert(a0, t, false, pos), b = Convert(b0, t, false, pos);
    if (op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=") {
        const Type* bt = mTypes.WithBase(t, BaseType::Bool);
        return Map(bt, {a, b}, [&](const std::vector<int>& n) {
            if (op == "==") return g.Eq(n[0], n[1]);
            if (op == "!=") return g.Ne(n[0], n[1]);
            if (op == "<") return g.Lt(n[0], n[1]);
            if (op == ">") return g.Lt(n[1], n[0]);
            if (op == "<=") return g.Ge(n[1], n[0]);
            return g.Ge(n[0], n[1]);
        });
    }
    const bool integer = t->base == BaseType::Int;
    return Map(t, {a, b}, [&](const std::vector<int>& n) {
        if (op == "+") return g.Add(n[0], n[1]);
        if (op == "-") return g.Sub(n[0], n[1]);
        if (op == "*") return g.Mul(n[0], n[1]);
        if (op == "/") {
            const int q = g.Div(n[0], n[1]);
            return integer ? ConvertNode(q, BaseType::Float, BaseType::Int) : q;
        }
        // "%": x - y * trunc(x / y), for ints and floats alike (HLSL's fmod).
        const int q = ConvertNode(g.Div(n[0], n[1]), BaseType::Float, BaseType::Int);
        return g.Sub(n[0], g.Mul(n[1], q));
    });
}

Value Lowering::EvalBinary(const Expr* e) {
    const Value a = Eval(e->args[0]);
    const Value b = Eval(e->args[1]);
    return Arith(e->name, a, b, e->pos);
}

Value Lowering::EvalConditional(const Expr* e) {
    const Value c0 = EvalValue(e->args[0]);
    const Value a0 = EvalValue(e->args[1]);
    const Value b0 = EvalValue(e->args[2]);
    g.SetPos(e->pos);
    if (c0.type->kind != Type::Numeric) Fail(e->pos, "a condition must be numeric");
    if (a0.type->kind != Type::Numeric || b0.type->kind != Type::Numeric) {
        if (a0.type != b0.type) Fail(e->pos, "the two sides of ?: have different types");
        const int c = BoolScalar(c0, e->pos);
        Value out = a0;
        for (size_t k = 0; k < out.c.size(); ++k) {
            const Component& p = a0.c[k];
            const Component& q = b0.c[k];
            if (p.node == q.node && p.comp == q.comp) continue;
            const int s = g.Select(c, Vec(a0.c, k, 1), Vec(b0.c, k, 1));
            out.c[k] = {s, 0};
        }
        return out;
    }
    const Type* t = Common(a0.type, b0.type, e->pos);
    if (c0.type->components > 1) t = Common(t, c0.type, e->pos);
    const Value a = Convert(a0, t, false, e->pos), b = Convert(b0, t, false, e->pos);
    const Value c = Convert(c0, mTypes.WithBase(c0.type->components == 1 ? c0.type : t, BaseType::Bool), false, e->pos);
    const bool scalarCond = c.c.size() == 1;
    const Value cs = scalarCond ? Convert(c, mTypes.WithBase(t, BaseType::Bool), false, e->pos) : c;
    return Map(t, {cs, a, b}, [&](const std::vector<int>& n) { return g.Select(n[0], n[1], n[2]); });
}

// An initializer: one expression of the variable's type, or a list whose
// values (vectors counted by their components) fill it in order.
Value Lowering::EvalInitializer(const Expr* init, const Type* type, SourcePos pos) {
    if (init->kind != Expr::InitList) return Convert(Eval(init), type, false, init->pos);
    std::vector<Component> c;
    std::vector<BaseType> bases;
    std::vector<const Expr*> stack(init->args.rbegin(), init->args.rend());
    while (!stack.empty()) {
        const Expr* e = stack.back();
        stack.pop_back();
        if (e->kind == Expr::InitList) {
            stack.insert(stack.end(), e->args.rbegin(), e->args.rend());
            continue;
        }
        const Value v = EvalValue(e);
        if (v.type->kind == Type::Sampler) Fail(e->pos, "a sampler cannot initialize a value");
        const std::vector<BaseType> b = LeafBases(v.type);
        c.insert(c.end(), v.c.begin(), v.c.end());
        bases.insert(bases.end(), b.begin(), b.end());
        if (c.size() > type->components) break;
    }
    g.SetPos(pos);
    if (type->kind == Type::Sampler) Fail(pos, "samplers take no initializer");
    if (c.size() == 1 && type->components > 1) {
        c.assign(type->components, c[0]);
        bases.assign(type->components, bases[0]);
    }
    if (c.size() != type->components)
        Fail(pos, "the initializer gives " + std::to_string(c.size()) + " values for \"" + Name(type) + "\" (" +
                      std::to_string(type->components) + ")");
    ConvertBases(c, bases, LeafBases(type));
    Value out;
    out.type = type;
    out.c = std::move(c);
    return out;
}

// An array declared without a size takes it from its initializer, another
// array of whole elements.
const Type* Lowering::SizedBy(const VarDecl* d, const Type* init) {
    const uint32_t per = d->type->components;
    if (init->kind != Type::Array || per == 0 || init->components % per != 0)
        Fail(d->pos, "an array without a size needs an initializer list or an array of whole elements");
    return mTypes.Array(d->type, init->components / per);
}

// A variable's initial value; type is the variable's, sized here for an
// array declared without a size.
Value Lowering::InitialValue(const VarDecl* d, const Type*& type) {
    if (!d->unsized) return EvalInitializer(d->init, type, d->pos);
    const Value v = EvalValue(d->init);
    type = SizedBy(d, v.type);
    return Convert(v, type, false, d->init->pos);
}

// ---------------------------------------------------------------------------
// 5. Assignments and lvalues
// ---------------------------------------------------------------------------

LValue Lowering::EvalLValue(const Expr* e) {
    switch (e->kind) {
        case Expr::Name: {
            Variable* v = Lookup(e->name);
            if (!v) Fail(e->pos, "undeclared identifier \"" + std::string(e->name) + "\"");
            if (v->uniform >= 0 || v->sampler >= 0)
                Fail(e->pos, "\"" + std::string(e->name) + "\" is a uniform and cannot be assigned");
            if (v->isConst) Fail(e->pos, "\"" + std::string(e->name) + "\" is const and cannot be assigned");
            if (v->loopCounter) Fail(e->pos, "the counter of a loop that is not unrolled cannot be assigned");
            LValue lv;
            lv.var = v;
            lv.type = v->type;
            for (uint32_t k = 0; k < v->type->components; ++k) lv.idx.push_back(k);
            return lv;
        }
        case Expr::Member: {
            LValue base = EvalLValue(e->args[0]);
            const Type* t = base.type;
            if (t->kind == Type::Struct) {
                for (const StructMember& m : mTypes.Struct(t->structIndex).members) {
                    if (m.name != e->name) continue;
                    LValue out;
                    out.var = base.var;
                    out.type = m.type;
                    out.idx.assign(base.idx.begin() + m.offset, base.idx.begin() + m.offset + m.type->components);
                    return out;
                }
                Fail(e->pos, "\"" + mTypes.Struct(t->structIndex).name + "\" has no member \"" + std::string(e->name) +
                                 "\"");
            }
            std::vector<uint32_t> idx;
            if (!SwizzleOf(e->name, t, idx)) Fail(e->pos, "invalid swizzle or member \"" + std::string(e->name) + "\"");
            for (size_t a = 0; a < idx.size(); ++a)
                for (size_t b = a + 1; b < idx.size(); ++b)
                    if (idx[a] == idx[b]) Fail(e->pos, "a write mask cannot name a component twice");
            LValue out;
            out.var = base.var;
            out.type = mTypes.ScalarOrVector(t->base, uint32_t(idx.size()));
            for (uint32_t i : idx) out.idx.push_back(base.idx[i]);
            return out;
        }
        case Expr::Index: {
            LValue base = EvalLValue(e->args[0]);
            const Value index = EvalValue(e->args[1]);
            const Type* t = base.type;
            if (t->kind != Type::Array && !(t->kind == Type::Numeric && !t->IsScalar()))
                Fail(e->pos, "\"" + Name(t) + "\" cannot be indexed");
            if (index.type->kind != Type::Numeric || index.c.size() != 1) Fail(e->pos, "an index must be a scalar");
            const Component ic = index.c[0];
            if (ic.node != kNoNode && !g.IsConst(ic.node))
                Fail(e->pos, "an assignment needs an index known when compiling");
            const float f = ic.node == kNoNode ? 0.0f : g[ic.node].value[ic.comp];
            const uint32_t length = t->kind == Type::Array ? t->length : t->isMatrix ? t->rows : t->cols;
            if (!(f >= 0) || f >= float(length)) Fail(e->pos, "index out of range");
            const uint32_t k = uint32_t(f);
            LValue out;
            out.var = base.var;
            if (t->kind == Type::Array) {
                out.type = t->element;
                const uint32_t n = t->element->components;
                out.idx.assign(base.idx.begin() + k * n, base.idx.begin() + (k + 1) * n);
            } else if (t->isMatrix) {
                out.type = mTypes.Vector(t->base, t->cols);
                out.idx.assign(base.idx.begin() + k * t->cols, base.idx.begin() + (k + 1) * t->cols);
            } else {
                out.type = mTypes.Scalar(t->base);
                out.idx = {base.idx[k]};
            }
            return out;
        }
        default: Fail(e->pos, "the left side of an assignment must be a variable");
    }
}

Value Lowering::Read(const LValue& lv) {
    Value v;
    v.type = lv.type;
    if (lv.var->sampler >= 0) {
        v.sampler = lv.var->sampler;
        return v;
    }
    Work(lv.idx.size());
    for (uint32_t i : lv.idx) v.c.push_back(lv.var->c[i]);
    return v;
}

void Lowering::Store(const LValue& lv, const Value& v, SourcePos) {
    if (lv.type->kind == Type::Sampler) {
        lv.var->sampler = v.sampler;
        return;
    }
    Work(lv.idx.size());
    for (size_t k = 0; k < lv.idx.size(); ++k) lv.var->c[lv.idx[k]] = v.c[k];
}

Value Lowering::EvalAssign(const Expr* e) {
    const LValue lv = EvalLValue(e->args[0]);
    Value v = Eval(e->args[1]);
    g.SetPos(e->pos);
    if (e->name != "=") {
        const std::string_view op = e->name.substr(0, e->name.size() - 1);
        v = Arith(op, Read(lv), v, e->pos);
    }
    if (lv.type->kind == Type::Sampler && v.type->kind != Type::Sampler)
        Fail(e->pos, "only a sampler can be assigned to a sampler");
    Store(lv, Convert(v, lv.type, false, e->pos), e->pos);
    return Read(lv);
}

// ---------------------------------------------------------------------------
// 6. Calls: user functions (inlined) and intrinsics
// ---------------------------------------------------------------------------

bool IsLValueExpr(const Expr* e) {
    return e->kind == Expr::Name || e->kind == Expr::Member || e->kind == Expr::Index;
}

Value Lowering::EvalCall(const Expr* e) {
    std::vector<Value> args;
    for (const Expr* a : e->args) args.push_back(Eval(a));
    g.SetPos(e->pos);
    // User functions first: the one whose parameters the arguments reach
    // most directly.
    const Function* best = nullptr;
    int bestCost = 0;
    bool ambiguous = false, named = false;
    for (const Function* f : mProgram.functions) {
        if (f->name != e->name) continue;
        named = true;
        if (f->params.size() != args.size()) continue;
        int cost = 0;
        for (size_t k = 0; k < args.size(); ++k) {
            const Type* from = args[k].type;
            const Type* to = f->params[k]->type;
            cost += f->params[k]->isOut ? (from == to || Convertible(to, from, false) ? ConversionCost(from, to) : 1000)
                                        : ConversionCost(from, to);
        }
        if (cost >= 1000) continue;
        if (!best || cost < bestCost) {
            best = f;
            bestCost = cost;
            ambiguous = false;
        } else if (cost == bestCost && !(f->body && !best->body) && !(!f->body && best->body)) {
            // The same signature twice is a declaration and its definition.
            bool same = true;
            for (size_t k = 0; k < args.size(); ++k) same = same && f->params[k]->type == best->params[k]->type;
            if (!same) ambiguous = true;
        } else if (cost == bestCost && f->body && !best->body) {
            best = f;
        }
    }
    if (best) {
        if (ambiguous) Fail(e->pos, "the call to \"" + std::string(e->name) + "\" matches more than one overload");
        return Inline(best, e, args);
    }
    const Value r = Intrinsic(e, args);
    if (!r.type) {
        if (named)
            Fail(e->pos, "no overload of \"" + std::string(e->name) + "\" takes these " + std::to_string(args.size()) +
                             " arguments");
        Fail(e->pos, "unknown function \"" + std::string(e->name) + "\"");
    }
    return r;
}

Value Lowering::Inline(const Function* f, const Expr* call, std::vector<Value>& args) {
    if (mFrames.size() >= size_t(kMaxCallDepth)) Fail(call->pos, "calls nest too deeply");
    const Function* body = f;
    if (!body->body)
        for (const Function* other : mProgram.functions) {
            if (other->name != f->name || !other->body || other->params.size() != f->params.size()) continue;
            bool same = other->returnType == f->returnType;
            for (size_t k = 0; k < f->params.size(); ++k) same = same && other->params[k]->type == f->params[k]->type;
            if (same) body = other;
        }
    if (!body->body) Fail(call->pos, "function \"" + std::string(f->name) + "\" is declared but never defined");
    for (const Frame& fr : mFrames)
        if (fr.fn == body) Fail(call->pos, "recursive calls are not supported (\"" + std::string(f->name) + "\")");
    std::vector<LValue> outs(args.size());
    for (size_t k = 0; k < args.size(); ++k) {
        const VarDecl* p = body->params[k];
        if (p->isUniform) Fail(call->pos, "only the entry point takes uniform parameters");
        if (!p->isOut) continue;
        if (!IsLValueExpr(call->args[k]))
            Fail(call->args[k]->pos, "argument " + std::to_string(k + 1) + " of \"" + std::string(f->name) +
                                         "\" is an out parameter and needs a variable");
        outs[k] = EvalLValue(call->args[k]);
    }
    PushScope();
    Frame fr;
    fr.fn = body;
    fr.scopeBase = mScopes.size() - 1;
    for (size_t k = 0; k < args.size(); ++k) {
        const VarDecl* p = body->params[k];
        Variable* v = Declare(p->name, p->type, p->pos, p->isConst && !p->isOut);
        if (p->type->kind == Type::Sampler) {
            v->sampler = Convert(args[k], p->type, false, call->args[k]->pos).sampler;
        } else if (p->isIn) {
            v->c = Convert(args[k], p->type, false, call->args[k]->pos).c;
        }
    }
    if (body->returnType->kind != Type::Void) fr.ret = Hidden(body->returnType, kNoNode);
    fr.returned = Hidden(mTypes.Scalar(BaseType::Bool), g.Scalar(0.0f));
    mFrames.push_back(fr);
    ExecBlock(body->body->body, 0);
    if (fr.ret && !g.IsConstValue(fr.returned->c[0].node, 1.0f))
        Fail(body->pos, "not every path of \"" + std::string(f->name) + "\" returns a value");
    Value result;
    result.type = body->returnType;
    if (fr.ret) result.c = fr.ret->c;
    std::vector<Value> outValues(args.size());
    for (size_t k = 0; k < args.size(); ++k)
        if (body->params[k]->isOut) {
            Variable* v = mScopes[fr.scopeBase][k];
            outValues[k].type = v->type;
            outValues[k].c = v->c;
            outValues[k].sampler = v->sampler;
        }
    mFrames.pop_back();
    PopScope();
    for (size_t k = 0; k < args.size(); ++k)
        if (body->params[k]->isOut) Store(outs[k], Convert(outValues[k], outs[k].type, false, call->pos), call->pos);
    return result;
}

// The texture functions: the sampler, then the coordinate (tex1D pads it
// to two components).
Value Lowering::Texture(const Expr* e, std::vector<Value>& args, TexKind kind, SamplerKind want, int width) {
    if (args.size() != 2) Fail(e->pos, "\"" + std::string(e->name) + "\" takes a sampler and a coordinate");
    if (args[0].type->kind != Type::Sampler) Fail(e->pos, "the first argument of \"" + std::string(e->name) + "\" must be a sampler");
    if (args[0].sampler < 0) Fail(e->pos, "the sampler has no value");
    UniformInfo& u = mOut.uniforms[size_t(args[0].sampler)];
    const SamplerKind have = u.samplerUse;
    const auto compatible = [](SamplerKind a, SamplerKind b) {
        const auto norm = [](SamplerKind k) { return k == SamplerKind::Tex1D ? SamplerKind::Tex2D : k; };
        return norm(a) == norm(b);
    };
    if (have != SamplerKind::Any && !compatible(have, want))
        Fail(e->pos, "\"" + std::string(e->name) + "\" cannot sample \"" + u.name + "\" (" + Name(u.type) + ")");
    if (have == SamplerKind::Any || have == SamplerKind::Tex1D) u.samplerUse = want;
    const Value coord0 = EvalValue(e->args[1]);
    if (coord0.type->kind != Type::Numeric || coord0.type->isMatrix) Fail(e->pos, "a coordinate must be a vector");
    const int need = want == SamplerKind::Tex1D && kind == TexPlain ? 1 : width;
    if (int(coord0.type->components) < need && coord0.type->components != 1)
        Fail(e->pos, "\"" + std::string(e->name) + "\" needs a coordinate of " + std::to_string(need) + " components");
    const Value coord = Convert(coord0, mTypes.ScalarOrVector(BaseType::Float, uint32_t(need)), false, e->pos);
    int node = Vec(coord);
    if (need == 1) {
        // A 1D texture reads the same texel at any v: an input's x is read
        // with the input's own register, as any other coordinate.
        const Node& c = g[node];
        if (c.op == Op::Swizzle && c.width == 1 && c.comp[0] == 0 && g[c.arg[0]].op == Op::Input)
            node = g.Resize(c.arg[0], std::min<int>(g[c.arg[0]].width, 2));
        else if (c.op != Op::Input)
            node = g.Construct({{node, 0}, {g.Scalar(0.0f), 0}});
    }
    g.SetPos(e->pos);
    return FromNode(mTypes.Vector(BaseType::Float, 4), g.Tex(kind, args[0].sampler, node));
}

// Row vector v (its first k components) times matrix m: either a dot
// product with each column or a sum of the rows scaled by v's components,
// whichever the matrix's components are laid out for (a uniform's
// registers hold its columns, column-major, or its rows).
Value Lowering::VectorTimesMatrix(const std::vector<Component>& v, const Value& m, size_t k, SourcePos) {
    const Type* t = m.type;
    const size_t cols = t->cols;
    auto gatherCost = [&](const std::vector<Component>& parts) {
        int node = parts[0].node;
        for (const Component& p : parts)
            if (p.node != node) return int(parts.size());
        return 0;
    };
    int dotCost = int(cols), rowCost = int(k);
    std::vector<std::vector<Component>> columns(cols), rows(k);
    for (size_t j = 0; j < cols; ++j) {
        for (size_t i = 0; i < k; ++i) columns[j].push_back(m.c[i * cols + j]);
        dotCost += gatherCost(columns[j]);
    }
    for (size_t i = 0; i < k; ++i) {
        rows[i].assign(m.c.begin() + long(i * cols), m.c.begin() + long((i + 1) * cols));
        rowCost += gatherCost(rows[i]);
    }
    const int vec = Vec(v, 0, k);
    Value out;
    out.type = mTypes.ScalarOrVector(BaseType::Float, uint32_t(cols));
    if (dotCost <= rowCost) {
        std::vector<Component> parts;
        for (size_t j = 0; j < cols; ++j) parts.push_back({g.Dot(vec, Vec(columns[j], 0, k)), 0});
        const int r = g.Construct(parts);
        for (size_t j = 0; j < cols; ++j) out.c.push_back({r, uint8_t(j)});
        return out;
    }
    int sum = kNoNode;
    for (size_t i = 0; i < k; ++i) {
        const int term = g.Mul(g.Splat(g.Comp(vec, int(i)), int(cols)), Vec(rows[i], 0, cols));
        sum = sum == kNoNode ? term : g.Add(sum, term);
    }
    for (size_t j = 0; j < cols; ++j) out.c.push_back({sum, uint8_t(j)});
    return out;
}

Value Lowering::Mul(const Value& a0, const Value& b0, SourcePos pos) {
    const Type* ta = a0.type;
    const Type* tb = b0.type;
    if (ta->kind != Type::Numeric || tb->kind != Type::Numeric) Fail(pos, "mul takes numeric arguments");
    const Value a = Convert(a0, mTypes.WithBase(ta, BaseType::Float), false, pos);
    const Value b = Convert(b0, mTypes.WithBase(tb, BaseType::Float), false, pos);
    if (ta->components == 1 || tb->components == 1) return Arith("*", a, b, pos);
    if (!ta->isMatrix && !tb->isMatrix) {
        const size_t n = std::min(ta->components, tb->components);
        return FromNode(mTypes.Scalar(BaseType::Float), g.Dot(Vec(a.c, 0, n), Vec(b.c, 0, n)));
    }
    if (!ta->isMatrix) {  // row vector times matrix
        return VectorTimesMatrix(a.c, b, std::min<size_t>(ta->components, tb->rows), pos);
    }
    if (!tb->isMatrix) {  // matrix times column vector = vector times the transposed matrix
        Value t;
        t.type = mTypes.Matrix(BaseType::Float, ta->cols, ta->rows);
        for (uint32_t c = 0; c < ta->cols; ++c)
            for (uint32_t r = 0; r < ta->rows; ++r) t.c.push_back(a.c[r * ta->cols + c]);
        return VectorTimesMatrix(b.c, t, std::min<size_t>(tb->components, ta->cols), pos);
    }
    // matrix times matrix, row by row.
    const size_t k = std::min<size_t>(ta->cols, tb->rows);
    Value out;
    out.type = mTypes.Matrix(BaseType::Float, ta->rows, tb->cols);
    for (uint32_t r = 0; r < ta->rows; ++r) {
        const std::vector<Component> row(a.c.begin() + long(r * ta->cols), a.c.begin() + long((r + 1) * ta->cols));
        const Value rv = VectorTimesMatrix(row, b, k, pos);
        out.c.insert(out.c.end(), rv.c.begin(), rv.c.end());
    }
    return out;
}

// acos from a cubic in |x| times sqrt(1 - |x|), mirrored for x < 0.
int Lowering::Acos(int x) {
    const int w = g[x].width;
    auto k = [&](float v) { return g.Splat(g.Scalar(v), w); };
    const int ax = g.Abs(x);
    int p = k(-0.0187293f);
    for (float c : {0.0742610f, -0.2121144f, 1.5707288f}) p = g.Mad(p, ax, k(c));
    const int r = g.Mul(p, g.Sqrt(g.Sub(k(1.0f), ax)));
    return g.Select(g.Lt(x, k(0.0f)), g.Sub(k(3.14159265f), r), r);
}

// atan2 from an odd polynomial of the smaller of |x|, |y| over the larger
// (in [0, 1]), then moved to the octant of (x, y).
int Lowering::Atan2(int y, int x) {
    const int w = g[x].width;
    auto k = [&](float v) { return g.Splat(g.Scalar(v), w); };
    const int ax = g.Abs(x), ay = g.Abs(y);
    const int t = g.Mul(g.Min(ax, ay), g.Rcp(g.Max(g.Max(ax, ay), k(1e-30f))));
    const int t2 = g.Mul(t, t);
    int p = k(-0.013480470f);
    for (float c : {0.057477314f, -0.121239071f, 0.195635925f, -0.332994597f, 0.999995630f}) p = g.Mad(p, t2, k(c));
    int r = g.Mul(p, t);
    r = g.Select(g.Lt(ax, ay), g.Sub(k(1.57079633f), r), r);
    r = g.Select(g.Lt(x, k(0.0f)), g.Sub(k(3.14159265f), r), r);
    return g.Select(g.Lt(y, k(0.0f)), g.Neg(r), r);
}

int Lowering::Determinant(const std::vector<Component>& m, int n) {
    auto at = [&](int r, int c) { return Vec(m, size_t(r * n + c), 1); };
    if (n == 1) return at(0, 0);
    if (n == 2) return g.Sub(g.Mul(at(0, 0), at(1, 1)), g.Mul(at(0, 1), at(1, 0)));
    int sum = kNoNode;
    for (int c = 0; c < n; ++c) {
        std::vector<Component> minor;
        for (int r = 1; r < n; ++r)
            for (int cc = 0; cc < n; ++cc)
                if (cc != c) minor.push_back(m[size_t(r * n + cc)]);
        int term = g.Mul(at(0, c), Determinant(minor, n - 1));
        if (c % 2) term = g.Neg(term);
        sum = sum == kNoNode ? term : g.Add(sum, term);
    }
    return sum;
}

Value Lowering::Intrinsic(const Expr* e, std::vector<Value>& args) {
    const std::string_view name = e->name;
    const SourcePos pos = e->pos;
    const size_t n = args.size();
    auto argCount = [&](size_t want) {
        if (n != want)
            Fail(pos, "\"" + std::string(name) + "\" takes " + std::to_string(want) + " argument" +
                          (want == 1 ? "" : "s"));
    };
    for (size_t k = 0; k < n; ++k) {
        if (args[k].type->kind == Type::Sampler) continue;
        args[k] = Materialize(args[k], e->args[k]->pos);
        if (args[k].type->kind != Type::Numeric)
            Fail(e->args[k]->pos, "\"" + std::string(name) + "\" takes numeric arguments, not \"" + Name(args[k].type) +
                                      "\"");
    }
    g.SetPos(pos);
    // All arguments brought to one type (float for the float functions).
    auto unify = [&](bool toFloat) -> const Type* {
        for (const Value& a : args)
            if (a.type->kind != Type::Numeric) Fail(pos, "\"" + std::string(name) + "\" takes numeric arguments");
        const Type* t = args[0].type;
        for (size_t k = 1; k < n; ++k) t = Common(t, args[k].type, pos);
        if (toFloat) t = mTypes.WithBase(t, BaseType::Float);
        for (Value& a : args) a = Convert(a, t, false, pos);
        return t;
    };
    auto vectorArg = [&](size_t k) {
        if (args[k].type->isMatrix) Fail(pos, "\"" + std::string(name) + "\" takes vectors");
    };
    auto map1 = [&](auto f) {
        argCount(1);
        const Type* t = unify(true);
        return Map(t, args, [&](const std::vector<int>& x) { return f(x[0]); });
    };
    auto one = [&](float v, int w) { return g.Splat(g.Scalar(v), w); };
    const Type* floatScalar = mTypes.Scalar(BaseType::Float);
    const Type* boolScalar = mTypes.Scalar(BaseType::Bool);

    if (name == "abs") {
        argCount(1);
        const Type* t = unify(false);
        return Map(t, args, [&](const std::vector<int>& x) { return g.Abs(x[0]); });
    }
    if (name == "ceil") return map1([&](int x) { return g.Ceil(x); });
    if (name == "floor") return map1([&](int x) { return g.Floor(x); });
    if (name == "frac") return map1([&](int x) { return g.Frac(x); });
    if (name == "trunc") return map1([&](int x) { return ConvertNode(x, BaseType::Float, BaseType::Int); });
    if (name == "round") return map1([&](int x) { return g.Floor(g.Add(x, one(0.5f, g[x].width))); });
    if (name == "exp2") return map1([&](int x) { return g.Exp2(x); });
    if (name == "exp") return map1([&](int x) { return g.Exp2(g.Mul(x, one(1.44269504f, g[x].width))); });
    if (name == "log2") return map1([&](int x) { return g.Log2(x); });
    if (name == "log") return map1([&](int x) { return g.Mul(g.Log2(x), one(0.693147181f, g[x].width)); });
    if (name == "log10") return map1([&](int x) { return g.Mul(g.Log2(x), one(0.301029996f, g[x].width)); });
    if (name == "sqrt") return map1([&](int x) { return g.Sqrt(x); });
    if (name == "rsqrt") return map1([&](int x) { return g.Rsq(x); });
    if (name == "rcp") return map1([&](int x) { return g.Rcp(x); });
    if (name == "sin") return map1([&](int x) { return g.Sin(x); });
    if (name == "cos") return map1([&](int x) { return g.Cos(x); });
    if (name == "tan") return map1([&](int x) { return g.Div(g.Sin(x), g.Cos(x)); });
    if (name == "saturate") return map1([&](int x) { return g.Sat(x); });
    // The inverse and hyperbolic functions from arithmetic: polynomials
    // (errors below 1e-4 for asin and acos, 1e-5 for atan) and exp.
    if (name == "acos") return map1([&](int x) { return Acos(x); });
    if (name == "asin") return map1([&](int x) { return g.Sub(one(1.57079633f, g[x].width), Acos(x)); });
    if (name == "atan") return map1([&](int x) { return Atan2(x, one(1.0f, g[x].width)); });
    if (name == "atan2") {
        argCount(2);
        const Type* t = unify(true);
        return Map(t, args, [&](const std::vector<int>& x) { return Atan2(x[0], x[1]); });
    }
    if (name == "sinh" || name == "cosh") {
        return map1([&](int x) {
            const int e = g.Exp2(g.Mul(x, one(1.44269504f, g[x].width)));
            const int inverse = g.Rcp(e);
            return g.Mul(name == "sinh" ? g.Sub(e, inverse) : g.Add(e, inverse), one(0.5f, g[x].width));
        });
    }
    if (name == "tanh") {  // 1 - 2 / (e^2x + 1): no inf / inf where e^2x overflows
        return map1([&](int x) {
            const int w = g[x].width;
            const int e = g.Exp2(g.Mul(x, one(2.88539008f, w)));
            return g.Sub(one(1.0f, w), g.Mul(one(2.0f, w), g.Rcp(g.Add(e, one(1.0f, w)))));
        });
    }
    if (name == "isnan" || name == "isinf" || name == "isfinite") {
        // NaN compares false with everything; x - x is NaN for inf and NaN.
        // Negations are 1 - x: a comparison turned around would not be
        // false for NaN.
        argCount(1);
        const Type* t = unify(true);
        const Value r = Map(t, args, [&](const std::vector<int>& v) {
            const int x = v[0], zero = one(0.0f, g[x].width), unit = one(1.0f, g[x].width);
            const int ordered = g.Or(g.Ge(x, zero), g.Ge(zero, x));
            const int finite = g.Ge(g.Sub(x, x), zero);
            if (name == "isnan") return g.Sub(unit, ordered);
            if (name == "isfinite") return finite;
            return g.Sub(ordered, finite);
        });
        return Value{mTypes.WithBase(t, BaseType::Bool), r.c};
    }
    if (name == "modf") {  // the fraction, with x's sign; the whole part into the second argument
        argCount(2);
        const Type* t = mTypes.WithBase(args[0].type, BaseType::Float);
        const Value x = Convert(args[0], t, false, pos);
        const Value whole = Map(t, {x}, [&](const std::vector<int>& v) {
            return ConvertNode(v[0], BaseType::Float, BaseType::Int);
        });
        if (!IsLValueExpr(e->args[1])) Fail(pos, "modf writes the whole part into a variable");
        const LValue lv = EvalLValue(e->args[1]);
        Store(lv, Convert(whole, lv.type, false, pos), pos);
        return Arith("-", x, whole, pos);
    }
    if (name == "dst") {  // (1, a.y b.y, a.z, b.w)
        argCount(2);
        const Type* f4 = mTypes.Vector(BaseType::Float, 4);
        const int a = Vec(Convert(args[0], f4, false, pos)), b = Vec(Convert(args[1], f4, false, pos));
        const int y = g.Mul(g.Comp(a, 1), g.Comp(b, 1));
        return FromNode(f4, g.Construct({{g.Scalar(1.0f), 0}, {y, 0}, {a, 2}, {b, 3}}));
    }
    if (name == "degrees") return map1([&](int x) { return g.Mul(x, one(57.2957795f, g[x].width)); });
    if (name == "radians") return map1([&](int x) { return g.Mul(x, one(0.0174532925f, g[x].width)); });
    if (name == "sign") {
        argCount(1);
        const Type* t = unify(false);
        const Value r = Map(t, args, [&](const std::vector<int>& x) {
            const int w = g[x[0]].width;
            const int zero = one(0.0f, w);
            return g.Sub(g.Lt(zero, x[0]), g.Lt(x[0], zero));
        });
        return Value{mTypes.WithBase(t, BaseType::Int), r.c};
    }
    if (name == "min" || name == "max") {
        argCount(2);
        const Type* t = unify(false);
        return Map(t, args, [&](const std::vector<int>& x) { return name == "min" ? g.Min(x[0], x[1]) : g.Max(x[0], x[1]); });
    }
    if (name == "pow") {
        argCount(2);
        const Type* t = unify(true);
        return Map(t, args, [&](const std::vector<int>& x) { return g.Pow(x[0], x[1]); });
    }
    if (name == "step") {  // step(a, x) = x >= a
        argCount(2);
        const Type* t = unify(true);
        return Map(t, args, [&](const std::vector<int>& x) { return g.Ge(x[1], x[0]); });
    }
    if (name == "fmod") {
        argCount(2);
        unify(true);
        return Arith("%", args[0], args[1], pos);
    }
    if (name == "ldexp") {
        argCount(2);
        const Type* t = unify(true);
        return Map(t, args, [&](const std::vector<int>& x) { return g.Mul(x[0], g.Exp2(x[1])); });
    }
    if (name == "clamp") {
        argCount(3);
        const Type* t = unify(false);
        if (t->base == BaseType::Float && g.IsConstValue(Vec(args[1]), 0.0f) && g.IsConstValue(Vec(args[2]), 1.0f))
            return Map(t, args, [&](const std::vector<int>& x) { return g.Sat(x[0]); });
        return Map(t, args, [&](const std::vector<int>& x) { return g.Min(g.Max(x[0], x[1]), x[2]); });
    }
    if (name == "lerp") {
        argCount(3);
        const Type* t = unify(true);
        return Map(t, args, [&](const std::vector<int>& x) { return g.Lerp(x[0], x[1], x[2]); });
    }
    if (name == "smoothstep") {
        argCount(3);
        const Type* t = unify(true);
        return Map(t, args, [&](const std::vector<int>& x) {
            const int w = g[x[0]].width;
            const int s = g.Sat(g.Div(g.Sub(x[2], x[0]), g.Sub(x[1], x[0])));
            return g.Mul(g.Mul(s, s), g.Sub(one(3.0f, w), g.Add(s, s)));
        });
    }
    if (name == "all" || name == "any") {
        argCount(1);
        const Value& v = args[0];
        int r = kNoNode;
        for (size_t at = 0; at < v.c.size(); at += 4) {
            const size_t w = std::min<size_t>(4, v.c.size() - at);
            const int x = Vec(v.c, at, w);
            const int nz = v.type->base == BaseType::Bool ? x : g.Ne(x, one(0.0f, int(w)));
            for (size_t k = 0; k < w; ++k) {
                const int c = g.Comp(nz, int(k));
                r = r == kNoNode ? c : name == "all" ? g.And(r, c) : g.Or(r, c);
            }
        }
        return FromNode(boolScalar, r);
    }
    if (name == "dot") {
        argCount(2);
        vectorArg(0);
        vectorArg(1);
        const Type* t = unify(true);
        return FromNode(floatScalar, g.Dot(Vec(args[0]), Vec(args[1])));
        (void)t;
    }
    if (name == "length") {
        argCount(1);
        vectorArg(0);
        unify(true);
        const int x = Vec(args[0]);
        return FromNode(floatScalar, g.Sqrt(g.Dot(x, x)));
    }
    if (name == "distance") {
        argCount(2);
        vectorArg(0);
        vectorArg(1);
        unify(true);
        const int d = g.Sub(Vec(args[0]), Vec(args[1]));
        return FromNode(floatScalar, g.Sqrt(g.Dot(d, d)));
    }
    if (name == "normalize") {
        argCount(1);
        vectorArg(0);
        const Type* t = unify(true);
        return FromNode(t, g.Normalize(Vec(args[0])));
    }
    if (name == "cross") {
        argCount(2);
        const Type* f3 = mTypes.Vector(BaseType::Float, 3);
        const int a = Vec(Convert(args[0], f3, false, pos)), b = Vec(Convert(args[1], f3, false, pos));
        return FromNode(f3, g.Cross(a, b));
    }
    if (name == "reflect") {  // i - 2 n dot(n, i)
        argCount(2);
        vectorArg(0);
        vectorArg(1);
        const Type* t = unify(true);
        const int i = Vec(args[0]), nn = Vec(args[1]);
        const int w = g[i].width;
        const int d = g.Dot(nn, i);
        return FromNode(t, g.Sub(i, g.Mul(nn, g.Splat(g.Add(d, d), w))));
    }
    if (name == "refract") {
        argCount(3);
        vectorArg(0);
        vectorArg(1);
        const Type* t = Common(args[0].type, args[1].type, pos);
        const Type* ft = mTypes.WithBase(t, BaseType::Float);
        const int i = Vec(Convert(args[0], ft, false, pos)), nn = Vec(Convert(args[1], ft, false, pos));
        const int eta = Vec(Convert(args[2], floatScalar, false, pos));
        const int w = g[i].width;
        // cos_i = dot(-i, n); k = 1 - eta^2 (1 - cos_i^2);
        // k < 0 ? 0 : eta i + (eta cos_i - sqrt(k)) n
        const int cosi = g.Neg(g.Dot(i, nn));
        const int k = g.Sub(g.Scalar(1.0f), g.Mul(g.Mul(eta, eta), g.Sub(g.Scalar(1.0f), g.Mul(cosi, cosi))));
        const int t1 = g.Mul(i, g.Splat(eta, w));
        const int t2 = g.Mul(nn, g.Splat(g.Sub(g.Mul(eta, cosi), g.Sqrt(g.Abs(k))), w));
        const int r = g.Add(t1, t2);
        return FromNode(ft, g.Mul(r, g.Splat(g.Ge(k, g.Scalar(0.0f)), w)));
    }
    if (name == "faceforward") {  // -n * sign(dot(i, ng))
        argCount(3);
        const Type* t = unify(true);
        const int nn = Vec(args[0]), i = Vec(args[1]), ng = Vec(args[2]);
        const int d = g.Dot(i, ng), zero = g.Scalar(0.0f);
        const int s = g.Sub(g.Lt(zero, d), g.Lt(d, zero));
        return FromNode(t, g.Mul(g.Neg(nn), g.Splat(s, g[nn].width)));
    }
    if (name == "lit") {
        argCount(3);
        for (Value& a : args) a = Convert(a, floatScalar, false, pos);
        const int x = g.Construct({{Vec(args[0]), 0}, {Vec(args[1]), 0}, {g.Scalar(0.0f), 0}, {Vec(args[2]), 0}});
        return FromNode(mTypes.Vector(BaseType::Float, 4), g.LitOp(x));
    }
    if (name == "mul") {
        argCount(2);
        return Mul(args[0], args[1], pos);
    }
    if (name == "transpose") {
        argCount(1);
        const Type* t = args[0].type;
        if (t->IsScalar()) return args[0];
        if (!t->isMatrix) Fail(pos, "transpose takes a matrix");
        Value out;
        out.type = mTypes.Matrix(t->base, t->cols, t->rows);
        for (uint32_t c = 0; c < t->cols; ++c)
            for (uint32_t r = 0; r < t->rows; ++r) out.c.push_back(args[0].c[r * t->cols + c]);
        return out;
    }
    if (name == "determinant") {
        argCount(1);
        const Type* t = args[0].type;
        if (t->IsScalar()) return Convert(args[0], floatScalar, false, pos);
        if (!t->isMatrix || t->rows != t->cols) Fail(pos, "determinant takes a square matrix");
        const Value m = Convert(args[0], mTypes.WithBase(t, BaseType::Float), false, pos);
        return FromNode(floatScalar, Determinant(m.c, t->rows));
    }
    if (name == "sincos") {
        argCount(3);
        const Type* t = mTypes.WithBase(args[0].type, BaseType::Float);
        const Value x = Convert(args[0], t, false, pos);
        const Value s = Map(t, {x}, [&](const std::vector<int>& v) { return g.Sin(v[0]); });
        const Value c = Map(t, {x}, [&](const std::vector<int>& v) { return g.Cos(v[0]); });
        for (int k = 1; k <= 2; ++k) {
            if (!IsLValueExpr(e->args[size_t(k)])) Fail(pos, "sincos writes its results into variables");
            const LValue lv = EvalLValue(e->args[size_t(k)]);
            Store(lv, Convert(k == 1 ? s : c, lv.type, false, pos), pos);
        }
        Value none;
        none.type = mTypes.VoidType();
        return none;
    }
    if (name == "clip") {
        argCount(1);
        const Value v = Convert(args[0], mTypes.WithBase(args[0].type, BaseType::Float), false, pos);
        const int path = PathCondition();
        for (size_t at = 0; at < v.c.size(); at += 4) {
            const size_t w = std::min<size_t>(4, v.c.size() - at);
            int x = Vec(v.c, at, w);
            if (!g.IsConstValue(path, 1.0f)) x = g.Select(g.Splat(path, int(w)), x, one(0.0f, int(w)));
            g.Kill(x);
        }
        Value none;
        none.type = mTypes.VoidType();
        return none;
    }
    if (name == "tex1D") return Texture(e, args, TexPlain, SamplerKind::Tex1D, 1);
    if (name == "tex1Dproj") return Texture(e, args, TexProj, SamplerKind::Tex1D, 4);
    if (name == "tex1Dbias") return Texture(e, args, TexBias, SamplerKind::Tex1D, 4);
    if (name == "tex2D") return Texture(e, args, TexPlain, SamplerKind::Tex2D, 2);
    if (name == "tex2Dproj") return Texture(e, args, TexProj, SamplerKind::Tex2D, 4);
    if (name == "tex2Dbias") return Texture(e, args, TexBias, SamplerKind::Tex2D, 4);
    if (name == "tex3D") return Texture(e, args, TexPlain, SamplerKind::Tex3D, 3);
    if (name == "tex3Dproj") return Texture(e, args, TexProj, SamplerKind::Tex3D, 4);
    if (name == "tex3Dbias") return Texture(e, args, TexBias, SamplerKind::Tex3D, 4);
    if (name == "texCUBE") return Texture(e, args, TexPlain, SamplerKind::Cube, 3);
    if (name == "texCUBEproj") return Texture(e, args, TexProj, SamplerKind::Cube, 4);
    if (name == "texCUBEbias") return Texture(e, args, TexBias, SamplerKind::Cube, 4);
    static const char* const kLater[] = {"ddx",      "ddy",       "fwidth",    "tex2Dlod",   "tex2Dgrad",
                                         "texCUBElod", "tex3Dlod", "noise",     "frexp",      "tex1Dlod",
                                         "tex1Dgrad", "tex3Dgrad", "texCUBEgrad"};
    for (const char* k : kLater)
        if (name == k) Fail(pos, "\"" + std::string(name) + "\" is not available in shader model 2");
    return Value{};
}

// ---------------------------------------------------------------------------
// 7. Statements: blocks, branches, loops, control flags
// ---------------------------------------------------------------------------

// What stops the rest of a block: a return of this function, or a break or
// continue of the innermost loop of this function. 0 or 1, or a node.
int Lowering::StopCondition() {
    int stop = mFrames.back().returned->c[0].node;
    if (!mLoops.empty() && mLoops.back().frame == mFrames.size() - 1) {
        stop = g.Or(stop, mLoops.back().broken->c[0].node);
        if (mLoops.back().continued) stop = g.Or(stop, mLoops.back().continued->c[0].node);
    }
    return stop;
}

// Inside a region run only where nothing stopped, the flags are known to
// be clear.
void Lowering::ClearStopFlags() {
    const int zero = g.Scalar(0.0f);
    mFrames.back().returned->c[0] = {zero, 0};
    if (!mLoops.empty() && mLoops.back().frame == mFrames.size() - 1) {
        mLoops.back().broken->c[0] = {zero, 0};
        if (mLoops.back().continued) mLoops.back().continued->c[0] = {zero, 0};
    }
}

void Lowering::ExecBlock(const std::vector<Stmt*>& body, size_t from) {
    for (size_t k = from; k < body.size(); ++k) {
        Exec(body[k]);
        const int stop = StopCondition();
        if (g.IsConstValue(stop, 0.0f)) continue;
        if (g.IsConstValue(stop, 1.0f)) return;
        if (k + 1 == body.size()) return;
        // What follows runs where nothing stopped.
        const Conditioned guard(*this, body[k]->pos);
        const int go = g.Not(stop);
        const Snapshot before = Take();
        mPath.push_back(go);
        PushScope();
        ClearStopFlags();
        ExecBlock(body, k + 1);
        PopScope();
        mPath.pop_back();
        Variable* returned = mFrames.back().returned;
        const bool restReturns = g.IsConstValue(returned->c[0].node, 1.0f);
        const Snapshot ran = Take();
        Merge(go, ran, before);
        // Where only a return could stop, and the rest returns too, every
        // path has returned.
        if (restReturns && stop == before[size_t(std::find(mLive.begin(), mLive.end(), returned) - mLive.begin())][0].node)
            returned->c[0] = {g.Scalar(1.0f), 0};
        return;
    }
}

void Lowering::ExecIf(int cond, const Stmt* then, const Stmt* otherwise) {
    ExecBranches(cond, then->pos, [&] { ExecScoped(then); }, [&] {
        if (otherwise) ExecScoped(otherwise);
    });
}

void Lowering::ExecBranches(int cond, SourcePos pos, const std::function<void()>& then,
                            const std::function<void()>& otherwise) {
    if (g.IsConst(cond)) {
        if (g[cond].value[0] != 0.0f) then();
        else otherwise();
        return;
    }
    const Conditioned guard(*this, pos);
    const Snapshot before = Take();
    mPath.push_back(cond);
    then();
    mPath.pop_back();
    const Snapshot thenState = Take();
    Restore(before);
    mPath.push_back(g.Not(cond));
    otherwise();
    mPath.pop_back();
    const Snapshot elseState = Take();
    Merge(cond, thenState, elseState);
}

// A local array never fits when its values alone are more than the
// profile's registers can ever hold: temporaries for a variable, constant
// registers for a constant (its values are known when compiling). Refused
// when declared, before an unrolled loop makes it again and again.
void Lowering::CheckLocalSize(const VarDecl* d) {
    if (d->type->kind != Type::Array) return;
    const bool ps1 = IsPixel(mProfile) && mProfile != Profile::PS20;
    const char* profile = ProfileName(mProfile);
    const size_t values = d->type->components;
    const std::string what = "the local array \"" + std::string(d->name) + "\" alone holds " +
                             std::to_string(values) + " values";
    if (d->isConst) {
        const size_t constants = !IsPixel(mProfile) ? 256 : ps1 ? 8 : 32;
        if (values > constants * 4)
            Fail(d->pos, "the program needs more than the " + std::to_string(constants) + " constant registers of " +
                             profile + ": " + what);
        return;
    }
    // ps_1_x: r0 and r1, and t0-t3 once their texture is read.
    const size_t temporaries = ps1 ? 6 : 12;
    if (values > temporaries * 4)
        Fail(d->pos, "the program needs more than the " + std::to_string(temporaries) + " temporary registers of " +
                         profile + ": " + what);
}

void Lowering::ExecDecl(const Stmt* s) {
    for (const VarDecl* d : s->decls) {
        CheckLocalSize(d);
        if (d->isStatic && !d->isConst) {
            // A static local keeps its value between calls; every call here is
            // inlined once, so it is an ordinary variable.
        }
        Value init;
        const Type* type = d->type;
        if (d->init) {
            init = d->type->kind == Type::Sampler ? Convert(Eval(d->init), d->type, false, d->init->pos)
                                                  : InitialValue(d, type);
        }
        if (d->isConst && !d->init) Fail(d->pos, "const variable \"" + std::string(d->name) + "\" needs a value");
        Variable* v = Declare(d->name, type, d->pos, d->isConst);
        if (d->init) {
            if (d->type->kind == Type::Sampler) v->sampler = init.sampler;
            else v->c = init.c;
        }
    }
}

void Lowering::Return(const Stmt* s) {
    const Frame fr = mFrames.back();  // a copy: calls in the value push frames
    if (s->expr) {
        if (!fr.ret) Fail(s->pos, "a void function cannot return a value");
        const Value v = Eval(s->expr);
        fr.ret->c = Convert(v, fr.ret->type, false, s->expr->pos).c;
    } else if (fr.ret) {
        Fail(s->pos, "\"" + std::string(fr.fn->name) + "\" must return a value");
    }
    fr.returned->c[0] = {g.Scalar(1.0f), 0};
}

void Lowering::Exec(const Stmt* s) {
    g.SetPos(s->pos);
    if (++mStatements > kMaxStatements)
        Fail(s->pos, "the program is too large to compile: it runs more than " + std::to_string(kMaxStatements) +
                         " statements once its loops are unrolled");
    switch (s->kind) {
        case Stmt::Block:
            PushScope();
            ExecBlock(s->body, 0);
            PopScope();
            return;
        case Stmt::Decl: ExecDecl(s); return;
        case Stmt::ExprStmt: Eval(s->expr); return;
        case Stmt::Empty: return;
        case Stmt::If: {
            const int c = BoolScalar(Eval(s->expr), s->expr->pos);
            ExecIf(c, s->then, s->otherwise);
            return;
        }
        case Stmt::For:
        case Stmt::While:
        case Stmt::DoWhile: ExecLoop(s); return;
        case Stmt::Switch: ExecSwitch(s); return;
        case Stmt::Case: ExecCase(s); return;
        case Stmt::Return: Return(s); return;
        case Stmt::Break:
        case Stmt::Continue: {
            Variable* flag = nullptr;
            if (!mLoops.empty() && mLoops.back().frame == mFrames.size() - 1)
                flag = s->kind == Stmt::Break ? mLoops.back().broken : mLoops.back().continued;
            if (!flag) Fail(s->pos, s->kind == Stmt::Break ? "break outside a loop or switch" : "continue outside a loop");
            flag->c[0] = {g.Scalar(1.0f), 0};
            return;
        }
        case Stmt::Discard: {
            const int path = PathCondition();
            g.Kill(g.Splat(g.Select(path, g.Scalar(-1.0f), g.Scalar(0.0f)), 4));
            return;
        }
    }
}

// One pass of an unrolled loop and, while the condition holds, the next.
// A pass that may have stopped (a break or return under a condition) runs
// the passes after it where it did not.
void Lowering::LoopPasses(const Stmt* s, int pass) {
    for (;; ++pass) {
        if (pass >= kMaxUnroll)
            Fail(s->pos, "the loop runs more than " + std::to_string(kMaxUnroll) + " times and cannot be unrolled");
        if (s->expr && (s->kind != Stmt::DoWhile || pass > 0)) {
            const int c = BoolScalar(Eval(s->expr), s->expr->pos);
            if (!g.IsConst(c))
                Fail(s->expr->pos, std::string("the loop's condition must be known when compiling for ") +
                                       ProfileName(mProfile) + " (it is unrolled)");
            if (g[c].value[0] == 0.0f) return;
        }
        const LoopFlags flags = mLoops.back();  // a copy: the body may push loops
        flags.continued->c[0] = {g.Scalar(0.0f), 0};
        ExecScoped(s->then);
        flags.continued->c[0] = {g.Scalar(0.0f), 0};
        const int stop = g.Or(flags.broken->c[0].node, mFrames.back().returned->c[0].node);
        if (g.IsConstValue(stop, 1.0f)) return;
        if (g.IsConstValue(stop, 0.0f)) {
            if (s->step) Eval(s->step);
            continue;
        }
        const Conditioned guard(*this, s->pos);
        const int go = g.Not(stop);
        const Snapshot before = Take();
        mPath.push_back(go);
        ClearStopFlags();
        if (s->step) Eval(s->step);
        LoopPasses(s, pass + 1);
        mPath.pop_back();
        const Snapshot ran = Take();
        Merge(go, ran, before);
        return;
    }
}

void Lowering::ExecLoop(const Stmt* s) {
    PushScope();
    if (s->init) Exec(s->init);
    if (!TryKeptLoop(s)) {
        LoopFlags flags;
        flags.frame = mFrames.size() - 1;
        flags.broken = Hidden(mTypes.Scalar(BaseType::Bool), g.Scalar(0.0f));
        flags.continued = Hidden(mTypes.Scalar(BaseType::Bool), g.Scalar(0.0f));
        mLoops.push_back(flags);
        LoopPasses(s, 0);
        mLoops.pop_back();
    }
    PopScope();
}

// Whether a statement never ends normally: a break, continue or return,
// last in any block it ends.
bool EndsInJump(const Stmt* s) {
    for (int depth = 0; s && depth < 256; ++depth) {
        if (s->kind == Stmt::Break || s->kind == Stmt::Continue || s->kind == Stmt::Return) return true;
        if (s->kind != Stmt::Block || s->body.empty()) return false;
        s = s->body.back();
    }
    return false;
}

// Whether a statement holds a break of the switch it is in (not of a loop
// or switch inside it).
bool BreaksSwitch(const Stmt* s, int depth) {
    if (!s) return false;
    if (depth > 256) return true;
    if (s->kind == Stmt::Break) return true;
    if (s->kind == Stmt::For || s->kind == Stmt::While || s->kind == Stmt::DoWhile || s->kind == Stmt::Switch)
        return false;
    for (const Stmt* b : s->body)
        if (BreaksSwitch(b, depth + 1)) return true;
    return BreaksSwitch(s->then, depth + 1) || BreaksSwitch(s->otherwise, depth + 1);
}

// A switch runs as if statements: each section where its label matches
// or the section before it ran to its end (fell through); a break leaves
// the rest as a loop's does.
void Lowering::ExecSwitch(const Stmt* s) {
    const Value selector = EvalValue(s->expr);
    g.SetPos(s->expr->pos);
    if (selector.type->kind != Type::Numeric || selector.type->components != 1 ||
        selector.type->base == BaseType::Float)
        Fail(s->expr->pos, "a switch needs an integer scalar, not \"" + Name(selector.type) + "\"");
    const int value = Vec(selector);
    SwitchState state;
    std::vector<double> seen;
    int anyLabel = g.Scalar(0.0f);
    for (const Stmt* section : s->body) {
        int match = g.Scalar(0.0f);
        for (const Expr* label : section->labels) {
            const Value v = EvalValue(label);
            g.SetPos(label->pos);
            if (v.type->kind != Type::Numeric || v.c.size() != 1 || v.type->base == BaseType::Float ||
                !g.IsConst(v.c[0].node))
                Fail(label->pos, "a case label must be an integer known when compiling");
            const float k = g[v.c[0].node].value[v.c[0].comp];
            if (std::find(seen.begin(), seen.end(), double(k)) != seen.end())
                Fail(label->pos, "case " + std::to_string(int64_t(k)) + " is given twice");
            seen.push_back(double(k));
            match = g.Or(match, g.Eq(value, g.Scalar(k)));
        }
        anyLabel = g.Or(anyLabel, match);
        state.matches.push_back({section, match});
    }
    // Sections that never fall into the next and break only at their end
    // are an if/else chain, the default section its last else.
    bool chain = true;
    for (size_t k = 0; k < s->body.size(); ++k) {
        const std::vector<Stmt*>& body = s->body[k]->then->body;
        const bool last = k + 1 == s->body.size();
        if (!last && (body.empty() || !EndsInJump(body.back()))) chain = false;
        for (size_t i = 0; i < body.size(); ++i)
            if (BreaksSwitch(body[i], 0) && !(i + 1 == body.size() && body[i]->kind == Stmt::Break)) chain = false;
    }
    if (chain) {
        const Stmt* fallback = nullptr;
        for (const Stmt* section : s->body)
            if (section->isDefault) fallback = section;
        auto run = [&](const Stmt* section) {
            std::vector<Stmt*> body = section->then->body;
            if (!body.empty() && body.back()->kind == Stmt::Break) body.pop_back();
            PushScope();
            ExecBlock(body, 0);
            PopScope();
        };
        std::function<void(size_t)> from = [&](size_t k) {
            while (k < state.matches.size() && state.matches[k].first->isDefault) ++k;
            if (k == state.matches.size()) {
                if (fallback) run(fallback);
                return;
            }
            const Stmt* section = state.matches[k].first;
            ExecBranches(state.matches[k].second, section->pos, [&] { run(section); }, [&] { from(k + 1); });
        };
        from(0);
        return;
    }
    const int noLabel = g.Not(anyLabel);
    for (auto& [section, match] : state.matches)
        if (section->isDefault) match = g.Or(match, noLabel);
    PushScope();
    LoopFlags flags;
    flags.frame = mFrames.size() - 1;
    flags.broken = Hidden(mTypes.Scalar(BaseType::Bool), g.Scalar(0.0f));
    flags.continued = !mLoops.empty() && mLoops.back().frame == flags.frame ? mLoops.back().continued : nullptr;
    state.entered = Hidden(mTypes.Scalar(BaseType::Bool), g.Scalar(0.0f));
    mLoops.push_back(flags);
    mSwitches.push_back(state);
    ExecBlock(s->body, 0);
    mSwitches.pop_back();
    mLoops.pop_back();
    PopScope();
}

void Lowering::ExecCase(const Stmt* s) {
    if (mSwitches.empty()) Fail(s->pos, "case outside a switch");
    SwitchState& state = mSwitches.back();
    int match = g.Scalar(0.0f);
    for (const auto& [section, m] : state.matches)
        if (section == s) match = m;
    const int entered = g.Or(state.entered->c[0].node, match);
    state.entered->c[0] = {entered, 0};
    ExecIf(entered, s->then, nullptr);
}

void Lowering::CollectAssigned(const Expr* e, std::vector<std::string_view>& names, int depth) {
    if (!e || depth > 64) return;
    auto root = [](const Expr* x) {
        while (x->kind == Expr::Member || x->kind == Expr::Index) x = x->args[0];
        return x->kind == Expr::Name ? x->name : std::string_view();
    };
    if (e->kind == Expr::Assign || (e->kind == Expr::Unary && (e->name.find("++") != std::string_view::npos ||
                                                               e->name.find("--") != std::string_view::npos)))
        names.push_back(root(e->args[0]));
    if (e->kind == Expr::Call) {
        for (const Function* f : mProgram.functions) {
            if (f->name != e->name) continue;
            for (size_t k = 0; k < f->params.size() && k < e->args.size(); ++k)
                if (f->params[k]->isOut) names.push_back(root(e->args[k]));
            if (f->body) CollectAssigned(f->body, names, depth + 1);
        }
        if (e->name == "sincos" || e->name == "modf")
            for (size_t k = 1; k < e->args.size(); ++k) names.push_back(root(e->args[k]));
    }
    for (const Expr* a : e->args) CollectAssigned(a, names, depth + 1);
}

void Lowering::CollectAssigned(const Stmt* s, std::vector<std::string_view>& names, int depth) {
    if (!s || depth > 256) return;
    for (const Stmt* b : s->body) CollectAssigned(b, names, depth + 1);
    for (const VarDecl* d : s->decls) CollectAssigned(d->init, names, depth + 1);
    CollectAssigned(s->expr, names, depth + 1);
    CollectAssigned(s->init, names, depth + 1);
    CollectAssigned(s->step, names, depth + 1);
    CollectAssigned(s->then, names, depth + 1);
    CollectAssigned(s->otherwise, names, depth + 1);
}

// vs_2_0: "for (int i = 0; i < count; i++)" with count a uniform int stays
// a loop.
// Whether a loop's body may leave it early: a return anywhere, a break or
// continue of this loop (not of a loop inside it; a break of a switch in
// it leaves the switch only).
bool LeavesEarly(const Stmt* s, bool inner, bool inSwitch, int depth) {
    if (!s) return false;
    if (depth > 256) return true;
    if (s->kind == Stmt::Return || s->kind == Stmt::Discard) return true;
    if (s->kind == Stmt::Break && !inner && !inSwitch) return true;
    if (s->kind == Stmt::Continue && !inner) return true;
    const bool loop = inner || s->kind == Stmt::For || s->kind == Stmt::While || s->kind == Stmt::DoWhile;
    const bool sw = inSwitch || s->kind == Stmt::Switch;
    for (const Stmt* b : s->body)
        if (LeavesEarly(b, loop, sw, depth + 1)) return true;
    return LeavesEarly(s->init, loop, sw, depth + 1) || LeavesEarly(s->then, loop, sw, depth + 1) ||
           LeavesEarly(s->otherwise, loop, sw, depth + 1);
}

bool Lowering::TryKeptLoop(const Stmt* s) {
    if (s->kind != Stmt::For || !s->init || s->init->kind != Stmt::Decl || s->init->decls.size() != 1 || !s->expr ||
        !s->step)
        return false;
    bool unrollMarked = false, loopMarked = false;
    for (const Attribute& a : s->attributes) {
        unrollMarked = unrollMarked || a.name == "unroll";
        loopMarked = loopMarked || a.name == "loop";
    }
    if (unrollMarked) return false;
    const VarDecl* counter = s->init->decls[0];
    const Expr* cond = s->expr;
    if (cond->kind != Expr::Binary || (cond->name != "<" && cond->name != "<=") || cond->args[0]->kind != Expr::Name ||
        cond->args[0]->name != counter->name)
        return false;
    Variable* i = Lookup(counter->name);
    if (!i || i->c.size() != 1) return false;
    const Expr* step = s->step;
    int stepBy = 0;
    if (step->kind == Expr::Unary && (step->name == "post++" || step->name == "pre++") &&
        step->args[0]->kind == Expr::Name && step->args[0]->name == counter->name)
        stepBy = 1;
    if (step->kind == Expr::Assign && step->name == "+=" && step->args[0]->kind == Expr::Name &&
        step->args[0]->name == counter->name && step->args[1]->kind == Expr::IntLit)
        stepBy = int(std::min(step->args[1]->number, 1000.0));
    Variable* count = cond->args[1]->kind == Expr::Name ? Lookup(cond->args[1]->name) : nullptr;
    const bool uniformCount =
        cond->name == "<" && count && count->uniform >= 0 && count->type->IsScalar() && count->type->base == BaseType::Int;
    int passes = 0, first = 0;
    if (uniformCount) {
        UniformInfo& u = mOut.uniforms[size_t(count->uniform)];
        if (mProfile != Profile::VS20)
            Fail(cond->pos, std::string("a loop counted by a uniform cannot be unrolled, and ") + ProfileName(mProfile) +
                                " keeps no loops: its count must be known when compiling");
        if (!g.IsConstValue(i->c[0].node, 0.0f)) Fail(s->pos, "a loop that is not unrolled must count from 0");
        if (stepBy != 1) Fail(step->pos, "a loop that is not unrolled must count up by 1");
        if (mInKeptLoop) Fail(s->pos, "loops that are not unrolled cannot nest");
        if (u.file == 'c' && u.explicitRegister >= 0)
            Fail(cond->pos, "the count of a loop must be in an integer register: declare \"" + u.name +
                                "\" with register(i#)");
        u.file = 'i';
    } else {
        // A count known when compiling: kept when asked and when the loop
        // registers can say it (from 0 to 255, counted up to 255 times by
        // at most 127), unrolled otherwise.
        if (mProfile != Profile::VS20 || mInKeptLoop || stepBy < 1 || stepBy > 127 || mKeep == KeepLoops::None)
            return false;
        if (!g.IsConst(i->c[0].node) || LeavesEarly(s->then, false, false, 0)) return false;
        const Value bound = EvalValue(cond->args[1]);
        if (bound.type->kind != Type::Numeric || bound.c.size() != 1 || !g.IsConst(bound.c[0].node)) return false;
        const double from = g[i->c[0].node].value[i->c[0].comp];
        const double to = g[bound.c[0].node].value[bound.c[0].comp];
        if (!(from >= 0 && from <= 255) || from != std::floor(from) || !(to >= -1e6 && to <= 1e6)) return false;
        first = int(from);
        const double span = to - from;
        passes = cond->name == "<" ? int(std::ceil(span / stepBy)) : int(std::floor(span / stepBy)) + 1;
        if (passes < 1 || passes > 255) return false;
        if (mKeep == KeepLoops::Marked && !loopMarked) {
            mOut.keepableLoops++;
            return false;
        }
        mOut.keptCountedLoops++;
    }

    // The variables the body may change are carried from pass to pass.
    std::vector<std::string_view> names;
    CollectAssigned(s->then, names, 0);
    std::vector<Variable*> carried;
    for (std::string_view n : names) {
        Variable* v = n.empty() ? nullptr : Lookup(n);
        if (v && v != i && v->uniform < 0 && std::find(carried.begin(), carried.end(), v) == carried.end())
            carried.push_back(v);
    }
    for (Variable* v : mLive)  // static globals written by called functions
        if (v->name.size() && mGlobals.count(v->name) && mGlobals[v->name] == v &&
            std::find(names.begin(), names.end(), v->name) != names.end() &&
            std::find(carried.begin(), carried.end(), v) == carried.end())
            carried.push_back(v);

    const int loop = g.NewLoop(uniformCount ? count->uniform : -1);
    g.loops[size_t(loop - 1)].count = passes;
    g.loops[size_t(loop - 1)].start = first;
    g.loops[size_t(loop - 1)].step = stepBy;
    struct Carried {
        Variable* var;
        size_t from, count;
        int phi;
        int index;
    };
    std::vector<Carried> phis;
    g.currentLoop = loop;
    for (Variable* v : carried) {
        for (size_t at = 0; at < v->c.size(); at += 4) {
            const size_t n = std::min<size_t>(4, v->c.size() - at);
            const int init = Vec(v->c, at, n);
            const int phiIndex = int(g.loops[size_t(loop - 1)].phis.size());
            const int phi = g.Phi(loop * 4096 + phiIndex, int(n), loop);
            g.loops[size_t(loop - 1)].phis.push_back(phi);
            g.loops[size_t(loop - 1)].inits.push_back(init);
            phis.push_back({v, at, n, phi, phiIndex});
            for (size_t k = 0; k < n; ++k) v->c[at + k] = {phi, uint8_t(k)};
        }
    }
    const Snapshot before = Take();
    i->loopCounter = loop;
    LoopFlags flags;
    flags.frame = mFrames.size() - 1;
    flags.broken = Hidden(mTypes.Scalar(BaseType::Bool), g.Scalar(0.0f));
    flags.continued = Hidden(mTypes.Scalar(BaseType::Bool), g.Scalar(0.0f));
    mLoops.push_back(flags);
    mInKeptLoop = true;
    ExecScoped(s->then);
    mInKeptLoop = false;
    mLoops.pop_back();
    if (!g.IsConstValue(flags.broken->c[0].node, 0.0f) || !g.IsConstValue(flags.continued->c[0].node, 0.0f) ||
        !g.IsConstValue(mFrames.back().returned->c[0].node, 0.0f))
        Fail(s->pos, "break, continue and return are not available in a loop that is not unrolled");
    // Every variable the body changed must be one carried.
    const Snapshot after = Take();
    for (size_t k = 0; k < before.size() && k < after.size(); ++k) {
        if (std::find(carried.begin(), carried.end(), mLive[k]) != carried.end()) continue;
        for (size_t c = 0; c < before[k].size(); ++c)
            if (before[k][c].node != after[k][c].node || before[k][c].comp != after[k][c].comp)
                Fail(s->pos, "the loop changes a variable it cannot carry from pass to pass");
    }
    std::vector<int> backs(g.loops[size_t(loop - 1)].phis.size(), kNoNode);
    for (const Carried& c : phis) {
        backs[size_t(c.index)] = Vec(c.var->c, c.from, c.count);
        for (size_t k = 0; k < c.count; ++k) c.var->c[c.from + k] = {c.phi, uint8_t(k)};
    }
    const int counterPhi = g.loops[size_t(loop - 1)].counterPhi;
    if (counterPhi != kNoNode) backs[size_t(g[counterPhi].aux % 4096)] = g.Add(counterPhi, g.Scalar(float(stepBy)));
    g.loops[size_t(loop - 1)].backs = backs;
    g.currentLoop = 0;
    g.loops[size_t(loop - 1)].lastNode = g.Count();
    i->loopCounter = 0;
    return true;
}

// ---------------------------------------------------------------------------
// 8. Driver
// ---------------------------------------------------------------------------

void Lowering::Run(std::string_view entryName) {
    const Function* entry = nullptr;
    for (const Function* f : mProgram.functions) {
        if (f->name != entryName || !f->body) continue;
        if (entry) Fail(f->pos, "the entry point \"" + std::string(entryName) + "\" is defined more than once");
        entry = f;
    }
    if (!entry) Throw(kNoPos, "entry point \"" + std::string(entryName) + "\" not found");
    mOut.entryPos = entry->pos;
    PushScope();
    DeclareGlobals();
    // Uniform parameters join the uniforms; the others are the varyings.
    PushScope();
    Frame fr;
    fr.fn = entry;
    fr.scopeBase = mScopes.size() - 1;
    std::vector<Variable*> params;
    for (const VarDecl* p : entry->params) {
        Variable* v = Declare(p->name, p->type, p->pos, false);
        params.push_back(v);
        if (p->isUniform) {
            if (p->isOut) Fail(p->pos, "a uniform parameter cannot be out");
            v->uniform = AddUniform(p, p->type);
            v->isConst = true;
            continue;
        }
        if (p->type->kind == Type::Sampler) Fail(p->pos, "a sampler parameter of the entry point must be uniform");
        if (p->isIn) {
            v->c.clear();
            BindInputs(p->type, p->semantic, v->c, p->pos);
        }
    }
    if (entry->returnType->kind != Type::Void) fr.ret = Hidden(entry->returnType, kNoNode);
    fr.returned = Hidden(mTypes.Scalar(BaseType::Bool), g.Scalar(0.0f));
    mFrames.push_back(fr);
    ExecBlock(entry->body->body, 0);
    if (fr.ret && !g.IsConstValue(fr.returned->c[0].node, 1.0f))
        Fail(entry->pos, "not every path of \"" + std::string(entry->name) + "\" returns a value");
    if (fr.ret) BindOutputs(entry->returnType, entry->returnSemantic, fr.ret->c, 0, entry->pos);
    for (size_t k = 0; k < entry->params.size(); ++k)
        if (entry->params[k]->isOut && !entry->params[k]->isUniform)
            BindOutputs(entry->params[k]->type, entry->params[k]->semantic, params[k]->c, 0, entry->params[k]->pos);
    mFrames.pop_back();
    PopScope();
    PopScope();
}

}  // namespace

void LowerProgram(const Program& program, TypeTable& types, std::string_view entry, LoweredProgram& out,
                  KeepLoops keep) {
    Lowering(program, types, out, keep).Run(entry);
}

}  // namespace vxd3dx::hlsl
