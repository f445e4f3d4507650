// What a writer of FILE* output writes, as a string (dumps and reports).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

inline std::string Capture(const std::function<void(FILE*)>& write) {
    FILE* f = std::tmpfile();
    if (!f) return {};
    write(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
    std::fclose(f);
    return text;
}
