#include "RasterMath.h"

#include <cmath>
#include <utility>

namespace vxr {

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

D3DMATRIX Identity() {
    D3DMATRIX r{};
    r._11 = r._22 = r._33 = r._44 = 1.0f;
    return r;
}

namespace {

// The inverse of the whole 4x4 matrix by Gauss-Jordan elimination; false
// when it is singular.
bool Invert4(const D3DMATRIX& m, double inv[4][4]) {
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m.m[i][j];
            a[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (a[pivot][col] == 0.0 || !std::isfinite(a[pivot][col])) return false;
        if (pivot != col)
            for (int j = 0; j < 8; ++j) std::swap(a[pivot][j], a[col][j]);
        const double k = 1.0 / a[col][col];
        for (int j = 0; j < 8; ++j) a[col][j] *= k;
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0) continue;
            const double f = a[r][col];
            for (int j = 0; j < 8; ++j) a[r][j] -= f * a[col][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) inv[i][j] = a[i][j + 4];
    return true;
}

}  // namespace

D3DMATRIX NormalMatrix(const D3DMATRIX& m) {
    // Drivers take normals through the inverse transpose of the whole
    // matrix, not only of its upper 3x3. For an affine matrix the two agree;
    // a non-affine one (a w column other than 0, 0, 0, 1) changes normals,
    // and can flatten them to nothing, which leaves a lit surface black.
    double inv[4][4];
    if (Invert4(m, inv)) {
        D3DMATRIX r = Identity();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r.m[i][j] = float(inv[j][i]);
        return r;
    }
    // Cofactors of the upper 3x3 give the inverse transpose up to the
    // determinant's scale; normals are renormalised or scaled like the model.
    const float a = m._11, b = m._12, c = m._13;
    const float d = m._21, e = m._22, f = m._23;
    const float g = m._31, h = m._32, i = m._33;
    const float c11 = e * i - f * h, c12 = f * g - d * i, c13 = d * h - e * g;
    const float c21 = c * h - b * i, c22 = a * i - c * g, c23 = b * g - a * h;
    const float c31 = b * f - c * e, c32 = c * d - a * f, c33 = a * e - b * d;
    const float det = a * c11 + b * c12 + c * c13;
    if (det == 0.0f || !std::isfinite(det)) return Identity();
    const float k = 1.0f / det;
    D3DMATRIX r = Identity();
    r._11 = c11 * k;
    r._12 = c12 * k;
    r._13 = c13 * k;
    r._21 = c21 * k;
    r._22 = c22 * k;
    r._23 = c23 * k;
    r._31 = c31 * k;
    r._32 = c32 * k;
    r._33 = c33 * k;
    return r;
}

}  // namespace vxr
