/*
 * Gives libzip an archive by descriptor instead of by path. OpenZipArchive pins the folder, opens
 * the file in it if there is one and wraps both in a source object whose Run answers libzip's
 * commands. Reads come from the existing file; writes go to a temporary file in the same folder,
 * which takes the archive's name only at commit. The two sides keep separate positions. Failures
 * to reach the file and failures inside libzip both end as EInOutError.
 */
#include "platform/zip_archive_file.h"

#include "platform/blocking_check.h"
#include "platform/directory_path.h"
#include "platform/exceptions.h"
#include "platform/file_status.h"
#include "platform/zip_source_object.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace bh {

namespace {

// Longest part of the archive's name kept in the temporary file's name, so
// that ".<name>.XXXXXX" stays within NAME_MAX.
constexpr size_t kTempNameBaseLength = 240;

// The state behind one libzip source. Existing is the file that reads are served from, Temp the
// one being written; either may be unset.
class TArchiveFile : public TZipSourceObject {
public:
    // Borrowed from the folder's pin and not closed here; the destructor may still use it to
    // delete the temporary file.
    int DirFd = -1;
    std::string Name;
    bool Writable = false;

    // Unset for an archive that does not exist yet; after a commit it is the file just written.
    TUniqueFd Existing;
    uint64_t ExistingSize = 0;
    uint32_t ExistingMode = 0;
    uint64_t ReadPosition = 0;

    // Set by BeginWrite and given up at commit or rollback. RemoveTemp takes it as the sign that
    // there is a file to delete.
    TUniqueFd Temp;
    std::string TempName;
    uint64_t WritePosition = 0;
    uint64_t WrittenSize = 0;

    // Covers a source that is freed in the middle of a write, without commit or rollback.
    ~TArchiveFile() override { RemoveTemp(); }

    zip_int64_t Run(void* data, zip_uint64_t length, zip_source_cmd_t command) noexcept override {
        switch (command) {
        case ZIP_SOURCE_SUPPORTS:
            return Writable ? ZIP_SOURCE_SUPPORTS_WRITABLE : ZIP_SOURCE_SUPPORTS_SEEKABLE;
        case ZIP_SOURCE_OPEN:
            // Each opening starts at the beginning, since libzip may open the same source more
            // than once.
            ReadPosition = 0;
            return Existing ? 0 : Fail(ZIP_ER_OPEN, ENOENT);
        case ZIP_SOURCE_READ:
            return Read(data, length);
        case ZIP_SOURCE_CLOSE:
            // The descriptor stays open for a later opening and goes with the object.
            return 0;
        case ZIP_SOURCE_STAT:
            return Stat(data, length);
        case ZIP_SOURCE_SEEK:
            return Seek(ReadPosition, ExistingSize, data, length);
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(ReadPosition);
        case ZIP_SOURCE_BEGIN_WRITE:
            return BeginWrite();
        case ZIP_SOURCE_WRITE:
            return Write(data, length);
        case ZIP_SOURCE_SEEK_WRITE:
            return Seek(WritePosition, WrittenSize, data, length);
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(WritePosition);
        case ZIP_SOURCE_COMMIT_WRITE:
            return CommitWrite();
        case ZIP_SOURCE_ROLLBACK_WRITE:
            RemoveTemp();
            return 0;
        // An archive left without entries stays as it was: nothing is deleted.
        case ZIP_SOURCE_REMOVE:
            return 0;
        default:
            return Fail(ZIP_ER_OPNOTSUPP);
        }
    }

private:
    void RemoveTemp() {
        if (!Temp)
            return;
        Temp.Reset();
        ::unlinkat(DirFd, TempName.c_str(), 0);
    }

    // Creates a file such as ".a.zip.Q3xT9b" beside "a.zip"; being in the same folder, it can be
    // renamed into place. O_EXCL makes a name in use fail with EEXIST, and another is tried, up to
    // 100 times. A different error ends the attempts at once.
    zip_int64_t BeginWrite() {
        std::random_device random;
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            // At most 1 + 240 + 1 + 6 = 248 bytes.
            std::string name = "." + Name.substr(0, kTempNameBaseLength) + ".";
            // The - 1 leaves out the closing zero of the string, so an index runs from 0 to 61.
            for (int i = 0; i < 6; ++i)
                name += kLetters[random() % (sizeof(kLetters) - 1)];
            CheckMayBlock("openat");
            // The umask narrows 0666 for a new archive; for a replaced one CommitWrite sets the
            // old mode.
            int fd = ::openat(DirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                Temp.Reset(fd);
                TempName = std::move(name);
                WritePosition = 0;
                WrittenSize = 0;
                return 0;
            }
            if (errno != EEXIST)
                return Fail(ZIP_ER_TMPOPEN, errno);
        }
        return Fail(ZIP_ER_TMPOPEN, EEXIST);
    }

    zip_int64_t Write(const void* data, zip_uint64_t length) {
        const char* bytes = static_cast<const char*>(data);
        zip_uint64_t done = 0;
        while (done < length) {
            // pwrite may take fewer bytes than asked, so the loop goes on from what is done. The
            // position moves only after the whole length is written; a failure leaves it where it
            // was.
            ssize_t n =
                ::pwrite(Temp.Get(), bytes + done, length - done, static_cast<off_t>(WritePosition + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return Fail(ZIP_ER_WRITE, errno);
            done += static_cast<zip_uint64_t>(n);
        }
        WritePosition += done;
        // Writing after a seek back must not shrink the size: with 100 bytes written, a seek to 10
        // and 4 more bytes give position 14 and size 100.
        WrittenSize = std::max(WrittenSize, WritePosition);
        return static_cast<zip_int64_t>(done);
    }

    zip_int64_t CommitWrite() {
        // The archive that is replaced keeps its permissions.
        if (Existing)
            ::fchmod(Temp.Get(), ExistingMode & 07777);
        // The data must reach the disk before the rename, or a crash could leave the archive's
        // name on an incomplete file. On failure here or in the rename, Temp stays set for
        // rollback or the destructor to clean up.
        if (::fsync(Temp.Get()) != 0)
            return Fail(ZIP_ER_WRITE, errno);
        if (!PutInPlace())
            return Fail(ZIP_ER_RENAME, errno);
        // Later reads come from the new file, and the temporary name no longer needs removing.
        Existing = std::move(Temp);
        ExistingSize = WrittenSize;
        return 0;
    }

    // Renames the temporary file to the archive's name. A new archive never
    // replaces a file that appeared under that name meanwhile.
    bool PutInPlace() {
        // A plain rename swaps the old archive for the new one in one step, so others see one or
        // the other whole.
        if (Existing)
            return ::renameat(DirFd, TempName.c_str(), DirFd, Name.c_str()) == 0;
        if (::renameat2(DirFd, TempName.c_str(), DirFd, Name.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        // File systems without RENAME_NOREPLACE: a new link fails the same way.
        if ((errno != EINVAL && errno != ENOSYS) ||
            ::linkat(DirFd, TempName.c_str(), DirFd, Name.c_str(), 0) != 0)
            return false;
        ::unlinkat(DirFd, TempName.c_str(), 0);
        // The link gave the file its final name, so dropping the temporary one leaves the data in
        // place.
        return true;
    }

    // Reads until the length is met or the file ends: asked for 100 bytes with 30 left, it returns
    // 30, and then 0. An error leaves ReadPosition unchanged.
    zip_int64_t Read(void* data, zip_uint64_t length) {
        zip_uint64_t done = 0;
        while (done < length) {
            ssize_t n = ::pread(Existing.Get(), static_cast<char*>(data) + done, length - done,
                                static_cast<off_t>(ReadPosition + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return Fail(ZIP_ER_READ, errno);
            if (n == 0)
                break;
            done += static_cast<zip_uint64_t>(n);
        }
        ReadPosition += done;
        return static_cast<zip_int64_t>(done);
    }

    zip_int64_t Stat(void* data, zip_uint64_t length) {
        // Yields null, with the error set, when libzip's buffer is too small for a zip_stat_t.
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, GetError());
        if (!st)
            return -1;
        // A missing archive reads as "no such file", which libzip takes for a new one.
        if (!Existing)
            return Fail(ZIP_ER_READ, ENOENT);
        zip_stat_init(st);
        st->valid |= ZIP_STAT_SIZE;
        st->size = ExistingSize;
        return sizeof(zip_stat_t);
    }

    // Serves both sides, moving whichever position is passed in. libzip works out the target from
    // its arguments and refuses one outside 0 to `size`: with size 100, an offset of -22 from the
    // end gives 78. A refused seek leaves the position alone.
    zip_int64_t Seek(zip_uint64_t& position, zip_uint64_t size, void* data, zip_uint64_t length) {
        zip_int64_t target = zip_source_seek_compute_offset(position, size, data, length, GetError());
        if (target < 0)
            return -1;
        position = static_cast<zip_uint64_t>(target);
        return 0;
    }
};

// Opens the regular file `name` in the folder open on `dirFd`, never
// following a symbolic link: ERROR_CANT_RESOLVE_FILENAME for a symbolic
// link, ERROR_ACCESS_DENIED for anything that is not a regular file.
DWORD OpenZipArchiveFile(int dirFd, const std::string& name, TUniqueFd& fd, uint64_t& size, uint32_t& mode) {
    TFileStatus status;
    if (DWORD e = StatAt(dirFd, name.c_str(), status))
        return e;
    if (status.Kind == fkSymbolicLink)
        return ERROR_CANT_RESOLVE_FILENAME;
    if (status.Kind != fkFile)
        return ERROR_ACCESS_DENIED;
    CheckMayBlock("openat");
    // O_NONBLOCK keeps the open from hanging if the name has become a FIFO since the look; it is
    // cleared again once the file is known to be regular. O_NOFOLLOW turns a link put there
    // meanwhile into ELOOP.
    TUniqueFd opened(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!opened)
        return errno == ELOOP ? ERROR_CANT_RESOLVE_FILENAME : LastWin32Error();
    TFileStatus openedStatus;
    if (DWORD e = StatAt(opened.Get(), "", openedStatus))
        return e;
    // Replaced between the look and the open: not the file that was looked at.
    if (openedStatus.Kind != fkFile || openedStatus.Device != status.Device ||
        openedStatus.Inode != status.Inode)
        return ERROR_ACCESS_DENIED;
    ::fcntl(opened.Get(), F_SETFL, ::fcntl(opened.Get(), F_GETFL) & ~O_NONBLOCK);
    // Size and mode come from the opened descriptor, not from the earlier look at the name. The
    // results are set only on success.
    fd = std::move(opened);
    size = openedStatus.Size;
    mode = openedStatus.Mode;
    return ERROR_SUCCESS;
}

// A symbolic link in the chain gives ERROR_CANT_RESOLVE_FILENAME.
bool PinZipArchiveFolder(const std::string& archivePath, std::unique_ptr<TSafeDirectoryPathPin>& pin,
                         std::string& name, DWORD& errorCode) {
    std::string full = NormalizeDirectoryPath(archivePath);
    size_t slash = full.rfind('/');
    // A path ending in a slash, such as "/", names no file.
    if (full.empty() || slash + 1 == full.size()) {
        errorCode = ERROR_INVALID_NAME;
        return false;
    }
    // "/a/b.zip" splits into "/a" and "b.zip"; for "/b.zip" the slash is at 0 and the folder is
    // "/" rather than an empty string.
    name = full.substr(slash + 1);
    bool isReparsePoint = false;
    if (TSafeDirectoryPathPin::TryCreate(slash == 0 ? "/" : full.substr(0, slash), pin, isReparsePoint,
                                         errorCode))
        return true;
    if (isReparsePoint)
        errorCode = ERROR_CANT_RESOLVE_FILENAME;
    return false;
}

zip_source_t* CreateZipArchiveSource(int dirFd, const std::string& name, TUniqueFd existing,
                                     uint64_t existingSize, uint32_t existingMode, bool writable,
                                     zip_error_t* error) {
    auto file = std::make_unique<TArchiveFile>();
    file->DirFd = dirFd;
    file->Name = name;
    file->Writable = writable;
    // The source takes over this descriptor, while `dirFd` remains the pin's.
    file->Existing = std::move(existing);
    file->ExistingSize = existingSize;
    file->ExistingMode = existingMode;
    return CreateZipSource(std::move(file), error);
}

} // namespace

zip_t* OpenZipArchive(const std::string& archivePath, bool writable, const std::string& failureText,
                      std::unique_ptr<TSafeDirectoryPathPin>& pin) {
    std::string name;
    DWORD errorCode = ERROR_SUCCESS;
    TUniqueFd existing;
    uint64_t size = 0;
    uint32_t mode = 0;
    if (PinZipArchiveFolder(archivePath, pin, name, errorCode)) {
        errorCode = OpenZipArchiveFile(pin->GetHandle(), name, existing, size, mode);
        // Only a missing file in a folder that was pinned is excused; an error from pinning skips
        // this block and is raised below. `existing` then stays unset, which Stat reports as
        // ENOENT so that libzip starts an empty archive.
        if (errorCode == ERROR_FILE_NOT_FOUND && writable)
            errorCode = ERROR_SUCCESS;
    }
    if (errorCode != ERROR_SUCCESS)
        throw EInOutError(failureText + " \"" + archivePath + "\": " + SysErrorMessage(errorCode), errorCode);

    zip_error_t error;
    zip_error_init(&error);
    zip_t* archive = nullptr;
    if (zip_source_t* source = CreateZipArchiveSource(pin->GetHandle(), name, std::move(existing), size, mode,
                                                      writable, &error)) {
        archive = zip_open_from_source(source, writable ? ZIP_CREATE : ZIP_RDONLY, &error);
        // An opened archive owns its source; after a failure it is still ours to free.
        if (!archive)
            zip_source_free(source);
    }
    if (!archive) {
        // Built before zip_error_fini, because the text from zip_error_strerror belongs to the
        // error object.
        EInOutError failure("Could not open ZIP file \"" + archivePath + "\": " + zip_error_strerror(&error),
                            Win32ErrorFromZipError(&error));
        zip_error_fini(&error);
        throw failure;
    }
    zip_error_fini(&error);
    return archive;
}

DWORD Win32ErrorFromZipError(zip_error_t* error) {
    // Only errors of this type carry an errno, such as ZIP_ER_RENAME with EEXIST when a new
    // archive's name was taken meanwhile. A file that is no archive has none and gets the general
    // code.
    if (zip_error_system_type(error) == ZIP_ET_SYS)
        return Win32ErrorFromErrno(zip_error_code_system(error));
    return ERROR_GEN_FAILURE;
}

} // namespace bh
