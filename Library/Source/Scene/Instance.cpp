// Instances: the instance object, its tree, pose and world transform, the
// whole-instance view test and Destroy.
//
// Index
//   1. Construction, loading, meshes
//   2. Tree
//   3. Pose and world transform
//   4. Visibility, reflection, specials
//   5. Destroy
#include "Instance.h"

#include <cmath>
#include <cstring>

#include "Actor.h"
#include "Collision.h"
#include "EngineState.h"
#include "FileNames.h"
#include "GraphicsMath.h"
#include "GraphicsPipe.h"
#include "Light.h"
#include "MaterialLib.h"
#include "Mesh.h"
#include "Octree.h"
#include "PipeState.h"
#include "Projector.h"
#include "Scene.h"
#include "SceneUtil.h"
#include "ShadowObject.h"
#include "View.h"

namespace {
const bool kUseTestInstalled = (SetInstanceUseTest(&Instance::UsesMaterial), true);

constexpr float kTwoPi = 6.2831855f;
constexpr uint32_t kMeshHidden = 0x1000000;
constexpr uint32_t kMeshWorldCentreDone = 0x2000;
constexpr uint32_t kMeshWorldBoxDone = 0x8000;
constexpr uint32_t kStripVBReferenced = 0x1000000;
constexpr uint32_t kStripIBReferenced = 0x2000000;

// A mesh leaves the engine here and nowhere else.
void FreeMesh(Mesh* mesh) {
    delete mesh;
}
}  // namespace

// ===================== 1. Construction, loading, meshes =====================

Instance::Instance() {
    SetFlags(INSTF_VISIBLE);
}

Instance::~Instance() {
    // An instance deleted without Destroy still frees the meshes it holds,
    // without reaching into a scene that may be going too.
    while (Mesh* mesh = mMeshes.First()) {
        mMeshes.Remove(mesh, false);
        FreeMesh(mesh);
    }
    FreeHatProbes();
    FreeCollisionObject();
}

int32_t Instance::Init(const char* name, uint32_t flags) {
    // Names from files may be longer than the field: cut, never overrun.
    CopyUpper(mName, name ? name : "", sizeof mName);
    if (flags & INSTF_MOVEABLE) SetFlags(INSTF_MOVEABLE);
    if (flags & INSTF_STAMP) SetFlags(INSTF_STAMP | INSTF_MOVEABLE);
    if (flags & INSTF_BILLBOARD) SetFlags(INSTF_BILLBOARD | INSTF_MOVEABLE);
    if (flags & INSTF_NORENDER) SetFlags(INSTF_NORENDER);
    SetFlags(INSTF_NOMESHFILE);
    return VX_OK;
}

int32_t Instance::LoadMeshFile(const char* name, const char* fileName, MaterialLib* library, uint32_t flags) {
    Init(name, flags);
    if (ReadVXRFile(fileName, library) != VX_OK) return VX_FAIL;
    ClearFlags(INSTF_NOMESHFILE);
    return VX_OK;
}

void Instance::AddMesh(Mesh* mesh) {
    mMeshes.Add(mesh, false);
}

void Instance::RemoveMesh(Mesh* mesh) {
    if (!mesh || !mMeshes.Remove(mesh, false)) return;
    if (mScene) mScene->mAnimatedMeshes.Remove(mesh, false);
    FreeMesh(mesh);
}

Mesh* Instance::FindMesh(const char* name) const {
    if (!name) return nullptr;
    for (int32_t i = 0; i < mMeshes.Num(); ++i)
        if (Mesh* mesh = mMeshes.GetAtOrNull(i); std::strcmp(mesh->GetName(), name) == 0) return mesh;
    return nullptr;
}

void Instance::ReleaseMeshBuffers() {
    for (int32_t i = 0; i < mChildren.Num(); ++i) mChildren.GetAtOrNull(i)->ReleaseMeshBuffers();
    if (!CurrentPipe) return;
    for (int32_t i = 0; i < mMeshes.Num(); ++i) CurrentPipe->ReleaseMesh(mMeshes.GetAtOrNull(i));
}

int32_t Instance::GetVertexCount(uint32_t kind) const {
    switch (kind) {
        case IVK_WORLD: return mNumWorldVertices;
        case IVK_WORLDBUMP: return mNumWorldBumpVertices;
        case IVK_THIRD: return mNumThirdVertices;
        default: return 0;
    }
}

namespace {
template <class Fn>
void ForEachStrip(const tsList<Mesh>& meshes, Fn fn) {
    for (int32_t m = 0; m < meshes.Num(); ++m) {
        const Mesh* mesh = meshes.GetAtOrNull(m);
        for (int32_t s = 0; mesh && s < mesh->GetNumStrips(); ++s) fn(*mesh->GetStrip(s));
    }
}
}  // namespace

void Instance::SetStripFlags(uint32_t set, uint32_t clear) {
    ForEachStrip(mMeshes, [&](MeshStrip& strip) {
        strip.ClearFlags(clear);
        strip.SetFlags(set);
    });
}

void Instance::OffsetTexCoords(const Material* material, int32_t set, float du, float dv) {
    ForEachStrip(mMeshes, [&](MeshStrip& strip) {
        if (strip.mMaterial != material || !strip.mTex0 || !TestFlags(strip.Flags(), MSF_TEX0)) return;
        if (set == 0 || set == 1) {
            for (int32_t v = 0; v < strip.mNumVertices; ++v) {
                uint8_t* pair = strip.mTex0 + size_t(v) * kPartTexSize + size_t(set) * 8;
                float uv[2];
                std::memcpy(uv, pair, sizeof uv);
                uv[0] += du;
                uv[1] += dv;
                std::memcpy(pair, uv, sizeof uv);
            }
        }
        strip.SetFlags(MSF_DATACHANGED);
    });
}

void Instance::SetMeshWorldCentre(float x, float y, float z, int32_t index) {
    if (Mesh* mesh = GetMesh(index)) mesh->SetWorldCentre(x, y, z);
}

void Instance::GetMeshWorldCentre(float* x, float* y, float* z, int32_t index) const {
    if (Mesh* mesh = GetMesh(index)) mesh->QueryWorldCentre(x, y, z);
}

namespace {
// In the instance and its children (children first), every strip whose
// buffer (the member) is the given one drops it and clears its bit.
template <class Buffer>
void Forget(Instance* instance, Buffer* MeshStrip::*member, Buffer* buffer, uint32_t bit) {
    for (int32_t i = 0; i < instance->mChildren.Num(); ++i)
        Forget(instance->mChildren.GetAtOrNull(i), member, buffer, bit);
    ForEachStrip(instance->mMeshes, [&](MeshStrip& strip) {
        if (strip.*member != buffer) return;
        strip.*member = nullptr;
        strip.ClearFlags(bit);
    });
}
}  // namespace

void Instance::ForgetVertexBuffer(VantVertexBuffer* buffer) {
    Forget(this, &MeshStrip::mVB, buffer, kStripVBReferenced);
}

void Instance::ForgetIndexBuffer(VantIndexBuffer* buffer) {
    Forget(this, &MeshStrip::mIB, buffer, kStripIBReferenced);
}

bool Instance::UsesMaterial(const Instance* instance, const Material* material, bool recurse) {
    if (!instance || !material) return false;
    if (recurse) {
        for (int32_t i = 0; i < instance->mChildren.Num(); ++i)
            if (UsesMaterial(instance->mChildren.GetAtOrNull(i), material, true)) return true;
    }
    bool used = false;
    ForEachStrip(instance->mMeshes, [&](MeshStrip& strip) { used = used || strip.mMaterial == material; });
    return used;
}

// ===================== 2. Tree =====================

bool Instance::IsAncestorOf(const Instance* instance) const {
    for (const Instance* i = instance; i; i = i->mParent)
        if (i == this) return true;
    return false;
}

void Instance::AttachChild(Instance* child) {
    // The child must not be this instance or one of its ancestors: the walks
    // down the tree would never end.
    if (!child || child->IsAncestorOf(this)) return;
    if (child->mParent) {
        child->mParent->mChildren.Remove(child, false);
    } else if (child->mScene) {
        if (TestFlags(child->Flags(), INSTF_INDYNAMICLIST)) child->mScene->mDynamicInstances.Remove(child, false);
        if (TestFlags(child->Flags(), INSTF_INSTATICLIST)) child->mScene->mStaticInstances.Remove(child, false);
    }
    child->ClearFlags(INSTF_INDYNAMICLIST | INSTF_INSTATICLIST);
    mChildren.Add(child, true);
    child->mParent = this;
    // The child's casters draw into the map of this instance's first caster.
    ShadowObject* shared = nullptr;
    for (int32_t i = 0; i < mMeshes.Num() && !shared; ++i) shared = mMeshes.GetAtOrNull(i)->GetShadowObject();
    for (int32_t i = 0; shared && i < child->mMeshes.Num(); ++i)
        if (ShadowObject* shadow = child->mMeshes.GetAtOrNull(i)->GetShadowObject(); shadow && shadow != shared)
            shared->AttachChild(shadow);
}

namespace {

// The shadow objects of instance's subtree that share a map outside it (an
// ancestor's) leave it: kept, each casts a shadow of its own; otherwise it
// casts none and stays with its mesh, whose instance frees it.
void LeaveOuterShadows(Instance* subtree, Instance* instance, bool keep) {
    for (int32_t i = 0; i < instance->NumMeshes(); ++i) {
        ShadowObject* shadow = instance->GetMesh(i)->GetShadowObject();
        ShadowObject* shared = shadow ? shadow->GetParent() : nullptr;
        const Mesh* sharedCaster = shared ? shared->GetMesh() : nullptr;
        if (shared && !(sharedCaster && subtree->IsAncestorOf(sharedCaster->GetInstance())))
            shared->DetachChild(shadow, keep);
    }
    for (int32_t i = 0; i < instance->mChildren.Num(); ++i)
        LeaveOuterShadows(subtree, instance->mChildren.GetAtOrNull(i), keep);
}

}  // namespace

void Instance::DetachChild(Instance* child, bool keepShadows) {
    if (!child || !mChildren.Find(child) || !mScene) return;
    mChildren.Remove(child, false);
    child->mParent = nullptr;
    mScene->AddInstance(child);
    // The child's silhouettes leave the maps they were drawn into.
    LeaveOuterShadows(child, child, keepShadows);
}

void Instance::RemoveChild(Instance* child) {
    if (!child || !mChildren.Find(child)) return;
    // Destroy first, so the child's meshes and lights go with it.
    child->Destroy();
    mChildren.Remove(child, true);
}

// ===================== 3. Pose and world transform =====================

void Instance::SetPosition(float x, float y, float z) {
    mTransform.SetPosition(x, y, z);
    SetFlags(INSTF_DIRTY);
}

void Instance::Move(float dx, float dy, float dz) {
    float p[3];
    mTransform.GetPosition(&p[0], &p[1], &p[2]);
    SetPosition(p[0] + dx, p[1] + dy, p[2] + dz);
}

void Instance::GetPosition(float* x, float* y, float* z) const {
    if (IsMoveable()) {
        mTransform.GetPosition(x, y, z);
        return;
    }
    // A static instance's meshes are stored in world space: its place is
    // its first mesh's bounding centre, whatever its transform says.
    if (const Mesh* first = GetMesh(0)) CopyOut(first->GetLocalCentre(), x, y, z);
}

void Instance::SetOrientation(float pitch, float yaw, float roll) {
    mTransform.SetOrientation(std::fmod(pitch, kTwoPi), std::fmod(yaw, kTwoPi), std::fmod(roll, kTwoPi));
    SetFlags(INSTF_DIRTY);
}

void Instance::Rotate(float dp, float dy, float dr) {
    float o[3];
    mTransform.GetOrientation(&o[0], &o[1], &o[2]);
    SetOrientation(o[0] + dp, o[1] + dy, o[2] + dr);
}

void Instance::GetOrientation(float* pitch, float* yaw, float* roll) const {
    mTransform.GetOrientation(pitch, yaw, roll);
}

void Instance::SetPosOrient(float x, float y, float z, float pitch, float yaw, float roll) {
    SetOrientation(pitch, yaw, roll);
    SetPosition(x, y, z);
}

void Instance::GetPosOrient(float* x, float* y, float* z, float* pitch, float* yaw, float* roll) const {
    mTransform.GetPosition(x, y, z);
    mTransform.GetOrientation(pitch, yaw, roll);
}

bool Instance::UpdateTransform(bool touchMeshes, bool) {
    if (!TestFlags(Flags(), INSTF_DIRTY)) return true;
    if (!TestFlags(Flags(), INSTF_HIDDEN)) {
        ClearFlags(INSTF_DIRTY);
        SetFlags(INSTF_WORLDDONE);
        if (mParent)
            mWorld.SetProduct(mTransform, mParent->mWorld);
        else
            mWorld = static_cast<const Matrix&>(mTransform);
        mWorld.ClearFlags(MATRIXF_SCALE);
        GraphicsMath::TransformPoint(mLocalCentre, mWorldCentre, mWorld.Floats());
        if (TestFlags(Flags(), INSTF_REFLECTS) && mScene && TestFlags(mScene->Flags(), SCENEF_REFLECTPLANE)) {
            const float* plane = TestFlags(Flags(), INSTF_OWNREFLECTPLANE) ? mReflectPlane : mScene->mReflectPlane;
            float reflection[16];
            GraphicsMath::ReflectionMatrix(plane, reflection);
            GraphicsMath::MultiplyMatrices(mWorld.Floats(), reflection, mReflectedWorld.Floats());
            mReflectedWorld.ClearFlags(MATRIXF_IDENTITY);
        }
        if (touchMeshes)
            for (int32_t i = 0; i < mMeshes.Num(); ++i)
                mMeshes.GetAtOrNull(i)->ClearFlags(kMeshWorldCentreDone | kMeshWorldBoxDone);
    }
    // A hidden instance keeps its old matrix, but its children still follow it.
    for (int32_t i = 0; i < mChildren.Num(); ++i) {
        Instance* child = mChildren.GetAtOrNull(i);
        child->SetFlags(INSTF_DIRTY);
        child->UpdateTransform(true, true);
    }
    return true;
}

// ===================== 4. Visibility, reflection, specials =====================

bool Instance::IsVisible(View* view, Mesh* mesh) {
    if (mesh) {
        if (TestFlags(mesh->Flags(), kMeshHidden)) return false;
        const uint32_t sphereCullsBefore = mScene ? mScene->mRenderStats[RSTAT_SPHERECULL] : 0;
        const uint32_t boxCullsBefore = mScene ? mScene->mRenderStats[RSTAT_BBOXCULL] : 0;
        if (IsMoveable()) {
            if (!TestFlags(mesh->Flags(), kMeshWorldCentreDone)) {
                mesh->SetFlags(kMeshWorldCentreDone);
                GraphicsMath::TransformPoint(mesh->mLocalCentre, mesh->mWorldCentre, mWorld.Floats());
            }
            if (TestFlags(mesh->TestSphereInView(view, mesh->mWorldCentre, false), MESHF_STRADDLE)) {
                mesh->TransformBounds(&mWorld);
                mesh->TestBoxInView(view);
            }
        } else if (TestFlags(mesh->TestSphereInView(view, mesh->mWorldCentre, false), MESHF_STRADDLE)) {
            mesh->TestBoxInView(view);
        }
        if (TestFlags(mesh->Flags(), MESHF_OUTSIDE) && TestFlags(mesh->Flags(), MESHF_REFLECT)) {
            // The mirrored test decides now: the cull just counted is taken
            // back, so that a mesh is counted by one cull at most.
            if (mScene) {
                mScene->mRenderStats[RSTAT_SPHERECULL] = sphereCullsBefore;
                mScene->mRenderStats[RSTAT_BBOXCULL] = boxCullsBefore;
            }
            float centre[3];
            GraphicsMath::TransformPoint(mesh->mLocalCentre, centre, mReflectedWorld.Floats());
            if (TestFlags(mesh->TestSphereInView(view, centre, false), MESHF_STRADDLE)) {
                mesh->TransformBounds(&mReflectedWorld);
                mesh->TestBoxInView(view);
            }
        }
        return TestFlags(mesh->Flags(), MESHF_INSIDE | MESHF_STRADDLE) != 0;
    }
    if (TestFlags(Flags(), INSTF_GROUPSPHERE) && view) {
        for (int i = 0; i < VIEWPLANE_COUNT; ++i) {
            const float* p = view->GetWorldPlane(i);
            const float s = p[0] * mWorldCentre[0] + p[1] * mWorldCentre[1] + p[2] * mWorldCentre[2] + p[3];
            if (s > mRadius) {
                ClearFlags(INSTF_VISIBLE);
                return false;
            }
            if (s > -mRadius) break;  // crossing: seen, the rest untested
        }
        SetFlags(INSTF_VISIBLE);
        return true;
    }
    if (!mParent) SetFlags(INSTF_VISIBLE);
    return true;
}

bool Instance::IsInVisGroups(const View* view) const {
    if (mVisGroups == 0) return true;
    const uint32_t viewGroups = view ? view->GetVisGroups() : 0xFFFFFFFF;
    return (mVisGroups & DrawVisGroups) == mVisGroups && (mVisGroups & viewGroups) == mVisGroups;
}

void Instance::SetVisible(int32_t visible, int32_t render, int32_t recursive) {
    if (recursive == 1)
        for (int32_t i = 0; i < mChildren.Num(); ++i) mChildren.GetAtOrNull(i)->SetVisible(visible, render, 1);
    if (visible == 1) ClearFlags(INSTF_HIDDEN);
    if (visible == 0) SetFlags(INSTF_HIDDEN | INSTF_NORENDER);
    if (render == 1) ClearFlags(INSTF_NORENDER);
    if (render == 0) SetFlags(INSTF_NORENDER);
}

void Instance::GetVisible(bool* visible, bool* render) const {
    if (visible) *visible = !TestFlags(Flags(), INSTF_HIDDEN);
    if (render) *render = !TestFlags(Flags(), INSTF_NORENDER);
}

void Instance::Show() {
    ClearFlags(INSTF_HIDDEN | INSTF_NORENDER);
}

void Instance::Hide() {
    SetFlags(INSTF_HIDDEN | INSTF_NORENDER);
}

void Instance::SetReflectPlane(float a, float b, float c, float d) {
    if (!NormalisePlane(a, b, c, d, mReflectPlane)) {
        std::memset(mReflectPlane, 0, sizeof mReflectPlane);
        ClearFlags(INSTF_OWNREFLECTPLANE);
        return;
    }
    SetFlags(INSTF_OWNREFLECTPLANE);
}

void Instance::SetReflectPlaneVector(const float* plane) {
    if (plane) SetReflectPlane(plane[0], plane[1], plane[2], plane[3]);
}

void Instance::GetReflectPlane(float* a, float* b, float* c, float* d) const {
    CopyOut(mReflectPlane, a, b, c, d);
}

void Instance::SetSpecial(uint32_t value, uint32_t which) {
    if (which & INSTF_SPECIAL1) {
        mSpecial1 = value;
        SetFlags(INSTF_SPECIAL1);
    } else if (which & INSTF_SPECIAL2) {
        mSpecial2 = value;
        SetFlags(INSTF_SPECIAL2);
    }
}

void Instance::GetSpecial(uint32_t* value, uint32_t which) const {
    if (!value) return;
    if ((which & INSTF_SPECIAL1) && TestFlags(Flags(), INSTF_SPECIAL1))
        *value = mSpecial1;
    else if ((which & INSTF_SPECIAL2) && TestFlags(Flags(), INSTF_SPECIAL2))
        *value = mSpecial2;
}

const float* Instance::BoundingBoxCorner(int32_t index) const {
    if (index < 0 || index >= 8) return nullptr;
    return mCorners[index];
}

Light* Instance::GetLight(int32_t index) const {
    if (index < 0 || index >= mNumLights || index >= kMaxLights) return nullptr;
    return mLights[index];
}

// ===================== 5. Destroy =====================

namespace {

bool HoldsMesh(const Instance* instance, const Mesh* mesh) {
    return mesh && instance->mMeshes.Find(mesh) != nullptr;
}

// Shadow objects cast by the instance's meshes go with them.
void DropShadows(Instance* instance, tsList<ShadowObject>& list) {
    for (int32_t i = 0; i < list.Num();) {
        ShadowObject* shadow = list.GetAtOrNull(i);
        if (HoldsMesh(instance, shadow->GetMesh())) {
            // The caster keeps no pointer to the object deleted here.
            if (shadow->GetMesh()->GetShadowObject() == shadow) shadow->GetMesh()->SetShadowObject(nullptr);
            list.Remove(shadow, true);
        } else {
            ++i;
        }
    }
}

}  // namespace

void Instance::Destroy() {
    Scene* scene = mScene;
    FreeCollisionObject();
    mActor = nullptr;
    mBindings.Clear();  // the scene's bindings stay with the scene
    if (scene) {
        DropShadows(this, scene->mStaticShadows);
        DropShadows(this, scene->mDynamicShadows);
    }
    // A child caster's shadow belongs to its ancestor's: it leaves it. One
    // neither listed nor shared (its instance was detached without its
    // shadows) belongs to its mesh.
    for (int32_t i = 0; i < mMeshes.Num(); ++i) {
        Mesh* mesh = mMeshes.GetAtOrNull(i);
        ShadowObject* shadow = mesh->GetShadowObject();
        if (!shadow) continue;
        mesh->SetShadowObject(nullptr);
        if (shadow->GetParent())
            shadow->GetParent()->DestroyChild(shadow);
        else
            delete shadow;
    }
    while (Instance* child = mChildren.First()) {
        child->Destroy();
        mChildren.Remove(child, true);
    }
    while (Mesh* mesh = mMeshes.First()) {
        mesh->Release();
        RemoveMesh(mesh);
    }
    if (!scene) return;
    scene->ForgetReflectionInstance(this);
    // The octree is never rebuilt: it forgets the instance here.
    if (scene->mOctree) scene->mOctree->Unlink(this);
    // Omni and spot lights that move with the instance end with it; the
    // other kinds stay in the scene, no longer following it.
    for (int32_t group = 0; group < LIGHTGROUP_COUNT; ++group) {
        tsList<Light>& lights = scene->mLights[group];
        for (int32_t i = 0; i < lights.Num();) {
            Light* light = lights.GetAtOrNull(i);
            if (light->GetParentInstance() != this) {
                ++i;
                continue;
            }
            if (group == LIGHTGROUP_OMNI || group == LIGHTGROUP_SPOT) {
                scene->DeleteLight(light);
            } else {
                light->SetParentInstance(nullptr);
                ++i;
            }
        }
    }
    // Projectors attached to the instance go with their views; every other
    // projector, idle ones too, forgets its receivers, which may be strips
    // of this instance.
    for (tsList<Projector>* list : {&scene->mProjectors, &scene->mBlendedProjectors})
        for (int32_t i = 0; i < list->Num();) {
            Projector* projector = list->GetAtOrNull(i);
            if (projector->GetInstance() == this)
                scene->DestroyProjector(projector);
            else
                ++i;
        }
    scene->ForgetProjectorReceivers();
    struct Membership {
        uint32_t flag;
        tsList<Instance>* list;
    };
    const Membership memberships[] = {
        {INSTF_COLLISIONPOINTS, &scene->mCollisionInstances},
        {INSTF_STATICOMNIRECEIVER, &scene->mStaticTextureReceivers},
        {INSTF_MOVEABLEOMNIRECEIVER, &scene->mDynamicTextureReceivers},
        {INSTF_STATICSHADOWRECEIVER, &scene->mStaticShadowReceivers},
        {INSTF_DYNAMICSHADOWRECEIVER, &scene->mDynamicShadowReceivers},
    };
    for (const Membership& m : memberships) {
        m.list->Remove(this, false);
        ClearFlags(m.flag);
    }
    scene->mDefaultReflectors.Remove(this, false);
    scene->ForgetGroupMember(this, nullptr, nullptr);
    // Last: a top-level instance is deleted here.
    scene->RemoveInstance(this);
}
