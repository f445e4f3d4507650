// The D3DX surface functions on memory surfaces: loads with conversion,
// keying, filtering and rectangles; saves and loads of every format through
// every file kind.
#include "D3DXImage.h"
#include "DdsFile.h"
#include "ImageResample.h"
#include "MemoryResources.h"
#include "PixelConversion.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vxd3dx;
using namespace testimg;

namespace {

std::vector<PALETTEENTRY> Palette() {
    std::vector<PALETTEENTRY> pal(256);
    for (uint32_t i = 0; i < 256; ++i) pal[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 255};
    return pal;
}

// Puts an A8R8G8B8 image into a surface through D3DXLoadSurfaceFromMemory.
HRESULT Put(IDirect3DSurface9* s, const ArgbImage& img, const PALETTEENTRY* pal = nullptr, const RECT* dest = nullptr,
            DWORD filter = D3DX_FILTER_NONE, D3DCOLOR key = 0) {
    const RECT src = {0, 0, LONG(img.width), LONG(img.height)};
    return D3DXLoadSurfaceFromMemory(s, pal, dest, img.pixels.data(), D3DFMT_A8R8G8B8, img.width * 4, nullptr, &src,
                                     filter, key);
}

ArgbImage Get(MemSurface& s, const PALETTEENTRY* pal = nullptr) {
    return ReadBack(&s, pal);
}

// Colour ramps with alpha that every format can hold as it is after a first
// conversion.
ArgbImage Pattern(uint32_t w, uint32_t h) {
    return Gradient(w, h, true);
}

}  // namespace

// Every format through every file kind: save, load into a surface of the same
// format, compare. Lossless kinds give the same stored bytes; DXT through BMP
// and PNG is compressed a second time; JPG has its own error and no alpha.
TEST(D3DXSurface, SaveThenLoadEveryFormatThroughEveryFileKind) {
    TempFolder tmp;
    const auto pal = Palette();
    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8,   D3DFMT_R5G6B5,
                                 D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8,
                                 D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_P8,       D3DFMT_DXT1,
                                 D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5};
    struct Kind {
        D3DXIMAGE_FILEFORMAT kind;
        const char* ext;
    } kinds[] = {
        {D3DXIFF_DDS, "dds"}, {D3DXIFF_BMP, "bmp"}, {D3DXIFF_TGA, "tga"}, {D3DXIFF_PNG, "png"}, {D3DXIFF_JPG, "jpg"}};
    for (D3DFORMAT f : formats) {
        const bool block = vxd3d9::IsCompressedFormat(f);
        const bool noColour = f == D3DFMT_A8;
        MemSurface original(48, 20, f);
        ASSERT_EQ(Put(&original, Pattern(48, 20), pal.data()), D3D_OK) << vxd3d9::FormatName(f);
        ASSERT_TRUE(original.PaddingUntouched());
        for (const Kind& k : kinds) {
            if (k.kind == D3DXIFF_JPG && noColour) continue;  // JPG holds no alpha, and A8 nothing else
            SCOPED_TRACE(std::string(vxd3d9::FormatName(f)) + " via " + k.ext);
            const std::string file = tmp.At(std::string("image.") + k.ext);
            ASSERT_EQ(D3DXSaveSurfaceToFileA(file.c_str(), k.kind, &original, pal.data(), nullptr), D3D_OK);
            MemSurface back(48, 20, f);
            D3DXIMAGE_INFO info;
            ASSERT_EQ(D3DXLoadSurfaceFromFileA(&back, pal.data(), nullptr, file.c_str(), nullptr, D3DX_FILTER_NONE, 0,
                                               &info),
                      D3D_OK);
            EXPECT_EQ(info.ImageFileFormat, k.kind);
            EXPECT_EQ(info.Width, 48u);
            EXPECT_EQ(info.Height, 20u);
            EXPECT_TRUE(back.PaddingUntouched());
            const ArgbImage a = Get(original, pal.data()), b = Get(back, pal.data());
            if (k.kind == D3DXIFF_JPG) {
                // Stated error: RMSE 8 of 255 on the colour channels (the
                // steps of 4-bit, palette and DXT colour cost JPG the most).
                EXPECT_LT(Rmse(a, b, false), 8.0);
            } else if (block && k.kind != D3DXIFF_DDS) {
                // Stated error: a second compression of decoded DXT moves
                // values by RMSE 2 at most.
                EXPECT_LT(Rmse(a, b, true), 2.0);
            } else {
                EXPECT_EQ(back.Packed(), original.Packed());
            }
        }
    }
}

TEST(D3DXSurface, FileInfoOfSavedSurfaces) {
    TempFolder tmp;
    struct Case {
        D3DFORMAT surface;
        D3DXIMAGE_FILEFORMAT kind;
        D3DFORMAT reported;
    } cases[] = {
        {D3DFMT_A8R8G8B8, D3DXIFF_BMP, D3DFMT_A8R8G8B8}, {D3DFMT_X8R8G8B8, D3DXIFF_BMP, D3DFMT_R8G8B8},
        {D3DFMT_R5G6B5, D3DXIFF_PNG, D3DFMT_R8G8B8},     {D3DFMT_A4R4G4B4, D3DXIFF_PNG, D3DFMT_A8R8G8B8},
        {D3DFMT_A8R8G8B8, D3DXIFF_JPG, D3DFMT_R8G8B8},   {D3DFMT_R5G6B5, D3DXIFF_DDS, D3DFMT_R5G6B5},
        {D3DFMT_DXT3, D3DXIFF_DDS, D3DFMT_DXT3},         {D3DFMT_P8, D3DXIFF_DDS, D3DFMT_A8R8G8B8},
        {D3DFMT_A8R8G8B8, D3DXIFF_TGA, D3DFMT_A8R8G8B8}, {D3DFMT_R5G6B5, D3DXIFF_TGA, D3DFMT_R8G8B8},
    };
    const auto pal = Palette();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(vxd3d9::FormatName(c.surface)) + " " + std::to_string(c.kind));
        MemSurface s(16, 8, c.surface);
        ASSERT_EQ(Put(&s, Pattern(16, 8), pal.data()), D3D_OK);
        const std::string file = tmp.At("saved");
        ASSERT_EQ(D3DXSaveSurfaceToFileA(file.c_str(), c.kind, &s, pal.data(), nullptr), D3D_OK);
        D3DXIMAGE_INFO info = {};
        ASSERT_EQ(D3DXGetImageInfoFromFileA(file.c_str(), &info), D3D_OK);
        EXPECT_EQ(info.Format, c.reported);
        EXPECT_EQ(info.ImageFileFormat, c.kind);
        EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
        EXPECT_EQ(info.MipLevels, 1u);
        EXPECT_EQ(info.Depth, 1u);
    }
}

// Part of a surface saved: the rectangle's pixels only.
TEST(D3DXSurface, SaveRectangle) {
    TempFolder tmp;
    MemSurface s(16, 16, D3DFMT_A8R8G8B8);
    const ArgbImage src = Scrambled(16, 16);
    ASSERT_EQ(Put(&s, src), D3D_OK);
    const RECT r = {3, 5, 10, 9};
    const std::string file = tmp.At("part.png");
    ASSERT_EQ(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_PNG, &s, nullptr, &r), D3D_OK);
    MemSurface back(7, 4, D3DFMT_A8R8G8B8);
    ASSERT_EQ(D3DXLoadSurfaceFromFileA(&back, nullptr, nullptr, file.c_str(), nullptr, D3DX_FILTER_NONE, 0, nullptr),
              D3D_OK);
    const ArgbImage got = Get(back);
    EXPECT_EQ(got.At(0, 0), src.At(3, 5));
    EXPECT_EQ(got.At(6, 3), src.At(9, 8));
    // A DDS of a DXT surface takes whole blocks only.
    MemSurface dxt(16, 16, D3DFMT_DXT1);
    ASSERT_EQ(Put(&dxt, src), D3D_OK);
    const RECT aligned = {4, 8, 12, 16}, unaligned = {3, 8, 12, 16};
    EXPECT_EQ(D3DXSaveSurfaceToFileA(tmp.At("a.dds").c_str(), D3DXIFF_DDS, &dxt, nullptr, &aligned), D3D_OK);
    EXPECT_EQ(D3DXSaveSurfaceToFileA(tmp.At("b.dds").c_str(), D3DXIFF_DDS, &dxt, nullptr, &unaligned),
              D3DERR_INVALIDCALL);
    // The same in memory: the file's bytes, or the same refusal.
    std::vector<uint8_t> inMemory;
    ASSERT_EQ(SaveSurfaceAsDds(&dxt, nullptr, &aligned, inMemory), D3D_OK);
    EXPECT_TRUE(inMemory == ReadFileBytes(tmp.At("a.dds")));
    EXPECT_EQ(SaveSurfaceAsDds(&dxt, nullptr, &unaligned, inMemory), D3DERR_INVALIDCALL);
}

TEST(D3DXSurface, SaveRefusals) {
    TempFolder tmp;
    MemSurface s(8, 8, D3DFMT_A8R8G8B8);
    const RECT empty = {2, 2, 2, 6}, outside = {0, 0, 9, 8}, negative = {-1, 0, 4, 4};
    const std::string file = tmp.At("x.bmp");
    EXPECT_EQ(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_BMP, &s, nullptr, &empty), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_BMP, &s, nullptr, &outside), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_BMP, &s, nullptr, &negative), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_PPM, &s, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXSaveSurfaceToFileA(nullptr, D3DXIFF_BMP, &s, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_BMP, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_FALSE(std::filesystem::exists(file));
    // A palette surface needs its palette.
    MemSurface p8(8, 8, D3DFMT_P8);
    EXPECT_EQ(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_BMP, &p8, nullptr, nullptr), D3DERR_INVALIDCALL);
    // A surface that will not lock (and has no device to copy it) fails cleanly.
    s.lockable = false;
    EXPECT_EQ(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_DDS, &s, nullptr, nullptr), D3DERR_INVALIDCALL);
}

TEST(D3DXSurface, ColorKeyTurnsMatchingPixelsTransparentBlack) {
    ArgbImage src(4, 1);
    src.pixels = {0xFFFF00FF, 0xFEFF00FF, 0xFF00FF00, 0xFFFF00FF};
    MemSurface argb(4, 1, D3DFMT_A8R8G8B8);
    ASSERT_EQ(Put(&argb, src, nullptr, nullptr, D3DX_FILTER_NONE, 0xFFFF00FF), D3D_OK);
    EXPECT_EQ(Get(argb).pixels, (std::vector<uint32_t>{0, 0xFEFF00FF, 0xFF00FF00, 0}));
    // A source without alpha is opaque, so an opaque key matches it.
    std::vector<uint8_t> rgb = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};  // B, G, R: magenta, green
    const RECT r = {0, 0, 2, 1};
    MemSurface dst(2, 1, D3DFMT_A8R8G8B8);
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(&dst, nullptr, nullptr, rgb.data(), D3DFMT_R8G8B8, 6, nullptr, &r,
                                        D3DX_FILTER_NONE, 0xFFFF00FF),
              D3D_OK);
    EXPECT_EQ(Get(dst).pixels, (std::vector<uint32_t>{0, 0xFF00FF00}));
    // Keyed pixels become DXT1's transparent texels.
    ArgbImage big(8, 8, 0xFF2080C0);
    big.At(1, 1) = 0xFFFF00FF;
    MemSurface dxt(8, 8, D3DFMT_DXT1);
    ASSERT_EQ(Put(&dxt, big, nullptr, nullptr, D3DX_FILTER_NONE, 0xFFFF00FF), D3D_OK);
    const ArgbImage out = Get(dxt);
    EXPECT_EQ(out.At(1, 1), 0u);
    EXPECT_EQ(Alpha(out.At(2, 1)), 255u);
}

TEST(D3DXSurface, FiltersAndRectangles) {
    const ArgbImage src = Scrambled(8, 8, true);
    // Halving with the triangle filter is the 2x2 mean.
    MemSurface half(4, 4, D3DFMT_A8R8G8B8);
    ASSERT_EQ(Put(&half, src, nullptr, nullptr, D3DX_FILTER_TRIANGLE), D3D_OK);
    uint32_t sum[4] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t p = src.At(i & 1, i >> 1);
        for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
    }
    uint32_t mean = 0;
    for (int c = 0; c < 4; ++c) mean |= ((sum[c] + 2) / 4) << (8 * c);
    EXPECT_EQ(Get(half).At(0, 0), mean);
    // D3DX_DEFAULT is the triangle filter.
    MemSurface half2(4, 4, D3DFMT_A8R8G8B8);
    ASSERT_EQ(Put(&half2, src, nullptr, nullptr, D3DX_DEFAULT), D3D_OK);
    EXPECT_EQ(Get(half2).pixels, Get(half).pixels);
    // No filter: the top-left corner, uncovered pixels transparent black.
    MemSurface wide(10, 4, D3DFMT_A8R8G8B8);
    ASSERT_EQ(Put(&wide, src, nullptr, nullptr, D3DX_FILTER_NONE), D3D_OK);
    EXPECT_EQ(Get(wide).At(7, 3), src.At(7, 3));
    EXPECT_EQ(Get(wide).At(8, 0), 0u);
    // A destination rectangle changes only its pixels.
    MemSurface part(8, 8, D3DFMT_A8R8G8B8);
    ASSERT_EQ(Put(&part, ArgbImage(8, 8, 0x11223344)), D3D_OK);
    const RECT dr = {2, 3, 5, 7};
    ASSERT_EQ(Put(&part, src, nullptr, &dr, D3DX_FILTER_POINT), D3D_OK);
    const ArgbImage got = Get(part);
    EXPECT_EQ(got.At(1, 3), 0x11223344u);
    EXPECT_EQ(got.At(5, 6), 0x11223344u);
    EXPECT_NE(got.At(2, 3), 0x11223344u);
    // Bad filters and rectangles.
    const RECT bad[] = {{0, 0, 9, 8}, {4, 4, 4, 5}, {-1, 0, 2, 2}, {3, 0, 2, 2}};
    for (const RECT& r : bad) EXPECT_EQ(Put(&part, src, nullptr, &r), D3DERR_INVALIDCALL);
    EXPECT_EQ(Put(&part, src, nullptr, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(Put(&part, src, nullptr, nullptr, 7), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXLoadSurfaceFromMemory(&part, nullptr, nullptr, src.pixels.data(), D3DFMT_A8R8G8B8, 32, nullptr,
                                        nullptr, D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
}

// A rectangle ending inside DXT blocks keeps the rest of those blocks.
TEST(D3DXSurface, DxtRectangleKeepsTheRestOfItsBlocks) {
    MemSurface s(8, 8, D3DFMT_DXT5);
    ASSERT_EQ(Put(&s, ArgbImage(8, 8, 0xFF0000FF)), D3D_OK);
    const RECT r = {1, 1, 3, 3};
    ASSERT_EQ(Put(&s, ArgbImage(2, 2, 0xFFFF0000), nullptr, &r), D3D_OK);
    const ArgbImage got = Get(s);
    EXPECT_EQ(got.At(1, 1) & 0xFFF0F0F0, 0xFFF00000u);
    EXPECT_EQ(got.At(0, 0) & 0xFFF0F0F0, 0xFF0000F0u);
    EXPECT_EQ(got.At(3, 3) & 0xFFF0F0F0, 0xFF0000F0u);
    EXPECT_EQ(got.At(5, 5) & 0xFFF0F0F0, 0xFF0000F0u);
}

TEST(D3DXSurface, SurfaceToSurfaceConvertsAndScales) {
    const auto pal = Palette();
    MemSurface a(16, 16, D3DFMT_A8R8G8B8);
    ASSERT_EQ(Put(&a, Pattern(16, 16)), D3D_OK);
    MemSurface b(8, 8, D3DFMT_R5G6B5);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(&b, nullptr, nullptr, &a, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0), D3D_OK);
    MemSurface c(8, 8, D3DFMT_A8R8G8B8);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(&c, nullptr, nullptr, &a, nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0), D3D_OK);
    EXPECT_LT(Rmse(Get(b), Get(c), false), 3.0);
    // Source rectangle to destination rectangle, same size: a plain copy.
    const RECT sr = {4, 4, 8, 8}, dr = {0, 0, 4, 4};
    MemSurface d(4, 4, D3DFMT_A8R8G8B8);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(&d, nullptr, &dr, &a, nullptr, &sr, D3DX_FILTER_NONE, 0), D3D_OK);
    EXPECT_EQ(Get(d).At(0, 0), Get(a).At(4, 4));
    // A surface onto itself.
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(&a, nullptr, &dr, &a, nullptr, &sr, D3DX_FILTER_NONE, 0), D3D_OK);
    EXPECT_EQ(Get(a).At(0, 0), Get(a).At(4, 4));
    // Palettes are needed on the side that has one.
    MemSurface p(8, 8, D3DFMT_P8);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(&p, nullptr, nullptr, &c, nullptr, nullptr, D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(&p, pal.data(), nullptr, &c, nullptr, nullptr, D3DX_FILTER_NONE, 0), D3D_OK);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(&c, nullptr, nullptr, &p, nullptr, nullptr, D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
    // Nothing is left locked after a failure, and a locked surface is refused.
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(&c, nullptr, nullptr, &p, pal.data(), nullptr, D3DX_FILTER_NONE, 0), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(c.LockRect(&lr, nullptr, 0), D3D_OK);
    EXPECT_NE(D3DXLoadSurfaceFromSurface(&c, nullptr, nullptr, &a, nullptr, nullptr, D3DX_FILTER_NONE, 0), D3D_OK);
    c.UnlockRect();
}

TEST(D3DXSurface, LoadFromMemoryReadsOnlyTheSourceRectangle) {
    // A DXT1 source of 8x8: the rectangle starts on a block.
    ArgbImage src = Gradient(8, 8, false);
    std::vector<uint8_t> blocks(32);
    ASSERT_EQ(WritePixels(src, PixelRect{blocks.data(), 16, 8, 8, D3DFMT_DXT1, nullptr}), Status::Ok);
    MemSurface dst(4, 4, D3DFMT_A8R8G8B8);
    const RECT r = {4, 4, 8, 8}, odd = {2, 4, 6, 8};
    // The memory ends with the last block: a read past it would be caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[blocks.size()]);
    std::copy(blocks.begin(), blocks.end(), exact.get());
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(&dst, nullptr, nullptr, exact.get(), D3DFMT_DXT1, 16, nullptr, &r,
                                        D3DX_FILTER_NONE, 0),
              D3D_OK);
    ArgbImage decoded;
    ASSERT_EQ(ReadPixels(ConstPixelRect{blocks.data(), 16, 8, 8, D3DFMT_DXT1, nullptr}, decoded), Status::Ok);
    EXPECT_EQ(Get(dst).pixels, Crop(decoded, 4, 4, 4, 4).pixels);
    EXPECT_EQ(D3DXLoadSurfaceFromMemory(&dst, nullptr, nullptr, exact.get(), D3DFMT_DXT1, 16, nullptr, &odd,
                                        D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXLoadSurfaceFromMemory(&dst, nullptr, nullptr, exact.get(), D3DFMT_D24S8, 16, nullptr, &r,
                                        D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
}

TEST(D3DXSurface, FileErrors) {
    TempFolder tmp;
    MemSurface s(8, 8, D3DFMT_A8R8G8B8);
    D3DXIMAGE_INFO info;
    EXPECT_EQ(D3DXGetImageInfoFromFileA(tmp.At("missing.bmp").c_str(), &info), D3DERR_NOTFOUND);
    EXPECT_EQ(D3DXLoadSurfaceFromFileA(&s, nullptr, nullptr, tmp.At("missing.bmp").c_str(), nullptr, D3DX_FILTER_NONE,
                                       0, nullptr),
              D3DERR_NOTFOUND);
    const std::string junk = tmp.At("junk.bmp");
    ASSERT_EQ(D3DXSaveSurfaceToFileA(junk.c_str(), D3DXIFF_BMP, &s, nullptr, nullptr), D3D_OK);
    std::filesystem::resize_file(junk, 30);
    EXPECT_EQ(D3DXGetImageInfoFromFileA(junk.c_str(), &info), D3DXERR_INVALIDDATA);
    EXPECT_EQ(D3DXLoadSurfaceFromFileA(&s, nullptr, nullptr, junk.c_str(), nullptr, D3DX_FILTER_NONE, 0, nullptr),
              D3DXERR_INVALIDDATA);
    std::filesystem::resize_file(junk, 0);
    EXPECT_EQ(D3DXGetImageInfoFromFileA(junk.c_str(), &info), D3DXERR_INVALIDDATA);
    // A source rectangle outside the image.
    const std::string good = tmp.At("good.png");
    ASSERT_EQ(D3DXSaveSurfaceToFileA(good.c_str(), D3DXIFF_PNG, &s, nullptr, nullptr), D3D_OK);
    const RECT outside = {0, 0, 9, 8};
    EXPECT_EQ(D3DXLoadSurfaceFromFileA(&s, nullptr, nullptr, good.c_str(), &outside, D3DX_FILTER_NONE, 0, nullptr),
              D3DERR_INVALIDCALL);
    // Windows-style names reach the file.
    EXPECT_EQ(D3DXGetImageInfoFromFileA(tmp.At("GOOD.PNG").c_str(), &info), D3D_OK);
}

// Malformed files through the D3DX entry points: every one is refused with
// D3DXERR_INVALIDDATA and leaves the destination as it was.
TEST(D3DXSurface, MalformedFilesAreRefused) {
    std::vector<uint8_t> dds;
    {
        std::vector<uint8_t> px(16 * 16 * 4, 0x40);
        std::vector<ConstPixelRect> lv = {{px.data(), 64, 16, 16, D3DFMT_A8R8G8B8, nullptr}};
        ASSERT_EQ(WriteDds(D3DFMT_A8R8G8B8, 16, 16, 1, 1, lv, dds), Status::Ok);
    }
    const auto with = With32;
    const auto cut = Cut;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"DDS truncated", cut(dds, dds.size() - 1)},
        {"DDS header only", cut(dds, 128)},
        {"DDS width 0", with(dds, 16, 0)},
        {"DDS 100000 levels", with(dds, 28, 100000)},
        {"DDS unknown FourCC", with(with(dds, 80, 4), 84, 0x12345678)},
        {"DDS huge", with(with(dds, 12, 16384), 16, 16384)},
        {"not an image", std::vector<uint8_t>(300, 0x11)},
        {"PNG signature alone", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.file.size()]);
        std::copy(c.file.begin(), c.file.end(), exact.get());
        D3DXIMAGE_INFO info;
        EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(exact.get(), UINT(c.file.size()), &info), D3DXERR_INVALIDDATA);
        MemSurface s(16, 16, D3DFMT_A8R8G8B8);
        const std::vector<uint8_t> before = s.Memory();
        EXPECT_EQ(D3DXLoadSurfaceFromFileInMemory(&s, nullptr, nullptr, exact.get(), UINT(c.file.size()), nullptr,
                                                  D3DX_FILTER_NONE, 0, nullptr),
                  D3DXERR_INVALIDDATA);
        EXPECT_EQ(s.Memory(), before);
    }
    D3DXIMAGE_INFO info;
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(nullptr, 10, &info), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXGetImageInfoFromFileInMemory(dds.data(), 0, &info), D3DERR_INVALIDCALL);
}
