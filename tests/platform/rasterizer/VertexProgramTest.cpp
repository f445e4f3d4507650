// Vertex programs: each instruction family run on one vertex against values
// worked out from the instruction's definition, relative addressing and
// loops, and whole draws whose pictures follow from the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "RasterTestKit.h"
#include "ShaderTokenKit.h"
#include "VertexProgram.h"

namespace {

using namespace shadertest;
using vxr::Vec4;

// Inputs: v0 = (0.5, -2, 3, 0.25), v1 = (1, 2, 3, 4). Constants c0..c3 an
// arbitrary matrix, c4 = (2, 0.5, -1, 3).
const Vec4 kV0{0.5f, -2.0f, 3.0f, 0.25f};
const Vec4 kV1{1.0f, 2.0f, 3.0f, 4.0f};
const float kC[5][4] = {{1, 2, 3, 4}, {-1, 0.5f, 0, 2}, {0, 0, 1, 0}, {3, -2, 1, 0.5f}, {2, 0.5f, -1, 3}};

struct Outcome {
    vxr::ShaderProgram program;
    vxr::PipelineState state;
    vxr::VertexProgramOutput out{};
};

// Decodes and runs tokens on one vertex with the inputs and constants above.
void RunProgram(const std::vector<Word>& tokens, Outcome& r, const Vec4* inputs = nullptr) {
    std::string why;
    ASSERT_TRUE(vxr::DecodeShader(tokens.data(), tokens.size(), r.program, &why)) << why;
    vxr::ResetToDefaults(r.state);
    std::memset(r.state.vsConstantsF, 0, sizeof r.state.vsConstantsF);
    std::memset(r.state.vsConstantsI, 0, sizeof r.state.vsConstantsI);
    std::memset(r.state.vsConstantsB, 0, sizeof r.state.vsConstantsB);
    for (int i = 0; i < 5; ++i) std::memcpy(r.state.vsConstantsF[i], kC[i], 16);
    vxr::VertexProgramRunner runner;
    runner.Prepare(r.program, r.state);
    Vec4 in[16];
    for (Vec4& v : in) v = {0, 0, 0, 1};
    in[0] = kV0;
    in[1] = kV1;
    if (inputs)
        for (int i = 0; i < 16; ++i) in[i] = inputs[i];
    runner.Run(in, r.out);
}

float Dot4(Vec4 a, const float* b) {
    return a.x * b[0] + a.y * b[1] + a.z * b[2] + a.w * b[3];
}
float Dot3(Vec4 a, const float* b) {
    return a.x * b[0] + a.y * b[1] + a.z * b[2];
}

void ExpectNear(Vec4 got, Vec4 want, const std::string& name, float tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol) << name << " x";
    EXPECT_NEAR(got.y, want.y, tol) << name << " y";
    EXPECT_NEAR(got.z, want.z, tol) << name << " z";
    EXPECT_NEAR(got.w, want.w, tol) << name << " w";
}

struct InstructionCase {
    const char* name;
    Word version;                   // vs_1_1 or vs_2_0
    std::vector<Word> instruction;  // writes oT0
    Vec4 expected;
};

const Word kVs11 = VsVersion(1, 1);
const Word kVs20 = VsVersion(2, 0);

// Instruction tokens: 1.x streams carry no length, 2.0 streams do.
std::vector<Word> One(Word version, Word op, std::initializer_list<Word> params) {
    std::vector<Word> t = {version == kVs20 ? Op(op, Word(params.size())) : Op(op)};
    t.insert(t.end(), params);
    return t;
}

std::vector<InstructionCase> InstructionCases() {
    const Vec4 a = kV0, b = kV1;
    const float* c4 = kC[4];
    auto splat = [](float f) { return Vec4{f, f, f, f}; };
    const Word oT0 = Dst(OT, 0), v0 = Src(V, 0), v1 = Src(V, 1), c0 = Src(C, 0), cc4 = Src(C, 4);
    const Word v0w = Src(V, 0, Swz(3, 3, 3, 3)), v1w = Src(V, 1, Swz(3, 3, 3, 3));
    const float lg = std::log2(0.25f);  // log2 |v0.w| = -2
    return {
        {"mov", kVs11, One(kVs11, kMov, {oT0, v0}), a},
        {"mov -swizzle", kVs11, One(kVs11, kMov, {oT0, Src(V, 0, Swz(2, 1, 0, 3), 1)}), {-a.z, -a.y, -a.x, -a.w}},
        {"add", kVs11, One(kVs11, kAdd, {oT0, v0, v1}), {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}},
        {"sub", kVs11, One(kVs11, kSub, {oT0, v0, v1}), {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}},
        {"mul", kVs11, One(kVs11, kMul, {oT0, v0, v1}), {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}},
        {"mad",
         kVs11,
         One(kVs11, kMad, {oT0, v0, v1, cc4}),
         {a.x * b.x + c4[0], a.y * b.y + c4[1], a.z * b.z + c4[2], a.w * b.w + c4[3]}},
        {"dp3", kVs11, One(kVs11, kDp3, {oT0, v0, v1}), splat(a.x * b.x + a.y * b.y + a.z * b.z)},
        {"dp4", kVs11, One(kVs11, kDp4, {oT0, v0, v1}), splat(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w)},
        {"min", kVs11, One(kVs11, kMin, {oT0, v0, cc4}), {0.5f, -2, -1, 0.25f}},
        {"max", kVs11, One(kVs11, kMax, {oT0, v0, cc4}), {2, 0.5f, 3, 3}},
        {"slt", kVs11, One(kVs11, kSlt, {oT0, v0, cc4}), {1, 1, 0, 1}},
        {"sge", kVs11, One(kVs11, kSge, {oT0, v0, cc4}), {0, 0, 1, 0}},
        {"rcp of w", kVs11, One(kVs11, kRcp, {oT0, v0w}), splat(4.0f)},
        {"rsq of w", kVs11, One(kVs11, kRsq, {oT0, v0w}), splat(2.0f)},
        {"exp of w", kVs11, One(kVs11, kExp, {oT0, v1w}), splat(16.0f)},
        {"log of w", kVs11, One(kVs11, kLog, {oT0, v0w}), splat(lg)},
        // expp 1.1: (2^floor(w), frac(w), 2^w, 1) with w = 4 and w = 0.25
        {"expp 1.1",
         kVs11,
         One(kVs11, kExpP, {oT0, Src(V, 0, Swz(3, 3, 3, 3))}),
         {1.0f, 0.25f, std::exp2(0.25f), 1.0f}},
        // logp 1.1: (exponent, mantissa, log2, 1) of |w| = 0.25 = 1 * 2^-2
        {"logp 1.1", kVs11, One(kVs11, kLogP, {oT0, v0w}), {-2.0f, 1.0f, lg, 1.0f}},
        {"frc", kVs11, One(kVs11, kFrc, {oT0, v0}), {0.5f, 0.0f, 0.0f, 0.25f}},
        // lit of (N.L, N.H, -, power) = v1 = (1, 2, 3, 4): (1, 1, 2^4, 1)
        {"lit", kVs11, One(kVs11, kLit, {oT0, v1}), {1, 1, 16, 1}},
        {"lit facing away", kVs11, One(kVs11, kLit, {oT0, Src(V, 1, kXyzw, 1)}), {1, 0, 0, 1}},
        // dst: (1, a.y * b.y, a.z, b.w)
        {"dst", kVs11, One(kVs11, kDst, {oT0, v0, v1}), {1, a.y * b.y, a.z, b.w}},
        {"m4x4",
         kVs11,
         One(kVs11, kM4x4, {oT0, v0, c0}),
         {Dot4(a, kC[0]), Dot4(a, kC[1]), Dot4(a, kC[2]), Dot4(a, kC[3])}},
        {"m3x3",
         kVs11,
         One(kVs11, kM3x3, {Dst(OT, 0, 0x7), v0, c0}),
         {Dot3(a, kC[0]), Dot3(a, kC[1]), Dot3(a, kC[2]), 1}},
        {"m3x2", kVs11, One(kVs11, kM3x2, {Dst(OT, 0, 0x3), v0, c0}), {Dot3(a, kC[0]), Dot3(a, kC[1]), 0, 1}},
        {"m4x3",
         kVs11,
         One(kVs11, kM4x3, {Dst(OT, 0, 0x7), v0, c0}),
         {Dot4(a, kC[0]), Dot4(a, kC[1]), Dot4(a, kC[2]), 1}},
        {"m3x4",
         kVs11,
         One(kVs11, kM3x4, {oT0, v0, c0}),
         {Dot3(a, kC[0]), Dot3(a, kC[1]), Dot3(a, kC[2]), Dot3(a, kC[3])}},
        {"write mask keeps the rest", kVs11, One(kVs11, kMov, {Dst(OT, 0, 0x5), v1}), {1, 0, 3, 1}},
        {"lrp",
         kVs20,
         One(kVs20, kLrp, {oT0, cc4, v0, v1}),
         {c4[0] * (a.x - b.x) + b.x, c4[1] * (a.y - b.y) + b.y, c4[2] * (a.z - b.z) + b.z, c4[3] * (a.w - b.w) + b.w}},
        {"abs", kVs20, One(kVs20, kAbs, {oT0, v0}), {0.5f, 2, 3, 0.25f}},
        {"abs modifier", kVs20, One(kVs20, kMov, {oT0, Src(V, 0, kXyzw, 11)}), {0.5f, 2, 3, 0.25f}},
        {"sgn", kVs20, One(kVs20, kSgn, {oT0, v0, Src(R, 0), Src(R, 1)}), {1, -1, 1, 1}},
        {"pow", kVs20, One(kVs20, kPow, {oT0, v1w, Src(V, 0, Swz(3, 3, 3, 3))}), splat(std::pow(4.0f, 0.25f))},
        {"crs",
         kVs20,
         One(kVs20, kCrs, {Dst(OT, 0, 0x7), v0, v1}),
         {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 1}},
        {"nrm",
         kVs20,
         One(kVs20, kNrm, {oT0, v1}),
         {1 / std::sqrt(14.0f), 2 / std::sqrt(14.0f), 3 / std::sqrt(14.0f), 4 / std::sqrt(14.0f)}},
        {"sincos",
         kVs20,
         One(kVs20, kSinCos, {Dst(OT, 0, 0x3), Src(V, 1, Swz(0, 0, 0, 0)), Src(C, 5), Src(C, 6)}),
         {std::cos(1.0f), std::sin(1.0f), 0, 1}},
        {"expp 2.0", kVs20, One(kVs20, kExpP, {oT0, v1w}), splat(16.0f)},
        {"logp 2.0", kVs20, One(kVs20, kLogP, {oT0, v0w}), splat(lg)},
    };
}

TEST(VertexProgram, EachInstruction) {
    for (const InstructionCase& c : InstructionCases()) {
        Outcome r;
        RunProgram(Stream({{c.version}, {}, {kEnd}}), r);  // make sure an empty program decodes
        std::vector<Word> tokens = {c.version};
        tokens.insert(tokens.end(), c.instruction.begin(), c.instruction.end());
        tokens.push_back(kEnd);
        RunProgram(tokens, r);
        ExpectNear(r.out.texture[0], c.expected, c.name);
    }
}

// c[a0.x + n]: vs_1_1 loads a0 with mov (rounding down), vs_2_0 with mova
// (rounding to nearest); an address outside the file reads zero.
TEST(VertexProgram, RelativeAddressing) {
    struct AddressCase {
        const char* name;
        Word version;
        Word op;
        float address;  // v2.x
        int base;
        int expectedRow;  // -1: outside the file
    };
    const AddressCase cases[] = {
        {"1.1 floor 2.7", kVs11, kMov, 2.7f, 1, 3},     {"1.1 floor -0.5", kVs11, kMov, -0.5f, 1, 0},
        {"2.0 round 2.7", kVs20, kMova, 2.7f, 1, 4},    {"2.0 round -0.4", kVs20, kMova, -0.4f, 1, 1},
        {"below the file", kVs20, kMova, -5.0f, 2, -1}, {"above the file", kVs11, kMov, 300.0f, 0, -1},
    };
    for (const AddressCase& c : cases) {
        Vec4 in[16];
        for (Vec4& v : in) v = {0, 0, 0, 1};
        in[2] = {c.address, 0, 0, 0};
        std::vector<Word> t = {c.version};
        t.reserve(16);  // reserved up front: GCC 12 falsely reports the inserts below copying out of bounds
        const bool sized = c.version == kVs20;
        // mov/mova a0.x, v2.x ; mov oT0, c[a0.x + base]
        t.insert(t.end(), {sized ? Op(c.op, 2) : Op(c.op), Dst(A, 0, 0x1), Src(V, 2, Swz(0, 0, 0, 0))});
        if (sized)
            t.insert(t.end(),
                     {Op(kMov, 3), Dst(OT, 0), Src(C, Word(c.base), kXyzw, 0, true), Src(A, 0, Swz(0, 0, 0, 0))});
        else
            t.insert(t.end(), {Op(kMov), Dst(OT, 0), Src(C, Word(c.base), kXyzw, 0, true)});
        t.push_back(kEnd);
        Outcome r;
        RunProgram(t, r, in);
        const Vec4 want = c.expectedRow < 0 ? Vec4{0, 0, 0, 0}
                                            : Vec4{kC[c.expectedRow][0], kC[c.expectedRow][1], kC[c.expectedRow][2],
                                                   kC[c.expectedRow][3]};
        ExpectNear(r.out.texture[0], want, c.name);
    }
}

// loop aL, i0 with i0 = (count, start, step): the sum of c[aL] over the
// iterations; rep; if/else on b#; call and callnz into subroutines.
TEST(VertexProgram, LoopsBranchesAndCalls) {
    struct FlowCase {
        const char* name;
        int count, start, step;
        bool flag;
    };
    const FlowCase cases[] = {
        {"three from 0 by 1", 3, 0, 1, true},
        {"two from 1 by 2", 2, 1, 2, false},
        {"none", 0, 0, 1, true},
        {"count clamped to 255", 1000, 0, 0, false},
        // Out of range: start to 0..255, step to -128..127, so aL = 0, 127,
        // 254 and only c0 counts; and values that would overflow aL.
        {"start and step clamped", 3, -7, 9999, true},
        {"no overflow of aL", 255, 1660960257, 1660943873, false},
    };
    for (const FlowCase& c : cases) {
        // r0 = 0; loop aL, i0: r0 += c[aL]; endloop; rep i0: r1.x += 1; endrep;
        // if b0: call l1 else: callnz l2, b0; oT0 = r0, oT1 = r1, oT2 = r2; ret
        // l1: r2 = (7,7,7,7) ; ret   l2: r2 = (9,9,9,9) ; ret
        const std::vector<Word> t = Stream({
            {kVs20},
            {Op(kDefI, 5), Dst(I, 0), Word(c.count), Word(c.start), Word(c.step), 0},
            {Op(kDefB, 2), Dst(B, 0), c.flag ? 1u : 0u},
            {Op(kDef, 5), Dst(C, 10), FloatWord(7), FloatWord(7), FloatWord(7), FloatWord(7)},
            {Op(kDef, 5), Dst(C, 11), FloatWord(9), FloatWord(9), FloatWord(9), FloatWord(9)},
            {Op(kDef, 5), Dst(C, 12), FloatWord(1), FloatWord(0), FloatWord(0), FloatWord(0)},
            {Op(kMov, 2), Dst(R, 0), Src(R, 3)},  // r3 is zero at the start
            {Op(kMov, 2), Dst(R, 1), Src(R, 3)},
            {Op(kLoop, 2), Src(AL, 0), Src(I, 0)},
            {Op(kAdd, 4), Dst(R, 0), Src(R, 0), Src(C, 0, kXyzw, 0, true), Src(AL, 0)},
            {Op(kEndLoop)},
            {Op(kRep, 1), Src(I, 0)},
            {Op(kAdd, 3), Dst(R, 1), Src(R, 1), Src(C, 12)},
            {Op(kEndRep)},
            {Op(kIf, 1), Src(B, 0)},
            {Op(kCall, 1), Src(L, 1)},
            {Op(kElse)},
            {Op(kCallNz, 2), Src(L, 2), Src(B, 0)},                 // b0 false: not called
            {Op(kMov, 2), Dst(R, 2), Src(C, 11, Swz(1, 1, 1, 1))},  // c11.y = 9 -> r2 = 9 in the else branch
            {Op(kEndIf)},
            {Op(kMov, 2), Dst(OT, 0), Src(R, 0)},
            {Op(kMov, 2), Dst(OT, 1), Src(R, 1)},
            {Op(kMov, 2), Dst(OT, 2), Src(R, 2)},
            {Op(kRet)},
            {Op(kLabel, 1), Src(L, 1)},
            {Op(kMov, 2), Dst(R, 2), Src(C, 10)},
            {Op(kRet)},
            {Op(kLabel, 1), Src(L, 2)},
            {Op(kMov, 2), Dst(R, 2), Src(C, 10, kXyzw, 1)},
            {Op(kRet)},
            {kEnd},
        });
        Outcome r;
        RunProgram(t, r);
        const int iterations = std::min(255, std::max(0, c.count));
        const int start = std::clamp(c.start, 0, 255), step = std::clamp(c.step, -128, 127);
        Vec4 sum{0, 0, 0, 0};
        for (int i = 0, aL = start; i < iterations; ++i, aL += step) {
            if (aL < 0 || aL >= 5) continue;  // beyond c4 the constants are zero
            sum = {sum.x + kC[aL][0], sum.y + kC[aL][1], sum.z + kC[aL][2], sum.w + kC[aL][3]};
        }
        ExpectNear(r.out.texture[0], sum, std::string(c.name) + " loop");
        EXPECT_FLOAT_EQ(r.out.texture[1].x, float(iterations)) << c.name << " rep";
        const float branch = c.flag ? 7.0f : 9.0f;
        ExpectNear(r.out.texture[2], {branch, branch, branch, branch}, std::string(c.name) + " branch");
    }
}

// A whole draw: a vs_1_1 program maps a [0,1]^2 quad through c0..c3 to clip
// space and colours it from c4; the pixels covered and their colour follow.
TEST(VertexProgram, DrawsAQuadThroughTheProgram) {
    vxr::test::Scene scene(16, 16);
    // clip = (2x - 1, 1 - 2y, 0.5, 1): the quad covers the whole viewport.
    const float m[4][4] = {{2, 0, 0, 0}, {0, -2, 0, 0}, {0, 0, 0, 0}, {-1, 1, 0.5f, 1}};
    // m4x4 multiplies by rows c0..c3 as dot products: row k of the transposed m.
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j) scene.state.vsConstantsF[k][j] = m[j][k];
    const float color[4] = {0.2f, 0.6f, 1.0f, 1.0f};
    // The stage passes the vertex colour through.
    scene.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    scene.state.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
    scene.state.stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
    scene.state.stageStates[0][D3DTSS_ALPHAARG1] = D3DTA_DIFFUSE;
    std::memcpy(scene.state.vsConstantsF[4], color, 16);
    const std::vector<Word> t = Stream({{kVs11},
                                        {Op(kDcl), DclUsage(0), Dst(V, 0)},
                                        {Op(kM4x4), Dst(RastOut, 0), Src(V, 0), Src(C, 0)},
                                        {Op(kMov), Dst(OD, 0), Src(C, 4)},
                                        {kEnd}});
    vxr::ShaderProgram program;
    ASSERT_TRUE(vxr::DecodeShader(t.data(), t.size(), program));
    scene.state.vertexShaderBound = true;
    scene.state.vertexProgram = &program;
    struct P {
        float x, y, z;
    };
    // Half the quad: x in [0, 0.5] -> pixels 0..7 in every row.
    const std::vector<P> quad = {{0, 0, 0}, {0.5f, 0, 0}, {0, 1, 0}, {0.5f, 0, 0}, {0.5f, 1, 0}, {0, 1, 0}};
    ASSERT_EQ(scene.Draw(D3DPT_TRIANGLELIST, 2, quad, D3DFVF_XYZ), vxr::DrawResult::Ok);
    // Colour bytes: round(255 * c).
    const uint32_t expected =
        0xFF000000u | uint32_t(std::lround(255 * 0.2f)) << 16 | uint32_t(std::lround(255 * 0.6f)) << 8 | 255u;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(scene.Pixel(x, y), x < 8 ? expected : 0u) << x << "," << y;
}

}  // namespace
