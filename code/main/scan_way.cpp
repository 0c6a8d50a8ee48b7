/*
 * Picks how a path is read and puts scan paths into one comparable form.
 */
#include "main/scan_way.h"

#include "platform/file_system.h"
#include "platform/text.h"

namespace bh {

TScanWayChoice ChooseScanWay(bool localDriveRoot, const std::string& fileSystemName) {
    if (!localDriveRoot)
        return {};
    if (SameText(fileSystemName, "NTFS"))
        return {TScanWay::swMft, vfsUnknown};
    if (SameText(fileSystemName, "FAT32"))
        return {TScanWay::swDirect, vfsFat32};
    if (SameText(fileSystemName, "exFAT"))
        return {TScanWay::swDirect, vfsExFat};
    // An unmatched name, such as ext4 on a local root, gets the default choice: enumeration with
    // vfsUnknown.
    return {};
}

std::string NormalizeScanPath(const std::string& path) {
    return NormalizePath(path);
}

bool SameScanPath(const std::string& a, const std::string& b) {
    return NormalizeScanPath(a) == NormalizeScanPath(b);
}

} // namespace bh
