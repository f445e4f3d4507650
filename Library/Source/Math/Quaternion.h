// Rotation quaternions: x, y, z the vector part, w the scalar part.
#pragma once

class Matrix;

class Quaternion {
public:
    Quaternion() = default;
    Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    // Rotation into the upper 3x3 part; the fourth row and column become the
    // identity's. The Matrix form keeps the matrix's flags.
    void ToMatrix(float out[16]) const;
    void ToMatrix(Matrix& out) const;

    // Spherical interpolation along the shorter arc; nearly equal rotations
    // blend linearly.
    void Slerp(const Quaternion& a, const Quaternion& b, float t);

    float x = 0, y = 0, z = 0, w = 1;
};
