/*
 * Keeps the bytes of Direct3D 9 vertex and index buffers in system memory and hands them to
 * callers through Lock and Unlock. Both buffer kinds share one template for memory, lock count and
 * version, and add their own description and interface lookup. Every successful Lock or Unlock
 * moves the version on, and the index buffer compares that version to decide whether index ranges
 * it has already worked out still hold. Locks may nest, and each needs its own Unlock before
 * ranges are kept again.
 */
#include <algorithm>
#include <cstring>

#include "D3D9CallLog.h"
#include "D3D9Device.h"

namespace vxd3d9 {

namespace {

// Each size has its own loop: with the size fixed the compiler reads many
// indices a step, where a copy of a variable size took a call per index.
template <class Index>
void ScanIndexRangeOf(const BYTE* indices, UINT count, DWORD& lowest, DWORD& highest) {
    // Starting from the largest value and 0 lets the first index replace both: 7, 3, 9 gives 3 and
    // 9. With a count of 0 nothing replaces them, so lowest comes out above highest (65535 and 0
    // for 16-bit indices).
    Index least = Index(~Index(0)), most = 0;
    for (UINT i = 0; i < count; ++i) {
        Index index;
        // Copying the bytes avoids reading through a cast pointer, which would need the data to be
        // aligned for Index.
        std::memcpy(&index, indices + size_t(i) * sizeof(Index), sizeof(Index));
        least = std::min(least, index);
        most = std::max(most, index);
    }
    lowest = least;
    highest = most;
}

// Kept answers a buffer holds at most; past it they start again.
constexpr size_t kMaxKeptRanges = 4096;

}  // namespace

void ScanIndexRange(const BYTE* indices, UINT indexSize, UINT count, DWORD& lowest, DWORD& highest) {
    // Any size other than 4 is read as 16-bit.
    if (indexSize == 4)
        ScanIndexRangeOf<uint32_t>(indices, count, lowest, highest);
    else
        ScanIndexRangeOf<uint16_t>(indices, count, lowest, highest);
}

template <class Interface>
BufferImpl<Interface>::BufferImpl(Device* device, ObjectKind kind, const char* interfaceName, UINT length, DWORD usage,
                                  D3DPOOL pool)
    : ResourceImpl<Interface>(device, kind, interfaceName), mMemory(length, 0), mUsage(usage), mPool(pool) {
    // The shared methods log under the name of the real interface, so the names are picked once
    // here.
    bool vertex = kind == ObjectKind::VertexBuffer;
    mLockName = vertex ? "IDirect3DVertexBuffer9::Lock" : "IDirect3DIndexBuffer9::Lock";
    mUnlockName = vertex ? "IDirect3DVertexBuffer9::Unlock" : "IDirect3DIndexBuffer9::Unlock";
    if (mPool == D3DPOOL_DEFAULT) this->mDevice->AddDefaultPool(mMemory.size());
    this->StartPublic();
}

template <class Interface>
BufferImpl<Interface>::~BufferImpl() {
    // Gives back the amount the constructor added, so mMemory must keep its size for the buffer's
    // whole life.
    if (mPool == D3DPOOL_DEFAULT) this->mDevice->RemoveDefaultPool(mMemory.size());
}

template <class Interface>
HRESULT BufferImpl<Interface>::Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) {
    // An injected failure returns here, before data is checked or cleared and before the lock
    // count or version changes.
    VX_D3D9_CALL(mLockName, offsetToLock, sizeToLock, data, flags);
    if (!data) return c.Return(D3DERR_INVALIDCALL);
    *data = nullptr;
    size_t length = mMemory.size();
    // Size 0 locks from the offset to the end; nothing may reach past it.
    size_t size = sizeToLock ? sizeToLock : (offsetToLock < length ? length - offsetToLock : 0);
    // With 100 bytes, offset 40 and size 0 lock the last 60; offset 40 and size 61 fail, as 101 is
    // past the end. An offset of 100 fails even with size 0.
    if (offsetToLock >= length || size == 0 || size_t(offsetToLock) + size > length)
        return c.Return(D3DERR_INVALIDCALL);
    // Held-back draws read the buffer when they are drawn.
    if (!(flags & D3DLOCK_READONLY)) this->mDevice->FinishDraws();
    *data = mMemory.data() + offsetToLock;
    ++mLockCount;
    // Read-only locks count as a change too, so they also drop the kept ranges.
    ++mVersion;
    return c.Return(D3D_OK);
}

template <class Interface>
HRESULT BufferImpl<Interface>::Unlock() {
    VX_D3D9_CALL(mUnlockName);
    // An Unlock without a matching Lock fails and leaves the version alone.
    if (mLockCount == 0) return c.Return(D3DERR_INVALIDCALL);
    --mLockCount;
    // The caller may have written at any time since Lock, so the bytes count as new once more.
    ++mVersion;
    return c.Return(D3D_OK);
}

// The template's methods are defined in this source file, so both kinds are instantiated here for
// other files to link against.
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
    // The cast picks the base interface's address before the type is lost in void*.
    if (IsEqualIID(riid, IID_IDirect3DVertexBuffer9)) return static_cast<IDirect3DVertexBuffer9*>(this);
    if (IsEqualIID(riid, IID_IDirect3DResource9)) return static_cast<IDirect3DResource9*>(this);
    return nullptr;
}

IndexBuffer::IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : BufferImpl<IDirect3DIndexBuffer9>(device, ObjectKind::IndexBuffer, "IDirect3DIndexBuffer9", length, usage, pool),
      mFormat(format) {}

// Finds the lowest and highest index among count indices from start, which counts indices, not
// bytes: start 6 with 2-byte indices begins at byte 12. The caller must keep start + count within
// the buffer.
void IndexBuffer::IndexRange(UINT start, UINT count, DWORD& lowest, DWORD& highest) {
    const BYTE* indices = std::as_const(*this).Data() + size_t(start) * IndexSize();
    // While a lock is held the bytes can change without the version moving, so the answer is
    // scanned afresh and not kept.
    if (mLockCount > 0) {
        ScanIndexRange(indices, IndexSize(), count, lowest, highest);
        return;
    }
    if (mRangesVersion != mVersion || mRanges.size() >= kMaxKeptRanges) {
        mRanges.clear();
        mRangesVersion = mVersion;
    }
    // Start fills the upper 32 bits and count the lower, so no two pairs share a key: start 6,
    // count 36 gives 0x0000000600000024.
    const uint64_t key = uint64_t(start) << 32 | count;
    if (const auto kept = mRanges.find(key); kept != mRanges.end()) {
        lowest = kept->second.first;
        highest = kept->second.second;
        return;
    }
    ScanIndexRange(indices, IndexSize(), count, lowest, highest);
    mRanges.emplace(key, std::pair(lowest, highest));
}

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
