/*
 * Fills a record from a loose file or an archive member, then derives the list's row texts, the
 * sort order and the texture check from it. Both Init methods settle the type first, return early
 * for files that are not images, and only then take over measured image values. Rows are compared
 * by the texts RowText makes, not by the raw fields, so changing the wording or rounding of a
 * column also changes how it sorts.
 */
#include "FileRecord.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "D3DXImage.h"
#include "EngineObject.h"
#include "EngineState.h"
#include "KAVFile.h"
#include "KAVFormat.h"
#include "WinPath.h"

namespace {

// Case matters here: callers pass a string already through Upper and a text in capitals.
bool Contains(const std::string& upper, const char* text) {
    return upper.find(text) != std::string::npos;
}


// The image values the engine measured; bit depth and DXT choice follow the
// format.
void TakeImageValues(FileRecord& r, int32_t w, int32_t h, PixelFormatCode format, int32_t levels) {
    r.width = uint32_t(w);
    r.height = uint32_t(h);
    r.pixelFormat = format == PFC_NONE ? 0 : format;
    // A level count below 1 is stored as 1, so mipLevels is never 0.
    r.mipLevels = uint32_t(std::max(1, levels));
    r.bitDepth = BitDepthOf(format);
    // DXT3 lies two codes after DXT1 and gives choice 3. Other formats leave dxtChoice alone, so a
    // caller that wants it cleared does so beforehand.
    if (format >= PFC_DXT1 && format <= PFC_DXT5) r.dxtChoice = uint32_t(format - PFC_DXT1 + 1);
}

std::string VxrVersion() {
    char tag[32] = {};
    EngineObject::GetVxrVersionTag(nullptr, tag);
    return tag;
}

// The name's last three characters and " File"; a shorter name whole.
std::string LastThreeFile(const std::string& name) {
    // "ship.bmp" gives "bmp File", and "ab" gives "ab File".
    return (name.size() < 3 ? name : name.substr(name.size() - 3)) + " File";
}

std::string TypeText(const FileRecord& r) {
    const std::string upper = Upper(r.name);
    // IsImage looks at the measured size, not at the type, so an image whose size could not be
    // read is described by its name like any other file.
    if (!r.IsImage()) {
        if (Contains(upper, ".VXR")) return "Vornex MultiTristrip";
        if (Contains(upper, ".SCN")) return "Vornex Scene File";
        return LastThreeFile(r.name);
    }
    static const struct {
        const char* ext;
        const char* text;
    } kImageTypes[] = {{".BMP", "BMP Image"},
                       {".TGA", "TGA Image"},
                       {".JPG", "JPG Image"},
                       {".PNG", "PNG Image"},
                       {".DDS", "DDS Fastload Image"}};
    std::string typeName = LastThreeFile(r.name);
    for (const auto& t : kImageTypes)
        if (Contains(upper, t.ext)) {
            typeName = t.text;
            break;
        }
    // The DDS setting outweighs the extension: a .TGA record with dds set reads as DDS, without a
    // bit depth. Otherwise the text is like "256x128  24-bit  TGA Image".
    if (r.dds) return Format("%ux%u  %s", r.width, r.height, "DDS Fastload Image");
    return Format("%ux%u  %u-bit  %s", r.width, r.height, r.bitDepth, typeName.c_str());
}

// Works on the finished row text, so the words here must match those TypeText writes: "256x128
// 24-bit  BMP Image" ranks 2. Text with none of the words ranks 0.
int TypeRank(const std::string& text) {
    static const struct {
        const char* text;
        int rank;
    } kRanks[] = {{"MTS", 1}, {"BMP", 2}, {"TGA", 4}, {"PNG", 5}, {"JPG", 6}, {"DDS", 7}, {"SCN", 3}};
    for (const auto& k : kRanks)
        if (text.find(k.text) != std::string::npos) return k.rank;
    return 0;
}

}  // namespace

// The entries follow the order of ListColumn, whose values RowText and CompareRows switch on.
const ColumnSpec kColumns[kColumnCount] = {
    {"Name", 130, false},          {"Location", 130, false},    {"Type", 130, false}, {"Uncompressed Size", 105, true},
    {"Compressed Size", 95, true}, {"% Compression", 90, true},
};

std::string Upper(std::string s) {
    // The cast matters: toupper is undefined for negative values, which a plain char above 127 may
    // be.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string FileNamePart(const std::string& path) {
    const size_t at = path.find_last_of("\\/");
    // A path ending in a separator gives an empty name. FolderPart followed by FileNamePart always
    // makes up the whole path again.
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string FolderPart(const std::string& path) {
    const size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

uint32_t BitDepthOf(PixelFormatCode format) {
    switch (format) {
        case PFC_P8: return 8;
        case PFC_A1R5G5B5:
        case PFC_R5G6B5: return 16;
        case PFC_R8G8B8: return 24;
        case PFC_A8R8G8B8: return 32;
        // The 1 for DXT is a marker rather than a real depth; IsTextureError accepts it as valid.
        default: return format >= PFC_DXT1 && format <= PFC_DXT5 ? 1 : 0;
    }
}

// Tests the type alone, so it can be true for a file whose size was never measured, where IsImage
// is false.
bool FileRecord::IsImageType() const {
    return type != KAVTYPE_GENERIC && type != KAVTYPE_VXR && type != KAVTYPE_SCN;
}

void FileRecord::InitFromFile(const std::string& fullPath, const std::string& shownName, uint32_t length) {
    path = fullPath;
    name = shownName;
    // A loose file is not compressed, so both sizes are equal and its compression shows as 0%.
    size = storedSize = length;
    location.clear();
    member = false;
    // This branch relies on the type the caller set before the call. A name containing ".VXR"
    // becomes VXR even if the caller chose scene.
    if (type == KAVTYPE_VXR || type == KAVTYPE_SCN) {
        dds = 0;
        width = height = 0;
        pixelFormat = 0;
        if (Contains(Upper(name), ".VXR")) {
            formatText = VxrVersion();
            type = KAVTYPE_VXR;
        }
        return;
    }
    D3DXIMAGE_INFO info = {};
    if (FAILED(D3DXGetImageInfoFromFileA(fullPath.c_str(), &info))) return;  // no image: type stays
    // Indexed by the D3DX file format value, so the order must stay BMP, JPG, TGA, PNG, DDS.
    // Formats beyond DDS become generic.
    static const uint32_t kTypeOfFileFormat[] = {KAVTYPE_BMP, KAVTYPE_JPG, KAVTYPE_TGA, KAVTYPE_PNG, KAVTYPE_DDS};
    type = info.ImageFileFormat <= D3DXIFF_DDS ? kTypeOfFileFormat[info.ImageFileFormat] : KAVTYPE_GENERIC;
    mipMaps = info.MipLevels > 1;
    // Must be cleared before TakeImageValues, which sets it again when the file itself holds a DXT
    // format.
    dxtChoice = 0;
    dds = type == KAVTYPE_DDS ? 1 : 0;
    int32_t w = 0, h = 0, levels = 1;
    PixelFormatCode format = PFC_NONE;
    // Bytes the renderer cannot read as an image report no size.
    if (EngineObject::GetImageFileStats(fullPath.c_str(), &w, &h, &format, &levels) == VX_OK && (w > 0 || h > 0))
        TakeImageValues(*this, w, h, format, levels);
}

void FileRecord::InitFromArchive(KAVFile& archive, const std::string& archivePath, int index) {
    const KAVEntry* entry = archive.GetEntry(index);
    // Without an entry the record keeps the values it had.
    if (!entry) return;
    char entryName[KAV_NAME_SIZE] = {};
    std::memcpy(entryName, entry->mName, KAV_NAME_SIZE - 1);  // bounded: a name may lack its end
    path = name = entryName;
    location = archivePath;
    memberIndex = index;
    size = entry->mSize;
    storedSize = entry->mStoredSize;
    member = true;
    dds = (entry->mFlags & KAVEF_DDS) ? 1 : 0;
    type = entry->Type();
    const std::string upper = Upper(name);
    if (type == KAVTYPE_GENERIC) {
        char ext[32] = {};
        // The extension call takes a writable char pointer, so it gets a zero-terminated copy
        // instead of the string's own buffer.
        std::vector<char> copy(name.begin(), name.end());
        copy.push_back(0);
        EngineObject::GetFileExtension(copy.data(), ext, false);
        formatText = ext;
        return;
    }
    if (type == KAVTYPE_VXR || type == KAVTYPE_SCN) {
        // The entry's type only says that it is one of the two; the name decides which.
        type = Contains(upper, ".VXR") ? KAVTYPE_VXR : KAVTYPE_SCN;
        if (type == KAVTYPE_VXR) formatText = VxrVersion();
        return;
    }
    uint32_t kind = 0;
    int32_t w = 0, h = 0, format = PFC_NONE, levels = 1;
    // If the image information cannot be read, width and height keep their values; in a fresh
    // record they are 0, so the row is described by its name.
    if (archive.GetMemberImageInfoAt(index, &kind, &w, &h, &format, &levels) == VX_OK) {
        TakeImageValues(*this, w, h, format, levels);
        mapKind = kind;
        mipMaps = mipLevels != 1;
    }
    if (type == KAVTYPE_DDS) {
        // A DDS member may lack the flag that dds was read from above. Both the open archive's
        // entry and the record are brought into line with the type.
        if (KAVEntry* e = archive.GetEntry(index)) e->mFlags |= KAVEF_DDS;
        dds = 1;
    }
}

std::string Format(const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    // The measuring pass uses up args, so the writing pass needs its own copy. Each list has its
    // own va_end.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A formatting error returns a negative length, which becomes an empty string.
    std::string text(size_t(std::max(length, 0)), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

int64_t CompressionPercent(uint32_t size, uint32_t stored) {
    if (size == 0) return 0;
    // In whole numbers: a member stored far larger than its size (a damaged
    // header) gives a large negative figure, never an overflow.
    return (int64_t(size) - int64_t(stored)) * 100 / int64_t(size);
}

std::string RowText(const FileRecord& r, int column) {
    switch (column) {
        case kColName: return FileNamePart(r.path);
        case kColLocation: return r.member ? r.location : FolderPart(r.path);
        case kColType: return TypeText(r);
        // Whole KB, rounded down but never below 1: 2047 bytes and an empty file both show "1 KB".
        case kColSize: return Format("%u KB", std::max(1u, r.size / 1024));
        case kColStored: return Format("%u KB", std::max(1u, r.storedSize / 1024));
        case kColCompression: return Format("%lld%%", (long long)CompressionPercent(r.size, r.storedSize));
        default: return std::string();
    }
}

bool IsTextureError(const FileRecord& r) {
    if (!r.IsImage()) return false;
    // A power of two shares no bit with the number below it: 256 & 255 is 0, while 300 & 299 is
    // 296. Each side must also lie within 2 to 4096.
    auto usable = [](uint32_t side) { return side >= 2 && side <= 4096 && (side & (side - 1)) == 0; };
    // Palettized images (8) and formats of unknown depth (0) fail this test.
    const bool depthOk = r.bitDepth == 1 || r.bitDepth == 16 || r.bitDepth == 24 || r.bitDepth == 32;
    return !usable(r.width) || !usable(r.height) || !depthOk;
}

int CompareRows(const FileRecord& a, const FileRecord& b, int column, bool flag) {
    const std::string ta = RowText(a, column), tb = RowText(b, column);
    int order = 0;
    switch (column) {
        case kColName:
        case kColLocation:
            order = std::strcmp(ta.c_str(), tb.c_str());
            // The flag works the opposite way here from the other columns, so the same flag value
            // sorts names down and sizes up.
            return flag ? order : -order;  // first click: descending
        case kColType: {
            const int ra = TypeRank(ta), rb = TypeRank(tb);
            // Within one rank the texts decide, character by character, so "1024x1024" sorts
            // before "256x256".
            order = ra != rb ? (ra < rb ? -1 : 1) : std::strcmp(ta.c_str(), tb.c_str());
            break;
        }
        default: {
            // Reads the number at the start of the text, 12 from "12 KB" or -50 from "-50%". Files
            // that round to the same KB tie, and the stable sort in SortByColumn keeps their
            // current order.
            const long na = std::strtol(ta.c_str(), nullptr, 10), nb = std::strtol(tb.c_str(), nullptr, 10);
            order = na < nb ? -1 : na > nb ? 1 : 0;
            break;
        }
    }
    return flag ? -order : order;  // first click: ascending
}
