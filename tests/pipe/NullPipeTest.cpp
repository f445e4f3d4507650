// The base renderer as the null renderer of configuration flag 1.
#include <cstring>
#include <string>
#include <vector>

#include "Mesh.h"
#include "VantIndexBuffer.h"
#include "VantVertexBuffer.h"
#include "PipeTestSupport.h"
#include "View.h"

namespace {

// With ENGCF_NULLPIPE the engine has a CurrentPipe but no CurrentDX9Pipe, so the calls below reach
// the base class. Queries succeed with neutral values, and only what needs a real mode fails.
TEST_F(PipeTest, FlagOneGivesTheNullRenderer) {
    Start(ENGCF_NULLPIPE);
    ASSERT_NE(CurrentPipe, nullptr);
    EXPECT_EQ(CurrentDX9Pipe, nullptr);
    EXPECT_NE(CurrentPipe->Flags() & PIPEF_NULLRENDERER, 0u);
    EXPECT_EQ(vxd3d9::LiveObjectCount(), 0) << "the null renderer makes no Direct3D object";
    EXPECT_EQ(mCore->GetDisplayDriverCount(), 0);
    EXPECT_EQ(mCore->GetDisplayDriver(0), nullptr);
    EXPECT_EQ(GlobalViews.Num(), 0) << "only the Direct3D 9 renderer makes a shadow view";

    GraphicsPipe& pipe = *CurrentPipe;
    EXPECT_EQ(pipe.GetColorWriteMask(), 0xFu);
    EXPECT_EQ(pipe.GetTextureMemoryThreshold(), 0x800000);
    EXPECT_EQ(pipe.GetShadowIntensity(), 0x80000000u);
    EXPECT_EQ(pipe.GetTexture16Format(), PFC_NONE);
    EXPECT_EQ(pipe.GetTexture32Format(), PFC_NONE);
    EXPECT_EQ(pipe.GetTextureFormatForDepth(1), PFC_NONE);
    EXPECT_EQ(pipe.GetScreenFormat(), PFC_NONE) << "no format before a mode is set";
    EXPECT_EQ(pipe.GetD3DDevice(), nullptr);
    EXPECT_EQ(pipe.GetAvailableTextureMemory(), 0u);
    EXPECT_STREQ(pipe.GetCoreShaderArchive(), "CORESHADERS.KAV");

    // The out values start at 5 so that a zero afterwards proves the call wrote them. A success
    // that left them alone would fail here.
    int32_t w = 5, h = 5;
    PixelFormatCode f = 5;
    EXPECT_EQ(pipe.GetDesktopMode(&w, &h, &f), VX_OK);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(f, PFC_NONE);
    int32_t levels = 3;
    uint32_t kinds = 3;
    EXPECT_EQ(pipe.GetImageInfo("X.DDS", 0, &w, &h, &f, &levels, &kinds), VX_OK);
    EXPECT_EQ(f, PFC_NONE);
    EXPECT_EQ(levels, 0);
    EXPECT_EQ(kinds, 0u);
    int32_t bits = 7;
    pipe.D3DToPixelFormat(D3DFMT_A8R8G8B8, &bits, &f);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(f, PFC_NONE);

    // A success must never leave an out pointer for the caller to trust.
    IDirect3DSurface9* surface = reinterpret_cast<IDirect3DSurface9*>(uintptr_t(0x10));
    EXPECT_EQ(pipe.GetBestSurface(nullptr, &surface, 0, VIDEOSURFACE, 0), VX_OK);
    EXPECT_EQ(surface, nullptr);
    // Buffers are made without device buffers.
    VantVertexBuffer* vb = nullptr;
    EXPECT_EQ(pipe.CreateVertexBuffer(&vb, 4, 0x1000, 0), VX_OK);
    ASSERT_NE(vb, nullptr);
    // The buffer object is real, yet the stream asked for with the same 0x1000 as at creation is
    // null. A caller has to check the stream pointer even when CreateVertexBuffer returned VX_OK.
    EXPECT_EQ(vb->GetStream(0x1000), nullptr);
    // The buffer goes back to the pipe that made it while that pipe still exists; after Stop,
    // CurrentPipe is null.
    pipe.DestroyVertexBuffer(vb, 0);

    // Nothing to set a mode on; presenting does nothing.
    EXPECT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, WMF_WINDOWED, 0, 0), VX_FAIL);
    EXPECT_EQ(LastText(), "Error setting video mode 800 x 600 x 8");
    EXPECT_EQ(mCore->Flip(0), VX_OK);
    // Flip succeeds without a mode, but asking for the current mode is an error, and its text
    // replaces the one SetVideoMode left.
    EXPECT_EQ(mCore->GetCurrentModeInfo(0, &w, &h, nullptr, nullptr, nullptr), VX_FAIL);
    EXPECT_EQ(LastText(), "No current video driver is set");
    mCore->ReleaseAllResources();
    Stop();
}

TEST_F(PipeTest, WithoutFlagOneTheDirect3DRendererIsTheCurrentOne) {
    Start(0);
    ASSERT_NE(CurrentDX9Pipe, nullptr);
    // The cast turns the derived pointer into the base type, so the check is that both globals
    // name one object.
    EXPECT_EQ(static_cast<GraphicsPipe*>(CurrentDX9Pipe), CurrentPipe);
    EXPECT_EQ(CurrentPipe->Flags() & PIPEF_NULLRENDERER, 0u);
    // Start sets no video mode, so the Direct3D interface must exist before the first one is set.
    EXPECT_NE(Pipe()->mD3D, nullptr);
    EXPECT_EQ(Pipe()->GetTextureMemoryThreshold(), 0x418000);
    EXPECT_EQ(Pipe()->StaticVertexPoolSize(), 32768);
    EXPECT_EQ(Pipe()->mPools[GraphicsPipe::POOL_DYNAMIC_VERTEX].defaultSize, 2048);
    EXPECT_EQ(Pipe()->mTextureFactor, 0xFFFFFFFFu);
    EXPECT_TRUE(Pipe()->mClipping);
    EXPECT_EQ(Pipe()->mCullMode, int32_t(D3DCULL_CCW));
    EXPECT_NE(Pipe()->mGammaTimer, nullptr);
    // An ASSERT, because the next line dereferences the view.
    ASSERT_NE(Pipe()->mShadowAmbientView, nullptr);
    EXPECT_STREQ(Pipe()->mShadowAmbientView->GetName(), "SHADOWAMBIENT");
    EXPECT_NE(GlobalViews.Find(Pipe()->mShadowAmbientView), nullptr);
    // Shutdown empties the view lists before the renderer goes: the view
    // must be deleted once (the sanitizer watches).
    Stop();
    EXPECT_EQ(GlobalViews.Num(), 0);
}

// The cores are made by hand rather than with Start, which takes flags only and could not pass a
// shader path or mode limits. mCore stays null, so TearDown has nothing to stop.
TEST_F(PipeTest, ConfigurationReachesTheRenderer) {
    struct Case {
        uint32_t flags;
        bool builtInOnly;
        int32_t spans;
    };
    // ENGCF_SHADERFILES turns the built-in-only setting off. Without a span flag the count is 1,
    // and with both flags it is 2, so ENGCF_SPAN2 wins over ENGCF_SPAN3.
    const Case cases[] = {
        {0, true, 1},           {ENGCF_SHADERFILES, false, 1},        {ENGCF_SPAN2, true, 2},
        {ENGCF_SPAN3, true, 3}, {ENGCF_SPAN2 | ENGCF_SPAN3, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EngineConfig config;
        config.SetFlags(c.flags | ENGCF_NULLPIPE | ENGCF_NOSYSINFO);
        config.SetShaderPath("shaders/");
        EngineCore* core = nullptr;
        ASSERT_EQ(CreateEngineCore(&core, config), VX_OK);
        EXPECT_EQ(CurrentPipe->GetBuiltInShadersOnly(), c.builtInOnly);
        EXPECT_STREQ(CurrentPipe->GetShaderPath(), "shaders/");
        EXPECT_EQ(CurrentPipe->mSpanCount, c.spans);
        EXPECT_EQ(DestroyEngineCore(&core), VX_OK);
    }
    // The Direct3D 9 renderer takes the mode limits.
    EngineConfig config;
    config.SetFlags(ENGCF_NOSYSINFO);
    // The order is minimum width and height, then maximum width and height: 640 arrives in
    // mMinWidth and 1024 in mMaxHeight.
    config.SetModeLimits(640, 480, 1280, 1024);
    EngineCore* core = nullptr;
    ASSERT_EQ(CreateEngineCore(&core, config), VX_OK);
    EXPECT_EQ(CurrentPipe->mMinWidth, 640);
    EXPECT_EQ(CurrentPipe->mMaxHeight, 1024);
    EXPECT_EQ(DestroyEngineCore(&core), VX_OK);
}

// The setter takes a number, not a truth value: 2 and 255 read back as false, so a caller must
// pass exactly 1 to turn the setting on.
TEST(NullPipe, OnlyOneCountsAsTrueForBuiltInShaders) {
    GraphicsPipe pipe;
    for (uint8_t v : {uint8_t(0), uint8_t(2), uint8_t(255)}) {
        pipe.SetBuiltInShadersOnly(v);
        EXPECT_FALSE(pipe.GetBuiltInShadersOnly()) << int(v);
    }
    pipe.SetBuiltInShadersOnly(1);
    EXPECT_TRUE(pipe.GetBuiltInShadersOnly());
}

TEST(NullPipe, ShaderFolderIsBoundedAndTerminated) {
    GraphicsPipe pipe;
    EXPECT_GT(std::strlen(pipe.GetShaderPath()), 0u);
    // 600 characters are far more than either name can hold. Both are cut to 255, and strlen
    // stopping there shows that the terminator is in place.
    std::string longName(600, 'a');
    pipe.SetShaderPath(longName.c_str());
    pipe.SetCoreShaderArchive(longName.c_str());
    EXPECT_EQ(std::strlen(pipe.GetShaderPath()), 255u);
    EXPECT_EQ(std::strlen(pipe.GetCoreShaderArchive()), 255u);
}

TEST(NullPipe, RoundUpToPowerOfTwo) {
    GraphicsPipe pipe;
    // Zero rounds up to 1, a power of two stays as it is, and 257 goes to 512. The last case, 1 <<
    // 30, is the largest power of two an int32_t can hold.
    const int32_t cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {255, 256}, {256, 256}, {257, 512}, {1 << 30, 1 << 30}};
    for (const auto& c : cases) {
        int32_t v = c[0];
        // The value is rounded in place and the same pointer comes back, so the call can be used
        // inside an expression.
        EXPECT_EQ(pipe.RoundUpToPowerOfTwo(&v), &v);
        EXPECT_EQ(v, c[1]) << c[0];
    }
}

TEST(NullPipe, MeshEstimatesAndRelease) {
    GraphicsPipe pipe;
    EXPECT_EQ(pipe.GetMeshBufferSize(nullptr), 0u);
    Mesh mesh;
    mesh.mNumStrips = 2;
    mesh.mStrips = new MeshStrip[2];
    mesh.mStrips[0].mNumVertices = 10;
    mesh.mStrips[0].mNumIndices = 12;
    mesh.mStrips[1].SetFlags(MSF_WORLDBUMP);
    mesh.mStrips[1].mNumVertices = 3;
    mesh.mStrips[1].mNumIndices = 3;
    // Strip 0 takes 10 x 64 + 12 x 2 = 664 bytes. Strip 1 has MSF_WORLDBUMP, which raises a vertex
    // from 64 to 88 bytes: 3 x 88 + 3 x 2 = 270. The total is 934.
    EXPECT_EQ(pipe.GetMeshBufferSize(&mesh), 10u * 64 + 12 * 2 + 3 * 88 + 3 * 2);

    // The strip holds one reference on each buffer; releasing drops it and
    // leaves the buffers (their pools' to free) alive.
    VantVertexBuffer vb;
    VantIndexBuffer ib;
    // One reference on vb and two on ib show a single drop each: 1 to 0 and 2 to 1. Both buffers
    // are on the stack, so a delete at zero would free memory that new never gave out.
    vb.IncRefCount();
    ib.IncRefCount();
    ib.IncRefCount();
    mesh.mStrips[0].mVB = &vb;
    mesh.mStrips[0].mIB = &ib;
    mesh.mStrips[0].mFirstVertex = 7;
    mesh.mStrips[0].mFirstIndex = 9;
    // Three upload flags and one that has nothing to do with uploading: the release must clear the
    // first three and keep MESHF_TRILIST.
    mesh.SetFlags(MESHF_UPLOADED_A | MESHF_UPLOADED | MESHF_UPLOADED_B | MESHF_TRILIST);
    pipe.ReleaseMesh(&mesh);
    EXPECT_EQ(mesh.mStrips[0].mVB, nullptr);
    EXPECT_EQ(mesh.mStrips[0].mIB, nullptr);
    EXPECT_EQ(mesh.mStrips[0].mFirstVertex, 0);
    EXPECT_EQ(mesh.mStrips[0].mFirstIndex, 0);
    EXPECT_EQ(mesh.Flags(), uint32_t(MESHF_TRILIST));
    EXPECT_EQ(vb.RefCount(), 0);
    EXPECT_EQ(ib.RefCount(), 1);
    pipe.ReleaseMesh(nullptr);
}

// Records the buckets DrawView asks for.
class BucketSpy : public GraphicsPipe {
public:
    // Stores the arguments instead of drawing and ignores the scene and view, which lets the test
    // pass null for both.
    void DrawBucket(Scene*, View*, int32_t bucket, int32_t blendLaterPasses, uint8_t emptyQueues) override {
        calls.push_back({bucket, blendLaterPasses, emptyQueues});
    }
    // Filled by position in DrawBucket, so the fields must stay in the order bucket, blend, empty.
    struct Call {
        int32_t bucket, blend;
        uint8_t empty;
    };
    std::vector<Call> calls;
};

TEST(NullPipe, DrawViewDrawsTheFiveBucketsInOrder) {
    BucketSpy pipe;
    pipe.DrawView(nullptr, nullptr, 1);
    // The loop below indexes five calls, so a wrong count has to end the test here.
    ASSERT_EQ(pipe.calls.size(), 5u);
    // Buckets 0 and 2 are asked to blend their later passes, while 1, 3 and 4 are not. The third
    // argument of DrawView reaches each bucket unchanged.
    const int32_t blend[] = {1, 0, 1, 0, 0};
    for (int32_t b = 0; b < 5; ++b) {
        EXPECT_EQ(pipe.calls[b].bucket, b);
        EXPECT_EQ(pipe.calls[b].blend, blend[b]);
        EXPECT_EQ(pipe.calls[b].empty, 1);
    }
}

TEST(NullPipe, InitClearsFogAndSceneFlagsFollowBeginAndEnd) {
    GraphicsPipe pipe;
    // Set by hand first, so that the zero after Init shows a change.
    pipe.mFogEnabled = 1;
    EXPECT_EQ(pipe.Init(), VX_OK);
    EXPECT_EQ(pipe.mFogEnabled, 0);
    pipe.BeginScene(false);
    EXPECT_TRUE(pipe.mInScene);
    pipe.EndScene(false);
    EXPECT_FALSE(pipe.mInScene);
    EXPECT_EQ(pipe.GetShaderLevel(), 2) << "0x408 is level 2";
    // The level follows mShaderCode as soon as it is assigned, with no other call in between.
    pipe.mShaderCode = SLC_LEVEL1;
    EXPECT_EQ(pipe.GetShaderLevel(), 1);
    pipe.mShaderCode = SLC_LEVEL0;
    EXPECT_EQ(pipe.GetShaderLevel(), 0);
}

}  // namespace
