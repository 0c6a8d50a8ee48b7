#include "platform/returned_pages.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>

namespace bh {
namespace {

uint64_t ValueAt(size_t i) {
    return i * 0x9E3779B97F4A7C15ull + 1;
}

// Arrays below, at and above the size from which pages are mapped, built
// whole or grown across that size, hold their values and are freed by the
// route they were allocated by (a wrong one fails under the sanitizer).
TEST(ReturnedPages, ArraysOnEitherRouteHoldTheirValues) {
    constexpr size_t kMappedCount = kReturnedPagesFrom / sizeof(uint64_t);
    for (size_t count :
         {size_t{0}, size_t{1}, kMappedCount - 1, kMappedCount, kMappedCount + 1, 3 * kMappedCount + 5}) {
        SCOPED_TRACE(count);
        const TReturnedPagesVector<uint64_t> whole(count);
        EXPECT_EQ(static_cast<size_t>(std::count(whole.begin(), whole.end(), 0u)), count);

        TReturnedPagesVector<uint64_t> grown;
        for (size_t i = 0; i < count; ++i)
            grown.push_back(ValueAt(i));
        grown.shrink_to_fit();
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(grown[i], ValueAt(i)) << i;

        TReturnedPagesVector<uint64_t> copy = grown;
        grown.clear();
        grown.shrink_to_fit();
        ASSERT_EQ(copy.size(), count);
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(copy[i], ValueAt(i)) << i;
    }
}

} // namespace
} // namespace bh
