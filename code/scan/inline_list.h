/*
 * Keeps a short sequence either in a buffer inside the object or in one heap block, the two
 * sharing a union. fCapacity alone tells which is in use: above InlineCount the union holds the
 * pointer, otherwise the values. Every access goes through Data(), which makes that choice, so the
 * capacity and the union must change together. Removing values never brings a list back from the
 * heap.
 */
#pragma once
// A list of small trivially copyable values that keeps its first ones inside
// itself: most physical files have two names, and their lists then cost no
// allocation of their own. Order is kept; taking a value out moves the later
// ones down.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace bh {

template <typename T, size_t InlineCount = 2> class TInlineList {
    // Values are moved with raw memory copies, hence trivially copyable; the size condition keeps
    // the pointer from making the union larger than the inline values.
    static_assert(std::is_trivially_copyable_v<T> && InlineCount * sizeof(T) >= sizeof(T*));

public:
    TInlineList() = default;
    TInlineList(const TInlineList& other) { Append(other.begin(), other.fSize); }
    TInlineList(TInlineList&& other) noexcept { TakeFrom(other); }
    TInlineList& operator=(const TInlineList& other) {
        if (this != &other) {
            clear();
            Append(other.begin(), other.fSize);
        }
        return *this;
    }
    TInlineList& operator=(TInlineList&& other) noexcept {
        if (this != &other) {
            // The old block must go first, since TakeFrom overwrites the union and would lose its
            // pointer.
            Free();
            TakeFrom(other);
        }
        return *this;
    }
    ~TInlineList() { Free(); }

    T* begin() { return Data(); }
    T* end() { return Data() + fSize; }
    const T* begin() const { return Data(); }
    const T* end() const { return Data() + fSize; }
    size_t size() const { return fSize; }
    bool empty() const { return fSize == 0; }
    T& operator[](size_t i) {
        assert(i < fSize);
        return Data()[i];
    }
    const T& operator[](size_t i) const {
        assert(i < fSize);
        return Data()[i];
    }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return (*this)[fSize - 1]; }
    const T& back() const { return (*this)[fSize - 1]; }

    void reserve(size_t count) {
        if (count > fCapacity)
            Grow(count);
    }
    void push_back(const T& value) {
        // With the default InlineCount the capacity goes 2, 4, 8.
        if (fSize == fCapacity)
            Grow(fCapacity * 2);
        Data()[fSize++] = value;
    }
    // Takes out the value at `at`; returns where the next one now is.
    T* erase(const T* at) {
        T* data = Data();
        const auto index = static_cast<size_t>(at - data);
        assert(index < fSize);
        // With four values and index 1, the two later ones move down; for the last value nothing
        // moves.
        std::memmove(data + index, data + index + 1, (fSize - index - 1) * sizeof(T));
        --fSize;
        return data + index;
    }
    // Takes out every value equal to `value`; returns how many went.
    size_t Remove(const T& value) {
        T* kept = std::remove(begin(), end(), value);
        const auto removed = static_cast<size_t>(end() - kept);
        fSize -= static_cast<uint32_t>(removed);
        return removed;
    }
    // Keeps the heap block, so refilling up to the same capacity allocates nothing.
    void clear() { fSize = 0; }

private:
    bool IsOnHeap() const { return fCapacity > InlineCount; }
    T* Data() { return IsOnHeap() ? fHeap : fInline; }
    const T* Data() const { return IsOnHeap() ? fHeap : fInline; }

    // `capacity` must exceed InlineCount, or Data() would take the new pointer for inline values.
    // The values are copied before Free, while Data() still finds the old storage.
    void Grow(size_t capacity) {
        T* grown = static_cast<T*>(::operator new(capacity * sizeof(T)));
        std::memcpy(grown, Data(), fSize * sizeof(T));
        Free();
        fHeap = grown;
        fCapacity = static_cast<uint32_t>(capacity);
    }
    void Append(const T* values, size_t count) {
        reserve(fSize + count);
        std::memcpy(Data() + fSize, values, count * sizeof(T));
        fSize += static_cast<uint32_t>(count);
    }
    // Resets only the capacity; fSize is left for the caller to set.
    void Free() {
        if (IsOnHeap())
            ::operator delete(fHeap);
        fCapacity = InlineCount;
    }
    // The source ends up empty and inline, so its destructor does not free the block handed over.
    void TakeFrom(TInlineList& other) {
        if (other.IsOnHeap())
            fHeap = other.fHeap;
        else
            std::memcpy(fInline, other.fInline, other.fSize * sizeof(T));
        fSize = std::exchange(other.fSize, 0);
        fCapacity = std::exchange(other.fCapacity, static_cast<uint32_t>(InlineCount));
    }

    union {
        T fInline[InlineCount];
        T* fHeap;
    };
    uint32_t fSize = 0;
    uint32_t fCapacity = InlineCount;
};

} // namespace bh
