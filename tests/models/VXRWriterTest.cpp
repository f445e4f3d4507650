// Mesh::WriteVXR: the header form's byte lists and texts, and the binary
// form's refusals, none of which may cost an earlier file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "KAVFormat.h"
#include "MaterialLib.h"
#include "MeshFixtures.h"
#include "TempFolder.h"

using namespace meshfix;

namespace {

// The hex bytes of a byte list, and the number of bytes on each line.
void ParseByteList(const std::string& list, std::vector<uint8_t>& bytes, std::vector<int>& perLine) {
    // Results are appended, so a caller that reuses its vectors has to clear them first.
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        int n = 0;
        // The search resumes past the prefix just found, so a byte is counted once.
        for (size_t at = line.find("0x"); at != std::string::npos; at = line.find("0x", at + 2)) {
            bytes.push_back(uint8_t(std::strtoul(line.substr(at + 2, 2).c_str(), nullptr, 16)));
            // The list's last byte needs the comma and space as well. A line that ends right after
            // "0x" would make this substr throw instead of failing the check.
            EXPECT_EQ(line.substr(at + 4, 2), ", ");
            ++n;
        }
        // Lines with no byte, such as the closing brace, add no entry, so perLine counts lines of
        // data.
        if (n) perLine.push_back(n);
    }
}

// Every line holds 14 bytes but the last, which holds the rest.
void ExpectFourteenALine(const std::vector<int>& perLine, size_t total) {
    // The division rounds up: 1112 bytes give 1125 / 14 = 80 lines, 79 full ones with 1106 bytes
    // and a last one with 6. The total must be above zero, because back() below needs an entry.
    ASSERT_EQ(perLine.size(), (total + 13) / 14);
    for (size_t i = 0; i + 1 < perLine.size(); ++i) EXPECT_EQ(perLine[i], 14);
    EXPECT_EQ(size_t(perLine.back()), total - 14 * (perLine.size() - 1));
}

TEST(VXRWriter, HeaderFormHoldsTheBinaryBlockAndTheFirstMaterial) {
    TempFolder folder;
    auto mesh = BuildMesh(MeshSpec{});
    MaterialLib lib;
    FillLibrary(lib, 2);
    const std::vector<uint8_t> binary = WriteVXR(*mesh, lib, folder.Path(), "tri");
    ASSERT_FALSE(binary.empty());
    // The binary file opens with its block size in four little-endian bytes. That number is passed
    // to the header form and is expected in both the define and the array bound.
    const uint32_t size = ReadLE32(binary.data());
    ASSERT_EQ(mesh->WriteVXR(folder.Path().c_str(), "tri", int32_t(size), &lib, true), VX_OK)
        << ErrorReporter::LastErrorText();

    const std::string header = folder.ReadFile("tri.h");
    const std::string head = "\n#define TRI_SIZE " + std::to_string(size) + "\n\nstatic unsigned char triMesh[" +
                             std::to_string(size) + "]=\n{ \n";
    ASSERT_EQ(header.substr(0, head.size()), head);
    // Without this check a short file would make the subtraction in the next line wrap around.
    ASSERT_GE(header.size(), head.size() + 5);
    EXPECT_EQ(header.substr(header.size() - 5), "\n}; \n");
    std::vector<uint8_t> bytes;
    std::vector<int> perLine;
    ParseByteList(header.substr(head.size()), bytes, perLine);
    // The header holds the block without its leading size field, hence the offset of 4.
    EXPECT_EQ(bytes, std::vector<uint8_t>(binary.begin() + 4, binary.begin() + 4 + size));
    ExpectFourteenALine(perLine, size);

    // mat.h: the first material's library record, 1112 bytes.
    const std::string mat = folder.ReadFile("mat.h");
    const std::string matHead = "static unsigned char PrimMat[1112]=\n{ \n";
    ASSERT_EQ(mat.substr(0, matHead.size()), matHead);
    EXPECT_EQ(mat.substr(mat.size() - 6), "\n};\n \n");
    bytes.clear();
    perLine.clear();
    ParseByteList(mat.substr(matHead.size()), bytes, perLine);
    std::vector<uint8_t> record;
    MaterialLib::EncodeMaterial(lib.GetMaterial(0), record);
    // Zeros fill the encoded material up to the fixed record length, so the padding bytes in mat.h
    // are compared too.
    record.resize(1112, 0);
    EXPECT_EQ(bytes, record);
    ExpectFourteenALine(perLine, 1112);
    lib.Clear(true);
}

TEST(VXRWriter, RefusalsKeepTheEarlierFile) {
    TempFolder folder;
    MaterialLib lib;
    FillLibrary(lib, 1);
    auto good = BuildMesh(MeshSpec{});
    const std::vector<uint8_t> before = WriteVXR(*good, lib, folder.Path(), "keep");
    ASSERT_FALSE(before.empty());

    // The rows share the name "keep" and expect VX_FAIL. The missing folder row passes size 0 and
    // still gets as far as opening the file, so 0 does not trip the size check that 12 does.
    struct Row {
        const char* what;
        bool notFileForm;
        bool noLibrary;
        int32_t size;
        const char* folder;  // relative; null for the test folder
        const char* message;
    } rows[] = {
        {"strip not in the file form", true, false, 0, nullptr, "Error writing VXR file keep."},
        {"size other than the block's", false, false, 12, nullptr, "Error writing VXR file keep."},
        {"no library", false, true, 0, nullptr, "Invalid material lib for VXR file keep."},
        {"missing folder", false, false, 0, "none", "Error opening VXR file keep."},
    };
    for (const Row& row : rows) {
        // A new mesh for each row keeps the flag cleared in the first one from spoiling the later
        // ones.
        auto mesh = BuildMesh(MeshSpec{});
        if (row.notFileForm) mesh->mStrips[0].ClearFlags(MSF_TEX0);
        const std::string where = row.folder ? folder.At(row.folder) : folder.Path();
        EXPECT_EQ(mesh->WriteVXR(where.c_str(), "keep", row.size, row.noLibrary ? nullptr : &lib, false), VX_FAIL)
            << row.what;
        EXPECT_STREQ(ErrorReporter::LastErrorText(), row.message) << row.what;
        // The file is read from the test folder even when the row wrote elsewhere, since that is
        // where the earlier file lies.
        const std::string now = folder.ReadFile("keep.vxr");
        EXPECT_EQ(std::vector<uint8_t>(now.begin(), now.end()), before) << row.what;
    }
    // The header form needs a library with a material.
    MaterialLib empty;
    // The intact mesh is used here, so the empty library is what gets refused, with a message of
    // its own for the include file.
    EXPECT_EQ(good->WriteVXR(folder.Path().c_str(), "keep", 0, &empty, true), VX_FAIL);
    EXPECT_STREQ(ErrorReporter::LastErrorText(), "Invalid material lib for VXR include file keep.");
    lib.Clear(true);
}

}  // namespace
