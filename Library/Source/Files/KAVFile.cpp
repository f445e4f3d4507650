/*
 * Opens an archive, holds its directory in memory and reads members on demand into MemFile
 * objects, inflating compressed ones. A lookup leaves the entry's index in mLastFound and the file
 * positioned at its data, and ReadEntry reads from wherever the file stands, so the lookup must
 * come directly before the read. Because that position is shared, two reads on one archive object
 * must not overlap. Image queries read the member first, then pass its bytes to the installed
 * reader. The EngineObject functions at the end create archives, enter them in the global or scene
 * list, and destroy them.
 */
#include "KAVFile.h"

#include <libdeflate.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

#include "FileState.h"
#include "FileNames.h"
#include "MemFile.h"
#include "WinPath.h"

namespace {

// deflate cannot expand a stream by more than about 1032 to 1; a recorded
// size beyond that belongs to a damaged entry, not to a real member.
constexpr uint64_t kMaxZlibRatio = 1032;

// Zero bytes succeed without touching the file, so an empty stored member is not taken for a read
// error.
bool ReadExactly(FILE* f, void* dst, size_t n) {
    return n == 0 || std::fread(dst, 1, n, f) == n;
}

// Null until a reader is installed; until then, measuring an image member fails.
std::atomic<ImageInfoReader> gImageInfoReader{nullptr};

}  // namespace

KAVFile::KAVFile() {
    std::memcpy(mTag, KAV_VERSION_TAG, KAV_TAG_SIZE);
}

KAVFile::~KAVFile() {
    Close();
}

// The leading :: selects the free function of the same name; without it the call would find this
// one-argument member and not compile.
void KAVFile::UnscrambleTag(uint8_t out[KAV_TAG_SIZE]) const {
    ::UnscrambleTag(mTag, out);
}

void KAVFile::ScrambleTag(const uint8_t in[KAV_TAG_SIZE]) {
    ::ScrambleTag(in, mTag);
}

// A failed try leaves mFile null, so Open can go straight on to the next candidate.
bool KAVFile::OpenCandidate(const char* candidate) {
    mFile = vxfs::Open(candidate, "rb");
    return mFile != nullptr;
}

// Whatever was open is closed first, even when the new name turns out to be unusable. VX_NOTFOUND
// means that no candidate opened; a bad name, wrong tag or damaged directory gives VX_FAIL.
int32_t KAVFile::Open(const char* name) {
    Close();
    if (!name || !*name || std::strlen(name) > size_t(kMaxPath)) {
        ReportError(VX_FAIL, "Invalid KAV file name for %s", name ? name : "");
        return VX_FAIL;
    }
    // The length check above allows 255 characters and mPath holds 256 bytes, so this copy is
    // never cut. Later messages about members show this upper-cased form.
    CopyUpper(mPath, name, sizeof mPath);

    // As written first: of two archives whose names differ only in case, the
    // one named is the one opened.
    if (!OpenCandidate(name) && (std::strcmp(name, mPath) == 0 || !OpenCandidate(mPath)) &&
        !SearchAlongPaths(mPath, [this](const char* candidate) { return OpenCandidate(candidate); })) {
        ReportError(VX_NOTFOUND, "Could not locate KAV file %s", name);
        return VX_NOTFOUND;
    }

    off_t size = -1;
    if (fseeko(mFile, 0, SEEK_END) == 0) size = ftello(mFile);
    if (size < 0 || fseeko(mFile, 0, SEEK_SET) != 0) size = 0;
    mFileSize = uint64_t(size);

    uint8_t raw[KAV_HEADER_SIZE];
    // A file too short to hold a tag goes on with zeros, so the comparison below never works on
    // uninitialised bytes.
    if (!ReadExactly(mFile, raw, KAV_TAG_SIZE)) std::memset(raw, 0, KAV_TAG_SIZE);
    ::UnscrambleTag(raw, mTag);
    if (std::memcmp(mTag, KAV_VERSION_TAG, KAV_TAG_SIZE) != 0) {
        Close();
        ReportError(VX_FAIL, "Wrong KAV file version for %s", name);
        return VX_FAIL;
    }

    // Everything the header and directory claim must lie inside the file.
    auto damaged = [&]() {
        Close();
        ReportError(VX_FAIL, "KAV file %s is damaged", name);
        return VX_FAIL;
    };
    if (!ReadExactly(mFile, raw + KAV_TAG_SIZE, KAV_HEADER_SIZE - KAV_TAG_SIZE)) return damaged();
    KAVHeader header;
    DecodeKAVHeader(raw, header);
    // The first test limits count to the entries the file has room for, before memory is allocated
    // for them. The second keeps the header plus directory within 32 bits, which the cast to
    // mDataBase below relies on.
    if (header.count > (mFileSize - KAV_HEADER_SIZE) / KAV_ENTRY_SIZE ||
        header.count > (UINT32_MAX - KAV_HEADER_SIZE) / KAV_ENTRY_SIZE)
        return damaged();

    KAVEntry* entries = nullptr;
    if (header.count) {
        entries = new (std::nothrow) KAVEntry[header.count];
        if (!entries) return damaged();
        // Entries are decoded into a local array and handed to mEntries only once all have
        // succeeded, so a directory that breaks off halfway is never visible to the lookups.
        for (uint32_t i = 0; i < header.count; ++i) {
            uint8_t rec[KAV_ENTRY_SIZE];
            if (!ReadExactly(mFile, rec, sizeof rec) || !DecodeKAVEntry(rec, entries[i])) {
                delete[] entries;
                return damaged();
            }
        }
    }
    mFlags.Assign(header.flags);
    mCount = header.count;
    mTotalDataSize = header.totalDataSize;
    mEntries = entries;
    mDataBase = uint32_t(KAV_HEADER_SIZE + uint64_t(KAV_ENTRY_SIZE) * mCount);
    return VX_OK;
}

// Can be called again on a closed archive, since null pointers are skipped. mCount and mPath keep
// their old values; GetEntry and the lookups test mEntries first, so a stale count is not used.
// Pointers obtained from GetEntry end here.
int32_t KAVFile::Close() {
    if (mFile) std::fclose(mFile);
    mFile = nullptr;
    delete[] mEntries;
    mEntries = nullptr;
    mEntryList.Clear();
    return VX_OK;
}

KAVEntry* KAVFile::GetEntry(int32_t index) {
    if (!mEntries || index < 0 || uint32_t(index) >= mCount) return nullptr;
    return &mEntries[index];
}

// Folders up to the last backslash are ignored, so "TEX\WALL.BMP" finds the entry "WALL.BMP"; a
// forward slash is not treated as a separator. Of several entries with the same name the first in
// the directory wins, and the others can be reached only by index.
int32_t KAVFile::FindMember(const char* name) {
    const char* bare = name ? name : "";
    if (const char* slash = std::strrchr(bare, '\\')) bare = slash + 1;
    // A name longer than a directory entry holds cannot match one, and no
    // name at all (null, empty, or a bare folder) must not find a damaged
    // entry whose name is empty.
    char upper[KAV_NAME_SIZE];
    if (*bare && CopyUpper(upper, bare, sizeof upper) && mEntries && mFile) {
        for (uint32_t i = 0; i < mCount; ++i) {
            if (!EqualsNoCase(mEntries[i].mName, upper)) continue;
            // Both results matter to callers: ReadMember and ExtractFiles take the index from
            // mLastFound, and ReadEntry starts at this file position without seeking itself.
            mLastFound = int32_t(i);
            fseeko(mFile, off_t(uint64_t(mDataBase) + mEntries[i].mOffset), SEEK_SET);
            return VX_OK;
        }
    }
    ReportError(VX_NOTFOUND, "Could not locate %s in KAV file %s", name ? name : "", mPath);
    return VX_NOTFOUND;
}

MemFile* KAVFile::ReadMember(const char* name) {
    if (FindMember(name) != VX_OK) return nullptr;
    return ReadEntry(mEntries[mLastFound], name);
}

const KAVFile::ReadErrorTexts KAVFile::kReaderTexts = {
    "Error reading file %s from KAV file %s",
    "Error reading compressed file %s from KAV file %s",
    "Error decompressing file %s from KAV file %s",
};

// Decides from the directory alone, without reading member data, and sets start and stored for the
// caller. ReadEntry runs it before allocating, so a wild size in an entry is refused before it
// becomes a huge buffer.
bool KAVFile::CheckEntry(const KAVEntry& entry, const char* name, const ReadErrorTexts& texts, uint64_t& start,
                         uint64_t& stored) {
    const bool compressed = entry.IsCompressed();
    start = uint64_t(mDataBase) + entry.mOffset;
    stored = compressed ? entry.mStoredSize : entry.mSize;
    // The sum is made in 64 bits; in 32 bits a large offset could wrap round to a small one and
    // pass.
    if (start + stored > mFileSize) {
        ReportError(VX_FAIL, compressed ? texts.readCompressed : texts.read, name, mPath);
        return false;
    }
    // The extra 1 gives very short streams some slack: 9 stored bytes may claim at most 10 * 1032
    // = 10320 bytes.
    if (compressed && entry.mSize > (uint64_t(entry.mStoredSize) + 1) * kMaxZlibRatio) {
        ReportError(VX_FAIL, texts.decompress, name, mPath);
        return false;
    }
    return true;
}

// Leaves the file position and mLastFound alone, so it cannot disturb a lookup whose read is still
// to come. Either output pointer may be null.
bool KAVFile::LocateMemberAt(int32_t index, uint64_t* offset, uint64_t* stored) {
    const KAVEntry* entry = GetEntry(index);
    if (!entry || !mFile) {
        ReportError(VX_NOTFOUND, "Could not locate member %d in KAV file %s", int(index), mPath);
        return false;
    }
    char name[KAV_NAME_SIZE] = {};
    std::memcpy(name, entry->mName, KAV_NAME_SIZE - 1);  // bounded: a name may lack its end
    uint64_t start = 0, bytes = 0;
    if (!CheckEntry(*entry, name, kReaderTexts, start, bytes)) return false;
    if (offset) *offset = start;
    if (stored) *stored = bytes;
    return true;
}

// The file must already stand at the entry's data, put there by FindMember or SeekEntry. The
// caller owns the result and releases it with CloseMemFile.
MemFile* KAVFile::ReadEntry(const KAVEntry& entry, const char* name, const ReadErrorTexts& texts) {
    const bool compressed = entry.IsCompressed();
    const char* readError = compressed ? texts.readCompressed : texts.read;
    uint64_t start = 0, stored = 0;
    if (!CheckEntry(entry, name, texts, start, stored)) return nullptr;

    uint8_t* data = MemFile::NewBuffer(entry.mSize);
    uint8_t* packed = compressed ? MemFile::NewBuffer(entry.mStoredSize) : nullptr;
    if (!data || (compressed && !packed)) {
        delete[] data;
        delete[] packed;
        ReportError(VX_FAIL, "Not enough memory for file %s from KAV file %s", name, mPath);
        return nullptr;
    }
    // Frees both buffers, whichever exist, so each later error path can simply return through it.
    auto fail = [&](const char* format) -> MemFile* {
        delete[] data;
        delete[] packed;
        ReportError(VX_FAIL, format, name, mPath);
        return nullptr;
    };
    if (!compressed) {
        if (!ReadExactly(mFile, data, entry.mSize)) return fail(readError);
    } else {
        if (!ReadExactly(mFile, packed, entry.mStoredSize)) return fail(readError);
        // The member's size is known, so the whole stream inflates in one
        // call into its final buffer (the case libdeflate is built for).
        std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
            libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
        if (!inflater) return fail("Not enough memory for file %s from KAV file %s");
        size_t produced = 0;
        const libdeflate_result z =
            libdeflate_zlib_decompress(inflater.get(), packed, entry.mStoredSize, data, entry.mSize, &produced);
        // A stream that ends short of the recorded size is as damaged as one
        // that does not decode.
        if (z != LIBDEFLATE_SUCCESS || produced != entry.mSize) return fail(texts.decompress);
        // The pointer is cleared because fail may still run below and would otherwise delete the
        // same buffer twice.
        delete[] packed;
        packed = nullptr;
    }
    MemFile* file = new (std::nothrow) MemFile;
    if (!file) return fail("Not enough memory for file %s from KAV file %s");
    // From here the MemFile holds the buffer, so nothing may go through fail any more.
    file->mData = data;
    file->mSize = entry.mSize;
    return file;
}

ImageInfoReader SetImageInfoReader(ImageInfoReader reader) {
    return gImageInfoReader.exchange(reader);
}

int32_t KAVFile::GetMemberImageInfo(const char* name, uint32_t* flags, int32_t* width, int32_t* height, int32_t* format,
                                    int32_t* levels) {
    MemFile* file = ReadMember(name);
    // mLastFound counts only after a successful read. The -1 is never used as an index, because
    // MeasureMember returns on a null file first.
    return MeasureMember(file, file ? mLastFound : -1, name, flags, width, height, format, levels);
}

// An index outside the directory makes ReadMemberAt return null, and MeasureMember then fails
// before it looks at the entry. The name copied here serves only the error message.
int32_t KAVFile::GetMemberImageInfoAt(int32_t index, uint32_t* flags, int32_t* width, int32_t* height,
                                      int32_t* format, int32_t* levels) {
    MemFile* file = ReadMemberAt(index);
    const KAVEntry* entry = GetEntry(index);
    char name[KAV_NAME_SIZE] = {};
    if (entry) std::memcpy(name, entry->mName, KAV_NAME_SIZE - 1);  // bounded: a name may lack its end
    return MeasureMember(file, index, name, flags, width, height, format, levels);
}

// Takes over file and closes it on each path where it is not null, so callers must not touch it
// afterwards.
int32_t KAVFile::MeasureMember(MemFile* file, int32_t index, const char* name, uint32_t* flags, int32_t* width,
                               int32_t* height, int32_t* format, int32_t* levels) {
    const auto fail = [name] {
        ReportError(VX_FAIL, "Error getting stats for file %s", name ? name : "");
        return VX_FAIL;
    };
    if (!file) return fail();
    if (!IsImageMemberType(mEntries[index].Type())) {
        CloseMemFile(file);
        return VX_OK;
    }
    // Bytes the renderer cannot read as an image have no size to report:
    // outputs it might have half written would pass for one.
    const ImageInfoReader reader = gImageInfoReader.load();
    int32_t w = 0, h = 0, count = 0;
    PixelFormatCode pixelFormat = PFC_NONE;
    uint32_t kind = 0;
    // Results go into locals first, so a failed read leaves all the caller's outputs unchanged.
    // Without a reader the && stops before the call.
    const bool read = reader && reader(file->mData, file->mSize, &w, &h, &pixelFormat, &count, &kind) == VX_OK;
    CloseMemFile(file);
    if (!read) return fail();
    if (width) *width = w;
    if (height) *height = h;
    if (format) *format = pixelFormat;
    if (levels) *levels = count;
    if (flags) {
        *flags = (kind & 0x10) ? KAVMAP_CUBE : (kind & 0x20) ? KAVMAP_VOLUME : KAVMAP_TEXTURE;
        // The distance from PFC_DXT1 becomes the shift: a format two codes above it sets the bit
        // two places above KAVEF_DXT1.
        if (pixelFormat >= PFC_DXT1 && pixelFormat <= PFC_DXT5) *flags |= KAVEF_DXT1 << (pixelFormat - PFC_DXT1);
    }
    return VX_OK;
}

// A named archive is opened and listed, and out, if given, receives a second pointer to the listed
// object. With a null name the caller gets a closed, unlisted archive, for instance to write with,
// and must end it through CloseKAVFile. On failure out is not written, and VX_FAIL is returned
// even if Open said VX_NOTFOUND.
int32_t EngineObject::OpenKAVFile(KAVFile** out, const char* name, bool sceneList) {
    KAVFile* kav = new (std::nothrow) KAVFile;
    if (!kav) {
        ReportError(VX_FAIL, "Error opening KAV file %s", name ? name : "");
        return VX_FAIL;
    }
    if (name) {
        if (kav->Open(name) != VX_OK) {
            delete kav;
            ReportError(VX_FAIL, "Error opening KAV file %s", name);
            return VX_FAIL;
        }
        (sceneList ? SceneArchives : GlobalArchives).Add(kav, true);
    }
    if (sceneList) kav->mFlags.SetFlags(KAVF_SCENE);
    if (out)
        *out = kav;
    else if (!name)
        delete kav;  // neither listed nor handed back: nobody would own it
    return VX_OK;
}

// The pointer must not be used after this call. An archive in neither list, such as one made
// without a name, is deleted directly.
int32_t EngineObject::CloseKAVFile(KAVFile* archive, bool sceneList) {
    if (!archive) {
        ReportError(VX_FAIL, "Invalid KAV file return pointer");
        return VX_FAIL;
    }
    archive->Close();
    // Whichever list holds it must drop it, or a later search would walk a
    // deleted archive; the flag only says where to look first.
    tsList<KAVFile>& first = sceneList ? SceneArchives : GlobalArchives;
    // A wrong sceneList therefore costs only a second lookup.
    tsList<KAVFile>& second = sceneList ? GlobalArchives : SceneArchives;
    if (first.Find(archive))
        first.Remove(archive, true);
    else if (second.Find(archive))
        second.Remove(archive, true);
    else
        delete archive;
    return VX_OK;
}

// Only out is used; the unnamed parameters have no effect, and the result is VX_OK in every case.
int32_t EngineObject::GetVxrVersionTag(const void*, char* out, int32_t, int32_t, int32_t) {
    GetVXRTag(out);
    return VX_OK;
}
