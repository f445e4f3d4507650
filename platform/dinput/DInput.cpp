// The devices and the DirectInput object; the Qt side is DInputQt.cpp.
#include "DInput.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <vector>

#include "DInputState.h"
#include "WinWindow.h"

namespace {

// Serves keyboard and mouse input through the DirectInput 7 interfaces from one process-wide
// state. DirectInputCreateEx hands out a DirectInput, whose CreateDeviceEx makes a Device of
// either kind. Key changes go through ChangeKey, which updates the key table and offers the change
// to the listed devices for buffering; motion and buttons just gather in the state until a mouse
// reads them. A caller sets the data format, cooperative level and buffer size first and acquires
// afterwards, because these setters refuse an acquired device.
constexpr IID MakeIid(DWORD n) {
    return IID{0x56580000u | n, 0xD17, 0x0007, {0x56, 0x4F, 0x52, 0x4E, 0x45, 0x58, 0x01, BYTE(n)}};
}

constexpr DWORD kKeyboardSize = 256;
constexpr DWORD kCapsSize = 44;

}  // namespace

const GUID GUID_SysKeyboard = MakeIid(1);
const GUID GUID_SysMouse = MakeIid(2);
const IID IID_IDirectInput7A = MakeIid(3);
const IID IID_IDirectInputDeviceA = MakeIid(4);
const IID IID_IDirectInputDevice2A = MakeIid(5);

const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 16, 2, kKeyboardSize, 256, nullptr};
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), 16, 2, sizeof(DIMOUSESTATE), 7, nullptr};
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), 16, 2, sizeof(DIMOUSESTATE2), 11, nullptr};

namespace vxdi::detail {

InputState& GetInputState() {
    static InputState state;
    return state;
}

namespace {

DWORD Milliseconds() {
    using namespace std::chrono;
    return DWORD(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool SameGuid(const GUID& a, const GUID& b) {
    return IsEqualGUID(a, b);
}

// Reference counting and QueryInterface for an object of ours that answers
// IUnknown and the interfaces Answers names.
template <class Interface>
class Counted : public Interface {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !Answers(iid)) return DIERR_NOINTERFACE;
        AddRef();
        *out = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++mRefs; }
    ULONG Release() override {
        const ULONG left = --mRefs;
        if (!left) delete this;
        return left;
    }

protected:
    virtual ~Counted() = default;
    virtual bool Answers(REFIID iid) const = 0;

private:
    // The creator holds the first reference. CreateDeviceEx and DirectInputCreateEx add the
    // caller's through QueryInterface and then drop their own: the count goes 1, 2, 1 on success,
    // or 1, 0 and deletion when the id is refused.
    ULONG mRefs = 1;
};

class Device final : public Counted<IDirectInputDevice2A> {
public:
    explicit Device(int kind) : mKind(kind) {
        // Keys pressed before it watched a window may be released where no
        // one hears it: a new keyboard starts with every key up.
        if (mKind == DIDEVTYPE_KEYBOARD) ReleaseKeys();
        GetInputState().devices.push_back(this);
    }
    ~Device() override {
        auto& list = GetInputState().devices;
        // Off the list first: StopWatching can release held keys, and ChangeKey then calls Record
        // on the listed devices, which must no longer include this one.
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        StopWatching();
    }

    HRESULT GetCapabilities(DIDEVCAPS* caps) override {
        if (!caps || caps->dwSize != kCapsSize) return DIERR_INVALIDPARAM;
        std::memset(caps, 0, sizeof *caps);
        caps->dwSize = kCapsSize;
        caps->dwFlags = 1;  // attached
        caps->dwDevType = DWORD(mKind);
        caps->dwAxes = mKind == DIDEVTYPE_MOUSE ? 3 : 0;
        caps->dwButtons = mKind == DIDEVTYPE_MOUSE ? 8 : 128;
        return DI_OK;
    }

    HRESULT SetProperty(const GUID* property, const DIPROPHEADER* header) override {
        // DIPROP_BUFFERSIZE is the number 1 cast to a pointer, so the property is compared as an
        // address and must not be dereferenced.
        if (property != DIPROP_BUFFERSIZE || !header || header->dwSize != sizeof(DIPROPDWORD) ||
            header->dwHeaderSize != sizeof(DIPROPHEADER) || header->dwHow != DIPH_DEVICE)
            return DIERR_INVALIDPARAM;
        if (mAcquired) return DIERR_ACQUIRED;
        // The checks above establish that the header is the start of a DIPROPDWORD. The size
        // counts events; 0 turns buffering off, and GetDeviceData then answers DIERR_NOTBUFFERED.
        mBufferSize = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        mBuffer.clear();
        return DI_OK;
    }

    HRESULT Acquire() override {
        if (!mFormat) return DIERR_INVALIDPARAM;
        if (mAcquired) return S_FALSE;
        if ((mLevel & DISCL_FOREGROUND) && !WindowActive()) return DIERR_OTHERAPPHASPRIO;
        mAcquired = true;
        mLost = false;
        mSawActive = WindowActive();
        mBuffer.clear();
        // Motion gathered before acquisition is dropped, or the first read would report it as one
        // jump. The accumulator is shared, so this clears it for other mouse devices too.
        if (mKind == DIDEVTYPE_MOUSE) GetInputState().dx = GetInputState().dy = 0;
        return DI_OK;
    }

    HRESULT Unacquire() override {
        if (!mAcquired) return DI_NOEFFECT;
        mAcquired = false;
        return DI_OK;
    }

    HRESULT GetDeviceState(DWORD size, LPVOID data) override {
        if (!data) return DIERR_INVALIDPARAM;
        if (HRESULT hr = CheckAcquired(); FAILED(hr)) return hr;
        InputState& s = GetInputState();
        if (mKind == DIDEVTYPE_KEYBOARD) {
            if (size != kKeyboardSize) return DIERR_INVALIDPARAM;
            std::memcpy(data, s.keys, kKeyboardSize);
            return DI_OK;
        }
        if (size != sizeof(DIMOUSESTATE2) && size != sizeof(DIMOUSESTATE)) return DIERR_INVALIDPARAM;
        DIMOUSESTATE2 state{};
        state.lX = s.dx;
        state.lY = s.dy;
        std::memcpy(state.rgbButtons, s.buttons, sizeof state.rgbButtons);
        s.dx = s.dy = 0;  // relative: each read takes what has gathered
        // DIMOUSESTATE is the start of DIMOUSESTATE2 with four buttons instead of eight, so
        // copying only size bytes gives either layout.
        std::memcpy(data, &state, size);
        return DI_OK;
    }

    HRESULT GetDeviceData(DWORD elementSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) override {
        if (!count || elementSize != sizeof(DIDEVICEOBJECTDATA)) return DIERR_INVALIDPARAM;
        if (!mBufferSize) return DIERR_NOTBUFFERED;
        if (HRESULT hr = CheckAcquired(); FAILED(hr)) return hr;
        const DWORD waiting = DWORD(mBuffer.size());
        // Without a destination the call only counts, except that 0xFFFFFFFF in *count without
        // DIGDD_PEEK also empties the buffer. With 5 events waiting, a *count of 3 comes back as 3
        // and 0xFFFFFFFF comes back as 5.
        if (!data) {
            if (!(flags & DIGDD_PEEK) && *count == 0xFFFFFFFFu) mBuffer.clear();
            *count = std::min(*count, waiting);
            return mOverflow ? DI_BUFFEROVERFLOW : DI_OK;
        }
        // With 5 waiting and room for 3, the oldest 3 are copied and removed and 2 stay for the
        // next call; DIGDD_PEEK leaves all 5.
        const DWORD n = std::min(*count, waiting);
        std::copy(mBuffer.begin(), mBuffer.begin() + n, data);
        if (!(flags & DIGDD_PEEK)) mBuffer.erase(mBuffer.begin(), mBuffer.begin() + n);
        *count = n;
        const bool overflow = mOverflow;
        mOverflow = false;
        return overflow ? DI_BUFFEROVERFLOW : DI_OK;
    }

    HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
        if (!format) return DIERR_INVALIDPARAM;
        if (mAcquired) return DIERR_ACQUIRED;
        const DWORD want = mKind == DIDEVTYPE_KEYBOARD ? kKeyboardSize : sizeof(DIMOUSESTATE2);
        if (format->dwDataSize != want && !(mKind == DIDEVTYPE_MOUSE && format->dwDataSize == sizeof(DIMOUSESTATE)))
            return DIERR_INVALIDPARAM;
        // Only the pointer is kept, so the format must outlive the device, as the c_df globals do.
        // It marks that a format was set, which Acquire requires; the size passed to
        // GetDeviceState picks the mouse layout.
        mFormat = format;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
        // Exactly one flag of each pair has to be given; neither or both is refused.
        // DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, 2 | 4 = 6, passes.
        const DWORD sharing = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        const DWORD focus = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        if (sharing == 0 || sharing == (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE) || focus == 0 ||
            focus == (DISCL_FOREGROUND | DISCL_BACKGROUND))
            return DIERR_INVALIDPARAM;
        // Windows refuses an exclusive keyboard in the background; so do we.
        if (mKind == DIDEVTYPE_KEYBOARD && (flags & DISCL_EXCLUSIVE) && (flags & DISCL_BACKGROUND))
            return DIERR_INVALIDPARAM;
        if (!window || !IsWindow(window)) return DIERR_INVALIDPARAM;
        if (mAcquired) return DIERR_ACQUIRED;
        // Must run while mWindow still names the old window, so that its watch count is taken
        // back. Naming the same window again also lifts the held keys of a keyboard.
        StopWatching();
        mWindow = window;
        mLevel = flags;
        WatchWindow(mWindow, true);
        return DI_OK;
    }

    HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* instance) override {
        if (!instance || instance->dwSize != sizeof(DIDEVICEINSTANCEA)) return DIERR_INVALIDPARAM;
        FillInstance(mKind, instance);
        return DI_OK;
    }

    HRESULT Poll() override { return mAcquired ? DI_NOEFFECT : DIERR_NOTACQUIRED; }

    // A key change reaches every acquired buffered keyboard.
    void Record(uint8_t scanCode, bool down) {
        if (mKind != DIDEVTYPE_KEYBOARD || !mAcquired || !mBufferSize) return;
        // A full buffer keeps the old events and drops the new one. With a size of 2, a third
        // change is lost, and the next GetDeviceData that takes data returns DI_BUFFEROVERFLOW.
        if (mBuffer.size() >= mBufferSize) {
            mOverflow = true;
            return;
        }
        // The sequence counter is shared, so two keyboards recording the same key change get
        // different numbers.
        mBuffer.push_back({scanCode, down ? 0x80u : 0u, Milliseconds(), ++GetInputState().sequence});
    }

private:
    static constexpr HRESULT DIERR_NOTBUFFERED = (HRESULT)0x80040207L;

    bool Answers(REFIID iid) const override {
        return IsEqualIID(iid, IID_IDirectInputDeviceA) || IsEqualIID(iid, IID_IDirectInputDevice2A);
    }

    bool WindowActive() const { return mWindow && GetActiveWindow() == mWindow; }

    // The releases of keys held now will reach another window (the setup
    // dialog, when the render window goes): held keys would stay down.
    void StopWatching() {
        if (!mWindow) return;
        WatchWindow(mWindow, false);
        if (mKind == DIDEVTYPE_KEYBOARD) ReleaseKeys();
    }

    // GetDeviceState and GetDeviceData start here, so a foreground device learns of a lost focus
    // when it reads, not when the focus moves. The loss is told once: the first such read returns
    // DIERR_INPUTLOST, later ones DIERR_NOTACQUIRED until Acquire succeeds.
    HRESULT CheckAcquired() {
        const bool active = WindowActive();
        // The focus went away since the last look: releases will never come.
        if (mSawActive && !active) ReleaseAllKeys();
        mSawActive = active;
        if (mAcquired && (mLevel & DISCL_FOREGROUND) && !active) {
            mAcquired = false;
            mLost = true;
        }
        if (mAcquired) return DI_OK;
        if (mLost) {
            mLost = false;
            return DIERR_INPUTLOST;
        }
        return DIERR_NOTACQUIRED;
    }

    int mKind;
    const DIDATAFORMAT* mFormat = nullptr;
    HWND mWindow = nullptr;
    // Background until SetCooperativeLevel says otherwise, so a device without a window can still
    // be acquired.
    DWORD mLevel = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    bool mAcquired = false;
    bool mLost = false;
    bool mSawActive = false;
    DWORD mBufferSize = 0;
    bool mOverflow = false;
    std::deque<DIDEVICEOBJECTDATA> mBuffer;
};

class DirectInput final : public Counted<IDirectInput7A> {
public:
    HRESULT CreateDevice(const GUID& device, LPDIRECTINPUTDEVICEA* out, IUnknown* outer) override {
        return CreateDeviceEx(device, IID_IDirectInputDeviceA, reinterpret_cast<LPVOID*>(out), outer);
    }

    HRESULT EnumDevices(DWORD type, LPDIENUMDEVICESCALLBACKA callback, LPVOID reference, DWORD) override {
        if (!callback) return DIERR_INVALIDPARAM;
        const InputState& s = GetInputState();
        // Keyboard first, then mouse, with type 0 meaning both. The record lives only as long as
        // the callback runs, so the callback has to copy what it wants to keep. Stopping early
        // still returns DI_OK.
        for (int kind : {DIDEVTYPE_KEYBOARD, DIDEVTYPE_MOUSE}) {
            if (type != 0 && type != DWORD(kind)) continue;
            if (!(kind == DIDEVTYPE_KEYBOARD ? s.keyboardAttached : s.mouseAttached)) continue;
            DIDEVICEINSTANCEA instance{};
            instance.dwSize = sizeof instance;
            FillInstance(kind, &instance);
            if (callback(&instance, reference) != DIENUM_CONTINUE) break;
        }
        return DI_OK;
    }

    HRESULT GetDeviceStatus(const GUID& instance) override {
        const InputState& s = GetInputState();
        if (SameGuid(instance, GUID_SysKeyboard)) return s.keyboardAttached ? DI_OK : DIERR_DEVICENOTREG;
        if (SameGuid(instance, GUID_SysMouse)) return s.mouseAttached ? DI_OK : DIERR_DEVICENOTREG;
        return DIERR_DEVICENOTREG;
    }

    HRESULT CreateDeviceEx(const GUID& device, REFIID iid, LPVOID* out, IUnknown* outer) override {
        if (!out) return DIERR_INVALIDPARAM;
        *out = nullptr;
        if (outer) return DIERR_NOINTERFACE;
        const InputState& s = GetInputState();
        int kind = 0;
        if (SameGuid(device, GUID_SysKeyboard) && s.keyboardAttached) kind = DIDEVTYPE_KEYBOARD;
        if (SameGuid(device, GUID_SysMouse) && s.mouseAttached) kind = DIDEVTYPE_MOUSE;
        // The kind is still 0 for an unknown id and for a known device marked as detached; both
        // get the same answer.
        if (!kind) return DIERR_DEVICENOTREG;
        Device* d = new Device(kind);
        const HRESULT hr = d->QueryInterface(iid, out);
        d->Release();
        return hr;
    }

private:
    bool Answers(REFIID iid) const override { return IsEqualIID(iid, IID_IDirectInput7A); }
};

}  // namespace

void FillInstance(int kind, DIDEVICEINSTANCEA* instance) {
    // The caller must have set dwSize; it is saved here because the memset wipes it.
    const DWORD size = instance->dwSize;
    std::memset(instance, 0, sizeof *instance);
    instance->dwSize = size;
    const bool keyboard = kind == DIDEVTYPE_KEYBOARD;
    instance->guidInstance = instance->guidProduct = keyboard ? GUID_SysKeyboard : GUID_SysMouse;
    instance->dwDevType = DWORD(kind);
    std::strcpy(instance->tszInstanceName, keyboard ? "Keyboard" : "Mouse");
    std::strcpy(instance->tszProductName, keyboard ? "Keyboard" : "Mouse");
}

void ChangeKey(uint8_t scanCode, bool down) {
    InputState& s = GetInputState();
    const BYTE now = down ? 0x80 : 0;
    // A repeated press or release changes nothing and is not recorded, so buffers hold only real
    // transitions.
    if (s.keys[scanCode] == now) return;
    s.keys[scanCode] = now;
    // The cast holds because the list is filled only by Device's constructor. Record itself leaves
    // out mice and keyboards that are not acquired or not buffered.
    for (IDirectInputDevice2A* d : s.devices) static_cast<Device*>(d)->Record(scanCode, down);
}

// Goes through ChangeKey instead of clearing the table, so that acquired buffered keyboards are
// offered an up event for each held key.
void ReleaseKeys() {
    InputState& s = GetInputState();
    for (int k = 0; k < 256; ++k)
        if (s.keys[k]) ChangeKey(uint8_t(k), false);
}

void ReleaseAllKeys() {
    ReleaseKeys();
    std::memset(GetInputState().buttons, 0, sizeof GetInputState().buttons);
}

}  // namespace vxdi::detail

using namespace vxdi::detail;

HRESULT DirectInputCreateEx(HINSTANCE, DWORD version, REFIID iid, LPVOID* out, IUnknown* outer) {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (GetInputState().refuseCreation) return E_FAIL;
    if (version < DIRECTINPUT_VERSION_7) return DIERR_OLDDIRECTINPUTVERSION;
    if (outer) return DIERR_NOINTERFACE;
    auto* di = new vxdi::detail::DirectInput();
    const HRESULT hr = di->QueryInterface(iid, out);
    di->Release();
    return hr;
}

namespace vxdi {

void SetKey(uint8_t scanCode, bool down) {
    ChangeKey(scanCode, down);
}

void AddMotion(int32_t dx, int32_t dy) {
    GetInputState().dx += dx;
    GetInputState().dy += dy;
}

void SetButton(int32_t button, bool down) {
    if (button >= 0 && button < 8) GetInputState().buttons[button] = down ? 0x80 : 0;
}

void ReleaseAll() {
    ReleaseAllKeys();
}

// The low seven bits carry the code and bit 7 marks an extended key: 0x1C with extended set
// becomes 0x9C. A code above 0x7F would collide with that bit, so it gives 0, no key.
uint8_t ScanCodeOf(int qtKey, unsigned modifiers, uint32_t nativeScanCode) {
    bool extended = false;
    const unsigned code = vxwin::KeyScanCode(qtKey, modifiers, nativeScanCode, &extended);
    if (!code || code > 0x7F) return 0;
    return uint8_t(code | (extended ? 0x80 : 0));
}

void SetAttachedDevices(bool keyboard, bool mouse) {
    GetInputState().keyboardAttached = keyboard;
    GetInputState().mouseAttached = mouse;
}

void RefuseCreation(bool refuse) {
    GetInputState().refuseCreation = refuse;
}

// Clears the tables directly, so buffered keyboards record no releases, unlike with ReleaseAll.
// Devices stay listed with their buffers, and the sequence counter runs on.
void ResetInput() {
    InputState& s = GetInputState();
    std::memset(s.keys, 0, sizeof s.keys);
    std::memset(s.buttons, 0, sizeof s.buttons);
    s.dx = s.dy = 0;
    s.keyboardAttached = s.mouseAttached = true;
    s.refuseCreation = false;
    s.havePointer = false;
}

}  // namespace vxdi
