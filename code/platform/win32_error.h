#pragma once
// Win32 error codes are the program's currency for failures; errno values are
// translated once, here.

#include <cstdint>
#include <string>

namespace bh {

using DWORD = uint32_t;
using HRESULT = int32_t;

// The Win32 codes the program uses.
enum : DWORD {
    ERROR_SUCCESS = 0,
    ERROR_INVALID_FUNCTION = 1,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_TOO_MANY_OPEN_FILES = 4,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_INVALID_DATA = 13,
    ERROR_OUTOFMEMORY = 14,
    ERROR_INVALID_DRIVE = 15,
    ERROR_NOT_SAME_DEVICE = 17,
    ERROR_NO_MORE_FILES = 18,
    ERROR_WRITE_PROTECT = 19,
    ERROR_NOT_READY = 21,
    ERROR_CRC = 23,
    ERROR_SEEK = 25,
    ERROR_WRITE_FAULT = 29,
    ERROR_READ_FAULT = 30,
    ERROR_GEN_FAILURE = 31,
    ERROR_SHARING_VIOLATION = 32,
    ERROR_LOCK_VIOLATION = 33,
    ERROR_HANDLE_EOF = 38,
    ERROR_NOT_SUPPORTED = 50,
    ERROR_FILE_EXISTS = 80,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_BROKEN_PIPE = 109,
    ERROR_DISK_FULL = 112,
    ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_INVALID_NAME = 123,
    ERROR_PROC_NOT_FOUND = 127,
    ERROR_DIR_NOT_EMPTY = 145,
    ERROR_BAD_PATHNAME = 161,
    ERROR_BUSY = 170,
    ERROR_ALREADY_EXISTS = 183,
    ERROR_FILENAME_EXCED_RANGE = 206,
    ERROR_BAD_FORMAT = 11,
    ERROR_MORE_DATA = 234,
    ERROR_NO_MORE_ITEMS = 259,
    ERROR_DIRECTORY = 267,
    ERROR_NOT_OWNER = 288,
    ERROR_ARITHMETIC_OVERFLOW = 534,
    ERROR_OPERATION_ABORTED = 995,
    ERROR_IO_INCOMPLETE = 996,
    ERROR_IO_PENDING = 997,
    ERROR_NOACCESS = 998,
    ERROR_CANTOPEN = 1011,
    ERROR_CANTREAD = 1012,
    ERROR_CANTWRITE = 1013,
    ERROR_BADDB = 1009,
    ERROR_BADKEY = 1010,
    ERROR_REGISTRY_IO_FAILED = 1016,
    ERROR_KEY_DELETED = 1018,
    ERROR_BAD_DEVICE = 1200,
    ERROR_CANCELLED = 1223,
    ERROR_RETRY = 1237,
    ERROR_NOT_FOUND = 1168,
    ERROR_NO_ASSOCIATION = 1155,
    ERROR_FILE_CORRUPT = 1392,
    ERROR_DISK_CORRUPT = 1393,
    ERROR_TIMEOUT = 1460,
    ERROR_CANT_RESOLVE_FILENAME = 1921,
    ERROR_CLOUD_FILE_NOT_IN_SYNC = 4350,
    ERROR_UNRECOGNIZED_VOLUME = 1005,
};

// Maps an errno value to its Win32 code. ENOENT becomes ERROR_PATH_NOT_FOUND
// when the caller knows a directory component is missing. An errno no code
// above matches keeps its value in a code of its own, kErrnoCodeFirst +
// errno, which survives an HRESULT and reads as the system words it.
DWORD Win32ErrorFromErrno(int errnoValue, bool directoryComponentMissing = false);
constexpr DWORD kErrnoCodeFirst = 0xE000;
constexpr DWORD kErrnoCodeLast = 0xEFFF;

// The code of a file system that does not answer (ENOTCONN: a FUSE mount
// whose program is gone).
bool IsNotAnsweringError(DWORD code);

// The current errno, mapped.
DWORD LastWin32Error();

// The words of a code for the user, as a Linux user reads them: the
// system's own text for the errno it stands for ("Permission denied",
// "No space left on device"), in English whatever the locale; a plain text
// of its own for a code of no errno. No trailing period, blank or control
// character. Unknown codes read "An unexpected error occurred" (no number
// reaches the screen; a caller logs the code).
std::string SysErrorMessage(DWORD code);
// Whether the code has words of its own.
bool HasSysErrorMessage(DWORD code);

// What ERROR_ACCESS_DENIED leaves out of a removal's or a move's failure:
// EACCES and EPERM share the code, and an EPERM may come from a mark on the
// entry or on the folder it is in (chattr +i, +a). Kept beside the code
// where the failure is told to the user.
enum class TFailureDetail : uint8_t {
    fdNone,         // the code says it
    fdNotPermitted, // EPERM
    fdImmutable,    // EPERM: the entry or its folder is marked immutable
    fdAppendOnly,   // EPERM: the entry or its folder is marked append-only
    fdHeld,         // ERROR_SHARING_VIOLATION: a program holds it, and it was kept for that
};

// The cause of a failure as a sentence for the user: the operating system's
// reason for a Win32 code or an HRESULT of the Win32 facility (told apart by
// `detail` where ERROR_ACCESS_DENIED stands for more than one), a sentence
// of its own for a code of no known cause. The code itself goes to the log only.
std::string DescribeFailureCause(HRESULT result, TFailureDetail detail = TFailureDetail::fdNone);

// 0x80070000 | (code & 0xFFFF); 0 stays 0.
constexpr HRESULT HResultFromWin32(DWORD code) {
    return code == 0 ? 0 : static_cast<HRESULT>(0x80070000u | (code & 0xFFFFu));
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);

// The entry, or a folder on the way to it, is not there.
constexpr bool IsNotFoundError(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

constexpr bool Succeeded(HRESULT hr) {
    return hr >= 0;
}
constexpr bool Failed(HRESULT hr) {
    return hr < 0;
}

} // namespace bh
