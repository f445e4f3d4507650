// A scene of static instances drawn through the whole engine twice: by the
// ordinary view walk, and by a tree-mode octree's node render, whose merged
// batches come from the renderer's static pools. Both must give the same
// reviewed golden picture (160 x 120).
//
// Tolerance: every channel within 8 of the golden picture, with at most 40
// pixels (0.2 %) further off, as the other scene pictures; and the two
// pictures differ in no pixel by more than that tolerance.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Instance.h"
#include "Octree.h"
#include "SceneRenderSupport.h"

using namespace scenefix;

namespace {

constexpr int kTolerance = 8;
constexpr int kBadPixels = 40;

int ChannelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

using OctreeRenderTest = AuthoredSceneTest;

TEST_F(OctreeRenderTest, TheNodeRenderDrawsWhatTheViewWalkDraws) {
    // The camera at the origin looks along +z. A grey back wall at z 30; a
    // red and a green quad at z 10 and a blue textured one at z 12 between
    // them; a yellow quad at z 6 over the red one's right half; quads at
    // x 14..24 reaching past the right edge; and a white quad behind the
    // camera, which neither path may show. Each file is its own static
    // instance, so the tree spreads them over its nodes.
    mDir.WriteFile("TINT.BMP", SolidBmp(8, 8, 0xFFC0E0FFu));
    MaterialSpec tinted{"TINT"};
    tinted.frames = {"TINT.BMP"};
    const std::vector<MaterialSpec> materials = {{"PLAIN"}, tinted};
    const MeshSpec meshes[] = {
        {"WALL.VXR", {{-20.0f, -15.0f, 20.0f, 15.0f, 30.0f, 0xFF606060u}}},
        {"MIDDLE.VXR",
         {{-5.0f, -2.0f, -2.0f, 1.0f, 10.0f, 0xFFE03030u},
          {2.0f, -1.0f, 5.0f, 2.0f, 10.0f, 0xFF30E030u},
          {-1.0f, -3.0f, 1.0f, 3.0f, 12.0f, 0xFF4040FFu, 1}}},
        {"NEAR.VXR", {{-3.0f, -1.0f, -1.5f, 0.0f, 6.0f, 0xFFE0E030u}}},
        {"RIGHT.VXR",
         {{14.0f, -4.0f, 24.0f, 4.0f, 20.0f, 0xFF30E0E0u, 1}, {16.0f, 5.0f, 20.0f, 9.0f, 22.0f, 0xFFE030E0u}}},
        {"BEHIND.VXR", {{-2.0f, -2.0f, 2.0f, 2.0f, -10.0f, 0xFFFFFFFFu}}},
    };
    int32_t strips = 0;
    for (const MeshSpec& mesh : meshes) {
        ASSERT_NE(Load(mesh, materials), nullptr) << mesh.file << ": " << LastText();
        strips += int32_t(mesh.quads.size());
    }
    const std::vector<uint32_t> walked = Frame();
    EXPECT_TRUE(MatchesGolden(walked, "octree_scene", kTolerance, kBadPixels));

    mScene->BuildOctree(OCTREE_TREEMODE);
    ASSERT_NE(mScene->GetOctree(), nullptr);
    ASSERT_FALSE(mScene->GetOctree()->IsGridMode());
    mScene->mFlags.SetFlags(SCENEF_OCTREE);
    const std::vector<uint32_t> batched = Frame();
    EXPECT_TRUE(MatchesGolden(batched, "octree_scene", kTolerance, kBadPixels)) << LastText();
    int far = 0;
    for (size_t i = 0; i < walked.size(); ++i) far += ChannelDistance(walked[i], batched[i]) > kTolerance;
    EXPECT_LE(far, kBadPixels);

    // The picture came from the node render: nodes with something to draw
    // were counted (at most the 21 of the tree), each culled or drawn, and
    // fewer batches drawn than strips.
    uint32_t objects = 0, sphereCulled = 0, boxCulled = 0, batches = 0;
    mScene->GetRenderStats(nullptr, &objects, nullptr, nullptr, &sphereCulled, &boxCulled, &batches);
    EXPECT_GT(objects, 0u);
    EXPECT_LE(objects, 21u);
    EXPECT_LT(sphereCulled + boxCulled, objects) << "some nodes are drawn";
    EXPECT_GT(batches, 0u);
    EXPECT_LT(int32_t(batches), strips);

    // The same frame again draws from the batches already placed.
    EXPECT_TRUE(MatchesGolden(Frame(), "octree_scene", kTolerance, kBadPixels));
}

}  // namespace
