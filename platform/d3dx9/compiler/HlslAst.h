// The HLSL compiler's front end: types, the syntax tree the parser builds,
// and the source positions every node keeps for messages.
//
// Types are interned (one object per distinct type, compared by pointer).
// Numeric values of every type flatten to a list of scalar components:
// a vector's in order, a matrix's row by row (m[0][0], m[0][1], ...), an
// array's element after element, a struct's member after member. The
// lowering (HlslLowering.h) works on those lists; the type says how to read
// them.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vxd3dx::hlsl {

// ---- Types ---------------------------------------------------------------------------------------------

enum class BaseType : uint8_t { Bool, Int, Float };

enum class SamplerKind : uint8_t { Any, Tex1D, Tex2D, Tex3D, Cube };

struct StructMember;

struct Type {
    enum Kind : uint8_t { Void, Numeric, Struct, Array, Sampler };
    Kind kind = Void;
    BaseType base = BaseType::Float;
    uint8_t rows = 1, cols = 1;  // scalar 1x1, vector 1xN, matrix RxC
    bool isMatrix = false;
    bool isVector = false;      // vector<...,1> is a vector, float is a scalar
    bool rowMajor = false;      // matrices: register packing of uniforms
    bool explicitPacking = false;
    bool half = false;          // written half: computed as float, a type of its own for overloads
    SamplerKind sampler = SamplerKind::Any;
    const Type* element = nullptr;  // arrays
    uint32_t length = 0;            // arrays
    int structIndex = -1;
    uint32_t components = 0;  // flattened numeric components
    uint32_t depth = 1;       // arrays and structs inside one another, this one counted

    bool IsScalar() const { return kind == Numeric && !isMatrix && !isVector; }
    bool IsNumeric() const { return kind == Numeric; }
    uint32_t Width() const { return kind == Numeric ? uint32_t(rows) * cols : 0; }
};

struct StructMember {
    std::string name;
    const Type* type;
    std::string semantic;
    uint32_t offset;  // first component in the flattened list
};

struct StructDef {
    std::string name;  // empty: an anonymous struct
    std::vector<StructMember> members;
    bool hidden = false;  // declared in a block that has ended: no longer found by name
};

class TypeTable {
public:
    TypeTable();
    const Type* VoidType() const { return mVoid; }
    const Type* Scalar(BaseType b) { return Numeric(b, 1, 1, false, false); }
    const Type* Vector(BaseType b, uint32_t n) { return Numeric(b, 1, uint8_t(n), false, true); }
    const Type* Matrix(BaseType b, uint32_t r, uint32_t c) { return Numeric(b, uint8_t(r), uint8_t(c), true, false); }
    // Scalar for 1, vector otherwise.
    const Type* ScalarOrVector(BaseType b, uint32_t n) { return n == 1 ? Scalar(b) : Vector(b, n); }
    const Type* Numeric(BaseType b, uint8_t rows, uint8_t cols, bool matrix, bool vector, bool rowMajor = false,
                        bool explicitPacking = false, bool half = false);
    // The same shape with another base type (float, not half).
    const Type* WithBase(const Type* t, BaseType b);
    const Type* WithHalf(const Type* t, bool half);
    const Type* WithPacking(const Type* t, bool rowMajor);
    // The type without its matrices' packing (arrays too): packing matters
    // to uniforms' registers only, not to what the language takes.
    const Type* Unpacked(const Type* t);
    const Type* Array(const Type* element, uint32_t length);
    const Type* Sampler(SamplerKind k);
    const Type* StructType(int index);
    int AddStruct(StructDef def);
    const StructDef& Struct(int index) const { return mStructs[size_t(index)]; }
    int FindStruct(std::string_view name) const;
    void HideStruct(int index);
    size_t StructCount() const { return mStructs.size(); }

private:
    const Type* Intern(const Type& t);
    std::deque<Type> mTypes;
    std::unordered_multimap<uint64_t, const Type*> mIndex;  // by a hash of the fields Intern compares
    std::deque<StructDef> mStructs;
    std::map<std::string, int, std::less<>> mStructNames;  // the struct each name stands for now
    const Type* mVoid = nullptr;
};

std::string TypeName(const TypeTable& types, const Type* t);

// Registers a value of the type takes as a uniform: one a scalar or vector,
// one per column (column-major) or row (row-major) of a matrix; arrays and
// structs add up their parts.
uint32_t RegisterCount(const TypeTable& types, const Type* t);
// Whether the type holds a sampler anywhere (samplers are not numeric).
bool HasSampler(const TypeTable& types, const Type* t);

// ---- Syntax tree ---------------------------------------------------------------------------------------

// A position in the preprocessed text (byte offset); HlslCompiler maps it to
// a file, line and column.
using SourcePos = uint32_t;

struct Expr {
    enum Kind : uint8_t {
        FloatLit,
        IntLit,
        BoolLit,
        Name,         // name
        Member,       // args[0] . name (member or swizzle)
        Index,        // args[0] [ args[1] ]
        Call,         // name ( args )
        Constructor,  // type ( args )
        Cast,         // ( type ) args[0]
        Unary,        // op args[0]: - + ! ~ and ++/-- before (PreInc/PreDec) or after (PostInc/PostDec)
        Binary,       // args[0] op args[1]
        Assign,       // args[0] op= args[1] ("=" plain)
        Conditional,  // args[0] ? args[1] : args[2]
        Comma,        // args[0] , args[1]
        InitList,     // { args }
    };
    Kind kind;
    SourcePos pos;
    std::string_view name;  // names, members, called functions, operators
    const Type* type = nullptr;
    double number = 0;
    std::vector<Expr*> args;
    uint32_t height = 1;  // operations on the longest path down to a leaf (bounded by the parser)
};

struct Attribute {
    std::string_view name;
    int value = -1;  // [unroll(n)]
};

struct VarDecl {
    SourcePos pos = 0;
    std::string_view name;
    const Type* type = nullptr;
    bool isStatic = false, isConst = false, isUniform = false, isIn = false, isOut = false, isExtern = false;
    std::string semantic;  // as written, without the colon
    char registerFile = 0;  // 'c', 's', 'i', 'b' from register(...)
    int registerNumber = -1;
    Expr* init = nullptr;
    bool unsized = false;  // an array whose size its initializer (not a list) gives: type is its element
};

struct Stmt {
    enum Kind : uint8_t {
        Block,
        Decl,
        ExprStmt,
        If,
        For,
        While,
        DoWhile,
        Return,
        Break,
        Continue,
        Discard,
        Empty,
        Switch,  // expr the selector; body its sections (Case)
        Case,    // labels (none: default only) and then, the statements up to the next section
    };
    Kind kind;
    SourcePos pos;
    std::vector<Stmt*> body;       // Block
    std::vector<VarDecl*> decls;   // Decl
    Expr* expr = nullptr;          // ExprStmt, Return value, If/While/DoWhile condition, For condition
    Stmt* init = nullptr;          // For
    Expr* step = nullptr;          // For
    Stmt* then = nullptr;          // If; loop body
    Stmt* otherwise = nullptr;     // If
    std::vector<Attribute> attributes;
    std::vector<Expr*> labels;  // Case: the values of its case labels
    bool isDefault = false;     // Case: default is one of its labels
};

struct Function {
    SourcePos pos = 0;
    std::string_view name;
    const Type* returnType = nullptr;
    std::string returnSemantic;
    std::vector<VarDecl*> params;
    Stmt* body = nullptr;  // null: a declaration only
};

struct Program {
    std::vector<VarDecl*> globals;  // in the order written
    std::vector<Function*> functions;
    // Arenas.
    std::deque<Expr> exprs;
    std::deque<Stmt> stmts;
    std::deque<VarDecl> decls;
    std::deque<Function> funcs;
};

}  // namespace vxd3dx::hlsl
