#pragma once
// Where each reclaimable category is measured: the Windows location table
// resolved inside a Windows volume (for every profile), or the Linux table
// of our own user. Every location is a folder looked up in the scan tree.

#include "apps/reclaimable_data_builder.h"
#include "apps/reclaimable_data_types.h"

#include <span>

namespace bh {

class TAnalysisTarget;
class TIndexedRootFolder;
class TToolCacheResolver;

struct TReclaimableMeasureContext {
    TIndexedRootFolder* Scan = nullptr;
    const TAnalysisTarget& Target;
    const TReclaimableDataCancellationCheck& IsCancelled;
    TToolCacheResolver& Tools;
};

// The generated cache folders of an Electron application: its folder (below
// the roaming application data of a Windows profile, or the Linux table's)
// and the subfolders taken from it.
struct TApplicationCacheFolders {
    const char* WindowsFolder;
    std::span<const char* const> Subfolders;
};
// The applications of the kind, in the order measured; empty for a kind
// measured otherwise.
std::span<const TApplicationCacheFolders> GetApplicationCacheFolders(TReclaimableDataKind kind);

// Adds the kind's locations. The Docker and symbol kinds fill several rows
// at once and are measured by the catalogue itself.
void MeasureLinuxLocations(TReclaimableDataKind kind, TReclaimableDataBuilder& builder,
                           const TReclaimableMeasureContext& context);
void MeasureWindowsLocations(TReclaimableDataKind kind, TReclaimableDataBuilder& builder,
                             const TReclaimableMeasureContext& context);

} // namespace bh
