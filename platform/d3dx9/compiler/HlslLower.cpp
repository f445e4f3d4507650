// The lowering's scopes and variables, and its driver (the class and the
// files it spans: HlslLowering.h).
#include "HlslLowering.h"

#include <algorithm>

namespace vxd3dx::hlsl {

// The digits are taken off the end only, so a digit further in stays in the name, and a semantic
// without any gets index 0.
void SplitSemantic(std::string_view semantic, std::string& name, uint32_t& index) {
    size_t end = semantic.size();
    while (end > 0 && semantic[end - 1] >= '0' && semantic[end - 1] <= '9') --end;
    name.clear();
    for (char c : semantic.substr(0, end)) name += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    index = 0;
    // Capping at every step keeps the sum far below overflow: "99999" goes 9, 99, 999, 1000, 1000,
    // since 1000 * 10 + 9 still fits easily.
    for (char c : semantic.substr(end)) index = std::min<uint32_t>(index * 10 + uint32_t(c - '0'), 1000);
    // These compare with the upper-case name, so the source may use any case. The index is kept:
    // SV_Target2 becomes COLOR with index 2.
    if (name == "SV_POSITION") name = "POSITION";
    if (name == "SV_TARGET") name = "COLOR";
    if (name == "SV_DEPTH") name = "DEPTH";
}

namespace lowering {

void Lowering::PushScope() {
    mScopes.emplace_back();
    // mLive is one flat list over all open scopes. The mark is its length before this scope, which
    // PopScope cuts it back to.
    mLiveMarks.push_back(mLive.size());
}

void Lowering::PopScope() {
    // The scope's variables are gone for good: their values need no memory
    // (a loop unrolled declares its body's variables again on every pass).
    // A static local lives on.
    for (Variable* v : mScopes.back())
        if (!v->isStatic) std::vector<Component>().swap(v->c);
    mScopes.pop_back();
    // With the list at its old length, a snapshot taken before the scope was opened lines up with
    // mLive by position again.
    mLive.resize(mLiveMarks.back());
    mLiveMarks.pop_back();
}

Variable* Lowering::Declare(std::string_view name, const Type* type, SourcePos pos, bool isConst) {
    if (type->components > kMaxComponents) Fail(pos, "variable too large");
    // The size is checked before anything is allocated. Only the innermost scope is searched for
    // the name, so an inner scope may hide an outer variable.
    Work(type->components);
    auto& scope = mScopes.back();
    for (Variable* v : scope)
        if (v->name == name) Fail(pos, "redefinition of \"" + std::string(name) + "\"");
    // Scopes, frames, lvalues and mLive keep pointers to the variables, so mVars must be a
    // container that never moves its elements when it grows.
    mVars.push_back(Variable{});
    Variable* v = &mVars.back();
    v->name = name;
    v->type = type;
    v->isConst = isConst;
    // kNoNode marks a component without a value: Merge lets the other side's value win over it.
    v->c.assign(type->components, Component{kNoNode, 0});
    scope.push_back(v);
    mLive.push_back(v);
    return v;
}

// A variable of the lowering's own (return values and flags), live in the
// current scope.
Variable* Lowering::Hidden(const Type* type, int node) {
    // The variable has no name and joins mLive but not the scope's own list. Lookup therefore
    // cannot find it, while snapshots and merges still cover it.
    Work(type->components);
    mVars.push_back(Variable{});
    Variable* v = &mVars.back();
    v->type = type;
    v->c.assign(type->components, Component{node, 0});
    mLive.push_back(v);
    return v;
}

Variable* Lowering::Lookup(std::string_view name) {
    // The search stops at the current function's first scope, so an inlined body cannot see its
    // caller's locals. With scopeBase 3 and five scopes open it looks in scopes 4 and 3, then
    // among the globals.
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
    // Entry k belongs to mLive[k]. Restore and Merge match by this position, so they must run with
    // the same variables at the front of mLive.
    for (const Variable* v : mLive) s.push_back(v->c);
    size_t values = 0;
    for (const auto& c : s) values += c.size() + 1;
    Work(values);
    return s;
}

void Lowering::Restore(const Snapshot& s) {
    // Variables declared after the snapshot lie past its end and keep what they hold. The lists
    // are copied, so one snapshot can be restored more than once.
    for (size_t k = 0; k < s.size() && k < mLive.size(); ++k) {
        Work(s[k].size() + 1);
        mLive[k]->c = s[k];
    }
}

// After both sides of a branch: every component they left different
// becomes a select on the condition; one never given a value on one side
// takes the other's.
void Lowering::Merge(int cond, const Snapshot& a, const Snapshot& b) {
    // Both snapshots must cover the same variables: b is read at each k that a has, without a
    // check of its own length.
    for (size_t k = 0; k < a.size() && k < mLive.size(); ++k) {
        std::vector<Component>& out = mLive[k]->c;
        Work(out.size() + 1);
        const std::vector<Component>& x = a[k];
        const std::vector<Component>& y = b[k];
        std::vector<uint32_t> differ;
        for (size_t i = 0; i < out.size(); ++i) {
            const Component& p = x[i];
            const Component& q = y[i];
            // This also covers a component unset on both sides, which stays unset.
            if (p.node == kNoNode) {
                out[i] = q;
            } else if (q.node == kNoNode || (p.node == q.node && p.comp == q.comp)) {
                out[i] = p;
            } else {
                differ.push_back(uint32_t(i));
            }
        }
        // One select serves up to four components, wherever they lie in the variable. If 1, 3 and
        // 6 differ, a single select of width 3 is made and its components 0, 1 and 2 go back to 1,
        // 3 and 6.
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
    // Starting from constant 1 gives an empty path the condition true.
    int c = g.Scalar(1.0f);
    for (int p : mPath) c = g.And(c, p);
    return c;
}

void Lowering::Run(std::string_view entryName) {
    const Function* entry = nullptr;
    for (const Function* f : mProgram.functions) {
        // Declarations without a body are passed over. A second body of the entry's name is an
        // error even when its parameters differ, since nothing here could choose between them.
        if (f->name != entryName || !f->body) continue;
        if (entry) Fail(f->pos, "the entry point \"" + std::string(entryName) + "\" is defined more than once");
        entry = f;
    }
    if (!entry) Throw(kNoPos, "entry point \"" + std::string(entryName) + "\" not found");
    // One body a signature.
    std::map<std::string_view, std::vector<const Function*>> bodies;
    for (const Function* f : mProgram.functions) {
        if (!f->body) continue;
        std::vector<const Function*>& same = bodies[f->name];
        for (const Function* before : same)
            if (SameParameters(before, f))
                Fail(f->pos, "\"" + std::string(f->name) + "\" already has a body with these parameters");
        same.push_back(f);
    }
    mOut.entryPos = entry->pos;
    PushScope();
    DeclareGlobals();
    DeclareLocalStatics();
    // Uniform parameters join the uniforms; the others are the varyings.
    PushScope();
    Frame fr;
    fr.fn = entry;
    // The frame begins at the parameters' scope, so the body reaches what was declared in the
    // scope outside it through mGlobals, not by walking the scopes.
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
    // The frame is copied, but ret and returned point to the same variables, so what the body's
    // return statements store is visible through fr below.
    mFrames.push_back(fr);
    ExecBlock(entry->body->body, 0);
    // The flag starts at 0 and must have become the known constant 1. One that still depends on a
    // condition means some path may reach the end without a return.
    if (fr.ret && !g.IsConstValue(fr.returned->c[0].node, 1.0f))
        Fail(entry->pos, "not every path of \"" + std::string(entry->name) + "\" returns a value");
    if (fr.ret) BindOutputs(entry->returnType, entry->returnSemantic, fr.ret->c, 0, entry->pos);
    // The outputs are bound before the scopes are popped, because PopScope empties the parameters'
    // component lists.
    for (size_t k = 0; k < entry->params.size(); ++k)
        if (entry->params[k]->isOut && !entry->params[k]->isUniform)
            BindOutputs(entry->params[k]->type, entry->params[k]->semantic, params[k]->c, 0, entry->params[k]->pos);
    mFrames.pop_back();
    PopScope();
    PopScope();
}

}  // namespace lowering

void LowerProgram(const Program& program, TypeTable& types, std::string_view entry, LoweredProgram& out,
                  KeepLoops keep) {
    lowering::Lowering(program, types, out, keep).Run(entry);
}

}  // namespace vxd3dx::hlsl
