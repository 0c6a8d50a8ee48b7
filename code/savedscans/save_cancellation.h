#pragma once
// The cancellation check of the saved-scan writers.

#include "scan/indexed_tree_traversal.h"

namespace bh {

// Raises EAbort "Save scan cancelled" when IsCancelled is set and says so.
void CheckSaveCancelled(const TIsCancelledFunc& IsCancelled);

} // namespace bh
