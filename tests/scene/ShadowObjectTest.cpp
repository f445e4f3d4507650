// Shadow objects on the reference device: creation and listing, the
// direction the shadow falls (light, fixed, none), the tree of shared maps,
// receiver registration and collection, prepared textures, and updates
// without a draw shader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Instance.h"
#include "Light.h"
#include "MeshFixtures.h"
#include "Projector.h"
#include "Scene.h"
#include "ShadowObject.h"
#include "SceneTestSupport.h"
#include "View.h"

namespace {

class ShadowObjectTest : public SceneOnDeviceTest {
protected:
    // An instance holding a quad mesh over [x0, x1] x [z0, z1] at height y
    // whose faces look up.
    Instance* Quad(const char* name, float x0, float z0, float x1, float z1, float y, uint32_t instanceFlags = 0,
                   uint32_t meshFlags = 0) {
        Instance* instance = nullptr;
        mScene.CreateInstance(&instance, name, instanceFlags);
        meshfix::AddWorldMesh(instance, {x0, y, z0, x1, y, z0, x1, y, z1, x0, y, z1}, {0, 1, 2, 0, 2, 3},
                              MESHF_TRILIST | meshFlags);
        return instance;
    }

    ShadowObject* Caster(Instance* owner, uint32_t bits = 0) {
        EXPECT_EQ(mScene.CreateShadowObject(owner->GetMesh(0), owner, 0, 0, bits), 0) << LastText();
        return owner->GetMesh(0)->GetShadowObject();
    }
};

void ExpectVec(const float* got, const float* want, float tolerance, const std::string& what) {
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], tolerance) << what << " [" << a << "]";
}

}  // namespace

TEST_F(ShadowObjectTest, CreationListsByTheOwnersKind) {
    Instance* still = Quad("STILL", 0, 0, 2, 2, 5);
    Instance* moving = Quad("MOVING", 0, 0, 2, 2, 5, INSTF_MOVEABLE);
    ShadowObject* a = Caster(still);
    ShadowObject* b = Caster(moving, SHADC_DYNAMIC | SHADC_TEXTURED);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(mScene.GetStaticShadow(0), a);
    EXPECT_EQ(mScene.GetMoveableShadow(0), b);
    EXPECT_EQ(a->Flags() & (SHADF_SETUP | SHADF_STATICCASTER | SHADF_ACTIVE),
              uint32_t(SHADF_SETUP | SHADF_STATICCASTER | SHADF_ACTIVE));
    EXPECT_EQ(b->Flags() & (SHADF_STATICCASTER | SHADF_TEXTURED | SHADF_DYNAMICRECEIVERS),
              uint32_t(SHADF_TEXTURED | SHADF_DYNAMICRECEIVERS));
    EXPECT_TRUE(b->GetProjector()->Flags() & PROJF_DYNAMIC);
    EXPECT_TRUE(a->GetProjector()->Flags() & PROJF_TARGET) << "the map's target exists";
    // A second shadow for the same caster replaces the first.
    Caster(still);
    EXPECT_EQ(mScene.mStaticShadows.Num(), 1);
    EXPECT_NE(mScene.GetStaticShadow(0), nullptr);
}

TEST_F(ShadowObjectTest, TheShadowFallsAlongItsDirection) {
    Instance* caster = Quad("C", -1, -1, 1, 1, 10);
    ShadowObject* shadow = Caster(caster);
    ASSERT_NE(shadow, nullptr);
    const float r = 0.70710678f;
    struct Case {
        const char* what;
        float fixed[3];  // (0, 0, 0): the light's
        float expected[3];
    };
    float light[3];
    mScene.GetDirectionalLight(0)->GetWorldDirection(&light[0], &light[1], &light[2]);
    const Case cases[] = {
        {"a sun preset, kept exactly", {r, -r, 0}, {r, -r, 0}},
        {"straight down", {0, -1, 0}, {0, -1, 0}},
        {"back to the light", {0, 0, 0}, {light[0], light[1], light[2]}},
    };
    for (const Case& c : cases) {
        mScene.SetShadowDirection(c.fixed);
        shadow->UpdateFrame();
        ExpectVec(shadow->GetProjector()->GetDirection(), c.expected, 1e-5f, c.what);
        // The projector sits offset units behind the caster's centre.
        const float* eye = shadow->GetProjector()->GetFrameEye();
        const float want[3] = {-ShadowObject::kOffset * c.expected[0], 10 - ShadowObject::kOffset * c.expected[1],
                               -ShadowObject::kOffset * c.expected[2]};
        ExpectVec(eye, want, 0.05f, c.what);
    }
    // The light it followed is deleted: the shadow falls straight down and
    // reads nothing freed.
    mScene.DeleteLight(mScene.GetDirectionalLight(0));
    const float none[3] = {};
    mScene.SetShadowDirection(none);
    shadow->UpdateFrame();
    const float down[3] = {0, -1, 0};
    if (!mScene.GetDirectionalLight(0)) ExpectVec(shadow->GetProjector()->GetDirection(), down, 1e-6f, "no light");
}

TEST_F(ShadowObjectTest, AChildHasOneParent) {
    Instance* a = Quad("A", 0, 0, 1, 1, 1);
    Instance* b = Quad("B", 0, 0, 1, 1, 2);
    Instance* c = Quad("C", 0, 0, 1, 1, 3);
    ShadowObject* pa = Caster(a);
    ShadowObject* pb = Caster(b);
    ShadowObject* child = Caster(c);
    pa->AttachChild(child);
    pb->AttachChild(child);
    EXPECT_EQ(pa->GetNumChildren(), 0) << "moved, not shared by two owners";
    EXPECT_EQ(pb->GetNumChildren(), 1);
    EXPECT_EQ(child->GetProjector(), pb->GetProjector());
    EXPECT_EQ(mScene.mStaticShadows.Num(), 2) << "the child left the scene's list";
    // Detached and kept: listed again, on its own projector.
    pb->DetachChild(child, true);
    EXPECT_EQ(mScene.mStaticShadows.Num(), 3);
    EXPECT_EQ(child->GetParent(), nullptr);
    ASSERT_NE(child->GetProjector(), nullptr);
    EXPECT_NE(child->GetProjector(), pb->GetProjector());
    // Destroying a parent with a child frees each once (ASan watches).
    pa->AttachChild(child);
    mScene.DeleteInstance(a);
    EXPECT_EQ(mScene.mStaticShadows.Num(), 1);
}

TEST_F(ShadowObjectTest, ReceiverRegistration) {
    Instance* ground = Quad("GROUND", -5, -5, 5, 5, 0);
    Instance* textured = Quad("TEXTURED", -5, -5, 5, 5, 0, 0, 0x800000);
    Instance* parent = Quad("PARENT", 0, 0, 1, 1, 0);
    Instance* child = nullptr;
    mScene.CreateInstance(&child, "CHILD", 0);
    mScene.mStaticInstances.Remove(child, false);
    parent->AttachChild(child);
    meshfix::AddWorldMesh(child, {0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 2});
    for (int i = 0; i < 2; ++i) {
        mScene.AddStaticShadowReceiver(ground, ground->GetMesh(0));
        mScene.AddStaticShadowReceiver(textured, textured->GetMesh(0));
        mScene.AddStaticShadowReceiver(child, child->GetMesh(0));
    }
    mScene.AddStaticShadowReceiver(nullptr, ground->GetMesh(0));
    EXPECT_EQ(mScene.mStaticShadowReceivers.Num(), 2) << "each once; the child not at all";
    EXPECT_TRUE(ground->GetMesh(0)->Flags() & MESHF_PROJECTED);
    EXPECT_FALSE(textured->GetMesh(0)->Flags() & MESHF_PROJECTED) << "kind TEXTURE keeps it off";
    EXPECT_TRUE(child->GetMesh(0)->Flags() & MESHF_PROJECTED);
    EXPECT_TRUE(ground->Flags() & INSTF_STATICSHADOWRECEIVER);
    // Dynamic receivers only while shadows may fall on them.
    Instance* mover = Quad("MOVER", 0, 0, 1, 1, 0, INSTF_MOVEABLE);
    mScene.AddDynamicShadowReceiver(mover, mover->GetMesh(0));
    EXPECT_EQ(mScene.mDynamicShadowReceivers.Num(), 0);
    mScene.mFlags.SetFlags(SCENEF_DYNAMICONDYNAMIC);
    mScene.AddDynamicShadowReceiver(mover, mover->GetMesh(0));
    EXPECT_EQ(mScene.mDynamicShadowReceivers.Num(), 1);
    // A destroyed receiver leaves the list.
    mScene.DeleteInstance(ground);
    EXPECT_EQ(mScene.mStaticShadowReceivers.Num(), 1);
}

TEST_F(ShadowObjectTest, ReceiversUnderTheCaster) {
    Instance* ground = Quad("GROUND", -20, -20, 20, 20, 0);
    mScene.AddStaticShadowReceiver(ground, ground->GetMesh(0));
    Instance* caster = Quad("CASTER", -1, -1, 1, 1, 5);
    ShadowObject* shadow = Caster(caster);
    ASSERT_NE(shadow, nullptr);
    const float down[3] = {0, -1, 0};
    mScene.SetShadowDirection(down);
    shadow->UpdateFrame();
    EXPECT_EQ(shadow->RenderReceivers(&mScene.mStaticShadowReceivers, 0, nullptr, 1), 0);
    Projector* p = shadow->GetProjector();
    ASSERT_EQ(p->GetNumProjectedStrips(), 1);
    EXPECT_EQ(p->GetProjectedStrip(0)->strip, &ground->GetMesh(0)->mStrips[0]);
    EXPECT_FALSE(shadow->Flags() & SHADF_MOVED) << "receivers rebuilt";
    // Not re-placed: the same receivers are drawn again.
    EXPECT_EQ(shadow->RenderReceivers(&mScene.mStaticShadowReceivers, 0, nullptr, 0), 0);
    // A hidden caster draws no shadow.
    caster->Hide();
    EXPECT_EQ(shadow->RenderReceivers(&mScene.mStaticShadowReceivers, 0, nullptr, 0), 0x200000);
}

TEST_F(ShadowObjectTest, PreparedTexturesAndEnableShadows) {
    Instance* a = Quad("A", 0, 0, 1, 1, 1);
    Instance* b = Quad("B", 0, 0, 1, 1, 2);
    ShadowObject* plain = Caster(a);
    ShadowObject* prepared = Caster(b);
    EXPECT_EQ(prepared->CreateTextureStage((mDir / "missing.bmp").c_str()), -1);
    EXPECT_EQ(prepared->GetStageTexture(), nullptr);
    mDir.WriteFile("blob.bmp", Bmp24(8, 8));
    ASSERT_EQ(prepared->CreateTextureStage((mDir / "blob.bmp").c_str()), 0) << LastText();
    EXPECT_NE(prepared->GetStageTexture(), nullptr);
    mScene.EnableShadows(true);
    EXPECT_TRUE(prepared->Flags() & SHADF_NOSHADOWPASS);
    EXPECT_FALSE(prepared->GetProjector()->Flags() & PROJF_TARGET) << "its map's target released";
    EXPECT_FALSE(plain->Flags() & SHADF_NOSHADOWPASS) << "untouched without a prepared texture";
    EXPECT_TRUE(plain->GetProjector()->Flags() & PROJF_TARGET);
    mScene.EnableShadows(false);
    EXPECT_FALSE(prepared->Flags() & SHADF_NOSHADOWPASS);
    EXPECT_TRUE(prepared->GetProjector()->Flags() & PROJF_TARGET);
}

TEST_F(ShadowObjectTest, UpdatesWithoutADrawShaderRenderNoMap) {
    // The test device has no core shaders: a shadow found no draw shader
    // and must not draw with a null one.
    Instance* caster = Quad("C", -1, -1, 1, 1, 5);
    ShadowObject* shadow = Caster(caster);
    ASSERT_NE(shadow, nullptr);
    ASSERT_EQ(shadow->GetDrawShader(), nullptr);
    View view;
    view.Init("V");
    view.SetClipPlanes(1, 100000, 0);
    view.SetPosOrient(0, -20, 50, 0, 0, 0);
    view.UpdateMatrices(VIEWU_VIEW);
    const ShadowStatistics before = ShadowStats;
    shadow->Update(&view);
    EXPECT_EQ(ShadowStats.updateAttempts, before.updateAttempts + 1);
    EXPECT_EQ(ShadowStats.mapsRendered, before.mapsRendered);
    EXPECT_FALSE(shadow->Flags() & SHADF_DEVICEREADY);
    // Inactive: nothing at all.
    shadow->Deactivate();
    EXPECT_EQ(shadow->Update(&view), -2);
}

TEST_F(ShadowObjectTest, AnInstanceMakesItsOwnMeshesCasters) {
    // Listed by the instance's kind, as a scene-level caster is.
    Instance* still = Quad("STILL", 0, 0, 2, 2, 5);
    Instance* moving = Quad("MOVING", 0, 0, 2, 2, 5, INSTF_MOVEABLE);
    ASSERT_EQ(still->SetShadowCaster(still->GetMesh(0), nullptr, 0, 0, 0), 0) << LastText();
    ASSERT_EQ(moving->SetShadowCaster(moving->GetMesh(0), nullptr, 0, 0, SHADC_DYNAMIC), 0) << LastText();
    EXPECT_EQ(mScene.GetStaticShadow(0), still->GetMesh(0)->GetShadowObject());
    EXPECT_EQ(mScene.GetMoveableShadow(0), moving->GetMesh(0)->GetShadowObject());
    EXPECT_TRUE(mScene.GetMoveableShadow(0)->Flags() & SHADF_DYNAMICRECEIVERS);
    // Another instance's mesh, or none, casts nothing for this one.
    EXPECT_EQ(still->SetShadowCaster(moving->GetMesh(0), nullptr, 0, 0, 0), -1);
    EXPECT_EQ(still->SetShadowCaster(nullptr, nullptr, 0, 0, 0), -1);
    Instance loose;
    EXPECT_EQ(loose.SetShadowCaster(nullptr, nullptr, 0, 0, 0), -1) << "no scene";

    // A caster made under a parent instance (before it is attached, as the
    // scene file does) shares the parent caster's map and is not listed;
    // under a parent that casts nothing it casts nothing either.
    Instance* arm = Quad("ARM", 0, 0, 1, 1, 6);
    ASSERT_EQ(arm->SetShadowCaster(arm->GetMesh(0), still, 0, 0, 0), 0) << LastText();
    ShadowObject* shared = arm->GetMesh(0)->GetShadowObject();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetParent(), still->GetMesh(0)->GetShadowObject());
    EXPECT_EQ(mScene.mStaticShadows.Num(), 1);
    Instance* bare = Quad("BARE", 0, 0, 1, 1, 0);
    Instance* leg = Quad("LEG", 0, 0, 1, 1, 6);
    EXPECT_EQ(leg->SetShadowCaster(leg->GetMesh(0), bare, 0, 0, 0), 0);
    EXPECT_EQ(leg->GetMesh(0)->GetShadowObject(), nullptr);
    EXPECT_EQ(mScene.mStaticShadows.Num(), 1);
}

TEST_F(ShadowObjectTest, AStaticCastersProjectorStartsOverItsMesh) {
    // The projector is first placed at the caster instance's position: for
    // a static instance its first mesh's centre (1, 5, 1), not the
    // transform's (40, 0, 40), which does not move world-space meshes.
    Instance* caster = Quad("C", 0, 0, 2, 2, 5);
    caster->SetPosition(40.0f, 0.0f, 40.0f);
    ShadowObject* shadow = Caster(caster);
    ASSERT_NE(shadow, nullptr);
    const float centre[3] = {1.0f, 5.0f, 1.0f};
    ExpectVec(shadow->GetProjector()->GetPosition(), centre, 1e-4f, "projector");
}

TEST_F(ShadowObjectTest, AnInstanceSwitchesItsShadowsOnAndOff) {
    // Own meshes' shadow objects; with recursive the children's too.
    Instance* parent = Quad("P", 0, 0, 2, 2, 5);
    Instance* child = Quad("K", 0, 0, 1, 1, 6);
    ShadowObject* own = Caster(parent);
    ShadowObject* childs = Caster(child);
    parent->AttachChild(child);
    ASSERT_TRUE(own && childs);
    // A mesh without a shadow object is passed over.
    meshfix::AddWorldMesh(parent, {0, 1, 0, 1, 1, 0, 0, 1, 1}, {0, 1, 2});
    struct Step {
        bool on, recursive, own, child;
    };
    const Step steps[] = {
        {false, false, false, true},
        {false, true, false, false},
        {true, false, true, false},
        {true, true, true, true},
    };
    for (const Step& s : steps) {
        parent->EnableShadows(s.on, s.recursive);
        EXPECT_EQ((own->Flags() & SHADF_ACTIVE) != 0, s.own) << s.on << s.recursive;
        EXPECT_EQ((childs->Flags() & SHADF_ACTIVE) != 0, s.child) << s.on << s.recursive;
    }
    // A switched-off shadow renders no map.
    parent->EnableShadows(false, true);
    View* view = nullptr;
    ASSERT_EQ(mScene.CreateView(&view, "V", 0), 0) << LastText();
    EXPECT_EQ(own->Update(view), -2);
    EXPECT_FALSE(own->Flags() & SHADF_DEVICEREADY);
}

// A caster below an instance without one (LEAF under MID under TOP) draws
// into TOP's map. Detaching MID from TOP takes LEAF's silhouette out of that
// map: kept, it is listed with a projector of its own; not kept, it casts
// nothing and goes with its mesh. Removing MID frees it with LEAF.
TEST_F(ShadowObjectTest, ADetachedSubtreeLeavesItsAncestorsMap) {
    const struct Case {
        const char* what;
        int keep;  // 1, 0; -1: RemoveChild
        int listed;
    } cases[] = {{"kept", 1, 2}, {"not kept", 0, 1}, {"removed", -1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mScene.Clear();
        Instance* top = Quad("TOP", 0, 0, 2, 2, 5);
        Instance* mid = Quad("MID", 0, 0, 1, 1, 6);
        Instance* leaf = Quad("LEAF", 0, 0, 1, 1, 7);
        top->AttachChild(mid);
        mid->AttachChild(leaf);
        ShadowObject* shared = Caster(top);
        ShadowObject* shadow = Caster(leaf);
        ASSERT_TRUE(shared && shadow);
        ASSERT_EQ(shadow->GetParent(), shared);
        if (c.keep < 0)
            top->RemoveChild(mid);
        else
            top->DetachChild(mid, c.keep == 1);
        EXPECT_EQ(shared->GetNumChildren(), 0);
        EXPECT_EQ(mScene.mStaticShadows.Num(), c.listed);
        if (c.keep < 0) continue;
        EXPECT_EQ(leaf->GetMesh(0)->GetShadowObject(), shadow);
        EXPECT_EQ(shadow->GetParent(), nullptr);
        if (c.keep == 1) {
            EXPECT_EQ(mScene.GetStaticShadow(1), shadow);
            ASSERT_NE(shadow->GetProjector(), nullptr);
            EXPECT_NE(shadow->GetProjector(), shared->GetProjector());
        }
    }
}
