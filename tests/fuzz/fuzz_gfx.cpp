// Fuzzes the shader description file parser on the null renderer (no device,
// no assembler: every shader it makes is fixed-function). Whatever the text,
// the parse must end, and every technique it leaves must hold only shaders
// of the renderer's store.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "GraphicsPipe.h"
#include "KeywordFile.h"
#include "Shader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // FILE entries are read through the file search: the harness works in a
    // folder of its own holding two program files, and takes no text that
    // names another folder.
    static GraphicsPipe* pipe = [] {
        char folder[] = "/tmp/fuzz_gfx_XXXXXX";
        if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
        const struct {
            const char* name;
            const char* text;
        } kPrograms[] = {
            {"VS.VSH", "vs_1_1\ndcl_position v0\ndcl_color v1\nm4x4 oPos, v0, c0\nmov oD0, v1\n"},
            {"PS.PSH", "ps_1_1\ntex t0\nmul r0, t0, v0\n"},
        };
        for (const auto& p : kPrograms) {
            FILE* f = std::fopen(p.name, "wb");
            if (!f) std::abort();
            std::fputs(p.text, f);
            std::fclose(f);
        }
        auto* p = new GraphicsPipe;
        p->InitShaders();
        return p;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // A lone "/" or any "\\" could lead a file name out of the folder; "//"
    // starts a comment, which cuts the line before any name is read.
    for (size_t i = 0; i < size; ++i) {
        if (text[i] == '\\') return 0;
        if (text[i] == '/' && !(i + 1 < size && text[i + 1] == '/') && !(i > 0 && text[i - 1] == '/')) return 0;
    }
    KeywordFile file;
    file.mData = text.c_str();
    file.mSize = int32_t(text.size());
    file.mPos = 0;
    pipe->LoadShaderFile(&file);

    ShaderManager* manager = pipe->GetShaderManager();
    for (int32_t i = 0; i < pipe->GetShaderCount(); ++i) {
        Shader* shader = pipe->GetShader(i);
        if (!shader || shader->GetPassCount() < 1) __builtin_trap();
        for (int32_t p = 0; p < shader->GetPassCount() && p < Shader::kMaxPasses; ++p) {
            VertexShader* vs = shader->GetVertexShader(0, p);
            PixelShader* ps = shader->GetPixelShader(p);
            VertexShader* storedVs = nullptr;
            PixelShader* storedPs = nullptr;
            if (vs) manager->FindVertexShaderByName(vs->GetName(), &storedVs);
            if (ps) manager->FindPixelShaderByName(ps->GetName(), &storedPs);
            if (!vs || !ps || !storedVs || !storedPs) __builtin_trap();
            if (ps->GetSamplerCount() < 0 || ps->GetSamplerCount() > PixelShader::kMaxSamplers) __builtin_trap();
        }
    }
    // Start the next input from the built-in set alone.
    pipe->ReleaseShaders();
    pipe->InitShaders();
    return 0;
}
