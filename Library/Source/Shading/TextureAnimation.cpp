// Texture frame animation: a stage's timer, the step of a strip's position
// in the stage's frame sequence, and the texture a stage gives a strip.
//
// Timing is per stage and the position per strip (MeshStrip::mFrameIndex),
// so strips of one material animate on their own. Every number that picks a
// frame comes from a file (sequence entries, stored positions, frame
// counts), so each look-up is bounded: a position outside the sequence or a
// frame number outside the texture array gives frame 0.
#include <cmath>
#include <cstdlib>

#include "EngineState.h"
#include "GraphicsTexture.h"
#include "Material.h"
#include "Mesh.h"
#include "ReflectionMapper.h"
#include "StageCodes.h"
#include "VideoFile.h"

void TextureStage::AdvanceFrameTimer(float timeStep) {
    // No interval (a stored rate of 0 or one too large) would make the
    // remainder below NaN: such a stage is due every frame.
    if (!(mFrameInterval > 0.0f) || !std::isfinite(mFrameInterval)) {
        SetFlags(TEXF_FRAMEDUE);
        mFrameTime = 0.0f;
        return;
    }
    if (mFrameTime >= mFrameInterval) {
        SetFlags(TEXF_FRAMEDUE);
        mFrameTime = std::fmod(mFrameTime, mFrameInterval);
    } else {
        ClearFlags(TEXF_FRAMEDUE);
        mFrameTime += timeStep;
    }
}

int32_t TextureStage::NextFramePosition(int32_t p, bool* hideOwner) const {
    const int32_t n = mSeqCount;
    if (mFrameCount <= 1 || p >= n || !(mFlags & TEXF_FRAMEDUE)) return p;
    // A sequence of one entry has nowhere to go (a pendulum would step to 1).
    if (n < 2) return 0;
    // Bits above the method's four are kept, so a word with any of the
    // upper ones set matches no method and never advances.
    switch (mAnimWord & (0xFFFF0000u | ANIM_METHODMASK)) {
        case ANIM_CYCLE: return p + 1 == n ? 0 : p + 1;
        case ANIM_ONESHOT: return p < n - 1 ? p + 1 : n - 1;
        case ANIM_PENDULUM:
            // Negative positions run back towards 0: 0, 1, .., n-1, -(n-2), .., -1, 0.
            return (p == n - 1 ? -p : p) + 1;
        case ANIM_TRANSIENT:
            if (p + 1 < n) return p + 1;
            if (hideOwner) *hideOwner = true;
            return -1;
        default: return p;
    }
}

GraphicsTexture* TextureStage::FrameTexture(int32_t position) const {
    if (!mTextures) return nullptr;
    // |INT32_MIN| does not exist; it is outside every sequence anyway.
    const int64_t at = std::llabs(int64_t(position));
    int64_t frame = at < mSeqCount && mFrameOrder ? int64_t(mFrameOrder[at]) : 0;
    const int32_t loaded = mTextures->GetArrayCount() > 1 ? mTextures->GetArrayCount() : 1;
    if (frame >= mFrameCount || frame >= loaded) frame = 0;
    return &mTextures[frame];
}

GraphicsTexture* Material::UpdateStageTexture(MeshStrip* strip, int32_t stage) {
    // The index is checked where it is used: counted from the level's first
    // stage, not from 0.
    if (stage < 0) return nullptr;
    TextureStage* s = GetStage(GetFirstStage(kCurrentLevel) + stage);
    if (!s) return nullptr;
    const uint32_t flags = s->Flags();
    // A live reflection stage shows its mapper's map once the mapper has one.
    if (s->GetType() == STAGE_LIVECUBE && mReflectionMapper)
        if (GraphicsTexture* map = mReflectionMapper->GetTexture()) return map;
    if (s->GetFrameCount() > 1) {
        const bool still = !strip || (strip->Flags() & MSF_NOFRAMES_A);
        return still ? s->GetTextures() : s->FrameTexture(strip->mFrameIndex);
    }
    if (!(flags & (TEXF_VIDEO | TEXF_LIVEMAPPER))) return s->GetTextures();
    if (GraphicsTexture* texture = s->GetTextures(); texture && (flags & TEXF_VIDEO) && s->GetVideo()) {
        // With video textures switched off the last frame decoded stays, so
        // that the material keeps its texture.
        if (EngineOpts.videoTextures) {
            s->GetVideo()->DecodeNextFrame(texture, 0, 0, 0);
            texture->ClearFlags(SURF_REFRESHED);
        }
        return texture;
    }
    // A live reflection stage without a map yet shows its own texture.
    if (flags & TEXF_LIVEMAPPER) return s->GetTextures();
    return nullptr;
}

bool Material::AdvanceStripFrames(MeshStrip* strip) {
    if (!strip || (strip->Flags() & (MSF_NOFRAMES_A | MSF_NOFRAMES_B))) return false;
    bool hide = false;
    const int32_t first = GetFirstStage(kCurrentLevel);
    const int32_t count = GetNumLevelStages(kCurrentLevel);
    // Every due stage of the level moves the one position: two animated
    // stages step it twice in a frame.
    for (int32_t k = first; k < first + count; ++k)
        if (const TextureStage* s = GetStage(k)) strip->mFrameIndex = s->NextFramePosition(strip->mFrameIndex, &hide);
    return hide;
}
