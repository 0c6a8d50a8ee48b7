#include "platform/thread_pool.h"
#include "scan/listing_pool.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Folders handed on from a task of a scope's pool stay on that pool; the
// shared pool serves where no scope is, and an inner scope gives way to the
// outer one when it ends.
TEST(ListingPoolTest, ATaskOfAScopeHandsOnToItsPoolAndTheSharedPoolServesOutside) {
    EXPECT_EQ(&ListingPool(), &TThreadPool::Default());
    {
        const TListingPoolScope scope;
        TThreadPool* scopePool = &ListingPool();
        EXPECT_NE(scopePool, &TThreadPool::Default());
        TThreadPool* seenInTask = nullptr;
        scopePool->Run([&seenInTask] { seenInTask = &ListingPool(); })->Wait();
        EXPECT_EQ(seenInTask, scopePool);
        {
            const TListingPoolScope inner;
            EXPECT_NE(&ListingPool(), scopePool);
            EXPECT_NE(&ListingPool(), &TThreadPool::Default());
        }
        EXPECT_EQ(&ListingPool(), scopePool);
    }
    EXPECT_EQ(&ListingPool(), &TThreadPool::Default());
}

} // namespace
} // namespace bh
