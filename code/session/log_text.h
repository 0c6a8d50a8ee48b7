#pragma once
// Pieces of the window's log lines.

#include <string>

namespace bh {

// The text in double quotes, as log lines show paths and messages.
inline std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace bh
