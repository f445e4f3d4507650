// Image members converted to DDS textures while an archive is written, on the
// engine's own software device: the format each option gives each kind of
// source, file sizes by the engine's rule, pixels within a stated error,
// colour keys, MIP filtering, and every result loaded back by the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ArchiveTextures.h"
#include "D3DXImage.h"
#include "DDSLayout.h"
#include "EngineSession.h"
#include "ErrorReporter.h"
#include "GraphicsTexture.h"
#include "ImageFile.h"
#include "ImageFileWriter.h"
#include "KAVFile.h"
#include "KAVFormat.h"
#include "KAVWrite.h"
#include "MemFile.h"
#include "PixelFormat.h"
#include "TempFolder.h"

namespace {

using vxd3dx::ArgbImage;

// ---- Source pictures ----

// A smooth ramp (DXT encodes it well), alpha ramping too when asked.
std::vector<uint32_t> Ramp(uint32_t w, uint32_t h, bool alpha) {
    std::vector<uint32_t> p;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t r = x * 255 / (w > 1 ? w - 1 : 1);
            const uint32_t g = y * 255 / (h > 1 ? h - 1 : 1);
            const uint32_t b = (r + g) / 2;
            const uint32_t a = alpha ? 64 + (x + y) * 191 / (w + h) : 255;
            p.push_back(a << 24 | r << 16 | g << 8 | b);
        }
    return p;
}

const std::vector<uint32_t> kPalette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

std::vector<uint8_t> Encoded(uint32_t w, uint32_t h, bool alpha, D3DXIMAGE_FILEFORMAT kind) {
    ArgbImage img(w, h);
    img.pixels = Ramp(w, h, alpha);
    std::vector<uint8_t> out;
    EXPECT_EQ(vxd3dx::EncodeImage(img, alpha, kind, out), vxd3dx::Status::Ok);
    return out;
}

enum class Kind { Bmp8, Bmp16, Bmp24, Bmp32, Tga24, Tga32, PngRgb, PngRgba, Jpg };

// What a conversion without DXT keeps: the source's format, except that a
// DDS holds no palette (P8 becomes X8R8G8B8) and the software device offers
// no 24-bit textures (R8G8B8 sources become X8R8G8B8 textures).
struct Source {
    const char* file;
    Kind kind;
    D3DFORMAT stored;
    D3DFORMAT autoDxt;  // what KAVW_DXT without a request gives
    double dxtRmse;     // allowed DXT error against the decoded source
};

// DXT blocks fit a line in colour space; these steep ramps (17 levels a
// pixel across, 36 down) vary in two colour directions in every block, which
// leaves an RMSE of 10 to 12.5. Bound: 14. Blocks in the wrong place or with
// swapped channels give far more than 50.
const Source kSources[] = {
    {"P8.BMP", Kind::Bmp8, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 14},
    {"X555.BMP", Kind::Bmp16, D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5, 14},
    {"RGB.BMP", Kind::Bmp24, D3DFMT_X8R8G8B8, D3DFMT_DXT1, 14},
    {"XRGB.BMP", Kind::Bmp32, D3DFMT_X8R8G8B8, D3DFMT_DXT1, 14},
    {"RGB.TGA", Kind::Tga24, D3DFMT_X8R8G8B8, D3DFMT_DXT1, 14},
    {"ARGB.TGA", Kind::Tga32, D3DFMT_A8R8G8B8, D3DFMT_DXT5, 14},
    {"RGB.PNG", Kind::PngRgb, D3DFMT_X8R8G8B8, D3DFMT_DXT1, 14},
    {"ARGB.PNG", Kind::PngRgba, D3DFMT_A8R8G8B8, D3DFMT_DXT5, 14},
    {"RGB.JPG", Kind::Jpg, D3DFMT_X8R8G8B8, D3DFMT_DXT1, 14},
};

std::vector<uint8_t> SourceFile(Kind kind, uint32_t w, uint32_t h) {
    using namespace imagefile;
    switch (kind) {
        case Kind::Bmp8: {
            std::vector<uint8_t> indices;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) indices.push_back(uint8_t((x / 4 + y / 4) % 4));
            return Bmp(w, h, 8, {}, kPalette, indices);
        }
        case Kind::Bmp16: return Bmp(w, h, 16, Ramp(w, h, false));
        case Kind::Bmp24: return Bmp(w, h, 24, Ramp(w, h, false));
        case Kind::Bmp32: return Bmp(w, h, 32, Ramp(w, h, false));
        case Kind::Tga24: return Tga(w, h, 24, Ramp(w, h, false));
        case Kind::Tga32: return Tga(w, h, 32, Ramp(w, h, true));
        case Kind::PngRgb: return Encoded(w, h, false, D3DXIFF_PNG);
        case Kind::PngRgba: return Encoded(w, h, true, D3DXIFF_PNG);
        case Kind::Jpg: return Encoded(w, h, false, D3DXIFF_JPG);
    }
    return {};
}

// ---- The engine's DDS rule ----

uint32_t BlockBytes(D3DFORMAT f) {
    return f == D3DFMT_DXT1                                                                 ? 8
           : (f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5) ? 16
                                                                                            : 0;
}
uint32_t PixelBytes(D3DFORMAT f) {
    switch (f) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: return 4;
        case D3DFMT_R8G8B8: return 3;
        default: return 2;
    }
}

// 128 header bytes, then each level from the largest: max(1, w >> 2) x
// max(1, h >> 2) blocks, or w x h pixels packed.
uint64_t EngineDdsBytes(D3DFORMAT f, uint32_t w, uint32_t h, uint32_t levels) {
    uint64_t total = 128;
    for (uint32_t i = 0; i < levels; ++i) {
        const uint64_t lw = std::max(1u, w >> i), lh = std::max(1u, h >> i);
        total += BlockBytes(f) ? std::max<uint64_t>(1, lw >> 2) * std::max<uint64_t>(1, lh >> 2) * BlockBytes(f)
                               : lw * lh * PixelBytes(f);
    }
    return total;
}

uint32_t ChainLevels(uint32_t w, uint32_t h) {
    uint32_t n = 1;
    while ((w | h) >> (n - 1) > 1) ++n;
    return n;
}

uint32_t Get32(const std::string& f, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, f.data() + at, 4);
    return v;
}

// The format a written DDS header names.
D3DFORMAT HeaderFormat(const std::string& dds) {
    if (Get32(dds, 80) & 0x4) return D3DFORMAT(Get32(dds, 84));
    const uint32_t bits = Get32(dds, 88), alphaMask = Get32(dds, 104), redMask = Get32(dds, 92);
    if (bits == 32) return alphaMask ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    if (bits == 24) return D3DFMT_R8G8B8;
    if (redMask == 0xF800) return D3DFMT_R5G6B5;
    if (redMask == 0x0F00) return D3DFMT_A4R4G4B4;
    return alphaMask ? D3DFMT_A1R5G5B5 : D3DFMT_X1R5G5B5;
}

ArgbImage Decode(const std::string& bytes) {
    vxd3dx::ImageInfo info;
    ArgbImage img;
    EXPECT_EQ(vxd3dx::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), info, img),
              vxd3dx::Status::Ok);
    return img;
}

// Root mean square difference over the colour channels, and alpha when asked.
double Rmse(const ArgbImage& a, const ArgbImage& b, bool alpha) {
    if (a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 1e9;
    double sum = 0;
    int channels = alpha ? 4 : 3;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int c = 0; c < channels; ++c) {
            const double d = double((a.pixels[i] >> (8 * c)) & 0xFF) - double((b.pixels[i] >> (8 * c)) & 0xFF);
            sum += d * d;
        }
    return std::sqrt(sum / double(a.pixels.size() * channels));
}

int MaxChannelDifference(const ArgbImage& a, const ArgbImage& b) {
    if (a.pixels.size() != b.pixels.size()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int c = 0; c < 3; ++c)
            most =
                std::max(most, std::abs(int((a.pixels[i] >> (8 * c)) & 0xFF) - int((b.pixels[i] >> (8 * c)) & 0xFF)));
    return most;
}

// ---- Fixture: the engine running as the utility runs it ----

class ConvertTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        session_ = new EngineSession;
        ASSERT_TRUE(session_->Start()) << session_->Error();
    }
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
    }
    void SetUp() override {
        setenv("XDG_DATA_HOME", (dir / "appdata").c_str(), 1);
        ErrorReporter::ClearLastError();
    }

    // Writes one archive from (attributes, file) records; -1 on failure.
    int Write(const std::vector<std::pair<uint32_t, std::string>>& inputs, uint32_t flags) {
        std::vector<KAVAddRecord> records(inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            std::memset(&records[i], 0, sizeof records[i]);
            records[i].attributes = inputs[i].first;
            std::strncpy(records[i].path, (dir / inputs[i].second).c_str(), sizeof records[i].path - 1);
        }
        KAVFile writer;
        return writer.Write(records.data(), archive().c_str(), nullptr, int(records.size()), flags);
    }
    std::string archive() const { return dir / "OUT.KAV"; }

    std::string Member(const char* name) {
        KAVFile reader;
        if (reader.Open(archive().c_str()) != 0) return "<no archive>";
        MemFile* file = reader.ReadMember(name);
        if (!file) return "<no member>";
        std::string bytes(reinterpret_cast<const char*>(file->mData), file->mSize);
        EngineObject::CloseMemFile(file);
        return bytes;
    }

    static EngineSession* session_;
    TempFolder dir;
};
EngineSession* ConvertTest::session_ = nullptr;

struct Option {
    const char* name;
    uint32_t attributes;  // besides KAVEF_DDS
    uint32_t flags;
    bool autoDxt;         // the format is the source's auto-DXT choice
    D3DFORMAT requested;  // else this format, or the stored form when UNKNOWN
    bool chain;
};

const Option kOptions[] = {
    {"plain", 0, 0, false, D3DFMT_UNKNOWN, false},
    {"mips", 0, KAVW_MIPCHAIN, false, D3DFMT_UNKNOWN, true},
    {"dxtRequestWithoutDxtFlag", KAVEF_DXT1, 0, false, D3DFMT_UNKNOWN, false},
    {"autoDxt", 0, KAVW_DXT, true, D3DFMT_UNKNOWN, false},
    {"autoDxtMips", 0, KAVW_DXT | KAVW_MIPCHAIN, true, D3DFMT_UNKNOWN, true},
    {"dxt1", KAVEF_DXT1, KAVW_DXT, false, D3DFMT_DXT1, false},
    {"dxt3Mips", KAVEF_DXT3, KAVW_DXT | KAVW_MIPCHAIN, false, D3DFMT_DXT3, true},
    {"dxt5Mips", KAVEF_DXT5, KAVW_DXT | KAVW_MIPCHAIN, false, D3DFMT_DXT5, true},
};

// Every source under every option. Errors allowed against the decoded
// source: none for uncompressed output (the pictures have no magenta, so
// the colour key changes nothing), the source's RMSE bound for DXT blocks
// (alpha included for DXT3 and DXT5, whose alpha steps are 17 and about 4).
TEST_F(ConvertTest, EverySourceUnderEveryOption) {
    constexpr uint32_t W = 16, H = 8;
    for (const Source& s : kSources) {
        dir.WriteFile(s.file, SourceFile(s.kind, W, H));
        const ArgbImage source = Decode(dir.ReadFile(s.file));
        for (const Option& o : kOptions) {
            SCOPED_TRACE(std::string(s.file) + " " + o.name);
            ASSERT_EQ(Write({{KAVEF_DDS | o.attributes, s.file}}, o.flags), 0) << ErrorReporter::LastErrorText();
            const D3DFORMAT want = o.autoDxt ? s.autoDxt : o.requested != D3DFMT_UNKNOWN ? o.requested : s.stored;
            const uint32_t levels = o.chain ? ChainLevels(W, H) : 1;

            KAVFile reader;
            ASSERT_EQ(reader.Open(archive().c_str()), 0);
            ASSERT_EQ(reader.mCount, 1u);
            const std::string stem = std::string(s.file).substr(0, std::string(s.file).find('.'));
            EXPECT_STREQ(reader.GetEntry(0)->mName, (stem + ".DDS").c_str());
            reader.Close();
            const std::string dds = Member((stem + ".DDS").c_str());
            ASSERT_GE(dds.size(), 128u);

            EXPECT_EQ(HeaderFormat(dds), want);
            EXPECT_EQ(Get32(dds, 12), H);
            EXPECT_EQ(Get32(dds, 16), W);
            EXPECT_EQ(Get32(dds, 28), levels);
            EXPECT_EQ(dds.size(), EngineDdsBytes(want, W, H, levels));

            const ArgbImage out = Decode(dds);
            if (want == D3DFMT_DXT1) {
                // One bit of alpha: pixels below half alpha are cut out as
                // transparent black.
                ArgbImage cut = source;
                for (uint32_t& p : cut.pixels)
                    if ((p >> 24) < 128) p = 0;
                EXPECT_LE(Rmse(out, cut, false), s.dxtRmse);
            } else if (BlockBytes(want)) {
                EXPECT_LE(Rmse(out, source, true), s.dxtRmse);
            } else if (PixelBytes(want) == 2) {
                // 5-bit channels: the BMP reader and the DDS reader may widen
                // them to 8 bits by different rules (bit copy or rounding),
                // which differ by at most 1.
                EXPECT_LE(MaxChannelDifference(out, source), 1);
            } else {
                EXPECT_EQ(Rmse(out, source, want == D3DFMT_A8R8G8B8), 0.0);
            }

            // The engine's reader: the exact size, then the stored levels.
            DDSLayout layout;
            ASSERT_TRUE(ReadDDSLayout(reinterpret_cast<const uint8_t*>(dds.data()), dds.size(), &layout));
            const std::string file = dir / "LOADED.DDS";
            dir.WriteFile("LOADED.DDS", dds);
            GraphicsTexture* t = nullptr;
            ASSERT_EQ(EngineObject::LoadTexture(&t, file.c_str(), 0, 0, 0, 0, 0, SYSTEMTEXTURE, 0), VX_OK)
                << ErrorReporter::LastErrorText();
            EXPECT_EQ(t->GetWidth(), int32_t(W));
            EXPECT_EQ(t->GetMipLevels(), int32_t(levels));
            if (BlockBytes(want)) { EXPECT_EQ(t->GetPixelFormat(), PFC_DXT1 + int32_t((want >> 24) - '1')); }
            EXPECT_EQ(EngineObject::ReleaseTexture(t), VX_OK);
        }
    }
}

// The sizes the image-library notes give for 256 x 256 sources, worked from
// the rule: DXT1 with nine levels 128 + 8 x (4096 + 1024 + 256 + 64 + 16 +
// 4 + 1 + 1 + 1) = 43832; DXT5 the same count of 16-byte blocks = 87536.
TEST_F(ConvertTest, LargeSourcesKeepTheDocumentedSizes) {
    const uint32_t N = 256;
    dir.WriteFile("BIG.BMP", imagefile::Bmp(N, N, 24, Ramp(N, N, false)));
    dir.WriteFile("BIG.TGA", imagefile::Tga(N, N, 32, Ramp(N, N, true)));
    const struct {
        const char* file;
        uint32_t flags;
        uint64_t bytes;
        uint32_t levels;
    } cases[] = {
        {"BIG.BMP", KAVW_DXT | KAVW_MIPCHAIN, 43832, 9},
        {"BIG.BMP", KAVW_DXT, 32896, 1},
        {"BIG.TGA", KAVW_DXT | KAVW_MIPCHAIN, 87536, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(Write({{KAVEF_DDS, c.file}}, c.flags), 0) << ErrorReporter::LastErrorText();
        const std::string dds = Member("BIG.DDS");
        EXPECT_EQ(dds.size(), c.bytes);
        EXPECT_EQ(Get32(dds, 28), c.levels);
    }
}

// Opaque magenta becomes transparent black before anything else: in an
// alpha format as 0x00000000, in a format without alpha as black, and in
// DXT5 as a block pixel of alpha 0.
TEST_F(ConvertTest, MagentaIsKeyedToTransparentBlack) {
    std::vector<uint32_t> px(16, 0xFF336699u);
    px[0] = px[5] = px[15] = 0xFFFF00FFu;
    dir.WriteFile("KEY.TGA", imagefile::Tga(4, 4, 32, px));
    dir.WriteFile("KEY24.BMP", imagefile::Bmp(4, 4, 24, px));
    const struct {
        const char* file;
        const char* member;
        uint32_t flags;
        uint32_t keyed;  // a keyed pixel as decoded
        uint32_t mask;   // the bits the format keeps
    } cases[] = {
        {"KEY.TGA", "KEY.DDS", 0, 0x00000000u, 0xFFFFFFFFu},
        {"KEY24.BMP", "KEY24.DDS", 0, 0x000000u, 0x00FFFFFFu},
        {"KEY.TGA", "KEY.DDS", KAVW_DXT, 0x00000000u, 0xFF000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.flags ? " DXT" : ""));
        ASSERT_EQ(Write({{KAVEF_DDS, c.file}}, c.flags), 0) << ErrorReporter::LastErrorText();
        const ArgbImage out = Decode(Member(c.member));
        ASSERT_EQ(out.pixels.size(), 16u);
        for (int i : {0, 5, 15}) EXPECT_EQ(out.pixels[i] & c.mask, c.keyed & c.mask) << "pixel " << i;
        EXPECT_EQ(out.pixels[1] & c.mask, 0xFF336699u & c.mask);
    }
}

// Smaller levels are 2 x 2 means of the level above (the triangle filter at
// a halving), each channel rounded either way: read straight from the
// A8R8G8B8 levels as stored.
TEST_F(ConvertTest, MipLevelsAreMeansOfTheLevelAbove) {
    std::vector<uint32_t> px(16);
    for (uint32_t i = 0; i < 16; ++i) px[i] = (0x80u + i * 8) << 24 | (i * 16) << 16 | (255 - i * 16) << 8 | (i * 5);
    dir.WriteFile("MIP.TGA", imagefile::Tga(4, 4, 32, px));
    ASSERT_EQ(Write({{KAVEF_DDS, "MIP.TGA"}}, KAVW_MIPCHAIN), 0) << ErrorReporter::LastErrorText();
    const std::string dds = Member("MIP.DDS");
    ASSERT_EQ(dds.size(), 128u + 4 * (16 + 4 + 1));
    auto at = [&](size_t offset, uint32_t i) { return Get32(dds, 128 + offset + 4 * i); };
    auto mean = [](std::initializer_list<uint32_t> p, int shift) {
        uint32_t sum = 0;
        for (uint32_t v : p) sum += (v >> shift) & 0xFF;
        return double(sum) / double(p.size());
    };
    for (uint32_t by = 0; by < 2; ++by)
        for (uint32_t bx = 0; bx < 2; ++bx) {
            const uint32_t tl = (2 * by) * 4 + 2 * bx;
            const uint32_t got = at(64, by * 2 + bx);
            for (int shift : {0, 8, 16, 24})
                EXPECT_NEAR(double((got >> shift) & 0xFF), mean({px[tl], px[tl + 1], px[tl + 4], px[tl + 5]}, shift),
                            1.0)
                    << "block " << bx << "," << by << " shift " << shift;
        }
    const uint32_t last = at(80, 0);
    for (int shift : {0, 8, 16, 24})
        EXPECT_NEAR(double((last >> shift) & 0xFF), mean({at(64, 0), at(64, 1), at(64, 2), at(64, 3)}, shift), 1.0);
}

// Sides that are not powers of two from 1 to 4096 become one uncompressed
// surface of their own size, even when DXT is asked for.
TEST_F(ConvertTest, OtherSizesBecomeOneUncompressedSurface) {
    dir.WriteFile("ODD.BMP", imagefile::Bmp(12, 6, 24, Ramp(12, 6, false)));
    ASSERT_EQ(Write({{KAVEF_DDS | KAVEF_DXT1, "ODD.BMP"}}, KAVW_DXT | KAVW_MIPCHAIN), 0)
        << ErrorReporter::LastErrorText();
    const std::string dds = Member("ODD.DDS");
    EXPECT_EQ(HeaderFormat(dds), D3DFMT_R8G8B8);
    EXPECT_EQ(dds.size(), EngineDdsBytes(D3DFMT_R8G8B8, 12, 6, 1));
    EXPECT_EQ(Rmse(Decode(dds), Decode(dir.ReadFile("ODD.BMP")), false), 0.0);
}

// A converted member is named by its stem: two sources of one stem would
// give two members of one name, so that write fails naming both and the
// archive already there stays; an unreadable image fails the write without
// taking the output of the conversion before it.
TEST_F(ConvertTest, NamesAndFailures) {
    dir.WriteFile("TREE.LEAVES.PNG", Encoded(4, 4, true, D3DXIFF_PNG));
    dir.WriteFile("TREE.PNG", Encoded(8, 8, false, D3DXIFF_PNG));
    ASSERT_EQ(Write({{KAVEF_DDS, "TREE.LEAVES.PNG"}, {0, "TREE.PNG"}}, 0), 0);
    KAVFile reader;
    ASSERT_EQ(reader.Open(archive().c_str()), 0);
    ASSERT_EQ(reader.mCount, 2u);
    EXPECT_STREQ(reader.GetEntry(0)->mName, "TREE.DDS");
    EXPECT_EQ(reader.GetEntry(0)->mFlags, uint32_t(KAVTYPE_PNG) | KAVEF_DDS);
    EXPECT_EQ(reader.GetEntry(0)->mSize, EngineDdsBytes(D3DFMT_A8R8G8B8, 4, 4, 1));
    EXPECT_STREQ(reader.GetEntry(1)->mName, "TREE.PNG");
    reader.Close();

    const std::string before = dir.ReadFile("OUT.KAV");
    EXPECT_EQ(Write({{KAVEF_DDS, "TREE.LEAVES.PNG"}, {KAVEF_DDS, "TREE.PNG"}}, 0), -1);
    const std::string folder = dir.Path() + "/";  // as the records name it
    EXPECT_EQ(std::string(ErrorReporter::LastErrorText()),
              folder + "TREE.LEAVES.PNG and " + folder + "TREE.PNG would both be stored as TREE.DDS");
    EXPECT_EQ(dir.ReadFile("OUT.KAV"), before);

    dir.WriteFile("BAD.BMP", std::string("BM not really a bitmap"));
    EXPECT_EQ(Write({{KAVEF_DDS, "TREE.PNG"}, {KAVEF_DDS, "BAD.BMP"}}, 0), -1);
    EXPECT_STREQ(ErrorReporter::LastErrorText(), "Error opening temp file for BAD.BMP");
    EXPECT_EQ(dir.ReadFile("OUT.KAV"), before);
}

// Every kind of source converted on 1, 2 and 8 threads, beside a picture
// of other sides and members stored and compressed as they are: the same
// archive bytes each time, and every converted member a texture the engine
// reads.
TEST_F(ConvertTest, ArchiveBytesDoNotDependOnTheThreadCount) {
    std::vector<std::pair<uint32_t, std::string>> inputs;
    std::vector<std::string> textures;
    for (int copy = 0; copy < 3; ++copy)
        for (size_t i = 0; i < std::size(kSources); ++i) {
            const Source& s = kSources[i];
            const std::string name = std::to_string(copy) + char('A' + i) + s.file;
            dir.WriteFile(name, SourceFile(s.kind, 64u >> copy, 32));
            inputs.push_back({KAVEF_DDS | (copy == 1 ? uint32_t(KAVEF_COMPRESSED) : 0u), name});
            textures.push_back(name.substr(0, name.find('.')) + ".DDS");
        }
    dir.WriteFile("ODD.TGA", SourceFile(Kind::Tga32, 24, 20));
    dir.WriteFile("NOTES.TXT", std::string(5000, 'n'));
    dir.WriteFile("KEEP.PNG", Encoded(16, 16, true, D3DXIFF_PNG));
    inputs.push_back({KAVEF_DDS | KAVEF_DXT5, "ODD.TGA"});
    inputs.push_back({KAVEF_COMPRESSED, "NOTES.TXT"});
    inputs.push_back({0, "KEEP.PNG"});
    textures.push_back("ODD.DDS");

    std::string reference;
    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        SetArchiveWriterThreads(threads);
        const int result = Write(inputs, KAVW_DXT | KAVW_MIPCHAIN);
        SetArchiveWriterThreads(0);
        ASSERT_EQ(result, 0) << ErrorReporter::LastErrorText();
        const std::string bytes = dir.ReadFile("OUT.KAV");
        if (reference.empty()) reference = bytes;
        EXPECT_TRUE(bytes == reference);
    }
    for (const std::string& name : textures) {
        SCOPED_TRACE(name);
        const std::string dds = Member(name.c_str());
        ASSERT_GT(dds.size(), 128u);
        EXPECT_GT(Decode(dds).width, 0u);
    }
    EXPECT_EQ(Member("NOTES.TXT"), std::string(5000, 'n'));
    EXPECT_EQ(Member("KEEP.PNG"), dir.ReadFile("KEEP.PNG"));
}

// The format rule on its own, for sources no image file of ours produces.
TEST(ConvertedFormatTest, Table) {
    const struct {
        D3DFORMAT source;
        uint32_t entry;
        uint32_t flags;
        bool pow2;
        D3DFORMAT want;
    } cases[] = {
        {D3DFMT_DXT1, 0, 0, true, D3DFMT_R8G8B8},
        {D3DFMT_DXT2, 0, 0, true, D3DFMT_DXT2},
        {D3DFMT_DXT3, 0, 0, true, D3DFMT_A8R8G8B8},
        {D3DFMT_DXT4, 0, 0, true, D3DFMT_A8R8G8B8},
        {D3DFMT_DXT5, 0, KAVW_MIPCHAIN, true, D3DFMT_A8R8G8B8},
        {D3DFMT_DXT5, 0, KAVW_DXT, true, D3DFMT_DXT5},
        {D3DFMT_R8G8B8, KAVEF_DXT2, KAVW_DXT, true, D3DFMT_DXT2},
        {D3DFMT_R8G8B8, KAVEF_DXT4, KAVW_DXT, true, D3DFMT_DXT4},
        {D3DFMT_R8G8B8, KAVEF_DXT3 | KAVEF_DXT5, KAVW_DXT, true, D3DFMT_DXT3},  // lowest bit
        {D3DFMT_R8G8B8, KAVEF_DXT5, KAVW_DXT, false, D3DFMT_R8G8B8},
        {D3DFMT_A8R8G8B8, 0, KAVW_DXT, false, D3DFMT_A8R8G8B8},
        {D3DFMT_R5G6B5, 0, KAVW_DXT, true, D3DFMT_R5G6B5},
        {D3DFMT_A4R4G4B4, 0, 0, true, D3DFMT_A4R4G4B4},
        {D3DFMT_L8, 0, KAVW_DXT, true, D3DFMT_X8R8G8B8},
        {D3DFMT_A8L8, 0, 0, true, D3DFMT_A8R8G8B8},
        {D3DFMT_P8, 0, 0, false, D3DFMT_X8R8G8B8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertedFormat(c.source, c.entry, c.flags, c.pow2), c.want)
            << std::hex << c.source << " " << c.entry << " " << c.flags << " " << c.pow2;

    for (uint32_t side : {1u, 2u, 64u, 4096u}) EXPECT_TRUE(IsConvertibleSide(side)) << side;
    for (uint32_t side : {0u, 3u, 100u, 8192u}) EXPECT_FALSE(IsConvertibleSide(side)) << side;
}

}  // namespace
