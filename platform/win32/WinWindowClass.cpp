// Window classes: a name, a procedure and a few styles that windows are
// made from. Names are compared without regard to case, as Windows does.
#include <algorithm>
#include <cctype>

#include "WinWindowInternal.h"

namespace vxwin::detail {

namespace {

// Class names may be given as an atom in the low word of the pointer.
bool IsAtomName(LPCSTR name) {
    // Null also passes this test, so callers check for null first.
    return reinterpret_cast<uintptr_t>(name) < 0x10000;
}

// Needs a real string, not an atom. "Main" and "MAIN" both give the key "main".
std::string ClassKey(LPCSTR name) {
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return key;
}

ATOM Register(UINT style, WNDPROC proc, HINSTANCE instance, HBRUSH background, LPCSTR className) {
    if (!proc || !className || IsAtomName(className) || !*className) return 0;
    State& s = GetState();
    std::string key = ClassKey(className);
    // The key holds no instance, so a name taken by one instance is refused to another as well.
    if (s.classes.count(key)) return 0;
    auto wc = std::make_unique<WindowClass>();
    wc->name = className;
    wc->instance = instance;
    wc->style = style;
    wc->proc = proc;
    wc->background = background;
    wc->atom = s.nextAtom++;
    // Read before the move below, which leaves wc empty.
    ATOM atom = wc->atom;
    s.classes[key] = std::move(wc);
    return atom;
}

}  // namespace

// The map keeps ownership; the pointer stays good until UnregisterClassA erases the class.
WindowClass* FindClass(LPCSTR className) {
    if (!className) return nullptr;
    State& s = GetState();
    if (IsAtomName(className)) {
        ATOM atom = ATOM(reinterpret_cast<uintptr_t>(className));
        // The map is ordered by name, so an atom has to be searched for one class at a time.
        for (auto& [key, wc] : s.classes)
            if (wc->atom == atom) return wc.get();
        return nullptr;
    }
    auto it = s.classes.find(ClassKey(className));
    return it == s.classes.end() ? nullptr : it->second.get();
}

}  // namespace vxwin::detail

using namespace vxwin::detail;

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
    if (!wc) return 0;
    return Register(wc->style, wc->lpfnWndProc, wc->hInstance, wc->hbrBackground, wc->lpszClassName);
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc || (wc->cbSize != sizeof(WNDCLASSEXA) && wc->cbSize != WNDCLASSEXA_SIZE32)) return 0;
    return Register(wc->style, wc->lpfnWndProc, wc->hInstance, wc->hbrBackground, wc->lpszClassName);
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    WindowClass* wc = FindClass(className);
    // Windows hold a plain pointer to their class, so it must outlive them.
    if (!wc || wc->instance != instance || wc->liveWindows > 0) return FALSE;
    State& s = GetState();
    // Looks for the record rather than the name, since className may be an atom, which gives no
    // key.
    for (auto it = s.classes.begin(); it != s.classes.end(); ++it) {
        if (it->second.get() == wc) {
            s.classes.erase(it);
            break;
        }
    }
    return TRUE;
}
