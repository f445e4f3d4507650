// Keys: Qt key codes to virtual-key codes and keyboard scan codes, and the
// characters TranslateMessage makes of them (the US keyboard layout).
#include <Qt>

#include "WinWindowInternal.h"

namespace vxwin::detail {

namespace {

// One key of a table searched by virtual key. scan is the code without its prefix, so two keys can
// share it: VK_UP and VK_NUMPAD8 both have 0x48 and differ in extended.
struct ScanEntry {
    UINT vk;
    UINT scan;
    bool extended;
};

// Set-1 scan codes of the PC keyboard; "extended" keys carry the E0 prefix.
constexpr ScanEntry kScanCodes[] = {
    {VK_ESCAPE, 0x01, false},   {'1', 0x02, false},         {'2', 0x03, false},          {'3', 0x04, false},
    {'4', 0x05, false},         {'5', 0x06, false},         {'6', 0x07, false},          {'7', 0x08, false},
    {'8', 0x09, false},         {'9', 0x0A, false},         {'0', 0x0B, false},          {VK_OEM_MINUS, 0x0C, false},
    {VK_OEM_PLUS, 0x0D, false}, {VK_BACK, 0x0E, false},     {VK_TAB, 0x0F, false},       {'Q', 0x10, false},
    {'W', 0x11, false},         {'E', 0x12, false},         {'R', 0x13, false},          {'T', 0x14, false},
    {'Y', 0x15, false},         {'U', 0x16, false},         {'I', 0x17, false},          {'O', 0x18, false},
    {'P', 0x19, false},         {VK_OEM_4, 0x1A, false},    {VK_OEM_6, 0x1B, false},     {VK_RETURN, 0x1C, false},
    {VK_CONTROL, 0x1D, false},  {'A', 0x1E, false},         {'S', 0x1F, false},          {'D', 0x20, false},
    {'F', 0x21, false},         {'G', 0x22, false},         {'H', 0x23, false},          {'J', 0x24, false},
    {'K', 0x25, false},         {'L', 0x26, false},         {VK_OEM_1, 0x27, false},     {VK_OEM_7, 0x28, false},
    {VK_OEM_3, 0x29, false},    {VK_SHIFT, 0x2A, false},    {VK_OEM_5, 0x2B, false},     {'Z', 0x2C, false},
    {'X', 0x2D, false},         {'C', 0x2E, false},         {'V', 0x2F, false},          {'B', 0x30, false},
    {'N', 0x31, false},         {'M', 0x32, false},         {VK_OEM_COMMA, 0x33, false}, {VK_OEM_PERIOD, 0x34, false},
    {VK_OEM_2, 0x35, false},    {VK_RSHIFT, 0x36, false},   {VK_MULTIPLY, 0x37, false},  {VK_MENU, 0x38, false},
    {VK_SPACE, 0x39, false},    {VK_CAPITAL, 0x3A, false},  {VK_F1, 0x3B, false},        {VK_F2, 0x3C, false},
    {VK_F3, 0x3D, false},       {VK_F4, 0x3E, false},       {VK_F5, 0x3F, false},        {VK_F6, 0x40, false},
    {VK_F7, 0x41, false},       {VK_F8, 0x42, false},       {VK_F9, 0x43, false},        {VK_F10, 0x44, false},
    {VK_NUMLOCK, 0x45, false},  {VK_SCROLL, 0x46, false},   {VK_NUMPAD7, 0x47, false},   {VK_NUMPAD8, 0x48, false},
    {VK_NUMPAD9, 0x49, false},  {VK_SUBTRACT, 0x4A, false}, {VK_NUMPAD4, 0x4B, false},   {VK_NUMPAD5, 0x4C, false},
    {VK_NUMPAD6, 0x4D, false},  {VK_ADD, 0x4E, false},      {VK_NUMPAD1, 0x4F, false},   {VK_NUMPAD2, 0x50, false},
    {VK_NUMPAD3, 0x51, false},  {VK_NUMPAD0, 0x52, false},  {VK_DECIMAL, 0x53, false},   {VK_F11, 0x57, false},
    {VK_F12, 0x58, false},      {VK_HOME, 0x47, true},      {VK_UP, 0x48, true},         {VK_PRIOR, 0x49, true},
    {VK_LEFT, 0x4B, true},      {VK_RIGHT, 0x4D, true},     {VK_END, 0x4F, true},        {VK_DOWN, 0x50, true},
    {VK_NEXT, 0x51, true},      {VK_INSERT, 0x52, true},    {VK_DELETE, 0x53, true},     {VK_DIVIDE, 0x35, true},
    {VK_RCONTROL, 0x1D, true},  {VK_RMENU, 0x38, true},     {VK_LWIN, 0x5B, true},       {VK_RWIN, 0x5C, true},
    {VK_APPS, 0x5D, true},      {VK_SNAPSHOT, 0x37, true},  {VK_PAUSE, 0x45, false},
};

// Linux input-event codes above 88 that stand for E0-prefixed keys.
struct EvdevEntry {
    // The input code after KeyFromQt has taken off X11's offset of 8.
    uint32_t code;
    UINT scan;
};
// A code that is missing here, such as 99, is not an error: KeyFromQt goes on to find the scan
// code from the virtual key.
constexpr EvdevEntry kEvdevExtended[] = {
    {96, 0x1C},  {97, 0x1D},  {98, 0x35},  {100, 0x38}, {102, 0x47}, {103, 0x48}, {104, 0x49}, {105, 0x4B}, {106, 0x4D},
    {107, 0x4F}, {108, 0x50}, {109, 0x51}, {110, 0x52}, {111, 0x53}, {125, 0x5B}, {126, 0x5C}, {127, 0x5D},
};

// Keys with one character alone and another with Shift.
struct CharEntry {
    UINT vk;
    char plain;
    char shifted;
};
// CharFromKey comes here after letters, digits and keypad digits. Keypad operators and control
// characters have the same entry twice because Shift does not change them.
constexpr CharEntry kPunctuation[] = {
    {VK_OEM_1, ';', ':'},      {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'},
    {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},    {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},
    {VK_OEM_5, '\\', '|'},     {VK_OEM_6, ']', '}'},    {VK_OEM_7, '\'', '"'},    {VK_SPACE, ' ', ' '},
    {VK_MULTIPLY, '*', '*'},   {VK_ADD, '+', '+'},      {VK_SUBTRACT, '-', '-'},  {VK_DECIMAL, '.', '.'},
    {VK_DIVIDE, '/', '/'},     {VK_RETURN, '\r', '\r'}, {VK_BACK, '\b', '\b'},    {VK_TAB, '\t', '\t'},
    {VK_ESCAPE, 0x1B, 0x1B},
};

// extended is only a first answer: a native scan code that KeyFromQt recognises replaces it.
struct QtKeyEntry {
    int qtKey;
    UINT vk;
    bool extended;
};
// Qt reports the symbol typed, while a virtual key names the key. Both symbols of a key therefore
// lead to the same code on the US layout: Key_Semicolon and Key_Colon give VK_OEM_1, and
// Key_Exclam gives '1'.
constexpr QtKeyEntry kQtKeys[] = {
    {Qt::Key_Escape, VK_ESCAPE, false},
    {Qt::Key_Tab, VK_TAB, false},
    {Qt::Key_Backtab, VK_TAB, false},
    {Qt::Key_Backspace, VK_BACK, false},
    {Qt::Key_Return, VK_RETURN, false},
    {Qt::Key_Enter, VK_RETURN, true},
    {Qt::Key_Insert, VK_INSERT, true},
    {Qt::Key_Delete, VK_DELETE, true},
    {Qt::Key_Pause, VK_PAUSE, false},
    {Qt::Key_Print, VK_SNAPSHOT, true},
    {Qt::Key_Clear, VK_CLEAR, false},
    {Qt::Key_Home, VK_HOME, true},
    {Qt::Key_End, VK_END, true},
    {Qt::Key_Left, VK_LEFT, true},
    {Qt::Key_Up, VK_UP, true},
    {Qt::Key_Right, VK_RIGHT, true},
    {Qt::Key_Down, VK_DOWN, true},
    {Qt::Key_PageUp, VK_PRIOR, true},
    {Qt::Key_PageDown, VK_NEXT, true},
    {Qt::Key_Shift, VK_SHIFT, false},
    {Qt::Key_Control, VK_CONTROL, false},
    {Qt::Key_Alt, VK_MENU, false},
    {Qt::Key_AltGr, VK_MENU, true},
    {Qt::Key_Meta, VK_LWIN, true},
    {Qt::Key_Super_L, VK_LWIN, true},
    {Qt::Key_Super_R, VK_RWIN, true},
    {Qt::Key_Menu, VK_APPS, true},
    {Qt::Key_CapsLock, VK_CAPITAL, false},
    {Qt::Key_NumLock, VK_NUMLOCK, false},
    {Qt::Key_ScrollLock, VK_SCROLL, false},
    {Qt::Key_Help, VK_HELP, false},
    {Qt::Key_Space, VK_SPACE, false},
    {Qt::Key_Semicolon, VK_OEM_1, false},
    {Qt::Key_Colon, VK_OEM_1, false},
    {Qt::Key_Equal, VK_OEM_PLUS, false},
    {Qt::Key_Plus, VK_OEM_PLUS, false},
    {Qt::Key_Comma, VK_OEM_COMMA, false},
    {Qt::Key_Less, VK_OEM_COMMA, false},
    {Qt::Key_Minus, VK_OEM_MINUS, false},
    {Qt::Key_Underscore, VK_OEM_MINUS, false},
    {Qt::Key_Period, VK_OEM_PERIOD, false},
    {Qt::Key_Greater, VK_OEM_PERIOD, false},
    {Qt::Key_Slash, VK_OEM_2, false},
    {Qt::Key_Question, VK_OEM_2, false},
    {Qt::Key_QuoteLeft, VK_OEM_3, false},
    {Qt::Key_AsciiTilde, VK_OEM_3, false},
    {Qt::Key_BracketLeft, VK_OEM_4, false},
    {Qt::Key_BraceLeft, VK_OEM_4, false},
    {Qt::Key_Backslash, VK_OEM_5, false},
    {Qt::Key_Bar, VK_OEM_5, false},
    {Qt::Key_BracketRight, VK_OEM_6, false},
    {Qt::Key_BraceRight, VK_OEM_6, false},
    {Qt::Key_Apostrophe, VK_OEM_7, false},
    {Qt::Key_QuoteDbl, VK_OEM_7, false},
    {Qt::Key_Exclam, '1', false},
    {Qt::Key_At, '2', false},
    {Qt::Key_NumberSign, '3', false},
    {Qt::Key_Dollar, '4', false},
    {Qt::Key_Percent, '5', false},
    {Qt::Key_AsciiCircum, '6', false},
    {Qt::Key_Ampersand, '7', false},
    {Qt::Key_Asterisk, '8', false},
    {Qt::Key_ParenLeft, '9', false},
    {Qt::Key_ParenRight, '0', false},
};

// Keys of the numeric keypad, told apart from the main ones by Qt's keypad
// modifier.
constexpr QtKeyEntry kQtKeypadKeys[] = {
    {Qt::Key_Asterisk, VK_MULTIPLY, false}, {Qt::Key_Plus, VK_ADD, false},      {Qt::Key_Minus, VK_SUBTRACT, false},
    {Qt::Key_Period, VK_DECIMAL, false},    {Qt::Key_Comma, VK_DECIMAL, false}, {Qt::Key_Slash, VK_DIVIDE, true},
    {Qt::Key_Enter, VK_RETURN, true},       {Qt::Key_Home, VK_HOME, false},     {Qt::Key_End, VK_END, false},
    {Qt::Key_Left, VK_LEFT, false},         {Qt::Key_Up, VK_UP, false},         {Qt::Key_Right, VK_RIGHT, false},
    {Qt::Key_Down, VK_DOWN, false},         {Qt::Key_PageUp, VK_PRIOR, false},  {Qt::Key_PageDown, VK_NEXT, false},
    {Qt::Key_Insert, VK_INSERT, false},     {Qt::Key_Delete, VK_DELETE, false}, {Qt::Key_Clear, VK_CLEAR, false},
};

// Keypad keys without Num Lock share the scan codes of the digits.
constexpr ScanEntry kKeypadScanCodes[] = {
    {VK_HOME, 0x47, false},  {VK_UP, 0x48, false},     {VK_PRIOR, 0x49, false},  {VK_LEFT, 0x4B, false},
    {VK_CLEAR, 0x4C, false}, {VK_RIGHT, 0x4D, false},  {VK_END, 0x4F, false},    {VK_DOWN, 0x50, false},
    {VK_NEXT, 0x51, false},  {VK_INSERT, 0x52, false}, {VK_DELETE, 0x53, false}, {VK_RETURN, 0x1C, true},
};

}  // namespace

// Searches the main table only. A virtual key without an entry, such as VK_CLEAR, gives 0 with
// extended set to false. extended may be null.
UINT ScanCodeOf(UINT vk, bool* extended) {
    for (const ScanEntry& e : kScanCodes) {
        if (e.vk == vk) {
            if (extended) *extended = e.extended;
            return e.scan;
        }
    }
    if (extended) *extended = false;
    return 0;
}

// Works in two stages. The Qt key and the keypad modifier give the virtual key; then the scan code
// comes from the first source that knows it: the native code, the keypad table, or ScanCodeOf.
KeyInfo KeyFromQt(int qtKey, unsigned modifiers, uint32_t nativeScanCode) {
    KeyInfo k;
    const bool keypad = (modifiers & Qt::KeypadModifier) != 0;
    // Qt's letter and digit codes are their ASCII values, and so are the virtual keys, so they
    // carry over unchanged.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        k.vk = UINT(qtKey);
    } else if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
        // A keypad 7 becomes VK_NUMPAD7, the one on the main row stays '7'.
        k.vk = keypad ? UINT(VK_NUMPAD0 + (qtKey - Qt::Key_0)) : UINT(qtKey);
    } else if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) {
        // The function keys are consecutive in both numberings: F5 is VK_F1 + 4.
        k.vk = UINT(VK_F1 + (qtKey - Qt::Key_F1));
    } else {
        // The keypad table goes first because both tables hold some of the same Qt keys: Key_Plus
        // is VK_ADD here but VK_OEM_PLUS in the main table.
        if (keypad) {
            for (const QtKeyEntry& e : kQtKeypadKeys) {
                if (e.qtKey == qtKey) {
                    k.vk = e.vk;
                    k.extended = e.extended;
                    break;
                }
            }
        }
        // Also reached by keypad keys the first table lacks; Key_Equal, for instance, still
        // becomes VK_OEM_PLUS.
        if (!k.vk) {
            for (const QtKeyEntry& e : kQtKeys) {
                if (e.qtKey == qtKey) {
                    k.vk = e.vk;
                    k.extended = e.extended;
                    break;
                }
            }
        }
    }
    // A key without a virtual key is given up here, even if its native scan code is known.
    if (!k.vk) return k;

    // X11 reports Linux input codes plus 8; codes 1 to 88 are the scan codes.
    if (nativeScanCode > 8) {
        // Native code 24 becomes 16, or 0x10, which is the scan code of Q.
        uint32_t code = nativeScanCode - 8;
        if (code <= 88) {
            k.scanCode = code;
            // Overrides what the tables said. Home with native code 79 gives 71, or 0x47, the
            // keypad position, which has no prefix even if Qt did not set the keypad modifier.
            k.extended = false;
            return k;
        }
        // Native code 111 becomes 103, which the table turns into 0x48 with the prefix: the Up
        // arrow.
        for (const EvdevEntry& e : kEvdevExtended) {
            if (e.code == code) {
                k.scanCode = e.scan;
                k.extended = true;
                return k;
            }
        }
    }
    // Needed before ScanCodeOf, which knows only the separate navigation keys and would mark a
    // keypad Home as extended. Keypad digits and operators are not in this table and do go on to
    // ScanCodeOf.
    if (keypad) {
        for (const ScanEntry& e : kKeypadScanCodes) {
            if (e.vk == k.vk) {
                k.scanCode = e.scan;
                k.extended = e.extended;
                return k;
            }
        }
    }
    bool extended = false;
    k.scanCode = ScanCodeOf(k.vk, &extended);
    // Either source may mark the key as extended. Key_AltGr is VK_MENU with extended set, but
    // ScanCodeOf finds the left Alt for VK_MENU and reports false; the flag from the Qt table has
    // to survive that.
    k.extended = k.extended || extended;
    return k;
}

// Returns the character code, or 0 when the key makes none. In keyState, bit 0x80 means the key is
// down and bit 0x01 that it is toggled on, as NoteKeyMessage maintains them. Alt alone does not
// change the result.
UINT CharFromKey(UINT vk, const BYTE keyState[256]) {
    const bool shift = keyState[VK_SHIFT] & 0x80;
    const bool ctrl = keyState[VK_CONTROL] & 0x80;
    const bool alt = keyState[VK_MENU] & 0x80;
    const bool caps = keyState[VK_CAPITAL] & 0x01;
    // Checked before Ctrl alone, otherwise Ctrl+Alt+C would yield a control character.
    if (ctrl && alt) return 0;
    if (ctrl) {
        // Ctrl+A to Ctrl+Z are 1 to 26, so Ctrl+C is 3; Shift and Caps Lock play no part.
        if (vk >= 'A' && vk <= 'Z') return vk - 'A' + 1;
        switch (vk) {
            case VK_OEM_4: return 0x1B;
            case VK_OEM_5: return 0x1C;
            case VK_OEM_6: return 0x1D;
            // With Ctrl, Return and Backspace give other characters than in kPunctuation, which
            // has '\r' and '\b' for them.
            case VK_RETURN: return '\n';
            case VK_BACK: return 0x7F;
            case VK_SPACE: return ' ';
            default: return 0;
        }
    }
    // Shift and Caps Lock cancel each other: with both on, A gives 'a'. Caps Lock affects letters
    // only.
    if (vk >= 'A' && vk <= 'Z') return (shift != caps) ? vk : vk - 'A' + 'a';
    // The string is indexed by digit, starting with 0: Shift+0 is ')' and Shift+2 is '@'.
    if (vk >= '0' && vk <= '9') return shift ? UINT(static_cast<unsigned char>(")!@#$%^&*("[vk - '0'])) : vk;
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return '0' + (vk - VK_NUMPAD0);
    for (const CharEntry& e : kPunctuation)
        if (e.vk == vk) return UINT(static_cast<unsigned char>(shift ? e.shifted : e.plain));
    return 0;
}

// Updates the table CharFromKey reads, so a key message has to be noted here before its effect
// shows in later characters. Messages other than the four key messages change nothing.
void NoteKeyMessage(BYTE keyState[256], UINT msg, WPARAM vk) {
    // keyState has 256 entries; a larger code would index past its end.
    if (vk > 0xFF) return;
    BYTE& state = keyState[vk];
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) {
        // While a key is held, repeated key-down messages find 0x80 already set and do not flip
        // the toggle again. Caps Lock from 0x00 goes to 0x81 when pressed, 0x01 when released,
        // 0x80 at the next press and 0x00 at the end.
        if (!(state & 0x80)) state ^= 0x01;  // toggle keys change on each new press
        state |= 0x80;
    } else if (msg == WM_KEYUP || msg == WM_SYSKEYUP) {
        // Clears the down bit alone; the toggle has to outlast the release.
        state &= BYTE(~0x80);
    }
}

}  // namespace vxwin::detail

// Gives callers outside the detail namespace the scan code without the virtual key. extended may
// be null.
unsigned vxwin::KeyScanCode(int qtKey, unsigned modifiers, uint32_t nativeScanCode, bool* extended) {
    const vxwin::detail::KeyInfo k = vxwin::detail::KeyFromQt(qtKey, modifiers, nativeScanCode);
    if (extended) *extended = k.extended;
    return k.scanCode;
}
