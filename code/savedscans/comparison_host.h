#pragma once
// What the comparison with saved scans asks of the window that shows the
// current scan: its scan and state, the view filter, the overview pane's
// "Compared to:" list, the message boxes' owner, and the follow-ups of an
// automatic snapshot. Called on the UI thread unless said otherwise.

#include "foundation/ui_thread.h"
#include "foundation/user_interaction.h"
#include "platform/thread_pool.h"
#include "savedscans/saved_scan_header.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

class TIndexedRootFolder;

class IComparisonHost {
public:
    virtual ~IComparisonHost() = default;

    // The window's state.
    virtual TWindowHandle ComparisonOwner() = 0;
    virtual bool IsClosing() = 0;
    // The scan shown, or null, and the volume the window found for it.
    virtual TIndexedRootFolder* ComparisonScan() = 0;
    virtual uint32_t CurrentScanVolumeSerial() = 0;
    virtual std::string CurrentScanVolumeRoot() = 0;
    virtual bool IsScanTaskRunning() = 0;
    // An overview analysis, a concurrent comparison or a tree reader may read the reference.
    virtual bool IsReferenceInUse() = 0;
    // A file filter of the view is in force (the next scan leaves files out).
    virtual bool IsFileFilterInEffect() = 0;

    // The view filter: the difference view on (sorted by "Size Change",
    // repainted) or back to no filter; the comparison's texts on the window.
    virtual bool IsDifferenceView() = 0;
    virtual void ShowDifferenceView() = 0;
    virtual void LeaveDifferenceView() = 0;
    // The reference was installed or released: the tree draws against the new one.
    virtual void ReferenceChanged() = 0;
    virtual void SetCompareCaption(const std::string& Caption) = 0;
    virtual void UpdateInfoBar() = 0;
    virtual void UpdateActionStates() = 0;

    // The overview pane.
    virtual void RefreshOverviewPane(bool Preserve, bool ComparisonOnly, bool DiscoveryOnly) = 0;
    virtual void CompleteManualOverviewRefresh() = 0;
    virtual void PopulateComparisons(const std::vector<TScanHeader>& Headers,
                                     const std::string& SelectedFile) = 0;
    virtual void SetComparisonLoading(bool Loading) = 0;

    // "Open scan...": a saved-scan file chosen in Folder, "" when cancelled.
    virtual std::string ChooseSavedScanFile(const std::string& Folder) = 0;
    virtual void CountScanOpened() = 0;

    // After an automatic snapshot: the saved-scans folder read again (then
    // OnComplete), the next feature hint, and the save-and-compare hint.
    virtual void QueueSavedScansRefresh(const std::string& Folder, TThreadProc OnComplete) = 0;
    virtual void ShowNextFeatureHint(bool SnapshotSaved, const std::string& Detail) = 0;
    virtual void HideSaveCompareHint() = 0;
    // On the snapshot's thread: the save-and-compare hint counts as used.
    virtual void RecordSnapshotHintUsed() = 0;
    // Folder changes held while the snapshot read the tree.
    virtual void ReplayDeferredFileSystemChanges() = 0;
    // Waits for the task while queued calls run and the window repaints; no
    // user input meanwhile.
    virtual void WaitForTaskWithoutUserInput(const ITaskPtr& Task) = 0;
};

} // namespace bh
