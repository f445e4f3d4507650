/*
 * Exercises the vxd3d9 implementation of Direct3D 9 resources through the public interfaces:
 * creation, locking, reference counts, memory budget and refused arguments. The fixture makes a
 * windowed device before each test, and the tests create objects on it through the shared device
 * pointer. Counts are read by pairing AddRef with Release, since COM offers no plain getter, and
 * LiveObjectCount tells whether an object is really gone rather than merely at a count of zero.
 * Several tests depend on release order, because child objects hold the device and the device can
 * hold bound objects. The call log, injected failures and live-object census are shared by the
 * whole process, so tests clear them or compare against a starting value.
 */
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "D3D9Formats.h"
#include "D3D9Resources.h"
#include "TestDevice.h"

using namespace vxtest;
using vxd3d9::LiveObjectCount;
using vxd3d9::ObjectKind;

namespace {

class ResourceTest : public DeviceTest {
protected:
    // The base fixture is set up before the device is made, and the tests then use the device
    // without checking that it was created.
    void SetUp() override {
        DeviceTest::SetUp();
        MakeWindowedDevice();
    }
};

// The two smallest complete programs: a version token followed directly by the end token
// 0x0000FFFF. The high word tells the kind, 0xFFFE for vertex and 0xFFFF for pixel, and the low
// word holds major.minor.
const DWORD kVs11[] = {0xFFFE0101, 0x0000FFFF};
const DWORD kPs20[] = {0xFFFF0200, 0x0000FFFF};

// Makes one object of each kind, checks the census, then releases them one at a time and watches
// the device's count fall by one per object.
TEST_F(ResourceTest, EveryKindIsCreatedAndReleased) {
    IDirect3DTexture9* tex = nullptr;
    // Zero levels asks for the full mip chain, halving the larger side down to 1: 256, 128, 64,
    // 32, 16, 8, 4, 2, 1 gives nine levels, so index 8 is the last valid one.
    ASSERT_EQ(device->CreateTexture(256, 128, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &tex, nullptr), D3D_OK);
    EXPECT_EQ(tex->GetLevelCount(), 9u);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(tex->GetLevelDesc(8, &desc), D3D_OK);
    // Each side is clamped at 1 while it halves: 128 reaches 1 at level 7 and stays there at level
    // 8, where 256 arrives at 1 too.
    EXPECT_EQ(desc.Width, 1u);
    EXPECT_EQ(desc.Height, 1u);
    ASSERT_EQ(tex->GetLevelDesc(1, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 128u);
    EXPECT_EQ(desc.Height, 64u);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    // The level count itself is the first index out of range.
    EXPECT_EQ(tex->GetLevelDesc(9, &desc), D3DERR_INVALIDCALL);

    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device->CreateCubeTexture(16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube, nullptr), D3D_OK);
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(device->CreateVolumeTexture(8, 8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    // The chain follows the largest of the three sides: 8, 4, 2, 1. These four levels are also the
    // four Volume objects the census reports below.
    EXPECT_EQ(volume->GetLevelCount(), 4u);
    // A null box is accepted and stands for the whole volume.
    EXPECT_EQ(volume->AddDirtyBox(nullptr), D3D_OK);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(28 * 4, D3DUSAGE_WRITEONLY, 0x144, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr), D3D_OK);
    IDirect3DSurface9* rt = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(64, 64, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
    IDirect3DSurface9* ds = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &ds, nullptr),
              D3D_OK);
    IDirect3DSurface9* plain = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(64, 64, D3DFMT_R8G8B8, D3DPOOL_SYSTEMMEM, &plain, nullptr), D3D_OK);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &decl), D3D_OK);
    IDirect3DVertexShader9* vs = nullptr;
    ASSERT_EQ(device->CreateVertexShader(kVs11, &vs), D3D_OK);
    IDirect3DPixelShader9* ps = nullptr;
    ASSERT_EQ(device->CreatePixelShader(kPs20, &ps), D3D_OK);
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(device->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);

    // The census must be exact here, so nothing in the fixture may create a texture or volume of
    // its own.
    EXPECT_EQ(LiveObjectCount(ObjectKind::Texture), 1);
    EXPECT_EQ(LiveObjectCount(ObjectKind::CubeTexture), 1);
    EXPECT_EQ(LiveObjectCount(ObjectKind::VolumeTexture), 1);
    EXPECT_EQ(LiveObjectCount(ObjectKind::Volume), 4);

    // Twelve objects, each with a count of 1, so the device should stand at 1 + 12 = 13. Anything
    // added to this test has to join the array, or both the count check and the cleanup go wrong.
    IUnknown* objects[] = {tex, cube, volume, vb, ib, rt, ds, plain, decl, vs, ps, query};
    // Each live object holds one reference on the device, as with drivers.
    const ULONG withChildren = 1 + ULONG(std::size(objects));
    // AddRef returns the raised count, 14, and Release the restored one, 13; the pair reads the
    // count and leaves it unchanged.
    EXPECT_EQ(device->AddRef(), withChildren + 1);
    EXPECT_EQ(device->Release(), withChildren);
    ULONG expected = withChildren;
    // Objects go in creation order. The device is checked after each one, so a kind that fails to
    // give back its reference shows up at its own step; the count ends at 1, the test's own
    // reference.
    for (IUnknown* o : objects) {
        EXPECT_EQ(o->Release(), 0u);
        --expected;
        EXPECT_EQ(device->AddRef(), expected + 1);
        EXPECT_EQ(device->Release(), expected);
    }
    // What remains is the device's own: its swap chain and back buffer.
    EXPECT_EQ(LiveObjectCount(ObjectKind::Texture), 0);
    // The render target, depth buffer, plain surface and texture levels were surfaces too, so a
    // count of 1 shows that they have all gone.
    EXPECT_EQ(LiveObjectCount(ObjectKind::Surface), 1);
    EXPECT_EQ(LiveObjectCount(ObjectKind::Volume), 0);
}

// Pixel memory starts on a 64-byte cache line, so threads drawing
// neighbouring tiles of a 32-bit target never share a line: the back buffer,
// the depth buffer, a render target and a texture level.
TEST_F(ResourceTest, PixelMemoryStartsOnACacheLine) {
    // All entries start null, so a failed creation leaves a slot the later loops can skip. The
    // creations use EXPECT rather than ASSERT so that the releases at the end are still reached.
    IDirect3DSurface9* surfaces[4] = {};
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surfaces[0]), D3D_OK);
    // The odd sizes here and below matter: a row of the 33-pixel target is 132 bytes, not a
    // multiple of 64, so alignment of the start cannot come about from tidy dimensions.
    EXPECT_EQ(device->CreateDepthStencilSurface(100, 30, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &surfaces[1],
                                                nullptr),
              D3D_OK);
    EXPECT_EQ(device->CreateRenderTarget(33, 7, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &surfaces[2], nullptr),
              D3D_OK);
    EXPECT_EQ(device->CreateTexture(17, 5, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    if (texture) {
        EXPECT_EQ(texture->GetSurfaceLevel(0, &surfaces[3]), D3D_OK);
    }
    for (IDirect3DSurface9* s : surfaces) {
        const vxd3d9::Surface* surface = vxd3d9::AsSurface(s);
        if (!surface) continue;  // its creation failed above
        // Only the first byte of the memory is checked; nothing is asserted about where later rows
        // start.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(surface->Bits()) % 64, 0u);
    }
    for (IDirect3DSurface9* s : surfaces)
        if (s) s->Release();
    // The level taken above shares this texture's count, so both releases are needed before the
    // texture can go.
    if (texture) texture->Release();
}

// A texture and its levels have one common count: a reference taken on a level keeps the whole
// texture, and either pointer can give up the last one.
TEST_F(ResourceTest, LevelsShareTheirTexturesCount) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(64, 64, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    // Three levels were requested, so the valid indices are 0 to 2.
    EXPECT_EQ(tex->GetSurfaceLevel(3, &level), D3DERR_INVALIDCALL);
    ASSERT_EQ(tex->GetSurfaceLevel(2, &level), D3D_OK);
    // CreateTexture gave one reference and GetSurfaceLevel a second on the same count, which makes
    // this the third.
    EXPECT_EQ(tex->AddRef(), 3u);
    EXPECT_EQ(tex->Release(), 2u);
    EXPECT_EQ(tex->Release(), 1u);  // the level still holds the texture
    IDirect3DTexture9* container = nullptr;
    ASSERT_EQ(level->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)), D3D_OK);
    // GetContainer hands out a reference of its own, raising the count from 1 to 2; giving it back
    // leaves the level's.
    EXPECT_EQ(container->Release(), 1u);
    EXPECT_EQ(LiveObjectCount(ObjectKind::Texture), 1);
    // This is a release through the surface pointer, yet it destroys the texture. Neither tex nor
    // container may be used afterwards.
    EXPECT_EQ(level->Release(), 0u);
    EXPECT_EQ(LiveObjectCount(ObjectKind::Texture), 0);
}

// Binding holds an object privately: the public count does not change, but the object outlives a
// public count of zero until it is unbound.
TEST_F(ResourceTest, BindingKeepsAnObjectWithoutCountingIt) {
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    ASSERT_EQ(device->SetTexture(0, tex), D3D_OK);
    // The count was 1 after creation and SetTexture left it there, so AddRef gives 2 and not 3.
    EXPECT_EQ(tex->AddRef(), 2u);
    EXPECT_EQ(tex->Release(), 1u);
    // Released while bound: still there for the device, freed when unbound.
    EXPECT_EQ(tex->Release(), 0u);
    // A public count of zero is not destruction while stage 0 still refers to the texture, so the
    // pointer stays valid for the comparison below.
    EXPECT_EQ(LiveObjectCount(ObjectKind::Texture), 1);
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, static_cast<IDirect3DBaseTexture9*>(tex));
    // GetTexture took the count from 0 back to 1. Returning it to 0 a second time must not free
    // the texture, because it is still bound.
    EXPECT_EQ(bound->Release(), 0u);
    // Unbinding drops the last hold of any kind, and this is the step that frees the memory.
    ASSERT_EQ(device->SetTexture(0, nullptr), D3D_OK);
    EXPECT_EQ(LiveObjectCount(ObjectKind::Texture), 0);
}

// Getters add a reference that the caller has to give back, and differ in how they report an empty
// slot.
TEST_F(ResourceTest, GetHandsOutAReference) {
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &target), D3D_OK);
    // The back buffer is render target 0 by default. Both getters return the same object, so its
    // count is 2 and the releases give 1 and then 0, while the device goes on owning the surface.
    EXPECT_EQ(target, back);
    EXPECT_EQ(target->Release(), 1u);
    EXPECT_EQ(back->Release(), 0u);
    // The pointer starts as a bad non-null value, so the null check below proves that the failing
    // getter wrote to it. This device was made without a depth surface.
    IDirect3DSurface9* depth = reinterpret_cast<IDirect3DSurface9*>(uintptr_t(1));
    EXPECT_EQ(device->GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
    EXPECT_EQ(depth, nullptr);
    // Only the return code is checked here; target still holds the pointer released above and must
    // not be used.
    EXPECT_EQ(device->GetRenderTarget(1, &target), D3DERR_NOTFOUND);
    IDirect3DBaseTexture9* none = reinterpret_cast<IDirect3DBaseTexture9*>(uintptr_t(1));
    // An empty texture stage is not an error: the call succeeds and writes null, where an empty
    // render target or depth slot reports D3DERR_NOTFOUND.
    EXPECT_EQ(device->GetTexture(3, &none), D3D_OK);
    EXPECT_EQ(none, nullptr);
}

// The application may let go of the device before its resources. The buffer is also bound, so
// device and buffer refer to each other, and that loop must still come apart at the last release.
TEST_F(ResourceTest, LateReleaseAfterTheDeviceIsSafe) {
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    // This binding adds nothing to the buffer's public count, which is why a single Release on it
    // reaches zero below.
    ASSERT_EQ(device->SetStreamSource(0, vb, 0, 16), D3D_OK);
    // The buffer's reference keeps the device; it goes with the buffer.
    EXPECT_EQ(device->Release(), 1u);
    // The test has given up its own reference, so the fixture's pointer is cleared and not used
    // again.
    device = nullptr;
    EXPECT_EQ(LiveObjectCount(ObjectKind::Device), 1);
    void* data = nullptr;
    // Offset 0 with size 0 locks the whole buffer, which shows that its memory is still usable
    // after the application has dropped the device.
    EXPECT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    // At zero the buffer gives back its reference on the device. That was the device's last one,
    // so the device goes too, along with its stream binding.
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(LiveObjectCount(ObjectKind::Device), 0);
}

// Objects the device hands out from its getters count on it too while the
// caller holds them: the swap chain, the back buffer and the depth surface.
TEST_F(ResourceTest, HandedOutObjectsHoldTheDevice) {
    // The fixture's device has no depth surface, so it is replaced by one made with an automatic
    // one. The old device must be released first, because MakeDevice works on the same pointer.
    device->Release();
    device = nullptr;
    D3DPRESENT_PARAMETERS pp = Windowed();
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    ASSERT_EQ(MakeDevice(pp), D3D_OK);
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(device->GetSwapChain(0, &chain), D3D_OK);
    // Render target 0 is the back buffer, so this getter is what makes the back buffer count on
    // the device.
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &target), D3D_OK);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->GetDepthStencilSurface(&depth), D3D_OK);
    IDirect3DTexture9* tex = nullptr;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(tex->GetSurfaceLevel(0, &level), D3D_OK);
    EXPECT_EQ(tex->Release(), 1u);  // the level keeps the texture, one count for both
    // 1 (ours) + swap chain + back buffer + depth surface + texture
    EXPECT_EQ(device->AddRef(), 6u);
    // The device released first stays while its children live.
    EXPECT_EQ(device->Release(), 5u);
    // This drops the test's own reference and leaves four: swap chain, back buffer, depth surface
    // and texture.
    EXPECT_EQ(device->Release(), 4u);
    device = nullptr;
    EXPECT_EQ(LiveObjectCount(ObjectKind::Device), 1);
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(target->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, kWidth);
    IDirect3DDevice9* owner = nullptr;
    // GetDevice adds a reference, taking the count from 4 to 5, so releasing it returns to 4. It
    // also shows that a child can still reach its device after the application let go.
    ASSERT_EQ(depth->GetDevice(&owner), D3D_OK);
    EXPECT_EQ(owner->Release(), 4u);
    // The level held the last count on the texture, so this frees the texture and takes the device
    // from 4 to 3. The next two releases bring it to 1.
    EXPECT_EQ(level->Release(), 0u);
    EXPECT_EQ(depth->Release(), 0u);
    EXPECT_EQ(target->Release(), 0u);
    EXPECT_EQ(LiveObjectCount(ObjectKind::Device), 1);
    // The swap chain holds the final reference, so its release destroys the device.
    EXPECT_EQ(chain->Release(), 0u);
    EXPECT_EQ(LiveObjectCount(ObjectKind::Device), 0);
}

// System-memory textures made, filled, read and released on many threads at
// once, as the archive writer's conversions do: the device's counts, the
// census and the call counts come out as if one thread had done it all.
TEST_F(ResourceTest, ThreadsMakeAndReleaseTexturesAtOnce) {
    // AddRef returns the count with this extra reference included, so subtracting 1 gives the
    // count before the call; the Release puts it back.
    const ULONG deviceCount = device->AddRef() - 1;
    device->Release();
    const int live = LiveObjectCount();
    // The log is emptied after the fixture has done its own work, so the totals below count only
    // the calls made by the threads.
    vxd3d9::ClearCallLog();
    constexpr int kThreads = 8, kRounds = 200;
    // One slot per thread, sized before any thread starts, so the threads write to separate
    // elements and need no lock.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    // The thread index is captured by value because the loop changes it while earlier threads run;
    // everything else is shared by reference and outlives the threads, which are joined below.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                IDirect3DTexture9* tex = nullptr;
                // Zero levels on a 16x16 texture gives a chain of five, so level 1 exists. After a
                // failure there is nothing to release, and the round is skipped.
                if (device->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &tex, nullptr) != D3D_OK) {
                    ++failures[size_t(t)];
                    continue;
                }
                IDirect3DSurface9* level = nullptr;
                D3DLOCKED_RECT rect{};
                // The order of the two calls matters: if the level cannot be had, the short
                // circuit keeps the null pointer from being locked. On success one value unique to
                // thread and round is written, for example 3 * 200 + 5 = 605.
                if (tex->GetSurfaceLevel(1, &level) != D3D_OK || level->LockRect(&rect, nullptr, 0) != D3D_OK)
                    ++failures[size_t(t)];
                else
                    static_cast<uint32_t*>(rect.pBits)[0] = uint32_t(t * kRounds + round);
                // The level is released even if its lock failed. It shares the texture's count, so
                // leaving it out would keep the texture alive and upset the census.
                if (level) {
                    level->UnlockRect();
                    level->Release();
                }
                tex->Release();
            }
        });
    // The joins must come before the checks, since the failure counts, object counts and call log
    // are settled only when every thread has ended.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    EXPECT_EQ(device->AddRef() - 1, deviceCount);
    device->Release();
    EXPECT_EQ(LiveObjectCount(), live);
    // Eight threads with 200 rounds each give 1600 calls. A lost update in the log would show as a
    // smaller number.
    EXPECT_EQ(vxd3d9::CallCount("CreateTexture"), size_t(kThreads * kRounds));
    EXPECT_EQ(vxd3d9::CallCount("LockRect"), size_t(kThreads * kRounds));
}

// The device holds a reference on its factory.
TEST_F(ResourceTest, TheDeviceHoldsItsFactory) {
    // The fixture holds one reference and the device another, so the extra one taken here makes
    // three.
    EXPECT_EQ(d3d->AddRef(), 3u);
    EXPECT_EQ(d3d->Release(), 2u);
}

// A fresh texture reads as zero, and its rows follow one another without padding, whatever the
// format.
TEST_F(ResourceTest, MemoryStartsZeroedWithPackedPitches) {
    struct Case {
        D3DFORMAT format;
        UINT width, height;
        INT pitch;
    };
    // Plain formats take width times pixel size: 30 * 4 = 120, 7 * 2 = 14 and 5 * 1 = 5, with no
    // rounding up to 4 bytes. DXT formats count 4x4 blocks: 16 pixels are 4 blocks, of 8 bytes in
    // DXT1 (32) or 16 bytes in DXT3 (64), and a 2-pixel DXT5 row still needs one whole block of
    // 16.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 30, 5, 120}, {D3DFMT_R5G6B5, 7, 3, 14}, {D3DFMT_A8, 5, 5, 5},
        {D3DFMT_DXT1, 16, 8, 32},      {D3DFMT_DXT3, 16, 8, 64},  {D3DFMT_DXT5, 2, 2, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vxd3d9::FormatName(c.format));
        IDirect3DTexture9* tex = nullptr;
        ASSERT_EQ(device->CreateTexture(c.width, c.height, 1, 0, c.format, D3DPOOL_SYSTEMMEM, &tex, nullptr), D3D_OK);
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
        EXPECT_EQ(lr.Pitch, c.pitch);
        size_t bytes = vxd3d9::SurfaceBytes(c.format, c.width, c.height);
        const BYTE* p = static_cast<const BYTE*>(lr.pBits);
        bool zero = true;
        // The result is gathered over the whole level and asserted once, so a dirty level gives
        // one failure instead of one per byte.
        for (size_t i = 0; i < bytes; ++i) zero = zero && p[i] == 0;
        EXPECT_TRUE(zero);
        // The whole level is one writable run, as DDS copies expect.
        std::memset(lr.pBits, 0xAB, bytes);
        EXPECT_EQ(tex->UnlockRect(0), D3D_OK);
        EXPECT_EQ(tex->Release(), 0u);
    }
}

// Pool, usage and a creation flag decide whether a surface can be locked at all; the rectangle
// then has to fit the surface and, for DXT, its blocks.
TEST_F(ResourceTest, LockRules) {
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    IDirect3DTexture9* deflt = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &deflt, nullptr), D3D_OK);
    IDirect3DTexture9* dynamic = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dynamic, nullptr),
              D3D_OK);
    IDirect3DTexture9* dxt = nullptr;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &dxt, nullptr), D3D_OK);
    IDirect3DSurface9* rt = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
    IDirect3DSurface9* lockableRt = nullptr;
    ASSERT_EQ(device->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &lockableRt, nullptr),
              D3D_OK);
    IDirect3DSurface9* ds = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(16, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE, &ds, nullptr),
              D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);

    // The returned pointer carries no reference of its own, so callers must not release it, and it
    // is good only while its texture lives. The textures are therefore released at the very end.
    auto level = [](IDirect3DTexture9* t) {
        IDirect3DSurface9* s = nullptr;
        t->GetSurfaceLevel(0, &s);
        s->Release();  // the texture keeps it
        return s;
    };
    struct Case {
        const char* what;
        IDirect3DSurface9* surface;
        RECT rect;
        // When this is false the surface is locked with a null rectangle, meaning all of it, and
        // rect is ignored.
        bool useRect;
        HRESULT expected;
    };
    // The surfaces are 16x16 and right and bottom are exclusive: 17 is one pixel too far, and left
    // 4 with right 4 is empty. For DXT, {4, 8, 12, 16} has every edge on a multiple of 4, while
    // left 2 or right 6 cuts through a block.
    const Case cases[] = {
        {"managed", level(managed), {}, false, D3D_OK},
        {"default-pool texture", level(deflt), {}, false, D3DERR_INVALIDCALL},
        {"dynamic texture", level(dynamic), {}, false, D3D_OK},
        {"render target", rt, {}, false, D3DERR_INVALIDCALL},
        {"lockable render target", lockableRt, {}, false, D3D_OK},
        {"depth buffer", ds, {}, false, D3DERR_INVALIDCALL},
        {"back buffer", back, {}, false, D3DERR_INVALIDCALL},
        {"inside", level(managed), {2, 3, 10, 12}, true, D3D_OK},
        {"past the right edge", level(managed), {8, 0, 17, 4}, true, D3DERR_INVALIDCALL},
        {"negative", level(managed), {-1, 0, 4, 4}, true, D3DERR_INVALIDCALL},
        {"empty", level(managed), {4, 4, 4, 8}, true, D3DERR_INVALIDCALL},
        {"DXT on blocks", level(dxt), {4, 8, 12, 16}, true, D3D_OK},
        {"DXT off blocks", level(dxt), {2, 0, 8, 4}, true, D3DERR_INVALIDCALL},
        {"DXT ragged end", level(dxt), {0, 0, 6, 4}, true, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D3DLOCKED_RECT lr{};
        HRESULT hr = c.surface->LockRect(&lr, c.useRect ? &c.rect : nullptr, 0);
        EXPECT_EQ(hr, c.expected);
        if (SUCCEEDED(hr)) {
            D3DLOCKED_RECT again{};
            // A surface takes one lock at a time. The refused second lock must leave the first in
            // place, which the successful unlock after it shows.
            EXPECT_EQ(c.surface->LockRect(&again, nullptr, 0), D3DERR_INVALIDCALL);
            EXPECT_EQ(c.surface->UnlockRect(), D3D_OK);
        }
        // By now the surface is unlocked in both outcomes, so one more unlock is refused. This
        // also leaves it free for later rows that reuse the same texture.
        EXPECT_EQ(c.surface->UnlockRect(), D3DERR_INVALIDCALL);
    }

    // A sub-rectangle lock addresses its first pixel.
    D3DLOCKED_RECT whole{}, part{};
    IDirect3DSurface9* s = level(managed);
    ASSERT_EQ(s->LockRect(&whole, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The addresses are only compared after the unlocks, not read through, so all that matters is
    // that both locks expose the same memory.
    s->UnlockRect();
    RECT r{3, 2, 5, 4};
    ASSERT_EQ(s->LockRect(&part, &r, 0), D3D_OK);
    s->UnlockRect();
    // Two rows down and three 4-byte pixels across: with a pitch of 64 bytes that is 2 * 64 + 12 =
    // 140.
    EXPECT_EQ(static_cast<BYTE*>(part.pBits) - static_cast<BYTE*>(whole.pBits), 2 * whole.Pitch + 3 * 4);

    IUnknown* objects[] = {managed, deflt, dynamic, dxt, rt, lockableRt, ds, back};
    for (IUnknown* o : objects) o->Release();
}

// Buffers follow other lock rules than surfaces: locks may nest, and the range is given as an
// offset and a size in bytes.
TEST_F(ResourceTest, BufferLocks) {
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(100, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr),
              D3D_OK);
    void* all = nullptr;
    void* part = nullptr;
    // Size 0 at offset 0 locks all 100 bytes and gives the base address for the comparison below.
    ASSERT_EQ(vb->Lock(0, 0, &all, D3DLOCK_DISCARD), D3D_OK);
    ASSERT_EQ(vb->Lock(40, 0, &part, D3DLOCK_NOOVERWRITE), D3D_OK);  // nested locks count
    EXPECT_EQ(static_cast<BYTE*>(part) - static_cast<BYTE*>(all), 40);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    // Two locks were matched by two unlocks, so the third has nothing to undo.
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    void* p = reinterpret_cast<void*>(uintptr_t(1));
    // 60 + 41 = 101 runs one byte past the end, while 60 + 40 = 100 further down just fits. The
    // bad starting value of p shows that a refused lock writes null.
    EXPECT_EQ(vb->Lock(60, 41, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(p, nullptr);
    // An offset equal to the size leaves nothing to lock, so it is refused even with size 0.
    EXPECT_EQ(vb->Lock(100, 0, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb->Lock(60, 40, &p, 0), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3D_OK);
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(vb->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 100u);
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(vb->Release(), 0u);

    IDirect3DVertexBuffer9* tooSmall = nullptr;
    // With a vertex format given, the buffer must hold at least one vertex. The first test packs
    // four into 28 * 4 bytes, so 20 bytes is too short.
    EXPECT_EQ(device->CreateVertexBuffer(20, 0, 0x144, D3DPOOL_DEFAULT, &tooSmall, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateVertexBuffer(0, 0, 0, D3DPOOL_DEFAULT, &tooSmall, nullptr), D3DERR_INVALIDCALL);
    IDirect3DIndexBuffer9* ib = nullptr;
    // An index buffer takes only index formats, so a colour format is refused before the valid
    // 32-bit one is tried.
    EXPECT_EQ(device->CreateIndexBuffer(16, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &ib, nullptr), D3DERR_INVALIDCALL);
    ASSERT_EQ(device->CreateIndexBuffer(16, 0, D3DFMT_INDEX32, D3DPOOL_SYSTEMMEM, &ib, nullptr), D3D_OK);
    EXPECT_EQ(ib->Release(), 0u);
}

// Textures and buffers in the default pool draw on one byte budget, which is given back when they
// are released.
TEST_F(ResourceTest, TextureMemoryBudget) {
    vxd3d9::SetTextureMemoryBudget(device, 100000);
    // The figure is exact to the byte, and the device's existing back buffer does not count
    // against it.
    EXPECT_EQ(device->GetAvailableTextureMem(), 100000u);
    IDirect3DTexture9* first = nullptr;
    // 128 * 128 * 4 = 65536 bytes, which leaves 34464. A second texture of that size no longer
    // fits.
    ASSERT_EQ(device->CreateTexture(128, 128, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &first, nullptr), D3D_OK);
    EXPECT_EQ(device->GetAvailableTextureMem(), 100000u - 65536u);
    IDirect3DTexture9* second = nullptr;
    EXPECT_EQ(device->CreateTexture(128, 128, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &second, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(second, nullptr);
    // Other pools do not use the budget.
    ASSERT_EQ(device->CreateTexture(128, 128, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &second, nullptr), D3D_OK);
    EXPECT_EQ(second->Release(), 0u);
    IDirect3DVertexBuffer9* vb = nullptr;
    // 40000 is more than the 34464 bytes left, so the buffer is refused while the texture lives;
    // the same call succeeds once the texture is released.
    EXPECT_EQ(device->CreateVertexBuffer(40000, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(device->GetAvailableTextureMem(), 100000u);
    ASSERT_EQ(device->CreateVertexBuffer(40000, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr), D3D_OK);
    EXPECT_EQ(vxd3d9::DefaultPoolBytes(device), 40000u);
    EXPECT_EQ(vb->Release(), 0u);
}

// Each refused call breaks one rule. None of them may hand out an object, since nothing is
// released after them.
TEST_F(ResourceTest, RefusedCreations) {
    IDirect3DTexture9* tex = nullptr;
    EXPECT_EQ(device->CreateTexture(0, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateTexture(8192, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3DERR_INVALIDCALL);
    // A 16x16 texture has at most five levels, 16 down to 1, so six is one too many.
    EXPECT_EQ(device->CreateTexture(16, 16, 6, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3DERR_INVALIDCALL);
    // Render targets and dynamic textures cannot live in the managed pool, although the format and
    // size are fine there.
    EXPECT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_P8, D3DPOOL_MANAGED, &tex, nullptr), D3DERR_INVALIDCALL);
    // Scratch accepts the palettized format refused just above, but a depth format is still turned
    // down.
    EXPECT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_D16, D3DPOOL_SCRATCH, &tex, nullptr), D3DERR_INVALIDCALL);
    // Scratch resources take any pixel format.
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_P8, D3DPOOL_SCRATCH, &tex, nullptr), D3D_OK);
    // A scratch texture can be made and filled but not bound. Since the refused call keeps
    // nothing, the release below ends the texture.
    EXPECT_EQ(device->SetTexture(0, tex), D3DERR_INVALIDCALL);
    EXPECT_EQ(tex->Release(), 0u);
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &s, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateRenderTarget(8, 8, D3DFMT_DXT1, D3DMULTISAMPLE_NONE, 0, FALSE, &s, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device->CreateDepthStencilSurface(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &s, nullptr),
              D3DERR_INVALIDCALL);
    // The variable is null, but passing its address at all asks for a shared resource, and that
    // alone gets an otherwise valid call refused.
    HANDLE shared = nullptr;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s, &shared),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(device->CreateOffscreenPlainSurface(8, 8, D3DFMT_P8, D3DPOOL_SYSTEMMEM, &s, nullptr), D3D_OK);
    EXPECT_EQ(s->Release(), 0u);
}

// Fails the second of three identical calls for every creation method, and checks that the failure
// is reported, cleans up after itself and does not stick.
TEST_F(ResourceTest, EveryInjectedCreationFailureIsReported) {
    struct Creation {
        // This is joined to "IDirect3DDevice9::" to name the call that should fail, so it has to
        // match the method the function below really calls.
        const char* method;
        std::function<HRESULT(IUnknown**)> create;
    };
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    IDirect3DDevice9* d = device;
    // Lets creations of different interfaces share one signature. It relies on each interface
    // deriving singly from IUnknown, so that a pointer to it is also a valid IUnknown pointer.
    auto out = [](IUnknown** o) { return reinterpret_cast<void**>(o); };
    // The arguments in every row are valid, so the injected error is the only reason a call can
    // fail.
    const Creation creations[] = {
        {"CreateTexture",
         [&](IUnknown** o) {
             return d->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                     reinterpret_cast<IDirect3DTexture9**>(out(o)), nullptr);
         }},
        {"CreateCubeTexture",
         [&](IUnknown** o) {
             return d->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                         reinterpret_cast<IDirect3DCubeTexture9**>(out(o)), nullptr);
         }},
        {"CreateVolumeTexture",
         [&](IUnknown** o) {
             return d->CreateVolumeTexture(8, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                           reinterpret_cast<IDirect3DVolumeTexture9**>(out(o)), nullptr);
         }},
        {"CreateVertexBuffer",
         [&](IUnknown** o) {
             return d->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, reinterpret_cast<IDirect3DVertexBuffer9**>(out(o)),
                                          nullptr);
         }},
        {"CreateIndexBuffer",
         [&](IUnknown** o) {
             return d->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                         reinterpret_cast<IDirect3DIndexBuffer9**>(out(o)), nullptr);
         }},
        {"CreateRenderTarget",
         [&](IUnknown** o) {
             return d->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                          reinterpret_cast<IDirect3DSurface9**>(out(o)), nullptr);
         }},
        {"CreateDepthStencilSurface",
         [&](IUnknown** o) {
             return d->CreateDepthStencilSurface(8, 8, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                 reinterpret_cast<IDirect3DSurface9**>(out(o)), nullptr);
         }},
        {"CreateOffscreenPlainSurface",
         [&](IUnknown** o) {
             return d->CreateOffscreenPlainSurface(8, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   reinterpret_cast<IDirect3DSurface9**>(out(o)), nullptr);
         }},
        {"CreateVertexDeclaration",
         [&](IUnknown** o) {
             return d->CreateVertexDeclaration(elements, reinterpret_cast<IDirect3DVertexDeclaration9**>(out(o)));
         }},
        {"CreateVertexShader",
         [&](IUnknown** o) {
             return d->CreateVertexShader(kVs11, reinterpret_cast<IDirect3DVertexShader9**>(out(o)));
         }},
        {"CreatePixelShader",
         [&](IUnknown** o) { return d->CreatePixelShader(kPs20, reinterpret_cast<IDirect3DPixelShader9**>(out(o))); }},
        {"CreateQuery",
         [&](IUnknown** o) {
             return d->CreateQuery(D3DQUERYTYPE_OCCLUSION, reinterpret_cast<IDirect3DQuery9**>(out(o)));
         }},
    };
    int before = LiveObjectCount();
    for (const Creation& c : creations) {
        SCOPED_TRACE(c.method);
        // The second call fails, the first and third succeed.
        vxd3d9::InjectFailure(std::string("IDirect3DDevice9::") + c.method, 2, E_OUTOFMEMORY);
        IUnknown* first = nullptr;
        // The bad starting value proves that the failing call clears its output pointer instead of
        // leaving it untouched.
        IUnknown* failed = reinterpret_cast<IUnknown*>(uintptr_t(1));
        IUnknown* third = nullptr;
        EXPECT_EQ(c.create(&first), D3D_OK);
        EXPECT_EQ(c.create(&failed), E_OUTOFMEMORY);
        EXPECT_EQ(failed, nullptr);
        EXPECT_EQ(c.create(&third), D3D_OK);
        // These stop the test before a null pointer is released, which would crash it and hide the
        // real failure.
        ASSERT_NE(first, nullptr);
        ASSERT_NE(third, nullptr);
        first->Release();
        third->Release();
        // Back at the starting census, the failed call has left no half-made object behind.
        EXPECT_EQ(LiveObjectCount(), before);
    }
    // Every injection was used up; one left over would fail a call in some later test.
    EXPECT_EQ(vxd3d9::PendingInjectedFailures(), 0u);
}

}  // namespace
