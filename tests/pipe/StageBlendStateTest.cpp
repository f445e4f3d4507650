/*
 * Checks the cached blend settings of one texture stage. Each test first sets the shader device to
 * null, so settings reach the cache alone and are read back from there. Reset gives a known
 * modulate state, which presets then change; the preset number and the states are kept apart,
 * since some presets record only their number.
 */
#include <gtest/gtest.h>

#include "D3D9.h"
#include "ShaderDevice.h"
#include "StageBlendState.h"

// Without a device the cache still follows every setting.
TEST(StageBlendState, ConstructedStateIsDefinedAndCallsNothing) {
    SetShaderDevice(nullptr);
    StageBlendState s;
    // Minus one means no preset chosen, which differs from preset 0, the one Disable records.
    EXPECT_EQ(s.GetColorPreset(), -1);
    EXPECT_EQ(s.GetAlphaPreset(), -1);
    EXPECT_EQ(s.GetTexCoordIndex(), -1);
    EXPECT_EQ(s.GetState(D3DTSS_COLOROP), 0u);
    EXPECT_TRUE(s.GetApply());
    EXPECT_EQ(s.GetStage(), 0u);
}

TEST(StageBlendState, ResetSetsModulatePresetsAndStageCoordinates) {
    SetShaderDevice(nullptr);
    StageBlendState s;
    s.Reset(3);
    EXPECT_EQ(s.GetStage(), 3u);
    EXPECT_EQ(s.GetColorPreset(), 4);
    EXPECT_EQ(s.GetAlphaPreset(), 2);
    // The coordinate index is the stage number given to Reset.
    EXPECT_EQ(s.GetTexCoordIndex(), 3);
    EXPECT_EQ(s.GetState(D3DTSS_COLOROP), uint32_t(D3DTOP_MODULATE));
    EXPECT_EQ(s.GetState(D3DTSS_COLORARG1), uint32_t(D3DTA_TEXTURE));
    EXPECT_EQ(s.GetState(D3DTSS_COLORARG2), uint32_t(D3DTA_CURRENT));
    EXPECT_EQ(s.GetState(D3DTSS_ALPHAOP), uint32_t(D3DTOP_MODULATE));
    EXPECT_EQ(s.GetState(D3DTSS_ALPHAARG2), uint32_t(D3DTA_CURRENT));
}

TEST(StageBlendState, PresetsWithoutStatesOnlyRecordTheNumber) {
    SetShaderDevice(nullptr);
    StageBlendState s;
    s.Reset(0);
    s.SetColorPreset(3);
    EXPECT_EQ(s.GetColorPreset(), 3);
    EXPECT_EQ(s.GetState(D3DTSS_COLOROP), uint32_t(D3DTOP_MODULATE));
    s.SetColorPreset(25);
    EXPECT_EQ(s.GetColorPreset(), 25);
    s.SetAlphaPreset(0);
    EXPECT_EQ(s.GetAlphaPreset(), 0);
    EXPECT_EQ(s.GetState(D3DTSS_ALPHAOP), uint32_t(D3DTOP_MODULATE));
    // A negative preset is ignored, so 25 stays.
    s.SetColorPreset(-1);
    EXPECT_EQ(s.GetColorPreset(), 25);
}

TEST(StageBlendState, UncachedStateChangesNothing) {
    SetShaderDevice(nullptr);
    StageBlendState s;
    // The cache has no place for state 7: the set returns false and a read gives 0.
    EXPECT_FALSE(s.SetState(7, 5));
    EXPECT_EQ(s.GetState(7), 0u);
}

TEST(StageBlendState, LerpPresetSetsAllFourColourStates) {
    SetShaderDevice(nullptr);
    StageBlendState s;
    s.Reset(1);
    s.SetColorPreset(8);
    EXPECT_EQ(s.GetState(D3DTSS_COLOROP), uint32_t(D3DTOP_LERP));
    EXPECT_EQ(s.GetState(D3DTSS_COLORARG0), uint32_t(D3DTA_TFACTOR));
    EXPECT_EQ(s.GetState(D3DTSS_COLORARG1), uint32_t(D3DTA_TEXTURE));
    EXPECT_EQ(s.GetState(D3DTSS_COLORARG2), uint32_t(D3DTA_CURRENT));
    s.Disable();
    EXPECT_EQ(s.GetColorPreset(), 0);
    EXPECT_EQ(s.GetState(D3DTSS_COLOROP), uint32_t(D3DTOP_DISABLE));
}
