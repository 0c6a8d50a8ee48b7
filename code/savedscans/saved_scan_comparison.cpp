// Whether a current scan's paths lie on a saved scan's volume, and the
// mapping of paths between the two when that volume is mounted elsewhere
// now. Paths compare byte for byte; a "drive" is the mount point that holds
// a path; a volume is a file system and the folder of it its mount shows.

#include "platform/mount_table.h"
#include "platform/volume_info.h"
#include "savedscans/saved_scan.h"
#include "scan/path_compare.h"

namespace bh {

namespace {

std::string WithTrailingDelimiter(std::string path) {
    if (!path.empty() && path.back() != '/')
        path.push_back('/');
    return path;
}

// The mount point that holds an absolute path; "" for any other path (such
// as the drive paths of files written on Windows) and when it cannot be told.
std::string DriveOf(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return {};
    return GetMountPointOfPath(path);
}

bool SamePath(std::string_view a, std::string_view b) {
    return WithoutTrailingSeparator(a) == WithoutTrailingSeparator(b);
}

// `path` equals `other` or lies below it.
bool LiesIn(std::string_view path, std::string_view other) {
    path = WithoutTrailingSeparator(path);
    other = WithoutTrailingSeparator(other);
    if (path == other)
        return true;
    return other.size() < path.size() && path.substr(0, other.size()) == other && path[other.size()] == '/';
}

// The saved scan's volume root with a trailing "/": its own, else the drive of its root.
std::string SavedVolumeRoot(const TScanHeader& header) {
    return WithTrailingDelimiter(header.VolumeRoot.empty() ? DriveOf(header.RootFolder) : header.VolumeRoot);
}

// A path below `source` (which ends with "/") moved below `target`.
std::string MapBetweenRoots(const std::string& path, const std::string& source, const std::string& target) {
    if (source.empty())
        return path;
    if (SamePath(path, source))
        return target;
    if (path.compare(0, source.size(), source) == 0)
        return target + path.substr(source.size());
    return path;
}

} // namespace

TComparisonVolume TSavedScan::DescribeComparisonVolume(uint32_t currentVolumeSerialNumber,
                                                       const std::string& currentVolumeRoot) {
    TComparisonVolume volume{.SerialNumber = currentVolumeSerialNumber, .Root = currentVolumeRoot};
    volume.FileSystemSerialNumber = GetFileSystemSerialOfVolume(currentVolumeRoot, currentVolumeSerialNumber)
                                        .value_or(currentVolumeSerialNumber);
    return volume;
}

bool TSavedScan::IsSameSavedVolume(const TScanHeader& header, const TComparisonVolume& currentVolume) {
    if (currentVolume.SerialNumber == 0)
        return false;
    if (header.Flags & kScanFlagSerialOfMountFolder)
        return header.VolumeSerialNumber == currentVolume.SerialNumber;
    const uint32_t fileSystem = currentVolume.FileSystemSerialNumber ? currentVolume.FileSystemSerialNumber
                                                                     : currentVolume.SerialNumber;
    return header.VolumeSerialNumber == fileSystem;
}

bool TSavedScan::TryMapCurrentPathToSaved(const TScanHeader& header, const std::string& currentPath,
                                          uint32_t currentVolumeSerialNumber,
                                          const std::string& currentVolumeRoot, std::string& savedPath) {
    // The mount table is asked only for a file that may have recorded the whole file system.
    const bool older = header.VolumeSerialNumber != 0 && !(header.Flags & kScanFlagSerialOfMountFolder) &&
                       header.VolumeSerialNumber != currentVolumeSerialNumber;
    const TComparisonVolume volume =
        older ? DescribeComparisonVolume(currentVolumeSerialNumber, currentVolumeRoot)
              : TComparisonVolume{.SerialNumber = currentVolumeSerialNumber,
                                  .Root = currentVolumeRoot,
                                  .FileSystemSerialNumber = currentVolumeSerialNumber};
    return TryMapCurrentPathToSaved(header, currentPath, volume, savedPath);
}

bool TSavedScan::TryMapCurrentPathToSaved(const TScanHeader& header, const std::string& currentPath,
                                          const TComparisonVolume& currentVolume, std::string& savedPath) {
    savedPath.clear();
    if (header.VolumeSerialNumber == 0) {
        const std::string drive = DriveOf(currentPath);
        if (drive.empty() || drive != DriveOf(header.RootFolder))
            return false;
        savedPath = currentPath;
        return true;
    }
    if (!IsSameSavedVolume(header, currentVolume))
        return false;
    const std::string& currentVolumeRoot = currentVolume.Root;
    if (header.VolumeRoot.empty() &&
        (LiesIn(currentPath, header.RootFolder) || LiesIn(header.RootFolder, currentPath))) {
        savedPath = currentPath;
        return true;
    }
    const std::string current =
        WithTrailingDelimiter(currentVolumeRoot.empty() ? DriveOf(currentPath) : currentVolumeRoot);
    const std::string saved = SavedVolumeRoot(header);
    if (current.empty() || saved.empty())
        return false;
    if (SamePath(currentPath, current)) {
        savedPath = saved;
        return true;
    }
    if (currentPath.compare(0, current.size(), current) == 0) {
        savedPath = saved + currentPath.substr(current.size());
        return true;
    }
    return false;
}

void TSavedScan::ConfigureComparison(const std::string& currentRoot, uint32_t currentVolumeSerialNumber,
                                     const std::string& currentVolumeRoot) {
    fComparisonCurrentVolumeRoot.clear();
    fComparisonSavedVolumeRoot.clear();
    std::string mapped;
    if (!TryMapCurrentPathToSaved(fHeader, currentRoot, currentVolumeSerialNumber, currentVolumeRoot, mapped))
        return;
    if (SamePath(mapped, currentRoot))
        return;
    const std::string saved = SavedVolumeRoot(fHeader);
    if (currentVolumeRoot.empty() || saved.empty())
        return;
    const std::string current = WithTrailingDelimiter(currentVolumeRoot);
    if (current != saved) {
        fComparisonCurrentVolumeRoot = current;
        fComparisonSavedVolumeRoot = saved;
    }
}

std::string TSavedScan::MapCurrentPathToSaved(const std::string& currentPath) const {
    return MapBetweenRoots(currentPath, fComparisonCurrentVolumeRoot, fComparisonSavedVolumeRoot);
}

std::string TSavedScan::MapSavedPathToCurrent(const std::string& savedPath) const {
    return MapBetweenRoots(savedPath, fComparisonSavedVolumeRoot, fComparisonCurrentVolumeRoot);
}

uint32_t TSavedScan::GetVolumeSerialNumber(const std::string& path) {
    if (path.empty())
        return 0;
    const std::optional<TMountEntry> mount = GetMountOfPath(path);
    return mount ? ::bh::GetVolumeSerialNumber(*mount) : 0;
}

} // namespace bh
