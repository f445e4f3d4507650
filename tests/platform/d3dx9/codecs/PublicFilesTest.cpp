// Every file of the public image suites (BMP Suite, a TGA set made with
// GIMP): good files decode to their reference PNGs, questionable files decode
// or are refused cleanly, bad files are refused. For every file the header
// read and the decode agree, and two decodes give the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ImageCodecs.h"

namespace vxd3dx {
namespace {

namespace fs = std::filesystem;

fs::path Images() {
    return fs::path(VX_SHARED_TESTDATA) / "images";
}

std::vector<uint8_t> Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> FilesIn(const fs::path& dir, const char* ext) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ext) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

#define SKIP_WITHOUT_TESTDATA()      \
    if (!fs::is_directory(Images())) \
    GTEST_SKIP() << "public test images not found at " << Images() << " (shared/ beside the source tree)"

struct Outcome {
    bool ok = false;
    ImageHeader header;
    ArgbImage image;
};

// Header read, two decodes; checks that they agree and returns the decode.
Outcome ReadTwiceAndCompare(const std::vector<uint8_t>& bytes) {
    Outcome first, second;
    ImageHeader info;
    const bool infoOk = ReadPictureHeader(bytes.data(), bytes.size(), info) == Status::Ok;
    first.ok = DecodePicture(bytes.data(), bytes.size(), first.header, first.image) == Status::Ok;
    second.ok = DecodePicture(bytes.data(), bytes.size(), second.header, second.image) == Status::Ok;
    EXPECT_EQ(infoOk, first.ok) << "header read and decode disagree";
    EXPECT_EQ(first.ok, second.ok);
    if (infoOk && first.ok) {
        EXPECT_EQ(info.width, first.header.width);
        EXPECT_EQ(info.height, first.header.height);
        EXPECT_EQ(info.format, first.header.format);
        EXPECT_EQ(first.image.pixels.size(), size_t(info.width) * info.height);
        EXPECT_TRUE(first.image.pixels == second.image.pixels) << "two decodes differ";
    }
    return first;
}

// Largest difference of any channel of any pixel (images of one size).
int LargestDifference(const ArgbImage& a, const ArgbImage& b) {
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift : {0, 8, 16, 24})
            worst = std::max(worst, std::abs(int((a.pixels[i] >> shift) & 0xFF) - int((b.pixels[i] >> shift) & 0xFF)));
    return worst;
}

void ExpectMatchesReference(const Outcome& got, const fs::path& reference, int tolerance) {
    ASSERT_TRUE(fs::exists(reference)) << reference;
    const auto bytes = Slurp(reference);
    ImageHeader h;
    ArgbImage ref;
    ASSERT_EQ(ReadPng(bytes.data(), bytes.size(), h, &ref), Status::Ok) << reference;
    ASSERT_EQ(got.image.width, ref.width);
    ASSERT_EQ(got.image.height, ref.height);
    EXPECT_LE(LargestDifference(got.image, ref), tolerance) << "against " << reference.filename();
}

// The good BMP files: the format each reports, and the reference its pixels
// match (several files store one picture in different ways).
struct GoodBmp {
    const char* file;
    D3DFORMAT format;
    const char* reference;  // in html/, or null
};
constexpr GoodBmp kGoodBmps[] = {
    {"pal1.bmp", D3DFMT_P8, "pal1.png"},
    {"pal1bg.bmp", D3DFMT_P8, "pal1bg.png"},
    {"pal1wb.bmp", D3DFMT_P8, "pal1.png"},
    {"pal4.bmp", D3DFMT_P8, "pal4.png"},
    {"pal4rle.bmp", D3DFMT_P8, "pal4.png"},
    {"pal8-0.bmp", D3DFMT_P8, "pal8.png"},
    {"pal8.bmp", D3DFMT_P8, "pal8.png"},
    {"pal8nonsquare.bmp", D3DFMT_P8, "pal8nonsquare-e.png"},
    {"pal8os2.bmp", D3DFMT_P8, "pal8.png"},
    {"pal8rle.bmp", D3DFMT_P8, "pal8.png"},
    {"pal8topdown.bmp", D3DFMT_P8, "pal8.png"},
    {"pal8v4.bmp", D3DFMT_P8, "pal8.png"},
    {"pal8v5.bmp", D3DFMT_P8, "pal8.png"},
    {"pal8w124.bmp", D3DFMT_P8, "pal8w124.png"},
    {"pal8w125.bmp", D3DFMT_P8, "pal8w125.png"},
    {"pal8w126.bmp", D3DFMT_P8, "pal8w126.png"},
    {"rgb16-565.bmp", D3DFMT_R5G6B5, "rgb16-565.png"},
    {"rgb16-565pal.bmp", D3DFMT_R5G6B5, "rgb16-565.png"},
    {"rgb16.bmp", D3DFMT_X1R5G5B5, "rgb16.png"},
    {"rgb24.bmp", D3DFMT_R8G8B8, "rgb24.png"},
    {"rgb24pal.bmp", D3DFMT_R8G8B8, "rgb24.png"},
    {"rgb32.bmp", D3DFMT_X8R8G8B8, "rgb24.png"},
    {"rgb32bf.bmp", D3DFMT_X8R8G8B8, "rgb24.png"},
};

TEST(PublicFiles, GoodBmpsMatchTheirReferences) {
    SKIP_WITHOUT_TESTDATA();
    const fs::path dir = Images() / "bmpsuite" / "g";
    std::map<std::string, const GoodBmp*> table;
    for (const auto& g : kGoodBmps) table[g.file] = &g;
    for (const auto& file : FilesIn(dir, ".bmp")) {
        SCOPED_TRACE(file.filename().string());
        const auto it = table.find(file.filename().string());
        ASSERT_NE(it, table.end()) << "a good file the table does not know";
        const Outcome got = ReadTwiceAndCompare(Slurp(file));
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.header.format, it->second->format);
        EXPECT_EQ(got.header.fileFormat, D3DXIFF_BMP);
        // The suite's references can be one level off from the palettes.
        if (it->second->reference)
            ExpectMatchesReference(got, Images() / "bmpsuite" / "html" / it->second->reference, 1);
    }
}

// Questionable files: decoding or refusing are both fine, but the ones this
// reader promises to read must decode, with the format they report.
TEST(PublicFiles, QuestionableBmpsDecodeOrAreRefusedCleanly) {
    SKIP_WITHOUT_TESTDATA();
    const std::map<std::string, D3DFORMAT> promised = {
        {"pal1p1.bmp", D3DFMT_P8},
        {"pal2.bmp", D3DFMT_P8},
        {"pal4rletrns.bmp", D3DFMT_P8},
        {"pal8offs.bmp", D3DFMT_P8},
        {"pal8os2sp.bmp", D3DFMT_P8},
        {"pal8os2v2-16.bmp", D3DFMT_P8},
        {"pal8os2v2.bmp", D3DFMT_P8},
        {"pal8oversizepal.bmp", D3DFMT_P8},
        {"pal8rletrns.bmp", D3DFMT_P8},
        {"rgb16-231.bmp", D3DFMT_X1R5G5B5},
        {"rgb24largepal.bmp", D3DFMT_R8G8B8},
        {"rgb24lprof.bmp", D3DFMT_R8G8B8},
        {"rgb24prof.bmp", D3DFMT_R8G8B8},
        {"rgb32-111110.bmp", D3DFMT_X8R8G8B8},
        {"rgb32bf-xbgr.bmp", D3DFMT_X8R8G8B8},
        {"rgb32fakealpha.bmp", D3DFMT_X8R8G8B8},
        {"rgb32h52.bmp", D3DFMT_X8R8G8B8},
        {"rgba16-4444.bmp", D3DFMT_A4R4G4B4},
        {"rgba32.bmp", D3DFMT_A8R8G8B8},
        {"rgba32abf.bmp", D3DFMT_A8R8G8B8},
        {"rgba32h56.bmp", D3DFMT_A8R8G8B8},
    };
    for (const auto& file : FilesIn(Images() / "bmpsuite" / "q", ".bmp")) {
        SCOPED_TRACE(file.filename().string());
        const Outcome got = ReadTwiceAndCompare(Slurp(file));
        const auto it = promised.find(file.filename().string());
        if (it == promised.end()) continue;
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.header.format, it->second);
    }
}

TEST(PublicFiles, BadBmpsAreRefused) {
    SKIP_WITHOUT_TESTDATA();
    for (const auto& file : FilesIn(Images() / "bmpsuite" / "b", ".bmp")) {
        SCOPED_TRACE(file.filename().string());
        const Outcome got = ReadTwiceAndCompare(Slurp(file));
        // Palette indices past the palette are a fault of the file, but one
        // this reader survives by design: they read as opaque black.
        if (file.filename() == "pal8badindex.bmp") continue;
        EXPECT_FALSE(got.ok);
    }
}

TEST(PublicFiles, IndicesPastThePaletteReadAsBlack) {
    SKIP_WITHOUT_TESTDATA();
    const auto bytes = Slurp(Images() / "bmpsuite" / "b" / "pal8badindex.bmp");
    ASSERT_GT(bytes.size(), 54u);
    const Outcome got = ReadTwiceAndCompare(bytes);
    ASSERT_TRUE(got.ok);
    // 8-bit, bottom-up, rows padded to four bytes; the header says how many
    // palette entries there are.
    const uint32_t offset = bytes[10] | bytes[11] << 8 | bytes[12] << 16 | uint32_t(bytes[13]) << 24;
    const uint32_t entries = bytes[46] | bytes[47] << 8;
    const uint32_t w = got.image.width, h = got.image.height, stride = (w + 3) / 4 * 4;
    int pastPalette = 0;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t index = bytes[offset + (h - 1 - y) * stride + x];
            if (index < entries) continue;
            ++pastPalette;
            ASSERT_EQ(got.image.At(x, y), 0xFF000000u) << x << "," << y;
        }
    }
    EXPECT_GT(pastPalette, 0);
}

// The TGA set: {w}x{h}_{mode}_{origin}_{compression}.tga beside {w}x{h}_{mode}.png.
TEST(PublicFiles, TgaFilesMatchTheirReferences) {
    SKIP_WITHOUT_TESTDATA();
    const std::map<std::string, D3DFORMAT> formatOfMode = {
        {"l", D3DFMT_L8}, {"la", D3DFMT_A8L8}, {"p", D3DFMT_P8}, {"rgb", D3DFMT_R8G8B8}, {"rgba", D3DFMT_A8R8G8B8}};
    const fs::path dir = Images() / "tga-common";
    const auto files = FilesIn(dir, ".tga");
    EXPECT_FALSE(files.empty());
    for (const auto& file : files) {
        const std::string name = file.stem().string();
        SCOPED_TRACE(name);
        const size_t a = name.find('_'), b = name.find('_', a + 1);
        ASSERT_NE(b, std::string::npos);
        const std::string mode = name.substr(a + 1, b - a - 1);
        const Outcome got = ReadTwiceAndCompare(Slurp(file));
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.header.fileFormat, D3DXIFF_TGA);
        EXPECT_EQ(got.header.format, formatOfMode.at(mode));
        ExpectMatchesReference(got, dir / (name.substr(0, b) + ".png"), 0);
    }
}

}  // namespace
}  // namespace vxd3dx
