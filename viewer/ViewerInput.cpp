// Index:
//   InputDevice        release, reads with one re-acquire
//   Keyboard           creation, repeat rules, the update
//   Mouse              creation, bounds, the update and reads, cursors
//   Viewer functions   InitInput, ShutdownInput, BindViewerKeys,
//                      ReadCameraInput
#include "ViewerInput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "CameraInput.h"
#include "EngineObject.h"
#include "GraphicsPipe.h"
#include "PipeState.h"
#include "Surface.h"
#include "ViewerSettings.h"
#include "WinWindow.h"

namespace viewer {

// Reads the keyboard and mouse through DirectInput and turns them into key events, a clamped mouse
// position and camera values. InitInput makes the shared DirectInput object and then both devices;
// enumeration writes into the two globals through EnumInputDevicesCallback, so they are reset
// before their Create calls. ReadCameraInput updates the keyboard, then the mouse, and fills
// TheCameraInput from the results. ShutdownInput releases the devices before the DirectInput
// object that made them.
Keyboard TheKeyboard;
Mouse TheMouse;

namespace {

IDirectInput7A* TheDirectInput = nullptr;

constexpr DWORD kCapsSize = 44;
constexpr DWORD kKeyboardBuffer = 1024;
constexpr DWORD kMouseBuffer = 16;
constexpr int kReadChunk = 64;

// What the renderer says of the display; without one, a window of the
// client area's size.
bool DisplayWindowed() {
    return CurrentPipe ? CurrentPipe->IsWindowed() != 0 : true;
}

void DisplaySize(HWND window, int32_t* width, int32_t* height) {
    if (CurrentPipe) {
        *width = CurrentPipe->GetWidth();
        *height = CurrentPipe->GetHeight();
        return;
    }
    RECT r{};
    GetClientRect(window, &r);
    *width = r.right - r.left;
    *height = r.bottom - r.top;
}

HRESULT SetBufferSize(IDirectInputDevice2A* device, DWORD size) {
    DIPROPDWORD p{};
    p.diph.dwSize = sizeof(DIPROPDWORD);
    p.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    p.diph.dwObj = 0;
    p.diph.dwHow = DIPH_DEVICE;
    p.dwData = size;
    return device->SetProperty(DIPROP_BUFFERSIZE, &p.diph);
}

// The device set-up both kinds share after creation. A device that could
// not be set up is let go; one that only failed to acquire is kept, and the
// next update tries again.
int32_t SetUpDevice(InputDevice& input, HWND window, DWORD level, const DIDATAFORMAT* format, DWORD bufferSize) {
    IDirectInputDevice2A* d = input.mDevice;
    input.mCaps.dwSize = kCapsSize;
    // The cooperative level, data format and buffer size have to be in place before Acquire, since
    // DirectInput refuses to change them on an acquired device. A bufferSize of 0 skips the buffer
    // step, as for a keyboard read in immediate mode.
    if (FAILED(d->SetCooperativeLevel(window, level)) || FAILED(d->GetCapabilities(&input.mCaps)) ||
        FAILED(d->SetDataFormat(format)) || (bufferSize && FAILED(SetBufferSize(d, bufferSize)))) {
        d->Release();
        input.mDevice = nullptr;
        return -1;
    }
    return FAILED(d->Acquire()) ? -1 : 0;
}

// DirectInput runs the callback before EnumDevices returns, so the caller can test mKind straight
// afterwards. The reference, 2 for the mouse or 3 for the keyboard, tells the callback which
// global to fill. Finding no device still counts as success here, which is why both Create methods
// check mKind as well.
bool Enumerate(DWORD type, int32_t reference) {
    return TheDirectInput &&
           SUCCEEDED(TheDirectInput->EnumDevices(type, EnumInputDevicesCallback,
                                                 reinterpret_cast<LPVOID>(intptr_t(reference)), DIEDFL_ATTACHEDONLY));
}

bool IsLetter(int k) {
    return (k >= 0x10 && k <= 0x19) || (k >= 0x1E && k <= 0x26) || (k >= 0x2C && k <= 0x32);
}

}  // namespace

// ---- InputDevice ----------------------------------------------------------

void InputDevice::Release() {
    mKind = 0;
    if (!mDevice) return;
    mDevice->Unacquire();
    mDevice->Release();
    mDevice = nullptr;
}

// The caller must have checked mDevice. A focus change can take the device away, so a lost device
// is acquired and read once more within the same call. If that acquire fails, the first error is
// returned.
HRESULT InputDevice::ReadState(DWORD size, void* data) {
    HRESULT hr = mDevice->GetDeviceState(size, data);
    if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
        if (FAILED(mDevice->Acquire())) return hr;
        hr = mDevice->GetDeviceState(size, data);
    }
    return hr;
}

// ---- Keyboard -------------------------------------------------------------

int32_t Keyboard::Create(HWND window, bool windowed, int32_t accessMode) {
    std::fill(std::begin(mRepeatMode), std::end(mRepeatMode), KEYREPEAT_AUTO);
    std::fill(std::begin(mState), std::end(mState), 0);
    std::fill(std::begin(mTimer), std::end(mTimer), 0.0f);
    // Times are stored as negative numbers because mTimer counts up to zero: half a second before
    // the first repeat, a tenth between later ones.
    mInitialDelay = -0.5f;
    mRepeatInterval = -0.1f;
    mAccessMode = accessMode;
    mEventCount = 0;

    if (!Enumerate(DIDEVTYPE_KEYBOARD, 3) || mInput.mKind != 3) return -1;
    LPDIRECTINPUTDEVICEA first = nullptr;
    if (FAILED(TheDirectInput->CreateDevice(GUID_SysKeyboard, &first, nullptr))) return -1;
    const HRESULT hr = first->QueryInterface(IID_IDirectInputDevice2A, reinterpret_cast<void**>(&mInput.mDevice));
    first->Release();
    if (FAILED(hr)) return -1;
    const DWORD level = DISCL_NONEXCLUSIVE | (windowed ? DISCL_BACKGROUND : DISCL_FOREGROUND);
    return SetUpDevice(mInput, window, level, &c_dfDIKeyboard, accessMode == 1 ? kKeyboardBuffer : 0);
}

void Keyboard::Release() {
    mInput.Release();
}

void Keyboard::SetDeviceInstance(int32_t kind, const DIDEVICEINSTANCEA* instance) {
    mInput.mKind = kind;
    if (instance) mInput.mInstance = *instance;
}

void Keyboard::SetRepeatTimes(float delay, float interval) {
    mInitialDelay = -std::fabs(delay);
    mRepeatInterval = -std::fabs(interval);
}

void Keyboard::BindKey(int32_t scanCode, uint8_t mode) {
    mRepeatMode[scanCode & 0xFF] = mode;
    // Clearing the state forgets a key that is held now, so an immediate-mode update sees it as
    // newly pressed.
    mState[scanCode & 0xFF] = 0;
}

void Keyboard::ClearKeys() {
    std::fill(std::begin(mState), std::end(mState), 0);
}

// The 256-byte down table of this update; false when the read failed.
bool Keyboard::ReadTable(uint8_t down[256]) {
    if (mAccessMode == 2) return SUCCEEDED(mInput.ReadState(256, down));
    // Buffered data holds only changes, so the table starts from the keys that were down last time
    // and the changes are applied on top.
    for (int k = 0; k < 256; ++k) down[k] = (mState[k] & 1) ? 0x80 : 0;
    DWORD waiting = 0xFFFFFFFFu;
    if (FAILED(mInput.mDevice->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &waiting, DIGDD_PEEK))) return false;
    // In chunks, so that however many wait, all are taken in order.
    DIDEVICEOBJECTDATA data[kReadChunk];
    while (waiting > 0) {
        DWORD n = std::min<DWORD>(waiting, kReadChunk);
        if (FAILED(mInput.mDevice->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0))) return false;
        // Fewer changes than the peek reported would otherwise keep the loop running forever.
        if (n == 0) break;
        for (DWORD i = 0; i < n; ++i) down[data[i].dwOfs & 0xFF] = uint8_t(data[i].dwData & 0x80);
        waiting -= std::min(waiting, n);
    }
    return true;
}

void Keyboard::Update(float dt) {
    if (!mInput.mDevice) return;
    mEventCount = 0;
    uint8_t down[256] = {};
    if (!ReadTable(down)) return;

    uint16_t modifiers = 0;
    if (down[0x1D] & 0x80) modifiers |= KEYEVENT_LEFTCTRL;
    if (down[0x38] & 0x80) modifiers |= KEYEVENT_LEFTALT;
    if ((down[0x2A] | down[0x36]) & 0x80) modifiers |= KEYEVENT_SHIFT;
    if (down[0x45] & 0x80) modifiers |= KEYEVENT_NUMLOCK;
    const bool caps = (down[0x3A] & 0x80) != 0;

    // Code 0 is skipped, so no stored event word is 0 and GetEvent can return 0 for a bad index.
    for (int k = 1; k < 256; ++k) {
        uint8_t& state = mState[k];
        if (!(down[k] & 0x80)) {
            state = 0;
        } else if (!(state & 1)) {
            // A new press raises an event under each repeat rule. A KEYREPEAT_EVERY key matches
            // none of the later branches, so it stays at 3 and reports in each update until it is
            // let go.
            state = 3;
            mTimer[k] = mInitialDelay;
        } else if (mRepeatMode[k] == KEYREPEAT_ONCE) {
            state = 1;
        } else if (mRepeatMode[k] == KEYREPEAT_AUTO) {
            // With the default times and updates of 0.0625 s, the timer climbs from -0.5 to 0 in
            // eight updates and fires, then restarts at -0.1 and fires after two more. Time past
            // zero is dropped, so a slow frame gives one event at most.
            mTimer[k] += dt;
            state = 1;
            if (mTimer[k] >= 0.0f) {
                state = 3;
                mTimer[k] = mRepeatInterval;
            }
        }
        // More events than the list holds still count as pressed; they are
        // only left out of the list.
        if ((state & 2) && mEventCount < kMaxEvents) {
            uint16_t event = uint16_t(k) | modifiers;
            // Caps and Shift cancel for letters: A with both down has 0x801E before this line and
            // 0x001E after it.
            if (caps && IsLetter(k)) event ^= KEYEVENT_SHIFT;
            mEvents[mEventCount++] = event;
        }
    }
}

// ---- Mouse ----------------------------------------------------------------

int32_t Mouse::Create(HWND window, EngineObject*, Surface** cursorImages, int32_t cursorCount) {
    if (cursorCount > 2 || cursorCount < 0) return -1;
    for (int32_t i = 0; i < cursorCount; ++i) {
        Cursor& c = mCursors[i];
        c = Cursor();
        c.image = cursorImages ? cursorImages[i] : nullptr;
        if (!c.image) continue;
        c.width = c.image->GetWidth();
        c.height = c.image->GetHeight();
        // Each cursor image gets a surface of its own size and pixel format to hold the screen
        // under it. Mouse::Release deletes that surface but leaves the image to the caller.
        EngineObject::CreateSurface(&c.saveUnder, c.width, c.height, c.image->GetPixelFormat(), 1);
    }
    mCursorCount = cursorCount;

    int32_t width = 0, height = 0;
    DisplaySize(window, &width, &height);
    SetBounds(0, 0, width - 1, height - 1);
    mLeftButton = mMiddleButton = mRightButton = 0;
    mX = mY = 0;
    mInput.mKind = 0;
    SetSensitivity(1.8f);

    if (!Enumerate(DIDEVTYPE_MOUSE, 2) || mInput.mKind != 2) return -1;
    if (FAILED(TheDirectInput->CreateDeviceEx(GUID_SysMouse, IID_IDirectInputDevice2A,
                                              reinterpret_cast<LPVOID*>(&mInput.mDevice), nullptr)))
        return -1;
    const DWORD level = DisplayWindowed() ? DISCL_NONEXCLUSIVE | DISCL_BACKGROUND : DISCL_EXCLUSIVE | DISCL_FOREGROUND;
    return SetUpDevice(mInput, window, level, &c_dfDIMouse2, kMouseBuffer);
}

void Mouse::Release() {
    mInput.Release();
    for (Cursor& c : mCursors) {
        if (c.saveUnder) EngineObject::DeleteSurface(c.saveUnder);
        c = Cursor();
    }
    mCursorCount = 0;
}

void Mouse::SetDeviceInstance(int32_t kind, const DIDEVICEINSTANCEA* instance) {
    mInput.mKind = kind;
    if (instance) mInput.mInstance = *instance;
}

// The default 1.8 becomes 117964 in fixed point. The limits here and on the motion in Update keep
// a scaled step within 31744 either way.
void Mouse::SetSensitivity(float s) {
    s = s > 31.0f ? 31.0f : s < 0.001f ? 0.001f : s;
    mSensitivity = int32_t(s * 65536.0f);
}

// The position moves to the centre of the new bounds. The scales map half the extent to 1: bounds
// from 0 to 800 give 1/400, so 40 pixels of motion read as 0.1.
void Mouse::SetBounds(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    mLeft = left;
    mTop = top;
    mRight = right;
    mBottom = bottom;
    mX = (left + right) >> 1;
    mY = (top + bottom) >> 1;
    // An empty extent gives no motion rather than an infinite scale.
    mXScale = right > left ? 1.0f / (float(right - left) * 0.5f) : 0.0f;
    mYScale = bottom > top ? 1.0f / (float(bottom - top) * 0.5f) : 0.0f;
}

// The axes are relative: DirectInput reports the motion since the last read, so each call uses it
// up. Two reads in one frame would split the motion between them.
bool Mouse::Update() {
    if (!mInput.mDevice) return false;
    DIMOUSESTATE2 state{};
    if (FAILED(mInput.ReadState(sizeof state, &state))) return false;
    auto scaled = [this](LONG motion) {
        motion = std::clamp<LONG>(motion, -1024, 1024);
        return int32_t((int64_t(motion) * mSensitivity) >> 16);
    };
    mMotionX = scaled(state.lX);
    mMotionY = scaled(state.lY);
    // std::clamp needs a lower limit that does not exceed the upper, so the max covers empty or
    // reversed bounds, such as Create sets for a 0 by 0 window.
    mX = std::clamp(mX + mMotionX, mLeft, std::max(mLeft, mRight));
    mY = std::clamp(mY + mMotionY, mTop, std::max(mTop, mBottom));
    mLeftButton = state.rgbButtons[0] & 0x80;
    mRightButton = state.rgbButtons[1] & 0x80;
    mMiddleButton = state.rgbButtons[2] & 0x80;
    return true;
}

void Mouse::Buttons(int32_t* left, int32_t* middle, int32_t* right) const {
    if (left) *left = mLeftButton;
    if (middle) *middle = mMiddleButton;
    if (right) *right = mRightButton;
}

void Mouse::Read(float* dx, float* dy, int32_t* left, int32_t* middle, int32_t* right) {
    const bool read = Update();
    Buttons(left, middle, right);
    // The motion fields keep their old values when a read fails, so the flag is needed to report
    // no motion. The buttons do keep their last state.
    if (dx) *dx = read ? float(mMotionX) * mXScale : 0.0f;
    if (dy) *dy = read ? float(mMotionY) * mYScale : 0.0f;
}

void Mouse::ReadNormalizedPosition(float* x, float* y, int32_t* left, int32_t* middle, int32_t* right) {
    Update();
    Buttons(left, middle, right);
    if (x) *x = float(mX) * mXScale - 1.0f;
    if (y) *y = float(mY) * mYScale - 1.0f;
}

void Mouse::ReadPosition(int32_t* x, int32_t* y, int32_t* left, int32_t* middle, int32_t* right) {
    Update();
    Buttons(left, middle, right);
    if (x) *x = mX;
    if (y) *y = mY;
}

void Mouse::DrawCursor(int32_t slot, Surface* target) {
    if (slot < 0 || slot >= mCursorCount || !target) return;
    Cursor& c = mCursors[slot];
    c.x = mX;
    c.y = mY;
    c.lastTarget = target;
    // The background is copied before the image goes over it; in the other order RestoreCursor
    // would put the cursor itself back. Place and target are stored above because the mouse may
    // have moved by then.
    if (c.saveUnder) target->Blit(c.x, c.y, c.saveUnder, 0, 0, c.width, c.height, 0, 0, 0);
    if (c.image) c.image->Blit(0, 0, target, c.x, c.y, c.width, c.height, 1, 0, 0);
}

void Mouse::RestoreCursor(int32_t slot) {
    if (slot < 0 || slot >= mCursorCount) return;
    Cursor& c = mCursors[slot];
    if (c.lastTarget && c.saveUnder) c.saveUnder->Blit(0, 0, c.lastTarget, c.x, c.y, c.width, c.height, 0, 0, 0);
}

// ---- Viewer functions -------------------------------------------------------

int32_t InitInput(HINSTANCE instance, HWND window, EngineObject* engine, int32_t keyboardAccessMode,
                  Surface** cursorImages, int32_t cursorCount) {
    // A cycle that was not shut down leaves nothing behind.
    if (TheDirectInput) ShutdownInput();
    if (FAILED(DirectInputCreateEx(instance, DIRECTINPUT_VERSION_7, IID_IDirectInput7A,
                                   reinterpret_cast<LPVOID*>(&TheDirectInput), nullptr)))
        return -1;
    // Fresh objects clear the bindings and kinds of an earlier cycle. ShutdownInput has already
    // released its devices, so the assignment loses no pointer.
    TheKeyboard = Keyboard();
    TheMouse = Mouse();
    TheKeyboard.Create(window, DisplayWindowed(), keyboardAccessMode);
    TheMouse.Create(window, engine, cursorImages, cursorCount);
    return 0;
}

void ShutdownInput() {
    TheKeyboard.Release();
    TheMouse.Release();
    if (TheDirectInput) TheDirectInput->Release();
    TheDirectInput = nullptr;
}

BOOL EnumInputDevicesCallback(LPCDIDEVICEINSTANCEA instance, LPVOID reference) {
    switch (intptr_t(reference)) {
        case 2: TheMouse.SetDeviceInstance(2, instance); return DIENUM_CONTINUE;
        case 3: TheKeyboard.SetDeviceInstance(3, instance); return DIENUM_CONTINUE;
        default: return DIENUM_STOP;
    }
}

void BindViewerKeys() {
    struct Binding {
        std::initializer_list<uint8_t> codes;
        uint8_t mode;
    };
    static const Binding kTable[] = {
        {{0x1D, 0x2A, 0x36, 0x38}, KEYREPEAT_EVERY},                                     // Ctrl, Shifts, Alt
        {{0xC8, 0xD0, 0xCB, 0xCD}, KEYREPEAT_EVERY},                                     // arrows
        {{0x1E, 0x2C}, KEYREPEAT_EVERY},                                                 // A, Z
        {{0x48, 0x4B, 0x4D, 0x50, 0x52, 0x53}, KEYREPEAT_EVERY},                         // numpad
        {{0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B}, KEYREPEAT_ONCE},  // digits
        {{0xC9, 0xD1, 0xC7, 0xCF, 0xD2, 0xD3}, KEYREPEAT_EVERY},                         // orbit keys
        {{0x0C, 0x0D}, KEYREPEAT_EVERY},                                                 // minus, equals
        {{0x23, 0x1F, 0x19, 0x26, 0x2E, 0x31, 0x12, 0x13, 0x16, 0x30}, KEYREPEAT_ONCE},  // H S P L C N E R U B
        {{0x39, 0x2F, 0x20, 0x32, 0x14, 0x21}, KEYREPEAT_ONCE},                          // Space V D M T F
    };
    for (const Binding& b : kTable)
        for (uint8_t code : b.codes) TheKeyboard.BindKey(code, b.mode);
    // Reading both devices here uses up earlier key presses and mouse motion. A toggle key still
    // held gets its single event now, and the next successful update clears that event.
    TheKeyboard.Update(0.0f);
    TheMouse.Read(nullptr, nullptr, nullptr, nullptr, nullptr);
}

void ReadCameraInput(float dt) {
    CameraInput& in = TheCameraInput;
    TheKeyboard.Update(dt);
    float dx = 0.0f, dy = 0.0f;
    int32_t left = 0, middle = 0, right = 0;
    TheMouse.Read(&dx, &dy, &left, &middle, &right);

    // Look values stay as they were while no button is held.
    if (left) {
        // The motion replaces the look values rather than adding to them, so a held button with a
        // still mouse gives 0. The left button wins when both are held.
        in.yaw = dx;
        in.pitch = -dy;
    } else if (right) {
        in.roll = dx;
    }

    const Keyboard& k = TheKeyboard;
    in.forward = (k.KeyPressed(0xC8) ? 1.0f : 0.0f) - (k.KeyPressed(0xD0) ? 1.0f : 0.0f);
    in.strafe = (k.KeyPressed(0xCD) ? 1.0f : 0.0f) - (k.KeyPressed(0xCB) ? 1.0f : 0.0f);

    const ViewerSettings& s = TheViewerSettings;
    auto step = [&]() {
        // moveDelay is in milliseconds: at 500 the slow speed lasts until the key has been held
        // for 0.5 s, then the fast one takes over. Both speeds are in thousandths, and the step is
        // per call, not scaled by dt.
        return float(in.verticalHeld <= float(s.moveDelay) * 0.001f ? s.moveSlow : s.moveFast) * 0.001f;
    };
    in.vertical = 0.0f;
    const bool up = k.KeyPressed(0x1E), down = k.KeyPressed(0x2C);
    if (up) {
        in.verticalHeld += dt;
        in.vertical += step();
    }
    if (down) {
        in.verticalHeld += dt;
        in.vertical -= step();
    }
    if (!up && !down) in.verticalHeld = 0.0f;
}

}  // namespace viewer
