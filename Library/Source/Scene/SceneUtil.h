// Small helpers the scene layer's files share.
#pragma once

#include <cmath>
#include <cstdint>

class MeshStrip;
class Mesh;
class Instance;

// Vertex v of a strip in whichever form it is (file-form part A, else the
// interleaved vertices); null when v is out of range or the strip has none.
// (MeshGeometry.cpp)
const float* StripPosition(const MeshStrip& s, int32_t v);
// The eight corners of a box in the engine's corner order: 0 (x1,y0,z0),
// 1 (x1,y0,z1), 2 (x0,y0,z1), 3 (x0,y0,z0), then 4-7 the same at y1.
// (MeshGeometry.cpp)
void CornersFromBox(const float lo[3], const float hi[3], float out[8][3]);
// Collision face k of the mesh where it lies: its corners and its plane's
// normal, moved by the owner's world matrix when the owner is moveable (a
// static mesh is stored in world space). False when the face, its strip, a
// vertex or its plane cannot be had. (HatProbes.cpp)
bool WorldFace(const Instance* owner, const Mesh* mesh, int32_t k, float v[3][3], float n[3]);

// Truncated toward zero; NaN gives 0 and values beyond the int range its
// nearest end, where a plain conversion would be undefined.
inline int32_t TruncToInt(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483520.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int32_t(value);
}

// A collision face's dominant-axis code for its normal: 0 +x, 1 -x, 2 +y,
// 3 -y, 4 +z, 5 -z; ties go to z before y before x.
inline uint16_t DominantAxisCode(const float n[3]) {
    const float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    const int axis = ax <= ay ? (ay <= az ? 2 : 1) : (ax <= az ? 2 : 0);
    return uint16_t(2 * axis + (n[axis] > 0 ? 0 : 1));
}

// Copies v[0..] into each output given (d only when v has four).
inline void CopyOut(const float* v, float* a, float* b, float* c, float* d = nullptr) {
    if (a) *a = v[0];
    if (b) *b = v[1];
    if (c) *c = v[2];
    if (d) *d = v[3];
}

// a, b, c normalised and d kept; false (nothing written) for a zero normal.
inline bool NormalisePlane(float a, float b, float c, float d, float out[4]) {
    const float length = std::sqrt(a * a + b * b + c * c);
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    out[0] = a / length;
    out[1] = b / length;
    out[2] = c / length;
    out[3] = d;
    return true;
}
