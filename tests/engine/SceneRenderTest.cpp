// Small authored scenes drawn through the whole engine on the reference
// device: VXR mesh files -> scene -> sort arrays and buckets -> shaders ->
// rasterizer -> Present, compared with reviewed golden pictures (160 x 120).
//
// Tolerance: every channel within 8 of the golden picture, with at most 40
// pixels (0.2 %) further off, which covers edge pixels the rasterizer may
// round either way and nothing that changes what is drawn.
#include <gtest/gtest.h>

#include "Instance.h"
#include "SceneRenderSupport.h"

using namespace scenefix;

namespace {

constexpr int kTolerance = 8;
constexpr int kBadPixels = 40;

using SceneRenderTest = AuthoredSceneTest;

TEST_F(SceneRenderTest, OpaqueQuadsDrawNearestOverFarthest) {
    // A red quad at z 10 partly behind a green one at z 8: the depth test
    // keeps green in front whatever order the strips come in.
    Load({"OPAQUE.VXR",
          {{-3.0f, -2.0f, 1.0f, 2.0f, 10.0f, 0xFFFF0000u}, {-1.0f, -1.5f, 3.0f, 1.5f, 8.0f, 0xFF00FF00u, 0}}},
         {{"PLAIN"}});
    EXPECT_TRUE(MatchesGolden(Frame(), "opaque", kTolerance, kBadPixels));
}

}  // namespace
