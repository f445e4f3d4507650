// Mesh upload on the reference device: static, moveable (grouped by root
// instance, rewritten in place) and dynamic meshes put their strips' vertex
// and index bytes into pooled device buffers, refuse strips they cannot
// place, and upload again after a device reset.
#include <cstring>
#include <vector>

#include "DisplayDriver.h"
#include "GraphicsVBuf.h"
#include "Instance.h"
#include "MaterialLib.h"
#include "MeshFixtures.h"
#include "PipeState.h"
#include "DX9PipeTestSupport.h"
#include "SceneState.h"
#include "Shader.h"
#include "VantIndexBuffer.h"
#include "VantVertexBuffer.h"

using namespace meshfix;
using pipetest::PipeTest;

namespace {

class UploadTest : public PipeTest {
protected:
    void SetUp() override {
        PipeTest::SetUp();
        TheSceneHooks = SceneLayerHooks();
        FillLibrary(g_MaterialLib, 1);
    }
    void TearDown() override {
        for (auto& mesh : meshes) pipe->ReleaseMesh(mesh.get());
        meshes.clear();
        g_MaterialLib.Clear(true);
        TheSceneHooks = SceneHooks{};
        PipeTest::TearDown();
    }

    // A loaded fixture mesh owned by the test.
    Mesh* Loaded(const MeshSpec& desc, Instance* owner = nullptr) {
        meshes.push_back(BuildMesh(desc));
        Mesh* mesh = meshes.back().get();
        mesh->mInstance = owner;
        EXPECT_EQ(mesh->PostLoad(&g_MaterialLib, 0), VX_OK) << LastError();
        return mesh;
    }

    // The device's bytes of a strip, read back through read-only locks.
    static std::vector<uint8_t> DeviceVertices(const MeshStrip& s) {
        const StreamKind kind = s.mVB->GetStreamMask();
        const UINT stride = UINT(s.VertexStride());
        IDirect3DVertexBuffer9* device = s.mVB->GetStream(kind)->mVB;
        void* data = nullptr;
        EXPECT_EQ(device->Lock(UINT(s.mFirstVertex) * stride, UINT(s.mNumVertices) * stride, &data, D3DLOCK_READONLY),
                  D3D_OK);
        std::vector<uint8_t> out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + s.mNumVertices * stride);
        device->Unlock();
        return out;
    }
    static std::vector<uint16_t> DeviceIndices(const MeshStrip& s) {
        void* data = nullptr;
        EXPECT_EQ(s.mIB->GetDeviceBuffer()->Lock(UINT(s.mFirstIndex) * 2, UINT(s.mNumIndices) * 2, &data,
                                                 D3DLOCK_READONLY),
                  D3D_OK);
        std::vector<uint16_t> out(static_cast<uint16_t*>(data), static_cast<uint16_t*>(data) + s.mNumIndices);
        s.mIB->GetDeviceBuffer()->Unlock();
        return out;
    }
    static void ExpectOnDevice(const Mesh& mesh) {
        for (int32_t i = 0; i < mesh.GetNumStrips(); ++i) {
            const MeshStrip& s = mesh.mStrips[i];
            ASSERT_NE(s.mVB, nullptr) << i;
            ASSERT_NE(s.mIB, nullptr) << i;
            const std::vector<uint8_t> system(s.mWorldVertices, s.mWorldVertices + s.mNumVertices * s.VertexStride());
            EXPECT_EQ(DeviceVertices(s), system) << i;
            EXPECT_EQ(DeviceIndices(s), std::vector<uint16_t>(s.mIndices, s.mIndices + s.mNumIndices)) << i;
        }
    }

    std::vector<std::unique_ptr<Mesh>> meshes;
};

MeshSpec TwoStrips() {
    MeshSpec desc;
    desc.strips = {StripSpec{5, 6, true}, StripSpec{4, 6}};
    return desc;
}

TEST_F(UploadTest, StaticStripsReachTheStaticPoolsOnce) {
    Mesh* mesh = Loaded(TwoStrips());
    // A stored "current" mark without "uploaded since load" is not trusted.
    mesh->SetFlags(MESHF_UPLOADED_A | MESHF_UPLOADED_B);
    ASSERT_TRUE(pipe->UploadMesh(mesh)) << LastError();
    EXPECT_EQ(mesh->Flags() & (MESHF_UPLOADED_A | MESHF_UPLOADED_B | MESHF_UPLOADED),
              uint32_t(MESHF_UPLOADED_A | MESHF_UPLOADED_B | MESHF_UPLOADED));
    // With one vertex stream, bump strips go as 88-byte and others as
    // 64-byte interleaved vertices.
    EXPECT_EQ(mesh->mStrips[0].mVB->GetStreamMask(), StreamKind(STREAM_WORLDBUMP));
    EXPECT_EQ(mesh->mStrips[1].mVB->GetStreamMask(), StreamKind(STREAM_WORLD));
    EXPECT_NE(pipe->StaticVertexPool()->Find(mesh->mStrips[1].mVB), nullptr);
    EXPECT_EQ(mesh->mStrips[1].mVB->RefCount(), 1);
    pipe->UnlockBufferPools(false);
    ExpectOnDevice(*mesh);

    // Current copies: nothing is done; cleared flags with buffers kept: a
    // static strip is not copied again.
    const int32_t copied = pipe->mStripsCopied;
    EXPECT_TRUE(pipe->UploadMesh(mesh));
    mesh->ClearFlags(MESHF_UPLOADED_A);
    EXPECT_TRUE(pipe->UploadMesh(mesh));
    EXPECT_EQ(pipe->mStripsCopied, copied);

    // Released, then placed afresh.
    pipe->ReleaseMesh(mesh);
    EXPECT_EQ(mesh->mStrips[0].mVB, nullptr);
    EXPECT_EQ(mesh->Flags() & MESHF_UPLOADED, 0u);
    ASSERT_TRUE(pipe->UploadMesh(mesh));
    pipe->UnlockBufferPools(false);
    ExpectOnDevice(*mesh);
}

TEST_F(UploadTest, MoveableMeshesShareTheirRootsBufferAndAreRewrittenInPlace) {
    Instance root, child;
    child.mParent = &root;
    child.SetFlags(INSTF_MOVEABLE);
    Mesh* a = Loaded(MeshSpec{}, &child);
    Mesh* b = Loaded(MeshSpec{}, &child);
    ASSERT_TRUE(pipe->UploadMesh(a)) << LastError();
    ASSERT_TRUE(pipe->UploadMesh(b)) << LastError();
    VantVertexBuffer* shared = a->mStrips[0].mVB;
    EXPECT_EQ(b->mStrips[0].mVB, shared);
    EXPECT_EQ(shared->GetGroupKey(), reinterpret_cast<intptr_t>(&root));
    EXPECT_NE(pipe->DynamicVertexPool()->Find(shared), nullptr);
    EXPECT_EQ(b->mStrips[0].mFirstVertex, a->mStrips[0].mFirstVertex + 3);
    pipe->UnlockBufferPools(false);
    ExpectOnDevice(*a);
    ExpectOnDevice(*b);

    // A moved vertex goes to the same place, locked alone.
    const float x = 9.5f;
    b->SetVertexPosition(1, &x, nullptr, nullptr);
    const int32_t first = b->mStrips[0].mFirstVertex;
    ASSERT_TRUE(pipe->UploadMesh(b));
    EXPECT_EQ(b->mStrips[0].mVB, shared);
    EXPECT_EQ(b->mStrips[0].mFirstVertex, first);
    EXPECT_FALSE(shared->Flags() & BUFF_LOCKED);
    ExpectOnDevice(*b);
    ExpectOnDevice(*a);
}

TEST_F(UploadTest, DynamicMeshesTakeFreshSpaceOnEveryUpload) {
    MeshSpec desc;
    desc.flags |= MESHF_DYNAMIC;
    Mesh* mesh = Loaded(desc);
    ASSERT_TRUE(pipe->UploadMesh(mesh)) << LastError();
    VantVertexBuffer* first = mesh->mStrips[0].mVB;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->RefCount(), 1);
    EXPECT_FALSE(first->Flags() & BUFF_LOCKED);
    pipe->UnlockBufferPools(false);
    ExpectOnDevice(*mesh);

    const uint32_t colour = 0xFF00FF00;
    mesh->SetAllVertexColors(colour);
    ASSERT_TRUE(pipe->UploadMesh(mesh));
    EXPECT_EQ(mesh->mStrips[0].mVB->RefCount(), 1);
    ExpectOnDevice(*mesh);
}

TEST_F(UploadTest, StripsThatCannotBePlacedAreRefused) {
    struct Row {
        const char* what;
        void (*damage)(MeshStrip&);
    } rows[] = {
        {"no vertices", [](MeshStrip& s) { s.mNumVertices = 0; }},
        {"too many vertices", [](MeshStrip& s) { s.mNumVertices = 70000; }},
        {"negative index count", [](MeshStrip& s) { s.mNumIndices = -1; }},
        {"no interleaved vertices", [](MeshStrip& s) { s.mWorldVertices = nullptr; }},
    };
    for (const Row& row : rows) {
        Mesh* mesh = Loaded(MeshSpec{});
        MeshStrip saved = mesh->mStrips[0];
        row.damage(mesh->mStrips[0]);
        EXPECT_FALSE(pipe->UploadMesh(mesh)) << row.what;
        EXPECT_NE(LastError().find("cannot be uploaded"), std::string::npos) << row.what;
        EXPECT_EQ(pipe->StaticVertexPool()->Num(), 0) << row.what;
        EXPECT_EQ(mesh->Flags() & MESHF_UPLOADED, 0u);
        mesh->mStrips[0] = saved;
    }
    // A lost device: nothing is done, and the next upload tries again.
    Mesh* mesh = Loaded(MeshSpec{});
    vxd3d9::LoseDevice(Device(), 0);
    EXPECT_FALSE(pipe->UploadMesh(mesh));
    EXPECT_EQ(mesh->mStrips[0].mVB, nullptr);
}

TEST_F(UploadTest, MeshesUploadAgainAfterADeviceReset) {
    Instance root, child;
    child.mParent = &root;
    child.SetFlags(INSTF_MOVEABLE);
    Mesh* still = Loaded(TwoStrips());
    Mesh* moving = Loaded(MeshSpec{}, &child);
    auto upload = [&] {
        ASSERT_TRUE(pipe->UploadMesh(still)) << LastError();
        ASSERT_TRUE(pipe->UploadMesh(moving)) << LastError();
        pipe->UnlockBufferPools(false);
    };
    upload();
    ExpectOnDevice(*still);

    // Lost: the meshes let go of their buffers before the reset, as the
    // scene's release does, and the presenter releases the pools.
    vxd3d9::LoseDevice(Device(), 0);
    pipe->ReleaseMesh(still);
    pipe->ReleaseMesh(moving);
    DisplayDriver driver(0);
    CurrentDisplayDriver = &driver;
    vxd3d9::ClearCallLog();
    pipe->Present();
    CurrentDisplayDriver = nullptr;
    const auto resets = Calls("IDirect3DDevice9::Reset");
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].result, D3D_OK) << "a mesh buffer outlived the release";

    upload();
    ExpectOnDevice(*still);
    ExpectOnDevice(*moving);
}

}  // namespace

namespace {

// With a renderer, PostLoad has it choose each strip's shader: none to be
// found fails the load; a built-in one is taken and counted once per bucket.
TEST_F(UploadTest, PostLoadTakesTheRenderersShaderChoice) {
    GraphicsPipe* saved = CurrentPipe;
    CurrentPipe = pipe;
    auto empty = BuildMesh(MeshSpec{});
    EXPECT_EQ(empty->PostLoad(&g_MaterialLib, 0), VX_FAIL);
    EXPECT_EQ(LastError(), "Could not find shader L0NOLIGHTING for mesh TRI");
    empty->Release();
    // The failed choice fell back to a one-stage level on the material.
    g_MaterialLib.Clear(true);
    FillLibrary(g_MaterialLib, 1);

    ASSERT_EQ(pipe->InitShaders(), VX_OK) << LastError();
    MeshSpec desc;
    desc.strips = {StripSpec{3, 3, true}, StripSpec{}};
    auto mesh = BuildMesh(desc);
    ASSERT_EQ(mesh->PostLoad(&g_MaterialLib, 0), VX_OK) << LastError();
    ASSERT_NE(mesh->mStrips[0].mShader, nullptr);
    EXPECT_STREQ(mesh->mStrips[0].mShader->GetName(), "L0NOLIGHTING");
    // The shader takes no bump layout, so the bump strip drops part E and
    // interleaves to 64-byte vertices.
    EXPECT_EQ(mesh->mStrips[0].VertexStride(), 64);
    EXPECT_EQ(g_MaterialLib.GetBucketShaderCount(2), 1);
    mesh->Release();
    pipe->ReleaseShaders();
    CurrentPipe = saved;
}

}  // namespace
