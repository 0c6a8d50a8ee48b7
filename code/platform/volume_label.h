#pragma once
// The label of a mounted volume, as udev names it in /dev/disk/by-label.

#include "platform/mount_table.h"

#include <string>

namespace bh {

// "" when the volume has no label or it cannot be found.
std::string GetVolumeLabel(const TMountEntry& mount);

// udev's escapes in a link name ("\x20" for a blank) decoded.
std::string DecodeUdevLinkName(const std::string& name);

} // namespace bh
