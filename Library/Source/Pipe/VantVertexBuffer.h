// The engine's vertex buffer: one interleaved device stream of a fixed
// layout, or up to five separate streams that vertex declarations combine.
// Which streams it has is its StreamKind mask.
#pragma once

#include <cstdint>

#include "BufferFlags.h"
#include "D3D9.h"
#include "EngineObject.h"
#include "FlagWord.h"
#include "PixelFormat.h"

class GraphicsVBuf;
class MeshStrip;

enum : StreamKind {
    STREAM_GEOMETRY = 0x1,
    STREAM_BONE = 0x2,
    STREAM_BUMP = 0x4,
    STREAM_TEX0 = 0x10,
    STREAM_TEX1 = 0x20,
    STREAM_WORLD = 0x1000,
    STREAM_SCREEN = 0x2000,
    STREAM_PROJECTED = 0x4000,
    STREAM_WORLDBUMP = 0x8000,
    STREAM_LWORLD = 0x20000,
    STREAM_SEPARATE = 0x37,        // the kinds that may be combined
    STREAM_INTERLEAVED = 0xFF000,  // the kinds that stand alone in one stream
};

// What one kind of stream is made of.
struct StreamKindInfo {
    StreamKind kind;
    const char* name;  // as the creation messages give it
    int32_t stride;
    uint32_t fvf;  // 0: described by a vertex declaration
    int32_t streamIndex;
    int32_t slot;  // separate stream slot 0..4, or -1 for the interleaved stream
};

// The ten kinds in creation (and release) order.
extern const StreamKindInfo kStreamKinds[10];
// The record of one kind, or null.
const StreamKindInfo* FindStreamKind(StreamKind kind);

// The stream kinds a strip's vertex parts ask for.
StreamKind StreamMaskFromMeshFlags(const MeshStrip* strip);

class VantVertexBuffer : public EngineObject, public FlagWord {
public:
    static constexpr int kSeparateStreams = 5;
    static constexpr int kInterleavedSlot = 5;  // index of its locked pointer

    VantVertexBuffer() = default;
    ~VantVertexBuffer();
    VantVertexBuffer(const VantVertexBuffer&) = delete;
    VantVertexBuffer& operator=(const VantVertexBuffer&) = delete;

    // Makes each stream the mask asks for; the first failure reports and
    // returns -1, leaving the streams made so far.
    int32_t CreateStreams(IDirect3DDevice9* device, int32_t vertexCount, StreamKind mask);
    int32_t CreateStream(IDirect3DDevice9* device, int32_t vertexCount, StreamKind kind);
    // Lets go of the streams of the mask (0: all); the mask is kept so that
    // the same streams can be made again.
    void ReleaseStreams(StreamKind mask);
    void ReleaseStream(StreamKind kind);
    GraphicsVBuf* GetStream(StreamKind kind) const;
    void Lock(uint32_t lockFlags, int32_t start, int32_t count, StreamKind mask);
    void Unlock(StreamKind mask);
    // Every field to 0, flags included; streams still held are let go.
    void Clear();

    StreamKind GetStreamMask() const { return mStreamMask; }
    int32_t Num() const { return mCapacity; }
    int32_t Used() const { return mUsed; }
    void SetUsed(int32_t used) { mUsed = used; }
    int32_t RefCount() const { return mRefCount; }
    int32_t IncRefCount() { return ++mRefCount; }
    // Drops one reference, never below 0; returns what remains.
    int32_t Release();
    intptr_t GetGroupKey() const { return mGroupKey; }
    void SetGroupKey(intptr_t key) { mGroupKey = key; }
    // The locked data of a stream kind (the interleaved stream for any
    // interleaved kind), null when not locked.
    void* LockedData(StreamKind kind) const;

    // Stream accessors: kind 0 means the buffer's own mask, which names a
    // stream only when it is one kind. An absent stream reads 0 and ignores
    // writes.
    void SetStreamIndex(StreamKind kind, int32_t index);
    void SetStreamStride(StreamKind kind, int32_t stride);
    void SetStreamCount2(StreamKind kind, int32_t count);
    void SetStreamVertexCount(StreamKind kind, int32_t count);
    void SetStreamBuffer(StreamKind kind, IDirect3DVertexBuffer9* buffer);
    int32_t GetStreamIndex(StreamKind kind) const;
    int32_t GetStreamStride(StreamKind kind) const;
    int32_t GetStreamVertexCount(StreamKind kind) const;
    IDirect3DVertexBuffer9* GetStreamBuffer(StreamKind kind) const;
    int32_t GetGeometryCount2() const;

private:
    GraphicsVBuf** Slot(const StreamKindInfo& info);
    void FreeStream(GraphicsVBuf** slot);
    GraphicsVBuf* AccessorStream(StreamKind kind) const;

    int32_t mCapacity = 0;
    int32_t mUsed = 0;  // the next free vertex of a pooled or dynamic buffer
    int32_t mRefCount = 0;
    StreamKind mStreamMask = 0;
    intptr_t mGroupKey = 0;  // matched by grouped pool requests
    GraphicsVBuf* mInterleaved = nullptr;
    GraphicsVBuf* mSeparate[kSeparateStreams] = {};  // geometry, bone, bump, texture 0, texture 1
    void* mLocked[kSeparateStreams + 1] = {};
};
