/*
 * Makes, maps and frees one Direct3D 9 vertex buffer whose size comes from the vertex count and
 * stride, so those fields, the flags and the FVF must be set before Create. Each successful Lock
 * raises mLockCount and each successful Unlock lowers it, which tells Destroy how many locks to
 * undo before the release.
 */
#include "GraphicsVBuf.h"

#include "BufferFlags.h"

int32_t GraphicsVBuf::Create(IDirect3DDevice9* device) {
    // Multiplied in 64 bits so that the size check sees the true product: 70000 vertices of 65536
    // bytes would wrap in 32 bits.
    const int64_t bytes = int64_t(mNumVertices) * mStride;
    HRESULT hr = D3DERR_INVALIDCALL;
    if (device && mNumVertices > 0 && mStride > 0 && bytes <= int64_t(UINT32_MAX))
        hr = device->CreateVertexBuffer(UINT(bytes), BufferUsage(Flags()), mFVF, D3DPOOL_DEFAULT, &mVB, nullptr);
    if (FAILED(hr) || !mVB) {
        mVB = nullptr;
        ReportError(VX_FAIL, "Error creating vertex buffer");
        return VX_FAIL;
    }
    return VX_OK;
}

void GraphicsVBuf::Destroy() {
    if (mVB)
        for (; mLockCount > 0; --mLockCount) mVB->Unlock();
    mLockCount = 0;
    if (!mVB) return;
    const ULONG remaining = mVB->Release();
    mVB = nullptr;
    // Another holder of the device buffer is an engine bug; it is told, not
    // fatal.
    if (remaining != 0) ReportError(VX_FAIL, "GraphicsVBuf: hrRetVal == D3D_OK");
}

void* GraphicsVBuf::Lock(uint32_t lockFlags, int32_t start, int32_t count) {
    if (!mVB) return nullptr;
    uint32_t offset = 0, length = 0;
    if (!BufferLockRange("Vertex buffer", mNumVertices, mStride, start, count, &offset, &length)) return nullptr;
    void* data = nullptr;
    if (FAILED(mVB->Lock(offset, length, &data, lockFlags)) || !data) return nullptr;
    ++mLockCount;
    return data;
}

void GraphicsVBuf::Unlock() {
    if (mVB && SUCCEEDED(mVB->Unlock())) --mLockCount;
}
