#include "VertexShader.h"

#include "ErrorReporter.h"
#include "GraphicsPipe.h"
#include "PipeState.h"
#include "ShaderDevice.h"

VertexShader::VertexShader() {
    // The property table's last word.
    SetFlags(3);
}

VertexShader::~VertexShader() {
    Release();
}

int32_t VertexShader::SetNames(const char* description, const char* name) {
    if (description) CopyString(mDescription, description, kNameSize - 1);
    if (name) CopyString(mName, name, kNameSize - 1);
    return VX_OK;
}

int32_t VertexShader::Create(const char* description, const char* name, const D3DVERTEXELEMENT9* elements,
                             DWORD* program, uint32_t formatCode, int32_t) {
    SetNames(description, name);
    // Only the pointer is kept, so the element array has to outlive the shader or its Release.
    mElements = elements;
    IDirect3DDevice9* device = GetShaderDevice();
    if (!elements) {
        if (program) {
            // A program reads its vertices through a declaration; without one
            // it cannot be drawn.
            delete[] program;
            ErrorReporter::ReportError(VX_FAIL, "Error creating vertex declaration for shader %s", mName);
            return VX_FAIL;
        }
        mVertexFormat = formatCode;
        return VX_OK;
    }
    if (!device) {
        delete[] program;
        mVertexFormat = formatCode;
        return VX_OK;
    }
    mDeclaration = CurrentPipe ? CurrentPipe->GetVertexDecl(elements) : nullptr;
    if (!mDeclaration) {
        delete[] program;
        ErrorReporter::ReportError(VX_FAIL, "Error creating vertex declaration for shader %s", mName);
        return VX_FAIL;
    }
    if (!program) {
        // Declared layout, fixed-function processing.
        mVertexFormat = formatCode;
        return VX_OK;
    }
    const HRESULT hr = device->CreateVertexShader(program, &mDeviceShader);
    // Direct3D keeps its own copy of the program, so the array can go whether or not the call
    // worked.
    delete[] program;
    if (FAILED(hr) || !mDeviceShader) {
        mDeviceShader = nullptr;
        ErrorReporter::ReportError(VX_FAIL, "Error creating vertex shader %s", mName);
        return VX_FAIL;
    }
    return VX_OK;
}

void VertexShader::Release() {
    if (mDeviceShader) mDeviceShader->Release();
    mDeviceShader = nullptr;
    // Deleting a variant runs its own Release, so nested variants go too.
    for (VertexShader*& variant : mVariants) {
        delete variant;
        variant = nullptr;
    }
    mName[0] = mDescription[0] = '\0';
    mIndex = 0;
    mElements = nullptr;
    mDeclaration = nullptr;
    mVertexFormat = 0;
}

void VertexShader::SetConstantFlags(uint32_t flags, VertexConstantCallback callback) {
    mConstantFlags = flags;
    // Flags combined with USERDEFINED, such as 0x1007, leave the earlier callback in place.
    if (flags == VSC_USERDEFINED) mCallback = callback;
}

VertexShader* VertexShader::GetVariant(int32_t which) const {
    return which == 1 || which == 2 ? mVariants[which - 1] : nullptr;
}
