// Scene files written by the tests: views, lights and instances, nested
// includes through search paths and an archive, load progress, failures and
// the bad input a file can hold.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EngineState.h"
#include "FileState.h"
#include "Instance.h"
#include "KAVFile.h"
#include "Light.h"
#include "LoadProgress.h"
#include "MeshFixtures.h"
#include "Projector.h"
#include "ReflectionMapper.h"
#include "SceneRenderSupport.h"
#include "SceneState.h"
#include "SceneTestSupport.h"
#include "ShadowObject.h"
#include "View.h"

namespace {

constexpr float kDeg = 0.01745433f;


}  // namespace

TEST_F(SceneFileTest, ViewsLightsAndInstances) {
    Write("main.scn",
          "//DescFile=a test scene\n"
          "AMBIENTCOLOR=(10,20,30)\n"
          "FOGMODE=LINEAR\n"
          "FOGCOLOR=(1,2,3)\n"
          "FOGIN=(-5)\n"
          "FOGOUT=(500)\n"
          "REFLECTPLANE=(0,2,0,5)\n"
          "VIEW=(MainView)\n"
          "  POS=(0,0,10)\n"
          "  FOV=(10,60)\n"
          "  COLOR=(1, 2, 3)\n"
          "  CLIPPLANES=(2,900)\n"
          "  SIZE=(640,480)\n"
          "  CENTER=(320,240)\n"
          "  CLEAR=TRUE\n"
          "  VIEW=(INSET)\n"
          "    SIZE=(100,80)\n"
          "    CENTER=(60,50)\n"
          "  }\n"
          "}\n"
          "LIGHT=(SUN)\n"
          "  TYPE=DIRECTIONAL\n"
          "  DIR=(0,-2,0)\n"
          "  COLOR=(255,200,100)\n"
          "  CASTSHADOW=FALSE\n"
          "}\n"
          "INSTANCE=(CAR)\n"
          "  MOVEABLE=TRUE\n"
          "  POS=(1,2,3)\n"
          "  ORIENT=(0,1.5,0)\n"
          "  LIGHT=(HEADLIGHT)\n"
          "    TYPE=OMNI\n"
          "    POS=(0,0,1)\n"
          "    RANGE=(0,50)\n"
          "    INTENSITY=(0.5)\n"
          "  }\n"
          "  INSTANCE=(WHEEL)\n"
          "    POS=(1,0,0)\n"
          "  }\n"
          "}\n"
          "INSTANCE=(ROCK)\n"
          "  SPECIAL1=(7)\n"
          "  RENDER=FALSE\n"
          "}\n");
    ASSERT_EQ(Load("main.scn"), VX_OK) << LastText();
    ASSERT_NE(mScene, nullptr);
    EXPECT_EQ(SceneList.Find(mScene), mScene);
    EXPECT_TRUE(mScene->Flags() & SCENEF_FILELOADED);
    uint32_t ambient = 0;
    mScene->GetAmbientColorPacked(&ambient);
    EXPECT_EQ(ambient, 0x0A141Eu);
    EXPECT_EQ(mScene->GetFogMode(), FOG_LINEAR);
    EXPECT_EQ(mScene->GetFogIn(), -5.0f) << "FOGIN is stored unchecked";
    EXPECT_EQ(mScene->GetFogOut(), 500.0f);
    EXPECT_EQ(mScene->GetFogColorPacked(), 0x010203u);
    EXPECT_TRUE(mScene->Flags() & SCENEF_REFLECTPLANE);

    // Views: the nested one is the outer one's child, not in the scene list.
    ASSERT_EQ(mScene->mViews.Num(), 1);
    View* view = mScene->FindView("mainview", nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Flags(), 0x462u);
    EXPECT_EQ(view->GetClearColorPacked(), 0x010203u);
    EXPECT_EQ(view->Width(), 640);
    EXPECT_EQ(view->X(), 0);
    float h, v;
    view->GetFOV(&h, &v);
    EXPECT_FLOAT_EQ(v, 60 * kDeg) << "only the second FOV value counts";
    EXPECT_EQ(view->GetNearClip(), 2.0f);
    float x, y, z;
    view->GetPosition(&x, &y, &z);
    EXPECT_EQ(z, 10.0f);
    View* inset = mScene->FindView("INSET", view);
    ASSERT_NE(inset, nullptr);
    EXPECT_EQ(inset->GetParent(), view);
    EXPECT_EQ(inset->X(), 10);
    EXPECT_EQ(inset->Y(), 10);
    EXPECT_EQ(inset->Flags(), 0x460u) << "no CLEAR line";

    // Lights: the file's directional light replaces the default and always
    // casts shadows.
    Light* sun = mScene->GetDirectionalLight(0);
    ASSERT_NE(sun, nullptr);
    EXPECT_STREQ(sun->GetName(), "SUN");
    EXPECT_EQ(mScene->mLights[LIGHTGROUP_DIRECTIONAL].Num(), 1);
    EXPECT_TRUE(sun->Flags() & LIGHTF_CASTSHADOW);
    EXPECT_TRUE(sun->IsActive());
    EXPECT_EQ(sun->GetColorPacked(LIGHT_DIFFUSE), 0xFFC864u);
    EXPECT_FLOAT_EQ(sun->GetDirection()[1], -1.0f);
    Light* head = mScene->FindLight("headlight", nullptr);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->GetRange(), 50.0f);
    EXPECT_EQ(head->GetIntensity(LIGHT_AMBIENT), 0.5f);
    EXPECT_EQ(mScene->GetNumActiveOmniLights(), 1);

    // Instances: the tree, the lists, the pose.
    Instance* car = mScene->FindInstance("CAR", nullptr);
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(head->GetParentInstance(), car);
    EXPECT_TRUE(car->Flags() & INSTF_GROUPSPHERE) << "top level with a child";
    EXPECT_EQ(mScene->mDynamicInstances.Find(car), car);
    Instance* wheel = mScene->FindInstance("WHEEL", car);
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->GetParent(), car);
    car->GetPosOrient(&x, &y, &z, nullptr, &h, nullptr);
    EXPECT_EQ(y, 2.0f);
    EXPECT_FLOAT_EQ(h, 1.5f);
    Instance* rock = mScene->FindInstance("ROCK", nullptr);
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(mScene->mStaticInstances.Find(rock), rock);
    uint32_t special = 0;
    rock->GetSpecial(&special, INSTF_SPECIAL1);
    EXPECT_EQ(special, 7u);
    EXPECT_TRUE(rock->Flags() & INSTF_NORENDER);
    EXPECT_EQ(SceneSearchPaths.Num(), 0);
}

TEST_F(SceneFileTest, NestedIncludesThroughSearchPathsAndAnArchive) {
    // main.scn -> (search path parts/) LEVEL1.SCN -> (archive) INNER.SCN
    //                                             -> (backslash path) SUB\DEEP.SCN
    Write("inner.scn", "INSTANCE=(FROMARCHIVE)\n}\n");
    WriteArchive("pack.kav", {"inner.scn"});
    Write("sub/deep.scn", "LIGHT=(DEEPLAMP)\nTYPE=OMNI\n}\n");
    Write("parts/level1.scn", SearchPathLine() +
                                  "KAVFILE=PACK.KAV\n"
                                  "INCLUDEFILE=\"INNER.SCN\"\n" +
                                  SearchPathLine() +  // the include closed the paths: name it again
                                  "INCLUDEFILE=\"SUB\\DEEP.SCN\"\n"
                                  "INSTANCE=(LEVEL1)\n}\n");
    Write("main.scn", SearchPathLine("parts") + "INCLUDEFILE=\"LEVEL1.SCN\"\nINSTANCE=(MAIN)\n}\n");
    ASSERT_EQ(Load("main.scn"), VX_OK) << LastText();
    EXPECT_NE(mScene->FindInstance("FROMARCHIVE", nullptr), nullptr);
    EXPECT_NE(mScene->FindInstance("LEVEL1", nullptr), nullptr);
    EXPECT_NE(mScene->FindInstance("MAIN", nullptr), nullptr);
    EXPECT_NE(mScene->FindLight("DEEPLAMP", nullptr), nullptr);
    EXPECT_EQ(SceneArchives.Num(), 0) << "closed at the end of the load";
    EXPECT_EQ(SceneSearchPaths.Num(), 0);
    EXPECT_TRUE(EngineOpts.globalSearch);
}

TEST_F(SceneFileTest, IncludeClosesTheIncludersSearchPaths) {
    Write("parts/a.scn", "INSTANCE=(A)\n}\n");
    Write("parts/b.scn", "INSTANCE=(B)\n}\n");
    Write("main.scn", SearchPathLine("parts") + "INCLUDEFILE=\"A.SCN\"\nINCLUDEFILE=\"B.SCN\"\n");
    EXPECT_EQ(Load("main.scn"), VX_FAIL);
    EXPECT_EQ(mScene, nullptr) << "a failed scene is cleared, deleted and not handed out";
    EXPECT_EQ(SceneList.Num(), 0);
    EXPECT_NE(std::string(LastText()).find("Error initializing scene file"), std::string::npos) << LastText();
}

namespace {
std::vector<std::pair<bool, float>> gProgress;
int RecordProgress(bool forced, float value) {
    gProgress.emplace_back(forced, value);
    return 0;
}
}  // namespace

TEST_F(SceneFileTest, LoadProgressInOrder) {
    Write("parts/a.scn", "INSTANCE=(A)\nMESHFILE=X.VXR\n}\n");
    Write("parts/b.scn", "INSTANCE=(B)\n}\n");
    Write("main.scn", SearchPathLine("parts") + "INCLUDEFILE=\"B.SCN\"\n" + SearchPathLine("parts") +
                          "INCLUDEFILE=\"B.SCN\"\n"
                          "INSTANCE=(OUTER)\nMESHFILE=ONE.VXR\nINSTANCE=(INNER)\nLIGHT=(L)\n}\nMESHFILE=TWO.VXR "
                          "LODIN=(1)\n}\n}\n");
    // Included files are not followed; nested blocks are counted through.
    EXPECT_EQ(EngineObject::CountSceneMeshFiles((mDir / "main.scn").c_str()), 2);
    EXPECT_EQ(EngineObject::CountSceneMeshFiles((mDir / "parts/a.scn").c_str()), 1);
    EXPECT_EQ(EngineObject::CountSceneMeshFiles((mDir / "missing.scn").c_str()), VX_FAIL);
    EXPECT_EQ(EngineObject::CountSceneMeshFiles(""), VX_FAIL);

    Write("main.scn",
          SearchPathLine("parts") + "INCLUDEFILE=\"B.SCN\"\n" + SearchPathLine("parts") + "INCLUDEFILE=\"B.SCN\"\n");
    gProgress.clear();
    SetLoadProgressCallback(&RecordProgress, 0.0f);  // forced steps only
    EngineCore::SetLoadProgress(3, 1.0f);
    const int32_t result = Load("main.scn");
    SetLoadProgressCallback(nullptr, 0.0f);
    ASSERT_EQ(result, VX_OK) << LastText();
    // One forced step per file parsed: main, then each include.
    ASSERT_EQ(gProgress.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(gProgress[i].first);
        EXPECT_FLOAT_EQ(gProgress[i].second, float(i + 1) / 3.0f);
    }
}

TEST_F(SceneFileTest, FailedLoadThenGoodLoad) {
    Write("fail.scn", SearchPathLine() +
                          "VIEW=(V)\nSIZE=(10,10)\n}\n"
                          "LIGHT=(L)\nTYPE=OMNI\n}\n"
                          "INSTANCE=(I)\nLIGHT=(IL)\nTYPE=SPOT\n}\n}\n"
                          "KAVFILE=MISSING.KAV\n");
    Write("good.scn", "INSTANCE=(GOOD)\n}\n");
    EXPECT_EQ(Load("fail.scn"), VX_FAIL);
    EXPECT_EQ(mScene, nullptr);
    EXPECT_EQ(SceneList.Num(), 0);
    EXPECT_EQ(SceneSearchPaths.Num(), 0) << "a failed load's paths do not reach the next";
    EXPECT_EQ(SceneArchives.Num(), 0);
    EXPECT_TRUE(EngineOpts.globalSearch);
    ASSERT_EQ(Load("good.scn"), VX_OK) << LastText();
    EXPECT_NE(mScene->FindInstance("GOOD", nullptr), nullptr);
    EXPECT_EQ(mScene->FindInstance("I", nullptr), nullptr);
}

TEST_F(SceneFileTest, DestroyingScenesLeavesNoDeviceObjects) {
    Start();
    const int before = vxd3d9::LiveObjectCount();
    Write("main.scn", "VIEW=(V)\nSIZE=(1,1)\nCENTER=(0.5,0.5)\n}\nLIGHT=(L)\nTYPE=OMNI\n}\nINSTANCE=(I)\n}\n");
    ASSERT_EQ(Load("main.scn"), VX_OK) << LastText();
    View* view = mScene->FindView("V", nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Width(), 800) << "SIZE=(1,1) is the whole display";
    EXPECT_EQ(view->Height(), 600);
    EXPECT_EQ(EngineObject::DestroyScene(mScene), VX_OK);
    mScene = nullptr;
    EXPECT_EQ(SceneList.Num(), 0);
    EXPECT_EQ(vxd3d9::LiveObjectCount(), before);
    // The release step also empties the scene's search lists.
    ASSERT_EQ(EngineObject::AddSearchPath(mDir.Path().c_str(), true), VX_OK);
    ASSERT_EQ(Load("main.scn"), VX_OK);
    mScene = nullptr;  // released with the rest below
    mCore->ReleaseAllResources();
    EXPECT_EQ(SceneList.Num(), 0);
    EXPECT_EQ(SceneSearchPaths.Num(), 0);
}

TEST_F(SceneFileTest, BadInput) {
    struct Case {
        const char* what;
        std::string text;
        bool loads;
        const char* message;  // part of the last error, or null
    };
    const std::string longName(300, 'A');
    const Case cases[] = {
        {"missing include", "INCLUDEFILE=\"NOWHERE.SCN\"\n", false, "Error initializing"},
        {"self include", "INCLUDEFILE=\"" + mDir.At("case.scn") + "\"\n", false, "Error initializing"},
        {"unknown keyword", "GRAVITY=(1,2)\nINSTANCE=(I)\nWOBBLE=TRUE\n}\n", true, nullptr},
        {"bad light type", "LIGHT=(L)\nTYPE=BOGUS\n}\n", false, "Error initializing"},
        {"light without type", "LIGHT=(L)\n}\n", false, "Error initializing"},
        {"over-long include name", "INCLUDEFILE=\"" + longName + "\"\n", false, "Error initializing"},
        {"missing mesh file", "INSTANCE=(I)\nMESHFILE=TRI.VXR\n}\n", false, "Error initializing"},
        {"empty file", "", true, nullptr},
        {"only comments", "// nothing\n\n   \n{\n}\n", true, nullptr},
        {"unterminated block", "INSTANCE=(OPEN)\nPOS=(1,2,3)\n", true, nullptr},
        {"no final line feed", "INSTANCE=(I)\n}", true, nullptr},
    };
    for (const Case& c : cases) {
        Write("case.scn", c.text);
        const int32_t result = Load("case.scn");
        EXPECT_EQ(result == VX_OK, c.loads) << c.what << ": " << LastText();
        if (c.message) { EXPECT_NE(std::string(LastText()).find(c.message), std::string::npos) << c.what; }
        if (mScene) EngineObject::DestroyScene(mScene);
        mScene = nullptr;
        EXPECT_EQ(SceneList.Num(), 0) << c.what;
        EXPECT_EQ(SceneSearchPaths.Num(), 0) << c.what;
    }
}

TEST_F(SceneFileTest, IncludeCycleIsStoppedWithItsOwnMessage) {
    Write("loop.scn", "INCLUDEFILE=\"" + mDir.At("loop.scn") + "\"\n");
    int32_t code = 0;
    char text[1024] = "";
    EXPECT_EQ(Load("loop.scn"), VX_FAIL);
    // The parser's own message went to the error callback; the recorded
    // chain ends with the load's.
    ErrorReporter::GetLastError(&code, text);
    EXPECT_EQ(code, VX_FAIL);
    Scene scene;
    EXPECT_EQ(scene.LoadSceneFile((mDir / "loop.scn").c_str(), 0), VX_FAIL);
    scene.Clear();
}

TEST_F(SceneFileTest, ShortListsAndBadNumbersKeepDefaults) {
    Write("main.scn",
          "AMBIENTCOLOR=(255,oops,0)\n"
          "VIEW=(V)\nFOV=(60)\nSIZE=(400)\n}\n"
          "LIGHT=(L)\nTYPE=OMNI\nRANGE=(50)\nCOLOR=(9)\n}\n"
          "INSTANCE=(" +
              std::string(60, 'n') + ")\nPOS=(5)\n}\n");
    ASSERT_EQ(Load("main.scn"), VX_OK) << LastText();
    int32_t r, g, b;
    mScene->GetAmbientColorRGB(&r, &g, &b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 133) << "the bad place keeps the default";
    View* view = mScene->FindView("V", nullptr);
    ASSERT_NE(view, nullptr);
    float v;
    view->GetFOV(nullptr, &v);
    EXPECT_FLOAT_EQ(v, 75 * kDeg) << "FOV=(60) gives no second value";
    Light* light = mScene->FindLight("L", nullptr);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetRange(), 100.0f) << "RANGE=(50) gives no second value";
    EXPECT_EQ(light->GetColorPacked(LIGHT_DIFFUSE), 0x090000u);
    Instance* instance = mScene->GetInstance(0);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(std::string(instance->GetName()), std::string(31, 'N')) << "cut to the field";
    float x, y;
    instance->GetPosOrient(&x, &y, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(x, 5.0f);
    EXPECT_EQ(y, 0.0f);
}

TEST_F(SceneFileTest, SkippedBlocksCountTheirNesting) {
    const uint32_t saved = LoadVisGroups;
    LoadVisGroups = 2;
    Write("main.scn",
          "INSTANCE=(HIDDEN)\n"
          "  VISGROUPS=(6)\n"
          "  LIGHT=(L1)\n  TYPE=OMNI\n  }\n"
          "  LIGHT=(L2)\n  TYPE=OMNI\n  }\n"  // still inside HIDDEN
          "}\n"
          "INSTANCE=(SHOWN)\n  VISGROUPS=(2)\n}\n"
          "INSTANCE=(ALWAYS)\n  VISGROUPS=(0)\n}\n"
          "PROJECTOR=(STRAY)\n  LIGHT=(L3)\n  TYPE=OMNI\n  }\n  POS=(1,1,1)\n}\n"  // not allowed here
          "VIEW=(V)\n  INSTANCE=(INVIEW)\n  }\n  SIZE=(32,16)\n}\n");
    const int32_t result = Load("main.scn");
    LoadVisGroups = saved;
    ASSERT_EQ(result, VX_OK) << LastText();
    EXPECT_EQ(mScene->FindInstance("HIDDEN", nullptr), nullptr);
    EXPECT_EQ(mScene->GetNumOmniLights(), 0) << "no light of a skipped block escapes it";
    ASSERT_NE(mScene->FindInstance("SHOWN", nullptr), nullptr);
    EXPECT_EQ(mScene->FindInstance("SHOWN", nullptr)->mVisGroups, 2u);
    EXPECT_NE(mScene->FindInstance("ALWAYS", nullptr), nullptr);
    EXPECT_EQ(mScene->FindInstance("INVIEW", nullptr), nullptr);
    View* view = mScene->FindView("V", nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Width(), 32) << "the view block went on after the foreign block";
}

TEST_F(SceneFileTest, DeepNestingFailsCleanly) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "INSTANCE=(I" + std::to_string(i) + ")\n";
    for (int i = 0; i < 200; ++i) text += "}\n";
    Write("main.scn", text);
    EXPECT_EQ(Load("main.scn"), VX_FAIL);
    EXPECT_EQ(mScene, nullptr);
}

TEST_F(SceneFileTest, ProjectorAndReflectionMapperBlocksMakeTheirObjects) {
    Start();
    mDir.WriteFile("glow.bmp", Bmp24(8, 8));
    Write("main.scn",
          SearchPathLine() +
              "INSTANCE=(LAMPPOST)\n"
              "  PROJECTOR=(GLOW)\n    TEXMAP=GLOW.BMP\n    BLEND=(SRCALPHA,ONE)\n    DYN=TRUE\n    ANIMTYPE=CYCLE\n"
              "    LODOUT=(250)\n    FILTER=SHADOW\n  }\n"
              "  ACTOR=(WALKER)\n"
              "  RESPONSE=(WALKER,WAVE)\n"
              "}\n"
              "REFLECTIONMAPPER=(WATER)\n  TEXTURESIZE=(256)\n  TYPE=SPHERICAL\n  REFLECTOR=(LAMPPOST)\n  "
              "TYPE=CUBIC\n}\n");
    ASSERT_EQ(Load("main.scn"), VX_OK) << LastText();
    // The projector is made, blended (its blend pair is not ONE, ZERO) and
    // carried by its instance.
    EXPECT_EQ(mScene->mProjectors.Num(), 0);
    ASSERT_EQ(mScene->mBlendedProjectors.Num(), 1);
    Projector* glow = mScene->FindProjector("GLOW", mScene->FindInstance("LAMPPOST", nullptr), true);
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->GetSourceBlend(), 5u);
    EXPECT_EQ(glow->GetDestBlend(), 2u);
    EXPECT_EQ(glow->GetFilterType(), uint32_t(PROJ_FILTER_SHADOW));
    const uint32_t made = PROJF_DYNAMIC | PROJF_TEXTURE | PROJF_ACTIVE | PROJF_BLENDED | PROJF_ANIMATED;
    EXPECT_EQ(glow->Flags() & made, made);
    EXPECT_NE(glow->GetTexture(), nullptr);
    // No actor is registered: both lines are reported and the file goes on.
    EXPECT_EQ(mScene->FindInstance("LAMPPOST", nullptr)->GetActor(), nullptr);
    // And the mappers are made: a spherical one and a cubic one of the same
    // name, the size read before TYPE applied, the reflector found.
    ASSERT_EQ(mScene->mReflectionMappers.Num(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        const ReflectionMapper* mapper = mScene->mReflectionMappers.GetAtOrNull(i);
        EXPECT_STREQ(mapper->GetName(), "WATER");
        EXPECT_EQ(mapper->GetTextureSize(), 256);
        EXPECT_EQ(mapper->GetNumViews(), i == 0 ? 1 : 6);
        EXPECT_EQ(mapper->GetIndex(), i);
    }
    EXPECT_EQ(mScene->mReflectionMappers.GetAtOrNull(0)->GetNumReflectors(), 1);
    EXPECT_EQ(mScene->FindReflectionMapper("WATER"), mScene->mReflectionMappers.GetAtOrNull(0));
    EXPECT_EQ(mScene->FindReflectionMapper("water"), nullptr) << "names match exactly";
}

TEST_F(SceneFileTest, OctreeFlagBuildsTheOctree) {
    struct Case {
        const char* text;
        bool octree;
    };
    const Case cases[] = {
        {"INSTANCE=(I)\n}\n", true}, {"INSTANCE=(I)\nMOVEABLE=(TRUE)\n}\n", false},  // no static instance, no octree
    };
    for (const Case& c : cases) {
        Write("main.scn", c.text);
        ASSERT_EQ(Load("main.scn", SCENEF_OCTREE | SCENEF_STATICCAST), VX_OK) << LastText();
        EXPECT_EQ((mScene->Flags() & SCENEF_OCTREE) != 0, c.octree) << c.text;
        EXPECT_EQ(mScene->GetOctree() != nullptr, c.octree) << c.text;
        EXPECT_TRUE(mScene->Flags() & SCENEF_STATICCAST);
        EngineObject::DestroyScene(mScene);
        mScene = nullptr;
    }
}

// LODIN and LODOUT set the distances the view test keeps a mesh between;
// VISIBLE and RENDER hide a mesh with any word but TRUE, and only on the
// MESHFILE line that loads it. A bad number keeps the mesh's own distance.
TEST_F(SceneFileTest, MeshOptionsForDistanceAndVisibility) {
    Start();
    mDir.WriteFile("tri.vxr", meshfix::VXRBytes(meshfix::MeshSpec{}));
    Write("main.scn", SearchPathLine() +
                          "INSTANCE=(NEAR)\nMESHFILE=TRI.VXR LODIN=(25.5) LODOUT=(400)\n}\n"
                          "INSTANCE=(HIDDEN)\nMESHFILE=TRI.VXR VISIBLE=FALSE\n}\n"
                          "INSTANCE=(NORENDER)\nMESHFILE=TRI.VXR RENDER=MAYBE\n}\n"
                          "INSTANCE=(SHOWN)\nMESHFILE=TRI.VXR VISIBLE=TRUE LODIN=(oops)\n}\n"
                          "INSTANCE=(LATE)\nMESHFILE=TRI.VXR\nVISIBLE=FALSE\n}\n"
                          "INSTANCE=(TWO)\nMESHFILE=TRI.VXR VISIBLE=FALSE\nMESHFILE=TRI.VXR LODOUT=(50)\n}\n");
    ASSERT_EQ(Load("main.scn"), VX_OK) << LastText();
    const struct Case {
        const char* instance;
        int32_t mesh;
        float lodNear, lodFar;
        bool hidden;
    } cases[] = {
        {"NEAR", 0, 25.5f, 400.0f, false},   {"HIDDEN", 0, 0.0f, 10000.0f, true}, {"NORENDER", 0, 0.0f, 10000.0f, true},
        {"SHOWN", 0, 0.0f, 10000.0f, false}, {"LATE", 0, 0.0f, 10000.0f, false},  {"TWO", 0, 0.0f, 10000.0f, true},
        {"TWO", 1, 0.0f, 50.0f, false},
    };
    for (const Case& c : cases) {
        Instance* instance = mScene->FindInstance(c.instance, nullptr);
        ASSERT_NE(instance, nullptr) << c.instance;
        Mesh* mesh = instance->GetMesh(c.mesh);
        ASSERT_NE(mesh, nullptr) << c.instance;
        EXPECT_FLOAT_EQ(mesh->mLodNear, c.lodNear) << c.instance;
        EXPECT_FLOAT_EQ(mesh->mLodFar, c.lodFar) << c.instance;
        EXPECT_EQ((mesh->Flags() & MESHF_HIDDEN) != 0, c.hidden) << c.instance;
        // A hidden mesh never passes the view test.
        if (c.hidden) {
            EXPECT_FALSE(instance->IsVisible(nullptr, mesh)) << c.instance;
        }
    }
}

// ZBIAS gives every strip of the mesh its depth bias (a whole number, made a
// float; 0 clears the strip's bias flag, a word that is not a whole number
// keeps what the file stored); DEFORMABLE makes the mesh dynamic with the
// strips marked as loading would mark them; SPHERETARGET marks the mesh and
// its instance; ZBUFFER=TRUE clears "drawn without depth test", any other
// word sets it. Each applies only to the mesh its MESHFILE line loads.
TEST_F(SceneFileTest, MeshOptionsForDepthAndDeformation) {
    Start();
    meshfix::MeshSpec two;
    two.strips = {meshfix::StripSpec{}, meshfix::StripSpec{}};
    two.strips[0].depthBias = two.strips[1].depthBias = 2.0f;
    mDir.WriteFile("two.vxr", meshfix::VXRBytes(two));
    meshfix::MeshSpec noDepth;
    noDepth.flags |= MESHF_NODEPTH;
    mDir.WriteFile("nodepth.vxr", meshfix::VXRBytes(noDepth));
    Write("main.scn", SearchPathLine() +
                          "INSTANCE=(STORED)\nMESHFILE=TWO.VXR\n}\n"
                          "INSTANCE=(BIASED)\nMESHFILE=TWO.VXR ZBIAS=(-3) DEFORMABLE=TRUE SPHERETARGET=TRUE\n}\n"
                          "INSTANCE=(FLAT)\nMESHFILE=TWO.VXR ZBIAS=(0) DEFORMABLE=NO SPHERETARGET=FALSE "
                          "ZBUFFER=FALSE\n}\n"
                          "INSTANCE=(ODD)\nMESHFILE=TWO.VXR ZBIAS=(1.5)\n}\n"
                          "INSTANCE=(DEPTH)\nMESHFILE=NODEPTH.VXR ZBUFFER=TRUE\n}\n"
                          "INSTANCE=(NODEPTH)\nMESHFILE=NODEPTH.VXR\n}\n"
                          "INSTANCE=(LATE)\nMESHFILE=TWO.VXR\nZBIAS=(5) DEFORMABLE=TRUE ZBUFFER=FALSE\n}\n"
                          "INSTANCE=(PAIR)\nMESHFILE=TWO.VXR DEFORMABLE=TRUE\nMESHFILE=NODEPTH.VXR\n}\n");
    ASSERT_EQ(Load("main.scn"), VX_OK) << LastText();
    const struct Case {
        const char* instance;
        int32_t mesh;
        float bias;
        bool deformable, sphereTarget, noDepth;
    } cases[] = {
        {"STORED", 0, 2.0f, false, false, false}, {"BIASED", 0, -3.0f, true, true, false},
        {"FLAT", 0, 0.0f, false, false, true},    {"ODD", 0, 2.0f, false, false, false},
        {"DEPTH", 0, 0.0f, false, false, false},  {"NODEPTH", 0, 0.0f, false, false, true},
        {"LATE", 0, 2.0f, false, false, false},   {"PAIR", 0, 2.0f, true, false, false},
        {"PAIR", 1, 0.0f, false, false, true},
    };
    for (const Case& c : cases) {
        Instance* instance = mScene->FindInstance(c.instance, nullptr);
        ASSERT_NE(instance, nullptr) << c.instance;
        Mesh* mesh = instance->GetMesh(c.mesh);
        ASSERT_NE(mesh, nullptr) << c.instance;
        ASSERT_GT(mesh->GetNumStrips(), 0) << c.instance;
        for (int32_t i = 0; i < mesh->GetNumStrips(); ++i) {
            const MeshStrip* strip = mesh->GetStrip(i);
            EXPECT_FLOAT_EQ(strip->mDepthBias, c.bias) << c.instance << " strip " << i;
            EXPECT_EQ((strip->Flags() & MSF_DEPTHBIAS) != 0, c.bias != 0.0f) << c.instance << " strip " << i;
            EXPECT_EQ((strip->Flags() & MSF_DEFORMABLE) != 0, c.deformable) << c.instance << " strip " << i;
        }
        EXPECT_EQ(mesh->IsDynamic(), c.deformable) << c.instance;
        EXPECT_EQ((mesh->Flags() & MESHF_SPHERETARGET) != 0, c.sphereTarget) << c.instance;
        EXPECT_EQ((instance->Flags() & INSTF_SPHERETARGET) != 0, c.sphereTarget) << c.instance;
        EXPECT_EQ((mesh->Flags() & MESHF_NODEPTH) != 0, c.noDepth) << c.instance;
    }
}

// REFLECT: TRUE marks the mesh, its instance and every strip to be drawn
// once more mirrored in the reflect plane; any other word clears all three,
// also what the file stored.
TEST_F(SceneFileTest, ReflectMarksMeshInstanceAndStrips) {
    Start();
    meshfix::MeshSpec two;
    two.strips = {meshfix::StripSpec{}, meshfix::StripSpec{}};
    mDir.WriteFile("two.vxr", meshfix::VXRBytes(two));
    meshfix::MeshSpec stored = two;
    stored.flags |= MESHF_REFLECT;
    mDir.WriteFile("stored.vxr", meshfix::VXRBytes(stored));
    Write("main.scn", SearchPathLine() +
                          "INSTANCE=(PLAIN)\nMESHFILE=TWO.VXR\n}\n"
                          "INSTANCE=(MIRRORED)\nMESHFILE=TWO.VXR REFLECT=TRUE\n}\n"
                          "INSTANCE=(CLEARED)\nMESHFILE=STORED.VXR REFLECT=NO\n}\n"
                          "INSTANCE=(KEPT)\nMESHFILE=STORED.VXR\n}\n");
    ASSERT_EQ(Load("main.scn"), VX_OK) << LastText();
    const struct Case {
        const char* instance;
        bool mesh, instanceFlag;
    } cases[] = {{"PLAIN", false, false}, {"MIRRORED", true, true}, {"CLEARED", false, false}, {"KEPT", true, false}};
    for (const Case& c : cases) {
        Instance* instance = mScene->FindInstance(c.instance, nullptr);
        ASSERT_NE(instance, nullptr) << c.instance;
        Mesh* mesh = instance->GetMesh(0);
        ASSERT_NE(mesh, nullptr) << c.instance;
        EXPECT_EQ((mesh->Flags() & MESHF_REFLECT) != 0, c.mesh) << c.instance;
        EXPECT_EQ((instance->Flags() & INSTF_REFLECTS) != 0, c.instanceFlag) << c.instance;
        ASSERT_EQ(mesh->GetNumStrips(), 2) << c.instance;
        for (int32_t i = 0; i < mesh->GetNumStrips(); ++i)
            EXPECT_EQ((mesh->GetStrip(i)->Flags() & MSF_MIRRORED) != 0, c.mesh) << c.instance << " strip " << i;
    }
}

// SHADOWOBJECT: a mesh that casts where the scene lets it and is not drawn
// itself. Where the scene does not let it cast it is dropped, unless it
// stops collisions (then kept, hidden) or a working SHADOWRECEIVER on the
// same line keeps it; a mode other than TRUE, STATIC or DYNAMIC does
// nothing. Here the scene lets only moveable instances cast.
TEST_F(SceneFileTest, ShadowObjectsCastOrGo) {
    Start();
    mDir.WriteFile("tri.vxr", meshfix::VXRBytes(meshfix::MeshSpec{}));
    Write("main.scn", SearchPathLine() +
                          "INSTANCE=(MOVER)\nMOVEABLE=TRUE\nMESHFILE=TRI.VXR SHADOWOBJECT=(DYNAMIC,SOLID,0,0)\n}\n"
                          "INSTANCE=(GHOST)\nMESHFILE=TRI.VXR SHADOWOBJECT=(TRUE,SOLID,0,0)\n}\n"
                          "INSTANCE=(WALL)\nMESHFILE=TRI.VXR COLLTARGET=TRUE SHADOWOBJECT=(STATIC,SOLID,0,0)\n}\n"
                          "INSTANCE=(KEPT)\nMESHFILE=TRI.VXR SHADOWOBJECT=(TRUE,SOLID,0,0) "
                          "SHADOWRECEIVER=(TRUE,SOLID)\n}\n"
                          "INSTANCE=(ODD)\nMESHFILE=TRI.VXR SHADOWOBJECT=(MAYBE,SOLID,0,0)\n}\n"
                          "INSTANCE=(PAIR)\nMESHFILE=TRI.VXR SHADOWOBJECT=(TRUE,SOLID,0,0)\nMESHFILE=TRI.VXR\n}\n");
    ASSERT_EQ(Load("main.scn", SCENEF_DYNAMICCAST), VX_OK) << LastText();
    const struct Case {
        const char* instance;
        int32_t meshes;
        uint32_t flags;  // of mesh 0, among shadow object, hidden and collision target
    } cases[] = {
        {"MOVER", 1, MESHF_SHADOWOBJECT},
        {"GHOST", 0, 0},
        {"WALL", 1, MESHF_HIDDEN | MESHF_COLLTARGET},
        {"KEPT", 1, 0},
        {"ODD", 1, 0},
        {"PAIR", 1, 0},
    };
    for (const Case& c : cases) {
        Instance* instance = mScene->FindInstance(c.instance, nullptr);
        ASSERT_NE(instance, nullptr) << c.instance;
        EXPECT_EQ(instance->NumMeshes(), c.meshes) << c.instance;
        if (c.meshes == 0) continue;
        EXPECT_EQ(instance->GetMesh(0)->Flags() & (MESHF_SHADOWOBJECT | MESHF_HIDDEN | MESHF_COLLTARGET), c.flags)
            << c.instance;
    }
    ASSERT_EQ(mScene->mDynamicShadows.Num(), 1);
    EXPECT_EQ(mScene->mDynamicShadows.GetAtOrNull(0)->GetMesh(), mScene->FindInstance("MOVER", nullptr)->GetMesh(0));
    EXPECT_EQ(mScene->mStaticShadows.Num(), 0);
    ASSERT_EQ(mScene->mStaticShadowReceivers.Num(), 1);
    EXPECT_EQ(mScene->mStaticShadowReceivers.GetAtOrNull(0), mScene->FindInstance("KEPT", nullptr));
    // Clearing reaches nothing of what was dropped.
    mScene->Clear();
}

TEST_F(SceneFileTest, MeshOptionsForProbesAndShadows) {
    Start();
    mDir.WriteFile("tri.vxr", meshfix::VXRBytes(meshfix::MeshSpec{}));
    Write("main.scn", SearchPathLine() +
                          "INSTANCE=(GROUND)\nMESHFILE=TRI.VXR HATTARGET=TRUE SHADOWRECEIVER=(TRUE,TEXTURE)\n}\n"
                          "INSTANCE=(FLAT)\nMESHFILE=TRI.VXR HATTARGET=FALSE SHADOWRECEIVER=(FALSE,SOLID)\n}\n"
                          "INSTANCE=(ROCK)\nMESHFILE=TRI.VXR SHADOWCASTER=(STATIC,SOLID,0,0)\n}\n"
                          "INSTANCE=(ODD)\nMESHFILE=TRI.VXR SHADOWCASTER=(MAYBE,SOLID,0,0)\n}\n"
                          "INSTANCE=(MOVER)\nMOVEABLE=TRUE\nMESHFILE=TRI.VXR SHADOWCASTER=(TRUE,SOLID,0,0)\n}\n");
    ASSERT_EQ(Load("main.scn", SCENEF_STATICCAST), VX_OK) << LastText();
    Instance* ground = mScene->FindInstance("GROUND", nullptr);
    Instance* flat = mScene->FindInstance("FLAT", nullptr);
    ASSERT_TRUE(ground && flat);
    EXPECT_TRUE(ground->GetMesh(0)->Flags() & MESHF_HATTARGET);
    EXPECT_TRUE(ground->IsHatTarget());
    EXPECT_FALSE(flat->GetMesh(0)->Flags() & MESHF_HATTARGET);
    EXPECT_FALSE(flat->IsHatTarget());
    EXPECT_TRUE(ground->GetMesh(0)->Flags() & 0x800000) << "kind TEXTURE";
    ASSERT_EQ(mScene->mStaticShadowReceivers.Num(), 1);
    EXPECT_EQ(mScene->mStaticShadowReceivers.GetAtOrNull(0), ground);
    // Every mesh of the fixture takes omni lights: its owners are listed.
    EXPECT_EQ(mScene->mStaticTextureReceivers.Num(), 4);
    EXPECT_EQ(mScene->mDynamicTextureReceivers.Num(), 1);
    // Static casters cast under SCENEF_STATICCAST; an unknown mode and a
    // moveable caster without SCENEF_DYNAMICCAST do not.
    ASSERT_EQ(mScene->mStaticShadows.Num(), 1);
    EXPECT_EQ(mScene->GetStaticShadow(0)->GetMesh(), mScene->FindInstance("ROCK", nullptr)->GetMesh(0));
    EXPECT_EQ(mScene->mDynamicShadows.Num(), 0);
}

namespace {

// What reaches the error callback (mask -32: code -1 only, as the viewer
// registers it).
std::vector<std::string> gDispatched;

class DispatchCapture {
public:
    DispatchCapture() {
        gDispatched.clear();
        ErrorReporter::SetErrorCallback([](int32_t, const char* text) { gDispatched.emplace_back(text); }, -32);
    }
    ~DispatchCapture() { ErrorReporter::SetErrorCallback(nullptr, -16); }
    DispatchCapture(const DispatchCapture&) = delete;
    DispatchCapture& operator=(const DispatchCapture&) = delete;
};

}  // namespace

// PLANES gives every mesh of its instance the number of view planes the
// view test walks, at the end of the block, so meshes loaded after the line
// take it too; it is held within 0 .. 6, and a child instance keeps its own.
// Without a PLANES line each mesh keeps the count its file gave.
TEST_F(SceneFileTest, PlanesReachEveryMeshOfTheInstance) {
    Start();
    meshfix::MeshSpec three;
    three.planeCount = 3;
    mDir.WriteFile("three.vxr", meshfix::VXRBytes(three));
    Write("main.scn", SearchPathLine() +
                          "INSTANCE=(FOUR)\nMESHFILE=THREE.VXR\nPLANES=(4)\nMESHFILE=THREE.VXR\n}\n"
                          "INSTANCE=(OWN)\nMESHFILE=THREE.VXR\n}\n"
                          "INSTANCE=(MANY)\nPLANES=(9)\nMESHFILE=THREE.VXR\n}\n"
                          "INSTANCE=(NONE)\nPLANES=(-2)\nMESHFILE=THREE.VXR\n}\n"
                          "INSTANCE=(ODD)\nPLANES=(oops)\nMESHFILE=THREE.VXR\n}\n"
                          "INSTANCE=(OUTER)\nPLANES=(5)\nMESHFILE=THREE.VXR\n"
                          "INSTANCE=(INNER)\nMESHFILE=THREE.VXR\n}\n}\n");
    ASSERT_EQ(Load("main.scn"), VX_OK) << LastText();
    const struct Case {
        const char* instance;
        const char* parent;
        int32_t mesh, planes;
    } cases[] = {
        {"FOUR", nullptr, 0, 4}, {"FOUR", nullptr, 1, 4}, {"OWN", nullptr, 0, 3},   {"MANY", nullptr, 0, 6},
        {"NONE", nullptr, 0, 0}, {"ODD", nullptr, 0, 3},  {"OUTER", nullptr, 0, 5}, {"INNER", "OUTER", 0, 3},
    };
    for (const Case& c : cases) {
        Instance* parent = c.parent ? mScene->FindInstance(c.parent, nullptr) : nullptr;
        Instance* instance = mScene->FindInstance(c.instance, parent);
        ASSERT_NE(instance, nullptr) << c.instance;
        ASSERT_NE(instance->GetMesh(c.mesh), nullptr) << c.instance;
        EXPECT_EQ(instance->GetMesh(c.mesh)->mPlaneCount, c.planes) << c.instance << " mesh " << c.mesh;
    }
}

// Counts that size what an object allocates are held to what the object
// can use; a value beyond fails the load with the block's message, before
// anything is allocated for it.
TEST_F(SceneFileTest, CountsBeyondWhatTheObjectCanUseFailTheLoad) {
    Start();
    mDir.WriteFile("glow.bmp", Bmp24(8, 8));
    const auto projector = [](const std::string& frames) {
        return "INSTANCE=(LAMP)\nPROJECTOR=(GLOW)\nTEXMAP=GLOW.BMP\nFRAMES=(" + frames + ")\n}\n}\n";
    };
    const auto mapper = [](const std::string& size) {
        return "REFLECTIONMAPPER=(WATER)\nTYPE=CUBIC\nTEXTURESIZE=(" + size + ")\n}\n";
    };
    const struct Case {
        std::string text;
        bool loads;
        const char* message;  // dispatched when the load fails
    } cases[] = {
        {projector("2147483647"), false, "Error creating projector GLOW"},
        {projector("100000000"), false, "Error creating projector GLOW"},
        {projector("1001"), false, "Error creating projector GLOW"},
        {projector("1"), true, nullptr},
        {projector("-3"), true, nullptr},  // one frame
        {mapper("2147483647"), false, "Error creating reflection mapper WATER"},
        {mapper("8192"), false, "Error creating reflection mapper WATER"},
        {mapper("0"), false, "Error creating reflection mapper WATER"},
        {mapper("-64"), false, "Error creating reflection mapper WATER"},
        {mapper("4096"), true, nullptr},
    };
    for (const Case& c : cases) {
        Write("main.scn", SearchPathLine() + c.text);
        DispatchCapture capture;
        EXPECT_EQ(Load("main.scn") == VX_OK, c.loads) << c.text << LastText();
        if (c.message) {
            ASSERT_EQ(gDispatched.size(), 1u) << c.text;
            EXPECT_EQ(gDispatched[0], c.message) << c.text;
        }
        if (mScene) EngineObject::DestroyScene(mScene);
        mScene = nullptr;
    }
    // A shadow map's size is brought down to what the device makes; one it
    // then cannot make fails the caster (nothing is allocated for it).
    mDir.WriteFile("tri.vxr", meshfix::VXRBytes(meshfix::MeshSpec{}));
    for (const char* size : {"2147483647", "100000", "-8"}) {
        Write("main.scn", SearchPathLine() + "INSTANCE=(ROCK)\nMESHFILE=TRI.VXR SHADOWCASTER=(STATIC,SOLID," + size +
                              "," + size + ")\n}\n");
        DispatchCapture capture;
        EXPECT_EQ(Load("main.scn", SCENEF_STATICCAST), VX_FAIL) << size;
        ASSERT_FALSE(gDispatched.empty()) << size;
        EXPECT_EQ(gDispatched.back(), "Error creating projector for shadow caster 0.") << size;
    }
    Write("main.scn",
          SearchPathLine() + "INSTANCE=(ROCK)\nMESHFILE=TRI.VXR SHADOWCASTER=(STATIC,SOLID,8192,8192)\n}\n");
    ASSERT_EQ(Load("main.scn", SCENEF_STATICCAST), VX_OK) << LastText();
    ASSERT_EQ(mScene->mStaticShadows.Num(), 1);
}

// A line too long for the reader fails the load with a message naming the
// file and the line: what it held cannot be known (a key may lie past what
// was read, and a lost closing line changes the instance tree). Only a line
// whose comment starts within what was read is read, as that part.
TEST_F(SceneFileTest, OverlongLinesFailTheLoadUnlessTheRestIsAComment) {
    const std::string longName(1100, 'A'), blanks(1100, ' ');
    const std::string main = mDir.At("main.scn");
    Write("sub.scn", "VIEW=(V)\n" + blanks + "POS=(1,2,3)\n}\n");
    const struct Case {
        std::string text;
        std::string message;  // dispatched; empty: the file loads
    } cases[] = {
        {"INCLUDEFILE=\"" + longName + ".SCN\"\n", main + " line 1 is longer than 1023 characters"},
        {"SEARCHPATH=\"" + longName + "\"\nINSTANCE=(I)\n}\n", main + " line 1 is longer than 1023 characters"},
        {"INSTANCE=(I)\nMESHFILE=TRI.VXR LODIN=(" + std::string(1100, '1') + ")\n}\n",
         main + " line 2 is longer than 1023 characters"},
        {"INSTANCE=(" + longName + ")\nPOS=(1,2,3)\n}\n", main + " line 1 is longer than 1023 characters"},
        {"INSTANCE=(I)\nACTOR=(" + longName + ")\n}\n", main + " line 2 is longer than 1023 characters"},
        // The key past what was read.
        {"INSTANCE=(I)\n" + blanks + "MESHFILE=TRI.VXR\n}\n", main + " line 2 is longer than 1023 characters"},
        // A closing line: B would hold what follows.
        {"INSTANCE=(A)\nINSTANCE=(B)\n" + blanks + "}\nINSTANCE=(C)\n}\n}\n",
         main + " line 3 is longer than 1023 characters"},
        {"INSTANCE=(A)\n" + blanks + "// a comment\n}\n", main + " line 2 is longer than 1023 characters"},
        // In a block that is skipped, and in an included file.
        {"VIEW=(V)\nINSTANCE=(X)\n" + blanks + "}\n}\n}\n", main + " line 3 is longer than 1023 characters"},
        {SearchPathLine() + "INCLUDEFILE=\"SUB.SCN\"\n", "SUB.SCN line 2 is longer than 1023 characters"},
        // Comments.
        {"//DescFile=" + longName + "\nINSTANCE=(I)\n}\n", ""},
        {"INSTANCE=(I)\nPOS=(1,2,3) // " + longName + "\n}\n", ""},
    };
    for (const Case& c : cases) {
        Write("main.scn", c.text);
        DispatchCapture capture;
        EXPECT_EQ(Load("main.scn") == VX_OK, c.message.empty()) << c.text.substr(0, 40) << ": " << LastText();
        if (!c.message.empty()) {
            ASSERT_EQ(gDispatched.size(), 1u) << c.text.substr(0, 40);
            EXPECT_EQ(gDispatched[0], c.message);
        }
        if (mScene) EngineObject::DestroyScene(mScene);
        mScene = nullptr;
    }
    // What comes before the comment counts.
    Write("main.scn", "INSTANCE=(I)\nPOS=(1,2,3) // " + longName + "\n}\n");
    ASSERT_EQ(Load("main.scn"), VX_OK) << LastText();
    Instance* instance = mScene->FindInstance("I", nullptr);
    ASSERT_NE(instance, nullptr);
    float p[6] = {};
    instance->GetPosOrient(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1], 2.0f);
    EXPECT_EQ(p[2], 3.0f);
}

// A mesh whose material's texture is missing fails the load; the texture's
// message and the material's each reach the error callback once, though
// the mesh and the scene file both pass the failure on.
TEST_F(SceneFileTest, AMissingTextureFailsTheLoadAndIsToldOnce) {
    Start();
    scenefix::MaterialSpec grass{"GRASS"};
    grass.frames = {"GRASS.BMP"};
    ASSERT_TRUE(scenefix::WriteMesh(mDir.Path(), {"LAWN.VXR", {{-1, -1, 1, 1, 5, 0xFF20A020u}}}, {grass}));
    Write("main.scn", SearchPathLine() + "INSTANCE=(LAWN)\nMESHFILE=LAWN.VXR\n}\n");
    DispatchCapture capture;
    EXPECT_EQ(Load("main.scn"), VX_FAIL);
    EXPECT_EQ(gDispatched, (std::vector<std::string>{"Error loading texture GRASS for material GRASS",
                                                     "Error loading global material GRASS"}));
}

// A scene file that cannot be opened reaches the error callback once,
// whether it is the file asked for or one it includes.
TEST_F(SceneFileTest, AFileThatCannotBeOpenedIsDispatched) {
    {
        DispatchCapture capture;
        EXPECT_EQ(Load("missing.scn"), VX_FAIL);
        ASSERT_EQ(gDispatched.size(), 1u);
        EXPECT_EQ(gDispatched[0], "Error opening scene file name " + mDir.At("missing.scn"));
    }
    Write("main.scn", "INCLUDEFILE=\"NOWHERE.SCN\"\n");
    DispatchCapture capture;
    EXPECT_EQ(Load("main.scn"), VX_FAIL);
    ASSERT_EQ(gDispatched.size(), 1u);
    EXPECT_EQ(gDispatched[0], "Error opening scene file name NOWHERE.SCN");
}
