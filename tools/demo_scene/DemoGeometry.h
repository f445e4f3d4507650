// The shapes of the demo scene, built as meshes in the VXR file form (the
// form Mesh::WriteVXR writes): triangle lists with parts A and C, part E for
// strips drawn with a bump shader, bounds, and collision faces with one
// plane each for the meshes the walk camera stands on.
//
// Winding: a triangle's front is the side its outward normal points to;
// AddTriangle orders the corners so that the renderer's culling (it culls
// triangles that run clockwise on screen; left-handed axes) keeps that side.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Mesh.h"

namespace demo {

struct Vertex {
    float pos[3] = {};
    float normal[3] = {0.0f, 1.0f, 0.0f};
    float uv[2] = {};
    float tangent[3] = {1.0f, 0.0f, 0.0f};
    float binormal[3] = {0.0f, 0.0f, 1.0f};
    uint32_t colour = 0xFFFFFFFFu;
};

struct Strip {
    uint32_t material = 0;  // index into the mesh file's library
    bool bump = false;      // carries tangents and binormals (part E)
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;  // triangle list

    // Appends the vertex; its index.
    uint16_t Add(const Vertex& v);
    // One triangle, its corners ordered so that the side `outward` points to
    // is the front.
    void AddTriangle(uint16_t a, uint16_t b, uint16_t c, const float outward[3]);
    // Four corners in order around the quad.
    void AddQuad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d, const float outward[3]);
};

// The mesh in the file form, named name; with collision, every triangle is
// also a collision face with a plane of its own (what height probes and
// collision tests read). Null when a strip holds more vertices than 16-bit
// indices reach.
std::unique_ptr<Mesh> BuildMesh(const char* name, const std::vector<Strip>& strips, bool collision);

// Turns the strip by yaw radians about the y axis (x towards -z for a
// positive angle) and moves it by (x, y, z): positions, normals, tangents and
// binormals. Static scenery is placed so in its file: the renderer draws the
// meshes of instances that are not moveable as they are, without a world
// matrix.
void Place(Strip& strip, float x, float y, float z, float yaw);
// Grows the strip by factor about the world's origin: positions only
// (directions and texture coordinates stay).
void Scale(Strip& strip, float factor);

// ---- Shapes ----
using HeightField = std::function<float(float x, float z)>;

// A square of side size centred on the origin, cells x cells quads, lifted by
// height; texture coordinates repeat every tile units. Normals from central
// differences of the height. The cells wholly inside hole (x0, z0, x1, z1),
// when given, are left out.
Strip Terrain(float size, int cells, const HeightField& height, float tile, uint32_t material,
              const float* hole = nullptr);
// An axis-aligned box from lo to hi, faces outward, texture coordinates in
// units of tile along each face. Without a bottom face when open.
Strip Box(const float lo[3], const float hi[3], float tile, uint32_t material, bool open);
// A gable roof over the box [lo.x, hi.x] x [lo.z, hi.z] at height base, ridge
// along x at height base + rise.
Strip GableRoof(const float lo[3], const float hi[3], float base, float rise, float tile, uint32_t material);
// A closed cylinder about the y axis with tangents and binormals for a bump
// shader: the tangent along the circumference, the binormal up.
Strip Tower(float radius, float height, int segments, float tile, uint32_t material);
// A sphere about centre, faces outward.
Strip Sphere(const float centre[3], float radius, int rings, int segments, uint32_t material);
// The upper half of a sphere seen from inside (a sky), from elevation
// lowest (radians, below 0 to hide the horizon) to the top; u runs around,
// v from the top (0) to the lowest ring (1).
Strip Dome(float radius, float lowest, int rings, int segments, uint32_t material);
// A flat quad in the plane y = 0 from (x0, z0) to (x1, z1), facing up, or
// standing: in the plane z = 0 from (x0, y0) to (x1, y1), facing -z.
Strip FloorQuad(float x0, float z0, float x1, float z1, float tile, uint32_t material);
Strip WallQuad(float x0, float y0, float x1, float y1, uint32_t material);

}  // namespace demo
