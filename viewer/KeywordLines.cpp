/*
 * Loads a text file into a string chunk by chunk, and cuts text in memory into lines for a
 * KeywordFile. The loop works in the reader's own line buffer, line number and status, so each
 * line replaces the one before and take must use it before returning.
 */
#include "KeywordLines.h"

#include <cstdio>
#include <cstring>

#include "FileOps.h"
#include "WinPath.h"

namespace viewer {

bool ReadWholeFile(const char* name, std::string& out) {
    out.clear();
    FILE* file = vxfs::Open(name, "rb");
    if (!file) return false;
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) out.append(chunk, got);
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

void ForEachKeywordLine(KeywordFile& reader, const char* data, size_t size, const std::function<bool(int32_t)>& take) {
    constexpr size_t kPiece = KeywordFile::kLineSize - 1;
    size_t pos = 0;
    reader.mLineNumber = 0;
    while (pos < size) {
        size_t length = 0;
        while (length < kPiece && pos + length < size && data[pos + length] != '\n') ++length;
        // The line feed stays with its line, so that NormaliseLine removes a
        // real line end and nothing else.
        const bool lineFeed = pos + length < size && data[pos + length] == '\n' && length < kPiece;
        std::memcpy(reader.mLine, data + pos, length);
        if (lineFeed) reader.mLine[length] = '\n';
        // A line feed is kept only when length is below kPiece, so the terminator lands at index
        // kPiece at most, the buffer's last.
        reader.mLine[length + (lineFeed ? 1 : 0)] = 0;
        pos += length + (lineFeed ? 1 : 0);
        ++reader.mLineNumber;
        reader.mStatus = reader.NormaliseLine();
        if (!take(reader.mStatus)) return;
    }
}

}  // namespace viewer
