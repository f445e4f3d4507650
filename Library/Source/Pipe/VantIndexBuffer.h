// The engine's index buffer: 16-bit indices in one device buffer.
#pragma once

#include <cstdint>

#include "BufferFlags.h"
#include "D3D9.h"
#include "EngineObject.h"
#include "FlagWord.h"

class VantIndexBuffer : public EngineObject, public FlagWord {
public:
    VantIndexBuffer() = default;
    ~VantIndexBuffer() { ReleaseDevice(); }
    VantIndexBuffer(const VantIndexBuffer&) = delete;
    VantIndexBuffer& operator=(const VantIndexBuffer&) = delete;

    // A default-pool buffer of count 16-bit indices. 0 or -1.
    int32_t Create(IDirect3DDevice9* device, int32_t indexCount);
    // Unlocks and lets go of the device buffer, once; returns 0.
    int32_t ReleaseDevice();
    // count indices from start (0: to the end), when not locked already.
    void Lock(uint32_t lockFlags, int32_t start, int32_t count);
    void Unlock();
    // Every field after the flags to 0; a device buffer still held is let go.
    void Clear();

    int32_t Num() const { return mCapacity; }
    int32_t Used() const { return mUsed; }
    void SetUsed(int32_t used) { mUsed = used; }
    int32_t RefCount() const { return mRefCount; }
    int32_t IncRefCount() { return ++mRefCount; }
    // Drops one reference, never below 0; returns what remains.
    int32_t DecRefCount();
    intptr_t GetGroupKey() const { return mGroupKey; }
    void SetGroupKey(intptr_t key) { mGroupKey = key; }
    uint16_t* LockedData() const { return mLocked; }
    IDirect3DIndexBuffer9* GetDeviceBuffer() const { return mIB; }

private:
    int32_t mCapacity = 0;
    int32_t mUsed = 0;
    int32_t mRefCount = 0;
    int32_t mLockCount = 0;
    int32_t mUseCounter = 0;
    intptr_t mGroupKey = 0;
    IDirect3DIndexBuffer9* mIB = nullptr;
    uint16_t* mLocked = nullptr;
};
