// The lowering's conversions and component helpers; uniforms and the entry
// point's inputs and outputs (HlslLowering.h).
#include "HlslLowering.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace vxd3dx::hlsl::lowering {

// ---- Conversions and component helpers --------------------

int Lowering::Vec(const std::vector<Component>& c, size_t from, size_t count) {
    // Gathers count components, which may come from different nodes, into one node. The caller
    // must keep from + count within c, since nothing checks it here.
    std::vector<Component> parts;
    for (size_t k = 0; k < count; ++k) {
        Component p = c[from + k];
        // p is a copy, so the zero goes into the new node only. The caller's list keeps its
        // kNoNode mark, which BindOutputs later uses to tell which components were written.
        if (p.node == kNoNode) p = {g.Scalar(0.0f), 0};
        parts.push_back(p);
    }
    return g.Construct(parts);
}

// The number of components comes from the node's width, not from t, so the caller has to pass a
// type with as many components as the node is wide.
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

// Gives one base type per component, in the order a Value holds its components: struct { float2 a;
// int b[2]; } gives Float, Float, Int, Int. ConvertBases pairs the entries by position, so this
// order must stay the same as that of Value::c. A sampler adds no entry.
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
    // A bool is passed on unchanged, which holds only while bool nodes carry numbers that already
    // read correctly as an int or a float.
    if (from == to || from == BaseType::Bool) return node;
    const int w = g[node].width;
    const int zero = g.Splat(g.Scalar(0.0f), w);
    if (to == BaseType::Bool) return g.Ne(node, zero);
    if (to == BaseType::Int && from == BaseType::Float) {
        // A constant is folded here, component by component, so no instructions are built for it:
        // 2.7 becomes 2 and -2.7 becomes -2. The buffer holds four values, the widest node this
        // can take.
        if (g.IsConst(node)) {
            float v[4];
            for (int k = 0; k < w; ++k) v[k] = std::trunc(g[node].value[k]);
            return g.Const(v, w);
        }
        // Toward zero: x - frac(|x|) with the sign of x.
        const int f = g.Frac(g.Abs(node));
        // For -2.7, f is 0.7 and the result is -2.7 + 0.7 = -2; for 2.7 it is 2.7 - 0.7 = 2. The
        // fraction has to come from |x|: frac(-2.7) is 0.3, and subtracting that would round down
        // to -3.
        return g.Select(g.Ge(node, zero), g.Sub(node, f), g.Add(node, f));
    }
    // What is left is int to float, which needs no work because ints are held as whole numbers in
    // the same kind of node.
    return node;
}

// Converts c in place, in runs of neighbours that share both their old and new base, so that a
// vector costs one conversion rather than one per component. Both lists need an entry for each
// component of c. With Float, Float, Int going to Int, the first two become one new node and the
// third is left alone.
void Lowering::ConvertBases(std::vector<Component>& c, const std::vector<BaseType>& from,
                            const std::vector<BaseType>& to) {
    size_t k = 0;
    while (k < c.size()) {
        // These are the pairs ConvertNode would return unchanged. Skipping them avoids regrouping
        // components through Vec for nothing, and leaves a component that was never written marked
        // as such.
        if (from[k] == to[k] || from[k] == BaseType::Bool || (from[k] == BaseType::Int && to[k] == BaseType::Float)) {
            ++k;
            continue;
        }
        // A run stops at four components, the width of a register.
        size_t n = 1;
        while (n < 4 && k + n < c.size() && from[k + n] == from[k] && to[k + n] == to[k]) ++n;
        // Vec turns unwritten components into 0 here, so after a real conversion they count as
        // written.
        const int node = ConvertNode(Vec(c, k, n), from[k], to[k]);
        for (size_t i = 0; i < n; ++i) c[k + i] = {node, uint8_t(i)};
        k += n;
    }
}

bool Lowering::Convertible(const Type* from, const Type* to, bool explicitCast) {
    if (from == to) return true;
    // Samplers convert only among themselves, when their kinds agree or either one is Any.
    if (from->kind == Type::Sampler && to->kind == Type::Sampler)
        return from->sampler == to->sampler || from->sampler == SamplerKind::Any || to->sampler == SamplerKind::Any;
    if (from->kind != Type::Numeric || to->kind != Type::Numeric) {
        // Structs and arrays: their components in order. A cast takes the
        // first ones of any value at least as large (or repeats a scalar);
        // arrays of as many components convert by themselves.
        const auto aggregate = [&](const Type* t) {
            // A struct or array that holds a sampler, or has no components at all, can't take part
            // in a component-wise conversion.
            return t->kind == Type::Numeric || ((t->kind == Type::Struct || t->kind == Type::Array) &&
                                                t->components > 0 && !HasSampler(mTypes, t));
        };
        if (!aggregate(from) || !aggregate(to)) return false;
        // With a cast, a float4 can fill a struct of three floats, and a scalar can fill a struct
        // of any size. Without one, only two arrays with equal component counts pass.
        if (explicitCast) return from->components >= to->components || from->IsScalar();
        return from->kind == Type::Array && to->kind == Type::Array && from->components == to->components;
    }
    if (from->components == 1) return true;
    if (to->components == 1) return true;
    // A matrix may shrink in each direction but never grow: float4x4 converts to float3x3, while
    // float2x4 to float4x2 is refused although both have eight components. From here on
    // explicitCast makes no difference.
    if (from->isMatrix && to->isMatrix) return to->rows <= from->rows && to->cols <= from->cols;
    if (!from->isMatrix && !to->isMatrix) return to->cols <= from->cols;
    // A matrix of one row or column is a vector.
    const Type* matrix = from->isMatrix ? from : to;
    if (matrix->rows == 1 || matrix->cols == 1) return to->components <= from->components;
    // Between a vector and a true matrix the counts must match exactly, as with float4 and
    // float2x2.
    return from->components == to->components;
}

// How far a type is from a parameter's (overload choice): 0 the same (or
// of the same size: float and float1, float4 and float2x2 are as near), a
// change of base type (float and half differ) costs less than a scalar
// repeated, which costs less than any value dropped.
int Lowering::ConversionCost(const Type* from, const Type* to) {
    if (mTypes.Unpacked(from) == mTypes.Unpacked(to)) return 0;
    if (!Convertible(from, to, false)) return kNoConversion;
    // A conversion between arrays gets the flat cost of a base type change, whatever its elements
    // are.
    if (from->kind != Type::Numeric || to->kind != Type::Numeric) return 1;
    int cost = from->base != to->base || from->half != to->half ? 1 : 0;
    if (from->components == to->components) return cost;
    // float to int3 costs 1 + 256 = 257, and float4 to float3 costs 65536. The wide steps keep a
    // dropped value dearer than a repeated scalar even when the base type changes too.
    return cost + (from->components == 1 ? kRepeatCost : kTruncateCost);
}

Value Lowering::Convert(const Value& in, const Type* to, bool explicitCast, SourcePos pos) {
    // Even when the types match, a uniform not read yet is read here, so callers get real
    // components back and not a lazy value.
    if (in.type == to) return Materialize(in, pos);
    if (!Convertible(in.type, to, explicitCast))
        Fail(pos, "cannot convert from \"" + Name(in.type) + "\" to \"" + Name(to) + "\"");
    // A sampler has no components to convert. Only the type is replaced, and the rest of the
    // value, including the uniform it stands for, goes along.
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
        // The source may mix base types, so its bases are listed per component and then cut to the
        // same length as out.c, keeping the three lists aligned for ConvertBases.
        std::vector<BaseType> fromBases = LeafBases(from);
        fromBases.resize(to->components);
        ConvertBases(out.c, fromBases, LeafBases(to));
        return out;
    }
    if (from->components == 1) {
        // The one component is repeated by reference, also across a struct or array. Casting 0 to
        // a struct thus fills every member, and ConvertBases then adapts each to its own base.
        out.c.assign(to->components, v.c[0]);
    } else if (to->kind == Type::Numeric && to->components == 1) {
        out.c = {v.c[0]};
    } else if (from->isMatrix && to->isMatrix) {
        // Keeps the top left part. Components are held row by row whatever the register packing,
        // so the index steps by the source's columns: from 4x4 to 3x3, row 1 column 0 is component
        // 4, not 3.
        for (uint32_t r = 0; r < to->rows; ++r)
            for (uint32_t c = 0; c < to->cols; ++c) out.c.push_back(v.c[r * from->cols + c]);
    } else {
        // Reached by shortened vectors, by vectors and matrices exchanged component for component,
        // and by casts of a vector or matrix to a struct or array.
        out.c.assign(v.c.begin(), v.c.begin() + to->components);
    }
    std::vector<BaseType> fromBases(out.c.size(), from->base);
    ConvertBases(out.c, fromBases, LeafBases(to));
    return out;
}

// The type both operands of a binary operation take: the larger base type
// (bool < int < float; half when every float operand is half), and the
// smaller shape (a scalar takes the other's).
const Type* Lowering::Common(const Type* a, const Type* b, SourcePos pos) {
    if (a->kind != Type::Numeric || b->kind != Type::Numeric)
        Fail(pos, "operation on \"" + Name(a) + "\" and \"" + Name(b) + "\" is not defined");
    // std::max compares the enumerators themselves, so the order in which BaseType declares them
    // decides which operand wins.
    const BaseType base = std::max(a->base, b->base);
    // An operand that isn't float doesn't stand in the way: int with half stays half, while half
    // with float gives float.
    const bool half = (a->base != BaseType::Float || a->half) && (b->base != BaseType::Float || b->half);
    const Type* t = nullptr;
    // If a is a plain scalar, b's type is used, so a one-component vector on either side keeps its
    // shape. float with float1 gives float1 in both orders.
    if (a->components == 1 && b->components == 1) t = mTypes.WithBase(a->IsScalar() ? b : a, base);
    else if (a->components == 1) t = mTypes.WithBase(b, base);
    else if (b->components == 1) t = mTypes.WithBase(a, base);
    else if (a->isMatrix && b->isMatrix) t = mTypes.Matrix(base, std::min(a->rows, b->rows), std::min(a->cols, b->cols));
    else if (!a->isMatrix && !b->isMatrix) t = mTypes.Vector(base, std::min(a->cols, b->cols));
    else if (a->components == b->components) t = mTypes.WithBase(a->isMatrix ? b : a, base);
    // A vector and a matrix of one row or column: the shorter vector.
    else if ((a->isMatrix ? a : b)->rows == 1 || (a->isMatrix ? a : b)->cols == 1)
        t = mTypes.Vector(base, std::min(a->components, b->components));
    else Fail(pos, "types \"" + Name(a) + "\" and \"" + Name(b) + "\" do not match");
    // Fail doesn't return, so t is set on every path that gets here.
    return mTypes.WithHalf(t, half);
}

int Lowering::BoolScalar(const Value& in, SourcePos pos) {
    if (in.type->kind != Type::Numeric || in.type->components != 1)
        Fail(pos, "a condition must be a scalar, not \"" + Name(in.type) + "\"");
    // A float is compared with zero directly and not truncated to int first, so 0.5 counts as
    // true.
    const Value v = Convert(Materialize(in, pos), mTypes.Scalar(BaseType::Bool), false, pos);
    return Vec(v);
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
            // Entries are written row by row to match the component order of a Value; only the
            // register and component they name depend on the packing. For a float2x3 at register
            // 10, row 1 column 2 lies in register 12, component 1 when column-major, and in
            // register 11, component 2 when row-major.
            for (uint32_t r = 0; r < t->rows; ++r)
                for (uint32_t c = 0; c < t->cols; ++c) {
                    if (!t->isMatrix) out.push_back({base, uint8_t(c)});
                    else if (t->rowMajor) out.push_back({base + r, uint8_t(c)});
                    else out.push_back({base + c, uint8_t(r)});
                }
            break;
        case Type::Array: {
            // Each element takes whole registers: float a[3] at register 5 uses the first
            // component of registers 5, 6 and 7.
            const uint32_t step = RegisterCount(mTypes, t->element);
            for (uint32_t k = 0; k < t->length; ++k) UniformLayout(t->element, base + k * step, out);
            break;
        }
        case Type::Struct: {
            // Members are visited in the same order as in LeafBases, so the nth entry here belongs
            // to the nth base type there.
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
    // A value that has already been read comes back as it is, so calling this more than once on
    // the way is harmless.
    if (!v.lazy) return v;
    UniformInfo& u = mOut.uniforms[size_t(v.uniform)];
    if (u.file == 'i') Fail(pos, "\"" + u.name + "\" is a loop count in an integer register and has no other use");
    // Checked before the layout is built, so an oversized array fails without first filling a list
    // of its components.
    if (v.type->kind != Type::Numeric && v.type->components > kMaxComponents)
        Fail(pos, "uniform too large to read whole");
    std::vector<std::pair<uint32_t, uint8_t>> layout;
    UniformLayout(v.type, v.reg, layout);
    Work(layout.size());
    Value out;
    out.type = v.type;
    // With a computed index or a loop counter, each register number below is only a starting point
    // that is offset at run time.
    const bool relative = v.relIndex != kNoNode || v.relLoop >= 0;
    int last = -1;
    uint32_t lastReg = 0;
    for (const auto& [reg, comp] : layout) {
        // Neighbouring components in the same register share one read. A column-major float2x2
        // visits registers 0, 1, 0, 1 and so asks for a read at each component.
        if (last < 0 || reg != lastReg) {
            g.SetPos(pos);
            last = relative ? g.UniformRel(v.uniform, int(reg), v.relIndex, v.relLoop) : g.Uniform(v.uniform, int(reg));
            lastReg = reg;
        }
        out.c.push_back({last, comp});
    }
    return out;
}

// Returns the uniform's position in mOut.uniforms, which Variable and Value carry as uniform and
// Materialize uses to find it again. The type is passed apart from d because an unsized array has
// been given its size by then.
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
        // The s file and a sampler type must go together, so a mismatch either way is an error.
        if (sampler != (d->registerFile == 's'))
            Fail(d->pos, sampler ? "a sampler takes a sampler register (s#)" : "a sampler register (s#) takes a sampler");
        if (d->registerFile == 'i') {
            // Only a single int is accepted. Once file is 'i', Materialize refuses to read the
            // uniform as an ordinary value.
            if (!(type->IsScalar() && type->base == BaseType::Int))
                Fail(d->pos, "an integer register (i#) takes an int loop count");
            u.file = 'i';
        }
        // Set only when the declaration names a register; otherwise the field keeps its default.
        u.explicitRegister = d->registerNumber;
    }
    mOut.uniforms.push_back(u);
    return int(mOut.uniforms.size() - 1);
}

void Lowering::DeclareGlobals() {
    for (const VarDecl* d : mProgram.globals) {
        if (mGlobals.count(d->name)) Fail(d->pos, "redefinition of \"" + std::string(d->name) + "\"");
        mVars.push_back(Variable{});
        // This pointer is kept in mGlobals and mLive. mVars is a deque, so variables added later,
        // even while the initializer is evaluated, don't move this one.
        Variable* v = &mVars.back();
        v->name = d->name;
        // An unsized uniform array takes its length from the type of its initializer. A static one
        // is left to InitialValue, which receives v->type by reference and can replace it.
        v->type = d->unsized && !d->isStatic ? SizedBy(d, Eval(d->init).type) : d->type;
        if (d->semantic.size()) {
            // A semantic on a global is a binding for effects; it means nothing here.
        }
        if (d->isStatic) {
            if (HasSampler(mTypes, d->type)) Fail(d->pos, "a sampler cannot be static");
            if (d->registerFile) Fail(d->pos, "register(...) is not available on static variables");
            v->isConst = d->isConst;
            v->isStatic = true;
            if (d->init) {
                v->c = InitialValue(d, v->type).c;
            } else {
                // A static without an initializer starts as a real 0, not as kNoNode, so it counts
                // as written.
                v->c.assign(d->type->components, Component{g.Scalar(0.0f), 0});
            }
            mLive.push_back(v);
        } else {
            // A uniform is constant and holds no components of its own, only its index, so it
            // isn't put in mLive.
            v->isConst = true;
            v->uniform = AddUniform(d, v->type);
        }
        // The name is entered after the initializer has been evaluated, so a global isn't in the
        // table yet while its own initializer runs.
        mGlobals[d->name] = v;
    }
}

// A static local keeps its value from one call to the next: one variable
// for the whole program, given its first value before the entry point runs
// (its initializer sees the globals only). Each declaration run names it.
void Lowering::DeclareLocalStatics() {
    std::function<void(const Stmt*, int)> walk = [&](const Stmt* s, int depth) {
        if (!s) return;
        if (depth > 256) Fail(s->pos, "statements nest too deeply");
        for (const VarDecl* d : s->decls) {
            // The map is keyed by declaration and not by name, so statics of the same name in
            // different functions or blocks stay separate variables. Constant ones are passed over
            // here.
            if (!d->isStatic || d->isConst || mLocalStatics.count(d)) continue;
            if (HasSampler(mTypes, d->type)) Fail(d->pos, "a sampler cannot be static");
            // The limit comes before the components are allocated or the initializer is evaluated.
            if (d->type->components > kMaxComponents) Fail(d->pos, "variable too large");
            mVars.push_back(Variable{});
            Variable* v = &mVars.back();
            v->name = d->name;
            v->type = d->type;
            v->isStatic = true;
            if (d->init) v->c = InitialValue(d, v->type).c;
            else v->c.assign(d->type->components, Component{g.Scalar(0.0f), 0});
            mLive.push_back(v);
            mLocalStatics[d] = v;
        }
        for (const Stmt* b : s->body) walk(b, depth + 1);
        // These three may be null, which the check at the top of walk takes care of.
        walk(s->init, depth + 1);
        walk(s->then, depth + 1);
        walk(s->otherwise, depth + 1);
    };
    // Every function is walked, whether or not the entry point calls it, so an invalid static in
    // an unused function is still reported.
    for (const Function* f : mProgram.functions) walk(f->body, 0);
}

void Lowering::AddVarying(std::vector<Varying>& list, const std::string& semantic, int width, SourcePos pos,
                          bool input, int& index) {
    Varying var;
    var.semantic = semantic;
    SplitSemantic(semantic, var.name, var.index);
    var.width = width;
    var.pos = pos;
    // The clash is judged on the split name and index, not on the text as written. Inputs and
    // outputs are separate lists, so one semantic may appear once in each.
    for (const Varying& have : list)
        if (have.name == var.name && have.index == var.index)
            Fail(pos, std::string(input ? "input" : "output") + " semantic \"" + semantic + "\" is used twice");
    list.push_back(var);
    index = int(list.size() - 1);
}

void Lowering::BindInputs(const Type* t, const std::string& semantic, std::vector<Component>& c, SourcePos pos) {
    if (t->kind == Type::Struct) {
        for (const StructMember& m : mTypes.Struct(t->structIndex).members) {
            // A nested struct may go without a semantic because its own members carry them. If it
            // has one, the recursive call ignores it.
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
    // The order matters: the input node needs the index that AddVarying hands out, and the entry
    // in mOut.inputs then gets the node back.
    AddVarying(mOut.inputs, semantic, int(t->components), pos, true, index);
    const int node = g.Input(index, int(t->components));
    mOut.inputs[size_t(index)].node = node;
    // Components are appended in member order, so after the recursion c lines up with the
    // components of the whole parameter.
    for (uint32_t k = 0; k < t->components; ++k) c.push_back({node, uint8_t(k)});
}

void Lowering::BindOutputs(const Type* t, const std::string& semantic, const std::vector<Component>& c,
                           size_t offset, SourcePos pos) {
    if (t->kind == Type::Struct) {
        for (const StructMember& m : mTypes.Struct(t->structIndex).members) {
            if (m.semantic.empty() && m.type->kind != Type::Struct)
                Fail(pos, "member \"" + m.name + "\" of struct \"" + mTypes.Struct(t->structIndex).name +
                              "\" needs a semantic");
            // Offsets count components from the start of the outermost value. In struct { float4
            // p; float2 t; }, t starts at 4 and takes c[4] and c[5].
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
        // Unwritten components stay in value as kNoNode and leave their bit clear. A float3 with
        // only x and z assigned gives 1 | 4 = 5.
        if (p.node != kNoNode) out.written |= uint8_t(1u << k);
    }
}

}  // namespace vxd3dx::hlsl::lowering
