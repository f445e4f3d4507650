// Textures: sharing by name with reference counts, names, sizes fitted to the
// adapter and the texture detail, level counts and the choice of format.
#include "D3D9Profile.h"
#include "DDSBuilder.h"
#include "SurfaceTestSupport.h"

namespace {

// Each test calls Start itself, so that it can set a device profile or pass engine flags first.
// Load hands back a counted texture that the test must release.
class TextureTest : public SurfaceTest {
protected:
    // A failed load is only recorded as an EXPECT failure and may come back as null, so callers
    // check the pointer before using it. Size, format and colour key are passed as 0, which leaves
    // width, height and format to be worked out from the file and the engine's settings.
    GraphicsTexture* Load(const std::string& file, int32_t levels = 1, uint32_t surfaceFlags = SYSTEMTEXTURE,
                          uint32_t textureFlags = 0) {
        GraphicsTexture* t = nullptr;
        EXPECT_EQ(EngineObject::LoadTexture(&t, (mDir / file).c_str(), 0, 0, 0, levels, 0, surfaceFlags, textureFlags),
                  VX_OK)
            << file << ": " << LastText();
        return t;
    }
};

TEST_F(TextureTest, SharedByNameAndReleasedByCount) {
    Start();
    GraphicsTexture* a = nullptr;
    GraphicsTexture* b = nullptr;
    ASSERT_EQ(EngineObject::CreateTexture(&a, "C:\\ART\\wall.bmp", 64, 32, PFC_A8R8G8B8, 1, SYSTEMTEXTURE, 0), VX_OK)
        << LastText();
    // The name is kept without its directory and in upper case, which is why the second request
    // for "wall.bmp" finds the same texture.
    EXPECT_STREQ(a->GetName(), "WALL.BMP");
    ASSERT_NE(a->GetDeviceTexture(SYSTEMTEXTURE), nullptr);
    // The 8 x 8 R5G6B5 request gets the 64 x 32 texture back and only raises its count to 2.
    ASSERT_EQ(EngineObject::CreateTexture(&b, "wall.bmp", 8, 8, PFC_R5G6B5, 1, SYSTEMTEXTURE, 0), VX_OK);
    EXPECT_EQ(a, b) << "the loaded texture is shared, size and format not compared";
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(a->GetWidth(), 64);
    // "WALL" has no dot, so it is compared with WALL.BMP up to the dot. "WALL.TGA" has one, so the
    // whole name counts and nothing is found.
    EXPECT_EQ(FindTexture("WALL"), a) << "a name without a dot matches up to the first dot";
    EXPECT_EQ(FindTexture("wall.bmp"), a);
    EXPECT_EQ(FindTexture("WALL.TGA"), nullptr);

    // a and b are one object with two references. The first release leaves it listed, so reading a
    // is still valid; after the second release neither pointer may be used.
    EXPECT_EQ(EngineObject::ReleaseTexture(a), VX_OK);
    EXPECT_EQ(TextureList.Num(), 1);
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_EQ(EngineObject::ReleaseTexture(b), VX_OK);
    EXPECT_EQ(TextureList.Num(), 0);
    EXPECT_EQ(FindTexture("WALL"), nullptr);
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::Texture), 0) << "the device texture went with it";

    // A texture built directly on the stack did not come from CreateTexture, so ReleaseTexture
    // refuses it just as it refuses null.
    GraphicsTexture frame;
    EXPECT_EQ(EngineObject::ReleaseTexture(&frame), VX_FAIL);
    EXPECT_EQ(LastText(), "Invalid texture pointer");
    EXPECT_EQ(EngineObject::ReleaseTexture(nullptr), VX_FAIL);
    EXPECT_EQ(EngineObject::CreateTexture(nullptr, "x", 8, 8, PFC_A8R8G8B8, 1, SYSTEMTEXTURE, 0), VX_FAIL);
    EXPECT_EQ(LastText(), "Invalid texture pointer for x");
}

TEST_F(TextureTest, SizesMustBePowersOfTwoUnlessAnySize) {
    Start();
    // The callback is set through a static call and so is not tied to this fixture. It does
    // nothing while failures are provoked, and the nullptr at the end takes it out again for later
    // tests.
    ErrorReporter::SetErrorCallback([](int32_t, const char*) {}, -1);
    GraphicsTexture t;
    EXPECT_EQ(t.Init("odd", 300, 256, PFC_A8R8G8B8, 1, SYSTEMTEXTURE, 0), VX_FAIL);
    EXPECT_EQ(LastText(), "Texture odd is not power of 2 size");
    // 8192 and 8 are both powers of two, so here it is the size limit that refuses. The table in
    // FitTextureSizeTable brings 8192 down to 4096.
    EXPECT_EQ(t.Init("big", 8192, 8, PFC_A8R8G8B8, 1, SYSTEMTEXTURE, 0), VX_FAIL);
    EXPECT_EQ(t.Init("odd", 300, 256, PFC_A8R8G8B8, 1, SYSTEMTEXTURE, SURF_ANYSIZE), VX_OK) << LastText();
    EXPECT_EQ(t.GetWidth(), 300);
    t.Release();
    EXPECT_STREQ(t.GetName(), "");

    GraphicsTexture named;
    // A size of 0 x 0 still succeeds and stores the name, again without directory and in upper
    // case.
    EXPECT_EQ(named.Init("DIR\\Only.Name", 0, 0, PFC_A8R8G8B8, 1, SYSTEMTEXTURE, 0), VX_OK);
    EXPECT_STREQ(named.GetName(), "ONLY.NAME");
    EXPECT_EQ(named.GetDeviceBaseTexture(SYSTEMTEXTURE), nullptr) << "no size: only the name is set";

    EXPECT_EQ(named.Init("s", 8, 8, PFC_A8R8G8B8, 1, SYSTEMSURFACE, 0), VX_FAIL);
    EXPECT_EQ(LastText(), "Surface type must be SYSTEMTEXTURE or VIDEOTEXTURE");
    ErrorReporter::SetErrorCallback(nullptr, -1);
}

// A detail of n allows up to n halvings, but none once the shorter side is 16. 512 x 512 at detail
// 2 goes to 256, then 128, and 10 levels become 8. 256 x 64 at detail 3 stops after two steps at
// 64 x 16. 16 x 1024 is not touched. The level count drops by one for each step but stays at least
// 1.
TEST_F(TextureTest, FitTextureSizeTable) {
    Start();
    const struct {
        int32_t w, h, levels, detail;
        int32_t outW, outH, outLevels, steps;
    } cases[] = {
        {512, 512, 10, 2, 128, 128, 8, 2}, {32, 32, 6, 2, 16, 16, 5, 1}, {16, 1024, 11, 2, 16, 1024, 11, 0},
        {256, 64, 1, 3, 64, 16, 1, 2},     {64, 64, 7, 0, 64, 64, 7, 0}, {8192, 8192, 1, 0, 4096, 4096, 1, 1},
    };
    // The sizes and levels are changed in place, so each row works on copies; the return value is
    // the number of halvings.
    for (const auto& c : cases) {
        int32_t w = c.w, h = c.h, levels = c.levels;
        EXPECT_EQ(EngineObject::FitTextureSize(&w, &h, &levels, c.detail), c.steps) << c.w << "x" << c.h;
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
        EXPECT_EQ(levels, c.outLevels);
    }
    mCore->SetTextureDetail(1);
    int32_t w = 128, h = 128, levels = 8;
    EXPECT_EQ(EngineObject::FitTextureSize(&w, &h, &levels, -1), 1) << "-1: the engine's texture detail";
}

TEST_F(TextureTest, TheAdapterLimitComesBeforeTheDetail) {
    vxd3d9::Profile profile = vxd3d9::DefaultProfile();
    profile.adapters[0].caps.MaxTextureWidth = profile.adapters[0].caps.MaxTextureHeight = 2048;
    // The profile has to be active before Start, so that the engine comes up on an adapter with
    // the 2048 limit.
    vxd3d9::SetActiveProfile(profile);
    Start();
    mCore->SetTextureDetail(2);
    int32_t w = 4096, h = 4096, levels = 13;
    // 4096 is halved once to meet the limit. Applying detail 2 as well would have given 512 and
    // three steps.
    EXPECT_EQ(EngineObject::FitTextureSize(&w, &h, &levels, -1), 1);
    EXPECT_EQ(w, 2048) << "the detail is not applied on top";
}

TEST_F(TextureTest, DetailHalvesImagesAndLevelCountsFollowTheFile) {
    Start();
    mDir.WriteFile("big.png", Png(512, 512, false));
    mDir.WriteFile("small.png", Png(32, 32, false));
    mDir.WriteFile("wide.png", Png(256, 64, false));
    mDir.WriteFile("square.png", Png(256, 256, false));
    mCore->SetTextureDetail(2);
    GraphicsTexture* big = Load("big.png");
    GraphicsTexture* small = Load("small.png");
    ASSERT_TRUE(big && small);
    EXPECT_EQ(big->GetWidth(), 128);
    EXPECT_EQ(small->GetWidth(), 16) << "no second step at 16";
    // Full detail from here on, so that the level counts below belong to the images' own sizes.
    mCore->SetTextureDetail(0);
    // A count of -1 asks for the whole chain: 256, 128 and so on down to 1 makes 9 levels.
    GraphicsTexture* whole = Load("square.png", -1);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->GetMipLevels(), 9);
    // square.png must be released before it is loaded again; otherwise the name would match and
    // the second load would return the 9-level texture.
    EXPECT_EQ(EngineObject::ReleaseTexture(whole), VX_OK);
    GraphicsTexture* four = Load("square.png", 4);
    ASSERT_TRUE(four);
    EXPECT_EQ(four->GetMipLevels(), 4);
    // The shorter side sets the limit, log2(64) = 6. Since 7 exceeds it, the request is replaced
    // by the full chain of the longer side, 256, which has 9 levels.
    GraphicsTexture* wide = Load("wide.png", 7);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->GetMipLevels(), 9) << "7 is more than log2(64)";
    for (GraphicsTexture* t : {big, small, four, wide}) EXPECT_EQ(EngineObject::ReleaseTexture(t), VX_OK);
}

// With compression on, an image with alpha becomes DXT5 and one without becomes DXT1. Compression
// is passed over for the 8-wide image, for TEXF_NOCOMPRESSION and for the DDS file, which keeps
// its stored format even at depth 1. Otherwise depth 1 picks a 16-bit format, A4R4G4B4 where alpha
// is present or wanted and R5G6B5 where not.
TEST_F(TextureTest, FormatChoiceTable) {
    Start();
    mDir.WriteFile("argb.tga", Tga32(64, 64));
    mDir.WriteFile("rgb.bmp", Bmp24(64, 64));
    mDir.WriteFile("xrgb.bmp", Bmp32(64, 64));
    mDir.WriteFile("thin.tga", Tga32(8, 64));
    mDir.WriteFile("palette.bmp", Bmp8(64, 64));
    ddstest::Options o;
    o.format = ddstest::Fmt::A8R8G8B8;
    o.width = o.height = 64;
    mDir.WriteFile("stored.dds", ddstest::Build(o));
    const struct {
        const char* file;
        bool compression;
        int32_t depth;
        uint32_t surfaceFlags, textureFlags;
        PixelFormatCode format;
    } cases[] = {
        {"argb.tga", true, 0, SYSTEMTEXTURE, 0, PFC_DXT5},
        {"rgb.bmp", true, 0, SYSTEMTEXTURE, 0, PFC_DXT1},
        {"thin.tga", true, 2, SYSTEMTEXTURE, 0, PFC_A8R8G8B8},
        {"argb.tga", true, 1, SYSTEMTEXTURE, TEXF_NOCOMPRESSION, PFC_A4R4G4B4},
        {"stored.dds", true, 1, SYSTEMTEXTURE, 0, PFC_A8R8G8B8},
        {"argb.tga", false, 1, SYSTEMTEXTURE, 0, PFC_A4R4G4B4},
        {"xrgb.bmp", false, 1, SYSTEMTEXTURE, 0, PFC_R5G6B5},
        {"xrgb.bmp", false, 1, SYSTEMTEXTURE | SURF_ALPHAWANTED, 0, PFC_A4R4G4B4},
        {"rgb.bmp", false, 2, SYSTEMTEXTURE, 0, PFC_A8R8G8B8},
        {"rgb.bmp", false, 0, SYSTEMTEXTURE, 0, PFC_A8R8G8B8},  // R8G8B8 is kept as A8R8G8B8
        {"palette.bmp", false, 0, SYSTEMTEXTURE, 0, PFC_A8R8G8B8},
    };
    for (const auto& c : cases) {
        mCore->SetTextureCompression(c.compression);
        mCore->SetTextureColorDepth(c.depth);
        GraphicsTexture* t = Load(c.file, 1, c.surfaceFlags, c.textureFlags);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetPixelFormat(), c.format) << c.file << " compression " << c.compression << " depth " << c.depth;
        // Several rows load the same file, so each texture is released before the next row; a
        // shared one would still have the previous row's format.
        EXPECT_EQ(EngineObject::ReleaseTexture(t), VX_OK);
    }
}

// The load succeeds with size and format filled in but no device texture, so callers under this
// flag must expect a null one.
TEST_F(TextureTest, WithoutImageSearchTheFileIsOnlyDescribed) {
    Start(true, ENGCF_NOIMAGESEARCH);
    mDir.WriteFile("pic.tga", Tga32(32, 16));
    GraphicsTexture* t = Load("pic.tga");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetWidth(), 32);
    EXPECT_EQ(t->GetHeight(), 16);
    EXPECT_EQ(t->GetPixelFormat(), PFC_A8R8G8B8);
    EXPECT_EQ(t->GetDeviceBaseTexture(SYSTEMTEXTURE), nullptr);
    EXPECT_EQ(EngineObject::ReleaseTexture(t), VX_OK);
}

TEST_F(TextureTest, RenderTargetsRefuseCompressedSources) {
    Start();
    ErrorReporter::SetErrorCallback([](int32_t, const char*) {}, -1);
    ddstest::Options o;
    o.format = ddstest::Fmt::DXT1;
    o.width = o.height = 64;
    mDir.WriteFile("packed.dds", ddstest::Build(o));
    GraphicsTexture* t = nullptr;
    // The source is DXT1 and the target asks for SURF_RENDERTARGET; the load fails and leaves the
    // caller's pointer null.
    EXPECT_EQ(EngineObject::LoadTexture(&t, (mDir / "packed.dds").c_str(), 0, 0, 0, 1, 0,
                                        VIDEOTEXTURE | SURF_RENDERTARGET, 0),
              VX_FAIL);
    EXPECT_EQ(t, nullptr);
    ErrorReporter::SetErrorCallback(nullptr, -1);
}

TEST_F(TextureTest, ColourKeysKeepOnlyTheirAlpha) {
    Start();
    mDir.WriteFile("keyed.tga", Tga32(16, 16));
    GraphicsTexture* t = nullptr;
    ASSERT_EQ(EngineObject::LoadTexture(&t, (mDir / "keyed.tga").c_str(), 0, 0, 0, 1, 0x80FF00FFu,
                                        SYSTEMTEXTURE | SURF_COLORKEY, 0),
              VX_OK);
    EXPECT_EQ(t->GetColorKey(), 0u) << "applied while loading, then cleared";
    EXPECT_EQ(EngineObject::ReleaseTexture(t), VX_OK);
}

TEST_F(TextureTest, TheNullRendererKeepsDescriptionsOnly) {
    Start(true, ENGCF_NULLPIPE);
    GraphicsTexture* t = nullptr;
    ASSERT_EQ(EngineObject::CreateTexture(&t, "null", 32, 32, PFC_A8R8G8B8, 1, SYSTEMTEXTURE | VIDEOTEXTURE, 0), VX_OK);
    EXPECT_EQ(t->GetDeviceBaseTexture(SYSTEMTEXTURE), nullptr);
    // Without a device texture there is nothing to lock, so Lock gives null and the pitch is 0;
    // callers must check before writing.
    EXPECT_EQ(t->Lock(SYSTEMTEXTURE, 0, 2), nullptr);
    EXPECT_EQ(t->GetPitch(), 0);
    // The size is worked out from the description, 32 x 32 x 4 = 4096 bytes, and counts one copy
    // although both texture kinds were requested.
    EXPECT_EQ(t->GetMemorySize(), 32u * 32u * 4u);
    EXPECT_EQ(EngineObject::ReleaseTexture(t), VX_OK);
}

}  // namespace
