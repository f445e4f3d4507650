/*
 * Makes simple shapes as indexed triangle lists and packs them into a mesh the engine can write to
 * disk. A shape function fills one Strip with vertices and passes its triangles through
 * AddTriangle, which settles the winding from the positions at that moment. Place and Scale may
 * then move the finished vertices. BuildMesh comes last, because it copies the strips into memory
 * allocated from the mesh, and later changes to a Strip no longer reach it. When collision is
 * asked for, it also derives one face and one plane from each triangle.
 */
#include "DemoGeometry.h"

#include <cmath>
#include <cstring>

namespace demo {

namespace {

constexpr float kPi = 3.14159265358979f;

void Sub(const float a[3], const float b[3], float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}

// The result must not be written over a or b: out[0] is stored before the other two components are
// read from the inputs.
void Cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A zero vector is left as it is rather than divided by zero. For example {3, 0, 4} has length 5
// and becomes {0.6, 0, 0.8}.
void Normalise(float v[3]) {
    const float l = std::sqrt(Dot(v, v));
    if (l > 0)
        for (int i = 0; i < 3; ++i) v[i] /= l;
}

Vertex Make(float x, float y, float z, const float n[3], float u, float v) {
    Vertex out;
    out.pos[0] = x, out.pos[1] = y, out.pos[2] = z;
    std::memcpy(out.normal, n, sizeof out.normal);
    out.uv[0] = u, out.uv[1] = v;
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Strips and meshes
// ---------------------------------------------------------------------------
uint16_t Strip::Add(const Vertex& v) {
    vertices.push_back(v);
    // Indices are 16 bits wide, so the last vertex that can be addressed is number 65535. One more
    // would return 0 again; BuildMesh refuses such a strip by its vertex count.
    return uint16_t(vertices.size() - 1);
}

// Callers may give the corners in either order, since b and c are swapped when needed. Only the
// direction of outward counts, not its length. With outward (0, 1, 0), the corners (0,0,0),
// (1,0,0), (1,0,1) give a cross product of (0, -1, 0) and stay as they are; with the last two
// exchanged it is (0, 1, 0) and they are swapped back.
void Strip::AddTriangle(uint16_t a, uint16_t b, uint16_t c, const float outward[3]) {
    float e1[3], e2[3], n[3];
    Sub(vertices[b].pos, vertices[a].pos, e1);
    Sub(vertices[c].pos, vertices[a].pos, e2);
    Cross(e1, e2, n);
    // The renderer culls what runs clockwise on screen: a front runs
    // counter-clockwise, and with left-handed axes e1 x e2 then points away
    // from the eye.
    if (Dot(n, outward) > 0) std::swap(b, c);
    indices.insert(indices.end(), {a, b, c});
}

// The corners must follow the outline, because the quad is split along the diagonal from a to c.
// Both triangles share the four new vertices.
void Strip::AddQuad(const Vertex& a, const Vertex& b, const Vertex& c, const Vertex& d, const float outward[3]) {
    const uint16_t i = Add(a), j = Add(b), k = Add(c), l = Add(d);
    AddTriangle(i, j, k, outward);
    AddTriangle(i, k, l, outward);
}

// Turns about the vertical axis first and moves afterwards, so the shape spins about its own
// origin. A yaw of a quarter turn takes +x to -z. Directions are turned but not moved, and a
// rotation does not mirror, so the winding chosen by AddTriangle still holds.
void Place(Strip& strip, float x, float y, float z, float yaw) {
    const float c = std::cos(yaw), s = std::sin(yaw);
    const auto turn = [&](float v[3]) {
        // Both old values are kept because v[0] is overwritten before v[2] is worked out.
        const float vx = v[0], vz = v[2];
        v[0] = c * vx + s * vz;
        v[2] = -s * vx + c * vz;
    };
    for (Vertex& v : strip.vertices) {
        turn(v.pos);
        turn(v.normal);
        turn(v.tangent);
        turn(v.binormal);
        v.pos[0] += x, v.pos[1] += y, v.pos[2] += z;
    }
}

// WriteMesh calls this after Place, so the offset grows with the shape: the tower placed at z = 32
// ends at 256 with a factor of 8. Normals stay valid under an even positive factor. Texture
// coordinates are not touched, so a repeat of 4 units then covers 32.
void Scale(Strip& strip, float factor) {
    for (Vertex& v : strip.vertices)
        for (float& p : v.pos) p *= factor;
}

// Returns null when a strip has more vertices than 16-bit indices can reach; otherwise the caller
// owns the mesh.
std::unique_ptr<Mesh> BuildMesh(const char* name, const std::vector<Strip>& strips, bool collision) {
    auto mesh = std::make_unique<Mesh>();
    mesh->SetName(name);
    mesh->Assign(MESHF_TRILIST | MESHF_OMNILIGHTS);
    mesh->CreateStrips(int32_t(strips.size()));
    // The triangles of the whole mesh are counted first, because the face and plane arrays are
    // created once, before the loop that fills them.
    int32_t faces = 0;
    for (const Strip& s : strips) {
        if (s.vertices.size() > 65536) return nullptr;
        faces += int32_t(s.indices.size() / 3);
    }
    if (collision) {
        mesh->CreateFaces(faces);
        mesh->CreatePlanes(faces);
    }
    // Runs on across the strips. A house's open box has 10 triangles and its roof 6, so the roof's
    // faces start at 10 and the mesh has 16.
    int32_t face = 0;
    for (int32_t i = 0; i < mesh->mNumStrips; ++i) {
        const Strip& in = strips[size_t(i)];
        MeshStrip& out = mesh->mStrips[i];
        const int32_t n = int32_t(in.vertices.size());
        out.mNumVertices = n;
        out.mNumIndices = int32_t(in.indices.size());
        out.mMaterialIndex = in.material;
        out.mGeometry = mesh->AllocateData(size_t(n) * kPartGeometrySize);
        out.mTex0 = mesh->AllocateData(size_t(n) * kPartTexSize);
        if (in.bump) out.mBump = mesh->AllocateData(size_t(n) * kPartBumpSize);
        for (int32_t v = 0; v < n; ++v) {
            const Vertex& src = in.vertices[size_t(v)];
            // Layout of one geometry record: position at byte 0, normal at 12, first colour at 24.
            // Texture coordinates and the bump vectors go to arrays of their own.
            uint8_t* a = out.mGeometry + size_t(v) * kPartGeometrySize;
            std::memcpy(a, src.pos, 12);
            std::memcpy(a + 12, src.normal, 12);
            std::memcpy(a + 24, &src.colour, 4);  // colour 1 stays 0
            std::memcpy(out.mTex0 + size_t(v) * kPartTexSize, src.uv, 8);
            if (in.bump) {
                std::memcpy(out.mBump + size_t(v) * kPartBumpSize, src.tangent, 12);
                std::memcpy(out.mBump + size_t(v) * kPartBumpSize + 12, src.binormal, 12);
            }
        }
        out.mIndices = reinterpret_cast<uint16_t*>(mesh->AllocateData(in.indices.size() * 2));
        std::memcpy(out.mIndices, in.indices.data(), in.indices.size() * 2);
        // The flags must match the arrays filled above; MSF_BUMP is set only when mBump was
        // allocated.
        out.Assign(MSF_GEOMETRY | MSF_TEX0 | (in.bump ? uint32_t(MSF_BUMP) : 0u));
        if (!collision) continue;
        for (size_t t = 0; t + 2 < in.indices.size(); t += 3, ++face) {
            CollisionFace& f = mesh->mFaces[face];
            const float* p[3];
            for (int c = 0; c < 3; ++c) {
                // These indices count within the strip named by stripIndex, not across the mesh.
                f.vertex[c] = in.indices[t + size_t(c)];
                p[c] = in.vertices[f.vertex[c]].pos;
            }
            f.stripIndex = uint32_t(i);
            f.plane = uint32_t(face);
            float e1[3], e2[3];
            FacePlane& plane = mesh->mPlanes[face];
            Sub(p[1], p[0], e1);
            Sub(p[2], p[0], e2);
            Cross(e1, e2, plane.normal);
            // The plane faces where the face does: along its vertex normals.
            float facing[3] = {};
            // The cross product follows the winding, which AddTriangle turns away from the front,
            // so it usually has to be flipped. The sum of the three vertex normals decides; its
            // length does not matter.
            for (int c = 0; c < 3; ++c)
                for (int a = 0; a < 3; ++a) facing[a] += in.vertices[f.vertex[c]].normal[a];
            if (Dot(plane.normal, facing) < 0)
                for (float& x : plane.normal) x = -x;
            Normalise(plane.normal);
            // Points p on the plane satisfy Dot(normal, p) = d, so any corner will do. The top of
            // a house box, 4 high and scaled by 8, gets the normal (0, 1, 0) and d = 32.
            plane.d = Dot(plane.normal, p[0]);
        }
    }
    // Bounds and collision data are prepared only now, when the strips, faces and planes have
    // their contents.
    mesh->ComputeBounds(true);
    if (collision) mesh->PrepareCollisionFaces(true);
    return mesh;
}

// ---------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------
Strip Terrain(float size, int cells, const HeightField& height, float tile, uint32_t material, const float* hole) {
    // A grid of (cells + 1) squared vertices shared between neighbouring cells: 60 cells over 300
    // units give steps of 5 and 3721 vertices. More than 255 cells a side would pass the 16-bit
    // index limit.
    Strip s;
    s.material = material;
    const float step = size / float(cells), half = size / 2;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i) {
            const float x = -half + step * float(i), z = -half + step * float(j);
            // The normal comes from the height difference across two steps along each axis. Flat
            // ground gives (0, 2 * step, 0), which is straight up; a rise of 1 per unit along x
            // with a step of 5 gives (-10, 10, 0). At the border this samples one step outside the
            // grid, so height must be defined there too.
            float n[3] = {height(x - step, z) - height(x + step, z), 2 * step,
                          height(x, z - step) - height(x, z + step)};
            Normalise(n);
            s.Add(Make(x, height(x, z), z, n, x / tile, z / tile));
        }
    const float up[3] = {0, 1, 0};
    const auto at = [&](int i, int j) { return uint16_t(j * (cells + 1) + i); };
    // The hole is given as least x, least z, greatest x, greatest z. Only cells wholly inside it
    // are dropped, so a cell that straddles its edge is kept. A null hole drops nothing, and is
    // tested before it is read.
    const auto inHole = [&](int i, int j) {
        const float x0 = -half + step * float(i), z0 = -half + step * float(j);
        return hole && x0 >= hole[0] && z0 >= hole[1] && x0 + step <= hole[2] && z0 + step <= hole[3];
    };
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            if (inHole(i, j)) continue;
            s.AddTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1), up);
            s.AddTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1), up);
        }
    return s;
}

// Each face gets four vertices of its own, because corners shared between faces could not hold the
// separate normals that keep the edges sharp.
Strip Box(const float lo[3], const float hi[3], float tile, uint32_t material, bool open) {
    Strip s;
    s.material = material;
    // Each face: its normal axis and sign; the two axes spanning it.
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            // An open box lacks its underside.
            if (open && axis == 1 && side == 0) continue;
            // Picks the two axes other than the face's own: z and y for the x faces, x and z for
            // top and bottom, x and y for the z faces.
            const int u = axis == 0 ? 2 : 0, v = axis == 1 ? 2 : 1;
            float n[3] = {};
            n[axis] = side ? 1.0f : -1.0f;
            const float fixed = side ? hi[axis] : lo[axis];
            Vertex c[4];
            const float us[4] = {lo[u], hi[u], hi[u], lo[u]}, vs[4] = {lo[v], lo[v], hi[v], hi[v]};
            for (int k = 0; k < 4; ++k) {
                float p[3];
                p[axis] = fixed, p[u] = us[k], p[v] = vs[k];
                // Texture rows run downwards while heights run upwards, so the second coordinate
                // is negated to keep pictures upright on the walls.
                c[k] = Make(p[0], p[1], p[2], n, us[k] / tile, -vs[k] / tile);
            }
            s.AddQuad(c[0], c[1], c[2], c[3], n);
        }
    return s;
}

// The ridge runs along x, halfway between the z limits. Heights come from base and rise alone; the
// y of lo and hi is not read.
Strip GableRoof(const float lo[3], const float hi[3], float base, float rise, float tile, uint32_t material) {
    Strip s;
    s.material = material;
    // The slope's true length sets the texture repeat, so tiles are not stretched by the pitch.
    // For the houses it is the root of 2.5² + 3.4², about 4.22, or 1.41 repeats of 3 units.
    const float midZ = (lo[2] + hi[2]) / 2, top = base + rise,
                slope = std::sqrt(rise * rise + (midZ - lo[2]) * (midZ - lo[2]));
    for (int side = 0; side < 2; ++side) {
        const float edge = side ? hi[2] : lo[2];
        // At right angles to the slope: the side at lo climbs along (0, rise, run), and its dot
        // product with (0, run, -rise) is 0.
        float n[3] = {0, midZ - lo[2], side ? rise : -rise};
        Normalise(n);
        s.AddQuad(Make(lo[0], base, edge, n, lo[0] / tile, 0), Make(hi[0], base, edge, n, hi[0] / tile, 0),
                  Make(hi[0], top, midZ, n, hi[0] / tile, slope / tile),
                  Make(lo[0], top, midZ, n, lo[0] / tile, slope / tile), n);
    }
    for (int end = 0; end < 2; ++end) {
        const float x = end ? hi[0] : lo[0];
        const float n[3] = {end ? 1.0f : -1.0f, 0, 0};
        const uint16_t a = s.Add(Make(x, base, lo[2], n, lo[2] / tile, 0));
        const uint16_t b = s.Add(Make(x, base, hi[2], n, hi[2] / tile, 0));
        const uint16_t c = s.Add(Make(x, top, midZ, n, midZ / tile, rise / tile));
        s.AddTriangle(a, b, c, n);
    }
    return s;
}

Strip Tower(float radius, float height, int segments, float tile, uint32_t material) {
    Strip s;
    s.material = material;
    // Makes BuildMesh store the tangents and binormals set below.
    s.bump = true;
    const float around = 2 * kPi * radius;
    for (int i = 0; i < segments; ++i) {
        const float a0 = 2 * kPi * float(i) / float(segments), a1 = 2 * kPi * float(i + 1) / float(segments);
        Vertex c[4];
        const float angles[4] = {a0, a1, a1, a0}, heights[4] = {0, 0, height, height};
        for (int k = 0; k < 4; ++k) {
            const float n[3] = {std::cos(angles[k]), 0, std::sin(angles[k])};
            // The first coordinate is the arc length in tiles. As segments do not share vertices,
            // the last one ends at the full turn, about 3.93 repeats for radius 2.5 and tile 4,
            // instead of running back to 0.
            c[k] = Make(radius * n[0], heights[k], radius * n[2], n, around * angles[k] / (2 * kPi) / tile,
                        -heights[k] / tile);
            // The tangent points the way the angle, and so the first texture coordinate, grows.
            const float t[3] = {-n[2], 0, n[0]}, b[3] = {0, 1, 0};
            std::memcpy(c[k].tangent, t, sizeof t);
            std::memcpy(c[k].binormal, b, sizeof b);
        }
        // The normal at the segment's middle serves only to choose the winding; the corners keep
        // their own normals, so the wall shades as round.
        const float mid[3] = {std::cos((a0 + a1) / 2), 0, std::sin((a0 + a1) / 2)};
        s.AddQuad(c[0], c[1], c[2], c[3], mid);
    }
    // The cap: a fan about its centre.
    const float up[3] = {0, 1, 0};
    // The cap cannot reuse the wall's top vertices, whose normals point sideways.
    const uint16_t centre = s.Add(Make(0, height, 0, up, 0, 0));
    for (int i = 0; i < segments; ++i) {
        const float a0 = 2 * kPi * float(i) / float(segments), a1 = 2 * kPi * float(i + 1) / float(segments);
        const uint16_t p = s.Add(Make(radius * std::cos(a0), height, radius * std::sin(a0), up,
                                      radius * std::cos(a0) / tile, radius * std::sin(a0) / tile));
        const uint16_t q = s.Add(Make(radius * std::cos(a1), height, radius * std::sin(a1), up,
                                      radius * std::cos(a1) / tile, radius * std::sin(a1) / tile));
        s.AddTriangle(centre, p, q, up);
    }
    return s;
}

// Rows run from the top pole to the bottom one. The last column repeats the positions of the first
// with a texture coordinate of 1, so the picture closes without running backwards in the last
// segment.
Strip Sphere(const float centre[3], float radius, int rings, int segments, uint32_t material) {
    Strip s;
    s.material = material;
    for (int r = 0; r <= rings; ++r)
        for (int i = 0; i <= segments; ++i) {
            const float theta = kPi * float(r) / float(rings), phi = 2 * kPi * float(i) / float(segments);
            const float n[3] = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            s.Add(Make(centre[0] + radius * n[0], centre[1] + radius * n[1], centre[2] + radius * n[2], n,
                       float(i) / float(segments), float(r) / float(rings)));
        }
    const auto at = [&](int r, int i) { return uint16_t(r * (segments + 1) + i); };
    for (int r = 0; r < rings; ++r)
        for (int i = 0; i < segments; ++i) {
            float mid[3];
            const Vertex& v = s.vertices[at(r, i)];
            const Vertex& w = s.vertices[at(r + 1, i + 1)];
            for (int a = 0; a < 3; ++a) mid[a] = v.normal[a] + w.normal[a];
            // At a pole a whole row falls on one point, so one triangle of each cell there has no
            // area and is left out. With 16 rings and 24 segments that leaves 720 triangles.
            if (r > 0) s.AddTriangle(at(r, i), at(r, i + 1), at(r + 1, i + 1), mid);
            if (r < rings - 1) s.AddTriangle(at(r, i), at(r + 1, i + 1), at(r + 1, i), mid);
        }
    return s;
}

Strip Dome(float radius, float lowest, int rings, int segments, uint32_t material) {
    Strip s;
    s.material = material;
    for (int r = 0; r <= rings; ++r)
        for (int i = 0; i <= segments; ++i) {
            const float t = float(r) / float(rings);
            // Elevation falls from straight up at t = 0 to lowest, in radians, at t = 1. A
            // negative lowest carries the rim below the horizon: -0.2 at radius 900 puts it about
            // 179 units down.
            const float elevation = kPi / 2 - t * (kPi / 2 - lowest), phi = 2 * kPi * float(i) / float(segments);
            const float d[3] = {std::cos(elevation) * std::cos(phi), std::sin(elevation),
                                std::cos(elevation) * std::sin(phi)};
            // Lit from inside: the normal faces the centre.
            const float n[3] = {-d[0], -d[1], -d[2]};
            s.Add(Make(radius * d[0], radius * d[1], radius * d[2], n, float(i) / float(segments), t));
        }
    const auto at = [&](int r, int i) { return uint16_t(r * (segments + 1) + i); };
    for (int r = 0; r < rings; ++r)
        for (int i = 0; i < segments; ++i) {
            float inward[3];
            const Vertex& v = s.vertices[at(r + 1, i)];
            const Vertex& w = s.vertices[at(r + 1, i + 1)];
            for (int a = 0; a < 3; ++a) inward[a] = v.normal[a] + w.normal[a];
            // Only the top row shrinks to a point; the rim is open, so the second triangle is
            // always needed.
            if (r > 0) s.AddTriangle(at(r, i), at(r, i + 1), at(r + 1, i + 1), inward);
            s.AddTriangle(at(r, i), at(r + 1, i + 1), at(r + 1, i), inward);
        }
    return s;
}

// Lies at height 0 until Place lifts it. Texture coordinates are the local x and z in tiles, so
// the pond, 12 by 8 with a tile of 6, shows 2 by 1.33 repeats.
Strip FloorQuad(float x0, float z0, float x1, float z1, float tile, uint32_t material) {
    Strip s;
    s.material = material;
    const float up[3] = {0, 1, 0};
    s.AddQuad(Make(x0, 0, z0, up, x0 / tile, z0 / tile), Make(x1, 0, z0, up, x1 / tile, z0 / tile),
              Make(x1, 0, z1, up, x1 / tile, z1 / tile), Make(x0, 0, z1, up, x0 / tile, z1 / tile), up);
    return s;
}

// Faces -z and shows the whole picture once, its top row at y1 and its left edge at x0 for a
// viewer looking along +z.
Strip WallQuad(float x0, float y0, float x1, float y1, uint32_t material) {
    Strip s;
    s.material = material;
    const float front[3] = {0, 0, -1};
    s.AddQuad(Make(x0, y0, 0, front, 0, 1), Make(x1, y0, 0, front, 1, 1), Make(x1, y1, 0, front, 1, 0),
              Make(x0, y1, 0, front, 0, 0), front);
    return s;
}

}  // namespace demo
