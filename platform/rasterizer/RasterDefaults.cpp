#include <cstring>

#include "RasterMath.h"
#include "RasterState.h"

namespace vxr {

float StateFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

void ResetToDefaults(PipelineState& s) {
    s = PipelineState{};
    std::memset(s.renderStates, 0, sizeof(s.renderStates));
    uint32_t* rs = s.renderStates;
    rs[RS_ZENABLE] = ZB_FALSE;  // no automatic depth buffer in this device
    rs[RS_FILLMODE] = FILL_SOLID;
    rs[RS_SHADEMODE] = SHADE_GOURAUD;
    rs[RS_ZWRITEENABLE] = 1;
    rs[RS_ALPHATESTENABLE] = 0;
    rs[RS_LASTPIXEL] = 1;
    rs[RS_SRCBLEND] = BLEND_ONE;
    rs[RS_DESTBLEND] = BLEND_ZERO;
    rs[RS_CULLMODE] = CULL_CCW;
    rs[RS_ZFUNC] = CMP_LESSEQUAL;
    rs[RS_ALPHAREF] = 0;
    rs[RS_ALPHAFUNC] = CMP_ALWAYS;
    rs[RS_DITHERENABLE] = 0;
    rs[RS_ALPHABLENDENABLE] = 0;
    rs[RS_FOGENABLE] = 0;
    rs[RS_SPECULARENABLE] = 0;
    rs[RS_FOGCOLOR] = 0;
    rs[RS_FOGTABLEMODE] = FOG_NONE;
    rs[RS_FOGSTART] = FloatBits(0.0f);
    rs[RS_FOGEND] = FloatBits(1.0f);
    rs[RS_FOGDENSITY] = FloatBits(1.0f);
    rs[RS_RANGEFOGENABLE] = 0;
    rs[RS_STENCILENABLE] = 0;
    rs[RS_STENCILFAIL] = STENCILOP_KEEP;
    rs[RS_STENCILZFAIL] = STENCILOP_KEEP;
    rs[RS_STENCILPASS] = STENCILOP_KEEP;
    rs[RS_STENCILFUNC] = CMP_ALWAYS;
    rs[RS_STENCILREF] = 0;
    rs[RS_STENCILMASK] = 0xFFFFFFFFu;
    rs[RS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[RS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[RS_CLIPPING] = 1;
    rs[RS_LIGHTING] = 1;
    rs[RS_AMBIENT] = 0;
    rs[RS_FOGVERTEXMODE] = FOG_NONE;
    rs[RS_COLORVERTEX] = 1;
    rs[RS_LOCALVIEWER] = 1;
    rs[RS_NORMALIZENORMALS] = 0;
    rs[RS_DIFFUSEMATERIALSOURCE] = MCS_COLOR1;
    rs[RS_SPECULARMATERIALSOURCE] = MCS_COLOR2;
    rs[RS_AMBIENTMATERIALSOURCE] = MCS_MATERIAL;
    rs[RS_EMISSIVEMATERIALSOURCE] = MCS_MATERIAL;
    rs[RS_VERTEXBLEND] = VBF_DISABLE;
    rs[RS_CLIPPLANEENABLE] = 0;
    rs[RS_POINTSIZE] = FloatBits(1.0f);
    rs[RS_POINTSIZE_MIN] = FloatBits(1.0f);
    rs[RS_POINTSPRITEENABLE] = 0;
    rs[RS_POINTSCALEENABLE] = 0;
    rs[RS_POINTSCALE_A] = FloatBits(1.0f);
    rs[RS_POINTSCALE_B] = FloatBits(0.0f);
    rs[RS_POINTSCALE_C] = FloatBits(0.0f);
    rs[RS_MULTISAMPLEANTIALIAS] = 1;
    rs[RS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    rs[RS_POINTSIZE_MAX] = FloatBits(64.0f);
    rs[RS_COLORWRITEENABLE] = 0xF;
    rs[RS_TWEENFACTOR] = FloatBits(0.0f);
    rs[RS_BLENDOP] = BLENDOP_ADD;
    rs[RS_POSITIONDEGREE] = 3;  // cubic
    rs[RS_NORMALDEGREE] = 1;    // linear
    rs[RS_MINTESSELLATIONLEVEL] = FloatBits(1.0f);
    rs[RS_MAXTESSELLATIONLEVEL] = FloatBits(1.0f);
    rs[RS_ADAPTIVETESS_W] = FloatBits(1.0f);
    rs[RS_TWOSIDEDSTENCILMODE] = 0;
    rs[RS_CCW_STENCILFAIL] = STENCILOP_KEEP;
    rs[RS_CCW_STENCILZFAIL] = STENCILOP_KEEP;
    rs[RS_CCW_STENCILPASS] = STENCILOP_KEEP;
    rs[RS_CCW_STENCILFUNC] = CMP_ALWAYS;
    rs[RS_COLORWRITEENABLE1] = 0xF;
    rs[RS_COLORWRITEENABLE2] = 0xF;
    rs[RS_COLORWRITEENABLE3] = 0xF;
    rs[RS_BLENDFACTOR] = 0xFFFFFFFFu;
    rs[RS_SRCBLENDALPHA] = BLEND_ONE;
    rs[RS_DESTBLENDALPHA] = BLEND_ZERO;
    rs[RS_BLENDOPALPHA] = BLENDOP_ADD;

    for (uint32_t stage = 0; stage < kMaxStages; ++stage) {
        uint32_t* ts = s.stageStates[stage];
        std::memset(ts, 0, sizeof(s.stageStates[stage]));
        ts[TSS_COLOROP] = stage == 0 ? TOP_MODULATE : TOP_DISABLE;
        ts[TSS_COLORARG1] = TA_TEXTURE;
        ts[TSS_COLORARG2] = TA_CURRENT;
        ts[TSS_ALPHAOP] = stage == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
        ts[TSS_ALPHAARG1] = TA_TEXTURE;
        ts[TSS_ALPHAARG2] = TA_CURRENT;
        ts[TSS_TEXCOORDINDEX] = stage;
        ts[TSS_TEXTURETRANSFORMFLAGS] = TTFF_DISABLE;
        ts[TSS_COLORARG0] = TA_CURRENT;
        ts[TSS_ALPHAARG0] = TA_CURRENT;
        ts[TSS_RESULTARG] = TA_CURRENT;
    }
    for (uint32_t sampler = 0; sampler < kMaxSamplers; ++sampler) {
        uint32_t* ss = s.samplerStates[sampler];
        std::memset(ss, 0, sizeof(s.samplerStates[sampler]));
        ss[SAMP_ADDRESSU] = TADDRESS_WRAP;
        ss[SAMP_ADDRESSV] = TADDRESS_WRAP;
        ss[SAMP_ADDRESSW] = TADDRESS_WRAP;
        ss[SAMP_BORDERCOLOR] = 0;
        ss[SAMP_MAGFILTER] = TEXF_POINT;
        ss[SAMP_MINFILTER] = TEXF_POINT;
        ss[SAMP_MIPFILTER] = TEXF_NONE;
        ss[SAMP_MIPMAPLODBIAS] = 0;
        ss[SAMP_MAXMIPLEVEL] = 0;
        ss[SAMP_MAXANISOTROPY] = 1;
        s.textures[sampler] = nullptr;
    }

    for (D3DMATRIX& m : s.world) m = Identity();
    s.view = Identity();
    s.projection = Identity();
    for (D3DMATRIX& m : s.texture) m = Identity();
    s.material = Material{};
    s.lightCount = 0;
    std::memset(s.clipPlanes, 0, sizeof(s.clipPlanes));
    s.viewport = Viewport{};
    s.scissor = ScissorRect{};
    s.declCount = 0;
    s.fvf = 0;
}

}  // namespace vxr
