// Views: defaults, viewport shapes, frustum planes, matrices against ones
// worked out by hand, point tests and the view lists.
#include <gtest/gtest.h>

#include <cmath>

#include "GraphicsMath.h"
#include "Scene.h"
#include "SceneState.h"
#include "SceneTestSupport.h"
#include "View.h"

namespace {

constexpr float kDeg = 0.01745433f;  // the engine's degree factor

void ExpectPlane(const float* got, float a, float b, float c, float d, const char* what) {
    ASSERT_NE(got, nullptr) << what;
    EXPECT_NEAR(got[0], a, 1e-5f) << what;
    EXPECT_NEAR(got[1], b, 1e-5f) << what;
    EXPECT_NEAR(got[2], c, 1e-5f) << what;
    EXPECT_NEAR(got[3], d, 1e-3f) << what;
}

void ExpectMatrix(const Matrix& m, const float expected[16], float tolerance = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.Floats()[i], expected[i], tolerance) << "element " << i;
}

}  // namespace

TEST(View, InitDefaults) {
    View view;
    view.Init("MainView");
    EXPECT_STREQ(view.GetName(), "MainView");
    EXPECT_EQ(view.Flags(), 0xE2u);
    EXPECT_FLOAT_EQ(view.GetNearClip(), 1.0f);
    EXPECT_FLOAT_EQ(view.GetFarClip(), 1000.0f);
    float h, v;
    view.GetFOV(&h, &v);
    EXPECT_FLOAT_EQ(v, 75 * kDeg);  // 1.3090747, not 75 * pi / 180
    EXPECT_FLOAT_EQ(h, 90 * kDeg);
    EXPECT_EQ(view.GetClearColorPacked(), 0x484848u);
    EXPECT_EQ(view.GetVisGroups(), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(view.GetLodScale(), 1.0f);
    for (int i = 0; i < 6; ++i) ExpectPlane(view.GetViewPlane(i), 0, 0, 0, 0, "plane zero until SetFOV");
    EXPECT_EQ(view.GetViewPlane(6), nullptr);
}

TEST(View, LongNamesAreCut) {
    View view;
    const std::string name(80, 'N');
    view.Init(name.c_str());
    EXPECT_EQ(std::string(view.GetName()), std::string(31, 'N'));
}

TEST(View, ViewportShapesTheFrustum) {
    View view;
    view.Init("V");
    view.SetViewport(0, 0, 640, 480, 0);
    EXPECT_EQ(view.XCenter(), 320);
    EXPECT_EQ(view.YCenter(), 240);
    // horizontal = 2 atan(aspect tan(vertical / 2))
    const float v = 75 * kDeg, aspect = 640.0f / 480.0f;
    const float h = 2.0f * std::atan(aspect * std::tan(v / 2.0f));
    float gotH, gotV;
    view.GetFOV(&gotH, &gotV);
    EXPECT_NEAR(gotH, h, 1e-6f);
    EXPECT_NEAR(gotH, 1.5937147f, 1e-5f);
    EXPECT_NEAR(view.mVerticalDegrees, 75.0045f, 1e-3f) << "the engine's factor shows in the degrees";
    // radius = sqrt((far tan H)^2 + (far tan V)^2)
    const float r = std::sqrt(std::pow(1000.0f * std::tan(h / 2), 2.0f) + std::pow(1000.0f * std::tan(v / 2), 2.0f));
    EXPECT_NEAR(view.OrthoExtent(), r, 0.05f);
    EXPECT_NEAR(view.OrthoExtent(), 1278.98f, 0.05f);
    ExpectPlane(view.GetViewPlane(VIEWPLANE_LEFT), -std::cos(h / 2), 0, -std::sin(h / 2), 0, "left");
    ExpectPlane(view.GetViewPlane(VIEWPLANE_RIGHT), std::cos(h / 2), 0, -std::sin(h / 2), 0, "right");
    ExpectPlane(view.GetViewPlane(VIEWPLANE_TOP), 0, std::cos(v / 2), -std::sin(v / 2), 0, "top");
    ExpectPlane(view.GetViewPlane(VIEWPLANE_BOTTOM), 0, -std::cos(v / 2), -std::sin(v / 2), 0, "bottom");
    ExpectPlane(view.GetViewPlane(VIEWPLANE_NEAR), 0, 0, -1, 1.0f, "near");
    ExpectPlane(view.GetViewPlane(VIEWPLANE_FAR), 0, 0, 1, -1000.0f, "far");
}

TEST(View, NegativeViewportValuesBecomeZero) {
    View view;
    view.Init("V");
    view.SetViewport(-5, -1, -640, 480.7f, 0);
    EXPECT_EQ(view.X(), 0);
    EXPECT_EQ(view.Y(), 0);
    EXPECT_EQ(view.Width(), 0);
    EXPECT_EQ(view.Height(), 480) << "truncated toward zero";
}

// A file may give pixel counts far past the int range: the far edges are
// held at its end, so the centre and projections stay defined.
TEST(View, HugeViewportValuesKeepTheFarEdgeInRange) {
    View view;
    view.Init("V");
    view.SetViewport(3e9f, 2e9f, 3e9f, 1e9f, 0);
    EXPECT_EQ(view.X(), INT32_MAX);
    EXPECT_EQ(view.Width(), 0);
    EXPECT_EQ(view.Y(), 2000000000);
    EXPECT_EQ(int64_t(view.Y()) + view.Height(), INT32_MAX);
    view.UpdateMatrices(VIEWU_VIEW);
    int32_t x = -1, y = -1;
    const float farRight[3] = {1e6f, -1e6f, 1};
    view.ProjectPoint(farRight, &x, &y);
    EXPECT_EQ(x, INT32_MAX);
    EXPECT_EQ(y, INT32_MAX);
}

TEST(View, UnchangedFovWithoutForceKeepsPlanes) {
    View view;
    view.Init("V");
    view.SetViewport(0, 0, 640, 480, 0);
    view.mViewPlanes[0][0] = 42.0f;  // a marker SetFOV would overwrite
    view.SetFOV(0, 75 * kDeg, 0);
    EXPECT_EQ(view.GetViewPlane(0)[0], 42.0f);
    view.SetFOV(0, 75 * kDeg, VPF_FORCE);
    EXPECT_NE(view.GetViewPlane(0)[0], 42.0f);
}

TEST(View, PerspectiveAndViewMatricesByHand) {
    View view;
    view.Init("V");
    view.SetViewport(0, 0, 640, 480, 0);
    view.SetClipPlanes(2.0f, 500.0f, 0);
    view.SetFOV(0, 60 * kDeg, 0);
    // An eye at (1, 2, 3) looking down +z: the transform holds (-1, -2, -3).
    view.SetPosOrient(-1, -2, -3, 0, 0, 0);
    view.UpdateMatrices(VIEWU_VIEW | VIEWU_PROJECTION);
    const float n = 2.0f, f = 500.0f;
    const float yScale = 1.0f / std::tan(60 * kDeg / 2), xScale = yScale / (640.0f / 480.0f);
    const float projection[16] = {xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, f / (f - n), 1, 0, 0, -n * f / (f - n), 0};
    ExpectMatrix(*view.GetProjectionMatrix(), projection, 1e-4f);
    const float camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};  // view to world
    ExpectMatrix(*view.GetViewMatrix(), camera);
    const float* eye = view.GetEyePosition();
    EXPECT_FLOAT_EQ(eye[0], 1);
    EXPECT_FLOAT_EQ(eye[1], 2);
    EXPECT_FLOAT_EQ(eye[2], 3);
    // view-projection = world-to-view (a translation by -eye) x projection
    float expected[16];
    const float toView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};
    Matrix::MultiplyFloats(toView, projection, expected);
    ExpectMatrix(*view.GetViewProjMatrix(), expected, 1e-3f);
    // World planes: the near plane -z + n of view space is -(z - 3) + n in world space.
    ExpectPlane(view.GetWorldPlane(VIEWPLANE_NEAR), 0, 0, -1, 3 + n, "world near");
    ExpectPlane(view.GetWorldPlane(VIEWPLANE_FAR), 0, 0, 1, -3 - f, "world far");
}

TEST(View, TurnedViewPlanesFollowTheTurn) {
    View view;
    view.Init("V");
    view.SetViewport(0, 0, 400, 400, 0);
    view.SetClipPlanes(1.0f, 100.0f, 0);
    // Yaw a quarter turn: mode 1 rows (cy, 0, -sy), (0, 1, 0), (sy, 0, cy).
    const float yaw = 1.5707964f;
    view.SetPosOrient(0, 0, 0, 0, yaw, 0);
    view.UpdateMatrices(VIEWU_VIEW);
    // v = w R: view z is world p . (-sy, 0, cy) = -x, so the view looks down
    // world -x and its near plane -z + 1 is x + 1.
    ExpectPlane(view.GetWorldPlane(VIEWPLANE_NEAR), 1, 0, 0, 1, "near plane");
    EXPECT_TRUE(view.IsPointInside(-50, 0, 0));
    EXPECT_FALSE(view.IsPointInside(0, 0, 50)) << "view x = world z, outside the right plane";
}

// LookAt takes the target as a point: afterwards the target lies on the
// view's axis at its distance from the eye, and the eye is where the view
// stands. A target on the eye keeps the turn the view had.
TEST(View, LookAtTurnsTheViewTowardsAPoint) {
    const struct Case {
        float eye[3], at[3];
    } cases[] = {
        {{1, 2, 3}, {1, 2, 13}},       // straight down +z
        {{1, 2, 3}, {4, 6, 3}},        // level, to the side
        {{0, 0, 0}, {0, -5, -5}},      // down and behind
        {{-3, 1, 2}, {-3, 9, 2.5f}},   // nearly straight up
        {{10, 0, -4}, {-20, 7, -30}},  // anywhere
    };
    const float up[3] = {0, 1, 0};
    for (const Case& c : cases) {
        View view;
        view.Init("V");
        view.SetViewport(0, 0, 400, 400, 0);
        view.SetClipPlanes(0.5f, 100.0f, 0);
        view.SetFOV(0, 60 * kDeg, 0);
        view.LookAt(c.eye, c.at, up);
        view.UpdateMatrices(VIEWU_VIEW);
        const float* eye = view.GetEyePosition();
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(eye[a], c.eye[a], 1e-4f) << c.at[0];
        float inView[3];
        GraphicsMath::TransformPoint(c.at, inView, view.GetTransform()->Floats());
        const float distance = std::sqrt(GraphicsMath::DistanceSquared(c.eye, c.at));
        EXPECT_NEAR(inView[0], 0.0f, 1e-3f) << c.at[0];
        EXPECT_NEAR(inView[1], 0.0f, 1e-3f) << c.at[0];
        EXPECT_NEAR(inView[2], distance, 1e-3f) << c.at[0];
        EXPECT_TRUE(view.IsPointInside(c.at[0], c.at[1], c.at[2])) << c.at[0];
    }
    View view;
    view.Init("V");
    view.SetPosOrient(0, 0, 0, 0.25f, 0.5f, 0);
    const float eye[3] = {1, 1, 1};
    view.LookAt(eye, eye, up);
    float pitch, yaw, roll;
    view.GetOrientation(&pitch, &yaw, &roll);
    EXPECT_FLOAT_EQ(pitch, 0.25f);
    EXPECT_FLOAT_EQ(yaw, 0.5f);
}

TEST(View, OrthographicProjection) {
    View view;
    view.Init("V");
    view.SetViewport(0, 0, 100, 100, 0);
    view.SetClipPlanes(1.0f, 10.0f, 0);
    view.UpdateMatrices(VIEWU_PROJECTION | VIEWU_ORTHO);
    const float w = 2.0f * view.OrthoExtent(), n = 1.0f, f = 10.0f;
    const float ortho[16] = {2 / w, 0, 0, 0, 0, 2 / w, 0, 0, 0, 0, 1 / (f - n), 0, 0, 0, n / (n - f), 1};
    ExpectMatrix(*view.GetProjectionMatrix(), ortho);
}

TEST(View, MirroredAndNearFarVariants) {
    View view;
    view.Init("V");
    view.SetViewport(0, 0, 200, 100, 0);
    view.UpdateMatrices(VIEWU_PROJECTION);
    const float plain = view.GetProjectionMatrix()->m[0][0];
    view.SetMirrored(true);
    view.UpdateMatrices(VIEWU_PROJECTION);
    EXPECT_FLOAT_EQ(view.GetProjectionMatrix()->m[0][0], -plain);
    view.SetMirrored(false);
    view.SetClipPlanes(1.0f, 10000.0f, VIEWF_INFINITEFAR);
    EXPECT_TRUE(view.Flags() & VIEWF_INFINITEFAR);
    view.UpdateMatrices(VIEWU_PROJECTION);
    EXPECT_FLOAT_EQ(view.GetProjectionMatrix()->m[2][2], 1.0f - 0.001f);
    EXPECT_FLOAT_EQ(view.GetProjectionMatrix()->m[3][2], 1.0f * (0.001f - 1.0f));
    view.SetClipPlanes(1.0f, 10000.0f, 0);
    EXPECT_FALSE(view.Flags() & VIEWF_INFINITEFAR);
}

TEST(View, DegenerateViewKeepsItsProjection) {
    View view;
    view.Init("V");
    view.UpdateMatrices(VIEWU_PROJECTION);  // no viewport yet
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(view.GetProjectionMatrix()->Floats()[i]));
}

TEST(View, PointTests) {
    View view;
    view.Init("V");
    view.SetViewport(0, 0, 640, 480, 0);
    view.UpdateMatrices(VIEWU_VIEW);
    EXPECT_TRUE(view.IsPointInside(0, 0, 5000)) << "beyond far: only the side planes count";
    EXPECT_FALSE(view.IsPointInside(0, 0, -5)) << "behind the eye";
    int32_t x = -1, y = -1;
    const float ahead[3] = {0, 0, 10};
    view.ProjectPoint(ahead, &x, &y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
    const float farRight[3] = {1e6f, -1e6f, 1};
    view.ProjectPoint(farRight, &x, &y);
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, 480);
    // At or behind the eye: a clamped edge, never a division by zero.
    const float atEye[3] = {5, 5, 0};
    view.ProjectPoint(atEye, &x, &y);
    EXPECT_EQ(x, 640);
    EXPECT_EQ(y, 0);
}

TEST(View, SaveAndRestoreTransform) {
    View view;
    view.Init("V");
    view.SetPosition(1, 2, 3);
    view.SaveTransform(true);
    EXPECT_TRUE(view.IsTransformSaved());
    view.SetPosition(7, 8, 9);
    view.SaveTransform(false);
    float x, y, z;
    view.GetPosition(&x, &y, &z);
    EXPECT_EQ(x, 1);
    view.SetPosition(4, 4, 4);
    view.SaveTransform(false);  // nothing saved any more
    view.GetPosition(&x, &y, &z);
    EXPECT_EQ(x, 4);
}

TEST(View, OffsetsAddToEveryPosition) {
    View view;
    view.Init("V");
    view.SetPosition(1, 1, 1);
    view.SetPositionOffset(10, 0, 0);
    float x, y, z;
    view.GetPosition(&x, &y, &z);
    EXPECT_EQ(x, 11);
    view.SetPosition(2, 2, 2);
    view.GetPosition(&x, &y, &z);
    EXPECT_EQ(x, 12);
    view.SetPositionOffset(0, 0, 0);
    view.GetPosition(&x, &y, &z);
    EXPECT_EQ(x, 2);
}

TEST(View, SceneViewListsAndChildren) {
    Scene scene;
    View *a, *b, *child, *aux;
    scene.CreateView(&a, "A", 0);
    scene.CreateView(&b, "B", 0);
    scene.CreateView(&child, "a", 0);  // the same name as its parent-to-be
    scene.CreateView(&aux, "AUX", VIEWF_AUXILIARY);
    EXPECT_EQ(scene.mViews.Num(), 3);
    EXPECT_EQ(scene.mAuxViews.Num(), 1);
    a->AddChildView(child);
    EXPECT_EQ(scene.mViews.Num(), 2) << "the child left the scene's list";
    EXPECT_EQ(scene.FindView("A", nullptr), child) << "children first, case ignored";
    EXPECT_EQ(scene.FindView("aux", nullptr), aux);
    scene.DestroyView(child);  // a child is not in the list its flag names
    EXPECT_EQ(a->mChildren.Num(), 1);
    b->AddChildView(child);  // moves it
    EXPECT_EQ(a->mChildren.Num(), 0);
    EXPECT_EQ(child->GetParent(), b);
    child->AddChildView(b);  // would make a loop: refused
    EXPECT_EQ(b->GetParent(), nullptr);
    b->AddChildView(aux);  // leaves the auxiliary list, owned once
    EXPECT_EQ(scene.mAuxViews.Num(), 0);
    EXPECT_TRUE(b->RemoveChildView(aux));
    EXPECT_FALSE(b->RemoveChildView(aux));
    scene.Clear();
}

TEST(View, GlobalViewLists) {
    View* v = nullptr;
    ASSERT_EQ(EngineObject::CreateGlobalView(&v, "GLOBALTEST", 0), VX_OK);
    EXPECT_EQ(EngineObject::FindGlobalView("globaltest", nullptr), v);
    EXPECT_EQ(EngineObject::DestroyGlobalView(v), VX_OK);
    EXPECT_EQ(EngineObject::FindGlobalView("GLOBALTEST", nullptr), nullptr);
}

// Display fractions need a display: the reference device at 800 x 600.
class ViewOnDevice : public SurfaceTest {};

TEST_F(ViewOnDevice, FractionViewportsAreClipped) {
    Start();
    struct Case {
        float left, top, width, height;
        uint32_t flags;
        int32_t x, y, w, h, cx, cy;
    };
    const Case cases[] = {
        {0.25f, 0.25f, 0.5f, 0.5f, VPF_FRACTIONS, 200, 150, 400, 300, 400, 300},
        {0.75f, 0.0f, 0.5f, 1.0f, VPF_FRACTIONS, 600, 0, 200, 600, 700, 300},  // clipped to the display
        {600, 0, 400, 600, 0, 600, 0, 400, 600, 800, 300},                     // pixels: not clipped
    };
    for (const Case& c : cases) {
        View view;
        view.Init("V");
        view.SetViewport(c.left, c.top, c.width, c.height, c.flags);
        EXPECT_EQ(view.X(), c.x);
        EXPECT_EQ(view.Y(), c.y);
        EXPECT_EQ(view.Width(), c.w);
        EXPECT_EQ(view.Height(), c.h);
        EXPECT_EQ(view.XCenter(), c.cx);
        EXPECT_EQ(view.YCenter(), c.cy);
    }
}
