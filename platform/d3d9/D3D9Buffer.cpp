#include "D3D9CallLog.h"
#include "D3D9Device.h"

namespace vxd3d9 {

template <class Interface>
BufferImpl<Interface>::BufferImpl(Device* device, ObjectKind kind, const char* interfaceName, UINT length, DWORD usage,
                                  D3DPOOL pool)
    : ResourceImpl<Interface>(device, kind, interfaceName), mMemory(length, 0), mUsage(usage), mPool(pool) {
    bool vertex = kind == ObjectKind::VertexBuffer;
    mLockName = vertex ? "IDirect3DVertexBuffer9::Lock" : "IDirect3DIndexBuffer9::Lock";
    mUnlockName = vertex ? "IDirect3DVertexBuffer9::Unlock" : "IDirect3DIndexBuffer9::Unlock";
    if (mPool == D3DPOOL_DEFAULT) this->mDevice->AddDefaultPool(mMemory.size());
    this->StartPublic();
}

template <class Interface>
BufferImpl<Interface>::~BufferImpl() {
    if (mPool == D3DPOOL_DEFAULT) this->mDevice->RemoveDefaultPool(mMemory.size());
}

template <class Interface>
HRESULT BufferImpl<Interface>::Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) {
    VX_D3D9_CALL(mLockName, offsetToLock, sizeToLock, data, flags);
    if (!data) return c.Return(D3DERR_INVALIDCALL);
    *data = nullptr;
    size_t length = mMemory.size();
    // Size 0 locks from the offset to the end; nothing may reach past it.
    size_t size = sizeToLock ? sizeToLock : (offsetToLock < length ? length - offsetToLock : 0);
    if (offsetToLock >= length || size == 0 || size_t(offsetToLock) + size > length)
        return c.Return(D3DERR_INVALIDCALL);
    // Held-back draws read the buffer when they are drawn.
    if (!(flags & D3DLOCK_READONLY)) this->mDevice->FinishDraws();
    *data = mMemory.data() + offsetToLock;
    ++mLockCount;
    return c.Return(D3D_OK);
}

template <class Interface>
HRESULT BufferImpl<Interface>::Unlock() {
    VX_D3D9_CALL(mUnlockName);
    if (mLockCount == 0) return c.Return(D3DERR_INVALIDCALL);
    --mLockCount;
    return c.Return(D3D_OK);
}

template class BufferImpl<IDirect3DVertexBuffer9>;
template class BufferImpl<IDirect3DIndexBuffer9>;

VertexBuffer::VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : BufferImpl<IDirect3DVertexBuffer9>(device, ObjectKind::VertexBuffer, "IDirect3DVertexBuffer9", length, usage,
                                         pool),
      mFvf(fvf) {}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    VX_D3D9_CALL("IDirect3DVertexBuffer9::GetDesc", desc);
    if (!desc) return c.Return(D3DERR_INVALIDCALL);
    *desc = D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, mUsage, mPool, Length(), mFvf};
    return c.Return(D3D_OK);
}

void* VertexBuffer::FindInterface(REFIID riid) {
    if (IsEqualIID(riid, IID_IDirect3DVertexBuffer9)) return static_cast<IDirect3DVertexBuffer9*>(this);
    if (IsEqualIID(riid, IID_IDirect3DResource9)) return static_cast<IDirect3DResource9*>(this);
    return nullptr;
}

IndexBuffer::IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : BufferImpl<IDirect3DIndexBuffer9>(device, ObjectKind::IndexBuffer, "IDirect3DIndexBuffer9", length, usage, pool),
      mFormat(format) {}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    VX_D3D9_CALL("IDirect3DIndexBuffer9::GetDesc", desc);
    if (!desc) return c.Return(D3DERR_INVALIDCALL);
    *desc = D3DINDEXBUFFER_DESC{mFormat, D3DRTYPE_INDEXBUFFER, mUsage, mPool, Length()};
    return c.Return(D3D_OK);
}

void* IndexBuffer::FindInterface(REFIID riid) {
    if (IsEqualIID(riid, IID_IDirect3DIndexBuffer9)) return static_cast<IDirect3DIndexBuffer9*>(this);
    if (IsEqualIID(riid, IID_IDirect3DResource9)) return static_cast<IDirect3DResource9*>(this);
    return nullptr;
}

}  // namespace vxd3d9
