/*
 * Provides the row-vector 4x4 arithmetic that transforms and the maths object build on.
 * Transposes, inverses and products are built in a local array and copied out last, so the
 * destination may be a source; Transpose, InvertAffine and Multiply rely on this when they pass
 * their own Floats(). These routines write elements only and leave the flag word as it was.
 */
#include "Matrix.h"

#include <cstring>

static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Matrix::Matrix(bool identity) {
    if (identity) {
        std::memcpy(m, kIdentity, sizeof m);
        mFlags = MATRIXF_IDENTITY;
    } else {
        std::memset(m, 0, sizeof m);
    }
}

void Matrix::SetIdentity() {
    std::memcpy(m, kIdentity, sizeof m);
    SetFlags(MATRIXF_IDENTITY);
}

bool Matrix::CheckIdentity() {
    const float* f = Floats();
    for (int i = 0; i < 16; ++i)
        if (f[i] != kIdentity[i]) return false;
    SetFlags(MATRIXF_IDENTITY);
    return true;
}

void Matrix::SetFloats(const float f[16]) {
    // memmove rather than memcpy, because f may point into this matrix.
    std::memmove(m, f, sizeof m);
}

void Matrix::SetColumn(int i, const float v[3]) {
    // Index 3 is accepted and reaches the fourth column; row 3, the translation, is not touched.
    if (i < 0 || i > 3) return;
    m[0][i] = v[0];
    m[1][i] = v[1];
    m[2][i] = v[2];
}

void Matrix::Transpose() {
    GetTransposed(Floats());
}

void Matrix::SetTransposed(const Matrix& source) {
    source.GetTransposed(Floats());
}

void Matrix::GetTransposed(float out[16]) const {
    float t[16];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t[c * 4 + r] = m[r][c];
    std::memcpy(out, t, sizeof t);
}

void Matrix::InvertAffine() {
    GetInverseAffine(Floats());
}

void Matrix::SetInverseAffine(const Matrix& source) {
    // The fourth column is this matrix's own, not the source's.
    const float keep[3] = {m[0][3], m[1][3], m[2][3]};
    source.GetInverseAffine(Floats());
    m[0][3] = keep[0];
    m[1][3] = keep[1];
    m[2][3] = keep[2];
}

void Matrix::GetInverseAffine(float out[16]) const {
    float r[4][4];
    // Transposing inverts only axes that are perpendicular and of unit length; a scale in them
    // would not be undone.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = m[j][i];
    const float t0 = m[3][0], t1 = m[3][1], t2 = m[3][2];
    // The offset is turned by the inverse rotation and negated: axes (0,1,0), (-1,0,0), (0,0,1)
    // with offset (5,0,0) give (0,5,0).
    for (int c = 0; c < 3; ++c) r[3][c] = -(t0 * r[0][c] + t1 * r[1][c] + t2 * r[2][c]);
    r[3][3] = 1.0f;
    r[0][3] = m[0][3];
    r[1][3] = m[1][3];
    r[2][3] = m[2][3];
    std::memcpy(out, r, sizeof r);
}

void Matrix::Multiply(const Matrix& b) {
    SetProduct(*this, b);
}

void Matrix::SetProduct(const Matrix& a, const Matrix& b) {
    MultiplyFloats(a.Floats(), b.Floats(), Floats());
}

void Matrix::MultiplyFloats(const float a[16], const float b[16], float out[16]) {
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                           a[i * 4 + 3] * b[3 * 4 + j];
    std::memcpy(out, r, sizeof r);
}
