/*
 * Turns numbered presets into Direct3D 9 texture stage states for one stage and passes on only the
 * values that differ from the cached ones. The preset setters walk a table entry and hand each
 * pair to SetState, which finds the cache slot through Cached, stores the value and calls the
 * device if the apply flag is on. The preset numbers are remembered as well, so a request for the
 * current preset ends before the table is read. Reset zeroes the cached states and then uses the
 * same setters to bring the stage to its starting presets.
 */
#include "StageBlendState.h"

#include "D3D9.h"
#include "ShaderDevice.h"

namespace {

struct StageSetting {
    uint32_t state;
    uint32_t value;
};

// The states of each preset in the order they are set.
struct StagePreset {
    // Only the first count settings are read; the rest of the array is zero-filled and must not be
    // sent.
    int count;
    StageSetting settings[4];
};

// The index is the preset number. Some entries are equal (4, 7 and 12; 9 and 15; 10 and 14), so a
// switch between them changes the remembered number but sends no state.
const StagePreset kColorPresetTable[StageBlendState::kColorPresets] = {
    /* 0 */ {1, {{D3DTSS_COLOROP, D3DTOP_DISABLE}}},
    /* 1 */ {2, {{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_TEXTURE}}},
    /* 2 */ {3, {{D3DTSS_COLOROP, D3DTOP_ADD}, {D3DTSS_COLORARG1, D3DTA_TEXTURE}, {D3DTSS_COLORARG2, D3DTA_CURRENT}}},
    /* 3 */ {0, {}},
    /* 4 */
    {3, {{D3DTSS_COLOROP, D3DTOP_MODULATE}, {D3DTSS_COLORARG1, D3DTA_TEXTURE}, {D3DTSS_COLORARG2, D3DTA_CURRENT}}},
    /* 5 */ {2, {{D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {D3DTSS_COLORARG1, D3DTA_TFACTOR}}},
    /* 6 */
    {3, {{D3DTSS_COLOROP, D3DTOP_MODULATE}, {D3DTSS_COLORARG1, D3DTA_TEXTURE}, {D3DTSS_COLORARG2, D3DTA_TFACTOR}}},
    /* 7 */
    {3, {{D3DTSS_COLOROP, D3DTOP_MODULATE}, {D3DTSS_COLORARG1, D3DTA_TEXTURE}, {D3DTSS_COLORARG2, D3DTA_CURRENT}}},
    /* 8 */
    {4,
     {{D3DTSS_COLOROP, D3DTOP_LERP},
      {D3DTSS_COLORARG0, D3DTA_TFACTOR},
      {D3DTSS_COLORARG2, D3DTA_CURRENT},
      {D3DTSS_COLORARG1, D3DTA_TEXTURE}}},
    /* 9 */
    {3, {{D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3}, {D3DTSS_COLORARG1, D3DTA_TEXTURE}, {D3DTSS_COLORARG2, D3DTA_SPECULAR}}},
    /* 10 */
    {3, {{D3DTSS_COLOROP, D3DTOP_MODULATE}, {D3DTSS_COLORARG1, D3DTA_CURRENT}, {D3DTSS_COLORARG2, D3DTA_DIFFUSE}}},
    /* 11 */
    {3, {{D3DTSS_COLOROP, D3DTOP_MODULATE}, {D3DTSS_COLORARG1, D3DTA_CURRENT}, {D3DTSS_COLORARG2, D3DTA_TEXTURE}}},
    /* 12 */
    {3, {{D3DTSS_COLOROP, D3DTOP_MODULATE}, {D3DTSS_COLORARG1, D3DTA_TEXTURE}, {D3DTSS_COLORARG2, D3DTA_CURRENT}}},
    /* 13 */
    {4,
     {{D3DTSS_COLOROP, D3DTOP_MULTIPLYADD},
      {D3DTSS_COLORARG0, D3DTA_CURRENT},
      {D3DTSS_COLORARG1, D3DTA_TEXTURE},
      {D3DTSS_COLORARG2, D3DTA_SPECULAR}}},
    /* 14 */
    {3, {{D3DTSS_COLOROP, D3DTOP_MODULATE}, {D3DTSS_COLORARG1, D3DTA_CURRENT}, {D3DTSS_COLORARG2, D3DTA_DIFFUSE}}},
    /* 15 */
    {3, {{D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3}, {D3DTSS_COLORARG1, D3DTA_TEXTURE}, {D3DTSS_COLORARG2, D3DTA_SPECULAR}}},
    /* 16 */
    {4,
     {{D3DTSS_COLOROP, D3DTOP_MULTIPLYADD},
      {D3DTSS_COLORARG2, D3DTA_TEXTURE},
      {D3DTSS_COLORARG1, D3DTA_TEXTURE},
      {D3DTSS_COLORARG0, D3DTA_DIFFUSE}}},
    /* 17 */
    {3,
     {{D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA}, {D3DTSS_COLORARG1, D3DTA_TEXTURE}, {D3DTSS_COLORARG2, D3DTA_CURRENT}}},
    /* 18 */
    {4,
     {{D3DTSS_COLOROP, D3DTOP_MULTIPLYADD},
      {D3DTSS_COLORARG0, D3DTA_CURRENT},
      {D3DTSS_COLORARG1, D3DTA_TEXTURE},
      {D3DTSS_COLORARG2, D3DTA_TFACTOR}}},
};

// Alpha presets 1..7 (index 0 unused: preset 0 sets nothing).
const StagePreset kAlphaPresetTable[8] = {
    /* 0 */ {0, {}},
    /* 1 */
    {3, {{D3DTSS_ALPHAOP, D3DTOP_MODULATE}, {D3DTSS_ALPHAARG1, D3DTA_TEXTURE}, {D3DTSS_ALPHAARG2, D3DTA_TFACTOR}}},
    /* 2 */
    {3, {{D3DTSS_ALPHAOP, D3DTOP_MODULATE}, {D3DTSS_ALPHAARG1, D3DTA_TEXTURE}, {D3DTSS_ALPHAARG2, D3DTA_CURRENT}}},
    /* 3 */ {2, {{D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {D3DTSS_ALPHAARG1, D3DTA_TEXTURE}}},
    /* 4 */ {2, {{D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {D3DTSS_ALPHAARG1, D3DTA_TFACTOR}}},
    /* 5 */ {2, {{D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {D3DTSS_ALPHAARG1, D3DTA_TEXTURE}}},
    /* 6 */
    {3, {{D3DTSS_ALPHAOP, D3DTOP_MODULATE}, {D3DTSS_ALPHAARG1, D3DTA_CURRENT}, {D3DTSS_ALPHAARG2, D3DTA_DIFFUSE}}},
    /* 7 */ {2, {{D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {D3DTSS_ALPHAARG1, D3DTA_CURRENT}}},
};

}  // namespace

// The null result for any other state is what makes SetState ignore it and GetState answer 0.
uint32_t* StageBlendState::Cached(uint32_t state) {
    switch (state) {
        case D3DTSS_COLOROP: return &mColorOp;
        case D3DTSS_COLORARG1: return &mColorArg1;
        case D3DTSS_COLORARG2: return &mColorArg2;
        case D3DTSS_ALPHAOP: return &mAlphaOp;
        case D3DTSS_ALPHAARG1: return &mAlphaArg1;
        case D3DTSS_ALPHAARG2: return &mAlphaArg2;
        case D3DTSS_COLORARG0: return &mColorArg0;
        case D3DTSS_ALPHAARG0: return &mAlphaArg0;
        default: return nullptr;
    }
}

uint32_t StageBlendState::GetState(uint32_t state) const {
    const uint32_t* value = const_cast<StageBlendState*>(this)->Cached(state);
    return value ? *value : 0;
}

bool StageBlendState::SetState(uint32_t state, uint32_t value) {
    uint32_t* cached = Cached(state);
    // False covers both an unknown state and an unchanged value, so it is no sign of an error.
    if (!cached || *cached == value) return false;
    *cached = value;
    // With apply off the new value is already cached at this point, and the result is false
    // although it changed.
    if (!mApply) return false;
    if (IDirect3DDevice9* device = GetShaderDevice())
        device->SetTextureStageState(mStage, static_cast<D3DTEXTURESTAGESTATETYPE>(state), value);
    return true;
}

void StageBlendState::SetColorPreset(int32_t preset) {
    // -1 as an argument means "leave the preset alone"; as a stored value it means that no preset
    // has been chosen yet.
    if (preset == mColorPreset || preset == -1) return;
    if (preset >= 0 && preset < kColorPresets) {
        const StagePreset& p = kColorPresetTable[preset];
        // SetState drops the repeats: going from preset 4 to 2 sends only COLOROP, because both
        // use TEXTURE and CURRENT as arguments.
        for (int i = 0; i < p.count; ++i) SetState(p.settings[i].state, p.settings[i].value);
    }
    // A number outside the table, such as 25, sets no state but is still remembered and returned
    // by GetColorPreset.
    mColorPreset = preset;
}

void StageBlendState::SetAlphaPreset(int32_t preset) {
    if (preset == mAlphaPreset || preset == -1) return;
    if (preset >= 1 && preset <= 7) {
        const StagePreset& p = kAlphaPresetTable[preset];
        for (int i = 0; i < p.count; ++i) SetState(p.settings[i].state, p.settings[i].value);
    }
    mAlphaPreset = preset;
}

void StageBlendState::SetTexCoordIndex(int32_t index) {
    // Cached has no slot for TEXCOORDINDEX, so this setter does its own comparison instead of
    // going through SetState.
    if (index == mTexCoordIndex || index == -1) return;
    if (IDirect3DDevice9* device = GetShaderDevice())
        device->SetTextureStageState(mStage, D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(index));
    mTexCoordIndex = index;
}

void StageBlendState::Reset(uint32_t stage) {
    mColorOp = mColorArg1 = mColorArg2 = mColorArg0 = 0;
    mAlphaOp = mAlphaArg1 = mAlphaArg2 = mAlphaArg0 = 0;
    // The setters return early on an equal number, so the remembered ones must be cleared for the
    // calls below to take effect.
    mColorPreset = mAlphaPreset = mTexCoordIndex = -1;
    // The stage has to be stored before the setters run, since they address the device by mStage.
    mStage = stage;
    // MODULATE, TEXTURE and CURRENT are all nonzero, so against the zeroed cache every state of
    // these two presets counts as changed.
    SetColorPreset(4);
    SetAlphaPreset(2);
    SetTexCoordIndex(static_cast<int32_t>(stage));
}
