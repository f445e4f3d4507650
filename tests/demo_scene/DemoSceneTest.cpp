// The demo folder as the build leaves it, read the way the viewer reads it:
// from its own working folder, the scene through the engine with the core
// shaders of CORESHADERS.KAV, every error the engine dispatches counted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Animation.h"
#include "DemoBuilder.h"
#include "DisplayDriver.h"
#include "EngineObject.h"
#include "ErrorReporter.h"
#include "Instance.h"
#include "KAVFile.h"
#include "Light.h"
#include "Material.h"
#include "MemFile.h"
#include "Mesh.h"
#include "PipeState.h"
#include "PixelShader.h"
#include "Shader.h"
#include "ShaderSampler.h"
#include "Scene.h"
#include "MaterialLib.h"
#include "PlayerController.h"
#include "SceneState.h"
#include "SurfaceTestSupport.h"
#include "TextureStage.h"
#include "VideoFile.h"
#include "View.h"
#include "ViewerRun.h"
#include "ViewerSettings.h"

namespace {

namespace fs = std::filesystem;
using demo::DemoBuilder;

const fs::path kDemo = VORNEX_DEMO_DIR;
const fs::path kData = kDemo / DemoBuilder::kSceneFolder / DemoBuilder::kDataFolder;

// Every mesh file the scene names, with the instance that loads it; the
// sky's children live under SKYBOXI.
struct MeshUse {
    const char* instance;
    const char* parent;
    const char* file;
};
const MeshUse kMeshes[] = {
    {"TERRAIN", nullptr, "TERRAIN.VXR"},     {"TOWER", nullptr, "TOWER.VXR"},
    {"HOUSE01", nullptr, "HOUSE01.VXR"},     {"HOUSE02", nullptr, "HOUSE02.VXR"},
    {"POND", nullptr, "POND.VXR"},           {"CHROME", nullptr, "CHROME.VXR"},
    {"SCREEN", nullptr, "SCREEN.VXR"},       {"SKY", "SKYBOXI", "SKY.VXR"},
    {"DAY", "SKYBOXI", "DOMEDAY.VXR"},       {"SUNSET", "SKYBOXI", "DOMESUNSET.VXR"},
    {"NIGHT", "SKYBOXI", "DOMENIGHT.VXR"},   {"SUNRISE", "SKYBOXI", "DOMESUNRISE.VXR"},
    {"CLOUDY", "SKYBOXI", "DOMECLOUDY.VXR"}, {"SUN", "SKYBOXI", "SUN.VXR"},
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int gDispatched = 0;
std::string gDispatchedText;
void CountError(int32_t, const char* text) {
    ++gDispatched;
    gDispatchedText += std::string(text) + "\n";
}

class DemoSceneTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        ASSERT_TRUE(fs::is_directory(kDemo)) << "the build makes " << kDemo;
        mOldFolder = fs::current_path();
        fs::current_path(kDemo);
        // The viewer's start: core shaders from CORESHADERS.KAV in the working
        // folder.
        Start(true, ENGCF_SHADERFILES);
        gDispatched = 0;
        gDispatchedText.clear();
        ErrorReporter::SetErrorCallback(CountError, -128);
    }
    void TearDown() override {
        ErrorReporter::SetErrorCallback(nullptr, ErrorReporter::kInitialMask);
        if (mScene) EngineObject::DestroyScene(mScene);
        mScene = nullptr;
        SurfaceTest::TearDown();
        fs::current_path(mOldFolder);
    }

    // Loads the scene file as the viewer does: the folder and the file name
    // joined, the shadow flags of the default settings.
    void Load(const char* file) {
        const std::string path = std::string(DemoBuilder::kSceneFolder) + "\\" + file;
        EXPECT_EQ(EngineObject::CountSceneMeshFiles(path.c_str()), int32_t(std::size(kMeshes)));
        ASSERT_EQ(EngineObject::CreateScene(&mScene, path.c_str(), viewer::ViewerSettings().shadow), VX_OK)
            << LastText() << gDispatchedText;
        EXPECT_EQ(gDispatched, 0) << gDispatchedText;
        // Nothing recorded either: a texture found by its second name leaves
        // no trace of the first try.
        EXPECT_EQ(ErrorReporter::LastErrorCode(), 0) << LastText();
    }

    Instance* Find(const MeshUse& m) const {
        Instance* parent = m.parent ? mScene->FindInstance(m.parent, nullptr) : nullptr;
        return mScene->FindInstance(m.instance, parent);
    }

    // The checks both ways of loading share.
    void ExpectWholeScene() {
        for (const MeshUse& m : kMeshes) {
            SCOPED_TRACE(m.instance);
            Instance* instance = Find(m);
            ASSERT_NE(instance, nullptr);
            ASSERT_EQ(instance->NumMeshes(), 1);
            Mesh* mesh = instance->GetMesh(0);
            for (int32_t s = 0; s < mesh->GetNumStrips(); ++s) {
                MeshStrip* strip = mesh->GetStrip(s);
                ASSERT_NE(strip->mMaterial, nullptr);
                EXPECT_NE(strip->mShader, nullptr) << strip->mMaterial->GetName();
                // Every stage of the strip's level holds its texture (or video).
                Material* material = strip->mMaterial;
                for (int32_t i = material->GetStageBegin(); i < material->GetStageEnd(); ++i)
                    EXPECT_NE(material->GetStage(i)->GetTextures(), nullptr) << material->GetName() << " stage " << i;
            }
        }
        ASSERT_NE(mScene->FindView("MAINVIEW", nullptr), nullptr);
        Light* sun = mScene->FindLight("FDIRECT01", nullptr);
        ASSERT_NE(sun, nullptr);
        EXPECT_TRUE(sun->IsActive());
        ASSERT_NE(mScene->FindLight("LAMP01", nullptr), nullptr);
    }

    Scene* mScene = nullptr;
    fs::path mOldFolder;
};

TEST_F(DemoSceneTest, LoadsFromLooseFilesWithoutAnError) {
    Load(DemoBuilder::kLooseScene);
    ExpectWholeScene();
}

// The animation file the setup dialog offers binds to the tower's vane
// channel and turns it: 33 keys at 8 a second, a quarter turn a second.
TEST_F(DemoSceneTest, TheVaneAnimationPlaysOnTheTower) {
    Load(DemoBuilder::kLooseScene);
    AnimationFile* file = nullptr;
    const std::string name = std::string(DemoBuilder::kAnimFolder) + "\\" + DemoBuilder::kAnimFile;
    ASSERT_EQ(mScene->LoadAnimationFile(&file, name.c_str()), VX_OK) << ErrorReporter::LastErrorText();
    EXPECT_EQ(file->GetFrameCount(), 33);
    EXPECT_FLOAT_EQ(file->GetDuration(), 33 * (1.0f / 8.0f));
    Mesh* tower = mScene->FindInstance("TOWER", nullptr)->GetMesh(0);
    ASSERT_EQ(tower->AttachAnimation(file), VX_OK);
    AnimationController* vane = tower->FindAnimationController("VANE");
    ASSERT_NE(vane, nullptr);
    ASSERT_EQ(vane->GetChannelCount(), 1);
    EXPECT_STREQ(vane->GetChannel(0)->name, DemoBuilder::kVaneChannel);
    EXPECT_TRUE(vane->GetChannel(0)->IsBound());
    // Row 0 of a turn by a about y is (cos a, 0, sin a); 1 s is a quarter turn.
    const float* m = vane->GetChannel(0)->matrix;
    for (const auto& [t, a] : {std::pair{0.0f, 0.0f}, std::pair{1.0f, 1.5707964f}, std::pair{2.5f, 3.926991f}}) {
        tower->SetAnimationTime(vane, t);
        EXPECT_NEAR(m[0], std::cos(a), 1e-4f) << t;
        EXPECT_NEAR(m[2], std::sin(a), 1e-4f) << t;
        EXPECT_NEAR(m[13], 12.6f * DemoBuilder::kVillageScale, 1e-4f) << t;
    }
}

TEST_F(DemoSceneTest, LoadsFromItsArchiveWithoutAnError) {
    Load(DemoBuilder::kArchiveScene);
    ExpectWholeScene();
}

// What each special mesh is there to show survives the load.
TEST_F(DemoSceneTest, TheMeshesCarryWhatTheyDemonstrate) {
    Load(DemoBuilder::kLooseScene);
    // The tower's strips are drawn with the bump shaders: 88-byte vertices.
    Mesh* tower = mScene->FindInstance("TOWER", nullptr)->GetMesh(0);
    for (int32_t s = 0; s < tower->GetNumStrips(); ++s)
        EXPECT_EQ(tower->GetStrip(s)->VertexStride(), kWorldBumpVertexSize);
    // The pond's water animates.
    Mesh* pond = mScene->FindInstance("POND", nullptr)->GetMesh(0);
    EXPECT_TRUE(pond->Flags() & MESHF_ANIMATED);
    EXPECT_EQ(pond->GetStrip(0)->mMaterial->GetStage(0)->GetFrameCount(), 8);
    // The screen plays the video.
    TextureStage* screen = EngineObject::GetMaterialLib()->FindMaterial("SCREEN")->GetStage(0);
    ASSERT_NE(screen->GetVideo(), nullptr);
    EXPECT_EQ(screen->GetVideo()->GetWidth(), 64);
    // The sky has a frame for every time of day and weather, stepped by hand.
    TextureStage* sky = EngineObject::GetMaterialLib()->FindMaterial("SKY")->GetStage(0);
    EXPECT_EQ(sky->GetFrameCount(), 7);
    EXPECT_EQ(sky->GetAnimMode() & ANIM_METHODMASK, ANIM_MANUAL);
    for (const char* dome : {"DAY", "SUNSET", "NIGHT", "SUNRISE", "CLOUDY"})
        EXPECT_NE(EngineObject::GetMaterialLib()->FindMaterial(dome), nullptr) << dome;
    // The ground: flat at the start, hills beyond, collision faces for the
    // walk camera's probe.
    Mesh* ground = mScene->FindInstance("TERRAIN", nullptr)->GetMesh(0);
    EXPECT_EQ(ground->GetNumCollisionFaces(), 60 * 60 * 2);
    float lowest = 1e9f, highest = -1e9f;
    for (int32_t v = 0; v < ground->GetVertexCount(); ++v) {
        float x, y, z;
        ground->GetVertexPosition(v, &x, &y, &z);
        lowest = std::min(lowest, y);
        highest = std::max(highest, y);
        if (x * x + z * z <= DemoBuilder::kFlatRadius * DemoBuilder::kFlatRadius) {
            EXPECT_EQ(y, 0.0f) << x << ", " << z;
        }
    }
    // Hills of 3 (sin cos + 1) + 1.5 sin metres, faded in from 30 to 60
    // metres out: within [-1.5, 7.5] metres, and a walk of a few metres up
    // and down.
    const float metre = DemoBuilder::kVillageScale;
    EXPECT_GE(lowest, -1.5f * metre);
    EXPECT_LE(highest, 7.5f * metre);
    EXPECT_GT(highest - lowest, 4.0f * metre);
}

// The demo at the shader level its settings ask for, where texture stages
// are combined by fixed function: each material level holds the stages its
// technique describes, and each stage combines as the technique's stage
// says (a normal map modulated in paints the tower blue; a cube map stage
// without its blend leaves the chrome ball without its reflection).
class DemoSceneLowestLevelTest : public DemoSceneTest {
protected:
    void SetUp() override {
        mShaderLevelLimit = 4;
        DemoSceneTest::SetUp();
    }
};

// The presets a stage of this type and blend gives, or -1 when it gives none.
std::pair<int32_t, int32_t> Presets(int32_t type, int32_t blend) {
    TextureStage stage;
    stage.SetType(type);
    stage.SetStageBlend(blend);
    const StageBlendState before = stage.GetBlendState();
    stage.ApplyBlendPresets();
    const StageBlendState after = stage.GetBlendState();
    if (after.GetColorPreset() == before.GetColorPreset() && after.GetAlphaPreset() == before.GetAlphaPreset())
        return {-1, -1};
    return {after.GetColorPreset(), after.GetAlphaPreset()};
}

TEST_F(DemoSceneLowestLevelTest, EachMaterialCombinesTheStagesItsTechniqueDescribes) {
    Load(DemoBuilder::kLooseScene);
    for (const MeshUse& m : kMeshes) {
        Mesh* mesh = Find(m)->GetMesh(0);
        for (int32_t s = 0; s < mesh->GetNumStrips(); ++s) {
            const MeshStrip* strip = mesh->GetStrip(s);
            Material* material = strip->mMaterial;
            SCOPED_TRACE(material->GetName());
            ASSERT_NE(strip->mShader, nullptr);
            const PixelShader* pixel = strip->mShader->GetPixelShader(0);
            ASSERT_NE(pixel, nullptr);
            ASSERT_FALSE(pixel->IsProgrammable());
            const int32_t stages = material->GetStageEnd() - material->GetStageBegin();
            EXPECT_EQ(stages, pixel->GetSamplerCount());
            if (stages != pixel->GetSamplerCount()) continue;
            for (int32_t k = 0; k < pixel->GetSamplerCount(); ++k) {
                const ShaderSampler* sampler = pixel->GetSampler(k);
                const auto wanted = Presets(sampler->GetStageType(), sampler->GetStageBlend());
                if (wanted.first < 0) continue;  // left to the stage
                const StageBlendState got = material->GetStage(material->GetStageBegin() + k)->GetBlendState();
                EXPECT_EQ(got.GetColorPreset(), wanted.first) << "stage " << k;
                EXPECT_EQ(got.GetAlphaPreset(), wanted.second) << "stage " << k;
            }
        }
    }
}

// The settings start the viewer in 1024 x 768 in 32 bits, a mode of the
// software device's list (the one the generator ran on).
TEST_F(DemoSceneTest, SettingsChooseThe32BitMode) {
    viewer::ViewerSettings s;
    const std::string text = ReadText(kDemo / "SETUP2.INI");
    viewer::ParseViewerSettings(text.data(), text.size(), &s);
    ASSERT_NE(CurrentDisplayDriver, nullptr);
    const DisplayMode* mode = CurrentDisplayDriver->GetMode(s.videoMode);
    ASSERT_NE(mode, nullptr) << s.videoMode;
    EXPECT_EQ(mode->mWidth, 1024);
    EXPECT_EQ(mode->mHeight, 768);
    EXPECT_EQ(mode->mDepth, 32);
}

// The viewer on a copy of the demo folder, as a user starts it: Up held for
// three seconds at the viewer's own walking pace, then let go, strolls from
// the start past the pond towards the tower and stops inside the village
// (the box round its buildings and the start in front of them), the eye at
// eye height over the flat green all the way.
TEST_F(DemoSceneTest, ThreeSecondsOfWalkingStayInTheVillage) {
    Load(DemoBuilder::kLooseScene);
    float lo[2] = {0, 0}, hi[2] = {0, 0};  // x and z, from the start
    for (const char* name : {"TOWER", "HOUSE01", "HOUSE02", "POND", "CHROME", "SCREEN"}) {
        const Mesh* mesh = mScene->FindInstance(name, nullptr)->GetMesh(0);
        for (int32_t v = 0; v < mesh->GetVertexCount(); ++v) {
            float x, y, z;
            mesh->GetVertexPosition(v, &x, &y, &z);
            lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
            lo[1] = std::min(lo[1], z), hi[1] = std::max(hi[1], z);
        }
    }
    float pondFar = 0;
    const Mesh* pond = mScene->FindInstance("POND", nullptr)->GetMesh(0);
    for (int32_t v = 0; v < pond->GetVertexCount(); ++v) {
        float x, y, z;
        pond->GetVertexPosition(v, &x, &y, &z);
        pondFar = std::max(pondFar, z);
    }

    TempFolder folder;
    fs::copy(kDemo, folder.Path(), fs::copy_options::recursive);
    // The walk does not depend on the picture's size: the driver's first
    // (smallest) mode keeps the run short.
    std::string settings = folder.ReadFile("SETUP2.INI");
    const size_t mode = settings.find("VideoMode=(");
    ASSERT_NE(mode, std::string::npos);
    settings.replace(mode, settings.find(')', mode) + 1 - mode, "VideoMode=(0)");
    folder.WriteFile("SETUP2.INI", settings);
    // Frames of a quarter second of scene time (the software renderer is
    // slow under the sanitizers): Up from frame 2 to 14, a report every
    // frame until well after the walk has come to rest.
    std::string script = "dialog ok\nframetime 0.25\nat 2 hold 0xC8 12\nat 24 press 0x01\n";
    for (int frame = 0; frame <= 22; ++frame) script += "at " + std::to_string(frame) + " report\n";
    folder.WriteFile("walk.txt", script);
    const ViewerRun run =
        RunViewerIn(VX_VIEWER_PATH, folder, "VORNEX_VIEWER_SCRIPT=walk.txt QT_QPA_PLATFORM=offscreen");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<WalkReport> reports = ReadWalkReports(run.out);
    ASSERT_EQ(reports.size(), 23u) << run.out << run.err;
    EXPECT_EQ(reports.front().walk[2], 0.0f);
    for (const WalkReport& r : reports) {
        SCOPED_TRACE("frame " + std::to_string(r.frame));
        EXPECT_GE(r.walk[0], lo[0]);
        EXPECT_LE(r.walk[0], hi[0]);
        EXPECT_GE(r.walk[2], lo[1]);
        EXPECT_LE(r.walk[2], hi[1]);
        EXPECT_NEAR(r.eye[1], 1.71f, 1e-3f) << "off the flat green";
    }
    // It walked: past the pond, and at rest for the last reports.
    const WalkReport& last = reports.back();
    EXPECT_GT(last.walk[2], pondFar);
    EXPECT_EQ(reports[reports.size() - 2].walk[2], last.walk[2]) << "still moving";
}

// The viewer on a copy of the demo folder, in the mode its settings start
// it in, with the heads-up display at its fullest (S four times): each of
// its four lines (frame rate, camera, groups, objects) shows whole. Each
// line starts with two capitals' worth of letters ("FP", "LO", "Gr", "OB"),
// whose white rows are the font's cap height; a line whose lower rows the
// next line's black box covers shows fewer. (At 640 x 480 and 800 x 600 the
// display's own line spacing cuts all but the last line so.)
TEST(DemoFolder, HeadsUpLinesShowWholeInTheStartingMode) {
    TempFolder folder;
    fs::copy(kDemo, folder.Path(), fs::copy_options::recursive);
    folder.WriteFile("hud.txt",
                     "dialog ok\n"
                     "at 1 press 0x1F\nat 3 press 0x1F\nat 5 press 0x1F\nat 7 press 0x1F\n"
                     "at 9 picture hud.png\n"
                     "at 10 press 0x01\n");
    const ViewerRun run = RunViewerIn(VX_VIEWER_PATH, folder, "VORNEX_VIEWER_SCRIPT=hud.txt QT_QPA_PLATFORM=offscreen");
    ASSERT_EQ(run.status, 0) << run.err;
    const QImage picture(QString::fromStdString(folder.At("hud.png")));
    ASSERT_FALSE(picture.isNull()) << run.err;
    EXPECT_EQ(picture.width(), 1024);
    EXPECT_EQ(picture.height(), 768);
    // The columns of the first two letters, from the display's left margin;
    // the runs of rows holding their white on the lines' black (a white
    // cloud of the sky behind is no letter), in the top quarter.
    const int left = int(0.00625f * float(picture.width())) + 1, right = left + picture.width() / 64;
    std::vector<std::pair<int, int>> runs;  // first and last row
    for (int y = 0; y < picture.height() / 4; ++y) {
        bool white = false, black = false;
        for (int x = left; x < right; ++x) {
            const QRgb c = picture.pixel(x, y);
            white = white || (qRed(c) > 160 && qGreen(c) > 160 && qBlue(c) > 160 && std::abs(qRed(c) - qBlue(c)) < 40);
            black = black || (qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40);
        }
        if (!white || !black) continue;
        if (!runs.empty() && runs.back().second == y - 1)
            runs.back().second = y;
        else
            runs.push_back({y, y});
    }
    std::string seen;
    for (const auto& [first, last] : runs) seen += " " + std::to_string(first) + "-" + std::to_string(last);
    ASSERT_EQ(runs.size(), 4u) << "rows of the lines' first letters:" << seen;
    const int capHeight = runs.back().second - runs.back().first + 1;
    EXPECT_GE(capHeight, 6) << seen;
    for (const auto& [first, last] : runs) EXPECT_EQ(last - first + 1, capHeight) << "a line cut short:" << seen;
}

TEST(DemoFolder, ArchiveHoldsEveryDataFile) {
    KAVFile archive;
    ASSERT_EQ(archive.Open((kDemo / DemoBuilder::kSceneFolder / DemoBuilder::kArchive).c_str()), VX_OK)
        << ErrorReporter::LastErrorText();
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(kData)) files.push_back(e.path().filename().string());
    EXPECT_EQ(archive.mCount, files.size());
    for (const std::string& f : files) {
        MemFile* member = archive.ReadMember(f.c_str());
        ASSERT_NE(member, nullptr) << f;
        EXPECT_EQ(member->mSize, fs::file_size(kData / f)) << f;
        EngineObject::CloseMemFile(member);
    }
}

TEST(DemoFolder, SettingsLeadTheViewerToTheScene) {
    viewer::ViewerSettings s;
    const std::string text = ReadText(kDemo / "SETUP2.INI");
    viewer::ParseViewerSettings(text.data(), text.size(), &s);
    EXPECT_STREQ(s.sceneFile, DemoBuilder::kLooseScene);
    EXPECT_TRUE(fs::is_regular_file(kDemo / s.sceneDirs.Selected() / s.sceneFile));
    EXPECT_TRUE(fs::is_regular_file(kDemo / s.shaderDirs.Selected() / "CORESHADERS.KAV"));
    EXPECT_TRUE(fs::is_directory(kDemo / s.animDirs.Selected()));
    EXPECT_EQ(s.applyAnim, 1);
    EXPECT_STREQ(s.animFile, DemoBuilder::kAnimFile);
    EXPECT_TRUE(fs::is_regular_file(kDemo / s.animDirs.Selected() / s.animFile));
    EXPECT_EQ(s.windowMode, 1);
    // Everything else is the viewer's own default.
    EXPECT_EQ(s.shadow, viewer::ViewerSettings().shadow);
    // Each scene file opens with the description the scene list shows.
    for (const char* scene : {DemoBuilder::kLooseScene, DemoBuilder::kArchiveScene}) {
        const std::string first = ReadText(kDemo / DemoBuilder::kSceneFolder / scene).substr(0, 12);
        EXPECT_EQ(first, "//DescFile=\"") << scene;
    }
}

TEST(DemoFolder, WalkCameraFileParses) {
    viewer::PlayerController p;
    p.ReadParams((kDemo / DemoBuilder::kWalkParams).c_str());
    // The values written in data/demo/WALKCAM.TXT.
    const struct {
        const char* key;
        std::vector<float> got, want;
    } cases[] = {
        {"FORE", {p.mFore[0], p.mFore[1], p.mFore[2]}, {12, 20, 40}},
        {"AFT", {p.mAft[0], p.mAft[1], p.mAft[2]}, {8, 20, 40}},
        {"STRAFE", {p.mStrafe[0], p.mStrafe[1], p.mStrafe[2]}, {6, 25, 50}},
        {"EYERATE", {p.mEyeRate[0], p.mEyeRate[1]}, {2.0f, 0.7f}},
        {"XMODEL", {p.mWaves[0].frequency, p.mWaves[0].amplitude, p.mWaves[0].amplitudePerSpeed}, {1.0f, 0, 0.004f}},
        {"YMODEL", {p.mWaves[1].frequency, p.mWaves[1].amplitude, p.mWaves[1].amplitudePerSpeed}, {2.0f, 0, 0.008f}},
        {"heights", {p.mEyeHeight, p.mStepHeight, p.mInsHeight}, {1.71f, 0.4f, 0.9f}},
        {"rates", {p.mYawRate, p.mLookRate, p.mJumpRate}, {2.5f, 2.0f, 4.0f}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.key;
    EXPECT_EQ(p.mWaves[0].function, viewer::BobWave::kSin);
    EXPECT_EQ(p.mWaves[1].function, viewer::BobWave::kCos);
}

}  // namespace
