// One device vertex stream of an engine vertex buffer.
#pragma once

#include <cstdint>

#include "D3D9.h"
#include "EngineObject.h"
#include "FlagWord.h"

class GraphicsVBuf : public EngineObject, public FlagWord {
public:
    GraphicsVBuf() = default;
    ~GraphicsVBuf() { Destroy(); }
    GraphicsVBuf(const GraphicsVBuf&) = delete;
    GraphicsVBuf& operator=(const GraphicsVBuf&) = delete;

    // A default-pool buffer of vertex count x stride bytes, usage from the
    // flags. 0 or -1.
    int32_t Create(IDirect3DDevice9* device);
    // Unlocks what is still locked and lets go of the device buffer.
    void Destroy();
    // The data of count vertices from start (0: to the end), or null.
    void* Lock(uint32_t lockFlags, int32_t start, int32_t count);
    void Unlock();

    int32_t mNumVertices = 0;
    int32_t mCount2 = 0;  // a second count that only the stream accessors use
    int32_t mLockCount = 0;
    int32_t mStride = 0;
    int32_t mStreamIndex = 0;
    uint32_t mFVF = 0;  // 0 when a vertex declaration describes the stream
    IDirect3DVertexBuffer9* mVB = nullptr;
};
