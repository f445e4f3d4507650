// The few Windows calls a plug-in of the host makes, on our own terms: module
// resources (string tables, dialog templates, version data) registered by the
// module that holds them, message boxes answered through a hook, and dialog
// windows that record each control's state instead of drawing it. The calls
// with Windows names live in namespace maxwin, apart from the window layer's.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "MaxTypes.h"

#ifndef DLL_PROCESS_ATTACH
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
#endif
#ifndef MB_OK
#define MB_OK 0x00000000u
#endif
#ifndef IDOK
#define IDOK 1
#endif

// ---- Module resources ----

struct StringResource {
    UINT id;
    const char* text;
};

// Control kinds of a dialog template.
enum DialogControlKind {
    kGroupBox,
    kStatic,
    kCheckBox,
    kPushCheckBox,
    kRadioButton,
    kPushRadioButton,
    kComboBox,
    kCustButton,
    kCustEdit,
    kSpinner,
    kColorSwatch,
};

struct DialogControl {
    int id;  // -1 for controls without an id
    DialogControlKind kind;
    const char* text;
    short x, y, w, h;  // dialog units
    bool disabled;
    bool hidden;
};

struct DialogTemplate {
    int id;
    const char* font;
    int pointSize;
    short width, height;
    const DialogControl* controls;
    size_t numControls;
};

struct VersionResource {
    const char* fileDescription;
    const char* productName;
    const char* fileVersion;
    const char* productVersion;
    const char* internalName;
    const char* originalFilename;
    const char* comments;
};

struct ModuleResources {
    const StringResource* strings;
    size_t numStrings;
    const DialogTemplate* dialogs;
    size_t numDialogs;
    const VersionResource* version;
};

// A module's instance handle is its load address, as with the Windows loader.
MAXAPI HINSTANCE ModuleHandleOf(const void* addressInModule);

// A module registers its resources while it is constructed (a static object
// of this class) and withdraws them when it is unloaded.
class MAXAPI ResourceRegistration {
public:
    explicit ResourceRegistration(const ModuleResources* resources);
    ~ResourceRegistration();
    ResourceRegistration(const ResourceRegistration&) = delete;
    ResourceRegistration& operator=(const ResourceRegistration&) = delete;

private:
    HINSTANCE module_;
};

MAXAPI const ModuleResources* FindModuleResources(HINSTANCE module);
MAXAPI const DialogTemplate* FindDialogTemplate(HINSTANCE module, int dialogId);

namespace maxwin {
// Copies string `id` of the module into buf (cut to size - 1 characters) and
// returns its length; 0 when the module or the string is unknown.
MAXAPI int LoadStringA(HINSTANCE module, UINT id, char* buf, int size);

MAXAPI void InitCommonControls();
MAXAPI int InitCommonControlsCount();
}  // namespace maxwin

// ---- Message boxes ----

struct MessageBoxRecord {
    HWND owner = nullptr;
    std::string text;
    std::string caption;
    UINT type = 0;
};

namespace maxwin {
using MessageBoxHook = std::function<int(const MessageBoxRecord&)>;

// Every box is recorded; the hook (when set) gives the answer, else IDOK.
MAXAPI int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);
MAXAPI void SetMessageBoxHook(MessageBoxHook hook);
MAXAPI const std::vector<MessageBoxRecord>& MessageBoxHistory();
MAXAPI void ClearMessageBoxHistory();
}  // namespace maxwin

// ---- Recorded dialog windows ----

struct ControlState {
    int id;
    DialogControlKind kind;
    std::string text;
    bool enabled;
    bool visible;
    bool checked;
};

// A dialog built from a template. Its handle and the handles of its controls
// stay valid while it lives; calls on other handles (null included) do nothing.
class MAXAPI DialogWindow {
public:
    DialogWindow(const DialogTemplate* tmpl, const char* title);
    ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    HWND Handle() { return reinterpret_cast<HWND>(this); }
    static DialogWindow* FromHandle(HWND hwnd);
    const std::string& Title() const { return title_; }
    // Null for an id the template does not hold.
    ControlState* Find(int id);
    const std::deque<ControlState>& Controls() const { return controls_; }

private:
    std::string title_;
    std::deque<ControlState> controls_;
};

namespace maxwin {
MAXAPI HWND GetDlgItem(HWND dialog, int id);
MAXAPI BOOL EnableWindow(HWND hwnd, BOOL enable);
MAXAPI BOOL IsWindowEnabled(HWND hwnd);
}  // namespace maxwin

// The host's custom button, reached through a control handle.
class MAXAPI ICustButton {
public:
    explicit ICustButton(ControlState* control) : control_(control) {}
    void SetText(const char* text);

private:
    ControlState* control_;
};
MAXAPI ICustButton* GetICustButton(HWND control);
MAXAPI void ReleaseICustButton(ICustButton* button);
