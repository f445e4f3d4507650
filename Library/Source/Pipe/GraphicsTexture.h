// A Surface used as a texture: its pixels live in a system-memory Direct3D
// texture and the texture cache gives it a device copy when it is drawn.
// Textures are shared by name through the engine-wide texture list.
#pragma once

#include <cstdint>

#include "Surface.h"

// Texture flags: those of a load, and the texture stage's flag word, which
// shares the table (material libraries, shader files and the Texture plug-in
// store it).
enum TextureFlags : uint32_t {
    TEXF_NOREDUCE = 0x1,        // no size fitting and no DXT compression
    TEXF_RENDERTARGET = 0x2,    // stage: loaded as a render target
    TEXF_EXPLICITMIP = 0x4,     // stage: its MIP level count applies
    TEXF_AUTOMIP = 0x8,         // stage: automatic MIP maps
    TEXF_TRILINEAR = 0x10,      // stage: MIP filter mode 1
    TEXF_ANISOTROPIC = 0x20,    // stage: MIP filter mode 2
    TEXF_ALPHATEST = 0x80,      // stage: chroma key; particle drawing tests alpha
    TEXF_UNIQUE = 0x100,        // stage: a copy of its own, named with the material's unique suffix
    TEXF_GLOBALSHADOW = 0x200,  // stage: the material gets flag 0x4000
    TEXF_LIVEMAPPER = 0x4000,
    TEXF_NOCOMPRESSION = 0x8000,
    TEXF_FRAMEDUE = 0x10000,  // stage: set by the animation timer
    TEXF_VIDEO = 0x40000,     // stage: a video plays into it
    TEXF_NOGLOBALSHADOW = 0x200000,
};

class GraphicsTexture : public Surface {
public:
    static constexpr int kNameSize = 64;
    // The largest side of a texture the engine makes (a power of two).
    static constexpr int32_t kMaxSide = 4096;

    GraphicsTexture() = default;
    // Releases nothing: callers release first.
    ~GraphicsTexture() = default;

    // Of flags only SURF_ANYSIZE is read.
    int32_t Init(const char* name, int32_t width, int32_t height, PixelFormatCode format, int32_t levels,
                 uint32_t surfaceFlags, uint32_t flags);
    // Width, height and format 0 take the file's; levels: a positive count,
    // -1 for the whole chain, 0 for the file's own.
    int32_t LoadFromFile(const char* fileName, int32_t width, int32_t height, PixelFormatCode format, int32_t levels,
                         uint32_t colorKey, uint32_t surfaceFlags, uint32_t textureFlags);
    // The device objects are released and the name emptied; always 0.
    // (Surface::Release lowers the reference count.)
    int32_t Release();
    void ReleaseVideoCache();

    const char* GetName() const { return mName; }
    uint32_t GetTextureFlags() const { return mTextureFlags; }
    void SetTextureFlags(uint32_t flags) { mTextureFlags = flags; }
    // Upper-cased, without folders, cut to kNameSize - 1 characters.
    void SetName(const char* name);
    // As given (a unique copy's suffix keeps its case), cut the same way.
    void SetExactName(const char* name);
    int32_t GetArrayCount() const { return mArrayCount; }
    void SetArrayCount(int32_t count) { mArrayCount = count; }
    int32_t GetFrameIndex() const { return mFrameIndex; }
    void SetFrameIndex(int32_t index) { mFrameIndex = index; }

    // Textures are allocated as arrays (one element, or an animated stage's
    // frames) and destroyed as arrays.
    static GraphicsTexture* CreateArray(int32_t count);
    static void DestroyArray(GraphicsTexture* array);

private:
    uint32_t mTextureFlags = 0;
    char mName[kNameSize] = {};
    int32_t mFrameIndex = 0;
    int32_t mArrayCount = 1;
};

// A loaded texture by name, or null. The name is compared upper-cased; a name
// without a dot matches textures whose names agree up to their first dot.
// The frames of arrays are searched too.
GraphicsTexture* FindTexture(const char* name);

// Engine shutdown: releases every texture array on the texture list, removes
// it and deletes it.
void ReleaseAllTextures();
