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

TComparisonVolume TSavedScan::DescribeComparisonVolume(uint32_t CurrentVolumeSerialNumber,
                                                       const std::string& CurrentVolumeRoot) {
    TComparisonVolume volume{.SerialNumber = CurrentVolumeSerialNumber, .Root = CurrentVolumeRoot};
    volume.FileSystemSerialNumber = GetFileSystemSerialOfVolume(CurrentVolumeRoot, CurrentVolumeSerialNumber)
                                        .value_or(CurrentVolumeSerialNumber);
    return volume;
}

bool TSavedScan::IsSameSavedVolume(const TScanHeader& Header, const TComparisonVolume& CurrentVolume) {
    if (CurrentVolume.SerialNumber == 0)
        return false;
    if (Header.Flags & kScanFlagSerialOfMountFolder)
        return Header.VolumeSerialNumber == CurrentVolume.SerialNumber;
    const uint32_t fileSystem = CurrentVolume.FileSystemSerialNumber ? CurrentVolume.FileSystemSerialNumber
                                                                     : CurrentVolume.SerialNumber;
    return Header.VolumeSerialNumber == fileSystem;
}

bool TSavedScan::TryMapCurrentPathToSaved(const TScanHeader& Header, const std::string& CurrentPath,
                                          uint32_t CurrentVolumeSerialNumber,
                                          const std::string& CurrentVolumeRoot, std::string& SavedPath) {
    // The mount table is asked only for a file that may have recorded the whole file system.
    const bool older = Header.VolumeSerialNumber != 0 && !(Header.Flags & kScanFlagSerialOfMountFolder) &&
                       Header.VolumeSerialNumber != CurrentVolumeSerialNumber;
    const TComparisonVolume volume =
        older ? DescribeComparisonVolume(CurrentVolumeSerialNumber, CurrentVolumeRoot)
              : TComparisonVolume{.SerialNumber = CurrentVolumeSerialNumber,
                                  .Root = CurrentVolumeRoot,
                                  .FileSystemSerialNumber = CurrentVolumeSerialNumber};
    return TryMapCurrentPathToSaved(Header, CurrentPath, volume, SavedPath);
}

bool TSavedScan::TryMapCurrentPathToSaved(const TScanHeader& Header, const std::string& CurrentPath,
                                          const TComparisonVolume& CurrentVolume, std::string& SavedPath) {
    SavedPath.clear();
    if (Header.VolumeSerialNumber == 0) {
        const std::string drive = DriveOf(CurrentPath);
        if (drive.empty() || drive != DriveOf(Header.RootFolder))
            return false;
        SavedPath = CurrentPath;
        return true;
    }
    if (!IsSameSavedVolume(Header, CurrentVolume))
        return false;
    const std::string& CurrentVolumeRoot = CurrentVolume.Root;
    if (Header.VolumeRoot.empty() &&
        (LiesIn(CurrentPath, Header.RootFolder) || LiesIn(Header.RootFolder, CurrentPath))) {
        SavedPath = CurrentPath;
        return true;
    }
    const std::string current =
        WithTrailingDelimiter(CurrentVolumeRoot.empty() ? DriveOf(CurrentPath) : CurrentVolumeRoot);
    const std::string saved = SavedVolumeRoot(Header);
    if (current.empty() || saved.empty())
        return false;
    if (SamePath(CurrentPath, current)) {
        SavedPath = saved;
        return true;
    }
    if (CurrentPath.compare(0, current.size(), current) == 0) {
        SavedPath = saved + CurrentPath.substr(current.size());
        return true;
    }
    return false;
}

void TSavedScan::ConfigureComparison(const std::string& CurrentRoot, uint32_t CurrentVolumeSerialNumber,
                                     const std::string& CurrentVolumeRoot) {
    fComparisonCurrentVolumeRoot.clear();
    fComparisonSavedVolumeRoot.clear();
    std::string mapped;
    if (!TryMapCurrentPathToSaved(fHeader, CurrentRoot, CurrentVolumeSerialNumber, CurrentVolumeRoot, mapped))
        return;
    if (SamePath(mapped, CurrentRoot))
        return;
    const std::string saved = SavedVolumeRoot(fHeader);
    if (CurrentVolumeRoot.empty() || saved.empty())
        return;
    const std::string current = WithTrailingDelimiter(CurrentVolumeRoot);
    if (current != saved) {
        fComparisonCurrentVolumeRoot = current;
        fComparisonSavedVolumeRoot = saved;
    }
}

std::string TSavedScan::MapCurrentPathToSaved(const std::string& CurrentPath) const {
    return MapBetweenRoots(CurrentPath, fComparisonCurrentVolumeRoot, fComparisonSavedVolumeRoot);
}

std::string TSavedScan::MapSavedPathToCurrent(const std::string& SavedPath) const {
    return MapBetweenRoots(SavedPath, fComparisonSavedVolumeRoot, fComparisonCurrentVolumeRoot);
}

uint32_t TSavedScan::GetVolumeSerialNumber(const std::string& Path) {
    if (Path.empty())
        return 0;
    const std::optional<TMountEntry> mount = GetMountOfPath(Path);
    return mount ? ::bh::GetVolumeSerialNumber(*mount) : 0;
}

} // namespace bh
