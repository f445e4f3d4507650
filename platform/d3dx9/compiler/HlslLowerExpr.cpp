// The lowering's expressions, assignments and lvalues (HlslLowering.h).
#include "HlslLowering.h"

#include <algorithm>
#include <cmath>

namespace vxd3dx::hlsl::lowering {

// ---- Expressions --------------------

Value Lowering::Literal(const Expr* e) {
    // Every literal is kept as a float whatever its type, so integers are exact only up to 2^24:
    // 16777217 becomes 16777216.
    switch (e->kind) {
        case Expr::FloatLit: return Scalar(BaseType::Float, float(e->number));
        case Expr::IntLit: return Scalar(BaseType::Int, float(e->number));
        default: return Scalar(BaseType::Bool, float(e->number));
    }
}

// Dispatches on the node's kind and recurses through the Eval methods. The result may be lazy: it
// then names a uniform and a register and has no components until Materialize is called.
Value Lowering::Eval(const Expr* e) {
    const Running running(*this, e->pos);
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
            // Evaluating the operand moved the graph's position to the operand, so it is set back
            // before the conversion adds nodes. Other methods here do the same after their
            // operands.
            g.SetPos(e->pos);
            return Convert(v, e->type, true, e->pos);
        }
        case Expr::Unary: return EvalUnary(e);
        case Expr::Binary: return EvalBinary(e);
        case Expr::Assign: return EvalAssign(e);
        case Expr::Conditional: return EvalConditional(e);
        case Expr::Comma:
            // The left value is dropped, but the assignments it made remain.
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
    // loopCounter is the loop's number counted from 1, with 0 for an ordinary variable, hence the
    // "loop - 1" wherever g.loops is indexed.
    if (v->loopCounter) {
        // aL only addresses: the counter's value is carried beside it.
        const size_t loop = size_t(v->loopCounter);
        // The Phi for the counter is made at its first read as a value. A loop that uses its
        // counter only to address arrays through LoopIndex never gets one.
        if (g.loops[loop - 1].counterPhi == kNoNode) {
            const int index = int(g.loops[loop - 1].phis.size());
            // The key joins the loop's number with the Phi's place in the loop's list: loop 2 and
            // place 3 give 8195. Keys stay distinct while a loop has fewer than 4096 Phis.
            const int phi = g.Phi(int(loop) * 4096 + index, 1, int(loop));
            LoopInfo& l = g.loops[loop - 1];
            l.counterPhi = phi;
            l.phis.push_back(phi);
            // phis and inits run in parallel, so the start value must be pushed together with its
            // Phi.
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
        // No register is read yet. Member and constant index steps first move reg to the part that
        // is wanted, so picking one element of a large array does not load the rest.
        out.lazy = true;
        out.uniform = v->uniform;
        return out;
    }
    if (v->sampler >= 0) {
        // A sampler variable holds the number of the uniform sampler bound to it, as Inline does
        // for sampler parameters.
        out.sampler = v->sampler;
        return out;
    }
    Work(v->c.size());
    // The components are copied, so a value already read does not change when the variable is
    // assigned later in the same expression.
    out.c = v->c;
    return out;
}

// Swizzles: up to four of xyzw or of rgba; matrices take _m00 (from 0) or
// _11 (from 1) elements.
bool Lowering::SwizzleOf(std::string_view s, const Type* t, std::vector<uint32_t>& idx) {
    // The result is a list of flat component indices, matrices counted row by row. On a float4x4,
    // _m12 and _23 both mean row 1, column 2, which is 1 * 4 + 2 = 6.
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
                // A character below the first digit wraps to a huge unsigned number, so the range
                // check below refuses it too: "_01" fails because '0' - '1' wraps.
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
    // The first letter decides the set, so "xg" is refused for mixing the two. A scalar counts as
    // one component, which makes .xxx on a float valid.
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
            // A member of a lazy struct stays lazy. Its register is the struct's plus those of the
            // members before it: after members taking 1 and 4 registers, reg goes up by 5.
            if (base.lazy) {
                out = base;
                out.type = m.type;
                for (const StructMember& before : s.members) {
                    if (&before == &m) break;
                    out.reg += RegisterCount(mTypes, before.type);
                }
                return out;
            }
            // A value already read has its components in one flat list, and m.offset is where the
            // member's run begins.
            out.c.assign(base.c.begin() + m.offset, base.c.begin() + m.offset + m.type->components);
            return out;
        }
        Fail(e->pos, "\"" + s.name + "\" has no member \"" + std::string(e->name) + "\"");
    }
    std::vector<uint32_t> idx;
    if (!SwizzleOf(e->name, t, idx)) Fail(e->pos, "invalid swizzle or member \"" + std::string(e->name) + "\"");
    // A swizzle picks single components, which a lazy value does not have, so the uniform is read
    // here.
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
        // In a subtraction only the left side may be the counter, because "k - i" is not the
        // counter plus a constant.
        if (side == 1 && index->name == "-") break;
        if (counter->kind != Expr::Name) continue;
        Variable* v = Lookup(counter->name);
        if (!v || !v->loopCounter) continue;
        // The other operand is evaluated here and may be evaluated again by EvalIndex if this
        // returns false. EvalIndex therefore asks only about an index that MayAssign has ruled
        // free of assignments.
        const Value k = EvalValue(other);
        if (k.type->kind != Type::Numeric || k.c.size() != 1 || !g.IsConst(k.c[0].node)) return false;
        const float f = g[k.c[0].node].value[k.c[0].comp];
        // "i - 2" gives the offset -2, which EvalIndex then refuses as out of range.
        offset = int(std::lround(index->name == "-" ? -f : f));
        loop = v->loopCounter;
        return true;
    }
    return false;
}

// Whether evaluating the expression may assign: an assignment, ++ or --, or
// a call of a function of the program or of sincos (the bodies are not
// looked into).
bool Lowering::MayAssign(const Expr* e, int depth) {
    // An expression nested deeper than 256 counts as assigning. That is the cautious answer, as it
    // only makes EvalIndex work out the index first. An absent expression assigns nothing.
    if (!e || depth > 256) return e != nullptr;
    if (e->kind == Expr::Assign) return true;
    if (e->kind == Expr::Unary && (e->name.find("++") != std::string_view::npos || e->name.find("--") != std::string_view::npos))
        return true;
    if (e->kind == Expr::Call) {
        if (e->name == "sincos") return true;
        for (const Function* f : mProgram.functions)
            if (f->name == e->name) return true;
    }
    for (const Expr* a : e->args)
        if (MayAssign(a, depth + 1)) return true;
    return false;
}

// An index that assigns is worked out before the array is read, so that
// the read sees what it assigned (x[x[1] = 1] reads x[1] after it).
Value Lowering::EvalIndex(const Expr* e) {
    const bool indexFirst = MayAssign(e->args[1], 0);
    Value index;
    if (indexFirst) index = EvalValue(e->args[1]);
    Value base = Eval(e->args[0]);
    const Type* t = base.type;
    if (t->kind != Type::Array && !(t->kind == Type::Numeric && !t->IsScalar()))
        Fail(e->pos, "\"" + Name(t) + "\" cannot be indexed");
    int loop = -1, offset = 0;
    // A uniform array of one register an element is addressed by aL; other
    // reads take the counter's value as any computed index.
    if (!indexFirst && base.lazy && t->kind == Type::Array && RegisterCount(mTypes, t->element) == 1 &&
        base.relIndex == kNoNode && base.relLoop < 0 && LoopIndex(e->args[1], loop, offset)) {
        // The loop is marked as one whose counter is used for addressing. For a[i + 2] the
        // constant goes into the register number, and relLoop says which loop supplies i.
        g.loops[size_t(loop - 1)].addresses = true;
        if (offset < 0 || uint32_t(offset) >= t->length) Fail(e->pos, "array index out of range");
        Value out = base;
        out.type = t->element;
        out.reg += uint32_t(offset);
        out.relLoop = loop;
        return out;
    }
    // Without an assignment in the index the array was evaluated first. Either way the index is
    // evaluated as a value once on this path.
    if (!indexFirst) index = EvalValue(e->args[1]);
    g.SetPos(e->pos);
    if (index.type->kind != Type::Numeric || index.c.size() != 1) Fail(e->pos, "an index must be a scalar");
    const Component ic = index.c[0];
    // An index component that was never given a value counts as known and reads as 0.
    const bool known = ic.node == kNoNode || g.IsConst(ic.node);
    const uint32_t length = t->kind == Type::Array ? t->length : t->isMatrix ? t->rows : t->cols;
    if (known) {
        const float f = ic.node == kNoNode ? 0.0f : g[ic.node].value[ic.comp];
        const int64_t i = int64_t(std::trunc(f));
        // The sign is tested before truncation, so 2.9 reads element 2 while -0.5 is refused
        // although it truncates to 0.
        if (!(f >= 0) || i >= int64_t(length))
            Fail(e->pos, "index " + std::to_string(i) + " out of range (0 to " + std::to_string(length - 1) + ")");
        const uint32_t k = uint32_t(i);
        if (base.lazy && t->kind == Type::Array) {
            Value out = base;
            out.type = t->element;
            // A constant index into a lazy array only moves the register: element 3 of an array
            // with 4 registers an element lies 12 further on.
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
            // Indexing a matrix gives a row. Row 2 of a float3x4 is components 8 to 11.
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
    // The address counts registers, not elements: with 4 registers an element, index 5 becomes 20.
    // A step of 1 saves the multiplication.
    if (step != 1) scaled = g.Mul(scaled, g.Scalar(float(step)));
    Value out = base;
    out.type = t->element;
    // The value is still lazy, so later members and constant indices can go on adding to reg
    // beside the relative index.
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
    // Each element past the first adds compares and selects to the graph, so the total is limited.
    // The product is taken in 64 bits so that it cannot wrap under the limit.
    if (uint64_t(length) * n > 4096) Fail(pos, "an index computed at run time cannot choose among so many values");
    const int i = ConvertNode(Vec(index), index.type->base, BaseType::Int);
    Value out;
    out.type = element;
    // With four elements and i = 2, element 0 is replaced by 1, then by 2, and the test for 3
    // leaves it. With i = 9 every test succeeds and element 3 remains; with i = -1 none does and
    // element 0 stays.
    out.c.assign(v.c.begin(), v.c.begin() + long(n));
    for (uint32_t k = 1; k < length; ++k) {
        const int past = g.Ge(i, g.Scalar(float(k)));
        // A wide element is chosen four components at a time, all from the one compare above: 6
        // components take selects of width 4 and 2.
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
        // The base type is kept for each component, since the arguments may mix floats, ints and
        // bools and each must be converted from its own type.
        const std::vector<BaseType> leaves = LeafBases(v.type);
        c.insert(c.end(), v.c.begin(), v.c.end());
        bases.insert(bases.end(), leaves.begin(), leaves.end());
        // More than 16 components fit no vector or matrix, so the remaining arguments are not
        // evaluated and the count check below fails.
        if (c.size() > 16) break;
    }
    g.SetPos(e->pos);
    if (c.size() == 1 && t->components > 1) {
        c.assign(t->components, c[0]);
        bases.assign(t->components, bases[0]);
    }
    // The count must be exact: a float4 given to float3(...) is an error and is not cut short.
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
        // The place is worked out once and used for both the read and the store, so an index with
        // side effects in the operand runs once.
        const LValue lv = EvalLValue(e->args[0]);
        const Value old = Read(lv);
        if (old.type->kind != Type::Numeric) Fail(e->pos, "++ and -- need a numeric variable");
        const Value one = Scalar(BaseType::Int, 1.0f);
        const Value updated = Arith(op[op.size() - 1] == '+' ? "+" : "-", old, one, e->pos);
        Store(lv, Convert(updated, lv.type, false, e->pos), e->pos);
        // The second letter tells "pre" from "post". The prefix form reads the variable back after
        // the conversion to its type; the postfix form returns the copy taken before the store.
        return op[1] == 'r' ? Read(lv) : old;
    }
    const Value v = EvalValue(e->args[0]);
    g.SetPos(e->pos);
    if (v.type->kind != Type::Numeric) Fail(e->pos, "unary " + std::string(op) + " needs a numeric operand");
    if (op == "+") return v;
    if (op == "~") Fail(e->pos, "bitwise operators are not available in shader model 2");
    if (op == "!") {
        // The operand becomes a bool of the same shape first, so "!" works on each component of a
        // vector.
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
    // Both operands have been evaluated by now, so "&&" and "||" do not skip the right side:
    // assignments in it happen whatever the left side is.
    if (op == "&&" || op == "||") {
        const Type* t = Common(a0.type, b0.type, pos);
        const Type* bt = mTypes.WithBase(t, BaseType::Bool);
        const Value a = Convert(a0, bt, false, pos), b = Convert(b0, bt, false, pos);
        return Map(bt, {a, b}, [&](const std::vector<int>& n) { return op == "&&" ? g.And(n[0], n[1]) : g.Or(n[0], n[1]); });
    }
    if (op == "&" || op == "|" || op == "^" || op == "<<" || op == ">>")
        Fail(pos, "bitwise operators are not available in shader model 2");
    const Type* t = Common(a0.type, b0.type, pos);
    // Arithmetic on bools is done as ints, so true + true is 2.
    if ((op == "+" || op == "-" || op == "*" || op == "/" || op == "%") && t->base == BaseType::Bool)
        t = mTypes.WithBase(t, BaseType::Int);
    const Value a = Convert(a0, t, false, pos), b = Convert(b0, t, false, pos);
    if (op == "==" || op == "!=" || op == "<" || op == ">" || op == "<=" || op == ">=") {
        // The operands are compared in their common type, and the result is a bool for each
        // component.
        const Type* bt = mTypes.WithBase(t, BaseType::Bool);
        return Map(bt, {a, b}, [&](const std::vector<int>& n) {
            if (op == "==") return g.Eq(n[0], n[1]);
            if (op == "!=") return g.Ne(n[0], n[1]);
            if (op == "<") return g.Lt(n[0], n[1]);
            // ">" and "<=" swap the operands, so Lt and Ge are enough for all four orderings.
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
            // The graph divides as floats, and the conversion to Int drops the fraction: 7 / 2 is
            // 3.5 and then 3.
            return integer ? ConvertNode(q, BaseType::Float, BaseType::Int) : q;
        }
        // "%": x - y * trunc(x / y), for ints and floats alike (HLSL's fmod).
        const int q = ConvertNode(g.Div(n[0], n[1]), BaseType::Float, BaseType::Int);
        // 7 % 3 takes the quotient 2 and gives 7 - 3 * 2 = 1. For -7 % 3 the quotient is -2 and
        // the result -1, so the sign follows the left operand.
        return g.Sub(n[0], g.Mul(n[1], q));
    });
}

Value Lowering::EvalBinary(const Expr* e) {
    // The left side is evaluated first and holds a copy of its components, so in x + (x = 2) it
    // keeps the old x.
    const Value a = Eval(e->args[0]);
    const Value b = Eval(e->args[1]);
    return Arith(e->name, a, b, e->pos);
}

Value Lowering::EvalConditional(const Expr* e) {
    // The condition and both sides are all evaluated, in this order, so assignments in either side
    // take effect whichever one is chosen.
    const Value c0 = EvalValue(e->args[0]);
    const Value a0 = EvalValue(e->args[1]);
    const Value b0 = EvalValue(e->args[2]);
    g.SetPos(e->pos);
    if (c0.type->kind != Type::Numeric) Fail(e->pos, "a condition must be numeric");
    // Structs and arrays must be of the very same type and are joined one component at a time.
    // Where both sides have the same component it is kept without a select.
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
    // The values are of one shape (or one is a scalar); a condition that is
    // not a scalar chooses per component, so it has as many as they do (two
    // scalars take its shape). The result has the values' type (a 1xN matrix
    // stays one).
    const Type* ta = a0.type;
    const Type* tb = b0.type;
    // Equal component counts are not enough for two matrices: a float2x3 and a float3x2 both have
    // 6, but their rows differ. A float4 and a float1x4 pass.
    if (ta->components > 1 && tb->components > 1 &&
        (ta->components != tb->components || (ta->isMatrix && tb->isMatrix && ta->rows != tb->rows)))
        Fail(e->pos, "the two sides of ?: have different shapes (\"" + Name(ta) + "\" and \"" + Name(tb) + "\")");
    const Type* t = Common(ta, tb, e->pos);
    // With a float3 condition and two scalar values the result becomes a float3, each component
    // chosen by its own part of the condition.
    if (t->components == 1 && c0.type->components > 1) t = Common(t, c0.type, e->pos);
    if (c0.type->components > 1 && c0.type->components != t->components)
        Fail(e->pos, "the condition of ?: (\"" + Name(c0.type) + "\") and its values (\"" + Name(t) +
                         "\") have different shapes");
    const Value a = Convert(a0, t, false, e->pos), b = Convert(b0, t, false, e->pos);
    const Value c = Convert(c0, mTypes.WithBase(t, BaseType::Bool), false, e->pos);
    return Map(t, {c, a, b}, [&](const std::vector<int>& n) { return g.Select(n[0], n[1], n[2]); });
}

// An initializer: one expression of the variable's type, or a list whose
// values (vectors counted by their components) fill it in order.
Value Lowering::EvalInitializer(const Expr* init, const Type* type, SourcePos pos) {
    if (init->kind != Expr::InitList) return Convert(Eval(init), type, false, init->pos);
    std::vector<Component> c;
    std::vector<BaseType> bases;
    // Nested lists are flattened with a stack, filled in reverse so that the first item is on top.
    // {1, {2, 3}, 4} pops 1, replaces the inner list by 2 and 3, and ends with 4.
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
        // Once there are too many values the rest are not evaluated, so the count in the error
        // below is the number reached, not the length of the whole list.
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
    // Each component is converted from its own base type to the one at the same place in the
    // target, as a struct may mix ints and floats.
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
    // d->type is the element's type here. An initializer of 12 components for float3 elements
    // gives length 4, while 10 is refused. The test for zero must stand before the remainder,
    // which would divide by it.
    if (init->kind != Type::Array || per == 0 || init->components % per != 0)
        Fail(d->pos, "an array without a size needs an initializer list or an array of whole elements");
    return mTypes.Array(d->type, init->components / per);
}

// A variable's initial value; type is the variable's, sized here for an
// array declared without a size.
Value Lowering::InitialValue(const VarDecl* d, const Type*& type) {
    if (!d->unsized) return EvalInitializer(d->init, type, d->pos);
    const Value v = EvalValue(d->init);
    // The size is handed back through the reference, so the caller must look at type only after
    // this call.
    type = SizedBy(d, v.type);
    return Convert(v, type, false, d->init->pos);
}

// ---------------------------------------------------------------------------
// 5. Assignments and lvalues
// ---------------------------------------------------------------------------

LValue Lowering::EvalLValue(const Expr* e) {
    // An lvalue is a variable and the list of its components that are meant, narrowed step by
    // step. For m[1].yx on a float4x4 the list is 0 to 15, then 4 to 7, then 5 and 4.
    switch (e->kind) {
        case Expr::Name: {
            Variable* v = Lookup(e->name);
            if (!v) Fail(e->pos, "undeclared identifier \"" + std::string(e->name) + "\"");
            // A sampler variable is refused once it holds a sampler, and passes only while it has
            // none.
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
                    // The offset counts from the start of the struct, which may itself be a part
                    // of the variable, so the range is cut from the base's list and not from the
                    // variable's components.
                    return Part(base, m.type, [&](const std::vector<uint32_t>& from) {
                        return std::vector<uint32_t>(from.begin() + m.offset, from.begin() + m.offset + m.type->components);
                    });
                }
                Fail(e->pos, "\"" + mTypes.Struct(t->structIndex).name + "\" has no member \"" + std::string(e->name) +
                                 "\"");
            }
            std::vector<uint32_t> idx;
            if (!SwizzleOf(e->name, t, idx)) Fail(e->pos, "invalid swizzle or member \"" + std::string(e->name) + "\"");
            for (size_t a = 0; a < idx.size(); ++a)
                for (size_t b = a + 1; b < idx.size(); ++b)
                    if (idx[a] == idx[b]) Fail(e->pos, "a write mask cannot name a component twice");
            return Part(base, mTypes.ScalarOrVector(t->base, uint32_t(idx.size())), [&](const std::vector<uint32_t>& from) {
                std::vector<uint32_t> out;
                for (uint32_t i : idx) out.push_back(from[i]);
                return out;
            });
        }
        case Expr::Index: {
            LValue base = EvalLValue(e->args[0]);
            const Value index = EvalValue(e->args[1]);
            const Type* t = base.type;
            if (t->kind != Type::Array && !(t->kind == Type::Numeric && !t->IsScalar()))
                Fail(e->pos, "\"" + Name(t) + "\" cannot be indexed");
            if (index.type->kind != Type::Numeric || index.c.size() != 1) Fail(e->pos, "an index must be a scalar");
            const uint32_t length = t->kind == Type::Array ? t->length : t->isMatrix ? t->rows : t->cols;
            const Type* element = t->kind == Type::Array ? t->element
                                  : t->isMatrix          ? mTypes.Vector(t->base, t->cols)
                                                         : mTypes.Scalar(t->base);
            const uint32_t n = element->components;
            auto at = [&](uint32_t k) {
                // The inner function outlives the call of at, so it must hold k by value.
                return [=](const std::vector<uint32_t>& from) {
                    return std::vector<uint32_t>(from.begin() + k * n, from.begin() + (k + 1) * n);
                };
            };
            const Component ic = index.c[0];
            if (ic.node == kNoNode || g.IsConst(ic.node)) {
                const float f = ic.node == kNoNode ? 0.0f : g[ic.node].value[ic.comp];
                if (!(f >= 0) || f >= float(length)) Fail(e->pos, "index out of range");
                // As in EvalIndex, an index without a value is 0 and a fraction is dropped.
                return Part(base, element, at(uint32_t(f)));
            }
            // Known only when run: every element is a place it may name.
            g.SetPos(e->pos);
            if (IsPs1x(mProfile))
                Fail(e->pos, std::string("an index computed at run time is not available in ") + ProfileName(mProfile));
            // places lists the choices for a single index, so a second one computed at run time
            // has nowhere to go.
            if (base.index != kNoNode) Fail(e->pos, "an assignment takes one index computed at run time");
            if (element->kind == Type::Sampler || HasSampler(mTypes, element))
                Fail(e->pos, "an index computed at run time cannot choose a sampler");
            if (uint64_t(length) * n > 4096) Fail(e->pos, "an index computed at run time cannot choose among so many values");
            // idx is set to the place of element 0, which Read starts from. A non-empty places is
            // what marks the lvalue as having a run-time index.
            LValue out = Part(base, element, at(0));
            out.index = ConvertNode(Vec(index), index.type->base, BaseType::Int);
            // For an array of three float2 the places are {0, 1}, {2, 3} and {4, 5}. A following
            // .y narrows them through Part to {1}, {3} and {5}.
            for (uint32_t k = 0; k < length; ++k) out.places.push_back(at(k)(base.idx));
            return out;
        }
        default: Fail(e->pos, "the left side of an assignment must be a variable");
    }
}

// Part of an lvalue, the same part of each place it may name.
LValue Lowering::Part(const LValue& base, const Type* type,
                      const std::function<std::vector<uint32_t>(const std::vector<uint32_t>&)>& pick) {
    LValue out;
    out.var = base.var;
    out.type = type;
    out.idx = pick(base.idx);
    out.index = base.index;
    // The same pick is applied to idx and to every place, so all the lists keep one length. Read
    // and Store rely on this when they step through them side by side.
    for (const std::vector<uint32_t>& p : base.places) out.places.push_back(pick(p));
    return out;
}

// Whether the place k of an lvalue with a run-time index is the one it
// names: the index is k, or past the end it is nearer (as when read).
int Lowering::PlaceCondition(const LValue& lv, size_t k) {
    // The lvalue must have places, or the subtraction wraps. With three of them the conditions are
    // index < 1, 1 <= index < 2 and index >= 2, so exactly one holds for any index.
    const size_t last = lv.places.size() - 1;
    int c = g.Scalar(1.0f);
    if (k > 0) c = g.Ge(lv.index, g.Scalar(float(k)));
    if (k < last) c = g.And(c, g.Lt(lv.index, g.Scalar(float(k + 1))));
    return c;
}

Value Lowering::Read(const LValue& lv) {
    Value v;
    v.type = lv.type;
    if (lv.var->sampler >= 0) {
        v.sampler = lv.var->sampler;
        return v;
    }
    Work(lv.idx.size() * (lv.places.empty() ? 1 : lv.places.size()));
    for (uint32_t i : lv.idx) v.c.push_back(lv.var->c[i]);
    // This is the chain of SelectElement over places: the value starts as place 0 and is replaced
    // by place k wherever the index is at least k, so reads and writes agree past the ends.
    for (size_t k = 1; k < lv.places.size(); ++k) {
        const int past = g.Ge(lv.index, g.Scalar(float(k)));
        for (size_t at = 0; at < v.c.size(); at += 4) {
            const size_t w = std::min<size_t>(4, v.c.size() - at);
            std::vector<Component> here;
            for (size_t c = 0; c < w; ++c) here.push_back(lv.var->c[lv.places[k][at + c]]);
            const int chosen = g.Select(g.Splat(past, int(w)), Vec(here, 0, w), Vec(v.c, at, w));
            for (size_t c = 0; c < w; ++c) v.c[at + c] = {chosen, uint8_t(c)};
        }
    }
    return v;
}

void Lowering::Store(const LValue& lv, const Value& v, SourcePos) {
    if (lv.type->kind == Type::Sampler) {
        lv.var->sampler = v.sampler;
        return;
    }
    Work(lv.idx.size() * (lv.places.empty() ? 1 : lv.places.size()));
    if (lv.places.empty()) {
        // The value is a list of its own, already converted to the lvalue's type by the callers.
        // That is why v.xy = v.yx swaps correctly: the right side was copied before the first
        // component is written.
        for (size_t k = 0; k < lv.idx.size(); ++k) lv.var->c[lv.idx[k]] = v.c[k];
        return;
    }
    // Each place keeps its value but where the index names it.
    for (size_t k = 0; k < lv.places.size(); ++k) {
        const int cond = PlaceCondition(lv, k);
        const std::vector<uint32_t>& place = lv.places[k];
        for (size_t at = 0; at < place.size(); at += 4) {
            const size_t w = std::min<size_t>(4, place.size() - at);
            std::vector<Component> old;
            for (size_t c = 0; c < w; ++c) old.push_back(lv.var->c[place[at + c]]);
            // The conditions of the places exclude each other, so the new value lands in one place
            // and the others select what they held.
            const int chosen = g.Select(g.Splat(cond, int(w)), Vec(v.c, at, w), Vec(old, 0, w));
            for (size_t c = 0; c < w; ++c) lv.var->c[place[at + c]] = {chosen, uint8_t(c)};
        }
    }
}

Value Lowering::EvalAssign(const Expr* e) {
    // The left side's place is fixed before the right side runs: a[i] = i++ stores at the old i.
    const LValue lv = EvalLValue(e->args[0]);
    Value v = Eval(e->args[1]);
    g.SetPos(e->pos);
    if (e->name != "=") {
        const std::string_view op = e->name.substr(0, e->name.size() - 1);
        // The variable is read after the right side was evaluated, so with x += (x = 2) the sum is
        // 2 + 2. The last "=" is cut from the operator, which makes "<<=" reach Arith as "<<" and
        // be refused there.
        v = Arith(op, Read(lv), v, e->pos);
    }
    if (lv.type->kind == Type::Sampler && v.type->kind != Type::Sampler)
        Fail(e->pos, "only a sampler can be assigned to a sampler");
    Store(lv, Convert(v, lv.type, false, e->pos), e->pos);
    // The result is what the variable now holds, after conversion: in f = i = 2.7 with an int i, f
    // receives 2.
    return Read(lv);
}

}  // namespace vxd3dx::hlsl::lowering
