/*
 * Keeps position, angles and scale beside the matrix made from them. Position and angles reach the
 * matrix as they are set, while a scale waits behind MATRIXF_SCALE until ApplyScale. The mode
 * chooses both the rotation order and how the offset is written; SetMode itself recomputes
 * nothing, so a change shows only after Rebuild or the setters run.
 */
#include "Transform.h"

#include <cmath>

// 2 pi as a float: the wrap keeps the angle's sign.
static constexpr float kTwoPi = 6.2831855f;

Transform::Transform() : Matrix(true) {}

void Transform::WriteTranslation() {
    const float x = mPosition[0], y = mPosition[1], z = mPosition[2];
    if (mMode == TRANSFORM_MODE_WORLD) {
        m[3][0] = x;
        m[3][1] = y;
        m[3][2] = z;
    } else {
        // The position is measured along the rotated axes: with yaw pi/2, position (0, 0, 5)
        // becomes the offset (5, 0, 0).
        for (int c = 0; c < 3; ++c) m[3][c] = x * m[0][c] + y * m[1][c] + z * m[2][c];
    }
    m[3][3] = 1.0f;
}

void Transform::SetPosition(float x, float y, float z) {
    mPosition[0] = x;
    mPosition[1] = y;
    mPosition[2] = z;
    WriteTranslation();
}

void Transform::SetOrientation(float pitch, float yaw, float roll) {
    // fmod keeps the sign, so 7 becomes about 0.717 and -7 about -0.717.
    pitch = std::fmod(pitch, kTwoPi);
    yaw = std::fmod(yaw, kTwoPi);
    roll = std::fmod(roll, kTwoPi);
    mOrientation[0] = pitch;
    mOrientation[1] = yaw;
    mOrientation[2] = roll;

    const float sp = std::sin(pitch), cp = std::cos(pitch);
    const float sy = std::sin(yaw), cy = std::cos(yaw);
    const float sr = std::sin(roll), cr = std::cos(roll);
    // For row vectors this turns by roll, then pitch, then yaw; the other branch turns by yaw,
    // then pitch, then roll.
    if (mMode == TRANSFORM_MODE_WORLD) {
        m[0][0] = sp * sy * sr + cy * cr;
        m[0][1] = cp * sr;
        m[0][2] = sp * cy * sr - sy * cr;
        m[1][0] = sp * sy * cr - cy * sr;
        m[1][1] = cp * cr;
        m[1][2] = sp * cy * cr + sy * sr;
        m[2][0] = cp * sy;
        m[2][1] = -sp;
        m[2][2] = cp * cy;
    } else {
        m[0][0] = cy * cr - sp * sy * sr;
        m[0][1] = sp * sy * cr + cy * sr;
        m[0][2] = -cp * sy;
        m[1][0] = -cp * sr;
        m[1][1] = cp * cr;
        m[1][2] = sp;
        m[2][0] = sp * cy * sr + sy * cr;
        m[2][1] = sy * sr - sp * cy * cr;
        m[2][2] = cp * cy;
    }
    m[0][3] = m[1][3] = m[2][3] = 0.0f;
    // Outside world mode the offset depends on the axes just rewritten, so it must be computed
    // again.
    if (mMode != TRANSFORM_MODE_WORLD) WriteTranslation();
}

void Transform::SetScale(float x, float y, float z) {
    mScale[0] = x;
    mScale[1] = y;
    mScale[2] = z;
    SetFlags(MATRIXF_SCALE);
}

void Transform::ApplyScale() {
    if (!(Flags() & MATRIXF_SCALE)) return;
    ClearFlags(MATRIXF_SCALE);
    // Scaling whole rows stretches along the object's own axes, before rotation; row 3 stays, so
    // the offset is not scaled.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] *= mScale[r];
}

// The order matters: SetOrientation replaces the axes with unscaled ones, and outside world mode
// SetPosition reads them, so scaling earlier would stretch the offset too. The scale goes in only
// while its flag is pending.
void Transform::Rebuild() {
    SetOrientation(mOrientation[0], mOrientation[1], mOrientation[2]);
    SetPosition(mPosition[0], mPosition[1], mPosition[2]);
    ApplyScale();
}

static void CopyOut3(const float v[3], float* x, float* y, float* z) {
    if (x) *x = v[0];
    if (y) *y = v[1];
    if (z) *z = v[2];
}

void Transform::GetPosition(float* x, float* y, float* z) const {
    CopyOut3(mPosition, x, y, z);
}

void Transform::GetOrientation(float* pitch, float* yaw, float* roll) const {
    CopyOut3(mOrientation, pitch, yaw, roll);
}

void Transform::GetScale(float* x, float* y, float* z) const {
    CopyOut3(mScale, x, y, z);
}
