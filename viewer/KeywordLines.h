// The viewer's keyword text files (the settings file and the walk-camera
// parameter file) read whole into memory and handed to the engine's keyword
// reader one line at a time.
//
// Lines are cut at their line feed; a CR before it goes too. A line with no
// line end (the last line of a hand-made file) keeps every character, and a
// line longer than the reader's line buffer arrives in pieces of 1023
// characters, each a line of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "KeywordFile.h"

namespace viewer {

// Reads a whole file by its Windows-style name. False when it cannot be
// opened or read.
bool ReadWholeFile(const char* name, std::string& out);

// Calls take(status) for each line after normalising it into reader.mLine
// (status KEYLINE_DATA, KEYLINE_BLOCKEND or KEYLINE_EMPTY). Reading stops
// when take returns false or the text ends.
void ForEachKeywordLine(KeywordFile& reader, const char* data, size_t size, const std::function<bool(int32_t)>& take);

}  // namespace viewer
