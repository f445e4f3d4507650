// Every image kind the engine reads, loaded into surfaces and textures from
// loose files, along the search paths and out of a KAV archive.
#include <cstring>
#include <functional>

#include "DDSBuilder.h"
#include "SurfaceTestSupport.h"

namespace {

// The sides differ so that swapped width and height would be noticed. A 32-bit level takes 16 * 8
// * 4 = 512 bytes.
constexpr uint32_t kW = 16, kH = 8;

// One row of the test table: make builds the file's bytes, and expected gives the ARGB pixel that
// loading must yield at x, y.
struct ImageKind {
    const char* name;  // file name
    std::function<std::vector<uint8_t>()> make;
    std::function<uint32_t(uint32_t, uint32_t)> expected;
    // When set, alpha must match exactly, whatever the colour tolerance.
    bool alpha;     // the alpha channel is the picture's
    int tolerance;  // per colour channel
};

// The expected pixel for pictures whose own alpha is not kept: the colour stays and the top byte
// is forced to FF, so 0x12345678 would become 0xFF345678.
uint32_t Opaque(uint32_t x, uint32_t y) {
    return TestPixel(x, y) | 0xFF000000u;
}

// The table is built on the first call and shared afterwards. The file bytes are made anew
// whenever make is called.
const std::vector<ImageKind>& Kinds() {
    static const std::vector<ImageKind> kinds = {
        {"pic24.bmp", [] { return Bmp24(kW, kH); }, Opaque, false, 0},
        {"pic32.bmp", [] { return Bmp32(kW, kH); }, Opaque, false, 0},
        {"pic8.bmp", [] { return Bmp8(kW, kH); }, PalettePixel, false, 0},
        {"pic.tga", [] { return Tga32(kW, kH); }, TestPixel, true, 0},
        {"rgb.png", [] { return Png(kW, kH, false); }, Opaque, false, 0},
        {"rgba.png", [] { return Png(kW, kH, true); }, TestPixel, true, 0},
        {"pic.jpg", [] { return Jpg(kW, kH); }, JpgPixel, false, 24},
        {"pic.dds",
         [] {
             ddstest::Options o;
             o.width = kW;
             o.height = kH;
             std::vector<uint8_t> f = ddstest::Build(o);
             // The pixels follow the 4-byte magic and the 124-byte header, hence 128. Pixel (3, 2)
             // goes to 128 + 4 * (2 * 16 + 3) = 268.
             for (uint32_t y = 0; y < kH; ++y)
                 for (uint32_t x = 0; x < kW; ++x) ddstest::Put32(f, 128 + 4 * (y * kW + x), TestPixel(x, y));
             return f;
         },
         TestPixel, true, 0},
    };
    return kinds;
}

// Expects tightly packed rows of 4-byte pixels and checks no bounds, so callers verify the level's
// size first. The copy avoids an unaligned read from the byte vector.
uint32_t PixelAt(const std::vector<uint8_t>& level, uint32_t width, uint32_t x, uint32_t y) {
    uint32_t p;
    std::memcpy(&p, level.data() + 4 * (size_t(y) * width + x), 4);
    return p;
}

// WriteEveryKind puts the table's files on disk, LoadEveryKind loads them by whatever name a test
// supplies, and ExpectPicture compares the result. The tests differ mainly in where the files are
// found.
class ImageLoadTest : public SurfaceTest {
protected:
    // Every pixel of level 0 of an A8R8G8B8 surface against the picture.
    void ExpectPicture(Surface* s, SurfaceType kind, const ImageKind& k) {
        ASSERT_EQ(s->GetWidth(), int32_t(kW)) << k.name;
        ASSERT_EQ(s->GetHeight(), int32_t(kH)) << k.name;
        const std::vector<uint8_t> level = LevelBytes(s, kind, 0);
        // A failed assertion returns from this helper, so the loop below never reads past a level
        // that is too short.
        ASSERT_EQ(level.size(), size_t(kW) * kH * 4) << k.name;
        int wrong = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const uint32_t got = PixelAt(level, kW, x, y), want = k.expected(x, y);
                const bool ok = Near(got, want, k.tolerance) && (!k.alpha || (got >> 24) == (want >> 24));
                // The first three wrong pixels are reported one by one; the rest are just counted,
                // so a fully wrong picture does not flood the log with 128 messages.
                if (!ok && ++wrong < 4)
                    ADD_FAILURE() << k.name << " at " << x << "," << y << ": " << std::hex << got << " for " << want;
            }
        EXPECT_EQ(wrong, 0) << k.name;
    }

    // nameFor turns a table row into the name to load: a full path for loose files, the bare name
    // for search paths and archives.
    void LoadEveryKind(const std::function<std::string(const ImageKind&)>& nameFor) {
        for (const ImageKind& k : Kinds()) {
            SCOPED_TRACE(k.name);
            Surface* surface = nullptr;
            ASSERT_EQ(EngineObject::LoadSurface(&surface, nameFor(k).c_str(), PFC_A8R8G8B8, SYSTEMSURFACE), VX_OK)
                << LastText();
            EXPECT_EQ(surface->GetPixelFormat(), PFC_A8R8G8B8);
            // The caller holds the sole reference, which DeleteSurface gives up below.
            EXPECT_EQ(surface->GetRefCount(), 1);
            ExpectPicture(surface, SYSTEMSURFACE, k);
            EXPECT_EQ(EngineObject::DeleteSurface(surface), VX_OK);

            GraphicsTexture* texture = nullptr;
            // The format is passed as 0, yet ExpectPicture needs 4 bytes a pixel, so even the
            // 24-bit and palette files must become 32-bit textures. They must also keep their full
            // 16 x 8 size.
            ASSERT_EQ(EngineObject::LoadTexture(&texture, nameFor(k).c_str(), 0, 0, 0, 1, 0, SYSTEMTEXTURE,
                                                TEXF_NOREDUCE),
                      VX_OK)
                << LastText();
            ExpectPicture(texture, SYSTEMTEXTURE, k);
            EXPECT_EQ(EngineObject::ReleaseTexture(texture), VX_OK);
        }
    }

    void WriteEveryKind() {
        for (const ImageKind& k : Kinds()) mDir.WriteFile(k.name, k.make());
    }
};

TEST_F(ImageLoadTest, EveryKindFromLooseFiles) {
    Start();
    WriteEveryKind();
    LoadEveryKind([&](const ImageKind& k) { return mDir / k.name; });
    // Both lists are empty again, so each load above was matched by its release.
    EXPECT_EQ(SurfaceList.Num(), 0);
    EXPECT_EQ(TextureList.Num(), 0);
}

TEST_F(ImageLoadTest, EveryKindAlongTheSearchPaths) {
    Start();
    WriteEveryKind();
    ASSERT_EQ(EngineObject::AddSearchPath(mDir.Path().c_str(), false), VX_OK) << LastText();
    LoadEveryKind([](const ImageKind& k) { return std::string(k.name); });
}

TEST_F(ImageLoadTest, EveryKindOutOfAnArchive) {
    Start();
    WriteEveryKind();
    std::vector<std::string> members;
    for (const ImageKind& k : Kinds()) members.push_back(k.name);
    OpenArchive("IMAGES.KAV", members);
    // The loose files must be gone by now, otherwise a load could succeed without reading the
    // archive.
    for (const ImageKind& k : Kinds()) ASSERT_FALSE(mDir.Exists(k.name));
    LoadEveryKind([](const ImageKind& k) { return std::string(k.name); });
}

TEST_F(ImageLoadTest, FilesTheImageLibraryReportsInTheirOwnFormats) {
    Start();
    WriteEveryKind();
    // These are the formats stored in the files, before any conversion: the 8-bit bitmap answers
    // PFC_P8 here, though LoadEveryKind gets it as A8R8G8B8.
    const struct {
        const char* name;
        PixelFormatCode format;
    } cases[] = {
        {"pic24.bmp", PFC_R8G8B8}, {"pic.tga", PFC_A8R8G8B8}, {"rgba.png", PFC_A8R8G8B8},
        {"pic.jpg", PFC_R8G8B8},   {"pic8.bmp", PFC_P8},      {"pic.dds", PFC_A8R8G8B8},
    };
    for (const auto& c : cases) {
        int32_t w = 0, h = 0, levels = 0;
        PixelFormatCode f = 0;
        EXPECT_EQ(EngineObject::GetImageFileInfo((mDir / c.name).c_str(), &w, &h, &f, &levels), VX_OK) << c.name;
        EXPECT_EQ(w, int32_t(kW)) << c.name;
        EXPECT_EQ(h, int32_t(kH)) << c.name;
        EXPECT_EQ(f, c.format) << c.name;
        EXPECT_EQ(levels, 1) << c.name;
    }
    // A file that is found but is no image still answers 0.
    mDir.WriteFile("notes.txt", "hi");
    int32_t w = 7;
    // The result tells a found file from a missing one, not an image from other data. Outputs that
    // are not wanted may be null.
    EXPECT_EQ(EngineObject::GetImageFileInfo((mDir / "notes.txt").c_str(), &w, nullptr, nullptr, nullptr), VX_OK);
    EXPECT_EQ(EngineObject::GetImageFileInfo((mDir / "missing.bmp").c_str(), &w, nullptr, nullptr, nullptr), VX_FAIL);
    EXPECT_EQ(LastText(), "Error getting stats for surface " + (mDir / "missing.bmp"));
}

TEST_F(ImageLoadTest, AMissingFileLeavesNoSurface) {
    Start();
    // A non-null marker, so that the null checked below must have been written by the failed load.
    Surface* surface = reinterpret_cast<Surface*>(uintptr_t(1));
    EXPECT_EQ(EngineObject::LoadSurface(&surface, (mDir / "none.bmp").c_str(), PFC_A8R8G8B8, SYSTEMSURFACE), VX_FAIL);
    EXPECT_EQ(surface, nullptr) << "no dangling pointer after a failed load";
    EXPECT_EQ(LastText(), "Error initializing surface");
    // The half-made surface must also have left the global list.
    EXPECT_EQ(SurfaceList.Num(), 0);
    EXPECT_EQ(EngineObject::LoadSurface(nullptr, "x", PFC_A8R8G8B8, SYSTEMSURFACE), VX_FAIL);
    EXPECT_EQ(LastText(), "Invalid surface pointer");

    GraphicsTexture* texture = reinterpret_cast<GraphicsTexture*>(uintptr_t(1));
    EXPECT_EQ(EngineObject::LoadTexture(&texture, (mDir / "none.bmp").c_str(), 0, 0, 0, 1, 0, SYSTEMTEXTURE, 0),
              VX_FAIL);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(LastText(), "Error initializing texture " + (mDir / "none.bmp"));
    EXPECT_EQ(TextureList.Num(), 0);
}

TEST_F(ImageLoadTest, ColourKeyMakesTheKeyedColourTransparent) {
    Start();
    // A picture of magenta and green: with the colour-key flag and no key of
    // its own the surface keys magenta out.
    std::vector<uint8_t> f = Tga32(4, 4);
    // Pixels start after the 18-byte TGA header, 4 bytes each in blue, green, red, alpha order.
    // Byte 18 begins pixel 0, which is magenta, and byte 22 begins pixel 1, which is green.
    for (size_t i = 18; i < f.size(); i += 4) {
        const bool magenta = ((i - 18) / 4) % 2 == 0;
        f[i] = magenta ? 0xFF : 0x00, f[i + 1] = magenta ? 0x00 : 0xFF, f[i + 2] = magenta ? 0xFF : 0x00;
        f[i + 3] = 0xFF;
    }
    mDir.WriteFile("keyed.tga", f);
    Surface* surface = nullptr;
    // The colour-key flag shares one argument with the surface kind.
    ASSERT_EQ(EngineObject::LoadSurface(&surface, (mDir / "keyed.tga").c_str(), PFC_A8R8G8B8,
                                        SYSTEMSURFACE | SURF_COLORKEY),
              VX_OK)
        << LastText();
    const std::vector<uint8_t> level = LevelBytes(surface, SYSTEMSURFACE, 0);
    // Keying clears the whole pixel, colour as well as alpha, while the green neighbour keeps its
    // value.
    EXPECT_EQ(PixelAt(level, 4, 0, 0), 0u) << "magenta keyed out";
    EXPECT_EQ(PixelAt(level, 4, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(EngineObject::DeleteSurface(surface), VX_OK);
}

TEST_F(ImageLoadTest, LoadNothingAndNoKindsReadNothing) {
    Start();
    Surface s;
    // The file does not exist, so VX_OK shows that it was never needed: SURF_CUBE alone names
    // neither a system nor a video copy to fill.
    EXPECT_EQ(s.LoadImage((mDir / "missing.bmp").c_str(), 0, 0, 0, SURF_CUBE, 0), VX_OK);
    EXPECT_EQ(s.GetWidth(), 0);
    // SURF_LOADNOTHING wins over SYSTEMSURFACE: the call succeeds and no system copy is made.
    EXPECT_EQ(s.LoadImage((mDir / "missing.bmp").c_str(), 0, 0, 0, SYSTEMSURFACE | SURF_LOADNOTHING, 0), VX_OK);
    EXPECT_EQ(s.GetDeviceSurface(SYSTEMSURFACE), nullptr);
}

}  // namespace
