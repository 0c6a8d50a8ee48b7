#pragma once
// A folder's list of child pointers: sixteen bytes in the folder, growing by
// half its size, in insertion order. The count may be read by any thread;
// the items only by one that excludes changes (the folder's lock).

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>

namespace bh {

template <typename T> class TChildArray {
public:
    TChildArray() = default;
    ~TChildArray() { std::free(fItems); }
    TChildArray(const TChildArray&) = delete;
    TChildArray& operator=(const TChildArray&) = delete;

    uint32_t Count() const { return fCount.load(std::memory_order_relaxed); }
    uint32_t Capacity() const { return fCapacity; }
    T* operator[](uint32_t index) const { return fItems[index]; }
    std::span<T* const> View() const { return {fItems, Count()}; }

    void Append(T* item) {
        const uint32_t count = Count();
        if (count == fCapacity)
            Reserve(fCapacity < 16 ? (fCapacity ? fCapacity * 2 : 4) : fCapacity + fCapacity / 2);
        fItems[count] = item;
        fCount.store(count + 1, std::memory_order_relaxed);
    }

    void Reserve(uint32_t capacity) {
        if (capacity <= fCapacity)
            return;
        auto* grown = static_cast<T**>(std::realloc(fItems, sizeof(T*) * capacity));
        if (!grown)
            throw std::bad_alloc();
        fItems = grown;
        fCapacity = capacity;
    }

    void EraseAt(uint32_t index) {
        const uint32_t count = Count();
        std::memmove(fItems + index, fItems + index + 1, sizeof(T*) * (count - index - 1));
        fCount.store(count - 1, std::memory_order_relaxed);
    }

    // Forgets the items (not freeing them) and the storage.
    void Release() {
        std::free(fItems);
        fItems = nullptr;
        fCount.store(0, std::memory_order_relaxed);
        fCapacity = 0;
    }

private:
    T** fItems = nullptr;
    std::atomic<uint32_t> fCount{0};
    uint32_t fCapacity = 0;
};

} // namespace bh
