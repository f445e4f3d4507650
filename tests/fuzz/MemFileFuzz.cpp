// Fuzzes the MemFile operations: the input's head is the file's bytes length
// and a program of seeks and reads with fuzzed offsets and sizes; the rest is
// the file. Every read must stay inside the file and say how much it gave.
#include <cstdint>
#include <cstring>
#include <vector>

#include "EngineObject.h"
#include "MemFile.h"

namespace {

uint32_t Take32(const uint8_t*& p, const uint8_t* end) {
    uint32_t v = 0;
    for (int i = 0; i < 4 && p < end; ++i) v |= uint32_t(*p++) << (8 * i);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    const uint32_t ops = Take32(p, end) % 64;
    const uint8_t* program = p;
    const size_t programSize = size_t(end - p) < ops * 9 ? size_t(end - p) : ops * 9;
    const uint8_t* fileBytes = program + programSize;
    const uint32_t fileSize = uint32_t(end - fileBytes);

    MemFile* file = new MemFile;
    file->mData = MemFile::NewBuffer(fileSize);
    if (fileSize) std::memcpy(file->mData, fileBytes, fileSize);
    file->mSize = fileSize;

    std::vector<uint8_t> out(4096);
    const uint8_t* q = program;
    const uint8_t* programEnd = program + programSize;
    while (q < programEnd) {
        const uint8_t op = *q++;
        const uint32_t arg = Take32(q, programEnd);
        const uint32_t arg2 = Take32(q, programEnd);
        switch (op % 4) {
            case 0: EngineObject::SeekMemFile(file, int32_t(arg), int32_t(arg2 % 4)); break;
            case 1: {
                const uint32_t before = EngineObject::TellMemFile(file);
                const uint32_t want = arg % 8192;
                if (out.size() < want) out.resize(want);
                const uint32_t got = EngineObject::ReadMemFile(out.data(), file, want);
                if (got > want || before + got > file->mSize || EngineObject::TellMemFile(file) != before + got ||
                    (got && std::memcmp(out.data(), file->mData + before, got) != 0))
                    __builtin_trap();
                break;
            }
            case 2:
                EngineObject::ReadMemFile(nullptr, file, arg);
                EngineObject::ReadMemFile(out.data(), nullptr, arg);
                EngineObject::SeekMemFile(nullptr, int32_t(arg), 0);
                break;
            case 3:
                // A huge count against a small destination is bounded by the file.
                if (file->mSize <= out.size()) EngineObject::ReadMemFile(out.data(), file, arg);
                break;
        }
        if (EngineObject::TellMemFile(file) > file->mSize) __builtin_trap();
    }
    EngineObject::CloseMemFile(file);
    return 0;
}
