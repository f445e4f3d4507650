// Clipping of polygons and lines in homogeneous space: every plane keeps
// dot(plane, pos) >= 0, every enabled user plane a clip distance >= 0.
// New vertices are always computed from the inside vertex towards the
// outside one, so two triangles sharing an edge get identical new vertices.
#pragma once

#include "RasterMath.h"
#include "VertexProcessing.h"

namespace vxr {

inline constexpr uint32_t kMaxClipPlanesTotal = 8 + kMaxClipPlanes;
inline constexpr uint32_t kMaxClippedVertices = 3 + kMaxClipPlanesTotal;

struct ClipSetup {
    Vec4 planes[8];
    uint32_t planeCount = 0;
    uint32_t userMask = 0;
    int varyingCount = 0;
};

class Clipper {
public:
    // Clips the triangle; returns the number of polygon vertices written to
    // `out` (0 when nothing is left).
    uint32_t ClipTriangle(const ClipSetup& c, const RasterVertex* a, const RasterVertex* b, const RasterVertex* d,
                          const RasterVertex** out);
    // Clips a line; false when nothing is left.
    bool ClipLine(const ClipSetup& c, const RasterVertex* a, const RasterVertex* b, const RasterVertex** out);
    // True when a point lies inside every plane.
    static bool PointInside(const ClipSetup& c, const RasterVertex& v);

private:
    const RasterVertex* Intersect(const ClipSetup& c, const RasterVertex* in, const RasterVertex* outside, float dIn,
                                  float dOut);
    RasterVertex scratch_[2 * kMaxClipPlanesTotal + 2];
    uint32_t used_ = 0;
};

}  // namespace vxr
