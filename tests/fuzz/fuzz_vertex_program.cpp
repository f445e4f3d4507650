// Fuzzes vertex programs from token stream to pixels: whatever the decoder
// accepts as a vertex program runs on the vertices of small draws through the
// software rasterizer (triangles, lines, points), with every input register
// fed by a declaration element, constants everywhere (integer loop counts up
// to the 255 a loop may run) and a run on one vertex of far-out values. Every
// run must end: loops and the executed-instruction count are bounded.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "FuzzWords.h"
#include "Rasterizer.h"
#include "ShaderCode.h"
#include "VertexProgram.h"

namespace {

constexpr uint32_t kTexSets = 8;

struct Vertex {
    float position[4];
    float weights[4];
    float normal[3];
    uint32_t diffuse, specular;
    float size;
    float tex[kTexSets][4];
};

// One element per input register a program may name by usage.
std::vector<D3DVERTEXELEMENT9> Declaration() {
    auto at = [](size_t offset) { return WORD(offset); };
    std::vector<D3DVERTEXELEMENT9> d = {
        {0, at(offsetof(Vertex, position)), D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
        {0, at(offsetof(Vertex, weights)), D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_BLENDWEIGHT, 0},
        {0, at(offsetof(Vertex, normal)), D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
        {0, at(offsetof(Vertex, diffuse)), D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
        {0, at(offsetof(Vertex, specular)), D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1},
        {0, at(offsetof(Vertex, size)), D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_PSIZE, 0},
    };
    for (BYTE t = 0; t < kTexSets; ++t)
        d.push_back({0, at(offsetof(Vertex, tex) + 16 * t), D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, t});
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint32_t> words = LittleEndianWords(data, size);
    vxr::ShaderProgram program;
    if (!vxr::DecodeShader(words.data(), words.size(), program) || program.pixel) return 0;

    static vxr::PipelineState state;
    vxr::ResetToDefaults(state);
    constexpr uint32_t kSize = 8;
    std::vector<uint8_t> color(kSize * kSize * 4), depth(kSize * kSize * 4, 0xFF);
    state.renderTarget = {color.data(), kSize * 4, 0, kSize, kSize, 1, D3DFMT_A8R8G8B8};
    state.depthStencil = {depth.data(), kSize * 4, 0, kSize, kSize, 1, D3DFMT_D24S8};
    state.viewport = {0, 0, kSize, kSize, 0, 1};
    state.renderStates[D3DRS_ZENABLE] = D3DZB_TRUE;
    state.renderStates[D3DRS_CULLMODE] = D3DCULL_NONE;
    state.renderStates[D3DRS_FOGENABLE] = TRUE;
    state.renderStates[D3DRS_FOGCOLOR] = 0x00FF8040;
    state.renderStates[D3DRS_CLIPPLANEENABLE] = 0x3;
    state.clipPlanes[0][0] = 1.0f;
    state.clipPlanes[0][3] = 0.5f;
    state.clipPlanes[1][1] = -1.0f;
    state.clipPlanes[1][3] = 2.0f;
    // The colours the program writes reach the target; texture coordinates
    // are divided as projected ones.
    state.stageStates[0][D3DTSS_COLOROP] = D3DTOP_SELECTARG1;
    state.stageStates[0][D3DTSS_COLORARG1] = D3DTA_DIFFUSE;
    state.stageStates[0][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_PROJECTED;
    // Constants: the first four an identity, so positions land on screen;
    // the rest a spread of values; loops as long as they may be.
    for (uint32_t i = 0; i < 256; ++i)
        for (int c = 0; c < 4; ++c)
            state.vsConstantsF[i][c] = i < 4 ? (uint32_t(c) == i ? 1.0f : 0.0f) : float(int(i % 17) - 8 + c) * 0.375f;
    for (uint32_t i = 0; i < 16; ++i) {
        state.vsConstantsI[i][0] = int32_t(i * 17);  // up to 255 iterations
        state.vsConstantsI[i][1] = int32_t(i) - 4;
        state.vsConstantsI[i][2] = int32_t(i % 3) + 1;
        state.vsConstantsI[i][3] = 0;
        state.vsConstantsB[i] = int32_t(i & 1);
    }
    state.vertexShaderBound = true;
    state.vertexProgram = &program;

    const std::vector<D3DVERTEXELEMENT9> declaration = Declaration();
    std::memcpy(state.declaration, declaration.data(), declaration.size() * sizeof(D3DVERTEXELEMENT9));
    state.declCount = uint32_t(declaration.size());

    Vertex v[4] = {};
    const float corners[4][2] = {{-0.9f, -0.8f}, {0.95f, -0.2f}, {-0.1f, 0.9f}, {0.7f, 0.8f}};
    for (int k = 0; k < 4; ++k) {
        v[k].position[0] = corners[k][0];
        v[k].position[1] = corners[k][1];
        v[k].position[2] = 0.25f * float(k);
        v[k].position[3] = 1.0f;
        for (int c = 0; c < 4; ++c) v[k].weights[c] = 0.25f * float(c + k);
        v[k].normal[0] = 0.0f;
        v[k].normal[1] = float(k) - 1.5f;
        v[k].normal[2] = 1.0f;
        v[k].diffuse = 0x80FF4020u * uint32_t(k + 1);
        v[k].specular = 0x20406080u;
        v[k].size = 2.0f + float(k);
        for (uint32_t t = 0; t < kTexSets; ++t)
            for (int c = 0; c < 4; ++c) v[k].tex[t][c] = float((t + uint32_t(c + k)) % 5) * 0.5f - 0.75f;
    }
    state.streams[0] = {reinterpret_cast<const uint8_t*>(v), sizeof v, 0, uint32_t(sizeof(Vertex))};

    static vxr::Rasterizer raster;
    vxr::DrawCall call;
    call.primitiveType = D3DPT_TRIANGLESTRIP;
    call.primitiveCount = 2;
    raster.Draw(state, call);
    call.primitiveType = D3DPT_LINELIST;
    raster.Draw(state, call);
    call.primitiveType = D3DPT_POINTLIST;
    call.primitiveCount = 4;
    state.renderStates[D3DRS_POINTSCALEENABLE] = TRUE;
    raster.Draw(state, call);

    // One vertex of values at the edges of float: infinities, NaN, the
    // largest and smallest, signed zeros.
    const float inf = std::numeric_limits<float>::infinity();
    const float edges[] = {inf, -inf, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max(),
                           -std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(), -0.0f, 1e-30f};
    vxr::Vec4 inputs[vxr::VertexProgramRunner::kInputs];
    for (uint32_t i = 0; i < vxr::VertexProgramRunner::kInputs; ++i)
        inputs[i] = {edges[i % 8], edges[(i + 3) % 8], edges[(i + 5) % 8], edges[(i + 6) % 8]};
    static vxr::VertexProgramRunner runner;
    runner.Prepare(program, state);
    vxr::VertexProgramOutput out{};
    runner.Run(inputs, out);
    return 0;
}
