// The preprocessor in front of the assembler: each case gives the text, the
// caller's macros and the exact output, which keeps one line for each input
// line (directives and skipped lines become empty).
#include <gtest/gtest.h>

#include "ShaderPreprocessor.h"

namespace {

// Runs tables of small texts through vxd3dx::PreprocessShader and compares the whole output, then
// feeds it input that has to be refused. One case type serves two suites: the first calls the
// overload without options and gets a plain string, the second passes options and reads the text
// from a PreprocessedShader. The tests after them build malformed or exploding texts and check the
// diagnostic's line and message instead of the output.
struct PreprocessCase {
    const char* name;
    const char* text;
    // Name and value pairs; an empty value still counts as defined, so {"ALTPROFILE", ""}
    // satisfies #ifdef.
    vxd3dx::ShaderMacroList macros;
    // Compared in full, so a missing or extra line end fails the case. "#ifdef
    // A\nx\n#else\ny\n#endif" with A defined gives "\nx\n\n\n": five lines in, five lines out, the
    // last one empty.
    const char* expected;
};

void PrintTo(const PreprocessCase& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

// A case's name becomes part of the GoogleTest name, so it must be unique in its table and use
// only letters, digits and underscores.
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
    {"comment_spliced_onto_next_line", "a ; b \\\nc\nd // e \\\nf\ng", {}, "a \n\nd \n\ng"},
    {"windows_line_ends", "#define R r2\r\nmov R, v0\r\n", {}, "\nmov r2, v0\n"},
    {"null_directive_and_pragma", "#\n#pragma once\nx", {}, "\n\nx"},
};

// Each table needs a fixture type of its own, because an instantiation runs every TEST_P of the
// fixture it names.
class Preprocessor : public ::testing::TestWithParam<PreprocessCase> {};

TEST_P(Preprocessor, GivesTheExpectedText) {
    const PreprocessCase& c = GetParam();
    std::string out;
    vxd3dx::ShaderDiagnostic diag;
    // Stops here on a refusal, so the failure shows the diagnostic and not a misleading difference
    // in text.
    ASSERT_TRUE(vxd3dx::PreprocessShader(c.text, c.macros, out, diag)) << diag.line << ": " << diag.message;
    EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, Preprocessor, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With the HLSL compiler's options: function-like macros, ";" a character.
const PreprocessCase kHlslCases[] = {
    {"no_expansion_inside_strings", "#define pass fail\n#pragma message \"pass\"\npass \"pass\"", {},
     "\n#pragma message \"pass\"\nfail \"pass\""},
    {"escaped_quote_keeps_string_open", "#define x y\n\"a\\\"x\" x", {}, "\n\"a\\\"x\" y"},
    {"comma_in_string_argument", "#define F(a, b) b a\nF(\"1,2\", 3)", {}, "\n3 \"1,2\""},
    {"parameter_name_in_body_string", "#define F(x) x \"x\"\nF(1)", {}, "\n1 \"x\""},
    {"comment_marks_inside_string", "\"a//b\" c /* d */ \"/*\" e", {}, "\"a//b\" c   \"/*\" e"},
    {"object_macro_names_function_macro", "#define F(x) [x]\n#define KEY F\nKEY (1) KEY", {}, "\n\n[1] F"},
    {"two_step_object_chain_to_call", "#define F(x) [x]\n#define K2 F\n#define K1 K2\nK1(2)", {}, "\n\n\n[2]"},
    {"call_result_names_function_macro", "#define F(x) [x]\n#define G() F\nG()(3)", {}, "\n\n[3]"},
    {"name_not_followed_by_call_stays", "#define F(x) [x]\n#define KEY F\nKEY + (1)", {}, "\n\nF + (1)"},
    {"self_call_through_object_stops", "#define F(x) KEY x\n#define KEY F\nKEY(1)(2)", {}, "\n\nF 1(2)"},
    {"line_comment_spliced_onto_next_line", "a // b \\\nc\nd", {}, "a \n\nd"},
    {"line_comment_spliced_crlf", "a // b \\\r\nc\r\nd", {}, "a \n\nd"},
};

class HlslPreprocessor : public ::testing::TestWithParam<PreprocessCase> {};

TEST_P(HlslPreprocessor, GivesTheExpectedText) {
    const PreprocessCase& c = GetParam();
    vxd3dx::ShaderPreprocessOptions options;
    // In the first table ";" starts a comment ("b ; d" gives "b "); HLSL ends its statements with
    // it, so here it has to be ordinary text.
    options.semicolonComments = false;
    options.keepPragmas = true;
    // Needed for calls such as F(1). With KEY defined as F, "KEY (1) KEY" becomes "[1] F": the
    // last name has no argument list after it and stays a plain name.
    options.functionMacros = true;
    vxd3dx::PreprocessedShader out;
    vxd3dx::ShaderDiagnostic diag;
    ASSERT_TRUE(vxd3dx::PreprocessShader(c.text, c.macros, options, out, diag)) << diag.line << ": " << diag.message;
    EXPECT_EQ(out.text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, HlslPreprocessor, ::testing::ValuesIn(kHlslCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PreprocessorLimits, BadCallerMacroNameIsRefused) {
    std::string out;
    vxd3dx::ShaderDiagnostic diag;
    EXPECT_FALSE(vxd3dx::PreprocessShader("x", {{"1BAD", "2"}}, out, diag));
    // The fault is in the caller's list and not in the text, whose lines count from 1, so the line
    // is 0.
    EXPECT_EQ(diag.line, 0);
    EXPECT_NE(diag.message.find("invalid macro name"), std::string::npos);
}

TEST(PreprocessorLimits, DoublingMacrosStopWithAnError) {
    // Each level doubles the text: 2^40 characters if nothing stopped it.
    std::string text;
    // M0 becomes "M1 M1", then four times M2, and so on to M40, which is never defined and would
    // end the expansion.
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
    // Each name expands to just one other, so the text never grows and only the depth of the chain
    // can be refused.
    for (int i = 0; i < 100; ++i) chain += "#define N" + std::to_string(i) + " N" + std::to_string(i + 1) + "\n";
    chain += "N0\n";
    std::string out;
    vxd3dx::ShaderDiagnostic diag;
    EXPECT_FALSE(vxd3dx::PreprocessShader(chain, {}, out, diag));
    EXPECT_NE(diag.message.find("nest too deeply"), std::string::npos);

    // The parentheses balance and the condition is a plain 1, which leaves the nesting as the only
    // reason to refuse it.
    const std::string parens = "#if " + std::string(5000, '(') + "1" + std::string(5000, ')') + "\n#endif\n";
    EXPECT_FALSE(vxd3dx::PreprocessShader(parens, {}, out, diag));
    EXPECT_EQ(diag.line, 1);

    std::string ifs;
    for (int i = 0; i < 300; ++i) ifs += "#if 1\n";
    EXPECT_FALSE(vxd3dx::PreprocessShader(ifs, {}, out, diag));
    // These #if lines are also never closed, so the message is what shows that the depth was
    // refused and not a missing #endif.
    EXPECT_NE(diag.message.find("nest too deeply"), std::string::npos);
}

// Totals over the whole text are bounded, not only each line or level: the
// output, the text expansion reads (lines that expand to much but write
// little) and the files included (each including the next ten times).
TEST(PreprocessorLimits, TotalsOverTheWholeTextStopWithAnError) {
    const std::string wide = "#define W " + std::string(60000, '1') + "\n";  // one number of 60 KB
    std::string output = wide, conditions = wide;
    // 100 lines of 60,000 characters make 6,000,000, past the 4 MB of output but well under the 16
    // MB of expansion.
    for (int i = 0; i < 100; ++i) output += "W\n";
    // 400 conditions read 24,000,000 characters, past 16 MB, yet leave only empty lines, so the
    // output limit cannot be what stops them.
    for (int i = 0; i < 400; ++i) conditions += "#if W\n#endif\n";

    // Shared by all the cases, though only the "inclusions" text has an #include that calls the
    // callback.
    vxd3dx::ShaderPreprocessOptions options;
    options.include = [](const std::string&, const std::string& name, std::string& path, std::string& text,
                         std::string&) {
        path = name;
        // The number follows the first letter: "f3" gives 3.
        const int n = std::stoi(name.substr(1));
        text.clear();
        // f15 is empty and ends the nesting. There are just 16 different names, so the limit of
        // 1000 has to count repeated inclusions; unchecked, f15 alone would be read 10^15 times.
        if (n < 15)
            for (int k = 0; k < 10; ++k) text += "#include \"f" + std::to_string(n + 1) + "\"\n";
        return true;
    };
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"output", output, "the preprocessed text is longer than 4 MB"},
        {"expansion read", conditions, "macro expansion reads more than 16 MB of text in all"},
        {"inclusions", "#include \"f0\"\n", "more than 1000 files are included in all"},
    };
    // The checks are EXPECTs that print the case's name, so one failure doesn't hide the cases
    // after it.
    for (const Case& c : cases) {
        vxd3dx::PreprocessedShader out;
        vxd3dx::ShaderDiagnostic diag;
        EXPECT_FALSE(vxd3dx::PreprocessShader(c.text, {}, options, out, diag)) << c.name;
        EXPECT_NE(diag.message.find(c.message), std::string::npos) << c.name << ": " << diag.message;
        // Asks only that some line is named, unlike the 0 reported for a bad caller macro.
        EXPECT_GT(diag.line, 0) << c.name;
    }
}

}  // namespace
