// KAVDocument: the utility's list and file operations.
//
//   Progress         the writer's callback into the frame
//   Temporary folder "~KAVTEMP_<pid>_<n>", where members wait while a delete
//                    rebuilds their archive
//   Rows             highlighting, lookup, sorting
//   Document         new, open, initial update, make
//   List             add, drop, delete, extract
#include "KAVDocument.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_map>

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

constexpr const char* kTempPrefix = "~KAVTEMP_";
constexpr int kTempNames = 100;  // folders one process may have at once

enum class TempFolder { Created, Exists, Failed };

// A folder in the current folder named after this process
// ("~KAVTEMP_<pid>_<n>", the first n free), so that two windows working in
// one folder never share one. What processes that have ended left under such
// names goes first; nothing else is touched. A name that is taken (a link
// included) is passed over; when all are, the folder "already exists".
TempFolder CreateTempFolder(std::string& name) {
    vxfs::RemoveFoldersOfEndedWriters(".", kTempPrefix);
    for (int n = 0; n < kTempNames; ++n) {
        name = kTempPrefix + std::to_string(::getpid()) + "_" + std::to_string(n);
        if (::mkdir(name.c_str(), 0777) == 0) return TempFolder::Created;
        if (errno != EEXIST) return TempFolder::Failed;
    }
    return TempFolder::Exists;
}

// Everything inside, folders of copies included (links are removed, never
// followed).
void EmptyTempFolder(const std::string& name) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(name, ec)) fs::remove_all(e.path(), ec);
}

bool RemoveTempFolder(const std::string& name) {
    return ::rmdir(name.c_str()) == 0;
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

std::string SourceText(const FileRecord& item) {
    return item.member ? KAVMemberText(item.name, item.memberIndex, item.location) : item.path;
}

// Whether the open archive still holds the item's member where the list
// read it; otherwise the reader's message is recorded.
bool HoldsMember(KAVFile& archive, const FileRecord& item) {
    const KAVEntry* e = archive.GetEntry(item.memberIndex);
    if (e && strcasecmp(e->mName, item.name.c_str()) == 0) return true;
    ErrorReporter::ReportError(VX_NOTFOUND, "Could not locate %s in KAV file %s", item.name.c_str(),
                               item.location.c_str());
    return false;
}

// Copies the member at index out of its archive into a folder of its own
// under the temporary folder, so that two members of one name never share a
// copy. The copy's path, or "" with the reason recorded.
std::string CopyOut(KAVFile& archive, int32_t index, const std::string& tempFolder) {
    const std::string folder = tempFolder + "\\" + std::to_string(index);
    if (vxfs::CreateFolder(folder.c_str()) == vxfs::FolderResult::Failed) {
        ErrorReporter::ReportError(VX_FAIL, "Error creating temporary extract directory.");
        return std::string();
    }
    if (archive.ExtractMemberAt(index, folder.c_str()) != VX_OK) return std::string();
    const std::string copy = folder + "\\" + archive.GetEntry(index)->mName;
    // A copy that is not there would silently drop out of the rebuilt archive.
    if (!vxfs::IsRegularFile(copy.c_str())) {
        ErrorReporter::ReportError(VX_FAIL, "Could not extract %s", archive.GetEntry(index)->mName);
        return std::string();
    }
    return copy;
}

// One member a write is to make: what messages call its source, the file
// name the writer will find, and the record's attributes.
struct Planned {
    std::string source;
    std::string foundName;
    uint32_t attributes;
};

// The message for the first two planned members the writer would store
// under one name, or "" when every name is unique.
std::string NameClash(const std::vector<Planned>& planned, uint32_t writeFlags) {
    std::unordered_map<std::string, size_t> seen;
    for (size_t i = 0; i < planned.size(); ++i) {
        const std::string name = StoredMemberName(planned[i].foundName.c_str(), planned[i].attributes, writeFlags);
        const auto [at, added] = seen.emplace(name, i);
        if (!added)
            return Format(kTwoMembersOfOneName, planned[at->second].source.c_str(), planned[i].source.c_str(),
                          name.c_str());
    }
    return std::string();
}

// Members that could not be extracted, each named with its reason; past a
// screenful the rest are named only. "" when none failed.
std::string ExtractFailures(const std::vector<std::pair<std::string, std::string>>& failed, int members) {
    constexpr size_t kWithReasons = 10;
    if (failed.empty()) return std::string();
    std::string text = Format("%zu of %d files could not be extracted:", failed.size(), members);
    for (size_t i = 0; i < failed.size() && i < kWithReasons; ++i) {
        const auto& [name, reason] = failed[i];
        text += "\n" + name + ": " + (reason.empty() ? "not extracted" : reason);
    }
    if (failed.size() > kWithReasons) {
        text += Format("\nand %zu more:", failed.size() - kWithReasons);
        for (size_t i = kWithReasons; i < failed.size(); ++i)
            text += (i == kWithReasons ? " " : ", ") + failed[i].first;
    }
    return text;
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

void KAVDocument::ReportOutcome(const std::string& failure, unsigned icon) {
    if (failure.empty())
        Message("Operation Complete.", kMbOk | kMbIconInformation);
    else
        Message(failure, kMbOk | icon);
}

void KAVDocument::CloseWaitBox(const std::string& failure, unsigned icon) {
    ui_.ShowWaitBox(false);
    ReportOutcome(failure, icon);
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
    // An archive is read whole before anything changes: one that cannot be
    // read is reported and the list and its file stay as they were, so a
    // later save never overwrites it unasked.
    std::vector<FileRecord> members;
    if (ContainsNoCase(path, ".KAV") && !ReadMembers(path, members)) {
        Message("Could not open " + path + "\n" + ErrorReporter::LastErrorText(), kMbOk | kMbIconError);
        return false;
    }
    OnNewDocument();
    path_ = path;
    InitialUpdate(std::move(members));
    modified_ = false;
    return true;
}

bool KAVDocument::ReadMembers(const std::string& path, std::vector<FileRecord>& members) {
    // The reader itself, not OpenKAVFile: its own reason (damaged, wrong
    // version) stays the last error.
    KAVFile archive;
    if (archive.Open(path.c_str()) != VX_OK) return false;
    members.clear();
    for (uint32_t i = 0; i < archive.mCount; ++i) {
        FileRecord r;
        r.InitFromArchive(archive, path, int(i));
        members.push_back(std::move(r));
    }
    return true;
}

void KAVDocument::InitialUpdate(std::vector<FileRecord> members) {
    ui_.ListChanged();
    if (path_.empty()) return;
    if (!ContainsNoCase(path_, ".KAV")) {
        AddLooseFiles({path_}, false);
        return;
    }
    archive_ = true;
    std::vector<FileRecord> items = items_;
    items.insert(items.end(), std::make_move_iterator(members.begin()), std::make_move_iterator(members.end()));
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

bool KAVDocument::WriteArchive(std::vector<KAVAddRecord>& records, const std::string& path, uint32_t flags,
                               const std::vector<KAVMemberSource>* sources) {
    KAVFile* writer = nullptr;
    EngineObject::OpenKAVFile(&writer, nullptr, false);
    if (!writer) return false;
    ArchivePtr owner(writer);
    writer->SetProgressCallback(WriteProgressCallback);
    SetProgressWindow(&ui_);
    const int result =
        sources ? writer->WriteMembers(records.data(), sources->data(), path.c_str(), int(records.size()), flags)
                : writer->Write(records.data(), path.c_str(), nullptr, int(records.size()), flags);
    SetProgressWindow(nullptr);
    writer->SetProgressCallback(nullptr);
    return result == 0;
}

bool KAVDocument::OnSaveDocument(const std::string& path) {
    // What each item asks of the writer; two items stored under one name
    // stop the make before anything is written.
    uint32_t flags = options_.useCompression ? uint32_t(KAVW_COMPRESS) : 0u;
    std::vector<Planned> planned;
    for (const FileRecord& item : items_) {
        uint32_t attributes = item.member ? KAVEF_EXTRACTED : 0u;
        if (item.dds) attributes |= KAVEF_DDS;
        if (options_.useCompression) attributes |= KAVEF_COMPRESSED;
        if (item.dxtChoice >= 1 && item.dxtChoice <= 5) attributes |= KAVEF_DXT1 << (item.dxtChoice - 1);
        if (item.mipMaps) flags |= KAVW_MIPCHAIN;
        if (item.autoDxt || item.dxtChoice) flags |= KAVW_DXT;
        planned.push_back({SourceText(item), item.member ? item.name : FileNamePart(item.path), attributes});
    }
    if (const std::string clash = NameClash(planned, flags); !clash.empty()) {
        Message(clash, kMbOk | kMbIconWarning);
        return false;
    }

    if (!GrantWriteAccess(path)) return false;
    ui_.ShowWaitBox(true);
    ErrorReporter::ClearLastError();

    // Members are read by the writer straight from their archives, by their
    // place there: nothing is copied out, so no folder is needed, and the
    // archive being replaced is read whole before the new one takes its name.
    std::vector<KAVAddRecord> records;
    std::vector<KAVMemberSource> sources;
    for (size_t i = 0; i < items_.size(); ++i) {
        const FileRecord& item = items_[i];
        records.push_back(Record(item.member ? item.name : item.path, planned[i].attributes));
        sources.push_back(item.member ? KAVMemberSource{item.location, item.memberIndex} : KAVMemberSource{});
    }
    const bool ok = WriteArchive(records, path, flags, &sources);
    const std::string error = ErrorReporter::LastErrorText();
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

    // The list becomes what was written, read back as it now stands.
    std::vector<FileRecord> members;
    std::string unread;
    if (ContainsNoCase(path, ".KAV") && !ReadMembers(path, members))
        unread = "Could not open " + path + "\n" + ErrorReporter::LastErrorText();
    OnNewDocument();
    items_.clear();
    archive_ = false;
    path_ = path;
    InitialUpdate(std::move(members));
    CloseWaitBox(unread);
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
    std::string tempFolder;
    const TempFolder temp = CreateTempFolder(tempFolder);
    if (temp != TempFolder::Created) {
        for (FileRecord& r : items_) r.deleted = false;
        ui_.ShowWaitBox(false);
        if (temp == TempFolder::Exists)
            Message("Temporary extract directory already exists.\n  Please remove it and try again.",
                    kMbOk | kMbIconWarning);
        else
            Message("Error during cut operation.", kMbOk | kMbIconError);
        // Refused: nothing was done, so nothing is called complete.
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
    unsigned failureIcon = kMbIconWarning;
    for (const std::string& location : archives) {
        ErrorReporter::ClearLastError();
        ArchivePtr archive = OpenArchive(location);
        bool ok = archive != nullptr;
        // The members to drop, by their place: two of one name stay apart.
        std::vector<bool> gone(ok ? archive->mCount : 0, false);
        for (const FileRecord& r : items_)
            if (ok && r.deleted && r.member && r.location == location) {
                ok = HoldsMember(*archive, r);
                if (ok) gone[size_t(r.memberIndex)] = true;
            }
        std::vector<int32_t> keep;
        std::vector<Planned> planned;
        for (uint32_t e = 0; ok && e < archive->mCount; ++e)
            if (!gone[e]) {
                keep.push_back(int32_t(e));
                const char* name = archive->GetEntry(int32_t(e))->mName;
                planned.push_back({KAVMemberText(name, int32_t(e), location), name, 0});
            }
        const uint32_t flags = options_.useCompression ? uint32_t(KAVW_COMPRESS) : 0u;
        std::string clash = ok ? NameClash(planned, flags) : std::string();
        ok = ok && clash.empty();
        if (ok && !keep.empty()) {
            std::vector<KAVAddRecord> records;
            for (int32_t e : keep) {
                const std::string copy = CopyOut(*archive, e, tempFolder);
                ok = ok && !copy.empty();
                records.push_back(Record(copy, 0));
            }
            archive.reset();
            if (ok) {
                path_ = location;
                ok = WriteArchive(records, location, flags);
            }
            EmptyTempFolder(tempFolder);
            if (ok) {
                // The kept members now stand one after another.
                std::vector<int32_t> moved(gone.size(), -1);
                for (size_t k = 0; k < keep.size(); ++k) moved[size_t(keep[k])] = int32_t(k);
                for (FileRecord& r : items_)
                    if (r.member && !r.deleted && r.location == location) r.memberIndex = moved[size_t(r.memberIndex)];
            }
        } else if (ok) {
            ui_.SetStatusText("");  // nothing left: the archive stays as it is
        }
        if (!ok) {
            // The archive is untouched: its items stay listed. A refusal to
            // store one name twice is the warning it is on a save; a failure
            // of any archive makes the message an error.
            std::string reason = !clash.empty() ? clash : ErrorReporter::LastErrorText();
            if (reason.empty()) reason = "Error rebuilding KAV file " + location;
            failure += (failure.empty() ? "" : "\n") + reason;
            if (clash.empty()) failureIcon = kMbIconError;
            for (FileRecord& r : items_)
                if (r.member && r.location == location) r.deleted = false;
        }
    }
    std::vector<FileRecord> keep = kept();
    OnNewDocument();
    path_.clear();
    archive_ = true;
    ReplaceItems(std::move(keep));
    EmptyTempFolder(tempFolder);
    RemoveTempFolder(tempFolder);
    CloseWaitBox(failure, failureIcon);
}

void KAVDocument::Extract(const std::vector<int>& selected) {
    // Two members of one name would land on one file: nothing is written.
    std::unordered_map<std::string, int> names;
    for (int i : selected) {
        const FileRecord& r = items_[size_t(i)];
        if (!r.member) continue;
        const auto [at, added] = names.emplace(Upper(r.name), i);
        if (!added) {
            Message(Format("%s and %s would both be extracted to %s", SourceText(items_[size_t(at->second)]).c_str(),
                           SourceText(r).c_str(), r.name.c_str()),
                    kMbOk | kMbIconWarning);
            return;
        }
    }
    const std::string folder = ui_.ChooseFolder("Select Extract Directory");
    if (folder.empty()) return;
    ui_.SetStatusText("Extracting files ...");
    ui_.SetProgress(0);
    ui_.ShowWaitBox(true);
    KAVFile::RemoveExtractLeftovers(folder.c_str());
    // Every member that could not be written, with its reason; a member
    // whose archive cannot be opened is one of them.
    std::vector<std::pair<std::string, std::string>> failed;
    int members = 0;
    const int n = int(selected.size());
    for (int i = 0; i < n; ++i) {
        ui_.SetProgress(i * 100 / n);
        const FileRecord& r = items_[size_t(selected[size_t(i)])];
        if (!r.member) continue;
        ++members;
        ErrorReporter::ClearLastError();
        ArchivePtr archive = OpenArchive(r.location);
        if (!archive || !HoldsMember(*archive, r) || archive->ExtractMemberAt(r.memberIndex, folder.c_str()) != 0)
            failed.push_back({r.name, ErrorReporter::LastErrorText()});
    }
    CloseWaitBox(ExtractFailures(failed, members));
    ui_.SetStatusText(failed.empty() ? "Operation complete" : std::to_string(items_.size()) + " Files");
    ui_.SetProgress(0);
}
