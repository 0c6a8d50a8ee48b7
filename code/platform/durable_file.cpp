#include "platform/durable_file.h"

#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/guid.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {

namespace {

DWORD FlushFd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return LastWin32Error();
    }
    return ERROR_SUCCESS;
}

DWORD CloseChecked(TUniqueFd& fd) {
    return ::close(fd.Release()) == 0 ? ERROR_SUCCESS : LastWin32Error();
}

// The umask as the kernel reports it, read without changing it (umask()
// would, for every thread at once); 022 where /proc does not say.
mode_t CurrentUmask() {
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        std::fclose(status);
    }
    return mask;
}

} // namespace

DWORD CreatePrivateNewFile(const std::string& path) {
    TUniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return LastWin32Error();
    return CloseChecked(fd);
}

DWORD WriteFileDurably(const std::string& path, std::string_view bytes, uint32_t mode) {
    TGUID guid;
    if (!CreateGuid(guid))
        return ERROR_GEN_FAILURE;
    const std::string temp = path + "." + GuidToHex(guid) + ".tmp";
    TUniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return LastWin32Error();
    DWORD error = ERROR_SUCCESS;
    for (size_t done = 0; done < bytes.size() && error == ERROR_SUCCESS;) {
        const ssize_t n = ::write(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR)
            error = LastWin32Error();
        else if (n > 0)
            done += static_cast<size_t>(n);
    }
    if (error == ERROR_SUCCESS && ::fchmod(fd.Get(), mode) != 0)
        error = LastWin32Error();
    if (error == ERROR_SUCCESS)
        error = FlushFd(fd.Get());
    if (error == ERROR_SUCCESS)
        error = CloseChecked(fd);
    if (error == ERROR_SUCCESS)
        error = ReplaceFileDurably(temp, path);
    if (error != ERROR_SUCCESS)
        ::unlink(temp.c_str());
    return error;
}

DWORD FlushFileToDisk(const std::string& path) {
    TUniqueFd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return LastWin32Error();
    DWORD error = FlushFd(fd.Get());
    DWORD closed = CloseChecked(fd);
    return error != ERROR_SUCCESS ? error : closed;
}

DWORD ReplaceFileDurably(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return LastWin32Error();
    TUniqueFd folder(::open(ExtractFileDir(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return LastWin32Error();
    return FlushFd(folder.Get());
}

DWORD WriteFileRangeDurably(const std::string& path, int64_t offset, std::string_view bytes) {
    TUniqueFd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return LastWin32Error();
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd.Get(), bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return LastWin32Error();
        if (n == 0)
            return ERROR_WRITE_FAULT;
        done += static_cast<size_t>(n);
    }
    DWORD error = FlushFd(fd.Get());
    DWORD closed = CloseChecked(fd);
    return error != ERROR_SUCCESS ? error : closed;
}

DWORD SetFileLastWriteTime(const std::string& path, const FILETIME& lastWriteTime) {
    const uint64_t ticks = FileTimeTicks(lastWriteTime);
    const int64_t unixTicks =
        static_cast<int64_t>(ticks) - kUnixEpochInFileTimeSeconds * kFileTimeTicksPerSecond;
    struct timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(unixTicks / kFileTimeTicksPerSecond);
    times[1].tv_nsec = static_cast<long>(unixTicks % kFileTimeTicksPerSecond) * 100;
    if (times[1].tv_nsec < 0) {
        times[1].tv_sec -= 1;
        times[1].tv_nsec += 1'000'000'000;
    }
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return LastWin32Error();
    return ERROR_SUCCESS;
}

uint32_t ReplacementFileMode(const std::string& target) {
    TFileStatus status;
    if (StatPath(target, status) == ERROR_SUCCESS && status.Kind == fkFile)
        return status.Mode & 07777;
    return 0666 & ~CurrentUmask();
}

DWORD SetFileMode(const std::string& path, uint32_t mode) {
    TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return LastWin32Error();
    if (::fchmod(fd.Get(), static_cast<mode_t>(mode)) != 0)
        return LastWin32Error();
    return ERROR_SUCCESS;
}

DWORD DeleteFileByPath(const std::string& path) {
    if (::unlink(path.c_str()) != 0)
        return LastWin32Error();
    return ERROR_SUCCESS;
}

} // namespace bh
