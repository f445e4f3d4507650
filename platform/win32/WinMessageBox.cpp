// Message boxes: answered by a test hook when one is set, shown with Qt when
// there is a user to see them, and otherwise logged and answered at once
// with the box's default button, so that no unattended run waits for a click.
#include <cstdio>
#include <vector>

#include <QMessageBox>
#include <QPushButton>

#include "WinWindowInternal.h"

namespace vxwin::detail {

namespace {

constexpr UINT kButtonMask = 0x0000000Fu;
constexpr UINT kIconMask = 0x000000F0u;
constexpr UINT kDefaultMask = 0x00000F00u;

std::vector<int> ButtonsOf(UINT type) {
    switch (type & kButtonMask) {
        case MB_OKCANCEL: return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO: return {IDYES, IDNO};
        case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
        default: return {IDOK};
    }
}

int DefaultButton(UINT type, const std::vector<int>& buttons) {
    size_t index = (type & kDefaultMask) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

QMessageBox::StandardButton QtButton(int id) {
    switch (id) {
        case IDCANCEL: return QMessageBox::Cancel;
        case IDABORT: return QMessageBox::Abort;
        case IDRETRY: return QMessageBox::Retry;
        case IDIGNORE: return QMessageBox::Ignore;
        case IDYES: return QMessageBox::Yes;
        case IDNO: return QMessageBox::No;
        default: return QMessageBox::Ok;
    }
}

QMessageBox::Icon QtIcon(UINT type) {
    switch (type & kIconMask) {
        case MB_ICONHAND: return QMessageBox::Critical;
        case MB_ICONQUESTION: return QMessageBox::Question;
        case MB_ICONEXCLAMATION: return QMessageBox::Warning;
        case MB_ICONASTERISK: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

int ShowWithQt(const char* text, const char* caption, UINT type, const std::vector<int>& buttons, int def) {
    QMessageBox box;
    box.setWindowTitle(QString::fromLatin1(caption));
    box.setText(QString::fromLatin1(text));
    box.setIcon(QtIcon(type));
    QMessageBox::StandardButtons set;
    for (int id : buttons) set |= QtButton(id);
    box.setStandardButtons(set);
    box.setDefaultButton(QtButton(def));
    // Closing the box counts as Cancel where there is one, as on Windows.
    bool hasCancel = false;
    for (int id : buttons) hasCancel = hasCancel || id == IDCANCEL;
    if (hasCancel)
        box.setEscapeButton(QMessageBox::Cancel);
    else if (buttons.size() == 1)
        box.setEscapeButton(QtButton(buttons.front()));
    int result = box.exec();
    for (int id : buttons)
        if (result == QtButton(id)) return id;
    return hasCancel ? IDCANCEL : def;
}

}  // namespace

}  // namespace vxwin::detail

using namespace vxwin::detail;

int WINAPI MessageBoxA(HWND hwnd, LPCSTR text, LPCSTR caption, UINT type) {
    const char* body = text ? text : "";
    const char* title = caption ? caption : "Error";
    State& s = GetState();
    if (s.messageBoxHook) {
        vxwin::MessageBoxHook hook = s.messageBoxHook;  // the hook may replace itself
        return hook(hwnd, body, title, type);
    }
    std::fprintf(stderr, "%s: %s\n", title, body);
    std::vector<int> buttons = ButtonsOf(type);
    int def = DefaultButton(type, buttons);
    if (!vxwin::HasDisplay()) return def;
    return ShowWithQt(body, title, type, buttons, def);
}

namespace vxwin {

void SetMessageBoxHook(MessageBoxHook hook) {
    GetState().messageBoxHook = std::move(hook);
}

}  // namespace vxwin
