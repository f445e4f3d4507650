// Actor and response registrations, the scene's bindings and the dispatch of
// collision hits. See Actor.h.
#include "Actor.h"

#include <cstring>

#include "Collision.h"
#include "EngineObject.h"
#include "ErrorReporter.h"
#include "Instance.h"
#include "Scene.h"
#include "SceneState.h"

namespace {

// Whether name, cut as a record of that size would hold it, equals stored.
bool SameName(const char* stored, size_t size, const char* name) {
    // A name that fits the field must match in full. A longer one matches only a stored name that
    // fills the field: for a 20-byte response field, a 25-character name matches the stored record
    // when its first 19 characters are the same. A null name matches nothing.
    return name && std::strlen(name) <= size - 1 ? std::strcmp(stored, name) == 0
                                                  : name && std::strncmp(stored, name, size - 1) == 0 &&
                                                        std::strlen(stored) == size - 1;
}

// Linear search that returns the first match. It serves both lists because the field size is taken
// from the record type, so the same long name is cut at 31 characters for an actor and at 19 for a
// response.
template <class T>
T* FindRecord(tsList<T>& list, const char* name) {
    for (int32_t i = 0; i < list.Num(); ++i) {
        T* record = list.GetAtOrNull(i);
        if (SameName(record->mName, sizeof record->mName, name)) return record;
    }
    return nullptr;
}

template <class T>
int32_t Register(tsList<T>& list, const char* name, ActorCallback callback, uintptr_t userData, const char* message) {
    // The check compares names as they will be stored, so two long actor names that differ only
    // after character 31 count as duplicates. It runs before the allocation, so a refused
    // registration leaves the list as it was.
    if (FindRecord(list, name)) {
        ErrorReporter::ReportError(VX_FAIL, message, name ? name : "");
        return VX_FAIL;
    }
    T* record = new T;
    EngineObject::CopyString(record->mName, name, int32_t(sizeof record->mName) - 1);
    record->mCallback = callback;
    record->mUserData = userData;
    list.Add(record, true);
    return VX_OK;
}

}  // namespace

int32_t RegisterActor(const char* name, ActorCallback callback, uintptr_t userData) {
    return Register(ActorList, name, callback, userData, "Actor %s already exsits");
}

int32_t RegisterResponse(const char* name, ActorCallback callback, uintptr_t userData) {
    return Register(ResponseList, name, callback, userData, "Response %s already exsits");
}

Actor* FindActor(const char* name) {
    return FindRecord(ActorList, name);
}

Response* FindResponse(const char* name) {
    return FindRecord(ResponseList, name);
}

void DispatchCollision(CollisionHit* hit) {
    if (!hit || !hit->tester) return;
    Actor* actor = hit->tester->GetActor();
    // A registration that a scene's clearing ended is not run.
    if (!actor || !ActorList.Find(actor)) return;
    // Responses come from the pierced instance, filtered by the tester's actor. Without another
    // instance this part is skipped and only the actor's own callback below can run.
    if (Instance* other = hit->other)
        for (int32_t i = 0; i < other->mBindings.Num(); ++i) {
            const ActorBinding* binding = other->mBindings.GetAtOrNull(i);
            Response* response = binding->mResponse;
            // The order of these tests matters: a binding may still point at a deleted response,
            // so the pointer is looked up in the list before mCallback is read through it.
            if (binding->mActor != actor || !ResponseList.Find(response) || !response->mCallback) continue;
            hit->userData = response->mUserData;
            response->mCallback(hit);
        }
    // The actor's callback runs last and whether or not a response matched. The user data is set
    // again here because the loop above may have left a response's value in the shared hit.
    if (actor->mCallback) {
        hit->userData = actor->mUserData;
        actor->mCallback(hit);
    }
}

void Instance::DispatchHit(CollisionHit* hit) {
    DispatchCollision(hit);
}

// ===================== Scene bindings =====================

int32_t Scene::SetInstanceActor(Instance* instance, const char* actorName) {
    // The name is resolved before the instance is looked at, so an unknown actor is reported even
    // for a null instance, while a known actor with a null instance returns VX_OK and changes
    // nothing.
    Actor* actor = FindActor(actorName);
    if (!actor) {
        ErrorReporter::ReportError(VX_FAIL, "Could not find actor %s", actorName ? actorName : "");
        return VX_FAIL;
    }
    if (instance) instance->SetActor(actor);
    return VX_OK;
}

int32_t Scene::BindActorResponse(Instance* instance, const char* actorName, const char* responseName) {
    Actor* actor = FindActor(actorName);
    if (!actor) {
        ErrorReporter::ReportError(VX_FAIL, "Could not find actor %s", actorName ? actorName : "");
        return VX_FAIL;
    }
    // Both names are resolved before a binding is made, so a failure on either one leaves the
    // scene and the instance unchanged.
    Response* response = FindResponse(responseName);
    if (!response) {
        ErrorReporter::ReportError(VX_FAIL, "Could not find response %s", responseName ? responseName : "");
        return VX_FAIL;
    }
    ActorBinding* binding = AddActorBinding(actor, response);
    // The instance refers to the scene's record for the pair, not to a copy. With a null instance
    // the scene still gains the pair.
    if (instance) instance->mBindings.Add(binding, false);
    return VX_OK;
}

// Keeps one record per actor-response pair in the scene: ten instances that bind the same two
// names all get the same ActorBinding pointer. The pair is compared by address, not by name.
ActorBinding* Scene::AddActorBinding(Actor* actor, Response* response) {
    for (int32_t i = 0; i < mActorBindings.Num(); ++i) {
        ActorBinding* binding = mActorBindings.GetAtOrNull(i);
        if (binding->mActor == actor && binding->mResponse == response) return binding;
    }
    auto* binding = new ActorBinding;
    binding->mActor = actor;
    binding->mResponse = response;
    mActorBindings.Add(binding, true);
    return binding;
}
