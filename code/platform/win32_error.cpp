#include "platform/win32_error.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace bh {

DWORD Win32ErrorFromErrno(int e, bool directoryComponentMissing) {
    switch (e) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return directoryComponentMissing ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOTDIR:
        return ERROR_DIRECTORY;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ECANCELED:
        return ERROR_CANCELLED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EIO:
        return ERROR_GEN_FAILURE;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EOPNOTSUPP:
        return ERROR_NOT_SUPPORTED;
    case ETIMEDOUT:
        return ERROR_TIMEOUT;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EFAULT:
        return ERROR_NOACCESS;
    case ENODEV:
    case ENXIO:
        return ERROR_NOT_READY;
    case EAGAIN:
        return ERROR_RETRY;
    case EOVERFLOW:
        return ERROR_ARITHMETIC_OVERFLOW;
    case EFBIG:
        return ERROR_DISK_FULL;
    default:
        // ENOTCONN, ESTALE ...: each its own cause, not a generic one.
        return e > 0 && static_cast<DWORD>(e) <= kErrnoCodeLast - kErrnoCodeFirst
                   ? kErrnoCodeFirst + static_cast<DWORD>(e)
                   : ERROR_GEN_FAILURE;
    }
}

namespace {

// The errno a code keeps; 0 for another code.
int KeptErrnoOf(DWORD code) {
    return code >= kErrnoCodeFirst && code <= kErrnoCodeLast ? static_cast<int>(code - kErrnoCodeFirst) : 0;
}

// The system's words for an errno kept in a code; null for none.
const char* KeptErrnoText(DWORD code) {
    const int e = KeptErrnoOf(code);
    return e != 0 ? ::strerrordesc_np(e) : nullptr;
}

} // namespace

bool IsNotAnsweringError(DWORD code) {
    return KeptErrnoOf(code) == ENOTCONN;
}

DWORD LastWin32Error() {
    return Win32ErrorFromErrno(errno);
}

namespace {

// The text of a code the table knows, else null.
const char* KnownSysErrorText(DWORD code) {
    static const std::unordered_map<DWORD, const char*> texts = {
        {ERROR_SUCCESS, "The operation completed successfully"},
        {ERROR_INVALID_FUNCTION, "Incorrect function"},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified"},
        {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified"},
        {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file"},
        {ERROR_ACCESS_DENIED, "Access is denied"},
        {ERROR_INVALID_HANDLE, "The handle is invalid"},
        {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command"},
        {ERROR_BAD_FORMAT, "An attempt was made to load a program with an incorrect format"},
        {ERROR_INVALID_DATA, "The data is invalid"},
        {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation"},
        {ERROR_INVALID_DRIVE, "The system cannot find the drive specified"},
        {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive"},
        {ERROR_NO_MORE_FILES, "There are no more files"},
        {ERROR_WRITE_PROTECT, "The media is write protected"},
        {ERROR_NOT_READY, "The device is not ready"},
        {ERROR_CRC, "Data error (cyclic redundancy check)"},
        {ERROR_SEEK, "The drive cannot locate a specific area or track on the disk"},
        {ERROR_WRITE_FAULT, "The system cannot write to the specified device"},
        {ERROR_READ_FAULT, "The system cannot read from the specified device"},
        {ERROR_GEN_FAILURE, "A device attached to the system is not functioning"},
        {ERROR_SHARING_VIOLATION,
         "The process cannot access the file because it is being used by another process"},
        {ERROR_LOCK_VIOLATION,
         "The process cannot access the file because another process has locked a portion of the file"},
        {ERROR_HANDLE_EOF, "Reached the end of the file"},
        {ERROR_NOT_SUPPORTED, "The request is not supported"},
        {ERROR_FILE_EXISTS, "The file exists"},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect"},
        {ERROR_BROKEN_PIPE, "The pipe has been ended"},
        {ERROR_DISK_FULL, "There is not enough space on the disk"},
        {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small"},
        {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect"},
        {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found"},
        {ERROR_DIR_NOT_EMPTY, "The directory is not empty"},
        {ERROR_BAD_PATHNAME, "The specified path is invalid"},
        {ERROR_BUSY, "The requested resource is in use"},
        {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists"},
        {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long"},
        {ERROR_MORE_DATA, "More data is available"},
        {ERROR_NO_MORE_ITEMS, "No more data is available"},
        {ERROR_DIRECTORY, "The directory name is invalid"},
        {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller"},
        {ERROR_ARITHMETIC_OVERFLOW, "Arithmetic result exceeded 32 bits"},
        {ERROR_OPERATION_ABORTED,
         "The I/O operation has been aborted because of either a thread exit or an application request"},
        {ERROR_IO_INCOMPLETE, "Overlapped I/O event is not in a signaled state"},
        {ERROR_IO_PENDING, "Overlapped I/O operation is in progress"},
        {ERROR_NOACCESS, "Invalid access to memory location"},
        {ERROR_UNRECOGNIZED_VOLUME, "The volume does not contain a recognized file system"},
        {ERROR_CANTOPEN, "The configuration registry key could not be opened"},
        {ERROR_CANTREAD, "The configuration registry key could not be read"},
        {ERROR_CANTWRITE, "The configuration registry key could not be written"},
        {ERROR_BADDB, "The configuration registry database is corrupt"},
        {ERROR_BADKEY, "The configuration registry key is invalid"},
        {ERROR_REGISTRY_IO_FAILED,
         "An I/O operation initiated by the registry failed unrecoverably. The registry "
         "could not read in, or write out, or flush, one of the files that contain the "
         "system's image of the registry"},
        {ERROR_KEY_DELETED,
         "Illegal operation attempted on a registry key that has been marked for deletion"},
        {ERROR_NOT_FOUND, "Element not found"},
        {ERROR_BAD_DEVICE, "The specified device name is invalid"},
        {ERROR_CANCELLED, "The operation was canceled by the user"},
        {ERROR_RETRY, "The operation could not be completed. A retry should be performed"},
        {ERROR_NO_ASSOCIATION, "No application is associated with the specified file for this operation"},
        {ERROR_FILE_CORRUPT, "The file or directory is corrupted and unreadable"},
        {ERROR_DISK_CORRUPT, "The disk structure is corrupted and unreadable"},
        {ERROR_TIMEOUT, "This operation returned because the timeout period expired"},
        {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system"},
        {ERROR_CLOUD_FILE_NOT_IN_SYNC, "The cloud file provider is not running"},
    };
    auto it = texts.find(code);
    return it != texts.end() ? it->second : KeptErrnoText(code);
}

} // namespace

std::string SysErrorMessage(DWORD code) {
    if (const char* text = KnownSysErrorText(code))
        return text;
    // Words only: the code is the caller's to log.
    return "An unexpected error occurred";
}

bool HasSysErrorMessage(DWORD code) {
    return KnownSysErrorText(code) != nullptr;
}

namespace {

// The errno value a code stands for, where Win32ErrorFromErrno gives it; 0
// for codes that come from elsewhere.
int ErrnoOf(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_FILE_EXISTS:
        return EEXIST;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    case ERROR_SHARING_VIOLATION:
        return EBUSY;
    case ERROR_NOT_ENOUGH_MEMORY:
        return ENOMEM;
    case ERROR_GEN_FAILURE:
        return EIO;
    case ERROR_NOT_SUPPORTED:
        return EOPNOTSUPP;
    case ERROR_NOT_READY:
        return ENODEV;
    case ERROR_TIMEOUT:
        return ETIMEDOUT;
    default:
        return KeptErrnoOf(code);
    }
}

// The words of a detail of ERROR_ACCESS_DENIED, after the system's own for EPERM; "" for none.
std::string DeniedDetailText(TFailureDetail detail) {
    const std::string notPermitted = ::strerrordesc_np(EPERM);
    switch (detail) {
    case TFailureDetail::fdNone:
    case TFailureDetail::fdHeld:
        return {};
    case TFailureDetail::fdNotPermitted:
        return notPermitted + ".";
    case TFailureDetail::fdImmutable:
        return notPermitted + ": a file or folder marked immutable cannot be removed or moved, nor can "
                              "anything inside it.";
    case TFailureDetail::fdAppendOnly:
        return notPermitted + ": a file or folder marked append-only cannot be removed or moved, nor can "
                              "anything inside it.";
    }
    return {};
}

} // namespace

std::string OsErrorReason(DWORD code) {
    const int e = ErrnoOf(code);
    // The English text, whatever the locale, as every other text of the program.
    const char* text = e != 0 ? ::strerrordesc_np(e) : nullptr;
    return text ? text : SysErrorMessage(code);
}

std::string DescribeFailureCause(HRESULT result, TFailureDetail detail) {
    const auto value = static_cast<uint32_t>(result);
    const bool win32 = value <= 0xFFFFu || (value & 0xFFFF0000u) == 0x80070000u;
    if (win32 && (value & 0xFFFFu) == ERROR_ACCESS_DENIED && detail != TFailureDetail::fdNone)
        return DeniedDetailText(detail);
    // Every path is walked without following a link: ELOOP means a link
    // stood where a folder was, not a loop of links.
    if (win32 && (value & 0xFFFFu) == ERROR_CANT_RESOLVE_FILENAME)
        return "A folder on its path is a symbolic link, which Brenhavel does not follow.";
    if (win32 && IsNotAnsweringError(value & 0xFFFFu))
        return "The file system it is on does not answer.";
    if (win32 && HasSysErrorMessage(value & 0xFFFFu))
        return OsErrorReason(value & 0xFFFFu) + ".";
    return "It stopped for an unexpected reason.";
}

} // namespace bh
