/*
 * Keeps a file record and the button states of a window in step. Init comes first: it derives the
 * texts from the record and resets the buttons. After that each click handler writes the record
 * and the matching button states together and notes which settings were touched. For several
 * files, PrepareBatch builds the summary record before Init runs on it, and ApplyBatch later reads
 * the touched flags to decide what reaches the real records.
 */
#include "FileProps.h"

#include <cstdio>

#include "KAVFormat.h"

namespace {

// 0 none, 1 all, 2 some of the records pass the test.
template <class Test>
uint32_t Share(const std::vector<const FileRecord*>& records, Test test) {
    // Zero is tested first, so an empty selection counts as none, although 0 also equals its size.
    // With three records, two passes give 2 and three give 1.
    size_t n = 0;
    for (const FileRecord* r : records) n += test(*r) ? 1 : 0;
    return n == 0 ? 0 : n == records.size() ? 1 : 2;
}

}  // namespace

std::string SizeText(uint32_t size) {
    // The number is left-aligned in four places, so 1536 becomes "1.5  KB (1536 bytes)" and 500
    // becomes "500  bytes (500 bytes)".
    if (size >= 1024) return Format("%-4.1f KB (%u bytes)", size / 1024.0, size);
    return Format("%-4u bytes (%u bytes)", size, size);
}

std::string StoredSizeText(uint32_t stored, uint32_t size) {
    // The argument order turns round here: this function takes the stored size first,
    // CompressionPercent the full size. Stored 1024 of 4096 bytes gives 75.
    const long long percent = CompressionPercent(size, stored);
    if (stored >= 1024) return Format("%-4.1f KB (%u bytes, %lld%% compression)", stored / 1024.0, stored, percent);
    return Format("%-4u bytes (%u bytes, %lld%% compression)", stored, stored, percent);
}

int FilePropLogic::DxtButtonId(int n) {
    // A table, because the ids have a gap: the DDS box's 1011 lies between DXT1 (1010) and DXT2
    // (1012). n is not checked and must be 1 to 5.
    static const int kIds[] = {kIdDxt1, kIdDxt2, kIdDxt3, kIdDxt4, kIdDxt5};
    return kIds[n - 1];
}

ButtonState& FilePropLogic::Btn(int id) {
    switch (id) {
        case kIdDds: return dds_;
        case kIdMipMaps: return mip_;
        case kIdAutoDxt: return auto_;
        default:
            for (int n = 1; n <= 5; ++n)
                if (id == DxtButtonId(n)) return dxt_[n - 1];
            // An unknown id still needs something to refer to. The shared spare is reset on each
            // call, so it comes back disabled and unchecked whatever was written to it before.
            static ButtonState none;
            none = ButtonState();
            return none;
    }
}

const ButtonState& FilePropLogic::Button(int id) const {
    return const_cast<FilePropLogic*>(this)->Btn(id);
}

std::string FilePropLogic::Text(int id) const {
    switch (id) {
        case kIdName: return r_.path;
        case kIdType: return type_;
        case kIdFormat: return format_;
        case kIdSize: return size_;
        case kIdStored: return stored_;
        default: return std::string();
    }
}

void FilePropLogic::Init() {
    size_ = SizeText(r_.size);
    stored_ = StoredSizeText(r_.storedSize, r_.size);
    // The path doubles as the batch mark that PrepareBatch sets. The format and type texts then
    // carry the two halves of one hint.
    if (r_.path == kBatchPath) {
        format_ = "    To set attributes on multiple files, ";
        type_ = "    select only non-DDS image files.";
    } else {
        static const char* const kFormats[] = {"8 bit palettized",
                                               "R5 G5 B5",
                                               "R5 G6 B5",
                                               "R8 G8 B8",
                                               "A8 R8 G8 B8",
                                               "DXT1",
                                               "DXT2",
                                               "DXT3",
                                               "DXT4",
                                               "DXT5"};
        const PixelFormatCode f = r_.pixelFormat;
        // The table is indexed by distance from PFC_P8, so its order must follow the format codes
        // up to PFC_DXT5. Code 0 shows the version or extension kept in formatText; other codes
        // show nothing.
        format_ = f == 0 ? r_.formatText : (f >= PFC_P8 && f <= PFC_DXT5) ? kFormats[f - PFC_P8] : "";
        if (r_.mapKind & kMapVolume)
            format_ += " Volume Map";
        else if (r_.mapKind & kMapCube)
            format_ += " Cube Map";
        else if (r_.mapKind & kMapTexture)
            format_ += " Texture Map";
        if (f >= PFC_P8 && f <= PFC_DXT5 && r_.mipMaps) format_ += ", All MIP Levels";
        static const struct {
            const char* ext;
            const char* text;
        } kTypes[] = {{".BMP", "BMP Image File"},   {".TGA", "TGA Image File"},      {".JPG", "JPG Image File"},
                      {".PNG", "PNG Image File"},   {".DDS", "DDS Fastload format"}, {".VXR", "Vornex MultiTristrip"},
                      {".SCN", "Vornex Scene File"}};
        type_ = "Generic File";
        const std::string upper = Upper(r_.path);
        for (const auto& t : kTypes)
            if (upper.find(t.ext) != std::string::npos) {
                type_ = t.text;
                break;
            }
    }

    dds_ = mip_ = auto_ = ButtonState();
    for (ButtonState& b : dxt_) b = ButtonState();
    // A batch can be switched to DDS only if none of its records is DDS or VXR yet. A "some" share
    // of 2 blocks it just as "all" does.
    if (r_.locked) {
        dds_.enabled = r_.dds == 0 && r_.vxrShare == 0;
    } else if (!r_.IsImageType()) {
        dds_.enabled = false;
    } else if (!r_.dds) {
        dds_.enabled = true;
    } else {
        // A file that is already DDS only displays its settings: nothing is enabled here, so its
        // buttons cannot be clicked. DXT3, for example, checks dxt_[2].
        dds_.checked = true;
        if (r_.pixelFormat >= PFC_DXT1 && r_.pixelFormat <= PFC_DXT5) dxt_[r_.pixelFormat - PFC_DXT1].checked = true;
        mip_.checked = r_.mipMaps;
    }
}

void FilePropLogic::EnableRadios(bool on) {
    for (ButtonState& b : dxt_) b.enabled = on;
}

// Choosing a DXT format implies DDS, so both settings count as touched. The loop keeps the five
// radios exclusive: n = 3 checks index 2 and clears the others.
void FilePropLogic::OnDxt(int n) {
    r_.dxtChoice = uint32_t(n);
    r_.dds = 1;
    for (int i = 0; i < 5; ++i) dxt_[i].checked = i == n - 1;
    dds_.checked = true;
    touchedDxt_ = touchedDds_ = true;
}

void FilePropLogic::OnDds(bool checked) {
    touchedDds_ = true;
    if (!checked) {
        // Without DDS the dependent settings have no meaning, so they are cleared too. Marking
        // them as touched makes ApplyBatch carry the cleared values to the selected images.
        r_.dds = 0;
        r_.mipMaps = false;
        r_.autoDxt = false;
        r_.dxtChoice = 0;
        for (ButtonState& b : dxt_) b.checked = false;
        touchedMip_ = touchedDxt_ = true;
    } else {
        r_.dds = 1;
    }
    dds_.checked = checked;
    // The radios also depend on locked, so a batch can pick automatic DXT but no particular
    // format.
    EnableRadios(r_.dds && !r_.locked);
    auto_.enabled = mip_.enabled = r_.dds != 0;
    auto_.checked = r_.autoDxt;
    mip_.checked = r_.mipMaps;
}

void FilePropLogic::OnMipMaps(bool checked) {
    touchedMip_ = true;
    r_.mipMaps = checked;
    // Turning MIP maps on brings DDS with it; turning them off leaves DDS as it was.
    if (checked) {
        r_.dds = 1;
        touchedDds_ = true;
    }
    mip_.checked = checked;
    dds_.checked = r_.dds != 0;
}

void FilePropLogic::OnAutoDxt(bool checked) {
    touchedDxt_ = true;
    if (checked) {
        // Automatic is held twice, as choice 6 and as autoDxt, and the two must change together.
        // Unchecking resets both but keeps DDS on, and gives the radios back unless the record is
        // locked.
        r_.dxtChoice = kDxtAuto;
        r_.autoDxt = true;
        r_.dds = 1;
        touchedDds_ = true;
    } else {
        r_.dxtChoice = 0;
        r_.autoDxt = false;
    }
    auto_.checked = checked;
    dds_.checked = r_.dds != 0;
    EnableRadios(!r_.autoDxt && !r_.locked);
}

void FilePropLogic::PrepareBatch(FileRecord& batch, const std::vector<const FileRecord*>& selected) {
    const bool mipMaps = batch.mipMaps;  // kept from the last use
    batch = FileRecord();
    batch.path = kBatchPath;
    batch.name = "Select only non-DDS image files to batch convert.";
    for (const FileRecord* r : selected) {
        batch.size += r->size;
        batch.storedSize += r->storedSize;
    }
    // Until a click replaces them, these fields hold shares and not settings: a dxtChoice of 2
    // here means "some", not DXT2. That is why ApplyBatch may copy only what was touched.
    batch.dds = Share(selected, [](const FileRecord& r) { return r.dds != 0; });
    batch.dxtChoice = Share(selected, [](const FileRecord& r) { return r.dxtChoice != 0; });
    batch.vxrShare = Share(selected, [](const FileRecord& r) { return r.type == KAVTYPE_VXR; });
    batch.autoDxt = false;
    // Sends Init down its batch branch and keeps EnableRadios from enabling the radios.
    batch.locked = true;
    batch.mipMaps = mipMaps;
}

void FilePropLogic::ApplyBatch(const std::vector<FileRecord*>& selected) const {
    for (FileRecord* r : selected) {
        if (!r->IsImageType()) continue;
        // The choice and the automatic flag travel as a pair, so an image never gets one without
        // the other.
        if (touchedDxt_) {
            r->dxtChoice = r_.dxtChoice;
            r->autoDxt = r_.autoDxt;
        }
        if (touchedDds_) r->dds = r_.dds;
        if (touchedMip_) r->mipMaps = r_.mipMaps;
    }
}
