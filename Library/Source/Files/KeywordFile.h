// The line reader of the engine's keyword text formats (scene files, shader
// description files, the viewer's settings): KEY=VALUE entries, several to a
// line, quoted texts, (a,b,c) lists, "//" comments and blocks closed by "}".
#pragma once

#include <cstddef>
#include <cstdint>

// Line statuses.
enum : int32_t {
    KEYLINE_DATA = 0,
    KEYLINE_BLOCKEND = 1,  // the line ends in "}"
    KEYLINE_EMPTY = 2,     // empty, a comment, or a line too long to read
    KEYLINE_END = 3,       // no more data
};

// A caller's text buffer with its capacity. Values are always copied bounded
// and terminated; a value that does not fit is cut and reported. Built from a
// char array (its size is taken from the type), from a pointer and a size, or
// from nullptr (no output).
class KeyText {
public:
    KeyText(std::nullptr_t = nullptr) {}
    template <size_t N>
    KeyText(char (&text)[N]) : mText(text), mSize(N) {}
    KeyText(char* text, size_t size) : mText(size ? text : nullptr), mSize(text ? size : 0) {}

    explicit operator bool() const { return mText != nullptr; }
    char* Text() const { return mText; }
    size_t Size() const { return mSize; }

private:
    char* mText = nullptr;
    size_t mSize = 0;
};

class KeywordFile {
public:
    static constexpr int32_t kLineSize = 1024;

    KeywordFile();

    // Reads the next line from data at pos. A last line without a line feed
    // is not returned. A line longer than 1023 characters (with its line
    // feed) is skipped: it is reported (with mName when set) and comes back
    // empty (status 2), with mLineCut set; unless a comment starts within
    // its first 1022 characters: then those are the line.
    int32_t ReadLine();
    // After a line was skipped as too long: its first 1022 characters as the
    // line, normalised, so that a caller can see what the line was about.
    // Status 2 when the last line was not cut.
    int32_t ReadCutLineHead();
    // Normalises the line field in place (see the format notes in the .cpp)
    // and returns its status 0, 1 or 2. A caller may fill the line itself.
    int32_t NormaliseLine();

    bool LineIs(const char* text) const;
    // KEY=VALUE with one entry: the value runs to the next "=" or the end.
    bool FindKey(const char* key);
    // Blank-separated entries: the value runs to the next blank.
    bool FindKeyInPairs(const char* key);
    // Copies token upper-cased and cut at its first ")".
    void CopyValue(const char* token, KeyText out);

    // The readers return 0 or false when the key does not match, leaving
    // their outputs as they were. Null outputs are allowed.
    bool ReadQuoted(const char* key, KeyText out);
    bool ReadStringInt(const char* key, KeyText text, int32_t* value);
    int32_t ReadStrings(const char* key, KeyText s1, KeyText s2 = nullptr, KeyText s3 = nullptr, KeyText s4 = nullptr,
                        KeyText s5 = nullptr, KeyText s6 = nullptr, KeyText s7 = nullptr, KeyText s8 = nullptr);
    bool ReadStringsInts(const char* key, KeyText s1, KeyText s2, int32_t* i1 = nullptr, int32_t* i2 = nullptr,
                         KeyText s3 = nullptr);
    int32_t ReadIntStrings(const char* key, int32_t* value, KeyText s1 = nullptr, KeyText s2 = nullptr,
                           KeyText s3 = nullptr, KeyText s4 = nullptr, KeyText s5 = nullptr, KeyText s6 = nullptr,
                           KeyText s7 = nullptr, KeyText s8 = nullptr);
    // The value's first character (the "(") is skipped; numbers follow, one
    // separator character after each. Outputs without a number get 0; a
    // number that does not parse gives 0 and is reported.
    int32_t ReadInts(const char* key, int32_t* i1, int32_t* i2 = nullptr, int32_t* i3 = nullptr, int32_t* i4 = nullptr);
    int32_t ReadFloats(const char* key, float* f1, float* f2 = nullptr, float* f3 = nullptr, float* f4 = nullptr);

    int32_t mStatus;
    int32_t mPos;
    int32_t mSize;
    char mLine[kLineSize];
    char mWork[kLineSize];  // the look-ups cut a copy of the line into tokens
    char* mToken;           // after a successful look-up: the key's value
    const char* mData;      // the text being read; not owned
    int32_t mLineNumber;    // lines read so far, for messages
    bool mLineCut;          // the last line read was skipped as too long
    const char* mName;      // the text's name for messages, or null; not owned

private:
    void CopyLineToWork();
    char* Tokenize(char* text, const char* delimiters);
    char* ListValue(const char* key);
    bool ReadIntToken(const char* token, int32_t* out);
    template <class T>
    int32_t ReadNumbers(const char* key, T* const* outs);
    template <class T>
    void ReadNextNumber(const char*& p, T* out);

    char* mNext;         // the tokenizer's position within mWork
    int32_t mLineStart;  // where the last line read began in mData
};
