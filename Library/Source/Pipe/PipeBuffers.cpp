// The renderer's buffer operations that both renderers share, and the null
// renderer's bodies of buffer creation: buffer objects without device
// buffers.
#include "BufferCreation.h"
#include "DeviceQuery.h"
#include "GraphicsPipe.h"
#include "VantIndexBuffer.h"
#include "VantVertexBuffer.h"

namespace {

constexpr int kVertexPools[] = {GraphicsPipe::POOL_STATIC_VERTEX, GraphicsPipe::POOL_DYNAMIC_VERTEX,
                                GraphicsPipe::POOL_FIFTH_VERTEX};
constexpr int kIndexPools[] = {GraphicsPipe::POOL_STATIC_INDEX, GraphicsPipe::POOL_DYNAMIC_INDEX};

// The null renderer takes only the lock-behaviour bits of the caller's flags.
constexpr uint32_t kBaseCreationBits = BUFF_READBACK | BUFF_WRITEONLY | BUFF_DYNAMIC | BUFF_DISCARD;

}  // namespace

// Looks the buffer up by membership, in the fixed vertex pools first and then in the ring list,
// which is not part of mPools. Null means that none of these lists holds it.
tsList<VantVertexBuffer>* GraphicsPipe::VertexPoolHolding(const VantVertexBuffer* buffer) {
    for (int pool : kVertexPools)
        if (mPools[pool].vertexBuffers.Find(buffer)) return &mPools[pool].vertexBuffers;
    return mRingVertexBuffers.Find(buffer) ? &mRingVertexBuffers : nullptr;
}

tsList<VantIndexBuffer>* GraphicsPipe::IndexPoolHolding(const VantIndexBuffer* buffer) {
    for (int pool : kIndexPools)
        if (mPools[pool].indexBuffers.Find(buffer)) return &mPools[pool].indexBuffers;
    return nullptr;
}

void GraphicsPipe::FreeBufferPools() {
    auto freeAll = [](auto& list) {
        // Each pass takes the head off before deleting it, so the list never points at a freed
        // buffer and First yields the next one until the list is empty.
        while (auto* buffer = list.First()) {
            list.Remove(buffer, false);
            delete buffer;
        }
    };
    for (int pool : kVertexPools) freeAll(mPools[pool].vertexBuffers);
    freeAll(mRingVertexBuffers);
    for (int pool : kIndexPools) freeAll(mPools[pool].indexBuffers);
}

// Only the device side goes; the DeviceQuery objects stay in mQueries. The walk uses the list's
// own position, so ReleaseDeviceQuery must not start another walk of mQueries.
void GraphicsPipe::ReleaseDeviceQueries() {
    for (DeviceQuery* query = mQueries.First(); query; query = mQueries.Next()) query->ReleaseDeviceQuery();
}

// The size and stream kind are ignored, as no storage is made. BUFF_SOFTWARE follows the
// renderer's PIPEF_SOFTWAREVP flag and not the caller's flags, and the mask also drops
// BUFF_POOLED, so a buffer from here counts as pooled only if that flag is set later.
int32_t GraphicsPipe::CreateVertexBuffer(VantVertexBuffer** buffer, int32_t, StreamKind, uint32_t flags) {
    bool made = false;
    if (!TakeBuffer(buffer, "Invalid VANT vertex buffer pointer", &made)) return VX_FAIL;
    (*buffer)->Assign((TestFlags(Flags(), PIPEF_SOFTWAREVP) ? uint32_t(BUFF_SOFTWARE) : 0u) |
                      (flags & kBaseCreationBits));
    return VX_OK;
}

void GraphicsPipe::DestroyVertexBuffer(VantVertexBuffer* buffer, StreamKind) {
    if (!buffer) return;
    // A pooled buffer must leave its list before it is deleted, or the list would keep a dangling
    // pointer. Others skip the search.
    if (TestFlags(buffer->Flags(), BUFF_POOLED))
        if (tsList<VantVertexBuffer>* pool = VertexPoolHolding(buffer)) pool->Remove(buffer, false);
    delete buffer;
}

int32_t GraphicsPipe::CreateIndexBuffer(VantIndexBuffer** buffer, int32_t, uint32_t flags) {
    bool made = false;
    if (!TakeBuffer(buffer, "Invalid VANT index buffer pointer", &made)) return VX_FAIL;
    (*buffer)->Assign((TestFlags(Flags(), PIPEF_SOFTWAREVP) ? uint32_t(BUFF_SOFTWARE) : 0u) |
                      (flags & kBaseCreationBits));
    return VX_OK;
}

void GraphicsPipe::DestroyIndexBuffer(VantIndexBuffer* buffer) {
    if (!buffer) return;
    if (TestFlags(buffer->Flags(), BUFF_POOLED))
        if (tsList<VantIndexBuffer>* pool = IndexPoolHolding(buffer)) pool->Remove(buffer, false);
    delete buffer;
}
