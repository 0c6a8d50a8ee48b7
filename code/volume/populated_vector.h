#pragma once
// Large per-record tables and read buffers: faulted in with one request, not
// page by page as the pass first writes them, and buffers grown unfilled.

#include "platform/memory_populate.h"
#include "platform/returned_pages.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace bh {

// Room for `count` elements in `v`, its storage present; the elements it
// holds are kept.
template <class T, class A> void ReservePopulated(std::vector<T, A>& v, size_t count) {
    if (v.capacity() >= count)
        return;
    v.reserve(count);
    AdviseHugePages(v.data(), count * sizeof(T));
    PopulateMemory(v.data(), count * sizeof(T));
}

// Leaves the elements a vector grows by as they are, where the standard
// allocator value-initializes them (zero for plain numbers).
template <class T> class TUnfilledAllocator : public std::allocator<T> {
public:
    using value_type = T;
    template <class U> struct rebind { using other = TUnfilledAllocator<U>; };

    TUnfilledAllocator() = default;
    template <class U> TUnfilledAllocator(const TUnfilledAllocator<U>&) noexcept {}

    template <class U> void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args> void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};

// Bytes that a read fills before anything looks at them: zeroing them first
// would only write each byte twice.
using TUnfilledBytes = std::vector<uint8_t, TUnfilledAllocator<uint8_t>>;

// Storage that comes zeroed: large blocks are fresh pages of their own,
// which the system zeroes anyway, small ones are cleared here. A vector
// grown from empty then takes its new elements as those zero bytes instead
// of writing them again, so T's default value must be all zero bytes; and a
// vector that shrank must be emptied before it grows again, or its old
// elements would show through.
template <class T> class TZeroedAllocator {
public:
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    using value_type = T;

    TZeroedAllocator() = default;
    template <class U> TZeroedAllocator(const TZeroedAllocator<U>&) noexcept {}

    T* allocate(size_t count) {
        T* block = TReturnedPagesAllocator<T>().allocate(count);
        if (count * sizeof(T) < kReturnedPagesFrom)
            std::memset(static_cast<void*>(block), 0, count * sizeof(T));
        return block;
    }
    void deallocate(T* block, size_t count) noexcept {
        TReturnedPagesAllocator<T>().deallocate(block, count);
    }

    template <class U> void construct(U*) noexcept {}
    template <class U, class... Args> void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }

    template <class U> bool operator==(const TZeroedAllocator<U>&) const noexcept { return true; }
};

// A per-record table that starts zeroed (see TZeroedAllocator).
template <class T> using TZeroedTable = std::vector<T, TZeroedAllocator<T>>;

// Empties the table and gives its storage back, so that it grows again on
// fresh zeroed storage (clear() or `= {}` would keep the old storage).
template <class T> void ReleaseZeroedTable(TZeroedTable<T>& table) noexcept {
    TZeroedTable<T>().swap(table);
}

} // namespace bh
