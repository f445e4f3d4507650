// Internal: vertex declarations, shader objects holding their token streams,
// and queries.
#pragma once

#include <cstdint>
#include <vector>

#include "D3D9Object.h"
#include "ShaderCode.h"
#include "VertexSizes.h"

namespace vxd3d9 {

class Device;

// Objects that are not resources but still count on their device.
template <class Interface>
class DeviceChild : public ComObject<Interface> {
public:
    DeviceChild(Device* device, ObjectKind kind, const char* interfaceName);
    ~DeviceChild() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    Device* OwnerDevice() const { return mDevice; }

protected:
    Device* mDevice;
};

class VertexDeclaration final : public DeviceChild<IDirect3DVertexDeclaration9> {
public:
    // elements excludes the end marker.
    VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements);
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* numElements) override;
    const std::vector<D3DVERTEXELEMENT9>& Elements() const { return mElements; }
    // Highest stream number used, or -1 for an empty declaration.
    int LastStream() const;

protected:
    void* FindInterface(REFIID riid) override;

private:
    std::vector<D3DVERTEXELEMENT9> mElements;
};

// Checks an element array up to its end marker; on success fills elements
// (without the marker).
bool ParseDeclaration(const D3DVERTEXELEMENT9* source, std::vector<D3DVERTEXELEMENT9>& elements);

// Walks a shader token stream from its version token to the end token,
// honouring comments and instruction lengths. Returns the number of tokens
// (end token included) or 0 when the stream is malformed or has no end
// within maxTokens.
size_t ShaderTokenCount(const DWORD* tokens, size_t maxTokens);

template <class Interface>
class ShaderImpl : public DeviceChild<Interface> {
public:
    ShaderImpl(Device* device, ObjectKind kind, const char* interfaceName, std::vector<DWORD> tokens,
               vxr::ShaderProgram program);
    HRESULT GetFunction(void* data, UINT* sizeOfData) override;
    const std::vector<DWORD>& Tokens() const { return mTokens; }
    DWORD Version() const { return mTokens.empty() ? 0 : mTokens[0]; }
    // The program decoded (and checked) once at creation.
    const vxr::ShaderProgram& Program() const { return mProgram; }

protected:
    std::vector<DWORD> mTokens;
    vxr::ShaderProgram mProgram;
};

class VertexShader final : public ShaderImpl<IDirect3DVertexShader9> {
public:
    VertexShader(Device* device, std::vector<DWORD> tokens, vxr::ShaderProgram program);

protected:
    void* FindInterface(REFIID riid) override;
};

class PixelShader final : public ShaderImpl<IDirect3DPixelShader9> {
public:
    PixelShader(Device* device, std::vector<DWORD> tokens, vxr::ShaderProgram program);

protected:
    void* FindInterface(REFIID riid) override;
};

class Query final : public DeviceChild<IDirect3DQuery9> {
public:
    Query(Device* device, D3DQUERYTYPE type);
    ~Query() override;
    D3DQUERYTYPE GetType() override { return mType; }
    DWORD GetDataSize() override;
    HRESULT Issue(DWORD issueFlags) override;
    HRESULT GetData(void* data, DWORD size, DWORD getDataFlags) override;

    // Occlusion queries count the samples the rasterizer reports while
    // they are open.
    bool IsOpen() const { return mState == State::Building; }
    void AddSamples(DWORD samples) { mSamples += samples; }

protected:
    void* FindInterface(REFIID riid) override;

private:
    enum class State { Signaled, Building, Issued };
    D3DQUERYTYPE mType;
    State mState = State::Signaled;
    bool mEverIssued = false;
    int mPollsLeft = 0;
    DWORD mSamples = 0;
    DWORD mResultSamples = 0;
    uint64_t mTimestamp = 0;
};

// The result size of a supported query type, or 0.
DWORD QueryDataSize(D3DQUERYTYPE type);

}  // namespace vxd3d9
