#pragma once
// Opening paths of any length: a path longer than the kernel accepts in one
// call is opened piece by piece, each piece relative to the folder before it,
// with the usual resolution of symbolic links in its inner components.

#include "platform/unique_fd.h"
#include "platform/win32_error.h"

#include <string>

namespace bh {

// Opens the folder holding the last component of `path` (O_PATH) and gives
// that component's name. For "/" the folder is the current one and the
// name "/". Returns ERROR_SUCCESS or the Win32 code.
DWORD OpenParentOf(const std::string& path, TUniqueFd& parent, std::string& name);

} // namespace bh
