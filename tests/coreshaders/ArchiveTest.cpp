// The archive the build packs holds exactly the files of data/shaders, each
// under its upper-cased name and with its bytes unchanged, in the order the
// renderer reads its description members.
#include <gtest/gtest.h>

#include "CoreShaderSources.h"
#include "ErrorReporter.h"
#include "KAVFile.h"
#include "MemFile.h"

using namespace coreshaders;

TEST(CoreShaderArchive, HoldsExactlyTheSources) {
    KAVFile archive;
    ASSERT_EQ(archive.Open(VORNEX_CORESHADERS_KAV), 0) << ErrorReporter::LastErrorText();
    std::vector<std::string> expected;
    for (const std::string& f : SourceFiles()) expected.push_back(Upper(f));
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> members;
    for (uint32_t i = 0; i < archive.mCount; ++i) members.push_back(archive.GetEntry(int32_t(i))->mName);
    EXPECT_EQ(members, expected);
    for (const std::string& f : SourceFiles()) {
        MemFile* m = archive.ReadMember(Upper(f).c_str());
        ASSERT_NE(m, nullptr) << f;
        const bool same = std::string(reinterpret_cast<const char*>(m->mData), m->mSize) == ReadSource(f);
        EXPECT_TRUE(same) << f << " differs from its source: the archive is stale or damaged";
        EngineObject::CloseMemFile(m);
    }
    archive.Close();
}

// Whatever else lies in the folder would silently stay out of the archive.
TEST(CoreShaderArchive, TheFolderHoldsOnlySourcesAndItsReadme) {
    for (const std::string& f : FolderFiles())
        EXPECT_TRUE(f == "README.md" || EndsWith(f, ".GFX") || IsProgramFile(f)) << f;
}
