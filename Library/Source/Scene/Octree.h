// The octree: a spatial index over a scene's static top-level instances,
// built once after the scene file has loaded. It splits in X and Z only:
// every node has four children, the tree is two levels deep, and its 16
// leaves tile the scene's horizontal extent as a 4 x 4 grid.
//
// Design note. A view query (FindVisible) reads the grid: each cell lists the
// instances with geometry in it, and a per-query stamp in the instance makes
// an instance listed in several cells come out once. The query only shortens
// the list of candidates; the exact view tests stay with the caller's
// per-instance walk, so a cell may list an instance that a view then rejects,
// but never misses one whose triangles reach into it.
//
// Soundness choices (each tested in tests/scene/OctreeTest.cpp):
//  - an instance is listed in every cell that one of its triangles touches
//    (the triangle's X/Z bounding box), not only the cells holding one of its
//    vertices, so a large ground triangle spanning a cell is never culled;
//  - an instance's geometry includes its child instances', so a grouping
//    instance without meshes of its own keeps its subtree drawable;
//  - cell indices are clamped as floats before they become integers, and an
//    axis of no extent is one cell wide, so no input indexes outside the grid;
//  - an instance destroyed after the build is unlinked (Unlink), and the
//    query stamp is renewed before it could wrap round.
//
// Tree mode pushes instances down the tree by their bounding spheres; every
// node then merges the strips of its instances into batches, one per shader
// and material, placed in the renderer's static pools, and the node render
// queues the batches of the nodes a view can see; a view of a scene that
// uses its octree draws its static instances that way when the octree is in
// tree mode (tree mode lists nothing in the grid). Choices there (tested in
// tests/scene/OctreeTreeTest.cpp):
//  - a batch is always a triangle list: a member triangle strip gives its
//    triangles as list indices, so no join triangles appear between members;
//  - a batch never holds more vertices than 16-bit indices reach, and the
//    room for each member's indices is checked before they are copied;
//  - strips of one batch share their vertex layout, and a batch starts with
//    no placement of its own (nothing inherited from the strip it copies);
//  - a node is culled by the box of the vertices its batches and its
//    descendants' batches draw: an instance sits in a node by one mesh's
//    sphere, and the node's own box (the upper part of its parent's height)
//    does not bound what it lists;
//  - an instance's batched geometry includes its child instances', and
//    shadow-only and hidden meshes are left out, as the view walk leaves them;
//  - batches are whole-node merges: per-instance view work (visibility
//    groups, billboards, levels of detail, omni-light gathering, an instance
//    hidden after the build) does not reach them;
//  - an instance destroyed after the build has the batches made again
//    without it (their earlier pool space is not reused).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

class Instance;
class MeshStrip;
class Scene;
class View;

// Batch flags: the vertices and the indices are in their pooled buffers.
enum : uint32_t {
    OCTREE_BATCH_VERTICES = 0x1000000,
    OCTREE_BATCH_INDICES = 0x2000000,
};

// A tree-mode batch: a strip of its own standing for its member strips (same
// shader, material and vertex layout) placed one after another in pooled
// buffers. The members are the strips whose data it copies; not owned.
struct OctreeBatch {
    OctreeBatch();
    ~OctreeBatch();
    OctreeBatch(const OctreeBatch&) = delete;
    OctreeBatch& operator=(const OctreeBatch&) = delete;

    std::unique_ptr<MeshStrip> strip;  // owned; its pool references too
    std::vector<MeshStrip*> members;
};

// The cells of the grid that a set of points covers: per axis, the cells of
// the points' smallest and largest coordinate, clamped to the grid. The view
// query builds one over the eight corners of a frustum.
class GridRange {
public:
    // The two axes GetRange gives: 0 x and y, 1 y and z, 2 x and z.
    void SetPlane(int32_t plane) { mPlane = plane; }
    void SetGridSize(int32_t size) { mGridSize = size; }
    void SetCellSize(const float size[3]);
    void SetOrigin(const float origin[3]);
    // Over count points. A point that cannot be placed (NaN) makes the range
    // the whole grid: it may cost cells, never an instance.
    void Compute(const float (*points)[3], int32_t count);
    // The lower and upper cell of the plane's two axes; another plane
    // leaves the outputs as they are.
    void GetRange(int32_t lo[2], int32_t hi[2]) const;
    void GetRange3(int32_t lo[3], int32_t hi[3]) const;
    // Computed over at least one point.
    bool IsValid() const { return mValid; }
    // The cell of one coordinate on one axis: the floor of its offset in
    // cells, clamped to [-1, grid size] before it becomes an integer, so no
    // input gives an index far outside the grid; -1 for NaN.
    static int32_t CellOf(float value, float origin, float cellSize, int32_t gridSize);

private:
    bool mValid = false;
    int32_t mPlane = 2;
    int32_t mGridSize = 0;
    float mCellSize[3] = {1.0f, 1.0f, 1.0f};
    float mOrigin[3] = {};
    float mMin[3] = {}, mMax[3] = {};
    int32_t mMinIndex[3] = {}, mMaxIndex[3] = {};
};

enum OctreeBuildOptions : uint32_t {
    OCTREE_TREEMODE = 0x0,
    OCTREE_GRIDMODE = 0x1,  // the mode the scene loader uses
};

class OctreeNode {
public:
    OctreeNode() = default;
    OctreeNode(const OctreeNode&) = delete;
    OctreeNode& operator=(const OctreeNode&) = delete;

    // Sets the box and everything derived from it (centre, planes, corners).
    // The radius is left to the caller: the root's is three-dimensional, a
    // child's the horizontal half-diagonal.
    void SetBox(const float lo[3], const float hi[3]);
    // Makes the four children; with pushDown this node's instances move to
    // the first child that Contains them.
    void Split(bool pushDown);
    // The first mesh (in order) whose sphere fits this node's horizontal
    // circle decides: true when its centre lies in the node's X/Z rectangle.
    bool Contains(const Instance* instance) const;
    // Inside the X/Z rectangle, edges included; y is not tested.
    bool ContainsPoint(const float p[3]) const;
    void AddInstance(Instance* instance) { mInstances.push_back(instance); }
    // Merges the strips of this node's instances into batches and places
    // them (FillBatch, up to the first failure); the children's batches must
    // be built already, as their drawn box joins this node's.
    void BuildBatches();
    // Copies the members' vertices and re-based indices into pooled space
    // from the renderer: 0, or -1 when it gives none or a member does not
    // fit (nothing is left placed then). A placed batch returns 0 at once.
    int32_t FillBatch(OctreeBatch& batch);
    // Gives back every batch's pooled space; they are placed again when next
    // drawn. Then the children.
    void ReleaseBatchBuffers();
    // The cull of the node render: for a node (and its descendants) whose
    // drawn box is not wholly outside one of the view's planes, each batch
    // is handed to draw, and the scene's statistics are counted.
    using BatchVisitor = std::function<void(OctreeNode&, OctreeBatch&)>;
    void Render(View* view, const BatchVisitor& draw);
    // The probing instance's height probes against every other shown
    // instance of this node, then the children.
    void QueryHatProbes(Instance* probing, const float point[3]);
    // The instance's collision segments against every shown instance of
    // this node, then of its children; the first non-zero test ends the
    // query. Every node is walked: an instance sits in a node by one of its
    // meshes only, so a node's box does not bound what it lists.
    int32_t Collide(Instance* instance, uint32_t testFlags);

    bool IsLeaf() const { return !mChildren; }
    OctreeNode* Child(int32_t i) const { return mChildren && i >= 0 && i < 4 ? &mChildren[i] : nullptr; }

    int32_t mGridX = 0, mGridY = 0, mGridZ = 0;
    int32_t mLevel = 0;
    float mRadius = 0.0f;
    float mMin[3] = {}, mMax[3] = {}, mCentre[3] = {};
    float mPlanes[6][4] = {};  // outward: inside when a*x + b*y + c*z + d <= 0
    float mCorners[8][3] = {};
    std::vector<Instance*> mInstances;                   // not owned
    std::vector<std::unique_ptr<OctreeBatch>> mBatches;  // tree mode
    // The box of every vertex this node's batches and its descendants'
    // draw; empty (min above max) when they draw nothing.
    float mDrawMin[3] = {1e30f, 1e30f, 1e30f}, mDrawMax[3] = {-1e30f, -1e30f, -1e30f};
    OctreeNode* mParent = nullptr;
    std::unique_ptr<OctreeNode[]> mChildren;  // four, or none for a leaf
};

class Octree {
public:
    static constexpr int32_t kGridSize = 4;
    static constexpr int32_t kDepth = 2;
    using Visitor = std::function<void(Instance*)>;

    Octree();
    ~Octree();
    Octree(const Octree&) = delete;
    Octree& operator=(const Octree&) = delete;

    // Indexes the scene's static instances (options: OctreeBuildOptions).
    void Build(Scene* scene, uint32_t options);
    // Calls visit once for every instance listed in a grid cell under the
    // view's frustum footprint on X/Z. Advances the scene's query counter
    // itself, so the next query (of this or another view) starts afresh.
    void FindVisible(View* view, const Visitor& visit);
    // The cell range FindVisible walks for the view: false when empty.
    bool FootprintCells(const View* view, int32_t lo[2], int32_t hi[2]) const;
    // Forgets an instance that is going away.
    void Unlink(Instance* instance);
    // Height probes of the probing instance through the tree (tree mode; in
    // grid mode the tree nodes list nothing, so the cells are asked).
    void QueryHatProbes(Instance* probing, const float point[3]);
    // The instance's collision segments against the static instances listed
    // near it, each once: in grid mode those of the cells under its
    // collision sphere. Prepares the instance as Scene::CollideInstance
    // does; the first non-zero test ends the query and is returned.
    int32_t Collide(Instance* instance, uint32_t testFlags);
    // The node render of the whole tree (tree mode): the batches of the
    // nodes the view can see are placed when they are not yet and queued
    // into the renderer's buckets. -1 with an error without a view or a
    // renderer; in grid mode nothing is queued.
    int32_t RenderBatches(View* view);
    // Deletes the node's batches (giving back their pooled space), empties
    // its instance list and releases its children; the root is deleted too
    // and the octree then holds nothing.
    void ReleaseNode(OctreeNode* node);
    // Gives back the batches' pooled space (device objects going away).
    void ReleaseBatchBuffers();

    // Debug boxes: the twelve edges of the node (the root when null) in
    // white through the renderer's DrawBox, then those of its children.
    void DrawBounds(const OctreeNode* node, View* view);

    // Statistics text to a file the caller opens and closes.
    void Dump(FILE* file, const OctreeNode* node, int32_t branch);
    void DumpGrid(FILE* file) const;

    OctreeNode* Root() const { return mRoot.get(); }
    const OctreeNode& Cell(int32_t x, int32_t z) const { return mGrid[x][z]; }
    const float* GridOrigin() const { return mOrigin; }
    const float* GridMax() const { return mGridMax; }
    const float* CellSize() const { return mCellSize; }
    bool IsGridMode() const { return mGridMode; }

    // The cell index of a coordinate on one axis (0 X, 2 Z): floor of the
    // offset in cells, clamped to [-1, kGridSize] before the conversion.
    int32_t CellIndex(float value, int32_t axis) const;

private:
    void ComputeRootBounds(Scene* scene);
    void BuildGrid(OctreeNode* node);
    void BuildTree(OctreeNode* node);
    void BuildAllBatches(OctreeNode* node);
    void IndexLeaves(OctreeNode* node);
    void ListInGrid(Instance* instance);
    void RenewStamps();

    int32_t mGridSize = kGridSize;
    int32_t mDepth = kDepth;
    bool mGridMode = false;
    float mOrigin[3] = {};
    float mGridMax[3] = {};
    float mCellSize[3] = {1.0f, 1.0f, 1.0f};
    std::unique_ptr<OctreeNode> mRoot;
    OctreeNode mGrid[kGridSize][kGridSize];
    Scene* mScene = nullptr;
    // Dump's running totals.
    int32_t mTotalNodes = 0, mTotalInstances = 0, mTotalBatches = 0;
};
