// A frame of the demo scene drawn through the whole engine on the reference
// device, as the viewer would start it (every shadow setting on, as the
// settings file the generator writes asks, sky domes other than the day's
// hidden, texture animation held), compared with its reviewed golden picture
// (160 x 120): the tower's shadow lies dark on the ground at its foot.
//
// Tolerance: every channel within 8 of the golden picture, with at most 120
// pixels (0.6 %) further off, which covers edge pixels the rasterizer may
// round either way and nothing that changes what is drawn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "DemoBuilder.h"
#include "EngineObject.h"
#include "Instance.h"
#include "Mesh.h"
#include "Scene.h"
#include "SceneRenderSupport.h"
#include "View.h"

namespace {

namespace fs = std::filesystem;
using demo::DemoBuilder;

class DemoRenderTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        mOldFolder = fs::current_path();
        fs::current_path(VORNEX_DEMO_DIR);
        // The demo's settings file asks for the lowest shader level, which
        // the viewer passes to the pipe as the limit 4.
        mShaderLevelLimit = 4;
        Start(true, ENGCF_SHADERFILES);
    }
    void TearDown() override {
        if (mScene) EngineObject::DestroyScene(mScene);
        mScene = nullptr;
        SurfaceTest::TearDown();
        fs::current_path(mOldFolder);
    }

    // The scene as the viewer starts it: frames advance only when it says,
    // the day dome shows. Its main view, drawing into the picture's corner.
    View* LoadAsTheViewerStarts() {
        const std::string path = std::string(DemoBuilder::kSceneFolder) + "\\" + DemoBuilder::kLooseScene;
        EXPECT_EQ(EngineObject::CreateScene(&mScene, path.c_str(), SCENEF_SHADOWS), VX_OK) << LastText();
        if (!mScene) return nullptr;
        mScene->mFlags.ClearFlags(SCENEF_ANIMATETEXTURES);
        Instance* sky = mScene->FindInstance("SKYBOXI", nullptr);
        EXPECT_NE(sky, nullptr);
        if (!sky) return nullptr;
        for (const char* dome : {"SUNSET", "NIGHT", "SUNRISE", "CLOUDY"})
            mScene->FindInstance(dome, sky)->SetVisible(0, 0, 0);
        View* view = mScene->FindView("MAINVIEW", nullptr);
        EXPECT_NE(view, nullptr);
        if (!view) return nullptr;
        view->SetViewport(0, 0, float(scenefix::kWidth), float(scenefix::kHeight), 0);
        view->SetActive(true);
        return view;
    }

    Scene* mScene = nullptr;
    fs::path mOldFolder;
};

TEST_F(DemoRenderTest, MainViewMatchesItsGoldenPicture) {
    View* view = LoadAsTheViewerStarts();
    ASSERT_NE(view, nullptr);
    // The eye 3 metres up and 4 behind the start, looking along +z over the
    // pond to the tower; the view holds the negated eye position, as the walk
    // camera sets it.
    const float metre = DemoBuilder::kVillageScale;
    view->SetPosOrient(0, -3 * metre, 4 * metre, 0, 0, 0);
    mScene->Render(false);
    ASSERT_EQ(Pipe()->Present(), VX_OK);
    EXPECT_TRUE(scenefix::MatchesGolden(scenefix::Grab(Device()), "demo_village", 8, 120));
}

// The pond mirrors the tower and the houses: from walking height at the
// start, from inside the pond and from 27 units up, looking over the water,
// the picture with the mirror images differs from the one drawn without
// them (a mirror image hidden under the ground, or placed over its own
// building, leaves them alike).
TEST_F(DemoRenderTest, ThePondMirrorsTheVillage) {
    View* view = LoadAsTheViewerStarts();
    ASSERT_NE(view, nullptr);
    std::vector<MeshStrip*> mirrored;
    for (const char* name : {"TOWER", "HOUSE01", "HOUSE02"}) {
        Mesh* mesh = mScene->FindInstance(name, nullptr)->GetMesh(0);
        for (int32_t s = 0; s < mesh->GetNumStrips(); ++s) mirrored.push_back(mesh->GetStrip(s));
    }
    const float metre = DemoBuilder::kVillageScale;
    const struct {
        const char* where;
        float eye[3];  // in scene units
        float pitch;   // up positive
    } cases[] = {
        {"walking height", {0, 1.71f * metre, -4 * metre}, 0.0f},
        {"inside the pond", {0, 1.71f * metre, 8 * metre}, -0.5f},
        {"27 units up", {0, 27, -4 * metre}, -0.3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        view->SetPosOrient(-c.eye[0], -c.eye[1], -c.eye[2], c.pitch, 0, 0);
        std::vector<uint32_t> pictures[2];
        for (bool mirror : {true, false}) {
            for (MeshStrip* strip : mirrored)
                mirror ? strip->SetFlags(MSF_MIRRORED) : strip->ClearFlags(MSF_MIRRORED);
            mScene->Render(false);
            ASSERT_EQ(Pipe()->Present(), VX_OK);
            pictures[mirror ? 0 : 1] = scenefix::Grab(Device());
        }
        int changed = 0;
        for (size_t i = 0; i < pictures[0].size(); ++i) changed += pictures[0][i] != pictures[1][i];
        EXPECT_GT(changed, 100);
    }
}

}  // namespace
