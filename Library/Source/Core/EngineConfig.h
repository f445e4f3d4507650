// The start-up configuration a program hands to CreateEngineCore. The core
// reads it once and keeps nothing of it.
#pragma once

#include <cstdint>

#include "FlagWord.h"

enum EngineConfigFlags : uint32_t {
    ENGCF_NULLPIPE = 0x1,       // the do-nothing base renderer instead of Direct3D 9
    ENGCF_NOIMAGESEARCH = 0x2,  // image-file search off: bitmaps are not read
    ENGCF_NOTIMERS = 0x4,       // no engine or application timers
    ENGCF_NOSYSINFO = 0x8,      // no system information
    ENGCF_SHADERFILES = 0x10,   // read shader description files, not only built-in shaders
    ENGCF_SPAN2 = 0x20,         // two-screen span
    ENGCF_SPAN3 = 0x40,         // three-screen span (only without ENGCF_SPAN2)
};

class EngineConfig : public FlagWord {
public:
    static constexpr int kMaxText = 255;

    EngineConfig() = default;
    ~EngineConfig() = default;

    void SetReserved(uint32_t a, uint32_t b, uint32_t c);
    void SetModeLimits(int32_t minh, int32_t minv, int32_t maxh, int32_t maxv);
    void GetModeLimits(int32_t* minh, int32_t* minv, int32_t* maxh, int32_t* maxv) const;
    void SetShaderPath(const char* path);
    void SetCoreShaderArchive(const char* name);
    const char* GetShaderPath() const { return mShaderPath; }
    const char* GetCoreShaderArchive() const { return mCoreShaderArchive; }

    uint32_t mReserved[3] = {};  // kept for the program; the engine never reads them
    int32_t minh = 0;
    int32_t minv = 0;
    int32_t maxh = 16000;
    int32_t maxv = 12000;
    char mCoreShaderArchive[kMaxText + 1] = {};
    char mShaderPath[kMaxText + 1] = {};
};
