// The file property dialog's behaviour without its window: the texts it
// shows, the state of its eight buttons, and what each click writes into the
// record it edits (at once, so OK and Esc both keep the changes).
//
// For a batch the record is the list's batch record, a summary of the
// selection; ApplyBatch copies to each selected image only the settings the
// user touched, so opening and confirming the dialog changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FileRecord.h"

// Control ids of dialog 131.
enum FilePropControl {
    kIdName = 1001,
    kIdType = 1002,
    kIdSize = 1003,
    kIdStored = 1004,
    kIdFormat = 1007,
    kIdDxt1 = 1010,
    kIdDds = 1011,
    kIdDxt2 = 1012,
    kIdDxt3 = 1013,
    kIdDxt4 = 1014,
    kIdDxt5 = 1015,
    kIdMipMaps = 1016,
    kIdAutoDxt = 1017,
};

inline constexpr const char* kBatchPath = "Multiple Selected";

struct ButtonState {
    bool enabled = false;
    bool checked = false;
};

class FilePropLogic {
public:
    explicit FilePropLogic(FileRecord& record) : r_(record) {}

    // OnInitDialog: the texts and the starting button states.
    void Init();

    std::string Caption() const { return r_.path; }
    std::string Text(int id) const;
    const ButtonState& Button(int id) const;
    static int DxtButtonId(int n);  // 1..5

    // Clicks: the button's new check state comes in.
    void OnDds(bool checked);
    void OnDxt(int n);
    void OnMipMaps(bool checked);
    void OnAutoDxt(bool checked);

    // What the user changed so far (batch use).
    bool TouchedDds() const { return touchedDds_; }
    bool TouchedDxt() const { return touchedDxt_; }
    bool TouchedMipMaps() const { return touchedMip_; }

    // The batch record summarising the selected records.
    static void PrepareBatch(FileRecord& batch, const std::vector<const FileRecord*>& selected);
    // OK on a batch: the touched settings go to every selected image.
    void ApplyBatch(const std::vector<FileRecord*>& selected) const;

private:
    ButtonState& Btn(int id);
    void EnableRadios(bool on);

    FileRecord& r_;
    std::string type_, format_, size_, stored_;
    ButtonState dds_, mip_, auto_, dxt_[5];
    bool touchedDds_ = false, touchedDxt_ = false, touchedMip_ = false;
};

// Size texts of the dialog.
std::string SizeText(uint32_t size);
std::string StoredSizeText(uint32_t stored, uint32_t size);
