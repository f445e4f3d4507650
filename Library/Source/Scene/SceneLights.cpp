// The scene's light operations: creating, deleting and finding lights, and
// the choice of omni lights for each mesh every frame.
#include <algorithm>
#include <cstring>
#include <vector>

#include "FileNames.h"
#include "Instance.h"
#include "Light.h"
#include "Scene.h"

namespace {
constexpr char kDefaultLightName[] = "DefaultDirLight";
// Added to a squared distance, so it stands for 1000 units: a moveable light 10 away gets the key
// 100 + 1000000 = 1000100 and ranks behind a fixed light 900 away (810000), but ahead of one 1001
// away (1002001).
constexpr float kMoveableLightPenalty = 1000000.0f;
}  // namespace

int32_t Scene::CreateLight(Light** out, const char* name, uint32_t type, uint32_t flags) {
    // The type is checked before anything is allocated, so an invalid one leaves the lists and
    // *out as they were.
    const int32_t group = Light::GroupOf(type);
    if (group < 0) {
        ReportError(VX_FAIL, "Invalid light type %u for light %s", unsigned(type), name ? name : "");
        return VX_FAIL;
    }
    Light* light = new Light;
    light->SetName(name, type);
    light->mScene = this;
    if (group == LIGHTGROUP_DIRECTIONAL) {
        // The first directional light of the scene takes the default's place.
        Light* first = mLights[group].GetAtOrNull(0);
        if (first && std::strcmp(first->GetName(), kDefaultLightName) == 0) DeleteLight(first);
    }
    mLights[group].Add(light, true);
    if (flags & LIGHTF_ACTIVE) light->SetActive(true);
    if (flags & LIGHTF_CASTSHADOW) light->SetCastShadow(true);
    if (out) *out = light;
    return VX_OK;
}

void Scene::DeleteLight(Light* light) {
    if (!light) return;
    const int32_t group = Light::GroupOf(light->GetType());
    // Only a light one of this scene's groups holds is deleted.
    if (group < 0 || !mLights[group].Find(light)) return;
    // Both calls need a live light, so they come before Remove, which deletes it; a pointer kept
    // from CreateLight is dead afterwards.
    light->SetActive(false);
    ForgetGroupMember(nullptr, light, nullptr);
    mLights[group].Remove(light, true);
}

Light* Scene::FindLight(const char* name, Instance* parent) {
    if (!name) return nullptr;
    char wanted[256];
    // Only the wanted name is folded; stored names are compared as they are, so a match relies on
    // their being upper case already.
    CopyUpper(wanted, name, sizeof wanted);
    static constexpr int32_t kOrder[] = {LIGHTGROUP_DIRECTIONAL, LIGHTGROUP_OMNI, LIGHTGROUP_SPOT, LIGHTGROUP_VOLUME};
    for (int32_t group : kOrder) {
        tsList<Light>& list = mLights[group];
        for (int32_t i = 0; i < list.Num(); ++i) {
            Light* light = list.GetAtOrNull(i);
            if (std::strcmp(light->GetName(), wanted) != 0) continue;
            // A null parent accepts a light whatever it is attached to.
            if (parent && light->GetParentInstance() != parent) continue;
            return light;
        }
    }
    return nullptr;
}

void Scene::CollectLights(Instance* instance, const float centre[3], float radius, tsList<Light>* lights) {
    if (!instance) return;
    // Cleared first, so that a call without a list or a centre leaves the instance with no lights
    // instead of the previous choice.
    instance->mNumLights = 0;
    if (!lights || !centre) return;
    struct Candidate {
        float key;
        Light* light;
    };
    // Every candidate is kept (no fixed table to overrun), so the nearest are
    // chosen however many lights reach the mesh.
    std::vector<Candidate> candidates;
    for (int32_t i = 0; i < lights->Num(); ++i) {
        Light* light = lights->GetAtOrNull(i);
        if (!light || !light->IsActive()) continue;
        // The mesh's sphere and the light's must meet: radius 5 and range 20 give a reach of 25,
        // so a light 25 away (625) is kept and one 26 away (676) is dropped.
        const float reach = radius + light->GetRange();
        const float* p = light->GetWorldPositionVector();
        const float dx = p[0] - centre[0], dy = p[1] - centre[1], dz = p[2] - centre[2];
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 > reach * reach) continue;
        candidates.push_back({TestFlags(light->Flags(), LIGHTF_MOVEABLE) ? d2 + kMoveableLightPenalty : d2, light});
    }
    const int32_t limit = std::min<int32_t>(std::max(mMaxOmniPerMesh, 0), Instance::kMaxLights);
    // Sorting happens only when some must be dropped. Otherwise the lights stay in list order, so
    // the first one stored need not be the nearest.
    if (int32_t(candidates.size()) > limit)
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
    const int32_t count = std::min<int32_t>(int32_t(candidates.size()), limit);
    for (int32_t i = 0; i < count; ++i) instance->mLights[i] = candidates[size_t(i)].light;
    instance->mNumLights = count;
}

Light* Scene::GetDirectionalLight(int32_t index) const {
    return mLights[LIGHTGROUP_DIRECTIONAL].GetAtOrNull(index);
}

Light* Scene::GetOmniLight(int32_t index) const {
    return mLights[LIGHTGROUP_OMNI].GetAtOrNull(index);
}
