/*
 * Splits a path into its last name and the folder holding it, and opens that folder as an O_PATH
 * descriptor. OpenParentOf does the splitting and leaves the opening to OpenFolderInPieces, which
 * goes down in pieces of at most kPieceLimit bytes.
 */
#include "platform/long_path.h"

#include "platform/blocking_check.h"

#include <cerrno>
#include <fcntl.h>

namespace bh {

namespace {

// Comfortably below PATH_MAX, so every piece is one valid call.
constexpr size_t kPieceLimit = 3072;

DWORD OpenFolderInPieces(const std::string& folder, TUniqueFd& out) {
    constexpr int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    // A relative folder starts from the current one; an absolute one replaces this with "/".
    TUniqueFd current(AT_FDCWD);
    size_t start = 0;
    if (folder.front() == '/') {
        CheckMayBlock("open");
        current.Reset(::open("/", flags));
        if (!current)
            return LastWin32Error();
        start = 1;
    }
    while (start < folder.size()) {
        size_t end = folder.size();
        if (end - start > kPieceLimit) {
            // Cuts at the last slash in reach, so no name is split; a single name longer than the
            // limit has no such slash and fails.
            end = folder.rfind('/', start + kPieceLimit);
            if (end == std::string::npos || end <= start)
                return ERROR_FILENAME_EXCED_RANGE;
        }
        std::string piece = folder.substr(start, end - start);
        int fd = ::openat(current.Get(), piece.c_str(), flags);
        if (fd < 0)
            return Win32ErrorFromErrno(errno, true);
        // Replaced only now, since openat needed the previous folder as its base.
        current.Reset(fd);
        start = end + 1;
    }
    out = std::move(current);
    return ERROR_SUCCESS;
}

} // namespace

DWORD OpenParentOf(const std::string& path, TUniqueFd& parent, std::string& name) {
    if (path.empty())
        return ERROR_PATH_NOT_FOUND;
    // Trailing slashes do not count: "/a/b/" gives folder "/a" and name "b".
    size_t last = path.find_last_not_of('/');
    if (last == std::string::npos) {
        parent.Reset(AT_FDCWD);
        name.assign(1, '/');
        return ERROR_SUCCESS;
    }
    std::string trimmed = path.substr(0, last + 1);
    size_t slash = trimmed.rfind('/');
    name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (slash == std::string::npos) {
        parent.Reset(AT_FDCWD);
        return ERROR_SUCCESS;
    }
    std::string folder = slash == 0 ? std::string("/") : trimmed.substr(0, slash);
    return OpenFolderInPieces(folder, parent);
}

} // namespace bh
