#include "scan/file_read_failure.h"

namespace bh {

std::string FileFailureMessage(const std::string& Step, const std::string& FileName, DWORD ErrorCode) {
    return Step + ": " + FileName + "\r\n" + SysErrorMessage(ErrorCode);
}

} // namespace bh
