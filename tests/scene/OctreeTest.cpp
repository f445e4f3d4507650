// The octree: its view query against brute force on random scenes (fixed
// seeds), the cases where listing by vertices alone would lose geometry,
// degenerate grids and frusta, unlinking, the stamp, and the text dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "FileCapture.h"
#include "GraphicsMath.h"
#include "GraphicsPipe.h"
#include "Instance.h"
#include "MeshFixtures.h"
#include "Octree.h"
#include "PipeState.h"
#include "Scene.h"
#include "View.h"

namespace {

// A static top-level instance (or a child of parent) holding one world mesh.
Instance* AddMeshInstance(Scene& scene, const std::vector<float>& positions, const std::vector<uint16_t>& indices,
                          uint32_t meshFlags = MESHF_TRILIST, Instance* parent = nullptr) {
    Instance* instance = nullptr;
    if (parent) {
        instance = new Instance;
        instance->mScene = &scene;
        instance->Init("CHILD", 0);
        parent->AttachChild(instance);
    } else {
        scene.CreateInstance(&instance, "I", 0);
    }
    if (!positions.empty()) { meshfix::AddWorldMesh(instance, positions, indices, meshFlags); }
    return instance;
}

// A horizontal quad at height y over [x0, x1] x [z0, z1], two triangles.
Instance* AddQuad(Scene& scene, float x0, float z0, float x1, float z1, float y = 0.0f) {
    return AddMeshInstance(scene, {x0, y, z0, x1, y, z0, x1, y, z1, x0, y, z1}, {0, 1, 2, 0, 2, 3});
}

// A view at eye looking along yaw (about y) and pitch, with the given
// angles and clip distances; matrices and world planes current.
void PlaceView(View& view, const float eye[3], float pitch, float yaw, float hfov, float vfov, float n, float f) {
    view.Init("V");
    view.mHorizontalFOV = hfov;
    view.SetClipPlanes(n, f, 0);
    view.SetFOV(0, vfov, VPF_FORCE);
    view.SetPosOrient(-eye[0], -eye[1], -eye[2], pitch, yaw, 0);
    view.UpdateMatrices(VIEWU_VIEW);
}

std::set<Instance*> Query(Octree& tree, View& view) {
    std::set<Instance*> seen;
    int32_t calls = 0;
    tree.FindVisible(&view, [&](Instance* i) {
        ++calls;
        seen.insert(i);
    });
    EXPECT_EQ(calls, int32_t(seen.size())) << "an instance was walked twice in one query";
    return seen;
}

// Every mesh of an instance and its descendants.
void Meshes(const Instance* instance, std::vector<const Mesh*>& out) {
    for (int32_t i = 0; i < instance->NumMeshes(); ++i) out.push_back(instance->GetMesh(i));
    for (int32_t i = 0; i < instance->mChildren.Num(); ++i) Meshes(instance->mChildren.GetAtOrNull(i), out);
}

const float* Position(const Mesh* mesh, int32_t v) {
    return reinterpret_cast<const float*>(mesh->mStrips[0].mWorldVertices + size_t(v) * kWorldVertexSize);
}

// Runs of three drawn vertices of the instance's shown meshes (its
// children's included), every step-th index.
template <class F>
void ForEachDrawnTriple(const Instance* instance, int32_t step, F&& f) {
    std::vector<const Mesh*> meshes;
    Meshes(instance, meshes);
    for (const Mesh* m : meshes) {
        if (m->Flags() & MESHF_HIDDEN) continue;
        const MeshStrip& s = m->mStrips[0];
        for (int32_t t = 0; t + 2 < s.mNumIndices; t += step)
            f(Position(m, s.mIndices[t]), Position(m, s.mIndices[t + 1]), Position(m, s.mIndices[t + 2]));
    }
}

// What the query must return, found instance by instance: the grid is the
// box of all static geometry cut 4 x 4 on X/Z (an axis without extent is
// one unit cell); cell index = floor((v - origin) / cell), clamped to the
// grid. The footprint is the X/Z box of the frustum's eight corners
// (+-tan(h/2) d, +-tan(v/2) d, d) at d = near and far, taken to world space
// by the camera matrix. An instance is returned when the cell range of the
// X/Z box of one of its drawn triangles (hidden meshes left out) meets the
// footprint's cell range.
std::set<Instance*> BruteForce(Scene& scene, const View& view, const Octree& tree) {
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    std::vector<const Mesh*> all;
    for (int32_t i = 0; i < scene.mStaticInstances.Num(); ++i) Meshes(scene.mStaticInstances.GetAtOrNull(i), all);
    for (const Mesh* m : all) {
        for (int c = 0; c < 8; ++c)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], m->mTransformedCorners[c][a]);
                hi[a] = std::max(hi[a], m->mTransformedCorners[c][a]);
            }
    }
    float cell[3] = {1, 1, 1};
    for (int a : {0, 2}) {
        const float size = (hi[a] - lo[a]) / 4;
        cell[a] = size > 1e-6f ? size : 1.0f;
        EXPECT_FLOAT_EQ(tree.GridOrigin()[a], lo[a]);
        EXPECT_FLOAT_EQ(tree.CellSize()[a], cell[a]);
    }
    const auto index = [&](float v, int a) {
        return int32_t(std::floor(std::clamp((v - lo[a]) / cell[a], -1.0f, 4.0f)));
    };
    const float th = std::tan(view.mHorizontalFOV / 2), tv = std::tan(view.mVerticalFOV / 2);
    float fmin[2] = {1e30f, 1e30f}, fmax[2] = {-1e30f, -1e30f};
    for (float d : {view.mNear, view.mFar})
        for (float sx : {-1.0f, 1.0f})
            for (float sy : {-1.0f, 1.0f}) {
                const float c[3] = {sx * th * d, sy * tv * d, d};
                float w[3];
                GraphicsMath::TransformPoint(c, w, view.mCamera.Floats());
                for (int a = 0; a < 2; ++a) {
                    fmin[a] = std::min(fmin[a], w[2 * a]);
                    fmax[a] = std::max(fmax[a], w[2 * a]);
                }
            }
    const int32_t fx0 = std::max(0, index(fmin[0], 0)), fx1 = std::min(3, index(fmax[0], 0));
    const int32_t fz0 = std::max(0, index(fmin[1], 2)), fz1 = std::min(3, index(fmax[1], 2));
    std::set<Instance*> expected;
    for (int32_t i = 0; i < scene.mStaticInstances.Num(); ++i) {
        Instance* instance = scene.mStaticInstances.GetAtOrNull(i);
        ForEachDrawnTriple(instance, 1, [&](const float* p0, const float* p1, const float* p2) {
            float tlo[2] = {1e30f, 1e30f}, thi[2] = {-1e30f, -1e30f};
            for (const float* p : {p0, p1, p2})
                for (int a = 0; a < 2; ++a) {
                    tlo[a] = std::min(tlo[a], p[2 * a]);
                    thi[a] = std::max(thi[a], p[2 * a]);
                }
            const int32_t x0 = std::max(0, index(tlo[0], 0)), x1 = std::min(3, index(thi[0], 0));
            const int32_t z0 = std::max(0, index(tlo[1], 2)), z1 = std::min(3, index(thi[1], 2));
            if (x0 <= fx1 && fx0 <= x1 && z0 <= fz1 && fz0 <= z1 && fx0 <= fx1 && fz0 <= fz1) expected.insert(instance);
        });
    }
    return expected;
}

// Whether a point lies inside all six world planes of the view.
bool InsideFrustum(const View& view, const float p[3]) {
    for (int i = 0; i < VIEWPLANE_COUNT; ++i) {
        const float* q = view.GetWorldPlane(i);
        if (q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3] > 0) return false;
    }
    return true;
}

float Uniform(std::mt19937& rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

// A random static scene: clusters of triangles, some far larger than a
// cell; some instances with hidden meshes, some grouping a child that holds
// the geometry, some with nothing.
void Populate(Scene& scene, std::mt19937& rng, int32_t count, float extent) {
    for (int32_t i = 0; i < count; ++i) {
        const int kind = int(rng() % 10);
        const float centre[3] = {Uniform(rng, -extent, extent), Uniform(rng, -5, 5), Uniform(rng, -extent, extent)};
        const float spread = (rng() % 4 == 0) ? Uniform(rng, extent / 2, extent) : Uniform(rng, 0.5f, extent / 20);
        std::vector<float> positions;
        std::vector<uint16_t> indices;
        const int32_t triangles = 1 + int32_t(rng() % 4);
        for (int32_t t = 0; t < triangles; ++t)
            for (int k = 0; k < 3; ++k) {
                indices.push_back(uint16_t(positions.size() / 3));
                for (int a = 0; a < 3; ++a) positions.push_back(centre[a] + Uniform(rng, -spread, spread));
            }
        if (kind == 0) {
            AddMeshInstance(scene, positions, indices, MESHF_TRILIST | MESHF_HIDDEN);
        } else if (kind == 1) {
            Instance* group = AddMeshInstance(scene, {}, {});
            AddMeshInstance(scene, positions, indices, MESHF_TRILIST, group);
        } else if (kind == 2 && i > 0) {
            AddMeshInstance(scene, {}, {});
        } else {
            AddMeshInstance(scene, positions, indices);
        }
    }
}

}  // namespace

TEST(Octree, RandomScenesMatchBruteForce) {
    struct Case {
        uint32_t seed;
        int32_t instances, views;
        float extent;
    };
    const Case cases[] = {
        {1, 1, 30, 10.0f}, {7, 12, 40, 100.0f}, {42, 80, 40, 500.0f}, {1234, 300, 30, 3000.0f}, {99, 40, 40, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        std::mt19937 rng(c.seed);
        Scene scene;
        Populate(scene, rng, c.instances, c.extent);
        scene.BuildOctree(OCTREE_GRIDMODE);
        ASSERT_NE(scene.GetOctree(), nullptr);
        Octree& tree = *scene.GetOctree();
        int32_t nonEmpty = 0;
        for (int32_t v = 0; v < c.views; ++v) {
            View view;
            const float eye[3] = {Uniform(rng, -1.5f * c.extent, 1.5f * c.extent), Uniform(rng, -20, 20),
                                  Uniform(rng, -1.5f * c.extent, 1.5f * c.extent)};
            const float hfov = Uniform(rng, 0.3f, 1.8f);
            PlaceView(view, eye, Uniform(rng, -1.2f, 1.2f), Uniform(rng, -3.1f, 3.1f), hfov, hfov * 0.75f, 1.0f,
                      Uniform(rng, 2.0f, 3.0f * c.extent));
            const uint32_t before = scene.mOctreeQueries;
            const std::set<Instance*> got = Query(tree, view);
            EXPECT_EQ(scene.mOctreeQueries, before + 1);
            EXPECT_EQ(got, BruteForce(scene, view, tree)) << "view " << v;
            nonEmpty += !got.empty();
            // Sound: an instance with a vertex or a triangle centre inside
            // the frustum is among the candidates.
            for (int32_t i = 0; i < scene.mStaticInstances.Num(); ++i) {
                Instance* instance = scene.mStaticInstances.GetAtOrNull(i);
                ForEachDrawnTriple(instance, 3, [&](const float* a, const float* b, const float* d) {
                    const float centre[3] = {(a[0] + b[0] + d[0]) / 3, (a[1] + b[1] + d[1]) / 3,
                                             (a[2] + b[2] + d[2]) / 3};
                    for (const float* p : {a, b, d, static_cast<const float*>(centre)})
                        if (InsideFrustum(view, p)) {
                            EXPECT_TRUE(got.count(instance)) << "view " << v;
                        }
                });
            }
            // The same view again walks the same instances: the stamp moved on.
            EXPECT_EQ(Query(tree, view), got);
        }
        EXPECT_GT(nonEmpty, 0) << "the views should see something";
    }
}

TEST(Octree, ListsEveryCellATriangleCrosses) {
    // One ground quad over the whole grid: its vertices lie in the corner
    // cells only, yet every cell is under its triangles.
    Scene scene;
    Instance* ground = AddQuad(scene, -100, -100, 100, 100);
    scene.BuildOctree(OCTREE_GRIDMODE);
    const Octree& tree = *scene.GetOctree();
    for (int x = 0; x < 4; ++x)
        for (int z = 0; z < 4; ++z) {
            const auto& list = tree.Cell(x, z).mInstances;
            EXPECT_EQ(std::count(list.begin(), list.end(), ground), 1) << x << "," << z;
        }
    // Standing in the middle looking at the ground finds it.
    View view;
    const float eye[3] = {0, 10, 0};
    PlaceView(view, eye, 1.2f, 0, 0.5f, 0.4f, 1, 20);
    EXPECT_EQ(Query(*scene.GetOctree(), view), std::set<Instance*>{ground});
}

TEST(Octree, HiddenMeshesAndGroupingInstances) {
    Scene scene;
    AddQuad(scene, -100, -100, 100, 100);
    Instance* hidden = AddMeshInstance(scene, {0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 2}, MESHF_TRILIST | MESHF_HIDDEN);
    Instance* group = AddMeshInstance(scene, {}, {});
    AddMeshInstance(scene, {50, 0, 50, 51, 0, 50, 50, 0, 51}, {0, 1, 2}, MESHF_TRILIST, group);
    scene.BuildOctree(OCTREE_GRIDMODE);
    EXPECT_EQ(hidden->mOctreeStamp, 0xFFFFFFFFu) << "listed nowhere";
    EXPECT_EQ(group->mOctreeStamp, 0u) << "listed through its child";
    View view;
    const float eye[3] = {0, 300, 0};
    PlaceView(view, eye, 1.5707f, 0, 1.5f, 1.5f, 1, 1000);
    const std::set<Instance*> got = Query(*scene.GetOctree(), view);
    EXPECT_FALSE(got.count(hidden));
    EXPECT_TRUE(got.count(group));
}

TEST(Octree, DegenerateGridsAndFrusta) {
    // All geometry in the plane x = 5: the X axis is one unit cell.
    Scene flat;
    Instance* wall = AddMeshInstance(flat, {5, 0, 0, 5, 10, 0, 5, 0, 10}, {0, 1, 2});
    flat.BuildOctree(OCTREE_GRIDMODE);
    EXPECT_FLOAT_EQ(flat.GetOctree()->CellSize()[0], 1.0f);
    View view;
    const float eye[3] = {-20, 5, 5};
    PlaceView(view, eye, 0, -1.5707964f, 1.0f, 0.8f, 1, 100);  // looking down +x
    EXPECT_EQ(Query(*flat.GetOctree(), view), std::set<Instance*>{wall});

    Scene scene;
    Instance* quad = AddQuad(scene, 0, 0, 100, 100);
    scene.BuildOctree(OCTREE_GRIDMODE);
    Octree& tree = *scene.GetOctree();
    struct Case {
        const char* what;
        float eye[3], pitch, yaw, far;
        bool seen;
    };
    const Case cases[] = {
        {"footprint wholly beyond the maximum", {500, 0, 500}, 0, 0, 50, false},
        {"footprint wholly below the origin", {-500, 0, -500}, 0, 3.14159f, 50, false},
        {"far plane beyond the int range", {50, 10, 50}, 0.3f, 0, 1e30f, true},
        {"overlapping the edge", {-30, 5, 50}, 0, -1.5707964f, 60, true},
    };
    for (const Case& c : cases) {
        View v;
        PlaceView(v, c.eye, c.pitch, c.yaw, 1.0f, 0.8f, 1, c.far);
        EXPECT_EQ(Query(tree, v).count(quad), c.seen ? 1u : 0u) << c.what;
    }
}

TEST(Octree, DestroyedInstancesAreUnlinked) {
    Scene scene;
    AddQuad(scene, -100, -100, 100, 100);
    Instance* doomed = AddQuad(scene, -10, -10, 10, 10, 1);
    scene.BuildOctree(OCTREE_GRIDMODE);
    scene.DeleteInstance(doomed);
    int32_t listed = 0;
    for (int x = 0; x < 4; ++x)
        for (int z = 0; z < 4; ++z) listed += int32_t(scene.GetOctree()->Cell(x, z).mInstances.size());
    EXPECT_EQ(listed, 16) << "only the ground remains";
    View view;
    const float eye[3] = {0, 50, 0};
    PlaceView(view, eye, 1.5f, 0, 1.0f, 1.0f, 1, 200);
    EXPECT_EQ(Query(*scene.GetOctree(), view).size(), 1u);  // and nothing freed is read (ASan)
}

TEST(Octree, StampStartsAgainBeforeItWraps) {
    Scene scene;
    Instance* quad = AddQuad(scene, -10, -10, 10, 10);
    scene.BuildOctree(OCTREE_GRIDMODE);
    View view;
    const float eye[3] = {0, 20, 0};
    PlaceView(view, eye, 1.5f, 0, 1.0f, 1.0f, 1, 100);
    scene.mOctreeQueries = 0xFFFFFFFB;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Query(*scene.GetOctree(), view).count(quad), 1u) << "query " << i;
    EXPECT_LT(scene.mOctreeQueries, 10u);
}

TEST(Octree, SceneOperations) {
    Scene empty;
    empty.BuildOctree(OCTREE_GRIDMODE);
    EXPECT_EQ(empty.GetOctree(), nullptr) << "no static instances, no octree";

    Scene scene;
    Instance* quad = AddQuad(scene, 0, 0, 1, 1);
    scene.BuildOctree(OCTREE_GRIDMODE);
    Octree* first = scene.GetOctree();
    scene.BuildOctree(OCTREE_GRIDMODE);
    EXPECT_EQ(scene.GetOctree(), first) << "a second build does nothing";
    scene.DestroyOctree();
    EXPECT_EQ(scene.GetOctree(), nullptr);
    EXPECT_EQ(quad->mOctreeStamp, 0xFFFFFFFFu);
    scene.BuildOctree(OCTREE_GRIDMODE);
    scene.Clear();
    EXPECT_EQ(scene.GetOctree(), nullptr);
}


TEST(Octree, Dumps) {
    Scene scene;
    // A root from 0.3 to 10.7 on X and Z: (leaf min - origin) / cell is not
    // exact, yet every leaf names its own cell.
    AddQuad(scene, 0.3f, 0.3f, 10.7f, 10.7f);
    AddQuad(scene, 0.5f, 0.5f, 1.0f, 1.0f);  // in cell (0, 0) only
    scene.BuildOctree(OCTREE_GRIDMODE);
    Octree& tree = *scene.GetOctree();
    const std::string dump = Capture([&](FILE* f) { tree.Dump(f, nullptr, 0); });
    EXPECT_NE(dump.find("Level0 Branch0: 0 Mesh  0 Strip\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find(" Level1 Branch3: 0 Mesh  0 Strip\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Total Octree Nodes: 21\nTotal Octree Ins: 0\nTotal Octree Strips: 0\n"), std::string::npos);
    std::set<std::pair<int, int>> cells;
    for (int x = 0; x < 4; ++x)
        for (int z = 0; z < 4; ++z) {
            char leaf[64];
            std::snprintf(leaf, sizeof leaf, ": X=%d Y=0 Z=%d 0 Mesh", x, z);
            if (dump.find(leaf) != std::string::npos) cells.insert({x, z});
        }
    EXPECT_EQ(cells.size(), 16u) << dump;
    const std::string grid = Capture([&](FILE* f) { tree.DumpGrid(f); });
    EXPECT_EQ(grid.rfind("\n  X:0 Z:0  2 Mesh\n  X:0 Z:1  1 Mesh\n", 0), 0u) << grid;
    EXPECT_NE(grid.find("Total Octree Nodes: 16\nTotal Octree Ins: 17\nTotal Octree Strips: 0\n"), std::string::npos)
        << grid;
}

// A renderer that keeps the boxes it is given.
class BoxRecorder : public GraphicsPipe {
public:
    struct Box {
        float corners[8][3];
        uint32_t colour;
    };
    void DrawBox(uint32_t, const float corners[8][3], uint32_t colour) override {
        Box box{};
        std::memcpy(box.corners, corners, sizeof box.corners);
        box.colour = colour;
        boxes.push_back(box);
    }
    std::vector<Box> boxes;
};

TEST(Octree, DrawBoundsDrawsEveryNodesBoxInWhite) {
    // A ground from (0, 0) to (8, 8) at height 0..2: 21 nodes, each a white
    // box in the mesh corner order, the root first and each node before
    // its children; a node given draws its own subtree only.
    Scene scene;
    AddMeshInstance(scene, {0, 0, 0, 8, 0, 0, 8, 2, 8, 0, 2, 8}, {0, 1, 2, 0, 2, 3});
    scene.BuildOctree(OCTREE_GRIDMODE);
    Octree& tree = *scene.GetOctree();
    BoxRecorder pipe;
    GraphicsPipe* saved = CurrentPipe;
    CurrentPipe = &pipe;
    View view;
    tree.DrawBounds(nullptr, &view);
    const std::vector<BoxRecorder::Box> all = pipe.boxes;
    pipe.boxes.clear();
    const OctreeNode* quarter = tree.Root()->Child(1);
    tree.DrawBounds(quarter, &view);
    CurrentPipe = saved;

    ASSERT_EQ(all.size(), 21u);
    for (const BoxRecorder::Box& box : all) EXPECT_EQ(box.colour, 0xFFFFFFFFu);
    // Corner order: (max.x, min.y, min.z), (max.x, min.y, max.z), (min.x,
    // min.y, max.z), (min.x, min.y, min.z), then the same at max.y.
    const float* lo = tree.Root()->mMin;
    const float* hi = tree.Root()->mMax;
    EXPECT_LT(lo[0], hi[0]);
    EXPECT_LT(lo[1], hi[1]);
    const float root[8][3] = {{hi[0], lo[1], lo[2]}, {hi[0], lo[1], hi[2]}, {lo[0], lo[1], hi[2]},
                              {lo[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]}, {hi[0], hi[1], hi[2]},
                              {lo[0], hi[1], hi[2]}, {lo[0], hi[1], lo[2]}};
    for (int c = 0; c < 8; ++c)
        for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(all[0].corners[c][a], root[c][a]) << c << a;
    // Depth first: the root, its child 0, that child's four leaves, child 1...
    EXPECT_EQ(std::memcmp(all[1].corners, tree.Root()->Child(0)->mCorners, sizeof all[1].corners), 0);
    EXPECT_EQ(std::memcmp(all[2].corners, tree.Root()->Child(0)->Child(0)->mCorners, sizeof all[2].corners), 0);
    EXPECT_EQ(std::memcmp(all[6].corners, quarter->mCorners, sizeof all[6].corners), 0);
    ASSERT_EQ(pipe.boxes.size(), 5u) << "a quarter and its four leaves";
    EXPECT_EQ(std::memcmp(pipe.boxes[0].corners, quarter->mCorners, sizeof pipe.boxes[0].corners), 0);
    // Without a renderer nothing is drawn, and nothing breaks.
    CurrentPipe = nullptr;
    tree.DrawBounds(nullptr, &view);
    CurrentPipe = saved;
}

TEST(Octree, TreeModePushesInstancesDown) {
    Scene scene;
    Instance* ground = AddQuad(scene, -100, -100, 100, 100);
    // Small, in the high-x low-z quadrant (child 2), then in its low-x
    // high-z quarter (grandchild 0).
    Instance* small = AddQuad(scene, 10, -40, 12, -38);
    scene.BuildOctree(OCTREE_TREEMODE);
    const OctreeNode* root = scene.GetOctree()->Root();
    EXPECT_EQ(root->mInstances, std::vector<Instance*>{ground});
    const OctreeNode* leaf = root->Child(2)->Child(0);
    EXPECT_EQ(leaf->mInstances, std::vector<Instance*>{small});
    EXPECT_FLOAT_EQ(leaf->mMin[0], 0.0f);
    EXPECT_FLOAT_EQ(leaf->mMax[2], 0.0f);
    EXPECT_EQ(scene.GetOctree()->RenderBatches(nullptr), -1);
}

TEST(Octree, GridRangeCoversThePointsCells) {
    // A 4 x 4 grid of 10-unit cells from (0, 0, 0); y cells are 5 high.
    const float cells[3] = {10.0f, 5.0f, 10.0f}, origin[3] = {0.0f, 0.0f, 0.0f};
    struct Case {
        const char* what;
        std::vector<std::array<float, 3>> points;
        int32_t lo[3], hi[3];
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"inside", {{12, 1, 35}, {27, 3, 21}}, {1, 0, 2}, {2, 0, 3}},
        {"clamped at both ends", {{-50, -1, -50}, {500, 100, 500}}, {0, 0, 0}, {3, 3, 3}},
        {"wholly below the grid", {{-30, 0, -30}, {-20, 0, -20}}, {0, 0, 0}, {-1, 0, -1}},
        {"wholly above it", {{45, 0, 45}, {90, 0, 90}}, {4, 0, 4}, {3, 0, 3}},
        {"a point that cannot be placed", {{12, 1, 35}, {nan, 0, 0}}, {0, 0, 0}, {3, 3, 3}},
    };
    for (const Case& c : cases) {
        GridRange range;
        range.SetGridSize(4);
        range.SetCellSize(cells);
        range.SetOrigin(origin);
        std::vector<std::array<float, 3>> points = c.points;
        range.Compute(reinterpret_cast<const float(*)[3]>(points.data()), int32_t(points.size()));
        ASSERT_TRUE(range.IsValid()) << c.what;
        int32_t lo3[3], hi3[3];
        range.GetRange3(lo3, hi3);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(lo3[a], c.lo[a]) << c.what << " axis " << a;
            EXPECT_EQ(hi3[a], c.hi[a]) << c.what << " axis " << a;
        }
        // Each plane gives its two axes; the default is x and z.
        const int32_t axes[3][2] = {{0, 1}, {1, 2}, {0, 2}};
        for (int32_t plane : {2, 0, 1}) {
            if (plane != 2) range.SetPlane(plane);
            int32_t lo[2] = {-9, -9}, hi[2] = {-9, -9};
            range.GetRange(lo, hi);
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(lo[k], c.lo[axes[plane][k]]) << c.what << " plane " << plane;
                EXPECT_EQ(hi[k], c.hi[axes[plane][k]]) << c.what << " plane " << plane;
            }
        }
        range.SetPlane(3);
        int32_t lo[2] = {-9, -9}, hi[2] = {-9, -9};
        range.GetRange(lo, hi);
        EXPECT_EQ(lo[0], -9) << "another plane writes nothing";
        EXPECT_EQ(hi[1], -9);
    }
    GridRange none;
    none.Compute(nullptr, 0);
    EXPECT_FALSE(none.IsValid());
}
