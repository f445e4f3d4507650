/*
 * Keeps the module handle that the library entry delivers and answers the host's queries: strings
 * come from the module's resources, the class descriptor from a static object. The entry must run
 * first, since string lookups give null without the handle.
 */
#include "PluginMain.h"

#include "ClassDesc.h"
#include "ResourceIds.h"
#include "TavikClassDesc.h"
#include "WinApi.h"

using maxwin::InitCommonControls;
using maxwin::LoadStringA;

namespace {
HINSTANCE hInstance = nullptr;
bool controlsInit = false;
char stringBuf[256];

// Release 6000, interface 13, revision 0 of the host's plug-in interface.
constexpr ULONG kVersionWord = 0x17700D00;
}  // namespace

BOOL DllMain(HINSTANCE instance, DWORD, LPVOID) {
    hInstance = instance;
    // The reason is ignored, so this guard keeps repeated entry calls from initialising the
    // controls again.
    if (!controlsInit) {
        controlsInit = true;
        InitCommonControls();
    }
    return TRUE;
}

HINSTANCE ModuleInstance() {
    return hInstance;
}

const char* GetString(int id) {
    if (!hInstance) return nullptr;
    return LoadStringA(hInstance, static_cast<UINT>(id), stringBuf, sizeof stringBuf) ? stringBuf : nullptr;
}

TSTR StringCopy(int id) {
    const char* text = GetString(id);
    return text ? TSTR(text) : TSTR();
}

const char* LibDescription() {
    return GetString(IDS_LIBDESCRIPTION);
}

int LibNumberClasses() {
    return 1;
}

ClassDesc* LibClassDesc(int i) {
    return i == 0 ? GetTavikClassDesc() : nullptr;
}

// 6000 is 0x1770 in the high 16 bits, 13 is 0x0D in the next byte.
ULONG LibVersion() {
    return kVersionWord;
}
