// Shader programs in the form the device keeps and the rasterizer runs: a
// Direct3D 9 token stream is decoded once, when the program is created, into
// fixed-size instruction records with every operand resolved, and checked on
// the way (known opcodes and register files for its version, operand counts,
// register numbers in range, matched flow control, call targets defined).
// Nothing is parsed again per vertex or pixel.
//
// The token layout is Direct3D 9's documented one: a version token
// (0xFFFE.... vertex, 0xFFFF.... pixel, major.minor in the low word), then
// instruction tokens (opcode in bits 0-15, controls in 16-23, length in 24-27
// from version 2.0, co-issue bit 30) each followed by parameter tokens with
// bit 31 set, comment blocks (opcode 0xFFFE, length in bits 16-30) and the
// end token 0x0000FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxr {

// Register files: Direct3D 9's D3DSPR_* numbers. File 3 is the address
// register a0 in vertex programs and a texture register t# in pixel programs.
enum ShaderFile : uint8_t {
    kFileTemp = 0,
    kFileInput = 1,
    kFileConst = 2,
    kFileAddrOrTexture = 3,
    kFileRastOut = 4,    // oPos 0, oFog 1, oPts 2
    kFileAttrOut = 5,    // oD0, oD1
    kFileTexCrdOut = 6,  // oT0..oT7
    kFileConstInt = 7,
    kFileColorOut = 8,
    kFileDepthOut = 9,
    kFileSampler = 10,
    kFileConstBool = 14,
    kFileLoop = 15,
    kFileLabel = 18,
};

// Opcodes: Direct3D 9's D3DSIO_* numbers.
enum ShaderOp : uint16_t {
    kOpNop = 0,
    kOpMov,
    kOpAdd,
    kOpSub,
    kOpMad,
    kOpMul,
    kOpRcp,
    kOpRsq,
    kOpDp3,
    kOpDp4,
    kOpMin,
    kOpMax,
    kOpSlt,
    kOpSge,
    kOpExp,
    kOpLog,
    kOpLit,
    kOpDst,
    kOpLrp,
    kOpFrc,
    kOpM4x4,
    kOpM4x3,
    kOpM3x4,
    kOpM3x3,
    kOpM3x2,
    kOpCall,
    kOpCallNz,
    kOpLoop,
    kOpRet,
    kOpEndLoop,
    kOpLabel,
    kOpDcl,
    kOpPow,
    kOpCrs,
    kOpSgn,
    kOpAbs,
    kOpNrm,
    kOpSinCos,
    kOpRep,
    kOpEndRep,
    kOpIf,
    kOpIfc,
    kOpElse,
    kOpEndIf,
    kOpBreak,
    kOpBreakc,
    kOpMova,
    kOpDefB,
    kOpDefI,
    kOpTexCoord = 64,
    kOpTexKill,
    kOpTex,
    kOpTexBem,
    kOpTexBemL,
    kOpTexReg2Ar,
    kOpTexReg2Gb,
    kOpTexM3x2Pad,
    kOpTexM3x2Tex,
    kOpTexM3x3Pad,
    kOpTexM3x3Tex,
    kOpTexM3x3Spec = 76,
    kOpTexM3x3VSpec,
    kOpExpP,
    kOpLogP,
    kOpCnd,
    kOpDef,
    kOpTexReg2Rgb,
    kOpTexDp3Tex,
    kOpTexM3x2Depth,
    kOpTexDp3,
    kOpTexM3x3,
    kOpTexDepth,
    kOpCmp,
    kOpBem,
    kOpDp2Add,
};

// Source modifiers: D3DSPSM_* numbers (bits 24-27 of a source token).
enum ShaderSourceMod : uint8_t {
    kModNone = 0,
    kModNeg,
    kModBias,
    kModBiasNeg,
    kModSign,
    kModSignNeg,
    kModComp,
    kModX2,
    kModX2Neg,
    kModDz,
    kModDw,
    kModAbs,
    kModAbsNeg,
    kModNot,
};

struct ShaderSource {
    uint8_t file = 0;
    uint8_t modifier = kModNone;
    uint8_t swizzle = 0xE4;  // two bits per component, x in the low bits
    uint8_t relative = 0;    // 0 none, else the file of the index register (a0 or aL)
    uint8_t relComponent = 0;
    uint16_t index = 0;
};

struct ShaderDest {
    uint8_t file = 0;
    uint8_t mask = 0xF;  // x 1, y 2, z 4, w 8
    bool saturate = false;
    int8_t shift = 0;  // result scaled by 2^shift
    uint16_t index = 0;
};

struct ShaderInstruction {
    uint16_t op = kOpNop;
    uint8_t controls = 0;  // comparison of ifc/breakc; texld 1 projected, 2 biased
    uint8_t sourceCount = 0;
    bool hasDest = false;
    bool coissue = false;
    ShaderDest dst;
    ShaderSource src[4];
    // Flow control: if/ifc -> its else or endif, else -> its endif, loop/rep
    // -> its end, end of loop -> its start, break -> the loop's end, call ->
    // the label's instruction.
    uint32_t target = 0;
};

// A dcl: an input, output, texture coordinate or sampler the program names.
struct ShaderDeclaration {
    uint8_t file = 0;
    uint16_t index = 0;
    uint8_t usage = 0;  // D3DDECLUSAGE_* for vertex inputs
    uint8_t usageIndex = 0;
    uint8_t samplerType = 0;  // D3DSTT_* >> 27 for samplers: 2 2D, 3 cube, 4 volume
    uint8_t mask = 0xF;
};

struct ShaderFloatDef {
    uint16_t index;
    float value[4];
};
struct ShaderIntDef {
    uint16_t index;
    int32_t value[4];
};
struct ShaderBoolDef {
    uint16_t index;
    bool value;
};

struct ShaderProgram {
    bool pixel = false;
    uint8_t major = 0, minor = 0;
    uint32_t version = 0;                 // the version token
    std::vector<ShaderInstruction> code;  // dcl, def and comments left out
    std::vector<ShaderDeclaration> declarations;
    std::vector<ShaderFloatDef> floatDefs;
    std::vector<ShaderIntDef> intDefs;
    std::vector<ShaderBoolDef> boolDefs;
    size_t tokenCount = 0;  // the whole stream, end token included
};

// Decodes and checks the token stream at tokens, reading no more than
// maxTokens words. The versions decoded are vs_1_1, vs_2_0, ps_1_1 to
// ps_1_3 and ps_2_0. On failure returns false and says why in error (when
// given), naming the instruction's token offset.
bool DecodeShader(const uint32_t* tokens, size_t maxTokens, ShaderProgram& out, std::string* error = nullptr);

// Instruction slots a decoded program takes, as Direct3D 9 counts them for
// its version (vertex programs: all arithmetic). DecodeShader refuses a
// program over its version's slots.
struct ShaderSlots {
    int arithmetic = 0;
    int texture = 0;
};
ShaderSlots CountSlots(const ShaderProgram& program);

// Version token of a vertex or pixel program of major.minor.
constexpr uint32_t VertexShaderVersion(uint32_t major, uint32_t minor) {
    return 0xFFFE0000u | (major << 8) | minor;
}
constexpr uint32_t PixelShaderVersion(uint32_t major, uint32_t minor) {
    return 0xFFFF0000u | (major << 8) | minor;
}

}  // namespace vxr
