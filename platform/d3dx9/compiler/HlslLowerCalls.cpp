// The lowering's calls of the program's functions: the overload chosen,
// the body inlined (HlslLowering.h).
#include "HlslLowering.h"

namespace vxd3dx::hlsl::lowering {

bool IsLValueExpr(const Expr* e) {
    // Only the outermost node is looked at. A member of a call's result passes here and is refused
    // by EvalLValue when it reaches the call.
    return e->kind == Expr::Name || e->kind == Expr::Member || e->kind == Expr::Index;
}

// ---------------------------------------------------------------------------
// 6. Calls: user functions (inlined) and intrinsics
// ---------------------------------------------------------------------------

bool Lowering::SameParameters(const Function* a, const Function* b) {
    // Only the number and the unpacked types of the parameters count. Two functions that differ
    // just in in, out or uniform have the same parameters here.
    if (a->params.size() != b->params.size()) return false;
    for (size_t k = 0; k < a->params.size(); ++k)
        if (mTypes.Unpacked(a->params[k]->type) != mTypes.Unpacked(b->params[k]->type)) return false;
    return true;
}

// What passing an argument of type from to the parameter costs, or
// kNoConversion. An out parameter's value is written back to the argument,
// which takes it as it is or fewer of its components (never one value
// repeated over several).
int Lowering::ArgumentCost(const Type* from, const VarDecl* param) {
    const Type* to = param->type;
    if (!param->isOut) return ConversionCost(from, to);
    if (mTypes.Unpacked(from) == mTypes.Unpacked(to)) return 0;
    // The direction is turned round: the parameter's type must convert to the argument's, as that
    // is the way the value travels after the call.
    if (!Convertible(to, from, false)) return kNoConversion;
    // An out float cannot fill a float3 argument, though a plain conversion would repeat the value
    // three times.
    if (to->kind == Type::Numeric && to->components == 1 && from->components > 1) return kNoConversion;
    return ConversionCost(from, to);
}

Value Lowering::EvalCall(const Expr* e) {
    std::vector<Value> args;
    // Arguments are evaluated once, left to right, before an overload is chosen. The same values
    // then go to Inline or Intrinsic.
    for (const Expr* a : e->args) args.push_back(Eval(a));
    g.SetPos(e->pos);
    // User functions first: the one whose parameters the arguments reach at
    // the least cost; two signatures as near are ambiguous. A declaration
    // and the definition of one signature are one function.
    const Function* best = nullptr;
    int64_t bestCost = 0;
    bool ambiguous = false, named = false;
    std::vector<const Function*> sameCount;
    for (const Function* f : mProgram.functions) {
        if (f->name != e->name) continue;
        named = true;
        if (f->params.size() != args.size()) continue;
        sameCount.push_back(f);
        int64_t cost = 0;
        for (size_t k = 0; k < args.size() && cost >= 0; ++k) {
            const int c = ArgumentCost(args[k].type, f->params[k]);
            // A cost of -1 marks an overload that cannot take some argument and ends the loop.
            // kNoConversion itself is not added up, so it cannot pass for a high but usable cost.
            cost = c >= kNoConversion ? -1 : cost + c;
        }
        if (cost < 0) continue;
        // A cheaper match clears an earlier tie: with costs 3, 3 and 1 the third function wins and
        // the call is not ambiguous.
        if (!best || cost < bestCost) {
            best = f;
            bestCost = cost;
            ambiguous = false;
        } else if (cost == bestCost) {
            if (!SameParameters(f, best)) ambiguous = true;
            else if (f->body && !best->body) best = f;
        }
    }
    if (best) {
        if (ambiguous) Fail(e->pos, "the call to \"" + std::string(e->name) + "\" matches more than one overload");
        return Inline(best, e, args);
    }
    // Intrinsics are tried only when no function of the program accepts the arguments, so a
    // program's own function can take over an intrinsic's name. A result without a type means that
    // no intrinsic took the call, and the errors below follow.
    const Value r = Intrinsic(e, args);
    if (r.type) return r;
    // One signature of that many parameters: the argument it cannot take.
    bool oneSignature = !sameCount.empty();
    for (const Function* f : sameCount) oneSignature = oneSignature && SameParameters(f, sameCount[0]);
    for (size_t k = 0; oneSignature && k < args.size(); ++k) {
        const VarDecl* p = sameCount[0]->params[k];
        if (ArgumentCost(args[k].type, p) < kNoConversion) continue;
        const std::string which = "argument " + std::to_string(k + 1) + " of \"" + std::string(e->name) + "\"";
        if (p->isOut && Convertible(p->type, args[k].type, false))
            Fail(e->args[k]->pos, which + " is an out \"" + Name(p->type) + "\", which cannot be written back to \"" +
                                      Name(args[k].type) + "\"");
        Fail(e->args[k]->pos,
             which + ": cannot convert from \"" + Name(args[k].type) + "\" to \"" + Name(p->type) + "\"");
    }
    if (named)
        Fail(e->pos, "no overload of \"" + std::string(e->name) + "\" takes these " + std::to_string(args.size()) +
                         " arguments");
    Fail(e->pos, "unknown function \"" + std::string(e->name) + "\"");
}

Value Lowering::Inline(const Function* f, const Expr* call, std::vector<Value>& args) {
    if (mFrames.size() >= size_t(kMaxCallDepth)) Fail(call->pos, "calls nest too deeply");
    const Function* body = f;
    // The chosen function may be a bare declaration. Run has already refused two bodies with the
    // same parameters, so at most one definition can match.
    if (!body->body)
        for (const Function* other : mProgram.functions)
            if (other->name == f->name && other->body && SameParameters(other, f) &&
                mTypes.Unpacked(other->returnType) == mTypes.Unpacked(f->returnType))
                body = other;
    if (!body->body) Fail(call->pos, "function \"" + std::string(f->name) + "\" is declared but never defined");
    // mFrames holds the functions being inlined right now, each by its definition. Meeting one
    // again would inline it without end, so body must be settled before this test.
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
        // The places to write back to are found while the caller's frame is still on top. Once the
        // new frame is pushed, Lookup no longer sees the caller's variables.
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
            // The parameter gets its own converted copy, so the body can change it without
            // touching the argument. One that is out but not in starts without a value.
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
            // The parameters were the first variables declared in this scope, in order, so entry k
            // is parameter k. Their values are copied now because PopScope empties them.
            Variable* v = mScopes[fr.scopeBase][k];
            outValues[k].type = v->type;
            outValues[k].c = v->c;
            outValues[k].sampler = v->sampler;
        }
    mFrames.pop_back();
    PopScope();
    // Writing back comes last and in argument order: if one variable is passed to two out
    // parameters, it ends with the value of the later one.
    for (size_t k = 0; k < args.size(); ++k)
        if (body->params[k]->isOut) Store(outs[k], Convert(outValues[k], outs[k].type, false, call->pos), call->pos);
    return result;
}

}  // namespace vxd3dx::hlsl::lowering
