// The C-style preprocessor in front of the shader assembler.
//
// What it does: line splicing (backslash-newline), comments ("//", "/* */"
// and, outside directives, the assembler's ";"), object-like macros from the
// caller's list and from "#define"/"#undef", conditional blocks ("#if",
// "#ifdef", "#ifndef", "#elif", "#else", "#endif") with integer expressions,
// defined(NAME) and the C operators, "#error" and "#pragma" (ignored).
// Refused with an error: function-like macros, "#include" (no include
// handler exists here), any other directive.
//
// The output has exactly one line for each input line (directives and
// skipped lines become empty), so that the assembler's line numbers are the
// source's. The input is a counted text: no terminating zero is needed or
// looked for.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vxd3dx {

// A failure and the 1-based source line it belongs to (0: no line, e.g. a
// bad macro from the caller's list).
struct ShaderDiagnostic {
    int line = 0;
    std::string message;
};

using ShaderMacroList = std::vector<std::pair<std::string, std::string>>;

// Returns false with diag filled on the first error.
bool PreprocessShader(std::string_view source, const ShaderMacroList& macros, std::string& out, ShaderDiagnostic& diag);

}  // namespace vxd3dx
