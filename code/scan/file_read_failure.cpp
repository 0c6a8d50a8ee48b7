/*
 * Formats a failed file step, with the system's explanation on its own line.
 */
#include "scan/file_read_failure.h"

namespace bh {

std::string FileFailureMessage(const std::string& step, const std::string& fileName, DWORD errorCode) {
    return step + ": " + fileName + "\r\n" + SysErrorMessage(errorCode);
}

} // namespace bh
