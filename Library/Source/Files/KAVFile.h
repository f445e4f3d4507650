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

// What GetMemberImageInfo gives in its flags: the map kind, plus KAVEF_DXT1
// to KAVEF_DXT5 for a DXT1 to DXT5 image.
enum KAVMapKind : uint32_t {
    KAVMAP_TEXTURE = 0x10000,
    KAVMAP_CUBE = 0x20000,
    KAVMAP_VOLUME = 0x40000,
};

// The renderer's image information of a file held in memory: width, height,
// PixelFormatCode, level count and kind bits (0x10 six faces, 0x20 volume);
// 0, or non-zero when the bytes are no readable image. The renderer sits
// above this layer, so the engine core installs it while it runs.
using ImageInfoReader = int32_t (*)(const void* data, uint32_t size, int32_t* width, int32_t* height,
                                    PixelFormatCode* format, int32_t* levels, uint32_t* kind);
// Installs the reader (null removes it) and returns the one before.
ImageInfoReader SetImageInfoReader(ImageInfoReader reader);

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
    // An image member's size, format and levels through the installed
    // reader, and its map kind in flags (KAVMapKind); a member that is no
    // image gives 0 with the outputs untouched. -1 when the member cannot
    // be read, or no reader can measure it.
    int32_t GetMemberImageInfo(const char* name, uint32_t* flags, int32_t* width, int32_t* height, int32_t* format,
                               int32_t* levels);
    // The same for the member at index of the directory, so that two
    // members of one name stay apart.
    int32_t GetMemberImageInfoAt(int32_t index, uint32_t* flags, int32_t* width, int32_t* height, int32_t* format,
                                 int32_t* levels);
    KAVEntry* GetEntry(int32_t index);

    // The archive utility's additions: writing a whole archive, copying
    // members out, and the callback the writer reports to.
    int Write(KAVAddRecord* records, const char* archiveName, const char* listName, int count, uint32_t writeFlags);
    // Write without a list file, where record i stands for member
    // sources[i].index of archive sources[i].archive when that is given (the
    // record's path then holds the member's name, which that place must
    // still hold); sources holds count elements.
    int WriteMembers(KAVAddRecord* records, const struct KAVMemberSource* sources, const char* archiveName, int count,
                     uint32_t writeFlags);
    int ExtractFiles(KAVAddRecord* records, const char* targetFolder, int reserved);
    // A member by its position in the directory, so that two members of one
    // name stay apart: its bytes (or null), or a copy of it written to
    // targetFolder\<its name> (its name alone without a folder); 0 or -1.
    MemFile* ReadMemberAt(int32_t index);
    int ExtractMemberAt(int32_t index, const char* targetFolder);
    // Removes what extractions into the folder (null: the current one) left
    // when their process was killed: the half-written files beside their
    // names. ExtractFiles does it first; a caller extracting member by
    // member does it once before the first.
    static void RemoveExtractLeftovers(const char* targetFolder);
    // Where the member at index lies in the file (from its start) and the
    // bytes it takes there; false (recorded) when there is no such member,
    // or the directory puts it past the file's end or claims more than its
    // packed bytes can expand to. For readers of their own, by position.
    bool LocateMemberAt(int32_t index, uint64_t* offset, uint64_t* stored);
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
    // What both image-information reads do with the member's bytes (file,
    // closed here; null when they could not be read).
    int32_t MeasureMember(MemFile* file, int32_t index, const char* name, uint32_t* flags, int32_t* width,
                          int32_t* height, int32_t* format, int32_t* levels);
    MemFile* ReadEntry(const KAVEntry& entry, const char* name, const ReadErrorTexts& texts = kReaderTexts);
    // The checks of LocateMemberAt, with the caller's texts.
    bool CheckEntry(const KAVEntry& entry, const char* name, const ReadErrorTexts& texts, uint64_t& start,
                    uint64_t& stored);
    // Positions the file at the member's data; false (recorded) when there is
    // no member at index.
    bool SeekEntry(int32_t index);
    int ExtractEntry(int32_t index, const char* name, const char* targetFolder);
};
