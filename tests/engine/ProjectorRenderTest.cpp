// Projected textures, shadows and reflection maps through the whole engine
// on the reference device, with the core shader set: a texture projector on
// a static and on a moving receiver, a shadow caster's map (saved with the
// "shadowmap.dds" grab) and its shadow on the ground, and a cubic reflection
// mapper's six faces, compared with reviewed golden pictures (160 x 120).
//
// Tolerance: every channel within 8 of the golden picture, with at most 40
// pixels (0.2 %) further off, as the other scene pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "DX9Pipe.h"
#include "EngineObject.h"
#include "GraphicsTexture.h"
#include "ImageFileWriter.h"
#include "Instance.h"
#include "Light.h"
#include "Material.h"
#include "MaterialLib.h"
#include "Mesh.h"
#include "MeshFixtures.h"
#include "Projector.h"
#include "ReflectionMapper.h"
#include "SceneRenderSupport.h"
#include "ShadowObject.h"
#include "StageCodes.h"

using namespace scenefix;

namespace {

constexpr int kTolerance = 8;
constexpr int kBadPixels = 40;

// A w x h 32-bit BMP: colour inside, black in a border of the given width
// (a projected texture clamps to its edge, and black adds nothing).
std::vector<uint8_t> FramedBmp(int32_t w, int32_t h, int32_t border, uint32_t colour) {
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0xFF000000u);
    for (int32_t y = border; y < h - border; ++y)
        for (int32_t x = border; x < w - border; ++x) pixels[size_t(y) * size_t(w) + size_t(x)] = colour;
    return imagefile::Bmp(uint32_t(w), uint32_t(h), 32, pixels);
}

class ProjectorRenderTest : public AuthoredSceneTest {
protected:
    void SetUp() override {
        mShaderFolder = VORNEX_CORESHADER_FOLDER;
        AuthoredSceneTest::SetUp();
    }

    Instance* LoadFaces(const std::string& file, const std::vector<Face>& faces,
                        const std::vector<MaterialSpec>& materials, uint32_t meshFlags, uint32_t instanceFlags = 0) {
        EXPECT_TRUE(WriteFaces(mDir.Path(), file, faces, materials, meshFlags));
        Instance* instance = nullptr;
        EXPECT_EQ(mScene->CreateInstanceFromFile(&instance, file.c_str(), (mDir / file).c_str(), nullptr,
                                                 instanceFlags),
                  VX_OK)
            << LastText();
        return instance;
    }

    // A texture projector of the framed red texture looking along +z at the
    // point (x, 0, z) from 5 in front of it, 1.5 in radius: its footprint at
    // the point is a square of half size 5 tan(atan(1.3 x 1.5 / 5)) = 1.95.
    Projector* MakeProjector(float x, float z, uint32_t flags) {
        mDir.WriteFile("SPOT.BMP", FramedBmp(16, 16, 2, 0xFFC02020u));
        const float position[3] = {x, 0.0f, z}, direction[3] = {0.0f, 0.0f, 1.0f};
        Projector* projector = nullptr;
        EXPECT_EQ(mScene->CreateTextureProjector("SPOT", position, direction, 1.5f, 5.0f, "SPOT.BMP", 1, &projector,
                                                 PROJF_TEXTURE | PROJF_BLENDED | flags),
                  VX_OK)
            << LastText();
        if (!projector) return nullptr;
        // As a scene file's OMNILIGHT filter: meshes with the omni-light bit.
        projector->SetFilterType(PROJ_FILTER_TEXTURE);
        // Added over the receivers: black adds nothing.
        projector->SetSourceBlend(D3DBLEND_ONE);
        projector->SetDestBlend(D3DBLEND_ONE);
        // Receivers are gathered at the first frame, not one interval later.
        projector->SetUpdateInterval(0.0f);
        mView->SetDrawProjectors(true);
        return projector;
    }
};

TEST_F(ProjectorRenderTest, ATextureProjectorLightsItsSquareOnAStaticWall) {
    // A grey textured wall at z 10 facing the camera; the projector's red
    // square is added over it, centred, 1.95 x 2 wide: at distance 10 with
    // the 60-degree view that is 2 x 1.95 / (2 x 10 tan 30) x 120 = 40 pixels.
    mDir.WriteFile("WALL.BMP", SolidBmp(8, 8, 0xFF808080u));
    MaterialSpec wall{"WALL"};
    wall.frames = {"WALL.BMP"};
    ASSERT_NE(LoadFaces("WALL.VXR", {{{{-4, -3, 10}, {4, -3, 10}, {4, 3, 10}, {-4, 3, 10}}, {0, 0, -1}, 0xFFFFFFFFu}},
                        {wall}, MESHF_OMNILIGHTS),
              nullptr);
    mScene->mFlags.SetFlags(SCENEF_PROJECTSTATIC);
    ASSERT_NE(MakeProjector(0.0f, 10.0f, 0), nullptr);
    EXPECT_TRUE(MatchesGolden(Frame(), "projector_static", kTolerance, kBadPixels)) << LastText();
}

TEST_F(ProjectorRenderTest, ATextureProjectorFollowsAMovingReceiver) {
    // The wall is moveable and moved 2 to the right and 1 back: the square
    // falls where the projector points, on the wall wherever the wall is,
    // and the wall's left edge shows where it went.
    mDir.WriteFile("WALL.BMP", SolidBmp(8, 8, 0xFF808080u));
    MaterialSpec wall{"WALL"};
    wall.frames = {"WALL.BMP"};
    Instance* moving =
        LoadFaces("WALL.VXR", {{{{-3, -2, 0}, {3, -2, 0}, {3, 2, 0}, {-3, 2, 0}}, {0, 0, -1}, 0xFFFFFFFFu}}, {wall},
                  MESHF_OMNILIGHTS, INSTF_MOVEABLE);
    ASSERT_NE(moving, nullptr);
    moving->SetPosition(2.0f, 0.0f, 11.0f);
    mScene->mFlags.SetFlags(SCENEF_PROJECTDYNAMIC);
    ASSERT_NE(MakeProjector(0.0f, 11.0f, PROJF_DYNAMIC), nullptr);
    EXPECT_TRUE(MatchesGolden(Frame(), "projector_moving", kTolerance, kBadPixels)) << LastText();
}

// The projector tests its receivers' boxes against its own view; those
// tests are not the view's walk and count in none of its counters. A wall
// beside the projector's square (its sphere crosses the projector's side
// plane, its box lies wholly outside it) is seen and drawn by the camera:
// one object, no cull.
TEST_F(ProjectorRenderTest, AProjectorsReceiverTestsCountNoCull) {
    mDir.WriteFile("WALL.BMP", SolidBmp(8, 8, 0xFF808080u));
    MaterialSpec wall{"WALL"};
    wall.frames = {"WALL.BMP"};
    ASSERT_NE(LoadFaces("SIDE.VXR",
                        {{{{2.5f, -2, 10}, {6, -2, 10}, {6, 2, 10}, {2.5f, 2, 10}}, {0, 0, -1}, 0xFFFFFFFFu}}, {wall},
                        MESHF_OMNILIGHTS),
              nullptr);
    mScene->mFlags.SetFlags(SCENEF_PROJECTSTATIC);
    ASSERT_NE(MakeProjector(0.0f, 10.0f, 0), nullptr);
    Frame();
    uint32_t s[Scene::kNumRenderStats] = {};
    mScene->GetRenderStats(&s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6]);
    EXPECT_EQ(s[1], 1u);
    EXPECT_EQ(s[2] + s[3] + s[4] + s[5], 0u)
        << "far " << s[2] << " distance " << s[3] << " sphere " << s[4] << " box " << s[5];
    EXPECT_EQ(s[6], 1u);
}

class ShadowRenderTest : public ProjectorRenderTest {
protected:
    // A light grey ground at y -2 from z 4 to 16 and a red box floating over
    // it (x -0.75..0.75, y -1..0, z 7.5..9), its shadow cast along d.
    ShadowObject* LoadCasterOverGround(const float d[3]) {
        Instance* ground = LoadFaces("GROUND.VXR", {Ground(-5, 4, 5, 16, -2, 0xFFC0C0C0u)}, {{"PLAIN"}}, 0);
        Instance* box = LoadFaces("BOX.VXR", Box(-0.75f, -1.0f, 7.5f, 0.75f, 0.0f, 9.0f, 0xFFC03030u), {{"PLAIN"}}, 0);
        if (!ground || !box) return nullptr;
        mScene->mFlags.SetFlags(SCENEF_STATICCAST | SCENEF_PROJECTSTATIC);
        mScene->AddStaticShadowReceiver(ground, ground->GetMesh(0));
        EXPECT_EQ(mScene->CreateShadowObject(box->GetMesh(0), box, 64, 64, 0), VX_OK) << LastText();
        ShadowObject* shadow = box->GetMesh(0)->GetShadowObject();
        if (!shadow || !shadow->GetProjector()) return nullptr;
        shadow->GetProjector()->SetUpdateInterval(0.0f);
        mScene->SetShadowDirection(d);
        mView->SetDrawShadows(true);
        return shadow;
    }

    // The shadow's 64 x 64 map through the "shadowmap.dds" grab (written in
    // the current folder), shown top left of a black picture, and the count
    // of its opaque texels; false when it cannot be had.
    bool MapPicture(ShadowObject* shadow, std::vector<uint32_t>* picture, int* opaque) {
        GraphicsTexture* map = shadow->GetProjector()->GetTexture();
        if (!map) return false;
        const std::filesystem::path folder = std::filesystem::current_path();
        std::filesystem::current_path(mDir.Path());
        const int32_t saved = Pipe()->SaveScreenShot(map, 0, 0, 0, 0, "shadowmap.dds");
        std::filesystem::current_path(folder);
        EXPECT_EQ(saved, VX_OK) << LastText();
        if (saved != VX_OK) return false;
        std::ifstream in(mDir / "shadowmap.dds", std::ios::binary);
        const std::vector<uint8_t> dds((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (dds.size() < 128u) return false;
        auto u32 = [&](size_t at) {
            uint32_t v;
            std::memcpy(&v, &dds[at], 4);
            return v;
        };
        if (u32(0) != 0x20534444u) return false;
        const uint32_t height = u32(12), width = u32(16), bits = u32(88);
        const uint32_t masks[4] = {u32(92), u32(96), u32(100), u32(104)};  // r, g, b, a
        if (width != 64u || height != 64u || (bits != 16 && bits != 32)) return false;
        if (dds.size() < 128u + size_t(width) * height * (bits / 8)) return false;
        auto channel = [](uint32_t pixel, uint32_t mask) -> uint32_t {
            if (!mask) return 255;
            const int shift = __builtin_ctz(mask);
            const uint32_t top = mask >> shift;
            return ((pixel & mask) >> shift) * 255 / top;
        };
        picture->assign(size_t(kWidth) * kHeight, 0xFF000000u);
        *opaque = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t pixel = 0;
                std::memcpy(&pixel, &dds[128 + (size_t(y) * width + x) * (bits / 8)], bits / 8);
                const uint32_t r = channel(pixel, masks[0]), g = channel(pixel, masks[1]), b = channel(pixel, masks[2]);
                if (channel(pixel, masks[3]) == 255) ++*opaque;
                (*picture)[size_t(y) * kWidth + x] = 0xFF000000u | r << 16 | g << 8 | b;
            }
        return true;
    }
};

TEST_F(ShadowRenderTest, AStaticCasterDarkensTheGroundBelowIt) {
    // Straight down: the shadow is the box's 1.5 x 1.5 footprint on the
    // ground, darkened to the shadow colour's grey level: with the default
    // light and ambient (0.525) that is 1 - (1 - 0.525) = 0.525 of the
    // ground's 0xC0 = 100.
    const float down[3] = {0.0f, -1.0f, 0.0f};
    ASSERT_NE(LoadCasterOverGround(down), nullptr);
    EXPECT_TRUE(MatchesGolden(Frame(), "shadow_below", kTolerance, kBadPixels)) << LastText();
}

// The lowest shader level, which the demo's settings ask for: the shadow
// pass without pixel programs.
class LowLevelShadowRenderTest : public ShadowRenderTest {
protected:
    void SetUp() override {
        mShaderLevelLimit = 4;
        ShadowRenderTest::SetUp();
    }
};

TEST_F(LowLevelShadowRenderTest, FogFarBehindTheShadowLeavesItAsWithoutFog) {
    // Linear fog from 300 to 3000 in a pale blue: every face here is nearer
    // than 300, so the fog factor (3000 - w) / 2700 is above 1 and nothing
    // is fogged; the picture is the fog-free one, the same at this level as
    // with pixel programs. The shadow pass keeps fog on, so its program must
    // give the fog factor too: without it the shadow took the fog colour
    // and showed as a pale patch instead of a dark one.
    mScene->SetFogMode(FOG_LINEAR);
    mScene->SetFogColor(178, 196, 214);
    mScene->SetFogIn(300.0f);
    mScene->SetFogOut(3000.0f);
    const float down[3] = {0.0f, -1.0f, 0.0f};
    ASSERT_NE(LoadCasterOverGround(down), nullptr);
    EXPECT_TRUE(MatchesGolden(Frame(), "shadow_below", kTolerance, kBadPixels)) << LastText();
}

TEST_F(ShadowRenderTest, ASlantedLightMovesTheShadowAside) {
    // Along (1, -1, 0): the shadow is the box's outline moved 1 to 2 units
    // to the right of the box on the ground (its bottom is 1 above it).
    const float slanted[3] = {0.7071068f, -0.7071068f, 0.0f};
    ASSERT_NE(LoadCasterOverGround(slanted), nullptr);
    EXPECT_TRUE(MatchesGolden(Frame(), "shadow_slanted", kTolerance, kBadPixels)) << LastText();
}

TEST_F(ShadowRenderTest, TheShadowMapGrabHoldsTheCastersSilhouette) {
    // The map is 64 x 64: the caster opaque black on the projector view's
    // clear colour, transparent. The grab writes it as "shadowmap.dds" in
    // the current folder; its pixels are shown top left of a black picture.
    const float down[3] = {0.0f, -1.0f, 0.0f};
    ShadowObject* shadow = LoadCasterOverGround(down);
    ASSERT_NE(shadow, nullptr);
    Frame();
    std::vector<uint32_t> picture;
    int opaque = 0;
    ASSERT_TRUE(MapPicture(shadow, &picture, &opaque));
    const uint32_t width = 64, height = 64;
    EXPECT_GT(opaque, 0) << "the caster's texels are opaque";
    EXPECT_LT(opaque, int(width * height)) << "and the rest is not";
    EXPECT_TRUE(MatchesGolden(picture, "shadow_map", kTolerance, kBadPixels));
}

TEST_F(ShadowRenderTest, AChildCasterDrawsIntoItsParentsMap) {
    // A second box, on a child instance of the caster, reaching 0.6 past
    // the first on +x: its shadow object shares the parent's projector and
    // its silhouette joins the parent's in the parent's map.
    const float down[3] = {0.0f, -1.0f, 0.0f};
    ShadowObject* shadow = LoadCasterOverGround(down);
    ASSERT_NE(shadow, nullptr);
    Instance* parent = mScene->FindInstance("BOX.VXR", nullptr);
    ASSERT_NE(parent, nullptr);
    Instance* child = LoadFaces("ARM.VXR", Box(0.5f, -0.75f, 8.0f, 1.35f, -0.25f, 8.5f, 0xFF3030C0u), {{"PLAIN"}}, 0);
    ASSERT_NE(child, nullptr);
    parent->AttachChild(child);
    ASSERT_EQ(mScene->CreateShadowObject(child->GetMesh(0), child, 64, 64, 0), VX_OK) << LastText();
    ShadowObject* arm = child->GetMesh(0)->GetShadowObject();
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(arm->GetParent(), shadow);
    EXPECT_EQ(arm->GetProjector(), shadow->GetProjector()) << "the parent's projector";
    EXPECT_EQ(mScene->mStaticShadows.Num(), 1) << "only the parent is listed";
    Frame();
    std::vector<uint32_t> picture;
    int opaque = 0;
    ASSERT_TRUE(MapPicture(shadow, &picture, &opaque));
    EXPECT_TRUE(MatchesGolden(picture, "shadow_map_child", kTolerance, kBadPixels));
}

// The child of AChildCasterDrawsIntoItsParentsMap, drawn once into its
// parent's map and then detached: its silhouette leaves that map (drawn
// anew: the parent's own silhouette alone). Without its shadows it casts
// none; kept, its shadow object is listed again and casts from a map of its
// own, so both shadows fall on the ground.
class DetachedChildShadowTest : public ShadowRenderTest {
protected:
    void Detach(bool keep, const char* golden) {
        const float down[3] = {0.0f, -1.0f, 0.0f};
        ShadowObject* shadow = LoadCasterOverGround(down);
        ASSERT_NE(shadow, nullptr);
        Instance* parent = mScene->FindInstance("BOX.VXR", nullptr);
        ASSERT_NE(parent, nullptr);
        Instance* child =
            LoadFaces("ARM.VXR", Box(0.5f, -0.75f, 8.0f, 1.35f, -0.25f, 8.5f, 0xFF3030C0u), {{"PLAIN"}}, 0);
        ASSERT_NE(child, nullptr);
        parent->AttachChild(child);
        ASSERT_EQ(mScene->CreateShadowObject(child->GetMesh(0), child, 64, 64, 0), VX_OK) << LastText();
        ShadowObject* arm = child->GetMesh(0)->GetShadowObject();
        ASSERT_NE(arm, nullptr);
        std::vector<uint32_t> picture;
        int opaque = 0;
        Frame();
        ASSERT_TRUE(MapPicture(shadow, &picture, &opaque));
        ASSERT_TRUE(MatchesGolden(picture, "shadow_map_child", kTolerance, kBadPixels));

        parent->DetachChild(child, keep);
        EXPECT_EQ(child->GetParent(), nullptr);
        EXPECT_EQ(arm->GetParent(), nullptr);
        EXPECT_EQ(shadow->GetNumChildren(), 0);
        EXPECT_EQ(mScene->mStaticShadows.Num(), keep ? 2 : 1);
        if (keep) {
            ASSERT_NE(arm->GetProjector(), nullptr);
            EXPECT_NE(arm->GetProjector(), shadow->GetProjector()) << "a projector of its own";
            arm->GetProjector()->SetUpdateInterval(0.0f);
        }
        mScene->SetShadowDirection(down);
        const std::vector<uint32_t> ground = Frame();
        ASSERT_TRUE(MapPicture(shadow, &picture, &opaque));
        EXPECT_TRUE(MatchesGolden(picture, "shadow_map", kTolerance, kBadPixels)) << "the parent's map";
        EXPECT_TRUE(MatchesGolden(ground, golden, kTolerance, kBadPixels)) << LastText();
    }
};

TEST_F(DetachedChildShadowTest, WithoutItsShadowsItCastsNone) {
    Detach(false, "shadow_detached");
}

TEST_F(DetachedChildShadowTest, KeptItCastsItsOwn) {
    Detach(true, "shadow_detached_kept");
}

TEST_F(ShadowRenderTest, AShadowOfASpotLightStaysWhereItsStaticCasterIs) {
    // Only a directional light's shadow is re-placed every update; one that
    // follows another kind of light keeps the place its projector was made
    // at: the caster instance's position, for a static instance its first
    // mesh's centre. Straight down from there the shadow is the box's
    // footprint of "shadow_below". (Placed at the instance's transform
    // position, the origin, it fell off the ground, which starts at z 4.)
    Instance* ground = LoadFaces("GROUND.VXR", {Ground(-5, 4, 5, 16, -2, 0xFFC0C0C0u)}, {{"PLAIN"}}, 0);
    Instance* box = LoadFaces("BOX.VXR", Box(-0.75f, -1.0f, 7.5f, 0.75f, 0.0f, 9.0f, 0xFFC03030u), {{"PLAIN"}}, 0);
    ASSERT_TRUE(ground && box);
    float at[3] = {9.0f, 9.0f, 9.0f};
    box->GetPosition(&at[0], &at[1], &at[2]);
    EXPECT_NEAR(at[2], 8.25f, 1e-4f);
    mScene->mFlags.SetFlags(SCENEF_STATICCAST | SCENEF_PROJECTSTATIC);
    mScene->AddStaticShadowReceiver(ground, ground->GetMesh(0));
    // Switched off, so that it lights nothing: only its direction is used.
    Light* spot = nullptr;
    ASSERT_EQ(mScene->CreateLight(&spot, "SPOT", LIGHT_SPOT, 0), VX_OK) << LastText();
    spot->SetDirection(0.0f, -1.0f, 0.0f);
    auto* shadow = new ShadowObject;
    box->GetMesh(0)->SetShadowObject(shadow);
    mScene->mStaticShadows.Add(shadow, true);
    ASSERT_EQ(shadow->CreateProjector(mScene, spot, box->GetMesh(0), 64, 64, 0), VX_OK) << LastText();
    shadow->GetProjector()->SetUpdateInterval(0.0f);
    mView->SetDrawShadows(true);
    EXPECT_TRUE(MatchesGolden(Frame(), "shadow_below", kTolerance, kBadPixels)) << LastText();
}

// A prepared shadow texture: a 16 x 16 TGA picture (a BMP keeps no alpha) whose middle 8 x 8 is a dark
// blue, three quarters opaque (alpha 0xC0), and whose left half of that
// square is a lighter blue, so that its turn shows; transparent around.
std::vector<uint8_t> PreparedTga() {
    std::vector<uint32_t> pixels(16 * 16, 0x00000000u);
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x) pixels[size_t(y) * 16 + size_t(x)] = x < 8 ? 0xC06080E0u : 0xC0101060u;
    return imagefile::Tga(16, 16, 32, pixels);
}

TEST_F(ShadowRenderTest, APreparedTextureIsLaidOverTheMapsShadow) {
    // The caster straight above, with a prepared texture of its own: the
    // map's shadow as in "shadow_below", and over it the prepared picture
    // projected straight down through the projector's view, its opaque
    // square over the middle of the shadow's footprint, blended with its
    // alpha (source alpha, inverse source alpha).
    const float down[3] = {0.0f, -1.0f, 0.0f};
    ShadowObject* shadow = LoadCasterOverGround(down);
    ASSERT_NE(shadow, nullptr);
    mDir.WriteFile("PREPARED.TGA", PreparedTga());
    ASSERT_EQ(shadow->CreateTextureStage("PREPARED.TGA"), VX_OK) << LastText();
    EXPECT_TRUE(TestFlags(shadow->Flags(), SHADF_OWNTEXTURE));
    EXPECT_TRUE(MatchesGolden(Frame(), "shadow_prepared", kTolerance, kBadPixels)) << LastText();
}

TEST_F(ShadowRenderTest, PreparedTexturesOnlyDrawNoMapAndTurnWithTheCaster) {
    // Scene::EnableShadows(true): a caster with a prepared texture renders
    // no map and draws only its prepared picture. The caster's instance is
    // turned a quarter round (yaw pi / 2); the picture turns the other way,
    // so its light half, on the left unturned, comes out at the far side.
    const float down[3] = {0.0f, -1.0f, 0.0f};
    ShadowObject* shadow = LoadCasterOverGround(down);
    ASSERT_NE(shadow, nullptr);
    mDir.WriteFile("PREPARED.TGA", PreparedTga());
    ASSERT_EQ(shadow->CreateTextureStage("PREPARED.TGA"), VX_OK) << LastText();
    Instance* box = mScene->FindInstance("BOX.VXR", nullptr);
    ASSERT_NE(box, nullptr);
    box->SetOrientation(0.0f, 1.5707964f, 0.0f);
    mScene->EnableShadows(true);
    EXPECT_TRUE(TestFlags(shadow->Flags(), SHADF_NOSHADOWPASS));
    EXPECT_TRUE(MatchesGolden(Frame(), "shadow_prepared_only", kTolerance, kBadPixels)) << LastText();
    EXPECT_FALSE(TestFlags(shadow->Flags(), SHADF_DEVICEREADY)) << "no map was rendered";
}

TEST_F(LowLevelShadowRenderTest, APreparedTextureLooksTheSameWithoutPixelPrograms) {
    // At the lowest level the stages multiply the prepared texture by the
    // texture factor; it is opaque white for that layer, so the picture is
    // the one drawn with pixel programs (the shadow factor would darken the
    // layer to the shadow's grey and its opacity).
    const float down[3] = {0.0f, -1.0f, 0.0f};
    ShadowObject* shadow = LoadCasterOverGround(down);
    ASSERT_NE(shadow, nullptr);
    mDir.WriteFile("PREPARED.TGA", PreparedTga());
    ASSERT_EQ(shadow->CreateTextureStage("PREPARED.TGA"), VX_OK) << LastText();
    EXPECT_TRUE(MatchesGolden(Frame(), "shadow_prepared", kTolerance, kBadPixels)) << LastText();
}

// Six walls r from the origin facing in, each its own colour: +x red, -x
// green, +y blue, -y yellow, +z cyan, -z magenta.
std::vector<Face> ColouredRoom(float r) {
    return {
        {{{r, -r, -r}, {r, r, -r}, {r, r, r}, {r, -r, r}}, {-1, 0, 0}, 0xFFC03030u},
        {{{-r, -r, -r}, {-r, r, -r}, {-r, r, r}, {-r, -r, r}}, {1, 0, 0}, 0xFF30C030u},
        {{{-r, r, -r}, {r, r, -r}, {r, r, r}, {-r, r, r}}, {0, -1, 0}, 0xFF3030C0u},
        {{{-r, -r, -r}, {r, -r, -r}, {r, -r, r}, {-r, -r, r}}, {0, 1, 0}, 0xFFC0C030u},
        {{{-r, -r, r}, {r, -r, r}, {r, r, r}, {-r, r, r}}, {0, 0, -1}, 0xFF30C0C0u},
        {{{-r, -r, -r}, {r, -r, -r}, {r, r, -r}, {-r, r, -r}}, {0, 0, 1}, 0xFFC030C0u},
    };
}

class ReflectionRenderTest : public ProjectorRenderTest {
protected:
    // The pixels of one face of a 32-bit cube render target, read back
    // through a system-memory copy as a program would.
    std::vector<uint8_t> TargetBytes(GraphicsTexture* cube, int32_t face) {
        std::vector<uint8_t> bytes;
        IDirect3DSurface9* level = nullptr;
        if (Pipe()->GetBestSurface(cube, &level, 0, VIDEOTEXTURE, face) != VX_OK || !level) return bytes;
        D3DSURFACE_DESC desc{};
        level->GetDesc(&desc);
        IDirect3DSurface9* copy = nullptr;
        if (SUCCEEDED(Device()->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                            &copy, nullptr)) &&
            SUCCEEDED(Device()->GetRenderTargetData(level, copy))) {
            D3DLOCKED_RECT locked{};
            if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
                for (UINT y = 0; y < desc.Height; ++y) {
                    const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
                    bytes.insert(bytes.end(), row, row + size_t(desc.Width) * 4);
                }
                copy->UnlockRect();
            }
        }
        if (copy) copy->Release();
        Pipe()->ReleaseBestSurface(cube, level, VIDEOTEXTURE);
        return bytes;
    }
};

TEST_F(ReflectionRenderTest, ACubicMappersFacesShowTheRoomAroundIt) {
    // A room of six walls 5 from the origin, each its own colour and facing
    // in: +x red, -x green, +y blue, -y yellow, +z cyan, -z magenta; a white
    // mark high on the +x wall towards +z, one on the ceiling towards +x and
    // +z. A cubic mapper at the origin draws each face of its 32 x 32 cube
    // from there: face i shows the wall along the device's axis i (+x, -x,
    // +y, -y, +z, -z), the marks where the device's face layout puts them
    // (+x: up +y, right -z, so the mark is high and left; +y: up -z, right
    // +x, so the mark is low and right). The six faces are shown in two rows
    // of three, 8 apart.
    std::vector<Face> room = ColouredRoom(5.0f);
    // The marks, just inside their walls.
    room.insert(room.end(), {
                                {{{4.9f, 2, 1}, {4.9f, 4, 1}, {4.9f, 4, 3}, {4.9f, 2, 3}}, {-1, 0, 0}, 0xFFFFFFFFu},
                                {{{1, 4.9f, 2}, {3, 4.9f, 2}, {3, 4.9f, 4}, {1, 4.9f, 4}}, {0, -1, 0}, 0xFFFFFFFFu},
                            });
    // A mesh whose centre is the eye is culled by its near LOD distance: a
    // square outside the room, hidden by its walls, moves the room mesh's
    // centre off the origin.
    room.push_back({{{7, -1, -1}, {7, 1, -1}, {7, 1, 1}, {7, -1, 1}}, {-1, 0, 0}, 0xFFFFFFFFu});
    Instance* walls = LoadFaces("ROOM.VXR", room, {{"PLAIN"}}, 0);
    ASSERT_NE(walls, nullptr);
    ReflectionMapper* mapper = nullptr;
    ASSERT_EQ(mScene->CreateReflectionMapper("ROOMMAP", RMAP_CUBIC, 0, nullptr, &mapper), VX_OK) << LastText();
    mapper->SetTextureSize(32);
    mapper->SetUpdateInterval(0.0f);
    ASSERT_EQ(mapper->AddReflector(walls), VX_OK);
    Frame();
    GraphicsTexture* cube = mapper->GetTexture();
    ASSERT_NE(cube, nullptr) << "made at the first due update";
    std::vector<uint32_t> picture(size_t(kWidth) * kHeight, 0xFF000000u);
    for (int32_t face = 0; face < 6; ++face) {
        const std::vector<uint8_t> bytes = TargetBytes(cube, face);
        ASSERT_EQ(bytes.size(), size_t(32 * 32 * 4)) << "face " << face;
        const int32_t left = 8 + (face % 3) * 40, top = 8 + (face / 3) * 40;
        for (int32_t y = 0; y < 32; ++y)
            for (int32_t x = 0; x < 32; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, &bytes[size_t(y * 32 + x) * 4], 4);
                picture[size_t(top + y) * kWidth + size_t(left + x)] = pixel | 0xFF000000u;
            }
    }
    EXPECT_TRUE(MatchesGolden(picture, "reflection_cube", kTolerance, kBadPixels));
    // A static mapper draws once: the next frames leave the map alone.
    EXPECT_TRUE(TestFlags(mapper->Flags(), RMAPF_RENDERED));

    // A material naming the mapper is linked to it: its cube-map stage
    // becomes a live one and draws the map; when the mapper goes, the link
    // goes with it and the stage falls back to its own texture.
    Material* chrome = MakeMaterial({"CHROME"});
    chrome->SetNumStages(1);
    chrome->SetFirstStage(1, 0);
    chrome->SetNumLevelStages(1, 1);
    chrome->SetCurrentLevel(1);
    chrome->GetStage(0)->SetType(STAGE_CUBEMAP);
    uint8_t extra[32] = {};
    std::memcpy(extra, "ROOMMAP", 7);
    chrome->SetExtra(extra);
    g_MaterialLib.AddMaterial(chrome, true);
    mScene->LinkReflectionMappers();
    EXPECT_EQ(chrome->GetReflectionMapper(), mapper);
    EXPECT_EQ(chrome->GetStage(0)->GetType(), STAGE_LIVECUBE);
    EXPECT_EQ(chrome->UpdateStageTexture(nullptr, 0), cube);
    EXPECT_EQ(mScene->GetReflectionMapperTexture("ROOMMAP"), cube);
    for (int32_t index : {-1, 1}) {
        ErrorReporter::ClearLastError();
        EXPECT_EQ(mScene->DestroyReflectionMapper(index), VX_FAIL);
        EXPECT_EQ(LastText(), "Invalid index for DestroyReflectionMapper");
    }
    EXPECT_EQ(mScene->DestroyReflectionMapper(0), VX_OK);
    EXPECT_EQ(chrome->GetReflectionMapper(), nullptr);
    EXPECT_EQ(chrome->UpdateStageTexture(nullptr, 0), nullptr) << "the stage has no texture of its own";
    g_MaterialLib.RemoveMaterial(chrome, true);
}

TEST_F(ReflectionRenderTest, EachCubeFaceQueuesOnlyWhatIsInItsFrustum) {
    // Six squares of half size 1, one 5 along each axis, each its own
    // instance, round a cubic mapper at the origin. Every face walks all
    // six meshes, but each lies inside one face's 90-degree frustum only
    // (the sphere or, where the sphere straddles a face's near plane, the
    // box of a square off a face's axis is outside one of its planes): each
    // face queues one strip, not six. The scene's own view sees nothing.
    const uint32_t colours[6] = {0xFFC03030u, 0xFF30C030u, 0xFF3030C0u, 0xFFC0C030u, 0xFF30C0C0u, 0xFFC030C0u};
    std::vector<Instance*> reflectors;
    for (int axis = 0; axis < 6; ++axis) {
        const int a = axis / 2;
        const float d = axis % 2 ? -5.0f : 5.0f;
        const int u = (a + 1) % 3, v = (a + 2) % 3;
        Face square{};
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int c = 0; c < 4; ++c) {
            square.p[c][a] = d;
            square.p[c][u] = corners[c][0];
            square.p[c][v] = corners[c][1];
        }
        square.n[a] = d > 0 ? -1.0f : 1.0f;
        square.colour = colours[axis];
        Instance* instance = LoadFaces("SIDE" + std::to_string(axis) + ".VXR", {square}, {{"PLAIN"}}, 0);
        ASSERT_NE(instance, nullptr);
        reflectors.push_back(instance);
    }
    ReflectionMapper* mapper = nullptr;
    ASSERT_EQ(mScene->CreateReflectionMapper("SIDEMAP", RMAP_CUBIC, 0, nullptr, &mapper), VX_OK) << LastText();
    mapper->SetTextureSize(32);
    mapper->SetUpdateInterval(0.0f);
    for (Instance* instance : reflectors) ASSERT_EQ(mapper->AddReflector(instance), VX_OK);
    mView->SetActive(false);
    Frame();
    ASSERT_TRUE(TestFlags(mapper->Flags(), RMAPF_RENDERED)) << LastText();
    uint32_t walked = 0, sphereCulled = 0, boxCulled = 0, strips = 0;
    mScene->GetRenderStats(nullptr, &walked, nullptr, nullptr, &sphereCulled, &boxCulled, &strips);
    EXPECT_EQ(walked, 36u) << "six faces, six meshes each";
    EXPECT_EQ(sphereCulled + boxCulled, 30u) << "five of them outside each face";
    EXPECT_EQ(strips, 6u) << "one queued for each face";
}

TEST_F(ReflectionRenderTest, ASphericalMapperDrawsItsWideViewIntoOneFace) {
    // The coloured room of the cubic test around a SPHERICAL mapper at the
    // origin: its one view, 170 degrees wide, looks along +z (its default
    // orientation) into the face its default target kind names, 2 (+y). The
    // +z wall (cyan), 5 away, fills only tan(45) / tan(85) = 1/11 of the
    // width in the middle (5 of 64 pixels); the four side walls come next,
    // each in its own quarter (+x red right, -x green left, +y blue above,
    // -y yellow below), out to where the near plane (1) cuts them: 5 / 1 =
    // tan(78.7), 28 pixels across. Beyond that the clear colour's grey
    // shows. The other faces stay black. Face 2 is shown 64 x 64 at the top
    // left.
    std::vector<Face> room = ColouredRoom(5.0f);
    // Moves the mesh's centre off the eye (see the cubic test).
    room.push_back({{{7, -1, -1}, {7, 1, -1}, {7, 1, 1}, {7, -1, 1}}, {-1, 0, 0}, 0xFFFFFFFFu});
    Instance* walls = LoadFaces("ROOM.VXR", room, {{"PLAIN"}}, 0);
    ASSERT_NE(walls, nullptr);
    ReflectionMapper* mapper = nullptr;
    ASSERT_EQ(mScene->CreateReflectionMapper("WIDEMAP", RMAP_SPHERICAL, 0, nullptr, &mapper), VX_OK) << LastText();
    ASSERT_EQ(mapper->GetNumViews(), 1);
    EXPECT_EQ(mapper->GetView(0)->GetCubeFace(), 2);
    mapper->SetTextureSize(64);
    mapper->SetUpdateInterval(0.0f);
    ASSERT_EQ(mapper->AddReflector(walls), VX_OK);
    Frame();
    GraphicsTexture* cube = mapper->GetTexture();
    ASSERT_NE(cube, nullptr);
    EXPECT_TRUE(TestFlags(mapper->Flags(), RMAPF_RENDERED));
    std::vector<uint32_t> picture(size_t(kWidth) * kHeight, 0xFF000000u);
    for (int32_t face = 0; face < 6; ++face) {
        const std::vector<uint8_t> bytes = TargetBytes(cube, face);
        ASSERT_EQ(bytes.size(), size_t(64 * 64 * 4)) << "face " << face;
        if (face != 2) {
            EXPECT_EQ(std::count(bytes.begin(), bytes.end(), uint8_t(0)), std::ptrdiff_t(bytes.size()))
                << "face " << face << " is not drawn";
            continue;
        }
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, &bytes[size_t(y * 64 + x) * 4], 4);
                picture[size_t(8 + y) * kWidth + size_t(8 + x)] = pixel | 0xFF000000u;
            }
    }
    EXPECT_TRUE(MatchesGolden(picture, "reflection_spherical", kTolerance, kBadPixels));
}

TEST_F(ReflectionRenderTest, AMapperTrackingAStaticInstanceSeesFromItsMesh) {
    // A mapper tracking a static instance renders from that instance's
    // position: its first mesh's centre (3, 0, 0), not its transform's
    // (the origin). A white two-sided square at x 1.5 in the coloured room
    // therefore fills the middle of the -x face (green wall behind it),
    // while the +x face shows the red wall; from the origin it was the
    // other way round.
    std::vector<Face> room = ColouredRoom(5.0f);
    room.push_back({{{1.5f, -0.5f, -0.5f}, {1.5f, 0.5f, -0.5f}, {1.5f, 0.5f, 0.5f}, {1.5f, -0.5f, 0.5f}},
                    {-1, 0, 0},
                    0xFFFFFFFFu});
    room.push_back({{{1.5f, -0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}, {1.5f, 0.5f, -0.5f}, {1.5f, -0.5f, -0.5f}},
                    {1, 0, 0},
                    0xFFFFFFFFu});
    // Moves the mesh's centre off the eye (see the cubic test).
    room.push_back({{{7, -1, -1}, {7, 1, -1}, {7, 1, 1}, {7, -1, 1}}, {-1, 0, 0}, 0xFFFFFFFFu});
    Instance* walls = LoadFaces("ROOM.VXR", room, {{"PLAIN"}}, 0);
    Instance* probe = LoadFaces("PROBE.VXR", Box(2.8f, -0.2f, -0.2f, 3.2f, 0.2f, 0.2f, 0xFF808080u), {{"PLAIN"}}, 0);
    ASSERT_TRUE(walls && probe);
    ReflectionMapper* mapper = nullptr;
    ASSERT_EQ(mScene->CreateReflectionMapper("PROBEMAP", RMAP_CUBIC, 0, probe, &mapper), VX_OK) << LastText();
    EXPECT_FALSE(TestFlags(mapper->Flags(), RMAPF_FOLLOWSMOVEABLE)) << "a static instance";
    mapper->SetTextureSize(32);
    mapper->SetUpdateInterval(0.0f);
    ASSERT_EQ(mapper->AddReflector(walls), VX_OK);
    Frame();
    GraphicsTexture* cube = mapper->GetTexture();
    ASSERT_NE(cube, nullptr) << LastText();
    EXPECT_NEAR(mapper->GetPosition()[0], 3.0f, 1e-4f);
    EXPECT_NEAR(mapper->GetPosition()[1], 0.0f, 1e-4f);
    EXPECT_NEAR(mapper->GetPosition()[2], 0.0f, 1e-4f);
    // The middle texel of a face as (r, g, b).
    auto middle = [&](int32_t face) {
        const std::vector<uint8_t> bytes = TargetBytes(cube, face);
        std::array<int, 3> rgb{-1, -1, -1};
        if (bytes.size() != size_t(32 * 32 * 4)) return rgb;
        const size_t at = size_t(16 * 32 + 16) * 4;  // B, G, R, A
        rgb = {bytes[at + 2], bytes[at + 1], bytes[at]};
        return rgb;
    };
    const std::array<int, 3> plusX = middle(0), minusX = middle(1);
    EXPECT_GT(plusX[0], 150) << "+x: the red wall";
    EXPECT_LT(plusX[1], 100);
    EXPECT_LT(plusX[2], 100);
    EXPECT_GT(minusX[0], 150) << "-x: the white square";
    EXPECT_GT(minusX[1], 150);
    EXPECT_GT(minusX[2], 150);
}

TEST(ShadowPassFactor, DarkensToTheGreyLevel) {
    // Grey level g in the top byte: opacity 255 - g, colour g.
    struct Case {
        uint32_t word, factor;
    } cases[] = {
        {0x80000000u, 0x7F808080u},  // before the first view
        {0xFF000000u, 0x00FFFFFFu},  // the shadow colour white: no shadow
        {0x00000000u, 0xFF000000u},  // black: fully dark
        {0x86000000u, 0x79868686u},  // 0.525 x 255 = 133.9 -> 0x86
    };
    for (const Case& c : cases) EXPECT_EQ(DX9Pipe::ShadowPassFactor(c.word), c.factor) << std::hex << c.word;
}

}  // namespace
