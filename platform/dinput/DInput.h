// DirectInput 7 as the viewer calls it: one system keyboard and one system
// mouse, fed by the Qt events of the window their cooperative level names.
//
// Design note. The state is one keyboard table of 256 scan-code bytes, one
// mouse motion accumulator and eight button bytes for the whole process,
// filled by an event filter on the window's Qt window (or by the injection
// calls of vxdi below). Devices read it: the keyboard table whole, the
// mouse motion relative (each read takes what has gathered and resets it).
// What Windows gives and Qt does not is made up here:
//   - auto-repeat press/release pairs are ignored, so a held key stays held;
//   - when the window loses the focus every key and button is released,
//     because their releases will never arrive;
//   - so is every key when a keyboard is created and when it stops
//     watching its window (released, or moved to another): a key let go
//     over another window would stay down for the next keyboard;
//   - scan codes come from the native code where the platform gives one,
//     and from the Qt key (with the keypad modifier) otherwise;
//   - a foreground device cannot be acquired while its window is not the
//     active one, and loses acquisition when the window is deactivated
//     (the next read says DIERR_INPUTLOST).
// Exclusive mouse mode neither hides nor confines the pointer: motion is
// taken from successive pointer positions over the window.
//
// Index:
//   Results and flags   DI_OK, DIERR_*, DISCL_*, DIDEVTYPE_*, ...
//   Records             DIDEVICEINSTANCEA, DIDEVCAPS, DIPROPDWORD, ...
//   Interfaces          IDirectInputDeviceA/2A, IDirectInput7A
//   Calls               DirectInputCreateEx
//   vxdi                injection and set-up for tests
#pragma once

#include <cstdint>

#include "Unknown.h"
#include "WinTypes.h"

// ---- Results and flags ------------------------------------------------------

#define DIRECTINPUT_VERSION_7 0x0700

#define DI_OK S_OK
#define DI_BUFFEROVERFLOW S_FALSE
#define DI_NOEFFECT S_FALSE
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_NOINTERFACE E_NOINTERFACE
#define DIERR_OTHERAPPHASPRIO ((HRESULT)0x80070005L)
#define DIERR_NOTACQUIRED ((HRESULT)0x8007000CL)
#define DIERR_INPUTLOST ((HRESULT)0x8007001EL)
#define DIERR_ACQUIRED ((HRESULT)0x800700AAL)
#define DIERR_OLDDIRECTINPUTVERSION ((HRESULT)0x8007047EL)
#define DIERR_DEVICENOTREG ((HRESULT)0x80040154L)

#define DISCL_EXCLUSIVE 0x00000001u
#define DISCL_NONEXCLUSIVE 0x00000002u
#define DISCL_FOREGROUND 0x00000004u
#define DISCL_BACKGROUND 0x00000008u

#define DIDEVTYPE_MOUSE 2
#define DIDEVTYPE_KEYBOARD 3
#define DIEDFL_ATTACHEDONLY 0x00000001u
#define DIENUM_STOP 0
#define DIENUM_CONTINUE 1

#define DIGDD_PEEK 0x00000001u
#define DIPH_DEVICE 0
#define DIPROP_BUFFERSIZE ((const GUID*)1)

// ---- Records ------------------------------------------------------------------

struct DIDEVICEINSTANCEA {
    DWORD dwSize;
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    char tszInstanceName[260];
    char tszProductName[260];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
};
typedef const DIDEVICEINSTANCEA* LPCDIDEVICEINSTANCEA;
typedef BOOL (*LPDIENUMDEVICESCALLBACKA)(LPCDIDEVICEINSTANCEA instance, LPVOID reference);

// 44 bytes: the size a caller stores in dwSize.
struct DIDEVCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDevType;
    DWORD dwAxes;
    DWORD dwButtons;
    DWORD dwPOVs;
    DWORD dwFFSamplePeriod;
    DWORD dwFFMinTimeResolution;
    DWORD dwFirmwareRevision;
    DWORD dwHardwareRevision;
    DWORD dwFFDriverVersion;
};

struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};

struct DIMOUSESTATE {
    LONG lX, lY, lZ;
    BYTE rgbButtons[4];
};
struct DIMOUSESTATE2 {
    LONG lX, lY, lZ;
    BYTE rgbButtons[8];
};

struct DIDEVICEOBJECTDATA {
    DWORD dwOfs;   // the scan code, for a keyboard
    DWORD dwData;  // 0x80 in the low byte: down
    DWORD dwTimeStamp;
    DWORD dwSequence;
};

// A data format names what GetDeviceState fills: the keyboard's 256 bytes or
// the mouse's DIMOUSESTATE2.
struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize;
    DWORD dwNumObjs;
    const void* rgodf;
};
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIMouse;
extern const DIDATAFORMAT c_dfDIMouse2;

extern const GUID GUID_SysKeyboard;
extern const GUID GUID_SysMouse;
extern const IID IID_IDirectInput7A;
extern const IID IID_IDirectInputDeviceA;
extern const IID IID_IDirectInputDevice2A;

// ---- Interfaces -------------------------------------------------------------

struct IDirectInputDeviceA : IUnknown {
    virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
    virtual HRESULT SetProperty(const GUID* property, const DIPROPHEADER* header) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT GetDeviceState(DWORD size, LPVOID data) = 0;
    // With data null and DIGDD_PEEK: how many elements wait, in *count.
    virtual HRESULT GetDeviceData(DWORD elementSize, DIDEVICEOBJECTDATA* data, DWORD* count, DWORD flags) = 0;
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* instance) = 0;

protected:
    ~IDirectInputDeviceA() = default;
};

struct IDirectInputDevice2A : IDirectInputDeviceA {
    virtual HRESULT Poll() = 0;

protected:
    ~IDirectInputDevice2A() = default;
};
typedef IDirectInputDeviceA* LPDIRECTINPUTDEVICEA;
typedef IDirectInputDevice2A* LPDIRECTINPUTDEVICE2A;

struct IDirectInput7A : IUnknown {
    virtual HRESULT CreateDevice(const GUID& device, LPDIRECTINPUTDEVICEA* out, IUnknown* outer) = 0;
    virtual HRESULT EnumDevices(DWORD type, LPDIENUMDEVICESCALLBACKA callback, LPVOID reference, DWORD flags) = 0;
    virtual HRESULT GetDeviceStatus(const GUID& instance) = 0;
    virtual HRESULT CreateDeviceEx(const GUID& device, REFIID iid, LPVOID* out, IUnknown* outer) = 0;

protected:
    ~IDirectInput7A() = default;
};
typedef IDirectInput7A* LPDIRECTINPUT7A;

// ---- Calls --------------------------------------------------------------------

// Version 0x0700 or later with IID_IDirectInput7A.
HRESULT DirectInputCreateEx(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out, IUnknown* outer);

// ---- vxdi ---------------------------------------------------------------------

namespace vxdi {

// Presses or releases a key by its DirectInput scan code, as if the window
// had delivered it.
void SetKey(uint8_t scanCode, bool down);
// Adds relative mouse motion.
void AddMotion(int32_t dx, int32_t dy);
// Button 0 left, 1 right, 2 middle.
void SetButton(int32_t button, bool down);
// What the window layer does when the focus leaves: every key and button up.
void ReleaseAll();

// The scan code a Qt key event stands for (0: none).
uint8_t ScanCodeOf(int qtKey, unsigned modifiers, uint32_t nativeScanCode);

// Which devices EnumDevices reports as attached, and whether
// DirectInputCreateEx succeeds. Both on by default.
void SetAttachedDevices(bool keyboard, bool mouse);
void RefuseCreation(bool refuse);

// Back to the start: no keys, no motion, every device attached.
void ResetInput();

}  // namespace vxdi
