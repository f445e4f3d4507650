/*
 * Keeps a light's local settings and the values derived from them. The colour, intensity, position
 * and direction setters store the local value and raise a change flag; those for position and
 * direction then call UpdateWorld, so the world copies follow at once. UpdateWorld starts from the
 * local values each time, so repeated calls do not add up. Colour and intensity are stored apart
 * and multiplied only on reading. Switching a light on or off also adjusts a counter in its scene.
 */
#include "Light.h"

#include <cmath>

#include "GraphicsMath.h"
#include "Instance.h"
#include "Scene.h"
#include "SceneUtil.h"

namespace {
// Components count from 1 but index the arrays from 0, so this check comes before each use of
// component - 1.
bool ValidComponent(int32_t component) {
    return component >= LIGHT_AMBIENT && component <= LIGHT_SPECULAR;
}

int32_t Channel(float c, float scale) {
    return TruncToInt(c * 255.0f * scale);
}
}  // namespace

int32_t Light::SetName(const char* name, uint32_t type) {
    CopyString(mName, name ? name : "", kMaxName);
    mType = type;
    return VX_OK;
}

int32_t Light::ClearName() {
    mName[0] = 0;
    return VX_OK;
}

int32_t Light::GroupOf(uint32_t type) {
    switch (type) {
        case LIGHT_DIRECTIONAL: return LIGHTGROUP_DIRECTIONAL;
        case LIGHT_OMNI: return LIGHTGROUP_OMNI;
        case LIGHT_SPOT: return LIGHTGROUP_SPOT;
        case LIGHT_VOLUME: return LIGHTGROUP_VOLUME;
        default: return -1;
    }
}

void Light::SetActive(bool on) {
    // Leaving when nothing changes keeps the scene's count exact: switching on twice must add 1
    // only once.
    if (on == IsActive()) return;
    if (on)
        SetFlags(LIGHTF_ACTIVE);
    else
        ClearFlags(LIGHTF_ACTIVE);
    // A light made on its own (no scene) has no group to count in.
    const int32_t group = GroupOf(mType);
    // A type without a group gives -1, which must not index mActiveLights.
    if (!mScene || group < 0) return;
    mScene->mActiveLights[group] += on ? 1 : -1;
    if (mType == LIGHT_OMNI) mScene->mFlags.SetFlags(SCENEF_OMNICHANGED);
    if (mType == LIGHT_SPOT) mScene->mFlags.SetFlags(SCENEF_SPOTCHANGED);
}

void Light::SetCastShadow(bool on) {
    if (on)
        SetFlags(LIGHTF_CASTSHADOW);
    else
        ClearFlags(LIGHTF_CASTSHADOW);
}

void Light::SetColor(int32_t component, int32_t r, int32_t g, int32_t b) {
    if (ValidComponent(component)) {
        float* c = mColor[component - 1];
        c[0] = float(r) / 255.0f;
        c[1] = float(g) / 255.0f;
        c[2] = float(b) / 255.0f;
    }
    SetFlags(LIGHTF_COLORCHANGED);
}

void Light::SetColorPacked(int32_t component, uint32_t rgb) {
    SetColor(component, int32_t((rgb >> 16) & 0xFF), int32_t((rgb >> 8) & 0xFF), int32_t(rgb & 0xFF));
}

void Light::SetIntensity(int32_t component, float intensity) {
    if (ValidComponent(component)) mIntensity[component - 1] = intensity;
    SetFlags(LIGHTF_COLORCHANGED);
}

uint32_t Light::GetColorPacked(int32_t component) const {
    if (!ValidComponent(component)) return 0;
    const float* c = mColor[component - 1];
    // Intensity is left out here, unlike in GetColorRGB. The channels are added without a mask, so
    // each must lie in 0..255 to stay in its own byte.
    return (uint32_t(Channel(c[0], 1.0f)) << 16) + (uint32_t(Channel(c[1], 1.0f)) << 8) + uint32_t(Channel(c[2], 1.0f));
}

void Light::GetColorRGB(int32_t component, int32_t* r, int32_t* g, int32_t* b) const {
    if (!ValidComponent(component)) return;
    const float* c = mColor[component - 1];
    const float k = mIntensity[component - 1];
    // A stored 1.0 with intensity 0.5 gives 127.5, cut to 127.
    if (r) *r = Channel(c[0], k);
    if (g) *g = Channel(c[1], k);
    if (b) *b = Channel(c[2], k);
}

void Light::GetScaledColor(int32_t component, float* r, float* g, float* b) const {
    if (!ValidComponent(component)) return;
    const float* c = mColor[component - 1];
    const float k = mIntensity[component - 1];
    const float scaled[3] = {c[0] * k, c[1] * k, c[2] * k};
    CopyOut(scaled, r, g, b);
}

float Light::GetIntensity(int32_t component) const {
    return ValidComponent(component) ? mIntensity[component - 1] : 0.0f;
}

void Light::SetPosition(float x, float y, float z) {
    mPosition[0] = x;
    mPosition[1] = y;
    mPosition[2] = z;
    SetFlags(LIGHTF_POSITIONCHANGED);
    UpdateWorld(nullptr, false);
}

void Light::SetDirection(float x, float y, float z) {
    mDirection[0] = x;
    mDirection[1] = y;
    mDirection[2] = z;
    GraphicsMath::Normalize(mDirection);
    SetFlags(LIGHTF_DIRECTIONCHANGED);
    UpdateWorld(nullptr, false);
}

void Light::SetPlane(int32_t i, float a, float b, float c, float d) {
    if (i < 0 || i >= 6) return;
    mPlanes[i][0] = a;
    mPlanes[i][1] = b;
    mPlanes[i][2] = c;
    // The caller's d is the distance along the normal: (1, 0, 0) with d = 5 is stored with -5, so
    // x - 5 is 0 on the plane.
    mPlanes[i][3] = -d;
}

void Light::UpdateWorld(const float* matrix, bool force) {
    // A parent overrides the caller's matrix, which is why the setters can pass null and still get
    // the right world values for an attached light.
    if (mParent) matrix = mParent->GetWorldMatrix()->Floats();
    // A light whose change flags are clear follows a moved parent only when force is given.
    const bool position = force || TestFlags(Flags(), LIGHTF_POSITIONCHANGED);
    const bool direction = force || TestFlags(Flags(), LIGHTF_DIRECTIONCHANGED);
    if (matrix) {
        if (position) GraphicsMath::TransformPoint(mPosition, mWorldPosition, matrix);
        if (direction) GraphicsMath::RotateVector(mDirection, mWorldDirection, matrix);
        return;
    }
    // Without a matrix, local space is world space and the values are copied.
    for (int i = 0; i < 3; ++i) {
        if (position) mWorldPosition[i] = mPosition[i];
        if (direction) mWorldDirection[i] = mDirection[i];
    }
}

void Light::GetWorldPosition(float* x, float* y, float* z) const {
    CopyOut(mWorldPosition, x, y, z);
}

void Light::GetWorldDirection(float* x, float* y, float* z) const {
    CopyOut(mWorldDirection, x, y, z);
}
