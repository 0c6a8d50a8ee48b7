#pragma once
// The volume one analysis looks at, made once per analysis and shared by the
// storage and the reclaimable-data analyses: a Windows volume when the scan
// root's file system is NTFS, FAT32, FAT or exFAT, whatever road built the
// tree; otherwise a Linux volume. A Windows volume is searched with the
// Windows location table inside it; a Linux volume with the Linux table of
// our own user. Read-only once made, so threads may share it.

#include "platform/mount_table.h"
#include "platform/text.h"
#include "storage/linux_locations.h"
#include "storage/windows_volume_context.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

class TIndexedRootFolder;

enum class TAnalysisTargetKind : uint8_t { Linux, WindowsVolume };

// "NTFS", "FAT32", "FAT" and "exFAT".
bool IsWindowsFileSystemName(std::string_view fileSystemName);

// What a caller already knows of the scanned volume; anything left empty is
// asked of the system.
struct TAnalysisTargetOptions {
    std::string VolumeRoot{};
    std::string FileSystemName{};
    // The Linux location table to use in place of our user's (tests set one up).
    std::optional<TLinuxLocations> LinuxLocations{};
};

class TAnalysisTarget;
using TAnalysisTargetPtr = std::shared_ptr<const TAnalysisTarget>;

class TAnalysisTarget {
public:
    static TAnalysisTargetPtr Create(const TIndexedRootFolder& scan,
                                     const TAnalysisTargetOptions& options = {});
    // The same for a scan root given by its full path and name rule.
    static TAnalysisTargetPtr Create(const std::string& scanRoot, TNameComparison rule,
                                     const TAnalysisTargetOptions& options = {});

    TAnalysisTargetKind GetKind() const { return fKind; }
    bool IsWindowsVolume() const { return fKind == TAnalysisTargetKind::WindowsVolume; }
    const std::string& GetScanRoot() const { return fScanRoot; }
    // The mount point that holds the scan root.
    const std::string& GetVolumeRoot() const { return fVolumeRoot; }
    const std::string& GetFileSystemName() const { return fFileSystemName; }
    // How the scan tree compares names, and with it every path of the analyses.
    TNameComparison GetRule() const { return fRule; }
    // The mount table, read once for the analysis.
    const std::vector<TMountEntry>& GetMounts() const { return fMounts; }
    // Null on a Linux volume.
    const TWindowsVolumeContext* GetWindowsVolume() const { return fWindows.get(); }
    // Null on a Windows volume.
    const TLinuxLocations* GetLinuxLocations() const { return fLinux ? &*fLinux : nullptr; }

    // Same mount point, told from the mount table without touching the disk.
    bool IsSameDrive(std::string_view pathA, std::string_view pathB) const;
    bool IsOnScannedDrive(std::string_view path) const { return IsSameDrive(path, fScanRoot); }
    // A tree folder and relative names joined: on a Linux volume with "/"
    // between the names; on a Windows volume "\" separates names too and each
    // is matched without regard to case.
    std::string JoinLocation(const std::string& treeFolder, std::string_view relative) const;

private:
    TAnalysisTarget() = default;

    TAnalysisTargetKind fKind = TAnalysisTargetKind::Linux;
    std::string fScanRoot;
    std::string fVolumeRoot;
    std::string fFileSystemName;
    TNameComparison fRule = TNameComparison::Exact;
    std::vector<TMountEntry> fMounts;
    TWindowsVolumeContextPtr fWindows;
    std::optional<TLinuxLocations> fLinux;
};

} // namespace bh
