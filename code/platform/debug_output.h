#pragma once
// Debugger output: diagnostic lines meant for a developer watching the
// program, not for the user's log. On Linux they go to standard error.

#include <string>

namespace bh {

// Writes the text and a line break in one piece; never raises.
void OutputDebugText(const std::string& text);

} // namespace bh
