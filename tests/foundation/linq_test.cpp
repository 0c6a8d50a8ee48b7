/*
 * Tests a list query whose steps return new queries and leave their source unchanged. Queries are
 * made from vectors, other containers or another query and are read back with ToArray, Count or
 * the element methods. Besides results, the tests fix how misuse is reported: empty queries,
 * positions out of range, types without equality and comparisons that contradict themselves.
 */
#include "foundation/linq.h"

#include <gtest/gtest.h>
#include <list>
#include <string>

namespace bh {
namespace {

TEST(Linq, EmptyQuery) {
    auto empty = TLinq<std::string>::Create(std::vector<std::string>{});
    EXPECT_EQ(empty->Count(), 0);
    EXPECT_EQ(empty->FirstOrDefault(), "");
    EXPECT_EQ(empty->LastOrDefault(), "");
    // Caught by hand because the message is checked as well as the type.
    try {
        empty->First();
        FAIL() << "First of an empty query";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Collection has no elements");
    }
    EXPECT_THROW(empty->Last(), Exception);
    EXPECT_EQ(TLinq<int*>::Create(std::vector<int*>{})->FirstOrDefault(), nullptr);
}

TEST(Linq, StepsMakeNewQueriesAndLeaveTheSourceAlone) {
    auto source = TLinq<int>::Create(std::vector<int>{3, 1, 2});
    auto none = source->Where([](const int&) { return false; });
    EXPECT_EQ(none->Count(), 0);
    EXPECT_EQ(source->ToArray(), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(source->Where([](const int& v) { return v != 1; })->ToArray(), (std::vector<int>{3, 2}));

    // A negative result puts the left value first. The difference is fine for these small numbers
    // but could overflow for large ones.
    auto byValue = [](const int& l, const int& r) { return l - r; };
    EXPECT_EQ(source->OrderBy(byValue)->ToArray(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(source->OrderByDescending(byValue)->ToArray(), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(source->First(), 3);
    EXPECT_EQ(source->Last(), 2);
    EXPECT_EQ(source->ElementAt(1), 1);
    EXPECT_EQ(TLinq<int>::Create(source)->Count(), 3);
    std::list<int> collection{5, 6};
    EXPECT_EQ(TLinq<int>::Create(collection)->ToArray(), (std::vector<int>{5, 6}));

    // An exception from the caller's function leaves the source as it was.
    EXPECT_THROW(source->Where([](const int& v) -> bool { throw std::runtime_error(std::to_string(v)); }),
                 std::runtime_error);
    // The exception came out of Where itself, so the filter runs at once and not when the result
    // is read.
    EXPECT_EQ(source->Count(), 3);
}

TEST(Linq, TakeAndElementAtCheckTheirRange) {
    auto source = TLinq<int>::Create(std::vector<int>{1, 2, 3});
    EXPECT_EQ(source->Take(0)->Count(), 0);
    // Take accepts the full count, 3, while the last valid index for ElementAt is 2.
    EXPECT_EQ(source->Take(3)->ToArray(), (std::vector<int>{1, 2, 3}));
    EXPECT_THROW(source->Take(4), EArgumentOutOfRangeException);
    EXPECT_THROW(source->Take(-1), EArgumentOutOfRangeException);
    EXPECT_THROW(source->ElementAt(3), EArgumentOutOfRangeException);
    EXPECT_THROW(source->ElementAt(-1), EArgumentOutOfRangeException);
}

TEST(Linq, ContainsComparesExactly) {
    auto paths = TLinq<std::string>::Create(std::vector<std::string>{"/Home/Anna", "/srv"});
    EXPECT_TRUE(paths->Contains("/srv"));
    EXPECT_FALSE(paths->Contains("/home/anna"));
    int a = 1, b = 1;
    auto nodes = TLinq<int*>::Create(std::vector<int*>{&a});
    EXPECT_TRUE(nodes->Contains(&a));
    EXPECT_FALSE(nodes->Contains(&b)); // identity, not value
    // Without an equality operator the query still compiles; Contains throws when it is called.
    struct TNoEquality {
        int Value = 0;
    };
    auto records = TLinq<TNoEquality>::Create(std::vector<TNoEquality>{{1}});
    EXPECT_THROW(records->Contains(TNoEquality{1}), ENotSupportedException);
}

TEST(Linq, InconsistentComparisonStaysInsideTheList) {
    // A self-contradicting comparison is undefined behaviour for std::sort, which may then leave
    // the range. Here the sort must finish with all 200 elements, in whatever order.
    std::vector<int> values(200);
    for (int i = 0; i < 200; ++i)
        values[static_cast<size_t>(i)] = i % 7;
    // Claims "left first" for every pair, which no order satisfies.
    auto sorted = TLinq<int>::Create(values)->OrderBy([](const int&, const int&) { return -1; });
    EXPECT_EQ(sorted->Count(), 200);
}

} // namespace
} // namespace bh
