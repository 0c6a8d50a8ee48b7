#pragma once
// A regular file opened for reading its contents, as the content search and
// the duplicate comparison read files: opened below its pinned folder without
// following a symbolic link at any depth, so paths of any length work, and
// read at explicit offsets. Anything but a regular file is refused before it
// is opened, so devices and FIFOs are never touched; one put in a regular
// file's place after it was looked at is opened without waiting and refused.

#include "platform/unique_fd.h"
#include "platform/win32_error.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace bh {

struct TFileStatus;
class TPinnedFolders;
class TSafeDirectoryPathPin;

// How the file will be read; passed on to the kernel's read-ahead.
enum TReadPattern : uint8_t { rpSequential, rpRandom };

class TReadOnlyFile {
public:
    TReadOnlyFile() = default;
    TReadOnlyFile(TReadOnlyFile&&) = default;
    TReadOnlyFile& operator=(TReadOnlyFile&&) = default;

    // ERROR_SUCCESS or the Win32 code of the failure: the code of a missing
    // or unreadable component, ERROR_CANT_RESOLVE_FILENAME for a symbolic
    // link and ERROR_ACCESS_DENIED for anything that is not a regular file.
    // `status`, when given, receives the opened file's status.
    DWORD Open(const std::string& path, TReadPattern pattern, TFileStatus* status = nullptr);
    // The same for the file `name` (one path component) inside a pinned
    // folder; a missing name gives ERROR_FILE_NOT_FOUND.
    DWORD OpenIn(const TSafeDirectoryPathPin& folder, const std::string& name, TReadPattern pattern,
                 TFileStatus* status = nullptr);
    // The same inside the folder open on folderFd.
    DWORD OpenAt(int folderFd, const std::string& name, TReadPattern pattern, TFileStatus* status = nullptr);
    // Open, with the file's folder taken from (or pinned into) `folders`,
    // so that files of one folder pin it once. Same results as Open.
    DWORD Open(const std::string& path, TPinnedFolders& folders, TReadPattern pattern,
               TFileStatus* status = nullptr);
    void Close() { fFd.Reset(); }
    bool IsOpen() const { return fFd.Valid(); }

    // Read when opening.
    int64_t GetSize() const { return fSize; }
    uint64_t GetDevice() const { return fDevice; }
    uint64_t GetInode() const { return fInode; }

    // Reads `count` bytes at `offset`; fewer only where the file ends.
    DWORD ReadAt(int64_t offset, void* buffer, size_t count, size_t& bytesRead) const;

    // The open file's status now (its size and times as they are now).
    DWORD Stat(TFileStatus& status) const;

    // Whether another open file description holds a lock (read or write,
    // POSIX or open-file-description) on any byte of the range.
    DWORD QueryForeignLock(int64_t offset, int64_t length, bool& locked) const;

    // The descriptor, for other platform services; stays owned by this object.
    int GetHandle() const { return fFd.Get(); }

private:
    // `name` in the folder, whose listing showed it a regular file of that inode.
    DWORD OpenListed(const TSafeDirectoryPathPin& folder, const std::string& name, uint64_t listedInode,
                     TReadPattern pattern, TFileStatus* openedStatus);
    DWORD OpenChecked(int folderFd, const std::string& name, const TFileStatus& status, TReadPattern pattern,
                      TFileStatus* openedStatus);
    // Keeps the opened descriptor when it is the regular file looked at.
    DWORD Adopt(TUniqueFd fd, uint64_t device, uint64_t inode, TReadPattern pattern,
                TFileStatus* openedStatus);

    TUniqueFd fFd;
    int64_t fSize = 0;
    uint64_t fDevice = 0;
    uint64_t fInode = 0;
};

} // namespace bh
