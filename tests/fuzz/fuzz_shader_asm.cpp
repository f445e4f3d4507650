// Fuzzes the shader assembler with its preprocessor: the input is the
// program text, handed over by length as the engine does (no terminating
// zero), with a caller macro list like the engine's DEFINE lines.
#include <cstdint>
#include <cstring>

#include "D3DXShader.h"
#include "ShaderTokens.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const D3DXMACRO kMacros[] = {{"ALTPROFILE", "1"},
                                        {"LIGHTS", "3"},
                                        {"BASE", "c[a0.x + 72]"},
                                        {nullptr, nullptr}};
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr =
        D3DXAssembleShader(reinterpret_cast<const char*>(data), UINT(size), kMacros, nullptr, 0, &code, &errors);
    if (SUCCEEDED(hr)) {
        // A stream of whole words: a version word first, the end word last.
        if (!code || errors) __builtin_trap();
        const DWORD bytes = code->GetBufferSize();
        if (bytes < 8 || bytes % 4 != 0) __builtin_trap();
        uint32_t first = 0, last = 0;
        std::memcpy(&first, code->GetBufferPointer(), 4);
        std::memcpy(&last, static_cast<const uint8_t*>(code->GetBufferPointer()) + bytes - 4, 4);
        if ((first >> 16) != 0xFFFEu && (first >> 16) != 0xFFFFu) __builtin_trap();
        if (last != vxshader::kEndToken) __builtin_trap();
        code->Release();
    } else {
        // No code; the message is a terminated text.
        if (code) __builtin_trap();
        if (errors) {
            const DWORD n = errors->GetBufferSize();
            if (n == 0 || static_cast<const char*>(errors->GetBufferPointer())[n - 1] != 0) __builtin_trap();
            errors->Release();
        }
    }
    return 0;
}
