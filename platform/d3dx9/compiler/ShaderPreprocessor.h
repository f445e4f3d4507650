// The C-style preprocessor in front of the shader assembler.
//
// What it does: line splicing (backslash-newline), comments ("//", "/* */"
// and, outside directives, the assembler's ";"), object-like macros from the
// caller's list and from "#define"/"#undef", conditional blocks ("#if",
// "#ifdef", "#ifndef", "#elif", "#else", "#endif") with integer expressions,
// defined(NAME) and the C operators, "#error" and "#pragma" (ignored).
// Refused with an error: any other directive; for the assembler also
// function-like macros and "#include".
//
// The HLSL compiler's options (ShaderPreprocessOptions) differ: ";" ends a
// statement there, not a line; "#pragma" lines are passed on for the
// compiler to read; function-like macros are expanded (a call's arguments
// may go on over the next lines, which then stay empty); "#include" asks the include callback for
// the text, which is read in place of the directive (nesting is bounded).
//
// Hostile text is refused with a message, not followed without end: the
// output, the text macro expansion reads and the count of included files
// are bounded in all, as are the nesting of macros, includes and blocks.
//
// The output has one line for each input line (directives and skipped
// lines become empty), so that for a text without includes the line
// numbers are the source's; the line map says for every output line which
// file and line it came from. The input is a counted text: no terminating
// zero is needed or looked for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vxd3dx {

// A failure and the 1-based source line it belongs to (0: no line, e.g. a
// bad macro from the caller's list), and the file when it is an included
// one (empty: the source itself). column is 1-based, 0 when not known.
struct ShaderDiagnostic {
    int line = 0;
    std::string message;
    std::string file;
    int column = 0;
};

using ShaderMacroList = std::vector<std::pair<std::string, std::string>>;

// Reads an included file: given the file that includes (empty for the
// source itself) and the name written in the directive, fills the name the
// file is known by (for messages and its own includes) and its text, or
// returns false with a message.
using ShaderIncludeReader = std::function<bool(const std::string& includer, const std::string& name,
                                               std::string& path, std::string& text, std::string& error)>;

struct ShaderPreprocessOptions {
    bool semicolonComments = true;
    bool keepPragmas = false;
    bool functionMacros = false;
    ShaderIncludeReader include;  // empty: "#include" is an error
};

struct ShaderLineOrigin {
    uint32_t file;  // 0 the source, else 1 + the index in includedFiles
    int line;
};

struct PreprocessedShader {
    std::string text;
    std::vector<ShaderLineOrigin> lines;     // one per output line
    std::vector<std::string> includedFiles;  // in the order first read
};

// Returns false with diag filled on the first error.
bool PreprocessShader(std::string_view source, const ShaderMacroList& macros, std::string& out, ShaderDiagnostic& diag);
bool PreprocessShader(std::string_view source, const ShaderMacroList& macros, const ShaderPreprocessOptions& options,
                      PreprocessedShader& out, ShaderDiagnostic& diag);

}  // namespace vxd3dx
