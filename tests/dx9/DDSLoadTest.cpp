// DDS files copied level by level into textures as stored, levels skipped by
// the texture detail, and damaged files refused before anything is copied.
#include <cstring>

#include "DDSBuilder.h"
#include "MemFile.h"
#include "SurfaceTestSupport.h"

namespace {

using ddstest::Fmt;
using ddstest::Options;

// The file level as the texture level holds it: 24-bit rows widened to
// X8R8G8B8 with an opaque fourth byte.
std::vector<uint8_t> StoredLevel(const Options& o, uint32_t face, uint32_t level) {
    // Computes what the texture should hold without reading the file: the builder's pattern for
    // this face and level, byte by byte. For 24-bit data an 0xFF follows every third byte, so a
    // row of 16 pixels grows from 48 to 64 bytes; other formats are compared unchanged.
    const uint64_t n = ddstest::LevelBytes(o.format, o.width, o.height, level);
    std::vector<uint8_t> bytes;
    for (uint64_t i = 0; i < n; ++i) {
        bytes.push_back(ddstest::PatternByte(face, level, i));
        if (o.format == Fmt::R8G8B8 && i % 3 == 2) bytes.push_back(0xFF);
    }
    return bytes;
}

struct FormatCase {
    const char* name;
    Fmt format;
    PixelFormatCode code;  // of the texture
};

// R8G8B8 is the one entry whose texture format differs from the file's, since its rows are widened
// on loading.
const FormatCase kFormats[] = {
    {"DXT1", Fmt::DXT1, PFC_DXT1},
    {"DXT2", Fmt::DXT2, PFC_DXT2},
    {"DXT3", Fmt::DXT3, PFC_DXT3},
    {"DXT4", Fmt::DXT4, PFC_DXT4},
    {"DXT5", Fmt::DXT5, PFC_DXT5},
    {"A8R8G8B8", Fmt::A8R8G8B8, PFC_A8R8G8B8},
    {"X8R8G8B8", Fmt::X8R8G8B8, PFC_X8R8G8B8},
    {"R8G8B8", Fmt::R8G8B8, PFC_X8R8G8B8},
    {"R5G6B5", Fmt::R5G6B5, PFC_R5G6B5},
    {"A1R5G5B5", Fmt::A1R5G5B5, PFC_A1R5G5B5},
    {"A4R4G4B4", Fmt::A4R4G4B4, PFC_A4R4G4B4},
};

class DDSLoadTest : public SurfaceTest {
protected:
    // A failed load is reported here with its error text but does not stop the test, so callers
    // have to check the pointer before using it. With levels left at 0, the texture takes the
    // count from the file.
    GraphicsTexture* Load(const std::string& name, int32_t levels = 0, uint32_t surfaceFlags = SYSTEMTEXTURE) {
        GraphicsTexture* t = nullptr;
        EXPECT_EQ(EngineObject::LoadTexture(&t, name.c_str(), 0, 0, 0, levels, 0, surfaceFlags, 0), VX_OK)
            << name << ": " << LastText();
        return t;
    }
};

// The levels are 16 x 8, 8 x 4 and 4 x 2. The last is lower than a 4 x 4 compression block, so the
// DXT formats also cover a level that is stored as one whole block.
TEST_F(DDSLoadTest, EveryFormatKeepsItsStoredLevels) {
    Start();
    for (const FormatCase& c : kFormats) {
        SCOPED_TRACE(c.name);
        Options o;
        o.format = c.format;
        o.width = 16;
        o.height = 8;
        o.levels = 3;
        const std::string name = std::string(c.name) + ".dds";
        mDir.WriteFile(name, ddstest::Build(o));
        GraphicsTexture* t = Load(mDir / name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetPixelFormat(), c.code);
        EXPECT_EQ(t->GetMipLevels(), 3);
        EXPECT_EQ(t->GetWidth(), 16);
        EXPECT_EQ(t->GetHeight(), 8);
        for (uint32_t level = 0; level < 3; ++level)
            EXPECT_EQ(LevelBytes(t, SYSTEMTEXTURE, int32_t(level)), StoredLevel(o, 0, level)) << "level " << level;
        EXPECT_EQ(EngineObject::ReleaseTexture(t), VX_OK);
    }
}

// A DDS cube map stores the complete level chain of one face before the next face begins. The
// pattern depends on face and level, so a wrong step between chains would show as a mismatch.
TEST_F(DDSLoadTest, CubeFacesComeFromTheirOwnChains) {
    Start();
    Options o;
    o.format = Fmt::A8R8G8B8;
    o.width = o.height = 8;
    o.levels = 3;
    o.cube = true;
    mDir.WriteFile("sky.dds", ddstest::Build(o));
    GraphicsTexture* t = Load(mDir / "sky.dds", 0, SYSTEMTEXTURE | SURF_CUBE);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->GetDeviceCubeTexture(SYSTEMTEXTURE), nullptr);
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t level = 0; level < 3; ++level)
            EXPECT_EQ(LevelBytes(t, SYSTEMTEXTURE, int32_t(level), int32_t(face)), StoredLevel(o, face, level))
                << "face " << face << " level " << level;
    EXPECT_EQ(EngineObject::ReleaseTexture(t), VX_OK);
}

// The file holds sides of 64, 32, 16, 8 and 4. Skipping two leaves 16, 8 and 4, so texture level d
// has to equal file level d + 2.
TEST_F(DDSLoadTest, SkippedLevelsAreNeverRead) {
    Start();
    Options o;
    o.format = Fmt::DXT1;
    o.width = o.height = 64;
    o.levels = 5;
    mDir.WriteFile("wall.dds", ddstest::Build(o));
    Surface s;
    // Asks for all five levels of the file; the load lowers the count to the three that remain.
    s.SetMipLevels(5);
    ASSERT_EQ(s.LoadImage((mDir / "wall.dds").c_str(), 0, 0, 0, SYSTEMTEXTURE, 2), VX_OK) << LastText();
    EXPECT_EQ(s.GetMipLevels(), 3);
    EXPECT_EQ(s.GetWidth(), 16);
    for (uint32_t d = 0; d < 3; ++d) EXPECT_EQ(LevelBytes(&s, SYSTEMTEXTURE, int32_t(d)), StoredLevel(o, 0, d + 2));
    // A Surface made on the stack is not released through EngineObject, so its device texture is
    // freed by hand.
    EXPECT_EQ(s.ReleaseHW(), VX_OK);
}

TEST_F(DDSLoadTest, TextureDetailHalvesByDroppingStoredLevels) {
    Start();
    Options o;
    o.format = Fmt::A8R8G8B8;
    o.width = o.height = 256;
    o.levels = 9;
    mDir.WriteFile("rock.dds", ddstest::Build(o));
    // Has to be set before the load, which decides there how many levels to drop: 256 becomes 128,
    // and nine levels become eight.
    mCore->SetTextureDetail(1);
    GraphicsTexture* t = Load(mDir / "rock.dds");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetWidth(), 128);
    EXPECT_EQ(t->GetMipLevels(), 8);
    EXPECT_EQ(LevelBytes(t, SYSTEMTEXTURE, 0), StoredLevel(o, 0, 1)) << "level 0 is the file's 128 x 128 level";
    EXPECT_EQ(EngineObject::ReleaseTexture(t), VX_OK);
}

// A file with fewer stored levels than the detail drops is resized from the
// level it has, not left blank.
TEST_F(DDSLoadTest, ASingleLevelFileBelowTheDetailIsResized) {
    Start();
    Options o;
    o.format = Fmt::A8R8G8B8;
    o.width = o.height = 64;
    std::vector<uint8_t> file = ddstest::Build(o);
    // Pixels begin at byte 128, after the 4-byte magic and the 124-byte header. Giving them all
    // one colour makes the result independent of the resize filter, so each pixel can be compared
    // exactly.
    for (size_t i = 128; i < file.size(); i += 4) ddstest::Put32(file, i, 0xFF336699u);
    mDir.WriteFile("flat.dds", file);
    mCore->SetTextureDetail(2);
    GraphicsTexture* t = Load(mDir / "flat.dds");
    ASSERT_NE(t, nullptr);
    // Detail 2 halves the side twice: 64, 32, 16.
    EXPECT_EQ(t->GetWidth(), 16);
    EXPECT_EQ(t->GetHeight(), 16);
    EXPECT_EQ(t->GetMipLevels(), 1);
    EXPECT_EQ(t->GetPixelFormat(), PFC_A8R8G8B8) << "the file's own format";
    const std::vector<uint8_t> level = LevelBytes(t, SYSTEMTEXTURE, 0);
    ASSERT_EQ(level.size(), 16u * 16u * 4u);
    for (size_t i = 0; i < level.size(); i += 4) {
        uint32_t p;
        std::memcpy(&p, &level[i], 4);
        ASSERT_EQ(p, 0xFF336699u) << "pixel " << i / 4;
    }
    EXPECT_EQ(EngineObject::ReleaseTexture(t), VX_OK);
}

// ---- Damaged files ----

struct Damage {
    // Doubles as the test's name suffix, so it may hold only letters, digits and underscores, and
    // has to be unique in the table.
    const char* name;
    std::function<void(std::vector<uint8_t>&)> apply;
};

// Each entry breaks one thing in a valid 8 x 8 file of four levels, whose size is 128 + 256 + 64 +
// 16 + 4 = 468 bytes. The edited header fields are height at 12, width at 16, level count at 28,
// bits per pixel at 88 and the cube flags at 112. In most entries header and length then disagree.
const Damage kDamage[] = {
    {"one_byte_short", [](std::vector<uint8_t>& f) { f.pop_back(); }},
    {"one_byte_long", [](std::vector<uint8_t>& f) { f.push_back(0); }},
    {"header_only", [](std::vector<uint8_t>& f) { f.resize(128); }},
    {"header_cut", [](std::vector<uint8_t>& f) { f.resize(100); }},
    {"more_levels_than_stored", [](std::vector<uint8_t>& f) { ddstest::Put32(f, 28, 5); }},
    {"wider_than_stored", [](std::vector<uint8_t>& f) { ddstest::Put32(f, 16, 32); }},
    {"taller_than_stored", [](std::vector<uint8_t>& f) { ddstest::Put32(f, 12, 4096); }},
    {"zero_width", [](std::vector<uint8_t>& f) { ddstest::Put32(f, 16, 0); }},
    {"huge_sides",
     [](std::vector<uint8_t>& f) {
         // Two sides of 2^30 at four bytes a pixel need 2^62 bytes. In 32 bits that product wraps
         // to 0, so the size check has to count in 64 bits.
         ddstest::Put32(f, 12, 0x40000000);
         ddstest::Put32(f, 16, 0x40000000);
     }},
    {"levels_beyond_the_chain", [](std::vector<uint8_t>& f) { ddstest::Put32(f, 28, 40); }},
    {"cube_without_faces", [](std::vector<uint8_t>& f) { ddstest::Put32(f, 112, 0xFE00); }},
    {"wider_pixels", [](std::vector<uint8_t>& f) { ddstest::Put32(f, 88, 64); }},
    {"bad_magic", [](std::vector<uint8_t>& f) { f[0] = 'X'; }},
};

// GoogleTest finds this by argument lookup and prints the name in failure messages; without it the
// parameter would be shown as raw bytes.
void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

class DDSDamageTest : public SurfaceTest, public ::testing::WithParamInterface<Damage> {};

// Sends the same damaged bytes through each way in: the information query, the surface and texture
// loads by file name, and the level copy from a memory image. Every one has to fail, and the loads
// must leave nothing in the global lists.
TEST_P(DDSDamageTest, IsRefusedBeforeAnyCopy) {
    Start();
    Options o;
    o.format = Fmt::A8R8G8B8;
    o.width = o.height = 8;
    o.levels = 4;
    std::vector<uint8_t> file = ddstest::Build(o);
    GetParam().apply(file);
    mDir.WriteFile("bad.dds", file);
    const std::string name = mDir / "bad.dds";

    int32_t w = 0;
    EXPECT_EQ(Pipe()->GetImageInfo(file.data(), uint32_t(file.size()), &w, nullptr, nullptr, nullptr, nullptr),
              VX_FAIL);

    // An output that starts as a non-null value shows that the failed load sets it to null itself.
    Surface* surface = reinterpret_cast<Surface*>(uintptr_t(1));
    EXPECT_EQ(EngineObject::LoadSurface(&surface, name.c_str(), 0, SYSTEMSURFACE), VX_FAIL);
    EXPECT_EQ(surface, nullptr);
    GraphicsTexture* texture = reinterpret_cast<GraphicsTexture*>(uintptr_t(1));
    EXPECT_EQ(EngineObject::LoadTexture(&texture, name.c_str(), 0, 0, 0, 0, 0, SYSTEMTEXTURE, 0), VX_FAIL);
    EXPECT_EQ(texture, nullptr);

    // A caller's own file image reaches the level copy without the
    // information check: it is refused there, and the texture keeps its
    // pixels.
    Surface target;
    target.SetMipLevels(4);
    ASSERT_EQ(target.Init(8, 8, PFC_A8R8G8B8, 4, SYSTEMTEXTURE), VX_OK) << LastText();
    // Known pixels are written and saved before the refused load, so that even a partial copy into
    // level 0 would be noticed.
    target.Fill(0, 0, 8, 8, 0xFF123456u);
    const std::vector<uint8_t> before = LevelBytes(&target, SYSTEMTEXTURE, 0);
    MemFile image;
    // The image gets its own copy of the damaged bytes, with the size set to match, so it carries
    // the same fault as the file on disk.
    image.mData = MemFile::NewBuffer(file.size());
    std::memcpy(image.mData, file.data(), file.size());
    image.mSize = uint32_t(file.size());
    EXPECT_EQ(target.LoadBitmap(name.c_str(), &image, 0, 0), VX_FAIL);
    EXPECT_EQ(LevelBytes(&target, SYSTEMTEXTURE, 0), before);
    EXPECT_EQ(target.ReleaseHW(), VX_OK);
    EXPECT_EQ(SurfaceList.Num(), 0);
    EXPECT_EQ(TextureList.Num(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, DDSDamageTest, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// A file one byte long or one byte short of its header's size, a header cut
// short, and a bare magic: each is a DDS file of the wrong size.
TEST_F(DDSLoadTest, ALengthThatDisagreesWithTheHeaderIsNamed) {
    Start();
    Options o;
    const std::vector<uint8_t> whole = ddstest::Build(o);
    struct Case {
        const char* what;
        size_t size;
    } cases[] = {{"one byte long", whole.size() + 1},
                 {"one byte short", whole.size() - 1},
                 {"header cut", 100},
                 {"magic only", 4}};
    for (const Case& c : cases) {
        std::vector<uint8_t> file = whole;
        // One call serves both directions: it cuts the file when the size is smaller and pads it
        // with zero bytes when it is larger.
        file.resize(c.size, 0);
        // Cleared for every case, so that the text checked below cannot be left over from the case
        // before.
        ErrorReporter::ClearLastError();
        EXPECT_EQ(Pipe()->GetImageInfo(file.data(), uint32_t(file.size()), nullptr, nullptr, nullptr, nullptr, nullptr),
                  VX_FAIL)
            << c.what;
        EXPECT_EQ(LastText(), "DDS file size error for file") << c.what;
    }
    // Data that is no image at all keeps the general text.
    const uint8_t junk[16] = {'N', 'O', 'T', ' ', 'A', 'N', ' ', 'I', 'M', 'A', 'G', 'E'};
    EXPECT_EQ(Pipe()->GetImageInfo(junk, sizeof junk, nullptr, nullptr, nullptr, nullptr, nullptr), VX_FAIL);
    EXPECT_EQ(LastText(), "Error reading image file info");
}

}  // namespace
