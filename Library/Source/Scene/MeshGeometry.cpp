// A mesh's geometry services: bounds (axis-aligned and oriented), collision
// face preparation, the view tests of the render path, per-vertex and
// per-face access for tools, and the triangle count.
//
// Positions are read from part A while a strip is in the file form (flag
// 0x1), else from its interleaved vertices; every index a caller or a face
// gives is checked against the arrays before it is used, and out-of-range
// requests do nothing.
//
// Index
//   Positions ................. StripPosition, CornersFromBox
//   Bounds .................... ComputeBounds, ComputeOrientedBounds,
//                               TransformBounds, PrepareCollisionFaces
//   View tests ................ TestSphereInView, TestBoxInView
//   Vertices .................. FindVertex, GetVertexPointer and the
//                               get/set pairs
//   Faces ..................... FaceVertex, GetFace*, CountTriangles
#include <cmath>
#include <cstring>

#include "GraphicsMath.h"
#include "Instance.h"
#include "Mesh.h"
#include "Scene.h"
#include "SceneUtil.h"
#include "View.h"

namespace {

// The render statistics of the mesh's scene; null for a mesh without one.
uint32_t* StatsOf(const Mesh* mesh) {
    // A mesh may have no instance and an instance may have no scene, so both steps are checked.
    // The pointer returned is the scene's own counter array, not a copy, and it is what Count
    // increments.
    const Instance* owner = mesh->GetInstance();
    Scene* scene = owner ? owner->GetScene() : nullptr;
    return scene ? scene->mRenderStats : nullptr;
}

// Takes the null StatsOf returns for a mesh outside a scene, so the view tests can count without
// checking first. The enum value is used directly as the array index.
void Count(uint32_t* stats, RenderStat which) {
    if (stats) ++stats[which];
}

// The owner's world matrix; null for a mesh without an owner.
const Matrix* OwnerWorld(const Mesh* mesh) {
    const Instance* owner = mesh->GetInstance();
    return owner ? owner->GetWorldMatrix() : nullptr;
}

// The world centre from the local one: through the owner's world matrix,
// or copied unchanged without an owner.
void PlaceWorldCentre(const Mesh* mesh, const float local[3], float world[3]) {
    if (const Matrix* m = OwnerWorld(mesh))
        GraphicsMath::TransformPoint(local, world, m->Floats());
    else
        std::memcpy(world, local, sizeof(float) * 3);
}

}  // namespace

// ---------------------------------------------------------------------------
// Positions
// ---------------------------------------------------------------------------

const float* StripPosition(const MeshStrip& s, int32_t v) {
    // Gives a pointer into the strip's own memory, good while those arrays stay in place. A vertex
    // outside 0 to mNumVertices - 1 gives null, as does a strip with neither layout, so callers
    // must test the result before reading three floats from it.
    if (v < 0 || v >= s.mNumVertices) return nullptr;
    // The flag alone is not enough: a strip marked as being in the file form but with no geometry
    // array falls through to its interleaved vertices.
    if (TestFlags(s.Flags(), MSF_GEOMETRY) && s.mGeometry)
        return reinterpret_cast<const float*>(s.mGeometry + size_t(v) * kPartGeometrySize);
    const int32_t stride = s.VertexStride();
    if (!stride || !s.mWorldVertices) return nullptr;
    return reinterpret_cast<const float*>(s.mWorldVertices + size_t(v) * size_t(stride));
}

// Goes once round the bottom face and then round the top in the same order, so corner c + 4 lies
// straight above corner c. For lo (0,0,0) and hi (2,3,4), corner 0 is (2,0,0), corner 1 is
// (2,0,4), corner 2 is (0,0,4), corner 3 is (0,0,0) and corner 4 is (2,3,0).
void CornersFromBox(const float lo[3], const float hi[3], float out[8][3]) {
    const float xs[4] = {hi[0], hi[0], lo[0], lo[0]};
    const float zs[4] = {lo[2], hi[2], hi[2], lo[2]};
    for (int c = 0; c < 8; ++c) {
        out[c][0] = xs[c & 3];
        out[c][1] = c < 4 ? lo[1] : hi[1];
        out[c][2] = zs[c & 3];
    }
}

// ---------------------------------------------------------------------------
// Bounds
// ---------------------------------------------------------------------------
void Mesh::ComputeBounds(bool setCentre) {
    // Finds the axis-aligned box in the mesh's own space from the strips that still have their
    // geometry array; the interleaved vertices are not read here. The limits start inverted so
    // that the first vertex sets both ends on each axis.
    float lo[3] = {1.0e12f, 1.0e12f, 1.0e12f};
    float hi[3] = {-1.0e12f, -1.0e12f, -1.0e12f};
    for (int32_t i = 0; i < mNumStrips; ++i) {
        const MeshStrip& s = mStrips[i];
        if (!s.mGeometry) continue;
        for (int32_t v = 0; v < s.mNumVertices; ++v) {
            const float* p = reinterpret_cast<const float*>(s.mGeometry + size_t(v) * kPartGeometrySize);
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::fmin(lo[a], p[a]);
                hi[a] = std::fmax(hi[a], p[a]);
            }
        }
    }
    CornersFromBox(lo, hi, mCorners);
    if (setCentre) {
        for (int a = 0; a < 3; ++a) mLocalCentre[a] = (lo[a] + hi[a]) / 2;
        PlaceWorldCentre(this, mLocalCentre, mWorldCentre);
    }
    // The radius is half the box's diagonal, which reaches every vertex from the box's middle. A
    // box of 6 by 2 by 3 has halves 3, 1 and 1.5, so the radius is the root of 12.25, or 3.5.
    const float h[3] = {(hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2, (hi[2] - lo[2]) / 2};
    mRadius = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
}

// Fits a box along the directions in which the vertices spread. The first pass gathers sums for
// the covariance, whose eigenvectors become the box axes; the second measures the extent along
// each axis; the corners are then turned back into mesh space, and a third pass finds the radius.
// The eight corners keep the order of CornersFromBox, now in the turned frame.
void Mesh::ComputeOrientedBounds(bool setCentre) {
    // Double precision throughout, so the FPU mode switch has nothing to do.
    double n = 0, sum[3] = {}, sq[3] = {}, xy = 0, xz = 0, yz = 0;
    for (int32_t i = 0; i < mNumStrips; ++i)
        for (int32_t v = 0; v < mStrips[i].mNumVertices; ++v) {
            const float* p = StripPosition(mStrips[i], v);
            if (!p) continue;
            n += 1;
            for (int a = 0; a < 3; ++a) {
                sum[a] += p[a];
                sq[a] += double(p[a]) * p[a];
            }
            xy += double(p[0]) * p[1];
            xz += double(p[0]) * p[2];
            yz += double(p[1]) * p[2];
        }
    // With no readable vertex the means would divide by zero, so the bounds set earlier are left
    // as they are.
    if (n == 0) return;
    const double mean[3] = {sum[0] / n, sum[1] / n, sum[2] / n};
    // Covariance as mean of products minus product of means; it is symmetric, so the upper
    // triangle alone is filled. For the points (0,0,0) and (2,2,0) the means are 1, 1 and 0, and
    // the xx, xy and yy entries are each 4 / 2 - 1 = 1, which makes the diagonal of the xy plane
    // the main axis.
    double c[3][3] = {{sq[0] / n - mean[0] * mean[0], xy / n - mean[0] * mean[1], xz / n - mean[0] * mean[2]},
                      {0, sq[1] / n - mean[1] * mean[1], yz / n - mean[1] * mean[2]},
                      {0, 0, sq[2] / n - mean[2] * mean[2]}};
    double eigen[3], vectors[3][3];
    GraphicsMath::JacobiEigen3(c, eigen, vectors);
    // R: row i is eigenvector i (column i of the solver's result). Being a
    // rotation, its inverse is its transpose.
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = vectors[j][i];

    double lo[3] = {1.0e12, 1.0e12, 1.0e12}, hi[3] = {-1.0e12, -1.0e12, -1.0e12};
    for (int32_t i = 0; i < mNumStrips; ++i)
        for (int32_t v = 0; v < mStrips[i].mNumVertices; ++v) {
            const float* p = StripPosition(mStrips[i], v);
            if (!p) continue;
            // Row vector p times R's inverse (its transpose).
            for (int a = 0; a < 3; ++a) {
                const double q = p[0] * r[a][0] + p[1] * r[a][1] + p[2] * r[a][2];
                lo[a] = std::fmin(lo[a], q);
                hi[a] = std::fmax(hi[a], q);
            }
        }
    // Back from the box's frame to mesh space: the row vector q times R, the reverse of the
    // product used for the extents. Both must keep the same convention, or the corners would be
    // turned the wrong way.
    const auto toMesh = [&](const double q[3], float out[3]) {
        for (int a = 0; a < 3; ++a) out[a] = float(q[0] * r[0][a] + q[1] * r[1][a] + q[2] * r[2][a]);
    };
    const float flo[3] = {float(lo[0]), float(lo[1]), float(lo[2])};
    const float fhi[3] = {float(hi[0]), float(hi[1]), float(hi[2])};
    float box[8][3];
    CornersFromBox(flo, fhi, box);
    for (int k = 0; k < 8; ++k) {
        const double q[3] = {box[k][0], box[k][1], box[k][2]};
        toMesh(q, mCorners[k]);
    }
    if (setCentre) {
        const double mid[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
        toMesh(mid, mLocalCentre);
        PlaceWorldCentre(this, mLocalCentre, mWorldCentre);
    }
    // The radius is measured to the farthest vertex and not to a corner, so it can be smaller than
    // half the diagonal. It is taken from mLocalCentre, which without setCentre is the centre
    // stored earlier, so the sphere about that stored centre still holds every vertex read.
    double far = 0;
    for (int32_t i = 0; i < mNumStrips; ++i)
        for (int32_t v = 0; v < mStrips[i].mNumVertices; ++v)
            if (const float* p = StripPosition(mStrips[i], v)) {
                double d = 0;
                for (int a = 0; a < 3; ++a) d += (double(p[a]) - mLocalCentre[a]) * (double(p[a]) - mLocalCentre[a]);
                far = std::fmax(far, d);
            }
    mRadius = float(std::sqrt(far));
}

// Moves the eight corners through the given matrix, or through the owner's world matrix when none
// is given. While MESHF_CORNERSCURRENT is set the call does nothing, even with a different matrix,
// so the flag must be cleared before the corners can be placed again.
void Mesh::TransformBounds(const Matrix* matrix) {
    if (!matrix) matrix = OwnerWorld(this);
    if (TestFlags(Flags(), MESHF_CORNERSCURRENT) || !matrix) return;
    SetFlags(MESHF_CORNERSCURRENT);
    for (int c = 0; c < 8; ++c) GraphicsMath::TransformPoint(mCorners[c], mTransformedCorners[c], matrix->Floats());
}

// Fills in the centre, radius and dominant axis of each face from its three vertices and its
// plane. With stripIsIndex the strip is looked up by f.stripIndex and f.strip is not read;
// otherwise the pointer must already be set. A face whose strip, plane or any vertex cannot be
// found keeps the values it had.
void Mesh::PrepareCollisionFaces(bool stripIsIndex) {
    for (int32_t k = 0; k < mNumFaces; ++k) {
        CollisionFace& f = mFaces[k];
        const MeshStrip* s = stripIsIndex ? GetStrip(int32_t(f.stripIndex)) : f.strip;
        const FacePlane* plane = GetPlane(int32_t(f.plane));
        if (!s || !plane) continue;
        const float* p[3];
        bool whole = true;
        // The assignment stands before the && so that all three pointers are fetched even after
        // one has failed.
        for (int c = 0; c < 3; ++c) whole = (p[c] = StripPosition(*s, f.vertex[c])) != nullptr && whole;
        if (!whole) continue;
        // The centre is the average of the corners, and the radius reaches the farthest of them,
        // so the sphere encloses the whole triangle though it need not be the smallest one that
        // does.
        for (int a = 0; a < 3; ++a) f.centre[a] = (p[0][a] + p[1][a] + p[2][a]) / 3.0f;
        float far = 0;
        for (int c = 0; c < 3; ++c) far = std::fmax(far, GraphicsMath::DistanceSquared(f.centre, p[c]));
        f.radius = std::sqrt(far);
        f.axis = DominantAxisCode(plane->normal);
    }
}

// ---------------------------------------------------------------------------
// View tests
// ---------------------------------------------------------------------------
uint32_t Mesh::TestSphereInView(View* view, const float* centre, bool ignoreLod) {
    // The marks of the last view test are cleared first, since each path below adds at most one
    // result and an old one would remain beside it. The tests run from cheap to dear: far
    // distance, detail range, then the planes. Without a view or centre the flags come back with
    // no result set.
    ClearFlags(MESHF_VIEWTEST);
    if (!view || !centre) return Flags();
    uint32_t* stats = StatsOf(this);
    const float d = std::sqrt(GraphicsMath::DistanceSquared(centre, view->mEye));
    const float dr = d - mRadius;
    // The nearest point of the sphere is compared with the far distance, so a mesh that reaches
    // across it is kept. The test is made when the mesh is checked against more than four planes.
    if (mPlaneCount > 4 && view->mFar < dr) {
        Count(stats, RSTAT_FARCULL);
        SetFlags(MESHF_CULLED);
        return Flags();
    }
    const float lod = view->GetLodScale();
    // The near limit is excluded and the far one included, so two meshes whose ranges meet do not
    // both draw. With a scale of 1 and d = 50, a mesh ranging to 50 is kept and one starting at 50
    // is culled.
    if (!ignoreLod && (d > lod * mLodFar || d <= lod * mLodNear)) {
        Count(stats, RSTAT_LODCULL);
        SetFlags(MESHF_CULLED);
        return Flags();
    }
    for (int32_t i = 0; i < mPlaneCount && i < kMaxPlanes; ++i) {
        const float* n = view->mWorldPlanes[i];
        const float s = n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2] + n[3];
        // Plane normals point out of the view, so a positive distance is outside. With radius 5, a
        // distance of 7 is wholly outside, 3 or -3 straddles, and -8 is inside this plane and goes
        // on to the next. The first straddled plane ends the test, leaving later planes untried;
        // TestBoxInView does try them. The distances are true ones only for unit normals.
        if (s > mRadius) {
            Count(stats, RSTAT_SPHERECULL);
            SetFlags(MESHF_OUTSIDE);
            return Flags();
        }
        if (s > -mRadius) {
            SetFlags(MESHF_STRADDLE);
            return Flags();
        }
    }
    SetFlags(MESHF_INSIDE);
    return Flags();
}

// Every plane is tested: a box that straddles one plane (the near plane of
// a view beside it, say) may still lie wholly outside a later one, and is
// then culled rather than drawn for nothing.
uint32_t Mesh::TestBoxInView(View* view) {
    ClearFlags(MESHF_VIEWTEST);
    if (!view) return Flags();
    // A moveable mesh is tested by the corners TransformBounds wrote, so that must have run since
    // the last move; one that does not move uses mCorners directly, which therefore have to be in
    // world space already.
    const float(*corners)[3] = IsMoveable() ? mTransformedCorners : mCorners;
    bool straddles = false;
    for (int32_t i = 0; i < mPlaneCount && i < kMaxPlanes; ++i) {
        const float* n = view->mWorldPlanes[i];
        int outside = 0;
        for (int c = 0; c < 8; ++c)
            if (n[0] * corners[c][0] + n[1] * corners[c][1] + n[2] * corners[c][2] + n[3] > 0) ++outside;
        // All eight corners beyond one plane prove the box is out of view. A box may also miss the
        // view with no single plane showing it, and then it counts as straddling and is kept.
        if (outside == 8) {
            Count(StatsOf(this), RSTAT_BBOXCULL);
            SetFlags(MESHF_OUTSIDE);
            return Flags();
        }
        straddles = straddles || outside > 0;
    }
    SetFlags(straddles ? MESHF_STRADDLE : MESHF_INSIDE);
    return Flags();
}

// ---------------------------------------------------------------------------
// Vertices
// ---------------------------------------------------------------------------
int32_t Mesh::GetVertexCount() const {
    // Counts by mNumVertices whatever layout a strip has, so an index below this total can still
    // get null from GetVertexPointer when its strip has no interleaved vertices.
    int32_t total = 0;
    for (int32_t i = 0; i < mNumStrips; ++i) total += mStrips[i].mNumVertices;
    return total;
}

// Turns a mesh-wide vertex index into a strip and an index within it by taking off each strip's
// count in turn. With strips of 10 and 6 vertices, index 12 gives local 2 in the second strip, and
// 16 gives null. The local index is written without a check, and on success alone, so the caller
// must pass a real pointer.
MeshStrip* Mesh::FindVertex(int32_t index, int32_t* local) const {
    if (index < 0) return nullptr;
    for (int32_t i = 0; i < mNumStrips; ++i) {
        if (index < mStrips[i].mNumVertices) {
            *local = index;
            return &mStrips[i];
        }
        index -= mStrips[i].mNumVertices;
    }
    return nullptr;
}

uint8_t* Mesh::GetVertexPointer(int32_t index, int32_t format) const {
    int32_t v = 0;
    MeshStrip* s = FindVertex(index, &v);
    if (!s || !s->mWorldVertices) return nullptr;
    // A forced layout may not be wider than the strip's own: a 64-byte
    // strip read as 88-byte records would run past its vertices.
    const int32_t own = s->VertexStride();
    // Format 1 means the strip's own stride. Any value other than the three listed gives 0, and
    // the caller gets null.
    const int32_t stride = format == 1       ? own
                           : format == 4096  ? kWorldVertexSize
                           : format == 32768 ? kWorldBumpVertexSize
                                             : 0;
    if (!stride || stride > own) return nullptr;
    return s->mWorldVertices + size_t(v) * size_t(stride);
}

// Like the other getters here, it writes just the components whose pointers are given, and leaves
// the caller's values alone when the vertex cannot be reached. Callers that need to know of a
// failure should fill in defaults first.
void Mesh::GetVertexPosition(int32_t index, float* x, float* y, float* z) const {
    const uint8_t* p = GetVertexPointer(index, 1);
    if (!p) return;
    const float* f = reinterpret_cast<const float*>(p);
    if (x) *x = f[0];
    if (y) *y = f[1];
    if (z) *z = f[2];
}

void Mesh::GetVertexNormal(int32_t index, float* x, float* y, float* z) const {
    const uint8_t* p = GetVertexPointer(index, 1);
    if (!p) return;
    // Position takes floats 0 to 2, the normal floats 3 to 5, and the colour the four bytes from
    // offset 24. The getters and setters all rely on this start being the same in both interleaved
    // layouts.
    const float* f = reinterpret_cast<const float*>(p) + 3;
    if (x) *x = f[0];
    if (y) *y = f[1];
    if (z) *z = f[2];
}

void Mesh::GetVertexColor(int32_t index, uint32_t* color) const {
    const uint8_t* p = GetVertexPointer(index, 1);
    if (p && color) std::memcpy(color, p + 24, 4);
}

// A null pointer leaves that component as it is, so one axis can be changed alone. The bounds are
// not recomputed here, so a caller that moves vertices must ask for them again. Clearing
// MESHF_UPLOADED_A records that the vertices have changed since they were marked as uploaded.
void Mesh::SetVertexPosition(int32_t index, const float* x, const float* y, const float* z) {
    uint8_t* p = GetVertexPointer(index, 1);
    if (!p) return;
    float* f = reinterpret_cast<float*>(p);
    if (x) f[0] = *x;
    if (y) f[1] = *y;
    if (z) f[2] = *z;
    ClearFlags(MESHF_UPLOADED_A);
}

void Mesh::SetVertexNormal(int32_t index, const float* x, const float* y, const float* z) {
    uint8_t* p = GetVertexPointer(index, 1);
    if (!p) return;
    float* f = reinterpret_cast<float*>(p) + 3;
    if (x) f[0] = *x;
    if (y) f[1] = *y;
    if (z) f[2] = *z;
    ClearFlags(MESHF_UPLOADED_A);
}

void Mesh::SetVertexColor(int32_t index, uint32_t color) {
    uint8_t* p = GetVertexPointer(index, 1);
    if (!p) return;
    std::memcpy(p + 24, &color, 4);
    ClearFlags(MESHF_UPLOADED_A);
}

void Mesh::SetAllVertexColors(uint32_t color) {
    for (int32_t i = 0; i < mNumStrips; ++i) {
        const MeshStrip& s = mStrips[i];
        const int32_t stride = s.VertexStride();
        if (!stride || !s.mWorldVertices) return;  // the walk ends at a strip of neither layout
        for (int32_t v = 0; v < s.mNumVertices; ++v)
            std::memcpy(s.mWorldVertices + size_t(v) * size_t(stride) + 24, &color, 4);
    }
    ClearFlags(MESHF_UPLOADED_A);
}

void Mesh::SetVertex(int32_t index, const void* data, int32_t format) {
    uint8_t* p = GetVertexPointer(index, 1);
    if (!p || !data) return;
    // Never more than the vertex holds.
    int32_t v = 0;
    // FindVertex cannot fail here, because GetVertexPointer has just found the same index.
    const int32_t stride = FindVertex(index, &v)->VertexStride();
    // Format 1 here means one part A record of kPartGeometrySize bytes, unlike in
    // GetVertexPointer, where it means the full stride. Bytes of the vertex beyond the copied size
    // keep their values.
    const int32_t bytes = format == 1       ? kPartGeometrySize
                          : format == 4096  ? kWorldVertexSize
                          : format == 32768 ? kWorldBumpVertexSize
                                            : 0;
    if (!bytes || bytes > stride) return;
    std::memcpy(p, data, size_t(bytes));
}

// ---------------------------------------------------------------------------
// Faces
// ---------------------------------------------------------------------------
uint8_t* Mesh::FaceVertex(int32_t k, int32_t corner) const {
    if (k < 0 || k >= mNumFaces || corner < 0 || corner > 2) return nullptr;
    const CollisionFace& f = mFaces[k];
    const MeshStrip* s = f.strip;
    if (!s || f.vertex[corner] >= s->mNumVertices) return nullptr;
    const int32_t stride = s->VertexStride();
    if (!stride || !s->mWorldVertices) return nullptr;
    return s->mWorldVertices + size_t(f.vertex[corner]) * size_t(stride);
}

// Copies the first 32 bytes of each corner's vertex: position, normal, colour and the four bytes
// after it. The corners go to offsets 0, 32 and 64, and a corner that cannot be read leaves its 32
// bytes untouched.
void Mesh::GetFaceVertices(int32_t k, uint8_t out[96]) const {
    if (!out) return;
    for (int c = 0; c < 3; ++c)
        if (const uint8_t* p = FaceVertex(k, c)) std::memcpy(out + 32 * c, p, 32);
}

void Mesh::GetFacePositions(int32_t k, float* p0, float* p1, float* p2) const {
    float* outs[3] = {p0, p1, p2};
    for (int c = 0; c < 3; ++c)
        if (const uint8_t* p = FaceVertex(k, c); p && outs[c]) std::memcpy(outs[c], p, 12);
}

void Mesh::GetFaceTexCoord(int32_t k, int32_t corner, float* u, float* v, int32_t set) const {
    const uint8_t* p = FaceVertex(k, corner);
    if (!p || set < 0 || set > 3) return;
    // Coordinate pairs start at byte 32, or at 56 in the wider bump layout, and take 8 bytes each.
    // Set 3 of a bump vertex therefore lies at 56 + 24 = 80 and ends at 88.
    const int32_t at = (mFaces[k].strip->VertexStride() == kWorldBumpVertexSize ? 56 : 32) + 8 * set;
    const float* f = reinterpret_cast<const float*>(p + at);
    if (u) *u = f[0];
    if (v) *v = f[1];
}

// The stored plane supplies the normal, while the distance is worked out anew from a vertex as it
// now stands. Both must be available, or the output is not written at all.
void Mesh::GetFacePlane(int32_t k, FacePlane* out) const {
    if (k < 0 || k >= mNumFaces || !out) return;
    const FacePlane* plane = GetPlane(int32_t(mFaces[k].plane));
    const uint8_t* p = FaceVertex(k, 0);
    if (!plane || !p) return;
    *out = *plane;
    // n . p = d through the face's first corner.
    out->d = GraphicsMath::Dot(plane->normal, reinterpret_cast<const float*>(p));
}

Material* Mesh::GetFaceMaterial(int32_t k) const {
    if (k < 0 || k >= mNumFaces || !mFaces[k].strip) return nullptr;
    return mFaces[k].strip->mMaterial;
}

int32_t Mesh::CountTriangles() const {
    int32_t count = 0;
    for (int32_t i = 0; i < mNumStrips; ++i) {
        const MeshStrip& s = mStrips[i];
        if (!s.mIndices) continue;
        // A list starts a triangle at every third index, a strip at every one. Triangles that
        // repeat an index are the joins between strip runs and cover no area, so they are left
        // out: the strip 0 1 2 2 3 has three windows but counts as one triangle.
        const int32_t step = TestFlags(s.Flags(), MSF_TRILIST) ? 3 : 1;
        for (int32_t t = 0; t + 2 < s.mNumIndices; t += step) {
            const uint16_t* x = s.mIndices + t;
            if (x[0] != x[1] && x[1] != x[2] && x[0] != x[2]) ++count;
        }
    }
    return count;
}

void Mesh::QueryWorldCentre(float* x, float* y, float* z) {
    // A moving owner's centre is placed once per move (the instance clears
    // the flag when it moves); a static one's was placed with its bounds.
    if (IsMoveable() && !TestFlags(Flags(), MESHF_CENTRECURRENT)) {
        PlaceWorldCentre(this, mLocalCentre, mWorldCentre);
        SetFlags(MESHF_CENTRECURRENT);
    }
    if (x) *x = mWorldCentre[0];
    if (y) *y = mWorldCentre[1];
    if (z) *z = mWorldCentre[2];
}

// Sets the stored centre without marking it current. For a moveable mesh whose MESHF_CENTRECURRENT
// is clear, the next QueryWorldCentre replaces these values from the local centre.
void Mesh::SetWorldCentre(float x, float y, float z) {
    mWorldCentre[0] = x;
    mWorldCentre[1] = y;
    mWorldCentre[2] = z;
}
