// HLSL for ps_1_1 to ps_1_3: what the 1.x instruction set can say comes out
// as the instructions a hand would write (texture reads at their own
// coordinates, modifiers, co-issued colour and alpha parts), runs on the
// pixel interpreter to the values worked out in C++, and the rest is
// refused with a message naming what 1.x lacks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "HlslSupport.h"

namespace {

using hlsltest::Compile;
using vxr::Vec4;

// One row of kCases: source is compiled for profile, assembly goes through the assembler, and the
// two token streams must be equal. The members point at string literals, so rows own nothing and
// can sit in a static table.
struct Ps1Case {
    const char* name;
    // Must agree with the version line that opens assembly, because the version is part of what is
    // compared.
    const char* profile;
    const char* source;
    const char* assembly;  // what it must assemble to, version line included
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Ps1Case; without it a failing row is shown as raw bytes.
void PrintTo(const Ps1Case& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

// The least obvious rows are the selects. In ps_1_3, cmp takes its first choice when the condition
// is >= 0, so a.a >= 0.25 becomes a.a - 0.25. In ps_1_1, cnd tests for > 0.5, so the comparison is
// turned round: r0.a = 0.75 - a.a exceeds 0.5 exactly when a.a < 0.25, which is why -v1 comes
// before v0. At a.a = 0.25 the sum is 0.5, cnd fails and v0 is taken, as >= demands.
const Ps1Case kCases[] = {
    {"modulate", "ps_1_1",
     "sampler2D Base;\nfloat4 main(float2 uv : TEXCOORD0, float4 diffuse : COLOR0) : COLOR { return tex2D(Base, uv) * "
     "diffuse; }",
     "ps_1_1\ntex t0\nmul r0, v0, t0\n"},
    {"bump_with_modifiers_and_coissue", "ps_1_1",
     "sampler2D Base : register(s0);\nsampler2D Bump : register(s1);\nfloat4 Ambient : register(c0);\n"
     "float4 Diffuse : register(c1);\n"
     "float4 main(float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1, float4 light : COLOR0) : COLOR {\n"
     "    float3 n = tex2D(Bump, uv1).rgb * 2 - 1;\n"
     "    float ndl = saturate(dot(n, light.rgb * 2 - 1));\n"
     "    return tex2D(Base, uv0) * float4(ndl * Diffuse.rgb + Ambient.rgb, Ambient.a);\n}",
     "ps_1_1\ntex t0\ntex t1\ndp3_sat r0, t1_bx2, v0_bx2\nmad r0.rgb, r0, c1, c0\n+mov r0.a, c0.a\nmul r0, t0, r0\n"},
    {"bias_shift_saturate", "ps_1_1",
     "float4 main(float4 a : COLOR0, float4 b : COLOR1) : COLOR {\n    float4 x = saturate(a * b * 4);\n"
     "    x.rgb = (a.rgb - 0.5) * b.rgb + (a.rgb + b.rgb) * 0.5;\n    return x;\n}",
     "ps_1_1\nadd_d2 r0.rgb, v0, v1\nmad r0.rgb, v0_bias, v1, r0\n+mul_x4_sat r0.a, v0, v1\n"},
    {"complement_alpha_part", "ps_1_1",
     "float4 Shadow : register(c5);\nsampler2D Map;\n"
     "float4 main(float2 uv : TEXCOORD0, float4 facing : COLOR0) : COLOR {\n    float4 s = tex2D(Map, uv);\n"
     "    return float4(s.rgb * Shadow.rgb, s.a * (1 - Shadow.a) * facing.a);\n}",
     "ps_1_1\ntex t0\nmul r0.rgb, t0, c5\n+mul r1.a, 1-c5.a, t0.a\nmul r0.a, r1.a, v0.a\n"},
    {"lerp_by_alpha", "ps_1_1",
     "float4 Blend : register(c4);\nsampler2D Base : register(s0);\nsamplerCUBE Env : register(s1);\n"
     "float4 main(float2 uv : TEXCOORD0, float3 r : TEXCOORD1, float4 lit : COLOR0) : COLOR {\n"
     "    float4 c = tex2D(Base, uv) * lit;\n    c.rgb = lerp(c.rgb, texCUBE(Env, r).rgb, Blend.a);\n    return c;\n}",
     "ps_1_1\ntex t0\ntex t1\nmul r1, v0, t0\nlrp r0.rgb, c4.a, t1, r1\n+mov r0.a, r1.a\n"},
    {"texcoord_as_value", "ps_1_1",
     "float4 main(float3 uvw : TEXCOORD2, float4 c : COLOR0) : COLOR { return float4(uvw * c.rgb, c.a); }",
     "ps_1_1\ntexcoord t2\nmul r0.rgb, t2, v0\n+mov r0.a, v0.a\n"},
    {"cube_and_volume_alpha", "ps_1_2",
     "samplerCUBE Env : register(s1);\nsampler3D Noise;\n"
     "float4 main(float3 r : TEXCOORD1, float3 p : TEXCOORD3) : COLOR { return texCUBE(Env, r) * tex3D(Noise, p).a; }",
     "ps_1_2\ntex t1\ntex t3\nmul r0, t1, t3.a\n"},
    {"select_13", "ps_1_3",
     "float4 main(float4 a : COLOR0, float4 b : COLOR1) : COLOR { return a.a >= 0.25 ? a : -b; }",
     "ps_1_3\ndef c0, -0.25, -0.25, -0.25, -0.25\nadd r0.a, v0.a, c0\ncmp r0, r0.a, v0, -v1\n"},
    {"dp4_12", "ps_1_2", "float4 K : register(c3);\nfloat4 main(float4 a : COLOR0) : COLOR { return dot(a, K); }",
     "ps_1_2\ndp4 r0, v0, c3\n"},
    // The product's alpha is read by the alpha part: the product is made whole.
    {"alpha_of_a_product_scaled", "ps_1_2",
     "sampler2D Map : register(s0);\nsampler2D Receiver : register(s1);\n"
     "float4 main(float2 uv0 : TEXCOORD0, float2 uv1 : TEXCOORD1, float4 facing : COLOR0) : COLOR {\n"
     "    float4 c = tex2D(Map, uv0) * tex2D(Receiver, uv1);\n    c.a *= facing.a;\n    return c;\n}",
     "ps_1_2\ntex t0\ntex t1\nmul r1, t0, t1\nmov r0.rgb, r1\n+mul r0.a, r1.a, v0.a\n"},
    {"coordinate_first_components_and_1d", "ps_1_1",
     "sampler2D Base;\nsampler1D Ramp;\n"
     "float4 main(float4 uv : TEXCOORD0, float4 u : TEXCOORD1) : COLOR {\n"
     "    return tex2D(Base, uv.xy) * tex2D(Base, uv.xy).a * tex1D(Ramp, u.x);\n}",
     "ps_1_1\ntex t0\ntex t1\nmul r0, t0, t0.a\nmul r0, r0, t1\n"},
    {"clamp_0_1_is_saturate", "ps_1_1",
     "float4 main(float4 a : COLOR0, float4 b : COLOR1) : COLOR { return clamp(a * b * 2, 0, 1); }",
     "ps_1_1\nmul_x2_sat r0, v0, v1\n"},
    // ps_1_1 selects with cnd, whose condition is r0.a > 0.5.
    {"cnd_condition_moved_to_r0a", "ps_1_1",
     "float4 main(float4 a : COLOR0, float4 b : COLOR1) : COLOR { return a.a > 0.5 ? a : b; }",
     "ps_1_1\nmov r0.a, v0.a\ncnd r0, r0.a, v0, v1\n"},
    {"cnd_condition_computed_in_r0a", "ps_1_1",
     "float4 main(float4 a : COLOR0, float4 b : COLOR1) : COLOR { return a.a >= 0.25 ? a : -b; }",
     "ps_1_1\ndef c0, 0.75, 0.75, 0.75, 0.75\nadd r0.a, -v0.a, c0\ncnd r0, r0.a, -v1, v0\n"},
    {"shift_of_an_input_is_a_move", "ps_1_1",
     "float4 main(float4 a : COLOR0) : COLOR { return saturate(a * 2); }", "ps_1_1\nmov_x2_sat r0, v0\n"},
    {"constant_colour", "ps_1_1", "float4 main() : COLOR { return float4(0.25, 0.5, 0.75, 1); }",
     "ps_1_1\ndef c0, 0.25, 0.5, 0.75, 1\nmov r0, c0\n"},
};

// Adds nothing to the GoogleTest base; it ties the suite name to the parameter type that GetParam
// returns.
class HlslPs1 : public ::testing::TestWithParam<Ps1Case> {};

// The match is exact: a compiler change that picks other registers, another order or another
// pairing fails here even if the colour stays the same. Whether the values are right is checked
// separately by ValuesFollowTheExpressions.
TEST_P(HlslPs1, CompilesToTheInstructionsOneWouldWrite) {
    const Ps1Case& c = GetParam();
    const AsmResult got = Compile(c.source, c.profile);
    // A fatal check, so a refused source shows the compiler's message and not a pointless
    // difference of words.
    ASSERT_EQ(got.hr, D3D_OK) << got.errors;
    // The expectation is assembled and not compared as text, so spacing in the table does not
    // matter, but a mistake in a row's assembly also fails the test, with the assembler's message.
    const AsmResult want = AssembleText(c.assembly);
    ASSERT_EQ(want.hr, D3D_OK) << want.errors;
    EXPECT_EQ(got.words, want.words) << c.name;
}

// The row name becomes part of the test name, so names have to be unique and made of letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Programs, HlslPs1, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs on one quad of the 1.x interpreter: v0, v1 and the coordinate of
// texture set 2 as given, the colour in r0.
Vec4 RunPs1(const std::vector<uint32_t>& tokens, Vec4 v0, Vec4 v1, Vec4 coord2, std::string& why) {
    vxr::ShaderProgram program;
    // On failure the result is a default Vec4 and the reason is left in why. The caller has to
    // look at why, since a colour of zeros can also be a correct result.
    if (!vxr::DecodeShader(tokens.data(), tokens.size(), program, &why)) return {};
    vxr::PipelineState state;
    // No constants are put into the state, so programs run here have to carry theirs as literals.
    vxr::ResetToDefaults(state);
    vxr::PixelProgramRunner runner;
    // Prepare has to succeed before Run. It is not handed why, so a text is set here; left empty,
    // the failure would pass for a computed colour.
    if (runner.Prepare(program, state) != vxr::DrawResult::Ok) {
        why = "not prepared";
        return {};
    }
    vxr::PixelQuad q{};
    hlsltest::FillQuad(q, vxr::PixelQuad::kSlotColor, v0);
    hlsltest::FillQuad(q, vxr::PixelQuad::kSlotColor + 1, v1);
    // Slots are counted from the base of their kind: kSlotColor + 1 feeds COLOR1, kSlotCoord + 2
    // feeds TEXCOORD2.
    hlsltest::FillQuad(q, vxr::PixelQuad::kSlotCoord + 2, coord2);
    runner.Run(q);
    const vxr::QuadReg& r = runner.Color(q);
    // The first index is the component and the second the pixel of the quad; the result is taken
    // from pixel 0.
    return {r.v[0][0], r.v[1][0], r.v[2][0], r.v[3][0]};
}

// Checks results and not instructions, so it holds whichever equivalent program the compiler
// chooses.
TEST(HlslPs1Run, ValuesFollowTheExpressions) {
    // The inputs are picked for the cases below: t.z = 1.5 lies above 1 so that the clamp of
    // texcoord shows (1.0 * 0.1 and not 0.15), and a.w = 0.5 and b.w = 0.7 sit exactly on
    // thresholds that the comparisons use.
    const Vec4 a{0.8f, 0.25f, 0.6f, 0.5f}, b{0.3f, 0.9f, 0.1f, 0.7f}, t{0.2f, 0.4f, 1.5f, 1};
    auto sat = [](float x) { return std::fmin(1.0f, std::fmax(0.0f, x)); };
    struct Case {
        const char* profile;
        const char* body;  // returns from a (COLOR0), b (COLOR1), t (TEXCOORD2)
        Vec4 expected;
    };
    // Comes to 0.6 * -0.4 - 0.5 * 0.8 + 0.2 * -0.8 = -0.8, so the saturated case expects 0 and
    // fails if the clamp is lost.
    const float d3 = (2 * a.x - 1) * (2 * b.x - 1) + (2 * a.y - 1) * (2 * b.y - 1) + (2 * a.z - 1) * (2 * b.z - 1);
    // Comes to (0.24 + 0.225 + 0.06 + 0.35) * 0.5 = 0.4375.
    const float d4 = (a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) * 0.5f;
    // The two 0.7 rows differ just in >= and >, and expect a and b respectively, so a comparison
    // turned round with the wrong strictness is caught. In (a.a < 0.5) * b the comparison is false
    // at equality and counts as 0, which makes the whole colour 0.
    const Case cases[] = {
        {"ps_1_1", "return a * b + (1 - a) * 0.5;",
         {a.x * b.x + (1 - a.x) * 0.5f, a.y * b.y + (1 - a.y) * 0.5f, a.z * b.z + (1 - a.z) * 0.5f,
          a.w * b.w + (1 - a.w) * 0.5f}},
        {"ps_1_1", "return saturate(dot(a.rgb * 2 - 1, b.rgb * 2 - 1));", {sat(d3), sat(d3), sat(d3), sat(d3)}},
        {"ps_1_1", "return float4(lerp(a.rgb, b.rgb, a.a), (a.a - 0.5) * 2);",
         {b.x * a.w + a.x * (1 - a.w), b.y * a.w + a.y * (1 - a.w), b.z * a.w + a.z * (1 - a.w), (a.w - 0.5f) * 2}},
        {"ps_1_1", "return float4(t.rgb * b.rgb, b.a);", {t.x * b.x, t.y * b.y, 1.0f * b.z, b.w}},  // texcoord clamps
        {"ps_1_3", "return b.a >= 0.6 ? a : b;", a},
        {"ps_1_1", "return b.a >= 0.6 ? a : b;", a},
        {"ps_1_1", "return b.a >= 0.7 ? a : b;", a},  // equal: >= holds
        {"ps_1_1", "return b.a > 0.7 ? a : b;", b},   // equal: > does not
        {"ps_1_1", "return a.a < b.a ? a * b : a;", {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}},
        {"ps_1_1", "return (a.a < 0.5) * b;", {0, 0, 0, 0}},
        {"ps_1_2", "return dot(a, b) * 0.5;", {d4, d4, d4, d4}},
    };
    for (const Case& c : cases) {
        // The bodies share one signature, whose semantics match the slots that RunPs1 fills, so a
        // body can name a, b and t freely.
        const std::string source =
            "float4 main(float4 a : COLOR0, float4 b : COLOR1, float4 t : TEXCOORD2) : COLOR {\n    " +
            std::string(c.body) + "\n}\n";
        const AsmResult r = Compile(source, c.profile);
        ASSERT_EQ(r.hr, D3D_OK) << c.body << "\n" << r.errors;
        // Declared anew for each case: an empty string after the call means that the program ran.
        std::string why;
        const Vec4 got = RunPs1(r.words, a, b, t, why);
        // Has to come before the values are compared, because the zeros returned on failure would
        // satisfy the row that expects zeros.
        ASSERT_TRUE(why.empty()) << why;
        const Vec4 want = c.expected;
        // The tolerance allows for rounding, as the program may group the arithmetic differently
        // from the C++ expression. The body is printed because the loop gives the cases no names
        // of their own.
        EXPECT_NEAR(got.x, want.x, 1e-5f) << c.body;
        EXPECT_NEAR(got.y, want.y, 1e-5f) << c.body;
        EXPECT_NEAR(got.z, want.z, 1e-5f) << c.body;
        EXPECT_NEAR(got.w, want.w, 1e-5f) << c.body;
    }
}

// One row of kRefusals: a source that must fail to compile for profile, and what the error text
// has to say about it.
struct Refusal {
    const char* name;
    const char* profile;
    const char* source;
    // Looked for as a substring, so a row may leave out the position. Where one is given it is
    // pinned too: in memory(1,70) column 70, counted from 1, is the "/" of a / b.
    const char* message;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

// The slot rows each land one above the limit of 8. too_long unrolls to nine mads;
// dp4_takes_two_slots has seven mads and a dp4, 7 + 2 = 9; cmp_takes_two_slots has six mads, an
// add for the condition and a cmp, 6 + 1 + 2 = 9. The constant 3 is refused, while the factors 2
// and 4 in kCases pass because they become _x2 and _x4 modifiers.
const Refusal kRefusals[] = {
    {"division", "ps_1_1", "float4 main(float4 a : COLOR0, float4 b : COLOR1) : COLOR { return a / b; }",
     "memory(1,70): error: division and rcp is not available in ps_1_1"},
    {"min", "ps_1_3", "float4 main(float4 a : COLOR0, float4 b : COLOR1) : COLOR { return min(a, b); }",
     "error: min is not available in ps_1_3"},
    {"frac", "ps_1_1", "float4 main(float4 a : COLOR0) : COLOR { return frac(a * 0.5); }",
     "error: frac is not available in ps_1_1"},
    {"pow", "ps_1_2", "float4 main(float4 a : COLOR0) : COLOR { return pow(a, 0.7); }",
     "error: pow is not available in ps_1_2"},
    {"comparison_of_vectors_11", "ps_1_1",
     "float4 main(float4 a : COLOR0, float4 b : COLOR1) : COLOR { return a > b ? a : b; }",
     "error: a comparison of more than one component is not available in ps_1_1"},
    {"dp4_11", "ps_1_1", "float4 main(float4 a : COLOR0, float4 b : COLOR1) : COLOR { return dot(a, b); }",
     "error: dp4 is not available in ps_1_1"},
    {"computed_coordinate", "ps_1_1",
     "sampler2D s;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(s, uv * 0.5); }",
     "reads a texture only at its own texture coordinate"},
    {"sampler_at_another_coordinate", "ps_1_1",
     "sampler2D s : register(s2);\nfloat4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(s, uv); }",
     "memory(1,11): error: \"s\" is read at TEXCOORD0 and so must be s0 in ps_1_1"},
    {"component_alone", "ps_1_1",
     "float4 main(float4 a : COLOR0, float4 b : COLOR1) : COLOR { float4 x = a * b; return x.x; }",
     "cannot read components \"xxxx\" (only whole, .rgb or .a)"},
    {"two_components", "ps_1_1",
     "float4 main(float4 a : COLOR0, float4 b : COLOR1) : COLOR { float2 x = a.xy; return float4(x * b.xy, 0, 1); }",
     "cannot build a colour from components of different values"},
    {"constant_out_of_range", "ps_1_1", "float4 main(float4 a : COLOR0) : COLOR { return a * 3; }",
     "memory(1,8): error: the constant 3 is outside the range [-1, 1] of ps_1_1 constants"},
    {"too_long", "ps_1_1",
     "float4 main(float4 a : COLOR0, float4 b : COLOR1) : COLOR {\n    float4 x = a;\n"
     "    for (int i = 0; i < 9; i++) x = x * b + a;\n    return x;\n}",
     "memory(1,8): error: the program needs 9 arithmetic instruction slots; ps_1_1 allows 8"},
    // dp4 and cmp take two slots in ps_1_2 and ps_1_3, as the device counts.
    {"dp4_takes_two_slots", "ps_1_2",
     "float4 main(float4 a : COLOR0, float4 b : COLOR1) : COLOR {\n    float4 x = a;\n"
     "    for (int i = 0; i < 7; i++) x = x * b + a;\n    return dot(x, b);\n}",
     "memory(1,8): error: the program needs 9 arithmetic instruction slots; ps_1_2 allows 8"},
    {"cmp_takes_two_slots", "ps_1_3",
     "float4 main(float4 a : COLOR0, float4 b : COLOR1) : COLOR {\n    float4 x = a;\n"
     "    for (int i = 0; i < 6; i++) x = x * b + a;\n    return x.a >= 0.25 ? x : -b;\n}",
     "memory(1,8): error: the program needs 9 arithmetic instruction slots; ps_1_3 allows 8"},
    {"other_output", "ps_1_1", "void main(float4 a : COLOR0, out float4 c : COLOR0, out float d : DEPTH) { c = a; d = a.a; }",
     "\"DEPTH\" is not an output of ps_1_1 (COLOR0 is)"},
    {"clip", "ps_1_3", "float4 main(float4 a : COLOR0) : COLOR { clip(a); return a; }",
     "discard and clip are not compiled for ps_1_3"},
    {"scalar_uniform", "ps_1_1", "float k;\nfloat4 main(float4 a : COLOR0) : COLOR { return a * k; }",
     "cannot read one component of a uniform or input alone"},
};

// Separate from HlslPs1 because a fixture is bound to a single parameter type.
class HlslPs1Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(HlslPs1Refusals, SayWhat1xLacks) {
    const Refusal& c = GetParam();
    const AsmResult r = Compile(c.source, c.profile);
    // Not fatal, so that a wrong result code and a wrong message are both reported in one run.
    EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA);
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
}

INSTANTIATE_TEST_SUITE_P(Sources, HlslPs1Refusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
