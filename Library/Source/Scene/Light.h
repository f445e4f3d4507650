// A scene light as the renderer and shader code read it.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"

class Scene;

enum LightFlags : uint32_t {
    LIGHTF_DEVICEDIRTY = 0x0F00,  // device-side data to be rebuilt after a reset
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

    // Ambient (1), diffuse (2) or specular (3); 0 for any other number.
    float GetIntensity(int32_t component) const;
    // That colour times its intensity; any other number writes nothing.
    void GetScaledColor(int32_t component, float* r, float* g, float* b) const;
    const float* GetDirection() const { return mDirection; }
    void GetWorldDirection(float* x, float* y, float* z) const;
    void GetWorldPosition(float* x, float* y, float* z) const;
    float GetRange() const { return mRange; }
    float GetCone() const { return mCone; }
    const char* GetName() const { return mName; }

    char mName[kMaxName + 1] = {};
    Scene* mScene = nullptr;
    float mColor[3][3] = {};  // ambient, diffuse, specular; r, g, b in 0..1
    float mIntensity[3] = {};
    float mDirection[3] = {};
    float mWorldPosition[3] = {};
    float mWorldDirection[3] = {};
    float mRange = 0.0f;
    float mCone = 0.0f;  // radians
};
