// A particle system's batch drawn by the renderer: one triangle list over
// its active particles, its culling and blending from the system and its
// material, and nothing at all when the batch has no buffers to draw from.
#include <string>

#include "Material.h"
#include "ParticleSystem.h"
#include "RenderFlags.h"
#include "SurfaceTestSupport.h"

namespace {

class ParticleDrawTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        Start();
        mSystem.mShader = Pipe()->FindShader("L0NOLIGHTING", 1);
        ASSERT_NE(mSystem.mShader, nullptr);
        mSystem.mVertsPerParticle = 4;
        mSystem.mIndicesPerParticle = 6;
        mSystem.mActiveCount = 3;
    }
    void TearDown() override {
        MeshStrip* batch = mSystem.GetBatchStrip();
        if (batch->mVB) Pipe()->DestroyVertexBuffer(batch->mVB, STREAM_WORLD);
        if (batch->mIB) Pipe()->DestroyIndexBuffer(batch->mIB);
        batch->mVB = nullptr;
        batch->mIB = nullptr;
        SurfaceTest::TearDown();
    }
    void MakeBuffers() {
        MeshStrip* batch = mSystem.GetBatchStrip();
        ASSERT_EQ(Pipe()->CreateVertexBuffer(&batch->mVB, 64, STREAM_WORLD, 0), VX_OK);
        ASSERT_EQ(Pipe()->CreateIndexBuffer(&batch->mIB, 96, 0), VX_OK);
    }
    // The arguments of each particle draw.
    std::vector<std::string> Draws(View* view) {
        vxd3d9::ClearCallLog();
        vxd3d9::SetCallLogging(true);
        Pipe()->BeginScene(false);
        Pipe()->DrawParticles(view, &mSystem);
        Pipe()->EndScene(false);
        vxd3d9::SetCallLogging(false);
        std::vector<std::string> draws;
        for (const vxd3d9::CallRecord& r : vxd3d9::CallLog())
            if (r.method == "IDirect3DDevice9::DrawIndexedPrimitive") draws.push_back(r.arguments);
        return draws;
    }

    ParticleSystem mSystem;
};

TEST_F(ParticleDrawTest, ABatchWithoutBuffersOrWithoutASystemDrawsNothing) {
    EXPECT_TRUE(Draws(nullptr).empty()) << "no buffers (a lost device left none)";
    Pipe()->DrawParticles(nullptr, nullptr);
    MakeBuffers();
    Shader* shader = mSystem.mShader;
    mSystem.mShader = nullptr;
    EXPECT_TRUE(Draws(nullptr).empty()) << "no shader";
    mSystem.mShader = shader;
}

TEST_F(ParticleDrawTest, OneTriangleListOverTheActiveParticles) {
    MakeBuffers();
    // 3 particles of 4 vertices and 6 indices: 12 vertices, 3 x 6 / 3 = 6
    // triangles, from the start of the batch's own buffers.
    const std::vector<std::string> draws = Draws(nullptr);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0], std::to_string(int(D3DPT_TRIANGLELIST)) + ", 0, 0, 12, 0, 6");
    // Without a texture: render flags 0, so no blending whatever the
    // material says.
    Material material;
    material.Assign(0x20);
    mSystem.GetBatchStrip()->mMaterial = &material;
    Draws(nullptr);
    EXPECT_EQ(Pipe()->mRenderFlags & MRF_BLEND, 0u);
    mSystem.GetBatchStrip()->mMaterial = nullptr;
    // A count that does not divide by 3 is cut: 5 particles x 1 index / 3.
    mSystem.mIndicesPerParticle = 1;
    mSystem.mActiveCount = 5;
    const std::vector<std::string> cut = Draws(nullptr);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0], std::to_string(int(D3DPT_TRIANGLELIST)) + ", 0, 0, 20, 0, 1");
}

TEST_F(ParticleDrawTest, TheTextureWrapsInUAndV) {
    // The pipe's sampler takes its own codes (0 wrap, 1 clamp); the device
    // must end with Direct3D's wrap, whatever the sampler held before.
    MakeBuffers();
    Pipe()->mSamplers[0].SetAddressU(SAM_CLAMP);
    Pipe()->mSamplers[0].SetAddressV(SAM_CLAMP);
    ASSERT_EQ(Draws(nullptr).size(), 1u);
    for (D3DSAMPLERSTATETYPE state : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV}) {
        DWORD mode = 0;
        ASSERT_EQ(Device()->GetSamplerState(0, state, &mode), D3D_OK);
        EXPECT_EQ(mode, DWORD(D3DTADDRESS_WRAP)) << "sampler state " << int(state);
    }
}

}  // namespace
