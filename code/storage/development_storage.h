#pragma once
// The development part of the storage analysis: the builders of the
// development kinds (27 to 40), the project discoveries, the one walk of the
// scan tree that also fills the Lightroom, DaVinci, Outlook and VMware rows,
// and the merged development rows. The consumer analysis calls it at three
// points of its run; it does nothing yet.

#include "storage/consumer_analysis.h"
#include "storage/consumer_storage_types.h"

#include <vector>

namespace bh {

class TDevelopmentStorage {
public:
    explicit TDevelopmentStorage(TConsumerAnalysis& analysis) : fAnalysis(analysis) {}

    // Appends the builders of the development kinds to the analysis' list,
    // where the creation order puts them (after Dropbox's).
    void CreateBuilders();
    // After the quick rows: the project discoveries, the preparation of the
    // build-output claims, the walk of the scan tree, the possibly orphaned
    // virtual disks and the VMware details.
    void Collect();
    // After the other rows: the development rows in kind order, each with
    // its failure row where one applies.
    void AppendRows(std::vector<TConsumerStorageInfo>& rows);

private:
    [[maybe_unused]] TConsumerAnalysis& fAnalysis;
};

} // namespace bh
