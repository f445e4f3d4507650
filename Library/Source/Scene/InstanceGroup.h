// Instance groups: instances (with lights and other groups) gathered under a
// name, bounded by one box along their principal axes, and classified
// against a view as a whole. Also the engine-wide visibility-group mask
// setters.
//
// Decisions:
//   - the view tests use the views' outward planes (outside when
//     n . p + d > 0), as every other view test of the engine does;
//   - the eigenbasis is made right-handed (e3 = e1 x e2), so the six face
//     planes always face into the box (n . centre + d > 0); a face of a flat
//     box takes its normal from the basis;
//   - a group without vertices keeps zero bounds;
//   - the sphere test clears the classification bits before every answer;
//   - instances, lights and groups leave every group when they go away
//     (Scene::ForgetGroupMember).
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "tsList.h"

class Instance;
class Light;
class Scene;
class View;

enum InstanceGroupFlags : uint32_t {
    IGF_INSIDE = 0x1,
    IGF_OUTSIDE = 0x2,
    IGF_INTERSECTING = 0x4,
    IGF_BEYONDFAR = 0x8,
    IGF_VIEWTEST = 0xF,
    IGF_FORCEOUTSIDE_A = 0x10,  // with 0x40: the sphere test answers outside untested
    IGF_DISABLED = 0x20,
    IGF_FORCEOUTSIDE_B = 0x40,
    IGF_MODE_A = 0x1000,  // the two exclusive modes
    IGF_MODE_B = 0x2000,
};

// A member name waiting to be resolved: 31 characters and a terminator.
struct GroupMemberName {
    char text[32] = {};
};

class InstanceGroup : public FlagWord, public EngineObject {
public:
    static constexpr int kMaxName = 31;

    InstanceGroup() = default;
    ~InstanceGroup() = default;
    InstanceGroup(const InstanceGroup&) = delete;
    InstanceGroup& operator=(const InstanceGroup&) = delete;

    // The name cut to 31 characters and upper-cased; the whole flag word
    // replaced.
    void Init(const char* name, uint32_t flags);
    const char* GetName() const { return mName; }
    Scene* GetScene() const { return mScene; }
    void SetScene(Scene* scene) { mScene = scene; }

    // ---- Members; every add ignores a name or pointer already there ----
    void ClearMembers();
    void AddInstanceName(const char* name);
    void AddInstance(Instance* instance);
    void RemoveInstance(Instance* instance);
    // Each name: the scene's instance of that name joins; the name goes.
    void ResolveInstanceNames();
    void AddLightName(const char* name);
    void AddLight(Light* light);
    void RemoveLight(Light* light);
    void ClearLightNames();
    void AddGroupName(const char* name);
    void AddGroup(InstanceGroup* group);
    void ResolveGroupNames();
    void AddSecondGroupName(const char* name);
    void AddSecondGroup(InstanceGroup* group);
    void ResolveSecondGroupNames();

    // ---- Bounds and view tests ----
    // The principal-axis box of every vertex of the member instances'
    // meshes (moveable instances' through their world matrices).
    void ComputeBounds();
    // By the bounding sphere: beyond the far distance, outside, intersecting
    // (at the first plane the sphere crosses) or inside. Returns the flags.
    uint32_t TestViewSphere(View* view);
    // By the eight corners: outside when all lie outside one plane,
    // intersecting at the first plane some do, else inside. Returns the flags.
    uint32_t TestViewBox(View* view);
    void SetEnabled(bool on);
    // IGF_MODE_A or IGF_MODE_B; any other value changes nothing.
    void SetMode(uint32_t mode);

    float GetRadius() const { return mRadius; }
    const float* GetCentre() const { return mCentre; }
    const float* GetCorner(int32_t i) const { return i >= 0 && i < 8 ? mCorners[i] : nullptr; }
    const float* GetPlane(int32_t i) const { return i >= 0 && i < 6 ? mPlanes[i] : nullptr; }

    tsList<GroupMemberName> mInstanceNames;  // owned
    tsList<GroupMemberName> mLightNames;     // owned
    tsList<GroupMemberName> mGroupNames;     // owned
    tsList<GroupMemberName> mSecondGroupNames;  // owned
    tsList<Instance> mInstances;             // not owned
    tsList<Light> mLights;                   // not owned
    tsList<InstanceGroup> mGroups;           // not owned
    tsList<InstanceGroup> mSecondGroups;     // not owned

private:
    char mName[kMaxName + 1] = {};
    float mRadius = 0.0f;
    float mCorners[8][3] = {};
    float mCentre[3] = {};
    float mPlanes[6][4] = {};
    Scene* mScene = nullptr;
};

// The engine-wide masks: on sets the bits, off clears them. Scene files
// test VISGROUPS against the load mask; drawn instances meet the draw mask.
void SetLoadVisGroups(uint32_t mask, bool on);
void SetDrawVisGroups(uint32_t mask, bool on);
