#pragma once
// The freedesktop.org Trash's ".trashinfo" files: where a trashed item came
// from and when it was trashed.

#include "platform/file_time.h"

#include <string>

namespace bh {

constexpr const char* kTrashInfoExtension = ".trashinfo";

// The path with every byte outside the unreserved characters of a URI and
// "/" written as "%XX" (upper-case hexadecimal).
std::string PercentEncodePath(const std::string& path);

// "[Trash Info]", "Path=" with the encoded path and "DeletionDate=" with the
// local time as YYYY-MM-DDThh:mm:ss, each line ending in LF.
std::string FormatTrashInfo(const std::string& path, const TSystemTime& deletionTime);

} // namespace bh
