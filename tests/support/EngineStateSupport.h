// Engine-state reset and a small KAV
// archive builder that writes the format through the shared encoders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KAVFormat.h"
#include "TempFolder.h"

// Empties the engine-wide search paths and archive lists and puts the
// switches back to their start values, before and after each test.
class EngineStateTest : public ::testing::Test {
protected:
    void SetUp() override { ResetEngineState(); }
    void TearDown() override { ResetEngineState(); }

public:
    static void ResetEngineState();
    // The last error as a code and a text.
    static int32_t LastCode();
    static std::string LastText();
};

struct KAVTestMember {
    std::string name;  // stored as given (the writer's job is to upper-case)
    std::string data;  // uncompressed bytes
    bool compress = false;
    uint32_t type = KAVTYPE_GENERIC;
};

// The bytes of a whole archive; entries[i] are the directory records written,
// for tests that want to damage one and write it again.
struct KAVTestArchive {
    std::vector<uint8_t> bytes;
    std::vector<KAVEntry> entries;
    size_t EntryOffset(size_t i) const { return KAV_HEADER_SIZE + i * KAV_ENTRY_SIZE; }
    size_t DataBase() const { return EntryOffset(entries.size()); }
    // Re-encodes entry i into the bytes after a test changed it.
    void Rewrite(size_t i);
};

KAVTestArchive BuildKAV(const std::vector<KAVTestMember>& members);
