// Fonts on the reference device: sharing by name, the glyph sheet of a
// Windows face (whatever face fontconfig gives for the name), the grid of a
// bitmap font, and text drawn over the frame, checked by where the glyphs
// land and that they cover their boxes rather than by exact font pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "Font.h"
#include "FontSheet.h"
#include "GoldenImage.h"
#include "ImageFileWriter.h"
#include "PipeState.h"
#include "SurfaceTestSupport.h"

namespace {

class FontTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        Start();
    }

    void ClearScreen() { ASSERT_EQ(Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK); }

    vxtest::Picture Show() {
        Pipe()->Present();
        return vxtest::PresentedPicture(Device());
    }

    // A bitmap font sheet written as a 32-bit TGA in the scratch folder.
    std::string WriteSheet(const char* file, const vxtest::FontSheet& sheet) {
        mDir.WriteFile(file, imagefile::Tga(uint32_t(sheet.width), uint32_t(sheet.height), 32, sheet.pixels));
        return mDir / file;
    }
};

bool Lit(uint32_t p) {
    return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 3 * 40;
}

// Lit pixels of the picture inside [x0, x1) x [y0, y1).
int LitIn(const vxtest::Picture& picture, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, picture.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, picture.width); ++x) n += Lit(picture.At(x, y));
    return n;
}

TEST_F(FontTest, ThePathAndTheBareNameShareOneFont) {
    Font* first = nullptr;
    Font* second = nullptr;
    ASSERT_EQ(EngineObject::CreateFont("C:\\Windows\\Fonts\\Tahoma.ttf", 10, 400, 0xFFFFFFFF, 0, 0x10, &first), VX_OK)
        << LastText();
    ASSERT_EQ(EngineObject::CreateFont("fonts/TAHOMA.TTF", 10, 400, 0xFFFFFFFF, 0, 0x10, &second), VX_OK);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first->GetName(), "TAHOMA");
    EXPECT_EQ(first->GetRefCount(), 2);
    EXPECT_EQ(EngineObject::FindFont("tahoma"), first);
    EngineObject::ReleaseFont(first);
    EXPECT_EQ(EngineObject::FindFont("TAHOMA"), first);
    EngineObject::ReleaseFont(first);
    EXPECT_EQ(EngineObject::FindFont("TAHOMA"), nullptr);
    EXPECT_EQ(g_FontList.Num(), 0);
}

// The sheet goes by point size; a layout that would run off its sheet moves
// to the next size up, so every glyph stays on the texture.
TEST_F(FontTest, GlyphSheetsGrowWithThePointSizeAndHoldEveryGlyph) {
    struct Case {
        int points;
        int32_t nominal;
    } cases[] = {{10, 256}, {16, 256}, {24, 512}, {30, 1024}, {60, 2048}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        Font* font = nullptr;
        const std::string name = "SANS" + std::to_string(c.points) + ".TTF";
        ASSERT_EQ(EngineObject::CreateFont(name.c_str(), c.points, 400, 0xFFFFFFFF, 0, 0, &font), VX_OK) << LastText();
        ASSERT_NE(font->GetTexture(), nullptr);
        const int32_t sheet = font->GetTexture()->GetWidth();
        EXPECT_GE(sheet, c.nominal);
        EXPECT_EQ(font->GetTexture()->GetHeight(), sheet);
        for (int ch = 32; ch < font->GetLastChar(); ++ch) {
            const FontGlyph& g = font->Glyph(uint8_t(ch));
            EXPECT_LE(g.u1, 1.0f) << ch;
            EXPECT_LE(g.v1, 1.0f) << ch;
            EXPECT_EQ(g.y + g.height <= sheet, true) << ch;
        }
        EngineObject::ReleaseFont(font);
    }
}

TEST_F(FontTest, TheGlyphTextureHoldsTheGlyphsWhereTheTableSays) {
    Font* font = nullptr;
    ASSERT_EQ(EngineObject::CreateFont("ARIAL.TTF", 20, 700, 0xFFFFFFFF, 0, 0, &font), VX_OK) << LastText();
    GraphicsTexture* texture = font->GetTexture();
    auto* texels = static_cast<const uint8_t*>(texture->Lock(SYSTEMTEXTURE, 0, 2));
    ASSERT_NE(texels, nullptr);
    const int32_t pitch = texture->GetPitch() > 0 ? texture->GetPitch() : texture->GetWidth() * 4;
    auto alphaIn = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += texels[size_t(y) * size_t(pitch) + size_t(x) * 4 + 3] > 128;
        return n;
    };
    for (char c : std::string("AMW#@")) {
        const FontGlyph& g = font->Glyph(uint8_t(c));
        EXPECT_GT(alphaIn(g.x, g.y, g.x + g.width, g.y + g.height), g.width * g.height / 8) << c;
    }
    const FontGlyph& space = font->Glyph(' ');
    EXPECT_EQ(alphaIn(space.x, space.y, space.x + space.width, space.y + space.height), 0);
    texture->Unlock(SYSTEMTEXTURE, 0, 2);
    EngineObject::ReleaseFont(font);
}

TEST_F(FontTest, WindowsFaceTextLandsGlyphByGlyph) {
    Font* font = nullptr;
    ASSERT_EQ(EngineObject::CreateFont("TAHOMA.TTF", 14, 800, 0xFFFFFFFF, 0, FONTF_TRANSPARENT, &font), VX_OK)
        << LastText();
    ClearScreen();
    const char* text = "HI WORLD";
    const int x = 100, y = 200;
    ASSERT_EQ(font->DrawText(text, x, y, ScreenSurface, 0), VX_OK) << LastText();
    const vxtest::Picture picture = Show();
    vxtest::SaveGoldenIfAsked("font_windows_face", picture);

    int32_t width = 0, height = 0;
    font->GetTextExtent(text, &width, &height, 0);
    int32_t cellWidth = 0, cellHeight = 0;
    font->GetCellSize(&cellWidth, &cellHeight, false);
    // Quad i spans [x_i, x_i + glyph width) from y, x_i the sum of the
    // glyph widths before it (scale 1, no draw flags).
    int cursor = x;
    for (const char* p = text; *p; ++p) {
        const FontGlyph& g = font->Glyph(uint8_t(*p));
        const int lit = LitIn(picture, cursor, y, cursor + g.width + 1, y + g.height + 1);
        if (*p == ' ')
            EXPECT_EQ(lit, 0) << "the space shows ink";
        else
            EXPECT_GT(lit, g.width * g.height / 10) << *p;
        cursor += g.width;
    }
    const int total = LitIn(picture, 0, 0, picture.width, picture.height);
    EXPECT_EQ(LitIn(picture, x, y, cursor + 2, y + cellHeight + 1), total) << "ink outside the text's boxes";
    EngineObject::ReleaseFont(font);
}

TEST_F(FontTest, BitmapFontGridBecomesGlyphsAndText) {
    auto widthOf = [](int k) { return 1 + k % 5; };
    const vxtest::FontSheet sheet = vxtest::MakeFontSheet(16, 6, 7, 9, widthOf);
    const std::string path = WriteSheet("grid.tga", sheet);
    Font* font = nullptr;
    ASSERT_EQ(EngineObject::CreateFont(path.c_str(), 0, 0, 0xFFFFFFFF, 0, FONTF_TEXTURE | FONTF_TRANSPARENT, &font),
              VX_OK)
        << LastText();
    EXPECT_STREQ(font->GetName(), "GRID");
    EXPECT_EQ(font->GetLastChar(), 16 * 6 + 32);
    int32_t cellWidth = 0, cellHeight = 0;
    font->GetCellSize(&cellWidth, &cellHeight, false);
    EXPECT_EQ(cellWidth, 8);
    EXPECT_EQ(cellHeight, 10);
    for (int k = 0; k < 16 * 6; ++k) {
        const FontGlyph& g = font->Glyph(uint8_t(32 + k));
        ASSERT_EQ(g.width, widthOf(k)) << k;
        ASSERT_EQ(g.x, (k % 16) * 8 + 1) << k;
        ASSERT_EQ(g.y, (k / 16) * 10 + 1) << k;
        ASSERT_EQ(g.height, 9) << k;
    }
    ASSERT_NE(font->GetTexture(), nullptr);
    // 129 x 61 pixels, rounded up to powers of two.
    EXPECT_EQ(font->GetTexture()->GetWidth(), 256);
    EXPECT_EQ(font->GetTexture()->GetHeight(), 64);
    ClearScreen();
    // Characters 32 + k for k = 4 (width 5), 9 (width 5), 3 (width 4).
    const char text[] = {char(36), char(41), char(35), 0};
    ASSERT_EQ(font->DrawText(text, 50, 60, ScreenSurface, 0), VX_OK) << LastText();
    const vxtest::Picture picture = Show();
    vxtest::SaveGoldenIfAsked("font_bitmap_grid", picture);
    // Ink rows 1 .. 7 of each cell over the glyph's own columns; the quads
    // sit half a pixel in and are filtered, so the ink may bleed one pixel.
    int cursor = 50;
    for (const char* p = text; *p; ++p) {
        const int w = widthOf(uint8_t(*p) - 32);
        EXPECT_GE(LitIn(picture, cursor, 61, cursor + w + 1, 69), w * 7 * 2 / 3) << int(*p);
        cursor += w;
    }
    const int total = LitIn(picture, 0, 0, picture.width, picture.height);
    EXPECT_GE(total, (5 + 5 + 4) * 7 * 2 / 3);
    EXPECT_EQ(LitIn(picture, 50, 60, cursor + 2, 71), total) << "ink outside the glyphs' boxes";
    EngineObject::ReleaseFont(font);
}

// The reader of a grid image refuses what holds no usable grid.
TEST(FontGridTest, ImagesWithoutAUsableGridAreRefused) {
    struct Case {
        const char* what;
        int width, height;
        std::vector<uint32_t> pixels;
    };
    const vxtest::FontSheet good = vxtest::MakeFontSheet(2, 2, 4, 4, [](int) { return 2; });
    std::vector<uint32_t> noGrid(good.pixels);
    for (int x = 1; x < good.width; ++x) noGrid[size_t(good.width) + size_t(x)] = vxtest::kSheetBack;
    const Case cases[] = {
        {"two columns", 2, 4, std::vector<uint32_t>(8, 0)},
        {"one row", 8, 1, std::vector<uint32_t>(8, 0)},
        {"no grid pixel on row 1", good.width, good.height, noGrid},
        {"grid every pixel", 4, 4, std::vector<uint32_t>(16, vxtest::kSheetGrid)},
    };
    for (const Case& c : cases) {
        Font font;
        std::vector<uint32_t> pixels = c.pixels;
        EXPECT_FALSE(font.ScanBitmapGlyphs(pixels.data(), c.width * 4, c.width, c.height, 8, false)) << c.what;
    }
    Font font;
    std::vector<uint32_t> pixels = good.pixels;
    EXPECT_TRUE(font.ScanBitmapGlyphs(pixels.data(), good.width * 4, good.width, good.height, 8, false));
    EXPECT_EQ(font.GetLastChar(), 4 + 32);
}

// A sheet of more cells than the table holds keeps the first 256.
TEST(FontGridTest, SheetsOfMoreThan256CellsKeepTheFirst256) {
    const vxtest::FontSheet sheet = vxtest::MakeFontSheet(30, 10, 2, 3, [](int) { return 1; });
    Font font;
    std::vector<uint32_t> pixels = sheet.pixels;
    ASSERT_TRUE(font.ScanBitmapGlyphs(pixels.data(), sheet.width * 4, sheet.width, sheet.height, 8, false));
    EXPECT_EQ(font.GetLastChar(), 256 + 32);
    EXPECT_EQ(font.Glyph(255).x, ((255 - 32) % 30) * 3 + 1);
}

TEST_F(FontTest, DrawingRefusesEmptyTextAndBadPlaces) {
    Font* font = nullptr;
    ASSERT_EQ(EngineObject::CreateFont("TAHOMA.TTF", 10, 400, 0xFFFFFFFF, 0, 0x10, &font), VX_OK);
    EXPECT_EQ(font->DrawText("", 0, 0, ScreenSurface, 0), VX_NOTFOUND);
    EXPECT_EQ(font->DrawText("x", 0, 0, nullptr, 0), VX_FAIL);
    EXPECT_EQ(EngineObject::DrawTextByName("NOSUCHFONT", "x", 0, 0, ScreenSurface), VX_FAIL);
    EXPECT_EQ(LastText(), "Invalid font name NOSUCHFONT");
    EXPECT_EQ(EngineObject::DrawTextNdcByName("TAHOMA", "x", 1.2f, 0.5f, ScreenSurface), VX_FAIL);
    EXPECT_EQ(LastText(), "Floating point font locations must be in NDC (0.0 - 1.0)");
    EXPECT_EQ(EngineObject::DrawTextNdcByName("TAHOMA", "x", 1.0f, 0.5f, ScreenSurface), VX_OK);
    // Characters outside the drawable range are skipped and do not advance.
    int32_t with = 0, without = 0;
    font->GetTextExtent(
        "A\x01\x7F"
        "B",
        &with, nullptr, 0);
    font->GetTextExtent("AB", &without, nullptr, 0);
    EXPECT_EQ(with, without);
    EngineObject::ReleaseFont(font);
}

TEST_F(FontTest, CreationFlagsGiveTheAlphaReference) {
    struct Case {
        uint32_t flags;
        uint32_t alphaRef;
    } cases[] = {{0, 1}, {0x1000, 191}, {0x2000, 127}, {0x4000, 63}, {0x1000 | 0x4000, 191}, {0x2000 | 0x4000, 127}};
    for (const Case& c : cases) {
        Font font;
        ASSERT_EQ(font.Init("TAHOMA.TTF", 8, 400, 0xFFFFFFFF, 0, c.flags), VX_OK);
        EXPECT_EQ(font.GetAlphaRef(), c.alphaRef) << std::hex << c.flags;
        font.Free();
    }
}

TEST(FontSettingsTest, ColourAlphaAndBlendLevels) {
    Font font;
    font.SetDrawFlags(0x5, 0);
    font.SetColor(0x80FFFFFF);
    EXPECT_EQ(font.GetDrawFlags(), 0x25u);
    font.SetColor(0x00FFFFFF);
    EXPECT_EQ(font.GetDrawFlags(), 0x5u);
    const uint32_t levels[] = {191, 127, 63, 0, 8};
    for (int level = 0; level < 5; ++level) {
        font.SetBlendMode(0x50006, level);
        uint32_t pair = 0, ref = 0;
        font.GetBlendMode(&pair, &ref);
        EXPECT_EQ(pair, 0x50006u);
        EXPECT_EQ(ref, levels[level]);
    }
    font.SetBlendMode(0x10002, 9);
    uint32_t ref = 0;
    font.GetBlendMode(nullptr, &ref);
    EXPECT_EQ(ref, 8u);
}

// Text drawn on another target goes there, and the renderer's own target
// comes back afterwards.
TEST_F(FontTest, TextOnAnotherTargetLeavesTheRenderTargetAsItWas) {
    Font* font = nullptr;
    ASSERT_EQ(EngineObject::CreateFont("TAHOMA.TTF", 14, 800, 0xFFFFFFFF, 0, FONTF_TRANSPARENT, &font), VX_OK);
    GraphicsTexture* target = Target("TEXTTARGET", 128, 32, SYSTEMTEXTURE);
    ASSERT_NE(target, nullptr);
    Surface* before = Pipe()->GetRenderTarget();
    ASSERT_EQ(font->DrawText("MM", 2, 2, target, 0), VX_OK) << LastText();
    EXPECT_EQ(Pipe()->GetRenderTarget(), before);
    Pipe()->EndScene(true);
    ASSERT_EQ(Pipe()->UpdateTexture(target, VIDEOTEXTURE, SYSTEMTEXTURE), VX_OK) << LastText();
    const std::vector<uint8_t> bytes = LevelBytes(target, SYSTEMTEXTURE, 0);
    int ink = 0;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) ink += bytes[i] + bytes[i + 1] + bytes[i + 2] > 3 * 128;
    EXPECT_GT(ink, 20) << "no text on the target";
    EngineObject::ReleaseFont(font);
}

// Baking draws the 10 x 10 grid of cells of side s (the largest extent of
// 32 .. 126) into a DDS of (s + 1) * 10 + 1 pixels a side, and makes no
// usable font.
TEST_F(FontTest, BakingSavesTheGlyphSheetAsADds) {
    const std::string file = mDir / "baked.dds";
    Font font;
    ASSERT_EQ(font.Init(file.c_str(), 12, 400, 0xFFFFFFFF, 0, FONTF_BAKE), VX_OK) << LastText();
    EXPECT_EQ(font.GetTexture(), nullptr);
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in.good());
    uint8_t header[128] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    uint32_t magic, height, width;
    std::memcpy(&magic, header, 4);
    std::memcpy(&height, header + 12, 4);
    std::memcpy(&width, header + 16, 4);
    EXPECT_EQ(magic, 0x20534444u);  // "DDS "
    EXPECT_EQ(width, height);
    EXPECT_EQ((width - 1) % 10, 0u);
    int32_t cellWidth = 0, cellHeight = 0;
    Font measured;
    ASSERT_EQ(measured.Init("BAKED.TTF", 12, 400, 0xFFFFFFFF, 0, 0), VX_OK);
    measured.GetCellSize(&cellWidth, &cellHeight, false);
    EXPECT_EQ(width, uint32_t((std::max(cellWidth, cellHeight) + 1) * 10 + 1));
    measured.Free();
}

// A bitmap font held as a plain surface copies its glyph cells onto the
// target; releasing every engine resource frees it before the surfaces go.
TEST_F(FontTest, SurfaceModeFontsCopyCellsAndGoWithTheResources) {
    auto widthOf = [](int k) { return 2 + k % 3; };
    const std::string path = WriteSheet("cells.tga", vxtest::MakeFontSheet(8, 4, 6, 8, widthOf));
    Font* font = nullptr;
    ASSERT_EQ(EngineObject::CreateFont(path.c_str(), 0, 0, 0xFFFFFFFF, 0, 0, &font), VX_OK) << LastText();
    EXPECT_EQ(font->GetTexture(), nullptr);
    ASSERT_NE(font->GetSurface(), nullptr);
    ClearScreen();
    const char text[] = {char(33), char(34), 0};  // widths 3 and 4
    ASSERT_EQ(font->DrawText(text, 40, 40, ScreenSurface, 0), VX_OK) << LastText();
    const vxtest::Picture picture = Show();
    // Cell rows 1 .. 6 hold the ink; the copy starts at the cell's second row.
    EXPECT_GT(LitIn(picture, 40, 40, 47, 48), 0) << "no glyph copied";
    EXPECT_EQ(LitIn(picture, 48, 40, 60, 48), 0) << "ink past the text";
    ErrorReporter::ClearLastError();
    mCore->ReleaseAllResources();
    EXPECT_EQ(g_FontList.Num(), 0);
    EXPECT_EQ(LastText(), "") << "releasing reported an error";
}

}  // namespace
