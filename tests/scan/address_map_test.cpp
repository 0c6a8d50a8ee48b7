#include "scan/address_map.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace bh {
namespace {

// Keys spread like objects of a tree and keys that share their low bits, in
// numbers that make the table grow several times: each keeps its own value,
// and keys never put in are not found.
TEST(AddressMapTest, EveryKeyKeepsItsValueAcrossGrowth) {
    struct TCase {
        const char* Label;
        size_t Count;
        size_t Stride; // bytes between neighbouring keys
    };
    const TCase cases[] = {
        {"one key", 1, 64},
        {"adjacent objects", 5000, 64},
        {"keys at one low-bit pattern", 3000, size_t{1} << 20},
        {"exactly the growth limit", 14, 8},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        const auto keyAt = [&](size_t i) {
            return reinterpret_cast<const int*>(uintptr_t{0x10000} + i * c.Stride);
        };
        TAddressMap<int, size_t> map;
        EXPECT_EQ(map.Find(keyAt(0)), nullptr);
        for (size_t i = 0; i < c.Count; ++i) {
            EXPECT_EQ(map[keyAt(i)], 0u) << i;
            map[keyAt(i)] = i + 1;
        }
        EXPECT_EQ(map.Count(), c.Count);
        for (size_t i = 0; i < c.Count; ++i) {
            ASSERT_TRUE(map.Contains(keyAt(i))) << i;
            EXPECT_EQ(*map.Find(keyAt(i)), i + 1) << i;
        }
        for (size_t i = c.Count; i < 2 * c.Count; ++i)
            EXPECT_FALSE(map.Contains(keyAt(i))) << i;
        EXPECT_EQ(map.Count(), c.Count); // looking up put nothing in
    }
}

// A map moved out leaves an empty one that answers lookups.
TEST(AddressMapTest, AMovedMapLeavesAnEmptyOne) {
    int a = 0, b = 0;
    TAddressMap<int, int> map;
    map[&a] = 7;
    TAddressMap<int, int> moved = std::move(map);
    EXPECT_TRUE(map.Empty());
    EXPECT_FALSE(map.Contains(&a));
    map[&b] = 3;
    EXPECT_EQ(*moved.Find(&a), 7);
    EXPECT_FALSE(moved.Contains(&b));
    EXPECT_EQ(*map.Find(&b), 3);
}

} // namespace
} // namespace bh
