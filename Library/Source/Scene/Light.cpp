#include "Light.h"

namespace {
void Out3(const float v[3], float* x, float* y, float* z) {
    if (x) *x = v[0];
    if (y) *y = v[1];
    if (z) *z = v[2];
}
}  // namespace

float Light::GetIntensity(int32_t component) const {
    if (component < LIGHT_AMBIENT || component > LIGHT_SPECULAR) return 0.0f;
    return mIntensity[component - 1];
}

void Light::GetScaledColor(int32_t component, float* r, float* g, float* b) const {
    if (component < LIGHT_AMBIENT || component > LIGHT_SPECULAR) return;
    const float* c = mColor[component - 1];
    const float k = mIntensity[component - 1];
    const float scaled[3] = {c[0] * k, c[1] * k, c[2] * k};
    Out3(scaled, r, g, b);
}

void Light::GetWorldDirection(float* x, float* y, float* z) const {
    Out3(mWorldDirection, x, y, z);
}

void Light::GetWorldPosition(float* x, float* y, float* z) const {
    Out3(mWorldPosition, x, y, z);
}
