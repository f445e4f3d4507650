// Mesh::PostLoad and Mesh::Release on meshes from the fixture builder, bound
// to the global material library: categories, primitives, strip and mesh
// flags, the level-of-detail hand-over, and failures that give back exactly
// what they took.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Instance.h"
#include "Material.h"
#include "MaterialLib.h"
#include "MeshFixtures.h"

using namespace meshfix;

namespace {

// Runs fixture meshes through Mesh::PostLoad and compares what it leaves on strips, owning
// instances and materials. Each test first fills g_MaterialLib, because the strips bind to
// materials there, then builds a mesh, sets by hand the fields a file or scene would supply, and
// calls PostLoad. A bound strip counts as a user of its material until Mesh::Release, so the tests
// release their meshes before the fixture clears the library.
class PostLoadTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves a test early, so materials in the global library never reach
    // the next test.
    void TearDown() override { g_MaterialLib.Clear(true); }
};

TEST_F(PostLoadTest, RenderCategoryFollowsTheMaterialFlags) {
    // masked material flags -> category, mesh flags added, strip flag 0x100;
    // a value outside the table keeps the file's category (7 here).
    struct Row {
        uint32_t materialFlags;
        int32_t category;
        uint32_t meshFlags;
        // Not simply the inverse of MESHF_BLENDED: the last two rows expect neither the mesh flag
        // nor MSF_NOTBLENDED, because a value outside the table sets nothing.
        bool notBlended;
    } rows[] = {
        {0x0, 2, 0, true},
        {0x20, 3, MESHF_BLENDED, false},
        {0x100, 0, MESHF_NODEPTH, true},
        {0x120, 1, MESHF_BLENDED | MESHF_NODEPTH, false},
        {0x10020, 4, MESHF_BLENDED | MESHF_CATEGORY4, false},
        {0x10000, 7, 0, false},
        {0x10100, 7, 0, false},
    };
    // The flags belong to the material, so each row needs a fresh library. The mesh is released
    // before Clear, while its material still exists.
    for (const Row& row : rows) {
        FillLibrary(g_MaterialLib, 1, {row.materialFlags});
        auto mesh = BuildMesh(MeshSpec{});
        mesh->Assign(0);
        // The table yields only 0 to 4, so a 7 found after loading can only be this stored value
        // left alone.
        mesh->mStrips[0].mRenderCategory = 7;
        ASSERT_EQ(mesh->PostLoad(&g_MaterialLib, 0), VX_OK) << ErrorReporter::LastErrorText();
        const MeshStrip& s = mesh->mStrips[0];
        EXPECT_EQ(s.mRenderCategory, row.category) << row.materialFlags;
        EXPECT_EQ(mesh->Flags() & (MESHF_BLENDED | MESHF_NODEPTH | MESHF_CATEGORY4), row.meshFlags)
            << row.materialFlags;
        EXPECT_EQ((s.Flags() & MSF_NOTBLENDED) != 0, row.notBlended) << row.materialFlags;
        mesh->Release();
        g_MaterialLib.Clear(true);
    }
}

TEST_F(PostLoadTest, PrimitivesFromIndexCounts) {
    // Lists: indices / 3; strips: indices - 2, never below 0.
    struct Row {
        bool list;
        int32_t indices;
        // 4 goes with lists and 5 with strips, the values Direct3D 9 uses for these primitive
        // types.
        uint32_t type;
        // Twelve indices make 12 / 3 = 4 triangles as a list but 12 - 2 = 10 as a strip. An empty
        // strip would give -2, so the count has to be held at 0.
        int32_t count;
    } rows[] = {{true, 12, 4, 4}, {false, 12, 5, 10}, {true, 2, 4, 0}, {false, 2, 5, 0}, {false, 0, 5, 0}};
    FillLibrary(g_MaterialLib, 1);
    for (const Row& row : rows) {
        MeshSpec desc;
        desc.flags = row.list ? uint32_t(MESHF_TRILIST) : 0u;
        desc.strips = {StripSpec{4, row.indices}};
        auto mesh = BuildMesh(desc);
        ASSERT_EQ(mesh->PostLoad(&g_MaterialLib, 0), VX_OK);
        EXPECT_EQ(mesh->mStrips[0].mPrimitiveType, row.type);
        EXPECT_EQ(mesh->mStrips[0].mPrimitiveCount, row.count) << row.indices;
        EXPECT_EQ((mesh->mStrips[0].Flags() & MSF_TRILIST) != 0, row.list);
        // Indices, when there are any, always reach the device.
        EXPECT_EQ((mesh->mStrips[0].Flags() & MSF_INDEXED) != 0, row.indices > 0);
        mesh->Release();
    }
}

TEST_F(PostLoadTest, StripFlagsFromMeshOwnerAndMaterial) {
    FillLibrary(g_MaterialLib, 1);
    // One colour component above zero is enough for the strip to count as emissive.
    const float emissive[4] = {0.5f, 0.0f, 0.0f, 1.0f};
    g_MaterialLib.GetMaterial(0)->SetColorFloats(MATCOLOR_EMISSIVE, emissive);
    Instance owner;
    owner.SetFlags(INSTF_MOVEABLE);
    auto mesh = BuildMesh(MeshSpec{});
    mesh->SetFlags(MESHF_REFLECT | MESHF_DYNAMIC);
    mesh->SetName("lower");
    // Has to be set before PostLoad, which reads the owner's flags and adds the vertex counts to
    // it.
    mesh->mInstance = &owner;
    ASSERT_EQ(mesh->PostLoad(&g_MaterialLib, 0), VX_OK);
    const uint32_t f = mesh->mStrips[0].Flags();
    EXPECT_TRUE(f & MSF_WVP);
    EXPECT_TRUE(f & MSF_MIRRORED);
    EXPECT_TRUE(f & MSF_DEFORMABLE);
    EXPECT_TRUE(f & MSF_EMISSIVE);
    EXPECT_STREQ(mesh->GetName(), "LOWER");
    // A top-level owner without children is its own count keeper.
    EXPECT_EQ(owner.mNumWorldVertices, 3);
    mesh->Release();
}

TEST_F(PostLoadTest, VertexCountsGoToTheRootInstance) {
    FillLibrary(g_MaterialLib, 1);
    Instance root, child;
    child.mParent = &root;
    MeshSpec desc;
    // The third value makes a strip a bump strip, so the 5 vertices and the 4 vertices land in
    // separate counters of the root, and the child's own counter stays at 0.
    desc.strips = {StripSpec{5, 3, true}, StripSpec{4, 3}};
    auto mesh = BuildMesh(desc);
    mesh->mInstance = &child;
    ASSERT_EQ(mesh->PostLoad(&g_MaterialLib, 0), VX_OK);
    EXPECT_EQ(root.mNumWorldBumpVertices, 5);
    EXPECT_EQ(root.mNumWorldVertices, 4);
    EXPECT_EQ(child.mNumWorldVertices, 0);
    mesh->Release();
}

TEST_F(PostLoadTest, LevelOfDetailHandOverFromThePreviousMesh) {
    FillLibrary(g_MaterialLib, 1);
    Instance owner;
    // Leaves the unique_ptr because the mesh goes into the owner's list and must not be deleted
    // from here as well.
    auto* previous = BuildMesh(MeshSpec{}).release();
    previous->mLodFar = 100.0f;
    owner.mMeshes.Add(previous, true);
    MeshSpec desc;
    // Equal to the previous mesh's far distance, which marks the two as neighbouring levels.
    // PostLoad then stretches the earlier one from 100 to about 100.5, so the ranges overlap
    // slightly at the switch.
    desc.lodNear = 100.0f;
    auto mesh = BuildMesh(desc);
    mesh->mInstance = &owner;
    ASSERT_EQ(mesh->PostLoad(&g_MaterialLib, 0), VX_OK);
    EXPECT_EQ(previous->mLodFar, 100.0f * 1.005f);
    mesh->Release();
}

TEST_F(PostLoadTest, FailureGivesBackOnlyWhatWasTaken) {
    FillLibrary(g_MaterialLib, 1);
    Material* m = g_MaterialLib.GetMaterial(0);
    // Strip 1 names no material: strip 0 was bound before the failure.
    MeshSpec desc;
    // The last value is the material index: 5, while the library holds only material 0.
    desc.strips = {StripSpec{}, StripSpec{3, 3, false, false, false, 5}};
    auto mesh = BuildMesh(desc);
    // Release must not go by this stored mark for a strip that PostLoad never bound, or it would
    // give back a user that was never counted.
    mesh->mStrips[1].SetFlags(MSF_MATERIALBOUND);  // as a file might claim
    EXPECT_EQ(mesh->PostLoad(&g_MaterialLib, 0), VX_FAIL);
    EXPECT_STREQ(ErrorReporter::LastErrorText(), "Material global/local mismatch.");
    // PostLoad does not undo strip 0's binding when it fails; the user stays counted until
    // Release, so callers release after a failure too.
    EXPECT_EQ(m->GetStripList().mMaxTS, 1);
    mesh->Release();
    EXPECT_EQ(m->GetStripList().mMaxTS, 0);
    EXPECT_EQ(mesh->mStrips[1].mMaterial, nullptr);
}

TEST_F(PostLoadTest, StageRangeBeyondTheMaterialIsRefused) {
    FillLibrary(g_MaterialLib, 1);
    Material* m = g_MaterialLib.GetMaterial(0);
    m->SetNumStages(1);
    m->SetFirstStage(Material::kCurrentLevel, 0);
    // The level asks for stages 0 and 1 while the material has only one, so first stage plus
    // count, 0 + 2, passes the limit of 1.
    m->SetNumLevelStages(Material::kCurrentLevel, 2);
    auto mesh = BuildMesh(MeshSpec{});
    EXPECT_EQ(mesh->PostLoad(&g_MaterialLib, 0), VX_FAIL);
    EXPECT_STREQ(ErrorReporter::LastErrorText(), "Error loading global material MAT0");
    mesh->Release();
    EXPECT_EQ(m->GetStripList().mMaxTS, 0);
}

TEST_F(PostLoadTest, StripWithoutItsPartsIsRefused) {
    FillLibrary(g_MaterialLib, 1);
    auto mesh = BuildMesh(MeshSpec{});
    // This flag marks part C, without which a strip cannot be interleaved.
    mesh->mStrips[0].ClearFlags(MSF_TEX0);
    EXPECT_EQ(mesh->PostLoad(&g_MaterialLib, 0), VX_FAIL);
    EXPECT_STREQ(ErrorReporter::LastErrorText(), "Mesh error - reconvert with latest tools");
    mesh->Release();
}

}  // namespace
