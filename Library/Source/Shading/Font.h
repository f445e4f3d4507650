// Text over the rendered frame. A font is either a Windows face whose glyphs
// GDI draws into a sheet that becomes a glyph texture, or a bitmap image
// (".BMP", ".TGA") holding a grid of glyph cells. Text is drawn as screen
// quads, six vertices a character, in one draw a string through the
// renderer's dynamic vertex buffers and "L0SCREENT0"; a bitmap font held as
// a plain surface copies each glyph's cell onto the target instead.
//
// Fonts are shared by name with a reference count on g_FontList (the
// engine-wide operations EngineObject::CreateFont and friends, Font.cpp).
// The destructor never calls the renderer: Free does, and the list may
// outlive the renderer at program exit.
#pragma once

#include <cstdint>

#include "EngineObject.h"
#include "FlagWord.h"
#include "tsList.h"

class Surface;
class GraphicsTexture;
class Shader;
class VantVertexBuffer;

// Creation flags, kept in the font's flag word.
enum FontFlags : uint32_t {
    FONTF_TEXTURE = 0x1,
    FONTF_SCALABLE = 0x2,
    FONTF_SPECULAR = 0x8,
    FONTF_TRANSPARENT = 0x10,
    FONTF_VIDEOMEMORY = 0x20,
    FONTF_ITALIC = 0x100,
    FONTF_UNDERLINE = 0x200,
    FONTF_STRIKEOUT = 0x400,
    FONTF_ALPHA191 = 0x1000,
    FONTF_ALPHA127 = 0x2000,
    FONTF_ALPHA63 = 0x4000,
    FONTF_WHITEONCLEAR = 0x8000,
    FONTF_BLACKONCLEAR = 0x10000,
    FONTF_BAKE = 0x40000,
    FONTF_DIGITS = 0x80000,
    FONTF_TEXTURE16 = 0x100000,
    FONTF_HASBUFFER = 0x1000000,
};

// Draw-flag bits of DrawText and GetTextExtent.
enum : uint32_t {
    FONTDRAW_UNSCALEDPOS = 64,  // positions unscaled, advances scaled
    FONTDRAW_UNSCALEDSIZE = 128,
};

struct FontGlyph {
    int16_t x = 0, y = 0;  // the cell's top-left pixel in the sheet
    uint8_t width = 0, height = 0;
    int8_t leftBearing = 0, rightBearing = 0;  // ABC widths A and C
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

class Font : public EngineObject, public FlagWord {
public:
    static constexpr int kNameSize = 64;
    static constexpr int kGlyphs = 256;
    static constexpr int kFirstChar = 32;

    Font() = default;
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    int32_t Init(const char* fileName, int32_t pointSize, int32_t weight, uint32_t color, uint32_t backColor,
                 uint32_t flags);
    int32_t Free();
    int32_t ReleaseVertexBuffer();
    void ReleaseTextureCache();

    // 0, -1 (the target cannot be drawn on, or no vertex space) or -2 (no text).
    int32_t DrawText(const char* text, int32_t x, int32_t y, Surface* target, uint32_t drawFlags);
    int32_t DrawTextNdc(const char* text, float fx, float fy, Surface* target, uint32_t drawFlags);
    int32_t AddCharQuad(uint8_t c, int32_t x, int32_t y, Surface* target, uint32_t drawFlags);
    int32_t FillCharBox(uint8_t c, int32_t x, int32_t y, Surface* surface, uint32_t color);
    int32_t FillTextBoxes(int32_t x, int32_t y, const char* text, uint32_t color, Surface* surface);
    int32_t FillTextBoxesNdc(float fx, float fy, const char* text, uint32_t color, Surface* surface);

    void SetColor(uint32_t color);
    uint32_t GetColor() const { return mColor; }
    void SetBlendMode(uint32_t blendPair, int32_t level);
    void GetBlendMode(uint32_t* blendPair, uint32_t* alphaRef) const;
    void SetDrawFlags(uint32_t drawFlags, uint32_t textureDrawFlags);
    uint32_t GetDrawFlags() const { return mDrawFlags; }
    uint32_t GetTextureDrawFlags() const { return mTextureDrawFlags; }
    void SetScale(float sx, float sy);
    float GetScaleX() const { return mScaleX; }
    float GetScaleY() const { return mScaleY; }
    void SetName(const char* name);
    const char* GetName() const { return mName; }
    int32_t GetCharSize(uint8_t c, int32_t* width, int32_t* height);
    void GetTextExtent(const char* text, int32_t* width, int32_t* height, uint32_t flags) const;
    void GetCellSize(int32_t* width, int32_t* height, bool scaled) const;
    int32_t AddRef() { return ++mRefCount; }
    int32_t Release() { return --mRefCount; }
    int32_t GetRefCount() const { return mRefCount; }

    int32_t GetLastChar() const { return mLastChar; }
    int32_t GetPointSize() const { return mPointSize; }
    const FontGlyph& Glyph(uint8_t c) const { return mGlyphs[c >= kFirstChar ? c - kFirstChar : 0]; }
    GraphicsTexture* GetTexture() const { return mTexture; }
    Surface* GetSurface() const { return mSurface; }
    uint32_t GetAlphaRef() const { return mAlphaRef; }
    uint32_t GetBackColor() const { return mBackColor; }

    // Reads the grid of a bitmap font's image (locked pixels of a 16-bit or
    // 32-bit format) into the glyph table; false for an image that holds no
    // usable grid. Public so that the reader can be exercised on bare pixels.
    bool ScanBitmapGlyphs(void* pixels, int32_t pitch, int32_t width, int32_t height, int32_t format, bool textureMode);

private:
    bool Drawable(uint8_t c) const { return c >= kFirstChar && c < mLastChar; }
    int32_t InitBitmapFont(const char* fileName, uint32_t flags);
    int32_t InitWindowsFont(const char* fileName, int32_t pointSize, int32_t weight, uint32_t color, uint32_t backColor,
                            uint32_t flags);
    int32_t RenderGlyphs(void* gdiFont);
    int32_t BakeGlyphs(void* gdiFont, const char* fileName);
    void DropVertexBuffer();

    char mName[kNameSize] = {};
    uint32_t mColor = 0;
    uint32_t mGridColor = 0;
    uint32_t mBackColor = 0;
    uint32_t mMarkColor = 0;
    int32_t mCellWidth = 1;
    int32_t mCellHeight = 1;
    int32_t mCellsPerRow = 1;
    int32_t mCellRows = 1;
    int32_t mLastChar = 127;
    int32_t mPointSize = 0;
    int32_t mLastSpacing = 0;
    uint32_t mDrawFlags = 0;
    uint32_t mTextureDrawFlags = 0;
    uint32_t mBlendPair = 0x10002;
    uint32_t mAlphaRef = 63;
    float mScaleX = 1.0f, mScaleY = 1.0f;
    int32_t mVertexCount = 0;
    VantVertexBuffer* mVertexBuffer = nullptr;
    uint8_t* mVertexWrite = nullptr;
    Surface* mSurface = nullptr;
    GraphicsTexture* mTexture = nullptr;
    Shader* mShader = nullptr;
    FontGlyph mGlyphs[kGlyphs] = {};
    int32_t mRefCount = 0;
};

// The engine-wide fonts (owned).
extern tsList<Font> g_FontList;

// The fonts' part of a device reset: every listed font lets go of its
// vertex buffer.
void ReleaseFontVertexBuffers();
// Frees and deletes every listed font (releasing all engine resources).
void ReleaseAllFonts();
