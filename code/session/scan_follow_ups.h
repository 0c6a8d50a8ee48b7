#pragma once
// The features that follow the running scan, registered in one place in the
// order in which a scan's follow-up work runs: every notification of the
// session reaches them in this order.
//
// After a scan completes: the automatic comparison, the overview, the
// drive's discoveries, the automatic snapshot (or, without one, the next
// feature hint), and last the queued folder refreshes. Before that, at the
// volume read, the comparison's choices come before the discoveries; when a
// scan starts, the hint panel goes before the comparison waits for its
// snapshot; the folder tree takes a new reference before the view filters
// switch to the difference view; the shell hears every notice last.

#include "session/scan_session.h"

namespace bh {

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
    IScanSessionObserver* Overview = nullptr;
    // The installed applications, whose discovery of the drive comes first.
    IScanSessionObserver* InstalledApps = nullptr;
    // The drive's other discoveries: clean-up handlers, print queues, database storage.
    IScanSessionObserver* Discoveries = nullptr;
    IScanSessionObserver* AutomaticSnapshot = nullptr;
    // The folder tree: the held folder changes and the queued refreshes.
    IScanSessionObserver* FolderTree = nullptr;
    IScanSessionObserver* ViewFilters = nullptr;
    // The window itself: its command states and its deferred close.
    IScanSessionObserver* Shell = nullptr;
};

// Adds the observers in the order above under their slot's name
// ("Comparison", "Overview", "InstalledApps", "Discoveries", ...).
void RegisterScanObservers(TScanSession& session, const TScanObservers& observers);

} // namespace bh
