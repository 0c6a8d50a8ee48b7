/*
 * Decides whether a finished scan of a whole volume should be saved automatically, then saves it
 * and removes older snapshots of the same root. Planning returns either a file name or a reason to
 * skip, and may create the target folder on the way. Saving writes a temporary file, publishes it
 * under the final name, records it in the catalogue and then prunes. Pruning finds its candidates
 * through that catalogue, which is why recording comes first.
 */
#include "savedscans/automatic_snapshot.h"

#include "foundation/diagnostic_log.h"
#include "foundation/drives.h"
#include "foundation/log_text.h"
#include "foundation/size_format.h"
#include "platform/durable_file.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/mount_table.h"
#include "savedscans/comparison_headers.h"
#include "savedscans/saved_scan.h"
#include "savedscans/saved_scan_removal.h"
#include "savedscans/scan_catalog.h"
#include "scan/indexed_root_folder.h"

#include <algorithm>
#include <cstdio>

namespace bh {

namespace {

// Rough sizes for estimating the file before it is written; the slack keeps the estimate above one
// mebibyte even for tiny scans.
constexpr int64_t kBytesPerFolder = 90;
constexpr int64_t kBytesPerFile = 40;
constexpr int64_t kEstimateSlack = 1'048'576;
constexpr uint64_t kMinimumReserve = 5'368'709'120ull;
constexpr uint64_t kReserveDivisor = 20;

// The volume root that messages name: the mount point of the folder, else the folder.
std::string LocationOf(const std::string& folder) {
    const std::string mountPoint = GetMountPointOfPath(folder);
    return mountPoint.empty() ? folder : mountPoint;
}

} // namespace

// Turns a mount point into one folder name: "/mnt/data/" gives "mnt-data", "/" gives "root" and an
// empty one "Drive".
std::string AutomaticSnapshotToken(std::string_view mountPoint) {
    if (mountPoint.empty())
        return "Drive";
    // Stops at one character, so "/" survives to be recognised as the root below.
    while (mountPoint.size() > 1 && mountPoint.back() == '/')
        mountPoint.remove_suffix(1);
    if (mountPoint == "/")
        return "root";
    if (mountPoint.front() == '/')
        mountPoint.remove_prefix(1);
    std::string token(mountPoint);
    std::replace(token.begin(), token.end(), '/', '-');
    return token;
}

std::string AutomaticSnapshotFolderOf(const std::string& scanFolder, std::string_view mountPoint) {
    return JoinPath(JoinPath(scanFolder, kAutomaticSnapshotsFolderName), AutomaticSnapshotToken(mountPoint));
}

// Unlike AutomaticSnapshotFolderOf, which merely builds the path, this creates the folder and
// raises when it cannot.
std::string GetAutomaticSnapshotFolder(const std::string& scanFolder, std::string_view mountPoint) {
    const std::string folder = AutomaticSnapshotFolderOf(scanFolder, mountPoint);
    if (!ForceDirectories(folder))
        throw EOSError("Could not create \"" + folder + "\"", ERROR_PATH_NOT_FOUND);
    return folder;
}

std::string AutomaticSnapshotFileName(const std::string& folder, std::string_view token,
                                      const TSystemTime& now) {
    // The fields run from year to second and are padded with zeros, so names in one folder sort by
    // time. With a four-digit year the stamp takes 20 characters.
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d-%02d-%02d-", now.Year, now.Month, now.Day,
                  now.Hour, now.Minute, now.Second);
    return JoinPath(folder, std::string(stamp) + std::string(token) + ".scan");
}

TAutomaticSnapshotPlan PlanAutomaticSnapshot(const TAutomaticSnapshotContext& context) {
    TAutomaticSnapshotPlan plan;
    // Returns a copy of the plan as it stands, so UserMessage has to be set before this is called.
    auto skip = [&plan](std::string reason) {
        plan.SkipReason = std::move(reason);
        return plan;
    };
    TIndexedRootFolder* scan = context.Scan;
    // The checks up to the running snapshot use the context and the scan alone. Those that touch
    // the disk come after them, so a scan that does not qualify creates no folder.
    if (!context.Enabled)
        return skip("automatic snapshots are disabled");
    if (!scan)
        return skip("there is no current scan");
    if (scan->GetCancelled())
        return skip("the scan was cancelled");
    if (const int32_t failures = scan->GetFailCount(); failures != 0)
        return skip("the scan has " + FormatCount(failures) + " failure(s)");
    if (context.FileFilterInEffect)
        return skip("the scan is filtered");
    const TScanTarget& target = scan->GetTarget();
    if (!target.IsLocalDriveRoot())
        return skip("the scan path is not a local root volume");
    if (scan->GetVolumeSerialNumber() == 0)
        return skip("the volume identity is unavailable");
    const int64_t folders = scan->GetTotalFolderNumber();
    const int64_t files = scan->GetTotalFileNumber();
    if (folders == 0 && files == 0)
        return skip("the scan is empty");
    if (context.SnapshotRunning)
        return skip("another automatic snapshot is still being saved");

    const std::string rootPath = scan->GetFullPath();
    const std::string folder = GetAutomaticSnapshotFolder(context.ScanFolder, target.MountPoint);
    const std::string newest = FindAutomaticReferenceScan(context.ScanFolder, rootPath,
                                                          context.VolumeSerialNumber, context.VolumeRoot);
    if (!newest.empty()) {
        TDateTime now = 0;
        EncodeDateTime(context.Now, now);
        // If the newest snapshot's header cannot be read, its age is unknown and planning goes on
        // instead of skipping.
        try {
            // Dates are counted in days, so 1.0 is 24 hours; a snapshot taken 12 hours ago gives
            // 0.5 and is skipped.
            if (now - TSavedScan::GetHeader(newest).CreateDate < 1.0)
                return skip("the latest matching snapshot is less than one day old (\"" + newest + "\")");
        } catch (const std::exception&) {
        }
    }

    // For 1,000 folders and 10,000 files this is 90,090 + 400,000 + 1,048,576 = 1,538,666 bytes.
    // The added folder keeps the first part above zero. The size of the newest matching snapshot,
    // if larger, replaces the estimate.
    int64_t estimate = (folders + 1) * kBytesPerFolder + files * kBytesPerFile + kEstimateSlack;
    if (!newest.empty())
        estimate = std::max(estimate, GetFileSizeFromPath(newest));
    const std::string location = LocationOf(folder);
    uint64_t total = 0, free = 0;
    const bool spaceKnown =
        context.GetDiskSpace ? context.GetDiskSpace(folder, total, free) : GetDiskSpace(folder, total, free);
    if (!spaceKnown) {
        plan.UserMessage =
            "The automatic snapshot was skipped because Brenhavel could not verify free space on " +
            location + ". Saved scans use additional space, but you can choose another drive.";
        return skip("free space is unavailable for snapshot location " + Quoted(folder));
    }
    // A twentieth of the volume, but at least 5 GiB. A 200 GiB volume keeps 10 GiB free, while a
    // 40 GiB one keeps 5 GiB, since a twentieth would be 2 GiB. The estimated file must fit on top
    // of that.
    const uint64_t reserve = std::max(total / kReserveDivisor, kMinimumReserve);
    if (free < reserve + static_cast<uint64_t>(estimate)) {
        const std::string freeText = FormatByteSize(static_cast<int64_t>(free));
        plan.UserMessage = "The automatic snapshot was skipped to preserve free space on " + location + " (" +
                           freeText +
                           " available). Saved scans use additional space, but you can choose another drive.";
        return skip("insufficient free space; Free=" + freeText + "; Estimated=" + FormatByteSize(estimate) +
                    "; Reserve=" + FormatByteSize(static_cast<int64_t>(reserve)));
    }
    plan.FinalFileName =
        AutomaticSnapshotFileName(folder, AutomaticSnapshotToken(target.MountPoint), context.Now);
    return plan;
}

void LogSkippedAutomaticSnapshot(const std::string& scanPath, const std::string& reason) {
    LogDiagnostic("AutomaticSnapshot", "Skipped automatic snapshot. Path=" +
                                           Quoted(scanPath.empty() ? std::string("<none>") : scanPath) +
                                           "; Reason=" + reason);
}

// Raises nothing from the save itself: failures inside the try block are logged, and the result
// tells whether the file reached its final name.
bool SaveAutomaticSnapshot(TIndexedRootFolder* root, const std::string& finalFileName,
                           const TAutomaticSnapshotSaveOptions& options) {
    const std::string rootPath = root->GetFullPath();
    const uint32_t serial = root->GetVolumeSerialNumber();
    bool published = false;
    std::unique_ptr<TPrivateNewFile> temp;
    try {
        temp = TSavedScan::CreatePublicationTempFile(finalFileName);
        TSaveScanOptions save;
        save.DisplayName = kAutomaticSnapshotDisplayName;
        save.Flags = kScanFlagAutomatic;
        TSavedScan::SaveScanToFile(root, *temp, CreateScanArtifactMetadata(), save);
        try {
            TSavedScan::PublishTemporaryFile(*temp, finalFileName);
        } catch (const EOSError& e) {
            // Raised again with the failed step in the text and the same error code; the outer
            // handler logs it.
            throw EOSError("Could not publish automatic snapshot: " + SysErrorMessage(e.ErrorCode()),
                           e.ErrorCode());
        }
        // Set directly after publishing, so a failure in the catalogue, the callback or the
        // pruning still returns true: the file is there.
        published = true;
        RecordScanInCatalog(options.ScanFolder, finalFileName);
        if (options.OnPublished)
            options.OnPublished();
        PruneAutomaticSnapshots(options.ScanFolder, rootPath, serial, root->GetVolumeRoot());
        LogDiagnostic("AutomaticSnapshot",
                      "Saved automatic snapshot " + Quoted(finalFileName) + " for " + Quoted(rootPath));
    } catch (...) {
        LogDiagnostic("AutomaticSnapshot", "Could not save automatic snapshot " + Quoted(finalFileName) +
                                               ": " + DescribeException(std::current_exception()));
    }
    // Runs on success and failure alike; temp is null only when creating it raised.
    if (temp)
        temp->Discard();
    return published;
}

void PruneAutomaticSnapshots(const std::string& scanFolder, const std::string& rootPath,
                             uint32_t volumeSerialNumber, const std::string& volumeRoot) {
    // Serial 0 means an unknown volume, whose snapshots cannot be matched reliably, so nothing is
    // deleted.
    if (volumeSerialNumber == 0)
        return;
    const std::string automaticFolder = JoinPath(scanFolder, kAutomaticSnapshotsFolderName);
    const TComparisonVolume volume = TSavedScan::DescribeComparisonVolume(volumeSerialNumber, volumeRoot);
    std::vector<TScanHeader> snapshots;
    for (TScanHeader& header : LoadScanCatalogHeaders(scanFolder)) {
        // A manual save put into the folder, or a flagged file elsewhere, is not ours to delete.
        if (!(header.Flags & kScanFlagAutomatic) || header.VolumeSerialNumber == 0 ||
            SameSavedScanPath(header.FileName, automaticFolder) ||
            !SavedScanPathLiesIn(header.FileName, automaticFolder))
            continue;
        // Limits the pruning to snapshots of this root on this volume, so other volumes keep their
        // own.
        if (SavedScanCoversRootExactly(header, rootPath, volume))
            snapshots.push_back(std::move(header));
    }
    std::stable_sort(snapshots.begin(), snapshots.end(),
                     [](const TScanHeader& a, const TScanHeader& b) { return a.CreateDate > b.CreateDate; });
    // The list is newest first, so deletion starts after the ones to keep. If the limit were 3 and
    // five matched, indexes 3 and 4, the two oldest, would go; with three or fewer the loop does
    // not run.
    for (size_t i = kAutomaticSnapshotsKept; i < snapshots.size(); ++i)
        DeleteSavedScanFile(scanFolder, snapshots[i].FileName);
}

} // namespace bh
