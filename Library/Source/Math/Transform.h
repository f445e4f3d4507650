// A position, orientation and scale that keep their matrix up to date.
#pragma once

#include <cstdint>

#include "Matrix.h"

enum : int32_t {
    // Yaw-pitch-roll rotation with the position written as given. Any other
    // mode uses the second rotation order and expresses the position in the
    // rotated axes.
    TRANSFORM_MODE_WORLD = 2,
};

class Transform : public Matrix {
public:
    // The identity: mode 2, position 0, orientation 0, scale 1.
    Transform();

    void SetMode(int32_t mode) { mMode = mode; }
    int32_t Mode() const { return mMode; }

    void SetPosition(float x, float y, float z);
    // Angles in radians (pitch about x, yaw about y, roll about z), each
    // reduced into (-2 pi, 2 pi) before it is stored.
    void SetOrientation(float pitch, float yaw, float roll);
    // Stored only; ApplyScale multiplies it into the matrix once.
    void SetScale(float x, float y, float z);
    void ApplyScale();
    void Rebuild();

    // Each output is optional.
    void GetPosition(float* x, float* y, float* z) const;
    void GetOrientation(float* pitch, float* yaw, float* roll) const;
    void GetScale(float* x, float* y, float* z) const;

private:
    void WriteTranslation();

    int32_t mMode = TRANSFORM_MODE_WORLD;
    float mPosition[3] = {0, 0, 0};
    float mOrientation[3] = {0, 0, 0};
    float mScale[3] = {1, 1, 1};
};

static_assert(sizeof(Transform) == 108, "Transform is the matrix then 10 words");
