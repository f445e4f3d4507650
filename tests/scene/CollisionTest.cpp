// Collision segments: on random triangle soups (fixed seeds), the hits the
// engine dispatches are exactly those a brute-force segment-triangle test
// finds, for static and moving targets, instance against instance, against
// the scene and through the octree in both its modes; then the rules around
// it (strict plane crossing, edges, switched-off points, several hits, the
// early stop, accessors) and COLLTARGET with ACTOR/RESPONSE in a scene file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Actor.h"
#include "Collision.h"
#include "ErrorReporter.h"
#include "GraphicsMath.h"
#include "GraphicsPipe.h"
#include "Instance.h"
#include "MeshFixtures.h"
#include "Octree.h"
#include "PipeState.h"
#include "Scene.h"
#include "SceneState.h"
#include "SceneTestSupport.h"

namespace {

// ---- Hits as the callbacks see them ----

struct SeenHit {
    Instance* other;
    const Mesh* mesh;
    int32_t face;
    int32_t point;
    float position[3];
    float depth;
    uintptr_t userData;
    std::string by;  // which callback
};

std::vector<SeenHit> gSeen;

void Record(CollisionHit* hit, const char* by) {
    const int32_t face = int32_t(hit->face - hit->mesh->GetCollisionFaces());
    gSeen.push_back({hit->other, hit->mesh, face, hit->point,
                     {hit->position[0], hit->position[1], hit->position[2]}, hit->depth, hit->userData, by});
}
void ActorSeen(CollisionHit* hit) {
    Record(hit, "actor");
}
void FirstResponse(CollisionHit* hit) {
    Record(hit, "first");
}
void SecondResponse(CollisionHit* hit) {
    Record(hit, "second");
}
void StrangerResponse(CollisionHit* hit) {
    Record(hit, "stranger");
}

// Every test starts with no registrations and an empty record.
class CollisionTest : public ::testing::Test {
protected:
    void SetUp() override {
        EmptyList(ActorList);
        EmptyList(ResponseList);
        gSeen.clear();
        ASSERT_EQ(RegisterActor("FEELER", &ActorSeen, 7), VX_OK);
    }
    void TearDown() override {
        mScene.Clear();
        EmptyList(ActorList);
        EmptyList(ResponseList);
    }

    // A tester with segments given in its own space, at a pose.
    Instance* AddTester(const std::vector<CollisionSegment>& segments, const float pos[3], float yaw = 0.0f) {
        Instance* tester = nullptr;
        mScene.CreateInstance(&tester, "TESTER", INSTF_MOVEABLE);
        tester->SetPosOrient(pos[0], pos[1], pos[2], 0.0f, yaw, 0.0f);
        EXPECT_EQ(tester->CreateCollisionObject(segments.data(), int32_t(segments.size())), VX_OK);
        tester->SetActor(FindActor("FEELER"));
        return tester;
    }
    Instance* AddTarget(const char* name, const std::vector<float>& positions, const std::vector<uint16_t>& indices,
                        uint32_t flags = 0) {
        Instance* target = nullptr;
        mScene.CreateInstance(&target, name, flags);
        meshfix::AddWorldMesh(target, positions, indices, MESHF_TRILIST | MESHF_COLLTARGET);
        return target;
    }

    Scene mScene;
};

// ---- Brute force ----

using Vec = std::array<double, 3>;
Vec Sub(Vec a, Vec b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec Cross(Vec a, Vec b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(Vec a, Vec b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

enum class Verdict { Miss, Hit, TooClose };

// A segment against a triangle whose front side its normal (V2 - V0) x
// (V1 - V0) points to: a hit crosses the plane strictly from front to back
// inside the triangle. Within a hair of the plane or an edge the float test
// may go either way: TooClose, left out of the comparison.
Verdict SegmentHits(Vec s, Vec e, Vec v0, Vec v1, Vec v2) {
    const Vec n = Cross(Sub(v2, v0), Sub(v1, v0));
    const double length = std::sqrt(Dot(n, n));
    if (length < 1e-6) return Verdict::TooClose;
    const double ds = Dot(n, Sub(s, v0)) / length, de = Dot(n, Sub(e, v0)) / length;
    constexpr double kHair = 1e-4;
    if (std::fabs(ds) < kHair || std::fabs(de) < kHair) return Verdict::TooClose;
    if (!(ds > 0 && de < 0)) return Verdict::Miss;
    const double t = ds / (ds - de);
    const Vec x = {s[0] + (e[0] - s[0]) * t, s[1] + (e[1] - s[1]) * t, s[2] + (e[2] - s[2]) * t};
    const Vec corners[3] = {v0, v1, v2};
    double least = 1e30;
    for (int k = 0; k < 3; ++k) {
        const Vec a = corners[k], b = corners[(k + 1) % 3];
        const Vec edge = Sub(b, a);
        // Distance of x from the edge's line, signed inward.
        const double side = -Dot(Cross(edge, Sub(x, a)), n) / (length * std::sqrt(Dot(edge, edge)));
        least = std::min(least, side);
    }
    if (std::fabs(least) < kHair) return Verdict::TooClose;
    return least > 0 ? Verdict::Hit : Verdict::Miss;
}

Vec WorldOf(const Matrix* m, const float local[3]) {
    float w[3];
    GraphicsMath::TransformPoint(local, w, m->Floats());
    return {w[0], w[1], w[2]};
}

// A soup of triangles in a box: random corners, some large.
void Soup(std::mt19937& rng, int32_t triangles, const float lo[3], float size, std::vector<float>* positions,
          std::vector<uint16_t>* indices) {
    std::uniform_real_distribution<float> u(0.0f, size);
    for (int32_t t = 0; t < triangles; ++t)
        for (int c = 0; c < 3; ++c) {
            for (int a = 0; a < 3; ++a) positions->push_back(lo[a] + u(rng));
            indices->push_back(uint16_t(indices->size()));
        }
}

std::vector<CollisionSegment> RandomSegments(std::mt19937& rng, int32_t count, float reach, float length) {
    std::uniform_real_distribution<float> u(-reach, reach), d(-length, length);
    std::vector<CollisionSegment> segments(static_cast<size_t>(count));
    for (CollisionSegment& s : segments)
        for (int a = 0; a < 3; ++a) {
            s.start[a] = u(rng);
            s.end[a] = s.start[a] + d(rng);
        }
    return segments;
}

struct Key {
    const Instance* other;
    int32_t face;
    int32_t point;
    auto operator<=>(const Key&) const = default;
};

// What the brute force expects of the tester against the targets, leaving
// out the points that lie too close to a face to call.
std::set<Key> Expected(Instance* tester, const std::vector<Instance*>& targets, std::set<int32_t>* doubtful) {
    std::set<Key> hits;
    const CollisionObject* object = tester->GetCollisionObject();
    for (Instance* target : targets) {
        target->UpdateTransform(true);
        const Mesh* mesh = target->GetMesh(0);
        const MeshStrip* strip = mesh->GetStrip(0);
        for (int32_t f = 0; f < mesh->GetNumCollisionFaces(); ++f) {
            Vec v[3];
            for (int c = 0; c < 3; ++c) {
                const float* p = reinterpret_cast<const float*>(strip->mWorldVertices +
                                                                size_t(mesh->mFaces[f].vertex[c]) * kWorldVertexSize);
                v[c] = target->IsMoveable() ? WorldOf(target->GetWorldMatrix(), p) : Vec{p[0], p[1], p[2]};
            }
            for (int32_t i = 0; i < object->count; ++i) {
                const Vec s = WorldOf(tester->GetWorldMatrix(), object->points[i].localStart);
                const Vec e = WorldOf(tester->GetWorldMatrix(), object->points[i].localEnd);
                const Verdict verdict = SegmentHits(s, e, v[0], v[1], v[2]);
                if (verdict == Verdict::TooClose) doubtful->insert(i);
                if (verdict == Verdict::Hit) hits.insert({target, f, i});
            }
        }
    }
    return hits;
}

std::set<Key> Seen(const std::set<int32_t>& doubtful) {
    std::set<Key> seen;
    for (const SeenHit& h : gSeen)
        if (h.by == "actor" && !doubtful.count(h.point)) seen.insert({h.other, h.face, h.point});
    return seen;
}

std::set<Key> Without(std::set<Key> keys, const std::set<int32_t>& doubtful) {
    for (auto it = keys.begin(); it != keys.end();) it = doubtful.count(it->point) ? keys.erase(it) : std::next(it);
    return keys;
}

enum class Route { Instance, Scene, OctreeGrid, OctreeTree };

struct SoupCase {
    uint32_t seed;
    bool moveableTargets;
    Route route;
};

TEST_F(CollisionTest, HitsExactlyWhatABruteForceFinds) {
    const SoupCase cases[] = {
        {11, false, Route::Instance},  {12, true, Route::Instance},    {13, false, Route::Scene},
        {14, true, Route::Scene},      {15, false, Route::OctreeGrid}, {16, false, Route::OctreeGrid},
        {17, false, Route::OctreeTree}, {18, false, Route::OctreeTree},
    };
    for (const SoupCase& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + " route " + std::to_string(int(c.route)));
        mScene.Clear();
        EmptyList(ActorList);
        ASSERT_EQ(RegisterActor("FEELER", &ActorSeen, 7), VX_OK);
        gSeen.clear();
        std::mt19937 rng(c.seed);
        // Four targets on a 2 x 2 layout of 10-unit boxes, the tester in the
        // middle reaching into all of them.
        std::vector<Instance*> targets;
        for (int t = 0; t < 4; ++t) {
            std::vector<float> positions;
            std::vector<uint16_t> indices;
            const float lo[3] = {float(t % 2) * 10.0f - 10.0f, -5.0f, float(t / 2) * 10.0f - 10.0f};
            Soup(rng, 40, lo, 10.0f, &positions, &indices);
            if (c.moveableTargets)
                for (int32_t i = 0; i < int32_t(positions.size()); i += 3) positions[size_t(i)] -= lo[0] + 5.0f;
            const std::string name = "T" + std::to_string(t);
            Instance* target =
                AddTarget(name.c_str(), positions, indices, c.moveableTargets ? uint32_t(INSTF_MOVEABLE) : 0u);
            if (c.moveableTargets) target->SetPosOrient(lo[0] + 5.0f, 0.5f, 0.0f, 0.1f, 0.3f * float(t), 0.05f);
            targets.push_back(target);
        }
        const float at[3] = {0.5f, 0.0f, -0.25f};
        Instance* tester = AddTester(RandomSegments(rng, 400, 8.0f, 2.5f), at, 0.4f);
        tester->UpdateTransform(true);
        std::set<int32_t> doubtful;
        const std::set<Key> expected = Without(Expected(tester, targets, &doubtful), doubtful);
        // Enough hits to mean something, and fewer than the points, so that
        // no test stops early for every point being done.
        ASSERT_GE(expected.size(), 20u);
        ASSERT_LT(expected.size() + doubtful.size(), 400u);
        EXPECT_LT(doubtful.size(), 10u);
        switch (c.route) {
            case Route::Instance:
                for (Instance* target : targets) tester->CollideWithInstance(target, kCollideFaces);
                break;
            case Route::Scene:
                mScene.CollideInstance(tester, kCollideFaces);
                break;
            case Route::OctreeGrid:
            case Route::OctreeTree:
                mScene.BuildOctree(c.route == Route::OctreeGrid ? OCTREE_GRIDMODE : OCTREE_TREEMODE);
                ASSERT_NE(mScene.GetOctree(), nullptr);
                EXPECT_EQ(mScene.GetOctree()->Collide(tester, kCollideFaces), 0);
                break;
        }
        EXPECT_EQ(Seen(doubtful), expected);
        // Every hit lies on its segment, depth from its end.
        for (const SeenHit& h : gSeen) {
            const CollisionPoint& p = tester->GetCollisionObject()->points[h.point];
            const float* e = p.worldEnd;
            const float depth = std::sqrt(GraphicsMath::DistanceSquared(h.position, e));
            EXPECT_NEAR(h.depth, depth, 1e-4f);
            const float whole = std::sqrt(GraphicsMath::DistanceSquared(p.worldStart, e));
            const float fromStart = std::sqrt(GraphicsMath::DistanceSquared(p.worldStart, h.position));
            EXPECT_NEAR(fromStart + depth, whole, 1e-3f);
            EXPECT_EQ(h.userData, 7u);
        }
    }
}

// ---- One triangle: the crossing rules ----

// V0 (0,0,0), V1 (1,0,0), V2 (0,0,1): the front side is +y.
const std::vector<float> kTriangle = {0, 0, 0, 1, 0, 0, 0, 0, 1};
const std::vector<uint16_t> kOne = {0, 1, 2};

struct CrossingCase {
    const char* what;
    float start[3];
    float end[3];
    bool hit;
};

TEST_F(CollisionTest, AHitCrossesStrictlyFromFrontToBackInsideOrOnAnEdge) {
    const CrossingCase cases[] = {
        {"straight down through the inside", {0.25f, 1, 0.25f}, {0.25f, -1, 0.25f}, true},
        {"up from behind", {0.25f, -1, 0.25f}, {0.25f, 1, 0.25f}, false},
        {"starting on the plane", {0.25f, 0, 0.25f}, {0.25f, -1, 0.25f}, false},
        {"ending on the plane", {0.25f, 1, 0.25f}, {0.25f, 0, 0.25f}, false},
        {"through the long edge", {0.5f, 1, 0.5f}, {0.5f, -1, 0.5f}, true},
        {"through a corner", {1, 1, 0}, {1, -1, 0}, true},
        {"beside it", {0.75f, 1, 0.75f}, {0.75f, -1, 0.75f}, false},
        {"slanting in", {-1, 1, 0.25f}, {1, -1, 0.25f}, true},
    };
    Instance* target = AddTarget("FLOOR", kTriangle, kOne);
    const float origin[3] = {};
    for (const CrossingCase& c : cases) {
        SCOPED_TRACE(c.what);
        gSeen.clear();
        CollisionSegment segment;
        std::copy(c.start, c.start + 3, segment.start);
        std::copy(c.end, c.end + 3, segment.end);
        Instance* tester = AddTester({segment}, origin);
        tester->CollideWithInstance(target, kCollideFaces);
        ASSERT_EQ(gSeen.size(), c.hit ? 1u : 0u);
        CollisionHit hit;
        EXPECT_EQ(tester->GetCollisionHit(0, &hit), c.hit);
        if (c.hit) {
            // The crossing point: where the segment meets y = 0.
            const float t = c.start[1] / (c.start[1] - c.end[1]);
            for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(hit.position[a], c.start[a] + (c.end[a] - c.start[a]) * t);
            EXPECT_FLOAT_EQ(hit.depth, std::sqrt(GraphicsMath::DistanceSquared(c.end, hit.position)));
            EXPECT_EQ(hit.tester, tester);
            EXPECT_EQ(hit.other, target);
            EXPECT_EQ(hit.mesh, target->GetMesh(0));
            EXPECT_EQ(hit.face, target->GetMesh(0)->GetCollisionFaces());
            EXPECT_EQ(hit.point, 0);
            EXPECT_FLOAT_EQ(hit.normal[1], 1.0f);
        }
        mScene.DeleteInstance(tester);
    }
}

TEST_F(CollisionTest, TheTesterSegmentsFollowItsPose) {
    AddTarget("FLOOR", kTriangle, kOne);
    // A segment one unit ahead (+z) of a tester turned a quarter to +x
    // (yaw pi/2) at (-0.75, 0, 0.25): in the world it stands at (0.25, y, 0.25).
    CollisionSegment segment{{0, 1, 1}, {0, -1, 1}, {}};
    const float at[3] = {-0.75f, 0.0f, 0.25f};
    Instance* tester = AddTester({segment}, at, 1.5707963f);
    mScene.CollideInstance(tester, kCollideFaces);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_NEAR(gSeen[0].position[0], 0.25f, 1e-5f);
    EXPECT_NEAR(gSeen[0].position[2], 0.25f, 1e-5f);
    // Without face tests only the spheres are compared: nothing is hit.
    gSeen.clear();
    tester->ClearCollisionHit(kAllCollisionPoints);
    mScene.CollideInstance(tester, 0);
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(CollisionTest, SeveralFacesOnePointAndTheDoneCount) {
    // Two floors, at y = 0 and y = -0.5: one segment pierces both.
    std::vector<float> two = kTriangle;
    for (int v = 0; v < 3; ++v) two.insert(two.end(), {kTriangle[size_t(3 * v)], -0.5f, kTriangle[size_t(3 * v + 2)]});
    Instance* target = AddTarget("FLOORS", two, {0, 1, 2, 3, 4, 5});
    const float origin[3] = {};
    CollisionSegment down{{0.25f, 1, 0.25f}, {0.25f, -1, 0.25f}, {}};
    Instance* tester = AddTester({down, down}, origin);
    tester->CollideWithInstance(target, kCollideFaces);
    ASSERT_EQ(gSeen.size(), 4u) << "every hit is dispatched";
    EXPECT_EQ(tester->GetCollisionObject()->done, 4) << "once per hit";
    CollisionHit hit;
    ASSERT_TRUE(tester->GetCollisionHit(0, &hit));
    EXPECT_FLOAT_EQ(hit.position[1], -0.5f) << "the point keeps the last";
    // Done on entry: a further test runs nothing and says so.
    gSeen.clear();
    EXPECT_EQ(tester->TestCollision(target, kCollideFaces), 1);
    EXPECT_TRUE(gSeen.empty());
    // Clearing one point's hit, then all.
    tester->ClearCollisionHit(1);
    EXPECT_TRUE(tester->GetCollisionHit(0, &hit));
    EXPECT_FALSE(tester->GetCollisionHit(1, &hit));
    tester->ClearCollisionHit(5);   // out of range: ignored
    tester->ClearCollisionHit(-1);  // likewise
    tester->ClearCollisionHit(kAllCollisionPoints);
    EXPECT_FALSE(tester->GetCollisionHit(0, &hit));
}

TEST_F(CollisionTest, SwitchedOffPointsAreNeitherMovedNorTested) {
    Instance* target = AddTarget("FLOOR", kTriangle, kOne);
    const float origin[3] = {};
    CollisionSegment down{{0.25f, 1, 0.25f}, {0.25f, -1, 0.25f}, {}};
    Instance* tester = AddTester({down, down}, origin);
    tester->DisableCollisionPoint(0, true);
    tester->DisableCollisionPoint(1, true);
    EXPECT_EQ(tester->UpdateCollisionPoints(), 2);
    tester->CollideWithInstance(target, kCollideFaces);
    mScene.CollideInstance(tester, kCollideFaces);
    EXPECT_TRUE(gSeen.empty());
    // Placed again and then switched off: 0xA0 is skipped but not counted.
    ASSERT_EQ(tester->SetCollisionPoint(0.25f, 1, 0.25f, 0.25f, -1, 0.25f, 1), VX_OK);
    EXPECT_EQ(tester->GetCollisionObject()->points[1].flags, uint32_t(COLLPF_SET | COLLPF_OFF));
    EXPECT_EQ(tester->UpdateCollisionPoints(), 1);
    tester->DisableCollisionPoint(0, false);
    tester->CollideWithInstance(target, kCollideFaces);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].point, 0);
    // Points not to be tested: skipped, not done.
    gSeen.clear();
    tester->mCollision->points[0].flags = COLLPF_NOTTESTED;
    tester->CollideWithInstance(target, kCollideFaces);
    EXPECT_TRUE(gSeen.empty());
    EXPECT_EQ(tester->GetCollisionObject()->done, 0);
}

TEST_F(CollisionTest, TheSceneStopsOnceEveryPointIsDoneAndSkipsHiddenTargets) {
    // Two moveable floors and a static one, all under one segment: the first
    // moveable one hits, the one point is done, the rest are not tested.
    Instance* first = AddTarget("FIRST", kTriangle, kOne, INSTF_MOVEABLE);
    AddTarget("SECOND", kTriangle, kOne, INSTF_MOVEABLE);
    AddTarget("STATIC", kTriangle, kOne);
    const float origin[3] = {};
    Instance* tester = AddTester({CollisionSegment{{0.25f, 1, 0.25f}, {0.25f, -1, 0.25f}, {}}}, origin);
    mScene.CollideInstance(tester, kCollideFaces);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].other, first);
    // Hidden: not a target.
    gSeen.clear();
    first->Hide();
    mScene.CollideInstance(tester, kCollideFaces);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_STREQ(gSeen[0].other->GetName(), "SECOND");
    // A mesh that is not a collision target stops nothing.
    gSeen.clear();
    for (const char* name : {"SECOND", "STATIC"})
        mScene.FindInstance(name, nullptr)->SetCollisionTarget(false, 0);
    EXPECT_FALSE(mScene.FindInstance("STATIC", nullptr)->IsCollisionTarget(0));
    EXPECT_FALSE(mScene.FindInstance("STATIC", nullptr)->IsCollisionTarget(3)) << "no such mesh";
    mScene.CollideInstance(tester, kCollideFaces);
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(CollisionTest, AMovingTargetGetsItsAxisCodesAnew) {
    // A face whose normal has equal x and z parts and a smaller y: a z code.
    // V0 (0,0,0), V1 (0,1,0), V2 (1,0.2,-1): n = (V2 - V0) x (V1 - V0) =
    // (1,0.2,-1) x (0,1,0) = (1, 0, 1).
    Instance* target = AddTarget("WALL", {0, 0, 0, 0, 1, 0, 1, 0.2f, -1}, kOne, INSTF_MOVEABLE);
    target->GetMesh(0)->mFaces[0].axis = 0;
    const float origin[3] = {};
    Instance* tester = AddTester({CollisionSegment{{3, 3, 3}, {3, 3, 4}, {}}}, origin);
    tester->SetCollisionRadius(100.0f);
    tester->CollideWithInstance(target, kCollideFaces);
    EXPECT_EQ(target->GetMesh(0)->mFaces[0].axis, 4);
    // A static target keeps its stored code.
    Instance* still = AddTarget("STILL", {0, 0, 0, 0, 1, 0, 1, 0.2f, -1}, kOne);
    still->GetMesh(0)->mFaces[0].axis = 0;
    tester->CollideWithInstance(still, kCollideFaces);
    EXPECT_EQ(still->GetMesh(0)->mFaces[0].axis, 0);
}

TEST_F(CollisionTest, ObjectAccessorsAndTheirMessages) {
    Instance* lone = nullptr;
    mScene.CreateInstance(&lone, "LONE", 0);
    CollisionHit hit;
    EXPECT_EQ(lone->GetCollisionPointCount(), 0);
    EXPECT_EQ(lone->SetCollisionPoint(0, 0, 0, 1, 1, 1, 0), VX_FAIL);
    EXPECT_EQ(ErrorReporter::LastErrorText(), std::string("No collision object in instance LONE"));
    EXPECT_FALSE(lone->GetCollisionHit(0, &hit));
    lone->ClearCollisionHit(0);
    lone->DisableCollisionPoint(0, true);
    lone->SetCollisionRadius(3.0f);
    EXPECT_EQ(lone->UpdateCollisionPoints(), 0);
    // Without meshes the radius is measured from the origin: the farthest
    // end is (3, 4, 0), 5 away.
    const CollisionSegment segments[2] = {{{1, 0, 0}, {0, 1, 0}, {}}, {{0, 0, 0}, {3, 4, 0}, {}}};
    ASSERT_EQ(lone->CreateCollisionObject(segments, 2), VX_OK);
    EXPECT_EQ(lone->GetCollisionPointCount(), 2);
    EXPECT_FLOAT_EQ(lone->GetCollisionObject()->radius, 5.0f);
    lone->SetCollisionRadius(-1.0f);
    EXPECT_FLOAT_EQ(lone->GetCollisionObject()->radius, 5.0f) << "a negative radius is ignored";
    lone->SetCollisionRadius(2.0f);
    EXPECT_FLOAT_EQ(lone->GetCollisionObject()->radius, 2.0f);
    for (int32_t index : {2, -1}) {
        EXPECT_EQ(lone->SetCollisionPoint(0, 0, 0, 1, 1, 1, index), VX_FAIL);
        EXPECT_EQ(ErrorReporter::LastErrorText(), std::string("Invalid collision point index in instance LONE"));
        EXPECT_FALSE(lone->GetCollisionHit(index, &hit));
        lone->DisableCollisionPoint(index, true);
    }
    EXPECT_EQ(lone->CreateCollisionObject(nullptr, 1), VX_FAIL);
    // With a mesh: from its local centre, (0.5, 0, 0.5) for the box of the floor.
    meshfix::AddWorldMesh(lone, kTriangle, kOne);
    ASSERT_EQ(lone->CreateCollisionObject(segments, 1), VX_OK);
    EXPECT_FLOAT_EQ(lone->GetCollisionObject()->radius, std::sqrt(0.25f + 1.0f + 0.25f)) << "(0,1,0) is farthest";
    lone->FreeCollisionObject();
    EXPECT_EQ(lone->GetCollisionObject(), nullptr);
}

// ---- Debug lines ----

// A renderer that keeps the world lines it is given.
class WorldLineRecorder : public GraphicsPipe {
public:
    struct Line {
        float start[3], end[3];
        uint32_t color;
    };
    void DrawWorldLine(View*, uint32_t, const float* start, const float* end, uint32_t color) override {
        lines.push_back({{start[0], start[1], start[2]}, {end[0], end[1], end[2]}, color});
    }
    std::vector<Line> lines;
};

TEST_F(CollisionTest, DebugLinesShowEachPointsState) {
    WorldLineRecorder pipe;
    GraphicsPipe* saved = CurrentPipe;
    CurrentPipe = &pipe;
    Instance* target = AddTarget("FLOOR", kTriangle, kOne);
    const float at[3] = {10, 0, 0};
    CollisionSegment down{{0.25f, 1, 0.25f}, {0.25f, -1, 0.25f}, {}};
    CollisionSegment miss{{5, 1, 5}, {5, -1, 5}, {}};
    Instance* tester = AddTester({down, miss, miss, miss}, at);
    tester->SetPosition(0, 0, 0);
    tester->CollideWithInstance(target, kCollideFaces);
    tester->DisableCollisionPoint(2, true);
    tester->mCollision->points[3].flags = COLLPF_NOTTESTED;
    tester->SetPosition(1, 0, 0);
    tester->UpdateTransform(true);
    tester->DrawCollisionPoints(nullptr);
    CurrentPipe = saved;
    ASSERT_EQ(pipe.lines.size(), 4u);
    // Hit red, untouched green, switched off black, not tested grey; each
    // drawn where the instance stands now.
    const uint32_t colours[4] = {0xff0000u, 0x00ff00u, 0x000000u, 0x808080u};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(pipe.lines[i].color, colours[i]) << i;
    EXPECT_FLOAT_EQ(pipe.lines[0].start[0], 1.25f);
    EXPECT_FLOAT_EQ(pipe.lines[1].end[0], 6.0f);
    EXPECT_FLOAT_EQ(pipe.lines[1].end[1], -1.0f);
}

// ---- Actors and responses ----

TEST_F(CollisionTest, ResponsesRunBeforeTheActorEachWithItsOwnData) {
    ASSERT_EQ(RegisterActor("OTHER", &ActorSeen, 9), VX_OK);
    ASSERT_EQ(RegisterResponse("FIRST", &FirstResponse, 100), VX_OK);
    ASSERT_EQ(RegisterResponse("SECOND", &SecondResponse, 200), VX_OK);
    ASSERT_EQ(RegisterResponse("STRANGER", &StrangerResponse, 300), VX_OK);
    ASSERT_EQ(RegisterResponse("SILENT", nullptr, 400), VX_OK);
    Instance* target = AddTarget("FLOOR", kTriangle, kOne);
    ASSERT_EQ(mScene.BindActorResponse(target, "FEELER", "SECOND"), VX_OK);
    ASSERT_EQ(mScene.BindActorResponse(target, "OTHER", "STRANGER"), VX_OK);
    ASSERT_EQ(mScene.BindActorResponse(target, "FEELER", "SILENT"), VX_OK);
    ASSERT_EQ(mScene.BindActorResponse(target, "FEELER", "FIRST"), VX_OK);
    const float origin[3] = {};
    Instance* tester = AddTester({CollisionSegment{{0.25f, 1, 0.25f}, {0.25f, -1, 0.25f}, {}}}, origin);
    mScene.CollideInstance(tester, kCollideFaces);
    ASSERT_EQ(gSeen.size(), 3u);
    EXPECT_EQ(gSeen[0].by, "second");
    EXPECT_EQ(gSeen[0].userData, 200u);
    EXPECT_EQ(gSeen[1].by, "first");
    EXPECT_EQ(gSeen[1].userData, 100u);
    EXPECT_EQ(gSeen[2].by, "actor");
    EXPECT_EQ(gSeen[2].userData, 7u);
    // A tester without an actor runs nothing.
    gSeen.clear();
    tester->SetActor(nullptr);
    tester->ClearCollisionHit(kAllCollisionPoints);
    mScene.CollideInstance(tester, kCollideFaces);
    EXPECT_TRUE(gSeen.empty());
    EXPECT_TRUE(tester->GetCollisionHit(0, nullptr)) << "the hit is still recorded";
}

TEST_F(CollisionTest, RegistrationsAndBindings) {
    EXPECT_EQ(RegisterActor("FEELER", nullptr, 1), VX_FAIL);
    EXPECT_EQ(ErrorReporter::LastErrorText(), std::string("Actor FEELER already exsits"));
    EXPECT_EQ(FindActor("FEELER")->mUserData, 7u) << "the first registration stays";
    ASSERT_EQ(RegisterResponse("WAVE", nullptr, 0), VX_OK);
    EXPECT_EQ(RegisterResponse("WAVE", nullptr, 0), VX_FAIL);
    EXPECT_EQ(ErrorReporter::LastErrorText(), std::string("Response WAVE already exsits"));
    EXPECT_EQ(FindActor("feeler"), nullptr) << "names compare case-sensitively";
    // Long names are cut to their fields and found by the cut name or in full.
    const std::string longActor(40, 'A'), longResponse(30, 'R');
    ASSERT_EQ(RegisterActor(longActor.c_str(), nullptr, 0), VX_OK);
    ASSERT_EQ(RegisterResponse(longResponse.c_str(), nullptr, 0), VX_OK);
    EXPECT_EQ(std::string(FindActor(longActor.c_str())->mName), longActor.substr(0, 31));
    EXPECT_EQ(FindActor(longActor.substr(0, 31).c_str()), FindActor(longActor.c_str()));
    EXPECT_EQ(FindActor(longActor.substr(0, 30).c_str()), nullptr);
    EXPECT_EQ(std::string(FindResponse(longResponse.c_str())->mName), longResponse.substr(0, 19));

    Instance* a = nullptr;
    Instance* b = nullptr;
    mScene.CreateInstance(&a, "A", 0);
    mScene.CreateInstance(&b, "B", 0);
    EXPECT_EQ(mScene.BindActorResponse(a, "NOBODY", "NOTHING"), VX_FAIL);
    EXPECT_EQ(ErrorReporter::LastErrorText(), std::string("Could not find actor NOBODY")) << "the response is not looked for";
    EXPECT_EQ(mScene.BindActorResponse(a, "FEELER", "NOTHING"), VX_FAIL);
    EXPECT_EQ(ErrorReporter::LastErrorText(), std::string("Could not find response NOTHING"));
    EXPECT_EQ(a->mBindings.Num(), 0);
    // One pair, one binding, in both instances' lists (twice in one).
    ASSERT_EQ(mScene.BindActorResponse(a, "FEELER", "WAVE"), VX_OK);
    ASSERT_EQ(mScene.BindActorResponse(b, "FEELER", "WAVE"), VX_OK);
    ASSERT_EQ(mScene.BindActorResponse(b, "FEELER", "WAVE"), VX_OK);
    EXPECT_EQ(mScene.mActorBindings.Num(), 1);
    EXPECT_EQ(a->mBindings.GetAtOrNull(0), b->mBindings.GetAtOrNull(0));
    EXPECT_EQ(b->mBindings.Num(), 2);
    // The actor of an instance.
    a->SetActor(FindActor("FEELER"));
    EXPECT_EQ(mScene.SetInstanceActor(a, "NOBODY"), VX_FAIL);
    EXPECT_EQ(ErrorReporter::LastErrorText(), std::string("Could not find actor NOBODY"));
    EXPECT_EQ(a->GetActor(), FindActor("FEELER")) << "the previous actor stays";
}

TEST_F(CollisionTest, ClearingAnotherSceneEndsRegistrationsThisOneHolds) {
    ASSERT_EQ(RegisterResponse("WAVE", &FirstResponse, 1), VX_OK);
    Instance* target = AddTarget("FLOOR", kTriangle, kOne);
    ASSERT_EQ(mScene.BindActorResponse(target, "FEELER", "WAVE"), VX_OK);
    const float origin[3] = {};
    Instance* tester = AddTester({CollisionSegment{{0.25f, 1, 0.25f}, {0.25f, -1, 0.25f}, {}}}, origin);
    {
        Scene other;
        other.Clear();  // every registration ends
    }
    EXPECT_EQ(ActorList.Num(), 0);
    mScene.CollideInstance(tester, kCollideFaces);
    EXPECT_TRUE(gSeen.empty()) << "nothing freed is called";
    EXPECT_TRUE(tester->GetCollisionHit(0, nullptr));
}

// ---- Scene files ----

class CollisionFileTest : public SceneFileTest {};

TEST_F(CollisionFileTest, CollTargetAndActorLinesTakeEffect) {
    Start();
    EmptyList(ActorList);
    EmptyList(ResponseList);
    gSeen.clear();
    ASSERT_EQ(RegisterActor("PROBE", &ActorSeen, 1), VX_OK);
    ASSERT_EQ(RegisterResponse("RING", &FirstResponse, 2), VX_OK);
    // The fixture's triangle lies in z = 0 along y = 2x - 1; its plane's
    // normal is +z, so a segment along -z through (0.5, 0, 0) pierces it.
    meshfix::MeshSpec oneFace;
    oneFace.faces = 1;
    oneFace.planes = 1;
    mDir.WriteFile("tri.vxr", meshfix::VXRBytes(oneFace));
    Write("main.scn", SearchPathLine() +
                          "INSTANCE=(BELL)\nMESHFILE=TRI.VXR COLLTARGET=TRUE\nRESPONSE=(PROBE,RING)\n}\n"
                          "INSTANCE=(GHOST)\nMESHFILE=TRI.VXR COLLTARGET=FALSE\n}\n"
                          "INSTANCE=(ROD)\nMOVEABLE=TRUE\nMESHFILE=TRI.VXR\nACTOR=(PROBE)\n}\n"
                          "INSTANCE=(STRAY)\nRESPONSE=(NOBODY,RING)\nACTOR=(NOBODY)\n}\n");
    ASSERT_EQ(Load("main.scn"), VX_OK) << LastText();
    Instance* bell = mScene->FindInstance("BELL", nullptr);
    Instance* ghost = mScene->FindInstance("GHOST", nullptr);
    Instance* rod = mScene->FindInstance("ROD", nullptr);
    ASSERT_TRUE(bell && ghost && rod);
    EXPECT_TRUE(bell->IsCollisionTarget(0));
    EXPECT_TRUE(bell->Flags() & INSTF_COLLTARGET);
    EXPECT_FALSE(ghost->IsCollisionTarget(0));
    EXPECT_FALSE(ghost->Flags() & INSTF_COLLTARGET);
    EXPECT_EQ(rod->GetActor(), FindActor("PROBE"));
    EXPECT_EQ(mScene->FindInstance("STRAY", nullptr)->GetActor(), nullptr) << "not registered: the file went on";
    ASSERT_EQ(bell->mBindings.Num(), 1);
    const CollisionSegment down{{0.5f, 0, 1}, {0.5f, 0, -1}, {}};
    ASSERT_EQ(rod->CreateCollisionObject(&down, 1), VX_OK);
    rod->SetCollisionRadius(10.0f);
    mScene->CollideInstance(rod, kCollideFaces);
    ASSERT_EQ(gSeen.size(), 2u);
    EXPECT_EQ(gSeen[0].by, "first");
    EXPECT_EQ(gSeen[0].other, bell);
    EXPECT_EQ(gSeen[1].by, "actor");
    EmptyList(ActorList);
    EmptyList(ResponseList);
}

}  // namespace
