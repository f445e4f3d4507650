/*
 * Tests the engine core's configuration, start and shutdown, and then the scene objects on their
 * own. A configuration is turned into a renderer setup, the core is created from it, the global
 * options and lists are filled, and destroying the core must empty them again. The scene-object
 * tests need no core: they fill public members directly and check ownership, defaults and
 * accessors. Options, views, scenes, actors and search paths are global state shared by the tests,
 * so what one test leaves there the next one meets. The second argument of a list's Add tells
 * whether the list owns the object or only refers to it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Actor.h"
#include "EngineCore.h"
#include "EngineState.h"
#include "FileState.h"
#include "SceneState.h"
#include "EngineStateSupport.h"
#include "Instance.h"
#include "Light.h"
#include "Mesh.h"
#include "ParticleSystem.h"
#include "Projector.h"
#include "Scene.h"
#include "ShadowObject.h"
#include "View.h"

namespace {

// Adds nothing to EngineStateTest; it groups the tests that need that fixture's handling of the
// global state. The suites declared with plain TEST run without it.
class EngineCoreTest : public EngineStateTest {};

}  // namespace

TEST(EngineConfigTest, DefaultsAndTexts) {
    EngineConfig c;
    EXPECT_EQ(c.Flags(), 0u);
    // Started at 1 so that the two expected zeros prove the outputs were written.
    int32_t a = 1, b = 1, d = 1, e = 1;
    c.GetModeLimits(&a, &b, &d, &e);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(d, 16000);
    EXPECT_EQ(e, 12000);
    c.SetModeLimits(640, 480, 1024, 768);
    // The order is least width, least height, greatest width, greatest height, and a null output
    // is skipped. After 640, 480, 1024, 768 the second is 480 and the fourth 768.
    c.GetModeLimits(nullptr, &b, nullptr, &e);
    EXPECT_EQ(b, 480);
    EXPECT_EQ(e, 768);
    EXPECT_STREQ(c.GetShaderPath(), "");
    EXPECT_STREQ(c.GetCoreShaderArchive(), "");

    // A path of 300 characters is cut to its first 255 rather than refused. The short path set
    // next must replace it whole, with nothing left of the long one.
    std::string long300(300, 's');
    c.SetShaderPath(long300.c_str());
    EXPECT_EQ(std::strlen(c.GetShaderPath()), 255u);
    c.SetShaderPath(".\\");
    EXPECT_STREQ(c.GetShaderPath(), ".\\");
    c.SetCoreShaderArchive("CORESHADERS.KAV");
    EXPECT_STREQ(c.GetCoreShaderArchive(), "CORESHADERS.KAV");
}

TEST(EngineConfigTest, RendererSetupFollowsTheFlags) {
    // Each row gives the flags and the setup expected from them, all with mode limits of 320 x 200
    // to 1600 x 1200. A span flag replaces those limits, so the least width becomes -1 and the
    // greatest height 12000. With both span flags set, the two-screen values win.
    struct Case {
        uint32_t flags;
        bool nullRenderer, builtInOnly;
        int32_t spanCount;
        float span;
        int32_t minh, maxv;
    } cases[] = {
        {0, false, true, 1, 0.0f, 320, 1200},
        {ENGCF_NULLPIPE, true, true, 1, 0.0f, 320, 1200},
        {ENGCF_SHADERFILES, false, false, 1, 0.0f, 320, 1200},
        {ENGCF_SPAN2, false, true, 2, 0.5f, -1, 12000},
        {ENGCF_SPAN3, false, true, 3, 0.3334f, -1, 12000},
        {ENGCF_SPAN2 | ENGCF_SPAN3, false, true, 2, 0.5f, -1, 12000},
    };
    for (const Case& c : cases) {
        EngineConfig config;
        config.SetFlags(c.flags);
        config.SetModeLimits(320, 200, 1600, 1200);
        RendererSetup s = EngineCore::RendererSetupFor(config);
        EXPECT_EQ(s.nullRenderer, c.nullRenderer) << c.flags;
        EXPECT_EQ(s.builtInShadersOnly, c.builtInOnly) << c.flags;
        EXPECT_EQ(s.spanCount, c.spanCount) << c.flags;
        // Offset and scale are both one screen's share of the picture: 0.5 for two, 0.3334 for
        // three, and 0 when there is no span. The comparison is exact, so the table must hold the
        // very constant the setup uses.
        EXPECT_EQ(s.spanOffset, c.span) << c.flags;
        EXPECT_EQ(s.spanScale, c.span) << c.flags;
        EXPECT_EQ(s.minh, c.minh) << c.flags;
        EXPECT_EQ(s.maxv, c.maxv) << c.flags;
    }
    EngineConfig config;
    EXPECT_EQ(EngineCore::RendererSetupFor(config).shaderPath, nullptr) << "an empty path keeps the renderer's";
    EXPECT_EQ(EngineCore::RendererSetupFor(config).coreShaderArchive, nullptr);
    // Once set, both texts reach the setup unchanged; the null checks above cover the state before
    // that.
    config.SetShaderPath(".\\");
    config.SetCoreShaderArchive("CORESHADERS.KAV");
    EXPECT_STREQ(EngineCore::RendererSetupFor(config).shaderPath, ".\\");
    EXPECT_STREQ(EngineCore::RendererSetupFor(config).coreShaderArchive, "CORESHADERS.KAV");
}

TEST_F(EngineCoreTest, StartResetsOptionsAndStopEmptiesTheLists) {
    // Whatever a program set before, Init brings the options back.
    EngineOpts.videoTextures = false;
    // These values all differ from the ones expected after the start, so a check below can't pass
    // merely because an option was never touched.
    EngineOpts.mipMapping = false;
    EngineOpts.textureCompression = true;
    EngineOpts.textureDetail = 3;
    LoadVisGroups = DrawVisGroups = 5;
    // Set before the start and expected to be still off after it, unlike the options above.
    EngineObject::SetGlobalSearch(false);
    // An invented handle value; the test only hands it over and compares it.
    HWND window = reinterpret_cast<HWND>(0x100);

    EngineConfig config;
    // Without ENGCF_NULLPIPE the setup doesn't ask for the null renderer, so there is a back
    // buffer and a depth buffer to check. Leaving out the system information is why GetSysInfo
    // gives null below.
    config.SetFlags(ENGCF_NOTIMERS | ENGCF_NOSYSINFO);
    EngineCore* core = nullptr;
    ASSERT_EQ(CreateEngineCore(&core, config), VX_OK);
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(EngineOpts.videoTextures);
    EXPECT_TRUE(EngineOpts.mipMapping);
    EXPECT_FALSE(EngineOpts.textureCompression);
    EXPECT_TRUE(EngineOpts.imageFileSearch);
    EXPECT_EQ(core->GetTextureDetail(), 0);
    EXPECT_EQ(EngineOpts.textureColorDepth, 0);
    EXPECT_EQ(LoadVisGroups, 0xFFFFFFFFu);
    EXPECT_EQ(DrawVisGroups, 0xFFFFFFFFu);
    EXPECT_FALSE(EngineOpts.globalSearch) << "the global-search switch is not Init's";
    EXPECT_EQ(core->GetSysInfo(), nullptr);
    // The two screen surfaces: the back buffer's and its depth buffer's.
    ASSERT_NE(EngineObject::GetScreenSurface(), nullptr);
    ASSERT_NE(EngineObject::GetScreenDepthSurface(), nullptr);
    EXPECT_NE(EngineObject::GetScreenDepthSurface(), EngineObject::GetScreenSurface());

    core->SetWindowHandles(window, nullptr, nullptr);
    core->SetTextureDetail(2);
    EXPECT_EQ(core->GetTextureDetail(), 2);
    // Each output starts with a value other than the expected one, so the two nulls must really be
    // written.
    HWND render = nullptr, focus = window;
    HINSTANCE inst = reinterpret_cast<HINSTANCE>(0x1);
    EngineObject::GetWindowHandles(&render, &focus, &inst);
    EXPECT_EQ(render, window);
    EXPECT_EQ(focus, nullptr);
    EXPECT_EQ(inst, nullptr);
    // All three outputs may be null at once.
    EngineObject::GetWindowHandles(nullptr, nullptr, nullptr);

    // Fill the lists that Shutdown empties, and one it leaves alone.
    TempFolder dir;
    EngineObject::SetGlobalSearch(true);
    // The same folder is added once with each value of the flag, so that both search-path lists
    // have something to lose at shutdown.
    ASSERT_EQ(EngineObject::AddSearchPath(dir.Path().c_str(), false), VX_OK);
    ASSERT_EQ(EngineObject::AddSearchPath(dir.Path().c_str(), true), VX_OK);
    View* global = nullptr;
    View* aux = nullptr;
    ASSERT_EQ(EngineObject::CreateGlobalView(&global, "SHADOWAMBIENT", 0), VX_OK);
    ASSERT_EQ(EngineObject::CreateGlobalView(&aux, "AUX", VIEWF_AUXILIARY), VX_OK);
    Scene* scene = new Scene;
    // The scene owns the instance and SceneList owns the scene. Shutdown therefore deletes both,
    // and the test must not delete either.
    scene->mStaticInstances.Add(new Instance, true);
    SceneList.Add(scene, true);
    dir.WriteFile("a.kav", BuildKAV({{"A", "a"}}).bytes);
    ASSERT_EQ(EngineObject::OpenKAVFile(nullptr, dir.At("a.kav").c_str(), false), VX_OK);

    // From here on global, aux and scene are dangling, because the lists that owned them have been
    // emptied.
    EXPECT_EQ(DestroyEngineCore(&core), VX_OK);
    EXPECT_EQ(EngineObject::GetScreenDepthSurface(), nullptr);
    EXPECT_EQ(GlobalViews.Num(), 0);
    EXPECT_EQ(SceneViews.Num(), 0);
    EXPECT_EQ(SceneList.Num(), 0);
    EXPECT_EQ(GlobalSearchPaths.Num(), 0);
    EXPECT_EQ(SceneSearchPaths.Num(), 0);
    // The count of 1 also relies on no archive being open when the test began.
    EXPECT_EQ(GlobalArchives.Num(), 1) << "archives stay until the program ends";

    // The renderer lets go of its view after shutdown deleted it: nothing
    // may follow the old pointer.
    EXPECT_EQ(EngineObject::DestroyGlobalView(global), VX_OK);
    EXPECT_EQ(EngineObject::DestroyGlobalView(nullptr), VX_OK);
}

TEST_F(EngineCoreTest, ImageSearchFlag) {
    EngineConfig config;
    // The flag works in reverse: giving it turns the search off, while a start without it turns
    // the search on. The setter can still change the option afterwards.
    config.SetFlags(ENGCF_NOIMAGESEARCH);
    EngineCore* core = nullptr;
    ASSERT_EQ(CreateEngineCore(&core, config), VX_OK);
    EXPECT_FALSE(EngineOpts.imageFileSearch);
    core->SetImageFileSearch(true);
    EXPECT_TRUE(EngineOpts.imageFileSearch);
    EXPECT_EQ(DestroyEngineCore(&core), VX_OK);
}

TEST_F(EngineCoreTest, RendererOperationsFailUntilThereIsARenderer) {
    // Constructed directly instead of through CreateEngineCore, so no renderer was ever set up.
    // The call must report that and fail, not use a null renderer.
    EngineCore core;
    EXPECT_EQ(core.SetMipmapLodBias(0), VX_FAIL);
    EXPECT_EQ(LastText(), "Renderer not available");
}

TEST(EngineViews, GlobalViewsGoToTheListOfTheirFlag) {
    View* global = nullptr;
    View* aux = nullptr;
    ASSERT_EQ(EngineObject::CreateGlobalView(&global, "A view name longer than thirty-one", 0), VX_OK);
    ASSERT_EQ(EngineObject::CreateGlobalView(&aux, "PROJ001VIEW", VIEWF_AUXILIARY | VIEWF_MIRRORED), VX_OK);
    // The name given is longer, and is cut to 31 characters.
    EXPECT_EQ(std::strlen(global->GetName()), 31u);
    EXPECT_EQ(global->Flags() & VIEWF_AUXILIARY, 0u);
    EXPECT_EQ(aux->Flags() & VIEWF_AUXILIARY, uint32_t(VIEWF_AUXILIARY));
    EXPECT_EQ(aux->Flags() & VIEWF_MIRRORED, 0u) << "only the list flag is taken from the flags";
    EXPECT_EQ(GlobalViews.Find(global), global);
    EXPECT_EQ(SceneViews.Find(aux), aux);
    // No pointer comes back for this view, so it can only be reached through the list. It is the
    // second one counted below, and the one still there after global is destroyed.
    EXPECT_EQ(EngineObject::CreateGlobalView(nullptr, "UNKEPT", 0), VX_OK) << "listed even when not handed back";
    EXPECT_EQ(GlobalViews.Num(), 2);

    // The caller doesn't say which list a view is in; destroying works for an auxiliary view and
    // an ordinary one alike.
    EXPECT_EQ(EngineObject::DestroyGlobalView(aux), VX_OK);
    EXPECT_EQ(SceneViews.Num(), 0);
    EXPECT_EQ(EngineObject::DestroyGlobalView(global), VX_OK);
    EXPECT_EQ(GlobalViews.Num(), 1);
    // Removes the view without a pointer, so that the global list doesn't carry it into later
    // tests.
    EmptyList(GlobalViews);
}

TEST(SceneObjects, ClearDeletesOwnedObjectsAndDropsReferences) {
    Scene scene;
    // A receiver held by reference only: Clear must leave it alive.
    Instance outside;
    Instance* owned = new Instance;
    Mesh* mesh = new Mesh;
    // The mesh points back to its instance, and the instance's list owns the mesh. Deleting the
    // instance must therefore take the mesh with it.
    mesh->mInstance = owned;
    owned->mMeshes.Add(mesh, true);
    scene.mStaticInstances.Add(owned, true);
    scene.mDynamicInstances.Add(new Instance, true);
    // The same instance now stands in two lists, owned by mStaticInstances and only referred to
    // here. Marking both as owners would delete it twice.
    scene.mStaticShadowReceivers.Add(owned, false);
    // This instance lives on the stack, so deleting it would be an error. Clear may only drop the
    // entry.
    scene.mDynamicShadowReceivers.Add(&outside, false);
    scene.mViews.Add(new View, true);
    scene.mLights[LIGHTGROUP_DIRECTIONAL].Add(new Light, true);
    // Adding to the list directly doesn't raise the active count, so the test sets it by hand. The
    // projector count below is treated the same way.
    scene.mActiveLights[LIGHTGROUP_DIRECTIONAL] = 1;
    scene.mProjectors.Add(new Projector, true);
    scene.mNumProjectors = 1;
    scene.mStaticShadows.Add(new ShadowObject, true);
    scene.mParticlesA.Add(new ParticleSystem, true);
    // The array is handed over to the bucket. Clear must release it and return the bucket to its
    // unallocated state: a null pointer and a capacity of -1.
    scene.mBuckets[2].mElements = new SortElement[4];
    scene.mBuckets[2].mCapacity = 4;
    ActorList.Add(new Actor, true);
    ResponseList.Add(new Response, true);

    EXPECT_EQ(scene.Clear(), VX_OK);
    EXPECT_EQ(scene.mStaticInstances.Num(), 0);
    EXPECT_EQ(scene.mDynamicInstances.Num(), 0);
    EXPECT_EQ(scene.mStaticShadowReceivers.Num(), 0);
    EXPECT_EQ(scene.mDynamicShadowReceivers.Num(), 0);
    EXPECT_EQ(scene.mViews.Num(), 0);
    EXPECT_EQ(scene.GetDirectionalLight(0), nullptr);
    EXPECT_EQ(scene.mProjectors.Num(), 0);
    EXPECT_EQ(scene.mStaticShadows.Num(), 0);
    EXPECT_EQ(scene.mParticlesA.Num(), 0);
    EXPECT_EQ(scene.mBuckets[2].mElements, nullptr);
    EXPECT_EQ(scene.mBuckets[2].mCapacity, -1);
    EXPECT_EQ(ActorList.Num(), 0) << "clearing any scene ends every actor registration";
    EXPECT_EQ(ResponseList.Num(), 0);
    EXPECT_EQ(outside.NumMeshes(), 0) << "the referenced instance is still usable";
}

TEST(SceneObjects, Defaults) {
    Scene scene;
    EXPECT_EQ(scene.GetFogMode(), FOG_NONE);
    EXPECT_EQ(scene.GetFogOut(), 100000.0f);
    EXPECT_EQ(scene.GetShadowIntensity(), 1.0f);
    EXPECT_EQ(scene.GetProjectorLimit(), 6);
    EXPECT_EQ(scene.GetPreferredProjectorInstance(), nullptr);
    EXPECT_EQ(scene.GetNumActiveOmniLights(), 0);
    // A new bucket has no array yet. Its capacity of -1 tells that apart from an array of size
    // zero, and Clear returns to the same values.
    for (const SortArray& b : scene.mBuckets) {
        EXPECT_EQ(b.mCount, 0);
        EXPECT_EQ(b.mCapacity, -1);
        EXPECT_EQ(b.mRequested, 0);
        EXPECT_NE(b.mCompare, nullptr) << "each bucket sorts with its own order";
        EXPECT_EQ(b.mElements, nullptr);
    }
    scene.mFogColor[0] = 1.0f;
    scene.mFogColor[1] = 0.5f;
    scene.mFogColor[2] = 0.0f;
    // Red takes the highest byte, and fractions are cut off, not rounded: 1.0 gives FF, 0.5 * 255
    // = 127.5 gives 7F, and 0 gives 00.
    EXPECT_EQ(scene.GetFogColorPacked(), 0xFF7F00u);
    float r = 0, g = 0;
    scene.GetAmbientColor(&r, &g, nullptr);
    EXPECT_FLOAT_EQ(r, 0.525f);
}

TEST(SceneObjects, LightAndMeshAccessors) {
    Light light;
    // Colour components are numbered from 1 and the arrays from 0, hence the - 1.
    light.mColor[LIGHT_DIFFUSE - 1][0] = 0.5f;
    light.mIntensity[LIGHT_DIFFUSE - 1] = 2.0f;
    EXPECT_EQ(light.GetIntensity(LIGHT_DIFFUSE), 2.0f);
    // A component outside the known ones has intensity 0 and reads nothing beyond the array.
    EXPECT_EQ(light.GetIntensity(4), 0.0f);
    float r = -1, g = -1;
    light.GetScaledColor(LIGHT_DIFFUSE, &r, &g, nullptr);
    // Red is 0.5 * 2.0 = 1.0. Green was not set, so it is 1.0 * 2.0 = 2.0, which shows that the
    // product isn't limited to 1.
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(g, 2.0f) << "the diffuse colour starts white";
    r = -1;
    light.GetScaledColor(0, &r, nullptr, nullptr);
    EXPECT_EQ(r, -1.0f) << "an unknown component writes nothing";

    Instance root, child;
    child.mParent = &root;
    root.SetFlags(INSTF_MOVEABLE);
    Mesh mesh;
    mesh.mInstance = &child;
    mesh.mNumStrips = 2;
    mesh.mStrips = new MeshStrip[2];
    // The root is found by following mParent upwards from the mesh's own instance.
    EXPECT_EQ(mesh.GetRootInstance(), &root);
    // Only the root carries the moveable flag here, and the child's mesh does not take it over.
    EXPECT_FALSE(mesh.IsMoveable());
    EXPECT_NE(mesh.GetStrip(1), nullptr);
    // With two strips the valid indexes are 0 and 1. One past the end and a negative index both
    // give null.
    EXPECT_EQ(mesh.GetStrip(2), nullptr);
    EXPECT_EQ(mesh.GetStrip(-1), nullptr);
    EXPECT_EQ(mesh.GetPlane(0), nullptr);
    // A box has eight corners, numbered 0 to 7, so 8 is the first index refused.
    EXPECT_EQ(root.BoundingBoxCorner(8), nullptr);
    EXPECT_NE(root.BoundingBoxCorner(7), nullptr);
    EXPECT_EQ(root.GetLight(0), nullptr);
    EXPECT_EQ(root.GetVertexCount(0x1234), 0);
}
