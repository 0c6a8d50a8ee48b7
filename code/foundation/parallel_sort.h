#pragma once
// Sorting a large array on the shared pool: equal slices are sorted at once,
// then merged pairwise, each level's merges at once. Not stable, like
// std::sort; small arrays are sorted on the caller's thread.

#include "foundation/parallel.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bh {

// Below this many values one thread sorts them.
constexpr size_t kParallelSortThreshold = 65536;

template <typename T, typename Less>
void ParallelSort(std::vector<T>& values, const Less& less, int32_t maxTaskCount = -1) {
    const int32_t tasks =
        std::min<int64_t>(parallel_detail::EffectiveTaskCount(maxTaskCount),
                          static_cast<int64_t>(values.size() / (kParallelSortThreshold / 4)));
    if (values.size() < kParallelSortThreshold || tasks < 2) {
        std::sort(values.begin(), values.end(), less);
        return;
    }
    const std::vector<TIndexRange> slices = MakeIndexRanges(static_cast<int32_t>(values.size()), tasks);
    TForEach<TIndexRange>::ForEach(
        slices, nullptr,
        [&](const TIndexRange& r, int32_t) {
            std::sort(values.begin() + r.FirstIndex, values.begin() + r.LastIndex + 1, less);
        },
        tasks);
    // Runs as their bounds: run i is [bounds[i], bounds[i + 1]).
    std::vector<size_t> bounds;
    for (const TIndexRange& r : slices)
        bounds.push_back(static_cast<size_t>(r.FirstIndex));
    bounds.push_back(values.size());
    std::vector<T> buffer(values.size());
    std::vector<T>* from = &values;
    std::vector<T>* to = &buffer;
    while (bounds.size() > 2) {
        std::vector<size_t> pairs; // the first run of each pair
        for (size_t i = 0; i + 1 < bounds.size(); i += 2)
            pairs.push_back(i);
        TForEach<size_t>::ForEach(
            pairs, nullptr,
            [&](const size_t& i, int32_t) {
                const auto first = from->begin();
                if (i + 2 < bounds.size())
                    std::merge(first + bounds[i], first + bounds[i + 1], first + bounds[i + 1],
                               first + bounds[i + 2], to->begin() + bounds[i], less);
                else
                    std::copy(first + bounds[i], first + bounds[i + 1], to->begin() + bounds[i]);
            },
            tasks);
        std::vector<size_t> merged;
        for (size_t i = 0; i < bounds.size(); i += 2)
            merged.push_back(bounds[i]);
        if (merged.back() != values.size())
            merged.push_back(values.size());
        bounds = std::move(merged);
        std::swap(from, to);
    }
    if (from != &values)
        values.swap(buffer);
}

} // namespace bh
