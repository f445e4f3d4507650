/*
 * Checks the numeric results of the static and member functions of GraphicsMath: projections,
 * reflections, look frames, light and material colours, small linear solvers and the FPU precision
 * switch. Most tests fill a small fake view, light, material or scene, pass it as a template
 * argument, and compare the output array with values worked out by hand. The last test repeats a
 * few calls with the engine's own View, Light and Scene. Matrices are flat arrays of 16 floats
 * used with row vectors, so translation sits in elements 12 to 14. Fixtures are local to each
 * test, but the FPU control word is not, so that test must put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "GraphicsMath.h"
#include "Light.h"
#include "Scene.h"
#include "Transform.h"
#include "View.h"
#include "WinSysCpu.h"

namespace {

// Absolute tolerance for float results. The double-precision solver tests use tighter literal
// bounds such as 1e-10 instead.
constexpr float kTol = 1e-5f;

// Stand-ins with the accessors the helper reads from scene-side objects.
struct FakeView {
    // The defaults describe a centred view: 320 = 0 + 640 / 2 and 240 = 0 + 480 / 2. Changing the
    // position, size or centre alone can therefore move a test from the field-of-view form to the
    // off-centre form.
    int32_t x = 0, y = 0, w = 640, h = 480, xc = 320, yc = 240;
    // The clip planes are 100 apart, which keeps the depth terms easy to check: 101 / 100 = 1.01.
    float fovH = 1.0f, fovV = 1.0f, zn = 1.0f, zf = 101.0f, extent = 10.0f;
    uint32_t flags = 0;
    Transform transform;
    float position[3] = {0, 0, 0};

    int32_t X() const { return x; }
    int32_t Y() const { return y; }
    int32_t Width() const { return w; }
    int32_t Height() const { return h; }
    int32_t XCenter() const { return xc; }
    int32_t YCenter() const { return yc; }
    void GetFOV(float* hOut, float* vOut) const {
        if (hOut) *hOut = fovH;
        if (vOut) *vOut = fovV;
    }
    float GetNearClip() const { return zn; }
    float GetFarClip() const { return zf; }
    float OrthoExtent() const { return extent; }
    uint32_t Flags() const { return flags; }
    Transform* GetTransform() { return &transform; }
    // Only records the values, so that the look frame test can read back what the helper stored.
    void SetPosition(float px, float py, float pz) {
        position[0] = px;
        position[1] = py;
        position[2] = pz;
    }
};

// Colour channels count from 1, and slot 0 is padding. The tests treat 1 as ambient and 2 as
// diffuse.
struct FakeLight {
    float intensity[4] = {0, 1, 1, 1};
    float color[4][3] = {{0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    float GetIntensity(int c) const { return c >= 1 && c <= 3 ? intensity[c] : 0.0f; }
    void GetScaledColor(int c, float* r, float* g, float* b) const {
        // An out-of-range channel leaves the outputs as they were, whereas GetIntensity answers 0
        // for it.
        if (c < 1 || c > 3) return;
        // The intensity is already multiplied in here, so a helper that also applies GetIntensity
        // to the result counts it twice. The expected values in the lighting tests depend on this.
        if (r) *r = color[c][0] * intensity[c];
        if (g) *g = color[c][1] * intensity[c];
        if (b) *b = color[c][2] * intensity[c];
    }
};

struct FakeMaterial {
    uint32_t flags = 0;
    // Indexed by channel with slot 0 unused: 1 ambient, 2 diffuse, 3 specular, 4 emissive. The
    // fourth number of each row is the alpha that GetAlpha returns. Neither getter checks the
    // channel, so it must lie in 0 to 4.
    float color[5][4] = {{0}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    uint32_t Flags() const { return flags; }
    void GetColor(int c, float out[3]) const { std::memcpy(out, color[c], sizeof(float) * 3); }
    void GetAlpha(int c, float* a) const {
        if (a) *a = color[c][3];
    }
};

struct FakeScene {
    float ambient[3] = {0.2f, 0.3f, 0.4f};
    float shadow = 1.0f;
    void GetAmbientColor(float* r, float* g, float* b) const {
        if (r) *r = ambient[0];
        if (g) *g = ambient[1];
        if (b) *b = ambient[2];
    }
    float GetShadowIntensity() const { return shadow; }
};

// Multiplies the point, taken as a row vector with w = 1, by the matrix and then divides by the
// resulting w. The caller must choose a point whose w is not zero; with these perspective matrices
// w equals the view-space z.
void Project(const float m[16], const float p[3], float out[3]) {
    float clip[4];
    for (int c = 0; c < 4; ++c) clip[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
    for (int c = 0; c < 3; ++c) out[c] = clip[c] / clip[3];
}

TEST(GraphicsMathProjection, CentredViewUsesTheFieldOfViewForm) {
    FakeView v;
    v.fovV = 1.5707964f;
    float m[16];
    GraphicsMath::PerspectiveProjection<FakeView>(&v, m);
    // The horizontal scale comes from the vertical angle and the pixel aspect, not from fovH,
    // which is still 1.0 here.
    EXPECT_NEAR(m[0], 0.75f, kTol);  // 1 / tan(pi/4) / (640/480)
    EXPECT_NEAR(m[5], 1.0f, kTol);
    EXPECT_NEAR(m[10], 101.0f / 100.0f, kTol);
    EXPECT_EQ(m[11], 1.0f);
    EXPECT_NEAR(m[14], -101.0f / 100.0f, kTol);

    // Left-handed: points in front at the near and far planes map to 0 and 1.
    const float nearPoint[3] = {1, 1, 1}, farPoint[3] = {0, 0, 101};
    float ndc[3];
    Project(m, nearPoint, ndc);
    EXPECT_NEAR(ndc[0], 0.75f, kTol);
    EXPECT_NEAR(ndc[1], 1.0f, kTol);
    EXPECT_NEAR(ndc[2], 0.0f, kTol);
    Project(m, farPoint, ndc);
    EXPECT_NEAR(ndc[2], 1.0f, kTol);
}

TEST(GraphicsMathProjection, MovedCentreUsesTheOffCentreForm) {
    FakeView v;
    // One pixel away from 320 is enough to leave the centred form. The expected values then come
    // from the near distance and the pixel size, and the two angles play no part.
    v.xc = 321;
    float m[16];
    GraphicsMath::PerspectiveProjection<FakeView>(&v, m);
    EXPECT_NEAR(m[0], 2.0f * 1.0f / 640.0f, kTol);
    EXPECT_NEAR(m[5], 2.0f * 1.0f / 480.0f, kTol);
    EXPECT_NEAR(m[8], -1.0f, kTol);  // (l + r) / (l - r) with l = 0, r = 640
    EXPECT_NEAR(m[9], -1.0f, kTol);
}

TEST(GraphicsMathProjection, OddSizesCompareWithIntegerHalves) {
    FakeView v;
    v.x = 10;
    v.w = 641;
    // Integer division makes 330 count as the centre. Comparing with 320.5 would select the
    // off-centre form, and m[8] would no longer be exactly 0.
    v.xc = 10 + 320;  // 641 / 2 is 320
    float m[16];
    GraphicsMath::PerspectiveProjection<FakeView>(&v, m);
    EXPECT_EQ(m[8], 0.0f);
}

TEST(GraphicsMathProjection, MirrorAndInfiniteFarFlags) {
    FakeView v;
    // A near distance other than 1 makes its factor visible in m[14]: -0.999 x 2 = -1.998.
    v.zn = 2.0f;
    float plain[16], m[16];
    GraphicsMath::PerspectiveProjection<FakeView>(&v, plain);
    v.flags = GMATH_VIEW_MIRROR | GMATH_VIEW_INFINITE_FAR;
    GraphicsMath::PerspectiveProjection<FakeView>(&v, m);
    // Mirroring flips only the horizontal scale; the vertical one is compared with the unflagged
    // matrix below.
    EXPECT_FLOAT_EQ(m[0], -plain[0]);
    EXPECT_FLOAT_EQ(m[10], 0.999f);
    EXPECT_FLOAT_EQ(m[14], -0.999f * 2.0f);
    EXPECT_FLOAT_EQ(m[5], plain[5]);
}

TEST(GraphicsMathProjection, ViewsWithoutAreaKeepTheLastProjection) {
    FakeView v;
    float m[16];
    // A marker value that no valid projection here would produce, so any write by the calls below
    // shows up in the final loop.
    for (float& f : m) f = 42.0f;
    v.h = 0;
    GraphicsMath::PerspectiveProjection<FakeView>(&v, m);
    // Each degenerate input is repaired before the next is set, so that the height, the clip range
    // and the angle are each tested as the sole reason for a perspective call to leave the matrix
    // alone.
    v.h = 480;
    v.zf = v.zn;
    GraphicsMath::PerspectiveProjection<FakeView>(&v, m);
    v.zf = 100;
    v.fovV = 0;  // no field of view
    GraphicsMath::PerspectiveProjection<FakeView>(&v, m);
    v.extent = 0;
    GraphicsMath::OrthoProjection<FakeView>(&v, m);
    GraphicsMath::PerspectiveProjection<FakeView>(nullptr, m);
    for (float f : m) EXPECT_EQ(f, 42.0f);
}

TEST(GraphicsMathProjection, OrthographicUsesTwiceTheExtent) {
    FakeView v;
    v.zn = 1;
    v.zf = 11;
    float m[16];
    GraphicsMath::OrthoProjection<FakeView>(&v, m);
    // 2 / (2 x 10) = 0.1 on both axes: the 640 by 480 shape does not enter. Depth gives 1 / (11 -
    // 1) = 0.1 and -1 / (11 - 1) = -0.1.
    EXPECT_NEAR(m[0], 0.1f, kTol);
    EXPECT_NEAR(m[5], 0.1f, kTol);
    EXPECT_NEAR(m[10], 0.1f, kTol);
    EXPECT_NEAR(m[14], -0.1f, kTol);
    EXPECT_EQ(m[15], 1.0f);
}

TEST(GraphicsMathGeometry, ReflectionAndPlaneTransform) {
    // The normal has length 2 on purpose, so the reflection is right only if that length is
    // divided out. The point's y = 4 lies 3 above the plane and must land 3 below it, at -2.
    const float plane[4] = {0, 2, 0, -2};  // y = 1
    float r[16];
    GraphicsMath::ReflectionMatrix(plane, r);
    const float p[3] = {3, 4, 5};
    float out[3];
    GraphicsMath::TransformPoint(p, out, r);
    EXPECT_NEAR(out[1], -2.0f, kTol);
    EXPECT_NEAR(out[0], 3.0f, kTol);

    GraphicsMath gm;
    Matrix move;
    // Relies on a default Matrix being the identity, so this is a pure move of 10 along x. That
    // move commutes with a reflection in y, so the result does not depend on the order of the two.
    move.m[3][0] = 10;
    float moved[16];
    gm.ReflectMatrix(move.Floats(), plane, moved);
    GraphicsMath::TransformPoint(p, out, moved);
    EXPECT_NEAR(out[0], 13.0f, kTol);
    EXPECT_NEAR(out[1], -2.0f, kTol);
    gm.ReflectMatrix(nullptr, plane, moved);  // the helper's own (identity) matrix
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(moved[i], r[i]);

    float q[4];
    GraphicsMath::TransformPlane(q, plane, move.Floats());
    EXPECT_FLOAT_EQ(q[0], -2.0f * 10.0f);  // d times the translation row
    EXPECT_FLOAT_EQ(q[1], 2.0f);
    EXPECT_FLOAT_EQ(q[3], -2.0f);
}

TEST(GraphicsMathGeometry, LookAtIsLeftHanded) {
    const float eye[3] = {0, 0, -5}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    float m[16];
    GraphicsMath::LookAt(nullptr, eye, at, up, m);
    // The second point is level with the eye and one unit along +x, so it must come out at x = 1
    // and depth 0, while the origin lies 5 in front at positive z.
    const float origin[3] = {0, 0, 0}, right[3] = {1, 0, -5};
    float out[3];
    GraphicsMath::TransformPoint(origin, out, m);
    EXPECT_NEAR(out[2], 5.0f, kTol);
    GraphicsMath::TransformPoint(right, out, m);
    EXPECT_NEAR(out[0], 1.0f, kTol);
    EXPECT_NEAR(out[2], 0.0f, kTol);
}

float Length(const float v[3]) {
    return std::sqrt(GraphicsMath::Dot(v, v));
}

TEST(GraphicsMathGeometry, LookFrameAlongZ) {
    FakeView v;
    const float point[3] = {1, 2, 3}, dir[3] = {0, 0, 2};
    // The direction has length 2, yet the forward column must be a unit vector. With right along
    // +x, the first coordinate is minus the point's x; the third is the distance 10 less the
    // point's 3 along forward.
    GraphicsMath::BuildLookFrame<FakeView>(point, dir, 0.0f, 10.0f, &v);
    // Columns: right, up, forward.
    EXPECT_NEAR(v.transform.m[0][0], 1.0f, kTol);
    EXPECT_NEAR(v.transform.m[1][1], -1.0f, kTol);
    EXPECT_NEAR(v.transform.m[2][2], 1.0f, kTol);
    EXPECT_NEAR(v.position[0], -1.0f, kTol);
    EXPECT_NEAR(v.position[1], -2.0f, kTol);
    EXPECT_NEAR(v.position[2], 10.0f - 3.0f, kTol);
    // Has no expectation of its own: it passes if a null view is tolerated.
    GraphicsMath::BuildLookFrame<FakeView>(point, dir, 0.0f, 10.0f, nullptr);
}

TEST(GraphicsMathGeometry, LookFrameAlongTheTurnAxisIsStillAFrame) {
    const float point[3] = {0, 0, 0};
    // A direction parallel to the turn axis makes a cross product with that axis vanish, and
    // normalising it would give a zero or NaN vector. The unit-length and right-angle checks catch
    // that, for both the parallel and the opposed direction.
    for (float sign : {1.0f, -1.0f}) {
        const float dir[3] = {sign, 0, 0};
        float r[3], u[3], f[3], pos[3];
        GraphicsMath::LookFrame(point, dir, 0.0f, 1.0f, r, u, f, pos);
        EXPECT_NEAR(Length(r), 1.0f, kTol);
        EXPECT_NEAR(Length(f), 1.0f, kTol);
        EXPECT_NEAR(GraphicsMath::Dot(r, f), 0.0f, kTol);
        EXPECT_NEAR(f[0], sign, kTol);
    }
}

TEST(GraphicsMathLighting, AmbientWithoutAnythingIsWhite) {
    float out[4] = {9, 9, 9, 9};
    // With no scene, light or material the output must still be written, alpha included; the 9s
    // show whether it was.
    GraphicsMath::AmbientColor<FakeScene, FakeLight, FakeMaterial>(nullptr, nullptr, nullptr, out);
    for (float f : out) EXPECT_FLOAT_EQ(f, 1.0f);
}

TEST(GraphicsMathLighting, AmbientIsHeldToOne) {
    FakeLight light;
    light.intensity[1] = 0.5f;
    light.intensity[2] = 2.0f;
    light.color[1][0] = 1.0f;
    light.color[1][1] = 0.2f;
    light.color[1][2] = 0.0f;
    FakeMaterial mat;
    mat.flags = GMATH_MATERIAL_AMBIENT_SCALED;
    mat.color[1][0] = mat.color[1][1] = mat.color[1][2] = 0.5f;
    mat.color[4][2] = 0.25f;  // emissive blue
    mat.color[2][3] = 0.6f;   // diffuse alpha
    float out[4];
    GraphicsMath::AmbientColor<FakeScene, FakeLight, FakeMaterial>(nullptr, &light, &mat, out);
    // C = colour x i1, then x i1 again, x M (0.5 x i2 = 1.0), + E.
    EXPECT_FLOAT_EQ(out[0], 1.0f * 0.5f * 0.5f * 1.0f);
    EXPECT_FLOAT_EQ(out[1], 0.2f * 0.5f * 0.5f * 1.0f);
    EXPECT_FLOAT_EQ(out[2], 0.25f);
    EXPECT_FLOAT_EQ(out[3], 0.6f);

    FakeScene bright;
    // The light's blue is 0 and emissive adds just 0.25, so blue can reach 1 only through the
    // scene's ambient, cut down to the limit.
    bright.ambient[0] = bright.ambient[1] = bright.ambient[2] = 4.0f;
    GraphicsMath::AmbientColor<FakeScene, FakeLight, FakeMaterial>(&bright, &light, &mat, out);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[2], 1.0f);
}

TEST(GraphicsMathLighting, DiffuseAndSpecular) {
    FakeLight light;
    light.intensity[2] = 0.5f;
    FakeMaterial mat;
    mat.flags = GMATH_MATERIAL_DIFFUSE_SCALED;
    mat.color[2][0] = 1.0f;
    mat.color[2][1] = 0.5f;
    mat.color[2][2] = 0.0f;
    mat.color[3][0] = 0.8f;
    float out[4] = {0, 0, 0, 7};
    GraphicsMath::DiffuseColor<FakeLight, FakeMaterial>(&light, &mat, out);
    // L (0.5) x k (0.5) x M (colour x k).
    EXPECT_FLOAT_EQ(out[0], 0.5f * 0.5f * 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.5f * 0.5f * 0.25f);
    // Alpha goes from 7 to 0 even though the material's diffuse alpha is 1, so it is not taken
    // from the material.
    EXPECT_FLOAT_EQ(out[3], 0.0f);

    GraphicsMath::DiffuseColor<FakeLight, FakeMaterial>(nullptr, nullptr, out);
    EXPECT_FLOAT_EQ(out[0], 0.0f);

    out[3] = 7;
    GraphicsMath::SpecularColor<FakeLight, FakeMaterial>(&light, &mat, out);
    // The light's channel 3 has colour and intensity 1, so the 0.5 can only come from channel 2:
    // specular uses the light's diffuse colour. The scaled flag then multiplies by that same 0.5
    // again, giving 0.2.
    EXPECT_FLOAT_EQ(out[0], 0.5f * 0.8f);
    // Unlike the diffuse helper, this one does not write alpha, and with a null light it writes
    // nothing.
    EXPECT_FLOAT_EQ(out[3], 7.0f);
    mat.flags = GMATH_MATERIAL_SPECULAR_SCALED;
    GraphicsMath::SpecularColor<FakeLight, FakeMaterial>(&light, &mat, out);
    EXPECT_FLOAT_EQ(out[0], 0.5f * 0.8f * 0.5f);
    float untouched[4] = {3, 3, 3, 3};
    GraphicsMath::SpecularColor<FakeLight, FakeMaterial>(nullptr, &mat, untouched);
    EXPECT_FLOAT_EQ(untouched[0], 3.0f);
}

TEST(GraphicsMathLighting, ShadowColour) {
    float out[4];
    GraphicsMath::AmbientDiffuseColors<FakeScene, FakeLight>(nullptr, nullptr, out);
    for (float f : out) EXPECT_FLOAT_EQ(f, 0.5f);

    FakeScene scene;
    scene.shadow = 0.5f;
    GraphicsMath::AmbientDiffuseColors<FakeScene, FakeLight>(&scene, nullptr, out);
    // The distance of ambient from white is scaled by the shadow intensity: 1 - 0.8 x 0.5 = 0.6
    // for red, 0.65 for green and 0.7 for blue. The fourth output is their weighted brightness,
    // about 0.64.
    EXPECT_FLOAT_EQ(out[0], 1.0f - (1.0f - 0.2f) * 0.5f);
    EXPECT_FLOAT_EQ(out[2], 1.0f - (1.0f - 0.4f) * 0.5f);
    EXPECT_FLOAT_EQ(out[3], 0.3f * out[0] + 0.59f * out[1] + 0.11f * out[2]);
}

TEST(GraphicsMathSolvers, JacobiOfADiagonalMatrixReturnsAtOnce) {
    double a[3][3] = {{3, 0, 0}, {0, -1, 0}, {0, 0, 2}}, d[3], v[3][3];
    GraphicsMath::JacobiEigen3(a, d, v);
    // Exact comparison holds because nothing off the diagonal needs rotating away. The values stay
    // in diagonal order, unsorted.
    EXPECT_EQ(d[0], 3.0);
    EXPECT_EQ(d[1], -1.0);
    EXPECT_EQ(d[2], 2.0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(v[i][j], i == j ? 1.0 : 0.0);
}

TEST(GraphicsMathSolvers, JacobiOfAKnownSymmetricMatrix) {
    // Eigenvalues 2 - sqrt 2, 2, 2 + sqrt 2.
    const double m[3][3] = {{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}};
    double a[3][3], d[3], v[3][3];
    // The solver works on a copy, which leaves m intact for the eigenvector check below.
    std::memcpy(a, m, sizeof a);
    GraphicsMath::JacobiEigen3(a, d, v);
    double sorted[3] = {d[0], d[1], d[2]};
    // Only a copy is sorted: d[k] must stay paired with column k of v.
    std::sort(sorted, sorted + 3);
    EXPECT_NEAR(sorted[0], 2 - std::sqrt(2.0), 1e-10);
    EXPECT_NEAR(sorted[1], 2.0, 1e-10);
    EXPECT_NEAR(sorted[2], 2 + std::sqrt(2.0), 1e-10);
    for (int k = 0; k < 3; ++k) {  // each column of v: m v = d v, unit length
        double len = 0;
        for (int i = 0; i < 3; ++i) {
            double mv = 0;
            for (int j = 0; j < 3; ++j) mv += m[i][j] * v[j][k];
            EXPECT_NEAR(mv, d[k] * v[i][k], 1e-10);
            len += v[i][k] * v[i][k];
        }
        EXPECT_NEAR(len, 1.0, 1e-10);
    }
}

TEST(GraphicsMathSolvers, GaussJordanSolvesASystem) {
    // x + y + z = 6; 2y + 5z = -4; 2x + 5y - z = 27  ->  (5, 3, -2)
    double r0[4] = {1, 1, 1, 6}, r1[4] = {0, 2, 5, -4}, r2[4] = {2, 5, -1, 27};
    // Each row holds n coefficients followed by the right-hand side, hence 4 entries for n = 3.
    // Answers are read from r0 to r2, so any row exchange must leave unknown i in array i.
    double* rows[3] = {r0, r1, r2};
    GraphicsMath::GaussJordan(rows, 3);
    EXPECT_NEAR(r0[3], 5.0, 1e-12);
    EXPECT_NEAR(r1[3], 3.0, 1e-12);
    EXPECT_NEAR(r2[3], -2.0, 1e-12);
    EXPECT_EQ(r1[1], 1.0);
    EXPECT_EQ(r2[0], 0.0);
}

TEST(GraphicsMathSolvers, GaussJordanStopsAtAZeroColumn) {
    double r0[3] = {0, 1, 2}, r1[3] = {0, 3, 4};
    double* rows[2] = {r0, r1};
    GraphicsMath::GaussJordan(rows, 2);
    // The first column offers no pivot, so elimination stops before altering either row.
    EXPECT_EQ(r0[1], 1.0);
    EXPECT_EQ(r1[1], 3.0);
    EXPECT_EQ(r1[2], 4.0);
}

TEST(GraphicsMathSolvers, RowOperationsUseInclusiveRanges) {
    double a[4] = {1, 2, 3, 4}, b[4] = {5, 0, 7, 8};
    // Both end indices take part, so entries 1 and 2 change places: a becomes 1, 0, 7, 4 and b
    // becomes 5, 2, 3, 8.
    GraphicsMath::SwapRowRange(a, b, 1, 2);
    EXPECT_EQ(a[1], 0.0);
    EXPECT_EQ(a[2], 7.0);
    EXPECT_EQ(a[3], 4.0);
    // The factor sits between the first and last index, so this doubles entries 0 and 1 and leaves
    // entry 2 at 7.
    GraphicsMath::ScaleRowRange(a, 0, 2.0, 1);
    EXPECT_EQ(a[0], 2.0);
    EXPECT_EQ(a[2], 7.0);
    // The first row is the destination: b[0] = 5 + 1 x 2 = 7.
    GraphicsMath::AddScaledRowRange(b, a, 1.0, 0, 3);
    EXPECT_EQ(b[0], 7.0);
    EXPECT_EQ(b[1], 2.0);
}

TEST(GraphicsMathPrecision, ModesSwitchOnlyThePrecisionBits) {
    // Read before the helper exists, as the reference for the later comparisons.
    const uint16_t before = ReadFpuControlWord();
    GraphicsMath gm;
    gm.SetFpuPrecision(2);
    // Mask 0x300 covers the x87 precision control field, and 0x200 in it selects 53-bit precision.
    EXPECT_EQ(ReadFpuControlWord() & 0x300, 0x200);
    EXPECT_EQ(ReadFpuControlWord() & ~0x300, before & ~0x300);
    gm.SetFpuPrecision(7);  // not a mode: no change
    EXPECT_EQ(ReadFpuControlWord() & 0x300, 0x200);
    // Mode 1 brings back the saved setting. It has to come last, or later code on this thread
    // would keep running with the changed precision.
    gm.SetFpuPrecision(1);
    EXPECT_EQ(ReadFpuControlWord(), before);
    EXPECT_EQ(gm.SavedPrecision(), before & 0x300);
}

TEST(GraphicsMathWithEngineObjects, ReadsViewsScenesAndLights) {
    View view;
    view.mWidth = 200;
    view.mHeight = 100;
    // The centre is exactly half the size, so the field-of-view form applies, and the 2 to 1
    // aspect halves the horizontal scale to 0.5.
    view.mXCenter = 100;
    view.mYCenter = 50;
    view.mNear = 1;
    view.mFar = 11;
    view.mVerticalFOV = 1.5707964f;
    float m[16];
    GraphicsMath::PerspectiveProjection(&view, m);
    EXPECT_NEAR(m[0], 0.5f, kTol);
    EXPECT_NEAR(m[5], 1.0f, kTol);

    Light light;
    // These arrays start at 0, so ambient is index 0 and diffuse index 1, one lower than the
    // channel numbers of the fakes. The result is 1 - (0.75 - 0.25) = 0.5.
    light.mIntensity[0] = 1;
    light.mIntensity[1] = 1;
    for (int c = 0; c < 3; ++c) {
        light.mColor[0][c] = 0.25f;
        light.mColor[1][c] = 0.75f;
    }
    float out[4];
    GraphicsMath::AmbientDiffuseColors(nullptr, &light, out);
    EXPECT_FLOAT_EQ(out[0], 1.0f - (0.75f - 0.25f));
    Scene scene;
    GraphicsMath::AmbientDiffuseColors(&scene, nullptr, out);
    float ambient[3];
    scene.GetAmbientColor(&ambient[0], &ambient[1], &ambient[2]);
    // The expectation is built from the scene's own getters, so the test does not depend on which
    // defaults Scene starts with.
    EXPECT_FLOAT_EQ(out[1], 1.0f - (1.0f - ambient[1]) * scene.GetShadowIntensity());
}

}  // namespace
