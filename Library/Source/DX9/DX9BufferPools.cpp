// Buffer pools of the Direct3D 9 renderer: static buffers filled once and
// shared by many strips, and ring-filled dynamic buffers that append while
// the data fits and discard to start again at 0 when it does not.
#include <vector>

#include "DX9Pipe.h"
#include "VantIndexBuffer.h"
#include "VantVertexBuffer.h"

namespace {

bool BadRequest(int32_t count) {
    if (count >= 0) return false;
    ErrorReporter::ReportError(VX_FAIL, "Invalid buffer request of %d elements", count);
    return true;
}

// Ring space in a dynamic buffer that exists: count elements after the used
// ones with no-overwrite, or the whole buffer discarded when they do not fit.
template <class Buffer, class LockFn>
void LockRingSpace(Buffer* buffer, int32_t count, LockFn lock) {
    if (buffer->Num() - buffer->Used() < count) {
        lock(D3DLOCK_DISCARD, 0, 0);
        buffer->SetUsed(0);
    } else {
        lock(D3DLOCK_NOOVERWRITE, buffer->Used(), count);
    }
}

template <class Buffer>
void HandOut(Buffer* buffer, int32_t count, Buffer** out, int32_t* start) {
    if (out) *out = buffer;
    if (start) *start = buffer->Used();
    buffer->SetUsed(buffer->Used() + count);
}

}  // namespace

// Grouped and per-strip buffers stay in the dynamic vertex pool's list; ring
// requests for that pool work on their own list.
int32_t DX9Pipe::GetDynamicVertexBuffer(tsList<VantVertexBuffer>* pool, int32_t defaultSize, int32_t vertexCount,
                                        StreamKind streams, VantVertexBuffer** out, int32_t* startVertex,
                                        uint32_t flag) {
    if (BadRequest(vertexCount)) return VX_FAIL;
    if (!pool) pool = DynamicVertexPool();
    tsList<VantVertexBuffer>* ring = pool == DynamicVertexPool() ? &mRingVertexBuffers : pool;

    VantVertexBuffer* buffer = nullptr;
    int32_t size = vertexCount;
    if (!flag) {
        size = defaultSize;
        for (buffer = ring->First(); buffer && buffer->GetStreamMask() != streams; buffer = ring->Next()) {}
        if (vertexCount > defaultSize) size = vertexCount;
        if (buffer && (vertexCount > defaultSize || buffer->Num() < vertexCount)) {
            // Out of the pool first; a buffer that someone still holds is
            // theirs to destroy, not the request's.
            ring->Remove(buffer, false);
            if (buffer->RefCount() == 0) DestroyVertexBuffer(buffer, streams);
            buffer = nullptr;
        }
    }

    if (!buffer) {
        const uint32_t creation = BUFF_DYNAMIC | BUFF_WRITEONLY | BUFF_POOLED | (flag ? uint32_t(BUFF_DISCARD) : 0u);
        if (CreateVertexBuffer(&buffer, size, streams, creation) != VX_OK) {
            ReportError(VX_FAIL, "Error creating new dynamic vertex buffer");
            return VX_FAIL;
        }
        (flag ? pool : ring)->Add(buffer, false);
        buffer->Lock(D3DLOCK_DISCARD, 0, 0, streams);
        buffer->SetUsed(0);
    } else {
        LockRingSpace(buffer, vertexCount, [&](uint32_t lockFlags, int32_t start, int32_t count) {
            buffer->Lock(lockFlags, start, count, streams);
        });
    }

    if (!TestFlags(buffer->Flags(), BUFF_LOCKED)) return VX_FAIL;
    mLastResult = mDevice ? mDevice->TestCooperativeLevel() : D3DERR_INVALIDCALL;
    if (mLastResult != D3D_OK) {
        // The caller is given nothing, so nothing is left locked for it.
        buffer->Unlock(0);
        return VX_FAIL;
    }
    HandOut(buffer, vertexCount, out, startVertex);
    return VX_OK;
}

int32_t DX9Pipe::GetDynamicIndexBuffer(tsList<VantIndexBuffer>* pool, int32_t defaultSize, int32_t indexCount,
                                       VantIndexBuffer** out, int32_t* startIndex, uint32_t) {
    if (BadRequest(indexCount)) return VX_FAIL;
    if (!pool) pool = DynamicIndexPool();
    VantIndexBuffer* buffer = pool->First();
    int32_t size = defaultSize;
    if (indexCount > defaultSize) size = indexCount;
    // A buffer too small for the request is replaced as an oversize one is.
    if (buffer && (indexCount > defaultSize || buffer->Num() < indexCount)) {
        pool->Remove(buffer, false);
        if (buffer->RefCount() == 0) DestroyIndexBuffer(buffer);
        buffer = nullptr;
    }
    if (!buffer) {
        if (CreateIndexBuffer(&buffer, size, BUFF_DYNAMIC | BUFF_WRITEONLY | BUFF_POOLED) != VX_OK) {
            ReportError(VX_FAIL, "Error creating new dynamic index buffer");
            return VX_FAIL;
        }
        pool->Add(buffer, false);
        buffer->Lock(D3DLOCK_DISCARD, 0, 0);
        buffer->SetUsed(0);
    } else {
        LockRingSpace(buffer, indexCount,
                      [&](uint32_t lockFlags, int32_t start, int32_t count) { buffer->Lock(lockFlags, start, count); });
    }
    HandOut(buffer, indexCount, out, startIndex);
    return VX_OK;
}

// A buffer whose device side its last holder let go stays listed until the
// pools are swept; it is never handed out again.
int32_t DX9Pipe::GetPooledVertexBuffer(tsList<VantVertexBuffer>* pool, int32_t requestedSize, int32_t vertexCount,
                                       StreamKind streams, VantVertexBuffer** out, int32_t* start, intptr_t groupKey,
                                       uint32_t groupFlag) {
    if (BadRequest(vertexCount)) return VX_FAIL;
    if (!pool) pool = StaticVertexPool();
    const int32_t poolSize = groupFlag ? DynamicVertexPoolSize() : StaticVertexPoolSize();
    int32_t size = requestedSize > poolSize ? requestedSize : poolSize;
    if (size < vertexCount) size = vertexCount;

    VantVertexBuffer* buffer = nullptr;
    if (requestedSize > 0)
        for (VantVertexBuffer* b = pool->First(); b; b = pool->Next())
            if (b->GetStreamMask() == streams && (!groupFlag || b->GetGroupKey() == groupKey) &&
                b->Num() - b->Used() >= vertexCount && TestFlags(b->Flags(), BUFF_LOCKED) &&
                !TestFlags(b->Flags(), BUFF_RELEASED)) {
                buffer = b;
                break;
            }
    if (!buffer) {
        const uint32_t creation = BUFF_WRITEONLY | BUFF_POOLED | (groupFlag ? uint32_t(BUFF_DYNAMIC) : 0u);
        if (CreateVertexBuffer(&buffer, size, streams, creation) != VX_OK) {
            ReportError(VX_FAIL, "Error creating new static vertex buffer");
            return VX_FAIL;
        }
        buffer->SetGroupKey(groupKey);
        pool->Add(buffer, false);
        LockVertexBuffer(buffer, 0, 0, streams);
    }
    buffer->IncRefCount();
    HandOut(buffer, vertexCount, out, start);
    return VX_OK;
}

int32_t DX9Pipe::GetPooledIndexBuffer(tsList<VantIndexBuffer>* pool, int32_t requestedSize, int32_t indexCount,
                                      VantIndexBuffer** out, int32_t* start, intptr_t groupKey, uint32_t groupFlag) {
    if (BadRequest(indexCount)) return VX_FAIL;
    if (!pool) pool = StaticIndexPool();
    const int32_t poolSize = groupFlag ? DynamicIndexPoolSize() : StaticIndexPoolSize();
    int32_t size = requestedSize < poolSize ? requestedSize : poolSize;
    if (size < indexCount) size = indexCount;

    VantIndexBuffer* buffer = nullptr;
    if (requestedSize > 0)
        for (VantIndexBuffer* b = pool->First(); b; b = pool->Next())
            if ((!groupFlag || b->GetGroupKey() == groupKey) && b->Num() - b->Used() >= indexCount &&
                TestFlags(b->Flags(), BUFF_LOCKED) && !TestFlags(b->Flags(), BUFF_RELEASED)) {
                buffer = b;
                break;
            }
    if (!buffer) {
        if (CreateIndexBuffer(&buffer, size, BUFF_WRITEONLY | BUFF_POOLED) != VX_OK) {
            DestroyIndexBuffer(buffer);
            ReportError(VX_FAIL, "Error creating new index buffer for pool");
            return VX_FAIL;
        }
        buffer->SetGroupKey(groupKey);
        pool->Add(buffer, false);
        LockIndexBuffer(buffer, 0, 0);
    }
    buffer->IncRefCount();
    HandOut(buffer, indexCount, out, start);
    return VX_OK;
}

void DX9Pipe::LockBufferPools() {
    auto lockVertices = [this](tsList<VantVertexBuffer>& list) {
        for (VantVertexBuffer* b = list.First(); b; b = list.Next()) LockVertexBuffer(b, 0, 0, 0);
    };
    auto lockIndices = [this](tsList<VantIndexBuffer>& list) {
        for (VantIndexBuffer* b = list.First(); b; b = list.Next()) LockIndexBuffer(b, 0, 0);
    };
    lockVertices(*StaticVertexPool());
    lockIndices(*StaticIndexPool());
    lockVertices(*DynamicVertexPool());
    lockVertices(mRingVertexBuffers);
    lockIndices(*DynamicIndexPool());
}

// Vertex buffers are unlocked by their own masks, so that buffers made of
// separate streams are unlocked whole too. The dynamic index pool is not
// unlocked here.
void DX9Pipe::UnlockBufferPools(bool staticOnly) {
    auto unlockVertices = [this](tsList<VantVertexBuffer>& list) {
        for (VantVertexBuffer* b = list.First(); b; b = list.Next()) UnlockVertexBuffer(b, 0);
    };
    unlockVertices(*StaticVertexPool());
    for (VantIndexBuffer* b = StaticIndexPool()->First(); b; b = StaticIndexPool()->Next()) UnlockIndexBuffer(b);
    if (staticOnly) return;
    unlockVertices(*DynamicVertexPool());
    unlockVertices(mRingVertexBuffers);
}

void DX9Pipe::ReleaseBufferPools(bool vertex, bool index) {
    // Buffers whose device side is gone, or that nobody refers to any more.
    auto sweep = [](auto& list, auto release) {
        std::vector<decltype(list.First())> gone;
        for (auto* b = list.First(); b; b = list.Next())
            if (TestFlags(b->Flags(), BUFF_RELEASED) || b->RefCount() == 0) gone.push_back(b);
        for (auto* b : gone) {
            release(b);
            list.Remove(b, false);
            delete b;
        }
    };
    auto releaseVertices = [](VantVertexBuffer* b) { b->ReleaseStreams(0); };
    auto releaseIndices = [](VantIndexBuffer* b) { b->ReleaseDevice(); };
    if (vertex) {
        sweep(*StaticVertexPool(), releaseVertices);
        sweep(*DynamicVertexPool(), releaseVertices);
        sweep(mPools[POOL_FIFTH_VERTEX].vertexBuffers, releaseVertices);
        sweep(mRingVertexBuffers, releaseVertices);
    }
    if (index) {
        sweep(*StaticIndexPool(), releaseIndices);
        sweep(*DynamicIndexPool(), releaseIndices);
    }
}

int32_t DX9Pipe::DestroyBufferPools() {
    auto destroyVertices = [this](tsList<VantVertexBuffer>& list) {
        // Out of the list first, so that destroying never sees it listed.
        while (VantVertexBuffer* b = list.First()) {
            list.Remove(b, false);
            DestroyVertexBuffer(b, 0);
        }
    };
    auto destroyIndices = [this](tsList<VantIndexBuffer>& list) {
        while (VantIndexBuffer* b = list.First()) {
            list.Remove(b, false);
            DestroyIndexBuffer(b);
        }
    };
    destroyVertices(*StaticVertexPool());
    destroyVertices(*DynamicVertexPool());
    destroyVertices(mPools[POOL_FIFTH_VERTEX].vertexBuffers);
    destroyVertices(mRingVertexBuffers);
    destroyIndices(*StaticIndexPool());
    destroyIndices(*DynamicIndexPool());
    return VX_OK;
}
