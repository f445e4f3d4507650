/*
 * Turns unit quaternions into rotation matrices and blends between two of them. Nothing here
 * normalises, so the inputs must already have length 1.
 */
#include "Quaternion.h"

#include <cmath>

#include "Matrix.h"

// With z = w = 0.7071 the first row is (0, -1, 0), the opposite sense to a positive roll in
// Transform's world mode.
void Quaternion::ToMatrix(float out[16]) const {
    const float xx = 2 * x * x, yy = 2 * y * y, zz = 2 * z * z;
    const float xy = 2 * x * y, xz = 2 * x * z, yz = 2 * y * z;
    const float xw = 2 * x * w, yw = 2 * y * w, zw = 2 * z * w;
    const float r[16] = {1 - (yy + zz),
                         xy - zw,
                         xz + yw,
                         0,  //
                         xy + zw,
                         1 - (xx + zz),
                         yz - xw,
                         0,  //
                         xz - yw,
                         yz + xw,
                         1 - (xx + yy),
                         0,  //
                         0,
                         0,
                         0,
                         1};
    for (int i = 0; i < 16; ++i) out[i] = r[i];
}

void Quaternion::ToMatrix(Matrix& out) const {
    ToMatrix(out.Floats());
}

void Quaternion::Slerp(const Quaternion& a, const Quaternion& bIn, float t) {
    Quaternion b = bIn;
    float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation; flipping one makes the blend take the shorter way round.
    if (c < 0) {
        c = -c;
        b = Quaternion(-b.x, -b.y, -b.z, -b.w);
    }
    float s0, s1;
    // Below about 0.2 radians the sine nears zero and the division loses precision. The linear
    // blend is not renormalised: at c = 0.98 its midpoint has length about 0.995.
    if (1 - c > 0.02f) {
        const float omega = std::acos(c);
        const float sinOmega = std::sin(omega);
        s0 = std::sin((1 - t) * omega) / sinOmega;
        s1 = std::sin(t * omega) / sinOmega;
    } else {
        s0 = 1 - t;
        s1 = t;
    }
    // a may alias this: read it before writing.
    const Quaternion r(s0 * a.x + s1 * b.x, s0 * a.y + s1 * b.y, s0 * a.z + s1 * b.z, s0 * a.w + s1 * b.w);
    *this = r;
}
