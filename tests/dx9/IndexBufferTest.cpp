// Engine index buffers: device buffer, locks and release.
#include "DX9PipeTestSupport.h"
#include "VantIndexBuffer.h"

using pipetest::Argument;
using pipetest::LastArgument;
using pipetest::PipeTest;

// Index buffers are created through the pipe and checked against the Direct3D 9 test device's
// descriptions, call log and live-object count. Callers give starts and counts in indices, while
// the device works in bytes. Where calls are counted, the log is cleared just before the step
// under test, so creation does not show up in it. The last case leaves the pipe aside and counts
// references on plain stack objects, a vertex buffer among them.
TEST_F(PipeTest, IndexBufferHoldsSixteenBitIndices) {
    VantIndexBuffer* ib = nullptr;
    ASSERT_EQ(pipe->CreateIndexBuffer(&ib, 30, BUFF_WRITEONLY), VX_OK);
    ASSERT_NE(ib->GetDeviceBuffer(), nullptr);
    EXPECT_EQ(ib->Num(), 30);
    D3DINDEXBUFFER_DESC d{};
    ASSERT_EQ(ib->GetDeviceBuffer()->GetDesc(&d), D3D_OK);
    // 30 indices of 2 bytes each make 60 bytes.
    EXPECT_EQ(d.Size, 60u);
    EXPECT_EQ(d.Format, D3DFMT_INDEX16);
    EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(pipe->mObjectsCreated, 1);
    pipe->DestroyIndexBuffer(ib);
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::IndexBuffer), 0);
}

TEST_F(PipeTest, IndexLocksAlwaysCarryNoSysLock) {
    struct {
        uint32_t creation;
        DWORD lockFlags;
    } cases[] = {
        {0, D3DLOCK_NOSYSLOCK},
        {BUFF_READBACK, D3DLOCK_NOSYSLOCK | D3DLOCK_READONLY},
        {BUFF_DYNAMIC, D3DLOCK_NOSYSLOCK | D3DLOCK_NOOVERWRITE},
        {BUFF_DYNAMIC | BUFF_DISCARD, D3DLOCK_NOSYSLOCK | D3DLOCK_DISCARD},
    };
    for (const auto& c : cases) {
        VantIndexBuffer* ib = nullptr;
        ASSERT_EQ(pipe->CreateIndexBuffer(&ib, 30, c.creation), VX_OK);
        vxd3d9::ClearCallLog();
        pipe->LockIndexBuffer(ib, 3, 6);
        ASSERT_NE(ib->LockedData(), nullptr);
        const auto locks = Calls("IDirect3DIndexBuffer9::Lock");
        ASSERT_EQ(locks.size(), 1u);
        // Start and count are doubled on the way to the device: index 3 becomes byte offset 6, and
        // 6 indices become 12 bytes.
        EXPECT_EQ(Argument(locks[0], 0), "6");
        EXPECT_EQ(Argument(locks[0], 1), "12");
        EXPECT_EQ(LastArgument(locks[0]), std::to_string(c.lockFlags));
        pipe->LockIndexBuffer(ib, 0, 0);  // already locked: nothing
        // The log still holds the first lock, so a count of 1 means the second request never
        // reached the device.
        EXPECT_EQ(vxd3d9::CallCount("IDirect3DIndexBuffer9::Lock"), 1u);
        pipe->UnlockIndexBuffer(ib);
        EXPECT_EQ(ib->LockedData(), nullptr);
        EXPECT_FALSE(TestFlags(ib->Flags(), BUFF_LOCKED));
        pipe->DestroyIndexBuffer(ib);
    }
}

TEST_F(PipeTest, IndexLocksNeverRunPastTheBuffersEnd) {
    VantIndexBuffer* ib = nullptr;
    ASSERT_EQ(pipe->CreateIndexBuffer(&ib, 30, 0), VX_OK);
    vxd3d9::ClearCallLog();
    // 25 + 6 = 31 passes the end by one, -2 starts before the buffer, and 0 + 31 is one too many.
    // Start 30 is refused even with a count of 0, although 0, 0 is a valid lock.
    for (auto [start, count] : {std::pair{25, 6}, {-2, 3}, {30, 0}, {0, 31}}) {
        pipe->LockIndexBuffer(ib, start, count);
        EXPECT_EQ(ib->LockedData(), nullptr) << start << "+" << count;
    }
    EXPECT_EQ(vxd3d9::CallCount("IDirect3DIndexBuffer9::Lock"), 0u);
    pipe->DestroyIndexBuffer(ib);
}

TEST_F(PipeTest, AFailedIndexBufferIsNotLeftBehind) {
    vxd3d9::InjectFailure("CreateIndexBuffer", 1);
    VantIndexBuffer* ib = nullptr;
    EXPECT_EQ(pipe->CreateIndexBuffer(&ib, 30, 0), VX_FAIL);
    EXPECT_EQ(ib, nullptr);
    EXPECT_EQ(LastError(), "Error creating DirectX index buffer");
    // With no pointer to store the result in, the call fails with a message of its own, before any
    // injected failure matters.
    EXPECT_EQ(pipe->CreateIndexBuffer(nullptr, 30, 0), VX_FAIL);
    EXPECT_EQ(LastError(), "Invalid VANT index buffer pointer");
}

TEST_F(PipeTest, ReleasingTheDeviceSideUnlocksAndHappensOnce) {
    VantIndexBuffer* ib = nullptr;
    ASSERT_EQ(pipe->CreateIndexBuffer(&ib, 30, 0), VX_OK);
    pipe->LockIndexBuffer(ib, 0, 0);
    vxd3d9::ClearCallLog();
    EXPECT_EQ(ib->ReleaseDevice(), VX_OK);
    // The lock was still held, so the release has to unlock the device buffer itself, exactly
    // once.
    EXPECT_EQ(vxd3d9::CallCount("IDirect3DIndexBuffer9::Unlock"), 1u);
    EXPECT_TRUE(TestFlags(ib->Flags(), BUFF_RELEASED));
    EXPECT_EQ(ib->GetDeviceBuffer(), nullptr);
    // With the device buffer already gone, a second release still reports success.
    EXPECT_EQ(ib->ReleaseDevice(), VX_OK);
    // Made again on the same object.
    VantIndexBuffer* const same = ib;
    // The pointer passed in is not null, so its object is reused: other pointers to it stay valid
    // while the count goes from 30 to 12.
    ASSERT_EQ(pipe->CreateIndexBuffer(&ib, 12, 0), VX_OK);
    EXPECT_EQ(ib, same);
    EXPECT_EQ(ib->Num(), 12);
    pipe->DestroyIndexBuffer(ib);
}

TEST_F(PipeTest, ReferenceCountsStopAtZero) {
    VantIndexBuffer ib;
    EXPECT_EQ(ib.IncRefCount(), 1);
    EXPECT_EQ(ib.DecRefCount(), 0);
    // A decrement at zero stays at zero instead of going negative.
    EXPECT_EQ(ib.DecRefCount(), 0);
    VantVertexBuffer vb;
    vb.IncRefCount();
    vb.IncRefCount();
    EXPECT_EQ(vb.Release(), 1);
    EXPECT_EQ(vb.Release(), 0);
    EXPECT_EQ(vb.Release(), 0);
}
