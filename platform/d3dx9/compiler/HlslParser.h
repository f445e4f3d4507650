// The HLSL compiler's lexer and parser: preprocessed text -> Program.
//
// What the parser knows: declarations of structs, typedefs, globals and
// functions (prototypes included); statements and expressions with C's
// precedence; casts told from parenthesised expressions by the type name
// that follows "(". Array sizes are worked out here: integer literals and
// arithmetic on them, and global static const integers. "#pragma
// pack_matrix(row_major|column_major)" changes the packing of the matrices
// declared after it. Names are resolved later (HlslLowering.h), except type
// names, which must be declared before use as in C.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "HlslAst.h"

namespace vxd3dx::hlsl {

// The first error of any stage: where (an offset in the preprocessed text,
// or kNoPos for the program as a whole) and what. Thrown inside the
// compiler, caught by its driver.
constexpr SourcePos kNoPos = 0xFFFFFFFFu;

struct CompileError {
    SourcePos pos;
    std::string message;
};

[[noreturn]] inline void Throw(SourcePos pos, std::string message) {
    throw CompileError{pos, std::move(message)};
}

// rowMajor: the packing of matrices that do not say theirs until a
// "#pragma pack_matrix".
void ParseProgram(std::string_view text, TypeTable& types, Program& program, bool rowMajor = false);

}  // namespace vxd3dx::hlsl
