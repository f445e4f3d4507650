// Fuzzes pixel programs from token stream to pixels: whatever the decoder
// accepts as a pixel program is drawn as a small quad through the software
// rasterizer, with a texture on every sampler (a plain one on even samplers,
// a cube map on odd ones) and eight four-component coordinate sets, so the
// quad interpreter, its texture reads and the output stages all run.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Rasterizer.h"
#include "FuzzWords.h"
#include "ShaderCode.h"

namespace {

struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float tex[8][4];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint32_t> words = LittleEndianWords(data, size);
    vxr::ShaderProgram program;
    if (!vxr::DecodeShader(words.data(), words.size(), program) || !program.pixel) return 0;

    constexpr uint32_t kSize = 6;
    std::vector<uint8_t> color(kSize * kSize * 4), depth(kSize * kSize * 4, 0xFF);
    std::vector<uint8_t> texels(4 * 4 * 4 * 6);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 37);
    vxr::TextureView plain, cube;
    plain.format = cube.format = D3DFMT_A8R8G8B8;
    plain.levelCount = cube.levelCount = 1;
    cube.kind = vxr::TextureKind::Cube;
    plain.levels[0][0] = {texels.data(), 16, 0, 4, 4, 1, D3DFMT_A8R8G8B8};
    for (int f = 0; f < 6; ++f) cube.levels[f][0] = {texels.data() + 64 * f, 16, 0, 4, 4, 1, D3DFMT_A8R8G8B8};

    static vxr::PipelineState state;
    vxr::ResetToDefaults(state);
    state.renderTarget = {color.data(), kSize * 4, 0, kSize, kSize, 1, D3DFMT_A8R8G8B8};
    state.depthStencil = {depth.data(), kSize * 4, 0, kSize, kSize, 1, D3DFMT_D24S8};
    state.viewport = {0, 0, kSize, kSize, 0, 1};
    state.renderStates[D3DRS_ZENABLE] = D3DZB_TRUE;
    state.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
    state.renderStates[D3DRS_FOGENABLE] = TRUE;
    state.pixelShader1xMax = 8.0f;
    for (uint32_t s = 0; s < vxr::kMaxSamplers; ++s) {
        state.textures[s] = (s & 1) ? &cube : &plain;
        state.samplerStates[s][D3DSAMP_MINFILTER] = D3DTEXF_LINEAR;
        state.samplerStates[s][D3DSAMP_MAGFILTER] = D3DTEXF_LINEAR;
    }
    for (uint32_t i = 0; i < 32; ++i)
        for (int c = 0; c < 4; ++c) state.psConstantsF[i][c] = float(int(i) - 16 + c) * 0.25f;
    state.pixelShaderBound = true;
    state.pixelProgram = &program;

    uint32_t fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX8;
    for (int i = 0; i < 8; ++i) fvf |= 2u << (16 + 2 * i);  // four coordinates each
    Vertex v[3] = {};
    const float corners[3][2] = {{-0.5f, -0.5f}, {7.0f, 0.2f}, {0.4f, 6.5f}};
    for (int k = 0; k < 3; ++k) {
        v[k].x = corners[k][0];
        v[k].y = corners[k][1];
        v[k].z = 0.5f;
        v[k].rhw = 1.0f / float(k + 1);
        v[k].diffuse = 0x80FF4020u * uint32_t(k + 1);
        v[k].specular = 0x20406080u;
        for (int t = 0; t < 8; ++t)
            for (int c = 0; c < 4; ++c) v[k].tex[t][c] = float((t + c + k) % 5) * 0.5f - 0.75f;
    }
    state.fvf = fvf;
    state.streams[0] = {reinterpret_cast<const uint8_t*>(v), sizeof v, 0, uint32_t(sizeof(Vertex))};
    static vxr::Rasterizer raster;
    vxr::DrawCall call;
    call.primitiveType = D3DPT_TRIANGLELIST;
    call.primitiveCount = 1;
    raster.Draw(state, call);
    call.primitiveType = D3DPT_POINTLIST;
    state.renderStates[D3DRS_POINTSPRITEENABLE] = TRUE;
    state.renderStates[D3DRS_POINTSIZE] = vxr::FloatBits(3.0f);
    raster.Draw(state, call);
    call.primitiveType = D3DPT_LINELIST;
    raster.Draw(state, call);
    return 0;
}
