#include "platform/file_stream.h"

#include "platform/exceptions.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : fFileName(fileName) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case TFileMode::Create:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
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
        flags |= O_WRONLY | O_TRUNC | O_NOFOLLOW;
        break;
    }
    fFd.Reset(::open(fileName.c_str(), flags, 0644));
    if (!fFd) {
        std::string text = SysErrorMessage(LastWin32Error());
        if (mode == TFileMode::Create)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + text);
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + text);
    }
}

size_t TFileStream::Read(void* buffer, size_t count) {
    size_t done = 0;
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
    while (done < count) {
        ssize_t n = ::write(fFd.Get(), static_cast<const char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EWriteError(SysErrorMessage(LastWin32Error()));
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
    if (::fstat(fFd.Get(), &st) != 0)
        throw EStreamError(SysErrorMessage(LastWin32Error()));
    return st.st_size;
}

void TFileStream::SetSize(int64_t size) {
    if (::ftruncate(fFd.Get(), static_cast<off_t>(size)) != 0)
        throw EStreamError(SysErrorMessage(LastWin32Error()));
    if (GetPosition() > size)
        SetPosition(size);
}

} // namespace bh
