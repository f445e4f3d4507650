// The HLSL compiler's lowering: the entry point and everything it calls,
// run symbolically into one Graph (HlslIr.h). Its class and the files it
// spans: HlslLowering.h.
//
// - Functions are inlined at each call; arguments are copied in, out and
//   inout parameters copied back; recursion is refused.
// - Variables hold lists of graph components, so assignments, swizzles,
//   write masks, members and constant indices move components around and
//   make no instructions.
// - if/else whose condition is known is taken or skipped; otherwise both
//   branches run and every variable they changed becomes a select on the
//   condition. return, break and continue set flags that guard what
//   follows in the same way.
// - Loops whose condition is known at every pass are unrolled (at most
//   kMaxUnroll passes). In vs_2_0 a loop "for (int i = 0; i < n; i++)"
//   whose count n is a uniform int stays a loop (loop aL, i#): n lives in
//   an integer register, i indexes uniform arrays of one register an
//   element through aL, its value is carried beside, and the variables
//   the body changes become Phi nodes. A loop whose count is known may stay
//   a loop the same way (KeepLoops), its count in a defi register, when it
//   counts up by a constant step, at most 255 times, and nothing leaves it
//   early; vs_2_0 loops do not nest, so loops inside it are unrolled.
// - Uniform arrays may be indexed by computed values in vertex shaders
//   (relative addressing through a0).
//
// Uniforms are recorded here and given registers by the code generator,
// which knows which of them are used.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "HlslAst.h"
#include "HlslIr.h"

namespace vxd3dx::hlsl {

constexpr int kMaxUnroll = 1024;

// A varying input or output of the entry point, by semantic.
struct Varying {
    std::string semantic;  // as written
    std::string name;      // upper-case semantic name without its index
    uint32_t index = 0;
    int width = 4;
    SourcePos pos = 0;
    int node = kNoNode;    // inputs: the Input node
    uint8_t written = 0;   // outputs: components given a value (bit per component)
    std::vector<Component> value;  // outputs: the final value (node kNoNode where not written)
};

struct UniformInfo {
    std::string name;
    const Type* type = nullptr;
    SourcePos pos = 0;
    char file = 'c';            // 'c' constants, 's' samplers, 'i' loop counts
    int explicitRegister = -1;  // register(...) as written
    SamplerKind samplerUse = SamplerKind::Any;  // samplers: the kind the program samples
    uint32_t registers = 1;
    int assigned = -1;  // the code generator's choice
};

// Which loops with a count known when compiling stay loops in vs_2_0:
// those marked [loop], all of them (but [unroll]), or none.
enum class KeepLoops : uint8_t { Marked, All, None };

struct LoweredProgram {
    explicit LoweredProgram(Profile p) : graph(p) {}
    Graph graph;
    SourcePos entryPos = kNoPos;  // where limits of the whole program are reported
    std::vector<Varying> inputs;
    std::vector<Varying> outputs;
    std::vector<UniformInfo> uniforms;
    int keptCountedLoops = 0;  // loops of a known count kept as loops
    int keepableLoops = 0;     // and unrolled that could have been kept
};

void LowerProgram(const Program& program, TypeTable& types, std::string_view entry, LoweredProgram& out,
                  KeepLoops keep = KeepLoops::Marked);

// The semantic split into its name (upper case) and index: "TEXCOORD3" ->
// ("TEXCOORD", 3), "COLOR" -> ("COLOR", 0).
void SplitSemantic(std::string_view semantic, std::string& name, uint32_t& index);

}  // namespace vxd3dx::hlsl
