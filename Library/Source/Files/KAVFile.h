// An open KAV archive: many engine files behind one fixed-size directory,
// each stored whole and optionally zlib-compressed.
#pragma once

#include <cstdint>
#include <cstdio>

#include "EngineObject.h"
#include "FlagWord.h"
#include "KAVFormat.h"
#include "tsList.h"

class MemFile;
struct KAVAddRecord;

enum KAVFileFlags : uint32_t {
    KAVF_SCENE = 0x8,  // opened into the scene archive list
};

// The archive writer reports its progress through this; the result is ignored.
typedef int (*KAVProgressCallback)(int done, int total, const char* text, int percent);

class KAVFile : public EngineObject {
public:
    static constexpr int kMaxPath = 255;

    KAVFile();
    // Closes the archive too, so an archive deleted while open leaks nothing.
    ~KAVFile();
    KAVFile(const KAVFile&) = delete;
    KAVFile& operator=(const KAVFile&) = delete;

    int32_t Open(const char* name);
    int32_t Close();
    // 0 with the file positioned at the member's data, or -2.
    int32_t FindMember(const char* name);
    // The member's bytes, expanded when stored compressed, or null.
    MemFile* ReadMember(const char* name);
    int32_t GetMemberImageInfo(const char* name, uint32_t* flags, int32_t* width, int32_t* height, int32_t* format,
                               int32_t* levels);
    KAVEntry* GetEntry(int32_t index);

    // The archive utility's additions: writing a whole archive, copying
    // members out, and the callback the writer reports to.
    int Write(KAVAddRecord* records, const char* archiveName, const char* listName, int count, uint32_t writeFlags);
    int ExtractFiles(KAVAddRecord* records, const char* targetFolder, int reserved);
    // A member by its position in the directory, so that two members of one
    // name stay apart: its bytes (or null), or a copy of it written to
    // targetFolder\<its name> (its name alone without a folder); 0 or -1.
    MemFile* ReadMemberAt(int32_t index);
    int ExtractMemberAt(int32_t index, const char* targetFolder);
    void SetProgressCallback(KAVProgressCallback callback);

    void UnscrambleTag(uint8_t out[KAV_TAG_SIZE]) const;
    void ScrambleTag(const uint8_t in[KAV_TAG_SIZE]);

    FlagWord mFlags;                // the header's flags, plus KAVF_SCENE
    char mTag[KAV_TAG_SIZE];        // the version tag
    char mPath[kMaxPath + 1] = {};  // the name as opened, upper-cased
    uint32_t mCount = 0;            // member count
    uint32_t mDataBase = 0;         // file offset of the data area
    uint32_t mTotalDataSize = 0;
    int32_t mLastFound = 0;        // entry index of the last FindMember
    KAVEntry* mEntries = nullptr;  // the directory as read
    tsList<KAVEntry> mEntryList;   // the directory as the writer builds it
    FILE* mFile = nullptr;         // open while the archive is
    KAVProgressCallback mProgressCallback = nullptr;
    uint64_t mFileSize = 0;  // for checking members against the file

private:
    // Texts for a member that cannot be read or expanded; each is given the
    // member name and the archive path.
    struct ReadErrorTexts {
        const char* read;
        const char* readCompressed;
        const char* decompress;
    };
    static const ReadErrorTexts kReaderTexts;

    bool OpenCandidate(const char* upperName);
    MemFile* ReadEntry(const KAVEntry& entry, const char* name, const ReadErrorTexts& texts = kReaderTexts);
    // Positions the file at the member's data; false (recorded) when there is
    // no member at index.
    bool SeekEntry(int32_t index);
    int ExtractEntry(int32_t index, const char* name, const char* targetFolder);
};
