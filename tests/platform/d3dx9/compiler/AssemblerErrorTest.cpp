// Text the assembler must refuse: each case names the line the error buffer
// must report and a piece of the message; the result is always
// D3DXERR_INVALIDDATA with no code buffer.
#include <gtest/gtest.h>

#include "ShaderAsmSupport.h"

namespace {

// Table-driven check that the assembler rejects malformed shader text with a precise diagnostic.
// Each table row becomes its own GoogleTest case: its source goes through AssembleText, and the
// returned result code, code words and error text are compared with what the row expects. Rows are
// independent and share nothing but the constant table, so a new rejection is covered by adding a
// row.
struct ErrorCase {
    // Becomes the suffix of the generated test's name, so it must be unique and hold only ASCII
    // letters, digits and underscores. The test body also compares it with "zero_byte", so
    // renaming that row means changing the comparison too.
    const char* name;
    // Read as a C string in every row but zero_byte, so it normally ends at the first zero byte.
    const char* text;
    int line;  // 0: the message names no line
    // Looked for as a case-sensitive substring, so a row can give just the telling part. It must
    // not be empty, because an empty string is found in any text.
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ErrorCase. Without it a failing case would be described by a dump of the struct's bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

const ErrorCase kCases[] = {
    {"no_text", "", 0, "no version line"},
    {"only_comments", "// nothing\n; here\n", 0, "no version line"},
    {"instruction_before_version", "\nmov r0, r1\n", 2, "must start with its version"},
    {"unsupported_version", "ps_3_0\n", 1, "unsupported shader version"},
    {"second_version", "vs_1_1\nvs_1_1\n", 2, "second version line"},
    {"unknown_instruction", "ps_1_1\nmov r0, v0\nfoo r0\n", 3, "unknown instruction \"foo\""},
    {"instruction_of_other_version", "ps_1_1\ntexld r0, t0, s0\n", 2, "\"texld\" is not available in ps_1_1"},
    {"cmp_needs_ps12", "ps_1_1\ncmp r0, r0, r0, r0\n", 2, "not available in ps_1_1"},
    {"loop_needs_vs20", "vs_1_1\nloop aL, i0\n", 2, "not available in vs_1_1"},
    {"register_out_of_range", "vs_1_1\nmov r0, r12\n", 2, "out of range"},
    {"pixel_constant_out_of_range", "ps_1_1\nmov r0, c8\n", 2, "out of range"},
    {"register_of_other_version", "vs_1_1\nmov r0, t0\n", 2, "not available in vs_1_1"},
    {"register_without_number", "vs_1_1\nmov r, v0\n", 2, "needs a number"},
    {"operand_count", "vs_1_1\nmov r0\n", 2, "takes 2 operands, not 1"},
    {"missing_operand", "vs_1_1\nadd r0, , v0\n", 2, "missing operand"},
    {"input_as_destination", "vs_1_1\nmov v0, r0\n", 2, "cannot be the destination"},
    {"address_register_by_mov_in_vs20", "vs_2_0\nmov a0.x, r0.x\n", 2, "cannot be the destination"},
    {"address_register_as_source", "vs_1_1\nmov r0, a0.x\n", 2, "cannot be source 1"},
    {"sampler_as_ordinary_source", "ps_2_0\nmov r0, s0\n", 2, "cannot be source 1"},
    {"texld_without_sampler", "ps_2_0\ntexld r0, t0, c0\n", 2, "cannot be source 2"},
    {"texture_written_in_ps20", "ps_2_0\nmov t0, r0\n", 2, "cannot be the destination"},
    {"loop_without_integer", "vs_2_0\nloop aL, c0\n", 2, "cannot be source 2"},
    {"unordered_write_mask", "vs_1_1\nmov r0.yx, r1\n", 2, "bad write mask"},
    {"bad_swizzle", "vs_1_1\nmov r0, r1.xq\n", 2, "bad swizzle"},
    {"saturate_in_vertex_shader", "vs_1_1\n\n\nmov_sat r0, v0\n", 4, "\"_sat\" is not available in vs_1_1"},
    {"shift_in_ps20", "ps_2_0\nmul_x2 r0, r0, r0\n", 2, "\"_x2\" is not available in ps_2_0"},
    {"partial_precision_in_ps1x", "ps_1_3\nmov_pp r0, v0\n", 2, "\"_pp\" is not available in ps_1_3"},
    {"x8_not_in_these_versions", "ps_1_3\nmov_x8 r0, v0\n", 2, "\"_x8\" is not available"},
    {"modifier_twice", "ps_1_1\nmov_sat_sat r0, v0\n", 2, "given twice"},
    {"unknown_instruction_modifier", "ps_1_1\nmov_foo r0, v0\n", 2, "unknown instruction modifier"},
    {"abs_not_in_ps20", "ps_2_0\nmov r0, r1_abs\n", 2, "_abs is not available"},
    {"bias_not_in_vertex", "vs_2_0\nmov r0, v0_bias\n", 2, "_bias is not available"},
    {"source_x2_not_in_ps13", "ps_1_3\nmov r0, v0_x2\n", 2, "_x2 is not available"},
    {"negate_on_texture_address", "ps_1_1\ntex t0\ntexbem t1, -t0\n", 3, "- is not available"},
    {"complement_with_modifier", "ps_1_1\nmov r0, 1 - v0_bias\n", 2, "cannot be combined"},
    {"unknown_source_modifier", "ps_1_1\nmov r0, v0_foo\n", 2, "unknown source modifier"},
    {"co_issue_in_vertex", "vs_1_1\n+mov r0, v0\n", 2, "co-issue"},
    {"relative_y_in_vs11", "vs_1_1\nmov r0, c[a0.y]\n", 2, "a0.x only"},
    {"relative_loop_in_vs11", "vs_1_1\nmov r0, c[aL]\n", 2, "bad relative address"},
    {"relative_on_temporary", "vs_2_0\nmov r0, r[a0.x]\n", 2, "only available on constant registers"},
    {"relative_in_pixel", "ps_2_0\nmov r0, c[a0.x]\n", 2, "only available on constant registers"},
    {"relative_offset_out_of_range", "vs_1_1\nmov r0, c[a0.x + 256]\n", 2, "out of range"},
    {"relative_negative_address", "vs_1_1\nmov r0, c[5 - a0.x]\n", 2, "bad relative address"},
    {"relative_unclosed", "vs_1_1\nmov r0, c[a0.x\n", 2, "missing \"]\""},
    {"constant_offset_out_of_range", "vs_1_1\nmov r0, c250[3 + 4]\n", 2, "out of range"},
    {"constant_offset_dangling_sign", "vs_1_1\nmov r0, c0[1 +]\n", 2, "bad relative address"},
    {"def_value_count", "vs_1_1\ndef c0, 1, 2, 3\n", 2, "takes a register and 4 values"},
    {"def_bad_number", "vs_1_1\ndef c0, 1, x, 3, 4\n", 2, "bad number \"x\""},
    {"def_of_temporary", "vs_1_1\ndef r0, 1, 2, 3, 4\n", 2, "cannot define"},
    {"defi_bad_integer", "vs_2_0\ndefi i0, 1.5, 0, 0, 0\n", 2, "bad integer"},
    {"defb_bad_value", "vs_2_0\ndefb b0, 2\n", 2, "true or false"},
    {"dcl_unknown_usage", "vs_1_1\ndcl_foo v0\n", 2, "unknown usage"},
    {"dcl_usage_index_too_large", "vs_1_1\ndcl_texcoord16 v0\n", 2, "usage index out of range"},
    {"dcl_vertex_needs_usage", "vs_2_0\ndcl v0\n", 2, "needs its usage"},
    {"dcl_sampler_needs_type", "ps_2_0\ndcl s0\n", 2, "texture type"},
    {"dcl_pixel_usage", "ps_2_0\ndcl_texcoord0 t0\n", 2, "unexpected"},
    {"dcl_in_ps1x", "ps_1_1\ndcl t0\n", 2, "not available in ps_1_1"},
    {"unexpected_character", "vs_1_1\nmov r0, v0 @\n", 2, "unexpected character \"@\""},
    {"zero_byte", "vs_1_1\nmov r0,\0v0\n", 2, "unexpected character code 0"},
    {"trailing_text", "vs_1_1\nmov r0, v0 v1\n", 2, "unexpected"},
    // Preprocessor errors carry their line too.
    {"if_without_endif", "#if 1\nvs_1_1\n#else\n", 1, "#if without #endif"},
    {"endif_without_if", "vs_1_1\n#endif\n", 2, "#endif without #if"},
    {"else_after_else", "#if 0\n#else\n#else\n#endif\n", 3, "#else after #else"},
    {"include", "vs_1_1\n#include \"x.vsh\"\n", 2, "#include is not supported"},
    {"function_like_macro", "vs_1_1\n\n#define F(x) x\n", 3, "function-like macros are not supported"},
    {"division_by_zero", "#if 1 / 0\n#endif\n", 1, "division by zero"},
    {"bad_expression", "#if 1 +\n#endif\n", 1, "missing value"},
    {"unbalanced_parenthesis", "#if (1\n#endif\n", 1, "missing \")\""},
    {"error_directive", "vs_1_1\n#error stop here\n", 2, "#error stop here"},
    {"unknown_directive", "#foo\n", 1, "unknown directive"},
    {"open_comment", "vs_1_1\n/* open\nmov r0, v0\n", 2, "without its end"},
    {"macro_makes_error_on_its_line", "#define BAD r99\nvs_1_1\nmov r0, BAD\n", 3, "out of range"},
    {"spliced_line_keeps_its_first_number", "vs_1_1\nmov r0, \\\nr99\n", 2, "out of range"},
};

// Needs no set-up or state; it exists to carry the ErrorCase parameter and to tie the test body to
// the instantiation below, which must both use this name.
class AssemblerErrors : public ::testing::TestWithParam<ErrorCase> {};

// The checks are all EXPECT, so one run shows every mismatch of a case, not just the first.
TEST_P(AssemblerErrors, FailWithTheLine) {
    const ErrorCase& c = GetParam();
    // zero_byte holds a zero inside: take its length from the literal.
    const std::string text =
        std::string(c.name) == "zero_byte" ? std::string("vs_1_1\nmov r0,\0v0\n", 18) : std::string(c.text);
    // The explicit length 18 counts 7 characters for the version line, 7 for "mov r0,", 1 for the
    // zero byte and 3 for "v0" with its newline. Built from c.text instead, the string would stop
    // after "mov r0,", and the zero byte would never reach the assembler.
    const AsmResult r = AssembleText(text);
    EXPECT_EQ(r.hr, D3DXERR_INVALIDDATA);
    // A refusal must not leave partial output, even when valid instructions come before the bad
    // line, as in unknown_instruction.
    EXPECT_TRUE(r.words.empty());
    const std::string where = c.line > 0 ? "memory(" + std::to_string(c.line) + "): error: " : "memory: error: ";
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with test: the expected line must belong to the first message in the buffer.
    EXPECT_EQ(r.errors.rfind(where, 0), 0u) << r.errors;
    EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
}

// ValuesIn copies the rows, but their string pointers still refer to literals, which live as long
// as the program. The lambda replaces GoogleTest's default numeric suffixes, giving names such as
// Texts/AssemblerErrors.FailWithTheLine/bad_swizzle that can be picked with a filter and don't
// shift when rows are inserted.
INSTANTIATE_TEST_SUITE_P(Texts, AssemblerErrors, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
