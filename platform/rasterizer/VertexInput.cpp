/*
 * Turns a vertex declaration or an FVF code into an InputLayout, and decodes single elements into
 * four floats. Both layout builders reset the output, append elements in order and then run
 * Classify, which maps usages to element indices so that later code finds an input by its role.
 * They succeed when Classify has found a position. DecodeElement does not depend on a layout: it
 * takes a type and a pointer and reads as many bytes as the type has, so its caller must have
 * checked that they lie inside the buffer.
 */
#include "VertexInput.h"

#include <cstring>

#include "PixelFormats.h"

namespace vxr {

uint32_t DeclTypeComponents(uint8_t type) {
    switch (type) {
        case D3DDECLTYPE_FLOAT1: return 1;
        case D3DDECLTYPE_FLOAT2:
        case D3DDECLTYPE_SHORT2:
        case D3DDECLTYPE_SHORT2N:
        case D3DDECLTYPE_USHORT2N:
        case D3DDECLTYPE_FLOAT16_2: return 2;
        case D3DDECLTYPE_FLOAT3:
        case D3DDECLTYPE_UDEC3:
        case D3DDECLTYPE_DEC3N: return 3;
        // Four-component types and unknown codes alike end here. LayoutFromDeclaration turns
        // unknown codes away by their size of 0 before Classify asks for a count.
        default: return 4;
    }
}

Vec4 DecodeElement(uint8_t type, const uint8_t* p) {
    // A case overwrites just the components its type has, and an unknown type returns these
    // defaults unchanged.
    float v[4] = {0, 0, 0, 1};
    // An element may start at any byte, so wider values are copied out rather than read through a
    // cast pointer.
    auto i16 = [&](int i) {
        int16_t s;
        std::memcpy(&s, p + 2 * i, 2);
        return s;
    };
    auto u16 = [&](int i) {
        uint16_t s;
        std::memcpy(&s, p + 2 * i, 2);
        return s;
    };
    // Dividing by 32767 maps 32767 to 1 and -32767 to -1; -32768 would land just below -1 and is
    // pinned to it.
    auto snorm16 = [](int16_t s) { return s == -32768 ? -1.0f : float(s) / 32767.0f; };
    switch (type) {
        // Fixed sizes, so each copy is a plain load.
        case D3DDECLTYPE_FLOAT1: std::memcpy(v, p, 4); break;
        case D3DDECLTYPE_FLOAT2: std::memcpy(v, p, 8); break;
        case D3DDECLTYPE_FLOAT3: std::memcpy(v, p, 12); break;
        case D3DDECLTYPE_FLOAT4: std::memcpy(v, p, 16); break;
        case D3DDECLTYPE_D3DCOLOR: {
            uint32_t c;
            std::memcpy(&c, p, 4);
            Vec4 col = UnpackColor(c);
            v[0] = col.x;
            v[1] = col.y;
            v[2] = col.z;
            v[3] = col.w;
            break;
        }
        case D3DDECLTYPE_UBYTE4:
            for (int i = 0; i < 4; ++i) v[i] = float(p[i]);
            break;
        case D3DDECLTYPE_UBYTE4N:
            for (int i = 0; i < 4; ++i) v[i] = float(p[i]) / 255.0f;
            break;
        case D3DDECLTYPE_SHORT2:
            v[0] = i16(0);
            v[1] = i16(1);
            break;
        case D3DDECLTYPE_SHORT4:
            for (int i = 0; i < 4; ++i) v[i] = i16(i);
            break;
        case D3DDECLTYPE_SHORT2N:
            v[0] = snorm16(i16(0));
            v[1] = snorm16(i16(1));
            break;
        case D3DDECLTYPE_SHORT4N:
            for (int i = 0; i < 4; ++i) v[i] = snorm16(i16(i));
            break;
        case D3DDECLTYPE_USHORT2N:
            v[0] = u16(0) / 65535.0f;
            v[1] = u16(1) / 65535.0f;
            break;
        case D3DDECLTYPE_USHORT4N:
            for (int i = 0; i < 4; ++i) v[i] = u16(i) / 65535.0f;
            break;
        // Three unsigned 10-bit fields from the lowest bit up, left unscaled at 0 to 1023; the top
        // two bits are ignored.
        case D3DDECLTYPE_UDEC3: {
            uint32_t w;
            std::memcpy(&w, p, 4);
            v[0] = float(w & 1023);
            v[1] = float((w >> 10) & 1023);
            v[2] = float((w >> 20) & 1023);
            break;
        }
        case D3DDECLTYPE_DEC3N: {
            uint32_t w;
            std::memcpy(&w, p, 4);
            for (int i = 0; i < 3; ++i) {
                int32_t s = int32_t((w >> (10 * i)) & 1023);
                // Bit 9 is the field's sign: 1023 becomes -1 and 512 becomes -512, which would
                // divide to slightly less than -1 and is therefore pinned below.
                if (s & 512) s -= 1024;
                v[i] = s == -512 ? -1.0f : float(s) / 511.0f;
            }
            break;
        }
        case D3DDECLTYPE_FLOAT16_2:
            v[0] = HalfToFloat(u16(0));
            v[1] = HalfToFloat(u16(1));
            break;
        case D3DDECLTYPE_FLOAT16_4:
            for (int i = 0; i < 4; ++i) v[i] = HalfToFloat(u16(i));
            break;
        default: break;
    }
    return {v[0], v[1], v[2], v[3]};
}

namespace {

// Expects the indices in out to be -1 still. The first position of usage index 0 wins, transformed
// or not, and pretransformed is set only if that one is a POSITIONT. For the other usages a later
// duplicate replaces an earlier one.
void Classify(InputLayout& out) {
    for (uint32_t i = 0; i < out.count; ++i) {
        const D3DVERTEXELEMENT9& e = out.elements[i];
        const int idx = int(i);
        switch (e.Usage) {
            case D3DDECLUSAGE_POSITION:
                if (e.UsageIndex == 0 && out.position < 0) out.position = idx;
                break;
            case D3DDECLUSAGE_POSITIONT:
                if (e.UsageIndex == 0 && out.position < 0) {
                    out.position = idx;
                    out.pretransformed = true;
                }
                break;
            case D3DDECLUSAGE_BLENDWEIGHT:
                if (e.UsageIndex == 0) {
                    out.blendWeight = idx;
                    out.blendWeightCount = uint8_t(DeclTypeComponents(e.Type));
                }
                break;
            case D3DDECLUSAGE_BLENDINDICES:
                if (e.UsageIndex == 0) out.blendIndices = idx;
                break;
            case D3DDECLUSAGE_NORMAL:
                if (e.UsageIndex == 0) out.normal = idx;
                break;
            case D3DDECLUSAGE_PSIZE:
                if (e.UsageIndex == 0) out.pointSize = idx;
                break;
            case D3DDECLUSAGE_COLOR:
                if (e.UsageIndex == 0) out.diffuse = idx;
                if (e.UsageIndex == 1) out.specular = idx;
                break;
            case D3DDECLUSAGE_TEXCOORD:
                // Sets from 8 up have no slot in texcoord; their elements stay in the layout,
                // where a vertex program can still match them by usage.
                if (e.UsageIndex < 8) {
                    out.texcoord[e.UsageIndex] = idx;
                    out.texcoordDims[e.UsageIndex] = uint8_t(DeclTypeComponents(e.Type));
                }
                break;
            default: break;
        }
    }
}

}  // namespace

// Reads up to the end marker, count elements or kMaxVertexElements, whichever comes first. After a
// failure out may hold some of the elements, so the result has to be tested before the layout is
// used.
bool LayoutFromDeclaration(const D3DVERTEXELEMENT9* elements, uint32_t count, InputLayout& out) {
    out = InputLayout{};
    for (uint32_t i = 0; i < count && i < kMaxVertexElements; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        // Tested ahead of the stream and type, because the marker must end the list and not count
        // as a bad element.
        if (e.Stream == 0xFF) break;  // D3DDECL_END
        if (e.Stream >= kMaxStreams || DeclTypeSize(e.Type) == 0) return false;
        out.elements[out.count++] = e;
    }
    Classify(out);
    return out.position >= 0;
}

// An FVF vertex lies in stream 0 with its components in a fixed order, so the order of the add
// calls below is the memory layout. The running offset places each one: XYZ, NORMAL, DIFFUSE and
// one set of two floats land at 0, 12, 24 and 28.
bool LayoutFromFvf(uint32_t fvf, InputLayout& out) {
    out = InputLayout{};
    uint16_t offset = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint8_t usageIndex) {
        D3DVERTEXELEMENT9& e = out.elements[out.count++];
        e.Stream = 0;
        e.Offset = offset;
        e.Type = type;
        e.Usage = usage;
        e.UsageIndex = usageIndex;
        offset = uint16_t(offset + DeclTypeSize(type));
    };
    const uint32_t position = fvf & D3DFVF_POSITION_MASK;
    uint32_t betas = 0;
    switch (position) {
        case D3DFVF_XYZ: add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0); break;
        case D3DFVF_XYZW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0); break;
        case D3DFVF_XYZRHW: add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0); break;
        case D3DFVF_XYZB1: betas = 1; break;
        case D3DFVF_XYZB2: betas = 2; break;
        case D3DFVF_XYZB3: betas = 3; break;
        case D3DFVF_XYZB4: betas = 4; break;
        case D3DFVF_XYZB5: betas = 5; break;
        default: return false;
    }
    if (betas) {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        // The last beta holds packed blend indices when a LASTBETA flag is set.
        const bool lastIsIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
        // XYZB3 with a LASTBETA flag gives two weights at offset 12 and indices at 20; without the
        // flag it gives three weights at 12. XYZB1 with a flag has no weight element at all.
        const uint32_t weights = lastIsIndices ? betas - 1 : betas;
        if (weights) {
            const uint8_t types[] = {D3DDECLTYPE_FLOAT1, D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4};
            if (weights <= 4) {
                add(types[weights - 1], D3DDECLUSAGE_BLENDWEIGHT, 0);
            } else {  // five weights: only four are used by blending
                add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_BLENDWEIGHT, 0);
                // The fifth float is still present in the vertex and must be stepped over: the
                // weights cover bytes 12 to 27 and the next component starts at 32.
                offset = uint16_t(offset + 4);
            }
        }
        if (lastIsIndices)
            add((fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES,
                0);
    }
    if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (fvf & D3DFVF_PSIZE) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    const uint32_t texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // The count field can hold values up to 15, but texcoord has room for eight sets.
    if (texCount > 8) return false;
    // Set t has its size code in the two bits from 16 + 2 * t up, so set 3 uses bits 22 and 23,
    // and eight sets end exactly at bit 31.
    for (uint32_t t = 0; t < texCount; ++t) {
        // D3DFVF_TEXCOORDSIZEn: 0 two floats, 1 three, 2 four, 3 one.
        const uint32_t sizeCode = (fvf >> (16 + 2 * t)) & 3;
        const uint8_t types[] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
        add(types[sizeCode], D3DDECLUSAGE_TEXCOORD, uint8_t(t));
    }
    Classify(out);
    return out.position >= 0;
}

}  // namespace vxr
