#include "VertexInput.h"

#include <cstring>

#include "PixelFormats.h"

namespace vxr {

uint32_t DeclTypeSize(uint8_t type) {
    switch (type) {
        case DECLTYPE_FLOAT1: return 4;
        case DECLTYPE_FLOAT2: return 8;
        case DECLTYPE_FLOAT3: return 12;
        case DECLTYPE_FLOAT4: return 16;
        case DECLTYPE_D3DCOLOR:
        case DECLTYPE_UBYTE4:
        case DECLTYPE_SHORT2:
        case DECLTYPE_UBYTE4N:
        case DECLTYPE_SHORT2N:
        case DECLTYPE_USHORT2N:
        case DECLTYPE_UDEC3:
        case DECLTYPE_DEC3N:
        case DECLTYPE_FLOAT16_2: return 4;
        case DECLTYPE_SHORT4:
        case DECLTYPE_SHORT4N:
        case DECLTYPE_USHORT4N:
        case DECLTYPE_FLOAT16_4: return 8;
        default: return 0;
    }
}

uint32_t DeclTypeComponents(uint8_t type) {
    switch (type) {
        case DECLTYPE_FLOAT1: return 1;
        case DECLTYPE_FLOAT2:
        case DECLTYPE_SHORT2:
        case DECLTYPE_SHORT2N:
        case DECLTYPE_USHORT2N:
        case DECLTYPE_FLOAT16_2: return 2;
        case DECLTYPE_FLOAT3:
        case DECLTYPE_UDEC3:
        case DECLTYPE_DEC3N: return 3;
        default: return 4;
    }
}

Vec4 DecodeElement(uint8_t type, const uint8_t* p) {
    float v[4] = {0, 0, 0, 1};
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
    auto snorm16 = [](int16_t s) { return s == -32768 ? -1.0f : float(s) / 32767.0f; };
    switch (type) {
        case DECLTYPE_FLOAT1:
        case DECLTYPE_FLOAT2:
        case DECLTYPE_FLOAT3:
        case DECLTYPE_FLOAT4: std::memcpy(v, p, DeclTypeSize(type)); break;
        case DECLTYPE_D3DCOLOR: {
            uint32_t c;
            std::memcpy(&c, p, 4);
            Vec4 col = UnpackColor(c);
            v[0] = col.x; v[1] = col.y; v[2] = col.z; v[3] = col.w;
            break;
        }
        case DECLTYPE_UBYTE4:
            for (int i = 0; i < 4; ++i) v[i] = float(p[i]);
            break;
        case DECLTYPE_UBYTE4N:
            for (int i = 0; i < 4; ++i) v[i] = float(p[i]) / 255.0f;
            break;
        case DECLTYPE_SHORT2: v[0] = i16(0); v[1] = i16(1); break;
        case DECLTYPE_SHORT4:
            for (int i = 0; i < 4; ++i) v[i] = i16(i);
            break;
        case DECLTYPE_SHORT2N: v[0] = snorm16(i16(0)); v[1] = snorm16(i16(1)); break;
        case DECLTYPE_SHORT4N:
            for (int i = 0; i < 4; ++i) v[i] = snorm16(i16(i));
            break;
        case DECLTYPE_USHORT2N: v[0] = u16(0) / 65535.0f; v[1] = u16(1) / 65535.0f; break;
        case DECLTYPE_USHORT4N:
            for (int i = 0; i < 4; ++i) v[i] = u16(i) / 65535.0f;
            break;
        case DECLTYPE_UDEC3: {
            uint32_t w;
            std::memcpy(&w, p, 4);
            v[0] = float(w & 1023); v[1] = float((w >> 10) & 1023); v[2] = float((w >> 20) & 1023);
            break;
        }
        case DECLTYPE_DEC3N: {
            uint32_t w;
            std::memcpy(&w, p, 4);
            for (int i = 0; i < 3; ++i) {
                int32_t s = int32_t((w >> (10 * i)) & 1023);
                if (s & 512) s -= 1024;
                v[i] = s == -512 ? -1.0f : float(s) / 511.0f;
            }
            break;
        }
        case DECLTYPE_FLOAT16_2: v[0] = HalfToFloat(u16(0)); v[1] = HalfToFloat(u16(1)); break;
        case DECLTYPE_FLOAT16_4:
            for (int i = 0; i < 4; ++i) v[i] = HalfToFloat(u16(i));
            break;
        default: break;
    }
    return {v[0], v[1], v[2], v[3]};
}

namespace {

void Classify(InputLayout& out) {
    for (uint32_t i = 0; i < out.count; ++i) {
        const VertexElement& e = out.elements[i];
        const int idx = int(i);
        switch (e.usage) {
            case DECLUSAGE_POSITION:
                if (e.usageIndex == 0 && out.position < 0) out.position = idx;
                break;
            case DECLUSAGE_POSITIONT:
                if (e.usageIndex == 0 && out.position < 0) {
                    out.position = idx;
                    out.pretransformed = true;
                }
                break;
            case DECLUSAGE_BLENDWEIGHT:
                if (e.usageIndex == 0) {
                    out.blendWeight = idx;
                    out.blendWeightCount = uint8_t(DeclTypeComponents(e.type));
                }
                break;
            case DECLUSAGE_BLENDINDICES:
                if (e.usageIndex == 0) out.blendIndices = idx;
                break;
            case DECLUSAGE_NORMAL:
                if (e.usageIndex == 0) out.normal = idx;
                break;
            case DECLUSAGE_PSIZE:
                if (e.usageIndex == 0) out.pointSize = idx;
                break;
            case DECLUSAGE_COLOR:
                if (e.usageIndex == 0) out.diffuse = idx;
                if (e.usageIndex == 1) out.specular = idx;
                break;
            case DECLUSAGE_TEXCOORD:
                if (e.usageIndex < 8) {
                    out.texcoord[e.usageIndex] = idx;
                    out.texcoordDims[e.usageIndex] = uint8_t(DeclTypeComponents(e.type));
                }
                break;
            default: break;
        }
    }
}

}  // namespace

bool LayoutFromDeclaration(const VertexElement* elements, uint32_t count, InputLayout& out) {
    out = InputLayout{};
    for (uint32_t i = 0; i < count && i < kMaxVertexElements; ++i) {
        const VertexElement& e = elements[i];
        if (e.stream == 0xFF) break;  // D3DDECL_END
        if (e.stream >= kMaxStreams || DeclTypeSize(e.type) == 0) return false;
        out.elements[out.count++] = e;
    }
    Classify(out);
    return out.position >= 0;
}

bool LayoutFromFvf(uint32_t fvf, InputLayout& out) {
    out = InputLayout{};
    uint16_t offset = 0;
    auto add = [&](uint8_t type, uint8_t usage, uint8_t usageIndex) {
        VertexElement& e = out.elements[out.count++];
        e.stream = 0;
        e.offset = offset;
        e.type = type;
        e.usage = usage;
        e.usageIndex = usageIndex;
        offset = uint16_t(offset + DeclTypeSize(type));
    };
    const uint32_t position = fvf & FVF_POSITION_MASK;
    uint32_t betas = 0;
    switch (position) {
        case FVF_XYZ: add(DECLTYPE_FLOAT3, DECLUSAGE_POSITION, 0); break;
        case FVF_XYZW: add(DECLTYPE_FLOAT4, DECLUSAGE_POSITION, 0); break;
        case FVF_XYZRHW: add(DECLTYPE_FLOAT4, DECLUSAGE_POSITIONT, 0); break;
        case FVF_XYZB1: betas = 1; break;
        case FVF_XYZB2: betas = 2; break;
        case FVF_XYZB3: betas = 3; break;
        case FVF_XYZB4: betas = 4; break;
        case FVF_XYZB5: betas = 5; break;
        default: return false;
    }
    if (betas) {
        add(DECLTYPE_FLOAT3, DECLUSAGE_POSITION, 0);
        // The last beta holds packed blend indices when a LASTBETA flag is set.
        const bool lastIsIndices = (fvf & (FVF_LASTBETA_UBYTE4 | FVF_LASTBETA_D3DCOLOR)) != 0;
        const uint32_t weights = lastIsIndices ? betas - 1 : betas;
        if (weights) {
            const uint8_t types[] = {DECLTYPE_FLOAT1, DECLTYPE_FLOAT2, DECLTYPE_FLOAT3, DECLTYPE_FLOAT4};
            if (weights <= 4) {
                add(types[weights - 1], DECLUSAGE_BLENDWEIGHT, 0);
            } else {  // five weights: only four are used by blending
                add(DECLTYPE_FLOAT4, DECLUSAGE_BLENDWEIGHT, 0);
                offset = uint16_t(offset + 4);
            }
        }
        if (lastIsIndices)
            add((fvf & FVF_LASTBETA_UBYTE4) ? DECLTYPE_UBYTE4 : DECLTYPE_D3DCOLOR, DECLUSAGE_BLENDINDICES, 0);
    }
    if (fvf & FVF_NORMAL) add(DECLTYPE_FLOAT3, DECLUSAGE_NORMAL, 0);
    if (fvf & FVF_PSIZE) add(DECLTYPE_FLOAT1, DECLUSAGE_PSIZE, 0);
    if (fvf & FVF_DIFFUSE) add(DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR, 0);
    if (fvf & FVF_SPECULAR) add(DECLTYPE_D3DCOLOR, DECLUSAGE_COLOR, 1);
    const uint32_t texCount = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    if (texCount > 8) return false;
    for (uint32_t t = 0; t < texCount; ++t) {
        // D3DFVF_TEXCOORDSIZEn: 0 two floats, 1 three, 2 four, 3 one.
        const uint32_t sizeCode = (fvf >> (16 + 2 * t)) & 3;
        const uint8_t types[] = {DECLTYPE_FLOAT2, DECLTYPE_FLOAT3, DECLTYPE_FLOAT4, DECLTYPE_FLOAT1};
        add(types[sizeCode], DECLUSAGE_TEXCOORD, uint8_t(t));
    }
    Classify(out);
    return out.position >= 0;
}

}  // namespace vxr
