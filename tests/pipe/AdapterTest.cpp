// The Direct3D 9 renderer's adapters, the display drivers and modes listed
// from them, and the shader level decided from their capabilities.
#include <cstring>

#include "PipeTestSupport.h"

namespace {

using vxd3d9::AdapterProfile;

TEST_F(PipeTest, TheDefaultProfileGivesOneDriverWithItsModes) {
    Start(0);
    ASSERT_EQ(Pipe()->GetVideoDriverCount(), 1);
    EXPECT_EQ(Pipe()->GetCurrentVideoDriverIndex(), 0);
    // An index out of range on either side gives null and is not clamped to a valid record.
    EXPECT_EQ(Pipe()->GetVideoDriver(-1), nullptr);
    EXPECT_EQ(Pipe()->GetVideoDriver(1), nullptr);
    const VideoDriver* record = Pipe()->GetVideoDriver(0);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->description, "Software Reference Rasterizer");
    EXPECT_EQ(record->maxTextureWidth, 4096);
    EXPECT_EQ(record->formatFlags, uint32_t(FSF_ALL & ~FSF_R8G8B8));

    // The same adapter is now seen through the core's display driver, whose caps must carry the
    // record's format flags joined with the DDC bits.
    ASSERT_EQ(mCore->GetDisplayDriverCount(), 1);
    DisplayDriver* d = mCore->GetDisplayDriver(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(mCore->GetDisplayDriver(1), nullptr);
    EXPECT_STREQ(d->GetName(), "Software Reference Rasterizer");
    EXPECT_EQ(d->GetAdapter(), 0);
    EXPECT_EQ(d->GetCaps(), uint32_t(FSF_ALL & ~FSF_R8G8B8) | DDC_HWTRANSFORM | DDC_HWRASTERIZATION | DDC_INTERVALONE);
    EXPECT_EQ(d->GetFSAAModes(), 0u) << "the default adapter has no multisampling";
    char version[32];
    d->GetDriverVersion(version, sizeof version);
    // The last two parts of the version are padded to four digits, the first two are not.
    EXPECT_STREQ(version, "9.0.0001.0001");

    // Seven sizes in three display formats, the smaller five at 60 and 75 Hz;
    // no mode in A8R8G8B8, 32-bit modes read as A8R8G8B8.
    EXPECT_EQ(d->GetModeCount(0), 36);
    // The distinct count ignores refresh rates: 7 sizes x 3 formats = 21. The full count is (5 x 2
    // + 2) x 3 = 36.
    EXPECT_EQ(d->GetModeCount(DisplayDriver::kDistinctModes), 21);
    int32_t w = 0, h = 0, depth = 0;
    PixelFormatCode f = 0;
    uint32_t flags = 0;
    ASSERT_EQ(d->GetModeInfo(0, &w, &h, &depth, &f, &flags, 0), VX_OK);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(f, PFC_A1R5G5B5) << "mode 0 is the first X1R5G5B5 mode";
    EXPECT_EQ(depth, 16);
    EXPECT_EQ(flags, uint32_t(DMF_WINDOWED));
    // Index 35 is the last of the 36 modes, so this and mode 0 check both ends of the list.
    ASSERT_EQ(d->GetModeInfo(35, &w, &h, &depth, &f, &flags, 0), VX_OK);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(f, PFC_A8R8G8B8);
    EXPECT_EQ(depth, 32);
    // The array has room for the largest number of rates; the return value tells how many entries
    // count.
    int32_t rates[DisplayDriver::kMaxRefreshRates];
    ASSERT_EQ(d->GetRefreshRates(1280, 1024, PFC_R5G6B5, rates), 2);
    EXPECT_EQ(rates[0], 60);
    EXPECT_EQ(rates[1], 75);
    EXPECT_EQ(d->GetRefreshRates(1600, 1200, PFC_A8R8G8B8, rates), 1);

    int32_t dw = 0, dh = 0;
    PixelFormatCode df = 0;
    EXPECT_EQ(mCore->GetDesktopMode(&dw, &dh, &df), VX_OK);
    EXPECT_EQ(dw, 1920);
    EXPECT_EQ(dh, 1080);
    EXPECT_EQ(df, PFC_A8R8G8B8) << "an X8R8G8B8 desktop reads as A8R8G8B8";
    Stop();
}

TEST_F(PipeTest, SkippedAdaptersDoNotShiftTheDrivers) {
    // Three of the five adapters must be passed over: one without full-screen pairs, and two with
    // a texture limit of 512 in one dimension. Width and height fail separately, so both have to
    // be tested. Square shows that 1024 in each is enough.
    AdapterProfile noPairs = AdapterNamed("No full screen");
    noPairs.fullscreenPairs.clear();
    AdapterProfile narrow = AdapterNamed("Narrow");
    narrow.caps.MaxTextureWidth = 512;
    narrow.caps.MaxTextureHeight = 1024;
    AdapterProfile second = AdapterNamed("Second");
    second.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}};
    // The version is four 16-bit words packed from the top down: 6, 14, 10 and 6555, read back
    // below as 6.14.0010.6555.
    second.identifier.DriverVersion.QuadPart = (LONGLONG(6) << 48) | (LONGLONG(14) << 32) | (LONGLONG(10) << 16) | 6555;
    AdapterProfile square = AdapterNamed("Square");
    square.caps.MaxTextureWidth = square.caps.MaxTextureHeight = 1024;
    AdapterProfile low = AdapterNamed("Low");
    low.caps.MaxTextureWidth = 1024;
    low.caps.MaxTextureHeight = 512;
    UseAdapters({noPairs, narrow, second, low, square});

    Start(0);
    ASSERT_EQ(Pipe()->GetVideoDriverCount(), 2);
    // The records keep the adapters' own ordinals. Second is at place 2 and Square at place 4 of
    // the list given to UseAdapters, while their driver indexes are 0 and 1.
    EXPECT_EQ(Pipe()->GetVideoDriver(0)->adapter, 2u);
    EXPECT_EQ(Pipe()->GetVideoDriver(1)->adapter, 4u);
    ASSERT_EQ(mCore->GetDisplayDriverCount(), 2);
    DisplayDriver* d0 = mCore->GetDisplayDriver(0);
    DisplayDriver* d1 = mCore->GetDisplayDriver(1);
    EXPECT_STREQ(d0->GetName(), "Second");
    EXPECT_EQ(d0->GetAdapter(), 2) << "a driver's adapter is its record's, not its place";
    EXPECT_STREQ(d1->GetName(), "Square");
    EXPECT_EQ(d1->GetAdapter(), 4);
    EXPECT_EQ(d0->GetModeCount(0), 2) << "the modes are the driver's own adapter's";
    char version[32];
    d0->GetDriverVersion(version, sizeof version);
    EXPECT_STREQ(version, "6.14.0010.6555");

    // The device is made on the driver's adapter.
    ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, WMF_WINDOWED, 0, 0), VX_OK);
    // SetVideoMode takes a driver index, and Direct3D needs the adapter ordinal. Passing the index
    // straight through would create this device on adapter 0, one of those skipped.
    EXPECT_EQ(CreationParameters().AdapterOrdinal, 2u);
    ASSERT_EQ(mCore->SetVideoMode(1, 1024, 768, PFC_A8R8G8B8, WMF_FULLSCREEN, 0, 0), VX_OK);
    EXPECT_EQ(CreationParameters().AdapterOrdinal, 4u);
    EXPECT_EQ(Pipe()->GetVideoDriverCount(), 2) << "listing the adapters again gives one record each";
    // Changing drivers must release the first device; a reference still held on it would make this
    // count 2.
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::Device), 1);
    Stop();
}

TEST_F(PipeTest, ModeLimitsAndTheSlowVendor) {
    AdapterProfile slow = AdapterNamed("Slow");
    slow.identifier.VendorId = 0x104A;
    // With this vendor 1024 x 768 is the one mode that stays. The 800 x 1024 mode is too large in
    // height alone, so it shows that the height is limited separately from the width.
    slow.modes = {{1024, 768, 60, D3DFMT_X8R8G8B8},
                  {1280, 1024, 60, D3DFMT_X8R8G8B8},
                  {800, 1024, 60, D3DFMT_X8R8G8B8},
                  {1600, 1200, 60, D3DFMT_X8R8G8B8}};
    UseAdapters({slow});
    Start(0);
    DisplayDriver* d = mCore->GetDisplayDriver(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetModeCount(0), 1);
    EXPECT_NE(d->FindMode(1024, 768, PFC_A8R8G8B8, 0), nullptr);
    Stop();

    // The default profile must offer 1600 x 1200 again, which proves that the tighter limit
    // belongs to the vendor and does not outlast the restart.
    vxd3d9::ResetActiveProfile();
    Start(0);
    d = mCore->GetDisplayDriver(0);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d->FindMode(1600, 1200, PFC_A8R8G8B8, 0), nullptr);
    // New limits rebuild every list, and the driver keeps its name.
    mCore->SetModeLimits(800, 600, 1024, 768);
    // The driver pointer fetched before the new limits is used on purpose: the mode list is
    // rebuilt inside the same driver object, so callers may keep the pointer.
    EXPECT_EQ(d->FindMode(1600, 1200, PFC_A8R8G8B8, 0), nullptr);
    EXPECT_EQ(d->FindMode(640, 480, PFC_A8R8G8B8, 0), nullptr);
    EXPECT_NE(d->FindMode(1024, 768, PFC_A8R8G8B8, 0), nullptr);
    // Two sizes remain in three formats. The 1024 x 768 mode found above equals the maximum, so
    // the upper limits are inclusive.
    EXPECT_EQ(d->GetModeCount(DisplayDriver::kDistinctModes), 3 * 2);
    EXPECT_STREQ(d->GetName(), "Software Reference Rasterizer");
    // -1 keeps a limit.
    mCore->SetModeLimits(-1, -1, 1280, -1);
    // The minimum width and the maximum height come from the previous call; of the values checked
    // here, just the maximum width moves, from 1024 to 1280.
    EXPECT_EQ(Pipe()->mMinWidth, 800);
    EXPECT_EQ(Pipe()->mMaxWidth, 1280);
    EXPECT_EQ(Pipe()->mMaxHeight, 768);
    Stop();
}

TEST_F(PipeTest, MultisampleChoicesOfADriver) {
    // The offered mask holds either sample counts or quality bits, not a mix. In the first case
    // four quality levels yield the four bits of 0xF0000.
    struct Case {
        std::vector<D3DMULTISAMPLE_TYPE> types;
        DWORD qualities;
        uint32_t offered;
    };
    const Case cases[] = {
        // 4 quality levels against 2 sample counts: quality bits only.
        {{D3DMULTISAMPLE_NONMASKABLE, D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES}, 4, 0xF0000},
        // 2 and 2: the sample counts win a tie.
        {{D3DMULTISAMPLE_NONMASKABLE, D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES}, 2, FSAA_2 | FSAA_4},
        {{D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_3_SAMPLES, D3DMULTISAMPLE_6_SAMPLES}, 1, FSAA_2 | FSAA_3 | FSAA_6},
        // 9 quality levels give no quality bit, and clear the sample counts.
        {{D3DMULTISAMPLE_NONMASKABLE, D3DMULTISAMPLE_2_SAMPLES}, 9, 0},
    };
    for (const Case& c : cases) {
        AdapterProfile a = vxd3d9::DefaultAdapterProfile();
        a.multiSampleTypes = c.types;
        a.multiSampleQualityLevels = c.qualities;
        // The profile has to be in place before Start, which lists the adapters, so each case runs
        // its own Start and Stop.
        UseAdapters({a});
        Start(0);
        ASSERT_EQ(mCore->GetDisplayDriverCount(), 1);
        EXPECT_EQ(mCore->GetDisplayDriver(0)->GetFSAAModes(), c.offered) << c.qualities;
        Stop();
    }
}

TEST_F(PipeTest, ListingFailuresAreReported) {
    // The failure is armed before Start so that it strikes while the modes are being listed. The
    // driver itself stays listed, but with an empty mode list.
    vxd3d9::InjectFailure("GetAdapterDisplayMode", 1);
    Start(0);
    ASSERT_EQ(mCore->GetDisplayDriverCount(), 1);
    EXPECT_EQ(mCore->GetDisplayDriver(0)->GetModeCount(0), 0);
    EXPECT_EQ(LastText(), "Could not get desktop display mode");
    Stop();

    AdapterProfile tiny = vxd3d9::DefaultAdapterProfile();
    // The adapter's one mode is beyond the size limits, so filtering leaves nothing and the
    // full-screen request below has no mode to use.
    tiny.modes = {{20000, 15000, 60, D3DFMT_X8R8G8B8}};
    UseAdapters({tiny});
    Start(0);
    EXPECT_EQ(LastText(), "No video modes found for this driver");
    EXPECT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, WMF_FULLSCREEN, 0, 0), VX_FAIL);
    Stop();

    vxd3d9::ResetActiveProfile();
    // Without the Direct3D object Start still returns, and the pipe stays usable as an object.
    // Later calls must then report failure and not reach through the null mD3D.
    vxd3d9::InjectFailure("Direct3DCreate9", 1);
    Start(0);
    EXPECT_EQ(Pipe()->mD3D, nullptr);
    EXPECT_EQ(mCore->GetDisplayDriverCount(), 0);
    EXPECT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, WMF_WINDOWED, 0, 0), VX_FAIL);
    EXPECT_EQ(mCore->GetDesktopMode(nullptr, nullptr, nullptr), VX_FAIL);
    EXPECT_EQ(LastText(), "Could not acquire desktop didplay mode");
    Stop();
}

TEST_F(PipeTest, InitAgainReleasesTheOldObjects) {
    Start(0);
    ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, WMF_WINDOWED, 0, 0), VX_OK);
    // A second Init drops the device and creates the factory anew. A live factory count of 1, not
    // 2, shows that the old one was released, and a new video mode is needed before there is a
    // device again.
    EXPECT_EQ(Pipe()->Init(), VX_OK);
    EXPECT_EQ(Pipe()->mDevice, nullptr);
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::Device), 0);
    EXPECT_EQ(vxd3d9::LiveObjectCount(vxd3d9::ObjectKind::Factory), 1);
    Stop();
}

// ---- Shader level ----

constexpr DWORD kNone = 0;
// These are Direct3D version tokens: the high word is FFFE for vertex and FFFF for pixel shaders,
// the low word holds major and minor, so 0xFFFF0104 is pixel shader 1.4.
constexpr DWORD kVS11 = 0xFFFE0101, kVS20 = 0xFFFE0200;
constexpr DWORD kPS11 = 0xFFFF0101, kPS14 = 0xFFFF0104, kPS20 = 0xFFFF0200;

// One pair of shader versions with a limit, and the outcome expected from DecideShaderLevel. The
// combined code is the vertex and pixel codes joined with OR.
struct LevelCase {
    DWORD vs, ps;
    uint32_t limit;
    int32_t combined;  // -1: refused
    bool software;     // pipe flag 0x80 afterwards
};

// A limit can rescue a pair as well as lower it: vertex 1.1 with pixel 2.0 is refused without a
// limit but gives 0x202 under L1. It can also cause a refusal, as for vertex 2.0 without pixel
// shaders under L1. The L2 rows match their unlimited ones, and the fixed limit gives 0x101
// throughout. The software flag follows the vertex version alone: it is set exactly where that is
// kNone.
const LevelCase kLevelCases[] = {
    {kNone, kNone, 0, 0x101, true},
    {kNone, kNone, PIPEF_LIMIT_L1, 0x101, true},
    {kVS11, kNone, 0, -1, false},
    {kVS11, kNone, PIPEF_LIMIT_L1, -1, false},
    {kVS11, kPS14, 0, 0x202, false},
    {kVS11, kPS11, PIPEF_LIMIT_L1, 0x202, false},
    {kVS11, kPS20, 0, -1, false},
    {kVS11, kPS20, PIPEF_LIMIT_L1, 0x202, false},
    {kNone, kPS20, 0, 0x404, true},
    {kNone, kPS20, PIPEF_LIMIT_L1, 0x202, true},
    {kVS20, kNone, 0, 0x101, false},
    {kVS20, kNone, PIPEF_LIMIT_L1, -1, false},
    {kVS20, kPS11, 0, -1, false},
    {kVS20, kPS11, PIPEF_LIMIT_L1, 0x202, false},
    {kVS20, kPS20, 0, 0x408, false},
    {kVS20, kPS20, PIPEF_LIMIT_L1, 0x202, false},
    {kVS20, kPS20, PIPEF_LIMIT_L2, 0x408, false},
    {kNone, kPS20, PIPEF_LIMIT_L2, 0x404, true},
    {kVS11, kPS20, PIPEF_LIMIT_L2, -1, false},
    {kVS20, kPS20, PIPEF_LIMIT_FIXED, 0x101, false},
    {kVS11, kPS14, PIPEF_LIMIT_FIXED, 0x101, false},
    {kNone, kPS20, PIPEF_LIMIT_FIXED, 0x101, true},
    {kNone, kNone, PIPEF_LIMIT_FIXED, 0x101, true},
};

TEST(ShaderLevel, DecidedFromTheVersionsAndTheLimit) {
    for (const LevelCase& c : kLevelCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vs << " " << c.ps << " limit " << c.limit);
        DX9Pipe pipe;
        // The extra top bit lies outside PIPEF_LIMITS, so it would show up in the next check if
        // the setter stored its argument unmasked.
        pipe.SetShaderLevelLimit(c.limit | 0x80000000u);
        EXPECT_EQ(pipe.Flags() & ~uint32_t(PIPEF_LIMITS), 0u) << "only the limit bits are taken";
        ErrorReporter::ClearLastError();
        // The versions are passed in directly, so the decision is tested without a device or an
        // adapter.
        const int32_t result = pipe.DecideShaderLevel(0, c.vs, c.ps);
        int32_t vertex = 0, pixel = 0, combined = 0;
        pipe.GetShaderLevelCodes(&vertex, &pixel, &combined);
        if (c.combined < 0) {
            EXPECT_EQ(result, VX_FAIL);
            EXPECT_STREQ(ErrorReporter::LastErrorText(),
                         "Programmable shader support at some whack level I can't handle.");
            // The pipe is new in every pass, so 0x408 is its starting code. A refusal must return
            // before it stores anything there.
            EXPECT_EQ(combined, 0x408) << "the combined code is kept";
        } else {
            EXPECT_EQ(result, VX_OK);
            EXPECT_EQ(combined, c.combined);
            EXPECT_EQ(vertex | pixel, c.combined);
        }
        // This is checked for refused pairs too; they all have a vertex shader version, so the
        // flag must be clear.
        EXPECT_EQ((pipe.Flags() & PIPEF_SOFTWAREVP) != 0, c.software);
    }
}

TEST(ShaderLevel, AnotherLimitReplacesTheFirst) {
    DX9Pipe pipe;
    pipe.SetShaderLevelLimit(PIPEF_LIMIT_FIXED);
    // The setter has to clear the old limit bits before it sets the new ones; a plain OR would
    // leave both limits in the flags.
    pipe.SetShaderLevelLimit(PIPEF_LIMIT_L1);
    EXPECT_EQ(pipe.Flags() & PIPEF_LIMITS, uint32_t(PIPEF_LIMIT_L1));
    GraphicsPipe base;
    base.SetShaderLevelLimit(PIPEF_LIMIT_L1);
    EXPECT_EQ(base.Flags(), 0u) << "the null renderer has no limit";
    int32_t v = 5;
    // The base class writes nothing to its outputs, so the caller's 5 survives. Callers should set
    // their variables before asking.
    base.GetShaderLevelCodes(&v, nullptr, nullptr);
    EXPECT_EQ(v, 5);
}

TEST_F(PipeTest, TheDeviceDecidesTheShaderLevel) {
    // The processing flag follows the level decided, not just the hardware: vertex 2.0 with pixel
    // 2.0 gets hardware processing at 0x408 and 0x202, but mixed processing once the fixed limit
    // brings it down to 0x101. The 0x404 level, which has no vertex shader version behind it, is
    // mixed too.
    struct Case {
        DWORD vs, ps;
        uint32_t limit;
        int32_t combined;
        DWORD processing;
    };
    const Case cases[] = {
        {kVS20, kPS20, 0, 0x408, D3DCREATE_HARDWARE_VERTEXPROCESSING},
        {kVS20, kPS20, PIPEF_LIMIT_L1, 0x202, D3DCREATE_HARDWARE_VERTEXPROCESSING},
        {kVS20, kPS20, PIPEF_LIMIT_FIXED, 0x101, D3DCREATE_MIXED_VERTEXPROCESSING},
        {kVS11, kPS14, 0, 0x202, D3DCREATE_HARDWARE_VERTEXPROCESSING},
        {kNone, kPS20, 0, 0x404, D3DCREATE_MIXED_VERTEXPROCESSING},
        {kNone, kNone, 0, 0x101, D3DCREATE_MIXED_VERTEXPROCESSING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.vs << " " << c.ps << " limit " << c.limit);
        AdapterProfile a = vxd3d9::DefaultAdapterProfile();
        a.caps.VertexShaderVersion = c.vs;
        a.caps.PixelShaderVersion = c.ps;
        UseAdapters({a});
        Start(0);
        // The limit goes in after Start and before SetVideoMode, because the level is decided
        // while the device is being set up; this order lets it affect the creation flags.
        Pipe()->SetShaderLevelLimit(c.limit);
        ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, WMF_WINDOWED, 0, 0), VX_OK);
        int32_t combined = 0;
        Pipe()->GetShaderLevelCodes(nullptr, nullptr, &combined);
        EXPECT_EQ(combined, c.combined);
        // The whole value is compared, so a second processing flag or a lost FPU_PRESERVE fails
        // the test.
        EXPECT_EQ(CreationParameters().BehaviorFlags, c.processing | D3DCREATE_FPU_PRESERVE);
        Stop();
    }

    // A pair the renderer cannot map sets no mode.
    AdapterProfile odd = vxd3d9::DefaultAdapterProfile();
    // This is the pair the table above refuses without a limit and maps to 0x202 under L1.
    odd.caps.VertexShaderVersion = kVS11;
    odd.caps.PixelShaderVersion = kPS20;
    UseAdapters({odd});
    Start(0);
    EXPECT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, WMF_WINDOWED, 0, 0), VX_FAIL);
    EXPECT_EQ(LastText(), "Error setting video mode 800 x 600 x 8");
    EXPECT_EQ(Device(), nullptr);
    // The same session goes on without a new Start: the failed attempt must leave the pipe in a
    // state where a new limit and a second try succeed.
    Pipe()->SetShaderLevelLimit(PIPEF_LIMIT_L1);
    EXPECT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, WMF_WINDOWED, 0, 0), VX_OK);
    Stop();
}

TEST_F(PipeTest, WithoutHardwareTransformTheDeviceProcessesInSoftware) {
    AdapterProfile a = vxd3d9::DefaultAdapterProfile();
    // Just the transform capability is removed and the shader versions stay as they are, so the
    // change in processing comes from this bit.
    a.caps.DevCaps &= ~DWORD(D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    UseAdapters({a});
    Start(0);
    EXPECT_EQ(mCore->GetDisplayDriver(0)->GetCaps() & DDC_HWTRANSFORM, 0u);
    ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, WMF_WINDOWED, 0, 0), VX_OK);
    // Software processing replaces the mixed or hardware flag; Direct3D 9 accepts exactly one of
    // these when a device is created.
    EXPECT_EQ(CreationParameters().BehaviorFlags, DWORD(D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE));
    Stop();
}

}  // namespace
