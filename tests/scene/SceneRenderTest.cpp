// The frame walk of a scene: which sort array a loaded mesh is filed with,
// culling and the render statistics, view switches, and the bounds of every
// queue (sort arrays, buckets, material lists).
#include <gtest/gtest.h>

#include "BucketEntry.h"
#include "EngineObject.h"
#include "Instance.h"
#include "Light.h"
#include "Material.h"
#include "MaterialLib.h"
#include "Mesh.h"
#include "SceneRenderSupport.h"
#include "Shader.h"

using namespace scenefix;

namespace {

using SceneWalkTest = AuthoredSceneTest;

// A unit quad of one material at depth z (x offset dx).
MeshSpec OneQuad(const std::string& file, float z, float dx = 0.0f, uint32_t meshFlags = 0) {
    return {file, {{dx - 0.5f, -0.5f, dx + 0.5f, 0.5f, z, 0xFFFFFFFFu}}, meshFlags};
}

TEST_F(SceneWalkTest, MeshesAreFiledWithTheSortArrayTheirMaterialsChoose) {
    // Array by mesh flags: blended 0x100 goes farthest first to 4 (after
    // the shadows), 1 (also without depth test) or 2; unblended to 3
    // (without depth test) or 0.
    const struct {
        uint32_t materialFlags;
        int32_t category, array;
    } cases[] = {{0x0, 2, 0}, {0x20, 3, 2}, {0x100, 0, 3}, {0x120, 1, 1}, {0x10020, 4, 4}};
    int32_t requested[Scene::kNumBuckets] = {};
    for (const auto& c : cases) {
        const std::string file = "CAT" + std::to_string(c.materialFlags) + ".VXR";
        Instance* instance = Load(OneQuad(file, 5.0f), {{"M" + std::to_string(c.materialFlags), c.materialFlags}});
        ASSERT_NE(instance, nullptr);
        Mesh* mesh = instance->GetMesh(0);
        EXPECT_EQ(mesh->GetStrip(0)->mRenderCategory, c.category) << c.materialFlags;
        EXPECT_EQ(mesh->mSortArray, &mScene->mBuckets[c.array]) << c.materialFlags;
        ++requested[c.array];
    }
    for (int32_t b = 0; b < Scene::kNumBuckets; ++b) EXPECT_EQ(mScene->mBuckets[b].mRequested, requested[b]) << b;
    // Nearest first for arrays 0 and 1, farthest first for the rest.
    for (int32_t b = 0; b < Scene::kNumBuckets; ++b)
        EXPECT_EQ(mScene->mBuckets[b].mCompare, b < 2 ? &SortArray::CompareAscending : &SortArray::CompareDescending);
}

TEST_F(SceneWalkTest, StatisticsCountWhatEachViewSawAndCulled) {
    // Three quads in front (one beyond the far plane 100: far-culled), one
    // behind the eye (outside the near plane: sphere-culled).
    for (const auto& [file, z] : std::vector<std::pair<std::string, float>>{
             {"A.VXR", 5.0f}, {"B.VXR", 10.0f}, {"FAR.VXR", 150.0f}, {"BEHIND.VXR", -10.0f}})
        ASSERT_NE(Load(OneQuad(file, z), {{"PLAIN"}}), nullptr);
    mScene->Render(false);
    uint32_t s[Scene::kNumRenderStats] = {};
    mScene->GetRenderStats(&s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7], &s[8], &s[9]);
    // Each quad: one strip of 4 vertices and 2 triangles.
    const uint32_t drawn = 2;
    const uint32_t expected[Scene::kNumRenderStats] = {0, 4, 1, 0, 1, 0, drawn, 0, drawn * 2, drawn * 4};
    for (int i = 0; i < Scene::kNumRenderStats; ++i) EXPECT_EQ(s[i], expected[i]) << "counter " << i;

    // A second view doubles every counter; the counters start again each frame.
    View* second = nullptr;
    mScene->CreateView(&second, "SECOND", 0);
    second->SetViewport(0, 0, 80, 60, 0);
    second->SetClipPlanes(1.0f, 100.0f, 0);
    second->SetActive(true);
    mScene->Render(false);
    mScene->GetRenderStats(&s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7], &s[8], &s[9]);
    for (int i = 0; i < Scene::kNumRenderStats; ++i) EXPECT_EQ(s[i], 2 * expected[i]) << "counter " << i;
}

// A reflected mesh outside the view is tested once more mirrored; the
// counters of the walk count it once, by the test that decided: culled
// again, one cull; seen mirrored, none (it is drawn). Total less the culls
// is what was queued, never below zero.
TEST_F(SceneWalkTest, AReflectedMeshIsCountedOnce) {
    Instance* mirrored = LoadMirroredQuad();
    ASSERT_NE(mirrored, nullptr);
    const struct Case {
        float planeY;  // the scene's reflect plane y = planeY
        uint32_t sphereCulls, strips;
    } cases[] = {
        {-1.5f, 1, 0},  // the quad above the view, its image far below it
        {4.0f, 0, 1},   // the image comes down into the view
    };
    for (const Case& c : cases) {
        mScene->SetReflectPlane(0.0f, 1.0f, 0.0f, -c.planeY);
        // Up by 6: y 5.5 .. 7 at z 8, above the 30 degree half-height.
        mirrored->SetPosition(0.0f, 6.0f, 0.0f);
        mScene->Render(false);
        uint32_t s[Scene::kNumRenderStats] = {};
        mScene->GetRenderStats(&s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6]);
        EXPECT_EQ(s[1], 1u) << c.planeY;
        EXPECT_EQ(s[2] + s[3] + s[5], 0u) << c.planeY;
        EXPECT_EQ(s[4], c.sphereCulls) << c.planeY;
        EXPECT_EQ(s[1] - s[2] - s[3] - s[4] - s[5], c.strips) << "what is left is what was queued, " << c.planeY;
        EXPECT_EQ(s[6], c.strips) << c.planeY;
    }
}

TEST_F(SceneWalkTest, RenderScenesRendersEveryListedScene) {
    ASSERT_NE(Load(OneQuad("A.VXR", 5.0f), {{"PLAIN"}}), nullptr);
    Scene* second = nullptr;
    ASSERT_EQ(EngineObject::CreateEmptyScene(&second), VX_OK);
    EXPECT_EQ(EngineObject::RenderScenes(false), VX_OK);
    uint32_t total = 0;
    mScene->GetRenderStats(nullptr, &total);
    EXPECT_EQ(total, 1u);
    EngineObject::DestroyScene(second);
}

TEST_F(SceneWalkTest, ViewsWithoutPixelsOrSwitchedOffDrawNothing) {
    ASSERT_NE(Load(OneQuad("A.VXR", 5.0f), {{"PLAIN"}}), nullptr);
    const struct {
        const char* what;
        bool active;
        float width;
    } cases[] = {{"switched off", false, 160.0f}, {"no pixels", true, 0.0f}};
    for (const auto& c : cases) {
        mView->SetActive(c.active);
        mView->SetViewport(0, 0, c.width, 120.0f, 0);
        ErrorReporter::ClearLastError();
        mScene->Render(false);
        uint32_t total = 99;
        mScene->GetRenderStats(nullptr, &total);
        EXPECT_EQ(total, 0u) << c.what;
        EXPECT_EQ(LastText(), std::string()) << c.what;
    }
}

TEST_F(SceneWalkTest, AChangedMainLightRelightsTheMaterialsAndAMissingOneIsNoFault) {
    Instance* instance = Load(OneQuad("A.VXR", 5.0f), {{"PLAIN"}});
    ASSERT_NE(instance, nullptr);
    Light* sun = mScene->GetDirectionalLight(0);
    ASSERT_NE(sun, nullptr);
    sun->SetDirection(0.0f, 0.0f, 1.0f);
    mScene->Render(false);
    // The block's third register holds the negated light direction.
    const Material* material = instance->GetMesh(0)->GetStrip(0)->mMaterial;
    EXPECT_FLOAT_EQ(material->GetLightBlock().v[2][2], -1.0f);
    EXPECT_FALSE(sun->Flags() & LIGHTF_DEVICEDIRTY) << "the change is taken once";
    // With every directional light deleted there is no main light.
    mScene->DeleteLight(sun);
    ASSERT_EQ(mScene->GetDirectionalLight(0), nullptr);
    mScene->Render(false);
    uint32_t total = 0;
    mScene->GetRenderStats(nullptr, &total);
    EXPECT_EQ(total, 1u);
}

TEST_F(SceneWalkTest, ChildViewsRenderBeforeAndAfterAsTheirParentSays) {
    ASSERT_NE(Load(OneQuad("A.VXR", 5.0f), {{"PLAIN"}}), nullptr);
    View* child = new View;
    child->Init("CHILD", mScene);
    child->SetViewport(0, 0, 80, 60, 0);
    child->SetClipPlanes(1.0f, 100.0f, 0);
    child->SetActive(true);
    mView->AddChildView(child);
    // Meshes counted per rendered view: parent once, child once per side.
    const struct {
        bool before, after, parentActive;
        uint32_t total;
    } cases[] = {{true, false, true, 2},  {false, true, true, 2},  {true, true, true, 3},
                 {false, false, true, 1}, {true, false, false, 1}, {false, true, false, 0}};
    for (const auto& c : cases) {
        mView->mFlags.ClearFlags(VIEWF_CHILDRENFIRST | VIEWF_CHILDRENAFTER);
        if (c.before) mView->mFlags.SetFlags(VIEWF_CHILDRENFIRST);
        if (c.after) mView->mFlags.SetFlags(VIEWF_CHILDRENAFTER);
        mView->SetActive(c.parentActive);
        mScene->Render(false);
        uint32_t total = 99;
        mScene->GetRenderStats(nullptr, &total);
        EXPECT_EQ(total, c.total) << c.before << c.after << c.parentActive;
    }
}

TEST_F(SceneWalkTest, AFullSortArrayDropsTheMeshWithAMessage) {
    Instance* instance = Load(OneQuad("A.VXR", 5.0f), {{"PLAIN"}});
    ASSERT_NE(instance, nullptr);
    SortArray& array = mScene->mBuckets[0];
    array.Reserve();
    ASSERT_EQ(array.mCapacity, 1);
    const float eye[3] = {0.0f, 0.0f, 0.0f};
    Mesh* mesh = instance->GetMesh(0);
    EXPECT_TRUE(array.Add(mesh, eye));
    // Squared distance from the eye to the mesh's world centre.
    const float* c = mesh->GetWorldCentre();
    EXPECT_FLOAT_EQ(array.mElements[0].key, c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    ErrorReporter::ClearLastError();
    EXPECT_FALSE(array.Add(mesh, eye));
    EXPECT_EQ(array.mCount, 1);
    EXPECT_NE(LastText().find("Sort array full"), std::string::npos);
    // Reserve grows only when more was asked for than is held.
    array.mRequested = 3;
    array.Reserve();
    EXPECT_EQ(array.mCapacity, 3);
    EXPECT_EQ(array.mCount, 0);
    array.mRequested = 2;
    array.Reserve();
    EXPECT_EQ(array.mCapacity, 3);
}

TEST_F(SceneWalkTest, SortingOrdersByKeyInTheArraysDirection) {
    const struct {
        SortCompare compare;
        std::vector<float> keys, sorted;
    } cases[] = {{&SortArray::CompareAscending, {9, 1, 4, 1}, {1, 1, 4, 9}},
                 {&SortArray::CompareDescending, {9, 1, 4, 16}, {16, 9, 4, 1}}};
    for (const auto& c : cases) {
        SortArray array;
        array.SetCompare(c.compare);
        array.mRequested = int32_t(c.keys.size());
        array.Reserve();
        for (float k : c.keys) array.mElements[array.mCount++] = {k, nullptr};
        std::qsort(array.mElements, size_t(array.mCount), sizeof(SortElement), array.mCompare);
        for (size_t i = 0; i < c.sorted.size(); ++i) EXPECT_EQ(array.mElements[i].key, c.sorted[i]) << i;
    }
}

TEST_F(SceneWalkTest, BucketsAndMaterialListsRefuseWhatTheyCannotHold) {
    // A bucket of no entries has nothing to give.
    Pipe()->ResizeBucket(2, 1);
    EXPECT_NE(Pipe()->TakeBucketEntry(2), nullptr);
    ErrorReporter::ClearLastError();
    EXPECT_EQ(Pipe()->TakeBucketEntry(2), nullptr);
    EXPECT_NE(LastText().find("Render bucket 2 is full"), std::string::npos);
    EXPECT_EQ(Pipe()->GetBucketEntryCount(2), 1);
    // The count stays within the capacity, and buckets outside 0..4 are none.
    Pipe()->SetBucketEntryCount(2, 7);
    EXPECT_EQ(Pipe()->GetBucketEntryCount(2), 1);
    EXPECT_EQ(Pipe()->GetBucketEntries(5), nullptr);
    EXPECT_EQ(Pipe()->GetBucketCapacity(-1), 0);

    // The shader's list has room for the one material registered with it;
    // a material that registered with another shader (a strip that fell
    // back to this one) takes that room, and the registered one is then
    // refused, with nothing written past the list.
    Shader shader;
    Material registered, stranger;
    shader.AddMaterial(&registered, 3);
    registered.AddUser();
    stranger.AddUser();
    MeshStrip strangerStrip, strip;
    for (MeshStrip* s : {&strangerStrip, &strip}) {
        s->mShader = &shader;
        s->mRenderCategory = 3;
    }
    strangerStrip.mMaterial = &stranger;
    strip.mMaterial = &registered;
    BucketEntry entry;
    EXPECT_TRUE(entry.AddStrip(&strangerStrip));
    EXPECT_EQ(entry.mShader, &shader);
    ErrorReporter::ClearLastError();
    EXPECT_FALSE(entry.AddStrip(&strip));
    EXPECT_FALSE(registered.IsQueued());
    EXPECT_EQ(shader.GetBucketMaterials(3)->count, 1);
    EXPECT_NE(LastText().find("no room for material"), std::string::npos) << LastText();
    entry.Empty(3);
    EXPECT_FALSE(stranger.IsQueued());
    EXPECT_EQ(stranger.GetStripList().mNumTS, 0);
    EXPECT_EQ(shader.GetBucketMaterials(3)->count, 0);
    EXPECT_EQ(entry.mShader, nullptr);
    // A material queues once per frame, and at most one strip per user.
    EXPECT_TRUE(entry.AddStrip(&strip));
    ErrorReporter::ClearLastError();
    EXPECT_FALSE(entry.AddStrip(&strip)) << "one user: one strip";
    EXPECT_NE(LastText().find("list->mNumTS < (list->mMaxTS)"), std::string::npos) << LastText();
    EXPECT_EQ(shader.GetBucketMaterials(3)->count, 1);
    EXPECT_EQ(registered.GetStripList().mNumTS, 1);
    entry.Empty(3);
    shader.RemoveMaterial(&registered, 3);
}

}  // namespace
