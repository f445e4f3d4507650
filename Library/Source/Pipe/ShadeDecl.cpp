/*
 * Keeps the vertex layouts as constant element tables and answers questions about them by number
 * or by name. Macros build the tables from shared pieces, kLayouts ties each declaration number to
 * its name, two tables and stride, and the functions at the end only read from it. A caller
 * usually turns a name into a number with FindShadeDeclIndex and passes that number to the others,
 * which accept the -1 of a failed search and answer null or 0.
 */
#include "ShadeDecl.h"

#include "AsciiCase.h"

namespace {

constexpr BYTE F1 = D3DDECLTYPE_FLOAT1, F2 = D3DDECLTYPE_FLOAT2, F3 = D3DDECLTYPE_FLOAT3, COL = D3DDECLTYPE_D3DCOLOR,
               UB4 = D3DDECLTYPE_UBYTE4;
constexpr BYTE POS = D3DDECLUSAGE_POSITION, NRM = D3DDECLUSAGE_NORMAL, CLR = D3DDECLUSAGE_COLOR,
               TEX = D3DDECLUSAGE_TEXCOORD, TAN = D3DDECLUSAGE_TANGENT, BIN = D3DDECLUSAGE_BINORMAL,
               BW = D3DDECLUSAGE_BLENDWEIGHT, BI = D3DDECLUSAGE_BLENDINDICES;

// The common 32-byte start of a vertex: position at 0, normal at 12 and two packed colours at 24
// and 28. Whatever follows it in stream 0 begins at offset 32.
#define VX_G                                                                  \
    {0, 0, F3, 0, POS, 0}, {0, 12, F3, 0, NRM, 0}, {0, 24, COL, 0, CLR, 0}, { \
        0, 28, COL, 0, CLR, 1                                                 \
    }
#define VX_END D3DDECL_END()
// Four texture sets from offset o of stream s, starting at set i.
#define VX_TEX4(s, o, i)                                                                    \
    {s, o, F2, 0, TEX, i}, {s, o + 8, F2, 0, TEX, i + 1}, {s, o + 16, F2, 0, TEX, i + 2}, { \
        s, o + 24, F2, 0, TEX, i + 3                                                        \
    }

// ---- Interleaved ----
const D3DVERTEXELEMENT9 kN1[] = {VX_G, VX_TEX4(0, 32, 0), VX_END};
const D3DVERTEXELEMENT9 kS[] = {VX_G, VX_END};
const D3DVERTEXELEMENT9 kSTex1[] = {VX_G, {0, 32, F2, 0, TEX, 0}, VX_END};
// No VX_G here: 12 bytes of position and one float make the 16-byte stride.
const D3DVERTEXELEMENT9 kSProj[] = {{0, 0, F3, 0, POS, 0}, {0, 12, F1, 0, TEX, 0}, VX_END};
const D3DVERTEXELEMENT9 kSProjTex[] = {{0, 0, F3, 0, POS, 0}, {0, 12, F2, 0, TEX, 0}, VX_END};
const D3DVERTEXELEMENT9 kG1[] = {VX_G, VX_TEX4(0, 32, 0), VX_END};
const D3DVERTEXELEMENT9 kP1[] = {VX_G, VX_TEX4(0, 32, 0), VX_END};
const D3DVERTEXELEMENT9 kPEx1[] = {VX_G, VX_TEX4(0, 32, 0), VX_TEX4(0, 64, 4), VX_END};
// Tangent and binormal take 12 bytes each after the common 32, so the texture sets start at 56 and
// the vertex ends at 56 + 32 = 88.
const D3DVERTEXELEMENT9 kPBump1[] = {VX_G, {0, 32, F3, 0, TAN, 0}, {0, 44, F3, 0, BIN, 0}, VX_TEX4(0, 56, 0), VX_END};
const D3DVERTEXELEMENT9 kPBumpEx1[] = {
    VX_G, {0, 32, F3, 0, TAN, 0}, {0, 44, F3, 0, BIN, 0}, VX_TEX4(0, 56, 0), VX_TEX4(0, 88, 4), VX_END};
// Three weight floats and four index bytes fill offsets 32 to 48; four texture sets of 8 bytes
// bring the vertex to 80.
const D3DVERTEXELEMENT9 kA1[] = {VX_G, {0, 32, F3, 0, BW, 0}, {0, 44, UB4, 0, BI, 0}, VX_TEX4(0, 48, 0), VX_END};
const D3DVERTEXELEMENT9 kAEx1[] = {
    VX_G, {0, 32, F3, 0, BW, 0}, {0, 44, UB4, 0, BI, 0}, VX_TEX4(0, 48, 0), VX_TEX4(0, 80, 4), VX_END};

// ---- Separate streams ----
const D3DVERTEXELEMENT9 kN5[] = {VX_G, VX_TEX4(0, 32, 0), VX_END};
// The texture sets leave stream 0, so their offsets start again at 0 in stream 3.
const D3DVERTEXELEMENT9 kP5[] = {VX_G, VX_TEX4(3, 0, 0), VX_END};
const D3DVERTEXELEMENT9 kPEx5[] = {VX_G, VX_TEX4(3, 0, 0), VX_TEX4(4, 0, 4), VX_END};
const D3DVERTEXELEMENT9 kPBump5[] = {VX_G, {2, 0, F3, 0, TAN, 0}, {2, 12, F3, 0, BIN, 0}, VX_TEX4(3, 0, 0), VX_END};
const D3DVERTEXELEMENT9 kPBumpEx5[] = {
    VX_G, {2, 0, F3, 0, TAN, 0}, {2, 12, F3, 0, BIN, 0}, VX_TEX4(3, 0, 0), VX_TEX4(4, 0, 4), VX_END};
const D3DVERTEXELEMENT9 kA5[] = {VX_G, {1, 0, F3, 0, BW, 0}, {1, 12, UB4, 0, BI, 0}, VX_TEX4(3, 0, 0), VX_END};
const D3DVERTEXELEMENT9 kAEx5[] = {
    VX_G, {1, 0, F3, 0, BW, 0}, {1, 12, UB4, 0, BI, 0}, VX_TEX4(3, 0, 0), VX_TEX4(4, 0, 4), VX_END};
const D3DVERTEXELEMENT9 kSTex5[] = {VX_G, {3, 0, F2, 0, TEX, 0}, VX_END};

#undef VX_G
#undef VX_END
#undef VX_TEX4

struct Layout {
    const char* name;
    const D3DVERTEXELEMENT9* interleaved;
    const D3DVERTEXELEMENT9* separate;
    // Written by hand, not computed, so it has to follow a change to the interleaved table.
    int32_t stride;
};

// In declaration-number order. GSHADEDECL's split form is its interleaved
// table itself; NSHADEDECL's is a table of its own with the same elements.
const Layout kLayouts[SHADEDECL_COUNT] = {
    {"NSHADEDECL", kN1, kN5, 64},
    {"SSHADEDECL", kS, kS, 32},
    {"SSHADETEXDECL", kSTex1, kSTex5, 40},
    {"SSHADEPROJDECL", kSProj, kSProj, 16},
    {"SSHADEPROJTEXDECL", kSProjTex, kSProjTex, 20},
    {"GSHADEDECL", kG1, kG1, 64},
    {"PSHADEDECL", kP1, kP5, 64},
    {"PSHADEEXDECL", kPEx1, kPEx5, 96},
    {"PSHADEBUMPDECL", kPBump1, kPBump5, 88},
    {"PSHADEBUMPEXDECL", kPBumpEx1, kPBumpEx5, 120},
    {"ASHADEDECL", kA1, kA5, 80},
    {"ASHADEEXDECL", kAEx1, kAEx5, 112},
};

// Must list each declaration once, since one left out could not be found by name. The names all
// differ, so the order does not change the result.
const int32_t kLookupOrder[SHADEDECL_COUNT] = {SHADEDECL_N,     SHADEDECL_G,       SHADEDECL_P,     SHADEDECL_PEX,
                                               SHADEDECL_PBUMP, SHADEDECL_PBUMPEX, SHADEDECL_A,     SHADEDECL_AEX,
                                               SHADEDECL_S,     SHADEDECL_STEX,    SHADEDECL_SPROJ, SHADEDECL_SPROJTEX};

bool Valid(int32_t index) {
    return index >= 0 && index < SHADEDECL_COUNT;
}

}  // namespace

const char* ShadeDeclName(int32_t index) {
    return Valid(index) ? kLayouts[index].name : nullptr;
}

const D3DVERTEXELEMENT9* ShadeDeclElements(int32_t index, bool separateStreams) {
    if (!Valid(index)) return nullptr;
    return separateStreams ? kLayouts[index].separate : kLayouts[index].interleaved;
}

int32_t FindShadeDeclIndex(const char* name) {
    if (!name || !*name) return -1;
    for (int32_t index : kLookupOrder)
        if (vxfs::EqualsNoCase(name, kLayouts[index].name)) return index;
    return -1;
}

int32_t ShadeDeclStride(int32_t index) {
    return Valid(index) ? kLayouts[index].stride : 0;
}
