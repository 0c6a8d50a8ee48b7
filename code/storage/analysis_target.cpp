/*
 * Gathers what an analysis must know of its volume once, so that later questions are answered from
 * stored data. Create settles the mount table, the volume root and the file system name in that
 * order, and these decide whether the Windows context or the Linux locations are loaded.
 */
#include "storage/analysis_target.h"

#include "foundation/drives.h"
#include "platform/known_folders.h"
#include "scan/indexed_root_folder.h"
#include "storage/analysis_paths.h"

namespace bh {

// Compared byte for byte, so a name given in the options must be spelled exactly like this.
bool IsWindowsFileSystemName(std::string_view name) {
    return name == "NTFS" || name == "FAT32" || name == "FAT" || name == "exFAT";
}

TAnalysisTargetPtr TAnalysisTarget::Create(const TIndexedRootFolder& scan,
                                           const TAnalysisTargetOptions& options) {
    TAnalysisTargetOptions known = options;
    if (known.VolumeRoot.empty())
        known.VolumeRoot = scan.GetVolumeRoot();
    return Create(scan.GetFullPath(), scan.GetComparison(), known);
}

TAnalysisTargetPtr TAnalysisTarget::Create(const std::string& scanRoot, TNameComparison rule,
                                           const TAnalysisTargetOptions& options) {
    std::shared_ptr<TAnalysisTarget> target(new TAnalysisTarget());
    target->fScanRoot = std::string(TrimTrailingSeparators(scanRoot));
    target->fRule = rule;
    target->fMounts = ReadMountTable();
    target->fVolumeRoot = std::string(TrimTrailingSeparators(options.VolumeRoot));
    // Needs the mount table and the trimmed scan root from above. If no mount is found the root
    // stays empty.
    if (target->fVolumeRoot.empty())
        if (const TMountEntry* mount = FindMountOf(target->fMounts, target->fScanRoot))
            target->fVolumeRoot = mount->MountPoint;
    target->fFileSystemName = options.FileSystemName;
    if (target->fFileSystemName.empty()) {
        DWORD error = ERROR_SUCCESS;
        target->fFileSystemName = GetFileSystemNameWithError(target->fScanRoot, error);
    }
    // Without a volume root there is nothing to load a Windows context from, so even "NTFS" then
    // takes the Linux branch, as does a file system name that stayed empty.
    if (IsWindowsFileSystemName(target->fFileSystemName) && !target->fVolumeRoot.empty()) {
        target->fKind = TAnalysisTargetKind::WindowsVolume;
        target->fWindows = TWindowsVolumeContext::Load(target->fVolumeRoot);
    } else {
        target->fLinux = options.LinuxLocations ? *options.LinuxLocations : LoadLinuxLocations();
    }
    return target;
}

bool TAnalysisTarget::IsSameDrive(std::string_view pathA, std::string_view pathB) const {
    // The qualifier is needed: inside the class the plain name finds the two-argument member.
    return bh::IsSameDrive(pathA, pathB, fMounts);
}

std::string TAnalysisTarget::JoinLocation(const std::string& treeFolder, std::string_view relative) const {
    if (fWindows)
        return fWindows->JoinLocation(treeFolder, relative);
    if (treeFolder.empty())
        return {};
    std::string path(TrimTrailingSeparators(treeFolder));
    size_t pos = 0;
    // Adds one name at a time and skips empty ones: ".cache//x" gives ".cache" and "x", and a
    // leading "/" in the relative part does not restart the path at the root.
    while (pos < relative.size()) {
        size_t end = relative.find('/', pos);
        if (end == std::string_view::npos)
            end = relative.size();
        if (end > pos)
            path = JoinPath(path, std::string(relative.substr(pos, end - pos)));
        pos = end + 1;
    }
    return path;
}

} // namespace bh
