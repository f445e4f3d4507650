// Scene-wide settings: ambient colour, fog, the reflection plane, defaults.
#include <gtest/gtest.h>

#include "Light.h"
#include "Scene.h"

// A bare Scene, with no device or file behind it, must already own directional light 0, which the
// last two checks read.
TEST(SceneSettings, Defaults) {
    Scene scene;
    EXPECT_EQ(scene.Flags(), uint32_t(SCENEF_ANIMATETEXTURES));
    uint32_t packed = 0;
    scene.GetAmbientColorPacked(&packed);
    EXPECT_EQ(packed, 0x858585u) << "0.525 x 255 = 133.875, truncated";
    EXPECT_EQ(scene.GetFogMode(), FOG_NONE);
    EXPECT_EQ(scene.GetFogOut(), 100000.0f);
    EXPECT_EQ(scene.GetMaxShadowUpdates(), 8);
    EXPECT_EQ(scene.GetMaxOmniLightsPerMesh(), 6);
    EXPECT_EQ(scene.GetShadowIntensity(), 1.0f);
    EXPECT_TRUE(scene.GetReflectionMatrix()->Flags() & MATRIXF_IDENTITY);
    ASSERT_NE(scene.GetDirectionalLight(0), nullptr);
    EXPECT_EQ(scene.GetDirectionalLight(0)->GetColorPacked(LIGHT_DIFFUSE), 0xFFFFFFu);
}

TEST(SceneSettings, AmbientColour) {
    Scene scene;
    scene.SetAmbientColor(255, 128, 0);
    uint32_t packed = 0;
    scene.GetAmbientColorPacked(&packed);
    // Red sits in the high byte: 255, 128, 0 pack to FF, 80, 00.
    EXPECT_EQ(packed, 0xFF8000u);
    int32_t r, g, b;
    scene.GetAmbientColorRGB(&r, &g, &b);
    EXPECT_EQ(g, 128);
}

TEST(SceneSettings, FogSetters) {
    Scene scene;
    // Mode 5 is refused, so the default FOG_NONE stays.
    scene.SetFogMode(5);
    EXPECT_EQ(scene.GetFogMode(), FOG_NONE);
    scene.SetFogMode(FOG_EXP2);
    EXPECT_EQ(scene.GetFogMode(), FOG_EXP2);
    // Cleared because earlier setters may have raised it; the check below must see only what
    // SetFogDensity does.
    scene.mFlags.ClearFlags(SCENEF_FOGCHANGED);
    scene.SetFogDensity(1.5f);
    EXPECT_EQ(scene.GetFogDensity(), 0.0f);
    EXPECT_FALSE(scene.Flags() & SCENEF_FOGCHANGED) << "an out-of-range density changes nothing";
    scene.SetFogIn(50);
    scene.SetFogOut(10);
    EXPECT_EQ(scene.GetFogOut(), 50.0f) << "an end before the start stores the start";
    scene.mFlags.ClearFlags(SCENEF_FOGCHANGED);
    // A negative start keeps the 50 set above, yet raises the changed flag, unlike the refused
    // density.
    scene.SetFogIn(-1);
    EXPECT_EQ(scene.GetFogIn(), 50.0f);
    EXPECT_TRUE(scene.Flags() & SCENEF_FOGCHANGED) << "ignored, but marked";
    scene.SetFogColor(1, 2, 3);
    EXPECT_EQ(scene.GetFogColorPacked(), 0x010203u);
}

TEST(SceneSettings, ReflectPlane) {
    Scene scene;
    // The normal (0, 2, 0) is scaled to length 1 but d stays 5, so the plane is y + 5 = 0; scaling
    // d too would give y = -2.5.
    scene.SetReflectPlane(0, 2, 0, 5);
    float a, b, c, d;
    scene.GetReflectPlane(&a, &b, &c, &d);
    EXPECT_EQ(b, 1.0f);
    EXPECT_EQ(d, 5.0f) << "d is not scaled";
    EXPECT_TRUE(scene.Flags() & SCENEF_REFLECTPLANE);
    // The reflection through y = -5: rows (1,0,0,0), (0,-1,0,0), (0,0,1,0), (0,-10,0,1).
    const Matrix* m = scene.GetReflectionMatrix();
    EXPECT_FLOAT_EQ(m->m[1][1], -1.0f);
    // Row 3 holds the translation, -2 * b * d = -10: y maps to -y - 10, which leaves y = -5 in
    // place.
    EXPECT_FLOAT_EQ(m->m[3][1], -10.0f);
    scene.SetReflectPlane(0, 0, 0, 0);
    EXPECT_FALSE(scene.Flags() & SCENEF_REFLECTPLANE);
    scene.SetReflectPlane(0, 0, 0, 3);  // no normal: cleared, no division by zero
    EXPECT_FALSE(scene.Flags() & SCENEF_REFLECTPLANE);
    // Null outputs are skipped; d reads 0, not the 3 just passed, because clearing resets the
    // whole plane.
    scene.GetReflectPlane(nullptr, nullptr, nullptr, &d);
    EXPECT_EQ(d, 0.0f);
    EXPECT_TRUE(scene.GetReflectionMatrix()->Flags() & MATRIXF_IDENTITY);
}
