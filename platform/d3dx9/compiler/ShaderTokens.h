// The Direct3D 9 shader token format as documented: every value here is a
// published number of the format, gathered under our own names so that the
// assembler (text -> tokens) and the device (tokens -> execution) share one
// definition. Plain facts, no code.
//
// A program is a stream of 32-bit words:
//   version   0xFFFE0000 | major << 8 | minor (vertex), 0xFFFF.... (pixel)
//   instruction: opcode in bits 0-15, controls in 16-23, for versions >= 2.0
//     the count of parameter words that follow in 24-27; predicate 28;
//     co-issue (pixel 1.x) 30; bit 31 clear
//   parameter words (bit 31 set): register number 0-10, register type split
//     over bits 28-30 (low three bits) and 11-12 (high two bits), relative
//     addressing 13; a destination has its write mask in 16-19, result
//     modifiers in 20-23 and a signed shift in 24-27; a source has its
//     swizzle (2 bits a component) in 16-23 and its modifier in 24-27
//   comment 0x0000FFFE | words << 16, then that many words
//   end 0x0000FFFF
#pragma once

#include <cstdint>

namespace vxshader {

// Version and end words.
constexpr uint32_t kVertexVersionBase = 0xFFFE0000u;
constexpr uint32_t kPixelVersionBase = 0xFFFF0000u;
constexpr uint32_t kEndToken = 0x0000FFFFu;
constexpr uint32_t kCommentOpcode = 0xFFFEu;
constexpr uint32_t kCommentLengthShift = 16;
constexpr uint32_t kCommentLengthMask = 0x7FFF0000u;

constexpr uint32_t VertexVersion(uint32_t major, uint32_t minor) {
    return kVertexVersionBase | major << 8 | minor;
}
constexpr uint32_t PixelVersion(uint32_t major, uint32_t minor) {
    return kPixelVersionBase | major << 8 | minor;
}

// Instruction word.
constexpr uint32_t kOpcodeMask = 0x0000FFFFu;
constexpr uint32_t kControlShift = 16;
constexpr uint32_t kControlMask = 0x00FF0000u;
constexpr uint32_t kLengthShift = 24;
constexpr uint32_t kLengthMask = 0x0F000000u;
constexpr uint32_t kPredicated = 0x10000000u;
constexpr uint32_t kCoIssue = 0x40000000u;
// Controls of texld.
constexpr uint32_t kTexldProject = 0x00010000u;
constexpr uint32_t kTexldBias = 0x00020000u;

enum Opcode : uint32_t {
    OpNop = 0,
    OpMov = 1,
    OpAdd = 2,
    OpSub = 3,
    OpMad = 4,
    OpMul = 5,
    OpRcp = 6,
    OpRsq = 7,
    OpDp3 = 8,
    OpDp4 = 9,
    OpMin = 10,
    OpMax = 11,
    OpSlt = 12,
    OpSge = 13,
    OpExp = 14,
    OpLog = 15,
    OpLit = 16,
    OpDst = 17,
    OpLrp = 18,
    OpFrc = 19,
    OpM4x4 = 20,
    OpM4x3 = 21,
    OpM3x4 = 22,
    OpM3x3 = 23,
    OpM3x2 = 24,
    OpCall = 25,
    OpCallNz = 26,
    OpLoop = 27,
    OpRet = 28,
    OpEndLoop = 29,
    OpLabel = 30,
    OpDcl = 31,
    OpPow = 32,
    OpCrs = 33,
    OpSgn = 34,
    OpAbs = 35,
    OpNrm = 36,
    OpSinCos = 37,
    OpRep = 38,
    OpEndRep = 39,
    OpIf = 40,
    OpIfc = 41,
    OpElse = 42,
    OpEndIf = 43,
    OpBreak = 44,
    OpBreakc = 45,
    OpMova = 46,
    OpDefB = 47,
    OpDefI = 48,
    OpTexCoord = 64,
    OpTexKill = 65,
    OpTex = 66,  // tex in pixel 1.x, texld/texldp/texldb in 2.0
    OpTexBem = 67,
    OpTexBemL = 68,
    OpTexReg2Ar = 69,
    OpTexReg2Gb = 70,
    OpTexM3x2Pad = 71,
    OpTexM3x2Tex = 72,
    OpTexM3x3Pad = 73,
    OpTexM3x3Tex = 74,
    OpTexM3x3Spec = 76,
    OpTexM3x3VSpec = 77,
    OpExpP = 78,
    OpLogP = 79,
    OpCnd = 80,
    OpDef = 81,
    OpTexReg2Rgb = 82,
    OpTexDp3Tex = 83,
    OpTexM3x2Depth = 84,
    OpTexDp3 = 85,
    OpTexM3x3 = 86,
    OpTexDepth = 87,
    OpCmp = 88,
    OpBem = 89,
    OpDp2Add = 90,
    OpDsx = 91,
    OpDsy = 92,
    OpTexLdd = 93,
    OpSetP = 94,
    OpTexLdl = 95,
    OpBreakP = 96,
    OpPhase = 0xFFFD,
    OpComment = 0xFFFE,
    OpEnd = 0xFFFF,
};

// Parameter words.
constexpr uint32_t kParamBit = 0x80000000u;
constexpr uint32_t kRegNumMask = 0x000007FFu;
constexpr uint32_t kRegTypeShift = 28;
constexpr uint32_t kRegTypeMask = 0x70000000u;
constexpr uint32_t kRegTypeShift2 = 8;  // type bits 3-4 land in bits 11-12
constexpr uint32_t kRegTypeMask2 = 0x00001800u;
constexpr uint32_t kRelative = 0x00002000u;

enum RegisterType : uint32_t {
    RegTemp = 0,
    RegInput = 1,
    RegConst = 2,
    RegAddr = 3,     // vertex shaders: a0
    RegTexture = 3,  // pixel shaders: t#
    RegRastOut = 4,
    RegAttrOut = 5,
    RegTexCrdOut = 6,
    RegOutput = 6,
    RegConstInt = 7,
    RegColorOut = 8,
    RegDepthOut = 9,
    RegSampler = 10,
    RegConst2 = 11,
    RegConst3 = 12,
    RegConst4 = 13,
    RegConstBool = 14,
    RegLoop = 15,
    RegTempFloat16 = 16,
    RegMiscType = 17,
    RegLabel = 18,
    RegPredicate = 19,
};

// Numbers of the rasteriser outputs.
constexpr uint32_t kRastOutPosition = 0;
constexpr uint32_t kRastOutFog = 1;
constexpr uint32_t kRastOutPointSize = 2;

constexpr uint32_t RegisterTypeBits(uint32_t type) {
    return (type << kRegTypeShift & kRegTypeMask) | (type << kRegTypeShift2 & kRegTypeMask2);
}
constexpr uint32_t RegisterTypeOf(uint32_t param) {
    return (param & kRegTypeMask) >> kRegTypeShift | (param & kRegTypeMask2) >> kRegTypeShift2;
}

// Destination fields.
constexpr uint32_t kWriteMaskShift = 16;
constexpr uint32_t kWriteMaskMask = 0x000F0000u;
constexpr uint32_t kWriteMaskAll = 0x000F0000u;
constexpr uint32_t kResultModShift = 20;
constexpr uint32_t kResultModMask = 0x00F00000u;
constexpr uint32_t kResultSaturate = 1u << 20;
constexpr uint32_t kResultPartialPrecision = 2u << 20;
constexpr uint32_t kResultCentroid = 4u << 20;
constexpr uint32_t kDestShiftShift = 24;  // signed 4-bit: 1 = x2, 2 = x4, 15 = d2
constexpr uint32_t kDestShiftMask = 0x0F000000u;

// Source fields.
constexpr uint32_t kSwizzleShift = 16;
constexpr uint32_t kSwizzleMask = 0x00FF0000u;
constexpr uint32_t kSwizzleIdentity = 0xE4u;  // x, y, z, w
constexpr uint32_t kSourceModShift = 24;
constexpr uint32_t kSourceModMask = 0x0F000000u;

enum SourceModifier : uint32_t {
    SrcModNone = 0,
    SrcModNegate = 1,
    SrcModBias = 2,
    SrcModBiasNegate = 3,
    SrcModSign = 4,  // _bx2
    SrcModSignNegate = 5,
    SrcModComplement = 6,  // 1 - r
    SrcModX2 = 7,
    SrcModX2Negate = 8,
    SrcModDivideZ = 9,
    SrcModDivideW = 10,
    SrcModAbs = 11,
    SrcModAbsNegate = 12,
    SrcModNot = 13,
};

// The word after a dcl instruction: usage in bits 0-3 and usage index in
// bits 16-19 for inputs, texture type in bits 27-30 for samplers; bit 31 set.
constexpr uint32_t kDclUsageMask = 0x0000000Fu;
constexpr uint32_t kDclUsageIndexShift = 16;
constexpr uint32_t kDclUsageIndexMask = 0x000F0000u;
constexpr uint32_t kDclTextureTypeShift = 27;
constexpr uint32_t kDclTextureTypeMask = 0x78000000u;

enum DeclUsage : uint32_t {
    UsagePosition = 0,
    UsageBlendWeight = 1,
    UsageBlendIndices = 2,
    UsageNormal = 3,
    UsagePSize = 4,
    UsageTexCoord = 5,
    UsageTangent = 6,
    UsageBinormal = 7,
    UsageTessFactor = 8,
    UsagePositionT = 9,
    UsageColor = 10,
    UsageFog = 11,
    UsageDepth = 12,
    UsageSample = 13,
};

enum SamplerTextureType : uint32_t {
    TextureTypeUnknown = 0,
    TextureType2D = 2,
    TextureTypeCube = 3,
    TextureTypeVolume = 4,
};

}  // namespace vxshader
