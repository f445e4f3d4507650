// Pixel programs shade 2x2 quads aligned on even pixels (tiles are a whole
// number of quads, so a quad never straddles two tiles). Lanes of a quad
// the primitive does not cover run as helpers so texture reads get exact
// differences; only covered lanes reach fog, the tests and the target.
#include <algorithm>
#include <cmath>

#include "Rasterizer.h"

namespace vxr {

void Rasterizer::QuadInputs(int lane, const float* var) {
    QuadReg* color = &quad_.reg[PixelQuad::kSlotColor];
    for (int c = 0; c < 4; ++c) color[0].v[c][lane] = Saturate(var[kVarDiffuse + c]);
    if (program_.ReadsSpecular())
        for (int c = 0; c < 4; ++c) color[1].v[c][lane] = Saturate(var[kVarSpecular + c]);
    for (uint32_t s = 0; s < stageCount_; ++s) {
        if (!textureStage_[s]) continue;
        QuadReg& t = quad_.reg[program_.TextureSlot(s)];
        for (int c = 0; c < 4; ++c) t.v[c][lane] = var[kVarTex + 4 * int(s) + c];
    }
}

void Rasterizer::ShadeQuad(int x, int y, uint8_t live, const float* z, const float* fog, const float* eyeDepth,
                           const Prim& p, DrawStats& stats) {
    if (earlyQuadDepth_) {
        for (int l = 0; l < kQuadLanes; ++l) {
            if (!(live & (1u << l))) continue;
            if (pixels_.DepthStencil(x + (l & 1), y + (l >> 1), z[l], p.counterClockwise))
                ++stats.samplesPassed;
            else
                live &= uint8_t(~(1u << l));
        }
        if (!live) return;
    }
    program_.Run(quad_);
    live &= uint8_t(~quad_.killed);
    const QuadReg& c = program_.Color(quad_);
    const QuadReg& depth = program_.Depth(quad_);
    const bool wroteDepth = program_.WritesDepth();
    for (int l = 0; l < kQuadLanes; ++l) {
        if (!(live & (1u << l))) continue;
        const int px = x + (l & 1), py = y + (l >> 1);
        const Vec4 color = pixels_.ApplyFog({c.v[0][l], c.v[1][l], c.v[2][l], c.v[3][l]}, fog[l], z[l], eyeDepth[l]);
        if (!earlyQuadDepth_) {
            if (!pixels_.AlphaTest(color.w)) continue;
            if (!pixels_.DepthStencil(px, py, wroteDepth ? depth.v[0][l] : z[l], p.counterClockwise)) continue;
            ++stats.samplesPassed;
        }
        pixels_.Write(px, py, color);
        ++stats.pixelsWritten;
    }
}

void Rasterizer::QuadTriangle(const Prim& p, int x0, int y0, int x1, int y1, DrawStats& stats) {
    const TrianglePlanes t(pool_.data() + p.data);
    float var[kMaxVaryings] = {};
    for (int qy = y0 - (y0 & 1); qy <= y1; qy += 2) {
        // The covered spans of the quad's two rows.
        int64_t lo[2] = {0, 0}, hi[2] = {-1, -1};
        bool row[2];
        for (int r = 0; r < 2; ++r) row[r] = qy + r >= y0 && qy + r <= y1 && RowSpan(p, qy + r, x0, x1, lo[r], hi[r]);
        if (!row[0] && !row[1]) continue;
        const int64_t from = row[0] && row[1] ? std::min(lo[0], lo[1]) : (row[0] ? lo[0] : lo[1]);
        const int64_t to = row[0] && row[1] ? std::max(hi[0], hi[1]) : (row[0] ? hi[0] : hi[1]);
        for (int qx = int(from) - (int(from) & 1); qx <= to; qx += 2) {
            uint8_t live = 0;
            for (int l = 0; l < kQuadLanes; ++l) {
                const int px = qx + (l & 1), r = l >> 1;
                if (row[r] && px >= lo[r] && px <= hi[r]) live |= uint8_t(1u << l);
            }
            if (!live) continue;
            float z[kQuadLanes], fog[kQuadLanes], eye[kQuadLanes];
            for (int l = 0; l < kQuadLanes; ++l) {
                const int px = qx + (l & 1), r = l >> 1;
                const float fx = float(px) - t.refX, fy = float(qy + r) - t.refY;
                z[l] = t.Z(fx, fy);
                const float w = t.W(fx, fy);
                eye[l] = w;
                Interpolate(t, fx, fy, w, var);
                fog[l] = var[kVarFog];
                QuadInputs(l, var);
            }
            ShadeQuad(qx, qy, live, z, fog, eye, p, stats);
        }
    }
}

}  // namespace vxr
