// Collision segments against the collision faces of target meshes. See
// Collision.h for the model.
//
// Index
//   1. The projected point-in-triangle test
//   2. The collision object and its points
//   3. Tests (one instance against another, one against a mesh)
//   4. Entry operations (instance against instance, against the scene)
//   5. Target switches and debug lines
//
// Choices where the plain rules would go wrong (tested in CollisionTest.cpp):
//  - point indices are checked at both ends (negative ones too), and
//    ClearCollisionHit ignores an index out of range;
//  - an instance without meshes measures its collision radius from its own
//    origin instead of a first mesh it lacks;
//  - faces whose vertices or plane the mesh does not hold are passed over.
#include "Collision.h"

#include <cmath>
#include <cstring>

#include "Actor.h"
#include "ErrorReporter.h"
#include "GraphicsMath.h"
#include "GraphicsPipe.h"
#include "Instance.h"
#include "Mesh.h"
#include "PipeState.h"
#include "Scene.h"
#include "SceneUtil.h"

namespace {

// ===================== 1. The projected point-in-triangle test =====================

// The two coordinates each axis code keeps.
constexpr int kKept[3][2] = {{1, 2}, {2, 0}, {0, 1}};

// Cross product of x - a and b - a in the kept plane: positive when x lies clockwise of the edge
// from a to b, zero on its line. With a = (0,0), b = (1,0) and x = (0,1) it gives 0*0 - 1*1 = -1.
float EdgeSide2D(int i, int j, const float x[3], const float a[3], const float b[3]) {
    return (x[i] - a[i]) * (b[j] - a[j]) - (x[j] - a[j]) * (b[i] - a[i]);
}

void Copy3(float out[3], const float in[3]) {
    std::memcpy(out, in, 3 * sizeof(float));
}

}  // namespace

// Drops one coordinate and tests x against the three edges in order, so the winding of the
// vertices matters: even codes need x on the non-negative side of each edge, odd codes on the
// non-positive side. x is expected to lie on the triangle's plane already, since the dropped
// coordinate is not looked at.
bool IsPointInProjectedTriangle(uint32_t axis, const float x[3], const float v0[3], const float v1[3],
                                const float v2[3]) {
    // Codes above 5 accept the point untested, which also keeps axis / 2 inside the three rows of
    // kKept.
    if (axis > 5) return true;
    // Code 3, for example, takes row 1, so it keeps z and x, and being odd it expects the negative
    // sides.
    const int i = kKept[axis / 2][0], j = kKept[axis / 2][1];
    const bool positive = axis % 2 == 0;
    const float* edges[3][2] = {{v0, v1}, {v1, v2}, {v2, v0}};
    for (const auto& e : edges) {
        const float side = EdgeSide2D(i, j, x, e[0], e[1]);
        // A side of exactly zero passes for both signs, so a point on an edge shared by two
        // triangles counts as inside both.
        if (positive ? side < 0.0f : side > 0.0f) return false;
    }
    return true;
}

// ===================== 2. The collision object and its points =====================

int32_t Instance::CreateCollisionObject(const CollisionSegment* segments, int32_t count) {
    // Checked before anything is freed, so a refused call leaves the previous collision object as
    // it was. A count of 0 is accepted even with null segments and makes an object without points.
    if (count < 0 || (count > 0 && !segments)) {
        ErrorReporter::ReportError(VX_FAIL, "Invalid collision segment count %d in instance %s", count, mName);
        return VX_FAIL;
    }
    FreeCollisionObject();
    mCollision = new CollisionObject;
    mCollision->count = count;
    if (count > 0) mCollision->points = new CollisionPoint[size_t(count)];
    // The radius is measured from the same point that GetCollisionCentre later returns in world
    // space; the two must stay in step or the distance rejections would drop real hits.
    const Mesh* first = GetMesh(0);
    const float origin[3] = {};
    const float* centre = first ? first->mLocalCentre : origin;
    float far2 = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        CollisionPoint& p = mCollision->points[i];
        Copy3(p.localStart, segments[i].start);
        Copy3(p.localEnd, segments[i].end);
        far2 = std::fmax(far2, GraphicsMath::DistanceSquared(centre, p.localStart));
        far2 = std::fmax(far2, GraphicsMath::DistanceSquared(centre, p.localEnd));
    }
    // The loop keeps squared distances, so one root is enough: a farthest end at (3,4,0) from a
    // centre at the origin gives 25 and a radius of 5. SetCollisionPoint does not measure again,
    // so an end moved farther out needs SetCollisionRadius as well.
    mCollision->radius = std::sqrt(far2);
    return VX_OK;
}

// Clearing the pointer makes a second call harmless, and the other methods take null to mean that
// the instance has no collision object.
void Instance::FreeCollisionObject() {
    if (!mCollision) return;
    delete[] mCollision->points;
    delete mCollision;
    mCollision = nullptr;
}

// The comparison turns away NaN as well as negative values; without a collision object the call
// does nothing.
void Instance::SetCollisionRadius(float radius) {
    if (mCollision && radius >= 0.0f) mCollision->radius = radius;
}

int32_t Instance::GetCollisionPointCount() const {
    return mCollision ? mCollision->count : 0;
}

namespace {

// The point of the index, or null with the operation's message.
CollisionPoint* CheckedPoint(const Instance* instance, CollisionObject* object, int32_t index) {
    // An object made with zero segments is reported in the same way as a missing one.
    if (!object || object->count < 1) {
        ErrorReporter::ReportError(VX_FAIL, "No collision object in instance %s", instance->GetName());
        return nullptr;
    }
    if (index < 0 || index >= object->count) {
        ErrorReporter::ReportError(VX_FAIL, "Invalid collision point index in instance %s", instance->GetName());
        return nullptr;
    }
    return &object->points[index];
}

}  // namespace

// Changes the local ends only. The world ends that the tests read follow at the next
// UpdateCollisionPoints.
int32_t Instance::SetCollisionPoint(float sx, float sy, float sz, float ex, float ey, float ez, int32_t index) {
    CollisionPoint* p = CheckedPoint(this, mCollision, index);
    if (!p) return VX_FAIL;
    const float start[3] = {sx, sy, sz}, end[3] = {ex, ey, ez};
    Copy3(p->localStart, start);
    Copy3(p->localEnd, end);
    p->flags |= COLLPF_SET;
    return VX_OK;
}

// A missing object or a bad index is reported through CheckedPoint, while a point that simply has
// no hit returns false silently. out may be null when only the answer matters.
bool Instance::GetCollisionHit(int32_t index, CollisionHit* out) const {
    const CollisionPoint* p = CheckedPoint(this, mCollision, index);
    if (!p || !(p->flags & COLLPF_HIT)) return false;
    if (out) *out = p->hit;
    return true;
}

// Preparing a new test does not reset hits, so a hit stays readable until it is cleared here or
// replaced by a later one.
void Instance::ClearCollisionHit(int32_t index) {
    if (!mCollision) return;
    const bool all = index == kAllCollisionPoints;
    for (int32_t i = 0; i < mCollision->count; ++i)
        if (all || i == index) {
            mCollision->points[i].flags &= ~uint32_t(COLLPF_HIT);
            mCollision->points[i].hit.mesh = nullptr;
        }
}

// Unlike the calls that go through CheckedPoint, a bad index is ignored here without a message.
void Instance::DisableCollisionPoint(int32_t index, bool off) {
    if (!mCollision || index < 0 || index >= mCollision->count) return;
    uint32_t& flags = mCollision->points[index].flags;
    flags = off ? flags | COLLPF_OFF : flags & ~uint32_t(COLLPF_OFF);
}

// Moves the local ends into world space with the current matrix, so mWorld must be up to date
// first; PrepareCollision sees to that. The returned number of points left out becomes the
// starting value of the object's done count.
int32_t Instance::UpdateCollisionPoints() {
    if (!mCollision) return 0;
    int32_t off = 0;
    const float* m = mWorld.Floats();
    for (int32_t i = 0; i < mCollision->count; ++i) {
        CollisionPoint& p = mCollision->points[i];
        if (p.flags == COLLPF_OFF) {
            ++off;
            continue;
        }
        GraphicsMath::TransformPoint(p.localStart, p.worldStart, m);
        GraphicsMath::TransformPoint(p.localEnd, p.worldEnd, m);
    }
    return off;
}

// Reads the first mesh's world centre as stored and does not refresh it, so PrepareCollision has
// to run before the result is relied on. Without a mesh the result is the instance's own origin in
// world space.
void Instance::GetCollisionCentre(float out[3]) const {
    if (const Mesh* first = GetMesh(0)) {
        Copy3(out, first->mWorldCentre);
        return;
    }
    const float origin[3] = {};
    GraphicsMath::TransformPoint(origin, out, mWorld.Floats());
}

// ===================== 3. Tests =====================

namespace {

// The world matrix of a moveable target brought up to date, and the mesh's
// world centre with it.
void RefreshTarget(Instance* target, Mesh* mesh) {
    // The world centre derives from the matrix, so a matrix update must also drop the centre's
    // current flag; otherwise the step below would keep the old centre.
    if (TestFlags(target->Flags(), INSTF_DIRTY)) {
        target->UpdateTransform(true);
        mesh->ClearFlags(MESHF_CENTRECURRENT);
    }
    if (!TestFlags(mesh->Flags(), MESHF_CENTRECURRENT)) {
        GraphicsMath::TransformPoint(mesh->mLocalCentre, mesh->mWorldCentre, target->GetWorldMatrix()->Floats());
        mesh->SetFlags(MESHF_CENTRECURRENT);
    }
}

// The segments of the tester against every face of the mesh; moved says
// whether the faces were moved by the target's world matrix (and their axis
// codes are taken afresh).
int32_t CollideSegments(Instance* tester, Instance* target, Mesh* mesh, bool moved) {
    CollisionObject* object = tester->mCollision;
    if (!object || !mesh) return 0;
    // For a target that is not moveable the stored faces are used as they are, whichever entry
    // point was called.
    moved = moved && target->IsMoveable();
    float c[3];
    tester->GetCollisionCentre(c);
    const float* w = target->GetWorldMatrix()->Floats();
    int32_t hits = 0;
    for (int32_t k = 0; k < mesh->GetNumCollisionFaces(); ++k) {
        CollisionFace& f = mesh->mFaces[k];
        float fc[3];
        if (moved)
            GraphicsMath::TransformPoint(f.centre, fc, w);
        else
            Copy3(fc, f.centre);
        // Cheap rejection before the vertices are fetched: the sphere around the segments against
        // the sphere around the face. Radii 2 and 1 give a reach of 3, so a squared distance of 9
        // still goes on and anything above it is skipped.
        const float reach = object->radius + f.radius;
        if (GraphicsMath::DistanceSquared(c, fc) > reach * reach) continue;
        float v[3][3], n[3];
        // A static test reads even a moveable target's faces as stored.
        if (!WorldFace(moved ? target : nullptr, mesh, k, v, n)) continue;
        // Turning the target can change which axis dominates the normal, so the code must be
        // renewed before the triangle test below reads it.
        if (moved) f.axis = DominantAxisCode(n);
        // The plane's offset along the normal; a point p is in front of the face when Dot(n, p) is
        // greater than dp.
        const float dp = GraphicsMath::Dot(n, v[0]);
        for (int32_t i = 0; i < object->count; ++i) {
            CollisionPoint& p = object->points[i];
            if (p.flags & (COLLPF_OFF | COLLPF_NOTTESTED)) continue;
            const float* s = p.worldStart;
            const float* e = p.worldEnd;
            const float ds = GraphicsMath::Dot(n, s), de = GraphicsMath::Dot(n, e);
            // From strictly in front to strictly behind.
            if (!(ds > dp && de < dp)) continue;
            // The fraction of the segment at which it meets the plane: ds = 5, dp = 2 and de = -1
            // give -3 / -6 = 0.5. When both ends are almost level with the plane the division is
            // avoided and the start serves as the crossing point.
            const float t = std::fabs(de - ds) < 1e-9f ? 0.0f : (dp - ds) / (de - ds);
            const float x[3] = {s[0] + (e[0] - s[0]) * t, s[1] + (e[1] - s[1]) * t, s[2] + (e[2] - s[2]) * t};
            if (!IsPointInProjectedTriangle(f.axis, x, v[0], v[1], v[2])) continue;
            // Assigned rather than added, so COLLPF_SET is dropped too. The segment goes on to the
            // remaining faces, and a later hit overwrites this record: the callbacks see each hit
            // in face order, while GetCollisionHit returns the last.
            p.flags = COLLPF_HIT;
            CollisionHit& hit = p.hit;
            hit = CollisionHit{};
            hit.tester = tester;
            hit.other = target;
            hit.mesh = mesh;
            hit.material = f.strip ? f.strip->mMaterial : nullptr;
            hit.point = i;
            hit.face = &f;
            Copy3(hit.normal, n);
            Copy3(hit.position, x);
            // Length of the part of the segment beyond the crossing point, measured along the
            // segment and not along the normal. From (0,5,0) to (0,-1,0) through the plane y = 2
            // it is 3.
            hit.depth = std::sqrt(GraphicsMath::DistanceSquared(e, x));
            ++hits;
            // The callbacks see the hit before the next segment is tested.
            tester->DispatchHit(&hit);
        }
    }
    return hits;
}

}  // namespace

// The world ends and the collision centre must have been prepared by the caller. The flags are not
// read here; TestCollision checks them before it calls.
int32_t Instance::CollideSegmentsWithMesh(Instance* other, Mesh* mesh, uint32_t) {
    return other ? CollideSegments(this, other, mesh, true) : 0;
}

int32_t Instance::CollideSegmentsWithStaticMesh(Instance* other, Mesh* mesh, uint32_t) {
    return other ? CollideSegments(this, other, mesh, false) : 0;
}

// The result is a stop signal and not a hit count: 1 means that done had already reached the point
// count on entry, 0 covers everything else, including a call that has just found hits. Hits are
// read through GetCollisionHit or the callbacks.
int32_t Instance::TestCollision(Instance* other, uint32_t testFlags) {
    if (!other || !mCollision) return 0;
    if (TestFlags(other->Flags(), INSTF_HIDDEN)) return 0;
    if (mCollision->done >= mCollision->count) return 1;
    float c[3];
    GetCollisionCentre(c);
    const bool moveable = other->IsMoveable();
    for (int32_t i = 0; i < other->NumMeshes(); ++i) {
        Mesh* mesh = other->GetMesh(i);
        if (!TestFlags(mesh->Flags(), MESHF_COLLTARGET)) continue;
        // Must come before the distance check, which reads the mesh's world centre, and before the
        // faces are moved by the target's matrix.
        if (moveable) RefreshTarget(other, mesh);
        const float reach = mesh->mRadius + mCollision->radius;
        // Spheres that only touch are rejected: radii 3 and 2 at distance 5 compare 25 < 25.
        // Without kCollideFaces in testFlags no face is examined at all.
        if (!(GraphicsMath::DistanceSquared(c, mesh->mWorldCentre) < reach * reach) || !(testFlags & kCollideFaces))
            continue;
        const int32_t hits = moveable ? CollideSegmentsWithMesh(other, mesh, testFlags)
                                      : CollideSegmentsWithStaticMesh(other, mesh, testFlags);
        if (hits > 0) mCollision->done += hits;
    }
    return 0;
}

// ===================== 4. Entry operations =====================

bool Instance::PrepareCollision() {
    if (!mCollision) return false;
    if (TestFlags(Flags(), INSTF_DIRTY)) {
        UpdateTransform(true);
        if (Mesh* first = GetMesh(0)) first->ClearFlags(MESHF_CENTRECURRENT);
    }
    if (Mesh* first = GetMesh(0); first && !TestFlags(first->Flags(), MESHF_CENTRECURRENT)) {
        GraphicsMath::TransformPoint(first->mLocalCentre, first->mWorldCentre, mWorld.Floats());
        first->SetFlags(MESHF_CENTRECURRENT);
    }
    // Points counted as off start out as done: with 4 points and 1 counted off, done is 1 and
    // testing goes on; with all 4 counted off the result is false and CollideInstance stops there.
    mCollision->done = UpdateCollisionPoints();
    return mCollision->done < mCollision->count;
}

void Instance::CollideWithInstance(Instance* other, uint32_t testFlags) {
    if (!other || other == this || !mCollision) return;
    // The result can be ignored because TestCollision compares done with the count itself.
    PrepareCollision();
    TestCollision(other, testFlags);
}

void Scene::CollideInstance(Instance* instance, uint32_t testFlags) {
    if (!instance || !instance->mCollision) return;
    // Prepared once for the whole scene, so that done adds up over both lists. The dynamic
    // instances come first, and the walk ends at the first target that reports every point done.
    if (!instance->PrepareCollision()) return;
    for (tsList<Instance>* list : {&mDynamicInstances, &mStaticInstances})
        for (int32_t i = 0; i < list->Num(); ++i) {
            Instance* other = list->GetAtOrNull(i);
            if (other != instance && instance->TestCollision(other, testFlags) != 0) return;
        }
}

// ===================== 5. Target switches and debug lines =====================

void Instance::SetCollisionTargetMesh(Mesh* mesh, bool on) {
    // TestCollision passes over meshes without this flag, so a mesh has to be switched on before
    // segments can hit it.
    if (!mesh) return;
    if (on)
        mesh->SetFlags(MESHF_COLLTARGET);
    else
        mesh->ClearFlags(MESHF_COLLTARGET);
}

void Instance::SetCollisionTarget(bool on, int32_t meshIndex) {
    SetCollisionTargetMesh(GetMesh(meshIndex), on);
}

bool Instance::IsCollisionTargetMesh(const Mesh* mesh) const {
    return mesh && TestFlags(mesh->Flags(), MESHF_COLLTARGET);
}

bool Instance::IsCollisionTarget(int32_t meshIndex) const {
    return IsCollisionTargetMesh(GetMesh(meshIndex));
}

void Instance::DrawCollisionPoints(View* view) {
    if (!mCollision || !CurrentPipe) return;
    for (int32_t i = 0; i < mCollision->count; ++i) {
        CollisionPoint& p = mCollision->points[i];
        // The mask leaves out COLLPF_SET, so having been set by hand does not change a point's
        // colour.
        const uint32_t state = p.flags & (COLLPF_HIT | COLLPF_OFF | COLLPF_NOTTESTED);
        const uint32_t colour = state == COLLPF_HIT ? 0xff0000u
                                : state == COLLPF_OFF ? 0x000000u
                                : state == COLLPF_NOTTESTED ? 0x808080u
                                                            : 0x00ff00u;
        // The world ends are worked out again because UpdateCollisionPoints skips points that are
        // off, and these are drawn too. The matrix is used as it stands, without a check for
        // INSTF_DIRTY.
        GraphicsMath::TransformPoint(p.localStart, p.worldStart, mWorld.Floats());
        GraphicsMath::TransformPoint(p.localEnd, p.worldEnd, mWorld.Floats());
        CurrentPipe->DrawWorldLine(view, 0, p.worldStart, p.worldEnd, colour);
    }
}
