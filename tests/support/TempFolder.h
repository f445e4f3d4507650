// Folders for tests: a fresh temporary folder removed with everything in it,
// and a guard that changes the current folder and puts the old one back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

// A folder of its own under the system's temporary folder. Its name is all
// lower case, so that upper-cased engine names resolve to it alone.
class TempFolder {
public:
    TempFolder() {
        static std::atomic<unsigned> counter{0};
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        for (;;) {
            const std::filesystem::path p =
                base / ("vornex-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
            std::error_code ec;
            if (std::filesystem::create_directory(p, ec)) {
                mPath = p.string();
                return;
            }
            if (ec) throw std::runtime_error("cannot create a temporary folder: " + ec.message());
        }
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(mPath, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return mPath; }
    // path/relative, with '/' between.
    std::string At(const std::string& relative) const { return mPath + "/" + relative; }
    std::string operator/(const std::string& relative) const { return At(relative); }

    void MakeFolder(const std::string& relative) const { std::filesystem::create_directories(At(relative)); }
    // Writes a whole file, making the folders on the way; a file that cannot
    // be written fails the running test.
    void WriteFile(const std::string& relative, const std::string& bytes) const {
        const std::filesystem::path p = At(relative);
        std::error_code ec;
        std::filesystem::create_directories(p.parent_path(), ec);
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out.good()) ADD_FAILURE() << "cannot write " << relative;
    }
    void WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes) const {
        WriteFile(relative, std::string(bytes.begin(), bytes.end()));
    }
    // The whole file, empty when it cannot be read.
    std::string ReadFile(const std::string& relative) const {
        std::ifstream in(At(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(At(relative)); }

private:
    std::string mPath;
};

// Changes the current folder and puts the old one back.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& path) : mSaved(std::filesystem::current_path().string()) {
        std::filesystem::current_path(path);
    }
    ~CurrentFolder() {
        std::error_code ec;
        std::filesystem::current_path(mSaved, ec);
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::string mSaved;
};
