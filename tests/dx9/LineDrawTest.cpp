// Screen and world lines, boxes and the display aids of a known mesh on the
// reference device. World lines and boxes are seen through the view applied
// last; these cases start with none applied, so the transforms are the
// identity and world coordinates are clip coordinates: x = -1 .. 1 spans the
// 800 pixels of the screen, y = 1 .. -1 its 600 rows (pixel = (x + 1) * 400,
// (1 - y) * 300).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GoldenImage.h"
#include "LineRecord.h"
#include "MeshFixtures.h"
#include "PipeState.h"
#include "Scene.h"
#include "SceneState.h"
#include "MaterialLib.h"
#include "SurfaceTestSupport.h"
#include "View.h"

namespace {

constexpr int kW = 800, kH = 600;

int PixelX(float x) {
    return int((x + 1.0f) * kW / 2);
}
int PixelY(float y) {
    return int((1.0f - y) * kH / 2);
}

class LineDrawTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        Start();
        // The device's set-up applied the global view; these cases draw in
        // clip space, with no view applied.
        Pipe()->SetCurrentView(nullptr);
        vxd3d9::SetCallLogging(true);
    }

    void ClearScreen() {
        ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        vxd3d9::ClearCallLog();
    }

    vxtest::Picture Show() {
        Pipe()->Present();
        return vxtest::PresentedPicture(Device());
    }

    // The primitive counts of the line-list draws since the log was cleared.
    static std::vector<int> LineDraws() {
        std::vector<int> counts;
        for (const vxd3d9::CallRecord& r : vxd3d9::CallLog()) {
            if (r.method != "IDirect3DDevice9::DrawPrimitive") continue;
            int type = 0, start = 0, count = 0;
            if (std::sscanf(r.arguments.c_str(), "%d, %d, %d", &type, &start, &count) == 3 && type == D3DPT_LINELIST)
                counts.push_back(count);
        }
        return counts;
    }
};

LineRecord Line(float x0, float y0, float x1, float y1, uint32_t c0 = 0, uint32_t c1 = 0) {
    return LineRecord{{x0, y0, 0.5f}, {x1, y1, 0.5f}, c0, c1};
}

TEST_F(LineDrawTest, ScreenLinesGoInBatchesOf32) {
    const struct Case {
        int lines;
        std::vector<int> draws;
    } cases[] = {{0, {}}, {1, {1}}, {32, {32}}, {33, {32, 1}}, {70, {32, 32, 6}}};
    for (const Case& c : cases) {
        std::vector<LineRecord> lines(size_t(c.lines), Line(10, 10, 20, 20));
        ClearScreen();
        Pipe()->DrawScreenLines(0, lines.data(), 0xFFFFFFFF, c.lines);
        EXPECT_EQ(LineDraws(), c.draws) << c.lines << " lines";
    }
}

TEST_F(LineDrawTest, ScreenLinesTakeOneColourOrTheirOwn) {
    const LineRecord lines[] = {Line(100, 100, 300, 100, 0xFFFF0000, 0xFFFF0000),
                                Line(100, 200, 300, 200, 0xFF0000FF, 0xFF0000FF)};
    struct Case {
        uint32_t colour;
        uint32_t first, second;  // the rows' colours, RGB
    } cases[] = {{PerRecordColour, 0xFF0000, 0x0000FF}, {0xFF00FF00, 0x00FF00, 0x00FF00}};
    for (const Case& c : cases) {
        ClearScreen();
        Pipe()->DrawScreenLines(0, lines, c.colour, 2);
        const vxtest::Picture picture = Show();
        EXPECT_EQ(picture.At(200, 100) & 0xFFFFFF, c.first) << std::hex << c.colour;
        EXPECT_EQ(picture.At(200, 200) & 0xFFFFFF, c.second) << std::hex << c.colour;
        EXPECT_EQ(picture.At(200, 150) & 0xFFFFFF, 0u);
        EXPECT_EQ(picture.At(50, 100) & 0xFFFFFF, 0u) << "the line ran past its start";
    }
}

TEST_F(LineDrawTest, OneScreenLineAskedForItsOwnColoursDrawsWhite) {
    const float a[3] = {10, 50, 0}, b[3] = {90, 50, 0};
    ClearScreen();
    Pipe()->DrawScreenLine(0, a, b, PerRecordColour);
    EXPECT_EQ(Show().At(50, 50) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(LineDrawTest, WorldLinesWithoutAViewAreInClipSpace) {
    ClearScreen();
    Pipe()->DrawWorldLines(nullptr, 0, nullptr, 0xFFFFFFFF, 0);
    EXPECT_TRUE(LineDraws().empty());
    EXPECT_EQ(vxd3d9::CallCount("BeginScene"), 1u);

    std::vector<LineRecord> lines;
    for (int i = 0; i < 600; ++i) lines.push_back(Line(-0.5f, 0.25f, 0.5f, 0.25f));
    lines.push_back(Line(-0.5f, -0.5f, 0.5f, -0.5f, 0xFFFFFF00, 0xFFFFFF00));
    ClearScreen();
    Pipe()->DrawWorldLines(nullptr, 0, lines.data(), PerRecordColour, int32_t(lines.size()));
    EXPECT_EQ(LineDraws(), (std::vector<int>{512, 89}));
    const vxtest::Picture picture = Show();
    EXPECT_EQ(picture.At(PixelX(0.0f), PixelY(-0.5f)) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(picture.At(PixelX(-0.75f), PixelY(-0.5f)) & 0xFFFFFF, 0u);
}

// Without a view of their own, world lines are seen through the view
// applied last: here the global view, eye (0, 0, -150) looking down +z,
// 90 degrees high over the 800 x 600 screen. A line 0.5 in front of the
// eye at height 0.1 from x -0.2 to 0.2 lies at ndc y 0.1 / 0.5 = 0.2 (row
// 240) and ndc x +-0.2 / (0.5 * 4/3) = +-0.3 (pixels 280 to 520).
TEST_F(LineDrawTest, WorldLinesWithoutAViewFollowTheViewAppliedLast) {
    View* global = TheSceneHooks.globalView();
    global->UpdateMatrices(VIEWU_CONSTANTS);
    ASSERT_EQ(Pipe()->GetCurrentView(), global);
    const float z = global->GetEyePosition()[2] + 0.5f;
    const LineRecord line{{-0.2f, 0.1f, z}, {0.2f, 0.1f, z}, 0, 0};
    ClearScreen();
    Pipe()->DrawWorldLines(nullptr, 0, &line, 0xFFFFFF00, 1);
    const vxtest::Picture picture = Show();
    EXPECT_EQ(picture.At(400, 240) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(picture.At(290, 240) & 0xFFFFFF, 0xFFFF00u);
    EXPECT_EQ(picture.At(270, 240) & 0xFFFFFF, 0u) << "the line runs past its start";
    EXPECT_EQ(picture.At(530, 240) & 0xFFFFFF, 0u) << "the line runs past its end";
    EXPECT_EQ(picture.At(400, 225) & 0xFFFFFF, 0u);
}

// A box in clip space: the front face (z 0.25) and the back face (z 0.75)
// project onto the same square, the four side edges to its corners.
TEST_F(LineDrawTest, ABoxIsTwelveEdgesInOneDraw) {
    const float corners[8][3] = {{-0.5f, 0.5f, 0.25f},  {0.5f, 0.5f, 0.25f},  {0.5f, -0.5f, 0.25f},
                                 {-0.5f, -0.5f, 0.25f}, {-0.5f, 0.5f, 0.75f}, {0.5f, 0.5f, 0.75f},
                                 {0.5f, -0.5f, 0.75f},  {-0.5f, -0.5f, 0.75f}};
    ClearScreen();
    Pipe()->BeginScene(false);  // the caller's, as in the bucket drawing
    Pipe()->DrawBox(0, corners, 0xFF00FFFF);
    EXPECT_EQ(vxd3d9::CallCount("DrawIndexedPrimitive"), 1u);
    const vxtest::Picture picture = Show();
    EXPECT_TRUE(vxtest::MatchesGolden("box_clip_space", picture));
    // The square's edges at x, y = +-0.5 are lit; its middle is not.
    EXPECT_EQ(picture.At(PixelX(0.0f), PixelY(0.5f)) & 0xFFFFFF, 0x00FFFFu);
    EXPECT_EQ(picture.At(PixelX(0.0f), PixelY(0.0f)) & 0xFFFFFF, 0u);
}

// ---- Display aids of a known mesh ----

class DisplayAidsTest : public LineDrawTest {
protected:
    // One strip of the given vertices on a row across the screen at y 0,
    // z 0.5, each with the normal (0, 1, 0) (and tangent (1, 0, 0),
    // binormal (0, -1, 0) for a bump strip); faces collision faces over it.
    Mesh* MakeMesh(int vertices, bool bump, int faces) {
        Forget();
        meshfix::FillLibrary(g_MaterialLib, 1);
        meshfix::MeshSpec desc;
        desc.strips = {meshfix::StripSpec{vertices, vertices, bump}};
        desc.faces = faces;
        desc.planes = faces ? 1 : 0;
        mMesh = meshfix::BuildMesh(desc);
        EXPECT_EQ(mMesh->PostLoad(&g_MaterialLib, 0), VX_OK) << LastText();
        MeshStrip* strip = mMesh->GetStrip(0);
        // The fixture's strips come out in the plain layout; a bump strip
        // gets 88-byte vertices of the test's own.
        if (bump) {
            mBumpVertices.assign(size_t(vertices) * kWorldBumpVertexSize, 0);
            strip->mWorldVertices = mBumpVertices.data();
            strip->ClearFlags(MSF_WORLD);
            strip->SetFlags(MSF_WORLDBUMP);
        }
        const int stride = strip->VertexStride();
        EXPECT_EQ(stride, bump ? kWorldBumpVertexSize : kWorldVertexSize);
        for (int v = 0; v < vertices; ++v) {
            const float x = -0.9f + 1.8f * float(v) / float(std::max(vertices - 1, 1));
            const float a[6] = {x, 0.0f, 0.5f, 0.0f, 1.0f, 0.0f};
            std::memcpy(strip->mWorldVertices + size_t(v) * size_t(stride), a, sizeof a);
            if (bump) {
                const float tb[6] = {1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f};
                std::memcpy(strip->mWorldVertices + size_t(v) * size_t(stride) + 32, tb, sizeof tb);
            }
        }
        // Faces at y -0.5 with normals pointing down the screen; the box
        // corners a clip-space box of half-size 0.95 x 0.8.
        for (int f = 0; f < faces; ++f) {
            const float centre[3] = {-0.5f + 0.5f * float(f), -0.5f, 0.5f};
            std::memcpy(mMesh->mFaces[f].centre, centre, sizeof centre);
        }
        if (faces) mMesh->mPlanes[0] = FacePlane{{0.0f, -1.0f, 0.0f}, 0.0f};
        for (int c = 0; c < 8; ++c) {
            const float corner[3] = {(c == 1 || c == 2 || c == 5 || c == 6) ? 0.95f : -0.95f,
                                     (c == 0 || c == 1 || c == 4 || c == 5) ? 0.8f : -0.8f, c < 4 ? 0.25f : 0.75f};
            std::memcpy(mMesh->mCorners[c], corner, sizeof corner);
        }
        EXPECT_EQ(EngineObject::CreateEmptyScene(&mScene), VX_OK);
        return mMesh.get();
    }

    // The strip lets go of the test's vertices before the mesh goes.
    void Forget() {
        if (mMesh && !mBumpVertices.empty()) mMesh->GetStrip(0)->mWorldVertices = nullptr;
        mMesh.reset();
        mBumpVertices.clear();
    }
    void TearDown() override {
        Forget();
        LineDrawTest::TearDown();
    }

    std::unique_ptr<Mesh> mMesh;
    std::vector<uint8_t> mBumpVertices;
    Scene* mScene = nullptr;
};

TEST_F(DisplayAidsTest, VertexNormalsGoInBatchesBelow1018LineVertices) {
    struct Case {
        int vertices;
        bool bump;
        std::vector<int> draws;
    } cases[] = {
        {600, false, {509, 91}},  // 1018 line vertices, then 182
        {170, true, {510}},       // 6 a vertex: 1020 in one batch
        {3, false, {3}},
    };
    for (const Case& c : cases) {
        Mesh* mesh = MakeMesh(c.vertices, c.bump, 0);
        mesh->SetDisplayFlags(MESHDA_VERTEXNORMALS);
        ClearScreen();
        Pipe()->DrawBoundingBox(mScene, nullptr, mesh, mesh->GetStrip(0));
        EXPECT_EQ(LineDraws(), c.draws) << c.vertices;
    }
}

TEST_F(DisplayAidsTest, OnlyTheExtraBitSetsUpAndDrawsNothing) {
    Mesh* mesh = MakeMesh(3, false, 0);
    mesh->SetDisplayFlags(MESHDA_EXTRA);
    ClearScreen();
    Pipe()->DrawBoundingBox(mScene, nullptr, mesh, mesh->GetStrip(0));
    EXPECT_TRUE(LineDraws().empty());
    EXPECT_EQ(vxd3d9::CallCount("DrawIndexedPrimitive"), 0u);
    mesh->ClearDisplayFlags(MESHDA_EXTRA);
    vxd3d9::ClearCallLog();
    Pipe()->DrawBoundingBox(mScene, nullptr, mesh, mesh->GetStrip(0));
    EXPECT_EQ(vxd3d9::CallLog().size(), 0u) << "no aid asked for, yet the device was called";
}

// The picture of the normals: grey normals up from each vertex, the
// tangents (red) and binormals (green) of a bump strip, the collision-face
// normals (dark grey) down from each face's centre. Then the bounding box,
// in the mesh's own colour (from its address, so no golden picture).
TEST_F(DisplayAidsTest, AllThreeAidsOfAKnownMesh) {
    Mesh* mesh = MakeMesh(5, true, 2);
    mesh->SetDisplayFlags(MESHDA_VERTEXNORMALS | MESHDA_FACENORMALS);
    ClearScreen();
    Pipe()->BeginScene(false);  // the caller's, as in the bucket drawing
    Pipe()->DrawBoundingBox(mScene, nullptr, mesh, mesh->GetStrip(0));
    EXPECT_EQ(LineDraws(), (std::vector<int>{15, 2}));  // three lines a bump vertex; two faces
    vxtest::Picture picture = Show();
    // The normal-line length is the scene's: L of clip space is L * 300 rows.
    const float length = mScene->GetNormalLength();
    const int x = PixelX(0.0f), y = PixelY(0.0f);
    const int normal = int(length * kH / 2), half = int(length / 2 * kW / 2);
    EXPECT_EQ(picture.At(x, y - normal / 2) & 0xFFFFFF, 0xA0A0A0u) << "no normal above the vertex";
    EXPECT_EQ(picture.At(x, y + normal / 4) & 0xFFFFFF, 0x00FF00u) << "no binormal below it";
    EXPECT_EQ(picture.At(x + half / 2, y) & 0xFFFFFF, 0xFF0000u) << "no tangent to its right";
    EXPECT_EQ(picture.At(PixelX(0.0f), PixelY(-0.5f) + normal / 2) & 0xFFFFFF, 0x303030u) << "no face normal";
    EXPECT_EQ(picture.At(x, y - normal - 3) & 0xFFFFFF, 0u) << "the normal is too long";
    EXPECT_TRUE(vxtest::MatchesGolden("display_aids_normals", picture));

    mesh->ClearDisplayFlags(MESHDA_VERTEXNORMALS | MESHDA_FACENORMALS);
    mesh->SetDisplayFlags(MESHDA_BOUNDINGBOX);
    ClearScreen();
    Pipe()->BeginScene(false);
    Pipe()->DrawBoundingBox(mScene, nullptr, mesh, mesh->GetStrip(0));
    EXPECT_EQ(vxd3d9::CallCount("DrawIndexedPrimitive"), 1u);
    picture = Show();
    const uint32_t own = uint32_t(reinterpret_cast<uintptr_t>(mesh)) & 0xFFFFFFu;
    // An edge on a pixel boundary may land on either side of it.
    auto near = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((picture.At(x + dx, y + dy) & 0xFFFFFF) == own) return true;
        return false;
    };
    EXPECT_TRUE(near(PixelX(0.0f), PixelY(0.8f)));
    EXPECT_TRUE(near(PixelX(-0.95f), PixelY(0.0f)));
    EXPECT_EQ(picture.At(PixelX(0.0f), PixelY(0.4f)) & 0xFFFFFF, 0u);
}

}  // namespace
