#pragma once
// One call of the scan command, shared by the command, its task and every
// step the task queues to the UI thread; and what the task needs of the
// window.

#include "foundation/comparison_load_lifetime.h"
#include "scan/file_filters.h"
#include "scan/scan_target.h"
#include "session/scan_state.h"
#include "volume/volume_entry.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace bh {

struct TScanRequest {
    // The folder and its volume, found once by the scan command; its
    // RootPath is the scan's path.
    TScanTarget Target;
    int32_t ScanGeneration = 0;
    // vfsFat32 or vfsExFat for the direct reader, else vfsUnknown.
    TVolumeFileSystem DirectFileSystem = vfsUnknown;
    // The view filter given to the new root (none without a view filter).
    IFileFilterPtr FileFilter;
    // Whether the NTFS reader collects child entry counts (no view filter).
    bool CollectChildEntryCounts = true;
    IComparisonLoadLifetimePtr LaunchLifetime;
    uint32_t ScanRequestTick = 0;
    uint32_t CancelCurrentScanMs = 0;
    uint32_t AutomaticSnapshotWaitMs = 0;
    // Written by the UI thread before it accepts the launch, read by the task after.
    std::atomic<uint32_t> ScanLaunchAcceptedAt{0};
};

using TScanRequestPtr = std::shared_ptr<TScanRequest>;

// What a scan task asks of the main window. Called on the task's thread.
class IScanHost {
public:
    virtual ~IScanHost() = default;
    virtual TScanState& GetScanState() = 0;
    // True when the closing flag is set or the request's generation is no
    // longer the window's.
    virtual bool IsScanCancelled(const TScanRequest& request) = 0;
    // The root reported itself initialised (queues ShowScanRoot).
    virtual void ScanRootInitialized(const TScanRequestPtr& request) = 0;
    // A volume reader finished reading, before the tree is built.
    virtual void QueuePostReadStep(const TScanRequestPtr& request, bool masterFileTable) = 0;
    // The task ends: queue the completion (only when the window is not closing).
    virtual void QueueScanCompletion(const TScanRequestPtr& request, uint32_t finishQueuedAt) = 0;
    // Logs the failure and queues its "Scan error" message box.
    virtual void ShowScanErrorMessage(const TScanRequestPtr& request, const std::string& folderName,
                                      const std::string& errorMessage) = 0;
    // Counts the scan in the per-user usage counters.
    virtual void CountScan() = 0;
};

} // namespace bh
