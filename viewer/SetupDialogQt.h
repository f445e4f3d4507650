// The setup dialog on screen: a Qt dialog laid out in the six groups of the
// viewer's setup ("Graphics", "Special FX", "Select Scene File", "Select
// Animation File", "Adjust Light Colors", "Move"), whose controls carry the
// logic's ids. Only user actions reach SetupDialogLogic; what the logic sets
// notifies nobody.
#pragma once

#include <QDialog>
#include <functional>
#include <map>

#include "SetupDialog.h"

class QWidget;
class QComboBox;
class QAbstractButton;
class QSpinBox;

namespace viewer {

class SetupDialogQt : public QDialog, public SetupDialogView {
public:
    explicit SetupDialogQt(const SetupDialogContext& context, QWidget* parent = nullptr);
    ~SetupDialogQt() override;

    SetupDialogLogic& Logic() { return mLogic; }
    // The control of an id, for tests that play the user.
    QWidget* Control(int32_t id) const;

    // SetupDialogView.
    void ClearItems(int32_t id) override;
    void AddItem(int32_t id, const std::string& text) override;
    void SelectItem(int32_t id, int32_t index) override;
    int32_t SelectedItem(int32_t id) const override;
    std::string ItemText(int32_t id, int32_t index) const override;
    int32_t ItemCount(int32_t id) const override;
    void SetChecked(int32_t id, bool checked) override;
    bool IsChecked(int32_t id) const override;
    void SetEnabled(int32_t id, bool enabled) override;
    void SetText(int32_t id, const std::string& text) override;
    void SetSpinRange(int32_t id, int32_t low, int32_t high) override;
    void SetSpinPos(int32_t id, int32_t pos) override;
    int32_t SpinPos(int32_t id) const override;
    bool PickColor(uint32_t* colorref) override;
    bool BrowseFolder(std::string* path) override;
    void RepaintSwatches() override;
    void Close() override;

    // The colour and folder choosers ask these first when set (tests answer
    // through them); a hook returns the chooser's result.
    std::function<bool(uint32_t*)> pickColorHook;
    std::function<bool(std::string*)> browseFolderHook;

    void reject() override;  // Esc: Exit

protected:
    void closeEvent(QCloseEvent* event) override;
    // Esc held down from the scene it ended repeats into the dialog, under
    // X11 not always flagged as a repeat: only a press after a release is
    // Exit (see SetupDialogContext::escapeMayBeHeld).
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QComboBox* Combo(int32_t id) const;
    QAbstractButton* Button(int32_t id) const;
    QSpinBox* SpinBox(int32_t id) const;
    void Build();

    std::map<int32_t, QWidget*> mControls;
    SetupDialogLogic mLogic;
    bool mEscapeReleased;
};

// Runs the dialog with its own message loop until OK or Exit closes it (a
// quit message ends the loop too); the outcome as SetupDialogLogic::Result.
// hook, when set, is called once the dialog is up (tests answer it).
int32_t ShowSetupDialog(const SetupDialogContext& context, const std::function<void(SetupDialogQt&)>& hook);

}  // namespace viewer
