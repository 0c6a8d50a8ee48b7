#pragma once
// Small immutable queries over in-memory sequences: every step that yields a
// sequence makes a new query over a new list, the source stays unchanged.

#include "platform/exceptions.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace bh {

template <typename T> using TWhereFunc = std::function<bool(const T&)>;
// Negative: left first; 0: equal; positive: right first.
template <typename T> using TCompareFunc = std::function<int32_t(const T& left, const T& right)>;

template <typename T> class ILinq;
template <typename T> using ILinqPtr = std::shared_ptr<ILinq<T>>;

template <typename T> class ILinq {
public:
    virtual ~ILinq() = default;
    virtual ILinqPtr<T> Where(const TWhereFunc<T>& func) const = 0;
    virtual ILinqPtr<T> OrderBy(const TCompareFunc<T>& func) const = 0;
    virtual ILinqPtr<T> OrderByDescending(const TCompareFunc<T>& func) const = 0;
    // First and Last raise Exception "Collection has no elements" on an empty query.
    virtual T First() const = 0;
    virtual T FirstOrDefault() const = 0;
    virtual T Last() const = 0;
    virtual T LastOrDefault() const = 0;
    // The first aLimit items; a limit below 0 or above Count raises EArgumentOutOfRangeException.
    virtual ILinqPtr<T> Take(int32_t aLimit) const = 0;
    virtual int32_t Count() const = 0;
    virtual std::vector<T> ToArray() const = 0;
    // Equality by ==; a type without it raises ENotSupportedException.
    virtual bool Contains(const T& value) const = 0;
    // An index outside 0 to Count - 1 raises EArgumentOutOfRangeException.
    virtual T ElementAt(int32_t index) const = 0;
};

template <typename T> class TLinq final : public ILinq<T> {
public:
    static ILinqPtr<T> Create(std::vector<T> values) { return std::make_shared<TLinq>(std::move(values)); }
    static ILinqPtr<T> Create(const ILinqPtr<T>& query) { return Create(query->ToArray()); }
    template <typename Collection>
    requires(!std::same_as<std::remove_cvref_t<Collection>, std::vector<T>>) static ILinqPtr<T> Create(
        const Collection& collection) {
        return Create(std::vector<T>(std::begin(collection), std::end(collection)));
    }

    explicit TLinq(std::vector<T> values) : fList(std::move(values)) {}

    ILinqPtr<T> Where(const TWhereFunc<T>& func) const override {
        std::vector<T> kept;
        for (const T& item : fList)
            if (func(item))
                kept.push_back(item);
        return Create(std::move(kept));
    }

    ILinqPtr<T> OrderBy(const TCompareFunc<T>& func) const override { return Sorted(func, false); }
    ILinqPtr<T> OrderByDescending(const TCompareFunc<T>& func) const override { return Sorted(func, true); }

    T First() const override { return fList.empty() ? NoElements() : fList.front(); }
    T FirstOrDefault() const override { return fList.empty() ? T{} : fList.front(); }
    T Last() const override { return fList.empty() ? NoElements() : fList.back(); }
    T LastOrDefault() const override { return fList.empty() ? T{} : fList.back(); }

    ILinqPtr<T> Take(int32_t aLimit) const override {
        if (aLimit < 0 || aLimit > Count())
            OutOfRange(aLimit);
        return Create(std::vector<T>(fList.begin(), fList.begin() + aLimit));
    }

    int32_t Count() const override { return static_cast<int32_t>(fList.size()); }
    std::vector<T> ToArray() const override { return fList; }

    bool Contains(const T& value) const override {
        if constexpr (std::equality_comparable<T>)
            return std::find(fList.begin(), fList.end(), value) != fList.end();
        else
            throw ENotSupportedException("Contains needs an equality of the item type");
    }

    T ElementAt(int32_t index) const override {
        if (index < 0 || index >= Count())
            OutOfRange(index);
        return fList[static_cast<size_t>(index)];
    }

private:
    // A stable merge sort: it stays within the list even when the caller's
    // comparison is inconsistent.
    ILinqPtr<T> Sorted(const TCompareFunc<T>& func, bool descending) const {
        std::vector<T> copy = fList;
        std::stable_sort(copy.begin(), copy.end(), [&](const T& left, const T& right) {
            int32_t order = func(left, right);
            return descending ? order > 0 : order < 0;
        });
        return Create(std::move(copy));
    }

    [[noreturn]] static T NoElements() { throw Exception("Collection has no elements"); }
    [[noreturn]] static void OutOfRange(int32_t index) {
        throw EArgumentOutOfRangeException("Argument out of range (" + std::to_string(index) + ")");
    }

    const std::vector<T> fList;
};

} // namespace bh
