#pragma once
// Removing saved-scan files below the saved-scans folder. Their names come
// from the catalog, a file that whoever can write the folder can write too:
// only a relative name of plain components is taken, and the file is
// unlinked relative to the folder pinned from "/", each folder on the way
// opened without following a link, the file itself removed as itself.

#include "platform/win32_error.h"

#include <string>
#include <string_view>

namespace bh {

// Not empty, not rooted, and no empty, "." or ".." component and no NUL.
bool IsPlainRelativeName(std::string_view name);

// Deletes FileName, a file below ScanFolder (the folder's own path resolved
// once). ERROR_INVALID_NAME for a name that does not lie below the folder by
// plain components, ERROR_CANT_RESOLVE_FILENAME for a link on the way, or
// the failure of pinning or deleting (ERROR_FILE_NOT_FOUND when it is gone).
DWORD DeleteSavedScanFile(const std::string& scanFolder, const std::string& fileName);

} // namespace bh
