#pragma once
// What the header of a packed file's ZIP entry holds: its name relative to
// the folder that holds the whole selection, and its time in MS-DOS form.

#include "platform/file_time.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

// The deepest folder that holds `rootFolder` (when not empty) and the folder
// of every selected path. Paths are normalised first; the result is "/" at
// the least.
std::string GetZipBaseFolder(const std::string& rootFolder, const std::vector<std::string>& selection);

// The path below `baseFolder`, with "/" between folders and no leading "/";
// both paths normalised. A path outside the base keeps its full path without
// the leading "/".
std::string MakeZipEntryName(const std::string& path, const std::string& baseFolder);

// The local MS-DOS date and time of a file time; both 0 when the year lies
// outside 1980 to 2107.
void FileTimeToDosDateTime(const FILETIME& time, uint16_t& dosDate, uint16_t& dosTime);

} // namespace bh
