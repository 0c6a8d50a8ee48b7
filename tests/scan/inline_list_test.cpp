#include "scan/inline_list.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace bh {
namespace {

std::vector<int> ValuesOf(const TInlineList<int>& list) {
    return {list.begin(), list.end()};
}

TInlineList<int> ListOf(int count) {
    TInlineList<int> list;
    for (int i = 0; i < count; ++i)
        list.push_back(i);
    return list;
}

std::vector<int> Expected(int count) {
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(i);
    return values;
}

// Lists inside their own room, just past it and far past it: values keep
// their order through taking out, copying and moving, in either direction
// between the two kinds of storage.
TEST(InlineListTest, ValuesKeepTheirOrderInsideAndOutsideTheListsOwnRoom) {
    for (const int count : {0, 1, 2, 3, 9}) {
        SCOPED_TRACE(count);
        TInlineList<int> list = ListOf(count);
        EXPECT_EQ(ValuesOf(list), Expected(count));
        EXPECT_EQ(list.size(), static_cast<size_t>(count));

        TInlineList<int> copy(list);
        EXPECT_EQ(ValuesOf(copy), Expected(count));
        TInlineList<int> assigned = ListOf(5); // heap storage, overwritten
        assigned = list;
        EXPECT_EQ(ValuesOf(assigned), Expected(count));
        TInlineList<int> small = ListOf(1);
        small = std::move(copy);
        EXPECT_EQ(ValuesOf(small), Expected(count));
        EXPECT_TRUE(copy.empty());
        copy.push_back(42); // a list moved from is usable again
        EXPECT_EQ(ValuesOf(copy), std::vector<int>{42});

        if (count == 0)
            continue;
        // Taking out the first moves the rest down; Remove takes every equal one.
        list.erase(list.begin());
        std::vector<int> rest = Expected(count);
        rest.erase(rest.begin());
        EXPECT_EQ(ValuesOf(list), rest);
        list.push_back(count - 1);
        EXPECT_EQ(list.Remove(count - 1), count == 1 ? 1u : 2u);
        EXPECT_EQ(list.Remove(-1), 0u);
        rest.erase(std::remove(rest.begin(), rest.end(), count - 1), rest.end());
        EXPECT_EQ(ValuesOf(list), rest);
        EXPECT_EQ(ValuesOf(assigned), Expected(count)); // copies stay apart
    }
}

} // namespace
} // namespace bh
