// Shader token streams written by hand for tests, each word composed from
// Direct3D 9's documented token layout:
//   instruction: opcode bits 0-15, controls 16-23, length 24-27 (2.0 and up), co-issue bit 30
//   parameter:   bit 31 set, register number bits 0-10, file bits 28-30 (low three) and 11-12 (high two),
//                relative bit 13, destination write mask 16-19, result modifier 20-23, shift 24-27,
//                source swizzle 16-23 (two bits a component, x first), source modifier 24-27
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace shadertest {

using Word = uint32_t;

constexpr Word kEnd = 0x0000FFFF;

// Register files (D3DSPR_*).
enum File : Word {
    R = 0,        // temporary
    V = 1,        // input
    C = 2,        // float constant
    A = 3,        // a0 (vertex) / t# (pixel)
    T = 3,        //
    RastOut = 4,  // oPos 0, oFog 1, oPts 2
    OD = 5,       // oD#
    OT = 6,       // oT#
    I = 7,        // integer constant
    OC = 8,       // oC#
    ODepth = 9,
    S = 10,   // sampler
    B = 14,   // boolean constant
    AL = 15,  // loop counter
    L = 18,   // label
};

constexpr Word FileBits(Word file) {
    return ((file & 7) << 28) | ((file & 0x18) << 8);
}

constexpr Word Op(Word opcode, Word length = 0, Word controls = 0) {
    return opcode | (controls << 16) | (length << 24);
}

constexpr Word Dst(Word file, Word n, Word mask = 0xF, Word modifier = 0, Word shift = 0) {
    return 0x80000000u | FileBits(file) | n | (mask << 16) | (modifier << 20) | ((shift & 0xF) << 24);
}

// Swizzle from four component numbers (x 0, y 1, z 2, w 3).
constexpr Word Swz(Word x, Word y, Word z, Word w) {
    return x | (y << 2) | (z << 4) | (w << 6);
}
constexpr Word kXyzw = 0xE4;

constexpr Word Src(Word file, Word n, Word swizzle = kXyzw, Word modifier = 0, bool relative = false) {
    return 0x80000000u | FileBits(file) | n | (swizzle << 16) | (modifier << 24) | (relative ? 1u << 13 : 0u);
}

constexpr Word VsVersion(Word major, Word minor) {
    return 0xFFFE0000u | (major << 8) | minor;
}
constexpr Word PsVersion(Word major, Word minor) {
    return 0xFFFF0000u | (major << 8) | minor;
}

// dcl token of a vertex input: usage bits 0-4, usage index 16-19.
constexpr Word DclUsage(Word usage, Word index = 0) {
    return 0x80000000u | usage | (index << 16);
}
// dcl token of a sampler: texture type bits 27-30 (2 2D, 3 cube, 4 volume).
constexpr Word DclSampler(Word type) {
    return 0x80000000u | (type << 27);
}

inline Word FloatWord(float f) {
    Word w;
    static_assert(sizeof w == sizeof f);
    __builtin_memcpy(&w, &f, 4);
    return w;
}

// Opcodes (D3DSIO_*) used by the tests.
enum : Word {
    kNop = 0,
    kMov = 1,
    kAdd = 2,
    kSub = 3,
    kMad = 4,
    kMul = 5,
    kRcp = 6,
    kRsq = 7,
    kDp3 = 8,
    kDp4 = 9,
    kMin = 10,
    kMax = 11,
    kSlt = 12,
    kSge = 13,
    kExp = 14,
    kLog = 15,
    kLit = 16,
    kDst = 17,
    kLrp = 18,
    kFrc = 19,
    kM4x4 = 20,
    kM4x3 = 21,
    kM3x4 = 22,
    kM3x3 = 23,
    kM3x2 = 24,
    kCall = 25,
    kCallNz = 26,
    kLoop = 27,
    kRet = 28,
    kEndLoop = 29,
    kLabel = 30,
    kDcl = 31,
    kPow = 32,
    kCrs = 33,
    kSgn = 34,
    kAbs = 35,
    kNrm = 36,
    kSinCos = 37,
    kRep = 38,
    kEndRep = 39,
    kIf = 40,
    kIfc = 41,
    kElse = 42,
    kEndIf = 43,
    kBreak = 44,
    kBreakc = 45,
    kMova = 46,
    kDefB = 47,
    kDefI = 48,
    kTexCoord = 64,
    kTexKill = 65,
    kTex = 66,
    kTexBem = 67,
    kTexBemL = 68,
    kTexReg2Ar = 69,
    kTexReg2Gb = 70,
    kTexM3x2Pad = 71,
    kTexM3x2Tex = 72,
    kTexM3x3Pad = 73,
    kTexM3x3Tex = 74,
    kTexM3x3Spec = 76,
    kTexM3x3VSpec = 77,
    kExpP = 78,
    kLogP = 79,
    kCnd = 80,
    kDef = 81,
    kTexM3x3 = 86,
    kCmp = 88,
    kDp2Add = 90,
};

// Concatenates pieces into one stream.
inline std::vector<Word> Stream(std::initializer_list<std::initializer_list<Word>> pieces) {
    std::vector<Word> out;
    for (auto piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

}  // namespace shadertest
