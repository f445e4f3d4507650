// Compiles HLSL through D3DXCompileShader the way the engine calls it and
// runs the result on the program interpreters the device uses: a vertex
// program on one vertex, a pixel program on one quad.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "D3DXShader.h"
#include "PixelProgram.h"
#include "RasterState.h"
#include "ShaderAsmSupport.h"
#include "ShaderCode.h"
#include "VertexProgram.h"

namespace hlsltest {

using vxr::Vec4;

inline AsmResult Compile(const std::string& text, const char* profile, const char* entry = "main",
                         const D3DXMACRO* macros = nullptr) {
    std::vector<char> exact(text.begin(), text.end());  // no terminating zero, as from the engine's files
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCompileShader(exact.data(), UINT(exact.size()), macros, nullptr, entry, profile, 0x400,
                                         &code, &errors, nullptr);
    return TakeBuffers(hr, code, errors);
}

// Values of the inputs, by semantic: TEXCOORD0..2 and COLOR0; a uniform
// four-vector in the constant register the program names.
struct Inputs {
    Vec4 texcoord[3];
    Vec4 color;
    Vec4 uniform;
    int uniformRegister = 0;
    const vxr::TextureView* textures[4] = {};  // samplers s0-s3
};

inline Vec4 RunVertex(const std::vector<uint32_t>& tokens, const Inputs& in, std::string& why) {
    vxr::ShaderProgram program;
    if (!vxr::DecodeShader(tokens.data(), tokens.size(), program, &why)) return {};
    vxr::PipelineState state;
    vxr::ResetToDefaults(state);
    std::memset(state.vsConstantsF, 0, sizeof state.vsConstantsF);
    std::memcpy(state.vsConstantsF[in.uniformRegister], &in.uniform, 16);
    vxr::VertexProgramRunner runner;
    runner.Prepare(program, state);
    Vec4 inputs[16] = {};
    for (const vxr::ShaderDeclaration& d : program.declarations) {
        if (d.file != vxr::kFileInput || d.index >= 16) continue;
        if (d.usage == 5 && d.usageIndex < 3) inputs[d.index] = in.texcoord[d.usageIndex];  // texcoord
        if (d.usage == 10) inputs[d.index] = in.color;                                      // color
    }
    vxr::VertexProgramOutput out{};
    runner.Run(inputs, out);
    return out.texture[0];
}

// One register of a quad set to v in all four pixels.
inline void FillQuad(vxr::PixelQuad& q, int slot, Vec4 v) {
    for (int l = 0; l < vxr::kQuadLanes; ++l) {
        q.reg[slot].v[0][l] = v.x;
        q.reg[slot].v[1][l] = v.y;
        q.reg[slot].v[2][l] = v.z;
        q.reg[slot].v[3][l] = v.w;
    }
}

inline Vec4 RunPixel(const std::vector<uint32_t>& tokens, const Inputs& in, std::string& why) {
    vxr::ShaderProgram program;
    if (!vxr::DecodeShader(tokens.data(), tokens.size(), program, &why)) return {};
    vxr::PipelineState state;
    vxr::ResetToDefaults(state);
    std::memset(state.psConstantsF, 0, sizeof state.psConstantsF);
    std::memcpy(state.psConstantsF[in.uniformRegister], &in.uniform, 16);
    for (int k = 0; k < 4; ++k) state.textures[k] = in.textures[k];
    vxr::PixelProgramRunner runner;
    if (runner.Prepare(program, state) != vxr::DrawResult::Ok) {
        why = "the pixel program was not prepared";
        return {};
    }
    vxr::PixelQuad q{};
    for (int t = 0; t < 3; ++t) FillQuad(q, vxr::PixelQuad::kSlotTexture + t, in.texcoord[t]);
    FillQuad(q, vxr::PixelQuad::kSlotColor, in.color);
    runner.Run(q);
    const vxr::QuadReg& r = runner.Color(q);
    return {r.v[0][0], r.v[1][0], r.v[2][0], r.v[3][0]};
}

// The entry point the table tests put a body in: a, b and c from
// TEXCOORD0-2 and the uniform float4 U (c20 in vertex shaders, c8 in pixel
// shaders) for the body to read, the float4 r it sets the result.
inline std::string EntryAround(const std::string& before, const char* body, bool vertex) {
    std::string s = before;
    s += vertex ? "float4 U : register(c20);\n"
                  "float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1, float4 c : TEXCOORD2, out float4 position : "
                  "POSITION) : TEXCOORD0 {\n    position = a;\n"
                : "float4 U : register(c8);\n"
                  "float4 main(float4 a : TEXCOORD0, float4 b : TEXCOORD1, float4 c : TEXCOORD2) : COLOR {\n";
    s += "    float4 r = 0;\n    ";
    s += body;
    s += "\n    return r;\n}\n";
    return s;
}

// Compiles such an entry point for the profile and runs it with the inputs
// a, b, c and U: false with why when it does not compile or run.
inline bool RunEntry(const std::string& source, const char* profile, Vec4 a, Vec4 b, Vec4 c, Vec4 u, Vec4& got,
                     std::string& why) {
    const bool vertex = profile[0] == 'v';
    const AsmResult r = Compile(source, profile);
    if (r.hr != D3D_OK) {
        why = r.errors.empty() ? "the program did not compile" : r.errors;
        return false;
    }
    Inputs in;
    in.texcoord[0] = a;
    in.texcoord[1] = b;
    in.texcoord[2] = c;
    in.uniform = u;
    in.uniformRegister = vertex ? 20 : 8;
    got = vertex ? RunVertex(r.words, in, why) : RunPixel(r.words, in, why);
    return why.empty();
}

}  // namespace hlsltest
