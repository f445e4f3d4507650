// The HLSL compiler's lowering (HlslLower.h) inside: one class, Lowering,
// over several files:
//   HlslLower.cpp            scopes and variables, branches merged; the
//                            driver (Run) and LowerProgram
//   HlslLowerValues.cpp      conversions and component helpers; uniforms
//                            and the entry point's inputs and outputs
//   HlslLowerExpr.cpp        expressions, assignments and lvalues
//   HlslLowerCalls.cpp       calls of the program's functions: overload
//                            choice and inlining
//   HlslLowerIntrinsics.cpp  the intrinsic functions (texture reads, mul)
//   HlslLowerStmt.cpp        statements: blocks, branches, loops unrolled or
//                            kept, control flags
// Included by those files only.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "HlslLower.h"

namespace vxd3dx::hlsl::lowering {

constexpr int kMaxCallDepth = 64;
// Bounds on hostile input: statements run (unrolled loops multiply them)
// and regions run under a condition inside one another.
constexpr int kMaxStatements = 100000;
constexpr int kMaxConditionDepth = 256;
// Expressions and statements are run recursively; each is bounded where it
// is written, but calls inlined put them inside one another.
constexpr int kMaxRunDepth = 2000;
constexpr size_t kMaxComponents = 65536;
// Overload choice: what passing an argument costs (ConversionCost).
constexpr int kRepeatCost = 1 << 8;
constexpr int kTruncateCost = 1 << 16;
constexpr int kNoConversion = 1 << 30;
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
    bool isStatic = false;  // static globals and locals: one variable for the whole program
    int uniform = -1;     // uniforms: read through Value::lazy
    int sampler = -1;     // sampler parameters: the uniform they stand for
    int loopCounter = 0;  // the counter of a kept loop
};

struct LValue {
    Variable* var = nullptr;
    std::vector<uint32_t> idx;
    const Type* type = nullptr;
    // An index known only when run (a node, or kNoNode): the places it
    // may name, one per element; idx is the first.
    int index = kNoNode;
    std::vector<std::vector<uint32_t>> places;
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
    std::map<const VarDecl*, Variable*> mLocalStatics;
    std::vector<std::vector<Variable*>> mScopes;
    std::vector<Variable*> mLive;  // mutable variables in scope, oldest first
    std::vector<size_t> mLiveMarks;
    std::vector<Frame> mFrames;
    std::vector<LoopFlags> mLoops;
    std::vector<SwitchState> mSwitches;
    std::deque<Stmt> mStmtCopies;  // blocks of switch sections without their final break
    std::vector<int> mPath;  // conditions of the branches being run
    bool mInKeptLoop = false;
    int mStatements = 0;
    int mConditionDepth = 0;
    int mRunDepth = 0;
    struct Running {
        Running(Lowering& l, SourcePos pos) : lowering(l) {
            if (++lowering.mRunDepth > kMaxRunDepth)
                lowering.Fail(pos, "the program nests too deeply once its calls are inlined (more than " +
                                       std::to_string(kMaxRunDepth) + " expressions and statements inside one another)");
        }
        ~Running() { --lowering.mRunDepth; }
        Lowering& lowering;
    };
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

    // Scopes and variables (HlslLower.cpp).
    void PushScope();
    void PopScope();
    Variable* Declare(std::string_view name, const Type* type, SourcePos pos, bool isConst);
    Variable* Hidden(const Type* type, int node);
    Variable* Lookup(std::string_view name);
    Snapshot Take() const;
    void Restore(const Snapshot& s);
    void Merge(int cond, const Snapshot& thenState, const Snapshot& elseState);
    int PathCondition();

    // Conversions and components (HlslLowerValues.cpp).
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
    bool SameParameters(const Function* a, const Function* b);
    int ArgumentCost(const Type* from, const VarDecl* param);
    const Type* Common(const Type* a, const Type* b, SourcePos pos);
    int BoolScalar(const Value& v, SourcePos pos);
    template <class F>
    Value Map(const Type* t, const std::vector<Value>& args, F f);
    Value Scalar(BaseType b, float v);

    // Uniforms and entry (HlslLowerValues.cpp).
    void UniformLayout(const Type* t, uint32_t base, std::vector<std::pair<uint32_t, uint8_t>>& out);
    int AddUniform(const VarDecl* d, const Type* type);
    void DeclareGlobals();
    void DeclareLocalStatics();
    void BindInputs(const Type* t, const std::string& semantic, std::vector<Component>& c, SourcePos pos);
    void BindOutputs(const Type* t, const std::string& semantic, const std::vector<Component>& c, size_t offset,
                     SourcePos pos);
    void AddVarying(std::vector<Varying>& list, const std::string& semantic, int width, SourcePos pos, bool input,
                    int& index);

    // Expressions (HlslLowerExpr.cpp).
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
    bool MayAssign(const Expr* e, int depth);

    // Assignments (HlslLowerExpr.cpp).
    LValue EvalLValue(const Expr* e);
    LValue Part(const LValue& base, const Type* type,
                const std::function<std::vector<uint32_t>(const std::vector<uint32_t>&)>& pick);
    int PlaceCondition(const LValue& lv, size_t k);
    Value Read(const LValue& lv);
    void Store(const LValue& lv, const Value& v, SourcePos pos);
    Value EvalAssign(const Expr* e);

    // Calls (HlslLowerCalls.cpp; Intrinsic and what it uses: HlslLowerIntrinsics.cpp).
    Value EvalCall(const Expr* e);
    Value Inline(const Function* f, const Expr* call, std::vector<Value>& args);
    Value Intrinsic(const Expr* e, std::vector<Value>& args);
    Value Mul(const Value& a, const Value& b, SourcePos pos);
    Value VectorTimesMatrix(const std::vector<Component>& v, const Value& m, size_t k, SourcePos pos);
    Value Texture(const Expr* e, std::vector<Value>& args, TexKind kind, SamplerKind want, int width);
    int Determinant(const std::vector<Component>& m, int n);
    int Acos(int x);
    int Atan2(int y, int x);

    // Statements (HlslLowerStmt.cpp).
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
    std::vector<Stmt*> WithoutFinalBreak(const std::vector<Stmt*>& body, int depth);
    void LoopPasses(const Stmt* s, int pass);
    bool TryKeptLoop(const Stmt* s);
    void CollectAssigned(const Stmt* s, std::vector<std::string_view>& names, int depth);
    void CollectAssigned(const Expr* e, std::vector<std::string_view>& names, int depth);
    void Return(const Stmt* s);
};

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

// A name, member or index: what an out argument must be.
bool IsLValueExpr(const Expr* e);

}  // namespace vxd3dx::hlsl::lowering
