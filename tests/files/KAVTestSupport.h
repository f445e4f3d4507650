// Shared pieces of the archive writer and extraction tests: a scratch folder
// that also serves as the user's data folder (so the writer's temporary files
// land inside it), records built from paths, and archive read-back.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ErrorReporter.h"
#include "FileSizeLimit.h"
#include "KAVFile.h"
#include "KAVWrite.h"
#include "MemFile.h"
#include "TempFolder.h"

struct ProgressCall {
    int done, total;
    std::string text;
    int percent;
    // Lets whole vectors of calls be compared in one expectation, order included.
    bool operator==(const ProgressCall&) const = default;
};

// The static inside an inline function is one list shared by all source files of the program.
// SetUp empties it, and a test that writes more than once clears it in between.
inline std::vector<ProgressCall>& ProgressCalls() {
    static std::vector<ProgressCall> calls;
    return calls;
}

// Null text is recorded as "<null>" because a std::string cannot be built from a null pointer. The
// list has no lock, so calls must come one at a time.
inline int RecordProgress(int done, int total, const char* text, int percent) {
    ProgressCalls().push_back({done, total, text ? text : "<null>", percent});
    return 0;
}

inline std::ostream& operator<<(std::ostream& os, const ProgressCall& c) {
    return os << "(" << c.done << ", " << c.total << ", \"" << c.text << "\", " << c.percent << ")";
}

struct Input {
    uint32_t attributes;
    std::string path;
};

// Points XDG_DATA_HOME into the scratch folder for the length of a test, so a derived fixture that
// overrides SetUp or TearDown must call these too.
class KAVTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        // Keeps an unset variable apart from an empty one, so TearDown can restore either.
        hadDataHome_ = old != nullptr;
        // Copied before setenv below, which may invalidate the pointer getenv returned.
        if (old) oldDataHome_ = old;
        setenv("XDG_DATA_HOME", (dir / "appdata").c_str(), 1);
        ProgressCalls().clear();
        ErrorReporter::ClearLastError();
    }
    void TearDown() override {
        if (hadDataHome_)
            setenv("XDG_DATA_HOME", oldDataHome_.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    static std::vector<KAVAddRecord> Records(const std::vector<Input>& inputs, size_t spare = 0) {
        std::vector<KAVAddRecord> records(inputs.size() + spare);
        // Zeroing also covers the spare records and supplies the terminator that strncpy leaves
        // out when a path is cut to fit.
        for (KAVAddRecord& r : records) std::memset(&r, 0, sizeof(r));
        for (size_t i = 0; i < inputs.size(); ++i) {
            records[i].attributes = inputs[i].attributes;
            std::strncpy(records[i].path, inputs[i].path.c_str(), sizeof(records[i].path) - 1);
        }
        return records;
    }

    // A write through a new archive object, as the utility makes one.
    int Write(std::vector<KAVAddRecord>& records, const std::string& archive, uint32_t flags,
              const char* listFile = nullptr, int count = -1) {
        KAVFile writer;
        writer.SetProgressCallback(RecordProgress);
        const int result =
            writer.Write(records.data(), archive.c_str(), listFile, count < 0 ? int(records.size()) : count, flags);
        // Saved because the writer is destroyed on return; tests read the count and the leftover
        // entries afterwards.
        writtenCount = writer.mCount;
        leftEntries = writer.mEntryList.Num();
        return result;
    }
    // The records live just for this call. A test that wants to see the paths the writer expanded
    // must use the other overload.
    int Write(const std::vector<Input>& inputs, const std::string& archive, uint32_t flags = 0) {
        std::vector<KAVAddRecord> records = Records(inputs);
        return Write(records, archive, flags);
    }

    static std::string Member(KAVFile& archive, const char* name) {
        MemFile* file = archive.ReadMember(name);
        if (!file) return "<unreadable>";
        std::string bytes(reinterpret_cast<const char*>(file->mData), file->mSize);
        EngineObject::CloseMemFile(file);
        return bytes;
    }

    static std::string LastError() { return ErrorReporter::LastErrorText(); }

    // No spool or conversion file left in the temporary folder.
    bool TemporariesGone() const {
        // With an error code is_empty returns false for a missing folder instead of throwing, and
        // the second check then accepts that case.
        std::error_code ec;
        return std::filesystem::is_empty(dir / "appdata/Temp", ec) || !std::filesystem::exists(dir / "appdata/Temp");
    }
    std::vector<std::string> FolderNames(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir / folder))
            names.push_back(e.path().filename().string());
        // Directory iteration has no set order, so sorting makes the comparison stable.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder dir;
    uint32_t writtenCount = 0;
    int leftEntries = 0;

private:
    bool hadDataHome_ = false;
    std::string oldDataHome_;
};

inline std::string Upper(std::string s) {
    for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// Bytes that compress, but not to nothing.
inline std::string Compressible(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"vertex ", "texture ", "scene ", "light ", "mesh ", "archive "};
    std::string out;
    // A pass adds at most nine characters, so the text overshoots by eight at most and stays
    // within the reserve.
    out.reserve(size + 16);
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < size) {
        // Unsigned arithmetic wraps modulo 2^32 by definition. Seed 0 starts at 1 and steps to
        // 1015568748, whose top byte 60 picks word 0 and whose next bits give digit 5: "vertex 5".
        x = x * 1664525u + 1013904223u;
        out += kWords[(x >> 24) % 6];
        out += char('0' + (x >> 8) % 10);
    }
    // Cuts the last word so the length is exact, which also makes size 0 an empty string.
    out.resize(size);
    return out;
}
