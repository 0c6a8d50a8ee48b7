#include "scan/child_array.h"
#include "scan/entry_arena.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace bh {
namespace {

// A list sized in the arena keeps its items when it outgrows that storage,
// and the arena gets the block back (the next block of that size is it), or
// keeps it for its own end where no arena is named.
TEST(ChildArrayTest, ArenaStorageIsGivenBackWhenTheListGrowsOrGoes) {
    enum class TLeave { ByGrowing, ByRelease, ByReleaseAtTheEnd };
    for (const TLeave leave : {TLeave::ByGrowing, TLeave::ByRelease, TLeave::ByReleaseAtTheEnd}) {
        SCOPED_TRACE(static_cast<int>(leave));
        TEntryArena arena;
        std::vector<int> items(40);
        TChildArray<int> list;
        list.ReserveExactlyIn(arena, 3);
        EXPECT_TRUE(list.IsInArena());
        EXPECT_EQ(list.Capacity(), 3u);
        for (int i = 0; i < 3; ++i)
            list.Append(&items[i], &arena);
        EXPECT_EQ(list.Capacity(), 3u); // exactly what the listing asked for
        void* const storage = const_cast<int**>(list.View().data());
        if (leave == TLeave::ByGrowing) {
            for (int i = 3; i < 40; ++i)
                list.Append(&items[i], &arena);
            EXPECT_FALSE(list.IsInArena());
            ASSERT_EQ(list.Count(), 40u);
            for (uint32_t i = 0; i < 40; ++i)
                EXPECT_EQ(list[i], &items[i]);
        } else {
            list.Release(leave == TLeave::ByRelease ? &arena : nullptr);
            EXPECT_EQ(list.Count(), 0u);
            EXPECT_EQ(list.Capacity(), 0u);
        }
        void* const next = arena.Allocate(3 * sizeof(int*), alignof(int*));
        if (leave == TLeave::ByReleaseAtTheEnd)
            EXPECT_NE(next, storage);
        else
            EXPECT_EQ(next, storage);
    }
}

} // namespace
} // namespace bh
