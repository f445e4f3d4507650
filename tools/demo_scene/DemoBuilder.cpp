// Index:
//   Materials        the demo's materials by shading kind and stages
//   Terrain          the height of the ground
//   DemoBuilder      the steps of one run
#include "DemoBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "Animation.h"
#include "AnimationWriter.h"
#include "DX9Pipe.h"
#include "DemoGeometry.h"
#include "DemoPictures.h"
#include "DisplayDriver.h"
#include "ErrorReporter.h"
#include "KAVFile.h"
#include "KAVWrite.h"
#include "Material.h"
#include "MaterialLib.h"
#include "PipeState.h"
#include "VideoWriter.h"
#include "ViewerSettings.h"

namespace demo {

namespace fs = std::filesystem;

// ===================== Materials =====================
namespace {

// SelfLit: the diffuse techniques on a material lit by its own emissive
// white alone, so it shows its texture as it is, like Unlit, but carries the
// material's alpha, which the viewer's cross-fades set.
enum class Shading { Diffuse, Specular, Bump, CubeMap, Unlit, SelfLit };

// The technique for each of the three shader levels, and how many of the
// material's stages it samples. The fixed-function level 0 combines exactly
// the stages of its level, each as its own type and blend say, so a level
// holds only the stages its technique reads.
struct ShadingDesc {
    const char* shaders[3];
    int32_t stages[3];
};
const ShadingDesc kShadings[] = {
    {{"L0DIFFUSET0", "L1DIFFUSET0", "L2DIFFUSET0"}, {1, 1, 1}},
    {{"L0SPECULART0", "L1SPECULART0", "L2SPECULART0"}, {1, 1, 1}},
    {{"L0BUMPT0", "L1BUMPT0", "L2BUMPT0"}, {1, 2, 2}},
    {{"L0CMAPT0", "L1CMAPT0", "L2CMAPT0"}, {2, 2, 2}},
    {{"L0NOLIGHTING", "L1NOLIGHTINGT0", "L2NOLIGHTINGT0"}, {1, 1, 1}},
    {{"L0DIFFUSET0", "L1DIFFUSET0", "L2DIFFUSET0"}, {1, 1, 1}},
};

constexpr uint32_t kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6;
constexpr uint32_t kMaterialNoDepth = 0x100;  // drawn without the depth test

struct StageDesc {
    const char* texture;
    int32_t type = STAGE_DIFFUSEMAP;
    int32_t frames = 1;
    uint32_t anim = 0;  // AnimMethodCode for frames or video
    float fps = 0.0f;
    int32_t blend = BLEND_MULTIPLY;  // over the lit colour, or what the stages below made
    // Above 0: texels of less alpha are not drawn, blended or not.
    uint32_t alphaRef = 0;
};

struct MaterialDesc {
    const char* name;
    Shading shading;
    std::vector<StageDesc> stages;
    uint32_t flags = 0;  // MATF_BLENDED, kMaterialNoDepth
    float alpha = 1.0f;
    uint32_t specular = 0;
    float power = 1.0f;
};

Material* MakeMaterial(const MaterialDesc& d) {
    auto* m = new Material;
    m->SetName(d.name);
    m->SetFlags(d.flags);
    const int32_t n = int32_t(d.stages.size());
    m->SetNumStages(n);
    for (int32_t i = 0; i < n; ++i) {
        const StageDesc& in = d.stages[size_t(i)];
        TextureStage* s = m->GetStage(i);
        const bool video = in.anim == ANIM_VIDEO;
        s->SetName(in.texture, TEXF_TRILINEAR | (video ? uint32_t(TEXF_VIDEO) : 0u) |
                                   (in.alphaRef ? uint32_t(TEXF_ALPHATEST) : 0u));
        s->SetAlphaRef(in.alphaRef);
        if (!video) s->SetMipLevels(TEXF_AUTOMIP, 0);
        s->SetType(in.type);
        s->SetStageBlend(in.blend);
        s->SetFrameCount(in.frames);
        if (in.frames >= 2) {
            std::vector<uint32_t> order;
            for (int32_t f = 0; f < in.frames; ++f) order.push_back(uint32_t(f));
            s->SetFrameOrder(order.data(), in.frames);
        }
        if (in.anim) {
            s->SetAnimMode(in.anim);
            s->SetAnimRate(in.fps);
        }
    }
    const ShadingDesc& shading = kShadings[int(d.shading)];
    for (int32_t level = 1; level <= 3; ++level) {
        m->SetFirstStage(level, 0);
        m->SetNumLevelStages(level, std::min(n, shading.stages[level - 1]));
        m->SetShaderName(level, shading.shaders[level - 1]);
    }
    if (d.flags & MATF_BLENDED) {
        m->SetBlend(kBlendSrcAlpha, kBlendInvSrcAlpha);
        m->SetAlphaFloat(MATCOLOR_DIFFUSE, d.alpha);
    }
    m->SetColor(MATCOLOR_SPECULAR, d.specular);
    if (d.shading == Shading::SelfLit) {
        m->SetColor(MATCOLOR_DIFFUSE, 0);
        m->SetColor(MATCOLOR_EMISSIVE, 0xFFFFFF);
    }
    m->SetPower(d.power);
    return m;
}

const MaterialDesc kGrass{"GRASS", Shading::Diffuse, {{"GRASS.DDS"}}};
const MaterialDesc kPlaster{"PLASTER", Shading::Diffuse, {{"PLASTER.TGA"}}};
const MaterialDesc kRoof{"ROOF", Shading::Specular, {{"ROOF.PNG"}}, 0, 1.0f, 0x404040, 12.0f};
const MaterialDesc kStone{"STONE", Shading::Bump, {{"STONE.DDS"}, {"STONEN.TGA", STAGE_BUMPMAP}}};
const MaterialDesc kWater{
    "WATER", Shading::Diffuse, {{"WATER.PNG", STAGE_DIFFUSEMAP, 8, ANIM_CYCLE, 8.0f}}, MATF_BLENDED, 0.75f};
// The reflection lies over the plaster by the cube stage's blend factor.
const MaterialDesc kChrome{"CHROME",
                           Shading::CubeMap,
                           {{"PLASTER.TGA"}, {.texture = "ENVCUBE.DDS", .type = STAGE_CUBEMAP, .blend = BLEND_LERP}},
                           0,
                           1.0f,
                           0xFFFFFF,
                           40.0f};
const MaterialDesc kScreen{"SCREEN", Shading::Unlit, {{"SCREEN.BIK", STAGE_VIDEOMAP, 1, ANIM_VIDEO, 10.0f}}};
// The sky: one frame per time of day and weather, chosen by the viewer.
const MaterialDesc kSky{"SKY",
                        Shading::Unlit,
                        {{"SKY.DDS", STAGE_DIFFUSEMAP, kSkyFrames, ANIM_MANUAL, 0.0f}},
                        kMaterialNoDepth};
const MaterialDesc kSun{"SUN", Shading::Unlit, {{"SUN.PNG"}}, MATF_BLENDED | kMaterialNoDepth};

// The five domes: their instance and material names, and their cloud layer.
struct DomeDesc {
    const char* name;
    const char* texture;
    int layer;
};
const DomeDesc kDomes[] = {{"DAY", "DOMEDAY.DDS", 0},
                           {"SUNSET", "DOMESUNSET.DDS", 1},
                           {"NIGHT", "DOMENIGHT.DDS", 2},
                           {"SUNRISE", "DOMESUNRISE.DDS", 3},
                           {"CLOUDY", "DOMECLOUDY.DDS", 4}};

}  // namespace

// ===================== Terrain =====================
namespace {

// Flat within 30 metres of the origin (the village), gentle hills beyond.
float GroundHeight(float x, float z) {
    const float r = std::sqrt(x * x + z * z), flat = DemoBuilder::kFlatRadius / DemoBuilder::kVillageScale;
    const float t = std::fmin(1.0f, std::fmax(0.0f, (r - flat) / flat));
    const float ramp = t * t * (3 - 2 * t);
    const float hills =
        3.0f * (std::sin(x * 0.045f) * std::cos(z * 0.053f) + 1.0f) + 1.5f * std::sin((x + 2 * z) * 0.07f);
    return ramp * hills;
}

}  // namespace

// ===================== DemoBuilder =====================
DemoBuilder::DemoBuilder(fs::path output, fs::path sources, fs::path coreShaders)
    : mOutput(std::move(output)), mSources(std::move(sources)), mCoreShaders(std::move(coreShaders)) {
    mData = mOutput / kSceneFolder / kDataFolder;
}

bool DemoBuilder::Fail(const std::string& why) {
    mError = why;
    return false;
}

bool DemoBuilder::Build() {
    std::error_code ec;
    fs::create_directories(mData, ec);
    if (!ec) fs::create_directories(mOutput / kAnimFolder, ec);
    if (ec) return Fail("cannot make " + mData.string() + ": " + ec.message());
    return CopySources() && WriteSettings() && WriteTextures() && WriteVideo() && WriteMeshes() && WriteAnimations() &&
           WriteArchive();
}

namespace {

bool ReadText(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.good() || in.eof();
}

bool WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return out.good();
}

// The template with each "$(KEY)" replaced by its value.
std::string Expand(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [key, value] : values) {
        const std::string mark = "$(" + key + ")";
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    }
    return text;
}

}  // namespace

bool DemoBuilder::CopySources() {
    for (const auto& [from, to] : {std::pair{mCoreShaders, mOutput / "CORESHADERS.KAV"},
                                   std::pair{mSources / kWalkParams, mOutput / kWalkParams}}) {
        std::error_code ec;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (ec) return Fail("cannot copy " + from.string() + ": " + ec.message());
    }
    // One scene text, two ways of finding its files.
    std::string scene;
    if (!ReadText(mSources / kSceneTemplate, scene)) return Fail("cannot read " + std::string(kSceneTemplate));
    const std::string folder = std::string(kSceneFolder) + "\\";
    const struct {
        const char* file;
        std::string description, source;
    } scenes[] = {
        {kLooseScene, "Vornex demo village (loose files)", "SEARCHPATH=\"" + folder + kDataFolder + "\""},
        {kArchiveScene, "Vornex demo village (from the archive)", "KAVFILE=(" + folder + kArchive + ")"},
    };
    for (const auto& s : scenes) {
        const std::string text = Expand(scene, {{"DESCRIPTION", s.description}, {"SOURCE", s.source}});
        if (!WriteText(mOutput / kSceneFolder / s.file, text)) return Fail(std::string("cannot write ") + s.file);
    }
    return true;
}

bool DemoBuilder::WriteSettings() {
    viewer::ViewerSettings s;
    std::snprintf(s.sceneFile, sizeof s.sceneFile, "%s", kLooseScene);
    s.sceneDirs.Add(kSceneFolder);
    s.rootDirs.Add(".");
    s.shaderDirs.Add(".");
    s.animDirs.Add(kAnimFolder);
    // The setup dialog lists the animation folder and offers the vane.
    s.applyAnim = 1;
    std::snprintf(s.animFile, sizeof s.animFile, "%s", kAnimFile);
    s.windowMode = 1;
    // 1024 x 768: the smallest mode in which the heads-up display's lines
    // stand apart (at 640 x 480 and 800 x 600 they run into each other). In
    // 32 bits, the colour the pictures are made in; 60 Hz when listed.
    if (DisplayDriver* driver = CurrentDisplayDriver) {
        int32_t chosen = -1;
        for (int32_t i = 0; DisplayMode* m = driver->GetMode(i); ++i)
            if (m->mWidth == 1024 && m->mHeight == 768 && m->mDepth == 32 &&
                (chosen < 0 || (m->mRefresh == 60 && driver->GetMode(chosen)->mRefresh != 60)))
                chosen = i;
        if (chosen < 0) return Fail("the display driver has no 1024 x 768 mode in 32 bits");
        s.videoMode = chosen;
    }
    return WriteText(mOutput / "SETUP2.INI", viewer::FormatViewerSettings(s)) || Fail("cannot write SETUP2.INI");
}

bool DemoBuilder::WriteTextures() {
    IDirect3DDevice9* device = CurrentDX9Pipe ? CurrentDX9Pipe->mDevice : nullptr;
    if (!device) return Fail("no device for the textures");
    PictureWriter w(device);
    const auto at = [&](const char* name) { return (mData / name).string(); };
    bool ok = w.SaveDds(at("GRASS.DDS"), 256, 256, D3DFMT_DXT1, Grass) &&
              w.SaveDds(at("STONE.DDS"), 256, 256, D3DFMT_DXT1, StoneBlocks) &&
              w.SaveFlat(at("STONEN.TGA"), D3DXIFF_TGA, 256, 256, StoneNormals) &&
              w.SaveFlat(at("PLASTER.TGA"), D3DXIFF_TGA, 128, 128, Plaster) &&
              w.SaveFlat(at("ROOF.PNG"), D3DXIFF_PNG, 128, 128, RoofTiles) &&
              w.SaveFlat(at("SUN.PNG"), D3DXIFF_PNG, 64, 64, SunDisc) && w.SaveCube(at("ENVCUBE.DDS"), 32, Environment);
    for (int f = 0; ok && f < 8; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "WATER%.2d.PNG", f);
        ok = w.SaveFlat(at(name), D3DXIFF_PNG, 64, 64, [f](float u, float v) { return Water(f, 8, u, v); });
    }
    for (int f = 0; ok && f < kSkyFrames; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "SKY%.2d.DDS", f);
        ok = w.SaveDds(at(name), 256, 128, D3DFMT_DXT1, [f](float u, float v) { return SkyFrame(f, u, v); });
    }
    for (const DomeDesc& d : kDomes)
        ok = ok && w.SaveDds(at(d.texture), 256, 256, D3DFMT_DXT5,
                             [layer = d.layer](float u, float v) { return DomeLayer(layer, u, v); });
    return ok || Fail(w.Error());
}

bool DemoBuilder::WriteVideo() {
    VideoWriteSettings video;
    video.width = video.height = 64;
    video.frames = 20;
    video.fps = 10;
    std::string why;
    const auto pixel = [&](int f, int x, int y) {
        return VideoPicture(f, video.frames, x, y, video.width, video.height);
    };
    return WriteVideoFile((mData / "SCREEN.BIK").string(), video, pixel, &why) || Fail("SCREEN.BIK: " + why);
}

namespace {

struct Placement {
    float x = 0, y = 0, z = 0, yaw = 0;
};

struct MeshDesc {
    std::string name;
    std::vector<const MaterialDesc*> materials;  // the file's library, in strip index order
    std::vector<Strip> strips;
    bool collision = false;
    Placement at;  // where the scenery stands in the world
    std::vector<std::string> channels = {};  // animation channel templates, by name
};

bool WriteMesh(const fs::path& folder, MeshDesc d, float scale, std::string& error) {
    for (Strip& s : d.strips) {
        Place(s, d.at.x, d.at.y, d.at.z, d.at.yaw);
        Scale(s, scale);
    }
    std::unique_ptr<Mesh> mesh = BuildMesh(d.name.c_str(), d.strips, d.collision);
    if (!mesh) {
        error = d.name + ": a strip has too many vertices";
        return false;
    }
    if (!d.channels.empty()) {
        mesh->mChannels = mesh->AllocateData(d.channels.size() * kAnimationChannelSize);
        if (!mesh->mChannels) return (error = d.name + ": no memory for its channels", false);
        mesh->mNumChannels = int32_t(d.channels.size());
        for (size_t i = 0; i < d.channels.size(); ++i) {
            AnimationChannel channel;
            std::snprintf(channel.name, sizeof channel.name, "%s", d.channels[i].c_str());
            channel.Encode(mesh->mChannels + i * kAnimationChannelSize);
        }
    }
    MaterialLib lib;
    for (const MaterialDesc* m : d.materials) lib.AddMaterial(MakeMaterial(*m), true);
    const bool ok = mesh->WriteVXR(folder.string().c_str(), d.name.c_str(), 0, &lib, false) == VX_OK;
    if (!ok) error = ErrorReporter::LastErrorText();
    lib.Clear(true);
    return ok;
}

}  // namespace

bool DemoBuilder::WriteMeshes() {
    const float houseLo[3] = {-4, 0, -3}, houseHi[3] = {4, 4, 3};
    const float roofLo[3] = {-4.4f, 0, -3.4f}, roofHi[3] = {4.4f, 0, 3.4f};
    const float plinthLo[3] = {-0.8f, 0, -0.8f}, plinthHi[3] = {0.8f, 0.6f, 0.8f};
    const float ball[3] = {0, 1.8f, 0};
    const float frameLo[3] = {-2.2f, 0, 0.01f}, frameHi[3] = {2.2f, 3.7f, 0.3f};
    const std::vector<Strip> house = {Box(houseLo, houseHi, 4, 0, true), GableRoof(roofLo, roofHi, 4, 2.5f, 3, 1)};
    // The village, in metres: kVillageScale sizes it for the walk.
    const std::vector<MeshDesc> village = {
        // Grass repeats every 8 units once scaled, as fine as it was before.
        {"TERRAIN", {&kGrass}, {Terrain(300, 60, GroundHeight, 8 / DemoBuilder::kVillageScale, 0)}, true, {}},
        {"HOUSE01", {&kPlaster, &kRoof}, house, true, {-12, 0, 20, 0.4f}},
        {"HOUSE02", {&kPlaster, &kRoof}, house, true, {13, 0, 22, -0.5f}},
        // Its weather vane is the channel the animation file turns.
        {"TOWER", {&kStone}, {Tower(2.5f, 12, 24, 4, 0)}, true, {0, 0, 32, 0}, {kVaneChannel}},
        // A hair above the flat ground, where the scene's reflect plane lies.
        {"POND", {&kWater}, {FloorQuad(-6, -4, 6, 4, 6, 0)}, false, {0, 0.03f, 11, 0}},
        {"CHROME",
         {&kPlaster, &kChrome},
         {Box(plinthLo, plinthHi, 2, 0, true), Sphere(ball, 1.2f, 16, 24, 1)},
         false,
         {7, 0, 8, 0}},
        {"SCREEN",
         {&kPlaster, &kScreen},
         {Box(frameLo, frameHi, 2, 0, true), WallQuad(-2, 0.5f, 2, 3.5f, 1)},
         false,
         {-7, 0, 9, 0}},
    };
    // The sky's parts move with the camera: moveable instances place them.
    std::vector<MeshDesc> sky = {
        {"SKY", {&kSky}, {Dome(900, -0.2f, 12, 32, 0)}, false, {}},
        {"SUN", {&kSun}, {WallQuad(-40, -40, 40, 40, 0)}, false, {}},
    };
    // The sun's disc stands 800 units along its instance's z axis, facing back.
    for (Vertex& v : sky.back().strips[0].vertices) v.pos[2] = 800;
    std::vector<MaterialDesc> domeMaterials;
    domeMaterials.reserve(std::size(kDomes));
    // The viewer fades the domes by their materials' alpha, and once a fade
    // has ended draws the arriving dome unblended: its clouds are cut out by
    // the alpha test, so that the sky frame shows between them either way.
    for (const DomeDesc& d : kDomes)
        domeMaterials.push_back({d.name,
                                 Shading::SelfLit,
                                 {{.texture = d.texture, .alphaRef = kCloudEdge}},
                                 MATF_BLENDED | kMaterialNoDepth});
    for (size_t i = 0; i < std::size(kDomes); ++i)
        sky.push_back(
            {std::string("DOME") + kDomes[i].name, {&domeMaterials[i]}, {Dome(850, -0.1f, 10, 32, 0)}, false, {}});
    for (const MeshDesc& d : village)
        if (!WriteMesh(mData, d, kVillageScale, mError)) return false;
    for (const MeshDesc& d : sky)
        if (!WriteMesh(mData, d, 1.0f, mError)) return false;
    return true;
}

bool DemoBuilder::WriteAnimations() {
    // One turn of the vane about the vertical in 4 seconds: 33 keys at 8 a
    // second, 11.25 degrees apart (well inside the half turn a slerp between
    // neighbours must stay under), at the top of the tower.
    anm::Description vane;
    vane.name = "VANE";
    vane.framesPerSecond = 8.0f;
    anm::Track track{kVaneChannel, -1, {}};
    for (int k = 0; k <= 32; ++k) {
        anm::Key key;
        key.time = float(k) / 8.0f;
        key.position = {0.0f, 12.6f * kVillageScale, 32.0f * kVillageScale};
        key.rotation = anm::AxisAngle(0, 1, 0, float(k) * 2.0f * 3.14159265f / 32.0f);
        track.keys.push_back(key);
    }
    vane.tracks = {track};
    std::string why;
    return anm::Write((mOutput / kAnimFolder / kAnimFile).string(), vane, &why) || Fail(why);
}

bool DemoBuilder::WriteArchive() {
    std::vector<KAVAddRecord> records;
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(mData, ec))
        if (e.is_regular_file()) files.push_back(e.path());
    if (ec) return Fail("cannot list " + mData.string());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        KAVAddRecord r{};
        const std::string path = f.string();
        if (path.size() >= sizeof r.path) return Fail("path too long for the archive: " + path);
        std::strcpy(r.path, path.c_str());
        // Meshes shrink well; the images are compressed already or nearly.
        r.attributes = f.extension() == ".vxr" ? uint32_t(KAVEF_COMPRESSED) : 0u;
        records.push_back(r);
    }
    KAVFile writer;
    const fs::path archive = mOutput / kSceneFolder / kArchive;
    if (writer.Write(records.data(), archive.string().c_str(), nullptr, int(records.size()), KAVW_COMPRESS) != VX_OK)
        return Fail(std::string("archive: ") + ErrorReporter::LastErrorText());
    return true;
}

}  // namespace demo
