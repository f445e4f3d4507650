// Where each vertex component lives: a vertex declaration or an FVF code
// turned into elements, and the decoding of every declaration type.
#pragma once

#include <cstdint>

#include "RasterMath.h"
#include "RasterState.h"
#include "VertexSizes.h"

namespace vxr {

struct InputLayout {
    D3DVERTEXELEMENT9 elements[kMaxVertexElements];
    uint32_t count = 0;

    // Index into elements of each fixed-function input, -1 when absent.
    int position = -1;
    int blendWeight = -1;
    int blendIndices = -1;
    int normal = -1;
    int pointSize = -1;
    int diffuse = -1;
    int specular = -1;
    int texcoord[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint8_t texcoordDims[8] = {};
    uint8_t blendWeightCount = 0;
    bool pretransformed = false;  // POSITIONT / XYZRHW
};

// False for an FVF without a position or with reserved bits set.
bool LayoutFromFvf(uint32_t fvf, InputLayout& out);
// False for an element with an unknown type or stream.
bool LayoutFromDeclaration(const D3DVERTEXELEMENT9* elements, uint32_t count, InputLayout& out);

// Size in bytes of a declaration type, 0 for unknown ones.
using vxd3d9::DeclTypeSize;
// Number of components a type delivers (missing ones default to 0, 0, 0, 1).
uint32_t DeclTypeComponents(uint8_t type);
// Decodes one element; missing components read as (0, 0, 0, 1).
Vec4 DecodeElement(uint8_t type, const uint8_t* p);

}  // namespace vxr
