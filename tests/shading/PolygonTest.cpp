// User polygons: storage rules and messages, and screen and world polygons
// drawn on the reference device (world polygons through the global view or
// a view of their own).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "GoldenImage.h"
#include "Polygon.h"
#include "PipeState.h"
#include "Shader.h"
#include "SurfaceTestSupport.h"
#include "View.h"

namespace {

class PolygonTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        Start();
    }
    Polygon* Make(int32_t type, uint32_t flagOne = 0x20) {
        Polygon* p = nullptr;
        EXPECT_EQ(EngineObject::CreatePolygon(&p, type, nullptr, flagOne, 0), VX_OK);
        return p;
    }
    void ClearScreen() {
        ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    }
    vxtest::Picture Show() {
        Pipe()->Present();
        return vxtest::PresentedPicture(Device());
    }
};

TEST_F(PolygonTest, CreationGivesStorageAndTheShaderOfTheType) {
    struct Case {
        int32_t type;
        int32_t capacity;
        const char* shader;
    } cases[] = {{POLY_WORLD, 4, "L0NOLIGHTING"}, {POLY_SCREEN, 4, "L0SCREENT0"}, {POLY_NONE, 0, nullptr}};
    for (const Case& c : cases) {
        Polygon* p = Make(c.type);
        EXPECT_EQ(p->GetCapacity(), c.capacity);
        EXPECT_EQ(p->GetVertexCount(), 0);
        if (c.shader) {
            ASSERT_NE(p->GetShader(), nullptr);
            EXPECT_STREQ(p->GetShader()->GetName(), c.shader);
        } else {
            EXPECT_EQ(p->GetShader(), nullptr);
        }
        EXPECT_EQ(EngineObject::DestroyPolygon(p), VX_OK);
    }
    EXPECT_EQ(EngineObject::CreatePolygon(nullptr, POLY_WORLD, nullptr, 0, 0), VX_FAIL);
    EXPECT_EQ(LastText(), "Invalid pointer address for CreatePolygon");
    EXPECT_EQ(EngineObject::DestroyPolygon(nullptr), VX_FAIL);
    EXPECT_EQ(LastText(), "Invalid pointer for DestroyPolygon");
    EXPECT_EQ(g_PolygonList.Num(), 0);
}

TEST_F(PolygonTest, StorageGrowsToExactlyTheIndexWritten) {
    Polygon* p = Make(POLY_WORLD);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(p->SetWorldVertex(i, float(i), 2.0f * i, 3.0f, 0.5f, 0.25f, 0xFF000000u + i), 0);
    EXPECT_EQ(p->SetWorldVertex(5, 9, 9, 9, 0, 0, 1), 0);
    EXPECT_EQ(p->GetVertexCount(), 6);
    EXPECT_EQ(p->GetCapacity(), 6);
    for (int i = 0; i < 4; ++i) {
        float x, y, z, u, v;
        uint32_t colour;
        ASSERT_EQ(p->GetWorldVertex(i, &x, &y, &z, &u, &v, &colour), 0);
        EXPECT_EQ(x, float(i));
        EXPECT_EQ(y, 2.0f * i);
        EXPECT_EQ(colour, 0xFF000000u + i);
    }
    EXPECT_EQ(p->SetVertexCount(7), VX_FAIL);
    EXPECT_EQ(LastText(), "Too many verts specified.");
    EXPECT_EQ(p->SetVertexCount(4), 0);
    // Storage past the count is still readable.
    EXPECT_EQ(p->GetWorldVertex(5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(PolygonTest, BadIndexesAndWrongTypesAreRefused) {
    Polygon* world = Make(POLY_WORLD);
    Polygon* screen = Make(POLY_SCREEN);
    struct Case {
        const char* what;
        int32_t result;
        const char* message;
    } cases[] = {
        {"screen vertex on a screen polygon", screen->SetScreenVertex(0, 0, 0, 0, 0, 0, 0), nullptr},
        {"world vertex on a screen polygon", screen->SetWorldVertex(0, 0, 0, 0, 0, 0, 0),
         "Wrong vertex type -  should be world vertex"},
        {"screen vertex on a world polygon", world->SetScreenVertex(0, 0, 0, 0, 0, 0, 0),
         "Wrong vertex type -  should be screen vertex"},
        {"negative index", world->SetWorldVertex(-1, 0, 0, 0, 0, 0, 0), "Polygon vertex index out of range"},
        {"index past 16-bit vertices", world->SetWorldVertex(70000, 0, 0, 0, 0, 0, 0),
         "Polygon vertex index out of range"},
        {"read past the storage", world->GetWorldVertex(4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
         "Polygon vertex index out of range"},
        {"colour past the count", world->SetVertexColor(3, 0),
         "Vertex out of range - cannot add vertices with SetVertexColor"},
    };
    for (const Case& c : cases) {
        if (!c.message) {
            EXPECT_EQ(c.result, 0) << c.what;
            continue;
        }
        EXPECT_EQ(c.result, VX_FAIL) << c.what;
    }
    EXPECT_EQ(world->GetCapacity(), 4) << "a refused write grew the storage";
    EXPECT_EQ(world->SetScreenVertex(0, 0, 0, 0, 0, 0, 0), VX_FAIL);
    EXPECT_EQ(LastText(), "Wrong vertex type -  should be screen vertex");
}

// A screen quad as a fan of two triangles, and a triangle list of one
// triangle, in flat colours.
TEST_F(PolygonTest, ScreenPolygonsFillTheirPixels) {
    Polygon* quad = Make(POLY_SCREEN, 0);
    quad->SetCullMode(D3DCULL_NONE);
    const float q[4][2] = {{100, 100}, {300, 100}, {300, 200}, {100, 200}};
    for (int i = 0; i < 4; ++i) quad->SetScreenVertex(i, q[i][0], q[i][1], 0.5f, 0, 0, 0xFFFF0000u);
    Polygon* triangle = Make(POLY_SCREEN, 0);
    triangle->SetCullMode(D3DCULL_NONE);
    triangle->SetFlags(POLYF_TRIANGLELIST);
    const float t[3][2] = {{500, 300}, {700, 300}, {500, 500}};
    for (int i = 0; i < 3; ++i) triangle->SetScreenVertex(i, t[i][0], t[i][1], 0.5f, 0, 0, 0xFF00FF00u);
    ClearScreen();
    quad->Render(nullptr, nullptr);
    triangle->Render(nullptr, nullptr);
    const vxtest::Picture picture = Show();
    EXPECT_EQ(picture.At(200, 150) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(picture.At(99, 150) & 0xFFFFFF, 0u);
    EXPECT_EQ(picture.At(301, 150) & 0xFFFFFF, 0u);
    EXPECT_EQ(picture.At(550, 350) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(picture.At(690, 490) & 0xFFFFFF, 0u) << "outside the triangle's hypotenuse";
    EXPECT_TRUE(vxtest::MatchesGolden("polygons_screen", picture));
}

// Fewer vertices than a fan of two triangles needs draw only what they
// hold: three make one triangle, two make none.
TEST_F(PolygonTest, ShortFansDrawOnlyTheirOwnTriangles) {
    struct Case {
        int vertices;
        size_t draws;
    } cases[] = {{2, 0}, {3, 1}, {4, 1}};
    for (const Case& c : cases) {
        Polygon* p = Make(POLY_SCREEN, 0);
        for (int i = 0; i < c.vertices; ++i) p->SetScreenVertex(i, 10.0f * i, 10.0f * (i % 2), 0.5f, 0, 0, ~0u);
        vxd3d9::SetCallLogging(true);
        vxd3d9::ClearCallLog();
        p->Render(nullptr, nullptr);
        EXPECT_EQ(vxd3d9::CallCount("DrawPrimitive"), c.draws) << c.vertices;
        for (const auto& r : vxd3d9::CallLog()) {
            if (r.method != "IDirect3DDevice9::DrawPrimitive") continue;
            int type = 0, start = 0, count = 0;
            ASSERT_EQ(std::sscanf(r.arguments.c_str(), "%d, %d, %d", &type, &start, &count), 3);
            EXPECT_EQ(type, D3DPT_TRIANGLEFAN);
            EXPECT_EQ(count, c.vertices - 2);
        }
        EngineObject::DestroyPolygon(p);
    }
}

// A world polygon drawn without a view is seen through the engine's global
// view, which every fresh device state places over the whole screen with
// its eye at (0, 0, -150) looking down +z, 90 degrees high: a point d in
// front of the eye at (x, y) lands at ndc (x / (d * 4/3), y / d) on the
// 800 x 600 screen (the width follows the aspect), pixel ((ndc x + 1) * 400,
// (1 - ndc y) * 300). The quad's left edge is 0.4 in front, its right edge
// 0.8: a trapezoid, its left edge from (250, 187.5) to (250, 412.5), its
// right from (475, 243.75) to (475, 356.25).
TEST_F(PolygonTest, WorldPolygonsDrawThroughTheGlobalView) {
    View* global = TheSceneHooks.globalView ? TheSceneHooks.globalView() : nullptr;
    ASSERT_NE(global, nullptr);
    const float* eye = global->GetEyePosition();
    EXPECT_FLOAT_EQ(eye[0], 0.0f);
    EXPECT_FLOAT_EQ(eye[1], 0.0f);
    EXPECT_FLOAT_EQ(eye[2], -150.0f);
    EXPECT_EQ(global->Width(), 800);
    EXPECT_EQ(global->Height(), 600);

    Polygon* p = Make(POLY_WORLD, 0);
    p->SetCullMode(D3DCULL_NONE);
    const float c[4][3] = {{-0.2f, 0.15f, 0.4f}, {0.2f, 0.15f, 0.8f}, {0.2f, -0.15f, 0.8f}, {-0.2f, -0.15f, 0.4f}};
    for (int i = 0; i < 4; ++i) p->SetWorldVertex(i, c[i][0], c[i][1], eye[2] + c[i][2], 0, 0, 0xFF0000FFu);
    ClearScreen();
    p->Render(nullptr, nullptr);
    EXPECT_EQ(Pipe()->GetRenderTarget(), ScreenSurface);
    EXPECT_EQ(Pipe()->GetCurrentView(), global);
    const vxtest::Picture picture = Show();
    struct Probe {
        int x, y;
        bool inside;
    } probes[] = {
        {300, 300, true},  {240, 300, false}, {490, 300, false},  // between the edges only
        {470, 250, true},  {470, 238, false},                    // the top edge falls to the right
        {255, 195, true},  {255, 183, false}, {255, 405, true}, {255, 417, false},
        {400, 150, false}, {400, 450, false},
    };
    for (const Probe& probe : probes)
        EXPECT_EQ(picture.At(probe.x, probe.y) & 0xFFFFFF, probe.inside ? 0x0000FFu : 0u) << probe.x << ", " << probe.y;
    // Exact pixels: rasterization rules on the slanted edges, no tolerance.
    EXPECT_TRUE(vxtest::MatchesGolden("polygons_world", picture));
}

// With a view of its own the polygon is seen through that view, which stays
// the current one afterwards. An eye at (0, 0, -10) with a 90-degree square
// view: a quad 5 in front, 2.5 on each side, fills the middle half.
TEST_F(PolygonTest, AGivenViewPlacesAWorldPolygon) {
    View* view = nullptr;
    ASSERT_EQ(EngineObject::CreateGlobalView(&view, "POLYVIEW", 0), VX_OK);
    view->SetViewport(0, 0, 800, 600, 0);
    view->SetClipPlanes(1.0f, 100.0f, 0);
    view->SetFOV(0, 1.5707964f, 0);
    view->SetPosOrient(0, 0, 10, 0, 0, 0);  // the transform holds the negated eye
    Polygon* p = Make(POLY_WORLD, 0);
    p->SetCullMode(D3DCULL_NONE);
    // x spans +-(5 * 4/3) * 0.5 = +-10/3 for ndc +-0.5; y +-2.5 for ndc +-0.5.
    const float h = 10.0f / 3.0f;
    const float c[4][2] = {{-h, 2.5f}, {h, 2.5f}, {h, -2.5f}, {-h, -2.5f}};
    for (int i = 0; i < 4; ++i) p->SetWorldVertex(i, c[i][0], c[i][1], -5.0f, 0, 0, 0xFF00FF00u);
    ClearScreen();
    p->Render(nullptr, view);
    EXPECT_EQ(Pipe()->GetCurrentView(), view);
    const vxtest::Picture picture = Show();
    EXPECT_EQ(picture.At(400, 300) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(picture.At(205, 155) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(picture.At(595, 445) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(picture.At(195, 300) & 0xFFFFFF, 0u);
    EXPECT_EQ(picture.At(605, 300) & 0xFFFFFF, 0u);
    EXPECT_EQ(picture.At(400, 145) & 0xFFFFFF, 0u);
    EXPECT_EQ(picture.At(400, 455) & 0xFFFFFF, 0u);
    EngineObject::DestroyGlobalView(view);
    EXPECT_EQ(Pipe()->GetCurrentView(), nullptr) << "a destroyed view is no longer current";
}

TEST_F(PolygonTest, ADeviceResetDropsEveryPolygonBuffer) {
    Polygon* polygons[2] = {Make(POLY_SCREEN, 0), Make(POLY_SCREEN, 0)};
    const auto drawAll = [&] {
        for (Polygon* p : polygons) {
            for (int i = 0; i < 4; ++i) p->SetScreenVertex(i, 10.0f * i, 10.0f * (i / 2), 0.5f, 0, 0, ~0u);
            p->Render(nullptr, nullptr);
            ASSERT_NE(p->GetVertexBuffer(), nullptr);
        }
    };
    drawAll();
    Pipe()->ReleaseDeviceObjects(true, true, true);
    for (Polygon* p : polygons) EXPECT_EQ(p->GetVertexBuffer(), nullptr);
    Pipe()->RestoreDeviceObjects(0);
    drawAll();
    // The renderer's own operation for it, reached through the interface.
    GraphicsPipe* pipe = CurrentPipe;
    pipe->ReleasePolygonBuffers();
    for (Polygon* p : polygons) EXPECT_EQ(p->GetVertexBuffer(), nullptr);
}

}  // namespace
