// Projectors on the reference device: placement (the direction is kept),
// the frustum and the per-view test, receivers of both kinds, the scene's
// lists, the choice of what a view draws and the receiver lists it uses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "GraphicsMath.h"
#include "Instance.h"
#include "MeshFixtures.h"
#include "Projector.h"
#include "Scene.h"
#include "SceneTestSupport.h"
#include "ShadowObject.h"
#include "View.h"

namespace {

class ProjectorTest : public SceneOnDeviceTest {
protected:
    // A shadow (render-target) projector of this test's scene.
    Projector* Shadow(const float position[3], const float direction[3], float radius = 1.0f, float offset = 100.0f,
                      uint32_t flags = 0) {
        Projector* projector = nullptr;
        EXPECT_EQ(mScene.CreateShadowProjector("P", position, direction, radius, offset, 32, 32, &projector, flags), 0)
            << LastText();
        return projector;
    }

    // A static instance holding one world mesh with the given mesh flags.
    Instance* Receiver(const std::vector<float>& positions, const std::vector<uint16_t>& indices, uint32_t meshFlags,
                       uint32_t instanceFlags = 0) {
        Instance* instance = nullptr;
        mScene.CreateInstance(&instance, "R", instanceFlags);
        meshfix::AddWorldMesh(instance, positions, indices, MESHF_TRILIST | meshFlags);
        return instance;
    }
};

// A view at eye with yaw, far clip f, 90 degrees wide; matrices current.
void PlaceView(View& view, const float eye[3], float yaw, float f = 1000.0f) {
    view.Init("V");
    view.mHorizontalFOV = 1.5707964f;
    view.SetClipPlanes(1.0f, f, 0);
    view.SetFOV(0, 1.5707964f, VPF_FORCE);
    view.SetPosOrient(-eye[0], -eye[1], -eye[2], 0, yaw, 0);
    view.UpdateMatrices(VIEWU_VIEW);
}

void ExpectVec(const float* got, const float* want, float tolerance, const std::string& what) {
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], tolerance) << what << " [" << a << "]";
}

// A quad over [x0, x1] x [z0, z1] at height y, wound so its faces look up
// (or down with flip).
std::vector<float> Quad(float x0, float z0, float x1, float z1, float y) {
    return {x0, y, z0, x1, y, z0, x1, y, z1, x0, y, z1};
}
const std::vector<uint16_t> kUp = {0, 1, 2, 0, 2, 3};
const std::vector<uint16_t> kDown = {0, 2, 1, 0, 3, 2};

}  // namespace

TEST_F(ProjectorTest, PlacementKeepsTheDirection) {
    const float at[3] = {10, 20, 30};
    struct Case {
        float d[3];
        float expected[3];  // the unit direction kept
    };
    const float r = 0.70710678f;
    const Case cases[] = {
        {{0, -1, 0}, {0, -1, 0}},
        {{r, -r, 0}, {r, -r, 0}},  // a sun preset: the skew would give (0.408, -0.816, 0.408)
        {{1, 0, 0}, {1, 0, 0}},    // along x: up cannot come from the turn
        {{-3, 0, 0}, {-1, 0, 0}},
        {{0, 0, 2}, {0, 0, 1}},
        {{0.3f, -0.9f, 0.2f}, {0.3f / 0.9695360f, -0.9f / 0.9695360f, 0.2f / 0.9695360f}},
        {{0, 0, 0}, {0, -1, 0}},  // no direction: the one it had
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.d[0]) + "," + std::to_string(c.d[1]) + "," + std::to_string(c.d[2]);
        const float down[3] = {0, -1, 0};
        Projector* p = Shadow(at, down, 1.0f, 100.0f);
        ASSERT_NE(p, nullptr);
        p->SetDirection(c.d, 0.0f);
        ExpectVec(p->GetDirection(), c.expected, 1e-5f, what + " direction");
        const float* up = p->GetUp();
        EXPECT_NEAR(GraphicsMath::Dot(up, up), 1.0f, 1e-5f) << what;
        EXPECT_NEAR(GraphicsMath::Dot(up, c.expected), 0.0f, 1e-5f) << what << " up is perpendicular";
        // The view looks along the direction from offset units behind the
        // position: its camera matrix's rows are right, up, forward, eye.
        View* view = p->GetView();
        view->UpdateMatrices(VIEWU_VIEW);
        const Matrix& camera = view->mCamera;
        ExpectVec(camera.m[2], c.expected, 1e-4f, what + " forward");
        ExpectVec(camera.m[1], up, 1e-4f, what + " up");
        float right[3];
        GraphicsMath::Cross(up, c.expected, right);  // not mirrored: the engine's view frame
        ExpectVec(camera.m[0], right, 1e-4f, what + " right");
        const float eye[3] = {at[0] - 100 * c.expected[0], at[1] - 100 * c.expected[1], at[2] - 100 * c.expected[2]};
        ExpectVec(camera.m[3], eye, 1e-2f, what + " eye");
        mScene.DestroyProjector(p);
    }
}

TEST_F(ProjectorTest, RadiusGivesAngleAndClipPlanes) {
    struct Case {
        float radius, offset;
    };
    const Case cases[] = {{1.0f, 100.0f}, {10.0f, 5000.0f}, {4000.0f, 5000.0f}, {3.0f, 0.0f}};
    for (const Case& c : cases) {
        const float at[3] = {}, down[3] = {0, -1, 0};
        Projector* p = Shadow(at, down, c.radius, c.offset);
        ASSERT_NE(p, nullptr);
        const float fov = std::min(2 * std::fabs(std::atan2(1.3f * c.radius, c.offset)), 3.14159265f - 0.01f);
        EXPECT_NEAR(p->GetFieldOfView(), fov, 1e-5f) << c.radius << " at " << c.offset;
        const float farClip = c.offset + 150 * c.radius;
        EXPECT_NEAR(p->GetView()->GetFarClip(), farClip, 1e-3f * farClip);
        // Never at or behind the eye, whatever the radius.
        EXPECT_NEAR(p->GetView()->GetNearClip(), std::max(c.offset - 2.5f * c.radius, 0.001f * farClip), 1e-2f);
        EXPECT_GT(p->GetView()->GetNearClip(), 0.0f);
        for (const auto& corner : std::vector<const float*>{p->GetCorners()[0], p->GetCorners()[6]})
            for (int a = 0; a < 3; ++a) EXPECT_TRUE(std::isfinite(corner[a]));
        mScene.DestroyProjector(p);
    }
}

TEST_F(ProjectorTest, ProjectionFrameForAView) {
    const float position[3] = {0, 0, 50}, down[3] = {0, -1, 0};
    Projector* p = Shadow(position, down, 5.0f, 100.0f);
    ASSERT_NE(p, nullptr);
    p->SetLodDistance(1000.0f);
    struct Case {
        const char* what;
        float eye[3], yaw;
        bool active, seen;
    };
    const Case cases[] = {
        {"looking at it", {0, 0, 0}, 0, true, true},
        {"looking away: behind the view's near plane", {0, 0, 0}, 3.14159265f, true, false},
        {"beyond LOD scale x LOD distance", {0, 0, -2000}, 0, true, false},
        {"inactive", {0, 0, 0}, 0, false, false},
    };
    for (const Case& c : cases) {
        View view;
        PlaceView(view, c.eye, c.yaw, 5000.0f);
        if (c.active)
            p->Activate();
        else
            p->Deactivate();
        EXPECT_EQ(p->GetProjectionFrame(&view), c.seen) << c.what;
    }
    p->Activate();
    // Attached to an instance, the projector follows it: its frame is the
    // instance's this frame.
    Instance* carrier = nullptr;
    mScene.CreateInstance(&carrier, "CARRIER", INSTF_MOVEABLE);
    p->SetInstance(carrier);
    carrier->SetPosition(0, 0, 400);
    carrier->UpdateTransform(true);
    View view;
    const float eye[3] = {0, 0, 0};
    PlaceView(view, eye, 0, 5000.0f);
    EXPECT_TRUE(p->GetProjectionFrame(&view));
    const float moved[3] = {0, 0, 450};
    ExpectVec(p->GetPosition(), moved, 1e-4f, "world position");
    // The frustum (below the eye at y 100, looking down) moved with it.
    float mid[3] = {};
    for (int c = 0; c < 8; ++c)
        for (int a = 0; a < 3; ++a) mid[a] += p->GetCorners()[c][a] / 8;
    EXPECT_NEAR(mid[2], 450.0f, 1.0f);
}

TEST_F(ProjectorTest, ShadowReceiversAreTheFacingTriangles) {
    mScene.mFlags.SetFlags(SCENEF_PROJECTSTATIC);
    // Ground under a projector looking down from above: two upward faces.
    Instance* ground = Receiver(Quad(-10, -10, 10, 10, 0), kUp, MESHF_PROJECTED);
    Instance* ceiling = Receiver(Quad(-10, -10, 10, 10, -5), kDown, MESHF_PROJECTED);  // faces away
    Instance* unmarked = Receiver(Quad(-10, -10, 10, 10, -8), kUp, 0);                 // no filter bit
    for (Instance* i : {ground, ceiling, unmarked}) mScene.mStaticShadowReceivers.Add(i, false);
    const float position[3] = {0, 0, 0}, down[3] = {0, -1, 0};
    Projector* p = Shadow(position, down, 10.0f, 100.0f);
    ASSERT_NE(p, nullptr);
    tsList<Instance>* l1 = nullptr;
    tsList<Instance>* l3 = nullptr;
    mScene.GetProjectorReceivers(p, &l1, &l3);
    ASSERT_EQ(l1, &mScene.mStaticShadowReceivers);
    p->SetFlags(PROJF_RECREATE);
    EXPECT_EQ(p->Update(l1, nullptr, l3, true), 0);
    ASSERT_EQ(p->GetNumProjectedStrips(), 1);
    const ProjectedStrip* s = p->GetProjectedStrip(0);
    EXPECT_EQ(s->strip, &ground->GetMesh(0)->mStrips[0]);
    ASSERT_EQ(s->numIndices, 6);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(s->index[k], kUp[size_t(k)]);
}

TEST_F(ProjectorTest, ReceiverArraysGrowAndNothingIsLost) {
    // 40 receivers where 32 fit at first: one update collects them all.
    for (int i = 0; i < 40; ++i) {
        Instance* r = Receiver(Quad(float(i) - 20, -1, float(i) - 19, 1, 0), kUp, MESHF_PROJECTED);
        mScene.mStaticShadowReceivers.Add(r, false);
    }
    const float position[3] = {0, 0, 0}, down[3] = {0, -1, 0};
    Projector* p = Shadow(position, down, 30.0f, 100.0f);
    ASSERT_NE(p, nullptr);
    p->SetFlags(PROJF_RECREATE);
    EXPECT_EQ(p->Update(&mScene.mStaticShadowReceivers, nullptr, nullptr, true), 0);
    EXPECT_EQ(p->GetNumProjectedStrips(), 40);
    EXPECT_FALSE(p->Flags() & PROJF_RECREATE);
    // Not due and not forced: the arrays stand as they are.
    p->SetFlags(PROJF_RECREATE);
    p->SetUpdateInterval(1000.0f);
    EXPECT_EQ(p->Update(nullptr, nullptr, nullptr, false), 0);
    EXPECT_EQ(p->GetNumProjectedStrips(), 40);
}

TEST_F(ProjectorTest, ProjectedStripRecords) {
    auto mesh = meshfix::BuildWorldMesh(Quad(0, 0, 1, 1, 0), kUp);
    MeshStrip* strip = &mesh->mStrips[0];
    ProjectedStrip record;
    record.Reset(strip);
    EXPECT_EQ(record.value, 6u) << "a triangle list's index count";
    struct Face {
        uint16_t v[3];
        bool kept;
    };
    // Faces naming vertices beyond the strip's four are dropped; more faces
    // than the strip has triangles grow the array instead of overrunning it.
    const Face faces[] = {{{0, 1, 2}, true}, {{0, 2, 3}, true}, {{0, 2, 9}, false},
                          {{1, 2, 3}, true}, {{3, 2, 1}, true}, {{4, 0, 0}, false}};
    int32_t expected = 0;
    for (const Face& f : faces) {
        CollisionFace face;
        std::copy(f.v, f.v + 3, face.vertex);
        record.AddTriangle(face);
        expected += f.kept ? 3 : 0;
        EXPECT_EQ(record.numIndices, expected);
    }
    EXPECT_GE(record.value, uint32_t(expected));
    EXPECT_EQ(record.index[9], 3);
    strip->Assign(0);  // a triangle strip of 6 indices: 4 triangles
    record.Reset(strip);
    EXPECT_EQ(record.numIndices, 0);
    EXPECT_GE(record.value, 12u);
}

TEST_F(ProjectorTest, SceneListsAndLookUps) {
    const float at[3] = {}, down[3] = {0, -1, 0};
    const int32_t views = mScene.mAuxViews.Num();
    Projector* plain = Shadow(at, down);
    Projector* blended = nullptr;
    ASSERT_EQ(mScene.CreateShadowProjector("Blend", at, down, 1, 100, 0, 0, &blended, PROJF_BLENDED), 0);
    EXPECT_EQ(mScene.mProjectors.Num(), 1);
    EXPECT_EQ(mScene.mBlendedProjectors.Num(), 1);
    EXPECT_EQ(mScene.mNumBlendedProjectors, 1);
    EXPECT_EQ(mScene.mAuxViews.Num(), views + 2) << "each has its view";
    EXPECT_EQ(mScene.FindProjector("blend", nullptr, true), blended);
    EXPECT_EQ(mScene.FindProjector("BLEND", nullptr, false), nullptr);
    EXPECT_EQ(mScene.GetProjector(0, false), plain);
    EXPECT_EQ(mScene.GetProjector(1, false), nullptr);
    EXPECT_STREQ(blended->GetName(), "BLEND");
    EXPECT_EQ(blended->GetIndex(), 0);
    mScene.DestroyProjectorByName("Blend");
    EXPECT_EQ(mScene.mBlendedProjectors.Num(), 0);
    EXPECT_EQ(mScene.mNumBlendedProjectors, 0);
    EXPECT_EQ(mScene.mAuxViews.Num(), views + 1) << "its view went with it";
    // A texture that does not load: -1, nothing listed, nothing left over.
    Projector* failed = nullptr;
    EXPECT_EQ(mScene.CreateTextureProjector("T", at, down, 1, 100, (mDir / "none.bmp").c_str(), 1, &failed,
                                            PROJF_TEXTURE | PROJF_BLENDED),
              -1);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(LastText(), "Error creating projector T");
    EXPECT_EQ(mScene.mBlendedProjectors.Num(), 0);
    EXPECT_EQ(mScene.mAuxViews.Num(), views + 1);
    // One that does: the stage's texture is what the pass projects.
    mDir.WriteFile("spot.bmp", Bmp24(8, 8));
    Projector* texture = nullptr;
    ASSERT_EQ(mScene.CreateTextureProjector("T", at, down, 1, 100, (mDir / "spot.bmp").c_str(), 1, &texture,
                                            PROJF_TEXTURE | PROJF_BLENDED),
              0)
        << LastText();
    EXPECT_NE(texture->GetTexture(), nullptr);
    EXPECT_EQ(texture->GetFilterType(), uint32_t(PROJ_FILTER_SHADOW)) << "the default filter until set";
}

TEST_F(ProjectorTest, ViewDrawsTheNearestUpToTheLimit) {
    // Seven projectors ahead of the view at distances 10, 20, ... 70.
    const float down[3] = {0, -1, 0};
    std::vector<Projector*> all;
    for (int i = 7; i >= 1; --i) {
        const float at[3] = {0, 0, 10.0f * float(i)};
        Projector* p = nullptr;
        ASSERT_EQ(mScene.CreateShadowProjector("P", at, down, 1, 10, 0, 0, &p, PROJF_BLENDED), 0);
        p->SetLodDistance(1e6f);
        all.push_back(p);  // list order: farthest first
    }
    View view;
    const float eye[3] = {0, 0, 0};
    PlaceView(view, eye, 0);
    std::vector<Projector*> drawn;
    // With no preferred instance, projectors attached to none all come first
    // (key 0): the cut keeps list order.
    EXPECT_EQ(mScene.SelectProjectors(&view, &drawn), 6);
    EXPECT_EQ(drawn, std::vector<Projector*>(all.begin(), all.begin() + 6));
    // With one (here attached to none of them), by distance.
    Instance* other = nullptr;
    mScene.CreateInstance(&other, "OTHER", INSTF_MOVEABLE);
    mScene.SetProjectorFocusInstance(other);
    EXPECT_EQ(mScene.SelectProjectors(&view, &drawn), 6);
    EXPECT_EQ(drawn, std::vector<Projector*>(all.rbegin(), all.rbegin() + 6)) << "nearest first, the farthest cut";
    // Six: no cut and no sort, list order.
    mScene.DestroyProjector(all[0]);
    EXPECT_EQ(mScene.SelectProjectors(&view, &drawn), 6);
    EXPECT_EQ(drawn, std::vector<Projector*>(all.begin() + 1, all.end()));
    // The preferred instance's projector comes first even when farthest.
    Instance* focus = nullptr;
    mScene.CreateInstance(&focus, "FOCUS", INSTF_MOVEABLE);
    focus->UpdateTransform(true);
    all[1]->SetInstance(focus);
    mScene.mPreferredProjectorInstance = focus;
    mScene.mProjectorLimit = 2;
    EXPECT_EQ(mScene.SelectProjectors(&view, &drawn), 2);
    EXPECT_EQ(drawn[0], all[1]);
    EXPECT_EQ(drawn[1], all[6]);
}

TEST_F(ProjectorTest, ReceiverListsOfThePass) {
    const float at[3] = {}, down[3] = {0, -1, 0};
    Projector* p = Shadow(at, down);
    ASSERT_NE(p, nullptr);
    tsList<Instance>* const none = nullptr;
    struct Case {
        uint32_t sceneFlags, projectorFlags, filter;
        tsList<Instance>*l1, *l3;
    };
    Scene& s = mScene;
    const Case cases[] = {
        {SCENEF_PROJECTSTATIC, PROJF_STATIC, PROJ_FILTER_TEXTURE, &s.mStaticTextureReceivers, none},
        {SCENEF_PROJECTSTATIC, PROJF_STATIC, PROJ_FILTER_SHADOW, &s.mStaticShadowReceivers, none},
        {SCENEF_PROJECTSTATIC, PROJF_STATIC, 0x8, none, none},
        {0, PROJF_STATIC | PROJF_DYNAMIC, PROJ_FILTER_TEXTURE, none, none},
        {SCENEF_PROJECTSTATIC | SCENEF_PROJECTDYNAMIC, PROJF_DYNAMIC, PROJ_FILTER_TEXTURE, none,
         &s.mDynamicTextureReceivers},
        {SCENEF_PROJECTSTATIC | SCENEF_PROJECTDYNAMIC, PROJF_STATIC | PROJF_DYNAMIC, PROJ_FILTER_SHADOW,
         &s.mStaticShadowReceivers, &s.mDynamicShadowReceivers},
        {SCENEF_PROJECTDYNAMIC, PROJF_DYNAMIC, 0x8, none, &s.mDynamicShadowReceivers},
    };
    for (const Case& c : cases) {
        s.mFlags.Assign(c.sceneFlags);
        p->Assign(c.projectorFlags | PROJF_ACTIVE);
        p->SetFilterType(c.filter);
        tsList<Instance>*l1, *l3;
        s.GetProjectorReceivers(p, &l1, &l3);
        EXPECT_EQ(l1, c.l1) << std::hex << c.sceneFlags << " " << c.projectorFlags << " " << c.filter;
        EXPECT_EQ(l3, c.l3) << std::hex << c.sceneFlags << " " << c.projectorFlags << " " << c.filter;
    }
}

TEST_F(ProjectorTest, DestroyingAnInstanceMakesEveryProjectorRebuildItsReceivers) {
    // Receivers may be strips of the instance going away: every projector
    // of both scene lists and of every listed shadow drops the receivers it
    // holds and is marked to collect them again, and each listed shadow is
    // marked re-placed, so it rebuilds them at its next pass. A projector
    // attached to the instance goes with it.
    mScene.mFlags.SetFlags(SCENEF_PROJECTSTATIC);
    Instance* ground = Receiver(Quad(-10, -10, 10, 10, 0), kUp, MESHF_PROJECTED);
    Instance* doomed = Receiver(Quad(-2, -2, 2, 2, 1), kUp, MESHF_PROJECTED);
    Instance* caster = Receiver(Quad(-1, -1, 1, 1, 5), kUp, 0);
    for (Instance* i : {ground, doomed}) mScene.AddStaticShadowReceiver(i, i->GetMesh(0));
    ASSERT_EQ(mScene.CreateShadowObject(caster->GetMesh(0), caster, 32, 32, 0), 0) << LastText();
    ShadowObject* shadow = mScene.GetStaticShadow(0);
    ASSERT_NE(shadow, nullptr);
    const float position[3] = {0, 0, 0}, down[3] = {0, -1, 0};
    mScene.SetShadowDirection(down);
    shadow->UpdateFrame();
    Projector* plain = Shadow(position, down, 10.0f, 100.0f);
    Projector* blended = Shadow(position, down, 10.0f, 100.0f, PROJF_BLENDED);
    Projector* attached = Shadow(position, down, 10.0f, 100.0f, PROJF_BLENDED);
    ASSERT_TRUE(plain && blended && attached);
    attached->SetInstance(doomed);
    const std::vector<Projector*> kept = {plain, blended, shadow->GetProjector()};
    for (Projector* p : kept) {
        p->SetFlags(PROJF_RECREATE);
        ASSERT_EQ(p->Update(&mScene.mStaticShadowReceivers, nullptr, nullptr, true), 0);
        ASSERT_GT(p->GetNumProjectedStrips(), 0);
        ASSERT_FALSE(p->Flags() & PROJF_RECREATE);
    }
    shadow->ClearFlags(SHADF_MOVED);
    ASSERT_EQ(mScene.mBlendedProjectors.Num(), 2);

    mScene.DeleteInstance(doomed);
    for (size_t k = 0; k < kept.size(); ++k) {
        EXPECT_EQ(kept[k]->GetNumProjectedStrips(), 0) << k;
        EXPECT_EQ(kept[k]->GetNumReceiverStrips(), 0) << k;
        EXPECT_TRUE(kept[k]->Flags() & PROJF_RECREATE) << k;
    }
    EXPECT_TRUE(shadow->Flags() & SHADF_MOVED);
    EXPECT_EQ(mScene.mBlendedProjectors.Num(), 1) << "the attached projector went";
    EXPECT_EQ(mScene.mProjectors.Num(), 1);
    // Collected again, the receivers are only what is left.
    EXPECT_EQ(plain->Update(&mScene.mStaticShadowReceivers, nullptr, nullptr, true), 0);
    ASSERT_EQ(plain->GetNumProjectedStrips(), 1);
    EXPECT_EQ(plain->GetProjectedStrip(0)->strip, &ground->GetMesh(0)->mStrips[0]);
}
