// The one upper-casing of names, engine and platform alike: plain ASCII,
// whatever the locale, so a name means the same file everywhere.
#pragma once

namespace vxfs {

inline char ToUpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Equal ignoring ASCII case; false when either is null.
inline bool EqualsNoCase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (ToUpperAscii(*a) != ToUpperAscii(*b)) return false;
    return *a == *b;
}

}  // namespace vxfs
