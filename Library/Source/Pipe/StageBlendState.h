// One texture stage's colour and alpha operations and arguments, set as
// numbered presets. The last value of every state is kept so that only
// changes reach the device.
#pragma once

#include <cstdint>

#include "ShaderProps.h"

class StageBlendState : public ShaderProps {
public:
    static constexpr int32_t kColorPresets = 19;  // 0..18

    // Cached values 0 and presets -1 until the first Reset or setter, so a
    // stage's own state compares and copies defined values.
    StageBlendState() = default;

    // Cached states: COLOROP, COLORARG1, COLORARG2, ALPHAOP, ALPHAARG1,
    // ALPHAARG2, COLORARG0, ALPHAARG0. True when a value changed and apply is on.
    bool SetState(uint32_t state, uint32_t value);
    void SetColorPreset(int32_t preset);
    void SetAlphaPreset(int32_t preset);
    // Sent whenever it changes, whatever the apply flag says.
    void SetTexCoordIndex(int32_t index);
    void Reset(uint32_t stage);
    void Disable() { SetColorPreset(0); }
    void SetStage(uint32_t stage) { mStage = stage; }
    void SetApply(bool apply) { mApply = apply; }

    uint32_t GetStage() const { return mStage; }
    bool GetApply() const { return mApply; }
    int32_t GetColorPreset() const { return mColorPreset; }
    int32_t GetAlphaPreset() const { return mAlphaPreset; }
    int32_t GetTexCoordIndex() const { return mTexCoordIndex; }
    // The cached value of one of the eight states, 0 for any other state.
    uint32_t GetState(uint32_t state) const;

private:
    uint32_t* Cached(uint32_t state);

    uint32_t mColorOp = 0;
    uint32_t mColorArg1 = 0;
    uint32_t mColorArg2 = 0;
    uint32_t mColorArg0 = 0;
    uint32_t mAlphaOp = 0;
    uint32_t mAlphaArg1 = 0;
    uint32_t mAlphaArg2 = 0;
    uint32_t mAlphaArg0 = 0;
    bool mApply = true;
    uint32_t mStage = 0;
    int32_t mColorPreset = -1;
    int32_t mAlphaPreset = -1;
    int32_t mTexCoordIndex = -1;
};
