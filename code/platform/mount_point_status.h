#pragma once
// The status of a mount point read on the thread of its mount that the whole
// process shares (platform/mount_threads.h), so that a file system that does
// not answer (a dead network mount) holds its caller a bounded time: the look
// gives up with ERROR_TIMEOUT and, if it has not begun, never runs; one that
// began goes on waiting on the mount's thread alone, until the file system
// answers. A mount that does not answer holds that one thread however often
// it is looked at. Safe to call from several threads at once.

#include "platform/file_status.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <string>

namespace bh {

// The status of `name` in the folder open on `dirFd`, the mount point at
// `mountPoint` (its path, which names the mount's thread), read within
// `answerWithinMs`. Returns ERROR_SUCCESS, the status's failure, or
// ERROR_TIMEOUT when the file system did not answer in time.
DWORD StatMountPointAt(int dirFd, const char* name, const std::string& mountPoint, uint32_t answerWithinMs,
                       TFileStatus& out);

} // namespace bh
