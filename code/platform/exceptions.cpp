/*
 * Turns error codes into exceptions and held exceptions back into text. The text functions rethrow
 * the held pointer and let the order of the catch clauses choose the wording, so Exception has to
 * come before std::exception; a null pointer gives an empty string.
 */
#include "platform/exceptions.h"

#include <cerrno>
#include <new>

namespace bh {

void RaiseOSError(DWORD code, const std::string& context) {
    if (context.empty())
        throw EOSError(SysErrorMessage(code) + ".", code); // the code is the exception's, for the log
    throw EOSError(context + ": " + SysErrorMessage(code), code);
}

// Has to run before another call overwrites errno.
void RaiseLastOSError(const std::string& context) {
    RaiseOSError(LastWin32Error(), context);
}

// ClassName is virtual, so an EReadError passed as std::exception still gives "EReadError".
std::string ExceptionClassName(const std::exception& e) {
    if (auto* ours = dynamic_cast<const Exception*>(&e))
        return ours->ClassName();
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "EOutOfMemory";
    return "Exception";
}

std::string DescribeException(const std::exception_ptr& ex) {
    try {
        if (ex)
            std::rethrow_exception(ex);
    } catch (const Exception& e) {
        // For an ECommandFailed with exit code 2 the text ends in "; ExitCode=2", which
        // WorkerErrorText leaves out.
        return ExceptionClassName(e) + ": " + e.what() + e.LogDetail();
    } catch (const std::exception& e) {
        return ExceptionClassName(e) + ": " + e.what();
    } catch (...) {
        return "Exception: unknown exception";
    }
    return {};
}

std::string ExceptionMessage(const std::exception_ptr& ex) {
    try {
        if (ex)
            std::rethrow_exception(ex);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
    return {};
}

std::string WorkerErrorText(const std::exception_ptr& ex) {
    try {
        if (ex)
            std::rethrow_exception(ex);
    } catch (const Exception& e) {
        return e.Message();
    } catch (...) {
        return DescribeException(ex);
    }
    return {};
}

} // namespace bh
