// Interned types, their names for messages and their register sizes.
#include "HlslAst.h"

namespace vxd3dx::hlsl {

// Interns types, so that two equal types are one object and can be compared by address, and
// answers questions about their names, registers and samplers. The factory methods fill in a Type
// and hand it to Intern, which returns the stored twin or adds a new entry. A struct takes two
// steps: AddStruct lays out the members and yields an index, then StructType turns that index into
// a type. The free functions walk a type through array elements and struct members, so they need
// the table that holds the structs.
TypeTable::TypeTable() {
    Type v;
    v.kind = Type::Void;
    mVoid = Intern(v);
}

// The component count is left out of the comparison because it follows from the other fields.
// Callers keep the returned address, as mVoid does, so mTypes must not move its entries when it
// grows.
const Type* TypeTable::Intern(const Type& t) {
    for (const Type& have : mTypes)
        if (have.kind == t.kind && have.base == t.base && have.rows == t.rows && have.cols == t.cols &&
            have.isMatrix == t.isMatrix && have.isVector == t.isVector && have.rowMajor == t.rowMajor &&
            have.explicitPacking == t.explicitPacking && have.sampler == t.sampler && have.element == t.element &&
            have.length == t.length && have.structIndex == t.structIndex)
            return &have;
    mTypes.push_back(t);
    return &mTypes.back();
}

// Both packing flags are dropped for anything but a matrix; otherwise float4 could be interned in
// several copies that differ only in a meaningless flag.
const Type* TypeTable::Numeric(BaseType b, uint8_t rows, uint8_t cols, bool matrix, bool vector, bool rowMajor,
                               bool explicitPacking) {
    Type t;
    t.kind = Type::Numeric;
    t.base = b;
    t.rows = rows;
    t.cols = cols;
    t.isMatrix = matrix;
    t.isVector = vector;
    t.rowMajor = matrix && rowMajor;
    t.explicitPacking = matrix && explicitPacking;
    t.components = uint32_t(rows) * cols;
    return Intern(t);
}

const Type* TypeTable::WithBase(const Type* t, BaseType b) {
    if (t->kind != Type::Numeric) return t;
    return Numeric(b, t->rows, t->cols, t->isMatrix, t->isVector, t->rowMajor, t->explicitPacking);
}

// Arrays are rebuilt from the inside out, so float4x4[3] becomes an array of the repacked matrix.
// Structs and other types come back unchanged.
const Type* TypeTable::WithPacking(const Type* t, bool rowMajor) {
    if (t->kind == Type::Array) return Array(WithPacking(t->element, rowMajor), t->length);
    if (t->kind != Type::Numeric || !t->isMatrix) return t;
    return Numeric(t->base, t->rows, t->cols, true, false, rowMajor, true);
}

const Type* TypeTable::Array(const Type* element, uint32_t length) {
    Type t;
    t.kind = Type::Array;
    t.element = element;
    t.length = length;
    t.components = element->components * length;
    return Intern(t);
}

const Type* TypeTable::Sampler(SamplerKind k) {
    Type t;
    t.kind = Type::Sampler;
    t.sampler = k;
    return Intern(t);
}

const Type* TypeTable::StructType(int index) {
    Type t;
    t.kind = Type::Struct;
    t.structIndex = index;
    const StructDef& s = mStructs[size_t(index)];
    for (const StructMember& m : s.members) t.components += m.type->components;
    return Intern(t);
}

// Offsets count components, not registers: members float3, float4x4, float get 0, 3 and 19.
int TypeTable::AddStruct(StructDef def) {
    uint32_t offset = 0;
    for (StructMember& m : def.members) {
        m.offset = offset;
        offset += m.type->components;
    }
    mStructs.push_back(std::move(def));
    return int(mStructs.size() - 1);
}

// Hidden structs are passed over and an empty name finds nothing, so anonymous structs are reached
// by index alone. -1 means no match.
int TypeTable::FindStruct(std::string_view name) const {
    for (size_t i = 0; i < mStructs.size(); ++i)
        if (!mStructs[i].hidden && !name.empty() && mStructs[i].name == name) return int(i);
    return -1;
}

std::string TypeName(const TypeTable& types, const Type* t) {
    switch (t->kind) {
        case Type::Void: return "void";
        case Type::Sampler:
            switch (t->sampler) {
                case SamplerKind::Tex1D: return "sampler1D";
                case SamplerKind::Tex2D: return "sampler2D";
                case SamplerKind::Tex3D: return "sampler3D";
                case SamplerKind::Cube: return "samplerCUBE";
                default: return "sampler";
            }
        case Type::Struct: {
            const std::string& name = types.Struct(t->structIndex).name;
            return name.empty() ? "struct <anonymous>" : "struct " + name;
        }
        case Type::Array: return TypeName(types, t->element) + "[" + std::to_string(t->length) + "]";
        case Type::Numeric: break;
    }
    std::string base = t->base == BaseType::Bool ? "bool" : t->base == BaseType::Int ? "int" : "float";
    if (t->isMatrix) return base + std::to_string(t->rows) + "x" + std::to_string(t->cols);
    if (t->isVector) return base + std::to_string(t->cols);
    return base;
}

// A matrix takes one register per row or per column, by its packing: float4x3 needs 4 when
// row-major and 3 otherwise. A scalar or vector takes a whole register.
uint32_t RegisterCount(const TypeTable& types, const Type* t) {
    switch (t->kind) {
        case Type::Numeric:
            if (!t->isMatrix) return 1;
            return t->rowMajor ? t->rows : t->cols;
        case Type::Array: return t->length * RegisterCount(types, t->element);
        case Type::Struct: {
            uint32_t n = 0;
            for (const StructMember& m : types.Struct(t->structIndex).members) n += RegisterCount(types, m.type);
            return n;
        }
        case Type::Sampler: return 1;
        default: return 0;
    }
}

bool HasSampler(const TypeTable& types, const Type* t) {
    switch (t->kind) {
        case Type::Sampler: return true;
        case Type::Array: return HasSampler(types, t->element);
        case Type::Struct:
            for (const StructMember& m : types.Struct(t->structIndex).members)
                if (HasSampler(types, m.type)) return true;
            return false;
        default: return false;
    }
}

}  // namespace vxd3dx::hlsl
