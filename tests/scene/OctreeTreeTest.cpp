// The octree's tree mode: where instances are pushed down the tree (against
// a placement worked out instance by instance from the split rule, on random
// scenes with fixed seeds), how strips merge into batches, the node render's
// cull (against brute force and for soundness), the batches' data in the
// renderer's pooled buffers, the checked index room, and the dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "FileCapture.h"
#include "GraphicsMath.h"
#include "GraphicsPipe.h"
#include "Instance.h"
#include "Material.h"
#include "MeshFixtures.h"
#include "Octree.h"
#include "PipeState.h"
#include "Scene.h"
#include "SceneTestSupport.h"
#include "Shader.h"
#include "VantIndexBuffer.h"
#include "VantVertexBuffer.h"
#include "View.h"

namespace {

// Shaders and materials that strips are merged by (never drawn here).
struct Looks {
    Shader shaders[2];
    Material materials[2];
};

Mesh* AddMesh(Instance* instance, const std::vector<float>& positions, const std::vector<uint16_t>& indices,
              Looks& looks, int shader = 0, int material = 0, uint32_t meshFlags = MESHF_TRILIST) {
    Mesh* mesh = meshfix::AddWorldMesh(instance, positions, indices, meshFlags);
    mesh->mStrips[0].mShader = &looks.shaders[shader];
    mesh->mStrips[0].mMaterial = &looks.materials[material];
    return mesh;
}

Instance* NewInstance(Scene& scene, uint32_t flags = 0) {
    Instance* instance = nullptr;
    scene.CreateInstance(&instance, "I", flags);
    return instance;
}

// A level square over [x0, x1] x [z0, z1] at height y, two triangles.
std::vector<float> Square(float x0, float z0, float x1, float z1, float y = 0.0f) {
    return {x0, y, z0, x1, y, z0, x1, y, z1, x0, y, z1};
}
const std::vector<uint16_t> kSquareIndices = {0, 1, 2, 0, 2, 3};

float Uniform(std::mt19937& rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

// ---- The split rule, worked out again ----

struct Box {
    float lo[3], hi[3], c[3];
    float r;
};

// Child i spans the upper half of the parent's height and a quarter of its
// X/Z rectangle: 0 low x high z, 1 high x high z, 2 high x low z, 3 low x
// low z; its radius is its horizontal half-diagonal.
Box ChildBox(const Box& p, int i) {
    const float xs[4] = {p.lo[0], p.hi[0], p.hi[0], p.lo[0]}, zs[4] = {p.hi[2], p.hi[2], p.lo[2], p.lo[2]};
    const float centre[3] = {(xs[i] + p.c[0]) / 2, (p.hi[1] + p.c[1]) / 2, (zs[i] + p.c[2]) / 2};
    Box b;
    for (int a = 0; a < 3; ++a) {
        const float half = std::fabs(p.lo[a] - p.c[a]) / 2;
        b.lo[a] = centre[a] - half;
        b.hi[a] = centre[a] + half;
        b.c[a] = (b.lo[a] + b.hi[a]) / 2;
    }
    const float hx = b.hi[0] - b.c[0], hz = b.hi[2] - b.c[2];
    b.r = std::sqrt(hz * hz + hx * hx);
    return b;
}

// The first mesh whose sphere does not stick out of the box's circle
// decides: its centre must lie in the box's X/Z rectangle.
bool Holds(const Box& b, const Instance* instance) {
    for (int32_t i = 0; i < instance->NumMeshes(); ++i) {
        const Mesh* m = instance->GetMesh(i);
        const float* w = m->mWorldCentre;
        const float d = std::sqrt(GraphicsMath::DistanceSquared(b.c, w));
        if (m->mRadius + d > b.r) return false;
        if (w[0] >= b.lo[0] && w[0] <= b.hi[0] && w[2] >= b.lo[2] && w[2] <= b.hi[2]) return true;
    }
    return false;
}

// The child path an instance comes to rest at.
std::vector<int> ExpectedPath(const Box& root, const Instance* instance) {
    std::vector<int> path;
    Box at = root;
    for (int level = 0; level < Octree::kDepth; ++level) {
        int taker = -1;
        for (int i = 0; i < 4 && taker < 0; ++i)
            if (Holds(ChildBox(at, i), instance)) taker = i;
        if (taker < 0) break;
        path.push_back(taker);
        at = ChildBox(at, taker);
    }
    return path;
}

const OctreeNode* NodeAt(const OctreeNode* root, const std::vector<int>& path) {
    const OctreeNode* node = root;
    for (int i : path) node = node->Child(i);
    return node;
}

template <class F>
void ForEachNode(OctreeNode* node, F&& f) {
    f(node);
    for (int i = 0; !node->IsLeaf() && i < 4; ++i) ForEachNode(node->Child(i), f);
}

// A random scene: small clusters and some large spreads, one to three
// meshes an instance (the first decides where it goes), some instances not
// rendered, two shaders and two materials.
void Populate(Scene& scene, Looks& looks, std::mt19937& rng, int32_t count, float extent) {
    for (int32_t i = 0; i < count; ++i) {
        Instance* instance = NewInstance(scene, rng() % 12 == 0 ? uint32_t(INSTF_NORENDER) : 0u);
        const int32_t meshes = 1 + int32_t(rng() % 3);
        const float centre[3] = {Uniform(rng, -extent, extent), Uniform(rng, -5, 5), Uniform(rng, -extent, extent)};
        for (int32_t m = 0; m < meshes; ++m) {
            const float spread = (rng() % 5 == 0) ? Uniform(rng, extent / 3, extent) : Uniform(rng, 0.2f, extent / 15);
            std::vector<float> positions;
            std::vector<uint16_t> indices;
            for (int32_t t = 0; t < 1 + int32_t(rng() % 3); ++t)
                for (int k = 0; k < 3; ++k) {
                    indices.push_back(uint16_t(positions.size() / 3));
                    for (int a = 0; a < 3; ++a) positions.push_back(centre[a] + Uniform(rng, -spread, spread));
                }
            AddMesh(instance, positions, indices, looks, int(rng() % 2), int(rng() % 2));
        }
    }
}

// A view at eye with the given turn, angles and planes; matrices current.
void PlaceView(View& view, Scene* scene, const float eye[3], float pitch, float yaw, float fov, float far) {
    view.Init("V");
    view.SetScene(scene);
    view.mHorizontalFOV = fov;
    view.SetClipPlanes(1.0f, far, 0);
    view.SetFOV(0, fov * 0.75f, VPF_FORCE);
    view.SetPosOrient(-eye[0], -eye[1], -eye[2], pitch, yaw, 0);
    view.UpdateMatrices(VIEWU_VIEW);
}

float Side(const View& view, int plane, const float* p) {
    const float* q = view.GetWorldPlane(plane);
    return q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3];
}

}  // namespace

TEST(OctreeTree, PlacementMatchesTheSplitRuleOnRandomScenes) {
    struct Case {
        uint32_t seed;
        int32_t instances;
        float extent;
    };
    const Case cases[] = {{3, 1, 10.0f}, {11, 20, 100.0f}, {27, 150, 800.0f}, {64, 400, 5000.0f}, {5, 60, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        std::mt19937 rng(c.seed);
        Looks looks;  // outlives the scene's strips
        Scene scene;
        Populate(scene, looks, rng, c.instances, c.extent);
        scene.BuildOctree(OCTREE_TREEMODE);
        ASSERT_NE(scene.GetOctree(), nullptr);
        OctreeNode* root = scene.GetOctree()->Root();
        // The root: the box of every static vertex, its radius 3-D.
        Box box;
        for (int a = 0; a < 3; ++a) box.lo[a] = 1e30f, box.hi[a] = -1e30f;
        for (int32_t i = 0; i < scene.mStaticInstances.Num(); ++i) {
            const Instance* instance = scene.mStaticInstances.GetAtOrNull(i);
            for (int32_t m = 0; m < instance->NumMeshes(); ++m)
                for (int k = 0; k < 8; ++k)
                    for (int a = 0; a < 3; ++a) {
                        box.lo[a] = std::min(box.lo[a], instance->GetMesh(m)->mTransformedCorners[k][a]);
                        box.hi[a] = std::max(box.hi[a], instance->GetMesh(m)->mTransformedCorners[k][a]);
                    }
        }
        for (int a = 0; a < 3; ++a) {
            box.c[a] = (box.lo[a] + box.hi[a]) / 2;
            EXPECT_FLOAT_EQ(root->mMin[a], box.lo[a]);
            EXPECT_FLOAT_EQ(root->mMax[a], box.hi[a]);
        }
        box.r = std::sqrt(GraphicsMath::DistanceSquared(box.c, box.hi));
        EXPECT_FLOAT_EQ(root->mRadius, box.r);

        std::map<const OctreeNode*, std::vector<Instance*>> expected;
        int32_t listed = 0;
        for (int32_t i = 0; i < scene.mStaticInstances.Num(); ++i) {
            Instance* instance = scene.mStaticInstances.GetAtOrNull(i);
            if (instance->Flags() & INSTF_NORENDER) continue;
            expected[NodeAt(root, ExpectedPath(box, instance))].push_back(instance);
            ++listed;
        }
        int32_t nodes = 0, found = 0;
        ForEachNode(root, [&](OctreeNode* node) {
            ++nodes;
            found += int32_t(node->mInstances.size());
            // In list order, as the walk pushed them down.
            EXPECT_EQ(node->mInstances, expected[node]) << "level " << node->mLevel;
            if (node->mParent) {
                const Box want = ChildBox(
                    [&] {
                        Box p;
                        for (int a = 0; a < 3; ++a)
                            p.lo[a] = node->mParent->mMin[a], p.hi[a] = node->mParent->mMax[a],
                            p.c[a] = node->mParent->mCentre[a];
                        return p;
                    }(),
                    int(node - node->mParent->Child(0)));
                for (int a = 0; a < 3; ++a) {
                    EXPECT_FLOAT_EQ(node->mMin[a], want.lo[a]);
                    EXPECT_FLOAT_EQ(node->mMax[a], want.hi[a]);
                }
                EXPECT_FLOAT_EQ(node->mRadius, want.r);
            }
        });
        EXPECT_EQ(nodes, 21);
        EXPECT_EQ(found, listed) << "every rendered instance is listed once";
    }
}

TEST(OctreeTree, TheFirstMeshThatFitsAChildsCircleDecides) {
    // A ground of 200 x 200 at the root: child 2 covers x 0..100, z -100..0
    // round (50, -50) with radius 50 sqrt 2 = 70.7; its child 2 covers x
    // 50..100, z -100..-50 round (75, -75) with radius 35.4.
    Looks looks;
    Scene scene;
    const auto small = [](float x, float z) {
        return std::vector<float>{x - 0.5f, 0, z - 0.5f, x + 0.5f, 0, z - 0.5f, x, 0, z + 0.5f};
    };
    AddMesh(NewInstance(scene), Square(-100, -100, 100, 100), kSquareIndices, looks);
    // First mesh too large for any child: it stays at the root, although
    // its second mesh would fit a leaf.
    Instance* large = NewInstance(scene);
    AddMesh(large, {-90, 0, -90, 90, 0, -90, 0, 0, 90}, {0, 1, 2}, looks);
    AddMesh(large, small(60, -60), {0, 1, 2}, looks);
    // First mesh inside child 2's circle (60 from its centre) but not in its
    // rectangle (x -10), and too far from the other children: the second
    // mesh decides, and it is in child 2. No grandchild's circle holds the
    // first mesh, so it goes no further.
    Instance* second = NewInstance(scene);
    AddMesh(second, small(-10, -50), {0, 1, 2}, looks);
    AddMesh(second, small(60, -60), {0, 1, 2}, looks);
    // One small mesh: down to child 2's child 2.
    Instance* leaf = NewInstance(scene);
    AddMesh(leaf, small(60, -60), {0, 1, 2}, looks);
    scene.BuildOctree(OCTREE_TREEMODE);
    const OctreeNode* root = scene.GetOctree()->Root();
    EXPECT_EQ(root->mInstances.size(), 2u);
    EXPECT_EQ(root->mInstances.back(), large);
    EXPECT_EQ(root->Child(2)->mInstances, std::vector<Instance*>{second});
    EXPECT_EQ(root->Child(2)->Child(2)->mInstances, std::vector<Instance*>{leaf});
}

TEST(OctreeTree, StripsMergeByShaderMaterialAndVertexRoom) {
    Looks looks;
    Scene scene;
    Instance* instance = NewInstance(scene);
    // The first mesh covers everything, so the instance stays at the root.
    Mesh* ground = AddMesh(instance, Square(-10, -10, 10, 10), kSquareIndices, looks, 0, 0);
    Mesh* triangle = AddMesh(instance, {0, 1, 0, 1, 1, 0, 0, 1, 1}, {0, 1, 2}, looks, 0, 0);
    // A triangle strip of five vertices: three triangles, the middle one
    // turned back to the others' winding.
    Mesh* strip =
        AddMesh(instance, {0, 2, 0, 1, 2, 0, 0, 2, 1, 1, 2, 1, 0, 2, 2}, {0, 1, 2, 3, 4}, looks, 0, 0, MESHF_TRILIST);
    strip->mStrips[0].ClearFlags(MSF_TRILIST);
    strip->mStrips[0].mPrimitiveType = 5;
    Mesh* other = AddMesh(instance, {0, 3, 0, 1, 3, 0, 0, 3, 1}, {0, 1, 2}, looks, 0, 1);
    AddMesh(instance, {0, 4, 0, 1, 4, 0, 0, 4, 1}, {0, 1, 2}, looks, 0, 0, MESHF_TRILIST | MESHF_SHADOWOBJECT);
    AddMesh(instance, {0, 5, 0, 1, 5, 0, 0, 5, 1}, {0, 1, 2}, looks, 0, 0, MESHF_TRILIST | MESHF_HIDDEN);
    // Two meshes of 40000 vertices: together past what 16-bit indices reach.
    std::vector<float> many;
    for (int v = 0; v < 40000; ++v) many.insert(many.end(), {float(v % 200) / 20, 6, float(v / 200) / 20});
    Mesh* big0 = AddMesh(instance, many, {0, 1, 2}, looks, 1, 0);
    Mesh* big1 = AddMesh(instance, many, {3, 4, 5}, looks, 1, 0);
    // A strip already placed somewhere: the batch copies none of that.
    ground->mStrips[0].SetFlags(OCTREE_BATCH_VERTICES | OCTREE_BATCH_INDICES | MSF_WVP);
    ground->mStrips[0].mFirstVertex = 77;

    scene.BuildOctree(OCTREE_TREEMODE);
    const OctreeNode* root = scene.GetOctree()->Root();
    ASSERT_EQ(root->mInstances, std::vector<Instance*>{instance});
    ASSERT_EQ(root->mBatches.size(), 4u);
    struct Want {
        std::vector<const Mesh*> members;
        int32_t vertices, indices;
    };
    const Want wants[] = {
        {{ground, triangle, strip}, 4 + 3 + 5, 6 + 3 + 9},
        {{other}, 3, 3},
        {{big0}, 40000, 3},
        {{big1}, 40000, 3},
    };
    for (size_t b = 0; b < 4; ++b) {
        SCOPED_TRACE("batch " + std::to_string(b));
        const OctreeBatch& batch = *root->mBatches[b];
        const MeshStrip& s = *batch.strip;
        ASSERT_EQ(batch.members.size(), wants[b].members.size());
        for (size_t m = 0; m < batch.members.size(); ++m) EXPECT_EQ(batch.members[m], &wants[b].members[m]->mStrips[0]);
        EXPECT_EQ(s.mNumVertices, wants[b].vertices);
        EXPECT_EQ(s.mNumIndices, wants[b].indices);
        EXPECT_EQ(s.mPrimitiveCount, wants[b].indices / 3);
        EXPECT_EQ(s.mPrimitiveType, 4u) << "always a list";
        EXPECT_TRUE(s.Flags() & MSF_TRILIST);
        EXPECT_EQ(s.mShader, batch.members[0]->mShader);
        EXPECT_EQ(s.mMaterial, batch.members[0]->mMaterial);
        EXPECT_EQ(s.mMesh, batch.members[0]->mMesh);
        EXPECT_EQ(s.Flags() & (OCTREE_BATCH_VERTICES | OCTREE_BATCH_INDICES | MSF_WVP), 0u)
            << "without a renderer nothing is placed, and nothing is inherited";
        EXPECT_EQ(s.mVB, nullptr);
        EXPECT_EQ(s.mFirstVertex, 0);
    }
    // The drawn box: every vertex of the batches, not those of the
    // shadow-only and hidden meshes (at heights 4 and 5).
    EXPECT_FLOAT_EQ(root->mDrawMin[1], 0.0f);
    EXPECT_FLOAT_EQ(root->mDrawMax[1], 6.0f);

    const std::string dump = Capture([&](FILE* f) { scene.GetOctree()->Dump(f, nullptr, 0); });
    EXPECT_EQ(dump.rfind("Level0 Branch0: 1 Mesh  4 Strip\n Level1 Branch0: 0 Mesh  0 Strip\n  Level2 Branch0: X=0 Y=0 "
                         "Z=0 0 Mesh  0 Strip\n",
                         0),
              0u)
        << dump;
    EXPECT_NE(dump.find("Total Octree Nodes: 21\nTotal Octree Ins: 1\nTotal Octree Strips: 4\n"), std::string::npos)
        << dump;
    const std::string grid = Capture([&](FILE* f) { scene.GetOctree()->DumpGrid(f); });
    EXPECT_NE(grid.find("Total Octree Nodes: 16\nTotal Octree Ins: 0\nTotal Octree Strips: 0\n"), std::string::npos)
        << "tree mode lists nothing in the grid";
}

TEST(OctreeTree, TheNodeRenderCullsByWhatEachNodeDraws) {
    // Visited: the batches of every node whose drawn box (its vertices and
    // its descendants') is not wholly outside one plane, after a sphere
    // test on that box, and nothing below a rejected node. Sound: a batch
    // with a vertex inside the frustum is always visited.
    for (uint32_t seed : {2u, 19u, 73u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        Looks looks;  // outlives the scene's strips
        Scene scene;
        Populate(scene, looks, rng, 120, 400.0f);
        scene.BuildOctree(OCTREE_TREEMODE);
        OctreeNode* root = scene.GetOctree()->Root();
        // Each node's drawn box, from its own members and its subtree's.
        std::map<const OctreeNode*, Box> drawn;
        std::function<Box(const OctreeNode*)> boxOf = [&](const OctreeNode* node) {
            Box b;
            for (int a = 0; a < 3; ++a) b.lo[a] = 1e30f, b.hi[a] = -1e30f;
            const auto widen = [&](const float* p) {
                for (int a = 0; a < 3; ++a) b.lo[a] = std::min(b.lo[a], p[a]), b.hi[a] = std::max(b.hi[a], p[a]);
            };
            for (const auto& batch : node->mBatches)
                for (const MeshStrip* m : batch->members)
                    for (int32_t v = 0; v < m->mNumVertices; ++v)
                        widen(reinterpret_cast<const float*>(m->mWorldVertices + size_t(v) * kWorldVertexSize));
            for (int i = 0; !node->IsLeaf() && i < 4; ++i) {
                const Box c = boxOf(node->Child(i));
                if (c.lo[0] <= c.hi[0]) widen(c.lo), widen(c.hi);
            }
            drawn[node] = b;
            return b;
        };
        boxOf(root);
        int32_t culled = 0;
        for (int v = 0; v < 30; ++v) {
            View view;
            const float eye[3] = {Uniform(rng, -600, 600), Uniform(rng, -20, 40), Uniform(rng, -600, 600)};
            PlaceView(view, &scene, eye, Uniform(rng, -0.6f, 0.6f), Uniform(rng, -3.1f, 3.1f), Uniform(rng, 0.4f, 1.6f),
                      Uniform(rng, 50, 1500));
            std::set<const OctreeBatch*> visited;
            scene.ResetRenderStats();
            root->Render(&view, [&](OctreeNode&, OctreeBatch& batch) {
                EXPECT_TRUE(visited.insert(&batch).second) << "visited once";
            });
            std::set<const OctreeBatch*> expected;
            // Nodes with something to draw are objects; each is culled by
            // the sphere test, by the box test, or drawn.
            uint32_t objects = 0, sphereCulled = 0, boxCulled = 0, nodesDrawn = 0, strips = 0;
            std::function<void(const OctreeNode*)> walk = [&](const OctreeNode* node) {
                const Box& b = drawn[node];
                if (!(b.lo[0] <= b.hi[0])) return;
                ++objects;
                float c[3];
                for (int a = 0; a < 3; ++a) c[a] = (b.lo[a] + b.hi[a]) / 2;
                const float r = std::sqrt(GraphicsMath::DistanceSquared(c, b.hi));
                for (int p = 0; p < 6; ++p)
                    if (Side(view, p, c) > r) {
                        ++sphereCulled;
                        return;
                    }
                for (int p = 0; p < 6; ++p) {
                    int outside = 0;
                    for (int k = 0; k < 8; ++k) {
                        const float corner[3] = {(k & 1) ? b.hi[0] : b.lo[0], (k & 2) ? b.hi[1] : b.lo[1],
                                                 (k & 4) ? b.hi[2] : b.lo[2]};
                        outside += Side(view, p, corner) > 0;
                    }
                    if (outside == 8) {
                        ++boxCulled;
                        return;
                    }
                }
                ++nodesDrawn;
                for (const auto& batch : node->mBatches) expected.insert(batch.get());
                strips += uint32_t(node->mBatches.size());
                for (int i = 0; !node->IsLeaf() && i < 4; ++i) walk(node->Child(i));
            };
            walk(root);
            EXPECT_EQ(visited, expected) << "view " << v;
            uint32_t stats[Scene::kNumRenderStats];
            scene.GetRenderStats(nullptr, &stats[1], &stats[2], &stats[3], &stats[4], &stats[5], &stats[6]);
            EXPECT_EQ(stats[1], objects);
            EXPECT_EQ(stats[2], 0u) << "no far cull of nodes";
            EXPECT_EQ(stats[3], 0u) << "no distance cull of nodes";
            EXPECT_EQ(stats[4], sphereCulled);
            EXPECT_EQ(stats[5], boxCulled);
            EXPECT_EQ(stats[1] - stats[2] - stats[3] - stats[4] - stats[5], nodesDrawn) << "the counters add up";
            EXPECT_EQ(stats[6], strips);
            ForEachNode(root, [&](OctreeNode* node) {
                for (const auto& batch : node->mBatches) {
                    culled += !visited.count(batch.get());
                    for (const MeshStrip* m : batch->members)
                        for (int32_t i = 0; i < m->mNumVertices; ++i) {
                            const float* p =
                                reinterpret_cast<const float*>(m->mWorldVertices + size_t(i) * kWorldVertexSize);
                            bool inside = true;
                            for (int q = 0; q < 6; ++q) inside = inside && Side(view, q, p) <= 0;
                            if (inside) {
                                EXPECT_TRUE(visited.count(batch.get())) << "view " << v;
                            }
                        }
                }
            });
        }
        EXPECT_GT(culled, 0) << "some views leave batches out";
    }
}

TEST(OctreeTree, ADestroyedInstanceLeavesTheBatches) {
    Looks looks;
    Scene scene;
    Instance* a = NewInstance(scene);
    AddMesh(a, Square(-10, -10, 10, 10), kSquareIndices, looks);
    Instance* b = NewInstance(scene);
    AddMesh(b, Square(-10, -10, 10, 10, 1), kSquareIndices, looks);
    scene.BuildOctree(OCTREE_TREEMODE);
    const OctreeNode* root = scene.GetOctree()->Root();
    ASSERT_EQ(root->mBatches.size(), 1u);
    EXPECT_EQ(root->mBatches[0]->members.size(), 2u);
    scene.DeleteInstance(b);
    ASSERT_EQ(root->mBatches.size(), 1u);
    EXPECT_EQ(root->mBatches[0]->members, std::vector<MeshStrip*>{&a->GetMesh(0)->mStrips[0]});
    EXPECT_EQ(root->mBatches[0]->strip->mNumVertices, 4);
    EXPECT_FLOAT_EQ(root->mDrawMax[1], 0.0f);
}

// ---- On the reference device: the batches in the renderer's pools ----

using OctreeTreeOnDevice = SceneOnDeviceTest;

TEST_F(OctreeTreeOnDevice, BatchesHoldTheMembersVerticesAndRebasedIndices) {
    Looks looks;
    Instance* instance = NewInstance(mScene);
    Mesh* ground = AddMesh(instance, Square(-10, -10, 10, 10), kSquareIndices, looks);
    Mesh* strip = AddMesh(instance, {0, 2, 0, 1, 2, 0, 0, 2, 1, 1, 2, 1, 0, 2, 2}, {0, 1, 2, 3, 4}, looks);
    strip->mStrips[0].ClearFlags(MSF_TRILIST);
    strip->mStrips[0].mPrimitiveType = 5;
    Mesh* triangle = AddMesh(instance, {5, 1, 5, 6, 1, 5, 5, 1, 6}, {2, 0, 1}, looks);
    // Every vertex byte distinct, beyond the position.
    for (Mesh* m : {ground, strip, triangle})
        for (int32_t v = 0; v < m->mStrips[0].mNumVertices; ++v)
            for (int k = 12; k < kWorldVertexSize; ++k)
                m->mStrips[0].mWorldVertices[size_t(v) * kWorldVertexSize + size_t(k)] =
                    uint8_t(v * 7 + k + m->mNumStrips);
    mScene.BuildOctree(OCTREE_TREEMODE);
    OctreeNode* root = mScene.GetOctree()->Root();
    ASSERT_EQ(root->mBatches.size(), 1u);
    OctreeBatch& batch = *root->mBatches[0];
    const MeshStrip& s = *batch.strip;
    ASSERT_EQ(s.Flags() & (OCTREE_BATCH_VERTICES | OCTREE_BATCH_INDICES),
              uint32_t(OCTREE_BATCH_VERTICES | OCTREE_BATCH_INDICES))
        << LastText();
    ASSERT_NE(s.mVB, nullptr);
    ASSERT_NE(s.mIB, nullptr);
    EXPECT_EQ(s.mVB->GetStreamMask(), StreamKind(STREAM_WORLD));
    const auto* vertices = static_cast<const uint8_t*>(s.mVB->LockedData(STREAM_WORLD));
    const uint16_t* indices = s.mIB->LockedData();
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    // The members one after another; their indices as lists, each plus the
    // number of vertices before its member.
    std::vector<uint8_t> wantVertices;
    for (const Mesh* m : {ground, strip, triangle})
        wantVertices.insert(wantVertices.end(), m->mStrips[0].mWorldVertices,
                            m->mStrips[0].mWorldVertices + size_t(m->mStrips[0].mNumVertices) * kWorldVertexSize);
    const std::vector<uint16_t> wantIndices = {0,     1,     2,     0,     2,     3,  // ground, base 0
                                               4 + 0, 4 + 1, 4 + 2, 4 + 2, 4 + 1, 4 + 3, 4 + 2, 4 + 3, 4 + 4,  // base 4
                                               9 + 2, 9 + 0, 9 + 1};  // base 4 + 5
    ASSERT_EQ(s.mNumVertices * kWorldVertexSize, int32_t(wantVertices.size()));
    ASSERT_EQ(s.mNumIndices, int32_t(wantIndices.size()));
    EXPECT_EQ(std::memcmp(vertices + size_t(s.mFirstVertex) * kWorldVertexSize, wantVertices.data(),
                          wantVertices.size()),
              0);
    EXPECT_EQ(std::vector<uint16_t>(indices + s.mFirstIndex, indices + s.mFirstIndex + s.mNumIndices), wantIndices);

    // Device objects going away: the batch gives its space back and is
    // placed again when next asked.
    mScene.GetOctree()->ReleaseBatchBuffers();
    EXPECT_EQ(s.mVB, nullptr);
    EXPECT_EQ(s.Flags() & (OCTREE_BATCH_VERTICES | OCTREE_BATCH_INDICES), 0u);
    EXPECT_EQ(root->FillBatch(batch), 0) << LastText();
    ASSERT_NE(s.mIB, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(s.mIB->LockedData() + s.mFirstIndex,
                                    s.mIB->LockedData() + s.mFirstIndex + s.mNumIndices),
              wantIndices);

    // A member that no longer fits the room counted for it is a checked
    // failure: nothing is copied past the batch and nothing stays placed.
    mScene.GetOctree()->ReleaseBatchBuffers();
    batch.strip->mNumIndices -= 3;
    ErrorReporter::ClearLastError();
    EXPECT_EQ(root->FillBatch(batch), -1);
    EXPECT_NE(LastText().find("curTS->mNumIndices < pTS->mIB->Num()"), std::string::npos) << LastText();
    EXPECT_EQ(s.mVB, nullptr);
    EXPECT_EQ(s.Flags() & (OCTREE_BATCH_VERTICES | OCTREE_BATCH_INDICES), 0u);
    batch.strip->mNumIndices += 3;
    mScene.Clear();  // before the strips' shaders and materials go
}
