// The texture cache on the reference device: device copies made, filled,
// reduced, evicted and flushed within a small texture-memory budget.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "D3D9TestHooks.h"
#include "DX9Pipe.h"
#include "EngineCore.h"
#include "PipeState.h"
#include "GraphicsTexture.h"
#include "DX9PipeTestSupport.h"
#include "RenderFlags.h"
#include "ShaderDevice.h"
#include "WinWindow.h"

namespace {

// Runs a texture's device copy through its whole life: made on demand from the system copy, shrunk
// by the reduction setting, taken over by another texture, flushed, and rebuilt after a device
// reset. SetUp starts an engine in a 320 x 240 window with call logging on. A test then makes
// textures with Make, limits memory with Budget, and drives the pipe through MakeTextureResident,
// FlushTextureCaches or a draw. Results are read from the texture's flags and use count, from the
// device copy itself, and from the call log. Budget counts from the memory in use at that moment,
// so where it is called within a test matters.
class TextureCacheTest : public ::testing::Test {
protected:
    // The order matters: the core needs the window handles before the video mode is set, and the
    // pipe is picked up after that. A failed ASSERT leaves SetUp early, but TearDown still runs,
    // so the members start as null.
    void SetUp() override {
        window = pipetest::StartTestWindow();
        ASSERT_NE(window, nullptr);
        EngineConfig config;
        config.SetFlags(ENGCF_NOSYSINFO);
        ASSERT_EQ(CreateEngineCore(&core, config), VX_OK);
        core->SetWindowHandles(window, window, vxtest::kInstance);
        ASSERT_EQ(core->SetVideoMode(0, 320, 240, PFC_A8R8G8B8, WMF_WINDOWED, 0, 0), VX_OK)
            << ErrorReporter::LastErrorText();
        pipe = CurrentDX9Pipe;
        ASSERT_NE(pipe, nullptr);
        // What loading the shaders does: samplers reach the device.
        SetShaderDevice(pipe->mDevice);
        vxd3d9::SetCallLogging(true);
    }

    // Textures go first, while the engine that made their device objects still exists. The live
    // object count is read after the engine is destroyed, when anything left over is a leaked
    // reference.
    void TearDown() override {
        for (GraphicsTexture* t : textures) EngineObject::ReleaseTexture(t);
        SetShaderDevice(nullptr);
        if (core) { EXPECT_EQ(DestroyEngineCore(&core), VX_OK); }
        EXPECT_EQ(vxd3d9::LiveObjectCount(), 0) << "a device object outlived the engine";
        vxtest::CloseTestWindows();
    }

    IDirect3DDevice9* Device() { return pipe->mDevice; }

    // Builds a texture by hand and lists it in textures for TearDown to release, so a test must
    // not release it as well. With the default flags there is a system copy but no device copy
    // until MakeTextureResident is called.
    GraphicsTexture* Make(const char* name, int32_t w, int32_t h, int32_t levels, uint32_t flags = SYSTEMTEXTURE,
                          PixelFormatCode format = PFC_A8R8G8B8) {
        // The level count is the one the texture holds when its device
        // objects are made.
        GraphicsTexture* t = GraphicsTexture::CreateArray(1);
        t->SetMipLevels(levels);
        EXPECT_EQ(t->Init(name, w, h, format, levels, flags, 0), VX_OK) << ErrorReporter::LastErrorText();
        t->AddRef();
        TextureList.Add(t, false);
        textures.push_back(t);
        return t;
    }

    // Room for this many more bytes of default-pool objects, and no more.
    void Budget(uint64_t bytes) {
        // The device takes a total, so the bytes already in use are added. After Budget(0) the
        // next default-pool creation fails until something is released.
        vxd3d9::SetTextureMemoryBudget(Device(), vxd3d9::DefaultPoolBytes(Device()) + bytes);
    }

    struct CopyDesc {
        UINT width = 0, height = 0, levels = 0;
        D3DRESOURCETYPE type = D3DRTYPE_SURFACE;
    };
    // Describes level 0 of the device copy. Without a copy the sizes stay 0 and the type stays
    // D3DRTYPE_SURFACE, which matches no texture type a test expects.
    static CopyDesc Copy(GraphicsTexture* t) {
        CopyDesc d;
        IDirect3DBaseTexture9* copy = t->GetDeviceBaseTexture(VIDEOTEXTURE);
        if (!copy) return d;
        d.levels = copy->GetLevelCount();
        d.type = copy->GetType();
        D3DSURFACE_DESC s{};
        // GetLevelDesc belongs to the derived interfaces, not to IDirect3DBaseTexture9, so the
        // cast has to follow the real type.
        if (d.type == D3DRTYPE_CUBETEXTURE) {
            static_cast<IDirect3DCubeTexture9*>(copy)->GetLevelDesc(0, &s);
        } else {
            static_cast<IDirect3DTexture9*>(copy)->GetLevelDesc(0, &s);
        }
        d.width = s.Width;
        d.height = s.Height;
        return d;
    }

    // Both halves are needed: a copy can exist with stale contents once SURF_REFRESHED is cleared,
    // and the flag alone says nothing about the pointer.
    static bool Resident(GraphicsTexture* t) {
        return (t->Flags() & SURF_REFRESHED) && t->GetDeviceBaseTexture(VIDEOTEXTURE) != nullptr;
    }

    // Uploads of one texture's system copy since the log was cleared.
    static int Uploads(GraphicsTexture* t) {
        // The log keeps arguments as text, and the source is the first argument of UpdateTexture.
        // Printing the system copy's pointer and matching it at position 0 therefore finds this
        // texture as the source, not as the destination. Failed calls are not counted.
        std::ostringstream source;
        source << static_cast<const void*>(t->GetDeviceBaseTexture(SYSTEMTEXTURE));
        int n = 0;
        for (const vxd3d9::CallRecord& r : vxd3d9::CallLog())
            if (r.method == "IDirect3DDevice9::UpdateTexture" && r.arguments.rfind(source.str(), 0) == 0 &&
                r.result == D3D_OK)
                ++n;
        return n;
    }

    static constexpr uint64_t k64 = 64 * 64 * 4;  // one 64 x 64 level of A8R8G8B8

    HWND window = nullptr;
    EngineCore* core = nullptr;
    DX9Pipe* pipe = nullptr;
    std::vector<GraphicsTexture*> textures;
};

TEST_F(TextureCacheTest, AResidentTextureHasAFilledDeviceCopy) {
    GraphicsTexture* t = Make("A", 64, 32, 7);
    EXPECT_EQ(t->GetDeviceBaseTexture(VIDEOTEXTURE), nullptr);
    vxd3d9::ClearCallLog();
    // Taken before the first use, so the check below shows that one device copy costs exactly one
    // counted creation.
    const int32_t created = pipe->mObjectsCreated;
    ASSERT_TRUE(pipe->MakeTextureResident(t));
    EXPECT_TRUE(Resident(t));
    EXPECT_TRUE(t->Flags() & VIDEOTEXTURE);
    EXPECT_EQ(t->GetUseCount(), 1);
    EXPECT_EQ(Uploads(t), 1);
    EXPECT_EQ(pipe->mObjectsCreated, created + 1);
    const CopyDesc d = Copy(t);
    EXPECT_EQ(d.width, 64u);
    EXPECT_EQ(d.height, 32u);
    EXPECT_EQ(d.levels, 7u);

    // Current: only the use count grows.
    ASSERT_TRUE(pipe->MakeTextureResident(t));
    EXPECT_EQ(t->GetUseCount(), 2);
    EXPECT_EQ(Uploads(t), 1);
    EXPECT_FALSE(pipe->MakeTextureResident(nullptr));
    // The texture already has a current copy here, and asking for another is answered with
    // VX_NOTFOUND.
    EXPECT_EQ(pipe->CreateTextureCache(t), VX_NOTFOUND);

    // A changed system copy is uploaded again into the same copy.
    IDirect3DBaseTexture9* copy = t->GetDeviceBaseTexture(VIDEOTEXTURE);
    // Clearing the flag marks the copy as stale without releasing it. The log has not been cleared
    // since the first upload, so the count reaches 2, and the unchanged pointer shows that the
    // copy was refilled, not replaced.
    t->ClearFlags(SURF_REFRESHED);
    ASSERT_TRUE(pipe->MakeTextureResident(t));
    EXPECT_EQ(Uploads(t), 2);
    EXPECT_EQ(t->GetDeviceBaseTexture(VIDEOTEXTURE), copy);
}

// A reduction drops the largest levels, so it can go no further than levels - 1. R5 asks for 5
// halvings with 3 levels and gets 2: 16 x 8 becomes 4 x 2 with 1 level left. R2 has a single level
// and keeps its full size. R3 shows that a side of 1 stays 1 instead of becoming 0.
TEST_F(TextureCacheTest, ReductionHalvesCopiesButNeverPastTheChain) {
    struct {
        const char* name;
        int32_t shift, w, h, levels;
        uint32_t flags;
        UINT copyW, copyH, copyLevels;
    } cases[] = {
        {"R1", 1, 256, 128, 9, SYSTEMTEXTURE, 128, 64, 8},
        {"R2", 1, 256, 128, 1, SYSTEMTEXTURE, 256, 128, 1},
        {"R3", 1, 1, 1, 2, SYSTEMTEXTURE, 1, 1, 1},
        {"R4", 2, 64, 64, 2, SYSTEMTEXTURE, 32, 32, 1},  // clamped to one halving
        {"R5", 5, 16, 8, 3, SYSTEMTEXTURE, 4, 2, 1},     // clamped to two
        {"R6", 2, 64, 64, 1, SYSTEMTEXTURE | uint32_t(SURF_CUBE), 64, 64, 1},
        {"R7", 0, 32, 32, 6, SYSTEMTEXTURE, 32, 32, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pipe->SetTextureReduction(c.shift);
        GraphicsTexture* t = Make(c.name, c.w, c.h, c.levels, c.flags);
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(pipe->MakeTextureResident(t)) << ErrorReporter::LastErrorText();
        const CopyDesc d = Copy(t);
        EXPECT_EQ(d.width, c.copyW);
        EXPECT_EQ(d.height, c.copyH);
        EXPECT_EQ(d.levels, c.copyLevels);
        EXPECT_EQ(d.type, (c.flags & SURF_CUBE) ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE);
    }
    // A negative reduction is stored as 0.
    pipe->SetTextureReduction(-3);
    EXPECT_EQ(pipe->GetTextureReduction(), 0);
}

TEST_F(TextureCacheTest, TheBudgetIsKeptByEvictingAndAnEvictedTextureComesBack) {
    std::vector<GraphicsTexture*> set;
    for (const char* name : {"E0", "E1", "E2", "E3", "E4"}) set.push_back(Make(name, 64, 64, 1));
    Budget(3 * k64);
    // Nothing is resident yet, so this is the level from which the three allowed copies are
    // measured.
    const uint64_t base = vxd3d9::DefaultPoolBytes(Device());
    // Each texture is drawn a different number of times.
    for (size_t i = 0; i < set.size(); ++i) {
        // E0 is bound once, E1 twice, up to E4 five times. When E3 needs room the counts are 1, 2
        // and 3, so E0 loses its copy; for E4 they are 2, 3 and 4, so E1 does.
        for (size_t n = 0; n <= i; ++n) ASSERT_TRUE(pipe->MakeTextureResident(set[i])) << i;
        EXPECT_LE(vxd3d9::DefaultPoolBytes(Device()) - base, 3 * k64);
    }
    // E3 took the copy of E0, the least used; E4 that of E1.
    EXPECT_FALSE(Resident(set[0]));
    EXPECT_FALSE(Resident(set[1]));
    EXPECT_TRUE(Resident(set[2]));
    EXPECT_TRUE(Resident(set[3]));
    EXPECT_TRUE(Resident(set[4]));
    // Losing the copy also resets the use count and clears VIDEOTEXTURE, so old use does not count
    // when the texture returns.
    EXPECT_EQ(set[0]->GetUseCount(), 0);
    EXPECT_EQ(set[0]->Flags() & VIDEOTEXTURE, 0u);

    // Drawn again, E0 is back, at the cost of the least used copy now (E2,
    // bound three times; E3 four times since its copy moved to it).
    vxd3d9::ClearCallLog();
    ASSERT_TRUE(pipe->MakeTextureResident(set[0]));
    EXPECT_TRUE(Resident(set[0]));
    EXPECT_EQ(Uploads(set[0]), 1);
    EXPECT_FALSE(Resident(set[2]));
    EXPECT_TRUE(Resident(set[3]));
    EXPECT_LE(vxd3d9::DefaultPoolBytes(Device()) - base, 3 * k64);
}

// At full size a copy takes 16384 + 4096 = 20480 bytes, so only two fit in the 49152 allowed.
// Reduced by one level it is 32 x 32, or 4096 bytes, and all eight take 32768. The reduction is
// set after Make and still applies, because the copies are made later.
TEST_F(TextureCacheTest, ReductionFitsMoreCopiesInTheSameBudget) {
    std::vector<GraphicsTexture*> set;
    for (const char* name : {"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7"}) set.push_back(Make(name, 64, 64, 2));
    Budget(3 * k64);
    pipe->SetTextureReduction(1);
    for (GraphicsTexture* t : set) ASSERT_TRUE(pipe->MakeTextureResident(t));
    for (GraphicsTexture* t : set) {
        EXPECT_TRUE(Resident(t));
        EXPECT_EQ(Copy(t).width, 32u);
    }
}

TEST_F(TextureCacheTest, CubeMapsAndRenderTargetsNeverGiveTheirCopiesToOrdinaryTextures) {
    GraphicsTexture* cube = Make("CUBE", 64, 64, 1, SYSTEMTEXTURE | uint32_t(SURF_CUBE));
    GraphicsTexture* target = Make("TARGET", 64, 64, 1, VIDEOTEXTURE | uint32_t(SURF_RENDERTARGET | SURF_NODEPTH));
    GraphicsTexture* plain = Make("PLAIN", 64, 64, 1);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(pipe->MakeTextureResident(cube));
    // A render target gets its device texture from Init, with no call to MakeTextureResident.
    ASSERT_TRUE(target->GetDeviceBaseTexture(VIDEOTEXTURE));
    target->SetFlags(SURF_REFRESHED);  // its view was drawn
    // With the flag and a use count set, the target looks like a used, current copy, so its kind
    // is what must spare it.
    target->SetUseCount(1);
    IDirect3DBaseTexture9* targetCopy = target->GetDeviceBaseTexture(VIDEOTEXTURE);
    Budget(0);

    vxd3d9::ClearCallLog();
    ASSERT_TRUE(pipe->MakeTextureResident(plain)) << ErrorReporter::LastErrorText();
    EXPECT_EQ(Copy(plain).type, D3DRTYPE_TEXTURE);
    EXPECT_EQ(Uploads(plain), 1);
    // The cube map was flushed, not handed over; the render target was left.
    EXPECT_EQ(cube->GetDeviceBaseTexture(VIDEOTEXTURE), nullptr);
    EXPECT_EQ(target->GetDeviceBaseTexture(VIDEOTEXTURE), targetCopy);
    EXPECT_TRUE(target->Flags() & SURF_REFRESHED);
}

TEST_F(TextureCacheTest, VictimsAreChosenByKindSizeAndUse) {
    // Same size, format and levels: the copy moves without a creation.
    GraphicsTexture* a = Make("V_A", 64, 64, 1);
    GraphicsTexture* b = Make("V_B", 64, 64, 1);
    GraphicsTexture* unused = Make("V_UNUSED", 64, 64, 1);
    GraphicsTexture* wanted = Make("V_WANTED", 64, 64, 1);
    // The counts become 2 for a and 1 for b; unused is then put back to 0. The victim is the
    // lowest count above zero, which is b.
    for (GraphicsTexture* t : {a, a, b, unused}) ASSERT_TRUE(pipe->MakeTextureResident(t));
    unused->SetUseCount(0);  // never bound since its copy was made
    Budget(0);
    IDirect3DBaseTexture9* bCopy = b->GetDeviceBaseTexture(VIDEOTEXTURE);
    vxd3d9::ClearCallLog();
    ASSERT_TRUE(pipe->MakeTextureResident(wanted));
    // The same pointer under a new owner proves that the copy was handed over, not released and
    // made again.
    EXPECT_EQ(wanted->GetDeviceBaseTexture(VIDEOTEXTURE), bCopy);
    EXPECT_EQ(b->GetDeviceBaseTexture(VIDEOTEXTURE), nullptr);
    EXPECT_FALSE(b->Flags() & (uint32_t(SURF_REFRESHED) | VIDEOTEXTURE));
    EXPECT_TRUE(Resident(a));
    EXPECT_TRUE(Resident(unused));
    EXPECT_EQ(vxd3d9::CallCount("CreateTexture"), 1u);  // the one that did not fit
    EXPECT_EQ(wanted->GetUseCount(), 1);
}

TEST_F(TextureCacheTest, ALargerVictimIsReleasedAndOnlyUsedCopiesCount) {
    GraphicsTexture* big = Make("L_BIG", 128, 128, 1);
    GraphicsTexture* small = Make("L_SMALL", 64, 64, 1);
    ASSERT_TRUE(pipe->MakeTextureResident(big));
    Budget(0);
    ASSERT_TRUE(pipe->MakeTextureResident(small));
    // The 128 x 128 copy has the wrong size to be handed over, so it is released and a 64 x 64 one
    // is created in the room it leaves.
    EXPECT_FALSE(Resident(big));
    EXPECT_EQ(Copy(small).width, 64u);

    // A candidate never bound is no victim: everything that may be flushed
    // goes instead.
    GraphicsTexture* other = Make("L_OTHER", 64, 64, 1);
    // Releasing the big copy left 65536 - 16384 = 49152 bytes free under the old budget, enough
    // for other to fit. The budget is closed again to force a search for room.
    Budget(0);
    // A count of 0 rules small out as a victim and SURF_NEVERFLUSH rules it out of the flush, so
    // neither way of freeing memory is left and the request must fail.
    small->SetUseCount(0);
    small->SetFlags(SURF_NEVERFLUSH);
    EXPECT_FALSE(pipe->MakeTextureResident(other));
    EXPECT_TRUE(Resident(small));
    EXPECT_EQ(ErrorReporter::LastErrorText(), std::string("Error creating texture cache surface"));
}

TEST_F(TextureCacheTest, FlushingStopsWhenEnoughIsFreeAndSparesWhatItMust) {
    GraphicsTexture* f0 = Make("G0", 64, 64, 1);
    GraphicsTexture* f1 = Make("G1", 64, 64, 1);
    GraphicsTexture* kept = Make("G2", 64, 64, 1);
    GraphicsTexture* f3 = Make("G3", 64, 64, 1);
    for (GraphicsTexture* t : {f0, f1, kept, f3}) ASSERT_TRUE(pipe->MakeTextureResident(t));
    kept->SetFlags(SURF_NEVERFLUSH);
    Budget(0);
    // The second argument is the number of free bytes at which flushing stops. Nothing is free at
    // first, and dropping G0 frees exactly the 16384 asked for, so G1 stays.
    pipe->FlushTextureCaches(false, uint32_t(k64));
    EXPECT_FALSE(Resident(f0));
    EXPECT_TRUE(Resident(f1));
    // With 0 there is no early stop: whatever may be flushed goes, and SURF_NEVERFLUSH keeps G2.
    pipe->FlushTextureCaches(false, 0);
    EXPECT_FALSE(Resident(f1));
    EXPECT_FALSE(Resident(f3));
    EXPECT_TRUE(Resident(kept));

    // The three flushed copies left room under the budget for this target. The first argument of
    // FlushTextureCaches decides whether render targets are flushed too.
    GraphicsTexture* target = Make("G_TARGET", 64, 64, 1, VIDEOTEXTURE | uint32_t(SURF_RENDERTARGET | SURF_NODEPTH));
    target->SetFlags(SURF_REFRESHED);
    pipe->FlushTextureCaches(false, 0);
    EXPECT_TRUE(target->Flags() & SURF_REFRESHED);
    pipe->FlushTextureCaches(true, 0);
    EXPECT_FALSE(target->Flags() & SURF_REFRESHED);
    EXPECT_EQ(target->GetDeviceBaseTexture(VIDEOTEXTURE), nullptr);
    EXPECT_TRUE(target->Flags() & VIDEOTEXTURE) << "a render target keeps its kind for its re-creation";
}

TEST_F(TextureCacheTest, ReleasingACopyUnbindsItFromTheSamplers) {
    GraphicsTexture* t = Make("S", 64, 64, 1);
    ASSERT_TRUE(pipe->MakeTextureResident(t));
    pipe->mSamplers[1].SetTexture(t);
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(Device()->GetTexture(1, &bound), D3D_OK);
    ASSERT_EQ(bound, t->GetDeviceBaseTexture(VIDEOTEXTURE));
    // GetTexture adds a reference. Without this release the texture would outlive
    // ReleaseTextureCache and spoil the live count below.
    bound->Release();
    EXPECT_EQ(pipe->ReleaseTextureCache(t, 0), VX_OK);
    EXPECT_EQ(Device()->GetTexture(1, &bound), D3D_OK);
    // The device holds its own reference to a bound texture, so both the sampler's record and the
    // device binding must be cleared before the copy can really go.
    EXPECT_EQ(bound, nullptr);
    EXPECT_EQ(pipe->mSamplers[1].GetTexture(), nullptr);
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::Texture), 1);  // the system copy
    // Bound again after it comes back.
    ASSERT_TRUE(pipe->MakeTextureResident(t));
    pipe->mSamplers[1].SetTexture(t);
    ASSERT_EQ(Device()->GetTexture(1, &bound), D3D_OK);
    EXPECT_EQ(bound, t->GetDeviceBaseTexture(VIDEOTEXTURE));
    bound->Release();
}

TEST_F(TextureCacheTest, ResidentTexturesSurviveADeviceReset) {
    GraphicsTexture* t = Make("RESET", 64, 64, 1);
    ASSERT_TRUE(pipe->MakeTextureResident(t));
    // Present is what notices the lost device and resets it. In Direct3D 9 a Reset fails while
    // default-pool objects are alive, so its result shows whether the device copies were released
    // first.
    vxd3d9::LoseDevice(Device(), 0);
    vxd3d9::ClearCallLog();
    pipe->Present();
    const auto& log = vxd3d9::CallLog();
    bool resetOk = false;
    // The last Reset in the log decides, and with none at all resetOk stays false.
    for (const vxd3d9::CallRecord& r : log)
        if (r.method == "IDirect3DDevice9::Reset") resetOk = r.result == D3D_OK;
    EXPECT_TRUE(resetOk) << "a device copy outlived the release";
    EXPECT_FALSE(Resident(t));
    // The system copy survives the reset, so a new device copy can be made and filled from it.
    ASSERT_TRUE(pipe->MakeTextureResident(t));
    EXPECT_TRUE(Resident(t));
}

}  // namespace

namespace {

// Nothing here calls MakeTextureResident: the draw itself must do that, bind the texture to
// sampler 0, and turn its flag arguments into render state.
TEST_F(TextureCacheTest, DrawingATexturedBufferMakesTheTextureResidentAndBindsIt) {
    GraphicsTexture* t = Make("FONT", 64, 64, 1);
    VantVertexBuffer* vb = nullptr;
    ASSERT_EQ(pipe->CreateVertexBuffer(&vb, 6, STREAM_SCREEN, 0), VX_OK);
    // Chroma-keyed, blended, clamped in U only.
    pipe->DrawVertexBuffer(vb, 0, 6, nullptr, t, 0x20, 0x80 | 0x400, 50, 0);
    EXPECT_TRUE(Resident(t));
    EXPECT_EQ(pipe->mSamplers[0].GetTexture(), t);
    EXPECT_EQ(pipe->mSamplers[0].GetAddressU(), SAM_CLAMP);
    EXPECT_EQ(pipe->mSamplers[0].GetAddressV(), SAM_WRAP);
    // Compared for equality, so any extra render flag fails as well.
    EXPECT_EQ(pipe->mRenderFlags, uint32_t(MRF_GOURAUD | MRF_ALPHATEST | MRF_BLEND));
    EXPECT_EQ(pipe->mBlendPair, uint32_t(BLENDPAIR_SRCALPHA_INVSRCALPHA));
    EXPECT_EQ(pipe->mAlphaRef, 50u);
    EXPECT_EQ(pipe->mStageStates[0].GetColorPreset(), 4);
    EXPECT_EQ(pipe->mStageStates[0].GetAlphaPreset(), 2);
    EXPECT_EQ(pipe->mStageStates[1].GetColorPreset(), 0);
    // TearDown releases textures but knows nothing of this buffer, so the test destroys it itself.
    pipe->DestroyVertexBuffer(vb, 0);
}

}  // namespace
