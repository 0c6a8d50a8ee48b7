#pragma once
// One folder or entry whose reading failed during a scan.

#include "platform/win32_error.h"

#include <string>

namespace bh {

struct TScanError {
    std::string FileName;
    DWORD ErrorCode = 0;
    std::string MessageText;
    bool Win32ActionsSafe = true;
};

} // namespace bh
