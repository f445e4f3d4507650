// The scene's projectors: the two owning lists (unblended, and blended: the
// one the projector pass draws), creation and destruction, look-ups, the
// omni-receiver lists, and what a view draws this frame.
//
// The pass reaches receivers through four lists: texture projectors the
// static and moveable omni receivers (instances owning a mesh with mesh flag
// 0x4000000), shadow projectors the static and dynamic shadow receivers.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "ErrorReporter.h"
#include "GraphicsMath.h"
#include "Instance.h"
#include "Mesh.h"
#include "Projector.h"
#include "Scene.h"
#include "ShadowObject.h"
#include "View.h"

namespace {

// The flag picks the list both when a projector is added and when it is destroyed, so
// PROJF_BLENDED must not change in between: DestroyProjector would search the other list, find
// nothing and leave the projector where it is.
tsList<Projector>& ListOf(Scene& scene, uint32_t flags) {
    return TestFlags(flags, PROJF_BLENDED) ? scene.mBlendedProjectors : scene.mProjectors;
}

// Compares without regard to case. The loop stops at the end of the shorter name, and the last
// test then demands that both have ended: "Sun" equals "SUN", but "Sun" against "Sunny" compares
// the terminator with 'n' and fails. The casts keep negative char values away from toupper, which
// is undefined for them.
bool SameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

}  // namespace

// The shared end of both create calls. It takes over the projector whatever the status, either
// deleting it or giving it to one of the owning lists; *out is written only on success.
int32_t Scene::AdoptProjector(Projector* projector, const char* name, int32_t status, Projector** out) {
    if (status != VX_OK) {
        // Nothing of a failed projector stays behind: not its view, not its
        // timer, not the projector.
        delete projector;
        ErrorReporter::ReportError(VX_FAIL, "Error creating projector %s", name ? name : "");
        return VX_FAIL;
    }
    projector->SetName(name);
    // The list follows the flags the projector holds after its initialisation, not the ones the
    // caller asked for.
    ListOf(*this, projector->Flags()).Add(projector, true);
    // Both counts are read back from the lists, here and in DestroyProjector, so they must be
    // refreshed wherever either list changes.
    mNumProjectors = mProjectors.Num();
    mNumBlendedProjectors = mBlendedProjectors.Num();
    if (out) *out = projector;
    return VX_OK;
}

int32_t Scene::CreateTextureProjector(const char* name, const float position[3], const float direction[3], float radius,
                                      float offset, const char* textureName, int32_t frames, Projector** out,
                                      uint32_t flags) {
    Projector* projector = new Projector;
    // Initialised before it is listed, so a projector that fails is never seen by a walk over the
    // scene's lists.
    const int32_t status =
        projector->InitTextureProjector(this, position, direction, radius, offset, textureName, frames, flags);
    return AdoptProjector(projector, name, status, out);
}

int32_t Scene::CreateShadowProjector(const char* name, const float position[3], const float direction[3], float radius,
                                     float offset, int32_t width, int32_t height, Projector** out, uint32_t flags) {
    Projector* projector = new Projector;
    const int32_t status =
        projector->InitShadowProjector(this, position, direction, radius, offset, width, height, flags);
    return AdoptProjector(projector, name, status, out);
}

int32_t Scene::DestroyProjector(Projector* projector) {
    if (!projector) return VX_OK;
    // The flags are read before the list is searched, so even a projector of another scene must
    // still be a live object here.
    tsList<Projector>& list = ListOf(*this, projector->Flags());
    if (!list.Find(projector)) return VX_OK;  // not one of this scene's
    list.Remove(projector, true);
    mNumProjectors = mProjectors.Num();
    mNumBlendedProjectors = mBlendedProjectors.Num();
    return VX_OK;
}

void Scene::DestroyProjectorByName(const char* name) {
    if (!name) return;
    for (int32_t i = 0; i < mBlendedProjectors.Num(); ++i) {
        Projector* projector = mBlendedProjectors.GetAtOrNull(i);
        // Only blended projectors attached to no instance can be destroyed by name. The first
        // match ends the walk, which also avoids going on through a list that has just lost an
        // entry.
        if (!projector->GetInstance() && SameName(projector->GetName(), name)) {
            DestroyProjector(projector);
            return;
        }
    }
}

Projector* Scene::GetProjector(int32_t i, bool blended) const {
    return (blended ? mBlendedProjectors : mProjectors).GetAtOrNull(i);
}

Projector* Scene::FindProjector(const char* name, const Instance* instance, bool blended) const {
    if (!name) return nullptr;
    const tsList<Projector>& list = blended ? mBlendedProjectors : mProjectors;
    for (int32_t i = 0; i < list.Num(); ++i) {
        Projector* projector = list.GetAtOrNull(i);
        // A null instance matches only unattached projectors; it does not mean any instance, as a
        // null parent does in FindLight.
        if (projector->GetInstance() == instance && SameName(projector->GetName(), name)) return projector;
    }
    return nullptr;
}

void Scene::ForgetProjectorReceivers() {
    // The listed shadows' projectors too: each shadow rebuilds its receivers.
    for (tsList<ShadowObject>* list : {&mStaticShadows, &mDynamicShadows})
        for (int32_t i = 0; i < list->Num(); ++i) {
            ShadowObject* shadow = list->GetAtOrNull(i);
            if (Projector* projector = shadow->GetProjector()) {
                projector->ForgetReceivers();
                shadow->SetFlags(SHADF_MOVED);
            }
        }
    for (tsList<Projector>* list : {&mProjectors, &mBlendedProjectors})
        for (int32_t i = 0; i < list->Num(); ++i) list->GetAtOrNull(i)->ForgetReceivers();
}

// Hands out pointers to the scene's own lists, not copies. Each side needs both the scene's flag
// and the projector's: with SCENEF_PROJECTSTATIC clear, *staticList stays null even for a
// projector with PROJF_STATIC, so callers must expect null.
void Scene::GetProjectorReceivers(const Projector* projector, tsList<Instance>** staticList,
                                  tsList<Instance>** dynamicList) {
    const bool texture = projector->GetFilterType() == PROJ_FILTER_TEXTURE;
    const bool shadow = projector->GetFilterType() == PROJ_FILTER_SHADOW;
    *staticList = nullptr;
    *dynamicList = nullptr;
    if (TestFlags(Flags(), SCENEF_PROJECTSTATIC) && TestFlags(projector->Flags(), PROJF_STATIC))
        *staticList = texture ? &mStaticTextureReceivers : shadow ? &mStaticShadowReceivers : nullptr;
    if (TestFlags(Flags(), SCENEF_PROJECTDYNAMIC) && TestFlags(projector->Flags(), PROJF_DYNAMIC))
        *dynamicList = texture ? &mDynamicTextureReceivers : &mDynamicShadowReceivers;
}

int32_t Scene::SelectProjectors(View* view, std::vector<Projector*>* out) {
    out->clear();
    if (!view) return 0;
    // Each entry pairs a sort key with its projector. The key is 0 for the preferred group and
    // otherwise the squared distance from the eye, so 3 units away gives 9.
    std::vector<std::pair<float, Projector*>> chosen;
    for (int32_t i = 0; i < mBlendedProjectors.Num(); ++i) {
        Projector* projector = mBlendedProjectors.GetAtOrNull(i);
        if (!projector->GetProjectionFrame(view)) continue;
        // The preferred instance's projectors come first; with none set,
        // those attached to no instance do.
        const float key = projector->GetInstance() == mPreferredProjectorInstance
                              ? 0.0f
                              : GraphicsMath::DistanceSquared(view->GetEyePosition(), projector->GetPosition());
        chosen.push_back({key, projector});
    }
    // Clamped before the cast, because a negative limit turned into size_t would become huge and
    // let everything through; as it stands it selects nothing.
    const size_t limit = size_t(std::max(0, mProjectorLimit));
    // With a limit of 2, the keys 9, 0, 4 are sorted to 0, 4, 9 and the last is dropped; with a
    // limit of 3 they stay in list order. Equal keys keep their list order too, which settles ties
    // within the preferred group.
    if (chosen.size() > limit) {
        std::stable_sort(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        chosen.resize(limit);
    }
    for (const auto& pair : chosen) out->push_back(pair.second);
    return int32_t(out->size());
}
