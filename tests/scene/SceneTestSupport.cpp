/*
 * Loads scratch-folder scene files into mScene and destroys that scene before the base fixture
 * tears down.
 */
#include "SceneTestSupport.h"

#include "EngineObject.h"

void SceneFileTest::TearDown() {
    // Null when a test loaded nothing or its load failed.
    if (mScene) EngineObject::DestroyScene(mScene);
    mScene = nullptr;
    SurfaceTest::TearDown();
}

std::string SceneFileTest::SearchPathLine(const std::string& folder) const {
    return "SEARCHPATH=\"" + (folder.empty() ? mDir.Path() : mDir.At(folder)) + "\"\n";
}

int32_t SceneFileTest::Load(const std::string& name, uint32_t flags) {
    return EngineObject::CreateScene(&mScene, (mDir / name).c_str(), flags);
}
