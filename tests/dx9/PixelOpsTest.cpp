// Fills and blits clipped at every edge, copies between formats, locks,
// refreshes and the description of a surface.
#include <cstring>

#include "SurfaceTestSupport.h"

namespace {

// Pixel work is checked by writing known values into system-memory surfaces and reading whole
// levels back. Pattern stores each pixel's own coordinates in its value, so a blit result shows
// which source pixel landed where, and At reads one pixel from a copied level. Destinations are
// cleared to 0 first, which makes untouched pixels recognisable. Later cases call the pipe's copy
// and fill routines on plain arrays, then check locks, refreshes, scene nesting, format codes and
// rectangle clipping through return values, flags and the last error text.
class PixelOpsTest : public SurfaceTest {
protected:
    // A system A8R8G8B8 surface whose pixel (x, y) is 0xFF000000 | y << 8 | x + 1.
    void Pattern(Surface* s, int32_t w, int32_t h) {
        // The column sits in the low byte as x + 1 and the row in the byte above, so coordinates
        // stay readable only up to 255 columns and 256 rows.
        ASSERT_EQ(s->Init(w, h, PFC_A8R8G8B8, 1, SYSTEMSURFACE), VX_OK) << LastText();
        auto* bits = static_cast<uint8_t*>(s->Lock(SYSTEMSURFACE, 0, 2));
        ASSERT_NE(bits, nullptr);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t p = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x + 1);
                // Rows are stepped by the pitch and not by 4 * w, and the pitch has to be read
                // while the lock is held.
                std::memcpy(bits + y * s->GetPitch() + 4 * x, &p, 4);
            }
        s->Unlock(SYSTEMSURFACE, 0, 2);
    }
    uint32_t At(Surface* s, int32_t x, int32_t y) {
        const std::vector<uint8_t> level = LevelBytes(s, 0, 0);
        uint32_t p = 0;
        // The offset assumes 4 bytes a pixel and rows packed without padding, so this helper suits
        // 32-bit surfaces only.
        std::memcpy(&p, &level[4 * (size_t(y) * s->GetWidth() + x)], 4);
        return p;
    }
};

TEST_F(PixelOpsTest, FillsAreClipped) {
    Start();
    Surface s;
    ASSERT_EQ(s.Init(100, 100, PFC_A8R8G8B8, 1, SYSTEMSURFACE), VX_OK);
    s.Fill(0, 0, 100, 100, 0);
    // Set by hand, so that the next fill can be seen to clear it.
    s.SetFlags(SURF_REFRESHED);
    // 20 pixels from -10 end at 9, so the surface keeps a 10 x 10 corner: (9, 9) is filled, while
    // column 10 and row 10 are not.
    s.Fill(-10, -10, 20, 20, 0xFFABCDEFu);
    EXPECT_EQ(s.Flags() & SURF_REFRESHED, 0u);
    EXPECT_EQ(At(&s, 0, 0), 0xFFABCDEFu);
    EXPECT_EQ(At(&s, 9, 9), 0xFFABCDEFu);
    EXPECT_EQ(At(&s, 10, 9), 0u);
    EXPECT_EQ(At(&s, 9, 10), 0u);
    s.Fill(100, 0, 5, 5, 0xFFFFFFFFu);
    // Adding start and size here would overflow int32_t, and the rectangle lies wholly outside the
    // surface.
    s.Fill(INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX, 0xFFFFFFFFu);
    // 0.5 of 100 starts the fill at pixel 50, so column 49 stays clear.
    s.FillNormalized(0.5f, 0.5f, 1.0f, 1.0f, 0xFF111111u);
    EXPECT_EQ(At(&s, 99, 99), 0xFF111111u);
    EXPECT_EQ(At(&s, 49, 99), 0u);
    EXPECT_EQ(s.ReleaseHW(), VX_OK);

    // Only 32-bit surfaces are filled in memory; a 16-bit one is left as it is.
    Surface low;
    ASSERT_EQ(low.Init(8, 8, PFC_R5G6B5, 1, SYSTEMSURFACE), VX_OK);
    const std::vector<uint8_t> before = LevelBytes(&low, 0, 0);
    low.SetFlags(SURF_REFRESHED);
    low.Fill(0, 0, 8, 8, 0xFFFFFFFFu);
    EXPECT_EQ(LevelBytes(&low, 0, 0), before);
    // The flag is cleared even though no pixel was written.
    EXPECT_EQ(low.Flags() & SURF_REFRESHED, 0u);
    EXPECT_EQ(low.ReleaseHW(), VX_OK);
}

struct BlitCase {
    int32_t sx, sy, dx, dy, w, h;
};

TEST_F(PixelOpsTest, BlitsAreClippedAtEveryEdge) {
    Start();
    constexpr int32_t kS = 8, kD = 8;
    // Take 2,3 to -4,-1: destination (0, 0) is offset (4, 1) into the rectangle and gets source
    // (6, 4), value 0xFF000407. The source ends at column 7 and row 7, so just 2 columns and 4
    // rows arrive.
    const BlitCase cases[] = {
        {0, 0, 0, 0, 8, 8},   {0, 0, -5, 0, 8, 8},  {0, 0, 0, -3, 8, 8}, {0, 0, 6, 0, 8, 8},  {0, 0, 0, 7, 8, 8},
        {-2, 0, 0, 0, 8, 8},  {0, -2, 0, 0, 8, 8},  {5, 0, 0, 0, 8, 8},  {0, 6, 0, 0, 8, 8},  {2, 3, -4, -1, 8, 8},
        {-3, -3, 4, 4, 8, 8}, {1, 1, 2, 2, 3, 3},   {0, 0, 8, 0, 8, 8},  {0, 0, -8, 0, 8, 8}, {9, 0, 0, 0, 4, 4},
        {0, 0, 0, 0, -1, 4},  {4, 4, -6, -6, 8, 8}, {-9, 0, 0, 0, 8, 8},
    };
    Surface source;
    Pattern(&source, kS, kS);
    for (const BlitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "blit " << c.sx << "," << c.sy << " to " << c.dx << "," << c.dy << " size "
                                        << c.w << "x" << c.h);
        Surface dest;
        ASSERT_EQ(dest.Init(kD, kD, PFC_A8R8G8B8, 1, SYSTEMSURFACE), VX_OK);
        dest.Fill(0, 0, kD, kD, 0);
        source.Blit(c.sx, c.sy, &dest, c.dx, c.dy, c.w, c.h, 0, 0, 0);
        const std::vector<uint8_t> got = LevelBytes(&dest, 0, 0);
        for (int32_t y = 0; y < kD; ++y)
            for (int32_t x = 0; x < kD; ++x) {
                // The source pixel that lands here, if any.
                const int32_t i = x - c.dx, j = y - c.dy;
                // Clipping the source must not shift the picture: with a source x of -2,
                // destination columns 0 and 1 stay clear and column 2 gets source column 0.
                const int32_t sx = c.sx + i, sy = c.sy + j;
                uint32_t want = 0;
                // A width of -1 fails i < c.w for every i, so that case expects an untouched
                // destination.
                if (i >= 0 && j >= 0 && i < c.w && j < c.h && sx >= 0 && sy >= 0 && sx < kS && sy < kS)
                    want = 0xFF000000u | uint32_t(sy) << 8 | uint32_t(sx + 1);
                uint32_t p;
                std::memcpy(&p, &got[4 * (size_t(y) * kD + x)], 4);
                EXPECT_EQ(p, want) << "at " << x << "," << y;
            }
        EXPECT_EQ(dest.ReleaseHW(), VX_OK);
    }
    EXPECT_EQ(source.ReleaseHW(), VX_OK);
}

TEST_F(PixelOpsTest, AWholeSourceLeftOfTheEdgeLosesOnlyTheOverhang) {
    Start();
    Surface source, dest;
    Pattern(&source, 100, 4);
    ASSERT_EQ(dest.Init(100, 4, PFC_A8R8G8B8, 1, SYSTEMSURFACE), VX_OK);
    dest.Fill(0, 0, 100, 4, 0);
    source.Blit(0, 0, &dest, -5, 0, 100, 4, 0, 0, 0);
    // Column 0 holds 5 + 1 = 6, and column 94 comes from source column 99, which holds 100.
    EXPECT_EQ(At(&dest, 0, 0), 0xFF000000u | 6u) << "source column 5 at destination 0";
    EXPECT_EQ(At(&dest, 94, 0), 0xFF000000u | 100u) << "95 columns copied";
    EXPECT_EQ(At(&dest, 95, 0), 0u);
    EXPECT_EQ(source.ReleaseHW(), VX_OK);
    EXPECT_EQ(dest.ReleaseHW(), VX_OK);
}

TEST_F(PixelOpsTest, BlitsBetweenFormatsConvert) {
    Start();
    Surface wide, narrow;
    ASSERT_EQ(wide.Init(8, 8, PFC_A8R8G8B8, 1, SYSTEMSURFACE), VX_OK);
    ASSERT_EQ(narrow.Init(8, 8, PFC_R5G6B5, 1, SYSTEMSURFACE | VIDEOSURFACE), VX_OK) << LastText();
    wide.Fill(0, 0, 8, 8, 0xFFFF0000u);
    wide.Blit(0, 0, &narrow, 0, 0, 8, 8, 0, 0, 0);
    const std::vector<uint8_t> level = LevelBytes(&narrow, SYSTEMSURFACE, 0);
    ASSERT_EQ(level.size(), 8u * 8u * 2u);
    // Full red keeps its top five bits, 0x1F << 11 = 0xF800, stored low byte first.
    for (size_t i = 0; i < level.size(); i += 2) ASSERT_EQ(level[i] | level[i + 1] << 8, 0xF800) << i;
    // And the other way, into a corner.
    Surface back;
    ASSERT_EQ(back.Init(8, 8, PFC_A8R8G8B8, 1, SYSTEMSURFACE), VX_OK);
    back.Fill(0, 0, 8, 8, 0);
    narrow.Blit(0, 0, &back, 6, 6, 8, 8, 0, 0, 0);
    // Only a 2 x 2 corner fits from (6, 6). Five-bit red 0x1F widens back to 0xFF, and the alpha
    // missing from the 16-bit format comes out as 0xFF.
    EXPECT_EQ(At(&back, 7, 7), 0xFFFF0000u);
    EXPECT_EQ(At(&back, 5, 5), 0u);
    for (Surface* s : {&wide, &narrow, &back}) EXPECT_EQ(s->ReleaseHW(), VX_OK);
}

TEST_F(PixelOpsTest, CopyAndFillPixelRules) {
    Start();
    uint16_t from16[4] = {0x000F, 0x1234, 0x000F, 0xF00F};
    uint16_t to16[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    // The key acts as if its top four bits were zero: pixel 0x000F is skipped and leaves 0xAAAA in
    // place, while pixel 0xF00F is copied.
    Pipe()->CopyPixels(from16, 8, to16, 8, 4, 1, 0xF00F, PFC_R5G6B5);
    EXPECT_EQ(to16[0], 0xAAAA) << "0xF00F keys out 0x000F";
    EXPECT_EQ(to16[1], 0x1234);
    EXPECT_EQ(to16[3], 0xF00F);
    Pipe()->CopyPixels(from16, 8, to16, 8, 4, 1, 0xFFFF, PFC_A4R4G4B4);
    EXPECT_EQ(to16[0], 0x000F);

    uint32_t from32[3] = {0x00123456, 0xFF123456, 0x00000001};
    uint32_t to32[3] = {7, 7, 7};
    // The key's 0xAA top byte is ignored and taken as zero, so 0x00123456 is skipped, but
    // 0xFF123456 is copied although its colour is the same.
    Pipe()->CopyPixels(from32, 12, to32, 12, 3, 1, 0xAA123456u, PFC_A8R8G8B8);
    EXPECT_EQ(to32[0], 7u) << "only a zero top byte can match";
    EXPECT_EQ(to32[1], 0xFF123456u);
    uint32_t untouched[3] = {7, 7, 7};
    Pipe()->CopyPixels(from32, 12, untouched, 12, 3, 1, 0xFFFFFFFFu, PFC_X8R8G8B8);
    EXPECT_EQ(untouched[1], 7u) << "X8R8G8B8 copies nothing";
    Pipe()->FillPixels(untouched, 12, 3, 1, 5u, PFC_R5G6B5);
    EXPECT_EQ(untouched[0], 7u);
    Pipe()->FillPixels(untouched, 12, 3, 1, 5u, PFC_A8R8G8B8);
    EXPECT_EQ(untouched[2], 5u);
}

TEST_F(PixelOpsTest, LocksRefreshesAndScenes) {
    Start();
    GraphicsTexture t;
    ASSERT_EQ(t.Init("T", 8, 8, PFC_A8R8G8B8, 1, SYSTEMTEXTURE | VIDEOTEXTURE, 0), VX_OK) << LastText();
    EXPECT_EQ(t.Lock(VIDEOTEXTURE, 0, 2), nullptr);
    EXPECT_EQ(LastText(), "Cannot lock video memory texture.");
    // The refused lock left its text behind; it is cleared so that the unlock can be seen to add
    // none.
    ErrorReporter::ClearLastError();
    t.Unlock(VIDEOTEXTURE, 0, 2);
    EXPECT_EQ(LastText(), "");
    ASSERT_NE(t.Lock(SYSTEMTEXTURE, 0, 2), nullptr);
    // 8 pixels of 4 bytes give 32; the pitch is valid only during the lock and falls back to 0
    // afterwards.
    EXPECT_EQ(t.GetPitch(), 32);
    t.Unlock(SYSTEMTEXTURE, 0, 2);
    EXPECT_EQ(t.GetPitch(), 0);
    EXPECT_EQ(t.Refresh(SYSTEMTEXTURE, VIDEOTEXTURE), VX_OK) << LastText();
    EXPECT_NE(t.Flags() & SURF_REFRESHED, 0u);
    // A surface flag paired with a texture flag is refused, even though the texture has both
    // copies.
    EXPECT_EQ(t.Refresh(SYSTEMSURFACE, VIDEOTEXTURE), VX_FAIL);
    EXPECT_EQ(LastText(), "Invalid src and/or dest surface flags for refresh.");
    t.Release();

    Surface plain;
    ASSERT_EQ(plain.Init(8, 8, PFC_A8R8G8B8, 1, SYSTEMSURFACE), VX_OK);
    EXPECT_EQ(Pipe()->UpdateSurface(&plain, SYSTEMSURFACE, VIDEOSURFACE), VX_OK) << "nothing to copy";
    // The surface has no video copy, yet the update still counts as done and sets the flag.
    EXPECT_NE(plain.Flags() & SURF_REFRESHED, 0u);
    EXPECT_EQ(plain.Refresh(SYSTEMSURFACE, VIDEOSURFACE), VX_OK);
    EXPECT_EQ(plain.ReleaseHW(), VX_OK);

    vxd3d9::ClearCallLog();
    vxd3d9::SetCallLogging(true);
    Pipe()->BeginScene(false);
    // A scene is already open, so this second begin does not reach the device.
    Pipe()->BeginScene(false);
    EXPECT_EQ(vxd3d9::CallCount("BeginScene"), 1u);
    Pipe()->EndScene(false);
    Pipe()->EndScene(true);
    EXPECT_EQ(vxd3d9::CallCount("EndScene"), 2u) << "forced even outside a scene";
    vxd3d9::SetCallLogging(false);
}

TEST_F(PixelOpsTest, PixelFormatsAndSizes) {
    // The null pipe is what makes Refresh further down report that there is no HW device.
    Start(true, ENGCF_NULLPIPE);
    Surface s;
    // Code 0 is an error unless SURF_FORMATUNSET comes with it; the stored format is PFC_NONE
    // either way.
    EXPECT_EQ(s.SetPixelFormat(0, 0), VX_FAIL);
    EXPECT_EQ(LastText(), "Unable to set pixel format for surface");
    EXPECT_EQ(s.GetPixelFormat(), PFC_NONE);
    EXPECT_EQ(s.SetPixelFormat(0, SURF_FORMATUNSET), VX_OK);
    EXPECT_EQ(s.GetPixelFormat(), PFC_NONE);
    const struct {
        PixelFormatCode in;
        int32_t bits;
        PixelFormatCode stored;
    } table[] = {{1, 1, 1},
                 {PFC_DXT3, 1, PFC_DXT3},
                 {2, 2, 2},
                 {PFC_A4R4G4B4, 16, PFC_A4R4G4B4},
                 {PFC_P8, 8, PFC_P8},
                 {PFC_R8G8B8, 32, PFC_A8R8G8B8},
                 {PFC_X8R8G8B8, 32, PFC_X8R8G8B8},
                 {99, 0, PFC_NONE}};
    // The stored code can differ from the one asked for: R8G8B8 becomes the 32-bit A8R8G8B8. The
    // unknown code 99 still returns VX_OK, but leaves 0 bits and PFC_NONE.
    for (const auto& row : table) {
        EXPECT_EQ(s.SetPixelFormat(row.in, 0), VX_OK);
        EXPECT_EQ(s.GetBitsPerPixel(), row.bits) << row.in;
        EXPECT_EQ(s.GetPixelFormat(), row.stored) << row.in;
    }
    ASSERT_EQ(s.Init(32, 16, PFC_A8R8G8B8, 5, 0), VX_OK);
    ASSERT_EQ(s.Init(0, 0, PFC_A8R8G8B8, 1, 0), VX_OK);
    EXPECT_EQ(s.GetWidth(), 32) << "no size keeps the old one";
    EXPECT_EQ(s.GetMipLevels(), 1) << "the level count argument is not used";
    EXPECT_EQ(s.Refresh(SYSTEMSURFACE, VIDEOSURFACE), VX_FAIL);
    EXPECT_EQ(LastText(), "No HW device available for refresh.");
    int32_t x = -5, y = 2, w = 10, h = 30;
    // On the 32 x 16 surface, x = -5 moves to 0 and takes 5 off the width of 10; from y = 2 only
    // 16 - 2 = 14 rows are left.
    s.ClipRect(&x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 14);
    float fx = 30.0f, fy = -1.0f, fw = 5.0f, fh = 4.0f;
    // 30 + 5 is cut at 32, leaving a width of 2; y = -1 moves to 0 and costs one row of 4.
    s.ClipRectF(&fx, &fy, &fw, &fh);
    EXPECT_EQ(fw, 2.0f);
    EXPECT_EQ(fh, 3.0f);
    // A missing file has its own status, separate from VX_FAIL, and the error text repeats the
    // path as it was given.
    EXPECT_EQ(EngineObject::FindFile((mDir / "nothing.here").c_str()), VX_NOTFOUND);
    EXPECT_EQ(LastText(), "File " + (mDir / "nothing.here") + " not found along any search paths or in any KAV file");
}

}  // namespace
