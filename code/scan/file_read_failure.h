#pragma once
// The message of a failed step of reading a file, as the content search and
// the duplicate comparison report it: the step, ": ", the file name, CR LF
// and the system's text for the code.

#include "platform/win32_error.h"

#include <string>

namespace bh {

std::string FileFailureMessage(const std::string& step, const std::string& fileName, DWORD errorCode);

} // namespace bh
