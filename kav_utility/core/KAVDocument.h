// The archive utility's document and list: the listed files (archive members
// or loose files) with their conversion settings, the file they were read
// from, and the operations on them: new, open, make (save), add, drop, sort,
// delete and extract. No window: everything the user sees or answers goes
// through UtilityUi.
//
// Safety: a make or delete never leaves a half-written archive (the writer
// builds the new one beside the old and puts it in place only when whole, so
// a make or delete that fails or is killed leaves the old one); a failed
// make keeps the old archive, the list and its unsaved state; a member that
// cannot be read from its archive stops the rebuild instead of silently
// dropping out of it. A make reads listed members straight from their
// archives, the one it replaces included; a delete copies the kept members
// into a temporary folder of its own process.
//
// Rows are the items in display order; sorting reorders rows only, and a
// make writes the items in list (item) order.
#pragma once

#include <string>
#include <vector>

#include "FileProps.h"
#include "FileRecord.h"
#include "UtilityUi.h"

class KAVDocument {
public:
    KAVDocument(UtilityUi& ui, UtilityOptions& options) : ui_(ui), options_(options) {}

    static const char* Title() { return "Vornex 2.0 KAV File Utility"; }
    const std::string& Path() const { return path_; }
    bool IsModified() const { return modified_; }
    void SetModifiedFlag(bool modified = true) { modified_ = modified; }
    bool IsArchive() const { return archive_; }
    UtilityOptions& Options() { return options_; }

    // ---- Items and rows ----
    const std::vector<FileRecord>& Items() const { return items_; }
    FileRecord& Item(int index) { return items_[size_t(index)]; }
    int RowCount() const { return int(order_.size()); }
    int RowItem(int row) const { return order_[size_t(row)]; }
    std::string Text(int row, int column) const { return RowText(items_[size_t(order_[size_t(row)])], column); }
    // Rows shown selected by "Highlight Texture Errors".
    bool Highlighted(int row) const;
    // Index of the first item of that shown name (any case), or -1.
    int FindItem(const std::string& name) const;
    // Sorts the rows by the column, then reverses its direction flag.
    void SortByColumn(int column);

    // ---- Document operations ----
    // Empties the list (when it holds anything) and the path.
    void OnNewDocument();
    // Shows an archive (a name containing ".KAV") or one loose file; false
    // when the file cannot be read.
    bool OnOpenDocument(const std::string& path);
    // The save command does something only for a list holding items.
    bool CanSave() const { return !items_.empty(); }
    // Make: writes every listed item into the archive at path. False when
    // the user declined or anything failed (shown); the list then stays.
    bool OnSaveDocument(const std::string& path);

    // ---- List operations ----
    // Add Files: the file dialog's choice, as loose files.
    void AddFiles();
    // Loose files (folders add the files in them); fromAddFiles also types
    // ".SCN" names as scenes.
    void AddLooseFiles(const std::vector<std::string>& paths, bool fromAddFiles);
    // Dropped files: returns the last archive among them, which the caller
    // opens as the document; otherwise they are added ("" returned).
    std::string DropFiles(const std::vector<std::string>& paths);
    // Delete and extract the items (indices into Items()).
    void Cut(const std::vector<int>& selected);
    void Extract(const std::vector<int>& selected);

    // ---- Properties ----
    FileRecord& BatchRecord() { return batch_; }

private:
    // Lists the document's file: a loose file, or an archive's members as
    // ReadMembers read them.
    void InitialUpdate(std::vector<FileRecord> members = {});
    // The members of the archive at path; false with the reader's reason as
    // the last error when it cannot be read.
    static bool ReadMembers(const std::string& path, std::vector<FileRecord>& members);
    void ReplaceItems(std::vector<FileRecord> items);
    void Refill();
    int Message(const std::string& text, unsigned style = kMbOk) { return ui_.MessageBox(text, Title(), style); }
    // "Operation Complete." (information), or the failure (error sign, or
    // the icon given).
    void ReportOutcome(const std::string& failure, unsigned icon = kMbIconError);
    void CloseWaitBox(const std::string& failure = std::string(), unsigned icon = kMbIconError);
    bool GrantWriteAccess(const std::string& path);
    // sources: which records stand for archive members, read from there.
    bool WriteArchive(std::vector<struct KAVAddRecord>& records, const std::string& path, uint32_t flags,
                      const std::vector<struct KAVMemberSource>* sources = nullptr);

    UtilityUi& ui_;
    UtilityOptions& options_;
    std::string path_;
    bool modified_ = false;
    bool archive_ = false;
    std::vector<FileRecord> items_;
    std::vector<int> order_;
    bool sortFlags_[kColumnCount] = {};
    FileRecord batch_;
};
