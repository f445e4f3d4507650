/*
 * Clips line segments against planes and hands lines to the renderer. With a view the records go
 * out as they are; without one, each is copied into a segment, cut to the screen rectangle and
 * collected, and the survivors are drawn in one call. Both clippers share one loop and differ only
 * in the plane function they give it. The caller's records are not changed.
 */
#include "LineList.h"

#include "GraphicsPipe.h"
#include "PipeState.h"
#include "Surface.h"

namespace {

ClipPoint PointOf(const float p[3], uint32_t color) {
    return ClipPoint{p[0], p[1], p[2], color, {}};
}

// Cuts the segment by planeCount planes; side(point, i) is plane i's
// function, positive outside.
template <class Side>
int32_t ClipByPlanes(ClipSegment* segment, int32_t planeCount, Side side) {
    // Each plane works on what the earlier ones left, so a segment that ends up rejected may
    // already have been shortened. A point exactly on a plane counts as inside.
    for (int32_t i = 0; i < planeCount; ++i) {
        const float fs = side(segment->start, i), fe = side(segment->end, i);
        const bool startOut = fs > 0.0f, endOut = fe > 0.0f;
        if (startOut && endOut) return 0;
        if (!startOut && !endOut) continue;
        // Where the plane function is 0 along start -> end; one of the two
        // is outside, so the divisor is not 0.
        ClipPoint cut;
        // With fs = 2 and fe = -6 the cut lies at 2 / 8 = 0.25 of the way from start to end.
        LineList::Lerp3(segment->start, segment->end, &cut, fs / (fs - fe));
        (startOut ? segment->start : segment->end) = cut;
    }
    return 2;
}

}  // namespace

void LineList::Add(const float start[3], const float end[3], uint32_t startColor, uint32_t endColor) {
    mRecords.push_back(LineRecord{{start[0], start[1], start[2]}, {end[0], end[1], end[2]}, startColor, endColor});
}

void LineList::Draw(Surface* target, View* view, uint32_t color) {
    Draw(target, view, mRecords.data(), color, Count());
}

void LineList::Draw(Surface* target, View* view, const LineRecord* records, uint32_t color, int32_t count) {
    if (view) {
        if (CurrentPipe && records && count > 0) CurrentPipe->DrawWorldLines(view, 0, records, color, count);
        if (target) target->ClearFlags(SURF_REFRESHED);
    } else {
        DrawClipped(target, records, color, count);
    }
}

void LineList::DrawClipped(Surface* target, const LineRecord* records, uint32_t color, int32_t count) {
    if (CurrentPipe) {
        // At width 640 the right plane is x - 640: a line from x = 600 to 700 gives -40 and 60, so
        // it is cut at 0.4, which is x = 640. ClipToScreen reads these distances, so they are set
        // before the loop.
        mScreenPlanes[1][3] = -float(CurrentPipe->GetWidth());
        mScreenPlanes[3][3] = -float(CurrentPipe->GetHeight());
    }
    std::vector<LineRecord> survivors;
    if (records && count > 0) {
        survivors.reserve(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            const LineRecord& r = records[i];
            ClipSegment segment{PointOf(r.start, r.startColor), PointOf(r.end, r.endColor)};
            if (ClipToScreen(&segment) != 2) continue;
            const ClipPoint& s = segment.start;
            const ClipPoint& e = segment.end;
            survivors.push_back(LineRecord{{s.x, s.y, s.z}, {e.x, e.y, e.z}, s.color, e.color});
        }
    }
    if (!survivors.empty() && target && (target->Flags() & SURF_RENDERTARGET) && CurrentPipe)
        CurrentPipe->DrawScreenLines(0, survivors.data(), color, int32_t(survivors.size()));
    // The mark is cleared even when no line survived or none was drawn.
    if (target) target->ClearFlags(SURF_REFRESHED);
}

int32_t LineList::ClipToScreen(ClipSegment* segment) const {
    // Left and right planes test x, top and bottom y.
    return ClipByPlanes(segment, 4, [this](const ClipPoint& p, int32_t i) {
        const float* plane = mScreenPlanes[i];
        return (i < 2 ? plane[0] * p.x : plane[1] * p.y) + plane[3];
    });
}

int32_t LineList::ClipToViewPlanes(const float planes[][4], ClipSegment* segment, int32_t planeCount) {
    if (!planes || !segment) return 0;
    // Only the upper end is limited. A count of 0 or less tests no plane and keeps the whole
    // segment.
    if (planeCount > 6) planeCount = 6;
    // Each kind of plane has only its own terms: the side planes no y (left,
    // right) or no x (top, bottom), the near and far planes z alone.
    return ClipByPlanes(segment, planeCount, [planes](const ClipPoint& p, int32_t i) {
        const float* plane = planes[i];
        const float side = i < 2 ? plane[0] * p.x : i < 4 ? plane[1] * p.y : 0.0f;
        return side + plane[2] * p.z + plane[3];
    });
}

void LineList::Lerp3(const ClipPoint& a, const ClipPoint& b, ClipPoint* out, float t) {
    out->x = a.x + t * (b.x - a.x);
    out->y = a.y + t * (b.y - a.y);
    out->z = a.z + t * (b.z - a.z);
    uint32_t color = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float ca = float((a.color >> shift) & 0xFF), cb = float((b.color >> shift) & 0xFF);
        // The 0.5 rounds to nearest, since the cast below cuts off the fraction: from 0 to 255 at
        // t = 0.25 gives 64.25, stored as 64. The limits keep a t outside 0..1 from spilling into
        // the next channel.
        const float c = ca + t * (cb - ca) + 0.5f;
        color |= uint32_t(c < 0.0f ? 0.0f : c > 255.0f ? 255.0f : c) << shift;
    }
    out->color = color;
    for (int k = 0; k < 3; ++k) out->spare[k] = 0;
}
