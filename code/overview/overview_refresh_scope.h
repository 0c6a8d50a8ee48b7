#pragma once
// What one overview refresh recalculates.

#include <cstdint>

namespace bh {

enum class TOverviewRefreshScope : uint8_t {
    Full,           // every section
    ComparisonOnly, // WHAT CHANGED against another saved scan
    DiscoveryOnly,  // the rows fed by the drive's discoveries
};

// Whether the rows on screen stay until the new ones arrive.
enum class TExistingRows : uint8_t { Replace, Preserve };

} // namespace bh
