#pragma once
// Windows shortcut files (.lnk) read with liblnk: only the target path and
// the command-line arguments. The file is read below its pinned folder
// without following a symbolic link, at most 1 MiB, and liblnk parses a
// sealed copy of it.

#include "platform/win32_error.h"

#include <string>

namespace bh {

constexpr int64_t kMaxShellLinkSize = int64_t{1} << 20;

struct TShellLink {
    // The local path of the link's target as Windows wrote it (LinkInfo's
    // local base path, else the relative path); "" when it has none.
    std::string TargetPath;
    std::string Arguments;
};

// ERROR_BAD_FORMAT for a file liblnk cannot read as a shortcut, and for one
// whose declared block sizes run past its end.
DWORD ReadShellLink(const std::string& path, TShellLink& link);
// The same from bytes already read.
DWORD ParseShellLink(const std::string& bytes, TShellLink& link);

} // namespace bh
