#pragma once
// Steam's key-value text ("libraryfolders.vdf", "appmanifest_*.acf") read
// line by line, nesting ignored: a key is found as the key in double quotes,
// ignoring ASCII case, and its value is the next double-quoted text on the
// same line (to the end of the line when the closing quote is missing), each
// doubled backslash read as one.

#include <string>
#include <string_view>
#include <vector>

namespace bh {

// The value of `key` on one line; "" when the line does not hold it.
std::string ReadVdfValue(std::string_view line, std::string_view key);

// The first non-empty value of `key` over the text's lines.
std::string ReadVdfTextValue(std::string_view text, std::string_view key);
// Every non-empty value of `key`, in line order.
std::vector<std::string> ReadVdfTextValues(std::string_view text, std::string_view key);

// Steam's app ids are decimal numbers: 1 to 10 ASCII digits.
bool IsSteamAppId(std::string_view appId);
// An install folder is one plain name: not empty, ".", "..", nor holding "/" or "\".
bool IsPlainFolderName(std::string_view name);

} // namespace bh
