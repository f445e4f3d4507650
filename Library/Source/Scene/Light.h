// A scene light: directional, omni (a point light with a range), spot or
// volume. The scene keeps its lights in four groups, one per type, each with
// a count of its switched-on lights that SetActive keeps true. A light may
// move with an instance; its world position and direction follow through
// UpdateWorld.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"

class Scene;
class Instance;

enum LightType : uint32_t {
    LIGHT_DIRECTIONAL = 2,
    LIGHT_OMNI = 3,
    LIGHT_VOLUME = 4,
    LIGHT_SPOT = 5,
};

enum LightFlags : uint32_t {
    LIGHTF_ACTIVE = 0x1,
    LIGHTF_CASTSHADOW = 0x2,
    LIGHTF_MOVEABLE = 0x80,  // its key in the per-mesh choice is raised by 1000000
    LIGHTF_POSITIONCHANGED = 0x100,
    LIGHTF_DIRECTIONCHANGED = 0x200,
    LIGHTF_COLORCHANGED = 0x400,
    LIGHTF_DEVICEDIRTY = 0x0F00,  // the change mask the renderer reads
};

enum LightColorComponent : int32_t {
    LIGHT_AMBIENT = 1,
    LIGHT_DIFFUSE = 2,
    LIGHT_SPECULAR = 3,
};

class Light : public FlagWord, public EngineObject {
public:
    static constexpr int kMaxName = 15;

    Light() = default;
    ~Light() = default;
    Light(const Light&) = delete;
    Light& operator=(const Light&) = delete;

    // Copies at most 15 characters; the type is checked by Scene::CreateLight.
    int32_t SetName(const char* name, uint32_t type);
    int32_t ClearName();
    const char* GetName() const { return mName; }
    uint32_t GetType() const { return mType; }
    // The group of the light's type: 0 directional, 1 omni, 2 spot, 3 volume;
    // -1 for a type outside 2..5.
    static int32_t GroupOf(uint32_t type);

    // Keeps the scene's active count of the light's group; an omni light
    // also marks the scene's omni set changed, a spot light its spot set.
    void SetActive(bool on);
    bool IsActive() const { return TestFlags(Flags(), LIGHTF_ACTIVE) != 0; }
    void SetCastShadow(bool on);

    // Components 1 ambient, 2 diffuse, 3 specular; channels 0..255.
    void SetColor(int32_t component, int32_t r, int32_t g, int32_t b);
    void SetColorPacked(int32_t component, uint32_t rgb);
    void SetIntensity(int32_t component, float intensity);
    uint32_t GetColorPacked(int32_t component) const;
    void GetColorRGB(int32_t component, int32_t* r, int32_t* g, int32_t* b) const;
    // That colour times its intensity; any other number writes nothing.
    void GetScaledColor(int32_t component, float* r, float* g, float* b) const;
    // 0 for any other number.
    float GetIntensity(int32_t component) const;

    void SetPosition(float x, float y, float z);
    // Stored normalised; a zero vector stays zero.
    void SetDirection(float x, float y, float z);
    void SetRange(float range) { mRange = range; }
    float GetRange() const { return mRange; }
    void SetCone(float radians) { mCone = radians; }
    float GetCone() const { return mCone; }
    // Plane i (0..5) stored as (a, b, c, -d); other i: nothing.
    void SetPlane(int32_t i, float a, float b, float c, float d);
    const float* GetPlane(int32_t i) const { return i >= 0 && i < 6 ? mPlanes[i] : nullptr; }
    void SetParentInstance(Instance* instance) { mParent = instance; }
    Instance* GetParentInstance() const { return mParent; }
    Scene* GetScene() const { return mScene; }

    // The parent's world matrix, else the given one (16 floats, or null for
    // none): world values follow the local ones where their change flag is
    // set, or everywhere with force. The change flags stay set.
    void UpdateWorld(const float* matrix, bool force);
    void GetWorldPosition(float* x, float* y, float* z) const;
    void GetWorldDirection(float* x, float* y, float* z) const;
    const float* GetWorldPositionVector() const { return mWorldPosition; }
    // The world direction.
    const float* GetDirection() const { return mWorldDirection; }
    const float* GetLocalPosition() const { return mPosition; }
    const float* GetLocalDirection() const { return mDirection; }

    char mName[kMaxName + 1] = {};
    uint32_t mType = 0;
    float mColor[3][3] = {{0, 0, 0}, {1, 1, 1}, {0, 0, 0}};  // ambient, diffuse, specular; 0..1
    float mIntensity[3] = {1.0f, 1.0f, 0.0f};
    float mPosition[3] = {0, 1, 0};
    float mDirection[3] = {0, 1, 0};
    float mRange = 1.0f;
    float mCone = 0.0f;  // radians
    float mPlanes[6][4] = {};
    Instance* mParent = nullptr;
    // Start equal to the local values, so a light never read before its
    // first update reads sense.
    float mWorldPosition[3] = {0, 1, 0};
    float mWorldDirection[3] = {0, 1, 0};
    Scene* mScene = nullptr;
};
