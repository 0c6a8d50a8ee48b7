#pragma once
// One folder or entry whose reading failed during a scan.

#include "platform/win32_error.h"

#include <cstdint>
#include <string>

namespace bh {

// The code of an unexpectedly empty scan of a folder that holds entries.
constexpr uint32_t kUnexpectedlyEmptyScanError = 0xE0000001;

struct TScanError {
    std::string FileName;
    DWORD ErrorCode = 0;
    std::string MessageText{};
    bool Win32ActionsSafe = true;
};

} // namespace bh
