// How many vertices a draw consumes and how large they are: the device checks
// draws against its buffers with these, the rasterizer reads vertices by them.
#pragma once

#include "D3D9Types.h"

namespace vxd3d9 {

// Vertices (or indices) consumed by count primitives of a type; 0 for an
// unknown type.
UINT VerticesForPrimitives(D3DPRIMITIVETYPE type, UINT count);

// Bytes of one vertex of a flexible vertex format (0 without a position).
UINT FvfVertexSize(DWORD fvf);

// Byte size of one element of a declaration type (0 for UNUSED or unknown).
UINT DeclTypeSize(BYTE type);

}  // namespace vxd3d9
