/*
 * Puts the mount point, or the given path when the lookup returns nothing, into one fixed
 * sentence.
 */
#include "ui/mount_not_answering.h"

#include "platform/mount_table.h"
#include "ui/delete_confirmation.h"

namespace bh {

std::string FormatMountNotAnswering(const std::string& path) {
    const std::string mount = MountPointHoldingResolvedPath(path);
    return CompactDisplayPath(mount.empty() ? path : mount) +
           " does not answer. Cancel stops waiting for it.";
}

} // namespace bh
