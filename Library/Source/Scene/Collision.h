// Collision: line segments fixed to an instance (feelers around a vehicle, a
// body) tested against the collision faces of other instances' target meshes
// (mesh flag MESHF_COLLTARGET, COLLTARGET=TRUE in a scene file). A segment
// that crosses a face's plane strictly from its front side to its back side,
// at a point inside the face (edges included), records a hit on its point
// and dispatches it at once to the actors and responses of the two
// instances (Actor.h).
//
// The operations are Instance's (Instance.h, section "Collision") and the
// scene's (Scene::CollideInstance); the octree has a query of its own
// (Octree::Collide). The code is in Collision.cpp.
#pragma once

#include <cstdint>

class Instance;
class Mesh;
class Material;
struct CollisionFace;

enum CollisionPointFlags : uint32_t {
    COLLPF_HIT = 0x10,        // the hit record holds the last hit
    COLLPF_OFF = 0x20,        // neither moved nor tested; counted as done when the whole word
    COLLPF_NOTTESTED = 0x40,  // not tested, not counted
    COLLPF_SET = 0x80,        // placed by Instance::SetCollisionPoint
};

// Instance::ClearCollisionHit's index for every point.
constexpr int32_t kAllCollisionPoints = 0x8000000;

// Test flag: the segments are tested against the faces (without it only the
// sphere tests run).
constexpr uint32_t kCollideFaces = 0x1;

// One hit, handed to the callbacks and copied out by GetCollisionHit.
struct CollisionHit {
    Instance* tester = nullptr;  // the owner of the segment
    uint32_t reserved0 = 0;
    Instance* other = nullptr;  // the owner of the face
    Mesh* mesh = nullptr;
    Material* material = nullptr;  // of the face's strip
    int32_t point = 0;             // index of the collision point
    CollisionFace* face = nullptr;
    uint32_t reserved1 = 0;
    uintptr_t userData = 0;  // set by the dispatch before each callback
    float normal[3] = {};    // world space for a moveable target, as stored for a static one; not normalised
    float position[3] = {};  // the intersection, world space
    float depth = 0.0f;      // from the intersection to the segment's end
};

// The input of Instance::CreateCollisionObject.
struct CollisionSegment {
    float start[3] = {};
    float end[3] = {};
    uint32_t unused[2] = {};
};

struct CollisionPoint {
    uint32_t flags = 0;  // CollisionPointFlags; a hit replaces the whole word by COLLPF_HIT
    float localStart[3] = {};
    float worldStart[3] = {};
    float localEnd[3] = {};
    float worldEnd[3] = {};
    CollisionHit hit;
};

struct CollisionObject {
    int32_t done = 0;       // points switched off, plus every hit since the last entry
    float radius = 0.0f;    // around the centre of the instance's first mesh, holding every segment
    int32_t count = 0;
    CollisionPoint* points = nullptr;  // owned array of count
};

// The projected point-in-triangle test (axis: the face's dominant-axis code,
// 0 +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z; any other code is always inside).
// Edges count as inside.
bool IsPointInProjectedTriangle(uint32_t axis, const float x[3], const float v0[3], const float v1[3],
                                const float v2[3]);
