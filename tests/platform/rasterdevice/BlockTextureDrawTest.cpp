// Block-compressed (DXT) textures drawn through the device: sampled from the
// decoded A8R8G8B8 copy the rasterizer keeps on the texture, the picture is
// the one sampling the blocks texel by texel gives, and any write into the
// texture shows in the next draw.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "D3D9Resources.h"
#include "DeviceRasterizer.h"
#include "TestDevice.h"

namespace {

struct TexVertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v, w;
};
constexpr DWORD kPlainFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr DWORD kCubeFvf = kPlainFvf | D3DFVF_TEXCOORDSIZE3(0);

// Random block bytes; for DXT1 every other block has its endpoints ordered
// c0 <= c1, the mode with a transparent entry, so 1-bit alpha is drawn.
void FillBlocks(IDirect3DSurface9* s, D3DFORMAT format, uint32_t seed) {
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(s->GetDesc(&desc), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(s->LockRect(&lr, nullptr, 0), D3D_OK);
    const UINT blockBytes = format == D3DFMT_DXT1 ? 8 : 16;
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return BYTE(state >> 24);
    };
    for (UINT by = 0; by < (desc.Height + 3) / 4; ++by) {
        for (UINT bx = 0; bx < (desc.Width + 3) / 4; ++bx) {
            BYTE* block = static_cast<BYTE*>(lr.pBits) + by * lr.Pitch + bx * blockBytes;
            for (UINT i = 0; i < blockBytes; ++i) block[i] = next();
            BYTE* colour = format == D3DFMT_DXT1 ? block : block + 8;
            const uint16_t c0 = uint16_t(colour[0] | (colour[1] << 8)), c1 = uint16_t(colour[2] | (colour[3] << 8));
            if (((bx + by) & 1) != (c0 <= c1)) std::swap(colour[0], colour[2]), std::swap(colour[1], colour[3]);
        }
    }
    ASSERT_EQ(s->UnlockRect(), D3D_OK);
}

void FillTexture(IDirect3DTexture9* t, D3DFORMAT format, uint32_t seed) {
    for (UINT level = 0; level < t->GetLevelCount(); ++level) {
        IDirect3DSurface9* s = nullptr;
        ASSERT_EQ(t->GetSurfaceLevel(level, &s), D3D_OK);
        FillBlocks(s, format, seed + level);
        s->Release();
    }
}

class BlockTextureDraw : public vxtest::DeviceTest {
protected:
    void SetUp() override {
        vxtest::DeviceTest::SetUp();
        ASSERT_EQ(MakeDevice(Windowed(32, 32, D3DFMT_A8R8G8B8), D3DCREATE_SOFTWARE_VERTEXPROCESSING), D3D_OK);
        device_ = device;
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }
    void TearDown() override {
        vxr::SoftwareRasterizer()->SetDecodeBlockTextures(true);
        if (device_) device_->SetTexture(0, nullptr);
        vxtest::DeviceTest::TearDown();
    }

    std::vector<DWORD> BackBuffer() { return vxtest::BackBufferPixels(device_, 32, 32); }

    // The picture of the bound texture on a quad over the whole target, its
    // corners' texture coordinates given; `decoded` picks the sampled copy.
    // The texture the rasterizer saw must be the decoded copy or the blocks.
    std::vector<DWORD> Picture(bool decoded, DWORD fvf, const float (&coords)[4][3], DWORD blockFormat) {
        vxr::SoftwareRasterizer()->SetDecodeBlockTextures(decoded);
        const float pos[4][2] = {{0, 0}, {32, 0}, {0, 32}, {32, 32}};
        TexVertex v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = {pos[i][0], pos[i][1], 0.5f, 1, 0xFFFFFFFF, coords[i][0], coords[i][1], coords[i][2]};
        device_->SetFVF(fvf);
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010, 1.0f, 0), D3D_OK);
        device_->BeginScene();
        EXPECT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TexVertex)), D3D_OK);
        device_->EndScene();
        const vxr::TextureView* seen = vxr::SoftwareRasterizer()->Captured().textures[0];
        EXPECT_NE(seen, nullptr);
        if (seen) {
            EXPECT_EQ(seen->format, decoded ? DWORD(D3DFMT_A8R8G8B8) : blockFormat);
        }
        vxr::SoftwareRasterizer()->SetDecodeBlockTextures(true);
        return BackBuffer();
    }

    std::vector<DWORD> PlainPicture(bool decoded, float scale, DWORD blockFormat) {
        const float coords[4][3] = {{0, 0, 0}, {scale, 0, 0}, {0, scale, 0}, {scale, scale, 0}};
        return Picture(decoded, kPlainFvf, coords, blockFormat);
    }

    void Filters(DWORD filter, DWORD mip, DWORD maxMipLevel) {
        device_->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        device_->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        device_->SetSamplerState(0, D3DSAMP_MIPFILTER, mip);
        device_->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, maxMipLevel);
    }

    IDirect3DDevice9* device_ = nullptr;
};

// Pictures with alpha: the back buffer keeps the texture's alpha (stage 0
// selects it), so DXT1's transparent texels and the DXT3/DXT5 alpha show.
TEST_F(BlockTextureDraw, DecodedCopyDrawsThePictureOfTheBlocks) {
    struct Case {
        D3DFORMAT format;
        UINT width, height, levels;
        DWORD filter, mip, maxMipLevel;
        float scale;  // texture repeats across the quad
    };
    const Case cases[] = {
        {D3DFMT_DXT1, 16, 16, 3, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 0, 3.0f},  // minified, two levels blended
        {D3DFMT_DXT1, 16, 16, 1, D3DTEXF_POINT, D3DTEXF_NONE, 0, 1.0f},
        {D3DFMT_DXT3, 16, 8, 2, D3DTEXF_LINEAR, D3DTEXF_POINT, 0, 1.5f},
        {D3DFMT_DXT5, 8, 8, 4, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 0, 2.0f},
        {D3DFMT_DXT2, 8, 8, 1, D3DTEXF_LINEAR, D3DTEXF_NONE, 0, 1.0f},
        {D3DFMT_DXT4, 8, 8, 1, D3DTEXF_POINT, D3DTEXF_NONE, 0, 1.0f},
        // The small levels as the first level sampled: 2x2 and 1x1.
        {D3DFMT_DXT1, 4, 4, 3, D3DTEXF_LINEAR, D3DTEXF_POINT, 1, 1.0f},
        {D3DFMT_DXT5, 4, 4, 3, D3DTEXF_LINEAR, D3DTEXF_POINT, 2, 1.0f},
        {D3DFMT_DXT3, 2, 2, 2, D3DTEXF_POINT, D3DTEXF_POINT, 1, 1.0f},
        // Not a power of two: the general sampler on the decoded copy.
        {D3DFMT_DXT5, 12, 6, 1, D3DTEXF_LINEAR, D3DTEXF_NONE, 0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << c.width << "x" << c.height
                                        << ", first level " << c.maxMipLevel);
        IDirect3DTexture9* tex = nullptr;
        ASSERT_EQ(device_->CreateTexture(c.width, c.height, c.levels, 0, c.format, D3DPOOL_MANAGED, &tex, nullptr),
                  D3D_OK);
        FillTexture(tex, c.format, c.width * 31 + c.levels);
        device_->SetTexture(0, tex);
        Filters(c.filter, c.mip, c.maxMipLevel);
        const std::vector<DWORD> blocks = PlainPicture(false, c.scale, c.format);
        const std::vector<DWORD> decoded = PlainPicture(true, c.scale, c.format);
        EXPECT_EQ(decoded, blocks);
        // The picture is the texture's: not the clear colour left alone.
        EXPECT_NE(blocks[16 * 32 + 16], 0x80402010u);
        // Drawn again from the kept copy, still the same.
        EXPECT_EQ(PlainPicture(true, c.scale, c.format), blocks);
        device_->SetTexture(0, nullptr);
        tex->Release();
    }
}

TEST_F(BlockTextureDraw, CubeFacesAreDecodedEach) {
    for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT5}) {
        IDirect3DCubeTexture9* cube = nullptr;
        ASSERT_EQ(device_->CreateCubeTexture(8, 2, 0, format, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
        for (UINT face = 0; face < 6; ++face)
            for (UINT level = 0; level < 2; ++level) {
                IDirect3DSurface9* s = nullptr;
                ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), level, &s), D3D_OK);
                FillBlocks(s, format, 100 + face * 7 + level);
                s->Release();
            }
        device_->SetTexture(0, cube);
        for (DWORD mip : {DWORD(D3DTEXF_NONE), DWORD(D3DTEXF_POINT)}) {
            Filters(D3DTEXF_LINEAR, mip, mip == D3DTEXF_NONE ? 0 : 1);
            // One quad looking at each face: the major axis fixed, the other two spanning the face.
            for (int axis = 0; axis < 3; ++axis)
                for (float sign : {1.0f, -1.0f}) {
                    SCOPED_TRACE(testing::Message() << "format " << format << ", axis " << axis << " sign " << sign);
                    float coords[4][3];
                    const float corner[4][2] = {{-0.9f, -0.9f}, {0.9f, -0.9f}, {-0.9f, 0.9f}, {0.9f, 0.9f}};
                    for (int i = 0; i < 4; ++i) {
                        coords[i][axis] = sign;
                        coords[i][(axis + 1) % 3] = corner[i][0];
                        coords[i][(axis + 2) % 3] = corner[i][1];
                    }
                    const std::vector<DWORD> blocks = Picture(false, kCubeFvf, coords, format);
                    EXPECT_EQ(Picture(true, kCubeFvf, coords, format), blocks);
                    EXPECT_NE(blocks[16 * 32 + 16], 0x80402010u);
                }
        }
        device_->SetTexture(0, nullptr);
        cube->Release();
    }
}

// Every way of writing a bound texture after it was drawn shows in the next
// draw, which matches sampling the new blocks.
TEST_F(BlockTextureDraw, WritesAfterADrawShowInTheNext) {
    enum class Write { LockRect, LockPart, UpdateSurface, UpdateTexture, CubeLock };
    for (Write how : {Write::LockRect, Write::LockPart, Write::UpdateSurface, Write::UpdateTexture, Write::CubeLock}) {
        SCOPED_TRACE(testing::Message() << "write " << int(how));
        const D3DFORMAT format = how == Write::UpdateSurface ? D3DFMT_DXT5 : D3DFMT_DXT1;
        const bool defaultPool = how == Write::UpdateSurface || how == Write::UpdateTexture;
        IDirect3DTexture9* tex = nullptr;
        IDirect3DCubeTexture9* cube = nullptr;
        IDirect3DSurface9* level0 = nullptr;
        if (how == Write::CubeLock) {
            ASSERT_EQ(device_->CreateCubeTexture(8, 1, 0, format, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
            ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_Z, 0, &level0), D3D_OK);
            device_->SetTexture(0, cube);
        } else {
            // The default pool is filled from system memory; start from a first fill there.
            ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, format, defaultPool ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED,
                                             &tex, nullptr),
                      D3D_OK);
            ASSERT_EQ(tex->GetSurfaceLevel(0, &level0), D3D_OK);
            device_->SetTexture(0, tex);
        }
        IDirect3DTexture9* staging = nullptr;
        IDirect3DSurface9* stagingLevel = nullptr;
        if (defaultPool) {
            ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, format, D3DPOOL_SYSTEMMEM, &staging, nullptr), D3D_OK);
            ASSERT_EQ(staging->GetSurfaceLevel(0, &stagingLevel), D3D_OK);
            FillBlocks(stagingLevel, format, 7);
            ASSERT_EQ(device_->UpdateTexture(staging, tex), D3D_OK);
        } else {
            FillBlocks(level0, format, 7);
        }
        const float coords[4][3] = {{-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};
        auto draw = [&](bool decoded) {
            return how == Write::CubeLock ? Picture(decoded, kCubeFvf, coords, format)
                                          : PlainPicture(decoded, 1.0f, format);
        };
        Filters(D3DTEXF_POINT, D3DTEXF_NONE, 0);
        const std::vector<DWORD> before = draw(true);
        EXPECT_EQ(before, draw(false));

        switch (how) {
            case Write::LockRect:
            case Write::CubeLock: FillBlocks(level0, format, 8); break;
            case Write::LockPart: {
                // One block rewritten through a lock of its rectangle: opaque white.
                const RECT r{4, 4, 8, 8};
                D3DLOCKED_RECT lr{};
                ASSERT_EQ(level0->LockRect(&lr, &r, 0), D3D_OK);
                const BYTE white[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
                std::memcpy(lr.pBits, white, sizeof(white));
                ASSERT_EQ(level0->UnlockRect(), D3D_OK);
                break;
            }
            case Write::UpdateSurface:
                FillBlocks(stagingLevel, format, 8);
                ASSERT_EQ(device_->UpdateSurface(stagingLevel, nullptr, level0, nullptr), D3D_OK);
                break;
            case Write::UpdateTexture:
                FillBlocks(stagingLevel, format, 8);
                ASSERT_EQ(device_->UpdateTexture(staging, tex), D3D_OK);
                break;
        }
        const std::vector<DWORD> after = draw(true);
        EXPECT_NE(after, before);
        EXPECT_EQ(after, draw(false));
        if (how == Write::LockPart) {
            // The texel at (4..7, 4..7) covers pixels 16..31 on the 8x8 texture drawn 32 wide.
            EXPECT_EQ(after[20 * 32 + 20], 0xFFFFFFFFu);
            EXPECT_EQ(after[4 * 32 + 4], before[4 * 32 + 4]);
        }
        device_->SetTexture(0, nullptr);
        if (stagingLevel) stagingLevel->Release();
        if (staging) staging->Release();
        level0->Release();
        if (tex) tex->Release();
        if (cube) cube->Release();
    }
}

// Only writes count: a read-only lock leaves the kept copy; a writable one,
// or any copy into the surface, changes the version it was made from.
TEST_F(BlockTextureDraw, ContentVersionCountsWritesOnly) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 2, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    vxd3d9::TextureBase* base = vxd3d9::AsTexture(tex);
    ASSERT_NE(base, nullptr);
    IDirect3DSurface9* level1 = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(1, &level1), D3D_OK);
    D3DLOCKED_RECT lr{};
    const uint64_t v0 = base->ContentVersion();
    ASSERT_EQ(level1->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    ASSERT_EQ(level1->UnlockRect(), D3D_OK);
    EXPECT_EQ(base->ContentVersion(), v0);
    ASSERT_EQ(level1->LockRect(&lr, nullptr, 0), D3D_OK);
    const uint64_t whileLocked = base->ContentVersion();
    EXPECT_GT(whileLocked, v0);
    ASSERT_EQ(level1->UnlockRect(), D3D_OK);
    EXPECT_GT(base->ContentVersion(), whileLocked);
    // Drawing with the texture reads it only.
    device_->SetTexture(0, tex);
    const uint64_t beforeDraw = base->ContentVersion();
    PlainPicture(true, 1.0f, D3DFMT_DXT1);
    EXPECT_EQ(base->ContentVersion(), beforeDraw);
    device_->SetTexture(0, nullptr);
    level1->Release();
    tex->Release();
}

}  // namespace
