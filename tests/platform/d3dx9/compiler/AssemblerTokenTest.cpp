// Assembly snippets and the token words the Direct3D 9 shader format gives
// them. Every expected word is worked out beside it from the documented bit
// layout:
//   instruction  opcode | controls << 16 | (2.0 only) parameter count << 24
//                | co-issue bit 30
//   parameter    bit 31 | type low bits << 28 | type high bits << 11 | number
//                destination: mask << 16 | result modifier << 20 | shift << 24
//                source: swizzle << 16 (2 bits a component, x=0..w=3; 0xE4 is
//                xyzw) | modifier << 24 | relative bit 13
//   register types: r 0, v 1, c 2, a0/t 3, oPos.. 4, oD 5, oT 6, i 7, oC 8,
//                oDepth 9, s 10, b 14, aL 15, l 18
#include <gtest/gtest.h>

#include "ShaderAsmSupport.h"

namespace {

struct TokenCase {
    const char* name;
    const char* text;
    std::vector<uint32_t> words;  // everything, version and end word included
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

const TokenCase kCases[] = {
    {"vs11_transform",
     "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n",
     {
         0xFFFE0101,  // vertex version: 0xFFFE << 16 | 1 << 8 | 1
         0x0000001F,  // dcl (31); 1.x words carry no length
         0x80000000,  // bit 31 | usage position 0 | index 0
         0x900F0000,  // v0: 1 << 28 | mask 0xF << 16
         0x00000014,  // m4x4 (20)
         0xC00F0000,  // oPos: 4 << 28 | number 0 | mask
         0x90E40000,  // v0: 1 << 28 | 0xE4 << 16
         0xA0E40000,  // c0: 2 << 28 | 0xE4 << 16
         0x0000FFFF,  // end
     }},
    {"vs11_dotted_version_outputs",
     "vs.1.1\ndcl_texcoord1 v3\nmov oT1.xy, v3\nmov oD0, -c5.w\n",
     {
         0xFFFE0101,
         0x0000001F,
         0x80010005,  // usage texcoord 5 | index 1 << 16
         0x900F0003,  // v3
         0x00000001,  // mov
         0xE0030001,  // oT1: 6 << 28 | mask x,y = 0x3 << 16 | 1
         0x90E40003,  // v3
         0x00000001,
         0xD00F0000,  // oD0: 5 << 28 | mask
         0xA1FF0005,  // c5: 2 << 28 | negate 1 << 24 | wwww 0xFF << 16 | 5
         0x0000FFFF,
     }},
    {"vs11_register_files",
     "vs_1_1\nmov oFog, r11.x\nmov oPts, v15.y\nmov oD1, c255\nmov oT7, r0\n",
     {
         0xFFFE0101,
         0x00000001,
         0xC00F0001,  // oFog: 4 << 28 | number 1
         0x8000000B,  // r11.x: xxxx = 0x00 | 11
         0x00000001,
         0xC00F0002,  // oPts: 4 << 28 | number 2
         0x9055000F,  // v15.y: yyyy = 0x55 << 16 | 15
         0x00000001,
         0xD00F0001,  // oD1
         0xA0E400FF,  // c255
         0x00000001,
         0xE00F0007,  // oT7
         0x80E40000,  // r0
         0x0000FFFF,
     }},
    {"vs11_relative_address",
     "vs_1_1\nmov a0.x, r2.x\nmov r1, c[a0.x + 10]\nmov r1, c[3 + a0.x]\n",
     {
         0xFFFE0101,
         0x00000001,
         0xB0010000,  // a0.x: 3 << 28 | mask x = 0x1 << 16
         0x80000002,  // r2.x
         0x00000001,
         0x800F0001,  // r1
         0xA0E4200A,  // c10 | relative 1 << 13; no address word in 1.x
         0x00000001,
         0x800F0001,
         0xA0E42003,  // c3 | relative
         0x0000FFFF,
     }},
    // Brackets without an address register only add to the number: no
    // relative bit, no address word.
    {"constant_offsets_in_brackets",
     "vs_1_1\nmov r0, c0[1+2+3+4]\nmov r0, c[ 2 + 10 + 12 ]\nmov r0, c4[ 2 ]\nmov r0, c9[3 - 1]\n",
     {
         0xFFFE0101,
         0x00000001, 0x800F0000, 0xA0E4000A,  // c10
         0x00000001, 0x800F0000, 0xA0E40018,  // c24
         0x00000001, 0x800F0000, 0xA0E40006,  // c6
         0x00000001, 0x800F0000, 0xA0E4000B,  // c11
         0x0000FFFF,
     }},
    {"vs20_constant_offset_has_no_address_word",
     "vs_2_0\nmov r0, c0[1+2+3+4]\n",
     {0xFFFE0200, 0x02000001, 0x800F0000, 0xA0E4000A, 0x0000FFFF}},
    {"vs11_macros_and_scalar_ops",
     "vs_1_1\nm3x3 r0.xyz, v3, c4\nm4x3 r1.xyz, v0, c8\nm3x4 r2, v0, c12\nm3x2 r3.xy, v0, c16\n"
     "expp r4, v0.x\nlogp r4.y, v0.w\nlit oD1, r2\ndst r5, r1, r2\nsge r6, r0, c0\nslt r6, r0, c0\nfrc r7.xy, "
     "r1\n",
     {
         0xFFFE0101, 0x00000017, 0x80070000, 0x90E40003, 0xA0E40004,  // m3x3 (23): r0 mask xyz 0x7
         0x00000015, 0x80070001, 0x90E40000, 0xA0E40008,              // m4x3 (21)
         0x00000016, 0x800F0002, 0x90E40000, 0xA0E4000C,              // m3x4 (22)
         0x00000018, 0x80030003, 0x90E40000, 0xA0E40010,              // m3x2 (24): mask xy
         0x0000004E, 0x800F0004, 0x90000000,                          // expp (78), v0.x
         0x0000004F, 0x80020004, 0x90FF0000,                          // logp (79), mask y 0x2, v0.w
         0x00000010, 0xD00F0001, 0x80E40002,                          // lit (16)
         0x00000011, 0x800F0005, 0x80E40001, 0x80E40002,              // dst (17)
         0x0000000D, 0x800F0006, 0x80E40000, 0xA0E40000,              // sge (13)
         0x0000000C, 0x800F0006, 0x80E40000, 0xA0E40000,              // slt (12)
         0x00000013, 0x80030007, 0x80E40001,                          // frc (19)
         0x0000FFFF,
     }},
    {"vs20_relative_with_address_word",
     "vs_2_0\ndcl_position v0\nmova a0.x, v0.x\nmov r0, c[a0.x + 3]\nmov r1, c[a0.w]\nmov oPos, r0\n",
     {
         0xFFFE0200, 0x0200001F, 0x80000000, 0x900F0000,  // dcl, 2 parameters << 24
         0x0200002E,                                      // mova (46), 2 parameters
         0xB0010000,                                      // a0.x
         0x90000000,                                      // v0.x
         0x03000001,                                      // mov, 3 parameters (address word counts)
         0x800F0000,
         0xA0E42003,  // c3 | relative
         0xB0000000,  // a0 word: 3 << 28, component x (swizzle 0)
         0x03000001, 0x800F0001, 0xA0E42000,
         0xB0FF0000,  // a0 word, component w: 0xFF << 16
         0x02000001, 0xC00F0000, 0x80E40000, 0x0000FFFF,
     }},
    {"vs20_flow_and_constants",
     "vs_2_0\ndefi i0, 3, 0, 1, 0\ndefb b0, true\ndef c4, 1.0, 0.5, -2, 0\nloop aL, i0\n"
     "add r0, r0, c[aL + 4]\nendloop\nif b0\ncall l0\nendif\nret\nlabel l0\nrep i0\nendrep\ncallnz l0, b15\n"
     "else\nret\n",
     {
         0xFFFE0200, 0x05000030, 0xF00F0000, 3,          0, 1, 0,  // defi (48), i0: 7 << 28; four integers
         0x0200002F, 0xE00F0800, 1,                                // defb (47), b0: 14 = 6 << 28 | 1 << 11; true = 1
         0x05000051, 0xA00F0004,                                   // def (81), c4
         0x3F800000, 0x3F000000, 0xC0000000, 0x00000000,           // 1.0, 0.5, -2.0, 0.0 as IEEE words
         0x0200001B, 0xF0E40800, 0xF0E40000,                       // loop (27), aL: 15 = 7 << 28 | 1 << 11, i0
         0x04000002, 0x800F0000, 0x80E40000,                       // add with 4 parameters
         0xA0E42004, 0xF0E40800,                                   // c4 | relative, aL word with swizzle xyzw
         0x0000001D,                                               // endloop (29)
         0x01000028, 0xE0E40800,                                   // if (40) b0
         0x01000019, 0xA0E41000,                                   // call (25) l0: 18 = 2 << 28 | 2 << 11
         0x0000002B,                                               // endif (43)
         0x0000001C,                                               // ret (28)
         0x0100001E, 0xA0E41000,                                   // label (30) l0
         0x01000026, 0xF0E40000,                                   // rep (38) i0
         0x00000027,                                               // endrep (39)
         0x0200001A, 0xA0E41000, 0xE0E4080F,                       // callnz (26) l0, b15
         0x0000002A,                                               // else (42)
         0x0000001C, 0x0000FFFF,
     }},
    {"vs20_new_arithmetic",
     "vs_2_0\nsincos r0.xy, r1.x, c0, c1\npow r2, r1.x, r1.y\ncrs r3.xyz, r1, r2\nsgn r4, r1, r5, r6\nabs r5, "
     "-r1\nnrm r6, r1\nlrp r7, r1, r2, r3\n",
     {
         0xFFFE0200, 0x04000025, 0x80030000, 0x80000001, 0xA0E40000, 0xA0E40001,  // sincos (37)
         0x03000020, 0x800F0002, 0x80000001, 0x80550001,                          // pow (32): .x, .y
         0x03000021, 0x80070003, 0x80E40001, 0x80E40002,                          // crs (33)
         0x04000022, 0x800F0004, 0x80E40001, 0x80E40005, 0x80E40006,              // sgn (34)
         0x02000023, 0x800F0005, 0x81E40001,                                      // abs (35), negated source
         0x02000024, 0x800F0006, 0x80E40001,                                      // nrm (36)
         0x04000012, 0x800F0007, 0x80E40001, 0x80E40002, 0x80E40003,              // lrp (18)
         0x0000FFFF,
     }},
    {"ps11_modifiers",
     "ps_1_1\ndef c0, 0.5, 0.5, 0.5, 1\ntex t0\ntexcoord t1\nmul_x2 r0, t0, v0\n"
     "+add_sat r0.a, 1 - t0, c0_bias\nmad_d2 r1, -t0_bx2, v1.a, -c0\nadd_x4 r0, -t0_bias, t1_bx2\n",
     {
         0xFFFF0101,  // pixel version: 0xFFFF << 16 | 1 << 8 | 1
         0x00000051, 0xA00F0000, 0x3F000000, 0x3F000000, 0x3F000000, 0x3F800000,  // def
         0x00000042, 0xB00F0000,                                                  // tex (66) t0: 3 << 28
         0x00000040, 0xB00F0001,                                                  // texcoord (64) t1
         0x00000005, 0x810F0000,                                                  // mul, r0 with shift x2 = 1 << 24
         0xB0E40000, 0x90E40000,
         0x40000002,              // add | co-issue 1 << 30
         0x80180000,              // r0.a: mask w 0x8 << 16 | saturate 1 << 20
         0xB6E40000,              // 1 - t0: complement 6 << 24
         0xA2E40000,              // c0_bias: 2 << 24
         0x00000004, 0x8F0F0001,  // mad, r1 with shift d2 = 15 << 24
         0xB5E40000,              // -t0_bx2: 5 << 24
         0x90FF0001,              // v1.a: 0xFF << 16
         0xA1E40000,              // -c0: 1 << 24
         0x00000002, 0x820F0000,  // add, shift x4 = 2 << 24
         0xB3E40000,              // -t0_bias: 3 << 24
         0xB4E40001,              // t1_bx2: 4 << 24
         0x0000FFFF,
     }},
    {"ps11_texture_address_ops",
     "ps_1_1\ntex t0\ntexbem t1, t0\ntexbeml t2, t1\ntexreg2ar t3, t0\ntexkill t3\ncnd r0, r0.a, t3, v0\n"
     "lrp r1, v0, r0, t2\n",
     {
         0xFFFF0101, 0x00000042, 0xB00F0000, 0x00000043, 0xB00F0001, 0xB0E40000,  // texbem (67)
         0x00000044, 0xB00F0002, 0xB0E40001,                                      // texbeml (68)
         0x00000045, 0xB00F0003, 0xB0E40000,                                      // texreg2ar (69)
         0x00000041, 0xB00F0003,                                                  // texkill (65): one destination word
         0x00000050, 0x800F0000, 0x80FF0000, 0xB0E40003, 0x90E40000,              // cnd (80)
         0x00000012, 0x800F0001, 0x90E40000, 0x80E40000, 0xB0E40002,              // lrp (18)
         0x0000FFFF,
     }},
    {"ps13_matrix_ops",
     "ps_1_3\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\ntexm3x3vspec t3, t0_bx2\n"
     "cmp r0, r0, t3, v0\ndp4 r1, t3, c7\ntexreg2gb t1, t0\n",
     {
         0xFFFF0103, 0x00000042, 0xB00F0000, 0x00000049, 0xB00F0001, 0xB4E40000,  // texm3x3pad (73), t0_bx2: 4 << 24
         0x00000049, 0xB00F0002, 0xB4E40000, 0x0000004D, 0xB00F0003, 0xB4E40000,  // texm3x3vspec (77)
         0x00000058, 0x800F0000, 0x80E40000, 0xB0E40003, 0x90E40000,              // cmp (88)
         0x00000009, 0x800F0001, 0xB0E40003, 0xA0E40007,                          // dp4 (9), c7
         0x00000046, 0xB00F0001, 0xB0E40000,                                      // texreg2gb (70)
         0x0000FFFF,
     }},
    {"ps12_version_and_ops",
     "ps.1.2\ntex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\ntexdp3tex t3, t0\n",
     {
         0xFFFF0102,
         0x00000042,
         0xB00F0000,
         0x00000047,
         0xB00F0001,
         0xB0E40000,  // texm3x2pad (71)
         0x00000048,
         0xB00F0002,
         0xB0E40000,  // texm3x2tex (72)
         0x00000053,
         0xB00F0003,
         0xB0E40000,  // texdp3tex (83)
         0x0000FFFF,
     }},
    {"ps20_samplers_and_texld",
     "ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ndcl_cube s1\ndcl_volume s15\ntexld r0, t0, s0\n"
     "texldp r1, t0, s1\ntexldb_pp r2, t0, s0\nmad_sat oC0, r0, v0, -r1.x\ntexkill t0\nmov oDepth, r0.z\n"
     "mov oC3, c31\n",
     {
         0xFFFF0200, 0x0200001F, 0x80000000, 0xB0030000,  // dcl t0.xy: usage word 0, t0 mask xy
         0x0200001F, 0x80000000, 0x900F0000,              // dcl v0
         0x0200001F, 0x90000000, 0xA00F0800,              // dcl_2d: 2 << 27; s0: 10 = 2 << 28 | 1 << 11
         0x0200001F, 0x98000000, 0xA00F0801,              // dcl_cube: 3 << 27
         0x0200001F, 0xA0000000, 0xA00F080F,              // dcl_volume: 4 << 27; s15
         0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800,  // texld (66), 3 parameters
         0x03010042, 0x800F0001, 0xB0E40000, 0xA0E40801,  // texldp: project control 1 << 16
         0x03020042, 0x802F0002, 0xB0E40000, 0xA0E40800,  // texldb: bias 2 << 16; _pp 2 << 20
         0x04000004, 0x801F0800,                          // mad; oC0: 8 = 1 << 11, saturate 1 << 20
         0x80E40000, 0x90E40000, 0x81000001,              // r0, v0, -r1.x
         0x01000041, 0xB00F0000,                          // texkill, 1 parameter
         0x02000001, 0x900F0800, 0x80AA0000,              // oDepth: 9 = 1 << 28 | 1 << 11; r0.z: 0xAA
         0x02000001, 0x800F0803, 0xA0E4001F,              // oC3, c31
         0x0000FFFF,
     }},
    {"ps20_arithmetic",
     "ps_2_0\ndp2add r0, r1, r2, c0.x\nrcp r1.w, r0.x\nrsq r2, r0.y\nexp r3, r0.z\nlog r4, r0.w\nmin r5, r1, "
     "r2\nmax r6, r1, r2\nm4x4 r7, r1, c0\n",
     {
         0xFFFF0200, 0x0400005A, 0x800F0000, 0x80E40001, 0x80E40002, 0xA0000000,  // dp2add (90), c0.x
         0x02000006, 0x80080001, 0x80000000,                                      // rcp (6), mask w
         0x02000007, 0x800F0002, 0x80550000,                                      // rsq (7)
         0x0200000E, 0x800F0003, 0x80AA0000,                                      // exp (14)
         0x0200000F, 0x800F0004, 0x80FF0000,                                      // log (15)
         0x0300000A, 0x800F0005, 0x80E40001, 0x80E40002,                          // min (10)
         0x0300000B, 0x800F0006, 0x80E40001, 0x80E40002,                          // max (11)
         0x03000014, 0x800F0007, 0x80E40001, 0xA0E40000,                          // m4x4 (20)
         0x0000FFFF,
     }},
    {"swizzles_and_case",
     "VS_1_1 ; a comment\n// another\nMOV R0, V0.XY // short swizzle repeats its last letter\n"
     "mov r0.xw, v0.wzyx\nmov r0, v0.rgba\nnop\n",
     {
         0xFFFE0101,
         0x00000001,
         0x800F0000,
         0x90540000,  // .xy = x,y,y,y: 0 | 1 << 2 | 1 << 4 | 1 << 6 = 0x54
         0x00000001,
         0x80090000,  // mask x|w = 0x9
         0x901B0000,  // .wzyx: 3 | 2 << 2 | 1 << 4 | 0 << 6 = 0x1B
         0x00000001,
         0x800F0000,
         0x90E40000,  // .rgba is the identity
         0x00000000,  // nop
         0x0000FFFF,
     }},
};

class AssemblerTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(AssemblerTokens, GivesTheDocumentedWords) {
    const TokenCase& c = GetParam();
    const AsmResult r = AssembleText(c.text);
    ASSERT_EQ(r.hr, D3D_OK) << r.errors;
    EXPECT_TRUE(r.errors.empty());
    ASSERT_EQ(r.words.size(), c.words.size());
    for (size_t i = 0; i < c.words.size(); ++i)
        EXPECT_EQ(r.words[i], c.words[i])
            << "word " << i << std::hex << ": 0x" << r.words[i] << " expected 0x" << c.words[i];
}

INSTANTIATE_TEST_SUITE_P(Snippets, AssemblerTokens, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
