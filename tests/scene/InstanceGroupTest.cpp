// Instance groups: names and members, resolution by name, the principal-axis
// box against the box the vertices were made from, the sphere and box view
// tests against placements whose answer geometry fixes, unlinking of members
// that go away, and the visibility-group mask setters.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "EngineState.h"
#include "Instance.h"
#include "InstanceGroup.h"
#include "Light.h"
#include "MeshFixtures.h"
#include "Scene.h"
#include "View.h"

namespace {

// The eight corners of a box of half extents h about c along the unit axes
// a0, a1, a2 (each three floats).
std::vector<float> BoxPoints(const float c[3], const float h[3], const float axes[3][3]) {
    std::vector<float> points;
    for (int k = 0; k < 8; ++k) {
        // Bits 0, 1 and 2 of k pick the sign along axes 0, 1 and 2. For k = 5 (binary 101) s is
        // (1, -1, 1), so the point is c + h0·a0 - h1·a1 + h2·a2.
        const float s[3] = {k & 1 ? 1.0f : -1.0f, k & 2 ? 1.0f : -1.0f, k & 4 ? 1.0f : -1.0f};
        for (int i = 0; i < 3; ++i)
            points.push_back(c[i] + s[0] * h[0] * axes[0][i] + s[1] * h[1] * axes[1][i] + s[2] * h[2] * axes[2][i]);
    }
    return points;
}

const float kIdentityAxes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// A static top-level instance holding one world mesh of the points.
Instance* AddPoints(Scene& scene, const char* name, const std::vector<float>& points, uint32_t flags = 0) {
    Instance* instance = nullptr;
    scene.CreateInstance(&instance, name, flags);
    // The nine indices name all eight points, which is what the bounds tests need; the triangles
    // they form have no meaning of their own. Callers must therefore pass eight points, even for a
    // flat shape with only four distinct corners.
    meshfix::AddWorldMesh(instance, points, {0, 1, 2, 3, 4, 5, 6, 7, 0});
    return instance;
}

// The result is a true distance only when the plane's normal has unit length. It is positive on
// the side the normal points to, which means inside for a group's box planes but outside for a
// view's planes.
float Distance(const float* plane, const float p[3]) {
    return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
}

// A view at the origin looking along +z, 90 degrees both ways, clip 1..100.
void PlaceView(View& view) {
    view.Init("V");
    // At 90 degrees the half width at depth z is z · tan 45° = z. That puts the side planes at x =
    // -z and x = z, the geometry from which the view-test table takes its answers.
    view.mHorizontalFOV = 90 * View::kDegreesToRadians;
    view.SetClipPlanes(1.0f, 100.0f, 0);
    view.SetFOV(0, 90 * View::kDegreesToRadians, VPF_FORCE);
    view.SetPosOrient(0, 0, 0, 0, 0, 0);
    // Done last, after the clip range, the angles and the position are set, because callers read
    // the view's world planes straight afterwards.
    view.UpdateMatrices(VIEWU_VIEW);
}

// Gives each test a scene of its own, since the framework builds a new fixture object per test,
// and puts back the state that outlives the object.
class InstanceGroupTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The two masks are globals shared by the whole test program. Resetting them here rather
        // than at the end of a test also covers a test that an ASSERT leaves early, so the next
        // one starts with all 32 bits set.
        LoadVisGroups = DrawVisGroups = 0xFFFFFFFFu;
        mScene.Clear();
    }
    // Creating and listing are separate steps: a group that was only created cannot be found by
    // name. The helper returns what AddInstanceGroup hands back, and the EXPECT inside it records
    // a failure without stopping the caller.
    InstanceGroup* Listed(const char* name) {
        InstanceGroup* group = nullptr;
        EXPECT_EQ(mScene.CreateInstanceGroup(&group, name, 0), VX_OK);
        return mScene.AddInstanceGroup(group);
    }
    Scene mScene;
};

TEST_F(InstanceGroupTest, NamesAreCutUpperCasedAndListedOnce) {
    InstanceGroup* group = nullptr;
    ASSERT_EQ(mScene.CreateInstanceGroup(&group, "a_group_name_that_is_longer_than_31_chars", 0x1234), VX_OK);
    // The kept part is 31 characters long, so the cut falls inside the word "than".
    EXPECT_STREQ(group->GetName(), "A_GROUP_NAME_THAT_IS_LONGER_THA");
    EXPECT_EQ(group->Flags(), 0x1234u);
    EXPECT_EQ(group->GetScene(), &mScene);
    EXPECT_EQ(mScene.FindInstanceGroup(group->GetName()), nullptr) << "not listed until added";
    // A group that is not listed is refused and stays alive, which is why the same pointer can
    // still be added on the next line.
    EXPECT_EQ(mScene.DestroyInstanceGroup(group), VX_FAIL);
    EXPECT_EQ(mScene.AddInstanceGroup(group), group);
    // Adding a listed group again returns it and makes no second entry, so the count below stays
    // at 1.
    EXPECT_EQ(mScene.AddInstanceGroup(group), group);
    EXPECT_EQ(mScene.mInstanceGroups.Num(), 1);
    EXPECT_EQ(mScene.FindInstanceGroup("A_GROUP_NAME_THAT_IS_LONGER_THA"), group);
    // The stored name is upper case and the lookup compares exactly, so a caller has to pass the
    // upper-case, already shortened spelling.
    EXPECT_EQ(mScene.FindInstanceGroup("a_group_name_that_is_longer_tha"), nullptr);
    group->Init("again", 0);
    EXPECT_EQ(group->Flags(), 0u) << "Init replaces the whole flag word";
    EXPECT_EQ(mScene.DestroyInstanceGroup(group), VX_OK);
    EXPECT_EQ(mScene.mInstanceGroups.Num(), 0);
    EXPECT_EQ(mScene.CreateInstanceGroup(nullptr, "LOST", 0), VX_OK);  // nothing kept, nothing leaked
}

TEST_F(InstanceGroupTest, MembersAndNamesAreKeptOnceAndNamesResolveOnce) {
    // The temporary arrays live until the end of the full expression, so the pointers from data()
    // stay valid throughout both calls.
    Instance* top = AddPoints(mScene, "TOP", BoxPoints(std::array<float, 3>{0, 0, 0}.data(),
                                                       std::array<float, 3>{1, 1, 1}.data(), kIdentityAxes));
    // Built by hand instead of through CreateInstance, so its scene pointer has to be set here. It
    // is reachable only through its parent, which makes the name lookup below go down into the
    // children.
    auto* child = new Instance;
    child->mScene = &mScene;
    child->Init("CHILD", 0);
    top->AttachChild(child);
    InstanceGroup* group = Listed("G");
    InstanceGroup* other = Listed("OTHER");
    group->AddInstance(top);
    group->AddInstance(top);
    EXPECT_EQ(group->mInstances.Num(), 1);
    group->AddInstanceName("CHILD");
    group->AddInstanceName("CHILD");
    group->AddInstanceName("NOBODY");
    group->AddInstanceName("TOP");
    // Three names remain from four calls: the second CHILD is dropped, while NOBODY is kept
    // because names are not checked until they are resolved.
    EXPECT_EQ(group->mInstanceNames.Num(), 3);
    group->ResolveInstanceNames();
    EXPECT_EQ(group->mInstanceNames.Num(), 0) << "every name goes, found or not";
    // TOP resolves to a member that is already there and adds nothing, NOBODY is discarded, and
    // CHILD adds one. Since top was added directly beforehand, the child lands at index 1.
    ASSERT_EQ(group->mInstances.Num(), 2);
    EXPECT_EQ(group->mInstances.GetAtOrNull(1), child) << "found among the children";
    group->RemoveInstance(top);
    EXPECT_EQ(group->mInstances.Num(), 1);

    group->AddGroupName("OTHER");
    group->AddGroupName("MISSING");
    // The group names itself here. The second list accepts that and resolves it to the group's own
    // pointer, so code that walks this list must be ready to meet the group it started from.
    group->AddSecondGroupName("G");
    group->ResolveGroupNames();
    group->ResolveSecondGroupNames();
    EXPECT_EQ(group->mGroups.Num(), 1);
    EXPECT_EQ(group->mGroups.GetAtOrNull(0), other);
    EXPECT_EQ(group->mSecondGroups.GetAtOrNull(0), group);
    EXPECT_EQ(group->mGroupNames.Num() + group->mSecondGroupNames.Num(), 0);

    group->AddLightName("SUN");
    group->AddLightName("SUN");
    EXPECT_EQ(group->mLightNames.Num(), 1);
    group->ClearLightNames();
    EXPECT_EQ(group->mLightNames.Num(), 0);
    group->ClearMembers();
    EXPECT_EQ(group->mInstances.Num() + group->mGroups.Num() + group->mSecondGroups.Num(), 0);
}

TEST_F(InstanceGroupTest, MembersThatGoAwayLeaveTheirGroups) {
    const float c[3] = {0, 0, 0}, h[3] = {1, 1, 1};
    Instance* a = AddPoints(mScene, "A", BoxPoints(c, h, kIdentityAxes));
    Instance* b = AddPoints(mScene, "B", BoxPoints(c, h, kIdentityAxes));
    Light* light = nullptr;
    ASSERT_EQ(mScene.CreateLight(&light, "LAMP", LIGHT_OMNI, 0), VX_OK);
    InstanceGroup* group = Listed("G");
    InstanceGroup* inner = Listed("INNER");
    group->AddInstance(a);
    group->AddInstance(b);
    group->AddLight(light);
    group->AddGroup(inner);
    // The same group sits in both lists, so taking it out of the scene has to clear two
    // references, not just the first one found.
    group->AddSecondGroup(inner);
    mScene.DeleteInstance(a);
    mScene.DeleteLight(light);
    mScene.RemoveInstanceGroup(inner);
    // An ASSERT, because the following checks are only meaningful if exactly one instance, b, is
    // left.
    ASSERT_EQ(group->mInstances.Num(), 1);
    EXPECT_EQ(group->mInstances.GetAtOrNull(0), b);
    EXPECT_EQ(group->mLights.Num(), 0);
    EXPECT_EQ(group->mGroups.Num() + group->mSecondGroups.Num(), 0);
    group->ComputeBounds();  // under the sanitizers: reads only the live instance
    EXPECT_NEAR(group->GetRadius(), std::sqrt(3.0f), 1e-5f);
}

// The box along its principal axes: centre, corners, radius and face
// planes, for a box turned off the world axes, static and moveable.
TEST_F(InstanceGroupTest, BoundsAreTheBoxTheVerticesCameFrom) {
    const float turn = 0.5f, tilt = 0.3f;
    const float axes[3][3] = {
        {std::cos(turn), std::sin(turn), 0},
        {-std::sin(turn) * std::cos(tilt), std::cos(turn) * std::cos(tilt), std::sin(tilt)},
        {std::sin(turn) * std::sin(tilt), -std::cos(turn) * std::sin(tilt), std::cos(tilt)},
    };
    // Three different half extents make the principal axes unambiguous: the corners spread by 16,
    // 4 and 1 (the squares) along them. A cube would spread equally in all directions and leave
    // the axes undetermined.
    const float centre[3] = {5, -3, 12}, half[3] = {4, 2, 1};
    struct Case {
        const char* what;
        bool moveable;
    };
    for (const Case& k : {Case{"static", false}, Case{"moveable", true}}) {
        Scene scene;
        Instance* instance;
        if (k.moveable) {
            // Stored about the origin, placed by the world matrix.
            const float origin[3] = {0, 0, 0};
            instance = AddPoints(scene, "M", BoxPoints(origin, half, axes), INSTF_MOVEABLE);
            instance->SetPosition(centre[0], centre[1], centre[2]);
            // The world matrix has to be brought up to date before ComputeBounds, since the stored
            // vertices lie about the origin and only the matrix carries them to the centre.
            instance->UpdateTransform(true);
        } else {
            instance = AddPoints(scene, "S", BoxPoints(centre, half, axes));
        }
        InstanceGroup* group = nullptr;
        scene.CreateInstanceGroup(&group, "G", 0);
        scene.AddInstanceGroup(group);
        group->AddInstance(instance);
        group->ComputeBounds();
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(group->GetCentre()[i], centre[i], 1e-4f) << k.what;
        // The radius reaches from the centre to a corner, half the box's diagonal: sqrt(21), about
        // 4.583. Turning the box does not change it.
        EXPECT_NEAR(group->GetRadius(), std::sqrt(16.0f + 4.0f + 1.0f), 1e-4f) << k.what;
        // Every corner is a corner of the box, and no two are the same.
        const std::vector<float> expected = BoxPoints(centre, half, axes);
        for (int c = 0; c < 8; ++c) {
            int matches = 0;
            for (int e = 0; e < 8; ++e) {
                float d = 0;
                for (int i = 0; i < 3; ++i) d += std::fabs(group->GetCorner(c)[i] - expected[3 * e + i]);
                if (d < 1e-3f) ++matches;
            }
            EXPECT_EQ(matches, 1) << k.what << " corner " << c;
        }
        // Corner order: k and k + 4 differ along the second axis only, so
        // the four pairs are one edge length apart (one of the box's 8, 4, 2).
        auto apart = [&](int a, int b) {
            float d2 = 0;
            for (int i = 0; i < 3; ++i) d2 += std::pow(group->GetCorner(a)[i] - group->GetCorner(b)[i], 2.0f);
            return std::sqrt(d2);
        };
        // Which of the three principal axes counts as the second is left open, so 8, 4 and 2 are
        // all accepted. Whichever it is, the other three pairs must show the same length.
        const float edge = apart(0, 4);
        EXPECT_TRUE(std::fabs(edge - 8) < 1e-3f || std::fabs(edge - 4) < 1e-3f || std::fabs(edge - 2) < 1e-3f)
            << k.what << " " << edge;
        for (int c = 1; c < 4; ++c) EXPECT_NEAR(apart(c, c + 4), edge, 1e-3f) << k.what << " corners " << c;
        // Each plane holds its triple's corners, its normal is the triple's
        // (b - a) x (c - b) normalised, and the centre lies on its positive
        // side (the planes face into the box).
        static const int kTriples[6][3] = {{0, 1, 5}, {1, 2, 6}, {2, 3, 7}, {3, 0, 4}, {7, 4, 5}, {2, 1, 0}};
        for (int p = 0; p < 6; ++p) {
            const float* plane = group->GetPlane(p);
            const float *a = group->GetCorner(kTriples[p][0]), *b = group->GetCorner(kTriples[p][1]),
                        *c = group->GetCorner(kTriples[p][2]);
            const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
            // The order of the three corners decides the direction of the normal: swapping two of
            // them would flip it. The comparison therefore pins the corner numbering as well as
            // the plane.
            float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(plane[i], n[i] / length, 1e-4f) << k.what << " plane " << p;
            for (int t = 0; t < 3; ++t)
                EXPECT_NEAR(Distance(plane, group->GetCorner(kTriples[p][t])), 0.0f, 1e-3f) << k.what << " plane " << p;
            // The faces lie 4, 2 and 1 from the centre, so 0.5 is below the smallest of them yet
            // far above rounding error. A normal pointing outward would give a negative value.
            EXPECT_GT(Distance(plane, group->GetCentre()), 0.5f) << k.what << " plane " << p;
        }
    }
}

TEST_F(InstanceGroupTest, FlatAndEmptyGroupsKeepFiniteBounds) {
    InstanceGroup* group = Listed("G");
    // With no vertices there is nothing to average, and the result must be zeros, not the outcome
    // of a division by a zero count.
    group->ComputeBounds();
    EXPECT_EQ(group->GetRadius(), 0.0f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(group->GetCentre()[i], 0.0f);
    // A flat square: its box has no thickness, yet six usable planes.
    Instance* quad = AddPoints(mScene, "Q", {0, 0, 0, 2, 0, 0, 2, 0, 2, 0, 0, 2, 0, 0, 0, 2, 0, 0, 2, 0, 2, 0, 0, 2});
    group->AddInstance(quad);
    group->ComputeBounds();
    // The four corners of a 2 x 2 square are listed twice to fill the eight points AddPoints
    // expects. The radius is half the square's diagonal, sqrt(1 + 1).
    EXPECT_NEAR(group->GetRadius(), std::sqrt(2.0f), 1e-5f);
    for (int p = 0; p < 6; ++p) {
        const float* plane = group->GetPlane(p);
        // Where the box has no thickness, corners coincide and a cross product of their edges can
        // be zero. A unit length shows that such a plane still received a usable normal; a NaN
        // would fail here too.
        EXPECT_NEAR(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2], 1.0f, 1e-5f) << "plane " << p;
        EXPECT_TRUE(std::isfinite(plane[3])) << "plane " << p;
        // The centre lies on the two faces that the missing thickness brings together, so its
        // distance there is 0, and the small negative bound leaves room for rounding.
        EXPECT_GE(Distance(plane, group->GetCentre()), -1e-5f) << "plane " << p;
    }
}

// ===================== View tests =====================

TEST_F(InstanceGroupTest, ViewTestsClassifyByTheViewsOutwardPlanes) {
    View view;
    PlaceView(view);
    const float ahead[3] = {0, 0, 20};
    // A view's planes face outward, opposite to a group's, so a point in sight is negative on all
    // of them. The ASSERT stops here because a view facing the wrong way would make the whole
    // table fail for a misleading reason.
    for (int i = 0; i < VIEWPLANE_COUNT; ++i)
        ASSERT_LT(Distance(view.GetWorldPlane(i), ahead), 0.0f) << "the view looks along +z; plane " << i;
    struct Case {
        const char* what;
        float centre[3];
        uint32_t sphere, box;
    };
    // Cubes of half size 1 (sphere radius sqrt 3). The left plane is x = -z,
    // the right x = z.
    const Case cases[] = {
        {"ahead", {0, 0, 20}, IGF_INSIDE, IGF_INSIDE},
        {"behind the eye", {0, 0, -20}, IGF_OUTSIDE, IGF_OUTSIDE},
        {"across the left plane", {-20, 0, 20}, IGF_INTERSECTING, IGF_INTERSECTING},
        {"wholly left", {-30, 0, 20}, IGF_OUTSIDE, IGF_OUTSIDE},
        {"inside the first plane, across the second", {20, 0, 20}, IGF_INTERSECTING, IGF_INTERSECTING},
        {"across the first plane, wholly above", {-20, 40, 20}, IGF_INTERSECTING, IGF_INTERSECTING},
        {"beyond the far distance", {0, 0, 150}, IGF_BEYONDFAR, IGF_OUTSIDE},
    };
    const float half[3] = {1, 1, 1};
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "C" + std::to_string(n++);
        Instance* instance = AddPoints(mScene, name.c_str(), BoxPoints(c.centre, half, kIdentityAxes));
        InstanceGroup* group = Listed(name.c_str());
        group->AddInstance(instance);
        // Both view tests work from the stored bounds, so these have to be computed after the
        // instance is added and before the first test.
        group->ComputeBounds();
        // Setting all answer bits first shows that a test clears the previous answer; one that
        // merely added its own bit would leave several set.
        group->SetFlags(IGF_VIEWTEST);  // every test answers with one bit
        // The centre (-20, 0, 20) lies on the left plane, hence a crossing; (-30, 0, 20) is 10 /
        // sqrt 2, about 7.07, outside it, more than the radius of 1.73. With y = 40 the cube is
        // wholly above the view, yet the crossing found first settles the answer, so
        // IGF_INTERSECTING does not promise that something is in sight.
        EXPECT_EQ(group->TestViewSphere(&view) & IGF_VIEWTEST, c.sphere) << c.what;
        group->SetFlags(IGF_VIEWTEST);
        // Beyond the far distance the two tests differ: the sphere test has a bit of its own for
        // it, while the box test reports plain outside.
        EXPECT_EQ(group->TestViewBox(&view) & IGF_VIEWTEST, c.box) << c.what;
        // The flag overrides the geometry: even the cube straight ahead must now read as outside.
        group->SetFlags(IGF_FORCEOUTSIDE_B);
        EXPECT_EQ(group->TestViewSphere(&view) & IGF_VIEWTEST, uint32_t(IGF_OUTSIDE)) << c.what << " forced";
        // Cleared before the other flag is set, so that each of the two is shown to work alone.
        group->ClearFlags(IGF_FORCEOUTSIDE_B);
        group->SetFlags(IGF_FORCEOUTSIDE_A);
        EXPECT_EQ(group->TestViewSphere(&view) & IGF_VIEWTEST, uint32_t(IGF_OUTSIDE)) << c.what << " forced";
    }
}

TEST_F(InstanceGroupTest, ModesAndTheEnableSwitch) {
    InstanceGroup* group = Listed("G");
    group->SetMode(IGF_MODE_A);
    EXPECT_EQ(group->Flags() & (IGF_MODE_A | IGF_MODE_B), uint32_t(IGF_MODE_A));
    group->SetMode(IGF_MODE_B);
    EXPECT_EQ(group->Flags() & (IGF_MODE_A | IGF_MODE_B), uint32_t(IGF_MODE_B));
    // After these two calls the flag word still holds mode B alone, so neither value leaves a
    // trace in it and 0 does not serve to switch the mode off.
    group->SetMode(0x3000);
    group->SetMode(0);
    EXPECT_EQ(group->Flags(), uint32_t(IGF_MODE_B));
    // The switch is stored as a "disabled" bit, so a group created with flags 0 starts out
    // enabled. Enabling it again removes that one bit and leaves the mode as it was.
    group->SetEnabled(false);
    EXPECT_TRUE(TestFlags(group->Flags(), IGF_DISABLED));
    group->SetEnabled(true);
    EXPECT_EQ(group->Flags(), uint32_t(IGF_MODE_B));
}

// ===================== Visibility-group masks =====================

TEST_F(InstanceGroupTest, MaskSettersSetAndClearBitsThatInstancesMeet) {
    // The second argument chooses between clearing and setting the given bits. Clearing 0x6 from
    // all ones gives ...F9, and setting 0x2 again gives ...FB; bits not named in the call keep
    // their value.
    SetLoadVisGroups(0x6, false);
    EXPECT_EQ(LoadVisGroups, 0xFFFFFFF9u);
    SetLoadVisGroups(0x2, true);
    EXPECT_EQ(LoadVisGroups, 0xFFFFFFFBu);
    EXPECT_EQ(DrawVisGroups, 0xFFFFFFFFu) << "the masks are separate";
    View view;
    PlaceView(view);
    Instance instance;
    instance.mVisGroups = 0x5;
    EXPECT_TRUE(instance.IsInVisGroups(&view));
    SetDrawVisGroups(0x4, false);
    EXPECT_EQ(DrawVisGroups, 0xFFFFFFFBu);
    // The instance is in groups 0x5. Bit 0 is still in the mask, but bit 2 is not: 0x5 &
    // 0xFFFFFFFB is 0x1, not 0x5. An instance passes only if all its bits are present, so sharing
    // one is not enough.
    EXPECT_FALSE(instance.IsInVisGroups(&view));
    SetDrawVisGroups(0x4, true);
    EXPECT_TRUE(instance.IsInVisGroups(&view));
}

}  // namespace
