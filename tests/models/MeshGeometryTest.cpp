// A mesh's geometry services: bounds, oriented bounds, collision faces, the
// view tests, vertex and face access and the triangle count, on fixture
// meshes whose positions follow PartA's formula (v, 2v - 1, s).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "Instance.h"
#include "MaterialLib.h"
#include "MeshFixtures.h"
#include "View.h"

using namespace meshfix;

namespace {

// A fixture mesh put through PostLoad (interleaved vertices).
std::unique_ptr<Mesh> Loaded(const MeshSpec& desc) {
    if (g_MaterialLib.NumMaterials() == 0) FillLibrary(g_MaterialLib, 1);
    auto mesh = BuildMesh(desc);
    EXPECT_EQ(mesh->PostLoad(&g_MaterialLib, 0), VX_OK);
    return mesh;
}

class GeometryTest : public ::testing::Test {
protected:
    void TearDown() override { g_MaterialLib.Clear(true); }
};

TEST_F(GeometryTest, BoundsOfTheFileForm) {
    // Strip 0: 3 vertices, x 0..2, y -1..3, z 0; strip 1: 4 vertices,
    // x 0..3, y -1..5, z 1. Box (0,-1,0)-(3,5,1).
    MeshSpec desc;
    desc.strips = {StripSpec{3, 3}, StripSpec{4, 3}};
    auto mesh = BuildMesh(desc);
    mesh->ComputeBounds(true);
    const float lo[3] = {0, -1, 0}, hi[3] = {3, 5, 1};
    const float expected[8][3] = {{hi[0], lo[1], lo[2]}, {hi[0], lo[1], hi[2]}, {lo[0], lo[1], hi[2]},
                                  {lo[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]}, {hi[0], hi[1], hi[2]},
                                  {lo[0], hi[1], hi[2]}, {lo[0], hi[1], lo[2]}};
    for (int c = 0; c < 8; ++c)
        for (int a = 0; a < 3; ++a) EXPECT_EQ(mesh->mCorners[c][a], expected[c][a]) << c << " " << a;
    for (int a = 0; a < 3; ++a) EXPECT_EQ(mesh->mLocalCentre[a], (lo[a] + hi[a]) / 2);
    EXPECT_FLOAT_EQ(mesh->mRadius, std::sqrt(1.5f * 1.5f + 3.0f * 3.0f + 0.5f * 0.5f));
}

TEST_F(GeometryTest, OrientedBoundsOfAnAlignedBoxAreTheBox) {
    // The eight corners of (-1,-2,-3)-(1,2,3): three distinct variances, so
    // the principal axes are the coordinate axes and the box is the same.
    auto mesh = std::make_unique<Mesh>();
    mesh->CreateStrips(1);
    MeshStrip& s = mesh->mStrips[0];
    s.mNumVertices = 8;
    s.mGeometry = mesh->AllocateData(8 * kPartGeometrySize);
    s.SetFlags(MSF_GEOMETRY);
    std::vector<std::array<float, 3>> corners;
    for (int i = 0; i < 8; ++i) {
        const float p[3] = {i & 1 ? 1.0f : -1.0f, i & 2 ? 2.0f : -2.0f, i & 4 ? 3.0f : -3.0f};
        std::memcpy(s.mGeometry + i * kPartGeometrySize, p, 12);
        corners.push_back({p[0], p[1], p[2]});
    }
    mesh->ComputeOrientedBounds(true);
    std::vector<std::array<float, 3>> got;
    for (int c = 0; c < 8; ++c) {
        std::array<float, 3> p;
        for (int a = 0; a < 3; ++a) p[a] = std::round(mesh->mCorners[c][a] * 1000) / 1000;
        got.push_back(p);
    }
    std::sort(corners.begin(), corners.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, corners);
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(mesh->mLocalCentre[a], 0.0f, 1e-5);
    EXPECT_NEAR(mesh->mRadius, std::sqrt(1.0f + 4.0f + 9.0f), 1e-5);
}

TEST_F(GeometryTest, CountTrianglesSkipsDegenerateOnes) {
    struct Row {
        std::vector<uint16_t> indices;
        bool list;
        int32_t count;
    } rows[] = {
        {{0, 1, 2, 2, 3, 4}, false, 2},  // 0-1-2 and 2-3-4; 1-2-2 and 2-2-3 repeat an index
        {{0, 1, 2, 3}, false, 2},
        {{0, 1, 2, 3, 4, 4}, true, 1},  // the second list triangle repeats 4
        {{0, 1}, false, 0},
    };
    for (const Row& row : rows) {
        Mesh mesh;
        mesh.CreateStrips(1);
        MeshStrip& s = mesh.mStrips[0];
        s.mNumIndices = int32_t(row.indices.size());
        s.mIndices = reinterpret_cast<uint16_t*>(mesh.AllocateData(row.indices.size() * 2));
        std::copy(row.indices.begin(), row.indices.end(), s.mIndices);
        if (row.list) s.SetFlags(MSF_TRILIST);
        EXPECT_EQ(mesh.CountTriangles(), row.count);
    }
}

TEST_F(GeometryTest, VertexAccessRunsThroughTheStrips) {
    MeshSpec desc;
    desc.strips = {StripSpec{3, 3, true}, StripSpec{4, 3}};
    auto mesh = Loaded(desc);
    EXPECT_EQ(mesh->GetVertexCount(), 7);
    // Index 4 is vertex 1 of strip 1: position (1, 1, 1), colour 0xFF000001.
    float x = 0, y = 0, z = 0;
    mesh->GetVertexPosition(4, &x, &y, &z);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 1.0f);
    EXPECT_EQ(z, 1.0f);
    uint32_t colour = 0;
    mesh->GetVertexColor(4, &colour);
    EXPECT_EQ(colour, 0xFF000001u);
    // Formats: the strip's own, 64 forced, 88 forced (wider than a 64-byte
    // strip: refused), anything else refused; indices outside: null.
    EXPECT_EQ(mesh->GetVertexPointer(1, 1), mesh->mStrips[0].mWorldVertices + 88);
    EXPECT_EQ(mesh->GetVertexPointer(1, 4096), mesh->mStrips[0].mWorldVertices + 64);
    EXPECT_EQ(mesh->GetVertexPointer(4, 32768), nullptr);
    EXPECT_EQ(mesh->GetVertexPointer(4, 2), nullptr);
    EXPECT_EQ(mesh->GetVertexPointer(7, 1), nullptr);
    EXPECT_EQ(mesh->GetVertexPointer(-1, 1), nullptr);

    mesh->SetFlags(MESHF_UPLOADED_A);
    const float nx = 5.0f;
    mesh->SetVertexPosition(4, &nx, nullptr, nullptr);
    mesh->GetVertexPosition(4, &x, &y, &z);
    EXPECT_EQ(x, 5.0f);
    EXPECT_EQ(y, 1.0f);
    EXPECT_FALSE(mesh->Flags() & MESHF_UPLOADED_A);
    mesh->SetFlags(MESHF_UPLOADED_A);
    mesh->SetAllVertexColors(0x12345678);
    for (int32_t i = 0; i < 7; ++i) {
        mesh->GetVertexColor(i, &colour);
        EXPECT_EQ(colour, 0x12345678u);
    }
    EXPECT_FALSE(mesh->Flags() & MESHF_UPLOADED_A);
    // SetVertex copies no more than the vertex holds.
    uint8_t big[88];
    std::memset(big, 0xAB, sizeof big);
    mesh->SetVertex(6, big, 32768);
    EXPECT_NE(mesh->mStrips[1].mWorldVertices[3 * 64], 0xAB);
    mesh->SetVertex(6, big, 4096);
    EXPECT_EQ(mesh->mStrips[1].mWorldVertices[3 * 64 + 63], 0xAB);
    mesh->Release();
}

TEST_F(GeometryTest, FaceAccessAndPlanes) {
    MeshSpec desc;
    desc.strips = {StripSpec{3, 3}, StripSpec{3, 3, true}};
    desc.faces = 2;
    desc.planes = 2;
    auto mesh = Loaded(desc);
    // Face 1: strip 1 (bump), vertices 0,1,2 = (0,-1,1), (1,1,1), (2,3,1);
    // plane 1 normal (0,0,1) with a stale d of 1.0: n . p0 = 1.
    float p0[3], p2[3];
    mesh->GetFacePositions(1, p0, nullptr, p2);
    EXPECT_EQ(p0[1], -1.0f);
    EXPECT_EQ(p2[0], 2.0f);
    FacePlane plane{};
    mesh->mPlanes[1].d = 42.0f;
    mesh->GetFacePlane(1, &plane);
    EXPECT_EQ(plane.d, 1.0f);
    // Texture set 1 of corner 2 sits at byte 56 + 8 of the 88-byte vertex.
    float u = 0, v = 0;
    mesh->GetFaceTexCoord(1, 2, &u, &v, 1);
    float expected[2];
    uint8_t c[8];
    for (int b = 0; b < 8; ++b) c[b] = PartByte(1, 'C', 2, 8 + b);
    std::memcpy(expected, c, 8);
    EXPECT_EQ(std::memcmp(&u, &expected[0], 4), 0);
    EXPECT_EQ(std::memcmp(&v, &expected[1], 4), 0);
    EXPECT_EQ(mesh->GetFaceMaterial(1), mesh->mStrips[1].mMaterial);
    EXPECT_EQ(mesh->GetFaceMaterial(2), nullptr);
    EXPECT_EQ(mesh->GetFaceMaterial(-1), nullptr);

    // Collision preparation: centre the mean, radius the farthest corner,
    // axis from the plane normal's largest component and its sign.
    struct Row {
        float n[3];
        uint16_t axis;
    } rows[] = {{{0, 0, 1}, 4}, {{0, 0, -1}, 5}, {{1, 0.5f, 0}, 0}, {{-1, 0.5f, 0}, 1}, {{0.2f, -0.9f, 0.1f}, 3}};
    for (const Row& row : rows) {
        std::memcpy(mesh->mPlanes[1].normal, row.n, sizeof row.n);
        mesh->PrepareCollisionFaces(false);
        EXPECT_EQ(mesh->mFaces[1].axis, row.axis);
    }
    EXPECT_EQ(mesh->mFaces[1].centre[0], 1.0f);
    EXPECT_EQ(mesh->mFaces[1].centre[1], 1.0f);
    EXPECT_FLOAT_EQ(mesh->mFaces[1].radius, std::sqrt(1.0f + 4.0f));
    mesh->Release();
}

// A view looking down -z from the origin with its six planes: a unit cube
// frustum |x| <= 10, |y| <= 10, -100 <= z <= -1 (outward normals).
void BoxView(View& view) {
    const float planes[6][4] = {{-1, 0, 0, -10}, {1, 0, 0, -10}, {0, 1, 0, -10},
                                {0, -1, 0, -10}, {0, 0, 1, 1},   {0, 0, -1, -100}};
    std::memcpy(view.mWorldPlanes, planes, sizeof planes);
    view.mFar = 100.0f;
}

TEST_F(GeometryTest, SphereTestByDistanceLevelOfDetailAndPlanes) {
    View view;
    BoxView(view);
    Mesh mesh;
    mesh.mRadius = 2.0f;
    struct Row {
        float centre[3];
        int32_t planes;
        float lodNear, lodFar;
        bool ignoreLod;
        uint32_t result;
    } rows[] = {
        {{0, 0, -50}, 6, 0, 10000, false, MESHF_INSIDE},
        {{0, 0, -200}, 6, 0, 10000, false, MESHF_CULLED},  // beyond far + radius
        {{0, 0, -200}, 4, 0, 10000, false, MESHF_INSIDE},  // four planes: no far cull, no far plane
        {{0, 0, -50}, 6, 0, 40, false, MESHF_CULLED},      // beyond lodFar
        {{0, 0, -50}, 6, 50, 100, false, MESHF_CULLED},    // at lodNear
        {{0, 0, -50}, 6, 50, 100, true, MESHF_INSIDE},
        {{-15, 0, -50}, 6, 0, 10000, false, MESHF_OUTSIDE},
        {{-11, 0, -50}, 6, 0, 10000, false, MESHF_STRADDLE},
    };
    for (const Row& row : rows) {
        mesh.mPlaneCount = row.planes;
        mesh.mLodNear = row.lodNear;
        mesh.mLodFar = row.lodFar;
        mesh.SetFlags(MESHF_VIEWTEST);
        EXPECT_EQ(mesh.TestSphereInView(&view, row.centre, row.ignoreLod) & MESHF_VIEWTEST, row.result)
            << row.centre[0] << " " << row.centre[2];
    }
}

TEST_F(GeometryTest, BoxTestCountsOutsideCorners) {
    View view;
    BoxView(view);
    Mesh mesh;
    struct Row {
        float lo[3], hi[3];
        uint32_t result;
    } rows[] = {
        {{-1, -1, -20}, {1, 1, -10}, MESHF_INSIDE},
        {{-12, -1, -20}, {-8, 1, -10}, MESHF_STRADDLE},
        {{-14, -1, -20}, {-12, 1, -10}, MESHF_OUTSIDE},
        // Across the first plane (x = -10) but wholly above a later one
        // (y = 10): outside, not decided by the first plane it crosses.
        {{-12, 11, -20}, {-8, 13, -10}, MESHF_OUTSIDE},
        {{-12, 9, -20}, {-8, 13, -10}, MESHF_STRADDLE},
    };
    for (const Row& row : rows) {
        const float xs[2] = {row.lo[0], row.hi[0]}, ys[2] = {row.lo[1], row.hi[1]}, zs[2] = {row.lo[2], row.hi[2]};
        for (int c = 0; c < 8; ++c) {
            mesh.mCorners[c][0] = xs[c & 1];
            mesh.mCorners[c][1] = ys[(c >> 1) & 1];
            mesh.mCorners[c][2] = zs[(c >> 2) & 1];
        }
        EXPECT_EQ(mesh.TestBoxInView(&view) & MESHF_VIEWTEST, row.result) << row.lo[0];
    }
}

TEST_F(GeometryTest, StripValueAndMark) {
    MeshSpec desc;
    desc.strips = {StripSpec{}, StripSpec{}};
    auto mesh = BuildMesh(desc);
    mesh->SetStripValue(0.25f);
    EXPECT_EQ(mesh->mStrips[1].mDepthBias, 0.25f);
    EXPECT_TRUE(mesh->mStrips[1].Flags() & MSF_DEPTHBIAS);
    mesh->SetStripValue(0.0f);
    EXPECT_FALSE(mesh->mStrips[0].Flags() & MSF_DEPTHBIAS);
    mesh->SetStripMark(true);
    EXPECT_TRUE(mesh->mStrips[1].Flags() & MSF_MARK);
    mesh->SetStripMark(false);
    EXPECT_FALSE(mesh->mStrips[1].Flags() & MSF_MARK);
}

}  // namespace
