#pragma once
// The exception base of the program. Every exception carries a class name so
// that log lines can print "ClassName: message".

#include "platform/win32_error.h"

#include <exception>
#include <string>

namespace bh {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : fMessage(std::move(message)) {}
    const char* what() const noexcept override { return fMessage.c_str(); }
    const std::string& Message() const noexcept { return fMessage; }
    virtual const char* ClassName() const noexcept { return "Exception"; }
    // What a log line takes beside the message ("; ExitCode=2"): what the screen does not show.
    virtual std::string LogDetail() const { return {}; }

private:
    std::string fMessage;
};

#define BH_DECLARE_EXCEPTION(Name, Base)                                                                     \
    class Name : public Base {                                                                               \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        const char* ClassName() const noexcept override { return #Name; }                                    \
    }

BH_DECLARE_EXCEPTION(EAbort, Exception);
BH_DECLARE_EXCEPTION(EStreamError, Exception);
BH_DECLARE_EXCEPTION(EReadError, EStreamError);
BH_DECLARE_EXCEPTION(EWriteError, EStreamError);
BH_DECLARE_EXCEPTION(EFOpenError, EStreamError);
BH_DECLARE_EXCEPTION(EFCreateError, EStreamError);
BH_DECLARE_EXCEPTION(EArgumentException, Exception);
BH_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
BH_DECLARE_EXCEPTION(EArgumentNilException, EArgumentException);
BH_DECLARE_EXCEPTION(EConvertError, Exception);
BH_DECLARE_EXCEPTION(EInvalidOperation, Exception);
BH_DECLARE_EXCEPTION(ENotSupportedException, Exception);
BH_DECLARE_EXCEPTION(ERegistryException, Exception);
BH_DECLARE_EXCEPTION(EInvalidOp, Exception);
BH_DECLARE_EXCEPTION(EIntOverflow, Exception);
BH_DECLARE_EXCEPTION(EAssertionFailed, Exception);

// An exception that carries a Win32 error code.
class EOSError : public Exception {
public:
    EOSError(std::string message, DWORD errorCode) : Exception(std::move(message)), fErrorCode(errorCode) {}
    const char* ClassName() const noexcept override { return "EOSError"; }
    DWORD ErrorCode() const noexcept { return fErrorCode; }

private:
    DWORD fErrorCode;
};

// A command that ended with a failure: its words (the command, what it
// printed) for the screen, its exit code for the log.
class ECommandFailed : public EOSError {
public:
    ECommandFailed(std::string message, int exitCode)
        : EOSError(std::move(message), ERROR_GEN_FAILURE), fExitCode(exitCode) {}
    const char* ClassName() const noexcept override { return "ECommandFailed"; }
    std::string LogDetail() const override { return "; ExitCode=" + std::to_string(fExitCode); }
    int GetExitCode() const noexcept { return fExitCode; }

private:
    int fExitCode;
};

class EInOutError : public Exception {
public:
    explicit EInOutError(std::string message, DWORD errorCode = 0)
        : Exception(std::move(message)), fErrorCode(errorCode) {}
    const char* ClassName() const noexcept override { return "EInOutError"; }
    DWORD ErrorCode() const noexcept { return fErrorCode; }

private:
    DWORD fErrorCode;
};

// Raises EOSError for a Win32 code: the context, ": " and the system text;
// without context the system's words (SysErrorMessage) and a period. The code stays the
// exception's (for the log), never its message's.
[[noreturn]] void RaiseOSError(DWORD code, const std::string& context = {});

// Raises EOSError for the current errno.
[[noreturn]] void RaiseLastOSError(const std::string& context = {});

// The class name of any exception: ours carry one, std::bad_alloc is
// "EOutOfMemory", anything else "Exception".
std::string ExceptionClassName(const std::exception& e);

// "ClassName: message" of the exception in flight or held.
std::string DescribeException(const std::exception_ptr& ex);
// Only its message; "Unknown exception" for one that is no std::exception.
std::string ExceptionMessage(const std::exception_ptr& ex);
// What a window shows for a failed background task: the message of our own
// exceptions, "ClassName: message" of any other.
std::string WorkerErrorText(const std::exception_ptr& ex);

} // namespace bh
