/*
 * Authors small scenes and checks how they look. Quads or faces start as a formula-filled mesh
 * from meshfix::BuildMesh, get their real vertices, and are written as a VXR file with materials
 * from MakeMaterial. The fixture loads such a file into a scene of its own, renders and presents
 * it, and Grab returns the pixels that MatchesGolden compares or stores. SetUp and TearDown
 * bracket this with the search path, the scene and, if a shader folder is named, the working
 * directory, which have to be undone in order.
 */
#include "SceneRenderSupport.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "D3D9TestHooks.h"
#include "EngineConfig.h"
#include "EngineObject.h"
#include "Instance.h"
#include "ImageFileWriter.h"
#include "Material.h"
#include "Mesh.h"
#include "MeshFixtures.h"
#include "StageCodes.h"
#include "TextureStage.h"

namespace scenefix {

namespace {

std::string GoldenPath(const std::string& name) {
    return std::string(VX_GOLDEN_DIR) + "/" + name + ".png";
}

// Copies four bytes per value, so the target needs no float alignment but must have room for the
// whole list.
void PutFloats(uint8_t* at, std::initializer_list<float> values) {
    for (float v : values) {
        std::memcpy(at, &v, 4);
        at += 4;
    }
}

}  // namespace

// Returns a new material that the caller must hand on; the writers here give it to a library that
// they later empty. Without frames or a video it gets no stage at all, otherwise a single diffuse
// stage.
Material* MakeMaterial(const MaterialSpec& wanted) {
    auto* m = new Material;
    m->SetName(wanted.name.c_str());
    for (int32_t level = 1; level <= 3; ++level) m->SetShaderName(level, level == 1 ? "L0NOLIGHTING" : "");
    m->SetShaderName(2, "L1USEVERTEXONLY");
    m->SetShaderName(3, "L2USEVERTEXPIXEL");
    m->Assign(wanted.flags);
    m->SetBlend(wanted.srcBlend, wanted.destBlend);
    const bool textured = !wanted.frames.empty() || !wanted.video.empty();
    if (textured) {
        m->SetNumStages(1);
        // The three shader levels share stage 0, so the same texture is used whichever level is
        // drawn.
        for (int32_t level = 1; level <= 3; ++level) {
            m->SetFirstStage(level, 0);
            m->SetNumLevelStages(level, 1);
        }
        TextureStage* stage = m->GetStage(0);
        stage->SetType(STAGE_DIFFUSEMAP);
        // A video takes precedence: if frames are named as well, they are ignored.
        if (!wanted.video.empty()) {
            stage->SetName(wanted.video.c_str(), TEXF_VIDEO);
            stage->SetAnimMode(ANIM_VIDEO);
        } else {
            stage->SetName(wanted.frames[0].c_str(), 0);
            const int32_t frames = int32_t(wanted.frames.size());
            // A lone frame keeps the stage's own animation settings. Several play in the order
            // given, since order is simply 0, 1, 2 and so on.
            if (frames > 1) {
                std::vector<uint32_t> order;
                for (int32_t i = 0; i < frames; ++i) order.push_back(uint32_t(i));
                stage->SetFrameCount(frames);
                stage->SetFrameOrder(order.data(), frames);
                stage->SetAnimMode(wanted.animMode);
                stage->SetAnimRate(wanted.frameRate);
            }
        }
    }
    return m;
}

// Makes one strip of 4 vertices and 6 indices per quad, in the order of layout.quads, and returns
// whether the file was written. Each q.material is a position in materials, as the library is
// filled in that order.
bool WriteMesh(const std::string& folder, const MeshSpec& layout, const std::vector<MaterialSpec>& materials) {
    meshfix::MeshSpec desc;
    desc.name = "AUTHORED";
    desc.flags = MESHF_TRILIST | layout.meshFlags;
    desc.strips.clear();
    for (const Quad& q : layout.quads) desc.strips.push_back({4, 6, false, false, false, q.material});
    std::unique_ptr<Mesh> mesh = meshfix::BuildMesh(desc);
    // Two triangles that share the diagonal from corner 0 to corner 2.
    static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
    for (size_t s = 0; s < layout.quads.size(); ++s) {
        const Quad& q = layout.quads[s];
        MeshStrip& strip = mesh->mStrips[s];
        // Corners run (x0, y0), (x1, y0), (x1, y1), (x0, y1). The texture's v is 1 at y0 and 0 at
        // y1, so the image's top row lies along y1.
        const float xs[4] = {q.x0, q.x1, q.x1, q.x0}, ys[4] = {q.y0, q.y0, q.y1, q.y1};
        const float us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
        for (int v = 0; v < 4; ++v) {
            uint8_t* a = strip.mGeometry + v * kPartGeometrySize;
            // Position and a normal along -z take the first 24 bytes; the vertex colour follows at
            // 24 and the second colour, cleared to zero, at 28.
            PutFloats(a, {xs[v], ys[v], q.z, 0.0f, 0.0f, -1.0f});
            std::memcpy(a + 24, &q.colour, 4);
            std::memset(a + 28, 0, 4);
            uint8_t* c = strip.mTex0 + v * kPartTexSize;
            // Clears the pattern BuildMesh left in the record, so that whatever follows u and v is
            // zero.
            std::memset(c, 0, kPartTexSize);
            PutFloats(c, {us[v], vs[v]});
        }
        std::memcpy(strip.mIndices, kIndices, sizeof kIndices);
    }
    // Must come after the vertices are in place, because BuildMesh leaves placeholder bounds that
    // do not fit them.
    mesh->ComputeBounds(true);
    MaterialLib lib;
    for (const MaterialSpec& m : materials) lib.AddMaterial(MakeMaterial(m), true);
    std::string base = layout.file;
    // WriteVXR adds the extension itself, so "quad.vxr" is passed as "quad". A name without a dot
    // goes through unchanged.
    if (const size_t dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
    const bool ok = mesh->WriteVXR(folder.c_str(), base.c_str(), 0, &lib, false) == VX_OK;
    lib.Clear(true);
    return ok;
}

// The six sides are listed without care for their turning direction, because WriteFaces puts that
// right from each outward normal.
std::vector<Face> Box(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t colour) {
    return {
        {{{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}}, {0, 0, -1}, colour},
        {{{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}}, {0, 0, 1}, colour},
        {{{x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}}, {-1, 0, 0}, colour},
        {{{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}, {1, 0, 0}, colour},
        {{{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}, {0, -1, 0}, colour},
        {{{x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}}, {0, 1, 0}, colour},
    };
}

Face Ground(float x0, float z0, float x1, float z1, float y, uint32_t colour, uint32_t material) {
    return {{{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}}, {0, 1, 0}, colour, material};
}

// Takes the faces by value because it may reorder their corners. Each face becomes one strip, two
// collision triangles and one plane shared by both, so face s owns triangles 2s and 2s + 1. The
// four corners must be given in order around the face and lie in one plane.
bool WriteFaces(const std::string& folder, const std::string& file, std::vector<Face> faces,
                const std::vector<MaterialSpec>& materials, uint32_t meshFlags) {
    meshfix::MeshSpec desc;
    desc.name = "FACES";
    desc.flags = MESHF_TRILIST | meshFlags;
    desc.strips.clear();
    for (const Face& f : faces) desc.strips.push_back({4, 6, false, false, false, f.material});
    desc.faces = int32_t(faces.size()) * 2;
    desc.planes = int32_t(faces.size());
    std::unique_ptr<Mesh> mesh = meshfix::BuildMesh(desc);
    static const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
    for (size_t s = 0; s < faces.size(); ++s) {
        Face& f = faces[s];
        // Front faces turn (p1 - p0) x (p2 - p0) away from the outside.
        float e1[3], e2[3];
        for (int a = 0; a < 3; ++a) e1[a] = f.p[1][a] - f.p[0][a], e2[a] = f.p[2][a] - f.p[0][a];
        const float c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        // Exchanging corners 1 and 3 reverses the turn but keeps the diagonal 0-2. A box's z1
        // side, with e1 = (1, 0, 0) and e2 = (1, 1, 0), has cross product (0, 0, 1) along its
        // normal and is swapped; the z0 side faces the other way and is not.
        if (c[0] * f.n[0] + c[1] * f.n[1] + c[2] * f.n[2] > 0) std::swap(f.p[1], f.p[3]);
        MeshStrip& strip = mesh->mStrips[s];
        // Coordinates belong to the slot, not to the corner as given, so a swapped face shows its
        // texture with u and v exchanged.
        const float us[4] = {0, 1, 1, 0}, vs[4] = {1, 1, 0, 0};
        for (int v = 0; v < 4; ++v) {
            uint8_t* a = strip.mGeometry + v * kPartGeometrySize;
            PutFloats(a, {f.p[v][0], f.p[v][1], f.p[v][2], f.n[0], f.n[1], f.n[2]});
            std::memcpy(a + 24, &f.colour, 4);
            std::memset(a + 28, 0, 4);
            uint8_t* t = strip.mTex0 + v * kPartTexSize;
            std::memset(t, 0, kPartTexSize);
            PutFloats(t, {us[v], vs[v]});
        }
        std::memcpy(strip.mIndices, kIndices, sizeof kIndices);
        for (int k = 0; k < 2; ++k) {
            // These entries replace the generic faces from BuildMesh, whose vertices are always 0,
            // 1, 2 and whose strip numbers simply cycle.
            CollisionFace& face = mesh->mFaces[s * 2 + size_t(k)];
            for (int c = 0; c < 3; ++c) face.vertex[c] = kIndices[k * 3 + c];
            face.stripIndex = uint32_t(s);
            face.plane = uint32_t(s);
            // The file carries each face's bounding sphere.
            float far = 0.0f;
            // The centre is the mean of the three vertices, and the radius reaches the farthest of
            // them. For (0, 0), (1, 0), (1, 1) the centre is (2/3, 1/3) and the radius is the root
            // of 5/9, about 0.745.
            for (int a = 0; a < 3; ++a)
                face.centre[a] = (f.p[face.vertex[0]][a] + f.p[face.vertex[1]][a] + f.p[face.vertex[2]][a]) / 3.0f;
            for (int c = 0; c < 3; ++c) {
                float d2 = 0.0f;
                for (int a = 0; a < 3; ++a)
                    d2 += (f.p[face.vertex[c]][a] - face.centre[a]) * (f.p[face.vertex[c]][a] - face.centre[a]);
                // Compares squared distances, so a single square root after the loop is enough.
                far = std::max(far, d2);
            }
            face.radius = std::sqrt(far);
        }
        // Corner 0 fixes the plane, and the swap above never moves it. The normal is used as
        // given, without normalising: ground at y = -0.5 with normal (0, 1, 0) gets d = 0.5.
        const float d = -(f.n[0] * f.p[0][0] + f.n[1] * f.p[0][1] + f.n[2] * f.p[0][2]);
        mesh->mPlanes[s] = FacePlane{{f.n[0], f.n[1], f.n[2]}, d};
    }
    mesh->ComputeBounds(true);
    MaterialLib lib;
    for (const MaterialSpec& m : materials) lib.AddMaterial(MakeMaterial(m), true);
    std::string base = file;
    if (const size_t dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
    const bool ok = mesh->WriteVXR(folder.c_str(), base.c_str(), 0, &lib, false) == VX_OK;
    lib.Clear(true);
    return ok;
}

std::vector<uint8_t> SolidBmp(int32_t w, int32_t h, uint32_t colour) {
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), colour);
    return imagefile::Bmp(uint32_t(w), uint32_t(h), 32, pixels);
}

// Copies the top left kWidth x kHeight pixels of the presented frame and forces alpha to 0xFF, so
// pictures can be compared whole without stray alpha differences.
std::vector<uint32_t> Grab(IDirect3DDevice9* device) {
    const vxd3d9::PresentedFrame frame = vxd3d9::LastPresentedFrame(device);
    std::vector<uint32_t> out(size_t(kWidth) * kHeight, 0);
    // A frame that is too small yields an empty picture, which MatchesGolden reports as "no
    // picture".
    if (frame.width < UINT(kWidth) || frame.height < UINT(kHeight)) return {};
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            out[size_t(y) * kWidth + size_t(x)] = frame.pixels[size_t(y) * frame.width + size_t(x)] | 0xFF000000u;
    return out;
}

::testing::AssertionResult MatchesGolden(const std::vector<uint32_t>& picture, const std::string& name, int tolerance,
                                         int badPixels) {
    if (picture.size() != size_t(kWidth) * kHeight) return ::testing::AssertionFailure() << "no picture";
    const char* update = std::getenv("VX_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::vector<uint8_t> rgb(picture.size() * 3);
        for (size_t i = 0; i < picture.size(); ++i) {
            rgb[i * 3] = uint8_t(picture[i] >> 16);
            rgb[i * 3 + 1] = uint8_t(picture[i] >> 8);
            rgb[i * 3 + 2] = uint8_t(picture[i]);
        }
        // A failed write fails the check, so an update run cannot pass without its file.
        if (!stbi_write_png(GoldenPath(name).c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3))
            return ::testing::AssertionFailure() << "cannot write " << GoldenPath(name);
        return ::testing::AssertionSuccess() << "written";
    }
    int w = 0, h = 0, channels = 0;
    unsigned char* golden = stbi_load(GoldenPath(name).c_str(), &w, &h, &channels, 3);
    if (!golden) return ::testing::AssertionFailure() << "no golden picture " << GoldenPath(name);
    // Hands the decoded pixels to an owner, so the returns below need no free of their own.
    std::unique_ptr<unsigned char, void (*)(void*)> hold(golden, stbi_image_free);
    if (w != kWidth || h != kHeight) return ::testing::AssertionFailure() << "golden size " << w << "x" << h;
    int bad = 0;
    std::string first;
    for (int32_t i = 0; i < kWidth * kHeight; ++i) {
        const uint32_t p = picture[size_t(i)];
        const int got[3] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
        bool near = true;
        // A pixel counts as near only if each of its three channels is within tolerance; one
        // channel off is enough to make it bad.
        for (int c = 0; c < 3; ++c) near = near && std::abs(got[c] - int(golden[i * 3 + c])) <= tolerance;
        if (near) continue;
        // The message describes the first three bad pixels, while the count goes on to the end.
        if (++bad <= 3) {
            char text[96];
            std::snprintf(text, sizeof text, " (%d,%d) got %06X want %02X%02X%02X;", i % kWidth, i / kWidth,
                          p & 0xFFFFFF, golden[i * 3], golden[i * 3 + 1], golden[i * 3 + 2]);
            first += text;
        }
    }
    // Up to badPixels differing pixels are accepted, so with 5 allowed, 5 pass and 6 fail.
    if (bad > badPixels)
        return ::testing::AssertionFailure() << bad << " pixels differ by more than " << tolerance << ":" << first;
    return ::testing::AssertionSuccess();
}

// Starts the engine on the base fixture's device, then builds a scene with one active view
// covering the kWidth x kHeight picture.
void AuthoredSceneTest::SetUp() {
    SurfaceTest::SetUp();
    if (mShaderFolder.empty()) {
        Start();
    } else {
        // The old directory is remembered before the change, and the change comes before Start so
        // that the engine starts inside the shader folder. It stays in force until TearDown.
        mOldFolder = std::filesystem::current_path().string();
        std::filesystem::current_path(mShaderFolder);
        Start(true, ENGCF_SHADERFILES);
    }
    EngineObject::AddSearchPath(mDir.Path().c_str(), false);
    mScene = new Scene;
    SceneList.Add(mScene, true);
    mScene->CreateView(&mView, mViewName.c_str(), 0);
    mView->SetViewport(0, 0, float(kWidth), float(kHeight), 0);
    mView->SetClipPlanes(1.0f, 100.0f, 0);
    mView->SetFOV(0, 60.0f * View::kDegreesToRadians, VPF_FORCE);
    mView->SetClearColor(32, 32, 64);
    mView->SetActive(true);
}

// Undoes SetUp: the scene goes while the base fixture is still up, and the working directory is
// restored last, only if SetUp changed it.
void AuthoredSceneTest::TearDown() {
    if (mScene) EngineObject::DestroyScene(mScene);
    mScene = nullptr;
    EngineObject::RemoveSearchPath(mDir.Path().c_str(), false);
    SurfaceTest::TearDown();
    if (!mOldFolder.empty()) std::filesystem::current_path(mOldFolder);
}

// Writes the file into the test's own folder and loads it from there. Both checks are EXPECT, so a
// failure is recorded and the test goes on; callers should be ready for a null instance.
Instance* AuthoredSceneTest::Load(const MeshSpec& mesh, const std::vector<MaterialSpec>& materials, uint32_t flags) {
    EXPECT_TRUE(WriteMesh(mDir.Path(), mesh, materials));
    Instance* instance = nullptr;
    EXPECT_EQ(mScene->CreateInstanceFromFile(&instance, mesh.file.c_str(), (mDir / mesh.file).c_str(), nullptr, flags),
              VX_OK)
        << LastText();
    return instance;
}

Instance* AuthoredSceneTest::LoadMirroredQuad() {
    // The reflection plane belongs to the scene and is set before the quad is loaded; the quad and
    // its instance each carry a reflection flag of their own.
    mScene->SetReflectPlane(0.0f, 1.0f, 0.0f, 1.5f);
    Instance* instance = Load({"MIRROR.VXR", {{-1.0f, -0.5f, 1.0f, 1.0f, 8.0f, 0xFFFFC000u}}, MESHF_REFLECT},
                              {{"PLAIN"}}, INSTF_MOVEABLE);
    if (!instance) return nullptr;
    instance->SetFlags(INSTF_REFLECTS);
    instance->SetPosition(0.0f, 0.0f, 0.0f);  // marks the world matrices for the next walk
    return instance;
}

// The order matters: Grab reads the last presented frame, so without the Present it would return
// an earlier picture.
std::vector<uint32_t> AuthoredSceneTest::Frame() {
    mScene->Render(false);
    EXPECT_EQ(Pipe()->Present(), VX_OK);
    return Grab(Device());
}

}  // namespace scenefix
