// The DirectInput stand-in: devices over a window's Qt events and over the
// injection calls, acquisition and its loss, focus loss, relative motion,
// the buffered keyboard and the scan-code mapping.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <functional>
#include <utility>

#include "DInput.h"
#include "WinWindow.h"

namespace {

// A made-up instance handle, the same value for class registration, window creation and
// DirectInputCreateEx. The tests only pass it on and never read through it.
const HINSTANCE kInstance = reinterpret_cast<HINSTANCE>(0x400000);

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The fixture owns one DirectInput object and up to two devices. A test that puts a device in
// `keyboard` or `mouse` hands over its reference to TearDown; one that releases the device itself
// has to null the member first, or it would be released twice.
class DInputTest : public ::testing::Test {
protected:
    // The window system and the input state outlive a single test, so both are reset before
    // anything is registered. `window` is activated only after both windows are shown, so it is
    // the active one whatever showing `other` did.
    void SetUp() override {
        vxwin::ResetWindowSystem();
        vxdi::ResetInput();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Proc;
        wc.hInstance = kInstance;
        wc.lpszClassName = "InputWindow";
        ASSERT_NE(RegisterClassExA(&wc), 0);
        window = CreateWindowExA(0, "InputWindow", "", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, kInstance, nullptr);
        other = CreateWindowExA(0, "InputWindow", "", WS_POPUP, 0, 0, 32, 32, nullptr, nullptr, kInstance, nullptr);
        ShowWindow(window, SW_SHOW);
        ShowWindow(other, SW_SHOW);
        SetActiveWindow(window);
        ASSERT_EQ(DirectInputCreateEx(kInstance, 0x0700, IID_IDirectInput7A, reinterpret_cast<LPVOID*>(&di), nullptr),
                  DI_OK);
    }
    // Devices go before the DirectInput object, and all of them before the windows they were bound
    // to. The null checks cover tests that make only one device and a SetUp that stopped at a
    // failed assertion.
    void TearDown() override {
        if (keyboard) keyboard->Release();
        if (mouse) mouse->Release();
        if (di) di->Release();
        vxwin::ResetWindowSystem();
        vxdi::ResetInput();
    }

    // The keyboard the way the viewer makes it: CreateDevice, then the
    // second interface.
    IDirectInputDevice2A* MakeKeyboard(DWORD level, DWORD bufferSize = 0) {
        LPDIRECTINPUTDEVICEA first = nullptr;
        EXPECT_EQ(di->CreateDevice(GUID_SysKeyboard, &first, nullptr), DI_OK);
        IDirectInputDevice2A* d = nullptr;
        EXPECT_EQ(first->QueryInterface(IID_IDirectInputDevice2A, reinterpret_cast<void**>(&d)), S_OK);
        // QueryInterface gave `d` a reference of its own, so dropping the first one leaves exactly
        // one, which the caller must release.
        first->Release();
        EXPECT_EQ(d->SetCooperativeLevel(window, level), DI_OK);
        EXPECT_EQ(d->SetDataFormat(&c_dfDIKeyboard), DI_OK);
        if (bufferSize) {
            // The header gives the whole structure's size, then its own, then object 0 with
            // DIPH_DEVICE, which addresses the device as a whole. The value counts buffered items,
            // not bytes. It is set here because DirectInput takes a buffer size only while the
            // device is not acquired.
            DIPROPDWORD p{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, bufferSize};
            EXPECT_EQ(d->SetProperty(DIPROP_BUFFERSIZE, &p.diph), DI_OK);
        }
        return d;
    }
    IDirectInputDevice2A* MakeMouse(DWORD level) {
        IDirectInputDevice2A* d = nullptr;
        EXPECT_EQ(di->CreateDeviceEx(GUID_SysMouse, IID_IDirectInputDevice2A, reinterpret_cast<LPVOID*>(&d), nullptr),
                  DI_OK);
        EXPECT_EQ(d->SetCooperativeLevel(window, level), DI_OK);
        // This format fixes the size every later read must pass: sizeof(DIMOUSESTATE2).
        EXPECT_EQ(d->SetDataFormat(&c_dfDIMouse2), DI_OK);
        return d;
    }
    // Reads through the member `keyboard`, so a test with several keyboards points that member at
    // the one it means. The device must be acquired, or the DI_OK check fails. A key that is down
    // gives 0x80, one that is up 0.
    BYTE KeyState(uint8_t code) {
        BYTE keys[256] = {};
        EXPECT_EQ(keyboard->GetDeviceState(256, keys), DI_OK);
        return keys[code];
    }
    // sendEvent delivers before it returns and does not take ownership, so the events can live on
    // the caller's stack and their effect can be checked on the next line.
    void Send(QEvent* e) { QCoreApplication::sendEvent(vxwin::GetQtWindow(window), e); }
    // `native` is the native scan code, with 0 for none; `repeat` sets Qt's auto-repeat flag. The
    // native virtual key and modifiers stay 0.
    void Key(QEvent::Type type, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, quint32 native = 0,
             bool repeat = false) {
        QKeyEvent e(type, key, mods, native, 0, 0, QString(), repeat);
        Send(&e);
    }
    // The same point serves as local and global position. A plain move names no button and reports
    // none held.
    void Mouse(QEvent::Type type, QPointF global, Qt::MouseButton button = Qt::NoButton) {
        QMouseEvent e(type, global, global, button, button == Qt::NoButton ? Qt::NoButton : Qt::MouseButtons(button),
                      Qt::NoModifier);
        Send(&e);
    }

    // Devices are bound to `window`; `other` is there mainly to take the activation away from it.
    HWND window = nullptr, other = nullptr;
    IDirectInput7A* di = nullptr;
    IDirectInputDevice2A* keyboard = nullptr;
    IDirectInputDevice2A* mouse = nullptr;
};

BOOL CALLBACK Count(LPCDIDEVICEINSTANCEA instance, LPVOID reference) {
    // Records the type of each device reported. Going on after each one matters: a second keyboard
    // would then show up as an extra entry instead of being cut off.
    static_cast<std::vector<DWORD>*>(reference)->push_back(instance->dwDevType);
    return DIENUM_CONTINUE;
}

}  // namespace

TEST_F(DInputTest, EnumeratesOneKeyboardAndOneMouse) {
    std::vector<DWORD> kinds;
    EXPECT_EQ(di->EnumDevices(DIDEVTYPE_KEYBOARD, Count, &kinds, DIEDFL_ATTACHEDONLY), DI_OK);
    EXPECT_EQ(di->EnumDevices(DIDEVTYPE_MOUSE, Count, &kinds, DIEDFL_ATTACHEDONLY), DI_OK);
    // Both enumerations append to the same list, so this one comparison shows that each filter
    // yields exactly one device, of its own kind.
    EXPECT_EQ(kinds, (std::vector<DWORD>{DIDEVTYPE_KEYBOARD, DIDEVTYPE_MOUSE}));
    // Takes the keyboard away and leaves the mouse. The keyboard must then vanish from enumeration
    // and also be refused by CreateDevice, with the out pointer null.
    vxdi::SetAttachedDevices(false, true);
    kinds.clear();
    di->EnumDevices(DIDEVTYPE_KEYBOARD, Count, &kinds, DIEDFL_ATTACHEDONLY);
    EXPECT_TRUE(kinds.empty());
    LPDIRECTINPUTDEVICEA d = nullptr;
    EXPECT_EQ(di->CreateDevice(GUID_SysKeyboard, &d, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(d, nullptr);
}

TEST_F(DInputTest, CreationCanFailAndNeedsVersion7) {
    IDirectInput7A* second = nullptr;
    EXPECT_EQ(DirectInputCreateEx(kInstance, 0x0500, IID_IDirectInput7A, reinterpret_cast<LPVOID*>(&second), nullptr),
              DIERR_OLDDIRECTINPUTVERSION);
    // Set only after the version check above, so that failure can come from the version alone. The
    // refusal must end with ResetInput, since the next SetUp expects creation to work.
    vxdi::RefuseCreation(true);
    EXPECT_TRUE(FAILED(
        DirectInputCreateEx(kInstance, 0x0700, IID_IDirectInput7A, reinterpret_cast<LPVOID*>(&second), nullptr)));
    EXPECT_EQ(second, nullptr);
}

TEST_F(DInputTest, CapabilitiesNeedTheSize44) {
    keyboard = MakeKeyboard(DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    DIDEVCAPS caps{};
    // dwSize is still 0 here. The caller has to fill it in before the call; the structure is
    // eleven 4-byte fields, hence 44.
    EXPECT_EQ(keyboard->GetCapabilities(&caps), DIERR_INVALIDPARAM);
    caps.dwSize = 44;
    EXPECT_EQ(sizeof caps, 44u);
    EXPECT_EQ(keyboard->GetCapabilities(&caps), DI_OK);
    EXPECT_EQ(caps.dwDevType, DWORD(DIDEVTYPE_KEYBOARD));
}

TEST_F(DInputTest, KeyboardStateFromInjectionAndQtKeys) {
    keyboard = MakeKeyboard(DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    BYTE keys[256];
    // The state can be read only after Acquire. The array is uninitialised, but nothing looks at
    // it.
    EXPECT_EQ(keyboard->GetDeviceState(256, keys), DIERR_NOTACQUIRED);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    vxdi::SetKey(0x1E, true);
    EXPECT_EQ(KeyState(0x1E), 0x80);
    vxdi::SetKey(0x1E, false);
    EXPECT_EQ(KeyState(0x1E), 0);

    // Scan codes from the Qt key where there is no native code, from the
    // native (evdev + 8) code where there is one.
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        // Native codes are the evdev code plus 8, so 44 + 8 gives 44, or 0x2C, for Z. A native
        // code also tells the sides apart: Key_Shift alone becomes the left shift 0x2A, while 54 +
        // 8 gives the right one, 0x36.
        quint32 native;
        // The expected DirectInput code. The arrow and the keypad key differ by the 0x80 bit: Up
        // is 0xC8, while 8 with the keypad modifier is 0x48.
        uint8_t code;
    } cases[] = {
        {Qt::Key_Up, Qt::NoModifier, 0, 0xC8},       {Qt::Key_8, Qt::KeypadModifier, 0, 0x48},
        {Qt::Key_Shift, Qt::NoModifier, 0, 0x2A},    {Qt::Key_Control, Qt::NoModifier, 0, 0x1D},
        {Qt::Key_A, Qt::NoModifier, 0, 0x1E},        {Qt::Key_Delete, Qt::NoModifier, 0, 0xD3},
        {Qt::Key_Up, Qt::NoModifier, 103 + 8, 0xC8}, {Qt::Key_Shift, Qt::NoModifier, 54 + 8, 0x36},
        {Qt::Key_Z, Qt::NoModifier, 44 + 8, 0x2C},   {Qt::Key_PageUp, Qt::NoModifier, 104 + 8, 0xC9},
    };
    for (const Case& c : cases) {
        Key(QEvent::KeyPress, c.key, c.mods, c.native);
        EXPECT_EQ(KeyState(c.code), 0x80) << std::hex << int(c.code);
        // The release carries the same key, modifiers and native code as the press, so it maps to
        // the same scan code. Several cases share a code (Up gives 0xC8 twice), and a key left
        // down would let the later one pass unearned.
        Key(QEvent::KeyRelease, c.key, c.mods, c.native);
        EXPECT_EQ(KeyState(c.code), 0) << std::hex << int(c.code);
    }
}

TEST_F(DInputTest, AutoRepeatPairsLeaveTheKeyHeld) {
    keyboard = MakeKeyboard(DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    Key(QEvent::KeyPress, Qt::Key_Left);
    // Holding a key can arrive as release and press pairs flagged as repeats. A flagged release
    // must not lift the key, or a held arrow would flicker.
    Key(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier, 0, true);
    EXPECT_EQ(KeyState(0xCB), 0x80);
    Key(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, 0, true);
    // Only this release, without the repeat flag, is the real one.
    Key(QEvent::KeyRelease, Qt::Key_Left);
    EXPECT_EQ(KeyState(0xCB), 0);
}

TEST_F(DInputTest, FocusLeavingReleasesKeysAndButtons) {
    keyboard = MakeKeyboard(DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    mouse = MakeMouse(DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    Key(QEvent::KeyPress, Qt::Key_W);
    // The key goes down through a Qt event and the button through injection, so focus loss has to
    // clear the state from both routes.
    vxdi::SetButton(0, true);
    QFocusEvent out(QEvent::FocusOut);
    Send(&out);
    EXPECT_EQ(KeyState(0x11), 0);
    DIMOUSESTATE2 m{};
    EXPECT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
    EXPECT_EQ(m.rgbButtons[0], 0);

    // The same when another window is activated without Qt telling us.
    SetActiveWindow(window);
    vxdi::SetKey(0x11, true);
    EXPECT_EQ(KeyState(0x11), 0x80);
    // KeyState also expects DI_OK, so the 0 below means the key was let go, not that the device
    // was lost.
    SetActiveWindow(other);
    EXPECT_EQ(KeyState(0x11), 0);  // a background keyboard still reads
}

TEST_F(DInputTest, MouseMotionIsRelativeAndResetByEachRead) {
    mouse = MakeMouse(DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    vxdi::AddMotion(5, -3);
    // The first pointer event only sets the reference point and adds no motion. The totals are
    // then 5 + 10 = 15 across and -3 - 4 = -7 down. The press comes at the last position, so it
    // adds nothing.
    Mouse(QEvent::MouseMove, {100, 100});
    Mouse(QEvent::MouseMove, {110, 96});  // +10, -4 from the pointer
    Mouse(QEvent::MouseButtonPress, {110, 96}, Qt::RightButton);
    DIMOUSESTATE2 m{};
    ASSERT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
    EXPECT_EQ(m.lX, 15);
    EXPECT_EQ(m.lY, -7);
    EXPECT_EQ(m.rgbButtons[1], 0x80);
    // Axes hold the motion since the last read and drop to 0, while buttons hold a state: the
    // right button, index 1, still reads 0x80 until it is released.
    ASSERT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
    EXPECT_EQ(m.lX, 0);
    EXPECT_EQ(m.lY, 0);
    EXPECT_EQ(m.rgbButtons[1], 0x80);
    Mouse(QEvent::MouseButtonRelease, {110, 96}, Qt::RightButton);
    ASSERT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
    EXPECT_EQ(m.rgbButtons[1], 0);
    // A size that does not fit the data format is refused.
    EXPECT_EQ(mouse->GetDeviceState(7, &m), DIERR_INVALIDPARAM);
}

TEST_F(DInputTest, ForegroundDevicesNeedTheActiveWindowAndLoseIt) {
    mouse = MakeMouse(DISCL_EXCLUSIVE | DISCL_FOREGROUND);
    SetActiveWindow(other);
    // A foreground device can be acquired only while the window it is bound to is active.
    EXPECT_EQ(mouse->Acquire(), DIERR_OTHERAPPHASPRIO);
    SetActiveWindow(window);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    DIMOUSESTATE2 m{};
    EXPECT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
    SetActiveWindow(other);
    // The loss is reported once as DIERR_INPUTLOST. From then on the device counts as not
    // acquired, and getting the window back is not enough: the caller must call Acquire again.
    EXPECT_EQ(mouse->GetDeviceState(sizeof m, &m), DIERR_INPUTLOST);
    EXPECT_EQ(mouse->GetDeviceState(sizeof m, &m), DIERR_NOTACQUIRED);
    EXPECT_EQ(mouse->Acquire(), DIERR_OTHERAPPHASPRIO);
    SetActiveWindow(window);
    EXPECT_EQ(mouse->Acquire(), DI_OK);
    EXPECT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
}

TEST_F(DInputTest, CooperativeLevelsAreChecked) {
    keyboard = MakeKeyboard(DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    // The three refused calls each break one rule: exclusive with background, neither foreground
    // nor background, and no window.
    EXPECT_EQ(keyboard->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_BACKGROUND), DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE), DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DIERR_INVALIDPARAM);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    // This level is valid in itself, so the error can only come from the device being acquired.
    // Unacquire has to come before a change of level.
    EXPECT_EQ(keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DIERR_ACQUIRED);
}

TEST_F(DInputTest, BufferedKeyboardReportsChangesInOrder) {
    keyboard = MakeKeyboard(DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, 3);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    vxdi::SetKey(0x10, true);
    vxdi::SetKey(0x11, true);
    vxdi::SetKey(0x10, false);
    vxdi::SetKey(0x12, true);  // past the buffer's 3: dropped, overflow reported
    DWORD n = 0xFFFFFFFFu;
    // With a null array and DIGDD_PEEK the call only counts. It removes nothing and does not clear
    // the overflow, so the next read still gets three items and the same result.
    EXPECT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &n, DIGDD_PEEK), DI_BUFFEROVERFLOW);
    EXPECT_EQ(n, 3u);
    DIDEVICEOBJECTDATA data[8];
    // The count goes in as the array's capacity and comes back as the number of items, so it is
    // set again before each read.
    n = 8;
    EXPECT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0), DI_BUFFEROVERFLOW);
    ASSERT_EQ(n, 3u);
    // The oldest three changes survive: 0x10 down, 0x11 down, 0x10 up. Bit 0x80 of dwData tells
    // down from up.
    EXPECT_EQ(data[0].dwOfs, 0x10u);
    EXPECT_EQ(data[0].dwData & 0x80, 0x80u);
    EXPECT_EQ(data[2].dwOfs, 0x10u);
    EXPECT_EQ(data[2].dwData & 0x80, 0u);
    EXPECT_LT(data[0].dwSequence, data[1].dwSequence);
    n = 8;
    // The read above emptied the buffer and cleared the overflow, so this one is plain DI_OK with
    // no items.
    EXPECT_EQ(keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0), DI_OK);
    EXPECT_EQ(n, 0u);
}

// A key let go over another window never reaches a keyboard's window: the
// render window's keyboard goes when Esc ends the scene, and the release
// goes to the setup dialog. So every key is let go when a keyboard is made
// and when one stops watching its window; a keyboard still watching then
// reads the key up too.
TEST_F(DInputTest, HeldKeysAreLetGoWhenAKeyboardComesOrStopsWatching) {
    const DWORD level = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    using Keyboards = std::pair<IDirectInputDevice2A*, IDirectInputDevice2A*>;
    const struct Case {
        const char* what;
        // After W was pressed over `window` with the first keyboard watching
        // it; the second is null until made.
        std::function<void(Keyboards&)> change;
    } cases[] = {
        {"the first released, a second made",
         [&](Keyboards& k) {
             k.first->Release();
             k.first = nullptr;
             k.second = MakeKeyboard(level);
         }},
        {"a second made beside the first", [&](Keyboards& k) { k.second = MakeKeyboard(level); }},
        {"the first moved to another window",
         [&](Keyboards& k) {
             // The level, and with it the window, cannot be changed while the device is acquired.
             k.first->Unacquire();
             EXPECT_EQ(k.first->SetCooperativeLevel(other, level), DI_OK);
         }},
        {"a second released, the first still watching",
         [&](Keyboards& k) {
             k.second = MakeKeyboard(level);
             ASSERT_EQ(k.second->Acquire(), DI_OK);
             // Making the second keyboard has just let W go. It is pressed again so that releasing
             // that keyboard has a held key to clear.
             Key(QEvent::KeyPress, Qt::Key_W);  // held again
             k.second->Release();
             k.second = nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the last case left held, so each case starts with W up.
        vxdi::ResetInput();
        Keyboards k{MakeKeyboard(level), nullptr};
        ASSERT_EQ(k.first->Acquire(), DI_OK);
        Key(QEvent::KeyPress, Qt::Key_W);
        keyboard = k.first;
        EXPECT_EQ(KeyState(0x11), 0x80);
        c.change(k);
        for (IDirectInputDevice2A* d : {k.first, k.second}) {
            if (!d) continue;
            // The result is not checked because the first keyboard may still be acquired. The
            // background level lets it work whichever window is active.
            d->Acquire();
            keyboard = d;
            EXPECT_EQ(KeyState(0x11), 0) << "W reads down";
        }
        if (k.first) k.first->Release();
        if (k.second) k.second->Release();
        // The devices are already released; a pointer left here would make TearDown release one
        // again.
        keyboard = nullptr;
    }
}
