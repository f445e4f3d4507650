// Buffer pools: ring-filled dynamic buffers, shared static and grouped
// buffers, and their life across a device reset.
#include <cstring>
#include <vector>

#include "DisplayDriver.h"
#include "PipeState.h"
#include "GraphicsVBuf.h"
#include "DX9PipeTestSupport.h"

using pipetest::Argument;
using pipetest::LastArgument;
using pipetest::PipeTest;

namespace {

// Ring requests pass this as the size of the shared buffer, counted in vertices. The wrap
// arithmetic of the tests depends on it: two fills of 1000 fit and a third does not.
constexpr int32_t kRingSize = 2048;  // the renderer's dynamic vertex pool size

// Fills count 64-byte world vertices with a pattern of seed.
std::vector<uint8_t> Pattern(int32_t count, uint8_t seed) {
    // Byte i is seed + 7 * i, cut to eight bits, so seed 10 gives 10, 17, 24 and so on. The
    // sequence repeats every 256 bytes, which is four vertices. Ranges 1000 vertices apart
    // therefore look alike unless their seeds differ, so a test that compares neighbours has to
    // give each its own seed.
    std::vector<uint8_t> bytes(size_t(count) * 64);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(seed + i * 7);
    return bytes;
}

// The device bytes of a world-vertex range, read through a read-only lock.
std::vector<uint8_t> DeviceVertices(VantVertexBuffer* vb, int32_t start, int32_t count) {
    // Goes straight to the device buffer, past the pipe's own lock bookkeeping. The lock still
    // lands in the call log, so a test that counts locks has to count this one too.
    IDirect3DVertexBuffer9* device = vb->GetStream(STREAM_WORLD)->mVB;
    void* data = nullptr;
    EXPECT_EQ(device->Lock(UINT(start) * 64, UINT(count) * 64, &data, D3DLOCK_READONLY), D3D_OK);
    // The bytes are copied out before the unlock, because the locked pointer is valid only until
    // then.
    std::vector<uint8_t> out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size_t(count) * 64);
    device->Unlock();
    return out;
}

// Same read-back for indices. Start and count are in 16-bit indices, so both are doubled to get
// the byte offset and size of the lock.
std::vector<uint16_t> DeviceIndices(VantIndexBuffer* ib, int32_t start, int32_t count) {
    void* data = nullptr;
    EXPECT_EQ(ib->GetDeviceBuffer()->Lock(UINT(start) * 2, UINT(count) * 2, &data, D3DLOCK_READONLY), D3D_OK);
    std::vector<uint16_t> out(static_cast<uint16_t*>(data), static_cast<uint16_t*>(data) + count);
    ib->GetDeviceBuffer()->Unlock();
    return out;
}

// Runs the pipe's pool calls on a real device and checks three things against each other: the
// buffer and start handed out, the pool lists with their use counts, and the device's log of
// creates and locks. Ring is the shortcut for one complete request, from asking for space through
// writing to unlocking; the pooled requests are spelled out in the tests because their buffers
// stay locked across several requests.
class PoolTest : public PipeTest {
protected:
    // One ring request of count world vertices, written with seed and
    // unlocked as its users do.
    VantVertexBuffer* Ring(int32_t count, int32_t* start, uint8_t seed = 1) {
        // Starts as null so that a failed request is seen below and the caller gets null instead
        // of a stale pointer.
        VantVertexBuffer* vb = nullptr;
        EXPECT_EQ(pipe->GetDynamicVertexBuffer(nullptr, kRingSize, count, STREAM_WORLD, &vb, start, 0), VX_OK);
        if (!vb) return nullptr;
        // The lock addresses the space handed out: vertex 0 after a discard,
        // the appended vertices otherwise.
        if (void* data = vb->LockedData(STREAM_WORLD)) {
            const std::vector<uint8_t> bytes = Pattern(count, seed);
            std::memcpy(data, bytes.data(), bytes.size());
        }
        // Each request takes its own device lock, so the space is unlocked before the next request
        // or a read-back comes.
        pipe->UnlockVertexBuffer(vb, 0);
        return vb;
    }
};

// A mesh strip as mesh upload places it: its system copy, and where its
// device copy went.
struct PlacedStrip {
    // Raw bytes at 64 to a vertex, so the vertex count is the size divided by 64.
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    VantVertexBuffer* vb = nullptr;
    // Counted in vertices from the beginning of the shared buffer, not in bytes; indexStart counts
    // in indices the same way.
    int32_t start = 0;
    VantIndexBuffer* ib = nullptr;
    int32_t indexStart = 0;
};

}  // namespace

// With room for 2048 vertices, the first request takes 0 to 999 and the second 1000 to 1999. The
// third would end at 3000, so it starts again at 0 with a discard.
TEST_F(PoolTest, RingAppendsWhileTheDataFitsThenDiscardsAtTheWrap) {
    int32_t s1 = -1, s2 = -1, s3 = -1;
    VantVertexBuffer* a = Ring(1000, &s1, 10);
    VantVertexBuffer* b = Ring(1000, &s2, 20);
    // The first request's vertices are still there after the append.
    EXPECT_EQ(DeviceVertices(a, 0, 1000), Pattern(1000, 10));
    // The read-back above has to come before this request: its discard lets the driver drop
    // everything written so far.
    VantVertexBuffer* c = Ring(1000, &s3, 30);
    EXPECT_EQ(s1, 0);
    EXPECT_EQ(s2, 1000);
    EXPECT_EQ(s3, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b, c);
    // Num is the capacity and stays at 2048, while Used falls back to the 1000 vertices written
    // since the wrap.
    EXPECT_EQ(c->Num(), kRingSize);
    EXPECT_EQ(c->Used(), 1000);

    const auto creates = Calls("IDirect3DDevice9::CreateVertexBuffer");
    // All three requests are served by a single device buffer of 2048 * 64 = 131072 bytes.
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(Argument(creates[0], 0), std::to_string(kRingSize * 64));
    EXPECT_EQ(Argument(creates[0], 1), std::to_string(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    const auto locks = Calls("IDirect3DVertexBuffer9::Lock");
    ASSERT_EQ(locks.size(), 4u);  // the three requests and the read-back
    // Entries 0, 1 and 3 belong to the ring requests; entry 2 is the read-only lock of the
    // read-back, which is why the third request is checked at index 3.
    EXPECT_EQ(LastArgument(locks[0]), std::to_string(D3DLOCK_DISCARD));
    EXPECT_EQ(Argument(locks[0], 0), "0");
    EXPECT_EQ(LastArgument(locks[1]), std::to_string(D3DLOCK_NOOVERWRITE));
    // The append locks just its own range: 1000 vertices of 64 bytes, beginning at byte 64000.
    EXPECT_EQ(Argument(locks[1], 0), std::to_string(1000 * 64));
    EXPECT_EQ(Argument(locks[1], 1), std::to_string(1000 * 64));
    EXPECT_EQ(LastArgument(locks[3]), std::to_string(D3DLOCK_DISCARD));
    EXPECT_EQ(Argument(locks[3], 0), "0");
    // Ring buffers live apart from the dynamic vertex pool's list.
    EXPECT_EQ(pipe->DynamicVertexPool()->Num(), 0);
    EXPECT_EQ(pipe->mRingVertexBuffers.Num(), 1);
}

TEST_F(PoolTest, RingKindsHaveTheirOwnBuffers) {
    int32_t s = -1;
    VantVertexBuffer* world = Ring(100, &s);
    VantVertexBuffer* screen = nullptr;
    ASSERT_EQ(pipe->GetDynamicVertexBuffer(nullptr, kRingSize, 100, STREAM_SCREEN, &screen, &s, 0), VX_OK);
    EXPECT_NE(world, screen);
    // Sharing the world buffer would have put this request at 100, right after the vertices
    // already placed there.
    EXPECT_EQ(s, 0);
    pipe->UnlockVertexBuffer(screen, 0);
}

// No ring of 2048 can hold 3000 vertices, so a buffer of exactly 3000 takes the old one's place.
// The list and the live device count both stay at one, which shows that the old buffer was deleted
// and not just dropped from the list.
TEST_F(PoolTest, AnOversizeRingRequestReplacesTheBufferOfItsKind) {
    int32_t s = -1;
    Ring(1000, &s);
    VantVertexBuffer* big = Ring(3000, &s);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->Num(), 3000);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(pipe->mRingVertexBuffers.Num(), 1);
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::VertexBuffer), 1);
}

TEST_F(PoolTest, AReplacedRingBufferStillHeldIsLeftToItsHolder) {
    int32_t s = -1;
    VantVertexBuffer* held = Ring(1000, &s);
    held->IncRefCount();  // a font keeps a use of the buffer it drew from
    VantVertexBuffer* big = Ring(3000, &s);
    EXPECT_NE(big, held);
    EXPECT_NE(held->GetStream(STREAM_WORLD), nullptr);
    // The replaced buffer leaves the ring list even though it lives on, so no later ring request
    // can be placed in it.
    EXPECT_EQ(pipe->mRingVertexBuffers.Find(held), nullptr);
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::VertexBuffer), 2);
    // The holder lets go: the buffer no pool lists is deleted at once.
    EXPECT_EQ(held->Release(), 0);
    pipe->DestroyVertexBuffer(held, 0);
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::VertexBuffer), 1);
    EXPECT_EQ(pipe->mRingVertexBuffers.Find(big), big);
}

TEST_F(PoolTest, ARingRequestOnALostDeviceLeavesNothingLocked) {
    int32_t s = -1;
    // Makes the ring buffer while the device still works, so the request below fails on an
    // existing buffer and not on creating one.
    Ring(100, &s);
    vxd3d9::LoseDevice(Device(), 5);
    VantVertexBuffer* vb = nullptr;
    EXPECT_EQ(pipe->GetDynamicVertexBuffer(nullptr, kRingSize, 100, STREAM_WORLD, &vb, &s, 0), VX_FAIL);
    EXPECT_EQ(vb, nullptr);
    // The failed request hands out no pointer, so the buffer is reached through the ring list to
    // see what state it was left in.
    VantVertexBuffer* ring = pipe->mRingVertexBuffers.First();
    ASSERT_NE(ring, nullptr);
    EXPECT_FALSE(TestFlags(ring->Flags(), BUFF_LOCKED));
    // Both records of the lock have to be undone, the flag on the buffer and the count on its
    // stream; otherwise the buffer would still look locked to the next request.
    EXPECT_EQ(ring->GetStream(STREAM_WORLD)->mLockCount, 0);
}

// Room for 100 indices and requests of 40: the first takes 0 to 39, the second 40 to 79, and the
// third would end at 120, so it wraps to 0.
TEST_F(PoolTest, DynamicIndexRingWrapsToo) {
    VantIndexBuffer* ib = nullptr;
    int32_t starts[3];
    for (int32_t& s : starts) {
        ASSERT_EQ(pipe->GetDynamicIndexBuffer(pipe->DynamicIndexPool(), 100, 40, &ib, &s, 0), VX_OK);
        ASSERT_NE(ib->LockedData(), nullptr);
        pipe->UnlockIndexBuffer(ib);
    }
    EXPECT_EQ(starts[0], 0);
    EXPECT_EQ(starts[1], 40);
    EXPECT_EQ(starts[2], 0);
    const auto locks = Calls("IDirect3DIndexBuffer9::Lock");
    ASSERT_EQ(locks.size(), 3u);
    EXPECT_EQ(LastArgument(locks[0]), std::to_string(D3DLOCK_DISCARD));
    EXPECT_EQ(LastArgument(locks[1]), std::to_string(D3DLOCK_NOOVERWRITE));
    EXPECT_EQ(LastArgument(locks[2]), std::to_string(D3DLOCK_DISCARD));
    // An oversize request gets a buffer of its own size.
    int32_t s = -1;
    ASSERT_EQ(pipe->GetDynamicIndexBuffer(pipe->DynamicIndexPool(), 100, 150, &ib, &s, 0), VX_OK);
    EXPECT_EQ(ib->Num(), 150);
    // The oversize buffer replaces the old one, so the count stays at one. Index rings are listed
    // in the pool passed in, while vertex rings have a list of their own.
    EXPECT_EQ(pipe->DynamicIndexPool()->Num(), 1);
    pipe->UnlockIndexBuffer(ib);
}

// The second request lands at 100, directly behind the first, because the buffer is still locked
// and has room. Every request adds a use, hence the count of 2.
TEST_F(PoolTest, StaticRequestsShareALockedBuffer) {
    VantVertexBuffer *a = nullptr, *b = nullptr;
    int32_t sa = -1, sb = -1;
    ASSERT_EQ(pipe->GetPooledVertexBuffer(nullptr, 32768, 100, STREAM_WORLD, &a, &sa, 0, 0), VX_OK);
    ASSERT_EQ(pipe->GetPooledVertexBuffer(nullptr, 32768, 200, STREAM_WORLD, &b, &sb, 0, 0), VX_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(sa, 0);
    EXPECT_EQ(sb, 100);
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_EQ(a->Num(), 32768);
    EXPECT_TRUE(TestFlags(a->Flags(), BUFF_LOCKED | BUFF_POOLED));

    // Unlocked static buffers are done with: later requests make new ones.
    pipe->UnlockBufferPools(true);
    VantVertexBuffer* c = nullptr;
    ASSERT_EQ(pipe->GetPooledVertexBuffer(nullptr, 32768, 100, STREAM_WORLD, &c, &sa, 0, 0), VX_OK);
    // The first buffer still has 32768 - 300 = 32468 free vertices, but being unlocked it is not
    // filled any further.
    EXPECT_NE(c, a);
    EXPECT_EQ(pipe->StaticVertexPool()->Num(), 2);
}

// Vertex buffers take the largest of request, 32768 and count. Index buffers take the smaller of
// request and 32768, then are raised to the count. For a request of 100 with 40000 elements,
// vertices get max(100, 32768, 40000) = 40000; indices get min(100, 32768) = 100, raised to 40000.
TEST_F(PoolTest, PooledSizesFollowTheRequest) {
    struct {
        int32_t requested, count, vertexSize, indexSize;
    } cases[] = {
        {0, 10, 32768, 10},           // size 0: at least the default, never shared
        {100000, 10, 100000, 32768},  // vertices take the larger, indices the smaller
        {100, 40000, 40000, 40000},   // never below the count
    };
    for (const auto& c : cases) {
        VantVertexBuffer* vb = nullptr;
        VantIndexBuffer* ib = nullptr;
        int32_t s = -1;
        ASSERT_EQ(pipe->GetPooledVertexBuffer(nullptr, c.requested, c.count, STREAM_SCREEN, &vb, &s, 0, 0), VX_OK);
        ASSERT_EQ(pipe->GetPooledIndexBuffer(nullptr, c.requested, c.count, &ib, &s, 0, 0), VX_OK);
        EXPECT_EQ(vb->Num(), c.vertexSize) << c.requested;
        EXPECT_EQ(ib->Num(), c.indexSize) << c.requested;
        pipe->UnlockBufferPools(true);  // so that the next case cannot share
    }
    VantVertexBuffer *a = nullptr, *b = nullptr;
    int32_t s = -1;
    // Both requests are made while the first buffer is still locked and nearly empty, so it is the
    // size of 0 alone that keeps them apart.
    ASSERT_EQ(pipe->GetPooledVertexBuffer(nullptr, 0, 5, STREAM_LWORLD, &a, &s, 0, 0), VX_OK);
    ASSERT_EQ(pipe->GetPooledVertexBuffer(nullptr, 0, 5, STREAM_LWORLD, &b, &s, 0, 0), VX_OK);
    EXPECT_NE(a, b);
}

// The requests come in the order A, B, A, so the last one has to pass over B's buffer and find A's
// again. It then starts at 300, behind A's first 300 vertices, while B starts at 0 in a buffer of
// its own.
TEST_F(PoolTest, GroupsMatchTheirWholePointerKey) {
    // Keys that differ only above the low 32 bits are different groups.
    const intptr_t keyA = intptr_t(uintptr_t(0x100000010ull));
    const intptr_t keyB = intptr_t(uintptr_t(0x200000010ull));
    VantVertexBuffer *a1 = nullptr, *a2 = nullptr, *b1 = nullptr;
    int32_t s1 = -1, s2 = -1, s3 = -1;
    tsList<VantVertexBuffer>* grouped = pipe->DynamicVertexPool();
    ASSERT_EQ(pipe->GetPooledVertexBuffer(grouped, 600, 300, STREAM_WORLD, &a1, &s1, keyA, 1), VX_OK);
    ASSERT_EQ(pipe->GetPooledVertexBuffer(grouped, 600, 300, STREAM_WORLD, &b1, &s3, keyB, 1), VX_OK);
    ASSERT_EQ(pipe->GetPooledVertexBuffer(grouped, 600, 300, STREAM_WORLD, &a2, &s2, keyA, 1), VX_OK);
    EXPECT_EQ(a1, a2);
    EXPECT_NE(a1, b1);
    EXPECT_EQ(s2, 300);
    EXPECT_EQ(s3, 0);
    EXPECT_EQ(a1->Num(), kRingSize);  // the dynamic pool's size for groups
    EXPECT_TRUE(TestFlags(a1->Flags(), BUFF_DYNAMIC));
    EXPECT_EQ(a1->GetGroupKey(), keyA);
}

// Three kinds of user share one vertex format here: a grouped buffer, a strip's own buffer and the
// ring. The first two are listed in the dynamic pool that the ring requests also name, so a search
// through that list could hand their space to the ring. The mesh bytes are read back at the end to
// show that no ring write reached them.
TEST_F(PoolTest, RingRequestsNeverTouchAMoveableMeshsGroupedBuffers) {
    // After a reset the scene's uploads run first: the moveable instance's
    // grouped buffer is the dynamic vertex pool's first world buffer.
    VantVertexBuffer* group = nullptr;
    int32_t gs = -1;
    ASSERT_EQ(pipe->GetPooledVertexBuffer(pipe->DynamicVertexPool(), 600, 500, STREAM_WORLD, &group, &gs, 42, 1),
              VX_OK);
    const std::vector<uint8_t> mesh = Pattern(500, 77);
    std::memcpy(group->LockedData(STREAM_WORLD), mesh.data(), mesh.size());
    // A dynamic mesh's strip keeps a buffer of its own in the same list.
    VantVertexBuffer* strip = nullptr;
    int32_t ss = -1;
    // The last argument of 1 asks for a buffer of its own. It is made for exactly the 300 vertices
    // and not for kRingSize.
    ASSERT_EQ(pipe->GetDynamicVertexBuffer(pipe->DynamicVertexPool(), kRingSize, 300, STREAM_WORLD, &strip, &ss, 1),
              VX_OK);
    // The strip counts itself as a user, since the request does not do it.
    strip->IncRefCount();
    EXPECT_EQ(strip->Num(), 300);
    pipe->UnlockBufferPools(false);

    // Polygons then ask for ring space of the same kind from the same pool:
    // appends, a wrap and an oversize request.
    int32_t s = -1;
    std::vector<VantVertexBuffer*> got;
    // The starts run 0, 1000 and, after the wrap, 0 again; 2500 is more than 2048, so the last
    // request gets a new buffer.
    for (int32_t count : {1000, 1000, 1000, 2500}) {
        VantVertexBuffer* vb = nullptr;
        ASSERT_EQ(pipe->GetDynamicVertexBuffer(pipe->DynamicVertexPool(), kRingSize, count, STREAM_WORLD, &vb, &s, 0),
                  VX_OK);
        // These pointers are only compared later, never followed, because the 2500-vertex request
        // replaces the buffer that the earlier entries point to.
        got.push_back(vb);
        // LockedData already points at the space handed out, so no start is added. The fill covers
        // the whole request, so an overlap with the mesh would show in the read-back.
        std::memset(vb->LockedData(STREAM_WORLD), 0xEE, size_t(count) * 64);
        pipe->UnlockVertexBuffer(vb, 0);
    }
    for (VantVertexBuffer* vb : got) {
        EXPECT_NE(vb, group);
        EXPECT_NE(vb, strip);
    }
    EXPECT_EQ(group->Used(), 500);
    EXPECT_EQ(group->RefCount(), 1);
    EXPECT_EQ(pipe->DynamicVertexPool()->Find(group), group);
    EXPECT_EQ(pipe->DynamicVertexPool()->Find(strip), strip);
    EXPECT_EQ(DeviceVertices(group, 0, 500), mesh);
}

// A size of 0 gives each request its own buffer, which allows one buffer for each state: still
// used, no longer used, and stripped of its streams while still counted. Only the first may
// survive the release. The ring buffer goes as well, since nobody counted a use of it.
TEST_F(PoolTest, ReleasingThePoolsDropsOnlyBuffersNobodyHolds) {
    VantVertexBuffer *held = nullptr, *dropped = nullptr, *released = nullptr;
    int32_t s = -1;
    ASSERT_EQ(pipe->GetPooledVertexBuffer(nullptr, 0, 10, STREAM_WORLD, &held, &s, 0, 0), VX_OK);
    ASSERT_EQ(pipe->GetPooledVertexBuffer(nullptr, 0, 10, STREAM_WORLD, &dropped, &s, 0, 0), VX_OK);
    ASSERT_EQ(pipe->GetPooledVertexBuffer(nullptr, 0, 10, STREAM_WORLD, &released, &s, 0, 0), VX_OK);
    dropped->Release();
    released->ReleaseStreams(0);
    Ring(10, &s);
    pipe->ReleaseBufferPools(true, true);
    EXPECT_EQ(pipe->StaticVertexPool()->Num(), 1);
    EXPECT_EQ(pipe->StaticVertexPool()->First(), held);
    EXPECT_EQ(pipe->mRingVertexBuffers.Num(), 0);
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::VertexBuffer), 1);
}

TEST_F(PoolTest, DestroyingAPoolBufferTakesItOutOfItsPool) {
    VantIndexBuffer* ib = nullptr;
    int32_t s = -1;
    ASSERT_EQ(pipe->GetPooledIndexBuffer(nullptr, 0, 10, &ib, &s, 0, 0), VX_OK);
    pipe->DestroyIndexBuffer(ib);
    EXPECT_EQ(pipe->StaticIndexPool()->Num(), 0);
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::IndexBuffer), 0);
    // The pools are torn down again after the buffer is gone. Had it stayed in the list, this call
    // would work on a deleted object; TearDown makes the same call once more, so it has to accept
    // empty pools.
    EXPECT_EQ(pipe->DestroyBufferPools(), VX_OK);
}

TEST_F(PoolTest, FailedPoolRequestsReportAndHandOutNothing) {
    struct {
        const char* method;
        const char* message;
        int which;
    } cases[] = {
        {"CreateVertexBuffer", "Error creating new dynamic vertex buffer", 0},
        {"CreateIndexBuffer", "Error creating new dynamic index buffer", 1},
        {"CreateVertexBuffer", "Error creating new static vertex buffer", 2},
        {"CreateIndexBuffer", "Error creating new index buffer for pool", 3},
    };
    for (const auto& c : cases) {
        // Armed afresh for each case, just before the request whose device create call is meant to
        // fail.
        vxd3d9::InjectFailure(c.method, 1);
        VantVertexBuffer* vb = nullptr;
        VantIndexBuffer* ib = nullptr;
        // No request hands out -7, so finding it unchanged shows that the failure path did not
        // write the start.
        int32_t s = -7;
        int32_t result = 0;
        switch (c.which) {
            case 0: result = pipe->GetDynamicVertexBuffer(nullptr, kRingSize, 10, STREAM_WORLD, &vb, &s, 0); break;
            case 1: result = pipe->GetDynamicIndexBuffer(pipe->DynamicIndexPool(), 100, 10, &ib, &s, 0); break;
            case 2: result = pipe->GetPooledVertexBuffer(nullptr, 0, 10, STREAM_WORLD, &vb, &s, 0, 0); break;
            default: result = pipe->GetPooledIndexBuffer(nullptr, 0, 10, &ib, &s, 0, 0); break;
        }
        EXPECT_EQ(result, VX_FAIL) << c.message;
        EXPECT_EQ(LastError(), c.message);
        EXPECT_EQ(vb, nullptr);
        EXPECT_EQ(ib, nullptr);
        EXPECT_EQ(s, -7);
    }
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::VertexBuffer), 0);
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::IndexBuffer), 0);
    // A negative count is refused before the outputs are touched; they are null here.
    EXPECT_EQ(pipe->GetPooledVertexBuffer(nullptr, 0, -1, STREAM_WORLD, nullptr, nullptr, 0, 0), VX_FAIL);
}

TEST_F(PoolTest, PoolsSurviveADeviceResetWithTheirContentsRestored) {
    std::vector<PlacedStrip> strips(4);
    for (size_t i = 0; i < strips.size(); ++i) {
        // The strips get 100, 150, 200 and 250 vertices with seeds 0, 31, 62 and 93, so a strip
        // restored to another's place would not match.
        strips[i].vertices = Pattern(int32_t(100 + 50 * i), uint8_t(i * 31));
        strips[i].indices.resize(30 + i);
        for (size_t k = 0; k < strips[i].indices.size(); ++k) strips[i].indices[k] = uint16_t(k * 3 + i);
    }
    // Strips 0 and 1 are static, 2 and 3 belong to one moveable instance.
    auto upload = [&] {
        // Runs once before the loss and once after the reset, from the same system copies. An
        // ASSERT inside the lambda leaves only the lambda, not the test.
        for (size_t i = 0; i < strips.size(); ++i) {
            PlacedStrip& p = strips[i];
            const bool moveable = i >= 2;
            const int32_t n = int32_t(p.vertices.size() / 64);
            tsList<VantVertexBuffer>* pool = moveable ? pipe->DynamicVertexPool() : pipe->StaticVertexPool();
            // Strips 2 and 3 share key 9 and need 200 + 250 = 450 vertices, which fits the 600
            // asked for, so they end up in one buffer.
            ASSERT_EQ(pipe->GetPooledVertexBuffer(pool, moveable ? 600 : pipe->StaticVertexPoolSize(), n, STREAM_WORLD,
                                                  &p.vb, &p.start, moveable ? 9 : 0, moveable),
                      VX_OK);
            ASSERT_EQ(pipe->GetPooledIndexBuffer(nullptr, pipe->StaticIndexPoolSize(), int32_t(p.indices.size()), &p.ib,
                                                 &p.indexStart, moveable ? 9 : 0, moveable),
                      VX_OK);
            // The locked pointer of a pooled buffer addresses its first vertex, so each strip adds
            // its own start. This differs from the ring, whose pointer is already at the new
            // space.
            std::memcpy(static_cast<uint8_t*>(p.vb->LockedData(STREAM_WORLD)) + size_t(p.start) * 64, p.vertices.data(),
                        p.vertices.size());
            std::memcpy(p.ib->LockedData() + p.indexStart, p.indices.data(), p.indices.size() * 2);
        }
        // The device copies are read only after this unlock; until then the strips are still being
        // written.
        pipe->UnlockBufferPools(false);
    };
    auto check = [&] {
        for (PlacedStrip& p : strips) {
            EXPECT_EQ(DeviceVertices(p.vb, p.start, int32_t(p.vertices.size() / 64)), p.vertices);
            EXPECT_EQ(DeviceIndices(p.ib, p.indexStart, int32_t(p.indices.size())), p.indices);
        }
    };
    upload();
    int32_t s = -1;
    Ring(500, &s);
    check();
    EXPECT_EQ(strips[2].vb, strips[3].vb);

    // The device is lost. Before the reset the strips let go of their
    // buffers as mesh release does, and the presenter releases the pools.
    vxd3d9::LoseDevice(Device(), 0);
    for (PlacedStrip& p : strips) {
        // Strips can share a buffer, so the streams are freed only by the one that brings the
        // count to zero. For strips 2 and 3 the first Release leaves 1 and the second reaches 0.
        if (p.vb->Release() == 0) p.vb->ReleaseStreams(0);
        if (p.ib->DecRefCount() == 0) p.ib->ReleaseDevice();
        // The pointers are cleared because Present deletes the buffer objects along with the
        // pools; upload sets them anew.
        p.vb = nullptr;
        p.ib = nullptr;
    }
    DisplayDriver driver(0);
    // The presenter works through this global. It points at a local object, so it is set back to
    // null right after the call.
    CurrentDisplayDriver = &driver;
    vxd3d9::ClearCallLog();
    pipe->Present();
    CurrentDisplayDriver = nullptr;
    const auto resets = Calls("IDirect3DDevice9::Reset");
    ASSERT_EQ(resets.size(), 1u);
    // Direct3D 9 refuses a reset while any default-pool resource exists, so one forgotten buffer
    // would fail here.
    EXPECT_EQ(resets[0].result, D3D_OK) << "a device buffer outlived the release";
    EXPECT_EQ(pipe->StaticVertexPool()->Num(), 0);
    EXPECT_EQ(pipe->DynamicVertexPool()->Num(), 0);
    EXPECT_EQ(pipe->StaticIndexPool()->Num(), 0);
    EXPECT_EQ(pipe->mRingVertexBuffers.Num(), 0);

    // Restored: the scene uploads again and the ring serves the next frame.
    upload();
    Ring(500, &s);
    check();
    EXPECT_EQ(strips[2].vb, strips[3].vb);
    EXPECT_EQ(pipe->DynamicVertexPool()->Num(), 1);
    EXPECT_EQ(pipe->mRingVertexBuffers.Num(), 1);
}
