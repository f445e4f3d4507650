/*
 * Checks the D3DX matrix, vector, plane and quaternion functions against results worked out by
 * hand or against a second way of building the same matrix. Each test fills local matrices, sends
 * known points or directions through them and compares the result within a small tolerance.
 * Together the tests pin the conventions that callers rely on: row vectors, left-handed axes and
 * clip depth from 0 to 1. Many calls are nested because the functions return their output pointer,
 * so a shared `out` or `m` is overwritten by the next call.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "D3DXMath.h"

namespace {

constexpr float kPi = 3.14159265f;
// The tolerance is absolute. It absorbs the error of a float pi, whose quarter turn has a cosine
// near zero but not exactly zero.
constexpr float kTol = 1e-5f;

void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, kTol);
    EXPECT_NEAR(v.y, y, kTol);
    EXPECT_NEAR(v.z, z, kTol);
}

void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tol = kTol) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "at " << r << "," << c;
}

// The point gains the translation, (1,1,1) + (1,2,3) = (2,3,4), while the normal ignores the
// fourth row and stays as it was.
TEST(D3DXMath, RowVectorsTakeTranslationFromTheFourthRow) {
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, 1, 2, 3);
    const D3DXVECTOR3 p(1, 1, 1);
    D3DXVECTOR3 out;
    ExpectVec(*D3DXVec3TransformCoord(&out, &p, &t), 2, 3, 4);
    ExpectVec(*D3DXVec3TransformNormal(&out, &p, &t), 1, 1, 1);
    D3DXVECTOR4 h;
    D3DXVec3Transform(&h, &p, &t);
    EXPECT_FLOAT_EQ(h.w, 1.0f);
}

// With `rot * move` the point goes (1,0,0) to (0,1,0) to (10,1,0). Swapped, it goes to (11,0,0)
// first and is then turned to (0,11,0).
TEST(D3DXMath, ProductAppliesLeftMatrixFirst) {
    D3DXMATRIX rot, move;
    D3DXMatrixRotationZ(&rot, kPi / 2);
    D3DXMatrixTranslation(&move, 10, 0, 0);
    const D3DXVECTOR3 x(1, 0, 0);
    D3DXVECTOR3 out;
    D3DXMATRIX rotateThenMove = rot * move;
    ExpectVec(*D3DXVec3TransformCoord(&out, &x, &rotateThenMove), 10, 1, 0);
    D3DXMATRIX moveThenRotate = move * rot;
    ExpectVec(*D3DXVec3TransformCoord(&out, &x, &moveThenRotate), 0, 11, 0);
}

TEST(D3DXMath, AxisRotationsAreLeftHanded) {
    D3DXMATRIX m;
    D3DXVECTOR3 out;
    const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    ExpectVec(*D3DXVec3TransformNormal(&out, &y, D3DXMatrixRotationX(&m, kPi / 2)), 0, 0, 1);
    ExpectVec(*D3DXVec3TransformNormal(&out, &z, D3DXMatrixRotationY(&m, kPi / 2)), 1, 0, 0);
    ExpectVec(*D3DXVec3TransformNormal(&out, &x, D3DXMatrixRotationZ(&m, kPi / 2)), 0, 1, 0);
}

// The arguments come as yaw, pitch, roll (Y, X, Z), but the product applies Z, then X, then Y.
TEST(D3DXMath, YawPitchRollIsRollThenPitchThenYaw) {
    D3DXMATRIX ypr, rx, ry, rz;
    D3DXMatrixRotationYawPitchRoll(&ypr, 0.3f, -0.7f, 1.1f);
    D3DXMatrixRotationX(&rx, -0.7f);
    D3DXMatrixRotationY(&ry, 0.3f);
    D3DXMatrixRotationZ(&rz, 1.1f);
    ExpectMatrixNear(ypr, rz * rx * ry);
}

TEST(D3DXMath, QuaternionRotationMatchesAxisRotation) {
    const float half = 0.4f;
    // A quaternion stores the sine and cosine of half the angle, so 0.4 here must match a Z
    // rotation of 0.8.
    const D3DXQUATERNION q(0, 0, std::sin(half), std::cos(half));
    D3DXMATRIX fromQ, fromAxis;
    D3DXMatrixRotationQuaternion(&fromQ, &q);
    ExpectMatrixNear(fromQ, *D3DXMatrixRotationZ(&fromAxis, 2 * half));
}

TEST(D3DXMath, InverseUndoesAndSingularIsRefused) {
    D3DXMATRIX a, b, inv, product, id;
    D3DXMatrixRotationYawPitchRoll(&a, 0.5f, 0.2f, -0.3f);
    D3DXMatrixScaling(&b, 2, 3, 4);
    a = b * a;
    // The translation is written after the product, so it is neither scaled nor rotated. It does
    // not affect the determinant, which stays 2 * 3 * 4 = 24 because a rotation contributes 1.
    a.m[3][0] = 5;
    a.m[3][1] = -6;
    a.m[3][2] = 7;
    float det = 0;
    ASSERT_NE(D3DXMatrixInverse(&inv, &det, &a), nullptr);
    EXPECT_NEAR(det, 24.0f, 1e-3f);
    D3DXMatrixMultiply(&product, &a, &inv);
    ExpectMatrixNear(product, *D3DXMatrixIdentity(&id), 1e-5f);

    D3DXMATRIX flat;
    D3DXMatrixScaling(&flat, 1, 0, 1);
    D3DXMATRIX untouched = inv;
    // A zero Y scale makes the matrix singular. The call returns null and leaves `inv` alone, yet
    // still writes the determinant, which held about 24 before.
    EXPECT_EQ(D3DXMatrixInverse(&inv, &det, &flat), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_TRUE(inv == untouched);
}

TEST(D3DXMath, TransposeSwapsRowsAndColumns) {
    D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16), t;
    D3DXMatrixTranspose(&t, &m);
    EXPECT_EQ(t.m[0][3], 13);
    EXPECT_EQ(t.m[3][0], 4);
    EXPECT_EQ(t.m[1][2], 10);
}

TEST(D3DXMath, LookAtPutsTheTargetOnThePositiveZAxis) {
    const D3DXVECTOR3 eye(3, 4, 5), at(3, 4, 9), up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXVECTOR3 out;
    // The target is 4 units in front of the eye, so it lands at z = 4 with x and y at zero.
    ExpectVec(*D3DXVec3TransformCoord(&out, &at, &view), 0, 0, 4);
    const D3DXVECTOR3 right(4, 4, 5), above(3, 5, 5);
    ExpectVec(*D3DXVec3TransformCoord(&out, &right, &view), 1, 0, 0);
    ExpectVec(*D3DXVec3TransformCoord(&out, &above, &view), 0, 1, 0);
}

TEST(D3DXMath, PerspectiveFovMapsNearToZeroAndFarToOne) {
    D3DXMATRIX p;
    D3DXMatrixPerspectiveFovLH(&p, kPi / 2, 2.0f, 1.0f, 11.0f);
    // The Y scale is cot(45°) = 1, and the aspect ratio of 2 halves it for X. At the near plane, z
    // = 1, the visible corner is therefore (2, 1).
    EXPECT_NEAR(p.m[0][0], 0.5f, kTol);
    EXPECT_NEAR(p.m[1][1], 1.0f, kTol);
    EXPECT_EQ(p.m[2][3], 1.0f);
    EXPECT_EQ(p.m[3][3], 0.0f);
    D3DXVECTOR3 out;
    const D3DXVECTOR3 nearCorner(2, 1, 1), farCentre(0, 0, 11);
    ExpectVec(*D3DXVec3TransformCoord(&out, &nearCorner, &p), 1, 1, 0);
    ExpectVec(*D3DXVec3TransformCoord(&out, &farCentre, &p), 0, 0, 1);
}

TEST(D3DXMath, PerspectiveFormsAgreeOnASymmetricVolume) {
    D3DXMATRIX a, b, c;
    D3DXMatrixPerspectiveLH(&a, 4, 2, 1, 100);
    D3DXMatrixPerspectiveOffCenterLH(&b, -2, 2, -1, 1, 1, 100);
    // Half the height over the near distance is 1 / 1, which gives the angle 2 * atan(1). The
    // aspect ratio is 4 / 2.
    D3DXMatrixPerspectiveFovLH(&c, 2 * std::atan(1.0f), 2.0f, 1, 100);
    ExpectMatrixNear(a, b);
    ExpectMatrixNear(a, c);
}

TEST(D3DXMath, OffCenterPerspectiveMapsTheWindowCornersToTheClipEdges) {
    D3DXMATRIX p;
    D3DXMatrixPerspectiveOffCenterLH(&p, 0, 4, 0, 2, 2, 10);
    D3DXVECTOR3 out;
    const D3DXVECTOR3 lowerLeft(0, 0, 2), upperRight(4, 2, 2);
    ExpectVec(*D3DXVec3TransformCoord(&out, &lowerLeft, &p), -1, -1, 0);
    ExpectVec(*D3DXVec3TransformCoord(&out, &upperRight, &p), 1, 1, 0);
}

TEST(D3DXMath, OrthographicFormsMapTheBoxToClipSpace) {
    D3DXMATRIX o, oc;
    D3DXMatrixOrthoLH(&o, 20, 10, 1, 11);
    D3DXMatrixOrthoOffCenterLH(&oc, -10, 10, -5, 5, 1, 11);
    ExpectMatrixNear(o, oc);
    D3DXVECTOR3 out;
    const D3DXVECTOR3 corner(10, -5, 11);
    ExpectVec(*D3DXVec3TransformCoord(&out, &corner, &o), 1, -1, 1);
    D3DXMatrixOrthoOffCenterLH(&oc, 0, 10, 0, 10, 0, 1);
    const D3DXVECTOR3 origin(0, 0, 0);
    ExpectVec(*D3DXVec3TransformCoord(&out, &origin, &oc), -1, -1, 0);
}

TEST(D3DXMath, ReflectNormalisesThePlane) {
    const D3DXPLANE p(0, 2, 0, -2);  // y = 1
    D3DXMATRIX r;
    D3DXMatrixReflect(&r, &p);
    D3DXVECTOR3 out;
    const D3DXVECTOR3 above(5, 3, -1);
    // The plane scales to (0, 1, 0, -1), so y = 3 mirrors to 2 * 1 - 3 = -1. Used unscaled, it
    // would give -13.
    ExpectVec(*D3DXVec3TransformCoord(&out, &above, &r), 5, -1, -1);
    const D3DXPLANE none(0, 0, 0, 1);
    D3DXMatrixReflect(&r, &none);
    // A plane without a normal cannot be scaled to unit length. The two entries checked are those
    // of the identity.
    EXPECT_EQ(r.m[0][0], 1.0f);
    EXPECT_EQ(r.m[3][1], 0.0f);
}

TEST(D3DXMath, PlaneTransformIsARowVectorProduct) {
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, 0, 2, 0);
    const D3DXPLANE p(0, 1, 0, -1);
    D3DXPLANE out;
    D3DXPlaneTransform(&out, &p, &t);
    EXPECT_FLOAT_EQ(out.a, 0);
    EXPECT_FLOAT_EQ(out.b, 1 + (-1) * 2);
    EXPECT_FLOAT_EQ(out.c, 0);
    EXPECT_FLOAT_EQ(out.d, -1);

    // Moving a plane by a point transform uses its inverse transpose.
    D3DXMATRIX inv, it;
    D3DXMatrixInverse(&inv, nullptr, &t);
    D3DXMatrixTranspose(&it, &inv);
    // The inverse transpose turns the plane y = 1 into (0, 1, 0, -3), which is y = 3, the original
    // moved up by 2.
    D3DXPlaneTransform(&out, &p, &it);
    const D3DXVECTOR3 onMovedPlane(7, 3, 7);
    EXPECT_NEAR(D3DXPlaneDotCoord(&out, &onMovedPlane), 0.0f, kTol);
}

TEST(D3DXMath, NormalizeLeavesZeroAtZero) {
    // The outputs start with nonzero values, so a call that skipped writing for a zero vector
    // would fail here.
    D3DXVECTOR3 v(0, 0, 0), out(9, 9, 9);
    ExpectVec(*D3DXVec3Normalize(&out, &v), 0, 0, 0);
    v = D3DXVECTOR3(3, 0, 4);
    ExpectVec(*D3DXVec3Normalize(&out, &v), 0.6f, 0, 0.8f);
    D3DXVECTOR2 v2(0, 0), o2(1, 1);
    D3DXVec2Normalize(&o2, &v2);
    EXPECT_EQ(o2.x, 0.0f);
    v2 = D3DXVECTOR2(0, -2);
    D3DXVec2Normalize(&o2, &v2);
    EXPECT_FLOAT_EQ(o2.y, -1.0f);
}

TEST(D3DXMath, CrossFollowsTheLeftHandedAxes) {
    const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0);
    D3DXVECTOR3 out;
    ExpectVec(*D3DXVec3Cross(&out, &x, &y), 0, 0, 1);
    EXPECT_FLOAT_EQ(D3DXVec3Dot(&x, &y), 0);
}

}  // namespace
