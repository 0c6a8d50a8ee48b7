#pragma once
// Pieces of the diagnostic log's lines: quoted texts, booleans and durations.

#include <cstdint>
#include <string>

namespace bh {

// The text in double quotes, as log lines show paths and messages.
inline std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// "True" or "False".
inline const char* TrueFalse(bool value) {
    return value ? "True" : "False";
}

// The milliseconds from one tick to a later one, as a number.
inline std::string ElapsedMs(uint64_t from, uint64_t to) {
    return std::to_string(static_cast<int64_t>(to - from));
}

} // namespace bh
