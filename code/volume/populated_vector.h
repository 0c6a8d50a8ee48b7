#pragma once
// Large per-record tables and read buffers: faulted in with one request, not
// page by page as the pass first writes them, and buffers grown unfilled.

#include "platform/memory_populate.h"

#include <cstddef>
#include <cstdint>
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

} // namespace bh
