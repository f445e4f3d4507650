/*
 * Works out vertex counts and byte sizes from Direct3D 9 enum values and format bits; the
 * functions keep no state, and 0 is the answer for input they don't recognise.
 */
#include "VertexSizes.h"

namespace vxd3d9 {

UINT VerticesForPrimitives(D3DPRIMITIVETYPE type, UINT count) {
    uint64_t n = count;
    uint64_t v = 0;
    switch (type) {
        case D3DPT_POINTLIST: v = n; break;
        case D3DPT_LINELIST: v = 2 * n; break;
        case D3DPT_LINESTRIP: v = n + 1; break;
        case D3DPT_TRIANGLELIST: v = 3 * n; break;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: v = n + 2; break;
        default: return 0;
    }
    // The 64-bit sum cannot wrap, so a total past 32 bits becomes 0, as for an unknown type:
    // 1431655765 listed triangles give 4294967295, one more gives 0.
    return v > 0xFFFFFFFFu ? 0 : UINT(v);
}

UINT FvfVertexSize(DWORD fvf) {
    UINT size = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
        case D3DFVF_XYZ: size = 12; break;
        case D3DFVF_XYZRHW:
        case D3DFVF_XYZW: size = 16; break;
        case D3DFVF_XYZB1:
        case D3DFVF_XYZB2:
        case D3DFVF_XYZB3:
        case D3DFVF_XYZB4:
        case D3DFVF_XYZB5: size = 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZ) / 2); break;
        default: return 0;
    }
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_PSIZE) size += 4;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    if (fvf & D3DFVF_SPECULAR) size += 4;
    UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field can hold up to 15, but the two-bit formats from bit 16 up have room for
    // eight sets; a ninth would shift by 32, which is undefined.
    for (UINT i = 0; i < sets && i < 8; ++i) {
        switch ((fvf >> (16 + 2 * i)) & 3) {
            case D3DFVF_TEXTUREFORMAT1: size += 4; break;
            // This format's code is 0, so a set with no format bits counts as two floats: XYZ,
            // normal and one such set make 12 + 12 + 8 = 32.
            case D3DFVF_TEXTUREFORMAT2: size += 8; break;
            case D3DFVF_TEXTUREFORMAT3: size += 12; break;
            default: size += 16; break;
        }
    }
    return size;
}

UINT DeclTypeSize(BYTE type) {
    // Indexed by the D3DDECLTYPE value, so the order matters; UNUSED is 17, just past the last
    // entry.
    static const UINT sizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < sizeof(sizes) / sizeof(sizes[0]) ? sizes[type] : 0;
}

}  // namespace vxd3d9
