/*
 * Vector, plane and matrix arithmetic in float, for row vectors standing left of the matrix. The
 * vector and plane transforms all run through RowTimesMatrix and differ in the fourth component
 * they feed in and in their use of the resulting w; determinant and inverse share Adjugate.
 * Results are built in a local or temporary before being stored, so out may be the same object as
 * an input. No state is kept between calls.
 */
#include "D3DXMath.h"

#include <cmath>
#include <cstring>

D3DXMATRIX::D3DXMATRIX(const float* f) : D3DMATRIX{} {
    // f must supply 16 floats, row by row.
    std::memcpy(&m[0][0], f, sizeof(float) * 16);
}

D3DXMATRIX::D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23, float f24,
                       float f31, float f32, float f33, float f34, float f41, float f42, float f43, float f44)
    : D3DMATRIX{} {
    const float f[16] = {f11, f12, f13, f14, f21, f22, f23, f24, f31, f32, f33, f34, f41, f42, f43, f44};
    std::memcpy(&m[0][0], f, sizeof f);
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& o) const {
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, this, &o);
    return r;
}

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& o) {
    // Passing this as both out and input works because the product is built in a local; the old
    // matrix acts first, then o.
    return *D3DXMatrixMultiply(this, this, &o);
}

// Exact comparison without tolerance: rounding differences count, and a NaN makes a matrix unequal
// even to itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& o) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != o.m[r][c]) return false;
    return true;
}

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

float D3DXVec3Length(const D3DXVECTOR3* v) {
    return std::sqrt(D3DXVec3Dot(v, v));
}

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    const D3DXVECTOR3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
    *out = r;
    return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    const float len = D3DXVec3Length(v);
    // A NaN length fails this test too and gives zero. (3, 0, 4) has length 5 and becomes (0.6, 0,
    // 0.8).
    if (len > 0.0f)
        *out = D3DXVECTOR3(v->x / len, v->y / len, v->z / len);
    else
        *out = D3DXVECTOR3(0, 0, 0);
    return out;
}

D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
    const float len = std::sqrt(v->x * v->x + v->y * v->y);
    if (len > 0.0f)
        *out = D3DXVECTOR2(v->x / len, v->y / len);
    else
        *out = D3DXVECTOR2(0, 0);
    return out;
}

// (v, w) * M for a 3-vector with the given fourth component.
static D3DXVECTOR4 RowTimesMatrix(const D3DXVECTOR3* v, float w, const D3DXMATRIX* m) {
    D3DXVECTOR4 r;
    // The float* conversion lets the loop index x, y, z, w. Component c is the vector dotted with
    // column c, so w scales the translation row.
    float* out = r;
    for (int c = 0; c < 4; ++c) out[c] = v->x * m->m[0][c] + v->y * m->m[1][c] + v->z * m->m[2][c] + w * m->m[3][c];
    return r;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    // An affine matrix leaves w at 1, while a perspective one puts the view depth there; w = 0
    // yields infinity or NaN.
    const D3DXVECTOR4 r = RowTimesMatrix(v, 1.0f, m);
    *out = D3DXVECTOR3(r.x / r.w, r.y / r.w, r.z / r.w);
    return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    const D3DXVECTOR4 r = RowTimesMatrix(v, 0.0f, m);
    *out = D3DXVECTOR3(r.x, r.y, r.z);
    return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    *out = RowTimesMatrix(v, 1.0f, m);
    return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
    const D3DXVECTOR3 xyz(v->x, v->y, v->z);
    *out = RowTimesMatrix(&xyz, v->w, m);
    return out;
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
    // d is divided as well, so the plane keeps its points: (0, 0, 2, -6) becomes (0, 0, 1, -3),
    // still z = 3.
    const float len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
    if (len > 0.0f)
        *out = D3DXPLANE(p->a / len, p->b / len, p->c / len, p->d / len);
    else
        *out = D3DXPLANE(0, 0, 0, 0);
    return out;
}

// To move the plane z = 3 by 5 along z, the inverse transpose holds -5 in m[2][3], so d becomes -5
// - 3 = -8, the plane z = 8.
D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DXMATRIX* m) {
    const D3DXVECTOR3 abc(p->a, p->b, p->c);
    const D3DXVECTOR4 r = RowTimesMatrix(&abc, p->d, m);
    *out = D3DXPLANE(r.x, r.y, r.z, r.w);
    return out;
}

// With a normalised plane this is the signed distance: (0, 0, 1, -3) and the point (0, 0, 5) give
// 2.
float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) {
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

bool D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    return *m == id;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] =
                a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

// Cofactor matrix (transposed: the adjugate) and determinant by expansion
// along the first row, in double so near-singular inputs keep their digits.
static double Adjugate(const D3DXMATRIX* m, double adj[4][4]) {
    // Determinant of the 3x3 left after dropping one row and one column; rr and cc advance only
    // past kept entries, so s is filled without gaps.
    auto minor3 = [m](int skipRow, int skipCol) {
        double s[3][3];
        for (int r = 0, rr = 0; r < 4; ++r) {
            if (r == skipRow) continue;
            for (int c = 0, cc = 0; c < 4; ++c) {
                if (c == skipCol) continue;
                s[rr][cc++] = m->m[r][c];
            }
            ++rr;
        }
        return s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) - s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
               s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            const double sign = ((r + c) & 1) ? -1.0 : 1.0;
            // Stored with the indices swapped, so that adj / det is the inverse directly.
            adj[c][r] = sign * minor3(r, c);
        }
    double det = 0;
    // adj[c][0] is the cofactor of m[0][c]. Scaling by 2, 3, 4 gives 2 * 12 = 24, and the inverse
    // starts with 12 / 24 = 0.5.
    for (int c = 0; c < 4; ++c) det += m->m[0][c] * adj[c][0];
    return det;
}

float D3DXMatrixDeterminant(const D3DXMATRIX* m) {
    double adj[4][4];
    return static_cast<float>(Adjugate(m, adj));
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
    double adj[4][4];
    const double det = Adjugate(m, adj);
    // Written before the singular test, so the caller gets it even when null is returned.
    if (determinant) *determinant = static_cast<float>(det);
    // Only an exact zero, an infinity or a NaN is refused; a tiny determinant still divides.
    if (det == 0.0 || !std::isfinite(det)) return nullptr;
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = static_cast<float>(adj[i][j] / det);
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    D3DXMatrixIdentity(out);
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
    *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return out;
}

// A positive angle turns +y towards +z.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return out;
}

// A positive angle turns +z towards +x.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return out;
}

// A positive angle turns +x towards +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
    // With row vectors the leftmost factor acts first, hence the product z * x * y.
    D3DXMATRIX z, x, y;
    D3DXMatrixRotationZ(&z, roll);
    D3DXMatrixRotationX(&x, pitch);
    D3DXMatrixRotationY(&y, yaw);
    *out = z * x * y;
    return out;
}

// q must have unit length, as nothing here normalises it. For 90 degrees about z, z = w = 0.7071,
// so m[0][1] = 2 * wz = 1, matching D3DXMatrixRotationZ.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
    const float xx = q->x * q->x, yy = q->y * q->y, zz = q->z * q->z;
    const float xy = q->x * q->y, xz = q->x * q->z, yz = q->y * q->z;
    const float wx = q->w * q->x, wy = q->w * q->y, wz = q->w * q->z;
    *out = D3DXMATRIX(1 - 2 * (yy + zz), 2 * (xy + wz), 2 * (xz - wy), 0,  //
                      2 * (xy - wz), 1 - 2 * (xx + zz), 2 * (yz + wx), 0,  //
                      2 * (xz + wy), 2 * (yz - wx), 1 - 2 * (xx + yy), 0,  //
                      0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up) {
    D3DXVECTOR3 zaxis = *at - *eye, xaxis, yaxis;
    D3DXVec3Normalize(&zaxis, &zaxis);
    // An up parallel to the view direction, or eye equal to at, makes this zero and the matrix
    // singular.
    D3DXVec3Cross(&xaxis, up, &zaxis);
    D3DXVec3Normalize(&xaxis, &xaxis);
    // Both factors are perpendicular unit vectors, so the result needs no normalising. For eye (0,
    // 0, -5) looking at the origin, m[3][2] is 5, the origin's view depth.
    D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
    *out = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0,  //
                      xaxis.y, yaxis.y, zaxis.y, 0,  //
                      xaxis.z, yaxis.z, zaxis.z, 0,  //
                      -D3DXVec3Dot(&xaxis, eye), -D3DXVec3Dot(&yaxis, eye), -D3DXVec3Dot(&zaxis, eye), 1);
    return out;
}

// w and h measure the view rectangle at zn. After the divide by w, depth is 0 at zn and 1 at zf:
// for 1 and 101, z = 101 gives (1.01 * 101 - 1.01) / 101 = 1.
D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
    *out = D3DXMATRIX(2 * zn / w, 0, 0, 0,      //
                      0, 2 * zn / h, 0, 0,      //
                      0, 0, zf / (zf - zn), 1,  //
                      0, 0, zn * zf / (zn - zf), 0);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf) {
    // fovy is the full vertical angle in radians: 90 degrees with aspect 2 gives yScale 1 and
    // xScale 0.5.
    const float yScale = 1.0f / std::tan(fovy / 2);
    const float xScale = yScale / aspect;
    *out = D3DXMATRIX(xScale, 0, 0, 0,          //
                      0, yScale, 0, 0,          //
                      0, 0, zf / (zf - zn), 1,  //
                      0, 0, -zn * zf / (zf - zn), 0);
    return out;
}

// The centre shift sits in the third row, where it is multiplied by view z and so survives the
// divide; x = l at zn lands on -1.
D3DXMATRIX* D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf) {
    *out = D3DXMATRIX(2 * zn / (r - l), 0, 0, 0,                                //
                      0, 2 * zn / (t - b), 0, 0,                                //
                      (l + r) / (l - r), (t + b) / (b - t), zf / (zf - zn), 1,  //
                      0, 0, zn * zf / (zn - zf), 0);
    return out;
}

// w stays 1, so depth is linear: zn 1, zf 5 and z 3 give 0.5.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
    *out = D3DXMATRIX(2 / w, 0, 0, 0,          //
                      0, 2 / h, 0, 0,          //
                      0, 0, 1 / (zf - zn), 0,  //
                      0, 0, zn / (zn - zf), 1);
    return out;
}

// No perspective divide follows, so the shift sits in the fourth row: l = 0, r = 800 maps x = 0 to
// -1 and x = 800 to 1.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf) {
    *out = D3DXMATRIX(2 / (r - l), 0, 0, 0,    //
                      0, 2 / (t - b), 0, 0,    //
                      0, 0, 1 / (zf - zn), 0,  //
                      (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1);
    return out;
}

D3DXMATRIX* D3DXMatrixReflect(D3DXMATRIX* out, const D3DXPLANE* plane) {
    D3DXPLANE p;
    D3DXPlaneNormalize(&p, plane);
    const float n[3] = {p.a, p.b, p.c};
    D3DXMATRIX r;
    // Each point loses twice its signed distance along the normal. For the plane (0, 0, 1, -3),
    // m[2][2] is -1 and m[3][2] is 6, so z = 5 becomes 1.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) r.m[i][j] = (i == j ? 1.0f : 0.0f) - 2 * n[i] * n[j];
        r.m[i][3] = 0;
        r.m[3][i] = -2 * p.d * n[i];
    }
    r.m[3][3] = 1;
    *out = r;
    return out;
}
