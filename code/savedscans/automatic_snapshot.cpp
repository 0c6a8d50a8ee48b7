#include "savedscans/automatic_snapshot.h"

#include "foundation/diagnostic_log.h"
#include "foundation/drives.h"
#include "foundation/size_format.h"
#include "platform/durable_file.h"
#include "platform/exceptions.h"
#include "platform/file_system.h"
#include "platform/known_folders.h"
#include "platform/mount_table.h"
#include "savedscans/comparison_headers.h"
#include "savedscans/saved_scan.h"
#include "savedscans/scan_catalog.h"
#include "scan/indexed_root_folder.h"

#include <algorithm>
#include <cstdio>

namespace bh {

namespace {

constexpr int64_t kBytesPerFolder = 90;
constexpr int64_t kBytesPerFile = 40;
constexpr int64_t kEstimateSlack = 1'048'576;
constexpr uint64_t kMinimumReserve = 5'368'709'120ull;
constexpr uint64_t kReserveDivisor = 20;

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// The volume root that messages name: the mount point of the folder, else the folder.
std::string LocationOf(const std::string& folder) {
    const std::string mountPoint = GetMountPointOfPath(folder);
    return mountPoint.empty() ? folder : mountPoint;
}

} // namespace

std::string AutomaticSnapshotToken(std::string_view MountPoint) {
    if (MountPoint.empty())
        return "Drive";
    while (MountPoint.size() > 1 && MountPoint.back() == '/')
        MountPoint.remove_suffix(1);
    if (MountPoint == "/")
        return "root";
    if (MountPoint.front() == '/')
        MountPoint.remove_prefix(1);
    std::string token(MountPoint);
    std::replace(token.begin(), token.end(), '/', '-');
    return token;
}

std::string AutomaticSnapshotFolderOf(const std::string& ScanFolder, std::string_view MountPoint) {
    return JoinPath(JoinPath(ScanFolder, kAutomaticSnapshotsFolderName), AutomaticSnapshotToken(MountPoint));
}

std::string GetAutomaticSnapshotFolder(const std::string& ScanFolder, std::string_view MountPoint) {
    const std::string folder = AutomaticSnapshotFolderOf(ScanFolder, MountPoint);
    if (!ForceDirectories(folder))
        throw EOSError("Could not create \"" + folder + "\"", ERROR_PATH_NOT_FOUND);
    return folder;
}

std::string AutomaticSnapshotFileName(const std::string& Folder, std::string_view Token,
                                      const TSystemTime& Now) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d-%02d-%02d-%02d-", Now.Year, Now.Month, Now.Day,
                  Now.Hour, Now.Minute, Now.Second);
    return JoinPath(Folder, std::string(stamp) + std::string(Token) + ".scan");
}

TAutomaticSnapshotPlan PlanAutomaticSnapshot(const TAutomaticSnapshotContext& Context) {
    TAutomaticSnapshotPlan plan;
    auto skip = [&plan](std::string reason) {
        plan.SkipReason = std::move(reason);
        return plan;
    };
    TIndexedRootFolder* scan = Context.Scan;
    if (!Context.Enabled)
        return skip("automatic snapshots are disabled");
    if (!scan)
        return skip("there is no current scan");
    if (scan->GetCancelled())
        return skip("the scan was cancelled");
    if (const int32_t failures = scan->GetFailCount(); failures != 0)
        return skip("the scan has " + FormatCount(failures) + " failure(s)");
    if (Context.FileFilterInEffect)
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
    if (Context.SnapshotRunning)
        return skip("another automatic snapshot is still being saved");

    const std::string rootPath = scan->GetFullPath();
    const std::string folder = GetAutomaticSnapshotFolder(Context.ScanFolder, target.MountPoint);
    const std::string newest = FindAutomaticReferenceScan(Context.ScanFolder, rootPath,
                                                          Context.VolumeSerialNumber, Context.VolumeRoot);
    if (!newest.empty()) {
        TDateTime now = 0;
        EncodeDateTime(Context.Now, now);
        try {
            if (now - TSavedScan::GetHeader(newest).CreateDate < 1.0)
                return skip("the latest matching snapshot is less than one day old (\"" + newest + "\")");
        } catch (const std::exception&) {
        }
    }

    int64_t estimate = (folders + 1) * kBytesPerFolder + files * kBytesPerFile + kEstimateSlack;
    if (!newest.empty())
        estimate = std::max(estimate, GetFileSizeFromPath(newest));
    const std::string location = LocationOf(folder);
    uint64_t total = 0, free = 0;
    const bool spaceKnown =
        Context.GetDiskSpace ? Context.GetDiskSpace(folder, total, free) : GetDiskSpace(folder, total, free);
    if (!spaceKnown) {
        plan.UserMessage =
            "The automatic snapshot was skipped because Brenhavel could not verify free space on " +
            location + ". Saved scans use additional space, but you can choose another drive.";
        return skip("free space is unavailable for snapshot location " + Quoted(folder));
    }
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
        AutomaticSnapshotFileName(folder, AutomaticSnapshotToken(target.MountPoint), Context.Now);
    return plan;
}

void LogSkippedAutomaticSnapshot(const std::string& ScanPath, const std::string& Reason) {
    LogDiagnostic("AutomaticSnapshot", "Skipped automatic snapshot. Path=" +
                                           Quoted(ScanPath.empty() ? std::string("<none>") : ScanPath) +
                                           "; Reason=" + Reason);
}

bool SaveAutomaticSnapshot(TIndexedRootFolder* Root, const std::string& FinalFileName,
                           const TAutomaticSnapshotSaveOptions& Options) {
    const std::string rootPath = Root->GetFullPath();
    const uint32_t serial = Root->GetVolumeSerialNumber();
    bool published = false;
    std::string temp;
    try {
        temp = TSavedScan::CreatePublicationTempFileName(FinalFileName);
        TSaveScanOptions save;
        save.DisplayName = kAutomaticSnapshotDisplayName;
        save.Flags = kScanFlagAutomatic;
        TSavedScan::SaveScan(Root, temp, save);
        try {
            TSavedScan::PublishTemporaryFile(temp, FinalFileName);
        } catch (const EOSError& e) {
            throw EOSError("Could not publish automatic snapshot: " + SysErrorMessage(e.ErrorCode()),
                           e.ErrorCode());
        }
        published = true;
        temp.clear();
        RecordScanInCatalog(Options.ScanFolder, FinalFileName);
        if (Options.OnPublished)
            Options.OnPublished();
        PruneAutomaticSnapshots(Options.ScanFolder, rootPath, serial, Root->GetVolumeRoot());
        LogDiagnostic("AutomaticSnapshot",
                      "Saved automatic snapshot " + Quoted(FinalFileName) + " for " + Quoted(rootPath));
    } catch (...) {
        LogDiagnostic("AutomaticSnapshot", "Could not save automatic snapshot " + Quoted(FinalFileName) +
                                               ": " + DescribeException(std::current_exception()));
    }
    if (!temp.empty() && FileExists(temp))
        DeleteFileByPath(temp);
    return published;
}

void PruneAutomaticSnapshots(const std::string& ScanFolder, const std::string& RootPath,
                             uint32_t VolumeSerialNumber, const std::string& VolumeRoot) {
    if (VolumeSerialNumber == 0)
        return;
    const std::string automaticFolder = JoinPath(ScanFolder, kAutomaticSnapshotsFolderName);
    const TComparisonVolume volume = TSavedScan::DescribeComparisonVolume(VolumeSerialNumber, VolumeRoot);
    std::vector<TScanHeader> snapshots;
    for (TScanHeader& header : LoadScanCatalogHeaders(ScanFolder)) {
        // A manual save put into the folder, or a flagged file elsewhere, is not ours to delete.
        if (!(header.Flags & kScanFlagAutomatic) || header.VolumeSerialNumber == 0 ||
            SameSavedScanPath(header.FileName, automaticFolder) ||
            !SavedScanPathLiesIn(header.FileName, automaticFolder))
            continue;
        if (SavedScanCoversRootExactly(header, RootPath, volume))
            snapshots.push_back(std::move(header));
    }
    std::stable_sort(snapshots.begin(), snapshots.end(),
                     [](const TScanHeader& a, const TScanHeader& b) { return a.CreateDate > b.CreateDate; });
    for (size_t i = kAutomaticSnapshotsKept; i < snapshots.size(); ++i)
        DeleteFileByPath(snapshots[i].FileName);
}

} // namespace bh
