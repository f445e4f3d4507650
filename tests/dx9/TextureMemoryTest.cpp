// The texture-memory check at every Present and its display: the bar's
// rectangles from the screen size and position, the bar and lights drawn
// at a known budget, the debug-font figures, and textures halved when the
// device's budget runs low while the picture is still drawn.
#include <gtest/gtest.h>

#include <cstring>

#include "DisplayDriver.h"
#include "Font.h"
#include "GoldenImage.h"
#include "Polygon.h"
#include "PipeState.h"
#include "SurfaceTestSupport.h"

namespace {

class TextureMemoryTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        Start();
    }
    vxtest::Picture Show() {
        Pipe()->Present();
        return vxtest::PresentedPicture(Device());
    }
    void ClearScreen() {
        ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF404040, 1.0f, 0), D3D_OK);
    }
};

// left = W (px + dx), top = H (py + dy), right = left + W w,
// bottom = top + H h, every product truncated.
TEST_F(TextureMemoryTest, BarRectanglesFollowTheScreenAndPosition) {
    const float layout[6][4] = {{0, 0, 0.0834f, 0.02f},
                                {0.002f, 0.002f, 0.08f, 0.01f},
                                {0.002f, 0.002f, 0.08f, 0.01f},
                                {0.002f, 0.0128f, 0.026f, 0.004f},
                                {0.029f, 0.0128f, 0.026f, 0.004f},
                                {0.056f, 0.0128f, 0.026f, 0.004f}};
    struct Case {
        int32_t w, h;
        float px, py;
    } cases[] = {{1024, 768, 0, 0}, {800, 600, 0.5f, 0.25f}, {640, 480, 1.0f, 1.0f}};
    for (const Case& c : cases) {
        Pipe()->SetWidth(c.w);
        Pipe()->SetHeight(c.h);
        Pipe()->SetTextureMemoryBarPosition(c.px, c.py);
        for (int r = 0; r < 6; ++r) {
            const int32_t left = int32_t(float(c.w) * (c.px + layout[r][0]));
            const int32_t top = int32_t(float(c.h) * (c.py + layout[r][1]));
            EXPECT_EQ(Pipe()->mBarRects[r][0], left) << c.w << " rect " << r;
            EXPECT_EQ(Pipe()->mBarRects[r][1], top) << c.w << " rect " << r;
            EXPECT_EQ(Pipe()->mBarRects[r][2], left + int32_t(float(c.w) * layout[r][2])) << c.w << " rect " << r;
            EXPECT_EQ(Pipe()->mBarRects[r][3], top + int32_t(float(c.h) * layout[r][3])) << c.w << " rect " << r;
        }
    }
    // The worked example: 1024 x 768 at 0, 0.
    Pipe()->SetWidth(1024);
    Pipe()->SetHeight(768);
    Pipe()->SetTextureMemoryBarPosition(0, 0);
    const int32_t expected[6][4] = {{0, 0, 85, 15}, {2, 1, 83, 8},   {2, 1, 83, 8},
                                    {2, 9, 28, 12}, {29, 9, 55, 12}, {57, 9, 83, 12}};
    EXPECT_EQ(std::memcmp(Pipe()->mBarRects, expected, sizeof expected), 0);
}

TEST_F(TextureMemoryTest, BarPositionIsClampedToTheScreen) {
    Pipe()->SetTextureMemoryBarPosition(-0.5f, 1.7f);
    EXPECT_EQ(Pipe()->mBarPosition[0], 0.0f);
    EXPECT_EQ(Pipe()->mBarPosition[1], 1.0f);
}

// With a threshold at the budget, each check halves the textures once more,
// up to two halvings, however low memory falls.
TEST_F(TextureMemoryTest, ReductionRisesToTwoAndStays) {
    const uint64_t budget = 8u << 20;
    Pipe()->SetTextureMemoryThreshold(uint32_t(budget));
    vxd3d9::SetTextureMemoryBudget(Device(), budget);
    const int32_t expected[] = {1, 2, 2, 2};
    for (int32_t reduction : expected) {
        Pipe()->Present();
        EXPECT_EQ(Pipe()->GetTextureReduction(), reduction);
    }
    Pipe()->SetTextureReduction(0);
    vxd3d9::SetTextureMemoryBudget(Device(), 64u << 20);
    Pipe()->Present();
    EXPECT_EQ(Pipe()->GetTextureReduction(), 0) << "reduced with memory to spare";
}

TEST_F(TextureMemoryTest, ALostDevicePostponesTheReduction) {
    Pipe()->SetTextureMemoryThreshold(16u << 20);
    vxd3d9::SetTextureMemoryBudget(Device(), 8u << 20);
    vxd3d9::LoseDevice(Device(), 3);
    Pipe()->CheckTextureMemory();
    EXPECT_EQ(Pipe()->GetTextureReduction(), 0);
}

// A textured screen quad drawn while the budget runs out: its texture's
// device copy is made again at half the size per reduction, and the quad
// still shows the texture.
TEST_F(TextureMemoryTest, TexturesAreHalvedAndStillDrawn) {
    mDir.WriteFile("pattern.tga", Tga32(64, 64));
    GraphicsTexture* texture = nullptr;
    // With a MIP chain: a reduction starts the device copy further down it.
    ASSERT_EQ(EngineObject::LoadTexture(&texture, (mDir / "pattern.tga").c_str(), 0, 0, PFC_A8R8G8B8, 7, 0,
                                        SYSTEMTEXTURE, TEXF_NOREDUCE),
              VX_OK)
        << LastText();
    Polygon* quad = nullptr;
    ASSERT_EQ(EngineObject::CreatePolygon(&quad, POLY_SCREEN, texture, 0, 0), VX_OK);
    quad->SetCullMode(D3DCULL_NONE);
    const float c[4][4] = {{100, 100, 0, 0}, {356, 100, 1, 0}, {356, 356, 1, 1}, {100, 356, 0, 1}};
    for (int i = 0; i < 4; ++i) quad->SetScreenVertex(i, c[i][0], c[i][1], 0.5f, c[i][2], c[i][3], 0xFFFFFFFFu);

    auto deviceWidth = [&] {
        D3DSURFACE_DESC desc = {};
        IDirect3DTexture9* device = texture->GetDeviceTexture(VIDEOTEXTURE);
        if (!device || FAILED(device->GetLevelDesc(0, &desc))) return 0u;
        return desc.Width;
    };
    Pipe()->SetTextureMemoryThreshold(uint32_t(vxd3d9::DefaultPoolBytes(Device()) + (1u << 20)));
    vxd3d9::SetTextureMemoryBudget(Device(), vxd3d9::DefaultPoolBytes(Device()) + (1u << 20));
    const UINT widths[] = {32, 16};
    for (UINT width : widths) {
        ClearScreen();
        quad->Render(nullptr, nullptr);
        const vxtest::Picture picture = Show();  // the check halves the textures
        quad->Render(nullptr, nullptr);          // made resident again, smaller
        EXPECT_EQ(deviceWidth(), width);
        // Drawn before the check: the middle of the quad shows the texture.
        EXPECT_NE(picture.At(228, 228) & 0xFFFFFF, 0x404040u) << width;
    }
    ClearScreen();
    quad->Render(nullptr, nullptr);
    const vxtest::Picture picture = Show();
    int textured = 0;
    for (int y = 100; y < 356; y += 8)
        for (int x = 100; x < 356; x += 8) textured += (picture.At(x, y) & 0xFFFFFF) != 0x404040u;
    EXPECT_GT(textured, 32 * 32 * 9 / 10) << "the picture is not drawn after halving";
    EngineObject::DestroyPolygon(quad);
    EngineObject::ReleaseTexture(texture);
}

// The bar at a known budget: half the memory recorded at creation free,
// the level is half the background's width, green before any reduction.
TEST_F(TextureMemoryTest, TheBarShowsTheShareStillFree) {
    ASSERT_NE(CurrentDisplayDriver, nullptr);
    const uint32_t recorded = uint32_t(CurrentDisplayDriver->GetTextureMemory());
    ASSERT_GT(recorded, 0u);
    Pipe()->SetTextureMemoryThreshold(0);
    Pipe()->SetTextureMemoryDisplay(true, true);
    Pipe()->SetTextureMemoryBarPosition(0.1f, 0.1f);
    vxd3d9::SetTextureMemoryBudget(Device(), vxd3d9::DefaultPoolBytes(Device()) + recorded / 2);
    ClearScreen();
    Pipe()->mObjectsCreated = 1;
    Pipe()->mTexturesMadeResident = 0;
    Pipe()->mStripsCopied = 3;
    const vxtest::Picture picture = Show();
    const int32_t(*r)[4] = Pipe()->mBarRects;
    const uint32_t available = Pipe()->GetAvailableTextureMemory();
    const int32_t levelRight = r[2][0] + int32_t(800.0f * float(double(available) / recorded) * 0.08f);
    EXPECT_EQ(picture.At(r[2][0], r[2][1]) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(picture.At(levelRight - 1, r[2][1]) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(picture.At(levelRight + 1, r[2][1]) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(picture.At(r[0][0], r[0][1]) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(picture.At(r[3][0], r[3][1]) & 0xFFFFFF, 0xFF0000u) << "creation light";
    EXPECT_EQ(picture.At(r[4][0], r[4][1]) & 0xFFFFFF, 0x000000u) << "texture light without textures made resident";
    EXPECT_EQ(picture.At(r[5][0], r[5][1]) & 0xFFFFFF, 0x00FFFFu) << "upload light";
    EXPECT_EQ(Pipe()->mObjectsCreated, 0);
    EXPECT_EQ(Pipe()->mStripsCopied, 0);
    EXPECT_TRUE(vxtest::MatchesGolden("texture_memory_bar", picture));
}

TEST_F(TextureMemoryTest, TheFiguresNeedAFrameToMakeTheirFont) {
    Pipe()->SetTextureMemoryThreshold(0);
    Pipe()->SetTextureMemoryDisplay(true, false);
    vxd3d9::SetTextureMemoryBudget(Device(), vxd3d9::DefaultPoolBytes(Device()) + 52428800u);
    ClearScreen();
    vxtest::Picture picture = Show();
    ASSERT_NE(Pipe()->mDebugFont, nullptr);
    EXPECT_STREQ(Pipe()->mDebugFont->GetName(), "DEBUGFONT");
    EXPECT_EQ(Pipe()->mDebugFont->GetScaleX(), 800.0f / 1024.0f);
    int lit = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) lit += (picture.At(x, y) & 0xFFFFFF) != 0x404040u;
    EXPECT_EQ(lit, 0) << "the first frame drew";
    ClearScreen();
    picture = Show();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) lit += (picture.At(x, y) & 0xFFFFFF) != 0x404040u;
    EXPECT_GT(lit, 50) << "the second frame drew no figures";
    EXPECT_EQ(g_FontList.Num(), 0) << "the debug font is the renderer's own";
}

}  // namespace
