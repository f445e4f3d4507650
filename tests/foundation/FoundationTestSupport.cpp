/*
 * Gives the tests temporary folders, a guard for the current folder, a reset of the engine's
 * global state and a builder for KAV archives in memory. The folder and guard classes undo their
 * work in their destructors, so they are meant to live as locals or fixture members. BuildKAV
 * returns bytes that WriteFile can put on disk, after a test has changed them if it wishes.
 */
#include "FoundationTestSupport.h"

#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "EngineObject.h"
#include "EngineState.h"
#include "KAVFile.h"

namespace fs = std::filesystem;

// The process id keeps parallel runs apart, and the atomic counter keeps folders within a run
// apart. A name already taken returns false without an error, so the loop tries the next number; a
// real error throws.
TempFolder::TempFolder() {
    static std::atomic<int> counter{0};
    for (;;) {
        fs::path p = fs::temp_directory_path() /
                     ("vornex-foundation-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(p, ec)) {
            mPath = p.string();
            return;
        }
        if (ec) throw std::runtime_error("cannot create a temporary folder");
    }
}

// The error code form keeps a failed removal from throwing out of the destructor.
TempFolder::~TempFolder() {
    std::error_code ec;
    fs::remove_all(mPath, ec);
}

std::string TempFolder::At(const std::string& relative) const { return mPath + "/" + relative; }

// Missing parents are made too, so "root/textures" needs one call.
void TempFolder::MakeFolder(const std::string& relative) const { fs::create_directories(At(relative)); }

// An existing file is replaced, but its folder must already exist.
void TempFolder::WriteFile(const std::string& relative, const std::string& bytes) const {
    std::ofstream out(At(relative), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << relative;
}

void TempFolder::WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes) const {
    WriteFile(relative, std::string(bytes.begin(), bytes.end()));
}

// The current folder belongs to the whole process, so nested guards must end in reverse order.
CurrentFolder::CurrentFolder(const std::string& path) {
    mSaved = fs::current_path().string();
    fs::current_path(path);
}

CurrentFolder::~CurrentFolder() {
    std::error_code ec;
    fs::current_path(mSaved, ec);
}

void EngineStateTest::ResetEngineState() {
    EmptyList(GlobalSearchPaths);
    EmptyList(SceneSearchPaths);
    EmptyList(GlobalArchives);
    EmptyList(SceneArchives);
    RootPath.mPath[0] = '\0';
    ScreenshotPath.mPath[0] = '\0';
    EngineObject::SetGlobalSearch(true);
    // Cleared last, so that no error from the steps above is left over.
    ErrorReporter::ClearLastError();
}

int32_t EngineStateTest::LastCode() { return ErrorReporter::LastErrorCode(); }

std::string EngineStateTest::LastText() { return ErrorReporter::LastErrorText(); }

// Changes to an entry reach the archive bytes only through this call.
void KAVTestArchive::Rewrite(size_t i) { EncodeKAVEntry(entries[i], &bytes[EntryOffset(i)]); }

// The result is a header, the directory and then the data. Offsets count from the start of the
// data: uncompressed members of 5 and 3 bytes get offsets 0 and 5, and a total of 8.
KAVTestArchive BuildKAV(const std::vector<KAVTestMember>& members) {
    KAVTestArchive kav;
    std::vector<uint8_t> data;
    for (const KAVTestMember& m : members) {
        KAVEntry e;
        std::strncpy(e.mName, m.name.c_str(), KAV_NAME_SIZE - 1);
        e.mFlags = m.type & KAVEF_TYPEMASK;
        e.mOffset = uint32_t(data.size());
        e.mSize = uint32_t(m.data.size());
        std::vector<uint8_t> stored(m.data.begin(), m.data.end());
        if (m.compress) {
            // The buffer starts at the worst-case size, and compress then sets len to the bytes
            // really used.
            uLongf len = compressBound(m.data.size());
            stored.resize(len);
            EXPECT_EQ(compress(stored.data(), &len, reinterpret_cast<const Bytef*>(m.data.data()), m.data.size()),
                      Z_OK);
            stored.resize(len);
            e.mFlags |= KAVEF_COMPRESSED;
        }
        e.mStoredSize = uint32_t(stored.size());
        data.insert(data.end(), stored.begin(), stored.end());
        kav.entries.push_back(e);
    }
    KAVHeader h;
    ScrambleTag(KAV_VERSION_TAG, h.tag);
    h.count = uint32_t(members.size());
    h.totalDataSize = uint32_t(data.size());
    // The directory needs its room before Rewrite encodes into it; the data follows after.
    kav.bytes.resize(KAV_HEADER_SIZE + KAV_ENTRY_SIZE * members.size());
    EncodeKAVHeader(h, kav.bytes.data());
    for (size_t i = 0; i < kav.entries.size(); ++i) kav.Rewrite(i);
    kav.bytes.insert(kav.bytes.end(), data.begin(), data.end());
    return kav;
}
