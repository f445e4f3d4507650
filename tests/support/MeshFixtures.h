// Meshes and VXR files for tests and fuzz seeds, every one made through the
// engine's own building calls and its VXR writer (Mesh::WriteVXR). Vertex
// bytes follow formulas (PartByte, the part-A fields below) so a test can
// say what any byte of a loaded mesh must be.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MaterialLib.h"
#include "Mesh.h"

class Instance;

namespace meshfix {

struct StripSpec {
    int32_t vertices = 3;
    int32_t indices = 3;  // index k is k mod vertices
    bool bump = false;    // part E
    bool bone = false;    // part B
    bool tex1 = false;    // part D
    uint32_t material = 0;
    float depthBias = 0.0f;  // given as Mesh::SetStripValue would
};

struct MeshSpec {
    std::string name = "TRI";
    uint32_t flags = MESHF_TRILIST | MESHF_OMNILIGHTS;
    std::vector<StripSpec> strips = std::vector<StripSpec>(1);  // one default strip
    int32_t faces = 0;  // face f: strip f mod strips, vertices 0, 1, 2, plane f mod planes
    int32_t planes = 0;
    int32_t channels = 0;
    float lodNear = 0.0f;
    float lodFar = 10000.0f;
    int32_t planeCount = Mesh::kMaxPlanes;  // the view planes the view tests walk
};

// Byte b of part record (part 'B', 'C', 'D' or 'E') of vertex v in strip s.
uint8_t PartByte(int32_t s, char part, int32_t v, int32_t b);
// Part A of vertex v in strip s: position (v, 2v - 1, s), normal (0, 0, 1),
// colour 0 0xFF000000 | v, colour 1 s.
void PartA(int32_t s, int32_t v, uint8_t out[32]);

// A mesh in the file form as the desc describes it.
std::unique_ptr<Mesh> BuildMesh(const MeshSpec& desc);
// count materials "MAT0", "MAT1", ... with no stages, shaders
// "L0NOLIGHTING", "L1USEVERTEXONLY", "L2USEVERTEXPIXEL"; materialFlags[i]
// (when given) replace the flags of material i.
void FillLibrary(MaterialLib& lib, int32_t count, const std::vector<uint32_t>& materialFlags = {});

// A mesh in the loaded form, as placed in world space: one strip of 64-byte
// interleaved vertices at the given positions (x, y, z each), drawn as the
// triangle list indices name, with one collision face per triangle whose
// plane normal is (V2 - V0) x (V1 - V0) normalised (upward for a triangle
// wound counter-clockwise seen from above) and d = -n . V0. Bounds, world
// corners, centres and radius are the positions' box.
std::unique_ptr<Mesh> BuildWorldMesh(const std::vector<float>& positions, const std::vector<uint16_t>& indices,
                                     uint32_t meshFlags = MESHF_TRILIST);

// The same mesh handed to an instance (which frees it), owner set.
Mesh* AddWorldMesh(Instance* instance, const std::vector<float>& positions, const std::vector<uint16_t>& indices,
                   uint32_t meshFlags = MESHF_TRILIST);

// Mesh::WriteVXR(folder, name, ...); the file's bytes, or empty on failure.
std::vector<uint8_t> WriteVXR(Mesh& mesh, MaterialLib& lib, const std::string& folder, const std::string& name);
// The same through a temporary folder of its own.
std::vector<uint8_t> VXRBytes(const MeshSpec& desc, int32_t materials = 1,
                              const std::vector<uint32_t>& materialFlags = {});

}  // namespace meshfix
