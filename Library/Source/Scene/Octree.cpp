// The octree's build, view query, unlinking, probe queries and text dumps,
// and the scene operations that own it. See Octree.h for the design.
//
// Index
//   1. Instance geometry (the subtree walk, triangle windows)
//   2. Nodes (box, split, containment, probe query)
//   3. Build
//   4. View query and unlinking
//   5. Dumps
//   6. Scene operations
#include "Octree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Collision.h"
#include "EngineObject.h"
#include "ErrorReporter.h"
#include "GraphicsMath.h"
#include "Instance.h"
#include "Mesh.h"
#include "Scene.h"
#include "SceneUtil.h"
#include "View.h"

namespace {

constexpr float kHuge = 1.0e12f;
constexpr uint32_t kNoStamp = 0xFFFFFFFF;

// ===================== 1. Instance geometry =====================

// Every mesh of the instance and of its descendants, in tree order.
template <class F>
void ForEachMesh(const Instance* instance, F&& f) {
    for (int32_t i = 0; i < instance->NumMeshes(); ++i) f(instance->GetMesh(i));
    for (int32_t i = 0; i < instance->mChildren.Num(); ++i) ForEachMesh(instance->mChildren.GetAtOrNull(i), f);
}

bool Finite3(const float* p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Every run of three consecutive drawn vertices of a strip: the triangles
// of a list and of a strip alike are among them. Indices beyond the strip's
// vertices are passed over.
template <class F>
void ForEachTriangleWindow(const MeshStrip& s, F&& f) {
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

}  // namespace

// ===================== 2. Nodes =====================

void OctreeNode::SetBox(const float lo[3], const float hi[3]) {
    for (int a = 0; a < 3; ++a) {
        mMin[a] = lo[a];
        mMax[a] = hi[a];
        mCentre[a] = (lo[a] + hi[a]) / 2;
    }
    const float planes[6][4] = {{1, 0, 0, -hi[0]}, {-1, 0, 0, lo[0]}, {0, 0, 1, -hi[2]},
                                {0, 0, -1, lo[2]}, {0, 1, 0, -hi[1]}, {0, -1, 0, lo[1]}};
    std::memcpy(mPlanes, planes, sizeof mPlanes);
    CornersFromBox(lo, hi, mCorners);
}

void OctreeNode::Split(bool pushDown) {
    mChildren = std::make_unique<OctreeNode[]>(4);
    const float* c = mCentre;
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
        const float dx = child.mMax[0] - child.mCentre[0], dz = child.mMax[2] - child.mCentre[2];
        child.mRadius = std::sqrt(dz * dz + dx * dx);
    }
    if (!pushDown) return;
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
    return p[0] >= mMin[0] && p[0] <= mMax[0] && p[2] >= mMin[2] && p[2] <= mMax[2];
}

void OctreeNode::QueryHatProbes(Instance* probing, const float point[3]) {
    if (!ContainsPoint(point)) return;
    for (Instance* other : mInstances)
        if (other != probing && !TestFlags(other->Flags(), INSTF_HIDDEN)) probing->TestHatProbes(other, point);
    for (int i = 0; mChildren && i < 4; ++i) mChildren[i].QueryHatProbes(probing, point);
}

int32_t OctreeNode::Collide(Instance* instance, uint32_t testFlags) {
    for (Instance* other : mInstances)
        if (other != instance && !TestFlags(other->Flags(), INSTF_HIDDEN))
            if (int32_t result = instance->TestCollision(other, testFlags)) return result;
    for (int i = 0; mChildren && i < 4; ++i)
        if (int32_t result = mChildren[i].Collide(instance, testFlags)) return result;
    return 0;
}

// ===================== 3. Build =====================

Octree::Octree() : mRoot(std::make_unique<OctreeNode>()) {
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    mRoot->SetBox(lo, hi);
}

void Octree::ComputeRootBounds(Scene* scene) {
    float lo[3] = {kHuge, kHuge, kHuge}, hi[3] = {-kHuge, -kHuge, -kHuge};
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
    const float d[3] = {hi[0] - mRoot->mCentre[0], hi[1] - mRoot->mCentre[1], hi[2] - mRoot->mCentre[2]};
    mRoot->mRadius = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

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
        const float size = std::fabs((mGridMax[a] - mOrigin[a]) / float(mGridSize));
        // An axis without extent is one cell wide: every index on it is 0.
        mCellSize[a] = size > 1.0e-6f && std::isfinite(size) ? size : 1.0f;
    }
    IndexLeaves(mRoot.get());
    for (int32_t i = 0; i < scene->mStaticInstances.Num(); ++i) ListInGrid(scene->mStaticInstances.GetAtOrNull(i));
}

void Octree::BuildTree(OctreeNode* node) {
    if (node->mLevel >= mDepth) return;
    node->Split(true);
    for (int i = 0; i < 4; ++i) BuildTree(node->Child(i));
}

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
        const float q = std::round((node->mMin[a] - mOrigin[a]) / mCellSize[a]);
        return std::clamp(TruncToInt(q), 0, mGridSize - 1);
    };
    node->mGridX = index(0);
    node->mGridY = 0;
    node->mGridZ = index(2);
    OctreeNode& cell = mGrid[node->mGridX][node->mGridZ];
    cell.SetBox(node->mMin, node->mMax);
    cell.mRadius = node->mRadius;
    cell.mLevel = node->mLevel;
    cell.mGridX = node->mGridX;
    cell.mGridZ = node->mGridZ;
}

int32_t Octree::CellIndex(float value, int32_t axis) const {
    float q = (value - mOrigin[axis]) / mCellSize[axis];
    if (std::isnan(q)) return -1;
    q = std::clamp(q, -1.0f, float(mGridSize));
    return int32_t(std::floor(q));
}

void Octree::ListInGrid(Instance* instance) {
    bool listed[kGridSize][kGridSize] = {};
    ForEachMesh(instance, [&](const Mesh* mesh) {
        if (TestFlags(mesh->Flags(), MESHF_HIDDEN)) return;
        for (int32_t s = 0; s < mesh->mNumStrips; ++s)
            ForEachTriangleWindow(mesh->mStrips[s], [&](const float* p[3]) {
                float lo[2] = {kHuge, kHuge}, hi[2] = {-kHuge, -kHuge};
                for (int k = 0; k < 3; ++k)
                    for (int a = 0; a < 2; ++a) {
                        lo[a] = std::min(lo[a], p[k][2 * a]);
                        hi[a] = std::max(hi[a], p[k][2 * a]);
                    }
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
                if (instance->mOctreeStamp == kNoStamp) instance->mOctreeStamp = 0;
            }
}

// ===================== 4. View query and unlinking =====================

bool Octree::FootprintCells(const View* view, int32_t lo[2], int32_t hi[2]) const {
    const float n = view->mNear, f = view->mFar;
    const float th = std::tan(view->mHorizontalFOV / 2), tv = std::tan(view->mVerticalFOV / 2);
    const float hn = th * n, hf = th * f, vn = tv * n, vf = tv * f;
    const float corners[8][3] = {{-hn, vn, n}, {-hf, vf, f}, {-hf, -vf, f}, {-hn, -vn, n},
                                 {hn, vn, n},  {hn, -vn, n}, {hf, -vf, f},  {hf, vf, f}};
    float mins[2] = {kHuge, kHuge}, maxs[2] = {-kHuge, -kHuge};
    bool broken = false;
    for (const auto& corner : corners) {
        float w[3];
        GraphicsMath::TransformPoint(corner, w, view->mCamera.Floats());
        for (int a = 0; a < 2; ++a) {
            const float v = w[2 * a];
            if (std::isnan(v)) broken = true;
            mins[a] = std::min(mins[a], v);
            maxs[a] = std::max(maxs[a], v);
        }
    }
    for (int a = 0; a < 2; ++a) {
        // A frustum that cannot be placed (NaN) costs the whole grid, never
        // a static instance.
        lo[a] = broken ? 0 : std::max(0, CellIndex(mins[a], 2 * a));
        hi[a] = broken ? mGridSize - 1 : std::min(mGridSize - 1, CellIndex(maxs[a], 2 * a));
    }
    return lo[0] <= hi[0] && lo[1] <= hi[1];
}

void Octree::RenewStamps() {
    for (auto& column : mGrid)
        for (OctreeNode& cell : column)
            for (Instance* instance : cell.mInstances) instance->mOctreeStamp = 0;
}

void Octree::FindVisible(View* view, const Visitor& visit) {
    if (!mScene || !view) return;
    uint32_t stamp = mScene->mOctreeQueries + 1;
    if (stamp >= kNoStamp - 1) {
        // Before the counter wraps: stamps start again from 0.
        RenewStamps();
        stamp = 1;
    }
    mScene->mOctreeQueries = stamp;
    int32_t lo[2], hi[2];
    if (!FootprintCells(view, lo, hi)) return;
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
void UnlinkFromNode(OctreeNode* node, Instance* instance) {
    auto& list = node->mInstances;
    list.erase(std::remove(list.begin(), list.end(), instance), list.end());
    for (int i = 0; i < 4 && !node->IsLeaf(); ++i) UnlinkFromNode(node->Child(i), instance);
}
}  // namespace

void Octree::Unlink(Instance* instance) {
    UnlinkFromNode(mRoot.get(), instance);
    for (auto& column : mGrid)
        for (OctreeNode& cell : column) UnlinkFromNode(&cell, instance);
    instance->mOctreeStamp = kNoStamp;
}

void Octree::QueryHatProbes(Instance* probing, const float point[3]) {
    if (!mGridMode) {
        mRoot->QueryHatProbes(probing, point);
        return;
    }
    // The cell under the point, and its neighbours when it lies on their
    // edge, each instance once.
    std::vector<Instance*> seen;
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
    if (!instance || !instance->GetCollisionObject() || !instance->PrepareCollision()) return 0;
    if (!mGridMode) return mRoot->Collide(instance, testFlags);
    // Every point of a segment lies inside the collision sphere, so a face it
    // pierces reaches into a cell under the sphere's square; a hair wider so
    // that a hit on a cell edge is not lost to rounding.
    float c[3];
    instance->GetCollisionCentre(c);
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
                if (int32_t result = instance->TestCollision(other, testFlags)) return result;
            }
    return 0;
}

int32_t Octree::RenderBatches(View*) {
    ErrorReporter::ReportError(VX_FAIL, "Octree batch drawing is not available");
    return VX_FAIL;
}

// ===================== 5. Dumps =====================

void Octree::Dump(FILE* file, const OctreeNode* node, int32_t branch) {
    if (!file) return;
    if (!node) node = mRoot.get();
    const std::string indent(size_t(std::max(0, node->mLevel)), ' ');
    const int32_t instances = int32_t(node->mInstances.size());
    const int32_t batches = 0;  // tree-mode batches are not built
    if (node == mRoot.get()) {
        mTotalNodes = 1;
        mTotalInstances = instances;
        mTotalBatches = batches;
    } else {
        mTotalNodes += 1;
        mTotalInstances += instances;
        mTotalBatches += batches;
    }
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
    int32_t nodes = 0, instances = 0;
    for (int32_t x = 0; x < mGridSize; ++x) {
        std::fprintf(file, "\n");
        for (int32_t z = 0; z < mGridSize; ++z) {
            const OctreeNode& cell = mGrid[x][z];
            std::fprintf(file, "  X:%d Z:%d  %d Mesh\n", cell.mGridX, cell.mGridZ, int32_t(cell.mInstances.size()));
            nodes += 1;
            instances += int32_t(cell.mInstances.size());
        }
    }
    std::fprintf(file, "Total Octree Nodes: %d\n", nodes);
    std::fprintf(file, "Total Octree Ins: %d\n", instances);
    std::fprintf(file, "Total Octree Strips: %d\n", 0);
}

// ===================== 6. Scene operations =====================

void Scene::BuildOctree(uint32_t options) {
    if (mOctree || mStaticInstances.Num() == 0) return;
    mOctree = new Octree;
    mOctree->Build(this, options);
}

void Scene::DestroyOctree() {
    if (!mOctree) return;
    // Instances stay; only their listing goes.
    for (int32_t i = 0; i < mStaticInstances.Num(); ++i) mStaticInstances.GetAtOrNull(i)->mOctreeStamp = kNoStamp;
    delete mOctree;
    mOctree = nullptr;
}
