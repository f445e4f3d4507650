#include "PowerTable.h"

#include <cmath>

PowerTable::PowerTable(int32_t n, float exponent) {
    if (n >= 1) {
        mCount = n;
        // In float: exact powers of two come out exact.
        mLog2Size = static_cast<int32_t>(std::log(static_cast<float>(n)) / 0.6931472f);
        mPairs.resize(static_cast<size_t>(n) + 2);
    }
    SetExponent(exponent);
}

void PowerTable::SetExponent(float exponent) {
    mExponent = exponent;
    if (mPairs.empty()) return;
    const int32_t n = mCount;
    mPairs[0] = {0.0f, 0.0f};
    for (int32_t i = 1; i < n; ++i) {
        const float v = std::pow(static_cast<float>(i) / static_cast<float>(n), exponent);
        mPairs[i] = {v, v - mPairs[i - 1].value};
    }
    const float top = std::pow(1.0f, exponent);
    mPairs[n] = {top, top - mPairs[n - 1].value};
    mPairs[n + 1] = {top, 0.0f};
}

float PowerTable::Lookup(float x) const {
    if (mPairs.empty()) return 0.0f;
    const float scaled = static_cast<float>(mCount) * x;
    const float last = static_cast<float>(mCount + 1);
    // Held inside the table before the conversion, so no index falls outside
    // it and no NaN reaches the integer conversion.
    long index = 0;
    if (scaled >= last)
        index = mCount + 1;
    else if (scaled > 0.0f)
        index = std::lrint(scaled);
    return mPairs[static_cast<size_t>(index)].value * 255.0f;
}
