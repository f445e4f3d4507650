// Materials: defaults, stage and level bookkeeping, colours and blends, the
// texture load and unload counting, users and the strip queue.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Material.h"
#include "MaterialLib.h"

namespace {

std::string LastText() {
    return ErrorReporter::LastErrorText();
}

TEST(Material, ANewMaterialHasTheDefaults) {
    Material m;
    EXPECT_EQ(m.Flags(), 0x48900002u);
    EXPECT_EQ(m.GetNumStages(), 0);
    EXPECT_EQ(m.GetStage(0), nullptr);
    // The new material lacks MATF_INLIBRARY, so LoadTextures returns at once with success. The
    // tests on loading and unloading set that flag and MATF_NOTLOADED by hand.
    EXPECT_EQ(m.LoadTextures(), VX_OK) << "not a library material: nothing to load";
    uint32_t argb = 0;
    m.GetColorARGB(MATCOLOR_DIFFUSE, &argb);
    EXPECT_EQ(argb, 0xFFFFFFFFu);
    m.GetColorARGB(MATCOLOR_SPECULAR, &argb);
    EXPECT_EQ(argb, 0xFF000000u);
    // The pair packs SetBlend's first value into the low 16 bits and the second into the high
    // ones, so SetBlend(2, 1) gives 0x00010002, the default.
    EXPECT_EQ(m.GetBlendPair(), 1u << 16 | 2u);
    EXPECT_EQ(m.Power(), 1.0f);
    EXPECT_EQ(m.GetCurrentLevel(), 1);
    EXPECT_EQ(m.GetRefCount(), 0);
    EXPECT_EQ(m.Release(), 0) << "a count of 0 stays 0";
    EXPECT_EQ(m.GetRefCount(), 0);
}

TEST(Material, StageCountsFollowTheirRules) {
    Material m;
    m.SetName("brick");
    EXPECT_STREQ(m.GetName(), "BRICK");
    // The steps run in order on one material, and each result depends on the one before. A second
    // 2 fails because stages are already set; 0 drops them, after which 2 works again. A negative
    // number succeeds and changes nothing.
    const struct {
        int32_t n;
        int32_t result;
        int32_t count;
        const char* text;
    } steps[] = {
        {17, VX_FAIL, 0, "Too many textures stages specified for material BRICK"},
        {2, VX_OK, 2, nullptr},
        {2, VX_FAIL, 2, "Number of textures stages already set for material BRICK"},
        {-1, VX_OK, 2, nullptr},
        {0, VX_OK, 0, nullptr},
        {2, VX_OK, 2, nullptr},
    };
    for (const auto& s : steps) {
        ErrorReporter::ClearLastError();
        EXPECT_EQ(m.SetNumStages(s.n), s.result) << s.n;
        EXPECT_EQ(m.GetNumStages(), s.count);
        if (s.text) {
            EXPECT_EQ(LastText(), s.text);
        }
    }
    EXPECT_NE(m.GetStage(1), nullptr);
    EXPECT_EQ(m.GetStage(2), nullptr);
    EXPECT_EQ(m.GetStage(-1), nullptr);
}

TEST(Material, LevelsAndRenderFlags) {
    Material m;
    m.SetShaderName(1, "L0DIFFUSET0");
    m.SetShaderName(2, "L1DIFFUSET0");
    m.SetShaderName(4, "NOWHERE");
    EXPECT_STREQ(m.GetShaderName(99), "L0DIFFUSET0") << "99 is the current level";
    m.SetCurrentLevel(2);
    EXPECT_STREQ(m.GetShaderName(99), "L1DIFFUSET0");
    EXPECT_EQ(m.GetShaderName(0), nullptr);
    // 99 stands for the current level in getters and setters alike, so after SetCurrentLevel(2)
    // this writes level 2. Numbers outside 1 to 3 find no level: the shader name is null and the
    // first stage 0.
    m.SetFirstStage(99, 3);
    m.SetNumLevelStages(2, 4);
    EXPECT_EQ(m.GetFirstStage(2), 3);
    EXPECT_EQ(m.GetNumLevelStages(99), 4);
    EXPECT_EQ(m.GetFirstStage(7), 0);

    // Setting a level sets it and the levels above it; 0 is the current one.
    const struct {
        int32_t current, level;
        uint32_t want[3];
    } cases[] = {{1, 1, {0xA, 0xA, 0xA}},
                 {1, 3, {0, 0, 0xA}},
                 {2, 0, {0, 0xA, 0xA}},
                 {1, 0, {0xA, 0xA, 0xA}},
                 {1, 4, {0, 0, 0}}};
    for (const auto& c : cases) {
        Material r;
        r.SetCurrentLevel(c.current);
        r.SetRenderFlags(0xA, c.level);
        for (int l = 1; l <= 3; ++l) EXPECT_EQ(r.GetRenderFlags(l), c.want[l - 1]) << c.level << " level " << l;
        EXPECT_EQ(r.GetRenderFlags(0), c.want[c.current - 1]);
    }
}

TEST(Material, ColoursBlendAndPower) {
    Material m;
    m.SetAlpha(MATCOLOR_DIFFUSE, 51);
    // The top byte is 0 but is not taken as alpha: red becomes 255, green 128 and blue 0, while
    // the 51 set before stays. SetAlpha is the call that changes it.
    m.SetColor(MATCOLOR_DIFFUSE, 0x00FF8000);
    float rgb[3];
    m.GetColor(MATCOLOR_DIFFUSE, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 1.0f);
    EXPECT_FLOAT_EQ(rgb[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(rgb[2], 0.0f);
    float alpha = 0;
    m.GetAlpha(MATCOLOR_DIFFUSE, &alpha);
    EXPECT_FLOAT_EQ(alpha, 51.0f / 255.0f) << "the alpha is kept";
    int32_t a = 0;
    EXPECT_EQ(m.GetAlphaByte(MATCOLOR_DIFFUSE, &a), 51);
    m.SetColorRGB(MATCOLOR_EMISSIVE, 1, 2, 3);
    uint32_t argb = 0;
    m.GetColorARGB(MATCOLOR_EMISSIVE, &argb);
    EXPECT_EQ(argb, 0xFF010203u);
    float g = -1;
    // Null outputs are skipped, so a caller can ask for green alone. The start value of -1 shows
    // that it was really written.
    m.GetColorComponents(MATCOLOR_EMISSIVE, nullptr, &g, nullptr);
    EXPECT_FLOAT_EQ(g, 2.0f / 255.0f);
    m.SetColor(9, 0xFFFFFF);  // ignored
    // argb still holds the emissive colour from above. An unknown component must leave the output
    // untouched, so the caller has to set it beforehand.
    m.GetColorARGB(9, &argb);
    EXPECT_EQ(argb, 0xFF010203u) << "other components yield nothing";

    // The blend flag is set by any pair but (ONE, ZERO) and never cleared.
    Material b;
    b.ClearFlags(MATF_BLENDED);
    b.SetBlend(2, 1);
    EXPECT_EQ(b.Flags() & MATF_BLENDED, 0u);
    b.SetBlend(5, 6);
    EXPECT_NE(b.Flags() & MATF_BLENDED, 0u);
    b.SetBlend(2, 1);
    EXPECT_NE(b.Flags() & MATF_BLENDED, 0u);
    EXPECT_EQ(b.GetBlendPair(), 1u << 16 | 2u);
}

TEST(Material, ReflectionMapperTurnsTheFirstCubeStage) {
    Material m;
    m.SetNumStages(3);
    m.GetStage(0)->SetType(STAGE_DIFFUSEMAP);
    m.GetStage(1)->SetType(STAGE_CUBEMAP);
    m.GetStage(2)->SetType(STAGE_CUBEMAP);
    m.SetReflectionMapper(nullptr);
    EXPECT_EQ(m.GetStage(1)->GetType(), STAGE_CUBEMAP);
    // A non-null address is all this test offers as a mapper, so the call must not read through
    // it. The search stops at the first cube stage, which is why stage 2 keeps its type.
    m.SetReflectionMapper(reinterpret_cast<ReflectionMapper*>(&m));
    EXPECT_EQ(m.GetStage(1)->GetType(), STAGE_LIVECUBE);
    EXPECT_EQ(m.GetStage(2)->GetType(), STAGE_CUBEMAP);
}

// A library material whose level uses no stages stays "not loaded" after
// loading; its users' references still go one by one, and the last lets
// the library delete it. Without references it counts as unloaded.
TEST(Material, UnloadDropsReferencesOfAStagelessMaterial) {
    Material m;
    m.SetFlags(MATF_INLIBRARY | MATF_NOTLOADED);
    ASSERT_EQ(m.LoadTextures(), VX_OK);
    ASSERT_NE(m.Flags() & MATF_NOTLOADED, 0u) << "no stage, nothing loaded";
    EXPECT_EQ(m.UnloadTextures(), VX_NOTFOUND) << "no reference to drop";
    // The references are counted although nothing was loaded. Two of them take two unloads: the
    // first returns VX_NOTFOUND with 1 left, the second VX_OK at 0. ReleaseMaterial depends on
    // that difference to know when it may delete.
    m.AddRef();
    m.AddRef();
    EXPECT_EQ(m.UnloadTextures(), VX_NOTFOUND) << "one reference remains";
    EXPECT_EQ(m.GetRefCount(), 1);
    EXPECT_EQ(m.UnloadTextures(), VX_OK);
    EXPECT_EQ(m.GetRefCount(), 0);
    EXPECT_EQ(m.Flags() & (MATF_INLIBRARY | MATF_NOTLOADED), uint32_t(MATF_INLIBRARY | MATF_NOTLOADED));
    EXPECT_EQ(m.UnloadTextures(), VX_NOTFOUND) << "already unloaded";
}

// Released through the library, such a material goes with its last user.
TEST(Material, TheLibraryDeletesAStagelessMaterialWithItsLastUser) {
    MaterialLib lib;
    auto* m = new Material;
    m->SetName("PLAIN");
    m->SetFlags(MATF_INLIBRARY | MATF_NOTLOADED);
    lib.AddMaterial(m, true);
    ASSERT_EQ(m->LoadTextures(), VX_OK);
    m->AddRef();
    m->AddRef();
    EXPECT_EQ(lib.ReleaseMaterial(m, 0), VX_NOTFOUND);
    EXPECT_EQ(lib.FindMaterial("PLAIN"), m);
    // The second release drops the last reference and deletes m. From here on the material can be
    // looked up by name only; the pointer is dead.
    EXPECT_EQ(lib.ReleaseMaterial(m, 0), VX_OK);
    EXPECT_EQ(lib.FindMaterial("PLAIN"), nullptr);
}

TEST(Material, UnloadCountsReferences) {
    Material m;
    m.SetNumStages(1);
    m.GetStage(0)->SetType(STAGE_COMPUTATIONAL);  // loads nothing
    m.SetNumLevelStages(1, 1);
    m.SetFlags(MATF_INLIBRARY | MATF_NOTLOADED);
    ASSERT_EQ(m.LoadTextures(), VX_OK);
    EXPECT_EQ(m.Flags() & MATF_NOTLOADED, 0u);
    m.AddRef();
    m.AddRef();
    EXPECT_EQ(m.UnloadTextures(), VX_NOTFOUND) << "one reference remains";
    EXPECT_EQ(m.GetRefCount(), 1);
    EXPECT_EQ(m.UnloadTextures(), VX_OK);
    EXPECT_NE(m.Flags() & MATF_NOTLOADED, 0u);
    EXPECT_EQ(m.UnloadTextures(), VX_NOTFOUND) << "already unloaded";

    // A level range beyond the stages is an error, not a read past them.
    Material bad;
    bad.SetNumStages(1);
    // With one stage the valid index is 0, but this level covers index 1. Setting the range is
    // accepted, so LoadTextures has to check it against the stage count before it touches a stage.
    bad.SetFirstStage(1, 1);
    bad.SetNumLevelStages(1, 1);
    bad.SetFlags(MATF_INLIBRARY | MATF_NOTLOADED);
    // An empty callback takes the errors expected here, and the line after the two checks removes
    // it, since the setting is shared with the other tests.
    ErrorReporter::SetErrorCallback([](int32_t, const char*) {}, -128);
    EXPECT_EQ(bad.LoadTextures(), VX_FAIL);
    EXPECT_EQ(bad.SetStageTexture(5, "x.tga"), VX_FAIL);
    ErrorReporter::SetErrorCallback(nullptr, -16);
}

TEST(Material, UsersSizeTheStripQueue) {
    Material m;
    // A made-up address that is stored but must never be dereferenced. The queue compares nothing
    // either: the same strip queued twice takes two places.
    auto* s1 = reinterpret_cast<MeshStrip*>(0x10);
    EXPECT_FALSE(m.QueueStrip(s1)) << "no users: no room";
    m.AddUser();
    m.AddUser();
    EXPECT_EQ(m.GetRefCount(), 2) << "each user holds a reference";
    EXPECT_EQ(m.GetStripList().mMaxTS, 2);
    EXPECT_TRUE(m.QueueStrip(s1));
    EXPECT_TRUE(m.QueueStrip(s1));
    EXPECT_FALSE(m.QueueStrip(s1)) << "a full queue refuses";
    EXPECT_EQ(LastText(), "list->mNumTS < (list->mMaxTS)");
    EXPECT_EQ(m.GetStripList().mNumTS, 2);
    // Removing a user shrinks the queue to the users that remain and empties it, so strips queued
    // before are lost and must be queued again. The reference taken by AddUser is not given back
    // here; that is the job of releasing the material.
    m.RemoveUser();
    EXPECT_EQ(m.GetStripList().mMaxTS, 1);
    EXPECT_EQ(m.GetStripList().mNumTS, 0);
    EXPECT_EQ(m.GetRefCount(), 2) << "RemoveUser leaves the count";
    m.RemoveUser();
    EXPECT_EQ(m.GetStripList().strips, nullptr);
    m.SetQueued(true);
    m.SetRegistered(true);
    EXPECT_TRUE(m.IsQueued() && m.IsRegistered());
}

// Stands in for a light with the one method SetLightDirection needs. It points straight down, so
// the negated vector is (0, 1, 0).
struct FakeLight {
    float direction[3] = {0.0f, -1.0f, 0.0f};
    const float* GetDirection() const { return direction; }
};

TEST(Material, LightDirectionIsNegatedAndOptionallyTransformed) {
    Material m;
    FakeLight light;
    const MaterialLightBlock* block = m.SetLightDirection(&light, false, nullptr);
    EXPECT_EQ(block->v[2][1], 1.0f);
    // A scale of 2 on every axis, translation 5: a point, so it moves too.
    const float matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 5, 5, 1};
    block = m.SetLightDirection(&light, true, matrix);
    EXPECT_EQ(block->v[2][0], 5.0f);
    EXPECT_EQ(block->v[2][1], 7.0f);
}

}  // namespace
