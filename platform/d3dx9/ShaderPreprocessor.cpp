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
// Counts nested Expand calls. The source line itself is depth 0, so a chain of 64 macros expands
// and a 65th fails.
constexpr int kMaxExpansionDepth = 64;
// Counted by Conditional and Unary together. A parenthesis costs two steps, one in each, so 99
// nested pairs parse and 100 fail.
constexpr int kMaxExpressionDepth = 200;
constexpr size_t kMaxConditionalDepth = 256;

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

// Cuts a leading identifier off s and returns it as a view into the same text. When s starts with
// something else, the result is empty and s stays as it was.
std::string_view TakeIdentifier(std::string_view& s) {
    size_t n = 0;
    if (!s.empty() && IsIdentStart(s[0]))
        while (n < s.size() && IsIdentChar(s[n])) ++n;
    std::string_view id = s.substr(0, n);
    s.remove_prefix(n);
    return id;
}

bool IsIdentifier(std::string_view s) {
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
    for (char c : text)
        if (!IsSpace(c)) return c == '#';
    return false;
}

// Reads the source once, character by character. The spanned counts add up to the number of
// physical lines, which Run needs to keep line numbers. Three source lines "a\", "b" and "c" give
// {1, 2, "ab"} and {3, 1, "c"}. The result has at least one entry, even for an empty source.
std::vector<LogicalLine> SplitLogicalLines(std::string_view src, bool& unterminatedComment) {
    std::vector<LogicalLine> lines;
    LogicalLine current{1, 1, {}};
    int physical = 1;
    bool inBlock = false;
    size_t i = 0;
    auto newline = [&](size_t at) -> size_t {  // length of a line break at 'at', 0 if none
        if (at >= src.size()) return 0;
        if (src[at] == '\n') return 1;
        if (src[at] == '\r') return at + 1 < src.size() && src[at + 1] == '\n' ? 2 : 1;
        return 0;
    };
    while (i < src.size()) {
        const char c = src[i];
        if (size_t nl = newline(i)) {
            i += nl;
            ++physical;
            if (inBlock) {
                ++current.spanned;
                continue;
            }
            lines.push_back(std::move(current));
            current = LogicalLine{physical, 1, {}};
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
        // A splice drops the backslash and the break and inserts nothing, so a name cut in two is
        // joined again. A backslash with no break after it is ordinary text.
        if (c == '\\') {
            if (size_t nl = newline(i + 1)) {
                i += 1 + nl;
                ++physical;
                ++current.spanned;
                continue;
            }
        }
        const bool lineComment =
            (c == '/' && i + 1 < src.size() && src[i + 1] == '/') || (c == ';' && !StartsDirective(current.text));
        // The break itself is left for the next round, which ends the line there. A backslash
        // before it is skipped as comment text, so a line comment does not run on.
        if (lineComment) {
            while (i < src.size() && !newline(i)) ++i;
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
    lines.push_back(std::move(current));
    unterminatedComment = inBlock;
    return lines;
}

// ---------------------------------------------------------------------------
// 2. Macro expansion
// ---------------------------------------------------------------------------

class Preprocessor {
public:
    explicit Preprocessor(ShaderDiagnostic& diag) : mDiag(diag) {}
    bool Define(std::string_view name, std::string_view value, int line);
    bool Run(std::string_view source, std::string& out);

private:
    bool Fail(int line, std::string message) {
        mDiag.line = line;
        mDiag.message = std::move(message);
        return false;
    }
    bool Expand(std::string_view text, std::string& out, int line, int depth);
    // active tells whether text is being kept; the call updates it for the lines that follow.
    bool Directive(const LogicalLine& l, bool& active);
    bool Evaluate(std::string_view expression, int line, bool& result);

    struct Conditional {
        bool parentActive;  // the enclosing block is being kept
        bool taken;         // some branch of this block was kept already
        bool active;        // the current branch is kept
        bool seenElse;
        int line;
    };

    ShaderDiagnostic& mDiag;
    std::map<std::string, std::string, std::less<>> mMacros;
    std::vector<std::string_view> mExpanding;  // macros being expanded: not expanded again
    std::vector<Conditional> mConditionals;
};

bool Preprocessor::Define(std::string_view name, std::string_view value, int line) {
    if (!IsIdentifier(name)) return Fail(line, "invalid macro name \"" + std::string(name) + "\"");
    std::string body;
    // A value from the caller may hold line breaks; kept, they would add output lines and shift
    // the numbers after them.
    for (char c : value) body += (c == '\n' || c == '\r') ? ' ' : c;
    mMacros[std::string(name)] = std::string(Trim(body));
    return true;
}

// Copies text to out with macros replaced, rescanning each replacement with
// its own name switched off (so "#define A A" ends).
bool Preprocessor::Expand(std::string_view text, std::string& out, int line, int depth) {
    if (depth > kMaxExpansionDepth) return Fail(line, "macros nest too deeply");
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (IsDigit(c) || (c == '.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
            // A number, exponent included, is never a macro name.
            size_t j = i + 1;
            while (j < text.size()) {
                const char d = text[j];
                // A sign belongs to the number only right after an e: "1e-3" is one piece, while
                // "1-A" stops at the '-' and A is still expanded. As with C's preprocessing
                // numbers, "0xE+A" is taken whole.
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
        } else if (IsIdentStart(c)) {
            std::string_view rest = text.substr(i);
            const std::string_view id = TakeIdentifier(rest);
            i += id.size();
            auto found = mMacros.find(id);
            bool busy = false;
            // With "#define A B" and "#define B A", A leads to B and B to A again; that inner A is
            // busy and is copied, so the result is "A".
            for (std::string_view e : mExpanding) busy = busy || e == id;
            if (found == mMacros.end() || busy) {
                out.append(id);
                continue;
            }
            // The view points at the map's own key, which stays put while the replacement is
            // expanded because expansion does not change mMacros.
            mExpanding.push_back(found->first);
            const bool ok = Expand(found->second, out, line, depth + 1);
            mExpanding.pop_back();
            if (!ok) return false;
        } else {
            out += c;
            ++i;
        }
        // Nested calls append to the same string, so this sees the growth while it happens and
        // stops a doubling macro early, not at the end of the line.
        if (out.size() > kMaxLineLength) return Fail(line, "macro expansion makes the line too long");
    }
    return true;
}

// ---------------------------------------------------------------------------
// 3. #if expressions
// ---------------------------------------------------------------------------

// Integer arithmetic of the C preprocessor over 64-bit values (wrapping, never
// undefined). Identifiers left after expansion count as 0.
class ExpressionParser {
public:
    // Keeps a view of text and a reference to error, so both must outlive the parser; error must
    // start empty or Error will not fill it.
    ExpressionParser(std::string_view text, std::string& error) : mText(text), mError(error) {}

    bool Parse(int64_t& value) {
        if (!Conditional(value, true, 0)) return false;
        SkipSpace();
        if (mPos != mText.size()) return Error("unexpected \"" + std::string(mText.substr(mPos, 1)) + "\" in #if");
        return true;
    }

private:
    using Value = int64_t;

    bool Error(std::string message) {
        if (mError.empty()) mError = std::move(message);
        return false;
    }
    void SkipSpace() {
        while (mPos < mText.size() && IsSpace(mText[mPos])) ++mPos;
    }
    bool Accept(std::string_view op) {
        SkipSpace();
        if (mText.substr(mPos, op.size()) != op) return false;
        // "<" must not take the first half of "<<" or "<=", and so on.
        if (op.size() == 1 && mPos + 1 < mText.size()) {
            const char next = mText[mPos + 1];
            const char c = op[0];
            if ((c == '<' || c == '>') && (next == c || next == '=')) return false;
            // "|" and "&" sit on tighter levels than "||" and "&&" and are tried first; without
            // this test they would take half of the longer operator.
            if ((c == '&' || c == '|') && next == c) return false;
            if ((c == '!' || c == '=') && next == '=') return false;
        }
        mPos += op.size();
        return true;
    }
    // Sums are done in uint64_t, where overflow is defined, and come back here: the largest
    // int64_t plus 1 gives the smallest.
    static Value Wrap(uint64_t v) { return Value(v); }

    // live is false for text that must be parsed but whose value is not wanted: there, division by
    // zero and bad shift counts are not errors. Both branches are parsed in either case, to move
    // mPos past them, so "1 ? 2 : 1/0" gives 2.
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
            // Short rows are padded with empty views; Accept would match those without moving on,
            // so they are skipped.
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
                // In a branch that is not live a bad count gets this far; the mask keeps the shift
                // itself defined.
                const unsigned s = unsigned(r) & 63;
                v = op == "<<" ? Wrap(a << s) : (v >> s);
            } else {  // "/" or "%"
                if (r == 0) {
                    if (live) return Error("division by zero in #if");
                    v = 0;
                } else if (r == -1) {
                    // x % -1 is 0 and needs no division, which would overflow for INT64_MIN as
                    // well.
                    v = op == "/" ? Wrap(0 - a) : 0;  // INT64_MIN / -1 wraps
                } else {
                    v = op == "/" ? v / r : v % r;
                }
            }
        }
    }

    // Prefix operators recurse, so the innermost applies first: "-~1" is -(-2) = 2. They bind
    // tighter than the binary ones, and each step counts towards the depth limit.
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
            if (!Conditional(v, live, depth + 1)) return false;
            if (!Accept(")")) return Error("missing \")\" in #if");
            return true;
        }
        SkipSpace();
        if (mPos >= mText.size()) return Error("missing value in #if");
        std::string_view rest = mText.substr(mPos);
        if (IsIdentStart(rest[0])) {
            mPos += TakeIdentifier(rest).size();
            v = 0;
            return true;
        }
        if (!IsDigit(rest[0])) return Error("unexpected \"" + std::string(rest.substr(0, 1)) + "\" in #if");
        return Number(v);
    }

    bool Number(Value& v) {
        uint64_t value = 0;
        unsigned base = 10;
        if (mText[mPos] == '0' && mPos + 1 < mText.size() && (mText[mPos + 1] == 'x' || mText[mPos + 1] == 'X')) {
            base = 16;
            mPos += 2;
        } else if (mText[mPos] == '0') {
            // The 0 stays to be read as a digit, so a lone "0" is 0 and "017" is 1 * 8 + 7 = 15.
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
            // Letters a to f are decoded in every base and refused here, as are 8 and 9 in octal:
            // "08" and "12a" fail.
            if (d >= base) return Error("invalid digit in #if number");
            // Wraps beyond 64 bits; 0xFFFFFFFFFFFFFFFF comes out as -1.
            value = value * base + d;
            ++digits;
            ++mPos;
        }
        if (base == 16 && digits == 0) return Error("invalid number in #if");
        while (mPos < mText.size() &&
               (mText[mPos] == 'u' || mText[mPos] == 'U' || mText[mPos] == 'l' || mText[mPos] == 'L'))
            ++mPos;
        if (mPos < mText.size() && (IsIdentChar(mText[mPos]) || mText[mPos] == '.'))
            return Error("invalid number in #if");
        v = Wrap(value);
        return true;
    }

    std::string_view mText;
    size_t mPos = 0;
    std::string& mError;
};

// Works in three passes: replace defined, expand macros, parse. With A defined as 2, "defined(A)
// && A > 1" becomes "1 && A > 1", then "1 && 2 > 1", which is 1. Expanding first would turn
// defined(A) into defined(2). result is set only on success.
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
        // The blanks keep the digit from joining a neighbour and becoming part of a longer number
        // or name.
        replaced += mMacros.count(name) ? " 1 " : " 0 ";
    }
    std::string expanded;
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

bool Preprocessor::Directive(const LogicalLine& l, bool& active) {
    // Run calls this only for text whose first non-blank is '#', so the prefix can be removed
    // unchecked.
    std::string_view rest = Trim(l.text);
    rest.remove_prefix(1);  // '#'
    rest = Trim(rest);
    const std::string_view name = TakeIdentifier(rest);
    const std::string_view argument = Trim(rest);
    const int line = l.line;

    if (name == "if" || name == "ifdef" || name == "ifndef") {
        if (mConditionals.size() >= kMaxConditionalDepth) return Fail(line, "#if blocks nest too deeply");
        bool value = false;
        // Inside a skipped block the condition is not read, so an error in it does not matter. The
        // entry is pushed all the same, to pair with its #endif.
        if (active) {
            if (name == "if") {
                if (!Evaluate(argument, line, value)) return false;
            } else {
                std::string_view arg = argument;
                const std::string_view macro = TakeIdentifier(arg);
                if (macro.empty() || !Trim(arg).empty())
                    return Fail(line, "#" + std::string(name) + " needs one macro name");
                value = (mMacros.count(macro) != 0) == (name == "ifdef");
            }
        }
        mConditionals.push_back({active, value, active && value, false, line});
        active = active && value;
        return true;
    }
    if (name == "elif" || name == "else" || name == "endif") {
        if (mConditionals.empty()) return Fail(line, "#" + std::string(name) + " without #if");
        Conditional& c = mConditionals.back();
        if (name == "endif") {
            // Read before pop_back, which destroys c.
            active = c.parentActive;
            mConditionals.pop_back();
            return true;
        }
        if (c.seenElse) return Fail(line, "#" + std::string(name) + " after #else");
        bool value = true;
        if (name == "else") {
            c.seenElse = true;
        } else if (c.parentActive && !c.taken) {
            if (!Evaluate(argument, line, value)) return false;
        }
        // For "#if 0", "#elif 1", "#else": taken is false at the #elif, which becomes active and
        // sets it; at the #else it is true, so that branch is skipped.
        c.active = c.parentActive && !c.taken && value;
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
        // Only a '(' directly after the name marks a function-like macro; "#define A (1)" gives A
        // the body "(1)".
        if (!arg.empty() && arg[0] == '(') return Fail(line, "function-like macros are not supported");
        if (!arg.empty() && !IsSpace(arg[0])) return Fail(line, "#define needs a space after the macro name");
        return Define(macro, arg, line);
    }
    if (name == "undef") {
        std::string_view arg = argument;
        const std::string_view macro = TakeIdentifier(arg);
        if (macro.empty() || !Trim(arg).empty()) return Fail(line, "#undef needs one macro name");
        auto found = mMacros.find(macro);
        if (found != mMacros.end()) mMacros.erase(found);
        return true;
    }
    if (name == "error") return Fail(line, "#error " + std::string(argument));
    if (name == "pragma") return true;
    if (name == "include") return Fail(line, "#include is not supported");
    return Fail(line, "unknown directive \"#" + std::string(name) + "\"");
}

// Handles the lines in order, since a directive affects those after it. On failure out holds the
// text written so far.
bool Preprocessor::Run(std::string_view source, std::string& out) {
    bool unterminatedComment = false;
    const std::vector<LogicalLine> lines = SplitLogicalLines(source, unterminatedComment);
    bool active = true;
    out.clear();
    std::string expanded;
    for (const LogicalLine& l : lines) {
        // Decided on the text before expansion, so a macro whose body starts with '#' cannot
        // produce a directive.
        if (StartsDirective(l.text)) {
            if (!Directive(l, active)) return false;
        } else if (active) {
            // A fresh string for each line makes kMaxLineLength apply to the line and not to the
            // output as a whole.
            expanded.clear();
            if (!Expand(l.text, expanded, l.line, 0)) return false;
            out += expanded;
        }
        // Written for kept, skipped and directive lines alike. A line spliced from three gets its
        // text and then three breaks, so the next one starts at its source number.
        out.append(size_t(l.spanned), '\n');
    }
    if (!mConditionals.empty()) return Fail(mConditionals.back().line, "#if without #endif");
    // An open comment swallows the rest of the source, so it lies in the last logical line; the
    // number is where that line starts.
    if (unterminatedComment) return Fail(lines.back().line, "comment without its end \"*/\"");
    // The last line needs no break of its own.
    if (!out.empty()) out.pop_back();
    return true;
}

}  // namespace

bool PreprocessShader(std::string_view source, const ShaderMacroList& macros, std::string& out,
                      ShaderDiagnostic& diag) {
    // The caller's macros are defined before the source is read, in list order, so a later pair or
    // a #define in the source can replace them. If a name in the list is invalid, out is left
    // untouched.
    Preprocessor pp(diag);
    for (const auto& [name, value] : macros)
        if (!pp.Define(name, value, 0)) return false;
    return pp.Run(source, out);
}

}  // namespace vxd3dx
