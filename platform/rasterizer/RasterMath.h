// Small vector arithmetic for the software pipeline. Colours are Vec4 with
// x, y, z, w holding red, green, blue, alpha.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "D3D9Math.h"

namespace vxr {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

// A pixel number from a screen position: clamped far outside any target
// first, so a position past int's range (a w just above zero projects to
// infinity, a line's end far off the surface) converts without overflow.
// NaN goes to the low end.
constexpr float kPixelLimit = float(1 << 30);
inline float ClampPixel(float v) { return v > -kPixelLimit ? (v < kPixelLimit ? v : kPixelLimit) : -kPixelLimit; }
inline int32_t FloorPixel(float v) { return int32_t(std::floor(ClampPixel(v))); }
inline int32_t CeilPixel(float v) { return int32_t(std::ceil(ClampPixel(v))); }

// Division rounding towards minus infinity; b > 0.
inline int64_t FloorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// RowSpan's bounds row after row without its divisions. An edge with
// A = 0 bounds the rows, not x (K = B * y + C >= 0): it narrows the rows
// once. Each other edge bounds x by floor(K / |A|) (negated for a left
// bound), kept as quotient and remainder and stepped by B's each row.
class RowBounds {
public:
    // No rows: for a walker that finds its spans another way.
    RowBounds() {}
    RowBounds(const int64_t* edgeA, const int64_t* edgeB, const int64_t* edgeC, int y0, int y1) {
        int64_t first = y0, last = y1;
        for (int e = 0; e < 3; ++e) {
            if (edgeA[e] != 0) continue;
            const int64_t B = edgeB[e], C = edgeC[e];
            if (B > 0)
                first = std::max(first, -FloorDiv(C, B));  // y >= ceil(-C / B)
            else if (B < 0)
                last = std::min(last, FloorDiv(C, -B));  // y <= floor(C / -B)
            else if (C < 0)
                last = first - 1;
        }
        if (first > last) return;  // no row
        first_ = int(first);
        last_ = int(last);
        for (int e = 0; e < 3; ++e) {
            const int64_t A = edgeA[e];
            if (A == 0) continue;
            Edge& d = A > 0 ? left_[leftCount_++] : right_[rightCount_++];
            const int64_t K = edgeB[e] * first + edgeC[e];
            d.a = A > 0 ? A : -A;
            d.q = FloorDiv(K, d.a);
            d.r = K - d.q * d.a;
            d.qb = FloorDiv(edgeB[e], d.a);
            d.rb = edgeB[e] - d.qb * d.a;
        }
    }

    // The rows any span can be on.
    int First() const { return first_; }
    int Last() const { return last_; }

    // This row's span within [x0, x1] (false when empty), then on to the
    // next row; rows are taken in order from First().
    bool Next(int64_t x0, int64_t x1, int64_t& lo, int64_t& hi) {
        lo = x0;
        hi = x1;
        for (int i = 0; i < leftCount_; ++i) {
            lo = std::max(lo, -left_[i].q);
            left_[i].Step();
        }
        for (int i = 0; i < rightCount_; ++i) {
            hi = std::min(hi, right_[i].q);
            right_[i].Step();
        }
        return lo <= hi;
    }

private:
    // Only the first leftCount_ and rightCount_ are set and read: left
    // unset, a triangle's walk does not pay for clearing six.
    struct Edge {
        int64_t q, r, qb, rb, a;
        // Without a branch: where an edge's slope is not a whole number of
        // pixels per row, whether the remainder carries changes from row to
        // row as no predictor can follow.
        void Step() {
            r += rb;
            const int64_t carry = -int64_t(r >= a);
            q += qb - carry;
            r -= a & carry;
        }
    };
    Edge left_[3], right_[3];
    int leftCount_ = 0, rightCount_ = 0;
    int first_ = 0, last_ = -1;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(Vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline float Length(Vec3 a) {
    return std::sqrt(Dot(a, a));
}
inline Vec3 Normalize(Vec3 a) {
    float len = Length(a);
    return len > 0.0f ? a * (1.0f / len) : Vec3{};
}

inline Vec4 operator+(Vec4 a, Vec4 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Vec4 operator-(Vec4 a, Vec4 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline Vec4 operator*(Vec4 a, Vec4 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}
inline Vec4 operator*(Vec4 a, float s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}

// Clamps to 0..1; NaN becomes 0, so every later conversion to an integer is defined.
inline float Saturate(float v) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}
inline Vec4 Saturate(Vec4 c) {
    return {Saturate(c.x), Saturate(c.y), Saturate(c.z), Saturate(c.w)};
}

inline Vec4 FromColorValue(const D3DCOLORVALUE& c) {
    return {c.r, c.g, c.b, c.a};
}

// A D3DCOLOR (0xAARRGGBB) as floats 0..1.
inline Vec4 UnpackColor(uint32_t argb) {
    constexpr float k = 1.0f / 255.0f;
    return {float((argb >> 16) & 0xFF) * k, float((argb >> 8) & 0xFF) * k, float(argb & 0xFF) * k,
            float(argb >> 24) * k};
}

inline uint32_t ToUnorm(float v, uint32_t maxValue) {
    v = Saturate(v);
    return uint32_t(v * float(maxValue) + 0.5f);
}

inline uint32_t PackColor(Vec4 c) {
    return (ToUnorm(c.w, 255) << 24) | (ToUnorm(c.x, 255) << 16) | (ToUnorm(c.y, 255) << 8) | ToUnorm(c.z, 255);
}

// Row vector times matrix, Direct3D's convention.
inline Vec4 Transform(const D3DMATRIX& m, Vec4 v) {
    return {v.x * m._11 + v.y * m._21 + v.z * m._31 + v.w * m._41,
            v.x * m._12 + v.y * m._22 + v.z * m._32 + v.w * m._42,
            v.x * m._13 + v.y * m._23 + v.z * m._33 + v.w * m._43,
            v.x * m._14 + v.y * m._24 + v.z * m._34 + v.w * m._44};
}

inline Vec3 TransformPoint(const D3DMATRIX& m, Vec3 p) {
    return {p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
            p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43};
}

inline Vec3 TransformDirection(const D3DMATRIX& m, Vec3 d) {
    return {d.x * m._11 + d.y * m._21 + d.z * m._31, d.x * m._12 + d.y * m._22 + d.z * m._32,
            d.x * m._13 + d.y * m._23 + d.z * m._33};
}

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b);
D3DMATRIX Identity();
// The upper 3x3 of the whole matrix's inverse transpose, for normals; when
// that is singular, the inverse transpose of the upper 3x3, or identity.
D3DMATRIX NormalMatrix(const D3DMATRIX& m);

}  // namespace vxr
