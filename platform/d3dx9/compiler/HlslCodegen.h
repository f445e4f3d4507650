// The HLSL compiler's back ends: a lowered program (HlslLower.h) -> shader
// assembly text for our assembler (ShaderAssembler.h).
//
// vs_1_1, vs_2_0 and ps_2_0 (HlslCodegen.cpp):
//   1. Live nodes from the outputs, kills and loop values back.
//   2. Registers: inputs by semantic, uniforms (register(...) kept, the
//      others in the order declared, globals before uniform parameters,
//      each at the lowest free registers that hold it), literal constants
//      packed into def registers after them.
//   3. Operands a profile cannot read where they are (a second constant
//      register in one vertex instruction, a swizzle ps_2_0 lacks, a texture
//      coordinate outside r#/t#) are copied to a temporary first.
//   4. Order: operands before their users, a loop's body between its loop
//      and endloop.
//   5. Temporaries: a result goes straight into the construct or output
//      that is its only use; the rest get registers by their live ranges,
//      scalars packed into free components.
//   6. Text, counting instruction slots against the profile's limits.
// ps_1_1 to ps_1_3 (HlslCodegenPs1.cpp): the same program read for what
// the 1.x instruction set can say; the rest is refused by name.
//
// Every failure throws CompileError; a program over a limit names it.
#pragma once

#include <string>

#include "HlslLower.h"

namespace vxd3dx::hlsl {

struct CodeStats {
    int arithmetic = 0;  // instruction slots (vertex: all)
    int texture = 0;     // pixel: texture instructions
    int temps = 0;       // temporary registers used
};

void GenerateCode(LoweredProgram& program, std::string& assembly, CodeStats& stats);

// Shared by both back ends.
struct RegisterLimits {
    int constants, samplers, integers;
};
RegisterLimits LimitsOf(Profile p);
// Gives every used uniform its registers (UniformInfo::assigned); used is
// indexed like program.uniforms.
void AllocateUniforms(LoweredProgram& program, const std::vector<char>& used);
void GeneratePs1x(LoweredProgram& program, std::string& assembly, CodeStats& stats);
std::string FormatFloat(float f);

}  // namespace vxd3dx::hlsl
