// Shader assembly text -> Direct3D 9 token stream (ShaderTokens.h).
//
// Versions: vs_1_1, vs_2_0, ps_1_1, ps_1_2, ps_1_3, ps_2_0, spelt with '_' or
// '.' ("vs.1.1"). Names of instructions, registers, swizzles and modifiers are
// taken in any letter case. One statement a line; "//" and ";" start comments
// (the preprocessor removes them first; the assembler also skips them so it
// can be fed raw text).
//
// What the assembler checks, per version: the instruction exists, operand
// count, register files and numbers, which files an operand may name (samplers
// only in texld, b/i/l/aL only in flow instructions, a0 as the destination of
// mov (1.1) / mova (2.0) and in c[a0.x + n]), source modifiers (vertex and 2.0
// pixel: negate; pixel 1.x: negate, _bias, _bx2, 1-r, and only _bx2 on the
// texture-address instructions), instruction modifiers (pixel 1.x: _sat, _x2,
// _x4, _d2 and co-issue '+'; pixel 2.0: _sat, _pp; vertex: none).
// Not checked here (the device's validation does): slot counts, the order of
// dcl/def against other instructions, pairing rules of co-issue and of the
// texm3x* sequences, read-before-write.
//
// Output: version word, instructions, 0x0000FFFF. For versions 2.0 each
// instruction word carries its parameter count in bits 24-27; a relatively
// addressed source is followed by its address-register word. In vs_1_1 the
// relative bit alone means a0.x.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ShaderPreprocessor.h"

namespace vxd3dx {

// Returns false with diag (line and message) on the first error; tokens is
// then left empty.
bool AssembleShaderText(std::string_view text, std::vector<uint32_t>& tokens, ShaderDiagnostic& diag);

}  // namespace vxd3dx
