// Scene files written by the tests into the scratch folder, packed into KAV
// archives where a case needs one, and loaded through the engine.
#pragma once

#include <string>
#include <vector>

#include "Scene.h"
#include "SurfaceTestSupport.h"

class SceneFileTest : public SurfaceTest {
protected:
    void TearDown() override;

    // Writes text as a scene file (or any text file) in the scratch folder.
    void Write(const std::string& name, const std::string& text) { mDir.WriteFile(name, text); }
    // A SEARCHPATH line naming a scratch folder (or the folder itself).
    std::string SearchPathLine(const std::string& folder = "") const;
    // CreateScene on a scratch file; a failure leaves null.
    int32_t Load(const std::string& name, uint32_t flags = 0);

    Scene* mScene = nullptr;
};

// A scene of the test's own on the started engine; the scene is emptied
// before the engine stops (its projectors hold engine textures).
class SceneOnDeviceTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        Start();
    }
    void TearDown() override {
        mScene.Clear();
        SurfaceTest::TearDown();
    }

    Scene mScene;
};
