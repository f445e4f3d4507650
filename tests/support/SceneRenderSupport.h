// Small authored scenes for the drawing tests: quads and faces in meshes
// written as VXR files through the engine's writer, loaded into a scene,
// rendered into a 160 x 120 view at the top left of the screen and read
// back from the device's last presented picture. Golden pictures live in
// golden/ beside this file; VX_UPDATE_GOLDEN=1 writes them anew instead of
// comparing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MaterialLib.h"
#include "Scene.h"
#include "SurfaceTestSupport.h"
#include "View.h"

class Instance;
class Material;

namespace scenefix {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;

// A quad facing the eye: corners counter-clockwise from the bottom left as
// seen from it (x right, y up), one colour (0xAARRGGBB), texture
// coordinates 0..1 over it.
struct Quad {
    float x0, y0, x1, y1, z;
    uint32_t colour;
    uint32_t material = 0;
};

struct MaterialSpec {
    std::string name;
    uint32_t flags = 0;                    // 0x20 blended, 0x100 without depth test, 0x10000 after shadows
    uint32_t srcBlend = 2, destBlend = 1;  // ONE, ZERO: not blended
    std::vector<std::string> frames = {};  // stage 0 textures; more than one animates
    uint32_t animMode = 0;                 // with frames: an AnimMethodCode
    float frameRate = 0.0f;
    std::string video = {};  // a video stage's file instead of frames
};

struct MeshSpec {
    std::string file;  // VXR file name in the scratch folder
    std::vector<Quad> quads;
    uint32_t meshFlags = 0;  // added to MESHF_TRILIST
};

// Writes the mesh (one strip per quad) with an embedded library of the
// materials into folder/file; false on failure.
bool WriteMesh(const std::string& folder, const MeshSpec& mesh, const std::vector<MaterialSpec>& materials);

// A flat four-cornered face: its corners in order round it, its outward
// normal (the corners are put in the order the device draws as front), one
// colour, its material.
struct Face {
    float p[4][3];
    float n[3];
    uint32_t colour;
    uint32_t material = 0;
};

// The six faces of an axis-aligned box.
std::vector<Face> Box(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t colour);
// A level square at height y facing up.
Face Ground(float x0, float z0, float x1, float z1, float y, uint32_t colour, uint32_t material = 0);
// Writes the faces as one strip each, two collision faces a strip (with
// their bounding spheres and planes, so projectors and shadows reach them),
// with the materials embedded; false on failure.
bool WriteFaces(const std::string& folder, const std::string& file, std::vector<Face> faces,
                const std::vector<MaterialSpec>& materials, uint32_t meshFlags);

// The material `wanted` describes (shaders L0NOLIGHTING, L1USEVERTEXONLY,
// L2USEVERTEXPIXEL), for a library the caller owns.
Material* MakeMaterial(const MaterialSpec& wanted);

// A solid w x h 32-bit BMP of one colour.
std::vector<uint8_t> SolidBmp(int32_t w, int32_t h, uint32_t colour);

// The view's part of the last presented picture (0xAARRGGBB).
std::vector<uint32_t> Grab(IDirect3DDevice9* device);

// Compares with golden/name.png: every channel within tolerance, except at
// most badPixels pixels; a message names the first differences. With
// VX_UPDATE_GOLDEN=1 the picture is written as the golden one instead.
::testing::AssertionResult MatchesGolden(const std::vector<uint32_t>& picture, const std::string& name, int tolerance,
                                         int badPixels);

// The engine on the reference device with an empty listed scene and its
// view ("CAMERA" unless mViewName says otherwise) at the origin looking along +z: 160 x 120 pixels at the top
// left, 60 degrees high, planes 1 and 100, clear colour (32, 32, 64). The
// scratch folder is a search path.
class AuthoredSceneTest : public SurfaceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the mesh file and loads it into a new instance (flags as
    // Scene::CreateInstanceFromFile takes them); null on failure.
    Instance* Load(const MeshSpec& mesh, const std::vector<MaterialSpec>& materials, uint32_t flags = 0);
    // An amber quad (x -1..1, y -0.5..1, z 8) on a moving instance that
    // reflects in the scene's plane y = -1.5; null on failure.
    Instance* LoadMirroredQuad();
    // One frame: Scene::Render, Present, and the view's part of the picture.
    std::vector<uint32_t> Frame();

    Scene* mScene = nullptr;
    View* mView = nullptr;
    // Set before SetUp: the engine starts with the shader description
    // files of the CORESHADERS.KAV in this folder (the test runs there).
    std::string mShaderFolder;
    // Set before SetUp: the name the camera view gets.
    std::string mViewName = "CAMERA";
    std::string mOldFolder;
};

}  // namespace scenefix
