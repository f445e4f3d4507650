// What the archive utility's logic asks of its window: message boxes, the
// file and folder choosers, the status pane and progress bar, the wait box.
// The Qt program answers with widgets; tests answer with scripted replies.
#pragma once

#include <string>
#include <vector>

// Message box styles and answers, by their Windows numbers. Without an icon
// a box shows the warning sign (the question mark for Yes/No).
enum : unsigned {
    kMbOk = 0,
    kMbOkCancel = 1,
    kMbYesNo = 4,
    kMbIconError = 0x10,
    kMbIconWarning = 0x30,
    kMbIconInformation = 0x40,
};
enum : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

class UtilityUi {
public:
    virtual ~UtilityUi() = default;
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned style) = 0;
    // "Select files to add to KAV archive": full paths, none when cancelled.
    virtual std::vector<std::string> ChooseFilesToAdd() = 0;
    // A folder, or "" when cancelled.
    virtual std::string ChooseFolder(const std::string& title) = 0;
    // Status pane 2, shown at once.
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetProgress(int percent) = 0;
    virtual void ShowWaitBox(bool shown) = 0;
    // The rows must be rebuilt from the document (columns, texts, highlights).
    virtual void ListChanged() = 0;
};

// No window at all, for programs that drive the document on their own: every
// question is answered OK or Yes, the last message is kept, nothing is
// chosen and nothing shown.
struct AnsweringUi : UtilityUi {
    std::string lastMessage;
    int MessageBox(const std::string& text, const std::string&, unsigned style) override {
        lastMessage = text;
        return style == kMbYesNo ? kIdYes : kIdOk;
    }
    std::vector<std::string> ChooseFilesToAdd() override { return {}; }
    std::string ChooseFolder(const std::string&) override { return ""; }
    void SetStatusText(const std::string&) override {}
    void SetProgress(int) override {}
    void ShowWaitBox(bool) override {}
    void ListChanged() override {}
};

// The options of the main frame, kept in the settings (section "Settings").
struct UtilityOptions {
    bool useCompression = true;   // "UseCompression"
    bool highlightErrors = true;  // "HighlightErrors"
};

// The archive writer's progress, shown in the frame while a write runs: the
// writer calls a plain function, so the window it reports to is set around
// each write (null: reports go nowhere).
void SetProgressWindow(UtilityUi* ui);
int WriteProgressCallback(int done, int total, const char* text, int percent);
