#pragma once
// The sizes a volume reader hands out, summed the way the scan tree sums them
// into its root's totals (and so into every folder's): a file whose sizes
// would take a sum past INT64_MAX is damage the reader skips, never a total
// that wraps. One sum for logical and one for allocated sizes, each taken
// once per name the file will have in the tree.

#include <cstdint>

namespace bh {

class TVolumeSizeBudget {
public:
    static constexpr uint64_t kLimit = uint64_t{INT64_MAX};

    // Takes `names` times each size when both sums stay within kLimit; false,
    // and nothing taken, otherwise.
    bool TryTake(uint64_t logicalSize, uint64_t allocatedSize, uint64_t names = 1) {
        uint64_t logical, allocated;
        if (!Sum(fLogical, logicalSize, names, logical) || !Sum(fAllocated, allocatedSize, names, allocated))
            return false;
        fLogical = logical;
        fAllocated = allocated;
        return true;
    }

    uint64_t GetLogical() const { return fLogical; }
    uint64_t GetAllocated() const { return fAllocated; }

private:
    static bool Sum(uint64_t sum, uint64_t size, uint64_t names, uint64_t& result) {
        uint64_t added;
        if (__builtin_mul_overflow(size, names, &added) || added > kLimit - sum)
            return false;
        result = sum + added;
        return true;
    }

    uint64_t fLogical = 0;
    uint64_t fAllocated = 0;
};

} // namespace bh
