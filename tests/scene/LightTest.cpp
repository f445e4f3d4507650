// Lights: defaults, switching and the active counts, colours, the scene's
// light operations and the per-mesh choice of omni lights.
#include <gtest/gtest.h>

#include <cmath>

#include "Instance.h"
#include "Light.h"
#include "Scene.h"

TEST(Light, NewLightDefaults) {
    Light light;
    float r, g, b;
    light.GetScaledColor(LIGHT_DIFFUSE, &r, &g, &b);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(light.GetIntensity(LIGHT_AMBIENT), 1.0f);
    // Ambient intensity starts at 1 but its colour at black, so a new light adds no ambient until
    // a colour is set. Specular is held back the other way, by an intensity of 0.
    EXPECT_EQ(light.GetColorPacked(LIGHT_AMBIENT), 0u);
    EXPECT_EQ(light.GetIntensity(LIGHT_SPECULAR), 0.0f);
    EXPECT_EQ(light.GetLocalPosition()[1], 1.0f);
    EXPECT_EQ(light.GetLocalDirection()[1], 1.0f);
    EXPECT_EQ(light.GetRange(), 1.0f);
    EXPECT_FALSE(light.IsActive());
    EXPECT_EQ(light.GetParentInstance(), nullptr);
    light.SetActive(true);  // no scene: nothing to count, no crash
    EXPECT_TRUE(light.IsActive());
}

TEST(Light, ColoursAndIntensities) {
    Light light;
    light.SetColor(LIGHT_AMBIENT, 255, 0, 0);
    EXPECT_EQ(light.GetColorPacked(LIGHT_AMBIENT), 0xFF0000u);
    EXPECT_EQ(light.GetColorPacked(4), 0u);
    // The SetColor above may have left this bit set. Clearing it first makes the check below prove
    // that the next call set it.
    light.ClearFlags(LIGHTF_COLORCHANGED);
    light.SetColor(7, 1, 2, 3);  // no such component: only the change flag
    EXPECT_TRUE(light.Flags() & LIGHTF_COLORCHANGED);
    light.SetColorPacked(LIGHT_DIFFUSE, 0x804020);
    light.SetIntensity(LIGHT_DIFFUSE, 0.5f);
    int32_t r, g, b;
    light.GetColorRGB(LIGHT_DIFFUSE, &r, &g, &b);
    // 0x80 is 128 and half of it about 64; green gives about 32. The expected values repeat the
    // same float steps because truncation would turn a hair under 64 into 63.
    EXPECT_EQ(r, int32_t(0x80 / 255.0f * 255.0f * 0.5f));  // trunc(c x 255 x intensity)
    EXPECT_EQ(g, int32_t(0x40 / 255.0f * 255.0f * 0.5f));
    light.SetIntensity(LIGHT_DIFFUSE, 1e30f);  // out of int range: clamped, not undefined
    light.GetColorRGB(LIGHT_DIFFUSE, &r, &g, &b);
    EXPECT_EQ(r, INT32_MAX);
}

TEST(Light, DirectionPlanesAndWorld) {
    Light light;
    // A zero vector has no length to divide by, so it must stay zero and not turn into NaN.
    light.SetDirection(0, 0, 0);
    EXPECT_EQ(light.GetLocalDirection()[0], 0.0f);
    EXPECT_EQ(light.GetLocalDirection()[1], 0.0f);
    // The length is 5, which gives 3/5 = 0.6 and 4/5 = 0.8.
    light.SetDirection(3, 0, 4);
    EXPECT_FLOAT_EQ(light.GetDirection()[0], 0.6f) << "normalised; world follows without a parent";
    EXPECT_FLOAT_EQ(light.GetDirection()[2], 0.8f);
    // The last argument is stored negated: 4 goes in and -4 is read back as the plane's fourth
    // value.
    light.SetPlane(2, 1, 2, 3, 4);
    EXPECT_EQ(light.GetPlane(2)[3], -4.0f);
    light.SetPlane(6, 1, 1, 1, 1);
    EXPECT_EQ(light.GetPlane(6), nullptr);
    // With a matrix: the position is transformed, the direction only turned.
    light.SetPosition(1, 2, 3);
    // The translation sits in elements 12 to 14 and the rest is identity. The position becomes 1 +
    // 10 = 11 and 3 + 30 = 33, while a direction treated as a point would wrongly end up at 10.6.
    const float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    light.UpdateWorld(move, true);
    float x, y, z;
    light.GetWorldPosition(&x, &y, &z);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(z, 33);
    EXPECT_FLOAT_EQ(light.GetDirection()[0], 0.6f);
}

TEST(Light, ActiveCountsFollowSwitching) {
    Scene scene;
    EXPECT_EQ(scene.mActiveLights[LIGHTGROUP_DIRECTIONAL], 1) << "DefaultDirLight";
    Light* omni = nullptr;
    ASSERT_EQ(scene.CreateLight(&omni, "LAMP", LIGHT_OMNI, 0), VX_OK);
    EXPECT_FALSE(omni->IsActive());
    omni->SetActive(true);
    // The count may move only when the state really changes. If each call counted, this one would
    // give 2 and a single switch-off would leave 1 behind.
    omni->SetActive(true);
    EXPECT_EQ(scene.GetNumActiveOmniLights(), 1) << "twice on counts once";
    // Switching on may already have raised this bit, so it is cleared to show that switching off
    // raises it too.
    scene.mFlags.ClearFlags(SCENEF_OMNICHANGED);
    omni->SetActive(false);
    EXPECT_EQ(scene.GetNumActiveOmniLights(), 0);
    EXPECT_TRUE(scene.Flags() & SCENEF_OMNICHANGED) << "switching off marks the set changed too";
    // A second switch-off must not take the count below zero.
    omni->SetActive(false);
    EXPECT_EQ(scene.GetNumActiveOmniLights(), 0);
    Light* spot = nullptr;
    scene.CreateLight(&spot, "SPOT", LIGHT_SPOT, LIGHTF_ACTIVE | LIGHTF_CASTSHADOW);
    EXPECT_TRUE(spot->IsActive());
    EXPECT_TRUE(spot->Flags() & LIGHTF_CASTSHADOW);
    EXPECT_TRUE(scene.Flags() & SCENEF_SPOTCHANGED);
    // The spot is still on when it is deleted, so deletion itself has to leave its group's count
    // at 0.
    scene.DeleteLight(spot);
    EXPECT_EQ(scene.mActiveLights[LIGHTGROUP_SPOT], 0);
    scene.DeleteLight(nullptr);
    // The address 1 is only a marker and is never dereferenced. Unlike null, it shows whether a
    // failed call wrote to the out pointer at all.
    Light* bad = reinterpret_cast<Light*>(1);
    EXPECT_EQ(scene.CreateLight(&bad, "BAD", 7, 0), VX_FAIL);
    EXPECT_EQ(bad, reinterpret_cast<Light*>(1)) << "out not written";
    scene.Clear();
}

TEST(Light, FirstDirectionalReplacesTheDefault) {
    Scene scene;
    Light* d = scene.GetDirectionalLight(0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->GetName(), "DefaultDirLight");
    EXPECT_TRUE(d->IsActive());
    EXPECT_NEAR(d->GetDirection()[0], 0.8384436f, 1e-6f);  // (0.2, 0, -0.13) normalised
    EXPECT_NEAR(d->GetDirection()[2], -0.5449884f, 1e-6f);
    Light *sun = nullptr, *moon = nullptr;
    // Created without LIGHTF_ACTIVE, so a count of 0 below can only mean that the default's own
    // count went with it.
    scene.CreateLight(&sun, "SUN", LIGHT_DIRECTIONAL, 0);
    EXPECT_EQ(scene.GetDirectionalLight(0), sun);
    EXPECT_EQ(scene.mActiveLights[LIGHTGROUP_DIRECTIONAL], 0) << "the default left switched off";
    // Replacement happens once: a second directional light is appended at index 1 and the first
    // keeps index 0.
    scene.CreateLight(&moon, "MOON", LIGHT_DIRECTIONAL, 0);
    EXPECT_EQ(scene.GetDirectionalLight(1), moon);
    scene.Clear();
}

TEST(Light, FindLightByNameAndParent) {
    Scene scene;
    Instance* a = nullptr;
    Instance* b = nullptr;
    scene.CreateInstance(&a, "A", 0);
    scene.CreateInstance(&b, "B", 0);
    Light *first = nullptr, *second = nullptr, *lower = nullptr;
    scene.CreateLight(&first, "LAMP", LIGHT_OMNI, 0);
    scene.CreateLight(&second, "LAMP", LIGHT_OMNI, 0);
    scene.CreateLight(&lower, "lamp2", LIGHT_OMNI, 0);
    first->SetParentInstance(a);
    second->SetParentInstance(b);
    // A null parent means any parent, since this light has one. Of the two lights called LAMP, the
    // earlier in the list is returned.
    EXPECT_EQ(scene.FindLight("lamp", nullptr), first) << "the name asked for is upper-cased";
    EXPECT_EQ(scene.FindLight("LAMP", b), second);
    // The stored name keeps its case, so the search compares LAMP2 with lamp2 and fails.
    EXPECT_EQ(scene.FindLight("lamp2", nullptr), nullptr) << "a lower-case name is never found";
    Light* longName = nullptr;
    scene.CreateLight(&longName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", LIGHT_VOLUME, 0);
    EXPECT_STREQ(longName->GetName(), "ABCDEFGHIJKLMNO") << "cut to 15";
    scene.Clear();
}

namespace {

// An omni light at p with range r, switched on.
Light* Omni(Scene& scene, const char* name, float x, float range, bool moveable = false) {
    Light* light = nullptr;
    // Lights that are off are passed over by CollectLights, so the helper switches them on at
    // creation.
    scene.CreateLight(&light, name, LIGHT_OMNI, LIGHTF_ACTIVE);
    light->SetPosition(x, 0, 0);
    light->SetRange(range);
    if (moveable) light->SetFlags(LIGHTF_MOVEABLE);
    return light;
}

}  // namespace

TEST(Light, PerMeshOmniReach) {
    // A mesh of radius 2 at the origin and a light of range 10: chosen while
    // d^2 <= (2 + 10)^2 = 144.
    struct Case {
        float x;
        bool chosen;
    };
    // The squared distances are 121, 144 and 169 against a limit of 144, so the middle case pins
    // the edge as included.
    const Case cases[] = {{11, true}, {12, true}, {13, false}};
    for (const Case& c : cases) {
        Scene scene;
        Instance instance;
        Omni(scene, "L", c.x, 10);
        const float centre[3] = {0, 0, 0};
        scene.CollectLights(&instance, centre, 2.0f, &scene.mLights[LIGHTGROUP_OMNI]);
        EXPECT_EQ(instance.GetNumLights(), c.chosen ? 1 : 0) << "light at x = " << c.x;
        scene.Clear();
    }
}

TEST(Light, PerMeshOmniLimitTakesTheNearest) {
    Scene scene;
    Instance instance;
    // Eight lights in list order at distances 80, 70, ..., 10; the one at 5
    // is moveable, so its key is 25 + 1000000 and it loses to every fixed one.
    Light* lights[8];
    // Places lights[0] at x = 80 down to lights[6] at x = 20. A range of 1000 puts them all in
    // reach, so only the ranking decides: lights[6] to lights[1] fill the six slots, and lights[0]
    // drops out along with the moveable one.
    for (int i = 0; i < 7; ++i) lights[i] = Omni(scene, "L", float(80 - 10 * i), 1000);
    lights[7] = Omni(scene, "M", 5, 1000, true);
    // At distance 1 this would take slot 0 if switched-off lights were considered.
    Light* off = Omni(scene, "OFF", 1, 1000);
    off->SetActive(false);
    const float centre[3] = {0, 0, 0};
    // The expected slots below rest on this limit. With seven fixed lights and one moveable, there
    // are more candidates than slots and a choice is forced.
    ASSERT_EQ(scene.GetMaxOmniLightsPerMesh(), 6);
    scene.CollectLights(&instance, centre, 1.0f, &scene.mLights[LIGHTGROUP_OMNI]);
    ASSERT_EQ(instance.GetNumLights(), 6);
    // Nearest fixed first: 10, 20, 30, 40, 50, 60 (lights 6, 5, 4, 3, 2, 1).
    for (int i = 0; i < 6; ++i) EXPECT_EQ(instance.GetLight(i), lights[6 - i]) << "slot " << i;
    EXPECT_EQ(instance.GetLight(6), nullptr);
    scene.Clear();
}

// Two candidates fit within the limit of six, so no ranking is applied. Callers cannot rely on
// slot 0 holding the nearest light.
TEST(Light, FewCandidatesKeepListOrder) {
    Scene scene;
    Instance instance;
    Light* far = Omni(scene, "FAR", 50, 1000);
    Light* near = Omni(scene, "NEAR", 5, 1000);
    const float centre[3] = {0, 0, 0};
    scene.CollectLights(&instance, centre, 1.0f, &scene.mLights[LIGHTGROUP_OMNI]);
    ASSERT_EQ(instance.GetNumLights(), 2);
    EXPECT_EQ(instance.GetLight(0), far);
    EXPECT_EQ(instance.GetLight(1), near);
    scene.Clear();
}

TEST(Light, ManyCandidatesAreAllConsidered) {
    // More than the 128 a fixed table would hold: the nearest still win.
    Scene scene;
    Instance instance;
    // These stand at x = 1000 down to 801, all within the reach of 5000 + 1.
    for (int i = 0; i < 200; ++i) Omni(scene, "L", float(1000 - i), 5000);
    // Added last, as candidate 201, so a search that stopped gathering early would miss it.
    Light* nearest = Omni(scene, "N", 1, 5000);
    const float centre[3] = {0, 0, 0};
    scene.CollectLights(&instance, centre, 1.0f, &scene.mLights[LIGHTGROUP_OMNI]);
    ASSERT_EQ(instance.GetNumLights(), 6);
    EXPECT_EQ(instance.GetLight(0), nearest);
    scene.Clear();
}
