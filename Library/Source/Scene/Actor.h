// Actors and responses: named callbacks an application registers engine-wide
// and scene files bind to instances (ACTOR=(name), RESPONSE=(actor,
// response)). When a collision segment of instance A pierces a face of
// instance B, the hit runs every response B shows to A's actor, then A's own
// actor callback (DispatchCollision).
//
// Soundness choices (tested in tests/scene/ActorTest.cpp):
//  - names are cut to their fields (31 characters for actors, 19 for
//    responses) and compared as stored;
//  - clearing a scene deletes every registration while other scenes may
//    still hold them, so a dispatch runs only records that are still
//    registered;
//  - user data is pointer-sized, so an application can hand an object.
#pragma once

#include <cstdint>

#include "EngineObject.h"

struct CollisionHit;
class Instance;
class Scene;

// Runs synchronously inside the collision test that found the hit; it must
// not destroy instances or their collision objects.
using ActorCallback = void (*)(CollisionHit* hit);

class Actor : public EngineObject {
public:
    static constexpr int kNameSize = 32;
    char mName[kNameSize] = {};
    ActorCallback mCallback = nullptr;
    uintptr_t mUserData = 0;
};

class Response : public EngineObject {
public:
    static constexpr int kNameSize = 20;
    char mName[kNameSize] = {};
    ActorCallback mCallback = nullptr;
    uintptr_t mUserData = 0;
};

// One actor-response pair of a scene: what an instance shows to an actor.
class ActorBinding : public EngineObject {
public:
    Actor* mActor = nullptr;
    Response* mResponse = nullptr;
};

// 0, or -1 with "Actor %s already exsits" (the first registration stays).
int32_t RegisterActor(const char* name, ActorCallback callback, uintptr_t userData);
// 0, or -1 with "Response %s already exsits".
int32_t RegisterResponse(const char* name, ActorCallback callback, uintptr_t userData);
// Exact, case-sensitive, on the stored (cut) names; null when none.
Actor* FindActor(const char* name);
Response* FindResponse(const char* name);
// The responses the hit's other instance shows to the tester's actor, each
// with its own user data in the hit, then the tester's actor callback.
void DispatchCollision(CollisionHit* hit);
