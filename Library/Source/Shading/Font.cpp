// Fonts: creation from a Windows face or a bitmap grid image, the glyph
// sheet, text drawing and measurement, and the engine-wide font list.
//
// Index:
//   Names and small helpers
//   Creation (Init, bitmap fonts, Windows fonts, glyph sheets, baking)
//   Drawing (DrawText, AddCharQuad, boxes)
//   Settings and measurement
//   Engine-wide operations (g_FontList)
#include "Font.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "D3DXImage.h"
#include "DisplayDriver.h"
#include "EngineState.h"
#include "GraphicsPipe.h"
#include "GraphicsTexture.h"
#include "PipeState.h"
#include "Shader.h"
#include "Surface.h"
#include "VantVertexBuffer.h"
#include "View.h"
#include "WinGdi.h"

// Turns a bitmap grid image or a Windows face into a glyph sheet and a table of glyph boxes, and
// draws and measures strings from them. CreateFont looks for the font in g_FontList by its
// upper-cased base name and otherwise runs Init, which takes the image path or the Windows path.
// FONTF_TEXTURE then decides how text goes out: as one batch of textured quads, or as one blit per
// character from mSurface. AddCharQuad serves both ways and returns the advance that DrawText adds
// to x. Free gives back the sheet and the vertex buffer, and has to run before a font leaves the
// list.
tsList<Font> g_FontList VX_STATE_ORDER_SHADING;

// ---- Names and small helpers ----
namespace {

// Four position floats (16 bytes), a packed colour (4) and two texture coordinates (8), in the
// order AddCharQuad copies them.
constexpr int kScreenVertexBytes = 28;
// 16-bit vertex numbers: a string longer than this cannot be one draw.
constexpr int32_t kMaxTextLength = 65535 / 6;
// RenderGlyphs stops doubling its sheet here and fails instead.
constexpr int32_t kLargestSheet = 2048;

// The base of a file name: after the last "\" or "/", up to the first ".",
// at most size - 1 characters, upper-cased.
void BaseName(const char* fileName, char* out, size_t size) {
    // For example "fonts/Arial.v2.tga" gives "ARIAL": the path goes first, then everything from
    // the first dot on.
    const char* start = fileName;
    for (const char* p = fileName; *p; ++p)
        if (*p == '\\' || *p == '/') start = p + 1;
    size_t n = 0;
    while (start[n] && start[n] != '.' && n + 1 < size) {
        out[n] = char(std::toupper(static_cast<unsigned char>(start[n])));
        ++n;
    }
    out[n] = 0;
}

// Unlike BaseName this keeps paths and dots, so a name holding either will not match a font that
// was stored under its base name. The result is cut at size - 1 characters and terminated.
void UpperCopy(const char* name, char* out, size_t size) {
    size_t n = 0;
    for (; name[n] && n + 1 < size; ++n) out[n] = char(std::toupper(static_cast<unsigned char>(name[n])));
    out[n] = 0;
}

// The extension may stand anywhere in the name, not just at its end, and in either case.
bool IsBitmapFontFile(const char* fileName) {
    std::string upper(fileName);
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper.find(".BMP") != std::string::npos || upper.find(".TGA") != std::string::npos;
}

// A COLORREF holds red in its low byte, the reverse of the 0x00RRGGBB used here: 0xFF8000 becomes
// 0x000080FF. The alpha byte is dropped.
COLORREF ToColorRef(uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The weighted sum is truncated, so pure red 0xFF0000 gives 76 (from 76.5).
uint32_t Luminance(uint32_t rgb) {
    const double l = 0.3 * ((rgb >> 16) & 0xFF) + 0.59 * ((rgb >> 8) & 0xFF) + 0.11 * (rgb & 0xFF);
    return std::min(255u, uint32_t(l));
}

// One GDI pixel (0x00RRGGBB) as a texel of the glyph sheet.
uint32_t GlyphTexel(uint32_t pixel, uint32_t color, uint32_t back, uint32_t flags) {
    const uint32_t rgb = pixel & 0xFFFFFFu;
    // Colours are compared without their top byte, since a GDI pixel carries no alpha. Background
    // is tested before text in each mode below, so equal text and background colours make the
    // whole sheet background.
    const bool isBack = rgb == (back & 0xFFFFFFu);
    const bool isText = rgb == (color & 0xFFFFFFu);
    // Antialiased edge pixels match neither colour; their brightness becomes their alpha. An edge
    // pixel of 0xFF0000 gives 0x4C4C4C4C in the white mode, 0x4C000000 in the black mode and
    // 0x4CFF0000 in the plain one.
    const uint32_t a = Luminance(rgb);
    // This mode wins when both mode flags are set.
    if (flags & FONTF_WHITEONCLEAR) {
        if (isBack) return 0;
        if (isText) return 0xFFFFFFFFu;
        return a << 24 | a << 16 | a << 8 | a;
    }
    if (flags & FONTF_BLACKONCLEAR) {
        if (isBack) return 0x00FFFFFFu;
        if (isText) return 0xFF000000u;
        return a << 24 | (a == 0 ? 0x010101u : 0u);
    }
    if (isBack) return rgb;
    if (isText) return rgb | 0xFF000000u;
    return rgb | a << 24;
}

// The DIB's rows are packed, width pixels each, while the texture's rows are pitch bytes apart, so
// the two are stepped separately.
void ConvertSheet(const uint32_t* dib, int32_t width, int32_t height, uint8_t* texels, int32_t pitch, uint32_t color,
                  uint32_t back, uint32_t flags) {
    for (int32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(texels + size_t(y) * size_t(pitch));
        for (int32_t x = 0; x < width; ++x)
            row[x] = GlyphTexel(dib[size_t(y) * size_t(width) + size_t(x)], color, back, flags);
    }
}

// A surface that reports no positive pitch is taken to have packed rows.
int32_t PitchOf(const Surface* surface, int32_t bytesPerPixel) {
    return surface->GetPitch() > 0 ? surface->GetPitch() : surface->GetWidth() * bytesPerPixel;
}

// A memory DC with a font and a top-down 32-bit DIB selected; everything it
// made goes when it does.
struct GlyphCanvas {
    // The font is borrowed: the caller deletes it, and only after the canvas is gone, because GDI
    // does not delete a font that is still selected into a DC.
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr, oldFont = nullptr;
    uint32_t* bits = nullptr;

    explicit GlyphCanvas(HFONT font) {
        dc = CreateCompatibleDC(nullptr);
        SetMapMode(dc, MM_TEXT);
        SetMapperFlags(dc, 1);
        oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(font));
    }
    bool MakeSheet(int32_t width, int32_t height, uint32_t color, uint32_t back) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        // A negative height makes the DIB top-down, so row 0 is the top line, as in the texture
        // ConvertSheet fills.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* pixels = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        if (!bitmap) return false;
        bits = static_cast<uint32_t*>(pixels);
        oldBitmap = SelectObject(dc, reinterpret_cast<HGDIOBJ>(bitmap));
        SetTextColor(dc, ToColorRef(color));
        SetBkColor(dc, ToColorRef(back));
        SetTextAlign(dc, TA_TOP | TA_LEFT);
        return true;
    }
    ~GlyphCanvas() {
        // The old objects go back into the DC first, since a bitmap cannot be deleted while it is
        // selected. Both are null when MakeSheet was not called or failed.
        if (oldBitmap) SelectObject(dc, oldBitmap);
        if (oldFont) SelectObject(dc, oldFont);
        if (bitmap) DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
        DeleteDC(dc);
    }
    GlyphCanvas(const GlyphCanvas&) = delete;
    GlyphCanvas& operator=(const GlyphCanvas&) = delete;
};

// What the layout of a Windows font needs of one character.
struct CharMetrics {
    SIZE extent = {};
    ABCFLOAT abc = {};
};

// When the face gives no ABC widths, the plain character width stands in as the middle part, with
// one unit of bearing on either side.
CharMetrics MeasureChar(HDC dc, uint8_t c) {
    CharMetrics m;
    const char text[1] = {char(c)};
    GetTextExtentPoint32A(dc, text, 1, &m.extent);
    if (!GetCharABCWidthsFloatA(dc, c, c, &m.abc)) {
        INT width = 0;
        GetCharWidth32A(dc, c, c, &width);
        m.abc = {1.0f, FLOAT(width), 1.0f};
    }
    return m;
}

// Where the largest display driver's texture is known to be small.
bool SmallTexturesOnly() {
    if (!CurrentPipe) return false;
    const VideoDriver* driver = CurrentPipe->GetVideoDriver(CurrentPipe->GetCurrentVideoDriverIndex());
    // Sizes the driver does not report count as unknown, not as small.
    if (!driver || driver->maxTextureWidth <= 0 || driver->maxTextureHeight <= 0) return false;
    return driver->maxTextureWidth <= 256 || driver->maxTextureHeight <= 256;
}

}  // namespace

Font::~Font() = default;

// ---- Creation ----

int32_t Font::Init(const char* fileName, int32_t pointSize, int32_t weight, uint32_t color, uint32_t backColor,
                   uint32_t flags) {
    // The name is needed for the error texts and texture names on both paths, so it is set before
    // either starts. A bitmap font ignores the point size, weight and background colour; its image
    // supplies the cell size and background.
    if (!fileName) {
        ReportError(VX_FAIL, "Invalid font name");
        return VX_FAIL;
    }
    BaseName(fileName, mName, sizeof mName);
    mShader = CurrentPipe ? CurrentPipe->FindShader("L0SCREENT0", 0) : nullptr;
    if (IsBitmapFontFile(fileName)) {
        // Set before the call because InitBitmapFont derives the draw flags from the colour's
        // alpha byte.
        mColor = color;
        return InitBitmapFont(fileName, flags);
    }
    return InitWindowsFont(fileName, pointSize, weight, color, backColor, flags);
}

int32_t Font::InitBitmapFont(const char* fileName, uint32_t flags) {
    if (!CurrentPipe) {
        ReportError(VX_FAIL, "Error creating scanning texture for font %s", mName);
        return VX_FAIL;
    }
    // Loaded without a colour key: keying at load time could merge the grid,
    // background and marker colours the scan tells apart. The scan keys the
    // image itself.
    const uint32_t kinds = SURF_FORMATUNSET | ((flags & FONTF_VIDEOMEMORY) ? VIDEOSURFACE : SYSTEMSURFACE);
    // The local copy of the flags is changed before SetFlags, so drawing and Free later see the
    // mode that was really chosen.
    if (SmallTexturesOnly()) flags &= ~uint32_t(FONTF_TEXTURE);
    const bool textureMode = (flags & FONTF_TEXTURE) != 0;
    const PixelFormatCode format = textureMode ? ((flags & FONTF_TEXTURE16) ? PFC_A4R4G4B4 : PFC_A8R8G8B8)
                                               : CurrentPipe->GetTextureFormatForDepth(1);
    SetFlags(flags);
    Surface* image = nullptr;
    if (LoadSurface(&image, fileName, format, kinds) != VX_OK || !image) return VX_FAIL;

    // The scan reads and rewrites the pixels in place, so the image stays locked across it and is
    // unlocked whether or not the scan succeeds.
    void* pixels = image->Lock(0, 0, 2);
    const int32_t bytes = image->GetBitsPerPixel() > 16 ? 4 : 2;
    const bool scanned = pixels && ScanBitmapGlyphs(pixels, PitchOf(image, bytes), image->GetWidth(),
                                                    image->GetHeight(), image->GetPixelFormat(), textureMode);
    if (pixels) image->Unlock(0, 0, 2);
    if (!scanned) {
        DeleteSurface(image);
        ReportError(VX_FAIL, "Font image %s holds no glyph grid", fileName);
        return VX_FAIL;
    }
    // mBackColor is by now the key value the scan left behind, no longer the background colour
    // read from the image.
    image->SetFlags(SURF_COLORKEY);
    image->SetColorKey(mBackColor);

    if (textureMode) {
        // The texture must have the same rounded size ScanBitmapGlyphs divided by, or the texture
        // coordinates miss their glyphs: a 200 x 100 image gets a 256 x 128 texture, and x = 1 is
        // u = 1/256.
        int32_t width = image->GetWidth(), height = image->GetHeight();
        CurrentPipe->RoundUpToPowerOfTwo(&width);
        CurrentPipe->RoundUpToPowerOfTwo(&height);
        char textureName[kNameSize];
        // The base name is cut to kNameSize - 4 characters, leaving room for "TEX" and the
        // terminator.
        std::snprintf(textureName, sizeof textureName, "%.*sTEX", kNameSize - 4, mName);
        GraphicsTexture* texture = nullptr;
        if (CreateTexture(&texture, textureName, width, height, format, 1, SYSTEMTEXTURE, 0) != VX_OK || !texture) {
            DeleteSurface(image);
            return VX_FAIL;
        }
        // The image lands in the top left corner at its own size, unstretched, so the pixel
        // positions found by the scan still hold in the texture.
        image->Blit(0, 0, texture, 0, 0, image->GetWidth(), image->GetHeight(), mBackColor, 0, 0);
        DeleteSurface(image);
        mTexture = texture;
        // Both members now name one object. Free releases it once, because FONTF_TEXTURE sends it
        // down the texture branch only.
        mSurface = texture;
        if (!(flags & FONTF_TRANSPARENT)) mTextureDrawFlags &= ~0x80u;
        mDrawFlags = (mColor >> 24) ? 0x20u : 0u;
    } else {
        // Without a texture the font keeps the loaded image itself and Free deletes it.
        // AddCharQuad hands mBackColor to each blit.
        mSurface = image;
        if (!(flags & FONTF_TRANSPARENT)) mBackColor = 0xFFFFFFFFu;
    }
    return VX_OK;
}

bool Font::ScanBitmapGlyphs(void* pixels, int32_t pitch, int32_t width, int32_t height, int32_t format,
                            bool textureMode) {
    // Finds the grid in a locked image, fills the glyph table from it and then blanks the helper
    // colours. The three reference pixels give the colours of the grid lines, the background and
    // the width markers, so an image may use whichever colours it likes. Returns false before
    // changing any member when the format, size or grid does not fit.
    int32_t bytes;
    uint32_t alphaMask;
    switch (format) {
        case PFC_A4R4G4B4: bytes = 2, alphaMask = 0xF000; break;
        case PFC_A1R5G5B5: bytes = 2, alphaMask = 0x8000; break;
        case PFC_R5G6B5: bytes = 2, alphaMask = 0; break;
        case PFC_R8G8B8:
        case PFC_A8R8G8B8:
        case PFC_X8R8G8B8: bytes = 4, alphaMask = 0xFF000000u; break;
        default: return false;
    }
    // The reference pixels sit in the last three columns of the
    // second-to-last row; smaller images have none.
    if (!pixels || width < 3 || height < 2 || pitch < width * bytes) return false;
    auto* base = static_cast<uint8_t*>(pixels);
    auto at = [&](int32_t x, int32_t y) -> uint8_t* { return base + size_t(y) * size_t(pitch) + size_t(x) * bytes; };
    auto read = [&](int32_t x, int32_t y) -> uint32_t {
        if (bytes == 2) {
            uint16_t v;
            // Pixels are copied out rather than read through a cast pointer, which keeps clear of
            // alignment and aliasing rules.
            std::memcpy(&v, at(x, y), 2);
            return v;
        }
        uint32_t v;
        std::memcpy(&v, at(x, y), 4);
        return v;
    };
    const uint32_t grid = read(width - 1, height - 2);
    const uint32_t back = read(width - 2, height - 2);
    const uint32_t mark = read(width - 3, height - 2);

    // Row 1 and column 1 lie just inside the first grid lines, so the next grid pixel along them
    // is the second line. Lines at 0, 17, 34 give a cell of 17, of which 16 pixels are usable. A
    // size left at 0 means no line was found and is refused below.
    int32_t cellWidth = 0, cellHeight = 0;
    for (int32_t x = 1; x < width && !cellWidth; ++x)
        if (read(x, 1) == grid) cellWidth = x;
    for (int32_t y = 1; y < height && !cellHeight; ++y)
        if (read(1, y) == grid) cellHeight = y;
    // A cell needs at least one pixel inside its grid lines, and glyph
    // sizes are held in bytes.
    if (cellWidth < 2 || cellHeight < 2 || cellWidth > 256 || cellHeight > 256) return false;

    mGridColor = grid;
    mBackColor = back;
    mMarkColor = mark;
    mCellWidth = cellWidth;
    mCellHeight = cellHeight;
    mCellsPerRow = width / cellWidth;
    mCellRows = height / cellHeight;
    // The glyph table holds 256 characters from 32 on.
    const int32_t cells = std::min(mCellsPerRow * mCellRows, kGlyphs);
    // One past the last character that has a cell.
    mLastChar = cells + kFirstChar;

    // In texture mode the coordinates are fractions of the power-of-two texture the image is
    // copied to later, not of the image.
    int32_t w = width, h = height;
    if (textureMode && CurrentPipe) {
        CurrentPipe->RoundUpToPowerOfTwo(&w);
        CurrentPipe->RoundUpToPowerOfTwo(&h);
    }
    for (int32_t k = 0; k < cells; ++k) {
        // The + 1 steps over the grid line. With 17-pixel cells, 16 to a row, k = 17 is column 1
        // of row 1 and starts at (18, 18).
        const int32_t x0 = (k % mCellsPerRow) * cellWidth + 1;
        const int32_t y0 = (k / mCellsPerRow) * cellHeight + 1;
        // A marker pixel in the cell's top row ends the glyph: a marker 6 pixels in gives width 6.
        // Without one the glyph takes the full inside of the cell. The test against the image
        // width matters for a last column that has no closing grid line.
        int32_t glyphWidth = cellWidth - 1;
        for (int32_t i = 0; i < cellWidth && x0 + i < width; ++i) {
            if (read(x0 + i, y0) == mark) {
                glyphWidth = i;
                break;
            }
        }
        FontGlyph& g = mGlyphs[k];
        g = {};
        g.x = int16_t(x0);
        g.y = int16_t(y0);
        g.width = uint8_t(glyphWidth);
        g.height = uint8_t(cellHeight - 1);
        g.u0 = float(x0) / float(w);
        g.v0 = float(y0) / float(h);
        // The coordinates cover the whole inside of the cell, not just the marked width; the
        // marked width only sets how far the text advances.
        g.u1 = float(x0 + cellWidth - 1) / float(w);
        g.v1 = float(y0 + cellHeight - 1) / float(h);
    }
    // Grid, marker and background pixels become 0 only now, as the loops above still had to find
    // them.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = read(x, y);
            if (p == mark || p == grid || p == back) std::memset(at(x, y), 0, size_t(bytes));
        }
    // From here on mBackColor is a key, not the image's background. Two-byte formats keep just the
    // background's alpha bits: 0xFC1F in A1R5G5B5 leaves 0x8000.
    mBackColor = bytes == 4 ? 0xFF000000u : (back & alphaMask);
    return true;
}

int32_t Font::InitWindowsFont(const char* fileName, int32_t pointSize, int32_t weight, uint32_t color,
                              uint32_t backColor, uint32_t flags) {
    LOGFONTA log = {};
    {
        // A throwaway DC supplies the screen's dots per inch.
        HDC dc = CreateCompatibleDC(nullptr);
        SetMapMode(dc, MM_TEXT);
        SetMapperFlags(dc, 1);
        // A negative height asks GDI for the character height without internal leading. 12 points
        // at 96 dpi and scale 1 give -16; a vertical scale of 1.5 gives -24. A point size of 0
        // gives 0, which lets GDI choose its default height.
        log.lfHeight = -MulDiv(pointSize, int(float(GetDeviceCaps(dc, LOGPIXELSY)) * mScaleY), 72);
        DeleteDC(dc);
    }
    log.lfWeight = weight;
    log.lfItalic = (flags & FONTF_ITALIC) ? 1 : 0;
    log.lfUnderline = (flags & FONTF_UNDERLINE) ? 1 : 0;
    log.lfStrikeOut = (flags & FONTF_STRIKEOUT) ? 1 : 0;
    log.lfCharSet = DEFAULT_CHARSET;
    log.lfOutPrecision = OUT_TT_PRECIS;
    log.lfClipPrecision = 0;
    log.lfQuality = ANTIALIASED_QUALITY;
    log.lfPitchAndFamily = 0;
    // A face name holds LF_FACESIZE - 1 characters; a longer name is cut there.
    static_assert(LF_FACESIZE == 32);
    std::snprintf(log.lfFaceName, sizeof log.lfFaceName, "%.31s", mName);
    HFONT font = CreateFontIndirectA(&log);
    if (!font) {
        ReportError(VX_FAIL, "Win32 error creating font %s", mName);
        return VX_FAIL;
    }
    // The flags, colours and point size have to be in place before the next call: RenderGlyphs and
    // BakeGlyphs take them from the members, not from arguments.
    SetFlags(flags | FONTF_TEXTURE | FONTF_SCALABLE);
    mColor = color;
    mBackColor = backColor;
    mPointSize = pointSize;
    // Baking only writes the sheet to fileName; it sets neither mTexture nor the glyph table.
    const int32_t result = (flags & FONTF_BAKE) ? BakeGlyphs(font, fileName) : RenderGlyphs(font);
    // The glyph canvas is already destroyed here, so the font is no longer selected anywhere and
    // can be deleted.
    DeleteObject(reinterpret_cast<HGDIOBJ>(font));
    if (result != VX_OK) return VX_FAIL;
    if ((flags & FONTF_TRANSPARENT) && (color >> 24)) mDrawFlags |= 0x20u;
    if (flags & FONTF_SPECULAR) mTextureDrawFlags |= 0x40u;
    if (flags & FONTF_TRANSPARENT) mTextureDrawFlags |= 0x80u;
    // The highest threshold flag wins when several are set. SetBlendMode can replace the value
    // later.
    mAlphaRef = (flags & FONTF_ALPHA191) ? 191u : (flags & FONTF_ALPHA127) ? 127u : (flags & FONTF_ALPHA63) ? 63u : 1u;
    return VX_OK;
}

// Measures each character, lays the boxes out on the smallest sheet that holds them, draws them
// into a DIB and converts that into the font's texture. mTexture is set last, so a failed call
// leaves the font without a sheet.
int32_t Font::RenderGlyphs(void* gdiFont) {
    HFONT font = static_cast<HFONT>(gdiFont);
    GlyphCanvas canvas(font);
    const bool digits = TestFlags(Flags(), FONTF_DIGITS);
    // One past the last character: 58 follows '9' and 127 follows '~'. The digit set still starts
    // at 32, so it includes the space and punctuation before '0'.
    mLastChar = digits ? 58 : 127;

    CharMetrics metrics[kGlyphs];
    // Starting at 1 keeps the divisions by the cell size below from dividing by zero.
    mCellWidth = 1;
    mCellHeight = 1;
    for (int32_t c = kFirstChar; c < mLastChar; ++c) {
        metrics[c - kFirstChar] = MeasureChar(canvas.dc, uint8_t(c));
        mCellWidth = std::max<int32_t>(mCellWidth, metrics[c - kFirstChar].extent.cx);
        mCellHeight = std::max<int32_t>(mCellHeight, metrics[c - kFirstChar].extent.cy);
    }
    // Glyph sizes are held in bytes.
    if (mCellWidth > 255 || mCellHeight > 255) {
        ReportError(VX_FAIL, "Error creating scanning texture for font %s", mName);
        return VX_FAIL;
    }

    // The sheet size goes by point size; a layout that would run past the
    // bottom of its sheet starts again on the next size up.
    int32_t sheet = mPointSize > 56 ? 2048 : mPointSize > 28 ? 1024 : mPointSize > 20 ? 512 : 256;
    int32_t sheetHeight = 0;
    FontGlyph glyphs[kGlyphs] = {};
    RECT boxes[kGlyphs] = {};
    // Each pass lays out all characters afresh, because positions and texture coordinates both
    // depend on the sheet size.
    for (;; sheet *= 2) {
        sheetHeight = digits ? sheet / 4 : sheet;
        bool fits = true;
        int32_t x = 0, y = 0;
        for (int32_t c = kFirstChar; c < mLastChar && fits; ++c) {
            const CharMetrics& m = metrics[c - kFirstChar];
            // The gap to the next glyph is twice this, so that filtering does not pick up a
            // neighbour: a 10 x 16 character has pad 5 (4.8 rounded up), and the next one starts
            // 20 pixels on.
            const int32_t pad = int32_t(std::ceil(0.3 * m.extent.cy));
            // The test uses the widest cell, not this character's own width, so each box that
            // starts in a row also ends inside it.
            if (x + mCellWidth > sheet) {
                x = 0;
                y += m.extent.cy + 1;
            }
            RECT r = {x, y, x + m.extent.cx, y + mCellHeight};
            const char text[1] = {char(c)};
            // DT_CALCRECT draws nothing; it shrinks or grows r to the size the text will take.
            DrawTextA(canvas.dc, text, 1, &r, DT_CALCRECT | DT_NOCLIP | DT_SINGLELINE);
            FontGlyph& g = glyphs[c - kFirstChar];
            const int32_t C = int32_t(m.abc.abcfC);
            // A negative C means the glyph leans out past its advance, so the box is widened to
            // hold the overhang: a 10-pixel box with C = -2 becomes 12. The bearing is kept as
            // well, and the advance takes it off again: 12 - 2 + 1 = 11.
            const int32_t width = (r.right - r.left) - (C < 0 ? C : 0);
            g.x = int16_t(r.left);
            g.y = int16_t(r.top);
            g.width = uint8_t(std::clamp(width, 0, 255));
            g.height = uint8_t(std::clamp(int32_t(r.bottom - r.top), 0, 255));
            g.leftBearing = int8_t(std::clamp(int32_t(m.abc.abcfA), -128, 127));
            g.rightBearing = int8_t(std::clamp(C, -128, 127));
            // Coordinates use the clamped width and height, so they agree with the quad size
            // AddCharQuad takes from the same glyph.
            g.u0 = float(r.left) / float(sheet);
            g.v0 = float(r.top) / float(sheetHeight);
            g.u1 = float(r.left + g.width) / float(sheet);
            g.v1 = float(r.top + g.height) / float(sheetHeight);
            // The drawing pass must use this very box, or the pixels would not lie where the
            // stored coordinates point.
            boxes[c - kFirstChar] = {x, y, x + m.extent.cx, y + mCellHeight};
            // Checked after placing each character; the first one past the bottom ends this pass,
            // and the next sheet size is tried.
            fits = mCellWidth <= sheet && y + mCellHeight <= sheetHeight;
            x += m.extent.cx + 2 * pad;
        }
        if (fits) break;
        if (sheet >= kLargestSheet) {
            ReportError(VX_FAIL, "Error creating scanning texture for font %s", mName);
            return VX_FAIL;
        }
    }
    mCellsPerRow = sheet / mCellWidth;
    mCellRows = sheetHeight / mCellHeight;

    GraphicsTexture* texture = nullptr;
    // The texture is made only once the DIB exists, so a failed DIB leaves no texture to release.
    if (!canvas.MakeSheet(sheet, sheetHeight, mColor, mBackColor) ||
        CreateTexture(&texture, mName, sheet, sheetHeight, PFC_A8R8G8B8, 1, SYSTEMTEXTURE, 0) != VX_OK || !texture) {
        ReportError(VX_FAIL, "Error creating scanning texture for font %s", mName);
        return VX_FAIL;
    }
    for (int32_t c = kFirstChar; c < mLastChar; ++c) {
        const char text[1] = {char(c)};
        DrawTextA(canvas.dc, text, 1, &boxes[c - kFirstChar], DT_NOCLIP | DT_SINGLELINE);
    }
    std::memcpy(mGlyphs, glyphs, sizeof glyphs);

    // A sheet that cannot be filled would draw blank text: no font.
    auto* texels = static_cast<uint8_t*>(texture->Lock(SYSTEMTEXTURE, 0, 2));
    if (!texels) {
        ReleaseTexture(texture);
        ReportError(VX_FAIL, "Error creating scanning texture for font %s", mName);
        return VX_FAIL;
    }
    // The texture may have its own pitch, so rows are converted one at a time and not copied as a
    // block.
    ConvertSheet(canvas.bits, sheet, sheetHeight, texels, PitchOf(texture, 4), mColor, mBackColor, Flags());
    texture->Unlock(SYSTEMTEXTURE, 0, 2);
    mTexture = texture;
    return VX_OK;
}

// Draws the characters into a 10 x 10 grid with the grid lines, width markers and reference pixels
// that ScanBitmapGlyphs looks for, and saves the sheet as a DDS file. The surface is only a means
// to that and is deleted in either case.
int32_t Font::BakeGlyphs(void* gdiFont, const char* fileName) {
    HFONT font = static_cast<HFONT>(gdiFont);
    GlyphCanvas canvas(font);
    constexpr int32_t kGrid = 10;
    int32_t cell = 1;
    ABC abc[kGlyphs] = {};
    for (int32_t c = kFirstChar; c < 127; ++c) {
        const CharMetrics m = MeasureChar(canvas.dc, uint8_t(c));
        cell = std::max<int32_t>(cell, std::max<int32_t>(m.extent.cx, m.extent.cy));
        // This table is indexed by the character itself, not by c - kFirstChar as in RenderGlyphs;
        // the marker code below relies on that.
        if (!GetCharABCWidthsA(canvas.dc, UINT(c), UINT(c), &abc[c])) abc[c] = {1, UINT(m.extent.cx), 1};
    }
    // Ten cells with a line before each and one after the last: a cell of 16 gives 171, with lines
    // at 0, 17 and so on to 170.
    const int32_t size = (cell + 1) * kGrid + 1;
    Surface* surface = nullptr;
    if (!canvas.MakeSheet(size, size, mColor, mBackColor) ||
        CreateSurface(&surface, size, size, PFC_A8R8G8B8, 1) != VX_OK || !surface) {
        ReportError(VX_FAIL, "Error creating scanning texture for font %s", mName);
        return VX_FAIL;
    }
    constexpr uint32_t kGridColor = 0xFF00FF, kMarkColor = 0xFFFF00;
    // Marker positions come from font metrics and can fall outside the sheet, so writes out of
    // range are dropped.
    auto put = [&](int32_t x, int32_t y, uint32_t rgb) {
        if (x >= 0 && y >= 0 && x < size && y < size) canvas.bits[size_t(y) * size_t(size) + size_t(x)] = rgb;
    };
    for (int32_t line = 0; line < size; line += cell + 1)
        for (int32_t i = 0; i < size; ++i) {
            put(line, i, kGridColor);
            put(i, line, kGridColor);
        }
    for (int32_t i = 0; i < kGrid; ++i)
        for (int32_t j = 0; j < kGrid; ++j) {
            // The grid covers 32 to 131. Cells from 128 on are drawn as blanks and get no marker.
            const int32_t c = kFirstChar + kGrid * i + j;
            const int32_t x = 1 + j * (cell + 1), y = 1 + i * (cell + 1);
            const bool real = c < 128;
            const char text[1] = {real ? char(c) : ' '};
            RECT r = {x, y, x + cell, y + cell};
            // Without DT_NOCLIP the text is cut at its cell and cannot paint over the grid lines
            // drawn earlier.
            DrawTextA(canvas.dc, text, 1, &r, DT_SINGLELINE);
            // The marker goes in the cell's top row at the glyph's full advance A + B + C, which
            // the scan reads back as its width. It is set after the text so the text cannot cover
            // it. A is signed, hence the cast of the unsigned B.
            if (real) put(x + abc[c].abcA + int32_t(abc[c].abcB) + abc[c].abcC, y, kMarkColor);
        }
    // Completes the reference pixels of the second-to-last row: the last column is already a grid
    // line, and the one before it lies in the empty last cell.
    put(size - 3, size - 2, kMarkColor);

    bool saved = false;
    if (auto* texels = static_cast<uint8_t*>(surface->Lock(SYSTEMSURFACE, 0, 2))) {
        ConvertSheet(canvas.bits, size, size, texels, PitchOf(surface, 4), mColor, mBackColor, Flags());
        // The surface is unlocked before its device surface is handed to D3DX, which has to read
        // it.
        surface->Unlock(SYSTEMSURFACE, 0, 2);
        IDirect3DSurface9* device = surface->GetDeviceSurface(SYSTEMSURFACE);
        saved = device && SUCCEEDED(D3DXSaveSurfaceToFileA(fileName, D3DXIFF_DDS, device, nullptr, nullptr));
    }
    DeleteSurface(surface);
    if (!saved) {
        ReportError(VX_FAIL, "Error saving glyph sheet %s of font %s", fileName, mName);
        return VX_FAIL;
    }
    return VX_OK;
}

// A texture or surface the engine has already let go of (all of them go
// when resources are released) is not touched again.
int32_t Font::Free() {
    // A bitmap font in texture mode has the same object in both members, so just one branch may
    // run.
    if (TestFlags(Flags(), FONTF_TEXTURE) && mTexture) {
        if (TextureList.Find(mTexture)) ReleaseTexture(mTexture);
    } else if (mSurface) {
        if (SurfaceList.Find(mSurface)) DeleteSurface(mSurface);
    }
    // Clearing the pointers makes a second call find nothing to release.
    mTexture = nullptr;
    mSurface = nullptr;
    ReleaseVertexBuffer();
    return VX_OK;
}

void Font::DropVertexBuffer() {
    if (!mVertexBuffer) return;
    // Gives back the reference DrawText took; the buffer is destroyed only when nobody else holds
    // one.
    if (mVertexBuffer->Release() <= 0 && CurrentPipe) CurrentPipe->DestroyVertexBuffer(mVertexBuffer, STREAM_SCREEN);
    mVertexBuffer = nullptr;
}

// Fonts drawn by blits hold no buffer, so for them only the flag is cleared. The font stays
// usable, as the next DrawText gets a new buffer.
int32_t Font::ReleaseVertexBuffer() {
    if (TestFlags(Flags(), FONTF_TEXTURE)) DropVertexBuffer();
    ClearFlags(FONTF_HASBUFFER);
    return VX_OK;
}

void Font::ReleaseTextureCache() {
    if (TestFlags(Flags(), FONTF_TEXTURE) && mTexture && CurrentPipe) CurrentPipe->ReleaseTextureCache(mTexture, 0);
}

// ---- Drawing ----

int32_t Font::DrawText(const char* text, int32_t x, int32_t y, Surface* target, uint32_t drawFlags) {
    // Null or empty text returns its own code, so a caller can tell it from a failed draw.
    if (!text || !*text) return VX_NOTFOUND;
    if (!target || !(target->Flags() & (VIDEOSURFACE | VIDEOTEXTURE)) || !CurrentPipe) return VX_FAIL;
    const size_t length = std::strlen(text);
    if (!TestFlags(Flags(), FONTF_TEXTURE)) {
        // Here the text goes straight to the target, one blit a character, and no vertex buffer or
        // render target is involved.
        for (size_t i = 0; i < length; ++i) x += AddCharQuad(uint8_t(text[i]), x, y, target, drawFlags);
        return VX_OK;
    }
    // The limit is 65535 / 6 = 10922 characters, or 65532 vertices.
    if (length > size_t(kMaxTextLength)) {
        ReportError(VX_FAIL, "Text of %u characters is too long for font %s", unsigned(length), mName);
        return VX_FAIL;
    }
    mVertexCount = 0;
    // Drops the buffer of the previous string first, so the font holds at most one reference.
    DropVertexBuffer();
    VantVertexBuffer* buffer = nullptr;
    int32_t start = 0;
    // Room is asked for six vertices per character, though characters without a glyph add none;
    // the draw below therefore uses mVertexCount and not 6 * length.
    if (CurrentPipe->GetDynamicVertexBuffer(nullptr, 2048, int32_t(6 * length), STREAM_SCREEN, &buffer, &start, 0) !=
            VX_OK ||
        !buffer) {
        if (buffer) CurrentPipe->UnlockVertexBuffer(buffer, STREAM_SCREEN);
        return VX_FAIL;
    }
    // The font's own reference keeps the buffer alive until the next DrawText, ReleaseVertexBuffer
    // or Free.
    buffer->IncRefCount();
    mVertexBuffer = buffer;
    SetFlags(FONTF_HASBUFFER);
    mVertexWrite = static_cast<uint8_t*>(buffer->LockedData(STREAM_SCREEN));
    for (size_t i = 0; i < length; ++i) x += AddCharQuad(uint8_t(text[i]), x, y, target, drawFlags);
    // The pointer is dead once the buffer is unlocked. While it is null AddCharQuad writes no
    // vertices.
    mVertexWrite = nullptr;
    CurrentPipe->UnlockVertexBuffer(buffer, STREAM_SCREEN);
    if (mVertexCount == 0) return VX_OK;

    // Another target is drawn on for this string only: the renderer's
    // target (and the current view's viewport) come back afterwards.
    Surface* previous = CurrentPipe->GetRenderTarget();
    // No render target at all stands for the screen, so drawing to the screen surface then needs
    // no switch.
    const bool switched = target != previous && !(target == GetScreenSurface() && !previous);
    if (switched) CurrentPipe->SetRenderTarget(target, nullptr);
    CurrentPipe->BeginScene(false);
    // The quads run counter-clockwise on screen: text shows whatever cull
    // mode the last view left behind.
    const uint32_t cull = uint32_t(CurrentPipe->mCullMode);
    CurrentPipe->SetCullMode(D3DCULL_NONE);
    CurrentPipe->DrawVertexBuffer(buffer, start, mVertexCount, mShader, mTexture, mDrawFlags, mTextureDrawFlags,
                                  mAlphaRef, 0);
    CurrentPipe->SetCullMode(cull);
    if (switched) {
        CurrentPipe->SetRenderTarget(previous, nullptr);
        View* view = CurrentPipe->GetCurrentView();
        // A view without an area has no viewport to restore.
        if (view && view->Width() != 0 && view->Height() != 0) CurrentPipe->SetViewport(view);
    }
    return VX_OK;
}

// Positions are fractions of the target's size and are rounded: 0.1 of 1366 is 136.6 and becomes
// 137.
int32_t Font::DrawTextNdc(const char* text, float fx, float fy, Surface* target, uint32_t drawFlags) {
    if (!target) return VX_FAIL;
    return DrawText(text, int32_t(float(target->GetWidth()) * fx + 0.5f),
                    int32_t(float(target->GetHeight()) * fy + 0.5f), target, drawFlags);
}

// Adds one character to the locked buffer, or blits it, and returns how far x moves on. The caller
// must pass the returned sum back in as x, in the same units, because the position flag decides
// whether scaling happens here or was already applied.
int32_t Font::AddCharQuad(uint8_t c, int32_t x, int32_t y, Surface* target, uint32_t drawFlags) {
    if (!Drawable(c)) return 0;
    const FontGlyph& g = Glyph(c);
    const bool scalable = TestFlags(Flags(), FONTF_SCALABLE);
    // Scalable fonts draw each glyph's own box; the others draw the whole cell and let the glyph
    // width set the advance alone.
    const int32_t w = scalable ? g.width : mCellWidth;
    const int32_t h = scalable ? g.height : mCellHeight;
    if (TestFlags(Flags(), FONTF_TEXTURE)) {
        float left, top, right, bottom;
        // With the flag x and y are final pixels; without it they are unscaled units. At scale 2,
        // x = 10 gives a left edge of 10.5 or 21, and a glyph 8 wide then ends at 26.5 or 37.
        if (drawFlags & FONTDRAW_UNSCALEDPOS) {
            left = float(x) + 0.5f;
            top = float(y) + 0.5f;
        } else {
            left = (float(x) + 0.5f) * mScaleX;
            top = (float(y) + 0.5f) * mScaleY;
        }
        if (drawFlags & FONTDRAW_UNSCALEDSIZE) {
            right = float(x + w) + 0.5f;
            bottom = float(y + h) + 0.5f;
        } else {
            right = left + float(w) * mScaleX;
            bottom = top + float(h) * mScaleY;
        }
        if (mVertexWrite) {
            // Two triangles, top left, bottom left, bottom right and bottom right, top right, top
            // left, so the buffer needs no indices.
            const float corners[6][4] = {{left, top, g.u0, g.v0},     {left, bottom, g.u0, g.v1},
                                         {right, bottom, g.u1, g.v1}, {right, bottom, g.u1, g.v1},
                                         {right, top, g.u1, g.v0},    {left, top, g.u0, g.v0}};
            for (const auto& v : corners) {
                // The fourth component is 1, as the positions are already in screen pixels and no
                // perspective divide applies.
                const float position[4] = {v[0], v[1], 0.0f, 1.0f};
                std::memcpy(mVertexWrite, position, 16);
                std::memcpy(mVertexWrite + 16, &mColor, 4);
                std::memcpy(mVertexWrite + 20, &v[2], 8);
                mVertexWrite += kScreenVertexBytes;
            }
            mVertexCount += 6;
        }
        mLastSpacing = g.rightBearing;
    } else if (mSurface && target) {
        // Starts one row down, past the row that held the width markers, and so copies one row
        // less.
        mSurface->Blit(g.x, g.y + 1, target, x, y, w, h - 1, mBackColor, 0, 0);
    }
    // When x counts final pixels the advance must be scaled too: width 12, bearing -2 and scale 2
    // give 11 * 2 = 22. Otherwise the plain glyph width goes back, because the next call scales
    // the position.
    if (drawFlags & FONTDRAW_UNSCALEDPOS) {
        const int32_t advance = scalable ? g.width + g.rightBearing + 1 : g.width;
        return int32_t(float(advance) * mScaleX + 0.5f);
    }
    return g.width;
}

// Fills the area one character takes up. The width includes the right bearing of a scalable font
// and is scaled and rounded; the height is the glyph's own, unscaled.
int32_t Font::FillCharBox(uint8_t c, int32_t x, int32_t y, Surface* surface, uint32_t color) {
    if (!Drawable(c) || !surface) return 0;
    const FontGlyph& g = Glyph(c);
    const int32_t advance = g.width + (TestFlags(Flags(), FONTF_SCALABLE) ? g.rightBearing : 0);
    const int32_t width = int32_t(float(advance) * mScaleX + 0.5f);
    surface->Fill(x, y, width, g.height, color);
    return width;
}

int32_t Font::FillTextBoxes(int32_t x, int32_t y, const char* text, uint32_t color, Surface* surface) {
    if (!text) return 0;
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i) x += FillCharBox(uint8_t(text[i]), x, y, surface, color);
    // Returns the number of characters, not the width in pixels.
    return int32_t(length);
}

int32_t Font::FillTextBoxesNdc(float fx, float fy, const char* text, uint32_t color, Surface* surface) {
    if (!surface) return 0;
    return FillTextBoxes(int32_t(float(surface->GetWidth()) * fx), int32_t(float(surface->GetHeight()) * fy), text,
                         color, surface);
}

// ---- Settings and measurement ----

void Font::SetColor(uint32_t color) {
    mColor = color;
    if (color >> 24)
        mDrawFlags |= 0x20u;
    else
        mDrawFlags &= ~0x20u;
}

void Font::SetBlendMode(uint32_t blendPair, int32_t level) {
    static constexpr uint32_t kAlphaRefs[5] = {191, 127, 63, 0, 8};
    mBlendPair = blendPair;
    // Level picks an entry of the table, so 0 means 191 and 4 means 8. A level outside 0 to 4
    // leaves the old threshold in place.
    if (level >= 0 && level <= 4) mAlphaRef = kAlphaRefs[level];
}

void Font::GetBlendMode(uint32_t* blendPair, uint32_t* alphaRef) const {
    if (blendPair) *blendPair = mBlendPair;
    if (alphaRef) *alphaRef = mAlphaRef;
}

// Replaces both words whole, including the 0x20 bit SetColor maintains; a later SetColor sets that
// bit again from the alpha byte.
void Font::SetDrawFlags(uint32_t drawFlags, uint32_t textureDrawFlags) {
    mDrawFlags = drawFlags;
    mTextureDrawFlags = textureDrawFlags;
}

// Stretches quads and measurements from now on. The sheet is not rendered again.
void Font::SetScale(float sx, float sy) {
    mScaleX = sx;
    mScaleY = sy;
}

void Font::SetName(const char* name) {
    // FindFont compares against this name, so the font is found under the new one from here on.
    if (name) UpperCopy(name, mName, sizeof mName);
}

int32_t Font::GetCharSize(uint8_t c, int32_t* width, int32_t* height) {
    // The return value is the width for a character with a glyph and otherwise the height. For one
    // without a glyph, *width is left as it was.
    int32_t result = int32_t(float(mCellHeight - 2) * mScaleY);
    if (height) *height = result;
    if (Drawable(c)) {
        result = int32_t(float(Glyph(c).width) * mScaleX);
        if (width) *width = result;
    }
    return result;
}

void Font::GetTextExtent(const char* text, int32_t* width, int32_t* height, uint32_t flags) const {
    const bool unscaled = (flags & FONTDRAW_UNSCALEDPOS) != 0;
    const float sx = unscaled ? 1.0f : mScaleX;
    const float sy = unscaled ? 1.0f : mScaleY;
    // Either flag gives the unscaled height, because the position flag has already set sy to 1.
    if (height) *height = (flags & FONTDRAW_UNSCALEDSIZE) ? mCellHeight - 2 : int32_t(float(mCellHeight - 2) * sy);
    if (!width) return;
    const bool scalable = TestFlags(Flags(), FONTF_SCALABLE);
    int32_t sum = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        const uint8_t c = uint8_t(*p);
        if (!Drawable(c)) continue;
        const FontGlyph& g = Glyph(c);
        const int32_t advance = g.width + (scalable ? g.rightBearing + 1 : 0);
        // With the position flag each advance is scaled and rounded on its own, as AddCharQuad
        // does; without it the sum is scaled once and truncated. Two characters of advance 11 at
        // scale 1.5 measure 17 + 17 = 34 in the first case and 33 in the second.
        sum += unscaled ? int32_t(float(advance) * mScaleX + 0.5f) : advance;
    }
    *width = int32_t(float(sum) * sx);
}

void Font::GetCellSize(int32_t* width, int32_t* height, bool scaled) const {
    if (width) *width = scaled ? int32_t(float(mCellWidth) * mScaleX) : mCellWidth;
    if (height) *height = scaled ? int32_t(float(mCellHeight) * mScaleY) : mCellHeight;
}

// ---- Engine-wide operations ----

void ReleaseFontVertexBuffers() {
    for (int32_t i = 0; i < g_FontList.Num(); ++i)
        if (Font* font = g_FontList.GetAtOrNull(i)) font->ReleaseVertexBuffer();
}

void ReleaseAllFonts() {
    // Goes by the list alone and ignores reference counts, so pointers callers still hold are dead
    // afterwards. Free comes first because the font may not be touched once it has been removed.
    while (Font* font = g_FontList.First()) {
        font->Free();
        g_FontList.Remove(font, true);
    }
}

int32_t EngineObject::CreateFont(const char* fileName, int32_t pointSize, int32_t weight, uint32_t color,
                                 uint32_t backColor, uint32_t flags, Font** out) {
    if (!fileName) {
        ReportError(VX_FAIL, "Invalid font name");
        return VX_FAIL;
    }
    char name[Font::kNameSize];
    // The base name alone identifies a font: "a/arial.tga" and "b/arial.bmp" both mean ARIAL. If
    // that font exists it is returned as it is, and the size, weight, colours and flags passed
    // here have no effect.
    BaseName(fileName, name, sizeof name);
    Font* font = FindFont(name);
    if (!font) {
        font = new Font;
        if (font->Init(fileName, pointSize, weight, color, backColor, flags) != VX_OK) {
            // Init may have failed halfway, so whatever it made is released first. The font is not
            // in the list yet and is deleted directly.
            font->Free();
            delete font;
            return VX_FAIL;
        }
        g_FontList.Add(font, true);
    }
    // Each successful call takes a reference, for new and found fonts alike, and needs its own
    // ReleaseFont.
    font->AddRef();
    if (out) *out = font;
    return VX_OK;
}

int32_t EngineObject::CreateFontSimple(const char* fileName, uint32_t flags, Font** out) {
    // Point size and weight 0 leave both to GDI when the name is a Windows face; the text is white
    // on black.
    return CreateFont(fileName, 0, 0, 0x00FFFFFFu, 0, flags, out);
}

Font* EngineObject::FindFont(const char* name) {
    if (!name) {
        ReportError(VX_FAIL, "Invalid font name");
        return nullptr;
    }
    char upper[Font::kNameSize];
    // Long names are cut to the same length as stored ones, so they still compare equal. The
    // returned font carries no new reference.
    UpperCopy(name, upper, sizeof upper);
    for (int32_t i = 0; i < g_FontList.Num(); ++i) {
        Font* font = g_FontList.GetAtOrNull(i);
        if (font && std::strcmp(font->GetName(), upper) == 0) return font;
    }
    return nullptr;
}

void EngineObject::ReleaseFont(Font* font) {
    // The pointer is looked up in the list before it is followed, so one whose font has already
    // gone is ignored.
    if (!font || !g_FontList.Find(font)) return;
    if (font->Release() > 0) return;
    font->Free();
    g_FontList.Remove(font, true);
}

void EngineObject::ReleaseFontByName(const char* name) {
    ReleaseFont(FindFont(name));
}

// An unknown name is a failure (-1), not a quiet success.
int32_t EngineObject::DrawTextByName(const char* name, const char* text, int32_t x, int32_t y, Surface* target) {
    Font* font = FindFont(name);
    if (!font) {
        ReportError(VX_FAIL, "Invalid font name %s", name ? name : "");
        return VX_FAIL;
    }
    // Draw flags of 0 mean that x and y are multiplied by the font's scale.
    return font->DrawText(text, x, y, target, 0);
}

int32_t EngineObject::DrawTextNdcByName(const char* name, const char* text, float fx, float fy, Surface* target) {
    if (fx > 1.0f || fy > 1.0f) {
        ReportError(VX_FAIL, "Floating point font locations must be in NDC (0.0 - 1.0)");
        return VX_FAIL;
    }
    // The fractions are of the display's size, not the target's, and are truncated, unlike in
    // DrawTextNdc: 0.1 of 1366 is 136 here.
    const int32_t width = CurrentPipe ? CurrentPipe->GetWidth() : 0;
    const int32_t height = CurrentPipe ? CurrentPipe->GetHeight() : 0;
    return DrawTextByName(name, text, int32_t(float(width) * fx), int32_t(float(height) * fy), target);
}

void EngineObject::SetFontScaleByName(const char* name, float sx, float sy) {
    if (Font* font = FindFont(name)) font->SetScale(sx, sy);
}

void EngineObject::SetFontDrawStateByName(const char* name, uint32_t, uint32_t drawFlags, uint32_t textureDrawFlags,
                                          uint32_t blendPair, int32_t alphaLevel) {
    if (Font* font = FindFont(name)) {
        // The third argument is ignored. alphaLevel is an index into SetBlendMode's table, not a
        // threshold.
        font->SetDrawFlags(drawFlags, textureDrawFlags);
        font->SetBlendMode(blendPair, alphaLevel);
    }
}

void EngineObject::GetTextExtentByName(const char* name, const char* text, int32_t* width, int32_t* height) {
    // For an unknown name both outputs keep the values the caller gave them.
    if (Font* font = FindFont(name)) font->GetTextExtent(text, width, height, 0);
}
