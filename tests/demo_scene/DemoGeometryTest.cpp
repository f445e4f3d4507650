// The generator's shapes: every triangle faces the way its normals say (so
// the renderer's culling keeps the visible side), and the collision planes of a
// built mesh are those of its triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DemoGeometry.h"

namespace {

using namespace demo;

float FaceDot(const Strip& s, size_t t) {
    const float* p[3];
    float n[3] = {};
    for (int c = 0; c < 3; ++c) {
        const Vertex& v = s.vertices[s.indices[t + size_t(c)]];
        p[c] = v.pos;
        for (int a = 0; a < 3; ++a) n[a] += v.normal[a];
    }
    const float e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const float e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    // A front runs counter-clockwise on screen: with left-handed axes e1 x e2
    // points away from the side the normals face.
    const float c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    return -(c[0] * n[0] + c[1] * n[1] + c[2] * n[2]);
}

TEST(DemoGeometry, EveryTriangleFacesItsNormals) {
    const float lo[3] = {-1, 0, -2}, hi[3] = {3, 2, 1}, centre[3] = {1, 2, 3};
    const auto hills = [](float x, float z) { return std::sin(x * 0.3f) + std::cos(z * 0.2f); };
    const float hole[4] = {-5, -5, 7, 5};  // holds 2 x 2 of the 5-unit cells wholly
    const struct {
        const char* name;
        Strip strip;
        size_t triangles;  // faces the formula gives
    } cases[] = {
        {"terrain", Terrain(40, 8, hills, 4, 0), 8 * 8 * 2},
        {"terrain with a hole", Terrain(40, 8, hills, 4, 0, hole), (8 * 8 - 4) * 2},
        {"box", Box(lo, hi, 1, 0, false), 6 * 2},
        {"open box", Box(lo, hi, 1, 0, true), 5 * 2},
        {"roof", GableRoof(lo, hi, 2, 1, 1, 0), 2 * 2 + 2},
        {"tower", Tower(2, 5, 12, 1, 0), 12 * 2 + 12},
        // Poles: one triangle fewer per segment at each end.
        {"sphere", Sphere(centre, 1.5f, 6, 10, 0), 10 * (6 * 2 - 2)},
        // The top ring is a point: one triangle per segment there.
        {"dome", Dome(100, -0.1f, 5, 16, 0), 16 * (5 * 2 - 1)},
        {"floor", FloorQuad(-1, -1, 2, 3, 1, 0), 2},
        {"wall", WallQuad(-1, 0, 1, 2, 0), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.strip.indices.size(), c.triangles * 3);
        for (size_t t = 0; t < c.strip.indices.size(); t += 3)
            EXPECT_GT(FaceDot(c.strip, t), 0.0f) << "triangle " << t / 3;
    }
}

TEST(DemoGeometry, TowerCarriesItsBumpFrame) {
    const Strip s = Tower(2, 5, 8, 1, 0);
    EXPECT_TRUE(s.bump);
    for (const Vertex& v : s.vertices) {
        // Tangent, binormal and normal at right angles.
        const float tn = v.tangent[0] * v.normal[0] + v.tangent[1] * v.normal[1] + v.tangent[2] * v.normal[2];
        const float bn = v.binormal[0] * v.normal[0] + v.binormal[1] * v.normal[1] + v.binormal[2] * v.normal[2];
        EXPECT_NEAR(tn, 0.0f, 1e-6f);
        if (v.normal[1] == 0.0f) { EXPECT_NEAR(bn, 0.0f, 1e-6f); }
    }
}

TEST(DemoGeometry, CollisionFacesAreTheTriangles) {
    const auto slope = [](float x, float) { return 0.5f * x; };
    std::unique_ptr<Mesh> mesh = BuildMesh("GROUND", {Terrain(8, 2, slope, 4, 0)}, true);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->mNumFaces, 2 * 2 * 2);
    ASSERT_EQ(mesh->mNumPlanes, mesh->mNumFaces);
    // The plane y = 0.5 x: normal (-0.5, 1, 0) / |(-0.5, 1, 0)|, through the origin.
    const float len = std::sqrt(1.25f);
    for (int32_t f = 0; f < mesh->mNumFaces; ++f) {
        const FacePlane& p = mesh->mPlanes[mesh->mFaces[f].plane];
        EXPECT_NEAR(p.normal[0], -0.5f / len, 1e-6f);
        EXPECT_NEAR(p.normal[1], 1.0f / len, 1e-6f);
        EXPECT_NEAR(p.normal[2], 0.0f, 1e-6f);
        EXPECT_NEAR(p.d, 0.0f, 1e-5f);
        EXPECT_EQ(mesh->mFaces[f].axis, 2);  // +Y dominates
    }
    // Bounds of the square: x and z in [-4, 4], y = 0.5 x in [-2, 2].
    EXPECT_NEAR(mesh->mRadius, std::sqrt(4.0f * 4 + 2 * 2 + 4 * 4), 1e-5f);
    EXPECT_EQ(mesh->mStrips[0].Flags(), uint32_t(MSF_GEOMETRY | MSF_TEX0));
}

TEST(DemoGeometry, PlaceTurnsAboutYThenMoves) {
    Strip s = WallQuad(0, 0, 1, 1, 0);  // corner 1 at (1, 0, 0), facing -z
    Vertex& v = s.vertices[1];
    ASSERT_EQ(v.pos[0], 1.0f);
    const float yaw = 0.5f;
    Place(s, 10, 2, -3, yaw);
    // (1, 0, 0) turned: (cos, 0, -sin); the normal (0, 0, -1): (-sin, 0, -cos).
    EXPECT_NEAR(v.pos[0], 10 + std::cos(yaw), 1e-6f);
    EXPECT_NEAR(v.pos[1], 2.0f, 1e-6f);
    EXPECT_NEAR(v.pos[2], -3 - std::sin(yaw), 1e-6f);
    EXPECT_NEAR(v.normal[0], -std::sin(yaw), 1e-6f);
    EXPECT_NEAR(v.normal[2], -std::cos(yaw), 1e-6f);
    EXPECT_NEAR(v.tangent[0], std::cos(yaw), 1e-6f);  // (1, 0, 0) like the position
    // Scaling about the origin moves and grows it; directions and texture
    // coordinates stay.
    const Vertex before = v;
    Scale(s, 8);
    for (int a = 0; a < 3; ++a) {
        EXPECT_FLOAT_EQ(v.pos[a], 8 * before.pos[a]) << a;
        EXPECT_EQ(v.normal[a], before.normal[a]) << a;
    }
    EXPECT_EQ(v.uv[0], before.uv[0]);
}

TEST(DemoGeometry, StripBeyondSixteenBitIndicesIsRefused) {
    Strip big;
    big.vertices.resize(65537);
    EXPECT_EQ(BuildMesh("BIG", {big}, false), nullptr);
}

}  // namespace
