// Parsing shader description text with the current renderer and finding
// what it made.
#pragma once

#include <string>

#include "GraphicsPipe.h"
#include "KeywordFile.h"
#include "PipeState.h"
#include "ShaderManager.h"

namespace shadertest {

// Parses text (a last line feed is added) with the current renderer.
inline int32_t Parse(std::string text) {
    text += "\n";
    KeywordFile file;
    file.mData = text.c_str();
    file.mSize = int32_t(text.size());
    file.mPos = 0;
    return CurrentPipe->LoadShaderFile(&file);
}
inline ShaderManager* Manager() {
    return CurrentPipe->GetShaderManager();
}
inline VertexShader* VS(const char* name) {
    VertexShader* s = nullptr;
    Manager()->FindVertexShaderByName(name, &s);
    return s;
}
inline PixelShader* PS(const char* name) {
    PixelShader* s = nullptr;
    Manager()->FindPixelShaderByName(name, &s);
    return s;
}

}  // namespace shadertest
