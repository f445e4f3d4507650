/*
 * Answers a few Windows-style calls from process-wide tables: module resources keyed by load
 * address, a history of message boxes, and dialogs whose controls are plain state records.
 * ResourceRegistration fills the module table that the string and template lookups read. A window
 * or control handle is the object's own address; DialogWindow enters these addresses in the live
 * sets when built and removes them when destroyed, and calls taking a handle look it up there
 * before using it. The tables have no lock, so they must not be changed from several threads at
 * once.
 */
#include "WinApi.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

// Built on first use, so a static ResourceRegistration in another module can register before this
// file's globals are initialised.
std::map<HINSTANCE, const ModuleResources*>& Modules() {
    static std::map<HINSTANCE, const ModuleResources*> modules;
    return modules;
}

// Handles of live windows and controls, so that stale or foreign handles are
// recognised and ignored.
std::set<const void*>& LiveHandles() {
    static std::set<const void*> handles;
    return handles;
}

ControlState* ControlFromHandle(HWND hwnd) {
    if (!hwnd || !LiveHandles().count(hwnd)) return nullptr;
    // Dialog addresses are in the live set too; cast to ControlState, one would be misread.
    if (DialogWindow::FromHandle(hwnd)) return nullptr;
    return reinterpret_cast<ControlState*>(hwnd);
}

std::set<const void*>& Dialogs() {
    static std::set<const void*> dialogs;
    return dialogs;
}

int commonControlsInits = 0;
maxwin::MessageBoxHook messageBoxHook;
std::vector<MessageBoxRecord> messageBoxes;

}  // namespace

HINSTANCE ModuleHandleOf(const void* addressInModule) {
    Dl_info info{};
    if (!addressInModule || !dladdr(addressInModule, &info)) return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

// The address of the resource table itself identifies the module, so the table must be data of the
// module that registers it.
ResourceRegistration::ResourceRegistration(const ModuleResources* resources) : module_(ModuleHandleOf(resources)) {
    if (module_) Modules()[module_] = resources;
}

ResourceRegistration::~ResourceRegistration() {
    if (module_) Modules().erase(module_);
}

const ModuleResources* FindModuleResources(HINSTANCE module) {
    auto it = Modules().find(module);
    return it == Modules().end() ? nullptr : it->second;
}

const DialogTemplate* FindDialogTemplate(HINSTANCE module, int dialogId) {
    const ModuleResources* res = FindModuleResources(module);
    if (!res) return nullptr;
    for (size_t i = 0; i < res->numDialogs; ++i)
        if (res->dialogs[i].id == dialogId) return &res->dialogs[i];
    return nullptr;
}

int maxwin::LoadStringA(HINSTANCE module, UINT id, char* buf, int size) {
    const ModuleResources* res = FindModuleResources(module);
    // An unknown module leaves buf untouched, whereas an unknown id in a known module yields an
    // empty string.
    if (!res || !buf || size <= 0) return 0;
    for (size_t i = 0; i < res->numStrings; ++i) {
        if (res->strings[i].id != id) continue;
        // One byte is kept for the terminator: with size 4, "Hello" becomes "Hel" and 3 is
        // returned.
        size_t n = std::min(std::strlen(res->strings[i].text), size_t(size - 1));
        std::memcpy(buf, res->strings[i].text, n);
        buf[n] = '\0';
        return static_cast<int>(n);
    }
    buf[0] = '\0';
    return 0;
}

void maxwin::InitCommonControls() {
    ++commonControlsInits;
}

int maxwin::InitCommonControlsCount() {
    return commonControlsInits;
}

int maxwin::MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    MessageBoxRecord rec{owner, text ? text : "", caption ? caption : "", type};
    messageBoxes.push_back(rec);
    // The box is recorded before the hook runs, so the hook already finds it in the history; it
    // gets the local copy, which survives clearing the history.
    return messageBoxHook ? messageBoxHook(rec) : IDOK;
}

void maxwin::SetMessageBoxHook(MessageBoxHook hook) {
    messageBoxHook = std::move(hook);
}

const std::vector<MessageBoxRecord>& maxwin::MessageBoxHistory() {
    return messageBoxes;
}

void maxwin::ClearMessageBoxHistory() {
    messageBoxes.clear();
}

DialogWindow::DialogWindow(const DialogTemplate* tmpl, const char* title) : title_(title ? title : "") {
    if (tmpl) {
        for (size_t i = 0; i < tmpl->numControls; ++i) {
            const DialogControl& c = tmpl->controls[i];
            // The template flags say disabled and hidden, the state says enabled and visible,
            // hence the negations. Controls start unchecked.
            controls_.push_back({c.id, c.kind, c.text ? c.text : "", !c.disabled, !c.hidden, false});
        }
    }
    LiveHandles().insert(this);
    Dialogs().insert(this);
    // Done once the deque is complete. These addresses serve as handles, so no element may be
    // removed while the dialog lives.
    for (ControlState& c : controls_) LiveHandles().insert(&c);
}

DialogWindow::~DialogWindow() {
    for (ControlState& c : controls_) LiveHandles().erase(&c);
    LiveHandles().erase(this);
    Dialogs().erase(this);
}

DialogWindow* DialogWindow::FromHandle(HWND hwnd) {
    // The address is only compared, not dereferenced, so a handle of a destroyed dialog gives
    // null.
    return hwnd && Dialogs().count(hwnd) ? reinterpret_cast<DialogWindow*>(hwnd) : nullptr;
}

ControlState* DialogWindow::Find(int id) {
    // Controls without an id all carry -1, so a search for it would return an arbitrary one.
    if (id < 0) return nullptr;
    for (ControlState& c : controls_)
        if (c.id == id) return &c;
    return nullptr;
}

HWND maxwin::GetDlgItem(HWND dialog, int id) {
    DialogWindow* dlg = DialogWindow::FromHandle(dialog);
    ControlState* c = dlg ? dlg->Find(id) : nullptr;
    return reinterpret_cast<HWND>(c);
}

BOOL maxwin::EnableWindow(HWND hwnd, BOOL enable) {
    ControlState* c = ControlFromHandle(hwnd);
    if (!c) return FALSE;
    // The result is the state before the call, as in Windows: TRUE if the control was disabled.
    BOOL wasDisabled = !c->enabled;
    c->enabled = enable != FALSE;
    return wasDisabled;
}

BOOL maxwin::IsWindowEnabled(HWND hwnd) {
    ControlState* c = ControlFromHandle(hwnd);
    return c && c->enabled;
}

void ICustButton::SetText(const char* text) {
    if (control_) control_->text = text ? text : "";
}

// The caller owns the button and returns it through ReleaseICustButton. It points straight at the
// control's state, so it must not be used once the dialog is gone.
ICustButton* GetICustButton(HWND control) {
    ControlState* c = ControlFromHandle(control);
    return c ? new ICustButton(c) : nullptr;
}

void ReleaseICustButton(ICustButton* button) {
    delete button;
}
