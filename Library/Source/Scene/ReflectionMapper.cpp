// Reflection mappers (see Records/ReflectionMapper.h) and the scene's
// mapper operations.
//
// Index
//   1. Construction, set-up and release
//   2. Target
//   3. Tracking and reflectors
//   4. The per-view update
//   5. Scene operations
#include "ReflectionMapper.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ErrorReporter.h"
#include "GraphicsMath.h"
#include "GraphicsPipe.h"
#include "GraphicsTexture.h"
#include "Instance.h"
#include "Material.h"
#include "MaterialLib.h"
#include "PipeState.h"
#include "Scene.h"
#include "Timer.h"
#include "View.h"

namespace {

constexpr float kDegrees = View::kDegreesToRadians;
constexpr uint32_t kClearColour = 0x808080;
constexpr uint32_t kTargetSurfaceFlags = 0x58;  // a cube render target in video memory
constexpr uint32_t kTargetTextureFlags = 0x8002;

// Each cube view's turn (pitch, yaw, roll in degrees); view i draws into
// face i, the device's faces +x, -x, +y, -y, +z, -z in that order, each seen
// with the up and side the device's face layout takes.
struct CubeFace {
    float pitch, yaw, roll;
};
constexpr CubeFace kCubeFaces[6] = {{0, -90, 0}, {0, 90, 0}, {90, 0, 0}, {-90, 0, 0}, {0, 0, 0}, {0, 180, 0}};

}  // namespace

// ===================== 1. Construction, set-up and release =====================

ReflectionMapper::ReflectionMapper() {
    mTimer = CreateTimer(1);
}

// Release nulls mTarget and mViews, so reaching here after an explicit Release, as
// RemoveReflectionMapper makes, frees nothing twice.
ReflectionMapper::~ReflectionMapper() {
    Release();
    DestroyTimer(mTimer);
    mTimer = nullptr;
}

// The pointer test matters as well as the range: Release frees the views but leaves mNumViews as
// it was.
View* ReflectionMapper::GetView(int32_t i) const {
    return mViews && i >= 0 && i < mNumViews ? &mViews[i] : nullptr;
}

// A null name is stored as an empty one, and a name too long for mName is cut to fit, still
// terminated.
void ReflectionMapper::SetName(const char* name) {
    std::snprintf(mName, sizeof mName, "%s", name ? name : "");
}

// The type decides the clip planes, angle and number of views; the views are then built, given a
// target if one is asked for, and last given their angle. A failure leaves the views allocated,
// and CreateReflectionMapper then deletes the whole mapper.
int32_t ReflectionMapper::Setup(const char* name, int32_t type, Scene* scene, int32_t createTarget) {
    SetName(name);
    mScene = scene;
    float nearClip = 1.0f, farClip = 1000.0f, fov = 0.0f;
    delete[] mViews;
    mViews = nullptr;
    if (type == RMAP_SPHERICAL) {
        nearClip = 1.0f;
        farClip = 1000.0f;
        fov = 170.0f * kDegrees;
        SetFlags(RMAPF_SPHERICAL);
        mNumViews = 1;
    } else if (type == RMAP_CUBIC) {
        nearClip = 0.3f;
        farClip = 2000.0f;
        fov = 90.0f * kDegrees;
        SetFlags(RMAPF_CUBIC);
        mRadius = 0.0f;
        mNumViews = 6;
    } else {
        mNumViews = 0;  // such a mapper never draws
    }
    // A type that is neither spherical nor cubic leaves mViews null. Setup then succeeds only if
    // no target is asked for, since CreateTarget refuses a mapper without views.
    if (mNumViews > 0) mViews = new View[size_t(mNumViews)];
    for (int32_t i = 0; i < mNumViews; ++i) {
        View& view = mViews[i];
        char viewName[View::kMaxName + 1];
        if (type == RMAP_CUBIC)
            std::snprintf(viewName, sizeof viewName, "REFVIEW%.2d", int(i));
        else
            std::snprintf(viewName, sizeof viewName, "REFVIEW");
        view.Init(viewName, scene);
        view.SetClipPlanes(nearClip, farClip, 0);
        view.SetClearColorPacked(kClearColour);
        view.SetActive(true);
        // Neither shadows nor particles are drawn into a map.
        view.SetDrawShadows(false);
        view.SetDrawParticles(false);
        if (type == RMAP_CUBIC) {
            view.SetOrientation(0.0f, 0.0f, 0.0f);
            // The base orientation stays zero and the face's turn goes in as an offset. Face 2,
            // for example, gets a pitch of 90 degrees, about 1.571 radians.
            view.SetOrientationOffset(kCubeFaces[i].pitch * kDegrees, kCubeFaces[i].yaw * kDegrees,
                                      kCubeFaces[i].roll * kDegrees);
            view.SetTargetKind(uint32_t(i));
        }
        view.SetViewport(0.0f, 0.0f, float(mTextureSize), float(mTextureSize), 0);
    }
    // With createTarget at zero or below, the target is left to the first Update that gets as far
    // as drawing.
    if (createTarget > 0 && CreateTarget(false) != VX_OK) return VX_FAIL;
    for (int32_t i = 0; i < mNumViews; ++i) {
        mViews[i].SetFOV(fov, fov, VPF_FORCE);
        const float th = std::tan(fov / 2.0f);
        // This is the distance from the centre of the far plane to its corner. A cube face has th
        // = tan 45 = 1, which gives 2000 * sqrt(2), about 2828; the spherical view has th = tan
        // 85, about 11.43, which gives about 16164.
        mRadius = std::fmax(mRadius, farClip * std::sqrt(th * th + th * th));
    }
    return VX_OK;
}

// The target goes first because ReleaseTarget still walks the views to detach it from them.
void ReflectionMapper::Release() {
    ReleaseTarget();
    if (mViews) {
        for (int32_t i = 0; i < mNumViews; ++i) mViews[i].Release();
        delete[] mViews;
        mViews = nullptr;
    }
}

void ReflectionMapper::ReleaseDeviceObjects() {
    ReleaseTarget();
    // Made and drawn again at the next due update.
    ClearFlags(RMAPF_RENDERED);
}

// ===================== 2. Target =====================

int32_t ReflectionMapper::CreateTarget(bool restore) {
    if (mNumViews <= 0 || !mViews) {
        ErrorReporter::ReportError(VX_FAIL, "No cubeView allocated - no use for a texture.");
        return VX_FAIL;
    }
    // Update calls this each time it is about to draw, so an existing target must cost no more
    // than this test.
    if (TestFlags(Flags(), RMAPF_TARGET)) return VX_OK;
    // A size the device refused once is not asked for at every update.
    if (TestFlags(Flags(), RMAPF_TARGETFAILED)) return VX_FAIL;
    char name[GraphicsTexture::kNameSize];
    PixelFormatCode format = CurrentPipe ? CurrentPipe->GetTextureFormatForDepth(1) : PFC_NONE;
    std::snprintf(name, sizeof name, "RMAP%.3dTEX", int(mIndex));
    // A restore initialises the existing texture object again under the name and pixel format it
    // already has, so whoever holds the pointer or looks up the name still finds it.
    if (restore && mTarget) {
        std::snprintf(name, sizeof name, "%s", mTarget->GetName());
        format = mTarget->GetPixelFormat();
    }
    if (!mTarget) mTarget = GraphicsTexture::CreateArray(1);
    if (mTarget->Init(name, mTextureSize, mTextureSize, format, 1, kTargetSurfaceFlags, kTargetTextureFlags) != VX_OK) {
        GraphicsTexture::DestroyArray(mTarget);
        mTarget = nullptr;
        SetFlags(RMAPF_TARGETFAILED);
        ErrorReporter::ReportError(VX_FAIL, "Error allocating reflection mapper target surface");
        return VX_FAIL;
    }
    // Only a new target is filled and listed; a restored one was listed when first made, and
    // ReleaseTarget takes out a single entry.
    if (!restore) {
        if (CurrentPipe) CurrentPipe->FillSurface(mTarget, 0, 0, mTextureSize, mTextureSize, 0);
        TextureList.Add(mTarget, false);
    }
    float h = 0.0f, v = 0.0f;
    for (int32_t i = 0; i < mNumViews; ++i) {
        View& view = mViews[i];
        // The angles are read before the target and viewport change and forced back afterwards, so
        // a view keeps the field of view it had. When Setup is the caller, it sets the final
        // angles after this returns.
        view.GetFOV(&h, &v);
        view.SetRenderTarget(mTarget);
        if (TestFlags(Flags(), RMAPF_CUBIC)) view.SetTargetKind(uint32_t(i));
        // The faces are as large as the target, whatever size was set since.
        view.SetViewport(0.0f, 0.0f, float(mTextureSize), float(mTextureSize), 0);
        view.SetFOV(h, v, VPF_FORCE);
    }
    SetFlags(RMAPF_TARGET);
    return VX_OK;
}

// The texture leaves TextureList before it is destroyed, and the views drop their pointers to it,
// so neither is left with a dangling one. Clearing RMAPF_TARGET lets CreateTarget build a new one.
void ReflectionMapper::ReleaseTarget() {
    if (mTarget) {
        mTarget->Release();
        TextureList.Remove(mTarget, false);
        GraphicsTexture::DestroyArray(mTarget);
        mTarget = nullptr;
    }
    for (int32_t i = 0; mViews && i < mNumViews; ++i) mViews[i].SetRenderTarget(nullptr);
    ClearFlags(RMAPF_TARGET);
}

// ===================== 3. Tracking and reflectors =====================

void ReflectionMapper::SetTrackingInstance(Instance* instance) {
    // Whether the instance moves is read once, here, and kept as a flag. Update redraws repeatedly
    // only with that flag set; otherwise one finished drawing is enough.
    mTracking = instance;
    if (instance && instance->IsMoveable())
        SetFlags(RMAPF_FOLLOWSMOVEABLE);
    else
        ClearFlags(RMAPF_FOLLOWSMOVEABLE);
}

int32_t ReflectionMapper::AddReflector(Instance* instance) {
    if (!instance) {
        ErrorReporter::ReportError(VX_FAIL, "Invalid reflector instance pointer");
        return VX_FAIL;
    }
    mReflectors.Add(instance, false);
    return VX_OK;
}

int32_t ReflectionMapper::AddReflectorByName(const char* name, Scene* scene) {
    Instance* instance = scene && name ? scene->FindInstance(name, nullptr) : nullptr;
    if (!instance) {
        ErrorReporter::ReportError(VX_FAIL, "Could not locate reflector instance %s", name ? name : "");
        return VX_FAIL;
    }
    return AddReflector(instance);
}

int32_t ReflectionMapper::RemoveReflector(Instance* instance) {
    if (!instance) {
        ErrorReporter::ReportError(VX_FAIL, "Invalid reflector instance pointer");
        return VX_FAIL;
    }
    // One entry is removed and the result is ignored, so an instance that was not listed still
    // gives VX_OK.
    mReflectors.Remove(instance, false);
    return VX_OK;
}

int32_t ReflectionMapper::RemoveReflectorByName(const char* name, Scene* scene) {
    Instance* instance = scene && name ? scene->FindInstance(name, nullptr) : nullptr;
    if (!instance) {
        ErrorReporter::ReportError(VX_FAIL, "Could not locate reflector instance %s", name ? name : "");
        return VX_FAIL;
    }
    return RemoveReflector(instance);
}

// Both the reflector list and mTracking hold plain pointers, so an instance that is going away
// must be dropped from each. The loop is there because AddReflector does not check for an instance
// listed already.
void ReflectionMapper::ForgetInstance(Instance* instance) {
    while (mReflectors.Remove(instance, false)) {}
    if (mTracking == instance) SetTrackingInstance(nullptr);
}

// ===================== 4. The per-view update =====================

void ReflectionMapper::Update(Scene* scene, View* view, int32_t) {
    if (!scene || !view || !mTimer || mNumViews <= 0) return;
    if (mTimer->GetTime() < double(mUpdateInterval)) return;
    // The timer restarts before the remaining tests, so a mapper that is out of reach or has
    // nothing to draw waits a full interval before it is tried again.
    mTimer->Restart();
    // A mapper that follows nothing moveable is drawn once, then skipped until
    // ReleaseDeviceObjects clears the flag.
    if (!TestFlags(Flags(), RMAPF_FOLLOWSMOVEABLE) && TestFlags(Flags(), RMAPF_RENDERED)) return;
    // Without a tracked instance, mPosition keeps its last value.
    if (mTracking) mTracking->GetPosition(&mPosition[0], &mPosition[1], &mPosition[2]);
    const float reach = mActivationDistance;
    // Squares are compared to spare a square root: a reach of 100 is tested against 10000. Leaving
    // here does not set RMAPF_RENDERED, so a still mapper keeps trying until the viewer comes
    // near.
    if (GraphicsMath::DistanceSquared(mPosition, view->GetEyePosition()) > reach * reach) return;
    if (CreateTarget(false) != VX_OK) return;
    // The mapper's own reflectors replace the scene's default list entirely; the two are not
    // merged.
    tsList<Instance>& reflectors = mReflectors.Num() > 0 ? mReflectors : scene->mDefaultReflectors;
    if (reflectors.Num() == 0) return;
    // Moving reflectors have their transforms brought up to date by the
    // walk, as the scene's own moving instances have.
    tsList<Instance> moving, still;
    // The split is made afresh for each drawing, so an instance that has become moveable changes
    // list by itself.
    reflectors.ForEach([&](Instance* instance) { (instance->IsMoveable() ? moving : still).Add(instance, false); });
    for (int32_t i = 0; i < mNumViews; ++i) {
        View& face = mViews[i];
        // The view takes the negated eye point: a mapper at (10, 0, 5) passes (-10, 0, -5). The
        // matrices must be rebuilt after this and before Render, or the face would be drawn from
        // its previous place.
        face.SetPosition(-mPosition[0], -mPosition[1], -mPosition[2]);
        face.UpdateMatrices(VIEWU_VIEW | VIEWU_PROJECTION | VIEWU_VIEWPORT | VIEWU_TARGET | VIEWU_CONSTANTS);
        face.Render(&moving, &still, 0);
    }
    if (CurrentPipe) CurrentPipe->ClearBuckets();
    SetFlags(RMAPF_RENDERED);
}

// ===================== 5. Scene operations =====================

int32_t Scene::CreateReflectionMapper(const char* name, int32_t type, int32_t createTarget, Instance* tracking,
                                      ReflectionMapper** out) {
    ReflectionMapper* mapper = new ReflectionMapper;
    // On failure the caller's out pointer is left untouched, and the mapper never enters the
    // scene's list.
    if (mapper->Setup(name, type, this, createTarget) != VX_OK) {
        delete mapper;
        return VX_FAIL;
    }
    mapper->SetTrackingInstance(tracking);
    // The count is taken before the mapper is added, so the first one gets index 0.
    mapper->SetIndex(mReflectionMappers.Num());
    mReflectionMappers.Add(mapper, true);
    if (out) *out = mapper;
    return VX_OK;
}

// The index is the mapper's present place in the list, not the number stored by SetIndex.
int32_t Scene::DestroyReflectionMapper(int32_t index) {
    ReflectionMapper* mapper = mReflectionMappers.GetAtOrNull(index);
    if (!mapper) {
        ErrorReporter::ReportError(VX_FAIL, "Invalid index for DestroyReflectionMapper");
        return VX_FAIL;
    }
    RemoveReflectionMapper(mapper);
    return VX_OK;
}

void Scene::RemoveReflectionMapper(ReflectionMapper* mapper) {
    // The pointer is only compared with the list's entries before use, so one this scene does not
    // hold is ignored.
    if (!mapper || !mReflectionMappers.Find(mapper)) return;
    // Materials drawing its map fall back to their own stage texture.
    for (int32_t i = 0; i < g_MaterialLib.NumMaterials(); ++i)
        if (Material* material = g_MaterialLib.GetMaterial(i); material->GetReflectionMapper() == mapper)
            material->ClearReflectionMapper();
    // This comes after the materials have let go, since they hold plain pointers to the mapper.
    mapper->Release();
    mReflectionMappers.Remove(mapper, true);
}

// The match is exact and case-sensitive, and the first one wins, so a later mapper with the same
// name is not found this way.
ReflectionMapper* Scene::FindReflectionMapper(const char* name) const {
    if (!name) return nullptr;
    for (int32_t i = 0; i < mReflectionMappers.Num(); ++i)
        if (ReflectionMapper* mapper = mReflectionMappers.GetAtOrNull(i); std::strcmp(mapper->GetName(), name) == 0)
            return mapper;
    return nullptr;
}

ReflectionMapper* Scene::FindReflectionMapperByInstance(const Instance* instance) const {
    if (!instance) return nullptr;
    for (int32_t i = 0; i < mReflectionMappers.Num(); ++i) {
        ReflectionMapper* mapper = mReflectionMappers.GetAtOrNull(i);
        const Instance* tracked = mapper->GetTrackingInstance();
        // Instances are matched by name, not by pointer, so a different instance with the same
        // name also finds the mapper.
        if (tracked && std::strcmp(tracked->GetName(), instance->GetName()) == 0) return mapper;
    }
    return nullptr;
}

int32_t Scene::SetReflectionMapperInstance(const char* name, Instance* instance) {
    // A scene with no mappers counts as success and does nothing; an unknown or null name is an
    // error only once some mapper exists.
    if (mReflectionMappers.Num() == 0) return VX_OK;
    ReflectionMapper* mapper = FindReflectionMapper(name);
    if (!mapper) {
        ErrorReporter::ReportError(VX_FAIL, "Reflection mapper %s not found", name ? name : "");
        return VX_FAIL;
    }
    // A null instance is accepted and ends the tracking.
    mapper->SetTrackingInstance(instance);
    return VX_OK;
}

GraphicsTexture* Scene::GetReflectionMapperTexture(const char* name) const {
    if (mReflectionMappers.Num() == 0) return nullptr;
    ReflectionMapper* mapper = FindReflectionMapper(name);
    if (!mapper) {
        ErrorReporter::ReportError(VX_FAIL, "Reflection mapper %s not found", name ? name : "");
        return nullptr;
    }
    return mapper->GetTexture();
}

void Scene::LinkReflectionMappers() {
    if (mReflectionMappers.Num() == 0) return;
    for (int32_t i = 0; i < g_MaterialLib.NumMaterials(); ++i) {
        Material* material = g_MaterialLib.GetMaterial(i);
        char wanted[33];
        material->GetReflectionMapperName(wanted);
        // Materials that name no mapper or are already linked are passed over, so this can be
        // called again after more mappers are added. A name that matches none raises no error.
        if (!wanted[0] || material->GetReflectionMapper()) continue;
        if (ReflectionMapper* mapper = FindReflectionMapper(wanted)) material->SetReflectionMapper(mapper);
    }
}

// Covers every place here that may hold the instance: each mapper's reflectors and tracking
// pointer, then the scene's default reflectors.
void Scene::ForgetReflectionInstance(Instance* instance) {
    for (int32_t i = 0; i < mReflectionMappers.Num(); ++i) mReflectionMappers.GetAtOrNull(i)->ForgetInstance(instance);
    while (mDefaultReflectors.Remove(instance, false)) {}
}

// Each mapper goes through RemoveReflectionMapper so that its materials are unlinked too; the list
// shrinks on every pass, so its first entry is fetched anew.
void Scene::ClearReflectionMappers() {
    while (ReflectionMapper* mapper = mReflectionMappers.First()) RemoveReflectionMapper(mapper);
}
