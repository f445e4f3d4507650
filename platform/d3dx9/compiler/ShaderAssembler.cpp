// Index
//   1. Versions, instructions and register files (tables)
//   2. Text helpers
//   3. Operands: registers, swizzles, masks, modifiers, relative addressing
//   4. Statements: version line, dcl, def, instructions
//   5. Driver
#include "ShaderAssembler.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <string>

#include "ShaderTokens.h"

namespace vxd3dx {
namespace {

using namespace vxshader;

// ---------------------------------------------------------------------------
// 1. Versions, instructions and register files (tables)
// ---------------------------------------------------------------------------

enum Version { VS11, VS20, PS11, PS12, PS13, PS20, kVersionCount };

// One bit per version, so that the versions of an instruction form a set which Statement can test
// with a single "and".
constexpr unsigned Bit(Version v) {
    return 1u << v;
}
constexpr unsigned kVS = Bit(VS11) | Bit(VS20);
constexpr unsigned kP1 = Bit(PS11) | Bit(PS12) | Bit(PS13);
// ps_1_2 and ps_1_3 without ps_1_1, for instructions such as dp4 and cmp that the first pixel
// version does not have.
constexpr unsigned kP12 = Bit(PS12) | Bit(PS13);
constexpr unsigned kV2 = Bit(VS20);
constexpr unsigned kP2 = Bit(PS20);
constexpr unsigned kAll = kVS | kP1 | kP2;

struct VersionInfo {
    const char* name;
    bool pixel;
    uint32_t major, minor;
};

// Indexed by Version, so the rows must keep the order of the enum. The count arrays of
// kRegisterFiles depend on the same order.
constexpr VersionInfo kVersions[kVersionCount] = {
    {"vs_1_1", false, 1, 1}, {"vs_2_0", false, 2, 0}, {"ps_1_1", true, 1, 1},
    {"ps_1_2", true, 1, 2},  {"ps_1_3", true, 1, 3},  {"ps_2_0", true, 2, 0},
};

// Selects the operand rules in Statement. Def, DefI, DefB and Dcl leave it early for parsers of
// their own; the other forms share the general destination and source code.
enum class Form {
    Plain,    // optional destination, ordinary sources
    TexDest,  // pixel 1.x tex / texcoord: destination t# only
    TexKill,  // one destination-form parameter
    TexAddr,  // pixel 1.x texture-address ops: t# destination, t# source
    Texld,    // pixel 2.0: r# destination, coordinate, s# sampler
    Flow,     // sources of the special files listed in 'special'
    Def,      // c#, four floats
    DefI,     // i#, four integers
    DefB,     // b#, true/false
    Dcl,
};

constexpr int kOrdinary = -1;

// The operand counts drive the loops in Statement. Rows of the Def, Dcl and TexKill kinds have
// zero counts because their operands are handled separately. A Flow row can have at most two
// sources, the size of the special array.
struct InstructionInfo {
    std::string_view name;
    uint32_t opcode;
    unsigned versions;
    int dsts;
    int srcs;
    Form form = Form::Plain;
    // Extra bits merged into the instruction token: texld, texldp and texldb share one opcode and
    // differ only here.
    uint32_t control = 0;
    std::array<int, 2> special = {kOrdinary, kOrdinary};  // register type per source (Flow)
};

// One row a name; names available in several forms (sincos, texkill) keep
// one row whose checks depend on the version.
const InstructionInfo kInstructions[] = {
    {"nop", OpNop, kAll, 0, 0},
    {"mov", OpMov, kAll, 1, 1},
    {"add", OpAdd, kAll, 1, 2},
    {"sub", OpSub, kAll, 1, 2},
    {"mad", OpMad, kAll, 1, 3},
    {"mul", OpMul, kAll, 1, 2},
    {"rcp", OpRcp, kVS | kP2, 1, 1},
    {"rsq", OpRsq, kVS | kP2, 1, 1},
    {"dp3", OpDp3, kAll, 1, 2},
    {"dp4", OpDp4, kVS | kP12 | kP2, 1, 2},
    {"min", OpMin, kVS | kP2, 1, 2},
    {"max", OpMax, kVS | kP2, 1, 2},
    {"slt", OpSlt, kVS, 1, 2},
    {"sge", OpSge, kVS, 1, 2},
    {"exp", OpExp, kVS | kP2, 1, 1},
    {"log", OpLog, kVS | kP2, 1, 1},
    {"lit", OpLit, kVS, 1, 1},
    {"dst", OpDst, kVS, 1, 2},
    {"lrp", OpLrp, kV2 | kP1 | kP2, 1, 3},
    {"frc", OpFrc, kVS | kP2, 1, 1},
    {"m4x4", OpM4x4, kVS | kP2, 1, 2},
    {"m4x3", OpM4x3, kVS | kP2, 1, 2},
    {"m3x4", OpM3x4, kVS | kP2, 1, 2},
    {"m3x3", OpM3x3, kVS | kP2, 1, 2},
    {"m3x2", OpM3x2, kVS | kP2, 1, 2},
    {"call", OpCall, kV2, 0, 1, Form::Flow, 0, {RegLabel, kOrdinary}},
    {"callnz", OpCallNz, kV2, 0, 2, Form::Flow, 0, {RegLabel, RegConstBool}},
    {"loop", OpLoop, kV2, 0, 2, Form::Flow, 0, {RegLoop, RegConstInt}},
    {"ret", OpRet, kV2, 0, 0},
    {"endloop", OpEndLoop, kV2, 0, 0},
    {"label", OpLabel, kV2, 0, 1, Form::Flow, 0, {RegLabel, kOrdinary}},
    {"dcl", OpDcl, kVS | kP2, 0, 0, Form::Dcl},
    {"pow", OpPow, kV2 | kP2, 1, 2},
    {"crs", OpCrs, kV2 | kP2, 1, 2},
    {"sgn", OpSgn, kV2, 1, 3},
    {"abs", OpAbs, kV2 | kP2, 1, 1},
    {"nrm", OpNrm, kV2 | kP2, 1, 1},
    {"sincos", OpSinCos, kV2 | kP2, 1, 3},
    {"rep", OpRep, kV2, 0, 1, Form::Flow, 0, {RegConstInt, kOrdinary}},
    {"endrep", OpEndRep, kV2, 0, 0},
    {"if", OpIf, kV2, 0, 1, Form::Flow, 0, {RegConstBool, kOrdinary}},
    {"else", OpElse, kV2, 0, 0},
    {"endif", OpEndIf, kV2, 0, 0},
    {"mova", OpMova, kV2, 1, 1},
    {"defb", OpDefB, kV2, 0, 0, Form::DefB},
    {"defi", OpDefI, kV2, 0, 0, Form::DefI},
    {"def", OpDef, kAll, 0, 0, Form::Def},
    {"texcoord", OpTexCoord, kP1, 1, 0, Form::TexDest},
    {"texkill", OpTexKill, kP1 | kP2, 0, 0, Form::TexKill},
    {"tex", OpTex, kP1, 1, 0, Form::TexDest},
    {"texld", OpTex, kP2, 1, 2, Form::Texld},
    {"texldp", OpTex, kP2, 1, 2, Form::Texld, kTexldProject},
    {"texldb", OpTex, kP2, 1, 2, Form::Texld, kTexldBias},
    {"texbem", OpTexBem, kP1, 1, 1, Form::TexAddr},
    {"texbeml", OpTexBemL, kP1, 1, 1, Form::TexAddr},
    {"texreg2ar", OpTexReg2Ar, kP1, 1, 1, Form::TexAddr},
    {"texreg2gb", OpTexReg2Gb, kP1, 1, 1, Form::TexAddr},
    {"texreg2rgb", OpTexReg2Rgb, kP12, 1, 1, Form::TexAddr},
    {"texm3x2pad", OpTexM3x2Pad, kP1, 1, 1, Form::TexAddr},
    {"texm3x2tex", OpTexM3x2Tex, kP1, 1, 1, Form::TexAddr},
    {"texm3x2depth", OpTexM3x2Depth, Bit(PS13), 1, 1, Form::TexAddr},
    {"texm3x3pad", OpTexM3x3Pad, kP1, 1, 1, Form::TexAddr},
    {"texm3x3tex", OpTexM3x3Tex, kP1, 1, 1, Form::TexAddr},
    {"texm3x3", OpTexM3x3, kP12, 1, 1, Form::TexAddr},
    {"texm3x3spec", OpTexM3x3Spec, kP1, 1, 2, Form::TexAddr},
    {"texm3x3vspec", OpTexM3x3VSpec, kP1, 1, 1, Form::TexAddr},
    {"texdp3", OpTexDp3, kP12, 1, 1, Form::TexAddr},
    {"texdp3tex", OpTexDp3Tex, kP12, 1, 1, Form::TexAddr},
    {"expp", OpExpP, kVS, 1, 1},
    {"logp", OpLogP, kVS, 1, 1},
    {"cnd", OpCnd, kP1, 1, 3},
    {"cmp", OpCmp, kP12 | kP2, 1, 3},
    {"dp2add", OpDp2Add, kP2, 1, 3},
};

enum Access : unsigned { kRead = 1, kWrite = 2 };

// ParseRegisterName looks a file up by the letters before the number, so a name must consist of
// lower-case letters alone and be unique.
struct RegisterFile {
    std::string_view name;  // lower case, without the number
    uint32_t type;
    bool numbered;  // false: one register, its number fixed below
    uint32_t fixedNumber;
    std::array<uint16_t, kVersionCount> count;  // by version; 0: not there
    // Read and write rights for ordinary operands. Files with 0, such as s# and b#, are reached
    // through the special or form-specific checks in Statement.
    unsigned access;                            // 0: only where an instruction asks for the file
};

// Constant counts are the documented minimums of the versions, vertex
// constants raised to the 256 registers the device offers.
const RegisterFile kRegisterFiles[] = {
    {"r", RegTemp, true, 0, {12, 12, 2, 2, 2, 12}, kRead | kWrite},
    {"v", RegInput, true, 0, {16, 16, 2, 2, 2, 2}, kRead},
    {"c", RegConst, true, 0, {256, 256, 8, 8, 8, 32}, kRead},
    {"a", RegAddr, true, 0, {1, 1, 0, 0, 0, 0}, 0},
    {"t", RegTexture, true, 0, {0, 0, 4, 4, 4, 8}, kRead | kWrite},  // written only in 1.x
    {"s", RegSampler, true, 0, {0, 0, 0, 0, 0, 16}, 0},
    {"i", RegConstInt, true, 0, {0, 16, 0, 0, 0, 0}, 0},
    {"b", RegConstBool, true, 0, {0, 16, 0, 0, 0, 0}, 0},
    {"l", RegLabel, true, 0, {0, 16, 0, 0, 0, 0}, 0},
    {"al", RegLoop, false, 0, {0, 1, 0, 0, 0, 0}, 0},
    {"opos", RegRastOut, false, kRastOutPosition, {1, 1, 0, 0, 0, 0}, kWrite},
    {"ofog", RegRastOut, false, kRastOutFog, {1, 1, 0, 0, 0, 0}, kWrite},
    {"opts", RegRastOut, false, kRastOutPointSize, {1, 1, 0, 0, 0, 0}, kWrite},
    {"od", RegAttrOut, true, 0, {2, 2, 0, 0, 0, 0}, kWrite},
    {"ot", RegTexCrdOut, true, 0, {8, 8, 0, 0, 0, 0}, kWrite},
    {"oc", RegColorOut, true, 0, {0, 0, 0, 0, 0, 4}, kWrite},
    {"odepth", RegDepthOut, false, 0, {0, 0, 0, 0, 0, 1}, kWrite},
};

// Pairs a spelling after "dcl_" with its token value. Shared by vertex usages and sampler texture
// types, where the value is a texture type instead.
struct UsageName {
    std::string_view name;
    uint32_t usage;
};

const UsageName kUsages[] = {
    {"position", UsagePosition},
    {"blendweight", UsageBlendWeight},
    {"blendindices", UsageBlendIndices},
    {"normal", UsageNormal},
    {"psize", UsagePSize},
    {"texcoord", UsageTexCoord},
    {"tangent", UsageTangent},
    {"binormal", UsageBinormal},
    {"tessfactor", UsageTessFactor},
    {"positiont", UsagePositionT},
    {"color", UsageColor},
    {"fog", UsageFog},
    {"depth", UsageDepth},
    {"sample", UsageSample},
};

const UsageName kSamplerTypes[] = {{"2d", TextureType2D}, {"cube", TextureTypeCube}, {"volume", TextureTypeVolume}};

// ---------------------------------------------------------------------------
// 2. Text helpers
// ---------------------------------------------------------------------------

bool IsSpace(char c) {
    // Newline is absent because Run has already split the text at it. Carriage return counts as
    // space, so lines ending in CR LF are trimmed correctly.
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}
// The character tests compare ranges directly, which keeps them independent of the locale and well
// defined for negative char values.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// The underscore belongs to a word, so TakeWord returns "mul_x2_sat" in one piece and
// SplitSuffixes takes it apart later.
bool IsWordChar(char c) {
    return IsAlpha(c) || IsDigit(c) || c == '_';
}

// The result is a view into the caller's text, as are the operands cut from it; that text has to
// outlive them.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// Removes the word from the front of s. The result is empty, and s unchanged, when the next
// character cannot be part of a word.
std::string_view TakeWord(std::string_view& s) {
    size_t n = 0;
    while (n < s.size() && IsWordChar(s[n])) ++n;
    std::string_view w = s.substr(0, n);
    s.remove_prefix(n);
    return w;
}

// Splits "a_b_c" into its parts.
std::vector<std::string> SplitSuffixes(std::string_view word) {
    // "MUL_x2_sat" becomes "mul", "x2", "sat". A word without an underscore still gives one part,
    // so callers may use parts[0] unchecked; doubled or trailing underscores give empty parts.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = word.find('_', start);
        parts.push_back(Lower(word.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// A quoted piece of the statement for messages, cut to a readable length.
std::string Quote(std::string_view s) {
    constexpr size_t kMax = 40;
    std::string out = "\"" + std::string(s.substr(0, kMax));
    if (s.size() > kMax) out += "...";
    return out + "\"";
}

// Unsigned decimal of at most 6 digits (register numbers, offsets).
bool TakeNumber(std::string_view& s, uint32_t& value) {
    size_t n = 0;
    value = 0;
    while (n < s.size() && IsDigit(s[n])) {
        // A seventh digit fails before s is advanced. The limit keeps value at or below 999999, so
        // the multiplication cannot overflow.
        if (n == 6) return false;
        value = value * 10 + uint32_t(s[n] - '0');
        ++n;
    }
    s.remove_prefix(n);
    return n > 0;
}

// ---------------------------------------------------------------------------
// 3. Operands: registers, swizzles, masks, modifiers, relative addressing
// ---------------------------------------------------------------------------

struct Register {
    // Points into the constant table kRegisterFiles, so it stays valid for as long as the program
    // runs.
    const RegisterFile* file = nullptr;
    uint32_t number = 0;
    // Set when an address register takes part. Brackets that hold plain numbers only change the
    // number and leave this false.
    bool relative = false;
    uint32_t relativeWord = 0;  // the address-register word of versions 2.0
};

// Holds the state of one assembly: current line, version and tokens collected so far. Run neither
// resets the version nor the token list at its start, so each program needs a fresh object.
class Assembler {
public:
    explicit Assembler(ShaderDiagnostic& diag) : mDiag(diag) {}
    bool Run(std::string_view text, std::vector<uint32_t>& tokens);

private:
    // Records the error at the current line and returns false, so that callers can write "return
    // Fail(...)". Each caller passes the false on at once, which leaves the first error in the
    // diagnostic.
    bool Fail(std::string message) {
        mDiag.line = mLine;
        mDiag.message = std::move(message);
        return false;
    }
    const char* VersionName() const { return kVersions[mVersion].name; }
    bool TwoPointO() const { return kVersions[mVersion].major >= 2; }
    bool Pixel1x() const { return mVersion == PS11 || mVersion == PS12 || mVersion == PS13; }

    bool ParseVersion(std::string_view statement);
    bool Statement(std::string_view statement);
    bool Dcl(const std::vector<std::string>& parts, const std::vector<std::string_view>& operands);
    bool Def(const InstructionInfo& info, const std::vector<std::string_view>& operands);

    bool ParseRegisterName(std::string_view& s, Register& reg);
    bool ParseRelative(std::string_view inside, Register& reg);
    bool ParseDest(std::string_view text, Register& reg, uint32_t& mask);
    bool ParseSource(std::string_view text, Register& reg, uint32_t& swizzle, uint32_t& modifier);
    bool CheckSourceModifier(uint32_t modifier, const InstructionInfo& info, std::string_view text);

    // The register number sits in the low bits unshifted, so it must have passed the range check.
    // The mask is shifted here, whereas the modifiers must arrive already in their final position.
    uint32_t DestWord(const Register& r, uint32_t mask, uint32_t modifiers) const {
        return kParamBit | RegisterTypeBits(r.file->type) | r.number | mask << kWriteMaskShift | modifiers;
    }
    // Only flags relative addressing. Which address register is meant goes into a word of its own
    // in version 2.0, appended by Statement; vs_1_1 needs none because a0.x is the only choice
    // there.
    uint32_t SourceWord(const Register& r, uint32_t swizzle, uint32_t modifier) const {
        return kParamBit | RegisterTypeBits(r.file->type) | r.number | swizzle << kSwizzleShift |
               modifier << kSourceModShift | (r.relative ? kRelative : 0u);
    }
    // Version 2.0 stores the number of parameter words in the instruction token, while 1.x leaves
    // that field alone. The list must therefore be complete, address words included: "mov r0,
    // c[a0.x]" has 3 words in vs_2_0 and 2 in vs_1_1.
    void Emit(uint32_t instruction, const std::vector<uint32_t>& params) {
        if (TwoPointO()) instruction |= uint32_t(params.size()) << kLengthShift;
        mTokens.push_back(instruction);
        mTokens.insert(mTokens.end(), params.begin(), params.end());
    }

    // Kept by reference, so the caller's diagnostic must outlive the assembler.
    ShaderDiagnostic& mDiag;
    // Counts from 1 while lines are read; 0 marks an error that concerns the program as a whole.
    int mLine = 0;
    bool mHaveVersion = false;
    // Has no meaning until mHaveVersion is set; the initial value only keeps it a valid index.
    Version mVersion = VS11;
    std::vector<uint32_t> mTokens;
};

// Register name and number: "r0", "oPos", "c[...]", "c5[...]".
bool Assembler::ParseRegisterName(std::string_view& s, Register& reg) {
    size_t n = 0;
    while (n < s.size() && IsAlpha(s[n])) ++n;
    // Register names are case-insensitive: "oPos" and "OPOS" both find the row "opos".
    const std::string name = Lower(s.substr(0, n));
    std::string_view rest = s.substr(n);
    const RegisterFile* file = nullptr;
    for (const RegisterFile& f : kRegisterFiles)
        if (f.name == name) file = &f;
    // A count of 0 for the current version is reported like an unknown name, so a sampler in a
    // vertex shader ends here. The message quotes up to two characters after the letters to show
    // the number too.
    if (!file || file->count[mVersion] == 0)
        return Fail("register " + Quote(s.substr(0, std::min(s.size(), n + 2))) + " is not available in " +
                    VersionName());
    // For single registers such as oPos the number comes from the table. For numbered files
    // TakeNumber overwrites it below.
    reg = Register{file, file->fixedNumber};
    if (file->numbered) {
        // "c[...]" may leave out the number, which TakeNumber has then set to 0, so the brackets
        // count from c0.
        const bool haveNumber = TakeNumber(rest, reg.number);
        if (!haveNumber && !(!rest.empty() && rest[0] == '['))
            return Fail("register " + Quote(name) + " needs a number");
        if (!rest.empty() && IsDigit(rest[0])) return Fail("register number too large");
    }
    // The brackets may replace the number, so they have to be read before the range check that
    // follows.
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos) return Fail("missing \"]\"");
        if (!ParseRelative(rest.substr(1, close - 1), reg)) return false;
        rest.remove_prefix(close + 1);
    }
    // Applies to numbered files only: the fixed number of a file such as oPts selects one of
    // several outputs and is unrelated to its count of 1.
    if (file->numbered && reg.number >= file->count[mVersion])
        return Fail("register " + Quote(name + std::to_string(reg.number)) + " is out of range for " + VersionName());
    // The caller's view moves past the register only on success. Whatever remains, such as a mask,
    // swizzle or modifier, is left for the caller.
    s = rest;
    return true;
}

// Inside "[...]": integer offsets joined by + and -, added to the
// register's own number, and at most one address register (a0.x; a0.x-w or
// aL in 2.0). Without an address register the brackets only name the
// register (c0[1+2] is c3).
bool Assembler::ParseRelative(std::string_view inside, Register& reg) {
    // Starts from the number before the brackets, so c5[a0.x+2] ends up as 7. A signed 64-bit sum
    // lets the offset dip below zero on the way without wrapping.
    int64_t offset = reg.number;
    bool haveAddress = false;
    std::string_view s = Trim(inside);
    bool negative = false;
    // Terms and signs must alternate. True at the start means a leading sign is refused, as in
    // "[+1]"; still true at the end means an empty bracket or a dangling sign, as in "[1-]".
    bool expectTerm = true;
    while (!s.empty()) {
        if (!expectTerm) {
            if (s[0] != '+' && s[0] != '-') return Fail("bad relative address " + Quote(inside));
            negative = s[0] == '-';
            s = Trim(s.substr(1));
            expectTerm = true;
            continue;
        }
        uint32_t value = 0;
        if (IsDigit(s[0])) {
            if (!TakeNumber(s, value)) return Fail("bad relative address " + Quote(inside));
            offset += negative ? -int64_t(value) : int64_t(value);
        } else {
            std::string_view word = TakeWord(s);
            const std::string name = Lower(word);
            uint32_t component = 0;
            if (name == "a0") {
                if (s.size() < 2 || s[0] != '.') return Fail("the address register needs its component (a0.x)");
                // Setting bit 0x20 turns an upper-case letter into its lower-case form, so "a0.X"
                // works as well.
                const char c = char(s[1] | 0x20);
                const char* at = std::strchr("xyzw", c);
                if (c == 0 || !at) return Fail("bad address register component");
                component = uint32_t(at - "xyzw");
                s.remove_prefix(2);
                if (!TwoPointO() && component != 0) return Fail("vs_1_1 addresses relatively with a0.x only");
                // Multiplying by 0x55 copies the two-bit component into all four swizzle fields: y
                // (1) gives 0x55 and w (3) gives 0xFF. The address register thus reads as one
                // replicated scalar.
                reg.relativeWord = kParamBit | RegisterTypeBits(RegAddr) | component * 0x55u << kSwizzleShift;
            } else if (name == "al" && TwoPointO()) {
                // A scalar register, written with the identity swizzle.
                reg.relativeWord = kParamBit | RegisterTypeBits(RegLoop) | kSwizzleIdentity << kSwizzleShift;
            } else {
                return Fail("bad relative address " + Quote(inside));
            }
            // One address register at most, and it can only be added: "[a0.x+a0.y]" and "[4-a0.x]"
            // both fail here.
            if (haveAddress || negative) return Fail("bad relative address " + Quote(inside));
            haveAddress = true;
        }
        s = Trim(s);
        expectTerm = false;
        // The sign belongs to one term only; without this reset a minus would carry over to later
        // terms.
        negative = false;
    }
    if (expectTerm) return Fail("bad relative address " + Quote(inside));
    // Only an address register triggers this test. Plain numbers in brackets are accepted on other
    // register files and in pixel shaders too.
    if (haveAddress && (kVersions[mVersion].pixel || reg.file->type != RegConst))
        return Fail("relative addressing is only available on constant registers of vertex shaders");
    // Checks the constant part alone, since the address register is known only at run time. With
    // 256 constants, c250[a0.x+5] passes with 255 and c250[a0.x+6] does not.
    if (offset < 0 || offset >= reg.file->count[mVersion]) return Fail("relative address offset out of range");
    reg.number = uint32_t(offset);
    reg.relative = haveAddress;
    return true;
}

// Component letters: xyzw or rgba.
int ComponentIndex(char c) {
    // Setting bit 0x20 makes the letters case-insensitive. -1 reports any other character, and
    // both callers rely on it being below every valid index.
    switch (c | 0x20) {
        case 'x':
        case 'r': return 0;
        case 'y':
        case 'g': return 1;
        case 'z':
        case 'b': return 2;
        case 'w':
        case 'a': return 3;
        default: return -1;
    }
}

// Reads a register and an optional write mask. Def and Dcl use it as well, which is why neither
// accepts a relatively addressed register.
bool Assembler::ParseDest(std::string_view text, Register& reg, uint32_t& mask) {
    std::string_view s = Trim(text);
    if (!ParseRegisterName(s, reg)) return false;
    if (reg.relative) return Fail("a destination cannot be addressed relatively");
    // No mask means that all four components are written, the same as ".xyzw".
    mask = 0xF;
    if (!s.empty() && s[0] == '.') {
        s.remove_prefix(1);
        const std::string_view letters = TakeWord(s);
        mask = 0;
        int last = -1;
        for (char c : letters) {
            const int i = ComponentIndex(c);
            // One comparison covers three errors: unknown letters (-1 is never above last),
            // repeated letters and letters out of order. ".xz" gives mask 1 | 4 = 5, while ".zx"
            // fails at the x. It must come before the shift, which needs an index of at least 0.
            if (i <= last) return Fail("bad write mask " + Quote(letters));
            mask |= 1u << i;
            last = i;
        }
        // Catches a dot with nothing after it, for which the loop above never ran.
        if (letters.empty() || letters.size() > 4) return Fail("bad write mask " + Quote(letters));
    }
    if (!Trim(s).empty()) return Fail("unexpected " + Quote(Trim(s)) + " after the destination");
    return true;
}

bool ParseSwizzle(std::string_view letters, uint32_t& swizzle) {
    if (letters.empty() || letters.size() > 4) return false;
    swizzle = 0;
    int c = 0;
    for (size_t k = 0; k < 4; ++k) {
        // Past the last letter c keeps its value, which is what repeats it: ".xy" reads as x, y,
        // y, y and gives 0x54, ".xyzw" gives 0xE4.
        if (k < letters.size()) c = ComponentIndex(letters[k]);
        if (c < 0) return false;
        swizzle |= uint32_t(c) << (2 * k);  // short swizzles repeat their last letter
    }
    return true;
}

// Source: [-] or [1-], register, [_modifier], [.swizzle], [_modifier].
bool Assembler::ParseSource(std::string_view text, Register& reg, uint32_t& swizzle, uint32_t& modifier) {
    std::string_view s = Trim(text);
    bool negate = false, complement = false;
    // Space is allowed after the minus and around the one and minus of "1 - r0". The two prefixes
    // exclude each other, so negate and complement are never both set.
    if (!s.empty() && s[0] == '-') {
        negate = true;
        s = Trim(s.substr(1));
    } else if (!s.empty() && s[0] == '1') {
        std::string_view after = Trim(s.substr(1));
        if (after.empty() || after[0] != '-') return Fail("bad source " + Quote(text));
        complement = true;
        s = Trim(after.substr(1));
    }
    if (!ParseRegisterName(s, reg)) return false;
    std::vector<std::string> suffixes;
    // Called before and after the swizzle, so "r0_bx2.x" and "r0.x_bx2" mean the same. Collecting
    // everything first lets the count be checked once for both places.
    auto takeSuffixes = [&](std::string_view& rest) {
        while (!rest.empty() && rest[0] == '_') {
            rest.remove_prefix(1);
            std::string_view w = TakeWord(rest);
            for (const std::string& part : SplitSuffixes(w)) suffixes.push_back(part);
        }
    };
    takeSuffixes(s);
    // A source without a swizzle reads x, y, z, w in place. Statement also compares with this
    // value to refuse real swizzles on registers such as samplers.
    swizzle = kSwizzleIdentity;
    if (!s.empty() && s[0] == '.') {
        s.remove_prefix(1);
        // Takes letters only, not a whole word: TakeWord would swallow the underscore and read
        // "x_bx2" as the swizzle.
        size_t n = 0;
        while (n < s.size() && IsAlpha(s[n])) ++n;
        if (!ParseSwizzle(s.substr(0, n), swizzle)) return Fail("bad swizzle " + Quote(s.substr(0, n)));
        s.remove_prefix(n);
        takeSuffixes(s);
    }
    if (!Trim(s).empty()) return Fail("unexpected " + Quote(Trim(s)) + " in source " + Quote(Trim(text)));
    if (suffixes.size() > 1) return Fail("more than one modifier on source " + Quote(Trim(text)));
    // A prefix and a suffix merge into one token value, since a source has a single modifier
    // field. "-r0_bx2" starts here as SrcModNegate and is replaced below by SrcModSignNegate.
    modifier = negate ? SrcModNegate : SrcModNone;
    if (complement) modifier = SrcModComplement;
    if (suffixes.empty()) return true;
    if (complement) return Fail("1-r cannot be combined with another modifier");
    // The divide modifiers have no negated form, so "-r0_dz" drops through to the error at the end
    // of the chain. Their second spellings, _db and _da, name the same components by color.
    const std::string& m = suffixes[0];
    if (m == "bias")
        modifier = negate ? SrcModBiasNegate : SrcModBias;
    else if (m == "bx2")
        modifier = negate ? SrcModSignNegate : SrcModSign;
    else if (m == "x2")
        modifier = negate ? SrcModX2Negate : SrcModX2;
    else if (m == "abs")
        modifier = negate ? SrcModAbsNegate : SrcModAbs;
    else if (!negate && (m == "dz" || m == "db"))
        modifier = SrcModDivideZ;
    else if (!negate && (m == "dw" || m == "da"))
        modifier = SrcModDivideW;
    else
        return Fail("unknown source modifier " + Quote("_" + m));
    return true;
}

// A plain modifier and its negated twin share one spelling, as only the suffix is named. The
// default covers both forms of _abs; SrcModNone does not get here because the caller returns
// first.
const char* ModifierName(uint32_t modifier) {
    switch (modifier) {
        case SrcModNegate: return "-";
        case SrcModBias:
        case SrcModBiasNegate: return "_bias";
        case SrcModSign:
        case SrcModSignNegate: return "_bx2";
        case SrcModComplement: return "1-";
        case SrcModX2:
        case SrcModX2Negate: return "_x2";
        case SrcModDivideZ: return "_dz";
        case SrcModDivideW: return "_dw";
        default: return "_abs";
    }
}

// ParseSource accepts modifiers without regard to the version; this step rejects those that the
// current version or instruction lacks. "_dz" is thus parsed everywhere and then reported here by
// name.
bool Assembler::CheckSourceModifier(uint32_t modifier, const InstructionInfo& info, std::string_view text) {
    if (modifier == SrcModNone) return true;
    bool allowed;
    if (Pixel1x() && info.form == Form::TexAddr) {
        allowed = modifier == SrcModSign;  // the texture-address instructions take _bx2 only
    } else if (Pixel1x()) {
        // Relies on the numeric order of the SrcMod values: everything up to and including the
        // complement is accepted. Renumbering them would change which modifiers pass.
        allowed = modifier <= SrcModComplement;
    } else {
        // In 2.0 and in vertex shaders negation is the only source modifier that passes.
        allowed = modifier == SrcModNegate;
    }
    if (!allowed)
        return Fail(std::string("source modifier ") + ModifierName(modifier) + " is not available on " +
                    Quote(Trim(text)) + " in " + VersionName() + " " + std::string(info.name));
    return true;
}

// ---------------------------------------------------------------------------
// 4. Statements: version line, dcl, def, instructions
// ---------------------------------------------------------------------------

bool Assembler::ParseVersion(std::string_view statement) {
    const std::string word = Lower(Trim(statement));
    for (int v = 0; v < kVersionCount; ++v) {
        // Accepts the version with dots too, so "vs.1.1" equals "vs_1_1".
        std::string dotted = kVersions[v].name;
        for (char& c : dotted)
            if (c == '_') c = '.';
        if (word == kVersions[v].name || word == dotted) {
            mVersion = Version(v);
            mHaveVersion = true;
            const VersionInfo& info = kVersions[v];
            // The version token has to be the first one. It is, because Run sends the first
            // non-empty line here and passes nothing to Statement until this has succeeded.
            mTokens.push_back(info.pixel ? PixelVersion(info.major, info.minor)
                                         : VertexVersion(info.major, info.minor));
            return true;
        }
    }
    // Separates a version that is merely not supported, such as "vs_3_0", from a program that
    // starts with something else.
    if (word.size() >= 2 && (word.compare(0, 2, "vs") == 0 || word.compare(0, 2, "ps") == 0))
        return Fail("unsupported shader version " + Quote(Trim(statement)));
    return Fail("the program must start with its version (such as vs_1_1 or ps_2_0), not " + Quote(Trim(statement)));
}

std::vector<std::string_view> SplitOperands(std::string_view s) {
    std::vector<std::string_view> out;
    s = Trim(s);
    // Blank text means no operands at all, as for "nop", rather than a single empty one.
    if (s.empty()) return out;
    size_t start = 0;
    // Runs one step past the end so that the last piece is stored as well. Empty pieces are kept:
    // "r0,,r1" gives three entries, and Statement reports the middle one as missing.
    for (size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == ',') {
            out.push_back(Trim(s.substr(start, i - start)));
            start = i + 1;
        }
    return out;
}

// Turns "dcl_usage reg" into a declaration word, whose content depends on the register file and
// the kind of shader, followed by the register as a destination. The sampler branch comes first
// because s# would otherwise fall to the pixel rules, which allow no suffix.
bool Assembler::Dcl(const std::vector<std::string>& parts, const std::vector<std::string_view>& operands) {
    if (operands.size() != 1) return Fail("dcl takes one register");
    Register reg;
    uint32_t mask = 0;
    if (!ParseDest(operands[0], reg, mask)) return false;
    uint32_t declaration = kParamBit;
    // The first suffix holds the texture type or the usage with its index, as in "texcoord3". It
    // stays empty for a plain "dcl".
    const std::string usage = parts.size() > 1 ? parts[1] : std::string();
    if (parts.size() > 2) return Fail("unexpected modifier on dcl");
    if (reg.file->type == RegSampler) {
        const UsageName* type = nullptr;
        for (const UsageName& t : kSamplerTypes)
            if (t.name == usage) type = &t;
        if (!type) return Fail("a sampler needs its texture type (dcl_2d, dcl_cube, dcl_volume)");
        if (mask != 0xF) return Fail("a sampler declaration takes no write mask");
        declaration |= type->usage << kDclTextureTypeShift;
    } else if (!kVersions[mVersion].pixel) {
        if (reg.file->type != RegInput) return Fail("vertex shaders declare input registers (v#) only");
        const UsageName* found = nullptr;
        uint32_t index = 0;
        // A usage fits when its name is a prefix and only a number, or nothing, follows. For
        // "texcoord3" the rest is "3"; for "positiont" the entry "position" leaves "t" and is
        // skipped.
        for (const UsageName& u : kUsages) {
            if (usage.compare(0, u.name.size(), u.name) != 0) continue;
            std::string_view digits = std::string_view(usage).substr(u.name.size());
            if (!digits.empty() && (!TakeNumber(digits, index) || !digits.empty())) continue;
            if (!found || u.name.size() > found->name.size()) found = &u;  // "positiont" over "position"
        }
        if (!found)
            return Fail(usage.empty() ? "dcl of a vertex input needs its usage (such as dcl_position)"
                                      : "unknown usage " + Quote("dcl_" + usage));
        // Parsed again for the chosen entry, because the loop may have left the value of another
        // attempt. With no digits TakeNumber sets 0, so "dcl_texcoord" equals "dcl_texcoord0".
        index = 0;
        std::string_view digits = std::string_view(usage).substr(found->name.size());
        TakeNumber(digits, index);
        // The usage index has four bits in the token, so 15 is the largest that fits.
        if (index > 15) return Fail("usage index out of range");
        declaration |= found->usage | index << kDclUsageIndexShift;
    } else {
        // Colors and texture coordinates of pixel shaders are identified by their register alone,
        // so a usage suffix is an error here.
        if (reg.file->type != RegInput && reg.file->type != RegTexture)
            return Fail("pixel shaders declare v#, t# and s# only");
        if (!usage.empty()) return Fail("unexpected " + Quote("_" + usage) + " on the dcl of " + Quote(operands[0]));
    }
    Emit(OpDcl, {declaration, DestWord(reg, mask, 0)});
    return true;
}

// Strips the sign and an optional trailing f by hand, because std::from_chars takes neither a
// leading plus nor a suffix. "- 1.5f" gives -1.5.
bool ParseFloat(std::string_view s, float& value) {
    s = Trim(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s = Trim(s.substr(1));
    }
    if (!s.empty() && (s.back() == 'f' || s.back() == 'F')) s.remove_suffix(1);
    // A second sign is refused explicitly; from_chars would accept the minus in "+-1".
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
    // The whole text has to be consumed, so "1.0x" is an error instead of 1.0. Values outside the
    // range of double are refused through ec.
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    value = float(negative ? -d : d);
    return true;
}

// from_chars reads a minus by itself, and a number beyond 32 bits fails through ec. As in
// ParseFloat, leftover characters are an error.
bool ParseInt(std::string_view s, int32_t& value) {
    s = Trim(s);
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// Handles def, defi and defb: one register and then four values, or a single one for defb. The
// values become raw parameter words after the destination word.
bool Assembler::Def(const InstructionInfo& info, const std::vector<std::string_view>& operands) {
    const uint32_t wanted = info.form == Form::Def ? RegConst : info.form == Form::DefI ? RegConstInt : RegConstBool;
    const size_t values = info.form == Form::DefB ? 1 : 4;
    if (operands.size() != values + 1)
        return Fail(std::string(info.name) + " takes a register and " + std::to_string(values) + " value" +
                    (values > 1 ? "s" : ""));
    Register reg;
    uint32_t mask = 0;
    if (!ParseDest(operands[0], reg, mask)) return false;
    // A constant is defined as a whole, so any partial write mask is refused; a mask of ".xyzw"
    // makes no difference.
    if (reg.file->type != wanted || mask != 0xF)
        return Fail(std::string(info.name) + " cannot define " + Quote(operands[0]));
    std::vector<uint32_t> params = {DestWord(reg, mask, 0)};
    for (size_t k = 1; k <= values; ++k) {
        if (info.form == Form::Def) {
            float f = 0;
            if (!ParseFloat(operands[k], f)) return Fail("bad number " + Quote(operands[k]));
            // Stores the bit pattern, not a converted integer: 1.0 becomes 0x3F800000.
            params.push_back(std::bit_cast<uint32_t>(f));
        } else if (info.form == Form::DefI) {
            int32_t i = 0;
            if (!ParseInt(operands[k], i)) return Fail("bad integer " + Quote(operands[k]));
            // Negative integers keep their two's complement bits, so -1 becomes 0xFFFFFFFF.
            params.push_back(uint32_t(i));
        } else {
            const std::string b = Lower(operands[k]);
            if (b != "true" && b != "false") return Fail("defb takes true or false, not " + Quote(operands[k]));
            params.push_back(b == "true" ? 1u : 0u);
        }
    }
    Emit(info.opcode, params);
    return true;
}

// Assembles one line in stages: instruction lookup, version check, modifiers, destination,
// sources. The words are collected in order and emitted only at the end, since the length field of
// 2.0 needs their final count.
bool Assembler::Statement(std::string_view statement) {
    std::string_view s = Trim(statement);
    bool coIssue = false;
    if (!s.empty() && s[0] == '+') {
        coIssue = true;
        s = Trim(s.substr(1));
    }
    const std::string_view word = TakeWord(s);
    if (word.empty()) return Fail("unexpected " + Quote(s));
    // The name must be followed by space or the end of the line, so "mov.x r0" or "add,r0" is
    // refused here instead of giving a confusing operand error.
    if (!s.empty() && !IsSpace(s[0])) return Fail("unexpected " + Quote(s) + " after " + Quote(word));
    const std::vector<std::string> parts = SplitSuffixes(word);
    const InstructionInfo* info = nullptr;
    for (const InstructionInfo& i : kInstructions)
        if (i.name == parts[0]) info = &i;
    if (!info) {
        // A repeated version line splits into "ps" or "vs" and finds no instruction; the whole
        // word is checked again to give a clearer message.
        const std::string lower = Lower(word);
        if (lower.compare(0, 3, "vs_") == 0 || lower.compare(0, 3, "ps_") == 0)
            return Fail("a second version line " + Quote(word));
        return Fail("unknown instruction " + Quote(word));
    }
    // The name is known at this point, so the message can say that the version is at fault and not
    // the spelling.
    if (!(info->versions & Bit(mVersion))) return Fail(Quote(parts[0]) + " is not available in " + VersionName());
    if (coIssue && !Pixel1x()) return Fail("co-issue (+) is only available in pixel shaders 1.x");
    const std::vector<std::string_view> operands = SplitOperands(s);
    for (std::string_view o : operands)
        if (o.empty()) return Fail("missing operand");
    const uint32_t coIssueBit = coIssue ? kCoIssue : 0u;

    if (info->form == Form::Dcl) return Dcl(parts, operands);
    // Instructions without a destination have nothing to saturate or scale, so a suffix on them is
    // an error. dcl has already left, as its suffix is a usage and not a modifier.
    if (parts.size() > 1 &&
        (info->form == Form::Def || info->form == Form::DefI || info->form == Form::DefB || info->dsts == 0))
        return Fail(Quote(parts[0]) + " takes no modifier");
    if (info->form == Form::Def || info->form == Form::DefI || info->form == Form::DefB) return Def(*info, operands);

    // Instruction modifiers.
    uint32_t resultMods = 0, shift = 0;
    // Starts at 1 because parts[0] is the instruction name. Result modifiers are bits that add up,
    // while the shift is one number of which only one can apply.
    for (size_t k = 1; k < parts.size(); ++k) {
        const std::string& m = parts[k];
        uint32_t addMod = 0, addShift = 0;
        if (m == "sat")
            addMod = kResultSaturate;
        else if (m == "pp")
            addMod = kResultPartialPrecision;
        else if (m == "x2")
            addShift = 1;
        else if (m == "x4")
            addShift = 2;
        else if (m == "d2")
            addShift = 15;
        else if (m == "x8" || m == "d4" || m == "d8" || m == "centroid")
            addShift = 16;  // real, not in these versions
        else
            return Fail("unknown instruction modifier " + Quote("_" + m));
        // The value 16 lies outside the four-bit field and marks names that are refused in every
        // version. Otherwise pixel 1.x takes all but _pp, ps_2_0 takes _sat and _pp but no shift,
        // and vertex shaders take none.
        const bool available = addShift == 16     ? false
                               : Pixel1x()        ? addMod != kResultPartialPrecision
                               : mVersion == PS20 ? addShift == 0
                                                  : false;
        if (!available) return Fail("modifier " + Quote("_" + m) + " is not available in " + VersionName());
        // Any second shift counts as a repeat, so "_x2_x4" is refused just like "_x2_x2".
        // "_x2_sat" passes because the two use separate fields.
        if ((addMod & resultMods) || (addShift && shift)) return Fail("modifier " + Quote("_" + m) + " given twice");
        resultMods |= addMod;
        shift = addShift ? addShift : shift;
    }

    const bool pixel1x = Pixel1x();
    // For mad this is 1 + 3 = 4. texkill has zeros in the table and gets its one operand on the
    // next line.
    int wantOperands = info->dsts + info->srcs;
    if (info->form == Form::TexKill) wantOperands = 1;
    if (int(operands.size()) != wantOperands)
        return Fail(Quote(parts[0]) + " takes " + std::to_string(wantOperands) + " operand" +
                    (wantOperands == 1 ? "" : "s") + ", not " + std::to_string(operands.size()));

    std::vector<uint32_t> params;
    // Index of the operand to read, carried from the destination to the sources: the first source
    // is operand 1 after a destination and operand 0 without one.
    size_t next = 0;
    if (info->dsts == 1 || info->form == Form::TexKill) {
        Register reg;
        uint32_t mask = 0;
        if (!ParseDest(operands[next], reg, mask)) return false;
        const uint32_t type = reg.file->type;
        bool ok;
        // Each form admits its own destination files. The default case also ties the address
        // register to its instruction: mov writes a0 in vs_1_1, mova in vs_2_0, and mova can write
        // nothing else.
        switch (info->form) {
            case Form::TexDest:
            case Form::TexAddr: ok = type == RegTexture; break;
            case Form::TexKill: ok = type == RegTexture || (!pixel1x && type == RegTemp); break;
            case Form::Texld: ok = type == RegTemp; break;
            default:
                if (type == RegAddr && !kVersions[mVersion].pixel) {
                    ok = info->opcode == (TwoPointO() ? OpMova : OpMov);
                } else {
                    // The table marks t# as writable for all versions; the last condition limits
                    // that to pixel 1.x.
                    ok = (reg.file->access & kWrite) && info->opcode != OpMova && !(type == RegTexture && !pixel1x);
                }
        }
        if (!ok) return Fail(Quote(operands[next]) + " cannot be the destination of " + std::string(parts[0]));
        // A shift of 16 cannot arrive here, since such a modifier was refused above; a larger
        // value would spill into neighboring bits.
        params.push_back(DestWord(reg, mask, resultMods | shift << kDestShiftShift));
        ++next;
    }
    for (int k = 0; k < info->srcs; ++k, ++next) {
        Register reg;
        uint32_t swizzle = 0, modifier = 0;
        if (!ParseSource(operands[next], reg, swizzle, modifier)) return false;
        const uint32_t type = reg.file->type;
        // Flow instructions name the exact register file for each source: loop takes aL and then
        // i#, callnz a label and then b#.
        int wanted = info->form == Form::Flow ? info->special[k] : kOrdinary;
        // The second source of texld and its variants is the sampler. The first one stays ordinary
        // and may be any readable register.
        if (info->form == Form::Texld && k == 1) wanted = RegSampler;
        bool ok;
        if (wanted != kOrdinary) {
            // These registers are taken as a whole, so even a valid swizzle or a minus sign is
            // refused.
            ok = type == uint32_t(wanted) && swizzle == kSwizzleIdentity && modifier == SrcModNone;
        } else if (info->form == Form::TexAddr) {
            // The first source of a texture-address instruction is a t# register. Only texm3x3spec
            // has a second, which may be any readable register, such as a constant.
            ok = k == 0 ? type == RegTexture : (reg.file->access & kRead) != 0;
        } else {
            ok = (reg.file->access & kRead) != 0;
        }
        if (!ok)
            return Fail(Quote(operands[next]) + " cannot be source " + std::to_string(k + 1) + " of " +
                        std::string(parts[0]));
        if (!CheckSourceModifier(modifier, *info, operands[next])) return false;
        params.push_back(SourceWord(reg, swizzle, modifier));
        // In 2.0 the address word comes directly after the source it belongs to. Collecting these
        // words at the end would attach them to the wrong operands.
        if (reg.relative && TwoPointO()) params.push_back(reg.relativeWord);
    }
    Emit(info->opcode | info->control | coIssueBit, params);
    return true;
}

// ---------------------------------------------------------------------------
// 5. Driver
// ---------------------------------------------------------------------------

bool Assembler::Run(std::string_view text, std::vector<uint32_t>& tokens) {
    size_t pos = 0;
    mLine = 0;
    // The test includes the end of the text, so a last line without a newline is read too. Text
    // that does end in one gives an extra empty line, which is skipped.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Counted before blank and comment lines are skipped, so that messages name the line as it
        // stands in the text.
        ++mLine;
        // Comments, when the text did not come through the preprocessor.
        for (size_t i = 0; i < line.size(); ++i)
            if (line[i] == ';' || (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/')) {
                // Comments are cut before the character check below, so they may contain any
                // character.
                line = line.substr(0, i);
                break;
            }
        // std::strchr also finds the terminating zero of its string, so a zero byte would pass as
        // allowed; the extra test for 0 refuses it.
        for (char c : line)
            if (!(IsWordChar(c) || IsSpace(c) || std::strchr("+-.,[]", c)) || c == 0)
                return Fail("unexpected character " +
                            (c >= 32 && c < 127 ? Quote(std::string(1, c)) : "code " + std::to_string(uint8_t(c))));
        line = Trim(line);
        if (line.empty()) continue;
        // The first line with any content has to be the version, and each later one is a
        // statement.
        const bool ok = mHaveVersion ? Statement(line) : ParseVersion(line);
        if (!ok) return false;
    }
    if (!mHaveVersion) {
        mLine = 0;
        return Fail("the program has no version line");
    }
    mTokens.push_back(kEndToken);
    // The caller's vector is filled only here, after every line has passed, so no partial program
    // gets out.
    tokens = std::move(mTokens);
    return true;
}

}  // namespace

// Clearing first means that a failure leaves the vector empty. The assembler is created for this
// one call, so nothing carries over between programs; diag is written only on an error.
bool AssembleShaderText(std::string_view text, std::vector<uint32_t>& tokens, ShaderDiagnostic& diag) {
    tokens.clear();
    return Assembler(diag).Run(text, tokens);
}

}  // namespace vxd3dx
