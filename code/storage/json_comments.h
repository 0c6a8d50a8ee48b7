#pragma once
// Commented JSON (as editors write their settings) made into plain JSON.

#include <string>
#include <string_view>

namespace bh {

// Outside strings, "//" comments up to the line's end and "/* ... */"
// comments become blanks (a block comment keeps its line breaks), then
// every comma whose next non-blank character is "]" or "}" is dropped.
// Empty for an unterminated block comment or string.
std::string StripJsonComments(std::string_view text);

} // namespace bh
