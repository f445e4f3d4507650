// The scene's display aids (one bit of every mesh's display-aid word, on
// both instance lists and down to children) and the texture frame a strip
// is put at by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Instance.h"
#include "Material.h"
#include "Mesh.h"
#include "Scene.h"
#include "TextureStage.h"

namespace {

// A mesh of the given strips, each drawn with its material, handed to the
// instance (which frees it).
Mesh* AddMesh(Instance* instance, const std::vector<Material*>& materials) {
    auto* mesh = new Mesh;
    mesh->CreateStrips(int32_t(materials.size()));
    for (size_t i = 0; i < materials.size(); ++i) mesh->mStrips[i].mMaterial = materials[i];
    mesh->mInstance = instance;
    instance->AddMesh(mesh);
    return mesh;
}

// A material whose current level starts at stage `first`; stage k has
// frames[k] frame textures and a frame sequence of seq[k] entries.
struct FramedMaterial {
    Material m;
    FramedMaterial(int32_t first, std::vector<int32_t> frames, std::vector<int32_t> seq) {
        m.SetNumStages(int32_t(frames.size()));
        m.SetFirstStage(1, first);
        m.SetNumLevelStages(1, int32_t(frames.size()) - first);
        for (size_t k = 0; k < frames.size(); ++k) {
            m.GetStage(int32_t(k))->SetFrameCount(frames[k]);
            m.GetStage(int32_t(k))->SetFrameOrder(nullptr, seq[k]);
        }
    }
};

}  // namespace

TEST(SceneDisplay, AidsReachEveryMeshOfBothListsAndChildren) {
    Scene scene;
    Instance *moving = nullptr, *child = nullptr, *still = nullptr;
    scene.CreateInstance(&moving, "MOVING", INSTF_MOVEABLE);
    scene.CreateInstance(&child, "CHILD", 0);
    moving->AttachChild(child);
    scene.CreateInstance(&still, "STILL", 0);
    const std::vector<Mesh*> meshes = {AddMesh(moving, {nullptr}), AddMesh(moving, {nullptr}),
                                       AddMesh(child, {nullptr}), AddMesh(still, {nullptr, nullptr})};
    struct Step {
        std::function<void()> call;
        uint32_t word;  // every mesh's display-aid word after the call
        float length;   // the scene's normal length after it
    };
    const Step steps[] = {
        {[&] { scene.SetOutlineMode(true); }, MESHDA_OUTLINE, 0.1f},
        {[&] { scene.SetBoundingBoxes(true); }, MESHDA_OUTLINE | MESHDA_BOUNDINGBOX, 0.1f},
        {[&] { scene.SetVertexNormals(true, 0.25f); }, MESHDA_OUTLINE | MESHDA_BOUNDINGBOX | MESHDA_VERTEXNORMALS,
         0.25f},
        // A length of 0 sets the bit and keeps the length.
        {[&] { scene.SetFaceNormals(true, 0.0f); }, 0xF, 0.25f},
        {[&] { scene.SetOutlineMode(false); }, 0xF & ~MESHDA_OUTLINE, 0.25f},
        {[&] { scene.SetVertexNormals(false, -1.0f); }, MESHDA_BOUNDINGBOX | MESHDA_FACENORMALS, 0.25f},
        {[&] { scene.SetFaceNormals(false, 0.5f); }, MESHDA_BOUNDINGBOX, 0.5f},
        {[&] { scene.SetBoundingBoxes(false); }, 0, 0.5f},
    };
    int n = 0;
    for (const Step& s : steps) {
        s.call();
        for (const Mesh* mesh : meshes) EXPECT_EQ(mesh->GetDisplayFlags(), s.word) << "step " << n;
        EXPECT_EQ(scene.GetNormalLength(), s.length) << "step " << n;
        ++n;
    }
    // The instance forms reach only that instance and its children.
    moving->SetBoundingBoxes(true);
    EXPECT_EQ(meshes[2]->GetDisplayFlags(), uint32_t(MESHDA_BOUNDINGBOX));
    EXPECT_EQ(meshes[3]->GetDisplayFlags(), 0u);
    child->SetOutlineMode(true);
    EXPECT_EQ(meshes[0]->GetDisplayFlags(), uint32_t(MESHDA_BOUNDINGBOX));
    EXPECT_EQ(meshes[2]->GetDisplayFlags(), uint32_t(MESHDA_BOUNDINGBOX | MESHDA_OUTLINE));
}

TEST(SceneDisplay, TextureFramesAreSetWithinTheSequence) {
    // Level stages start at 1: stage 1 has 7 frames in a sequence of 7,
    // stage 2 is still; the other material animates 4 frames in 3 steps.
    FramedMaterial sky(1, {4, 7, 1}, {4, 7, 1});
    FramedMaterial other(0, {4}, {3});
    struct Case {
        int32_t position;
        bool bySky;  // the sky material named, else none (each strip's own)
        int32_t offset;
        int32_t skyIndex, otherIndex;  // the strips' positions afterwards (from 2 and 1)
    };
    const Case cases[] = {
        {5, true, 0, 5, 1},     // only the sky's strips
        {6, true, 0, 6, 1},     // the last entry
        {7, true, 0, 2, 1},     // at the sequence's length: nothing
        {-6, true, 0, -6, 1},   // a pendulum's way back
        {-7, true, 0, 2, 1},    // past it: nothing
        {1, true, 1, 2, 1},     // stage 2 is still: nothing
        {2, false, 0, 2, 2},    // each strip by its own material
        {4, false, 0, 4, 1},    // beyond the other's sequence of 3
        {0, false, 5, 2, 1},    // no such stage
        {1, true, -1, 2, 1},    // the sky's stage 0 lies before its level
        {1, false, 2, 2, 1},    // past the level's last stage
    };
    for (const Case& c : cases) {
        Scene scene;
        Instance* instance = nullptr;
        scene.CreateInstance(&instance, "SKY", 0);
        Mesh* a = AddMesh(instance, {&sky.m, &other.m});
        Mesh* b = AddMesh(instance, {&sky.m});
        for (Mesh* mesh : {a, b})
            for (int32_t s = 0; s < mesh->GetNumStrips(); ++s)
                mesh->GetStrip(s)->mFrameIndex = mesh->GetStrip(s)->mMaterial == &sky.m ? 2 : 1;
        instance->SetTextureFrame(c.position, c.bySky ? &sky.m : nullptr, c.offset);
        EXPECT_EQ(a->GetStrip(0)->mFrameIndex, c.skyIndex) << c.position << " " << c.bySky;
        EXPECT_EQ(b->GetStrip(0)->mFrameIndex, c.skyIndex) << c.position << " " << c.bySky;
        EXPECT_EQ(a->GetStrip(1)->mFrameIndex, c.otherIndex) << c.position << " " << c.bySky;
    }
}

// Reset puts a strip on frame texture 0 and stops it, hold stops it where it
// is, start lets it go on; a named material reaches its strips whatever
// their stages, no material the strips whose own material animates from the
// stage offset to its level's end.
TEST(SceneDisplay, TextureAnimationSwitches) {
    FramedMaterial sky(1, {4, 7, 1}, {4, 7, 1});  // level: stages 1 (7 frames) and 2 (still)
    FramedMaterial other(0, {4}, {3});
    FramedMaterial still(0, {1}, {1});
    constexpr uint32_t kReset = MSF_NOFRAMES_A, kHeld = MSF_NOFRAMES_B, kBoth = kReset | kHeld;
    struct Strip {
        int32_t frame;
        uint32_t flags;
    };
    struct Case {
        const char* what;
        uint32_t flagsBefore;  // every strip's, with frame 2
        std::function<void(Instance*)> call;
        Strip sky, other, still;  // afterwards
    };
    const Case cases[] = {
        {"reset sky", 0, [&](Instance* i) { i->ResetTextureAnimation(&sky.m, 0); }, {0, kReset}, {2, 0}, {2, 0}},
        {"reset still by name", 0, [&](Instance* i) { i->ResetTextureAnimation(&still.m, 0); }, {2, 0}, {2, 0},
         {0, kReset}},
        {"reset all", 0, [&](Instance* i) { i->ResetTextureAnimation(nullptr, 0); }, {0, kReset}, {0, kReset},
         {2, 0}},
        // From stage 2 on the sky is still; the other has no stage 1.
        {"reset all from 1", 0, [&](Instance* i) { i->ResetTextureAnimation(nullptr, 1); }, {2, 0}, {2, 0}, {2, 0}},
        {"reset all from -1", 0, [&](Instance* i) { i->ResetTextureAnimation(nullptr, -1); }, {2, 0}, {2, 0},
         {2, 0}},
        {"hold other", 0, [&](Instance* i) { i->HoldTextureAnimation(&other.m, 0); }, {2, 0}, {2, kHeld}, {2, 0}},
        {"hold all", 0, [&](Instance* i) { i->HoldTextureAnimation(nullptr, 0); }, {2, kHeld}, {2, kHeld}, {2, 0}},
        {"start sky", kBoth, [&](Instance* i) { i->StartTextureAnimation(&sky.m, 0); }, {2, 0}, {2, kBoth},
         {2, kBoth}},
        {"start all", kBoth, [&](Instance* i) { i->StartTextureAnimation(nullptr, 0); }, {2, 0}, {2, 0}, {2, kBoth}},
    };
    for (const Case& c : cases) {
        Scene scene;
        Instance* instance = nullptr;
        scene.CreateInstance(&instance, "ANIM", 0);
        Mesh* mesh = AddMesh(instance, {&sky.m, &other.m, &still.m});
        for (int32_t s = 0; s < 3; ++s) {
            mesh->GetStrip(s)->mFrameIndex = 2;
            mesh->GetStrip(s)->Assign(c.flagsBefore);
        }
        c.call(instance);
        const Strip expected[] = {c.sky, c.other, c.still};
        for (int32_t s = 0; s < 3; ++s) {
            EXPECT_EQ(mesh->GetStrip(s)->mFrameIndex, expected[s].frame) << c.what << " strip " << s;
            EXPECT_EQ(mesh->GetStrip(s)->Flags(), expected[s].flags) << c.what << " strip " << s;
        }
    }
}

// A named material's stage count, 0 for a still stage or one outside the
// level; without a material
// the first strip that animates there; the instance the first mesh that
// has one.
TEST(SceneDisplay, TextureFrameCounts) {
    FramedMaterial sky(1, {4, 7, 1}, {4, 7, 1});
    FramedMaterial other(0, {4}, {3});
    FramedMaterial still(0, {1}, {1});
    Scene scene;
    Instance* instance = nullptr;
    scene.CreateInstance(&instance, "ANIM", 0);
    Mesh* plain = AddMesh(instance, {&still.m});
    Mesh* mixed = AddMesh(instance, {&still.m, &other.m, &sky.m});
    const struct Case {
        Material* material;
        int32_t offset;
        int32_t plain, mixed;
    } cases[] = {
        {&sky.m, 0, 7, 7},  {&sky.m, 1, 0, 0},        {&sky.m, 5, 0, 0},     {&other.m, 0, 4, 4},
        {&still.m, 0, 0, 0}, {nullptr, 0, 0, 4},      {nullptr, 1, 0, 0},
        // Stage 0 of the sky lies before its level: not counted.
        {&sky.m, -1, 0, 0}, {nullptr, -1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plain->GetTextureFrameCount(c.material, c.offset), c.plain) << c.offset;
        EXPECT_EQ(mixed->GetTextureFrameCount(c.material, c.offset), c.mixed) << c.offset;
        EXPECT_EQ(instance->GetTextureFrameCount(c.material, c.offset), c.mixed) << c.offset;
    }
}

// An instance moves its own meshes' strips on for the due stages; a mesh
// not marked animated is left, as the scene's walk leaves it.
TEST(SceneDisplay, AnInstanceAdvancesItsMeshesFrames) {
    FramedMaterial sky(1, {4, 7, 1}, {4, 7, 1});
    TextureStage* stage = sky.m.GetStage(1);
    stage->SetAnimMode(ANIM_CYCLE);
    stage->SetFrameInterval(1.0f);
    // One second reaches the interval; the stage is due at the next step.
    stage->AdvanceFrameTimer(1.0f);
    stage->AdvanceFrameTimer(1.0f);
    Scene scene;
    Instance* instance = nullptr;
    scene.CreateInstance(&instance, "SKY", 0);
    Mesh* a = AddMesh(instance, {&sky.m});
    Mesh* b = AddMesh(instance, {&sky.m});
    Mesh* still = AddMesh(instance, {&sky.m});
    for (Mesh* mesh : {a, b, still}) mesh->GetStrip(0)->mFrameIndex = 2;
    a->SetFlags(MESHF_ANIMATED);
    b->SetFlags(MESHF_ANIMATED);
    instance->AdvanceTextureFrames();
    EXPECT_EQ(a->GetStrip(0)->mFrameIndex, 3);
    EXPECT_EQ(b->GetStrip(0)->mFrameIndex, 3);
    EXPECT_EQ(still->GetStrip(0)->mFrameIndex, 2) << "not marked animated";
}
