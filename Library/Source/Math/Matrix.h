// 4x4 matrices with an identity flag. Rows hold the transformed axes and the
// translation: points are row vectors, p' = p x M, m[3][0..2] the offset.
#pragma once

#include <cstdint>

#include "FlagWord.h"

enum : uint32_t {
    MATRIXF_IDENTITY = 0x1,  // known to be the identity
    MATRIXF_SCALE = 0x2,     // a Transform scale waits for ApplyScale
};

class Matrix : public FlagWord {
public:
    // Without identity the elements are zero and the flags clear.
    explicit Matrix(bool identity = true);
    ~Matrix() {}

    void SetIdentity();
    // Exact comparison with the identity; sets MATRIXF_IDENTITY when equal.
    bool CheckIdentity();
    void SetFloats(const float f[16]);
    // Column i of the upper 3x3 part.
    void SetColumn(int i, const float v[3]);

    void Transpose();
    void SetTransposed(const Matrix& source);
    void GetTransposed(float out[16]) const;

    // Inverse of a rotation-plus-translation matrix; the fourth column keeps
    // the values this matrix had there.
    void InvertAffine();
    void SetInverseAffine(const Matrix& source);
    void GetInverseAffine(float out[16]) const;

    // this = this x b; flags unchanged.
    void Multiply(const Matrix& b);
    void SetProduct(const Matrix& a, const Matrix& b);
    // out = a x b on plain 16-float arrays; out may be a or b.
    static void MultiplyFloats(const float a[16], const float b[16], float out[16]);

    float* Floats() { return &m[0][0]; }
    const float* Floats() const { return &m[0][0]; }

    float m[4][4];
};

static_assert(sizeof(Matrix) == 68, "Matrix is a flag word and 16 floats");
