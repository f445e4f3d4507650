#include <chrono>
#include <cstring>

#include "D3D9CallLog.h"
#include "D3D9Device.h"

namespace vxd3d9 {

// ---- DeviceChild ------------------------------------------------------------------

template <class Interface>
DeviceChild<Interface>::DeviceChild(Device* device, ObjectKind kind, const char* interfaceName)
    : ComObject<Interface>(kind, interfaceName), mDevice(device) {
    mDevice->Hold();
    this->SetParent(mDevice);
    this->StartPublic();
}

template <class Interface>
DeviceChild<Interface>::~DeviceChild() {
    mDevice->Unhold();
}

template <class Interface>
HRESULT DeviceChild<Interface>::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    mDevice->AddRef();
    *device = mDevice;
    return D3D_OK;
}

template class DeviceChild<IDirect3DVertexDeclaration9>;
template class DeviceChild<IDirect3DVertexShader9>;
template class DeviceChild<IDirect3DPixelShader9>;
template class DeviceChild<IDirect3DQuery9>;

// ---- Vertex declarations ------------------------------------------------------------

bool ParseDeclaration(const D3DVERTEXELEMENT9* source, std::vector<D3DVERTEXELEMENT9>& elements) {
    elements.clear();
    if (!source) return false;
    for (UINT i = 0; i < MAXD3DDECLLENGTH; ++i) {
        const D3DVERTEXELEMENT9& e = source[i];
        if (e.Stream == 0xFF && e.Type == D3DDECLTYPE_UNUSED) return true;
        if (e.Stream >= 16 || DeclTypeSize(e.Type) == 0 || e.Method > D3DDECLMETHOD_LOOKUPPRESAMPLED ||
            e.Usage > D3DDECLUSAGE_SAMPLE || e.Offset % 4 != 0)
            return false;
        for (const D3DVERTEXELEMENT9& other : elements)
            if (other.Usage == e.Usage && other.UsageIndex == e.UsageIndex) return false;
        elements.push_back(e);
    }
    return false;  // no end marker within the longest declaration
}

VertexDeclaration::VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements)
    : DeviceChild<IDirect3DVertexDeclaration9>(device, ObjectKind::VertexDeclaration, "IDirect3DVertexDeclaration9"),
      mElements(std::move(elements)) {}

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* numElements) {
    VX_D3D9_CALL("IDirect3DVertexDeclaration9::GetDeclaration", elements, numElements);
    if (!numElements) return c.Return(D3DERR_INVALIDCALL);
    *numElements = UINT(mElements.size() + 1);
    if (elements) {
        for (size_t i = 0; i < mElements.size(); ++i) elements[i] = mElements[i];
        elements[mElements.size()] = D3DVERTEXELEMENT9 D3DDECL_END();
    }
    return c.Return(D3D_OK);
}

int VertexDeclaration::LastStream() const {
    int last = -1;
    for (const D3DVERTEXELEMENT9& e : mElements)
        if (int(e.Stream) > last) last = e.Stream;
    return last;
}

void* VertexDeclaration::FindInterface(REFIID riid) {
    return IsEqualIID(riid, IID_IDirect3DVertexDeclaration9) ? static_cast<IDirect3DVertexDeclaration9*>(this)
                                                             : nullptr;
}

// ---- Shaders ---------------------------------------------------------------------------

size_t ShaderTokenCount(const DWORD* tokens, size_t maxTokens) {
    if (!tokens || maxTokens < 2) return 0;
    DWORD kind = tokens[0] >> 16;
    if (kind != 0xFFFE && kind != 0xFFFF) return 0;
    DWORD major = (tokens[0] >> 8) & 0xFF;
    size_t i = 1;
    while (i < maxTokens) {
        DWORD t = tokens[i];
        if (t == 0x0000FFFF) return i + 1;
        DWORD opcode = t & 0xFFFF;
        if (opcode == 0xFFFE) {  // comment: its length follows in bits 16..30
            i += 1 + ((t >> 16) & 0x7FFF);
        } else if (t & 0x80000000u) {
            return 0;  // a parameter where an instruction belongs
        } else if (major >= 2) {
            i += 1 + ((t >> 24) & 0x0F);
        } else if (opcode == 0x51) {  // def: destination and four raw floats
            i += 6;
        } else {
            ++i;
            while (i < maxTokens && (tokens[i] & 0x80000000u)) ++i;
        }
    }
    return 0;
}

template <class Interface>
ShaderImpl<Interface>::ShaderImpl(Device* device, ObjectKind kind, const char* interfaceName, std::vector<DWORD> tokens,
                                  vxr::ShaderProgram program)
    : DeviceChild<Interface>(device, kind, interfaceName), mTokens(std::move(tokens)), mProgram(std::move(program)) {}

template <class Interface>
HRESULT ShaderImpl<Interface>::GetFunction(void* data, UINT* sizeOfData) {
    if (!sizeOfData) return D3DERR_INVALIDCALL;
    UINT bytes = UINT(mTokens.size() * sizeof(DWORD));
    if (data) {
        if (*sizeOfData < bytes) return D3DERR_INVALIDCALL;
        std::memcpy(data, mTokens.data(), bytes);
    }
    *sizeOfData = bytes;
    return D3D_OK;
}

template class ShaderImpl<IDirect3DVertexShader9>;
template class ShaderImpl<IDirect3DPixelShader9>;

VertexShader::VertexShader(Device* device, std::vector<DWORD> tokens, vxr::ShaderProgram program)
    : ShaderImpl<IDirect3DVertexShader9>(device, ObjectKind::VertexShader, "IDirect3DVertexShader9", std::move(tokens),
                                         std::move(program)) {}

void* VertexShader::FindInterface(REFIID riid) {
    return IsEqualIID(riid, IID_IDirect3DVertexShader9) ? static_cast<IDirect3DVertexShader9*>(this) : nullptr;
}

PixelShader::PixelShader(Device* device, std::vector<DWORD> tokens, vxr::ShaderProgram program)
    : ShaderImpl<IDirect3DPixelShader9>(device, ObjectKind::PixelShader, "IDirect3DPixelShader9", std::move(tokens),
                                        std::move(program)) {}

void* PixelShader::FindInterface(REFIID riid) {
    return IsEqualIID(riid, IID_IDirect3DPixelShader9) ? static_cast<IDirect3DPixelShader9*>(this) : nullptr;
}

// ---- Queries ------------------------------------------------------------------------------

namespace {

int& NotReadyPolls() {
    static int polls = 0;
    return polls;
}

uint64_t ClockTicks() {
    using namespace std::chrono;
    return uint64_t(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

constexpr uint64_t kClockFrequency = 1000000000;  // nanoseconds

}  // namespace

void SetQueryNotReadyPolls(int polls) {
    NotReadyPolls() = polls < 0 ? 0 : polls;
}

DWORD QueryDataSize(D3DQUERYTYPE type) {
    switch (type) {
        case D3DQUERYTYPE_EVENT:
        case D3DQUERYTYPE_OCCLUSION:
        case D3DQUERYTYPE_TIMESTAMPDISJOINT: return 4;
        case D3DQUERYTYPE_TIMESTAMP:
        case D3DQUERYTYPE_TIMESTAMPFREQ: return 8;
        default: return 0;
    }
}

Query::Query(Device* device, D3DQUERYTYPE type)
    : DeviceChild<IDirect3DQuery9>(device, ObjectKind::Query, "IDirect3DQuery9"), mType(type) {}

Query::~Query() {
    if (mState == State::Building) mDevice->UnregisterQuery(this);
}

void* Query::FindInterface(REFIID riid) {
    return IsEqualIID(riid, IID_IDirect3DQuery9) ? static_cast<IDirect3DQuery9*>(this) : nullptr;
}

DWORD Query::GetDataSize() {
    return QueryDataSize(mType);
}

HRESULT Query::Issue(DWORD issueFlags) {
    VX_D3D9_CALL("IDirect3DQuery9::Issue", issueFlags);
    if (issueFlags != D3DISSUE_BEGIN && issueFlags != D3DISSUE_END) return c.Return(D3DERR_INVALIDCALL);
    // Occlusion counts belong to the draws issued between BEGIN and END.
    mDevice->FinishDraws();
    if (issueFlags == D3DISSUE_BEGIN) {
        // Only occlusion queries bracket work; the others only mark a point,
        // and a BEGIN for them changes nothing.
        if (mType == D3DQUERYTYPE_OCCLUSION) {
            if (mState != State::Building) mDevice->RegisterQuery(this);
            mState = State::Building;
            mSamples = 0;
        }
        return c.Return(D3D_OK);
    }
    if (mType == D3DQUERYTYPE_OCCLUSION) {
        if (mState == State::Building) mDevice->UnregisterQuery(this);
        mResultSamples = mState == State::Building ? mSamples : 0;
    }
    mTimestamp = ClockTicks();
    mState = State::Issued;
    mEverIssued = true;
    mPollsLeft = NotReadyPolls();
    return c.Return(D3D_OK);
}

HRESULT Query::GetData(void* data, DWORD size, DWORD getDataFlags) {
    VX_D3D9_CALL("IDirect3DQuery9::GetData", data, size, getDataFlags);
    if (mDevice->IsLost()) return c.Return(D3DERR_DEVICELOST);
    if (mState == State::Building || (size && !data)) return c.Return(D3DERR_INVALIDCALL);
    mDevice->FinishDraws();
    if (mState == State::Issued) {
        if (mPollsLeft > 0) {
            --mPollsLeft;
            return c.Return(S_FALSE);
        }
        mState = State::Signaled;
    }
    BYTE result[8] = {};
    switch (mType) {
        case D3DQUERYTYPE_EVENT: {
            BOOL done = TRUE;
            std::memcpy(result, &done, 4);
            break;
        }
        case D3DQUERYTYPE_OCCLUSION: std::memcpy(result, &mResultSamples, 4); break;
        case D3DQUERYTYPE_TIMESTAMPDISJOINT: {
            BOOL disjoint = FALSE;
            std::memcpy(result, &disjoint, 4);
            break;
        }
        case D3DQUERYTYPE_TIMESTAMP: {
            uint64_t t = mEverIssued ? mTimestamp : 0;
            std::memcpy(result, &t, 8);
            break;
        }
        case D3DQUERYTYPE_TIMESTAMPFREQ: std::memcpy(result, &kClockFrequency, 8); break;
        default: break;
    }
    DWORD n = GetDataSize();
    if (data) std::memcpy(data, result, size < n ? size : n);
    return c.Return(S_OK);
}

}  // namespace vxd3d9
