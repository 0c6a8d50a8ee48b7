/*
 * Puts finished contents under a file name so that a crash leaves either the old file or the new
 * one. WriteFileDurably takes the full path: it creates a private file through its folder's
 * descriptor, writes it, sets the mode, then publishes it, and turns to Discard on failure.
 * ReplaceFileDurably does only the rename and the folder flush, by path, so the contents have to
 * be flushed beforehand, for which FlushFileToDisk serves. Results are Win32 codes, zero meaning
 * success.
 */
#include "platform/durable_file.h"

#include "platform/blocking_check.h"
#include "platform/file_status.h"
#include "platform/file_system.h"
#include "platform/guid.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace bh {

namespace {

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

// The system frees a replaced file's blocks and cached pages when its last
// reference goes, which for a large file takes longer than the rest of the
// save: that reference goes on a thread of its own.
void LetGoInBackground(TUniqueFd replaced) {
    // Empty when nothing stood under the destination name; no thread is started then.
    if (!replaced)
        return;
    try {
        std::thread([held = std::move(replaced)]() mutable { held.Reset(); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the reference went with the thread's body, here.
    }
}

} // namespace

DWORD TPrivateNewFile::Create(const std::string& path, std::unique_ptr<TPrivateNewFile>& file) {
    file.reset();
    const std::string name = ExtractFileName(path);
    if (name.empty() || name == "." || name == "..")
        return ERROR_INVALID_NAME;
    CheckMayBlock("open");
    TUniqueFd folder(::open(ExtractFileDir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return LastWin32Error();
    // Created relative to the folder descriptor, so the file lies in the very folder that Publish
    // later renames in and flushes.
    TUniqueFd fd(
        ::openat(folder.Get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return LastWin32Error();
    file.reset(new TPrivateNewFile(std::move(folder), std::move(fd), path, name));
    return ERROR_SUCCESS;
}

TPrivateNewFile::TPrivateNewFile(TUniqueFd folder, TUniqueFd fd, std::string path, std::string name)
    : TFileStream(std::move(fd), std::move(path)), fFolder(std::move(folder)), fName(std::move(name)) {}

// Compares device and inode of whatever the name shows now with those of the open descriptor. A
// link put there counts as itself, so it does not match even if it points to this file.
bool TPrivateNewFile::NameLeadsHere() const {
    struct stat named {};
    TFileStatus own;
    CheckMayBlock("fstatat");
    return GetStatus(own) == ERROR_SUCCESS &&
           ::fstatat(fFolder.Get(), fName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == own.Device && named.st_ino == own.Inode;
}

DWORD TPrivateNewFile::Publish(const std::string& destinationName) {
    // A slash would let the rename leave the folder held open, which is the only one flushed
    // afterwards.
    if (destinationName.empty() || destinationName.find('/') != std::string::npos)
        return ERROR_INVALID_NAME;
    // The contents must reach the disk before the rename; otherwise a crash could leave the
    // destination name on incomplete data.
    if (const DWORD error = FlushToDisk(); error != ERROR_SUCCESS)
        return error;
    if (!NameLeadsHere())
        return ERROR_RETRY;
    if (::renameat(fFolder.Get(), fName.c_str(), fFolder.Get(), destinationName.c_str()) != 0)
        return LastWin32Error();
    // Set before the folder flush: if that fails, the caller gets an error although the rename has
    // happened, and Discard does nothing.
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

DWORD CreatePrivateNewFile(const std::string& path) {
    std::unique_ptr<TPrivateNewFile> file;
    return TPrivateNewFile::Create(path, file);
}

DWORD WriteFileDurably(const std::string& path, std::string_view bytes, uint32_t mode) {
    TGUID guid;
    if (!CreateGuid(guid))
        return ERROR_GEN_FAILURE;
    std::unique_ptr<TPrivateNewFile> file;
    if (const DWORD error = TPrivateNewFile::Create(path + "." + GuidToHex(guid) + ".tmp", file))
        return error;
    DWORD error = ERROR_SUCCESS;
    try {
        if (!bytes.empty() && file->Write(bytes.data(), bytes.size()) != bytes.size())
            error = ERROR_WRITE_FAULT;
    } catch (const std::exception&) {
        error = ERROR_WRITE_FAULT;
    }
    // The mode is set before publishing, so the destination never appears with the temporary 0600
    // and the flush in Publish comes after the change.
    if (error == ERROR_SUCCESS)
        error = file->SetMode(mode);
    if (error == ERROR_SUCCESS)
        error = file->Publish(ExtractFileName(path));
    if (error != ERROR_SUCCESS)
        file->Discard();
    return error;
}

DWORD FlushFileToDisk(const std::string& path) {
    std::unique_ptr<TFileStream> file;
    if (const DWORD error = TFileStream::TryOpen(path, TFileMode::OpenRead, file))
        return error;
    return file->FlushToDisk();
}

DWORD ReplaceFileDurably(const std::string& from, const std::string& to) {
    // The replaced file, held so that the rename does not wait for it to go.
    CheckMayBlock("open");
    // O_PATH needs no read permission on the file, and with O_NOFOLLOW a symbolic link is held as
    // itself. A failure here is ignored, since it only loses the deferred release.
    TUniqueFd replaced(::open(to.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (::rename(from.c_str(), to.c_str()) != 0)
        return LastWin32Error();
    LetGoInBackground(std::move(replaced));
    TUniqueFd folder(::open(ExtractFileDir(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return LastWin32Error();
    while (::fsync(folder.Get()) != 0) {
        if (errno != EINTR)
            return LastWin32Error();
    }
    return ERROR_SUCCESS;
}

DWORD SetFileMode(const std::string& path, uint32_t mode) {
    std::unique_ptr<TFileStream> file;
    if (const DWORD error = TFileStream::TryOpen(path, TFileMode::OpenRead, file))
        return error;
    return file->SetMode(mode);
}

uint32_t ReplacementFileMode(const std::string& target) {
    TFileStatus status;
    // The mask keeps the set-user-ID, set-group-ID and sticky bits along with the nine permission
    // bits.
    if (StatPath(target, status) == ERROR_SUCCESS && status.Kind == fkFile)
        return status.Mode & 07777;
    // With a umask of 022 this gives 0644, with 077 it gives 0600.
    return 0666 & ~CurrentUmask();
}

DWORD DeleteFileByPath(const std::string& path) {
    if (::unlink(path.c_str()) != 0)
        return LastWin32Error();
    return ERROR_SUCCESS;
}

} // namespace bh
