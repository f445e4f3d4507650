/*
 * Gives textures their names, sizes, formats and level counts, and shares them by name through
 * TextureList. A create or load request first looks for a texture of that name; failing that, a
 * new one is set up and listed once setup has succeeded. A load reads the file's properties,
 * settles size, level count and format in that order, then loads the image. Destruction frees only
 * memory, so device objects must be released before an array is deleted.
 */
#include "GraphicsTexture.h"
#include "PixelFormatSizes.h"

#include <cmath>
#include <cstring>
#include <functional>

#include "EngineState.h"
#include "PipeState.h"
#include "FileNames.h"
#include "GraphicsPipe.h"
#include "ShaderSampler.h"

namespace {

// Zero passes, so a texture can be named before it has a size. For 256, 256 & 255 is 0; for 300,
// 300 & 299 is 296, so it fails.
bool PowerOfTwoUpToMax(int32_t v) {
    return v == 0 || (v >= 1 && v <= GraphicsTexture::kMaxSide && (v & (v - 1)) == 0);
}

// The rounded base-2 logarithm in the single precision the level counts are
// defined by (256 -> 8, 300 -> 8).
int32_t RoundedLog2(int32_t v) {
    return int32_t(std::log(float(v)) / 0.6931472f + 0.5f);
}

}  // namespace

// The elements keep an array count of 1 until SetArrayCount is called on the head. Without that
// call, only the first frame is searched and released.
GraphicsTexture* GraphicsTexture::CreateArray(int32_t count) {
    return new GraphicsTexture[count > 0 ? count : 1];
}

void GraphicsTexture::DestroyArray(GraphicsTexture* array) {
    delete[] array;
}

// Only a backslash ends a folder, and name must not be null; Init replaces null before it calls
// here.
void GraphicsTexture::SetName(const char* name) {
    const char* part = std::strrchr(name, '\\');
    CopyUpper(mName, part ? part + 1 : name, sizeof mName);
}

void GraphicsTexture::SetExactName(const char* name) {
    if (!name) name = "";
    CopyString(mName, name, kNameSize - 1);
}

int32_t GraphicsTexture::Init(const char* name, int32_t width, int32_t height, PixelFormatCode format, int32_t levels,
                              uint32_t surfaceFlags, uint32_t flags) {
    if (!name) name = "";
    if (!(flags & SURF_ANYSIZE) && (!PowerOfTwoUpToMax(width) || !PowerOfTwoUpToMax(height))) {
        ReportError(VX_FAIL, "Texture %s is not power of 2 size", name);
        DispatchLastError();
        return VX_FAIL;
    }
    if (surfaceFlags & (SYSTEMSURFACE | VIDEOSURFACE)) {
        ReportError(VX_FAIL, "Surface type must be SYSTEMTEXTURE or VIDEOTEXTURE");
        return VX_FAIL;
    }
    SetName(name);
    // A zero side leaves the texture named but without a surface, which is how LoadFromFile uses
    // Init before it knows the size.
    if (width >= 1 && height >= 1) {
        if (Surface::Init(width, height, format, levels, surfaceFlags) != VX_OK) {
            Release();
            // Release has emptied mName by now, so the message takes the argument.
            ReportError(VX_FAIL, "Error initializing texture surface for %s", name);
            return VX_FAIL;
        }
    }
    return VX_OK;
}

int32_t GraphicsTexture::LoadFromFile(const char* fileName, int32_t width, int32_t height, PixelFormatCode format,
                                      int32_t levels, uint32_t colorKey, uint32_t surfaceFlags, uint32_t textureFlags) {
    if (!fileName) {
        ReportError(VX_FAIL, "Invalid filename for texture file %s", "");
        return VX_FAIL;
    }
    uint32_t loadFlags = surfaceFlags;
    // Zero sizes set the name only; the surface comes later through LoadImage.
    Init(fileName, 0, 0, 0, 1, SYSTEMTEXTURE, 0);

    int32_t fileWidth = 0, fileHeight = 0, fileLevels = 0;
    PixelFormatCode fileFormat = PFC_NONE;
    // A file that is found but gives no size is no image either: without a
    // size nothing below can be worked out.
    if (GetImageFileInfo(fileName, &fileWidth, &fileHeight, &fileFormat, &fileLevels) != VX_OK || fileWidth < 1 ||
        fileHeight < 1) {
        ReportError(VX_FAIL, "Could not get info for texture file %s", fileName);
        Release();
        return VX_FAIL;
    }
    if ((surfaceFlags & SURF_RENDERTARGET) && IsDXTFormat(fileFormat)) {
        ReportError(VX_FAIL, "Source map for render target %s CANNOT be a DXTn format.", fileName);
        DispatchLastError();
        Release();
        return VX_FAIL;
    }
    // A requested side replaces the file's, and the level count and fitting below work from the
    // result.
    if (width > 0) fileWidth = width;
    if (height > 0) fileHeight = height;
    width = fileWidth;
    height = fileHeight;

    // Zero stands for the whole chain from here on, so both a request of -1 and a file reporting
    // no levels end up there.
    int32_t levelCount = fileLevels;
    if (levels > 0)
        levelCount = levels;
    else if (levels == -1)
        levelCount = 0;
    if (surfaceFlags & SURF_RENDERTARGET) levelCount = 1;
    const int32_t lw = RoundedLog2(width), lh = RoundedLog2(height);
    // The count is held against both sides, but the chain follows the longer one. For 256x64 the
    // logarithms are 8 and 6: 5 levels stay 5, while 7 exceeds 6 and becomes 8 + 1 = 9.
    if (levelCount == 0 || levelCount > lw || levelCount > lh) levelCount = (lw > lh ? lw : lh) + 1;

    // The number of halvings goes to LoadImage together with the already reduced size.
    int32_t skip = 0;
    if (!(textureFlags & TEXF_NOREDUCE)) skip = FitTextureSize(&width, &height, &levelCount, -1);

    if (format == 0) {
        // The 16-pixel test sees the fitted size: a 24x24 image halved once is 12x12 and is not
        // compressed.
        const bool compress = EngineOpts.textureCompression && CurrentPipe &&
                              CurrentPipe->SupportsCompressedTextures() &&
                              !(textureFlags & (TEXF_NOREDUCE | TEXF_NOCOMPRESSION)) && width >= 16 && height >= 16;
        if (compress) {
            if (IsDXTFormat(fileFormat))
                format = fileFormat;
            else if (fileFormat == PFC_A4R4G4B4 || fileFormat == PFC_A8R8G8B8 || fileFormat == PFC_X8R8G8B8)
                format = PFC_DXT5;
            else
                format = PFC_DXT1;
        } else if (surfaceFlags & SURF_RENDERTARGET) {
            format = CurrentPipe ? CurrentPipe->GetTextureFormatForDepth(1) : PFC_NONE;
        } else if (EngineOpts.textureColorDepth == 1) {
            // With this setting an automatic format has 16 bits per pixel, with alpha kept if the
            // flags ask for it or the file is A8R8G8B8.
            if (surfaceFlags & (SURF_COLORKEY | SURF_ALPHAWANTED))
                format = PFC_A4R4G4B4;
            else
                format = fileFormat == PFC_A8R8G8B8 ? PFC_A4R4G4B4 : PFC_R5G6B5;
        } else if (EngineOpts.textureColorDepth == 2) {
            format = PFC_A8R8G8B8;
        } else {
            // Palette images and formats without a code have no texture form
            // of their own: they are held as A8R8G8B8.
            format = (fileFormat == PFC_P8 || fileFormat == PFC_NONE) ? PFC_A8R8G8B8 : fileFormat;
        }
    }
    // Only the top byte of the key is kept: 0x80FF00FF becomes 0x80000000.
    if (surfaceFlags & SURF_COLORKEY) SetColorKey(colorKey & 0xFF000000u);
    if (!EngineOpts.imageFileSearch) loadFlags |= SURF_LOADNOTHING;

    // LoadImage is not passed the level count, so it has to be set beforehand.
    SetMipLevels(levelCount);
    if (LoadImage(fileName, width, height, format, loadFlags, skip) != VX_OK) {
        // The error is copied before Release and reported again afterwards, so it is the last one
        // whatever the release reports. Passing the text through "%s" keeps a percent sign in it
        // from being read as a format.
        const int32_t code = LastErrorCode();
        char text[kTextSize];
        GetLastError(nullptr, text);
        Release();
        ReportError(code, "%s", text);
        return VX_FAIL;
    }
    // With nothing loaded the texture still describes its file.
    if (loadFlags & SURF_LOADNOTHING) {
        SetSize(width, height);
        // This records the file's own format, not the one chosen above.
        SetPixelFormat(fileFormat, SURF_FORMATUNSET);
    }
    return VX_OK;
}

// This hides Surface::Release, so code that means to drop a reference must call that one by its
// qualified name.
int32_t GraphicsTexture::Release() {
    // A sampler that still names this texture would take a later texture at
    // the same address for one already bound.
    if (CurrentPipe) {
        for (ShaderSampler& sampler : CurrentPipe->mSamplers)
            if (sampler.GetTexture() == this) sampler.ClearTexture();
    }
    ReleaseHW();
    mName[0] = '\0';
    return VX_OK;
}

void GraphicsTexture::ReleaseVideoCache() {
    if ((Flags() & VIDEOTEXTURE) && GetDeviceBaseTexture(VIDEOTEXTURE) && CurrentPipe)
        CurrentPipe->ReleaseTextureCache(this, 0);
}

// Only the wanted name is upper-cased, so a stored name with lower-case letters from SetExactName
// is not matched.
GraphicsTexture* FindTexture(const char* name) {
    if (!name) return nullptr;
    char wanted[GraphicsTexture::kNameSize];
    CopyUpper(wanted, name, sizeof wanted);
    const bool wholeNames = std::strchr(wanted, '.') != nullptr;
    auto matches = [&](const GraphicsTexture& t) {
        const char* candidate = t.GetName();
        if (wholeNames) return std::strcmp(candidate, wanted) == 0;
        const char* dot = std::strchr(candidate, '.');
        // "WALL" has length 4 and matches "WALL.TGA" but not "WALL2.TGA", whose part before the
        // dot has length 5.
        const size_t n = dot ? size_t(dot - candidate) : std::strlen(candidate);
        return std::strlen(wanted) == n && std::strncmp(candidate, wanted, n) == 0;
    };
    for (int32_t i = 0; i < TextureList.Num(); ++i) {
        GraphicsTexture* head = TextureList.GetAtOrNull(i);
        // An empty entry ends the search; later entries are not looked at.
        if (!head) break;
        const int32_t frames = head->GetArrayCount() > 1 ? head->GetArrayCount() : 1;
        for (int32_t f = 0; f < frames; ++f)
            if (matches(head[f])) return &head[f];
    }
    return nullptr;
}

// ---- Engine-wide texture operations ----

int32_t EngineObject::FitTextureSize(int32_t* width, int32_t* height, int32_t* levels, int32_t detail) {
    // With a driver limit of 1024, 4096x2048 with 13 levels becomes 1024x512 with 11 levels, and 2
    // is returned.
    int32_t steps = 0;
    auto step = [&]() {
        *width >>= 1;
        *height >>= 1;
        if (*levels > 1) --*levels;
        ++steps;
    };
    if (CurrentPipe) {
        const VideoDriver* driver = CurrentPipe->GetVideoDriver(CurrentPipe->GetCurrentVideoDriverIndex());
        // An adapter whose capabilities could not be read reports 0: no limit.
        if (driver) {
            // Sides are halved only while both exceed 16, so a long, thin texture can stay above
            // the limit.
            const int32_t maxW = driver->maxTextureWidth > 0 ? driver->maxTextureWidth : INT32_MAX;
            const int32_t maxH = driver->maxTextureHeight > 0 ? driver->maxTextureHeight : INT32_MAX;
            while ((*width > maxW || *height > maxH) && *width > 16 && *height > 16) step();
        }
    }
    // Detail reduction applies only if the driver limit took no step; the two never add up.
    if (steps == 0) {
        const int32_t n = detail == -1 ? EngineOpts.textureDetail : detail;
        // A detail of 3 turns 256x64 into 128x32, then 64x16, and stops there after 2 steps.
        for (int32_t i = 0; i<n&& * width> 16 && *height > 16; ++i) step();
    }
    return steps;
}

// A texture of that name already loaded is shared; otherwise a new one is
// made by init and goes on the list, or is deleted again with *out null.
static int32_t ShareOrMakeTexture(GraphicsTexture** out, const char* name,
                                  const std::function<int32_t(GraphicsTexture*)>& init) {
    if (!out) {
        ErrorReporter::ReportError(VX_FAIL, "Invalid texture pointer for %s", name ? name : "");
        return VX_FAIL;
    }
    // The found texture may be a later frame of an array, and the reference is then taken on that
    // frame. A null name finds nothing, so it leads to a new texture.
    if (GraphicsTexture* found = FindTexture(name)) {
        found->AddRef();
        *out = found;
        return VX_OK;
    }
    GraphicsTexture* texture = GraphicsTexture::CreateArray(1);
    *out = texture;
    // DestroyArray releases no device objects, so init must clean up after its own failure, as
    // Init and LoadFromFile do.
    if (init(texture) != VX_OK) {
        GraphicsTexture::DestroyArray(texture);
        *out = nullptr;
        ErrorReporter::ReportError(VX_FAIL, "Error initializing texture %s", name ? name : "");
        return VX_FAIL;
    }
    texture->AddRef();
    // Listing comes last, so FindTexture cannot hand out a texture whose setup failed.
    TextureList.Add(texture, false);
    return VX_OK;
}

int32_t EngineObject::CreateTexture(GraphicsTexture** out, const char* name, int32_t width, int32_t height,
                                    PixelFormatCode format, int32_t levels, uint32_t surfaceFlags, uint32_t flags) {
    // A texture already listed under this name is returned as it is, even if its size, format or
    // flags differ from those asked for.
    return ShareOrMakeTexture(out, name, [&](GraphicsTexture* t) {
        return t->Init(name, width, height, format, levels, surfaceFlags, flags);
    });
}

int32_t EngineObject::LoadTexture(GraphicsTexture** out, const char* fileName, int32_t width, int32_t height,
                                  PixelFormatCode format, int32_t levels, uint32_t colorKey, uint32_t surfaceFlags,
                                  uint32_t textureFlags) {
    return ShareOrMakeTexture(out, fileName, [&](GraphicsTexture* t) {
        return t->LoadFromFile(fileName, width, height, format, levels, colorKey, surfaceFlags, textureFlags);
    });
}

// Every frame of the array is released with its head: frames are on no list
// of their own, so their device objects would otherwise stay behind.
static void ReleaseTextureArray(GraphicsTexture* head) {
    // The count must not exceed the number of elements allocated, since it indexes the array
    // directly.
    const int32_t frames = head->GetArrayCount() > 1 ? head->GetArrayCount() : 1;
    for (int32_t f = 0; f < frames; ++f) head[f].Release();
}

int32_t EngineObject::ReleaseTexture(GraphicsTexture* texture) {
    if (!texture || !TextureList.Find(texture)) {
        ReportError(VX_FAIL, "Invalid texture pointer");
        return VX_FAIL;
    }
    // The qualified call lowers the reference count; the plain Release would free the device
    // objects while others still use the texture.
    if (texture->Surface::Release() <= 0) {
        // The frames are released while the array still exists, and the entry leaves the list
        // before its memory goes.
        ReleaseTextureArray(texture);
        TextureList.Remove(texture, false);
        GraphicsTexture::DestroyArray(texture);
    }
    return VX_OK;
}

// Reference counts are ignored, so pointers still held elsewhere are invalid afterwards. Removing
// the head is what lets the loop advance and end.
void ReleaseAllTextures() {
    while (GraphicsTexture* head = TextureList.First()) {
        ReleaseTextureArray(head);
        TextureList.Remove(head, false);
        GraphicsTexture::DestroyArray(head);
    }
}
