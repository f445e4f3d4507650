// VXR files written by the engine's writer and read back through
// ReadVXRMesh: round trips, every truncation, a table of corrupt blocks and
// the failure paths' promise to leave the material library as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Instance.h"
#include "KAVFormat.h"
#include "Material.h"
#include "MaterialLib.h"
#include "MemFile.h"
#include "MeshFixtures.h"
#include "TempFolder.h"
#include "VXRFile.h"
#include "VXRFormat.h"

using namespace meshfix;

namespace {

// Writes VXR files with the fixture builder, damages chosen words, reads them back from a folder
// or from memory, and checks the mesh, the error text and the global material library. A file
// opens with a 4-byte block size, then the block, then the materials. Offsets stored in the block
// count from the block's start, so tests on a whole file add 4, while the test on a bare encoded
// block does not. Loaded meshes hold users on library materials and are therefore released before
// the library is cleared.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return ReadLE32(b.data() + at);
}
// Overwrites four bytes in place and never grows the vector, so the caller has to pass an offset
// with four bytes behind it.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    WriteLE32(b.data() + at, v);
}

// The static readers and the Releaser give every test the same two ways in, by path or by bytes,
// and the same way out.
class VXRTest : public ::testing::Test {
protected:
    void TearDown() override { g_MaterialLib.Clear(true); }

    // Returns the full path, so that a test can write a file and load it in one expression.
    std::string Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        folder.WriteFile(name, bytes);
        return folder.At(name);
    }
    // Through a memory file of the bytes, as the reader sees a file.
    static Mesh* ReadBytes(const std::vector<uint8_t>& bytes, Instance* owner = nullptr) {
        // Handed over to ReadVXRMemFile below and not touched here again.
        auto* file = new MemFile;
        file->mData = MemFile::NewBuffer(bytes.size());
        // The truncation test starts at length 0, where data() may be null, and memcpy must not be
        // given a null pointer even for zero bytes.
        if (!bytes.empty()) std::memcpy(file->mData, bytes.data(), bytes.size());
        file->mSize = uint32_t(bytes.size());
        // With a null library the materials go to g_MaterialLib, which is where the tests look for
        // them.
        return ReadVXRMemFile(file, "MEM.VXR", nullptr, owner);
    }
    // The plain unique_ptr deletes without calling Release, so this suits loads that are expected
    // to return null. Tests that keep a mesh use Releaser instead.
    std::unique_ptr<Mesh> Read(const std::string& path, MaterialLib* lib = nullptr, Instance* owner = nullptr) {
        return std::unique_ptr<Mesh>(ReadVXRMesh(path.c_str(), lib, owner));
    }
    // Each loaded mesh is released before it goes.
    struct Releaser {
        // Release comes first because it gives back the material users held by the strips, which
        // deleting alone is not relied on to do.
        void operator()(Mesh* m) const {
            if (m) m->Release();
            delete m;
        }
    };

    TempFolder folder;
};

// A mesh with every kind of array: a bump strip with the parts B and D
// that loading drops, a plain strip, faces, planes and a channel template.
MeshSpec FullSpec() {
    MeshSpec desc;
    desc.name = "FULL";
    // The values are vertices, indices, three switches for optional parts, and the material index.
    // The strips name materials 1 and 0, the reverse of their own order, so a reader that mixed up
    // strip and material numbers would be caught.
    desc.strips = {StripSpec{4, 6, true, true, true, 1}, StripSpec{3, 3, false, false, false, 0}};
    desc.faces = 2;
    desc.planes = 2;
    desc.channels = 1;
    return desc;
}

TEST_F(VXRTest, BlockEncodesDecodesAndEncodesToTheSameBytes) {
    // Comparing two encodings finds any stored field that decoding loses or changes, without the
    // test having to name the fields.
    auto mesh = BuildMesh(FullSpec());
    std::vector<uint8_t> first, second;
    std::string why;
    ASSERT_TRUE(vxr::EncodeVXRBlock(*mesh, first, &why)) << why;
    Mesh decoded;
    ASSERT_TRUE(vxr::DecodeVXRBlock(first.data(), uint32_t(first.size()), decoded, &why)) << why;
    ASSERT_TRUE(vxr::EncodeVXRBlock(decoded, second, &why)) << why;
    EXPECT_EQ(first, second);
    // Strips with indices carry the index-list flag from the writer on.
    EXPECT_TRUE(U32(first, vxr::kHeadSize + vxr::S_FLAGS) & MSF_INDEXED);
    // The offset counts from the block's start, so the strip records follow the head directly.
    EXPECT_EQ(U32(first, vxr::H_STRIPS), vxr::kHeadSize);
    // The owner is a runtime pointer and goes out as 0.
    EXPECT_EQ(U32(first, vxr::H_OWNER), 0u);
    EXPECT_EQ(decoded.mNumChannels, 1);
    EXPECT_EQ(std::memcmp(decoded.mChannels, mesh->mChannels, kAnimationChannelSize), 0);
}

TEST_F(VXRTest, WrittenFileReadsBackFieldForField) {
    auto built = BuildMesh(FullSpec());
    MaterialLib lib;
    // The second material is blended and the first is not, which gives the two strips different
    // render categories after loading.
    FillLibrary(lib, 2, {0, MATF_DEFAULTS | MATF_BLENDED});
    const std::vector<uint8_t> bytes = WriteVXR(*built, lib, folder.Path(), "full");
    // The writer's library is emptied before the read, so the materials found later must have come
    // out of the file.
    lib.Clear(true);
    ASSERT_FALSE(bytes.empty());
    // u32 block size, the block, the library: count 2 and two 972-byte
    // records without stages.
    const uint32_t blockSize = U32(bytes, 0);
    // The sum is exact, so nothing may stand between or after the sections. The two material
    // records alone take 2 * 972 = 1944 bytes.
    EXPECT_EQ(bytes.size(), 4 + blockSize + 4 + 2 * MaterialLib::kRecordSize);
    EXPECT_EQ(U32(bytes, 4 + blockSize), 2u);

    std::unique_ptr<Mesh, Releaser> mesh(ReadVXRMesh(folder.At("full.vxr").c_str(), nullptr, nullptr));
    ASSERT_TRUE(mesh) << ErrorReporter::LastErrorText();
    EXPECT_EQ(g_MaterialLib.NumMaterials(), 2);
    // The stored name FULL differs from the file's name without extension
    // (the whole path), so the mesh takes that.
    EXPECT_STREQ(mesh->GetName(), (folder.At("full")).c_str());
    EXPECT_EQ(mesh->mRadius, built->mRadius);
    EXPECT_EQ(std::memcmp(mesh->mCorners, built->mCorners, sizeof mesh->mCorners), 0);
    // World corners are the corners after loading.
    EXPECT_EQ(std::memcmp(mesh->mTransformedCorners, built->mCorners, sizeof mesh->mCorners), 0);
    EXPECT_EQ(mesh->mLodFar, 10000.0f);
    // Separate from mNumPlanes, checked further down, which counts the 2 face planes stored in the
    // file.
    EXPECT_EQ(mesh->mPlaneCount, 6);
    EXPECT_EQ(mesh->GetDisplayFlags(), 0u);
    ASSERT_EQ(mesh->GetNumStrips(), 2);

    for (int32_t s = 0; s < 2; ++s) {
        const MeshStrip& strip = mesh->mStrips[s];
        const MeshStrip& orig = built->mStrips[s];
        const bool bump = s == 0;
        const int32_t stride = bump ? 88 : 64;
        EXPECT_EQ(strip.VertexStride(), stride);
        // Once the parts are interleaved into mWorldVertices the separate arrays are gone, so
        // their flags must go too and mGeometry must be null.
        EXPECT_EQ(strip.Flags() & MSF_PARTS, 0u);
        EXPECT_TRUE(strip.Flags() & MSF_INDEXED);
        EXPECT_TRUE(strip.Flags() & MSF_MATERIALBOUND);
        EXPECT_EQ(strip.mGeometry, nullptr);
        // The back pointer has to name the final mesh object, since a file cannot carry it.
        EXPECT_EQ(strip.mMesh, mesh.get());
        ASSERT_EQ(strip.mNumVertices, orig.mNumVertices);
        // Interleaved: A (32), then E (24) for bump strips, then C (32).
        for (int32_t v = 0; v < strip.mNumVertices; ++v) {
            // Vertex 2 of the bump strip starts at byte 2 * 88 = 176 of mWorldVertices. Its part A
            // fills bytes 0 to 31 of the record, E 32 to 55 and C 56 to 87. Without E, part C
            // moves up to byte 32 and the record ends at 64.
            const uint8_t* rec = strip.mWorldVertices + v * stride;
            uint8_t a[32];
            PartA(s, v, a);
            EXPECT_EQ(std::memcmp(rec, a, 32), 0) << s << " " << v;
            const int32_t cAt = bump ? 56 : 32;
            for (int32_t b = 0; b < 32; ++b) EXPECT_EQ(rec[cAt + b], PartByte(s, 'C', v, b));
            if (bump) {
                for (int32_t b = 0; b < 24; ++b) EXPECT_EQ(rec[32 + b], PartByte(s, 'E', v, b));
            }
        }
        ASSERT_EQ(strip.mNumIndices, orig.mNumIndices);
        for (int32_t k = 0; k < strip.mNumIndices; ++k) EXPECT_EQ(strip.mIndices[k], orig.mIndices[k]);
        // Triangle lists: a third of the indices.
        EXPECT_EQ(strip.mPrimitiveType, 4u);
        // Strip 0 has 6 indices and so 2 triangles, strip 1 has 3 and so 1.
        EXPECT_EQ(strip.mPrimitiveCount, orig.mNumIndices / 3);
    }
    // Strip 0 names library material 1 (blended, category 3), strip 1
    // material 0 (category 2).
    ASSERT_NE(mesh->mStrips[0].mMaterial, nullptr);
    EXPECT_STREQ(mesh->mStrips[0].mMaterial->GetName(), "MAT1");
    EXPECT_STREQ(mesh->mStrips[1].mMaterial->GetName(), "MAT0");
    // Compares pointers, because a strip must use the library's own object and not a copy with the
    // same name.
    EXPECT_EQ(mesh->mStrips[0].mMaterial, g_MaterialLib.GetMaterial(1));
    EXPECT_EQ(mesh->mStrips[0].mRenderCategory, 3);
    EXPECT_EQ(mesh->mStrips[1].mRenderCategory, 2);
    EXPECT_TRUE(mesh->Flags() & MESHF_BLENDED);

    ASSERT_EQ(mesh->GetNumCollisionFaces(), 2);
    // The file stores a strip number here, which loading turns into a pointer into this mesh's
    // strip array. The plane stays a number.
    EXPECT_EQ(mesh->mFaces[1].strip, &mesh->mStrips[1]);
    EXPECT_EQ(mesh->mFaces[1].plane, 1u);
    ASSERT_EQ(mesh->mNumPlanes, 2);
    EXPECT_EQ(mesh->mPlanes[1].d, 1.0f);
    ASSERT_EQ(mesh->mNumChannels, 1);
    EXPECT_EQ(std::memcmp(mesh->mChannels, built->mChannels, kAnimationChannelSize), 0);
    // Exactly large enough: the tag has 15 characters plus the terminating zero.
    char tag[16];
    mesh->GetVersionTag(tag);
    EXPECT_STREQ(tag, "VORNEX_VXR_2.20");
}

TEST_F(VXRTest, MeshNameFollowsTheFileNameUnlessEqualIgnoringCase) {
    MeshSpec desc;
    desc.name = "TREE";
    const std::vector<uint8_t> bytes = VXRBytes(desc);
    // The cases use relative paths, so the current folder has to be the temporary one while they
    // are opened.
    CurrentFolder here(folder.Path());
    // Written in lower case but opened as "Tree.vxr", in one case behind a backslash, so opening
    // must not depend on letter case.
    folder.WriteFile("objects/tree.vxr", bytes);
    folder.WriteFile("tree.vxr", bytes);
    struct Case {
        const char* file;
        // "objects\Tree" differs from the stored TREE by its folder, so the mesh is renamed.
        // "Tree" differs only in case, so the stored spelling stays.
        const char* name;
    } cases[] = {{"objects\\Tree.vxr", "objects\\Tree"}, {"Tree.vxr", "TREE"}};
    for (const Case& c : cases) {
        std::unique_ptr<Mesh, Releaser> mesh(ReadVXRMesh(c.file, nullptr, nullptr));
        ASSERT_TRUE(mesh) << c.file << ": " << ErrorReporter::LastErrorText();
        EXPECT_STREQ(mesh->GetName(), c.name);
    }
}

TEST_F(VXRTest, SecondFileNamingAMaterialUsesTheFirstFilesCopy) {
    // Both files carry their own record of the same material, so the count of 1 below shows that
    // the second record was not added.
    const std::string a = Put("a.vxr", VXRBytes(MeshSpec{}));
    const std::string b = Put("b.vxr", VXRBytes(MeshSpec{}));
    std::unique_ptr<Mesh, Releaser> first(ReadVXRMesh(a.c_str(), nullptr, nullptr));
    std::unique_ptr<Mesh, Releaser> second(ReadVXRMesh(b.c_str(), nullptr, nullptr));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(g_MaterialLib.NumMaterials(), 1);
    EXPECT_EQ(first->mStrips[0].mMaterial, second->mStrips[0].mMaterial);
    // Each strip holds one user of the shared material.
    EXPECT_EQ(first->mStrips[0].mMaterial->GetStripList().mMaxTS, 2);
}

TEST_F(VXRTest, OldTagReadsTheSameMesh) {
    // An old file differs only in its tag and its library's record form:
    // the current library here has no materials, so the forms agree.
    std::vector<uint8_t> bytes = VXRBytes(MeshSpec{}, 0);
    // The tag is stored scrambled, so the old one has to be scrambled the same way before it
    // replaces the 16 bytes in the file.
    char scrambled[16];
    ScrambleTag(vxr::kOldTag, scrambled);
    std::memcpy(bytes.data() + vxr::kTagFileOffset, scrambled, 16);
    MaterialLib lib;
    FillLibrary(lib, 1);
    // Both libraries now list the same Material objects, which decides how they have to be cleared
    // at the end of this test.
    for (int32_t i = 0; i < lib.NumMaterials(); ++i) g_MaterialLib.AddMaterial(lib.GetMaterial(i), false);
    std::unique_ptr<Mesh, Releaser> mesh(ReadVXRMesh(Put("old.vxr", bytes).c_str(), &lib, nullptr));
    ASSERT_TRUE(mesh) << ErrorReporter::LastErrorText();
    EXPECT_EQ(mesh->mStrips[0].mMaterial, lib.GetMaterial(0));
    // The mesh goes first, since its release still reaches the material. The global library then
    // drops its entries without deleting them, and lib deletes them. Clearing both with true would
    // delete each material twice.
    mesh.reset();
    g_MaterialLib.Clear(false);
    lib.Clear(true);
}

TEST_F(VXRTest, MissingFileIsRecordedWithoutDispatch) {
    // Static because the callback is a plain function pointer, so its lambda cannot capture a
    // local variable.
    static int dispatched = 0;
    ErrorReporter::SetErrorCallback([](int32_t, const char*) { ++dispatched; }, -32);
    // A static keeps its value when the test is repeated in one process, so it is set back to zero
    // here.
    dispatched = 0;
    EXPECT_EQ(Read(folder.At("none.vxr")), nullptr);
    EXPECT_EQ(ErrorReporter::LastErrorCode(), VX_FAIL);
    EXPECT_EQ(std::string(ErrorReporter::LastErrorText()),
              "Error loading mesh file " + folder.At("none.vxr") + " to memory");
    EXPECT_EQ(dispatched, 0);
    // A wrong tag is dispatched.
    std::vector<uint8_t> bytes = VXRBytes(MeshSpec{});
    // Flipping the bits of one stored byte is enough to make the tag match no known version.
    bytes[vxr::kTagFileOffset] ^= 0xFF;
    EXPECT_EQ(Read(Put("bad.vxr", bytes)), nullptr);
    EXPECT_EQ(dispatched, 1);
    EXPECT_NE(std::string(ErrorReporter::LastErrorText()).find("Wrong VXR version ("), std::string::npos);
    // Removes the callback, so that errors in later tests do not reach this test's counter.
    ErrorReporter::SetErrorCallback(nullptr, -16);
}

TEST_F(VXRTest, EveryTruncationIsRefusedAndChangesNothing) {
    const std::vector<uint8_t> bytes = VXRBytes(FullSpec(), 2);
    Material* kept = nullptr;
    // A material that was there before the reads tells restoring from emptying: after each failure
    // the library must hold exactly this one, neither 0 nor more.
    g_MaterialLib.CreateMaterial("KEPT", &kept, 0, 0, "");
    // Stops one byte short of the full length, because the whole file is good and would load.
    for (size_t length = 0; length < bytes.size(); ++length) {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
        Instance owner;
        EXPECT_EQ(ReadBytes(cut, &owner), nullptr) << length;
        ASSERT_EQ(g_MaterialLib.NumMaterials(), 1) << length;
        // The counts must be unchanged however far the read got, so a refused mesh never adds its
        // vertices to the owner.
        EXPECT_EQ(owner.mNumWorldVertices + owner.mNumWorldBumpVertices, 0) << length;
    }
    EXPECT_EQ(kept->GetStripList().mMaxTS, 0);
}

// Corrupt blocks: each row damages a good file and names the refusal.
TEST_F(VXRTest, CorruptBlocksAreRefused) {
    const std::vector<uint8_t> good = VXRBytes(FullSpec(), 2);
    const size_t B = 4;  // block start in the file
    // The head stores this offset from the block's start, so the 4 bytes of the size word are
    // added to reach the place in the file.
    const size_t strip0 = B + U32(good, B + vxr::H_STRIPS);
    const size_t face0 = B + U32(good, B + vxr::H_FACES);
    // Values sit just past a limit or at the ends of the 32-bit range. With 4 vertices in strip 0
    // the highest valid index is 3, so 4 is refused; with 2 strips, face strip 2 is refused.
    // Offsets such as 0xFFFFFFF0 would wrap to a small number if a size were simply added in 32
    // bits, and 0xFFFFFFFF stands for -1 in a signed count.
    struct Row {
        const char* what;
        // A plain function pointer, so the row lambdas capture nothing and are given the positions
        // of the first strip and first face as arguments.
        void (*damage)(std::vector<uint8_t>&, size_t strip0, size_t face0);
        const char* message;  // part of the error text
    } rows[] = {
        {"block size beyond the file", [](auto& b, size_t, size_t) { PutU32(b, 0, 0xFFFFFFFF); },
         "Error reading mesh from VXR file"},
        {"block shorter than a head", [](auto& b, size_t, size_t) { PutU32(b, 0, 100); },
         "Error reading mesh from VXR file"},
        {"strip count huge", [](auto& b, size_t, size_t) { PutU32(b, 4 + vxr::H_STRIPCOUNT, 0x7FFFFFFF); },
         "strip array outside"},
        {"strip count negative", [](auto& b, size_t, size_t) { PutU32(b, 4 + vxr::H_STRIPCOUNT, 0xFFFFFFFF); },
         "strip array outside"},
        {"strip array beyond the block", [](auto& b, size_t, size_t) { PutU32(b, 4 + vxr::H_STRIPS, 0xFFFFFF00); },
         "strip array outside"},
        {"face array beyond the block", [](auto& b, size_t, size_t) { PutU32(b, 4 + vxr::H_FACECOUNT, 1000); },
         "collision faces outside"},
        {"plane array beyond the block", [](auto& b, size_t, size_t) { PutU32(b, 4 + vxr::H_PLANES, 0x7FFFFFF0); },
         "face planes outside"},
        {"channels beyond the block", [](auto& b, size_t, size_t) { PutU32(b, 4 + vxr::H_CHANNELCOUNT, 99); },
         "animation channels outside"},
        {"name not terminated",
         [](auto& b, size_t, size_t) { std::memset(b.data() + 4 + vxr::H_NAME, 'A', Mesh::kNameSize); },
         "name not terminated"},
        {"strip without part A",
         [](auto& b, size_t s, size_t) { PutU32(b, s + vxr::S_FLAGS, U32(b, s) & ~uint32_t(MSF_GEOMETRY)); },
         "without part A or C"},
        {"strip without part C",
         [](auto& b, size_t s, size_t) { PutU32(b, s + vxr::S_FLAGS, U32(b, s) & ~uint32_t(MSF_TEX0)); },
         "without part A or C"},
        {"vertex count zero", [](auto& b, size_t s, size_t) { PutU32(b, s + vxr::S_VERTEXCOUNT, 0); }, "vertex count"},
        {"vertex count beyond the block", [](auto& b, size_t s, size_t) { PutU32(b, s + vxr::S_VERTEXCOUNT, 60000); },
         "parts outside the block"},
        {"part A beyond the block", [](auto& b, size_t s, size_t) { PutU32(b, s + vxr::S_PARTA, 0xFFFFFFF0); },
         "parts outside the block"},
        {"part C before part A",
         [](auto& b, size_t s, size_t) { PutU32(b, s + vxr::S_PARTC, U32(b, s + vxr::S_PARTA) - 4); },
         "outside its region"},
        {"parts B and C overlapping",
         [](auto& b, size_t s, size_t) { PutU32(b, s + vxr::S_PARTC, U32(b, s + vxr::S_PARTB)); }, "overlap"},
        {"index count negative", [](auto& b, size_t s, size_t) { PutU32(b, s + vxr::S_INDEXCOUNT, 0x80000000); },
         "index count negative"},
        {"indices beyond the block", [](auto& b, size_t s, size_t) { PutU32(b, s + vxr::S_INDICES, 0xFFFFFFFE); },
         "indices outside"},
        {"indices over the vertex parts",
         [](auto& b, size_t s, size_t) { PutU32(b, s + vxr::S_INDICES, U32(b, s + vxr::S_PARTA)); },
         "overlap its vertex parts"},
        {"index naming no vertex", [](auto& b, size_t s, size_t) { b[4 + U32(b, s + vxr::S_INDICES)] = 4; },
         "index names no vertex"},
        {"face naming no strip", [](auto& b, size_t, size_t f) { PutU32(b, f + vxr::F_STRIP, 2); },
         "face names no strip"},
        {"face naming no plane", [](auto& b, size_t, size_t f) { PutU32(b, f + vxr::F_PLANE, 7); },
         "face names no plane"},
        {"face naming no vertex", [](auto& b, size_t, size_t f) { b[f + vxr::F_VERTICES + 2] = 9; },
         "face names no vertex"},
        {"material index beyond the library",
         [](auto& b, size_t s, size_t) { PutU32(b, s + vxr::S_MATERIAL, 0x10000); }, "Material global/local mismatch."},
        {"library count beyond the file", [](auto& b, size_t, size_t) { PutU32(b, 4 + U32(b, 0), 3); },
         "Error reading material lib from VXR file"},
    };
    for (const Row& row : rows) {
        // Each row starts from an undamaged copy, so exactly one fault is present at a time.
        std::vector<uint8_t> bytes = good;
        row.damage(bytes, strip0, face0);
        Instance owner;
        EXPECT_EQ(ReadBytes(bytes, &owner), nullptr) << row.what;
        // A null result alone could come from a different check, so the text has to show that the
        // intended one refused the file.
        EXPECT_NE(std::string(ErrorReporter::LastErrorText()).find(row.message), std::string::npos)
            << row.what << ": " << ErrorReporter::LastErrorText();
        // Even rows that fail late, such as the material index beyond the library, must leave no
        // materials behind.
        EXPECT_EQ(g_MaterialLib.NumMaterials(), 0) << row.what;
    }
}

// Strip records may name the same vertex region; every strip copies its
// data out, so strips whose data add up to more than the block are refused
// before anything is copied (a small file could otherwise ask for
// gigabytes: one region named by every strip record).
TEST_F(VXRTest, StripsNamingMoreDataThanTheBlockAreRefused) {
    MeshSpec desc;
    // The 2000 vertices of strip 0 make up nearly all of the block, next to two default strips, so
    // a second record naming the same region already asks for more than the block holds.
    desc.strips = {StripSpec{2000, 3, true, true, true, 0}, StripSpec{}, StripSpec{}};
    const std::vector<uint8_t> good = VXRBytes(desc);
    const size_t strip0 = 4 + U32(good, 4 + vxr::H_STRIPS);
    {
        // The undamaged file has to load, or the refusals below would prove nothing. It is
        // released and the library cleared here because the loop expects zero materials.
        Instance owner;
        Mesh* mesh = ReadBytes(good, &owner);
        ASSERT_NE(mesh, nullptr) << ErrorReporter::LastErrorText();
        mesh->Release();
        delete mesh;
        g_MaterialLib.Clear(true);
    }
    for (int32_t copies : {1, 2}) {
        std::vector<uint8_t> bytes = good;
        // Strip records lie one after another, so record k starts k * kStripSize after the first.
        // Overwriting it with record 0 makes strip k name strip 0's data, while every single
        // offset stays valid.
        for (int32_t k = 1; k <= copies; ++k)
            std::memcpy(bytes.data() + strip0 + size_t(k) * vxr::kStripSize, bytes.data() + strip0, vxr::kStripSize);
        Instance owner;
        EXPECT_EQ(ReadBytes(bytes, &owner), nullptr) << copies;
        EXPECT_NE(std::string(ErrorReporter::LastErrorText()).find("strip data larger than the block"),
                  std::string::npos)
            << ErrorReporter::LastErrorText();
        EXPECT_EQ(g_MaterialLib.NumMaterials(), 0);
    }
}

TEST_F(VXRTest, RuntimeWordsOfAFileAreNotTaken) {
    std::vector<uint8_t> bytes = VXRBytes(MeshSpec{});
    const size_t strip0 = 4 + U32(bytes, 4 + vxr::H_STRIPS);
    // The runtime bits are added to the stored flags, so the mesh's real flags survive and the
    // file still loads.
    PutU32(bytes, 4 + vxr::H_FLAGS, U32(bytes, 4) | MESHF_UPLOADED_A | MESHF_UPLOADED | MESHF_UPLOADED_B | 0xF);
    PutU32(bytes, 4 + vxr::H_SHADOW, 0xDEADBEEF);
    PutU32(bytes, 4 + vxr::H_ANIMATIONS, 0xDEADBEEF);
    PutU32(bytes, 4 + vxr::H_DISPLAYAIDS, 0xF);
    // Far above the limit; the loaded mesh must end up with kMaxPlanes.
    PutU32(bytes, 4 + vxr::H_PLANECOUNT, 1000);
    // A non-zero word where the strip keeps its vertex buffer pointer. Taken over as it stands, it
    // would be used as an address.
    PutU32(bytes, strip0 + vxr::S_VB, 0xDEADBEEF);
    PutU32(bytes, strip0 + vxr::S_FLAGS, U32(bytes, strip0) | MSF_MATERIALBOUND);
    std::unique_ptr<Mesh, Releaser> mesh(ReadVXRMesh(Put("rt.vxr", bytes).c_str(), nullptr, nullptr));
    ASSERT_TRUE(mesh) << ErrorReporter::LastErrorText();
    EXPECT_EQ(mesh->Flags() & kMeshRuntimeFlags, 0u);
    EXPECT_EQ(mesh->GetShadowObject(), nullptr);
    EXPECT_EQ(mesh->mAnimations, nullptr);
    EXPECT_EQ(mesh->GetDisplayFlags(), 0u);
    EXPECT_EQ(mesh->mPlaneCount, Mesh::kMaxPlanes);
    EXPECT_EQ(mesh->mStrips[0].mVB, nullptr);
    // Exactly one user: the stored bound mark neither kept loading from binding the strip nor
    // added a second user.
    EXPECT_EQ(mesh->mStrips[0].mMaterial->GetStripList().mMaxTS, 1);
}

TEST_F(VXRTest, InstanceTakesTheMeshAndKeepsItsOwnOnFailure) {
    const std::string good = Put("good.vxr", VXRBytes(MeshSpec{}));
    std::vector<uint8_t> badBytes = VXRBytes(MeshSpec{});
    // One changed bit in the tag is enough for the reader to refuse the file.
    badBytes[vxr::kTagFileOffset] ^= 1;
    const std::string bad = Put("bad.vxr", badBytes);
    auto owner = std::make_unique<Instance>();
    EXPECT_EQ(owner->ReadVXRFile(good.c_str(), nullptr), VX_OK);
    // The failing read comes second, so the instance already has a mesh to lose. It must still
    // hold that one mesh, with the vertex count at 3.
    EXPECT_EQ(owner->ReadVXRFile(bad.c_str(), nullptr), VX_FAIL);
    ASSERT_EQ(owner->NumMeshes(), 1);
    Mesh* mesh = owner->GetMesh(0);
    EXPECT_EQ(mesh->GetInstance(), owner.get());
    EXPECT_EQ(owner->mNumWorldVertices, 3);
    // Only released, not deleted, because the mesh is still in the instance's list. This happens
    // before TearDown clears the library its material belongs to.
    mesh->Release();
}

}  // namespace
