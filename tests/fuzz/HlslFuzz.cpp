// Fuzzes the HLSL compiler with its preprocessor: the first byte picks the
// profile, the rest is the source, handed over by length as the engine
// does (no terminating zero), with a caller macro list like the engine's
// DEFINE lines and the entry point "main". A program that compiles must be
// one the device's decoder takes; a failure must come with a message.
#include <cstdint>
#include <cstring>

#include "D3DXShader.h"
#include "ShaderCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const D3DXMACRO kMacros[] = {{"ALTPROFILE", "1"}, {"LIGHTS", "3"}, {"SCALE", "(0.5 * x)"}, {nullptr, nullptr}};
    static const char* const kProfiles[] = {"vs_1_1", "vs_2_0", "ps_1_1", "ps_1_2", "ps_1_3", "ps_2_0"};
    if (size == 0) return 0;
    const char* profile = kProfiles[data[0] % 6];
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    ID3DXConstantTable* table = nullptr;
    const HRESULT hr = D3DXCompileShader(reinterpret_cast<const char*>(data + 1), UINT(size - 1), kMacros, nullptr,
                                         "main", profile, 0x400, &code, &errors, &table);
    if (table) __builtin_trap();
    if (SUCCEEDED(hr)) {
        if (!code || errors) __builtin_trap();
        const DWORD bytes = code->GetBufferSize();
        if (bytes < 8 || bytes % 4 != 0) __builtin_trap();
        vxr::ShaderProgram program;
        if (!vxr::DecodeShader(static_cast<const uint32_t*>(code->GetBufferPointer()), bytes / 4, program)) __builtin_trap();
        code->Release();
    } else {
        if (code || !errors) __builtin_trap();
        const DWORD n = errors->GetBufferSize();
        if (n < 2 || static_cast<const char*>(errors->GetBufferPointer())[n - 1] != 0) __builtin_trap();
        errors->Release();
    }
    return 0;
}
