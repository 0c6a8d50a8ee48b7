#pragma once
// The installed-application discovery of a scanned drive: Store packages,
// Steam games, Epic installations and classic programs, each folder counted
// for one application only (claimed in that order). The classic programs are
// read on a pool task of their own while the Store phases run, and are
// decided once the other sources have claimed their folders.
//
// On a Linux volume only Steam has a form; the Store, classic and Epic
// phases log counts of 0. Store packages come from the package stand-in of
// the platform.

#include "apps/installed_app_types.h"
#include "storage/analysis_target.h"

#include <vector>

namespace bh {

// A Linux volume always; a Windows volume whose SOFTWARE hive says Windows 10
// or later (CurrentMajorVersionNumber).
bool IsWindows10OrLater(const TAnalysisTarget& target);

class TInstalledAppService {
public:
    // Call from a worker thread. Raises Exception "<step>: <message>" on a
    // failure; a cancelled discovery returns an empty list and writes only
    // its start line.
    static std::vector<TInstalledAppInfo> DiscoverForDrive(const TAnalysisTargetPtr& target,
                                                           const TInstalledAppCancellationCheck& isCancelled);
};

} // namespace bh
