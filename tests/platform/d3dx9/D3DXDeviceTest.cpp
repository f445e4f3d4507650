// The D3DX functions that need the device: texture creation (empty and from
// files) and loads into surfaces the device will not lock.
#include "D3D9Formats.h"
#include "D3D9TestHooks.h"
#include "D3DXImage.h"
#include "DdsFile.h"
#include "ImageResample.h"
#include "MemoryResources.h"
#include "PixelConversion.h"
#include "TestImages.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace vxd3dx;
using namespace testimg;

namespace {

// Gives each test a window, a device with a 64 by 64 back buffer and a temporary folder, and
// checks afterwards that no Direct3D object outlives them. A test must release whatever it
// creates, or the teardown fails.
class D3DXDevice : public ::testing::Test {
protected:
    // A failed ASSERT leaves this function early and the test body is then skipped, but TearDown
    // still runs, so later members may be null there.
    void SetUp() override {
        window_ = vxtest::OpenTestWindow("", WS_POPUP, 0, 0, 64, 64);
        ASSERT_NE(window_, nullptr);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window_;
        pp.Windowed = TRUE;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev_),
                  D3D_OK);
        folder_ = std::make_unique<TempFolder>();
    }
    // The device goes first, and its count must reach 0, which catches a test that kept a
    // reference to it. The live count is taken only after both interfaces are gone, since they
    // would be counted too. The window is closed last because the device was created on it.
    void TearDown() override {
        if (dev_) { EXPECT_EQ(dev_->Release(), 0u); }
        if (d3d_) d3d_->Release();
        folder_.reset();
        EXPECT_EQ(vxd3d9::LiveObjectCount(), 0);
        vxtest::CloseTestWindows();
    }

    std::string File(const std::string& name) const { return folder_->At(name); }

    // Writes an image file through a memory surface of A8R8G8B8.
    std::string WriteImage(const std::string& name, const ArgbImage& img, D3DXIMAGE_FILEFORMAT kind,
                           D3DFORMAT surfaceFormat = D3DFMT_A8R8G8B8) {
        // Returns the path of the written file. The surface format decides what the file can hold:
        // an X8R8G8B8 surface loses the alpha of the A8R8G8B8 source, so a bitmap comes out with
        // 24 bits.
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(dev_->CreateOffscreenPlainSurface(img.width, img.height, surfaceFormat, D3DPOOL_SYSTEMMEM, &s,
                                                    nullptr),
                  D3D_OK);
        const RECT r = {0, 0, LONG(img.width), LONG(img.height)};
        // The source pitch is four bytes per pixel, 1024 for a width of 256. Source and surface
        // have the same size, so no filter is needed, and a colour key of 0 turns keying off.
        EXPECT_EQ(D3DXLoadSurfaceFromMemory(s, nullptr, nullptr, img.pixels.data(), D3DFMT_A8R8G8B8, img.width * 4,
                                            nullptr, &r, D3DX_FILTER_NONE, 0),
                  D3D_OK);
        const std::string path = File(name);
        EXPECT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), kind, s, nullptr, nullptr), D3D_OK);
        s->Release();
        return path;
    }

    // GetSurfaceLevel adds a reference, which has to be released once the pixels are read or the
    // device could not reach a count of 0 in TearDown.
    static ArgbImage Level(IDirect3DTexture9* tex, UINT level) {
        IDirect3DSurface9* s = nullptr;
        EXPECT_EQ(tex->GetSurfaceLevel(level, &s), D3D_OK);
        ArgbImage out = ReadBack(s);
        s->Release();
        return out;
    }

    // Owned by the fixture and released by hand in TearDown, where null means that SetUp did not
    // get that far.
    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* dev_ = nullptr;
    std::unique_ptr<TempFolder> folder_;
};

}  // namespace

// The archive converter's call: a 24-bit BMP with magenta, DXT1 with a whole
// chain, saved as DDS.
TEST_F(D3DXDevice, ConvertBmpToDxt1WithChainAndKey) {
    ArgbImage img = Gradient(256, 256, false);
    // The magenta square covers x 80 to 87 and y 40 to 47, exactly four DXT1 blocks of 4 by 4
    // texels, so at the top level no block mixes keyed and visible texels.
    for (uint32_t y = 40; y < 48; ++y)
        for (uint32_t x = 80; x < 88; ++x) img.At(x, y) = 0xFFFF00FF;
    const std::string bmp = WriteImage("ROCK.BMP", img, D3DXIFF_BMP, D3DFMT_X8R8G8B8);
    D3DXIMAGE_INFO info;
    ASSERT_EQ(D3DXGetImageInfoFromFileA(bmp.c_str(), &info), D3D_OK);
    EXPECT_EQ(info.Format, D3DFMT_R8G8B8);
    IDirect3DTexture9* tex = nullptr;
    // A level count of 0 asks for the whole chain. The key includes alpha, and bitmap pixels
    // without alpha count as opaque, so it has to be 0xFFFF00FF and not 0x00FF00FF.
    ASSERT_EQ(D3DXCreateTextureFromFileExA(dev_, bmp.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 0, 0, D3DFMT_DXT1,
                                           D3DPOOL_SYSTEMMEM, D3DX_FILTER_NONE, D3DX_FILTER_TRIANGLE, 0xFFFF00FF,
                                           nullptr, nullptr, &tex),
              D3D_OK);
    // The sides halve from 256 down to 1, which makes nine levels.
    EXPECT_EQ(tex->GetLevelCount(), 9u);
    D3DSURFACE_DESC d;
    tex->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Format, D3DFMT_DXT1);
    const ArgbImage top = Level(tex, 0);
    EXPECT_EQ(top.At(84, 44), 0u);  // keyed: transparent black
    EXPECT_EQ(Alpha(top.At(100, 44)), 255u);
    // Compares the lower right quarter, which the keyed square does not touch. DXT1 is lossy, so a
    // small error is allowed in place of equality.
    EXPECT_LT(Rmse(Crop(top, 128, 128, 128, 128), Crop(img, 128, 128, 128, 128), false), 3.0);
    // Level 1 is the halved (keyed) image, compressed.
    ArgbImage keyed = img;
    // The key is applied before the halving. The other way round, magenta could blend into
    // neighbouring texels, and these would no longer match the key.
    ApplyColorKey(keyed, 0xFFFF00FF);
    EXPECT_LT(Rmse(Level(tex, 1), NextMipLevel(keyed), false), 4.0);
    const std::string dds = File("~KAVTEMP.DDS");
    ASSERT_EQ(D3DXSaveTextureToFileA(dds.c_str(), D3DXIFF_DDS, tex, nullptr), D3D_OK);
    // The header takes 128 bytes and the levels 32768, 8192, 2048, 512, 128, 32 and three times 8,
    // as even the 2 and 1 texel levels fill a whole 8-byte block. Together that is 43832.
    EXPECT_EQ(ReadFileBytes(dds).size(), 43832u);
    tex->Release();
}

// Requested formats, sizes and level counts, and what stands in for formats
// the device does not offer as textures.
TEST_F(D3DXDevice, CreateTextureFromFileHonoursTheRequest) {
    const std::string png = WriteImage("ALPHA.PNG", Gradient(64, 32, true), D3DXIFF_PNG);
    // The first fields are what is asked for and the want fields what must come out. Size 0 or
    // D3DX_DEFAULT takes the file's size, and 0 levels means a full chain, seven for 64 by 32.
    // Asking for 12 is cut to those seven, while D3DX_FROM_FILE gives one, as a PNG stores a
    // single image. R8G8B8 and P8 are replaced by 32-bit formats.
    struct Case {
        const char* name;
        UINT w, h, levels;
        D3DFORMAT asked;
        UINT wantW, wantH, wantLevels;
        D3DFORMAT want;
    } cases[] = {
        {"as the file", D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN, 64, 32, 1, D3DFMT_A8R8G8B8},
        {"from file", D3DX_FROM_FILE, D3DX_FROM_FILE, D3DX_FROM_FILE, D3DFMT_FROM_FILE, 64, 32, 1, D3DFMT_A8R8G8B8},
        {"DXT5 chain", 0, 0, 0, D3DFMT_DXT5, 64, 32, 7, D3DFMT_DXT5},
        {"DXT3 four levels", D3DX_DEFAULT, D3DX_DEFAULT, 4, D3DFMT_DXT3, 64, 32, 4, D3DFMT_DXT3},
        {"scaled 16-bit", 32, 16, 2, D3DFMT_A4R4G4B4, 32, 16, 2, D3DFMT_A4R4G4B4},
        {"too many levels", D3DX_DEFAULT, D3DX_DEFAULT, 12, D3DFMT_R5G6B5, 64, 32, 7, D3DFMT_R5G6B5},
        {"R8G8B8 is not a texture format", D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_R8G8B8, 64, 32, 1, D3DFMT_X8R8G8B8},
        {"P8 keeps the colours", D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_P8, 64, 32, 1, D3DFMT_A8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* tex = nullptr;
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(D3DXCreateTextureFromFileExA(dev_, png.c_str(), c.w, c.h, c.levels, 0, c.asked, D3DPOOL_MANAGED,
                                               D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &tex),
                  D3D_OK);
        D3DSURFACE_DESC d;
        tex->GetLevelDesc(0, &d);
        EXPECT_EQ(d.Width, c.wantW);
        EXPECT_EQ(d.Height, c.wantH);
        EXPECT_EQ(d.Format, c.want);
        EXPECT_EQ(tex->GetLevelCount(), c.wantLevels);
        // The info describes the file and not the texture, so these values hold in every row, even
        // where the texture is 32 by 16 or compressed.
        EXPECT_EQ(info.Width, 64u);
        EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
        tex->Release();
    }
}

// A DDS file's stored levels fill the texture bit for bit; saving it again
// gives the same file.
TEST_F(D3DXDevice, DdsThroughATextureIsUnchanged) {
    IDirect3DTexture9* made = nullptr;
    const std::string png = WriteImage("SRC.PNG", Gradient(128, 64, true), D3DXIFF_PNG);
    // Mixes block-compressed formats with plain ones of 32, 16 and 8 bits, since their level sizes
    // are computed differently.
    for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT5, D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_L8}) {
        SCOPED_TRACE(vxd3d9::FormatName(f));
        ASSERT_EQ(D3DXCreateTextureFromFileExA(dev_, png.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 0, 0, f,
                                               D3DPOOL_SYSTEMMEM, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                               &made),
                  D3D_OK);
        const std::string first = File("FIRST.DDS"), second = File("SECOND.DDS");
        ASSERT_EQ(D3DXSaveTextureToFileA(first.c_str(), D3DXIFF_DDS, made, nullptr), D3D_OK);
        made->Release();
        IDirect3DTexture9* again = nullptr;
        // The lossy step happened when the first texture was made. Here the stored blocks must be
        // taken as they are, because decoding and compressing them again could change bytes. The
        // eight levels run from 128 by 64 down to 1 by 1.
        ASSERT_EQ(D3DXCreateTextureFromFileA(dev_, first.c_str(), &again), D3D_OK);
        EXPECT_EQ(again->GetLevelCount(), 8u);
        ASSERT_EQ(D3DXSaveTextureToFileA(second.c_str(), D3DXIFF_DDS, again, nullptr), D3D_OK);
        again->Release();
        EXPECT_EQ(ReadFileBytes(first), ReadFileBytes(second));
    }
}

TEST_F(D3DXDevice, CreateEmptyTextures) {
    IDirect3DTexture9* tex = nullptr;
    // With neither side given, the texture becomes 256 by 256, and an unknown format becomes
    // A8R8G8B8.
    ASSERT_EQ(D3DXCreateTexture(dev_, 0, D3DX_DEFAULT, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, &tex), D3D_OK);
    D3DSURFACE_DESC d;
    tex->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 256u);
    EXPECT_EQ(d.Height, 256u);
    EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(tex->GetLevelCount(), 9u);
    tex->Release();
    // Sides that are not powers of two are kept. The format is replaced even in system memory, so
    // the pool does not affect that choice.
    ASSERT_EQ(D3DXCreateTexture(dev_, 100, 60, 1, 0, D3DFMT_R8G8B8, D3DPOOL_SYSTEMMEM, &tex), D3D_OK);
    tex->GetLevelDesc(0, &d);
    EXPECT_EQ(d.Width, 100u);
    EXPECT_EQ(d.Format, D3DFMT_X8R8G8B8);
    tex->Release();
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3DXCreateCubeTexture(dev_, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
    // The edges are 16, 8, 4, 2 and 1.
    EXPECT_EQ(cube->GetLevelCount(), 5u);
    cube->Release();
    IDirect3DVolumeTexture9* volume = nullptr;
    ASSERT_EQ(D3DXCreateVolumeTexture(dev_, 8, 8, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume), D3D_OK);
    volume->Release();
    // Failures as the device gives them; out of memory is not retried.
    vxd3d9::InjectFailure("CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY);
    // Only one call is made to fail, so a second attempt would succeed and return D3D_OK. Getting
    // the error back shows that there was just one.
    EXPECT_EQ(D3DXCreateTexture(dev_, 16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &tex), D3DERR_OUTOFVIDEOMEMORY);
    // The variable still held the address of the texture released above, so null shows that a
    // failed call clears its output.
    EXPECT_EQ(tex, nullptr);
    EXPECT_EQ(D3DXCreateTexture(nullptr, 16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_DEFAULT, &tex), D3DERR_INVALIDCALL);
}

TEST_F(D3DXDevice, CreateTextureFromBadFiles) {
    // A made-up address that is never dereferenced. It only has to differ from null, so that the
    // check below can tell whether the calls cleared it.
    IDirect3DTexture9* tex = reinterpret_cast<IDirect3DTexture9*>(uintptr_t(8));
    EXPECT_EQ(D3DXCreateTextureFromFileA(dev_, File("NOPE.BMP").c_str(), &tex), D3DERR_NOTFOUND);
    const std::string bad = File("BAD.BMP");
    if (FILE* f = std::fopen(bad.c_str(), "wb")) {
        // The text begins with the BM signature of a bitmap, but no valid header follows. The file
        // exists, so the error must be about its data and not the D3DERR_NOTFOUND of a missing
        // file.
        std::fputs("BM this is not a bitmap", f);
        std::fclose(f);
    }
    EXPECT_EQ(D3DXCreateTextureFromFileA(dev_, bad.c_str(), &tex), D3DXERR_INVALIDDATA);
    EXPECT_EQ(tex, nullptr);
    const std::string good = WriteImage("GOOD.PNG", Gradient(8, 8), D3DXIFF_PNG);
    // The file is valid, so the refusal comes from the image filter: 9 is not one of the D3DX
    // filter values.
    EXPECT_EQ(D3DXCreateTextureFromFileExA(dev_, good.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                           D3DPOOL_MANAGED, 9, D3DX_DEFAULT, 0, nullptr, nullptr, &tex),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateTextureFromFileA(dev_, good.c_str(), nullptr), D3DERR_INVALIDCALL);
}

// Video-memory textures and render targets cannot be locked: loads go through
// a system-memory copy and the device's UpdateSurface, reads through
// GetRenderTargetData.
TEST_F(D3DXDevice, SurfacesTheDeviceWillNotLock) {
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(dev_->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    D3DLOCKED_RECT lr;
    // Makes sure of the premise: if this surface could be locked, the load and the save below
    // might never take the indirect route.
    ASSERT_NE(level->LockRect(&lr, nullptr, 0), D3D_OK);
    const ArgbImage img = Scrambled(32, 32);
    const RECT r = {0, 0, 32, 32};
    // The pitch of 128 is 32 pixels of four bytes.
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(level, nullptr, nullptr, img.pixels.data(), D3DFMT_A8R8G8B8, 128, nullptr, &r,
                                        D3DX_FILTER_NONE, 0),
              D3D_OK);
    const std::string file = File("shadowmap.dds");
    ASSERT_EQ(D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_DDS, level, nullptr, nullptr), D3D_OK);
    const std::vector<uint8_t> bytes = ReadFileBytes(file);
    DdsLayout l;
    // The file is parsed directly, without going through another texture, so a difference can only
    // come from the load, the save or the parser.
    ASSERT_EQ(ParseDds(bytes.data(), bytes.size(), l), Status::Ok);
    ArgbImage back;
    ASSERT_EQ(ReadPixels(DdsLevel(bytes.data(), l, 0, 0), back), Status::Ok);
    // Equality is exact because the pixels stay A8R8G8B8 all the way and nothing is scaled or
    // compressed.
    EXPECT_EQ(back.pixels, img.pixels);
    level->Release();
    target->Release();
}
