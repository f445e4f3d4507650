// Height-above-terrain probes: points fixed to an instance that find the
// ground (the collision faces of other instances' height-target meshes)
// above or below them. Once per frame the caller resets the heights, then
// Scene::UpdateHatProbes moves the probes into world space and searches.
//
// A face answers a probe when the probe lies inside it seen from above
// (projected onto x/z, edges included, faces wound the other way never
// answer); the answer is the vertical distance from the probe to the face's
// plane, positive when the plane lies above. The smaller absolute distance
// wins, so a probe only accepts faces closer than its reset value.
//
// Choices where the plain rules would go wrong (tested in HatProbeTest.cpp):
//  - a moveable height target's faces are moved by its world matrix, so a
//    moving platform is ground where it is drawn;
//  - vertical faces (normal without y) never answer;
//  - the world-mode height is the same vertical distance, and its getter
//    reports the normal of the face that gave it;
//  - indices out of range read as no probe, a re-test without a hit fails,
//    and hits on an instance that is destroyed are forgotten.
#include <cmath>
#include <cstring>
#include <limits>

#include "ErrorReporter.h"
#include "GraphicsMath.h"
#include "Instance.h"
#include "Mesh.h"
#include "Scene.h"
#include "SceneUtil.h"

namespace {

constexpr float kInitialHeight = -100.0f;
constexpr uint32_t kConfirmed = HATS_CONFIRMED | HATS_WORLDCONFIRMED;

// Inside the face's x/z projection, edges included: every edge value >= 0.
bool InsideOnXZ(const float v[3][3], const float p[3]) {
    for (int e = 0; e < 3; ++e) {
        const float* a = v[e];
        const float* b = v[(e + 1) % 3];
        if ((p[2] - a[2]) * (b[0] - a[0]) - (p[0] - a[0]) * (b[2] - a[2]) < 0.0f) return false;
    }
    return true;
}

// The height of the face's plane above the probe at the probe's x and z;
// NaN for a vertical face, which then never wins a comparison.
float PlaneHeight(const float v0[3], const float n[3], const float p[3]) {
    if (n[1] == 0.0f) return std::numeric_limits<float>::quiet_NaN();
    return ((v0[0] - p[0]) * n[0] + (v0[2] - p[2]) * n[2]) / n[1] + (v0[1] - p[1]);
}

// Whether the probe's hit instance is still one of the scene's top-level
// instances and still holds the hit mesh: a destroyed one is not read.
bool HitStillThere(const Scene* scene, const HatProbe* probe) {
    const Instance* hit = probe->hitInstance;
    if (!scene || !hit) return false;
    if (!scene->mDynamicInstances.Find(hit) && !scene->mStaticInstances.Find(hit)) return false;
    return hit->mMeshes.Find(probe->hitMesh) != nullptr;
}

}  // namespace

bool WorldFace(const Instance* owner, const Mesh* mesh, int32_t k, float v[3][3], float n[3]) {
    const FacePlane* plane =
        k >= 0 && k < mesh->GetNumCollisionFaces() ? mesh->GetPlane(int32_t(mesh->mFaces[k].plane)) : nullptr;
    if (!plane) return false;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int c = 0; c < 3; ++c) v[c][0] = v[c][1] = v[c][2] = nan;
    mesh->GetFacePositions(k, v[0], v[1], v[2]);
    for (int c = 0; c < 3; ++c)
        if (!std::isfinite(v[c][0]) || !std::isfinite(v[c][1]) || !std::isfinite(v[c][2])) return false;
    std::memcpy(n, plane->normal, 3 * sizeof(float));
    if (owner && owner->IsMoveable()) {
        const float* m = owner->GetWorldMatrix()->Floats();
        for (int c = 0; c < 3; ++c) GraphicsMath::TransformPoint(v[c], v[c], m);
        GraphicsMath::RotateVector(n, n, m);
    }
    return true;
}

// ===================== Probes on an instance =====================

int32_t Instance::SetHatProbes(int32_t count, const float* points) {
    if (count < 0 || (count > 0 && !points)) {
        ErrorReporter::ReportError(VX_FAIL, "Invalid height probe count %d", count);
        return VX_FAIL;
    }
    FreeHatProbes();
    if (count > 0) mHatProbes = new HatProbe[size_t(count)];
    mNumHatProbes = count;
    float lo[3] = {1e38f, 1e38f, 1e38f}, hi[3] = {-1e38f, -1e38f, -1e38f};
    for (int32_t i = 0; i < count; ++i) {
        HatProbe& p = mHatProbes[i];
        std::memcpy(p.local, points + 3 * i, sizeof p.local);
        p.height = kInitialHeight;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::fmin(lo[a], p.local[a]);
            hi[a] = std::fmax(hi[a], p.local[a]);
        }
    }
    if (count == 1) {
        mHatRadius = std::sqrt(GraphicsMath::Dot(mHatProbes[0].local, mHatProbes[0].local));
    } else if (count > 1) {
        const float h[3] = {(hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2, (hi[2] - lo[2]) / 2};
        mHatRadius = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    } else {
        mHatRadius = 0.0f;
    }
    SetFlags(INSTF_HATLOCAL);
    return VX_OK;
}

void Instance::SetHatProbesLocal(bool local) {
    if (local) {
        ClearFlags(INSTF_HATWORLD);
        SetFlags(INSTF_HATLOCAL);
    } else {
        ClearFlags(INSTF_HATLOCAL);
        SetFlags(INSTF_HATWORLD);
    }
}

void Instance::FreeHatProbes() {
    delete[] mHatProbes;
    mHatProbes = nullptr;
    mNumHatProbes = 0;
}

void Instance::TestHatProbes(Instance* other, const float reference[3]) {
    if (!other || mNumHatProbes < 1) return;
    for (int32_t i = 0; i < other->NumMeshes(); ++i) {
        Mesh* mesh = other->GetMesh(i);
        if (!TestFlags(mesh->Flags(), MESHF_HATTARGET)) continue;
        const float* centre = other->IsMoveable() ? mesh->mWorldCentre : mesh->mLocalCentre;
        const float dx = reference[0] - centre[0], dz = reference[2] - centre[2];
        const float reach = mesh->mRadius + mHatRadius;
        if (dx * dx + dz * dz < reach * reach) TestHatProbesOnMesh(other, mesh, reference);
    }
}

int32_t Instance::TestHatProbesOnMesh(Instance* other, Mesh* mesh, const float reference[3]) {
    const bool world = TestFlags(Flags(), INSTF_HATWORLD) != 0;
    const bool local = TestFlags(Flags(), INSTF_HATLOCAL) != 0;
    for (int32_t k = 0; k < mesh->GetNumCollisionFaces(); ++k) {
        float v[3][3], n[3];
        if (!WorldFace(other, mesh, k, v, n)) continue;
        const float faceK = GraphicsMath::Dot(n, v[0]);
        const float s = GraphicsMath::Dot(n, reference);
        for (int32_t i = 0; i < mNumHatProbes; ++i) {
            HatProbe& p = mHatProbes[i];
            if (p.state & kConfirmed) continue;
            if (!InsideOnXZ(v, p.world)) continue;
            if (-faceK <= s && p.state != HATS_NONE) continue;
            const float g = PlaneHeight(v[0], n, p.world);
            bool stored = false;
            if (world && std::fabs(p.worldHeight) > std::fabs(g)) {
                p.worldHeight = g;
                p.state = HATS_WORLDFOUND;
                stored = true;
            }
            if (local && std::fabs(p.height) > std::fabs(g)) {
                p.height = g;
                p.state = HATS_FOUND;
                stored = true;
            }
            if (stored) {
                p.hitInstance = other;
                p.hitMesh = mesh;
                p.face = k;
                std::memcpy(p.normal, n, sizeof p.normal);
            }
        }
    }
    return VX_OK;
}

bool Instance::RetestHatProbe(HatProbe* probe) {
    if (!probe || !probe->hitMesh || !HitStillThere(mScene, probe)) return false;
    float v[3][3], n[3];
    if (!WorldFace(probe->hitInstance, probe->hitMesh, probe->face, v, n)) return false;
    if (!InsideOnXZ(v, probe->world)) return false;
    const float g = PlaneHeight(v[0], n, probe->world);
    bool replaced = false;
    if (TestFlags(Flags(), INSTF_HATWORLD) && std::fabs(probe->worldHeight) >= std::fabs(g)) {
        probe->worldHeight = g;
        probe->state = HATS_WORLDCONFIRMED;
        replaced = true;
    }
    if (TestFlags(Flags(), INSTF_HATLOCAL) && std::fabs(probe->height) >= std::fabs(g)) {
        probe->height = g;
        probe->state = HATS_CONFIRMED;
        replaced = true;
    }
    return replaced;
}

float Instance::GetHatHeight(int32_t i, float* normal) const {
    const HatProbe* p = GetHatProbe(i);
    if (!p) return 0.0f;
    if (normal && (p->state == HATS_FOUND || p->state == HATS_CONFIRMED))
        std::memcpy(normal, p->normal, sizeof p->normal);
    return p->height;
}

float Instance::GetHatWorldHeight(int32_t i, float* normal) const {
    const HatProbe* p = GetHatProbe(i);
    if (!p) return 0.0f;
    if (normal && (p->state == HATS_WORLDFOUND || p->state == HATS_WORLDCONFIRMED))
        std::memcpy(normal, p->normal, sizeof p->normal);
    return p->worldHeight;
}

void Instance::SetHatHeight(int32_t i, float value) {
    if (i < 0 || i >= mNumHatProbes) return;
    mHatProbes[i].height = value;
    mHatProbes[i].state = HATS_NONE;
}

void Instance::ResetHatHeights(float value) {
    for (int32_t i = 0; i < mNumHatProbes; ++i) {
        mHatProbes[i].height = mHatProbes[i].worldHeight = value;
        mHatProbes[i].state = HATS_NONE;
    }
}

void Instance::ClearHatProbeHits() {
    for (int32_t i = 0; i < mNumHatProbes; ++i) {
        mHatProbes[i].hitInstance = nullptr;
        mHatProbes[i].hitMesh = nullptr;
        mHatProbes[i].state = HATS_NONE;
    }
}

int32_t Instance::GetHatProbeWorldPosition(int32_t i, float* out) const {
    const HatProbe* p = GetHatProbe(i);
    if (!p || !out) return VX_FAIL;
    std::memcpy(out, p->world, sizeof p->world);
    return VX_OK;
}

int32_t Instance::SetHatProbeWorldPosition(int32_t i, const float* in) {
    if (i < 0 || i >= mNumHatProbes || !in) return VX_FAIL;
    std::memcpy(mHatProbes[i].world, in, sizeof mHatProbes[i].world);
    return VX_OK;
}

void Instance::SetHatTarget(bool on) {
    if (on)
        SetFlags(INSTF_HATTARGET);
    else
        ClearFlags(INSTF_HATTARGET);
}

// ===================== The scene's update =====================

void Scene::UpdateHatProbes(Instance* instance, Mesh* reference) {
    if (!instance || !instance->mHatProbes || instance->mNumHatProbes < 1) return;
    float c[3];
    if (reference) {
        std::memcpy(c, reference->mWorldCentre, sizeof c);
    } else {
        const float origin[3] = {};
        GraphicsMath::TransformPoint(origin, c, instance->GetWorldMatrix()->Floats());
    }
    for (int32_t i = 0; i < instance->mNumHatProbes; ++i) {
        HatProbe& p = instance->mHatProbes[i];
        if (TestFlags(instance->Flags(), INSTF_HATWORLD)) std::memcpy(p.world, p.local, sizeof p.world);
        if (TestFlags(instance->Flags(), INSTF_HATLOCAL))
            GraphicsMath::TransformPoint(p.local, p.world, instance->GetWorldMatrix()->Floats());
    }
    // By index: a caller may be walking these lists with their own cursor.
    for (tsList<Instance>* list : {&mDynamicInstances, &mStaticInstances})
        for (int32_t i = 0; i < list->Num(); ++i) {
            Instance* other = list->GetAtOrNull(i);
            if (other != instance && !TestFlags(other->Flags(), INSTF_HIDDEN)) instance->TestHatProbes(other, c);
        }
}
