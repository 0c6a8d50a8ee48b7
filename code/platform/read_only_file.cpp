#include "platform/read_only_file.h"

#include "platform/blocking_check.h"
#include "platform/directory_path.h"
#include "platform/file_status.h"
#include "platform/pinned_folders.h"
#include "platform/safe_directory_path_pin.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bh {

namespace {

// The kernel's read-ahead window unless a device is given another.
constexpr uint64_t kReadAheadWindow = 128 * 1024;

// O_NONBLOCK: a FIFO put in the file's place does not block the open.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Set once openat2 turns out to be missing (kernels before 5.6).
std::atomic<bool> gNoOpenat2{false};

bool IsSingleComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

DWORD TReadOnlyFile::Open(const std::string& path, TReadPattern pattern, TFileStatus* openedStatus) {
    Close();
    // A descriptor without read rights first: it tells what the entry is
    // without any effect a device or FIFO could have on being opened.
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    TUniqueFd placeholder;
    TFileStatus status;
    bool isReparsePoint = false;
    DWORD errorCode = ERROR_SUCCESS;
    if (!TryOpenFileBelowPinnedParent(path, 0, pin, placeholder, status, isReparsePoint, errorCode))
        return isReparsePoint ? ERROR_CANT_RESOLVE_FILENAME
                              : (errorCode == ERROR_DIRECTORY ? ERROR_ACCESS_DENIED : errorCode);
    if (status.Kind != fkFile)
        return ERROR_ACCESS_DENIED;
    placeholder.Reset();
    std::string full = NormalizeDirectoryPath(path);
    return OpenChecked(pin->GetHandle(), full.substr(full.rfind('/') + 1), status, pattern, openedStatus);
}

DWORD TReadOnlyFile::Open(const std::string& path, TPinnedFolders& folders, TReadPattern pattern,
                          TFileStatus* openedStatus) {
    Close();
    std::string folder, name;
    if (SplitFilePath(path, folder, name))
        if (const TSafeDirectoryPathPin* pin = folders.PinOf(folder)) {
            uint64_t listedInode = 0;
            DWORD e = ERROR_FILE_NOT_FOUND;
            if (!gNoOpenat2.load(std::memory_order_relaxed) && folders.ListedFileOf(name, listedInode)) {
                e = OpenListed(*pin, name, listedInode, pattern, openedStatus);
                // Changed since the listing, or a file system whose listing
                // numbers its files otherwise: no more listing in this span.
                if (e != ERROR_SUCCESS)
                    folders.DropListing();
            }
            if (e != ERROR_SUCCESS)
                e = OpenIn(*pin, name, pattern, openedStatus);
            if (e == ERROR_SUCCESS)
                return ERROR_SUCCESS;
        }
    // A failure is told as the open by path tells it.
    return Open(path, pattern, openedStatus);
}

DWORD TReadOnlyFile::OpenIn(const TSafeDirectoryPathPin& folder, const std::string& name,
                            TReadPattern pattern, TFileStatus* openedStatus) {
    return OpenAt(folder.GetHandle(), name, pattern, openedStatus);
}

DWORD TReadOnlyFile::OpenAt(int folderFd, const std::string& name, TReadPattern pattern,
                            TFileStatus* openedStatus) {
    Close();
    if (!IsSingleComponent(name))
        return ERROR_INVALID_NAME;
    // The status first, without following a link: only a regular file is opened.
    TFileStatus status;
    if (DWORD e = StatAt(folderFd, name.c_str(), status))
        return e;
    if (status.Kind == fkSymbolicLink)
        return ERROR_CANT_RESOLVE_FILENAME;
    if (status.Kind != fkFile)
        return ERROR_ACCESS_DENIED;
    return OpenChecked(folderFd, name, status, pattern, openedStatus);
}

DWORD TReadOnlyFile::OpenListed(const TSafeDirectoryPathPin& folder, const std::string& name,
                                uint64_t listedInode, TReadPattern pattern, TFileStatus* openedStatus) {
    Close();
    if (!IsSingleComponent(name))
        return ERROR_INVALID_NAME;
    // The folder's listing was the look. Neither a link nor another file
    // system's root (a mount on the name) is passed through.
    struct open_how how {};
    how.flags = kOpenFlags;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    TUniqueFd fd(
        static_cast<int>(::syscall(SYS_openat2, folder.GetHandle(), name.c_str(), &how, sizeof how)));
    if (!fd) {
        if (errno != ENOSYS)
            return errno == ELOOP ? ERROR_CANT_RESOLVE_FILENAME : LastWin32Error();
        gNoOpenat2.store(true, std::memory_order_relaxed);
        return OpenIn(folder, name, pattern, openedStatus);
    }
    return Adopt(std::move(fd), folder.GetStatus().Device, listedInode, pattern, openedStatus);
}

DWORD TReadOnlyFile::OpenChecked(int folderFd, const std::string& name, const TFileStatus& status,
                                 TReadPattern pattern, TFileStatus* openedStatus) {
    CheckMayBlock("openat");
    TUniqueFd fd(::openat(folderFd, name.c_str(), kOpenFlags));
    if (!fd)
        return errno == ELOOP ? ERROR_CANT_RESOLVE_FILENAME : LastWin32Error();
    return Adopt(std::move(fd), status.Device, status.Inode, pattern, openedStatus);
}

DWORD TReadOnlyFile::Adopt(TUniqueFd fd, uint64_t device, uint64_t inode, TReadPattern pattern,
                           TFileStatus* openedStatus) {
    TFileStatus opened;
    if (DWORD e = StatAt(fd.Get(), "", opened))
        return e;
    // Replaced between the look and the open: not the file that was looked at.
    if (opened.Kind != fkFile || opened.Device != device || opened.Inode != inode)
        return ERROR_ACCESS_DENIED;
    // O_NONBLOCK stays set: it kept a FIFO from blocking the open, and on a
    // regular file it changes no read, lock or lease once the file is open.
    // Read-ahead stops at the file's end: below the kernel's window the advice
    // changes nothing but which pages of the file get cached.
    if (opened.Size > kReadAheadWindow)
        ::posix_fadvise(fd.Get(), 0, 0, pattern == rpRandom ? POSIX_FADV_RANDOM : POSIX_FADV_SEQUENTIAL);
    fFd = std::move(fd);
    fSize = static_cast<int64_t>(opened.Size);
    fDevice = opened.Device;
    fInode = opened.Inode;
    if (openedStatus)
        *openedStatus = opened;
    return ERROR_SUCCESS;
}

DWORD TReadOnlyFile::ReadAt(int64_t offset, void* buffer, size_t count, size_t& bytesRead) const {
    bytesRead = 0;
    if (!fFd)
        return ERROR_INVALID_HANDLE;
    while (bytesRead < count) {
        ssize_t n = ::pread(fFd.Get(), static_cast<char*>(buffer) + bytesRead, count - bytesRead,
                            static_cast<off_t>(offset + static_cast<int64_t>(bytesRead)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return LastWin32Error();
        if (n == 0)
            break;
        bytesRead += static_cast<size_t>(n);
    }
    return ERROR_SUCCESS;
}

DWORD TReadOnlyFile::Stat(TFileStatus& status) const {
    if (!fFd)
        return ERROR_INVALID_HANDLE;
    return StatAt(fFd.Get(), "", status);
}

DWORD TReadOnlyFile::QueryForeignLock(int64_t offset, int64_t length, bool& locked) const {
    locked = false;
    if (!fFd)
        return ERROR_INVALID_HANDLE;
    // Asking for a write lock reports any lock of another description that
    // would conflict with it, that is every lock on the range.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = static_cast<off_t>(offset);
    probe.l_len = static_cast<off_t>(length);
    if (::fcntl(fFd.Get(), F_OFD_GETLK, &probe) != 0)
        return LastWin32Error();
    locked = probe.l_type != F_UNLCK;
    return ERROR_SUCCESS;
}

} // namespace bh
