// Instance groups (InstanceGroup.h), the scene's group list and the
// engine-wide visibility-group mask setters.
//
// Index
//   1. Names and members
//   2. Bounds
//   3. View tests and switches
//   4. The scene's groups
//   5. Visibility-group masks
#include "InstanceGroup.h"

#include <cmath>
#include <cstring>

#include "AsciiCase.h"
#include "EngineState.h"
#include "GraphicsMath.h"
#include "Instance.h"
#include "Light.h"
#include "Mesh.h"
#include "Scene.h"
#include "SceneUtil.h"
#include "View.h"

// ===================== 1. Names and members =====================

namespace {

// Whether the list holds the name (cut as it would be stored).
bool HasName(tsList<GroupMemberName>& names, const char* text) {
    for (int32_t i = 0; i < names.Num(); ++i)
        if (std::strncmp(names.GetAtOrNull(i)->text, text, InstanceGroup::kMaxName) == 0) return true;
    return false;
}

// Stores the text as given, without changing its case, and drops null or a name already waiting.
// Later lookups therefore see exactly the spelling passed here.
void AddName(tsList<GroupMemberName>& names, const char* text) {
    if (!text || HasName(names, text)) return;
    auto* name = new GroupMemberName;
    // strncpy adds no terminator for a text of kMaxName or more characters, so this relies on the
    // new name's buffer being longer than that and already zeroed.
    std::strncpy(name->text, text, InstanceGroup::kMaxName);
    names.Add(name, true);
}

template <class T>
void AddMember(tsList<T>& list, T* item) {
    // A null item is skipped, so a failed lookup can be passed straight in, and an item already
    // listed is not added twice.
    if (item && !list.Find(item)) list.Add(item, false);
}

// Each name: the scene's group of that name joins the list; the name goes.
void ResolveGroups(Scene* scene, tsList<GroupMemberName>& names, tsList<InstanceGroup>& groups) {
    // The loop ends only because each pass removes the first name. Names that match no group, and
    // all names when there is no scene, are dropped as well, so a later call does not try them
    // again.
    while (GroupMemberName* name = names.First()) {
        if (scene) AddMember(groups, scene->FindInstanceGroup(name->text));
        names.Remove(name, true);
    }
}

}  // namespace

void InstanceGroup::Init(const char* name, uint32_t flags) {
    // The zero fill supplies the end of the string, since strncpy writes no terminator when the
    // name is cut at kMaxName. The upper-casing loop below depends on it to stop.
    std::memset(mName, 0, sizeof mName);
    if (name) std::strncpy(mName, name, kMaxName);
    for (char* c = mName; *c; ++c) *c = vxfs::ToUpperAscii(*c);
    Assign(flags);
}

// Empties only the resolved member lists. Names still waiting to be resolved stay, so a later
// resolve call can fill the lists again.
void InstanceGroup::ClearMembers() {
    mInstances.Clear();
    mLights.Clear();
    mGroups.Clear();
    mSecondGroups.Clear();
}

void InstanceGroup::AddInstanceName(const char* name) {
    AddName(mInstanceNames, name);
}
void InstanceGroup::AddInstance(Instance* instance) {
    AddMember(mInstances, instance);
}
void InstanceGroup::RemoveInstance(Instance* instance) {
    mInstances.Remove(instance, false);
}

void InstanceGroup::ResolveInstanceNames() {
    while (GroupMemberName* name = mInstanceNames.First()) {
        // The lookup reads the name's text, so it has to come before the removal below. An
        // instance that is already a member stays listed once.
        if (mScene) AddMember(mInstances, mScene->FindInstance(name->text, nullptr));
        mInstanceNames.Remove(name, true);
    }
}

void InstanceGroup::AddLightName(const char* name) {
    AddName(mLightNames, name);
}
void InstanceGroup::AddLight(Light* light) {
    AddMember(mLights, light);
}
void InstanceGroup::RemoveLight(Light* light) {
    mLights.Remove(light, false);
}
void InstanceGroup::ClearLightNames() {
    mLightNames.Clear();
}

void InstanceGroup::AddGroupName(const char* name) {
    AddName(mGroupNames, name);
}
void InstanceGroup::AddGroup(InstanceGroup* group) {
    AddMember(mGroups, group);
}
void InstanceGroup::ResolveGroupNames() {
    ResolveGroups(mScene, mGroupNames, mGroups);
}
void InstanceGroup::AddSecondGroupName(const char* name) {
    AddName(mSecondGroupNames, name);
}
void InstanceGroup::AddSecondGroup(InstanceGroup* group) {
    AddMember(mSecondGroups, group);
}
void InstanceGroup::ResolveSecondGroupNames() {
    ResolveGroups(mScene, mSecondGroupNames, mSecondGroups);
}

// ===================== 2. Bounds =====================

namespace {

// Every vertex position of the instances' meshes, in world space: a static
// instance's meshes are stored there, a moveable one's are placed by its
// world matrix.
template <class F>
void ForEachVertex(tsList<Instance>& instances, F&& f) {
    for (int32_t i = 0; i < instances.Num(); ++i) {
        const Instance* instance = instances.GetAtOrNull(i);
        // The world matrix is used as it stands, so a moveable instance must have had its
        // transform updated beforehand or its vertices land at the old pose. Child instances are
        // not walked, only the instances in the list.
        const bool moveable = instance->IsMoveable();
        for (int32_t m = 0; m < instance->NumMeshes(); ++m) {
            const Mesh* mesh = instance->GetMesh(m);
            for (int32_t s = 0; s < mesh->GetNumStrips(); ++s) {
                const MeshStrip& strip = *mesh->GetStrip(s);
                for (int32_t v = 0; v < strip.mNumVertices; ++v) {
                    const float* p = StripPosition(strip, v);
                    // A strip that yields no position is abandoned at that vertex and the walk
                    // goes on with the next strip.
                    if (!p) break;
                    float world[3];
                    if (moveable) {
                        GraphicsMath::TransformPoint(p, world, instance->GetWorldMatrix()->Floats());
                        // From here p points at a local array that lasts for this vertex only, so
                        // the callback must not keep the pointer.
                        p = world;
                    }
                    f(p);
                }
            }
        }
    }
}

double Dot(const double a[3], const float p[3]) {
    return a[0] * p[0] + a[1] * p[1] + a[2] * p[2];
}

}  // namespace

// Fits an oriented box in three passes over the vertices: sums for the mean and covariance,
// extents along the covariance's eigenvectors, then the farthest vertex from the box centre for
// the radius. The result is a snapshot: call it again after members, meshes or poses change.
void InstanceGroup::ComputeBounds() {
    double n = 0, s[3] = {}, ss[3][3] = {};
    ForEachVertex(mInstances, [&](const float* p) {
        n += 1;
        for (int i = 0; i < 3; ++i) {
            s[i] += p[i];
            // Only the upper triangle is summed, because the matrix is symmetric; the lower half
            // is mirrored when the covariance is formed.
            for (int j = i; j < 3; ++j) ss[i][j] += double(p[i]) * p[j];
        }
    });
    mRadius = 0.0f;
    std::memset(mCorners, 0, sizeof mCorners);
    std::memset(mCentre, 0, sizeof mCentre);
    std::memset(mPlanes, 0, sizeof mPlanes);
    if (n == 0) return;  // no vertex: no box

    double mean[3], c[3][3];
    // Covariance is the mean of the products minus the product of the means. For two vertices at x
    // = 1 and x = 3, s is 4 and ss is 10, giving 10 / 2 - 2 * 2 = 1.
    for (int i = 0; i < 3; ++i) mean[i] = s[i] / n;
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) c[i][j] = c[j][i] = ss[i][j] / n - mean[i] * mean[j];
    double values[3], vectors[3][3];
    GraphicsMath::JacobiEigen3(c, values, vectors);
    // The rows of R: eigenvector k is column k of the result.
    double e[3][3];
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) e[k][i] = vectors[i][k];
    // Right-handed, so that the face planes keep one orientation.
    e[2][0] = e[0][1] * e[1][2] - e[0][2] * e[1][1];
    e[2][1] = e[0][2] * e[1][0] - e[0][0] * e[1][2];
    e[2][2] = e[0][0] * e[1][1] - e[0][1] * e[1][0];

    double lo[3] = {1e12, 1e12, 1e12}, hi[3] = {-1e12, -1e12, -1e12};
    ForEachVertex(mInstances, [&](const float* p) {
        for (int k = 0; k < 3; ++k) {
            const double q = Dot(e[k], p);
            if (q < lo[k]) lo[k] = q;
            if (q > hi[k]) hi[k] = q;
        }
    });
    // Turns box coordinates back into world space. The axes are orthonormal, so the inverse of
    // projecting on them is just the sum of the axes weighted by the coordinates.
    auto toWorld = [&](double q0, double q1, double q2, float out[3]) {
        for (int i = 0; i < 3; ++i) out[i] = float(q0 * e[0][i] + q1 * e[1][i] + q2 * e[2][i]);
    };
    // Corner order: 0 (max1,min2,min3), 1 (max1,min2,max3), 2 (min1,min2,max3),
    // 3 (min1,min2,min3), then 4-7 the same at max2.
    static constexpr int kPick[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};  // (axis 1, axis 3) high?
    // For example k = 6 takes kPick[2] = {0, 1} and the upper half, giving (min1, max2, max3).
    for (int k = 0; k < 8; ++k) {
        const int* pick = kPick[k % 4];
        toWorld(pick[0] ? hi[0] : lo[0], k >= 4 ? hi[1] : lo[1], pick[1] ? hi[2] : lo[2], mCorners[k]);
    }
    // The centre is the middle of the extents, not the vertex mean, which would lean towards
    // densely modelled parts.
    toWorld((lo[0] + hi[0]) * 0.5, (lo[1] + hi[1]) * 0.5, (lo[2] + hi[2]) * 0.5, mCentre);

    double farthest = 0;
    // The radius reaches the farthest vertex, not the farthest corner, so box corners may lie
    // outside the sphere.
    ForEachVertex(mInstances, [&](const float* p) {
        double d = 0;
        for (int i = 0; i < 3; ++i) d += (double(p[i]) - mCentre[i]) * (double(p[i]) - mCentre[i]);
        if (d > farthest) farthest = d;
    });
    mRadius = float(std::sqrt(farthest));

    // The faces of the corner triples (0,1,5), (1,2,6), (2,3,7), (3,0,4),
    // (7,4,5), (2,1,0). In a right-handed basis (b - a) x (c - b) is the
    // inward axis of the face: -e1, -e3, +e1, +e3, -e2, +e2. It is taken from
    // the basis, which a flat box (two corners equal) still has.
    static constexpr int kFirstCorner[6] = {0, 1, 2, 3, 7, 2};
    static constexpr int kAxis[6] = {0, 2, 0, 2, 1, 1};
    static constexpr double kSign[6] = {-1, -1, 1, 1, -1, 1};
    for (int i = 0; i < 6; ++i) {
        float* plane = mPlanes[i];
        for (int j = 0; j < 3; ++j) plane[j] = float(kSign[i] * e[kAxis[i]][j]);
        const float* a = mCorners[kFirstCorner[i]];
        // Chosen so that the plane passes through the face's corner. The normals point inward, so
        // points inside the box give positive distances: with axis 1 running from -2 to 3, face 0
        // has d = 3 and a point at 1 gives -1 + 3 = 2.
        plane[3] = -(a[0] * plane[0] + a[1] * plane[1] + a[2] * plane[2]);
    }
}

// ===================== 3. View tests and switches =====================

namespace {

// Signed distance in world units, provided the plane's normal has unit length.
float PlaneDistance(const float* plane, const float p[3]) {
    return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
}

}  // namespace

// Replaces the previous view-test result with at most one new result bit and returns the whole
// flag word, so callers must mask it. The forced-outside check comes before the null check and so
// also holds without a view; otherwise a null view leaves no result bit.
uint32_t InstanceGroup::TestViewSphere(View* view) {
    ClearFlags(IGF_VIEWTEST);
    if (TestFlags(Flags(), IGF_FORCEOUTSIDE_A | IGF_FORCEOUTSIDE_B)) {
        SetFlags(IGF_OUTSIDE);
        return Flags();
    }
    if (!view) return Flags();
    // The distance from the eye, as the mesh view test measures it.
    const float s = std::sqrt(GraphicsMath::DistanceSquared(mCentre, view->GetEyePosition()));
    // The group counts as beyond only when its whole sphere is: with a far clip of 100 and radius
    // 15, a centre at 120 gives 105 and is rejected, one at 110 gives 95 and goes on to the
    // planes.
    if (s - mRadius > view->GetFarClip()) {
        SetFlags(IGF_BEYONDFAR);
        return Flags();
    }
    // Positive distances are outside the view. With radius 5, a distance of 7 is outside, 2 is
    // intersecting, and -8 moves on to the next plane. The first plane the sphere is not fully
    // behind settles the result, so later planes are not consulted.
    for (int32_t i = 0; i < VIEWPLANE_COUNT; ++i) {
        const float e = PlaneDistance(view->GetWorldPlane(i), mCentre);
        if (e > mRadius) {
            SetFlags(IGF_OUTSIDE);
            return Flags();
        }
        if (e > -mRadius) {
            SetFlags(IGF_INTERSECTING);
            return Flags();
        }
    }
    SetFlags(IGF_INSIDE);
    return Flags();
}

// Uses the corners left by ComputeBounds, and looks at neither the forced-outside flags nor the
// far clip distance. It shares its result bits with the sphere test, so whichever ran last is what
// the flags show.
uint32_t InstanceGroup::TestViewBox(View* view) {
    ClearFlags(IGF_VIEWTEST);
    if (!view) return Flags();
    for (int32_t i = 0; i < VIEWPLANE_COUNT; ++i) {
        const float* plane = view->GetWorldPlane(i);
        int32_t outside = 0;
        for (const float* corner : mCorners)
            if (PlaneDistance(plane, corner) > 0.0f) ++outside;
        // All eight corners in front of one plane put the box outside; one to seven make it
        // intersecting. A corner exactly on the plane counts as inside.
        if (outside > 0) {
            SetFlags(outside == 8 ? IGF_OUTSIDE : IGF_INTERSECTING);
            return Flags();
        }
    }
    SetFlags(IGF_INSIDE);
    return Flags();
}

void InstanceGroup::SetEnabled(bool on) {
    if (on)
        ClearFlags(IGF_DISABLED);
    else
        SetFlags(IGF_DISABLED);
}

// The two modes exclude each other, so the other bit is cleared first. Any other value, zero
// included, leaves the current mode as it is.
void InstanceGroup::SetMode(uint32_t mode) {
    if (mode == IGF_MODE_A) {
        ClearFlags(IGF_MODE_B);
        SetFlags(IGF_MODE_A);
    } else if (mode == IGF_MODE_B) {
        ClearFlags(IGF_MODE_A);
        SetFlags(IGF_MODE_B);
    }
}

// ===================== 4. The scene's groups =====================

int32_t Scene::CreateInstanceGroup(InstanceGroup** out, const char* name, uint32_t flags) {
    // The new group knows its scene, which resolving names needs, but is not in the scene's list.
    // Until AddInstanceGroup is called, name lookups do not find it and the caller has to keep the
    // pointer.
    auto* group = new InstanceGroup;
    group->SetScene(this);
    group->Init(name, flags);
    // Without an out pointer nothing could ever reach (or free) it.
    if (out)
        *out = group;
    else
        delete group;
    return VX_OK;
}

// Adding a listed group again changes nothing. The argument is returned in every case, null
// included.
InstanceGroup* Scene::AddInstanceGroup(InstanceGroup* group) {
    if (group && !mInstanceGroups.Find(group)) mInstanceGroups.Add(group, true);
    return group;
}

InstanceGroup* Scene::FindInstanceGroup(const char* name) const {
    if (!name) return nullptr;
    for (int32_t i = 0; i < mInstanceGroups.Num(); ++i) {
        InstanceGroup* group = mInstanceGroups.GetAtOrNull(i);
        // The comparison is exact, while Init stores names in upper case and cut to kMaxName, so
        // the caller must pass that form. With duplicate names the first in the list wins.
        if (std::strcmp(group->GetName(), name) == 0) return group;
    }
    return nullptr;
}

void Scene::RemoveInstanceGroup(InstanceGroup* group) {
    // A group that was never listed is left alone and not deleted, so it remains the caller's.
    if (!group || !mInstanceGroups.Find(group)) return;
    mInstanceGroups.Remove(group, false);
    // Other groups may hold this one as a member, so their pointers have to go before the delete
    // or they would dangle.
    ForgetGroupMember(nullptr, nullptr, group);
    delete group;
}

int32_t Scene::DestroyInstanceGroup(InstanceGroup* group) {
    // Unlike RemoveInstanceGroup, this reports a null or unlisted group to the caller. After
    // success the pointer is no longer valid.
    if (!group || !mInstanceGroups.Find(group)) return VX_FAIL;
    group->ClearMembers();
    RemoveInstanceGroup(group);
    return VX_OK;
}

// Each argument is optional and null skips its lists. Only groups in the scene's list are visited,
// so one created but not yet added keeps its pointers. Pending names are not touched.
void Scene::ForgetGroupMember(const Instance* instance, const Light* light, const InstanceGroup* group) {
    for (int32_t i = 0; i < mInstanceGroups.Num(); ++i) {
        InstanceGroup* g = mInstanceGroups.GetAtOrNull(i);
        if (instance) g->mInstances.Remove(const_cast<Instance*>(instance), false);
        if (light) g->mLights.Remove(const_cast<Light*>(light), false);
        if (group) {
            g->mGroups.Remove(const_cast<InstanceGroup*>(group), false);
            g->mSecondGroups.Remove(const_cast<InstanceGroup*>(group), false);
        }
    }
}

// ===================== 5. Visibility-group masks =====================

namespace {

// Bits outside the given set keep their value: from mask 6, bits 3 switched on give 7, switched
// off give 4.
void SetMaskBits(uint32_t& mask, uint32_t bits, bool on) {
    if (on)
        mask |= bits;
    else
        mask &= ~bits;
}

}  // namespace

// Changes the engine-wide mask, so the effect is not limited to one scene.
void SetLoadVisGroups(uint32_t mask, bool on) {
    SetMaskBits(LoadVisGroups, mask, on);
}

void SetDrawVisGroups(uint32_t mask, bool on) {
    SetMaskBits(DrawVisGroups, mask, on);
}
