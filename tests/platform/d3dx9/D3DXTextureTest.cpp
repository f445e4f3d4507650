// The D3DX texture functions that work on existing textures: DDS saving of
// every level and face, fills, MIP filtering.
#include "D3D9Formats.h"
#include "D3DXImage.h"
#include "DdsFile.h"
#include "ImageResample.h"
#include "MemoryResources.h"
#include "PixelConversion.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

using namespace vxd3dx;
using namespace testimg;

namespace {

// Fills each level of each face with its own pattern, through the lock.
template <class Tex>
void FillLevels(Tex& tex, UINT faces) {
    // The ASSERT macros return from this helper only, not from the test that calls it, which is
    // also why it must return void.
    for (UINT f = 0; f < faces; ++f) {
        for (UINT i = 0; i < tex.GetLevelCount(); ++i) {
            MemSurface& s = tex.Level(i, f);
            D3DSURFACE_DESC d;
            s.GetDesc(&d);
            ArgbImage img = Scrambled(d.Width, d.Height);
            // The XOR value differs for every face and level, so swapped images show up. Face 2,
            // level 1 gives 0x02020203: the face number reaches all four channels and the level
            // only the lowest.
            for (uint32_t& p : img.pixels) p ^= f * 0x01010101u + i;
            D3DLOCKED_RECT lr{};
            ASSERT_EQ(s.LockRect(&lr, nullptr, 0), D3D_OK);
            // Rows are written at the locked pitch, which may be wider than the pixels. The null
            // palette is enough because no caller uses a palette format.
            ASSERT_EQ(WritePixels(img, PixelRect{static_cast<uint8_t*>(lr.pBits), size_t(lr.Pitch), d.Width, d.Height,
                                                 d.Format, nullptr}),
                      Status::Ok);
            s.UnlockRect();
        }
    }
}

template <class Tex>
void ExpectFileHoldsLevels(const std::string& file, Tex& tex, UINT faces) {
    const std::vector<uint8_t> bytes = ReadFileBytes(file);
    DdsLayout l;
    ASSERT_EQ(ParseDds(bytes.data(), bytes.size(), l), Status::Ok);
    // Both counts must match before the loops, since they index the file and the texture with the
    // same face and level numbers.
    ASSERT_EQ(l.levels, tex.GetLevelCount());
    ASSERT_EQ(l.faces, faces);
    for (UINT f = 0; f < faces; ++f) {
        for (UINT i = 0; i < l.levels; ++i) {
            const ConstPixelRect r = DdsLevel(bytes.data(), l, f, i);
            // The level's size depends on the level alone, as all faces share the same dimensions.
            // Both sides of the comparison are tightly packed, so surface padding plays no part.
            const std::vector<uint8_t> stored(r.bits, r.bits + l.LevelBytes(i));
            EXPECT_EQ(stored, tex.Level(i, f).Packed()) << "face " << f << " level " << i;
        }
    }
}

}  // namespace

// DDS files of whole and partial chains and of cube maps: each level as the
// texture holds it, and the size the engine's formula gives. The bytes made
// in memory are the file's.
TEST(D3DXTexture, SaveTextureAsDdsKeepsEveryLevelAndFace) {
    TempFolder tmp;
    const std::string file = tmp.At("tex.dds");
    // Four cases hold a full chain, such as 64x32 with 7 levels down to 1x1. The 64x64 and 16x16
    // cases stop early, so the level count must come from the texture and not from its size.
    struct Case {
        D3DFORMAT f;
        UINT w, h, levels;
    } cases[] = {
        {D3DFMT_DXT1, 256, 256, 9},  {D3DFMT_DXT5, 64, 32, 7},   {D3DFMT_DXT3, 64, 64, 3},
        {D3DFMT_A8R8G8B8, 32, 8, 6}, {D3DFMT_R5G6B5, 16, 16, 2}, {D3DFMT_L8, 8, 8, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(vxd3d9::FormatName(c.f));
        MemTexture tex(c.w, c.h, c.levels, c.f);
        FillLevels(tex, 1);
        ASSERT_EQ(D3DXSaveTextureToFileA(file.c_str(), D3DXIFF_DDS, &tex, nullptr), D3D_OK);
        // Every case reuses one file name, so the exact size also shows that nothing remains of a
        // longer file saved before.
        EXPECT_EQ(ReadFileBytes(file).size(), EngineDdsSize(c.f, c.w, c.h, c.levels, 1));
        ExpectFileHoldsLevels(file, tex, 1);
        // The vector starts with three bytes so that appending to it, instead of replacing its
        // contents, would fail the comparison.
        std::vector<uint8_t> inMemory = {1, 2, 3};
        ASSERT_EQ(SaveTextureAsDds(&tex, nullptr, inMemory), D3D_OK);
        EXPECT_TRUE(inMemory == ReadFileBytes(file));
        // Saving has to give back every reference it takes on the texture's surfaces.
        EXPECT_EQ(tex.OutstandingRefs(), 0);
        D3DXIMAGE_INFO info;
        ASSERT_EQ(D3DXGetImageInfoFromFileA(file.c_str(), &info), D3D_OK);
        EXPECT_EQ(info.MipLevels, c.levels);
        EXPECT_EQ(info.Format, c.f);
        EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
    }
    // A 16x16 face has 5 levels in full, so this covers a single level, a partial chain and a
    // whole one.
    for (UINT levels : {1u, 3u, 5u}) {
        MemCubeTexture cube(16, levels, D3DFMT_DXT1);
        FillLevels(cube, 6);
        ASSERT_EQ(D3DXSaveTextureToFileA(file.c_str(), D3DXIFF_DDS, &cube, nullptr), D3D_OK);
        EXPECT_EQ(ReadFileBytes(file).size(), EngineDdsSize(D3DFMT_DXT1, 16, 16, levels, 6));
        ExpectFileHoldsLevels(file, cube, 6);
        std::vector<uint8_t> inMemory;
        ASSERT_EQ(SaveTextureAsDds(&cube, nullptr, inMemory), D3D_OK);
        EXPECT_TRUE(inMemory == ReadFileBytes(file));
        EXPECT_EQ(cube.OutstandingRefs(), 0);
        D3DXIMAGE_INFO info;
        ASSERT_EQ(D3DXGetImageInfoFromFileA(file.c_str(), &info), D3D_OK);
        EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
        EXPECT_EQ(info.MipLevels, levels);
    }
}

TEST(D3DXTexture, SaveTextureAsImageTakesTheTopLevel) {
    TempFolder tmp;
    const std::string file = tmp.At("tex.png");
    MemTexture tex(8, 4, 2, D3DFMT_A8R8G8B8);
    FillLevels(tex, 1);
    ASSERT_EQ(D3DXSaveTextureToFileA(file.c_str(), D3DXIFF_PNG, &tex, nullptr), D3D_OK);
    MemSurface back(8, 4, D3DFMT_A8R8G8B8);
    ASSERT_EQ(D3DXLoadSurfaceFromFileA(&back, nullptr, nullptr, file.c_str(), nullptr, D3DX_FILTER_NONE, 0, nullptr),
              D3D_OK);
    // The levels hold different patterns, so equal bytes show that the image came from level 0.
    EXPECT_EQ(back.Packed(), tex.Level(0).Packed());
    EXPECT_EQ(D3DXSaveTextureToFileA(file.c_str(), D3DXIFF_DDS, nullptr, nullptr), D3DERR_INVALIDCALL);
}

namespace {

// Puts the texel centre into red and green and the texel width into blue, so a read-back texel
// shows what the callback was given. `data` must point to an int, which counts the calls.
void FillUv(D3DXVECTOR4* out, const D3DXVECTOR2* at, const D3DXVECTOR2* size, void* data) {
    ++*static_cast<int*>(data);
    *out = D3DXVECTOR4(at->x, at->y, size->x, 2.0f);  // alpha clamps to 1
}

// Scales the direction to unit length, then maps each component from -1..1 to 0..1. A direction
// along +X becomes (1, 0.5, 0.5), stored as 255, 128, 128. The alpha of -1 has to clamp to 0.
void FillDirection(D3DXVECTOR4* out, const D3DXVECTOR3* dir, const D3DXVECTOR3*, void*) {
    const float n = std::sqrt(dir->x * dir->x + dir->y * dir->y + dir->z * dir->z);
    *out = D3DXVECTOR4(dir->x / n * 0.5f + 0.5f, dir->y / n * 0.5f + 0.5f, dir->z / n * 0.5f + 0.5f, -1.0f);
}

// Decodes the whole surface for one texel, which lets it read DXT surfaces too and costs little at
// these sizes.
uint32_t TexelAt(MemSurface& s, UINT x, UINT y) {
    return ReadBack(&s).At(x, y);
}

}  // namespace

TEST(D3DXTexture, FillTextureCallsBackAtTexelCentres) {
    MemTexture tex(8, 4, 2, D3DFMT_A8R8G8B8);
    int calls = 0;
    ASSERT_EQ(D3DXFillTexture(&tex, FillUv, &calls), D3D_OK);
    // One call per texel of each level, 32 + 8 = 40. The colours below are the arguments times
    // 255, rounded: 3.5 / 8 gives 112, 1.5 / 4 gives 96 and 1 / 8 gives 32.
    EXPECT_EQ(calls, 8 * 4 + 4 * 2);
    // Level 0 texel (3, 1): centre (3.5 / 8, 1.5 / 4), size 1 / 8.
    EXPECT_EQ(TexelAt(tex.Level(0), 3, 1), MakeArgb(255, 112, 96, 32));
    // Level 1 texel (0, 0): centre (0.125, 0.25), size 1 / 4.
    EXPECT_EQ(TexelAt(tex.Level(1), 0, 0), MakeArgb(255, 32, 64, 64));
    EXPECT_EQ(D3DXFillTexture(&tex, nullptr, nullptr), D3DERR_INVALIDCALL);
    // A DXT texture is filled by compressing the callback's values.
    MemTexture dxt(8, 8, 1, D3DFMT_DXT5);
    ASSERT_EQ(D3DXFillTexture(&dxt, FillUv, &calls), D3D_OK);
    // The centre 4.5 / 8 is about 143 in red. The margin of 8 allows for the loss in DXT
    // compression.
    EXPECT_NEAR(int(Red(TexelAt(dxt.Level(0), 4, 4))), 144, 8);
}

TEST(D3DXTexture, FillCubeTextureFollowsDirect3DFaceLayout) {
    MemCubeTexture cube(4, 1, D3DFMT_A8R8G8B8);
    ASSERT_EQ(D3DXFillCubeTexture(&cube, FillDirection, nullptr), D3D_OK);
    // The texel nearest each face's centre points along the face's axis.
    const uint32_t axis[6] = {MakeArgb(0, 255, 128, 128), MakeArgb(0, 0, 128, 128),   MakeArgb(0, 128, 255, 128),
                              MakeArgb(0, 128, 0, 128),   MakeArgb(0, 128, 128, 255), MakeArgb(0, 128, 128, 0)};
    for (UINT f = 0; f < 6; ++f) {
        // A 4x4 face has no texel at its exact centre. Texel (2, 2) lies 0.25 off on both face
        // axes, which moves the side channels about 30 away from 128, hence the tolerance of 40.
        const uint32_t p = TexelAt(cube.Level(0, f), 2, 2);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((p >> shift) & 0xFF), int((axis[f] >> shift) & 0xFF), 40) << "face " << f;
        EXPECT_EQ(Alpha(p), 0u);
    }
    // Texel (3, 0) of +X lies towards +Y (up, t < 0) and -Z (s > 0).
    const uint32_t corner = TexelAt(cube.Level(0, 0), 3, 0);
    // The texel centre is at s = 0.75, t = -0.75, so the direction is (1, 0.75, -0.75). A flipped
    // or swapped face axis would put green or blue on the wrong side of 128.
    EXPECT_GT(Green(corner), 128u);
    EXPECT_LT(Blue(corner), 128u);
    // Texel (3, 0) of +Z lies towards +X and +Y.
    const uint32_t z = TexelAt(cube.Level(0, 4), 3, 0);
    EXPECT_GT(Red(z), 128u);
    EXPECT_GT(Green(z), 128u);
    EXPECT_EQ(cube.OutstandingRefs(), 0);
}

// MIP levels are the general box filter's pixels, each from the one above as
// filtered, stored in the level's own format: for every format the filter
// serves, and sides odd and even (halving takes a faster way).
TEST(D3DXTexture, FilteredLevelsAreTheGeneralBoxFilterInEveryFormat) {
    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5,
                                 D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_DXT1,
                                 D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5};
    // Sides halve rounding down and stop at 1, so 7x5 goes to 3x2 and then 1x1. The 16x1 and 1x9
    // sizes have one side that cannot shrink while the other still does.
    const UINT sizes[][2] = {{16, 16}, {7, 5}, {6, 3}, {16, 1}, {1, 9}, {33, 17}, {12, 20}};
    for (D3DFORMAT format : formats) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(::testing::Message() << vxd3d9::FormatName(format) << " " << size[0] << "x" << size[1]);
            const UINT levels = vxd3d9::FullChainLevels(size[0], size[1]);
            MemTexture tex(size[0], size[1], levels, format);
            FillLevels(tex, 1);
            ASSERT_EQ(D3DXFilterTexture(&tex, nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
            // The reference starts from level 0 as stored, because the format may already have
            // lost precision that the filter never sees.
            ArgbImage image = ReadBack(&tex.Level(0));
            for (UINT i = 1; i < levels; ++i) {
                D3DSURFACE_DESC d;
                tex.Level(i).GetDesc(&d);
                // `image` carries the filtered pixels on to the next level. Reading level i back
                // from the texture instead would add its 16-bit or DXT loss to every level below,
                // and the bytes would no longer match.
                image = BoxFilter(image, d.Width, d.Height);
                const size_t pitch = vxd3d9::RowPitch(format, d.Width);
                // For DXT formats the rows are rows of 4x4 blocks, so a height of 5 needs two.
                std::vector<uint8_t> expected(pitch * vxd3d9::RowCount(format, d.Height));
                ASSERT_EQ(WritePixels(image, PixelRect{expected.data(), pitch, d.Width, d.Height, format, nullptr}),
                          Status::Ok);
                EXPECT_EQ(tex.Level(i).Packed(), expected) << "level " << i;
            }
        }
    }
}

TEST(D3DXTexture, FilterTextureRemakesTheLevelsBelow) {
    MemTexture tex(8, 8, 4, D3DFMT_A8R8G8B8);
    FillLevels(tex, 1);
    const std::vector<uint8_t> top = tex.Level(0).Packed();
    ASSERT_EQ(D3DXFilterTexture(&tex, nullptr, 0, D3DX_DEFAULT), D3D_OK);
    EXPECT_EQ(tex.Level(0).Packed(), top);
    // Level 1 texel (0, 0) is the mean of level 0's top-left 2x2.
    uint32_t sum = 0;
    for (UINT y = 0; y < 2; ++y)
        for (UINT x = 0; x < 2; ++x) sum += Red(TexelAt(tex.Level(0), x, y));
    // Adding 2 before dividing by 4 rounds to nearest: a sum of 10 gives 3, not 2.
    EXPECT_EQ(Red(TexelAt(tex.Level(1), 0, 0)), (sum + 2) / 4);
    // The 1x1 level is the mean of the whole top level (within rounding).
    uint32_t all = 0;
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x) all += Red(TexelAt(tex.Level(0), x, y));
    // The last level is reached through three rounded steps, 8 to 4 to 2 to 1, so it may differ
    // slightly from a mean rounded once.
    EXPECT_NEAR(int(Red(TexelAt(tex.Level(3), 0, 0))), int((all + 32) / 64), 1);
    // From level 2 on, level 1 stays.
    const std::vector<uint8_t> level1 = tex.Level(1).Packed();
    // Level 2 is the source here, so only level 3 may be rewritten.
    ASSERT_EQ(D3DXFilterTexture(&tex, nullptr, 2, D3DX_FILTER_POINT), D3D_OK);
    EXPECT_EQ(tex.Level(1).Packed(), level1);
    // The levels run from 0 to 3, so 4 is no valid source. The reference count checked below
    // covers these refused calls as well.
    EXPECT_EQ(D3DXFilterTexture(&tex, nullptr, 4, D3DX_DEFAULT), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXFilterTexture(&tex, nullptr, 0, 9), D3DERR_INVALIDCALL);
    EXPECT_EQ(tex.OutstandingRefs(), 0);
    MemCubeTexture cube(4, 3, D3DFMT_X8R8G8B8);
    FillLevels(cube, 6);
    ASSERT_EQ(D3DXFilterTexture(&cube, nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
    EXPECT_EQ(cube.OutstandingRefs(), 0);
}
