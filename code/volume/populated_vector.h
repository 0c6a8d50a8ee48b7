#pragma once
// Large per-record tables faulted in with one request, not page by page as
// the pass first writes them.

#include "platform/memory_populate.h"

#include <cstddef>
#include <vector>

namespace bh {

// Room for `count` elements in `v`, its storage present; the elements it
// holds are kept.
template <class T> void ReservePopulated(std::vector<T>& v, size_t count) {
    if (v.capacity() >= count)
        return;
    v.reserve(count);
    AdviseHugePages(v.data(), count * sizeof(T));
    PopulateMemory(v.data(), count * sizeof(T));
}

} // namespace bh
