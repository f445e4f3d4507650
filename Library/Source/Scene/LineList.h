// Debug and overlay lines: a list of line records drawn onto a target
// either as world lines seen through a view, or as screen lines clipped to
// the screen rectangle first. The clippers cut one segment against a set
// of planes (a, b, c, d), a point being outside a plane when
// a*x + b*y + c*z + d > 0.
//
// Clipped points carry their depth and colour interpolated along the line,
// so that screen lines drawn with PerRecordColour keep their colours.
#pragma once

#include <cstdint>
#include <vector>

#include "EngineObject.h"
#include "LineRecord.h"

class Surface;
class View;

// A clipper's point: position and the colour that travels with it
// (28 bytes, as the clippers' segments hold them).
struct ClipPoint {
    float x, y, z;
    uint32_t color;
    uint32_t spare[3];
};

struct ClipSegment {
    ClipPoint start;
    ClipPoint end;
};

class LineList : public EngineObject {
public:
    // ---- The list's own records ----
    void Add(const float start[3], const float end[3], uint32_t startColor, uint32_t endColor);
    void Clear() { mRecords.clear(); }
    int32_t Count() const { return int32_t(mRecords.size()); }
    const LineRecord* Records() const { return mRecords.data(); }
    // Draws the list's own records (see the next Draw).
    void Draw(Surface* target, View* view, uint32_t color);

    // ---- Drawing records ----
    // With a view, the records go to the renderer as world lines, unclipped;
    // without, they are clipped to the screen (DrawClipped). The target's
    // device copy is no longer current afterwards either way.
    void Draw(Surface* target, View* view, const LineRecord* records, uint32_t color, int32_t count);
    // Draws the parts of the records inside the screen as screen lines,
    // only on a render target.
    void DrawClipped(Surface* target, const LineRecord* records, uint32_t color, int32_t count);

    // ---- Clipping: 2 when some of the segment is kept (in place), else 0 ----
    // Against mScreenPlanes in the order left, right, top, bottom.
    int32_t ClipToScreen(ClipSegment* segment) const;
    // Against the first planeCount (1..6) of a view's view-space planes in
    // their order left, right, top, bottom, near, far.
    static int32_t ClipToViewPlanes(const float planes[][4], ClipSegment* segment, int32_t planeCount);
    // out = a + t (b - a) for x, y, z and each colour channel.
    static void Lerp3(const ClipPoint& a, const ClipPoint& b, ClipPoint* out, float t);

    // Left, right, top and bottom; the right and bottom distances follow the
    // renderer's screen size at each DrawClipped.
    float mScreenPlanes[4][4] = {{-1, 0, 0, 0}, {1, 0, 0, 0}, {0, -1, 0, 0}, {0, 1, 0, 0}};

private:
    std::vector<LineRecord> mRecords;
};
