/*
 * Translates errno values into Windows error codes, and codes and HRESULTs into English words.
 * Common errnos have a code of their own; others are kept in a separate range of codes from which
 * the errno can be taken back. For its words, a code is turned back into an errno and the C
 * library asked, then the program's own table, then a general sentence. DescribeFailureCause
 * builds on this and puts words better suited to file operations before it. A code added to the
 * first switch needs a place in ErrnoOf or OwnErrorText, or it has no words.
 */
#include "platform/win32_error.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace bh {

// Several errnos share a code, so the exact one cannot always be recovered. The flag matters for
// ENOENT alone, which does not itself say whether the file or a folder above it is missing.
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
    // Shares the code of a full disk, so its words will later be those of ENOSPC.
    case EFBIG:
        return ERROR_DISK_FULL;
    // A kept code is kErrnoCodeFirst plus the errno. The sign is tested before the cast, which
    // would turn a negative value into a huge one; values that do not fit the range become
    // ERROR_GEN_FAILURE.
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
    // kErrnoCodeFirst itself also gives 0, which loses nothing, since errno 0 is success and is
    // not kept this way.
    return code >= kErrnoCodeFirst && code <= kErrnoCodeLast ? static_cast<int>(code - kErrnoCodeFirst) : 0;
}

} // namespace

// This relies on ENOTCONN having no case in Win32ErrorFromErrno; given one, it would leave the
// kept range and no longer be recognised here.
bool IsNotAnsweringError(DWORD code) {
    return KeptErrnoOf(code) == ENOTCONN;
}

// Reads errno as it stands, so call it straight after the failed call, before any clean-up that
// may set errno again.
DWORD LastWin32Error() {
    return Win32ErrorFromErrno(errno);
}

namespace {

// The errno value a code stands for, where Win32ErrorFromErrno gives it (or
// the nearest one the system has words for); 0 for codes of no errno.
int ErrnoOf(DWORD code) {
    // Not an exact inverse: EPERM becomes ERROR_ACCESS_DENIED and comes back as EACCES. Codes that
    // no errno produces, such as ERROR_CRC, borrow the nearest errno for its words.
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
    case ERROR_ALREADY_EXISTS:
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
    case ERROR_BUSY:
        return EBUSY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_GEN_FAILURE:
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
        return EIO;
    case ERROR_NOT_SUPPORTED:
        return EOPNOTSUPP;
    case ERROR_INVALID_FUNCTION:
        return ENOSYS;
    case ERROR_NOT_READY:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_DEVICE:
        return ENODEV;
    case ERROR_TIMEOUT:
        return ETIMEDOUT;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_BROKEN_PIPE:
        return EPIPE;
    case ERROR_NOACCESS:
        return EFAULT;
    case ERROR_RETRY:
        return EAGAIN;
    case ERROR_ARITHMETIC_OVERFLOW:
        return EOVERFLOW;
    case ERROR_CANCELLED:
    case ERROR_OPERATION_ABORTED:
        return ECANCELED;
    default:
        return KeptErrnoOf(code);
    }
}

// The words of a code of no errno, in the same plain manner; null for a code
// the program does not know.
const char* OwnErrorText(DWORD code) {
    // Built once, on the first call; the pointers are to string literals and stay valid.
    // KnownErrorText asks ErrnoOf first, so an entry for a code mapped there has no effect while
    // the C library has words for its errno.
    static const std::unordered_map<DWORD, const char*> texts = {
        {ERROR_SUCCESS, "Success"},
        {ERROR_BAD_FORMAT, "The program has an incorrect format"},
        {ERROR_INVALID_DATA, "The data is invalid"},
        {ERROR_NO_MORE_FILES, "There are no more files"},
        {ERROR_LOCK_VIOLATION, "Part of the file is locked by another program"},
        {ERROR_HANDLE_EOF, "Reached the end of the file"},
        {ERROR_INSUFFICIENT_BUFFER, "The data area is too small"},
        {ERROR_INVALID_NAME, "The name is not valid"},
        {ERROR_PROC_NOT_FOUND, "The procedure could not be found"},
        {ERROR_BAD_PATHNAME, "The path is not valid"},
        {ERROR_MORE_DATA, "More data is available"},
        {ERROR_NO_MORE_ITEMS, "No more data is available"},
        {ERROR_NOT_OWNER, "The lock is not held by this program"},
        {ERROR_IO_INCOMPLETE, "The operation has not completed"},
        {ERROR_IO_PENDING, "The operation is in progress"},
        {ERROR_UNRECOGNIZED_VOLUME, "The volume does not contain a recognized file system"},
        {ERROR_CANTOPEN, "The settings could not be opened"},
        {ERROR_CANTREAD, "The settings could not be read"},
        {ERROR_CANTWRITE, "The settings could not be written"},
        {ERROR_BADDB, "The settings are damaged"},
        {ERROR_BADKEY, "The settings key is not valid"},
        {ERROR_REGISTRY_IO_FAILED, "The settings could not be read or written"},
        {ERROR_KEY_DELETED, "The settings key has been removed"},
        {ERROR_NOT_FOUND, "Not found"},
        {ERROR_NO_ASSOCIATION, "No application is associated with this file for this operation"},
        {ERROR_FILE_CORRUPT, "The file or folder is damaged and cannot be read"},
        {ERROR_DISK_CORRUPT, "The file system is damaged and cannot be read"},
        {ERROR_CLOUD_FILE_NOT_IN_SYNC, "The cloud file provider is not running"},
    };
    auto it = texts.find(code);
    return it != texts.end() ? it->second : nullptr;
}

// The words of a code: the system's own for its errno (in English, whatever
// the locale, as every other text of the program), else the program's; null
// for a code of neither.
const char* KnownErrorText(DWORD code) {
    // The C library returns null for an errno it does not know, and the program's own table then
    // gets its turn.
    if (const int e = ErrnoOf(code); e != 0)
        if (const char* text = ::strerrordesc_np(e))
            return text;
    return OwnErrorText(code);
}

} // namespace

// The result is not empty even for an unknown code, so use HasSysErrorMessage to tell the two
// apart. The words carry no full stop; DescribeFailureCause adds it.
std::string SysErrorMessage(DWORD code) {
    if (const char* text = KnownErrorText(code))
        return text;
    // Words only: the code is the caller's to log.
    return "An unexpected error occurred";
}

bool HasSysErrorMessage(DWORD code) {
    return KnownErrorText(code) != nullptr;
}

namespace {

// The words of a detail of ERROR_ACCESS_DENIED, after the system's own for EPERM; "" for none.
std::string DeniedDetailText(TFailureDetail detail) {
    // Asked for by errno, because going through ERROR_ACCESS_DENIED would give the words of EACCES
    // instead.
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
    // Reached only by a value outside the enumerators. With no default label, the compiler can
    // warn about an enumerator left out of the switch.
    return {};
}

} // namespace

std::string DescribeFailureCause(HRESULT result, TFailureDetail detail) {
    const auto value = static_cast<uint32_t>(result);
    // Accepts a plain code and one wrapped as an HRESULT: 5 and 0x80070005 both mean
    // ERROR_ACCESS_DENIED. 0x80004005 belongs to another facility, and its low half, 0x4005, must
    // not be read as a Windows code.
    const bool win32 = value <= 0xFFFFu || (value & 0xFFFF0000u) == 0x80070000u;
    // A detail replaces the usual words for this code only. fdHeld gives an empty text, so callers
    // must expect one.
    if (win32 && (value & 0xFFFFu) == ERROR_ACCESS_DENIED && detail != TFailureDetail::fdNone)
        return DeniedDetailText(detail);
    // Every path is walked without following a link: ELOOP means a link
    // stood where a folder was, not a loop of links.
    if (win32 && (value & 0xFFFFu) == ERROR_CANT_RESOLVE_FILENAME)
        return "A folder on its path is a symbolic link, which Brenhavel does not follow.";
    // Has to precede the general lookup, which would find the C library's words about a transport
    // endpoint.
    if (win32 && IsNotAnsweringError(value & 0xFFFFu))
        return "The file system it is on does not answer.";
    // Tested first so that an unknown code reaches the closing sentence and not the general one of
    // SysErrorMessage.
    if (win32 && HasSysErrorMessage(value & 0xFFFFu))
        return SysErrorMessage(value & 0xFFFFu) + ".";
    return "It stopped for an unexpected reason.";
}

} // namespace bh
