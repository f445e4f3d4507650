// The D3DX9 shader entry points over the preprocessor and the assembler, and
// the buffer object they hand back.
#include "D3DXShader.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ShaderAssembler.h"
#include "ShaderPreprocessor.h"
#include "SurfaceAccess.h"

// Our own identifier (nothing outside this build compares it).
const IID IID_ID3DXBuffer = {0x56580100u, 0xD3D9, 0x0010, {0x56, 0x4F, 0x52, 0x4E, 0x45, 0x58, 0x01, 0x00}};

namespace vxd3dx {
namespace {

class Buffer final : public ID3DXBuffer {
public:
    explicit Buffer(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)) {}
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ID3DXBuffer)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<ID3DXBuffer*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++mCount; }
    ULONG Release() override {
        const ULONG left = --mCount;
        if (left == 0) delete this;
        return left;
    }
    LPVOID GetBufferPointer() override { return mBytes.empty() ? nullptr : mBytes.data(); }
    DWORD GetBufferSize() override { return DWORD(mBytes.size()); }

private:
    std::atomic<ULONG> mCount{1};
    std::vector<uint8_t> mBytes;
};

ID3DXBuffer* MakeBuffer(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return new (std::nothrow) Buffer(std::vector<uint8_t>(bytes, bytes + size));
}

// The error buffer: "<source>(<line>): error: <message>", zero-terminated.
void SetError(LPD3DXBUFFER* errors, const std::string& source, const ShaderDiagnostic& diag) {
    if (!errors) return;
    std::string text = source;
    if (diag.line > 0) text += "(" + std::to_string(diag.line) + ")";
    text += ": error: " + diag.message + "\n";
    *errors = MakeBuffer(text.c_str(), text.size() + 1);
}

HRESULT Assemble(std::string_view text, const D3DXMACRO* defines, const std::string& source, LPD3DXBUFFER* code,
                 LPD3DXBUFFER* errors) {
    ShaderMacroList macros;
    ShaderDiagnostic diag;
    for (const D3DXMACRO* m = defines; m && m->Name; ++m)
        macros.emplace_back(m->Name, m->Definition ? m->Definition : "");
    std::string expanded;
    std::vector<uint32_t> tokens;
    if (!PreprocessShader(text, macros, expanded, diag) || !AssembleShaderText(expanded, tokens, diag)) {
        SetError(errors, source, diag);
        return D3DXERR_INVALIDDATA;
    }
    // Without a place for the code the text is only checked.
    if (!code) return D3D_OK;
    *code = MakeBuffer(tokens.data(), tokens.size() * sizeof(uint32_t));
    return *code ? D3D_OK : E_OUTOFMEMORY;
}

HRESULT NoHlsl(LPD3DXBUFFER* code, LPD3DXBUFFER* errors, LPD3DXCONSTANTTABLE* constants, const char* source) {
    if (code) *code = nullptr;
    if (constants) *constants = nullptr;
    SetError(errors, source, {0, "HLSL shader sources are not supported (no HLSL compiler); assemble the shader"});
    return E_NOTIMPL;
}

}  // namespace
}  // namespace vxd3dx

HRESULT D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE, DWORD,
                           LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs) {
    if (ppShader) *ppShader = nullptr;
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    if (!pSrcData && SrcDataLen != 0) return D3DERR_INVALIDCALL;
    return vxd3dx::Assemble(std::string_view(pSrcData ? pSrcData : "", SrcDataLen), pDefines, "memory", ppShader,
                            ppErrorMsgs);
}

HRESULT D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE, DWORD,
                                    LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs) {
    if (ppShader) *ppShader = nullptr;
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    if (!pSrcFile) return D3DERR_INVALIDCALL;
    std::vector<uint8_t> bytes;
    const HRESULT read = vxd3dx::ReadWholeFile(pSrcFile, bytes);
    if (FAILED(read)) {
        vxd3dx::SetError(ppErrorMsgs, pSrcFile,
                         {0, read == D3DERR_NOTFOUND ? "file not found" : "file is empty or cannot be read"});
        return read;
    }
    return vxd3dx::Assemble(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), pDefines,
                            pSrcFile, ppShader, ppErrorMsgs);
}

HRESULT D3DXCompileShader(LPCSTR, UINT, const D3DXMACRO*, LPD3DXINCLUDE, LPCSTR, LPCSTR, DWORD, LPD3DXBUFFER* ppShader,
                          LPD3DXBUFFER* ppErrorMsgs, LPD3DXCONSTANTTABLE* ppConstantTable) {
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    return vxd3dx::NoHlsl(ppShader, ppErrorMsgs, ppConstantTable, "memory");
}

HRESULT D3DXCompileShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO*, LPD3DXINCLUDE, LPCSTR, LPCSTR, DWORD,
                                   LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                                   LPD3DXCONSTANTTABLE* ppConstantTable) {
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    return vxd3dx::NoHlsl(ppShader, ppErrorMsgs, ppConstantTable, pSrcFile ? pSrcFile : "memory");
}
