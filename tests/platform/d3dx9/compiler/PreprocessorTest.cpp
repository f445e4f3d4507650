// The preprocessor in front of the assembler: each case gives the text, the
// caller's macros and the exact output, which keeps one line for each input
// line (directives and skipped lines become empty).
#include <gtest/gtest.h>

#include "ShaderPreprocessor.h"

namespace {

struct PreprocessCase {
    const char* name;
    const char* text;
    vxd3dx::ShaderMacroList macros;
    const char* expected;
};

void PrintTo(const PreprocessCase& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

const PreprocessCase kCases[] = {
    {"plain_text_unchanged", "mov r0, v0\nadd r1, r0, c0", {}, "mov r0, v0\nadd r1, r0, c0"},
    {"object_macro_from_text", "#define R r1\nmov R, c0", {}, "\nmov r1, c0"},
    {"macro_from_caller", "mov r0, c[a0.x + N]", {{"N", "3"}}, "mov r0, c[a0.x + 3]"},
    {"caller_macro_without_value", "#ifdef ALTPROFILE\nalt\n#endif", {{"ALTPROFILE", ""}}, "\nalt\n"},
    {"macro_inside_macro", "#define A B + 1\n#define B 2\nA", {}, "\n\n2 + 1"},
    {"self_reference_ends", "#define A A B\nA", {}, "\nA B"},
    {"mutual_reference_ends", "#define A B\n#define B A\nA B", {}, "\n\nA B"},
    {"numbers_are_not_names", "#define e 5\n#define x1 9\n1e5 e 0x1F x1", {}, "\n\n1e5 5 0x1F 9"},
    {"text_redefines_caller_macro", "#define N 4\nN", {{"N", "3"}}, "\n4"},
    {"undef", "#define N 4\n#undef N\nN", {}, "\n\nN"},
    {"ifdef_taken", "#ifdef A\nx\n#else\ny\n#endif", {{"A", "1"}}, "\nx\n\n\n"},
    {"ifdef_not_taken", "#ifdef A\nx\n#else\ny\n#endif", {}, "\n\n\ny\n"},
    {"ifndef", "#ifndef A\nx\n#endif", {}, "\nx\n"},
    {"if_defined_and_arithmetic",
     "#if defined(A) && (B * 2 + 1 == 7)\nyes\n#endif",
     {{"A", ""}, {"B", "3"}},
     "\nyes\n"},
    {"if_defined_without_parentheses", "#if defined A || defined B\nyes\n#endif", {{"B", "0"}}, "\nyes\n"},
    {"elif_takes_first_true_branch_only",
     "#if N == 1\na\n#elif N == 2\nb\n#elif N == 2\nc\n#else\nd\n#endif",
     {{"N", "2"}},
     "\n\n\nb\n\n\n\n\n"},
    {"else_after_false_elifs", "#if 0\na\n#elif 0\nb\n#else\nc\n#endif", {}, "\n\n\n\n\nc\n"},
    {"nested_inside_skipped_block", "#if 0\n#if 1\na\n#endif\nb\n#else\nc\n#endif", {}, "\n\n\n\n\n\nc\n"},
    {"skipped_block_ignores_bad_directives", "#if 0\n#include \"x\"\n#foo\n#endif\nok", {}, "\n\n\n\nok"},
    {"undefined_names_are_zero", "#if UNKNOWN\na\n#else\nb\n#endif", {}, "\n\n\nb\n"},
    // 0x10 == 16, 010 == 8 (octal), -1 < 0, 5 % 3 == 2, 1 << 4 == 16, ~0 == -1,
    // 3 > 2 ? 1 : 0 == 1, 7 & 3 == 3, 4 | 1 == 5, 6 ^ 3 == 5, !0 == 1.
    {"integer_operators",
     "#if 0x10 == 16 && 010 == 8 && -1 < 0 && 5 % 3 == 2 && (1 << 4) == 16 && ~0 == -1 && (3 > 2 ? 1 : 0) && "
     "(7 & 3) == 3 && (4 | 1) == 5 && (6 ^ 3) == 5 && !0 && 2 >= 2 && 1 <= 1 && 1 != 2 && 16 >> 2 == 4 && 1u\nall\n"
     "#endif",
     {},
     "\nall\n"},
    // * binds tighter than +: 1 + 2 * 3 == 7, not 9.
    {"precedence", "#if 1 + 2 * 3 == 7\nok\n#endif", {}, "\nok\n"},
    {"short_circuit_skips_division", "#if 0 && 1 / 0\na\n#elif 1 || 1 % 0\nb\n#endif", {}, "\n\n\nb\n"},
    {"comments_removed", "a // c\nb ; d\n/* x\ny */ c", {}, "a \nb \n  c\n"},
    {"semicolon_kept_in_directive", "#define S 1;2\nS", {}, "\n1;2"},
    {"line_splice", "#define X 1 \\\n+ 2\nX", {}, "\n\n1 + 2"},
    {"windows_line_ends", "#define R r2\r\nmov R, v0\r\n", {}, "\nmov r2, v0\n"},
    {"null_directive_and_pragma", "#\n#pragma once\nx", {}, "\n\nx"},
};

class Preprocessor : public ::testing::TestWithParam<PreprocessCase> {};

TEST_P(Preprocessor, GivesTheExpectedText) {
    const PreprocessCase& c = GetParam();
    std::string out;
    vxd3dx::ShaderDiagnostic diag;
    ASSERT_TRUE(vxd3dx::PreprocessShader(c.text, c.macros, out, diag)) << diag.line << ": " << diag.message;
    EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, Preprocessor, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PreprocessorLimits, BadCallerMacroNameIsRefused) {
    std::string out;
    vxd3dx::ShaderDiagnostic diag;
    EXPECT_FALSE(vxd3dx::PreprocessShader("x", {{"1BAD", "2"}}, out, diag));
    EXPECT_EQ(diag.line, 0);
    EXPECT_NE(diag.message.find("invalid macro name"), std::string::npos);
}

TEST(PreprocessorLimits, DoublingMacrosStopWithAnError) {
    // Each level doubles the text: 2^40 characters if nothing stopped it.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + " M" + std::to_string(i + 1) + "\n";
    text += "M0\n";
    std::string out;
    vxd3dx::ShaderDiagnostic diag;
    EXPECT_FALSE(vxd3dx::PreprocessShader(text, {}, out, diag));
    EXPECT_EQ(diag.line, 41);
    EXPECT_NE(diag.message.find("too long"), std::string::npos);
}

TEST(PreprocessorLimits, DeepChainsAndNestingStopWithAnError) {
    std::string chain;
    for (int i = 0; i < 100; ++i) chain += "#define N" + std::to_string(i) + " N" + std::to_string(i + 1) + "\n";
    chain += "N0\n";
    std::string out;
    vxd3dx::ShaderDiagnostic diag;
    EXPECT_FALSE(vxd3dx::PreprocessShader(chain, {}, out, diag));
    EXPECT_NE(diag.message.find("nest too deeply"), std::string::npos);

    const std::string parens = "#if " + std::string(5000, '(') + "1" + std::string(5000, ')') + "\n#endif\n";
    EXPECT_FALSE(vxd3dx::PreprocessShader(parens, {}, out, diag));
    EXPECT_EQ(diag.line, 1);

    std::string ifs;
    for (int i = 0; i < 300; ++i) ifs += "#if 1\n";
    EXPECT_FALSE(vxd3dx::PreprocessShader(ifs, {}, out, diag));
    EXPECT_NE(diag.message.find("nest too deeply"), std::string::npos);
}

}  // namespace
