// Calls the assembler the way the engine does: a counted text in a buffer of
// exactly its length (no terminating zero, so a read past the end is caught
// by the address sanitiser), the code and the error text copied out.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "D3DXShader.h"

struct AsmResult {
    HRESULT hr = E_FAIL;
    std::vector<uint32_t> words;
    std::string errors;  // empty when no error buffer came back
};

inline AsmResult TakeBuffers(HRESULT hr, ID3DXBuffer* code, ID3DXBuffer* errors) {
    AsmResult r;
    r.hr = hr;
    if (code) {
        const DWORD size = code->GetBufferSize();
        r.words.resize(size / 4);
        if (size) std::memcpy(r.words.data(), code->GetBufferPointer(), r.words.size() * 4);
        code->Release();
    }
    if (errors) {
        const char* text = static_cast<const char*>(errors->GetBufferPointer());
        r.errors.assign(text, strnlen(text, errors->GetBufferSize()));
        errors->Release();
    }
    return r;
}

inline AsmResult AssembleText(const std::string& text, const D3DXMACRO* macros = nullptr) {
    std::unique_ptr<char[]> exact(new char[text.size() ? text.size() : 1]);
    std::memcpy(exact.get(), text.data(), text.size());
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXAssembleShader(exact.get(), UINT(text.size()), macros, nullptr, 0, &code, &errors);
    return TakeBuffers(hr, code, errors);
}
