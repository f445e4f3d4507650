// Shadow objects (see ShadowObject.h) and the scene's shadow operations.
//
// Index
//   1. Construction, set-up, destruction
//   2. The tree of shared maps
//   3. Placement
//   4. Per view: the map and the receivers
//   5. Scene operations
#include "ShadowObject.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "ErrorReporter.h"
#include "GraphicsPipe.h"
#include "GraphicsTexture.h"
#include "Instance.h"
#include "Light.h"
#include "Mesh.h"
#include "PipeState.h"
#include "Projector.h"
#include "Scene.h"
#include "TextureStage.h"
#include "Timer.h"
#include "View.h"

// Gives each casting mesh a shadow object and turns it, per view, into a shadow map and a set of
// receivers. Scene and Instance calls meet in MakeCaster, which either lists a new object in the
// scene with its own projector or hangs it under the casting ancestor whose map it shares. Update
// draws the map when SHADF_DEVICEREADY is clear, then passes on to the children, which draw into
// the same target. RenderReceivers afterwards rebuilds the projected strips while SHADF_MOVED is
// set. These two flags carry the state between the steps, so a change to caster, light or tree
// must clear the first or set the second.
ShadowStatistics ShadowStats;

namespace {

Instance* CasterInstance(const Mesh* caster) {
    return caster ? caster->GetInstance() : nullptr;
}

// A caster without an owner instance counts as visible.
bool CasterHidden(const Mesh* caster) {
    const Instance* owner = CasterInstance(caster);
    return owner && TestFlags(owner->Flags(), INSTF_HIDDEN);
}

}  // namespace

// ===================== 1. Construction, set-up, destruction =====================

ShadowObject::ShadowObject() {
    // Active from the start, before any set-up; until a projector is initialised it is
    // ProjectorReady that keeps Update and RenderReceivers from using the object.
    Assign(SHADF_ACTIVE);
}

ShadowObject::~ShadowObject() {
    Destroy();
}

Projector* ShadowObject::GetProjector() const {
    // A sharing child answers with its parent's projector even when it still holds one from the
    // time it cast alone.
    if (TestFlags(Flags(), SHADF_SHAREDPROJECTOR) && mShared) return mShared->mProjector;
    return mProjector;
}

GraphicsTexture* ShadowObject::GetStageTexture() const {
    // The && binds tighter than the ?:, so both the flag and the stage must be there before frame
    // 0 is asked for.
    return TestFlags(Flags(), SHADF_OWNTEXTURE) && mStage ? mStage->FrameTexture(0) : nullptr;
}

bool ShadowObject::ProjectorReady() const {
    // Goes through GetProjector, so a sharing child is ready exactly when its parent's projector
    // is. The flag is tested as well as the pointer because a projector whose set-up failed stays
    // in mProjector.
    const Projector* p = GetProjector();
    return p && TestFlags(p->Flags(), PROJF_INITIALISED);
}

int32_t ShadowObject::MakeProjector(const float position[3], const float direction[3], float radius, int32_t width,
                                    int32_t height, uint32_t projectorFlags) {
    // An existing projector is set up again in place, so a retry after a failure makes no second
    // one.
    if (!mProjector) mProjector = new Projector;
    if (mProjector->InitShadowProjector(mScene, position, direction, radius, kOffset, width, height, projectorFlags) !=
        VX_OK)
        return VX_FAIL;
    mProjector->SetUpdateInterval(kUpdateInterval);
    mProjector->SetLodDistance(mMesh ? mMesh->GetLodFar() : 10000.0f);
    return VX_OK;
}

int32_t ShadowObject::CreateProjector(Scene* scene, Light* light, Mesh* caster, int32_t width, int32_t height,
                                      uint32_t bits) {
    // SHADF_SETUP is set only at the end of this block, so a call that failed can be repeated with
    // new arguments, while on an object already set up the block is skipped and its scene, light
    // and caster stay as they are.
    if (!TestFlags(Flags(), SHADF_SETUP)) {
        if (!scene) {
            ErrorReporter::ReportError(VX_FAIL, "Invalid scene parameter.");
            return VX_FAIL;
        }
        mScene = scene;
        mLight = light;
        if (caster) mMesh = caster;
        int32_t vertexCode = 0, pixelCode = 0, combined = 0;
        if (CurrentPipe) CurrentPipe->GetShaderLevelCodes(&vertexCode, &pixelCode, &combined);
        // The three listed codes choose the L1 shaders. Any other value, including the 0 left when
        // there is no pipe, chooses the L0 pair.
        const bool level1 = combined == 0x202 || combined == 0x404 || combined == 0x408;
        const bool textured = TestFlags(bits, SHADC_TEXTURED) != 0;
        const char* name =
            level1 ? (textured ? "L1SHADOWDRAWTEX" : "L1SHADOWDRAW") : (textured ? "L0SHADOWDRAWTEX" : "L0SHADOWDRAW");
        mShader = CurrentPipe ? CurrentPipe->FindShader(name, 0) : nullptr;
        float direction[3], position[3] = {};
        // Reads mScene and mLight through CurrentLight, so both must be stored before this call.
        ShadowDirection(direction);
        Instance* owner = CasterInstance(mMesh);
        if (owner) owner->GetPosition(&position[0], &position[1], &position[2]);
        if (owner && owner->GetParent()) {
            // Shares its parent's map: no projector of its own.
            if (mShared) mIndex = mShared->mIndex + mShared->mChildren.Num();
        } else {
            const bool moveable = owner && owner->IsMoveable();
            // Steps of 100 leave room for the children's numbers. The object is not yet in the
            // list, so with two static casters listed the next one gets 200.
            mIndex = 100 * (moveable ? scene->mDynamicShadows.Num() : scene->mStaticShadows.Num());
            const uint32_t projectorFlags = (TestFlags(bits, SHADC_DYNAMIC) ? uint32_t(PROJF_DYNAMIC) : 0u) |
                                            (TestFlags(bits, SHADC_CASTERMARK) ? uint32_t(PROJF_CASTERMARK) : 0u);
            if (MakeProjector(position, direction, mMesh ? mMesh->mRadius : 1.0f, width, height, projectorFlags) !=
                VX_OK) {
                ErrorReporter::ReportError(VX_FAIL, "Error creating projector for shadow caster %d.", mIndex);
                return VX_FAIL;
            }
        }
        // Starts with both kinds of work due: SHADF_MOVED makes RenderReceivers build the strips,
        // and the cleared SHADF_DEVICEREADY makes Update draw the map.
        SetFlags(SHADF_SETUP | SHADF_MOVED);
        ClearFlags(SHADF_DEVICEREADY);
        if (mMesh) {
            mMesh->SetShadowObject(this);
            // Lets Update keep a finished map instead of drawing it every time. It is decided
            // once, here, from whether the owner is moveable at set-up.
            if (owner && !owner->IsMoveable()) SetFlags(SHADF_STATICCASTER);
        }
        if (TestFlags(bits, SHADC_TEXTURED)) SetFlags(SHADF_TEXTURED);
        if (TestFlags(bits, SHADC_DYNAMIC)) SetFlags(SHADF_DYNAMICRECEIVERS);
    }
    for (int32_t i = 0; i < mChildren.Num(); ++i)
        mChildren.GetAtOrNull(i)->CreateProjector(scene, light, caster, width, height, bits);
    return VX_OK;
}

int32_t ShadowObject::CreateTextureStage(const char* textureName) {
    // The new stage is loaded before the old one is touched, so a failed load leaves the present
    // texture and SHADF_OWNTEXTURE as they were.
    TextureStage* stage = new TextureStage;
    stage->SetName(textureName, TEXF_ALPHATEST);
    stage->SetFrameCount(1);
    if (stage->Load(nullptr, nullptr, 1.0f, true) != VX_OK) {
        stage->ReleaseTextures(false);
        delete stage;
        return VX_FAIL;
    }
    if (mStage) {
        mStage->ReleaseTextures(false);
        delete mStage;
    }
    mStage = stage;
    SetFlags(SHADF_OWNTEXTURE);
    return VX_OK;
}

void ShadowObject::Destroy() {
    // Takes the first child until none is left, since each pass removes one from the list.
    while (ShadowObject* child = mChildren.First()) {
        child->Destroy();
        // The mesh is cleared only if it still names this child; it may have been given another
        // shadow object since.
        if (child->mMesh && child->mMesh->GetShadowObject() == child) child->mMesh->SetShadowObject(nullptr);
        mChildren.Remove(child, true);
    }
    delete mProjector;  // gives back its view, target and timer
    // Pointers are nulled because Destroy runs a second time from the destructor, as it does for
    // each child destroyed and then deleted above.
    mProjector = nullptr;
    if (mStage) {
        mStage->ReleaseTextures(false);
        delete mStage;
        mStage = nullptr;
    }
    ClearFlags(SHADF_OWNTEXTURE);
}

void ShadowObject::ReleaseDeviceObjects() {
    if (mProjector) mProjector->ReleaseDeviceObjects();
    // The map's contents went with the device objects, so the next Update has to draw it again.
    ClearFlags(SHADF_DEVICEREADY);
}

void ShadowObject::SetPreparedTextureOnly(bool on) {
    // Under this flag Update only moves an unshared projector along with its caster and returns
    // before any map is drawn.
    if (on)
        SetFlags(SHADF_NOSHADOWPASS);
    else
        ClearFlags(SHADF_NOSHADOWPASS);
}

// ===================== 2. The tree of shared maps =====================

void ShadowObject::AttachChild(ShadowObject* child) {
    if (!child || child == this) return;
    if (mScene) {
        // Taken out of whichever scene list holds it, without deleting it: from here on the
        // parent's tree owns the child, and two owners would delete it twice.
        if (!mScene->mStaticShadows.Remove(child, false)) mScene->mDynamicShadows.Remove(child, false);
    }
    // One parent only: a child moving here leaves the one it had.
    if (child->mShared && child->mShared != this) child->mShared->mChildren.Remove(child, false);
    child->mShared = this;
    // Attaching the same child again changes nothing in the list. A new one loses
    // SHADF_DEVICEREADY because its silhouette is not yet in this parent's map.
    if (!mChildren.Find(child)) {
        mChildren.Add(child, true);
        child->SetFlags(SHADF_SHAREDPROJECTOR);
        child->ClearFlags(SHADF_DEVICEREADY);
    }
    // A child arriving with its own projector cast alone before; the parent's receivers are now
    // rebuilt at the next RenderReceivers.
    if (child->mProjector) SetFlags(SHADF_MOVED);
}

void ShadowObject::RedrawMap() {
    ShadowObject* owner = this;
    while (owner->mShared) owner = owner->mShared;
    // Starts at the topmost owner and walks the whole tree with an explicit stack. Every
    // silhouette must be marked, because drawing the owner's map clears the target and would lose
    // those of unmarked children.
    std::vector<ShadowObject*> pending = {owner};
    while (!pending.empty()) {
        ShadowObject* s = pending.back();
        pending.pop_back();
        s->ClearFlags(SHADF_DEVICEREADY);
        for (int32_t i = 0; i < s->mChildren.Num(); ++i) pending.push_back(s->mChildren.GetAtOrNull(i));
    }
}

void ShadowObject::DetachChild(ShadowObject* child, bool keep) {
    if (!child || !mChildren.Find(child)) return;
    // A static map would keep the silhouette of the child that left it.
    RedrawMap();
    mChildren.Remove(child, false);
    child->mShared = nullptr;
    child->ClearFlags(SHADF_SHAREDPROJECTOR);
    // Without keep the child belongs to nobody afterwards, and the caller must delete or attach
    // it.
    if (!keep) return;
    child->mScene = mScene;
    child->mLight = mLight;
    // A projector left from before the child was attached is used again if it was initialised;
    // otherwise one is made with this parent's direction.
    if (!child->mProjector || !TestFlags(child->mProjector->Flags(), PROJF_INITIALISED)) {
        float position[3] = {}, direction[3];
        ShadowDirection(direction);
        // The parent's position is only a start: under a directional light, or none, UpdateFrame
        // centres the projector on the child's own caster before its map is drawn.
        if (Instance* owner = CasterInstance(mMesh)) owner->GetPosition(&position[0], &position[1], &position[2]);
        const float radius = child->mMesh ? child->mMesh->mRadius : 1.0f;
        if (child->MakeProjector(position, direction, radius, mTargetWidth, mTargetHeight, 0) != VX_OK) {
            // Without a working projector it is listed nowhere: it would be
            // drawn through a projector that has no view.
            if (child->mMesh && child->mMesh->GetShadowObject() == child) child->mMesh->SetShadowObject(nullptr);
            // The child is gone after this and nothing is returned, so a caller that asked to keep
            // it must not use its pointer before checking that the mesh still names it.
            delete child;
            return;
        }
    }
    // Its map was its parent's: its own is still to be drawn.
    child->ClearFlags(SHADF_DEVICEREADY);
    child->SetFlags(SHADF_MOVED);
    const Instance* owner = CasterInstance(child->mMesh);
    tsList<ShadowObject>& list = owner && owner->IsMoveable() ? mScene->mDynamicShadows : mScene->mStaticShadows;
    list.Add(child, true);
}

void ShadowObject::DestroyChild(ShadowObject* child) {
    if (!child || !mChildren.Find(child)) return;
    // The caster mesh's pointer to the child is not touched here; the caller clears it, as
    // MakeCaster does.
    child->Destroy();
    mChildren.Remove(child, true);
}

void ShadowObject::SetFixedDirection(const float d[3]) {
    // Only stores the direction. ShadowDirection uses it while SHADF_FIXEDDIRECTION is set, which
    // Scene::SetShadowDirection does separately.
    std::memcpy(mFixedDirection, d, sizeof mFixedDirection);
}

void ShadowObject::GetFixedDirection(float out[3]) const {
    if (out) std::memcpy(out, mFixedDirection, sizeof mFixedDirection);
}

// ===================== 3. Placement =====================

void ShadowObject::GetCasterCentre(float* x, float* y, float* z) const {
    // Without a caster nothing is written, so callers give the outputs a value first, as
    // UpdateFrame does with its zeroed centre.
    if (mMesh) mMesh->QueryWorldCentre(x, y, z);
}

void ShadowObject::GetViewPosition(float* x, float* y, float* z) const {
    if (mProjector && mProjector->GetView()) mProjector->GetView()->GetPosition(x, y, z);
}

Light* ShadowObject::CurrentLight() const {
    if (mLight) return mLight;
    return mScene ? mScene->GetDirectionalLight(0) : nullptr;
}

void ShadowObject::ShadowDirection(float out[3]) const {
    if (TestFlags(Flags(), SHADF_FIXEDDIRECTION)) {
        std::memcpy(out, mFixedDirection, sizeof mFixedDirection);
        return;
    }
    out[0] = 0, out[1] = -1, out[2] = 0;
    if (const Light* light = CurrentLight()) light->GetWorldDirection(&out[0], &out[1], &out[2]);
}

void ShadowObject::UpdateFrame() {
    const Light* light = CurrentLight();
    // Only a directional light, or none, lets the projector follow the caster. Under another kind
    // of light it stays where MakeProjector placed it.
    if (mProjector && (!light || light->GetType() == LIGHT_DIRECTIONAL)) {
        float direction[3], centre[3] = {};
        ShadowDirection(direction);
        GetCasterCentre(&centre[0], &centre[1], &centre[2]);
        mProjector->SetDirection(direction, 0.0f);
        mProjector->SetPosition(centre);
        mProjector->SetRadius(mMesh ? mMesh->mRadius : 1.0f);
        // Comes last because the view and projection matrices depend on the direction, position
        // and radius just set.
        if (View* view = mProjector->GetView()) view->UpdateMatrices(VIEWU_VIEW | VIEWU_PROJECTION);
    }
    // Set even when the projector was not moved, so every call costs a rebuild of the receivers.
    SetFlags(SHADF_MOVED);
}

// ===================== 4. Per view: the map and the receivers =====================

int32_t ShadowObject::Update(View* view) {
    // The early exits come first and also skip the children; past them one branch decides about
    // this object's map, and the children follow at the end.
    ++ShadowStats.updateAttempts;
    const Instance* owner = CasterInstance(mMesh);
    if (owner && view && !owner->IsInVisGroups(view)) {
        SetFlags(SHADF_NOTINGROUPS);
        // RenderReceivers then takes its short path, where SHADF_NOTINGROUPS turns the shadow down
        // unless dynamic receivers gave a result.
        ClearFlags(SHADF_MOVED);
        return -2;
    }
    ClearFlags(SHADF_NOTINGROUPS);
    if (!TestFlags(Flags(), SHADF_ACTIVE) || (mMesh && TestFlags(mMesh->Flags(), MESHF_CULLED))) return -2;
    // A shadow whose projector never came up is skipped, not drawn through.
    if (!ProjectorReady()) return -2;
    const bool sharing = TestFlags(Flags(), SHADF_SHAREDPROJECTOR) != 0;
    // A sharing child goes on even with this flag, because the map it draws into is its parent's.
    if (TestFlags(Flags(), SHADF_NOSHADOWPASS) && !sharing) {
        UpdateFrame();
        return 0;
    }
    const Light* light = CurrentLight();
    // Casters not marked static are drawn anew at every update; a static one only when its light
    // reports a changed direction or something else cleared the flag.
    if (!TestFlags(Flags(), SHADF_STATICCASTER) || (light && TestFlags(light->Flags(), LIGHTF_DIRECTIONCHANGED)))
        ClearFlags(SHADF_DEVICEREADY);
    int32_t result = 0;
    // Spreads static maps over several frames. With a limit of 2 and two maps already drawn this
    // frame, a third static caster waits with SHADF_DEVICEREADY still clear and is tried again
    // later. Moveable casters never wait, but the maps they draw count toward the same limit.
    const bool waiting = TestFlags(Flags(), SHADF_STATICCASTER) && !sharing && mScene &&
                         int32_t(mScene->mShadowUpdatesThisFrame) >= mScene->GetMaxShadowUpdates();
    if (TestFlags(Flags(), SHADF_DEVICEREADY) || CasterHidden(mMesh)) {
        result = -2;
    } else if (waiting) {
        result = 0;
    } else if (sharing) {
        Projector* shared = mShared->mProjector;
        // The child adds its silhouette to the parent's target without clearing it. If the target
        // is missing or out of view nothing is drawn and the child stays due.
        if (shared && TestFlags(shared->Flags(), PROJF_TARGET) && !TestFlags(shared->Flags(), PROJF_OUTOFVIEW) &&
            mShader && CurrentPipe) {
            CurrentPipe->DrawShadowCaster(shared, mMesh, mShader, TestFlags(Flags(), SHADF_TEXTURED) ? 1 : 0);
            SetFlags(SHADF_DEVICEREADY);
        }
    } else if (mScene && mScene->GetMaxShadowUpdates() > 0) {
        UpdateFrame();
        if (mProjector->GetProjectionFrame(view)) {
            mProjector->ClearFlags(PROJF_OUTOFVIEW);
            // Without its draw shader nothing is drawn into the map.
            if (mShader && CurrentPipe && mProjector->CreateTarget(true) == VX_OK) {
                mProjector->GetView()->UpdateMatrices(VIEWU_VIEWPORT | VIEWU_TARGET);
                CurrentPipe->ClearTarget(mProjector);
                CurrentPipe->DrawShadowCaster(mProjector, mMesh, mShader, TestFlags(Flags(), SHADF_TEXTURED) ? 1 : 0);
                SetFlags(SHADF_DEVICEREADY);
                ++mScene->mShadowUpdatesThisFrame;
                ++ShadowStats.mapsRendered;
                // The cleared map needs every sharing child drawn again.
                for (int32_t i = 0; i < mChildren.Num(); ++i) mChildren.GetAtOrNull(i)->ClearFlags(SHADF_DEVICEREADY);
                if (mChildren.Num() > 0) result = -2;
            }
        } else {
            // Tells the sharing children, which test this flag on the shared projector, not to
            // draw either.
            mProjector->SetFlags(PROJF_OUTOFVIEW);
        }
    }
    // Must follow this object's own drawing: the children add to the map just cleared, and the
    // flags reset above make them do so in this same pass.
    for (int32_t i = 0; i < mChildren.Num(); ++i) mChildren.GetAtOrNull(i)->Update(view);
    return result;
}

int32_t ShadowObject::RenderReceivers(tsList<Instance>* staticReceivers, int32_t, tsList<Instance>* dynamicReceivers,
                                      int32_t force) {
    // The parent's call projects the shared map, silhouettes of the children included, so a child
    // has nothing of its own to project.
    if (TestFlags(Flags(), SHADF_SHAREDPROJECTOR)) return 0;
    if (!TestFlags(Flags(), SHADF_ACTIVE) || CasterHidden(mMesh) ||
        (mMesh && TestFlags(mMesh->Flags(), MESHF_CULLED)) || !ProjectorReady())
        return 0x200000;
    Projector* p = mProjector;
    // The value that stands for no result in the tests below. The shadow is turned down with
    // 0x200000 only if neither the dynamic nor the static receivers gave anything.
    int32_t dynamicResult = 0x100000;
    if (TestFlags(Flags(), SHADF_DYNAMICRECEIVERS) && dynamicReceivers) {
        // Moving receivers are taken as whole strips, as a texture projector
        // takes them.
        p->SetFlags(PROJF_RECREATE | PROJF_TEXTURE);
        p->RefreshElapsed();
        dynamicResult = p->UpdateTextureReceivers(nullptr, nullptr, dynamicReceivers, false);
        // Cleared again at once, so that the static update below does not run in texture mode.
        p->ClearFlags(PROJF_TEXTURE);
        p->RestartTimerIfDue();
    }
    if (!TestFlags(Flags(), SHADF_MOVED)) {
        // Nothing moved, so the strips of an earlier call are used again. With 12 strips and the
        // caster in the view's groups this returns 0; with no strips and no dynamic result it
        // returns 0x200000.
        if ((p->GetNumProjectedStrips() == 0 || TestFlags(Flags(), SHADF_NOTINGROUPS)) && dynamicResult == 0x100000)
            return 0x200000;
        ++ShadowStats.shadowsDrawn;
        return 0;
    }
    p->SetFlags(PROJF_RECREATE);
    const int32_t staticResult = p->Update(staticReceivers, nullptr, nullptr, force != 0);
    if (!dynamicReceivers) p->RestartTimerIfDue();
    // If the projector still carries PROJF_RECREATE, the rebuild was not completed, and
    // SHADF_MOVED stays set so that the next call tries again.
    if (!TestFlags(p->Flags(), PROJF_RECREATE)) ClearFlags(SHADF_MOVED);
    if (staticResult == 0x100000 && dynamicResult == 0x100000) return 0x200000;
    ++ShadowStats.shadowsDrawn;
    return 0;
}

// ===================== 5. Scene operations =====================

namespace {

// The shadow object a child caster shares its map with: that of the first
// casting mesh of the nearest casting instance from `from` upward, or null.
ShadowObject* AncestorShadow(const Instance* from) {
    // The search includes the starting instance itself. If it has no casting mesh but its parent's
    // second mesh casts, that mesh's shadow object is returned.
    for (const Instance* up = from; up; up = up->GetParent())
        for (int32_t i = 0; i < up->NumMeshes(); ++i)
            if (ShadowObject* shadow = up->GetMesh(i)->GetShadowObject()) return shadow;
    return nullptr;
}

// What Scene::CreateShadowObject and Instance::SetShadowCaster share: the
// caster's shadow object made anew, listed in the scene when the owner
// stands under no parent instance, else shared with the parent's caster.
int32_t MakeCaster(Scene* scene, Mesh* caster, Instance* owner, const Instance* parentInstance, int32_t width,
                   int32_t height, uint32_t bits) {
    // A child's silhouette goes into the map of its casting ancestor; under
    // no casting ancestor it would be owned by nothing, and casts nothing.
    ShadowObject* parent = parentInstance ? AncestorShadow(parentInstance) : nullptr;
    // Leaves before the previous object is looked at, so an existing shadow stays. VX_OK therefore
    // does not prove that the caster has a shadow object.
    if (parentInstance && !parent) return VX_OK;
    if (ShadowObject* previous = caster->GetShadowObject()) {
        // Listed or not, the old object goes.
        if (!scene->mStaticShadows.Remove(previous, true) && !scene->mDynamicShadows.Remove(previous, true)) {
            if (previous->GetParent())
                previous->GetParent()->DestroyChild(previous);
            else
                delete previous;
        }
        caster->SetShadowObject(nullptr);
    }
    ShadowObject* shadow = new ShadowObject;
    caster->SetShadowObject(shadow);
    // Attached before CreateProjector, which reads the parent through mShared to number the child.
    if (parent) parent->AttachChild(shadow);
    if (shadow->CreateProjector(scene, nullptr, caster, width, height, bits) != VX_OK) {
        // The mesh is cleared before the object is deleted, so it never names a deleted shadow.
        caster->SetShadowObject(nullptr);
        if (parent)
            parent->DestroyChild(shadow);
        else
            delete shadow;
        return VX_FAIL;
    }
    // Listed only once set-up has succeeded, so the scene's loops never meet an object without its
    // projector. From here the scene's list owns it.
    if (!parent) (owner->IsMoveable() ? scene->mDynamicShadows : scene->mStaticShadows).Add(shadow, true);
    return VX_OK;
}

}  // namespace

int32_t Scene::CreateShadowObject(Mesh* caster, Instance* owner, int32_t width, int32_t height, uint32_t bits) {
    if (!caster || !owner) return VX_FAIL;
    return MakeCaster(this, caster, owner, owner->GetParent(), width, height, bits);
}

int32_t Instance::SetShadowCaster(Mesh* mesh, Instance* parent, int32_t width, int32_t height, uint32_t bits) {
    // Only an own mesh casts for this instance.
    if (!mScene || !mesh || !mMeshes.Find(mesh)) return VX_FAIL;
    // An explicit parent takes precedence over the instance's own; it is where the search for a
    // casting ancestor begins.
    return MakeCaster(mScene, mesh, this, parent ? parent : mParent, width, height, bits);
}

void Instance::EnableShadows(bool on, bool recursive) {
    if (recursive)
        for (int32_t i = 0; i < mChildren.Num(); ++i) mChildren.GetAtOrNull(i)->EnableShadows(on, true);
    // Meshes without a shadow object are passed over; none is created here. Switching off a
    // parent's shadow also halts the children that share it, because Update returns before
    // reaching them.
    for (int32_t i = 0; i < mMeshes.Num(); ++i) {
        ShadowObject* shadow = mMeshes.GetAtOrNull(i)->GetShadowObject();
        if (!shadow) continue;
        if (on)
            shadow->Activate();
        else
            shadow->Deactivate();
    }
}

namespace {
void AddShadowReceiver(tsList<Instance>& list, Instance* instance, Mesh* mesh, uint32_t flag) {
    if (!instance || !mesh) return;
    // The mesh is marked before the tests on the instance, so a further mesh of an instance
    // already listed, or a mesh of a child instance, is marked too.
    if (!TestFlags(mesh->Flags(), 0x800000)) mesh->SetFlags(MESHF_PROJECTED);
    // Only instances without a parent are listed, and each one once.
    if (instance->GetParent() || list.Find(instance)) return;
    list.Add(instance, false);
    instance->SetFlags(flag);
}
}  // namespace

void Scene::AddStaticShadowReceiver(Instance* instance, Mesh* mesh) {
    AddShadowReceiver(mStaticShadowReceivers, instance, mesh, INSTF_STATICSHADOWRECEIVER);
}

void Scene::AddDynamicShadowReceiver(Instance* instance, Mesh* mesh) {
    // With neither scene flag set the call does nothing at all, and the mesh is not marked either.
    if (!TestFlags(Flags(), SCENEF_STATICONDYNAMIC | SCENEF_DYNAMICONDYNAMIC)) return;
    AddShadowReceiver(mDynamicShadowReceivers, instance, mesh, INSTF_DYNAMICSHADOWRECEIVER);
}

void Scene::SetShadowDirection(const float d[3]) {
    std::memcpy(mShadowDirection, d, sizeof mShadowDirection);
    // An exact zero vector is the signal to go back to the light's direction; it is never used as
    // a direction itself.
    const bool none = d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f;
    for (tsList<ShadowObject>* list : {&mStaticShadows, &mDynamicShadows})
        for (int32_t i = 0; i < list->Num(); ++i) {
            ShadowObject* shadow = list->GetAtOrNull(i);
            if (none) {
                shadow->ClearFlags(SHADF_FIXEDDIRECTION);
            } else {
                shadow->SetFixedDirection(d);
                shadow->SetFlags(SHADF_FIXEDDIRECTION);
            }
        }
}

void Scene::EnableShadows(bool preparedOnly) {
    for (tsList<ShadowObject>* list : {&mStaticShadows, &mDynamicShadows})
        for (int32_t i = 0; i < list->Num(); ++i) {
            ShadowObject* shadow = list->GetAtOrNull(i);
            // A shadow without a prepared texture has nothing to fall back on, so it keeps its
            // projected map in either mode.
            if (!TestFlags(shadow->Flags(), SHADF_OWNTEXTURE)) continue;
            shadow->SetPreparedTextureOnly(preparedOnly);
            Projector* p = shadow->GetProjector();
            if (!p) continue;
            if (preparedOnly) {
                // Gives the map's target back while it is not needed; Update returns before
                // CreateTarget in this mode, so it is not made again meanwhile.
                p->ReleaseTarget(true);
            } else {
                p->CreateTarget(true);
                // Back from prepared-only: the map is drawn again.
                shadow->ClearFlags(SHADF_DEVICEREADY);
            }
        }
}

ShadowObject* Scene::GetStaticShadow(int32_t i) const {
    // The argument is a position in the list, not the number from GetIndex, and shadows that share
    // a parent's map are not found here.
    return mStaticShadows.GetAtOrNull(i);
}

ShadowObject* Scene::GetMoveableShadow(int32_t i) const {
    return mDynamicShadows.GetAtOrNull(i);
}
