/*
 * Supplies the engine and the test data that surface tests run on. SetUp opens a window, Start
 * brings the engine up on it, and Stop takes it down and checks that no device object is left. The
 * image builders turn a pixel formula into the bytes of a BMP, TGA, PNG or JPEG file. Since the
 * formulas are callable too, a test can load such a file, read the stored pixels back through
 * LevelBytes and compare them with what the formula gives.
 */
#include "SurfaceTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <stb/stb_image_write.h>

#include "D3D9Formats.h"
#include "ImageFileWriter.h"
#include "DisplayDriver.h"
#include "KAVFile.h"
#include "KAVWrite.h"
#include "TestWindow.h"

namespace {

using imagefile::Put16;
using imagefile::Put32;

// stb may hand over one file in several pieces, so each call appends to the vector passed as
// context.
void Collect(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// RGBA bytes of a picture for stb.
std::vector<uint8_t> Rgba(uint32_t w, uint32_t h, uint32_t (*pixel)(uint32_t, uint32_t)) {
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t p = pixel(x, y);
            // Pixels are 0xAARRGGBB words while stb wants red first: 0xFFC04020 becomes C0 40 20
            // FF.
            rgba.push_back(uint8_t(p >> 16));
            rgba.push_back(uint8_t(p >> 8));
            rgba.push_back(uint8_t(p));
            rgba.push_back(uint8_t(p >> 24));
        }
    return rgba;
}

}  // namespace

// ---- Fixture ----

void SurfaceTest::SetUp() {
    // Set before any Start, so that code following this variable writes into the scratch folder
    // and not the user's own data.
    setenv("XDG_DATA_HOME", (mDir / "appdata").c_str(), 1);
    mWindow = vxtest::OpenTestWindow("surfaces", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600);
    ASSERT_NE(mWindow, nullptr);
}

void SurfaceTest::TearDown() {
    // Covers tests that leave the engine running. It has to go before the windows, because it was
    // given their handle.
    if (mCore) Stop();
    vxtest::CloseTestWindows();
}

// A failed ASSERT here leaves only Start; the calling test goes on unless it checks for the
// failure itself.
void SurfaceTest::Start(bool windowed, uint32_t flags) {
    EngineConfig config;
    config.SetFlags(flags | ENGCF_NOSYSINFO);
    ASSERT_EQ(CreateEngineCore(&mCore, config), VX_OK);
    mCore->SetWindowHandles(mWindow, mWindow, vxtest::kInstance);
    // The null renderer gets no video mode, so neither the shader limit nor the mode is set for
    // it.
    if (flags & ENGCF_NULLPIPE) return;
    if (mShaderLevelLimit && CurrentPipe) CurrentPipe->SetShaderLevelLimit(mShaderLevelLimit);
    ASSERT_EQ(mCore->SetVideoMode(0, 800, 600, PFC_A8R8G8B8, windowed ? WMF_WINDOWED : WMF_FULLSCREEN, 0, 0), VX_OK)
        << LastText();
}

void SurfaceTest::Stop() {
    ASSERT_NE(mCore, nullptr);
    EXPECT_EQ(DestroyEngineCore(&mCore), VX_OK);
    // Cleared so that TearDown does not stop the engine a second time.
    mCore = nullptr;
    // Counted only after the engine is destroyed, as until then it may still hold its device
    // objects.
    EXPECT_EQ(vxd3d9::LiveObjectCount(), 0) << "a device object outlived the engine";
}

void SurfaceTest::OpenArchive(const std::string& archive, const std::vector<std::string>& members) {
    WriteArchive(archive, members);
    KAVFile* opened = nullptr;
    ASSERT_EQ(EngineObject::OpenKAVFile(&opened, (mDir / archive).c_str(), false), VX_OK) << LastText();
}

void SurfaceTest::WriteArchive(const std::string& archive, const std::vector<std::string>& members) {
    std::vector<KAVAddRecord> records(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        std::memset(&records[i], 0, sizeof records[i]);
        // Copies at most one byte less than the field; the zeroed record supplies the terminator,
        // and a longer path is cut.
        std::strncpy(records[i].path, (mDir / members[i]).c_str(), sizeof records[i].path - 1);
    }
    KAVFile writer;
    ASSERT_EQ(writer.Write(records.data(), (mDir / archive).c_str(), nullptr, int(records.size()), 0), VX_OK)
        << LastText();
    // With the loose files gone, a later load can only find them in the archive. A failed write
    // returns earlier and keeps them.
    for (const std::string& m : members) std::filesystem::remove(mDir / m);
}

GraphicsTexture* SurfaceTest::Target(const char* name, int32_t w, int32_t h, uint32_t extraFlags) {
    GraphicsTexture* t = nullptr;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(EngineObject::CreateTexture(&t, name, w, h, PFC_A8R8G8B8, 1,
                                          VIDEOTEXTURE | SURF_RENDERTARGET | extraFlags, SURF_ANYSIZE),
              VX_OK)
        << LastText();
    return t;
}

std::vector<uint8_t> SurfaceTest::LevelBytes(Surface* surface, SurfaceType kind, int32_t level, int32_t face) {
    IDirect3DSurface9* plain = nullptr;
    std::vector<uint8_t> bytes;
    if (Pipe()->GetBestSurface(surface, &plain, level, kind, face) != VX_OK) return bytes;
    D3DSURFACE_DESC desc{};
    plain->GetDesc(&desc);
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(plain->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        // Row length and count follow from the format, since compressed formats store several
        // pixel lines in one row. Stepping by Pitch but copying only this length leaves out any
        // padding.
        const size_t row = size_t(vxd3d9::RowPitch(desc.Format, desc.Width));
        const size_t rows = vxd3d9::RowCount(desc.Format, desc.Height);
        for (size_t r = 0; r < rows; ++r) {
            const uint8_t* from = static_cast<const uint8_t*>(locked.pBits) + r * size_t(locked.Pitch);
            bytes.insert(bytes.end(), from, from + row);
        }
        plain->UnlockRect();
    }
    // Pairs with the successful GetBestSurface, even when the lock failed and the result is empty.
    Pipe()->ReleaseBestSurface(surface, plain, kind);
    return bytes;
}

// ---- Image files ----

uint32_t TestPixel(uint32_t x, uint32_t y) {
    // Pixel (1, 2) gives alpha 0x85, red 0x10, green 0x20, blue 0x1B. Red and green repeat every
    // 16 pixels; beyond that blue and alpha tell pixels apart.
    return (uint32_t(0x80 + x * 3 + y) & 0xFF) << 24 | (x * 16 & 0xFF) << 16 | (y * 16 & 0xFF) << 8 |
           ((x * 5 + y * 11) & 0xFF);
}

std::vector<uint8_t> Bmp24(uint32_t w, uint32_t h) {
    std::vector<std::vector<uint8_t>> rows(h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t p = TestPixel(x, y);
            rows[y].insert(rows[y].end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
        }
    return imagefile::BmpRows(w, h, 24, {}, rows);
}

std::vector<uint8_t> Bmp32(uint32_t w, uint32_t h) {
    std::vector<std::vector<uint8_t>> rows(h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t p = TestPixel(x, y);
            // The fourth byte is zero, not the formula's alpha, so only the colour channels can be
            // compared with TestPixel.
            rows[y].insert(rows[y].end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), 0});
        }
    return imagefile::BmpRows(w, h, 32, {}, rows);
}

uint32_t PalettePixel(uint32_t x, uint32_t y) {
    static const uint32_t kColours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    return kColours[(x + y) % 4];
}

std::vector<uint8_t> Bmp8(uint32_t w, uint32_t h) {
    // Entries are blue, green, red, zero, and must stay in the order of PalettePixel's colours:
    // entry 0 is 0, 0, 255, its red.
    const std::vector<uint8_t> palette = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
    std::vector<std::vector<uint8_t>> rows(h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) rows[y].push_back(uint8_t((x + y) % 4));
    return imagefile::BmpRows(w, h, 8, palette, rows);
}

std::vector<uint8_t> Tga32(uint32_t w, uint32_t h) {
    std::vector<uint8_t> f(18, 0);
    // Uncompressed true colour, with no identifier or colour map, so the pixels follow the 18-byte
    // header directly.
    f[2] = 2;
    Put16(f, 12, w);
    Put16(f, 14, h);
    f[16] = 32;
    f[17] = 0x28;  // top-down, eight alpha bits
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t p = TestPixel(x, y);
            f.insert(f.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)});
        }
    return f;
}

std::vector<uint8_t> Png(uint32_t w, uint32_t h, bool alpha) {
    std::vector<uint8_t> rgba = Rgba(w, h, TestPixel);
    std::vector<uint8_t> out;
    if (alpha) {
        stbi_write_png_to_func(Collect, &out, int(w), int(h), 4, rgba.data(), int(w * 4));
    } else {
        std::vector<uint8_t> rgb;
        // Drops each fourth byte, so the file has three channels and no alpha at all.
        for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
        stbi_write_png_to_func(Collect, &out, int(w), int(h), 3, rgb.data(), int(w * 3));
    }
    return out;
}

uint32_t JpgPixel(uint32_t x, uint32_t y) {
    static const uint32_t kColours[] = {0xFFC04020, 0xFF20A060, 0xFF3050D0, 0xFFE0E0E0};
    // Blocks of 8 x 8 match JPEG's own, so each is coded as one flat colour: (7, 0) takes the
    // first colour, (8, 0) the second.
    return kColours[(x / 8 + y / 8) % 4];
}

std::vector<uint8_t> Jpg(uint32_t w, uint32_t h) {
    std::vector<uint8_t> rgba = Rgba(w, h, JpgPixel);
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
    std::vector<uint8_t> out;
    stbi_write_jpg_to_func(Collect, &out, int(w), int(h), 3, rgb.data(), 100);
    return out;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8) {
        // Converted to int before subtracting, as an unsigned difference would wrap: 0x10 against
        // 0x12 is -2, within a tolerance of 2.
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) return false;
    }
    return true;
}
