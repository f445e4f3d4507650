// Format notes. Each line is normalised before it is looked at:
//  1. the line feed and a carriage return before it are removed;
//  2. leading blanks and tabs are removed;
//  3. the line is cut at the first "//" (inside quotes too);
//  4. trailing blanks (not tabs) are removed;
//  5. an empty line has status 2;
//  6. a line ending in "}" has status 1 and is left as it is;
//  7. keys are upper-cased: everything up to "=", then after the value (a
//     quoted value is skipped to its closing quote, then to the next blank)
//     the next key starts, so words after a blank in an unquoted value are
//     upper-cased too;
//  8. runs of blanks become one blank and blanks after commas disappear.
// The look-ups cut a copy of the line with the C library's tokenizer
// semantics (empty fields vanish), keeping the position in the object.
#include "KeywordFile.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "ErrorReporter.h"
#include "FileNames.h"

namespace {

// Numbers are read the same whatever locale the program set.
locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Copies at most size - 1 characters of text[0..length) and terminates.
// Returns false when the text had to be cut.
bool CopyBounded(const KeyText& out, const char* text, size_t length) {
    bool whole = true;
    if (length >= out.Size()) {
        length = out.Size() - 1;
        whole = false;
    }
    std::memmove(out.Text(), text, length);
    out.Text()[length] = 0;
    return whole;
}

void Empty(const KeyText& out) {
    if (out) out.Text()[0] = 0;
}

bool ParseNumber(const char* p, char** end, int32_t* out) {
    errno = 0;
    const long v = strtol_l(p, end, 10, CLocale());
    if (*end == p) return false;
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
        *out = v < 0 ? INT32_MIN : INT32_MAX;
        return false;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

bool ParseNumber(const char* p, char** end, float* out) {
    errno = 0;
    const float v = strtof_l(p, end, CLocale());
    if (*end == p) return false;
    if (errno == ERANGE && (v > FLT_MAX || v < -FLT_MAX)) {
        *out = v < 0 ? -FLT_MAX : FLT_MAX;
        return false;
    }
    if (v != v || v > FLT_MAX || v < -FLT_MAX) {  // "nan" or "inf"
        *out = 0;
        return false;
    }
    *out = v;
    return true;
}

}  // namespace

KeywordFile::KeywordFile()
    : mStatus(0),
      mPos(0),
      mSize(0),
      mToken(nullptr),
      mData(nullptr),
      mLineNumber(0),
      mLineCut(false),
      mName(nullptr),
      mNext(nullptr),
      mLineStart(0) {
    std::memset(mLine, 0, sizeof mLine);
    std::memset(mWork, 0, sizeof mWork);
}

int32_t KeywordFile::ReadLine() {
    mLineCut = false;
    if (!mData || mPos < 0 || mPos >= mSize) {
        mStatus = KEYLINE_END;
        return mStatus;
    }
    mLineStart = mPos;
    int32_t length = 0;
    bool tooLong = false;
    while (mPos < mSize) {
        const char c = mData[mPos++];
        if (c == '\n') {
            ++mLineNumber;
            if (tooLong) {
                // A comment that starts within what was read runs to the end
                // of the line: what was read is the whole line.
                mLine[length] = 0;
                if (std::strstr(mLine, "//")) {
                    mStatus = NormaliseLine();
                    return mStatus;
                }
                mLine[0] = 0;
                if (mName)
                    ErrorReporter::ReportError(VX_FAIL, "%s line %d is longer than %d characters", mName, mLineNumber,
                                               kLineSize - 1);
                else
                    ErrorReporter::ReportError(VX_FAIL, "Line %d is longer than %d characters", mLineNumber,
                                               kLineSize - 1);
                mLineCut = true;
                mStatus = KEYLINE_EMPTY;
                return mStatus;
            }
            mLine[length++] = '\n';
            mLine[length] = 0;
            mStatus = NormaliseLine();
            return mStatus;
        }
        // The line feed and the terminator need the last two places.
        if (length < kLineSize - 2)
            mLine[length++] = c;
        else
            tooLong = true;
    }
    mLine[length] = 0;
    mStatus = KEYLINE_END;
    return mStatus;
}

int32_t KeywordFile::ReadCutLineHead() {
    if (!mLineCut || !mData) return KEYLINE_EMPTY;
    // A cut line ran on past this many characters before its line feed.
    std::memcpy(mLine, mData + mLineStart, size_t(kLineSize - 2));
    mLine[kLineSize - 2] = 0;
    return NormaliseLine();
}

int32_t KeywordFile::NormaliseLine() {
    mLine[kLineSize - 1] = 0;
    size_t n = std::strlen(mLine);
    if (n && mLine[n - 1] == '\n') mLine[--n] = 0;
    if (n && mLine[n - 1] == '\r') mLine[--n] = 0;

    size_t start = 0;
    while (mLine[start] == ' ' || mLine[start] == '\t') ++start;
    std::memmove(mLine, mLine + start, n - start + 1);
    n -= start;

    mToken = std::strstr(mLine, "//");
    if (mToken) {
        *mToken = 0;
        n = static_cast<size_t>(mToken - mLine);
    }
    while (n && mLine[n - 1] == ' ') mLine[--n] = 0;
    if (!n) return KEYLINE_EMPTY;
    if (mLine[n - 1] == '}') return KEYLINE_BLOCKEND;

    for (size_t i = 0; i < n;) {
        while (i < n && mLine[i] != '=') {
            mLine[i] = ToUpperAscii(mLine[i]);
            ++i;
        }
        if (i >= n) break;
        ++i;
        if (i < n && mLine[i] == '"') {
            ++i;
            while (i < n && mLine[i] != '"') ++i;
        }
        while (i < n && mLine[i] != ' ') ++i;
    }

    // Runs of blanks collapse and blanks after commas go, except inside a
    // quoted value (one opening right after "="), which is kept as written:
    // a folder name with two blanks must read back as it was saved.
    size_t w = 0;
    bool quoted = false;
    char previous = 0;  // as read, before any blank was dropped
    for (size_t r = 0; r < n; ++r) {
        const char c = mLine[r];
        const char before = previous;
        previous = c;
        if (quoted) {
            quoted = c != '"';
        } else if (c == '"' && before == '=') {
            quoted = true;
        } else if (c == ' ' && (w == 0 || mLine[w - 1] == ' ' || mLine[w - 1] == ',')) {
            continue;
        }
        mLine[w++] = c;
    }
    mLine[w] = 0;
    return KEYLINE_DATA;
}

bool KeywordFile::LineIs(const char* text) const {
    return EqualsNoCase(mLine, text);
}

void KeywordFile::CopyLineToWork() {
    std::memcpy(mWork, mLine, sizeof mWork);
    mWork[kLineSize - 1] = 0;
    mNext = nullptr;
}

char* KeywordFile::Tokenize(char* text, const char* delimiters) {
    return strtok_r(text, delimiters, &mNext);
}

bool KeywordFile::FindKey(const char* key) {
    CopyLineToWork();
    const char* name = Tokenize(mWork, "=");
    if (!EqualsNoCase(name, key)) return false;
    char* value = Tokenize(nullptr, "=");
    if (!value) return false;
    mToken = value;
    return true;
}

bool KeywordFile::FindKeyInPairs(const char* key) {
    CopyLineToWork();
    for (char* entry = Tokenize(mWork, " "); entry; entry = Tokenize(nullptr, " ")) {
        char* equals = std::strchr(entry, '=');
        if (equals) *equals = 0;
        if (!EqualsNoCase(entry, key)) continue;
        if (!equals || !equals[1]) return false;
        mToken = equals + 1;
        return true;
    }
    return false;
}

void KeywordFile::CopyValue(const char* token, KeyText out) {
    if (!out || !token) return;
    const char* close = std::strchr(token, ')');
    const size_t length = close ? static_cast<size_t>(close - token) : std::strlen(token);
    if (!CopyBounded(out, token, length))
        ErrorReporter::ReportError(VX_FAIL, "Value %.40s on line %d is longer than %d characters", token, mLineNumber,
                                   static_cast<int>(out.Size() - 1));
    UpperCaseInPlace(out.Text());
}

bool KeywordFile::ReadQuoted(const char* key, KeyText out) {
    CopyLineToWork();
    const char* name = Tokenize(mWork, "=");
    if (!EqualsNoCase(name, key)) return false;
    char* value = Tokenize(nullptr, "\"");
    if (!value) return false;
    mToken = value;
    if (out && !CopyBounded(out, value, std::strlen(value)))
        ErrorReporter::ReportError(VX_FAIL, "Value %.40s on line %d is longer than %d characters", value, mLineNumber,
                                   static_cast<int>(out.Size() - 1));
    return true;
}

char* KeywordFile::ListValue(const char* key) {
    int equals = 0;
    if (mLine[0])
        for (const char* c = mLine + 1; *c; ++c) equals += (*c == '=');
    const bool found = equals == 1 ? FindKey(key) : FindKeyInPairs(key);
    return found ? mToken : nullptr;
}

bool KeywordFile::ReadIntToken(const char* token, int32_t* out) {
    char* end = nullptr;
    if (ParseNumber(token, &end, out)) return true;
    if (end == token) *out = 0;
    ErrorReporter::ReportError(VX_FAIL, "Bad number %.40s on line %d", token, mLineNumber);
    return false;
}

bool KeywordFile::ReadStringInt(const char* key, KeyText text, int32_t* value) {
    char* list = ListValue(key);
    if (!list) return false;
    const char* t = Tokenize(list, "(,");
    if (!t) return true;
    CopyValue(t, text);
    if (value && (t = Tokenize(nullptr, "(,")) != nullptr) ReadIntToken(t, value);
    return true;
}

int32_t KeywordFile::ReadStrings(const char* key, KeyText s1, KeyText s2, KeyText s3, KeyText s4, KeyText s5,
                                 KeyText s6, KeyText s7, KeyText s8) {
    char* list = ListValue(key);
    if (!list) return 0;
    const KeyText outs[8] = {s1, s2, s3, s4, s5, s6, s7, s8};
    int32_t count = 0;
    for (const char* t = Tokenize(list, "(,"); t && count < 8; t = Tokenize(nullptr, "(,")) CopyValue(t, outs[count++]);
    return count;
}

bool KeywordFile::ReadStringsInts(const char* key, KeyText s1, KeyText s2, int32_t* i1, int32_t* i2, KeyText s3) {
    char* list = ListValue(key);
    if (!list) return false;
    Empty(s1);
    Empty(s2);
    const char* t = Tokenize(list, "(,");
    if (!t) return true;
    CopyValue(t, s1);
    if (!(t = Tokenize(nullptr, "(,"))) return true;
    CopyValue(t, s2);
    if (!i1) return true;
    if (i2) *i2 = 0;
    if (!(t = Tokenize(nullptr, "(,"))) return true;
    ReadIntToken(t, i1);
    if (!i2) return true;
    if (!(t = Tokenize(nullptr, "(,"))) return true;
    ReadIntToken(t, i2);
    if (!s3) return true;
    Empty(s3);
    if (!(t = Tokenize(nullptr, "(,"))) return true;
    CopyValue(t, s3);
    return true;
}

int32_t KeywordFile::ReadIntStrings(const char* key, int32_t* value, KeyText s1, KeyText s2, KeyText s3, KeyText s4,
                                    KeyText s5, KeyText s6, KeyText s7, KeyText s8) {
    if (!FindKeyInPairs(key)) return 0;
    // The integer always comes first, whether or not the caller wants it.
    const char* t = Tokenize(mToken, "(,");
    if (!t) return 1;
    if (value) ReadIntToken(t, value);
    const KeyText outs[8] = {s1, s2, s3, s4, s5, s6, s7, s8};
    int32_t count = 0;
    for (t = Tokenize(nullptr, "(,"); t && count < 8; t = Tokenize(nullptr, "(,")) CopyValue(t, outs[count++]);
    return 1 + count;
}

template <class T>
void KeywordFile::ReadNextNumber(const char*& p, T* out) {
    if (*p == 0 || *p == ')') {  // the list has ended: the number is missing
        *out = 0;
        return;
    }
    if (*p == ',') {  // an empty place
        *out = 0;
        ++p;
        return;
    }
    char* end = nullptr;
    if (!ParseNumber(p, &end, out)) {
        if (end == p) *out = 0;
        ErrorReporter::ReportError(VX_FAIL, "Bad number %.40s on line %d", p, mLineNumber);
        if (end == p) {  // go on with the next place
            while (*p && *p != ',' && *p != ')') ++p;
            if (*p == ',') ++p;
            return;
        }
    }
    p = end;
    if (*p) ++p;  // the separator after the number
}

template <class T>
int32_t KeywordFile::ReadNumbers(const char* key, T* const* outs) {
    if (!FindKeyInPairs(key)) return 0;
    const char* p = mToken + 1;  // the "(", or whatever stands in its place
    int32_t given = 0;
    for (int i = 0; i < 4; ++i) {
        if (!outs[i]) continue;
        ++given;
        ReadNextNumber(p, outs[i]);
    }
    return 1 + given;
}

int32_t KeywordFile::ReadInts(const char* key, int32_t* i1, int32_t* i2, int32_t* i3, int32_t* i4) {
    int32_t* const outs[4] = {i1, i2, i3, i4};
    return ReadNumbers(key, outs);
}

int32_t KeywordFile::ReadFloats(const char* key, float* f1, float* f2, float* f3, float* f4) {
    float* const outs[4] = {f1, f2, f3, f4};
    return ReadNumbers(key, outs);
}
