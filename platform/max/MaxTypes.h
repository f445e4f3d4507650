// Basic value types of the modelling host as its plug-ins see them: class
// identities, animation time and intervals, colours, points, small matrices,
// bit arrays, and the result codes of references and file I/O.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "WinTypes.h"

// The host library exports every class and function its plug-ins use; a
// plug-in built with hidden visibility still sees these as the host's own.
#define MAXAPI __attribute__((visibility("default")))

typedef ULONG_PTR DWORD_PTR;
typedef int TimeValue;
typedef ULONG SClass_ID;
typedef std::string TSTR;
typedef short ParamID;
typedef short BlockID;
typedef ULONG PartID;
typedef unsigned int RefMessage;

class ReferenceTarget;
typedef ReferenceTarget* RefTargetHandle;

#define TIME_NegInfinity INT_MIN
#define TIME_PosInfinity INT_MAX

// Superclasses the stand-in knows.
#define TEXMAP_CLASS_ID 0xC10
#define UVGEN_CLASS_ID 0xC20
#define PARAMETER_BLOCK2_CLASS_ID 0x82

#define PART_ALL 0xFFFFFFFFu

// Reference messages. The two above 0x100 carry no meaning of the host's own;
// texture maps use them among themselves.
#define REFMSG_CHANGE 0x50u
#define REFMSG_MAP_RELOADED 0x102u
#define REFMSG_DISCARD_TEXHANDLE 0x10Bu

enum RefResult { REF_FAIL = 0, REF_SUCCEED = 1 };
enum IOResult { IO_OK = 0, IO_END = 1, IO_ERROR = 2 };

class MAXAPI Class_ID {
public:
    constexpr Class_ID() = default;
    constexpr Class_ID(ULONG a, ULONG b) : a_(a), b_(b) {}
    constexpr ULONG PartA() const { return a_; }
    constexpr ULONG PartB() const { return b_; }
    constexpr bool operator==(const Class_ID& o) const { return a_ == o.a_ && b_ == o.b_; }

private:
    ULONG a_ = 0xFFFFFFFFu;
    ULONG b_ = 0xFFFFFFFFu;
};

// A closed range of times; empty when start lies after end.
class MAXAPI Interval {
public:
    constexpr Interval() = default;
    constexpr Interval(TimeValue s, TimeValue e) : start_(s), end_(e) {}
    constexpr TimeValue Start() const { return start_; }
    constexpr TimeValue End() const { return end_; }
    constexpr bool InRange(TimeValue t) const { return start_ <= t && t <= end_; }
    constexpr bool Empty() const { return start_ > end_; }
    constexpr void SetEmpty() {
        start_ = TIME_PosInfinity;
        end_ = TIME_NegInfinity;
    }
    constexpr void SetInfinite() {
        start_ = TIME_NegInfinity;
        end_ = TIME_PosInfinity;
    }
    constexpr Interval& operator&=(const Interval& o) {
        start_ = start_ > o.start_ ? start_ : o.start_;
        end_ = end_ < o.end_ ? end_ : o.end_;
        return *this;
    }
    constexpr bool operator==(const Interval& o) const {
        return (Empty() && o.Empty()) || (start_ == o.start_ && end_ == o.end_);
    }

private:
    TimeValue start_ = TIME_PosInfinity;
    TimeValue end_ = TIME_NegInfinity;
};

inline constexpr Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);
inline constexpr Interval NEVER;

struct Point3 {
    float x = 0, y = 0, z = 0;
    constexpr Point3() = default;
    constexpr Point3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    constexpr bool operator==(const Point3&) const = default;
};

struct Color {
    float r = 0, g = 0, b = 0;
    constexpr Color() = default;
    constexpr Color(float ar, float ag, float ab) : r(ar), g(ag), b(ab) {}
    constexpr bool operator==(const Color&) const = default;
};

struct AColor {
    float r = 0, g = 0, b = 0, a = 0;
    constexpr AColor() = default;
    constexpr AColor(float ar, float ag, float ab, float aa = 1.0f) : r(ar), g(ag), b(ab), a(aa) {}
    constexpr bool operator==(const AColor&) const = default;
};

// One pixel as the bitmap layer hands it out: four floating-point channels.
struct BMM_Color_fl {
    float r = 0, g = 0, b = 0, a = 0;
};

// Rows 0..2 are the axes, row 3 the translation.
struct Matrix3 {
    float m[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    void IdentityMatrix() { *this = Matrix3(); }
    bool operator==(const Matrix3&) const = default;
};

class MAXAPI BitArray {
public:
    void SetSize(int n) { bits_.assign(n > 0 ? n : 0, false); }
    int GetSize() const { return static_cast<int>(bits_.size()); }
    void Set(int i) {
        if (i >= 0 && i < GetSize()) bits_[i] = true;
    }
    void Clear(int i) {
        if (i >= 0 && i < GetSize()) bits_[i] = false;
    }
    bool operator[](int i) const { return i >= 0 && i < GetSize() && bits_[i]; }
    int NumberSet() const {
        int n = 0;
        for (bool b : bits_) n += b;
        return n;
    }

private:
    std::vector<bool> bits_;
};

// The image a texture map builds for the viewports: 32-bit pixels 0xAARRGGBB,
// top row first (a negative biHeight, as in a top-down device-independent bitmap).
struct BITMAPINFOHEADER {
    DWORD biSize = 40;
    LONG biWidth = 0;
    LONG biHeight = 0;
    WORD biPlanes = 1;
    WORD biBitCount = 32;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    std::vector<DWORD> bits;
};
