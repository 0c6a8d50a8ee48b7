/*
 * Gives a regular file the stream interface over one owned descriptor. The raising constructor and
 * TryOpen share OpenRegularFile, which decides what may be opened and when an existing file is
 * emptied. Read, Write and Seek work at the kernel's file offset, so each call starts where the
 * last one ended. Failures of the stream operations are raised, while the disk, time, mode and
 * status calls that can report one return a Win32 code.
 */
#include "platform/file_stream.h"

#include "platform/blocking_check.h"
#include "platform/exceptions.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {

namespace {

// The descriptor of `fileName` opened for `mode`, or the Win32 code of why not.
DWORD OpenRegularFile(const std::string& fileName, TFileMode mode, TUniqueFd& fd) {
    // O_NONBLOCK: opening a FIFO that nobody writes must not wait.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    switch (mode) {
    case TFileMode::Create:
        // Not O_TRUNC: an existing file is looked at before it is emptied.
        flags |= O_RDWR | O_CREAT;
        break;
    case TFileMode::OpenRead:
        flags |= O_RDONLY;
        break;
    case TFileMode::OpenWrite:
        flags |= O_WRONLY;
        break;
    case TFileMode::OpenReadWrite:
        flags |= O_RDWR;
        break;
    case TFileMode::OpenRewrite:
        flags |= O_WRONLY;
        break;
    }
    CheckMayBlock("open");
    fd.Reset(::open(fileName.c_str(), flags, 0644));
    if (!fd)
        return LastWin32Error();
    struct stat st {};
    // Asks the descriptor and not the name, so the checks below hold for the very file that was
    // opened even if the name is replaced meanwhile.
    if (::fstat(fd.Get(), &st) != 0)
        return LastWin32Error();
    if (!S_ISREG(st.st_mode))
        return ERROR_ACCESS_DENIED;
    if (mode == TFileMode::Create || mode == TFileMode::OpenRewrite) {
        // Writing another user's file, or one that has a name elsewhere,
        // would change what was never ours to write.
        if (st.st_uid != ::geteuid() || st.st_nlink != 1)
            return ERROR_ACCESS_DENIED;
        // Emptied once the checks have passed; a file just created has size 0 and needs no call.
        if (st.st_size != 0 && ::ftruncate(fd.Get(), 0) != 0)
            return LastWin32Error();
    }
    return ERROR_SUCCESS;
}

} // namespace

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : fFileName(fileName) {
    if (const DWORD error = OpenRegularFile(fileName, mode, fFd); error != ERROR_SUCCESS) {
        // A check made after open may have refused the file with the descriptor still open.
        fFd.Reset();
        const std::string text = SysErrorMessage(error);
        if (mode == TFileMode::Create)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + text);
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + text);
    }
}

DWORD TFileStream::TryOpen(const std::string& fileName, TFileMode mode,
                           std::unique_ptr<TFileStream>& stream) {
    // Cleared first, so a failure leaves the caller with no stream, not the previous one.
    stream.reset();
    TUniqueFd fd;
    if (const DWORD error = OpenRegularFile(fileName, mode, fd); error != ERROR_SUCCESS)
        return error;
    // Plain new, because std::make_unique cannot reach the protected constructor.
    stream.reset(new TFileStream(std::move(fd), fileName));
    return ERROR_SUCCESS;
}

TFileStream::TFileStream(TUniqueFd fd, std::string fileName)
    : fFileName(std::move(fileName)), fFd(std::move(fd)) {}

size_t TFileStream::Read(void* buffer, size_t count) {
    size_t done = 0;
    // A single read may return less than asked, so the loop goes on to the end of the file: with
    // 60 bytes left, a request for 100 returns 60 and the next one 0.
    while (done < count) {
        ssize_t n = ::read(fFd.Get(), static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EReadError(SysErrorMessage(LastWin32Error()));
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
    size_t done = 0;
    // Continues after a partial write. If a later write fails, the exception does not tell how
    // many bytes had already gone out.
    while (done < count) {
        ssize_t n = ::write(fFd.Get(), static_cast<const char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EWriteError(SysErrorMessage(LastWin32Error()));
        // Stops instead of looping without progress; the caller sees a count below the one asked
        // for.
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = origin == TSeekOrigin::Beginning ? SEEK_SET
                 : origin == TSeekOrigin::Current ? SEEK_CUR
                                                  : SEEK_END;
    off_t position = ::lseek(fFd.Get(), static_cast<off_t>(offset), whence);
    if (position < 0)
        throw EStreamError(SysErrorMessage(LastWin32Error()));
    return position;
}

int64_t TFileStream::GetSize() {
    struct stat st {};
    CheckMayBlock("fstat");
    if (::fstat(fFd.Get(), &st) != 0)
        throw EStreamError(SysErrorMessage(LastWin32Error()));
    return st.st_size;
}

void TFileStream::SetSize(int64_t size) {
    if (::ftruncate(fFd.Get(), static_cast<off_t>(size)) != 0)
        throw EStreamError(SysErrorMessage(LastWin32Error()));
    // ftruncate leaves the offset alone. Cutting 100 bytes to 40 with the position at 70 moves it
    // to 40, so that the next write does not leave a gap of zeros.
    if (GetPosition() > size)
        SetPosition(size);
}

DWORD TFileStream::FlushToDisk() {
    while (::fsync(fFd.Get()) != 0) {
        if (errno != EINTR)
            return LastWin32Error();
    }
    return ERROR_SUCCESS;
}

void TFileStream::StartWritingToDisk(int64_t offset, int64_t length) {
    // Only a hint: a file system without it still flushes everything later.
    ::sync_file_range(fFd.Get(), static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
}

DWORD TFileStream::SetLastWriteTime(const FILETIME& lastWriteTime) {
    const uint64_t ticks = FileTimeTicks(lastWriteTime);
    // Ticks of 100 ns counted from 1970; negative for an earlier time.
    const int64_t unixTicks =
        static_cast<int64_t>(ticks) - kUnixEpochInFileTimeSeconds * kFileTimeTicksPerSecond;
    struct timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(unixTicks / kFileTimeTicksPerSecond);
    times[1].tv_nsec = static_cast<long>(unixTicks % kFileTimeTicksPerSecond) * 100;
    // Division rounds toward zero, but futimens wants nanoseconds from 0 to 999999999. One tick
    // before 1970 gives 0 s and -100 ns, corrected to -1 s and 999999900 ns.
    if (times[1].tv_nsec < 0) {
        times[1].tv_sec -= 1;
        times[1].tv_nsec += 1'000'000'000;
    }
    if (::futimens(fFd.Get(), times) != 0)
        return LastWin32Error();
    return ERROR_SUCCESS;
}

DWORD TFileStream::SetMode(uint32_t mode) {
    // The mask drops the file type bits, so the Mode of a TFileStatus can be passed as it is:
    // 0100644 becomes 0644.
    if (::fchmod(fFd.Get(), static_cast<mode_t>(mode & 07777)) != 0)
        return LastWin32Error();
    return ERROR_SUCCESS;
}

DWORD TFileStream::GetStatus(TFileStatus& status) const {
    // The empty name selects the descriptor itself and also serves as the attribute name, so
    // FILE_ATTRIBUTE_HIDDEN is not set here even for a file whose name starts with a dot.
    return StatAt(fFd.Get(), "", status);
}

} // namespace bh
