// Keyboard and mouse for the viewer, through DirectInput 7. The keyboard
// turns key states into per-key "pressed" events under a repeat rule per key
// (toggles fire once per press, movement keys every frame); the mouse gathers
// relative motion into a clamped position. ReadCameraInput turns both into
// the six camera values each frame.
//
// Calling order per setup cycle: InitInput, Mouse::SetBounds, BindViewerKeys;
// each frame ReadCameraInput and Keyboard::KeyPressed; ShutdownInput.
#pragma once

#include <cstdint>

#include "DInput.h"
#include "WinTypes.h"

class EngineObject;
class Surface;

namespace viewer {

// How a key repeats while held: once per press, auto-repeat after a delay,
// or every update.
enum KeyRepeatMode : uint8_t {
    KEYREPEAT_ONCE = 0,
    KEYREPEAT_AUTO = 1,
    KEYREPEAT_EVERY = 2,
};

// Key event word bits above the scan code.
enum : uint16_t {
    KEYEVENT_LEFTCTRL = 0x1000,
    KEYEVENT_LEFTALT = 0x2000,
    KEYEVENT_NUMLOCK = 0x4000,
    KEYEVENT_SHIFT = 0x8000,
};

struct InputDevice {
    IDirectInputDevice2A* mDevice = nullptr;
    DIDEVICEINSTANCEA mInstance{};
    DIDEVCAPS mCaps{};
    int32_t mKind = 1;  // 3 keyboard, 2 mouse as enumerated; 0 released

    // Unacquires and releases the device.
    void Release();
    // GetDeviceState with one re-acquire when acquisition was lost.
    HRESULT ReadState(DWORD size, void* data);
};

class Keyboard {
public:
    static constexpr int kMaxEvents = 24;

    int32_t Create(HWND window, bool windowed, int32_t accessMode);
    void Release();
    void SetDeviceInstance(int32_t kind, const DIDEVICEINSTANCEA* instance);
    void SetRepeatTimes(float delay, float interval);
    void BindKey(int32_t scanCode, uint8_t mode);
    void ClearKeys();
    void Update(float dt);
    // True when the key produced an event in the last update.
    bool KeyPressed(int32_t scanCode) const { return (mState[scanCode & 0xFF] & 2) != 0; }
    int32_t GetEventCount() const { return mEventCount; }
    uint16_t GetEvent(int32_t i) const { return i >= 0 && i < mEventCount ? mEvents[i] : 0; }

    int32_t mAccessMode = 0;  // 2 immediate, 1 buffered
    InputDevice mInput;
    uint8_t mRepeatMode[256] = {};
    uint8_t mState[256] = {};  // bit 0 down, bit 1 event in the last update
    float mTimer[256] = {};
    float mInitialDelay = -0.5f;
    float mRepeatInterval = -0.1f;
    int32_t mEventCount = 0;
    uint16_t mEvents[kMaxEvents] = {};

private:
    bool ReadTable(uint8_t down[256]);
};

class Mouse {
public:
    struct Cursor {
        Surface* image = nullptr;
        Surface* saveUnder = nullptr;
        Surface* lastTarget = nullptr;
        int32_t x = 0, y = 0, width = 0, height = 0;
    };

    int32_t Create(HWND window, EngineObject* engine, Surface** cursorImages, int32_t cursorCount);
    void Release();
    void SetDeviceInstance(int32_t kind, const DIDEVICEINSTANCEA* instance);
    void SetPosition(int32_t x, int32_t y) {
        mX = x;
        mY = y;
    }
    void SetSensitivity(float s);
    void SetBounds(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // False when there is no device or the read failed.
    bool Update();
    void Read(float* dx, float* dy, int32_t* left, int32_t* middle, int32_t* right);
    void ReadNormalizedPosition(float* x, float* y, int32_t* left, int32_t* middle, int32_t* right);
    void ReadPosition(int32_t* x, int32_t* y, int32_t* left, int32_t* middle, int32_t* right);
    void DrawCursor(int32_t slot, Surface* target);
    void RestoreCursor(int32_t slot);

    InputDevice mInput;
    int32_t mTop = 0, mBottom = 0, mLeft = 0, mRight = 0;
    float mXScale = 0.0f, mYScale = 0.0f;
    int32_t mSensitivity = 0;  // 16.16 fixed point
    Cursor mCursors[2];
    int32_t mCursorCount = 0;
    int32_t mLeftButton = 0, mMiddleButton = 0, mRightButton = 0;
    int32_t mX = 0, mY = 0;
    int32_t mMotionX = 0, mMotionY = 0;  // scaled motion of the last update

private:
    void Buttons(int32_t* left, int32_t* middle, int32_t* right) const;
};

extern Keyboard TheKeyboard;
extern Mouse TheMouse;

// 0, or -1 when DirectInput cannot be made. The devices' own failures leave
// them without a device (no key ever counts as pressed).
int32_t InitInput(HINSTANCE instance, HWND window, EngineObject* engine, int32_t keyboardAccessMode,
                  Surface** cursorImages, int32_t cursorCount);
void ShutdownInput();
BOOL EnumInputDevicesCallback(LPCDIDEVICEINSTANCEA instance, LPVOID reference);
// The viewer's key table, then one update that discards what has gathered.
void BindViewerKeys();
// Keyboard and mouse into TheCameraInput; dt in seconds.
void ReadCameraInput(float dt);

}  // namespace viewer
