// Engine vertex buffers: their streams, device buffers, locks and release.
#include "GraphicsVBuf.h"
#include "Mesh.h"
#include "DX9PipeTestSupport.h"
#include "VantVertexBuffer.h"

using pipetest::Argument;
using pipetest::LastArgument;
using pipetest::PipeTest;

namespace {

// What one stream kind should give: its bytes per vertex, the vertex format code handed to the
// device (0 for none) and the stream number it is bound to.
struct KindCase {
    StreamKind kind;
    UINT stride;
    DWORD fvf;
    int32_t streamIndex;
};

// Bone, bump and the two texture kinds have numbers 1 to 4 of their own, so they can stand beside
// geometry at 0. The remaining kinds also use 0.
const KindCase kKinds[] = {
    {STREAM_GEOMETRY, 32, 0, 0},   {STREAM_BONE, 16, 0, 1},       {STREAM_BUMP, 24, 0, 2},
    {STREAM_TEX0, 32, 0, 3},       {STREAM_TEX1, 32, 0, 4},       {STREAM_WORLD, 64, 0x4D2, 0},
    {STREAM_WORLDBUMP, 88, 0, 0},  {STREAM_SCREEN, 28, 0x144, 0}, {STREAM_PROJECTED, 16, 0, 0},
    {STREAM_LWORLD, 28, 0x1C2, 0},
};

// The description starts zeroed, so if GetDesc fails the caller compares zeros and not leftover
// memory.
D3DVERTEXBUFFER_DESC DescOf(IDirect3DVertexBuffer9* vb) {
    D3DVERTEXBUFFER_DESC d{};
    EXPECT_EQ(vb->GetDesc(&d), D3D_OK);
    return d;
}

}  // namespace

// The device buffer's size is the vertex count times the stride; for STREAM_WORLD that is 10 x 64
// = 640 bytes. Once each buffer is destroyed in turn, no device buffer may be left alive.
TEST_F(PipeTest, EachStreamKindMakesOneDeviceStreamOfItsLayout) {
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.kind);
        VantVertexBuffer* vb = nullptr;
        ASSERT_EQ(pipe->CreateVertexBuffer(&vb, 10, c.kind, 0), VX_OK);
        ASSERT_NE(vb, nullptr);
        EXPECT_EQ(vb->GetStreamMask(), c.kind);
        EXPECT_EQ(vb->Num(), 10);
        GraphicsVBuf* s = vb->GetStream(c.kind);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->mStride, int32_t(c.stride));
        EXPECT_EQ(s->mStreamIndex, c.streamIndex);
        EXPECT_EQ(s->mFVF, c.fvf);
        const D3DVERTEXBUFFER_DESC d = DescOf(s->mVB);
        EXPECT_EQ(d.Size, 10 * c.stride);
        EXPECT_EQ(d.FVF, c.fvf);
        EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
        pipe->DestroyVertexBuffer(vb, 0);
    }
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::VertexBuffer), 0);
}

TEST_F(PipeTest, SeparateKindsCombineIntoSeveralStreams) {
    VantVertexBuffer* vb = nullptr;
    ASSERT_EQ(pipe->CreateVertexBuffer(&vb, 8, STREAM_GEOMETRY | STREAM_TEX0, 0), VX_OK);
    EXPECT_EQ(vb->GetStreamMask(), STREAM_GEOMETRY | STREAM_TEX0);
    ASSERT_NE(vb->GetStream(STREAM_GEOMETRY), nullptr);
    ASSERT_NE(vb->GetStream(STREAM_TEX0), nullptr);
    EXPECT_EQ(vb->GetStream(STREAM_BONE), nullptr);
    EXPECT_EQ(vb->GetStream(STREAM_GEOMETRY)->mStreamIndex, 0);
    EXPECT_EQ(vb->GetStream(STREAM_TEX0)->mStreamIndex, 3);
    // Two kinds mean two device buffers, yet mObjectsCreated rises by one, since it counts the
    // engine's buffer and not its streams.
    EXPECT_EQ(vxd3d9::CallCount("CreateVertexBuffer"), 2u);
    EXPECT_EQ(pipe->mObjectsCreated, 1);
    pipe->DestroyVertexBuffer(vb, 0);
}

// Write-only is the default when no flags are given, but BUFF_DYNAMIC alone drops it; a dynamic
// buffer is write-only just when BUFF_WRITEONLY is given too.
TEST_F(PipeTest, UsageFollowsTheBufferFlags) {
    struct {
        uint32_t creation;
        uint32_t pipeFlags;
        DWORD usage;
    } cases[] = {
        {0, 0, D3DUSAGE_WRITEONLY},
        {BUFF_WRITEONLY, 0, D3DUSAGE_WRITEONLY},
        {BUFF_DYNAMIC, 0, D3DUSAGE_DYNAMIC},
        {BUFF_DYNAMIC | BUFF_WRITEONLY, 0, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY},
        {0, PIPEF_SOFTWAREVP, D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING},
    };
    for (const auto& c : cases) {
        // The pipe's flags must be set before the buffer is made, because creation turns
        // PIPEF_SOFTWAREVP into BUFF_SOFTWARE on the buffer and into software processing on the
        // device side.
        pipe->Assign(c.pipeFlags);
        VantVertexBuffer* vb = nullptr;
        ASSERT_EQ(pipe->CreateVertexBuffer(&vb, 4, STREAM_WORLD, c.creation), VX_OK);
        EXPECT_EQ(DescOf(vb->GetStream(STREAM_WORLD)->mVB).Usage, c.usage) << c.creation;
        EXPECT_EQ(TestFlags(vb->Flags(), BUFF_SOFTWARE) != 0, c.pipeFlags != 0);
        pipe->DestroyVertexBuffer(vb, 0);
    }
}

TEST_F(PipeTest, EachStreamThatCannotBeMadeNamesItself) {
    for (const StreamKindInfo& info : kStreamKinds) {
        SCOPED_TRACE(info.name);
        // Failures left from the previous round are cleared first, so that the injected one hits
        // this kind's only CreateVertexBuffer call.
        vxd3d9::ClearInjectedFailures();
        vxd3d9::InjectFailure("CreateVertexBuffer", 1);
        VantVertexBuffer vb;
        // CreateStreams is called directly because the pipe's CreateVertexBuffer ends with a
        // general message of its own in place of the stream's name.
        EXPECT_EQ(vb.CreateStreams(Device(), 4, info.kind), VX_FAIL);
        EXPECT_EQ(LastError(), std::string("Error creating ") + info.name + " stream");
        EXPECT_EQ(vb.GetStream(info.kind), nullptr);
    }
}

TEST_F(PipeTest, AFailedStreamLeavesTheStreamsMadeBeforeIt) {
    // The second device call fails. Streams are made in the order geometry, bone, texture, so
    // geometry exists, bone fails and the texture stream is not tried. The streams already made
    // are not rolled back.
    vxd3d9::InjectFailure("CreateVertexBuffer", 2);
    VantVertexBuffer vb;
    EXPECT_EQ(vb.CreateStreams(Device(), 4, STREAM_GEOMETRY | STREAM_BONE | STREAM_TEX0), VX_FAIL);
    EXPECT_EQ(LastError(), "Error creating bone stream");
    EXPECT_NE(vb.GetStream(STREAM_GEOMETRY), nullptr);
    EXPECT_EQ(vb.GetStream(STREAM_BONE), nullptr);
    EXPECT_EQ(vb.GetStream(STREAM_TEX0), nullptr);
}

TEST_F(PipeTest, AFailedCreationDeletesOnlyABufferItMade) {
    // Starting from a null pointer, the pipe makes the buffer object itself, so on failure it
    // deletes it and leaves the pointer null.
    vxd3d9::InjectFailure("CreateVertexBuffer", 1);
    VantVertexBuffer* made = nullptr;
    EXPECT_EQ(pipe->CreateVertexBuffer(&made, 4, STREAM_WORLD, 0), VX_FAIL);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(LastError(), "Error creating DirectX vertex buffer");

    VantVertexBuffer* kept = nullptr;
    ASSERT_EQ(pipe->CreateVertexBuffer(&kept, 4, STREAM_WORLD, 0), VX_OK);
    VantVertexBuffer* const original = kept;
    vxd3d9::InjectFailure("CreateVertexBuffer", 1);
    // A pointer that is already set means the streams are remade inside that object. When this
    // fails the object stays the caller's, but its old device buffer is gone, as the live count of
    // 0 shows, and it still has to be destroyed.
    EXPECT_EQ(pipe->CreateVertexBuffer(&kept, 4, STREAM_WORLD, 0), VX_FAIL);
    EXPECT_EQ(kept, original);
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::VertexBuffer), 0);
    pipe->DestroyVertexBuffer(kept, 0);

    EXPECT_EQ(pipe->CreateVertexBuffer(nullptr, 4, STREAM_WORLD, 0), VX_FAIL);
    EXPECT_EQ(LastError(), "Invalid VANT vertex buffer pointer");
}

// Read-back adds READONLY and a dynamic buffer adds NOOVERWRITE, unless BUFF_DISCARD puts DISCARD
// in its place. A static buffer without read-back locks with 0.
TEST_F(PipeTest, LockFlagsFollowTheBufferFlags) {
    struct {
        uint32_t creation;
        DWORD lockFlags;
    } cases[] = {
        {0, 0},
        {BUFF_READBACK, D3DLOCK_READONLY},
        {BUFF_DYNAMIC, D3DLOCK_NOOVERWRITE},
        {BUFF_DYNAMIC | BUFF_DISCARD, D3DLOCK_DISCARD},
        {BUFF_DYNAMIC | BUFF_READBACK, D3DLOCK_READONLY | D3DLOCK_NOOVERWRITE},
    };
    for (const auto& c : cases) {
        VantVertexBuffer* vb = nullptr;
        ASSERT_EQ(pipe->CreateVertexBuffer(&vb, 16, STREAM_SCREEN, c.creation), VX_OK);
        // The log is emptied for each row so that the single Lock found below belongs to this
        // buffer.
        vxd3d9::ClearCallLog();
        pipe->LockVertexBuffer(vb, 2, 4, 0);
        EXPECT_TRUE(TestFlags(vb->Flags(), BUFF_LOCKED));
        const auto locks = Calls("IDirect3DVertexBuffer9::Lock");
        ASSERT_EQ(locks.size(), 1u);
        // The engine counts in vertices and the device in bytes: start 2 and count 4 at a stride
        // of 28 become offset 56 and size 112.
        EXPECT_EQ(Argument(locks[0], 0), std::to_string(2 * 28));
        EXPECT_EQ(Argument(locks[0], 1), std::to_string(4 * 28));
        EXPECT_EQ(LastArgument(locks[0]), std::to_string(c.lockFlags)) << c.creation;
        pipe->UnlockVertexBuffer(vb, 0);
        pipe->DestroyVertexBuffer(vb, 0);
    }
}

TEST_F(PipeTest, LockingTwiceOrUnlockingTwiceDoesNothing) {
    VantVertexBuffer* vb = nullptr;
    ASSERT_EQ(pipe->CreateVertexBuffer(&vb, 16, STREAM_WORLD, 0), VX_OK);
    vxd3d9::ClearCallLog();
    pipe->LockVertexBuffer(vb, 0, 0, 0);
    void* first = vb->LockedData(STREAM_WORLD);
    ASSERT_NE(first, nullptr);
    // The second lock asks for a different range but is ignored: the pointer from the first lock
    // stays in force, still at vertex 0. A caller that needs another range must unlock first.
    pipe->LockVertexBuffer(vb, 4, 4, 0);
    EXPECT_EQ(vb->LockedData(STREAM_WORLD), first);
    EXPECT_EQ(vxd3d9::CallCount("IDirect3DVertexBuffer9::Lock"), 1u);
    pipe->UnlockVertexBuffer(vb, 0);
    // The buffer is no longer locked, so this call does not reach the device.
    pipe->UnlockVertexBuffer(vb, 0);
    EXPECT_EQ(vxd3d9::CallCount("IDirect3DVertexBuffer9::Unlock"), 1u);
    EXPECT_EQ(vb->LockedData(STREAM_WORLD), nullptr);
    pipe->DestroyVertexBuffer(vb, 0);
}

TEST_F(PipeTest, UnlockingOneStreamClearsTheLockedMarkButNotTheOthers) {
    VantVertexBuffer* vb = nullptr;
    ASSERT_EQ(pipe->CreateVertexBuffer(&vb, 16, STREAM_GEOMETRY | STREAM_TEX0, 0), VX_OK);
    // A last argument of 0 takes in all the buffer's streams, here both.
    pipe->LockVertexBuffer(vb, 0, 0, 0);
    ASSERT_TRUE(TestFlags(vb->Flags(), BUFF_LOCKED));
    // BUFF_LOCKED is one mark for the whole buffer, and unlocking a single stream clears it. A
    // clear mark therefore does not prove that no stream is locked; the stream's own mLockCount
    // does tell.
    pipe->UnlockVertexBuffer(vb, STREAM_GEOMETRY);
    EXPECT_FALSE(TestFlags(vb->Flags(), BUFF_LOCKED));
    EXPECT_EQ(vb->LockedData(STREAM_GEOMETRY), nullptr);
    EXPECT_NE(vb->LockedData(STREAM_TEX0), nullptr);
    EXPECT_EQ(vb->GetStream(STREAM_TEX0)->mLockCount, 1);
    // Destroying unlocks what is still locked.
    pipe->DestroyVertexBuffer(vb, 0);
}

// A range must start inside the buffer and end by its last vertex. 90 + 20 = 110 passes the 100
// vertices, and a start of 100 is refused even with count 0, as nothing remains. INT32_MAX + 2
// does not fit in 32 bits, so a check on the plain sum could wrap to a negative value and let it
// through.
TEST_F(PipeTest, LocksNeverRunPastTheBuffersEnd) {
    VantVertexBuffer* vb = nullptr;
    ASSERT_EQ(pipe->CreateVertexBuffer(&vb, 100, STREAM_WORLD, 0), VX_OK);
    struct {
        int32_t start, count;
    } refused[] = {{90, 20}, {-1, 4}, {100, 1}, {100, 0}, {0, -5}, {0, 101}, {INT32_MAX, 2}};
    for (const auto& r : refused) {
        // Both the log and the last error are cleared for each range, or an earlier refusal's
        // message would satisfy the check for this one.
        vxd3d9::ClearCallLog();
        ErrorReporter::ClearLastError();
        pipe->LockVertexBuffer(vb, r.start, r.count, 0);
        EXPECT_FALSE(TestFlags(vb->Flags(), BUFF_LOCKED)) << r.start << "+" << r.count;
        EXPECT_EQ(vb->LockedData(STREAM_WORLD), nullptr);
        EXPECT_EQ(vxd3d9::CallCount("IDirect3DVertexBuffer9::Lock"), 0u);
        EXPECT_NE(LastError(), "");
    }
    // A count of 0 runs from the start to the end.
    vxd3d9::ClearCallLog();
    // From vertex 60 of 100 there are 40 left; at 64 bytes each that is offset 3840 and size 2560.
    pipe->LockVertexBuffer(vb, 60, 0, 0);
    ASSERT_TRUE(TestFlags(vb->Flags(), BUFF_LOCKED));
    const auto locks = Calls("IDirect3DVertexBuffer9::Lock");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(Argument(locks[0], 0), std::to_string(60 * 64));
    EXPECT_EQ(Argument(locks[0], 1), std::to_string(40 * 64));
    pipe->UnlockVertexBuffer(vb, 0);
    pipe->DestroyVertexBuffer(vb, 0);
}

TEST_F(PipeTest, ReleasedStreamsKeepTheirMaskAndCanBeMadeAgain) {
    VantVertexBuffer* vb = nullptr;
    ASSERT_EQ(pipe->CreateVertexBuffer(&vb, 16, STREAM_GEOMETRY | STREAM_BUMP, 0), VX_OK);
    // Releasing frees the device buffers but keeps the mask, and that mask is all the later
    // creation needs to know which streams to make.
    vb->ReleaseStreams(0);
    EXPECT_TRUE(TestFlags(vb->Flags(), BUFF_RELEASED));
    EXPECT_EQ(vb->GetStreamMask(), STREAM_GEOMETRY | STREAM_BUMP);
    EXPECT_EQ(vb->GetStream(STREAM_GEOMETRY), nullptr);
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::VertexBuffer), 0);
    VantVertexBuffer* const same = vb;
    // The pointer is still set, so the same object gets its two streams back and loses
    // BUFF_RELEASED; pointers held elsewhere to the engine buffer stay good.
    ASSERT_EQ(pipe->CreateVertexBuffer(&vb, 16, vb->GetStreamMask(), 0), VX_OK);
    EXPECT_EQ(vb, same);
    EXPECT_FALSE(TestFlags(vb->Flags(), BUFF_RELEASED));
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::VertexBuffer), 2);
    pipe->DestroyVertexBuffer(vb, 0);
}

TEST_F(PipeTest, AStreamStillHeldElsewhereIsReportedNotFatal) {
    VantVertexBuffer* vb = nullptr;
    ASSERT_EQ(pipe->CreateVertexBuffer(&vb, 4, STREAM_WORLD, 0), VX_OK);
    IDirect3DVertexBuffer9* device = vb->GetStream(STREAM_WORLD)->mVB;
    // The extra reference keeps the device buffer alive past the destruction, which then reports
    // an error because its own release was not the last. The pointer was fetched beforehand, since
    // the engine buffer is gone afterwards.
    device->AddRef();
    pipe->DestroyVertexBuffer(vb, 0);
    EXPECT_EQ(LastError(), "GraphicsVBuf: hrRetVal == D3D_OK");
    // A return of 0 shows the test held the last reference, so the engine did give up its own
    // despite the error.
    EXPECT_EQ(device->Release(), 0u);
}

TEST_F(PipeTest, StreamAccessorsReachOneStreamOrNone) {
    VantVertexBuffer* vb = nullptr;
    ASSERT_EQ(pipe->CreateVertexBuffer(&vb, 12, STREAM_SCREEN, 0), VX_OK);
    // A kind of 0 means the buffer's only stream. That works here with one kind; with two, as
    // below, it finds none and gives 0.
    EXPECT_EQ(vb->GetStreamStride(0), 28);
    EXPECT_EQ(vb->GetStreamVertexCount(STREAM_SCREEN), 12);
    EXPECT_EQ(vb->GetStreamStride(STREAM_WORLD), 0);
    // The setter accepts 0 in the same way and so reaches the screen stream.
    vb->SetStreamCount2(0, 7);
    EXPECT_EQ(vb->GetStream(STREAM_SCREEN)->mCount2, 7);
    vb->SetStreamIndex(STREAM_GEOMETRY, 5);  // absent: ignored
    EXPECT_EQ(vb->GetGeometryCount2(), 0);
    pipe->DestroyVertexBuffer(vb, 0);

    vb = nullptr;
    ASSERT_EQ(pipe->CreateVertexBuffer(&vb, 12, STREAM_GEOMETRY | STREAM_BONE, 0), VX_OK);
    EXPECT_EQ(vb->GetStreamStride(0), 0);  // two kinds name no one stream
    pipe->DestroyVertexBuffer(vb, 0);
}

// Only the flags for vertex parts carry over to the mask. MSF_INDEXED describes no vertex stream
// and gives 0, as does a null strip.
TEST(StreamMaskTest, StripPartsGiveStreamKinds) {
    struct {
        uint32_t stripFlags;
        StreamKind mask;
    } cases[] = {
        {MSF_GEOMETRY | MSF_TEX0, STREAM_GEOMETRY | STREAM_TEX0},
        {MSF_BONE | MSF_BUMP | MSF_TEX1, STREAM_BONE | STREAM_BUMP | STREAM_TEX1},
        {MSF_WORLD, STREAM_WORLD},
        {MSF_WORLDBUMP, STREAM_WORLDBUMP},
        {MSF_INDEXED, 0},
    };
    for (const auto& c : cases) {
        MeshStrip strip;
        strip.Assign(c.stripFlags);
        EXPECT_EQ(StreamMaskFromMeshFlags(&strip), c.mask) << c.stripFlags;
    }
    EXPECT_EQ(StreamMaskFromMeshFlags(nullptr), 0u);
}

// A plain GraphicsPipe has no device here, yet creation succeeds and gives engine objects with
// flags but no device buffers, so calling code can run unchanged.
TEST(NullRendererBuffersTest, BuffersWithoutDeviceSides) {
    GraphicsPipe pipe;
    pipe.Assign(PIPEF_SOFTWAREVP);
    VantVertexBuffer* vb = nullptr;
    ASSERT_EQ(pipe.CreateVertexBuffer(&vb, 10, STREAM_WORLD, BUFF_DYNAMIC | BUFF_POOLED | BUFF_READBACK), VX_OK);
    ASSERT_NE(vb, nullptr);
    // BUFF_SOFTWARE comes from the pipe's flag, while the requested BUFF_POOLED is not kept.
    EXPECT_EQ(vb->Flags(), uint32_t(BUFF_SOFTWARE | BUFF_DYNAMIC | BUFF_READBACK));
    EXPECT_EQ(vb->GetStream(STREAM_WORLD), nullptr);
    // With no stream to lock, the locked mark stays clear, and the buffer can be destroyed without
    // an unlock.
    pipe.LockVertexBuffer(vb, 0, 0, 0);
    EXPECT_FALSE(TestFlags(vb->Flags(), BUFF_LOCKED));
    pipe.DestroyVertexBuffer(vb, 0);

    VantIndexBuffer* ib = nullptr;
    // Index buffers follow the same rule: the object exists, its device buffer is null, and only a
    // null output pointer makes creation fail here.
    ASSERT_EQ(pipe.CreateIndexBuffer(&ib, 10, BUFF_WRITEONLY), VX_OK);
    EXPECT_EQ(ib->GetDeviceBuffer(), nullptr);
    pipe.DestroyIndexBuffer(ib);
    EXPECT_EQ(pipe.CreateIndexBuffer(nullptr, 10, 0), VX_FAIL);
    EXPECT_STREQ(ErrorReporter::LastErrorText(), "Invalid VANT index buffer pointer");
}
