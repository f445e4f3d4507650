// Index
//   1. Lexer
//   2. Types and declarations
//   3. Statements
//   4. Expressions
//   5. Driver
#include "HlslParser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace vxd3dx::hlsl {
namespace {

// Hostile input must not run the stack out: nesting of expressions and
// statements is bounded. Only the steps where text really nests count (an
// assignment, a prefix, a parenthesis, a statement): the ten binary levels
// and the conditional between them are passed through by every operand, and
// counting them let only about fourteen parentheses nest.
constexpr int kMaxNesting = 200;
// Chains ("p + p + ...", "a, b, ...", ".x.x...", "[0][0]...") are parsed in
// loops but make trees as deep as they are long, which the lowering walks
// recursively: their depth is bounded too.
constexpr uint32_t kMaxExpressionHeight = 1000;
// Types are walked recursively too: arrays and structs inside one another.
constexpr uint32_t kMaxTypeDepth = 32;
// No program of more statements can be run (the lowering runs at most as
// many): refused before their trees take the memory.
constexpr size_t kMaxStatements = 100000;
// Caps one array dimension. ConstInt also derives its operand bound from it: 4096 * 16 = 65536.
constexpr uint32_t kMaxArrayLength = 4096;

// ---------------------------------------------------------------------------
// 1. Lexer
// ---------------------------------------------------------------------------

enum class Tok : uint8_t { End, Ident, Int, Float, Punct, Pragma };

// The text is a view into the source, so the source must outlive the tokens. The position is the
// byte offset of the first character, and number has a meaning for Int and Float alone.
struct Token {
    Tok kind;
    std::string_view text;
    SourcePos pos;
    double number = 0;
};

// Plain ASCII ranges, so the result does not depend on the locale and bytes above 127 are refused.
bool IsIdentStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsIdentChar(char c) {
    return IsIdentStart(c) || IsDigit(c);
}

// Splits the whole text at once and ends the list with one End token, which Peek and Next rely on.
// Comments must be gone already: two slashes would come out as two division operators.
std::vector<Token> Lex(std::string_view text) {
    // The first match wins, so the three-character operators stand before their own prefixes: with
    // "<<" first, "<<=" would split into "<<" and "=".
    static const char* const kPuncts[] = {"<<=", ">>=", "++", "--", "+=", "-=", "*=", "/=", "%=", "==", "!=",
                                          "<=",  ">=",  "&&", "||", "<<", ">>", "&=", "|=", "^=", "::"};
    std::vector<Token> out;
    size_t i = 0;
    bool lineStart = true;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            ++i;
            continue;
        }
        const SourcePos pos = SourcePos(i);
        // Blanks leave lineStart set, so an indented # still counts. After any other token on the
        // line the # reaches the punctuation test below and is refused.
        if (c == '#' && lineStart) {  // a pragma the preprocessor passed on
            size_t end = text.find('\n', i);
            if (end == std::string_view::npos) end = text.size();
            out.push_back({Tok::Pragma, text.substr(i, end - i), pos});
            // Stops at the newline itself, which the next round reads to set lineStart again.
            i = end;
            continue;
        }
        lineStart = false;
        if (IsIdentStart(c)) {
            size_t j = i + 1;
            while (j < text.size() && IsIdentChar(text[j])) ++j;
            out.push_back({Tok::Ident, text.substr(i, j - i), pos});
            i = j;
            continue;
        }
        // A dot starts a number when a digit follows (".5"); otherwise it is the member operator.
        if (IsDigit(c) || (c == '.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
            size_t j = i;
            bool isFloat = false;
            double value = 0;
            if (c == '0' && j + 1 < text.size() && (text[j + 1] == 'x' || text[j + 1] == 'X')) {
                j += 2;
                const size_t digits = j;
                uint64_t v = 0;
                while (j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j]))) {
                    const char d = text[j];
                    // Setting bit 0x20 turns A-F into a-f. "0x1F" gives 1, then 1 * 16 + 15 = 31.
                    v = v * 16 + uint64_t(IsDigit(d) ? d - '0' : (d | 0x20) - 'a' + 10);
                    // Tested after each digit, so v is below 2^32 before the next multiplication
                    // and the 64-bit arithmetic cannot wrap, however long the literal is.
                    if (v > 0xFFFFFFFFull) Throw(pos, "integer constant too large");
                    ++j;
                }
                // "0x" with no digit after it.
                if (j == digits) Throw(pos, "bad number");
                value = double(v);
            } else {
                while (j < text.size() && IsDigit(text[j])) ++j;
                if (j < text.size() && text[j] == '.') {
                    isFloat = true;
                    ++j;
                    while (j < text.size() && IsDigit(text[j])) ++j;
                }
                if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
                    // The exponent is taken once a digit is seen after the optional sign. In "1e+"
                    // j stays on the e, and the suffix check below then refuses the number.
                    size_t k = j + 1;
                    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
                    if (k < text.size() && IsDigit(text[k])) {
                        isFloat = true;
                        j = k;
                        while (j < text.size() && IsDigit(text[j])) ++j;
                    }
                }
                // strtod needs a terminated string, which a view into the source is not.
                const std::string digits(text.substr(i, j - i));
                if (isFloat) {
                    value = std::strtod(digits.c_str(), nullptr);
                } else {
                    // A leading zero makes an integer octal: "010" is 8 and "08" is refused. "0"
                    // by itself is decimal, and "08.5" took the float path.
                    const bool octal = digits.size() > 1 && digits[0] == '0';
                    uint64_t v = 0;
                    for (char d : digits) {
                        if (octal && d > '7') Throw(pos, "bad octal number");
                        v = v * (octal ? 8 : 10) + uint64_t(d - '0');
                        if (v > 0xFFFFFFFFull) Throw(pos, "integer constant too large");
                    }
                    // A double holds each 32-bit integer exactly, so one number field serves both
                    // kinds of literal.
                    value = double(v);
                }
            }
            // Suffixes: f, h, l for floats; u, l for integers.
            if (j < text.size() && (text[j] == 'f' || text[j] == 'F' || text[j] == 'h' || text[j] == 'H')) {
                // "10f" was read as an integer and turns into a Float token here with the value
                // 10.
                isFloat = true;
                ++j;
            } else {
                while (j < text.size() && (text[j] == 'u' || text[j] == 'U' || text[j] == 'l' || text[j] == 'L')) ++j;
            }
            // Refuses what would otherwise split in two, such as "3abc" or "1.2.3". It also means
            // a swizzle cannot follow a literal directly, as in "1.xxx".
            if (j < text.size() && (IsIdentChar(text[j]) || text[j] == '.')) Throw(pos, "bad number");
            out.push_back({isFloat ? Tok::Float : Tok::Int, text.substr(i, j - i), pos, value});
            i = j;
            continue;
        }
        size_t len = 0;
        for (const char* p : kPuncts) {
            const size_t n = std::strlen(p);
            if (text.substr(i, n) == p) {
                len = n;
                break;
            }
        }
        if (len == 0) {
            // strchr also finds the terminating zero of its string, so a zero byte in the text
            // needs its own test.
            if (!std::strchr("{}()[];,.:?=+-*/%<>!~&|^", c) || c == 0) {
                const unsigned char u = static_cast<unsigned char>(c);
                // Printable ASCII is shown as it is; other bytes are given as a number so the
                // message stays readable.
                Throw(pos, u >= 32 && u < 127 ? std::string("unexpected character \"") + c + "\""
                                              : "unexpected character code " + std::to_string(u));
            }
            len = 1;
        }
        out.push_back({Tok::Punct, text.substr(i, len), pos});
        i += len;
    }
    // Keeps the list from being empty and gives errors at the end of the text a position.
    out.push_back({Tok::End, {}, SourcePos(text.size())});
    return out;
}

// ---------------------------------------------------------------------------
// 2. Types and declarations
// ---------------------------------------------------------------------------

struct Modifiers {
    // ParseModifiers just records what was written. Each caller refuses the flags that do not fit
    // its place.
    bool isStatic = false, isConst = false, isUniform = false, isExtern = false;
    bool isIn = false, isOut = false;
    int packing = -1;  // -1 default, 0 column_major, 1 row_major
};

class Parser {
public:
    // The lexer runs over the full text here, so a bad character near the end is reported before a
    // syntax error near the start.
    Parser(std::string_view text, TypeTable& types, Program& program, bool rowMajor)
        : mTokens(Lex(text)), mTypes(types), mProgram(program), mDefaultRowMajor(rowMajor) {}
    void Run();

private:
    // Looking past the end gives the End token, so callers can look ahead without a range check.
    const Token& Peek(size_t ahead = 0) const {
        const size_t at = mAt + ahead;
        return at < mTokens.size() ? mTokens[at] : mTokens.back();
    }
    // The End token is returned but not passed, so mAt stays a valid index. The token list does
    // not change after construction, so the returned reference outlives later calls.
    const Token& Next() {
        const Token& t = mTokens[mAt];
        if (mAt + 1 < mTokens.size()) ++mAt;
        return t;
    }
    bool Is(std::string_view text, size_t ahead = 0) const {
        const Token& t = Peek(ahead);
        return (t.kind == Tok::Punct || t.kind == Tok::Ident) && t.text == text;
    }
    bool Accept(std::string_view text) {
        if (!Is(text)) return false;
        Next();
        return true;
    }
    // Being noreturn, it can close functions such as ParseType and ParsePrimary that have no value
    // left to return.
    [[noreturn]] void Unexpected(std::string_view wanted) const {
        const Token& t = Peek();
        const std::string got = t.kind == Tok::End ? "the end of the text" : "\"" + std::string(t.text) + "\"";
        Throw(t.pos, "syntax error: expected " + std::string(wanted) + " but found " + got);
    }
    void Expect(std::string_view text) {
        if (!Accept(text)) Unexpected("\"" + std::string(text) + "\"");
    }
    std::string_view ExpectIdent(std::string_view what) {
        // Names that are not in the IsReserved list pass, even those of built-in types, so callers
        // that declare types check for these themselves.
        if (Peek().kind != Tok::Ident || IsReserved(Peek().text)) Unexpected(what);
        return Next().text;
    }
    // Counts one step of recursion for as long as it lives. One pair of parentheses takes three
    // steps (ParseAssignment, ParseUnary, ParsePrimary), so about 65 pairs fit into kMaxNesting.
    // If the constructor throws, the count is not taken back, which does no harm since no code
    // here catches the error and parses on.
    struct Depth {
        explicit Depth(Parser& p) : parser(p) {
            if (++parser.mNesting > kMaxNesting) Throw(parser.Peek().pos, "the program nests too deeply");
        }
        ~Depth() { --parser.mNesting; }
        Parser& parser;
    };

    static std::string TypeTooDeep() {
        return "arrays and structs nest too deeply (more than " + std::to_string(kMaxTypeDepth) + " levels)";
    }
    static bool IsReserved(std::string_view word);
    bool IsTypeStart(size_t ahead = 0) const;
    bool IsModifier(std::string_view word) const;
    const Type* BuiltinType(std::string_view word);
    const Type* ParseType();
    Modifiers ParseModifiers();
    const Type* ApplyPacking(const Type* t, const Modifiers& m);
    const Type* ParseArrayDims(const Type* t, bool allowUnsized, bool& unsized);
    uint32_t ArraySize(Expr* e);
    bool ConstInt(Expr* e, int64_t& value, int depth);
    void ParseSemantics(VarDecl& d, bool allowRegister);
    const Type* ParseStructBody(SourcePos pos, std::string_view name);
    void ParseTypedef();
    void ParseTopLevel();
    void ParseFunctionRest(const Type* returnType, std::string_view name, SourcePos pos);
    void ParseVariableRest(const Type* type, const Modifiers& mods, std::string_view name, SourcePos pos,
                           std::vector<VarDecl*>& out);
    void Pragma(const Token& t);

    // Callers keep the returned pointer while more statements are added, so mProgram.stmts must be
    // a container that does not move its elements as it grows. The same holds for exprs, decls and
    // funcs.
    Stmt* NewStmt(Stmt::Kind kind, SourcePos pos) {
        if (mProgram.stmts.size() >= kMaxStatements)
            Throw(pos, "the program is too large to compile: it has more than " + std::to_string(kMaxStatements) +
                           " statements");
        mProgram.stmts.push_back(Stmt{});
        Stmt* s = &mProgram.stmts.back();
        s->kind = kind;
        s->pos = pos;
        return s;
    }
    // e with its arguments in place: its height, refused past the bound.
    Expr* Sized(Expr* e) {
        // Reads just the direct arguments, so they must have their own height by now: nodes are
        // sized from the leaves up, after their argument list is complete. Each further operator
        // of "p + p + p" adds one.
        uint32_t h = 0;
        for (const Expr* a : e->args) h = std::max(h, a->height);
        e->height = h + 1;
        if (e->height > kMaxExpressionHeight)
            Throw(e->pos, "the expression is too deep (more than " + std::to_string(kMaxExpressionHeight) +
                              " operations inside one another)");
        return e;
    }
    // The height is not set here. A node with arguments has to go through Sized once they are in
    // place.
    Expr* NewExpr(Expr::Kind kind, SourcePos pos) {
        mProgram.exprs.push_back(Expr{});
        Expr* e = &mProgram.exprs.back();
        e->kind = kind;
        e->pos = pos;
        return e;
    }
    Stmt* ParseStatement();
    Stmt* ParseBlock();
    Stmt* ParseDeclStatement();
    bool StartsDeclaration() const;

    Expr* ParseExpression();
    Expr* ParseAssignment();
    Expr* ParseConditional();
    Expr* ParseBinary(int level);
    Expr* ParseUnary();
    Expr* ParsePostfix(Expr* e);
    Expr* ParsePrimary();
    Expr* ParseInitializer();

    // Filled once by the constructor; the parser keeps references to its elements.
    std::vector<Token> mTokens;
    // Index of the next token to read; it stays within mTokens.
    size_t mAt = 0;
    TypeTable& mTypes;
    Program& mProgram;
    // std::less<> allows lookup by string_view without making a string for each identifier tested.
    std::map<std::string, const Type*, std::less<>> mTypedefs;
    std::map<std::string, Expr*, std::less<>> mStaticConstInts;  // for array sizes
    // Per block being parsed: the typedefs (index -1) and structs declared in it.
    std::vector<std::vector<std::pair<std::string, int>>> mLocalTypes;
    bool mDefaultRowMajor = false;
    int mNesting = 0;
};

// The list is shorter than the one in IsModifier: words such as linear, centroid or precise are
// left out, so ExpectIdent takes them as names.
bool Parser::IsReserved(std::string_view w) {
    static const char* const kWords[] = {"if",     "else",   "for",      "while",   "do",     "return", "break",
                                         "continue", "discard", "struct", "static", "const",  "uniform", "in",
                                         "out",    "inout",  "true",     "false",   "typedef", "extern", "switch",
                                         "case",   "default"};
    for (const char* k : kWords)
        if (w == k) return true;
    return false;
}

// Includes words that ParseModifiers reads and drops, such as volatile or precise, so that
// declarations using them still parse.
bool Parser::IsModifier(std::string_view w) const {
    static const char* const kWords[] = {"static",   "const",       "uniform",       "extern",  "volatile",
                                         "shared",   "inline",      "in",            "out",     "inout",
                                         "row_major", "column_major", "nointerpolation", "linear", "centroid",
                                         "noperspective", "precise", "groupshared"};
    for (const char* k : kWords)
        if (w == k) return true;
    return false;
}

// float, float3, float4x4, half2, int, bool3, uint, vector, matrix, samplers.
const Type* Parser::BuiltinType(std::string_view w) {
    // Pairs the spelling before any size with the base type it stands for.
    struct Base {
        const char* name;
        BaseType base;
    };
    // uint and dword map to Int, so the tree does not tell signed from unsigned. half maps to
    // Float and is marked through WithHalf.
    static const Base kBases[] = {{"float", BaseType::Float}, {"half", BaseType::Float}, {"int", BaseType::Int},
                                  {"uint", BaseType::Int},    {"bool", BaseType::Bool}, {"dword", BaseType::Int}};
    for (const Base& b : kBases) {
        const size_t n = std::strlen(b.name);
        // A matching prefix is not enough: "floaty" passes here, fits none of the size forms
        // below, and the function ends with null so that it can be a user's name.
        if (w.substr(0, n) != b.name) continue;
        std::string_view rest = w.substr(n);
        const bool half = b.name[0] == 'h';
        if (rest.empty()) return mTypes.WithHalf(mTypes.Scalar(b.base), half);
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4')
            return mTypes.WithHalf(mTypes.Vector(b.base, uint32_t(rest[0] - '0')), half);
        // "float4x3" leaves "4x3", which gives Matrix(Float, 4, 3): the digits are passed on in
        // the order written.
        if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' && rest[2] <= '4')
            return mTypes.WithHalf(mTypes.Matrix(b.base, uint32_t(rest[0] - '0'), uint32_t(rest[2] - '0')), half);
    }
    if (w == "void") return mTypes.VoidType();
    if (w == "sampler" || w == "sampler_state") return mTypes.Sampler(SamplerKind::Any);
    if (w == "sampler1D") return mTypes.Sampler(SamplerKind::Tex1D);
    if (w == "sampler2D") return mTypes.Sampler(SamplerKind::Tex2D);
    if (w == "sampler3D") return mTypes.Sampler(SamplerKind::Tex3D);
    if (w == "samplerCUBE") return mTypes.Sampler(SamplerKind::Cube);
    return nullptr;
}

bool Parser::IsTypeStart(size_t ahead) const {
    const Token& t = Peek(ahead);
    if (t.kind != Tok::Ident) return false;
    if (t.text == "vector" || t.text == "matrix" || t.text == "struct") return true;
    // The cast is there because BuiltinType is not declared const. It leaves the parser's own
    // position and maps alone.
    if (const_cast<Parser*>(this)->BuiltinType(t.text)) return true;
    if (t.text == "double") return true;  // refused with a message when read
    // Looks up the names known at this moment, so a name starts a type after its declaration and,
    // for a typedef made in a block, until that block ends.
    return mTypedefs.count(t.text) || mTypes.FindStruct(t.text) >= 0;
}

const Type* Parser::ParseType() {
    Depth depth(*this);  // vector<vector<...>> is read recursively
    const Token& t = Peek();
    if (t.kind != Tok::Ident) Unexpected("a type");
    if (t.text == "double") Throw(t.pos, "double is not available in shader model 2");
    if (t.text == "vector" || t.text == "matrix") {
        const bool matrix = t.text == "matrix";
        Next();
        // Without angle brackets, vector is float4 and matrix is float4x4.
        if (!Accept("<")) return matrix ? mTypes.Matrix(BaseType::Float, 4, 4) : mTypes.Vector(BaseType::Float, 4);
        const Type* base = ParseType();
        // Also stops vector<vector<...>>, once the inner type has been read.
        if (!base->IsScalar()) Throw(t.pos, "the element type of a vector or matrix must be a scalar type");
        int64_t dims[2] = {0, 0};
        for (int k = 0; k < (matrix ? 2 : 1); ++k) {
            Expect(",");
            // The size is taken as a bare literal, not as an expression, because ">" would be read
            // as a comparison.
            const Token& n = Next();
            if (n.kind != Tok::Int || n.number < 1 || n.number > 4) Throw(n.pos, "vector and matrix sizes are 1 to 4");
            dims[k] = int64_t(n.number);
        }
        Expect(">");
        // vector<half, 3> keeps the half mark of its element type, which base->base alone would
        // lose.
        return mTypes.WithHalf(matrix ? mTypes.Matrix(base->base, uint32_t(dims[0]), uint32_t(dims[1]))
                                      : mTypes.Vector(base->base, uint32_t(dims[0])),
                               base->half);
    }
    if (t.text == "struct") {
        Next();
        std::string_view name;
        // Three forms meet here: "struct {" has no name, "struct S {" defines S, and "struct S"
        // without a brace refers to a struct known already.
        if (!Is("{")) name = ExpectIdent("a struct name");
        if (Is("{")) return ParseStructBody(t.pos, name);
        const int index = mTypes.FindStruct(name);
        if (index < 0) Throw(t.pos, "unknown struct \"" + std::string(name) + "\"");
        return mTypes.StructType(index);
    }
    // Built-in names, typedefs and structs are tried in turn. ParseStructBody and ParseTypedef
    // refuse a name found in one of these sets, so the order does not settle conflicts.
    if (const Type* b = BuiltinType(t.text)) {
        Next();
        return b;
    }
    auto td = mTypedefs.find(t.text);
    if (td != mTypedefs.end()) {
        Next();
        return td->second;
    }
    const int index = mTypes.FindStruct(t.text);
    if (index >= 0) {
        Next();
        return mTypes.StructType(index);
    }
    Unexpected("a type");
}

Modifiers Parser::ParseModifiers() {
    Modifiers m;
    // Repeated words are accepted, and of several packing words the last one counts.
    while (Peek().kind == Tok::Ident && IsModifier(Peek().text)) {
        const std::string_view w = Next().text;
        if (w == "static") m.isStatic = true;
        else if (w == "const") m.isConst = true;
        else if (w == "uniform") m.isUniform = true;
        else if (w == "extern") m.isExtern = true;
        else if (w == "in") m.isIn = true;
        else if (w == "out") m.isOut = true;
        else if (w == "inout") m.isIn = m.isOut = true;
        else if (w == "row_major") m.packing = 1;
        else if (w == "column_major") m.packing = 0;
    }
    return m;
}

// The packing written, else the one the type has (a typedef's), else the
// default in force.
const Type* Parser::ApplyPacking(const Type* t, const Modifiers& m) {
    // A packing word at the declaration wins over the one in a typedef.
    if (m.packing >= 0) return mTypes.WithPacking(t, m.packing == 1);
    const Type* inner = t;
    while (inner->kind == Type::Array) inner = inner->element;
    if (inner->explicitPacking) return t;
    // With column-major as the default the type is left unmarked; ParseTypedef depends on telling
    // that apart from a packing that was written.
    if (mDefaultRowMajor) return mTypes.WithPacking(t, true);
    return t;
}

// Folds an integer expression and returns false if it is not constant; value is meaningless then.
// The depth limit also ends circular names: "static const int n = n;" stores a Name that leads
// back to itself, and the lookup gives up after 32 steps.
bool Parser::ConstInt(Expr* e, int64_t& value, int depth) {
    if (depth > 32) return false;
    switch (e->kind) {
        // Float literals go to the default case, so "(int)4.0" is not accepted as a constant.
        case Expr::IntLit: value = int64_t(e->number); return true;
        case Expr::Name: {
            auto f = mStaticConstInts.find(e->name);
            // The map holds the initializer's expression, not its value, so it is folded anew at
            // each use.
            return f != mStaticConstInts.end() && ConstInt(f->second, value, depth + 1);
        }
        case Expr::Unary: {
            if (!ConstInt(e->args[0], value, depth + 1)) return false;
            if (e->name == "-") value = -value;
            else if (e->name != "+") return false;
            return true;
        }
        case Expr::Cast: return e->type->IsScalar() && ConstInt(e->args[0], value, depth + 1);
        case Expr::Binary: {
            int64_t a = 0, b = 0;
            if (!ConstInt(e->args[0], a, depth + 1) || !ConstInt(e->args[1], b, depth + 1)) return false;
            // Operands stay small enough that no product overflows.
            constexpr int64_t kBound = int64_t(kMaxArrayLength) * 16;
            // Both operands are at most 65536 in size, so the largest product is 2^32, far inside
            // int64_t. That product may be the result, but it is refused as the operand of another
            // operator.
            if (a < -kBound || a > kBound || b < -kBound || b > kBound) return false;
            // A zero divisor matches no branch and ends in the last else, so "4 / 0" is reported
            // as not constant instead of being divided.
            if (e->name == "+") value = a + b;
            else if (e->name == "-") value = a - b;
            else if (e->name == "*") value = a * b;
            else if (e->name == "/" && b != 0) value = a / b;
            else if (e->name == "%" && b != 0) value = a % b;
            else return false;
            return true;
        }
        default: return false;
    }
}

uint32_t Parser::ArraySize(Expr* e) {
    int64_t n = 0;
    if (!ConstInt(e, n, 0)) Throw(e->pos, "an array size must be a constant integer");
    // Zero and negative sizes stop here, which leaves 0 free as the mark for a missing size in
    // ParseArrayDims.
    if (n < 1 || n > int64_t(kMaxArrayLength))
        Throw(e->pos, "array size " + std::to_string(n) + " out of range (1 to " + std::to_string(kMaxArrayLength) + ")");
    return uint32_t(n);
}

// Dimensions after a name: [4][2] makes an array of 4 arrays of 2.
const Type* Parser::ParseArrayDims(const Type* t, bool allowUnsized, bool& unsized) {
    // Holds the sizes in source order; the type can be built only after the last one is known.
    std::vector<uint32_t> dims;
    unsized = false;
    while (Is("[")) {
        const SourcePos pos = Next().pos;
        // Counts the levels of the base type and those read so far, so the limit covers typedefs
        // of arrays given further dimensions.
        if (t->depth + dims.size() >= kMaxTypeDepth) Throw(pos, TypeTooDeep());
        if (Is("]")) {
            // A size can be left out in the first dimension alone, and only where the caller
            // allows it.
            if (!allowUnsized || !dims.empty()) Throw(pos, "an array needs its size here");
            unsized = true;
            dims.push_back(0);
        } else {
            // Starts below the comma and assignment levels, so a size can use "?:" but not a bare
            // "a, b".
            dims.push_back(ArraySize(ParseConditional()));
        }
        Expect("]");
    }
    // Builds from the last dimension inwards to outwards. "float3 a[4][2]" first makes an array of
    // 2 float3 (6 components), then an array of 4 of those (24). An omitted size is skipped, and
    // the caller learns of it through unsized.
    for (size_t k = dims.size(); k-- > 0;)
        if (dims[k] != 0) {
            // Checked before each array type is made and in 64 bits, so the product cannot wrap.
            if (uint64_t(dims[k]) * t->components > 65536) Throw(Peek().pos, "array too large");
            t = mTypes.Array(t, dims[k]);
        }
    return t;
}

// ": SEMANTIC", ": register(c4)", ": register(ps_2_0, s1)"; annotations
// "<...>" of the effects syntax are refused.
void Parser::ParseSemantics(VarDecl& d, bool allowRegister) {
    // Several parts may follow one another, such as a semantic and a register; a later part of the
    // same sort replaces the earlier one.
    while (Accept(":")) {
        const Token& t = Peek();
        const std::string_view word = ExpectIdent("a semantic or register(...)");
        if (word == "register") {
            if (!allowRegister) Throw(t.pos, "register(...) is only available on global variables and uniform parameters");
            Expect("(");
            // With more than one name the last is kept: "register(ps_2_0, s1)" binds s1 and the
            // profile is ignored.
            std::string_view reg = ExpectIdent("a register such as c0 or s0");
            while (Accept(",")) reg = ExpectIdent("a register such as c0 or s0");
            Expect(")");
            // Setting bit 0x20 makes the letter lower case, so C4 and c4 mean the same.
            const char file = char(reg.empty() ? 0 : (reg[0] | 0x20));
            if ((file != 'c' && file != 's' && file != 'i' && file != 'b') || reg.size() < 2)
                Throw(t.pos, "bad register \"" + std::string(reg) + "\" (c#, s# or i#)");
            int n = 0;
            for (char c : reg.substr(1)) {
                // Testing n before it grows keeps it at 100000 * 10 + 9 or less, within an int.
                // "c12" gives 1, then 12.
                if (!IsDigit(c) || n > 100000) Throw(t.pos, "bad register \"" + std::string(reg) + "\"");
                n = n * 10 + (c - '0');
            }
            d.registerFile = file;
            d.registerNumber = n;
        } else if (word == "packoffset") {
            Throw(t.pos, "packoffset is not available in shader model 2");
        } else {
            d.semantic = std::string(word);
        }
    }
    if (Is("<")) Throw(Peek().pos, "annotations are not supported");
}

// "{ members }" after "struct" and its name (none: an anonymous struct);
// variables of the type may follow.
const Type* Parser::ParseStructBody(SourcePos pos, std::string_view name) {
    // One name can stand for one type at a time, which IsTypeStart and ParseType rely on.
    if (!name.empty() && (mTypes.FindStruct(name) >= 0 || BuiltinType(name) || mTypedefs.count(name)))
        Throw(pos, "redefinition of \"" + std::string(name) + "\"");
    Expect("{");
    StructDef def;
    def.name = std::string(name);
    while (!Accept("}")) {
        const Modifiers m = ParseModifiers();
        if (m.isStatic || m.isUniform || m.isIn || m.isOut || m.isExtern)
            Throw(Peek().pos, "storage modifiers are not allowed on struct members");
        // Read once per line of members: in "float4x4 a, b[2];" both share the type and packing,
        // while dimensions belong to each name.
        const Type* base = ApplyPacking(ParseType(), m);
        if (base->kind == Type::Void) Throw(pos, "a struct member cannot be void");
        do {
            const SourcePos mpos = Peek().pos;
            const std::string_view member = ExpectIdent("a member name");
            bool unsized = false;
            const Type* type = ParseArrayDims(base, false, unsized);
            for (const StructMember& have : def.members)
                if (have.name == member) Throw(mpos, "member \"" + std::string(member) + "\" declared twice");
            VarDecl d;
            // A temporary declaration receives the semantic, so members go through the same reader
            // as variables.
            ParseSemantics(d, false);
            if (HasSampler(mTypes, type)) Throw(mpos, "samplers cannot be struct members");
            def.members.push_back({std::string(member), type, d.semantic, 0});
            // The limit also keeps the search for duplicate names above short.
            if (def.members.size() > 256) Throw(mpos, "too many struct members");
        } while (Accept(","));
        Expect(";");
    }
    if (def.members.empty()) Throw(pos, "a struct needs at least one member");
    // A member at the limit would leave no room for the level the struct itself adds.
    for (const StructMember& m : def.members)
        if (m.type->depth >= kMaxTypeDepth) Throw(pos, TypeTooDeep());
    // The struct becomes known after its closing brace, so a member cannot have the struct's own
    // type and types cannot contain themselves. def is moved from and must not be used after this.
    const int index = mTypes.AddStruct(std::move(def));
    // At file scope mLocalTypes is empty and the struct stays known to the end. An anonymous
    // struct has no name to take back.
    if (!mLocalTypes.empty() && !name.empty()) mLocalTypes.back().push_back({std::string(name), index});
    return mTypes.StructType(index);
}

// "typedef type name[dims], ...;" after the typedef keyword.
void Parser::ParseTypedef() {
    // A matrix typedef keeps the packing in force where it is made.
    const Modifiers m = ParseModifiers();
    const Type* base = ApplyPacking(ParseType(), m);
    const Type* inner = base;
    while (inner->kind == Type::Array) inner = inner->element;
    if (inner->isMatrix && !inner->explicitPacking) base = mTypes.WithPacking(base, mDefaultRowMajor);
    do {
        const SourcePos pos = Peek().pos;
        const std::string_view name = ExpectIdent("a type name");
        bool unsized = false;
        const Type* type = ParseArrayDims(base, false, unsized);
        // The name is entered after its own dimensions are read, so each new typedef is tested
        // against all earlier ones, including those of the same line.
        if (BuiltinType(name) || mTypedefs.count(name) || mTypes.FindStruct(name) >= 0)
            Throw(pos, "redefinition of \"" + std::string(name) + "\"");
        mTypedefs.emplace(std::string(name), type);
        if (!mLocalTypes.empty()) mLocalTypes.back().push_back({std::string(name), -1});
    } while (Accept(","));
    Expect(";");
}

void Parser::Pragma(const Token& t) {
    // "#pragma pack_matrix(row_major)"; other pragmas are ignored.
    std::string_view s = t.text;
    // Drops the # that the lexer left at the front. Blanks may stand between it and the word.
    s.remove_prefix(1);
    auto skip = [&] {
        while (!s.empty() && (s[0] == ' ' || s[0] == '\t')) s.remove_prefix(1);
    };
    skip();
    // substr from 0 shortens to what is left, so a short or empty line compares unequal and does
    // not throw.
    if (s.substr(0, 6) != "pragma") return;
    s.remove_prefix(6);
    skip();
    if (s.substr(0, 11) != "pack_matrix") return;
    s.remove_prefix(11);
    skip();
    if (s.substr(0, 1) != "(") Throw(t.pos, "pack_matrix needs (row_major) or (column_major)");
    s.remove_prefix(1);
    skip();
    // Compares the start of the argument; what follows the word on the line is not looked at.
    if (s.substr(0, 9) == "row_major") mDefaultRowMajor = true;
    else if (s.substr(0, 12) == "column_major") mDefaultRowMajor = false;
    else Throw(t.pos, "pack_matrix needs (row_major) or (column_major)");
}

void Parser::ParseTopLevel() {
    const Token& first = Peek();
    if (first.kind == Tok::Pragma) {
        Pragma(Next());
        return;
    }
    if (Accept(";")) return;
    if (Accept("typedef")) {
        ParseTypedef();
        return;
    }
    const Modifiers mods = ParseModifiers();
    if (!IsTypeStart()) Unexpected("a declaration");
    // A higher count after ParseType shows that it defined a struct. That tells "struct S { ...
    // };", which needs no name, from "float;", which is an error.
    const size_t structs = mTypes.StructCount();
    const Type* type = ApplyPacking(ParseType(), mods);
    if (mTypes.StructCount() != structs && Accept(";")) return;  // a struct's definition alone
    const SourcePos pos = Peek().pos;
    // The name is read before it is known whether a function or a variable follows; the
    // parenthesis after it decides.
    const std::string_view name = ExpectIdent("a name");
    if (Is("(")) {
        if (mods.isUniform || mods.isIn || mods.isOut || mods.isConst)
            Throw(first.pos, "bad modifier on function \"" + std::string(name) + "\"");
        ParseFunctionRest(type, name, pos);
        return;
    }
    ParseVariableRest(type, mods, name, pos, mProgram.globals);
    // Each further name starts from the same base type, so "float a[2], b;" makes b a plain float.
    while (Accept(",")) {
        const SourcePos p = Peek().pos;
        const std::string_view n = ExpectIdent("a name");
        ParseVariableRest(type, mods, n, p, mProgram.globals);
    }
    Expect(";");
}

void Parser::ParseVariableRest(const Type* base, const Modifiers& mods, std::string_view name, SourcePos pos,
                               std::vector<VarDecl*>& out) {
    if (base->kind == Type::Void) Throw(pos, "a variable cannot be void");
    // The program owns the declaration; out, which is either the globals or a statement's list,
    // receives a pointer to it.
    mProgram.decls.push_back(VarDecl{});
    VarDecl* d = &mProgram.decls.back();
    d->pos = pos;
    d->name = name;
    d->isStatic = mods.isStatic;
    d->isConst = mods.isConst;
    d->isUniform = mods.isUniform;
    d->isExtern = mods.isExtern;
    d->isIn = mods.isIn;
    d->isOut = mods.isOut;
    bool unsized = false;
    // Order matters from here: dimensions, then semantics and registers, then the initializer, as
    // they stand in the source.
    d->type = ParseArrayDims(base, true, unsized);
    ParseSemantics(*d, true);
    if (Accept("=")) d->init = ParseInitializer();
    // An initializer without braces gives no list to count, so the flag is passed on with the type
    // still lacking that dimension.
    if (unsized && d->init && d->init->kind != Expr::InitList) {
        d->unsized = true;  // sized by the initializer's type when lowered
    } else if (unsized) {
        if (!d->init) Throw(pos, "an array without a size needs an initializer");
        uint32_t count = 0;
        // Each element takes as many initializer values as it has
        // components; nested lists count their leaves.
        std::vector<Expr*> stack(d->init->args.rbegin(), d->init->args.rend());
        // Walks nested lists with a stack of its own instead of recursion. For "float2 a[] = {{1,
        // 2}, {3, 4}}" it counts 4 values, and with 2 components per element the array gets 2
        // elements.
        while (!stack.empty()) {
            Expr* e = stack.back();
            stack.pop_back();
            if (e->kind == Expr::InitList) {
                stack.insert(stack.end(), e->args.rbegin(), e->args.rend());
            } else {
                ++count;
            }
        }
        // A type without components takes one value per element, which also keeps the divisions
        // below from dividing by zero.
        const uint32_t per = base->components ? base->components : 1;
        // Three values for a float2 array are refused, as is an empty list, which would make an
        // array of length 0.
        if (count == 0 || count % per != 0) Throw(pos, "the initializer does not fill whole array elements");
        if (count / per > kMaxArrayLength) Throw(pos, "array too large");
        d->type = mTypes.Array(base, count / per);
    }
    // Lets later array sizes use the name: after "static const int n = 4;" the size in "a[n * 2]"
    // folds to 8. A plain const is not entered.
    if (d->isStatic && d->isConst && !d->unsized && d->type->IsScalar() && d->type->base == BaseType::Int && d->init)
        mStaticConstInts[std::string(name)] = d->init;
    out.push_back(d);
}

void Parser::ParseFunctionRest(const Type* returnType, std::string_view name, SourcePos pos) {
    mProgram.funcs.push_back(Function{});
    Function* f = &mProgram.funcs.back();
    f->pos = pos;
    f->name = name;
    f->returnType = returnType;
    Expect("(");
    // "(void)" means no parameters. The second token is checked so that "void x" goes on to the
    // error for void parameters.
    if (Is("void") && Is(")", 1)) Next();
    if (!Accept(")")) {
        do {
            const Modifiers m = ParseModifiers();
            if (m.isStatic || m.isExtern) Throw(Peek().pos, "bad modifier on a parameter");
            const Type* type = ApplyPacking(ParseType(), m);
            const SourcePos ppos = Peek().pos;
            const std::string_view pname = ExpectIdent("a parameter name");
            mProgram.decls.push_back(VarDecl{});
            VarDecl* d = &mProgram.decls.back();
            d->pos = ppos;
            d->name = pname;
            d->isConst = m.isConst;
            d->isUniform = m.isUniform;
            d->isOut = m.isOut;
            // A parameter without a direction is an input: no word gives in, "out" gives out
            // alone, and "inout" gives both.
            d->isIn = m.isIn || !m.isOut;
            bool unsized = false;
            d->type = ParseArrayDims(type, false, unsized);
            if (d->type->kind == Type::Void) Throw(ppos, "a parameter cannot be void");
            // Registers are accepted here on uniform parameters alone; semantics are accepted on
            // all of them.
            ParseSemantics(*d, m.isUniform);
            if (Accept("=")) Throw(Peek().pos, "default parameter values are not supported");
            if (f->params.size() >= 64) Throw(ppos, "too many parameters");
            f->params.push_back(d);
        } while (Accept(","));
        Expect(")");
    }
    if (Accept(":")) {
        const SourcePos spos = Peek().pos;
        const std::string_view sem = ExpectIdent("a semantic");
        if (sem == "register") Throw(spos, "register(...) is not available on a function");
        f->returnSemantic = std::string(sem);
    }
    // A semicolon makes a prototype, which is entered like a definition but with no body set.
    if (!Accept(";")) f->body = ParseBlock();
    // Entered after its body, so the list keeps the order of the source and holds prototypes
    // beside definitions.
    mProgram.functions.push_back(f);
}

// ---------------------------------------------------------------------------
// 3. Statements
// ---------------------------------------------------------------------------

Stmt* Parser::ParseBlock() {
    Depth depth(*this);
    Stmt* s = NewStmt(Stmt::Block, Peek().pos);
    Expect("{");
    // Types declared in the block are known up to its end.
    mLocalTypes.emplace_back();
    while (!Accept("}")) {
        // Names the missing brace; otherwise ParseStatement would complain about a missing
        // expression at the end of the text.
        if (Peek().kind == Tok::End) Unexpected("\"}\"");
        s->body.push_back(ParseStatement());
    }
    // Index -1 marks a typedef, which is removed by name; a struct is hidden by its index. Types
    // from inner blocks are gone by now, as each block clears its own entry.
    for (const auto& [name, index] : mLocalTypes.back()) {
        if (index >= 0) mTypes.HideStruct(index);
        else mTypedefs.erase(name);
    }
    mLocalTypes.pop_back();
    return s;
}

bool Parser::StartsDeclaration() const {
    const Token& t = Peek();
    if (t.kind != Tok::Ident) return false;
    // A modifier settles it without looking at what follows.
    if (IsModifier(t.text)) return true;
    if (!IsTypeStart()) return false;
    // "float3(...)" starts an expression (a constructor).
    return !Is("(", 1);
}

// Leaves the semicolon to the caller, because ParseStatement and the header of a for loop both
// expect it themselves.
Stmt* Parser::ParseDeclStatement() {
    const SourcePos pos = Peek().pos;
    Stmt* s = NewStmt(Stmt::Decl, pos);
    const Modifiers mods = ParseModifiers();
    if (mods.isUniform || mods.isIn || mods.isOut || mods.isExtern) Throw(pos, "bad modifier on a local variable");
    const size_t structs = mTypes.StructCount();
    const Type* type = ApplyPacking(ParseType(), mods);
    // Tests without consuming, so that the caller finds its semicolon. The statement then declares
    // nothing.
    if (mTypes.StructCount() != structs && Is(";")) return s;  // a struct's definition alone
    do {
        const SourcePos p = Peek().pos;
        const std::string_view name = ExpectIdent("a variable name");
        ParseVariableRest(type, mods, name, p, s->decls);
        // ParseVariableRest accepts registers for globals and locals alike, so locals are checked
        // after the fact.
        if (s->decls.back()->registerFile) Throw(p, "register(...) is not available on local variables");
    } while (Accept(","));
    return s;
}

Stmt* Parser::ParseStatement() {
    Depth depth(*this);
    const Token& t = Peek();
    // With attributes in front, this is the place of the first bracket, and errors and the
    // statement point there.
    const SourcePos pos = t.pos;
    std::vector<Attribute> attributes;
    while (Is("[")) {
        Next();
        Attribute a;
        a.name = ExpectIdent("an attribute");
        if (Accept("(")) {
            const Token& n = Next();
            if (n.kind != Tok::Int) Throw(n.pos, "an attribute takes an integer");
            // A literal can be as large as 4294967295, which does not fit an int, so it is capped
            // before the conversion.
            a.value = int(std::min(n.number, 1e6));
            Expect(")");
        }
        Expect("]");
        attributes.push_back(a);
    }
    if (Is("{")) return ParseBlock();
    if (Accept(";")) return NewStmt(Stmt::Empty, pos);
    if (Accept("if")) {
        Stmt* s = NewStmt(Stmt::If, pos);
        s->attributes = attributes;
        Expect("(");
        s->expr = ParseExpression();
        Expect(")");
        s->then = ParseStatement();
        // The innermost open if looks for its else first, so an else belongs to the nearest one.
        // Each "else if" is a statement inside the last and takes one more level of nesting.
        if (Accept("else")) s->otherwise = ParseStatement();
        return s;
    }
    if (Accept("for")) {
        Stmt* s = NewStmt(Stmt::For, pos);
        s->attributes = attributes;
        Expect("(");
        // All three parts of the header may be left out; the matching field is then not set.
        if (!Is(";")) {
            // A declaration and an expression can both start with a type name, so this needs
            // StartsDeclaration: "int i = 0" against "float3(...)".
            if (StartsDeclaration()) {
                s->init = ParseDeclStatement();
            } else {
                s->init = NewStmt(Stmt::ExprStmt, Peek().pos);
                s->init->expr = ParseExpression();
            }
        }
        Expect(";");
        if (!Is(";")) s->expr = ParseExpression();
        Expect(";");
        if (!Is(")")) s->step = ParseExpression();
        Expect(")");
        s->then = ParseStatement();
        return s;
    }
    if (Accept("while")) {
        Stmt* s = NewStmt(Stmt::While, pos);
        s->attributes = attributes;
        Expect("(");
        s->expr = ParseExpression();
        Expect(")");
        s->then = ParseStatement();
        return s;
    }
    if (Accept("do")) {
        Stmt* s = NewStmt(Stmt::DoWhile, pos);
        s->attributes = attributes;
        s->then = ParseStatement();
        Expect("while");
        Expect("(");
        s->expr = ParseExpression();
        Expect(")");
        Expect(";");
        return s;
    }
    if (Accept("switch")) {
        Stmt* s = NewStmt(Stmt::Switch, pos);
        s->attributes = attributes;
        Expect("(");
        s->expr = ParseExpression();
        Expect(")");
        Expect("{");
        // Labels one after another share a section; the statements after
        // them up to the next label are its body.
        Stmt* section = nullptr;
        bool sawDefault = false;
        while (!Accept("}")) {
            const Token& t = Peek();
            if (Is("case") || Is("default")) {
                // "case 1: case 2: x; default: y;" makes two sections. When "case 2" is met, the
                // first section's body is still empty, so it joins that one; "default" finds x in
                // the body and opens a new section.
                if (!section || !section->then->body.empty()) {
                    section = NewStmt(Stmt::Case, t.pos);
                    section->then = NewStmt(Stmt::Block, t.pos);
                    s->body.push_back(section);
                }
                if (Accept("default")) {
                    if (sawDefault) Throw(t.pos, "a switch has one default label at most");
                    // The flag spans the whole switch, while isDefault marks the section, which
                    // can have case labels as well.
                    sawDefault = section->isDefault = true;
                } else {
                    Next();
                    // Stops at the colon that ends the label. Labels are kept as expressions and
                    // are not evaluated or compared here.
                    section->labels.push_back(ParseConditional());
                }
                Expect(":");
                continue;
            }
            if (t.kind == Tok::End) Unexpected("\"}\"");
            // A statement before the first label would belong to no section.
            if (!section) Unexpected("\"case\" or \"default\"");
            section->then->body.push_back(ParseStatement());
        }
        return s;
    }
    if (!attributes.empty()) Throw(pos, "attributes go before if, for, while, do or switch");
    if (Accept("return")) {
        Stmt* s = NewStmt(Stmt::Return, pos);
        if (!Is(";")) s->expr = ParseExpression();
        Expect(";");
        return s;
    }
    if (Accept("break")) {
        Expect(";");
        return NewStmt(Stmt::Break, pos);
    }
    if (Accept("continue")) {
        Expect(";");
        return NewStmt(Stmt::Continue, pos);
    }
    if (Accept("discard")) {
        Expect(";");
        return NewStmt(Stmt::Discard, pos);
    }
    if (Accept("typedef")) {
        ParseTypedef();
        // A typedef makes no code, but callers store what they get in a body, so an empty
        // statement stands in for it.
        return NewStmt(Stmt::Empty, pos);
    }
    // Comes after the keywords; what is not a declaration either is read as an expression.
    if (StartsDeclaration()) {
        Stmt* s = ParseDeclStatement();
        Expect(";");
        return s;
    }
    Stmt* s = NewStmt(Stmt::ExprStmt, pos);
    s->expr = ParseExpression();
    Expect(";");
    return s;
}

// ---------------------------------------------------------------------------
// 4. Expressions
// ---------------------------------------------------------------------------

Expr* Parser::ParseExpression() {
    Expr* e = ParseAssignment();
    while (Is(",")) {
        const SourcePos pos = Next().pos;
        Expr* c = NewExpr(Expr::Comma, pos);
        // Groups to the left: "a, b, c" becomes ((a, b), c). Argument and initializer lists call
        // ParseAssignment instead, so that their commas separate items.
        c->args = {e, ParseAssignment()};
        e = Sized(c);
    }
    return e;
}

Expr* Parser::ParseAssignment() {
    Depth depth(*this);
    Expr* left = ParseConditional();
    static const char* const kOps[] = {"=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "|=", "^="};
    // The lexer delivers whole operators, so "=" does not match the start of "==".
    for (const char* op : kOps)
        if (Is(op)) {
            const Token& t = Next();
            Expr* a = NewExpr(Expr::Assign, t.pos);
            a->name = t.text;
            // Recursion on the right side groups "a = b = c" as a = (b = c). Whether the left side
            // can be assigned to is not tested here.
            a->args = {left, ParseAssignment()};
            return Sized(a);
        }
    return left;
}

Expr* Parser::ParseConditional() {
    Expr* c = ParseBinary(0);
    if (!Is("?")) return c;
    const SourcePos pos = Next().pos;
    Expr* e = NewExpr(Expr::Conditional, pos);
    // Both branches are read as assignments, so "a ? b : c ? d : e" groups to the right and "a ? b
    // : c = d" puts the assignment in the last branch. It also makes chained conditionals count
    // towards the nesting limit.
    Expr* a = ParseAssignment();
    Expect(":");
    Expr* b = ParseAssignment();
    e->args = {c, a, b};
    return Sized(e);
}

// Level 0 binds loosest and level 9 tightest. Each level reads its operands from the next one: in
// "a + b * c", level 8 reads a, sees the plus, and gets b * c whole from level 9.
Expr* Parser::ParseBinary(int level) {
    static const std::vector<std::vector<std::string_view>> kLevels = {
        {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="}, {"<<", ">>"}, {"+", "-"},
        {"*", "/", "%"}};
    if (level == int(kLevels.size())) return ParseUnary();
    Expr* left = ParseBinary(level + 1);
    for (;;) {
        const Token& t = Peek();
        bool found = false;
        if (t.kind == Tok::Punct)
            for (std::string_view op : kLevels[size_t(level)])
                if (t.text == op) found = true;
        if (!found) return left;
        Next();
        Expr* b = NewExpr(Expr::Binary, t.pos);
        b->name = t.text;
        // The right operand comes from the level above, so the loop picks up the next operator of
        // the same level and "a - b - c" becomes (a - b) - c.
        b->args = {left, ParseBinary(level + 1)};
        left = Sized(b);
    }
}

Expr* Parser::ParseUnary() {
    Depth depth(*this);
    const Token& t = Peek();
    if (t.kind == Tok::Punct &&
        (t.text == "-" || t.text == "+" || t.text == "!" || t.text == "~" || t.text == "++" || t.text == "--")) {
        Next();
        Expr* u = NewExpr(Expr::Unary, t.pos);
        // The prefix and postfix forms share the Unary kind, so the name has to tell them apart.
        u->name = t.text == "++" ? "pre++" : t.text == "--" ? "pre--" : t.text;
        // The operand takes its postfix parts first, so "-v.x" negates v.x.
        u->args = {ParseUnary()};
        return Sized(u);
    }
    // A cast: "(" type [dims] ")"; "(" type "(" starts a constructor in
    // parentheses.
    if (Is("(") && IsTypeStart(1) && !Is("(", 2)) {
        const SourcePos pos = Next().pos;
        const Modifiers m = ParseModifiers();
        const Type* type = ApplyPacking(ParseType(), m);
        bool unsized = false;
        type = ParseArrayDims(type, false, unsized);
        Expect(")");
        Expr* c = NewExpr(Expr::Cast, pos);
        c->type = type;
        // A cast binds tighter than binary operators: "(float)a * b" casts a alone.
        c->args = {ParseUnary()};
        return Sized(c);
    }
    return ParsePostfix(ParsePrimary());
}

// Applies suffixes from left to right, each wrapping the result so far: "a.b[2]" is an Index whose
// first argument is the Member. The loop adds no nesting, so Sized is what limits long chains.
Expr* Parser::ParsePostfix(Expr* e) {
    for (;;) {
        const Token& t = Peek();
        if (Is("[")) {
            Next();
            Expr* i = NewExpr(Expr::Index, t.pos);
            i->args = {e, ParseExpression()};
            Expect("]");
            e = Sized(i);
        } else if (Is(".")) {
            Next();
            Expr* m = NewExpr(Expr::Member, t.pos);
            const Token& name = Peek();
            // Reserved words are not refused after a dot. Struct fields and swizzles both become
            // Member nodes.
            if (name.kind != Tok::Ident) Unexpected("a member name");
            m->name = Next().text;
            m->args = {e};
            e = Sized(m);
        } else if (Is("++") || Is("--")) {
            Next();
            Expr* u = NewExpr(Expr::Unary, t.pos);
            u->name = t.text == "++" ? "post++" : "post--";
            u->args = {e};
            e = Sized(u);
        } else if (Is("(")) {
            // A call by name is taken in ParsePrimary, so a parenthesis arriving here follows some
            // other expression.
            Throw(t.pos, "only named functions can be called");
        } else {
            return e;
        }
    }
}

Expr* Parser::ParsePrimary() {
    Depth depth(*this);
    const Token& t = Peek();
    switch (t.kind) {
        case Tok::Int: {
            Next();
            Expr* e = NewExpr(Expr::IntLit, t.pos);
            e->number = t.number;
            return e;
        }
        case Tok::Float: {
            Next();
            Expr* e = NewExpr(Expr::FloatLit, t.pos);
            e->number = t.number;
            return e;
        }
        case Tok::Ident: {
            if (t.text == "true" || t.text == "false") {
                Next();
                Expr* e = NewExpr(Expr::BoolLit, t.pos);
                e->number = t.text == "true" ? 1 : 0;
                return e;
            }
            // Must come before the IsReserved test, as "struct" both starts a type and is
            // reserved, and before the call below, as "float3(" looks like one.
            if (IsTypeStart()) {
                const Type* type = ParseType();
                if (!Is("(")) Unexpected("\"(\" after a type name");
                // Refuses structs, arrays and samplers; the number of arguments is not checked
                // here.
                if (type->kind != Type::Numeric) Throw(t.pos, "only scalar, vector and matrix types can be constructed");
                Next();
                Expr* e = NewExpr(Expr::Constructor, t.pos);
                e->type = type;
                if (!Accept(")")) {
                    do e->args.push_back(ParseAssignment());
                    while (Accept(","));
                    Expect(")");
                }
                return Sized(e);
            }
            if (IsReserved(t.text)) Unexpected("an expression");
            Next();
            if (Is("(")) {
                Next();
                Expr* e = NewExpr(Expr::Call, t.pos);
                // The name is kept as text. The parser does not check that such a function exists,
                // so a call can precede the definition.
                e->name = t.text;
                if (!Accept(")")) {
                    do e->args.push_back(ParseAssignment());
                    while (Accept(","));
                    Expect(")");
                }
                // The same limit as for parameters in ParseFunctionRest.
                if (e->args.size() > 64) Throw(t.pos, "too many arguments");
                return Sized(e);
            }
            Expr* e = NewExpr(Expr::Name, t.pos);
            e->name = t.text;
            return e;
        }
        case Tok::Punct:
            if (t.text == "(") {
                Next();
                // Parentheses leave no node behind: the inner expression is returned as it is, the
                // grouping being clear from the tree.
                Expr* e = ParseExpression();
                Expect(")");
                return e;
            }
            break;
        default: break;
    }
    Unexpected("an expression");
}

Expr* Parser::ParseInitializer() {
    Depth depth(*this);
    // Without a brace it is one value, read below the comma level so that a comma ends it.
    if (!Is("{")) return ParseAssignment();
    Expr* list = NewExpr(Expr::InitList, Next().pos);
    while (!Accept("}")) {
        list->args.push_back(ParseInitializer());
        if (list->args.size() > 65536) Throw(list->pos, "initializer too long");
        // A comma may stand before the closing brace: in "{1, 2,}" the loop test takes the brace
        // after it. "{}" gives an empty list.
        if (!Accept(",")) {
            Expect("}");
            break;
        }
    }
    return Sized(list);
}

// ---------------------------------------------------------------------------
// 5. Driver
// ---------------------------------------------------------------------------

void Parser::Run() {
    while (Peek().kind != Tok::End) ParseTopLevel();
}

}  // namespace

// Fills types and program in place. If an error is thrown, what was added up to then stays in
// both, so the caller should not use them as a finished program.
void ParseProgram(std::string_view text, TypeTable& types, Program& program, bool rowMajor) {
    Parser(text, types, program, rowMajor).Run();
}

}  // namespace vxd3dx::hlsl
