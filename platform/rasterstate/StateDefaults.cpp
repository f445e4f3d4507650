/*
 * Supplies the starting values of Direct3D 9 device state and writes them into arrays the caller
 * owns. Render states come from one table of state and value pairs, while sampler and stage values
 * are set in code. Each fill function zeroes its whole array first, so a state that is not named
 * reads as 0, and then writes the named values over that. ResetToDefaults runs all of the fills on
 * a PipelineState and adds identity transforms, an empty viewport and no lights. Float-valued
 * states are held as their raw bit patterns, which StateFloat and FloatBits convert in either
 * direction.
 */
#include "StateDefaults.h"

#include <algorithm>
#include <cstring>

#include "RasterState.h"

namespace vxd3d9 {

namespace {

// ZENABLE depends on the automatic depth buffer and is set apart.
const StateDefault kRenderStateDefaults[] = {
    {D3DRS_ZENABLE, D3DZB_FALSE},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
    {D3DRS_FOGSTART, 0},         // 0.0f
    {D3DRS_FOGEND, 0x3F800000},  // 1.0f
    {D3DRS_FOGDENSITY, 0x3F800000},
    {D3DRS_RANGEFOGENABLE, FALSE},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFF},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
    {D3DRS_WRAP0, 0},
    {D3DRS_WRAP1, 0},
    {D3DRS_WRAP2, 0},
    {D3DRS_WRAP3, 0},
    {D3DRS_WRAP4, 0},
    {D3DRS_WRAP5, 0},
    {D3DRS_WRAP6, 0},
    {D3DRS_WRAP7, 0},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
    {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_LOCALVIEWER, TRUE},
    {D3DRS_NORMALIZENORMALS, FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
    {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_VERTEXBLEND, D3DVBF_DISABLE},
    {D3DRS_CLIPPLANEENABLE, 0},
    {D3DRS_POINTSIZE, 0x3F800000},      // 1.0f
    {D3DRS_POINTSIZE_MIN, 0x3F800000},  // 1.0f
    {D3DRS_POINTSPRITEENABLE, FALSE},
    {D3DRS_POINTSCALEENABLE, FALSE},
    {D3DRS_POINTSCALE_A, 0x3F800000},
    {D3DRS_POINTSCALE_B, 0},
    {D3DRS_POINTSCALE_C, 0},
    {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
    {D3DRS_PATCHEDGESTYLE, D3DPATCHEDGE_DISCRETE},
    {D3DRS_DEBUGMONITORTOKEN, D3DDMT_ENABLE},
    {D3DRS_POINTSIZE_MAX, 0x42800000},  // 64.0f
    {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE},
    {D3DRS_COLORWRITEENABLE, 0xF},
    {D3DRS_TWEENFACTOR, 0},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_POSITIONDEGREE, D3DDEGREE_CUBIC},
    {D3DRS_NORMALDEGREE, D3DDEGREE_LINEAR},
    {D3DRS_SCISSORTESTENABLE, FALSE},
    {D3DRS_SLOPESCALEDEPTHBIAS, 0},
    {D3DRS_ANTIALIASEDLINEENABLE, FALSE},
    {D3DRS_MINTESSELLATIONLEVEL, 0x3F800000},
    {D3DRS_MAXTESSELLATIONLEVEL, 0x3F800000},
    {D3DRS_ADAPTIVETESS_X, 0},
    {D3DRS_ADAPTIVETESS_Y, 0},
    {D3DRS_ADAPTIVETESS_Z, 0x3F800000},
    {D3DRS_ADAPTIVETESS_W, 0},
    {D3DRS_ENABLEADAPTIVETESSELLATION, FALSE},
    {D3DRS_TWOSIDEDSTENCILMODE, FALSE},
    {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_COLORWRITEENABLE1, 0xF},
    {D3DRS_COLORWRITEENABLE2, 0xF},
    {D3DRS_COLORWRITEENABLE3, 0xF},
    {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
    {D3DRS_SRGBWRITEENABLE, 0},
    {D3DRS_DEPTHBIAS, 0},
    {D3DRS_WRAP8, 0},
    {D3DRS_WRAP9, 0},
    {D3DRS_WRAP10, 0},
    {D3DRS_WRAP11, 0},
    {D3DRS_WRAP12, 0},
    {D3DRS_WRAP13, 0},
    {D3DRS_WRAP14, 0},
    {D3DRS_WRAP15, 0},
    {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
    {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
    {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
    {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
};

}  // namespace

// The span views a constant table with static storage, so it stays valid for the whole run and
// needs no freeing. Its ZENABLE entry is D3DZB_FALSE; a caller with an automatic depth buffer must
// override that itself, as FillDefaultRenderStates does.
std::span<const StateDefault> RenderStateDefaults() {
    return kRenderStateDefaults;
}

// The array at states must hold kRenderStateCount entries. The table is indexed by the D3DRS_*
// number itself, so that count has to stay above the highest state listed, D3DRS_BLENDOPALPHA
// (209).
void FillDefaultRenderStates(DWORD* states, bool autoDepthStencil) {
    std::fill_n(states, kRenderStateCount, DWORD(0));
    for (const StateDefault& d : kRenderStateDefaults) states[d.state] = d.value;
    // Must follow the table loop, which has just written D3DZB_FALSE here.
    states[D3DRS_ZENABLE] = autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
}

// Fills one sampler's kSamplerStateCount entries. States left at 0 include the border colour, the
// LOD bias (0.0f as bits) and the maximum mip level.
void FillDefaultSamplerStates(DWORD* sampler) {
    std::fill_n(sampler, kSamplerStateCount, DWORD(0));
    // The address modes need explicit values because the enumeration starts at 1 (wrap), so the
    // zero fill leaves no valid mode.
    sampler[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    sampler[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    sampler[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    sampler[D3DSAMP_MAXANISOTROPY] = 1;
}

void FillDefaultStageStates(DWORD stage, DWORD* t) {
    std::fill_n(t, kStageStateCount, DWORD(0));
    // Only stage 0 starts enabled, multiplying texture by current, which at stage 0 means the
    // diffuse colour. D3DTOP_DISABLE on stage 1 ends the cascade there.
    t[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    // Each stage reads the coordinate set of its own number: stage 3 starts with set 3.
    t[D3DTSS_TEXCOORDINDEX] = stage;
    t[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    // Zero would mean D3DTA_DIFFUSE, so the third arguments are set explicitly.
    t[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
}

D3DMATRIX IdentityMatrix() {
    // The empty braces zero the off-diagonal elements; only the diagonal is written afterwards.
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

}  // namespace vxd3d9

namespace vxr {

// Reinterprets the bits rather than converting the number: 0x42800000 gives 64.0f. Copying through
// memcpy avoids the undefined behaviour of a pointer cast.
float StateFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Inverse of StateFloat, for storing a float in a DWORD state: 1.0f gives 0x3F800000.
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

void ResetToDefaults(PipelineState& s) {
    // The fill functions take bare pointers and trust these counts, so a mismatch would write past
    // an array or leave its tail unset; here it stops the build instead.
    static_assert(sizeof(s.renderStates) / sizeof(s.renderStates[0]) == vxd3d9::kRenderStateCount);
    static_assert(kStageStateCount == vxd3d9::kStageStateCount && kSamplerStateCount == vxd3d9::kSamplerStateCount);
    // Clears every member first, so one that is not assigned below falls back to its own
    // initializer or zero.
    s = PipelineState{};
    // Passing false leaves depth testing off, whatever depth buffer is in use.
    vxd3d9::FillDefaultRenderStates(s.renderStates, false);
    for (uint32_t i = 0; i < kMaxStages; ++i) vxd3d9::FillDefaultStageStates(i, s.stageStates[i]);
    for (uint32_t i = 0; i < kMaxSamplers; ++i) vxd3d9::FillDefaultSamplerStates(s.samplerStates[i]);
    const D3DMATRIX identity = vxd3d9::IdentityMatrix();
    for (D3DMATRIX& m : s.world) m = identity;
    s.view = s.projection = identity;
    for (D3DMATRIX& m : s.texture) m = identity;
    s.material = D3DMATERIAL9{};
    s.lightCount = 0;
    for (auto& plane : s.clipPlanes) std::fill_n(plane, 4, 0.0f);
    // Width and height start at 0, with a depth range of 0 to 1, so a real size has to be set
    // after the reset.
    s.viewport = D3DVIEWPORT9{0, 0, 0, 0, 0.0f, 1.0f};
    s.scissor = RECT{0, 0, 0, 0};
}

}  // namespace vxr
