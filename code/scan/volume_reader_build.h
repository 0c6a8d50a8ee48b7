#pragma once
// What the build of a scan tree from the FAT32 and exFAT readers' entries
// (TIndexedRootFolder::InitializeFromVolumeReader) makes of one entry and of
// one reader error.

#include "platform/find_data.h"
#include "volume/volume_entry.h"

#include <string>
#include <string_view>

namespace bh {

// The find-data record of a volume entry: its attributes (0x80 for none),
// times and logical size, and its name as a find-data record holds it (up to
// a NUL, at most 259 UTF-16 units). The allocation is left unknown (-1).
TFindData VolumeEntryToFindData(const TVolumeEntry& entry);

// A reader error's volume-relative path below the root's path: "/" is the
// root itself, "/a/b" is the root's path, "/", "a/b"; any other text stays as it is.
std::string VolumeErrorPath(std::string_view rootPath, std::string_view errorPath);

} // namespace bh
