/*
 * Holds vertices in device streams, either one interleaved stream or up to five separate ones, and
 * finds each through a row of a fixed table. The row's slot picks the pointer, its stride and
 * format go into the new stream, and its position gives the order of creation and release.
 * Creating a stream records its kind in the stream mask; locking, unlocking and the accessors fall
 * back on that mask when called with 0. The stream objects are owned here and deleted when
 * replaced, released or cleared.
 */
#include "VantVertexBuffer.h"

#include "GraphicsVBuf.h"
#include "Mesh.h"

// The five separate kinds come first and in slot order, because Lock and Unlock use one index for
// both this table and mSeparate. Swapping two of these rows would pair a mask bit with another
// kind's stream. The interleaved kinds share slot -1, so only one of them exists at a time.
const StreamKindInfo kStreamKinds[10] = {
    {STREAM_GEOMETRY, "geometry", 32, 0, 0, 0},
    {STREAM_BONE, "bone", 16, 0, 1, 1},
    {STREAM_BUMP, "bump", 24, 0, 2, 2},
    {STREAM_TEX0, "texture 0", 32, 0, 3, 3},
    {STREAM_TEX1, "texture 1", 32, 0, 4, 4},
    {STREAM_WORLD, "world vertex", 64, 0x4D2, 0, -1},
    {STREAM_WORLDBUMP, "world bump vertex", 88, 0, 0, -1},
    {STREAM_SCREEN, "screen vertex", 28, 0x144, 0, -1},
    {STREAM_PROJECTED, "projected vertex", 16, 0, 0, -1},
    {STREAM_LWORLD, "lworld vertex", 28, 0x1C2, 0, -1},
};

// Matches the whole value, not single bits: 0x1 finds geometry, while 0x3, geometry with bone,
// finds nothing.
const StreamKindInfo* FindStreamKind(StreamKind kind) {
    for (const StreamKindInfo& info : kStreamKinds)
        if (info.kind == kind) return &info;
    return nullptr;
}

StreamKind StreamMaskFromMeshFlags(const MeshStrip* strip) {
    if (!strip) return 0;
    const uint32_t flags = strip->Flags();
    // These bits pass through unchanged, so the five MSF values have to equal the STREAM values;
    // the two world kinds are translated one by one.
    StreamKind mask = flags & (MSF_GEOMETRY | MSF_BONE | MSF_BUMP | MSF_TEX0 | MSF_TEX1);
    if (flags & MSF_WORLD) mask |= STREAM_WORLD;
    if (flags & MSF_WORLDBUMP) mask |= STREAM_WORLDBUMP;
    return mask;
}

VantVertexBuffer::~VantVertexBuffer() {
    FreeStream(&mInterleaved);
    for (GraphicsVBuf*& stream : mSeparate) FreeStream(&stream);
}

GraphicsVBuf** VantVertexBuffer::Slot(const StreamKindInfo& info) {
    return info.slot < 0 ? &mInterleaved : &mSeparate[info.slot];
}

void VantVertexBuffer::FreeStream(GraphicsVBuf** slot) {
    if (!*slot) return;
    (*slot)->Destroy();
    delete *slot;
    *slot = nullptr;
}

int32_t VantVertexBuffer::CreateStreams(IDirect3DDevice9* device, int32_t vertexCount, StreamKind mask) {
    for (const StreamKindInfo& info : kStreamKinds) {
        if (!(mask & info.kind)) continue;
        if (CreateStream(device, vertexCount, info.kind) != VX_OK) {
            ReportError(VX_FAIL, "Error creating %s stream", info.name);
            return VX_FAIL;
        }
    }
    return VX_OK;
}

int32_t VantVertexBuffer::CreateStream(IDirect3DDevice9* device, int32_t vertexCount, StreamKind kind) {
    const StreamKindInfo* info = FindStreamKind(kind);
    if (!info) return VX_OK;
    GraphicsVBuf** slot = Slot(*info);
    // A stream made again replaces the old one rather than losing it.
    FreeStream(slot);
    auto* stream = new GraphicsVBuf;
    *slot = stream;
    // An interleaved kind overwrites the mask, since it stands alone; separate kinds add up, so
    // geometry and then texture 0 gives 0x11. The mask is written before the device call and
    // survives a failure there.
    if (info->slot < 0)
        mStreamMask = kind;
    else
        mStreamMask |= kind;
    // Create receives only the device, so flags, stride, format and count have to be in the stream
    // before the call.
    stream->Assign(Flags());
    stream->mStride = info->stride;
    stream->mStreamIndex = info->streamIndex;
    stream->mFVF = info->fvf;
    stream->mNumVertices = vertexCount;
    if (stream->Create(device) != VX_OK) {
        FreeStream(slot);
        return VX_FAIL;
    }
    // A stream made again is a device side again, so that it can be let go.
    ClearFlags(BUFF_RELEASED);
    mCapacity = vertexCount;
    mUsed = 0;
    return VX_OK;
}

void VantVertexBuffer::ReleaseStreams(StreamKind mask) {
    // The flag makes a repeated call return at once until CreateStream clears it again.
    if (Flags() & BUFF_RELEASED) return;
    // Mask 0 lets go of every stream held, also one the mask no longer names.
    for (const StreamKindInfo& info : kStreamKinds)
        if (mask == 0 || (mask & info.kind)) ReleaseStream(info.kind);
    SetFlags(BUFF_RELEASED);
}

void VantVertexBuffer::ReleaseStream(StreamKind kind) {
    const StreamKindInfo* info = FindStreamKind(kind);
    if (!info) return;
    GraphicsVBuf** slot = Slot(*info);
    // The interleaved stream goes only under the kind it was made as.
    if (info->slot < 0 && !(mStreamMask & kind)) return;
    // The locked pointer is dropped with its stream, as its memory goes with the device buffer.
    if (*slot) mLocked[info->slot < 0 ? kInterleavedSlot : info->slot] = nullptr;
    FreeStream(slot);
}

GraphicsVBuf* VantVertexBuffer::GetStream(StreamKind kind) const {
    const StreamKindInfo* info = FindStreamKind(kind);
    if (!info) return nullptr;
    if (info->slot >= 0) return mSeparate[info->slot];
    return (mStreamMask & kind) ? mInterleaved : nullptr;
}

void VantVertexBuffer::Lock(uint32_t lockFlags, int32_t start, int32_t count, StreamKind mask) {
    if (Flags() & BUFF_LOCKED) return;
    if (!mask) mask = mStreamMask;
    bool failed = false;
    for (int i = 0; i < kSeparateStreams; ++i) {
        if (!(mask & kStreamKinds[i].kind) || !mSeparate[i]) continue;
        mLocked[i] = mSeparate[i]->Lock(lockFlags, start, count);
        failed |= mLocked[i] == nullptr;
    }
    // Any interleaved bit will do here, since all those kinds share one stream.
    if ((mask & STREAM_INTERLEAVED) && mInterleaved) {
        mLocked[kInterleavedSlot] = mInterleaved->Lock(lockFlags, start, count);
        failed |= mLocked[kInterleavedSlot] == nullptr;
    }
    if (!failed) SetFlags(BUFF_LOCKED);
}

void VantVertexBuffer::Unlock(StreamKind mask) {
    if (!(Flags() & BUFF_LOCKED)) return;
    if (!mask) mask = mStreamMask;
    for (int i = 0; i < kSeparateStreams; ++i) {
        if (!(mask & kStreamKinds[i].kind) || !mSeparate[i]) continue;
        mSeparate[i]->Unlock();
        mLocked[i] = nullptr;
    }
    if ((mask & STREAM_INTERLEAVED) && mInterleaved) {
        mInterleaved->Unlock();
        mLocked[kInterleavedSlot] = nullptr;
    }
    ClearFlags(BUFF_LOCKED);
}

// Flags go to 0 after the streams are freed, and the released and locked marks with them, so the
// object can be filled again from nothing.
void VantVertexBuffer::Clear() {
    FreeStream(&mInterleaved);
    for (GraphicsVBuf*& stream : mSeparate) FreeStream(&stream);
    Assign(0);
    mCapacity = mUsed = mRefCount = 0;
    mStreamMask = 0;
    mGroupKey = 0;
    for (void*& data : mLocked) data = nullptr;
}

int32_t VantVertexBuffer::Release() {
    if (mRefCount > 0) --mRefCount;
    return mRefCount;
}

void* VantVertexBuffer::LockedData(StreamKind kind) const {
    const StreamKindInfo* info = FindStreamKind(kind);
    if (!info) return nullptr;
    return mLocked[info->slot < 0 ? kInterleavedSlot : info->slot];
}

GraphicsVBuf* VantVertexBuffer::AccessorStream(StreamKind kind) const {
    // With kind 0 a buffer of mask 0x1000 gives its world stream, but one of mask 0x11 gives null,
    // as no table row has that value.
    return GetStream(kind ? kind : mStreamMask);
}

void VantVertexBuffer::SetStreamIndex(StreamKind kind, int32_t index) {
    if (GraphicsVBuf* s = AccessorStream(kind)) s->mStreamIndex = index;
}
void VantVertexBuffer::SetStreamStride(StreamKind kind, int32_t stride) {
    if (GraphicsVBuf* s = AccessorStream(kind)) s->mStride = stride;
}
void VantVertexBuffer::SetStreamCount2(StreamKind kind, int32_t count) {
    if (GraphicsVBuf* s = AccessorStream(kind)) s->mCount2 = count;
}
void VantVertexBuffer::SetStreamVertexCount(StreamKind kind, int32_t count) {
    if (GraphicsVBuf* s = AccessorStream(kind)) s->mNumVertices = count;
}
// The stream owns its device buffer, so the one it held is let go.
void VantVertexBuffer::SetStreamBuffer(StreamKind kind, IDirect3DVertexBuffer9* buffer) {
    GraphicsVBuf* s = AccessorStream(kind);
    // Setting the buffer already held must stop here, or Destroy would let go of the very one
    // about to be stored.
    if (!s || s->mVB == buffer) return;
    s->Destroy();
    s->mVB = buffer;
}
int32_t VantVertexBuffer::GetStreamIndex(StreamKind kind) const {
    const GraphicsVBuf* s = AccessorStream(kind);
    return s ? s->mStreamIndex : 0;
}
int32_t VantVertexBuffer::GetStreamStride(StreamKind kind) const {
    const GraphicsVBuf* s = AccessorStream(kind);
    return s ? s->mStride : 0;
}
int32_t VantVertexBuffer::GetStreamVertexCount(StreamKind kind) const {
    const GraphicsVBuf* s = AccessorStream(kind);
    return s ? s->mNumVertices : 0;
}
IDirect3DVertexBuffer9* VantVertexBuffer::GetStreamBuffer(StreamKind kind) const {
    const GraphicsVBuf* s = AccessorStream(kind);
    return s ? s->mVB : nullptr;
}
int32_t VantVertexBuffer::GetGeometryCount2() const {
    const GraphicsVBuf* s = mSeparate[0];
    return s ? s->mCount2 : 0;
}
