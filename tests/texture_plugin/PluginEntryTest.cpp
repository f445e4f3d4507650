// Loading the plug-in: its entry points, its class descriptor, its string
// resources and its use of the host's heap.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "MaxHeap.h"
#include "TestHost.h"
#include "WinApi.h"

using maxwin::InitCommonControlsCount;
using maxwin::LoadStringA;

namespace {

// All tests share the one loaded library, so a test that changes its state has to put it back
// before it ends.
class PluginEntry : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(lib.Loaded()) << lib.Error(); }
    PluginLibrary& lib = PluginLibrary::Get();
};

TEST_F(PluginEntry, ExportsDescribeOneClassForThisHostVersion) {
    EXPECT_EQ(lib.LibVersion(), 0x17700D00u);
    EXPECT_EQ(lib.LibNumberClasses(), 1);
    EXPECT_STREQ(lib.LibDescription(), "Vornex2 Texture");
    // Index 0 is the only valid one; past the end and below zero both give null.
    EXPECT_NE(lib.LibClassDesc(0), nullptr);
    EXPECT_EQ(lib.LibClassDesc(1), nullptr);
    EXPECT_EQ(lib.LibClassDesc(-1), nullptr);
}

TEST_F(PluginEntry, OnlyTheEntryPointsAreExported) {
    for (const char* name : {"GetString", "GetTavikClassDesc", "ModuleInstance", "StringCopy"})
        EXPECT_EQ(dlsym(lib.Handle(), name), nullptr) << name;
}

TEST_F(PluginEntry, ClassDescriptorTellsTheClassIdentity) {
    ClassDesc2* desc = lib.Desc();
    EXPECT_EQ(desc->IsPublic(), 1);
    // Each text is compared before the next one is asked for, since the library returns them in
    // one shared buffer.
    EXPECT_STREQ(desc->ClassName(), "VornexTexture");
    EXPECT_EQ(desc->SuperClassID(), 0xC10u);
    EXPECT_EQ(desc->ClassID(), Class_ID(0x63340D91, 0x322D3DF5));
    EXPECT_STREQ(desc->Category(), TEXMAP_CAT_2D);
    EXPECT_STREQ(desc->InternalName(), "VornexTexture");
    EXPECT_EQ(desc->HInstance(), lib.Instance());
    EXPECT_EQ(desc->NumParamBlockDescs(), 1);
}

// The first pointer is kept across a second call to show the effect: it now reads as the
// description. A caller that needs a text for longer has to copy it.
TEST_F(PluginEntry, StringsShareOneBufferThatTheNextCallOverwrites) {
    const char* className = lib.Desc()->ClassName();
    ASSERT_STREQ(className, "VornexTexture");
    const char* description = lib.LibDescription();
    EXPECT_EQ(className, description);
    EXPECT_STREQ(className, "Vornex2 Texture");
}

TEST_F(PluginEntry, LibraryEntryStoresTheHandleEachTimeButInitialisesControlsOnce) {
    EXPECT_EQ(InitCommonControlsCount(), 1);
    int other = 0;
    // The address of a local serves as a handle that differs from the library's own and has no
    // resources behind it.
    HINSTANCE otherHandle = reinterpret_cast<HINSTANCE>(&other);
    // The reason passed is a thread attach, yet the handle is stored all the same.
    lib.DllMain(otherHandle, DLL_THREAD_ATTACH, nullptr);
    EXPECT_EQ(lib.Desc()->HInstance(), otherHandle);
    EXPECT_EQ(lib.LibDescription(), nullptr);  // no string table behind that handle
    EXPECT_EQ(InitCommonControlsCount(), 1);
    // Restores the real handle. Without this, later tests in the same process would find no
    // strings.
    lib.DllMain(lib.Instance(), DLL_THREAD_ATTACH, nullptr);
    EXPECT_STREQ(lib.LibDescription(), "Vornex2 Texture");
    EXPECT_EQ(InitCommonControlsCount(), 1);
}

TEST_F(PluginEntry, StringTableHoldsTheListTexts) {
    struct Row {
        UINT id;
        const char* text;
    };
    // Text 6 is the title the rollup shows, and 30646 is the name id that every parameter but the
    // first carries in the descriptor.
    const Row rows[] = {{2, "Texture"},
                        {4, "VornexTexture v1.20"},
                        {5, "Tavik"},
                        {6, "VornexTexture v2.26"},
                        {7, "Coordinates"},
                        {8, "Select texture"},
                        {9, "Shader"},
                        {30646, "Subtract"},
                        {30650, "Cubic Reflection"},
                        {30661, "Live Spherical Reflection"},
                        {30664, "Diffuse"}};
    char buf[256];
    for (const Row& row : rows) {
        ASSERT_GT(LoadStringA(lib.Instance(), row.id, buf, sizeof buf), 0) << row.id;
        EXPECT_STREQ(buf, row.text) << row.id;
    }
    // Id 10 lies in the gap after 9; a missing string gives length 0.
    EXPECT_EQ(LoadStringA(lib.Instance(), 10, buf, sizeof buf), 0);
}

TEST_F(PluginEntry, VersionDataNamesTheLibrary) {
    const ModuleResources* res = FindModuleResources(lib.Instance());
    // Fatal checks, because the lines below read through both pointers.
    ASSERT_NE(res, nullptr);
    ASSERT_NE(res->version, nullptr);
    EXPECT_STREQ(res->version->fileDescription, "Vornex 2.0 VXR Texture");
    EXPECT_STREQ(res->version->fileVersion, "2.26");
    EXPECT_STREQ(res->version->originalFilename, "Texture.dlu");
    EXPECT_STREQ(res->version->comments, "For 3D Studio MAX 5/MAX 6");
}

TEST_F(PluginEntry, MapsComeFromTheHostsHeap) {
    size_t before = MAX_allocationCount();
    auto holder = NewMap();
    ASSERT_NE(holder->Map(), nullptr);
    // Compared with "greater" and not with an exact count, since making a map may take more than
    // one allocation.
    EXPECT_GT(MAX_allocationCount(), before);
    EXPECT_EQ(holder->Map()->ClassID(), Class_ID(0x63340D91, 0x322D3DF5));
    EXPECT_EQ(holder->Map()->SuperClassID(), 0xC10u);
}

}  // namespace
