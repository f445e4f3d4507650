/*
 * Checks the device's copies, scaling and clears by the pixels they leave, and checks that calls
 * breaking a rule return D3DERR_INVALIDCALL. The fixture makes a windowed device with an automatic
 * depth-stencil surface; the tests then build surfaces with Plain and Target, run an operation and
 * look at the result, mostly through ReadBack. What the helpers return belongs to the test, which
 * releases it. The depth tests also reach past the Direct3D interface into vxd3d9: one compares a
 * row fill with single writes and needs no device, the other reads depth memory directly and so
 * must finish pending draws first.
 */
#include <vector>

#include "D3D9Device.h"
#include "D3D9Formats.h"
#include "D3D9Pixels.h"
#include "D3D9Resources.h"
#include "TestDevice.h"

using namespace vxtest;

namespace {

class CopyTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        D3DPRESENT_PARAMETERS pp = Windowed();
        // ClearDepthAndStencil fetches this surface from the device. It is also why D3DRS_ZENABLE
        // starts as D3DZB_TRUE there: Direct3D 9 picks that default when an automatic
        // depth-stencil surface is asked for.
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(MakeDevice(pp), D3D_OK);
    }

    // The caller owns the returned reference. EXPECT is used because googletest's ASSERT macros
    // only work in functions returning void, so a failed creation is reported but the test goes
    // on.
    IDirect3DSurface9* Plain(UINT w, UINT h, D3DFORMAT f, D3DPOOL pool) {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(device->CreateOffscreenPlainSurface(w, h, f, pool, &s, nullptr), D3D_OK);
        return s;
    }
    // The FALSE makes the target not lockable, so its pixels have to be fetched through ReadBack
    // or GetRenderTargetData. Several tests expect untouched pixels to read 0, so they count on a
    // new target starting out zeroed.
    IDirect3DSurface9* Target(UINT w, UINT h, D3DFORMAT f = D3DFMT_A8R8G8B8) {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(device->CreateRenderTarget(w, h, f, D3DMULTISAMPLE_NONE, 0, FALSE, &s, nullptr), D3D_OK);
        return s;
    }
    // Reads a render target back through system memory.
    std::vector<DWORD> ReadBack(IDirect3DSurface9* rt) {
        D3DSURFACE_DESC d{};
        rt->GetDesc(&d);
        // GetRenderTargetData does not scale or convert: the destination must have the target's
        // size and format and lie in system memory, so it is built from the target's own
        // description.
        IDirect3DSurface9* sys = Plain(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM);
        EXPECT_EQ(device->GetRenderTargetData(rt, sys), D3D_OK);
        std::vector<DWORD> pixels;
        D3DLOCKED_RECT lr{};
        EXPECT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Pixels are gathered row by row without the pitch's padding, so pixel (x, y) is at y *
        // Width + x; in a target 16 wide, (10, 11) is px[186].
        for (UINT y = 0; y < d.Height; ++y)
            for (UINT x = 0; x < d.Width; ++x) pixels.push_back(PixelAt(lr, int(x), int(y)));
        sys->UnlockRect();
        sys->Release();
        return pixels;
    }
};

TEST_F(CopyTest, UpdateSurfaceFromSystemMemoryToDefault) {
    IDirect3DSurface9* src = Plain(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* dst = Target(16, 16);
    FillSurface32(src, 0xFF112233);
    // Right and bottom are exclusive, so this is 4 wide and 3 high. Placed at (10, 11) it covers x
    // 10 to 13 and y 11 to 13.
    RECT r{2, 2, 6, 5};
    POINT at{10, 11};
    ASSERT_EQ(device->UpdateSurface(src, &r, dst, &at), D3D_OK);
    std::vector<DWORD> px = ReadBack(dst);
    // The first two checks are the opposite corners of the copied area; the next two are the pixel
    // just below it and the one just right of it, which must stay untouched.
    EXPECT_EQ(px[11 * 16 + 10], 0xFF112233u);
    EXPECT_EQ(px[13 * 16 + 13], 0xFF112233u);
    EXPECT_EQ(px[14 * 16 + 13], 0u);
    EXPECT_EQ(px[11 * 16 + 14], 0u);

    // Refusals: wrong pools, formats, rectangles outside.
    IDirect3DSurface9* other = Plain(8, 8, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM);
    // The same 4x3 rectangle would end at x 18 and y 17, outside the 16x16 destination.
    POINT outside{14, 14};
    EXPECT_EQ(device->UpdateSurface(src, &r, dst, &outside), D3DERR_INVALIDCALL);
    // The roles are swapped here: a source in the default pool and a destination in system memory.
    EXPECT_EQ(device->UpdateSurface(dst, nullptr, src, nullptr), D3DERR_INVALIDCALL);
    // UpdateSurface copies without converting, so R5G6B5 into A8R8G8B8 is refused.
    EXPECT_EQ(device->UpdateSurface(other, nullptr, dst, nullptr), D3DERR_INVALIDCALL);
    RECT tooBig{0, 0, 9, 8};
    EXPECT_EQ(device->UpdateSurface(src, &tooBig, dst, nullptr), D3DERR_INVALIDCALL);
    src->Release();
    dst->Release();
    other->Release();
}

TEST_F(CopyTest, UpdateTextureIntoASmallerReducedTexture) {
    IDirect3DTexture9* sys = nullptr;
    // A level count of 0 asks for the full chain. From 256 down to 1 the width takes 9 levels, the
    // height staying at 1 once it gets there.
    ASSERT_EQ(device->CreateTexture(256, 128, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    ASSERT_EQ(sys->GetLevelCount(), 9u);
    for (UINT level = 0; level < 9; ++level) {
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(sys->LockRect(level, &lr, nullptr, 0), D3D_OK);
        // The first texel of each level carries the level's number, so a copied level tells which
        // source level it came from.
        DWORD v = 0xFF000000u | level;
        std::memcpy(lr.pBits, &v, 4);
        sys->UnlockRect(level);
    }
    IDirect3DTexture9* reduced = nullptr;
    ASSERT_EQ(device->CreateTexture(128, 64, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &reduced, nullptr), D3D_OK);
    ASSERT_EQ(reduced->GetLevelCount(), 8u);
    // The destination's 128x64 top is the size of source level 1, so the copy starts there and
    // destination level n takes source level n + 1. Its 8 levels use up source levels 1 to 8.
    ASSERT_EQ(device->UpdateTexture(sys, reduced), D3D_OK);
    // The device level can't be locked; copy it back to look.
    for (UINT level = 0; level < 8; ++level) {
        IDirect3DSurface9* s = nullptr;
        ASSERT_EQ(reduced->GetSurfaceLevel(level, &s), D3D_OK);
        D3DSURFACE_DESC d{};
        s->GetDesc(&d);
        IDirect3DTexture9* back = nullptr;
        // GetRenderTargetData reads render targets only, so each level is first stretched, at its
        // own size, into a render target texture.
        ASSERT_EQ(device->CreateTexture(d.Width, d.Height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                        &back, nullptr),
                  D3D_OK);
        IDirect3DSurface9* target = nullptr;
        back->GetSurfaceLevel(0, &target);
        ASSERT_EQ(device->StretchRect(s, nullptr, target, nullptr, D3DTEXF_NONE), D3D_OK);
        std::vector<DWORD> px = ReadBack(target);
        // Destination level 0 should hold 0xFF000001 and level 7 should hold 0xFF000008.
        EXPECT_EQ(px[0], 0xFF000000u | (level + 1)) << "level " << level;
        target->Release();
        back->Release();
        s->Release();
    }

    // A destination whose top size is no source level's is refused.
    IDirect3DTexture9* odd = nullptr;
    // The source's widths are 256, 128, 64 and so on, so no level is 100 wide.
    ASSERT_EQ(device->CreateTexture(100, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &odd, nullptr), D3D_OK);
    EXPECT_EQ(device->UpdateTexture(sys, odd), D3DERR_INVALIDCALL);
    // So is a destination wanting more levels than remain.
    IDirect3DTexture9* small = nullptr;
    // This chain has just two levels, 2x1 and 1x1, while the destination wants eight starting at
    // 128x64.
    ASSERT_EQ(device->CreateTexture(2, 1, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &small, nullptr), D3D_OK);
    EXPECT_EQ(device->UpdateTexture(small, reduced), D3DERR_INVALIDCALL);
    // Both textures are fine in themselves, but the copy has to go from system memory to the
    // default pool.
    EXPECT_EQ(device->UpdateTexture(reduced, sys), D3DERR_INVALIDCALL);
    odd->Release();
    small->Release();
    reduced->Release();
    sys->Release();
}

TEST_F(CopyTest, UpdateTextureCubeAndDxt) {
    IDirect3DCubeTexture9* sys = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(8, 0, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(sys->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &lr, nullptr, 0), D3D_OK);
    // DXT1 stores each 4x4 block in 8 bytes, so the 8x8 top level is 2x2 blocks, or 32 bytes.
    std::memset(lr.pBits, 0x5A, 32);
    sys->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0);
    IDirect3DCubeTexture9* dev = nullptr;
    // A default pool texture can be locked only when it is dynamic; here that allows checking the
    // faces without a detour through a render target.
    ASSERT_EQ(device->CreateCubeTexture(8, 0, D3DUSAGE_DYNAMIC, D3DFMT_DXT1, D3DPOOL_DEFAULT, &dev, nullptr), D3D_OK);
    ASSERT_EQ(device->UpdateTexture(sys, dev), D3D_OK);
    ASSERT_EQ(dev->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Byte 31 is the last of the last block, so the whole face must have been copied.
    EXPECT_EQ(static_cast<BYTE*>(lr.pBits)[31], 0x5A);
    dev->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Z, 0);
    // Only the negative Z face was filled, so zeros here show that its data did not land on
    // another face.
    ASSERT_EQ(dev->LockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<BYTE*>(lr.pBits)[0], 0);
    dev->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_X, 0);
    dev->Release();
    sys->Release();
}

TEST_F(CopyTest, UpdateTextureOfVolumes) {
    IDirect3DVolumeTexture9* sys = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(4, 4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    D3DLOCKED_BOX box{};
    // The members run left, top, right, bottom, front, back, so this locks only the last slice, z
    // = 3.
    D3DBOX slice{0, 0, 4, 4, 3, 4};
    ASSERT_EQ(sys->LockBox(0, &box, &slice, 0), D3D_OK);
    // A row is 4 texels of 4 bytes, 16 in all, and a slice is 4 such rows, 64 bytes. The pitches
    // are those of the volume and the read at 3 * 64 below depends on them.
    EXPECT_EQ(box.RowPitch, 16);
    EXPECT_EQ(box.SlicePitch, 64);
    DWORD v = 0xFF445566;
    std::memcpy(box.pBits, &v, 4);
    // The level is still locked, and a second lock is refused even though it asks for a different
    // box.
    EXPECT_EQ(sys->LockBox(0, &box, nullptr, 0), D3DERR_INVALIDCALL);
    sys->UnlockBox(0);
    // The back of 5 reaches past the depth of 4.
    D3DBOX outside{0, 0, 4, 4, 0, 5};
    EXPECT_EQ(sys->LockBox(0, &box, &outside, 0), D3DERR_INVALIDCALL);
    IDirect3DVolumeTexture9* dev = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(4, 4, 4, 0, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dev,
                                          nullptr),
              D3D_OK);
    ASSERT_EQ(device->UpdateTexture(sys, dev), D3D_OK);
    ASSERT_EQ(dev->LockBox(0, &box, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The whole level is locked this time, so slice 3 begins 192 bytes in, where the write through
    // the slice lock should have gone.
    std::memcpy(&v, static_cast<BYTE*>(box.pBits) + 3 * 64, 4);
    EXPECT_EQ(v, 0xFF445566u);
    dev->UnlockBox(0);
    IDirect3DVolume9* level = nullptr;
    // The chain is 4, 2, 1 in each direction, so level 2 is a single texel.
    ASSERT_EQ(dev->GetVolumeLevel(2, &level), D3D_OK);
    D3DVOLUME_DESC desc{};
    ASSERT_EQ(level->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Depth, 1u);
    // The level shares its texture's reference count: once it is released, the one left is the
    // test's own on dev. The zeros that follow show that UpdateTexture kept no reference to either
    // texture.
    EXPECT_EQ(level->Release(), 1u);
    EXPECT_EQ(dev->Release(), 0u);
    EXPECT_EQ(sys->Release(), 0u);
}

TEST_F(CopyTest, StretchRectScalesAndConverts) {
    IDirect3DSurface9* src = Target(2, 2);
    IDirect3DSurface9* dst = Target(4, 4, D3DFMT_R5G6B5);
    // The left column becomes red and the right one blue.
    RECT left{0, 0, 1, 2}, right{1, 0, 2, 2};
    ASSERT_EQ(device->ColorFill(src, &left, 0xFFFF0000), D3D_OK);
    ASSERT_EQ(device->ColorFill(src, &right, 0xFF0000FF), D3D_OK);
    // Doubling the size with point sampling turns each source pixel into a 2x2 block, so columns 0
    // and 1 come out red (0xF800 in 5-6-5) and columns 2 and 3 blue (0x001F), with no blend
    // between them.
    ASSERT_EQ(device->StretchRect(src, nullptr, dst, nullptr, D3DTEXF_POINT), D3D_OK);
    IDirect3DSurface9* sys = Plain(4, 4, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM);
    ASSERT_EQ(device->GetRenderTargetData(dst, sys), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(sys->LockRect(&lr, nullptr, 0), D3D_OK);
    // Reads one 16-bit pixel. Rows are stepped by Pitch, which may be more than the 8 bytes a row
    // of four pixels needs.
    auto at = [&](int x, int y) {
        WORD v;
        std::memcpy(&v, static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + x * 2, 2);
        return v;
    };
    EXPECT_EQ(at(0, 0), 0xF800);
    EXPECT_EQ(at(1, 3), 0xF800);
    EXPECT_EQ(at(2, 0), 0x001F);
    EXPECT_EQ(at(3, 3), 0x001F);
    sys->UnlockRect();

    // Rules: destination a render target, rectangles inside, no overlap.
    IDirect3DSurface9* plain = Plain(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    EXPECT_EQ(device->StretchRect(src, nullptr, plain, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    // The plain surface is refused as a destination but accepted as a source, here even while
    // shrinking 4x4 to 2x2 with a filter.
    EXPECT_EQ(device->StretchRect(plain, nullptr, src, nullptr, D3DTEXF_LINEAR), D3D_OK);
    RECT outside{0, 0, 3, 2};
    EXPECT_EQ(device->StretchRect(src, &outside, dst, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    // The two rectangles share the pixel (1, 1), which is enough for a copy within one surface to
    // be refused.
    RECT a{0, 0, 2, 2}, b{1, 1, 3, 3};
    EXPECT_EQ(device->StretchRect(dst, &a, dst, &b, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    // Unlike UpdateSurface, StretchRect takes no source in system memory.
    EXPECT_EQ(device->StretchRect(sys, nullptr, dst, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    plain->Release();
    sys->Release();
    src->Release();
    dst->Release();
}

TEST_F(CopyTest, ColorFillRules) {
    // A plain surface in the default pool may be filled although it is no render target; the
    // refusals below are a rectangle one pixel too wide, a surface in system memory, and a texture
    // level without render target usage.
    IDirect3DSurface9* plain = Plain(8, 8, D3DFMT_X1R5G5B5, D3DPOOL_DEFAULT);
    RECT r{4, 4, 8, 8};
    EXPECT_EQ(device->ColorFill(plain, &r, 0xFFFFFFFF), D3D_OK);
    RECT bad{4, 4, 9, 8};
    EXPECT_EQ(device->ColorFill(plain, &bad, 0), D3DERR_INVALIDCALL);
    IDirect3DSurface9* sys = Plain(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(device->ColorFill(sys, nullptr, 0), D3DERR_INVALIDCALL);
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    tex->GetSurfaceLevel(0, &level);
    EXPECT_EQ(device->ColorFill(level, nullptr, 0), D3DERR_INVALIDCALL);
    level->Release();
    tex->Release();
    sys->Release();
    plain->Release();
}

TEST_F(CopyTest, RenderTargetDataNeedsMatchingSystemSurface) {
    IDirect3DSurface9* rt = Target(8, 8);
    // Each of these two surfaces differs from a valid destination in one way, the first in size
    // and the second in pool.
    IDirect3DSurface9* wrongSize = Plain(4, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM);
    IDirect3DSurface9* wrongPool = Plain(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT);
    EXPECT_EQ(device->GetRenderTargetData(rt, wrongSize), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->GetRenderTargetData(rt, wrongPool), D3DERR_INVALIDCALL);
    // The source here is a plain surface and not a render target, and the sizes differ as well.
    EXPECT_EQ(device->GetRenderTargetData(wrongPool, wrongSize), D3DERR_INVALIDCALL);
    wrongSize->Release();
    wrongPool->Release();
    rt->Release();
}

TEST_F(CopyTest, ClearHonoursViewportScissorAndRectangles) {
    IDirect3DSurface9* rt = Target(16, 16);
    // In Direct3D 9, setting render target 0 resets the viewport to the whole target, so the
    // viewport has to be set after it.
    ASSERT_EQ(device->SetRenderTarget(0, rt), D3D_OK);
    // Starting at 4 with a size of 8, the viewport covers pixels 4 to 11 both ways, so 3 and 12
    // lie just outside.
    D3DVIEWPORT9 vp{4, 4, 8, 8, 0.0f, 1.0f};
    ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    std::vector<DWORD> px = ReadBack(rt);
    EXPECT_EQ(px[4 * 16 + 4], 0xFF00FF00u);
    EXPECT_EQ(px[11 * 16 + 11], 0xFF00FF00u);
    EXPECT_EQ(px[3 * 16 + 4], 0u);
    EXPECT_EQ(px[12 * 16 + 11], 0u);

    // Rectangles are cut to the viewport; the scissor cuts further.
    D3DRECT rects[] = {{0, 0, 6, 6}, {10, 10, 20, 20}};
    // Cut to the viewport, the first rectangle keeps pixels 4 and 5 each way and the second 10 and
    // 11. Pixel (6, 6) lies between them and keeps the green of the first clear.
    ASSERT_EQ(device->Clear(2, rects, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    px = ReadBack(rt);
    EXPECT_EQ(px[5 * 16 + 5], 0xFFFF0000u);
    EXPECT_EQ(px[6 * 16 + 6], 0xFF00FF00u);
    EXPECT_EQ(px[11 * 16 + 11], 0xFFFF0000u);
    EXPECT_EQ(px[12 * 16 + 12], 0u);
    // The scissor leaves the single pixel (8, 8), so its neighbour (9, 8) must stay green.
    RECT scissor{8, 8, 9, 9};
    ASSERT_EQ(device->SetScissorRect(&scissor), D3D_OK);
    ASSERT_EQ(device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    px = ReadBack(rt);
    EXPECT_EQ(px[8 * 16 + 8], 0xFF0000FFu);
    EXPECT_EQ(px[8 * 16 + 9], 0xFF00FF00u);
    // A clear that names nothing to clear is refused.
    EXPECT_EQ(device->Clear(0, nullptr, 0, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    rt->Release();
}

// Drivers accept a rectangle count and pointer that disagree: rectangles
// without a count clear nothing, a count without rectangles clears the whole
// viewport.
TEST_F(CopyTest, ClearWithCountAndPointerDisagreeing) {
    IDirect3DSurface9* rt = Target(8, 8);
    ASSERT_EQ(device->SetRenderTarget(0, rt), D3D_OK);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233, 1.0f, 0), D3D_OK);
    // The rectangle covers px[0], so a clear that went by the pointer alone would turn that pixel
    // red.
    const D3DRECT corner = {0, 0, 2, 2};
    EXPECT_EQ(device->Clear(0, &corner, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    std::vector<DWORD> px = ReadBack(rt);
    EXPECT_EQ(px[0], 0xFF112233u) << "count 0 with a rectangle clears nothing";
    EXPECT_EQ(px[7 * 8 + 7], 0xFF112233u);
    EXPECT_EQ(device->Clear(1, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    px = ReadBack(rt);
    EXPECT_EQ(px[0], 0xFF00FF00u) << "count 1 without rectangles clears all";
    EXPECT_EQ(px[7 * 8 + 7], 0xFF00FF00u);
    rt->Release();
}

// A row cleared at once holds what writing each word on its own gives, for
// every depth format, each of depth and stencil written or kept, over words
// that held a pattern (so that kept bits show).
TEST(DepthStencilFill, RowMatchesWordByWord) {
    const D3DFORMAT formats[] = {D3DFMT_D16,   D3DFMT_D15S1, D3DFMT_D24S8,         D3DFMT_D24X8,
                                 D3DFMT_D24X4S4, D3DFMT_D32, D3DFMT_D32F_LOCKABLE, D3DFMT_D24FS8};
    for (D3DFORMAT format : formats) {
        // The lookup is used without a null check, so a format added to the list must be one
        // FindFormat knows.
        const UINT bytes = vxd3d9::FindFormat(format)->bitsPerPixel / 8;
        // Bit 0 writes depth and bit 1 stencil. With flags 0 neither is written, and the row must
        // keep its pattern.
        for (int flags = 0; flags < 4; ++flags) {
            const bool depth = flags & 1, stencil = flags & 2;
            // An odd count leaves a remainder for a fill that works on several words at a time.
            constexpr UINT kCount = 5;
            std::vector<BYTE> row(kCount * bytes), expected;
            // The bytes run 0x5A, 0x7F, 0xA4 and on, wrapping at 256, so neighbouring bytes differ
            // and a kept bit taken from the wrong place is likely to show.
            for (size_t i = 0; i < row.size(); ++i) row[i] = BYTE(0x5A + 37 * i);
            expected = row;
            for (UINT i = 0; i < kCount; ++i)
                vxd3d9::WriteDepthStencil(format, expected.data() + i * bytes, 0.375f, depth, 0xA5, stencil);
            vxd3d9::FillDepthStencil(format, row.data(), kCount, 0.375f, depth, 0xA5, stencil);
            EXPECT_EQ(row, expected) << "format " << format << " depth " << depth << " stencil " << stencil;
        }
    }
}

TEST_F(CopyTest, ClearDepthAndStencil) {
    IDirect3DSurface9* ds = nullptr;
    ASSERT_EQ(device->GetDepthStencilSurface(&ds), D3D_OK);
    DWORD zenable = 0;
    device->GetRenderState(D3DRS_ZENABLE, &zenable);
    EXPECT_EQ(zenable, DWORD(D3DZB_TRUE));
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.5f, 0x7F), D3D_OK);
    // This clear passes stencil 0 without the stencil flag, so the 0x7F of the clear before must
    // survive it.
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.25f, 0), D3D_OK);
    // The memory is read straight, so the clears the rasterizer holds back
    // with its draws are drawn first.
    vxd3d9::AsDevice(device)->FinishDraws();
    const vxd3d9::Surface* depth = vxd3d9::AsSurface(ds);
    // The last pixel of the last row, at 4 bytes a pixel, shows that the clear reached the far
    // corner.
    const BYTE* last = depth->Bits() + (kHeight - 1) * depth->Pitch() + (kWidth - 1) * 4;
    // One step of 24-bit depth is about 6e-8, so the tolerance allows for rounding but not for a
    // wrong value.
    EXPECT_NEAR(vxd3d9::ReadDepth(D3DFMT_D24S8, last), 0.25f, 1e-6);
    EXPECT_EQ(vxd3d9::ReadStencil(D3DFMT_D24S8, last), 0x7Fu);

    // The depth must lie within 0 to 1 even when only the colour is being cleared.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 2.0f, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->SetDepthStencilSurface(nullptr), D3D_OK);
    // With no depth surface bound, asking for a depth clear fails the whole call, though the
    // colour part could have been done.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF, 1.0f, 0), D3DERR_INVALIDCALL);
    IDirect3DSurface9* d16 = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(kWidth, kHeight, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, &d16,
                                                nullptr),
              D3D_OK);
    ASSERT_EQ(device->SetDepthStencilSurface(d16), D3D_OK);
    // D16 has no stencil bits to clear.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 1), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->SetDepthStencilSurface(ds), D3D_OK);
    d16->Release();
    ds->Release();
}

}  // namespace
