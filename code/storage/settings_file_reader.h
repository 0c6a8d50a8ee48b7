#pragma once
// Reads a whole file of another program: opened below its pinned folder,
// never through a symbolic link and never anything but a regular file (a
// FIFO or device under the name is refused before it is opened, so nothing
// can block), with its size checked on the open file, read in chunks with a
// cancellation check before each, and refused when it changed meanwhile.

#include "platform/win32_error.h"
#include "storage/read_cancellation.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace bh {

class TSafeDirectoryPathPin;

struct TSettingsFileLimits {
    int64_t MinimumSize = 1;
    int64_t MaximumSize = 4 * 1024 * 1024;
    size_t ChunkSize = 64 * 1024;
};

// The file's bytes, or false (with `bytes` empty) when it cannot be opened,
// its size is outside the limits, a read fails or comes short, the size or
// last-write time changed while it was read, or the check asked to stop.
bool ReadSettingsFileBytes(const std::string& path, const TSettingsFileLimits& limits,
                           const TReadCancellationCheck& isCancelled, std::string& bytes);

// The same for the file `name` (one component) inside a pinned folder:
// ERROR_SUCCESS, the failure of the open (ERROR_FILE_NOT_FOUND for a missing
// name), ERROR_INVALID_DATA for a size outside the limits, a short read or
// a change meanwhile, or ERROR_CANCELLED.
DWORD ReadSettingsFileBytesIn(const TSafeDirectoryPathPin& folder, const std::string& name,
                              const TSettingsFileLimits& limits, const TReadCancellationCheck& isCancelled,
                              std::string& bytes);

} // namespace bh
