#pragma once
// The drive overview of one scan: seven of the eight sections (all but the
// possible duplicates), the WHAT CHANGED summary line and the measurement
// lines for the diagnostic log. Runs on its caller's thread (a background
// task of the main window, or a scheduled run) without any window, in one
// of four modes; a full calculation runs three analyses as tasks of the
// shared pool beside its own walks and publishes each section's rows as
// soon as they stand. It never returns while one of its tasks runs.

#include "apps/installed_app_types.h"
#include "overview/overview_producers.h"
#include "overview/overview_result.h"
#include "overview/windows_cleanup_info.h"
#include "storage/analysis_target.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bh {

class TIndexedRootFolder;
class TSavedScan;

enum class TOverviewCalculationMode : uint8_t {
    Full,              // everything but the installed applications
    ComparisonOnly,    // WHAT CHANGED and its summary
    InstalledAppsOnly, // LARGE INSTALLED APPS
    DiscoveryOnly,     // SPACE YOU CAN RECLAIM again, with new system clean-up categories
};

// What the caller hands over, in the order of the calculation's parameters.
struct TOverviewCalculationRequest {
    TIndexedRootFolder* CurrentScan = nullptr; // null gives a null result
    const TSavedScan* ReferenceScan = nullptr; // the saved scan to compare with, or null
    std::vector<TInstalledAppInfo> InstalledApps{};
    bool InstalledAppsLoading = false;
    std::string InstalledAppsError{};
    std::vector<TWindowsCleanupInfo> WindowsCleanupItems{};
    bool WindowsCleanupLoading = false;
    std::string WindowsCleanupError{};
    TOverviewCalculationMode Mode = TOverviewCalculationMode::Full;
    // Known clean-up folders of an earlier calculation.
    std::vector<std::string> ComparisonExcludedPaths{};
    // Asked from the calculating thread and the three producers' threads.
    TReclaimableDataCancellationCheck IsCancelled{};
    TOverviewProgressEvent OnProgress{};                  // runs on the calculating thread
    std::vector<TOverviewEntry> KnownNonWindowsCleanup{}; // discovery-only mode
    // IIS rows already measured; given, the IIS producer is not run.
    std::vector<TConsumerStorageInfo> KnownIisLogItems{};
    std::vector<TConsumerStorageInfo> KnownIisDeployedSiteItems{};
};

// How the calculation reaches the system; tests replace parts of it.
struct TOverviewCalculationOptions {
    TOverviewProducers Producers{};
    TAnalysisTargetOptions Target{};
    // The active swap files; read from /proc/swaps when not given.
    std::optional<std::vector<std::string>> SwapFiles{};
    TOverviewTickFunc Ticks{};    // GetTickCount when not given
    std::string CurrentUserSid{}; // the process's user when empty
};

// A new result owned by the caller, or null for a null scan or a cancelled
// calculation. Raises only what the scan tree or the saved scan raise; a
// producer's failure becomes a log line and an empty section.
TScanOverviewResultPtr CalculateOverview(const TOverviewCalculationRequest& request,
                                         const TOverviewCalculationOptions& options = {});

// The list sorted by BarValue, largest first, and cut to `limit` rows.
std::vector<TOverviewEntry> PrepareEntries(std::vector<TOverviewEntry> list, size_t limit);

} // namespace bh
