// Particle systems on the started engine: the plane kind's buffers, the
// packed active list, the vertices a transformed render writes for particles
// an emitter moves with fixed time steps (positions worked out by hand),
// camera facing, colours, the distance sort, prebuilt pools, the scene's
// lists, device resets and the creation errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ErrorReporter.h"
#include "Light.h"
#include "Material.h"
#include "MeshFixtures.h"
#include "Particle.h"
#include "Scene.h"
#include "SceneTestSupport.h"
#include "VantIndexBuffer.h"
#include "VantVertexBuffer.h"
#include "View.h"

namespace {

// Adds a view to the base fixture's scene and gives the tests raw copies of the buffers, so they
// check the bytes a render wrote and not just what the setters stored. The helpers count on 64
// bytes per vertex, with the position at byte 0 and the colour at byte 24.
class ParticleTest : public SceneOnDeviceTest {
protected:
    void SetUp() override {
        // The base set-up goes first because the view is created on the scene it provides. A
        // failed ASSERT here makes gtest skip the test body, so the tests use mView without
        // checking it.
        SceneOnDeviceTest::SetUp();
        ASSERT_EQ(mScene.CreateView(&mView, "EYE", 0), VX_OK);
    }

    // Uses EXPECT because a fatal ASSERT can't be used in a function that returns a value. After a
    // failure the caller may get null back and has to check for it. The name is copied without a
    // length check, so it must fit desc.name with its terminator.
    ParticleSystem* Make(uint32_t flags, int32_t count, const char* name = "SPARKS", uint32_t materialFlags = 0) {
        ParticleDesc desc;
        desc.flags = flags;
        desc.particleCount = count;
        std::strcpy(desc.name, name);
        desc.materialFlags = materialFlags;
        ParticleSystem* system = nullptr;
        EXPECT_EQ(mScene.CreateParticleSystem(&system, desc), VX_OK) << LastText();
        return system;
    }

    // The batch's vertex and index buffers as the device holds them.
    std::vector<uint8_t> Vertices(ParticleSystem* s) {
        MeshStrip* b = s->GetBatchStrip();
        Pipe()->LockVertexBuffer(b->mVB, 0, b->mNumVertices, STREAM_WORLD);
        const auto* p = static_cast<const uint8_t*>(b->mVB->LockedData(STREAM_WORLD));
        // The bytes are copied before the unlock, so the result stays valid afterwards and keeps
        // one frame's state even if a later render rewrites the buffer. Ten quads give 40 * 64 =
        // 2560 bytes.
        std::vector<uint8_t> out(p, p + size_t(b->mNumVertices) * 64);
        Pipe()->UnlockVertexBuffer(b->mVB, STREAM_WORLD);
        return out;
    }
    std::vector<uint16_t> Indices(ParticleSystem* s) {
        MeshStrip* b = s->GetBatchStrip();
        Pipe()->LockIndexBuffer(b->mIB, 0, 0);
        const uint16_t* p = b->mIB->LockedData();
        // Copied while the lock is held, for the same reason as the vertices; p is not used after
        // the unlock.
        std::vector<uint16_t> out(p, p + b->mNumIndices);
        Pipe()->UnlockIndexBuffer(b->mIB);
        return out;
    }
    // Returns a pointer into v, so the vector must outlive it. Callers keep the copy in a named
    // variable before they hold on to the result.
    static const float* Position(const std::vector<uint8_t>& v, int32_t vertex) {
        return reinterpret_cast<const float*>(v.data() + size_t(vertex) * 64);
    }
    static uint32_t Color0(const std::vector<uint8_t>& v, int32_t vertex) {
        uint32_t c;
        // memcpy reads the four bytes without any alignment or aliasing demands on the byte
        // vector. The colour is returned by value, so passing a temporary vector is fine.
        std::memcpy(&c, v.data() + size_t(vertex) * 64 + 24, 4);
        return c;
    }

    View* mView = nullptr;
};

// Runs the same ten quads through three flag sets. The vertex count stays at 4 per particle, and
// only the number of indices changes.
TEST_F(ParticleTest, PlaneBuffersHoldEveryParticle) {
    struct Case {
        uint32_t flags;
        int32_t indicesEach;
    };
    // A plain plane has 12 indices, enough for both sides. The single-sided and the yaw-facing
    // planes each have 6.
    const Case cases[] = {{PDF_PLANE | PDF_SINGLESIDED, 6}, {PDF_PLANE, 12}, {PDF_PLANE | PDF_FACEYAW, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ParticleSystem* s = Make(c.flags, 10, "SHEET");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetBatchStrip()->mNumVertices, 40);
        EXPECT_EQ(s->GetBatchStrip()->mNumIndices, 10 * c.indicesEach);
        const std::vector<uint16_t> indices = Indices(s);
        // The first six entries are the front's two triangles. The last six are the same triangles
        // wound the other way, so a 6-index case checks just the first half. Particle 3 with k = 4
        // expects 4 * 3 + 3 = 15.
        const uint16_t pattern[12] = {0, 1, 2, 2, 3, 0, 3, 2, 0, 0, 2, 1};
        for (int32_t i = 0; i < 10; ++i)
            for (int32_t k = 0; k < c.indicesEach; ++k)
                ASSERT_EQ(indices[size_t(i * c.indicesEach + k)], 4 * i + pattern[k]) << "particle " << i;
        // The template quad, in every particle's place.
        const std::vector<uint8_t> vertices = Vertices(s);
        const float corners[4][2] = {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}};
        for (int v = 0; v < 4; ++v) {
            // Vertices 36 to 39 belong to particle 9, the last one, which shows that the template
            // was copied through to the end. Halves are exact in a float, so EXPECT_EQ is enough.
            EXPECT_EQ(Position(vertices, 36 + v)[0], corners[v][0]);
            EXPECT_EQ(Position(vertices, 36 + v)[1], corners[v][1]);
            EXPECT_EQ(Color0(vertices, v), 0xFFFFFFFFu);
        }
        // The buffers are filled for the whole pool at creation, yet no particle counts as active
        // until it is activated.
        EXPECT_EQ(s->GetActiveCount(), 0);
        mScene.DestroyParticleSystem(s);
    }
    EXPECT_EQ(mScene.mParticlesA.Num(), 0);
}

// Checks that the active particles always fill slots 0 to count - 1, and that a particle's vertex
// block moves along with its slot. The pool is prebuilt because the test marks blocks through
// vertex edits, which other systems ignore.
TEST_F(ParticleTest, TheActiveListStaysPacked) {
    ParticleSystem* s = Make(PDF_PLANE | PDF_PREBUILT, 6, "PACKED");
    ASSERT_NE(s, nullptr);
    s->SetActiveCount(5);
    ASSERT_EQ(s->GetActiveCount(), 5);
    // Each active particle marks its block by the colour of its vertex 0.
    for (int32_t i = 0; i < 5; ++i) s->SetParticleVertexColor(i, 0, 0xFF000000u | uint32_t(i));
    // The last active particle fills the hole: slots 0, 1, 2, 3, 4 become 0, 1, 4, 3. Particle
    // order and slot order differ from here on.
    s->DeactivateParticle(2);
    EXPECT_EQ(s->GetActiveCount(), 4);
    Particle* moved = s->GetParticle(4);
    EXPECT_EQ(moved->mSlot, 2);
    EXPECT_EQ(s->GetActive(2), moved);
    // Slot 2 starts 2 * 4 * 64 = 512 bytes into the pool: two quads of four 64-byte vertices.
    EXPECT_EQ(moved->mVertices, s->mPool + 2 * 4 * 64) << "it takes the freed block";
    uint32_t colour;
    std::memcpy(&colour, moved->mVertices + 24, 4);
    EXPECT_EQ(colour, 0xFF000004u) << "and its vertices come with it";
    EXPECT_FALSE(s->GetParticle(2)->Flags() & PARTF_ACTIVE);
    // Already active, or no such particle: nothing changes.
    s->ActivateParticle(0);
    // Valid particle numbers are 0 to 5, so 6 is the first one past the end and -1 lies just
    // before the start.
    s->ActivateParticle(6);
    s->ActivateParticle(-1);
    EXPECT_EQ(s->GetActiveCount(), 4);
    s->DeactivateParticle(2);
    EXPECT_EQ(s->GetActiveCount(), 4) << "inactive already";
    // The count is held at the pool's size of 6. The list must also return to plain order: adding
    // the inactive particles after 0, 1, 4, 3 would leave particle 4 in slot 2 and fail the loop
    // below.
    s->SetActiveCount(99);
    EXPECT_EQ(s->GetActiveCount(), 6);
    for (int32_t n = 0; n < 6; ++n) EXPECT_EQ(s->GetActive(n), s->GetParticle(n));
    s->SetActiveCount(0);
    EXPECT_EQ(s->GetActiveCount(), 0);
    // Setters leave inactive particles alone.
    s->SetParticlePosition(1, 5, 5, 5);
    EXPECT_FALSE(s->GetParticle(1)->Flags() & PARTF_POSITION);
}

// A chimney's smoke: one particle is emitted every step of 0.25 s at the
// chimney top (2, 3, 10) and rises at 1 unit a second while drifting +x at
// 0.5 units a second.
struct Smoke {
    // A quarter is exact in binary, so adding it up over and over brings no rounding error into
    // the ages.
    static constexpr float kStep = 0.25f;
    static constexpr float kTop[3] = {2.0f, 3.0f, 10.0f};
    // Both the number of particles emitted so far and the index of the next one to activate. It
    // holds only while particles are activated in order and none is taken away.
    int32_t emitted = 0;
    // Grows in the same branch that raises emitted, so it has exactly one entry per emitted
    // particle.
    std::vector<float> age;  // per particle

    // Ageing comes before emitting, so a new particle is placed at age 0, right at the chimney
    // top; the other order would start it 0.25 s up its path. Once the pool is used up nothing
    // more is emitted, but the existing particles keep moving.
    void Step(ParticleSystem* s) {
        for (int32_t i = 0; i < emitted; ++i) age[size_t(i)] += kStep;
        if (emitted < s->GetParticleCount()) {
            s->ActivateParticle(emitted++);
            age.push_back(0.0f);
        }
        for (int32_t i = 0; i < emitted; ++i) {
            const float t = age[size_t(i)];
            s->SetParticlePosition(i, kTop[0] + 0.5f * t, kTop[1] + 1.0f * t, kTop[2]);
        }
    }
};

TEST_F(ParticleTest, EmittedParticlesMoveToTheirWorkedOutPlaces) {
    ParticleSystem* s = Make(PDF_PLANE | PDF_SINGLESIDED, 8, "SMOKE");
    ASSERT_NE(s, nullptr);
    Smoke smoke;
    // Five steps stay below the pool of 8, so each step emits one particle.
    for (int step = 0; step < 5; ++step) smoke.Step(s);
    ASSERT_EQ(s->GetActiveCount(), 5);
    mView->SetPosOrient(0, 0, 0, 0, 0, 0);
    mView->UpdateMatrices(0xFFFFFFFF);
    s->Render(&mScene, mView);
    const std::vector<uint8_t> v = Vertices(s);
    // After five steps particle i is (4 - i) steps old: age (4 - i) / 4 s,
    // so it stands at (2 + (4 - i) / 8, 3 + (4 - i) / 4, 10); vertex 0 of
    // its quad is half a unit left of and above that.
    for (int32_t i = 0; i < 5; ++i) {
        // Particle 0 has age 1, so its vertex 0 is at (2 + 0.5 - 0.5, 3 + 1 + 0.5, 10) = (2, 4.5,
        // 10). Particle 4 has age 0 and gives (1.5, 3.5, 10). Nothing was deactivated or sorted,
        // so particle i still owns vertices 4i to 4i + 3.
        const float age = float(4 - i) * 0.25f;
        const float expected[3] = {2.0f + 0.5f * age - 0.5f, 3.0f + age + 0.5f, 10.0f};
        for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(Position(v, 4 * i)[a], expected[a]) << "particle " << i;
    }
}

TEST_F(ParticleTest, ScaleAndTurnApplyOncePerRender) {
    ParticleSystem* s = Make(PDF_PLANE, 1, "BIG");
    ASSERT_NE(s, nullptr);
    s->ActivateParticle(0);
    s->SetParticlePosition(0, 1, 2, 3);
    s->SetParticleOrientation(0, 0, 0, 1.5707963f);  // a quarter roll
    s->SetParticleScale(0, 2, 2, 2);
    mView->UpdateMatrices(0xFFFFFFFF);
    // The setters are not called again between frames, so each render has to start from the
    // untransformed quad. Working from the last frame's output would already go wrong on the
    // second pass.
    for (int frame = 0; frame < 3; ++frame) {
        s->Render(&mScene, mView);
        const std::vector<uint8_t> v = Vertices(s);
        // Vertex 0 (-0.5, 0.5, 0) on the rows of a quarter roll, x row
        // (0, 1, 0) and y row (-1, 0, 0), each doubled: -0.5 (0, 2, 0) +
        // 0.5 (-2, 0, 0) = (-1, -1, 0); moved to (1, 2, 3): (0, 1, 3), every
        // frame, not doubled again.
        const float* p = Position(v, 0);
        // The quarter turn is a rounded constant, so its cosine is not exactly zero and the
        // results need a small tolerance.
        EXPECT_NEAR(p[0], 0.0f, 1e-5f) << "frame " << frame;
        EXPECT_NEAR(p[1], 1.0f, 1e-5f) << "frame " << frame;
        EXPECT_NEAR(p[2], 3.0f, 1e-5f);
    }
}

TEST_F(ParticleTest, FacingTheCameraAboutTheVerticalAxis) {
    // Both facing flags: the yaw-only one wins.
    ParticleSystem* s = Make(PDF_PLANE | PDF_FACECAMERA | PDF_FACEYAW, 1, "FACING");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->Flags() & PSF_FACEYAW);
    s->ActivateParticle(0);
    s->SetParticlePosition(0, 0, 0, 5);
    // Pitch and roll are set to non-zero values so that the zeros expected below prove they are
    // left out, and are not just copied from a level view.
    mView->SetPosOrient(0, 0, 0, 0.3f, 1.5707963f, 0.2f);
    mView->UpdateMatrices(0xFFFFFFFF);
    s->Render(&mScene, mView);
    float pitch, yaw, roll;
    s->GetParticle(0)->mTransform.GetOrientation(&pitch, &yaw, &roll);
    EXPECT_FLOAT_EQ(pitch, 0.0f);
    // The particle's yaw is the view's yaw negated. It is read back from the particle's own
    // transform, so facing the camera overwrites the orientation stored there.
    EXPECT_FLOAT_EQ(yaw, -1.5707963f);
    EXPECT_FLOAT_EQ(roll, 0.0f);
}

TEST_F(ParticleTest, ColoursAreModulatedByTheTemplateAndTheLight) {
    ParticleSystem* s = Make(PDF_PLANE, 2, "TINT");
    ASSERT_NE(s, nullptr);
    s->SetActiveCount(2);
    // Alpha 128, red 255 on the white template with light intensity 0.5:
    // alpha 64, red 255 * 256 / 256.
    s->SetParticleColorARGB(0, 128, 255, 0, 0);
    // Components above 255 are held there; negative ones give nothing.
    s->SetParticleColorARGB(1, 300, -5, 0x80, 999);
    // Each component is clamped by itself before packing: 300 becomes FF, -5 becomes 00, 0x80
    // stays and 999 becomes FF.
    EXPECT_EQ(s->GetParticle(1)->mColor, 0xFF0080FFu);
    Light* sun = mScene.GetDirectionalLight(0);
    ASSERT_NE(sun, nullptr);
    sun->SetIntensity(LIGHT_DIFFUSE, 0.5f);
    mView->UpdateMatrices(0xFFFFFFFF);
    s->Render(&mScene, mView);
    std::vector<uint8_t> v = Vertices(s);
    EXPECT_EQ(Color0(v, 0), 0x40FF0000u);
    // Vertex 4 is the first one of slot 1. Half intensity takes its alpha from FF to 80 while red,
    // green and blue pass through unchanged, so the light scales alpha alone.
    EXPECT_EQ(Color0(v, 4), 0x800080FFu);
    // An intensity above 1 holds alpha at 255; no directional light counts 1.
    sun->SetIntensity(LIGHT_DIFFUSE, 3.0f);
    s->Render(&mScene, mView);
    // 128 * 3 = 384 would overflow the alpha byte, so it is held at FF.
    EXPECT_EQ(Color0(Vertices(s), 0), 0xFFFF0000u);
    // The pointer must not be used after this call. The next render has to cope with a scene
    // without a directional light, and alpha then stays at the particle's own 128, which is 0x80.
    mScene.DeleteLight(sun);
    ASSERT_EQ(mScene.GetDirectionalLight(0), nullptr);
    s->Render(&mScene, mView);
    EXPECT_EQ(Color0(Vertices(s), 0), 0x80FF0000u);
}

TEST_F(ParticleTest, TheSortDrawsFarthestFirstAndKeepsSlotsTrue) {
    ParticleSystem* s = Make(PDF_PLANE | PDF_SINGLESIDED, 4, "SORTED");
    ASSERT_NE(s, nullptr);
    // Sorting is a run-time flag on the finished system, not part of the creation flags.
    s->SetFlags(PSF_SORT);
    s->SetActiveCount(4);
    const float depth[4] = {3, 9, 1, 6};
    for (int32_t i = 0; i < 4; ++i) s->SetParticlePosition(i, 0, 0, depth[i]);
    mView->SetPosOrient(0, 0, 0, 0, 0, 0);
    mView->UpdateMatrices(0xFFFFFFFF);
    s->Render(&mScene, mView);
    // Farthest first: 9, 6, 3, 1 -> particles 1, 3, 0, 2.
    const int32_t order[4] = {1, 3, 0, 2};
    const std::vector<uint8_t> v = Vertices(s);
    for (int32_t n = 0; n < 4; ++n) {
        EXPECT_EQ(s->GetActive(n), s->GetParticle(order[n]));
        EXPECT_EQ(s->GetParticle(order[n])->mSlot, n);
        // Vertex blocks follow slots and not particle numbers, so slot 0 holds the quad at depth
        // 9.
        EXPECT_FLOAT_EQ(Position(v, 4 * n)[2], depth[order[n]]);
        // The stored distance is squared, 81 for depth 9. That gives the same order as the true
        // distance.
        EXPECT_FLOAT_EQ(s->GetActive(n)->GetDistance(), depth[order[n]] * depth[order[n]]);
    }
    // Deactivating after the sort removes exactly that particle.
    s->DeactivateParticle(0);
    EXPECT_EQ(s->GetActiveCount(), 3);
    for (int32_t n = 0; n < 3; ++n) EXPECT_NE(s->GetActive(n), s->GetParticle(0));
}

TEST_F(ParticleTest, PrebuiltPoolsGoUpWhenEdited) {
    ParticleSystem* s = Make(PDF_PLANE | PDF_PREBUILT, 2, "POOL");
    ASSERT_NE(s, nullptr);
    s->SetActiveCount(2);
    // Vertex 2 of particle 1, which is in slot 1, is vertex 1 * 4 + 2 = 6 of the buffer. The
    // particle has no position, turn or scale set, so the edit arrives there unchanged.
    s->SetParticleVertex(1, 2, 7, 8, 9, 0xFF123456u);
    s->SetParticleVertexUV(1, 2, 0.25f, 0.75f);
    s->SetParticleVertex(1, 9, 0, 0, 0, 0);  // no such vertex: ignored
    // Has to be checked before the render, which uploads the pool and clears the flag.
    EXPECT_TRUE(s->Flags() & PSF_POOLCHANGED);
    s->Render(&mScene, mView);
    EXPECT_FALSE(s->Flags() & PSF_POOLCHANGED);
    const std::vector<uint8_t> v = Vertices(s);
    EXPECT_FLOAT_EQ(Position(v, 6)[0], 7.0f);
    EXPECT_EQ(Color0(v, 6), 0xFF123456u);
    // The texture coordinates start at byte 32 of the vertex, so uv[1] is the 0.75 set above.
    const float* uv = reinterpret_cast<const float*>(v.data() + 6 * 64 + 32);
    EXPECT_FLOAT_EQ(uv[1], 0.75f);
    // A system that is not prebuilt takes no vertex edits.
    ParticleSystem* plain = Make(PDF_PLANE, 1, "PLAIN");
    plain->SetActiveCount(1);
    plain->SetParticleVertex(0, 0, 1, 1, 1, 0);
    EXPECT_FALSE(plain->Flags() & PSF_POOLCHANGED);
}

TEST_F(ParticleTest, ListsByBlendingAndTheZBias) {
    ParticleSystem* opaque = Make(PDF_PLANE, 1, "SOLID");
    ParticleSystem* blended = Make(PDF_PLANE, 1, "MIST", PMF_BLEND);
    ASSERT_TRUE(opaque && blended);
    // The material's blend flag decides the list: without it a system goes into mParticlesA, with
    // PMF_BLEND into mParticlesB.
    EXPECT_TRUE(mScene.mParticlesA.Find(opaque));
    EXPECT_TRUE(mScene.mParticlesB.Find(blended));
    uint32_t src = 0, dest = 0;
    blended->GetBatchMaterial()->GetBlend(&src, &dest);
    EXPECT_EQ(src, 5u);
    EXPECT_EQ(dest, 6u);
    EXPECT_STREQ(blended->GetName(), "MIST");
    blended->SetZBias(3);
    EXPECT_FLOAT_EQ(blended->GetBatchStrip()->mDepthBias, 3.0f);
    EXPECT_TRUE(blended->GetBatchStrip()->Flags() & MSF_DEPTHBIAS);
    // A rejected value leaves the earlier bias of 3 in force. Zero, in contrast, is accepted and
    // clears the depth-bias flag.
    blended->SetZBias(16);
    EXPECT_FLOAT_EQ(blended->GetBatchStrip()->mDepthBias, 3.0f) << "out of range: ignored";
    blended->SetZBias(0);
    EXPECT_FALSE(blended->GetBatchStrip()->Flags() & MSF_DEPTHBIAS);
    EXPECT_EQ(mScene.DestroyParticleSystem(blended), VX_OK);
    EXPECT_EQ(mScene.mParticlesB.Num(), 0);
    // Destroying null counts as success, so callers need no check of their own.
    EXPECT_EQ(mScene.DestroyParticleSystem(nullptr), VX_OK);
}

TEST_F(ParticleTest, ADeviceResetKeepsTheParticles) {
    ParticleSystem* s = Make(PDF_PLANE, 3, "KEPT");
    ASSERT_NE(s, nullptr);
    s->SetActiveCount(2);
    // Drops the device buffers only. The active list lives outside them, and the next render
    // rebuilds the buffers from what the system still holds.
    s->ReleaseBuffers();
    EXPECT_EQ(s->GetBatchStrip()->mVB, nullptr);
    EXPECT_EQ(s->GetActiveCount(), 2) << "only the buffers went";
    s->Render(&mScene, mView);  // built again on the way
    EXPECT_TRUE(s->Flags() & PSF_BUILT);
    EXPECT_NE(s->GetBatchStrip()->mVB, nullptr);
    // A two-sided plane uses 12 indices per particle, so entry 12 is the first one of particle 1:
    // 4 * 1 + 0 = 4.
    EXPECT_EQ(Indices(s)[12], 4) << "the indices are written again: particle 1 starts at vertex 4";
}

TEST_F(ParticleTest, CreationErrorsLeaveNothing) {
    struct Case {
        const char* what;
        uint32_t flags;
        int32_t count;
        const char* vxr;
        const char* message;
    };
    // With four vertices each, 16384 particles use the vertex numbers 0 to 65535, all that 16 bits
    // can hold. One more particle would need numbers up to 65539.
    const Case cases[] = {
        {"no particles", PDF_PLANE, 0, "", "Invalid number of particles for system"},
        {"past 16-bit indices", PDF_PLANE, 16385, "", "Invalid number of particles for system"},
        {"not a plane", 0, 4, "", "Plane is the only supported type for internal particles"},
        {"no model file", PDF_VXR, 4, "NOSUCH.VXR", "Error initializing VXR particle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParticleDesc desc;
        desc.flags = c.flags;
        desc.particleCount = c.count;
        std::strcpy(desc.vxrFile, c.vxr);
        // Starts as a non-null dummy address that is never dereferenced. The null check below can
        // then pass only if the failing call itself clears the pointer.
        ParticleSystem* s = reinterpret_cast<ParticleSystem*>(&desc);
        EXPECT_EQ(mScene.CreateParticleSystem(&s, desc), VX_FAIL);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(LastText(), c.message);
    }
    // Both lists are counted together, so a half-made system left in either one would show.
    EXPECT_EQ(mScene.mParticlesA.Num() + mScene.mParticlesB.Num(), 0);
}

TEST_F(ParticleTest, ModelParticlesCopyTheirOneTriangleList) {
    // The fixture's strip: three vertices at (v, 2v - 1, 0).
    mDir.WriteFile("tri.vxr", meshfix::VXRBytes(meshfix::MeshSpec{}));
    ParticleDesc desc;
    desc.flags = PDF_VXR | PDF_BLOCKS;
    desc.particleCount = 3;
    std::strcpy(desc.name, "CHIPS");
    std::strcpy(desc.vxrFile, (mDir.Path() + "/tri.vxr").c_str());
    ParticleSystem* s = nullptr;
    ASSERT_EQ(mScene.CreateParticleSystem(&s, desc), VX_OK) << LastText();
    // The counts come from the model, 3 vertices and 3 indices, not from the 4-vertex quad of the
    // plane kind.
    EXPECT_EQ(s->GetVertsPerParticle(), 3);
    EXPECT_EQ(s->GetIndicesPerParticle(), 3);
    EXPECT_TRUE(s->Flags() & PSF_VXR);
    EXPECT_TRUE(s->Flags() & PSF_BLOCKS);
    const std::vector<uint8_t> v = Vertices(s);
    // Vertex 7 of the buffer is the model's vertex 1, whose y is 2 * 1 - 1 = 1.
    EXPECT_FLOAT_EQ(Position(v, 2 * 3 + 1)[1], 1.0f) << "particle 2, vertex 1: (1, 1, 0)";
    // Entry 4 is the second index of particle 1, so the model's index 1 is moved up by that
    // particle's three vertices.
    EXPECT_EQ(Indices(s)[4], 3 + 1);
    // Two strips, or a strip list that is not a triangle list, are refused.
    meshfix::MeshSpec two;
    two.strips = {meshfix::StripSpec{}, meshfix::StripSpec{}};
    mDir.WriteFile("two.vxr", meshfix::VXRBytes(two));
    // The rest of desc stays as it was for the successful creation, so the file alone accounts for
    // the refusal.
    std::strcpy(desc.vxrFile, (mDir.Path() + "/two.vxr").c_str());
    EXPECT_EQ(mScene.CreateParticleSystem(&s, desc), VX_FAIL);
    EXPECT_EQ(LastText(), "VXR particle must have only 1 trilist");
    meshfix::MeshSpec strips;
    // The strip count is back to the default here, so this file gets past the single-strip check
    // and is refused for its strip type, with a different message.
    strips.flags = MESHF_OMNILIGHTS;
    mDir.WriteFile("strips.vxr", meshfix::VXRBytes(strips));
    std::strcpy(desc.vxrFile, (mDir.Path() + "/strips.vxr").c_str());
    EXPECT_EQ(mScene.CreateParticleSystem(&s, desc), VX_FAIL);
    EXPECT_EQ(LastText(), "VXR particle must be a trilist");
}

}  // namespace
