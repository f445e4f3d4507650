/*
 * Checks the math types against hand-worked numbers: matrices, transforms, quaternions, a power
 * lookup table and the free vector functions. Matrices are 4x4 and multiply row vectors, so the
 * offset sits in elements 12 to 14 and the left factor of a product acts first. A Transform can be
 * used wherever a Matrix is read, and its setters feed the same elements that Floats() hands to
 * GraphicsMath. Flags are state next to the elements: they record a known identity or a scale
 * still to be applied, so tests compare them separately from the numbers. The tests share no
 * objects and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "D3DXMath.h"
#include "GraphicsMath.h"
#include "Matrix.h"
#include "PowerTable.h"
#include "Quaternion.h"
#include "Transform.h"

namespace {

constexpr float kHalfPi = 1.5707964f;
// The cosine of a float quarter turn is not exactly zero, so rotated results are compared within
// this tolerance. Values that must be stored or copied untouched use EXPECT_EQ instead.
constexpr float kTol = 1e-5f;

void ExpectVec(const float* v, float x, float y, float z, float tol = kTol) {
    EXPECT_NEAR(v[0], x, tol);
    EXPECT_NEAR(v[1], y, tol);
    EXPECT_NEAR(v[2], z, tol);
}

TEST(Matrix, IdentityFlagFollowsTheConstructorAndSetIdentity) {
    Matrix id(true);
    EXPECT_EQ(id.Flags(), MATRIXF_IDENTITY);
    EXPECT_TRUE(id.CheckIdentity());

    Matrix blank(false);
    EXPECT_EQ(blank.Flags(), 0u);
    blank.SetFlags(MATRIXF_SCALE);
    // SetIdentity adds its own flag and leaves the others, so a scale flag raised earlier survives
    // it.
    blank.SetIdentity();
    EXPECT_EQ(blank.Flags(), MATRIXF_IDENTITY | MATRIXF_SCALE);
}

TEST(Matrix, CheckIdentityIsExact) {
    Matrix m(false);
    float f[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Far below kTol, yet enough to fail: the check compares exactly. Afterwards the identity flag
    // agrees with the answer, clear here and set once the element is back to 0.
    f[6] = 1e-7f;
    m.SetFloats(f);
    EXPECT_FALSE(m.CheckIdentity());
    EXPECT_EQ(m.Flags(), 0u);
    f[6] = 0;
    m.SetFloats(f);
    EXPECT_TRUE(m.CheckIdentity());
    EXPECT_EQ(m.Flags(), MATRIXF_IDENTITY);
}

TEST(Matrix, ProductUsesRowVectors) {
    Transform rotate;  // yaw a quarter turn: x goes to -z
    rotate.SetOrientation(0, kHalfPi, 0);
    Matrix move;
    move.m[3][0] = 10;
    Matrix both(false);
    // Rotation first: (1,0,0) turns to (0,0,-1), then moves to (10,0,-1). Multiply below puts its
    // argument on the right, so there the move comes first: (11,0,0) turns to (0,0,-11).
    both.SetProduct(rotate, move);
    const float x[3] = {1, 0, 0};
    float out[3];
    GraphicsMath::TransformPoint(x, out, both.Floats());
    ExpectVec(out, 10, 0, -1);

    Matrix other = move;
    other.Multiply(rotate);
    GraphicsMath::TransformPoint(x, out, other.Floats());
    ExpectVec(out, 0, 0, -11);
}

TEST(Matrix, TransposeAndSetColumn) {
    Matrix m(false);
    float f[16];
    for (int i = 0; i < 16; ++i) f[i] = static_cast<float>(i);
    m.SetFloats(f);
    float t[16];
    m.GetTransposed(t);
    EXPECT_EQ(t[1], 4.0f);
    EXPECT_EQ(t[12], 3.0f);
    Matrix s(false);
    s.SetTransposed(m);
    s.Transpose();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.Floats()[i], f[i]);

    const float v[3] = {7, 8, 9};
    // Only the upper three elements of the column are replaced; the bottom one keeps its 14, from
    // 3 * 4 + 2.
    m.SetColumn(2, v);
    EXPECT_EQ(m.m[0][2], 7.0f);
    EXPECT_EQ(m.m[1][2], 8.0f);
    EXPECT_EQ(m.m[2][2], 9.0f);
    EXPECT_EQ(m.m[3][2], 14.0f);
}

TEST(Matrix, AffineInverseUndoesARigidMotion) {
    Transform t;
    t.SetOrientation(0.3f, -1.2f, 0.8f);
    t.SetPosition(4, -5, 6);
    Matrix inv(false);
    // SetInverseAffine writes m[3][3] but not these three elements, so the caller has to supply
    // them before the result is used in a full 4x4 product.
    inv.m[0][3] = 0;
    inv.m[1][3] = 0;
    inv.m[2][3] = 0;
    inv.SetInverseAffine(t);
    EXPECT_EQ(inv.m[3][3], 1.0f);
    Matrix product(false);
    product.SetProduct(t, inv);
    Matrix id;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.Floats()[i], id.Floats()[i], 1e-5f) << i;

    float plain[16];
    t.GetInverseAffine(plain);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(plain[i], inv.Floats()[i]) << i;
    Matrix inPlace = t;
    inPlace.InvertAffine();
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(inPlace.Floats()[i], inv.Floats()[i]) << i;
}

TEST(Matrix, AffineInverseKeepsItsOwnFourthColumn) {
    Matrix source;
    source.m[0][3] = 5;  // not affine: the column is not part of the inverse
    Matrix target(false);
    target.m[1][3] = 7;
    target.SetInverseAffine(source);
    EXPECT_EQ(target.m[0][3], 0.0f);
    EXPECT_EQ(target.m[1][3], 7.0f);
}

TEST(Transform, DefaultIsIdentity) {
    Transform t;
    EXPECT_EQ(t.Flags(), MATRIXF_IDENTITY);
    EXPECT_TRUE(t.CheckIdentity());
    EXPECT_EQ(t.Mode(), TRANSFORM_MODE_WORLD);
    float sx, sy, sz;
    t.GetScale(&sx, &sy, &sz);
    EXPECT_EQ(sx, 1.0f);
    EXPECT_EQ(sz, 1.0f);
    t.GetPosition(nullptr, nullptr, nullptr);
}

TEST(Transform, WorldModeRotationIsYawPitchRoll) {
    const float p = 0.4f, y = -2.1f, r = 1.3f;
    Transform t;
    t.SetOrientation(p, y, r);
    D3DXMATRIX d;
    // The argument orders differ: D3DX takes yaw, pitch, roll, while SetOrientation takes pitch,
    // yaw, roll.
    D3DXMatrixRotationYawPitchRoll(&d, y, p, r);
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(t.m[row][c], d.m[row][c], kTol);
    EXPECT_EQ(t.m[0][3], 0.0f);
}

TEST(Transform, OrientationIsWrappedKeepingItsSign) {
    Transform t;
    t.SetOrientation(7.0f, 0, 0);
    float pitch;
    t.GetOrientation(&pitch, nullptr, nullptr);
    // One full turn is taken off: 7 becomes about 0.717. For -7 the result is about -0.717, not
    // the equivalent positive angle 5.566.
    EXPECT_FLOAT_EQ(pitch, 7.0f - 6.2831855f);
    t.SetOrientation(-7.0f, 0, 0);
    t.GetOrientation(&pitch, nullptr, nullptr);
    EXPECT_LT(pitch, 0.0f);
    EXPECT_FLOAT_EQ(pitch, -(7.0f - 6.2831855f));
}

TEST(Transform, WorldModePositionIsWrittenAsGiven) {
    Transform t;
    t.SetOrientation(0, kHalfPi, 0);
    const Matrix before = t;
    t.SetPosition(1, 2, 3);
    EXPECT_EQ(t.m[3][0], 1.0f);
    EXPECT_EQ(t.m[3][1], 2.0f);
    EXPECT_EQ(t.m[3][2], 3.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(t.m[r][c], before.m[r][c]);
    // Rotation first, then the offset: the row-vector convention.
    const float x[3] = {1, 0, 0};
    float out[3];
    GraphicsMath::TransformPoint(x, out, t.Floats());
    ExpectVec(out, 1, 2, 2);
}

TEST(Transform, OtherModesExpressThePositionInTheRotatedAxes) {
    Transform t;
    t.SetMode(1);
    t.SetOrientation(0, kHalfPi, 0);
    t.SetPosition(1, 0, 0);
    // Outside world mode the position is turned by the orientation before it is stored in the
    // matrix: (1,0,0) under a quarter yaw becomes (0,0,-1). The unrotated position has to be kept
    // as well, since the next SetOrientation works the row out afresh.
    ExpectVec(&t.m[3][0], 0, 0, -1);
    EXPECT_EQ(t.m[3][3], 1.0f);
    // A new orientation moves the stored position with it.
    t.SetOrientation(0, 0, 0);
    ExpectVec(&t.m[3][0], 1, 0, 0);
}

TEST(Transform, ScaleWaitsForApplyScaleAndAppliesOnce) {
    Transform t;
    t.SetOrientation(0.2f, 0.3f, 0.4f);
    const Matrix before = t;
    // Only recorded at this point: the flag goes up and the elements stay as they were. ApplyScale
    // multiplies the rows and drops the flag, which makes the second call harmless.
    t.SetScale(2, 3, 4);
    EXPECT_TRUE(t.Flags() & MATRIXF_SCALE);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.Floats()[i], before.Floats()[i]);
    t.ApplyScale();
    t.ApplyScale();
    EXPECT_FALSE(t.Flags() & MATRIXF_SCALE);
    // Row r is multiplied by 2 + r, that is 2, 3 and 4, so each factor acts along the object's own
    // axis before the rotation. The offset row is not scaled.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(t.m[r][c], before.m[r][c] * (2.0f + r));
    EXPECT_EQ(t.m[3][0], before.m[3][0]);
}

TEST(Transform, RebuildReappliesEverything) {
    Transform t;
    t.SetOrientation(0.1f, 0.2f, 0.3f);
    t.SetPosition(1, 2, 3);
    t.SetScale(2, 2, 2);
    t.ApplyScale();
    const Matrix built = t;
    // Raises the scale flag again on rows that already carry the factor 2. The match with the
    // earlier copy shows that Rebuild starts over from the stored values; scaling the present rows
    // would give 4.
    t.SetScale(2, 2, 2);
    t.Rebuild();
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(t.Floats()[i], built.Floats()[i]) << i;
}

TEST(Quaternion, ToMatrixOfAQuarterTurnAboutZ) {
    const float s = std::sqrt(0.5f);
    const Quaternion q(0, 0, s, s);
    float m[16];
    q.ToMatrix(m);
    // Read as row vectors like the matrices above, this sends x to -y and y to x.
    ExpectVec(m, 0, -1, 0);
    ExpectVec(m + 4, 1, 0, 0);
    ExpectVec(m + 8, 0, 0, 1);
    ExpectVec(m + 12, 0, 0, 0);
    EXPECT_EQ(m[15], 1.0f);

    Matrix target(false);
    target.SetFlags(MATRIXF_SCALE);
    Quaternion().ToMatrix(target);
    EXPECT_TRUE(target.CheckIdentity());
    EXPECT_EQ(target.Flags(), MATRIXF_IDENTITY | MATRIXF_SCALE);
}

void ExpectQuat(const Quaternion& q, float x, float y, float z, float w) {
    EXPECT_NEAR(q.x, x, kTol);
    EXPECT_NEAR(q.y, y, kTol);
    EXPECT_NEAR(q.z, z, kTol);
    EXPECT_NEAR(q.w, w, kTol);
}

TEST(Quaternion, SlerpEndPointsAndMidpoint) {
    const Quaternion a;  // identity
    const float s = std::sin(0.25f * 3.14159265f), c = std::cos(0.25f * 3.14159265f);
    const Quaternion b(0, 0, s, c);  // a quarter turn about z
    Quaternion r;
    r.Slerp(a, b, 0);
    ExpectQuat(r, 0, 0, 0, 1);
    r.Slerp(a, b, 1);
    ExpectQuat(r, 0, 0, s, c);
    r.Slerp(a, b, 0.5f);  // an eighth of a turn
    // A quaternion holds half the turn's angle, so an eighth of a turn has the sine and cosine of
    // pi / 8.
    ExpectQuat(r, 0, 0, std::sin(0.125f * 3.14159265f), std::cos(0.125f * 3.14159265f));
}

TEST(Quaternion, SlerpTakesTheShorterArc) {
    // Negating all four components gives the same rotation. The dot product is -1 here, so the
    // blend has to flip one input's sign and stays at a, even for t = 1.
    const Quaternion a(0.5f, 0.5f, 0.5f, 0.5f), negA(-0.5f, -0.5f, -0.5f, -0.5f);
    for (float t : {0.0f, 0.3f, 1.0f}) {
        Quaternion r;
        r.Slerp(a, negA, t);
        ExpectQuat(r, 0.5f, 0.5f, 0.5f, 0.5f);
    }
}

TEST(Quaternion, NearlyEqualRotationsBlendLinearly) {
    const Quaternion a(0, 0, 0, 1);
    // The dot product with a is 0.99, close enough for the plain weighted sum. That sum is not
    // normalized: w is 0.9975, where a true arc would give about 0.9994.
    const Quaternion b(0, 0, std::sqrt(1 - 0.99f * 0.99f), 0.99f);
    Quaternion r;
    r.Slerp(a, b, 0.25f);
    ExpectQuat(r, 0, 0, 0.25f * b.z, 0.75f + 0.25f * b.w);
    r = a;
    r.Slerp(r, b, 1.0f);  // output may be an input
    ExpectQuat(r, b.x, b.y, b.z, b.w);
}

TEST(PowerTable, LinearTableLooksUpScaledSamples) {
    PowerTable t(256, 1.0f);
    EXPECT_EQ(t.Count(), 256);
    EXPECT_FLOAT_EQ(t.Lookup(0.5f), 127.5f);
    EXPECT_FLOAT_EQ(t.Lookup(1.0f), 255.0f);
    EXPECT_FLOAT_EQ(t.Lookup(0.0f), 0.0f);
}

TEST(PowerTable, OutOfRangeLookupsStayInsideTheTable) {
    PowerTable t(16, 2.0f);
    EXPECT_FLOAT_EQ(t.Lookup(-3.0f), 0.0f);
    EXPECT_FLOAT_EQ(t.Lookup(50.0f), 255.0f);
    // NaN fails every ordered comparison, so a plain range clamp could let it through to the
    // index; it has to end up at 0.
    EXPECT_FLOAT_EQ(t.Lookup(std::nanf("")), 0.0f);
    // 0.25 is exactly 4/16, giving (4/16)^2 = 0.0625. With samples 1/15 apart it would fall
    // between two of them, and a straight line there gives about 0.0633.
    EXPECT_FLOAT_EQ(t.Lookup(0.25f), 0.0625f * 255.0f);
    t.SetExponent(1.0f);
    EXPECT_FLOAT_EQ(t.Lookup(0.25f), 0.25f * 255.0f);
}

TEST(PowerTable, EmptyTableReturnsZero) {
    PowerTable t(0, 2.0f);
    EXPECT_EQ(t.Lookup(0.5f), 0.0f);
    // A negative count behaves as an empty table.
    PowerTable negative(-5, 1.0f);
    EXPECT_EQ(negative.Lookup(1.0f), 0.0f);
}

TEST(VectorOps, TableOfResults) {
    const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6}, c[3] = {0.5f, 0.5f, 0.5f};
    float out[3];
    GraphicsMath::MultiplyAdd(a, b, c, out);
    ExpectVec(out, 4.5f, 10.5f, 18.5f);
    // The factor belongs to the first vector: 1 * 2 + 0.5 = 2.5.
    GraphicsMath::ScaleAdd(a, 2, c, out);
    ExpectVec(out, 2.5f, 4.5f, 6.5f);
    GraphicsMath::Lerp(a, b, out, 0.5f);
    ExpectVec(out, 2.5f, 3.5f, 4.5f);
    EXPECT_FLOAT_EQ(GraphicsMath::Dot(a, b), 32);
    GraphicsMath::Cross(a, b, out);
    ExpectVec(out, -3, 6, -3);
    EXPECT_FLOAT_EQ(GraphicsMath::DistanceSquared(a, b), 27);
}

TEST(VectorOps, NormalizeAndLerpColorEdges) {
    float zero[3] = {0, 0, 0};
    // A zero vector has no direction and stays zero, with no division by its length.
    GraphicsMath::Normalize(zero);
    ExpectVec(zero, 0, 0, 0);
    float v[3] = {0, 3, 4};
    GraphicsMath::Normalize(v);
    ExpectVec(v, 0, 0.6f, 0.8f);
    const float one[3] = {1, 1, 1}, two[3] = {2, 2, 2};
    float out[3];
    GraphicsMath::LerpColor(one, two, out, 0.5f);
    // The halfway value 1.5 is limited to 1 in each channel, unlike Lerp.
    ExpectVec(out, 1, 1, 1);
}

TEST(VectorOps, RotateIgnoresAndTransformAddsTheTranslation) {
    Transform t;
    t.SetOrientation(0, kHalfPi, 0);
    t.SetPosition(5, 6, 7);
    const float z[3] = {0, 0, 1};
    float out[3];
    GraphicsMath::RotateVector(z, out, t.Floats());
    ExpectVec(out, 1, 0, 0);
    GraphicsMath::TransformPoint(z, out, t.Floats());
    ExpectVec(out, 6, 6, 7);
    float m[16];
    Matrix other;
    other.m[3][0] = 1;
    GraphicsMath::MultiplyMatrices(t.Floats(), other.Floats(), m);
    // The offsets add up, 5 + 1, because the second matrix has no rotation to turn the first one's
    // offset.
    EXPECT_FLOAT_EQ(m[12], 6.0f);
}

}  // namespace
