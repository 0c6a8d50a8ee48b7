#pragma once
// How a path is scanned: the NTFS master-file-table reader, the FAT32 or
// exFAT metadata reader, or enumeration. Only the root of a local drive (the
// mount point of a local file system) is read directly; everything else is
// enumerated.

#include "volume/volume_entry.h"

#include <string>

namespace bh {

enum class TScanWay { swEnumeration, swMft, swDirect };

struct TScanWayChoice {
    TScanWay Way = TScanWay::swEnumeration;
    // vfsFat32 or vfsExFat for the direct reader, else vfsUnknown.
    TVolumeFileSystem DirectFileSystem = vfsUnknown;

    bool UsesMft() const { return Way == TScanWay::swMft; }
    // Either volume reader.
    bool UsesDirect() const { return Way != TScanWay::swEnumeration; }
};

// The way for a path by whether it is a local drive root and its file-system
// name (compared without regard to case; "" when not asked).
TScanWayChoice ChooseScanWay(bool localDriveRoot, const std::string& fileSystemName);

// The path as the scan root keeps it: no trailing "/" except for "/" itself,
// no doubled "/".
std::string NormalizeScanPath(const std::string& path);

// Two scan paths name the same root (both normalised, compared exactly, as
// Linux names are).
bool SameScanPath(const std::string& a, const std::string& b);

} // namespace bh
