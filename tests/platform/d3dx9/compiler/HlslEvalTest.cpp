// HLSL expressions and intrinsics compiled for vs_1_1, vs_2_0 and ps_2_0,
// run on the device's program interpreters and compared with the same
// expression worked out in C++ floats; the texture intrinsics read textures
// of every kind in ps_2_0 and are compared with the texels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "HlslSupport.h"

namespace {

using hlsltest::Inputs;
using vxr::Vec4;

// Plays the part of an HLSL float4 on the C++ side. The expected values are worked out in it with
// plain float arithmetic, separately from the Vec4 the interpreters return.
struct V {
    float x, y, z, w;
    // Returns a copy, so it reads a component but cannot set one. Indices 0 to 2 give x, y and z,
    // and any other index gives w, with no range check.
    float operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
};
// HLSL operators and most intrinsics work a component at a time, and the two Each overloads copy
// that. This one covers one operand, as in abs or frac.
V Each(const V& a, const std::function<float(float)>& f) {
    return {f(a.x), f(a.y), f(a.z), f(a.w)};
}
// Pairs x with x, y with y and so on. The order of a and b reaches f unchanged, which matters for
// subtraction, division and the selects.
V Each(const V& a, const V& b, const std::function<float(float, float)>& f) {
    return {f(a.x, b.x), f(a.y, b.y), f(a.z, b.z), f(a.w, b.w)};
}
// HLSL widens a scalar assigned to a float4 by copying it into all four components; cases such as
// "r = a.y;" expect this.
V Splat(float f) {
    return {f, f, f, f};
}
// Leaves w out, so a whole V can stand for its .xyz part: Dot3(a, c) is the counterpart of
// dot(a.xyz, c.xyz).
float Dot3(const V& a, const V& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Dot4(const V& a, const V& b) {
    return Dot3(a, b) + a.w * b.w;
}

// The inputs a, b, c and U of every case below. Some expected results are literals that hold for
// just these numbers: any_all needs a negative component in a, early_return_in_branch returns 3
// because a.z is the first component above 1, and the infinity test divides by a.x - 0.5, which is
// exactly zero. Check those cases before changing a value.
const V kA{0.5f, -2.0f, 3.0f, 0.25f};
// All positive, so the logarithms, square roots and pow calls that take b stay in their domain.
// b.z equals a.z, which gives the == comparison one component that is true.
const V kB{1.0f, 2.0f, 3.0f, 4.0f};
// c.z is -1, the end of the asin range, and it is also the negative component that makes
// dynamic_break stop after 2 + 0.5. c.y * 1.9 is 0.95, still inside the acos range.
const V kC{2.0f, 0.5f, -1.0f, 3.0f};
// Reaches the shader as the uniform U rather than as an input, so cases that use it also cover
// reading constants.
const V kU{0.75f, -1.5f, 2.5f, 4.0f};

// One bit for each profile, so a case can name any mix of them with |. HlslEval tests the bits one
// at a time, and All is 1 | 2 | 4 = 7.
enum : unsigned { V11 = 1, V20 = 2, P20 = 4, All = V11 | V20 | P20, Two = V20 | P20 };

// One expression together with its C++ counterpart. expected is called with a, b, c and U in that
// order, and unused parameters are left unnamed. A tolerance of 0 asks for exact equality; other
// values are scaled by the size of the expected component in Check.
struct EvalCase {
    const char* name;
    const char* body;  // sets r (float4) from a, b, c and the uniform U
    std::function<V(V, V, V, V)> expected;
    float tolerance;
    unsigned profiles;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// EvalCase. Without it a failure would print the bytes of the struct in place of the case name.
void PrintTo(const EvalCase& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

// Functions, structs and constants the bodies use.
const char* const kPrelude = R"(
float Twice(float x) { return x * 2; }
void Split(float4 v, out float2 lo, out float2 hi) { lo = v.xy; hi = v.zw; }
void Bump(inout float4 v) { v += 1; }
struct Pair { float4 first; float second; };
Pair MakePair(float4 v) { Pair p; p.first = v; p.second = v.w; return p; }
static const float4 kTable[3] = { {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12} };
float Sum(float4 v) { float s = 0; for (int i = 0; i < 4; i++) s += v[i]; return s; }
float FirstAbove(float4 v, float t) {
    for (int i = 0; i < 4; i++)
        if (v[i] > t) return v[i];
    return -1;
}
float Clamped(float x) {
    if (x > 1) return 1;
    else if (x < -1) return -1;
    return x;
}
)";

// Each name becomes part of a test name, so it must be unique in the table and hold just letters,
// digits and underscores. Bodies can call the functions of kPrelude. unrolled_loop adds to r
// without setting it first, so its expected value depends on r starting at zero.
const EvalCase kCases[] = {
    // Arithmetic, swizzles, write masks, constructors.
    {"add", "r = a + b;", [](V a, V b, V, V) { return Each(a, b, [](float x, float y) { return x + y; }); }, 1e-6f, All},
    {"sub_mul_mad", "r = a * b - c * 0.5;",
     [](V a, V b, V c, V) { return V{a.x * b.x - c.x * 0.5f, a.y * b.y - c.y * 0.5f, a.z * b.z - c.z * 0.5f, a.w * b.w - c.w * 0.5f}; },
     1e-6f, All},
    {"divide", "r = a / b;", [](V a, V b, V, V) { return Each(a, b, [](float x, float y) { return x / y; }); }, 1e-6f, All},
    {"negate_swizzle", "r = -a.wzyx;", [](V a, V, V, V) { return V{-a.w, -a.z, -a.y, -a.x}; }, 0, All},
    {"swizzle_mix", "r = a.xxyy * b.zwzw + c.yyyx;",
     [](V a, V b, V c, V) { return V{a.x * b.z + c.y, a.x * b.w + c.y, a.y * b.z + c.y, a.y * b.w + c.x}; }, 1e-6f,
     All},
    {"write_masks", "r = a; r.yw = b.xz; r.x = c.w;", [](V a, V b, V c, V) { return V{c.w, b.x, a.z, b.z}; }, 0, All},
    {"constructor", "r = float4(a.xy, 7, b.w);", [](V a, V b, V, V) { return V{a.x, a.y, 7, b.w}; }, 0, All},
    {"scalar_splat", "r = a.y;", [](V a, V, V, V) { return Splat(a.y); }, 0, All},
    {"uniform", "r = U * a + U.w;", [](V a, V, V, V u) { return Each(u, a, [&](float x, float y) { return x * y + u.w; }); },
     1e-6f, All},
    {"literal_constants", "r = a * float4(0.5, -1, 2, 0) + float4(1, 2, 3, 4);",
     [](V a, V, V, V) { return V{a.x * 0.5f + 1, -a.y + 2, a.z * 2 + 3, 4}; }, 1e-6f, All},
    {"rgba_swizzle", "r = b.bgra;", [](V, V b, V, V) { return V{b.z, b.y, b.x, b.w}; }, 0, All},

    // Comparisons, logic and selects.
    {"less_select", "r = a < c ? a : c;", [](V a, V, V c, V) { return Each(a, c, [](float x, float y) { return x < y ? x : y; }); },
     0, All},
    {"compare_values", "r = (a >= c) + (a == b) * 2 + (a != c) * 4;",
     [](V a, V b, V c, V) {
         // A comparison counts as 0 or 1, and the weights 1, 2 and 4 give each its own binary
         // digit, so a wrong sum tells which one failed. In z, 3 >= -1, 3 == 3 and 3 != -1 all
         // hold, giving 1 + 2 + 4 = 7; the other components give 4.
         V r;
         for (int i = 0; i < 4; ++i)
             (&r.x)[i] = float(a[i] >= c[i]) + float(a[i] == b[i]) * 2 + float(a[i] != c[i]) * 4;
         return r;
     },
     0, All},
    {"logic", "bool4 p = a > 0; bool4 q = c > 0; r = (p && q) + (p || q) * 2 + !p * 4;",
     [](V a, V, V c, V) {
         // Uses the same weights for and, or and not. With a = (0.5, -2, 3, 0.25) and c = (2, 0.5,
         // -1, 3) the result is (3, 6, 2, 3): y has p false and q true, so the or gives 2 and the
         // negation 4.
         V r;
         for (int i = 0; i < 4; ++i) {
             // p and q are taken per component, since the HLSL operators on bool4 give four
             // separate results and not one answer for the vector.
             const bool p = a[i] > 0, q = c[i] > 0;
             (&r.x)[i] = float(p && q) + float(p || q) * 2 + float(!p) * 4;
         }
         return r;
     },
     0, All},
    {"any_all", "r = float4(any(a < 0), all(b > 0), any(c > 5), all(a > 0));",
     [](V, V, V, V) { return V{1, 1, 0, 0}; }, 0, All},
    {"if_else_dynamic", "if (a.x > c.x) r = a; else { r = c; r.w = 9; }",
     [](V a, V, V c, V) { return a.x > c.x ? a : V{c.x, c.y, c.z, 9}; }, 0, All},
    {"if_known", "if (Twice(2) > 3) r = b; else r = c;", [](V, V b, V, V) { return b; }, 0, All},
    {"early_return_in_branch", "r = float4(FirstAbove(a, 1), FirstAbove(c, 5), 0, 0);",
     [](V, V, V, V) { return V{3, -1, 0, 0}; }, 0, All},
    {"nested_returns", "r = float4(Clamped(a.x), Clamped(a.y), Clamped(a.z), Clamped(-a.w));",
     [](V a, V, V, V) { return V{a.x, -1, 1, -a.w}; }, 0, All},

    // Functions, out parameters, structs, arrays, loops.
    {"function_out_params", "float2 lo, hi; Split(b, lo, hi); r = float4(hi, lo);",
     [](V, V b, V, V) { return V{b.z, b.w, b.x, b.y}; }, 0, All},
    {"inout_param", "r = a; Bump(r);", [](V a, V, V, V) { return Each(a, [](float x) { return x + 1; }); }, 1e-6f, All},
    {"struct_return", "Pair p = MakePair(c); r = p.first * p.second;",
     [](V, V, V c, V) { return Each(c, [&](float x) { return x * c.w; }); }, 1e-6f, All},
    {"static_const_array", "r = kTable[1] + kTable[2].wzyx;", [](V, V, V, V) { return V{17, 17, 17, 17}; }, 0, All},
    {"local_array", "float4 t[2]; t[0] = a; t[1] = b; r = t[1] - t[0];",
     [](V a, V b, V, V) { return Each(b, a, [](float x, float y) { return x - y; }); }, 1e-6f, All},
    {"unrolled_loop", "for (int i = 0; i < 3; i++) r += kTable[i] * a[i];",
     [](V a, V, V, V) {
         // Repeats kTable from the prelude; the two have to be changed together.
         const float t[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
         // Component k sums t[i][k] * a[i] over three rows, so a.w plays no part. For x that is 1
         // * 0.5 + 5 * -2 + 9 * 3 = 17.5.
         V r{0, 0, 0, 0};
         for (int i = 0; i < 3; ++i)
             for (int k = 0; k < 4; ++k) (&r.x)[k] += t[i][k] * a[i];
         return r;
     },
     1e-5f, All},
    {"loop_sum", "r = Sum(b) + Sum(c);", [](V, V b, V c, V) { return Splat(b.x + b.y + b.z + b.w + c.x + c.y + c.z + c.w); },
     1e-5f, All},
    {"while_break_continue",
     "int n = 0; float s = 0; while (n < 8) { n++; if (n == 2) continue; if (n > 5) break; s += n; } r = s;",
     [](V, V, V, V) { return Splat(1 + 3 + 4 + 5); }, 0, All},
    {"dynamic_break", "float s = 0; for (int i = 0; i < 4; i++) { if (c[i] < 0) break; s += c[i]; } r = s;",
     [](V, V, V c, V) { return Splat(c.x + c.y); }, 1e-6f, All},
    {"int_arithmetic", "int i = 7; int j = -3; r = float4(i / 2, j / 2, i % 3, j % 2);",
     [](V, V, V, V) { return V{3, -1, 1, -1}; }, 0, All},
    {"int_cast_truncates", "int4 i = (int4)(c * 1.5); r = i;", [](V, V, V c, V) { return Each(c, [](float x) { return std::trunc(x * 1.5f); }); },
     0, All},

    // Intrinsics.
    {"abs", "r = abs(a);", [](V a, V, V, V) { return Each(a, [](float x) { return std::fabs(x); }); }, 0, All},
    {"ceil_floor", "r = float4(ceil(a.xy), floor(a.yz));",
     [](V a, V, V, V) { return V{std::ceil(a.x), std::ceil(a.y), std::floor(a.y), std::floor(a.z)}; }, 0, All},
    {"frac", "r = frac(a * 1.5);", [](V a, V, V, V) { return Each(a, [](float x) { return x * 1.5f - std::floor(x * 1.5f); }); },
     1e-6f, All},
    {"round_trunc", "r = float4(round(c.yz * 3), trunc(-c.yw * 1.5));",
     [](V, V, V c, V) { return V{std::floor(c.y * 3 + 0.5f), std::floor(c.z * 3 + 0.5f), std::trunc(-c.y * 1.5f), std::trunc(-c.w * 1.5f)}; },
     0, All},
    {"sign", "r = sign(float4(a.xy, 0, -a.w));", [](V, V, V, V) { return V{1, -1, 0, -1}; }, 0, All},
    {"saturate_clamp", "r = saturate(a) + clamp(c, -0.75, 1.5) * 10;",
     [](V a, V, V c, V) {
         // The clamp term is scaled by ten to keep its share of the sum apart from the saturate
         // term. In x, 0.5 stays and 2 is cut to 1.5, giving 0.5 + 15 = 15.5; in z, 3 is cut to 1
         // and -1 to -0.75, giving 1 - 7.5 = -6.5.
         return Each(a, c, [](float x, float y) { return std::fmin(std::fmax(x, 0.0f), 1.0f) + std::fmin(std::fmax(y, -0.75f), 1.5f) * 10; });
     },
     1e-6f, All},
    {"min_max", "r = min(a, c) * 10 + max(a, c);",
     [](V a, V, V c, V) { return Each(a, c, [](float x, float y) { return std::fmin(x, y) * 10 + std::fmax(x, y); }); }, 1e-6f,
     All},
    {"lerp", "r = lerp(a, b, 0.25) + lerp(a, c, b.x * 0.5);",
     [](V a, V b, V c, V) {
         // The first lerp has a literal weight, the second one known only when the shader runs,
         // b.x * 0.5 = 0.5. In x this is 0.5 + 0.5 * 0.25 = 0.625 plus 0.5 + 1.5 * 0.5 = 1.25,
         // together 1.875.
         V r;
         for (int i = 0; i < 4; ++i) (&r.x)[i] = a[i] + (b[i] - a[i]) * 0.25f + a[i] + (c[i] - a[i]) * b.x * 0.5f;
         return r;
     },
     1e-5f, All},
    {"step_smoothstep", "r = float4(step(a.xy, b.xy), smoothstep(0, 4, b.zw));",
     [](V a, V b, V, V) {
         // smoothstep with the edges 0 and 4 of the body already put in, hence the division by 4.
         // For b.z = 3, t is 0.75 and the result 0.5625 * 1.5 = 0.84375; b.w = 4 lies on the upper
         // edge and gives 1.
         auto smooth = [](float x) {
             const float t = std::fmin(std::fmax(x / 4, 0.0f), 1.0f);
             return t * t * (3 - 2 * t);
         };
         // In step the first argument is the edge, so the test is b >= a and not the reverse.
         return V{b.x >= a.x ? 1.0f : 0.0f, b.y >= a.y ? 1.0f : 0.0f, smooth(b.z), smooth(b.w)};
     },
     1e-5f, All},
    {"fmod", "r = fmod(float4(b.w, -b.w, 7.5, -7.5), float4(c.y * 3, 3, -2, 2));",
     [](V, V b, V c, V) { return V{std::fmod(b.w, c.y * 3), std::fmod(-b.w, 3.0f), std::fmod(7.5f, -2.0f), std::fmod(-7.5f, 2.0f)}; },
     1e-5f, All},
    {"pow_exp_log", "r = float4(pow(b.w, 1.5), exp(a.x), exp2(a.y), log2(b.w));",
     [](V a, V b, V, V) { return V{std::pow(b.w, 1.5f), std::exp(a.x), std::exp2(a.y), std::log2(b.w)}; }, 2e-5f, All},
    {"log_log10", "r = float4(log(b.zw), log10(b.zw * 25));",
     [](V, V b, V, V) { return V{std::log(b.z), std::log(b.w), std::log10(b.z * 25), std::log10(b.w * 25)}; }, 2e-5f,
     All},
    {"sqrt_rsqrt", "r = float4(sqrt(b.zw), rsqrt(b.zw));",
     [](V, V b, V, V) { return V{std::sqrt(b.z), std::sqrt(b.w), 1 / std::sqrt(b.z), 1 / std::sqrt(b.w)}; }, 1e-6f, All},
    {"sin_cos", "r = float4(sin(a.yz), cos(c.xw * 5));",
     [](V a, V, V c, V) { return V{std::sin(a.y), std::sin(a.z), std::cos(c.x * 5), std::cos(c.w * 5)}; }, 1e-4f, All},
    {"tan_sincos", "float s, k; sincos(c.x, s, k); r = float4(tan(a.x), s, k, 0);",
     [](V a, V, V c, V) { return V{std::tan(a.x), std::sin(c.x), std::cos(c.x), 0}; }, 1e-4f, All},
    // The inverse and hyperbolic functions are polynomials and exponentials
    // of arithmetic instructions: within 2e-4 (asin, acos) and 2e-5 (atan).
    {"asin_acos", "r = float4(asin(a.x), acos(-a.w), asin(c.z), acos(c.y * 1.9));",
     [](V a, V, V c, V) { return V{std::asin(a.x), std::acos(-a.w), std::asin(c.z), std::acos(c.y * 1.9f)}; }, 2e-4f,
     All},
    {"atan_atan2", "r = float4(atan(a.yw), atan2(float2(c.z, b.x), float2(a.y, -c.w)));",
     [](V a, V b, V c, V) { return V{std::atan(a.y), std::atan(a.w), std::atan2(c.z, a.y), std::atan2(b.x, -c.w)}; },
     2e-5f, All},
    {"atan2_quadrants", "r = atan2(float4(c.xz, c.y, -c.w * 0.5), float4(-b.y, b.y, 0, -a.w));",
     [](V a, V b, V c, V) {
         // The (y, x) pairs are (2, -2), (-1, 2), (0.5, 0) and (-1.5, -0.25): second quadrant,
         // fourth quadrant, the positive y axis and third quadrant. The zero x matters because a
         // plain y / x would divide by zero there, while the right answer is pi / 2.
         return V{std::atan2(c.x, -b.y), std::atan2(c.z, b.y), std::atan2(c.y, 0.0f), std::atan2(-c.w * 0.5f, -a.w)};
     },
     2e-5f, All},
    {"hyperbolic", "r = float4(sinh(a.y), cosh(a.x), tanh(c.w), tanh(-b.z * 20));",
     [](V a, V b, V c, V) { return V{std::sinh(a.y), std::cosh(a.x), std::tanh(c.w), std::tanh(-b.z * 20)}; }, 1e-5f,
     All},
    {"modf", "float4 w; r = modf(float4(a.z * 1.25, a.y * 1.25, c.y, -a.w), w) + w * 10;",
     [](V a, V, V c, V) {
         // modf hands back two values, and adding the whole part times ten checks both in one
         // float4.
         V r;
         // These come to 3.75, -2.5, 0.5 and -0.25, covering both signs with and without a whole
         // part.
         const float x[4] = {a.z * 1.25f, a.y * 1.25f, c.y, -a.w};
         for (int k = 0; k < 4; ++k) {
             float whole = 0;
             // Splits toward zero with both parts keeping the sign: -2.5 becomes -2 and -0.5, so
             // the component expects -0.5 - 20 = -20.5. Rounding down would give -3 and 0.5
             // instead.
             const float f = std::modf(x[k], &whole);
             (&r.x)[k] = f + whole * 10;
         }
         return r;
     },
     1e-6f, All},
    {"dst", "r = dst(a, b) + dst(c.y, U) * 10;",
     [](V a, V b, V c, V u) { return V{1 + 10, a.y * b.y + c.y * u.y * 10, a.z + c.y * 10, b.w + u.w * 10}; }, 1e-6f,
     All},
    // inf and NaN made when run: 1 / 0 and inf - inf.
    {"isinf_isnan_isfinite",
     "float inf = 1 / (a.x - 0.5); float nan = inf - inf;\n"
     "float3 x = float3(inf, nan, a.y);\n"
     "r = float4(isinf(x) + isnan(x) * 2 + isfinite(x) * 4, isinf(-inf) * 8);",
     [](V, V, V, V) { return V{1, 2, 4, 8}; }, 0, All},
    {"degrees_radians", "r = float4(degrees(a.xy), radians(b.zw * 90));",
     [](V a, V b, V, V) {
         // The factors are 180 / pi and pi / 180. The radians inputs are 270 and 360 degrees.
         return V{a.x * 57.2957795f, a.y * 57.2957795f, b.z * 90 * 0.0174532925f, b.w * 90 * 0.0174532925f};
     },
     1e-5f, All},
    {"dot", "r = float4(dot(a, b), dot(a.xyz, c.xyz), dot(a.xy, b.zw), dot(b.x, c.y));",
     [](V a, V b, V c, V) { return V{Dot4(a, b), Dot3(a, c), a.x * b.z + a.y * b.w, b.x * c.y}; }, 1e-5f, All},
    {"cross", "r = float4(cross(a.xyz, c.xyz), 1);",
     [](V a, V, V c, V) { return V{a.y * c.z - a.z * c.y, a.z * c.x - a.x * c.z, a.x * c.y - a.y * c.x, 1}; }, 1e-5f, All},
    {"length_distance", "r = float4(length(a.xyz), length(b), distance(a.xy, c.xy), distance(a, b));",
     [](V a, V b, V c, V) {
         // length and distance follow the width of their argument: three components for a.xyz,
         // four for b, and two for the distance of the .xy pairs, where the differences -1.5 and
         // -2.5 give the root of 8.5.
         return V{std::sqrt(Dot3(a, a)), std::sqrt(Dot4(b, b)),
                  std::sqrt((a.x - c.x) * (a.x - c.x) + (a.y - c.y) * (a.y - c.y)),
                  std::sqrt(Dot4(Each(a, b, [](float x, float y) { return x - y; }), Each(a, b, [](float x, float y) { return x - y; })))};
     },
     1e-5f, All},
    {"normalize", "r = float4(normalize(c.xyz), normalize(a).w);",
     [](V a, V, V c, V) {
         // k holds for c.xyz alone, whose squared length is 4 + 0.25 + 1 = 5.25. The last
         // component normalizes the whole of a and so needs the four-component length.
         const float k = 1 / std::sqrt(Dot3(c, c));
         return V{c.x * k, c.y * k, c.z * k, a.w / std::sqrt(Dot4(a, a))};
     },
     1e-5f, All},
    {"reflect", "r = float4(reflect(a.xyz, normalize(c.xyz)), 0);",
     [](V a, V, V c, V) {
         // Repeats the normalize in the body, because reflect expects a normal of unit length.
         const float k = 1 / std::sqrt(Dot3(c, c));
         const V n{c.x * k, c.y * k, c.z * k, 0};
         // The reflection is i - 2 * dot(n, i) * n, with the factor 2 already folded into d.
         const float d = 2 * Dot3(n, a);
         return V{a.x - d * n.x, a.y - d * n.y, a.z - d * n.z, 0};
     },
     1e-5f, All},
    {"refract", "r = float4(refract(normalize(float3(1, -2, 0.5)), float3(0, 1, 0), 0.8), 0);",
     [](V, V, V, V) {
         // Scales (1, -2, 0.5) to unit length; its squared length is 5.25.
         const float k = 1 / std::sqrt(1 + 4 + 0.25f);
         const V i{k, -2 * k, 0.5f * k, 0};
         // The normal is (0, 1, 0), so -dot(n, i) is simply -i.y, about 0.873.
         const float cosi = -i.y, e = 0.8f;
         // The term under the square root, here about 0.848. A negative value would mean total
         // internal reflection, for which refract returns zero; these inputs do not reach that
         // branch, so no test for it is needed here.
         const float t = 1 - e * e * (1 - cosi * cosi);
         // The amount of normal to add to e * i, about 0.698 - 0.921 = -0.222. Since the normal
         // has just a y component, s appears in y alone.
         const float s = e * cosi - std::sqrt(t);
         return V{e * i.x, e * i.y + s, e * i.z, 0};
     },
     1e-5f, All},
    {"faceforward", "r = float4(faceforward(a.xyz, b.xyz, c.xyz), 0);",
     [](V a, V b, V c, V) {
         // For these inputs the dot product is 2 + 1 - 3 = 0.
         const float d = Dot3(b, c);
         // A three-way sign, because sign(0) is 0 in HLSL. With the dot product at zero, s is 0
         // and the expected vector is zero; a two-way choice would expect a or -a.
         const float s = d > 0 ? 1.0f : d < 0 ? -1.0f : 0.0f;
         return V{-a.x * s, -a.y * s, -a.z * s, 0};
     },
     1e-6f, All},
    {"lit", "r = lit(c.y, b.x * 0.5, b.z) + lit(-1, 1, 2) * 10;",
     [](V, V b, V c, V) { return V{1 + 10, c.y, std::pow(b.x * 0.5f, b.z), 1 + 10}; }, 1e-5f, All},
    {"mul_vector_matrix", "float4x4 m = float4x4(a, b, c, U); r = mul(b, m);",
     [](V a, V b, V c, V u) {
         // A vector on the left is a row vector: component j sums b[i] times element j of row i,
         // the rows being a, b, c and U. For x that is 0.5 + 2 + 6 + 3 = 11.5. The case after this
         // one swaps the order and expects the dot product of each row instead.
         V r;
         for (int j = 0; j < 4; ++j) (&r.x)[j] = b.x * a[j] + b.y * b[j] + b.z * c[j] + b.w * u[j];
         return r;
     },
     1e-5f, All},
    {"mul_matrix_vector", "float4x4 m = float4x4(a, b, c, U); r = mul(m, c);",
     [](V a, V b, V c, V u) { return V{Dot4(a, c), Dot4(b, c), Dot4(c, c), Dot4(u, c)}; }, 1e-5f, All},
    {"mul_matrix_matrix", "float2x2 m = float2x2(a.xy, a.zw); float2x2 n = float2x2(b.xy, c.xy); float2x2 p = mul(m, n); r = float4(p[0], p[1]);",
     [](V a, V b, V c, V) {
         // m has the rows a.xy and a.zw, n the rows b.xy and c.xy. The four results are listed row
         // by row to match p[0], p[1]; the first is 0.5 * 1 + -2 * 2 = -3.5.
         return V{a.x * b.x + a.y * c.x, a.x * b.y + a.y * c.y, a.z * b.x + a.w * c.x, a.z * b.y + a.w * c.y};
     },
     1e-5f, All},
    {"mul_3x3", "float3x3 m = float3x3(a.xyz, b.xyz, c.xyz); r = float4(mul(m, U.xyz), mul(U.x, 2));",
     [](V a, V b, V c, V u) { return V{Dot3(a, u), Dot3(b, u), Dot3(c, u), u.x * 2}; }, 1e-5f, All},
    {"transpose_determinant",
     "float3x3 m = float3x3(a.xyz, b.xyz, c.xyz); float3x3 t = transpose(m); r = float4(t[0].y, t[2].x, determinant(m), determinant(float2x2(a.xy, c.xy)));",
     [](V a, V b, V c, V) {
         // Expands along the first row, a. The three terms are -1.75, -14 and -10.5, together
         // -26.25.
         const float det3 = a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
         // t[0].y is element m[1][0], which is b.x, and t[2].x is m[0][2], which is a.z; both
         // would differ if transpose left the matrix as it was.
         return V{b.x, a.z, det3, a.x * c.y - a.y * c.x};
     },
     1e-4f, All},
    {"matrix_elements", "float4x4 m = float4x4(a, b, c, U); r = float4(m._m01, m._14, m[2][2], m[3].w) + m._21_31_41_11;",
     [](V a, V b, V c, V u) { return V{a.y + b.x, a.w + c.x, c.z + u.x, u.w + a.x}; }, 1e-6f, All},
};

// Compiles and runs one case for one profile. The ASSERT inside returns from this function and not
// from the test that called it, so a case that fails to run for vs_1_1 is still tried for the
// remaining profiles.
void Check(const EvalCase& c, const char* profile) {
    // The first letter of the profile, 'v' or 'p', tells a vertex entry from a pixel one, so
    // profile must not be empty.
    const std::string source = hlsltest::EntryAround(kPrelude, c.body, profile[0] == 'v');
    Vec4 got;
    // Receives the reason when RunEntry fails; it is printed along with the whole generated
    // source.
    std::string why;
    ASSERT_TRUE(hlsltest::RunEntry(source, profile, {kA.x, kA.y, kA.z, kA.w}, {kB.x, kB.y, kB.z, kB.w},
                                   {kC.x, kC.y, kC.z, kC.w}, {kU.x, kU.y, kU.z, kU.w}, got, why))
        << c.name << " " << profile << "\n" << why << "\n" << source;
    // Takes the same four constants that were passed to RunEntry, in the same order.
    const V want = c.expected(kA, kB, kC, kU);
    const float g[4] = {got.x, got.y, got.z, got.w};
    // The allowed error is absolute near zero and relative for large values. For degrees(a.y),
    // about -114.6, a tolerance of 1e-5 allows about 0.00116. A tolerance of 0 stays 0 whatever
    // the size.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(g[k], want[k], c.tolerance * (1 + std::fabs(want[k])))
            << c.name << " " << profile << " component " << k << "\n" << source;
}

// Carries no state of its own; it gives the expression cases their own suite name for TEST_P.
class HlslEval : public ::testing::TestWithParam<EvalCase> {};

// Runs the case once for each profile bit it has set. The failure text names the profile, since
// all of them share one test.
TEST_P(HlslEval, MatchesCppFloats) {
    const EvalCase& c = GetParam();
    if (c.profiles & V11) Check(c, "vs_1_1");
    if (c.profiles & V20) Check(c, "vs_2_0");
    if (c.profiles & P20) Check(c, "ps_2_0");
}

// Names each test after its case, so a single one can be picked with a filter instead of by its
// index.
INSTANTIATE_TEST_SUITE_P(Expressions, HlslEval, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Texture reads ----------------------------------------------------------------------------------------

// Textures with a colour of its own in every texel, read with the device's
// default sampler states (point, wrap, no mipmaps): s0 a 4x4 2D texture, s1
// a 2x2x2 volume, s2 a cube with 1x1 faces, s3 a 4x1 texture for tex1D.
struct Textures {
    // One 32-bit word for each texel: 4 * 4, 2 * 2 * 2, six faces of one texel, and 4 * 1. The
    // views point into these vectors, so they must not be resized after construction, and a copy
    // of the object would hold views that still point at the original.
    std::vector<uint32_t> plain = std::vector<uint32_t>(16), volume = std::vector<uint32_t>(8),
                          cube = std::vector<uint32_t>(6), line = std::vector<uint32_t>(4);
    // The index is the sampler register: views[k] is bound as texture k, which the shader source
    // declares as sk.
    vxr::TextureView views[4];

    // Packs D3DFMT_A8R8G8B8 with alpha in the top byte. Nothing is masked, so every argument must
    // lie in 0 to 255 or it would spill into its neighbours.
    static uint32_t Argb(int r, int g, int b, int a) { return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
    // The furthest texel, (3, 3), gives 190, 210, 80 and 165, so the formulas stay inside a byte
    // for a 4x4 texture but need another look if it grows.
    static uint32_t Plain(int x, int y) { return Argb(40 + 50 * x, 30 + 60 * y, 200 - 20 * (x + y), 255 - 10 * x * y); }
    static uint32_t Volume(int x, int y, int z) { return Argb(100 * x + 50, 100 * y + 50, 100 * z + 50, 200); }
    // Face 5 gives 210, 105, 105 and 178, all within a byte.
    static uint32_t Face(int f) { return Argb(f * 40 + 10, 255 - f * 30, f * 20 + 5, 128 + f * 10); }
    static uint32_t Line(int x) { return Argb(60 * x + 10, 20, 250 - 60 * x, 90 + x); }

    // Fills the texels with the same static functions that the Sample helpers call for the
    // expected colours, so the stored and expected values cannot drift apart.
    Textures() {
        // Rows are stored one after another, matching the 16-byte row given to the view below.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) plain[size_t(y * 4 + x)] = Plain(x, y);
        // x runs fastest, then y, then z: a row is two texels or 8 bytes, and a slice four texels
        // or 16 bytes. The volume view has to carry these same two sizes.
        for (int z = 0; z < 2; ++z)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 2; ++x) volume[size_t(z * 4 + y * 2 + x)] = Volume(x, y, z);
        for (int f = 0; f < 6; ++f) cube[size_t(f)] = Face(f);
        for (int x = 0; x < 4; ++x) line[size_t(x)] = Line(x);
        auto bytes = [](std::vector<uint32_t>& v) { return reinterpret_cast<uint8_t*>(v.data()); };
        views[0].kind = vxr::TextureKind::Plain;
        // A row of four texels at 4 bytes each is 16 bytes. A texture with a single slice leaves
        // the slice size at 0.
        views[0].levels[0][0] = {bytes(plain), 16, 0, 4, 4, 1, D3DFMT_A8R8G8B8};
        views[1].kind = vxr::TextureKind::Volume;
        views[1].levels[0][0] = {bytes(volume), 8, 16, 2, 2, 2, D3DFMT_A8R8G8B8};
        views[2].kind = vxr::TextureKind::Cube;
        // The first index of levels is the face, the second the mip level. Each face is one texel,
        // so face f starts 4 * f bytes into the vector.
        for (int f = 0; f < 6; ++f) views[2].levels[f][0] = {bytes(cube) + 4 * f, 4, 0, 1, 1, 1, D3DFMT_A8R8G8B8};
        views[3].kind = vxr::TextureKind::Plain;
        views[3].levels[0][0] = {bytes(line), 16, 0, 4, 1, 1, D3DFMT_A8R8G8B8};
        // One level for every texture, so a mipmap bias has nothing to choose from, and the bias
        // cases can expect the same texel as a plain read.
        for (vxr::TextureView& v : views) {
            v.format = D3DFMT_A8R8G8B8;
            v.levelCount = 1;
        }
    }
};

// Turns a packed texel into the floats a shader sees: each byte divided by 255, with red in x,
// green in y, blue in z and alpha in w.
V Colour(uint32_t argb) {
    return {float((argb >> 16) & 255) / 255, float((argb >> 8) & 255) / 255, float(argb & 255) / 255,
            float(argb >> 24) / 255};
}
// Gives the texel index for point sampling with wrap addressing.
int Wrapped(float u, int size) {
    // Subtracting the floor also wraps negative coordinates upward: -0.7 becomes 0.3, which is
    // texel 1 of 4.
    const float f = u - std::floor(u);
    // A tiny negative u can round to exactly 1.0 in the line above, giving an index equal to size;
    // min brings it back to the last texel.
    return std::min(size - 1, int(f * float(size)));
}
// For t0.xy = (0.3, 0.6) the indices are int(1.2) = 1 and int(2.4) = 2, so the expected colour is
// Plain(1, 2), with the bytes 90, 150, 140 and 235.
V Sample2D(float u, float v) {
    return Colour(Textures::Plain(Wrapped(u, 4), Wrapped(v, 4)));
}
V Sample1D(float u) {
    return Colour(Textures::Line(Wrapped(u, 4)));
}
// With two texels along each axis, an index is 0 below one half and 1 from there on: (0.9, 0.1,
// 0.35) reads texel (1, 0, 0).
V Sample3D(float u, float v, float w) {
    return Colour(Textures::Volume(Wrapped(u, 2), Wrapped(v, 2), Wrapped(w, 2)));
}
// The coordinate with the largest magnitude picks the axis and its sign picks the side, in
// Direct3D's face order +x, -x, +y, -y, +z, -z. The position within the face is not needed because
// each face is a single texel.
V SampleCube(float x, float y, float z) {
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    // On a tie x wins over y and y over z. For (0.45, -0.7, 0.2) the largest is y and it is
    // negative, so the face is 3.
    const int face = ax >= ay && ax >= az ? (x >= 0 ? 0 : 1) : ay >= az ? (y >= 0 ? 2 : 3) : (z >= 0 ? 4 : 5);
    return Colour(Textures::Face(face));
}

// Coordinates: t0, t1, t2 as TEXCOORD0-2.
const V kT0{0.3f, 0.6f, 0.85f, 2.0f};
// Its w is positive, and dividing a direction by a positive number leaves the face as it was; this
// is why texCUBEproj can expect the undivided coordinates.
const V kT1{0.45f, -0.7f, 0.2f, 0.5f};
// The w of 1 serves as the bias in the tex2Dbias and tex1Dbias cases.
const V kT2{0.9f, 0.1f, 0.35f, 1.0f};

// expected takes no arguments because the coordinates are the constants above, which the lambdas
// use directly.
struct SampleCase {
    const char* name;
    const char* body;  // sets r from S2 (2D), S3 (volume), SC (cube), S1 (1D) and t0, t1, t2
    std::function<V()> expected;
};

// Has to stay in the namespace of SampleCase, like the overload for EvalCase.
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

// The projected cases divide by t0.w = 2 before looking up the texel. For tex2Dproj that gives
// (0.15, 0.3) and texel (0, 1), while an undivided read would land on (1, 2).
const SampleCase kSamples[] = {
    {"tex2D", "r = tex2D(S2, t0.xy);", [] { return Sample2D(kT0.x, kT0.y); }},
    {"tex2D_dependent", "r = tex2D(S2, tex2D(S2, t0.xy).xy);",
     [] {
         // The colour comes back as floats from 0 to 1, so its red and green can be used as
         // coordinates without scaling.
         const V first = Sample2D(kT0.x, kT0.y);
         return Sample2D(first.x, first.y);
     }},
    {"tex2Dproj", "r = tex2Dproj(S2, t0);", [] { return Sample2D(kT0.x / kT0.w, kT0.y / kT0.w); }},
    {"tex2Dbias", "r = tex2Dbias(S2, t2);", [] { return Sample2D(kT2.x, kT2.y); }},
    {"tex1D_coordinate", "r = tex1D(S1, t2.x);", [] { return Sample1D(kT2.x); }},
    {"tex1D_computed", "r = tex1D(S1, t0.x * 2);", [] { return Sample1D(kT0.x * 2); }},
    {"tex1Dproj", "r = tex1Dproj(S1, t0);", [] { return Sample1D(kT0.x / kT0.w); }},
    {"tex1Dbias", "r = tex1Dbias(S1, t2);", [] { return Sample1D(kT2.x); }},
    {"tex3D", "r = tex3D(S3, t2.xyz);", [] { return Sample3D(kT2.x, kT2.y, kT2.z); }},
    {"tex3Dproj", "r = tex3Dproj(S3, t0);", [] { return Sample3D(kT0.x / kT0.w, kT0.y / kT0.w, kT0.z / kT0.w); }},
    {"tex3Dbias", "r = tex3Dbias(S3, float4(t0.zyx, 0));", [] { return Sample3D(kT0.z, kT0.y, kT0.x); }},
    {"texCUBE", "r = texCUBE(SC, t1.xyz);", [] { return SampleCube(kT1.x, kT1.y, kT1.z); }},
    {"texCUBE_swizzled", "r = texCUBE(SC, t2.zyx);", [] { return SampleCube(kT2.z, kT2.y, kT2.x); }},
    {"texCUBEbias", "r = texCUBEbias(SC, float4(-t0.z, t0.xy, 0));", [] { return SampleCube(-kT0.z, kT0.x, kT0.y); }},
    {"texCUBEproj", "r = texCUBEproj(SC, t1);", [] { return SampleCube(kT1.x, kT1.y, kT1.z); }},
    {"reads_combined", "r = lerp(tex2D(S2, t0.xy), texCUBE(SC, t1.xyz), 0.25) * tex3D(S3, t2.xyz).a;",
     [] {
         const V a = Sample2D(kT0.x, kT0.y), b = SampleCube(kT1.x, kT1.y, kT1.z);
         // Alpha is 200 in every texel of the volume, so k is 200 / 255. It scales all four
         // components, including w.
         const float k = Sample3D(kT2.x, kT2.y, kT2.z).w;
         // Red blends 90 from the 2D texture with 130 from cube face 3: 90 + 40 * 0.25 = 100,
         // which over 255 and times k is about 0.3076.
         return V{(a.x + (b.x - a.x) * 0.25f) * k, (a.y + (b.y - a.y) * 0.25f) * k, (a.z + (b.z - a.z) * 0.25f) * k,
                  (a.w + (b.w - a.w) * 0.25f) * k};
     }},
};

class HlslSample : public ::testing::TestWithParam<SampleCase> {};

// Takes a case from source to colour: wrap the body in a pixel shader, compile it, run the words
// with the textures bound, and compare.
TEST_P(HlslSample, ReadsTheTexelsOfEachKind) {
    const SampleCase& c = GetParam();
    // The register numbers fix which texture each sampler reads and must agree with the order of
    // Textures::views. r starts at 0, and the body is put between that line and the return.
    const std::string source = std::string(
                                   "sampler2D S2 : register(s0);\nsampler3D S3 : register(s1);\n"
                                   "samplerCUBE SC : register(s2);\nsampler1D S1 : register(s3);\n"
                                   "float4 main(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1, float4 t2 : TEXCOORD2) : COLOR {\n"
                                   "    float4 r = 0;\n    ") +
                               c.body + "\n    return r;\n}\n";
    // Compiled and run in two steps, so that a compile error is reported with its own text before
    // any texture is touched.
    const AsmResult r = hlsltest::Compile(source, "ps_2_0");
    ASSERT_EQ(r.hr, D3D_OK) << r.errors << "\n" << source;
    // Built on first use and kept for the later cases. Being static, it also outlives the raw view
    // pointers stored in the inputs below.
    static const Textures textures;
    Inputs in;
    // Index n stands for the TEXCOORDn input in the shader source.
    in.texcoord[0] = {kT0.x, kT0.y, kT0.z, kT0.w};
    in.texcoord[1] = {kT1.x, kT1.y, kT1.z, kT1.w};
    in.texcoord[2] = {kT2.x, kT2.y, kT2.z, kT2.w};
    for (int k = 0; k < 4; ++k) in.textures[k] = &textures.views[k];
    std::string why;
    // An empty why afterwards means the run succeeded, so it has to be checked before got is
    // compared.
    const Vec4 got = hlsltest::RunPixel(r.words, in, why);
    ASSERT_TRUE(why.empty()) << why;
    const V want = c.expected();
    // An absolute tolerance is enough because the results lie between 0 and 1. One step of an
    // 8-bit channel is about 0.0039, far more than 1e-5, so a neighbouring texel cannot pass for
    // the right one.
    EXPECT_NEAR(got.x, want.x, 1e-5f) << c.name;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << c.name;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << c.name;
    EXPECT_NEAR(got.w, want.w, 1e-5f) << c.name;
}

// As with the expression cases, these names must be unique and usable as part of a test name.
INSTANTIATE_TEST_SUITE_P(Ps20, HlslSample, ::testing::ValuesIn(kSamples),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
