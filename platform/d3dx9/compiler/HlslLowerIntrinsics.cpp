// The lowering's intrinsic functions (HlslLowering.h).
#include "HlslLowering.h"

#include <algorithm>

namespace vxd3dx::hlsl::lowering {

// The texture functions: the sampler, then the coordinate (tex1D pads it
// to two components).
Value Lowering::Texture(const Expr* e, std::vector<Value>& args, TexKind kind, SamplerKind want, int width) {
    // The checks stand in the order in which they depend on each other: the count before args[0]
    // is read, the kind before its sampler index is used, and the index before it selects an entry
    // of mOut.uniforms.
    if (args.size() != 2) Fail(e->pos, "\"" + std::string(e->name) + "\" takes a sampler and a coordinate");
    if (args[0].type->kind != Type::Sampler) Fail(e->pos, "the first argument of \"" + std::string(e->name) + "\" must be a sampler");
    if (args[0].sampler < 0) Fail(e->pos, "the sampler has no value");
    // A reference, not a copy: what this call learns about the sampler stays in the uniform's
    // entry, and the next call that samples it is checked against that.
    UniformInfo& u = mOut.uniforms[size_t(args[0].sampler)];
    const SamplerKind have = u.samplerUse;
    // 1D and 2D count as one kind, so a sampler may be read with tex1D in one place and tex2D in
    // another. 3D and cube match only themselves.
    const auto compatible = [](SamplerKind a, SamplerKind b) {
        const auto norm = [](SamplerKind k) { return k == SamplerKind::Tex1D ? SamplerKind::Tex2D : k; };
        return norm(a) == norm(b);
    };
    if (have != SamplerKind::Any && !compatible(have, want))
        Fail(e->pos, "\"" + std::string(e->name) + "\" cannot sample \"" + u.name + "\" (" + Name(u.type) + ")");
    // The first use settles a sampler still marked Any. A sampler marked Tex1D can only meet Tex1D
    // or Tex2D here, after the check above, so the one change possible is to Tex2D. Tex2D is not
    // turned back by a later tex1D.
    if (have == SamplerKind::Any || have == SamplerKind::Tex1D) u.samplerUse = want;
    const Value coord0 = EvalValue(e->args[1]);
    if (coord0.type->kind != Type::Numeric || coord0.type->isMatrix) Fail(e->pos, "a coordinate must be a vector");
    // Only the plain tex1D gets by with one component; the others need the full width passed in,
    // so tex1Dproj needs 4 like tex2Dproj.
    const int need = want == SamplerKind::Tex1D && kind == TexPlain ? 1 : width;
    // A scalar passes whatever the width, and a longer vector passes too: the Convert below brings
    // either to exactly need components, so a float4 given to tex2D is cut to 2.
    if (int(coord0.type->components) < need && coord0.type->components != 1)
        Fail(e->pos, "\"" + std::string(e->name) + "\" needs a coordinate of " + std::to_string(need) + " components");
    const Value coord = Convert(coord0, mTypes.ScalarOrVector(BaseType::Float, uint32_t(need)), false, e->pos);
    int node = Vec(coord);
    if (need == 1) {
        // A 1D texture reads the same texel at any v: an input's x is read
        // with the input's own register, as any other coordinate.
        const Node& c = g[node];
        // The coordinate is exactly the x of an input: the swizzle is dropped and the input itself
        // used, at two components, or one if it has no more. Any other scalar that is not itself
        // an input is joined with a constant 0 as v, which costs an instruction that this case
        // avoids.
        if (c.op == Op::Swizzle && c.width == 1 && c.comp[0] == 0 && g[c.arg[0]].op == Op::Input)
            node = g.Resize(c.arg[0], std::min<int>(g[c.arg[0]].width, 2));
        else if (c.op != Op::Input)
            node = g.Construct({{node, 0}, {g.Scalar(0.0f), 0}});
    }
    // Set only after the coordinate is evaluated and shaped, so that the texture node carries the
    // position of the call.
    g.SetPos(e->pos);
    return FromNode(mTypes.Vector(BaseType::Float, 4), g.Tex(kind, args[0].sampler, node));
}

// Row vector v (its first k components) times matrix m: either a dot
// product with each column or a sum of the rows scaled by v's components,
// whichever the matrix's components are laid out for (a uniform's
// registers hold its columns, column-major, or its rows).
Value Lowering::VectorTimesMatrix(const std::vector<Component>& v, const Value& m, size_t k, SourcePos) {
    // Matrix components are stored row by row, so row i, column j is m.c[i * cols + j]. k may be
    // less than the number of rows; the rows past it take no part in the product.
    const Type* t = m.type;
    const size_t cols = t->cols;
    // The price of bringing the parts together in one register: nothing if they all come from one
    // node, in whatever order, else one per part.
    auto gatherCost = [&](const std::vector<Component>& parts) {
        int node = parts[0].node;
        for (const Component& p : parts)
            if (p.node != node) return int(parts.size());
        return 0;
    };
    // Each form starts at one operation per dot product or per scaled row, and the gathering is
    // added. For a 4x4 matrix with a column in each register, the dots cost 4 + 0 and the rows 4 +
    // 4 * 4 = 20, so the dots win; with a row in each register the numbers swap.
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
    // A tie goes to the dot products.
    if (dotCost <= rowCost) {
        std::vector<Component> parts;
        for (size_t j = 0; j < cols; ++j) parts.push_back({g.Dot(vec, Vec(columns[j], 0, k)), 0});
        // The separate dots are joined into one node, so the result's components share a node here
        // as they do in the row form. A later product that takes this result as a row or column
        // then gathers it for free.
        const int r = g.Construct(parts);
        for (size_t j = 0; j < cols; ++j) out.c.push_back({r, uint8_t(j)});
        return out;
    }
    int sum = kNoNode;
    for (size_t i = 0; i < k; ++i) {
        // One component of the vector, spread over all columns, scales its row; the sum over the
        // rows gives the whole result at once. kNoNode marks that there is no sum yet, which saves
        // adding the first term to a zero.
        const int term = g.Mul(g.Splat(g.Comp(vec, int(i)), int(cols)), Vec(rows[i], 0, cols));
        sum = sum == kNoNode ? term : g.Add(sum, term);
    }
    for (size_t j = 0; j < cols; ++j) out.c.push_back({sum, uint8_t(j)});
    return out;
}

// Picks the product by the shapes of the two arguments. Both are converted to float first, so the
// result is float for integer arguments as well. Except for the scalar and the plain dot cases,
// the work goes to VectorTimesMatrix, which chooses the cheaper form for the layout at hand.
Value Lowering::Mul(const Value& a0, const Value& b0, SourcePos pos) {
    const Type* ta = a0.type;
    const Type* tb = b0.type;
    if (ta->kind != Type::Numeric || tb->kind != Type::Numeric) Fail(pos, "mul takes numeric arguments");
    const Value a = Convert(a0, mTypes.WithBase(ta, BaseType::Float), false, pos);
    const Value b = Convert(b0, mTypes.WithBase(tb, BaseType::Float), false, pos);
    // One component on either side, a 1x1 matrix included, means plain scaling. This must come
    // before the shape cases, which would otherwise take a scalar for a vector of length 1 and cut
    // the other side down to match.
    if (ta->components == 1 || tb->components == 1) return Arith("*", a, b, pos);
    if (!ta->isMatrix && !tb->isMatrix) {
        // With unequal lengths the dot product covers the shorter one: a float4 and a float3 give
        // a sum of three products.
        const size_t n = std::min(ta->components, tb->components);
        return FromNode(mTypes.Scalar(BaseType::Float), g.Dot(Vec(a.c, 0, n), Vec(b.c, 0, n)));
    }
    if (!ta->isMatrix) {  // row vector times matrix
        // The shorter of the vector and the matrix's row count decides: a float3 times a 4x4
        // matrix uses the first three rows, and a float4 times a 3x3 matrix leaves out w.
        return VectorTimesMatrix(a.c, b, std::min<size_t>(ta->components, tb->rows), pos);
    }
    if (!tb->isMatrix) {  // matrix times column vector = vector times the transposed matrix
        Value t;
        t.type = mTypes.Matrix(BaseType::Float, ta->cols, ta->rows);
        // Only the references to components are reordered, and no node is made. A 2x3 matrix with
        // components 0 to 5 becomes a 3x2 one in the order 0, 3, 1, 4, 2, 5. Since the components
        // keep their nodes, the cost comparison still sees which registers they lie in.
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
        // Every row of a gives one row of the result, with tb->cols components. Appending them in
        // order yields the row by row layout that the matrix type expects.
        const Value rv = VectorTimesMatrix(row, b, k, pos);
        out.c.insert(out.c.end(), rv.c.begin(), rv.c.end());
    }
    return out;
}

// acos from a cubic in |x| times sqrt(1 - |x|), mirrored for x < 0.
int Lowering::Acos(int x) {
    // The constants must be as wide as x, so k spreads each over w components.
    const int w = g[x].width;
    auto k = [&](float v) { return g.Splat(g.Scalar(v), w); };
    const int ax = g.Abs(x);
    int p = k(-0.0187293f);
    // Horner's scheme, from the highest power down; each step multiplies by |x| and adds the next
    // coefficient. At x = 0 this leaves 1.5707288, close to pi / 2.
    for (float c : {0.0742610f, -0.2121144f, 1.5707288f}) p = g.Mad(p, ax, k(c));
    const int r = g.Mul(p, g.Sqrt(g.Sub(k(1.0f), ax)));
    // acos(-x) = pi - acos(x), so the polynomial is needed for |x| only. At x = 1 the root is 0
    // and so is the result; at x = -1 the same r = 0 gives pi.
    return g.Select(g.Lt(x, k(0.0f)), g.Sub(k(3.14159265f), r), r);
}

// atan2 from an odd polynomial of the smaller of |x|, |y| over the larger
// (in [0, 1]), then moved to the octant of (x, y).
int Lowering::Atan2(int y, int x) {
    const int w = g[x].width;
    auto k = [&](float v) { return g.Splat(g.Scalar(v), w); };
    const int ax = g.Abs(x), ay = g.Abs(y);
    // The floor of 1e-30 keeps the reciprocal finite where x and y are both 0. There t is 0, no
    // later step moves it, and atan2(0, 0) gives 0.
    const int t = g.Mul(g.Min(ax, ay), g.Rcp(g.Max(g.Max(ax, ay), k(1e-30f))));
    const int t2 = g.Mul(t, t);
    int p = k(-0.013480470f);
    // Horner's scheme in t squared; the multiplication by t below makes the polynomial odd.
    for (float c : {0.057477314f, -0.121239071f, 0.195635925f, -0.332994597f, 0.999995630f}) p = g.Mad(p, t2, k(c));
    int r = g.Mul(p, t);
    // The three corrections undo the reduction from the inside out, so their order matters: first
    // pi / 2 - r where the ratio was y's inverse, then pi - r for the left half, last the sign of
    // y. For y = 1, x = -1: t = 1 and r is about 0.7854, the first step leaves it, the second
    // gives about 2.3562 (3 pi / 4), and y is not negative.
    r = g.Select(g.Lt(ax, ay), g.Sub(k(1.57079633f), r), r);
    r = g.Select(g.Lt(x, k(0.0f)), g.Sub(k(3.14159265f), r), r);
    return g.Select(g.Lt(y, k(0.0f)), g.Neg(r), r);
}

// Expands along the first row and calls itself on the minors down to 2x2. m holds n * n components
// row by row, and at reads a single one as a scalar node.
int Lowering::Determinant(const std::vector<Component>& m, int n) {
    auto at = [&](int r, int c) { return Vec(m, size_t(r * n + c), 1); };
    if (n == 1) return at(0, 0);
    if (n == 2) return g.Sub(g.Mul(at(0, 0), at(1, 1)), g.Mul(at(0, 1), at(1, 0)));
    int sum = kNoNode;
    for (int c = 0; c < n; ++c) {
        std::vector<Component> minor;
        // The minor is what remains without row 0 and column c, again row by row, as the recursive
        // call expects. It only collects references to components, so building it adds no
        // instructions.
        for (int r = 1; r < n; ++r)
            for (int cc = 0; cc < n; ++cc)
                if (cc != c) minor.push_back(m[size_t(r * n + cc)]);
        int term = g.Mul(at(0, c), Determinant(minor, n - 1));
        // The signs along the first row alternate, + - + -, so the terms of odd columns are
        // negated.
        if (c % 2) term = g.Neg(term);
        sum = sum == kNoNode ? term : g.Add(sum, term);
    }
    return sum;
}

// Lowers a call by comparing its name with one intrinsic after another. A branch checks the
// argument count, brings the arguments to the types it needs, often in place in args, and builds
// the nodes. A name that matches nothing reaches the end and gives an empty Value.
Value Lowering::Intrinsic(const Expr* e, std::vector<Value>& args) {
    const std::string_view name = e->name;
    const SourcePos pos = e->pos;
    const size_t n = args.size();
    // To be called before a branch touches args[k] or calls unify, which reads args[0]: nothing
    // earlier guarantees that an argument exists.
    auto argCount = [&](size_t want) {
        if (n != want)
            Fail(pos, "\"" + std::string(name) + "\" takes " + std::to_string(want) + " argument" +
                          (want == 1 ? "" : "s"));
    };
    // Samplers are left alone here, for Texture checks them itself. Any other argument must be
    // numeric, and an error is reported at the argument's own position instead of the call's.
    for (size_t k = 0; k < n; ++k) {
        if (args[k].type->kind == Type::Sampler) continue;
        args[k] = Materialize(args[k], e->args[k]->pos);
        if (args[k].type->kind != Type::Numeric)
            Fail(e->args[k]->pos, "\"" + std::string(name) + "\" takes numeric arguments, not \"" + Name(args[k].type) +
                                      "\"");
    }
    g.SetPos(pos);
    // A matrix goes only with matrices of its shape (and scalars).
    auto sameMatrixShapes = [&] {
        // The first argument with more than one component sets the shape. As long as only vectors
        // are met nothing is compared; from the first matrix on, shape and kind must agree, so a
        // float3 with a float3x3 fails while two vectors of different length pass this check.
        const Type* shape = nullptr;
        bool matrix = false;
        for (const Value& a : args) {
            if (a.type->kind != Type::Numeric || a.type->components == 1) continue;
            matrix = matrix || a.type->isMatrix;
            if (!shape) shape = a.type;
            else if (matrix && (a.type->rows != shape->rows || a.type->cols != shape->cols || a.type->isMatrix != shape->isMatrix))
                Fail(pos, "\"" + std::string(name) + "\" takes matrices of one shape, not \"" + Name(shape) + "\" and \"" +
                              Name(a.type) + "\"");
        }
    };
    // All arguments brought to one type (float for the float functions).
    auto unify = [&](bool toFloat) -> const Type* {
        // Catches a sampler handed to an arithmetic function, which the loop at the top let
        // through.
        for (const Value& a : args)
            if (a.type->kind != Type::Numeric) Fail(pos, "\"" + std::string(name) + "\" takes numeric arguments");
        sameMatrixShapes();
        const Type* t = args[0].type;
        for (size_t k = 1; k < n; ++k) t = Common(t, args[k].type, pos);
        if (toFloat) t = mTypes.WithBase(t, BaseType::Float);
        // The arguments are replaced in place, so after unify a branch can read args directly and
        // find each of type t.
        for (Value& a : args) a = Convert(a, t, false, pos);
        return t;
    };
    // Refuses matrices only; a scalar passes as a vector of one component.
    auto vectorArg = [&](size_t k) {
        if (args[k].type->isMatrix) Fail(pos, "\"" + std::string(name) + "\" takes vectors");
    };
    // For functions of one float argument, applied to each component. f receives a node and must
    // take the width for its constants from that node, not from the argument's type.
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
    // The conversion to int drops the fraction, but the result keeps the float type: trunc(-2.7)
    // is -2.0.
    if (name == "trunc") return map1([&](int x) { return ConvertNode(x, BaseType::Float, BaseType::Int); });
    // Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2.
    if (name == "round") return map1([&](int x) { return g.Floor(g.Add(x, one(0.5f, g[x].width))); });
    if (name == "exp2") return map1([&](int x) { return g.Exp2(x); });
    // e^x = 2^(x log2 e), and 1.44269504 is log2 e. The logarithms below go the other way, scaling
    // log2 x by ln 2 or log10 2.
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
    // With 1 as the second argument of Atan2 the correction for a negative x never applies, so the
    // result stays between -pi / 2 and pi / 2.
    if (name == "atan") return map1([&](int x) { return Atan2(x, one(1.0f, g[x].width)); });
    if (name == "atan2") {
        argCount(2);
        const Type* t = unify(true);
        return Map(t, args, [&](const std::vector<int>& x) { return Atan2(x[0], x[1]); });
    }
    if (name == "sinh" || name == "cosh") {
        return map1([&](int x) {
            const int e = g.Exp2(g.Mul(x, one(1.44269504f, g[x].width)));
            // e^-x is taken as the reciprocal of e^x, which saves a second exponential.
            const int inverse = g.Rcp(e);
            return g.Mul(name == "sinh" ? g.Sub(e, inverse) : g.Add(e, inverse), one(0.5f, g[x].width));
        });
    }
    if (name == "tanh") {  // 1 - 2 / (e^2x + 1): no inf / inf where e^2x overflows
        return map1([&](int x) {
            const int w = g[x].width;
            const int e = g.Exp2(g.Mul(x, one(2.88539008f, w)));
            // Where e^2x overflows the reciprocal is 0 and the result 1; where it vanishes the
            // result is 1 - 2 = -1; at x = 0 it is 1 - 2 / 2 = 0.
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
            // ordered is 0 for NaN alone, and finite is 0 for NaN and both infinities. Their
            // difference therefore singles out the infinities: inf gives 1 - 0, NaN 0 - 0, and 5
            // gives 1 - 1.
            const int ordered = g.Or(g.Ge(x, zero), g.Ge(zero, x));
            const int finite = g.Ge(g.Sub(x, x), zero);
            if (name == "isnan") return g.Sub(unit, ordered);
            if (name == "isfinite") return finite;
            return g.Sub(ordered, finite);
        });
        // The nodes already hold 0 or 1, so only the type is changed to bool and nothing is
        // converted.
        return Value{mTypes.WithBase(t, BaseType::Bool), r.c};
    }
    if (name == "modf") {  // the fraction, with x's sign; the whole part into the second argument
        argCount(2);
        // The type comes from the first argument alone. The second is a destination, so it is not
        // unified with the first; the whole part is converted to its type when stored.
        const Type* t = mTypes.WithBase(args[0].type, BaseType::Float);
        const Value x = Convert(args[0], t, false, pos);
        const Value whole = Map(t, {x}, [&](const std::vector<int>& v) {
            return ConvertNode(v[0], BaseType::Float, BaseType::Int);
        });
        if (!IsLValueExpr(e->args[1])) Fail(pos, "modf writes the whole part into a variable");
        // The variable is found from the expression, since args[1] holds only the value it had.
        const LValue lv = EvalLValue(e->args[1]);
        Store(lv, Convert(whole, lv.type, false, pos), pos);
        // Uses x as it was taken before the store, so a destination that is also the source does
        // no harm. For -2.75 the whole part is -2 and the result -0.75.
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
            // Two comparisons, each 0 or 1: -3 gives 0 - 1 = -1, 0 gives 0 - 0, and 4 gives 1 - 0.
            // The result is relabelled as int whatever the argument's base type was.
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
        // The comparison yields 1 or 0, which serves directly as the float result.
        return Map(t, args, [&](const std::vector<int>& x) { return g.Ge(x[1], x[0]); });
    }
    if (name == "fmod") {
        argCount(2);
        // Called for its effect on args, which Arith then reads; the type it returns is not
        // needed.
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
        // Constant bounds of 0 and 1 turn the clamp into a saturate, in place of a max and a min.
        // This is done for float only.
        if (t->base == BaseType::Float && g.IsConstValue(Vec(args[1]), 0.0f) && g.IsConstValue(Vec(args[2]), 1.0f))
            return Map(t, args, [&](const std::vector<int>& x) { return g.Sat(x[0]); });
        // The upper bound is applied last and wins if the bounds are crossed: clamp(3, 5, 2) gives
        // max(3, 5) = 5, then min(5, 2) = 2.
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
            // The position of x between the two edges, held to [0, 1]; the cubic s * s * (3 - 2s)
            // then smooths it. Halfway, s = 0.5 gives 0.25 * 2 = 0.5.
            const int s = g.Sat(g.Div(g.Sub(x[2], x[0]), g.Sub(x[1], x[0])));
            return g.Mul(g.Mul(s, s), g.Sub(one(3.0f, w), g.Add(s, s)));
        });
    }
    if (name == "all" || name == "any") {
        argCount(1);
        const Value& v = args[0];
        int r = kNoNode;
        // A node is handled at most four components wide, so a 4x4 matrix is taken in pieces at 0,
        // 4, 8 and 12, and a float3 in one piece of width 3.
        for (size_t at = 0; at < v.c.size(); at += 4) {
            const size_t w = std::min<size_t>(4, v.c.size() - at);
            const int x = Vec(v.c, at, w);
            // A bool is already 0 or 1; other types are first compared with 0, so that And and Or
            // see only those two values.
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
        // Converted to float3 directly instead of through unify: the cross product exists for
        // three components only, whatever the arguments' own widths.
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
        // Only the two vectors are brought to a common type; the ratio is kept out of it and
        // converted to a scalar on its own.
        const Type* t = Common(args[0].type, args[1].type, pos);
        const Type* ft = mTypes.WithBase(t, BaseType::Float);
        const int i = Vec(Convert(args[0], ft, false, pos)), nn = Vec(Convert(args[1], ft, false, pos));
        if (args[2].type->isMatrix && args[2].type->components > 1) Fail(pos, "the ratio of \"refract\" is a scalar");
        const int eta = Vec(Convert(args[2], floatScalar, false, pos));
        const int w = g[i].width;
        // cos_i = dot(-i, n); k = 1 - eta^2 (1 - cos_i^2);
        // k < 0 ? 0 : eta i + (eta cos_i - sqrt(k)) n
        const int cosi = g.Neg(g.Dot(i, nn));
        const int k = g.Sub(g.Scalar(1.0f), g.Mul(g.Mul(eta, eta), g.Sub(g.Scalar(1.0f), g.Mul(cosi, cosi))));
        const int t1 = g.Mul(i, g.Splat(eta, w));
        // The root is taken of |k| so that it is a number even where k is negative. The factor in
        // the last line then makes the result 0 there; a NaN from the root would survive that
        // multiplication. With eta = 1.5 and cos_i = 0, k = 1 - 2.25 = -1.25 and the result is 0.
        const int t2 = g.Mul(nn, g.Splat(g.Sub(g.Mul(eta, cosi), g.Sqrt(g.Abs(k))), w));
        const int r = g.Add(t1, t2);
        return FromNode(ft, g.Mul(r, g.Splat(g.Ge(k, g.Scalar(0.0f)), w)));
    }
    if (name == "faceforward") {  // dot(i, ng) < 0 ? n : -n (-n where the dot is 0)
        argCount(3);
        const Type* t = unify(true);
        const int nn = Vec(args[0]), i = Vec(args[1]), ng = Vec(args[2]);
        const int below = g.Lt(g.Dot(i, ng), g.Scalar(0.0f));
        return FromNode(t, g.Select(g.Splat(below, g[nn].width), nn, g.Neg(nn)));
    }
    if (name == "lit") {
        argCount(3);
        for (Value& a : args) {
            if (a.type->isMatrix && a.type->components > 1) Fail(pos, "\"lit\" takes scalars");
            a = Convert(a, floatScalar, false, pos);
        }
        // The lit operation reads its two dot products from x and y and the exponent from w; z is
        // not used and is filled with 0.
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
        // As in Mul, only references to components are reordered, and the base type is kept, so a
        // transpose makes no nodes itself.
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
        // Sine and cosine are both built before either is stored, so naming x itself as a
        // destination does not change the other result.
        const Value s = Map(t, {x}, [&](const std::vector<int>& v) { return g.Sin(v[0]); });
        const Value c = Map(t, {x}, [&](const std::vector<int>& v) { return g.Cos(v[0]); });
        for (int k = 1; k <= 2; ++k) {
            if (!IsLValueExpr(e->args[size_t(k)])) Fail(pos, "sincos writes its results into variables");
            const LValue lv = EvalLValue(e->args[size_t(k)]);
            // The second argument of the call receives the sine and the third the cosine, each
            // converted to the variable's own type.
            Store(lv, Convert(k == 1 ? s : c, lv.type, false, pos), pos);
        }
        Value none;
        none.type = mTypes.VoidType();
        return none;
    }
    if (name == "clip") {
        argCount(1);
        const Value v = Convert(args[0], mTypes.WithBase(args[0].type, BaseType::Float), false, pos);
        // The condition under which control reaches this call. The kill itself is not conditional,
        // so the condition has to be worked into the value that it tests.
        const int path = PathCondition();
        for (size_t at = 0; at < v.c.size(); at += 4) {
            const size_t w = std::min<size_t>(4, v.c.size() - at);
            int x = Vec(v.c, at, w);
            // Where the path is not taken the value becomes 0, which is not negative and so
            // discards nothing: clip(-1) in a branch not taken tests 0. A path that is the
            // constant 1 needs no select.
            if (!g.IsConstValue(path, 1.0f)) x = g.Select(g.Splat(path, int(w)), x, one(0.0f, int(w)));
            g.Kill(x);
        }
        Value none;
        none.type = mTypes.VoidType();
        return none;
    }
    // The last argument is the coordinate's width. The proj and bias forms take four components
    // for every sampler kind, since the divisor or the bias travels in w; the plain forms take as
    // many as the texture has coordinates, three for a cube's direction.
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
    // These names are known but refused, with a message of their own, before they could fall
    // through to the empty Value below that stands for an unknown name.
    for (const char* k : kLater)
        if (name == k) Fail(pos, "\"" + std::string(name) + "\" is not available in shader model 2");
    return Value{};
}

}  // namespace vxd3dx::hlsl::lowering
