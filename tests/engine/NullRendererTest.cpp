// The null renderer's view draw: it walks the render buckets as the
// Direct3D 9 renderer does, setting each queued shader's pass and each
// material's render flags, and empties the queues though nothing is drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BucketEntry.h"
#include "EngineCore.h"
#include "GraphicsPipe.h"
#include "Material.h"
#include "Mesh.h"
#include "PipeState.h"
#include "Shader.h"

namespace {

// The null renderer with its state calls recorded.
class RecordingPipe : public GraphicsPipe {
public:
    // Notes which shader was set by comparing it with first; any other pointer is written as
    // SECOND. That is enough for the two shaders used here.
    void SetShader(Shader* shader, int32_t pass, int32_t) override {
        calls.push_back(std::string("shader ") + (shader == first ? "FIRST " : "SECOND ") + std::to_string(pass));
    }
    void SetRenderFlags(uint32_t flags, uint32_t blendPair, uint32_t) override {
        calls.push_back("flags " + std::to_string(flags) + " " + std::to_string(blendPair));
    }
    std::vector<std::string> calls;
    // Must be set before drawing, or both shaders would be noted as SECOND.
    const Shader* first = nullptr;
};

// Builds two shaders, three materials and three strips by hand and links them, without loading a
// scene. Queue then puts the strips into a pipe's buckets, and DrawView has to walk them and empty
// them.
class NullRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        EngineConfig config;
        config.SetFlags(ENGCF_NULLPIPE | ENGCF_NOSYSINFO | ENGCF_NOTIMERS);
        ASSERT_EQ(CreateEngineCore(&mCore, config), VX_OK);
        // Two materials under the first shader in bucket 2, one under the
        // second in bucket 4; each strip of its own material.
        const struct {
            int shader;
            int32_t bucket;
            uint32_t flags;
        } placed[3] = {{0, 2, 0x10}, {0, 2, 0x20}, {1, 4, 0x40}};
        for (int i = 0; i < 3; ++i) {
            Material& m = mMaterials[i];
            // The flags are set for the material's current level, the one in use when the pipe
            // later asks for them.
            m.SetRenderFlags(placed[i].flags, m.GetCurrentLevel());
            m.AddUser();
            mShaders[placed[i].shader].AddMaterial(&m, placed[i].bucket);
            mStrips[i].mShader = &mShaders[placed[i].shader];
            mStrips[i].mMaterial = &m;
            mStrips[i].mRenderCategory = placed[i].bucket;
        }
    }
    void TearDown() override {
        // Undoes SetUp's AddMaterial with the same pairing: materials 0 and 1 under the first
        // shader, 2 under the second, each in its own bucket. Members are destroyed in reverse
        // order, materials before shaders, so the shaders must not still list them.
        for (int i = 0; i < 3; ++i) mShaders[i < 2 ? 0 : 1].RemoveMaterial(&mMaterials[i], mStrips[i].mRenderCategory);
        // mCore is null if creating it failed in SetUp, since TearDown runs even then.
        if (mCore) {
            EXPECT_EQ(DestroyEngineCore(&mCore), VX_OK);
        }
    }
    // Every strip queued into an entry of its bucket in pipe.
    void Queue(GraphicsPipe& pipe) {
        // Gives every bucket room for one entry and marks it unused, so Queue starts from the same
        // state on any pipe.
        for (int32_t b = 0; b < GraphicsPipe::kNumBuckets; ++b) {
            pipe.ResizeBucket(b, 1);
            pipe.SetBucketEntryCount(b, 0);
        }
        for (MeshStrip& s : mStrips) {
            // The first strip of a bucket takes the entry, and later ones join it. Strips 0 and 1
            // share the entry in bucket 2, and strip 2 gets the one in bucket 4. One entry is
            // enough because the strips in a bucket all use the same shader.
            BucketEntry* entry = pipe.GetBucketEntryCount(s.mRenderCategory) == 0
                                     ? pipe.TakeBucketEntry(s.mRenderCategory)
                                     : pipe.GetBucketEntries(s.mRenderCategory);
            ASSERT_NE(entry, nullptr);
            ASSERT_TRUE(entry->AddStrip(&s)) << ErrorReporter::LastErrorText();
        }
    }
    int Queued() const {
        int n = 0;
        for (const Material& m : mMaterials) n += m.IsQueued() ? 1 : 0;
        return n;
    }

    EngineCore* mCore = nullptr;
    Shader mShaders[2];
    Material mMaterials[3];
    MeshStrip mStrips[3];
};

TEST_F(NullRendererTest, TheViewDrawWalksTheQueuesAndEmptiesThem) {
    ASSERT_NE(CurrentPipe, nullptr);
    Queue(*CurrentPipe);
    ASSERT_EQ(Queued(), 3);
    // The last argument decides whether the queues are emptied. With 0 the materials stay queued,
    // so the second call finds the same work again.
    CurrentPipe->DrawView(nullptr, nullptr, 0);
    EXPECT_EQ(Queued(), 3) << "kept without the empty-queues byte";
    CurrentPipe->DrawView(nullptr, nullptr, 1);
    EXPECT_EQ(Queued(), 0);
    // Emptying has to reach each layer: the material's strips, the shader's materials for the
    // bucket, and the shader held by the bucket's entry.
    for (const Material& m : mMaterials) EXPECT_EQ(m.GetStripList().mNumTS, 0);
    EXPECT_EQ(mShaders[0].GetBucketMaterials(2)->count, 0);
    EXPECT_EQ(mShaders[1].GetBucketMaterials(4)->count, 0);
    EXPECT_EQ(CurrentPipe->GetBucketEntries(2)->mShader, nullptr);
    EXPECT_EQ(CurrentPipe->GetBucketEntries(4)->mShader, nullptr);
}

TEST_F(NullRendererTest, EachShaderPassThenEachMaterialsRenderFlags) {
    // A separate pipe, not the engine's CurrentPipe, so the strips are queued into its own
    // buckets.
    RecordingPipe pipe;
    pipe.first = &mShaders[0];
    Queue(pipe);
    pipe.DrawView(nullptr, nullptr, 1);
    // No blend pair was set on any of the materials, so the first one's value stands for all
    // three.
    const std::string pair = std::to_string(mMaterials[0].GetBlendPair());
    // The buckets are walked in rising order, 2 before 4. A shader is set once for its entry,
    // followed by the flags of each of its materials: 0x10 = 16, 0x20 = 32, then 0x40 = 64 under
    // the second shader.
    EXPECT_EQ(pipe.calls, (std::vector<std::string>{"shader FIRST 0", "flags 16 " + pair, "flags 32 " + pair,
                                                     "shader SECOND 0", "flags 64 " + pair}));
    EXPECT_EQ(Queued(), 0);
}

}  // namespace
