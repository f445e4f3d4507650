// Fuzzes the keyword text reader: the input is a whole keyword file. Each line
// is offered to every reader, with small caller buffers so that cutting is
// exercised, under keys taken from the line itself as well as fixed ones.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ErrorReporter.h"
#include "KeywordFile.h"

namespace {

void ReadAll(KeywordFile& kf, const char* key) {
    char a[2] = "", b[5] = "", c[8] = "", d[16] = "", e[1] = "", f[3] = "", g[32] = "", h[64] = "";
    int32_t i1 = 0, i2 = 0, i3 = 0, i4 = 0;
    float f1 = 0, f2 = 0, f3 = 0, f4 = 0;

    kf.LineIs(key);
    kf.ReadQuoted(key, a);
    kf.ReadQuoted(key, h);
    kf.ReadStringInt(key, b, &i1);
    kf.ReadStringInt(key, nullptr, nullptr);
    kf.ReadStrings(key, a, b, c, d, e, f, g, h);
    kf.ReadStrings(key, e);
    kf.ReadStringsInts(key, a, c, &i1, &i2, f);
    kf.ReadStringsInts(key, d, nullptr, &i1, nullptr, nullptr);
    kf.ReadIntStrings(key, &i1, a, b, c, d, e, f, g, h);
    kf.ReadIntStrings(key, nullptr, e);
    kf.ReadInts(key, &i1, &i2, &i3, &i4);
    kf.ReadInts(key, &i1, nullptr, &i3);
    kf.ReadFloats(key, &f1, &f2, &f3, &f4);
    kf.ReadFloats(key, nullptr, &f2);
    if (kf.FindKey(key)) kf.CopyValue(kf.mToken, b);
    if (kf.FindKeyInPairs(key)) kf.CopyValue(kf.mToken, e);

    // Every output must still be a terminated text within its array.
    if (strnlen(a, sizeof a) == sizeof a || strnlen(b, sizeof b) == sizeof b || strnlen(c, sizeof c) == sizeof c ||
        strnlen(d, sizeof d) == sizeof d || strnlen(e, sizeof e) == sizeof e || strnlen(f, sizeof f) == sizeof f ||
        strnlen(g, sizeof g) == sizeof g || strnlen(h, sizeof h) == sizeof h)
        __builtin_trap();
    if (strnlen(kf.mLine, sizeof kf.mLine) == sizeof kf.mLine) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader works on a terminated text, as a MemFile holds one.
    std::vector<char> text(data, data + size);
    text.push_back(0);

    KeywordFile kf;
    kf.mData = text.data();
    kf.mSize = int32_t(size);
    kf.mPos = 0;
    for (int lines = 0; lines < 4096; ++lines) {
        const int32_t status = kf.ReadLine();
        if (status == KEYLINE_END) break;
        if (status != KEYLINE_DATA) continue;
        // The line's own first key, as a caller that knows it would ask.
        char key[KeywordFile::kLineSize];
        size_t n = std::strcspn(kf.mLine, "= ");
        std::memcpy(key, kf.mLine, n);
        key[n] = 0;
        char saved[KeywordFile::kLineSize];
        std::memcpy(saved, kf.mLine, sizeof saved);
        ReadAll(kf, key);
        std::memcpy(kf.mLine, saved, sizeof saved);
        ReadAll(kf, "NAME");
        std::memcpy(kf.mLine, saved, sizeof saved);
        ReadAll(kf, "");
        // A caller filling the line itself, unterminated.
        std::memset(kf.mLine, 'A', sizeof kf.mLine);
        kf.NormaliseLine();
        ReadAll(kf, "A");
    }
    return 0;
}
