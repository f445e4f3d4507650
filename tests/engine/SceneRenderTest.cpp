// Small authored scenes drawn through the whole engine on the reference
// device: VXR mesh files -> scene -> sort arrays and buckets -> shaders ->
// rasterizer -> Present, compared with reviewed golden pictures (160 x 120).
//
// Tolerance: every channel within 8 of the golden picture, with at most 40
// pixels (0.2 %) further off, which covers edge pixels the rasterizer may
// round either way and nothing that changes what is drawn.
#include <gtest/gtest.h>

#include <array>

#include "BinkVideo.h"
#include "D3D9TestHooks.h"
#include "EngineObject.h"
#include "Instance.h"
#include "LineList.h"
#include "LineRecord.h"
#include "Mesh.h"
#include "StageCodes.h"
#include "TestVideo.h"
#include "SceneRenderSupport.h"

using namespace scenefix;

namespace {

constexpr int kTolerance = 8;
constexpr int kBadPixels = 40;

using vxd3d9::ObjectKind;

std::array<int, size_t(ObjectKind::Count)> Census() {
    std::array<int, size_t(ObjectKind::Count)> n{};
    for (size_t k = 0; k < n.size(); ++k) n[k] = vxd3d9::LiveObjectCount(ObjectKind(k));
    return n;
}

using SceneRenderTest = AuthoredSceneTest;

TEST_F(SceneRenderTest, OpaqueQuadsDrawNearestOverFarthest) {
    // A red quad at z 10 partly behind a green one at z 8: the depth test
    // keeps green in front whatever order the strips come in.
    Load({"OPAQUE.VXR",
          {{-3.0f, -2.0f, 1.0f, 2.0f, 10.0f, 0xFFFF0000u}, {-1.0f, -1.5f, 3.0f, 1.5f, 8.0f, 0xFF00FF00u, 0}}},
         {{"PLAIN"}});
    EXPECT_TRUE(MatchesGolden(Frame(), "opaque", kTolerance, kBadPixels));
}

TEST_F(SceneRenderTest, ASceneFileDrawsTheSamePicture) {
    // The opaque scene again, its view and instance read from a scene file.
    ASSERT_TRUE(
        WriteMesh(mDir.Path(),
                  {"OPAQUE.VXR",
                   {{-3.0f, -2.0f, 1.0f, 2.0f, 10.0f, 0xFFFF0000u}, {-1.0f, -1.5f, 3.0f, 1.5f, 8.0f, 0xFF00FF00u}}},
                  {{"PLAIN"}}));
    mDir.WriteFile("OPAQUE.SCN", "SEARCHPATH=\"" + mDir.Path() +
                                     "\"\n"
                                     "VIEW=(CAMERA)\nSIZE=(160,120)\nCENTER=(80,60)\nFOV=(80,60)\nCLIPPLANES=(1,100)\n"
                                     "COLOR=(32,32,64)\nCLEAR=TRUE\n}\nINSTANCE=(QUADS)\nMESHFILE=OPAQUE.VXR\n}\n");
    EngineObject::DestroyScene(mScene);
    mScene = nullptr;
    ASSERT_EQ(EngineObject::CreateScene(&mScene, (mDir / "OPAQUE.SCN").c_str(), 0), VX_OK) << LastText();
    mView = mScene->FindView("CAMERA", nullptr);
    ASSERT_NE(mView, nullptr);
    mView->SetActive(true);
    EXPECT_TRUE(MatchesGolden(Frame(), "opaque", kTolerance, kBadPixels));
}

TEST_F(SceneRenderTest, BlendedQuadsShowWhatIsBehindThem) {
    // A half-transparent blue quad (alpha 0x80) over the red and green ones:
    // source alpha over inverse source alpha, drawn after the opaque bucket.
    Load({"SCENE.VXR",
          {{-3.0f, -2.0f, 1.0f, 2.0f, 10.0f, 0xFFFF0000u, 0},
           {-1.0f, -1.5f, 3.0f, 1.5f, 8.0f, 0xFF00FF00u, 0},
           {-2.0f, -1.0f, 2.0f, 1.0f, 6.0f, 0x800000FFu, 1}}},
         {{"PLAIN"}, {"GLASS", 0x20, 5, 6}});
    EXPECT_TRUE(MatchesGolden(Frame(), "blended", kTolerance, kBadPixels));
}

TEST_F(SceneRenderTest, MirroredStripsDrawTheirReflectionToo) {
    // A moving instance over the plane y = -1.5 (normal up): its strips are
    // drawn once reflected in the plane with the opposite culling, then as
    // they are.
    ASSERT_NE(LoadMirroredQuad(), nullptr);
    EXPECT_TRUE(MatchesGolden(Frame(), "mirrored", kTolerance, kBadPixels));
}

TEST_F(SceneRenderTest, LinearFogFadesDistantQuadsToTheFogColour) {
    // Fog from 5 to 25 in grey: quads at 6, 14 and 22 take 1/20, 9/20 and
    // 17/20 of the fog colour.
    mScene->SetFogMode(FOG_LINEAR);
    mScene->SetFogColor(160, 160, 160);
    mScene->SetFogIn(5.0f);
    mScene->SetFogOut(25.0f);
    Load({"FOG.VXR",
          {{-2.6f, -0.6f, -1.4f, 0.6f, 6.0f, 0xFFFF0000u},
           {-1.5f, -2.0f, 1.5f, 2.0f, 14.0f, 0xFFFF0000u},
           {3.0f, -3.0f, 7.0f, 3.0f, 22.0f, 0xFFFF0000u}}},
         {{"PLAIN"}});
    EXPECT_TRUE(MatchesGolden(Frame(), "fog", kTolerance, kBadPixels));
}

TEST_F(SceneRenderTest, AnAnimatedStageStepsItsFramesWithItsTimer) {
    // Two frames at one frame a second, cycling; the scene's own timer step
    // is off so that the test drives the stage's timer.
    mDir.WriteFile("ANIM00.BMP", SolidBmp(8, 8, 0xFFFF8000u));
    mDir.WriteFile("ANIM01.BMP", SolidBmp(8, 8, 0xFF0080FFu));
    MaterialSpec animated{"FLIPBOOK"};
    animated.frames = {"ANIM.BMP", "ANIM.BMP"};
    animated.animMode = ANIM_CYCLE;
    animated.frameRate = 1.0f;
    Load({"ANIM.VXR", {{-2.0f, -1.5f, 2.0f, 1.5f, 8.0f, 0xFFFFFFFFu}}}, {animated});
    mScene->mFlags.ClearFlags(SCENEF_ANIMATETEXTURES);
    EXPECT_TRUE(MatchesGolden(Frame(), "animated_frame0", kTolerance, kBadPixels));
    // One second reaches the interval; the stage is due at the next step,
    // and the strip moves on at the start of the next frame.
    mScene->AdvanceTextureAnimations(1.0f);
    mScene->AdvanceTextureAnimations(1.0f);
    EXPECT_TRUE(MatchesGolden(Frame(), "animated_frame1", kTolerance, kBadPixels));
    mScene->AdvanceTextureAnimations(1.0f);
    EXPECT_TRUE(MatchesGolden(Frame(), "animated_frame1", kTolerance, kBadPixels)) << "not due: no step";
    mScene->AdvanceTextureAnimations(1.0f);
    EXPECT_TRUE(MatchesGolden(Frame(), "animated_frame0", kTolerance, kBadPixels)) << "cycled back";
}

TEST_F(SceneRenderTest, AVideoStageShowsTheNextFrameEachDraw) {
    // The test video's frame f has red 25 f + 10 (TestVideoPixel); each draw of
    // the strip decodes one more frame when one is due.
    TestVideoSettings video;
    video.width = 32;
    video.height = 32;
    video.frames = 4;
    std::string error;
    ASSERT_TRUE(WriteTestVideo(mDir / "CLIP.BIK", video, &error)) << error;
    MaterialSpec screen{"SCREEN"};
    screen.video = "CLIP.BIK";
    Load({"VIDEO.VXR", {{-2.0f, -1.5f, 2.0f, 1.5f, 8.0f, 0xFFFFFFFFu}}}, {screen});
    // The next frame is due a frame period (25 frames a second) after the
    // first: the video's clock is stepped, not left to how long a frame takes.
    vxbink::SetTestClock(10.0);
    EXPECT_TRUE(MatchesGolden(Frame(), "video_frame0", kTolerance, kBadPixels));
    vxbink::SetTestClock(10.05);
    EXPECT_TRUE(MatchesGolden(Frame(), "video_frame1", kTolerance, kBadPixels));
    vxbink::UseSystemClock();
}

TEST_F(SceneRenderTest, TheOutlineAidDrawsAWhiteWireframeOverTheStrip) {
    Instance* instance = Load({"OUTLINE.VXR", {{-2.0f, -1.5f, 2.0f, 1.5f, 8.0f, 0xFF204080u}}}, {{"PLAIN"}});
    ASSERT_NE(instance, nullptr);
    instance->GetMesh(0)->SetDisplayFlags(MESHDA_OUTLINE);
    EXPECT_TRUE(MatchesGolden(Frame(), "outline", kTolerance, kBadPixels));
}

TEST_F(SceneRenderTest, ALineListDrawsWorldLinesThroughTheViewAndClipsScreenLines) {
    // A green quad at z 8, then, between the scene and the present:
    // - world lines seen through the camera (60 degrees high over 160 x 120,
    //   so (x, y, z) lands at pixel (80 + 80 * 1.299 x / z, 60 - 60 * 1.732 y / z)):
    //   a red-to-yellow line at y -1, z 6 in front of the quad, from pixel
    //   28 to 132 on row 77, and a white line at z 12 behind it, hidden where
    //   the quad covers it (y 60 - 60 * 1.732 * 0.5 / 12 = 55.7, on row 56 as pixel
    //   centres lie on whole numbers; pixels 28 to 132);
    // - screen lines clipped to the screen: one from x -40 to 100 on row 10
    //   is cut at 0 and its colour (blue to white) follows the cut; one wholly
    //   left of the screen is dropped.
    Load({"LINES.VXR", {{-1.5f, -1.0f, 1.5f, 1.0f, 8.0f, 0xFF00A000u}}}, {{"PLAIN"}});
    LineList world;
    const float a[3] = {-3.0f, -1.0f, 6.0f}, b[3] = {3.0f, -1.0f, 6.0f};
    const float c[3] = {-6.0f, 0.5f, 12.0f}, d[3] = {6.0f, 0.5f, 12.0f};
    world.Add(a, b, 0xFFFF0000u, 0xFFFFFF00u);
    world.Add(c, d, 0xFFFFFFFFu, 0xFFFFFFFFu);
    LineList screen;
    const float s0[3] = {-40.0f, 10.0f, 0.0f}, s1[3] = {100.0f, 10.0f, 0.0f};
    const float t0[3] = {-50.0f, 30.0f, 0.0f}, t1[3] = {-5.0f, 40.0f, 0.0f};
    screen.Add(s0, s1, 0xFF0000FFu, 0xFFFFFFFFu);
    screen.Add(t0, t1, 0xFFFF00FFu, 0xFFFF00FFu);

    mScene->Render(false);
    world.Draw(EngineObject::GetScreenSurface(), mView, PerRecordColour);
    screen.Draw(EngineObject::GetScreenSurface(), nullptr, PerRecordColour);
    ASSERT_EQ(Pipe()->Present(), VX_OK);
    const std::vector<uint32_t> picture = Grab(Device());
    ASSERT_EQ(picture.size(), size_t(kWidth) * kHeight);
    auto at = [&](int x, int y) { return picture[size_t(y) * kWidth + size_t(x)] & 0xFFFFFF; };
    const uint32_t sky = 0x202040;
    EXPECT_EQ(at(30, 77) >> 16, 0xFFu) << "the front line's red start";
    EXPECT_LT((at(30, 77) >> 8) & 0xFF, 0x20u);
    EXPECT_EQ(at(130, 77) >> 16, 0xFFu) << "its yellow end";
    EXPECT_GT((at(130, 77) >> 8) & 0xFF, 0xE0u);
    EXPECT_EQ(at(20, 77), sky) << "past its start";
    EXPECT_EQ(at(140, 77), sky) << "past its end";
    EXPECT_EQ(at(80, 56), 0x00A000u) << "the back line is hidden behind the quad";
    EXPECT_EQ(at(35, 56), 0xFFFFFFu) << "and shows beside it";
    EXPECT_EQ(at(35, 55), sky);
    EXPECT_EQ(at(102, 10), sky) << "the screen line ends at 100";
    EXPECT_NE(at(2, 10), sky) << "the clipped screen line starts at 0";
    // At x 0 the cut point is 40 / 140 of the way from blue to white.
    EXPECT_NEAR(int(at(0, 10) >> 16), 255 * 40 / 140, 3);
    EXPECT_TRUE(MatchesGolden(picture, "line_list", kTolerance, kBadPixels));
}

TEST_F(SceneRenderTest, ADeviceLostDuringAFrameIsSurvived) {
    // Opaque, blended and textured strips, so that buffers, textures and
    // shaders all have device objects to lose.
    mDir.WriteFile("CHECK.BMP", SolidBmp(8, 8, 0xFF40C0A0u));
    MaterialSpec textured{"TEXTURED"};
    textured.frames = {"CHECK.BMP"};
    Load({"LOSS.VXR",
          {{-3.0f, -2.0f, 1.0f, 2.0f, 10.0f, 0xFFFF0000u, 0},
           {-1.0f, -1.5f, 3.0f, 1.5f, 8.0f, 0xFFFFFFFFu, 2},
           {-2.0f, -1.0f, 2.0f, 1.0f, 6.0f, 0x800000FFu, 1}}},
         {{"PLAIN"}, {"GLASS", 0x20, 5, 6}, textured});
    const std::vector<uint32_t> before = Frame();
    const auto census = Census();
    // The device goes in the middle of the next frame: after the walk has
    // begun, before anything is drawn.
    mView->SetPreRenderCallback([](View*,
                                   void* device) { vxd3d9::LoseDevice(static_cast<IDirect3DDevice9*>(device), 0); },
                                Device());
    mScene->Render(false);
    EXPECT_EQ(Pipe()->Present(), VX_NOTFOUND) << "-2: reset and restored, not shown; " << LastText();
    EXPECT_FALSE(Pipe()->IsDeviceLost());
    mView->SetPreRenderCallback(nullptr, nullptr);
    const std::vector<uint32_t> after = Frame();
    EXPECT_TRUE(after == before) << "the picture differs from the one before the loss";
    EXPECT_EQ(Census(), census) << "live device objects differ from their count before the loss";
    EXPECT_TRUE(Frame() == before) << "and stays so";
}

}  // namespace
