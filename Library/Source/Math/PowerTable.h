// Samples of x raised to an exponent over 0..1, for quick look-up.
#pragma once

#include <cstdint>
#include <vector>

class PowerTable {
public:
    // n samples; n below 1 gives an empty table whose look-ups are 0.
    PowerTable(int32_t n, float exponent);

    void SetExponent(float exponent);
    // The sample nearest to x (0 to 1; other values are held to the ends of
    // the table), scaled to 0..255.
    float Lookup(float x) const;

    int32_t Log2Size() const { return mLog2Size; }
    float Exponent() const { return mExponent; }
    int32_t Count() const { return mCount; }

private:
    struct Pair {
        float value, delta;
    };

    int32_t mLog2Size = 0;
    float mExponent = 0;
    int32_t mCount = 0;
    std::vector<Pair> mPairs;
};
