#pragma once
// What the running scan tells the features of the window. The session calls
// its observers in the order they were registered (the window's wiring
// decides it), always on the UI thread; an observer overrides only what it
// follows. What the features tell one another goes through their own
// observers, not through the session.

#include "session/scan_state.h"
#include "session/tree_departures.h"
#include "session/volume_metadata_read.h"

#include <cstdint>
#include <map>
#include <string>

namespace bh {

// A scan the command starts.
struct TScanStart {
    // The scan's path, and its volume as the command found it ({} when unknown).
    std::string Path;
    TScanVolumeIdentity Volume{};
    // The overview keeps what it shows until the scan completes (a rescan of
    // the same unfiltered volume root).
    bool PreserveOverview = false;
    TVolumeMetadataRead MetadataRead = TVolumeMetadataRead::None;
    // Filled in OnScanStarting: how long the start waited for an automatic snapshot.
    uint32_t AutomaticSnapshotWaitMs = 0;
};

// The running scan and what reads its tree stop; Generation is the one the
// session moves on to.
struct TScanCancel {
    int32_t Generation = 0;
};

// A volume reader read the volume's metadata; the tree is being built.
struct TVolumeRead {
    std::string RootPath;
    int32_t Generation = 0;
    // The first notice of this scan: the processing state shows now.
    bool ProcessingStateDue = false;
    // The master file table of a fixed drive's root was read without a view
    // filter: the drive's discoveries may start before the tree is built.
    bool DrivesDiscoveryDue = false;
};

// A scan, a stop or a targeted refresh completed.
struct TScanCompletion {
    // A snapshot of the scanned volume may be taken.
    bool TakeAutomaticSnapshot = false;
    // The comparison, the overview and the discoveries follow the scan.
    bool RunFollowUpWork = false;
    // The overview keeps what it showed while the scan ran.
    bool PreserveOverview = false;
    // A fixed drive's root without a view filter: its discoveries run.
    bool DiscoversDrive = false;
    // Milliseconds each observer took, by its registered name (the session fills it).
    std::map<std::string, uint64_t> StepMs{};

    uint64_t GetStepMs(const std::string& name) const;
};

// Who let go of the scan tree: a reader with a lease, or an analysis that
// reads it without one (the automatic snapshot).
enum class TTreeReader { trLeased, trUnleased };

class IScanSessionObserver {
public:
    virtual ~IScanSessionObserver() = default;

    // ---- A scan's way, in this order ----
    // The command chose to scan: the shown scan's work is not stopped yet.
    virtual void OnScanRequested(const TScanStart&) {}
    // The running scan and everything that follows it stop (a new scan, Stop, the close).
    virtual void OnScanCancelling(const TScanCancel&) {}
    // The new scan replaces the shown one; its task starts next.
    virtual void OnScanStarting(TScanStart&) {}
    virtual void OnVolumeRead(const TVolumeRead&) {}
    // The follow-up work, in the order of registration.
    virtual void OnScanCompleted(TScanCompletion&) {}
    // The scan task's slot was freed: its task (a scan's or a targeted
    // refresh's) has ended, after all it queued ran. What waited for it goes on.
    virtual void OnScanTaskEnded() {}

    // ---- While a scan is shown ----
    // Folders of the scan were read again from disk.
    virtual void OnFoldersRefreshed() {}
    // Entries left the scan tree: deleted or moved away as a watcher reported, or taken out.
    virtual void OnTreeEntriesRemoved() {}
    // After either: where entries may have left the tree, for what lists
    // entries of the scan.
    virtual void OnTreeEntriesLeft(const TTreeDepartures& /*Departures*/) {}
    // Entries of the scan tree were added or changed in place: a watcher
    // reported them, or a command changed their sizes.
    virtual void OnTreeEntriesChanged() {}
    // A reader of the scan tree let it go: what waited for the tree goes on.
    virtual void OnTreeReleased(TTreeReader /*Reader*/) {}
    // What reads the tree stops and is waited for: the tree is about to change.
    virtual void OnStopTreeAnalyses() {}
    // The 500 ms state timer: the periodic steps of the features.
    virtual void OnHousekeeping() {}
    // The command states follow the session's state.
    virtual void OnUpdateCommandStates() {}

    // ---- The close ----
    // The window closes: before the running scan stops, and after it stopped.
    virtual void OnClosing() {}
    virtual void OnClosed() {}
    // The message loop has ended: what still runs stops.
    virtual void OnShutdown() {}
};

} // namespace bh
