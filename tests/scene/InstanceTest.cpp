// Instances: the tree, world transforms, visibility switches, the group
// sphere test, reflection, and the scene's instance operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "GraphicsMath.h"
#include "Instance.h"
#include "Light.h"
#include "Material.h"
#include "MeshFixtures.h"
#include "Scene.h"
#include "View.h"

namespace {

// Uses EXPECT so that a wrong vector reports each bad component. A failure is reported at these
// lines and not at the caller's, so the text in what is the only hint at which check it was.
void ExpectNear3(const float* got, float x, float y, float z, const char* what) {
    EXPECT_NEAR(got[0], x, 1e-4f) << what;
    EXPECT_NEAR(got[1], y, 1e-4f) << what;
    EXPECT_NEAR(got[2], z, 1e-4f) << what;
}

}  // namespace

TEST(Instance, InitFlagsAndName) {
    struct Case {
        uint32_t creation, expected;
    };
    // Stamps and billboards gain INSTF_MOVEABLE without asking for it. The last row mixes in two
    // bits that Init does not accept from its caller, and they must not appear in the flags.
    const Case cases[] = {
        {0, INSTF_VISIBLE | INSTF_NOMESHFILE},
        {INSTF_MOVEABLE, INSTF_VISIBLE | INSTF_NOMESHFILE | INSTF_MOVEABLE},
        {INSTF_STAMP, INSTF_VISIBLE | INSTF_NOMESHFILE | INSTF_MOVEABLE | INSTF_STAMP},
        {INSTF_BILLBOARD, INSTF_VISIBLE | INSTF_NOMESHFILE | INSTF_MOVEABLE | INSTF_BILLBOARD},
        {INSTF_NORENDER | 0x3, INSTF_VISIBLE | INSTF_NOMESHFILE | INSTF_NORENDER},  // other bits ignored
    };
    for (const Case& c : cases) {
        Instance instance;
        instance.Init("tree", c.creation);
        EXPECT_EQ(instance.Flags(), c.expected) << std::hex << c.creation;
        EXPECT_STREQ(instance.GetName(), "TREE");
    }
    Instance longName;
    // The temporary string is gone once Init returns, so the check that follows also requires the
    // instance to hold its own copy of the name, here cut from 50 to 31 characters.
    longName.Init(std::string(50, 'x').c_str(), 0);
    EXPECT_EQ(std::string(longName.GetName()), std::string(31, 'X'));
}

TEST(Instance, OrientationIsReducedKeepingTheSign) {
    Instance instance;
    // One full turn is taken off toward zero: 7 becomes about 0.717 and -7 about -0.717, not the
    // equivalent positive angle 5.566. An angle already within a turn, such as 0.5, is unchanged.
    instance.SetOrientation(7.0f, -7.0f, 0.5f);
    float p, y, r;
    instance.GetOrientation(&p, &y, &r);
    EXPECT_NEAR(p, std::fmod(7.0f, 6.2831855f), 1e-6f);  // about 0.7168
    EXPECT_NEAR(y, -std::fmod(7.0f, 6.2831855f), 1e-6f);
    EXPECT_FLOAT_EQ(r, 0.5f);
    // Setting the angles only marks the instance; the world matrix is brought up to date by a
    // later UpdateTransform.
    EXPECT_TRUE(instance.Flags() & INSTF_DIRTY);
}

TEST(Instance, WorldTransformThroughTheTree) {
    Scene scene;
    Instance *parent = nullptr, *child = nullptr;
    scene.CreateInstance(&parent, "P", INSTF_MOVEABLE);
    scene.CreateInstance(&child, "C", INSTF_MOVEABLE);
    parent->AttachChild(child);
    // Parent turned a quarter about y (mode 2 rows: (cy, 0, -sy), (0, 1, 0),
    // (sy, 0, cy) at pitch = roll = 0) and moved to (10, 0, 0).
    parent->SetPosOrient(10, 0, 0, 0, 1.5707964f, 0);
    // Once attached, a child's position is relative to its parent, so this puts it 5 units along
    // the parent's own z axis.
    child->SetPosition(0, 0, 5);
    // The child has no mesh to derive a centre from, so a local one is written directly for the
    // check further down.
    child->mLocalCentre[0] = 1;
    // Only the parent is updated by name; the child's matrix has to follow from the same call,
    // after the parent's, because it is built from it.
    parent->UpdateTransform(true);
    // child world = child local x parent world: (0, 0, 5) x rows -> (5 sy, 0, 5 cy) + (10, 0, 0).
    const float* t = child->GetWorldMatrix()->m[3];
    // The quarter turn makes sy = 1 and cy = 0, so the parent's z axis points along world x: (5,
    // 0, 0) + (10, 0, 0) = (15, 0, 0).
    ExpectNear3(t, 10 + 5 * 1.0f, 0, 0, "child translation");
    // The centre (1, 0, 0) goes to row 0 = (cy, 0, -sy) = (0, 0, -1), then moves.
    ExpectNear3(child->GetWorldCentre(), 15, 0, -1, "child centre");
    EXPECT_TRUE(child->Flags() & INSTF_WORLDDONE);
    EXPECT_FALSE(parent->Flags() & INSTF_DIRTY);
    // A hidden parent keeps its matrix; its children follow the old one.
    parent->Hide();
    // The move marks the parent dirty, but the update skips a hidden instance. The mark has to
    // survive, or the pending move would be lost when the parent is shown again.
    parent->SetPosition(-10, 0, 0);
    parent->UpdateTransform(true);
    EXPECT_TRUE(parent->Flags() & INSTF_DIRTY);
    EXPECT_NEAR(parent->GetWorldMatrix()->m[3][0], 10, 1e-5f);
    // The old parent x of 10 plus the child's 5. Had the new position been used, this would be -5.
    EXPECT_NEAR(child->GetWorldMatrix()->m[3][0], 15, 1e-4f);
    scene.Clear();
}

// A mesh's world-space bounds come through its owner's world matrix: the
// centre its bounds computation places, the corners TransformBounds makes
// without a matrix of its own, and the centre a moving owner's mesh gives
// when asked (again after each move). The fixture's three vertices are
// (0, -1, 0), (1, 1, 0) and (2, 3, 0): box centre (1, 1, 0).
TEST(Instance, MeshBoundsFollowTheOwnersWorldMatrix) {
    Scene scene;
    Instance* owner = nullptr;
    scene.CreateInstance(&owner, "OWNER", INSTF_MOVEABLE);
    // A quarter turn about y (rows (0, 0, -1), (0, 1, 0), (1, 0, 0)), then (10, 0, 0).
    owner->SetPosOrient(10, 0, 0, 0, 1.5707964f, 0);
    owner->UpdateTransform(true);
    // The mesh stays in the test's hands and is not added to the owner; the two are linked only
    // through mInstance. That is why the owner's updates do not reach it and its flags are cleared
    // by hand further down.
    std::unique_ptr<Mesh> mesh = meshfix::BuildMesh(meshfix::MeshSpec{});
    mesh->ComputeBounds(true);
    ExpectNear3(mesh->mLocalCentre, 1, 1, 0, "local centre");
    ExpectNear3(mesh->mWorldCentre, 1, 1, 0, "without an owner the centre is copied");
    mesh->mInstance = owner;
    // The owner's matrix was brought up to date before this call, which reads it to place the
    // centre. The local centre stays as it was; only the world one changes.
    mesh->ComputeBounds(true);
    // (1, 1, 0) x rows = (0, 1, -1), moved by (10, 0, 0).
    ExpectNear3(mesh->mWorldCentre, 10, 1, -1, "through the owner");

    mesh->TransformBounds(nullptr);
    ASSERT_TRUE(mesh->Flags() & MESHF_CORNERSCURRENT);
    for (int c = 0; c < 8; ++c) {
        float expected[3];
        // Each expected corner is worked out separately from the local corner and the owner's
        // matrix, so the stored results are compared with a second calculation and not with
        // themselves.
        GraphicsMath::TransformPoint(mesh->mCorners[c], expected, owner->GetWorldMatrix()->Floats());
        ExpectNear3(mesh->mTransformedCorners[c], expected[0], expected[1], expected[2], "corner");
    }

    // Moving the owner clears the mesh's world data; the next query places it anew.
    mesh->ClearFlags(MESHF_CENTRECURRENT);
    float x = 0, y = 0, z = 0;
    mesh->QueryWorldCentre(&x, &y, &z);
    EXPECT_NEAR(x, 10, 1e-4f);
    owner->SetPosOrient(0, 5, 0, 0, 0, 0);
    owner->UpdateTransform(true);
    mesh->ClearFlags(MESHF_CENTRECURRENT);  // as the owner's own meshes have it cleared
    mesh->QueryWorldCentre(&x, &y, &z);
    // The owner now has no rotation and stands at (0, 5, 0), so the local centre (1, 1, 0) moves
    // to (1, 6, 0). The earlier x of 10 would mean that the old centre had been kept.
    EXPECT_NEAR(x, 1, 1e-4f);
    EXPECT_NEAR(y, 6, 1e-4f);
    EXPECT_NEAR(z, 0, 1e-4f);
    // The query itself raises the flag, which marks the stored centre as current until the next
    // clearing.
    EXPECT_TRUE(mesh->Flags() & MESHF_CENTRECURRENT);

    // A static owner's mesh answers with the centre its bounds placed.
    Instance* still = nullptr;
    scene.CreateInstance(&still, "STILL", 0);
    mesh->mInstance = still;
    mesh->ClearFlags(MESHF_CENTRECURRENT);
    // A centre that neither the vertices nor the owner's matrix would give. Getting it back
    // although the flag is cleared shows that a static owner's mesh is not placed anew by the
    // query.
    mesh->SetWorldCentre(7, 8, 9);
    mesh->QueryWorldCentre(&x, &y, &z);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(z, 9);
    // The scene is about to free its instances while the mesh lives on until the end of the test,
    // so the link is cut first.
    mesh->mInstance = nullptr;
    scene.Clear();
}

TEST(Instance, AttachAndDetachMoveBetweenLists) {
    Scene scene;
    Instance *parent = nullptr, *child = nullptr;
    scene.CreateInstance(&parent, "P", 0);
    scene.CreateInstance(&child, "C", INSTF_MOVEABLE);
    EXPECT_TRUE(child->Flags() & INSTF_INDYNAMICLIST);
    parent->AttachChild(child);
    // A child is reached through its parent and must not stay in the scene's own list as well, so
    // attaching takes it out and clears the membership flag with it.
    EXPECT_EQ(scene.mDynamicInstances.Num(), 0);
    EXPECT_FALSE(child->Flags() & INSTF_INDYNAMICLIST);
    EXPECT_EQ(child->GetParent(), parent);
    // The parent would become a child of its own child, and a walk through such a tree would not
    // end. The call changes nothing, as the null parent below shows.
    child->AttachChild(parent);  // a loop: refused
    EXPECT_EQ(parent->GetParent(), nullptr);
    parent->AttachChild(parent);
    // Attaching an instance to itself is refused as well; the one entry is the child from before.
    EXPECT_EQ(parent->mChildren.Num(), 1);
    parent->DetachChild(child, false);
    // Detaching puts a moveable child back at the end of the scene's dynamic list and restores its
    // flag, so the scene reaches it directly again.
    EXPECT_EQ(scene.mDynamicInstances.Last(), child);
    EXPECT_TRUE(child->Flags() & INSTF_INDYNAMICLIST);
    EXPECT_EQ(child->GetParent(), nullptr);
    scene.Clear();
}

TEST(Instance, FindInstanceChildrenFirstDynamicBeforeStatic) {
    Scene scene;
    Instance *top = nullptr, *child = nullptr, *later = nullptr, *still = nullptr;
    scene.CreateInstance(&top, "TOP", INSTF_MOVEABLE);
    scene.CreateInstance(&child, "TWIN", INSTF_MOVEABLE);
    top->AttachChild(child);
    scene.CreateInstance(&later, "TWIN", INSTF_MOVEABLE);
    scene.CreateInstance(&still, "STILL", 0);
    // Two instances are called TWIN. The one below top is found before the one listed after top,
    // because the search finishes an instance's children before it goes on to the next entry.
    EXPECT_EQ(scene.FindInstance("TWIN", nullptr), child);
    EXPECT_EQ(scene.FindInstance("STILL", nullptr), still);
    EXPECT_EQ(scene.FindInstance("twin", nullptr), nullptr) << "exact comparison";
    EXPECT_EQ(scene.FindInstance("TWIN", top), child);
    // The attached child is not counted: the three are top, later and still.
    EXPECT_EQ(scene.GetNumInstances(), 3);
    EXPECT_EQ(scene.GetInstance(0), top);
    // The index runs through the dynamic instances first and continues into the static ones, so
    // the static instance comes last even though the two kinds are kept in separate lists. An
    // index equal to the count gives null.
    EXPECT_EQ(scene.GetInstance(2), still);
    EXPECT_EQ(scene.GetInstance(3), nullptr);
    scene.Clear();
}

TEST(Instance, RemoveFollowsMembershipNotTheMoveableFlag) {
    Scene scene;
    Instance* instance = nullptr;
    scene.CreateInstance(&instance, "I", 0);
    // The instance was listed as static, and changing the flag does not move it. Removal that
    // chose the list by this flag would search the dynamic one and leave the freed instance
    // listed.
    instance->SetFlags(INSTF_MOVEABLE);  // changed after it was listed
    scene.DeleteInstance(instance);
    EXPECT_EQ(scene.GetNumInstances(), 0);
    scene.Clear();  // would never end if the instance had stayed listed
}

TEST(Instance, SetVisibleTable) {
    struct Case {
        int32_t visible, render;
        bool hidden, norender;
    };
    // In both input columns 0 switches off, 1 switches on and 2 leaves things alone. Hiding also
    // turns rendering off, so {0, 2} ends with both off, while {0, 1} turns rendering on again
    // afterwards. {2, 2} keeps the visible, renderable state of a new instance.
    const Case cases[] = {
        {0, 1, true, false},  // hidden, but renderable again
        {0, 2, true, true},  {1, 0, false, true}, {1, 1, false, false}, {2, 2, false, false},
    };
    for (const Case& c : cases) {
        Instance instance;
        Instance* child = new Instance;
        instance.AttachChild(child);
        // The last argument passes the change on to the children, which the check on the child
        // below relies on.
        instance.SetVisible(c.visible, c.render, 1);
        bool visible, render;
        instance.GetVisible(&visible, &render);
        EXPECT_EQ(!visible, c.hidden) << c.visible << "," << c.render;
        EXPECT_EQ(!render, c.norender) << c.visible << "," << c.render;
        // An output the caller does not need may be null.
        child->GetVisible(&visible, nullptr);
        EXPECT_EQ(!visible, c.hidden) << "recursive";
    }
}

TEST(Instance, GroupSphereTestStopsAtTheFirstCrossing) {
    View view;
    view.Init("V");
    view.SetViewport(0, 0, 100, 100, 0);
    view.SetClipPlanes(1, 100, 0);
    view.UpdateMatrices(VIEWU_VIEW);
    Instance instance;
    // This flag makes IsVisible judge the instance by its own centre and radius, which suits an
    // instance without any mesh. Both values are therefore written directly, without a transform
    // update.
    instance.SetFlags(INSTF_GROUPSPHERE);
    instance.mRadius = 2;
    struct Case {
        float x, y, z;
        bool seen;
    };
    const Case cases[] = {
        {0, 0, 50, true},       // inside
        {0, 0, -50, false},     // behind the eye: outside the left plane already
        {-2000, 0, 50, false},  // far outside the left plane
        {0, 0, 0.5f, true},     // crosses the near plane first: seen
    };
    for (const Case& c : cases) {
        instance.mWorldCentre[0] = c.x;
        instance.mWorldCentre[1] = c.y;
        instance.mWorldCentre[2] = c.z;
        EXPECT_EQ(instance.IsVisible(&view, nullptr), c.seen) << c.x << "," << c.z;
        // IsVisible also records its answer in INSTF_VISIBLE, so asking changes the instance. As
        // one instance serves the whole table, the last row shows the flag coming back on after
        // two rows that cleared it.
        EXPECT_EQ((instance.Flags() & INSTF_VISIBLE) != 0, c.seen);
    }
}

TEST(Instance, VisibilityGroups) {
    View view;
    view.Init("V");
    Instance instance;
    EXPECT_TRUE(instance.IsInVisGroups(&view)) << "0 is in every group";
    instance.mVisGroups = 6;
    EXPECT_TRUE(instance.IsInVisGroups(&view));
    view.SetVisGroups(4, false);
    // The instance is in groups 6, that is bits 1 and 2. The view still has bit 1, but taking bit
    // 2 away is enough to exclude the instance: all its bits have to be in the view's mask. Here
    // the view's own mask changes, not the global one.
    EXPECT_FALSE(instance.IsInVisGroups(&view));
}

TEST(Instance, ReflectPlanes) {
    Scene scene;
    // The plane is given as a·x + b·y + c·z + d = 0, so (0, 1, 0, 5) means y + 5 = 0.
    scene.SetReflectPlane(0, 1, 0, 5);  // y = -5 mirrors y to -10 - y
    Instance* instance = nullptr;
    scene.CreateInstance(&instance, "R", INSTF_MOVEABLE);
    instance->SetFlags(INSTF_REFLECTS);
    instance->SetPosition(0, 2, 0);
    instance->UpdateTransform(false);
    // The position y = 2 is mirrored to -10 - 2 = -12. The y row of the matrix changes sign with
    // it, so the shape is turned upside down and not just moved.
    EXPECT_NEAR(instance->GetReflectionWorldMatrix()->m[3][1], -12.0f, 1e-5f);
    EXPECT_NEAR(instance->GetReflectionWorldMatrix()->m[1][1], -1.0f, 1e-6f);
    instance->SetReflectPlane(0, 0, 3, 0);  // its own plane: z = 0, normalised
    float a, b, c, d;
    instance->GetReflectPlane(&a, &b, &c, &d);
    EXPECT_EQ(c, 1.0f);
    instance->SetPosition(0, 2, 4);
    instance->UpdateTransform(false);
    EXPECT_NEAR(instance->GetReflectionWorldMatrix()->m[3][2], -4.0f, 1e-5f);
    // Only z is mirrored now and y stays 2, so the instance's own plane replaces the scene's; the
    // two are not applied one after the other.
    EXPECT_NEAR(instance->GetReflectionWorldMatrix()->m[3][1], 2.0f, 1e-5f);
    // A zero normal cannot be brought to unit length, so it describes no plane. The call accepts
    // it as the way to give up the instance's own plane.
    instance->SetReflectPlane(0, 0, 0, 7);  // no normal: back to the scene's plane
    EXPECT_FALSE(instance->Flags() & INSTF_OWNREFLECTPLANE);
    scene.Clear();
}

TEST(Instance, SpecialsAndCorners) {
    Instance instance;
    // A value that is not stored anywhere, so that an output left alone can be told from one set
    // to 0.
    uint32_t value = 99;
    instance.GetSpecial(&value, INSTF_SPECIAL1);
    EXPECT_EQ(value, 99u) << "unset: output untouched";
    instance.SetSpecial(5, INSTF_SPECIAL1);
    instance.SetSpecial(6, INSTF_SPECIAL2);
    instance.GetSpecial(&value, INSTF_SPECIAL1);
    EXPECT_EQ(value, 5u);
    // The two specials have separate storage: the second did not overwrite the first, and each
    // flag selects its own.
    instance.GetSpecial(&value, INSTF_SPECIAL2);
    EXPECT_EQ(value, 6u);
    EXPECT_NE(instance.BoundingBoxCorner(7), nullptr);
    // A box has corners 0 to 7; an index past the end gives null instead of an address beyond the
    // array, so callers have to check the result.
    EXPECT_EQ(instance.BoundingBoxCorner(8), nullptr);
    EXPECT_EQ(instance.GetVertexCount(0x1234), 0);
}

// Texture-coordinate offsets reach pair 0 or 1 of the named material's
// strips that still hold their coordinate part (tools' meshes, before
// loading interleaves them), and mark them; a strip of another material and
// one with interleaved vertices keep their bytes and flags.
TEST(Instance, OffsetTexCoordsMovesOnePairOfTheMaterialsStrips) {
    Material water, stone;
    struct Case {
        int32_t set;
        float du, dv;
        float pair0[2], pair1[2];  // added to vertex v's pairs (base 10v + k)
    };
    const Case cases[] = {
        {0, 0.25f, -1.0f, {0.25f, -1.0f}, {0.0f, 0.0f}},
        {1, 2.0f, 0.5f, {0.0f, 0.0f}, {2.0f, 0.5f}},
        {2, 9.0f, 9.0f, {0.0f, 0.0f}, {0.0f, 0.0f}},  // only marked
        {-1, 9.0f, 9.0f, {0.0f, 0.0f}, {0.0f, 0.0f}},
    };
    // Offsets add to what is already stored, so each case builds its scene and meshes afresh and
    // starts from known coordinates.
    for (const Case& c : cases) {
        Scene scene;
        Instance* instance = nullptr;
        scene.CreateInstance(&instance, "POOL", 0);
        meshfix::MeshSpec twoStrips;
        twoStrips.strips = {meshfix::StripSpec{}, meshfix::StripSpec{}};
        // The instance takes over the mesh with AddMesh, so the unique_ptr lets go of it here to
        // avoid a second deletion.
        Mesh* mesh = meshfix::BuildMesh(twoStrips).release();
        mesh->mInstance = instance;
        instance->AddMesh(mesh);
        for (int32_t s = 0; s < 2; ++s) {
            MeshStrip* strip = mesh->GetStrip(s);
            strip->mMaterial = s == 0 ? &water : &stone;
            for (int32_t v = 0; v < strip->mNumVertices; ++v)
                for (int32_t k = 0; k < 8; ++k) {
                    // Within a vertex the eight values differ, and so do those at the same place
                    // in different vertices: v = 1, k = 3 holds 13. An offset that reached the
                    // wrong float would therefore show.
                    const float base = float(10 * v + k);
                    // The coordinates lie in a byte buffer with a stride of kPartTexSize. Copying
                    // the bytes avoids reading or writing a float through a pointer that may not
                    // be aligned for it.
                    std::memcpy(strip->mTex0 + v * kPartTexSize + k * 4, &base, 4);
                }
        }
        Mesh* loaded = meshfix::AddWorldMesh(instance, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
        // The same material as the strip that is changed, so only the interleaved layout can be
        // the reason this one is left alone.
        loaded->GetStrip(0)->mMaterial = &water;
        const uint32_t loadedFlags = loaded->GetStrip(0)->Flags();
        std::vector<uint8_t> loadedBytes(loaded->GetStrip(0)->mWorldVertices,
                                         loaded->GetStrip(0)->mWorldVertices + 3 * kWorldVertexSize);

        instance->OffsetTexCoords(&water, c.set, c.du, c.dv);
        for (int32_t s = 0; s < 2; ++s) {
            const MeshStrip* strip = mesh->GetStrip(s);
            // The mark depends on the material alone: it is set even for sets 2 and -1, where no
            // coordinate moves.
            EXPECT_EQ((strip->Flags() & MSF_DATACHANGED) != 0, s == 0) << c.set << " strip " << s;
            for (int32_t v = 0; v < strip->mNumVertices; ++v)
                for (int32_t k = 0; k < 8; ++k) {
                    float got;
                    std::memcpy(&got, strip->mTex0 + v * kPartTexSize + k * 4, 4);
                    // Floats 0 and 1 are pair 0, floats 2 and 3 are pair 1, and the rest must stay
                    // as they were. With set 1, vertex 1's float 2 goes from 12 to 12 + 2 = 14.
                    const float added = s != 0 ? 0.0f : k < 2 ? c.pair0[k] : k < 4 ? c.pair1[k - 2] : 0.0f;
                    EXPECT_FLOAT_EQ(got, float(10 * v + k) + added) << c.set << " strip " << s << " v" << v;
                }
        }
        EXPECT_EQ(loaded->GetStrip(0)->Flags(), loadedFlags) << c.set;
        EXPECT_TRUE(std::equal(loadedBytes.begin(), loadedBytes.end(), loaded->GetStrip(0)->mWorldVertices))
            << c.set;
    }
}

TEST(Instance, MeshWorldCentresByIndex) {
    Scene scene;
    Instance* instance = nullptr;
    scene.CreateInstance(&instance, "POOL", 0);
    Mesh* mesh = meshfix::AddWorldMesh(instance, {0, 0, 0, 2, 0, 0, 0, 4, 0}, {0, 1, 2});
    // The given centre replaces the one from the mesh's bounds, which would be (1, 2, 0); the z of
    // 3 tells the two apart.
    instance->SetMeshWorldCentre(1.0f, 2.0f, 3.0f, 0);
    float x = -1.0f, y = -1.0f, z = -1.0f;
    instance->GetMeshWorldCentre(&x, &y, &z, 0);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 2.0f);
    EXPECT_EQ(z, 3.0f);
    ExpectNear3(mesh->GetWorldCentre(), 1.0f, 2.0f, 3.0f, "the mesh's own");
    // No mesh 1: nothing set, the outputs untouched.
    instance->SetMeshWorldCentre(7.0f, 7.0f, 7.0f, 1);
    x = y = z = -1.0f;
    instance->GetMeshWorldCentre(&x, &y, &z, 1);
    EXPECT_EQ(x, -1.0f);
    // A negative index is refused in the same way as one past the end, and the outputs keep the -1
    // they were given.
    instance->GetMeshWorldCentre(&x, &y, &z, -1);
    EXPECT_EQ(z, -1.0f);
    ExpectNear3(mesh->GetWorldCentre(), 1.0f, 2.0f, 3.0f, "unchanged");
    // Compares addresses: the getters hand out the mesh's own arrays, not copies, so the pointers
    // are of use only as long as the mesh exists.
    EXPECT_EQ(mesh->GetLocalCentre(), mesh->mLocalCentre);
    EXPECT_EQ(mesh->GetPlanes(), mesh->mPlanes);
}

TEST(Instance, DestroyTakesItsLightsAlong) {
    Scene scene;
    Instance *carrier = nullptr, *child = nullptr;
    scene.CreateInstance(&carrier, "CAR", INSTF_MOVEABLE);
    scene.CreateInstance(&child, "WHEEL", INSTF_MOVEABLE);
    carrier->AttachChild(child);
    Light *headlight = nullptr, *sun = nullptr, *wheelLight = nullptr;
    scene.CreateLight(&headlight, "HEAD", LIGHT_OMNI, LIGHTF_ACTIVE);
    scene.CreateLight(&wheelLight, "WHEEL", LIGHT_SPOT, LIGHTF_ACTIVE);
    scene.CreateLight(&sun, "SUN", LIGHT_DIRECTIONAL, LIGHTF_ACTIVE);
    headlight->SetParentInstance(carrier);
    // Tied to the child and not to the instance being deleted, so deletion has to go down the tree
    // to find this light.
    wheelLight->SetParentInstance(child);
    sun->SetParentInstance(carrier);
    // The spot and directional lights are active too but are not part of this number; the spot
    // count is checked separately below.
    EXPECT_EQ(scene.GetNumActiveOmniLights(), 1);
    // Frees the child along with its parent. The pointers to the omni and spot lights must not be
    // used after this, so the checks below look at the scene's counts instead.
    scene.DeleteInstance(carrier);
    EXPECT_EQ(scene.GetNumActiveOmniLights(), 0);
    EXPECT_EQ(scene.mActiveLights[LIGHTGROUP_SPOT], 0);
    EXPECT_EQ(scene.GetDirectionalLight(0), sun) << "a directional light stays";
    EXPECT_EQ(sun->GetParentInstance(), nullptr) << "no longer following a freed instance";
    sun->SetPosition(1, 2, 3);  // would read the freed parent's matrix
    EXPECT_EQ(scene.GetNumInstances(), 0);
    scene.Clear();
}

TEST(Instance, FindMeshByItsExactName) {
    Scene scene;
    Instance* instance = nullptr;
    scene.CreateInstance(&instance, "HOUSE", 0);
    Mesh* wall = meshfix::AddWorldMesh(instance, {0, 0, 0, 2, 0, 0, 0, 4, 0}, {0, 1, 2});
    Mesh* roof = meshfix::AddWorldMesh(instance, {0, 4, 0, 2, 4, 0, 0, 6, 0}, {0, 1, 2});
    Mesh* twin = meshfix::AddWorldMesh(instance, {0, 4, 0, 2, 4, 0, 0, 6, 0}, {0, 1, 2});
    wall->SetName("WALL");
    roof->SetName("ROOF");
    // Names need not be unique within an instance, so a lookup by name reaches only the first such
    // mesh in the order they were added.
    twin->SetName("ROOF");
    EXPECT_EQ(instance->FindMesh("WALL"), wall);
    EXPECT_EQ(instance->FindMesh("ROOF"), roof) << "the first of two with the name";
    EXPECT_EQ(instance->FindMesh("roof"), nullptr) << "names are compared exactly";
    // A name that merely begins a mesh's name is no match.
    EXPECT_EQ(instance->FindMesh("ROO"), nullptr);
    EXPECT_EQ(instance->FindMesh(""), nullptr);
    EXPECT_EQ(instance->FindMesh(nullptr), nullptr);
    Instance empty;
    EXPECT_EQ(empty.FindMesh("WALL"), nullptr);
}

TEST(Instance, PositionOfAStaticInstanceIsItsFirstMeshsCentre) {
    // Static meshes lie in world space: where a static instance is, is
    // where its first mesh is, whatever its transform holds. A moveable one
    // is where its transform puts it; one without meshes says nothing.
    struct Case {
        const char* what;
        uint32_t flags;
        int meshes;
        float expected[3];
    };
    // The outcome depends on two things, the moveable flag and whether a mesh exists, and the four
    // rows are their combinations.
    const Case cases[] = {
        {"static", 0, 2, {1.0f, 2.0f, 3.0f}},
        {"moveable", INSTF_MOVEABLE, 2, {50.0f, 60.0f, 70.0f}},
        {"static without meshes", 0, 0, {-9.0f, -9.0f, -9.0f}},
        {"moveable without meshes", INSTF_MOVEABLE, 0, {50.0f, 60.0f, 70.0f}},
    };
    for (const Case& c : cases) {
        Scene scene;
        Instance* instance = nullptr;
        scene.CreateInstance(&instance, "THING", c.flags);
        // A triangle whose bounding centre is (1, 2, 3), and a second mesh
        // far from it.
        if (c.meshes > 0) meshfix::AddWorldMesh(instance, {0, 1, 3, 2, 1, 3, 1, 3, 3}, {0, 1, 2});
        // Its centre is (21, 1, 0), so an average over the meshes, or the last mesh's centre,
        // would be far from the expected point.
        if (c.meshes > 1) meshfix::AddWorldMesh(instance, {20, 0, 0, 22, 0, 0, 21, 2, 0}, {0, 1, 2});
        // Also done for the static rows, to show that the stored position does not come through
        // there. The moveable rows read it back without any UpdateTransform in between.
        instance->SetPosition(50.0f, 60.0f, 70.0f);
        // Start values that no case produces by itself, so the static instance without meshes can
        // be seen to write nothing. A caller has to set its own defaults before asking.
        float p[3] = {-9.0f, -9.0f, -9.0f};
        instance->GetPosition(&p[0], &p[1], &p[2]);
        if (c.meshes > 0 && !(c.flags & INSTF_MOVEABLE)) {
            const float* centre = instance->GetMesh(0)->GetLocalCentre();
            ExpectNear3(p, centre[0], centre[1], centre[2], c.what);
        }
        ExpectNear3(p, c.expected[0], c.expected[1], c.expected[2], c.what);
        // Each output may be left out.
        float y = -9.0f;
        instance->GetPosition(nullptr, &y, nullptr);
        EXPECT_NEAR(y, c.expected[1], 1e-4f) << c.what;
        scene.Clear();
    }
}

TEST(Instance, ChildrenByIndexAndTheMoveableSwitch) {
    Scene scene;
    Instance *parent = nullptr, *first = nullptr, *second = nullptr;
    scene.CreateInstance(&parent, "P", INSTF_MOVEABLE);
    scene.CreateInstance(&first, "A", INSTF_MOVEABLE);
    scene.CreateInstance(&second, "B", INSTF_MOVEABLE);
    parent->AttachChild(first);
    parent->AttachChild(second);
    // Children keep the order in which they were attached; an index past the end, or a negative
    // one, gives null.
    EXPECT_EQ(parent->GetChild(0), first);
    EXPECT_EQ(parent->GetChild(1), second);
    EXPECT_EQ(parent->GetChild(2), nullptr);
    EXPECT_EQ(parent->GetChild(-1), nullptr);
    EXPECT_EQ(first->GetChild(0), nullptr);
    // The switch is the flag alone.
    Instance loose;
    // This works on an instance that belongs to no scene, since only the bit changes. For a listed
    // instance it means that the flag and the list holding it can disagree, which is why removal
    // goes by membership.
    loose.SetMoveable(true);
    EXPECT_TRUE(loose.IsMoveable());
    EXPECT_EQ(loose.Flags(), uint32_t(INSTF_VISIBLE | INSTF_MOVEABLE));
    loose.SetMoveable(false);
    EXPECT_FALSE(loose.IsMoveable());
    EXPECT_EQ(loose.Flags(), uint32_t(INSTF_VISIBLE));
    scene.Clear();
}
