#pragma once
// The cancellation checks of the saved-scan writers and of the loader.

#include "scan/indexed_tree_traversal.h"

#include <cstdint>

namespace bh {

// Raises EAbort "Save scan cancelled" when IsCancelled is set and says so.
void CheckSaveCancelled(const TIsCancelledFunc& isCancelled);
// Records a load reads between two looks at its cancellation.
inline constexpr int64_t kRecordsPerCancellationCheck = 4096;
// Raises EAbort "Saved scan load cancelled" likewise.
void CheckLoadCancelled(const TIsCancelledFunc& isCancelled);

} // namespace bh
