#pragma once
// What the installed-application commands ask of the main window: its scan
// and state, the stop of the analyses that read the tree, the tree edits and
// refreshes after an uninstall, the space savings and the overview.

#include "session/folder_refresh.h"
#include "session/review_refresh_queue.h"
#include "session/scan_state.h"
#include "session/space_savings.h"

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace bh {

class TIndexedFolder;
class TIndexedRootFolder;

class IInstalledAppsHost {
public:
    virtual ~IInstalledAppsHost() = default;

    // The window that owns the dialogs, boxes and review windows.
    virtual QWidget* InstalledAppsOwner() = 0;
    // A close waits for a clean-up refresh.
    virtual bool IsCloseAfterCleanupRefresh() = 0;
    // The current scan and its generation; null without one.
    virtual TIndexedRootFolder* CurrentScan(int32_t& Generation) = 0;
    virtual TScanVolumeIdentity CurrentScanVolume() = 0;
    virtual bool IsScanTaskRunning() = 0;
    virtual bool TreeReadersActive() = 0;
    virtual bool ScanTreeBusy() = 0;
    virtual bool CleanupRefreshRunning() = 0;
    // Cancels the analyses that read the tree and waits for them and for an
    // automatic snapshot; queued calls run meanwhile.
    virtual void StopTreeAnalyses() = 0;
    // Takes folders that are gone from disk out of the scan and the folder
    // tree, and brings the view and the status up to date.
    virtual void RemoveVanishedFolders(const std::vector<TIndexedFolder*>& Folders) = 0;
    virtual bool RefreshScanFolders(TFolderRefreshRequest Request) = 0;
    virtual void QueueReviewRefresh(TReviewRefreshRequest Request) = 0;
    virtual std::vector<TSpaceSavingsVolumeState>
    CaptureVolumeFreeSpace(const std::vector<std::string>& Paths) = 0;
    virtual void RecordSpaceSavings(const std::vector<TSpaceSavingsCandidate>& Candidates,
                                    const std::vector<TSpaceSavingsVolumeState>& Before) = 0;
    // The overview follows the changed scan and applications (keeping what it shows).
    virtual void RefreshOverviewPane() = 0;
    virtual bool SelectPathInTree(const std::string& Path) = 0;
};

} // namespace bh
