// The octree's build, view query, unlinking, probe queries and text dumps,
// and the scene operations that own it. See Octree.h for the design.
//
// Index
//   1. Instance geometry (the subtree walk, triangle windows)
//   2. Nodes (box, split, containment, probe query)
//   3. Tree-mode batches (build, fill, release)
//   4. Node render
//   5. Build
//   6. View query and unlinking
//   7. Dumps
//   8. Scene operations
#include "Octree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "BucketEntry.h"
#include "Collision.h"
#include "EngineObject.h"
#include "ErrorReporter.h"
#include "GraphicsMath.h"
#include "GraphicsPipe.h"
#include "Instance.h"
#include "Mesh.h"
#include "PipeState.h"
#include "Scene.h"
#include "SceneUtil.h"
#include "Shader.h"
#include "VantIndexBuffer.h"
#include "VantVertexBuffer.h"
#include "View.h"

namespace {

// Starting limits for boxes that are then widened, minimum at +kHuge and maximum at -kHuge, so
// that a box nothing has widened can be told by its minimum being above its maximum.
constexpr float kHuge = 1.0e12f;
// Marks an instance that no grid cell lists. As the largest 32-bit value it is never below a query
// stamp, so FindVisible would not visit an instance that carries it.
constexpr uint32_t kNoStamp = 0xFFFFFFFF;

// ===================== 1. Instance geometry =====================

// Every mesh of the instance and of its descendants, in tree order.
template <class F>
void ForEachMesh(const Instance* instance, F&& f) {
    // Depth first, an instance's own meshes before those of its children. The same callable is
    // handed down the recursion, so whatever it gathers by reference builds up over the whole
    // subtree.
    for (int32_t i = 0; i < instance->NumMeshes(); ++i) f(instance->GetMesh(i));
    for (int32_t i = 0; i < instance->mChildren.Num(); ++i) ForEachMesh(instance->mChildren.GetAtOrNull(i), f);
}

bool Finite3(const float* p) {
    // Checked before a point may widen a box: one infinite coordinate would stretch the box
    // without limit and leave the cells built on it useless.
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Every run of three consecutive drawn vertices of a strip: the triangles
// of a list and of a strip alike are among them. Indices beyond the strip's
// vertices are passed over.
template <class F>
void ForEachTriangleWindow(const MeshStrip& s, F&& f) {
    // Takes more windows than a list has triangles, which is harmless when marking cells: indices
    // 0 to 5 of a list also give 1 2 3 and 2 3 4, so a cell may be listed needlessly but none is
    // missed. Without indices the vertices are taken in their stored order.
    const bool indexed = s.mIndices && s.mNumIndices > 0;
    const int32_t n = indexed ? s.mNumIndices : s.mNumVertices;
    for (int32_t i = 0; i + 2 < n; ++i) {
        const float* p[3];
        bool whole = true;
        for (int k = 0; k < 3; ++k) {
            const int32_t v = indexed ? int32_t(s.mIndices[i + k]) : i + k;
            p[k] = StripPosition(s, v);
            whole = whole && p[k] && Finite3(p[k]);
        }
        if (whole) f(p);
    }
}

// ---- Batch members ----

constexpr int32_t kMaxBatchVertices = 65536;  // what 16-bit indices reach
constexpr uint32_t kPrimitiveTriangleList = 4;
// The two marks together say that a batch has both its vertex and its index space and that both
// are filled. FillBatch sets them as a pair and tests for both.
constexpr uint32_t kBatchPlaced = OCTREE_BATCH_VERTICES | OCTREE_BATCH_INDICES;
// Member flags a batch does not take: its own placement marks, a material
// reference it does not hold, and the moving-owner transform.
constexpr uint32_t kBatchDroppedFlags = kBatchPlaced | MSF_MATERIALBOUND | MSF_WVP;

bool IsTriangleList(const MeshStrip& s) {
    return TestFlags(s.Flags(), MSF_TRILIST) || s.mPrimitiveType == kPrimitiveTriangleList;
}

// A strip a batch can draw: interleaved vertices, indices that stay inside
// them, and a shader and material to be queued with.
bool Batchable(const MeshStrip& s) {
    if (!s.mShader || !s.mMaterial || !s.mWorldVertices || s.VertexStride() == 0) return false;
    if (s.mNumVertices < 1 || s.mNumVertices > kMaxBatchVertices || !s.mIndices || s.mNumIndices < 3) return false;
    // Every index is checked once here because the copy into a batch adds a base to it: an index
    // past its own strip's vertices would land on the vertices of the next member.
    for (int32_t i = 0; i < s.mNumIndices; ++i)
        if (s.mIndices[i] >= s.mNumVertices) return false;
    return true;
}

// The strip's triangles in list order: a list's as stored, a strip's with
// every second one turned back to the first one's winding and the
// degenerate joins left out.
template <class F>
void ForEachListTriangle(const MeshStrip& s, F&& f) {
    const uint16_t* x = s.mIndices;
    if (IsTriangleList(s)) {
        for (int32_t i = 0; i + 2 < s.mNumIndices; i += 3) f(x[i], x[i + 1], x[i + 2]);
        return;
    }
    // Every second triangle of a strip runs the other way round, so its first two corners are
    // swapped. Indices 0 1 2 3 give 0 1 2 and then 2 1 3. The turn depends on the position in the
    // strip and not on the triangles emitted, so a skipped join does not upset the winding after
    // it.
    for (int32_t i = 0; i + 2 < s.mNumIndices; ++i) {
        const uint16_t a = x[i], b = x[i + 1], c = x[i + 2];
        if (a == b || b == c || a == c) continue;
        if (i % 2)
            f(b, a, c);
        else
            f(a, b, c);
    }
}

int32_t ListIndexCount(const MeshStrip& s) {
    int32_t count = 0;
    // Counts by running the same walk that CopyIndicesWithBase uses, so the space reserved and the
    // indices written agree, joins left out of both.
    ForEachListTriangle(s, [&](uint16_t, uint16_t, uint16_t) { count += 3; });
    return count;
}

// The member's indices as a list, each plus base.
void CopyIndicesWithBase(const MeshStrip& s, uint16_t* out, int32_t base) {
    // With a base of 100, index 5 becomes 105. The sum fits 16 bits because a batch holds at most
    // 65536 vertices, which makes 65535 the highest index.
    ForEachListTriangle(s, [&](uint16_t a, uint16_t b, uint16_t c) {
        *out++ = uint16_t(a + base);
        *out++ = uint16_t(b + base);
        *out++ = uint16_t(c + base);
    });
}

bool JoinsBatch(const MeshStrip& batch, const MeshStrip& s) {
    // A batch is drawn as one strip with one set of settings, so whatever affects the draw has to
    // match, and the stride too because vertices are copied as raw bytes. The last condition keeps
    // indices in 16 bits: a batch of 40000 vertices cannot take 30000 more, and a second batch is
    // opened.
    return batch.mShader == s.mShader && batch.mMaterial == s.mMaterial && batch.VertexStride() == s.VertexStride() &&
           batch.mRenderCategory == s.mRenderCategory &&
           TestFlags(batch.Flags(), MSF_MIRRORED) == TestFlags(s.Flags(), MSF_MIRRORED) &&
           batch.mNumVertices + s.mNumVertices <= kMaxBatchVertices;
}

// A new batch: the strip's settings, no data, no placement.
std::unique_ptr<MeshStrip> NewBatchStrip(const MeshStrip& s) {
    auto batch = std::make_unique<MeshStrip>(s);
    batch->ClearFlags(kBatchDroppedFlags);
    batch->SetFlags(MSF_TRILIST | MSF_INDEXED);
    // The copy still points at the member's arrays and buffers. They are cleared so that releasing
    // the batch cannot give back buffers that belong to the member.
    batch->mGeometry = batch->mBone = batch->mTex0 = batch->mTex1 = batch->mBump = nullptr;
    batch->mWorldVertices = nullptr;
    batch->mIndices = nullptr;
    batch->mVB = nullptr;
    batch->mIB = nullptr;
    batch->mFirstVertex = batch->mFirstIndex = 0;
    // The counts start at zero because BuildBatches adds every member's to them, the first one's
    // included.
    batch->mNumVertices = batch->mNumIndices = batch->mPrimitiveCount = 0;
    batch->mPrimitiveType = kPrimitiveTriangleList;
    return batch;
}

void Widen(float lo[3], float hi[3], const float* p) {
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], p[a]);
        hi[a] = std::max(hi[a], p[a]);
    }
}

}  // namespace

OctreeBatch::OctreeBatch() = default;
OctreeBatch::~OctreeBatch() = default;

// ===================== 2. Nodes =====================

void OctreeNode::SetBox(const float lo[3], const float hi[3]) {
    // Sets everything that follows from the limits except mRadius, which the caller must set
    // itself because the root and the split nodes measure it differently.
    for (int a = 0; a < 3; ++a) {
        mMin[a] = lo[a];
        mMax[a] = hi[a];
        mCentre[a] = (lo[a] + hi[a]) / 2;
    }
    // Normals point outward, so a point inside gives zero or less on all six planes. With hi x =
    // 10, a point at x = 12 gives 12 - 10 = 2 and is outside. The order is x, z, then y, high side
    // before low.
    const float planes[6][4] = {{1, 0, 0, -hi[0]}, {-1, 0, 0, lo[0]}, {0, 0, 1, -hi[2]},
                                {0, 0, -1, lo[2]}, {0, 1, 0, -hi[1]}, {0, -1, 0, lo[1]}};
    std::memcpy(mPlanes, planes, sizeof mPlanes);
    CornersFromBox(lo, hi, mCorners);
}

void OctreeNode::Split(bool pushDown) {
    // Makes four children that share the node's footprint between them; with pushDown the
    // instances also move down. Children from an earlier split are replaced, along with whatever
    // they listed. The array does not move afterwards, so the children may keep plain pointers to
    // their parents.
    mChildren = std::make_unique<OctreeNode[]>(4);
    const float* c = mCentre;
    // A quarter of the node's size on each axis is half of a child's. For x from 0 to 8 the centre
    // is 4 and the half 2, so the low child is centred on 2 and spans 0 to 4.
    const float half[3] = {std::fabs(mMin[0] - c[0]) / 2, std::fabs(mMin[1] - c[1]) / 2, std::fabs(mMin[2] - c[2]) / 2};
    // Children 0 low x high z, 1 high x high z, 2 high x low z, 3 low x low z;
    // each spans the upper half of this node's height.
    const float xs[4] = {mMin[0], mMax[0], mMax[0], mMin[0]};
    const float zs[4] = {mMax[2], mMax[2], mMin[2], mMin[2]};
    for (int i = 0; i < 4; ++i) {
        OctreeNode& child = mChildren[i];
        child.mLevel = mLevel + 1;
        child.mParent = this;
        const float centre[3] = {(xs[i] + c[0]) / 2, (mMax[1] + c[1]) / 2, (zs[i] + c[2]) / 2};
        float lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = centre[a] - half[a];
            hi[a] = centre[a] + half[a];
        }
        child.SetBox(lo, hi);
        // Half the diagonal of the child's footprint, with height left out. A child of 4 by 4 gets
        // the root of 8, about 2.83, and Contains compares mesh spheres with this value.
        const float dx = child.mMax[0] - child.mCentre[0], dz = child.mMax[2] - child.mCentre[2];
        child.mRadius = std::sqrt(dz * dz + dx * dx);
    }
    if (!pushDown) return;
    // The first child that contains an instance takes it, and one that no child contains stays
    // here. Each instance thus remains in a single list of the tree, which is why the tree queries
    // need no record of those already seen.
    std::vector<Instance*> stay;
    for (Instance* instance : mInstances) {
        OctreeNode* taker = nullptr;
        for (int i = 0; i < 4 && !taker; ++i)
            if (mChildren[i].Contains(instance)) taker = &mChildren[i];
        if (taker)
            taker->AddInstance(instance);
        else
            stay.push_back(instance);
    }
    mInstances.swap(stay);
}

bool OctreeNode::Contains(const Instance* instance) const {
    // Looks at the instance's own meshes in order, not at its descendants'. A sphere that reaches
    // past the node's radius rules the instance out, and the first mesh centre found within the
    // footprint settles it the other way. An instance without meshes is contained by no node, so
    // Split leaves it with the parent.
    for (int32_t i = 0; i < instance->NumMeshes(); ++i) {
        const Mesh* mesh = instance->GetMesh(i);
        const float* w = mesh->mWorldCentre;
        const float d = std::sqrt(GraphicsMath::DistanceSquared(mCentre, w));
        if (mesh->mRadius + d > mRadius) return false;
        if (ContainsPoint(w)) return true;
    }
    return false;
}

bool OctreeNode::ContainsPoint(const float p[3]) const {
    // Height is ignored and the edges are inclusive, so a point on a shared edge belongs to the
    // nodes on both sides of it.
    return p[0] >= mMin[0] && p[0] <= mMax[0] && p[2] >= mMin[2] && p[2] <= mMax[2];
}

void OctreeNode::QueryHatProbes(Instance* probing, const float point[3]) {
    // A node whose footprint misses the point is dropped with all its descendants, since children
    // lie within their parent's footprint. Instances held at this level are probed before the
    // children's.
    if (!ContainsPoint(point)) return;
    for (Instance* other : mInstances)
        if (other != probing && !TestFlags(other->Flags(), INSTF_HIDDEN)) probing->TestHatProbes(other, point);
    for (int i = 0; mChildren && i < 4; ++i) mChildren[i].QueryHatProbes(probing, point);
}

// Walks the whole subtree without a box test, and stops at the first non-zero result. That is the
// first hit in walk order, which need not be the nearest one.
int32_t OctreeNode::Collide(Instance* instance, uint32_t testFlags) {
    for (Instance* other : mInstances)
        if (other != instance && !TestFlags(other->Flags(), INSTF_HIDDEN))
            if (int32_t result = instance->TestCollision(other, testFlags)) return result;
    for (int i = 0; mChildren && i < 4; ++i)
        if (int32_t result = mChildren[i].Collide(instance, testFlags)) return result;
    return 0;
}

// ===================== 3. Tree-mode batches =====================

void OctreeNode::BuildBatches() {
    // Groups the strips of this node's instances into batches and widens the drawn box over their
    // vertices. It adds to mBatches and to the box, so both must be empty when it starts, and the
    // children must be done first because their boxes are merged into this one.
    for (Instance* instance : mInstances)
        ForEachMesh(instance, [&](Mesh* mesh) {
            // Shadow-only meshes are not drawn; hidden ones are not drawn
            // by the view walk either.
            if (TestFlags(mesh->Flags(), MESHF_SHADOWOBJECT | MESHF_HIDDEN)) return;
            for (int32_t i = 0; i < mesh->mNumStrips; ++i) {
                MeshStrip& s = mesh->mStrips[i];
                if (!Batchable(s)) continue;
                OctreeBatch* batch = nullptr;
                // The first batch with room takes the strip. One that is full fails JoinsBatch and
                // is passed over, so several batches with the same shader and material can stand
                // side by side.
                for (auto& b : mBatches)
                    if (JoinsBatch(*b->strip, s)) {
                        batch = b.get();
                        break;
                    }
                if (!batch) {
                    mBatches.push_back(std::make_unique<OctreeBatch>());
                    batch = mBatches.back().get();
                    batch->strip = NewBatchStrip(s);
                }
                MeshStrip& b = *batch->strip;
                // Flags gather from all members: one carried by a single member holds for the
                // whole batch, apart from those a batch does not take.
                b.SetFlags(s.Flags() & ~kBatchDroppedFlags);
                const int32_t indices = ListIndexCount(s);
                b.mNumVertices += s.mNumVertices;
                b.mNumIndices += indices;
                b.mPrimitiveCount += indices / 3;
                // The members are pointers into the meshes, not copies. Those strips have to stay
                // in place while the batch exists, because FillBatch reads them again whenever the
                // batch needs placing.
                batch->members.push_back(&s);
                for (int32_t v = 0; v < s.mNumVertices; ++v)
                    if (const float* p = StripPosition(s, v); p && Finite3(p)) Widen(mDrawMin, mDrawMax, p);
            }
        });
    for (int i = 0; mChildren && i < 4; ++i) {
        const OctreeNode& child = mChildren[i];
        // A child that draws nothing still has its inverted limits, and merging those would blow
        // this node's box up to the starting values.
        if (child.mDrawMin[0] <= child.mDrawMax[0]) {
            Widen(mDrawMin, mDrawMax, child.mDrawMin);
            Widen(mDrawMin, mDrawMax, child.mDrawMax);
        }
    }
    // Stops at the first batch that cannot be placed, as the rest would most likely meet the same
    // lack of a renderer or of space. Those left over are tried again when RenderBatches calls
    // FillBatch.
    for (auto& batch : mBatches)
        if (FillBatch(*batch) != 0) break;
}

int32_t OctreeNode::FillBatch(OctreeBatch& batch) {
    MeshStrip& b = *batch.strip;
    // A batch already in place costs nothing more, which lets RenderBatches call this for each
    // batch it draws.
    if (TestFlags(b.Flags(), kBatchPlaced) == kBatchPlaced) return 0;
    GraphicsPipe* pipe = CurrentPipe;
    if (!pipe || batch.members.empty()) return -1;
    // The members' loaded form holds interleaved vertices only, so the
    // batch is interleaved whatever the shader level: there is no data for
    // separate streams.
    const int32_t stride = b.VertexStride();
    const StreamKind kind = stride == kWorldBumpVertexSize ? STREAM_WORLDBUMP : STREAM_WORLD;
    // Gives back whatever space was already taken and clears both marks, so that the next attempt
    // starts from nothing and a half-filled batch is not taken for a placed one.
    const auto fail = [&](const char* why) {
        ErrorReporter::ReportError(VX_FAIL, "Octree batch of %d vertices not placed: %s", b.mNumVertices, why);
        pipe->ReleaseStripBuffers(&b);
        b.ClearFlags(kBatchPlaced);
        return -1;
    };
    if (pipe->GetPooledVertexBuffer(pipe->StaticVertexPool(), pipe->StaticVertexPoolSize(), b.mNumVertices, kind,
                                    &b.mVB, &b.mFirstVertex, 0, 0) != VX_OK ||
        !b.mVB)
        return fail("no vertex space");
    if (pipe->GetPooledIndexBuffer(pipe->StaticIndexPool(), pipe->StaticIndexPoolSize(), b.mNumIndices, &b.mIB,
                                   &b.mFirstIndex, 0, 0) != VX_OK ||
        !b.mIB)
        return fail("no index space");
    auto* vertices = static_cast<uint8_t*>(b.mVB->LockedData(kind));
    uint16_t* indices = b.mIB->LockedData();
    if (!vertices || !indices) return fail("the pooled buffers cannot be written");
    // The batch gets a range inside a buffer shared with others, so it is the end of the range
    // that must fit and not just its length. The sum is made in 64 bits so that it cannot
    // overflow.
    if (b.mFirstVertex < 0 || int64_t(b.mFirstVertex) + b.mNumVertices > b.mVB->Num())
        return fail("the vertex space is smaller than asked for");
    int32_t vertexCursor = 0, indexCursor = 0;
    for (const MeshStrip* m : batch.members) {
        const int32_t count = ListIndexCount(*m);
        // The room left for this member, not only the buffer's size.
        if (vertexCursor + m->mNumVertices > b.mNumVertices || indexCursor + count > b.mNumIndices ||
            int64_t(b.mFirstIndex) + indexCursor + count > b.mIB->Num())
            return fail("curTS->mNumIndices < pTS->mIB->Num()");
        // One block copy is enough because JoinsBatch let in only members with the batch's own
        // stride.
        std::memcpy(vertices + (size_t(b.mFirstVertex) + size_t(vertexCursor)) * size_t(stride), m->mWorldVertices,
                    size_t(m->mNumVertices) * size_t(stride));
        // Indices count from the batch's first vertex; mFirstVertex is not added to them. With
        // members of 100 and 50 vertices, the second member's indices run from 100 to 149.
        CopyIndicesWithBase(*m, indices + b.mFirstIndex + indexCursor, vertexCursor);
        vertexCursor += m->mNumVertices;
        indexCursor += count;
    }
    // Set last, once every member is copied, so the marks are never on a batch that is partly
    // filled.
    b.SetFlags(kBatchPlaced);
    return 0;
}

void OctreeNode::ReleaseBatchBuffers() {
    // Frees the buffers but keeps the batches, their members and their counts, so FillBatch can
    // place them again later. ReleaseNode and DropBatches, by contrast, remove the batches
    // themselves.
    for (auto& batch : mBatches) {
        if (CurrentPipe) CurrentPipe->ReleaseStripBuffers(batch->strip.get());
        batch->strip->mVB = nullptr;
        batch->strip->mIB = nullptr;
        batch->strip->ClearFlags(kBatchPlaced);
    }
    for (int i = 0; mChildren && i < 4; ++i) mChildren[i].ReleaseBatchBuffers();
}

// ===================== 4. Node render =====================

void OctreeNode::Render(View* view, const BatchVisitor& draw) {
    Scene* scene = view->GetScene();
    uint32_t* stats = scene ? scene->mRenderStats : nullptr;
    // Written as a negated comparison so that a box holding NaN is dropped along with one that is
    // still inverted.
    if (!(mDrawMin[0] <= mDrawMax[0])) return;  // nothing drawn here or below
    // A node counts as an object, and a node culled by one of the two
    // culls: the counters of a walk add up to the nodes drawn.
    if (stats) ++stats[RSTAT_TOTAL];
    float centre[3], corners[8][3];
    for (int a = 0; a < 3; ++a) centre[a] = (mDrawMin[a] + mDrawMax[a]) / 2;
    // Centre and radius come from the drawn box and not from the node's own, because a mesh may
    // reach beyond the node that lists it. The drawn box takes in the children, so culling a node
    // rightly ends the walk for all below it.
    const float radius = std::sqrt(GraphicsMath::DistanceSquared(centre, mDrawMax));
    CornersFromBox(mDrawMin, mDrawMax, corners);
    const auto side = [](const float* q, const float* p) { return q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3]; };
    // The sphere is tried against all planes first, at one product for each; the eight corners are
    // tested for nodes that pass. A node is culled when a single plane has all of it on the
    // positive side.
    for (int i = 0; i < VIEWPLANE_COUNT; ++i)
        if (side(view->GetWorldPlane(i), centre) > radius) {
            if (stats) ++stats[RSTAT_SPHERECULL];
            return;
        }
    for (int i = 0; i < VIEWPLANE_COUNT; ++i) {
        const float* q = view->GetWorldPlane(i);
        bool inside = false;
        for (const auto& c : corners)
            if (side(q, c) <= 0) {
                inside = true;
                break;
            }
        if (!inside) {
            if (stats) ++stats[RSTAT_BBOXCULL];
            return;
        }
    }
    // A node that is only partly in view has all its batches drawn, and its children are then
    // tested for themselves. The strip counter goes up by the number of batches offered, whether
    // or not the visitor takes them.
    for (auto& batch : mBatches) draw(*this, *batch);
    if (stats) stats[RSTAT_STRIPS] += uint32_t(mBatches.size());
    for (int i = 0; mChildren && i < 4; ++i) mChildren[i].Render(view, draw);
}

int32_t Octree::RenderBatches(View* view) {
    GraphicsPipe* pipe = CurrentPipe;
    if (!view || !pipe) {
        ErrorReporter::ReportError(VX_FAIL, "Octree batches need a view and a renderer to be drawn");
        return VX_FAIL;
    }
    // Batches are built in tree mode alone, so in grid mode there is nothing to draw and that
    // counts as success.
    if (mGridMode || !mRoot) return VX_OK;
    Scene* scene = view->GetScene();
    uint32_t* stats = scene ? scene->mRenderStats : nullptr;
    mRoot->Render(view, [&](OctreeNode& node, OctreeBatch& batch) {
        MeshStrip* strip = batch.strip.get();
        // A batch that still has no buffers is placed here, on the first frame that sees it. If
        // that fails it is left out of this frame and tried again on the next.
        if (node.FillBatch(batch) != 0) return;
        const int32_t c = strip->mRenderCategory;
        // Strips are queued by shader and render category. The first strip of a pair takes an
        // entry from the renderer and stores it on the shader, where the later ones find it.
        // Nothing is drawn at this point, so the batch's strip must outlive the queue.
        BucketEntry* entry = strip->mShader->GetBucketEntry(c);
        if (!entry) {
            entry = pipe->TakeBucketEntry(c);
            if (!entry) return;
            strip->mShader->SetBucketEntry(c, entry);
        }
        if (!entry->AddStrip(strip)) return;
        if (stats) {
            stats[RSTAT_VERTICES] += uint32_t(strip->mNumVertices);
            stats[RSTAT_TRIANGLES] += uint32_t(strip->mPrimitiveCount);
        }
    });
    return VX_OK;
}

void Octree::ReleaseBatchBuffers() {
    if (mRoot) mRoot->ReleaseBatchBuffers();
}

// Frees a subtree from the bottom up without touching the instances, which the tree does not own.
// The buffers go back before the batches are cleared, since the strip is what names them. When the
// node is the root it is destroyed by the last line, and the caller's pointer is then dead.
void Octree::ReleaseNode(OctreeNode* node) {
    if (!node) return;
    node->mInstances.clear();
    for (auto& batch : node->mBatches)
        if (CurrentPipe) CurrentPipe->ReleaseStripBuffers(batch->strip.get());
    node->mBatches.clear();
    for (int i = 0; !node->IsLeaf() && i < 4; ++i) ReleaseNode(node->Child(i));
    node->mChildren.reset();
    if (node == mRoot.get()) mRoot.reset();
}

Octree::~Octree() {
    ReleaseNode(mRoot.get());
    for (auto& column : mGrid)
        for (OctreeNode& cell : column) cell.mInstances.clear();
}

// ===================== 5. Build =====================

Octree::Octree() : mRoot(std::make_unique<OctreeNode>()) {
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    mRoot->SetBox(lo, hi);
}

void Octree::ComputeRootBounds(Scene* scene) {
    float lo[3] = {kHuge, kHuge, kHuge}, hi[3] = {-kHuge, -kHuge, -kHuge};
    // Points with a NaN or infinite coordinate are skipped, so one bad vertex cannot spoil the box
    // for the whole scene.
    const auto widen = [&](const float* p) {
        if (!Finite3(p)) return;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    };
    for (int32_t i = 0; i < scene->mStaticInstances.Num(); ++i)
        ForEachMesh(scene->mStaticInstances.GetAtOrNull(i), [&](const Mesh* mesh) {
            for (int c = 0; c < 8; ++c) widen(mesh->mTransformedCorners[c]);
            // The drawn vertices too, so that nothing listed lies outside the
            // grid whatever the stored corners say.
            for (int32_t s = 0; s < mesh->mNumStrips; ++s)
                for (int32_t v = 0; v < mesh->mStrips[s].mNumVertices; ++v)
                    if (const float* p = StripPosition(mesh->mStrips[s], v)) widen(p);
        });
    if (lo[0] > hi[0]) {
        // No usable geometry: a unit box at the origin.
        for (int a = 0; a < 3; ++a) lo[a] = hi[a] = 0.0f;
    }
    mRoot->SetBox(lo, hi);
    // The root's radius takes all three axes, unlike that of the nodes Split makes.
    const float d[3] = {hi[0] - mRoot->mCentre[0], hi[1] - mRoot->mCentre[1], hi[2] - mRoot->mCentre[2]};
    mRoot->mRadius = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The root box comes first, because every node and cell is cut from it. Tree mode lists the
// instances at the root, except those marked INSTF_NORENDER, and lets BuildTree push them down.
// Grid mode lays out empty nodes, then the cell sizes, then the cells, and lists every static
// instance last, as each step reads what the one before has set.
void Octree::Build(Scene* scene, uint32_t options) {
    mScene = scene;
    ComputeRootBounds(scene);
    mGridMode = (options & OCTREE_GRIDMODE) != 0;
    if (!mGridMode) {
        for (int32_t i = 0; i < scene->mStaticInstances.Num(); ++i) {
            Instance* instance = scene->mStaticInstances.GetAtOrNull(i);
            if (!TestFlags(instance->Flags(), INSTF_NORENDER)) mRoot->AddInstance(instance);
        }
        BuildTree(mRoot.get());
        return;
    }
    BuildGrid(mRoot.get());
    for (int a = 0; a < 3; ++a) {
        mOrigin[a] = mRoot->mMin[a];
        mGridMax[a] = mRoot->mMax[a];
    }
    for (int a : {0, 2}) {
        // Only x and z are cut into cells. With 8 cells and x from -40 to 40, each cell is 10
        // wide.
        const float size = std::fabs((mGridMax[a] - mOrigin[a]) / float(mGridSize));
        // An axis without extent is one cell wide: every index on it is 0.
        mCellSize[a] = size > 1.0e-6f && std::isfinite(size) ? size : 1.0f;
    }
    IndexLeaves(mRoot.get());
    for (int32_t i = 0; i < scene->mStaticInstances.Num(); ++i) ListInGrid(scene->mStaticInstances.GetAtOrNull(i));
}

// Splits down to mDepth, instances moving with each split, and makes a node's batches after its
// children's. That order is needed because BuildBatches merges the children's drawn boxes into the
// node's.
void Octree::BuildTree(OctreeNode* node) {
    if (node->mLevel < mDepth) {
        node->Split(true);
        for (int i = 0; i < 4; ++i) BuildTree(node->Child(i));
    }
    node->BuildBatches();
}

// The same children-first order as BuildTree, for a tree that is already split. The old batches
// must have been dropped beforehand, or the strips would be drawn twice.
void Octree::BuildAllBatches(OctreeNode* node) {
    for (int i = 0; !node->IsLeaf() && i < 4; ++i) BuildAllBatches(node->Child(i));
    node->BuildBatches();
}

// Splits without moving instances, since grid mode lists them in mGrid and not in the tree. Each
// level halves x and z, so a depth of 3 gives 8 leaves along each axis.
void Octree::BuildGrid(OctreeNode* node) {
    if (node->mLevel >= mDepth) return;
    node->Split(false);
    for (int i = 0; i < 4; ++i) BuildGrid(node->Child(i));
}

void Octree::IndexLeaves(OctreeNode* node) {
    if (!node->IsLeaf()) {
        for (int i = 0; i < 4; ++i) IndexLeaves(node->Child(i));
        return;
    }
    // Rounded, not truncated: a quotient of 0.9999999 still names cell 1.
    const auto index = [&](int a) {
        // With an origin of -40 and cells 10 wide, a leaf starting at -20 gives 20 / 10 = 2. The
        // clamp keeps the index inside mGrid whatever the division returns.
        const float q = std::round((node->mMin[a] - mOrigin[a]) / mCellSize[a]);
        return std::clamp(TruncToInt(q), 0, mGridSize - 1);
    };
    node->mGridX = index(0);
    node->mGridY = 0;
    node->mGridZ = index(2);
    // The cell is a separate node that copies the leaf's box and radius. The grid queries use the
    // cells' lists, and the leaf itself stays empty.
    OctreeNode& cell = mGrid[node->mGridX][node->mGridZ];
    cell.SetBox(node->mMin, node->mMax);
    cell.mRadius = node->mRadius;
    cell.mLevel = node->mLevel;
    cell.mGridX = node->mGridX;
    cell.mGridZ = node->mGridZ;
}

int32_t GridRange::CellOf(float value, float origin, float cellSize, int32_t gridSize) {
    // With origin -40, cells of 10 and 8 of them, -12 gives 2.8 and so cell 2, -45 gives -1, and
    // 40 gives 8, one past the last. Values outside are reported as -1 or gridSize and not pulled
    // in, so callers can tell that a range misses the grid.
    float q = (value - origin) / cellSize;
    if (std::isnan(q)) return -1;
    // Clamped before the conversion, because turning a float too large for an int into one is
    // undefined. The floor matters below zero: -0.5 must become -1, where truncation would give
    // cell 0.
    q = std::clamp(q, -1.0f, float(gridSize));
    return int32_t(std::floor(q));
}

void GridRange::SetCellSize(const float size[3]) {
    std::copy(size, size + 3, mCellSize);
}

void GridRange::SetOrigin(const float origin[3]) {
    std::copy(origin, origin + 3, mOrigin);
}

void GridRange::Compute(const float (*points)[3], int32_t count) {
    // The grid size, cell size and origin must be set before this call, as the indices are worked
    // out here. Without points the range is marked invalid and the old indices stay.
    mValid = points && count > 0;
    if (!mValid) return;
    bool broken = false;
    for (int a = 0; a < 3; ++a) {
        mMin[a] = kHuge;
        mMax[a] = -kHuge;
    }
    for (int32_t i = 0; i < count; ++i)
        for (int a = 0; a < 3; ++a) {
            const float v = points[i][a];
            // std::min and std::max keep the old limit when the new value is NaN, so a bad point
            // would vanish unnoticed. It is noted here, and the range then covers the whole grid.
            if (std::isnan(v)) broken = true;
            mMin[a] = std::min(mMin[a], v);
            mMax[a] = std::max(mMax[a], v);
        }
    for (int a = 0; a < 3; ++a) {
        // The low index is raised to 0 and the high one lowered to the last cell, each on its own
        // side only. Points wholly beyond the far edge of 8 cells give a low of 8 and a high of 7,
        // and that inverted pair is how an empty range shows.
        mMinIndex[a] = broken ? 0 : std::max(0, CellOf(mMin[a], mOrigin[a], mCellSize[a], mGridSize));
        mMaxIndex[a] =
            broken ? mGridSize - 1 : std::min(mGridSize - 1, CellOf(mMax[a], mOrigin[a], mCellSize[a], mGridSize));
    }
}

void GridRange::GetRange(int32_t lo[2], int32_t hi[2]) const {
    // The pairs of axes for planes 0, 1 and 2: x and y, y and z, x and z. With any other plane the
    // outputs are not written, so the caller should not count on them.
    static constexpr int32_t kAxes[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    if (mPlane < 0 || mPlane > 2) return;
    for (int k = 0; k < 2; ++k) {
        lo[k] = mMinIndex[kAxes[mPlane][k]];
        hi[k] = mMaxIndex[kAxes[mPlane][k]];
    }
}

void GridRange::GetRange3(int32_t lo[3], int32_t hi[3]) const {
    std::copy(mMinIndex, mMinIndex + 3, lo);
    std::copy(mMaxIndex, mMaxIndex + 3, hi);
}

int32_t Octree::CellIndex(float value, int32_t axis) const {
    // Listing and view queries both go through CellOf, so a value on a cell edge falls in the same
    // cell for each of them.
    return GridRange::CellOf(value, mOrigin[axis], mCellSize[axis], mGridSize);
}

void Octree::ListInGrid(Instance* instance) {
    // Cells are marked first and listed afterwards, so an instance with many triangles in one cell
    // appears there once. Descendants' meshes count too, but it is the instance passed in that
    // gets listed.
    bool listed[kGridSize][kGridSize] = {};
    ForEachMesh(instance, [&](const Mesh* mesh) {
        if (TestFlags(mesh->Flags(), MESHF_HIDDEN)) return;
        for (int32_t s = 0; s < mesh->mNumStrips; ++s)
            ForEachTriangleWindow(mesh->mStrips[s], [&](const float* p[3]) {
                float lo[2] = {kHuge, kHuge}, hi[2] = {-kHuge, -kHuge};
                for (int k = 0; k < 3; ++k)
                    for (int a = 0; a < 2; ++a) {
                        // Index 2 * a picks x for 0 and z for 1; height plays no part in the grid.
                        lo[a] = std::min(lo[a], p[k][2 * a]);
                        hi[a] = std::max(hi[a], p[k][2 * a]);
                    }
                // All cells under the triangle's bounding rectangle are marked, including some the
                // triangle itself may miss. A vertex on the far edge of the grid gives an index of
                // mGridSize, which is brought back to the last cell.
                const int32_t x0 = std::max(0, CellIndex(lo[0], 0)), x1 = std::min(mGridSize - 1, CellIndex(hi[0], 0));
                const int32_t z0 = std::max(0, CellIndex(lo[1], 2)), z1 = std::min(mGridSize - 1, CellIndex(hi[1], 2));
                for (int32_t x = x0; x <= x1; ++x)
                    for (int32_t z = z0; z <= z1; ++z) listed[x][z] = true;
            });
    });
    for (int32_t x = 0; x < mGridSize; ++x)
        for (int32_t z = 0; z < mGridSize; ++z)
            if (listed[x][z]) {
                mGrid[x][z].AddInstance(instance);
                // Moves a newly listed instance from unlisted to never visited, so that the next
                // query accepts it. An instance that already has a stamp keeps it.
                if (instance->mOctreeStamp == kNoStamp) instance->mOctreeStamp = 0;
            }
}

// ===================== 6. View query and unlinking =====================

bool Octree::FootprintCells(const View* view, int32_t lo[2], int32_t hi[2]) const {
    const float n = view->mNear, f = view->mFar;
    // The corners are laid out in camera space, looking along positive z, and then placed by the
    // camera matrix. With a 90 degree field the tangent of the half angle is 1, so near 1 and far
    // 100 give half widths of 1 and 100. The result is the rectangle round all eight corners,
    // which takes in more cells than the view strictly covers.
    const float th = std::tan(view->mHorizontalFOV / 2), tv = std::tan(view->mVerticalFOV / 2);
    const float hn = th * n, hf = th * f, vn = tv * n, vf = tv * f;
    const float corners[8][3] = {{-hn, vn, n}, {-hf, vf, f}, {-hf, -vf, f}, {-hn, -vn, n},
                                 {hn, vn, n},  {hn, -vn, n}, {hf, -vf, f},  {hf, vf, f}};
    float world[8][3];
    for (int i = 0; i < 8; ++i) GraphicsMath::TransformPoint(corners[i], world[i], view->mCamera.Floats());
    // A frustum that cannot be placed (NaN) costs the whole grid, never a
    // static instance.
    GridRange range;
    range.SetPlane(2);
    range.SetGridSize(mGridSize);
    range.SetCellSize(mCellSize);
    range.SetOrigin(mOrigin);
    range.Compute(world, 8);
    range.GetRange(lo, hi);
    return lo[0] <= hi[0] && lo[1] <= hi[1];
}

void Octree::RenewStamps() {
    // Reaches just the instances that a cell lists; unlisted ones keep kNoStamp.
    for (auto& column : mGrid)
        for (OctreeNode& cell : column)
            for (Instance* instance : cell.mInstances) instance->mOctreeStamp = 0;
}

void Octree::FindVisible(View* view, const Visitor& visit) {
    if (!mScene || !view) return;
    // Each query takes a new number, and an instance listed in several cells is visited at the
    // first and stamped. In query 7, a stamp of 3 is below 7, so the instance is visited and set
    // to 7; in its next cell 7 is not below 7 and it is passed over.
    uint32_t stamp = mScene->mOctreeQueries + 1;
    // If the counter began again with the old stamps still in place, instances with high stamps
    // would go unvisited until it caught up with them.
    if (stamp >= kNoStamp - 1) {
        // Before the counter wraps: stamps start again from 0.
        RenewStamps();
        stamp = 1;
    }
    mScene->mOctreeQueries = stamp;
    int32_t lo[2], hi[2];
    if (!FootprintCells(view, lo, hi)) return;
    // The visitor gets every instance of the cells without a test of its own bounds. It must not
    // list or unlink instances, since the cell's list is being walked while it runs.
    for (int32_t x = lo[0]; x <= hi[0]; ++x)
        for (int32_t z = lo[1]; z <= hi[1]; ++z)
            for (Instance* instance : mGrid[x][z].mInstances) {
                __builtin_prefetch(instance);
                if (instance->mOctreeStamp < stamp) {
                    instance->mOctreeStamp = stamp;
                    visit(instance);
                }
            }
}

namespace {
// Whether the node or a descendant listed the instance.
bool UnlinkFromNode(OctreeNode* node, Instance* instance) {
    auto& list = node->mInstances;
    const auto end = std::remove(list.begin(), list.end(), instance);
    bool found = end != list.end();
    list.erase(end, list.end());
    // The recursive call stands to the left of || so that it runs even once the instance has been
    // found, and the whole subtree is cleared of it.
    for (int i = 0; i < 4 && !node->IsLeaf(); ++i) found = UnlinkFromNode(node->Child(i), instance) || found;
    return found;
}
}  // namespace

namespace {
// Batches and drawn boxes go; the instance lists stay.
void DropBatches(OctreeNode* node) {
    for (auto& batch : node->mBatches)
        if (CurrentPipe) CurrentPipe->ReleaseStripBuffers(batch->strip.get());
    node->mBatches.clear();
    // The drawn box is turned inside out again, because BuildBatches can only widen it and would
    // otherwise keep the reach of strips no longer there.
    for (int a = 0; a < 3; ++a) {
        node->mDrawMin[a] = 1e30f;
        node->mDrawMax[a] = -1e30f;
    }
    for (int i = 0; !node->IsLeaf() && i < 4; ++i) DropBatches(node->Child(i));
}
}  // namespace

// The instance leaves the lists first, so that the rebuild cannot pick up its strips. Removing one
// instance that the tree lists remakes the batches of the whole tree, which is costly for many
// removals in a row; an instance the tree does not list skips that. The final stamp marks it as
// unlisted.
void Octree::Unlink(Instance* instance) {
    if (!mRoot) return;
    // The batches copy from the instance's strips: they are made again
    // without it.
    if (UnlinkFromNode(mRoot.get(), instance) && !mGridMode) {
        DropBatches(mRoot.get());
        BuildAllBatches(mRoot.get());
    }
    for (auto& column : mGrid)
        for (OctreeNode& cell : column) UnlinkFromNode(&cell, instance);
    instance->mOctreeStamp = kNoStamp;
}

void Octree::QueryHatProbes(Instance* probing, const float point[3]) {
    if (!mGridMode) {
        if (mRoot) mRoot->QueryHatProbes(probing, point);
        return;
    }
    // The cell under the point, and its neighbours when it lies on their
    // edge, each instance once.
    std::vector<Instance*> seen;
    // Each cell's own box is tested and no index computed, so a point on an edge finds all the
    // cells that touch it. An instance listed in more than one of them is probed once, thanks to
    // the seen list.
    for (auto& column : mGrid)
        for (OctreeNode& cell : column) {
            if (!cell.ContainsPoint(point)) continue;
            for (Instance* other : cell.mInstances) {
                if (other == probing || TestFlags(other->Flags(), INSTF_HIDDEN)) continue;
                if (std::find(seen.begin(), seen.end(), other) != seen.end()) continue;
                seen.push_back(other);
                probing->TestHatProbes(other, point);
            }
        }
}

int32_t Octree::Collide(Instance* instance, uint32_t testFlags) {
    // An instance without a collision object, or whose preparation fails, hits nothing.
    // Preparation comes before the centre is read and before any pair is tested.
    if (!instance || !instance->GetCollisionObject() || !instance->PrepareCollision()) return 0;
    if (!mGridMode) return mRoot ? mRoot->Collide(instance, testFlags) : 0;
    // Every point of a segment lies inside the collision sphere, so a face it
    // pierces reaches into a cell under the sphere's square; a hair wider so
    // that a hit on a cell edge is not lost to rounding.
    float c[3];
    instance->GetCollisionCentre(c);
    // A radius of 10 becomes 10.0011. The fixed part keeps some margin even when the radius is
    // close to zero.
    const float r = instance->GetCollisionObject()->radius * 1.0001f + 1e-4f;
    const int32_t x0 = std::max(0, CellIndex(c[0] - r, 0)), x1 = std::min(mGridSize - 1, CellIndex(c[0] + r, 0));
    const int32_t z0 = std::max(0, CellIndex(c[2] - r, 2)), z1 = std::min(mGridSize - 1, CellIndex(c[2] + r, 2));
    std::vector<Instance*> seen;
    for (int32_t x = x0; x <= x1; ++x)
        for (int32_t z = z0; z <= z1; ++z)
            for (Instance* other : mGrid[x][z].mInstances) {
                if (other == instance || TestFlags(other->Flags(), INSTF_HIDDEN)) continue;
                if (std::find(seen.begin(), seen.end(), other) != seen.end()) continue;
                seen.push_back(other);
                // The search ends with the first hit in cell order, which is not necessarily the
                // closest.
                if (int32_t result = instance->TestCollision(other, testFlags)) return result;
            }
    return 0;
}

// ===================== 7. Dumps =====================

void Octree::DrawBounds(const OctreeNode* node, View* view) {
    // A null node stands for the root. The loop below must therefore test a child before
    // recursing, or a missing child would start the drawing over from the top.
    if (!node) node = mRoot.get();
    if (!node || !CurrentPipe) return;
    // The renderer's box takes no view: it draws through the current one.
    CurrentPipe->DrawBox(0, node->mCorners, 0xFFFFFFFFu);
    for (int32_t i = 0; i < 4; ++i)
        if (const OctreeNode* child = node->Child(i)) DrawBounds(child, view);
}

void Octree::Dump(FILE* file, const OctreeNode* node, int32_t branch) {
    if (!file) return;
    if (!node) node = mRoot.get();
    if (!node) return;
    const std::string indent(size_t(std::max(0, node->mLevel)), ' ');
    const int32_t instances = int32_t(node->mInstances.size());
    const int32_t batches = int32_t(node->mBatches.size());
    // The totals are members, set afresh when the walk starts at the root and added to by each
    // node below it. A dump begun at another node adds to the earlier totals and prints none.
    if (node == mRoot.get()) {
        mTotalNodes = 1;
        mTotalInstances = instances;
        mTotalBatches = batches;
    } else {
        mTotalNodes += 1;
        mTotalInstances += instances;
        mTotalBatches += batches;
    }
    // The indent is one space per level. Leaves also print their cell position, which IndexLeaves
    // sets in grid mode; the instances of that mode are listed in the cells, so DumpGrid is what
    // shows them.
    if (!node->IsLeaf())
        std::fprintf(file, "%sLevel%.1d Branch%.1d: %d Mesh  %d Strip\n", indent.c_str(), node->mLevel, branch,
                     instances, batches);
    else
        std::fprintf(file, "%sLevel%.1d Branch%.1d: X=%d Y=%d Z=%d %d Mesh  %d Strip\n", indent.c_str(), node->mLevel,
                     branch, node->mGridX, node->mGridY, node->mGridZ, instances, batches);
    for (int i = 0; i < 4 && !node->IsLeaf(); ++i) Dump(file, node->Child(i), i);
    if (node == mRoot.get()) {
        std::fprintf(file, "Total Octree Nodes: %d\n", mTotalNodes);
        std::fprintf(file, "Total Octree Ins: %d\n", mTotalInstances);
        std::fprintf(file, "Total Octree Strips: %d\n", mTotalBatches);
    }
}

void Octree::DumpGrid(FILE* file) const {
    if (!file) return;
    // The totals are local, so this dump leaves those of Dump alone. A blank line separates one x
    // column from the next.
    int32_t nodes = 0, instances = 0, batches = 0;
    for (int32_t x = 0; x < mGridSize; ++x) {
        std::fprintf(file, "\n");
        for (int32_t z = 0; z < mGridSize; ++z) {
            const OctreeNode& cell = mGrid[x][z];
            std::fprintf(file, "  X:%d Z:%d  %d Mesh\n", cell.mGridX, cell.mGridZ, int32_t(cell.mInstances.size()));
            nodes += 1;
            instances += int32_t(cell.mInstances.size());
            batches += int32_t(cell.mBatches.size());
        }
    }
    std::fprintf(file, "Total Octree Nodes: %d\n", nodes);
    std::fprintf(file, "Total Octree Ins: %d\n", instances);
    std::fprintf(file, "Total Octree Strips: %d\n", batches);
}

// ===================== 8. Scene operations =====================

void Scene::BuildOctree(uint32_t options) {
    // A scene keeps a single octree, so a second call changes nothing until DestroyOctree has run.
    // With no static instances there is nothing to list and mOctree stays null, which users of it
    // must allow for.
    if (mOctree || mStaticInstances.Num() == 0) return;
    mOctree = new Octree;
    mOctree->Build(this, options);
}

void Scene::DestroyOctree() {
    if (!mOctree) return;
    // Instances stay; only their listing goes.
    for (int32_t i = 0; i < mStaticInstances.Num(); ++i) mStaticInstances.GetAtOrNull(i)->mOctreeStamp = kNoStamp;
    delete mOctree;
    // Cleared so that BuildOctree can make a new one.
    mOctree = nullptr;
}
