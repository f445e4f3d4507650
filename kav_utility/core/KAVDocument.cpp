// KAVDocument: the utility's list and file operations.
//
//   Progress         the writer's callback into the frame
//   Temporary folder "~KAVTEMP", where members wait while an archive is rebuilt
//   Rows             highlighting, lookup, sorting
//   Document         new, open, initial update, make
//   List             add, drop, delete, extract
#include "KAVDocument.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "EngineObject.h"
#include "ErrorReporter.h"
#include "FileOps.h"
#include "KAVFile.h"
#include "KAVFormat.h"
#include "KAVWrite.h"
#include "WinPath.h"

namespace fs = std::filesystem;

// ---- Progress ----

namespace {
UtilityUi* gProgressUi = nullptr;
}

void SetProgressWindow(UtilityUi* ui) {
    gProgressUi = ui;
}

int WriteProgressCallback(int done, int total, const char* text, int percent) {
    if (!gProgressUi) return 0;
    char line[300];
    if (percent == 100) {
        gProgressUi->SetStatusText("Operation completed");
        gProgressUi->SetProgress(0);
    } else if (percent == 0 && total > 0) {
        std::snprintf(line, sizeof line, "Adding: %s", text ? text : "");
        gProgressUi->SetStatusText(line);
        gProgressUi->SetProgress(std::clamp(done * 100 / total, 0, 100));
    } else {
        std::snprintf(line, sizeof line, "Writing: %d%%", percent);
        gProgressUi->SetStatusText(line);
        gProgressUi->SetProgress(std::clamp(percent, 0, 100));
    }
    return 0;
}

namespace {

// ---- Temporary folder ----

constexpr const char* kTempFolder = "~KAVTEMP";

enum class TempFolder { Created, Exists, Failed };

// Only a real folder counts as existing: a link of that name is refused, so
// that emptying it can never reach files elsewhere.
TempFolder CreateTempFolder() {
    struct stat st;
    if (lstat(kTempFolder, &st) == 0) return S_ISDIR(st.st_mode) ? TempFolder::Exists : TempFolder::Failed;
    return ::mkdir(kTempFolder, 0777) == 0 ? TempFolder::Created : TempFolder::Failed;
}

void EmptyTempFolder() {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(kTempFolder, ec))
        if (!e.is_directory(ec)) fs::remove(e.path(), ec);
}

bool RemoveTempFolder() {
    return ::rmdir(kTempFolder) == 0;
}

std::string TempCopy(const char* member) {
    return std::string(kTempFolder) + "\\" + member;
}

KAVAddRecord Record(const std::string& path, uint32_t attributes) {
    KAVAddRecord r;
    std::memset(&r, 0, sizeof r);
    r.attributes = attributes;
    std::strncpy(r.path, path.c_str(), sizeof r.path - 1);
    return r;
}

struct ArchiveCloser {
    void operator()(KAVFile* a) const { EngineObject::CloseKAVFile(a, false); }
};
using ArchivePtr = std::unique_ptr<KAVFile, ArchiveCloser>;

ArchivePtr OpenArchive(const std::string& path) {
    KAVFile* archive = nullptr;
    if (EngineObject::OpenKAVFile(&archive, path.c_str(), false) != VX_OK) return nullptr;
    return ArchivePtr(archive);
}

// Copies members out of an archive into the temporary folder, and checks
// that each copy is there: a member that is not found is only passed over
// by the extraction, and would otherwise drop out of the rebuilt archive.
bool ExtractToTemp(KAVFile& archive, const std::vector<std::string>& names) {
    std::vector<KAVAddRecord> records;
    for (const std::string& n : names) records.push_back(Record(n, 0));
    records.push_back(Record("", 0));
    if (archive.ExtractFiles(records.data(), kTempFolder, 0) != 0) return false;
    for (const std::string& n : names)
        if (!vxfs::IsRegularFile(TempCopy(n.c_str()).c_str())) {
            if (ErrorReporter::LastErrorCode() == VX_OK)
                ErrorReporter::ReportError(VX_FAIL, "Could not extract %s", n.c_str());
            return false;
        }
    return true;
}

bool ContainsNoCase(const std::string& s, const char* text) {
    return Upper(s).find(text) != std::string::npos;
}

}  // namespace

// ---- Rows ----

bool KAVDocument::Highlighted(int row) const {
    return options_.highlightErrors && IsTextureError(items_[size_t(order_[size_t(row)])]);
}

int KAVDocument::FindItem(const std::string& name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (strcasecmp(items_[i].name.c_str(), name.c_str()) == 0) return int(i);
    return -1;
}

void KAVDocument::SortByColumn(int column) {
    if (column < 0 || column >= kColumnCount) return;
    const bool flag = sortFlags_[column];
    std::stable_sort(order_.begin(), order_.end(),
                     [&](int a, int b) { return CompareRows(items_[size_t(a)], items_[size_t(b)], column, flag) < 0; });
    sortFlags_[column] = !flag;
    ui_.ListChanged();
}

void KAVDocument::ReplaceItems(std::vector<FileRecord> items) {
    items_ = std::move(items);
    Refill();
}

void KAVDocument::Refill() {
    order_.resize(items_.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = int(i);
    ui_.ListChanged();
    ui_.SetStatusText(std::to_string(items_.size()) + " Files");
}

void KAVDocument::ReportOutcome(const std::string& failure) {
    if (failure.empty())
        Message("Operation Complete.", kMbOk | kMbIconInformation);
    else
        Message(failure, kMbOk | kMbIconError);
}

void KAVDocument::CloseWaitBox(const std::string& failure) {
    ui_.ShowWaitBox(false);
    ReportOutcome(failure);
}

// ---- Document ----

void KAVDocument::OnNewDocument() {
    modified_ = false;
    if (items_.empty()) return;
    items_.clear();
    order_.clear();
    archive_ = false;
    path_.clear();
    ui_.ListChanged();
}

bool KAVDocument::OnOpenDocument(const std::string& path) {
    FILE* f = vxfs::Open(path.c_str(), "rb");
    if (!f) {
        Message("Could not open " + path, kMbOk | kMbIconError);
        return false;
    }
    std::fclose(f);
    OnNewDocument();
    path_ = path;
    InitialUpdate();
    modified_ = false;
    return true;
}

void KAVDocument::InitialUpdate() {
    ui_.ListChanged();
    if (path_.empty()) return;
    if (!ContainsNoCase(path_, ".KAV")) {
        AddLooseFiles({path_}, false);
        return;
    }
    archive_ = true;
    ArchivePtr archive = OpenArchive(path_);
    if (!archive) return;  // an unreadable archive shows an empty list
    std::vector<FileRecord> items = items_;
    for (uint32_t i = 0; i < archive->mCount; ++i) {
        FileRecord r;
        r.InitFromArchive(*archive, path_, int(i));
        items.push_back(std::move(r));
    }
    ReplaceItems(std::move(items));
}

// A file that exists but may not be written: ask, then add the owner's
// write permission.
bool KAVDocument::GrantWriteAccess(const std::string& path) {
    std::string real;
    if (path.empty() || !vxfs::Resolve(path.c_str(), real) || ::access(real.c_str(), W_OK) == 0) return true;
    if (Message("Selected KAV file is read-only. Write anyway?", kMbYesNo) != kIdYes) return false;
    struct stat st;
    if (::stat(real.c_str(), &st) != 0 || ::chmod(real.c_str(), st.st_mode | S_IWUSR) != 0 ||
        ::access(real.c_str(), W_OK) != 0) {
        Message("Could not change write permissions.");
        return false;
    }
    return true;
}

bool KAVDocument::WriteArchive(std::vector<KAVAddRecord>& records, const std::string& path, uint32_t flags) {
    KAVFile* writer = nullptr;
    EngineObject::OpenKAVFile(&writer, nullptr, false);
    if (!writer) return false;
    ArchivePtr owner(writer);
    writer->SetProgressCallback(WriteProgressCallback);
    SetProgressWindow(&ui_);
    const int result = writer->Write(records.data(), path.c_str(), nullptr, int(records.size()), flags);
    SetProgressWindow(nullptr);
    writer->SetProgressCallback(nullptr);
    return result == 0;
}

bool KAVDocument::OnSaveDocument(const std::string& path) {
    if (!GrantWriteAccess(path)) return false;
    const TempFolder temp = CreateTempFolder();
    if (temp == TempFolder::Exists) {
        EmptyTempFolder();
        RemoveTempFolder();
    }
    if (temp == TempFolder::Failed || (temp == TempFolder::Exists && CreateTempFolder() != TempFolder::Created)) {
        Message("Error creating temporary extract directory.", kMbOk | kMbIconError);
        return false;
    }
    ui_.ShowWaitBox(true);
    ErrorReporter::ClearLastError();

    std::vector<KAVAddRecord> records;
    std::vector<std::string> copies;
    uint32_t flags = options_.useCompression ? uint32_t(KAVW_COMPRESS) : 0u;
    bool ok = true;
    for (const FileRecord& item : items_) {
        uint32_t attributes = 0;
        std::string source = item.path;
        if (item.member) {
            ArchivePtr archive = OpenArchive(item.location);
            if (!archive || !ExtractToTemp(*archive, {item.name})) {
                ok = false;
                break;
            }
            source = TempCopy(item.name.c_str());
            copies.push_back(source);
            attributes |= KAVEF_EXTRACTED;
        }
        if (item.dds) attributes |= KAVEF_DDS;
        if (options_.useCompression) attributes |= KAVEF_COMPRESSED;
        if (item.dxtChoice >= 1 && item.dxtChoice <= 5) attributes |= KAVEF_DXT1 << (item.dxtChoice - 1);
        if (item.mipMaps) flags |= KAVW_MIPCHAIN;
        if (item.autoDxt || item.dxtChoice) flags |= KAVW_DXT;
        records.push_back(Record(source, attributes));
    }
    if (ok) ok = WriteArchive(records, path, flags);
    const std::string error = ErrorReporter::LastErrorText();
    for (const std::string& copy : copies) vxfs::RemoveFile(copy.c_str());
    EmptyTempFolder();
    RemoveTempFolder();
    if (!ok) {
        // The old archive is untouched and the list keeps its unsaved state.
        ui_.ShowWaitBox(false);
        Message(error.empty() ? "Error writing KAV file " + path : error, kMbOk | kMbIconError);
        return false;
    }

    uint64_t sizes = 0, stored = 0;
    if (ArchivePtr written = OpenArchive(path)) {
        for (uint32_t i = 0; i < written->mCount; ++i) {
            sizes += written->GetEntry(int(i))->mSize;
            stored += written->GetEntry(int(i))->mStoredSize;
        }
    }
    const int percent = sizes ? int((1.0 - double(stored) / double(sizes)) * 100.0) : 0;
    ui_.SetStatusText("Percent Compression: " + std::to_string(percent) + "%");

    OnNewDocument();
    items_.clear();
    archive_ = false;
    path_ = path;
    InitialUpdate();
    CloseWaitBox();
    ui_.SetStatusText(std::to_string(items_.size()) + " Files");
    modified_ = false;
    return true;
}

// ---- List ----

void KAVDocument::AddFiles() {
    const std::vector<std::string> files = ui_.ChooseFilesToAdd();
    if (files.empty()) return;
    AddLooseFiles(files, true);
    modified_ = true;
}

void KAVDocument::AddLooseFiles(const std::vector<std::string>& paths, bool fromAddFiles) {
    // A folder stands for the files in it (not its subfolders).
    std::vector<std::string> files;
    for (const std::string& p : paths) {
        std::string real;
        if (vxfs::IsDirectory(p.c_str()) && vxfs::Resolve(p.c_str(), real)) {
            std::vector<std::string> inside;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(real, ec))
                if (e.is_regular_file(ec)) inside.push_back(e.path().string());
            std::sort(inside.begin(), inside.end());
            files.insert(files.end(), inside.begin(), inside.end());
        } else {
            files.push_back(p);
        }
    }
    std::vector<FileRecord> items = items_;
    for (const std::string& file : files) {
        FILE* f = vxfs::Open(file.c_str(), "rb");
        if (!f) continue;  // vanished or unreadable: nothing to list
        const int64_t length = vxfs::StreamSize(f);
        std::fclose(f);
        const std::string name = FileNamePart(file);
        int index = -1;
        for (size_t i = 0; i < items.size(); ++i)
            if (strcasecmp(items[i].name.c_str(), name.c_str()) == 0) {
                index = int(i);
                break;
            }
        FileRecord r;
        if (ContainsNoCase(name, ".VXR")) r.type = KAVTYPE_VXR;
        if (fromAddFiles && ContainsNoCase(name, ".SCN")) r.type = KAVTYPE_SCN;
        r.InitFromFile(file, name, uint32_t(std::max<int64_t>(0, length)));
        if (index >= 0)
            items[size_t(index)] = std::move(r);
        else
            items.push_back(std::move(r));
    }
    ReplaceItems(std::move(items));
}

std::string KAVDocument::DropFiles(const std::vector<std::string>& paths) {
    std::string lastArchive;
    for (const std::string& p : paths)
        if (ContainsNoCase(p, ".KAV")) lastArchive = p;
    if (!lastArchive.empty()) return lastArchive;
    AddLooseFiles(paths, false);
    modified_ = true;
    return std::string();
}

void KAVDocument::Cut(const std::vector<int>& selected) {
    if (selected.empty()) return;
    if (!GrantWriteAccess(path_)) return;
    if (Message("Selected files will be permanently deleted from KAV file. Are you sure?", kMbOkCancel) != kIdOk)
        return;
    ui_.SetStatusText("Deleting selected files ...");
    ui_.SetProgress(0);
    ui_.ShowWaitBox(true);
    for (int i : selected) items_[size_t(i)].deleted = true;

    auto kept = [this] {
        std::vector<FileRecord> k;
        for (const FileRecord& r : items_)
            if (!r.deleted) k.push_back(r);
        return k;
    };
    if (!archive_) {
        std::vector<FileRecord> keep = kept();
        OnNewDocument();
        path_.clear();
        ReplaceItems(std::move(keep));
        CloseWaitBox();
        return;
    }

    ui_.SetStatusText("Rebuilding KAV file ...");
    const TempFolder temp = CreateTempFolder();
    if (temp != TempFolder::Created) {
        for (FileRecord& r : items_) r.deleted = false;
        ui_.ShowWaitBox(false);
        if (temp == TempFolder::Exists)
            Message("Temporary extract directory already exists.\n  Please remove it and try again.");
        else
            Message("Error during cut operation.", kMbOk | kMbIconError);
        ReportOutcome(std::string());
        ui_.SetStatusText("");
        ui_.SetProgress(0);
        return;
    }

    // Each archive once, in the order its first deleted member was selected.
    std::vector<std::string> archives;
    for (int i : selected) {
        const FileRecord& r = items_[size_t(i)];
        if (r.member && std::find(archives.begin(), archives.end(), r.location) == archives.end())
            archives.push_back(r.location);
    }
    std::string failure;
    for (const std::string& location : archives) {
        ErrorReporter::ClearLastError();
        ArchivePtr archive = OpenArchive(location);
        std::vector<std::string> keep;
        if (archive) {
            std::vector<bool> gone(archive->mCount, false);
            for (const FileRecord& r : items_)
                if (r.deleted && r.member && r.location == location && archive->FindMember(r.name.c_str()) == 0)
                    gone[size_t(archive->mLastFound)] = true;
            for (uint32_t e = 0; e < archive->mCount; ++e)
                if (!gone[e]) keep.push_back(archive->GetEntry(int(e))->mName);
        }
        bool ok = archive != nullptr;
        if (ok && !keep.empty()) {
            ok = ExtractToTemp(*archive, keep);
            archive.reset();
            std::vector<KAVAddRecord> records;
            for (const std::string& k : keep) records.push_back(Record(TempCopy(k.c_str()), 0));
            if (ok) {
                path_ = location;
                ok = WriteArchive(records, location, options_.useCompression ? uint32_t(KAVW_COMPRESS) : 0u);
            }
            for (const std::string& k : keep) vxfs::RemoveFile(TempCopy(k.c_str()).c_str());
        } else if (ok) {
            ui_.SetStatusText("");  // nothing left: the archive stays as it is
        }
        if (!ok) {
            // The archive is untouched: its items stay listed.
            failure = ErrorReporter::LastErrorText();
            if (failure.empty()) failure = "Error rebuilding KAV file " + location;
            for (FileRecord& r : items_)
                if (r.member && r.location == location) r.deleted = false;
        }
    }
    std::vector<FileRecord> keep = kept();
    OnNewDocument();
    path_.clear();
    archive_ = true;
    ReplaceItems(std::move(keep));
    EmptyTempFolder();
    RemoveTempFolder();
    CloseWaitBox(failure);
}

void KAVDocument::Extract(const std::vector<int>& selected) {
    const std::string folder = ui_.ChooseFolder("Select Extract Directory");
    if (folder.empty()) return;
    ui_.SetStatusText("Extracting files ...");
    ui_.SetProgress(0);
    ui_.ShowWaitBox(true);
    std::string failure;
    const int n = int(selected.size());
    for (int i = 0; i < n; ++i) {
        ui_.SetProgress(i * 100 / n);
        const FileRecord& r = items_[size_t(selected[size_t(i)])];
        if (!r.member) continue;
        ArchivePtr archive = OpenArchive(r.location);
        if (!archive) continue;
        KAVAddRecord records[2] = {Record(r.name, 0), Record("", 0)};
        ErrorReporter::ClearLastError();
        if (archive->ExtractFiles(records, folder.c_str(), 0) != 0 || archive->FindMember(r.name.c_str()) != 0)
            failure = ErrorReporter::LastErrorText();
    }
    CloseWaitBox(failure);
    ui_.SetStatusText("Operation complete");
    ui_.SetProgress(0);
}
