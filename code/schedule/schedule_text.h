#pragma once
// Small text forms of schedules: Base64 of UTF-8 (names on command lines and
// the elevated hand-over) and GUIDs in their braced text form.

#include "platform/guid.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

// Standard Base64 (RFC 4648, with padding) of the text's bytes.
std::string EncodeBase64Utf8(const std::string& text);
// False with an empty Value for anything but padded Base64 of valid UTF-8.
bool TryDecodeBase64Utf8(const std::string& text, std::string& value);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in either letter case.
bool IsGuidText(const std::string& text);
bool TryParseGuidText(const std::string& text, TGUID& guid);
// A new GUID in braced upper-case form; raises EOSError when none can be made.
std::string CreateGuidText();

} // namespace bh

namespace bh {

// A decimal integer with an optional sign and nothing else, within the type's range.
bool TryParseDecimal(std::string_view text, int64_t& value);

} // namespace bh

namespace bh {

// A time of day as a user types it: hours and minutes (and seconds) with the
// locale's time separator or ":", with an optional "am"/"pm" (any case).
bool TryParseTimeOfDay(const std::string& text, const std::string& timeSeparator, int& hour, int& minute,
                       int& second);

} // namespace bh
