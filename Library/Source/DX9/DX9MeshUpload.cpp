// Mesh upload: a mesh's strips copied into device vertex and index buffers
// taken from the pipe's pools, and where they went recorded in each strip.
// Static meshes go once into the shared static pools; moveable meshes into
// buffers of the dynamic vertex pool's list that a root instance's meshes
// share (rewritten in place when they move); dynamic meshes into fresh ring
// space on every upload.
//
// Safety: a strip's counts come from a model file, so a strip whose vertex
// or index count is out of range, or whose arrays are missing, is refused
// before any pool is asked; every copy is checked against the buffer it goes
// into, and a strip never has its 64-byte vertices read as 88-byte ones.
#include <cstring>

#include "DX9Pipe.h"
#include "Mesh.h"
#include "PipeState.h"
#include "VantIndexBuffer.h"
#include "VantVertexBuffer.h"

namespace {

// One interleaved stream while the pipe has a single vertex stream (as
// every display-mode set-up leaves it), else the strip's parts.
StreamKind StripStreamKind(const DX9Pipe& pipe, const MeshStrip& s) {
    if (pipe.GetStreamCount() <= 1) return TestFlags(s.Flags(), MSF_WORLDBUMP) ? STREAM_WORLDBUMP : STREAM_WORLD;
    return StreamMaskFromMeshFlags(&s);
}

struct PartStream {
    uint32_t flag;
    StreamKind kind;
    int32_t size;
    uint8_t* MeshStrip::*member;
};
constexpr PartStream kPartStreams[] = {
    {MSF_GEOMETRY, STREAM_GEOMETRY, kPartGeometrySize, &MeshStrip::mGeometry},
    {MSF_BONE, STREAM_BONE, kPartBoneSize, &MeshStrip::mBone},
    {MSF_BUMP, STREAM_BUMP, kPartBumpSize, &MeshStrip::mBump},
    {MSF_TEX0, STREAM_TEX0, kPartTexSize, &MeshStrip::mTex0},
    {MSF_TEX1, STREAM_TEX1, kPartTexSize, &MeshStrip::mTex1},
};

// Whether the strip's data can go to the device in the given kind.
bool Uploadable(const MeshStrip& s, StreamKind kind) {
    if (s.mNumVertices < 1 || s.mNumVertices > 65536 || s.mNumIndices < 0) return false;
    if (s.mNumIndices > 0 && !s.mIndices) return false;
    if (kind == STREAM_WORLD || kind == STREAM_WORLDBUMP) return s.mWorldVertices && s.VertexStride() > 0;
    for (const PartStream& p : kPartStreams)
        if (TestFlags(s.Flags(), p.flag) && !(s.*p.member)) return false;
    return true;
}

}  // namespace

void DX9Pipe::CopyStripData(MeshStrip* strip, bool /*rebase: indices stay as stored*/, bool useRecordedStarts) {
    if (!strip) return;
    const int64_t vertexAt = useRecordedStarts ? strip->mFirstVertex : 0;
    const int64_t indexAt = useRecordedStarts ? strip->mFirstIndex : 0;
    const int64_t count = strip->mNumVertices;
    VantVertexBuffer* vb = strip->mVB;
    if (vb && TestFlags(vb->Flags(), BUFF_LOCKED) && count > 0 && vertexAt >= 0 && vertexAt + count <= vb->Num()) {
        const StreamKind mask = vb->GetStreamMask();
        if (mask == STREAM_WORLD || mask == STREAM_WORLDBUMP) {
            // Only the strip's own layout: 64-byte vertices are not copied
            // as 88-byte ones, nor the other way round.
            const int32_t stride = mask == STREAM_WORLD ? kWorldVertexSize : kWorldBumpVertexSize;
            auto* out = static_cast<uint8_t*>(vb->LockedData(mask));
            if (out && strip->mWorldVertices && strip->VertexStride() == stride)
                std::memcpy(out + vertexAt * stride, strip->mWorldVertices, size_t(count * stride));
        } else {
            for (const PartStream& p : kPartStreams) {
                if (!TestFlags(strip->Flags(), p.flag) || !(strip->*p.member)) continue;
                auto* out = static_cast<uint8_t*>(vb->LockedData(p.kind));
                if (out) std::memcpy(out + vertexAt * p.size, strip->*p.member, size_t(count * p.size));
            }
        }
    }
    VantIndexBuffer* ib = strip->mIB;
    if (ib && TestFlags(strip->Flags(), MSF_INDEXED) && ib->LockedData() && strip->mIndices && indexAt >= 0 &&
        indexAt + strip->mNumIndices <= ib->Num())
        std::memcpy(ib->LockedData() + indexAt, strip->mIndices, size_t(strip->mNumIndices) * 2);
    ++mStripsCopied;
}

bool DX9Pipe::UploadMesh(Mesh* mesh) {
    if (!mesh) return false;
    if (!TestFlags(mesh->Flags(), MESHF_UPLOADED)) mesh->ClearFlags(MESHF_UPLOADED_A | MESHF_UPLOADED_B);
    if (TestFlags(mesh->Flags(), MESHF_UPLOADED_A) && TestFlags(mesh->Flags(), MESHF_UPLOADED_B)) return true;
    if (!mDevice || mDevice->TestCooperativeLevel() != D3D_OK) return false;

    // A moveable mesh's strips share the buffers of its root instance.
    MeshGroup group;
    for (int32_t i = 0; i < mesh->GetNumStrips(); ++i) {
        MeshStrip& s = *mesh->GetStrip(i);
        const StreamKind kind = StripStreamKind(*this, s);
        if (!Uploadable(s, kind)) {
            ReportError(VX_FAIL, "Strip %d of mesh %s cannot be uploaded", i, mesh->GetName());
            return false;
        }
        if (i == 0 && TheSceneHooks.meshGroup) TheSceneHooks.meshGroup(mesh, kind, &group);

        // One retry after the texture caches have given back device memory.
        auto withRetry = [this](auto request, auto undo) {
            if (request(false) == VX_OK) return true;
            undo();
            FlushTextureCaches(false, 0);
            if (request(true) == VX_OK) return true;
            undo();
            return false;
        };
        auto indexSpace = [&](bool grouped) {
            return [&, grouped](bool) {
                return GetPooledIndexBuffer(StaticIndexPool(), StaticIndexPoolSize(), s.mNumIndices, &s.mIB,
                                            &s.mFirstIndex, grouped ? group.key : 0, grouped ? 1 : 0);
            };
        };
        const auto nothing = [] {};

        if (mesh->IsDynamic()) {
            if (s.mVB && s.mVB->Release() == 0) DestroyVertexBuffer(s.mVB, kind);
            s.mVB = nullptr;
            const bool got = withRetry(
                [&](bool) {
                    return GetDynamicVertexBuffer(DynamicVertexPool(), DynamicVertexPoolSize(), s.mNumVertices, kind,
                                                  &s.mVB, &s.mFirstVertex, 1);
                },
                [&] {
                    if (s.mVB) UnlockVertexBuffer(s.mVB, kind);
                });
            if (!got) return false;
            if (s.mVB) s.mVB->IncRefCount();
            if (!s.mIB && !withRetry(indexSpace(false), nothing)) return false;
            CopyStripData(&s, false, true);
            UnlockVertexBuffer(s.mVB, kind);
            UnlockIndexBuffer(s.mIB);
        } else if (group.moveable) {
            if (!s.mVB) {
                const int32_t size = group.key ? group.vertices : DynamicVertexPoolSize();
                const bool got = withRetry(
                    [&](bool retry) {
                        return GetPooledVertexBuffer(DynamicVertexPool(), retry ? DynamicVertexPoolSize() : size,
                                                     s.mNumVertices, kind, &s.mVB, &s.mFirstVertex, group.key, 1);
                    },
                    nothing);
                if (!got || !withRetry(indexSpace(true), nothing)) return false;
                CopyStripData(&s, false, true);
            } else if (!TestFlags(s.mVB->Flags(), BUFF_LOCKED) && !(s.mIB && TestFlags(s.mIB->Flags(), BUFF_LOCKED))) {
                // Rewritten in place: only the strip's own vertices locked.
                LockVertexBuffer(s.mVB, s.mFirstVertex, s.mNumVertices, kind);
                CopyStripData(&s, false, false);
                UnlockVertexBuffer(s.mVB, kind);
            } else {
                CopyStripData(&s, false, true);
            }
        } else if (!s.mVB) {
            if (GetPooledVertexBuffer(StaticVertexPool(), StaticVertexPoolSize(), s.mNumVertices, kind, &s.mVB,
                                      &s.mFirstVertex, 0, 0) != VX_OK ||
                indexSpace(false)(false) != VX_OK)
                return false;
            CopyStripData(&s, false, true);
        }
    }
    mesh->SetFlags(MESHF_UPLOADED_A | MESHF_UPLOADED_B | MESHF_UPLOADED);
    return true;
}

bool DX9Pipe::UploadDynamicStrip(MeshStrip* strip, bool force) {
    if (!strip) return false;
    if (!force && !(IsDynamicUploadPerFrame() && TestFlags(strip->Flags(), MSF_WVP))) return true;
    const StreamKind kind = TestFlags(strip->Flags(), MSF_WORLDBUMP) ? STREAM_WORLDBUMP : STREAM_WORLD;
    if (!Uploadable(*strip, kind)) return false;
    if (GetDynamicVertexBuffer(DynamicVertexPool(), DynamicVertexPoolSize(), strip->mNumVertices, kind, &strip->mVB,
                               &strip->mFirstVertex, 0) != VX_OK ||
        GetDynamicIndexBuffer(DynamicIndexPool(), DynamicIndexPoolSize(), strip->mNumIndices, &strip->mIB,
                              &strip->mFirstIndex, 0) != VX_OK)
        return false;
    CopyStripData(strip, false, false);
    UnlockVertexBuffer(strip->mVB, 0);
    UnlockIndexBuffer(strip->mIB);
    return true;
}
