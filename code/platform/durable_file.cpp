#include "platform/durable_file.h"

#include "platform/file_system.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {

DWORD TPrivateNewFile::Create(const std::string& path, std::unique_ptr<TPrivateNewFile>& file) {
    file.reset();
    const std::string name = ExtractFileName(path);
    if (name.empty() || name == "." || name == "..")
        return ERROR_INVALID_NAME;
    TUniqueFd folder(::open(ExtractFileDir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return LastWin32Error();
    TUniqueFd fd(
        ::openat(folder.Get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return LastWin32Error();
    file.reset(new TPrivateNewFile(std::move(folder), std::move(fd), path, name));
    return ERROR_SUCCESS;
}

TPrivateNewFile::TPrivateNewFile(TUniqueFd folder, TUniqueFd fd, std::string path, std::string name)
    : TFileStream(std::move(fd), std::move(path)), fFolder(std::move(folder)), fName(std::move(name)) {}

bool TPrivateNewFile::NameLeadsHere() const {
    struct stat named {};
    TFileStatus own;
    return GetStatus(own) == ERROR_SUCCESS &&
           ::fstatat(fFolder.Get(), fName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == own.Device && named.st_ino == own.Inode;
}

DWORD TPrivateNewFile::Publish(const std::string& destinationName) {
    if (destinationName.empty() || destinationName.find('/') != std::string::npos)
        return ERROR_INVALID_NAME;
    if (const DWORD error = FlushToDisk(); error != ERROR_SUCCESS)
        return error;
    if (!NameLeadsHere())
        return ERROR_RETRY;
    if (::renameat(fFolder.Get(), fName.c_str(), fFolder.Get(), destinationName.c_str()) != 0)
        return LastWin32Error();
    fPublished = true;
    while (::fsync(fFolder.Get()) != 0) {
        if (errno != EINTR)
            return LastWin32Error();
    }
    return ERROR_SUCCESS;
}

void TPrivateNewFile::Discard() {
    if (!fPublished && NameLeadsHere())
        ::unlinkat(fFolder.Get(), fName.c_str(), 0);
}

DWORD DeleteFileByPath(const std::string& path) {
    if (::unlink(path.c_str()) != 0)
        return LastWin32Error();
    return ERROR_SUCCESS;
}

} // namespace bh
