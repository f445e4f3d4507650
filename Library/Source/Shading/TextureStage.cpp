// Index
//   Construction and description
//   Blend presets
//   Loading: procedural textures, videos, frames by the naming convention
//   Releasing and the per-frame texture
#include "TextureStage.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "EngineState.h"
#include "PipeState.h"
#include "GraphicsPipe.h"
#include "GraphicsTexture.h"
#include "MaterialLib.h"
#include "VideoFile.h"

// ---------------------------------------------------------------------------
// Construction and description
// ---------------------------------------------------------------------------
TextureStage::~TextureStage() {
    // The stage owns its frame order and its video. The textures are a counted reference that is
    // not given back here, so ReleaseTextures has to come first.
    delete[] mFrameOrder;
    DeleteVideo();
}

TextureStage* TextureStage::CreateArray(int32_t count) {
    // A count of 0 or less gives null, which DestroyArray accepts because delete[] ignores it.
    return count > 0 ? new TextureStage[size_t(count)] : nullptr;
}

void TextureStage::DestroyArray(TextureStage* stages) {
    delete[] stages;
}

void TextureStage::DeleteVideo() {
    delete mVideo;
    mVideo = nullptr;
}

// A null name leaves both names as they were, yet the flags are still set and the result is still
// VX_OK.
int32_t TextureStage::SetName(const char* name, uint32_t flags) {
    SetTextureName(name);
    SetFlags(flags);
    return VX_OK;
}

void TextureStage::SetTextureName(const char* name) {
    if (!name) return;
    // Load rewrites mName, for example with a frame number, while mFileName keeps the name as
    // given so that a later Load can start from it again.
    CopyString(mName, name, kNameSize - 1);
    CopyString(mFileName, name, kNameSize - 1);
}

void TextureStage::SetBlendFactor(float factor) {
    mBlendFactor = factor;
    // A factor outside 0..1 would spill into the neighbouring bytes.
    const float scaled = factor * 255.0f;
    // The negated test also sends NaN to 0. A factor of 0.5 scales to 127.5, is cut to 127 (0x7F)
    // and becomes 0x7F7F7F7F when multiplied out to all four bytes.
    const uint32_t byte = !(scaled > 0.0f) ? 0u : scaled >= 255.0f ? 255u : uint32_t(scaled);
    mBlendFactorColor = byte * 0x01010101u;
}

void TextureStage::SetBlendFactorColor(uint32_t argb) {
    mBlendFactorColor = argb;
    // Only the lowest byte sets the factor: 0x80FF0040 gives 64 / 255, about 0.25, whatever the
    // other three bytes hold.
    mBlendFactor = float(argb & 0xFF) / 255.0f;
}

void TextureStage::SetAlphaRefLevel(int32_t level) {
    static const uint32_t kRefs[4] = {191, 127, 63, 1};
    // Level 0 gives 191 and level 3 gives 1; a level outside 0..3 keeps the present reference.
    if (level >= 0 && level < 4) mAlphaRef = kRefs[level];
}

// The two mip flags exclude each other, so each mode clears the other's flag before setting its
// own. Any other mode clears both and leaves a single level.
void TextureStage::SetMipLevels(uint32_t mode, int32_t count) {
    if (mode == TEXF_AUTOMIP) {
        ClearFlags(TEXF_EXPLICITMIP);
        SetFlags(TEXF_AUTOMIP);
        // Anything below 1 is stored as -1 here, whereas the explicit mode stores the count as
        // given.
        mMipLevels = count >= 1 ? count : -1;
    } else if (mode == TEXF_EXPLICITMIP) {
        ClearFlags(TEXF_AUTOMIP);
        SetFlags(TEXF_EXPLICITMIP);
        mMipLevels = count;
    } else {
        ClearFlags(TEXF_AUTOMIP | TEXF_EXPLICITMIP);
        mMipLevels = 1;
    }
}

void TextureStage::SetFrameOrder(const uint32_t* numbers, int32_t count) {
    // The old order is freed before the new one is copied, so numbers must not point into this
    // stage's own array.
    delete[] mFrameOrder;
    mFrameOrder = nullptr;
    mSeqCount = 0;
    if (count <= 0) return;
    mFrameOrder = new uint32_t[size_t(count)];
    if (numbers)
        std::memcpy(mFrameOrder, numbers, sizeof(uint32_t) * size_t(count));
    else
        std::memset(mFrameOrder, 0, sizeof(uint32_t) * size_t(count));
    // Set last, once the array is filled. With null numbers every position shows frame 0.
    mSeqCount = count;
}

void TextureStage::GetFrameOrder(uint32_t* numbers, int32_t* count) const {
    // Callers can ask for the count alone by passing null numbers, then make room for that many
    // entries; the copy below does not check the size of their array.
    if (count) *count = mSeqCount;
    if (numbers && mFrameOrder) std::memcpy(numbers, mFrameOrder, sizeof(uint32_t) * size_t(mSeqCount));
}

void TextureStage::SetAnimRate(float framesPerSecond) {
    // 25 frames a second gives 0.04. Zero, negative, NaN and infinite rates give 0, which
    // AdvanceFrameTimer treats as due every frame.
    mFrameInterval = framesPerSecond > 0.0f && std::isfinite(framesPerSecond) ? 1.0f / framesPerSecond : 0.0f;
}

// ---------------------------------------------------------------------------
// Blend presets
// ---------------------------------------------------------------------------
void TextureStage::ApplyBlendPresets() {
    constexpr int32_t kNone = -1;  // the preset stays as it was
    int32_t color = kNone, alpha = kNone;
    auto set = [&](int32_t c, int32_t a) {
        color = c;
        alpha = a;
    };
    // The type is looked at first, and the blend only where the type leaves it open. With
    // BLEND_ADD a plain stage gets 8 and 7, while a diffuse map falls to the default branch and
    // gets 2 and 7.
    switch (mStageType) {
        case STAGE_SPECULARMAP: set(13, 2); break;
        case STAGE_OPACITYMAP: set(2, 2); break;
        case STAGE_PLAIN:
        case STAGE_CUBEMAP:
            // With any other blend, plain and cube stages keep both values at kNone.
            if (mStageBlend == BLEND_ADD) set(8, 7);
            if (mStageBlend == BLEND_LERP) set(17, 7);
            break;
        case STAGE_LIVESPHERE: set(8, 1); break;
        case STAGE_COMPUTATIONAL:
            if (mStageBlend == BLEND_LERP) set(17, 2);
            if (mStageBlend == BLEND_DIFFUSE) set(14, 6);
            break;
        default:
            switch (mStageBlend) {
                case BLEND_REPLACE: set(1, 3); break;
                case BLEND_ADD: set(2, 7); break;
                case BLEND_SHADER:
                case BLEND_BLEND: break;
                case BLEND_LERP: set(17, 2); break;
                case BLEND_DIFFUSE: set(4, 2); break;
                case BLEND_SELECTALPHA: set(1, 2); break;
                // Blends without a case of their own, such as BLEND_DEFAULT and BLEND_MULTIPLY,
                // end here.
                default: set(4, 2); break;
            }
    }
    // Recorded only: the device gets the states when the stage is drawn.
    mBlendState.SetApply(false);
    mBlendState.SetColorPreset(color);
    mBlendState.SetAlphaPreset(alpha);
    mBlendState.SetApply(true);
}

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------
uint8_t SpecularPowerTexel(int32_t i, float power) {
    // The position runs over 1024 steps, the width Load asks for. Texel 512 with power 2 gives
    // 0.25 * 256 = 64.
    const double v = std::pow(double(i) / 1024.0, double(power)) * 256.0;
    // Texel 0 with a negative power is infinite, and converting such a value to an integer is
    // undefined, so these give 0 before the cast.
    if (!std::isfinite(v) || v >= 4294967296.0 || v <= -4294967296.0) return 0;
    return uint8_t(int64_t(v) & 0xFF);
}

int32_t TextureStage::LoadFailed(const char* materialName, bool report) {
    // The message is chosen while mVideo still exists, so the video must not be deleted any
    // earlier.
    if ((mFlags & TEXF_VIDEO) && mVideo)
        ReportError(VX_FAIL, "Error initializing video file texture %s", mName);
    else if (materialName)
        ReportError(VX_FAIL, "Error loading texture %s for material %s", mName, materialName);
    else
        ReportError(VX_FAIL, "Error loading texture %s", mName);
    // Video and flag go together, so the stage does not claim a video it no longer has.
    if (mVideo) {
        DeleteVideo();
        ClearFlags(TEXF_VIDEO);
    }
    // The error is recorded either way; report only decides whether it is dispatched at once. The
    // result is VX_FAIL in both cases, so callers can return it directly.
    if (report) DispatchLastError();
    return VX_FAIL;
}

// A shared texture made by the engine: found by name, or made, filled and
// listed. A texture that cannot be made is no success: the stage keeps none.
int32_t TextureStage::LoadProcedural(const char* name, int32_t width, int32_t height, uint32_t surfaceFlags,
                                     float power, const char* materialName, bool report) {
    GraphicsTexture* texture = FindTexture(name);
    if (!texture) {
        texture = GraphicsTexture::CreateArray(1);
        bool made = texture->Init(name, width, height, PFC_A8R8G8B8, 1, surfaceFlags, 0) == VX_OK &&
                    texture->GetDeviceBaseTexture(SYSTEMTEXTURE);
        if (made && (surfaceFlags & SURF_CUBE)) {
            // Without a current pipe the cube map cannot be filled, and that counts as a failure.
            made = CurrentPipe && SUCCEEDED(CurrentPipe->FillNormalizerCubeMap(texture));
        } else if (made) {
            auto* texels = static_cast<uint8_t*>(texture->Lock(SYSTEMTEXTURE, 0, 2));
            made = texels != nullptr;
            // Each texel is four bytes, all set to the same value. Only the first row is written,
            // which is enough for the height of 1 that Load passes for this map.
            for (int32_t i = 0; made && i < width; ++i) std::memset(texels + i * 4, SpecularPowerTexel(i, power), 4);
            if (texels) texture->Unlock(SYSTEMTEXTURE, 0, 2);
        }
        if (!made) {
            // The texture is not in the list yet, so nobody else can hold it and it is destroyed
            // directly.
            texture->Release();
            GraphicsTexture::DestroyArray(texture);
            // LoadFailed prints mName, so it has to carry the procedural name by then.
            CopyString(mName, name, kNameSize - 1);
            return LoadFailed(materialName, report);
        }
        TextureList.Add(texture, false);
    }
    mTextures = texture;
    // Each stage takes its own reference, whether the texture was found or just made;
    // ReleaseTextures gives it back.
    texture->Surface::AddRef();
    return VX_OK;
}

int32_t TextureStage::Load(const char* materialName, const char* uniqueSuffix, float specularPower, bool report) {
    // A previous Load may have left a frame number in mName, and adding to that would look for the
    // wrong files.
    if (mFileName[0]) CopyString(mName, mFileName, kNameSize - 1);
    switch (mStageType) {
        case STAGE_COMPUTATIONAL:
        case STAGE_NOTEXTURE: return VX_OK;
        case STAGE_NORMALIZER:
            return LoadProcedural("CUBENORMALIZER", 16, 16, SYSTEMTEXTURE | SURF_CUBE, 0.0f, materialName, report);
        case STAGE_SPECULARPOWERMAP: {
            char name[kNameSize];
            // The rounded name is also the key for sharing: powers 10.01 and 10.04 both become
            // SPECPOWER10.0 and use whichever texture was made first.
            std::snprintf(name, sizeof name, "SPECPOWER%.1f", double(specularPower));
            return LoadProcedural(name, 1024, 1, SYSTEMTEXTURE, specularPower, materialName, report);
        }
        default: break;
    }

    // Video stages open their video; other animated stages join the list
    // whose frame timers the scene advances.
    const bool video = (mAnimWord & ANIM_METHODMASK) == ANIM_VIDEO;
    if (video) {
        // A repeated Load would otherwise leak the video opened before.
        DeleteVideo();
        mVideo = new VideoFile;
        if (mVideo->Open(mName, 0, nullptr) != VX_OK) {
            DeleteVideo();
            ClearFlags(TEXF_VIDEO);
            ReportError(VX_FAIL, "Error initializing video file %s", mName);
            return VX_FAIL;
        }
        SetFlags(TEXF_VIDEO);
    } else if (mFrameCount >= 2) {
        g_MaterialLib.AddAnimatedStage(this);
    }

    char extension[16];
    // The extension is kept for the second file tried and for the unique names below.
    GetFileExtension(mName, extension, true);

    if (EngineOpts.mipMapping && (mFlags & (TEXF_AUTOMIP | TEXF_EXPLICITMIP))) {
        // Trilinear wins when both filter flags are set.
        mMipFilterMode = (mFlags & TEXF_TRILINEAR) ? 1 : (mFlags & TEXF_ANISOTROPIC) ? 2 : 0;
    } else {
        ClearFlags(TEXF_AUTOMIP | TEXF_EXPLICITMIP);
        mMipFilterMode = 0;
    }

    // A count from a file below 1 means one frame.
    const int32_t frames = mFrameCount < 1 ? 1 : mFrameCount;
    if (frames > kMaxFrames) return LoadFailed(materialName, report);
    char searchName[kNameSize + 2];
    // An animated array is known by the name of its first frame: four frames of fire are looked up
    // as fire00.
    std::snprintf(searchName, sizeof searchName, "%s%s", mName, frames > 1 ? "00" : "");
    // Only the head of another stage's array is shared: a pointer into its
    // middle would dangle when that stage lets the array go.
    GraphicsTexture* found = FindTexture(searchName);
    // A stage flagged unique passes over a match and loads its own copy.
    if (found && !(mFlags & TEXF_UNIQUE) && found->GetFrameIndex() == 0 && TextureList.Find(found)) {
        mTextures = found;
        found->Surface::AddRef();
        return VX_OK;
    }

    // Load options.
    uint32_t surfaceFlags = 0, textureFlags = 0;
    if (EngineOpts.mipMapping && (mFlags & (TEXF_AUTOMIP | TEXF_EXPLICITMIP)))
        surfaceFlags |= (mFlags & TEXF_AUTOMIP) ? SURF_AUTOMIP : SURF_EXPLICITMIP;
    textureFlags |= mFlags & (TEXF_NOREDUCE | TEXF_NOCOMPRESSION);
    if (mStageType == STAGE_OPACITYMAP) surfaceFlags |= SURF_ALPHAWANTED;
    // Only the types in the default branch can become render targets or use the colour key; for
    // plain, sphere and cube stages those flags are ignored.
    switch (mStageType) {
        case STAGE_PLAIN:
        case STAGE_SPHEREMAP: surfaceFlags |= SYSTEMTEXTURE; break;
        case STAGE_CUBEMAP:
            surfaceFlags |= SYSTEMTEXTURE | SURF_CUBE;
            textureFlags |= TEXF_NOREDUCE | TEXF_NOCOMPRESSION;
            break;
        default:
            if (mFlags & TEXF_RENDERTARGET) {
                textureFlags |= TEXF_RENDERTARGET | TEXF_NOREDUCE | TEXF_NOCOMPRESSION;
                surfaceFlags |= SURF_RENDERTARGET | VIDEOTEXTURE | SURF_NODEPTH;
            }
            surfaceFlags |= SYSTEMTEXTURE;
            if (mFlags & TEXF_ALPHATEST) surfaceFlags |= SURF_COLORKEY;
    }

    GraphicsTexture* array = GraphicsTexture::CreateArray(frames);
    for (int32_t i = 0; i < frames; ++i) {
        GraphicsTexture& frame = array[i];
        frame.SetFrameIndex(i);
        // Every frame carries the full count. FrameTexture and UpdateVideoFrame read it from the
        // head to bound their look-ups.
        frame.SetArrayCount(frames);
        if (!EngineOpts.mipMapping || !(mFlags & (TEXF_AUTOMIP | TEXF_EXPLICITMIP))) frame.SetMipLevels(1);
        bool loaded;
        if (mVideo) {
            // A video stage reads no image file: its texture is made at the video's size, for
            // decoded frames to be written into.
            loaded = frame.Init(searchName, mVideo->GetWidth(), mVideo->GetHeight(), 0, 4, SYSTEMTEXTURE, 0) == VX_OK &&
                     frame.GetDeviceBaseTexture(SYSTEMTEXTURE);
        } else {
            // File names are built at path size; the texture keeps 63 characters.
            char ddsName[kNameSize + 16], ownName[kNameSize + 32];
            if (frames > 1) {
                std::snprintf(ddsName, sizeof ddsName, "%s%.2d%s", mName, int(i), ".DDS");
                std::snprintf(ownName, sizeof ownName, "%s%.2d%s", mName, int(i), extension);
            } else {
                std::snprintf(ddsName, sizeof ddsName, "%s%s", mName, ".DDS");
                std::snprintf(ownName, sizeof ownName, "%s%s", mName, extension);
            }
            // The DDS file is tried first and the file's own extension only if that fails. Frame 3
            // of fire with extension .tga tries fire03.DDS, then fire03.tga.
            loaded =
                frame.LoadFromFile(ddsName, 0, 0, 0, mMipLevels, mChromaKey, surfaceFlags, textureFlags) == VX_OK ||
                frame.LoadFromFile(ownName, 0, 0, 0, mMipLevels, mChromaKey, surfaceFlags, textureFlags) == VX_OK;
        }
        if (!loaded) {
            // Frames after i have not been loaded yet, so releasing stops at the one that failed.
            // Nothing has been listed, and the whole array can go.
            for (int32_t j = 0; j <= i; ++j) array[j].Release();
            GraphicsTexture::DestroyArray(array);
            return LoadFailed(materialName, report);
        }
        if ((mFlags & TEXF_UNIQUE) && uniqueSuffix) {
            char base[kNameSize];
            CopyString(base, frame.GetName(), kNameSize - 1);
            if (char* dot = std::strrchr(base, '.')) {
                *dot = '\0';
                char unique[kNameSize + 32];
                // The suffix always takes four characters, padded with spaces on the left or cut:
                // wall.DDS with suffix 0012 and extension .tga becomes wall0012.tga. A name
                // without a dot is left alone.
                std::snprintf(unique, sizeof unique, "%s%4.4s%s", base, uniqueSuffix, extension);
                frame.SetExactName(unique);
            }
        }
    }
    // From here mName is the name the array is found by, including the 00 of an animated stage.
    CopyString(mName, searchName, kNameSize - 1);
    // Listed only after every frame has loaded, so other stages cannot find a half-filled array.
    TextureList.Add(array, false);
    array->Surface::AddRef();
    mTextures = array;
    return VX_OK;
}

// ---------------------------------------------------------------------------
// Releasing and the per-frame texture
// ---------------------------------------------------------------------------
void TextureStage::ReleaseTextures(bool keepFrameOrder) {
    // The pointer is looked up in the list before it is used, so an array no longer listed is not
    // touched.
    if (mTextures && TextureList.Find(mTextures)) {
        // The last reference releases every frame and deletes the array.
        ReleaseTexture(mTextures);
        mTextures = nullptr;
    }
    // Frees the frame order and sets its count to 0; a caller about to load again can keep it.
    if (!keepFrameOrder) SetFrameOrder(nullptr, 0);
}

GraphicsTexture* TextureStage::UpdateVideoFrame(int32_t frame) {
    if ((mFlags & TEXF_VIDEO) && mVideo) {
        // Video stages ignore the frame number. With video textures switched off this gives null,
        // whereas Material::UpdateStageTexture keeps showing the last decoded frame.
        if (!EngineOpts.videoTextures || !mTextures) return nullptr;
        mVideo->DecodeNextFrame(mTextures, 0, 0, 0);
        mTextures->ClearFlags(SURF_REFRESHED);
        return mTextures;
    }
    if (!mTextures || frame < 0) return nullptr;
    const int32_t frames = mTextures->GetArrayCount() > 1 ? mTextures->GetArrayCount() : 1;
    // The frame must lie within both the loaded array and the stage's own count. With four frames
    // loaded and a stage count of 2, frame 3 gives null, not frame 0 as in FrameTexture.
    return frame < frames && frame < (mFrameCount < 1 ? 1 : mFrameCount) ? &mTextures[frame] : nullptr;
}
