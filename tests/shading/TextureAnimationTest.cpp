// Texture frame animation: stage timers, the per-method steps of a strip's
// sequence position, and the texture a stage gives a strip, with every
// look-up bounded. Pure bookkeeping: no device, frame textures are plain
// arrays.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "GraphicsTexture.h"
#include "Material.h"
#include "Mesh.h"
#include "MaterialLib.h"
#include "SurfaceTestSupport.h"
#include "BinkVideo.h"
#include "TestVideo.h"
#include "VideoFile.h"

namespace {

// A material whose current level uses stages [first, first + count) of
// total stages; stage k animates with method, frames and order.
class Animated {
public:
    explicit Animated(int32_t total, int32_t first, int32_t count) {
        m.SetNumStages(total);
        m.SetFirstStage(1, first);
        m.SetNumLevelStages(1, count);
    }
    ~Animated() {
        for (int32_t i = 0; i < m.GetNumStages(); ++i)
            if (GraphicsTexture* t = m.GetStage(i)->TakeTextures()) GraphicsTexture::DestroyArray(t);
    }
    // frames textures (frameCount may differ, to model damaged files).
    TextureStage* Stage(int32_t k, uint32_t method, int32_t frameCount, std::vector<uint32_t> order,
                        int32_t texturesMade = -1) {
        TextureStage* s = m.GetStage(k);
        s->SetAnimMode(method);
        s->SetFrameCount(frameCount);
        s->SetFrameOrder(order.data(), int32_t(order.size()));
        const int32_t made = texturesMade < 0 ? (frameCount > 0 ? frameCount : 1) : texturesMade;
        if (made > 0) {
            GraphicsTexture* t = GraphicsTexture::CreateArray(made);
            t->SetArrayCount(made);
            s->PutTextures(t);
        }
        return s;
    }
    Material m;
};

// The frame number of the texture returned, -1 for null.
int32_t FrameOf(const TextureStage* s, const GraphicsTexture* t) {
    return t ? int32_t(t - s->GetTextures()) : -1;
}

TEST(TextureAnimation, TimersAreDueOneFrameAfterReachingTheirInterval) {
    // Interval 0.5 s, steps of 0.25 s: the timer reads 0.25, 0.5, then the
    // stage is due and restarts at the remainder 0.5 mod 0.5 = 0.
    TextureStage s;
    s.SetFrameInterval(0.5f);
    const struct {
        bool due;
        float timer;
    } steps[] = {{false, 0.25f}, {false, 0.5f}, {true, 0.0f}, {false, 0.25f}, {false, 0.5f}, {true, 0.0f}};
    for (const auto& step : steps) {
        s.AdvanceFrameTimer(0.25f);
        EXPECT_EQ((s.Flags() & TEXF_FRAMEDUE) != 0, step.due);
        EXPECT_FLOAT_EQ(s.GetFrameTime(), step.timer);
    }
    // A timer past several intervals keeps the remainder: 1.3 mod 0.5 = 0.3.
    s.SetFrameTime(1.3f);
    s.AdvanceFrameTimer(0.25f);
    EXPECT_NEAR(s.GetFrameTime(), std::fmod(1.3f, 0.5f), 1e-6);
}

TEST(TextureAnimation, AStageWithoutAnIntervalIsDueEveryFrame) {
    // fmod by 0 would be NaN; a rate of 0 or infinity leaves no interval.
    for (float interval : {0.0f, -1.0f, INFINITY, NAN}) {
        TextureStage s;
        s.SetFrameInterval(interval);
        s.SetFrameTime(3.0f);
        for (int i = 0; i < 3; ++i) {
            s.AdvanceFrameTimer(0.25f);
            EXPECT_TRUE(s.Flags() & TEXF_FRAMEDUE) << interval;
            EXPECT_EQ(s.GetFrameTime(), 0.0f);
        }
    }
}

TEST(TextureAnimation, PositionsFollowTheMethod) {
    const struct {
        const char* what;
        uint32_t method;
        int32_t seq;
        std::vector<int32_t> positions;  // after each due step from 0
        int32_t hiddenAt;                // step index that hides the owner, -1 none
    } cases[] = {
        {"cycle", ANIM_CYCLE, 4, {1, 2, 3, 0, 1}, -1},
        {"one shot stops on the last", ANIM_ONESHOT, 3, {1, 2, 2, 2}, -1},
        // 0, 1, 2, -1, 0: the texture is that of |p|.
        {"pendulum", ANIM_PENDULUM, 3, {1, 2, -1, 0, 1, 2, -1}, -1},
        {"transient hides after the last", ANIM_TRANSIENT, 3, {1, 2, -1, 0, 1}, 2},
        {"random does not step", ANIM_RANDOM, 3, {0, 0}, -1},
        {"manual does not step", ANIM_MANUAL, 3, {0, 0}, -1},
        {"upper bits match no method", ANIM_CYCLE | 0x10000, 3, {0, 0}, -1},
        {"bits 4..15 are ignored", ANIM_CYCLE | 0x100, 3, {1, 2, 0}, -1},
        // A pendulum over one entry would step to position 1, past the sequence.
        {"pendulum of one entry stays", ANIM_PENDULUM, 1, {0, 0}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Animated a(1, 0, 1);
        std::vector<uint32_t> order(size_t(c.seq));
        for (int32_t i = 0; i < c.seq; ++i) order[size_t(i)] = uint32_t(i);
        TextureStage* s = a.Stage(0, c.method, 3, order);
        s->SetFlags(TEXF_FRAMEDUE);
        int32_t p = 0;
        for (size_t i = 0; i < c.positions.size(); ++i) {
            bool hide = false;
            p = s->NextFramePosition(p, &hide);
            EXPECT_EQ(p, c.positions[i]) << "step " << i;
            EXPECT_EQ(hide, int32_t(i) == c.hiddenAt) << "step " << i;
        }
    }
}

TEST(TextureAnimation, PositionsStayWhenNotDueStillOrPastTheSequence) {
    Animated a(1, 0, 1);
    TextureStage* s = a.Stage(0, ANIM_CYCLE, 3, {0, 1, 2});
    EXPECT_EQ(s->NextFramePosition(1, nullptr), 1) << "not due";
    s->SetFlags(TEXF_FRAMEDUE);
    EXPECT_EQ(s->NextFramePosition(3, nullptr), 3) << "at the sequence length";
    EXPECT_EQ(s->NextFramePosition(7, nullptr), 7) << "beyond it";
    s->SetFrameCount(1);
    EXPECT_EQ(s->NextFramePosition(1, nullptr), 1) << "a still texture";
}

TEST(TextureAnimation, StripsAdvanceUnlessResetOrHeld) {
    Animated a(3, 1, 2);  // the level uses stages 1 and 2; stage 0 is not its
    a.Stage(0, ANIM_CYCLE, 4, {0, 1, 2, 3})->SetFlags(TEXF_FRAMEDUE);
    a.Stage(1, ANIM_CYCLE, 4, {3, 2, 1, 0})->SetFlags(TEXF_FRAMEDUE);
    a.Stage(2, ANIM_CYCLE, 1, {0});  // still: never steps the position
    MeshStrip strip;
    strip.mMaterial = &a.m;
    EXPECT_FALSE(a.m.AdvanceStripFrames(&strip));
    EXPECT_EQ(strip.mFrameIndex, 1) << "one due animated stage in the level: one step";
    a.m.GetStage(2)->SetFrameCount(4);
    a.m.GetStage(2)->SetFrameOrder(nullptr, 4);
    a.m.GetStage(2)->SetFlags(TEXF_FRAMEDUE);
    a.m.AdvanceStripFrames(&strip);
    EXPECT_EQ(strip.mFrameIndex, 3) << "two due animated stages step the one position twice";
    for (uint32_t flag : {MSF_NOFRAMES_A, MSF_NOFRAMES_B}) {
        strip.SetFlags(flag);
        a.m.AdvanceStripFrames(&strip);
        EXPECT_EQ(strip.mFrameIndex, 3) << std::hex << flag;
        strip.ClearFlags(flag);
    }
    // A transient stage reaching its end asks for the instance to be hidden.
    Animated t(1, 0, 1);
    t.Stage(0, ANIM_TRANSIENT, 2, {0, 1})->SetFlags(TEXF_FRAMEDUE);
    MeshStrip last;
    last.mFrameIndex = 1;
    EXPECT_TRUE(t.m.AdvanceStripFrames(&last));
    EXPECT_EQ(last.mFrameIndex, -1);
    EXPECT_FALSE(t.m.AdvanceStripFrames(nullptr));
}

TEST(TextureAnimation, StageTexturesFollowTheSequence) {
    Animated a(2, 1, 1);
    TextureStage* s = a.Stage(1, ANIM_PENDULUM, 3, {2, 0, 1});
    MeshStrip strip;
    const struct {
        int32_t position;
        int32_t frame;  // order[|position|]
    } cases[] = {{0, 2}, {1, 0}, {2, 1}, {-1, 0}, {-2, 1}};
    for (const auto& c : cases) {
        strip.mFrameIndex = c.position;
        EXPECT_EQ(FrameOf(s, a.m.UpdateStageTexture(&strip, 0)), c.frame) << c.position;
    }
    // Reset strips and no strip draw frame texture 0 itself, not order[0].
    strip.mFrameIndex = 1;
    strip.SetFlags(MSF_NOFRAMES_A);
    EXPECT_EQ(FrameOf(s, a.m.UpdateStageTexture(&strip, 0)), 0);
    EXPECT_EQ(FrameOf(s, a.m.UpdateStageTexture(nullptr, 0)), 0);
}

TEST(TextureAnimation, StageLookUpsAreBounded) {
    // Stage index: counted from the level's first stage (1), so index 1 is
    // stage 2, which does not exist in a material of 2 stages.
    Animated a(2, 1, 1);
    a.Stage(0, 0, 1, {});
    a.Stage(1, ANIM_CYCLE, 3, {0, 1, 2});
    MeshStrip strip;
    EXPECT_NE(a.m.UpdateStageTexture(&strip, 0), nullptr);
    EXPECT_EQ(a.m.UpdateStageTexture(&strip, 1), nullptr) << "first + stage at the stage count";
    EXPECT_EQ(a.m.UpdateStageTexture(&strip, -1), nullptr);
    EXPECT_EQ(a.m.UpdateStageTexture(&strip, 2), nullptr);

    // Damaged file data: each gives frame 0, never a read outside an array.
    const struct {
        const char* what;
        int32_t frameCount;
        std::vector<uint32_t> order;
        int32_t texturesMade;
        int32_t position;
        int32_t frame;
    } cases[] = {
        {"position at the sequence length", 3, {1, 2}, 3, 2, 0},
        {"position far beyond", 3, {1, 2}, 3, 1000, 0},
        {"most negative position", 3, {1, 2}, 3, INT32_MIN, 0},
        {"entry beyond the frame count", 3, {7, 1}, 3, 0, 0},
        {"entry beyond the textures made", 4, {3}, 2, 0, 0},
        {"no sequence", 3, {}, 3, 1, 0},
        {"no textures", 3, {0, 1, 2}, 0, 1, -1},
        {"a good one for contrast", 3, {1, 2}, 3, 1, 2},
    };
    for (const auto& c : cases) {
        Animated d(1, 0, 1);
        TextureStage* s = d.Stage(0, ANIM_CYCLE, c.frameCount, c.order, c.texturesMade);
        strip.mFrameIndex = c.position;
        EXPECT_EQ(FrameOf(s, d.m.UpdateStageTexture(&strip, 0)), c.frame) << c.what;
    }
    // A frame count of 0 (or less) is a still texture, not an animation.
    Animated z(1, 0, 1);
    TextureStage* still = z.Stage(0, ANIM_CYCLE, 0, {5});
    strip.mFrameIndex = 0;
    EXPECT_EQ(z.m.UpdateStageTexture(&strip, 0), still->GetTextures());
}

TEST(TextureAnimation, LiveReflectionStagesShowTheirOwnTextureWithoutAMapper) {
    Animated a(1, 0, 1);
    TextureStage* s = a.Stage(0, 0, 1, {});
    s->SetFlags(TEXF_LIVEMAPPER);
    EXPECT_EQ(a.m.UpdateStageTexture(nullptr, 0), s->GetTextures());
    // A video stage without its video has nothing to show.
    s->ClearFlags(TEXF_LIVEMAPPER);
    s->SetFlags(TEXF_VIDEO);
    EXPECT_EQ(a.m.UpdateStageTexture(nullptr, 0), nullptr);
}

class VideoStageTest : public SurfaceTest {
protected:
    void TearDown() override {
        g_MaterialLib.Clear(false);
        EngineObject::EnableVideoTextures(true);
        vxbink::UseSystemClock();
        SurfaceTest::TearDown();
    }
};

TEST_F(VideoStageTest, VideoStagesDecodeTheNextFrameOrKeepTheLastOne) {
    Start();
    ASSERT_EQ(EngineObject::AddSearchPath(mDir.Path().c_str(), false), VX_OK) << LastText();
    vxbink::SetTestClock(10.0);
    std::string error;
    ASSERT_TRUE(WriteTestVideo(mDir / "clip.bik", TestVideoSettings{}, &error)) << error;
    Material m;
    m.SetNumStages(1);
    m.SetNumLevelStages(1, 1);
    TextureStage* stage = m.GetStage(0);
    stage->SetName("clip", 0);
    stage->SetAnimMode(ANIM_VIDEO);
    ASSERT_EQ(stage->Load("M", nullptr, 1.0f, true), VX_OK) << LastText();
    auto pixel = [](GraphicsTexture* t, int x, int y) {
        auto* bits = static_cast<uint8_t*>(t->Lock(SYSTEMTEXTURE, 0, 2));
        uint32_t v = 0;
        std::memcpy(&v, bits + y * t->GetPitch() + x * 4, 4);
        t->Unlock(SYSTEMTEXTURE, 0, 2);
        return v & 0xFFFFFF;
    };
    GraphicsTexture* t = m.UpdateStageTexture(nullptr, 0);
    ASSERT_EQ(t, stage->GetTextures());
    EXPECT_EQ(pixel(t, 12, 34), TestVideoPixel(0, 12, 34) & 0xFFFFFF);
    EXPECT_FALSE(t->Flags() & SURF_REFRESHED) << "the device copy is to be uploaded again";
    vxbink::SetTestClock(10.05);
    ASSERT_EQ(m.UpdateStageTexture(nullptr, 0), t);
    EXPECT_EQ(pixel(t, 12, 34), TestVideoPixel(1, 12, 34) & 0xFFFFFF);
    // Switched off, the stage keeps its last frame rather than losing its
    // texture.
    EngineObject::EnableVideoTextures(false);
    vxbink::SetTestClock(10.10);
    EXPECT_EQ(m.UpdateStageTexture(nullptr, 0), t);
    EXPECT_EQ(pixel(t, 12, 34), TestVideoPixel(1, 12, 34) & 0xFFFFFF);
    m.FreeStages();
}

}  // namespace
