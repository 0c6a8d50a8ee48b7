#pragma once
// The category line of the diagnostic log ("ReclaimableDataCategory") that
// explains why a reclaimable category was or was not returned. Sixteen
// kinds write one: Firefox, Slack, Zoom, VS Code, Claude, Postman,
// Antigravity, Qoder, both Go kinds, Conda, Scoop, Chocolatey and the three
// Docker kinds.

#include "apps/reclaimable_data_builder.h"
#include "apps/reclaimable_data_types.h"
#include "storage/category_publication.h"

#include <cstdint>
#include <string>

namespace bh {

struct TToolCacheState;

// Rows of at least this many allocated bytes are returned.
constexpr int64_t kReclaimableThresholdBytes = kThreshold25MiB;

bool IsLoggedReclaimableKind(TReclaimableDataKind kind);

// "published" when the amount reaches the threshold; else "unavailable"
// when the kind's query was not available; else "below threshold" for an
// amount above 0 or a path; else "not found".
std::string FormatReclaimableStatus(int64_t amount, int32_t pathCount, bool published, bool available);

// The line's detail for the kind: fixed texts, the tools' texts for the Go,
// Conda, Scoop and Docker kinds, "" for the others and for the Windows-only
// kinds outside a Windows volume, where nothing was checked.
std::string GetCategoryCheckDetail(TReclaimableDataKind kind, const TToolCacheState& tools,
                                   bool windowsVolume);
// The Go kinds and the Docker kinds report their tools' flags; the others are available.
bool IsCategoryQueryAvailable(TReclaimableDataKind kind, const TToolCacheState& tools);

// Writes the builder's line (logged kinds only); `rootPath` is the scan root.
void LogReclaimableCategory(const TReclaimableDataBuilder& builder, const TToolCacheState& tools,
                            bool windowsVolume, const std::string& rootPath);

} // namespace bh
