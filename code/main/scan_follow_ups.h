#pragma once
// The features that follow the running scan, registered in one place in the
// order in which a scan's follow-up work runs: every notification of the
// session reaches them in this order, and so does every event the features
// tell one another (RegisterFeatureListeners).
//
// After a scan completes: the automatic comparison, the overview, the
// drive's discoveries, the automatic snapshot (or, without one, the next
// feature hint), and last the queued folder refreshes. Before that, at the
// volume read, the comparison's choices come before the discoveries; when a
// scan starts, the hint panel goes before the comparison waits for its
// snapshot; the folder tree takes a new reference before the view filters
// switch to the difference view; the shell hears every notice last.

#include "foundation/observer_list.h"
#include "savedscans/comparison_observer.h"
#include "session/scan_session.h"
#include "ui/overview_refresh_requests.h"

#include <vector>

namespace bh {

class TComparisonController;

// One slot per feature; an empty slot is left out. A new feature takes the
// slot where its work belongs in the order.
struct TScanObservers {
    // The folder tree's compression, ZIP and deletion.
    IScanSessionObserver* FileCommands = nullptr;
    // The clean-up actions of the overview's rows.
    IScanSessionObserver* Cleanup = nullptr;
    // The "Find Files" commands.
    IScanSessionObserver* FindFiles = nullptr;
    // The feature hints, the error list and the small commands.
    IScanSessionObserver* Hints = nullptr;
    // The comparison with saved scans: the reference, the choices, the automatic comparison.
    IScanSessionObserver* Comparison = nullptr;
    // The saved-scan commands (their states before the overview pane's, which show them).
    IScanSessionObserver* SavedScans = nullptr;
    // The Windows clean-up discovery: it starts just before the overview,
    // whose first calculation so shows the drive's handlers as loading.
    IScanSessionObserver* WindowsCleanup = nullptr;
    // The overview pane shows the scan's processing and states; the overview's
    // refreshes come after it, and follow every change of the tree.
    IScanSessionObserver* OverviewPane = nullptr;
    IScanSessionObserver* Overview = nullptr;
    // The installed applications, whose discovery of the drive comes first.
    IScanSessionObserver* InstalledApps = nullptr;
    // The drive's other discoveries: clean-up handlers, print queues, database storage.
    IScanSessionObserver* Discoveries = nullptr;
    IScanSessionObserver* AutomaticSnapshot = nullptr;
    // The folder tree: the held folder changes and the queued refreshes.
    IScanSessionObserver* FolderTree = nullptr;
    // The list windows drop the rows of what left the tree.
    IScanSessionObserver* Lists = nullptr;
    IScanSessionObserver* ViewFilters = nullptr;
    // The window itself: its command states and its deferred close.
    IScanSessionObserver* Shell = nullptr;
};

// Adds the observers in the order above under their slot's name
// ("Comparison", "OverviewPane", "Overview", "InstalledApps", ...). Each stays
// as long as its registration: the caller keeps them no longer than the observers.
[[nodiscard]] std::vector<TObserverRegistration> RegisterScanObservers(TScanSession& session,
                                                                       const TScanObservers& observers);

// Who hears what the features tell one another, by the slot of the same name above.
struct TFeatureListeners {
    // The comparison changed: the pane follows the load and the choices, the
    // view filters the reference; neither depends on the other's turn.
    IComparisonObserver* OverviewComparison = nullptr;
    IComparisonObserver* ViewFilters = nullptr;
    // The automatic snapshot settled: the next feature hint.
    IAutomaticSnapshotObserver* Hints = nullptr;
    // A refresh of the overview is wanted, or background work ended. The
    // order matters as after a scan: a refresh that rediscovers the drive
    // starts the Windows clean-up discovery before the overview's
    // calculation, which so shows the drive's handlers as loading, and the
    // installed applications' discovery before the drive's other discoveries.
    IOverviewRefreshObserver* WindowsCleanup = nullptr;
    IOverviewRefreshObserver* Overview = nullptr;
    IOverviewRefreshObserver* InstalledApps = nullptr;
    IOverviewRefreshObserver* Discoveries = nullptr;
};

// Adds the listeners to the comparison's and the overview refresh's
// observers in the order above; empty slots are left out.
[[nodiscard]] std::vector<TObserverRegistration>
RegisterFeatureListeners(TComparisonController& comparison, TOverviewRefreshRequests& overviewRefreshes,
                         const TFeatureListeners& listeners);

} // namespace bh
