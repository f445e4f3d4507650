// Our HLSL compiler for shader models 1 and 2 (vs_1_1, vs_2_0, ps_1_1 to
// ps_1_3, ps_2_0), behind D3DXCompileShader*.
//
// Stages and where they live:
//   1. ShaderPreprocessor  macros (the caller's and #define, function-like
//                          too), #if, #include through a reader, line map
//   2. HlslParser          lexer and parser -> syntax tree (HlslAst.h)
//   3. HlslLower           the entry point run symbolically: functions
//                          inlined, branches flattened into selects, loops
//                          unrolled (or kept: vs_2_0 loop aL), intrinsics
//                          -> a graph of vector operations (HlslIr.h)
//   4. HlslIr              folding, simplification and sharing as nodes
//                          are made; operations the profile lacks built
//                          from others
//   5. HlslCodegen         registers, instruction order, temporaries, limits
//                          -> assembly text (ps_1_x: HlslCodegenPs1)
//   6. ShaderAssembler     the text -> the token stream, then checked by the
//                          device's decoder (ShaderCode.h)
//
// Registers of uniforms: register(cN)/register(sN)/register(iN) as written;
// the rest in the order declared (globals, then the entry point's uniform
// parameters), each at the lowest free registers that hold it whole; only
// uniforms the program reads get registers. A matrix takes one register per
// column (column-major, the default) or per row (row_major). Literal
// constants go into def registers after them. An int uniform that counts a
// vs_2_0 loop takes an integer register (i#), which the caller sets to
// (count, 0, 1, 0); a loop of a known count kept as a loop takes the lowest
// integer register left, defined in the program (defi).
//
// Loops in vs_2_0: one counted by a uniform is a loop ("rep", or "loop aL"
// when its counter indexes a uniform array); one of a known count is
// unrolled, or kept the same way when marked [loop] or when unrolled the
// program does not fit, wherever a loop register can count it (see
// HlslLower.h); the other profiles unroll every loop.
//
// Messages: "<file>(<line>,<column>): error: <text>", the line counted in
// the source as written (in the included file for an error there), the
// column in the line after macro expansion; errors about the whole program
// (a limit, a missing entry point) name the entry point's line or none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ShaderPreprocessor.h"

namespace vxd3dx {

struct HlslRequest {
    std::string_view source;
    std::string sourceName;  // "memory" or the file's name
    ShaderMacroList macros;
    std::string entry;
    std::string profile;
    ShaderIncludeReader include;  // empty: #include is an error
};

struct HlslResult {
    std::vector<uint32_t> tokens;
    std::string assembly;  // what the assembler was given
    std::string error;     // the message on failure
    int arithmeticSlots = 0, textureSlots = 0, temporaries = 0;
};

// False with result.error on failure. Hostile text is refused with a
// message: nesting, sizes and loop passes are bounded.
bool CompileHlsl(const HlslRequest& request, HlslResult& result);

}  // namespace vxd3dx
