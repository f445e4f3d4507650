// Index
//   1. Logical lines: splicing and comments
//   2. Macro expansion
//   3. #if expressions
//   4. Directives and the driver
#include "ShaderPreprocessor.h"

#include <cstdint>
#include <map>

namespace vxd3dx {
namespace {

// Hostile input must not make the output (or the stack) grow without bound:
// "#define A B B", "#define B C C", ... doubles with every level.
constexpr size_t kMaxLineLength = 1 << 16;
// Counts nested Expand calls. The line itself is depth 0, each macro body below it adds one, and
// so does each argument or rescanned replacement of a function-like macro.
constexpr int kMaxExpansionDepth = 64;
// Conditional and Unary test this. A pair of parentheses costs two steps, one for the Conditional
// inside it and one for that one's operand, so 99 nested pairs pass and the 100th fails.
constexpr int kMaxExpressionDepth = 200;
// Open blocks of the including files count too, since all files share one stack, and so do blocks
// opened inside skipped text.
constexpr size_t kMaxConditionalDepth = 256;
// Totals over the whole text, includes included: the output, the text
// macro expansion reads (a line that expands to little may read much, as
// in "#if" lines), and the files read.
constexpr size_t kMaxOutputLength = size_t(4) << 20;
constexpr size_t kMaxExpansionWork = size_t(16) << 20;
// Counts inclusions, not distinct names: a file included twice counts twice. The depth limit alone
// would still let a few files that include each other repeatedly fan out enormously.
constexpr int kMaxInclusions = 1000;

// Line breaks are left out: SplitLogicalLines and Define remove them before any other code here
// looks for blanks.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsIdentChar(char c) {
    return IsIdentStart(c) || IsDigit(c);
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Cuts a leading identifier off s and returns it as a view of the same characters. When s does not
// start with one, the result is empty and s is unchanged, which callers use as their test for a
// missing name.
std::string_view TakeIdentifier(std::string_view& s) {
    size_t n = 0;
    if (!s.empty() && IsIdentStart(s[0]))
        while (n < s.size() && IsIdentChar(s[n])) ++n;
    std::string_view id = s.substr(0, n);
    s.remove_prefix(n);
    return id;
}

// text[i] is the opening quote of a string: the index past its closing
// quote, or the text's end when it has none.
size_t StringEnd(std::string_view text, size_t i) {
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\\') ++i;
        else if (text[i] == '"') return i + 1;
    }
    // Reached with i one past the end when the text stops in a backslash, so the size is returned
    // rather than i.
    return text.size();
}

bool IsIdentifier(std::string_view s) {
    // The name must use up the whole text: "A B" leaves " B" behind and is refused.
    std::string_view rest = s;
    return !TakeIdentifier(rest).empty() && rest.empty();
}

// ---------------------------------------------------------------------------
// 1. Logical lines: splicing and comments
// ---------------------------------------------------------------------------

struct LogicalLine {
    int line;     // first physical line, 1-based
    int spanned;  // physical lines it covers
    std::string text;
};

// A line is a directive when its first non-blank character is '#'; there ';'
// is not a comment (a C preprocessor would keep it).
bool StartsDirective(const std::string& text) {
    // Also called on a line that is still being collected. A block comment before the '#' has
    // become a blank by then, so such a line still counts as a directive.
    for (char c : text)
        if (!IsSpace(c)) return c == '#';
    return false;
}

// One pass over the characters. The spanned counts of the result add up to the number of physical
// lines, which Run needs to give every source line its own output line. The result has at least
// one entry, even for empty text, and text that ends in a line break yields a last empty line.
std::vector<LogicalLine> SplitLogicalLines(std::string_view src, bool semicolonComments, bool& unterminatedComment) {
    std::vector<LogicalLine> lines;
    LogicalLine current{1, 1, {}};
    int physical = 1;
    bool inBlock = false;
    bool inString = false;
    size_t i = 0;
    // "\r\n" counts as one break of length 2, and a lone '\r' or '\n' as one of length 1, so line
    // numbers agree for all three line-end styles.
    auto newline = [&](size_t at) -> size_t {  // length of a line break at 'at', 0 if none
        if (at >= src.size()) return 0;
        if (src[at] == '\n') return 1;
        if (src[at] == '\r') return at + 1 < src.size() && src[at + 1] == '\n' ? 2 : 1;
        return 0;
    };
    while (i < src.size()) {
        const char c = src[i];
        // Tested before the block-comment state, so that breaks inside a comment are still
        // counted. There they extend the current logical line instead of ending it.
        if (size_t nl = newline(i)) {
            i += nl;
            ++physical;
            if (inBlock) {
                ++current.spanned;
                continue;
            }
            lines.push_back(std::move(current));
            current = LogicalLine{physical, 1, {}};
            inString = false;
            continue;
        }
        if (inBlock) {
            if (c == '*' && i + 1 < src.size() && src[i + 1] == '/') {
                inBlock = false;
                i += 2;
            } else {
                ++i;
            }
            continue;
        }
        if (c == '\\') {
            // The backslash and the break vanish without a blank, so "AB\" followed by "CD" gives
            // the single name ABCD. The string state is kept, and a string may therefore go on
            // over a splice.
            if (size_t nl = newline(i + 1)) {
                i += 1 + nl;
                ++physical;
                ++current.spanned;
                continue;
            }
        }
        if (c == '"' || inString) {
            // Comment marks inside a string are text; the string ends at its
            // closing quote or, unterminated, at the line's end.
            if (c == '\\' && inString && i + 1 < src.size() && !newline(i + 1)) {
                // Both characters of an escape are taken at once; otherwise the quote in \" would
                // close the string and a later "//" would wrongly start a comment.
                current.text.append(src.substr(i, 2));
                i += 2;
                continue;
            }
            inString = c == '"' ? !inString : inString;
            current.text += c;
            ++i;
            continue;
        }
        const bool lineComment =
            (c == '/' && i + 1 < src.size() && src[i + 1] == '/') || (c == ';' && semicolonComments && !StartsDirective(current.text));
        if (lineComment) {
            // Lines are spliced before comments are removed: a comment whose
            // line ends in a backslash goes on over the next line.
            while (i < src.size()) {
                if (size_t nl = newline(i)) {
                    // The break that ends the comment is not consumed here. The outer loop sees it
                    // next and closes the logical line in the usual way.
                    if (i == 0 || src[i - 1] != '\\') break;
                    i += nl;
                    ++physical;
                    ++current.spanned;
                    continue;
                }
                ++i;
            }
            continue;
        }
        if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
            inBlock = true;
            current.text += ' ';
            i += 2;
            continue;
        }
        current.text += c;
        ++i;
    }
    // The text after the last break, possibly empty, is a line as well. This is why Run may call
    // lines.back() without a test.
    lines.push_back(std::move(current));
    unterminatedComment = inBlock;
    return lines;
}

// ---------------------------------------------------------------------------
// 2. Macro expansion
// ---------------------------------------------------------------------------

constexpr int kMaxIncludeDepth = 16;
constexpr int kMaxJoinedLines = 32;
// Bounds both the parameters of a definition and the arguments of a call; exactly 64 are still
// accepted.
constexpr size_t kMaxMacroArguments = 64;

// functionLike is kept apart from params because "F()" has no parameters and still needs its
// parentheses to be called. The body is stored with outer blanks trimmed.
struct Macro {
    std::string body;
    bool functionLike = false;
    std::vector<std::string> params;
};

// One object serves the whole text. Include calls Run again on the same object, so macros, open
// conditionals and the running totals carry over between files. Failures are recorded by Fail and
// passed up as false, which ends the run.
class Preprocessor {
public:
    Preprocessor(ShaderDiagnostic& diag, const ShaderPreprocessOptions& options) : mDiag(diag), mOptions(options) {}
    bool Define(std::string_view name, std::string_view value, int line);
    bool Run(std::string_view source, uint32_t file, int depth, PreprocessedShader& out);

private:
    bool Fail(int line, std::string message) {
        mDiag.line = line;
        mDiag.message = std::move(message);
        // File 0 is the text given by the caller and has an empty name; file n is mIncluded[n -
        // 1]. mFile must therefore be right at the moment of failure, not afterwards.
        mDiag.file = mFile == 0 ? std::string() : mIncluded[mFile - 1];
        return false;
    }
    bool Expand(std::string_view text, std::string& out, int line, int depth);
    bool ExpandCall(const Macro& macro, std::string_view text, size_t& i, std::string& out, int line, int depth);
    bool DefineFunction(std::string_view name, std::string_view rest, int line);
    bool Directive(const LogicalLine& l, bool& active, PreprocessedShader& out);
    bool Include(std::string_view argument, int line, PreprocessedShader& out);
    bool Evaluate(std::string_view expression, int line, bool& result);

    struct Conditional {
        bool parentActive;  // the enclosing block is being kept
        bool taken;         // some branch of this block was kept already
        bool active;        // the current branch is kept
        bool seenElse;
        // Where the block was opened, for the message when its #endif never comes.
        int line;
    };

    ShaderDiagnostic& mDiag;
    const ShaderPreprocessOptions& mOptions;
    // std::less<> allows lookups by string_view without building a string. Map nodes do not move,
    // so the views of keys held in mExpanding and mTrailing stay valid during an expansion, which
    // neither adds nor erases macros.
    std::map<std::string, Macro, std::less<>> mMacros;
    std::vector<std::string_view> mExpanding;  // macros being expanded: not expanded again
    std::vector<Conditional> mConditionals;
    std::vector<std::string> mIncluded;  // names of included files, index + 1 = file number
    uint32_t mFile = 0;
    int mDepth = 0;
    // Not reset between lines or files, so it bounds the whole run.
    size_t mExpansionWork = 0;
    // Set anew by each depth 0 call of Expand and shared by the calls nested in it.
    size_t mLineLimit = kMaxLineLength;
    int mInclusions = 0;
    // Set in ExpandCall and cleared by Run before each attempt; Run reads it to decide whether
    // taking in another line could help.
    bool mOpenCall = false;  // the last failure: a call's arguments go on past the line
    // The output so far ends in the name of a function-like macro (written
    // at out[at]) that ended a replacement: a "(" after it makes it a call.
    struct Trailing {
        std::string_view name;
        // npos means that no such name is pending.
        size_t at = std::string::npos;
    } mTrailing;
};

bool Preprocessor::Define(std::string_view name, std::string_view value, int line) {
    if (!IsIdentifier(name)) return Fail(line, "invalid macro name \"" + std::string(name) + "\"");
    std::string body;
    // A body must stay on one line. A break in a value from the caller's macro list would
    // otherwise add an output line that has no entry in the line table.
    for (char c : value) body += (c == '\n' || c == '\r') ? ' ' : c;
    // A second definition of a name replaces the first without a message, whichever kind either
    // one is.
    mMacros[std::string(name)] = Macro{std::string(Trim(body)), false, {}};
    return true;
}

// "NAME(a, b) body": the parameter list follows the name directly.
bool Preprocessor::DefineFunction(std::string_view name, std::string_view rest, int line) {
    Macro m;
    m.functionLike = true;
    // The caller has already seen the '(' directly after the name; rest must not be empty here.
    rest.remove_prefix(1);  // '('
    rest = Trim(rest);
    if (!rest.empty() && rest[0] == ')') {
        rest.remove_prefix(1);
    } else {
        for (;;) {
            rest = Trim(rest);
            const std::string_view param = TakeIdentifier(rest);
            if (param.empty()) return Fail(line, "bad parameter list of macro \"" + std::string(name) + "\"");
            for (const std::string& p : m.params)
                if (p == param) return Fail(line, "macro parameter \"" + std::string(param) + "\" given twice");
            m.params.emplace_back(param);
            // Tested after the insertion: the 64th parameter passes and the 65th fails.
            if (m.params.size() > kMaxMacroArguments) return Fail(line, "too many macro parameters");
            rest = Trim(rest);
            if (!rest.empty() && rest[0] == ',') {
                rest.remove_prefix(1);
                continue;
            }
            if (!rest.empty() && rest[0] == ')') {
                rest.remove_prefix(1);
                break;
            }
            return Fail(line, "bad parameter list of macro \"" + std::string(name) + "\"");
        }
    }
    m.body = std::string(Trim(rest));
    mMacros[std::string(name)] = std::move(m);
    return true;
}

// Copies text to out with macros replaced, rescanning each replacement with
// its own name switched off (so "#define A A" ends).
bool Preprocessor::Expand(std::string_view text, std::string& out, int line, int depth) {
    if (depth > kMaxExpansionDepth) return Fail(line, "macros nest too deeply");
    // The extra 1 charges for empty text too, so a long run of uses of an empty macro is not free.
    mExpansionWork += text.size() + 1;
    if (mExpansionWork > kMaxExpansionWork)
        return Fail(line, "macro expansion reads more than " + std::to_string(kMaxExpansionWork >> 20) +
                              " MB of text in all");
    // Only the outermost call starts afresh. Nested calls append to the same line, so they must
    // keep its limit and must be able to leave mTrailing behind for their caller. A line of 100
    // characters written to an empty out may grow to 100 + 65536.
    if (depth == 0) {
        mTrailing = {};
        // A line may be long as written; what macros add to it is bounded.
        mLineLimit = out.size() + text.size() + kMaxLineLength;
    }
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (IsDigit(c) || (c == '.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
            // A number, exponent included, is never a macro name.
            size_t j = i + 1;
            while (j < text.size()) {
                const char d = text[j];
                // A sign belongs to the number only straight after 'e' or 'E': "1e-5" is one
                // token, while "1-X" stops at the '-' and X can still be replaced.
                if ((d == '+' || d == '-') && (text[j - 1] == 'e' || text[j - 1] == 'E')) {
                    ++j;
                } else if (IsIdentChar(d) || d == '.') {
                    ++j;
                } else {
                    break;
                }
            }
            out.append(text.substr(i, j - i));
            i = j;
        } else if (c == '"') {
            // Strings are copied as they are, so macro names inside them are not replaced.
            const size_t j = StringEnd(text, i);
            out.append(text.substr(i, j - i));
            i = j;
        } else if (IsIdentStart(c)) {
            std::string_view rest = text.substr(i);
            const std::string_view id = TakeIdentifier(rest);
            i += id.size();
            auto found = mMacros.find(id);
            bool busy = false;
            for (std::string_view e : mExpanding) busy = busy || e == id;
            if (found == mMacros.end() || busy) {
                out.append(id);
                continue;
            }
            // A replacement that ends in the name of a function-like macro
            // takes its arguments from the text after it: "#define KEY FUNC"
            // then "KEY (x)" calls FUNC.
            for (;;) {
                if (found->second.functionLike) {
                    // Looks ahead with j and leaves i alone, so that when no '(' follows, the
                    // blanks are still copied by the main loop.
                    size_t j = i;
                    while (j < text.size() && IsSpace(text[j])) ++j;
                    if (j >= text.size() || text[j] != '(') {
                        // Without an argument list the name stays as it is;
                        // at the end of the text, the caller's text may go on.
                        if (j >= text.size()) mTrailing = {found->first, out.size()};
                        // mTrailing took out.size() before this append, so its position is where
                        // the name begins and cutting out back to it removes exactly the name.
                        out.append(found->first);
                        break;
                    }
                    i = j;
                    mExpanding.push_back(found->first);
                    const bool ok = ExpandCall(found->second, text, i, out, line, depth);
                    mExpanding.pop_back();
                    if (!ok) return false;
                } else {
                    mExpanding.push_back(found->first);
                    const bool ok = Expand(found->second.body, out, line, depth + 1);
                    mExpanding.pop_back();
                    if (!ok) return false;
                }
                if (mTrailing.at == std::string::npos) break;
                size_t j = i;
                while (j < text.size() && IsSpace(text[j])) ++j;
                // mTrailing stays set on this way out. The caller's loop finds it after its own
                // Expand returns and looks at the text that follows there.
                if (j >= text.size()) break;  // for the caller's text to decide
                const Trailing trailing = mTrailing;
                mTrailing = {};
                bool busy = false;
                for (std::string_view e : mExpanding) busy = busy || e == trailing.name;
                found = mMacros.find(trailing.name);
                if (text[j] != '(' || busy || found == mMacros.end()) break;
                // The name was already written as plain text; it is cut off so that the result of
                // the call takes its place. For "KEY (x)" with KEY defined as FUNC, out holds
                // "FUNC", shrinks back to its length before it, and the next round calls FUNC with
                // "(x)".
                out.resize(trailing.at);
            }
        } else {
            out += c;
            ++i;
        }
        // Nested calls test the same out after each token, so a set of doubling macros stops soon
        // after the limit is passed instead of being written out in full.
        if (out.size() > mLineLimit) return Fail(line, "macro expansion makes the line too long");
    }
    return true;
}

// text[i] is the '(' of a call: the arguments are split at top-level commas,
// each expanded alone, put in place of the parameters (unexpanded next to
// "##", which joins its neighbours), and the result rescanned.
bool Preprocessor::ExpandCall(const Macro& macro, std::string_view text, size_t& i, std::string& out, int line,
                              int depth) {
    std::vector<std::string_view> args;
    int nesting = 0;
    // Steps over the '(' so that nesting 0 means the call's own argument list; the ')' met at that
    // level ends it.
    size_t start = ++i;
    for (;; ++i) {
        if (i >= text.size()) {
            // Only a call written in the line itself can be completed by the next line. One that
            // opens inside a replacement or an argument has depth above 0 and is an error at once.
            mOpenCall = depth == 0;
            return Fail(line, "missing \")\" after the arguments of a macro");
        }
        const char c = text[i];
        if (c == '"') {
            // Commas and parentheses inside a string do not count. The loop's ++i makes up for the
            // - 1.
            i = StringEnd(text, i) - 1;
        } else if (c == '(') {
            ++nesting;
        } else if (c == ')' && nesting > 0) {
            --nesting;
        } else if ((c == ',' && nesting == 0) || c == ')') {
            // Arguments are views of the caller's text. "F(a, (b, c))" gives two of them, "a" and
            // "(b, c)", since the inner comma is met at nesting 1.
            args.push_back(Trim(text.substr(start, i - start)));
            if (args.size() > kMaxMacroArguments) return Fail(line, "too many macro arguments");
            start = i + 1;
            if (c == ')') break;
        }
    }
    ++i;
    // "F()" is read as one empty argument. That is right for a macro with one parameter, but for a
    // macro without parameters it must count as none.
    if (macro.params.empty() && args.size() == 1 && args[0].empty()) args.clear();
    if (args.size() != macro.params.size())
        return Fail(line, "macro takes " + std::to_string(macro.params.size()) + " argument" +
                              (macro.params.size() == 1 ? "" : "s") + ", not " + std::to_string(args.size()));
    std::vector<std::string> expanded(args.size());
    // Each argument is expanded once, before substitution, however often its parameter occurs. An
    // error in an argument fails the call even if the body does not use it.
    for (size_t k = 0; k < args.size(); ++k)
        if (!Expand(args[k], expanded[k], line, depth + 1)) return false;
    mTrailing = {};  // an argument is expanded whole, on its own

    // Substitution, token by token over the body.
    std::string replaced;
    const std::string_view body = macro.body;
    // Looks past blanks on both sides of the token at [from, to), so in "a ## b" both a and b
    // count as neighbours of the "##".
    auto nextToPaste = [&](size_t from, size_t to) {
        size_t a = from;
        while (a > 0 && IsSpace(body[a - 1])) --a;
        size_t b = to;
        while (b < body.size() && IsSpace(body[b])) ++b;
        return (a >= 2 && body.substr(a - 2, 2) == "##") || body.substr(b, 2) == "##";
    };
    for (size_t k = 0; k < body.size();) {
        if (IsIdentStart(body[k])) {
            std::string_view rest = body.substr(k);
            const std::string_view id = TakeIdentifier(rest);
            size_t p = 0;
            while (p < macro.params.size() && macro.params[p] != id) ++p;
            if (p < macro.params.size())
                replaced += nextToPaste(k, k + id.size()) ? std::string(args[p]) : expanded[p];
            else
                replaced.append(id);
            k += id.size();
        } else if (IsDigit(body[k])) {
            while (k < body.size() && (IsIdentChar(body[k]) || body[k] == '.')) replaced += body[k++];
        } else if (body[k] == '"') {
            // A parameter name inside a string of the body is ordinary text and is not replaced.
            const size_t end = StringEnd(body, k);
            replaced.append(body.substr(k, end - k));
            k = end;
        } else {
            replaced += body[k++];
        }
        // A parameter used many times can multiply a long argument, so the size is tested before
        // the rescan sees the text.
        if (replaced.size() > kMaxLineLength) return Fail(line, "macro expansion makes the line too long");
    }
    // Pasting: "a ## b" becomes "ab".
    for (size_t at; (at = replaced.find("##")) != std::string::npos;) {
        // Widens the cut to the blanks around the "##". The search starts over after each cut, so
        // "a ## b ## c" becomes "ab ## c" and then "abc".
        size_t a = at, b = at + 2;
        while (a > 0 && IsSpace(replaced[a - 1])) --a;
        while (b < replaced.size() && IsSpace(replaced[b])) ++b;
        replaced.erase(a, b - a);
    }
    // The caller still has this macro's name in mExpanding, so a body that names its own macro
    // does not call it again here.
    return Expand(replaced, out, line, depth + 1);
}

// ---------------------------------------------------------------------------
// 3. #if expressions
// ---------------------------------------------------------------------------

// Integer arithmetic of the C preprocessor over 64-bit values (wrapping, never
// undefined). Identifiers left after expansion count as 0.
class ExpressionParser {
public:
    ExpressionParser(std::string_view text, std::string& error) : mText(text), mError(error) {}

    // The whole text has to be used up: in "1 2" the expression ends after the 1 and the 2 is
    // reported.
    bool Parse(int64_t& value) {
        if (!Conditional(value, true, 0)) return false;
        SkipSpace();
        if (mPos != mText.size()) return Error("unexpected \"" + std::string(mText.substr(mPos, 1)) + "\" in #if");
        return true;
    }

private:
    using Value = int64_t;

    bool Error(std::string message) {
        // The first message wins, so an outer level cannot replace the precise reason found
        // further in.
        if (mError.empty()) mError = std::move(message);
        return false;
    }
    void SkipSpace() {
        while (mPos < mText.size() && IsSpace(mText[mPos])) ++mPos;
    }
    // Takes op if it comes next. Blanks before it are consumed even when it does not match, which
    // is harmless since they separate nothing the parser needs.
    bool Accept(std::string_view op) {
        SkipSpace();
        if (mText.substr(mPos, op.size()) != op) return false;
        // "<" must not take the first half of "<<" or "<=", and so on.
        if (op.size() == 1 && mPos + 1 < mText.size()) {
            const char next = mText[mPos + 1];
            const char c = op[0];
            if ((c == '<' || c == '>') && (next == c || next == '=')) return false;
            // Without this, the '&' level, which is tried before the "&&" level, would split "a &&
            // b" and then miss an operand.
            if ((c == '&' || c == '|') && next == c) return false;
            if ((c == '!' || c == '=') && next == '=') return false;
        }
        mPos += op.size();
        return true;
    }
    // Sums, products and left shifts are computed on unsigned values, where overflow wraps, and
    // converted back here; the same on signed values would be undefined.
    static Value Wrap(uint64_t v) { return Value(v); }

    // live is false for a part whose value cannot matter. It is still parsed, so its syntax is
    // checked, but bad shifts and divisions in it are no errors: "1 ? 2 : 1/0" gives 2. The branch
    // after ':' is itself a Conditional, which makes chains of ?: group to the right.
    bool Conditional(Value& v, bool live, int depth) {
        if (depth > kMaxExpressionDepth) return Error("#if expression nests too deeply");
        if (!Binary(v, live, 0, depth + 1)) return false;
        if (!Accept("?")) return true;
        Value a = 0, b = 0;
        if (!Conditional(a, live && v != 0, depth + 1)) return false;
        if (!Accept(":")) return Error("missing \":\" in #if");
        if (!Conditional(b, live && v == 0, depth + 1)) return false;
        v = v != 0 ? a : b;
        return true;
    }

    // Binary operators by level, loosest first.
    bool Binary(Value& v, bool live, int level, int depth) {
        static constexpr std::string_view kLevels[][4] = {
            {"||"},       {"&&"},     {"|"},           {"^"}, {"&"}, {"==", "!="}, {"<=", ">=", "<", ">"},
            {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"},
        };
        constexpr int kCount = int(sizeof kLevels / sizeof kLevels[0]);
        if (level == kCount) return Unary(v, live, depth);
        if (!Binary(v, live, level + 1, depth)) return false;
        for (;;) {
            std::string_view op;
            // Rows shorter than four are filled with empty views. Those must be skipped, as Accept
            // would match an empty operator anywhere and the loop would not end.
            for (std::string_view candidate : kLevels[level])
                if (!candidate.empty() && Accept(candidate)) {
                    op = candidate;
                    break;
                }
            if (op.empty()) return true;
            // The right side of && and || is checked but not evaluated when
            // the left decides (no division error there).
            const bool rightLive = op == "&&" ? live && v != 0 : op == "||" ? live && v == 0 : live;
            Value r = 0;
            if (!Binary(r, rightLive, level + 1, depth)) return false;
            const uint64_t a = uint64_t(v), b = uint64_t(r);
            if (op == "||")
                v = (v != 0 || r != 0);
            else if (op == "&&")
                v = (v != 0 && r != 0);
            else if (op == "|")
                v = Wrap(a | b);
            else if (op == "^")
                v = Wrap(a ^ b);
            else if (op == "&")
                v = Wrap(a & b);
            else if (op == "==")
                v = v == r;
            else if (op == "!=")
                v = v != r;
            else if (op == "<=")
                v = v <= r;
            else if (op == ">=")
                v = v >= r;
            else if (op == "<")
                v = v < r;
            else if (op == ">")
                v = v > r;
            else if (op == "+")
                v = Wrap(a + b);
            else if (op == "-")
                v = Wrap(a - b);
            else if (op == "*")
                v = Wrap(a * b);
            else if (op == "<<" || op == ">>") {
                if (live && (r < 0 || r > 63)) return Error("shift count out of range in #if");
                // In a part that is not live the count may be anything; the mask keeps the shift
                // itself defined.
                const unsigned s = unsigned(r) & 63;
                // The left shift works on the unsigned copy, the right shift on the signed value,
                // so the sign is kept: "-8 >> 1" is -4.
                v = op == "<<" ? Wrap(a << s) : (v >> s);
            } else {  // "/" or "%"
                if (r == 0) {
                    if (live) return Error("division by zero in #if");
                    // Only reached where the result is thrown away; any value would do, but the
                    // division must not be carried out.
                    v = 0;
                } else if (r == -1) {
                    v = op == "/" ? Wrap(0 - a) : 0;  // INT64_MIN / -1 wraps
                } else {
                    // C++ division rounds toward zero: "-7 / 2" is -3 and "-7 % 2" is -1.
                    v = op == "/" ? v / r : v % r;
                }
            }
        }
    }

    // Prefix operators call Unary again, so the innermost applies first and "--1" is 1. Each one
    // costs a step of depth, which keeps a long run of '!' or '-' from exhausting the stack.
    bool Unary(Value& v, bool live, int depth) {
        if (depth > kMaxExpressionDepth) return Error("#if expression nests too deeply");
        if (Accept("!")) {
            if (!Unary(v, live, depth + 1)) return false;
            v = v == 0;
            return true;
        }
        if (Accept("~")) {
            if (!Unary(v, live, depth + 1)) return false;
            v = Wrap(~uint64_t(v));
            return true;
        }
        if (Accept("-")) {
            if (!Unary(v, live, depth + 1)) return false;
            v = Wrap(0 - uint64_t(v));
            return true;
        }
        if (Accept("+")) return Unary(v, live, depth + 1);
        if (Accept("(")) {
            // Parentheses go back to the loosest level, so they may hold a whole ?: expression.
            if (!Conditional(v, live, depth + 1)) return false;
            if (!Accept(")")) return Error("missing \")\" in #if");
            return true;
        }
        SkipSpace();
        if (mPos >= mText.size()) return Error("missing value in #if");
        std::string_view rest = mText.substr(mPos);
        if (IsIdentStart(rest[0])) {
            mPos += TakeIdentifier(rest).size();
            // A name that is not a macro is 0, so "#if UNKNOWN" is false rather than an error.
            v = 0;
            return true;
        }
        if (!IsDigit(rest[0])) return Error("unexpected \"" + std::string(rest.substr(0, 1)) + "\" in #if");
        return Number(v);
    }

    // mPos is at a digit. A leading 0 selects octal, so "010" is 8 and a plain "0" is simply an
    // octal 0; "0x1F" is 1 * 16 + 15 = 31. Values past 64 bits wrap.
    bool Number(Value& v) {
        uint64_t value = 0;
        unsigned base = 10;
        if (mText[mPos] == '0' && mPos + 1 < mText.size() && (mText[mPos + 1] == 'x' || mText[mPos + 1] == 'X')) {
            base = 16;
            mPos += 2;
        } else if (mText[mPos] == '0') {
            base = 8;
        }
        size_t digits = 0;
        while (mPos < mText.size()) {
            const char c = mText[mPos];
            unsigned d;
            if (IsDigit(c))
                d = unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                d = unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                d = unsigned(c - 'A' + 10);
            else
                break;
            // The letters a to f are read in every base and refused here, as in "12a"; "09" fails
            // as well, since 9 is no octal digit.
            if (d >= base) return Error("invalid digit in #if number");
            value = value * base + d;
            ++digits;
            ++mPos;
        }
        if (base == 16 && digits == 0) return Error("invalid number in #if");
        // Suffixes are skipped and change nothing: comparisons stay signed, so "-1 < 0u" is true
        // here.
        while (mPos < mText.size() &&
               (mText[mPos] == 'u' || mText[mPos] == 'U' || mText[mPos] == 'l' || mText[mPos] == 'L'))
            ++mPos;
        // Refuses what is glued to the number, such as "1.5" or "10xyz".
        if (mPos < mText.size() && (IsIdentChar(mText[mPos]) || mText[mPos] == '.'))
            return Error("invalid number in #if");
        v = Wrap(value);
        return true;
    }

    std::string_view mText;
    size_t mPos = 0;
    std::string& mError;
};

// Works in three steps: each defined is replaced by 1 or 0, the rest is macro-expanded, and the
// result is parsed. With only A defined, "defined(A) && defined B" reaches the parser as 1 && 0
// and gives false.
bool Preprocessor::Evaluate(std::string_view expression, int line, bool& result) {
    // defined NAME and defined(NAME) are decided before any expansion.
    std::string replaced;
    std::string_view rest = expression;
    while (!rest.empty()) {
        if (IsDigit(rest[0])) {  // keep numbers whole ("0x1F" is no identifier)
            while (!rest.empty() && IsIdentChar(rest[0])) {
                replaced += rest[0];
                rest.remove_prefix(1);
            }
            continue;
        }
        if (!IsIdentStart(rest[0])) {
            replaced += rest[0];
            rest.remove_prefix(1);
            continue;
        }
        // defined must be handled before expansion: with "#define A 1", "defined A" would
        // otherwise turn into "defined 1".
        const std::string_view id = TakeIdentifier(rest);
        if (id != "defined") {
            replaced.append(id);
            continue;
        }
        rest = Trim(rest);
        const bool paren = !rest.empty() && rest[0] == '(';
        if (paren) rest = Trim(rest.substr(1));
        const std::string_view name = TakeIdentifier(rest);
        if (name.empty()) return Fail(line, "defined needs a macro name");
        if (paren) {
            rest = Trim(rest);
            if (rest.empty() || rest[0] != ')') return Fail(line, "missing \")\" after defined");
            rest.remove_prefix(1);
        }
        // The blanks keep the digit from merging with a name or number next to it.
        replaced += mMacros.count(name) ? " 1 " : " 0 ";
    }
    std::string expanded;
    // A macro call left open at the end of the expression is an error; only ordinary text lines
    // are joined with the next ones.
    if (!Expand(replaced, expanded, line, 0)) return false;
    if (Trim(expanded).empty()) return Fail(line, "#if with no expression");
    std::string error;
    int64_t value = 0;
    if (!ExpressionParser(expanded, error).Parse(value)) return Fail(line, error);
    result = value != 0;
    return true;
}

// ---------------------------------------------------------------------------
// 4. Directives and the driver
// ---------------------------------------------------------------------------

bool Preprocessor::Directive(const LogicalLine& l, bool& active, PreprocessedShader& out) {
    std::string_view rest = Trim(l.text);
    // Run calls this only for lines that pass StartsDirective, so the trimmed text begins with
    // '#'.
    rest.remove_prefix(1);  // '#'
    rest = Trim(rest);
    const std::string_view name = TakeIdentifier(rest);
    const std::string_view argument = Trim(rest);
    const int line = l.line;

    if (name == "if" || name == "ifdef" || name == "ifndef") {
        if (mConditionals.size() >= kMaxConditionalDepth) return Fail(line, "#if blocks nest too deeply");
        // Stays false inside a skipped block, whose condition is not read, so an error in it does
        // no harm there.
        bool value = false;
        if (active) {
            if (name == "if") {
                if (!Evaluate(argument, line, value)) return false;
            } else {
                std::string_view arg = argument;
                const std::string_view macro = TakeIdentifier(arg);
                if (macro.empty() || !Trim(arg).empty())
                    return Fail(line, "#" + std::string(name) + " needs one macro name");
                // The two tests are compared with each other: for ifdef the result is whether the
                // macro exists, for ifndef the opposite.
                value = (mMacros.count(macro) != 0) == (name == "ifdef");
            }
        }
        // Pushed for skipped blocks too, so that their #else and #endif find their own entry and
        // not that of an outer block.
        mConditionals.push_back({active, value, active && value, false, line});
        active = active && value;
        return true;
    }
    if (name == "elif" || name == "else" || name == "endif") {
        if (mConditionals.empty()) return Fail(line, "#" + std::string(name) + " without #if");
        Conditional& c = mConditionals.back();
        if (name == "endif") {
            // Returns to the state before the #if, which may itself be a skipped one.
            active = c.parentActive;
            mConditionals.pop_back();
            return true;
        }
        if (c.seenElse) return Fail(line, "#" + std::string(name) + " after #else");
        // Holds for #else, and for an #elif whose expression is not read because an earlier branch
        // was kept; there taken makes the branch inactive anyway.
        bool value = true;
        if (name == "else") {
            c.seenElse = true;
        } else if (c.parentActive && !c.taken) {
            if (!Evaluate(argument, line, value)) return false;
        }
        c.active = c.parentActive && !c.taken && value;
        // Remembers the kept branch for the rest of the block. With "#if 0", "#elif 1", "#else",
        // the #elif sets taken, and the #else then finds it set and is skipped.
        c.taken = c.taken || c.active;
        active = c.active;
        return true;
    }
    if (!active) return true;  // other directives of skipped blocks are not read

    if (name.empty() && argument.empty()) return true;  // the null directive "#"
    if (name == "define") {
        std::string_view arg = argument;
        const std::string_view macro = TakeIdentifier(arg);
        if (macro.empty()) return Fail(line, "#define needs a macro name");
        // Only a '(' directly after the name starts a parameter list: "#define A (1)" is a plain
        // macro with the body "(1)".
        if (!arg.empty() && arg[0] == '(') {
            if (!mOptions.functionMacros) return Fail(line, "function-like macros are not supported");
            return DefineFunction(macro, arg, line);
        }
        if (!arg.empty() && !IsSpace(arg[0])) return Fail(line, "#define needs a space after the macro name");
        return Define(macro, arg, line);
    }
    if (name == "undef") {
        std::string_view arg = argument;
        const std::string_view macro = TakeIdentifier(arg);
        if (macro.empty() || !Trim(arg).empty()) return Fail(line, "#undef needs one macro name");
        auto found = mMacros.find(macro);
        // Removing a name that is not defined is allowed and does nothing.
        if (found != mMacros.end()) mMacros.erase(found);
        return true;
    }
    if (name == "error") return Fail(line, "#error " + std::string(argument));
    if (name == "pragma") {
        if (!mOptions.keepPragmas) return true;
        std::string_view arg = argument;
        if (TakeIdentifier(arg) != "pack_matrix") {
            out.text += Trim(l.text);
            return true;
        }
        // Its argument may be a macro.
        std::string expanded;
        if (!Expand(arg, expanded, line, 0)) return false;
        out.text += "#pragma pack_matrix" + expanded;
        return true;
    }
    if (name == "include") {
        if (!mOptions.include) return Fail(line, "#include is not supported");
        return Include(argument, line, out);
    }
    return Fail(line, "unknown directive \"#" + std::string(name) + "\"");
}

bool Preprocessor::Include(std::string_view argument, int line, PreprocessedShader& out) {
    // The length test keeps a lone quote from serving as both the opening and the closing one. The
    // argument is not macro-expanded, so the name must be written out.
    if (argument.size() < 2 || !((argument.front() == '"' && argument.back() == '"') ||
                                 (argument.front() == '<' && argument.back() == '>')))
        return Fail(line, "#include needs a file name in quotes");
    const std::string name(argument.substr(1, argument.size() - 2));
    // The first text has depth 0, so files may nest 16 levels below it. This also ends a file that
    // includes itself without a condition.
    if (mDepth + 1 > kMaxIncludeDepth) return Fail(line, "#include nests too deeply");
    if (++mInclusions > kMaxInclusions)
        return Fail(line, "more than " + std::to_string(kMaxInclusions) + " files are included in all");
    std::string path, text, error;
    // The includer's stored path goes to the callback along with the name as written; it is empty
    // for the top text.
    const std::string includer = mFile == 0 ? std::string() : mIncluded[mFile - 1];
    if (!mOptions.include(includer, name, path, text, error))
        return Fail(line, "cannot open include file \"" + name + "\"" + (error.empty() ? "" : ": " + error));
    // The path reported by the callback is kept, for messages and as the includer of further
    // files. A file included twice gets two entries and two numbers.
    mIncluded.push_back(path);
    const uint32_t saved = mFile;
    // text is a local that outlives this call, which matters because Run only holds a view of it.
    // The file number is the new size of mIncluded, matching its index + 1 rule.
    const bool ok = Run(text, uint32_t(mIncluded.size()), mDepth + 1, out);
    if (ok) mFile = saved;  // a failure keeps the included file's name for the message
    return ok;
}

// Appends one file to out, line by line. Directives change the state, kept text lines are
// expanded, and skipped ones give empty lines. An #include comes back here through Directive and
// Include, so the included lines land before the break of the #include line itself.
bool Preprocessor::Run(std::string_view source, uint32_t file, int depth, PreprocessedShader& out) {
    mFile = file;
    mDepth = depth;
    const size_t conditionalsAtStart = mConditionals.size();
    bool unterminatedComment = false;
    const std::vector<LogicalLine> lines = SplitLogicalLines(source, mOptions.semicolonComments, unterminatedComment);
    bool active = true;
    std::string expanded;
    for (size_t at = 0; at < lines.size(); ++at) {
        // A copy, because joining lines below changes its text and span.
        LogicalLine l = lines[at];
        if (StartsDirective(l.text)) {
            if (!Directive(l, active, out)) return false;
            // An #include has run this function for another file meanwhile; both members must
            // describe this file again before the next line is handled or a message is made.
            mFile = file;
            mDepth = depth;
        } else if (active) {
            // A call of a function-like macro whose arguments go on over the
            // next lines takes them in (they stay empty in the output).
            for (int joined = 0;; ++joined) {
                // A failed attempt leaves part of its text behind, so each attempt starts empty
                // and expands the joined text from its beginning.
                expanded.clear();
                mOpenCall = false;
                if (Expand(l.text, expanded, l.line, 0)) break;
                // Gives up with the message of the last attempt. An attempt that fails and is then
                // completed by the next line has filled the diagnostic too, so its content only
                // counts when false is returned.
                if (!mOpenCall || !mOptions.functionMacros || joined == kMaxJoinedLines || at + 1 >= lines.size() ||
                    l.text.size() > kMaxLineLength ||
                    StartsDirective(lines[at + 1].text))
                    return false;
                ++at;
                l.text += ' ';
                l.text += lines[at].text;
                // The joined lines follow each other directly, so adding the spans still gives a
                // gapless run of line numbers from l.line.
                l.spanned += lines[at].spanned;
            }
            out.text += expanded;
        }
        for (int k = 0; k < l.spanned; ++k) {
            out.text += '\n';
            out.lines.push_back({file, l.line + k});
        }
        if (out.text.size() > kMaxOutputLength)
            return Fail(l.line, "the preprocessed text is longer than " + std::to_string(kMaxOutputLength >> 20) + " MB");
    }
    // Compared with the count at the start, so a block must be closed in the file that opened it,
    // while blocks still open in the including file are no error.
    if (mConditionals.size() > conditionalsAtStart) return Fail(mConditionals.back().line, "#if without #endif");
    // An open comment swallows all later breaks, so the last logical line is the one it began in.
    if (unterminatedComment) return Fail(lines.back().line, "comment without its end \"*/\"");
    if (file == 0) {
        // The last line needs no break of its own.
        if (!out.text.empty()) out.text.pop_back();
        // Only the outermost call hands over the names, when all inclusions are done.
        out.includedFiles = mIncluded;
    }
    return true;
}

}  // namespace

bool PreprocessShader(std::string_view source, const ShaderMacroList& macros, const ShaderPreprocessOptions& options,
                      PreprocessedShader& out, ShaderDiagnostic& diag) {
    // Cleared first and then filled as the run goes on, so after a failure it holds the part
    // produced until then.
    out = PreprocessedShader{};
    Preprocessor pp(diag, options);
    for (const auto& [name, value] : macros)
        if (!pp.Define(name, value, 0)) return false;
    return pp.Run(source, 0, 0, out);
}

bool PreprocessShader(std::string_view source, const ShaderMacroList& macros, std::string& out,
                      ShaderDiagnostic& diag) {
    PreprocessedShader result;
    // Uses default options and works on a local result, so the caller's string is left untouched
    // on failure.
    if (!PreprocessShader(source, macros, ShaderPreprocessOptions{}, result, diag)) return false;
    out = std::move(result.text);
    return true;
}

}  // namespace vxd3dx
