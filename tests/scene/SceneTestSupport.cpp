#include "SceneTestSupport.h"

#include <cstring>
#include <filesystem>

#include "EngineObject.h"
#include "KAVFile.h"
#include "KAVWrite.h"

void SceneFileTest::TearDown() {
    if (mScene) EngineObject::DestroyScene(mScene);
    mScene = nullptr;
    SurfaceTest::TearDown();
}

std::string SceneFileTest::SearchPathLine(const std::string& folder) const {
    return "SEARCHPATH=\"" + (folder.empty() ? mDir.Path() : mDir.At(folder)) + "\"\n";
}

void SceneFileTest::Pack(const std::string& archive, const std::vector<std::string>& members) {
    std::vector<KAVAddRecord> records(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        std::memset(&records[i], 0, sizeof records[i]);
        std::strncpy(records[i].path, (mDir / members[i]).c_str(), sizeof records[i].path - 1);
    }
    KAVFile writer;
    ASSERT_EQ(writer.Write(records.data(), (mDir / archive).c_str(), nullptr, int(records.size()), 0), VX_OK)
        << LastText();
    for (const std::string& m : members) std::filesystem::remove(mDir / m);
}

int32_t SceneFileTest::Load(const std::string& name, uint32_t flags) {
    return EngineObject::CreateScene(&mScene, (mDir / name).c_str(), flags);
}
