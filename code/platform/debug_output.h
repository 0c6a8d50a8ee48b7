#pragma once
// The counterpart of the debugger output stream: lines for a developer who
// asks for them, never for the user. Silent unless the environment variable
// BRENHAVEL_DEBUG_OUTPUT is set to anything but "" or "0"; then each line
// goes to standard error. It is never written to the diagnostic log.

#include <string>

namespace bh {

constexpr const char* kDebugOutputVariable = "BRENHAVEL_DEBUG_OUTPUT";

bool IsDebugOutputEnabled();
// Writes the text and a line end as one write, so that lines from several
// threads never mix.
void OutputDebugString(const std::string& text);

} // namespace bh
