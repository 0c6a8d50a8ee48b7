/*
 * Opens a file or block device, learns its length once, and reads byte ranges from it without
 * moving a shared file position. ReadAt needs an Open that succeeded and changes no member.
 */
#include "platform/positional_file.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {

DWORD TPositionalFile::Open(const std::string& path) {
    // Dropping the old file first means that a failed Open leaves the object closed, with length
    // 0.
    fFd.Reset();
    fLength = 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return LastWin32Error();
    TUniqueFd owned(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return LastWin32Error();
    if (S_ISBLK(st.st_mode)) {
        uint64_t bytes = 0;
        if (::ioctl(fd, BLKGETSIZE64, &bytes) == 0)
            fLength = bytes;
    } else if (S_ISREG(st.st_mode)) {
        fLength = static_cast<uint64_t>(st.st_size);
    }
    fFd = std::move(owned);
    return ERROR_SUCCESS;
}

DWORD TPositionalFile::ReadAt(uint64_t offset, void* buffer, uint32_t count, uint32_t& received) const {
    received = 0;
    if (!fFd.Valid())
        return ERROR_INVALID_HANDLE;
    // off_t is signed, so offset + count must stay within INT64_MAX; comparing with the difference
    // keeps the sum from overflowing.
    if (offset > static_cast<uint64_t>(INT64_MAX) - count)
        return ERROR_INVALID_PARAMETER;
    auto* out = static_cast<char*>(buffer);
    while (received < count) {
        ssize_t n =
            ::pread(fFd.Get(), out + received, count - received, static_cast<off_t>(offset + received));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return LastWin32Error();
        }
        if (n == 0)
            break;
        // With count 100 and a first read of 60 bytes, the next round asks for 40 at offset + 60.
        received += static_cast<uint32_t>(n);
    }
    return ERROR_SUCCESS;
}

} // namespace bh
