#pragma once
// A set of the values of a small enumeration (at most 32 values), one bit
// per value.

#include <cstdint>
#include <initializer_list>

namespace bh {

template <typename E> class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> values) {
        for (E value : values)
            Include(value);
    }

    constexpr void Include(E value) { fBits |= Bit(value); }
    constexpr void Exclude(E value) { fBits &= ~Bit(value); }
    constexpr bool Contains(E value) const { return (fBits & Bit(value)) != 0; }
    constexpr bool IsEmpty() const { return fBits == 0; }
    constexpr uint32_t GetBits() const { return fBits; }

    friend constexpr bool operator==(TEnumSet, TEnumSet) = default;

private:
    static constexpr uint32_t Bit(E value) { return 1u << static_cast<uint32_t>(value); }

    uint32_t fBits = 0;
};

} // namespace bh
