// Small authored scenes drawn through the whole engine on the reference
// device: VXR mesh files -> scene -> sort arrays and buckets -> shaders ->
// rasterizer -> Present, compared with reviewed golden pictures (160 x 120).
//
// Tolerance: every channel within 8 of the golden picture, with at most 40
// pixels (0.2 %) further off, which covers edge pixels the rasterizer may
// round either way and nothing that changes what is drawn.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineObject.h"
#include "Instance.h"
#include "SceneRenderSupport.h"

using namespace scenefix;

namespace {

constexpr int kTolerance = 8;
constexpr int kBadPixels = 40;

class SceneRenderTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        Start();
        EngineObject::AddSearchPath(mDir.Path().c_str(), false);
        mScene = new Scene;
        SceneList.Add(mScene, true);
        mScene->CreateView(&mView, "CAMERA", 0);
        mView->SetViewport(0, 0, float(kWidth), float(kHeight), 0);
        mView->SetClipPlanes(1.0f, 100.0f, 0);
        mView->SetFOV(0, 60.0f * View::kDegreesToRadians, VPF_FORCE);
        mView->SetClearColor(32, 32, 64);
        mView->SetActive(true);
    }
    void TearDown() override {
        if (mScene) EngineObject::DestroyScene(mScene);
        EngineObject::RemoveSearchPath(mDir.Path().c_str(), false);
        SurfaceTest::TearDown();
    }

    Instance* Load(const MeshSpec& mesh, const std::vector<MaterialSpec>& materials, uint32_t flags = 0) {
        EXPECT_TRUE(WriteMesh(mDir.Path(), mesh, materials));
        Instance* instance = nullptr;
        EXPECT_EQ(mScene->CreateInstanceFromFile(&instance, mesh.file.c_str(), (mDir / mesh.file).c_str(), nullptr,
                                                 flags),
                  VX_OK)
            << LastText();
        return instance;
    }

    std::vector<uint32_t> Frame() {
        mScene->Render(false);
        EXPECT_EQ(Pipe()->Present(), VX_OK);
        return Grab(Device());
    }

    Scene* mScene = nullptr;
    View* mView = nullptr;
};

TEST_F(SceneRenderTest, OpaqueQuadsDrawNearestOverFarthest) {
    // A red quad at z 10 partly behind a green one at z 8: the depth test
    // keeps green in front whatever order the strips come in.
    Load({"OPAQUE.VXR",
          {{-3.0f, -2.0f, 1.0f, 2.0f, 10.0f, 0xFFFF0000u}, {-1.0f, -1.5f, 3.0f, 1.5f, 8.0f, 0xFF00FF00u, 0}}},
         {{"PLAIN"}});
    const std::vector<uint32_t> picture = Frame();
    EXPECT_TRUE(MatchesGolden(picture, "opaque", kTolerance, kBadPixels));
}

}  // namespace
