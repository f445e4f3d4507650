// Named device queries: made, issued, read and destroyed on the reference
// device.
#include <string>

#include "DeviceQuery.h"
#include "DX9PipeTestSupport.h"

using pipetest::PipeTest;

TEST_F(PipeTest, QueryIsCreatedIssuedReadAndDestroyed) {
    // The first two polls are answered with S_FALSE and the third with S_OK, so the three GetData
    // calls below must come out as two failures and one success.
    vxd3d9::SetQueryNotReadyPolls(2);
    DeviceQuery* q = nullptr;
    ASSERT_EQ(pipe->CreateQuery("OCCLUSION1", D3DQUERYTYPE_OCCLUSION, &q), VX_OK);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::Query), 1);
    // The type is asked about before it is made.
    const auto creates = Calls("IDirect3DDevice9::CreateQuery");
    ASSERT_EQ(creates.size(), 2u);
    // The first call passes a null output pointer and so makes no object, which is why two
    // CreateQuery calls leave one live query.
    EXPECT_EQ(pipetest::Argument(creates[0], 1), "NULL");
    // Names are matched without regard to case: the query was made as OCCLUSION1.
    EXPECT_EQ(pipe->FindQuery("occlusion1"), q);

    EXPECT_EQ(q->Begin(), VX_OK);
    EXPECT_TRUE(q->IsPending());
    EXPECT_EQ(q->End(), VX_OK);
    EXPECT_TRUE(q->IsPending());
    EXPECT_EQ(q->GetDataSize(), 4u);
    // Starts at a value the answer cannot have, so the zero checked below must have been written
    // by GetData.
    DWORD samples = 0xDEAD;
    // Not ready yet: the query stays pending and can be polled again.
    EXPECT_EQ(q->GetData(&samples, sizeof samples, true), VX_FAIL);
    EXPECT_EQ(q->GetData(&samples, sizeof samples, false), VX_FAIL);
    EXPECT_TRUE(q->IsPending());
    EXPECT_EQ(q->GetData(&samples, sizeof samples, true), VX_OK);
    EXPECT_FALSE(q->IsPending());
    EXPECT_EQ(samples, 0u);  // nothing was drawn

    const auto issues = Calls("IDirect3DQuery9::Issue");
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0].arguments, std::to_string(D3DISSUE_BEGIN));
    EXPECT_EQ(issues[1].arguments, std::to_string(D3DISSUE_END));
    const auto polls = Calls("IDirect3DQuery9::GetData");
    ASSERT_EQ(polls.size(), 3u);
    // The last argument of the engine's GetData picks the device flag: true becomes
    // D3DGETDATA_FLUSH, false becomes 0.
    EXPECT_EQ(pipetest::LastArgument(polls[0]), std::to_string(D3DGETDATA_FLUSH));
    EXPECT_EQ(pipetest::LastArgument(polls[1]), "0");
    EXPECT_EQ(polls[0].result, S_FALSE);
    EXPECT_EQ(polls[2].result, S_OK);

    // Issued again after its answer came.
    EXPECT_EQ(q->Begin(), VX_OK);
    // The query is destroyed between Begin and End, so a pending query must still give up its
    // device object and its place in the list.
    pipe->DestroyQueryByName("Occlusion1");
    EXPECT_EQ(pipe->FindQuery("OCCLUSION1"), nullptr);
    EXPECT_EQ(pipe->mQueries.Num(), 0);
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::Query), 0);
}

// Direct3D 9 gives these types no begin issue, yet Begin has to return VX_OK so that callers can
// use one Begin, End, GetData sequence for them too.
TEST_F(PipeTest, EndOnlyQueryTypesAcceptTheBeginEngineCodeAlwaysIssues) {
    struct {
        D3DQUERYTYPE type;
        // Bytes in the answer: a BOOL for the event, a UINT64 for both timestamp types.
        uint32_t size;
    } cases[] = {{D3DQUERYTYPE_EVENT, 4}, {D3DQUERYTYPE_TIMESTAMP, 8}, {D3DQUERYTYPE_TIMESTAMPFREQ, 8}};
    for (const auto& c : cases) {
        DeviceQuery* q = nullptr;
        ASSERT_EQ(pipe->CreateQuery(nullptr, c.type, &q), VX_OK);
        EXPECT_STREQ(q->GetName(), "UnnamedQuery");
        ASSERT_EQ(q->Begin(), VX_OK);
        ASSERT_EQ(q->End(), VX_OK);
        EXPECT_EQ(q->GetDataSize(), c.size);
        uint64_t answer = 0;
        EXPECT_EQ(q->GetData(&answer, c.size, true), VX_OK);
        pipe->DestroyQuery(q);
    }
}

// A query must be begun before End or GetData, and cannot be begun twice; a refused call leaves
// the pending state as it was.
TEST_F(PipeTest, QueryMisuseIsReportedAndChangesNothing) {
    DeviceQuery* q = nullptr;
    ASSERT_EQ(pipe->CreateQuery("q", D3DQUERYTYPE_EVENT, &q), VX_OK);
    uint32_t data = 0;
    EXPECT_EQ(q->End(), VX_FAIL);
    EXPECT_EQ(LastError(), "No pending query for q");
    EXPECT_EQ(q->GetData(&data, 4, false), VX_FAIL);
    EXPECT_EQ(LastError(), "No pending query for q");
    // The size is 0 here although the device object exists, because nothing has been issued.
    EXPECT_EQ(q->GetDataSize(), 0u);
    EXPECT_EQ(q->Begin(), VX_OK);
    EXPECT_EQ(q->Begin(), VX_FAIL);
    EXPECT_EQ(LastError(), "Query already issued for q");
    EXPECT_TRUE(q->IsPending());

    // Released before a device reset: nothing works until made anew.
    pipe->ReleaseDeviceQueries();
    // The device object is gone but the DeviceQuery stays in place, so q can still be called and
    // later be given a new device object.
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::Query), 0);
    EXPECT_FALSE(q->IsPending());
    for (int32_t result : {q->Begin(), q->End(), q->GetData(&data, 4, true)}) {
        EXPECT_EQ(result, VX_FAIL);
        EXPECT_EQ(LastError(), "No hw query object for q");
    }
    EXPECT_EQ(q->GetDataSize(), 0u);

    // Making the device object issues nothing, so the failure waits for Begin, which must then
    // leave the query not pending.
    vxd3d9::InjectFailure("IDirect3DQuery9::Issue", 1, D3DERR_INVALIDCALL);
    ASSERT_EQ(q->CreateDeviceQuery(Device()), VX_OK);
    EXPECT_EQ(q->Begin(), VX_FAIL);
    EXPECT_EQ(LastError(), "Error issuing query begin.");
    EXPECT_FALSE(q->IsPending());
}

TEST_F(PipeTest, QueriesThatCannotBeMadeLeaveNothingInTheList) {
    // A marker that is neither null nor a real object, and is never dereferenced; finding it
    // unchanged shows that a failed CreateQuery does not write the caller's pointer.
    DeviceQuery* q = reinterpret_cast<DeviceQuery*>(uintptr_t(1));
    EXPECT_EQ(pipe->CreateQuery("vcache", D3DQUERYTYPE_VCACHE, &q), VX_FAIL);
    EXPECT_EQ(LastError(), "Query type for vcache not available");
    EXPECT_EQ(q, reinterpret_cast<DeviceQuery*>(uintptr_t(1)));

    // Call 1 is the support check and call 2 makes the object, so this fails the creation of a
    // type that was reported as available.
    vxd3d9::InjectFailure("CreateQuery", 2);
    EXPECT_EQ(pipe->CreateQuery("occ", D3DQUERYTYPE_OCCLUSION, nullptr), VX_FAIL);
    EXPECT_EQ(LastError(), "Error creating device query occ");
    EXPECT_EQ(pipe->mQueries.Num(), 0);

    DeviceQuery lone;
    EXPECT_EQ(lone.Create("x", D3DQUERYTYPE_EVENT, nullptr), VX_FAIL);
    EXPECT_EQ(LastError(), "No HW device available for creating device query");
}

TEST_F(PipeTest, QueryNamesAreBoundedAndFoundFirstComeFirst) {
    const std::string longName(70, 'N');
    DeviceQuery *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(pipe->CreateQuery(longName.c_str(), D3DQUERYTYPE_EVENT, &a), VX_OK);
    // An overlong name is cut, not refused: 70 characters go in and the first 63 stay.
    EXPECT_EQ(std::string(a->GetName()), longName.substr(0, 63));
    ASSERT_EQ(pipe->CreateQuery("twin", D3DQUERYTYPE_EVENT, &b), VX_OK);
    // Duplicate names are allowed. Lookup and destruction by name take the earliest match, so
    // removing b uncovers c.
    ASSERT_EQ(pipe->CreateQuery("TWIN", D3DQUERYTYPE_EVENT, &c), VX_OK);
    EXPECT_EQ(pipe->FindQuery("Twin"), b);
    pipe->DestroyQueryByName("twin");
    EXPECT_EQ(pipe->FindQuery("twin"), c);
    EXPECT_EQ(pipe->FindQuery(nullptr), nullptr);

    // A query that is not the renderer's own is left alone.
    DeviceQuery stranger;
    // Created directly on the device, so it never enters the pipe's list. The two queries counted
    // at the end are a and c.
    ASSERT_EQ(stranger.Create("twin", D3DQUERYTYPE_EVENT, Device()), VX_OK);
    pipe->DestroyQuery(&stranger);
    EXPECT_STREQ(stranger.GetName(), "twin");
    EXPECT_EQ(pipe->mQueries.Num(), 2);
}

// The base GraphicsPipe reports success yet sets the pointer to null, so a caller has to test the
// pointer and not just the result.
TEST(NullRendererQueryTest, CreatesNothingAndFindsNothing) {
    GraphicsPipe pipe;
    DeviceQuery* q = reinterpret_cast<DeviceQuery*>(uintptr_t(1));
    EXPECT_EQ(pipe.CreateQuery("a", D3DQUERYTYPE_EVENT, &q), VX_OK);
    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(pipe.FindQuery("a"), nullptr);
}
