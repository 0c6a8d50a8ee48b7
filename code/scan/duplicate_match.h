#pragma once
// The criteria of a duplicate search.

#include "foundation/enum_set.h"

#include <cstdint>

namespace bh {

enum TDuplicateMatch : uint8_t {
    dmName,      // names equal, the letters a-z folded
    dmSize,      // logical sizes equal
    dmContent,   // contents identical (implies dmSize)
    dmExtension, // carried for the exports; no comparison uses it
    dmDate,      // creation or last-write times at most a minute apart
};

using TDuplicateMatches = TEnumSet<TDuplicateMatch>;

} // namespace bh
