// Particle systems drawn through the whole engine on the reference device,
// compared with a reviewed golden picture (160 x 120): an opaque system
// after the opaque bucket, a blended one sorted farthest first after the
// blended buckets.
//
// Tolerance: every channel within 8 of the golden picture, with at most 40
// pixels (0.2 %) further off, as in SceneRenderTest.
#include <gtest/gtest.h>

#include <cstring>

#include "Particle.h"
#include "SceneRenderSupport.h"

using namespace scenefix;

namespace {

constexpr int kTolerance = 8;
constexpr int kBadPixels = 40;

using ParticleRenderTest = AuthoredSceneTest;

ParticleSystem* MakeSystem(Scene* scene, const char* name, int32_t count, uint32_t flags, uint32_t materialFlags,
                           const char* texture) {
    ParticleDesc desc;
    desc.flags = flags;
    desc.particleCount = count;
    desc.materialFlags = materialFlags;
    std::strcpy(desc.name, name);
    std::strcpy(desc.textureName, texture);
    ParticleSystem* system = nullptr;
    EXPECT_EQ(scene->CreateParticleSystem(&system, desc), VX_OK);
    return system;
}

TEST_F(ParticleRenderTest, OpaqueAfterTheOpaqueBucketBlendedFarthestFirst) {
    mDir.WriteFile("PUFF.BMP", SolidBmp(8, 8, 0xFFFFFFFFu));
    // A dark red wall at z 14 behind everything.
    Load({"WALL.VXR", {{-6.0f, -4.0f, 6.0f, 4.0f, 14.0f, 0xFF802020u}}}, {{"PLAIN"}});
    // Two opaque white blocks on the left, two units wide, at z 9.
    ParticleSystem* blocks = MakeSystem(mScene, "BLOCKS", 2, PDF_PLANE | PDF_SINGLESIDED, PMF_NOLIGHTING, "PUFF.BMP");
    ASSERT_NE(blocks, nullptr);
    blocks->SetActiveCount(2);
    for (int32_t i = 0; i < 2; ++i) {
        blocks->SetParticlePosition(i, -3.0f, 1.5f - 3.0f * float(i), 9.0f);
        blocks->SetParticleScale(i, 2.0f, 2.0f, 2.0f);
    }
    // Three half-transparent puffs overlapping on the right, given nearest
    // first: yellow at z 6, green at z 8, blue at z 10. Drawn farthest first,
    // each shows the ones behind it.
    ParticleSystem* puffs =
        MakeSystem(mScene, "PUFFS", 3, PDF_PLANE | PDF_SINGLESIDED, PMF_NOLIGHTING | PMF_BLEND, "PUFF.BMP");
    ASSERT_NE(puffs, nullptr);
    puffs->SetFlags(PSF_SORT);
    puffs->SetActiveCount(3);
    const uint32_t colours[3] = {0x80FFFF00u, 0x8000FF00u, 0x800000FFu};
    for (int32_t i = 0; i < 3; ++i) {
        const float z = 6.0f + 2.0f * float(i);
        // The same spot on screen at each depth: x and y grow with z.
        puffs->SetParticlePosition(i, (0.8f + 0.5f * float(i)) * z / 6.0f, (0.3f - 0.4f * float(i)) * z / 6.0f, z);
        puffs->SetParticleScale(i, 1.6f * z / 6.0f, 1.6f * z / 6.0f, 1.0f);
        puffs->SetParticleColor(i, colours[i]);
    }
    EXPECT_EQ(mScene->mParticlesA.Num(), 1);
    EXPECT_EQ(mScene->mParticlesB.Num(), 1);
    EXPECT_TRUE(MatchesGolden(Frame(), "particles", kTolerance, kBadPixels));
    EXPECT_EQ(puffs->GetActive(0), puffs->GetParticle(2)) << "blue, the farthest, first";
}

}  // namespace
