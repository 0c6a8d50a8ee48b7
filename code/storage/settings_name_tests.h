#pragma once
// Name tests the settings readers and the project discoveries share.

#include <cstdint>
#include <string_view>

namespace bh {

// True when the value ends with the suffix without regard to case; an
// empty suffix matches every value.
bool EndsWithText(std::string_view suffix, std::string_view value);

enum class TProjectEntryKind : uint8_t { File, Folder };

// A folder ".vscode", or a file whose extension is ".code-workspace" (both
// without regard to case).
bool IsVSCodeProjectEntry(std::string_view name, TProjectEntryKind kind);

} // namespace bh
