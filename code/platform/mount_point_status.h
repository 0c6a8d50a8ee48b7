#pragma once
// The status of a mount point read on a thread of its own, so that a file
// system that does not answer (a dead network mount) holds its caller a
// bounded time: the look gives up with ERROR_TIMEOUT and its thread goes on
// waiting alone, until the file system answers. One thread at most waits on
// each mount point: a look at a mount point whose earlier look has not
// answered joins that look instead of starting another. Safe to call from
// several threads at once.

#include "platform/file_status.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <string>

namespace bh {

// The status of `name` in the folder open on `dirFd`, the mount point at
// `mountPoint` (its path, which tells the looks of one mount point apart),
// read within `answerWithinMs`. Returns ERROR_SUCCESS, the status's failure,
// or ERROR_TIMEOUT when the file system did not answer in time.
DWORD StatMountPointAt(int dirFd, const char* name, const std::string& mountPoint, uint32_t answerWithinMs,
                       TFileStatus& out);

} // namespace bh
