// The renderer's state cache: what reaches the device, and when.
#include <string>
#include <utility>
#include <vector>

#include "GraphicsVBuf.h"
#include "Mesh.h"
#include "DX9PipeTestSupport.h"
#include "RenderFlags.h"
#include "Surface.h"
#include "View.h"

using pipetest::PipeTest;

namespace {

using StateWrite = std::pair<int, uint32_t>;

// Render-state writes that reached the device since the log was cleared.
std::vector<StateWrite> StateWrites() {
    std::vector<StateWrite> out;
    for (const vxd3d9::CallRecord& r : vxd3d9::CallLog()) {
        // The log holds calls of many kinds under their full interface name; only render-state
        // writes are picked out, in the order they were made.
        if (r.method != "IDirect3DDevice9::SetRenderState") continue;
        const size_t comma = r.arguments.find(", ");
        // The logged arguments are decimal text, the state and then the value: "24, 63" becomes
        // the pair (24, 63). The value is parsed as unsigned long because it can go up to
        // 0xFFFFFFFF, past the range of stoi.
        out.emplace_back(std::stoi(r.arguments.substr(0, comma)), uint32_t(std::stoul(r.arguments.substr(comma + 2))));
    }
    return out;
}

// Asks the device itself and not the pipe's cache, so a value that was recorded but not sent would
// be noticed.
uint32_t DeviceState(IDirect3DDevice9* device, D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    EXPECT_EQ(device->GetRenderState(state, &value), D3D_OK);
    return value;
}

}  // namespace

TEST_F(PipeTest, ARepeatedStateSetReachesTheDeviceOnce) {
    // Five sets of 63 make one write. The change to 64 makes a second, and its repeat none.
    for (int i = 0; i < 5; ++i) pipe->SetRenderState(D3DRS_ALPHAREF, 63);
    pipe->SetRenderState(D3DRS_ALPHAREF, 64);
    pipe->SetRenderState(D3DRS_ALPHAREF, 64);
    EXPECT_EQ(StateWrites(), (std::vector<StateWrite>{{D3DRS_ALPHAREF, 63}, {D3DRS_ALPHAREF, 64}}));
}

TEST_F(PipeTest, AfterTheCacheIsClearedOnlyAllOnesIsTakenAsSent) {
    // A cleared cache holds all ones in its entries as the mark for unknown. A 0 differs from that
    // mark and is sent, while 0xFFFFFFFF equals it and is taken as already there.
    pipe->SetRenderState(D3DRS_ZENABLE, 0);
    pipe->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
    EXPECT_EQ(StateWrites(), (std::vector<StateWrite>{{D3DRS_ZENABLE, 0}}));
}

TEST_F(PipeTest, StatesPastTheCacheGoStraightToTheDevice) {
    // State 300 lies past the end of the cached range, so there is no entry to compare with and
    // the repeated value is sent again.
    const auto beyond = D3DRENDERSTATETYPE(300);
    pipe->SetRenderState(beyond, 1);
    pipe->SetRenderState(beyond, 1);
    EXPECT_EQ(vxd3d9::CallCount("SetRenderState"), 2u);
}

TEST_F(PipeTest, RenderFlagsBecomeStatesOnlyForTheBitsThatChanged) {
    struct Step {
        const char* what;
        // A blend pair carries the source factor in its low 16 bits and the destination factor in
        // its high 16 bits: 0x30004 is expected to write SRCBLEND 4 and DESTBLEND 3.
        uint32_t flags, blendPair, alphaRef;
        std::vector<StateWrite> writes;
    };
    // Each step starts from the state the previous steps left.
    const Step steps[] = {
        {"alpha blended",
         MRF_BLEND,
         BLENDPAIR_SRCALPHA_INVSRCALPHA,
         0,
         {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, 5}, {D3DRS_DESTBLEND, 6}}},
        {"same again", MRF_BLEND, BLENDPAIR_SRCALPHA_INVSRCALPHA, 0, {}},
        {"additive after blended: one/one whatever pair is passed",
         MRF_ADDITIVE,
         BLENDPAIR_SRCALPHA_INVSRCALPHA,
         0,
         {{D3DRS_ALPHABLENDENABLE, 0},
          {D3DRS_SRCBLEND, 2},
          {D3DRS_DESTBLEND, 1},
          {D3DRS_ALPHABLENDENABLE, 1},
          {D3DRS_DESTBLEND, 2}}},
        {"plain after additive keeps blending on", 0, 0, 0, {}},
        {"alpha test", MRF_ALPHATEST, 0, 100, {{D3DRS_ALPHATESTENABLE, 1}, {D3DRS_ALPHAREF, 100}}},
        {"new alpha reference only", MRF_ALPHATEST, 0, 120, {{D3DRS_ALPHAREF, 120}}},
        {"two-sided and specular",
         MRF_TWOSIDED | MRF_SPECULAR,
         0,
         120,
         {{D3DRS_CULLMODE, D3DCULL_NONE}, {D3DRS_SPECULARENABLE, 1}, {D3DRS_ALPHATESTENABLE, 0}}},
        {"one-sided again restores the pipe's cull mode",
         0,
         0,
         0,
         {{D3DRS_CULLMODE, D3DCULL_CCW}, {D3DRS_SPECULARENABLE, 0}}},
        {"flat and Gouraud at once: Gouraud wins",
         MRF_FLAT | MRF_GOURAUD,
         0,
         0,
         {{D3DRS_SHADEMODE, D3DSHADE_FLAT}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD}}},
        {"clearing shading bits sets nothing", 0, 0, 0, {}},
        {"blended with a new pair: blending is already on",
         MRF_BLEND,
         0x30004,
         0,
         {{D3DRS_SRCBLEND, 4}, {D3DRS_DESTBLEND, 3}}},
        {"blend pair changed, flags the same", MRF_BLEND, 0x30005, 0, {{D3DRS_SRCBLEND, 5}}},
    };
    for (const Step& step : steps) {
        // Cleared per step, so that the writes belong to that step alone. The pipe's state is
        // deliberately kept, since most steps are about the difference from the one before, and
        // moving a step changes what its neighbours should write.
        vxd3d9::ClearCallLog();
        pipe->SetRenderFlags(step.flags, step.blendPair, step.alphaRef);
        // Whole lists are compared, so order and repeats count too. The additive step, for one,
        // must turn blending off and on again and write DESTBLEND twice.
        EXPECT_EQ(StateWrites(), step.writes) << step.what;
        EXPECT_EQ(pipe->mRenderFlags, step.flags);
    }
    EXPECT_EQ(DeviceState(Device(), D3DRS_ALPHABLENDENABLE), 1u);
    // 0x30005 is the pair of the last step, source 5 and destination 3. Although that step wrote
    // only the source factor, the whole pair is recorded.
    EXPECT_EQ(pipe->mBlendPair, 0x30005u);
}

TEST_F(PipeTest, DepthWritingHasItsOwnCache) {
    pipe->SetZWrite(true);  // already on
    pipe->SetZWrite(false);
    pipe->SetZWrite(false);
    pipe->SetZWrite(true);
    EXPECT_EQ(StateWrites(), (std::vector<StateWrite>{{D3DRS_ZWRITEENABLE, 0}, {D3DRS_ZWRITEENABLE, 1}}));
    // The general cache still holds its all-ones mark for this state: SetZWrite keeps its own
    // record and leaves this entry alone.
    EXPECT_EQ(pipe->mRenderStates[D3DRS_ZWRITEENABLE], 0xFFFFFFFFu);
}

TEST_F(PipeTest, StreamsAndIndicesAreBoundOnlyWhenTheyChange) {
    VantVertexBuffer *world = nullptr, *separate = nullptr;
    VantIndexBuffer* ib = nullptr;
    ASSERT_EQ(pipe->CreateVertexBuffer(&world, 8, STREAM_WORLD, 0), VX_OK);
    ASSERT_EQ(pipe->CreateVertexBuffer(&separate, 8, STREAM_GEOMETRY | STREAM_TEX0 | STREAM_BUMP, 0), VX_OK);
    ASSERT_EQ(pipe->CreateIndexBuffer(&ib, 12, 0), VX_OK);
    // Cleared after the buffers are made, so that only the binding calls are counted.
    vxd3d9::ClearCallLog();

    pipe->SetVertexStreams(world);
    pipe->SetVertexStreams(world);
    pipe->SetIndices(ib);
    pipe->SetIndices(ib);
    EXPECT_EQ(vxd3d9::CallCount("SetStreamSource"), 1u);
    EXPECT_EQ(vxd3d9::CallCount("SetIndices"), 1u);
    EXPECT_EQ(pipe->mBoundStreams[0], world->GetStream(STREAM_WORLD)->mVB);

    // Separate streams bind each to its own index, in kind order.
    vxd3d9::ClearCallLog();
    pipe->SetVertexStreams(separate);
    const auto binds = Calls("IDirect3DDevice9::SetStreamSource");
    ASSERT_EQ(binds.size(), 3u);
    // Geometry goes to stream 0, the first texture coordinates to 2 and bump data to 3. Stream 1
    // is passed over because this buffer has no data of a kind that belongs there.
    EXPECT_EQ(pipetest::Argument(binds[0], 0), "0");
    EXPECT_EQ(pipetest::Argument(binds[1], 0), "2");
    EXPECT_EQ(pipetest::Argument(binds[2], 0), "3");
    // The last argument of SetStreamSource is the stride, here 24 bytes per vertex for the stream
    // bound at index 2.
    EXPECT_EQ(pipetest::LastArgument(binds[1]), "24");

    // A strip of separate streams binds no stream, but its index buffer.
    MeshStrip strip;
    strip.mVB = separate;
    strip.mIB = ib;
    // The index buffer is still bound from above and would be skipped as unchanged. Forgetting it
    // makes the bind below visible in the log.
    pipe->mBoundIndices = nullptr;
    vxd3d9::ClearCallLog();
    pipe->BindStripBuffers(&strip);
    EXPECT_EQ(vxd3d9::CallCount("SetStreamSource"), 0u);
    EXPECT_EQ(vxd3d9::CallCount("SetIndices"), 1u);
    strip.mVB = world;
    pipe->BindStripBuffers(&strip);
    // The log was not cleared in between, so this 1 is the total for both strips. The world buffer
    // counts as a change because stream 0 last held the separate buffer's geometry.
    EXPECT_EQ(vxd3d9::CallCount("SetStreamSource"), 1u);

    pipe->DestroyVertexBuffer(world, 0);
    pipe->DestroyVertexBuffer(separate, 0);
    pipe->DestroyIndexBuffer(ib);
}

TEST_F(PipeTest, AnInterleavedKindBindsOnlyItsOneStream) {
    VantVertexBuffer* vb = nullptr;
    // Two kinds are asked for, but the screen kind is interleaved and takes precedence: one bind
    // with a 28-byte stride, and none for the geometry.
    ASSERT_EQ(pipe->CreateVertexBuffer(&vb, 8, STREAM_GEOMETRY | STREAM_SCREEN, 0), VX_OK);
    vxd3d9::ClearCallLog();
    pipe->SetVertexStreams(vb);
    const auto binds = Calls("IDirect3DDevice9::SetStreamSource");
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(pipetest::LastArgument(binds[0]), "28");
    pipe->DestroyVertexBuffer(vb, 0);
}

TEST_F(PipeTest, ClearingAViewClearsDepthAndColourOnlyWhenAsked) {
    // Depth is cleared in all five cases. Colour is cleared only in the first, which has the
    // view's clear flag, no background surface and no 0x20000000 in the flags passed to Clear.
    struct {
        uint32_t flags, viewFlags;
        bool background;
        DWORD cleared;
    } cases[] = {
        {0, VIEWF_CLEAR, false, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER},
        {0, 0, false, D3DCLEAR_ZBUFFER},
        {0x20000000, VIEWF_CLEAR, false, D3DCLEAR_ZBUFFER},
        {0x20000000, VIEWF_CLEAR, true, D3DCLEAR_ZBUFFER},
        {0, VIEWF_CLEAR, true, D3DCLEAR_ZBUFFER},  // the background stands for the colour
    };
    for (const auto& c : cases) {
        View view;
        view.mFlags.Assign(c.viewFlags);
        view.mClearColor = 0x123456;
        Surface background;
        if (c.background) view.mBackground = &background;
        vxd3d9::ClearCallLog();
        pipe->Clear(&view, c.flags);
        const auto clears = Calls("IDirect3DDevice9::Clear");
        ASSERT_EQ(clears.size(), 1u);
        // A count of 0 with a null rectangle list makes Direct3D clear the whole viewport.
        EXPECT_EQ(pipetest::Argument(clears[0], 0), "0");
        EXPECT_EQ(pipetest::Argument(clears[0], 1), "NULL");
        // The log keeps arguments as decimal text, so target and depth together read "3" (1 | 2)
        // and depth alone "2".
        EXPECT_EQ(pipetest::Argument(clears[0], 2), std::to_string(c.cleared)) << c.flags << " " << c.background;
        if (c.cleared & D3DCLEAR_TARGET) { EXPECT_EQ(pipetest::Argument(clears[0], 3), std::to_string(0x123456)); }
        // The fourth argument is the depth value; 1 is the far end of the range, so whatever is
        // drawn next is nearer.
        EXPECT_EQ(pipetest::Argument(clears[0], 4), "1");
    }
}

TEST_F(PipeTest, DrawingABufferDrawsListsOrFansWithoutDepthTest) {
    VantVertexBuffer* vb = nullptr;
    ASSERT_EQ(pipe->CreateVertexBuffer(&vb, 64, STREAM_SCREEN, 0), VX_OK);
    // Turned on beforehand, so that the check after the draws can tell a restored depth test from
    // one that was left off.
    pipe->mZEnable = 1;
    struct {
        // Types 4 and 6 are Direct3D's triangle list and triangle fan. A list takes three vertices
        // per triangle and drops the remainder, so 30 and 31 vertices both give 10. The fan shares
        // its first vertex, so 6 vertices give 4 triangles.
        int32_t start, count, fan;
        std::string type, primitives;
    } cases[] = {{0, 30, 0, "4", "10"}, {6, 31, 0, "4", "10"}, {2, 6, 4, "6", "4"}};
    for (const auto& c : cases) {
        vxd3d9::ClearCallLog();
        pipe->DrawVertexBuffer(vb, c.start, c.count, nullptr, nullptr, 0x20, 0, 0, c.fan);
        const auto draws = Calls("IDirect3DDevice9::DrawPrimitive");
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(pipetest::Argument(draws[0], 0), c.type);
        EXPECT_EQ(pipetest::Argument(draws[0], 1), std::to_string(c.start));
        EXPECT_EQ(pipetest::Argument(draws[0], 2), c.primitives);
    }
    // Depth testing off for the draw and back afterwards; untextured
    // blending uses inverse source alpha / source alpha.
    EXPECT_EQ(pipe->mRenderStates[D3DRS_ZENABLE], 1u);
    EXPECT_EQ(pipe->mBlendPair, uint32_t(BLENDPAIR_INVSRCALPHA_SRCALPHA));
    EXPECT_EQ(pipe->mStageStates[0].GetColorPreset(), 0);
    EXPECT_EQ(pipe->mStageStates[0].GetAlphaPreset(), 2);
    EXPECT_EQ(pipe->mBoundStreams[0], vb->GetStream(STREAM_SCREEN)->mVB);
    vxd3d9::ClearCallLog();
    // A null buffer must return before any state is touched: the whole log has to be empty, not
    // only the draw calls.
    pipe->DrawVertexBuffer(nullptr, 0, 3, nullptr, nullptr, 0, 0, 0, 0);
    EXPECT_TRUE(vxd3d9::CallLog().empty());
    pipe->DestroyVertexBuffer(vb, 0);
}
