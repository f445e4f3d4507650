// The lowering's statements: blocks, branches, loops unrolled or kept,
// return, break and continue (HlslLowering.h).
#include "HlslLowering.h"

#include <algorithm>
#include <cmath>

namespace vxd3dx::hlsl::lowering {

// ---- Statements: blocks, branches, loops, control flags --------------------

// What stops the rest of a block: a return of this function, or a break or
// continue of the innermost loop of this function. 0 or 1, or a node.
int Lowering::StopCondition() {
    int stop = mFrames.back().returned->c[0].node;
    // The loop's flags count only when the innermost loop belongs to the function now running. A
    // function called from inside a loop has a later frame, so the caller's break flag cannot stop
    // the callee's statements.
    if (!mLoops.empty() && mLoops.back().frame == mFrames.size() - 1) {
        stop = g.Or(stop, mLoops.back().broken->c[0].node);
        // The continue flag is null for a switch that has no loop around it in this function (see
        // ExecSwitch).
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

// Runs the statements from index from on. While nothing can have stopped, it simply goes on; after
// a certain stop the rest is never lowered. When the stop depends on a node, the rest is lowered
// once, by recursion, under the opposite condition. For "if (a) return 1; x = 2;" the return flag
// becomes a node that depends on a, and x = 2 runs under its negation.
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
        // Taken before the flags are cleared, so that the merge below gives the stopped path its
        // set flags back. Code further out then still sees the return or break.
        const Snapshot before = Take();
        mPath.push_back(go);
        PushScope();
        ClearStopFlags();
        ExecBlock(body, k + 1);
        PopScope();
        mPath.pop_back();
        Variable* returned = mFrames.back().returned;
        // Read before Merge, which replaces the return flag with a mix of both paths that need no
        // longer be a constant. A constant 1 matters because the callers' blocks drop the code
        // after it only when StopCondition is known to be 1.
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

// Lowers both branches one after the other from the same starting state, then merges the variables
// by cond. With x = 1 before, "if (c) x = 2; else x = 3;" leaves x as 2 where c holds and 3
// elsewhere. The condition sits on mPath while its branch runs, so that a discard inside knows
// when it applies.
void Lowering::ExecBranches(int cond, SourcePos pos, const std::function<void()>& then,
                            const std::function<void()>& otherwise) {
    // With a known condition only the branch taken is lowered: no nodes are made for the other
    // one, and errors that only lowering finds in it are not reported.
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
    // The second branch must not see what the first one assigned.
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
        // Values are counted as if packed four to a register, so only what cannot fit under any
        // packing is refused. In ps_2_0 a const float4[32] holds 128 values and passes this test,
        // while float4[33] holds 132 and fails.
        const size_t constants = !IsPixel(mProfile) ? 256 : ps1 ? 8 : 32;
        if (values > constants * 4)
            Fail(d->pos, "the program needs more than the " + std::to_string(constants) + " constant registers of " +
                             profile + ": " + what);
        return;
    }
    // ps_1_x: r0 and r1, and t0-t3 once their texture is read.
    const size_t temporaries = ps1 ? 6 : 12;
    // Outside ps_1_x the limit is 12 * 4 = 48 values: float4[12] passes, float4[13] with 52 does
    // not.
    if (values > temporaries * 4)
        Fail(d->pos, "the program needs more than the " + std::to_string(temporaries) + " temporary registers of " +
                         profile + ": " + what);
}

void Lowering::ExecDecl(const Stmt* s) {
    for (const VarDecl* d : s->decls) {
        CheckLocalSize(d);
        // A local static already has its variable. It is only made visible in this scope and its
        // initializer is not run again, so it keeps its value when the declaration is met once
        // more, as in an unrolled loop.
        auto kept = mLocalStatics.find(d);
        if (kept != mLocalStatics.end()) {
            // This path does not go through Declare, so a second use of the name in the innermost
            // scope is looked for here.
            for (Variable* v : mScopes.back())
                if (v->name == d->name) Fail(d->pos, "redefinition of \"" + std::string(d->name) + "\"");
            mScopes.back().push_back(kept->second);
            continue;
        }
        Value init;
        const Type* type = d->type;
        // The initializer is evaluated before the variable is declared, so its own name in there
        // means an outer variable, if there is one.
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
        // The frame was copied, but ret and returned are pointers, so the writes reach the
        // function's real variables. The value is stored before the flag is raised.
        fr.ret->c = Convert(v, fr.ret->type, false, s->expr->pos).c;
    } else if (fr.ret) {
        Fail(s->pos, "\"" + std::string(fr.fn->name) + "\" must return a value");
    }
    // The flag is a plain 1 even under a condition. It is the Merge in ExecBranches that turns it
    // into "returned where the condition held".
    fr.returned->c[0] = {g.Scalar(1.0f), 0};
}

void Lowering::Exec(const Stmt* s) {
    const Running running(*this, s->pos);
    g.SetPos(s->pos);
    // Counts statements as they are run, not as they are written: a body of 10 statements unrolled
    // 50 times adds at least 500. This bounds nested loops whose single pass counts are each
    // allowed.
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
            // Inside a switch the innermost entry is the switch's own, so break leaves the switch,
            // while its continued pointer is that of the loop around it. It is null without such a
            // loop, and continue then fails below.
            if (!mLoops.empty() && mLoops.back().frame == mFrames.size() - 1)
                flag = s->kind == Stmt::Break ? mLoops.back().broken : mLoops.back().continued;
            if (!flag) Fail(s->pos, s->kind == Stmt::Break ? "break outside a loop or switch" : "continue outside a loop");
            flag->c[0] = {g.Scalar(1.0f), 0};
            return;
        }
        case Stmt::Discard: {
            // The kill test drops a pixel when a component is negative, so it gets -1 where this
            // path is taken and 0 elsewhere. No stop flag is raised: the statements after a
            // discard are still lowered.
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
    // [unroll(n)] runs the body at most n times.
    int limit = -1;
    // An unroll without a positive count leaves the limit at -1, which no pass number equals.
    for (const Attribute& a : s->attributes)
        if (a.name == "unroll" && a.value > 0) limit = a.value;
    for (;; ++pass) {
        // Reaching the limit ends the loop quietly, even if its condition still holds. Since this
        // comes before the kMaxUnroll test, a limit equal to kMaxUnroll is still allowed.
        if (pass == limit) return;
        if (pass >= kMaxUnroll)
            Fail(s->pos, "the loop runs more than " + std::to_string(kMaxUnroll) + " times and cannot be unrolled");
        // A do-while skips the test on pass 0 only. A loop without a condition goes on until a
        // certain break or return, the limit above, or the error for too many passes.
        if (s->expr && (s->kind != Stmt::DoWhile || pass > 0)) {
            const int c = BoolScalar(Eval(s->expr), s->expr->pos);
            // The condition is evaluated afresh for each pass, so the counter must still be a
            // constant there. For "i = 0; i < 3; i++" it gives 1 for passes 0 to 2, then 0 on the
            // fourth test, which ends the loop.
            if (!g.IsConst(c))
                Fail(s->expr->pos, std::string("the loop's condition must be known when compiling for ") +
                                       ProfileName(mProfile) + " (it is unrolled)");
            if (g[c].value[0] == 0.0f) return;
        }
        const LoopFlags flags = mLoops.back();  // a copy: the body may push loops
        flags.continued->c[0] = {g.Scalar(0.0f), 0};
        ExecScoped(s->then);
        // A continue ends only its own pass. Were the flag left set, it would also stop the passes
        // that follow.
        flags.continued->c[0] = {g.Scalar(0.0f), 0};
        const int stop = g.Or(flags.broken->c[0].node, mFrames.back().returned->c[0].node);
        // After a certain break or return the step is not run, as the language requires.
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
        // The remaining passes are lowered inside this region, before the merge. Merging after
        // each pass would make the counter a choice between its old and new value, no longer a
        // constant, and the next condition test would fail. The pass number is handed on, so both
        // limits count the whole loop.
        LoopPasses(s, pass + 1);
        mPath.pop_back();
        const Snapshot ran = Take();
        Merge(go, ran, before);
        return;
    }
}

void Lowering::ExecLoop(const Stmt* s) {
    PushScope();
    // The init statement runs first because TryKeptLoop looks the counter up by name and reads its
    // starting value.
    if (s->init) Exec(s->init);
    // A false answer means the body has not been lowered yet and the loop is unrolled here. A loop
    // that can be neither kept nor unrolled fails inside the call or in LoopPasses.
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
    // Only the last statement of nested blocks is followed. An if whose two branches both break
    // counts as not ending, and so does nesting past the depth limit. For ExecSwitch that answer
    // just means the general form instead of the chain.
    for (int depth = 0; s && depth < 256; ++depth) {
        if (s->kind == Stmt::Break || s->kind == Stmt::Continue || s->kind == Stmt::Return) return true;
        if (s->kind != Stmt::Block || s->body.empty()) return false;
        s = s->body.back();
    }
    return false;
}

// A section's statements without the break that ends them, last or last
// in the blocks they end with (those blocks copied without it).
std::vector<Stmt*> Lowering::WithoutFinalBreak(const std::vector<Stmt*>& body, int depth) {
    std::vector<Stmt*> out = body;
    if (out.empty() || depth > 256) return out;
    if (out.back()->kind == Stmt::Break) {
        out.pop_back();
    } else if (out.back()->kind == Stmt::Block) {
        // The parsed tree stays as it is; the shortened block is a copy held in mStmtCopies.
        // Pointers into that container are kept while the recursion adds more copies, so it must
        // not move its elements when it grows.
        mStmtCopies.push_back(*out.back());
        Stmt* copy = &mStmtCopies.back();
        copy->body = WithoutFinalBreak(copy->body, depth + 1);
        out.back() = copy;
    }
    return out;
}

// Whether a statement holds a break of the switch it is in (not of a loop
// or switch inside it).
bool BreaksSwitch(const Stmt* s, int depth) {
    if (!s) return false;
    // Too deep to search counts as a break, which only makes ExecSwitch choose its general form.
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
            // Rejecting repeated labels also means that at most one section can match by label, so
            // the order of tests in the chain below does not matter.
            if (std::find(seen.begin(), seen.end(), double(k)) != seen.end())
                Fail(label->pos, "case " + std::to_string(int64_t(k)) + " is given twice");
            seen.push_back(double(k));
            // A section with several labels matches on any of them: "case 1: case 2:" gives value
            // == 1 or value == 2.
            match = g.Or(match, g.Eq(value, g.Scalar(k)));
        }
        anyLabel = g.Or(anyLabel, match);
        state.matches.push_back({section, match});
    }
    // Sections that never fall into the next and break only at their end
    // are an if/else chain, the default section its last else.
    bool chain = true;
    std::vector<std::vector<Stmt*>> stripped;
    for (size_t k = 0; k < s->body.size(); ++k) {
        const std::vector<Stmt*>& body = s->body[k]->then->body;
        const bool last = k + 1 == s->body.size();
        // The last section has nothing to fall into, so it needs no jump at its end. An empty
        // section before it falls through and rules the chain out.
        if (!last && (body.empty() || !EndsInJump(body.back()))) chain = false;
        stripped.push_back(WithoutFinalBreak(body, 0));
        // Any break left after stripping would need a flag of the switch, and the chain pushes
        // none. A continue or return is fine, since it sets the flag of the loop or function
        // directly.
        for (const Stmt* b : stripped.back())
            if (BreaksSwitch(b, 0)) chain = false;
    }
    if (chain) {
        const Stmt* fallback = nullptr;
        for (const Stmt* section : s->body)
            if (section->isDefault) fallback = section;
        auto run = [&](const Stmt* section) {
            size_t k = 0;
            while (s->body[k] != section) ++k;
            PushScope();
            ExecBlock(stripped[k], 0);
            PopScope();
        };
        // Builds the chain from section k on, each else holding the rest. For sections case 0,
        // default, case 1 it becomes: if 0, else if 1, else the default. Default sections are
        // skipped wherever they stand; a label sharing the default's section needs no test, as its
        // value matches no other section and ends up there anyway. With no default the last else
        // does nothing.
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
    // In the general form the default section is entered through its own labels, or when no label
    // of the whole switch matches, including labels that come after it.
    const int noLabel = g.Not(anyLabel);
    for (auto& [section, match] : state.matches)
        if (section->isDefault) match = g.Or(match, noLabel);
    PushScope();
    LoopFlags flags;
    flags.frame = mFrames.size() - 1;
    flags.broken = Hidden(mTypes.Scalar(BaseType::Bool), g.Scalar(0.0f));
    // Borrowing the enclosing loop's flag lets a continue inside the switch act on that loop, and
    // the flag stays set after the switch's own entry is popped.
    flags.continued = !mLoops.empty() && mLoops.back().frame == flags.frame ? mLoops.back().continued : nullptr;
    state.entered = Hidden(mTypes.Scalar(BaseType::Bool), g.Scalar(0.0f));
    mLoops.push_back(flags);
    mSwitches.push_back(state);
    // Each section is a Case statement that goes to ExecCase. A break raises the switch's broken
    // flag, and ExecBlock then runs the later sections only where it is clear.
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
    // Once entered, a section keeps the following ones entered, which is the fall through. With
    // value 1, "case 1:" without a break sets it, and "case 2:" runs too although its own match is
    // 0.
    const int entered = g.Or(state.entered->c[0].node, match);
    state.entered->c[0] = {entered, 0};
    // The switch state is not used after this point: a switch nested in the section pushes onto
    // mSwitches and may move it.
    ExecIf(entered, s->then, nullptr);
}

void Lowering::CollectAssigned(const Expr* e, std::vector<std::string_view>& names, int depth) {
    // The depth limit also ends the walk through functions that call each other in a circle. A
    // name missed this way is not lost silently, because TryKeptLoop compares the variables before
    // and after the body.
    if (!e || depth > 64) return;
    // Finds the variable behind a target: for a.b[2].x it is a. Anything not rooted in a name
    // gives an empty name, which TryKeptLoop skips.
    auto root = [](const Expr* x) {
        while (x->kind == Expr::Member || x->kind == Expr::Index) x = x->args[0];
        return x->kind == Expr::Name ? x->name : std::string_view();
    };
    if (e->kind == Expr::Assign || (e->kind == Expr::Unary && (e->name.find("++") != std::string_view::npos ||
                                                               e->name.find("--") != std::string_view::npos)))
        names.push_back(root(e->args[0]));
    if (e->kind == Expr::Call) {
        for (const Function* f : mProgram.functions) {
            // Functions are matched by name alone, so all overloads are searched. Too many names
            // only carry a variable needlessly; too few would make the loop fail.
            if (f->name != e->name) continue;
            for (size_t k = 0; k < f->params.size() && k < e->args.size(); ++k)
                if (f->params[k]->isOut) names.push_back(root(e->args[k]));
            if (f->body) CollectAssigned(f->body, names, depth + 1);
        }
        // These built-ins write through their later arguments and have no body to search.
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
    // Too deep to search counts as leaving, so the loop is unrolled rather than kept.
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

// Decides whether a for loop stays a loop and, if so, lowers its body once. False leaves it to be
// unrolled. A count in a uniform cannot be unrolled, so what does not fit there is an error; with
// a known count it is only a reason to return false.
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
    // Stays 0 for any step not recognized below, which neither kind of kept loop accepts.
    int stepBy = 0;
    if (step->kind == Expr::Unary && (step->name == "post++" || step->name == "pre++") &&
        step->args[0]->kind == Expr::Name && step->args[0]->name == counter->name)
        stepBy = 1;
    // The literal is capped before it becomes an int, so a huge one cannot overflow. The cap is
    // above the largest step allowed, so it never turns a refused step into an accepted one.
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
        // The uniform moves to the integer registers, where the loop instruction reads its count.
        u.file = 'i';
    } else {
        // A count known when compiling: kept when asked and when the loop
        // registers can say it (from 0 to 255, counted up to 255 times by
        // at most 127), unrolled otherwise.
        if (mProfile != Profile::VS20 || mInKeptLoop || stepBy < 1 || stepBy > 127 || mKeep == KeepLoops::None)
            return false;
        // Checked before anything is lowered, so that a body with an early exit falls back to
        // unrolling instead of failing after the fact.
        if (!g.IsConst(i->c[0].node) || LeavesEarly(s->then, false, false, 0)) return false;
        const Value bound = EvalValue(cond->args[1]);
        if (bound.type->kind != Type::Numeric || bound.c.size() != 1 || !g.IsConst(bound.c[0].node)) return false;
        const double from = g[i->c[0].node].value[i->c[0].comp];
        const double to = g[bound.c[0].node].value[bound.c[0].comp];
        // The comparisons are written so that a NaN is refused too. Limiting the bound keeps the
        // conversions to int below in range.
        if (!(from >= 0 && from <= 255) || from != std::floor(from) || !(to >= -1e6 && to <= 1e6)) return false;
        first = int(from);
        const double span = to - from;
        // "i = 0; i < 10; i += 3" gives ceil(10 / 3) = 4 passes: 0, 3, 6, 9. "i <= 9" with the
        // same step gives floor(9 / 3) + 1 = 4 as well.
        passes = cond->name == "<" ? int(std::ceil(span / stepBy)) : int(std::floor(span / stepBy)) + 1;
        // A loop that never runs is left to unrolling, which finds its condition false at once and
        // lowers no body.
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
        // Names local to the body are not found here and need no carrying. A body local that
        // shares an outer variable's name only makes that outer one carried for nothing.
        Variable* v = n.empty() ? nullptr : Lookup(n);
        if (v && v != i && v->uniform < 0 && std::find(carried.begin(), carried.end(), v) == carried.end())
            carried.push_back(v);
    }
    for (Variable* v : mLive)  // statics written by called functions
        if (v->isStatic && std::find(names.begin(), names.end(), v->name) != names.end() &&
            std::find(carried.begin(), carried.end(), v) == carried.end())
            carried.push_back(v);

    // Loop numbers start at 1, as 0 in currentLoop and loopCounter means no loop; the loop's
    // record is therefore at loop - 1.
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
        // One phi holds up to four components: a float3 takes one, a float4x4 with 16 values takes
        // four.
        for (size_t at = 0; at < v->c.size(); at += 4) {
            const size_t n = std::min<size_t>(4, v->c.size() - at);
            const int init = Vec(v->c, at, n);
            const int phiIndex = int(g.loops[size_t(loop - 1)].phis.size());
            // The key packs the loop and the phi's place in it: loop 1, phi 2 is 4098, and 4098 %
            // 4096 gives 2 back. This holds for fewer than 4096 phis in a loop.
            const int phi = g.Phi(loop * 4096 + phiIndex, int(n), loop);
            g.loops[size_t(loop - 1)].phis.push_back(phi);
            g.loops[size_t(loop - 1)].inits.push_back(init);
            phis.push_back({v, at, n, phi, phiIndex});
            for (size_t k = 0; k < n; ++k) v->c[at + k] = {phi, uint8_t(k)};
        }
    }
    // Taken after the phis are in place, so the comparison below shows only what the body itself
    // changed.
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
    // The body is lowered once for all passes, so no flag may have become anything but a constant
    // 0. Loops counted by a uniform skip LeavesEarly and are caught here.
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
    // Sized after the body, since lowering it may have added a phi for the counter to those made
    // above.
    std::vector<int> backs(g.loops[size_t(loop - 1)].phis.size(), kNoNode);
    for (const Carried& c : phis) {
        // The value at the end of the body feeds the phi for the next pass. It must be read before
        // the variable is pointed back at the phi, which is what the code after the loop reads.
        backs[size_t(c.index)] = Vec(c.var->c, c.from, c.count);
        for (size_t k = 0; k < c.count; ++k) c.var->c[c.from + k] = {c.phi, uint8_t(k)};
    }
    const int counterPhi = g.loops[size_t(loop - 1)].counterPhi;
    // The counter's phi exists only if something asked for it; it goes up by the step in each
    // pass.
    if (counterPhi != kNoNode) backs[size_t(g[counterPhi].aux % 4096)] = g.Add(counterPhi, g.Scalar(float(stepBy)));
    g.loops[size_t(loop - 1)].backs = backs;
    g.currentLoop = 0;
    // Recorded last, so that the nodes made for the values carried back are counted too.
    g.loops[size_t(loop - 1)].lastNode = g.Count();
    i->loopCounter = 0;
    return true;
}

}  // namespace vxd3dx::hlsl::lowering
