/*
 * Scans one path on the calling thread and hands the finished tree to the caller. The target
 * suggests the way, and elevation decides whether a volume reader may be used for it; either way
 * the same root, created beforehand, is filled. Exceptions are not caught here, so a failed volume
 * read reaches the caller with directScan already true and without a fallback.
 */
#include "main/scheduled_scan_root.h"

#include "foundation/diagnostic_log.h"
#include "foundation/shell_actions.h"
#include "main/scan_tree_builders.h"
#include "main/scan_way.h"
#include "scan/indexed_root_folder.h"
#include "scan/scan_target.h"
#include "volume/raw_volume_source.h"

namespace bh {

std::unique_ptr<TIndexedRootFolder>
ScanScheduledRoot(const std::string& path, bool& directScan,
                  const std::function<void(TIndexedRootFolder&)>& onRootCreated) {
    directScan = false;
    const TScanTarget target = MakeScanTarget(path);
    const TScanWayChoice way = ChooseScanWay(target.IsLocalDriveRoot(), target.FileSystemName);
    const bool elevated = IsProcessElevated();
    auto root = std::make_unique<TIndexedRootFolder>(target);
    // Called while the root is still empty, so the caller can reach it before the scan starts.
    if (onRootCreated)
        onRootCreated(*root);
    // The MFT test has to come first, because UsesDirect is true for swMft as well.
    if (elevated && way.UsesMft()) {
        directScan = true;
        std::unique_ptr<IMftScanReader> reader = CreateMftScanReader(target, kMftScanRetrieveMode, true);
        reader->ProcessMft();
        reader->BuildTree(*root);
        if (const uint32_t skipped = reader->GetSkippedRecords(); skipped > 0)
            root->AddFailedFolder(target.RootPath, 1392,
                                  std::to_string(skipped) + " corrupt NTFS records were skipped.", false);
    } else if (elevated && way.UsesDirect()) {
        directScan = true;
        IRawVolumeSourcePtr source = TRawVolumeSource::Create(target.GetVolumeDevice());
        std::unique_ptr<TVolumeMetadataReader> reader = CreateVolumeReader(way.DirectFileSystem, source);
        reader->Process();
        BuildTreeFromVolumeReader(*root, *reader);
    } else {
        // Logged only when missing elevation is what forced the enumeration.
        if (way.UsesDirect())
            LogDiagnostic("ScheduledScan",
                          "The process is not elevated. Falling back to slower Windows file enumeration.");
        EnumerateScanTree(*root);
    }
    return root;
}

} // namespace bh
