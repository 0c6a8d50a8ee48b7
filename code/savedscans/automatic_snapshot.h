#pragma once
// Automatic snapshots: the folder that holds a volume's snapshots and the
// name of one, the decision whether a finished scan gets one, the snapshot
// itself and the pruning of older ones. A volume's snapshots are found by
// its serial number and the mapping of paths, so a disk mounted elsewhere
// still finds its own.

#include "platform/file_time.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace bh {

class TIndexedRootFolder;

inline constexpr const char* kAutomaticSnapshotsFolderName = "Automatic";
inline constexpr const char* kAutomaticSnapshotDisplayName = "Automatic snapshot";
// Snapshots beyond this many per root are deleted.
constexpr size_t kAutomaticSnapshotsKept = 2;

// "root" for "/", else the mount point without its leading "/" and with
// every other "/" as "-" (/media/anna/Backup gives media-anna-Backup);
// "Drive" without a mount point.
std::string AutomaticSnapshotToken(std::string_view mountPoint);
// <ScanFolder>/Automatic/<token>; GetAutomaticSnapshotFolder creates it
// with every missing parent (raising the system's error when it cannot).
std::string AutomaticSnapshotFolderOf(const std::string& scanFolder, std::string_view mountPoint);
std::string GetAutomaticSnapshotFolder(const std::string& scanFolder, std::string_view mountPoint);
// <Folder>/yyyy-mm-dd-hh-nn-ss-<token>.scan
std::string AutomaticSnapshotFileName(const std::string& folder, std::string_view token,
                                      const TSystemTime& now);

// What the decision after a scan reads.
struct TAutomaticSnapshotContext {
    TIndexedRootFolder* Scan = nullptr;
    bool Enabled = true;             // the option "AutomaticSnapshotsEnabled" is not "0"
    bool FileFilterInEffect = false; // the window's view filter
    bool SnapshotRunning = false;
    // The window's volume of the current scan.
    uint32_t VolumeSerialNumber = 0;
    std::string VolumeRoot{};
    std::string ScanFolder{};
    TSystemTime Now{}; // local
    // The volume's size and the bytes free to us; empty: the system's.
    std::function<bool(const std::string& path, uint64_t& total, uint64_t& free)> GetDiskSpace{};
};

struct TAutomaticSnapshotPlan {
    std::string SkipReason{};  // empty when the snapshot is to be taken
    std::string UserMessage{}; // for the next feature hint
    std::string FinalFileName{};
    bool ShouldLaunch() const { return SkipReason.empty(); }
};

// The conditions in their order; the first that fails gives the reason.
// Creates the snapshot folder once the scan qualifies.
TAutomaticSnapshotPlan PlanAutomaticSnapshot(const TAutomaticSnapshotContext& context);
// "Skipped automatic snapshot. Path="..."; Reason=...".
void LogSkippedAutomaticSnapshot(const std::string& scanPath, const std::string& reason);

struct TAutomaticSnapshotSaveOptions {
    std::string ScanFolder{};
    // On the saving thread, once the snapshot is published.
    std::function<void()> OnPublished{};
};

// Writes the tree into a private temporary file beside FinalFileName and
// renames it onto that name (so two writers of one name leave one whole
// file), records it in the catalog and prunes the root's older snapshots.
// Logs every outcome, never raises, leaves no temporary file. True when published.
bool SaveAutomaticSnapshot(TIndexedRootFolder* root, const std::string& finalFileName,
                           const TAutomaticSnapshotSaveOptions& options);

// Deletes, of the automatic snapshots of exactly that root on its volume,
// all but the newest two. Only files flagged automatic that lie below the
// "Automatic" folder count; failures are ignored.
void PruneAutomaticSnapshots(const std::string& scanFolder, const std::string& rootPath,
                             uint32_t volumeSerialNumber, const std::string& volumeRoot);

} // namespace bh
