// The D3DX9 shader functions: the assembler with its preprocessor
// (ShaderAssembler.h, ShaderPreprocessor.h) and the HLSL entry points.
//
// Behaviour worth knowing:
// - The source is a counted text (no terminating zero needed). Macros come
//   from the array (ended by a null Name; a null Definition is empty) and
//   from #define. An include handler is not used: #include is an error.
// - Success: *ppShader holds the token stream (version word first,
//   0x0000FFFF last), *ppErrorMsgs is null. Flags are accepted and ignored.
// - Bad arguments (no source, no ppShader): D3DERR_INVALIDCALL. Any error in
//   the text: D3DXERR_INVALIDDATA and, when asked for, an error buffer with a
//   zero-terminated text "<source>(<line>): error: <message>", where source is
//   "memory" or the file name. A missing file: D3DERR_NOTFOUND with a message.
// - HLSL (HlslCompiler.h): profiles vs_1_1, vs_2_0, ps_1_1 to ps_1_3 and
//   ps_2_0; the entry point by name; "#include" only in the file variant,
//   beside the including file (an include handler is not used). Of the
//   flags, D3DXSHADER_PACKMATRIX_ROWMAJOR and _COLUMNMAJOR choose the packing
//   of the matrices that do not say theirs (before any #pragma pack_matrix;
//   both at once: D3DERR_INVALIDCALL); the others are accepted and ignored.
//   No constant table is made: *ppConstantTable is set to null. Errors:
//   D3DXERR_INVALIDDATA with the message "<source>(<line>,<column>): error:
//   <text>".
#pragma once

#include "D3D9.h"
#include "D3DXImageValues.h"

struct D3DXMACRO {
    LPCSTR Name;
    LPCSTR Definition;
};
typedef D3DXMACRO* LPD3DXMACRO;

#define D3DXSHADER_PACKMATRIX_ROWMAJOR (1u << 3)
#define D3DXSHADER_PACKMATRIX_COLUMNMAJOR (1u << 4)

struct ID3DXBuffer : public IUnknown {
    virtual LPVOID GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;

protected:
    ~ID3DXBuffer() = default;
};
typedef ID3DXBuffer* LPD3DXBUFFER;
extern const IID IID_ID3DXBuffer;

// Never called here: only pointers to these pass through.
struct ID3DXInclude;
typedef ID3DXInclude* LPD3DXINCLUDE;
struct ID3DXConstantTable;
typedef ID3DXConstantTable* LPD3DXCONSTANTTABLE;

HRESULT D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                           DWORD Flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs);
HRESULT D3DXAssembleShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude, DWORD Flags,
                                    LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs);

HRESULT D3DXCompileShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                          LPCSTR pFunctionName, LPCSTR pProfile, DWORD Flags, LPD3DXBUFFER* ppShader,
                          LPD3DXBUFFER* ppErrorMsgs, LPD3DXCONSTANTTABLE* ppConstantTable);
HRESULT D3DXCompileShaderFromFileA(LPCSTR pSrcFile, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                                   LPCSTR pFunctionName, LPCSTR pProfile, DWORD Flags, LPD3DXBUFFER* ppShader,
                                   LPD3DXBUFFER* ppErrorMsgs, LPD3DXCONSTANTTABLE* ppConstantTable);
