// The specialised triangle walkers must draw exactly what the general
// per-pixel code draws: every state combination they take is drawn both ways
// and compared bit for bit (colour, depth and counters), and the states they
// must not take are checked to fall back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "FastSampler.h"
#include "RasterScenes.h"
#include "RasterTestKit.h"
#include "SceneEdits.h"

namespace vxr {
namespace {

using scenes::Workload;

struct Variant {
    const char* name;
    Workload workload;
    bool fast;  // expected to take the specialised walker
    std::function<void(scenes::Scene&)> tweak;
    bool quadOut = false;  // pixel programs: expected to take the specialised output stage
    bool general = false;  // taken by a general instance (16-bit targets), whatever its name
};

void PrintTo(const Variant& c, std::ostream* os) { *os << c.name; }  // GoogleTest's parameter text

void TargetArgb(scenes::Scene& s) {
    s.state.renderTarget.format = D3DFMT_A8R8G8B8;
}

using test::TextureWithAlpha;

// The base texture's levels copied into rows padded by three texels (kept
// for the test's run): the samplers index such rows by pitch, not shifts.
void PaddedTextureRows(scenes::Scene& s) {
    static std::vector<std::vector<uint8_t>> padded;
    padded.clear();
    for (uint32_t l = 0; l < s.base.view.levelCount; ++l) {
        SurfaceView& v = s.base.view.levels[0][l];
        const int64_t pitch = int64_t(v.width + 3) * 4;
        padded.emplace_back(size_t(pitch) * v.height, uint8_t(0xEE));
        for (uint32_t y = 0; y < v.height; ++y)
            std::memcpy(padded.back().data() + y * pitch, v.bits + y * v.pitch, size_t(v.width) * 4);
        v.bits = padded.back().data();
        v.pitch = pitch;
    }
}

// Linear vertex fog over the walls' depths (eye z 12 to 20): the factor
// runs from (24 - 12) / 16 = 0.75 to (24 - 20) / 16 = 0.25 across them.
void VertexFog(scenes::Scene& s) {
    s.state.renderStates[D3DRS_FOGENABLE] = TRUE;
    s.state.renderStates[D3DRS_FOGVERTEXMODE] = D3DFOG_LINEAR;
    s.state.renderStates[D3DRS_FOGSTART] = FloatBits(8.0f);
    s.state.renderStates[D3DRS_FOGEND] = FloatBits(24.0f);
    s.state.renderStates[D3DRS_FOGCOLOR] = 0x00B07030;
}

// The small-triangle grid seen six times closer: triangles of a few pixels
// (rows of one to four) instead of less than one.
void Closer(scenes::Scene& s) {
    s.state.projection._11 *= 6.0f;
    s.state.projection._22 *= 6.0f;
}

// The blended walls' states on the small triangles: source-alpha blending
// (alpha from the texture) and a second, modulating stage.
void BlendTwoStages(scenes::Scene& s) {
    TextureWithAlpha(s);
    TargetArgb(s);
    scenes::BlendCascade(s.state, s.detail.view);
}

// A w x h A8R8G8B8 texture with all its levels (kept for the test's run)
// whose texels differ from place to place and level to level, so that a
// level picked wrong shows.
const TextureView& LevelPattern(uint32_t w, uint32_t h) {
    static std::map<std::pair<uint32_t, uint32_t>, test::TestTexture> made;
    auto [at, fresh] = made.try_emplace({w, h});
    if (fresh) {
        uint32_t levels = 1;
        while ((std::max(w, h) >> levels) != 0) ++levels;
        at->second = test::TestTexture::Make(w, h, levels);
        for (uint32_t l = 0; l < levels; ++l)
            for (uint32_t y = 0; y < std::max(1u, h >> l); ++y)
                for (uint32_t x = 0; x < std::max(1u, w >> l); ++x)
                    at->second.Set(x, y,
                                   (0x40u + (x * 13 + l * 50) % 0xC0) << 24 | ((x * 29 + l * 70) & 0xFF) << 16 |
                                       ((y * 23 + l * 50) & 0xFF) << 8 | ((x * y * 7 + l * 90) & 0xFF),
                                   l);
    }
    return at->second.view;
}

// The blended walls' second stage reading `LevelPattern(w, h)`; with
// `scale` not one, at its own coordinates: the first's scaled by it.
std::function<void(scenes::Scene&)> SecondTexture(uint32_t w, uint32_t h, float scale = 1.0f, float bias = 0.0f) {
    return [=](scenes::Scene& s) {
        s.state.textures[1] = &LevelPattern(w, h);
        s.state.samplerStates[1][D3DSAMP_MIPMAPLODBIAS] = FloatBits(bias);
        if (scale != 1.0f) {
            s.state.stageStates[1][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT2;
            D3DMATRIX m{};
            m._11 = m._22 = scale;
            m._33 = m._44 = 1.0f;
            s.state.texture[1] = m;
        }
    };
}

// The blended walls with their first stage only: colour texture times
// diffuse, alpha by `alphaOp` of the texture (with alpha) and the diffuse
// colour.
void OneStage(scenes::Scene& s, uint32_t alphaOp) {
    TextureWithAlpha(s);
    s.state.stageStates[0][D3DTSS_ALPHAOP] = alphaOp;
    s.state.stageStates[0][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    s.state.stageStates[0][D3DTSS_ALPHAARG2] = D3DTA_DIFFUSE;
    s.state.stageStates[1][D3DTSS_COLOROP] = D3DTOP_DISABLE;
    s.state.textures[1] = nullptr;
}

// The scene's program with its alpha left as computed (the texture's alpha
// times the vertices'), blended by it.
void ShaderBlendsItsAlpha(scenes::Scene& s) {
    std::string text = scenes::kShaderProgram;
    const std::string opaque = "mov r2.w, c0.w\n";
    text.erase(text.find(opaque), opaque.size());
    std::vector<uint32_t> tokens;
    vxd3dx::ShaderDiagnostic diag;
    s.program = ShaderProgram{};
    ASSERT_TRUE(vxd3dx::AssembleShaderText(text.c_str(), tokens, diag)) << diag.message;
    ASSERT_TRUE(DecodeShader(tokens.data(), tokens.size(), s.program));
    TextureWithAlpha(s);
    s.state.renderStates[D3DRS_ALPHABLENDENABLE] = TRUE;
    s.state.renderStates[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
    s.state.renderStates[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
}

const Variant kVariants[] = {
    {"Walls", Workload::Walls, true, nullptr},
    {"DepthLess", Workload::Walls, true, [](auto& s) { s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_LESS; }},
    {"DepthNotEqual", Workload::Walls, true, [](auto& s) { s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_NOTEQUAL; }},
    {"DepthAlways", Workload::Walls, true, [](auto& s) { s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_ALWAYS; }},
    {"NoDepthWrite", Workload::Walls, true, [](auto& s) { s.state.renderStates[D3DRS_ZWRITEENABLE] = FALSE; }},
    {"NoDepthTest", Workload::Walls, true, [](auto& s) { s.state.renderStates[D3DRS_ZENABLE] = D3DZB_FALSE; }},
    {"NoDepthBuffer", Workload::Walls, true, [](auto& s) { s.state.depthStencil.bits = nullptr; }},
    {"ArgbTarget", Workload::Walls, true, TargetArgb},
    {"Blend", Workload::BlendedWalls, true, nullptr},
    {"BlendArgbTarget", Workload::BlendedWalls, true, TargetArgb},
    // The second stage's texture against the first's (256 square): the
    // same size, sizes a power of two apart (both ways, at the same
    // coordinates or scaled ones), apart by different powers across and
    // down, and with its own level bias.
    {"BlendSecondSameSize", Workload::BlendedWalls, true, SecondTexture(256, 256)},
    {"BlendSecondHalfSize", Workload::BlendedWalls, true, SecondTexture(128, 128)},
    {"BlendSecondEighthSize", Workload::BlendedWalls, true, SecondTexture(32, 32)},
    {"BlendSecondTwiceSize", Workload::BlendedWalls, true, SecondTexture(512, 512)},
    {"BlendSecondOblong", Workload::BlendedWalls, true, SecondTexture(256, 64)},
    {"BlendSecondTall", Workload::BlendedWalls, true, SecondTexture(64, 128)},
    {"BlendSecondBiased", Workload::BlendedWalls, true, SecondTexture(128, 128, 1.0f, 0.75f)},
    {"BlendSecondBiasedDown", Workload::BlendedWalls, true, SecondTexture(512, 512, 1.0f, -1.5f)},
    {"BlendSecondScaledCoords", Workload::BlendedWalls, true, SecondTexture(128, 128, 2.0f)},
    {"BlendSecondScaledCoordsSameSize", Workload::BlendedWalls, true, SecondTexture(256, 256, 0.5f)},
    {"BlendBothSrcAlpha", Workload::BlendedWalls, true,
     [](auto& s) { s.state.renderStates[D3DRS_SRCBLEND] = D3DBLEND_BOTHSRCALPHA; }},
    {"TextureAlpha", Workload::BlendedWalls, true,
     [](auto& s) {
         TextureWithAlpha(s);
         TargetArgb(s);
     }},
    {"SelectTexture", Workload::Walls, true,
     [](auto& s) {
         s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
         s.state.stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG2;
     }},
    {"SelectDiffuse", Workload::Walls, true,
     [](auto& s) { s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG2; }},
    // No stage at all: the diffuse colour as it is, alpha included.
    {"FirstStageDisabled", Workload::Walls, true,
     [](auto& s) { s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_DISABLE; }},
    {"MissingFirstTextureEndsTheStages", Workload::BlendedWalls, true,
     [](auto& s) {
         s.state.textures[0] = nullptr;
         TargetArgb(s);
         VertexFog(s);
     }},
    {"FewPixelTrianglesNoStageAlphaTest", Workload::SmallTriangles, true,
     [](auto& s) {
         Closer(s);
         s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_DISABLE;
         s.state.renderStates[D3DRS_ALPHATESTENABLE] = TRUE;
         s.state.renderStates[D3DRS_ALPHAREF] = 0x80;
         s.state.renderStates[D3DRS_ALPHAFUNC] = D3DCMP_GREATER;
     }},
    {"TextureFactor", Workload::BlendedWalls, true,
     [](auto& s) {
         s.state.renderStates[D3DRS_TEXTUREFACTOR] = 0x80C04020;
         s.state.stageStates[1][D3DTSS_COLORARG2] = D3DTA_TFACTOR;
         s.state.stageStates[1][D3DTSS_ALPHAOP] = D3DTOP_MODULATE;
         s.state.stageStates[1][D3DTSS_ALPHAARG1] = D3DTA_TFACTOR;
     }},
    {"PointFilter", Workload::Walls, true,
     [](auto& s) {
         s.state.samplerStates[0][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
         s.state.samplerStates[0][D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
     }},
    {"MinPointMagLinear", Workload::Walls, true,
     [](auto& s) {
         s.state.samplerStates[0][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
         s.state.samplerStates[0][D3DSAMP_MIPMAPLODBIAS] = FloatBits(-3.0f);
     }},
    {"LinearMip", Workload::Walls, true, [](auto& s) { s.state.samplerStates[0][D3DSAMP_MIPFILTER] = D3DTEXF_LINEAR; }},
    {"LinearMipBlend", Workload::BlendedWalls, true,
     [](auto& s) {
         s.state.samplerStates[0][D3DSAMP_MIPFILTER] = D3DTEXF_LINEAR;
         s.state.samplerStates[1][D3DSAMP_MIPFILTER] = D3DTEXF_LINEAR;
         s.state.samplerStates[1][D3DSAMP_MIPMAPLODBIAS] = FloatBits(-2.5f);
     }},
    {"ClampAddress", Workload::Walls, true,
     [](auto& s) { s.state.samplerStates[0][D3DSAMP_ADDRESSU] = D3DTADDRESS_CLAMP; }},
    {"ClampAddressPoint", Workload::Walls, true,
     [](auto& s) {
         s.state.samplerStates[0][D3DSAMP_ADDRESSV] = D3DTADDRESS_CLAMP;
         s.state.samplerStates[0][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
         s.state.samplerStates[0][D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
     }},
    {"NoMip", Workload::Walls, true, [](auto& s) { s.state.samplerStates[0][D3DSAMP_MIPFILTER] = D3DTEXF_NONE; }},
    // Levels changing every few pixels: neighbouring lanes sample different
    // levels, some blending towards the next and some not.
    {"LinearMipSteepBias", Workload::Walls, true,
     [](auto& s) {
         s.state.samplerStates[0][D3DSAMP_MIPFILTER] = D3DTEXF_LINEAR;
         s.state.samplerStates[0][D3DSAMP_MIPMAPLODBIAS] = FloatBits(0.75f);
     }},
    {"PaddedRows", Workload::Walls, true, PaddedTextureRows},
    {"PaddedRowsClamp", Workload::Walls, true,
     [](auto& s) {
         PaddedTextureRows(s);
         s.state.samplerStates[0][D3DSAMP_ADDRESSU] = D3DTADDRESS_CLAMP;
         s.state.samplerStates[0][D3DSAMP_ADDRESSV] = D3DTADDRESS_CLAMP;
     }},
    {"LodBias", Workload::Walls, true,
     [](auto& s) { s.state.samplerStates[0][D3DSAMP_MIPMAPLODBIAS] = FloatBits(1.5f); }},
    {"MaxMipLevel", Workload::Walls, true, [](auto& s) { s.state.samplerStates[0][D3DSAMP_MAXMIPLEVEL] = 2; }},
    {"Flat", Workload::Walls, true, [](auto& s) { s.state.renderStates[D3DRS_SHADEMODE] = D3DSHADE_FLAT; }},
    {"Unlit", Workload::Walls, true, [](auto& s) { s.state.renderStates[D3DRS_LIGHTING] = FALSE; }},
    {"SmallTriangles", Workload::SmallTriangles, true, nullptr},
    // Vertex fog: the factor interpolated per pixel, blended after the stages.
    {"Fog", Workload::Walls, true, [](auto& s) { s.state.renderStates[D3DRS_FOGENABLE] = TRUE; }},
    {"VertexFog", Workload::Walls, true, VertexFog},
    {"VertexFogArgbTarget", Workload::Walls, true,
     [](auto& s) {
         VertexFog(s);
         TargetArgb(s);
     }},
    {"VertexFogFlat", Workload::Walls, true,
     [](auto& s) {
         VertexFog(s);
         s.state.renderStates[D3DRS_SHADEMODE] = D3DSHADE_FLAT;
     }},
    {"VertexFogBlend", Workload::BlendedWalls, true, VertexFog},
    {"VertexFogTextureAlpha", Workload::BlendedWalls, true,
     [](auto& s) {
         VertexFog(s);
         TextureWithAlpha(s);
         TargetArgb(s);
     }},
    {"VertexFogSmallTriangles", Workload::SmallTriangles, true, VertexFog},
    // A few pixels per triangle: rows of one to four pixels.
    {"FewPixelTriangles", Workload::SmallTriangles, true, Closer},
    {"FewPixelTrianglesBlendTwoStagesFog", Workload::SmallTriangles, true,
     [](auto& s) {
         Closer(s);
         BlendTwoStages(s);
         VertexFog(s);
     }},
    {"FewPixelTrianglesFlatDepthLess", Workload::SmallTriangles, true,
     [](auto& s) {
         Closer(s);
         s.state.renderStates[D3DRS_SHADEMODE] = D3DSHADE_FLAT;
         s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_LESS;
     }},
    // Rows starting at an odd row and columns at an odd column, the last
    // row of a tile odd: the eight-lane walker pairs rows, and a pair may
    // hold one row or rows of different spans.
    {"OddViewport", Workload::Walls, true, [](auto& s) { s.state.viewport = {3, 1, 153, 117, 0, 1}; }},
    {"FewPixelTrianglesOddViewportBlendTwoStages", Workload::SmallTriangles, true,
     [](auto& s) {
         Closer(s);
         BlendTwoStages(s);
         s.state.viewport = {1, 3, 157, 115, 0, 1};
     }},
    // The depth and stencil test a lane at a time on packed pixels: each
    // pixel's stencil incremented once.
    {"FewPixelTrianglesStencilIncrement", Workload::SmallTriangles, true,
     [](auto& s) {
         Closer(s);
         s.state.renderStates[D3DRS_STENCILENABLE] = TRUE;
         s.state.renderStates[D3DRS_STENCILPASS] = D3DSTENCILOP_INCR;
     }},
    {"OddViewportStencil", Workload::Walls, true,
     [](auto& s) {
         s.state.viewport = {1, 1, 157, 117, 0, 1};
         s.state.renderStates[D3DRS_STENCILENABLE] = TRUE;
     }},
    // The output stage shared with the pixel programs: table fog, the alpha
    // test (depth after shading), colour masks, any blend and stencil
    // (QuadOutputTest has a case for each).
    {"TableFog", Workload::Walls, true,
     [](auto& s) {
         VertexFog(s);
         s.state.renderStates[D3DRS_FOGTABLEMODE] = D3DFOG_LINEAR;
     }},
    {"AlphaTest", Workload::Walls, true, [](auto& s) { s.state.renderStates[D3DRS_ALPHATESTENABLE] = TRUE; }},
    {"ColorMask", Workload::Walls, true, [](auto& s) { s.state.renderStates[D3DRS_COLORWRITEENABLE] = 0x7; }},
    {"AdditiveBlend", Workload::BlendedWalls, true,
     [](auto& s) { s.state.renderStates[D3DRS_DESTBLEND] = D3DBLEND_ONE; }},
    {"Stencil", Workload::Walls, true, [](auto& s) { s.state.renderStates[D3DRS_STENCILENABLE] = TRUE; }},
    // The cascades with instances of their own, each with the blends and
    // depth states those instances take: only what the stages read is
    // computed (no alpha where nothing reads it).
    {"ArgbTargetNoAlphaWrite", Workload::Walls, true,
     [](auto& s) {
         TargetArgb(s);
         s.state.renderStates[D3DRS_COLORWRITEENABLE] = 0x7;
     }},
    {"BlendTextureAlphaOneStage", Workload::BlendedWalls, true, [](auto& s) { OneStage(s, D3DTOP_SELECTARG1); }},
    {"BlendModulateOneStage", Workload::BlendedWalls, true, [](auto& s) { OneStage(s, D3DTOP_MODULATE); }},
    {"BlendModulateOneStageNoDepthWrite", Workload::BlendedWalls, true,
     [](auto& s) {
         OneStage(s, D3DTOP_MODULATE);
         s.state.renderStates[D3DRS_ZWRITEENABLE] = FALSE;
     }},
    {"BlendSelectTexture", Workload::BlendedWalls, true,
     [](auto& s) {
         OneStage(s, D3DTOP_SELECTARG1);
         TextureWithAlpha(s);
         s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
     }},
    {"BlendSelectDiffuseDepthLess", Workload::BlendedWalls, true,
     [](auto& s) {
         // No argument names the texture: the stage does not read it.
         OneStage(s, D3DTOP_SELECTARG1);
         s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
         s.state.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
         s.state.stageStates[0][D3DTSS_ALPHAARG1] = D3DTA_DIFFUSE;
         s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_LESS;
     }},
    {"BlendDiffuseFirstNoDepthTest", Workload::BlendedWalls, true,
     [](auto& s) {
         // Arguments the other way round: the same product.
         s.state.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
         s.state.stageStates[0][D3DTSS_COLORARG2] = D3DTA_TEXTURE;
         s.state.renderStates[D3DRS_ZENABLE] = D3DZB_FALSE;
     }},
    {"TwoStagesOpaque", Workload::BlendedWalls, true,
     [](auto& s) { s.state.renderStates[D3DRS_ALPHABLENDENABLE] = FALSE; }},
    // The second stage's coordinates scaled: the stages' footprints differ
    // (with the same coordinates the walker works out one for both).
    {"TwoStagesOwnCoordinates", Workload::BlendedWalls, true,
     [](auto& s) {
         D3DMATRIX m{};
         m._11 = 2.5f;
         m._22 = 1.5f;
         m._33 = m._44 = 1;
         s.state.texture[1] = m;
         s.state.stageStates[1][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT2;
     }},
    {"TwoStagesTextureAlpha", Workload::BlendedWalls, true,
     [](auto& s) {
         TextureWithAlpha(s);
         s.state.stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
     }},
    // The two-stage cascades' instances for each depth state, and rows'
    // ends at odd columns and rows.
    {"TwoStagesDepthLess", Workload::BlendedWalls, true,
     [](auto& s) { s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_LESS; }},
    {"TwoStagesNoDepthWrite", Workload::BlendedWalls, true,
     [](auto& s) { s.state.renderStates[D3DRS_ZWRITEENABLE] = FALSE; }},
    {"TwoStagesNoDepthTest", Workload::BlendedWalls, true,
     [](auto& s) { s.state.renderStates[D3DRS_ZENABLE] = D3DZB_FALSE; }},
    {"TwoStagesOddViewport", Workload::BlendedWalls, true, [](auto& s) { s.state.viewport = {3, 1, 153, 117, 0, 1}; }},
    // States the walker leaves to the general code.
    {"Specular", Workload::Walls, false, [](auto& s) { s.state.renderStates[D3DRS_SPECULARENABLE] = TRUE; }},
    {"AddOp", Workload::Walls, false, [](auto& s) { s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_ADD; }},
    {"Complement", Workload::Walls, false,
     [](auto& s) { s.state.stageStates[0][D3DTSS_COLORARG1] = D3DTA_TEXTURE | D3DTA_COMPLEMENT; }},
    {"MirrorAddress", Workload::Walls, false,
     [](auto& s) { s.state.samplerStates[0][D3DSAMP_ADDRESSU] = D3DTADDRESS_MIRROR; }},
    {"Target888", Workload::Walls, false, [](auto& s) { s.state.renderTarget.format = D3DFMT_R8G8B8; }},
    // Pixel programs: the fast sampler reads four lanes at once; depth,
    // blending and the write take the specialised output stage where the
    // states allow.
    {"Shader", Workload::ShaderWalls, false, nullptr, true},
    {"ShaderPointFilter", Workload::ShaderWalls, false,
     [](auto& s) {
         s.state.samplerStates[0][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
         s.state.samplerStates[0][D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
     },
     true},
    {"ShaderTextureAlpha", Workload::ShaderWalls, false, TextureWithAlpha, true},
    {"ShaderPaddedRows", Workload::ShaderWalls, false, PaddedTextureRows, true},
    {"ShaderClampAddress", Workload::ShaderWalls, false,
     [](auto& s) {
         s.state.samplerStates[0][D3DSAMP_ADDRESSU] = D3DTADDRESS_CLAMP;
         s.state.samplerStates[0][D3DSAMP_ADDRESSV] = D3DTADDRESS_CLAMP;
     },
     true},
    {"ShaderLinearMip", Workload::ShaderWalls, false,
     [](auto& s) { s.state.samplerStates[0][D3DSAMP_MIPFILTER] = D3DTEXF_LINEAR; }, true},
    {"ShaderLodBias", Workload::ShaderWalls, false,
     [](auto& s) { s.state.samplerStates[0][D3DSAMP_MIPMAPLODBIAS] = FloatBits(-0.7f); }, true},
    {"ShaderBlend", Workload::ShaderWalls, false, ShaderBlendsItsAlpha, true},
    {"ShaderBlendArgbTarget", Workload::ShaderWalls, false,
     [](auto& s) {
         ShaderBlendsItsAlpha(s);
         TargetArgb(s);
     },
     true},
    {"ShaderDepthNotEqual", Workload::ShaderWalls, false,
     [](auto& s) { s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_NOTEQUAL; }, true},
    {"ShaderDepthLess", Workload::ShaderWalls, false, [](auto& s) { s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_LESS; },
     true},
    {"ShaderNoDepthWrite", Workload::ShaderWalls, false,
     [](auto& s) { s.state.renderStates[D3DRS_ZWRITEENABLE] = FALSE; }, true},
    {"ShaderNoDepthTest", Workload::ShaderWalls, false,
     [](auto& s) { s.state.renderStates[D3DRS_ZENABLE] = D3DZB_FALSE; }, true},
    {"ShaderFog", Workload::ShaderWalls, false, VertexFog, true},
    {"ShaderFogBlend", Workload::ShaderWalls, false,
     [](auto& s) {
         ShaderBlendsItsAlpha(s);
         VertexFog(s);
     },
     true},
    // Table fog, the alpha test, stencil and other blends take the output
    // stage too (QuadOutputTest has a case for each).
    {"ShaderTableFog", Workload::ShaderWalls, false,
     [](auto& s) {
         VertexFog(s);
         s.state.renderStates[D3DRS_FOGTABLEMODE] = D3DFOG_LINEAR;
     },
     true},
    {"ShaderAlphaTest", Workload::ShaderWalls, false,
     [](auto& s) { s.state.renderStates[D3DRS_ALPHATESTENABLE] = TRUE; }, true},
    {"ShaderStencil", Workload::ShaderWalls, false, [](auto& s) { s.state.renderStates[D3DRS_STENCILENABLE] = TRUE; },
     true},
    {"ShaderAdditiveBlend", Workload::ShaderWalls, false,
     [](auto& s) {
         ShaderBlendsItsAlpha(s);
         s.state.renderStates[D3DRS_DESTBLEND] = D3DBLEND_ONE;
     },
     true},
};

// Variants the walker takes with its general instances (stage sources,
// blend and the rest read from the plan); every other one it takes has an
// instance with its cascade fixed.
const char* const kGeneralInstances[] = {"DepthNotEqual", "DepthAlways",         "ArgbTarget",    "TextureFactor",
                                         "AlphaTest",     "VertexFogArgbTarget", "AdditiveBlend", "Stencil",
                                         "OddViewportStencil", "FewPixelTrianglesNoStageAlphaTest",
                                         "FewPixelTrianglesStencilIncrement"};

bool TakesFixedInstance(const Variant& v) {
    if (v.general) return false;
    for (const char* name : kGeneralInstances)
        if (std::strcmp(name, v.name) == 0) return false;
    return v.fast;
}

// 16-bit targets: every case drawn into each of their formats, rows
// as narrow as their pixels. The walker unpacks and packs their channels
// as the general code reads and writes them (blending reads them back, the
// colour mask keeps the target's bits, X bits are written as ones).
struct NarrowCase {
    const char* name;
    Workload workload;
    std::function<void(scenes::Scene&)> tweak;
};

void DepthBuffer32(scenes::Scene& s) {
    s.state.depthStencil.format = D3DFMT_D32;
}

const NarrowCase kNarrowCases[] = {
    {"Opaque", Workload::Walls, nullptr},
    // The depth buffer the engine takes, and the depth states the
    // instances for 16-bit targets read from the plan.
    {"Depth32", Workload::Walls, DepthBuffer32},
    {"DepthLess", Workload::Walls, [](auto& s) { s.state.renderStates[D3DRS_ZFUNC] = D3DCMP_LESS; }},
    {"NoDepthWrite", Workload::Walls, [](auto& s) { s.state.renderStates[D3DRS_ZWRITEENABLE] = FALSE; }},
    {"NoDepthTest", Workload::Walls, [](auto& s) { s.state.renderStates[D3DRS_ZENABLE] = D3DZB_FALSE; }},
    {"Stencil", Workload::Walls, [](auto& s) { s.state.renderStates[D3DRS_STENCILENABLE] = TRUE; }},
    // Source-alpha blending over two stages, the texture's alpha, other blends.
    {"AlphaBlend", Workload::BlendedWalls, DepthBuffer32},
    {"AlphaBlendTextureAlpha", Workload::BlendedWalls, TextureWithAlpha},
    {"AdditiveBlend", Workload::BlendedWalls, [](auto& s) { s.state.renderStates[D3DRS_DESTBLEND] = D3DBLEND_ONE; }},
    {"DestAlphaBlend", Workload::BlendedWalls,
     [](auto& s) {
         s.state.renderStates[D3DRS_SRCBLEND] = D3DBLEND_INVDESTALPHA;
         s.state.renderStates[D3DRS_DESTBLEND] = D3DBLEND_DESTCOLOR;
     }},
    {"AlphaTest", Workload::Walls,
     [](auto& s) {
         TextureWithAlpha(s);
         s.state.stageStates[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
         s.state.renderStates[D3DRS_ALPHATESTENABLE] = TRUE;
         s.state.renderStates[D3DRS_ALPHAREF] = 0x60;
         s.state.renderStates[D3DRS_ALPHAFUNC] = D3DCMP_GREATER;
     }},
    {"VertexFog", Workload::Walls, VertexFog},
    {"TableFogBlend", Workload::BlendedWalls,
     [](auto& s) {
         VertexFog(s);
         s.state.renderStates[D3DRS_FOGTABLEMODE] = D3DFOG_LINEAR;
     }},
    {"ColorMask", Workload::BlendedWalls, [](auto& s) { s.state.renderStates[D3DRS_COLORWRITEENABLE] = 0x5; }},
    {"AlphaMasked", Workload::Walls, [](auto& s) { s.state.renderStates[D3DRS_COLORWRITEENABLE] = 0x7; }},
    {"NoStage", Workload::Walls, [](auto& s) { s.state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_DISABLE; }},
    // Rows' ends at odd columns; small triangles' pixels packed into the
    // lanes (read back for blending).
    {"OddViewport", Workload::BlendedWalls, [](auto& s) { s.state.viewport = {3, 1, 153, 117, 0, 1}; }},
    {"FewPixelTriangles", Workload::SmallTriangles, Closer},
    {"FewPixelTrianglesBlendFog", Workload::SmallTriangles,
     [](auto& s) {
         Closer(s);
         BlendTwoStages(s);
         VertexFog(s);
     }},
    {"FewPixelTrianglesOneStageBlend", Workload::SmallTriangles,
     [](auto& s) {
         Closer(s);
         OneStage(s, D3DTOP_MODULATE);
         s.state.renderStates[D3DRS_ALPHABLENDENABLE] = TRUE;
         s.state.renderStates[D3DRS_SRCBLEND] = D3DBLEND_SRCALPHA;
         s.state.renderStates[D3DRS_DESTBLEND] = D3DBLEND_INVSRCALPHA;
     }},
};

std::vector<Variant> NarrowVariants() {
    static const struct {
        const char* name;
        uint32_t format;
    } kFormats[] = {{"R5G6B5", D3DFMT_R5G6B5},
                     {"X1R5G5B5", D3DFMT_X1R5G5B5},
                     {"A1R5G5B5", D3DFMT_A1R5G5B5},
                     {"A4R4G4B4", D3DFMT_A4R4G4B4}};
    static std::deque<std::string> names;  // the variants' names point into it
    std::vector<Variant> variants;
    for (const auto& f : kFormats) {
        for (const NarrowCase& c : kNarrowCases) {
            names.push_back(std::string(f.name) + c.name);
            auto tweak = [format = f.format, then = c.tweak](scenes::Scene& s) {
                if (then) then(s);
                s.state.renderTarget.format = format;
                s.state.renderTarget.pitch = int64_t(s.Width()) * 2;
            };
            variants.push_back({names.back().c_str(), c.workload, true, tweak, false, true});
        }
    }
    return variants;
}

struct Picture {
    std::vector<uint8_t> color, depth;
    DrawStats stats;
    bool fast = false;
    bool fixed = false;
    bool quadOut = false;
};

Picture Render(const Variant& v, bool fastPaths) {
    scenes::Scene scene(160, 120);
    scene.wallCells = 24;
    std::string error;
    EXPECT_TRUE(scene.Use(v.workload, 1, error)) << error;
    if (v.tweak) v.tweak(scene);
    Rasterizer raster;
    raster.SetThreadCount(1);
    raster.SetFastPaths(fastPaths);
    Picture p;
    EXPECT_TRUE(scene.Render(raster, 1, p.stats));
    p.fast = raster.UsedFastPath();
    p.fixed = raster.UsedFixedSpan();
    p.quadOut = raster.UsedFastQuadOutput();
    p.color = scene.color;
    p.depth = scene.depth;
    return p;
}

class FastPath : public testing::TestWithParam<Variant> {};

void ExpectSamePicture(const Variant& v, const Picture& fast, const Picture& reference) {
    EXPECT_EQ(fast.fast, v.fast);
    EXPECT_EQ(fast.fixed, TakesFixedInstance(v));
    EXPECT_EQ(fast.quadOut, v.quadOut);
    EXPECT_FALSE(reference.fast);
    EXPECT_FALSE(reference.quadOut);
    EXPECT_GT(reference.stats.pixelsWritten, 0u);
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < fast.color.size(); ++i)
        if (fast.color[i] != reference.color[i] && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << "first at byte " << first << " (pixel " << first / 4 % 160 << ", " << first / 4 / 160
                             << ")";
    EXPECT_TRUE(fast.depth == reference.depth);
    EXPECT_EQ(fast.stats.pixelsWritten, reference.stats.pixelsWritten);
    EXPECT_EQ(fast.stats.samplesPassed, reference.stats.samplesPassed);
}

TEST_P(FastPath, SamePictureAsTheGeneralCode) {
    const Variant& v = GetParam();
    ExpectSamePicture(v, Render(v, true), Render(v, false));
}

#if defined(VX_FAST_SAMPLER)
// The SSE2 code where the processor would take AVX2 (the same where it has none).
TEST_P(FastPath, SamePictureWithoutAvx2) {
    const Variant& v = GetParam();
    const bool avx2 = FastAvx2();
    FastAvx2() = false;
    const Picture fast = Render(v, true);
    FastAvx2() = avx2;
    ExpectSamePicture(v, fast, Render(v, false));
}

// The AVX2 code alone where the processor would take AVX-512 too (two
// stages' texture reads then filtered one after the other).
TEST_P(FastPath, SamePictureWithoutAvx512) {
    const Variant& v = GetParam();
    const bool avx512 = FastAvx512();
    FastAvx512() = false;
    const Picture fast = Render(v, true);
    FastAvx512() = avx512;
    ExpectSamePicture(v, fast, Render(v, false));
}
#endif

INSTANTIATE_TEST_SUITE_P(States, FastPath, testing::ValuesIn(kVariants),
                         [](const testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Targets16, FastPath, testing::ValuesIn(NarrowVariants()),
                         [](const testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vxr
