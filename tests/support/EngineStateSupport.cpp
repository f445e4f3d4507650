/*
 * Puts the engine's global state back to a known start and builds KAV archives in memory. The
 * builder collects member data and directory entries side by side, then writes header, directory
 * and data in that order. Entry offsets count from the start of the data, not of the archive.
 */
#include "EngineStateSupport.h"

#include <zlib.h>

#include <cstring>

#include "EngineObject.h"
#include "EngineState.h"
#include "FileState.h"
#include "KAVFile.h"

void EngineStateTest::ResetEngineState() {
    EmptyList(GlobalSearchPaths);
    EmptyList(SceneSearchPaths);
    EmptyList(GlobalArchives);
    EmptyList(SceneArchives);
    RootPath.mPath[0] = '\0';
    ScreenshotPath.mPath[0] = '\0';
    EngineObject::SetGlobalSearch(true);
    ErrorReporter::ClearLastError();
}

int32_t EngineStateTest::LastCode() {
    return ErrorReporter::LastErrorCode();
}

std::string EngineStateTest::LastText() {
    return ErrorReporter::LastErrorText();
}

// Overwrites the record in place, so the archive's bytes must already reach past entry i.
void KAVTestArchive::Rewrite(size_t i) {
    EncodeKAVEntry(entries[i], &bytes[EntryOffset(i)]);
}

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
            uLongf len = compressBound(m.data.size());
            stored.resize(len);
            EXPECT_EQ(compress(stored.data(), &len, reinterpret_cast<const Bytef*>(m.data.data()), m.data.size()),
                      Z_OK);
            // The buffer was sized for the worst case; compress sets len to the bytes really used.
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
    // Sized before the entries are encoded, because Rewrite writes into this space.
    kav.bytes.resize(KAV_HEADER_SIZE + KAV_ENTRY_SIZE * members.size());
    EncodeKAVHeader(h, kav.bytes.data());
    for (size_t i = 0; i < kav.entries.size(); ++i) kav.Rewrite(i);
    kav.bytes.insert(kav.bytes.end(), data.begin(), data.end());
    return kav;
}
