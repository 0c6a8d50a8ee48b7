#pragma once
// JSON settings files of other programs: one object per file, or two
// objects in a row where a program writes a header object before its
// settings. Members are read as text.

#include "storage/read_cancellation.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace bh {

// How many top-level objects a file may hold: exactly one, or one or two
// (of two, the second is the settings).
enum class TJsonObjectCount : uint8_t { One, OneOrTwo };

// Objects nested deeper than this are not parsed.
constexpr int kMaximumJsonDepth = 256;

// The text as a sequence of top-level objects separated and surrounded only
// by blanks, tabs and line breaks, each delimited by counting braces
// outside strings and parsed on its own. Nothing for any other character at
// the top level, an unbalanced or unparsable object, nesting deeper than
// kMaximumJsonDepth, or a count of objects `count` does not allow.
std::optional<nlohmann::json> ParseJsonObjects(std::string_view text, TJsonObjectCount count);

// The object of a JSON file on a local drive, at most 4 MiB, read as
// ReadSettingsFileBytes reads (a leading UTF-8 byte-order mark skipped).
// Nothing on any failure or cancellation.
std::optional<nlohmann::json> ReadJsonObjectFile(const std::string& fileName, TJsonObjectCount count,
                                                 const TReadCancellationCheck& isCancelled);

// The text of a member of exactly that name: a string's value, the text of
// a number, "true", "false" or "null"; empty for an object or array, a
// missing member or no object.
std::string ReadJsonString(const nlohmann::json& object, std::string_view name);
std::string ReadJsonString(const std::optional<nlohmann::json>& object, std::string_view name);
// True when the member's text is "true" (any letter case).
bool ReadJsonBoolean(const std::optional<nlohmann::json>& object, std::string_view name);

} // namespace bh
