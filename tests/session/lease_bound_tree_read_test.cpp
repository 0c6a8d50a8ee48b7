// A run dropped while it waits lets go of the tree at once; a reading that
// already runs keeps the tree until it ends, and one that had not begun
// never begins.

#include "session/lease_bound_tree_read.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

struct TLeaseFixture {
    int Released = 0;
    std::shared_ptr<TTreeReaderLeases> Leases = TTreeReaderLeases::Create([this] { ++Released; });
    TLeaseBoundTreeRead Read{Leases->Acquire(true)};
};

TEST(LeaseBoundTreeReadTest, TheLeaseEndsOnceAndAReadingNeverBeginsAfterIt) {
    {
        SCOPED_TRACE("dropped before the reading");
        TLeaseFixture f;
        f.Read.End();
        EXPECT_EQ(f.Released, 1);
        bool ran = false;
        EXPECT_FALSE(f.Read.Read([&] { ran = true; }));
        EXPECT_FALSE(ran);
        EXPECT_FALSE(f.Leases->HasActive());
    }
    {
        SCOPED_TRACE("dropped while the reading runs");
        TLeaseFixture f;
        bool activeAtDrop = false;
        EXPECT_TRUE(f.Read.Read([&] {
            f.Read.End();
            activeAtDrop = f.Leases->HasActive();
        }));
        EXPECT_TRUE(activeAtDrop) << "the tree went while it was read";
        EXPECT_EQ(f.Released, 1);
        f.Read.End();
        EXPECT_EQ(f.Released, 1);
    }
    {
        SCOPED_TRACE("the reading ran, then the run ended");
        TLeaseFixture f;
        EXPECT_TRUE(f.Read.Read([] {}));
        EXPECT_EQ(f.Released, 1);
        EXPECT_FALSE(f.Read.Read([] {}));
        f.Read.End();
        EXPECT_EQ(f.Released, 1);
    }
}

} // namespace
} // namespace bh
