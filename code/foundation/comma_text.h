#pragma once
// Lists of strings kept in one text: items joined by ",", an item with a
// blank, a control character, "," or a double quote written in double quotes
// (inner quotes doubled), one empty item written as "".

#include <string>
#include <string_view>
#include <vector>

namespace bh {

std::string EncodeCommaText(const std::vector<std::string>& items);

// The text in double quotes, each double quote inside it doubled (as comma
// text quotes an item and SQL an identifier).
std::string DoubleQuoted(std::string_view text);

// Blanks and control characters around items are skipped; an unquoted item
// ends at the next "," or blank; a "," at the very end adds an empty item;
// the text ends at a NUL.
std::vector<std::string> DecodeCommaText(std::string_view text);

} // namespace bh
