/*
 * Cuts triangles and lines down to the part inside the active planes, and tests points against
 * them. A triangle passes through the planes one at a time, each step taking the polygon left by
 * the one before; a line has its ends moved inwards in the same way. Results are pointers, either
 * to the caller's own vertices or to new ones in scratch_. The next ClipTriangle or ClipLine on
 * the same object reuses that storage, so results must be used before then.
 */
#include "Clipper.h"

#include <utility>

namespace vxr {

namespace {

// User planes are numbered after the fixed ones: with planeCount 6, plane 7 reads clipDist[1].
inline float Distance(const ClipSetup& c, uint32_t plane, const RasterVertex& v) {
    if (plane < c.planeCount) {
        const Vec4& p = c.planes[plane];
        return p.x * v.pos.x + p.y * v.pos.y + p.z * v.pos.z + p.w * v.pos.w;
    }
    return v.clipDist[plane - c.planeCount];
}

inline bool PlaneActive(const ClipSetup& c, uint32_t plane) {
    return plane < c.planeCount || (c.userMask & (1u << (plane - c.planeCount)));
}

}  // namespace

const RasterVertex* Clipper::Intersect(const ClipSetup& c, const RasterVertex* in, const RasterVertex* outside,
                                       float dIn, float dOut) {
    RasterVertex& r = scratch_[used_++];
    // The fraction of the way to the outside vertex: dIn 3 and dOut -1 give t = 0.75.
    const float t = dIn / (dIn - dOut);
    r.pos = in->pos + (outside->pos - in->pos) * t;
    for (int i = 0; i < c.varyingCount; ++i) r.var[i] = in->var[i] + (outside->var[i] - in->var[i]) * t;
    // Later user planes read these distances from the new vertex, so they must be interpolated
    // too; disabled ones keep stale values.
    for (uint32_t i = 0; i < kMaxClipPlanes; ++i)
        if (c.userMask & (1u << i)) r.clipDist[i] = in->clipDist[i] + (outside->clipDist[i] - in->clipDist[i]) * t;
    r.pointSize = in->pointSize;
    return &r;
}

uint32_t Clipper::ClipTriangle(const ClipSetup& c, const RasterVertex* a, const RasterVertex* b, const RasterVertex* d,
                               const RasterVertex** out) {
    used_ = 0;
    // Most triangles lie inside every plane: the same distances, tested
    // once, before the polygon loop.
    if (c.userMask == 0) {
        bool inside = true;
        for (uint32_t plane = 0; plane < c.planeCount && inside; ++plane) {
            const Vec4& p = c.planes[plane];
            auto in = [&](const RasterVertex& v) {
                return p.x * v.pos.x + p.y * v.pos.y + p.z * v.pos.z + p.w * v.pos.w >= 0.0f;
            };
            inside = in(*a) && in(*b) && in(*d);
        }
        if (inside) {
            out[0] = a;
            out[1] = b;
            out[2] = d;
            return 3;
        }
    }
    const RasterVertex* bufA[kMaxClippedVertices + 1];
    const RasterVertex* bufB[kMaxClippedVertices + 1];
    const RasterVertex** src = bufA;
    const RasterVertex** dst = bufB;
    src[0] = a;
    src[1] = b;
    src[2] = d;
    uint32_t n = 3;
    for (uint32_t plane = 0; plane < c.planeCount + kMaxClipPlanes && n > 0; ++plane) {
        if (!PlaneActive(c, plane)) continue;
        float dist[kMaxClippedVertices + 1];
        bool allIn = true;
        for (uint32_t i = 0; i < n; ++i) {
            dist[i] = Distance(c, plane, *src[i]);
            // Written as a negation so that a NaN distance counts as outside.
            if (!(dist[i] >= 0.0f)) allIn = false;
        }
        if (allIn) continue;
        uint32_t m = 0;
        // Walks the edges in order, which keeps the winding. Distances 1, 1, -1 emit a, b, a point
        // on b-d and one on d-a, both at t = 0.5: four vertices.
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t j = (i + 1) % n;
            const bool inI = dist[i] >= 0.0f, inJ = dist[j] >= 0.0f;
            if (inI) dst[m++] = src[i];
            if (inI != inJ) {
                dst[m++] = inI ? Intersect(c, src[i], src[j], dist[i], dist[j])
                               : Intersect(c, src[j], src[i], dist[j], dist[i]);
            }
        }
        n = m;
        std::swap(src, dst);
    }
    for (uint32_t i = 0; i < n; ++i) out[i] = src[i];
    return n;
}

bool Clipper::ClipLine(const ClipSetup& c, const RasterVertex* a, const RasterVertex* b, const RasterVertex** out) {
    used_ = 0;
    for (uint32_t plane = 0; plane < c.planeCount + kMaxClipPlanes; ++plane) {
        if (!PlaneActive(c, plane)) continue;
        // Measured afresh for each plane, since an earlier one may have replaced an end.
        const float da = Distance(c, plane, *a), db = Distance(c, plane, *b);
        const bool inA = da >= 0.0f, inB = db >= 0.0f;
        if (!inA && !inB) return false;
        if (inA && !inB)
            b = Intersect(c, a, b, da, db);
        else if (!inA && inB)
            a = Intersect(c, b, a, db, da);
    }
    out[0] = a;
    out[1] = b;
    return true;
}

bool Clipper::PointInside(const ClipSetup& c, const RasterVertex& v) {
    for (uint32_t plane = 0; plane < c.planeCount + kMaxClipPlanes; ++plane)
        if (PlaneActive(c, plane) && !(Distance(c, plane, v) >= 0.0f)) return false;
    return true;
}

}  // namespace vxr
