// Which pixels a primitive covers: Direct3D 9's rules (pixel centres on
// integer coordinates, top-left fill convention), culling, fill modes, lines,
// points, scissor and clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "RasterTestKit.h"

namespace vxr::test {
namespace {

constexpr DWORD kWhite = 0xFFFFFFFF;

// Reference coverage from the rule itself: pixel centre (x, y) is covered when
// it lies inside the triangle, or on a top edge or a left edge.
bool Covers(const double px[3], const double py[3], double x, double y) {
    double area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
    if (area == 0) return false;
    int order[3] = {0, 1, 2};
    if (area < 0) std::swap(order[1], order[2]);  // make it clockwise on screen
    for (int e = 0; e < 3; ++e) {
        const int a = order[e], b = order[(e + 1) % 3];
        const double dx = px[b] - px[a], dy = py[b] - py[a];
        const double side = dx * (y - py[a]) - dy * (x - px[a]);
        const bool topLeft = (dy == 0 && dx > 0) || dy < 0;
        if (side < 0 || (side == 0 && !topLeft)) return false;
    }
    return true;
}

TEST(Coverage, FlatTriangleCoversExactlyTheReferencePixels) {
    struct Case {
        double x[3], y[3];
    };
    // Vertices on pixel centres, on half pixels and at eighths, both windings.
    const Case cases[] = {
        {{2, 14, 2}, {2, 2, 14}}, {{2.5, 13.5, 7.25}, {1.5, 3.125, 15.875}},
        {{15, 1, 8}, {1, 1, 15}}, {{0.5, 15.5, 0.5}, {0.5, 0.5, 15.5}},
        {{3, 3, 12}, {1, 14, 8}}, {{-4, 20, 8}, {-2, 6, 30}},  // reaches beyond the target on every side
    };
    for (const Case& c : cases) {
        Scene s(16, 16);
        std::vector<TLVertex> v;
        for (int i = 0; i < 3; ++i) v.push_back({float(c.x[i]), float(c.y[i]), 0.5f, 1, kWhite, 0, 0});
        ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 1, v, kTLFvf), DrawResult::Ok);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                EXPECT_EQ(s.Pixel(x, y) == kWhite, Covers(c.x, c.y, x, y))
                    << "pixel " << x << "," << y << " of triangle (" << c.x[0] << "," << c.y[0] << ")";
    }
}

// Small and wide triangles give the rule's pixels at every sub-pixel
// position (1/256 of a pixel; every other one, or every eighth for the wide
// one, to keep the test short) and in both windings, across tile edges too.
TEST(Coverage, TrianglesAtEverySubPixelOffsetCoverTheReferencePixels) {
    struct Shape {
        const char* name;
        double x[3], y[3];  // from the cell's origin, before the offset
        int cellW, cellH;
        int step;  // offsets are multiples of step / 256 pixel
    };
    const Shape shapes[] = {
        // Horizontal and vertical edges: the top-left rule decides pixels on them.
        {"right angle", {0, 3, 0}, {0, 0, 3}, 6, 6, 1},
        {"slanted", {0.5, 4.25, 1.75}, {0, 1.5, 4.5}, 7, 7, 2},
        // Wider than a tile's quarter, and cut by tile edges.
        {"wide sliver", {0, 37.5, 12.25}, {0, 2.75, 5.5}, 40, 8, 8},
    };
    Scene s(512, 512);
    for (const Shape& shape : shapes) {
        for (int winding = 0; winding < 2; ++winding) {
            const int order[3] = {0, winding ? 2 : 1, winding ? 1 : 2};
            const int cellsX = 512 / shape.cellW, cellsY = 512 / shape.cellH;
            const int offsets = 256 / shape.step;
            const int total = offsets * offsets;
            for (int first = 0; first < total; first += cellsX * cellsY) {
                std::fill(s.color.begin(), s.color.end(), uint8_t(0));
                std::vector<TLVertex> v;
                std::vector<double> cellX, cellY;  // each triangle's corners, exactly
                for (int n = first; n < total && n < first + cellsX * cellsY; ++n) {
                    const int cell = n - first;
                    const double ox = (n % offsets) * shape.step / 256.0, oy = (n / offsets) * shape.step / 256.0;
                    const double bx = (cell % cellsX) * shape.cellW + ox, by = (cell / cellsX) * shape.cellH + oy;
                    for (int k : order) {
                        cellX.push_back(bx + shape.x[k]);
                        cellY.push_back(by + shape.y[k]);
                        v.push_back({float(bx + shape.x[k]), float(by + shape.y[k]), 0.5f, 1, kWhite, 0, 0});
                    }
                }
                const uint32_t count = uint32_t(v.size() / 3);
                ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, count, v, kTLFvf), DrawResult::Ok);
                int wrong = 0;
                for (uint32_t t = 0; t < count && wrong < 5; ++t) {
                    const int cx = int(t % cellsX) * shape.cellW, cy = int(t / cellsX) * shape.cellH;
                    for (int y = cy; y < cy + shape.cellH; ++y) {
                        for (int x = cx; x < cx + shape.cellW; ++x) {
                            const bool covered = Covers(&cellX[3 * t], &cellY[3 * t], x, y);
                            if ((s.Pixel(uint32_t(x), uint32_t(y)) == kWhite) == covered) continue;
                            ADD_FAILURE() << shape.name << (winding ? ", counter-clockwise" : ", clockwise")
                                          << ": pixel " << x << "," << y << " of the triangle at ("
                                          << cellX[3 * t] << "," << cellY[3 * t] << ") should be "
                                          << (covered ? "covered" : "left");
                            ++wrong;
                        }
                    }
                }
                ASSERT_EQ(wrong, 0);
            }
        }
    }
}

// Draws triangles with additive blending of 1/255 so each pixel counts how
// often it was drawn.
void DrawCounting(Scene& s, const std::vector<TLVertex>& tris) {
    s.state.renderStates[D3DRS_ALPHABLENDENABLE] = TRUE;
    s.state.renderStates[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    s.state.renderStates[D3DRS_DESTBLEND] = D3DBLEND_ONE;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, uint32_t(tris.size() / 3), tris, kTLFvf), DrawResult::Ok);
}

TEST(Coverage, SharedEdgesDrawEveryPixelOnce) {
    // A jittered grid over a rectangle with non-integer outer edges; inner
    // grid points fall on pixel centres and on eighths so that edges run
    // through pixel centres in every direction.
    Scene s(64, 64);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> jitter(-12, 12);
    constexpr int n = 7;
    const double x0 = 2.5, y0 = 3.5, x1 = 60.5, y1 = 59.5;
    double gx[n + 1][n + 1], gy[n + 1][n + 1];
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            gx[j][i] = x0 + (x1 - x0) * i / n;
            gy[j][i] = y0 + (y1 - y0) * j / n;
            if (i > 0 && i < n && j > 0 && j < n) {
                if ((i + j) % 3 == 0) {
                    gx[j][i] = std::round(gx[j][i]);
                    gy[j][i] = std::round(gy[j][i]);
                } else {
                    gx[j][i] = std::round(gx[j][i]) + jitter(rng) / 8.0;
                    gy[j][i] = std::round(gy[j][i]) + jitter(rng) / 8.0;
                }
            }
        }
    }
    std::vector<TLVertex> tris;
    auto vtx = [&](int j, int i) { return TLVertex{float(gx[j][i]), float(gy[j][i]), 0.5f, 1, 0x01010101, 0, 0}; };
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            // Alternate the diagonal and the winding.
            if ((i + j) & 1) {
                tris.insert(tris.end(), {vtx(j, i), vtx(j, i + 1), vtx(j + 1, i + 1)});
                tris.insert(tris.end(), {vtx(j, i), vtx(j + 1, i), vtx(j + 1, i + 1)});
            } else {
                tris.insert(tris.end(), {vtx(j, i), vtx(j, i + 1), vtx(j + 1, i)});
                tris.insert(tris.end(), {vtx(j + 1, i + 1), vtx(j + 1, i), vtx(j, i + 1)});
            }
        }
    }
    DrawCounting(s, tris);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const bool inside = x > x0 && x < x1 && y > y0 && y < y1;
            EXPECT_EQ(Channel(s.Pixel(x, y), 0), inside ? 1 : 0) << "pixel " << x << "," << y;
        }
    }
}

TEST(Coverage, FanAroundAPixelCentreDrawsEveryPixelOnce) {
    Scene s(32, 32);
    const float cx = 16, cy = 16;
    std::vector<TLVertex> tris;
    // Spokes to points on a square through pixel centres and half pixels:
    // horizontal, vertical and diagonal edges all meet at the centre pixel.
    const float ring[][2] = {{4, 4},   {10, 4},  {16, 4},  {22, 4}, {28, 4}, {28, 10}, {28, 16}, {28, 22}, {28, 28},
                             {22, 28}, {16, 28}, {10, 28}, {4, 28}, {4, 22}, {4, 16},  {4, 10},  {4, 4}};
    for (size_t i = 0; i + 1 < std::size(ring); ++i) {
        tris.push_back({cx, cy, 0.5f, 1, 0x01010101, 0, 0});
        tris.push_back({ring[i][0], ring[i][1], 0.5f, 1, 0x01010101, 0, 0});
        tris.push_back({ring[i + 1][0], ring[i + 1][1], 0.5f, 1, 0x01010101, 0, 0});
    }
    DrawCounting(s, tris);
    for (uint32_t y = 0; y < 32; ++y) {
        for (uint32_t x = 0; x < 32; ++x) {
            // The square [4, 28] keeps its top and left edges only.
            const bool inside = x >= 4 && x < 28 && y >= 4 && y < 28;
            EXPECT_EQ(Channel(s.Pixel(x, y), 0), inside ? 1 : 0) << "pixel " << x << "," << y;
        }
    }
}

TEST(Coverage, CullModeRemovesTheMatchingWinding) {
    // Clockwise on screen (y grows downwards), then the same reversed.
    const std::vector<TLVertex> cw = {{2, 2, 0.5f, 1, kWhite, 0, 0},
                                      {12, 2, 0.5f, 1, kWhite, 0, 0},
                                      {2, 12, 0.5f, 1, kWhite, 0, 0}};
    const std::vector<TLVertex> ccw = {cw[0], cw[2], cw[1]};
    struct Case {
        DWORD cull;
        bool cwDrawn, ccwDrawn;
    };
    for (const Case& c :
         {Case{D3DCULL_NONE, true, true}, Case{D3DCULL_CW, false, true}, Case{D3DCULL_CCW, true, false}}) {
        for (bool clockwise : {true, false}) {
            Scene s(16, 16);
            s.state.renderStates[D3DRS_CULLMODE] = c.cull;
            ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 1, clockwise ? cw : ccw, kTLFvf), DrawResult::Ok);
            EXPECT_EQ(s.Pixel(4, 4) == kWhite, clockwise ? c.cwDrawn : c.ccwDrawn) << "cull " << c.cull;
        }
    }
}

TEST(Coverage, StripsAndFansKeepOneWinding) {
    // A strip and a fan of four clockwise triangles; with counter-clockwise
    // culling every triangle must survive.
    Scene s(32, 32);
    s.state.renderStates[D3DRS_CULLMODE] = D3DCULL_CCW;
    std::vector<TLVertex> strip;
    for (int i = 0; i < 6; ++i)
        strip.push_back({2.0f + 5.0f * float(i / 2), (i & 1) ? 2.0f : 12.0f, 0.5f, 1, kWhite, 0, 0});
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLESTRIP, 4, strip, kTLFvf), DrawResult::Ok);
    for (int x = 3; x < 12; ++x) EXPECT_EQ(s.Pixel(x, 7), kWhite) << x;

    std::vector<TLVertex> fan = {{16, 28, 0.5f, 1, kWhite, 0, 0}};
    for (int i = 0; i < 5; ++i) fan.push_back({6.0f + 5.0f * i, 18.0f, 0.5f, 1, kWhite, 0, 0});
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLEFAN, 4, fan, kTLFvf), DrawResult::Ok);
    for (int x = 8; x < 24; ++x) EXPECT_EQ(s.Pixel(x, 19), kWhite) << x;
}

TEST(Coverage, WireframeDrawsOnlyTheEdges) {
    Scene s(16, 16);
    s.state.renderStates[D3DRS_FILLMODE] = D3DFILL_WIREFRAME;
    const std::vector<TLVertex> v = {{2, 2, 0.5f, 1, kWhite, 0, 0},
                                     {12, 2, 0.5f, 1, kWhite, 0, 0},
                                     {2, 12, 0.5f, 1, kWhite, 0, 0}};
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 1, v, kTLFvf), DrawResult::Ok);
    for (int i = 2; i <= 12; ++i) {
        EXPECT_EQ(s.Pixel(i, 2), kWhite) << "top edge " << i;
        EXPECT_EQ(s.Pixel(2, i), kWhite) << "left edge " << i;
    }
    EXPECT_EQ(s.Pixel(4, 4), 0u);      // the interior stays empty
    EXPECT_EQ(s.Pixel(7, 7), kWhite);  // on the diagonal
}

TEST(Coverage, WireframeOfAClippedTriangleDrawsItsOutlineOnly) {
    // Clipping at x <= 0.5 leaves a quad; the diagonal that splits it for
    // filling is no edge of the triangle and stays undrawn.
    Scene s(16, 16);
    s.state.renderStates[D3DRS_FILLMODE] = D3DFILL_WIREFRAME;
    s.state.renderStates[D3DRS_CLIPPLANEENABLE] = 1;
    s.state.clipPlanes[0][0] = -1;
    s.state.clipPlanes[0][3] = 0.5f;
    const std::vector<ColorVertex> v = {{-1, 1, 0.5f, kWhite}, {1, 1, 0.5f, kWhite}, {-1, -1, 0.5f, kWhite}};
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 1, v, kColorFvf), DrawResult::Ok);
    EXPECT_EQ(s.Pixel(6, 0), kWhite);   // top edge
    EXPECT_EQ(s.Pixel(12, 2), kWhite);  // the clipped side
    EXPECT_EQ(s.Pixel(6, 2), 0u);       // on the splitting diagonal
}

TEST(Coverage, LinesStepAlongTheMajorAxis) {
    Scene s(16, 16);
    const std::vector<TLVertex> v = {{1, 3, 0.5f, 1, kWhite, 0, 0}, {11, 8, 0.5f, 1, kWhite, 0, 0}};
    ASSERT_EQ(s.Draw(D3DPT_LINELIST, 1, v, kTLFvf), DrawResult::Ok);
    int drawn = 0;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) drawn += s.Pixel(x, y) == kWhite;
    EXPECT_EQ(drawn, 11);  // one pixel per column, last pixel included
    for (int x = 1; x <= 11; ++x) {
        const int y = int(std::floor(3 + (x - 1) * 0.5 + 0.5));
        EXPECT_EQ(s.Pixel(x, y), kWhite) << x;
    }

    // Without D3DRS_LASTPIXEL the end pixel is left out.
    Scene t(16, 16);
    t.state.renderStates[D3DRS_LASTPIXEL] = FALSE;
    ASSERT_EQ(t.Draw(D3DPT_LINELIST, 1, v, kTLFvf), DrawResult::Ok);
    EXPECT_EQ(t.Pixel(11, 8), 0u);
    EXPECT_EQ(t.Pixel(10, 8), kWhite);
}

TEST(Coverage, PointsCoverTheirSquare) {
    Scene s(16, 16);
    s.state.renderStates[D3DRS_POINTSIZE] = FloatBits(4.0f);
    const std::vector<TLVertex> v = {{8, 8, 0.5f, 1, kWhite, 0, 0}};
    ASSERT_EQ(s.Draw(D3DPT_POINTLIST, 1, v, kTLFvf), DrawResult::Ok);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            EXPECT_EQ(s.Pixel(x, y) == kWhite, x >= 6 && x < 10 && y >= 6 && y < 10) << x << "," << y;
}

TEST(Coverage, ScissorAndViewportBoundTheDraw) {
    Scene s(32, 32);
    s.state.viewport = {4, 4, 20, 20, 0, 1};
    s.state.renderStates[D3DRS_SCISSORTESTENABLE] = TRUE;
    s.state.scissor = {0, 8, 16, 32};
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ScreenQuad(0, 0, 32, 32, kWhite), kTLFvf), DrawResult::Ok);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            EXPECT_EQ(s.Pixel(x, y) == kWhite, x >= 4 && x < 16 && y >= 8 && y < 24) << x << "," << y;
}

TEST(Coverage, TransformedQuadFillsTheViewportExactly) {
    // Clip-space -1..1 maps onto the viewport: pixel centres 0..W-1.
    Scene s(24, 16);
    s.state.viewport = {0, 0, 24, 16, 0, 1};
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ClipSpaceQuad(kWhite), kColorFvf), DrawResult::Ok);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 24; ++x) EXPECT_EQ(s.Pixel(x, y), kWhite) << x << "," << y;
}

TEST(Coverage, TrianglesCrossingTheNearPlaneAreClipped) {
    // A perspective view of a floor running from behind the eye to far away:
    // only the visible part is drawn, and nothing is drawn above the horizon.
    Scene s(32, 32);
    D3DMATRIX proj{};
    const float zn = 1.0f, zf = 100.0f;
    proj._11 = 1;
    proj._22 = 1;
    proj._33 = zf / (zf - zn);
    proj._34 = 1;
    proj._43 = -zn * zf / (zf - zn);
    s.state.projection = proj;
    const std::vector<ColorVertex> floor = {{-50, -1, -10, kWhite}, {50, -1, -10, kWhite}, {-50, -1, 90, kWhite},
                                            {50, -1, -10, kWhite},  {50, -1, 90, kWhite},  {-50, -1, 90, kWhite}};
    DrawStats stats;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, floor, kColorFvf, &stats), DrawResult::Ok);
    EXPECT_GT(stats.pixelsWritten, 0u);
    for (uint32_t x = 0; x < 32; ++x) {
        EXPECT_EQ(s.Pixel(x, 31), kWhite) << "bottom row " << x;
        EXPECT_EQ(s.Pixel(x, 10), 0u) << "above the horizon " << x;
    }
}

TEST(Coverage, UserClipPlaneCutsInWorldSpace) {
    Scene s(16, 16);
    s.state.renderStates[D3DRS_CLIPPLANEENABLE] = 1;
    // Keep x >= 0 (world space), i.e. the right half of the viewport.
    s.state.clipPlanes[0][0] = 1;
    ASSERT_EQ(s.Draw(D3DPT_TRIANGLELIST, 2, ClipSpaceQuad(kWhite), kColorFvf), DrawResult::Ok);
    for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(s.Pixel(x, 8) == kWhite, x >= 8) << x;
}

}  // namespace
}  // namespace vxr::test
