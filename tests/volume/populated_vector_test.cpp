#include "platform/returned_pages.h"
#include "volume/ntfs_types.h"
#include "volume/populated_vector.h"

#include <cstring>
#include <gtest/gtest.h>
#include <new>
#include <string>

namespace bh {
namespace {

// T's default value with its padding zero, as zeroed storage holds it.
template <class T> bool IsDefaultValue(const T& element) {
    alignas(T) unsigned char storage[sizeof(T)] = {};
    const T* expected = ::new (static_cast<void*>(storage)) T();
    return std::memcmp(static_cast<const void*>(expected), static_cast<const void*>(&element), sizeof(T)) ==
           0;
}

// The reader's tables as it sizes them: a first element set on a small
// table, then the whole table, storage present, grown without a fill.
template <class T> void ExpectGrownTableHoldsDefaults(const T& first) {
    for (size_t count : {size_t{2}, kReturnedPagesFrom / sizeof(T) - 1, kReturnedPagesFrom / sizeof(T) + 1}) {
        SCOPED_TRACE(std::to_string(count) + " elements");
        // A table used before, as a second pass over the volume finds it.
        TZeroedTable<T> table(count, first);
        ReleaseZeroedTable(table);
        table.resize(1);
        EXPECT_TRUE(IsDefaultValue(table[0]));
        table[0] = first;
        ReservePopulated(table, count);
        table.resize(count);
        EXPECT_EQ(
            std::memcmp(static_cast<const void*>(&table[0]), static_cast<const void*>(&first), sizeof(T)), 0);
        size_t others = 0;
        for (size_t i = 1; i < count; ++i)
            others += IsDefaultValue(table[i]) ? 1 : 0;
        EXPECT_EQ(others, count - 1);
    }
}

TEST(ZeroedTableTest, ElementsGrownFromEmptyTakeTheDefaultValue) {
    TNode node;
    node.NodeIndex = 7;
    node.NameIndex = 3;
    node.dwAttributes = 0x10;
    ExpectGrownTableHoldsDefaults(node);
    ExpectGrownTableHoldsDefaults(TStandardInformation(1, 2, 3));
}

} // namespace
} // namespace bh
