#pragma once
// A folder's list of child pointers: sixteen bytes in the folder, growing by
// half its size, in insertion order. The count may be read by any thread;
// the items only by one that excludes changes (the folder's lock).
// A listing sizes the list once, exactly, in its tree's arena; a list that
// outgrows that storage moves to the heap and hands the arena's block back.

#include "scan/entry_arena.h"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>

namespace bh {

template <typename T> class TChildArray {
public:
    TChildArray() = default;
    ~TChildArray() {
        if (!IsInArena())
            std::free(fItems);
    }
    TChildArray(const TChildArray&) = delete;
    TChildArray& operator=(const TChildArray&) = delete;

    uint32_t Count() const { return fCount.load(std::memory_order_relaxed); }
    uint32_t Capacity() const { return fCapacity & ~kInArena; }
    T* operator[](uint32_t index) const { return fItems[index]; }
    std::span<T* const> View() const { return {fItems, Count()}; }
    bool IsInArena() const { return (fCapacity & kInArena) != 0; }

    // `arena`: the tree's, which takes back storage it gave; nullptr where it
    // frees it whole (the tree's end) or gave none.
    void Append(T* item, TEntryArena* arena) {
        const uint32_t count = Count();
        const uint32_t capacity = Capacity();
        if (count == capacity)
            Reserve(capacity < 16 ? (capacity ? capacity * 2 : 4) : capacity + capacity / 2, arena);
        fItems[count] = item;
        fCount.store(count + 1, std::memory_order_relaxed);
    }

    void Reserve(uint32_t capacity, TEntryArena* arena) {
        if (capacity <= Capacity())
            return;
        T** grown = nullptr;
        if (IsInArena()) {
            grown = static_cast<T**>(std::malloc(sizeof(T*) * capacity));
            if (!grown)
                throw std::bad_alloc();
            std::memcpy(grown, fItems, sizeof(T*) * Count());
            GiveBackToArena(arena);
        } else {
            grown = static_cast<T**>(std::realloc(fItems, sizeof(T*) * capacity));
            if (!grown)
                throw std::bad_alloc();
        }
        fItems = grown;
        fCapacity = capacity;
    }

    // Storage for exactly `capacity` items from the arena, for a list that
    // has none yet.
    void ReserveExactlyIn(TEntryArena& arena, uint32_t capacity) {
        assert(fItems == nullptr && Count() == 0);
        if (capacity == 0 || capacity >= kInArena)
            return;
        fItems = static_cast<T**>(arena.Allocate(sizeof(T*) * capacity, alignof(T*)));
        fCapacity = capacity | kInArena;
    }

    void EraseAt(uint32_t index) {
        const uint32_t count = Count();
        std::memmove(fItems + index, fItems + index + 1, sizeof(T*) * (count - index - 1));
        fCount.store(count - 1, std::memory_order_relaxed);
    }

    // Forgets the items (not freeing them) and the storage.
    void Release(TEntryArena* arena) {
        if (IsInArena())
            GiveBackToArena(arena);
        else
            std::free(fItems);
        fItems = nullptr;
        fCount.store(0, std::memory_order_relaxed);
        fCapacity = 0;
    }

private:
    // Set in fCapacity while the items sit in the arena.
    static constexpr uint32_t kInArena = 1u << 31;

    void GiveBackToArena(TEntryArena* arena) {
        if (arena)
            arena->Release(fItems, sizeof(T*) * Capacity(), alignof(T*));
    }

    T** fItems = nullptr;
    std::atomic<uint32_t> fCount{0};
    uint32_t fCapacity = 0;
};

} // namespace bh
