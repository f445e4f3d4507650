// Language forms of whole programs (declarations at file scope as well as
// in the entry point): array sizes as constant expressions, struct and
// typedef forms, casts between aggregates, computed indices into
// variables, switch. Each program is compiled, run on the program
// interpreters with fixed inputs and its result compared with the value
// worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "HlslSupport.h"

namespace {

using vxr::Vec4;

// The inputs every program reads: TEXCOORD0-2 as a, b, c and the uniform U.
const Vec4 kA{0.5f, -2.0f, 3.0f, 0.25f};
const Vec4 kB{1.0f, 2.0f, 3.0f, 4.0f};
const Vec4 kC{2.0f, 0.5f, -1.0f, 3.0f};
const Vec4 kU{0.75f, -1.5f, 2.5f, 4.0f};

enum : unsigned { V11 = 1, V20 = 2, P20 = 4, All = V11 | V20 | P20, Two = V20 | P20 };

struct FormCase {
    const char* name;
    const char* globals;  // file scope, before the entry point
    const char* body;     // sets r (float4) from a, b, c and U
    Vec4 expected;
    unsigned profiles;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

const FormCase kForms[] = {
    // Array sizes: literals, macros and static const ints with arithmetic.
    {"array_size_sum", "uniform float4 k[2 + 2];\nstatic const float w[3 * 2 - 1] = {1, 2, 3, 4, 5};\n",
     "r = float4(w[4], w[0] + w[3], 0, k[3].x);", {5, 5, 0, 0}, All},
    {"array_size_macro", "#define N 4\nstatic const int M = N * 2;\nfloat4 t[N + 1];\nstatic const float s[M / 4 + N % 3] = {7, 8, 9};\n",
     "float4 l[(N - 1) * 2]; l[5] = a; r = float4(s[2], l[5].y, t[4].x, 0);", {9, -2, 0, 0}, All},

    // switch: sections entered by their labels or falling through, left by
    // break, return or a continue of the loop around.
    {"switch_fall_through_and_default", "",
     "int k = (int)b.y;\n"
     "switch (k) { case 0: r.x = 1; break; case 1: case 2: r.x = 5; case 3: r.y = 6; break; default: r.x = 9; }\n"
     "switch ((int)c.z) { case 1: r.z = 1; break; default: r.z = 7; case 4: r.w = 2; }",
     {5, 6, 7, 2}, All},
    {"switch_return_and_continue",
     "float Pick(int k) { switch (k) { case 0: return 1.5; case 2: { return 2.5; } } return -1; }\n",
     "float s = 0;\n"
     "for (int i = 0; i < 5; i++) { switch (i) { case 1: continue; case 3: s += 100; break; default: s += i; } s += 10; }\n"
     "r = float4(Pick((int)b.x), Pick((int)b.y), Pick(0), s);",
     {-1, 2.5f, 1.5f, 146}, All},
    // A break of the switch leaves a loop kept as a loop (vs_2_0) in place.
    {"switch_in_a_loop", "",
     "int n = 0; int k = (int)b.x;\n"
     "[loop] for (int j = 0; j < 4; j++) {\n"
     "    [branch] switch (j + k) { case 2: n += 1; break; case 4: n -= 1; break; default: n += 2; }\n"
     "}\n"
     "r = n;",
     {4, 4, 4, 4}, Two},

    // Indices known only when run, into values other than uniform arrays
    // of a vertex shader: constant and local arrays, vectors, matrix rows,
    // and uniform arrays of a pixel shader.
    {"computed_index_into_values",
     "static const float4 kT[3] = { {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12} };\n",
     "float4 l[2] = { a, c }; int i = (int)b.x; float2x2 m = float2x2(a.xy, c.xy);\n"
     "r = float4(kT[b.y].x, l[i].w, a[(int)b.z - 1], m[i].y);",
     {9, 3, 3, 0.5f}, All},
    {"computed_index_into_pixel_uniforms", "float4 P[2] : register(c7);\n",
     "r = P[b.x] + P[b.x - 1] * 10 + P[b.y - 1].wzyx * 100;", {400.75f, 248.5f, -147.5f, 79}, P20},

    // Structs defined where their variables are declared, anonymous
    // structs, and structs and typedefs of a block, known to its end only.
    {"struct_and_typedef_forms",
     "struct S { float4 c; } s;\nstatic const struct { float f; } a2 = {1};\nstatic struct T { float k; } t = { 5 };\n"
     "float Other() { struct P { int n; } p = { 3 }; typedef float F3; F3 x = p.n; return x; }\n",
     "struct P { float2 u; float v; } p = { a.xy, b.w };\n"
     "typedef float3 F3;\ntypedef struct { F3 q; } Q;\nQ q; q.q = c.xyz;\n"
     "struct T2 { P inner; };\nT2 w; w.inner = p;\n"
     "r = float4(w.inner.u.y + p.v, q.q.z, a2.f + s.c.x + t.k, Other());",
     {2, -1, 6, 3}, All},

    // Casts between structs, arrays, vectors and matrices of as many
    // components or more (their first ones taken); vectors and matrices of
    // one row or column convert both ways, one-component ones take indices.
    {"casts_between_aggregates",
     "struct apple { float a, b; float2 c; };\nstruct pear { float2 p; float q, r; };\n"
     "float1x3 Three() { return float4(.4, .3, .2, .1); }\n",
     "float f[4] = { a.x, a.y, a.z, a.w };\n"
     "apple ap = (struct apple) f;\nint2x2 im = (int2x2) f;\nint i3[3] = (int[3]) (c * 1.5);\n"
     "apple fromM = (apple) float2x2(b);\npear pe = (pear) ap;\nfloat1x3 t = Three();\n"
     "float2 s2 = c.xy + float4x1(b);\nfloat1 one1 = a.z; float1x1 oneM = b.w;\n"
     "r = float4(ap.c.x + im[1][0] + i3[2] + fromM.c.y + pe.q, t._m01 + s2.y, one1[0] + oneM[0][0] + oneM[0].x,\n"
     "           pe.r * i3[0]);",
     {12, 2.8f, 11, 0.75f}, All},

    // determinant and transpose of a scalar, a struct in a constructor, a
    // macro naming the packing of matrices, an array sized by the array
    // it copies, an array passed for one of another shape and as many
    // components.
    {"smaller_forms",
     "#define PACKING row_major\n#pragma pack_matrix(PACKING)\nfloat2x2 M : register(c8);\n"
     "struct Four { float x, y; float2 zw; };\nstatic const float kA[] = { 1, 2, 3 };\nstatic const float kB[] = kA;\n"
     "float Grid(float g[2][3]) { return g[1][0] * 10 + g[0][2]; }\n",
     "Four q = { c.x, c.y, b.zw };\n"
     "float s[6] = { a, c.xy }; float k[] = s;\n"
     "r = float4(determinant(a.y) + transpose(b.x), float4(q).w + kB[2], Grid(s) + k[5], M[0].y);",
     {-1, 7, 0.25f * 10 + 3 + 0.5f, -1.5f}, P20},
};

void Check(const FormCase& c, const char* profile) {
    const std::string source = hlsltest::EntryAround(c.globals, c.body, profile[0] == 'v');
    Vec4 got;
    std::string why;
    ASSERT_TRUE(hlsltest::RunEntry(source, profile, kA, kB, kC, kU, got, why))
        << c.name << " " << profile << "\n" << why << "\n" << source;
    const float g[4] = {got.x, got.y, got.z, got.w};
    const float w[4] = {c.expected.x, c.expected.y, c.expected.z, c.expected.w};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(g[k], w[k], 1e-5f * (1 + std::fabs(w[k])))
            << c.name << " " << profile << " component " << k << "\n" << source;
}

class HlslForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(HlslForms, CompileAndRunToTheValue) {
    const FormCase& c = GetParam();
    if (c.profiles & V11) Check(c, "vs_1_1");
    if (c.profiles & V20) Check(c, "vs_2_0");
    if (c.profiles & P20) Check(c, "ps_2_0");
}

INSTANTIATE_TEST_SUITE_P(Programs, HlslForms, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
