// One listed file of the archive utility: an archive member or a loose file,
// what is known of it (sizes, image information) and the conversion settings
// the user chose for it. Plain and copyable; the property dialog edits it.
#pragma once

#include <cstdint>
#include <string>

#include "PixelFormat.h"

class KAVFile;

// Map kinds as the property dialog names them, plus KAVEF_DXT1..5 bits.
inline constexpr uint32_t kMapTexture = 0x10000;
inline constexpr uint32_t kMapCube = 0x20000;
inline constexpr uint32_t kMapVolume = 0x40000;

// The DXT choice: 0 none, 1 to 5 DXT1 to DXT5, 6 automatic.
inline constexpr uint32_t kDxtAuto = 6;

struct FileRecord {
    PixelFormatCode pixelFormat = 0;  // 0 when no image
    std::string formatText;           // non-images: VXR version or extension
    bool deleted = false;
    bool member = false;  // of an archive; else a loose file
    uint32_t type = 0;    // KAVMemberType
    uint32_t size = 0;
    uint32_t storedSize = 0;
    std::string path;      // loose file: full path; member: its name
    std::string name;      // shown name
    std::string location;  // member: the archive's path
    int32_t memberIndex = -1;  // member: its position in the archive (names may repeat)
    uint32_t width = 0, height = 0;
    uint32_t bitDepth = 0;
    uint32_t mipLevels = 1;
    uint32_t dds = 0;        // batch record: 0 none, 1 all, 2 some
    uint32_t dxtChoice = 0;  // batch record: 0 none, 1 all, 2 some
    bool mipMaps = false;
    bool autoDxt = false;
    bool locked = false;  // batch record: the DXT radios stay disabled
    uint32_t mapKind = 0;
    uint32_t vxrShare = 0;  // batch record: 0 none, 1 all, 2 some

    // A loose file: type by what the image library reads in it (unless the
    // caller set VXR or scene), image values by the engine.
    void InitFromFile(const std::string& fullPath, const std::string& shownName, uint32_t length);
    // Member index of an open archive (archivePath is how the list names it).
    void InitFromArchive(KAVFile& archive, const std::string& archivePath, int index);

    bool IsImage() const { return width != 0 || height != 0; }
    // Not generic, VXR or scene: the batch dialog's settings apply.
    bool IsImageType() const;
};

// Bit depth by pixel format: 8, 16, 24, 32, 1 for DXT, else 0.
uint32_t BitDepthOf(PixelFormatCode format);
// The part after the last separator ('\' or '/').
std::string FileNamePart(const std::string& path);
// The part up to and including the last separator.
std::string FolderPart(const std::string& path);
std::string Upper(std::string s);

// ---- The list's row texts ----
enum ListColumn { kColName, kColLocation, kColType, kColSize, kColStored, kColCompression, kColumnCount };
struct ColumnSpec {
    const char* heading;
    int width;
    bool rightAligned;
};
extern const ColumnSpec kColumns[kColumnCount];

std::string RowText(const FileRecord& r, int column);
// printf into a string (texts of the list and the property sheet).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Compression in whole percent, 0 for an empty file.
int64_t CompressionPercent(uint32_t size, uint32_t stored);
// An image the engine cannot use as a texture (highlighted in the list).
bool IsTextureError(const FileRecord& r);
// Negative, zero or positive as a's row goes before, with or after b's for a
// click on the column whose direction flag is `flag`.
int CompareRows(const FileRecord& a, const FileRecord& b, int column, bool flag);
