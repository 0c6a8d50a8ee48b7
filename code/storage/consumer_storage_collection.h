#pragma once
// The part of the storage analysis that needs no walk of the scan tree: the
// builders of every category in the catalogue's order (the development
// builders where the order puts them), then the Downloads row, the rows from
// other programs' settings and the rows from fixed locations, each source
// of rows guarded on its own and followed by the checks of the analysis.

#include "storage/consumer_analysis.h"

namespace bh {

// Fills the analysis' builder list; throws TConsumerAnalysisCancelled at a
// check that finds the analysis cancelled.
void CollectConsumerStorage(TConsumerAnalysis& analysis);

} // namespace bh
