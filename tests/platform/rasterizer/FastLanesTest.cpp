// The eight-lane walker's row stores (FastLanes.h): a group's two rows of
// four words go out as each row's span, its first zero to four words, and
// nothing around them may change (the words past a span may be another
// tile's, drawn by another thread).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "FastLanes.h"

namespace vxr {
namespace {

#if defined(VX_FAST_AVX2)

// Built for AVX2 on its own (the test is not): the words as a vector.
VX_AVX2 void StoreTwoRows(uint8_t* const* at, const int32_t* words, unsigned span) {
    Lanes8::StoreRows(at, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)), span, span);
}

struct RowCase {
    int count[2];  // each row's span: its first count words
    int offset;    // the rows' first word within the buffer's lines
};

TEST(FastLanes, RowStoresWriteEachRowsSpanAndNothingElse) {
    if (!FastAvx2()) GTEST_SKIP() << "no AVX2";
    std::vector<RowCase> cases;
    for (int a = 0; a <= 4; ++a)
        for (int b = 0; b <= 4; ++b)
            for (int offset : {0, 1, 3, 6}) cases.push_back({{a, b}, offset});
    constexpr int kPitch = 16;  // words per row of the buffer
    constexpr uint32_t kOld = 0xEEEEEEEEu;
    const int32_t words[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    for (const RowCase& c : cases) {
        std::vector<uint32_t> buffer(2 * kPitch, kOld);
        uint8_t* at[2];
        unsigned span = 0;
        for (int r = 0; r < 2; ++r) {
            at[r] = reinterpret_cast<uint8_t*>(buffer.data() + r * kPitch + c.offset);
            span |= ((1u << c.count[r]) - 1) << (4 * r);
        }
        StoreTwoRows(at, words, span);
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < kPitch; ++i) {
                const int lane = i - c.offset;
                const bool inSpan = lane >= 0 && lane < c.count[r];
                const uint32_t expected = inSpan ? uint32_t(words[4 * r + lane]) : kOld;
                EXPECT_EQ(buffer[size_t(r * kPitch + i)], expected)
                    << "counts " << c.count[0] << ", " << c.count[1] << " offset " << c.offset << ": row " << r
                    << " word " << i;
            }
    }
}

#endif

}  // namespace
}  // namespace vxr
