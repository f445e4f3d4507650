// Index
//   Registers     reading sources (swizzle, modifiers, relative addressing), writing destinations
//   Arithmetic    one instruction's result
//   Flow          loops, branches, calls; the run
#include "VertexProgram.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vxr {

namespace {

// Interprets a decoded vertex program, one vertex per run. Prepare fills the constant tables and
// must come before Run, which reads them and follows the kept pointer to the program. Run sets up
// a fresh Machine, steps a program counter through the code and handles jumps, loops, calls and
// address loads itself. Other instructions go to Compute, which fetches operands through
// Exec::Read, and Exec::Write stores the result under the destination mask. What changes during a
// run lives in the Machine on Run's stack, so no vertex sees another's registers.
struct Reg {
    float v[4];
};

constexpr Reg kZero{{0, 0, 0, 0}};

Reg FromVec(Vec4 a) {
    return {{a.x, a.y, a.z, a.w}};
}
Vec4 ToVec(const Reg& r) {
    return {r.v[0], r.v[1], r.v[2], r.v[3]};
}

// Everything one vertex's run changes.
struct Machine {
    Reg r[12];
    Reg in[VertexProgramRunner::kInputs];
    Reg a0;  // as floats; read rounded
    int32_t aL = 0;
    Reg oPos, oD[2], oT[8], oFog, oPts;
    // Raised by Write for the fog and point size registers whatever components the mask selects,
    // and handed to the caller, who can then tell a written value from a default.
    bool wroteFog = false, wrotePts = false;
};

}  // namespace

// Copies the constants, so later changes to the state need another Prepare. The program is kept
// only by pointer and must outlive the runs.
void VertexProgramRunner::Prepare(const ShaderProgram& program, const PipelineState& state) {
    program_ = &program;
    for (uint32_t i = 0; i < 256; ++i)
        constF_[i] = {state.vsConstantsF[i][0], state.vsConstantsF[i][1], state.vsConstantsF[i][2],
                      state.vsConstantsF[i][3]};
    std::memcpy(constI_, state.vsConstantsI, sizeof constI_);
    for (uint32_t i = 0; i < 16; ++i) constB_[i] = state.vsConstantsB[i] != 0;
    // The program's own definitions go in after the device's values because the later write wins:
    // a def for c5 replaces whatever the device holds in c5.
    for (const ShaderFloatDef& d : program.floatDefs)
        constF_[d.index] = {d.value[0], d.value[1], d.value[2], d.value[3]};
    for (const ShaderIntDef& d : program.intDefs) std::memcpy(constI_[d.index], d.value, sizeof constI_[0]);
    for (const ShaderBoolDef& d : program.boolDefs) constB_[d.index] = d.value;
}

namespace {

// ---- Registers -----------------------------------------------------------------------------------------

class Exec {
public:
    // Keeps pointers and a reference, no copies, so it must not outlive the runner's tables or the
    // Machine.
    Exec(const Vec4* constF, const int32_t (*constI)[4], const bool* constB, Machine& m)
        : constF_(constF), constI_(constI), constB_(constB), m_(m) {}

    // Fetches the raw register, then applies the swizzle, then the modifier. The offset and
    // relative addressing affect constants only; other files ignore both.
    Reg Read(const ShaderSource& s, int offset = 0) const {
        Reg raw = kZero;
        switch (s.file) {
            case kFileTemp: raw = m_.r[s.index]; break;
            case kFileInput: raw = m_.in[s.index]; break;
            case kFileConst: {
                // Summed in 64 bits so that base, offset and address cannot wrap round into the
                // valid range. With base 5 and a0.x = -7 the index is -2, and raw stays zero.
                int64_t index = int64_t(s.index) + offset;
                if (s.relative == kFileAddrOrTexture)
                    index += AddressOf(m_.a0.v[s.relComponent]);
                else if (s.relative == kFileLoop)
                    index += m_.aL;
                if (index >= 0 && index < 256) raw = FromVec(constF_[index]);
                break;
            }
            default: break;
        }
        Reg out;
        // Two bits per output component, x in the lowest pair: 0xE4 (binary 11 10 01 00) keeps x,
        // y, z, w in place, while 0x00 copies x to all four.
        for (int c = 0; c < 4; ++c) out.v[c] = raw.v[(s.swizzle >> (2 * c)) & 3];
        for (float& f : out.v) {
            switch (s.modifier) {
                case kModNeg: f = -f; break;
                case kModAbs: f = std::fabs(f); break;
                case kModAbsNeg: f = -std::fabs(f); break;
                default: break;
            }
        }
        return out;
    }

    // a0 holds what mov (1.1, rounded down) or mova (2.0, rounded to nearest) put there.
    static int32_t AddressOf(float a) { return std::isfinite(a) ? int32_t(std::fmax(-1e6f, std::fmin(1e6f, a))) : 0; }

    // The value arrives fully computed, so an instruction may name the same register as source and
    // destination. Files not listed here drop the write.
    void Write(const ShaderDest& d, const Reg& value) {
        Reg* target = nullptr;
        switch (d.file) {
            case kFileTemp: target = &m_.r[d.index]; break;
            case kFileAddrOrTexture: target = &m_.a0; break;
            case kFileRastOut:
                target = d.index == 0 ? &m_.oPos : d.index == 1 ? &m_.oFog : &m_.oPts;
                if (d.index == 1) m_.wroteFog = true;
                if (d.index == 2) m_.wrotePts = true;
                break;
            case kFileAttrOut: target = &m_.oD[d.index]; break;
            case kFileTexCrdOut: target = &m_.oT[d.index]; break;
            default: return;
        }
        // Unselected components keep their old value: mask 0x5 changes x and z and leaves y and w.
        for (int c = 0; c < 4; ++c)
            if (d.mask & (1u << c)) target->v[c] = value.v[c];
    }

    // Indexes without a range check, relying on the operand checks made when the program was
    // created.
    int32_t Int(const ShaderSource& s, int c) const { return constI_[s.index][c]; }
    bool Bool(const ShaderSource& s) const { return constB_[s.index]; }

    Machine& M() { return m_; }

private:
    const Vec4* constF_;
    const int32_t (*constI_)[4];
    const bool* constB_;
    Machine& m_;
};

// ---- Arithmetic ----------------------------------------------------------------------------------------

Reg Splat(float f) {
    return {{f, f, f, f}};
}

float Dot3(const Reg& a, const Reg& b) {
    return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2];
}
float Dot4(const Reg& a, const Reg& b) {
    return Dot3(a, b) + a.v[3] * b.v[3];
}

// Computes the value of an arithmetic instruction; the matrix forms read
// consecutive constant registers.
Reg Compute(const ShaderInstruction& in, const Exec& x, uint16_t version) {
    Reg s[3];
    // The matrix forms read only their vector here; the rows follow in their own case, each with
    // its own offset. The comparison needs the matrix opcodes to stay contiguous from kOpM4x4 to
    // kOpM3x2.
    const uint32_t plainSources = (in.op >= kOpM4x4 && in.op <= kOpM3x2) ? 1 : in.sourceCount;
    for (uint32_t i = 0; i < plainSources && i < 3; ++i) s[i] = x.Read(in.src[i]);
    // Starting from zero defines the components that a matrix form with fewer than four rows does
    // not compute.
    Reg d = kZero;
    auto each = [&](auto f) {
        for (int c = 0; c < 4; ++c) d.v[c] = f(c);
    };
    const bool v11 = version == 0x0101;
    switch (in.op) {
        case kOpMov:
        case kOpMova: d = s[0]; break;
        case kOpAdd: each([&](int c) { return s[0].v[c] + s[1].v[c]; }); break;
        case kOpSub: each([&](int c) { return s[0].v[c] - s[1].v[c]; }); break;
        case kOpMul: each([&](int c) { return s[0].v[c] * s[1].v[c]; }); break;
        case kOpMad: each([&](int c) { return s[0].v[c] * s[1].v[c] + s[2].v[c]; }); break;
        case kOpLrp: each([&](int c) { return s[0].v[c] * (s[1].v[c] - s[2].v[c]) + s[2].v[c]; }); break;
        // Comparisons with NaN are false, so if either operand is NaN, min and max both yield the
        // second source, and slt and sge both give 0.
        case kOpMin: each([&](int c) { return s[0].v[c] < s[1].v[c] ? s[0].v[c] : s[1].v[c]; }); break;
        case kOpMax: each([&](int c) { return s[0].v[c] >= s[1].v[c] ? s[0].v[c] : s[1].v[c]; }); break;
        case kOpSlt: each([&](int c) { return s[0].v[c] < s[1].v[c] ? 1.0f : 0.0f; }); break;
        case kOpSge: each([&](int c) { return s[0].v[c] >= s[1].v[c] ? 1.0f : 0.0f; }); break;
        // Floor makes negative input wrap upwards: -1.25 gives -1.25 - (-2) = 0.75.
        case kOpFrc: each([&](int c) { return s[0].v[c] - std::floor(s[0].v[c]); }); break;
        case kOpAbs: each([&](int c) { return std::fabs(s[0].v[c]); }); break;
        case kOpSgn: each([&](int c) { return s[0].v[c] > 0 ? 1.0f : s[0].v[c] < 0 ? -1.0f : 0.0f; }); break;
        case kOpDp3: d = Splat(Dot3(s[0], s[1])); break;
        case kOpDp4: d = Splat(Dot4(s[0], s[1])); break;
        // Scalar instructions read the last component of their (usually replicated) source.
        case kOpRcp: d = Splat(s[0].v[3] == 1.0f ? 1.0f : 1.0f / s[0].v[3]); break;
        case kOpRsq: {
            // The sign is dropped before the root, so -4 gives 0.5 instead of NaN; zero gives
            // infinity.
            const float a = std::fabs(s[0].v[3]);
            d = Splat(a == 1.0f ? 1.0f : 1.0f / std::sqrt(a));
            break;
        }
        case kOpExp: d = Splat(std::exp2(s[0].v[3])); break;
        case kOpLog: {
            const float a = std::fabs(s[0].v[3]);
            d = Splat(a == 0.0f ? -HUGE_VALF : std::log2(a));
            break;
        }
        case kOpExpP: {
            const float w = s[0].v[3];
            if (v11) {
                // Version 1.1 returns separate parts: w = 2.5 gives 2^2 = 4, the fraction 0.5, the
                // full 2^2.5 (about 5.66) and 1.
                const float f = std::floor(w);
                d = {{std::exp2(f), w - f, std::exp2(w), 1.0f}};
            } else {
                d = Splat(std::exp2(w));
            }
            break;
        }
        case kOpLogP: {
            // For a = 10 in version 1.1, log2 is about 3.32, so the exponent is 3 and the mantissa
            // 10 / 8 = 1.25. Zero is handled apart because its exponent would be minus infinity
            // and the division meaningless.
            const float a = std::fabs(s[0].v[3]);
            if (a == 0.0f) {
                d = v11 ? Reg{{-HUGE_VALF, 1.0f, -HUGE_VALF, 1.0f}} : Splat(-HUGE_VALF);
            } else if (v11) {
                // Exponent and mantissa: a = mantissa * 2^exponent, mantissa in [1, 2).
                const float e = std::floor(std::log2(a));
                d = {{e, a / std::exp2(e), std::log2(a), 1.0f}};
            } else {
                d = Splat(std::log2(a));
            }
            break;
        }
        case kOpLit: {
            // x: N.L, y: N.H, w: specular power within +-128.
            const float nl = s[0].v[0], nh = s[0].v[1];
            // The highlight needs both N.L and N.H positive, so a surface facing away gets none
            // and pow never sees a negative base. Source (0.3, 0.5, _, 2) gives (1, 0.3, 0.25, 1).
            const float power = std::fmax(-127.9961f, std::fmin(127.9961f, s[0].v[3]));
            d = {{1.0f, nl > 0 ? nl : 0.0f, (nl > 0 && nh > 0) ? std::pow(nh, power) : 0.0f, 1.0f}};
            break;
        }
        // With sources (_, d*d, d*d, _) and (_, 1/d, _, 1/d) this gives (1, d, d*d, 1/d), the
        // terms of a distance attenuation.
        case kOpDst: d = {{1.0f, s[0].v[1] * s[1].v[1], s[0].v[2], s[1].v[3]}}; break;
        case kOpPow: d = Splat(std::pow(std::fabs(s[0].v[3]), s[1].v[3])); break;
        case kOpCrs:
            d = {{s[0].v[1] * s[1].v[2] - s[0].v[2] * s[1].v[1], s[0].v[2] * s[1].v[0] - s[0].v[0] * s[1].v[2],
                  s[0].v[0] * s[1].v[1] - s[0].v[1] * s[1].v[0], 0.0f}};
            break;
        case kOpNrm: {
            // The length comes from x, y, z, but w is scaled too: (3, 0, 4, 10) has k = 0.2 and
            // becomes (0.6, 0, 0.8, 2). A zero vector yields zeros, not NaN.
            const float len2 = Dot3(s[0], s[0]);
            const float k = len2 > 0 ? 1.0f / std::sqrt(len2) : 0.0f;
            each([&](int c) { return s[0].v[c] * k; });
            break;
        }
        case kOpSinCos: d = {{std::cos(s[0].v[3]), std::sin(s[0].v[3]), 0.0f, 0.0f}}; break;
        case kOpM4x4:
        case kOpM4x3:
        case kOpM3x4:
        case kOpM3x3:
        case kOpM3x2: {
            // The first digit of the opcode is the number of components per dot product, the
            // second the number of rows: M4x3 takes three four-component products, M3x4 four
            // three-component ones.
            const int rows = in.op == kOpM4x4 || in.op == kOpM3x4 ? 4 : in.op == kOpM3x2 ? 2 : 3;
            const bool four = in.op == kOpM4x4 || in.op == kOpM4x3;
            for (int row = 0; row < rows; ++row) {
                // Row n is the register n places after the named one: a 4x4 at c4 uses c4 to c7.
                const Reg m = x.Read(in.src[1], row);
                d.v[row] = four ? Dot4(s[0], m) : Dot3(s[0], m);
            }
            break;
        }
        default: break;
    }
    return d;
}

}  // namespace

// ---- Flow ----------------------------------------------------------------------------------------------

void VertexProgramRunner::Run(const Vec4* inputs, VertexProgramOutput& out) const {
    // The empty braces zero all registers, so temporaries, a0 and the position have defined values
    // before the program writes them.
    Machine m{};
    for (uint32_t i = 0; i < kInputs; ++i) m.in[i] = FromVec(inputs[i]);
    // Outputs the program leaves unwritten: white diffuse, black specular,
    // no fog, coordinates (0, 0, 0, 1).
    m.oD[0] = {{1, 1, 1, 1}};
    m.oFog = {{1, 1, 1, 1}};
    for (Reg& t : m.oT) t = {{0, 0, 0, 1}};
    Exec x(constF_, constI_, constB_, m);

    struct Frame {
        uint32_t start;  // the loop or rep instruction
        // Passes still to run, counting the current one.
        int32_t left;
        int32_t step;
        // aL as it was outside the loop, put back at the end so an enclosing loop continues with
        // its own counter.
        int32_t savedAL;
    };
    Frame loops[4];
    int depth = 0;
    uint32_t calls[8];
    int callDepth = 0;
    const auto& code = program_->code;
    const uint16_t version = uint16_t(program_->major << 8 | program_->minor);
    uint32_t executed = 0;
    // Each instruction counts, flow control included, which also ends calls that recurse. At the
    // limit the outputs are returned as they stand.
    for (uint32_t pc = 0; pc < code.size() && executed < kMaxExecuted; ++executed) {
        const ShaderInstruction& in = code[pc];
        switch (in.op) {
            case kOpNop:
            case kOpLabel: ++pc; break;
            // For an if at 4 whose target is 7, true continues at 5 and false at 8, just past the
            // target.
            case kOpIf: pc = x.Bool(in.src[0]) ? pc + 1 : in.target + 1; break;
            case kOpElse: pc = in.target + 1; break;  // reached from the if branch: skip to endif
            case kOpEndIf: ++pc; break;
            case kOpLoop:
            case kOpRep: {
                // The count is the first component of the integer constant, which loop names in
                // its second source and rep in its first. 300 becomes 255 and -3 becomes 0.
                const int32_t count = std::min(255, std::max(0, x.Int(in.src[in.op == kOpLoop ? 1 : 0], 0)));
                // A loop nested beyond the four frames is skipped like one with count 0, which
                // keeps the push below inside the array.
                if (count == 0 || depth == 4) {
                    pc = in.target + 1;
                    break;
                }
                Frame& f = loops[depth++];
                // Step 0 stands for rep, so a rep inside a loop leaves that loop's aL readable and
                // unchanged.
                f = {pc, count, 0, m.aL};
                if (in.op == kOpLoop) {
                    // Start and step within their legal ranges keep aL far
                    // from overflow however long the loop runs.
                    m.aL = std::clamp(x.Int(in.src[1], 1), 0, 255);
                    f.step = std::clamp(x.Int(in.src[1], 2), -128, 127);
                }
                ++pc;
                break;
            }
            case kOpEndLoop:
            case kOpEndRep: {
                Frame& f = loops[depth - 1];
                // Decremented before the test, so count 3 runs the body three times; with start 2
                // and step 5, aL is 2, 7, 12. The jump goes past the loop instruction, which would
                // otherwise push a new frame.
                if (--f.left > 0) {
                    m.aL += f.step;
                    pc = f.start + 1;
                } else {
                    m.aL = f.savedAL;
                    --depth;
                    ++pc;
                }
                break;
            }
            case kOpCall:
            case kOpCallNz:
                // The condition of callnz is its second source. With eight returns pending the
                // call is passed over, so the stack cannot overflow.
                if ((in.op == kOpCallNz && !x.Bool(in.src[1])) || callDepth == 8) {
                    ++pc;
                } else {
                    calls[callDepth++] = pc + 1;
                    pc = in.target;
                }
                break;
            case kOpRet:
                if (callDepth == 0) {
                    pc = uint32_t(code.size());  // the main program's end
                } else {
                    pc = calls[--callDepth];
                }
                break;
            case kOpMov:
                if (in.dst.file == kFileAddrOrTexture) {
                    // vs_1_1 loads a0 with mov, rounding down.
                    Reg a = x.Read(in.src[0]);
                    // Floor takes -1.5 to -2, where a plain cast would give -1. The value stored
                    // is whole, so the cast in AddressOf loses nothing.
                    for (float& f : a.v) f = std::floor(f);
                    x.Write(in.dst, a);
                } else {
                    x.Write(in.dst, Compute(in, x, version));
                }
                ++pc;
                break;
            case kOpMova: {
                Reg a = x.Read(in.src[0]);
                // Follows the current rounding mode; in the default one ties go to the even
                // number, so 2.5 becomes 2 and 3.5 becomes 4.
                for (float& f : a.v) f = std::nearbyint(f);
                x.Write(in.dst, a);
                ++pc;
                break;
            }
            default:
                x.Write(in.dst, Compute(in, x, version));
                ++pc;
                break;
        }
    }
    // Reached after a normal end and after the instruction limit alike, so every field of the
    // output is filled either way.
    out.position = ToVec(m.oPos);
    out.color[0] = ToVec(m.oD[0]);
    out.color[1] = ToVec(m.oD[1]);
    for (int i = 0; i < 8; ++i) out.texture[i] = ToVec(m.oT[i]);
    // Only x of the fog and point size registers is passed on; unwritten, they give 1 and 0.
    out.fog = m.oFog.v[0];
    out.pointSize = m.oPts.v[0];
    out.wroteFog = m.wroteFog;
    out.wrotePointSize = m.wrotePts;
}

}  // namespace vxr
