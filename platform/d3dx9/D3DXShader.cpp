// The D3DX9 shader entry points over the preprocessor and the assembler, and
// the buffer object they hand back.
#include "D3DXShader.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "HlslCompiler.h"
#include "ShaderAssembler.h"
#include "ShaderPreprocessor.h"
#include "SurfaceAccess.h"

// Our own identifier (nothing outside this build compares it).
const IID IID_ID3DXBuffer = {0x56580100u, 0xD3D9, 0x0010, {0x56, 0x4F, 0x52, 0x4E, 0x45, 0x58, 0x01, 0x00}};

namespace vxd3dx {
namespace {

// Bytes handed to the caller behind a COM reference count. The count starts at 1, which is the
// creator's own reference, so a single Release frees an object nobody else has taken.
class Buffer final : public ID3DXBuffer {
public:
    explicit Buffer(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)) {}
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // A refused interface also clears the caller's pointer; a granted one carries a new
        // reference that the caller must release.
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
        // The new count is kept in a local because the members are gone after the delete.
        const ULONG left = --mCount;
        if (left == 0) delete this;
        return left;
    }
    // The vector is not resized after construction, so the pointer holds until the last Release.
    LPVOID GetBufferPointer() override { return mBytes.empty() ? nullptr : mBytes.data(); }
    DWORD GetBufferSize() override { return DWORD(mBytes.size()); }

private:
    std::atomic<ULONG> mCount{1};
    std::vector<uint8_t> mBytes;
};

// Copies the data, so the source may go away afterwards. Null means the object could not be
// allocated, which Assemble and Compile report as E_OUTOFMEMORY.
ID3DXBuffer* MakeBuffer(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return new (std::nothrow) Buffer(std::vector<uint8_t>(bytes, bytes + size));
}

// The error buffer: "<source>(<line>): error: <message>", zero-terminated.
void SetError(LPD3DXBUFFER* errors, const std::string& source, const ShaderDiagnostic& diag) {
    if (!errors) return;
    std::string text = source;
    // Without a positive line number the brackets are left out: "memory(3): error: ..." against
    // "memory: error: ...".
    if (diag.line > 0) text += "(" + std::to_string(diag.line) + ")";
    text += ": error: " + diag.message + "\n";
    *errors = MakeBuffer(text.c_str(), text.size() + 1);
}

// Preprocesses the text, then assembles the expanded form into 32-bit tokens. The source argument
// is only the name shown in errors.
HRESULT Assemble(std::string_view text, const D3DXMACRO* defines, const std::string& source, LPD3DXBUFFER* code,
                 LPD3DXBUFFER* errors) {
    ShaderMacroList macros;
    ShaderDiagnostic diag;
    // The array ends at the first entry with a null Name. A null array means no macros, and a null
    // Definition means an empty one.
    for (const D3DXMACRO* m = defines; m && m->Name; ++m)
        macros.emplace_back(m->Name, m->Definition ? m->Definition : "");
    std::string expanded;
    std::vector<uint32_t> tokens;
    // The || stops at the first failure, so diag describes the stage that failed.
    if (!PreprocessShader(text, macros, expanded, diag) || !AssembleShaderText(expanded, tokens, diag)) {
        SetError(errors, source, diag);
        return D3DXERR_INVALIDDATA;
    }
    // Without a place for the code the text is only checked.
    if (!code) return D3D_OK;
    *code = MakeBuffer(tokens.data(), tokens.size() * sizeof(uint32_t));
    return *code ? D3D_OK : E_OUTOFMEMORY;
}

// A source file read whole; a missing or unreadable one says so.
HRESULT ReadSource(const char* name, std::vector<uint8_t>& bytes, LPD3DXBUFFER* errors) {
    // The read error is returned unchanged, so callers can tell a missing file from rejected
    // shader text.
    const HRESULT read = ReadWholeFile(name, bytes);
    if (FAILED(read)) {
        ShaderDiagnostic diag;
        diag.message = read == D3DERR_NOTFOUND ? "file not found" : "file is empty or cannot be read";
        SetError(errors, name, diag);
    }
    return read;
}

// Takes the message as it comes, without the source and line prefix that SetError adds. The buffer
// size counts the terminating zero.
void SetErrorText(LPD3DXBUFFER* errors, const std::string& message) {
    if (!errors) return;
    const std::string text = message + "\n";
    *errors = MakeBuffer(text.c_str(), text.size() + 1);
}

ShaderMacroList MacrosOf(const D3DXMACRO* defines) {
    ShaderMacroList macros;
    for (const D3DXMACRO* m = defines; m && m->Name; ++m)
        macros.emplace_back(m->Name, m->Definition ? m->Definition : "");
    return macros;
}

// The folder part of a name written either way ("a\\b.fx", "a/b.fx").
std::string FolderOf(const std::string& name) {
    // The separator is kept so that a file name can be appended directly: "fx/a.fx" gives "fx/",
    // and "a.fx" gives an empty folder.
    const size_t at = name.find_last_of("/\\");
    return at == std::string::npos ? std::string() : name.substr(0, at + 1);
}

// True only when both order bits are set; either one alone, or neither, is accepted.
bool PackingConflicts(DWORD flags) {
    const DWORD both = D3DXSHADER_PACKMATRIX_ROWMAJOR | D3DXSHADER_PACKMATRIX_COLUMNMAJOR;
    return (flags & both) == both;
}

// Unlike Assemble, this writes through code without testing it, so both compile entry points
// refuse a null ppShader first.
HRESULT Compile(HlslRequest& request, LPD3DXBUFFER* code, LPD3DXBUFFER* errors) {
    HlslResult result;
    if (!CompileHlsl(request, result)) {
        SetErrorText(errors, result.error);
        return D3DXERR_INVALIDDATA;
    }
    *code = MakeBuffer(result.tokens.data(), result.tokens.size() * sizeof(uint32_t));
    return *code ? D3D_OK : E_OUTOFMEMORY;
}

}  // namespace
}  // namespace vxd3dx

HRESULT D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE, DWORD,
                           LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs) {
    // Outputs are cleared before any check, so an early return leaves the caller no stale pointer
    // to release.
    if (ppShader) *ppShader = nullptr;
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    // A null source is allowed with length 0 and becomes empty text. Otherwise SrcDataLen alone
    // bounds the text, and no terminator is needed.
    if (!pSrcData && SrcDataLen != 0) return D3DERR_INVALIDCALL;
    return vxd3dx::Assemble(std::string_view(pSrcData ? pSrcData : "", SrcDataLen), pDefines, "memory", ppShader,
                            ppErrorMsgs);
}

HRESULT D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE, DWORD,
                                    LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs) {
    if (ppShader) *ppShader = nullptr;
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    if (!pSrcFile) return D3DERR_INVALIDCALL;
    // Owns the text that the string_view below points into, so it must live until Assemble
    // returns.
    std::vector<uint8_t> bytes;
    const HRESULT read = vxd3dx::ReadSource(pSrcFile, bytes, ppErrorMsgs);
    if (FAILED(read)) return read;
    return vxd3dx::Assemble(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), pDefines,
                            pSrcFile, ppShader, ppErrorMsgs);
}

HRESULT D3DXCompileShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE,
                          LPCSTR pFunctionName, LPCSTR pProfile, DWORD Flags, LPD3DXBUFFER* ppShader,
                          LPD3DXBUFFER* ppErrorMsgs, LPD3DXCONSTANTTABLE* ppConstantTable) {
    if (ppShader) *ppShader = nullptr;
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    if (ppConstantTable) *ppConstantTable = nullptr;
    // Bad arguments are refused before any work. The error buffer stays null in that case, so the
    // return code is the only report.
    if (!ppShader || (!pSrcData && SrcDataLen != 0) || vxd3dx::PackingConflicts(Flags)) return D3DERR_INVALIDCALL;
    vxd3dx::HlslRequest request;
    // Without the row-major bit this is false, whether or not the column-major bit is given.
    request.rowMajor = (Flags & D3DXSHADER_PACKMATRIX_ROWMAJOR) != 0;
    request.source = std::string_view(pSrcData ? pSrcData : "", SrcDataLen);
    request.sourceName = "memory";
    request.macros = vxd3dx::MacrosOf(pDefines);
    // Null entry and profile names become empty strings and are left for CompileHlsl to judge.
    request.entry = pFunctionName ? pFunctionName : "";
    request.profile = pProfile ? pProfile : "";
    return vxd3dx::Compile(request, ppShader, ppErrorMsgs);
}

HRESULT D3DXCompileShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE, LPCSTR pFunctionName,
                                   LPCSTR pProfile, DWORD Flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs,
                                   LPD3DXCONSTANTTABLE* ppConstantTable) {
    if (ppShader) *ppShader = nullptr;
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    if (ppConstantTable) *ppConstantTable = nullptr;
    if (!ppShader || !pSrcFile || vxd3dx::PackingConflicts(Flags)) return D3DERR_INVALIDCALL;
    std::vector<uint8_t> bytes;
    const HRESULT read = vxd3dx::ReadSource(pSrcFile, bytes, ppErrorMsgs);
    if (FAILED(read)) return read;
    // The include callback captures its own copy of this name, so it does not depend on the
    // caller's pSrcFile pointer.
    const std::string mainFile = pSrcFile;
    vxd3dx::HlslRequest request;
    request.source = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    request.sourceName = mainFile;
    request.rowMajor = (Flags & D3DXSHADER_PACKMATRIX_ROWMAJOR) != 0;
    request.macros = vxd3dx::MacrosOf(pDefines);
    request.entry = pFunctionName ? pFunctionName : "";
    request.profile = pProfile ? pProfile : "";
    // #include "name": beside the file that includes it.
    request.include = [mainFile](const std::string& includer, const std::string& name, std::string& path,
                                 std::string& text, std::string& error) {
        // A name with a leading slash or backslash is used as it stands. Others are joined to the
        // includer's folder, so "b.fxh" included from "fx/lib/a.fxh" is read from "fx/lib/b.fxh".
        // An empty includer stands for the main file.
        const bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
        path = absolute ? name : vxd3dx::FolderOf(includer.empty() ? mainFile : includer) + name;
        std::vector<uint8_t> data;
        const HRESULT hr = vxd3dx::ReadWholeFile(path.c_str(), data);
        if (FAILED(hr)) {
            error = hr == D3DERR_NOTFOUND ? "file not found" : "file is empty or cannot be read";
            return false;
        }
        // File bytes carry no terminator, so the length is passed explicitly.
        text.assign(reinterpret_cast<const char*>(data.data()), data.size());
        return true;
    };
    return vxd3dx::Compile(request, ppShader, ppErrorMsgs);
}
