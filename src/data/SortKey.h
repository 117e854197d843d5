#pragma once
// Order-preserving images of numbers: compared as unsigned integers, the images order the
// values as compareCells does, so sorts can order cells by radix instead of by comparison.
#include <cstdint>
#include <cstring>

inline uint64_t sortKeyOfInt(int64_t v)
{
    return uint64_t(v) ^ (uint64_t(1) << 63);
}

inline uint64_t sortKeyOfReal(double v)
{
    if (v == 0)
        v = 0; // -0.0 and 0.0 are one value
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & (uint64_t(1) << 63)) ? ~bits : bits | (uint64_t(1) << 63);
}
