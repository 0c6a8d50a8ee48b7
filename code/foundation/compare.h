#pragma once
// -1, 0 or 1 comparisons.

#include <cstdint>

namespace bh {

inline int32_t CompareInt64(int64_t a, int64_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A NaN compares equal to everything.
inline int32_t CompareDouble(double a, double b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace bh
