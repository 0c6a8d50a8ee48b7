#pragma once
// What the review lists share without a window: the value of one row, the
// first selection, the one sort rule of their rows, the running sums of
// allocated sizes that price any range of rows at once, and the selection
// totals that never fall below 0.

#include "platform/text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

enum TReviewInitialSelection : uint8_t { risAll, risNewest, risOldest, risLargest };

// The columns of a review list, in their order.
enum TReviewColumn : int32_t { rcName = 0, rcFolder = 1, rcAllocated = 2, rcModified = 3 };
constexpr int32_t kReviewColumnCount = 4;

// One row, whatever list it comes from.
struct TReviewFileValue {
    std::string Path;
    std::string Name;
    std::string Folder;
    int64_t AllocatedSize = 0;
    int64_t Modified = 0;    // FILETIME count
    int32_t ImageIndex = -2; // -2: not looked up yet
    bool IsFolder = false;
};

// The sort rule of a review list, for any row with Name, Folder,
// AllocatedSize and Modified: by the column (names ignoring the case of
// ASCII letters), negated for descending; then, whatever the direction,
// larger first under Modified and older first under Allocated; then by name.
template <typename TRow>
int32_t CompareReviewRows(const TRow& a, const TRow& b, int32_t column, bool ascending) {
    auto order = [](int64_t x, int64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
    int32_t result = 0;
    switch (column) {
    case rcName:
        result = CompareTextAscii(a.Name, b.Name);
        break;
    case rcFolder:
        result = CompareTextAscii(a.Folder, b.Folder);
        break;
    case rcAllocated:
        result = order(a.AllocatedSize, b.AllocatedSize);
        break;
    default:
        result = order(a.Modified, b.Modified);
        break;
    }
    result = result < 0 ? -1 : (result > 0 ? 1 : 0);
    if (!ascending)
        result = -result;
    if (result == 0 && column == rcModified)
        result = order(b.AllocatedSize, a.AllocatedSize);
    if (result == 0 && column == rcAllocated)
        result = order(a.Modified, b.Modified);
    if (result == 0) {
        int32_t byName = CompareTextAscii(a.Name, b.Name);
        result = byName < 0 ? -1 : (byName > 0 ? 1 : 0);
    }
    return result;
}

// The direction a click on a column that is not sorted starts with:
// descending for Allocated, ascending for the others.
inline bool ReviewColumnStartsAscending(int32_t column) {
    return column != rcAllocated;
}

// Element 0 is 0, element i+1 element i plus the size of row i.
class TAllocatedPrefix {
public:
    TAllocatedPrefix() = default;
    explicit TAllocatedPrefix(std::vector<int64_t> sums) : fSums(std::move(sums)) {}

    // Valid only when it has exactly one element more than there are rows.
    bool FitsRows(size_t rowCount) const { return fSums.size() == rowCount + 1; }
    // The size of rows first..last (inclusive; both within the rows).
    int64_t RangeSize(size_t first, size_t last) const { return fSums[last + 1] - fSums[first]; }
    int64_t Total() const { return fSums.empty() ? 0 : fSums.back(); }
    const std::vector<int64_t>& Sums() const { return fSums; }
    void Clear() { fSums.clear(); }

private:
    std::vector<int64_t> fSums;
};

// The selected rows' count and allocated size as the selection notices
// report them; a removal never drives either below 0.
struct TReviewSelectionTotals {
    int64_t Count = 0;
    int64_t AllocatedSize = 0;

    void Add(int64_t count, int64_t size) {
        Count += count;
        AllocatedSize += size;
    }
    void Subtract(int64_t count, int64_t size) {
        Count = Count > count ? Count - count : 0;
        AllocatedSize = AllocatedSize > size ? AllocatedSize - size : 0;
    }
};

} // namespace bh
