// Height probes: the ground under random points of random height-field
// terrains (fixed seeds) against a brute-force search of the triangles, on
// slopes, vertices and edges, and no hit off the terrain; then the rules
// around it (winding, hidden and moving targets, accessors, the re-test,
// the query through the octree).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Instance.h"
#include "MeshFixtures.h"
#include "Octree.h"
#include "Scene.h"

namespace {

// A height field of n x n cells of the given size from (0, 0): two
// triangles a cell, wound counter-clockwise seen from above (upward faces).
struct Terrain {
    int32_t n = 0;
    float cell = 1.0f;
    std::vector<float> heights;  // (n + 1)^2, row z, column x
    std::vector<float> positions;
    std::vector<uint16_t> indices;

    float H(int32_t x, int32_t z) const { return heights[size_t(z * (n + 1) + x)]; }
};

Terrain MakeTerrain(std::mt19937& rng, int32_t n, float cell, float amplitude, bool reversed = false) {
    Terrain t;
    t.n = n;
    t.cell = cell;
    std::uniform_real_distribution<float> h(-amplitude, amplitude);
    for (int32_t z = 0; z <= n; ++z)
        for (int32_t x = 0; x <= n; ++x) {
            t.heights.push_back(h(rng));
            t.positions.insert(t.positions.end(), {float(x) * cell, t.heights.back(), float(z) * cell});
        }
    const auto v = [&](int32_t x, int32_t z) { return uint16_t(z * (n + 1) + x); };
    for (int32_t z = 0; z < n; ++z)
        for (int32_t x = 0; x < n; ++x) {
            std::vector<uint16_t> tris = {v(x, z), v(x + 1, z), v(x + 1, z + 1), v(x, z), v(x + 1, z + 1), v(x, z + 1)};
            if (reversed) std::swap(tris[1], tris[2]), std::swap(tris[4], tris[5]);
            t.indices.insert(t.indices.end(), tris.begin(), tris.end());
        }
    return t;
}

Instance* AddTarget(Scene& scene, const std::vector<float>& positions, const std::vector<uint16_t>& indices,
                    uint32_t instanceFlags = 0) {
    Instance* instance = nullptr;
    scene.CreateInstance(&instance, "GROUND", instanceFlags);
    meshfix::AddWorldMesh(instance, positions, indices, MESHF_TRILIST | MESHF_HATTARGET);
    instance->SetHatTarget(true);
    return instance;
}

// The walk camera's player: moveable, one probe half a unit below its origin.
Instance* AddPlayer(Scene& scene) {
    Instance* player = nullptr;
    scene.CreateInstance(&player, "PLAYER", INSTF_MOVEABLE);
    const float probe[3] = {0, -0.5f, 0};
    EXPECT_EQ(player->SetHatProbes(1, probe), 0);
    return player;
}

float Probe(Scene& scene, Instance* player, const float at[3], float normal[3]) {
    player->SetPosition(at[0], at[1], at[2]);
    player->UpdateTransform(true);
    player->ResetHatHeights(-500.0f);
    scene.UpdateHatProbes(player, nullptr);
    return player->GetHatHeight(0, normal);
}

// Brute force: the ground height under (x, z) by barycentric interpolation
// in the first triangle of the field that holds the point (edges included),
// and that triangle's upward unit normal; false off the field.
bool GroundUnder(const Terrain& t, float x, float z, float* y, float normal[3]) {
    for (size_t k = 0; k + 2 < t.indices.size(); k += 3) {
        const float* p[3];
        for (int c = 0; c < 3; ++c) p[c] = &t.positions[size_t(t.indices[k + size_t(c)]) * 3];
        const float d = (p[1][0] - p[0][0]) * (p[2][2] - p[0][2]) - (p[2][0] - p[0][0]) * (p[1][2] - p[0][2]);
        const float l1 = ((x - p[0][0]) * (p[2][2] - p[0][2]) - (p[2][0] - p[0][0]) * (z - p[0][2])) / d;
        const float l2 = ((p[1][0] - p[0][0]) * (z - p[0][2]) - (x - p[0][0]) * (p[1][2] - p[0][2])) / d;
        const float e = -1e-5f;
        if (l1 < e || l2 < e || 1 - l1 - l2 < e) continue;
        *y = p[0][1] + l1 * (p[1][1] - p[0][1]) + l2 * (p[2][1] - p[0][1]);
        const float a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const float b[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        float n[3] = {b[1] * a[2] - b[2] * a[1], b[2] * a[0] - b[0] * a[2], b[0] * a[1] - b[1] * a[0]};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int i = 0; i < 3; ++i) normal[i] = n[i] / len;
        return true;
    }
    return false;
}

}  // namespace

TEST(HatProbe, FindsTheGroundOfRandomTerrains) {
    struct Case {
        uint32_t seed;
        int32_t cells;
        float cellSize, amplitude;
        int32_t probes;
    };
    const Case cases[] = {
        {3, 1, 10.0f, 0.0f, 60},   // one flat cell
        {11, 4, 5.0f, 2.0f, 200},  // gentle slopes
        {29, 8, 2.0f, 6.0f, 300},  // steep slopes
        {57, 16, 25.0f, 30.0f, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        std::mt19937 rng(c.seed);
        const Terrain t = MakeTerrain(rng, c.cells, c.cellSize, c.amplitude);
        Scene scene;
        AddTarget(scene, t.positions, t.indices);
        Instance* player = AddPlayer(scene);
        const float size = float(c.cells) * c.cellSize;
        std::uniform_real_distribution<float> along(-0.2f * size, 1.2f * size), up(-50.0f, 50.0f);
        int32_t hits = 0, misses = 0;
        for (int32_t i = 0; i < c.probes; ++i) {
            float at[3] = {along(rng), up(rng), along(rng)};
            // Every fourth probe on a grid line: over a vertex or an edge.
            if (i % 4 == 1) at[0] = std::round(at[0] / c.cellSize) * c.cellSize;
            if (i % 8 == 1) at[2] = std::round(at[2] / c.cellSize) * c.cellSize;
            float normal[3] = {7, 7, 7};
            const float got = Probe(scene, player, at, normal);
            float ground = 0, expectedNormal[3];
            const float probeY = at[1] - 0.5f;
            if (GroundUnder(t, at[0], at[2], &ground, expectedNormal)) {
                ++hits;
                EXPECT_NEAR(got, ground - probeY, 1e-3f * (1 + std::fabs(ground - probeY))) << at[0] << "," << at[2];
                EXPECT_EQ(player->GetHatProbe(0)->state, uint32_t(HATS_FOUND));
                // On an edge either face may answer; their heights agree there.
                const bool inside = std::fmod(at[0], c.cellSize) != 0 && std::fmod(at[2], c.cellSize) != 0;
                if (inside) {
                    for (int a = 0; a < 3; ++a) EXPECT_NEAR(normal[a], expectedNormal[a], 1e-4f);
                }
            } else {
                ++misses;
                EXPECT_EQ(got, -500.0f) << "off the terrain at " << at[0] << "," << at[2];
                EXPECT_EQ(player->GetHatProbe(0)->state, uint32_t(HATS_NONE));
                EXPECT_EQ(normal[0], 7.0f) << "the normal is left alone without a hit";
            }
        }
        EXPECT_GT(hits, 0);
        EXPECT_GT(misses, 0);
    }
}

TEST(HatProbe, WhoAnswers) {
    std::mt19937 rng(5);
    const Terrain ground = MakeTerrain(rng, 2, 10.0f, 0.0f);
    const Terrain reversed = MakeTerrain(rng, 2, 10.0f, 0.0f, true);
    struct Case {
        const char* what;
        bool reversed, hidden, moveable;
        float lift;  // the target's world position y
        float expected;
    };
    // The player stands at (5, 3, 5): its probe is at y 2.5.
    const Case cases[] = {
        {"upward faces", false, false, false, 0, -2.5f},
        {"faces wound the other way", true, false, false, 0, -500.0f},
        {"a hidden target", false, true, false, 0, -500.0f},
        {"a moveable target where it is drawn", false, false, true, 2.0f, -0.5f},
    };
    for (const Case& c : cases) {
        Scene scene;
        const Terrain& t = c.reversed ? reversed : ground;
        Instance* target = AddTarget(scene, t.positions, t.indices, c.moveable ? uint32_t(INSTF_MOVEABLE) : 0u);
        if (c.hidden) target->Hide();
        if (c.moveable) {
            target->SetPosition(0, c.lift, 0);
            target->UpdateTransform(true);
            target->GetMesh(0)->mWorldCentre[1] += c.lift;
        }
        Instance* player = AddPlayer(scene);
        const float at[3] = {5, 3, 5};
        EXPECT_FLOAT_EQ(Probe(scene, player, at, nullptr), c.expected) << c.what;
    }
    // The probing instance is never its own ground.
    Scene scene;
    Instance* self = AddTarget(scene, ground.positions, ground.indices);
    const float probe[3] = {5, 1, 5};
    self->SetHatProbes(1, probe);
    self->ResetHatHeights(-500.0f);
    scene.UpdateHatProbes(self, nullptr);
    EXPECT_EQ(self->GetHatHeight(0, nullptr), -500.0f);
}

TEST(HatProbe, VerticalFacesNeverAnswer) {
    Scene scene;
    // A wall in the plane x = 5 whose x/z projection is a line through the probe.
    AddTarget(scene, {5, 0, 0, 5, 10, 10, 5, 0, 10}, {0, 1, 2});
    Instance* player = AddPlayer(scene);
    const float at[3] = {5, 3, 5};
    EXPECT_EQ(Probe(scene, player, at, nullptr), -500.0f);
}

TEST(HatProbe, RadiusAndAccessors) {
    struct Case {
        std::vector<float> points;
        float radius;
    };
    const Case cases[] = {
        {{0, 1, 0}, 1.0f},
        {{-1, 0, 0, 1, 2, 0}, std::sqrt(2.0f)},  // half extents (1, 1, 0)
        {{0, 0, 0, 2, 4, 4, 1, 1, 1}, 3.0f},     // half extents (1, 2, 2)
    };
    for (const Case& c : cases) {
        Instance instance;
        ASSERT_EQ(instance.SetHatProbes(int32_t(c.points.size() / 3), c.points.data()), 0);
        EXPECT_FLOAT_EQ(instance.GetHatProbeRadius(), c.radius);
        EXPECT_TRUE(instance.Flags() & INSTF_HATLOCAL);
        EXPECT_EQ(instance.GetHatHeight(0, nullptr), -100.0f);
    }
    Instance instance;
    EXPECT_EQ(instance.SetHatProbes(-1, nullptr), -1);
    EXPECT_EQ(instance.SetHatProbes(2, nullptr), -1);
    const float two[6] = {0, 0, 0, 1, 1, 1};
    instance.SetHatProbes(2, two);
    float out[3];
    const float in[3] = {1, 2, 3};
    struct Index {
        int32_t i;
        bool valid;
    };
    for (const Index& x : {Index{-1, false}, Index{0, true}, Index{1, true}, Index{2, false}}) {
        EXPECT_EQ(instance.SetHatProbeWorldPosition(x.i, in), x.valid ? 0 : -1) << x.i;
        EXPECT_EQ(instance.GetHatProbeWorldPosition(x.i, out), x.valid ? 0 : -1) << x.i;
        instance.SetHatHeight(x.i, 4.0f);
        EXPECT_EQ(instance.GetHatHeight(x.i, nullptr), x.valid ? 4.0f : 0.0f) << x.i;
        EXPECT_EQ(instance.GetHatWorldHeight(x.i, nullptr), x.valid ? 0.0f : 0.0f) << x.i;
    }
    EXPECT_EQ(instance.GetHatProbeWorldPosition(0, nullptr), -1);
    instance.SetHatProbesLocal(false);
    EXPECT_EQ(instance.Flags() & (INSTF_HATLOCAL | INSTF_HATWORLD), uint32_t(INSTF_HATWORLD));
    instance.FreeHatProbes();
    EXPECT_EQ(instance.GetNumHatProbes(), 0);
    EXPECT_EQ(instance.GetHatHeight(0, nullptr), 0.0f);
}

TEST(HatProbe, RetestOnTheLastFace) {
    Scene scene;
    // One slope: y = x / 10 over [0, 10] x [0, 10].
    Instance* ground = AddTarget(scene, {0, 0, 0, 10, 1, 0, 10, 1, 10, 0, 0, 10}, {0, 1, 2, 0, 2, 3});
    Instance* player = AddPlayer(scene);
    HatProbe* probe = &player->mHatProbes[0];
    EXPECT_FALSE(player->RetestHatProbe(probe)) << "no hit yet";
    const float at[3] = {2, 3, 7};
    EXPECT_NEAR(Probe(scene, player, at, nullptr), 0.2f - 2.5f, 1e-5f);
    // Moved along the same face: the re-test follows; the height stays the
    // smaller distance wins, so start from a far value.
    const float moved[3] = {4, 2.5f, 8};
    player->SetHatProbeWorldPosition(0, moved);
    probe->height = -500.0f;
    EXPECT_TRUE(player->RetestHatProbe(probe));
    EXPECT_NEAR(probe->height, 0.4f - 2.5f, 1e-5f);
    EXPECT_EQ(probe->state, uint32_t(HATS_CONFIRMED));
    // Off the face: no answer.
    const float off[3] = {20, 2.5f, 8};
    player->SetHatProbeWorldPosition(0, off);
    EXPECT_FALSE(player->RetestHatProbe(probe));
    // The hit instance destroyed: the re-test reads nothing of it.
    player->SetHatProbeWorldPosition(0, moved);
    scene.DeleteInstance(ground);
    EXPECT_FALSE(player->RetestHatProbe(probe));
}

TEST(HatProbe, QueryThroughTheOctree) {
    std::mt19937 rng(77);
    const Terrain t = MakeTerrain(rng, 8, 4.0f, 3.0f);
    Scene scene;
    AddTarget(scene, t.positions, t.indices);
    Instance* player = AddPlayer(scene);
    scene.BuildOctree(OCTREE_GRIDMODE);
    std::uniform_real_distribution<float> along(0.1f, 31.9f);
    for (int i = 0; i < 50; ++i) {
        const float at[3] = {along(rng), 10.0f, along(rng)};
        const float direct = Probe(scene, player, at, nullptr);
        player->ResetHatHeights(-500.0f);
        const float origin[3] = {at[0], at[1], at[2]};
        scene.GetOctree()->QueryHatProbes(player, origin);
        EXPECT_FLOAT_EQ(player->GetHatHeight(0, nullptr), direct);
        EXPECT_NE(direct, -500.0f);
    }
}
