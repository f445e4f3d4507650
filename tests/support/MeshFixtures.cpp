/*
 * Builds meshes in two forms and turns them into VXR bytes. BuildMesh fills the separate vertex
 * parts from formulas, while BuildWorldMesh fills interleaved vertices from given positions and
 * derives planes and bounds from them. VXRBytes chains the file path: BuildMesh, FillLibrary,
 * WriteVXR into a temporary folder, then cleanup once the bytes are read back. Buffers inside a
 * mesh come from its own AllocateData, and counts are set along with the arrays they describe.
 */
#include "MeshFixtures.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Instance.h"
#include "Material.h"

namespace meshfix {

uint8_t PartByte(int32_t s, char part, int32_t v, int32_t b) {
    // The sum wraps modulo 256. For strip 0, part 'C' (67), vertex 1, byte 2 it is 2479 + 11 + 6 =
    // 2496, which is stored as 192.
    return uint8_t(part * 37 + v * 11 + b * 3 + s * 5);
}

// Six floats fill bytes 0 to 23 and two colours bytes 24 to 31, so a caller must supply the full
// 32 bytes.
void PartA(int32_t s, int32_t v, uint8_t out[32]) {
    const float f[6] = {float(v), float(2 * v - 1), float(s), 0.0f, 0.0f, 1.0f};
    std::memcpy(out, f, 24);
    const uint32_t colours[2] = {0xFF000000u | uint32_t(v), uint32_t(s)};
    std::memcpy(out + 24, colours, 8);
}

std::unique_ptr<Mesh> BuildMesh(const MeshSpec& desc) {
    auto mesh = std::make_unique<Mesh>();
    mesh->SetName(desc.name.c_str());
    mesh->Assign(desc.flags);
    mesh->mLodNear = desc.lodNear;
    mesh->mLodFar = desc.lodFar;
    mesh->mPlaneCount = desc.planeCount;
    mesh->CreateStrips(int32_t(desc.strips.size()));
    for (int32_t s = 0; s < mesh->mNumStrips; ++s) {
        const StripSpec& in = desc.strips[size_t(s)];
        MeshStrip& strip = mesh->mStrips[s];
        strip.mNumVertices = in.vertices;
        strip.mNumIndices = in.indices;
        strip.mMaterialIndex = in.material;
        uint32_t flags = MSF_GEOMETRY | MSF_TEX0;
        // Allocates one part for the strip's vertices and fills it with the PartByte pattern; the
        // records lie one after another, size bytes apart.
        const auto part = [&](char name, int32_t size) {
            uint8_t* p = mesh->AllocateData(size_t(in.vertices) * size_t(size));
            for (int32_t v = 0; v < in.vertices; ++v)
                for (int32_t b = 0; b < size; ++b) p[v * size + b] = PartByte(s, name, v, b);
            return p;
        };
        strip.mGeometry = mesh->AllocateData(size_t(in.vertices) * kPartGeometrySize);
        for (int32_t v = 0; v < in.vertices; ++v) PartA(s, v, strip.mGeometry + v * kPartGeometrySize);
        strip.mTex0 = part('C', kPartTexSize);
        // The comma keeps both assignments under the if, so a part's pointer and its flag are set
        // together or not at all.
        if (in.bone) strip.mBone = part('B', kPartBoneSize), flags |= MSF_BONE;
        if (in.tex1) strip.mTex1 = part('D', kPartTexSize), flags |= MSF_TEX1;
        if (in.bump) strip.mBump = part('E', kPartBumpSize), flags |= MSF_BUMP;
        if (in.depthBias != 0.0f) flags |= MSF_DEPTHBIAS;
        strip.Assign(flags);
        strip.mDepthBias = in.depthBias;
        strip.mIndices = reinterpret_cast<uint16_t*>(mesh->AllocateData(size_t(in.indices) * 2));
        // The modulo keeps indices inside the strip: 5 indices over 3 vertices give 0, 1, 2, 0, 1.
        // A strip with indices therefore needs at least one vertex.
        for (int32_t k = 0; k < in.indices; ++k) strip.mIndices[k] = uint16_t(k % in.vertices);
    }
    mesh->CreatePlanes(desc.planes);
    for (int32_t p = 0; p < desc.planes; ++p) mesh->mPlanes[p] = FacePlane{{0.0f, 0.0f, 1.0f}, float(p)};
    mesh->CreateFaces(desc.faces);
    for (int32_t f = 0; f < desc.faces; ++f) {
        CollisionFace& face = mesh->mFaces[f];
        face.vertex[0] = 0;
        face.vertex[1] = 1;
        face.vertex[2] = 2;
        face.axis = 4;
        // The lower bound of 1 avoids a division by zero when the mesh has no strips or planes;
        // the faces then name number 0. With 2 strips, faces 0 to 4 get strips 0, 1, 0, 1, 0.
        face.stripIndex = uint32_t(f % std::max<int32_t>(1, mesh->mNumStrips));
        face.plane = uint32_t(f % std::max<int32_t>(1, desc.planes));
        face.centre[0] = float(f);
        face.radius = 0.5f;
    }
    if (desc.channels > 0) {
        mesh->mChannels = mesh->AllocateData(size_t(desc.channels) * kAnimationChannelSize);
        // Another wrapping pattern: byte 40 is 280 modulo 256, which is 24.
        for (int32_t i = 0; i < desc.channels * kAnimationChannelSize; ++i) mesh->mChannels[i] = uint8_t(i * 7);
        mesh->mNumChannels = desc.channels;
    }
    mesh->mRadius = 2.5f;
    // Bounds are recognisable placeholders, not computed from the vertices: corner 2 is (6, 7, 8).
    // A caller that changes the geometry has to compute them itself.
    for (int c = 0; c < 8; ++c)
        for (int a = 0; a < 3; ++a) mesh->mCorners[c][a] = float(c * 3 + a);
    return mesh;
}

std::unique_ptr<Mesh> BuildWorldMesh(const std::vector<float>& positions, const std::vector<uint16_t>& indices,
                                     uint32_t meshFlags) {
    auto mesh = std::make_unique<Mesh>();
    mesh->SetName("WORLD");
    mesh->Assign(meshFlags);
    mesh->CreateStrips(1);
    MeshStrip& strip = mesh->mStrips[0];
    // Positions come in threes; a leftover one or two floats are ignored.
    const int32_t vertices = int32_t(positions.size() / 3);
    strip.Assign(MSF_WORLD | MSF_TRILIST);
    strip.mMesh = mesh.get();
    strip.mNumVertices = vertices;
    strip.mWorldVertices = mesh->AllocateData(size_t(vertices) * kWorldVertexSize);
    // The box starts inside out so that the first vertex replaces both ends on each axis.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int32_t v = 0; v < vertices; ++v) {
        // Only the 12 position bytes of each vertex are written here; the rest stays as
        // AllocateData returned it.
        std::memcpy(strip.mWorldVertices + size_t(v) * kWorldVertexSize, &positions[size_t(v) * 3], 12);
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], positions[size_t(v) * 3 + a]);
            hi[a] = std::max(hi[a], positions[size_t(v) * 3 + a]);
        }
    }
    strip.mNumIndices = int32_t(indices.size());
    // The two extra bytes keep the request above zero when there are no indices.
    strip.mIndices = reinterpret_cast<uint16_t*>(mesh->AllocateData(indices.size() * 2 + 2));
    std::memcpy(strip.mIndices, indices.data(), indices.size() * 2);
    strip.mPrimitiveType = 4;  // triangle list
    strip.mPrimitiveCount = int32_t(indices.size() / 3);
    const int32_t triangles = int32_t(indices.size() / 3);
    mesh->CreateFaces(triangles);
    mesh->CreatePlanes(triangles);
    for (int32_t t = 0; t < triangles; ++t) {
        CollisionFace& face = mesh->mFaces[t];
        const float* p[3];
        for (int c = 0; c < 3; ++c) {
            // Each index must be below the vertex count, because it is used at once to look up a
            // position.
            face.vertex[c] = indices[size_t(t) * 3 + size_t(c)];
            p[c] = &positions[size_t(face.vertex[c]) * 3];
        }
        face.strip = &strip;
        face.plane = uint32_t(t);
        const float e1[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        const float e2[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A triangle without area has a zero cross product; it gets a zero normal instead of a
        // division by zero.
        for (float& x : n) x = length > 0 ? x / length : 0.0f;
        // The plane holds n . p + d = 0 for points on it, so a level triangle at height 2 with
        // normal (0, 1, 0) gets d = -2.
        mesh->mPlanes[t] = FacePlane{{n[0], n[1], n[2]}, -(n[0] * p[0][0] + n[1] * p[0][1] + n[2] * p[0][2])};
    }
    mesh->PrepareCollisionFaces(false);
    // Without vertices the box would still be inside out at 1e30, so it is collapsed to the
    // origin.
    if (vertices == 0)
        for (int a = 0; a < 3; ++a) lo[a] = hi[a] = 0.0f;
    // The low two bits of c walk round the box in x and z, and c below 4 selects the bottom.
    // Corner 0 is (hi x, lo y, lo z) and corner 6 is (lo x, hi y, hi z).
    const float xs[4] = {hi[0], hi[0], lo[0], lo[0]}, zs[4] = {lo[2], hi[2], hi[2], lo[2]};
    for (int c = 0; c < 8; ++c) {
        const float corner[3] = {xs[c & 3], c < 4 ? lo[1] : hi[1], zs[c & 3]};
        std::memcpy(mesh->mCorners[c], corner, 12);
        std::memcpy(mesh->mTransformedCorners[c], corner, 12);
    }
    // Sums the squared half extents, so the radius reaches from the centre to a corner: a 2 x 4 x
    // 4 box gives 1 + 4 + 4 = 9, radius 3.
    float half2 = 0;
    for (int a = 0; a < 3; ++a) {
        mesh->mLocalCentre[a] = mesh->mWorldCentre[a] = (lo[a] + hi[a]) / 2;
        half2 += (hi[a] - lo[a]) * (hi[a] - lo[a]) / 4;
    }
    mesh->mRadius = std::sqrt(half2);
    return mesh;
}

Mesh* AddWorldMesh(Instance* instance, const std::vector<float>& positions, const std::vector<uint16_t>& indices,
                   uint32_t meshFlags) {
    // Ownership leaves the unique_ptr here; the pointer returned to the caller is for access and
    // must not be deleted.
    Mesh* mesh = BuildWorldMesh(positions, indices, meshFlags).release();
    mesh->mInstance = instance;
    instance->AddMesh(mesh);
    return mesh;
}

void FillLibrary(MaterialLib& lib, int32_t count, const std::vector<uint32_t>& materialFlags) {
    for (int32_t i = 0; i < count; ++i) {
        auto* m = new Material;
        m->SetName(("MAT" + std::to_string(i)).c_str());
        m->SetShaderName(1, "L0NOLIGHTING");
        m->SetShaderName(2, "L1USEVERTEXONLY");
        m->SetShaderName(3, "L2USEVERTEXPIXEL");
        // Materials beyond the end of materialFlags keep the flags they were constructed with.
        if (size_t(i) < materialFlags.size()) m->Assign(materialFlags[size_t(i)]);
        lib.AddMaterial(m, true);
    }
}

std::vector<uint8_t> WriteVXR(Mesh& mesh, MaterialLib& lib, const std::string& folder, const std::string& name) {
    if (mesh.WriteVXR(folder.c_str(), name.c_str(), 0, &lib, false) != VX_OK) return {};
    std::ifstream in(folder + "/" + name + ".vxr", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> VXRBytes(const MeshSpec& desc, int32_t materials, const std::vector<uint32_t>& materialFlags) {
    static int counter = 0;
    // The process id separates test programs running side by side, and the counter separates calls
    // within one of them.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("vornex-meshfix-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(folder);
    auto mesh = BuildMesh(desc);
    MaterialLib lib;
    FillLibrary(lib, materials, materialFlags);
    std::vector<uint8_t> bytes = WriteVXR(*mesh, lib, folder.string(), "fixture");
    // The library is emptied only after the writer has used its materials.
    lib.Clear(true);
    std::error_code ec;
    // The error_code form does not throw on a failed removal, so the bytes already read are still
    // returned.
    std::filesystem::remove_all(folder, ec);
    return bytes;
}

}  // namespace meshfix
