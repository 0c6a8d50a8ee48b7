#include "volume/volume_size_budget.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

constexpr uint64_t kMax = TVolumeSizeBudget::kLimit;

TEST(VolumeSizeBudget, TakesWhatFitsAndNothingOfWhatDoesNot) {
    TVolumeSizeBudget budget;
    EXPECT_TRUE(budget.TryTake(kMax - 10, 4096));
    // The logical sum would pass the limit: the allocation is not taken either.
    EXPECT_FALSE(budget.TryTake(11, 0));
    EXPECT_EQ(budget.GetLogical(), kMax - 10);
    EXPECT_EQ(budget.GetAllocated(), 4096u);
    EXPECT_TRUE(budget.TryTake(10, kMax - 4096));
    EXPECT_EQ(budget.GetLogical(), kMax);
    EXPECT_EQ(budget.GetAllocated(), kMax);
    EXPECT_TRUE(budget.TryTake(0, 0, 1000));
    EXPECT_FALSE(budget.TryTake(0, 1));
}

TEST(VolumeSizeBudget, EveryNameCountsAndTheirProductMayNotWrap) {
    TVolumeSizeBudget budget;
    EXPECT_FALSE(budget.TryTake(uint64_t{1} << 62, 0, 2));
    EXPECT_TRUE(budget.TryTake((uint64_t{1} << 62) - 1, 0, 2));
    EXPECT_EQ(budget.GetLogical(), kMax - 1);
    // 2^33 * 2^31 is 2^64: as a 64-bit product it would be 0.
    TVolumeSizeBudget other;
    EXPECT_FALSE(other.TryTake(0, uint64_t{1} << 33, uint64_t{1} << 31));
    EXPECT_FALSE(other.TryTake(UINT64_MAX, 0));
    EXPECT_EQ(other.GetAllocated(), 0u);
}

} // namespace
} // namespace bh
