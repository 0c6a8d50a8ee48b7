#pragma once
// Small files of other programs (manifests, shortcuts, settings) read whole:
// opened below their pinned folder without following a symbolic link, only
// regular files, and only up to a size the caller allows.

#include "platform/win32_error.h"

#include <cstdint>
#include <string>

namespace bh {

// The file's bytes, or the Win32 code of the failure (see TReadOnlyFile::Open);
// a file larger than `maxSize` gives ERROR_MORE_DATA and no bytes.
DWORD ReadSmallFile(const std::string& path, int64_t maxSize, std::string& bytes);

} // namespace bh
