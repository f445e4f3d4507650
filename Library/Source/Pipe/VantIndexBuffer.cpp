/*
 * Wraps one default-pool device buffer of 16-bit indices through create, lock, fill, unlock and
 * release. The BUFF_LOCKED and BUFF_RELEASED flags steer it: a second lock, an unlock without a
 * lock and a second release each return without touching the device. Create clears the released
 * flag, so the buffer can be let go and made again as often as the device needs.
 */
#include "VantIndexBuffer.h"

int32_t VantIndexBuffer::Create(IDirect3DDevice9* device, int32_t indexCount) {
    HRESULT hr = D3DERR_INVALIDCALL;
    // The limit keeps the byte size, two per index, within a signed 32-bit number.
    if (device && indexCount > 0 && indexCount <= INT32_MAX / 2)
        hr = device->CreateIndexBuffer(UINT(indexCount) * 2, BufferUsage(Flags()), D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                       &mIB, nullptr);
    if (FAILED(hr) || !mIB) {
        mIB = nullptr;
        ReportError(VX_FAIL, "Error creating DirectX index buffer");
        return VX_FAIL;
    }
    // A buffer made again is a device buffer again.
    ClearFlags(BUFF_RELEASED);
    mCapacity = indexCount;
    return VX_OK;
}

int32_t VantIndexBuffer::ReleaseDevice() {
    if (!mIB || (Flags() & BUFF_RELEASED)) return VX_OK;
    for (; mLockCount >= 1; --mLockCount) mIB->Unlock();
    mLockCount = 0;
    mLocked = nullptr;
    ClearFlags(BUFF_LOCKED);
    mIB->Release();
    mIB = nullptr;
    SetFlags(BUFF_RELEASED);
    return VX_OK;
}

void VantIndexBuffer::Lock(uint32_t lockFlags, int32_t start, int32_t count) {
    if (!mIB || (Flags() & BUFF_LOCKED)) return;
    uint32_t offset = 0, length = 0;
    if (!BufferLockRange("Index buffer", mCapacity, 2, start, count, &offset, &length)) return;
    void* data = nullptr;
    if (FAILED(mIB->Lock(offset, length, &data, lockFlags)) || !data) return;
    mLocked = static_cast<uint16_t*>(data);
    ++mLockCount;
    SetFlags(BUFF_LOCKED);
}

void VantIndexBuffer::Unlock() {
    if (!mIB || !(Flags() & BUFF_LOCKED)) return;
    // A failed unlock keeps pointer, count and flag, so the call can be made again.
    if (FAILED(mIB->Unlock())) return;
    mLocked = nullptr;
    --mLockCount;
    ClearFlags(BUFF_LOCKED);
}

void VantIndexBuffer::Clear() {
    ReleaseDevice();
    mCapacity = mUsed = mRefCount = mLockCount = mUseCounter = 0;
    mGroupKey = 0;
    mLocked = nullptr;
}

int32_t VantIndexBuffer::DecRefCount() {
    if (mRefCount > 0) --mRefCount;
    return mRefCount;
}
