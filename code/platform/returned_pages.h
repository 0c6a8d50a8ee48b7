#pragma once
// Blocks whose pages go back to the system the moment they are freed. The
// memory manager keeps freed pages a while for speed, and only the thread
// that owns them takes them again: a large array that serves one step of a
// long task would stay resident through the next steps and add to the
// task's peak. Small blocks take the ordinary route.

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace bh {

// From this size a block is mapped from the system on its own.
inline constexpr size_t kReturnedPagesFrom = size_t{1} << 20;

// Zeroed pages of their own (std::bad_alloc when the system has none).
void* MapReturnedPages(size_t size);
// Gives back a block MapReturnedPages made of `size` bytes.
void UnmapReturnedPages(void* block, size_t size) noexcept;

template <typename T> class TReturnedPagesAllocator {
public:
    static_assert(alignof(T) <= 4096);
    using value_type = T;

    TReturnedPagesAllocator() = default;
    template <typename U> TReturnedPagesAllocator(const TReturnedPagesAllocator<U>&) noexcept {}

    T* allocate(size_t count) {
        if (count > std::numeric_limits<size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        if (count * sizeof(T) < kReturnedPagesFrom)
            return std::allocator<T>().allocate(count);
        return static_cast<T*>(MapReturnedPages(count * sizeof(T)));
    }
    void deallocate(T* block, size_t count) noexcept {
        if (count * sizeof(T) < kReturnedPagesFrom)
            std::allocator<T>().deallocate(block, count);
        else
            UnmapReturnedPages(block, count * sizeof(T));
    }

    template <typename U> bool operator==(const TReturnedPagesAllocator<U>&) const noexcept { return true; }
};

// A large array of one step of a task, given back whole when it goes.
template <typename T> using TReturnedPagesVector = std::vector<T, TReturnedPagesAllocator<T>>;

} // namespace bh
