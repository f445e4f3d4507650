// Index
//   Tables        which opcodes and register files each version has
//   Operands      destination and source tokens
//   Structure     flow control, texture-op pairing
//   DecodeShader  the walk over the stream
#include "ShaderCode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vxr {

namespace {

// ---- Tables --------------------------------------------------------------------------------------------

enum VersionBit : uint8_t { kVs11 = 1, kVs20 = 2, kPs11 = 4, kPs12 = 8, kPs13 = 16, kPs20 = 32 };
// A version has exactly one bit, so masking an opcode's `versions` with it tells whether that
// version has the opcode. These groups only shorten the table.
constexpr uint8_t kVs = kVs11 | kVs20;
constexpr uint8_t kPs1 = kPs11 | kPs12 | kPs13;
constexpr uint8_t kPs12Up = kPs12 | kPs13;

// What the walk must know to read one opcode's operands. `dest` says that the first parameter is
// read by Dest, which for texkill does not mean that it is written.
struct OpInfo {
    uint16_t op;
    bool dest;
    // The usual count; Instruction changes it for the texld and sincos forms that differ.
    uint8_t sources;
    uint8_t versions;
};

// Operand counts of ps_2_0's texld (66) differ from ps_1_x's tex; the
// walk adjusts. sincos takes two extra constant sources in version 2.0.
constexpr OpInfo kOps[] = {
    {kOpNop, false, 0, kVs | kPs1 | kPs20},
    {kOpMov, true, 1, kVs | kPs1 | kPs20},
    {kOpAdd, true, 2, kVs | kPs1 | kPs20},
    {kOpSub, true, 2, kVs | kPs1 | kPs20},
    {kOpMad, true, 3, kVs | kPs1 | kPs20},
    {kOpMul, true, 2, kVs | kPs1 | kPs20},
    {kOpRcp, true, 1, kVs | kPs20},
    {kOpRsq, true, 1, kVs | kPs20},
    {kOpDp3, true, 2, kVs | kPs1 | kPs20},
    {kOpDp4, true, 2, kVs | kPs12Up | kPs20},
    {kOpMin, true, 2, kVs | kPs20},
    {kOpMax, true, 2, kVs | kPs20},
    {kOpSlt, true, 2, kVs},
    {kOpSge, true, 2, kVs},
    {kOpExp, true, 1, kVs | kPs20},
    {kOpLog, true, 1, kVs | kPs20},
    {kOpLit, true, 1, kVs},
    {kOpDst, true, 2, kVs},
    {kOpLrp, true, 3, kVs20 | kPs1 | kPs20},
    {kOpFrc, true, 1, kVs | kPs20},
    {kOpM4x4, true, 2, kVs | kPs20},
    {kOpM4x3, true, 2, kVs | kPs20},
    {kOpM3x4, true, 2, kVs | kPs20},
    {kOpM3x3, true, 2, kVs | kPs20},
    {kOpM3x2, true, 2, kVs | kPs20},
    {kOpCall, false, 1, kVs20},
    {kOpCallNz, false, 2, kVs20},
    {kOpLoop, false, 2, kVs20},
    {kOpRet, false, 0, kVs20},
    {kOpEndLoop, false, 0, kVs20},
    {kOpLabel, false, 1, kVs20},
    {kOpPow, true, 2, kVs20 | kPs20},
    {kOpCrs, true, 2, kVs20 | kPs20},
    {kOpSgn, true, 3, kVs20},
    {kOpAbs, true, 1, kVs20 | kPs20},
    {kOpNrm, true, 1, kVs20 | kPs20},
    {kOpSinCos, true, 3, kVs20 | kPs20},
    {kOpRep, false, 1, kVs20},
    {kOpEndRep, false, 0, kVs20},
    {kOpIf, false, 1, kVs20},
    {kOpElse, false, 0, kVs20},
    {kOpEndIf, false, 0, kVs20},
    {kOpMova, true, 1, kVs20},
    {kOpTexCoord, true, 0, kPs1},
    {kOpTexKill, true, 0, kPs1 | kPs20},
    {kOpTex, true, 0, kPs1 | kPs20},
    {kOpTexBem, true, 1, kPs1},
    {kOpTexBemL, true, 1, kPs1},
    {kOpTexReg2Ar, true, 1, kPs1},
    {kOpTexReg2Gb, true, 1, kPs1},
    {kOpTexM3x2Pad, true, 1, kPs1},
    {kOpTexM3x2Tex, true, 1, kPs1},
    {kOpTexM3x3Pad, true, 1, kPs1},
    {kOpTexM3x3Tex, true, 1, kPs1},
    {kOpTexM3x3Spec, true, 2, kPs1},
    {kOpTexM3x3VSpec, true, 1, kPs1},
    {kOpExpP, true, 1, kVs},
    {kOpLogP, true, 1, kVs},
    {kOpCnd, true, 3, kPs1},
    {kOpTexReg2Rgb, true, 1, kPs12Up},
    {kOpTexDp3Tex, true, 1, kPs12Up},
    {kOpTexM3x2Depth, true, 1, kPs13},
    {kOpTexDp3, true, 1, kPs12Up},
    {kOpTexM3x3, true, 1, kPs12Up},
    {kOpCmp, true, 3, kPs12Up | kPs20},
    {kOpDp2Add, true, 3, kPs20},
};

// A hit says only that the opcode is known; Run still tests `versions`. The dcl and def opcodes
// have no row, because Run handles them before it looks here.
const OpInfo* FindOp(uint32_t op) {
    for (const OpInfo& o : kOps)
        if (o.op == op) return &o;
    return nullptr;
}

// One register file as a version sees it. A file without an entry in a version's table does not
// exist there, and valid numbers run from 0 to count - 1.
struct FileLimit {
    uint8_t file;
    uint16_t count;
    bool source;
    bool dest;
};

// Register files and their sizes per version. Integer, boolean, loop and
// label registers only appear in the flow-control instructions.
constexpr FileLimit kVs11Files[] = {
    {kFileTemp, 12, true, true},          {kFileInput, 16, true, false},  {kFileConst, 256, true, false},
    {kFileAddrOrTexture, 1, false, true}, {kFileRastOut, 3, false, true}, {kFileAttrOut, 2, false, true},
    {kFileTexCrdOut, 8, false, true},
};
// The first seven entries repeat vs_1_1. The label count of 16 also bounds the label arrays in
// CheckFlow, so the two must change together.
constexpr FileLimit kVs20Files[] = {
    {kFileTemp, 12, true, true},          {kFileInput, 16, true, false},    {kFileConst, 256, true, false},
    {kFileAddrOrTexture, 1, false, true}, {kFileRastOut, 3, false, true},   {kFileAttrOut, 2, false, true},
    {kFileTexCrdOut, 8, false, true},     {kFileConstInt, 16, true, false}, {kFileConstBool, 16, true, false},
    {kFileLoop, 1, true, false},          {kFileLabel, 16, true, false},
};
// The file number that means a0 in the vertex tables means t# in the pixel tables. Version 1.x may
// write t#, while the 2.0 table below makes it read-only.
constexpr FileLimit kPs1Files[] = {
    {kFileTemp, 2, true, true},
    {kFileInput, 2, true, false},
    {kFileConst, 8, true, false},
    {kFileAddrOrTexture, 4, true, true},
};
constexpr FileLimit kPs20Files[] = {
    {kFileTemp, 12, true, true},          {kFileInput, 2, true, false},    {kFileConst, 32, true, false},
    {kFileAddrOrTexture, 8, true, false}, {kFileSampler, 16, true, false}, {kFileColorOut, 4, false, true},
    {kFileDepthOut, 1, false, true},
};

// The version being decoded, as its single VersionBit and the register files it offers.
struct Version {
    uint8_t bit;
    const FileLimit* files;
    size_t fileCount;
};

// The array length is deduced, so a table and its count cannot drift apart when entries are added.
template <size_t N>
Version MakeVersion(uint8_t bit, const FileLimit (&files)[N]) {
    return {bit, files, N};
}

// Matches the whole version token, so models not listed, such as ps_1_4 or 3.0, are refused. On
// false `v` is left as it was.
bool VersionOf(uint32_t token, Version& v) {
    switch (token) {
        case VertexShaderVersion(1, 1): v = MakeVersion(kVs11, kVs11Files); return true;
        case VertexShaderVersion(2, 0): v = MakeVersion(kVs20, kVs20Files); return true;
        case PixelShaderVersion(1, 1): v = MakeVersion(kPs11, kPs1Files); return true;
        case PixelShaderVersion(1, 2): v = MakeVersion(kPs12, kPs1Files); return true;
        case PixelShaderVersion(1, 3): v = MakeVersion(kPs13, kPs1Files); return true;
        case PixelShaderVersion(2, 0): v = MakeVersion(kPs20, kPs20Files); return true;
        default: return false;
    }
}

const FileLimit* FindFile(const Version& v, uint8_t file) {
    for (size_t i = 0; i < v.fileCount; ++i)
        if (v.files[i].file == file) return &v.files[i];
    return nullptr;
}

// ---- Operands ------------------------------------------------------------------------------------------

constexpr uint32_t kParamBit = 0x80000000u;
// Compared with a whole token, whereas kCommentOp is compared with the low 16 bits only, as a
// comment carries its length above them.
constexpr uint32_t kEndToken = 0x0000FFFFu;
constexpr uint32_t kCommentOp = 0xFFFEu;
constexpr uint32_t kRelativeBit = 1u << 13;

// The five-bit file number is split in the token: bits 28 to 30 hold its low three bits, bits 11
// and 12 its high two. For 0xA0000800 the first part gives 2 and the second 8, so the file is 10.
uint8_t FileOf(uint32_t t) {
    return uint8_t(((t >> 28) & 7) | ((t >> 8) & 0x18));
}

// One decode of one token stream. Run sets end_ for each instruction, the operand readers advance
// pos_ up to it, and the first failure ends the walk. The tokens, the program and the error string
// are borrowed and must outlive the object.
class Decoder {
public:
    Decoder(const uint32_t* tokens, size_t max, ShaderProgram& out, std::string* error)
        : t_(tokens), max_(max), out_(out), error_(error) {}
    bool Run();

private:
    // Returns false so that a check can report and leave in one statement. The caller may pass no
    // error string, in which case the text is not built.
    bool Fail(const char* what) {
        if (error_) {
            char text[160];
            std::snprintf(text, sizeof text, "shader token %zu: %s", at_, what);
            *error_ = text;
        }
        return false;
    }
    // Stops at end_ rather than max_, so an instruction with too few operands fails instead of
    // reading into the next one. `token` is unchanged on false.
    bool Next(uint32_t& token) {
        if (pos_ >= end_) return false;
        token = t_[pos_++];
        return true;
    }
    bool Dest(ShaderDest& d);
    bool Source(ShaderSource& s);
    bool Declaration();
    bool Definition(uint32_t op);
    bool Instruction(uint32_t token, const OpInfo& info);
    bool CheckFlow();
    bool CheckSlots();

    const uint32_t* t_;
    // Tokens the caller allows to be read; Run compares lengths with it before moving pos_ or end_
    // forward.
    size_t max_;
    ShaderProgram& out_;
    std::string* error_;
    Version v_{};
    size_t pos_ = 0;         // next token
    size_t end_ = 0;         // end of the current instruction's parameters
    size_t at_ = 0;          // the current instruction's first token
    bool readDest_ = false;  // the destination operand is read (texkill)
};

// Splits the destination token into its fields first and then checks them against the version. A
// failure may leave `d` partly filled, which does no harm because the whole decode then ends.
bool Decoder::Dest(ShaderDest& d) {
    uint32_t t;
    if (!Next(t) || !(t & kParamBit)) return Fail("missing destination");
    d.file = FileOf(t);
    d.index = uint16_t(t & 0x7FF);
    d.mask = uint8_t((t >> 16) & 0xF);
    // Bit 0 is saturate. Bit 1, partial precision, is accepted below but not stored; the two
    // higher bits are refused.
    const uint32_t modifiers = (t >> 20) & 0xF;
    d.saturate = modifiers & 1;
    const int shift = int((t >> 24) & 0xF);
    // The shift is a four-bit two's complement number: 1 doubles the result, while 15 becomes 15 -
    // 16 = -1 and halves it.
    d.shift = int8_t(shift >= 8 ? shift - 16 : shift);
    if (t & kRelativeBit) return Fail("relative destination");
    if (modifiers & ~3u) return Fail("unknown result modifier");
    if (d.mask == 0) return Fail("empty write mask");
    const FileLimit* f = FindFile(v_, d.file);
    // texkill's operand sits in the destination slot but is only read.
    const bool readOnly = readDest_ && f && f->source;
    // In ps_2_0 texkill may name t#, which the table marks as not writable, so readDest_ lets a
    // readable file through here. Instruction later narrows texkill to r# and t#.
    if (!f || (!f->dest && !readOnly)) return Fail("register file not writable");
    if (d.index >= f->count) return Fail("register number out of range");
    if (!out_.pixel && (d.saturate || d.shift)) return Fail("result modifier in a vertex program");
    if (v_.bit == kPs20 && d.shift) return Fail("result shift in version 2.0");
    // Leaves halving (-1), none (0), doubling (1) and times four (2).
    if ((v_.bit & kPs1) && !(d.shift >= -1 && d.shift <= 2)) return Fail("result shift out of range");
    return true;
}

// Reads one source operand, which takes a second token when a vs_2_0 program addresses a constant
// relatively. Register file, number and modifier are checked against the version before the
// relative part is read.
bool Decoder::Source(ShaderSource& s) {
    uint32_t t;
    if (!Next(t) || !(t & kParamBit)) return Fail("missing source");
    s.file = FileOf(t);
    s.index = uint16_t(t & 0x7FF);
    // Two bits per component with x lowest, so 0xE4 is the plain xyzw order.
    s.swizzle = uint8_t((t >> 16) & 0xFF);
    s.modifier = uint8_t((t >> 24) & 0xF);
    const FileLimit* f = FindFile(v_, s.file);
    if (!f || !f->source) return Fail("register file not readable");
    // With relative addressing the number is only a base to which the address register is added.
    // The final register is known only while the program runs, so the range is not tested here.
    if (s.index >= f->count && !(t & kRelativeBit)) return Fail("register number out of range");
    if (s.modifier > kModNot) return Fail("unknown source modifier");
    // A test by numeric range, which depends on the modifiers from kModBias to kModX2Neg keeping
    // consecutive values.
    const bool ps1Mod = s.modifier >= kModBias && s.modifier <= kModX2Neg;
    if (ps1Mod && !(v_.bit & kPs1)) return Fail("source modifier of pixel version 1.x");
    // The first three modifiers are refused in every version decoded here; the absolute-value pair
    // passes only in the two 2.0 versions.
    if ((s.modifier == kModDz || s.modifier == kModDw || s.modifier == kModNot) ||
        ((s.modifier == kModAbs || s.modifier == kModAbsNeg) && v_.bit != kPs20 && v_.bit != kVs20))
        return Fail("source modifier not in this version");
    if (t & kRelativeBit) {
        if (out_.pixel || s.file != kFileConst) return Fail("relative addressing of this register");
        if (v_.bit == kVs11) {
            s.relative = kFileAddrOrTexture;  // a0.x, no extra token
            s.relComponent = 0;
        } else {
            uint32_t r;
            // The extra token belongs to the instruction's length, so it must be consumed here for
            // the operand count to come out even.
            if (!Next(r) || !(r & kParamBit)) return Fail("missing relative address");
            const uint8_t rf = FileOf(r);
            if ((rf != kFileAddrOrTexture && rf != kFileLoop) || (r & 0x7FF) != 0)
                return Fail("relative address is not a0 or aL");
            s.relative = rf;
            // The low two bits of the swizzle name the component: a replicated .y is 0x55, and
            // 0x55 & 3 = 1.
            s.relComponent = uint8_t((r >> 16) & 3);
        }
    }
    return true;
}

// Reads the usage token and then the register token. The result goes to out_.declarations and not
// to the code, so a declaration takes no instruction slot.
bool Decoder::Declaration() {
    uint32_t usage;
    if (!Next(usage) || !(usage & kParamBit)) return Fail("missing declaration");
    ShaderDest d;
    uint32_t t;
    if (!Next(t) || !(t & kParamBit)) return Fail("missing declared register");
    d.file = FileOf(t);
    d.index = uint16_t(t & 0x7FF);
    d.mask = uint8_t((t >> 16) & 0xF);
    ShaderDeclaration decl;
    decl.file = d.file;
    decl.index = d.index;
    decl.mask = d.mask;
    const FileLimit* f = FindFile(v_, d.file);
    if (!f || d.index >= f->count) return Fail("declared register out of range");
    if (!out_.pixel) {
        if (d.file != kFileInput) return Fail("declaration of a non-input register");
        decl.usage = uint8_t(usage & 0x1F);
        decl.usageIndex = uint8_t((usage >> 16) & 0xF);
        // 13 is the highest D3DDECLUSAGE value, D3DDECLUSAGE_SAMPLE.
        if (decl.usage > 13) return Fail("unknown declaration usage");
    } else if (v_.bit != kPs20) {
        return Fail("declaration in pixel version 1.x");
    } else if (d.file == kFileSampler) {
        decl.samplerType = uint8_t((usage >> 27) & 0xF);
        // The accepted values are 2 for 2D, 3 for cube and 4 for volume textures.
        if (decl.samplerType < 2 || decl.samplerType > 4) return Fail("unknown sampler type");
    } else if (d.file != kFileInput && d.file != kFileAddrOrTexture) {
        return Fail("declaration of this register");
    }
    // Only file and number are compared, so declaring v0.xy and v0.zw separately is refused as
    // well.
    for (const ShaderDeclaration& other : out_.declarations)
        if (other.file == decl.file && other.index == decl.index) return Fail("register declared twice");
    out_.declarations.push_back(decl);
    return true;
}

bool Decoder::Definition(uint32_t op) {
    uint32_t t;
    if (!Next(t) || !(t & kParamBit)) return Fail("missing defined register");
    const uint8_t file = FileOf(t);
    const uint16_t index = uint16_t(t & 0x7FF);
    // The opcode decides which register file the token must name. Looking that file up in the
    // version's table then gives the limit: def c8 fails in ps_1_1, whose constants end at c7.
    const uint8_t want = op == kOpDef ? kFileConst : op == kOpDefI ? kFileConstInt : kFileConstBool;
    const FileLimit* f = FindFile(v_, want);
    if (file != want || !f || index >= f->count) return Fail("defined register out of range");
    const size_t words = op == kOpDefB ? 1 : 4;
    // pos_ never passes end_, so the subtraction cannot wrap. These words are raw values without a
    // parameter bit and are therefore counted here instead of being read through Next.
    if (end_ - pos_ < words) return Fail("definition cut short");
    if (op == kOpDef) {
        ShaderFloatDef d{index, {}};
        // Copies the four words bit for bit, which avoids reading integer tokens through a float
        // pointer.
        std::memcpy(d.value, t_ + pos_, 16);
        out_.floatDefs.push_back(d);
    } else if (op == kOpDefI) {
        ShaderIntDef d{index, {}};
        std::memcpy(d.value, t_ + pos_, 16);
        out_.intDefs.push_back(d);
    } else {
        out_.boolDefs.push_back({index, t_[pos_] != 0});
    }
    pos_ += words;
    return true;
}

// Settles the operand count, reads the destination and then the sources, and only afterwards
// checks whether each operand suits the opcode. The instruction joins the code once everything has
// passed, so CheckFlow sees complete entries only.
bool Decoder::Instruction(uint32_t token, const OpInfo& info) {
    ShaderInstruction in;
    in.op = info.op;
    in.controls = uint8_t((token >> 16) & 0xFF);
    in.coissue = (token >> 30) & 1;
    in.hasDest = info.dest;
    uint32_t sources = info.sources;
    if (in.op == kOpTex && v_.bit == kPs20) sources = 2;  // texld dst, coordinate, sampler
    if (in.op == kOpSinCos && v_.bit == kVs20) sources = 3;
    if (in.coissue && !(v_.bit & kPs1)) return Fail("co-issue outside pixel version 1.x");
    // Only texld of ps_2_0 takes controls: 0 is the plain form, 1 the projected one and 2 the
    // biased one.
    if (in.controls && !(in.op == kOpTex && v_.bit == kPs20 && in.controls <= 2))
        return Fail("unknown instruction controls");
    // Must be set before Dest runs, and is set anew for each instruction so that texkill's
    // exception does not carry over to the next.
    readDest_ = in.op == kOpTexKill;
    if (info.dest && !Dest(in.dst)) return false;
    // sincos of version 2.0 may name its two helper constants or not.
    if (in.op == kOpSinCos && pos_ == end_ && v_.bit != kVs20) sources = 1;
    // The destination has been read by now, so a single token left means the short form with the
    // angle alone.
    if (in.op == kOpSinCos && v_.bit == kPs20 && end_ - pos_ == 1) sources = 1;
    in.sourceCount = uint8_t(sources);
    for (uint32_t i = 0; i < sources; ++i)
        if (!Source(in.src[i])) return false;
    // Catches surplus operands; missing ones have already failed in Next. An add of length 3 must
    // use up exactly its destination and two sources.
    if (pos_ != end_) return Fail("wrong operand count");

    // Operands that only fit particular instructions.
    for (uint32_t i = 0; i < sources; ++i) {
        const uint8_t f = in.src[i].file;
        // Files that only flow control may name. The default case below refuses them in ordinary
        // instructions, even where the version's table calls them readable.
        const bool flowFile = f == kFileConstInt || f == kFileConstBool || f == kFileLoop || f == kFileLabel;
        bool expected = false;
        switch (in.op) {
            case kOpLoop: expected = (i == 0 && f == kFileLoop) || (i == 1 && f == kFileConstInt); break;
            case kOpRep: expected = f == kFileConstInt; break;
            case kOpIf: expected = f == kFileConstBool; break;
            case kOpCallNz: expected = (i == 0 && f == kFileLabel) || (i == 1 && f == kFileConstBool); break;
            case kOpCall:
            case kOpLabel: expected = f == kFileLabel; break;
            default: expected = !flowFile; break;
        }
        if (!expected) return Fail("operand does not fit the instruction");
        if (f == kFileSampler && !(in.op == kOpTex && i == 1)) return Fail("sampler outside texld");
        // Together with the line above this ties samplers to the second source of texld. The tex
        // of version 1.x has no sources, so it does not reach this loop.
        if (in.op == kOpTex && i == 1 && f != kFileSampler) return Fail("texld without a sampler");
    }
    if (info.dest) {
        const uint8_t f = in.dst.file;
        // vs_1_1 has no mova and loads a0 with mov; in vs_2_0 only mova may write it.
        if (f == kFileAddrOrTexture && !out_.pixel && in.op != kOpMova && !(v_.bit == kVs11 && in.op == kOpMov))
            return Fail("a0 written by this instruction");
        if (in.op == kOpMova && f != kFileAddrOrTexture) return Fail("mova writes a0");
        // The texture opcodes lie in one numeric range, from which the four unrelated opcodes
        // numbered among them are taken out.
        const bool texOp = in.op >= kOpTexCoord && in.op <= kOpTexM3x3 && in.op != kOpExpP && in.op != kOpLogP &&
                           in.op != kOpCnd && in.op != kOpDef;
        if ((v_.bit & kPs1) && texOp && f != kFileAddrOrTexture) return Fail("texture instruction writes t#");
        if ((v_.bit & kPs1) && texOp)
            for (uint32_t i = 0; i < sources; ++i)
                if (in.src[i].file != kFileAddrOrTexture && in.op != kOpTexM3x3Spec)
                    return Fail("texture instruction reads t#");
        if ((v_.bit & kPs1) && !texOp && f == kFileAddrOrTexture && in.op != kOpMov && in.op != kOpNop) {
            // Arithmetic may write t# too in 1.x; allowed.
        }
        // Dest accepts any readable or writable file for texkill, so the limit to r# and t# is set
        // here.
        if (v_.bit == kPs20 && in.op == kOpTexKill && f != kFileTemp && f != kFileAddrOrTexture)
            return Fail("texkill of this register");
    }
    out_.code.push_back(in);
    return true;
}

// ---- Structure -----------------------------------------------------------------------------------------

bool Decoder::CheckFlow() {
    // Nesting of if/else/endif, loop/endloop and rep/endrep; labels after
    // the main program's ret; texture matrix ops in complete groups.
    struct Open {
        uint16_t op;
        uint32_t at;
    };
    // The blocks still open, innermost last. A closing instruction has to match the top entry,
    // which rules out blocks that overlap.
    std::vector<Open> stack;
    // Left uninitialised, as an entry is read only when its labelSeen flag is set. Label numbers
    // need no check here because Source has already held them below 16.
    uint32_t labelAt[16];
    bool labelSeen[16] = {};
    bool inSubroutine = false;
    int loops = 0;
    std::vector<ShaderInstruction>& code = out_.code;
    for (uint32_t i = 0; i < code.size(); ++i) {
        ShaderInstruction& in = code[i];
        at_ = i;
        switch (in.op) {
            case kOpIf: stack.push_back({kOpIf, i}); break;
            case kOpElse:
                if (stack.empty() || stack.back().op != kOpIf) return Fail("else without if");
                // An if jumps to its else and the else to the endif. With if at 2, else at 5 and
                // endif at 8, the targets are 5 and 8; without an else, the if gets 8 directly.
                code[stack.back().at].target = i;
                stack.back() = {kOpElse, i};
                break;
            case kOpEndIf:
                if (stack.empty() || (stack.back().op != kOpIf && stack.back().op != kOpElse))
                    return Fail("endif without if");
                code[stack.back().at].target = i;
                stack.pop_back();
                break;
            case kOpLoop:
            case kOpRep:
                // loop and rep share this depth, so two of each nested in one another reach the
                // limit of 4.
                if (++loops > 4) return Fail("loops nested too deep");
                stack.push_back({in.op, i});
                break;
            case kOpEndLoop:
            case kOpEndRep: {
                const uint16_t open = in.op == kOpEndLoop ? kOpLoop : kOpRep;
                if (stack.empty() || stack.back().op != open) return Fail("loop end without its start");
                // Start and end point at each other, so the start can skip the body and the end
                // can go back for the next pass.
                code[stack.back().at].target = i;
                in.target = stack.back().at;
                stack.pop_back();
                --loops;
                break;
            }
            case kOpLabel: {
                if (!stack.empty() || !inSubroutine) return Fail("label inside the main program or a block");
                const uint16_t n = in.src[0].index;
                if (labelSeen[n]) return Fail("label defined twice");
                labelSeen[n] = true;
                labelAt[n] = i;
                break;
            }
            case kOpRet:
                if (!stack.empty()) return Fail("ret inside a block");
                inSubroutine = true;  // what follows the main ret are subroutines
                break;
            default:
                // code[i - 1] exists because only an earlier ret sets inSubroutine. An ordinary
                // instruction directly after a ret has no label through which it could be reached.
                if (inSubroutine && code[i - 1].op == kOpRet) return Fail("code after ret outside a subroutine");
                break;
        }
    }
    if (!stack.empty()) return Fail("block not closed");
    // Calls are resolved in a second pass because the labels they name come after the main
    // program's ret, later in the code than the main program's calls.
    for (ShaderInstruction& in : code) {
        if (in.op != kOpCall && in.op != kOpCallNz) continue;
        const uint16_t n = in.src[0].index;
        if (!labelSeen[n]) return Fail("call of an undefined label");
        in.target = labelAt[n];
    }
    // ps 1.x texture matrices: pads followed by their closing op, t# in order.
    if (v_.bit & kPs1) {
        for (uint32_t i = 0; i < code.size(); ++i) {
            const uint16_t op = code[i].op;
            at_ = i;
            uint32_t pads = 0;
            // A two-row matrix is one pad and a closing instruction, a three-row matrix two pads
            // and a closing one.
            if (op == kOpTexM3x2Pad) pads = 1;
            if (op == kOpTexM3x3Pad) pads = 2;
            if (!pads) {
                // Complete groups are skipped as a whole below, so a closing instruction met here
                // has no pads in front of it.
                if (op == kOpTexM3x2Tex || op == kOpTexM3x2Depth || op == kOpTexM3x3Tex || op == kOpTexM3x3Spec ||
                    op == kOpTexM3x3VSpec || op == kOpTexM3x3)
                    return Fail("texture matrix without its pads");
                continue;
            }
            const uint16_t pad = op;
            for (uint32_t k = 1; k < pads; ++k)
                if (i + k >= code.size() || code[i + k].op != pad) return Fail("texture matrix pads incomplete");
            if (i + pads >= code.size()) return Fail("texture matrix not closed");
            const uint16_t last = code[i + pads].op;
            const bool closes = pads == 1 ? (last == kOpTexM3x2Tex || last == kOpTexM3x2Depth)
                                          : (last == kOpTexM3x3Tex || last == kOpTexM3x3Spec ||
                                             last == kOpTexM3x3VSpec || last == kOpTexM3x3);
            if (!closes) return Fail("texture matrix not closed");
            // Each row must write the next texture register: pads on t1 and t2 need their closing
            // instruction on t3.
            for (uint32_t k = 1; k <= pads; ++k)
                if (code[i + k].dst.index != code[i].dst.index + k) return Fail("texture matrix rows out of order");
            // Moves to the closing instruction, which the loop's own increment then passes.
            // Otherwise it would be taken for one without pads.
            i += pads;
        }
    }
    return true;
}

// ---- Instruction slots ---------------------------------------------------------------------------------

// Slots one instruction takes in its version, as Direct3D 9 counts them:
// macros take one slot per instruction they stand for; ps_1_x texture ops
// take texture slots, texbeml one of each kind; dcl and def take none.
ShaderSlots SlotsOf(const ShaderInstruction& in, uint8_t version) {
    const bool vs11 = version == kVs11, vs20 = version == kVs20, ps1 = (version & kPs1) != 0;
    switch (in.op) {
        case kOpNop: return {ps1 ? 0 : 1, 0};
        case kOpLabel: return {0, 0};
        case kOpExp:
        // The cost depends on the version: vs_1_1 counts exp and log as ten slots each, later
        // versions as one.
        case kOpLog: return {vs11 ? 10 : 1, 0};
        case kOpFrc: return {vs11 ? 3 : 1, 0};
        case kOpLit: return {vs20 ? 3 : 1, 0};
        case kOpM4x4:
        case kOpM3x4: return {4, 0};
        case kOpM4x3:
        case kOpM3x3:
        case kOpNrm:
        case kOpPow:
        case kOpSgn:
        case kOpCallNz:
        case kOpLoop:
        case kOpRep:
        case kOpIf: return {3, 0};
        case kOpM3x2:
        case kOpCrs:
        case kOpDp2Add:
        case kOpCall:
        case kOpEndLoop:
        case kOpEndRep: return {2, 0};
        case kOpLrp: return {ps1 ? 1 : 2, 0};
        case kOpCmp:
        case kOpDp4: return {ps1 ? 2 : 1, 0};
        case kOpSinCos: return {8, 0};
        case kOpTexBemL: return {1, 1};
        default: break;
    }
    // Takes opcodes from texcoord upward as texture work except those listed. Unlike the similar
    // test in Instruction it has no upper bound, so a new arithmetic opcode with a higher number
    // must be excluded here or handled in the switch.
    const bool texture = in.op >= kOpTexCoord && in.op != kOpExpP && in.op != kOpLogP && in.op != kOpCnd &&
                         in.op != kOpDef && in.op != kOpCmp && in.op != kOpBem && in.op != kOpDp2Add;
    // Vertex programs have a texture limit of 0 in CheckSlots, so their instructions must land in
    // the arithmetic count.
    if (!(version & (kPs1 | kPs20))) return {1, 0};
    return texture ? ShaderSlots{0, 1} : ShaderSlots{1, 0};
}

// ---- DecodeShader --------------------------------------------------------------------------------------

bool Decoder::Run() {
    // Starts from an empty program, so nothing from an earlier decode into the same object
    // remains.
    out_ = ShaderProgram{};
    // The shortest stream is a version token and an end token.
    if (!t_ || max_ < 2) return Fail("no tokens");
    if (!VersionOf(t_[0], v_)) return Fail("unsupported version");
    out_.version = t_[0];
    out_.pixel = (t_[0] >> 16) == 0xFFFF;
    out_.major = uint8_t((t_[0] >> 8) & 0xFF);
    out_.minor = uint8_t(t_[0] & 0xFF);
    // From version 2.0 on, instruction tokens state their own length; in 1.x the end must be found
    // from the parameter bits.
    const bool sized = out_.major >= 2;
    pos_ = 1;
    while (true) {
        at_ = pos_;
        if (pos_ >= max_) return Fail("no end token");
        const uint32_t token = t_[pos_++];
        if (token == kEndToken) break;
        const uint32_t op = token & 0xFFFF;
        if (op == kCommentOp) {
            // The comment's words can hold anything, including the end token's value, so they are
            // skipped by length and never examined. Comparing with max_ - pos_ avoids an addition
            // that could overflow.
            const size_t length = (token >> 16) & 0x7FFF;
            if (max_ - pos_ < length) return Fail("comment runs past the end");
            pos_ += length;
            continue;
        }
        if (token & kParamBit) return Fail("parameter where an instruction belongs");
        // Where this instruction's parameters end.
        if (sized) {
            // The length counts parameter tokens only: 0x03000002 is an add whose three parameters
            // follow, so end_ is pos_ + 3.
            const size_t length = (token >> 24) & 0xF;
            if (max_ - pos_ < length) return Fail("instruction runs past the end");
            end_ = pos_ + length;
        } else {
            if ((token >> 24) & 0xF) return Fail("length field in version 1.x");
            // The four floats of a def use bit 31 as their sign, so the scan for parameter bits
            // would stop at the first positive one. The length is fixed instead: one register
            // token and four values.
            if (op == kOpDef) {
                if (max_ - pos_ < 5) return Fail("instruction runs past the end");
                end_ = pos_ + 5;
            } else {
                end_ = pos_;
                while (end_ < max_ && (t_[end_] & kParamBit)) ++end_;
            }
        }
        if (op == kOpDcl) {
            if (!Declaration()) return false;
        } else if (op == kOpDef || op == kOpDefI || op == kOpDefB) {
            if (op != kOpDef && v_.bit != kVs20) return Fail("integer and boolean constants need vertex version 2.0");
            if (!Definition(op)) return false;
        } else {
            const OpInfo* info = FindOp(op);
            if (!info || !(info->versions & v_.bit)) return Fail("instruction not in this version");
            if (!Instruction(token, *info)) return false;
        }
        // Instruction has made this test already; here it catches surplus tokens in declarations
        // and definitions.
        if (pos_ != end_) return Fail("wrong operand count");
    }
    // Counts the version token, comments and the end token too, so it is the full length of the
    // stream.
    out_.tokenCount = pos_;
    // The structure is checked first and a failure there skips the slot count, so the reported
    // error is the first one found.
    return CheckFlow() && CheckSlots();
}

// A program over its version's instruction slots is refused, as Direct3D 9
// refuses it: vs_1_1 128, vs_2_0 256, ps_2_0 64 arithmetic and 32 texture,
// ps_1_x 8 and 4 (an arithmetic pair co-issued shares one slot).
bool Decoder::CheckSlots() {
    const ShaderSlots used = CountSlots(out_);
    // Starts with the ps_1_x limits, which the lines below replace for the other versions.
    ShaderSlots limit{8, 4};
    if (v_.bit == kVs11) limit = {128, 0};
    if (v_.bit == kVs20) limit = {256, 0};
    if (v_.bit == kPs20) limit = {64, 32};
    at_ = 0;
    if (used.arithmetic > limit.arithmetic) return Fail("too many arithmetic instruction slots");
    if (used.texture > limit.texture) return Fail("too many texture instruction slots");
    return true;
}

}  // namespace

// Works from the decoded program alone and looks its version up again. A version that VersionOf
// does not know gives zero for both counts.
ShaderSlots CountSlots(const ShaderProgram& program) {
    uint32_t token = program.version;
    Version v{};
    ShaderSlots total;
    if (!VersionOf(token, v)) return total;
    for (const ShaderInstruction& in : program.code) {
        const ShaderSlots s = SlotsOf(in, v.bit);
        // The co-issued half of a pair costs one slot less: a mul with a co-issued mov comes to 1
        // + 0 = 1. The lower bound matters for a co-issued nop, which costs 0 in ps_1_x and would
        // otherwise count as -1.
        total.arithmetic += in.coissue ? std::max(s.arithmetic - 1, 0) : s.arithmetic;
        total.texture += s.texture;
    }
    return total;
}

bool DecodeShader(const uint32_t* tokens, size_t maxTokens, ShaderProgram& out, std::string* error) {
    Decoder d(tokens, maxTokens, out, error);
    if (d.Run()) return true;
    // Instructions decoded before the failure are discarded, so the caller gets an empty program
    // rather than a partial one.
    out = ShaderProgram{};
    return false;
}

}  // namespace vxr
