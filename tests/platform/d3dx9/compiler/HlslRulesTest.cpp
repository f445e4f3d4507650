// The language's rules where a compiler easily goes wrong: programs drawn
// in ps_2_0 on a quad whose value follows from a rule (order of evaluation,
// static locals, overload choice, matrix packing, ...), and programs the
// rules refuse, with the line named.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "HlslSupport.h"

namespace {

using hlsltest::Inputs;
using vxr::Vec4;

constexpr DWORD kEngineFlags = 0x400;

struct Drawn {
    const char* name;
    const char* source;  // a ps_2_0 "main"; t the first texture coordinate, c0 the uniform
    Vec4 t;
    Vec4 expected;
    DWORD flags = kEngineFlags;
};

void PrintTo(const Drawn& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

const Vec4 kNone{0, 0, 0, 0};
const Vec4 kLow{0.25f, 0, 0, 0};
const Vec4 kHigh{0.75f, 0, 0, 0};

// Each f() counts its calls in a static local; a call under a condition
// counts only where the condition holds.
const char* const kCounter =
    "float f() {\n    static float i = 0;\n    i += 1;\n    return i;\n}\n"
    "float4 main(float4 t : TEXCOORD0) : COLOR {\n    if (t.x > 0.5) f();\n    return float4(f(), f(), 0, 0);\n}\n";

// The uniform float2x2 a in c0-c1 with c0 = (1, 2, 3, 4): column-major
// packing reads (a._11, a._12, a._21, a._22) as (1, 0, 2, 0), row-major as
// (1, 2, 0, 0).
#define PACKED_READ "float4 main() : COLOR { return float4(a._11, a._12, a._21, a._22); }\n"
const Vec4 kColumnMajor{1, 0, 2, 0};
const Vec4 kRowMajor{1, 2, 0, 0};

const Drawn kDrawn[] = {
    // Order of evaluation: what an index assigns is seen by the read.
    {"index_assigns_before_the_read",
     "float4 main() : COLOR {\n    float x[3] = {0, 2, 3};\n    return x[x[1] = 1];\n}\n", kNone, {1, 1, 1, 1}},
    // A static local keeps its value from one call to the next.
    {"static_local_counts_calls", kCounter, kLow, {1, 2, 0, 0}},
    {"static_local_counts_a_call_under_a_condition", kCounter, kHigh, {2, 3, 0, 0}},
    {"static_local_of_each_function",
     "float f() { static float i = 10; return ++i; }\nfloat g() { static float i = 20; return ++i; }\n"
     "float4 main() : COLOR { float a = f(); float b = g(); float c = f(); return float4(a, b, c, g()); }\n",
     kNone, {11, 21, 12, 22}},
    // ?: with a condition of four components chooses per component and
    // keeps the values' type: a 1x4 matrix, whose row 0 is the four.
    {"conditional_keeps_a_matrix_type",
     "float4 main() : COLOR {\n    return (float4(1, 0, 0, 1) ? float1x4(1, 2, 3, 4) : float1x4(5, 6, 7, 8))[0];\n}\n",
     kNone, {1, 6, 7, 4}},
    {"conditional_of_scalars_takes_the_condition_shape",
     "float4 main(float4 t : TEXCOORD0) : COLOR {\n    return float4(t.x, 0.5, 0, 1) > 0.3 ? 2 : 3;\n}\n", kLow,
     {3, 2, 3, 2}},
    // [unroll(n)] runs the body n times at most.
    {"unroll_count_limits_the_passes",
     "float4 main() : COLOR {\n    int i;\n    [unroll(4)] for (i = 0; i < 8; ++i);\n    return i;\n}\n", kNone,
     {4, 4, 4, 4}},
    {"unroll_count_above_the_passes",
     "float4 main() : COLOR {\n    int i;\n    float s = 0;\n    [unroll(9)] for (i = 0; i < 3; ++i) s += 2;\n"
     "    return float4(i, s, 0, 0);\n}\n",
     kNone, {3, 6, 0, 0}},
    // Overloads: a value dropped costs more than three scalars repeated;
    // half and float are types of their own.
    {"overload_truncation_costs_more_than_repeats",
     "float f(float3 a, float3 b, float3 c, float3 d) { return 1; }\n"
     "float f(float a, float b, float c, float d) { return 2; }\n"
     "float4 main() : COLOR {\n    float x = 1;\n    float3 y = 2;\n    return f(x, x, x, y);\n}\n",
     kNone, {1, 1, 1, 1}},
    {"overload_half_and_float",
     "float d(float4 v) { return 1; }\nfloat d(half4 v) { return 2; }\n"
     "float4 main() : COLOR {\n    half4 h = 0;\n    float4 f = 0;\n    return float4(d(h), d(f), d(h + h), d(h + f));\n}\n",
     kNone, {2, 1, 2, 1}},
    // Matrix packing: a typedef keeps the packing in force where it is
    // made; the flags set the packing until a pragma.
    {"typedef_before_pragma_stays_column_major",
     "typedef float2x2 m_t;\n#pragma pack_matrix(row_major)\nuniform m_t a;\n" PACKED_READ, kNone, kColumnMajor},
    {"typedef_under_pragma_stays_row_major",
     "#pragma pack_matrix(row_major)\ntypedef float2x2 m_t;\n#pragma pack_matrix(column_major)\nuniform m_t a;\n" PACKED_READ,
     kNone, kRowMajor},
    {"typedef_array_before_pragma",
     "typedef float2x2 m_t;\n#pragma pack_matrix(row_major)\nuniform m_t a2[1];\n#define a a2[0]\n" PACKED_READ, kNone,
     kColumnMajor},
    {"column_major_by_default", "uniform float2x2 a;\n" PACKED_READ, kNone, kColumnMajor},
    {"row_major_flag", "uniform float2x2 a;\n" PACKED_READ, kNone, kRowMajor,
     kEngineFlags | D3DXSHADER_PACKMATRIX_ROWMAJOR},
    {"column_major_flag", "uniform float2x2 a;\n" PACKED_READ, kNone, kColumnMajor,
     kEngineFlags | D3DXSHADER_PACKMATRIX_COLUMNMAJOR},
    {"row_major_flag_then_pragma", "#pragma pack_matrix(column_major)\nuniform float2x2 a;\n" PACKED_READ, kNone,
     kColumnMajor, kEngineFlags | D3DXSHADER_PACKMATRIX_ROWMAJOR},
    {"row_major_flag_and_column_major_keyword", "uniform column_major float2x2 a;\n" PACKED_READ, kNone, kColumnMajor,
     kEngineFlags | D3DXSHADER_PACKMATRIX_ROWMAJOR},
    // faceforward: n where dot(i, ng) < 0, else -n (a dot of 0 too).
    {"faceforward_at_a_zero_dot",
     "float4 main() : COLOR {\n    return float4(faceforward(float2(1, 2), float2(1, 0), float2(0, 1)),\n"
     "                  faceforward(float2(3, 4), float2(1, 1), float2(-1, 0)));\n}\n",
     kNone, {-1, -2, 3, 4}},
    {"faceforward_at_run_time",
     "float4 main(float4 t : TEXCOORD0) : COLOR {\n    return float4(faceforward(float2(1, 2), t.xy, float2(-1, 0)),\n"
     "                  faceforward(float2(3, 4), t.xy, float2(1, 0)));\n}\n",
     kLow, {1, 2, -3, -4}},
    // Constants that fold to infinities are kept as such.
    {"infinite_constants",
     "float4 main(float4 t : TEXCOORD0) : COLOR {\n    float big = 1e30;\n    float inf = big * big;\n"
     "    return float4(min(inf, t.x + 5), saturate(inf * t.x), max(-inf, t.x), 1);\n}\n",
     kLow, {5.25f, 1, 0.25f, 1}},
};

class HlslRules : public ::testing::TestWithParam<Drawn> {};

TEST_P(HlslRules, DrawTheValueTheRulesGive) {
    const Drawn& c = GetParam();
    const AsmResult r = hlsltest::Compile(c.source, "ps_2_0", "main", nullptr, c.flags);
    ASSERT_EQ(r.hr, D3D_OK) << r.errors << "\n" << c.source;
    Inputs in;
    in.texcoord[0] = c.t;
    in.uniform = {1, 2, 3, 4};
    in.uniformRegister = 0;
    std::string why;
    const Vec4 got = hlsltest::RunPixel(r.words, in, why);
    ASSERT_TRUE(why.empty()) << why;
    const float g[4] = {got.x, got.y, got.z, got.w};
    const float want[4] = {c.expected.x, c.expected.y, c.expected.z, c.expected.w};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(g[k], want[k], 1e-5f) << "component " << k << "\n" << c.source;
}

INSTANTIATE_TEST_SUITE_P(Ps20, HlslRules, ::testing::ValuesIn(kDrawn),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HlslRulesFlags, BothPackingsAtOnceAreRefused) {
    const AsmResult r = hlsltest::Compile("uniform float2x2 a;\n" PACKED_READ, "ps_2_0", "main", nullptr,
                                          kEngineFlags | D3DXSHADER_PACKMATRIX_ROWMAJOR |
                                              D3DXSHADER_PACKMATRIX_COLUMNMAJOR);
    EXPECT_EQ(r.hr, D3DERR_INVALIDCALL);
    EXPECT_TRUE(r.words.empty());
}

// ---- Programs the rules refuse ---------------------------------------------------------------------------

struct Refused {
    const char* name;
    std::string text;  // ps_2_0
    const char* message;  // must appear in the error text
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

// An intrinsic called on a float2x2 a, a float3x3 b and a float3 v.
std::string Called(const char* call) {
    return std::string("float4 main() : COLOR {\n    float2x2 a = 1;\n    float3x3 b = 2;\n    float3 v = 3;\n"
                       "    return ") +
           call + ";\n}\n";
}

const Refused kRefused[] = {
    {"two_bodies_of_one_signature",
     "float f(float x) { return x; }\nfloat f(float y) { return 2 * y; }\nfloat4 main() : COLOR { return f(1); }\n",
     "memory(2,7): error: \"f\" already has a body with these parameters"},
    {"two_bodies_differing_in_packing_only",
     "float f(float2x2 m) { return 1; }\nfloat f(row_major float2x2 m) { return 2; }\n"
     "float4 main() : COLOR { return f(1); }\n",
     "memory(2,7): error: \"f\" already has a body with these parameters"},
    {"out_scalar_to_a_vector",
     "void g(out float v) { v = 1; }\nfloat4 main() : COLOR {\n    float4 r = 0;\n    g(r);\n    return r;\n}\n",
     "memory(4,7): error: argument 1 of \"g\" is an out \"float\", which cannot be written back to \"float4\""},
    {"inout_scalar_to_a_vector",
     "void g(inout float v) { v += 1; }\nfloat4 main() : COLOR {\n    float4 r = 0;\n    g(r);\n    return r;\n}\n",
     "memory(4,7): error: argument 1 of \"g\" is an out \"float\""},
    {"ambiguous_float_and_float1",
     "float f(float x) { return 1; }\nfloat f(float1 x) { return 2; }\n"
     "float4 main() : COLOR {\n    float a = 0;\n    return f(a);\n}\n",
     "memory(5,12): error: the call to \"f\" matches more than one overload"},
    {"ambiguous_matrix_and_vector",
     "float f(float2x2 m) { return 1; }\nfloat f(float4 v) { return 2; }\n"
     "float4 main() : COLOR {\n    float4 a = 0;\n    return f(a);\n}\n",
     "memory(5,12): error: the call to \"f\" matches more than one overload"},
    {"clamp_of_matrices", Called("clamp(a, b, 1)._11"),
     "memory(5,12): error: \"clamp\" takes matrices of one shape, not \"float2x2\" and \"float3x3\""},
    {"lerp_of_matrices", Called("lerp(b, a, 0.5)._11"),
     "memory(5,12): error: \"lerp\" takes matrices of one shape, not \"float3x3\" and \"float2x2\""},
    {"max_of_matrices", Called("max(a, b)._11"), "memory(5,12): error: \"max\" takes matrices of one shape"},
    {"pow_of_matrices", Called("pow(a, b)._11"), "memory(5,12): error: \"pow\" takes matrices of one shape"},
    {"step_of_matrices", Called("step(a, b)._11"), "memory(5,12): error: \"step\" takes matrices of one shape"},
    {"smoothstep_of_matrices", Called("smoothstep(0, a, b)._11"),
     "memory(5,12): error: \"smoothstep\" takes matrices of one shape"},
    {"ldexp_of_matrices", Called("ldexp(a, b)._11"), "memory(5,12): error: \"ldexp\" takes matrices of one shape"},
    {"max_of_a_matrix_and_a_vector", Called("max(a, float4(1, 2, 3, 4))._11"),
     "memory(5,12): error: \"max\" takes matrices of one shape, not \"float2x2\" and \"float4\""},
    {"lit_of_a_matrix", Called("lit(a, 1, 1)"), "memory(5,12): error: \"lit\" takes scalars"},
    {"refract_by_a_matrix", Called("float4(refract(v, v, a), 1)"),
     "memory(5,19): error: the ratio of \"refract\" is a scalar"},
    {"conditional_of_two_vector_sizes", Called("(v.x > 0 ? v.xy : v).x"), "the two sides of ?: have different shapes"},
    {"conditional_of_two_matrix_shapes", Called("(v.x > 0 ? a : b)._11"),
     "the two sides of ?: have different shapes (\"float2x2\" and \"float3x3\")"},
    {"conditional_condition_of_another_size", Called("(v ? float2(1, 2) : float2(3, 4)).x"),
     "the condition of ?: (\"float3\") and its values (\"float2\") have different shapes"},
};

class HlslRulesRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(HlslRulesRefused, NameTheLineAndTheRule) {
    const Refused& c = GetParam();
    const AsmResult r = hlsltest::Compile(c.text, "ps_2_0");
    EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA) << c.text;
    EXPECT_TRUE(r.words.empty());
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors << "\n" << c.text;
}

INSTANTIATE_TEST_SUITE_P(Ps20, HlslRulesRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
