// The token-stream decoder the device runs at CreateVertexShader and
// CreatePixelShader: what it accepts, what it records, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ShaderCode.h"
#include "ShaderTokenKit.h"

namespace {

using namespace shadertest;

// One stream and the verdict expected of it. TableOfStreams judges each case, while WhatIsRecorded
// decodes some of the accepted ones again and checks the result in detail.
struct Case {
    const char* name;
    // The whole stream from the version token on. Its size is passed to the decoder as the word
    // count, so a case can also state a stream that stops without an end token.
    std::vector<Word> tokens;
    bool accepted;
};

// Streams carry floats as raw bits, so a def takes this word where the decoded constant must
// compare equal to 1.0f.
const Word kOne = 0x3F800000;  // 1.0f

// The order matters: WhatIsRecorded picks streams 0, 1 and 3 by position, so new cases belong
// after those. In 2.0 streams the second argument of Op is the number of words that follow: the
// add reading c[aL] states 4, for the destination, two sources and the address register, which is
// a word of its own. In 1.x streams that field stays unset, and c[a0.x + 4] is a single word.
// Apart from "no end token", the refused streams all close with kEnd, so a missing end cannot be
// what refuses them.
std::vector<Case> Cases() {
    return {
        // ---- accepted ----
        {"vs_1_1 transform",
         Stream({{VsVersion(1, 1)},
                 {Op(kDcl), DclUsage(0), Dst(V, 0)},  // dcl_position v0
                 {Op(kDef), Dst(C, 90), kOne, 0, 0, kOne},
                 {Op(kM4x4), Dst(RastOut, 0), Src(V, 0), Src(C, 0)},
                 {Op(kMov), Dst(OD, 0), Src(C, 90)},
                 {Op(kMov), Dst(OT, 7, 0x3), Src(V, 0, Swz(1, 0, 2, 3), 1)},  // -v0.yxzw
                 {Op(kMov), Dst(A, 0, 0x1), Src(R, 0)},                       // mov a0.x in 1.1
                 {Op(kMov), Dst(R, 11), Src(C, 4, kXyzw, 0, true)},           // c[a0.x + 4]
                 {0x0001FFFE, 0xDEADBEEF},                                    // one-word comment
                 {kEnd}}),
         true},
        {"vs_2_0 flow control",
         Stream({{VsVersion(2, 0)},
                 {Op(kDefI, 5), Dst(I, 0), 3, 0, 1, 0},
                 {Op(kDefB, 2), Dst(B, 1), 1},
                 {Op(kLoop, 2), Src(AL, 0), Src(I, 0)},
                 {Op(kAdd, 4), Dst(R, 0), Src(R, 0), Src(C, 0, kXyzw, 0, true), Src(AL, 0)},  // c[aL]
                 {Op(kEndLoop)},
                 {Op(kRep, 1), Src(I, 0)},
                 {Op(kIf, 1), Src(B, 1)},
                 {Op(kCall, 1), Src(L, 2)},
                 {Op(kElse)},
                 {Op(kMova, 2), Dst(A, 0, 0x1), Src(R, 0)},
                 {Op(kEndIf)},
                 {Op(kEndRep)},
                 {Op(kMov, 2), Dst(RastOut, 0), Src(R, 0)},
                 {Op(kRet)},
                 {Op(kLabel, 1), Src(L, 2)},
                 {Op(kSinCos, 4), Dst(R, 1, 0x3), Src(R, 0, 0xFF), Src(C, 0), Src(C, 1)},
                 {Op(kRet)},
                 {kEnd}}),
         true},
        {"ps_1_1 texture matrix",
         Stream({{PsVersion(1, 1)},
                 {Op(kTex), Dst(T, 0)},
                 {Op(kTexM3x3Pad), Dst(T, 1), Src(T, 0)},
                 {Op(kTexM3x3Pad), Dst(T, 2), Src(T, 0)},
                 {Op(kTexM3x3VSpec), Dst(T, 3), Src(T, 0)},
                 {Op(kMul), Dst(R, 0, 0xF, 0, 1), Src(T, 3), Src(V, 0, kXyzw, 4)},  // mul_x2 r0, t3, v0_bx2
                 {Op(kAdd) | 0x40000000u, Dst(R, 0, 0x8), Src(T, 0), Src(C, 7)},    // + co-issued alpha
                 {kEnd}}),
         true},
        {"ps_2_0 texld",
         Stream({{PsVersion(2, 0)},
                 {Op(kDcl, 2), 0x80000000u, Dst(T, 0)},
                 {Op(kDcl, 2), DclSampler(2), Dst(S, 3)},
                 {Op(kTex, 3), Dst(R, 0), Src(T, 0), Src(S, 3)},
                 {Op(kTex, 3, 1), Dst(R, 1), Src(T, 0), Src(S, 3)},        // texldp
                 {Op(kMov, 2), Dst(OC, 0, 0xF, 1), Src(R, 0, kXyzw, 11)},  // mov_sat oC0, |r0|
                 {kEnd}}),
         true},

        // ---- refused ----
        {"no end token", {VsVersion(1, 1), Op(kMov), Dst(R, 0), Src(V, 0)}, false},
        {"vertex version 3.0", {VsVersion(3, 0), kEnd}, false},
        {"pixel version 1.4", {PsVersion(1, 4), kEnd}, false},
        {"not a version", {0x12345678, kEnd}, false},
        {"comment past the end", {VsVersion(1, 1), 0x0005FFFE, 0, kEnd}, false},
        {"parameter where an instruction belongs", {VsVersion(1, 1), Src(V, 0), kEnd}, false},
        {"unknown opcode", {VsVersion(2, 0), Op(200, 0), kEnd}, false},
        {"lrp is not vs_1_1", {VsVersion(1, 1), Op(kLrp), Dst(R, 0), Src(R, 0), Src(R, 1), Src(R, 2), kEnd}, false},
        {"length field in 1.x", {VsVersion(1, 1), Op(kMov, 2), Dst(R, 0), Src(V, 0), kEnd}, false},
        {"length disagrees in 2.0", {VsVersion(2, 0), Op(kMov, 3), Dst(R, 0), Src(V, 0), Src(V, 1), kEnd}, false},
        {"length runs past the end", {VsVersion(2, 0), Op(kMov, 9), Dst(R, 0), Src(V, 0), kEnd}, false},
        {"temporary r12", {VsVersion(1, 1), Op(kMov), Dst(R, 12), Src(V, 0), kEnd}, false},
        {"constant c256", {VsVersion(1, 1), Op(kMov), Dst(R, 0), Src(C, 256), kEnd}, false},
        {"ps_1_1 constant c8", {PsVersion(1, 1), Op(kMov), Dst(R, 0), Src(C, 8), kEnd}, false},
        {"ps_1_1 temporary r2", {PsVersion(1, 1), Op(kMov), Dst(R, 2), Src(V, 0), kEnd}, false},
        {"writing a constant", {VsVersion(1, 1), Op(kMov), Dst(C, 0), Src(V, 0), kEnd}, false},
        {"empty write mask", {VsVersion(1, 1), Op(kMov), Dst(R, 0, 0), Src(V, 0), kEnd}, false},
        {"too few sources", {VsVersion(1, 1), Op(kAdd), Dst(R, 0), Src(V, 0), kEnd}, false},
        {"else without if", {VsVersion(2, 0), Op(kElse), kEnd}, false},
        {"if not closed", {VsVersion(2, 0), Op(kDefB, 2), Dst(B, 0), 1, Op(kIf, 1), Src(B, 0), kEnd}, false},
        {"endloop closes rep", {VsVersion(2, 0), Op(kRep, 1), Src(I, 0), Op(kEndLoop), kEnd}, false},
        {"call of an undefined label", {VsVersion(2, 0), Op(kCall, 1), Src(L, 5), Op(kRet), kEnd}, false},
        {"if on a float", {VsVersion(2, 0), Op(kIf, 1), Src(C, 0), Op(kEndIf), kEnd}, false},
        {"co-issue in a vertex program", {VsVersion(1, 1), Op(kMov) | 0x40000000u, Dst(R, 0), Src(V, 0), kEnd}, false},
        {"dcl in ps_1_1", {PsVersion(1, 1), Op(kDcl), 0x80000000u, Dst(T, 0), kEnd}, false},
        {"relative addressing in a pixel program",
         {PsVersion(2, 0), Op(kMov, 3), Dst(R, 0), Src(C, 0, kXyzw, 0, true), Src(A, 0), kEnd},
         false},
        {"texld without a sampler", {PsVersion(2, 0), Op(kTex, 3), Dst(R, 0), Src(T, 0), Src(T, 1), kEnd}, false},
        {"texm3x3pad not closed", {PsVersion(1, 1), Op(kTexM3x3Pad), Dst(T, 1), Src(T, 0), kEnd}, false},
        {"texm3x3vspec without pads", {PsVersion(1, 1), Op(kTexM3x3VSpec), Dst(T, 3), Src(T, 0), kEnd}, false},
        {"ps_1_1 shift of x8", {PsVersion(1, 1), Op(kMov), Dst(R, 0, 0xF, 0, 3), Src(V, 0), kEnd}, false},
        {"defi in vs_1_1", {VsVersion(1, 1), Op(kDefI), Dst(I, 0), 1, 2, 3, 4, kEnd}, false},
    };
}

TEST(ShaderCode, TableOfStreams) {
    for (const Case& c : Cases()) {
        // A new program and message for each case, so a reason left by one refusal cannot pass for
        // the reason of the next.
        vxr::ShaderProgram program;
        std::string why;
        EXPECT_EQ(vxr::DecodeShader(c.tokens.data(), c.tokens.size(), program, &why), c.accepted)
            << c.name << ": " << why;
        // A refusal must also say why. For accepted streams the message is not checked.
        if (!c.accepted) {
            EXPECT_FALSE(why.empty()) << c.name;
        }
        // Every stream must be judged within its own words: any prefix is
        // either refused or (when it ends at the end token) the same program.
        for (size_t n = 0; n < c.tokens.size(); ++n) {
            vxr::ShaderProgram cut;
            // Called without the message argument, so refusing has to work when nobody asks for
            // the reason.
            EXPECT_FALSE(vxr::DecodeShader(c.tokens.data(), n, cut)) << c.name << " cut to " << n;
        }
    }
}

// Programs of a version's instruction slots are taken, one slot more is
// refused: instructions count as Direct3D 9 counts them (macros for the
// instructions they stand for, def and dcl for none, an arithmetic pair
// co-issued in ps_1_x for one).
TEST(ShaderCode, InstructionSlotsOfEachVersion) {
    // A stream is built as version, head once, unit repeated, end token. The head holds what the
    // unit needs declared or what must prove to cost nothing.
    struct SlotCase {
        const char* name;
        Word version;
        std::vector<Word> head;  // taking no slots
        std::vector<Word> unit;  // repeated
        int fitting;             // units that just fit; one more does not
    };
    std::vector<Word> defs;  // 200 constants
    // The constants c0 to c199 stay inside the 256 that vs_1_1 accepts. Since 200 is more than the
    // 128 slots, counting a def as even one slot would refuse the stream that should just fit.
    for (Word k = 0; k < 200; ++k) defs.insert(defs.end(), {Op(kDef), Dst(C, k), kOne, 0, 0, kOne});
    // The vs_2_0 unit reads v1, declared by the second dcl. Its 256 movs fill the version exactly,
    // so a dcl that took a slot would push the fitting stream over.
    const std::vector<Word> dcl20 = {Op(kDcl, 2), DclUsage(0), Dst(V, 0), Op(kDcl, 2), DclUsage(5), Dst(V, 1)};
    // The fitting count is the slot limit divided by the cost of a unit, rounded down. With 128
    // slots, exp at 10 fits 12 times (120) and 13 would need 130; frc at 3 fits 42 times (126).
    // With 256 slots, rep and endrep at 5 fit 51 times (255). With 64, nrm at 3 fits 21 times
    // (63). A changed cost or limit means working these out again.
    const SlotCase cases[] = {
        {"vs_1_1 mov", VsVersion(1, 1), defs, {Op(kMov), Dst(R, 0), Src(C, 0)}, 128},
        {"vs_1_1 m4x4 takes 4", VsVersion(1, 1), {}, {Op(kM4x4), Dst(R, 0), Src(R, 1), Src(C, 0)}, 32},
        {"vs_1_1 exp takes 10", VsVersion(1, 1), {}, {Op(kExp), Dst(R, 0), Src(R, 1)}, 12},
        {"vs_1_1 frc takes 3", VsVersion(1, 1), {}, {Op(kFrc), Dst(R, 0), Src(R, 1)}, 42},
        {"vs_2_0 mov", VsVersion(2, 0), dcl20, {Op(kMov, 2), Dst(R, 0), Src(V, 1)}, 256},
        {"vs_2_0 sincos takes 8", VsVersion(2, 0), {},
         {Op(kSinCos, 4), Dst(R, 1, 0x3), Src(R, 0, 0xFF), Src(C, 0), Src(C, 1)}, 32},
        {"vs_2_0 rep and endrep take 5", VsVersion(2, 0), {Op(kDefI, 5), Dst(I, 0), 3, 0, 1, 0},
         {Op(kRep, 1), Src(I, 0), Op(kEndRep)}, 51},
        {"ps_2_0 arithmetic", PsVersion(2, 0), {Op(kDcl, 2), 0x80000000u, Dst(T, 0)},
         {Op(kMov, 2), Dst(R, 0), Src(T, 0)}, 64},
        {"ps_2_0 nrm takes 3", PsVersion(2, 0), {}, {Op(kNrm, 2), Dst(R, 0), Src(R, 1)}, 21},
        {"ps_2_0 dp2add takes 2", PsVersion(2, 0), {},
         {Op(kDp2Add, 4), Dst(R, 0, 0x1), Src(R, 1), Src(R, 2), Src(R, 3, 0)}, 32},
        {"ps_2_0 texture", PsVersion(2, 0), {Op(kDcl, 2), DclSampler(2), Dst(S, 0)},
         {Op(kTex, 3), Dst(R, 0), Src(R, 1), Src(S, 0)}, 32},
        {"ps_1_1 arithmetic", PsVersion(1, 1), {}, {Op(kMov), Dst(R, 0), Src(V, 0)}, 8},
        {"ps_1_1 nop takes none", PsVersion(1, 1), {Op(kNop), Op(kNop), Op(kNop), Op(kNop), Op(kNop), Op(kNop)},
         {Op(kMov), Dst(R, 0), Src(V, 0), Op(kNop)}, 8},
        {"ps_1_1 co-issued pair takes 1", PsVersion(1, 1), {},
         {Op(kMov), Dst(R, 0, 0x7), Src(V, 0), Op(kMov) | 0x40000000u, Dst(R, 0, 0x8), Src(V, 1)}, 8},
        {"ps_1_1 texture", PsVersion(1, 1), {}, {Op(kTexKill), Dst(T, 0)}, 4},
        {"ps_1_2 cmp takes 2", PsVersion(1, 2), {}, {Op(kCmp), Dst(R, 0), Src(V, 0), Src(V, 1), Src(R, 1)}, 4},
    };
    for (const SlotCase& c : cases) {
        // Both sides of the limit are tried: the first count must be taken and the second refused,
        // so a limit that is off by one in either direction shows up.
        for (int units : {c.fitting, c.fitting + 1}) {
            std::vector<Word> tokens = {c.version};
            tokens.insert(tokens.end(), c.head.begin(), c.head.end());
            for (int k = 0; k < units; ++k) tokens.insert(tokens.end(), c.unit.begin(), c.unit.end());
            tokens.push_back(kEnd);
            vxr::ShaderProgram program;
            std::string why;
            // Only the count of units differs between the two streams, so a refusal of the longer
            // one comes from the slots and not from its instructions.
            EXPECT_EQ(vxr::DecodeShader(tokens.data(), tokens.size(), program, &why), units == c.fitting)
                << c.name << ", " << units << " times: " << why;
        }
    }
}

TEST(ShaderCode, WhatIsRecorded) {
    const std::vector<Case> cases = Cases();
    vxr::ShaderProgram p;
    // Stream 0, the vs_1_1 transform. This and the size checks below are ASSERTs because the lines
    // after them index into the result.
    ASSERT_TRUE(vxr::DecodeShader(cases[0].tokens.data(), cases[0].tokens.size(), p));
    EXPECT_FALSE(p.pixel);
    EXPECT_EQ(p.major, 1);
    EXPECT_EQ(p.minor, 1);
    // Counts each word of the stream, including the version, the comment with its payload and the
    // end token, none of which become instructions.
    EXPECT_EQ(p.tokenCount, cases[0].tokens.size());
    ASSERT_EQ(p.declarations.size(), 1u);
    EXPECT_EQ(p.declarations[0].file, vxr::kFileInput);
    ASSERT_EQ(p.floatDefs.size(), 1u);
    EXPECT_EQ(p.floatDefs[0].index, 90);
    // The stream held the word 0x3F800000, so the value must be the same bits read as a float, not
    // the integer converted to one.
    EXPECT_EQ(p.floatDefs[0].value[0], 1.0f);
    EXPECT_EQ(p.floatDefs[0].value[3], 1.0f);
    // dcl and def are set aside; five instructions remain.
    ASSERT_EQ(p.code.size(), 5u);
    EXPECT_EQ(p.code[0].op, vxr::kOpM4x4);
    // Instruction 2 is the mov to oT7.xy from -v0.yxzw, which checks file, index, write mask,
    // swizzle and source modifier on one instruction.
    EXPECT_EQ(p.code[2].dst.file, vxr::kFileTexCrdOut);
    EXPECT_EQ(p.code[2].dst.index, 7);
    EXPECT_EQ(p.code[2].dst.mask, 0x3);
    EXPECT_EQ(p.code[2].src[0].swizzle, Swz(1, 0, 2, 3));
    EXPECT_EQ(p.code[2].src[0].modifier, vxr::kModNeg);
    // Instruction 4 reads c[a0.x + 4]. The register that is added goes in relative and the fixed
    // offset stays in index. The address and texture registers share one file name.
    EXPECT_EQ(p.code[4].src[0].relative, vxr::kFileAddrOrTexture);
    EXPECT_EQ(p.code[4].src[0].index, 4);

    // Flow targets: loop <-> endloop, if -> else -> endif, call -> label.
    ASSERT_TRUE(vxr::DecodeShader(cases[1].tokens.data(), cases[1].tokens.size(), p));
    // A reference into p, so it holds this program only until p is decoded into again below.
    const auto& code = p.code;
    ASSERT_EQ(code[0].op, vxr::kOpLoop);
    // Targets are positions in p.code, not word offsets. The defi and defb are set aside, so loop
    // is 0, add is 1 and endloop is 2, and the two ends point at each other.
    EXPECT_EQ(code[0].target, 2u);
    EXPECT_EQ(code[2].target, 0u);
    EXPECT_EQ(code[1].src[1].relative, vxr::kFileLoop);  // c[aL]
    ASSERT_EQ(code[4].op, vxr::kOpIf);
    // The if at 4 leads to the else at 6, and that leads on to the endif at 8.
    EXPECT_EQ(code[code[4].target].op, vxr::kOpElse);
    EXPECT_EQ(code[code[code[4].target].target].op, vxr::kOpEndIf);
    ASSERT_EQ(code[5].op, vxr::kOpCall);
    // The call at 5 comes before its label at 12, so the target can be known only after the later
    // instructions have been read.
    EXPECT_EQ(code[code[5].target].op, vxr::kOpLabel);
    ASSERT_EQ(p.intDefs.size(), 1u);
    // Integer constants are kept as the plain integer in the stream, unlike the float bits of a
    // def.
    EXPECT_EQ(p.intDefs[0].value[0], 3);
    ASSERT_EQ(p.boolDefs.size(), 1u);
    EXPECT_TRUE(p.boolDefs[0].value);

    // Stream 3, the ps_2_0 texld, goes into the same p. The two declarations expected below show
    // that decoding replaces the old contents, as the first stream had left one of its own.
    ASSERT_TRUE(vxr::DecodeShader(cases[3].tokens.data(), cases[3].tokens.size(), p));
    EXPECT_TRUE(p.pixel);
    ASSERT_EQ(p.declarations.size(), 2u);
    EXPECT_EQ(p.declarations[1].file, vxr::kFileSampler);
    // The 2 is what DclSampler was given in the stream, and it is recorded unchanged.
    EXPECT_EQ(p.declarations[1].samplerType, 2);
    EXPECT_EQ(p.code[1].controls, 1);  // projected
    EXPECT_TRUE(p.code[2].dst.saturate);
    EXPECT_EQ(p.code[2].src[0].modifier, vxr::kModAbs);
}

}  // namespace
