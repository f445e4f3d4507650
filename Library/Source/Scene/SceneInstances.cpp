// The scene's instance operations: creating, listing, finding and deleting
// top-level instances.
#include <cstring>

#include "Instance.h"
#include "Scene.h"

int32_t Scene::CreateInstance(Instance** out, const char* name, uint32_t flags) {
    Instance* instance = new Instance;
    instance->mScene = this;
    instance->Init(name, flags);
    AddInstance(instance);
    if (out) *out = instance;
    return VX_OK;
}

int32_t Scene::CreateInstanceFromFile(Instance** out, const char* name, const char* fileName, MaterialLib* library,
                                      uint32_t flags) {
    Instance* instance = new Instance;
    instance->mScene = this;
    if (instance->LoadMeshFile(name, fileName, library, flags) != VX_OK) {
        instance->Destroy();
        delete instance;
        return VX_FAIL;
    }
    AddInstance(instance);
    if (out) *out = instance;
    return VX_OK;
}

void Scene::DeleteInstance(Instance* instance) {
    if (!instance) return;
    // A child (or an instance never listed) is not deleted by Destroy; its
    // owner still holds it.
    instance->Destroy();
}

void Scene::AddInstance(Instance* instance) {
    if (!instance) return;
    instance->mScene = this;
    if (instance->IsMoveable()) {
        mDynamicInstances.Add(instance, true);
        instance->SetFlags(INSTF_INDYNAMICLIST);
    } else {
        mStaticInstances.Add(instance, true);
        instance->SetFlags(INSTF_INSTATICLIST);
    }
}

void Scene::RemoveInstance(Instance* instance) {
    if (!instance) return;
    // The list is the one the instance was added to (its membership flag),
    // not the one its moveable flag names now: that may have changed since.
    tsList<Instance>* list = nullptr;
    if (TestFlags(instance->Flags(), INSTF_INDYNAMICLIST) && mDynamicInstances.Find(instance))
        list = &mDynamicInstances;
    else if (TestFlags(instance->Flags(), INSTF_INSTATICLIST) && mStaticInstances.Find(instance))
        list = &mStaticInstances;
    if (!list) return;
    instance->ClearFlags(INSTF_INDYNAMICLIST | INSTF_INSTATICLIST);
    list->Remove(instance, true);
}

namespace {

Instance* FindInList(const char* name, tsList<Instance>& list) {
    for (int32_t i = 0; i < list.Num(); ++i) {
        Instance* instance = list.GetAtOrNull(i);
        if (instance->mChildren.Num() > 0)
            if (Instance* hit = FindInList(name, instance->mChildren)) return hit;
        if (std::strcmp(instance->GetName(), name) == 0) return instance;
    }
    return nullptr;
}

}  // namespace

Instance* Scene::FindInstance(const char* name, Instance* parent) {
    if (!name) return nullptr;
    // Children before their parents, dynamic instances before static ones.
    if (parent) return FindInList(name, parent->mChildren);
    if (Instance* hit = FindInList(name, mDynamicInstances)) return hit;
    return FindInList(name, mStaticInstances);
}

Instance* Scene::GetInstance(int32_t index) const {
    if (index < 0) return nullptr;
    if (index < mDynamicInstances.Num()) return mDynamicInstances.GetAtOrNull(index);
    return mStaticInstances.GetAtOrNull(index - mDynamicInstances.Num());
}
